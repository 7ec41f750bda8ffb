// Mail folders an earlier version left under CP932 names are renamed a whole
// folder at a time: index, store, a compaction's new files, lock files and
// temporary files together or not at all. A folder whose new name is taken
// stays whole under its old name, where it is still found, and no byte of
// either folder is ever overwritten. Killed at any step, the next start
// finishes the renaming.
#include "core/data/LegacyNames.h"
#include "core/data/MailStore.h"
#include "platform/FileUtil.h"
#include "platform/Paths.h"

#include "FileSteps.h"
#include "MailTestSupport.h"
#include "StepKill.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

using namespace qv;
using mailtest::Add;
using mailtest::LiveMails;
using qvtest::Sjis;

namespace {

namespace fs = std::filesystem;

// Every file of a folder with its bytes.
using Files = std::map<std::string, std::string>;

Files FilesIn(const fs::path& dir) {
  Files files;
  for (const auto& e : fs::directory_iterator(dir)) files[e.path().filename().string()] = qvtest::ReadFile(e.path());
  return files;
}

std::string Names(const Files& files) {
  std::string out;
  for (const auto& [name, bytes] : files) out += "\n  " + name + " (" + std::to_string(bytes.size()) + " bytes)";
  return out;
}

std::string MailText(std::string_view what, int i) {
  return "Subject: " + std::string(what) + " " + std::to_string(i) + "\r\n\r\n" + Sjis("本文") + "\r\n";
}

// What a case leaves and what it expects of the start.
struct Scenario {
  fs::path dir;
  std::string folder;                    // the folder's name (CP932)
  std::string old;                       // its earlier name on disk
  std::map<std::string, std::string> moves;  // entries renamed: old name > new name
  std::set<std::string> removed;         // entries that go
  std::map<std::string, std::vector<std::string>> mails;  // folder > its mails after the start
  bool storesNext = true;                // whether a new mail fits under the folder's name
};

// A folder as an earlier version left it: count mails, stored under a name
// of this version, then its files renamed to old (the name on disk). Their
// texts.
std::vector<std::string> OldFolder(const Scenario& s, int count) {
  std::vector<std::string> texts;
  for (int i = 0; i < count; ++i) {
    texts.push_back(MailText("old", i));
    EXPECT_FALSE(Add("work", texts.back()).empty());
  }
  for (const char* ext : {".qvm", ".qvs"}) fs::rename(s.dir / (std::string("work") + ext), s.dir / (s.old + ext));
  return texts;
}

// The same with a compaction committed but not yet put in place (its new
// files beside the old ones), the lock files a killed writer left and
// temporary files of index replacements that never happened. The texts the
// folder holds once the compaction is finished.
std::vector<std::string> OldFolderMidCompaction(const Scenario& s) {
  std::vector<std::string> texts;
  std::vector<std::string> ids;
  for (int i = 0; i < 3; ++i) {
    texts.push_back(MailText("old", i));
    ids.push_back(Add("work", texts.back()));
  }
  {
    MailFolder f;
    EXPECT_TRUE(f.Open("work", mailtest::Quick()));
    EXPECT_TRUE(MarkMessage(f.Index(), ids[1]));
    EXPECT_TRUE(f.SaveIndex());
  }
  const std::string before[2] = {qvtest::ReadFile(s.dir / "work.qvm"), qvtest::ReadFile(s.dir / "work.qvs")};
  {
    MailFolder f;
    EXPECT_TRUE(f.Open("work", mailtest::Quick()));
    EXPECT_TRUE(CompactStore(f));
  }
  fs::rename(s.dir / "work.qvm", s.dir / (s.old + ".qvm.new"));
  fs::rename(s.dir / "work.qvs", s.dir / (s.old + ".qvs.new"));
  qvtest::WriteFile(s.dir / (s.old + ".qvm"), before[0]);
  qvtest::WriteFile(s.dir / (s.old + ".qvs"), before[1]);
  qvtest::WriteFile(s.dir / ("." + s.old + ".qvm.lock"), "");
  qvtest::WriteFile(s.dir / ("." + s.old + ".qvs.lock"), "");
  qvtest::WriteFile(TemporarySibling(s.dir / (s.old + ".qvm")), "an index never put in place");
  qvtest::WriteFile(TemporarySibling(s.dir / (s.old + ".qvm.new")), "a compaction's index never put in place");
  texts.erase(texts.begin() + 1);
  return texts;
}

// Every entry of the old folder renamed to the new name.
void MovesAll(Scenario& s) {
  const std::string to = NativeName(s.folder);
  for (const auto& e : fs::directory_iterator(s.dir)) {
    const std::string name = e.path().filename().string();
    std::string renamed;
    if (name.starts_with(s.old))
      renamed = to + name.substr(s.old.size());
    else if (name.starts_with("." + s.old))
      renamed = "." + to + name.substr(s.old.size() + 1);
    // A temporary file is named after its file; cut short, by a tag of it.
    for (const char* ext : {".qvm", ".qvm.new"})
      if (IsTemporarySiblingName(name, s.old + ext)) renamed = TemporarySiblingNameFor(name, to + ext);
    if (!renamed.empty()) s.moves[name] = renamed;
  }
}

struct Case {
  std::string what;
  std::string folder;  // CP932
  std::string old;     // the name an earlier version gave it on disk
  std::function<void(Scenario&)> make;
};

std::vector<Case> Cases() {
  const std::string transfer = Sjis("データ転送");
  // A name long enough that its temporary files are cut short, and yet every
  // file of the folder fits under the new name.
  const std::string longName = std::string(242, 'a') + Sjis("長");
  // One whose lock files would not fit under the new name (248 bytes).
  std::string tooLong = std::string(200, 'a');
  for (int i = 0; i < 16; ++i) tooLong += Sjis("漢");
  std::vector<Case> cases = {
      {"a lone new index beside an old pair", transfer, transfer,
       [](Scenario& s) {
         s.mails[StoredName(s.old)] = OldFolder(s, 3);
         EXPECT_FALSE(Add(s.folder, MailText("new", 0)).empty());
         fs::remove(PathIn(s.dir, s.folder + ".qvs"));
       }},
      {"a lone new store beside an old pair", transfer, transfer,
       [](Scenario& s) {
         s.mails[StoredName(s.old)] = OldFolder(s, 3);
         EXPECT_FALSE(Add(s.folder, MailText("new", 0)).empty());
         fs::remove(PathIn(s.dir, s.folder + ".qvm"));
       }},
      {"a whole new folder beside an old one mid-compaction", transfer, transfer,
       [](Scenario& s) {
         s.mails[StoredName(s.old)] = OldFolderMidCompaction(s);
         EXPECT_FALSE(Add(s.folder, MailText("new", 0)).empty());
         s.mails[s.folder] = {MailText("new", 0)};
       }},
      {"an old store whose index went (a trash emptying killed), the new trash whole", Sjis("ゴミ箱"), Sjis("ゴミ箱"),
       [](Scenario& s) {
         OldFolder(s, 2);
         fs::remove(s.dir / (s.old + ".qvm"));
         EXPECT_FALSE(Add(s.folder, MailText("new", 0)).empty());
         s.mails[s.folder] = {MailText("new", 0)};
       }},
      {"an old folder mid-compaction with lock and temporary files, the name free", transfer, transfer,
       [](Scenario& s) {
         s.mails[s.folder] = OldFolderMidCompaction(s);
         MovesAll(s);
       }},
      {"an old folder whose temporary files were cut short", longName, longName,
       [](Scenario& s) {
         s.mails[s.folder] = OldFolder(s, 2);
         const fs::path temp = TemporarySibling(s.dir / (s.old + ".qvm"));
         EXPECT_NE(TemporarySiblingHead(temp.filename().string()).find('~'), std::string_view::npos) << "cut";
         qvtest::WriteFile(temp, "an index never put in place");
         MovesAll(s);
       }},
      {"an old folder whose lock files would not fit under its new name", tooLong, tooLong,
       [](Scenario& s) {
         s.mails[StoredName(s.old)] = OldFolder(s, 2);
         s.storesNext = false;  // nor does a new folder of that name
       }},
      // ﾄｷ is C4 B7, also UTF-8 of "ķ", which CP932 lacks: an earlier name.
      {"half-width katakana that also read as UTF-8", Sjis("ﾄｷ"), Sjis("ﾄｷ"),
       [](Scenario& s) {
         s.mails[s.folder] = OldFolder(s, 2);
         MovesAll(s);
       }},
      {"half-width katakana mixed with a character CP932 has", Sjis("ﾐｶﾝｺ"), Sjis("ﾐｶﾝｺ"),
       [](Scenario& s) {
         s.mails[s.folder] = OldFolder(s, 2);
         MovesAll(s);
       }},
      // ﾐｶ is D0 B6, UTF-8 of "ж": this version's name for ж, so it stays.
      {"bytes that could be this version's name of another folder", Sjis("ж"), Sjis("ﾐｶ"),
       [](Scenario& s) { s.mails[s.folder] = OldFolder(s, 2); }},
      // An earlier run noted the bare old name, and was killed once it had
      // renamed the store.
      {"a renaming an earlier run noted by the bare name, its store renamed", transfer, transfer,
       [](Scenario& s) {
         s.mails[s.folder] = OldFolder(s, 2);
         fs::rename(s.dir / (s.old + ".qvs"), PathIn(s.dir, s.folder + ".qvs"));
         MovesAll(s);
         qvtest::WriteFile(s.dir / ".データ転送.renaming", s.old);
         s.removed.insert(".データ転送.renaming");
       }},
  };
  // A renaming killed while it noted the old name, as this version notes it
  // or as an earlier one did, cut at every length: nothing was renamed yet.
  const std::string notes[] = {std::to_string(transfer.size()) + "\n" + transfer + "\n", transfer};
  for (const std::string& note : notes)
    for (size_t cut = 0; cut < note.size(); ++cut)
      cases.push_back({"a renaming killed while it noted the old name, " + std::to_string(cut) + " of " +
                           std::to_string(note.size()) + " bytes written",
                       transfer, transfer, [note = note.substr(0, cut)](Scenario& s) {
                         s.mails[s.folder] = OldFolder(s, 2);
                         MovesAll(s);
                         qvtest::WriteFile(s.dir / ".データ転送.renaming", note);
                         s.removed.insert(".データ転送.renaming");
                       }});
  return cases;
}

// Builds the case in a fresh mail folder.
struct Fixture {
  explicit Fixture(const Case& c) {
    s.dir = mail.dir();
    s.folder = c.folder;
    s.old = c.old;
    c.make(s);
    // The work folder's lock files are gone with their holder.
    before = FilesIn(s.dir);
  }
  mailtest::MailDir mail;
  Scenario s;
  Files before;
};

// What the start must have left: the old files renamed as the case says and
// nothing else changed, every mail readable where the case says; then a new
// mail stored under the folder's name changes none of the other mails.
void ExpectStarted(const Fixture& f, const std::string& what) {
  Files expected = f.before;
  for (const auto& [from, to] : f.s.moves) {
    expected[to] = f.before.at(from);
    expected.erase(from);
  }
  for (const auto& name : f.s.removed) expected.erase(name);
  const Files after = FilesIn(f.s.dir);
  EXPECT_EQ(after, expected) << what << ": left" << Names(after) << "\nexpected" << Names(expected);
  auto mails = f.s.mails;
  auto expectMails = [&](const char* when) {
    for (const auto& [folder, texts] : mails) {
      std::vector<std::string> read;
      for (const auto& m : LiveMails(folder)) read.push_back(m.second);
      EXPECT_EQ(read, texts) << what << ", " << when << ": folder " << NativeName(folder);
    }
  };
  expectMails("after the start");
  if (!f.s.storesNext) return;
  std::string id = Add(f.s.folder, MailText("next", 0));
  EXPECT_FALSE(id.empty()) << what;
  if (auto it = mails.find(f.s.folder); it != mails.end()) it->second.push_back(MailText("next", 0));
  expectMails("after the next mail");
}

}  // namespace

TEST(LegacyMailNames, AFolderIsRenamedWholeOrLeftWholeUnderItsOldName) {
  for (const Case& c : Cases()) {
    Fixture f(c);
    RenameLegacyDataNames();
    ExpectStarted(f, c.what);
  }
}

TEST(LegacyMailNames, AKillAtAnyStepOfTheRenamingIsFinishedByTheNextStart) {
  int kills = 0;
  for (const Case& c : Cases()) {
    size_t steps = 0;
    {
      Fixture f(c);
      qvtest::FileStepLog log(f.s.dir);
      RenameLegacyDataNames();
      steps = log.Lines().size();
    }
    for (size_t k = 1; k <= steps; ++k) {
      Fixture f(c);
      const auto run = qvtest::RunKilledAtStep(
          [] {
            RenameLegacyDataNames();
            return true;
          },
          static_cast<int>(k));
      ASSERT_TRUE(run.waited);
      ASSERT_TRUE(run.killed) << c.what << ", step " << k;
      ++kills;
      RenameLegacyDataNames();
      ExpectStarted(f, std::string(c.what) + ", killed after step " + std::to_string(k));
    }
  }
  // The renamings that rename take their steps.
  EXPECT_GT(kills, 0);
}

TEST(LegacyMailNames, ANameTakenWhileTheFilesAreRenamedSendsTheRenamedOnesBack) {
  const Case c = Cases()[4];  // the old folder mid-compaction, the name free
  Fixture f(c);
  const std::string index = NativeName(f.s.folder) + ".qvm";
  bool planted = false;
  // Another writer makes the new index after the first file was renamed.
  WatchFileSteps([&](const FileStep& step) {
    if (step.kind == FileStep::Rename && !planted) {
      planted = true;
      qvtest::WriteFile(f.s.dir / index, "another's");
    }
  });
  RenameLegacyMailNames(f.s.dir);
  WatchFileSteps({});
  Files expected = f.before;
  expected[index] = "another's";
  EXPECT_EQ(FilesIn(f.s.dir), expected);
  std::vector<std::string> read;
  for (const auto& m : LiveMails(StoredName(f.s.old))) read.push_back(m.second);
  EXPECT_EQ(read, f.s.mails.at(f.s.folder));
}

TEST(LegacyMailNames, FoldersAsThisVersionWritesThemAreLeftAsTheyAre) {
  mailtest::MailDir mail;
  // Its own names, half-width katakana and a name that reads as CP932 too
  // (ж is D0 B6, ﾐｶ in CP932) among them, one folder mid-compaction, and a
  // lock file a killed writer left.
  for (const std::string& folder : {Sjis("受信簿"), Sjis("ﾄｷ"), Sjis("ж"), Sjis("友達"), std::string("inbox")})
    for (int i = 0; i < 2; ++i) ASSERT_FALSE(Add(folder, MailText("own", i)).empty());
  qvtest::WriteFile(mail.dir() / "友達.qvm.new", qvtest::ReadFile(mail.dir() / "友達.qvm"));
  qvtest::WriteFile(mail.dir() / ".ж.qvm.lock", "");
  const Files before = FilesIn(mail.dir());
  qvtest::FileStepLog log(mail.dir());
  RenameLegacyDataNames();
  EXPECT_EQ(log.Lines(), std::vector<std::string>{});
  EXPECT_EQ(FilesIn(mail.dir()), before);
}
