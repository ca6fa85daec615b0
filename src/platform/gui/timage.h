#pragma once
// TImage: the least picture control the imaging layer draws into — a picture holding one TBitmap
// and a control that repaints whenever that bitmap reports a change (TBitmap::SetModified(true)).
// It has no window of its own: a host shows Picture()->Bitmap() when OnPaint fires.
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/rtl/object.h"

class TBitmap;

class TPicture : public TObject {
public:
  TPicture();
  ~TPicture() override;
  // The picture's bitmap, owned by the picture; never null.
  TBitmap* Bitmap() const { return fBitmap.get(); }
  // Raised when the bitmap reports a change.
  std::function<void(TObject* Sender)> OnChange;

private:
  std::unique_ptr<TBitmap> fBitmap;
};

class TImage : public TObject {
public:
  TImage();
  ~TImage() override;
  TPicture* Picture() const { return fPicture.get(); }
  // Asks for a repaint: counts it and raises OnPaint.
  void Invalidate();
  // Repaints asked for since creation.
  int32_t PaintCount() const { return fPaintCount; }
  std::function<void(TObject* Sender)> OnPaint;

private:
  std::unique_ptr<TPicture> fPicture;
  int32_t fPaintCount = 0;
};
