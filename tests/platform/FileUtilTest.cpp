// Whole-file replacement and the user's private folders: what another local
// user may have put in the way is never written through nor trusted.
#include "platform/FileUtil.h"
#include "platform/Paths.h"
#include "platform/Registry.h"

#include "SpecialFiles.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Uses lstat, so a symlink reports its own mode and not its target's. The mask keeps the
// permission bits plus setuid, setgid and sticky. If lstat fails, the failure is recorded and the
// zeroed stat gives 0.
mode_t Mode(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Sets or clears an environment variable until the end of the scope.
class ScopedEnv {
 public:
  // Keeps the earlier value only if the variable was set, so the destructor can tell "restore"
  // from "unset". A null value unsets the variable instead of setting it.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

 private:
  // Only the pointer is kept, not a copy, so the name must outlive the object; every caller here
  // passes a string literal.
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace

TEST(FileUtil, PrivateFilesAndTheirNewFoldersAreTheUsersOwn) {
  qvtest::TempDir dir;
  const auto file = dir / "a/b/secret.txt";
  ASSERT_TRUE(qv::WriteFileAtomically(file, "mail", true, qv::FileAccess::Private));
  EXPECT_EQ(Mode(file), 0600u);
  EXPECT_EQ(Mode(dir / "a"), 0700u);
  EXPECT_EQ(Mode(dir / "a/b"), 0700u);
  // Rewriting keeps it so.
  ASSERT_TRUE(qv::WriteFileAtomically(file, "more mail", true, qv::FileAccess::Private));
  EXPECT_EQ(Mode(file), 0600u);
  EXPECT_EQ(qvtest::ReadFile(file), "more mail");
  ASSERT_TRUE(qv::CreateFolders(dir / "c/d", qv::FileAccess::Private));
  EXPECT_EQ(Mode(dir / "c/d"), 0700u);
  // An empty path is refused rather than written somewhere.
  EXPECT_FALSE(qv::WriteFileAtomically("", "x"));
}

TEST(FileUtil, AReplacementNeverWritesThroughANamePlantedBesideTheFile) {
  qvtest::TempDir dir;
  const auto victim = dir / "victim";
  qvtest::WriteFile(victim, "untouched");
  const auto file = dir / "index.qvm";
  // The next temporary names, taken by links to another file.
  const std::string taken = qv::TemporarySibling(file).filename().string();
  // Everything up to and including the last '-' is kept; the number after it is bumped. For
  // example, a name ending "-7" leads to links planted at "-8" through "-12".
  const std::string stem = taken.substr(0, taken.rfind('-') + 1);
  const unsigned next = static_cast<unsigned>(std::stoul(taken.substr(taken.rfind('-') + 1))) + 1;
  for (unsigned n = next; n < next + 5; ++n)
    std::filesystem::create_symlink(victim, dir / (stem + std::to_string(n)));
  // With every predicted name taken by a link, the write still has to succeed and leave the victim
  // untouched.
  ASSERT_TRUE(qv::WriteFileAtomically(file, "index"));
  EXPECT_EQ(qvtest::ReadFile(victim), "untouched");
  EXPECT_EQ(qvtest::ReadFile(file), "index");
  // A link in the file's own place is replaced, not followed.
  std::filesystem::remove(file);
  // The final name itself is now a link to the victim; the replacement must swap in a regular file
  // instead of writing through the link.
  std::filesystem::create_symlink(victim, file);
  ASSERT_TRUE(qv::WriteFileAtomically(file, "index"));
  EXPECT_FALSE(std::filesystem::is_symlink(file));
  EXPECT_EQ(qvtest::ReadFile(victim), "untouched");
}

TEST(FileUtil, ThePrivateRuntimeFolderIsMadeOrRefusedWhenSomeoneElseCouldUseIt) {
  qvtest::TempDir dir;
  // With XDG_RUNTIME_DIR unset and TMPDIR pointed at the test folder, the folder is expected at
  // TMPDIR/quorvel-<euid>.
  ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr), tmp("TMPDIR", dir.path().c_str());
  const auto own = dir / ("quorvel-" + std::to_string(::geteuid()));
  std::string why;
  EXPECT_EQ(qv::PrivateRuntimeFolder(&why), own) << why;
  EXPECT_EQ(Mode(own), 0700u);
  EXPECT_EQ(qv::PrivateRuntimeFolder(), own) << "found again";

  // Each case plants something at the expected path; the lookup must then give an empty path and
  // name that path in its reason.
  struct Case {
    const char* what;
    std::function<void()> plant;
  } cases[] = {
      {"open to others", [&] { std::filesystem::create_directory(own), ::chmod(own.c_str(), 0777); }},
      {"a link to a folder", [&] { std::filesystem::create_directory_symlink(dir.path(), own); }},
      {"a file", [&] { qvtest::WriteFile(own, ""); }},
      {"another user's",
       [&] {
         std::filesystem::create_directory(own);
         ::chmod(own.c_str(), 0700);
         // Only root can give the folder to uid 65534; for anyone else this plant leaves a 0700
         // folder of their own, which the loop skips.
         if (::geteuid() == 0) {
           EXPECT_EQ(::chown(own.c_str(), 65534, 65534), 0);
         }
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(own);
    c.plant();
    // The plant still runs before the skip, so a non-root run creates the folder and then leaves
    // that case unchecked.
    if (::geteuid() != 0 && std::string(c.what) == "another user's") continue;  // only root can plant that here
    why.clear();
    EXPECT_TRUE(qv::PrivateRuntimeFolder(&why).empty());
    EXPECT_NE(why.find(own.string()), std::string::npos) << why;
  }
  // $XDG_RUNTIME_DIR is taken as it is when it is the user's own.
  std::filesystem::remove_all(own);
  const auto xdg = dir / "run";
  ASSERT_TRUE(qv::CreateFolders(xdg, qv::FileAccess::Private));
  ScopedEnv set("XDG_RUNTIME_DIR", xdg.c_str());
  // A private XDG_RUNTIME_DIR is returned unchanged; once it is opened to 0755 it is refused, with
  // no fallback to TMPDIR.
  EXPECT_EQ(qv::PrivateRuntimeFolder(), xdg);
  ::chmod(xdg.c_str(), 0755);
  EXPECT_TRUE(qv::PrivateRuntimeFolder().empty());
}

TEST(FileUtil, WhatIsNoRegularFileIsRefusedBeforeAnythingIsReadAndNothingWaits) {
  qvtest::TempDir dir;
  // Builds special files named with ".mid", one per kind listed, which each reader must refuse.
  const qvtest::NotFiles notFiles(dir / "special", ".mid");
  for (const qvtest::NotAFile& f : notFiles.list()) {
    SCOPED_TRACE(f.what);
    std::string text = "old";
    EXPECT_FALSE(qv::ReadWholeFile(f.path, text));
    // A failed read clears the output, so the "old" text must not survive.
    EXPECT_TRUE(text.empty());
    EXPECT_FALSE(qv::MappedFile(f.path).ok());
    EXPECT_EQ(qv::OpenRegularFile(f.path), -1);
  }
  // Checks that no open call blocked on the FIFO while the cases ran.
  EXPECT_FALSE(notFiles.FifoWaitedOn());
  // A link to a regular file is that file.
  qvtest::WriteFile(dir / "real.mid", "MThd");
  std::filesystem::create_symlink(dir / "real.mid", dir / "link.mid");
  std::string text;
  EXPECT_TRUE(qv::ReadWholeFile(dir / "link.mid", text));
  EXPECT_EQ(text, "MThd");
  EXPECT_EQ(qv::MappedFile(dir / "link.mid").bytes(), "MThd");
  std::string missing = "old";
  EXPECT_FALSE(qv::ReadWholeFile(dir / "missing", missing));
  EXPECT_TRUE(missing.empty());
}

// The ".qvt" names total 13, 229, 251 and 255 bytes, so they range from a short name up to one at
// the full length.
TEST(FileUtil, ANameThatFitsIsWrittenWholeThoughItsTemporaryNameWouldNot) {
  qvtest::TempDir dir;
  std::string kanji;
  for (int i = 0; i < 85; ++i) kanji += "漢";  // 255 bytes
  const struct {
    const char* what;
    std::string name;
  } cases[] = {
      {"short", "theme.qvt"},
      {"just room for the suffix", std::string(225, 'a') + ".qvt"},
      {"too long for the suffix", std::string(247, 'b') + ".qvt"},
      {"the longest", std::string(251, 'c') + ".qvt"},
      {"the longest in three-byte characters", kanji},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto path = dir / c.name;
    const std::string temp = qv::TemporarySibling(path).filename().string();
    EXPECT_LE(temp.size(), qv::kMaxNameBytes);
    // A temporary name that is not the full name followed by ".tmp" was cut. That is allowed only
    // when the name plus its suffix would pass kMaxNameBytes, and the result must be no longer
    // than the name itself.
    if (!temp.starts_with(c.name + ".tmp")) {
      EXPECT_GT(c.name.size() + temp.size() - temp.rfind(".tmp"), qv::kMaxNameBytes) << "cut only when needed";
      EXPECT_LE(temp.size(), c.name.size());
      // Cut where a character begins, so the temporary name is UTF-8 too.
      const std::string head = temp.substr(0, temp.rfind('~'));
      EXPECT_TRUE(c.name.starts_with(head));
      if (c.name == kanji) {
        // Each character is 3 bytes, so a cut made where a character begins leaves a multiple of
        // 3.
        EXPECT_EQ(head.size() % 3, 0u);
      }
    }
    EXPECT_TRUE(qv::IsTemporarySiblingName(temp, c.name));
    // Changing the last character of the name must break the match.
    EXPECT_FALSE(qv::IsTemporarySiblingName(temp, c.name.substr(0, c.name.size() - 1) + "x"));
    ASSERT_TRUE(qv::WriteFileAtomically(path, "theme"));
    EXPECT_EQ(qvtest::ReadFile(path), "theme");
  }
  size_t entries = 0;
  // Each write leaves only its own file behind; any leftover temporary file would push the count
  // above the number of cases.
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) entries += e.is_regular_file();
  EXPECT_EQ(entries, std::size(cases)) << "no temporary file left";
  // Text other than digits after the last '-' is not a temporary name, and neither is the name
  // itself.
  EXPECT_FALSE(qv::IsTemporarySiblingName("index.qvm.tmp12-x", "index.qvm"));
  EXPECT_FALSE(qv::IsTemporarySiblingName("index.qvm", "index.qvm"));
}

TEST(Registry, TheFileIsPrivateAndNeverLandsInASharedFolder) {
  qvtest::TempDir dir;
  {
    // Points the configuration root into the test folder; the file must be made 0600 and its
    // folder 0700.
    ScopedEnv config("XDG_CONFIG_HOME", (dir / "config").c_str());
    ASSERT_TRUE(qv::Registry().WriteString("FormPosition", "Launch", "0000000100000002"));
    EXPECT_EQ(Mode(qv::RegistryPath()), 0600u);
    EXPECT_EQ(Mode(dir / "config/Marlinex"), 0700u);
  }
  // Without XDG_CONFIG_HOME and HOME: the home the user database gives.
  ScopedEnv config("XDG_CONFIG_HOME", nullptr), home("HOME", nullptr);
  // With XDG_CONFIG_HOME and HOME both unset, the path falls back to the home directory from the
  // user database.
  const passwd* user = ::getpwuid(::geteuid());
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(qv::RegistryPath(), std::filesystem::path(user->pw_dir) / ".config/Marlinex/Quorvel.reg");
}

TEST(FileUtil, ATemporaryNameFollowsItsFileToAnotherName) {
  // The long name is 244 bytes, too long to carry the whole suffix, so its temporary name is cut.
  const std::string shortName = "box.qvm", longName = std::string(240, 'a') + ".qvm";
  const struct {
    const char* what;
    std::string from, to;
  } cases[] = {
      {"short to short", shortName, "folder.qvm"},
      {"short to one too long for the suffix", shortName, longName},
      {"cut to short", longName, shortName},
      {"cut to cut", longName, std::string(241, 'b') + ".qvm"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string temp = qv::TemporarySibling("/x/" + c.from).filename().string();
    const std::string suffix = temp.substr(temp.rfind(".tmp"));
    EXPECT_EQ(qv::TemporarySiblingHead(temp), temp.substr(0, temp.size() - suffix.size()));
    // Carries the temporary name's suffix over to the new name, cutting the head only as far as
    // needed. The result must match the new name and no longer the old one.
    const std::string moved = qv::TemporarySiblingNameFor(temp, c.to);
    EXPECT_TRUE(moved.ends_with(suffix)) << moved;
    EXPECT_LE(moved.size(), qv::kMaxNameBytes);
    EXPECT_TRUE(qv::IsTemporarySiblingName(moved, c.to)) << moved;
    EXPECT_FALSE(qv::IsTemporarySiblingName(moved, c.from)) << moved;
  }
  // These names are malformed: no suffix, nothing after "-", no digits before "-", or a non-digit
  // in the number. Each gives an empty head and an empty new name.
  for (const char* none : {"box.qvm", "box.qvm.tmp", "box.qvm.tmp12-", "box.qvm.tmp-3", "box.qvm.tmp1x-2"}) {
    EXPECT_EQ(qv::TemporarySiblingHead(none), "") << none;
    EXPECT_EQ(qv::TemporarySiblingNameFor(none, "other.qvm"), "") << none;
  }
}
