// How one colour reads on another, and the colours derived from it: the
// caption of a disabled control and a marking colour kept where it reads.
#include <gtest/gtest.h>

#include <QApplication>
#include <cmath>

#include "controls/ColorContrast.h"
#include "controls/PictureContrast.h"

#include <QIconEngine>
#include <QPainter>
#include <QPixmap>

namespace {

TEST(ColorContrast, RatiosOfKnownPairs) {
  EXPECT_NEAR(ContrastRatio(clBlack, clWhite), 21.0, 1e-9);
  EXPECT_NEAR(ContrastRatio(clWhite, clBlack), 21.0, 1e-9) << "either way round";
  EXPECT_NEAR(ContrastRatio(RGB(12, 34, 56), RGB(12, 34, 56)), 1.0, 1e-9);
  EXPECT_NEAR(ContrastRatio(clRed, clWhite), 4.0, 0.01);
  EXPECT_NEAR(RelativeLuminance(clWhite), 1.0, 1e-9);
  EXPECT_NEAR(RelativeLuminance(RGB(0, 255, 0)), 0.7152, 1e-4) << "green weighs most";
}

TEST(ColorContrast, ADisabledCaptionReadsAsDisabledAndStaysLegibleOnLightAndDarkFaces) {
  struct Case {
    const char* what;
    TColor text, back;
  };
  const Case cases[] = {{"white on dark green", clWhite, RGB(0, 100, 0)},
                        {"navy on light yellow", RGB(0, 0, 128), RGB(255, 255, 224)},
                        {"black on white", clBlack, clWhite},
                        {"white on the default lavender", clWhite, RGB(128, 128, 255)},
                        {"light grey on the night blue", RGB(240, 240, 240), RGB(32, 32, 48)},
                        {"white on the default look's light button face", clWhite, RGB(166, 166, 255)},
                        {"yellow on black", clYellow, clBlack},
                        {"red on blue, of one brightness almost", clRed, RGB(0, 0, 255)},
                        {"a system colour pair", clBtnText, clBtnFace}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TColor dim = DisabledTextColor(c.text, c.back);
    const double enabled = ContrastRatio(c.text, c.back);
    const double disabled = ContrastRatio(dim, c.back);
    // Legible on the face, and apart from the enabled caption.
    EXPECT_GE(disabled, std::min(2.2, ContrastRatio(c.back, RelativeLuminance(c.text) > RelativeLuminance(c.back) ? clBlack : clWhite)) - 0.01)
        << "legible: " << disabled << " of " << enabled;
    EXPECT_GE(ContrastRatio(dim, c.text), 1.4) << "reads other than the enabled caption";
    const double lt = RelativeLuminance(c.text), lb = RelativeLuminance(c.back), ld = RelativeLuminance(dim);
    if (enabled >= 3.2) {
      // Dimmed towards the face: between the two, and at the square root
      // of the contrast where that is legible.
      if (std::sqrt(enabled) >= 2.5) {
        EXPECT_NEAR(disabled, std::sqrt(enabled), 0.1 * std::sqrt(enabled)) << "halfway";
      }
      EXPECT_LT(disabled, enabled * 0.75);
      EXPECT_LE(std::min(lt, lb) - 0.01, ld);
      EXPECT_LE(ld, std::max(lt, lb) + 0.01);
    } else {
      // Too close to dim: a shade on the face's other side.
      EXPECT_TRUE(lt > lb ? ld < lb : ld > lb) << lt << " " << lb << " " << ld;
    }
  }
}

// A button's caption stands on the window where the button is flat and on
// its face where it is raised: disabled, it reads on both.
TEST(ColorContrast, ADisabledButtonCaptionReadsOnTheWindowAndOnTheButtonFace) {
  struct Case {
    const char* what;
    TColor text, back, face;
  };
  const Case cases[] = {{"the default look: white, lavender, a lighter face", clWhite, RGB(128, 128, 255), RGB(166, 166, 255)},
                        {"navy on light yellow, a face as light", RGB(0, 0, 128), RGB(255, 255, 224), RGB(255, 255, 232)},
                        {"night blue, a lighter face", RGB(240, 240, 240), RGB(32, 32, 48), RGB(44, 44, 60)},
                        {"black on grey, a darker face", clBlack, RGB(200, 200, 200), RGB(160, 160, 160)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TColor dim = DisabledTextColor(c.text, c.back, c.face);
    EXPECT_GE(ContrastRatio(dim, c.back), 2.1) << std::hex << dim;
    EXPECT_GE(ContrastRatio(dim, c.face), 2.1) << std::hex << dim;
    EXPECT_GE(ContrastRatio(dim, c.text), 1.4) << "reads other than the enabled caption";
  }
  // Where back and face are one, as the two-colour rule.
  EXPECT_EQ(DisabledTextColor(clBlack, clWhite, clWhite), DisabledTextColor(clBlack, clWhite));
}

TEST(ColorContrast, AMarkingColourStaysWhereItReadsAndIsMixedTowardsTheTextWhereItDoesNot) {
  struct Case {
    const char* what;
    TColor back, text;
    bool kept;
  };
  const Case cases[] = {{"white row", clWhite, clBlack, true},
                        {"navy selection", RGB(0, 0, 128), clWhite, true},
                        {"light blue selection", RGB(48, 140, 198), clWhite, false},
                        {"pale blue row", RGB(127, 127, 255), clBlack, false},
                        {"dark blue row", RGB(24, 70, 226), clWhite, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TColor got = ReadableColor(clRed, c.back, c.text);
    if (c.kept) {
      EXPECT_EQ(got, clRed);
      continue;
    }
    EXPECT_GE(ContrastRatio(got, c.back), std::min(3.0, ContrastRatio(c.text, c.back)) - 1e-9);
    EXPECT_NE(got, c.text) << "only as far as it takes";
    EXPECT_TRUE(GetRValue(got) > GetGValue(got) && GetRValue(got) > GetBValue(got)) << "a red still: " << std::hex << got;
  }
  EXPECT_GE(ContrastRatio(ReadableColor(clWhite, clWhite, clBlack), clWhite), 3.0) << "white on white: a grey that reads";
  EXPECT_EQ(ReadableColor(clWhite, clWhite, RGB(250, 250, 250)), RGB(250, 250, 250))
      << "when nothing between them reads better, the text colour";
}

// Black strokes drawn on request, as a theme's or a vector icon is: such an
// engine names no sizes.
class DrawnIcon : public QIconEngine {
 public:
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override {
    painter->fillRect(rect, Qt::black);
  }
  QIconEngine* clone() const override { return new DrawnIcon; }
};

TEST(ColorContrast, AnIconOnADarkFaceReadsAndOneDrawnOnRequestIsKept) {
  QPixmap strokes(16, 16);
  strokes.fill(Qt::black);
  const TColor dark = RGB(0, 0, 40);
  const QIcon shown = IconOnBackground(QIcon(strokes), dark, clWhite);
  ASSERT_FALSE(shown.isNull());
  const QRgb p = shown.pixmap(16, 16).toImage().pixel(8, 8);
  EXPECT_GE(ContrastRatio(RGB(qRed(p), qGreen(p), qBlue(p)), dark), 2.0) << "black strokes made to read";

  const QIcon drawn(new DrawnIcon);
  ASSERT_TRUE(drawn.availableSizes().isEmpty());
  const QIcon kept = IconOnBackground(drawn, dark, clWhite);
  ASSERT_FALSE(kept.isNull()) << "the icon was lost";
  EXPECT_FALSE(kept.pixmap(16, 16).isNull());
}

}  // namespace
