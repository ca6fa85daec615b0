#include "view/tool_transform.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/canvas_helpers.h"
#include "bitmap/ie_canvas.h"
#include "components/vevozad_proc.h"
#include "core/geometry.h"
#include "core/image_size_limit.h"
#include "core/message_words.h"
#include "core/message_words_ids.h"
#include "core/rounding.h"
#include "layers/layer.h"
#include "platform/gui/canvas.h"
#include "platform/rtl/errors.h"
#include "processing/perspective.h"
#include "processing/resample_fast.h"
#include "view/layer_drawing.h"
#include "view/vevozad_view.h"
#include "view/view_mouse_types.h"

namespace {

using TQuad = std::array<TDPoint, 4>;

TDPoint operator+(TDPoint a, TDPoint b) {
  return {a.X + b.X, a.Y + b.Y};
}
TDPoint operator-(TDPoint a, TDPoint b) {
  return {a.X - b.X, a.Y - b.Y};
}
TDPoint operator*(double s, TDPoint a) {
  return {s * a.X, s * a.Y};
}
double dotProduct(TDPoint a, TDPoint b) {
  return a.X * b.X + a.Y * b.Y;
}
double crossProduct(TDPoint a, TDPoint b) {
  return a.X * b.Y - a.Y * b.X;
}

TQuad pictureCorners(int32_t W, int32_t H) {
  return {TDPoint{0, 0}, TDPoint{double(W), 0}, TDPoint{double(W), double(H)}, TDPoint{0, double(H)}};
}

// Convex with an area of at least one pixel, turning either way.
bool convexQuad(const TQuad& q) {
  double area = 0;
  int32_t positive = 0, negative = 0;
  for (size_t i = 0; i < 4; ++i) {
    const TDPoint a = q[i], b = q[(i + 1) % 4], c = q[(i + 2) % 4];
    const double turn = crossProduct(b - a, c - b);
    positive += turn > 1e-9;
    negative += turn < -1e-9;
    area += crossProduct(a, b);
  }
  return std::fabs(area) / 2 >= 1 && (positive == 4 || negative == 4);
}

// The projective map of the unit square onto Q (u across, v down; corner order as Q).
struct TSquareToQuad {
  double a, b, c, d, e, f, g, h;
  explicit TSquareToQuad(const TQuad& q) {
    const double sx = q[0].X - q[1].X + q[2].X - q[3].X, sy = q[0].Y - q[1].Y + q[2].Y - q[3].Y;
    const double dx1 = q[1].X - q[2].X, dx2 = q[3].X - q[2].X, dy1 = q[1].Y - q[2].Y, dy2 = q[3].Y - q[2].Y;
    const double den = dx1 * dy2 - dx2 * dy1;
    g = h = 0;
    if ((sx != 0 || sy != 0) && den != 0) {
      g = (sx * dy2 - dx2 * sy) / den;
      h = (dx1 * sy - dy1 * sx) / den;
    }
    a = q[1].X - q[0].X + g * q[1].X;
    b = q[3].X - q[0].X + h * q[3].X;
    c = q[0].X;
    d = q[1].Y - q[0].Y + g * q[1].Y;
    e = q[3].Y - q[0].Y + h * q[3].Y;
    f = q[0].Y;
  }
  TDPoint operator()(double u, double v) const {
    const double w = g * u + h * v + 1;
    return {(a * u + b * v + c) / w, (d * u + e * v + f) / w};
  }
};

// The picture as ie24RGB with a transparent border of one pixel and its alpha inside (opaque
// without one). The engine only visits the box of its corners, which lie at the centres of the
// outer pixels: the border puts them outside the picture itself.
std::unique_ptr<TIEBitmap> borderedPicture(TIEBitmap* Picture) {
  std::unique_ptr<TIEBitmap> converted;
  if (Picture->PixelFormat() != ie24RGB) {
    converted = std::make_unique<TIEBitmap>(Picture);
    converted->SetPixelFormat(ie24RGB);
    Picture = converted.get();
  }
  const int32_t w = Picture->Width(), h = Picture->Height();
  auto b = std::make_unique<TIEBitmap>(w + 2, h + 2, ie24RGB);
  if (b->IsEmpty()) throw EIEException("Transform: the picture cannot be copied");
  b->Fill(0.0);
  b->AlphaFill(0);
  TIEBitmap* alpha = Picture->AlphaChannelOpt();
  for (int32_t y = 0; y < h; ++y) {
    std::memcpy(static_cast<TRGB*>(b->GetScanLine(y + 1)) + 1, Picture->GetScanLine(y), size_t(w) * 3);
    auto* a = static_cast<uint8_t*>(b->AlphaChannel()->GetScanLine(y + 1)) + 1;
    if (alpha)
      std::memcpy(a, alpha->GetScanLine(y), size_t(w));
    else
      std::memset(a, 255, size_t(w));
  }
  return b;
}

// The corners to hand _IEPerspectiveDraw for drawing a Width x Height picture, bordered, onto Q
// (pixel edges) on a grid of Scale points per result pixel whose point (0, 0) is Origin. The
// engine takes the source pixel around the point a grid point maps to, with source pixel (0, 0)
// at its first corner: its corners are where the centres of the bordered picture's pixels
// (0, 0), (W + 2, 0), (W + 2, H + 2), (0, H + 2) land, half a pixel outside the border.
std::array<TPoint, 4> engineCorners(const TQuad& Q, int32_t Width, int32_t Height, TDPoint Origin,
                                    int32_t Scale) {
  const TSquareToQuad map(Q);
  const double u0 = -0.5 / Width, v0 = -0.5 / Height, u1 = 1 + 1.5 / Width, v1 = 1 + 1.5 / Height;
  const double uv[4][2] = {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}};
  std::array<TPoint, 4> r;
  for (size_t i = 0; i < 4; ++i) {
    const TDPoint p = map(uv[i][0], uv[i][1]);
    // A corner whose point runs off toward the horizon stays within the engine's range.
    auto at = [](double v) { return int32_t(std::clamp(std::floor(v + 0.5), -1e9, 1e9)); };
    r[i] = {at(Scale * (p.X - Origin.X)), at(Scale * (p.Y - Origin.Y))};
  }
  return r;
}

// The engine draws nothing when the top edge's ends share a column or the diagonal's a row.
bool engineCanDraw(const std::array<TPoint, 4>& c) {
  return c[0].X != c[1].X && c[0].Y != c[2].Y;
}

// Samples per result pixel each way for a quality.
int32_t samplesPerPixel(TIEAntialiasMode Mode) {
  switch (Mode) {
  case ierFast:
    return 2;
  case ierBilinear:
    return 3;
  case ierBicubic:
    return 4;
  default:
    return 1;
  }
}

// A value within 1e-6 of a whole number becomes that number, so drags ending on a pixel edge give
// no extra row or column.
double snappedToWhole(double v) {
  const double r = std::round(v);
  return std::fabs(v - r) < 1e-6 ? r : v;
}

// Result (ie24RGB, with an alpha channel when Alpha) from Source drawn by the engine on a grid of
// 2k points per result pixel with corners C. The engine's grid points are the corners of its
// pixels; the odd ones are the centres of the k x k equal parts of a result pixel, and a result
// pixel is their mean (weighted by alpha when Alpha; else Source was blended onto Background).
// The grid is drawn in tiles of 256 x 256 result pixels, so memory stays small.
void drawSampled(TIEBitmap* Source, const std::array<TPoint, 4>& C, int32_t k, bool Alpha, TColor Background,
                 TIEBitmap* Result) {
  constexpr int32_t kTile = 256;
  const int32_t K = 2 * k, w = Result->Width(), h = Result->Height();
  TIEBitmap part(std::min(w, kTile) * K, std::min(h, kTile) * K, ie24RGB);
  if (part.IsEmpty()) throw EIEException("Transform: the result cannot be held");
  TIEBitmap* outAlpha = Alpha ? Result->AlphaChannel() : nullptr;
  const int64_t n = int64_t(k) * k;
  std::vector<const TRGB*> rows(static_cast<size_t>(k));
  std::vector<const uint8_t*> alphaRows(static_cast<size_t>(k));
  for (int32_t ty = 0; ty < h; ty += kTile)
    for (int32_t tx = 0; tx < w; tx += kTile) {
      part.Fill(double(Background));
      if (Alpha) part.AlphaFill(0);
      const int32_t dx = tx * K, dy = ty * K;
      _IEPerspectiveDraw(Source, &part, C[0].X - dx, C[0].Y - dy, C[1].X - dx, C[1].Y - dy, C[2].X - dx,
                         C[2].Y - dy, C[3].X - dx, C[3].Y - dy, 255, !Alpha, -1, -1);
      TIEBitmap* partAlpha = Alpha ? part.AlphaChannel() : nullptr;
      for (int32_t y = ty; y < std::min(h, ty + kTile); ++y) {
        for (int32_t j = 0; j < k; ++j) {
          const int32_t py = (y - ty) * K + 2 * j + 1;
          rows[size_t(j)] = static_cast<const TRGB*>(part.GetScanLine(py));
          if (partAlpha) alphaRows[size_t(j)] = static_cast<const uint8_t*>(partAlpha->GetScanLine(py));
        }
        auto* out = static_cast<TRGB*>(Result->GetScanLine(y));
        auto* outA = outAlpha ? static_cast<uint8_t*>(outAlpha->GetScanLine(y)) : nullptr;
        for (int32_t x = tx; x < std::min(w, tx + kTile); ++x) {
          int64_t b = 0, g = 0, r = 0, a = 0;
          for (int32_t j = 0; j < k; ++j)
            for (int32_t i = 0; i < k; ++i) {
              const size_t px = size_t((x - tx) * K + 2 * i + 1);
              const TRGB p = rows[size_t(j)][px];
              const int64_t weight = partAlpha ? alphaRows[size_t(j)][px] : 1;
              b += weight * p.b;
              g += weight * p.g;
              r += weight * p.r;
              a += weight;
            }
          if (outA) outA[x] = uint8_t((a + n / 2) / n);
          // Fully transparent: the background colour under alpha 0.
          out[x] = a == 0 ? rows[0][size_t((x - tx) * K + 1)]
                          : TRGB{uint8_t((b + a / 2) / a), uint8_t((g + a / 2) / a), uint8_t((r + a / 2) / a)};
        }
      }
    }
  if (outAlpha) outAlpha->SyncFull();
}

// Picture drawn onto Q into a new ie24RGB bitmap of the quadrilateral's bounding box; outside it
// the background colour and, with Alpha, alpha 0. Null when the engine cannot draw the shape.
std::unique_ptr<TIEBitmap> transformedPicture(TIEBitmap* Picture, const TQuad& Q, TIEAntialiasMode Quality,
                                              bool Alpha, TColor Background, TPoint& Origin) {
  double minX = Q[0].X, maxX = Q[0].X, minY = Q[0].Y, maxY = Q[0].Y;
  for (const TDPoint& p : Q) {
    minX = std::min(minX, p.X), maxX = std::max(maxX, p.X);
    minY = std::min(minY, p.Y), maxY = std::max(maxY, p.Y);
  }
  const double ox = std::floor(snappedToWhole(minX)), oy = std::floor(snappedToWhole(minY));
  if (!(std::fabs(ox) <= 1e9 && std::fabs(oy) <= 1e9 && maxX - minX <= 1e10 && maxY - minY <= 1e10))
    throw EIEException("Transform: the shape lies too far away");
  // Sizes past the 32-bit range are refused by the size check.
  auto side = [](double From, double To) {
    return int64_t(std::clamp(std::ceil(snappedToWhole(To)) - From, 1.0, 1e10));
  };
  const int64_t w = side(ox, maxX), h = side(oy, maxY);
  IECheckImageSizeLimit(w, h, "Transform");
  // The samples stay within 64 megapixels, and the grid within the engine's coordinates.
  int32_t k = samplesPerPixel(Quality);
  while (k > 1 && (int64_t(k) * k * w * h > (int64_t(1) << 26) || 2 * k * std::max(w, h) > 1000000000))
    --k;
  if (2 * std::max(w, h) > 1000000000) throw EIEException("Transform: the shape is too large");
  const TDPoint origin{ox, oy};

  // The picture a quarter turn clockwise when the engine cannot take the corners as they are:
  // its top-left corner is then the picture's bottom-left.
  std::unique_ptr<TIEBitmap> src = borderedPicture(Picture);
  std::array<TPoint, 4> c = engineCorners(Q, src->Width() - 2, src->Height() - 2, origin, 2 * k);
  if (!engineCanDraw(c)) {
    auto turned = std::make_unique<TIEBitmap>(), turnedAlpha = std::make_unique<TIEBitmap>();
    _IERotate90CW24(src.get(), turned.get());
    _IERotate90CW8(src->AlphaChannel(), turnedAlpha.get());
    turned->ReplaceAlphaChannel(std::move(turnedAlpha));
    src = std::move(turned);
    c = engineCorners({Q[3], Q[0], Q[1], Q[2]}, src->Width() - 2, src->Height() - 2, origin, 2 * k);
    if (!engineCanDraw(c)) return nullptr;
  }

  auto result = std::make_unique<TIEBitmap>(int32_t(w), int32_t(h), ie24RGB);
  if (result->IsEmpty()) throw EIEException("Transform: the result cannot be held");
  drawSampled(src.get(), c, k, Alpha, Background, result.get());
  Origin = {int32_t(ox), int32_t(oy)};
  return result;
}

} // namespace

TIETransformToolInteraction::TIETransformToolInteraction(TVevozAdView* Parent) : TIEUserInteraction(Parent) {
  fCancelOnModeChange = true;
}

int32_t TIETransformToolInteraction::GripSize() const {
  return fGripSize >= 1 ? fGripSize : 2 * fParent->GetSelectionGripStyle().Size;
}

void TIETransformToolInteraction::SetSelected(bool Value) {
  if (!Value && fState == iettsSELECTED) Cancel();
}

void TIETransformToolInteraction::SetQuad(const TIEDPointArray& Corners) {
  if (Corners.size() != 4) throw EIEException("A transform needs four corners");
  for (const TDPoint& p : Corners)
    if (!std::isfinite(p.X) || !std::isfinite(p.Y)) throw EIEException("A transform corner is not a number");
  syncTarget();
  std::copy(Corners.begin(), Corners.end(), fQuad.begin());
  Refresh();
}

bool TIETransformToolInteraction::Modified() const {
  return fQuad != pictureCorners(fTargetWidth, fTargetHeight);
}

// ---- Target ----

TIELayer* TIETransformToolInteraction::targetLayer() const {
  TIELayer* l = fParent->CurrentLayer();
  if (l && l->Kind() != ielkImage) l = fParent->LayersCount() > 0 ? fParent->GetLayer(0) : nullptr;
  return l && fParent->IEBitmap() && !fParent->IEBitmap()->IsEmpty() ? l : nullptr;
}

void TIETransformToolInteraction::syncTarget() {
  const TIEBitmap* b = fEnabled && targetLayer() ? fParent->IEBitmap() : nullptr;
  if (!b) {
    fState = iettsUNSELECTED;
    fTargetBitmap = nullptr;
    return;
  }
  if (b == fTargetBitmap && b->Width() == fTargetWidth && b->Height() == fTargetHeight &&
      fState != iettsUNSELECTED)
    return;
  fTargetBitmap = b;
  fTargetWidth = b->Width();
  fTargetHeight = b->Height();
  fQuad = pictureCorners(fTargetWidth, fTargetHeight);
  fState = iettsSELECTED;
}

void TIETransformToolInteraction::SetEnabled(bool Value) {
  if (Value == fEnabled) return;
  fEnabled = Value;
  fTargetBitmap = nullptr;
  fState = iettsUNSELECTED;
  syncTarget();
  if (!Value) RestoreCursor();
  Refresh();
}

void TIETransformToolInteraction::Cancel() {
  if (fState == iettsUNSELECTED) return;
  const bool moved = Modified();
  fQuad = pictureCorners(fTargetWidth, fTargetHeight);
  fState = iettsSELECTED;
  Refresh();
  if (moved) DoUserInteraction(ieiTransformCanceled, 0);
}

void TIETransformToolInteraction::Reset() {
  fTargetBitmap = nullptr;
  syncTarget();
  Refresh();
}

// ---- Geometry on screen ----

TIETransformToolInteraction::TQuad TIETransformToolInteraction::screenQuad() const {
  const TIELayer* l = targetLayer();
  TQuad s;
  for (size_t i = 0; i < 4; ++i)
    s[i] = {XBmp2ScrD(l, fQuad[i].X), YBmp2ScrD(l, fQuad[i].Y)};
  return s;
}

TDPoint TIETransformToolInteraction::toBitmap(int32_t X, int32_t Y) const {
  const TIELayer* l = targetLayer();
  return {XScr2BmpD(l, X), YScr2BmpD(l, Y)};
}

bool TIETransformToolInteraction::insideScreenQuad(int32_t X, int32_t Y) const {
  const TQuad s = screenQuad();
  return IEPointInDPolygon(X, Y, s.data(), 4);
}

std::array<TRect, 8> TIETransformToolInteraction::GripRects() const {
  std::array<TRect, 8> r{};
  if (fState == iettsUNSELECTED) return r;
  const TQuad s = screenQuad();
  const double h = std::max(1, GripSize() / 2);
  for (size_t k = 0; k < 8; ++k) {
    const TDPoint c = k % 2 == 0 ? s[k / 2] : 0.5 * (s[k / 2] + s[(k / 2 + 1) % 4]);
    r[k] = {int32_t(IETrunc(c.X - h)), int32_t(IETrunc(c.Y - h)), int32_t(IETrunc(c.X + h)),
            int32_t(IETrunc(c.Y + h))};
  }
  return r;
}

int32_t TIETransformToolInteraction::hitTest(int32_t X, int32_t Y) const {
  if (fState == iettsUNSELECTED) return iettsUNSELECTED;
  const std::array<TRect, 8> grips = GripRects();
  for (size_t k = 0; k < 8; ++k)
    if (X >= grips[k].Left && X <= grips[k].Right && Y >= grips[k].Top && Y <= grips[k].Bottom)
      return int32_t(iettsTOP_LEFT + k);
  return insideScreenQuad(X, Y) ? iettsMOVING : iettsUNSELECTED;
}

void TIETransformToolInteraction::setCursorAt(int32_t X, int32_t Y) {
  static const double gripAngles[8] = {-45, 0, 45, 90, -45, 0, 45, 90};
  const int32_t hit = hitTest(X, Y);
  if (hit >= iettsTOP_LEFT && hit <= iettsLEFT) {
    // The crop tool's cursors, turned with the top side.
    const TQuad s = screenQuad();
    const double turn = -std::atan2(s[1].Y - s[0].Y, s[1].X - s[0].X) * 180 / std::numbers::pi;
    SetTempCursor(IEGetRotatedCursor(gripAngles[hit - iettsTOP_LEFT] - turn));
  } else if (hit == iettsMOVING) {
    SetTempCursor(1790);
  } else {
    RestoreCursor();
  }
}

// ---- Mouse ----

bool TIETransformToolInteraction::MouseDownExclusive(TMouseButton Button, TShiftState, int32_t X, int32_t Y) {
  if (Button != mbLeft) return false;
  syncTarget();
  const int32_t hit = hitTest(X, Y);
  if (hit == iettsUNSELECTED) return false;
  fState = TIETransformToolState(hit);
  fPressQuad = fQuad;
  fPressPoint = toBitmap(X, Y);
  return true;
}

bool TIETransformToolInteraction::MouseMoveExclusive(TShiftState Shift, int32_t X, int32_t Y, bool Captured) {
  if (fState == iettsUNSELECTED) return false;
  if (!Captured || fState == iettsSELECTED) {
    // Hovering over the shape is the tool's; elsewhere the view's.
    setCursorAt(X, Y);
    return hitTest(X, Y) != iettsUNSELECTED;
  }
  drag(Shift, toBitmap(X, Y) - fPressPoint);
  Refresh();
  DoUserInteraction(ieiTransforming, int32_t(fState));
  return true;
}

void TIETransformToolInteraction::drag(TShiftState Shift, TDPoint Delta) {
  const TQuad& p = fPressQuad;
  if (fState == iettsMOVING) {
    for (size_t i = 0; i < 4; ++i)
      fQuad[i] = p[i] + Delta;
    return;
  }
  const size_t grip = size_t(fState - iettsTOP_LEFT);
  if (grip % 2 == 0) {
    const size_t k = grip / 2;
    if (!(Shift.Contains(ssShift) || IEAspectKey(Shift, fParent->ShiftKeyLock()))) {
      fQuad[k] = p[k] + Delta;
      return;
    }
    // The whole shape scaled about the opposite corner by the pointer's reach along the diagonal.
    const TDPoint o = p[(k + 2) % 4], diagonal = p[k] - o;
    const double len2 = dotProduct(diagonal, diagonal);
    if (len2 == 0) return;
    const double s = dotProduct(p[k] + Delta - o, diagonal) / len2;
    for (size_t i = 0; i < 4; ++i)
      fQuad[i] = o + s * (p[i] - o);
    return;
  }
  // A side: along itself with Ctrl (skew), else along its normal.
  const size_t a = grip / 2, b = (a + 1) % 4;
  const TDPoint side = p[b] - p[a];
  const double len = std::sqrt(dotProduct(side, side));
  if (len == 0) return;
  const TDPoint along = (1 / len) * side, normal{-along.Y, along.X};
  const TDPoint dir = Shift.Contains(ssCtrl) ? along : normal;
  const TDPoint step = dotProduct(Delta, dir) * dir;
  fQuad[a] = p[a] + step;
  fQuad[b] = p[b] + step;
}

bool TIETransformToolInteraction::MouseUpExclusive(TMouseButton Button, TShiftState, int32_t X, int32_t Y) {
  if (Button != mbLeft || fState <= iettsSELECTED) return false;
  fState = iettsSELECTED;
  setCursorAt(X, Y);
  Refresh();
  return true;
}

bool TIETransformToolInteraction::DoubleClickExclusive(int32_t X, int32_t Y) {
  // The second press of the double click has begun a move that went nowhere.
  if ((fState != iettsSELECTED && fState != iettsMOVING) || !insideScreenQuad(X, Y)) return false;
  fState = iettsSELECTED;
  Enact();
  return true;
}

// ---- Paint ----

void TIETransformToolInteraction::PaintBackBuffer(TIEBitmap* BackBuffer) {
  if (fState <= iettsSELECTED) syncTarget();
  if (fState == iettsUNSELECTED || !BackBuffer) return;
  const TQuad s = screenQuad();
  TCanvas* cv = BackBuffer->Canvas();
  cv->Brush()->SetStyle(bsClear);
  TPen* pen = cv->Pen();
  pen->SetWidth(1);
  pen->SetMode(pmCopy);
  const std::vector<TPoint> outline{{int32_t(IETrunc(s[0].X)), int32_t(IETrunc(s[0].Y))},
                                    {int32_t(IETrunc(s[1].X)), int32_t(IETrunc(s[1].Y))},
                                    {int32_t(IETrunc(s[2].X)), int32_t(IETrunc(s[2].Y))},
                                    {int32_t(IETrunc(s[3].X)), int32_t(IETrunc(s[3].Y))}};
  // Solid in the second selection colour, dashed in the first over it.
  pen->SetStyle(psSolid);
  pen->SetColor(fParent->SelColor2());
  cv->Polygon(outline);
  pen->SetStyle(psDash);
  pen->SetColor(fParent->SelColor1());
  cv->Polygon(outline);
  pen->SetStyle(psSolid);
  TIECanvas iec(cv, true, true);
  const TIEGripStyle style = fParent->GetSelectionGripStyle();
  for (const TRect& r : GripRects())
    DrawGripShape(&iec, r, style);
}

// ---- Enact ----

bool TIETransformToolInteraction::Enact() {
  syncTarget();
  if (fState == iettsUNSELECTED || !Modified() || !convexQuad(fQuad)) return false;
  TVevozAdView* v = fParent;
  TIELayer* l = targetLayer();
  TIEBitmap* target = v->IEBitmap();
  const bool alpha = target->HasAlphaChannel() || (v->EnableAlphaChannel() && !target->IsAlpha());
  TPoint origin{};
  std::unique_ptr<TIEBitmap> result = transformedPicture(target, fQuad, fAntialiasMode, alpha, v->Background(), origin);
  if (!result) return false;
  // The picture keeps its pixel format (the engine draws ie24RGB).
  if (target->PixelFormat() != ie24RGB) result->SetPixelFormat(target->PixelFormat());

  const bool several = v->LayersCount() > 1;
  if (several) v->LockUpdate();
  TOwnChangesScope own(this);
  try {
    TVevozAdProc* proc = v->Proc();
    if (UserUndo()) proc->SaveUndo(LookupMessageWord(IEMsg_PerspectiveDraw), ieuImage, true, 72, target);
    // Where the layer's pixels are drawn moves with the box's corner; its drawn size follows the
    // new pixel count at the old scale.
    const double sx = double(l->Width()) / l->OriginalWidth(), sy = double(l->Height()) / l->OriginalHeight();
    const double newW = result->Width() * sx, newH = result->Height() * sy;
    target->AssignEx(result.get(), false);
    if (several && l == v->GetLayer(0)) {
      v->LayersRepositionAll(-int32_t(IERound(origin.X * sx)), -int32_t(IERound(origin.Y * sy)), false, false,
                             false);
      l->SetPosX(0);
      l->SetPosY(0);
    } else if (several) {
      l->SetPosXD(l->PosXD() + origin.X * sx);
      l->SetPosYD(l->PosYD() + origin.Y * sy);
      l->SetWidthD(newW);
      l->SetHeightD(newH);
    }
    proc->Update();
  } catch (...) {
    if (several) v->UnlockUpdate();
    throw;
  }
  if (several) v->UnlockUpdate();
  // A selection made before marks pixels of the picture that is gone.
  if (v->Selected()) v->Deselect();
  Reset();
  DoUserInteraction(ieiTransformEnacted, 0);
  return true;
}
