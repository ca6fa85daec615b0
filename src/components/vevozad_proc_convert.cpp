// TVevozAdProc: colour reduction, black and white, grey, sepia and 24-bit conversion. These
// change the whole image (no selection box) and frame themselves: format check, undo entry,
// the work, Update, DoFinishWork.
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/bw_convert.h"
#include "bitmap/color_reduce.h"
#include "bitmap/gray_sepia.h"
#include "codecs/extra/wic_format_converter.h"
#include "core/message_words.h"
#include "core/string_helpers.h"
#include "platform/gui/tbitmap.h"
#include "platform/rtl/errors.h"
#include "components/vevozad_proc.h"

namespace {

// Reduces colours, converts between pixel formats and makes black-and-white, grey or sepia images.
// The converter commands and the black-and-white commands each share a helper that does the
// preparation, the update and the finish around the differing work. Grey and sepia go through
// RunFramed and pass its box to the engine, whereas the other commands hand over the complete
// bitmap. In all of them the preparation comes first, and a refusal there ends the command before
// any pixel work.
const TIEPixelFormatSet k24{ie24RGB};
const TIEPixelFormatSet kConvertible{ie1g, ie8p, ie8g, ie16g, ie24RGB, ieCMYK, ie48RGB};

// The frame of the two converter commands around the converter's work: the image takes the
// result only when there is one (a check or a refused conversion leaves it as it was).
bool RunConverter(TVevozAdProc& Proc, TIEWICFormatConverter& Converter, TIEPixelFormat PixelFormat,
                  bool CheckParametersOnly, int32_t OpID) {
  if (!Proc.PrepareForEdit(kConvertible, LookupMessageWord(IEMsg_ConvertToPalette), OpID)) return false;
  Proc.SetProgressTask(ietProcessing);
  TIEBitmap result;
  const bool ok = Converter.Convert(Proc.IEBitmap(), &result, PixelFormat, CheckParametersOnly, Proc.OnProgress, &Proc);
  Proc.CheckLegacyBitmap(result.PixelFormat());
  Proc.IEBitmap()->AssignImage(&result);
  Proc.Update();
  Proc.DoFinishWork();
  return ok;
}

} // namespace

// The number of colours is formatted into the undo caption, so the entry for 16 colours can be
// told from the one for 256.
void TVevozAdProc::ConvertTo(int32_t NumColors, TIEDitherMethod DitherMethod) {
  if (!PrepareForEdit(k24, IEFormatInvariant(LookupMessageWord(IEMsg_ConvertToXColors), {int64_t(NumColors)}), 26))
    return;
  _IEConvertToColors(fIEBitmap, NumColors, DitherMethod, this, OnProgress);
  Update();
  DoFinishWork();
}

bool TVevozAdProc::ConvertTo(TIEPixelFormat PixelFormat, TIEPaletteType PaletteType, TIEDitherType DitherType,
                             bool CheckParametersOnly) {
  TIEWICFormatConverter converter;
  converter.SetPaletteType(IEConverterPaletteNumber(PaletteType));
  converter.SetDitherType(IEConverterDitherNumber(DitherType));
  return RunConverter(*this, converter, PixelFormat, CheckParametersOnly, 27);
}

bool TVevozAdProc::ConvertTo(TIEPixelFormat PixelFormat, std::span<const TRGB> Palette, TIEDitherType DitherType,
                             bool CheckParametersOnly) {
  TIEWICFormatConverter converter;
  // No predefined palette type is chosen here, because the colours come from the caller through
  // SetPalette.
  converter.SetPaletteType(0);
  converter.SetDitherType(IEConverterDitherNumber(DitherType));
  converter.SetPalette(Palette);
  return RunConverter(*this, converter, PixelFormat, CheckParametersOnly, 29);
}

void TVevozAdProc::ConvertToPalette(int32_t NumColors, TRGB* OutPalette, TIEDitherMethod DitherMethod) {
  // Zero colours is a request for nothing and returns before the preparation, so no undo entry is
  // left behind.
  if (NumColors == 0) return;
  if (!PrepareForEdit(k24, LookupMessageWord(IEMsg_ConvertToPalette), 35)) return;
  SetProgressTask(ietProcessing);
  _IEConvertToPaletteColors(fIEBitmap, NumColors, OutPalette, DitherMethod, this, OnProgress);
  Update();
  DoFinishWork();
}

namespace {

// The frame of the black-and-white commands around Work.
template <typename F>
void RunMonochrome(TVevozAdProc& Proc, bool SetTask, int32_t OpID, F&& Work) {
  // The preparation is the only step that can stop the command; after it Work runs with the image
  // in 24-bit format.
  if (!Proc.PrepareForEdit(TIEPixelFormatSet{ie24RGB}, LookupMessageWord(IEMsg_Monochrome), OpID)) return;
  if (SetTask) Proc.SetProgressTask(ietProcessing);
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
  // The one caller that passes false, so the helper does not set the progress task for it.
  RunMonochrome(*this, false, 30, [&] { _IEBitmapToBWFloydSteinberg(fIEBitmap, this, OnProgress); });
}

void TVevozAdProc::ConvertToBWLocalThreshold(int32_t WinSize, TIEThreshMode Mode, int32_t Offset) {
  RunMonochrome(*this, true, 31,
                [&] { _IELocalThreshold(fIEBitmap, fIEBitmap, WinSize, this, OnProgress, Offset, Mode); });
}

void TVevozAdProc::ConvertToGray() {
  RunFramed(k24, IEMsg_ConvertToGray, 34, [&](TIEBitmap* proc, TIEMask*, const TRect& r) {
    // The engine takes the bottom before the right edge, the reverse of the usual order. Both are
    // int32_t, so swapping them would still compile.
    _IEConvertToGray24(proc, r.Left, r.Top, this, OnProgress, r.Bottom, r.Right);
  });
}

void TVevozAdProc::ConvertToSepia(int32_t Depth) {
  RunFramed(k24, IEMsg_Sepia, 36, [&](TIEBitmap* proc, TIEMask*, const TRect& r) {
    _IEConvertToSepia24(proc, r.Left, r.Top, this, OnProgress, Depth, r.Bottom, r.Right);
  });
}

void TVevozAdProc::ConvertTo24Bit() {
  // Only a 1-bit image needs this conversion; with any other format the call does nothing and
  // saves no undo entry. The next line applies the same test to fBitmap when there is one.
  if (fIEBitmap && fIEBitmap->PixelFormat() != ie1g) return;
  if (fBitmap && fBitmap->PixelFormat() != pf1bit) return;
  if (!PrepareIEBitmap(TIEPixelFormatSet{ie1g}, true)) return;
  SetProgressTask(ietProcessing);
  if (fAutoUndo) SaveUndo(LookupMessageWord(IEMsg_ConvertTo24bit), ieuImage, true, 28);
  // The conversion reads from this copy while it writes the 24-bit pixels into fIEBitmap, so the
  // source is not overwritten while it is still being read.
  TIEBitmap copy;
  copy.AssignEx(fIEBitmap, false);
  TProgressRec rec;
  IEInitProgressRecP(this, nullptr, rec, OnProgress);
  _IEBitmap1To24(&copy, fIEBitmap, rec);
  Update();
  DoFinishWork();
}
