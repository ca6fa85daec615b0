// Pixels through the selection: copying the selected part out, pasting a picture into the
// selection, handing the selection to another view or bitmap, and writing alpha or a colour into
// the selected pixels.
#include <algorithm>
#include <memory>

#include "bitmap/bitmap.h"
#include "bitmap/mask.h"
#include "components/selection_paste.h"
#include "platform/gui/tbitmap.h"
#include "platform/gui/timage.h"
#include "platform/rtl/errors.h"
#include "view/vevozad_view.h"
#include "view/view_navigator.h"

namespace {
// Carries pixels between the view's bitmap and its selection mask: it cuts the selected part out,
// pastes pictures in, and writes alpha or colour under the mask. The TBitmap overloads convert
// through a temporary TIEBitmap and leave the work to their TIEBitmap twins, and AssignSelTo
// builds on the copying ones. Copying and colouring raise when there is no image layer, while
// pasting and SetSelectedAreaAlpha return quietly. The methods share fSel.Mask and fIEBitmap, and
// a shape still being dragged must first be rasterised through EndSelect.
constexpr uint8_t kInvalidDestination = 3;
constexpr uint8_t kImageLayersOnly = 6;

// Calls Fn(x, y, m) for every selected pixel of the mask within W x H (m: the mask value, 255
// for a set bit).
template <typename F>
void forSelected(TIEMask& Mask, int32_t W, int32_t H, F Fn) {
  if (Mask.IsEmpty()) return;
  // X2 and Y2 are inclusive, hence W - 1 and H - 1. A mask box from 90 to 120 on a bitmap 100 wide
  // visits columns 90 to 99.
  const int32_t x2 = std::min(Mask.X2(), W - 1), y2 = std::min(Mask.Y2(), H - 1);
  const bool eight = Mask.BitsPerPixel() == 8;
  for (int32_t y = std::max(Mask.Y1(), 0); y <= y2; ++y)
    for (int32_t x = std::max(Mask.X1(), 0); x <= x2; ++x)
      if (const int32_t m = Mask.GetPixel(x, y)) Fn(x, y, eight ? m : 255);
}
}  // namespace

void TVevozAdView::checkImageLayer() {
  // Stops the caller before it dereferences fIEBitmap.
  if (!IsIEBitmapValid() || !fIEBitmap) IERaise(kImageLayersOnly, 0);
}

// ---- Copying out ----

void TVevozAdView::CopySelectionToBitmap(TIEBitmap* DestBitmap, bool FillBackground) {
  checkImageLayer();
  if (!DestBitmap) return;
  if (fEnableAlphaChannel && !FillBackground) fIEBitmap->AlphaChannel();
  // Has to come before the lines below, which use fSel.Mask without a null test.
  fSel.FitMask(IEBitmap_Width(), IEBitmap_Height());
  // A shape still being dragged is in the polygons only.
  if (fSel.Resizing != ieNone || fSel.SelectMoving >= 0 || fSel.RectSelecting) {
    // The mask is emptied so that EndSelect rasterises the polygons into a blank one. In a
    // navigator EndSelect does not rasterise, so the mask stays empty and the rectangle branch
    // below takes over.
    fSel.Mask->Empty();
    EndSelect();
  }
  const TIEVectorizedSelection& vs = *fSel.Vectorized;
  if (fNav->IsNavigator() && fSel.Mask->IsEmpty()) {
    // RX2 and RY2 are exclusive: 10 to 30 gives 20 columns.
    const int32_t w = vs.RX2 - vs.RX1, h = vs.RY2 - vs.RY1;
    DestBitmap->Allocate(w, h, fIEBitmap->PixelFormat());
    fIEBitmap->CopyRectTo(DestBitmap, vs.RX1, vs.RY1, 0, 0, w, h, false);
    return;
  }
  if (FillBackground) fIEBitmap->CopyWithMask1(DestBitmap, fSel.Mask.get(), Background());
  else fIEBitmap->CopyWithMask1(DestBitmap, fSel.Mask.get());
}

void TVevozAdView::CopySelectionToBitmap(TBitmap* DestBitmap, bool FillBackground) {
  checkImageLayer();
  if (!DestBitmap) return;
  // A 1-bit destination keeps its format; other formats become 24-bit.
  if (DestBitmap->PixelFormat() != pf1bit) DestBitmap->SetPixelFormat(pf24bit);
  TIEBitmap part;
  CopySelectionToBitmap(&part, FillBackground);
  // An empty result leaves the destination's pixels alone.
  if (!part.IsEmpty()) part.CopyToTBitmap(DestBitmap);
}

// ---- Pasting in ----

// Without a selection the picture goes over the whole bitmap: a full mask stands in for the
// selection, so that the paste is not lost.
void TVevozAdView::ApplyBitmapToSelection(TIEBitmap* SrcBitmap, bool MergeAlpha, bool MaintainAspectRatio,
                                          bool CanStretch) {
  if (!IsIEBitmapValid() || !fIEBitmap || !SrcBitmap || SrcBitmap->Width() < 1 || SrcBitmap->Height() < 1) return;
  TIEMask whole;
  TIEMask* mask = fSel.Mask.get();
  if (!fSel.Selected || !mask || mask->IsEmpty()) {
    whole.AllocateBits(fIEBitmap->Width(), fIEBitmap->Height(), 1);
    whole.Fill(255);
    // Brings the mask's box in line with the filled bits before the paste reads it.
    whole.SyncRect();
    mask = &whole;
  }
  IEPasteIntoSelection(SrcBitmap, fIEBitmap, mask, MergeAlpha, MaintainAspectRatio, CanStretch);
  Update();
}

void TVevozAdView::ApplyBitmapToSelection(TBitmap* SrcBitmap, bool MaintainAspectRatio, bool CanStretch) {
  if (!SrcBitmap) return;
  // This converts the caller's own bitmap, not a copy.
  if (SrcBitmap->PixelFormat() != pf1bit) SrcBitmap->SetPixelFormat(pf24bit);
  TIEBitmap src;
  src.CopyFromTBitmap(SrcBitmap);
  ApplyBitmapToSelection(&src, false, MaintainAspectRatio, CanStretch);
}

// ---- Handing the selection over ----

void TVevozAdView::AssignSelTo(TObject* Dest) {
  checkImageLayer();
  // With nothing selected, the whole bitmap is handed over instead.
  const bool selection = fSel.Selected && fSel.Mask && !fSel.Mask->IsEmpty();
  auto toTBitmap = [&](TBitmap* b) {
    if (selection) CopySelectionToBitmap(b, true);
    else fIEBitmap->CopyToTBitmap(b);
    b->SetModified(true);
  };
  // The casts give null for a null Dest, so it ends in the raise below like an unsupported class.
  if (auto* view = dynamic_cast<TVevozAdView*>(Dest)) {
    TIEBitmap* target = view->IEBitmap();
    if (!target) IERaise(kInvalidDestination, 0);
    if (selection) CopySelectionToBitmap(target, true);
    else target->Assign(fIEBitmap);
    view->SetBackground(Background());
    view->Update();
    view->ImageChange(iechgRead);
  } else if (auto* bitmap = dynamic_cast<TBitmap*>(Dest)) {
    toTBitmap(bitmap);
  } else if (auto* image = dynamic_cast<TImage*>(Dest)) {
    toTBitmap(image->Picture()->Bitmap());
    image->Invalidate();
  } else {
    IERaise(kInvalidDestination, 0);
  }
}

void TVevozAdView::CopyToBitmapWithAlpha(TBitmap* Dest, int32_t DestX, int32_t DestY) {
  checkImageLayer();
  if (!Dest) return;
  Dest->SetPixelFormat(pf24bit);
  if (!fIEBitmap->HasAlphaChannel()) throw EIEException("Bitmap does not have an alpha channel");
  const int32_t w = fIEBitmap->Width(), h = fIEBitmap->Height();
  // Source and destination are both w x h, so the picture is drawn unscaled at (DestX, DestY).
  fIEBitmap->RenderToTBitmap(Dest, nullptr, nullptr, nullptr, DestX, DestY, w, h, 0, 0, w, h, true, false, 255,
                             rfNone, true, ielNormal, 1.0);
}

// ---- Writing into the selected pixels ----

void TVevozAdView::SetSelectedAreaAlpha(int32_t Alpha) {
  if (!IsIEBitmapValid() || !fIEBitmap) return;
  // An Alpha of -1 becomes 0 here, which is what a 1-bit mask then writes.
  const uint8_t a = uint8_t(std::clamp(Alpha, 0, 255));
  TIEBitmap* alpha = fIEBitmap->AlphaChannel();
  // No selection means the whole alpha channel. Full may be set only when each pixel is 255.
  if (!fSel.Mask || fSel.Mask->IsEmpty()) {
    alpha->Fill(double(a));
    alpha->SetFull(a == 255);
  } else {
    // An 8-bit mask with -1 lets the mask's softness through as transparency.
    const bool soft = Alpha == -1 && fSel.Mask->BitsPerPixel() == 8;
    // In the soft case a mask value of 200 gives an alpha of 55.
    forSelected(*fSel.Mask, alpha->Width(), alpha->Height(), [&](int32_t x, int32_t y, int32_t m) {
      static_cast<uint8_t*>(alpha->GetScanLine(y))[x] = soft ? uint8_t(255 - m) : a;
    });
    // Cleared even for an Alpha of 255, because pixels outside the selection were not looked at.
    alpha->SetFull(false);
  }
  Update();
  ImageChange(iechgImage);
}

void TVevozAdView::SetSelectedPixelsColor(TRGB color) {
  checkImageLayer();
  // Rows are written as TRGB, so other pixel formats are left unchanged. Unlike
  // SetSelectedAreaAlpha, an empty mask changes nothing.
  if (fIEBitmap->PixelFormat() != ie24RGB || !fSel.Mask) return;
  forSelected(*fSel.Mask, fIEBitmap->Width(), fIEBitmap->Height(), [&](int32_t x, int32_t y, int32_t) {
    static_cast<TRGB*>(fIEBitmap->GetScanLine(y))[x] = color;
  });
  Update();
}

void TVevozAdView::SetAlphaRangePixelsColor(int32_t AlphaMin, int32_t AlphaMax, TRGB color) {
  checkImageLayer();
  if (!fIEBitmap->HasAlphaChannel() || fIEBitmap->PixelFormat() != ie24RGB) return;
  TIEBitmap* alpha = fIEBitmap->AlphaChannel();
  // Both bitmaps are indexed by the same x and y, so the loops stay within the smaller size.
  const int32_t w = std::min(fIEBitmap->Width(), alpha->Width()), h = std::min(fIEBitmap->Height(), alpha->Height());
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* ar = static_cast<const uint8_t*>(alpha->GetScanLine(y));
    TRGB* row = static_cast<TRGB*>(fIEBitmap->GetScanLine(y));
    // Both bounds are inclusive and the selection is ignored: 0 to 0 recolours just the pixels
    // with alpha 0.
    for (int32_t x = 0; x < w; ++x)
      if (ar[x] >= AlphaMin && ar[x] <= AlphaMax) row[x] = color;
  }
  Update();
}
