// TVevozAdProc: crops, automatic crops, tiles, joins, rotation, rotate-and-crop, flips and
// deinterlace. They work on the whole image (never on the selection's box alone) and save their
// own undo entries rather than going through BeginImageProcessing.
#include <cmath>
#include <memory>
#include <string>

#include "bitmap/bitmap.h"
#include "bitmap/mask.h"
#include "components/vevozad_proc.h"
#include "platform/rtl/errors.h"
#include "core/geometry.h"
#include "core/message_words.h"
#include "core/numeric.h"
#include "processing/alpha_rect.h"
#include "processing/crop.h"
#include "processing/flip.h"
#include "processing/join_morph.h"

namespace {

// " -30°" after the word: the angle as the user sees the turn (negated), cut to an integer.
std::string AngleCaption(TMsgLanguageWords Word, double Angle) {
  // The cast to int64_t keeps std::to_string from printing decimals, as in 29.000000. Truncation
  // goes towards zero, so 29.7 becomes 29 and -29.7 becomes -29.
  return LookupMessageWord(Word) + " " + std::to_string(int64_t(std::trunc(IEInvertAngle(Angle)))) + "\u00B0";
}

// The formats the perspective crop samples: one byte per channel.
const TIEPixelFormatSet kPerspectiveFormats{ie8g, ie24RGB, ieCMYK, ieCIELab, ie32RGB};

} // namespace

// ---- Crops ----

void TVevozAdProc::Crop(int32_t x1, int32_t y1, int32_t x2, int32_t y2, TColor FillColor) {
  if (!PrepareIEBitmap(TIEPixelFormatSet{}, true)) return;
  // The corners are inclusive, so a 100 x 50 image is covered by 0, 0, 99, 49. Such a crop returns
  // before an undo entry is saved.
  if (x1 == 0 && y1 == 0 && x2 == fIEBitmap->Width() - 1 && y2 == fIEBitmap->Height() - 1) return;
  // Equal corners pass, since x1 == x2 means a crop one pixel wide.
  if (x1 > x2 || y1 > y2) return;
  if (fAutoUndo) SaveUndo(LookupMessageWord(IEMsg_CropImage), ieuImage, true, 38);
  // A colour of -1 stands for the component's background colour.
  fIEBitmap->Crop(x1, y1, x2, y2, FillColor == -1 ? Background() : FillColor);
  Update();
  DoFinishWork();
}

// Right and Bottom are taken as the last column and row inside the crop, not as one past them.
void TVevozAdProc::Crop(const TRect& Rect, TColor FillColor) {
  Crop(Rect.Left, Rect.Top, Rect.Right, Rect.Bottom, FillColor);
}

// Has no early exit like the upright crop: with automatic undo on, an entry is saved even if the
// rectangle covers the whole image.
void TVevozAdProc::Crop(const TRect& Rect, double Rotation, TIEAntialiasMode AntialiasMode) {
  if (!PrepareIEBitmap(TIEPixelFormatSet{}, true)) return;
  if (fAutoUndo) SaveUndo(LookupMessageWord(IEMsg_CropImage), ieuImage, true, 38);
  _IECropRotated(fIEBitmap, Rect, Rotation, AntialiasMode);
  Update();
  DoFinishWork();
}

void TVevozAdProc::Crop(const std::vector<TDPoint>& Quadrilater) {
  if (!PrepareIEBitmap(TIEPixelFormatSet{}, true)) return;
  // A quadrilateral that gives no picture is refused before anything is saved or converted.
  int32_t w = 0, h = 0;
  // w and h serve just for this check; the crop below gets the quadrilateral again, not the size.
  if (!_IEPerspectiveCropSize(fIEBitmap, Quadrilater, w, h)) return;
  if (!PrepareForEdit(kPerspectiveFormats, LookupMessageWord(IEMsg_CropImage), 38)) return;
  _IECropPerspective(fIEBitmap, Quadrilater);
  Update();
  DoFinishWork();
}

void TVevozAdProc::CropSel(bool TransparencyOnly) {
  if (!PrepareIEBitmap(TIEPixelFormatSet{}, true)) return;
  if (fAutoUndo) SaveUndo(LookupMessageWord(IEMsg_CropToSelection), ieuImage, true, 39);
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  TIEMask* mask = nullptr;
  const bool selected = GetReSel(x1, y1, x2, y2, mask);
  // The rectangle selection of a component without view, as the mask it stands for.
  TIEMask rectMask;
  // GetReSel's x2 and y2 lie one past the selection while SetRectangle takes inclusive corners: x1
  // = 10 and x2 = 20 select columns 10 to 19.
  if (selected && !mask && x2 > x1 && y2 > y1) {
    rectMask.AllocateBits(fIEBitmap->Width(), fIEBitmap->Height(), 1);
    rectMask.SetRectangle(x1, y1, x2 - 1, y2 - 1, 1);
    // mask now points at a local object, so rectMask has to stay declared outside this block.
    mask = &rectMask;
  }
  if (selected && mask && !mask->IsEmpty()) {
    // With TransparencyOnly the image keeps its size and colours, and the selection becomes its
    // alpha channel.
    if (TransparencyOnly) {
      fIEBitmap->AlphaChannel()->CopyFromTIEMask(mask);
      fIEBitmap->AlphaChannel()->SyncFull();
    } else {
      TIEBitmap cut(mask->X2() - mask->X1() + 1, mask->Y2() - mask->Y1() + 1, fIEBitmap->PixelFormat());
      // Pixels of an 8-bit palette image are indices, which would show other colours without the
      // same palette.
      if (fIEBitmap->PixelFormat() == ie8p) fIEBitmap->CopyPaletteTo(&cut);
      // The fill has to come before the masked copy: pixels of the box outside the selection keep
      // this background.
      cut.Fill(double(Background()));
      mask->CopyIEBitmap(&cut, fIEBitmap, true, false, true);
      fIEBitmap->AssignEx(&cut, false);
      fIEBitmap->HasAlphaChannel(true);
    }
  }
  Update();
  DoFinishWork();
}

// Returns the bounds found whether or not it crops, with inclusive corners as Crop expects them.
// The undo entry is left to Crop.
TRect TVevozAdProc::AutoCrop(int32_t Tolerance, TRGB Background, bool DoCrop) {
  if (!PrepareIEBitmap(TIEPixelFormatSet{}, true)) return TRect{};
  TRect r;
  _IEAutoCropBounds(fIEBitmap, Tolerance, Background, r.Left, r.Top, r.Right, r.Bottom);
  if (DoCrop) Crop(r, -1);
  return r;
}

TRect TVevozAdProc::AutoCrop(int32_t Tolerance, TColor Background, bool DoCrop) {
  return AutoCrop(Tolerance, ColorToRGBRecord(Background), DoCrop);
}

TRect TVevozAdProc::AutoCrop2(double BorderRate, bool DoCrop) {
  // The negated test also turns away NaN.
  if (!(BorderRate > 0) || !PrepareIEBitmap(TIEPixelFormatSet{}, true)) return TRect{};
  const TRect r = _IEAutoCrop2Bounds(fIEBitmap, BorderRate);
  if (DoCrop) Crop(r, -1);
  return r;
}

void TVevozAdProc::CropTransparentBorder() {
  if (!PrepareIEBitmap(TIEPixelFormatSet{}, true)) return;
  const TRect r = _IEGetNonTransparentRect(fIEBitmap);
  // A negative edge means that no rectangle was found, so the image is left alone.
  if (r.Right < 0 || r.Bottom < 0) return;
  const bool undo = fAutoUndo;
  // Automatic undo is off while the inner Crop runs, so Crop saves no entry. The old setting must
  // come back on both ways out, or a failed crop would leave undo off for later commands.
  fAutoUndo = false;
  try {
    Crop(r, -1);
  } catch (...) {
    fAutoUndo = undo;
    throw;
  }
  fAutoUndo = undo;
}

// ---- Tiles and joins ----

void TVevozAdProc::MakeTile(int32_t columns, int32_t rows) {
  if (!PrepareIEBitmap(TIEPixelFormatSet{}, true) || columns < 1 || rows < 1) return;
  const int32_t w = fIEBitmap->Width(), h = fIEBitmap->Height();
  // The products are formed in 64 bits so that the limit can be tested: 50000 pixels times 50000
  // columns is 2500000000, above INT32_MAX. The exception comes before the undo entry and the
  // resize, with the image untouched.
  const int64_t tw = int64_t(w) * columns, th = int64_t(h) * rows;
  if (tw > INT32_MAX || th > INT32_MAX) throw EIEException("Invalid size");
  if (fAutoUndo) SaveUndo(LookupMessageWord(IEMsg_TileImage), ieuImage, true, 59);
  // The tiles are drawn from this copy because the image itself is resized to become their target.
  TIEBitmap copy(fIEBitmap);
  fIEBitmap->Resize(int32_t(tw), int32_t(th), 0.0, 255, iehLeft, ievTop);
  const bool alpha = copy.AlphaChannelOpt() != nullptr;
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < columns; ++c)
      copy.CopyRectTo(fIEBitmap, 0, 0, c * w, r * h, w, h, alpha);
  Update();
  DoFinishWork();
}

// A null source stands for the component's own image, so passing null and another bitmap joins the
// current picture with that one. The result is the engine's count; 0 is also returned if the image
// could not be brought to 24 bit.
int32_t TVevozAdProc::JoinBitmaps(TIEBitmap* Source1, TIEBitmap* Source2, bool JoinVertically, TColor BGColor,
                                  bool StripOverlap, double MinEquality, double Coverage) {
  // The join itself saves no entry; a conversion it needs first is undone like any other.
  if (!PrepareConverted(TIEPixelFormatSet{ie24RGB}, LookupMessageWord(IEMsg_ConvertTo24bit), 28) ||
      fIEBitmap->PixelFormat() != ie24RGB)
    return 0;
  // The engine works on copies of its sources, so the image itself may be one of them.
  const int32_t removed = _IEJoinBitmapsEngine(
      fIEBitmap, Source1 ? Source1 : fIEBitmap, Source2 ? Source2 : fIEBitmap, JoinVertically, BGColor,
      StripOverlap, MinEquality, 0.0, 0.5, Coverage, OnProgress, this);
  Update();
  DoFinishWork();
  return removed;
}

// ---- Rotation ----

void TVevozAdProc::Rotate(double Angle, TIEAntialiasMode AntiAliasMode, TColor BackgroundColor) {
  if (Angle == 0 || !PrepareIEBitmap(TIEPixelFormatSet{}, true)) return;
  SetProgressTask(ietRotating);
  if (fAutoUndo) SaveUndo(AngleCaption(IEMsg_Rotate, Angle), ieuImage, true, 84);
  fIEBitmap->RotateEx(Angle, AntiAliasMode, BackgroundColor == -1 ? Background() : BackgroundColor,
                      OnProgress, this);
  Update();
  DoFinishWork();
}

void TVevozAdProc::Rotate(double Angle, bool AntiAlias, TIEAntialiasMode AntiAliasMode,
                          TColor BackgroundColor) {
  // With AntiAlias false the given mode is ignored.
  Rotate(Angle, AntiAlias ? AntiAliasMode : ierNone, BackgroundColor);
}

void TVevozAdProc::RotateAndCrop(double Angle, TIEAntialiasMode AntiAliasMode, double Rate,
                                 TIECropAlgorithm CropAlgorithm) {
  if (!PrepareIEBitmap(TIEPixelFormatSet{}, true)) return;
  if (fAutoUndo) SaveUndo(AngleCaption(IEMsg_RotateAndCrop, Angle), ieuImage, true, 85);
  // The size has to be read before Rotate changes the bitmap, as the crop size is worked out from
  // both the old and the new dimensions.
  const int32_t w = fIEBitmap->Width(), h = fIEBitmap->Height();
  Angle = IEWrapAngle180(Angle);
  Rotate(Angle, AntiAliasMode, -1);
  int32_t nw = 0, nh = 0;
  _IERotateAndCropSize(w, h, Angle, Rate, CropAlgorithm, fIEBitmap->Width(), fIEBitmap->Height(), nw, nh);
  // Resizing around the centre cuts the same amount from opposite sides, which removes the corners
  // the turn added.
  ImageResize(nw, nh, iehCenter, ievCenter, 255, -1);
}

void TVevozAdProc::RotateAndCrop(double Angle, bool AntiAlias, TIEAntialiasMode AntiAliasMode, double Rate) {
  RotateAndCrop(Angle, AntiAlias ? AntiAliasMode : ierNone, Rate, iecaSkewedDocument);
}

// ---- Flip and deinterlace ----

void TVevozAdProc::Flip(TFlipDir dir) {
  if (!PrepareIEBitmap(TIEPixelFormatSet{}, true)) return;
  if (fAutoUndo && dir == fdHorizontal) SaveUndo(LookupMessageWord(IEMsg_FlipHorizontal), ieuImage, true, 48);
  if (fAutoUndo && dir == fdVertical) SaveUndo(LookupMessageWord(IEMsg_FlipVertical), ieuImage, true, 49);
  _IEFlip(fIEBitmap, dir);
  Update();
  DoFinishWork();
}

void TVevozAdProc::Deinterlace(TIEDeinterlaceMode mode) {
  if (!PrepareForEdit(TIEPixelFormatSet{ie24RGB}, LookupMessageWord(IEMsg_Deinterlace), 41) ||
      fIEBitmap->PixelFormat() != ie24RGB)
    return;
  // Modes other than iedDiscard change lines only if the check finds a need. The nested call then
  // takes the first branch, so the recursion ends after one level.
  if (mode == iedDiscard)
    _IEDeinterlaceDiscard(fIEBitmap);
  else if (_IEDeinterlaceNeedsRepair(fIEBitmap))
    Deinterlace(iedDiscard); // a command of its own, with its own entry
  DoFinishWork();
  Update();
}
