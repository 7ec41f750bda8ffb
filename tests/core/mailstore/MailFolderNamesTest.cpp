// Mail folders on disk: their names are the folder names' UTF-8 text, so a
// file manager shows what the mail list shows; what earlier versions left
// under CP932 names is found again.
#include "core/data/LegacyNames.h"
#include "core/data/MailStore.h"
#include "core/data/Settings.h"
#include "core/data/SettingsKeys.h"
#include "platform/Paths.h"

#include "MailTestSupport.h"

#include <gtest/gtest.h>

#include <set>

using namespace qv;
using mailtest::Add;
using mailtest::LiveMails;
using qvtest::Sjis;

namespace {

// Collects the names directly inside dir into a set, so the checks compare contents without
// depending on the order the directory yields them; names starting with "." are included.
std::set<std::string> Listing(const std::filesystem::path& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

}  // namespace

TEST(MailFolderNames, TheFixedFoldersAndAUserFolderAppearUnderTheirOwnNames) {
  mailtest::MailDir mail;
  const FixedFolder fixed[] = {FixedFolder::Received, FixedFolder::Sent,     FixedFolder::Queued,
                               FixedFolder::Drafts,   FixedFolder::Transfer, FixedFolder::Trash};
  // Each of the six fixed folders gets one mail, so each of their folders has both files on disk
  // before the listing.
  for (FixedFolder f : fixed) ASSERT_FALSE(Add(FixedFolderName(f), "Subject: x\r\n\r\nbody").empty());
  const std::string id = Add(Sjis("友達"), "Subject: y\r\n\r\nbody");
  ASSERT_FALSE(id.empty());
  // Moving its only mail out leaves 友達 empty, yet its two files are still expected in the listing,
  // so an emptied folder keeps its files.
  ASSERT_TRUE(MoveMessage(Sjis("友達"), id, FixedFolderName(FixedFolder::Trash), false, mailtest::Quick()));
  std::set<std::string> visible;
  // Names starting with "." are set aside here and checked only by the loop below, so this set
  // holds exactly the index and store of each folder.
  for (const auto& name : Listing(mail.dir()))
    if (!name.starts_with(".")) visible.insert(name);
  std::set<std::string> expected;
  // These literals are UTF-8 while the folders were named with Sjis, so the match shows the CP932
  // folder names were stored under their UTF-8 text.
  for (const char* name : {"受信簿", "送信簿", "送信予約", "下書き", "データ転送", "ゴミ箱", "友達"})
    for (const char* ext : {".qvm", ".qvs"}) expected.insert(std::string(name) + ext);
  EXPECT_EQ(visible, expected);
  // Their lock files too: every name in the folder is UTF-8.
  for (const auto& name : Listing(mail.dir()))
    EXPECT_NE(StoredName(name).front(), '\xFF') << "not UTF-8: " << name;
  // The trash holds its own mail plus the one moved in from 友達, hence 2.
  EXPECT_EQ(LiveMails(FixedFolderName(FixedFolder::Trash)).size(), 2u);
}

TEST(MailFolderNames, AMailFolderSettingThatNamesAJapaneseFolderIsThatFolder) {
  qvtest::TempDir tmp;
  qvtest::ScopedLauncherDir launcher(tmp / "app");
  std::filesystem::create_directories(tmp / "app" / "メール" / "保存");
  // The setting is written as CP932 bytes with a backslash separator, while the folder made above
  // has a UTF-8 name.
  ASSERT_TRUE(IniWrite(keys::MailFolder, Sjis("メール\\保存")));
  // The value is resolved below the launcher folder with "/" separators and a trailing "/", onto
  // the folder that already exists.
  EXPECT_EQ(GetMailFolder(), (tmp / "app" / "メール" / "保存").string() + "/");
  MailStoreError error;
  ASSERT_TRUE(PrepareMailFolder(error)) << MailStoreErrorText(error);
  ASSERT_FALSE(Add(Sjis("受信簿"), "Subject: z\r\n\r\nbody").empty());
  // The inbox's first mail creates its index under the UTF-8 name inside that same folder.
  EXPECT_TRUE(std::filesystem::is_regular_file(tmp / "app" / "メール" / "保存" / "受信簿.qvm"));
  // No second folder under the setting's CP932 bytes.
  EXPECT_EQ(Listing(tmp / "app"), (std::set<std::string>{"Quorvel.ini", "メール"}));
  // Only 保存 inside メール; nothing was created beside it.
  EXPECT_EQ(Listing(tmp / "app" / "メール"), (std::set<std::string>{"保存"}));
}

TEST(MailFolderNames, AtStartAnEarlierRunsMailIsFoundAgainAndNothingIsOverwritten) {
  mailtest::MailDir mail;
  const std::string received = Sjis("受信簿"), sent = Sjis("送信簿");
  std::vector<std::string> texts;
  // Each text already ends in CRLF so it can be compared unchanged with what is read back below.
  for (int i = 0; i < 3; ++i) {
    texts.push_back("Subject: " + std::to_string(i) + "\r\n\r\n" + Sjis("本文") + "\r\n");
    ASSERT_FALSE(Add(received, texts.back()).empty());
  }
  // The sent folder's single mail here ends up in the files renamed to CP932 below.
  ASSERT_FALSE(Add(sent, "Subject: legacy\r\n\r\nbody").empty());
  // An earlier run's files under CP932 bytes, lock files among them.
  for (const auto& name : Listing(mail.dir())) std::filesystem::rename(mail.dir() / name, mail.dir() / Sjis(name));
  // Both names of the sent mail: the UTF-8 one was written since.
  ASSERT_FALSE(Add(sent, "Subject: new\r\n\r\nbody").empty());
  // sent is CP932, so this reads the earlier run's index; indexText gives the one the new Add
  // wrote under the UTF-8 name.
  const std::string oldSentIndex = qvtest::ReadFile(mail.dir() / (sent + ".qvm"));
  const std::string newSentIndex = mail.indexText(sent);
  // The user's own files with CP932 names, one named like a folder.
  const std::string own[] = {received + ".txt", Sjis("メモ"), Sjis("友達") + ".qvm.bak"};
  for (const auto& name : own) qvtest::WriteFile(mail.dir() / name, "the user's " + name);

  RenameLegacyDataNames();

  // The inbox's CP932 files had no UTF-8 counterpart, so after the rename its three mails read
  // back in the order they were added.
  const auto mails = LiveMails(received);
  ASSERT_EQ(mails.size(), texts.size());
  for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(mails[i].second, texts[i]) << i;
  EXPECT_FALSE(std::filesystem::exists(mail.dir() / (received + ".qvm")));
  EXPECT_FALSE(std::filesystem::exists(mail.dir() / (received + ".qvs")));
  for (const auto& name : own) EXPECT_EQ(qvtest::ReadFile(mail.dir() / name), "the user's " + name) << name;
  // Neither sent folder replaced the other.
  EXPECT_EQ(mail.indexText(sent), newSentIndex);
  // The UTF-8 name was taken, so the CP932 index stays where it was, byte for byte.
  EXPECT_EQ(qvtest::ReadFile(mail.dir() / (sent + ".qvm")), oldSentIndex);
  ASSERT_EQ(LiveMails(sent).size(), 1u);
  // Only the mail added since is live; the added text had no final CRLF and reads back with one.
  EXPECT_EQ(LiveMails(sent)[0].second, "Subject: new\r\n\r\nbody\r\n");
}

TEST(MailFolderNames, FolderFilesLeftUnderCp932NamesAreRenamedOnceAndReadAsBefore) {
  mailtest::MailDir mail;
  const std::string friends = Sjis("友達");
  ASSERT_FALSE(Add(friends, "Subject: old\r\n\r\nbody").empty());
  // As an earlier version left them: CP932 bytes, lock files and a
  // compaction's new index among them.
  qvtest::WriteFile(mail.dir() / "友達.qvm.new", qvtest::ReadFile(mail.index(friends)));
  qvtest::WriteFile(mail.dir() / ".友達.qvs.lock", "");
  int old = 0;
  for (const auto& name : Listing(mail.dir()))
    if (name.find("友達") != std::string::npos) {
      std::filesystem::rename(mail.dir() / name, mail.dir() / Sjis(name));
      ++old;
    }
  // At least the index, store, .qvm.new and the lock file contain 友達, so at least 4 names were
  // turned into CP932.
  ASSERT_GE(old, 4);
  qvtest::WriteFile(mail.dir() / (Sjis("メモ") + ".txt"), "the user's own");
  // The count returned is the number of files renamed, and it must equal the number turned into
  // CP932, lock and .new files included.
  EXPECT_EQ(RenameLegacyMailNames(mail.dir()), old);
  for (const auto& name : Listing(mail.dir())) {
    if (name != Sjis("メモ") + ".txt") {
      EXPECT_NE(StoredName(name).front(), '\xFF') << "still CP932: " << name;
    }
  }
  // The user's CP932 file is not a folder file and is left under its name.
  EXPECT_EQ(Listing(mail.dir()).count(Sjis("メモ") + ".txt"), 1u) << "not one of ours";
  const auto mails = LiveMails(friends);
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0].second, "Subject: old\r\n\r\nbody\r\n");
  // A second run finds nothing left to rename.
  EXPECT_EQ(RenameLegacyMailNames(mail.dir()), 0);
}

TEST(MailFolderNames, AtStartTheDataFoldersAndTheProgramsFilesLeftUnderCp932NamesAreRenamed) {
  qvtest::TempDir tmp;
  qvtest::ScopedLauncherDir launcher(tmp / "app");
  // Every setting names a relative path and is written as CP932 bytes; the folders and files below
  // are made under those CP932 names.
  ASSERT_TRUE(IniWrite(keys::MailFolder, Sjis("メール")));
  ASSERT_TRUE(IniWrite(keys::ThemeFolder, Sjis("テーマ")));
  ASSERT_TRUE(IniWrite(keys::TempData, Sjis("一時.dat")));
  ASSERT_TRUE(IniWrite(keys::ErrorLogFile, Sjis("エラー.log")));
  const auto app = tmp / "app";
  std::filesystem::create_directories(app / Sjis("メール"));
  std::filesystem::create_directories(app / Sjis("テーマ"));
  qvtest::WriteFile(app / Sjis("メール") / (Sjis("受信簿") + ".qvm"), "");
  qvtest::WriteFile(app / Sjis("テーマ") / (Sjis("夏") + ".qvt"), "theme");
  // A file that is not the theme folder's own type keeps its CP932 name, while the .qvt beside it
  // is renamed.
  qvtest::WriteFile(app / Sjis("テーマ") / (Sjis("絵") + ".bmp"), "the user's");
  qvtest::WriteFile(app / (Sjis("一時") + "1.dat"), "phone book");
  qvtest::WriteFile(app / (Sjis("エラー") + ".log"), "log");
  RenameLegacyDataNames();
  EXPECT_EQ(Listing(app), (std::set<std::string>{"Quorvel.ini", "メール", "テーマ", "一時1.dat", "エラー.log"}));
  EXPECT_EQ(Listing(app / "メール"), (std::set<std::string>{"受信簿.qvm"}));
  EXPECT_EQ(Listing(app / "テーマ"), (std::set<std::string>{"夏.qvt", Sjis("絵") + ".bmp"}));
  // The temp data setting names 一時.dat, and file 1 of it is 一時1.dat, found again under its UTF-8
  // name.
  EXPECT_EQ(qvtest::ReadFile(GetTempDataFile(1)), "phone book");
}

TEST(MailFolderNames, AMailFolderAnEarlierRunMadeDeepUnderCp932NamesIsFoundWithItsMail) {
  qvtest::TempDir tmp;
  qvtest::ScopedLauncherDir launcher(tmp / "app");
  ASSERT_TRUE(IniWrite(keys::MailFolder, Sjis("データ\\メール")));
  const auto app = tmp / "app";
  // Both folders under CP932 names, an inbox with a mail inside.
  const auto made = app / "データ" / "メール";
  // The tree is made under UTF-8 names so the mail can be stored, then turned into CP932 from the
  // inside out.
  std::filesystem::create_directories(made);
  {
    MailFolder f;
    std::string id;
    ASSERT_TRUE(f.OpenIn(made, Sjis("受信簿")));
    ASSERT_TRUE(StoreMessage(f, "Subject: kept\r\n\r\nbody", mailtest::Row(), id));
  }
  // Files first, then メール, then データ: renaming the outer folder first would leave made pointing
  // nowhere for the inner renames.
  for (const auto& name : Listing(made)) std::filesystem::rename(made / name, made / Sjis(name));
  std::filesystem::rename(made, app / "データ" / Sjis("メール"));
  std::filesystem::rename(app / "データ", app / Sjis("データ"));

  RenameLegacyDataNames();
  EXPECT_EQ(Listing(app), (std::set<std::string>{"Quorvel.ini", "データ"}));
  EXPECT_EQ(Listing(app / "データ"), (std::set<std::string>{"メール"}));
  // made is a UTF-8 path again, so it can be listed once both levels are renamed back.
  EXPECT_EQ(Listing(made), (std::set<std::string>{"受信簿.qvm", "受信簿.qvs"}));
  const auto mails = LiveMails(Sjis("受信簿"));
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0].second, "Subject: kept\r\n\r\nbody\r\n");
}

namespace {

// Every path below dir, folders with a "/" at the end.
std::set<std::string> Tree(const std::filesystem::path& dir) {
  // Paths are relative to dir, and a folder gets a trailing "/", so the expected sets can tell
  // folders from files.
  std::set<std::string> paths;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    paths.insert(e.path().lexically_relative(dir).string() + (e.is_directory() ? "/" : ""));
  return paths;
}

}  // namespace

TEST(MailFolderNames, OutsideTheProgramsFolderNothingButTheLastNameASettingNamesIsRenamed) {
  // The user's own folders outside the program's folder, under CP932 names,
  // each on the way of a setting (written in CP932) whose last name is there
  // under its CP932 name too.
  const struct {
    const char* what;
    const keys::Key& key;
    std::string value;         // "<home>" stands for the folder outside
    std::set<std::string> made;  // below home; a folder ends with "/"
    std::set<std::string> after;
  } cases[] = {
      {"an absolute mail folder", keys::MailFolder, "<home>/データ/メール",
       {Sjis("データ/"), Sjis("データ/メール/"), Sjis("データ/メール/受信簿.qvm")},
       {Sjis("データ/"), Sjis("データ/メール/"), Sjis("データ/メール/受信簿.qvm")}},
      {"an absolute error log", keys::ErrorLogFile, "<home>/記録/日々/エラー.log",
       {Sjis("記録/"), Sjis("記録/日々/"), Sjis("記録/日々/エラー.log")},
       {Sjis("記録/"), Sjis("記録/日々/"), Sjis("記録/日々/エラー.log")}},
      {"exchange files up two folders", keys::TempData, "..\\..\\home\\共有\\一時.dat",
       {Sjis("共有/"), Sjis("共有/一時1.dat")}, {Sjis("共有/"), Sjis("共有/一時1.dat")}},
      // The last name alone is the program's own.
      {"an absolute mail folder in a folder under its UTF-8 name", keys::MailFolder, "<home>/データ/メール",
       {"データ/", "データ/" + Sjis("メール/"), "データ/" + Sjis("メール/受信簿.qvm")},
       {"データ/", "データ/メール/", "データ/メール/受信簿.qvm"}},
  };
  for (const auto& c : cases) {
    qvtest::TempDir tmp;
    const auto home = tmp / "home";
    std::filesystem::create_directories(home);
    // The program's folder is two levels below tmp, so ..\..\home in the third case reaches
    // tmp/home, the same folder as <home>.
    qvtest::ScopedLauncherDir launcher(tmp / "x" / "app");
    std::string value = c.value;
    // Six characters is the length of the "<home>" marker.
    if (value.starts_with("<home>")) value.replace(0, 6, home.string());
    // The whole value, home path included, is written as CP932 bytes.
    ASSERT_TRUE(IniWrite(c.key, Sjis(value)));
    for (const auto& made : c.made) {
      if (made.ends_with("/"))
        std::filesystem::create_directories(home / made);
      else
        qvtest::WriteFile(home / made, "the user's");
    }
    RenameLegacyDataNames();
    // In the first three cases a folder on the way exists only under its CP932 name and the tree
    // must come out unchanged; in the fourth the parent is already UTF-8, so the last name and the
    // mail file inside it turn UTF-8.
    EXPECT_EQ(Tree(home), c.after) << c.what;
  }
}
