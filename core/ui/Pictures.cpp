/*
 * Draws the placeholders shown for broken and too-large pictures, formats pixel counts, and
 * implements TScaledPicture, which either holds a decoded QImage or keeps a JPEG's bytes and
 * decodes them at a libjpeg scale on request. It also loads bitmaps through TQkDIB, converting
 * packed formats on the way, and cuts resource-module bitmaps into image-list cells. The JPEG
 * decoding itself, the size limit and the DIB conversions come from the image library; everything
 * here turns their exceptions into null pictures, placeholders or false results.
 */
#include "core/ui/Pictures.h"

#include "controls/ImageList.h"
#include "core/data/Settings.h"
#include "image/QkDIB.h"
#include "image/QkJPEG.h"
#include "image/QkResourceModule.h"
#include "platform/Module.h"

#include <QFontMetrics>
#include <QPixmap>
#include <QPainter>

#include <algorithm>
#include <filesystem>
#include <istream>
#include <sstream>
#include <strings.h>

namespace qv {

void DrawBrokenImage(QImage& bitmap) {
  bitmap = QImage(96, 72, QImage::Format_RGB32);
  QPainter p(&bitmap);
  p.setPen(QPen(QColor(0x80, 0x80, 0x80), 1));
  p.setBrush(Qt::white);
  p.drawRect(0, 0, 95, 71);  // the pen's outline covers the whole area
  const QString cross = QStringLiteral("×");
  const QFontMetrics metrics(p.font());
  const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine;
  p.setPen(Qt::red);
  // The cross is drawn at the top left, and the text starts one cross's advance to its right on
  // the same line.
  p.drawText(QRect(1, 1, 95, 70), flags, cross);
  p.setPen(Qt::black);
  p.drawText(QRect(1 + metrics.horizontalAdvance(cross), 1, 95, 70), flags, QStringLiteral("破損画像"));
}

QString PixelCountText(int64_t pixels) {
  // Thousands apart by commas, whatever the locale.
  QString digits = QString::number(static_cast<qlonglong>(pixels));
  // Commas go in from the right every three digits, never before a leading minus: 1234567 gives
  // "1234,567" then "1,234,567"; -123456 stops at "-123,456".
  for (qsizetype at = digits.size() - 3; at > (digits.startsWith(QLatin1Char('-')) ? 1 : 0); at -= 3)
    digits.insert(at, QLatin1Char(','));
  return digits + QStringLiteral("画素");
}

QString PictureSizeText(QSize picture) {
  return QStringLiteral("%1×%2 (%3)")
      .arg(picture.width())
      .arg(picture.height())
      .arg(PixelCountText(int64_t(picture.width()) * picture.height()));
}

void DrawTooLargeImage(QImage& bitmap, QSize picture, int64_t limit) {
  const QString cross = QStringLiteral("×");
  const QStringList lines = {QStringLiteral("大きすぎる画像"), QStringLiteral("%1×%2").arg(picture.width()).arg(picture.height()),
                             QStringLiteral("上限 ") + PixelCountText(limit)};
  const QFont font;
  const QFontMetrics metrics(font);
  // The first line shares its row with the cross, so its width includes the cross's advance; the
  // other lines start at the left edge.
  int width = 1 + metrics.horizontalAdvance(cross) + metrics.horizontalAdvance(lines[0]);
  for (const QString& line : lines) width = std::max(width, 1 + metrics.horizontalAdvance(line));
  const int height = 1 + int(lines.size()) * metrics.height() + 2;
  // Never smaller than the 96 x 72 broken-image placeholder; the extra pixels keep the text clear
  // of the frame.
  bitmap = QImage(std::max(96, width + 3), std::max(72, height), QImage::Format_RGB32);
  QPainter p(&bitmap);
  p.setFont(font);
  p.setPen(QPen(QColor(0x80, 0x80, 0x80), 1));
  p.setBrush(Qt::white);
  p.drawRect(0, 0, bitmap.width() - 1, bitmap.height() - 1);
  const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine;
  const QRect area = bitmap.rect().adjusted(1, 1, -1, -1);
  p.setPen(Qt::red);
  p.drawText(area, flags, cross);
  p.setPen(Qt::black);
  p.drawText(area.adjusted(metrics.horizontalAdvance(cross), 0, 0, 0), flags, lines[0]);
  for (int i = 1; i < int(lines.size()); ++i) p.drawText(area.adjusted(0, i * metrics.height(), 0, 0), flags, lines[i]);
}

// ---- TScaledPicture ----------------------------------------------------------

TScaledPicture::TScaledPicture(QImage picture) : decoded_(std::move(picture)), size_(decoded_.size()) {}

// The bytes move into shared storage, so copies of the picture share them.
TScaledPicture TScaledPicture::FromJpeg(std::string bytes, int64_t maxPixels) {
  return FromJpeg(std::make_shared<const std::string>(std::move(bytes)), maxPixels);
}

TScaledPicture TScaledPicture::FromJpeg(std::shared_ptr<const std::string> bytes, int64_t maxPixels) {
  const TJPEGSize size = ReadJPEGSize(*bytes);
  // Only the header is read here, and a maxPixels of 0 or less sets no limit.
  if (maxPixels > 0 && size.Pixels() > maxPixels) throw EJPEGTooLarge(size, maxPixels);
  TScaledPicture picture;
  picture.jpeg_ = std::move(bytes);
  picture.size_ = QSize(size.Width, size.Height);
  return picture;
}

bool TScaledPicture::Check() {
  if (!IsJpeg()) return true;
  // A failed decode leaves smallest_ null, so Check tries again on every call.
  if (smallest_.isNull()) smallest_ = Decode(1);
  return !smallest_.isNull();
}

int TScaledPicture::ScaleFor(QSize shown) const {
  if (!IsJpeg()) return 8;
  return JPEGScaleFor(TJPEGSize{size_.width(), size_.height()}, shown.width(), shown.height());
}

QSize TScaledPicture::ScaledSize(int eighths) const {
  if (!IsJpeg()) return size_;
  const TJPEGSize scaled = JPEGScaledSize(TJPEGSize{size_.width(), size_.height()}, eighths);
  return QSize(scaled.Width, scaled.Height);
}

QImage TScaledPicture::Decode(int eighths, const QRect& part, TJPEGPixels pixels) const {
  // A decoded picture ignores eighths and pixels; an empty part or the whole rectangle returns it
  // without copying.
  if (!IsJpeg()) return part.isEmpty() || part == decoded_.rect() ? decoded_ : decoded_.copy(part);
  if (eighths <= 1 && !smallest_.isNull()) return part.isEmpty() ? smallest_ : smallest_.copy(part);
  try {
    const TJPEGPart cut{part.x(), part.y(), part.width(), part.height()};
    // No pixel limit is passed, since FromJpeg checked it; any decoding exception becomes a null
    // picture.
    return LoadJPEGImage(*jpeg_, eighths, cut, 0, pixels);
  } catch (const std::exception&) {
    return {};
  }
}

QImage TScaledPicture::Scaled(QSize size, Qt::TransformationMode mode) const {
  // Example: a 4000x3000 JPEG shown at 600x450 decodes at 2/8 (1000x750, since 1/8 gives only
  // 500x375) and is then scaled down.
  const QImage level = Decode(ScaleFor(size));
  if (level.isNull() || level.size() == size || size.isEmpty()) return level;
  return level.scaled(size, Qt::IgnoreAspectRatio, mode);
}

void LoadBitmapFromStream(QImage& bitmap, std::istream& stream) {
  try {
    // Clearing eof or fail flags first lets a stream that was already read to its end be rewound.
    stream.clear();
    stream.seekg(0);
    TQkDIB dib;
    dib.LoadFromStream(stream);
    const TQkPixelFormat format = dib.GetPixelFormat();
    // RLE pictures are unpacked to 24 bits before conversion.
    if (format == qkpf4BitRLE || format == qkpf8BitRLE) dib.SetPixelFormat(qkpf24Bit);
    bitmap = dib.ToQImage();
  } catch (const std::exception&) {
    DrawBrokenImage(bitmap);
  }
}

void ConvertBitmapViaDIB(QImage& bitmap) {
  // Null and monochrome bitmaps are left as they are; 8-bit indexed ones pass through unchanged in
  // depth.
  if (bitmap.isNull() || bitmap.format() == QImage::Format_Mono || bitmap.format() == QImage::Format_MonoLSB) return;
  TQkDIB dib;
  dib.Assign(bitmap);
  if (dib.GetPixelFormat() == qkpf24Bit) dib.SetPixelFormat(qkpf8Bit);
  bitmap = dib.ToQImage();
}

namespace {

// The named bitmap of a resource-only module, as a picture; null when the
// module has no such bitmap or it cannot be read.
QImage ResourceBitmap(const Module& module, std::string_view name) {
  // The table is a run of entries ended by one with a null Name.
  const auto* table = static_cast<const TQkResourceEntry*>(module.Symbol(kResourceTableSymbol));
  if (!table) return {};
  const std::string wanted(name);
  for (const TQkResourceEntry* e = table; e->Name; ++e) {
    // Name and type both match without regard to case; the first match is read, and a read failure
    // ends the search.
    if (::strcasecmp(e->Name, wanted.c_str()) != 0 || ::strcasecmp(e->Type, "BITMAP") != 0) continue;
    try {
      std::istringstream in(std::string(reinterpret_cast<const char*>(e->Data), e->Size), std::ios::binary);
      TQkDIB dib;
      dib.LoadFromStream(in);
      return dib.ToQImage().convertToFormat(QImage::Format_RGB32);
    } catch (const std::exception&) {
      return {};
    }
  }
  return {};
}

}  // namespace

bool LoadImageListFromDll(std::string_view resourceName, TImageList& imageList) {
  const std::string path = GetDataFilePath("ImageDllFile", "image.dll");
  std::error_code ec;
  // The error_code overload keeps a missing or unreadable path from throwing.
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  Module module;
  if (!module.Load(path)) return false;
  const QImage bitmap = ResourceBitmap(module, resourceName);
  if (bitmap.isNull()) return false;
  const int w = imageList.GetWidth(), h = imageList.GetHeight();
  // Partial cells are dropped: 16-pixel cells in a 650-pixel-wide bitmap give 40 columns, and the
  // last 10 pixels go unused. A zero cell size gives no cells.
  const int columns = w > 0 ? bitmap.width() / w : 0;
  const int rows = h > 0 ? bitmap.height() / h : 0;
  // The list is cleared only after the bitmap has been read, so every earlier failure leaves it
  // untouched.
  imageList.Clear();
  for (int row = 0; row < rows; ++row)
    for (int column = 0; column < columns; ++column)
      imageList.AddMasked(bitmap.copy(column * w, row * h, w, h), 0xFF00FF);
  return true;
}

QIcon ImageListIcon(const TImageList& list, int image) {
  // An index outside the list gives a null icon.
  if (image < 0 || image >= list.Count()) return {};
  return QIcon(QPixmap::fromImage(list.Image(image)));
}

}  // namespace qv
