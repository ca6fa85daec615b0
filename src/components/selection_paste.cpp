/*
 * Scales the source to the size of the selection's bounding box in a temporary bitmap, converts
 * that to the destination's pixel format and copies it through the mask, or through a copy of the
 * mask combined with the source's alpha.
 */
#include "components/selection_paste.h"

#include "bitmap/bitmap.h"
#include "bitmap/mask.h"
#include "core/geometry.h"
#include "processing/resample_fast.h"

void IEPasteIntoSelection(TIEBitmap* Src, TIEBitmap* Dest, TIEMask* Mask, bool MergeAlpha, bool MaintainAspectRatio,
                          bool CanStretch) {
  if (!Src || !Dest || !Mask || Mask->IsEmpty() || Src->Width() < 1 || Src->Height() < 1) return;
  // X2 and Y2 are inclusive: a mask from 10 to 19 gives a width of 10.
  int32_t bw = Mask->X2() - Mask->X1() + 1, bh = Mask->Y2() - Mask->Y1() + 1;
  if (MaintainAspectRatio) {
    const TSize s = IEFitImageSize(Src->Width(), Src->Height(), bw, bh, CanStretch, false);
    bw = s.cx;
    bh = s.cy;
  }
  if (bw < 1 || bh < 1) return;
  TIEBitmap box(bw, bh, Src->PixelFormat());
  _IENearestStretch(Src, &box, nullptr, nullptr);
  // The caller's selection stays as it is: transparency is taken out of a copy.
  TIEMask merged;
  TIEMask* through = Mask;
  if (Src->HasAlphaChannel()) {
    _IENearestStretch(Src->AlphaChannel(), box.AlphaChannel(), nullptr, nullptr);
    if (MergeAlpha) {
      merged.Assign(Mask);
      // Placed at the mask's top-left corner, since box has its own origin at 0, 0.
      merged.CombineWithAlpha(box.AlphaChannel(), Mask->X1(), Mask->Y1(), false);
      through = &merged;
    }
  }
  // A one-bit mask copies between equal formats only.
  if (box.PixelFormat() != Dest->PixelFormat()) box.SetPixelFormat(Dest->PixelFormat());
  box.CopyWithMask2(Dest, through);
}
