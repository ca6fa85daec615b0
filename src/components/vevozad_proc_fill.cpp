// Fills and clearing of TVevozAdProc.
#include "bitmap/mask.h"
#include "core/message_words.h"
#include "core/numeric.h"
#include "platform/rtl/errors.h"
#include "processing/fill.h"
#include "components/vevozad_proc.h"

#include "bitmap/ie_canvas.h"

namespace {

constexpr int32_t kFillCode = 47;

} // namespace

// The bitmap's rectangle fills take inclusive corners; the frame's right and bottom are
// exclusive, so they are passed one less (else a selection would gain a column and a row).

void TVevozAdProc::Fill(TRGB FillColor) {
  RunFramed(TIEPixelFormatSet{}, IEMsg_Fill, kFillCode, [&](TIEBitmap* proc, TIEMask*, const TRect& r) {
    _IEFill(proc, r.Left, r.Top, r.Right, r.Bottom, OnProgress, this, FillColor);
  });
}

void TVevozAdProc::Fill(TColor FillColor) {
  Fill(ColorToRGBRecord(FillColor));
}

void TVevozAdProc::GradientFill(TColor StartColor, TColor EndColor, TIEGradientDir Direction) {
  RunFramed(TIEPixelFormatSet{}, IEMsg_Fill, kFillCode, [&](TIEBitmap* proc, TIEMask*, const TRect& r) {
    if (r.Width() > 0 && r.Height() > 0)
      proc->GradientFillRect(r.Left, r.Top, r.Right - 1, r.Bottom - 1, double(StartColor), double(EndColor),
                             Direction);
  });
}

void TVevozAdProc::GradientFill(TColor StartColor, TColor EndColor, TIEGDIPlusGradient Direction) {
  if (Direction == gpgHorizontal) return GradientFill(StartColor, EndColor, gdHorizontal);
  if (Direction == gpgVertical) return GradientFill(StartColor, EndColor, gdVertical);
  // The other directions are drawn by the bitmap's antialiased canvas.
  RunFramed(TIEPixelFormatSet{}, IEMsg_Fill, kFillCode, [&](TIEBitmap* proc, TIEMask*, const TRect& r) {
    if (r.Width() > 0 && r.Height() > 0) {
      // The canvas fills up to one short of the right and bottom it is given: one more reaches the
      // frame's last column and row.
      TIECanvas* c = proc->IECanvas();
      if (c)
        c->GradientFillRect(TRect{r.Left, r.Top, r.Right + 1, r.Bottom + 1}, StartColor, EndColor, Direction);
    }
  });
}

void TVevozAdProc::AlphaFill(uint8_t Value) {
  RunFramed(TIEPixelFormatSet{}, IEMsg_Fill, kFillCode, [&](TIEBitmap* proc, TIEMask*, const TRect& r) {
    if (r.Width() > 0 && r.Height() > 0)
      proc->AlphaFillRect(r.Left, r.Top, r.Right - 1, r.Bottom - 1, Value, false);
  });
}

void TVevozAdProc::AlphaFill(uint8_t StartValue, uint8_t EndValue, TIEGradientDir Direction) {
  RunFramed(TIEPixelFormatSet{}, IEMsg_Fill, kFillCode, [&](TIEBitmap* proc, TIEMask*, const TRect& r) {
    if (r.Width() > 0 && r.Height() > 0)
      proc->AlphaFillRect(r.Left, r.Top, r.Right - 1, r.Bottom - 1, StartValue, EndValue, Direction);
  });
}

void TVevozAdProc::Clear() {
  if (!PrepareIEBitmap(TIEPixelFormatSet{}, true)) return;
  if (fAutoUndo) SaveUndo(LookupMessageWord(IEMsg_Clear), ieuImage, true, 19);
  fIEBitmap->Fill(double(Background()));
  Update();
  DoFinishWork();
}

void TVevozAdProc::ClearSel(bool ClearAlpha, uint8_t Alpha) {
  if (!PrepareIEBitmap(TIEPixelFormatSet{}, true)) return;
  if (fAutoUndo) SaveUndo(LookupMessageWord(IEMsg_ClearSelection), ieuImage, true, 20);
  int32_t x1, y1, x2, y2;
  TIEMask* mask = nullptr;
  GetReSel(x1, y1, x2, y2, mask);
  if (mask && !mask->IsEmpty()) {
    _IEFillMasked(fIEBitmap, mask, Background());
    if (ClearAlpha) {
      _IEFillMasked(fIEBitmap->AlphaChannel(), mask, Alpha);
      fIEBitmap->AlphaChannel()->SyncFull();
    }
  }
  Update();
  DoFinishWork();
}
