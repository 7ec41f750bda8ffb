// A mail folder that cannot be written: reading still works, and every write
// that fails says which path failed and why.
#include "core/data/MailStore.h"
#include "core/data/Settings.h"
#include "platform/IniFile.h"

#include "FileSizeLimit.h"
#include "MailTestSupport.h"
#include "ReadOnlyFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <unistd.h>

using namespace qv;
using mailtest::Add;
using mailtest::Quick;
using mailtest::Row;
using qvtest::Sjis;

namespace {

// Fixture: each test gets a fresh mail directory, and App() is its "app" folder holding
// Quorvel.ini. The cases send the store to another mail folder by rewriting that file's
// Mail/Folder entry.
class MailStoreFaultTest : public ::testing::Test {
 protected:
  std::filesystem::path App() const { return mail.tmp() / "app"; }
  // The expected paths, such as App() / "afile" for "afile/MailLog", show that a relative folder
  // value is resolved against App().
  void PointMailFolderAt(const std::string& folder) {
    ASSERT_TRUE(IniFile(App() / "Quorvel.ini").WriteString("Mail", "Folder", folder));
  }
  mailtest::MailDir mail;
};

}  // namespace

// Each case arranges one fault and tries an add. The fault is undone before the checks, so the
// next case starts again from a writable "MailLog" holding only "kept".
TEST_F(MailStoreFaultTest, AFolderThatCannotBeWrittenNamesThePathAndTheCause) {
  Add("box", "kept");
  struct Case {
    const char* what;
    std::function<void()> arrange;
    MailStoreFault fault;
    std::filesystem::path path;
  };
  std::unique_ptr<qvtest::ReadOnlyFolder> readOnly;
  std::unique_ptr<qvtest::FileSizeLimit> limit;
  const Case cases[] = {
      {"read-only", [&] { readOnly = std::make_unique<qvtest::ReadOnlyFolder>(mail.dir()); },
       MailStoreFault::NoPermission, mail.index("box")},
      {"through a file", [&] {
         qvtest::WriteFile(App() / "afile", "");
         PointMailFolderAt("afile/MailLog");
       }, MailStoreFault::NotAFolder, App() / "afile"},
      {"missing", [&] { PointMailFolderAt("gone/MailLog"); }, MailStoreFault::Missing, App() / "gone"},
      {"disk full", [&] { limit = std::make_unique<qvtest::FileSizeLimit>(8); }, MailStoreFault::DiskFull,
       mail.store("box")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Arranging may fill readOnly or limit. Both are reset right after the error is taken,
    // whatever the case.
    c.arrange();
    // Seeded with "stale" to prove a failed add clears the id instead of leaving it as it was.
    std::string id = "stale";
    EXPECT_FALSE(AddMessageToFolder("box", "more mail", Row(), id, Quick()));
    EXPECT_EQ(id, "");
    // Copied before cleanup, so the checks below see the add's error and not one from a later
    // store call such as LiveMails.
    const MailStoreError error = LastMailStoreError();
    readOnly.reset();
    limit.reset();
    // Cases that moved the folder setting are put back, so the checks read the real box.
    PointMailFolderAt("MailLog");
    EXPECT_EQ(error.fault, c.fault);
    EXPECT_EQ(std::filesystem::path(error.path), c.path);
    // The text must begin with the failing path and a CRLF. The whole text is printed when this
    // fails.
    EXPECT_TRUE(MailStoreErrorText(error).starts_with(c.path.string() + "\r\n")) << MailStoreErrorText(error);
    // Still just the one mail added before the loop.
    EXPECT_EQ(mailtest::LiveMails("box").size(), 1u);
    // Nothing of the mail that could not be stored stays behind.
    EXPECT_EQ(mail.storeText("box"), "kept\r\n");
  }
}

TEST_F(MailStoreFaultTest, AReadOnlyFolderIsReadAndRefusesWritesWithoutCreatingAnything) {
  const std::string id = Add("box", "alpha", Row("a", 1));
  Add("box", "beta", Row("b", 0));
  // Sorted file names of the mail directory. Comparing them before and after proves that no read
  // or refused write created a file there.
  const auto listing = [&] {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(mail.dir())) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  };
  const auto before = listing();
  qvtest::ReadOnlyFolder readOnly(mail.dir());
  MailFolder f;
  // Opening for read and write is refused in a read-only folder, while OpenToRead succeeds below.
  EXPECT_FALSE(f.Open("box", Quick()));
  EXPECT_EQ(LastMailStoreError().fault, MailStoreFault::NoPermission);
  ASSERT_TRUE(f.OpenToRead("box", Quick()));
  EXPECT_FALSE(f.Writable());
  std::string text;
  ASSERT_TRUE(ReadMessageById(f, id, text));
  EXPECT_EQ(text, "alpha\r\n");
  EXPECT_EQ(f.Index().RowCount(), 2);
  // Writes say why they cannot.
  SetIndexCell(f.Index(), 0, kColUnread, "0");
  EXPECT_FALSE(f.SaveIndex());
  EXPECT_EQ(LastMailStoreError().fault, MailStoreFault::NoPermission);
  std::string newId;
  EXPECT_FALSE(AppendMessage(f, "gamma", Row(), newId));
  EXPECT_FALSE(CompactStore(f));
  EXPECT_EQ(LastMailStoreError().fault, MailStoreFault::NoPermission);
  // Readers side by side.
  MailFolder g;
  // A second reader opens while the first is still open, so read opens do not shut each other out.
  EXPECT_TRUE(g.OpenToRead("box", Quick()));
  int total = 0, unread = 0;
  EXPECT_TRUE(CountMessages("box", total, unread, Quick()));
  EXPECT_EQ(total, 2);
  EXPECT_EQ(unread, 1);
  EXPECT_FALSE(DeleteMessage("box", id, Quick()));
  EXPECT_EQ(LastMailStoreError().fault, MailStoreFault::NoPermission);
  // A folder without files reads as empty.
  MailFolder none;
  // "none" has no files. Opening it to read gives zero rows, and the final listing proves it made
  // none.
  ASSERT_TRUE(none.OpenToRead("none", Quick()));
  EXPECT_EQ(none.Index().RowCount(), 0);
  f.Close();
  g.Close();
  none.Close();
  EXPECT_EQ(listing(), before);
}

// ok must be true only for the case expecting MailStoreFault::None, whose path is empty.
TEST_F(MailStoreFaultTest, TheMailFolderIsPreparedOrTheReasonGiven) {
  struct Case {
    const char* what;
    std::string folder;
    std::function<void()> arrange;
    MailStoreFault fault;
    std::filesystem::path path;
  };
  std::unique_ptr<qvtest::ReadOnlyFolder> readOnly;
  std::unique_ptr<qvtest::FileSizeLimit> limit;
  const Case cases[] = {
      {"made when missing", "new/MailLog", [] {}, MailStoreFault::None, {}},
      {"read-only", "MailLog", [&] { readOnly = std::make_unique<qvtest::ReadOnlyFolder>(mail.dir()); },
       MailStoreFault::NoPermission, mail.dir()},
      {"a fixed folder's file read-only", "MailLog",
       [&] {
         // Only the Received index file loses owner write. The read-only guard goes on the
         // unrelated "elsewhere" directory, so the reported path must be that index file.
         Add(FixedFolderName(FixedFolder::Received), "mail");
         std::filesystem::permissions(mail.index(FixedFolderName(FixedFolder::Received)),
                                      std::filesystem::perms::owner_write, std::filesystem::perm_options::remove);
         readOnly = std::make_unique<qvtest::ReadOnlyFolder>(mail.tmp().path() / "elsewhere");
       },
       MailStoreFault::NoPermission, mail.index(FixedFolderName(FixedFolder::Received))},
      {"through a file", "afile/MailLog", [&] { qvtest::WriteFile(App() / "afile", ""); }, MailStoreFault::NotAFolder,
       App() / "afile"},
      {"under a folder that cannot be written", "locked/MailLog",
       [&] {
         std::filesystem::create_directories(App() / "locked");
         readOnly = std::make_unique<qvtest::ReadOnlyFolder>(App() / "locked");
       },
       MailStoreFault::NoPermission, App() / "locked" / "MailLog"},
      {"disk full", "MailLog", [&] { limit = std::make_unique<qvtest::FileSizeLimit>(4096); }, MailStoreFault::DiskFull,
       mail.dir()},
  };
  // Made before the loop because one case wraps it in a ReadOnlyFolder.
  std::filesystem::create_directories(mail.tmp().path() / "elsewhere");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PointMailFolderAt(c.folder);
    c.arrange();
    MailStoreError error;
    const bool ok = PrepareMailFolder(error);
    readOnly.reset();
    limit.reset();
    EXPECT_EQ(ok, c.fault == MailStoreFault::None);
    EXPECT_EQ(error.fault, c.fault);
    // The reported path differs by case: the mail directory itself when read-only or full, the
    // plain file in the way, or the folder that could not be made under a locked parent.
    EXPECT_EQ(std::filesystem::path(error.path), c.path);
  }
  // The first case had to create the whole missing "new/MailLog" chain.
  EXPECT_TRUE(std::filesystem::is_directory(App() / "new" / "MailLog"));
  // Any ".quorvel" name left in the mail directory counts as a leftover trial write.
  for (const auto& e : std::filesystem::directory_iterator(mail.dir()))
    EXPECT_FALSE(e.path().filename().string().starts_with(".quorvel")) << "the trial write leaves nothing";
}

TEST_F(MailStoreFaultTest, TheStartsTrialWriteLeavesNothingBehindEvenWhenKilled) {
  const auto trialFiles = [&] {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(mail.dir()))
      if (e.path().filename().string().starts_with(".quorvel-write-test-")) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  };
  // A trial file that a start killed during its trial left goes; one that a
  // trial going on holds stays.
  qvtest::WriteFile(mail.dir() / ".quorvel-write-test-999999", std::string(kRoomForMail, '\0'));
  // This process holds an exclusive flock on this trial file, so it looks like a trial still
  // running. The unlocked "999999" file stands for one left by a killed start; only that one may
  // be removed.
  const auto held = mail.dir() / ".quorvel-write-test-1";
  qvtest::WriteFile(held, "");
  const int fd = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  MailStoreError error;
  EXPECT_TRUE(PrepareMailFolder(error));
  EXPECT_EQ(trialFiles(), std::vector<std::string>{".quorvel-write-test-1"});
  ::close(fd);
  // Once the lock is released, the next prepare removes the file that was held.
  EXPECT_TRUE(PrepareMailFolder(error));
  EXPECT_TRUE(trialFiles().empty());
  // A start killed at any moment of its trial leaves no file behind where
  // the file system has files without a name, and the next start removes
  // what it left elsewhere.
  const int unnamed = ::open(mail.dir().c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  const bool leavesNothing = unnamed >= 0;
  if (unnamed >= 0) ::close(unnamed);
  // A fixed seed makes the kill delays repeat from run to run.
  std::mt19937 rng(43);
  int left = 0;
  for (int trial = 0; trial < 40; ++trial) {
    // The child prepares the folder over and over and writes a line after each success. It exits
    // with 3 on the first failure, so an exit instead of a kill means a prepare failed.
    const qvtest::KilledChild child = qvtest::ForkAndKill(
        [](int out) {
          for (;;) {
            MailStoreError e;
            if (!PrepareMailFolder(e) || ::write(out, "x\n", 2) != 2) ::_exit(3);
          }
        },
        std::chrono::microseconds(rng() % 3000), true);
    ASSERT_TRUE(child.killed) << child.status;
    // Counts kills after which a trial file was present before the parent's cleanup.
    if (!trialFiles().empty()) ++left;
    ASSERT_TRUE(PrepareMailFolder(error));
    ASSERT_TRUE(trialFiles().empty()) << "after kill " << trial;
  }
  // The count of leftovers matters only where unnamed files are supported.
  EXPECT_TRUE(!leavesNothing || left == 0) << left << " kills left a trial file";
}
