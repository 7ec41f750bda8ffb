// Renaming and deleting a whole mail folder. A child makes the change and is
// killed with SIGKILL right after its k-th file step, for every k; the next
// start must then find the folder whole under its old or its new name (or,
// deleted, its mails in the trash), every mail with its exact bytes, no
// deleted mail back, and no store that no index names.
#include "core/data/MailFolderFiles.h"

#include "FileSteps.h"
#include "MailTestSupport.h"
#include "SpecialFiles.h"
#include "StepKill.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>

using namespace qv;

namespace {

std::string J(std::string_view utf8) { return qvtest::Sjis(utf8); }

// Mails of different sizes with double-byte text.
std::string MailText(const std::string& key) {
  std::string text = "Subject: " + key + "\r\n\r\n";
  for (size_t i = 0; i < 3 + key.size() * 7; ++i) text += J("本文の行です ") + key + std::to_string(i) + "\r\n";
  return text;
}

// What the next start finds: each folder (by its index file) with the texts of
// its live mails, sorted; and whatever it cannot read.
struct Start {
  std::map<std::string, std::vector<std::string>> folders;
  std::vector<std::string> problems;
};

Start NextStart(const std::filesystem::path& dir) {
  Start found;
  FinishFolderRenames();
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string file = entry.path().filename().string();
    if (file.ends_with(".qvm")) names.push_back(StoredName(file.substr(0, file.size() - 4)));
    // Bytes in a store that no index names are mail no window reaches.
    if (file.ends_with(".qvs") && std::filesystem::file_size(entry.path()) > 0 &&
        !std::filesystem::exists(dir / (file.substr(0, file.size() - 4) + ".qvm")))
      found.problems.push_back("a store without its index: " + file);
  }
  for (const std::string& name : names) {
    MailFolder f;
    if (!f.Open(name)) {
      found.problems.push_back("does not open: " + NativeName(name));
      continue;
    }
    auto& texts = found.folders[name];
    for (int r = 0; r < f.Index().RowCount(); ++r) {
      std::string text;
      if (!IsLiveRow(f.Index(), r)) continue;
      if (ReadMessageByIndex(f, r, text))
        texts.push_back(text);
      else
        found.problems.push_back("a mail that does not read in " + NativeName(name));
    }
    std::sort(texts.begin(), texts.end());
  }
  // Opening a folder finishes the compaction it was cut in.
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    if (entry.path().filename().string().ends_with(".new"))
      found.problems.push_back("a compaction left unfinished: " + entry.path().filename().string());
  return found;
}

std::vector<std::string> Texts(std::initializer_list<const char*> keys) {
  std::vector<std::string> texts;
  for (const char* k : keys) texts.push_back(MailText(k));
  std::sort(texts.begin(), texts.end());
  return texts;
}

// The files whose names start with the folder's (its notes too, and its lock
// files, unless a killed holder left them: the next holder takes them over).
std::vector<std::string> FilesOf(const std::filesystem::path& dir, std::string_view folder, bool locks = true) {
  const std::string native = NativeName(folder);
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string file = entry.path().filename().string();
    if (!locks && file.ends_with(".lock")) continue;
    if (file.starts_with(native + ".") || file.starts_with("." + native + ".")) files.push_back(file);
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<std::string> TextsOf(const std::vector<std::pair<std::string, std::string>>& mails) {
  std::vector<std::string> texts;
  for (const auto& m : mails) texts.push_back(m.second);
  return texts;
}

enum class Before { Nothing, CompactionCut };

// 友達 holds m1-m3 and a mail deleted but not yet compacted away; ゴミ箱 holds t1.
// With CompactionCut another process's compaction of 友達 was killed between
// putting its new store in place and its new index.
void MakeFolders(const mailtest::MailDir& dir, Before before) {
  for (const char* key : {"m1", "gone", "m2", "m3"}) ASSERT_FALSE(mailtest::Add(J("友達"), MailText(key)).empty());
  ASSERT_FALSE(mailtest::Add(J("ゴミ箱"), MailText("t1")).empty());
  {
    MailFolder f;
    ASSERT_TRUE(f.Open(J("友達")));
    SetIndexCell(f.Index(), 1, kColDeleted, "1");
    ASSERT_TRUE(f.SaveIndex());
  }
  if (before == Before::CompactionCut) {
    const auto store = dir.store(J("友達"));
    const auto cut = qvtest::RunKilledWhen(
        [] {
          MailFolder f;
          return f.Open(J("友達")) && CompactStore(f);
        },
        [store](const FileStep& step) { return step.kind == FileStep::Rename && step.to == store; });
    ASSERT_TRUE(cut.killed);
    ASSERT_TRUE(std::filesystem::exists(dir.index(J("友達")).string() + ".new"));
  }
}

struct RenameCase {
  const char* name;
  Before before;
};

class FolderRenameKill : public ::testing::TestWithParam<RenameCase> {};

// The start that completes a rename cut short may itself be killed after any
// of its steps (finish 0: not killed); the start after it must still find
// the folder whole.
TEST_P(FolderRenameKill, TheNextStartFindsTheFolderWholeUnderOneName) {
  const std::vector<std::string> mails = Texts({"m1", "m2", "m3"}), trash = Texts({"t1"});
  for (int step = 1;; ++step) {
    bool finishKilled = true;
    for (int finish = 0; finishKilled; ++finish) {
      SCOPED_TRACE("killed after step " + std::to_string(step) + ", its completion after step " +
                   std::to_string(finish));
      mailtest::MailDir dir;
      MakeFolders(dir, GetParam().before);
      if (HasFatalFailure()) return;
      const auto run = qvtest::RunKilledAtStep(
          [] { return RenameMailFolder(J("友達"), J("仲間")) == FolderRename::Renamed; }, step);
      finishKilled = finish == 0 || qvtest::RunKilledAtStep([] { return FinishFolderRenames() >= 0; }, finish).killed;
      const Start start = NextStart(dir.dir());
      EXPECT_EQ(start.problems, std::vector<std::string>{});
      ASSERT_EQ(start.folders.size(), 2u);
      EXPECT_EQ(start.folders.at(J("ゴミ箱")), trash);
      const bool renamed = start.folders.count(J("仲間")) > 0;
      EXPECT_EQ(start.folders.at(J(renamed ? "仲間" : "友達")), mails);
      EXPECT_EQ(FilesOf(dir.dir(), J(renamed ? "友達" : "仲間"), false), std::vector<std::string>{});
      if (!run.killed) {
        ASSERT_TRUE(run.succeeded);
        EXPECT_TRUE(renamed);
        EXPECT_EQ(FilesOf(dir.dir(), J("仲間")), (std::vector<std::string>{"仲間.qvm", "仲間.qvs"}));
        EXPECT_GT(step, 5);
        return;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FolderRenameKill,
                         ::testing::Values(RenameCase{"Plain", Before::Nothing},
                                           RenameCase{"OverAnUnfinishedCompaction", Before::CompactionCut}),
                         [](const auto& info) { return std::string(info.param.name); });

class FolderDeleteKill : public ::testing::TestWithParam<RenameCase> {};

TEST_P(FolderDeleteKill, TheNextStartFindsTheFolderWholeOrItsMailsInTheTrash) {
  const std::vector<std::string> mails = Texts({"m1", "m2", "m3"}), all = Texts({"m1", "m2", "m3", "t1"});
  for (int step = 1;; ++step) {
    SCOPED_TRACE("killed after step " + std::to_string(step));
    mailtest::MailDir dir;
    MakeFolders(dir, GetParam().before);
    if (HasFatalFailure()) return;
    const auto run = qvtest::RunKilledAtStep([] { return DeleteMailFolder(J("友達"), J("ゴミ箱")); }, step);
    const Start start = NextStart(dir.dir());
    EXPECT_EQ(start.problems, std::vector<std::string>{});
    const auto folder = start.folders.find(J("友達"));
    const std::vector<std::string>& inTrash = start.folders.at(J("ゴミ箱"));
    // A mail cut between its copy and the compaction is in both; none is lost.
    if (folder == start.folders.end() || folder->second.empty())
      EXPECT_EQ(inTrash, all);
    else
      EXPECT_EQ(folder->second, mails);
    for (const std::string& text : inTrash) EXPECT_NE(std::find(all.begin(), all.end(), text), all.end());
    EXPECT_NE(std::find(inTrash.begin(), inTrash.end(), MailText("t1")), inTrash.end());
    if (!run.killed) {
      ASSERT_TRUE(run.succeeded);
      EXPECT_EQ(folder, start.folders.end());
      EXPECT_EQ(inTrash, all);
      EXPECT_EQ(FilesOf(dir.dir(), J("友達")), std::vector<std::string>{});
      break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FolderDeleteKill,
                         ::testing::Values(RenameCase{"Plain", Before::Nothing},
                                           RenameCase{"AfterAnUnfinishedCompaction", Before::CompactionCut}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FolderRename, TheNoteIsOnDiskBeforeTheFilesMoveAndGoesOnlyOnceTheyAre) {
  mailtest::MailDir dir;
  MakeFolders(dir, Before::Nothing);
  const std::string index = dir.indexText(J("友達")), store = dir.storeText(J("友達"));
  qvtest::FileStepLog log(dir.dir());
  ASSERT_EQ(RenameMailFolder(J("友達"), J("仲間")), FolderRename::Renamed);
  // The files move as they are, byte for byte.
  EXPECT_EQ(dir.indexText(J("仲間")), index);
  EXPECT_EQ(dir.storeText(J("仲間")), store);
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"write .友達.rename", "flush .友達.rename", "flush folder .",
                                                   "rename 友達.qvs > 仲間.qvs", "rename 友達.qvm > 仲間.qvm",
                                                   "flush folder .", "flush folder ."}));
}

TEST(FolderRename, AFileOfTheNewNameIsNeverReplaced) {
  for (const char* ext : {".qvm", ".qvs", ".qvm.new", ".qvs.new"}) {
    SCOPED_TRACE(ext);
    mailtest::MailDir dir;
    MakeFolders(dir, Before::Nothing);
    const auto taken = dir.dir() / (std::string("仲間") + ext);
    qvtest::WriteFile(taken, "someone's");
    EXPECT_EQ(RenameMailFolder(J("友達"), J("仲間")), FolderRename::NameTaken);
    EXPECT_EQ(qvtest::ReadFile(taken), "someone's");
    EXPECT_EQ(mailtest::LiveMails(J("友達")).size(), 3u);
  }
}

TEST(FolderRename, AFolderHeldElsewhereIsNotRenamed) {
  mailtest::MailDir dir;
  MakeFolders(dir, Before::Nothing);
  for (const char* held : {"友達", "仲間"}) {
    SCOPED_TRACE(held);
    ExclusiveFile index;
    ASSERT_TRUE(OpenFileRetry(index, dir.index(J(held))));
    EXPECT_EQ(RenameMailFolder(J("友達"), J("仲間"), mailtest::Quick()), FolderRename::Failed);
    EXPECT_EQ(LastMailStoreError().fault, MailStoreFault::Busy);
  }
  std::filesystem::remove(dir.index(J("仲間")));
  EXPECT_EQ(mailtest::LiveMails(J("友達")).size(), 3u);
}

// The new name is held by its lock files alone; one that is no plain file is
// refused as the store refuses it, left as it is, and nothing moves.
TEST(FolderRename, ALockFileOfTheNewNameThatIsNoPlainFileIsRefused) {
  qvtest::HangGuard guard("locking odd lock files", std::chrono::seconds(20));
  std::unique_ptr<qvtest::LonelyFifo> fifo;
  struct Kind {
    const char* what;
    std::function<void(const std::filesystem::path&)> make;
  } kinds[] = {
      {"a link", [](const auto& at) { std::filesystem::create_symlink(at.parent_path() / "elsewhere", at); }},
      {"a FIFO", [&](const auto& at) { fifo = std::make_unique<qvtest::LonelyFifo>(at); }},
      {"a folder", [](const auto& at) { std::filesystem::create_directory(at); }},
  };
  for (const char* lock : {".仲間.qvm.lock", ".仲間.qvs.lock"})
    for (const Kind& k : kinds) {
      SCOPED_TRACE(std::string(k.what) + " as " + lock);
      mailtest::MailDir dir;
      MakeFolders(dir, Before::Nothing);
      const auto at = dir.dir() / lock;
      k.make(at);
      const auto before = FilesOf(dir.dir(), J("友達"));
      EXPECT_EQ(RenameMailFolder(J("友達"), J("仲間"), mailtest::Quick()), FolderRename::Failed);
      EXPECT_EQ(LastMailStoreError().fault, MailStoreFault::Damaged);
      EXPECT_EQ(std::filesystem::path(LastMailStoreError().path), at);
      EXPECT_TRUE(std::filesystem::symlink_status(at).type() != std::filesystem::file_type::not_found);
      EXPECT_FALSE(std::filesystem::is_regular_file(std::filesystem::symlink_status(at)));
      EXPECT_EQ(FilesOf(dir.dir(), J("友達"), false), before);
      EXPECT_EQ(FilesOf(dir.dir(), J("仲間")), std::vector<std::string>{lock});
      EXPECT_EQ(mailtest::LiveMails(J("友達")).size(), 3u);
      EXPECT_FALSE(fifo && fifo->LetGo()) << "the lock waited on the FIFO";
      fifo.reset();
    }
}

// A note whose rename was never started, or cut while written, is dropped;
// one whose folder is held waits for its holder.
TEST(FolderRename, NotesThatWereNeverActedOnOrAreHeldAreLeft) {
  mailtest::MailDir dir;
  MakeFolders(dir, Before::Nothing);
  const auto note = dir.dir() / ".友達.rename";
  qvtest::WriteFile(note, "9\n仲");
  EXPECT_EQ(FinishFolderRenames(), 0);
  EXPECT_FALSE(std::filesystem::exists(note));
  EXPECT_EQ(mailtest::LiveMails(J("友達")).size(), 3u);
  qvtest::WriteFile(note, "6\n仲間\n");
  {
    MailFolder held;
    ASSERT_TRUE(held.Open(J("友達")));
    EXPECT_EQ(FinishFolderRenames(), 0);
    EXPECT_TRUE(std::filesystem::exists(note));
  }
  EXPECT_EQ(FinishFolderRenames(), 1);
  EXPECT_EQ(mailtest::LiveMails(J("仲間")).size(), 3u);
  EXPECT_FALSE(std::filesystem::exists(note));
}

// On disk the name is UTF-8 (a kanji takes 3 bytes); the longest file of a
// folder is its index's lock file, 10 bytes more than the name.
TEST(FolderNames, ANameFitsOnlyWhereEveryFileOfItsFolderFits) {
  struct Row {
    std::string name;
    bool fits;
  };
  auto kanji = [](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += J("漢");
    return s;
  };
  const Row rows[] = {{kanji(81), true},  {kanji(82), false},          {kanji(84), false},
                      {kanji(85), false}, {std::string(245, 'a'), true}, {std::string(246, 'a'), false}};
  mailtest::MailDir dir;
  mailtest::Add(J("友達"), MailText("m1"));
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.name.size()) + " bytes");
    EXPECT_EQ(FolderNameFits(row.name), row.fits);
    // What fits is a folder that works under its new name; what does not
    // could never be held, and the folder keeps its name.
    EXPECT_EQ(RenameMailFolder(J("友達"), row.name) == FolderRename::Renamed, row.fits);
    if (row.fits) {
      EXPECT_EQ(TextsOf(mailtest::LiveMails(row.name)), std::vector<std::string>{MailText("m1")});
      EXPECT_EQ(RenameMailFolder(row.name, J("友達")), FolderRename::Renamed);
    } else {
      MailFolder f;
      EXPECT_FALSE(f.Open(row.name, mailtest::Quick(1)));
    }
    EXPECT_EQ(FilesOf(dir.dir(), row.name), std::vector<std::string>{});
    EXPECT_EQ(TextsOf(mailtest::LiveMails(J("友達"))), std::vector<std::string>{MailText("m1")});
  }
}

}  // namespace
