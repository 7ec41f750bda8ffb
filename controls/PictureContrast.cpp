/*
 * Recolours pictures for dark backs. PictureOnBackground works on an ARGB32 copy and replaces each
 * pixel whose contrast with back is below kVanishing by ReadableColor's choice, keeping its alpha.
 * IconOnBackground runs it over each listed size of an icon. DarkBack gates both, so light backs
 * return the input untouched.
 */
#include "controls/PictureContrast.h"

#include "controls/ColorContrast.h"
#include "controls/Graphics.h"

#include <QPixmap>

namespace {

constexpr double kDarkBack = 0.1;
constexpr double kVanishing = 2.0;

bool DarkBack(TColor back) { return RelativeLuminance(back) < kDarkBack; }

}  // namespace

QImage PictureOnBackground(const QImage& picture, TColor back, TColor text) {
  if (picture.isNull() || !DarkBack(back)) return picture;
  // The ARGB32 format makes each scan line one QRgb per pixel, which the cast below relies on.
  QImage out = picture.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < out.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < out.width(); ++x) {
      const QRgb p = line[x];
      // Fully transparent pixels never show, so their colour is left alone.
      if (qAlpha(p) == 0) continue;
      const TColor c = RGB(qRed(p), qGreen(p), qBlue(p));
      if (ContrastRatio(c, back) >= kVanishing) continue;
      const TColor readable = ReadableColor(c, back, text);
      line[x] = qRgba(GetRValue(readable), GetGValue(readable), GetBValue(readable), qAlpha(p));
    }
  }
  return out;
}

QIcon IconOnBackground(const QIcon& icon, TColor back, TColor text) {
  // An icon drawn on request (a theme's, a vector one) names no sizes: kept
  // as it is rather than lost.
  if (icon.isNull() || !DarkBack(back) || icon.availableSizes().isEmpty()) return icon;
  QIcon out;
  for (const QSize& size : icon.availableSizes())
    out.addPixmap(QPixmap::fromImage(PictureOnBackground(icon.pixmap(size).toImage(), back, text)));
  return out;
}
