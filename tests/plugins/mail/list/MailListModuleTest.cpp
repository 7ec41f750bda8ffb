// The mail plug-in as the launcher loads it: the built QvMail.qpl through the
// host's plug-in holder, real mail folders in a temporary mail folder, and
// the folder files read back with the core library after every action.
#include "MailListFixture.h"
#include "QtPump.h"

#include "FileSizeLimit.h"
#include "ReadOnlyFolder.h"
#include "core/ui/QtText.h"
#include "platform/IniFile.h"
#include "QtPump.h"

#include <QAction>
#include <QApplication>
#include <QDragMoveEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

using namespace mailtest;
using Rows = std::vector<std::vector<std::string>>;

namespace {

// Builds a body of exactly size bytes that ends in CRLF, so size must be at least 2: Text(10) is
// eight 'x' and then "\r\n". The list's size column shows two less than this, as the kinds test
// below expects.
std::string Text(size_t size) { return std::string(size - 2, 'x') + "\r\n"; }

// The fixed folders in the order the tree shows them, at top-level rows 0 to 5. User folders
// follow from row 6 on, which is why the tests check row indices against 6.
const std::vector<std::string> kFixedFolders = {"受信簿", "送信簿", "データ転送", "送信予約", "下書き", "ゴミ箱"};

// LiveMails gives pairs of subject and stored bytes; only the subjects are kept here, in the order
// the folder holds them.
std::vector<std::string> Subjects(const std::vector<std::pair<std::string, std::string>>& mails) {
  std::vector<std::string> out;
  for (const auto& m : mails) out.push_back(m.first);
  return out;
}

// Sets or clears the immutable flag (root may still not rename such a file).
bool SetImmutable(const std::filesystem::path& path, bool on) {
  // A read-only descriptor is enough for both flag ioctls. A failed open, a file system without
  // these flags, or a process without the right to change them all end in false, and the caller
  // then skips its test.
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  int flags = 0;
  // The current flags are read first so that only the immutable bit changes and every other
  // attribute bit is written back as it was.
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    // The bit is set for on and cleared for off; the write happens only when the read succeeded.
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  // The descriptor is closed on every path after a successful open, whether or not the flags
  // changed.
  return ok;
}

}  // namespace

// The tree starts with the fixed folders and then lists every other folder that has an index file,
// sorted by name.
TEST_F(MailListTest, TheTreeHoldsTheFixedFoldersThenEveryOtherIndexFileByName) {
  AddMail("受信簿", Text(10));
  AddMail("仕事", Text(10));
  AddMail("Archive", Text(10));
  AddMail("家族", Text(10));
  AddMail("ゴミ箱", Text(10));
  // Neither a foreign file nor a store without its index gets a node, so neither appears in the
  // expected list.
  qvtest::WriteFile(MailDir() / "notes.txt", "not a folder");
  qvtest::WriteFile(MailDir() / "メモ.qvs", "a store without its index");
  Load();
  std::vector<std::string> expected = kFixedFolders;
  // By their CP932 bytes: 家 (89C6) before 仕 (8E64).
  for (const char* user : {"Archive", "家族", "仕事"}) expected.push_back(user);
  // Archive sorts first because its first byte is below the lead byte of any CP932 kanji.
  EXPECT_EQ(FolderNodes(), expected);
  EXPECT_EQ(Window()->windowTitle().toStdString(), "VeoQuorvel - メール");
  // The first node, the inbox, is shown after loading, with its single mail counted.
  EXPECT_EQ(ShownFolder(), "受信簿");
  EXPECT_EQ(CountText(), "1 件 ");
  // Only user folders can be renamed.
  for (int i = 0; i < Tree()->topLevelItemCount(); ++i)
    EXPECT_EQ(bool(Tree()->topLevelItem(i)->flags() & Qt::ItemIsEditable), i >= 6) << i;
}

// Folder names on disk are UTF-8 names. An index and store still named in CP932 bytes are renamed
// to the UTF-8 form when the list loads.
TEST_F(MailListTest, UserFoldersAreTheFilesUnderTheirOwnNamesAndOldCp932NamesAreTakenOver) {
  AddMail("友達", Text(10), {.subject = "friend"});
  AddMail("旧友", Text(10), {.subject = "old friend"});
  // The old one as an earlier version wrote it, under its CP932 bytes.
  for (const char* ext : {".qvm", ".qvs"})
    std::filesystem::rename(MailDir() / (std::string("旧友") + ext), MailDir() / (J("旧友") + ext));
  // One made in a file manager, with a name CP932 has no form for (and whose
  // bytes are no CP932 text either, so no earlier version made it).
  AddMail("Friends", Text(10), {.subject = "cafe"});
  // Both files of the folder are renamed, because a folder needs its index and its store under the
  // same name to be listed and read.
  for (const char* ext : {".qvm", ".qvs"})
    std::filesystem::rename(MailDir() / (std::string("Friends") + ext), MailDir() / (std::string("Déjà vu") + ext));
  // Loading takes over the CP932-named folder, so afterwards only the UTF-8 files exist.
  Load();
  std::vector<std::string> expected = kFixedFolders;
  // By their CP932 bytes (旧 8B8C, 友 9746); a name without one comes last.
  for (const char* user : {"旧友", "友達", "Déjà vu"}) expected.push_back(user);
  EXPECT_EQ(FolderNodes(), expected);
  EXPECT_TRUE(std::filesystem::exists(IndexFile("旧友")));
  EXPECT_FALSE(std::filesystem::exists(MailDir() / (J("旧友") + ".qvm")));
  // Each user folder, whatever its source, opens with its own single mail.
  for (const char* folder : {"友達", "旧友", "Déjà vu"}) {
    SCOPED_TRACE(folder);
    ClickFolder(folder);
    EXPECT_EQ(ShownFolder(), folder);
    EXPECT_EQ(CountText(), "1 件 ");
  }
  // Renamed in the tree, a folder takes the typed name on disk.
  Node("Déjà vu")->setText(0, QStringLiteral("カフェ"));
  EXPECT_TRUE(std::filesystem::exists(IndexFile("カフェ")));
  EXPECT_FALSE(std::filesystem::exists(IndexFile("Déjà vu")));
  EXPECT_EQ(Subjects(LiveMails("カフェ")), std::vector<std::string>{"cafe"});
}

// File names that are valid in neither encoding still get a node, can be opened and renamed, and
// can be deleted with their mails moved to the trash.
TEST_F(MailListTest, FolderFilesNamedNeitherInUtf8NorInCp932AreListedOpenedRenamedAndDeleted) {
  // Names a file manager or another program may leave: no text in either code.
  const std::string odd = "odd\xFD\xFE", bad = "bad\xFF\x80";
  AddMail("Odd", Text(10), {.subject = "o1"});
  AddMail("Odd", Text(10), {.subject = "o2"});
  AddMail("Bad", Text(10), {.subject = "b1"});
  // Both the index and the store are moved under the raw byte names, so each folder is whole on
  // disk.
  for (const char* ext : {".qvm", ".qvs"}) {
    std::filesystem::rename(IndexFile("Odd").replace_extension(ext), MailDir() / (odd + ext));
    std::filesystem::rename(IndexFile("Bad").replace_extension(ext), MailDir() / (bad + ext));
  }
  Load();
  // Shown as far as the bytes are text; the node still names those bytes.
  const std::string oddCaption = QString::fromUtf8(odd).toStdString(), badCaption = QString::fromUtf8(bad).toStdString();
  ASSERT_NE(Node(oddCaption), nullptr);
  ASSERT_NE(Node(badCaption), nullptr);
  ClickFolder(oddCaption);
  EXPECT_EQ(CountText(), "2 件 ");
  EXPECT_EQ(ListColumn(6), (std::vector<std::string>{"o1", "o2"}));
  // Opening a mail must show a visible viewer window named frmMailReceive. It is closed again so
  // that later steps start without it.
  SelectSubjects({"o1"});
  Trigger("actMailOpen");
  bool viewer = false;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == "frmMailReceive" && w->isVisible()) {
      viewer = true;
      w->close();
    }
  EXPECT_TRUE(viewer) << "the mail opens";

  // Renaming gives the folder a readable name. Both files with the raw bytes are gone, and both
  // mails remain in order under the new name.
  Node(oddCaption)->setText(0, QStringLiteral("変な名前"));
  EXPECT_EQ(ShownFolder(), "変な名前");
  EXPECT_EQ(Subjects(LiveMails("変な名前")), (std::vector<std::string>{"o1", "o2"}));
  EXPECT_FALSE(std::filesystem::exists(MailDir() / (odd + ".qvm")));
  EXPECT_FALSE(std::filesystem::exists(MailDir() / (odd + ".qvs")));

  ClickFolder(badCaption);
  {
    // The question starts with the folder's name, which cannot be compared as exact text here, so
    // only its fixed ending is checked.
    BoxAnswers boxes({QMessageBox::Yes});
    Trigger("actDelFolder");
    ASSERT_EQ(boxes.Texts().size(), 1u);
    EXPECT_TRUE(boxes.Texts()[0].ends_with("フォルダを削除してもよろしいですか？")) << boxes.Texts()[0];
  }
  EXPECT_EQ(Node(badCaption), nullptr);
  EXPECT_FALSE(std::filesystem::exists(MailDir() / (bad + ".qvm")));
  EXPECT_FALSE(std::filesystem::exists(MailDir() / (bad + ".qvs")));
  // The deleted folder's mail has been moved into the trash, not just dropped.
  EXPECT_EQ(Subjects(LiveMails("ゴミ箱")), std::vector<std::string>{"b1"});
}

// Each kind of mail must show the expected texts in the nine columns. An image appears in the four
// mark columns only where a mark or a known kind is shown.
TEST_F(MailListTest, EveryKindIsListedWithItsCaptionsMarksSizeAndDate) {
  struct Case {
    // Read from the expected cells: the second flag gives the sent forms, and for those the third
    // flag gives 未送信 with no unread mark. Kind 9 with only its fourth flag set shows 保護 and no 添付.
    MailSpec spec;
    // Stored bytes of the mail. The size cell is two less, so 100 shows "98" and 2 shows "0".
    size_t size;
    std::vector<std::string> cells;  // 種別 未読 添付 保護 差出人 宛先 表題 サイズ 日付
  };
  const std::string p1 = "09011112222", p2 = "08033334444";
  const std::string e1 = "from@example.jp", e2 = "to@example.jp";
  const std::string d = "2024/05/01 10:00:00";
  // Kind 0 shows plain 受信 and kind 20 shows 未確認種別. An empty date shows an empty cell.
  const std::vector<Case> cases = {
      {{1, false, true, false, false, p1, p2, "直送", d}, 100,
       {"直送メール受信", "未読", "", "", p1, p2, "直送", "98", d}},
      {{2, false, false, false, false, p1, p2, "チャット", d}, 12,
       {"チャットメール受信", "", "", "", p1, p2, "チャット", "10", d}},
      {{3, false, false, true, true, e1, e2, "添付と保護", d}, 2,
       {"Eメール受信", "", "添付あり", "保護", e1, e2, "添付と保護", "0", d}},
      {{3, true, true, false, false, e2, e1, "未送信", d}, 30, {"Eメール未送信", "", "", "", e2, e1, "未送信", "28", d}},
      {{3, true, false, false, false, e2, e1, "送信済み", d}, 30, {"Eメール送信", "", "", "", e2, e1, "送信済み", "28", d}},
      {{4, false, false, false, false, p1, p2, "情報", d}, 5, {"情報サービス受信", "", "", "", p1, p2, "情報", "3", d}},
      {{7, true, true, false, false, p2, p1, "予約", d}, 5, {"予約未送信", "", "", "", p2, p1, "予約", "3", d}},
      {{8, false, true, false, false, p1, p2, "Kメール", ""}, 5, {"Kメール受信", "未読", "", "", p1, p2, "Kメール", "3", ""}},
      {{9, true, false, true, false, p2, p1, "ブリーズメール", ""}, 5,
       {"ブリーズメール送信", "", "", "保護", p2, p1, "ブリーズメール", "3", ""}},
      {{0, false, false, false, false, p1, p2, "種別なし", d}, 5, {"受信", "", "", "", p1, p2, "種別なし", "3", d}},
      {{20, false, true, false, false, p1, p2, "未知", d}, 5, {"未確認種別", "未読", "", "", p1, p2, "未知", "3", d}},
  };
  // All mails go to the inbox in case order, which is also the order the list shows before any
  // sort.
  for (const Case& c : cases) AddMail("受信簿", Text(c.size), c.spec);
  // A deleted row that no compaction has removed yet is not listed.
  std::string deletedId = AddMail("受信簿", Text(5), {3, false, false, false, false, e1, e2, "削除済み", d});
  {
    // The row is marked deleted through the core library and the index saved before the plug-in
    // loads, so the plug-in sees it as a leftover deleted row.
    qv::MailFolder f;
    ASSERT_TRUE(f.Open(J("受信簿")));
    ASSERT_TRUE(qv::MarkMessage(f.Index(), deletedId));
    ASSERT_TRUE(f.SaveIndex());
  }
  Load();
  Rows expected;
  for (const Case& c : cases) expected.push_back(c.cells);
  EXPECT_EQ(ListRows(), expected);
  // The count covers only listed rows: eleven, not twelve.
  EXPECT_EQ(CountText(), std::to_string(cases.size()) + " 件 ");
  QAbstractItemModel* m = ListModel();
  const std::vector<std::string> captions = {"種別", "未読", "添付", "保護", "差出人", "宛先", "表題", "サイズ", "日付"};
  ASSERT_EQ(m->columnCount(), int(captions.size()));
  for (int c = 0; c < m->columnCount(); ++c)
    EXPECT_EQ(m->headerData(c, Qt::Horizontal).toString().toStdString(), captions[size_t(c)]);
  // The size column is right-aligned.
  EXPECT_EQ(m->index(0, 7).data(Qt::TextAlignmentRole).toInt() & Qt::AlignRight, Qt::AlignRight);
  // An image goes with every mark, and with every kind a caption knows.
  for (size_t r = 0; r < cases.size(); ++r) {
    // Column 0 has an image for kinds up to 15, so kind 0 has one and kind 20 has none. Columns 1
    // to 3 have an image exactly when their text is not empty.
    for (int c = 0; c < 4; ++c) {
      const bool hasMark = c == 0 ? cases[r].spec.kind <= 15 : !cases[r].cells[size_t(c)].empty();
      EXPECT_EQ(!m->index(int(r), c).data(Qt::DecorationRole).isNull(), hasMark) << r << "," << c;
    }
  }
}

// An inbox with no index shows an empty list and a zero count.
TEST_F(MailListTest, AFolderWithoutItsIndexShowsNoMails) {
  Load();
  EXPECT_EQ(CountText(), "0 件 ");
  EXPECT_TRUE(ListRows().empty());
  EXPECT_FALSE(std::filesystem::exists(IndexFile("受信簿"))) << "showing a folder creates nothing";
}

// After damage, the readable mails stay listed. The damage is told once per window. A lost mail
// cannot open, and deleting it stores nothing in the trash.
TEST_F(MailListTest, ADamagedFolderIsToldOnceAndKeepsEveryReadableMail) {
  AddMail("受信簿", Text(20), {.subject = "keep1"});
  AddMail("受信簿", Text(30), {.subject = "keep2"});
  AddMail("受信簿", Text(40), {.subject = "cut"});
  AddMail("受信簿", Text(50), {.subject = "gone"});
  // The store loses its end, and the index gains a line that is no row.
  std::filesystem::resize_file(StoreFile("受信簿"), 20 + 30 + 10);
  qvtest::WriteFile(IndexFile("受信簿"), qvtest::ReadFile(IndexFile("受信簿")) + "\x81\x40garbage,\r\n");
  // Three unreadable items: the two cut mails and the added line. The line gives no list row, so
  // four rows are still listed.
  const std::string told =
      "フォルダ「受信簿」は壊れています。\r\n読み出せないメールが3件あります。読み出せるメールはそのまま残っています。";
  {
    BoxAnswers boxes({QMessageBox::Ok});
    Load();
    // The box may come after Load returns, so events are pumped until it shows or five seconds
    // pass.
    qvtest::PumpUntil([&] { return boxes.Texts().size() >= 1; }, 5000);
    ASSERT_EQ(boxes.Texts().size(), 1u);
    EXPECT_EQ(boxes.Texts()[0], told);
    EXPECT_TRUE(boxes.AllPlainText());
  }
  EXPECT_EQ(ListColumn(6), (std::vector<std::string>{"keep1", "keep2", "cut", "gone"}));
  // Both damaged mails stay listed under the 破損 kind, while whole mails keep their real kind.
  EXPECT_EQ(ListColumn(0)[2], "破損");
  EXPECT_EQ(ListColumn(0)[3], "破損");
  EXPECT_EQ(ListColumn(0)[0], "Eメール受信");
  EXPECT_EQ(CountText(), "4 件 ");
  {
    // Reloading the same folder tells nothing new; a mail whose bytes are
    // lost opens no empty window.
    BoxAnswers boxes({QMessageBox::Ok});
    // Only one box appears in this block, and it is the open error, so the reload told nothing
    // new.
    EXPECT_EQ(plugin_->SetStr(1, J("受信簿")), 1);
    const int windows = QApplication::topLevelWidgets().size();
    SelectSubjects({"cut"});
    Trigger("actMailOpen");
    qvtest::PumpUntil([&] { return boxes.Texts().size() >= 1; }, 5000);
    ASSERT_EQ(boxes.Texts().size(), 1u);
    EXPECT_EQ(boxes.Texts()[0], "メールが壊れているため開けません。");
    QApplication::processEvents();
    // The number of top-level windows is unchanged, so no viewer opened for the damaged mail.
    EXPECT_EQ(QApplication::topLevelWidgets().size(), windows);
  }
  {
    // Deleting a damaged mail drops it; the trash never gets bytes that are
    // not its own.
    BoxAnswers boxes({});
    SelectSubjects({"gone"});
    Trigger("actMailDelete");
    EXPECT_TRUE(boxes.Texts().empty());
  }
  // The trash stays empty; the damaged mail is removed from the inbox without copying its missing
  // bytes.
  EXPECT_TRUE(LiveMails("ゴミ箱").empty());
  EXPECT_EQ(ListColumn(6), (std::vector<std::string>{"keep1", "keep2", "cut"}));
  // Read back with the core library, the inbox holds only the two whole mails.
  EXPECT_EQ(Subjects(LiveMails("受信簿")), (std::vector<std::string>{"keep1", "keep2"}));
  // A folder whose index is a folder of that name cannot open at all.
  std::filesystem::create_directories(MailDir() / "仕事.qvm");
  qvtest::WriteFile(MailDir() / "仕事.qvs", "");
  // Unloading and loading again makes a new window, which tells about the damaged inbox again, as
  // the first box.
  Unload();
  {
    BoxAnswers boxes({QMessageBox::Ok, QMessageBox::Ok});
    Load();
    qvtest::PumpUntil([&] { return boxes.Texts().size() >= 1; }, 5000);  // the inbox, told again in a new window
    ASSERT_EQ(boxes.Texts().size(), 1u);
    ClickFolder("仕事");
    qvtest::PumpUntil([&] { return boxes.Texts().size() >= 2; }, 5000);
    ASSERT_EQ(boxes.Texts().size(), 2u);
    EXPECT_EQ(boxes.Texts()[1], "フォルダ「仕事」は壊れています。\r\nフォルダのファイルを開けません。");
  }
  // A folder that cannot open shows nothing.
  EXPECT_EQ(CountText(), "0 件 ");
  EXPECT_TRUE(ListRows().empty());
}

// SetStr with id 1 reloads the list only when the named folder is the shown one. It returns 1 for
// id 1 and 0 for other ids.
TEST_F(MailListTest, SetStrReloadsOnlyTheShownFolder) {
  AddMail("受信簿", Text(10), {.subject = "first"});
  AddMail("送信簿", Text(10), {.subject = "sent"});
  Load();
  // The mail is added behind the plug-in's back, so the list stays stale until a reload.
  AddMail("受信簿", Text(10), {.subject = "second"});
  EXPECT_EQ(plugin_->SetStr(1, J("送信簿")), 1) << "another folder: nothing to do";
  EXPECT_EQ(ListColumn(6), std::vector<std::string>{"first"});
  EXPECT_EQ(plugin_->SetStr(2, J("受信簿")), 0) << "only id 1 names a changed folder";
  EXPECT_EQ(ListColumn(6), std::vector<std::string>{"first"});
  EXPECT_EQ(plugin_->SetStr(1, J("受信簿")), 1);
  EXPECT_EQ(ListColumn(6), (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(CountText(), "2 件 ");
  // With another folder shown, a change reported for the inbox must not replace the shown list.
  ClickFolder("送信簿");
  AddMail("受信簿", Text(10), {.subject = "third"});
  plugin_->SetStr(1, J("受信簿"));
  EXPECT_EQ(ListColumn(6), std::vector<std::string>{"sent"});
}

// Each session button calls the host's parameter callback once with kind 1 and its own value. The
// send timer asks for session 1.
TEST_F(MailListTest, SessionButtonsAndTheSendTimerAskTheHostForTheirSessions) {
  Load();
  const std::pair<const char*, int> buttons[] = {
      {"actSendRcv", 4}, {"actRcvAll", 3}, {"actRcvSelect", 2}, {"actDirectMailReSend", 5}};
  for (const auto& [name, value] : buttons) {
    // The recorded calls are cleared before each button, so each check sees only that button's
    // call.
    ParamCalls().clear();
    Trigger(name);
    EXPECT_EQ(ParamCalls(), (std::vector<std::pair<int32_t, int32_t>>{{1, value}})) << name;
  }
  // The compose window's send starts the timer and closes; the request comes
  // on the timer's first tick, once.
  ParamCalls().clear();
  auto* timer = Window()->findChild<QTimer*>("tmrSendMsg");
  ASSERT_NE(timer, nullptr);
  EXPECT_FALSE(timer->isActive());
  // A 1 ms single tick leaves the request for the event loop, after the compose window has closed.
  EXPECT_EQ(timer->interval(), 1);
  timer->start();
  // No tick can have run yet, because no events were processed since the start.
  EXPECT_TRUE(ParamCalls().empty());
  // Wait for the tick however busy the machine is; the timer stopped in it
  // can tick no more.
  qvtest::PumpUntil([] { return !ParamCalls().empty(); });
  // Posted events are drained so that a second tick, if one were queued, would show up in the
  // count.
  ASSERT_TRUE(qvtest::DrainPosted());
  EXPECT_EQ(ParamCalls(), (std::vector<std::pair<int32_t, int32_t>>{{1, 1}}));
  EXPECT_FALSE(timer->isActive());
}

// Passing null to CallBackParam clears the callback and returns 0; session buttons then call
// nothing. A new callback returns 1 and is used at once.
TEST_F(MailListTest, ClearedCallbacksMakeTheSessionButtonsDoNothing) {
  Load();
  auto callBackParam = reinterpret_cast<QvCallBackParamFn>(Export("CallBackParam"));
  ASSERT_NE(callBackParam, nullptr);
  EXPECT_EQ(callBackParam(nullptr), 0);
  Trigger("actSendRcv");
  EXPECT_TRUE(ParamCalls().empty());
  // The unary plus turns the captureless lambda into the plain function pointer the export takes.
  EXPECT_EQ(callBackParam(+[](int32_t kind, int32_t value) -> QvBool {
              ParamCalls().emplace_back(kind, value);
              return 1;
            }),
            1);
  Trigger("actRcvAll");
  EXPECT_EQ(ParamCalls(), (std::vector<std::pair<int32_t, int32_t>>{{1, 3}}));
}

// GetPluginName writes CP932 text, a NUL included, into the caller's buffer of the given size.
// GetIcon hands out one handle owned by the plug-in.
TEST_F(MailListTest, NameAndIconAnswerTheHost) {
  Load();
  EXPECT_EQ(plugin_->GetName(), J("メール"));
  auto getName = reinterpret_cast<QvGetPluginNameFn>(Export("GetPluginName"));
  // Never past the buffer, never half a character.
  const std::pair<int32_t, std::string> cases[] = {{2, ""}, {3, J("メ")}, {6, J("メー")}, {7, J("メール")}};
  for (const auto& [size, expected] : cases) {
    char buffer[16];
    // The buffer is filled with 'X' so that any write at or past the given size would show in
    // buffer[size].
    std::memset(buffer, 'X', sizeof buffer);
    int32_t n = size;
    ASSERT_TRUE(getName(buffer, &n));
    EXPECT_EQ(std::string(buffer), expected) << size;
    EXPECT_EQ(buffer[size], 'X') << size;
  }
  auto getIcon = reinterpret_cast<QvGetIconFn>(Export("GetIcon"));
  QvIconHandle first = nullptr, second = nullptr;
  ASSERT_TRUE(getIcon(&first));
  ASSERT_TRUE(getIcon(&second));
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(first, second) << "the handle stays the plug-in's";
}

// Deleting outside the trash moves mails there without asking and compacts the source. Deleting in
// the trash asks first and removes the mails for good.
TEST_F(MailListTest, DeletingMovesToTheTrashAndInTheTrashAsksThenPurges) {
  AddMail("受信簿", Text(20), {.subject = "keep"});
  AddMail("受信簿", Text(30), {.subject = "drop1"});
  AddMail("受信簿", Text(40), {.subject = "drop2"});
  Load();
  // Delete stays disabled until a mail is selected.
  EXPECT_FALSE(Action("actMailDelete")->isEnabled()) << "nothing selected";
  SelectSubjects({"drop1", "drop2"});
  {
    BoxAnswers boxes({});
    Trigger("actMailDelete");
    EXPECT_TRUE(boxes.Texts().empty()) << "outside the trash nothing is asked";
  }
  EXPECT_EQ(Subjects(LiveMails("受信簿")), std::vector<std::string>{"keep"});
  const auto trash = LiveMails("ゴミ箱");
  EXPECT_EQ(Subjects(trash), (std::vector<std::string>{"drop1", "drop2"}));
  ASSERT_EQ(trash.size(), 2u);
  // The trash's second mail is drop2, whose 40 bytes must arrive as they were.
  EXPECT_EQ(trash[1].second, Text(40)) << "the mail's bytes moved with it";
  // The inbox store keeps only keep's 20 bytes, so the moved mails leave no bytes behind.
  EXPECT_EQ(qvtest::ReadFile(StoreFile("受信簿")), Text(20)) << "the source is compacted";
  EXPECT_EQ(ListColumn(6), std::vector<std::string>{"keep"});
  EXPECT_EQ(CountText(), "1 件 ");

  ClickFolder("ゴミ箱");
  SelectSubjects({"drop1"});
  const std::string question =
      "ゴミ箱フォルダ内のデータを削除すると完全に消去されます。\r\n選択中の項目を削除してよろしいでしょうか？";
  {
    BoxAnswers boxes({QMessageBox::No});
    // The Delete key in the list does what the action does.
    QTest::keyClick(List(), Qt::Key_Delete);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{question});
  }
  // Answering No leaves both mails in the trash.
  EXPECT_EQ(Subjects(LiveMails("ゴミ箱")), (std::vector<std::string>{"drop1", "drop2"}));
  {
    BoxAnswers boxes({QMessageBox::Yes});
    Trigger("actMailDelete");
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{question});
    EXPECT_TRUE(boxes.AllPlainText());
  }
  EXPECT_EQ(Subjects(LiveMails("ゴミ箱")), std::vector<std::string>{"drop2"});
  // Purging also compacts the trash store down to drop2's 40 bytes.
  EXPECT_EQ(qvtest::ReadFile(StoreFile("ゴミ箱")), Text(40));
  EXPECT_EQ(ListColumn(6), std::vector<std::string>{"drop2"});
}

// The guard actions set and clear the protect cell on the selected rows only, and the list's mark
// column follows. The mark moves with the mail.
TEST_F(MailListTest, ProtectMarksAreStoredAndShown) {
  AddMail("受信簿", Text(20), {.subject = "a"});
  AddMail("受信簿", Text(20), {.subject = "b"});
  AddMail("受信簿", Text(20), {.subject = "c"});
  Load();
  SelectSubjects({"a", "c"});
  Trigger("actMailGuard");
  // The index keeps "1" or "0" per row, in storage order.
  EXPECT_EQ(LiveColumn("受信簿", qv::kColProtected), (std::vector<std::string>{"1", "0", "1"}));
  EXPECT_EQ(ListColumn(3), (std::vector<std::string>{"保護", "", "保護"}));
  SelectSubjects({"c"});
  Trigger("actMailNonGuard");
  EXPECT_EQ(LiveColumn("受信簿", qv::kColProtected), (std::vector<std::string>{"1", "0", "0"}));
  EXPECT_EQ(ListColumn(3), (std::vector<std::string>{"保護", "", ""}));
  // Protected mail still goes to the trash like any other.
  SelectSubjects({"a"});
  Trigger("actMailDelete");
  EXPECT_EQ(Subjects(LiveMails("ゴミ箱")), std::vector<std::string>{"a"});
  // The protect mark goes into the trash with the mail.
  EXPECT_EQ(LiveColumn("ゴミ箱", qv::kColProtected), std::vector<std::string>{"1"});
}

// Emptying the trash asks with its mail count and, when some are unread, with the unread count.
// Answering Yes removes both of its files.
TEST_F(MailListTest, EmptyingTheTrashAsksWithItsCountsAndDeletesBothFiles) {
  Load();
  {
    // With no trash files there is nothing to count, so no box appears and nothing is removed.
    BoxAnswers boxes({});
    Trigger("actDustBoxClear");
    EXPECT_TRUE(boxes.Texts().empty()) << "no trash: nothing to ask";
  }
  AddMail("ゴミ箱", Text(20), {.subject = "t1"});
  AddMail("ゴミ箱", Text(20), {.subject = "t2"});
  {
    BoxAnswers boxes({QMessageBox::No});
    Trigger("actDustBoxClear");
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"ゴミ箱の中に2件のメールがあります。\r\n全て削除してよろしいでしょうか？"});
  }
  // Answering No keeps both mails.
  EXPECT_EQ(LiveMails("ゴミ箱").size(), 2u);
  AddMail("ゴミ箱", Text(20), {.unread = true, .subject = "t3"});
  ClickFolder("ゴミ箱");
  EXPECT_EQ(CountText(), "3 件 ");
  {
    BoxAnswers boxes({QMessageBox::Yes});
    Trigger("actDustBoxClear");
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"ゴミ箱の中に3件のメールがあり、そのうち『1件が未読』です。\r\n"
                                                      "全て削除してよろしいでしょうか？"});
  }
  EXPECT_FALSE(std::filesystem::exists(IndexFile("ゴミ箱")));
  EXPECT_FALSE(std::filesystem::exists(StoreFile("ゴミ箱")));
  // The trash was the shown folder, so the list reloads to nothing.
  EXPECT_EQ(CountText(), "0 件 ") << "the shown trash is reloaded";
}

// The Mail section's AutoDustClear key set to "1" makes unloading remove both trash files without
// a box. Without the key the trash stays.
TEST_F(MailListTest, AutoDustClearEmptiesTheTrashWhenThePluginEnds) {
  AddMail("ゴミ箱", Text(20));
  Load();
  Unload();
  EXPECT_TRUE(std::filesystem::exists(IndexFile("ゴミ箱"))) << "off by default";
  // The setting is read when the plug-in loads, so it is written before the next Load.
  qv::IniFile(dir_ / "Quorvel.ini").WriteString("Mail", "AutoDustClear", "1");
  Load();
  {
    BoxAnswers boxes({});
    Unload();
    EXPECT_TRUE(boxes.Texts().empty()) << "without asking";
  }
  EXPECT_FALSE(std::filesystem::exists(IndexFile("ゴミ箱")));
  EXPECT_FALSE(std::filesystem::exists(StoreFile("ゴミ箱")));
}

// Only the list's own drag data is accepted. Drops on the shown folder or on the send queue are
// refused. A drop moves the mails to the end of the target and out of the source.
TEST_F(MailListTest, DraggedMailsDropOnAnotherFolderButNeverOnTheQueueOrTheShownFolder) {
  AddMail("受信簿", Text(20), {.subject = "m1"});
  AddMail("受信簿", Text(25), {.subject = "m2"});
  AddMail("受信簿", Text(30), {.subject = "m3"});
  AddMail("仕事", Text(12), {.subject = "w1"});
  Load();
  QApplication::processEvents();
  SelectSubjects({"m1", "m3"});
  // Drag data is built from the selection of m1 and m3.
  auto data = SelectionDragData();
  ASSERT_NE(data, nullptr);
  QMimeData foreign;
  foreign.setText("m1");
  const std::pair<const char*, bool> targets[] = {
      {"受信簿", false}, {"送信予約", false}, {"送信簿", true}, {"ゴミ箱", true}, {"仕事", true}};
  // The last argument false only checks whether the drop would be accepted; no mails move.
  for (const auto& [folder, accepted] : targets) EXPECT_EQ(DragToFolder(folder, data.get(), false), accepted) << folder;
  EXPECT_FALSE(DragToFolder("仕事", &foreign, false)) << "only the mail list's own drags";
  // Even an actual drop on the queue is refused and creates no files there.
  EXPECT_FALSE(DragToFolder("送信予約", data.get(), true));
  EXPECT_FALSE(std::filesystem::exists(IndexFile("送信予約")));
  EXPECT_EQ(LiveMails("受信簿").size(), 3u);
  ASSERT_TRUE(DragToFolder("仕事", data.get(), true));
  const auto work = LiveMails("仕事");
  EXPECT_EQ(Subjects(work), (std::vector<std::string>{"w1", "m1", "m3"}));
  ASSERT_EQ(work.size(), 3u);
  // m3 arrives last in 仕事 with its 30 bytes unchanged.
  EXPECT_EQ(work[2].second, Text(30));
  EXPECT_EQ(Subjects(LiveMails("受信簿")), std::vector<std::string>{"m2"});
  EXPECT_EQ(ListColumn(6), std::vector<std::string>{"m2"});
  // Seven nodes stay: the six fixed folders and 仕事.
  EXPECT_EQ(Tree()->topLevelItemCount(), 7) << "the tree itself is not rearranged";
}

// New folders take the lowest free number. With 新規フォルダ2 taken, two new folders become 1 and 3 and
// go after the existing nodes, not sorted in. Each gets both its files.
TEST_F(MailListTest, NewFoldersTakeTheFirstFreeNumberAndOwnBothFiles) {
  AddMail("新規フォルダ2", Text(10));
  Load();
  Trigger("actNewFolder");
  Trigger("actNewFolder");
  std::vector<std::string> expected = kFixedFolders;
  for (const char* name : {"新規フォルダ2", "新規フォルダ1", "新規フォルダ3"}) expected.push_back(name);
  EXPECT_EQ(FolderNodes(), expected);
  for (const char* name : {"新規フォルダ1", "新規フォルダ3"}) {
    EXPECT_TRUE(std::filesystem::exists(IndexFile(name))) << name;
    EXPECT_TRUE(std::filesystem::exists(StoreFile(name))) << name;
  }
}

// A rename is refused, and the node reverts, for forbidden characters, blank text, or the name of
// another node or a fixed folder. Letter case does not count as a difference. Surrounding spaces
// are trimmed.
TEST_F(MailListTest, RenamingFollowsTheFolderNameRules) {
  AddMail("仕事", Text(20), {.subject = "w"});
  AddMail("趣味", Text(20), {.subject = "h"});
  AddMail("Work", Text(5));
  AddMail("work2", Text(5));
  Load();
  ClickFolder("仕事");
  QTreeWidgetItem* node = Node("仕事");
  struct Case {
    std::string text;     // typed
    std::string result;   // the node afterwards
  } cases[] = {
      {"仕事/古い", "仕事"},   // forbidden character
      {"仕事:", "仕事"},
      {"   ", "仕事"},         // nothing left after trimming
      {"趣味", "仕事"},        // another node's name
      {"受信簿", "仕事"},      // a fixed folder's name
  };
  for (const Case& c : cases) {
    node->setText(0, QString::fromStdString(c.text));
    EXPECT_EQ(node->text(0).toStdString(), c.result) << c.text;
    // After each refusal the index is still under the old name, and the folder stays shown.
    EXPECT_TRUE(std::filesystem::exists(IndexFile("仕事"))) << c.text;
    EXPECT_EQ(ShownFolder(), "仕事");
  }
  ClickFolder("Work");
  QTreeWidgetItem* work = Node("Work");
  // Work and WORK count as the same name, so nothing is renamed.
  work->setText(0, "WORK");
  EXPECT_EQ(work->text(0).toStdString(), "Work") << "the same name in other letter case changes nothing";
  EXPECT_TRUE(std::filesystem::exists(IndexFile("Work")));
  // work2 already exists, so WORK2 counts as taken.
  work->setText(0, "WORK2");
  EXPECT_EQ(work->text(0).toStdString(), "Work") << "an existing folder in other letter case";

  ClickFolder("仕事");
  // The spaces are trimmed before the name is used. Both files then move and the folder is
  // reloaded under the new name.
  node->setText(0, "  仕事2024  ");
  EXPECT_EQ(node->text(0).toStdString(), "仕事2024");
  EXPECT_EQ(ShownFolder(), "仕事2024");
  EXPECT_FALSE(std::filesystem::exists(IndexFile("仕事")));
  EXPECT_FALSE(std::filesystem::exists(StoreFile("仕事")));
  EXPECT_EQ(Subjects(LiveMails("仕事2024")), std::vector<std::string>{"w"});
  EXPECT_EQ(ListColumn(6), std::vector<std::string>{"w"});
}

// F2 opens an in-place editor only on user folders. Escape closes it without renaming.
TEST_F(MailListTest, F2EditsOnlyUserFolders) {
  AddMail("仕事", Text(20));
  Load();
  // The window is made active so that key presses reach the focused tree.
  QApplication::setActiveWindow(Window());
  for (const auto& [folder, editable] : {std::pair{"受信簿", false}, std::pair{"仕事", true}}) {
    ClickFolder(folder);
    Tree()->setFocus();
    QTest::keyClick(Tree(), Qt::Key_F2);
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    EXPECT_EQ(editor != nullptr, editable) << folder;
    if (editor) QTest::keyClick(editor, Qt::Key_Escape);
  }
}

// Deleting a user folder asks first; the tree's Delete key does the same as the action. Its mails
// go to the end of the trash, and both files are removed.
TEST_F(MailListTest, DeletingAFolderAsksMovesItsMailsToTheTrashAndRemovesItsFiles) {
  AddMail("仕事", Text(20), {.subject = "w1"});
  AddMail("仕事", Text(20), {.subject = "w2"});
  AddMail("ゴミ箱", Text(20), {.subject = "old"});
  Load();
  ClickFolder("受信簿");
  EXPECT_FALSE(Action("actDelFolder")->isEnabled()) << "a fixed folder";
  ClickFolder("仕事");
  {
    // Answering No leaves the node and both mails.
    BoxAnswers boxes({QMessageBox::No});
    Trigger("actDelFolder");
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"仕事フォルダを削除してもよろしいですか？"});
  }
  EXPECT_NE(Node("仕事"), nullptr);
  EXPECT_EQ(LiveMails("仕事").size(), 2u);
  {
    BoxAnswers boxes({QMessageBox::Yes});
    Tree()->setFocus();
    QTest::keyClick(Tree(), Qt::Key_Delete);
    EXPECT_EQ(boxes.Texts().size(), 1u);
  }
  EXPECT_EQ(Node("仕事"), nullptr);
  EXPECT_FALSE(std::filesystem::exists(IndexFile("仕事")));
  EXPECT_FALSE(std::filesystem::exists(StoreFile("仕事")));
  EXPECT_EQ(Subjects(LiveMails("ゴミ箱")), (std::vector<std::string>{"old", "w1", "w2"}));
  // After deletion the first node, the inbox, becomes the shown folder.
  EXPECT_EQ(ShownFolder(), "受信簿") << "the first node is selected";
}

// A trash store that is a directory makes the move fail. The folder and its mail stay as they
// were, and the box names the trash store.
TEST_F(MailListTest, AFolderWhoseMailsCannotReachTheTrashIsKept) {
  AddMail("仕事", Text(20), {.subject = "w1"});
  // A trash that cannot be opened: its store is a folder.
  std::filesystem::create_directories(StoreFile("ゴミ箱"));
  Load();
  ClickFolder("仕事");
  {
    // The first answer accepts deletion; the second dismisses the error.
    BoxAnswers boxes({QMessageBox::Yes, QMessageBox::Ok});
    Trigger("actDelFolder");
    // Told why, with the file at fault.
    ASSERT_EQ(boxes.Texts().size(), 2u);
    EXPECT_NE(boxes.Texts()[1].find("フォルダを削除できませんでした。"), std::string::npos) << boxes.Texts()[1];
    EXPECT_NE(boxes.Texts()[1].find(MailDir().string() + "/ゴミ箱.qvs"), std::string::npos) << boxes.Texts()[1];
  }
  EXPECT_NE(Node("仕事"), nullptr);
  const auto work = LiveMails("仕事");
  ASSERT_EQ(Subjects(work), std::vector<std::string>{"w1"});
  EXPECT_EQ(work[0].second, Text(20));
}

// A move whose target cannot grow fails as a whole: both index files stay byte for byte as they
// were, and the list is unchanged.
TEST_F(MailListTest, AMoveThatCannotStoreTheCopiesLeavesTheSourceAsItWas) {
  AddMail("受信簿", Text(20), {.subject = "m1"});
  AddMail("受信簿", Text(20), {.subject = "m2"});
  // A target that is already larger than the files may grow: every write
  // beyond that size fails, as on a full disk.
  AddMail("仕事", std::string(64 * 1024 - 2, 'w') + "\r\n", {.subject = "big"});
  const std::string sourceIndex = qvtest::ReadFile(IndexFile("受信簿"));
  const std::string targetIndex = qvtest::ReadFile(IndexFile("仕事"));
  Load();
  SelectSubjects({"m1", "m2"});
  bool accepted = false;
  {
    BoxAnswers boxes({QMessageBox::Ok});
    // The limit covers only this block; the box answers and the drop happen inside it.
    qvtest::FileSizeLimit limit(32 * 1024);
    ASSERT_TRUE(limit.Set());
    auto data = SelectionDragData();
    accepted = DragToFolder("仕事", data.get(), true);
    qvtest::PumpUntil([&] { return !boxes.Texts().empty(); }, 5000);
    ASSERT_EQ(boxes.Texts().size(), 1u);
    EXPECT_NE(boxes.Texts()[0].find("メールを移動できませんでした。"), std::string::npos) << boxes.Texts()[0];
    EXPECT_NE(boxes.Texts()[0].find("ディスクの空きがありません"), std::string::npos) << boxes.Texts()[0];
  }
  // The drop itself is accepted; the failure shows only in the box.
  EXPECT_TRUE(accepted);
  EXPECT_EQ(Subjects(LiveMails("受信簿")), (std::vector<std::string>{"m1", "m2"}));
  EXPECT_EQ(qvtest::ReadFile(IndexFile("受信簿")), sourceIndex);
  EXPECT_EQ(qvtest::ReadFile(IndexFile("仕事")), targetIndex);
  EXPECT_EQ(ListColumn(6), (std::vector<std::string>{"m1", "m2"}));
}

// A mail with an empty byte range gets no copy in the trash, so it stays in its folder and in the
// list. The other selected mail moves.
TEST_F(MailListTest, AMailThatIsNotStoredInTheTargetStaysInTheSource) {
  AddMail("受信簿", Text(20), {.subject = "m1"});
  // A live row whose range is empty: nothing is appended for it anywhere.
  AddMail("受信簿", Text(20), {.subject = "empty"});
  {
    qv::MailFolder f;
    ASSERT_TRUE(f.Open(J("受信簿")));
    // Setting the end cell to the start cell of row 1 gives that mail zero bytes, and the index is
    // saved before the plug-in loads.
    qv::SetIndexCell(f.Index(), 1, qv::kColEnd, qv::IndexCell(f.Index(), 1, qv::kColStart));
    ASSERT_TRUE(f.SaveIndex());
  }
  Load();
  SelectSubjects({"m1", "empty"});
  Trigger("actMailDelete");
  EXPECT_EQ(Subjects(LiveMails("ゴミ箱")), std::vector<std::string>{"m1"});
  EXPECT_EQ(LiveColumn("受信簿", qv::kColSubject), std::vector<std::string>{"empty"});
  EXPECT_EQ(ListColumn(6), std::vector<std::string>{"empty"});
}

// With the store immutable, a rename that cannot move the store keeps the old name. The box names
// the store. Both files stay under the old name and no index appears under the new one.
TEST_F(MailListTest, ARenameWhoseSecondFileCannotMoveKeepsTheOldName) {
  AddMail("仕事", Text(20), {.subject = "w"});
  // SetImmutable returns false when the file system or process cannot set the flag, and the test
  // then has nothing to check.
  if (!SetImmutable(StoreFile("仕事"), true)) GTEST_SKIP() << "the file system has no immutable flag";
  Load();
  ClickFolder("仕事");
  {
    BoxAnswers boxes({QMessageBox::Ok});
    Node("仕事")->setText(0, "仕事2");
    ASSERT_EQ(boxes.Texts().size(), 1u);
    EXPECT_NE(boxes.Texts()[0].find("フォルダの名前を変更できませんでした。"), std::string::npos) << boxes.Texts()[0];
    EXPECT_NE(boxes.Texts()[0].find(MailDir().string() + "/仕事.qvs"), std::string::npos) << boxes.Texts()[0];
  }
  // The flag is cleared again so the temporary folder can be removed later.
  SetImmutable(StoreFile("仕事"), false);
  EXPECT_EQ(Node("仕事") != nullptr, true);
  EXPECT_EQ(ShownFolder(), "仕事");
  EXPECT_TRUE(std::filesystem::exists(IndexFile("仕事")));
  EXPECT_TRUE(std::filesystem::exists(StoreFile("仕事")));
  EXPECT_FALSE(std::filesystem::exists(IndexFile("仕事2")));
  EXPECT_EQ(Subjects(LiveMails("仕事")), std::vector<std::string>{"w"});
}

// On disk a kanji takes three bytes, and the index's lock file ten more than
// the name: 82 kanji fit the index but not its lock file.
TEST_F(MailListTest, AFolderNameThatNotEveryFileOfTheFolderCouldCarryIsToldTooLong) {
  // Assuming a 255-byte name limit: 82 kanji are 246 bytes, and 256 with the lock's ten. 84 are
  // 252, and 256 already with the four-byte extension. 81 kanji make a lock name of 253 bytes,
  // which fits.
  AddMail("仕事", Text(20), {.subject = "w"});
  auto kanji = [](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "漢";
    return s;
  };
  Load();
  ClickFolder("仕事");
  for (int n : {82, 84}) {
    SCOPED_TRACE(n);
    BoxAnswers boxes({QMessageBox::Ok});
    // Both lengths are refused with one box, and the folder and its mail are untouched.
    Node("仕事")->setText(0, QString::fromStdString(kanji(n)));
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"フォルダ名が長すぎます。"});
    EXPECT_NE(Node("仕事"), nullptr);
    EXPECT_EQ(Node(kanji(n)), nullptr);
    EXPECT_EQ(Subjects(LiveMails("仕事")), std::vector<std::string>{"w"});
  }
  // 81 kanji are accepted, and the folder is shown and readable under the new name.
  Node("仕事")->setText(0, QString::fromStdString(kanji(81)));
  EXPECT_EQ(ShownFolder(), kanji(81));
  EXPECT_EQ(CountText(), "1 件 ");
  EXPECT_EQ(Subjects(LiveMails(kanji(81))), std::vector<std::string>{"w"});
}

// Lays out a mix of kinds and folders at a fixed window size, checks the column widths and saves
// the window as an image.
TEST_F(MailListTest, ScreenshotOfMixedFoldersAndKinds) {
  const std::string p1 = "09011112222", p2 = "08033334444";
  const MailSpec mails[] = {
      {1, false, true, false, false, p1, p2, "今日の予定について", "2024/05/01 08:15:00"},
      {3, false, false, true, true, "tanaka@example.jp", "me@example.jp", "写真を送ります（添付あり）", "2024/05/01 09:30:12"},
      {3, false, true, false, false, "news@example.com", "me@example.jp", "週刊ニュース 第１２号", "2024/05/02 07:00:00"},
      {8, false, false, false, false, p2, p1, "Kメール", ""},
      {9, false, true, false, false, p1, p2, "ブリーズメール", ""},
      {2, false, false, false, false, p2, p1, "チャットしよう", "2024/05/03 21:45:00"},
      {4, false, false, false, false, "0570000000", p1, "天気予報：晴れのち曇り", "2024/05/04 06:00:00"},
      {3, true, false, false, false, "me@example.jp", "suzuki@example.jp", "Re: 会議の件", "2024/05/04 12:00:00"},
      {20, false, false, false, false, p1, p2, "未知の種別", "2024/05/05 00:00:00"},
  };
  size_t size = 300;
  // Sizes grow by 137 bytes per mail, from 437 to 1533, so the size column shows varied values.
  for (const MailSpec& m : mails) AddMail("受信簿", Text(size += 137), m);
  AddMail("仕事", Text(50));
  AddMail("家族", Text(50));
  AddMail("Archive 2023", Text(50));
  AddMail("ゴミ箱", Text(50));
  Load();
  Window()->resize(980, 420);
  SelectSubjects({"写真を送ります（添付あり）"});
  QApplication::processEvents();
  QHeaderView* header = List()->header();
  // The mark columns show their whole captions.
  const QFontMetrics metrics(header->font());
  // Each mark column is at least its size hint and wider than its caption's text, so no caption is
  // cut.
  for (int c = 0; c < 4; ++c) {
    const QString caption = List()->model()->headerData(c, Qt::Horizontal).toString();
    EXPECT_GE(header->sectionSize(c), header->sectionSizeHint(c)) << c;
    EXPECT_GT(header->sectionSize(c), metrics.horizontalAdvance(caption)) << c;
  }
  const int widths[] = {100, 100, 150};
  // Sender, receiver and subject start at 100, 100 and 150 pixels.
  for (int c = 4; c < 7; ++c) EXPECT_EQ(header->sectionSize(c), widths[c - 4]) << c;
  EXPECT_EQ(CountText(), "9 件 ");
  const QImage shot = Window()->grab().toImage();
  ASSERT_FALSE(shot.isNull());
  EXPECT_TRUE(shot.save(QString::fromStdString(qvtest::ArtifactPath("mail-list.png").string())));
}

// Session, folder and compose actions stay enabled. Mail actions need a selected mail. Select all
// needs a focused list with items. Deleting a folder needs a user folder.
TEST_F(MailListTest, ActionsAreEnabledByWhatIsSelectedAndFocused) {
  AddMail("受信簿", Text(20), {.subject = "a"});
  AddMail("仕事", Text(20), {.subject = "w"});
  Load();
  QApplication::setActiveWindow(Window());
  auto enabled = [&](std::initializer_list<const char*> names) {
    std::vector<bool> out;
    for (const char* n : names) out.push_back(Action(n)->isEnabled());
    return out;
  };
  // Session actions, the handset histories, new mail and the trash are
  // always there.
  EXPECT_EQ(enabled({"actSendRcv", "actRcvAll", "actRcvSelect", "actDirectMailReSend", "actDustBoxClear",
                     "actNewFolder", "actClose", "actEMail", "actDMail", "actInportFromPHS", "actExportToPHS"}),
            std::vector<bool>(11, true));
  const std::vector<const char*> selection = {"actMailDelete", "actMailGuard", "actMailNonGuard", "actMailOpen",
                                              "actRes",        "actResAll",   "actTransfer"};
  // Clearing the selection must disable every mail action.
  List()->clearSelection();
  for (const char* n : selection) EXPECT_FALSE(Action(n)->isEnabled()) << n;
  SelectSubjects({"a"});
  for (const char* n : selection) EXPECT_TRUE(Action(n)->isEnabled()) << n;

  List()->setFocus();
  EXPECT_TRUE(Action("actMailSelectAll")->isEnabled()) << "the focused list has items";
  Tree()->setFocus();
  EXPECT_FALSE(Action("actMailSelectAll")->isEnabled()) << "the list is not focused";
  EXPECT_FALSE(Action("actDelFolder")->isEnabled()) << "受信簿 is a fixed folder";
  ClickFolder("仕事");
  EXPECT_TRUE(Action("actDelFolder")->isEnabled());
  // The outbox holds no mails in this test, so its focused list has nothing to select.
  ClickFolder("送信簿");
  List()->setFocus();
  EXPECT_FALSE(Action("actMailSelectAll")->isEnabled()) << "the focused list is empty";
}

// A header click sorts by that column and a second click reverses it. After closing and showing
// again, the column widths, sort and window position are restored and the inbox reloads.
TEST_F(MailListTest, HeaderClicksSortAndTheColumnsAndPlaceAreKeptAcrossClosing) {
  const std::pair<const char*, size_t> mails[] = {{"b", 300}, {"c", 20}, {"a", 1000}};
  for (const auto& [subject, size] : mails) AddMail("受信簿", Text(size), {.subject = subject});
  Load();
  EXPECT_EQ(ListColumn(6), (std::vector<std::string>{"b", "c", "a"})) << "storage order at first";
  QHeaderView* header = List()->header();
  // The click lands in the middle of the column's header section, so it hits that column whatever
  // the widths.
  auto click = [&](int column) {
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2));
  };
  click(6);
  EXPECT_EQ(ListColumn(6), (std::vector<std::string>{"a", "b", "c"}));
  click(6);
  EXPECT_EQ(ListColumn(6), (std::vector<std::string>{"c", "b", "a"})) << "the sorted column reverses";
  click(7);
  EXPECT_EQ(ListColumn(7), (std::vector<std::string>{"18", "298", "998"})) << "sizes sort as numbers";
  header->resizeSection(4, 180);
  Window()->move(10, 20);
  EXPECT_TRUE(plugin_->CloseForm());
  ASSERT_FALSE(Window()->isVisible());
  // The width is changed while hidden; showing the window must bring back the 180 it had at
  // closing.
  header->resizeSection(4, 60);
  // A new mail arrives while the window is closed; showing reloads the inbox.
  AddMail("受信簿", Text(500), {.subject = "d"});
  ASSERT_TRUE(plugin_->ShowPluginForm());
  EXPECT_EQ(header->sectionSize(4), 180);
  EXPECT_EQ(ListColumn(7), (std::vector<std::string>{"18", "298", "498", "998"})) << "the sort is kept";
  EXPECT_EQ(Window()->pos(), QPoint(10, 20));
}

// A folder without write rights still lists its mails and opens them. A delete fails with a box
// naming the index and the reason. A mail folder path that leads through a file lists nothing, and
// making a folder fails with a box naming that file.
TEST_F(MailListTest, AFolderThatCannotBeWrittenStillListsAndOpensAndSaysWhyItCannotChange) {
  AddMail("受信簿", Text(30), {.unread = true, .subject = "m1"});
  AddMail("受信簿", Text(40), {.subject = "m2"});
  {
    // The folder is read-only only within this block; the checks after it read the unchanged
    // files.
    qvtest::ReadOnlyFolder readOnly(MailDir());
    Load();
    EXPECT_EQ(CountText(), "2 件 ");
    EXPECT_EQ(ListColumn(6), (std::vector<std::string>{"m1", "m2"}));
    // Reading needs no right to write; the read mark cannot be kept.
    SelectSubjects({"m1"});
    Trigger("actMailOpen");
    bool viewer = false;
    for (QWidget* w : QApplication::topLevelWidgets()) viewer = viewer || (w->objectName() == "frmMailReceive" && w->isVisible());
    EXPECT_TRUE(viewer);
    // The read mark could not be saved, so the list still shows the mail as unread.
    EXPECT_EQ(ListRows()[0][1], "未読") << "the list shows what the folder keeps";
    SelectSubjects({"m2"});
    BoxAnswers boxes({QMessageBox::Ok});
    Trigger("actMailDelete");
    ASSERT_EQ(boxes.Texts().size(), 1u);
    const std::string& told = boxes.Texts()[0];
    EXPECT_NE(told.find("メールを削除できませんでした。"), std::string::npos) << told;
    EXPECT_NE(told.find(MailDir().string() + "/受信簿.qvm"), std::string::npos) << told;
    EXPECT_NE(told.find("書き込む権限がありません"), std::string::npos) << told;
    EXPECT_TRUE(Window()->grab().save(QString::fromStdString(qvtest::ArtifactPath("maillist-readonly.png").string())));
  }
  EXPECT_EQ(Subjects(LiveMails("受信簿")), (std::vector<std::string>{"m1", "m2"}));
  // The files still hold both mails and the unread mark, so the failed delete and the open changed
  // nothing.
  EXPECT_EQ(LiveColumn("受信簿", qv::kColUnread), (std::vector<std::string>{"1", "0"}));
  Unload();

  // Through a file: nothing to list, and no folder can be made.
  qvtest::WriteFile(dir_ / "afile", "");
  // The mail folder setting now points below a plain file, so no folder can exist there.
  qv::IniFile(dir_ / "Quorvel.ini").WriteString("Mail", "Folder", "afile/MailLog");
  Load();
  EXPECT_EQ(CountText(), "0 件 ");
  BoxAnswers boxes({QMessageBox::Ok});
  Trigger("actNewFolder");
  ASSERT_EQ(boxes.Texts().size(), 1u);
  const std::string& told = boxes.Texts()[0];
  EXPECT_NE(told.find("フォルダを作成できませんでした。"), std::string::npos) << told;
  EXPECT_NE(told.find((dir_ / "afile").string()), std::string::npos) << told;
  EXPECT_NE(told.find("フォルダではなくファイルです"), std::string::npos) << told;
  // Only the six fixed folders show; the failed create adds no node.
  EXPECT_EQ(FolderNodes().size(), 6u) << "no node for a folder that is not there";
}
