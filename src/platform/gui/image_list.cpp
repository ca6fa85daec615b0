/*
 * Stores images scaled to one common size as 32-bit bitmaps, which the list owns. Adding samples
 * the source by nearest pixel and settles the alpha from the mask, the source's fourth bytes or
 * full opacity, in that order. Changing the size empties the list, so it has to be set before
 * images are added.
 */
#include "platform/gui/image_list.h"

#include <QImage>

#include "platform/gui/canvas_device.h"
#include "platform/gui/tbitmap.h"

TImageList::TImageList() = default;
TImageList::~TImageList() = default;

void TImageList::SetSize(int32_t Width, int32_t Height) {
  if (Width == fWidth && Height == fHeight) return;
  fWidth = Width;
  fHeight = Height;
  Clear();
}

void TImageList::Clear() {
  fImages.clear();
}

int32_t TImageList::Add(const TBitmap* Image, const TBitmap* Mask) {
  auto out = std::make_unique<TBitmap>();
  out->SetPixelFormat(pf32bit);
  out->SetSize(fWidth, fHeight);
  QImage* dst = IETBitmapImage(out.get());
  // Starts fully transparent, so a missing Image still adds a blank entry and the returned index
  // stays valid.
  if (dst) dst->fill(0);
  QImage* src = Image ? IETBitmapImage(const_cast<TBitmap*>(Image)) : nullptr;
  QImage* mask = Mask ? IETBitmapImage(const_cast<TBitmap*>(Mask)) : nullptr;
  if (dst && src && !src->isNull()) {
    const bool hasAlpha = Image->PixelFormat() == pf32bit && !mask;
    for (int32_t y = 0; y < fHeight; ++y)
      for (int32_t x = 0; x < fWidth; ++x) {
        // Nearest source pixel: with a source 32 wide and a list 16 wide, x = 15 reads column 30.
        // The product is taken in 64 bits so that it cannot overflow.
        const int sx = int(int64_t(x) * src->width() / fWidth), sy = int(int64_t(y) * src->height() / fHeight);
        const QRgb c = src->pixel(sx, sy);
        int a = 255;
        if (hasAlpha) {
          // 32-bit TBitmap rows keep their fourth byte as alpha.
          const uint8_t* row = static_cast<const uint8_t*>(const_cast<TBitmap*>(Image)->ScanLine(sy));
          a = row[4 * sx + 3];
        }
        if (mask && !mask->isNull()) {
          const int mx = int(int64_t(x) * mask->width() / fWidth), my = int(int64_t(y) * mask->height() / fHeight);
          // The mask is inverted into alpha: black (0) gives 255, white (255) gives 0, and greys
          // fall between.
          a = 255 - qGray(mask->pixel(mx, my));
        }
        uint8_t* d = static_cast<uint8_t*>(out->ScanLine(y)) + 4 * x;
        d[0] = uint8_t(qBlue(c));
        d[1] = uint8_t(qGreen(c));
        d[2] = uint8_t(qRed(c));
        d[3] = uint8_t(a);
      }
  }
  fImages.push_back(std::move(out));
  return int32_t(fImages.size()) - 1;
}

const TBitmap* TImageList::GetBitmap(int32_t Index) const {
  if (Index < 0 || Index >= Count()) return nullptr;
  return fImages[size_t(Index)].get();
}
