// Names the program makes are CP932 text; on disk they are UTF-8. What no
// conversion can carry is kept as it is, and nothing on disk is lost.
#include "platform/Paths.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sys/stat.h>

namespace {

using qvtest::Sjis;

// Uses lstat, which does not follow a symbolic link, so an entry counts as present by its own name
// even when it points nowhere.
bool Exists(const std::filesystem::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

// Collects the raw on-disk names of one folder, not recursing, into a sorted set so comparisons do
// not depend on the order the directory yields them.
std::set<std::string> Listing(const std::filesystem::path& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

}  // namespace

// A 0x5C that is the second byte of a double-byte CP932 character must not become a slash. The
// last case shows that a lead byte with nothing after it is passed through unchanged rather than
// dropped.
TEST(Paths, BackslashesBecomeSlashesButTrailBytesStay) {
  EXPECT_EQ(qv::NativePath("Mail\\box\\a.qvm"), "Mail/box/a.qvm");
  EXPECT_EQ(qv::NativePath("\x83\x5C\\\x95\x5C"), "ソ/表");  // ソ\表
  EXPECT_EQ(qv::NativePath("end\x83"), "end\x83");
}

TEST(Paths, StoredNamesBecomeUtf8NamesAndWhatDoesNotConvertStaysAsItIs) {
  // Each row pairs a stored path with the exact bytes expected on disk. In the kept-whole row, a
  // component led by 0xFF comes out without that byte and with no further conversion, so even its
  // backslash stays. In the empty-names row, a doubled and a trailing separator keep their empty
  // components.
  const struct {
    const char* what;
    std::string stored;
    std::string native;
  } cases[] = {
      {"a fixed folder", Sjis("受信簿.qvm"), "受信簿.qvm"},
      {"an absolute path", "/home/u/" + Sjis("メール") + "/" + Sjis("友達.qvs"), "/home/u/メール/友達.qvs"},
      {"a path of the settings", Sjis("データ") + "\\" + Sjis("ソフト") + "\\Temp.dat", "データ/ソフト/Temp.dat"},
      {"half-width kana and a user character", "\xB1\xB2\xF0\x40", "ｱｲ\xEE\x80\x80"},
      {"a duplicate code", "\xED\x40", "纊"},
      {"a lone lead byte", "a\x81", "a\x81"},
      {"a byte CP932 lacks", "x\xA0y\\z", "x\xA0y/z"},
      {"a name on disk kept whole", "dir\\\xFF" "caf\xC3\xA9\\x", "dir/caf\xC3\xA9\\x"},
      {"empty names", "a\\\\b\\", "a//b/"},
  };
  // Streaming c.what into the failure message makes a failing row name itself.
  for (const auto& c : cases) EXPECT_EQ(qv::NativePath(c.stored), c.native) << c.what;
}

// For each on-disk name, StoredName gives a text form, and NativeName, NativePath after a folder,
// and a StoredPath/NativePath round trip must all return the same bytes. The wave dash and the yen
// sign are not plain because converting their CP932 text back would give a different character.
TEST(Paths, EveryNameOnDiskComesBackFromItsStoredName) {
  const struct {
    const char* what;
    std::string native;
    bool plain;  // stored as its CP932 text
  } cases[] = {
      {"ASCII", "Theme.qvt", true},
      {"Japanese", "友達.qvm", true},
      {"a kanji with two codes", "纊", true},
      {"a wave dash CP932 would bring back as a full-width tilde", "a\xE3\x80\x9C" "b", false},
      {"a yen sign CP932 would bring back as a backslash", "\xC2\xA5" "1", false},
      {"a backslash", "a\\b", false},
      {"a character CP932 lacks", "caf\xC3\xA9", false},
      {"an emoji", "\xF0\x9F\x98\x80.qvt", false},
      {"no UTF-8", "\x83\x5C\x95\x5C", false},
      {"a byte 0xFF", "\xFF\xFE", false},
  };
  for (const auto& c : cases) {
    const std::string stored = qv::StoredName(c.native);
    EXPECT_EQ(qv::NativeName(stored), c.native) << c.what;
    EXPECT_EQ(qv::NativePath("dir\\" + stored), "dir/" + c.native) << c.what;
    EXPECT_EQ(qv::NativePath(qv::StoredPath("/x/" + c.native + "/y")), "/x/" + c.native + "/y") << c.what;
    if (c.plain) {
      // For plain names, the CP932 text the program would write itself also maps to the disk name,
      // so typed and listed names agree.
      EXPECT_EQ(qv::NativeName(qv::Sjis(c.native)), c.native) << c.what;
    }
    // A stored form equal to the CP932 text, or to the name itself, is allowed only for plain
    // names. Every other name must get a form that cannot collide with a converted name.
    EXPECT_EQ(stored == qv::Sjis(c.native) || stored == c.native, c.plain) << c.what;
  }
}

// Files are created through PathIn from stored text. The listing must then show their UTF-8 names,
// and every listed name, including ones with no CP932 form, must lead back to an existing entry.
TEST(Paths, NamesMadeFromTextAppearUnderTheirOwnNamesAndAreFoundFromTheListing) {
  qvtest::TempDir dir;
  const std::string stored[] = {Sjis("受信簿.qvm"), Sjis("友達.qvs"), "\xED\x40.qvt", "plain.txt"};
  for (const auto& s : stored) qvtest::WriteFile(qv::PathIn(dir.path(), s), s);
  EXPECT_EQ(Listing(dir.path()), (std::set<std::string>{"受信簿.qvm", "友達.qvs", "纊.qvt", "plain.txt"}));
  // Files put there by hand, under names CP932 has no form for, too.
  qvtest::WriteFile(dir / "caf\xC3\xA9.qvt", "x");
  qvtest::WriteFile(dir / "\xF0\x9F\x98\x80", "y");
  for (const auto& name : Listing(dir.path())) {
    const std::string s = qv::StoredName(name);
    EXPECT_TRUE(Exists(qv::PathIn(dir.path(), s))) << name;
  }
  // The second of the two codes for 纊 was used to create the file. Looking it up from the disk
  // name still reaches that same file.
  EXPECT_EQ(qvtest::ReadFile(qv::PathIn(dir.path(), qv::StoredName("纊.qvt"))), "\xED\x40.qvt");
}

TEST(Paths, NamesLongerOnDiskThanInTextAreToldApart) {
  // 85 kanji are 170 bytes of CP932 but 255 of UTF-8.
  std::string name;
  for (int i = 0; i < 85; ++i) name += Sjis("漢");
  // The limit is 255 bytes of the UTF-8 form: 85 three-byte kanji make exactly 255, and one more
  // ASCII byte makes 256. For ASCII both forms have the same length, so 255 fits and 256 does not.
  EXPECT_TRUE(qv::NameFitsOnDisk(name));
  EXPECT_FALSE(qv::NameFitsOnDisk(name + "x"));
  EXPECT_TRUE(qv::NameFitsOnDisk(std::string(255, 'a')));
  EXPECT_FALSE(qv::NameFitsOnDisk(std::string(256, 'a')));
}

// EarlierVersionsName gives the UTF-8 name an earlier version's CP932 file should have, or an
// empty string when the name could be this version's own. Bytes that are also valid UTF-8 count as
// CP932 only when that UTF-8 holds a character CP932 lacks. For example, é in "caf\xC3\xA9.qvm"
// becomes ﾃｩ. A name that is not CP932, and CP932 with a backslash, both give an empty string.
TEST(Paths, AnEarlierVersionsNameIsCp932ThatThisVersionCouldNotHaveMade) {
  ASSERT_EQ(Sjis("ﾄｷ"), "\xC4\xB7");  // also UTF-8: "ķ"
  const struct {
    const char* what;
    std::string onDisk, expected;
  } cases[] = {
      {"CP932 that is no UTF-8", Sjis("データ転送"), "データ転送"},
      {"a trail byte 5C is no separator", Sjis("ソフト.qvm"), "ソフト.qvm"},
      {"CP932 that reads as UTF-8 of a character CP932 lacks", Sjis("ﾄｷ"), "ﾄｷ"},
      {"the same, a character CP932 has beside it", Sjis("ﾐｶﾝｺ"), "ﾐｶﾝｺ"},
      {"UTF-8 of a character CP932 lacks, in a longer name", "caf\xC3\xA9.qvm", "caf" + std::string("ﾃｩ") + ".qvm"},
      // ﾐｶ is D0 B6, UTF-8 of "ж", which CP932 has: this version's name for ж.
      {"CP932 that reads as UTF-8 of CP932 text", Sjis("ﾐｶ"), ""},
      {"this version's own name", "データ転送", ""},
      {"ASCII", "inbox.qvm", ""},
      {"no CP932 (a lead byte alone)", "a\x81", ""},
      {"no CP932, no UTF-8", "\xFF\xFE", ""},
      {"a backslash in CP932", Sjis("a") + "\\" + Sjis("データ"), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(qv::EarlierVersionsName(c.onDisk), c.expected) << c.what;
}

TEST(Paths, OldCp932NamesOfTheProgramsOwnFilesAreRenamedOnceAndNothingElse) {
  qvtest::TempDir dir;
  const std::string inbox = Sjis("受信簿.qvm"), friends = Sjis("友達.qvs"), memo = Sjis("メモ.qvm.txt");
  qvtest::WriteFile(dir / inbox, "index");
  qvtest::WriteFile(dir / friends, "store");
  qvtest::WriteFile(dir / memo, "the user's");
  // Both forms there: the UTF-8 one is what is used, the other stays.
  qvtest::WriteFile(dir / Sjis("送信簿.qvm"), "old");
  qvtest::WriteFile(dir / "送信簿.qvm", "new");
  // Valid UTF-8 that also reads as CP932 (ﾃｩ) is never taken for CP932.
  qvtest::WriteFile(dir / "caf\xC3\xA9.qvm", "utf8");
  std::vector<std::string> asked;
  auto own = [&](std::string_view stored) {
    asked.emplace_back(stored);
    return stored.ends_with(".qvm") || stored.ends_with(".qvs");
  };
  // Two files are renamed, the inbox and the friends store. The memo is not claimed, 送信簿 already
  // has its UTF-8 form, and the UTF-8 é name is left alone. The second run finds nothing left and
  // returns 0.
  EXPECT_EQ(qv::RenameLegacyNames(dir.path(), own), 2);
  EXPECT_EQ(Listing(dir.path()), (std::set<std::string>{"受信簿.qvm", "友達.qvs", memo, Sjis("送信簿.qvm"), "送信簿.qvm",
                                                        "caf\xC3\xA9.qvm"}));
  EXPECT_EQ(qvtest::ReadFile(dir / "受信簿.qvm"), "index");
  EXPECT_EQ(qvtest::ReadFile(dir / "送信簿.qvm"), "new");
  EXPECT_EQ(std::count(asked.begin(), asked.end(), "caf\xC3\xA9.qvm"), 0);
  EXPECT_EQ(qv::RenameLegacyNames(dir.path(), own), 0);
}

TEST(Paths, AFolderTheProgramMadeUnderItsCp932NameIsFoundUnderItsUtf8Name) {
  qvtest::TempDir dir;
  std::filesystem::create_directory(dir / Sjis("メール"));
  qvtest::WriteFile(dir / Sjis("メール") / "x", "mail");
  // The stored folder path ends in a separator, yet the folder itself is renamed and its contents
  // move with it.
  EXPECT_TRUE(qv::RenameLegacyName(qv::PathIn(dir.path(), Sjis("メール") + "\\")));
  EXPECT_EQ(qvtest::ReadFile(dir / "メール" / "x"), "mail");
  EXPECT_FALSE(Exists(dir / Sjis("メール")));
  // One the user made under its UTF-8 name is left as it is.
  std::filesystem::create_directory(dir / Sjis("テーマ"));
  std::filesystem::create_directory(dir / "テーマ");
  // The UTF-8 folder already exists, so nothing is renamed and the CP932 one stays. An ASCII name
  // with no other form also gives false.
  EXPECT_FALSE(qv::RenameLegacyName(dir / "テーマ"));
  EXPECT_TRUE(Exists(dir / Sjis("テーマ")));
  EXPECT_FALSE(qv::RenameLegacyName(dir / "MailLog"));
}

// ShownPath turns a disk path into CP932 text for messages. As the rows show, é becomes one "?",
// and the two bytes that are no UTF-8 also give a single "?".
TEST(Paths, APathInAMessageIsCp932TextEvenWhereANameHasNoCp932Form) {
  const struct {
    const char* what;
    std::string native;
    std::string shown;
  } cases[] = {
      {"Japanese names", "/home/u/メール/受信簿.qvm", "/home/u/" + Sjis("メール") + "/" + Sjis("受信簿.qvm")},
      {"a character CP932 lacks", "/x/caf\xC3\xA9/a", "/x/caf?/a"},
      {"no UTF-8", "/x/odd\xFD\xFE/" + std::string("友達"), "/x/odd?/" + Sjis("友達")},
  };
  for (const auto& c : cases) {
    const std::string shown = qv::ShownPath(c.native);
    EXPECT_EQ(shown, c.shown) << c.what;
    // The 0xFF that marks a name kept whole in stored paths must never reach a message.
    EXPECT_EQ(shown.find('\xFF'), std::string::npos) << c.what << ": no raw name in a text";
  }
}
