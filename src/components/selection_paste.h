#pragma once
// Pasting a picture into a selection, shared by the processing component's paste and the image
// view's ApplyBitmapToSelection.
class TIEBitmap;
class TIEMask;

// Src stretched (nearest neighbour, its alpha too) onto the box of Mask, or with
// MaintainAspectRatio onto the largest part of it from its top-left corner that keeps Src's
// aspect (enlarging only with CanStretch), then copied into Dest through Mask: only selected
// pixels change. With MergeAlpha Src's transparent pixels are left out. Mask is not changed; an
// empty Src or Mask does nothing.
void IEPasteIntoSelection(TIEBitmap* Src, TIEBitmap* Dest, TIEMask* Mask, bool MergeAlpha, bool MaintainAspectRatio,
                          bool CanStretch);
