// One check of UTF-8 serves names on disk and files a user brings in.
#include "platform/Utf8.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string>

// IsUtf8 is strict: overlong forms, surrogates, values past U+10FFFF, cut-short characters and
// stray continuation bytes are all rejected, while the empty string passes. Kana, kanji and the
// four-byte characters count as wide; ASCII and é do not.
TEST(Utf8, OnlyStrictUtf8IsUtf8AndWideTellsKanaAndKanjiFromOtherLetters) {
  const struct {
    const char* what;
    std::string bytes;
    bool utf8, wide;
  } cases[] = {
      {"nothing", "", true, false},
      {"ASCII", "inbox.qvm", true, false},
      {"kana and kanji", "受信メール", true, true},
      {"a two-byte letter", "caf\xC3\xA9", true, false},
      {"a four-byte character", "\xF0\x9F\x98\x80", true, true},
      {"the last code point", "\xF4\x8F\xBF\xBF", true, true},
      {"CP932 kana", qvtest::Sjis("メール"), false, false},
      {"CP932 half-width katakana that read as UTF-8 (ķ)", qvtest::Sjis("ﾄｷ"), true, false},
      {"an overlong two-byte form", "\xC0\xAF", false, false},
      {"an overlong three-byte form", "\xE0\x80\xAF", false, false},
      {"a surrogate", "\xED\xA0\x80", false, false},
      {"past U+10FFFF", "\xF4\x90\x80\x80", false, false},
      {"a character cut short", "\xE3\x81", false, false},
      {"a continuation byte alone", "a\x80", false, false},
  };
  for (const auto& c : cases) {
    bool wide = !c.wide;
    EXPECT_EQ(qv::IsUtf8(c.bytes, &wide), c.utf8) << c.what;
    if (c.utf8) {
      EXPECT_EQ(wide, c.wide) << c.what;
    }
  }
}
