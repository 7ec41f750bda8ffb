#pragma once
// The one check of whether bytes are UTF-8 text, for every place that must
// tell UTF-8 from CP932 (names on disk, files a user brings in).
#include <string_view>

namespace qv {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
// wide, when given, tells whether some character takes three bytes or more,
// as kana and kanji do; CP932 text almost never forms such sequences.
bool IsUtf8(std::string_view s, bool* wide = nullptr);

}  // namespace qv
