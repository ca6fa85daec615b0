// Putting the objects of the vector view onto bitmaps: straight, or through the object cache and
// its coverage mask where transparency, highlighting, shadows, blend modes or supersampling need
// composing; and flattening them into the image.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "bitmap/bitmap.h"
#include "core/numeric.h"
#include "layers/layer.h"
#include "core/settings.h"
#include "platform/gui/graphics.h"
#include "processing/shadows.h"
#include "vector/vect_view.h"

namespace {

// The grey level T of the coverage mask as a palette colour.
TColor coverageColor(int32_t T) {
  return TColor(0x02000000u + uint32_t(std::clamp(T, 0, 255)) * 0x010101u);
}

} // namespace

void TVevozAdVect::ensureCache(int32_t Width, int32_t Height, bool Supersampling) {
  if (fVS.CacheBitmap && (fVS.CacheBitmap->Width() != Width || fVS.CacheBitmap->Height() != Height))
    fVS.CacheBitmap.reset();
  if (!fVS.CacheBitmap) {
    fVS.CacheBitmap = std::make_unique<TIEBitmap>();
    if (Supersampling) fVS.CacheBitmap->SetLocation(ieTBitmap);
    fVS.CacheBitmap->Allocate(Width, Height, ie24RGB);
    TIEBitmap* a = fVS.CacheBitmap->AlphaChannel();
    if (Supersampling) {
      a->SetLocation(ieTBitmap);
      a->SetPixelFormat(ie8g);
    }
    // What a new cache holds is not known: the first object clears all of it.
    fVS.CacheDirty = fVS.CacheUsed = TRect{0, 0, Width - 1, Height - 1};
    fVS.CacheStray = false;
  }
}

namespace {

// Coverage below 8 becomes 0, sixteen bytes at a time where the machine allows.
void dropFaint(uint8_t* Row, int32_t Count) {
  int32_t x = 0;
#if defined(__SSE2__)
  const __m128i low = _mm_set1_epi8(8);
  for (; x + 16 <= Count; x += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Row + x));
    const __m128i keep = _mm_cmpeq_epi8(_mm_max_epu8(v, low), v);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Row + x), _mm_and_si128(v, keep));
  }
#endif
  for (; x < Count; ++x) Row[x] = Row[x] < 8 ? 0 : Row[x];
}

// Zeroes (x1, y1)-(x2, y2), inclusive and inside the bitmap, row by row.
void zeroRect(TIEBitmap* B, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const TIEPixelFormat pf = B->PixelFormat();
  if (pf != ie24RGB && pf != ie8g) {
    B->FillRect(x1, y1, x2, y2, 0.0);
    return;
  }
  const size_t px = pf == ie24RGB ? 3 : 1;
  for (int32_t y = y1; y <= y2; ++y)
    std::memset(static_cast<uint8_t*>(B->GetScanLine(y)) + size_t(x1) * px, 0, size_t(x2 - x1 + 1) * px);
}

} // namespace

void TVevozAdVect::clearCacheArea(const TRect& R, bool Colour, double Fill) {
  const int32_t l = std::max(R.Left, 0), t = std::max(R.Top, 0);
  const int32_t r = std::min(R.Right, fVS.CacheBitmap->Width() - 1),
                b = std::min(R.Bottom, fVS.CacheBitmap->Height() - 1);
  if (r < l || b < t) return;
  if (Colour) {
    if (Fill == 0.0)
      zeroRect(fVS.CacheBitmap.get(), l, t, r, b);
    else
      fVS.CacheBitmap->FillRect(l, t, r, b, Fill);
  }
  zeroRect(fVS.CacheBitmap->AlphaChannel(), l, t, r, b);
}

namespace {

TRect unite(const TRect& A, const TRect& B) {
  if (A.Right < A.Left || A.Bottom < A.Top) return B;
  if (B.Right < B.Left || B.Bottom < B.Top) return A;
  return TRect{std::min(A.Left, B.Left), std::min(A.Top, B.Top), std::max(A.Right, B.Right),
               std::max(A.Bottom, B.Bottom)};
}

bool contains(const TRect& Outer, const TRect& Inner) {
  return Inner.Left >= Outer.Left && Inner.Top >= Outer.Top && Inner.Right <= Outer.Right &&
         Inner.Bottom <= Outer.Bottom;
}

} // namespace

// The cache area (inclusive) an object can touch when drawn: its mapped rectangle widened by the
// pen (twice over, for caps, joins and antialiasing) and by its arrow heads.
TRect TVevozAdVect::predictedArea(int32_t h, const TIEVObject& o, bool toScreen, int32_t f) const {
  const int32_t cw = fVS.CacheBitmap->Width(), ch = fVS.CacheBitmap->Height();
  const TRect e = GetObjExtent(h);
  const int32_t L = o.Layer;
  int32_t l = ObjMapX(e.Left, toScreen, L, f), t = ObjMapY(e.Top, toScreen, L, f);
  int32_t r = ObjMapX(ClampToInt32(int64_t(e.Right) + 1), toScreen, L, f),
          b = ObjMapY(ClampToInt32(int64_t(e.Bottom) + 1), toScreen, L, f);
  IEOrderCoordinates(l, t, r, b);
  double zx = toScreen ? ZoomX() / 100.0 : 1.0, zy = toScreen ? ZoomY() / 100.0 : 1.0;
  zx *= f, zy *= f;
  const int32_t penWidth = o.BoxHighlight ? 1 : o.PenWidth;
  const double pw = fVS.ZoomObjectsWidth ? std::ceil(std::max(std::min(zx, zy) * penWidth, 1.0)) : penWidth;
  double m = 2 * std::abs(pw) + 2 * f + 2;
  if ((o.Kind == iekLINE || o.Kind == iekLINELABEL) && (o.BeginShape != iesNone || o.EndShape != iesNone))
    m += (std::abs(double(o.ShapeWidth)) + std::abs(double(o.ShapeHeight))) * std::max(zx, zy);
  const int64_t mi = int64_t(std::min(m, 1e9));
  const int64_t L1 = std::max<int64_t>(int64_t(l) - mi, 0), T1 = std::max<int64_t>(int64_t(t) - mi, 0);
  const int64_t R1 = std::min<int64_t>(int64_t(r) + mi, cw - 1), B1 = std::min<int64_t>(int64_t(b) + mi, ch - 1);
  return TRect{int32_t(L1), int32_t(T1), int32_t(R1), int32_t(B1)};
}

// What the target shows under a highlighted box goes into the cache, so that the highlighter is
// laid over the real image.
void TVevozAdVect::copyUnderBox(TIEVObject& o, TIEBitmap* target, bool toScreen, int32_t f) {
  const int32_t L = o.Layer;
  auto after = [](int32_t v) { return v == INT32_MAX ? v : v + 1; };
  // The mapping grows with the coordinate: the first column (row) of the box mapped at or past the
  // target's start, and the last mapped before its end, are found by halving however far outside
  // the box reaches (a corner that crosses the other stops there).
  auto lowest = [](int32_t a, int32_t b, const auto& inside) {
    while (a < b) {
      const int32_t m = int32_t(a + (int64_t(b) - a) / 2);
      if (inside(m)) b = m;
      else a = m + 1;
    }
    return a;
  };
  auto highest = [](int32_t a, int32_t b, const auto& inside) {
    while (a < b) {
      const int32_t m = int32_t(b - (int64_t(b) - a) / 2);
      if (inside(m)) a = m;
      else b = m - 1;
    }
    return b;
  };
  int32_t x1 = o.x1, y1 = o.y1, x2 = after(o.x2), y2 = after(o.y2);
  if (x1 < x2) x1 = lowest(x1, x2, [&](int32_t x) { return ObjMapX(x, toScreen, L, f) >= 0; });
  if (y1 < y2) y1 = lowest(y1, y2, [&](int32_t y) { return ObjMapY(y, toScreen, L, f) >= 0; });
  if (x2 > x1) x2 = highest(x1, x2, [&](int32_t x) { return ObjMapX(x, toScreen, L, f) / f < target->Width(); });
  if (y2 > y1) y2 = highest(y1, y2, [&](int32_t y) { return ObjMapY(y, toScreen, L, f) / f < target->Height(); });
  int32_t X1 = ObjMapX(x1, toScreen, L, f), Y1 = ObjMapY(y1, toScreen, L, f);
  int32_t X2 = ObjMapX(x2, toScreen, L, f), Y2 = ObjMapY(y2, toScreen, L, f);
  IEOrderCoordinates(X1, Y1, X2, Y2);
  if (X1 < 0 || Y1 < 0 || X2 <= X1 || Y2 <= Y1) return;
  TIEBitmap src(target); // the target's pixels without its alpha: the highlighter covers them all
  src.RemoveAlphaChannel();
  if (src.PixelFormat() != ie24RGB) src.SetPixelFormat(ie24RGB);
  src.StretchRectTo(fVS.CacheBitmap.get(), X1, Y1, X2 - X1, Y2 - Y1, X1 / f, Y1 / f, (X2 - X1) / f,
                    (Y2 - Y1) / f, rfNone, 255, 1.0);
}

// The coverage pass: the object drawn in the grey of its transparency into the cache's alpha.
bool TVevozAdVect::drawCoverage(int32_t h, TIEVObject& o, int32_t T, bool toScreen, bool cull, int32_t f,
                                int32_t layer, bool optimize) {
  const TColor pen = o.PenColor, brush = o.BrushColor, label = o.LabelBrushColor, border = o.MemoBorderColor;
  const int32_t transparency = o.Transparency;
  const TColor c = coverageColor(T);
  o.PenColor = o.BrushColor = o.LabelBrushColor = o.MemoBorderColor = c;
  o.Transparency = 255;
  bool drew = false;
  try {
    drew = DrawObjectEx(h, fVS.CacheBitmap->AlphaChannel(), toScreen, cull, f, true, true, layer, optimize);
  } catch (...) {
    o.PenColor = pen, o.BrushColor = brush, o.LabelBrushColor = label, o.MemoBorderColor = border;
    o.Transparency = transparency;
    throw;
  }
  o.PenColor = pen, o.BrushColor = brush, o.LabelBrushColor = label, o.MemoBorderColor = border;
  o.Transparency = transparency;
  return drew;
}

// The cache area an object covered: its plim widened by the pen, clamped and ordered.
TRect TVevozAdVect::coveredArea(const TIEVObject& o, int32_t Shrink) const {
  const int32_t cw = fVS.CacheBitmap->Width(), ch = fVS.CacheBitmap->Height();
  // In 64 bits: the limits start far out, and the pen may be as wide as the drawing range.
  auto inside = [](int64_t v, int32_t n) { return int32_t(std::min<int64_t>(std::max<int64_t>(v, 0), n - 1)); };
  int32_t l = inside(int64_t(o.plim.Left) - o.pwidth, cw), t = inside(int64_t(o.plim.Top) - o.pwidth, ch);
  int32_t r = inside(int64_t(o.plim.Right) + o.pwidth, cw), b = inside(int64_t(o.plim.Bottom) + o.pwidth, ch);
  IEOrderCoordinates(l, t, r, b);
  l += Shrink, t += Shrink, r -= Shrink, b -= Shrink;
  // (left, top, width, height)
  return TRect{l, t, std::min(r - l + 1, cw), std::min(b - t + 1, ch)};
}

void TVevozAdVect::addShadow(const TIEVObject& o, TRect& Area, int32_t f) {
  if (!o.softShadow->Enabled) return;
  const int32_t cw = fVS.CacheBitmap->Width(), ch = fVS.CacheBitmap->Height();
  // The shadow's offsets and radius come from the file as they are: held within the drawing range.
  const double radius = f * o.softShadow->Radius;
  const int32_t margin = _IEAddSoftShadowRect(
      fVS.CacheBitmap.get(), IEVDrawCoord(int64_t(o.softShadow->OffsetX()) * f),
      IEVDrawCoord(int64_t(o.softShadow->OffsetY()) * f), Area.Left, Area.Top, Area.Left + Area.Right - 1,
      Area.Top + Area.Bottom - 1, o.softShadow->ShadowColor, o.softShadow->Intensity,
      std::isfinite(radius) ? std::clamp(radius, -double(IEVDrawLimit), double(IEVDrawLimit)) : 0.0);
  Area.Right = std::min(Area.Right + 2 * margin, cw);
  Area.Bottom = std::min(Area.Bottom + 2 * margin, ch);
  Area.Left = std::max(Area.Left - margin, 0);
  Area.Top = std::max(Area.Top - margin, 0);
}

// A shadow wrote around the object: that part of the cache must be cleared before the next one.
void TVevozAdVect::markShadowDirty(const TRect& Area) {
  const int32_t cw = fVS.CacheBitmap->Width(), ch = fVS.CacheBitmap->Height();
  const TRect r{std::max(Area.Left, 0), std::max(Area.Top, 0), std::min(Area.Left + Area.Right - 1, cw - 1),
                std::min(Area.Top + Area.Bottom - 1, ch - 1)};
  fVS.CacheDirty = unite(fVS.CacheDirty, r);
  fVS.CacheUsed = unite(fVS.CacheUsed, r);
}

void TVevozAdVect::DrawObjects(bool bitmapCoords, TIEBitmap* target, bool Antialias, int32_t hobj, int32_t layer,
                               bool optimize) {
  if (fVS.AllObjectsHidden || !target || target->Width() < 1 || target->Height() < 1) return;
  const bool toScreen = !bitmapCoords, cull = !bitmapCoords;
  std::vector<int32_t> handles;
  if (hobj == IEV_ALL_OBJECTS)
    handles = fVS.Obj;
  else
    handles.push_back(hobj);
  // Whether the drawing of an object stays in its region (and so in its reach).
  auto confined = [&](const TIEVObject& o) {
    return optimize && fVS.OptimizedDrawing && o.Kind != iekEXTENDED &&
           !((o.Kind == iekLINE || o.Kind == iekLINELABEL) && (o.BeginShape != iesNone || o.EndShape != iesNone));
  };

  if (fVS.ObjGraphicRender && !fVS.Obj.empty() && !IEGlobalSettings()->UseGDIPlus()) {
    // Every object through the cache, supersampled twice with Antialias.
    const int32_t f = Antialias ? 2 : 1;
    ensureCache(f * target->Width(), f * target->Height(), true);
    const TRect whole{0, 0, fVS.CacheBitmap->Width() - 1, fVS.CacheBitmap->Height() - 1};
    for (int32_t h : handles) {
      TIEVObject& o = objRef(h);
      // Only the part of the cache the object can reach, and what the objects before it left,
      // are cleared; an object found to have drawn further is drawn again over a clear cache.
      TRect reach = predictedArea(h, o, toScreen, f);
      bool drew = false;
      for (int pass = 0; pass < 2; ++pass) {
        // The two areas apart: the box around both may be most of the cache.
        for (const TRect& clear : {reach, fVS.CacheDirty})
          if (Antialias && clear.Right >= clear.Left && clear.Bottom >= clear.Top)
            fVS.CacheBitmap->FillRect(clear.Left, clear.Top, clear.Right, clear.Bottom,
                                      double(ColorToRGB(o.PenColor)));
        if (o.BoxHighlight) copyUnderBox(o, target, toScreen, f);
        clearCacheArea(reach, false, 0.0);
        clearCacheArea(fVS.CacheDirty, false, 0.0);
        fVS.CacheUsed = unite(fVS.CacheUsed, unite(reach, fVS.CacheDirty));
        if (!confined(o)) fVS.CacheStray = true;
        fVS.CacheDirty = reach;
        drew = DrawObjectEx(h, fVS.CacheBitmap.get(), toScreen, cull, f, false, false, layer, optimize);
        if (!drew || o.plim.Left > o.plim.Right || reach == whole) break;
        const TRect c = coveredArea(o, 0);
        if (contains(reach, TRect{c.Left, c.Top, c.Left + c.Right - 1, c.Top + c.Bottom - 1})) break;
        reach = fVS.CacheDirty = whole;
      }
      if (!drew) continue;
      if (!(o.Kind == iekBITMAP && o.BitmapIdx >= 0 && o.BitmapIdx < int32_t(fVS.Bitmaps.size())))
        drawCoverage(h, o, o.Transparency, toScreen, cull, f, layer, optimize);
      TRect area = coveredArea(o, f > 1 ? 2 : 0);
      if (area.Right < 1 || area.Bottom < 1) continue;
      addShadow(o, area, f);
      markShadowDirty(area);
      fVS.CacheBitmap->AlphaChannel()->SetFull(false);
      fVS.CacheBitmap->RenderToTIEBitmapEx(
          target, area.Left / f, area.Top / f, area.Right / f, area.Bottom / f, area.Left, area.Top,
          area.Right, area.Bottom, true, 255, f > 1 ? IEGlobalSettings()->DefaultResampleFilter() : rfNone,
          o.BlendOperation, 1.0);
    }
    return;
  }

  const bool fast = fFastDrawing && fVS.ObjEnableFastDrawing;
  for (int32_t h : handles) {
    TIEVObject& o = objRef(h);
    const bool translucentText = (o.Kind == iekTEXT || o.Kind == iekMEMO) && o.Transparency < 255;
    if (fast || (!o.softShadow->Enabled && !o.BoxHighlight && o.BlendOperation == ielNormal && !translucentText &&
                 !target->HasAlphaChannel())) {
      DrawObjectEx(h, target, toScreen, cull, 1, false, true, layer, optimize);
      continue;
    }
    ensureCache(target->Width(), target->Height(), false);
    const TRect whole{0, 0, fVS.CacheBitmap->Width() - 1, fVS.CacheBitmap->Height() - 1};
    const int32_t T = o.Transparency;
    o.Transparency = 255;
    try {
      // Only what the objects before left is cleared: the rest of the cache, and with it all the
      // object can reach, is black with alpha 0. An object found to have drawn further than
      // foreseen is drawn again over a clear cache.
      TRect reach = predictedArea(h, o, toScreen, 1);
      bool drew = false;
      for (int pass = 0; pass < 2; ++pass) {
        if (pass == 0) {
          clearCacheArea(fVS.CacheUsed, true, 0.0);
          if (fVS.CacheStray) clearCacheArea(reach, true, 0.0);
        } else {
          clearCacheArea(whole, true, 0.0);
          fVS.CacheStray = false;
        }
        if (!confined(o)) fVS.CacheStray = true;
        fVS.CacheUsed = fVS.CacheDirty = reach;
        if (o.BoxHighlight) copyUnderBox(o, target, toScreen, 1);
        drew = DrawObjectEx(h, fVS.CacheBitmap.get(), toScreen, cull, 1, false, false, layer, optimize);
        if (!drew || o.plim.Left > o.plim.Right || reach == whole) break;
        const TRect c = coveredArea(o, 0);
        if (contains(reach, TRect{c.Left, c.Top, c.Left + c.Right - 1, c.Top + c.Bottom - 1})) break;
        reach = fVS.CacheDirty = whole;
      }
      if (drew) {
        TIEBitmap* alpha = fVS.CacheBitmap->AlphaChannel();
        clearCacheArea(reach, false, 0.0);
        if (o.Kind == iekBITMAP && o.BitmapIdx >= 0 && o.BitmapIdx < int32_t(fVS.Bitmaps.size())) {
          // Drawn again, the picture lays its own alpha into the cache.
          o.Transparency = T;
          DrawObjectEx(h, fVS.CacheBitmap.get(), toScreen, cull, 1, false, false, layer, optimize);
          o.Transparency = 255;
        } else {
          drawCoverage(h, o, T, toScreen, cull, 1, layer, optimize);
          // Faint antialiasing seams around the coverage are dropped.
          if (alpha->PixelFormat() != ie8g) alpha->SetPixelFormat(ie8g);
          for (int32_t y = reach.Top; y <= reach.Bottom; ++y)
            dropFaint(static_cast<uint8_t*>(alpha->GetScanLine(y)) + reach.Left, reach.Right - reach.Left + 1);
        }
        TRect area = coveredArea(o, 0);
        if (area.Right >= 1 && area.Bottom >= 1) {
          addShadow(o, area, 1);
          markShadowDirty(area);
          alpha->SetFull(false);
          composeArea(o, target, area);
        }
      }
    } catch (...) {
      o.Transparency = T;
      throw;
    }
    o.Transparency = T;
  }
}

void TVevozAdVect::composeArea(const TIEVObject& o, TIEBitmap* target, const TRect& Area) {
  const int32_t l = Area.Left, t = Area.Top, w = Area.Right, h = Area.Bottom;
  if (target->HasAlphaChannel()) {
    target->MergeWithAlpha(fVS.CacheBitmap.get(), l, t, w, h, 255, rfNone, o.BlendOperation, false, l, t,
                           1.0);
  } else if (target->PixelFormat() == ie24RGB) {
    fVS.CacheBitmap->RenderToTIEBitmapEx(target, l, t, w, h, l, t, w, h, true, 255, rfNone, o.BlendOperation,
                                         1.0);
  } else {
    std::unique_ptr<TIEBitmap> roi = target->CreateROIBitmap(
        TRect{l, t, std::min(l + w, target->Width()) - 1, std::min(t + h, target->Height()) - 1}, ie24RGB, false);
    fVS.CacheBitmap->RenderToTIEBitmapEx(roi.get(), 0, 0, w, h, l, t, w, h, true, 255, rfNone,
                                         o.BlendOperation, 1.0);
  }
}

void TVevozAdVect::drawToBitmap(int32_t hobj, TIEBitmap* target, bool Antialias, bool AdaptBitmapPixelFormat,
                                int32_t layer) {
  if (!target) return;
  const bool render = fVS.ObjGraphicRender, fast = fFastDrawing;
  if (Antialias) fVS.ObjGraphicRender = true;
  fFastDrawing = false;
  try {
    if (AdaptBitmapPixelFormat && target->PixelFormat() != ie24RGB) target->SetPixelFormat(ie24RGB);
    if (target->Width() < 1 || target->Height() < 1) {
      const TRect e = ObjectsExtents();
      TIEPixelFormat pf = target->PixelFormat();
      if (pf == ieNull) pf = ie24RGB;
      target->Allocate(e.Right + 1, e.Bottom + 1, pf);
    }
    DrawObjects(true, target, Antialias, hobj, layer, true);
  } catch (...) {
    fVS.ObjGraphicRender = render, fFastDrawing = fast;
    throw;
  }
  fVS.ObjGraphicRender = render, fFastDrawing = fast;
}

void TVevozAdVect::DrawObjectsToBitmap(TIEBitmap* target, bool Antialias, bool AdaptBitmapPixelFormat) {
  drawToBitmap(IEV_ALL_OBJECTS, target, Antialias, AdaptBitmapPixelFormat, -1);
}

void TVevozAdVect::DrawOneObjectToBitmap(int32_t hobj, TIEBitmap* target, bool Antialias, bool AdaptBitmapPixelFormat) {
  drawToBitmap(hobj, target, Antialias, AdaptBitmapPixelFormat, -1);
}

void TVevozAdVect::CopyObjectToBack(int32_t hobj, bool Antialias, bool AdaptBitmapPixelFormat) {
  std::vector<int32_t> handles;
  if (hobj == IEV_ALL_SELECTED_OBJECTS)
    handles = fVS.SelObj;
  else
    handles.push_back(hobj);
  for (int32_t h : handles) {
    if (fVS.ObjAnchorToLayers) {
      for (int32_t i = 0; i < LayersCount(); ++i)
        drawToBitmap(h, GetLayer(i)->GetBitmap(), Antialias, AdaptBitmapPixelFormat, i);
    } else {
      drawToBitmap(h, GetIEBitmap(), Antialias, AdaptBitmapPixelFormat, -1);
    }
  }
  Update();
  ImageChange(iechgImage);
}

void TVevozAdVect::CopyObjectsToBack(bool Antialias, bool AdaptBitmapPixelFormat) {
  CopyObjectToBack(IEV_ALL_OBJECTS, Antialias, AdaptBitmapPixelFormat);
}

// ---- View painting ----

void TVevozAdVect::AfterDrawLayer(int32_t LayerIndex, TIEBitmap* Target) {
  TVevozAdView::AfterDrawLayer(LayerIndex, Target);
  // The count of drawn objects starts with the paint: anchored objects are drawn here, before
  // the end of the paint.
  if (fVS.ObjLockPaint == 0 && !fVS.ObjDrawedCounting) {
    fVS.ObjDrawed = 0;
    fVS.ObjDrawedCounting = true;
  }
  if (fVS.ObjAnchorToLayers && fVS.ObjLockPaint == 0 && !fVS.Obj.empty())
    DrawObjects(false, Target, fVS.ObjAntialias, IEV_ALL_OBJECTS, LayerIndex, false);
}

void TVevozAdVect::AfterPaintToEx(TIEBitmap* ABitmap, const TRect* UpdRect, bool drawBackground, bool drawGadgets) {
  TVevozAdView::AfterPaintToEx(ABitmap, UpdRect, drawBackground, drawGadgets);
  const bool counting = fVS.ObjDrawedCounting;
  fVS.ObjDrawedCounting = false;
  if (fVS.ObjLockPaint != 0 || !(drawBackground || drawGadgets || !fVS.Obj.empty())) return;
  if (!counting) fVS.ObjDrawed = 0;
  // Objects anchored to layers went on with their layers.
  if (!fVS.ObjAnchorToLayers && !fVS.Obj.empty())
    DrawObjects(false, ABitmap, fVS.ObjAntialias, IEV_ALL_OBJECTS, -1, false);
  DrawSelectionGrips(ABitmap);
  if (fVS.MouseInteractVt.Contains(miEditPolyline)) DrawPolylineEditPoints(ABitmap);
  drawRubberBand(ABitmap);
}
