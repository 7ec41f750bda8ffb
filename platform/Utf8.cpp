/*
 * Checks bytes as strict UTF-8: each lead byte fixes how many continuation bytes follow, and the
 * code point they decode to is rejected when overlong, a surrogate or above U+10FFFF.
 */
#include "platform/Utf8.h"

namespace qv {

bool IsUtf8(std::string_view s, bool* wide) {
  bool anyWide = false;
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t n = 0;
    unsigned min = 0, cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      n = 1, min = 0x80, cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 2, min = 0x800, cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 3, min = 0x10000, cp = c & 0x07;
    } else {
      return false;
    }
    // The sequence's last byte sits at i + n, so it must lie before the end; E3 81 as the final
    // two bytes fails here.
    if (i + n >= s.size()) return false;
    for (size_t k = 1; k <= n; ++k) {
      const auto t = static_cast<unsigned char>(s[i + k]);
      if ((t & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (t & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    anyWide = anyWide || n >= 2;
    i += n + 1;
  }
  if (wide) *wide = anyWide;
  return true;
}

}  // namespace qv
