// The image view's rulers: their areas, scale and labels, grips and input, and their look.
#include "view/view_rulers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/settings.h"
#include "core/units.h"
#include "platform/gui/canvas.h"
#include "platform/gui/graphics.h"
#include "platform/gui/input_state.h"
#include "platform/rtl/rounding.h"
#include "view/vevozad_view.h"

namespace {
// Pixels on each side of a grip's mark that still take a press.
constexpr int32_t kGripReach = 4;
// Doublings of the label step before it gives up (a scale of almost nothing).
constexpr int32_t kMaxDoublings = 64;
// Label positions drawn at most per ruler: a ruler never walks more steps than this.
constexpr int64_t kMaxLabels = 4096;
}  // namespace

// Lays out, scales, paints and handles input for the two rulers along the view's edges. Update
// turns the ruler settings into four cached edge areas, from which RulerRect and the spans follow,
// so it has to run after a ruler's size, side or visibility changes. PixelsPerUnit and StartValue
// carry the zoom and scroll position; the conversions between value and client coordinate, the
// labels, the grips and the painting are built on them. A left press starts either a grip drag or
// a plain press, and the state it leaves decides what later moves and the release do.
TIEViewRulerParams::TIEViewRulerParams(TVevozAdView& View) : fView(View), fFont(std::make_unique<TFont>()) {
  const TIEUnits units = IEGlobalSettings()->DefaultMeasureUnit();
  for (TIEViewRuler& r : fRulers) r.Units = units;
  fFont->SetName("Arial");
  fFont->SetHeight(-11);
  fFont->SetColor(clBlack);
}

TIEViewRulerParams::~TIEViewRulerParams() = default;

// ---- Areas ----

bool TIEViewRulerParams::shown(TRulerDir Dir) const { return fView.ShowRulers().Contains(Dir); }

void TIEViewRulerParams::Update(bool DoInvalidate) {
  // All four areas are reset first, so a hidden ruler, or one that changed sides, gives its old
  // edge back.
  fAreaLeft = fAreaTop = fAreaRight = fAreaBottom = 0;
  if (shown(rdHorizontal)) (fRulers[rdHorizontal].FarSide ? fAreaBottom : fAreaTop) = std::max(fRulers[rdHorizontal].Size, 0);
  if (shown(rdVertical)) (fRulers[rdVertical].FarSide ? fAreaRight : fAreaLeft) = std::max(fRulers[rdVertical].Size, 0);
  if (DoInvalidate) Repaint();
}

void TIEViewRulerParams::Repaint() {
  for (TRulerDir d : {rdHorizontal, rdVertical}) {
    const TRect r = RulerRect(d);
    if (r.Right > r.Left && r.Bottom > r.Top) fView.InvalidateRect(r);
  }
}

// The horizontal ruler owns the corners. With both rulers 22 thick at the near edges and a client
// of 800 x 600, it covers (0, 0, 800, 22) and the vertical one (0, 22, 22, 600).
TRect TIEViewRulerParams::RulerRect(TRulerDir Dir) const {
  if (!shown(Dir)) return TRect{};
  const int32_t cw = fView.GetClientWidthEx(), ch = fView.GetClientHeightEx();
  if (Dir == rdHorizontal) {
    return fRulers[Dir].FarSide ? Rect(0, ch - fAreaBottom, cw, ch) : Rect(0, 0, cw, fAreaTop);
  }
  return fRulers[Dir].FarSide ? Rect(cw - fAreaRight, fAreaTop, cw, ch - fAreaBottom)
                              : Rect(0, fAreaTop, fAreaLeft, ch - fAreaBottom);
}

// The horizontal ruler covers the full width but measures only between the vertical ruler's areas,
// so its scale begins where the picture area begins.
int32_t TIEViewRulerParams::spanStart(TRulerDir Dir) const { return Dir == rdHorizontal ? fAreaLeft : fAreaTop; }

int32_t TIEViewRulerParams::spanEnd(TRulerDir Dir) const {
  return Dir == rdHorizontal ? fView.GetClientWidthEx() - fAreaRight : fView.GetClientHeightEx() - fAreaBottom;
}

// ---- Scale ----

double TIEViewRulerParams::PixelsPerUnit(TRulerDir Dir) const {
  const TIEUnits units = fRulers[Dir].Units;
  double perPixel = 1;
  if (units != ieuPixels) {
    double sx = 1, sy = 1;
    IEUnitScaleFactors(units, sx, sy, fView.DpiX() * fView.ScaleX(), fView.DpiY() * fView.ScaleY());
    perPixel = Dir == rdHorizontal ? sx : sy;
  }
  const double zoom = (Dir == rdHorizontal ? fView.ZoomX() : fView.ZoomY()) / 100;
  // perPixel is units per image pixel, so dividing turns zoom into screen pixels per unit: at 200
  // % and 0.5 units per pixel, 2 / 0.5 = 4. A factor that is not positive falls back to the pixel
  // scale.
  return perPixel > 0 ? zoom / perPixel : zoom;
}

double TIEViewRulerParams::imageOrigin(TRulerDir Dir) const {
  return Dir == rdHorizontal ? fView.Mapping().XBmp2Scr(0) : fView.Mapping().YBmp2Scr(0);
}

double TIEViewRulerParams::ImageSize(TRulerDir Dir) const {
  const TIERectangle& lr = fView.Mapping().LayersRect();
  const double zoom = (Dir == rdHorizontal ? fView.ZoomX() : fView.ZoomY()) / 100;
  const double scale = PixelsPerUnit(Dir);
  // Zoom is also part of scale and cancels out, so the size in units does not change with it: 400
  // pixels at 0.5 units per pixel give 200 at 100 % and at 200 %.
  return scale > 0 ? (Dir == rdHorizontal ? lr.width : lr.height) * zoom / scale : 0;
}

double TIEViewRulerParams::StartValue(TRulerDir Dir) const {
  const double scale = PixelsPerUnit(Dir);
  // Written as a negation so that NaN is rejected along with zero and negative scales.
  if (!(scale > 0)) return 0;
  if (fRulers[Dir].Inverted) {
    const double end = imageOrigin(Dir) + ImageSize(Dir) * scale;
    // Distance from the span's end to the image's end. It is negative when the image stops short:
    // an end at 422 and a span end at 800 give -378 at scale 1.
    return (end - spanEnd(Dir)) / scale;
  }
  // With the image's origin scrolled to -100, a span start of 22 and scale 2, the ruler starts at
  // (22 + 100) / 2 = 61.
  return (spanStart(Dir) - imageOrigin(Dir)) / scale;
}

double TIEViewRulerParams::LabelStep(TRulerDir Dir) const {
  const TIEViewRuler& r = fRulers[Dir];
  double step = r.LabelFrequency > 0 ? r.LabelFrequency : 1;
  const double scale = PixelsPerUnit(Dir);
  // With a frequency of 1, a spacing of 50 and scale 1, the step runs 1, 2, 4 and so on; 32 is
  // still too narrow, so 64 is used. A spacing of 0 skips the loop.
  if (r.MinLabelSpacing > 0 && scale > 0)
    for (int32_t i = 0; i < kMaxDoublings && std::max<int64_t>(1, IERound(scale * step)) < r.MinLabelSpacing; ++i)
      step *= 2;
  return step;
}

int32_t TIEViewRulerParams::ValueToClient(TRulerDir Dir, double Value) const {
  const int32_t a = spanStart(Dir), b = spanEnd(Dir);
  const int64_t p = a + IERound((Value - StartValue(Dir)) * PixelsPerUnit(Dir));
  // An inverted ruler mirrors the position within its span: for a span of 22 to 800, the start
  // value lands on 800 instead of 22.
  const int64_t c = fRulers[Dir].Inverted ? int64_t(a) + b - p : p;
  // Far-off values are held to half the 32-bit range, which leaves room for the small offsets the
  // painting adds to the result.
  return int32_t(std::clamp<int64_t>(c, INT32_MIN / 2, INT32_MAX / 2));
}

// Inverse of ValueToClient, but without rounding: with start 61, scale 2 and a span from 22,
// position 32 gives 66, and 66 maps back to 32. Gives 0 when there is no usable scale.
double TIEViewRulerParams::ClientToValue(TRulerDir Dir, int32_t Pos) const {
  const double scale = PixelsPerUnit(Dir);
  if (!(scale > 0)) return 0;
  const int32_t a = spanStart(Dir), b = spanEnd(Dir);
  const int32_t p = fRulers[Dir].Inverted ? a + b - Pos : Pos;
  return StartValue(Dir) + (p - a) / scale;
}

std::vector<double> TIEViewRulerParams::LabelPositions(TRulerDir Dir) const {
  std::vector<double> result;
  const double scale = PixelsPerUnit(Dir), step = LabelStep(Dir);
  if (!(scale > 0) || !(step > 0)) return result;
  const double start = StartValue(Dir), size = ImageSize(Dir);
  const int32_t client = Dir == rdHorizontal ? fView.GetClientWidthEx() : fView.GetClientHeightEx();
  const int64_t count = std::min<int64_t>(IETrunc(client / scale / step) + 1, kMaxLabels);
  // Starting at a multiple of the step keeps labels on the same values while scrolling: start 61
  // and step 25 begin at 50. That label lies before the span, but its small ticks may fall inside
  // it.
  const double first = double(IETrunc(start / step)) * step;
  for (int64_t k = 0; k <= count; ++k) {
    const double p = first + double(k) * step;
    // The small tolerance keeps the label at the image's very end when floating-point error puts p
    // slightly past size.
    const bool inside = p >= 0 && p <= size + step * 1e-9;
    if (inside || fRulers[Dir].DisplayNegativeValues) result.push_back(p);
  }
  return result;
}

std::string TIEViewRulerParams::LabelText(TRulerDir Dir, double Value) const {
  const double step = LabelStep(Dir);
  int decimals = 0;
  // Looks for the fewest decimals that write the step exactly, up to six: 0.25 is whole after two
  // shifts, so its labels show two decimals, while a step of 64 shows none.
  while (decimals < 6 && std::fabs(step * std::pow(10.0, decimals) - std::round(step * std::pow(10.0, decimals))) > 1e-6)
    ++decimals;
  if (std::fabs(Value) < 0.5 * std::pow(10.0, -decimals)) Value = 0;  // no "-0"
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, Value);
  std::string text = buf;
  // The handler runs after the formatting, so it receives the finished text and the value with a
  // tiny remainder already set to 0.
  if (OnRulerGetText) OnRulerGetText(&fView, Dir, Value, text);
  return text;
}

// ---- Grips ----

int32_t TIEViewRulerParams::AddGrip(TRulerDir Dir, double Pos, TColor Color) {
  fRulers[Dir].Grips.push_back(TIERulerGrip{Pos, Color});
  Repaint();
  // The index holds only until a grip with a lower index is deleted, as later grips then move down
  // by one.
  return GripCount(Dir) - 1;
}

void TIEViewRulerParams::DeleteGrip(TRulerDir Dir, int32_t Index) {
  std::vector<TIERulerGrip>& g = fRulers[Dir].Grips;
  if (Index < 0 || Index >= int32_t(g.size())) return;
  g.erase(g.begin() + Index);
  // The active index follows its grip: with grip 3 active, deleting 1 makes it 2, and deleting 3
  // itself leaves none active.
  if (fActive[Dir] == Index) fActive[Dir] = -1;
  else if (fActive[Dir] > Index) --fActive[Dir];
  // The drag remembers a plain index, which could name a different grip after the erase.
  if (fDragging && fDragDir == Dir) fDragging = false;
  Repaint();
}

void TIEViewRulerParams::ClearGrips(TRulerDir Dir) {
  fRulers[Dir].Grips.clear();
  fActive[Dir] = -1;
  if (fDragDir == Dir) fDragging = false;
  Repaint();
}

double TIEViewRulerParams::GripPos(TRulerDir Dir, int32_t Index) const {
  const std::vector<TIERulerGrip>& g = fRulers[Dir].Grips;
  // An index out of range gives 0, which cannot be told from a grip standing at 0; use GripCount
  // where that matters.
  return Index >= 0 && Index < int32_t(g.size()) ? g[size_t(Index)].Pos : 0;
}

void TIEViewRulerParams::SetGripPos(TRulerDir Dir, int32_t Index, double Pos) {
  std::vector<TIERulerGrip>& g = fRulers[Dir].Grips;
  if (Index < 0 || Index >= int32_t(g.size())) return;
  g[size_t(Index)].Pos = Pos;
  Repaint();
}

int32_t TIEViewRulerParams::GripAt(TRulerDir Dir, int32_t X, int32_t Y) const {
  const TRect r = RulerRect(Dir);
  if (!(X >= r.Left && X < r.Right && Y >= r.Top && Y < r.Bottom)) return -1;
  const int32_t along = Dir == rdHorizontal ? X : Y;
  // Starting one past the reach lets a distance of exactly 4 pixels count. The strict comparison
  // below gives the lower index when two grips are equally near.
  int32_t best = -1, bestDist = kGripReach + 1;
  for (int32_t i = 0; i < GripCount(Dir); ++i) {
    const int32_t d = std::abs(ValueToClient(Dir, fRulers[Dir].Grips[size_t(i)].Pos) - along);
    if (d < bestDist) {
      best = i;
      bestDist = d;
    }
  }
  return best;
}

// Index must be valid, since it is not checked here. The handler is called last, once the position
// is stored and the repaint requested, and nothing touches the grip afterwards.
void TIEViewRulerParams::moveGrip(TRulerDir Dir, int32_t Index, double Pos) {
  TIERulerGrip& g = fRulers[Dir].Grips[size_t(Index)];
  if (g.Pos == Pos) return;
  g.Pos = Pos;
  Repaint();
  if (OnRulerGripPosChange) OnRulerGripPosChange(&fView, Dir, Index, Pos);
}

// ---- Input ----

TRulerDir TIEViewRulerParams::rulerAt(int32_t X, int32_t Y, bool& Found) const {
  // The returned direction means something only when Found is true; otherwise rdHorizontal is just
  // a filler.
  Found = true;
  for (TRulerDir d : {rdHorizontal, rdVertical}) {
    const TRect r = RulerRect(d);
    if (X >= r.Left && X < r.Right && Y >= r.Top && Y < r.Bottom) return d;
  }
  Found = false;
  return rdHorizontal;
}

bool TIEViewRulerParams::HandleMouseDown(TMouseButton Button, TShiftState, int32_t X, int32_t Y) {
  bool found = false;
  const TRulerDir d = rulerAt(X, Y, found);
  if (!found) return false;
  // Other buttons are taken without starting anything, so that the press does not reach the
  // picture beneath.
  if (Button != mbLeft) return true;
  const int32_t grip = GripAt(d, X, Y);
  if (grip >= 0) {
    fDragging = true;
    fDragMoved = false;
    fDragDir = d;
    fDragGrip = grip;
    fActive[d] = grip;
    // With the mouse captured, moves keep arriving when the pointer leaves the ruler; only the
    // coordinate along the ruler then counts.
    fView.SetMouseCapture(true);
  } else {
    fPressed = true;
  }
  return true;
}

bool TIEViewRulerParams::HandleMouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  if (fDragging) {
    // A handler may have removed grips since the press, and moveGrip indexes without a check.
    if (fDragGrip >= GripCount(fDragDir)) {
      fDragging = false;
      return true;
    }
    const double v = ClientToValue(fDragDir, fDragDir == rdHorizontal ? X : Y);
    // Once set, this stays set until the next press on a grip, so dragging away and back is still
    // a drag and not a click.
    if (v != GripPos(fDragDir, fDragGrip)) fDragMoved = true;
    moveGrip(fDragDir, fDragGrip, v);
    return true;
  }
  // A drag of the view's or a tool's own passes over the rulers as over anything else.
  if (fView.MouseCapture() || Shift.Contains(ssLeft) || Shift.Contains(ssRight) || Shift.Contains(ssMiddle))
    return false;
  bool found = false;
  rulerAt(X, Y, found);
  // Without a button held, a move over a ruler is taken so that the view does not treat it as
  // hovering over the picture.
  return found;
}

bool TIEViewRulerParams::HandleMouseUp(TMouseButton Button, TShiftState, int32_t X, int32_t Y) {
  if (fDragging) {
    // State and capture are released before the click handler runs, so the handler finds no drag
    // in progress.
    fDragging = false;
    fView.SetMouseCapture(false);
    if (!fDragMoved && fDragGrip < GripCount(fDragDir) && OnRulerGripClick)
      OnRulerGripClick(&fView, fDragDir, fDragGrip);
    return true;
  }
  // Only a press the rulers took ends here.
  if (!fPressed) return false;
  fPressed = false;
  bool found = false;
  const TRulerDir d = rulerAt(X, Y, found);
  // The value comes from the point of release, on whichever ruler lies there. A release off the
  // rulers is still taken, but raises no event.
  if (found && Button == mbLeft && OnRulerClick) OnRulerClick(&fView, d, ClientToValue(d, d == rdHorizontal ? X : Y));
  return true;
}

bool TIEViewRulerParams::HandleDblClick(int32_t X, int32_t Y) {
  bool found = false;
  const TRulerDir d = rulerAt(X, Y, found);
  if (!found) return false;
  // A double-click on a ruler is taken even where no grip is near; only the event depends on the
  // grip.
  const int32_t grip = GripAt(d, X, Y);
  if (grip >= 0 && OnRulerGripDblClick) OnRulerGripDblClick(&fView, d, grip);
  return true;
}

bool TIEViewRulerParams::HandleKey(uint16_t Key, TShiftState Shift) {
  TRulerDir d;
  int32_t dir;
  switch (Key) {
    case VK_LEFT: d = rdHorizontal; dir = -1; break;
    case VK_RIGHT: d = rdHorizontal; dir = 1; break;
    case VK_UP: d = rdVertical; dir = -1; break;
    case VK_DOWN: d = rdVertical; dir = 1; break;
    default: return false;
  }
  const int32_t grip = fActive[d];
  // Without a visible ruler and an active grip the key is refused, leaving it to the caller.
  if (!shown(d) || grip < 0 || grip >= GripCount(d)) return false;
  const double scale = PixelsPerUnit(d);
  if (!(scale > 0)) return false;
  // A pixel on the screen; an inverted ruler counts the other way.
  const double pixels = (Shift.Contains(ssShift) ? 10 : 1) * dir * (fRulers[d].Inverted ? -1 : 1);
  // Dividing by the scale makes the step a screen distance: at 4 pixels per unit, one pixel is
  // 0.25 units and ten are 2.5.
  moveGrip(d, grip, GripPos(d, grip) + pixels / scale);
  return true;
}

// ---- Painting ----

void TIEViewRulerParams::Paint(TCanvas* Canvas) const {
  for (TRulerDir d : {rdVertical, rdHorizontal}) paintRuler(Canvas, d);
}

void TIEViewRulerParams::paintRuler(TCanvas* c, TRulerDir Dir) const {
  const TRect r = RulerRect(Dir);
  if (r.Right <= r.Left || r.Bottom <= r.Top) return;
  const TIEViewRuler& ru = fRulers[Dir];
  const bool h = Dir == rdHorizontal;
  // RestoreDC brings back the device state but not the canvas's own pen, brush and font objects,
  // so copies are kept here and set again at the end.
  TPen pen;
  pen.Assign(c->Pen());
  TBrush brush;
  brush.Assign(c->Brush());
  TFont font;
  font.Assign(c->Font());
  c->SaveDC();
  // Clipping keeps label text and the corners of grip triangles from spilling over the picture.
  c->IntersectClipRect(r);
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(ru.Color);
  c->FillRect(r);
  c->Pen()->SetMode(pmCopy);
  c->Pen()->SetStyle(psSolid);
  c->Pen()->SetWidth(1);
  c->Pen()->SetColor(ru.LineColor);
  // The edge towards the picture.
  if (h) {
    // The rectangle excludes its bottom row, so the last row inside it is Bottom - 1.
    const int32_t y = ru.FarSide ? r.Top : r.Bottom - 1;
    c->MoveTo(r.Left, y);
    c->LineTo(r.Right, y);
  } else {
    const int32_t x = ru.FarSide ? r.Left : r.Right - 1;
    c->MoveTo(x, r.Top);
    c->LineTo(x, r.Bottom);
  }
  const int32_t thick = h ? r.Bottom - r.Top : r.Right - r.Left;
  const int32_t lo = spanStart(Dir), hi = spanEnd(Dir);
  // A tick of length len from the edge towards the picture.
  auto tick = [&](int32_t at, int32_t len) {
    // Positions outside the span are dropped, which keeps ticks out of the corners the horizontal
    // ruler covers.
    if (at < lo || at >= hi) return;
    if (h) {
      const int32_t y0 = ru.FarSide ? r.Top : r.Bottom - len;
      c->MoveTo(at, y0);
      // LineTo leaves out its end point, so exactly len pixels are drawn.
      c->LineTo(at, y0 + len);
    } else {
      const int32_t x0 = ru.FarSide ? r.Left : r.Right - len;
      c->MoveTo(x0, at);
      c->LineTo(x0 + len, at);
    }
  };
  const double step = LabelStep(Dir), scale = PixelsPerUnit(Dir);
  c->SetFont(fFont.get());
  // A clear brush draws the text without a background box, which would wipe out ticks beneath it.
  c->Brush()->SetStyle(bsClear);
  for (double p : LabelPositions(Dir)) {
    const int32_t at = ValueToClient(Dir, p);
    tick(at, thick);
    // Small ticks are left out when closer than 3 pixels. A step of 64 pixels with 4 ticks gives
    // 64 / 5 = 12.8, so they are drawn. Only an odd count has a middle tick of half length, such
    // as the fifth of 9; the rest take a quarter.
    if (ru.TickCount > 0 && step * scale / (ru.TickCount + 1) >= 3)
      for (int32_t t = 1; t <= ru.TickCount; ++t)
        tick(ValueToClient(Dir, p + step * t / (ru.TickCount + 1)), t * 2 == ru.TickCount + 1 ? thick / 2 : thick / 4);
    // Tested after the small ticks, because a label before the span can still have ticks within
    // it.
    if (at < lo || at >= hi) continue;
    const std::string text = LabelText(Dir, p);
    // The text stands on the side towards which values grow: right of the tick, or left of it when
    // inverted.
    if (h) c->TextOut(ru.Inverted ? at - 2 - c->TextWidth(text) : at + 2, r.Top + 1, text);
    else c->TextOut(r.Left + 1, ru.Inverted ? at - 1 - c->TextHeight(text) : at + 1, text);
  }
  // Grips: a triangle pointing at the picture.
  c->Brush()->SetStyle(bsSolid);
  // The triangle scales with the ruler but stays at least 3 pixels high: a thickness of 22 gives
  // 7.
  const int32_t gs = std::max(3, thick / 3);
  for (const TIERulerGrip& g : ru.Grips) {
    const int32_t at = ValueToClient(Dir, g.Pos);
    if (at < lo || at >= hi) continue;
    c->Brush()->SetColor(g.Color);
    c->Pen()->SetColor(g.Color);
    std::vector<TPoint> tri;
    if (h) {
      const int32_t tip = ru.FarSide ? r.Top : r.Bottom - 1, base = ru.FarSide ? tip + gs : tip - gs;
      tri = {Point(at, tip), Point(at - gs, base), Point(at + gs, base)};
    } else {
      const int32_t tip = ru.FarSide ? r.Left : r.Right - 1, base = ru.FarSide ? tip + gs : tip - gs;
      tri = {Point(tip, at), Point(base, at - gs), Point(base, at + gs)};
    }
    c->Polygon(tri);
  }
  // Takes back the latest SaveDC and with it the clipping; the pen, brush and font are set after
  // it, so that they apply to the restored state.
  c->RestoreDC(-1);
  c->SetPen(&pen);
  c->SetBrush(&brush);
  c->SetFont(&font);
}
