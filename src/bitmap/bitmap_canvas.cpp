// TIEBitmap's canvas of TBitmap storage. The effect chain's members live with the chain
// (components/effects_chain.cpp).
#include <memory>

#include "bitmap/bitmap.h"
#include "bitmap/ie_canvas.h"
#include "core/numeric.h"
#include "platform/gui/canvas.h"
#include "platform/gui/tbitmap.h"
#include "platform/rtl/errors.h"

// The canvas of the platform TBitmap that holds the pixels; an image stored elsewhere moves to
// TBitmap storage first. Formats a TBitmap cannot hold raise instead of losing the image.
TCanvas* TIEBitmap::Canvas() {
  if (fLocation == ieTBitmap && !fBitmap) return nullptr;
  if (fLocation != ieTBitmap) {
    if (fPixelFormat == ieNull) SetPixelFormat(ie24RGB);
    if (!IsEmpty() && fPixelFormat != ie1g && fPixelFormat != ie8p && fPixelFormat != ie8g &&
        fPixelFormat != ie24RGB && fPixelFormat != ie32RGB)
      throw EIEException("A canvas cannot draw on an image in pixel format " +
                         std::to_string(int(fPixelFormat)));
  }
  // VclBitmap orients the TBitmap's canvas to this bitmap's rows.
  TBitmap* b = VclBitmap();
  return b ? b->Canvas() : nullptr;
}
TIECanvas* TIEBitmap::IECanvas() {
  if (!fIECanvas) {
    TCanvas* c = Canvas();
    if (!c) return nullptr;
    fIECanvas = std::make_unique<TIECanvas>(c, true, true);
  }
  return fIECanvas.get();
}
// Drawing on an alpha channel with the canvas: the channel becomes an 8-bit grey TBitmap and the
// pen and brush draw the grey Value.
void TIEBitmap::SetCanvasCurrentAlpha(int32_t Value) {
  if (Value == fCanvasCurrentAlpha) return;
  if (fCanvasCurrentAlpha == -1) {
    SetLocation(ieTBitmap);
    SetPixelFormat(ie8g);
  }
  if (Value != -1) {
    TCanvas* c = Canvas();
    if (c) {
      const TColor grey = static_cast<TColor>(0x02000000 + (Value & 0xFF) * 0x010101);
      c->Pen()->SetColor(grey);
      c->Brush()->SetColor(grey);
    }
  }
  fCanvasCurrentAlpha = Value;
}
TIECanvas* TIEBitmap::CreateROICanvas(const TRect& Rect, bool AntiAlias, bool UseGDIPlus,
                                      bool PerformAlphaCompositing) {
  int32_t x1 = Rect.Left, y1 = Rect.Top, x2 = Rect.Right, y2 = Rect.Bottom;
  IEOrderCoordinates(x1, y1, x2, y2);
  std::unique_ptr<TIEBitmap> roi = CreateROIBitmap(Rect, PerformAlphaCompositing ? ieNull : ie24RGB,
                                                   PerformAlphaCompositing);
  TCanvas* c = roi->Canvas();
  if (!c) throw EIEException("The region cannot be drawn on");
  auto canvas = std::make_unique<TIECanvas>(c, AntiAlias, UseGDIPlus);
  TIEBitmap* region = roi.release();
  canvas->SetROIBitmap(region);
  // The region goes back into this bitmap when the canvas is freed: the canvas lets go of the
  // region's TCanvas first, then the region writes itself back as it is freed.
  canvas->OnDestroy = [region](TObject* Sender) {
    auto* self = static_cast<TIECanvas*>(Sender);
    self->ResetTransform();
    self->ReleaseGraphics();
    self->SetROIBitmap(nullptr);
    std::unique_ptr<TIEBitmap> owned(region);
  };
  canvas->Translate(-x1, -y1);
  if (PerformAlphaCompositing)
    canvas->SetCompositingMode(ieCompositingModeSourceCopy, ieCompositingQualityHighQuality);
  return canvas.release();
}
