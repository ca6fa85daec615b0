// Drawing one object of the vector view onto a bitmap, and the pixel pieces it uses.
#include "vector/vect_render.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/ie_canvas.h"
#include "core/geometry.h"
#include "core/numeric.h"
#include "core/settings.h"
#include "layers/layer.h"
#include "platform/gui/graphics.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/rounding.h"
#include "vector/extended_object.h"
#include "vector/vect_view.h"

// ---------------------------------------------------------------- pixel pieces

std::optional<std::array<TPoint, 3>> IEVArrowTriangle(int32_t x, int32_t y, int32_t ox, int32_t oy,
                                                      TIEVArrowShape Shape, int32_t aw, int32_t al) {
  // The triangle sits at (x, y) and is oriented toward the line's other end (ox, oy); other shapes
  // have none.
  if (Shape != iesInArrow && Shape != iesOutArrow) return std::nullopt;
  // When both ends coincide there is no direction to take, so the arrow lies along the upward
  // axis.
  double dx = 0, dy = -1;
  const double len = std::hypot(double(ox) - x, double(oy) - y);
  if (len > 0) {
    dx = (double(ox) - x) / len;
    dy = (double(oy) - y) / len;
  }
  // The direction turned by a right angle; half the arrow's width goes to each side of the line
  // along it.
  const double nx = dy, ny = -dx;
  const double hw = aw / 2.0;
  // In 64 bits, held within IEVDrawLimit: the sizes and the point may lie anywhere.
  auto at = [](int64_t From, double By) { return IEVDrawCoord(From + int64_t(std::trunc(By))); };
  const TPoint b{at(x, al * dx), at(y, al * dy)};
  const double ox1 = hw * nx, oy1 = hw * ny;
  const TPoint e{IEVDrawCoord(x), IEVDrawCoord(y)};
  // From (100, 100) toward (200, 100) with width 10 and length 20, the out arrow is (120, 95),
  // (120, 105) with its tip at the line's end (100, 100). The in arrow swaps the roles: base at
  // (100, 95), (100, 105) and tip at (120, 100).
  if (Shape == iesOutArrow) return std::array<TPoint, 3>{TPoint{at(b.X, ox1), at(b.Y, oy1)}, TPoint{at(b.X, -ox1), at(b.Y, -oy1)}, e};
  return std::array<TPoint, 3>{TPoint{at(e.X, ox1), at(e.Y, oy1)}, TPoint{at(e.X, -ox1), at(e.Y, -oy1)}, b};
}

// Corners may come in any order and are inclusive. A format other than 8-bit or 24-bit RGB is left
// untouched.
void IEVFillHighlightBox(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TColor Color,
                         bool Coverage) {
  if (!Bitmap || Bitmap->Width() < 1 || Bitmap->Height() < 1) return;
  IEOrderCoordinates(x1, y1, x2, y2);
  // A box wholly outside would otherwise be clamped onto the bitmap's edge.
  if (x2 < 0 || y2 < 0 || x1 >= Bitmap->Width() || y1 >= Bitmap->Height()) return;
  x1 = std::clamp(x1, 0, Bitmap->Width() - 1), x2 = std::clamp(x2, 0, Bitmap->Width() - 1);
  y1 = std::clamp(y1, 0, Bitmap->Height() - 1), y2 = std::clamp(y2, 0, Bitmap->Height() - 1);
  const TColor c = ColorToRGB(Color);
  // A TColor holds red in its lowest byte, while 24-bit rows are stored blue first.
  const uint8_t r = uint8_t(c), g = uint8_t(c >> 8), b = uint8_t(c >> 16);
  const TIEPixelFormat pf = Bitmap->PixelFormat();
  for (int32_t y = y1; y <= y2; ++y) {
    auto* row = static_cast<uint8_t*>(Bitmap->GetScanLine(y));
    if (pf == ie8p || pf == ie8g) {
      // An 8-bit row takes just the red byte of the colour, and Coverage makes no difference here.
      std::fill(row + x1, row + x2 + 1, r);
    } else if (pf == ie24RGB) {
      for (int32_t x = x1; x <= x2; ++x) {
        uint8_t* p = row + 3 * x;
        // Coverage needs the plain colour even in 24 bits, because DrawObjectEx may draw a grey
        // coverage through a 24-bit region. Otherwise the colour is ANDed in like a marker pen:
        // yellow over a grey of 200 gives red 200, green 200, blue 0, and black writing stays
        // black.
        if (Coverage) {
          p[0] = b, p[1] = g, p[2] = r;
        } else {
          p[0] &= b, p[1] &= g, p[2] &= r;
        }
      }
    } else {
      return;
    }
  }
}

namespace {

// The rings of IEVDrawBitmapBorder on a 24-bit bitmap whose origin lies at (ox, oy) of the frame's
// coordinates.
void borderRings24(TIEBitmap* B, int32_t ox, int32_t oy, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                   int32_t Width, TColor Color) {
  const TColor c = ColorToRGB(Color);
  const uint8_t px[3] = {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)};
  TIEBitmap* alpha = B->HasAlphaChannel() ? B->AlphaChannel() : nullptr;
  const int32_t w = B->Width(), h = B->Height();
  // Moves a frame point into the bitmap's own coordinates and clips it there, so the frame may
  // reach beyond the bitmap.
  auto put = [&](int32_t x, int32_t y) {
    x -= ox, y -= oy;
    if (x < 0 || y < 0 || x >= w || y >= h) return;
    std::copy_n(px, 3, static_cast<uint8_t*>(B->GetScanLine(y)) + 3 * x);
    // Border pixels become opaque; otherwise they would vanish where the alpha was 0.
    if (alpha) static_cast<uint8_t*>(alpha->GetScanLine(y))[x] = 255;
  };
  // Each pass draws a ring and steps inward. It ends early when the frame closes up: 0 to 4 with a
  // width of 10 gives the rings 0 to 4, 1 to 3 and 2 to 2.
  for (int32_t i = 0; i < Width && x1 <= x2 && y1 <= y2; ++i) {
    for (int32_t x = x1; x <= x2; ++x) put(x, y1), put(x, y2);
    for (int32_t y = y1; y <= y2; ++y) put(x1, y), put(x2, y);
    ++x1, ++y1, --x2, --y2;
  }
}

} // namespace

// The corners are passed by reference and come back moved inward by the width, so the caller can
// put the picture inside: 10 to 50 with a width of 3 returns 13 to 47. This happens even when
// nothing is drawn. A wide border can leave them crossed, which drawBitmapObject checks. They are
// expected in order on entry.
void IEVDrawBitmapBorder(TIEBitmap* Dest, int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2, int32_t Width,
                         TColor Color) {
  const int32_t n = std::max(0, Width);
  // The rings need the outer frame, so it is saved before the caller's corners move.
  const int32_t fx1 = x1, fy1 = y1, fx2 = x2, fy2 = y2;
  x1 += n, y1 += n, x2 -= n, y2 -= n;
  if (!Dest || Dest->Width() < 1 || Dest->Height() < 1 || n == 0) return;
  if (Dest->PixelFormat() == ie24RGB) {
    borderRings24(Dest, 0, 0, fx1, fy1, fx2, fy2, n, Color);
    return;
  }
  // Any other format goes through a 24-bit copy of the frame's area, written back when freed.
  const int32_t l = std::clamp(fx1, 0, Dest->Width() - 1), t = std::clamp(fy1, 0, Dest->Height() - 1);
  const int32_t r = std::clamp(fx2, 0, Dest->Width() - 1), b = std::clamp(fy2, 0, Dest->Height() - 1);
  // The clamped values cannot tell a frame wholly outside from one touching the edge, so the
  // original corners are tested.
  if (fx2 < 0 || fy2 < 0 || fx1 >= Dest->Width() || fy1 >= Dest->Height()) return;
  {
    std::unique_ptr<TIEBitmap> roi = Dest->CreateROIBitmap(TRect{l, t, r, b}, ie24RGB, false);
    // The full frame is passed along with the region's origin, so a frame cut by the bitmap's edge
    // keeps its rings in the right place.
    borderRings24(roi.get(), l, t, fx1, fy1, fx2, fy2, n, Color);
  }
  // In this branch the alpha is marked on Dest itself, walking the same rings, after the block
  // above has let the copy go.
  if (Dest->HasAlphaChannel()) {
    int32_t a1 = fx1, b1 = fy1, a2 = fx2, b2 = fy2;
    TIEBitmap* alpha = Dest->AlphaChannel();
    for (int32_t i = 0; i < n && a1 <= a2 && b1 <= b2; ++i, ++a1, ++b1, --a2, --b2) {
      auto put = [&](int32_t x, int32_t y) {
        if (x >= 0 && y >= 0 && x < alpha->Width() && y < alpha->Height())
          static_cast<uint8_t*>(alpha->GetScanLine(y))[x] = 255;
      };
      for (int32_t x = a1; x <= a2; ++x) put(x, b1), put(x, b2);
      for (int32_t y = b1; y <= b2; ++y) put(a1, y), put(a2, y);
    }
  }
}

// ---------------------------------------------------------------- coordinates

int32_t TVevozAdVect::ObjXBmp2Scr(int32_t x, int32_t layer) const {
  // With anchoring on and a valid layer, the layer's own placement does the mapping; in other
  // cases the view's does.
  if (fVS.ObjAnchorToLayers && layer >= 0 && layer < LayersCount()) return GetLayer(layer)->ConvXBmp2Scr(x);
  return XBmp2Scr(x, false);
}
int32_t TVevozAdVect::ObjYBmp2Scr(int32_t y, int32_t layer) const {
  if (fVS.ObjAnchorToLayers && layer >= 0 && layer < LayersCount()) return GetLayer(layer)->ConvYBmp2Scr(y);
  return YBmp2Scr(y, false);
}
// Taken in 64 bits and held within IEVDrawLimit: coordinates far outside stay far outside.
int32_t TVevozAdVect::ObjMapX(int32_t x, bool toScreen, int32_t layer, int32_t f) const {
  // The factor f is applied after the mapping: a point that maps to screen 20 lands at 80 when f
  // is 4.
  return IEVDrawCoord(int64_t(toScreen ? ObjXBmp2Scr(x, layer) : x) * f);
}
int32_t TVevozAdVect::ObjMapY(int32_t y, bool toScreen, int32_t layer, int32_t f) const {
  return IEVDrawCoord(int64_t(toScreen ? ObjYBmp2Scr(y, layer) : y) * f);
}

int32_t TVevozAdVect::ObjXScr2Bmp(int32_t x, int32_t layer) const { return objXScr2Bmp(x, layer); }
int32_t TVevozAdVect::ObjYScr2Bmp(int32_t y, int32_t layer) const { return objYScr2Bmp(y, layer); }

int32_t TVevozAdVect::ObjLayerAt(int32_t x, int32_t y, bool SelectablesOnly) {
  // When no layer is hit the answer is 0, so callers always get an index and never a negative one.
  const int32_t l = FindLayerAt(x, y, SelectablesOnly, SelectionOptions().Contains(iesoSelectTranspLayers));
  return l < 0 ? 0 : l;
}

TIERectangle TVevozAdVect::GetLayerDrawRect(int32_t layer) const {
  if (fVS.ObjAnchorToLayers && layer >= 0 && layer < LayersCount()) {
    // The layer's rectangle comes from its drawing info, so it reflects where that info last
    // placed the layer.
    const TIEDrawingInfo& d = GetLayer(layer)->DrawingInfo();
    return TIERectangle{d.XDst, d.YDst, d.WidthDst, d.HeightDst};
  }
  return TIERectangle{OffX(), OffY(), ExtentX(), ExtentY()};
}

TRect TVevozAdVect::GetObjExtent(int32_t hobj) const {
  // The handle is dereferenced without a test and must belong to an existing object.
  const TIEVObject& o = *GetObj(hobj);
  TRect r{std::min(o.x1, o.x2), std::min(o.y1, o.y2), std::max(o.x1, o.x2), std::max(o.y1, o.y2)};
  // Curved texts and the measuring objects may reach past their rectangle: their drawing,
  // measuring only, in bitmap coordinates at zoom 1, says how far. (Straight texts and memos
  // stay inside it.)
  const bool curved = o.Kind == iekTEXT && o.CurvedLen() != 0 && o.Text;
  const bool measuring = o.Kind == iekRULER || o.Kind == iekANGLE || (o.Kind == iekLINELABEL && o.Text && !o.Text->empty());
  if (!curved && !measuring) return r;
  auto* self = const_cast<TVevozAdVect*>(this);
  // The drawing routines take a non-const object, so constness is lifted here for a pass that is
  // asked to measure.
  TIEVObject& w = const_cast<TIEVObject&>(o);
  TIEEmptyCanvas c;
  // Starts inside out. If the measuring pass reports nothing, Left remains above Right and the
  // test below keeps the plain rectangle.
  TRect lim{2000000000, 2000000000, -2000000000, -2000000000};
  if (curved)
    self->DrawTextObject(&c, o.x1, o.y1, o.x2, o.y2, w, hobj, 1.0, 1.0, false, lim, true);
  else
    self->drawMeasureObject(&c, w, hobj, 1, false, 1.0, 1.0, lim, true);
  if (lim.Left <= lim.Right && lim.Top <= lim.Bottom) {
    r.Left = std::min(r.Left, lim.Left), r.Top = std::min(r.Top, lim.Top);
    r.Right = std::max(r.Right, lim.Right), r.Bottom = std::max(r.Bottom, lim.Bottom);
  }
  return r;
}

// ---------------------------------------------------------------- drawing one object

namespace {

// Widens the limits to hold one point. It relies on limits that start inside out, so that the
// first point sets all four edges.
void growLimit(TRect& plim, int32_t x, int32_t y) {
  plim.Left = std::min(plim.Left, x), plim.Top = std::min(plim.Top, y);
  plim.Right = std::max(plim.Right, x), plim.Bottom = std::max(plim.Bottom, y);
}

// The canvas an object is drawn with, and the bitmap its direct pixel work goes to.
struct TObjCanvas {
  // A region of a 24-bit bitmap, or of a grey alpha channel drawn on in colour, and where it goes
  // back.
  std::unique_ptr<TIEBitmap> Grey;
  // True when the region carries 24-bit pixels that go back byte for byte; false when grey values
  // were spread to three channels and must be reduced again.
  bool Colour = false;
  // Borrowed: the bitmap must outlive this struct, whose destructor writes into it.
  TIEBitmap* GreyOwner = nullptr;
  TRect GreyRect{};
  std::unique_ptr<TIECanvas> Canvas;
  // Not owned either. It is the target itself or the bitmap of the region being drawn.
  TIEBitmap* Direct = nullptr;
  // The canvas accepts target coordinates, but pixel work on Direct must add this shift itself.
  int32_t ShiftX = 0, ShiftY = 0;

  TObjCanvas() = default;
  TObjCanvas(const TObjCanvas&) = delete;
  TObjCanvas& operator=(const TObjCanvas&) = delete;
  // The canvas must go first, so that its drawing has ended before the region's pixels are read
  // for the copy back.
  ~TObjCanvas() {
    Canvas.reset();
    if (Grey) writeGreyBack();
  }

  // The canvas of region R of Owner, a 24-bit bitmap whose alpha the drawing leaves alone, or an
  // 8-bit grey bitmap: the region is read (as 24-bit greys) and goes back when the canvas goes (the
  // drawn colours as greys by the global grey weights). This is what a region of Owner's own does,
  // without its general copies and pixel format conversions.
  void openRegion(TIEBitmap* Owner, const TRect& R, bool Antialias, bool AsColour) {
    Colour = AsColour;
    const int32_t w = R.Right - R.Left + 1, h = R.Bottom - R.Top + 1;
    Grey = std::make_unique<TIEBitmap>();
    Grey->SetLocation(ieTBitmap);  // where its canvas draws
    Grey->Allocate(w, h, ie24RGB);
    for (int32_t y = 0; y < h; ++y) {
      const uint8_t* s = static_cast<const uint8_t*>(Owner->GetScanLine(R.Top + y)) + R.Left;
      uint8_t* d = static_cast<uint8_t*>(Grey->GetScanLine(y));
      if (Colour) {
        // s already stands R.Left bytes into the row, and a 24-bit pixel takes three bytes, so two
        // more times R.Left are added: for a left edge of 10 that is 10 + 20 = 30.
        std::memcpy(d, s + 2 * size_t(R.Left), size_t(w) * 3);
      } else {
        // Four-byte stores, each but the last overwritten in its fourth byte by the next pixel.
        int32_t x = 0;
        // Multiplying by 0x010101 repeats the grey in three bytes: 0x50 becomes 0x505050. The loop
        // leaves out the last pixel, whose four-byte store would run past the pixels of the row.
        // The width must be at least 1, which DrawObjectEx ensures by testing the region first.
        for (; x + 1 < w; ++x, d += 3) {
          const uint32_t v = uint32_t(s[x]) * 0x010101u;
          std::memcpy(d, &v, 4);
        }
        d[0] = d[1] = d[2] = s[x];
      }
    }
    TCanvas* c = Grey->Canvas();
    if (!c) throw EIEException("The region cannot be drawn on");
    GreyOwner = Owner;
    GreyRect = R;
    Canvas = std::make_unique<TIECanvas>(c, Antialias, true);
    Canvas->SetROIBitmap(Grey.get());
    // Grey belongs to this struct, so the canvas releases its graphics and forgets the bitmap as
    // it goes.
    Canvas->OnDestroy = [](TObject* Sender) {
      auto* self = static_cast<TIECanvas*>(Sender);
      self->ResetTransform();
      self->ReleaseGraphics();
      self->SetROIBitmap(nullptr);
    };
    // Lets the drawing code keep target coordinates: with a left edge of 40, x = 50 lands in
    // column 10 of the region.
    Canvas->Translate(-R.Left, -R.Top);
    Direct = Grey.get();
    ShiftX = -R.Left, ShiftY = -R.Top;
  }

  void writeGreyBack() {
    const int32_t w = Grey->Width(), h = Grey->Height();
    if (Colour) {
      for (int32_t y = 0; y < h; ++y)
        std::memcpy(static_cast<uint8_t*>(GreyOwner->GetScanLine(GreyRect.Top + y)) + 3 * size_t(GreyRect.Left),
                    Grey->GetScanLine(y), size_t(w) * 3);
      Grey.reset();
      return;
    }
    const TIEGlobalSettings* s = IEGlobalSettings();
    const int32_t cr = s->RedToGrayCoef(), cg = s->GreenToGrayCoef(), cb = s->BlueToGrayCoef();
    // With weights of 100 in all a grey stays itself.
    const bool whole = cr + cg + cb == 100;
    for (int32_t y = 0; y < h; ++y) {
      const uint8_t* p = static_cast<const uint8_t*>(Grey->GetScanLine(y));
      uint8_t* d = static_cast<uint8_t*>(GreyOwner->GetScanLine(GreyRect.Top + y)) + GreyRect.Left;
      // A row of greys alone (as the grey drawing of a coverage gives) is taken as it is, without
      // a test per pixel.
      if (whole) {
        uint32_t mixed = 0;
        for (int32_t x = 0; x < w; ++x) {
          const uint8_t* q = p + 3 * size_t(x);
          d[x] = q[0];
          // Collects every difference between the channels of the row. It stays 0 only if all
          // pixels are grey, and then the copy just made is final. Otherwise the loop below redoes
          // the row; p has not moved yet, so it starts at the first pixel.
          mixed |= uint32_t(q[0] ^ q[1]) | uint32_t(q[1] ^ q[2]);
        }
        if (mixed == 0) continue;
      }
      // Rows are blue first, so p[2] is red. With weights of, say, 21, 71 and 8, a pure red of 255
      // becomes 255 * 21 / 100 = 53. If the weights do not add up to 100, greys take the formula
      // too: a total of 90 turns 100 into 90.
      for (int32_t x = 0; x < w; ++x, p += 3)
        d[x] = whole && p[0] == p[1] && p[1] == p[2] ? p[0] : uint8_t((p[2] * cr + p[1] * cg + p[0] * cb) / 100);
    }
    Grey.reset();
  }
};

} // namespace

void TVevozAdVect::drawArrowHead(TIECanvas* C, TIEVObject& o, int32_t x, int32_t y, int32_t ox, int32_t oy,
                                 TIEVArrowShape Shape, int32_t aw, int32_t al) {
  // The pen and brush are those the caller has set. The corners are added to the object's limits,
  // since a head can reach beyond the line's own rectangle.
  const auto tri = IEVArrowTriangle(x, y, ox, oy, Shape, aw, al);
  if (!tri) return;
  C->Polygon(std::vector<TPoint>(tri->begin(), tri->end()));
  for (const TPoint& p : *tri) growLimit(o.plim, p.X, p.Y);
}

void TVevozAdVect::drawBitmapObject(TIEBitmap* Dest, TIEVObject& o, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                    int32_t pw, bool final) {
  if (o.BitmapIdx < 0 || o.BitmapIdx >= int32_t(fVS.Bitmaps.size()) ||
      !fVS.Bitmaps[size_t(o.BitmapIdx)].fBitmap)
    return;
  TIEBitmap* src = fVS.Bitmaps[size_t(o.BitmapIdx)].fBitmap.get();
  // The border and the sizes computed below both count on ordered corners.
  IEOrderCoordinates(x1, y1, x2, y2);
  if (o.BitmapBorder) IEVDrawBitmapBorder(Dest, x1, y1, x2, y2, pw, o.PenColor);
  // The border may have used up the whole rectangle, leaving no room for the picture.
  if (x2 < x1 || y2 < y1 || src->Width() < 1 || src->Height() < 1) return;
  TIEBitmap* d = Dest;
  std::unique_ptr<TIEBitmap> roi;
  // Other formats are drawn through a 24-bit region that goes back to Dest when roi is freed on
  // return.
  if (Dest->PixelFormat() != ie24RGB) {
    const int32_t l = std::clamp(x1, 0, Dest->Width() - 1), t = std::clamp(y1, 0, Dest->Height() - 1);
    const int32_t r = std::clamp(x2, 0, Dest->Width() - 1), b = std::clamp(y2, 0, Dest->Height() - 1);
    if (x2 < 0 || y2 < 0 || x1 >= Dest->Width() || y1 >= Dest->Height()) return;
    roi = Dest->CreateROIBitmap(TRect{l, t, r, b}, ie24RGB, false);
    d = roi.get();
    // Only the origin moves; the size is not cut to the region, so a picture partly outside keeps
    // its scale. At 50 to 149 on a bitmap 100 wide, the region starts at 50 and the picture is
    // still drawn 100 wide from 0.
    x1 -= l, x2 -= l, y1 -= t, y2 -= t;
  }
  // While objects are being created, moved or resized the picture is stretched without a filter.
  const TResampleFilter filter = fVS.VStable > 0 ? rfNone : fVS.BitmapResampleFilter;
  if (final)
    src->RenderToTIEBitmapEx(d, x1, y1, x2 - x1 + 1, y2 - y1 + 1, 0, 0, src->Width(), src->Height(), true,
                             o.Transparency, filter, ielNormal, 1.0);
  else
    src->StretchRectTo(d, x1, y1, x2 - x1 + 1, y2 - y1 + 1, 0, 0, src->Width(), src->Height(), filter,
                       o.Transparency, 1.0);
}

// Returns false when the object is skipped: everything hidden, another layer, not visible, or
// culled. True does not promise visible pixels, as an empty target or a region off the target also
// gives true. X1 to Y2 are target coordinates with the factor f included.
bool TVevozAdVect::DrawObjectEx(int32_t hobj, TIEBitmap* target, bool toScreen, bool cull, int32_t f, bool coverage,
                                bool final, int32_t layer, bool optimize) {
  if (fVS.AllObjectsHidden || !target) return false;
  TIEVObject& o = objRef(hobj);
  if (fVS.ObjAnchorToLayers) {
    // A layer of -1 stands for the object's own layer, so the test below then passes.
    if (layer == -1) layer = o.Layer;
    if (o.Layer != layer) return false;
  }
  const int32_t L = o.Layer;
  double zx = toScreen ? ZoomX() / 100.0 : 1.0, zy = toScreen ? ZoomY() / 100.0 : 1.0;
  if (f > 1) zx *= f, zy *= f;
  const int32_t X1 = ObjMapX(o.x1, toScreen, L, f), Y1 = ObjMapY(o.y1, toScreen, L, f);
  int32_t X2 = ObjMapX(o.x2, toScreen, L, f), Y2 = ObjMapY(o.y2, toScreen, L, f);
  if (o.BoxHighlight) o.PenWidth = 1;
  int32_t pw = o.PenWidth;
  if (fVS.ZoomObjectsWidth) {
    // At zoom 50% with f = 4 the scale is 2, so a pen of 3 becomes 6. The lower bound keeps thin
    // pens visible: 1 at 25% would be 0.25 and is drawn as 1.
    pw = IEVDrawCoord(int64_t(std::ceil(std::clamp(std::min(zx, zy) * o.PenWidth, 1.0, double(IEVDrawLimit)))));
    if (o.Kind == iekBITMAP) {
      // x2 names the last pixel, which covers several target pixels when enlarged. At 200% without
      // an offset, 9 alone would map to 18; mapping 10 and stepping back gives 19, the true right
      // edge.
      if (zx != 1.0) X2 = ObjMapX(ClampToInt32(int64_t(o.x2) + 1), toScreen, L, f) - 1;
      if (zy != 1.0) Y2 = ObjMapY(ClampToInt32(int64_t(o.y2) + 1), toScreen, L, f) - 1;
    }
  }
  if (coverage) {
    // Coverage is drawn as 8-bit grey, so the caller's bitmap is converted and stays that way.
    target->SetLocation(ieTBitmap);
    target->SetPixelFormat(ie8g);
  }
  // GetObjExtent does not count arrow heads, whose corners can lie outside the line's rectangle,
  // so a restricted region could cut them.
  if ((o.Kind == iekLINE || o.Kind == iekLINELABEL) && (o.BeginShape != iesNone || o.EndShape != iesNone))
    optimize = false;
  // An extended object draws on the whole target itself: a restricted canvas would write its
  // region back over that drawing when freed.
  if (o.Kind == iekEXTENDED) optimize = false;
  if (!fVS.OptimizedDrawing) optimize = false;
  // Reset before the visibility test, so a hidden object is left with empty limits rather than
  // those of its last drawing.
  o.plim = TRect{2000000000, 2000000000, -2000000000, -2000000000};
  o.pwidth = pw;
  if (!o.Style.Contains(ievsVisible)) return false;
  if (cull) {
    const TIERectangle d = GetLayerDrawRect(L);
    // The layer's rectangle is multiplied by f because the object's corners already are.
    if (!IERectsOverlap(X1, Y1, X2, Y2, TRect{d.x * f, d.y * f, (d.x + d.width) * f, (d.y + d.height) * f}))
      return false;
  }
  if (target->Width() < 1 || target->Height() < 1) return true;

  const bool antialias = fVS.ObjAntialias && !(fFastDrawing && fVS.ObjEnableFastDrawing);
  // Lives until the function returns, so the region goes back to the target after
  // OnAfterDrawObject has run.
  TObjCanvas oc;
  if (optimize) {
    // The region around the object, in target coordinates (the supersampling factor included).
    const TRect e = GetObjExtent(hobj);
    const int32_t l = ObjMapX(e.Left, toScreen, L, f), t = ObjMapY(e.Top, toScreen, L, f);
    // One past the last pixel is mapped, so an enlarged last pixel lies inside the region.
    const int32_t r = ObjMapX(ClampToInt32(int64_t(e.Right) + 1), toScreen, L, f),
                  b = ObjMapY(ClampToInt32(int64_t(e.Bottom) + 1), toScreen, L, f);
    // Leaves room for strokes lying outside the rectangle: a pen of 3 widens 10 to 50 into 4 to
    // 56, within the target's bounds.
    const int64_t pad = 2 * int64_t(pw);
    const TRect region{int32_t(std::max<int64_t>(0, std::min(l, r) - pad)),
                       int32_t(std::max<int64_t>(0, std::min(t, b) - pad)),
                       int32_t(std::min<int64_t>(target->Width() - 1, std::max(l, r) + pad)),
                       int32_t(std::min<int64_t>(target->Height() - 1, std::max(t, b) + pad))};
    if (region.Right < region.Left || region.Bottom < region.Top) return true; // nothing of it shows
    // Only the drawing of pictures (and what an event handler does) may reach a 24-bit target's
    // alpha; the others leave it, and their region goes without it.
    const bool pictures = o.Kind == iekBITMAP || o.Kind == iekMEMO || o.BoxHighlight || OnBeforeDrawObject ||
                          OnAfterDrawObject;
    if (coverage && target->PixelFormat() == ie8g && !target->HasAlphaChannel()) {
      oc.openRegion(target, region, antialias, false);
    } else if (!coverage && !pictures && target->PixelFormat() == ie24RGB) {
      oc.openRegion(target, region, antialias, true);
    } else {
      // The remaining targets, and drawings that may touch the alpha, use the bitmap's general
      // region canvas.
      oc.Canvas.reset(target->CreateROICanvas(region, antialias, true, false));
      oc.Direct = static_cast<TIEBitmap*>(oc.Canvas->ROIBitmap());
      oc.ShiftX = -region.Left, oc.ShiftY = -region.Top;
    }
  } else {
    oc.Canvas = std::make_unique<TIECanvas>(target->Canvas(), antialias, true);
    oc.Direct = target;
  }
  TIECanvas* C = oc.Canvas.get();
  // For pixel work on oc.Direct. Calls on the canvas use X1 to Y2, because the canvas is already
  // shifted; mixing the two would displace the drawing.
  const int32_t D1x = X1 + oc.ShiftX, D1y = Y1 + oc.ShiftY, D2x = X2 + oc.ShiftX, D2y = Y2 + oc.ShiftY;

  TIEPen* pen = C->Pen();
  pen->SetColor(TColor(0x01010101));
  pen->SetStyle(o.PenStyle);
  pen->SetWidth(float(pw));
  pen->SetMode(pmCopy);
  pen->SetColor(o.PenColor);
  pen->SetTransparency(o.Transparency);
  C->Brush()->SetTransparency(o.Transparency);

  bool handled = false;
  const TRect destRect{X1, Y1, X2, Y2};
  // A handler that sets handled replaces the built-in drawing. What it draws is unknown here, so
  // the limits grow by the object's rectangle.
  if (OnBeforeDrawObject) {
    OnBeforeDrawObject(this, hobj, oc.Direct, C, destRect, coverage, handled);
    growLimit(o.plim, X1, Y1), growLimit(o.plim, X2, Y2);
  }
  // Sets the brush and counts the object's rectangle in the limits. Rulers and angles do not call
  // it, as drawMeasureObject receives the limits itself.
  auto useBrush = [&] {
    C->Brush()->SetColor(o.BrushColor);
    C->Brush()->SetStyle(o.BrushStyle);
    growLimit(o.plim, X1, Y1), growLimit(o.plim, X2, Y2);
  };
  if (!handled) {
    switch (o.Kind) {
    case iekLINE:
    case iekLINELABEL: {
      // Above a width of 1 the line is drawn solid with round ends, so the object's pen style
      // shows only on thin lines.
      if (pen->Width() > 1) {
        pen->SetStyle(psSolid);
        pen->SetLineStartCap(ielcRound);
        pen->SetLineEndCap(ielcRound);
        pen->SetLineJoin(ieljRound);
      }
      C->DrawLine(X1, Y1, X2, Y2);
      // zx and zy include the factor f, so heads grow with zoom and supersampling alike.
      const int32_t aw = int32_t(std::trunc(o.ShapeWidth * zx)), al = int32_t(std::trunc(o.ShapeHeight * zy));
      // The line needs just the pen; the brush is set here to fill the heads.
      useBrush();
      drawArrowHead(C, o, X1, Y1, X2, Y2, o.BeginShape, aw, al);
      drawArrowHead(C, o, X2, Y2, X1, Y1, o.EndShape, aw, al);
      if (o.Kind == iekLINELABEL) drawMeasureObject(C, o, hobj, f, toScreen, zx, zy, o.plim, false);
      break;
    }
    case iekBOX:
      pen->SetLineJoin(ieljMiter);
      useBrush();
      if (o.BoxHighlight)
        IEVFillHighlightBox(oc.Direct, D1x, D1y, D2x, D2y, o.BrushColor, coverage);
      else
        C->Rectangle(X1, Y1, X2 + 1, Y2 + 1);
      break;
    case iekELLIPSE:
      useBrush();
      // X2 and Y2 name the last pixel inside the object, so the far edges are passed one further.
      C->Ellipse(X1, Y1, X2 + 1, Y2 + 1);
      break;
    case iekARC: {
      useBrush();
      // The arc's ends are given as points on the ellipse. For X and Y from 0 to 100, angle 0
      // gives (100, 50) and a quarter turn gives (50, 100), the bottom, because Y grows downward.
      const double rx = (double(X2) - X1) / 2.0, ry = (double(Y2) - Y1) / 2.0;
      // The angles come from the file as they are: one that is no number starts at the origin.
      auto onArc = [](int32_t Origin, double By) {
        return IEVDrawCoord(int64_t(Origin) + (std::isfinite(By) ? int64_t(std::trunc(By)) : 0));
      };
      const int32_t sx = onArc(X1, std::cos(o.a1) * rx + rx), sy = onArc(Y1, std::sin(o.a1) * ry + ry);
      const int32_t ex = onArc(X1, std::cos(o.a2) * rx + rx), ey = onArc(Y1, std::sin(o.a2) * ry + ry);
      C->Arc(X1, Y1, X2 + 1, Y2 + 1, sx, sy, ex, ey);
      break;
    }
    case iekBITMAP:
      useBrush();
      drawBitmapObject(oc.Direct, o, D1x, D1y, D2x, D2y, pw, final);
      break;
    case iekTEXT:
    case iekMEMO:
      pen->SetLineJoin(ieljMiter);
      useBrush();
      // The picture goes first so that the text lies over it. Coverage leaves it out.
      if (o.Kind == iekMEMO && o.MemoHasBitmap && !coverage) drawBitmapObject(oc.Direct, o, D1x, D1y, D2x, D2y, pw, final);
      DrawTextObject(C, X1, Y1, X2, Y2, o, hobj, zx, zy, coverage, o.plim, false);
      break;
    case iekRULER:
    case iekANGLE:
      pen->SetLineJoin(ieljMiter);
      drawMeasureObject(C, o, hobj, f, toScreen, zx, zy, o.plim, false);
      break;
    case iekPOLYLINE: {
      pen->SetLineJoin(ieljRound);
      useBrush();
      // Skipped when the box has no extent in both directions. A horizontal or vertical line has
      // one and is drawn, as IEVPolylineScale gives 1 for the other.
      if ((o.PolyBaseX1 == o.PolyBaseX2 && o.PolyBaseY1 == o.PolyBaseY2) || o.PolyPointsCount() <= 0) break;
      std::vector<TPoint> pts(size_t(o.PolyPointsCount()));
      for (size_t i = 0; i < pts.size(); ++i) {
        // The point is first fitted to the object's rectangle in bitmap coordinates, then mapped
        // to the target.
        const TPoint p = IEVPolylinePointShown(o, o.PolyPoints[i]);
        pts[i] = TPoint{ObjMapX(p.X, toScreen, L, f), ObjMapY(p.Y, toScreen, L, f)};
      }
      if (o.PolyClosed)
        C->Polygon(pts);
      else
        C->Polyline(pts);
      o.DrawnPoints = pts;
      // The stored points are brought back from supersampled to plain coordinates by whole
      // division: with f = 4, 83 becomes 20.
      if (f != 1)
        for (TPoint& p : o.DrawnPoints) p.X /= f, p.Y /= f;
      break;
    }
    case iekEXTENDED:
      // Onto the whole target, never the restricted region.
      if (o.extendedObject) o.extendedObject->Draw(target, X1, Y1, X2, Y2, coverage, zx, zy);
      break;
    case iekNONE:
      break;
    }
    // The range test depends on the order of the kinds in TIEVObjectKind, so a new drawable kind
    // must lie between these two to be counted.
    if (o.Kind >= iekLINE && o.Kind <= iekEXTENDED) ++fVS.ObjDrawed;
  }
  // Runs even if the first handler took over the drawing, and is told so through handled.
  if (OnAfterDrawObject) {
    OnAfterDrawObject(this, hobj, oc.Direct, C, destRect, coverage, handled);
    growLimit(o.plim, X1, Y1), growLimit(o.plim, X2, Y2);
  }
  return true;
}

bool TVevozAdVect::DrawObject(int32_t hobj, TIEBitmap* Dest) {
  // Draws in bitmap coordinates at scale 1, without culling or coverage, on the object's own layer
  // and with final picture quality.
  return DrawObjectEx(hobj, Dest, false, false, 1, false, true, -1, true);
}
