// TVevozAdProc: colour ranges, colour casts, transparent colours, chroma-key removal and the
// guess of the key colour. The changes run inside the frame; the guess is a measurement.
#include <algorithm>
#include <memory>

#include "bitmap/bitmap.h"
#include "bitmap/mask.h"
#include "components/vevozad_proc.h"
#include "core/message_words.h"
#include "core/numeric.h"
#include "processing/average_color.h"
#include "processing/chroma_key.h"
#include "processing/color_range.h"

namespace {

// Recolours pixels or makes them transparent, by colour range or by a region started from a seed
// pixel, and finds and removes a chroma key. Overloads taking TColor values, or one colour with a
// tolerance, turn them into TRGB ends and call a main overload, which passes its work to RunFramed
// as a lambda. The lambda receives the bitmap to work on, a mask and a box, so a seed given in
// image coordinates is shifted before use. Removal by pixel reads the key first and starts the
// edit only once it has one.
const TIEPixelFormatSet kRGB24{ie24RGB};

// Red goes into the lowest byte and blue into the third, the reverse of an RRGGBB number: r 255, g
// 128, b 0 gives 0x0080FF.
TColor RGBToColor(TRGB c) {
  return TColor(c.r) | TColor(c.g) << 8 | TColor(c.b) << 16;
}

// A seed of the image in the frame's bitmap: with a selection the frame works on the selection's
// box, whose first pixel is the box's corner.
TPoint SeedInFrame(const TIEBitmap* Proc, const TIEBitmap* Image, const TIEMask* Mask, int32_t X, int32_t Y) {
  // The shift is needed only when the frame works on a bitmap other than the image and the mask
  // has content. With a box corner at (40, 30), the image pixel (45, 32) becomes (5, 2) in the
  // frame's bitmap.
  if (Proc == Image || !Mask || Mask->IsEmpty()) return TPoint{X, Y};
  return TPoint{X - Mask->X1(), Y - Mask->Y1()};
}

} // namespace

void TVevozAdProc::CastColorRange(TRGB BeginColor, TRGB EndColor, TRGB CastColor) {
  RunFramed(kRGB24, IEMsg_CastColorRange, 18, [&](TIEBitmap* proc, TIEMask*, const TRect& r) {
    _IECastColorRange(proc, BeginColor, EndColor, CastColor, r.Left, r.Top, r.Right, r.Bottom, OnProgress,
                      this);
  });
}

void TVevozAdProc::CastColorRange(TColor BeginColor, TColor EndColor, TColor CastColor) {
  CastColorRange(ColorToRGBRecord(BeginColor), ColorToRGBRecord(EndColor), ColorToRGBRecord(CastColor));
}

// The tolerance is turned into a range around OldColor, one end lowered and the other raised by
// it. The third argument is then a TRGB, which selects the range overload and not this one again.
void TVevozAdProc::CastColorRange(TRGB OldColor, TRGB NewColor, int32_t Tolerance) {
  CastColorRange(IEAddToRGB(-Tolerance, OldColor), IEAddToRGB(Tolerance, OldColor), NewColor);
}

int32_t TVevozAdProc::MatchHSVRange(int32_t HueBegin, int32_t HueEnd, int32_t SatBegin, int32_t SatEnd,
                                    int32_t ValBegin, int32_t ValEnd, bool ColorizeMatched, TRGB MatchColor,
                                    bool ColorizeNonMatched, TRGB NonMatchColor) {
  // Stays 0 when the frame does not run the work, so a refused call also reports no matches.
  int32_t count = 0;
  RunFramed(kRGB24, IEMsg_MatchHsvRange, 61, [&](TIEBitmap* proc, TIEMask*, const TRect& r) {
    count = _IEMatchHSVRange(proc, HueBegin, HueEnd, SatBegin, SatEnd, ValBegin, ValEnd, ColorizeMatched,
                             MatchColor, ColorizeNonMatched, NonMatchColor, r.Left, r.Top, r.Right, r.Bottom,
                             OnProgress, this);
  });
  return count;
}

// The frame accepts two formats and each has its own engine: 24-bit pixels take the colour and
// NewAlpha as separate arguments, 32-bit pixels take one packed value with the alpha inside.
void TVevozAdProc::CastColor(int32_t BmpX, int32_t BmpY, TColor NewColor, int32_t Tolerance,
                             int32_t SampleSize, bool MaxFilter, int32_t NewAlpha) {
  RunFramed(TIEPixelFormatSet{ie24RGB, ie32RGB}, IEMsg_FloodFill, 17,
            [&](TIEBitmap* proc, TIEMask* mask, const TRect&) {
              const TPoint seed = SeedInFrame(proc, fIEBitmap, mask, BmpX, BmpY);
              if (proc->PixelFormat() != ie32RGB) {
                _IECastColorRegion(proc, seed.X, seed.Y, NewAlpha, MaxFilter, SampleSize, Tolerance, NewColor,
                                   OnProgress, this);
                return;
              }
              const TRGB c = ColorToRGBRecord(NewColor);
              // A negative NewAlpha means that none was asked for and gives opaque pixels; larger
              // values are capped, so 300 becomes 255 and cannot spill out of the top byte when
              // shifted.
              const uint32_t a = NewAlpha < 0 ? 255 : uint32_t(std::min(NewAlpha, 255));
              // The packed pixel has blue in the lowest byte, unlike TColor, which has red there.
              // Pure red with NewAlpha -1 is passed as 0xFFFF0000.
              _IECastColorRegion32(proc, seed.X, seed.Y, MaxFilter, SampleSize, Tolerance,
                                   uint32_t(c.b) | uint32_t(c.g) << 8 | uint32_t(c.r) << 16 | a << 24,
                                   OnProgress, this);
              // The 32-bit fill writes alpha inside the pixels, so an existing alpha channel is
              // synchronised afterwards, and only if the caller gave an alpha.
              if (NewAlpha >= 0 && proc->HasAlphaChannel()) proc->AlphaChannel()->SyncFull();
            });
}

void TVevozAdProc::CastColor(int32_t BmpX, int32_t BmpY, TRGB NewColor, int32_t Tolerance, int32_t SampleSize,
                             bool MaxFilter, int32_t NewAlpha) {
  CastColor(BmpX, BmpY, RGBToColor(NewColor), Tolerance, SampleSize, MaxFilter, NewAlpha);
}

void TVevozAdProc::CastAlpha(int32_t BmpX, int32_t BmpY, int32_t NewAlpha, int32_t Tolerance,
                             int32_t SampleSize, bool MaxFilter, TColor ColorFill) {
  RunFramed(kRGB24, IEMsg_AlphaFill, 16, [&](TIEBitmap* proc, TIEMask* mask, const TRect&) {
    // The result is dropped: the call is made for its effect on the bitmap, before the region fill
    // that receives NewAlpha.
    proc->AlphaChannel();
    const TPoint seed = SeedInFrame(proc, fIEBitmap, mask, BmpX, BmpY);
    _IECastColorRegion(proc, seed.X, seed.Y, NewAlpha, MaxFilter, SampleSize, Tolerance, ColorFill, OnProgress,
                       this);
  });
}

void TVevozAdProc::SetTransparentColors(TRGB MinColor, TRGB MaxColor, int32_t Alpha) {
  RunFramed(TIEPixelFormatSet{ie1g, ie24RGB, ie32RGB}, IEMsg_TransparentColor, 90,
            [&](TIEBitmap* proc, TIEMask*, const TRect& r) {
              _IESetTransparentColors(proc, MinColor, MaxColor, Alpha, r.Left, r.Top, r.Right, r.Bottom,
                                      OnProgress, this);
            });
}

void TVevozAdProc::SetTransparentColors(TColor MinColor, TColor MaxColor, int32_t Alpha) {
  SetTransparentColors(ColorToRGBRecord(MinColor), ColorToRGBRecord(MaxColor), Alpha);
}

// Same scheme as the tolerance form of CastColorRange: both ends are derived from Color and the
// main overload does the work.
void TVevozAdProc::SetTransparentColors(TRGB Color, int32_t Tolerance, int32_t Alpha) {
  SetTransparentColors(IEAddToRGB(-Tolerance, Color), IEAddToRGB(Tolerance, Color), Alpha);
}

// Frames itself instead of using RunFramed, so it works on the whole image whatever the selection.
// The undo entry has to be saved before the alpha is changed.
void TVevozAdProc::FeatherAlphaEdges(int32_t FeatherDepth) {
  if (!PrepareIEBitmap(TIEPixelFormatSet{}, true)) return;
  if (fAutoUndo) SaveUndo(LookupMessageWord(IEMsg_FeatherEdges), ieuImage, true, 46);
  fIEBitmap->FeatherAlphaEdges(FeatherDepth, false);
  Update();
  DoFinishWork();
}

void TVevozAdProc::RemoveChromaKey(int32_t KeyPixelX, int32_t KeyPixelY, double Tolerance, int32_t Saturation,
                                   int32_t FeatherEdges, int32_t HueReduction, bool RemoveNoise) {
  // The key is read from the image as the removal will see it, without converting the image yet:
  // the removal's undo entry keeps it as it is.
  std::unique_ptr<TIEBitmap> converted;
  TIEBitmap* image = MeasuredImage(TIEPixelFormatSet{ie1g, ie24RGB}, converted);
  if (!image) return;
  TRGB key{0, 0, 0};
  // Only the pair (-1, -1) asks for a guess. A single -1, as in (-1, 5), falls to the next branch
  // and ends the call before an undo entry is saved. The guessed tolerance is discarded, since the
  // caller's Tolerance is the one used.
  if (KeyPixelX == -1 && KeyPixelY == -1) {
    double unused = 0;
    _IEGuessChromaKey(image, key, false, unused);
  } else if (KeyPixelX < 0 || KeyPixelY < 0 || KeyPixelX >= image->Width() || KeyPixelY >= image->Height()) {
    return; // no pixel there to take the key from
  } else {
    key = image->GetPixels(KeyPixelX, KeyPixelY);
  }
  RemoveChromaKey(key, Tolerance, Saturation, FeatherEdges, HueReduction, RemoveNoise);
}

void TVevozAdProc::RemoveChromaKey(TRGB KeyColorRGB, double Tolerance, int32_t Saturation,
                                   int32_t FeatherEdges, int32_t HueReduction, bool RemoveNoise) {
  if (!PrepareForEdit(TIEPixelFormatSet{ie1g, ie24RGB}, LookupMessageWord(IEMsg_RemoveChromaKey), 78)) return;
  // The whole image becomes colour first, so a selection's box and the image keep one format.
  if (fIEBitmap->PixelFormat() == ie1g) fIEBitmap->SetPixelFormat(ie24RGB);
  // The entry is saved above, before the conversions: the frame saves none.
  struct TFrameWithoutUndo {
    TVevozAdProc& Proc;
    // Members are initialised in declaration order, so Proc is already bound when the setting is
    // read here, and the constructor body turns it off only afterwards. Moving this field above
    // Proc would read an unbound reference.
    const bool AutoUndo = Proc.AutoUndo();
    explicit TFrameWithoutUndo(TVevozAdProc& P) : Proc(P) { Proc.SetAutoUndo(false); }
    // Runs on every way out of the method, an exception from the frame included, so the caller's
    // undo setting is restored.
    ~TFrameWithoutUndo() { Proc.SetAutoUndo(AutoUndo); }
    TFrameWithoutUndo(const TFrameWithoutUndo&) = delete;
    TFrameWithoutUndo& operator=(const TFrameWithoutUndo&) = delete;
  } frame(*this);
  RunFramed(TIEPixelFormatSet{ie1g, ie24RGB}, IEMsg_RemoveChromaKey, 78,
            [&](TIEBitmap* proc, TIEMask*, const TRect&) {
              _IERemoveChromaKey(proc, nullptr, Saturation, false, 0, RemoveNoise, HueReduction, FeatherEdges,
                                 Tolerance, KeyColorRGB, OnProgress, this);
            });
}

TRGB TVevozAdProc::GuessChromaKeyColor() {
  double unused = 0;
  return GuessChromaKeyColor(unused);
}

// Without a selection the engine guesses both key and tolerance from the whole image. With one,
// the key is the average colour of the selected area and the tolerance is then measured against
// that average, so the order of the two steps matters.
TRGB TVevozAdProc::GuessChromaKeyColor(double& Tolerance) {
  TRGB result{0, 0, 0};
  // Set before the first check, so that a refused call still leaves a defined tolerance, together
  // with a black key.
  Tolerance = 210.0;
  if (!PrepareIEBitmap(TIEPixelFormatSet{}, true)) return result;
  if (!Selected()) {
    _IEGuessChromaKey(fIEBitmap, result, true, Tolerance);
    return result;
  }
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  TIEBitmap* proc = nullptr;
  TIEMask* mask = nullptr;
  if (!BeginImageAnalysis(kRGB24, x1, y1, x2, y2, proc, mask)) return result;
  int32_t hueRange = 0;
  _IESampleAverageRGB(proc, mask, x1, y1, x2, y2, hueRange, 225, false, result);
  Tolerance = _IEChromaTolerance(proc, mask, x1, y1, x2, y2, result);
  // Closes what BeginImageAnalysis opened, so it comes after the last use of proc and mask.
  EndImageAnalysis(proc);
  DoFinishWork();
  return result;
}
