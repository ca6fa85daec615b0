// The resize and resample entry points of TVevozAdProc.
#include "core/message_words.h"
#include "core/rounding.h"
#include "processing/resample_bitmap.h"
#include "components/vevozad_proc.h"

namespace {

// "Resize Canvas to %dx%d" with the two sizes (in whatever language the word comes).
std::string ResizeCanvasCaption(int32_t W, int32_t H) {
  std::string s = LookupMessageWord(IEMsg_ResizeCanvasXX);
  // Each pass fills the first %d still left, so the width lands in the first and the height in the
  // second. For 640 and 480 the text goes from "%dx%d" to "640x%d" to "640x480". A word with fewer
  // marks ends the loop early and keeps what was filled so far.
  for (int32_t v : {W, H}) {
    const size_t at = s.find("%d");
    if (at == std::string::npos) break;
    s.replace(at, 2, std::to_string(v));
  }
  return s;
}

} // namespace

void TVevozAdProc::ImageResize(int32_t newWidth, int32_t newHeight, TIEHAlign HorizAlign, TIEVAlign VertAlign,
                               int32_t FillAlpha, TColor BackgroundColor) {
  // The refusals here and on the next line come before SaveUndo, so a bad size or an unchanged
  // size leaves no undo entry.
  if (!PrepareIEBitmap(TIEPixelFormatSet{}, true) || newWidth < 1 || newHeight < 1) return;
  if (fIEBitmap->Width() == newWidth && fIEBitmap->Height() == newHeight) return;
  if (fAutoUndo) SaveUndo(ResizeCanvasCaption(newWidth, newHeight), ieuImage, true, 83);
  // Runs after SaveUndo, so the entry still holds the image from before Clear. Both sides must be
  // below 2: a 1x50 image is not cleared.
  if (fIEBitmap->Width() < 2 && fIEBitmap->Height() < 2) Clear();
  // A colour of -1 asks for the component's own Background().
  const TColor bg = BackgroundColor == -1 ? Background() : BackgroundColor;
  fIEBitmap->Resize(newWidth, newHeight, double(bg), FillAlpha, HorizAlign, VertAlign);
  Update();
  DoFinishWork();
}

void TVevozAdProc::ImageResize(int32_t AddLeft, int32_t AddTop, int32_t AddRight, int32_t AddBottom,
                               int32_t FillAlpha, TColor BackgroundColor) {
  if (!PrepareIEBitmap(TIEPixelFormatSet{}, true)) return;
  if (AddLeft == 0 && AddTop == 0 && AddRight == 0 && AddBottom == 0) return;
  const int32_t w = fIEBitmap->Width(), h = fIEBitmap->Height();
  if (w < 2 && h < 2) {
    // An image of at most 1x1 is handed to the overload that takes a final size, which clears it
    // first. That overload saves its own undo entry, so this call has to come before the SaveUndo
    // below. A 1x1 image with 99 added on the right and 49 at the bottom asks for 100x50.
    ImageResize(w + AddLeft + AddRight, h + AddTop + AddBottom, iehLeft, ievTop, FillAlpha, -1);
    return;
  }
  // The caption names the final size, not the margins: 100x80 with 10 added left and right and 5
  // added top and bottom reads 120x90.
  if (fAutoUndo)
    SaveUndo(ResizeCanvasCaption(w + AddLeft + AddRight, h + AddTop + AddBottom), ieuImage, true, 83);
  const TColor bg = BackgroundColor == -1 ? Background() : BackgroundColor;
  fIEBitmap->Resize(AddLeft, AddTop, AddRight, AddBottom, double(bg), FillAlpha);
  Update();
  DoFinishWork();
}

void TVevozAdProc::Resample(int32_t NewWidth, int32_t NewHeight, TResampleFilter FilterType,
                            bool MaintainAspectRatio) {
  if (!PrepareIEBitmap(TIEPixelFormatSet{}, true)) return;
  const int32_t w = fIEBitmap->Width(), h = fIEBitmap->Height();
  // Completes the two sizes in place, so the tests for an unchanged or unusable size must follow
  // it.
  _IEGetResampleSize(NewWidth, NewHeight, w, h, MaintainAspectRatio);
  if (fIEBitmap->IsEmpty() || (NewWidth == w && NewHeight == h)) return;
  // A request the completion leaves negative (both sides negative) names no size: nothing to do.
  if (NewWidth < 1 || NewHeight < 1) return;
  if (fAutoUndo) SaveUndo(LookupMessageWord(IEMsg_ResizeImage), ieuImage, true, 82);
  TIEBitmap scaled;
  // The image is the source here, so the result goes to a bitmap of its own and replaces the image
  // only once it is complete.
  ResampleTo(&scaled, NewWidth, NewHeight, FilterType, MaintainAspectRatio);
  fIEBitmap->AssignEx(&scaled, false);
  Update();
  DoFinishWork();
}

void TVevozAdProc::Resample(double ScaleBy, TResampleFilter FilterType) {
  if (!PrepareIEBitmap(TIEPixelFormatSet{}, true) || fIEBitmap->IsEmpty() || ScaleBy == 0) return;
  // Both sides are worked out and rounded here, so the aspect ratio flag is false. A 101x49 image
  // scaled by 0.25 gives 25.25 and 12.25, hence 25x12.
  Resample(int32_t(IERound(fIEBitmap->Width() * ScaleBy)), int32_t(IERound(fIEBitmap->Height() * ScaleBy)),
           FilterType, false);
}

void TVevozAdProc::ResampleTo(TIEBitmap* Target, int32_t TargetWidth, int32_t TargetHeight,
                              TResampleFilter FilterType, bool MaintainAspectRatio) {
  // Every early return in this method comes before Allocate, so Target then stays as the caller
  // passed it.
  if (!Target || !PrepareIEBitmap(TIEPixelFormatSet{}, true) || fIEBitmap->IsEmpty()) return;
  SetProgressTask(ietResampling);
  _IEGetResampleSize(TargetWidth, TargetHeight, fIEBitmap->Width(), fIEBitmap->Height(), MaintainAspectRatio);
  if (TargetWidth < 1 || TargetHeight < 1) { // both sides negative: no size to make
    // This path leaves without DoFinishWork, so the task set above is taken back by hand.
    SetProgressTask(ietUnknown);
    return;
  }
  // The engine call below takes no sizes: Target must already have its final dimensions, and it
  // gets the image's pixel format.
  Target->Allocate(TargetWidth, TargetHeight, fIEBitmap->PixelFormat());
  _IEResampleBitmapTo(fIEBitmap, Target, FilterType, OnProgress, this);
  DoFinishWork();
}
