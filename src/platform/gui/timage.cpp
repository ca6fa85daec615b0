/*
 * Passes a bitmap's change up the ownership chain, from bitmap to picture to image, where it
 * counts a repaint and raises OnPaint.
 */
#include "platform/gui/timage.h"

#include "platform/gui/tbitmap.h"

TPicture::TPicture() : fBitmap(std::make_unique<TBitmap>()) {
  fBitmap->OnChange = [this](TObject*) {
    if (OnChange) OnChange(this);
  };
}

TPicture::~TPicture() = default;

TImage::TImage() : fPicture(std::make_unique<TPicture>()) {
  fPicture->OnChange = [this](TObject*) { Invalidate(); };
}

TImage::~TImage() = default;

void TImage::Invalidate() {
  ++fPaintCount;
  if (OnPaint) OnPaint(this);
}
