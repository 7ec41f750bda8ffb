// The list window's handset history exchange against a scripted host: which
// reads and writes it asks for, in which order, what it does when one fails,
// and what it tells the user.
#include "HandsetRecords.h"
#include "MailFolders.h"
#include "TestSupport.h"
#include "abi/PluginApi.h"
#include "core/data/HandsetExchange.h"
#include "core/data/MailStore.h"
#include "platform/IniFile.h"
#include "core/ui/Dialogs.h"
#include "plugins/mail/history/MailHistory.h"
#include "plugins/mail/MailHost.h"
#include "plugins/mail/list/QvMailListFRM.h"

#include <QAction>
#include <functional>
#include <gtest/gtest.h>
#include <map>

using qvtest::HistoryMailLines;
using qvtest::HistoryMailSpec;

namespace {

using Calls = std::vector<std::pair<int32_t, int32_t>>;

// J is a short form of qvtest::Sjis, used for every Japanese literal below, folder names and
// expected reports alike.
std::string J(std::string_view utf8) { return qvtest::Sjis(utf8); }

// Every host parameter call is recorded in order, whatever the answer. Only notices of the text
// callback are kept.
Calls g_calls;
std::vector<std::string> g_notices;
// The host's answer to (kind, value); true when unset.
std::function<bool(int32_t, int32_t)> g_answer;

// With no g_answer set, every call succeeds.
QvBool HostParam(int32_t kind, int32_t value) {
  g_calls.emplace_back(kind, value);
  return !g_answer || g_answer(kind, value) ? 1 : 0;
}

// Called after each notice, once it is kept.
std::function<void()> g_onNotice;

// The notice is stored before g_onNotice runs, so the hook sees it.
int32_t HostStr(int32_t kind, const char* text, int32_t) {
  if (kind == QV_STR_NOTICE) g_notices.emplace_back(text);
  if (kind == QV_STR_NOTICE && g_onNotice) g_onNotice();
  return 1;
}

// Outgoing selects the direction of the history mail. The text is a plain one-part mail whose
// subject names it in the tests' checks.
HistoryMailSpec Dx(const std::string& subject, int outgoing) {
  HistoryMailSpec m;
  m.outgoing = outgoing;
  m.text = "Subject: " + subject + "\r\nContent-Type: Text/Plain\r\n\r\nbody\r\n";
  return m;
}

HistoryMailSpec Kmail() {
  HistoryMailSpec m;
  m.tag = 0x1003;
  m.peer = "09012345678";
  m.text = "hello";
  return m;
}

class HistoryExchangeTest : public ::testing::Test {
 protected:
  // The launcher folder is set up before Reset, which removes and recreates folders under it.
  void SetUp() override {
    launcher_ = std::make_unique<qvtest::ScopedLauncherDir>(App());
    Reset();
  }
  // The callbacks and dialog handlers are unhooked before the list window and launcher folder go,
  // so nothing left from this test answers the next one.
  void TearDown() override {
    qv::SetHostParamCallback(nullptr);
    qv::SetHostStrCallback(nullptr);
    qv::SetDialogHandlers({});
    g_answer = nullptr;
    g_onNotice = nullptr;
    list_.reset();
    launcher_.reset();
  }
  std::filesystem::path App() const { return tmp_.path() / "app"; }
  // A fresh mail folder, settings and host for the next case.
  void Reset() {
    // The list window is destroyed before its mail folder, exchange files and settings are removed
    // beneath it.
    list_.reset();
    std::filesystem::remove_all(App() / "MailLog");
    std::filesystem::create_directories(App() / "MailLog");
    // Exchange files of both kinds are removed, so a file from the previous case cannot count as a
    // fresh read.
    for (int kind : {4, 6}) std::filesystem::remove(qv::HandsetExchangeFile::PathFor(kind));
    std::filesystem::remove(App() / "Quorvel.ini");
    g_calls.clear();
    g_notices.clear();
    boxes_.clear();
    asked_.clear();
    g_answer = nullptr;
    qv::SetHostParamCallback(HostParam);
    qv::SetHostStrCallback(HostStr);
    qv::DialogHandlers handlers;
    // The handler reads answerYes_ at call time, so a case sets it after Reset, which puts it back
    // to true.
    handlers.ask = [this](const std::string& text, bool) {
      asked_.push_back(text);
      return answerYes_ ? qv::Answer::Yes : qv::Answer::No;
    };
    handlers.info = [this](const std::string& text) { boxes_.push_back(text); };
    qv::SetDialogHandlers(std::move(handlers));
    answerYes_ = true;
  }
  // Each flag is written as "1" or "0" under the Mail section of the launcher's settings file.
  void Keep(bool dx, bool kmail) {
    qv::IniFile ini(App() / "Quorvel.ini");
    ini.WriteString("Mail", "KmailDXArchive", dx ? "1" : "0");
    ini.WriteString("Mail", "KmailArchive", kmail ? "1" : "0");
  }
  void Show() {
    list_ = std::make_unique<qv::TfrmMailList>();
    list_->show();
  }
  // The host of a read: the launcher leaves what the handset held in the
  // exchange file of the kind when it succeeds.
  static bool HandsetRead(int32_t kind, int32_t value, const std::map<int, bool>& answers) {
    // Only reads are scripted. Every other call succeeds.
    if (kind != QV_PARAM_READ_HANDSET) return true;
    const bool ok = answers.count(value) ? answers.at(value) : true;
    // A read that succeeds leaves two DX mails, one incoming and one outgoing, in the exchange
    // file of its kind. A failed read leaves nothing new.
    if (ok && value == 6) qv::HandsetExchangeFile::Write(qv::HandsetExchangeFile::PathFor(6), HistoryMailLines({Dx("in", 0), Dx("out", 1)}));
    if (ok && value == 4) qv::HandsetExchangeFile::Write(qv::HandsetExchangeFile::PathFor(4), HistoryMailLines({Kmail()}));
    return ok;
  }
  // A mail of the given kind is appended with its index row to the staging folder. The ASSERT
  // inside only ends this helper, not the test.
  void Stage(int kind, const std::string& text) {
    qv::MailIndexRow row;
    qv::BuildIndexRow(row, kind, 1, 0, 0, 0, 2, 0, "0901", "", "s", "2003/01/15", "0901");
    ASSERT_FALSE(qvtest::AppendMail(J("データ転送"), text, row).empty());
  }

  qvtest::TempDir tmp_;
  std::unique_ptr<qvtest::ScopedLauncherDir> launcher_;
  std::unique_ptr<qv::TfrmMailList> list_;
  std::vector<std::string> boxes_, asked_;
  bool answerYes_ = true;
};

TEST_F(HistoryExchangeTest, AReadAsksForTheHistoriesKeptInTurnAndReportsWhatItStored) {
  const std::string both = J("KメールDX履歴を 2 件受信しました\r\nKメール履歴を 1 件受信しました");
  struct Case {
    const char* what;
    bool dx, kmail;
    std::map<int, bool> answers;  // the host's answer per kind read
    bool leavesFiles;
    Calls calls;
    std::string report;
  };
  // Reads go out DX first, then Kメール. A failed read stops the rest and produces no report. A
  // failed second read still reports the first.
  const std::vector<Case> cases = {
      {"both kept", true, true, {}, true, {{5, 6}, {5, 4}}, both},
      {"the DX read fails: the other is not asked", true, true, {{6, false}}, true, {{5, 6}}, ""},
      {"the other read fails", true, true, {{4, false}}, true, {{5, 6}, {5, 4}}, J("KメールDX履歴を 2 件受信しました")},
      {"only Kメール kept", false, true, {}, true, {{5, 4}}, J("Kメール履歴を 1 件受信しました")},
      {"only DX kept", true, false, {}, true, {{5, 6}}, J("KメールDX履歴を 2 件受信しました")},
      {"neither kept", false, false, {}, true, {}, ""},
      {"no file after a read: an earlier one does not count", true, true, {}, false, {{5, 6}, {5, 4}},
       J("KメールDX履歴を 0 件受信しました\r\nKメール履歴を 0 件受信しました")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    Keep(c.dx, c.kmail);
    // What an earlier read left behind.
    qv::HandsetExchangeFile::Write(qv::HandsetExchangeFile::PathFor(6), HistoryMailLines({Dx("stale", 0)}));
    qv::HandsetExchangeFile::Write(qv::HandsetExchangeFile::PathFor(4), HistoryMailLines({Kmail()}));
    g_answer = [&c](int32_t kind, int32_t value) {
      if (!c.leavesFiles) return kind != QV_PARAM_READ_HANDSET || !c.answers.count(value) || c.answers.at(value);
      return HandsetRead(kind, value, c.answers);
    };
    Show();
    list_->actInportFromPHS->trigger();
    EXPECT_EQ(g_calls, c.calls);
    // Both counts arrive as one notice, joined by CRLF.
    EXPECT_EQ(g_notices, c.report.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.report});
    // The report goes to the host's text callback here, so no info box appears.
    EXPECT_TRUE(boxes_.empty());
    EXPECT_TRUE(asked_.empty());
  }
}

TEST_F(HistoryExchangeTest, TheShownFolderIsReloadedAndAReportWithoutTheHostsTextCallbackIsABox) {
  Keep(true, true);
  // Without the text callback, the same report falls back to an info box.
  qv::SetHostStrCallback(nullptr);
  g_answer = [](int32_t kind, int32_t value) { return HandsetRead(kind, value, {}); };
  Show();
  ASSERT_EQ(list_->ShownFolder(), J("受信簿"));
  EXPECT_EQ(list_->Model().Count(), 0);
  list_->actInportFromPHS->trigger();
  // The inbox gains the incoming DX mail and the Kメール. The outgoing DX mail goes to the sent
  // folder instead.
  EXPECT_EQ(list_->Model().Count(), 2) << "the incoming DX mail and the Kメール";
  EXPECT_EQ(boxes_, std::vector<std::string>{J("KメールDX履歴を 2 件受信しました\r\nKメール履歴を 1 件受信しました")});
  EXPECT_EQ(qvtest::LiveColumnOf(J("送信簿"), qv::kColSubject), std::vector<std::string>{"out"});
}

TEST_F(HistoryExchangeTest, MailsTheLockedInboxCouldNotTakeAreReported) {
  Keep(true, true);
  g_answer = [](int32_t kind, int32_t value) { return HandsetRead(kind, value, {}); };
  Show();
  auto held = std::make_unique<qv::MailFolder>();
  // With the inbox held, every incoming mail fails to store, while the outgoing one still reaches
  // the sent folder.
  ASSERT_TRUE(held->Open(J("受信簿")));
  // The report comes once the stores have failed; the folder is let go then,
  // so that the list's reload after it finds it free.
  g_onNotice = [&held] { held.reset(); };
  // A quick retry makes the locked inbox fail fast. The report line counts one stored and one
  // unsaved per kind.
  list_->ImportHistory(qvtest::QuickRetry());
  EXPECT_EQ(held, nullptr) << "no report";
  EXPECT_EQ(g_notices, std::vector<std::string>{J("KメールDX履歴を 1 件受信しました\r\n"
                                                  "KメールDX履歴の 1 件を保存できませんでした\r\n"
                                                  "Kメール履歴を 0 件受信しました\r\n"
                                                  "Kメール履歴の 1 件を保存できませんでした")});
  EXPECT_EQ(qvtest::LiveColumnOf(J("送信簿"), qv::kColSubject), std::vector<std::string>{"out"});
}

TEST_F(HistoryExchangeTest, WithoutTheHostNothingIsReadOrWritten) {
  Keep(true, true);
  // A staged mail and an exchange file exist, so without the host the export would otherwise have
  // work, and the read would have a file to delete.
  Stage(8, "41\r\n");
  qv::HandsetExchangeFile::Write(qv::HandsetExchangeFile::PathFor(6), {});
  qv::SetHostParamCallback(nullptr);
  Show();
  list_->actInportFromPHS->trigger();
  list_->actExportToPHS->trigger();
  EXPECT_TRUE(std::filesystem::exists(qv::HandsetExchangeFile::PathFor(6))) << "not even deleted";
  EXPECT_FALSE(std::filesystem::exists(qv::HandsetExchangeFile::PathFor(4)));
  EXPECT_TRUE(asked_.empty());
  EXPECT_TRUE(g_notices.empty());
}

TEST_F(HistoryExchangeTest, AWriteAsksFirstThenSendsTheHistoriesItFramedInTurn) {
  const std::string question = J("現在電話機にあるメール履歴情報は全て削除されます\r\n処理を続けますか？");
  struct Case {
    const char* what;
    bool dx, kmail;
    std::vector<std::pair<int, std::string>> staged;  // kind, stored text
    std::map<int, bool> answers;
    bool yes;
    bool asked;
    Calls calls;
    std::string report;
  };
  const std::string mail = "Subject: s\r\n\r\nbody\r\n";
  // Writes go out DX first, then Kメール, each only after the question is answered yes. A failed DX
  // write stops the rest with no report. An empty staging folder asks nothing.
  const std::vector<Case> cases = {
      {"only Kメール staged", true, true, {{8, "41\r\n"}}, {}, true, true, {{6, 4}}, J("Kメール履歴 送信完了")},
      {"both staged", true, true, {{1, mail}, {9, "42\r\n"}}, {}, true, true, {{6, 6}, {6, 4}},
       J("KメールDX履歴 Kメール履歴 送信完了")},
      {"the DX write fails: the other is not asked", true, true, {{1, mail}, {9, "42\r\n"}}, {{6, false}}, true, true,
       {{6, 6}}, ""},
      {"the other write fails", true, true, {{1, mail}, {9, "42\r\n"}}, {{4, false}}, true, true, {{6, 6}, {6, 4}},
       J("KメールDX履歴 送信完了")},
      {"the user says no", true, true, {{1, mail}}, {}, false, true, {}, ""},
      {"nothing staged: nothing asked", true, true, {}, {}, true, false, {}, ""},
      {"DX not kept", false, true, {{1, mail}, {9, "42\r\n"}}, {}, true, true, {{6, 4}}, J("Kメール履歴 送信完了")},
      {"a Kメール that cannot be framed is told", true, true, {{1, mail}, {8, "not hex\r\n"}}, {}, true, true,
       {{6, 6}}, J("KメールDX履歴 送信完了\r\nKメール履歴の 1 件は読み込めなかったため送信しませんでした")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    Keep(c.dx, c.kmail);
    // The staging folder must be usable before any mail is staged into it.
    ASSERT_TRUE(qv::FolderFilesAvailable(J("データ転送")));
    for (const auto& [kind, text] : c.staged) Stage(kind, text);
    answerYes_ = c.yes;
    // Only write calls are scripted. Every other call succeeds.
    g_answer = [&c](int32_t kind, int32_t value) {
      return kind != QV_PARAM_WRITE_HANDSET || !c.answers.count(value) || c.answers.at(value);
    };
    Show();
    list_->actExportToPHS->trigger();
    EXPECT_EQ(asked_, c.asked ? std::vector<std::string>{question} : std::vector<std::string>{});
    EXPECT_EQ(g_calls, c.calls);
    EXPECT_EQ(g_notices, c.report.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.report});
  }
}

TEST_F(HistoryExchangeTest, AWriteFramesOnlyTheKindsKeptAndLeavesAnEmptyFileForAKindWithoutMails) {
  Keep(true, true);
  ASSERT_TRUE(qv::FolderFilesAvailable(J("データ転送")));
  Stage(8, "41\r\n");
  Show();
  list_->actExportToPHS->trigger();
  // DX is kept but has no staged mails, so its exchange file is written empty. The one Kメール
  // becomes one line in the other file.
  EXPECT_EQ(qvtest::ReadFile(qv::HandsetExchangeFile::PathFor(6)), "");
  std::vector<std::string> lines;
  ASSERT_TRUE(qv::HandsetExchangeFile::Read(qv::HandsetExchangeFile::PathFor(4), lines));
  EXPECT_EQ(lines.size(), 1u);
}

TEST_F(HistoryExchangeTest, AMissingOrLockedStagingFolderAsksNothing) {
  Keep(true, true);
  Show();
  list_->actExportToPHS->trigger();
  // The first export, with nothing staged, creates no staging folder file.
  EXPECT_FALSE(std::filesystem::exists(App() / "MailLog" / "データ転送.qvm"));
  Stage(8, "41\r\n");
  Stage(1, "Subject: s\r\n\r\nb\r\n");
  {
    qv::MailFolder held;
    ASSERT_TRUE(held.Open(J("データ転送")));
    // The held staging folder makes the export give up after quick retries, before asking the user
    // or calling the host.
    list_->ExportHistory(qvtest::QuickRetry());
  }
  // These checks cover both exports: neither asked a question, called the host or gave a notice.
  EXPECT_TRUE(asked_.empty());
  EXPECT_TRUE(g_calls.empty());
  EXPECT_TRUE(g_notices.empty());
}

}  // namespace
