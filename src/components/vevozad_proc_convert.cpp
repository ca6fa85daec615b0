// TVevozAdProc: colour reduction, black and white, grey, sepia and 24-bit conversion. These
// change the whole image (no selection box) and frame themselves: format check, undo entry,
// the work, Update, DoFinishWork.
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/bw_convert.h"
#include "bitmap/color_reduce.h"
#include "bitmap/gray_sepia.h"
#include "core/message_words.h"
#include "core/string_helpers.h"
#include "platform/gui/tbitmap.h"
#include "platform/rtl/errors.h"
#include "components/vevozad_proc.h"

namespace {

const TIEPixelFormatSet k24{ie24RGB};

} // namespace

void TVevozAdProc::ConvertTo(int32_t NumColors, TIEDitherMethod DitherMethod) {
  if (!PrepareIEBitmap(k24, true)) return;
  if (fAutoUndo)
    SaveUndo(IEFormatInvariant(LookupMessageWord(IEMsg_ConvertToXColors), {int64_t(NumColors)}), ieuImage, true, 26);
  _IEConvertToColors(fIEBitmap, NumColors, DitherMethod, this, OnProgress);
  Update();
  DoFinishWork();
}

bool TVevozAdProc::ConvertTo(TIEPixelFormat, TIEPaletteType, TIEDitherType, bool) {
  // Raised before the format check, which could already convert the image.
  IENotAvailableYet("TIEWICFormatConverter");
}

bool TVevozAdProc::ConvertTo(TIEPixelFormat, std::span<const TRGB>, TIEDitherType, bool) {
  // Raised before the format check, which could already convert the image.
  IENotAvailableYet("TIEWICFormatConverter");
}

void TVevozAdProc::ConvertToPalette(int32_t NumColors, TRGB* OutPalette, TIEDitherMethod DitherMethod) {
  if (NumColors == 0) return;
  if (!PrepareIEBitmap(k24, true)) return;
  SetProgressTask(ietProcessing);
  if (fAutoUndo) SaveUndo(LookupMessageWord(IEMsg_ConvertToPalette), ieuImage, true, 35);
  _IEConvertToPaletteColors(fIEBitmap, NumColors, OutPalette, DitherMethod, this, OnProgress);
  Update();
  DoFinishWork();
}

namespace {

// The frame of the black-and-white commands around Work.
template <typename F>
void RunMonochrome(TVevozAdProc& Proc, bool SetTask, int32_t OpID, F&& Work) {
  if (!Proc.PrepareIEBitmap(TIEPixelFormatSet{ie24RGB}, true)) return;
  if (SetTask) Proc.SetProgressTask(ietProcessing);
  if (Proc.AutoUndo()) Proc.SaveUndo(LookupMessageWord(IEMsg_Monochrome), ieuImage, true, OpID);
  Work();
  Proc.Update();
  Proc.DoFinishWork();
}

} // namespace

void TVevozAdProc::ConvertToBWThreshold(int32_t Threshold) {
  RunMonochrome(*this, true, 33, [&] {
    TProgressRec rec;
    IEInitProgressRecP(this, nullptr, rec, OnProgress);
    _IEBitmapToBWThreshold(fIEBitmap, Threshold, rec);
  });
}

void TVevozAdProc::ConvertToBWOrdered() {
  RunMonochrome(*this, true, 32, [&] {
    TProgressRec rec;
    IEInitProgressRecP(this, nullptr, rec, OnProgress);
    _IEBitmapToBWOrdered(fIEBitmap, rec);
  });
}

void TVevozAdProc::ConvertToBW_FloydSteinberg() {
  RunMonochrome(*this, false, 30, [&] { _IEBitmapToBWFloydSteinberg(fIEBitmap, this, OnProgress); });
}

void TVevozAdProc::ConvertToBWLocalThreshold(int32_t WinSize, TIEThreshMode Mode, int32_t Offset) {
  RunMonochrome(*this, true, 31,
                [&] { _IELocalThreshold(fIEBitmap, fIEBitmap, WinSize, this, OnProgress, Offset, Mode); });
}

void TVevozAdProc::ConvertToGray() {
  RunFramed(k24, IEMsg_ConvertToGray, 34, [&](TIEBitmap* proc, TIEMask*, const TRect& r) {
    _IEConvertToGray24(proc, r.Left, r.Top, this, OnProgress, r.Bottom, r.Right);
  });
}

void TVevozAdProc::ConvertToSepia(int32_t Depth) {
  RunFramed(k24, IEMsg_Sepia, 36, [&](TIEBitmap* proc, TIEMask*, const TRect& r) {
    _IEConvertToSepia24(proc, r.Left, r.Top, this, OnProgress, Depth, r.Bottom, r.Right);
  });
}

void TVevozAdProc::ConvertTo24Bit() {
  if (fIEBitmap && fIEBitmap->PixelFormat() != ie1g) return;
  if (fBitmap && fBitmap->PixelFormat() != pf1bit) return;
  if (!PrepareIEBitmap(TIEPixelFormatSet{ie1g}, true)) return;
  SetProgressTask(ietProcessing);
  if (fAutoUndo) SaveUndo(LookupMessageWord(IEMsg_ConvertTo24bit), ieuImage, true, 28);
  TIEBitmap copy;
  copy.AssignEx(fIEBitmap, false);
  TProgressRec rec;
  IEInitProgressRecP(this, nullptr, rec, OnProgress);
  _IEBitmap1To24(&copy, fIEBitmap, rec);
  Update();
  DoFinishWork();
}
