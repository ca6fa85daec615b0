// Mesh warp: the control-point grid, its offset map and the warper that samples the image.
#include "bitmap/mesh_warp.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "bitmap/bitmap.h"
#include "core/geometry.h"
#include "core/rounding.h"

// ---- TIEWarperCanvas ----

TIEWarperCanvas::TIEWarperCanvas(const TIERectangle& Boundary, int32_t MaxWidth, int32_t MaxHeight)
    : m_MaxWidth(MaxWidth), m_MaxHeight(MaxHeight) {
  Initialize(Boundary);
  m_IncrementStep = 1;
}

void TIEWarperCanvas::Initialize(const TIERectangle& rcBoundary) {
  m_Boundary = rcBoundary;
  m_Boundary.width = std::max(m_Boundary.width, 0);
  m_Boundary.height = std::max(m_Boundary.height, 0);
  // The step comes first because ResetGridPos divides by it. The offset map is only sized here; it
  // holds no source positions until CalcOffsets has run, so Update must come before sampling.
  SelectGridStep();
  ResetGridPos();
  m_OffsetPoints.assign(size_t(m_Boundary.width), std::vector<TDPoint>(size_t(m_Boundary.height)));
}

void TIEWarperCanvas::ResetGridPos() {
  const int32_t s = m_GridStep;
  const TIERectangle& b = m_Boundary;
  // A width of 25 with a step of 10 gives (25 + 9) / 10 + 1 = 4 columns, at 0, 10, 20 and 25 from
  // the left edge: the last one is set to the region's edge, so the last cell can be narrower.
  const int32_t cols = (b.width + s - 1) / s + 1, rows = (b.height + s - 1) / s + 1;
  m_GridPoints.assign(size_t(cols), std::vector<TPoint>(size_t(rows)));
  for (int32_t i = 0; i < cols; ++i)
    for (int32_t j = 0; j < rows; ++j) {
      const int32_t x = i == cols - 1 ? b.x + b.width : b.x + s * i;
      const int32_t y = j == rows - 1 ? b.y + b.height : b.y + s * j;
      m_GridPoints[size_t(i)][size_t(j)] = TPoint{x, y};
    }
}

void TIEWarperCanvas::Update(const TPoint& ptStart, const TPoint& ptEnd) {
  // Starting from the undistorted grid means that repeated calls during one drag do not add up.
  ResetGridPos();
  const TIERectangle& b = m_Boundary;
  const int32_t dx = ptEnd.X - ptStart.X, dy = ptEnd.Y - ptStart.Y;
  // For a region of 100 x 60 with the drag starting in its middle, the larger distances are 50 and
  // 30, so r is 30. The distances are divided by r, hence the test for 0 below.
  const float r = float(std::min(std::max(ptStart.X - b.x, b.x + b.width - ptStart.X),
                                 std::max(ptStart.Y - b.y, b.y + b.height - ptStart.Y)));
  if (r > 0) {
    const int32_t cols = int32_t(m_GridPoints.size()), rows = int32_t(m_GridPoints[0].size());
    // The first column and the first row stay: they keep the cells' undistorted spacing.
    for (int32_t i = cols - 1; i >= 1; --i)
      for (int32_t j = rows - 1; j >= 1; --j) {
        TPoint& p = m_GridPoints[size_t(i)][size_t(j)];
        const float ex = float(p.X - ptStart.X), ey = float(p.Y - ptStart.Y);
        // w runs from -1 at the start of the drag to 0 at the radius, and is negative because the
        // map holds source positions: to move the picture right, a pixel must read from further
        // left. With dx = 10 and a point half a radius away, w is -0.5 and the point moves by -5.
        const float w = std::sqrt(ex * ex + ey * ey) / r - 1.0f;
        if (w < 0) {
          p.X += int32_t(IETrunc(float(dx) * w));
          p.Y += int32_t(IETrunc(float(dy) * w));
        }
      }
  }
  CalcOffsets();
}

void TIEWarperCanvas::CalcOffsets() {
  const int32_t cols = int32_t(m_GridPoints.size());
  if (cols < 2) return;
  const int32_t rows = int32_t(m_GridPoints[0].size());
  const int32_t w = int32_t(m_OffsetPoints.size());
  const int32_t h = w > 0 ? int32_t(m_OffsetPoints[0].size()) : 0;
  for (int32_t i = 0; i + 1 < cols; ++i) {
    const auto& col0 = m_GridPoints[size_t(i)];
    const auto& col1 = m_GridPoints[size_t(i + 1)];
    // Cell position and size come from the first row and the first column, which Update leaves in
    // place; the moved points say where to read, not which pixels to fill.
    const int32_t cellX = col0[0].X - m_Boundary.x, cellW = col1[0].X - col0[0].X;
    for (int32_t j = 0; j + 1 < rows; ++j) {
      const int32_t cellY = m_GridPoints[0][size_t(j)].Y - m_Boundary.y;
      const int32_t cellH = m_GridPoints[0][size_t(j + 1)].Y - m_GridPoints[0][size_t(j)].Y;
      const TPoint A = col0[size_t(j)], B = col1[size_t(j)], C = col0[size_t(j + 1)], D = col1[size_t(j + 1)];
      for (int32_t u = 0; u < cellW; ++u) {
        // u stops before cellW, so the right edge belongs to the next cell and no pixel is filled
        // twice; a cell of width 0 skips the loop and its division.
        const float fu = float(u) / float(cellW);
        const float topX = float(A.X) + float(B.X - A.X) * fu, topY = float(A.Y) + float(B.Y - A.Y) * fu;
        const float botX = float(C.X) + float(D.X - C.X) * fu, botY = float(C.Y) + float(D.Y - C.Y) * fu;
        const int32_t px = cellX + u;
        if (px < 0 || px >= w) continue;
        for (int32_t v = 0; v < cellH; ++v) {
          const int32_t py = cellY + v;
          if (py < 0 || py >= h) continue;
          const float fv = float(v) / float(cellH);
          m_OffsetPoints[size_t(px)][size_t(py)] =
              TDPoint{topX + (botX - topX) * fv, topY + (botY - topY) * fv};
        }
      }
    }
  }
}

bool TIEWarperCanvas::ResizeGrid(const TPoint& ptEnd) {
  // The growth is tried on a copy, so a point that can't be reached leaves the region and its grid
  // as they were.
  TIERectangle b = m_Boundary;
  const int32_t step = m_IncrementStep;
  while (ptEnd.X < b.x && step <= b.x) {
    const int32_t g = std::min(b.x, step);
    b.x -= g;
    b.width += g;
  }
  while (b.x + b.width < ptEnd.X && b.x + b.width < m_MaxWidth - step)
    b.width += step;
  while (ptEnd.Y < b.y && step <= b.y) {
    const int32_t g = std::min(b.y, step);
    b.y -= g;
    b.height += g;
  }
  while (b.y + b.height < ptEnd.Y && b.y + b.height < m_MaxHeight - step)
    b.height += step;
  const bool inside = IEPointInTIERectangle(ptEnd.X, ptEnd.Y, b);
  // Initialize discards the moved points and the offset map, so it is skipped when the region is
  // unchanged, and Update has to run again after it.
  if (inside && !(b == m_Boundary)) Initialize(b);
  return inside;
}

// ---- TIEWarper ----

TIEWarper::TIEWarper(TIEBitmap* img)
    : m_imgOriginal(std::make_unique<TIEBitmap>(img)), m_warpedImage(std::make_unique<TIEBitmap>()) {}

// Defined here because the header only forward-declares TIEBitmap, and unique_ptr needs the
// complete type to delete it.
TIEWarper::~TIEWarper() = default;

void TIEWarper::BeginWarp(const TPoint& ptCenterPos, const TPoint& ptBrushSize) {
  const int64_t iw = m_imgOriginal->Width(), ih = m_imgOriginal->Height();
  // Near the left or top edge the region shifts rather than shrinks: centre 10 with brush 20 gives
  // x = 0 instead of -30, and the width is still 80 if the image is that wide.
  const int64_t x = std::max<int64_t>(0, int64_t(ptCenterPos.X) - 2 * int64_t(ptBrushSize.X));
  const int64_t y = std::max<int64_t>(0, int64_t(ptCenterPos.Y) - 2 * int64_t(ptBrushSize.Y));
  const int64_t w = std::min(iw - x, 4 * int64_t(ptBrushSize.X));
  const int64_t h = std::min(ih - y, 4 * int64_t(ptBrushSize.Y));
  m_ptCenterPos = ptCenterPos;
  m_canvas.reset();
  m_warpedImage->Clear();
  if (w < 1 || h < 1) return; // the brush misses the image: no warp runs
  const TIERectangle rc{int32_t(x), int32_t(y), int32_t(w), int32_t(h)};
  m_canvas = std::make_unique<TIEWarperCanvas>(rc, int32_t(iw), int32_t(ih));
  m_warpedImagePosition = TPoint{rc.x, rc.y};
  // Starts as the region itself, so that a warp taken before any update changes nothing.
  m_warpedImage->Allocate(rc.width, rc.height, m_imgOriginal->PixelFormat());
  m_imgOriginal->CopyRectTo(m_warpedImage.get(), rc.x, rc.y, 0, 0, rc.width, rc.height);
}

TPoint TIEWarper::ClampToBoundary(const TPoint& p) const {
  const TIERectangle& b = *m_canvas->GetBoundary();
  if (IEPointInTIERectangle(p.X, p.Y, b)) return p;
  const int64_t cx = b.x + b.width / 2, cy = b.y + b.height / 2;
  const int64_t dx = int64_t(p.X) - cx, dy = int64_t(p.Y) - cy;
  if (dx == 0 && dy == 0) return p;
  // Steeper than the diagonal: the line leaves through the top or bottom edge.
  if (std::llabs(dy) * b.width > std::llabs(dx) * b.height) {
    // In a region of 80 x 40 at the origin, the point (60, 120) lies 20 right of and 100 below the
    // centre (40, 20); the line leaves at the bottom, at x = 40 + 20 * 20 / 100 = 44. dy can't be
    // 0 in this branch.
    const int64_t ey = dy > 0 ? int64_t(b.y) + b.height : b.y;
    return TPoint{int32_t(cx + IETrunc(double(dx) * double(ey - cy) / double(dy))), int32_t(ey)};
  }
  const int64_t ex = dx > 0 ? int64_t(b.x) + b.width : b.x;
  return TPoint{int32_t(ex), int32_t(cy + IETrunc(double(dy) * double(ex - cx) / double(dx)))};
}

void TIEWarper::UpdateWarp(const TPoint& ptMouse) {
  if (!m_canvas) return;
  m_canvas->Update(m_ptCenterPos, ClampToBoundary(ptMouse));
  // Sampling reads the kept image rather than the last warped result, so successive mouse moves do
  // not build on each other.
  OffsetFilter(m_imgOriginal.get(), m_canvas->GetOffsetPoints(), *m_canvas->GetBoundary(),
               m_warpedImage.get());
}

void TIEWarper::EndWarp() {
  if (!m_canvas) return;
  // This uses the map left by the last UpdateWarp. The result goes to a separate bitmap before it
  // is copied back, since sampling in place would read pixels already overwritten.
  FilterSmooth(m_imgOriginal.get(), m_canvas->GetOffsetPoints(), *m_canvas->GetBoundary(),
               m_warpedImage.get());
  m_warpedImage->CopyRectTo(m_imgOriginal.get(), 0, 0, m_warpedImagePosition.X, m_warpedImagePosition.Y,
                            m_warpedImage->Width(), m_warpedImage->Height());
}

// ---- Sampling ----

namespace {

// The part of the offset map both bitmaps can use.
bool SamplingSize(TIEBitmap* Src, const TPointFArray2D& offset, TIEBitmap* Dst, int32_t& w, int32_t& h) {
  if (!Src || !Dst || Src->Width() < 1 || Src->Height() < 1 || offset.empty()) return false;
  if (Src->PixelFormat() != Dst->PixelFormat()) return false;
  w = std::min<int32_t>(Dst->Width(), int32_t(offset.size()));
  h = std::min<int32_t>(Dst->Height(), int32_t(offset[0].size()));
  return w > 0 && h > 0;
}

int32_t ClampTo(int64_t v, int32_t hi) {
  return int32_t(std::clamp<int64_t>(v, 0, hi));
}

} // namespace

bool TIEWarper::OffsetFilter(TIEBitmap* bmpOriginal, const TPointFArray2D& offset, const TIERectangle&,
                             TIEBitmap* bmpNew) {
  int32_t w, h;
  if (!SamplingSize(bmpOriginal, offset, bmpNew, w, h)) return true;
  const int32_t sw = bmpOriginal->Width() - 1, sh = bmpOriginal->Height() - 1;
  const int32_t bytes = bmpOriginal->BitCount() / 8;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const TDPoint& o = offset[size_t(x)][size_t(y)];
      const int32_t sx = ClampTo(IETrunc(o.X), sw), sy = ClampTo(IETrunc(o.Y), sh);
      if (bytes == 0) {
        bmpNew->SetPixels_ie1g(x, y, bmpOriginal->GetPixels_ie1g(sx, sy));
      } else {
        const uint8_t* s = static_cast<const uint8_t*>(bmpOriginal->GetScanLine(sy)) + int64_t(sx) * bytes;
        std::memcpy(static_cast<uint8_t*>(bmpNew->GetScanLine(y)) + int64_t(x) * bytes, s, size_t(bytes));
      }
    }
  return true;
}

bool TIEWarper::FilterSmooth(TIEBitmap* bmpOriginal, const TPointFArray2D& offset, const TIERectangle& bounds,
                             TIEBitmap* bmpNew) {
  if (!bmpOriginal || bmpOriginal->PixelFormat() != ie24RGB)
    return OffsetFilter(bmpOriginal, offset, bounds, bmpNew);
  int32_t w, h;
  if (!SamplingSize(bmpOriginal, offset, bmpNew, w, h)) return true;
  const int32_t sw = bmpOriginal->Width() - 1, sh = bmpOriginal->Height() - 1;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const TDPoint& o = offset[size_t(x)][size_t(y)];
      float X = float(o.X), Y = float(o.Y);
      const int32_t x0 = ClampTo(int64_t(std::floor(double(X))), sw), x1 = ClampTo(int64_t(x0) + 1, sw);
      const int32_t y0 = ClampTo(int64_t(std::floor(double(Y))), sh), y1 = ClampTo(int64_t(y0) + 1, sh);
      // A position outside the image no longer lies between its clamped pixels: X = -3 gives x0 =
      // 0 and x1 = 1 and is moved to 0.5; X = 105 in an image 100 wide has both at 99 and becomes
      // 99.
      if (!(X >= float(x0) && X <= float(x1))) X = float(x0 + x1) / 2;
      if (!(Y >= float(y0) && Y <= float(y1))) Y = float(y0 + y1) / 2;
      float fx0 = X - float(x0), fx1 = float(x1) - X, fy0 = Y - float(y0), fy1 = float(y1) - Y;
      // When both columns are the same pixel, at the right edge, both weights are 0 and the result
      // would be black, so one weight is set to 1.
      if (fx0 == 0 && fx1 == 0) fx0 = 1;
      if (fy0 == 0 && fy1 == 0) fy0 = 1;
      const TRGB p00 = bmpOriginal->GetPixels_ie24RGB(x0, y0), p10 = bmpOriginal->GetPixels_ie24RGB(x1, y0);
      const TRGB p01 = bmpOriginal->GetPixels_ie24RGB(x0, y1), p11 = bmpOriginal->GetPixels_ie24RGB(x1, y1);
      auto mix = [&](uint8_t a00, uint8_t a10, uint8_t a01, uint8_t a11) {
        // The weights are crossed: the distance from x0 weighs the pixel at x1. X = 12.25 between
        // values 100 and 200 gives 200 * 0.25 + 100 * 0.75 = 125.
        const float top = float(a10) * fx0 + float(a00) * fx1, bottom = float(a11) * fx0 + float(a01) * fx1;
        return uint8_t(std::clamp<int64_t>(IETrunc(top * fy1 + bottom * fy0), 0, 255));
      };
      bmpNew->SetPixels_ie24RGB(x, y,
                                TRGB{mix(p00.b, p10.b, p01.b, p11.b), mix(p00.g, p10.g, p01.g, p11.g),
                                     mix(p00.r, p10.r, p01.r, p11.r)});
    }
  return true;
}
