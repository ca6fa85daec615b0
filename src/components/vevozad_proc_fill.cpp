// Fills and clearing of TVevozAdProc.
#include "bitmap/mask.h"
#include "core/message_words.h"
#include "core/numeric.h"
#include "platform/rtl/errors.h"
#include "processing/fill.h"
#include "components/vevozad_proc.h"
#include "components/vevozad_proc_rect.h"

#include "bitmap/ie_canvas.h"

namespace {

constexpr int32_t kFillCode = 47;

} // namespace

// The bitmap's rectangle fills take inclusive corners; the frame's right and bottom are
// exclusive, so they are passed one less (else a selection would gain a column and a row).

void TVevozAdProc::Fill(TRGB FillColor) {
  IE_FRAMED(TIEPixelFormatSet{}, IEMsg_Fill, kFillCode,
            _IEFill(proc, x1, y1, x2, y2, OnProgress, this, FillColor));
}

void TVevozAdProc::Fill(TColor FillColor) {
  Fill(ColorToRGBRecord(FillColor));
}

void TVevozAdProc::GradientFill(TColor StartColor, TColor EndColor, TIEGradientDir Direction) {
  IE_FRAMED(TIEPixelFormatSet{}, IEMsg_Fill, kFillCode, {
    if (x2 > x1 && y2 > y1)
      proc->GradientFillRect(x1, y1, x2 - 1, y2 - 1, double(StartColor), double(EndColor), Direction);
  });
}

void TVevozAdProc::GradientFill(TColor StartColor, TColor EndColor, TIEGDIPlusGradient Direction) {
  if (Direction == gpgHorizontal) return GradientFill(StartColor, EndColor, gdHorizontal);
  if (Direction == gpgVertical) return GradientFill(StartColor, EndColor, gdVertical);
  // The other directions are drawn by the bitmap's antialiased canvas.
  IE_FRAMED(TIEPixelFormatSet{}, IEMsg_Fill, kFillCode, {
    if (x2 > x1 && y2 > y1) {
      // The canvas fills up to one short of the right and bottom it is given: one more reaches the
      // frame's last column and row.
      TIECanvas* c = proc->IECanvas();
      if (c) c->GradientFillRect(TRect{x1, y1, x2 + 1, y2 + 1}, StartColor, EndColor, Direction);
    }
  });
}

void TVevozAdProc::AlphaFill(uint8_t Value) {
  IE_FRAMED(TIEPixelFormatSet{}, IEMsg_Fill, kFillCode,
            if (x2 > x1 && y2 > y1) proc->AlphaFillRect(x1, y1, x2 - 1, y2 - 1, Value, false));
}

void TVevozAdProc::AlphaFill(uint8_t StartValue, uint8_t EndValue, TIEGradientDir Direction) {
  IE_FRAMED(TIEPixelFormatSet{}, IEMsg_Fill, kFillCode,
            if (x2 > x1 && y2 > y1)
                proc->AlphaFillRect(x1, y1, x2 - 1, y2 - 1, StartValue, EndValue, Direction));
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
