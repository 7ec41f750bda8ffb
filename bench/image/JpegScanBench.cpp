// Progressive JPEG files of many scans, as a hostile mail could carry them,
// decoded as the windows decode them (LoadJPEGImage, at 1/8 and at full
// size): refused once their scans pass over too many blocks, or decoded,
// either within a second. The per-scan cost at the pixel limit (100,000,000 pixels), from
// a 10000 x 10000 frame of one scan and of the most scans taken. The
// anchor: a real progressive photo of 48 megapixels, from libjpeg's own
// progressive encoder, decoded the same ways.
//   jpeg_scan_bench [benchmark options]
#include "image/QkJPEG.h"

#include "JpegPhoto.h"
#include "ScanBombJpeg.h"

#include <benchmark/benchmark.h>

#include <QImage>

#include <map>
#include <string>
#include <tuple>

namespace {

// At the pixel limit a grey frame may have 24 scans: the DC scan and 23 AC
// scans; the 25th is refused.
constexpr int kTakenAcScans = 23;

const std::string& Bomb(int side, int acScans, bool wellFormed) {
  static std::map<std::tuple<int, int, bool>, std::string> made;
  std::string& bytes = made[{side, acScans, wellFormed}];
  if (bytes.empty()) bytes = qvtest::ScanBombJpeg({side, side, acScans, wellFormed});
  return bytes;
}

// Args: side, AC scans, well-formed (0/1), eighths.
void BM_ScanBomb(benchmark::State& state) {
  const int side = int(state.range(0)), scans = int(state.range(1)), eighths = int(state.range(3));
  const bool wellFormed = state.range(2) != 0;
  const std::string& bytes = Bomb(side, scans, wellFormed);
  bool refused = false;
  for (auto _ : state) {
    try {
      const QImage image = qv::LoadJPEGImage(bytes, eighths, {}, 100'000'000);
      benchmark::DoNotOptimize(image.constBits());
    } catch (const qv::EJPEG&) {
      refused = true;
    }
  }
  state.SetLabel(std::to_string(bytes.size() / 1024) + " KB, " + std::to_string(side) + "^2, " +
                 std::to_string(scans + 1) + (wellFormed ? " well-formed" : " empty") + " scans at " +
                 std::to_string(eighths) + "/8: " + (refused ? "refused" : "decoded"));
}
BENCHMARK(BM_ScanBomb)
    ->Args({4096, 1000, 0, 1})
    ->Args({4096, 1000, 0, 8})
    ->Args({4096, 1000, 1, 1})
    ->Args({4096, 1000, 1, 8})
    ->Args({8192, 2000, 0, 1})
    ->Args({8192, 2000, 0, 8})
    ->Args({8192, 2000, 1, 8})
    // At the pixel limit: no AC scan, the most taken, one more (refused).
    ->Args({10000, 0, 1, 8})
    ->Args({10000, kTakenAcScans, 0, 1})
    ->Args({10000, kTakenAcScans, 0, 8})
    ->Args({10000, 0, 1, 1})
    ->Args({10000, kTakenAcScans, 1, 1})
    ->Args({10000, kTakenAcScans, 1, 8})
    ->Args({10000, kTakenAcScans + 1, 1, 8})
    ->Args({10000, 2000, 1, 8})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

const std::string& ProgressivePhoto() {
  static const std::string bytes = [] {
    qvtest::JpegForm form;
    form.progressive = true;
    form.detail = true;
    form.quality = 92;
    return qvtest::PhotoJpeg(8000, 6000, form);
  }();
  return bytes;
}

// Arg: eighths.
void BM_ProgressivePhoto48MP(benchmark::State& state) {
  const std::string& bytes = ProgressivePhoto();
  for (auto _ : state) {
    const QImage image = qv::LoadJPEGImage(bytes, int(state.range(0)), {}, 100'000'000);
    if (image.isNull()) state.SkipWithError("the photo did not decode");
    benchmark::DoNotOptimize(image.constBits());
  }
  state.SetLabel(std::to_string(bytes.size() / 1024) + " KB, 8000 x 6000, progressive");
}
BENCHMARK(BM_ProgressivePhoto48MP)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
