// A received mail that its folder cannot take is kept on disk outside the mail
// folder at once, and stored at the next chance. The keeper is killed with
// SIGKILL right after each of its file steps in turn, first while it keeps the
// mail, then while it stores the kept mail; the next start must find the mail
// exactly once with its own bytes, or (killed before the kept file was whole)
// no trace of it, and never a part of it.
#include "launcher/session/MailKeeper.h"
#include "launcher/session/MailSpool.h"
#include "launcher/session/Session.h"

#include "MailTestSupport.h"
#include "StepKill.h"
#include "SyncHold.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace qv;

namespace {

class QuietHost : public SessionHost {
 public:
  void InitSerialModule(bool) override {}
  const std::string& AutoReceiveNumber() const override { return none_; }
  void SetPeerNumber(std::string) override {}
  std::string ReportMessage(std::string_view text, bool) override {
    told.emplace_back(text);
    return std::string(text);
  }
  void ShowNotice(const std::string&, bool) override {}
  void CloseNotice() override {}
  void PlaySentSound() override {}
  void StartBannerAnimation() override {}
  void StopBannerAnimation() override {}
  std::vector<std::string> told;

 private:
  std::string none_;
};

const std::string kInbox = qvtest::Sjis("受信簿");

std::string MailText() {
  std::string text = "From: 09012345678\r\n\r\n";
  for (int i = 0; i < 40; ++i) text += qvtest::Sjis("直送メールの本文 ") + std::to_string(i) + "\r\n";
  return text;
}

MailIndexRow ReceivedRow() {
  MailIndexRow row;
  BuildIndexRow(row, 1, 0, 1, 0, 0, 0, 0, "09012345678", "", "", "2026/12/13 07:00:00", "");
  return row;
}

class MailSpoolTest : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::remove_all(MailSpoolFolder()); }
  void TearDown() override { std::filesystem::remove_all(MailSpoolFolder()); }
  // A store that is a folder: no mail can go in.
  void Spoil() { std::filesystem::create_directories(dir_.store(kInbox)); }
  void Mend() { std::filesystem::remove_all(dir_.store(kInbox)); }
  std::vector<std::string> InboxTexts() {
    std::vector<std::string> texts;
    for (const auto& mail : mailtest::LiveMails(kInbox)) texts.push_back(mail.second);
    return texts;
  }
  mailtest::MailDir dir_;
};

TEST_F(MailSpoolTest, AMailTheFolderRefusesIsOnDiskAtOnceAndStoredAtTheNextStart) {
  for (int step = 1;; ++step) {
    SCOPED_TRACE("killed after step " + std::to_string(step));
    std::filesystem::remove_all(dir_.dir());
    std::filesystem::create_directories(dir_.dir());
    std::filesystem::remove_all(MailSpoolFolder());
    Spoil();
    const auto run = qvtest::RunKilledAtStep(
        [] {
          MailKeeper keeper;
          QuietHost host;
          // Refused, reported and kept: the launcher then ends without a word.
          return !keeper.StoreReceived(host, kInbox, MailText(), ReceivedRow(), mailtest::Quick(1)) &&
                 keeper.KeptCount() == 1 && host.told.size() == 1;
        },
        step);
    const bool kept = SpooledMailCount() == 1;
    Mend();
    EXPECT_EQ(StoreSpooledMails(mailtest::Quick(1)), 0u);
    EXPECT_EQ(SpooledMailCount(), 0u);
    const auto texts = InboxTexts();
    if (!run.killed) {
      ASSERT_TRUE(run.succeeded);
      EXPECT_EQ(texts, std::vector<std::string>{MailText()});
      break;
    }
    // Before its file is whole the mail is nowhere yet; after, it is stored.
    EXPECT_EQ(texts, kept ? std::vector<std::string>{MailText()} : std::vector<std::string>{});
  }
}

TEST_F(MailSpoolTest, AKeptMailIsStoredOnceThoughTheStoreIsKilledAtAnyStep) {
  for (int step = 1;; ++step) {
    SCOPED_TRACE("killed after step " + std::to_string(step));
    std::filesystem::remove_all(dir_.dir());
    std::filesystem::create_directories(dir_.dir());
    std::filesystem::remove_all(MailSpoolFolder());
    ASSERT_FALSE(mailtest::Add(kInbox, "Subject: old\r\n").empty());
    ASSERT_TRUE(SpoolMail(kInbox, MailText(), ReceivedRow()));
    const auto run = qvtest::RunKilledAtStep([] { return StoreSpooledMails(mailtest::Quick(1)) == 0; }, step);
    EXPECT_EQ(StoreSpooledMails(mailtest::Quick(1)), 0u);
    EXPECT_EQ(InboxTexts(), (std::vector<std::string>{"Subject: old\r\n", MailText()}));
    EXPECT_EQ(qvtest::IndexRows(dir_.dir(), kInbox).size(), 2u) << "no row of a mail stored twice";
    if (!run.killed) {
      ASSERT_TRUE(run.succeeded);
      break;
    }
  }
}

// The session's keeper holds the folder open until it lets go; the mails of
// earlier runs wait on disk and go in with those of this session.
TEST_F(MailSpoolTest, AfterTheSessionTheKeptMailsOfEarlierRunsAreStoredToo) {
  Spoil();
  {
    MailKeeper earlier;
    QuietHost host;
    EXPECT_FALSE(earlier.StoreReceived(host, kInbox, MailText(), ReceivedRow(), mailtest::Quick(1)));
    ASSERT_EQ(host.told.size(), 1u);
    EXPECT_NE(host.told[0].find(ShownPath(MailSpoolFolder())), std::string::npos) << host.told[0];
  }
  Mend();
  MailKeeper keeper;
  ASSERT_TRUE(keeper.OpenFolder(kInbox, mailtest::Quick(1)));
  EXPECT_EQ(keeper.KeptCount(), 1u);
  keeper.StoreKept(mailtest::Quick(1));
  EXPECT_EQ(keeper.KeptCount(), 0u);
  EXPECT_EQ(InboxTexts(), std::vector<std::string>{MailText()});
}

// A mail stored through the keeper (a direct mail, a kept mail, into a folder
// the session holds or not) is written and synced on the keeper's writer
// thread while the caller's thread goes on serving its window.
TEST_F(MailSpoolTest, AStoredMailIsSyncedOffTheCallersThreadWhileItServesItsWindow) {
  for (const bool held : {false, true}) {
    SCOPED_TRACE(held ? "a folder held" : "a folder not held");
    std::filesystem::remove_all(dir_.dir());
    std::filesystem::create_directories(dir_.dir());
    MailKeeper keeper;
    QuietHost host;
    if (held) {
      ASSERT_TRUE(keeper.OpenFolder(kInbox, mailtest::Quick(1)));
    }
    // Each sync waits until the caller has served its window twice: a sync
    // on the caller's thread would wait for itself (given up after a bound).
    {
      qvtest::SyncHold hold;
      RetryPolicy retry = mailtest::Quick(1);
      retry.waiting = [&hold] { hold.Served(); };
      const bool stored = keeper.StoreReceived(host, kInbox, MailText(), ReceivedRow(), retry);
      EXPECT_TRUE(stored);
      EXPECT_FALSE(hold.Blocked()) << "a sync held the caller's thread";
      EXPECT_GT(hold.Syncs(), 0);
    }
    keeper.Release();
    EXPECT_EQ(InboxTexts(), std::vector<std::string>{MailText()});
  }
}

// A store that waits (its folder held elsewhere) keeps the window alive, and
// what the window does meanwhile may store another mail through the same
// keeper (a second direct mail): both end, each with its own result.
TEST_F(MailSpoolTest, AStoreMadeWhileAnotherWaitsLeavesTheOuterOneItsResult) {
  MailKeeper keeper;
  QuietHost host;
  const std::string other = qvtest::Sjis("仕事");
  MailFolder holder;
  ASSERT_TRUE(holder.Open(kInbox, mailtest::Quick(1)));
  int waits = 0, afterInner = 0;
  bool innerStored = false;
  RetryPolicy retry{400, std::chrono::milliseconds(5), {}};
  retry.waiting = [&] {
    if (++waits == 1) {
      holder.Close();
      innerStored = keeper.StoreReceived(host, other, "Subject: inner\r\n", ReceivedRow(), mailtest::Quick(1));
    } else if (innerStored && ++afterInner > 300) {
      throw std::runtime_error("the outer store never ended");
    }
  };
  bool outerStored = false;
  try {
    outerStored = keeper.StoreReceived(host, kInbox, MailText(), ReceivedRow(), retry);
  } catch (const std::runtime_error& e) {
    FAIL() << e.what();
  }
  EXPECT_TRUE(innerStored);
  EXPECT_TRUE(outerStored);
  EXPECT_EQ(InboxTexts(), std::vector<std::string>{MailText()});
  ASSERT_EQ(mailtest::LiveMails(other).size(), 1u);
  EXPECT_TRUE(host.told.empty());
}

}  // namespace
