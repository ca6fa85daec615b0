/*
 * Stores a bitmap as a QImage plus the size, pixel format and colour table the caller set, and
 * keeps those in step through resizing, conversion and copying. Operations that can run out of
 * memory build the new image first and replace the old one only once it exists. Sharing rests on
 * Qt's reference-counted images together with links in both directions between the bitmaps.
 * Writable access goes through KeepPixels first, which gives linked bitmaps their own copies,
 * while const access skips it.
 */
#include "platform/gui/tbitmap.h"

#include <QImage>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gui/canvas.h"
#include "platform/gui/canvas_device.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/sysutils.h"

// A null Image cannot hold a colour table or a size, so Format, ColorTable, W and H are kept
// beside it and applied when MakeImage next allocates pixels.
struct TBitmap::TImpl {
  QImage Image;                     // null while either side is 0
  int32_t W = 0, H = 0;             // the sizes as set (one may be 0 while the other is not)
  TPixelFormat Format = pfDevice;   // what the caller set (pfDevice is stored as pf24bit)
  std::vector<TRGBQuad> ColorTable; // 2 entries for pf1bit, 256 for pf8bit, none otherwise
  std::vector<TBitmap*> Sharers;    // bitmaps that showed this one's pixels (SharePixels)
  TBitmap* SharedFrom = nullptr;    // the bitmap whose pixels this one showed last
};

namespace {

// Format_Invalid marks the formats that cannot be stored; SetPixelFormat tests for it before
// changing anything.
QImage::Format QtFormat(TPixelFormat pf) {
  switch (pf) {
  case pf1bit:
    return QImage::Format_Mono;
  case pf8bit:
    return QImage::Format_Indexed8;
  case pf15bit:
    return QImage::Format_RGB555;
  case pf16bit:
    return QImage::Format_RGB16;
  case pf32bit:
    return QImage::Format_ARGB32;
  case pfDevice:
  case pf24bit:
    return QImage::Format_BGR888;
  default:
    return QImage::Format_Invalid;
  }
}

std::vector<TRGBQuad> DefaultTable(TPixelFormat pf) {
  std::vector<TRGBQuad> t;
  if (pf == pf1bit) {
    t = {TRGBQuad{0, 0, 0, 0}, TRGBQuad{255, 255, 255, 0}};
  } else if (pf == pf8bit) {
    t.resize(256);
    for (int i = 0; i < 256; ++i)
      t[size_t(i)] = TRGBQuad{uint8_t(i), uint8_t(i), uint8_t(i), 0};
  }
  return t;
}

QList<QRgb> ColorTableToQt(const std::vector<TRGBQuad>& t) {
  QList<QRgb> q;
  q.reserve(qsizetype(t.size()));
  for (const auto& e : t)
    q.push_back(qRgb(e.rgbRed, e.rgbGreen, e.rgbBlue));
  return q;
}

// The result has exactly count entries: a shorter Qt table leaves the rest black, a longer one is
// cut. rgbReserved stays 0 because Monochrome compares whole entries.
std::vector<TRGBQuad> FromQt(const QList<QRgb>& q, size_t count) {
  std::vector<TRGBQuad> t(count);
  for (size_t i = 0; i < count && i < size_t(q.size()); ++i)
    t[i] = TRGBQuad{uint8_t(qBlue(q[qsizetype(i)])), uint8_t(qGreen(q[qsizetype(i)])),
                    uint8_t(qRed(q[qsizetype(i)])), 0};
  return t;
}

// Qt reports a failed allocation as a null image; callers turn that into an exception here.
[[noreturn]] void NoMemory(int32_t w, int32_t h) {
  throw EIEException("Out of memory: a bitmap of " + std::to_string(w) + " x " + std::to_string(h) +
                     " pixels cannot be allocated");
}

// A zero-filled image of the given size and format with the colour table applied.
QImage MakeImage(int32_t w, int32_t h, TPixelFormat pf, const std::vector<TRGBQuad>& table) {
  // An empty side is a valid size, so it gives a null image rather than an error.
  if (w <= 0 || h <= 0) return QImage();
  QImage img(w, h, QtFormat(pf));
  if (img.isNull()) NoMemory(w, h);
  // A window-sized buffer is faulted in by the clearing below: a fault per 2 MB where the system
  // allows, rather than one per 4 KB.
  IEAdviseHugePages(img.bits(), int64_t(img.sizeInBytes()));
  std::memset(img.bits(), 0, size_t(img.sizeInBytes()));
  if (!table.empty()) img.setColorTable(ColorTableToQt(table));
  return img;
}

} // namespace

TBitmap::TBitmap() : fImpl(std::make_unique<TImpl>()) {}
TBitmap::~TBitmap() {
  // Links are cut in both directions so that neither side keeps a dangling pointer. Sharers can go
  // on showing the pixels, as their QImage holds its own reference.
  TImpl& d = *fImpl;
  if (d.SharedFrom) std::erase(d.SharedFrom->fImpl->Sharers, this);
  for (TBitmap* s : d.Sharers) s->fImpl->SharedFrom = nullptr;
}

// About to write: bitmaps that still show these pixels take a copy first, so that the pixels
// stay where they are (rows handed out before keep addressing them).
void TBitmap::KeepPixels() {
  TImpl& d = *fImpl;
  // A detached image has no other holder, so writing cannot disturb anyone and no copy is needed.
  if (d.Sharers.empty() || d.Image.isNull() || d.Image.isDetached()) return;
  for (TBitmap* s : d.Sharers) {
    QImage& other = s->fImpl->Image;
    // Sharers lists past links too: one that was written, resized or reassigned since then has
    // other pixels and is skipped. Once the listed sharers let go, and if nobody else holds the
    // image, scanLine has no reason to detach and move it.
    if (!other.isNull() && other.constBits() == d.Image.constBits()) {
      QImage copy = other.copy();
      if (copy.isNull()) NoMemory(s->fImpl->W, s->fImpl->H);
      other = std::move(copy);
    }
  }
}

void TBitmap::SetModified(bool Value) {
  // The flag is set before the event, so a handler already sees Modified as true. Each call with
  // true raises OnChange, even when the flag was set before.
  fModified = Value;
  if (Value && OnChange) OnChange(this);
}

TCanvas* TBitmap::Canvas() {
  if (!fCanvas) fCanvas = std::make_unique<TCanvas>(this);
  return fCanvas.get();
}

int32_t TBitmap::Width() const {
  return fImpl->W;
}
int32_t TBitmap::Height() const {
  return fImpl->H;
}

// The other side is passed on as stored, even when there are no pixels yet: on a new bitmap
// SetWidth(10) only records 10 x 0, and SetHeight(5) then allocates 10 x 5.
void TBitmap::SetWidth(int32_t Value) {
  SetSize(Value, fImpl->H);
}
void TBitmap::SetHeight(int32_t Value) {
  SetSize(fImpl->W, Value);
}

void TBitmap::SetSize(int32_t NewWidth, int32_t NewHeight) {
  NewWidth = std::max(NewWidth, 0);
  NewHeight = std::max(NewHeight, 0);
  TImpl& d = *fImpl;
  // An unchanged size keeps the image, and with it the row addresses handed out earlier.
  if (NewWidth == d.W && NewHeight == d.H) return;
  QImage img = MakeImage(NewWidth, NewHeight, d.Format, d.ColorTable);
  if (!img.isNull() && !d.Image.isNull()) {
    // Rows are copied as whole padded lines, limited to the shorter one: going from 5 to 3 pixels
    // at 24 bits copies min(16, 12) = 12 bytes.
    const qsizetype bytes = std::min(img.bytesPerLine(), d.Image.bytesPerLine());
    const int rows = std::min(img.height(), d.Image.height());
    for (int y = 0; y < rows; ++y)
      std::memcpy(img.scanLine(y), d.Image.constScanLine(y), size_t(bytes));
    // Bits of a partial last byte past the old width must read as cleared.
    if (d.Format == pf1bit && NewWidth > d.W && (d.W % 8) != 0) {
      // For an old width of 10, last is 1 and keep is the low byte of 0xFF00 >> 2, which is 0xC0:
      // pixels 8 and 9 survive and the other six bits are cleared.
      const int last = d.W / 8;
      const uint8_t keep = uint8_t(0xFF00 >> (d.W % 8));
      for (int y = 0; y < rows; ++y)
        img.scanLine(y)[last] &= keep;
    }
  }
  d.Image = std::move(img);
  d.W = NewWidth;
  d.H = NewHeight;
}

TPixelFormat TBitmap::PixelFormat() const {
  return fImpl->Format;
}

void TBitmap::SetPixelFormat(TPixelFormat Value) {
  TImpl& d = *fImpl;
  if (Value == d.Format) return;
  if (QtFormat(Value) == QImage::Format_Invalid) throw EIEException("Pixel format not supported by TBitmap");
  std::vector<TRGBQuad> table = DefaultTable(Value);
  if (!d.Image.isNull()) {
    QImage conv;
    if (Value == pf8bit) {
      // Our own table: a grey ramp, so that grey images keep their values exactly.
      conv = d.Image.convertToFormat(QImage::Format_Indexed8, ColorTableToQt(table),
                                     Qt::ThresholdDither | Qt::AvoidDither);
    } else {
      conv = d.Image.convertToFormat(QtFormat(Value), Qt::ThresholdDither | Qt::AvoidDither);
      // The converted bits are indices into the table Qt chose, so that table replaces the default
      // one to keep the colours right.
      if (Value == pf1bit) table = FromQt(conv.colorTable(), 2);
    }
    if (conv.isNull()) NoMemory(d.W, d.H);
    // Converting between pfDevice and pf24bit changes nothing for Qt, which may return the same
    // shared image; detaching gives this bitmap its own pixels.
    conv.detach();
    d.Image = std::move(conv);
  }
  d.Format = Value;
  d.ColorTable = std::move(table);
  if (!d.Image.isNull() && !d.ColorTable.empty()) d.Image.setColorTable(ColorTableToQt(d.ColorTable));
}

bool TBitmap::Monochrome() const {
  const TImpl& d = *fImpl;
  return d.Format == pf1bit && d.ColorTable.size() == 2 && d.ColorTable[0] == TRGBQuad{0, 0, 0, 0} &&
         d.ColorTable[1] == TRGBQuad{255, 255, 255, 0};
}

void TBitmap::SetMonochrome(bool Value) {
  if (Value) {
    SetPixelFormat(pf1bit);
    // SetPixelFormat does nothing on a bitmap that is already pf1bit, so the table is set here as
    // well. The bits stay as they are; only the colours they stand for change.
    const std::vector<TRGBQuad> bw = DefaultTable(pf1bit);
    SetDIBColorTable(0, 2, bw.data());
  } else if (fImpl->Format == pf1bit) {
    SetPixelFormat(pf8bit);
  }
}

void* TBitmap::ScanLine(int32_t Row) {
  TImpl& d = *fImpl;
  // The null test matters for a bitmap of width 0 and height 5, where row 2 is in range but has no
  // pixels.
  if (Row < 0 || Row >= d.H || d.Image.isNull()) throw EIEException("Scan line index out of range");
  KeepPixels();
  return d.Image.scanLine(Row);
}

const void* TBitmap::ScanLine(int32_t Row) const {
  const TImpl& d = *fImpl;
  if (Row < 0 || Row >= d.H || d.Image.isNull()) throw EIEException("Scan line index out of range");
  return d.Image.constScanLine(Row);
}

int64_t TBitmap::RowLength() const {
  return fImpl->Image.isNull() ? 0 : int64_t(fImpl->Image.bytesPerLine());
}

int32_t TBitmap::ColorTableSize() const {
  return int32_t(fImpl->ColorTable.size());
}

int32_t TBitmap::GetDIBColorTable(int32_t Start, int32_t Count, TRGBQuad* Colors) const {
  const auto& t = fImpl->ColorTable;
  if (Start < 0 || Count <= 0 || !Colors || size_t(Start) >= t.size()) return 0;
  // With 256 entries, Start 250 and Count 10 give n = 6.
  const int32_t n = std::min<int32_t>(Count, int32_t(t.size()) - Start);
  std::copy_n(t.begin() + Start, n, Colors);
  return n;
}

int32_t TBitmap::SetDIBColorTable(int32_t Start, int32_t Count, const TRGBQuad* Colors) {
  TImpl& d = *fImpl;
  if (Start < 0 || Count <= 0 || !Colors || size_t(Start) >= d.ColorTable.size()) return 0;
  KeepPixels();
  const int32_t n = std::min<int32_t>(Count, int32_t(d.ColorTable.size()) - Start);
  for (int32_t i = 0; i < n; ++i) {
    d.ColorTable[size_t(Start + i)] = Colors[i];
    // Cleared so that a black and white table passes the exact comparison in Monochrome.
    d.ColorTable[size_t(Start + i)].rgbReserved = 0;
  }
  if (!d.Image.isNull()) d.Image.setColorTable(ColorTableToQt(d.ColorTable));
  return n;
}

int32_t TBitmap::GetPaletteEntries(int32_t Start, int32_t Count, TPaletteEntry* Entries) const {
  if (Count <= 0 || !Entries) return 0;
  std::vector<TRGBQuad> q(static_cast<size_t>(Count));
  const int32_t n = GetDIBColorTable(Start, Count, q.data());
  for (int32_t i = 0; i < n; ++i)
    Entries[i] = TPaletteEntry{q[size_t(i)].rgbRed, q[size_t(i)].rgbGreen, q[size_t(i)].rgbBlue, 0};
  return n;
}

int32_t TBitmap::SetPaletteEntries(int32_t Start, int32_t Count, const TPaletteEntry* Entries) {
  if (Count <= 0 || !Entries) return 0;
  // All Count entries are read before the table size is checked, so the caller must supply that
  // many even if fewer are stored.
  std::vector<TRGBQuad> q(static_cast<size_t>(Count));
  for (int32_t i = 0; i < Count; ++i)
    q[size_t(i)] = TRGBQuad{Entries[i].peBlue, Entries[i].peGreen, Entries[i].peRed, 0};
  return SetDIBColorTable(Start, Count, q.data());
}

void TBitmap::Assign(const TBitmap* Source) {
  if (Source == this) return;
  TImpl& d = *fImpl;
  // Only size and pixels are dropped; format and colour table remain for the next SetSize.
  if (!Source) {
    d.Image = QImage();
    d.W = d.H = 0;
    return;
  }
  const TImpl& s = *Source->fImpl;
  QImage copy = s.Image.copy(); // a deep copy: pixels are never shared between bitmaps
  if (!s.Image.isNull() && copy.isNull()) NoMemory(s.W, s.H);
  d.Image = std::move(copy);
  d.W = s.W;
  d.H = s.H;
  d.Format = s.Format;
  d.ColorTable = s.ColorTable;
}

void TBitmap::SharePixels(TBitmap& Source) {
  if (&Source == this) return;
  TImpl& d = *fImpl;
  TImpl& s = *Source.fImpl;
  // Sharing again from the same Source adds no second entry, and a new Source first removes the
  // old link. A bitmap is thus in one Sharers list at most, which the destructor relies on.
  if (d.SharedFrom != &Source) {
    if (d.SharedFrom) std::erase(d.SharedFrom->fImpl->Sharers, this);
    s.Sharers.push_back(this);
    d.SharedFrom = &Source;
  }
  d.Image = s.Image; // Qt's implicit sharing: a write here detaches, Source keeps its pixels
  d.W = s.W;
  d.H = s.H;
  d.Format = s.Format;
  d.ColorTable = s.ColorTable;
}

bool TBitmap::SharesPixelsWith(const TBitmap& Other) const {
  const QImage& a = fImpl->Image;
  const QImage& b = Other.fImpl->Image;
  // Two empty bitmaps both have null addresses, so the null test keeps them from counting as
  // shared.
  return &Other != this && !a.isNull() && a.constBits() == b.constBits();
}

QImage* IETBitmapImage(TBitmap* Bitmap) {
  if (!Bitmap || Bitmap->Impl()->Image.isNull()) return nullptr;
  // This happens once per call; a pointer kept across a later SharePixels has not had this step
  // again.
  Bitmap->KeepPixels(); // the caller may write
  return &Bitmap->Impl()->Image;
}

const QImage* IETBitmapImage(const TBitmap* Bitmap) {
  if (!Bitmap || Bitmap->Impl()->Image.isNull()) return nullptr;
  return &Bitmap->Impl()->Image;
}
