// JPEG pictures in and out of the DIB.
#include "BmpBuilder.h"
#include "image/QkJPEG.h"
#include "JpegPhoto.h"
#include "ScanBombJpeg.h"

#include <QBuffer>
#include <QImage>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using namespace qv;
using namespace qvtest;

namespace {

// Packs each pixel as 0xRRGGBB: red rises with x from 0 to 255, green rises with y, and blue stays
// at 0x80. For example, with w = 40 and x = 20, red is 20*255/39 = 130. Both sides must be at
// least 2, because the divisors are w-1 and h-1.
Grid Gradient(int w, int h) {
  Grid g;
  for (int y = 0; y < h; ++y) {
    std::vector<uint32_t> row;
    for (int x = 0; x < w; ++x) row.push_back(uint32_t(x * 255 / (w - 1)) << 16 | uint32_t(y * 255 / (h - 1)) << 8 | 0x80);
    g.push_back(row);
  }
  return g;
}

// Builds a 24-bit DIB from rows given with the top row first.
TQkDIB TrueColor(const Grid& topDown) { return MakeDIB(24, topDown); }

// Returns the largest absolute difference in any single 8-bit channel, using shifts 0, 8 and 16
// for blue, green and red. It walks the shape of a, so b needs at least as many rows and columns.
// For example, 0xDC2828 against 0xD82A28 gives red 4 and green 2, so the result is 4.
int MaxDifference(const Grid& a, const Grid& b) {
  int worst = 0;
  for (size_t y = 0; y < a.size(); ++y)
    for (size_t x = 0; x < a[y].size(); ++x)
      for (int shift : {0, 8, 16})
        worst = std::max(worst, std::abs(int((a[y][x] >> shift) & 0xFF) - int((b[y][x] >> shift) & 0xFF)));
  return worst;
}

// Encodes into an in-memory binary stream and returns the JPEG bytes.
std::string Jpeg(const TQkDIB& dib, int quality) {
  std::ostringstream out(std::ios::binary);
  SaveJPEGToStream(dib, out, quality);
  return out.str();
}

// Decodes into a new DIB. Whatever LoadJPEGFromStream throws reaches the caller unchanged.
TQkDIB FromJpeg(const std::string& bytes) {
  std::istringstream in(bytes, std::ios::binary);
  TQkDIB dib;
  LoadJPEGFromStream(in, dib);
  return dib;
}

TEST(JPEG, RoundTripKeepsThePicture) {
  const Grid picture = Gradient(40, 24);
  const std::string bytes = Jpeg(TrueColor(picture), 95);
  ASSERT_GT(bytes.size(), 4u);
  // The first two bytes, 0xFF 0xD8, are the JPEG start-of-image marker.
  EXPECT_EQ(uint8_t(bytes[0]), 0xFF);
  EXPECT_EQ(uint8_t(bytes[1]), 0xD8);
  TQkDIB back = FromJpeg(bytes);
  EXPECT_EQ(back.GetPixelFormat(), qkpf24Bit);
  EXPECT_EQ(back.GetWidth(), 40);
  EXPECT_EQ(back.GetHeight(), 24);
  // A positive biHeight means the decoded rows are stored bottom-up.
  EXPECT_GT(back.Header().biHeight, 0);
  EXPECT_LE(MaxDifference(PixelColors(back), picture), 12);
  // Lower quality, smaller file, the picture still there.
  const std::string small = Jpeg(TrueColor(picture), 10);
  EXPECT_LT(small.size(), bytes.size());
  EXPECT_LE(MaxDifference(PixelColors(FromJpeg(small)), picture), 80);
}

TEST(JPEG, ReadsWhatAnotherEncoderWrote) {
  QImage image(16, 8, QImage::Format_RGB32);
  image.fill(qRgb(30, 200, 90));
  for (int x = 0; x < 8; ++x)
    for (int y = 0; y < 8; ++y) image.setPixel(x, y, qRgb(220, 40, 40));
  image.setDotsPerMeterX(11811);  // 300 dpi
  image.setDotsPerMeterY(11811);
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(image.save(&buffer, "JPEG", 100));
  TQkDIB dib = FromJpeg(data.toStdString());
  ASSERT_EQ(dib.GetWidth(), 16);
  // Pixel (2,2) lies in the red 8x8 block at the top left, and (13,5) lies in the green fill.
  // 0xDC2828 and 0x1EC85A are the qRgb values used above, written in hex.
  EXPECT_LE(MaxDifference({{PixelColor(dib, 2, 2), PixelColor(dib, 13, 5)}}, {{0xDC2828, 0x1EC85A}}), 10);
  // The density from the file must reach biXPelsPerMeter within 2 of the value set.
  EXPECT_NEAR(dib.Header().biXPelsPerMeter, 11811, 2);

  // A one-component greyscale JPEG still loads as 24 bits per pixel. Grey level 100 is 0x64, so
  // the expected colour is 0x646464.
  QImage grey(8, 8, QImage::Format_Grayscale8);
  grey.fill(100);
  data.clear();
  QBuffer greyBuffer(&data);
  greyBuffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(grey.save(&greyBuffer, "JPEG", 100));
  TQkDIB g = FromJpeg(data.toStdString());
  EXPECT_EQ(g.GetBitCount(), 24);
  EXPECT_LE(MaxDifference({{PixelColor(g, 4, 4)}}, {{0x646464}}), 2);
}

// The palette has index 0 red and index 1 blue. The encoder must write the colours from the
// palette, not the raw indices.
TEST(JPEG, PaletteDIBsAreWrittenInTheirColours) {
  Bmp b;
  b.bitCount = 8;
  b.width = 16;
  b.height = 16;
  b.colors = {0xFF0000, 0x0000FF};
  b.clrUsed = 2;
  Grid rows(16, std::vector<uint32_t>(16, 0));
  // Columns 8 to 15 of every row get index 1, so the left half is red and the right half is blue.
  for (auto& row : rows) std::fill(row.begin() + 8, row.end(), 1);
  b.pixels = PackRows(8, rows);
  TQkDIB dib = LoadDIB(b.Build());
  TQkDIB back = FromJpeg(Jpeg(dib, 100));
  // (2,8) lies in the red left half and (13,8) in the blue right half.
  EXPECT_LE(MaxDifference({{PixelColor(back, 2, 8), PixelColor(back, 13, 8)}}, {{0xFF0000, 0x0000FF}}), 12);
  EXPECT_EQ(dib.GetPixelFormat(), qkpf8Bit);  // the source stays as it was
}

// Four inputs must be refused: plain text, an empty string, the first 20 bytes of a valid JPEG,
// and a start-of-image marker followed directly by an end-of-image marker with no frame. After
// each refusal the DIB must still hold its single pixel.
TEST(JPEG, DataThatIsNotAJpegIsRefusedAndTheImageKept) {
  TQkDIB dib = TrueColor({{0x123456}});
  const std::string good = Jpeg(TrueColor(Gradient(16, 16)), 90);
  for (const std::string& bad : {std::string("This is text, not a picture."), std::string(), good.substr(0, 20),
                                 std::string("\xFF\xD8\xFF\xD9", 4)}) {
    std::istringstream in(bad, std::ios::binary);
    // The EJPEG raised by the load must carry a non-empty message.
    const std::string message = MessageOf<EJPEG>([&] { LoadJPEGFromStream(in, dib); });
    EXPECT_FALSE(message.empty());
    EXPECT_EQ(PixelColors(dib), (Grid{{0x123456}}));
  }
}

TEST(JPEG, APictureOfMorePixelsThanAllowedIsRefusedBeforeDecoding) {
  TQkDIB dib = TrueColor({{0x123456}});
  const std::string bytes = Jpeg(TrueColor(Gradient(40, 24)), 90);
  std::istringstream over(bytes, std::ios::binary);
  // The third argument is a pixel limit. A 40x24 picture has 960 pixels, so a limit of 959 refuses
  // it.
  EXPECT_EQ(MessageOf<EJPEG>([&] { LoadJPEGFromStream(over, dib, 40 * 24 - 1); }), "JPEG image is too large");
  EXPECT_EQ(PixelColors(dib), (Grid{{0x123456}}));
  // The header's size counts, whatever the data holds: 60000 x 60000 claimed.
  std::string claimed = bytes;
  // After the 0xFFC0 frame marker come a 2-byte length and a 1-byte precision. The big-endian
  // height is at sof+5 and the width at sof+7, and the loop overwrites both.
  const size_t sof = claimed.find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  for (size_t at : {sof + 5, sof + 7}) {
    claimed[at] = char(0xEA);
    claimed[at + 1] = char(0x60);
  }
  std::istringstream huge(claimed, std::ios::binary);
  // 60000 squared is 3.6 billion, far above 4096*4096 = 16,777,216, so the header alone is enough
  // to refuse the file.
  EXPECT_EQ(MessageOf<EJPEG>([&] { LoadJPEGFromStream(huge, dib, int64_t(4096) * 4096); }), "JPEG image is too large");
  std::istringstream exact(bytes, std::ios::binary);
  // A limit equal to the pixel count, 960, is accepted.
  LoadJPEGFromStream(exact, dib, 40 * 24);
  EXPECT_EQ(dib.GetWidth(), 40);
}

}  // namespace

// ---- camera photos: scales, parts, forms ------------------------------------

using qvtest::JpegForm;
using qvtest::PhotoJpeg;

namespace {

// Every pixel's fourth byte is 255, as RGB32 needs.
bool Opaque(const QImage& image) {
  for (int y = 0; y < image.height(); ++y) {
    const uchar* line = image.constScanLine(y);
    for (int x = 0; x < image.width(); ++x)
      if (line[x * 4 + 3] != 0xFF) return false;
  }
  return true;
}

// The grey of a picture whose coefficients are all 0.
constexpr uint32_t kMidGrey = 0x808080;

// Samples about an 8x8 grid of points rather than every pixel, with the step set to a seventh of
// each side and never below 1. For example, 512 wide gives a step of 73, which visits x = 0, 73, …
// 511, eight columns. Alpha is masked off before comparing.
bool AllMidGrey(const QImage& image) {
  for (int y = 0; y < image.height(); y += std::max(1, image.height() / 7))
    for (int x = 0; x < image.width(); x += std::max(1, image.width() / 7))
      if ((image.pixel(x, y) & 0xFFFFFF) != kMidGrey) return false;
  return true;
}

}  // namespace

TEST(JPEG, EveryFormOfPhotoDecodesAtEachScaleAndInPartsAsTheWholeDoes) {
  struct Form {
    const char* what;
    JpegForm form;
  };
  // Starts from a default JpegForm and applies one change. The unchanged default is the 4:2:0
  // entry.
  auto with = [](auto change) {
    JpegForm f;
    change(f);
    return f;
  };
  const Form forms[] = {
      {"4:2:0", {}},
      {"4:2:2", with([](JpegForm& f) { f.vSample = 1; })},
      {"4:4:4", with([](JpegForm& f) { f.hSample = f.vSample = 1; })},
      {"progressive", with([](JpegForm& f) { f.progressive = true; })},
      {"restart markers", with([](JpegForm& f) { f.restartRows = 1; })},
      {"EXIF", with([](JpegForm& f) { f.exif = true; })},
      {"greyscale", with([](JpegForm& f) { f.colour = JpegForm::kGrey; })},
      {"Adobe CMYK", with([](JpegForm& f) { f.colour = JpegForm::kAdobeCmyk; })},
      // libjpeg's progressions: 6 scans for grey, 18 for CMYK.
      {"progressive greyscale", with([](JpegForm& f) {
         f.progressive = true;
         f.colour = JpegForm::kGrey;
       })},
      {"progressive Adobe CMYK", with([](JpegForm& f) {
         f.progressive = true;
         f.colour = JpegForm::kAdobeCmyk;
       })},
  };
  const QSize photo(301, 233);
  for (const Form& f : forms) {
    const std::string bytes = PhotoJpeg(photo.width(), photo.height(), f.form);
    EXPECT_EQ(ReadJPEGSize(bytes), (TJPEGSize{301, 233})) << f.what;
    const bool grey = f.form.colour == JpegForm::kGrey;
    const QImage whole = LoadJPEGImage(bytes);
    ASSERT_EQ(whole.size(), photo) << f.what;
    EXPECT_TRUE(Opaque(whole)) << f.what;
    EXPECT_LE(qvtest::PhotoDifference(whole, photo, grey), 12) << f.what;
    // The DIB and the window's picture are decoded alike.
    TQkDIB dib;
    LoadJPEGFromBytes(bytes, dib);
    // The DIB, converted to a QImage, must equal the direct decode pixel for pixel.
    EXPECT_EQ(dib.ToQImage(), whole) << f.what;
    for (int eighths = 1; eighths <= 8; ++eighths) {
      const QImage level = LoadJPEGImage(bytes, eighths);
      // Each scale from 1/8 to 8/8 must match JPEGScaledSize. For example, at 1/8, 301x233 becomes
      // 38x30.
      const TJPEGSize scaled = JPEGScaledSize(TJPEGSize{301, 233}, eighths);
      ASSERT_EQ(level.size(), QSize(scaled.Width, scaled.Height)) << f.what << " at " << eighths << "/8";
      EXPECT_LE(qvtest::PhotoDifference(level, photo, grey), 16) << f.what << " at " << eighths << "/8";
      // Three bytes a pixel hold the same pixels.
      const QImage packed = LoadJPEGImage(bytes, eighths, {}, 0, TJPEGPixels::Bgr24);
      EXPECT_EQ(packed.format(), QImage::Format_BGR888) << f.what << " at " << eighths << "/8";
      EXPECT_EQ(packed.convertToFormat(QImage::Format_RGB32), level) << f.what << " at " << eighths << "/8";
      // Parts, wherever they lie, are the pixels of the whole at that scale.
      const int w = level.width(), h = level.height();
      // The parts are: one corner pixel; an interior block; the 5x3 bottom-right corner; a 2-row
      // strip starting at column 1; a 1-pixel column of full height; and the whole picture. Even
      // the smallest level, 38x30, is big enough for all of them.
      for (const QRect part : {QRect(0, 0, 1, 1), QRect(w / 3, h / 4, w / 3 + 1, h / 5 + 1), QRect(w - 5, h - 3, 5, 3),
                               QRect(1, h / 2, w - 1, 2), QRect(w / 2 + 3, 0, 1, h), QRect(0, 0, w, h)}) {
        const QImage piece = LoadJPEGImage(bytes, eighths, {part.x(), part.y(), part.width(), part.height()});
        EXPECT_EQ(piece, level.copy(part)) << f.what << " at " << eighths << "/8, part " << part.x() << ","
                                           << part.y() << " " << part.width() << "x" << part.height();
        EXPECT_TRUE(Opaque(piece)) << f.what << " at " << eighths << "/8, part " << part.x() << "," << part.y();
        EXPECT_EQ(LoadJPEGImage(bytes, eighths, {part.x(), part.y(), part.width(), part.height()}, 0,
                                TJPEGPixels::Bgr24)
                      .convertToFormat(QImage::Format_RGB32),
                  piece)
            << f.what << " at " << eighths << "/8, part " << part.x() << "," << part.y();
      }
    }
  }
}

TEST(JPEG, TheScaleForASizeIsTheLeastThatGivesIt) {
  // For each case, the chosen scale must be the least number of eighths at which both scaled sides
  // reach the request. For example, 751 wide gets 2 because 1/8 gives only 750, and 10x1001 gets 3
  // because 2/8 gives a height of only 1000. A request beyond the photo, such as 9000x9000, stays
  // at 8, and 0x0 gives 1.
  const TJPEGSize photo{6000, 4000};
  struct Case {
    int64_t width, height;
    int eighths;
    TJPEGSize scaled;
  } cases[] = {
      {96, 72, 1, {750, 500}},     {750, 500, 1, {750, 500}},    {751, 10, 2, {1500, 1000}},
      {10, 1001, 3, {2250, 1500}}, {3000, 2000, 4, {3000, 2000}}, {5999, 1, 8, {6000, 4000}},
      {6000, 4000, 8, {6000, 4000}}, {9000, 9000, 8, {6000, 4000}}, {0, 0, 1, {750, 500}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JPEGScaleFor(photo, c.width, c.height), c.eighths) << c.width << "x" << c.height;
    EXPECT_EQ(JPEGScaledSize(photo, c.eighths), c.scaled) << c.width << "x" << c.height;
  }
  // Sides that do not divide are rounded up, as libjpeg does.
  EXPECT_EQ(JPEGScaledSize(TJPEGSize{301, 233}, 1), (TJPEGSize{38, 30}));
  // A 1x1 picture at 1/8 keeps one pixel instead of shrinking to zero.
  EXPECT_EQ(JPEGScaledSize(TJPEGSize{1, 1}, 1), (TJPEGSize{1, 1}));
}

TEST(JPEG, APictureBeyondTheLimitIsToldWithItsSizeAndTheLimitBeforeAnyDecoding) {
  const std::string bytes = qvtest::ClaimedSize(PhotoJpeg(16, 16), 12000, 9000);
  // The header reports 12000x9000 even though the encoded data is 16x16.
  EXPECT_EQ(ReadJPEGSize(bytes), (TJPEGSize{12000, 9000}));
  TQkDIB dib = TrueColor({{0x123456}});
  try {
    // The load is at scale 1, which would give only 1500x1125. It is still refused, so the limit
    // is checked against the full size in the header: 108,000,000 pixels against a limit of
    // 100,000,000.
    LoadJPEGFromBytes(bytes, dib, 1, {}, 100'000'000);
    FAIL() << "a picture of 108 million pixels was taken";
  } catch (const EJPEGTooLarge& e) {
    EXPECT_EQ(e.Size, (TJPEGSize{12000, 9000}));
    EXPECT_EQ(e.Limit, 100'000'000);
  }
  EXPECT_EQ(PixelColors(dib), (Grid{{0x123456}}));
  EXPECT_THROW(LoadJPEGImage(bytes, 8, {}, 100'000'000), EJPEGTooLarge);
  // A part outside the picture is no picture, and no header is no size.
  EXPECT_THROW(LoadJPEGImage(PhotoJpeg(16, 16), 8, {16, 0, 4, 4}), EJPEG);
  EXPECT_THROW(ReadJPEGSize("not a JPEG"), EJPEG);
}

TEST(JPEG, AFileOfManyScansIsRefusedAsDamagedBeforeItsScansAreAllReadAndOneOfFewerDecodes) {
  using qvtest::ScanBomb;
  struct Case {
    const char* what;
    ScanBomb bomb;
    bool decodes;
    bool everyWay;  // through each way in, not the window's first only
  } cases[] = {
      {"1,001 empty scans of 4096 x 4096", {4096, 4096, 1000, false}, false, false},
      {"2,001 empty scans of 8192 x 8192", {8192, 8192, 2000, false}, false, false},
      // The scans may pass over 24 x 1.6 million blocks: 146 of 4096 x 4096.
      {"146 well-formed scans of 4096 x 4096", {4096, 4096, 145, true}, true, true},
      {"147 well-formed scans of 4096 x 4096", {4096, 4096, 146, true}, false, true},
      // However small the frame, 1,000 scans at most.
      {"1,000 empty scans of 64 x 64", {64, 64, 999, false}, true, true},
      {"1,001 well-formed scans of 64 x 64", {64, 64, 1000, true}, false, true},
  };
  // Each case name counts one more scan than the third ScanBomb value.
  for (const Case& c : cases) {
    const std::string bytes = qvtest::ScanBombJpeg(c.bomb);
    EXPECT_EQ(ReadJPEGSize(bytes), (TJPEGSize{c.bomb.width, c.bomb.height})) << c.what;
    TQkDIB dib = TrueColor({{0x123456}});
    // The files that decode must come out entirely mid grey.
    if (c.decodes) {
      const QImage image = LoadJPEGImage(bytes, 1);
      const TJPEGSize size = JPEGScaledSize({c.bomb.width, c.bomb.height}, 1);
      EXPECT_EQ(image.size(), QSize(size.Width, size.Height)) << c.what;
      EXPECT_TRUE(AllMidGrey(image)) << c.what;
      LoadJPEGFromBytes(bytes, dib);
      EXPECT_EQ(dib.GetWidth(), c.bomb.width) << c.what;
      EXPECT_TRUE(AllMidGrey(dib.ToQImage())) << c.what;
      continue;
    }
    // The first way in tried for every refused case is the window's picture at 1/8 with a limit of
    // 100 million pixels.
    const std::string message = MessageOf<EJPEG>([&] { LoadJPEGImage(bytes, 1, {}, 100'000'000); });
    EXPECT_EQ(message, "JPEG image has too many scans") << c.what;
    // The empty-scan files of 4096 and 8192 square are checked only through that first way in.
    if (!c.everyWay) continue;
    // The window's picture at full size and in part, and the DIB.
    EXPECT_THROW(LoadJPEGImage(bytes, 8), EJPEG) << c.what;
    EXPECT_THROW(LoadJPEGImage(bytes, 8, {c.bomb.width - 16, c.bomb.height - 16, 16, 16}), EJPEG) << c.what;
    EXPECT_THROW(LoadJPEGFromBytes(bytes, dib), EJPEG) << c.what;
    // The refused DIB load must leave the earlier picture untouched.
    EXPECT_EQ(PixelColors(dib), (Grid{{0x123456}})) << c.what;
  }
}

TEST(JPEG, AProgressivePhotoOf48MegapixelsDecodesAsBefore) {
  const QSize photo(8000, 6000);
  JpegForm form;
  form.progressive = true;
  const std::string bytes = PhotoJpeg(photo.width(), photo.height(), form);
  // 8000x6000 is 48 million pixels, which is under the limit of 100,000,000. At 1/8 it becomes
  // 1000x750.
  const QImage small = LoadJPEGImage(bytes, 1, {}, 100'000'000);
  ASSERT_EQ(small.size(), QSize(1000, 750));
  EXPECT_LE(qvtest::PhotoDifference(small, photo), 12);
  // Its last corner at full size: every scan was read.
  const QImage corner = LoadJPEGImage(bytes, 8, {7936, 5936, 64, 64}, 100'000'000);
  ASSERT_EQ(corner.size(), QSize(64, 64));
  // A step of 9 samples x and y at 0, 9, … 63, which is 8 points per side. Each channel must lie
  // within 12 of the expected colour.
  for (int y = 0; y < 64; y += 9)
    for (int x = 0; x < 64; x += 9) {
      const uint32_t want = qvtest::PhotoColour(7936 + x, 5936 + y, 8000, 6000);
      const QRgb got = corner.pixel(x, y);
      EXPECT_LE(std::abs(qRed(got) - int(want >> 16 & 0xFF)), 12) << x << "," << y;
      EXPECT_LE(std::abs(qGreen(got) - int(want >> 8 & 0xFF)), 12) << x << "," << y;
      EXPECT_LE(std::abs(qBlue(got) - int(want & 0xFF)), 12) << x << "," << y;
    }
}
