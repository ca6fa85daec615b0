// Selecting by colour (magic wand, colour ranges, palette index, alpha, chroma key) and the
// measures of the selection: area, perimeter, centroid and shape.
#include "view/view_sel_color.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/mask.h"
#include "components/vevozad_proc.h"
#include "core/numeric.h"
#include "core/units.h"
#include "platform/gui/colors.h"
#include "platform/rtl/rounding.h"
#include "processing/chroma_key.h"
#include "processing/region_grow.h"
#include "view/vevozad_view.h"
#include "view/view_render_cache.h"

namespace {

// Calls Row(y, pixels) for every row of the bitmap as colours: 24-bit rows are read in place,
// other formats pixel by pixel.
template <class F>
void forEachRow(TIEBitmap* Bitmap, F Row) {
  // The pointer given to Row holds only during that call: buf is overwritten for the next row, and
  // a 24-bit row points straight into the bitmap.
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  std::vector<TRGB> buf;
  for (int32_t y = 0; y < h; ++y) {
    if (Bitmap->PixelFormat() == ie24RGB) {
      Row(y, static_cast<const TRGB*>(Bitmap->GetScanLine(y)));
      continue;
    }
    buf.resize(size_t(w));
    for (int32_t x = 0; x < w; ++x) buf[size_t(x)] = Bitmap->GetPixels(x, y);
    Row(y, buf.data());
  }
}

// Both ends count and may come in either order: inRange(100, 200, 50) is true, because the smaller
// of a and b is taken as the lower end.
bool inRange(uint8_t v, uint8_t a, uint8_t b) { return v >= std::min(a, b) && v <= std::max(a, b); }

}  // namespace

// With replace the old selection goes; false (nothing to do) without a usable bitmap.
bool TVevozAdView::beginColorSelect(TIESelOp Op) {
  // The wait comes before the checks, so they see the finished image.
  WaitForImageReady();
  if (!IsIEBitmapValid() || !fIEBitmap || fIEBitmap->Width() < 1 || fIEBitmap->Height() < 1) return false;
  // The mask is fitted to the bitmap before anything is rasterized into it or the callers set
  // pixels in it. With iespAdd neither branch below runs, so the mask and the polygons both stay
  // as they are.
  fSel.FitMask(fIEBitmap->Width(), fIEBitmap->Height());
  if (Op == iespReplace) {
    fSel.Vectorized->Clear();
    fSel.Mask->Empty();
  } else if (Op == iespSubtract) {
    // The pixels found are cleared from what the polygons and the mask hold together.
    fSel.Vectorized->Rasterize(fSel.Mask.get());
    // The mask now holds these areas. If the polygons stayed, they would still describe the pixels
    // that the caller is about to set to 0.
    fSel.Vectorized->Clear();
  }
  return true;
}

// The mask is the selection now: its box, the outline shown, the view repainted.
void TVevozAdView::endColorSelect() {
  TIEMask* m = fSel.Mask.get();
  // SyncRect comes first because the box below is read from the mask's X1 to Y2.
  m->SyncRect();
  fSel.Selected = !m->IsEmpty() || !fSel.Vectorized->IsEmpty();
  // While polygons remain, the box is left as it was. X2 and Y2 are the last pixels inside the
  // mask, but the right and bottom of Box lie one past them: columns 3 to 7 give Left 3 and Right
  // 8.
  if (fSel.Vectorized->IsEmpty())
    fSel.Box = m->IsEmpty() ? TRect{} : TRect{m->X1(), m->Y1(), m->X2() + 1, m->Y2() + 1};
  fSel.Vectorized->Enabled = true;
  fRender->UpdateBackBuffer = true;
  fUpdateReason = ieurSelectionChanged;
  Update();
}

// Exclusive and global modes write pixels into the mask, while inclusive mode traces an outline
// and adds it as a polygon. They share beginColorSelect and endColorSelect, and in between the
// polygon branch runs its own BeginSelect and EndSelect.
void TVevozAdView::SelectMagicWand(int32_t x, int32_t y, TIESelOp Op) {
  if (fSel.Base == iesbClientArea) {
    x = XScr2Bmp(x, true);
    y = YScr2Bmp(y, true);
  }
  if (!fIEBitmap || x < 0 || y < 0 || x >= fIEBitmap->Width() || y >= fIEBitmap->Height()) return;
  // In inclusive mode a replace begins as an add, so the old selection survives if no outline is
  // found. It is cleared further down, once there are points to put in its place.
  if (!beginColorSelect(fOutline.MagicWandMode == iewInclusive && Op == iespReplace ? iespAdd : Op)) return;
  // Writing 0 takes pixels out of the mask, so subtracting uses the same region code as adding and
  // differs only in this value.
  const int32_t value = Op == iespSubtract ? 0 : fSel.Intensity;
  TIEMask* m = fSel.Mask.get();
  if (fOutline.MagicWandMode == iewExclusive) {
    _IERegionGrow(fIEBitmap, x, y, fOutline.MagicWandSize, value, m, fOutline.MagicWandTolerance,
                  fOutline.MagicWandMaxFilter);
  } else if (fOutline.MagicWandMode == iewGlobal) {
    _IESelectColorRange(fIEBitmap, x, y, fOutline.MagicWandSize, value, m, fOutline.MagicWandTolerance);
  } else {
    const std::vector<TPoint> pts = _IETraceRegionOutline(
        fIEBitmap, x, y, fOutline.MagicWandSize, fOutline.MagicWandTolerance, fOutline.MagicWandMaxFilter);
    if (pts.empty()) {
      Invalidate();
      return;
    }
    TIEVectorizedSelection& vs = *fSel.Vectorized;
    // This is the clearing that was put off at the start.
    if (Op == iespReplace) {
      vs.Clear();
      m->Empty();
    }
    BeginSelect();
    vs.BeginNewPolygon(value);
    // Outline points lie on pixel edges, so a coordinate may equal Width or Height: in an image
    // 100 wide, x = 100 is the right edge of column 99.
    for (const TPoint& p : pts)
      vs.AddPt(std::clamp(p.X, 0, fIEBitmap->Width()), std::clamp(p.Y, 0, fIEBitmap->Height()));
    vs.Enabled = true;
    fSel.Box = TRect{vs.RX1, vs.RY1, vs.RX2, vs.RY2};
    fSel.Selected = true;
    EndSelect();
    // A cut-out is described by the mask alone: its outline is traced from the pixels.
    if (Op == iespSubtract) vs.Clear();
  }
  endColorSelect();
}

// Each channel is tested by itself, so the match is a box in RGB space. From (200, 0, 0) to (100,
// 50, 50), the colour (150, 25, 25) is taken and (150, 60, 25) is not, because its green is above
// 50.
void TVevozAdView::SelectColors(TRGB StartColor, TRGB EndColor, TIESelOp Op) {
  if (!beginColorSelect(Op)) return;
  const int32_t value = Op == iespSubtract ? 0 : fSel.Intensity;
  TIEMask* m = fSel.Mask.get();
  const int32_t w = fIEBitmap->Width();
  forEachRow(fIEBitmap, [&](int32_t y, const TRGB* row) {
    for (int32_t x = 0; x < w; ++x) {
      const TRGB c = row[x];
      if (inRange(c.r, StartColor.r, EndColor.r) && inRange(c.g, StartColor.g, EndColor.g) &&
          inRange(c.b, StartColor.b, EndColor.b))
        m->SetPixel(x, y, value);
    }
  });
  endColorSelect();
}

// The match is exact, with no tolerance. Any operation other than replace is passed on as an add,
// so the polygons and the mask are kept and the pixels found join them.
void TVevozAdView::SelectColors(TRGB Color, TIESelOp Op) {
  if (!beginColorSelect(Op == iespReplace ? iespReplace : iespAdd)) return;
  TIEMask* m = fSel.Mask.get();
  const int32_t w = fIEBitmap->Width();
  forEachRow(fIEBitmap, [&](int32_t y, const TRGB* row) {
    for (int32_t x = 0; x < w; ++x)
      if (row[x] == Color) m->SetPixel(x, y, fSel.Intensity);
  });
  endColorSelect();
}

void TVevozAdView::SelectColors(int32_t ColorIndex, TIESelOp Op) {
  // The null test has to come first here, because the pixel format is read before beginColorSelect
  // makes its own check.
  if (!fIEBitmap || fIEBitmap->PixelFormat() != ie8p) return;
  if (!beginColorSelect(Op == iespReplace ? iespReplace : iespAdd)) return;
  TIEMask* m = fSel.Mask.get();
  // The stored index is compared and not the colour it stands for, so two palette entries of the
  // same colour are selected separately.
  for (int32_t y = 0; y < fIEBitmap->Height(); ++y)
    for (int32_t x = 0; x < fIEBitmap->Width(); ++x)
      if (fIEBitmap->GetPixels_ie8(x, y) == ColorIndex) m->SetPixel(x, y, fSel.Intensity);
  endColorSelect();
}

void TVevozAdView::SelectNonAlpha(TIESelOp Op) {
  if (!fEnableAlphaChannel || !beginColorSelect(Op == iespReplace ? iespReplace : iespAdd)) return;
  TIEMask* m = fSel.Mask.get();
  if (!fIEBitmap->HasAlphaChannel()) {
    // Without an alpha channel every pixel is opaque.
    m->SetRectangle(0, 0, fIEBitmap->Width() - 1, fIEBitmap->Height() - 1, m->BitsPerPixel() == 1 ? 1 : 255);
  } else {
    // The alpha value itself goes into the mask instead of fSel.Intensity, so a pixel with alpha
    // 128 is set with 128. Pixels with alpha 0 are skipped, which keeps whatever an add found
    // there already.
    TIEBitmap* a = fIEBitmap->AlphaChannel();
    for (int32_t y = 0; y < a->Height(); ++y)
      for (int32_t x = 0; x < a->Width(); ++x)
        if (const uint8_t v = a->GetPixels_ie8(x, y)) m->SetPixel(x, y, v);
  }
  endColorSelect();
}

void TVevozAdView::SelectChromaKey(TIESelOp Op) {
  // A subtract begins as an add, so the polygons are not yet folded into the mask. If the analysis
  // below cannot start, a polygon selection is still whole.
  if (!fEnableAlphaChannel || !beginColorSelect(Op == iespSubtract ? iespAdd : Op)) return;
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  TIEBitmap* proc = nullptr;
  TIEMask* frameMask = nullptr;
  if (!Proc()->BeginImageAnalysis(TIEPixelFormatSet{ie24RGB, ie1g}, x1, y1, x2, y2, proc, frameMask)) {
    // A replace has already cleared the old selection by now, so the box, the Selected flag and
    // the view must still be brought into line.
    endColorSelect();
    return;
  }
  TRGB key = ColorToRGBRecord(fOutline.ChromaKeyOptions.KeyColor);
  // clNone is no real colour, so the key converted from it is overwritten by the guess.
  if (fOutline.ChromaKeyOptions.KeyColor == clNone) {
    double unusedTolerance = 0;
    _IEGuessChromaKey(fIEBitmap, key, false, unusedTolerance);
  }
  // The folding put off above is done now: polygons go into the mask first, so that the value 0
  // can clear pixels from both.
  if (Op == iespSubtract) {
    fSel.Vectorized->Rasterize(fSel.Mask.get());
    fSel.Vectorized->Clear();
  }
  const int32_t value = Op == iespSubtract ? 0 : fSel.Intensity;
  // The whole image is keyed, whatever part of it the frame handed out: the mask covers it all.
  _IERemoveChromaKey(fIEBitmap, fSel.Mask.get(), fOutline.ChromaKeyOptions.Saturation,
                     fOutline.ChromaKeyOptions.Mode == iecSubject, value, false, 0, 0,
                     fOutline.ChromaKeyOptions.Tolerance, key, TIEProgressEvent(), this);
  // This closes the analysis opened by BeginImageAnalysis and hands proc back. The failure path
  // above returns without it.
  Proc()->EndImageAnalysis(proc);
  endColorSelect();
}

void TVevozAdView::SelectChromaKey(int32_t KeyPixelX, int32_t KeyPixelY, TIESelOp Op) {
  // -1 means that no key pixel is given. It is kept out of the conversion, which could turn it
  // into an ordinary bitmap coordinate.
  if (fSel.Base == iesbClientArea) {
    if (KeyPixelX != -1) KeyPixelX = XScr2Bmp(KeyPixelX, true);
    if (KeyPixelY != -1) KeyPixelY = YScr2Bmp(KeyPixelY, true);
  }
  if (!fIEBitmap) return;
  const int32_t w = fIEBitmap->Width(), h = fIEBitmap->Height();
  if (KeyPixelX != -1 && KeyPixelY != -1) {
    // A key pixel must be one of the image's pixels.
    if (KeyPixelX < 0 || KeyPixelY < 0 || KeyPixelX >= w || KeyPixelY >= h) return;
    const TRGB c = fIEBitmap->GetPixels(KeyPixelX, KeyPixelY);
    // The colour is stored in the options, so a later call of the overload without a pixel uses it
    // again.
    fOutline.ChromaKeyOptions.KeyColor = RGBToTColor(c.r, c.g, c.b);
  } else {
    // One coordinate of -1 is enough to ask for a guess: (5, -1) sets clNone, and
    // SelectChromaKey(Op) then works out the key.
    if (KeyPixelX < -1 || KeyPixelY < -1 || KeyPixelX > w || KeyPixelY > h) return;
    fOutline.ChromaKeyOptions.KeyColor = clNone;
  }
  SelectChromaKey(Op);
}

// ---- Measures ----

double TVevozAdView::CalcSelectionArea(TIEUnits Units) {
  double sx = 1, sy = 1;
  IEUnitScaleFactors(Units, sx, sy, DpiX(), DpiY());
  // pa is the area of one pixel in the chosen units; the two factors can differ when the
  // horizontal and vertical resolutions do.
  const double pa = sx * sy;
  const std::vector<TPoint>& p = fSel.Vectorized->Points;
  if (p.size() > 2) {
    // Each edge adds a signed strip, and half the sum is the area. For the corners (0,0), (10,0),
    // (10,5), (0,5) only the third edge counts: (10 - 0) * (5 + 5) = 100, which gives 50.
    double sum = 0;
    size_t first = 0;
    for (size_t i = 0; i < p.size(); ++i) {
      // Break entries separate the polygons in the list. The last point before one is joined to
      // its polygon's first point instead of to the break.
      const bool closing = i + 1 == p.size() || TIEVectorizedSelection::IsBreak(p[i + 1]);
      const TPoint& q = closing ? p[first] : p[i + 1];
      sum += double(p[i].X - q.X) * pa * double(q.Y + p[i].Y);
      if (closing) {
        // The entry at i + 1 is the break, so the next polygon starts at i + 2; the extra step of
        // i jumps over the break.
        first = i + 2;
        ++i;
      }
    }
    // The sign depends only on the direction in which the points run, so it is dropped.
    return std::fabs(sum / 2);
  }
  TIEMask* m = fSel.Mask.get();
  // Only a one-bit mask is counted; a mask of another depth gives 0. X2 and Y2 belong to the box,
  // hence the inclusive loops.
  if (!m || m->IsEmpty() || m->BitsPerPixel() != 1) return 0;
  int64_t n = 0;
  for (int32_t y = m->Y1(); y <= m->Y2(); ++y)
    for (int32_t x = m->X1(); x <= m->X2(); ++x) n += m->GetPixel(x, y) != 0;
  return double(n) * pa;
}

double TVevozAdView::CalcSelectionLen(TIEUnits Units) {
  double sx = 1, sy = 1;
  IEUnitScaleFactors(Units, sx, sy, DpiX(), DpiY());
  const std::vector<TPoint>& p = fSel.Vectorized->Points;
  // The differences are scaled before the hypotenuse is taken, since a diagonal cannot be scaled
  // afterwards when sx and sy differ.
  auto seg = [&](const TPoint& a, const TPoint& b) {
    return std::hypot(std::abs(b.X - a.X) * sx, std::abs(b.Y - a.Y) * sy);
  };
  if (p.size() < 2) return 0;
  double len = 0;
  size_t first = 0;
  for (size_t i = 1; i < p.size(); ++i) {
    // At a break the polygon just passed is closed. i then moves to the next polygon's first
    // point, so the following round measures that polygon's first edge.
    if (TIEVectorizedSelection::IsBreak(p[i])) {
      len += seg(p[i - 1], p[first]);
      first = ++i;
      continue;
    }
    len += seg(p[i - 1], p[i]);
  }
  // A polygon still being drawn has no closing edge yet. Two points are a line and are counted
  // once, and a break at the end of the list leaves no polygon to close.
  const bool open = fSel.PolySelecting || fSel.LassoSelecting;
  if (!open && p.size() > 2 && first < p.size()) len += seg(p.back(), p[first]);
  return len;
}

TPoint TVevozAdView::CalcSelectionCentroid() {
  const std::vector<TPoint>& p = fSel.Vectorized->Points;
  TIEMask* m = fSel.Mask.get();
  if (p.size() < 3 && m && !m->IsEmpty() && m->BitsPerPixel() == 1) {
    double sx = 0, sy = 0;
    int64_t n = 0;
    for (int32_t y = m->Y1(); y <= m->Y2(); ++y)
      for (int32_t x = m->X1(); x <= m->X2(); ++x)
        if (m->GetPixel(x, y)) {
          sx += x;
          sy += y;
          ++n;
        }
    if (n == 0) return TPoint{0, 0};
    return TPoint{int32_t(IERound(sx / double(n) + 1)), int32_t(IERound(sy / double(n) + 1))};
  }
  // Only the points before the first break are used, so with several polygons the result is the
  // centroid of the first.
  const size_t n = size_t(std::find_if(p.begin(), p.end(), TIEVectorizedSelection::IsBreak) - p.begin());
  if (n == 0) return TPoint{0, 0};
  double a2 = 0, cx = 0, cy = 0;
  // j trails i and starts at the last point, which includes the closing edge. a2 is twice the
  // signed area, so the divisor is 3 * a2. For a square of side 10 at the origin a2 is 200 and cx
  // is 3000, which gives 3000 / 600 = 5.
  for (size_t i = 0, j = n - 1; i < n; j = i++) {
    const double c = double(p[j].X) * p[i].Y - double(p[i].X) * p[j].Y;
    a2 += c;
    cx += double(p[i].X + p[j].X) * c;
    cy += double(p[i].Y + p[j].Y) * c;
  }
  // Points on one line enclose no area, and the division below would fail.
  if (a2 == 0) return TPoint{0, 0};
  return TPoint{int32_t(std::trunc(cx / (3 * a2))), int32_t(std::trunc(cy / (3 * a2)))};
}

int32_t TVevozAdView::SelectionShape() const {
  const TIEVectorizedSelection& vs = *fSel.Vectorized;
  // The results are 1 for a rectangle, 2 for an ellipse and 0 for other shapes. Layout 2 is what
  // UpdateCircleSelection sets for a lone ellipse.
  if (vs.IsRectangle()) return 1;
  return vs.Layout == 2 ? 2 : 0;
}
