/*
 * Turns attachment bytes into pictures. Bitmaps are decoded at once, JPEGs are kept as bytes
 * behind a TScaledPicture, and an unreadable or oversized picture becomes a drawn placeholder
 * instead of an error. MediaFileKind on the name picks the kind. A callback supplies the JPEG
 * bytes lazily, so the shared copy is made only when a JPEG picture is actually built.
 * User-character sheets are cut into 12 x 12 cells for a TImageList. MailPictures and the wrapper
 * functions hand that list to the stored-mail form's attachment code.
 */
#include "plugins/mail/compose/MailPictures.h"

#include "controls/ImageList.h"
#include "core/ui/Pictures.h"
#include "image/QkDIB.h"
#include "core/data/MailForm.h"
#include "image/QkJPEG.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>

namespace qv {

namespace {

constexpr int kUserCharSize = 12;
constexpr int kUserCharsPerRow = 8;
// 96 pixels is the only sheet width LoadUserCharacters accepts and the width
// MakeUserCharacterBitmap writes.
constexpr int kUserCharSheetWidth = kUserCharSize * kUserCharsPerRow;

// Reads a DIB file from the bytes; packed pictures come out unpacked.
bool ReadDIB(std::string_view bytes, TQkDIB& dib) {
  try {
    std::istringstream in(std::string(bytes), std::ios::binary);
    dib.LoadFromStream(in);
    const TQkPixelFormat format = dib.GetPixelFormat();
    // RLE pixel formats are converted to 24 bits here so every caller works on unpacked pixels;
    // any exception from loading or converting becomes false.
    if (format == qkpf4BitRLE || format == qkpf8BitRLE) dib.SetPixelFormat(qkpf24Bit);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Builds a little-endian 32-bit value from the four bytes at offset at; the caller must already
// have checked that those bytes exist. For example the bytes 0C 00 00 00 give 12.
uint32_t Le32(std::string_view b, size_t at) {
  return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
         uint32_t(uint8_t(b[at + 3])) << 24;
}

// The pixel rows a bitmap file claims and whether its pixels are run-length
// packed, read from its headers alone; false when they are not there.
bool ClaimedRows(std::string_view bytes, int64_t& rows, bool& packed) {
  if (bytes.size() < 26 || bytes.substr(0, 2) != "BM") return false;
  // The header size sits at offset 14. For the core header the height is the 16-bit value at
  // offsets 20-21; otherwise the height is the signed 32-bit value at 22 and the compression is at
  // 30.
  if (Le32(bytes, 14) == 12) {  // the old core header: 16-bit sizes, never packed
    rows = uint8_t(bytes[20]) | uint8_t(bytes[21]) << 8;
    packed = false;
    return true;
  }
  if (bytes.size() < 34) return false;
  // A negative height marks a top-down bitmap, so its magnitude is the row count, e.g. FFFFFFF4 is
  // -12 and gives 12 rows; widening to 64 bits first keeps the magnitude of INT32_MIN
  // representable.
  rows = std::llabs(static_cast<int64_t>(static_cast<int32_t>(Le32(bytes, 22))));
  const uint32_t compression = Le32(bytes, 30);
  // Compression values 1 and 2 are the BMP format's 8-bit and 4-bit run-length encodings.
  packed = compression == 1 || compression == 2;
  return true;
}

QImage DecodeBitmap(std::string_view bytes) {
  QImage image;
  std::istringstream in(std::string(bytes), std::ios::binary);
  LoadBitmapFromStream(image, in);
  return image;
}

QImage Broken() {
  QImage broken;
  DrawBrokenImage(broken);
  return broken;
}

// A received JPEG may claim any size: its header is read, nothing decoded.
TScaledPicture JpegPicture(std::shared_ptr<const std::string> bytes) {
  // FromJpeg reads only the header. A claimed size beyond the limit becomes a drawn notice giving
  // that size and the limit, and any other failure becomes the broken-picture placeholder.
  try {
    return TScaledPicture::FromJpeg(std::move(bytes));
  } catch (const EJPEGTooLarge& e) {
    QImage notice;
    DrawTooLargeImage(notice, QSize(e.Size.Width, e.Size.Height), e.Limit);
    return TScaledPicture(notice);
  } catch (const std::exception&) {
    return TScaledPicture(Broken());
  }
}

}  // namespace

namespace {

TScaledPicture PictureOf(std::string_view name, std::string_view bytes,
                         const std::function<std::shared_ptr<const std::string>()>& jpeg) {
  // The jpeg callback is called only on the JPEG branches, so a bitmap never pays for a shared
  // copy of its bytes. An .FLM name is decided by content: a leading "BM" means bitmap, anything
  // else is tried as JPEG. Any other kind gives an empty picture.
  switch (MediaFileKind(name)) {
    case kMediaBitmap: return TScaledPicture(DecodeBitmap(bytes));
    case kMediaJpeg: return JpegPicture(jpeg());
    case kMediaFlm: return bytes.substr(0, 2) == "BM" ? TScaledPicture(DecodeBitmap(bytes)) : JpegPicture(jpeg());
    default: return {};
  }
}

}  // namespace

TScaledPicture AttachmentPicture(std::string_view name, std::string_view bytes) {
  // The lambda copies the viewed bytes into a new shared string, which the picture may keep after
  // the caller's bytes are gone.
  return PictureOf(name, bytes, [&] { return std::make_shared<const std::string>(bytes); });
}

// The no-op deleter makes a shared_ptr that points at the caller's string without owning it, so
// nothing is freed when the picture drops it.
TScaledPicture AttachmentPictureInPlace(std::string_view name, const std::string& bytes) {
  // A photo's bytes can be tens of megabytes: read where they lie.
  return PictureOf(name, bytes, [&] { return std::shared_ptr<const std::string>(&bytes, [](const std::string*) {}); });
}

QImage DecodeAttachmentPicture(std::string_view name, std::string_view bytes) {
  const TScaledPicture picture = AttachmentPicture(name, bytes);
  // An unknown kind gives a null picture and so a null image; a known kind that fails to render
  // gives the broken placeholder instead.
  if (picture.IsNull()) return {};
  QImage full = picture.Full();
  return full.isNull() ? Broken() : full;
}

bool LoadAttachmentBitmap(std::string_view bytes, QImage& image) {
  TQkDIB dib;
  if (!ReadDIB(bytes, dib)) return false;
  // ToQImage may throw or yield a null image; either way image is left untouched and the result is
  // false.
  try {
    QImage decoded = dib.ToQImage();
    if (decoded.isNull()) return false;
    image = std::move(decoded);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool PictureSize(std::string_view bytes, int& width, int& height) {
  TQkDIB dib;
  if (!ReadDIB(bytes, dib)) return false;
  width = dib.GetWidth();
  height = dib.GetHeight();
  return true;
}

bool MakeUserCharacterBitmap(const std::filesystem::path& path, std::string& bytes) {
  try {
    TQkDIB dib;
    dib.LoadFromFile(path);
    const TQkPixelFormat format = dib.GetPixelFormat();
    if (format == qkpf4BitRLE || format == qkpf8BitRLE) dib.SetPixelFormat(qkpf24Bit);
    // Only the width is set to 96 here. The height is written as loaded, and LoadUserCharacters
    // later takes only whole 12-pixel rows of it.
    dib.SetWidth(kUserCharSheetWidth);
    std::ostringstream out(std::ios::binary);
    dib.SaveToStream(out);
    bytes = out.str();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool MailPictures::PictureSize(std::string_view bytes, int& width, int& height) const {
  return qv::PictureSize(bytes, width, height);
}

void MailPictures::UserCharacters(std::string_view name, std::string_view bytes) {
  // The bool from LoadUserCharacters is dropped, so a null list or another name simply loads
  // nothing.
  LoadUserCharacters(name, bytes, userImages_);
}

int AddAttachmentPart(std::string_view partHeaders, std::string_view partBody, AttachmentList& list, int position,
                      TImageList* userImages) {
  // Each wrapper wraps the image list in a MailPictures on the stack, which lives only for the
  // forwarded call.
  MailPictures pictures(userImages);
  return AddAttachmentPart(partHeaders, partBody, list, position, pictures);
}

int CopyAttachment(const MailAttachment& item, AttachmentList& target, TImageList* targetUserImages) {
  MailPictures pictures(targetUserImages);
  return CopyAttachment(item, target, pictures);
}

int AddAttachmentBytes(std::string_view fileName, std::string bytes, std::string_view headers, AttachmentList& list,
                       TImageList* userImages) {
  MailPictures pictures(userImages);
  return AddAttachmentBytes(fileName, std::move(bytes), headers, list, pictures);
}

void ParseStoredMail(std::string_view text, StoredMailFields& mail, AttachmentList* list, TImageList* userImages) {
  if (!list) {
    // Without a list the attachments are not read and userImages goes unused.
    ParseStoredMail(text, mail);
    return;
  }
  MailPictures pictures(userImages);
  ParseStoredMail(text, mail, *list, pictures);
}

bool LoadUserCharacters(std::string_view name, std::string_view bytes, TImageList* images) {
  if (!images || !IsUserCharacterName(name)) return false;
  // The list is cleared before any check, so a rejected sheet leaves it empty rather than holding
  // the previous characters.
  images->Clear();
  // A packed sheet unpacks to whatever height it claims, so one beyond the
  // rows taken is not unpacked at all.
  int64_t claimed = 0;
  bool packed = false;
  // The limit is 1000 rows of 12 pixels, i.e. 12000 pixel rows. A packed sheet claiming 20000 is
  // refused from its header before any decoding; an unpacked one is decoded and then cut short
  // below.
  if (ClaimedRows(bytes, claimed, packed) && packed && claimed > int64_t(kMaxUserCharacterRows) * kUserCharSize)
    return true;
  QImage sheet;
  if (!LoadAttachmentBitmap(bytes, sheet) || sheet.width() != kUserCharSheetWidth) return true;
  // Partial rows are dropped: a 96 x 30 sheet gives 2 rows, which is 16 cells, and its last 6
  // pixel rows are ignored.
  const int rows = std::min(sheet.height() / kUserCharSize, kMaxUserCharacterRows);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < kUserCharsPerRow; ++c)
      images->Add(sheet.copy(c * kUserCharSize, r * kUserCharSize, kUserCharSize, kUserCharSize));
  return true;
}

}  // namespace qv
