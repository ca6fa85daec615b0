#include "processing/contours.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "bitmap/bitmap.h"
#include "bitmap/mask.h"
#include "core/geometry.h"
#include "core/settings.h"
#include "platform/rtl/errors.h"
#include "processing/average_color.h"

// ---- Chain code ----

TIEChainCode::TIEChainCode(int32_t aSCALE) : fScale(aSCALE), fCode(new char[512]) {
  fCode[0] = 0;
}

void TIEChainCode::add(char c) {
  if (fLength >= fCapacity - 1) {
    const int32_t bigger = fCapacity * 2;
    std::unique_ptr<char[]> grown(new char[size_t(bigger)]);
    std::memcpy(grown.get(), fCode.get(), size_t(fLength) + 1);
    fCode = std::move(grown);
    fCapacity = bigger;
  }
  fCode[fLength++] = c;
  fCode[fLength] = 0;
}

std::unique_ptr<TIEChainCode> TIEChainCode::postProcess() const {
  auto out = std::make_unique<TIEChainCode>(fScale);
  // Are the n codes from i all present and equal?
  auto run = [this](int32_t i, int32_t n) {
    if (n < 1 || i + n - 1 >= fLength) return false;
    for (int32_t k = 1; k < n; ++k)
      if (fCode[i + k] != fCode[i]) return false;
    return true;
  };
  for (int32_t i = 0; i < fLength;) {
    if (run(i, fScale)) {
      out->add(fCode[i]);
      i += fScale;
    } else if (run(i, fScale - 1)) {
      i += fScale - 1;
    } else {
      out->add(fCode[i]);
      ++i;
    }
  }
  return out;
}

// ---- Tracing grid ----

namespace {

// Cells of 2 bits, four to a byte (cell x in bits 2 (x mod 4) and up): 0 empty, 1 set, 2 border,
// 3 traced.
enum : uint8_t { kEmpty = 0, kSet = 1, kBorder = 2, kTraced = 3 };

class TTraceGrid {
public:
  TTraceGrid(int64_t Width, int64_t Height) {
    if (Width > std::numeric_limits<int32_t>::max() || Height > std::numeric_limits<int32_t>::max())
      throw EIEException("Invalid scale");
    fWidth = int32_t(Width);
    fHeight = int32_t(Height);
    fRowBytes = (size_t(fWidth) + 3) / 4;
    try {
      fCells.assign(fRowBytes * size_t(fHeight), 0);
    } catch (const std::bad_alloc&) {
      throw EIEException("Not enough memory to trace the mask");
    }
  }
  int32_t Width() const { return fWidth; }
  int32_t Height() const { return fHeight; }
  uint8_t Get(int32_t x, int32_t y) const {
    return (fCells[size_t(y) * fRowBytes + size_t(x >> 2)] >> ((x & 3) * 2)) & 3;
  }
  void Set(int32_t x, int32_t y, uint8_t v) {
    uint8_t& b = fCells[size_t(y) * fRowBytes + size_t(x >> 2)];
    const int shift = (x & 3) * 2;
    b = uint8_t((b & ~(3 << shift)) | (v << shift));
  }
  uint8_t* Row(int32_t y) { return &fCells[size_t(y) * fRowBytes]; }
  size_t RowBytes() const { return fRowBytes; }

private:
  int32_t fWidth = 0, fHeight = 0;
  size_t fRowBytes = 0;
  std::vector<uint8_t> fCells;
};

// A mask row's pixels as "set" tests, for the depths the mask has.
bool MaskPixelSet(TIEMask* Mask, const uint8_t* Row, int32_t x) {
  switch (Mask->BitsPerPixel()) {
  case 1:
    return (Row[x >> 3] & (0x80 >> (x & 7))) != 0;
  case 8:
    return Row[x] != 0;
  default:
    return false;
  }
}

// Step 1: scale x scale set cells for every set pixel, 2 empty cells around them.
void FillGrid(TTraceGrid& Grid, TIEMask* Mask, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
              int32_t Scale) {
  const int32_t bpp = Mask->BitsPerPixel();
  const int32_t mx1 = std::max(x1, 0), mx2 = std::min(x2, Mask->Width() - 1);
  const int32_t my1 = std::max(y1, 0), my2 = std::min(y2, Mask->Height() - 1);
  if (mx1 > mx2 || my1 > my2) return;
  for (int32_t y = my1; y <= my2; ++y) {
    const auto* row = static_cast<const uint8_t*>(Mask->GetScanLine(y));
    const int32_t gy = (y - y1) * Scale + 2;
    uint8_t* first = Grid.Row(gy);
    for (int32_t x = mx1; x <= mx2; ++x) {
      const bool set = bpp == 1 || bpp == 8 ? MaskPixelSet(Mask, row, x) : Mask->GetPixel(x, y) != 0;
      if (!set) continue;
      const int32_t gx = (x - x1) * Scale + 2;
      for (int32_t k = 0; k < Scale; ++k)
        first[(gx + k) >> 2] |= uint8_t(kSet << (((gx + k) & 3) * 2));
    }
    for (int32_t k = 1; k < Scale; ++k)
      std::memcpy(Grid.Row(gy + k), first, Grid.RowBytes());
  }
}

// Step 2: a set cell beside an empty one (left, right, above or below) is a border cell.
void MarkBorders(TTraceGrid& Grid) {
  for (int32_t y = 1; y + 1 < Grid.Height(); ++y) {
    const uint8_t* row = Grid.Row(y);
    for (int32_t x = 1; x + 1 < Grid.Width(); ++x) {
      if (row[x >> 2] == 0 && (x & 3) == 0) {
        x += 3; // four empty cells
        continue;
      }
      if (Grid.Get(x, y) != kSet) continue;
      if (Grid.Get(x - 1, y) == kEmpty || Grid.Get(x + 1, y) == kEmpty || Grid.Get(x, y - 1) == kEmpty ||
          Grid.Get(x, y + 1) == kEmpty)
        Grid.Set(x, y, kBorder);
    }
  }
}

constexpr int32_t kDx[8] = {1, 0, -1, 0, 1, -1, -1, 1};
constexpr int32_t kDy[8] = {0, -1, 0, 1, -1, -1, 1, 1};
constexpr char kCode[8] = {'0', '2', '4', '6', '1', '3', '5', '7'};

// Step 4: follows the border cells from (x, y) onwards, marking them traced: straight on while the
// next cell is a border cell, else to the first neighbour that is one; closes on the start.
void Trace(TTraceGrid& Grid, int32_t x, int32_t y, TIEChainCode& Chain) {
  const int32_t sx = x, sy = y;
  Grid.Set(x, y, kTraced);
  int32_t dir = 4;
  for (;;) {
    if (Grid.Get(x + kDx[dir], y + kDy[dir]) != kBorder) {
      int32_t next = 0;
      while (next < 8 && Grid.Get(x + kDx[next], y + kDy[next]) != kBorder)
        ++next;
      if (next == 8) break;
      dir = next;
    }
    x += kDx[dir];
    y += kDy[dir];
    Grid.Set(x, y, kTraced);
    Chain.add(kCode[dir]);
  }
  for (int32_t d = 0; d < 8; ++d)
    if (x + kDx[d] == sx && y + kDy[d] == sy) {
      Chain.add(kCode[d]);
      break;
    }
}

// Step 6: the corners of a shrunk chain from Start (pixels).
void AppendCorners(const TIEChainCode& Chain, TPoint Start, std::vector<TPoint>& Out) {
  const char* c = Chain.code();
  const int32_t n = Chain.alength();
  TPoint p = Start;
  for (int32_t i = 0; i < n; ++i) {
    if (i == 0 || i == n - 1 || c[i] != c[i - 1]) Out.push_back(p);
    const int32_t d = c[i] - '0';
    // Codes by direction index: '0' east, '1' north-east, ... '7' south-east.
    static constexpr int32_t kCodeDx[8] = {1, 1, 0, -1, -1, -1, 0, 1};
    static constexpr int32_t kCodeDy[8] = {0, -1, -1, -1, 0, 1, 1, 1};
    p.X += kCodeDx[d];
    p.Y += kCodeDy[d];
  }
}

} // namespace

std::vector<TPoint> _IEMaskToPolygons(TIEMask* Mask, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                      int32_t Scale) {
  if (Scale < 1) throw EIEException("Invalid scale");
  const TPoint brk{IEPolygonBreakValue, IEPolygonBreakValue};
  std::vector<TPoint> out;
  if (!Mask || x2 < x1 || y2 < y1) {
    out.push_back(brk);
    return out;
  }
  TTraceGrid grid((int64_t(x2) - x1 + 1) * Scale + 4, (int64_t(y2) - y1 + 1) * Scale + 4);
  FillGrid(grid, Mask, x1, y1, x2, y2, Scale);
  MarkBorders(grid);
  // Cells before a contour's start hold no border cell, and tracing only marks cells traced: each
  // search goes on from where the last contour started.
  int32_t sx = 1, sy = 0;
  for (;;) {
    bool found = false;
    for (; sy < grid.Height() && !found; ++sy) {
      for (; sx < grid.Width(); ++sx)
        if (grid.Get(sx, sy) == kBorder) {
          found = true;
          break;
        }
      if (!found) sx = 1;
    }
    if (!found) break;
    --sy; // the loop stepped past the row it found
    TIEChainCode chain(Scale);
    Trace(grid, sx, sy, chain);
    const std::unique_ptr<TIEChainCode> shrunk = chain.postProcess();
    out.push_back(brk);
    AppendCorners(*shrunk, TPoint{(sx - 2) / Scale + x1, (sy - 2) / Scale + y1}, out);
  }
  out.push_back(brk);
  return out;
}

// ---- Separation of objects ----

namespace {

// The frame of background around the image and the background itself set (255), objects clear.
void BuildObjectMask(TIEBitmap* Bitmap, bool UseRange, TRGB Begin, TRGB End, TIEMask& Mask) {
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  Mask.AllocateBits(w + 2, h + 2, 8);
  Mask.Fill(255);
  const TIEPixelFormat pf = Bitmap->PixelFormat();
  TIEGlobalSettings* s = IEGlobalSettings();
  int32_t avgGrey = 0;
  if (pf == ie24RGB && !UseRange) {
    int32_t r = 0, g = 0, b = 0;
    _IEAverageRGB(Bitmap, r, g, b);
    avgGrey = s->RGBToGray(TRGB{uint8_t(b), uint8_t(g), uint8_t(r)});
  }
  auto inRange = [&](const TRGB& p) {
    return p.r >= Begin.r && p.r <= End.r && p.g >= Begin.g && p.g <= End.g && p.b >= Begin.b && p.b <= End.b;
  };
  for (int32_t y = 0; y < h; ++y) {
    auto* m = static_cast<uint8_t*>(Mask.GetScanLine(y + 1)) + 1;
    const void* row = Bitmap->GetScanLine(y);
    for (int32_t x = 0; x < w; ++x) {
      bool object;
      if (pf == ie1g) {
        object = (static_cast<const uint8_t*>(row)[x >> 3] & (0x80 >> (x & 7))) == 0;
      } else if (pf == ie24RGB) {
        const TRGB& p = static_cast<const TRGB*>(row)[x];
        object = UseRange ? !inRange(p) : s->RGBToGray(p) < avgGrey;
      } else {
        object = s->RGBToGray(Bitmap->GetPixels(x, y)) < 200;
      }
      if (object) m[x] = 0;
    }
  }
}

TRect Union(const TRect& A, const TRect& B) {
  return TRect{std::min(A.Left, B.Left), std::min(A.Top, B.Top), std::max(A.Right, B.Right),
               std::max(A.Bottom, B.Bottom)};
}

// Does Other join Box: wholly inside it, or with Merge overlapping it (edges included)?
bool Joins(const TRect& Box, const TRect& Other, bool Merge) {
  return Merge ? IERectsOverlap(Other.Left, Other.Top, Other.Right, Other.Bottom, Box)
               : IERectVisibility(Box, Other) == 2;
}

// Step 3: a box per traced polygon of more than 3 points, except the frame's.
std::vector<TRect> CollectBoxes(const std::vector<TPoint>& Polygons, const TRect& Whole, bool Merge) {
  std::vector<TRect> boxes;
  size_t i = 0;
  while (i < Polygons.size()) {
    size_t j = i + 1;
    while (j < Polygons.size() && !IEIsPolygonBreak(Polygons[j]))
      ++j;
    if (j - i - 1 > 3) {
      TRect box{Polygons[i + 1].X, Polygons[i + 1].Y, Polygons[i + 1].X, Polygons[i + 1].Y};
      for (size_t k = i + 2; k < j; ++k)
        box = Union(box, TRect{Polygons[k].X, Polygons[k].Y, Polygons[k].X, Polygons[k].Y});
      if (box != Whole) {
        auto match =
            std::find_if(boxes.begin(), boxes.end(), [&](const TRect& r) { return Joins(box, r, Merge); });
        if (match != boxes.end())
          *match = Union(*match, box);
        else
          boxes.push_back(box);
      }
    }
    i = j;
  }
  return boxes;
}

// Step 4: joins later boxes into earlier ones until nothing changes.
void MergeBoxes(std::vector<TRect>& Boxes, bool Merge) {
  for (size_t i = 0; i < Boxes.size();) {
    bool joined = false;
    for (size_t j = i + 1; j < Boxes.size(); ++j)
      if (Joins(Boxes[i], Boxes[j], Merge)) {
        Boxes[i] = Union(Boxes[i], Boxes[j]);
        Boxes.erase(Boxes.begin() + std::ptrdiff_t(j));
        joined = true;
        break;
      }
    if (!joined) ++i;
  }
}

} // namespace

std::vector<TRect> _IESeparateObjects(TIEBitmap* Bitmap, int32_t Quality, bool MergeCommonAreas,
                                      bool UseRange, TRGB BackgroundBegin, TRGB BackgroundEnd,
                                      int32_t MinSize) {
  if (Quality < 1) throw EIEException("Invalid scale");
  if (!Bitmap || Bitmap->IsEmpty()) return {};
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  std::vector<TPoint> polygons;
  {
    TIEMask mask;
    BuildObjectMask(Bitmap, UseRange, BackgroundBegin, BackgroundEnd, mask);
    polygons = _IEMaskToPolygons(&mask, 0, 0, w + 1, h + 1, Quality);
  }
  std::vector<TRect> boxes = CollectBoxes(polygons, TRect{0, 0, w + 1, h + 1}, MergeCommonAreas);
  MergeBoxes(boxes, MergeCommonAreas);
  std::vector<TRect> kept;
  for (const TRect& r : boxes) {
    if (r.Left >= r.Right - 1 || r.Top >= r.Bottom - 1) continue;
    if (r.Bottom - r.Top < MinSize && r.Right - r.Left < MinSize) continue;
    kept.push_back(TRect{r.Left, r.Top, r.Right - 2, r.Bottom - 2});
  }
  return kept;
}
