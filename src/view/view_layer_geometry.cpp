// Tools on the geometry of several layers: aligning them, baking a layer's display size, rotation
// and border into its pixels, trimming transparent borders, fitting the background to the other
// layers and copying the working image into a layer's alpha channel.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "bitmap/bitmap.h"
#include "components/vevozad_proc.h"
#include "core/geometry.h"
#include "core/message_words.h"
#include "core/message_words_ids.h"
#include "layers/layer.h"
#include "layers/polyline_layer.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/rounding.h"
#include "processing/alpha_rect.h"
#include "view/vevozad_view.h"

namespace {

// The message number LayersCopyToAlpha passes to IERaise when its destination is not an image
// layer.
constexpr uint8_t kImageLayersOnly = 6;

// The value an alignment reads of a layer (and writes back through applyAlign).
int32_t alignValue(int32_t a, const TIELayer* l) {
  // Folds both alignment families onto one set of cases: 0 to 5 align to the background, 6 to 11
  // among the layers, 12 and 13 match sizes. So 8 gives 8 % 6 = 2, the top edge, and 13 gives 1 +
  // 6 = 7, the height. The numbering of the enum must keep this layout.
  switch (a % 6 + (a >= 12 ? 6 : 0)) {
    case 0: return l->PosX();
    case 1: return l->PosX() + l->Width();
    case 2: return l->PosY();
    case 3: return l->PosY() + l->Height();
    case 4: return l->PosY() + l->Height() / 2;
    case 5: return l->PosX() + l->Width() / 2;
    case 6: return l->Width();
    default: return l->Height();
  }
}

void applyAlign(int32_t a, TIELayer* l, int32_t ref) {
  // Has to select the same case as alignValue for every alignment, since the reference was read
  // there. Right, bottom and centre cases subtract the layer's own size: with a reference of 200,
  // a layer 50 wide is right-aligned at 150.
  switch (a < 12 ? a % 6 : a - 6) {
    case 0: l->SetPosX(ref); break;
    case 1: l->SetPosX(ref - l->Width()); break;
    case 2: l->SetPosY(ref); break;
    case 3: l->SetPosY(ref - l->Height()); break;
    case 4: l->SetPosY(ref - l->Height() / 2); break;
    case 5: l->SetPosX(ref - l->Width() / 2); break;
    case 6: l->SetWidth(ref); break;
    default: l->SetHeight(ref); break;
  }
}

// The reference of the alignments among layers: the smallest edge for left and top, the first
// layer's centre for the centres, the largest value otherwise.
int32_t alignReference(int32_t a, const std::vector<TIELayer*>& ls) {
  int32_t ref = alignValue(a, ls.front());
  for (const TIELayer* l : ls) {
    const int32_t v = alignValue(a, l);
    // The centre alignments take neither branch, so ref keeps the value of the first layer. Left
    // edges at 30, 10 and 20 give 10, while right edges at 30, 10 and 20 give 30.
    if (a == ilaAlignLeftEdges || a == ilaAlignTopEdges) ref = std::min(ref, v);
    else if (a != ilaAlignHorizontalCenters && a != ilaAlignVerticalCenters) ref = std::max(ref, v);
  }
  return ref;
}

// Paints the layer's border into the outer BorderWidth pixels of its bitmap, opaque.
void bakeBorder(TIELayer* l, TIEBitmap* b) {
  const int32_t w = b->Width(), h = b->Height();
  // Limited to the bitmap's sides so that no band starts at a negative coordinate when the border
  // is thicker than the image.
  const int32_t bw = std::min({l->BorderWidth(), w, h});
  // Top, bottom, left and right bands with inclusive corners. For 100 x 50 pixels and a border of
  // 3, the bottom band is (0, 47) to (99, 49). The bands overlap in the corners, which does no
  // harm because they all write the same colour and alpha.
  const int32_t bands[4][4] = {
      {0, 0, w - 1, bw - 1}, {0, h - bw, w - 1, h - 1}, {0, 0, bw - 1, h - 1}, {w - bw, 0, w - 1, h - 1}};
  for (const auto& r : bands) {
    b->FillRect(r[0], r[1], r[2], r[3], double(l->BorderColor()));
    b->AlphaFillRect(r[0], r[1], r[2], r[3], 255);
  }
}

}  // namespace

// Resolves a layer argument into layers: -3 takes them all, -2 the selected ones, or just the
// current one without multiple selection, and other values the layer at that index. An index that
// matches nothing gives an empty list, so callers simply do nothing. The background counts here,
// and the pointers stay owned by the layer stack.
std::vector<TIELayer*> TVevozAdView::namedLayers(int32_t LayerIndex) const {
  if (LayerIndex == -2 && !fStack.Options.Contains(loAllowMultiSelect)) LayerIndex = fStack.Current;
  std::vector<TIELayer*> r;
  for (int32_t i = 0; i < LayersCount(); ++i) {
    TIELayer* l = fStack.Layers[size_t(i)].get();
    if (LayerIndex == -3 || (LayerIndex == -2 && l->Selected()) || i == LayerIndex) r.push_back(l);
  }
  return r;
}

// ---- Aligning ----

void TVevozAdView::LayersAlign(TIEAlignLayers Alignment, int32_t Index) {
  int32_t a = Alignment;
  if (a < ilaAlignToLeft || a > ilaMatchHeight) return;
  if (undoByCode()) {
    const bool sizing = a >= ilaMatchWidth;
    Proc()->SaveUndo(LookupMessageWord(sizing ? IEMsg_ResizeLayers : IEMsg_MoveLayers), ieuLayer, true,
                     sizing ? 120 : 119);
  }
  if (LayersCount() == 0) return;
  // A background of one pixel is no reference: the layers align among themselves.
  TIELayer* bg = fStack.Layers[0].get();
  // Adding 6 turns an alignment to the background into the same one among the layers, for instance
  // 2 into 8. The later tests on a rely on this having happened.
  if (bg->Width() < 2 && bg->Height() < 2 && a <= ilaAlignToVerticalCenter) a += 6;
  if (Index == -2 && !fStack.Options.Contains(loAllowMultiSelect)) Index = fStack.Current;
  std::vector<TIELayer*> ls;
  // Starts at 1 because the background is a reference at most and is not moved, even when Index
  // names it.
  for (int32_t i = 1; i < LayersCount(); ++i)
    if (Index == -3 || (Index == -2 && fStack.Layers[size_t(i)]->Selected()) || i == Index)
      ls.push_back(GetLayer(i));
  const size_t concerned = Index == -2 ? size_t(std::max(LayersSelCount(true), 0)) : ls.size();
  if (ls.empty() || concerned == 0) return;
  // Aligning edges or centres among layers needs at least two of them. Alignments to the
  // background work with a single layer.
  if (a >= ilaAlignLeftEdges && a <= ilaAlignVerticalCenters && concerned < 2) return;
  // The reference is worked out before the first layer changes, so the result does not depend on
  // layers already moved in the loop below.
  const int32_t ref = a <= ilaAlignToVerticalCenter ? alignValue(a, bg) : alignReference(a, ls);
  for (TIELayer* l : ls) applyAlign(a, l, ref);
  Update();
}

// ---- Baking the display transform ----

void TVevozAdView::fixSizeOf(TIELayer* l) {
  const TResampleFilter f = l->UseResampleFilter() ? l->ResampleFilter() : fStack.MergeFilter;
  // The display size is read before the bitmap is resampled to it. Only afterwards is the size
  // override cleared, as the pixels then have that size themselves.
  const int32_t w = l->Width(), h = l->Height();
  if (w < 1 || h < 1) return;
  l->GetBitmap()->Resample(w, h, f, false);
  l->SetWidthD(0);
  l->SetHeightD(0);
  l->LayerChange(true, true);
}

void TVevozAdView::LayersFixSizes(int32_t LayerIndex) {
  WaitForImageReady();
  for (TIELayer* l : namedLayers(LayerIndex))
    if (l->Kind() == ielkImage && !l->IsOriginalSize()) fixSizeOf(l);
  Update();
}

void TVevozAdView::fixRotationOf(TIELayer* l) {
  if (l->Kind() != ielkImage || l->Rotate() == 0) return;
  const bool isBackground = l == fStack.Layers[0].get();
  // The display size goes into the pixels first, so that the W and H read below, the corners and
  // the rotation centre are all in the pixels of the bitmap being turned.
  if (!l->IsOriginalSize()) fixSizeOf(l);
  TIEBitmap* b = l->GetBitmap();
  const int32_t W = l->Width(), H = l->Height(), x0 = l->PosX(), y0 = l->PosY();
  const double angle = l->Rotate();
  TPoint corners[4] = {{0, 0}, {W, 0}, {W, H}, {0, H}};
  b->AlphaChannel();
  // The border is painted in before the turn so that it rotates with the image. Its width then
  // becomes 0, or it would be drawn a second time around the result.
  if (l->BorderWidth() >= 1 && l->BorderColor() != clNone && !b->IsEmpty()) {
    bakeBorder(l, b);
    l->SetBorderWidth(0);
  }
  auto proc = TVevozAdProc::CreateFromBitmap(b);
  proc->SetBackground(fBackground);
  proc->Rotate(angle, fStack.RotationFilter, -1);
  // Turns the four corners about the layer's rotation centre to find where the enlarged bitmap
  // belongs. A 100 x 40 layer turned 90 degrees about its middle (50, 20) spans x 30 to 70 and y
  // -30 to 70, so its position moves by (30, -30).
  IERotatePoints(corners, 4, angle, int32_t(std::trunc(W * l->RotateCenterX())),
                 int32_t(std::trunc(H * l->RotateCenterY())));
  int32_t minX = corners[0].X, minY = corners[0].Y;
  for (const TPoint& p : corners) {
    minX = std::min(minX, p.X);
    minY = std::min(minY, p.Y);
  }
  l->SetPosX(x0 + minX);
  l->SetPosY(y0 + minY);
  // The turned bitmap has new dimensions, so an explicit size must not survive, and the angle
  // returns to 0 because the pixels now contain it.
  l->SetWidthD(0);
  l->SetHeightD(0);
  l->SetRotate(0);
  if (!isBackground) {
    // Only what shows is kept: the turn's transparent corners go.
    const TRect r = _IEGetNonTransparentRect(b);
    // A negative right or bottom means that no visible pixel was found, and the bitmap is then
    // left uncropped.
    if (r.Right >= 0 && r.Bottom >= 0) {
      b->Crop(r.Left, r.Top, r.Right, r.Bottom);
      // Moves the layer by what was cut at the left and top, so the remaining pixels stay where
      // they were on the canvas.
      l->SetPosX(l->PosX() + r.Left);
      l->SetPosY(l->PosY() + r.Top);
    }
  }
  l->LayerChange(true, true);
}

void TVevozAdView::LayersFixRotations(int32_t LayerIndex) {
  WaitForImageReady();
  for (TIELayer* l : namedLayers(LayerIndex)) {
    if (l->Rotate() == 0) continue;
    // Polylines turn their own points, whereas fixRotationOf works on pixels and ignores kinds
    // other than images.
    if (l->Kind() == ielkPolyline) static_cast<TIEPolylineLayer*>(l)->FixRotation();
    else fixRotationOf(l);
  }
  Update();
}

void TVevozAdView::LayersFixBorders(int32_t LayerIndex) {
  WaitForImageReady();
  for (TIELayer* l : namedLayers(LayerIndex)) {
    if (l->Kind() != ielkImage) continue;
    TVevozAdProc::CreateFromBitmap(l->GetBitmap())->CropTransparentBorder();
    l->LayerChange(true, true);
  }
  Update();
}

// ---- The background ----

void TVevozAdView::LayersCropBackground(bool SelectedOnly, int32_t FillAlpha, bool AllowReduce, bool AllowEnlarge) {
  if (!AllowReduce && !AllowEnlarge) return;
  if (undoByCode()) saveLayersUndo(IEMsg_CropBackgroundToSelection, 38);
  TIELayer* bg = fStack.Layers[0].get();
  TIEBitmap* b = bg->GetBitmap();
  // Display pixels per bitmap pixel, needed because the layers' rectangle is in display units and
  // Resize takes bitmap pixels. A one-pixel side counts as scale 1.
  double sx = b->Width() > 1 ? double(bg->Width()) / b->Width() : 1;
  double sy = b->Height() > 1 ? double(bg->Height()) / b->Height() : 1;
  const TIERectangle R = LayersRect(SelectedOnly, true);
  if (R.width < 1 || R.height < 1) return;
  // The early returns all come before this lock, so none of them can leave updates locked.
  LockUpdate();
  // Pixels to add on each side, negative to cut. With a background shown at twice its size, R.x =
  // -30 gives left = 15, and layers reaching 100 display pixels past the right edge give right =
  // 50.
  int32_t left = int32_t(IERound(-R.x / sx)), top = int32_t(IERound(-R.y / sy));
  int32_t right = int32_t(IERound((R.x + R.width - bg->Width()) / sx));
  int32_t bottom = int32_t(IERound((R.y + R.height - bg->Height()) / sy));
  int32_t rx = R.x, ry = R.y;
  // Each side only grows (enlarge) or only shrinks (reduce) as allowed.
  auto allow = [&](int32_t& v) {
    if ((!AllowReduce && v < 0) || (!AllowEnlarge && v > 0)) v = 0;
  };
  for (int32_t* v : {&left, &top, &right, &bottom}) allow(*v);
  // The shift of the layers obeys the same permissions as the left and top sides: a positive rx
  // goes with a cut, a negative one with growth.
  if ((!AllowReduce && rx > 0) || (!AllowEnlarge && rx < 0)) rx = 0;
  if ((!AllowReduce && ry > 0) || (!AllowEnlarge && ry < 0)) ry = 0;
  LayersRepositionAll(-rx, -ry, SelectedOnly, false, false);
  bg->SetPosX(0);
  bg->SetPosY(0);
  const bool scaled = !bg->IsOriginalSize();
  // The sums are taken in 64 bits to avoid overflow. They can fall to 0 or below when growing is
  // not allowed and the layers lie outside: a bitmap 100 wide with layers starting at 150 gets
  // left = -150 and right = 0, so nothing would remain.
  if (int64_t(b->Width()) + left + right > 0 && int64_t(b->Height()) + top + bottom > 0) {
    b->Resize(left, top, right, bottom, double(fBackground), FillAlpha);
  } else {
    // Starts a new background of the rectangle's size. That size is already in display units,
    // hence the scales of 1 afterwards.
    b->Allocate(R.width, R.height, b->PixelFormat());
    b->Fill(double(fBackground));
    if (FillAlpha < 255 || b->AlphaChannelOpt()) b->AlphaFill(FillAlpha);
    sx = sy = 1;
  }
  // A background shown at another size keeps its zoom: the new display size is the new pixel size
  // times the old scale. The flag was read before the resize changed the bitmap.
  if (scaled || sx != 1 || sy != 1) {
    bg->SetWidth(int32_t(IERound(b->Width() * sx)));
    bg->SetHeight(int32_t(IERound(b->Height() * sy)));
  }
  bg->LayerChange(true, true);
  UnlockUpdate();
}

void TVevozAdView::LayersCopyToAlpha(int32_t DestLayer) {
  checkImageLayer();
  TIELayer* d = GetLayer(DestLayer);
  if (d->Kind() != ielkImage) IERaise(kImageLayersOnly, 0);
  TIEBitmap* db = d->GetBitmap();
  TIEBitmap grey;
  // Works on a copy, because the conversion to grey and the resize must not touch the working
  // image.
  grey.Assign(fIEBitmap);
  grey.RemoveAlphaChannel();
  grey.SetPixelFormat(ie8g);
  // Cropped or extended with 0 at the right and bottom to the destination's size.
  grey.Resize(db->Width(), db->Height(), 0.0, 255, iehLeft, ievTop);
  // Grey levels become opacity: black turns transparent, white opaque, and the area added by the
  // resize transparent.
  grey.CopyRectTo(db->AlphaChannel(), 0, 0, 0, 0, db->Width(), db->Height(), false);
  db->AlphaChannel()->SyncFull();
  d->LayerChange(true, true);
  Update();
}
