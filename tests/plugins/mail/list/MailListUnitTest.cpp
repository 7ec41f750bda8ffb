// The list window linked into the test, where a test needs windows of its
// own beside it: compose windows and viewers that the list finds, renames and
// asks to close, and what opening a stored mail hands to them.
#include "core/data/MailStore.h"
#include "core/ui/QtText.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "abi/PluginApi.h"
#include "plugins/mail/MailHost.h"
#include "plugins/mail/MailWindows.h"
#include "plugins/mail/list/QvMailListFRM.h"
#include "plugins/mail/compose/QvMailSendFRM.h"

#include "MailFolders.h"
#include "PaintWatch.h"
#include "TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <functional>
#include <gtest/gtest.h>

namespace {

// J passes UTF-8 text through qvtest::Sjis; folder names, subjects and stored addresses go through
// it before reaching the store, while cells read back from the list model are compared against
// plain UTF-8 literals.
std::string J(std::string_view utf8) { return qvtest::Sjis(utf8); }

// A compose window or viewer as the list sees one; its close answer is set
// by the test and every question it is asked is logged.
class FakeMailWindow : public QWidget, public qv::TMailWindow {
 public:
  // The log is held by reference, so the vector passed in must outlive the window; every test
  // passes the fixture's log_.
  FakeMailWindow(bool compose, std::string folder, std::string id, std::string name, std::vector<std::string>& log)
      : compose_(compose), folder_(std::move(folder)), id_(std::move(id)), name_(std::move(name)), log_(log) {}
  // Returning the widget itself lets the list show, raise or close this object directly.
  QWidget* Window() override { return this; }
  bool IsComposeWindow() const override { return compose_; }
  std::string MailId() const override { return id_; }
  std::string FolderName() const override { return folder_; }
  // Storing the new name makes a folder rename visible through FolderName, which the rename test
  // reads back.
  void SetFolderName(std::string_view folder) override { folder_ = folder; }
  // Decides the answer closeEvent gives; it is public so a test can flip it between two CloseForm
  // calls.
  bool agree = true;

 protected:
  // The name is logged before the answer, so a window that refuses still appears in the log and
  // the order of asking can be checked.
  void closeEvent(QCloseEvent* e) override {
    log_.push_back(name_);
    if (agree)
      e->accept();
    else
      e->ignore();
  }

 private:
  bool compose_;
  std::string folder_, id_, name_;
  std::vector<std::string>& log_;
};

// Collects each (kind, value) pair sent to the host-param callback; it is global because the
// callback installed in SetUp captures nothing.
std::vector<std::pair<int32_t, int32_t>> g_params;

class MailListWindowTest : public ::testing::Test {
 protected:
  // Each test gets its own launcher directory under a fresh temp dir, with MailLog created up
  // front; the tests build folder file paths under MailLog.
  void SetUp() override {
    launcher_ = std::make_unique<qvtest::ScopedLauncherDir>(tmp_.path() / "app");
    std::filesystem::create_directories(tmp_.path() / "app" / "MailLog");
    g_params.clear();
    // Every value is accepted with 1 and recorded in order, so a test can compare the whole
    // sequence.
    qv::SetHostParamCallback([](int32_t kind, int32_t value) -> QvBool {
      g_params.emplace_back(kind, value);
      return 1;
    });
  }
  // The opener is static and test lambdas capture locals by reference, so it is cleared first;
  // list_ goes before launcher_, so the window is destroyed while the launcher directory still
  // exists.
  void TearDown() override {
    qv::TfrmMailList::SetMailOpener({});
    qv::SetHostParamCallback(nullptr);
    list_.reset();
    launcher_.reset();
  }

  // Stores one mail with an index row built from kind, outgoing and unread, and returns the id the
  // store assigned; EXPECT rather than ASSERT because the helper returns a value, so on failure
  // the id is empty.
  std::string Add(const char* folder, std::string_view text, int kind, bool outgoing, bool unread, const char* subject) {
    qv::MailIndexRow row;
    qv::BuildIndexRow(row, kind, 0, unread, 0, outgoing, 1, 0, "a@example.jp", "b@example.jp", J(subject), "", "");
    std::string id;
    EXPECT_TRUE(qv::AddMessageToFolder(J(folder), text, row, id));
    return id;
  }
  // Reads the folder straight from the store, not through the list: one entry per index row in
  // index order.
  std::vector<std::string> UnreadColumn(const char* folder) {
    std::vector<std::string> out;
    qv::MailFolder f;
    EXPECT_TRUE(f.Open(J(folder)));
    for (int r = 0; r < f.Index().RowCount(); ++r) out.emplace_back(qv::IndexCell(f.Index(), r, qv::kColUnread));
    return out;
  }
  // Each call builds a new window; assigning to list_ destroys any earlier one first.
  void Show() {
    list_ = std::make_unique<qv::TfrmMailList>();
    list_->show();
  }
  // The selection is cleared first, then each row is selected whole through its column-0 index.
  void Select(std::initializer_list<int> rows) {
    list_->lsvMail->clearSelection();
    for (int r : rows)
      list_->lsvMail->selectionModel()->select(list_->lsvMail->model()->index(r, 0),
                                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  // Display text of one list cell, as UTF-8.
  std::string Cell(int row, int col) { return list_->lsvMail->model()->index(row, col).data().toString().toStdString(); }

  qvtest::TempDir tmp_;
  std::unique_ptr<qvtest::ScopedLauncherDir> launcher_;
  std::unique_ptr<qv::TfrmMailList> list_;
  std::vector<std::string> log_;
};

// Two incoming kind-3 mails and one kind-1 mail all start unread; the second is outgoing and
// unsent.
TEST_F(MailListWindowTest, OpeningMarksIncomingMailReadAndHandsEveryMailToItsWindow) {
  const std::string m1 = Add("受信簿", "Subject: one\r\n\r\nbody\r\n", 3, false, true, "one");
  const std::string m2 = Add("受信簿", "Subject: two\r\n\r\n\r\n", 3, true, true, "two");
  Add("受信簿", "x\r\n", 1, false, true, "three");
  std::vector<qv::MailOpenRequest> opened;
  Show();
  // Show runs before SetMailOpener, so with no opener installed the open action starts disabled.
  EXPECT_FALSE(list_->actMailOpen->isEnabled()) << "no window opens stored mail yet";
  qv::TfrmMailList::SetMailOpener([&](qv::TfrmMailList&, const qv::MailOpenRequest& r) { opened.push_back(r); });
  Select({0, 1});
  for (QAction* a : {list_->actMailOpen, list_->actRes, list_->actResAll, list_->actTransfer}) EXPECT_TRUE(a->isEnabled());
  // One request goes to the opener per selected row, in row order; reply gives mode 1 (the forward
  // test sees mode 3).
  list_->OpenMails(qv::TfrmMailList::kReply);
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0].mode, 1);
  EXPECT_EQ(opened[0].folder, J("受信簿"));
  EXPECT_EQ(opened[0].id, m1);
  EXPECT_EQ(opened[0].text, "Subject: one\r\n\r\nbody\r\n");
  // The request carries the index row as read before the read mark is written, so the unread cell
  // is still "1".
  EXPECT_EQ(opened[0].row[qv::kColUnread], "1") << "the row as it was before the read mark";
  EXPECT_EQ(opened[1].id, m2);
  // Replying reads an incoming mail; an unsent outgoing one stays unsent.
  EXPECT_EQ(UnreadColumn("受信簿"), (std::vector<std::string>{"0", "1", "1"}));
  // Row 0's unread cell is now empty, while the unselected row 2 still shows the unread text.
  EXPECT_EQ(Cell(0, 1), "");
  EXPECT_EQ(Cell(0, 0), "Eメール受信");
  EXPECT_EQ(Cell(1, 0), "Eメール未送信");
  EXPECT_EQ(Cell(2, 1), "未読");
  // Exactly one host call, kind 0 with value 0, is made across the whole open.
  EXPECT_EQ(g_params, (std::vector<std::pair<int32_t, int32_t>>{{0, 0}})) << "the host's status line is reset";
}

TEST_F(MailListWindowTest, TheToColumnShowsTheRecipientsWithoutTheirDeliveryTimes) {
  Show();
  list_->resize(760, 300);
  // The global list pointer is set for this test and cleared at its end.
  qv::frmMailList = list_.get();
  // Top-level item 3 is the queued-send folder; the panel name check below confirms it before
  // anything is stored.
  list_->trvFolder->setCurrentItem(list_->trvFolder->topLevelItem(3));
  ASSERT_EQ(list_->pnlListName->text().trimmed(), QString::fromUtf8("送信予約"));
  // Queued from the compose window, the delivery times stored in front of the addresses.
  auto* compose = new qv::TfrmMailSend;
  // Three quick retries keep the queueing from waiting long if the folder is busy.
  compose->SetRetryPolicy(qvtest::QuickRetry(3));
  compose->edtTo->setText(QString::fromUtf8("2026/12/11/0905<a@b.jp>(山田),2026/12/11<c@d.jp>"));
  compose->edtSubject->setText(QStringLiteral("timed"));
  compose->actSendReserve->trigger();
  // Runs pending deferred deletions, so the compose window, made with new and never deleted by the
  // test, is deleted if it scheduled its own deletion.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_EQ(list_->lsvMail->model()->rowCount(), 1);
  // Column 5 shows both addresses with the stored delivery times dropped, joined by a comma.
  EXPECT_EQ(Cell(0, 5), "a@b.jp,c@d.jp");
  // Names and numbers stay as they are stored.
  struct Case {
    const char* stored;
    const char* shown;
  } cases[] = {
      {"2026/12/11/0905<a@b.jp>(山田)", "a@b.jp(山田)"},
      {"2026/12/11<c@d.jp>,Taro<e@f.jp>(太郎)", "c@d.jp,Taro<e@f.jp>(太郎)"},
      {"2026 : 12 : 11<c@d.jp>", "c@d.jp"},
      {"Taro<e@f.jp>,g@h.jp(花子)", "Taro<e@f.jp>,g@h.jp(花子)"},
      {"09011112222(山田)", "09011112222(山田)"},
  };
  for (const Case& c : cases) {
    qv::MailIndexRow row;
    // The stored text is passed as the recipient field of each row; rows are appended after the
    // one queued from the compose window.
    qv::BuildIndexRow(row, 3, 0, 1, 0, 1, 1, 0, "a@example.jp", J(c.stored), "s", "", "");
    std::string id;
    ASSERT_TRUE(qv::AddMessageToFolder(J("送信予約"), "To: x\r\n\r\n", row, id));
  }
  // After relisting, row 0 is the compose window's mail and rows 1 to 5 follow the cases in order,
  // hence the index offset of one below.
  list_->ShowFolder(J("送信予約"));
  ASSERT_EQ(list_->lsvMail->model()->rowCount(), 1 + static_cast<int>(std::size(cases)));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].stored);
    const QModelIndex cell = list_->lsvMail->model()->index(static_cast<int>(i) + 1, 5);
    EXPECT_EQ(cell.data().toString().toStdString(), cases[i].shown);
  }
  // The screenshot artifact is taken at the fixed 760 by 300 size set above.
  ASSERT_TRUE(list_->grab().save(QString::fromStdString(qvtest::ArtifactPath("mail-list-to-column.png").string())));
  qv::frmMailList = nullptr;
}

TEST_F(MailListWindowTest, AMailAlreadyShownInAWindowIsBroughtUpInsteadOfOpenedAgain) {
  const std::string m1 = Add("受信簿", "a\r\n", 3, false, true, "one");
  const std::string m2 = Add("受信簿", "b\r\n", 3, false, true, "two");
  FakeMailWindow viewer(false, J("受信簿"), m1, "viewer", log_);
  FakeMailWindow elsewhere(true, J("送信簿"), m2, "other folder", log_);
  std::vector<qv::MailOpenRequest> opened;
  qv::TfrmMailList::SetMailOpener([&](qv::TfrmMailList&, const qv::MailOpenRequest& r) { opened.push_back(r); });
  Show();
  // Lookup matches folder and id together: m2 is open, but only under the other folder.
  EXPECT_EQ(qv::FindOpenWindow(J("受信簿"), m1), &viewer);
  EXPECT_EQ(qv::FindOpenWindow(J("受信簿"), m2), nullptr) << "the same id in another folder is another mail";
  Select({0, 1});
  list_->OpenMails(qv::TfrmMailList::kForward);
  // m1 is already open, so its viewer is brought up and only m2 reaches the opener, with forward's
  // mode 3.
  EXPECT_TRUE(viewer.isVisible());
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].id, m2);
  EXPECT_EQ(opened[0].mode, 3);
  // m1 stays unread because it was brought up rather than opened; m2 is marked read.
  EXPECT_EQ(UnreadColumn("受信簿"), (std::vector<std::string>{"1", "0"}));
}

TEST_F(MailListWindowTest, CloseFormAsksTheComposeWindowsAndStopsAtTheFirstRefusal) {
  Show();
  ASSERT_TRUE(PluginInitialize());
  auto first = std::make_unique<FakeMailWindow>(true, "", "", "first", log_);
  auto viewer = std::make_unique<FakeMailWindow>(false, "", "", "viewer", log_);
  auto second = std::make_unique<FakeMailWindow>(true, "", "", "second", log_);
  for (QWidget* w : {static_cast<QWidget*>(first.get()), static_cast<QWidget*>(viewer.get()),
                     static_cast<QWidget*>(second.get())})
    w->show();
  // ShowForm shows the plugin's own list window, the one at qv::frmMailList, which the visibility
  // checks below look at, not list_.
  ShowForm();
  first->agree = false;
  // The first compose window refuses, so the second is never asked and the list stays open.
  EXPECT_FALSE(CloseForm());
  EXPECT_EQ(log_, std::vector<std::string>{"first"});
  EXPECT_TRUE(first->isVisible());
  EXPECT_TRUE(second->isVisible());
  EXPECT_TRUE(qv::frmMailList->isVisible());
  log_.clear();
  first->agree = true;
  EXPECT_TRUE(CloseForm());
  // Only compose windows are asked, in order; the viewer never appears in the log and stays
  // visible.
  EXPECT_EQ(log_, (std::vector<std::string>{"first", "second"})) << "viewers are not asked";
  EXPECT_FALSE(first->isVisible());
  EXPECT_FALSE(second->isVisible());
  EXPECT_TRUE(viewer->isVisible());
  EXPECT_FALSE(qv::frmMailList->isVisible());
  // The module goes after PluginFinalize: no window of its code may stay.
  first.release();
  viewer.release();
  second.release();
  EXPECT_TRUE(PluginFinalize());
  EXPECT_EQ(qv::frmMailList, nullptr);
  EXPECT_TRUE(qv::OpenMailWindows().empty());
}

TEST_F(MailListWindowTest, ARenamedFolderIsRenamedInTheWindowsThatShowItsMails) {
  Add("仕事", "a\r\n", 3, false, false, "w");
  // The other window has the same id "1" in another folder, showing that only windows of the
  // renamed folder get the new name.
  FakeMailWindow inFolder(false, J("仕事"), "1", "v", log_);
  FakeMailWindow other(true, J("受信簿"), "1", "c", log_);
  Show();
  // Top-level item 6 is the user folder made by Add; the text check guards that position.
  QTreeWidgetItem* node = list_->trvFolder->topLevelItem(6);
  ASSERT_EQ(node->text(0).toStdString(), "仕事");
  list_->trvFolder->setCurrentItem(node);
  ASSERT_TRUE(list_->RenameFolder(node, J("仕事2")));
  EXPECT_EQ(inFolder.FolderName(), J("仕事2"));
  EXPECT_EQ(other.FolderName(), J("受信簿"));
  // The list's shown folder follows the rename too.
  EXPECT_EQ(list_->ShownFolder(), J("仕事2"));
}

// While another holder keeps a folder, the window waits for it try by try as
// before, but it paints meanwhile and says what it waits for. The holder lets
// go once the window has painted that text: the action then ends as usual.
TEST_F(MailListWindowTest, WaitingForAHeldFolderTheWindowPaintsAndNamesTheFolder) {
  struct Row {
    const char* what;
    const char* held;
    std::function<void()> act;
    std::function<void()> check;
  };
  const Row rows[] = {
      {"loading the list", "仕事", [&] { list_->trvFolder->setCurrentItem(list_->trvFolder->topLevelItem(6)); },
       [&] {
         // The count panel reads as the number, then the counter word and a trailing space.
         EXPECT_EQ(list_->pnlMailCount->text().toStdString(), "1 件 ");
         EXPECT_EQ(Cell(0, 6), "w");
       }},
      {"protecting a mail", "仕事", [&] { list_->SetGuard(true); },
       [&] { EXPECT_EQ(qvtest::LiveColumnOf(J("仕事"), qv::kColProtected), std::vector<std::string>{"1"}); }},
      {"deleting a mail into the trash", "ゴミ箱", [&] { list_->DeleteSelected(); },
       [&] { EXPECT_EQ(qvtest::LiveColumnOf(J("ゴミ箱"), qv::kColSubject), std::vector<std::string>{"w"}); }},
  };
  Add("仕事", "Subject: w\r\n\r\n", 3, false, false, "w");
  Show();
  // A window that never paints gives up after three short tries.
  qv::SetFolderWaitForTesting(3, std::chrono::milliseconds(100));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Select({0});
    // Holding the folder's .qvm file exclusively makes the action under test wait for it.
    auto held = std::make_unique<qv::ExclusiveFile>();
    ASSERT_TRUE(qv::OpenFileRetry(*held, qv::PathIn(tmp_.path() / "app" / "MailLog", J(row.held) + ".qvm")));
    const QString waiting = QString::fromUtf8("「%1」の使用が終わるのを待っています").arg(QString::fromUtf8(row.held));
    bool shown = false;
    // Runs on each paint of the count panel; the hold is dropped only after the waiting text has
    // actually been painted, and the held check keeps that from happening twice.
    qvtest::PaintWatch watch(list_->pnlMailCount, [&] {
      if (!held || list_->pnlMailCount->text() != waiting) return;
      shown = true;
      held.reset();
    });
    row.act();
    EXPECT_TRUE(shown);
    // A null holder proves the release happened inside the action, while it was waiting.
    EXPECT_EQ(held, nullptr);
    // Once the wait ends the waiting text is replaced.
    EXPECT_NE(list_->pnlMailCount->text(), waiting);
    row.check();
  }
  // Puts back the 30 tries of one second that the other tests run with.
  qv::SetFolderWaitForTesting(30, std::chrono::milliseconds(1000));
}

// The host's notices (a session's end, the e-mail timer) reach the list
// through the event loop that a folder wait runs. The operation waiting still
// acts on the mails selected when it began, and the list then shows what the
// notice asked for.
TEST_F(MailListWindowTest, AFolderShownWhileTheListWaitsIsShownOnceTheWaitIsOver) {
  struct Row {
    const char* what;
    const char* shown;
    const char* held;
    std::function<void()> act;
    // Meanwhile elsewhere "two" is read and "three" is stored in the shown
    // folder (not while the list itself holds it).
    bool changed;
    // Each entry is subject, unread and protected cells joined by "|", sorted so row order does
    // not matter.
    std::vector<std::string> listed;  // subject|unread|protected
    std::function<void()> check;
  };
  const auto subjects = [](const char* folder) { return qvtest::LiveColumnOf(J(folder), qv::kColSubject); };
  const Row rows[] = {
      {"moving a mail into a held folder", "受信簿", "仕事", [&] { list_->MoveSelected(J("仕事"), false); }, false,
       {"two|未読|"},
       [&] {
         EXPECT_EQ(subjects("仕事"), (std::vector<std::string>{"w", "one"}));
         EXPECT_EQ(subjects("受信簿"), std::vector<std::string>{"two"});
       }},
      {"protecting a mail", "受信簿", "受信簿", [&] { list_->SetGuard(true); }, true,
       {"one|未読|保護", "three|未読|", "two||"},
       [&] {
         EXPECT_EQ(qvtest::LiveColumnOf(J("受信簿"), qv::kColProtected), (std::vector<std::string>{"1", "0", "0"}));
       }},
      {"deleting a mail from the trash", "ゴミ箱", "ゴミ箱", [&] { list_->PurgeSelected(); }, true,
       {"three|未読|", "two||"}, [&] { EXPECT_EQ(subjects("ゴミ箱"), (std::vector<std::string>{"two", "three"})); }},
  };
  // The destructor runs even when an ASSERT returns early, clearing the global list pointer and
  // restoring the wait settings.
  struct Restore {
    ~Restore() {
      qv::frmMailList = nullptr;
      qv::SetFolderWaitForTesting(30, std::chrono::milliseconds(1000));
    }
  } restore;
  // Ten tries 100 ms apart leave the 10 ms timer room to fire during the wait.
  qv::SetFolderWaitForTesting(10, std::chrono::milliseconds(100));
  const auto mailDir = tmp_.path() / "app" / "MailLog";
  const auto listed = [this] {
    std::vector<std::string> out;
    for (int r = 0; r < list_->lsvMail->model()->rowCount(); ++r) out.push_back(Cell(r, 6) + "|" + Cell(r, 1) + "|" + Cell(r, 3));
    std::sort(out.begin(), out.end());
    return out;
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Each row starts from a fresh store: the window goes first so it holds no folder file, then
    // MailLog is recreated empty.
    list_.reset();
    std::filesystem::remove_all(mailDir);
    std::filesystem::create_directories(mailDir);
    Add(row.shown, "one\r\n", 3, false, true, "one");
    const std::string two = Add(row.shown, "two\r\n", 3, false, true, "two");
    Add("仕事", "w\r\n", 3, false, false, "w");
    Show();
    qv::frmMailList = list_.get();
    ASSERT_TRUE(list_->SelectFolder(J(row.shown)));
    for (int r = 0; r < list_->lsvMail->model()->rowCount(); ++r)
      if (Cell(r, 6) == "one") Select({r});
    auto held = std::make_unique<qv::ExclusiveFile>();
    ASSERT_TRUE(qv::OpenFileRetry(*held, qv::PathIn(mailDir, J(row.held) + ".qvm")));
    const QString waiting = QString::fromUtf8("「%1」の使用が終わるのを待っています").arg(QString::fromUtf8(row.held));
    // The host's timer, running in the wait: the holder lets go, and the
    // host asks for the folder as it does after a session.
    bool asked = false;
    QTimer notice;
    // Acts once, only after the waiting text is shown: it releases the hold, changes the shown
    // folder when the row asks for it, then sends the notice.
    QObject::connect(&notice, &QTimer::timeout, [&] {
      if (asked || list_->pnlMailCount->text() != waiting) return;
      asked = true;
      held.reset();
      if (row.changed) {
        qv::MailFolder f;
        ASSERT_TRUE(f.Open(J(row.shown)));
        for (int r = 0; r < f.Index().RowCount(); ++r)
          if (qv::IndexCell(f.Index(), r, qv::kColId) == two) qv::SetIndexCell(f.Index(), r, qv::kColUnread, "0");
        ASSERT_TRUE(f.SaveIndex());
        f.Close();
        Add(row.shown, "three\r\n", 3, false, true, "three");
      }
      const std::string folder = J(row.shown);
      // Kind 1 with the folder name, its length counting the terminating NUL, is the notice asking
      // the list to show that folder.
      SetStr(1, folder.c_str(), static_cast<int32_t>(folder.size() + 1));
    });
    notice.start(10);
    row.act();
    notice.stop();
    EXPECT_TRUE(asked);
    row.check();
    // The list catches up with the notice after the action returns, so the listing is polled for
    // up to a second.
    EXPECT_TRUE(QTest::qWaitFor([&] { return listed() == row.listed; }, 1000)) << ::testing::PrintToString(listed());
    EXPECT_EQ(list_->ShownFolder(), J(row.shown));
  }
}

TEST_F(MailListWindowTest, ThePictographTableComesFromItsFileOrTheBuiltInNames) {
  Show();
  // With no table file the built-in list of 95 names is used.
  ASSERT_EQ(list_->PicTextLines().size(), 95u);
  EXPECT_EQ(list_->PicTextLines().front(), "HEART");
  EXPECT_EQ(list_->PicTextLines()[35], "MAIL");
  EXPECT_EQ(list_->PicTextLines().back(), "!!");
  list_.reset();
  // CRLF, bare LF and a missing final newline each end a line, and the line endings are not kept.
  qvtest::WriteFile(tmp_.path() / "app" / "Pictext.txt", "HEART=\xF0\x40\r\nCLOCK=\xF0\x41\nSTAR=\xF0\x42");
  Show();
  EXPECT_EQ(list_->PicTextLines(), (std::vector<std::string>{"HEART=\xF0\x40", "CLOCK=\xF0\x41", "STAR=\xF0\x42"}));
  list_.reset();
  // The ini key names a path relative to the app directory; it wins over Pictext.txt, which still
  // exists.
  qv::IniFile(tmp_.path() / "app" / "Quorvel.ini").WriteString("File", "PicTextFile", "pict/table.txt");
  qvtest::WriteFile(tmp_.path() / "app" / "pict" / "table.txt", "DOG=\xF0\x50\r\n");
  Show();
  EXPECT_EQ(list_->PicTextLines(), std::vector<std::string>{"DOG=\xF0\x50"});
}

}  // namespace

// A folder shown again after it only grew (a session's end, a mail stored
// from a window) gets its new rows added, the selection kept; one changed in
// any other way is listed anew. Either way the list then shows what a fresh
// listing of the folder shows.
TEST_F(MailListWindowTest, AFolderShownAgainListsWhatAFreshListingOfItShows) {
  const std::string inbox = J("受信簿");
  // Byte offset where a given line of the folder file starts, found by skipping that many
  // CRLF-ended lines; for row 2 it is just past the second "\r\n".
  const auto rowStart = [this, &inbox](int row) {
    const std::string text = qvtest::ReadFile(qv::PathIn(tmp_.path() / "app" / "MailLog", inbox + ".qvm"));
    size_t at = 0;
    for (int r = 0; r < row; ++r) at = text.find("\r\n", at) + 2;
    return at;
  };
  int added = 0;
  // The shared counter keeps subjects unique across all cases.
  const auto addMails = [&](int n) {
    for (int i = 0; i < n; ++i, ++added) {
      const std::string subject = "new" + std::to_string(added);
      Add("受信簿", subject + "\r\n", 3, false, true, subject.c_str());
    }
  };
  struct Case {
    const char* what;
    std::function<void()> change;
    bool onlyGrew;
  } cases[] = {
      {"nothing", [] {}, true},
      {"mails stored as a session stores them",
       [&] {
         qv::MailFolder held;
         // Opened for appending and written with StoreMessage, the way a session stores mail.
         ASSERT_TRUE(held.OpenToAppend(inbox, qvtest::QuickRetry()));
         for (int i = 0; i < 3; ++i, ++added) {
           qv::MailIndexRow row;
           const std::string subject = "held" + std::to_string(added);
           qv::BuildIndexRow(row, 1, 0, 1, 0, 0, 1, 0, "0701234567", "", subject, "", "");
           std::string id;
           ASSERT_TRUE(qv::StoreMessage(held, subject + "\r\n", row, id));
         }
       },
       true},
      {"a mail stored from a window", [&] { addMails(1); }, true},
      {"a mail marked read elsewhere",
       [&] {
         {
           qv::MailFolder f;
           ASSERT_TRUE(f.Open(inbox));
           // Row 1 is marked read and then a mail is added, so the folder grew but also changed,
           // and it must be listed anew.
           qv::SetIndexCell(f.Index(), 1, qv::kColUnread, "0");
           ASSERT_TRUE(f.SaveIndex());
         }
         addMails(1);
       },
       false},
      {"a mail deleted", [&] { ASSERT_TRUE(qv::DeleteMessage(inbox, qvtest::ReadLiveMails(inbox)[0].row[qv::kColId])); },
       false},
      {"the last row cut off",
       [&] {
         const int rows = static_cast<int>(qvtest::ReadLiveMails(inbox).size());
         // Truncating at the start of the last line drops that row from the file.
         std::filesystem::resize_file(qv::PathIn(tmp_.path() / "app" / "MailLog", inbox + ".qvm"), rowStart(rows - 1));
       },
       false},
      {"the last row marked deleted where it stands",
       [&] {
         const auto path = qv::PathIn(tmp_.path() / "app" / "MailLog", inbox + ".qvm");
         const int rows = static_cast<int>(qvtest::ReadLiveMails(inbox).size());
         // Writes "1" over the first byte of the last row, in place, without changing the file's
         // length.
         ASSERT_TRUE(qvtest::WriteInPlace(path, "1", static_cast<long long>(rowStart(rows - 1))));
       },
       false},
      {"mails stored after it", [&] { addMails(2); }, false},
  };
  addMails(4);
  Show();
  ASSERT_TRUE(list_->SelectFolder(inbox));
  const auto shown = [this] {
    std::vector<std::string> rows;
    for (int r = 0; r < list_->lsvMail->model()->rowCount(); ++r) {
      std::string cells;
      for (int c = 0; c < qv::kMailListColumns; ++c) cells += Cell(r, c) + "|";
      rows.push_back(cells);
    }
    return rows;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Row 0 is selected before every change; the selection survives only when ShowFolder appends
    // rows.
    Select({0});
    c.change();
    list_->ShowFolder(inbox);
    const auto after = shown();
    // Keeping the selection shows new rows were appended; losing it shows the folder was listed
    // anew.
    EXPECT_EQ(list_->lsvMail->selectionModel()->hasSelection(), c.onlyGrew) << "new rows added, not the folder listed anew";
    // A full listing to compare against the update just made.
    list_->SelectFolder(inbox);  // listed anew
    EXPECT_EQ(after, shown());
    // The count panel agrees with the number of rows listed.
    EXPECT_EQ(list_->pnlMailCount->text().toStdString(), std::to_string(after.size()) + " 件 ");
  }
}
