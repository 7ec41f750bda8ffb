#pragma once
// Progressive JPEG files of many scans, written marker by marker, as a
// hostile mail could carry them: a grey frame, one DC scan, then AC scans.
// With no entropy bytes the file is tiny whatever its size (libjpeg warns
// and goes on); the well-formed form codes every block of each scan as part
// of an end-of-band run, so libjpeg decodes it without a warning, the first
// AC scan of each coefficient followed by its refinements (13 of them, the
// most the standard allows).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qvtest {

struct ScanBomb {
  int width = 4096;
  int height = 4096;
  int acScans = 1000;     // scans after the DC scan
  bool wellFormed = false;  // entropy bytes that decode cleanly
};

namespace scanbomb {

inline void Put16(std::string& out, int v) {
  out += char(v >> 8 & 0xFF);
  out += char(v & 0xFF);
}

inline void Marker(std::string& out, int code, const std::string& body) {
  out += char(0xFF);
  out += char(code);
  Put16(out, int(body.size()) + 2);
  out += body;
}

// Bits written most significant first, 0xFF stuffed, the last byte padded
// with ones.
class Bits {
 public:
  void Put(uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) {
      acc_ = uint8_t(acc_ << 1 | (value >> i & 1));
      if (++used_ == 8) Flush();
    }
  }
  std::string Take() {
    if (used_ > 0) {
      acc_ = uint8_t(acc_ << (8 - used_) | ((1 << (8 - used_)) - 1));
      Flush();
    }
    return std::move(bytes_);
  }

 private:
  void Flush() {
    bytes_ += char(acc_);
    if (acc_ == 0xFF) bytes_ += char(0);
    acc_ = 0;
    used_ = 0;
  }
  std::string bytes_;
  uint8_t acc_ = 0;
  int used_ = 0;
};

// An end-of-band run of blocks: symbols 0x00-0xE0 carry runs of 2^r to
// 2^(r+1)-1, each coded in 4 bits as the AC table below gives them.
inline void EobRun(Bits& bits, int64_t blocks) {
  while (blocks > 0) {
    const int64_t n = blocks > 32767 ? 32767 : blocks;
    int r = 0;
    while ((int64_t(2) << r) <= n) ++r;
    bits.Put(uint32_t(r), 4);
    if (r > 0) bits.Put(uint32_t(n - (int64_t(1) << r)), r);
    blocks -= n;
  }
}

inline std::string Scan(int ss, int se, int ah, int al) {
  std::string body;
  body += char(1);      // one component
  body += char(1);      // component 1
  body += char(0x00);   // DC table 0, AC table 0
  body += char(ss);
  body += char(se);
  body += char(ah << 4 | al);
  return body;
}

}  // namespace scanbomb

inline std::string ScanBombJpeg(const ScanBomb& bomb) {
  using namespace scanbomb;
  std::string out;
  out += char(0xFF);
  out += char(0xD8);
  std::string dqt(1, char(0));
  dqt.append(64, char(1));
  Marker(out, 0xDB, dqt);
  std::string sof(1, char(8));
  Put16(sof, bomb.height);
  Put16(sof, bomb.width);
  sof += char(1);
  sof += char(1);
  sof += char(0x11);
  sof += char(0);
  Marker(out, 0xC2, sof);
  // DC table 0: one symbol (difference 0) in one bit.
  std::string dht(1, char(0x00));
  std::string counts(16, char(0));
  counts[0] = 1;
  dht += counts;
  dht += char(0);
  // AC table 0: the fifteen end-of-band symbols, four bits each.
  dht += char(0x10);
  counts.assign(16, char(0));
  counts[3] = 15;
  dht += counts;
  for (int r = 0; r < 15; ++r) dht += char(r << 4);
  Marker(out, 0xC4, dht);
  const int64_t blocks = int64_t((bomb.width + 7) / 8) * ((bomb.height + 7) / 8);
  Marker(out, 0xDA, Scan(0, 0, 0, 0));
  if (bomb.wellFormed) {
    Bits bits;
    for (int64_t b = 0; b < blocks; ++b) bits.Put(0, 1);
    out += bits.Take();
  }
  // Coefficient k's first scan, then its refinements, then the next k.
  int k = 1, step = 0;
  for (int n = 0; n < bomb.acScans; ++n) {
    const int ah = step == 0 ? 0 : 14 - step, al = 13 - step;
    Marker(out, 0xDA, Scan(k, k, ah, al));
    if (bomb.wellFormed) {
      Bits bits;
      EobRun(bits, blocks);
      out += bits.Take();
    }
    if (++step == 14) {
      step = 0;
      if (++k == 64) k = 1;
    }
  }
  out += char(0xFF);
  out += char(0xD9);
  return out;
}

}  // namespace qvtest
