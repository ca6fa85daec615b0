// The selection drawn over the view on the window surface: marching ants along the polygons, or
// the outline traced from the mask when the selection is only pixels; the centre cross, the grips
// and the grid; and the ants timer, which also counts down the settling of view and selection.
#include <algorithm>
#include <cstdlib>

#include "bitmap/bitmap.h"
#include "bitmap/ie_canvas.h"
#include "bitmap/mask.h"
#include "core/numeric.h"
#include "core/settings.h"
#include "layers/layer.h"
#include "platform/gui/canvas.h"
#include "platform/gui/tbitmap.h"
#include "platform/gui/timer.h"
#include "view/vevozad_view.h"
#include "view/view_render_cache.h"

namespace {

// The ants run in dashes of four pixels of each colour, continuing from one segment to the next.
struct TAntsPen {
  TCanvas* Canvas;
  // Holds the running dash position C1 and the two colours, so the phase carries over between
  // calls.
  TIEVectorizedSelection& Sel;
  int32_t W, H;

  // C1 runs from 0 to 7: the first four values take Color1, the rest Color2. It advances for
  // pixels outside the surface too, so dashes do not shift where a line enters the view.
  void plot(int32_t x, int32_t y) {
    if (x >= 0 && y >= 0 && x < W && y < H) Canvas->SetPixels(x, y, Sel.C1 < 4 ? Sel.Color1 : Sel.Color2);
    Sel.C1 = Sel.C1 >= 7 ? 0 : Sel.C1 + 1;
  }
  // Every pixel of the line but its end, as the platform's line walk does.
  void line(int32_t ax, int32_t ay, int32_t bx, int32_t by) {
    // The longer side sets the number of steps. From (0, 0) to (4, 2) the pixels are (0, 0), (1,
    // 0), (2, 1) and (3, 1). A line of no length plots nothing.
    const int32_t n = std::max(std::abs(bx - ax), std::abs(by - ay));
    for (int32_t i = 0; i < n; ++i) plot(ax + (bx - ax) * i / n, ay + (by - ay) * i / n);
  }
};

}  // namespace

void TVevozAdView::GetSelectionGripStyle(TColor& GripColor1, TColor& GripColor2, TBrushStyle& GripBrushStyle,
                                         int32_t& GripSize, bool& ExtendedGrips, TIEGripShape& Shape) const {
  GripColor1 = fOutline.GripStyle.Color;
  GripColor2 = fOutline.GripStyle.FillColor;
  GripBrushStyle = fOutline.GripStyle.BrushStyle;
  GripSize = fOutline.GripStyle.Size;
  ExtendedGrips = fOutline.ExtendedGrips;
  Shape = fOutline.GripStyle.Shape;
}

void TVevozAdView::SetSelectionGripStyle(TColor GripColor1, TColor GripColor2, TBrushStyle GripBrushStyle,
                                         int32_t GripSize, bool ExtendedGrips, TIEGripShape Shape) {
  // Extended grips are not part of TIEGripStyle, so the flag is stored apart from the style handed
  // to the other overload.
  fOutline.ExtendedGrips = ExtendedGrips;
  SetSelectionGripStyle(TIEGripStyle{GripSize, GripColor1, GripColor2, GripBrushStyle, Shape});
}

// Layers have their own style in fInteract, separate from the selection's in fOutline.
void TVevozAdView::GetLayersGripStyle(TColor& GripColor1, TColor& GripColor2, TBrushStyle& GripBrushStyle,
                                      int32_t& GripSize, TIEGripShape& Shape) const {
  const TIEGripStyle& s = fInteract.GripStyle;
  GripColor1 = s.Color;
  GripColor2 = s.FillColor;
  GripBrushStyle = s.BrushStyle;
  GripSize = s.Size;
  Shape = s.Shape;
}

void TVevozAdView::AnimPolyTimerTick(TObject*) {
  // This flag is what lets PaintSelection advance the ants. It is up only during this call, so
  // ordinary repaints draw the dashes where they were.
  fOutline.AntsTick = true;
  PaintSelection(true);
  fOutline.AntsTick = false;
  // The ants were drawn straight onto the surface: the window shows them now, not at its next paint.
  SurfaceDrawn();
  PaintSelectionOutline();
}

// A call from the timer draws nothing while another painter holds the canvas (LockCanvas).
void TVevozAdView::PaintSelection(bool FromTimer) {
  if (fOutline.Painting) return;  // a timer fired while the outline was being drawn
  TIEVectorizedSelection& vs = *fSel.Vectorized;
  const bool shaping = fSel.RectSelecting || fSel.PolySelecting || fSel.CircSelecting || fSel.LassoSelecting;
  const bool moving = fSel.SelectMoving >= 0;
  // Worked out before the first visibility test because PaintSelectionOutline reads it to decide
  // whether the timer keeps running.
  fOutline.AntsAnimated = vs.Animated && vs.Enabled && fSel.Selected;
  if (!fSel.Visible || !Visible() || !vs.Enabled) return;
  if (!HasParent() && !fDisplayOptions.Contains(iedoPaintWhenOffScreen)) return;
  // The phase moves on before the lock tests below, so a tick whose drawing is skipped still
  // counts. AniFt shifts the polygon ants, AniCounter those traced from the mask.
  if (vs.Animated && !shaping && fOutline.AntsTick && !moving) {
    vs.AniFt = vs.AniFt >= 9 ? 0 : vs.AniFt + 1;
    ++fOutline.AniCounter;
  }
  if (fLockPaint > 0 || (FromTimer && fCanvasLock > 0) || fInteract.MouseMoveScrolling || ClientWidth() < 1 ||
      ClientHeight() < 1)
    return;
  fOutline.Painting = true;
  // The destructor lowers the flag however the function is left, an exception included; a flag
  // left up would stop all later outline drawing.
  struct TDone {
    bool& Flag;
    ~TDone() { Flag = false; }
  } done{fOutline.Painting};
  TCanvas* c = Surface()->Canvas();
  if (vs.IsEmpty()) {
    // Tracing a mask costs more than drawing polygons, so it waits until no shape is being drawn
    // or moved and, with DelayDisplaySelection, until SelStable has counted down to 0.
    if (fSel.Mask && !fSel.Mask->IsEmpty() && !shaping && !moving &&
        (!fOutline.DelayDisplaySelection || fRender->SelStable == 0)) {
      const int64_t t0 = IETickCount();
      DrawMaskOutline();
      const int64_t elapsed = IETickCount() - t0;
      // A negative DelayTimer is the percentage of time that drawing may take. At -10, a drawing
      // of 50 ms gives 50 * 100 / 10 = 500 ms between ticks; one of 5 ms would give 50 and is
      // raised to 210.
      if (fOutline.DelayTimer < 0) {
        const uint32_t interval =
            uint32_t(std::max<int64_t>(210, elapsed * 100 / -int64_t(fOutline.DelayTimer)));
        if (interval != antsTimer()->Interval()) antsTimer()->SetInterval(interval);
      }
    }
  } else {
    PaintPolygonAnts(c);
  }
  PaintSelectionGrips(c);
}

// The outline's pixels are found once per mask and placement: the mask's own tracer draws them in
// one marker colour on a scratch bitmap and they are read back; each tick then only recolours
// them by (x + y + counter) mod 8, as the tracer would.
struct TIEMaskOutlineCache {
  // A copy of the mask's bytes, since an edit can change pixels without changing size or bounds.
  std::vector<uint8_t> Bits;
  int32_t W = 0, H = 0, Bpp = 0, X1 = 0, Y1 = 0, X2 = 0, Y2 = 0, ClientW = 0, ClientH = 0;
  TIEDrawingInfo Info;
  std::vector<TPoint> Pixels;
  TRect Drawn{};

  // The order of the tests matters: the byte comparison reads as many bytes from the mask as were
  // saved, so size and depth must have matched first. It also comes last because it is the
  // costliest.
  bool Matches(TIEMask* m, const TIEDrawingInfo& d, int32_t cw, int32_t ch) const {
    return m->Width() == W && m->Height() == H && m->BitsPerPixel() == Bpp && m->X1() == X1 && m->Y1() == Y1 &&
           m->X2() == X2 && m->Y2() == Y2 && d == Info && cw == ClientW && ch == ClientH &&
           std::equal(Bits.begin(), Bits.end(), m->Bits());
  }

  // Records the whole key that Matches compares, then traces the outline once at client size.
  // Anything new that affects the traced pixels has to be added to both methods.
  void Build(TIEMask* m, const TIEDrawingInfo& d, int32_t cw, int32_t ch) {
    W = m->Width();
    H = m->Height();
    Bpp = m->BitsPerPixel();
    X1 = m->X1();
    Y1 = m->Y1();
    X2 = m->X2();
    Y2 = m->Y2();
    Info = d;
    ClientW = cw;
    ClientH = ch;
    Bits.assign(m->Bits(), m->Bits() + m->Rowlen() * H);
    Pixels.clear();
    Drawn = TRect{};
    TBitmap scratch;
    // Three bytes per pixel are assumed by the clearing loop and by the read at 3 * x.
    scratch.SetPixelFormat(pf24bit);
    scratch.SetSize(cw, ch);
    for (int32_t y = 0; y < ch; ++y) std::fill_n(static_cast<uint8_t*>(scratch.ScanLine(y)), 3 * int64_t(cw), 0);
    // Both dash colours are white on the black bitmap, so dashes of either phase are found by one
    // nonzero byte.
    m->DrawOutline(&scratch, d.XDst, d.YDst, d.WidthDst, d.HeightDst, d.XSrc, d.YSrc, d.WidthSrc, d.HeightSrc, 0,
                   clWhite, clWhite, &Drawn);
    // The border lies on the drawn rectangle's edge, one pixel out.
    const int32_t ya = std::max(Drawn.Top - 1, 0), yb = std::min(Drawn.Bottom + 1, ch - 1);
    // Widened by one pixel and then cut to the bitmap: with Left at 0 the scan starts at 0, not at
    // -1.
    const int32_t xa = std::max(Drawn.Left - 1, 0), xb = std::min(Drawn.Right + 1, cw - 1);
    // Scanning row by row stores the pixels sorted by y, which DrawMaskOutline relies on to fetch
    // few scan lines.
    for (int32_t y = ya; y <= yb; ++y) {
      const uint8_t* row = static_cast<const uint8_t*>(static_cast<const TBitmap&>(scratch).ScanLine(y));
      for (int32_t x = xa; x <= xb; ++x)
        if (row[3 * x]) Pixels.push_back(TPoint{x, y});
    }
  }
};

TIESelectionOutline::TIESelectionOutline() = default;
TIESelectionOutline::~TIESelectionOutline() = default;

void TVevozAdView::DrawMaskOutline() {
  TIELayer* l = CurrentLayer();
  TIEMask* m = fSel.Mask.get();
  if (!l || !m) return;
  const TIEDrawingInfo& d = l->DrawingInfo();
  TBitmap* surface = Surface();
  const int32_t cw = surface->Width(), ch = surface->Height();
  if (!fOutline.MaskOutline) fOutline.MaskOutline = std::make_shared<TIEMaskOutlineCache>();
  // On an ordinary tick the mask, placement and client size are unchanged, so the trace is skipped
  // and the stored pixels are only recoloured.
  if (!fOutline.MaskOutline->Matches(m, d, cw, ch)) fOutline.MaskOutline->Build(m, d, cw, ch);
  fSel.LastRect = fOutline.MaskOutline->Drawn;
  const TColor c1 = fSel.Vectorized->Color1, c2 = fSel.Vectorized->Color2;
  const TPixelFormat pf = surface->PixelFormat();
  // Zero means that the format is not written directly, and the pixels then go through the canvas.
  const int32_t bytes = pf == pf32bit ? 4 : pf == pf24bit || pf == pfDevice ? 3 : 0;
  if (bytes == 0) {
    for (const TPoint& p : fOutline.MaskOutline->Pixels)
      surface->Canvas()->SetPixels(p.X, p.Y, (uint32_t(p.X + p.Y + fOutline.AniCounter) & 7) < 4 ? c2 : c1);
    return;
  }
  // Index 0 holds Color2, used while (x + y + counter) mod 8 is below 4. As the counter rises by
  // one, the same colour falls where x + y is one less, so the ants move one step to the upper
  // left.
  const TRGB rgb[2] = {ColorToRGBRecord(c2), ColorToRGBRecord(c1)};
  uint8_t* row = nullptr;
  int32_t rowY = -1;
  for (const TPoint& p : fOutline.MaskOutline->Pixels) {
    // A row is fetched only when y changes, and the pixels come sorted by row.
    if (p.Y != rowY) row = static_cast<uint8_t*>(surface->ScanLine(rowY = p.Y));
    const TRGB& c = rgb[(uint32_t(p.X + p.Y + fOutline.AniCounter) & 7) < 4 ? 0 : 1];
    uint8_t* q = row + int64_t(p.X) * bytes;
    // Bytes lie in the order blue, green, red; the fourth byte of a 32 bit pixel is left as it
    // was.
    q[0] = c.b;
    q[1] = c.g;
    q[2] = c.r;
  }
}

void TVevozAdView::PaintPolygonAnts(TCanvas* Canvas) {
  TIEVectorizedSelection& vs = *fSel.Vectorized;
  // Each drawing starts from the tick's phase rather than from where the last one ended, so a
  // repaint between ticks gives the same dashes.
  vs.C1 = vs.AniFt;
  Canvas->Pen()->SetMode(pmCopy);
  TAntsPen pen{Canvas, vs, ClientWidth(), ClientHeight()};
  auto event = [&](int32_t Polygon, int32_t Point, int32_t x, int32_t y) {
    if (OnDrawPolygon) OnDrawPolygon(this, Polygon, Point, Canvas, x, y);
  };
  const std::vector<TPoint>& p = vs.Points;
  auto sx = [&](size_t i) { return XBmp2Scr(p[i].X, true); };
  auto sy = [&](size_t i) { return YBmp2Scr(p[i].Y, true); };
  if (vs.IsRectangle()) {
    // Point 2 is the corner opposite point 0. It lies on the far edge of the last selected pixel,
    // so one is taken off to draw inside the selection.
    const int32_t x1 = sx(0), y1 = sy(0), x2 = sx(2) - 1, y2 = sy(2) - 1;
    fSel.LastRect = TRect{x1, y1, x2, y2};
    pen.line(x1, y1, x2, y1);
    event(0, 1, x2, y1);
    pen.line(x2, y1, x2, y2);
    event(0, 2, x2, y2);
    pen.line(x2, y2, x1, y2);
    event(0, 3, x1, y2);
    // The left side is walked from the top down, so the corner at its foot is the one pixel not
    // yet drawn.
    pen.line(x1, y1, x1, y2);
    pen.plot(x1, y2);  // the walk leaves out each line's end: close the last corner
    // PaintSelectionGrips returns early while a shape is drawn or moved, so the grid is drawn here
    // in those cases.
    if (fSel.RectSelecting || fSel.SelectMoving >= 0) DrawSelectionGrid(x1, y1, x2, y2);
    event(0, 0, x1, y1);
  } else {
    size_t first = 0;
    int32_t polygon = 0;
    for (size_t i = 1; i < p.size(); ++i) {
      // A break closes the polygon before it. With points 0 to 2, a break at 3 and points from 4,
      // the line runs from 2 back to 0, first becomes 4, and the loop's own step resumes at 5,
      // whose line starts at 4.
      if (TIEVectorizedSelection::IsBreak(p[i])) {
        pen.line(sx(i - 1), sy(i - 1), sx(first), sy(first));
        event(polygon, int32_t(i - 1), sx(i - 1), sy(i - 1));
        ++polygon;
        first = ++i;
        continue;
      }
      pen.line(sx(i - 1), sy(i - 1), sx(i), sy(i));
      event(polygon, int32_t(i - 1), sx(i - 1), sy(i - 1));
    }
    // A polygon or lasso still being drawn stays open: no line back to its first point. The bounds
    // test covers a list that ends in a break, where first is one past the last point.
    const bool open = fSel.PolySelecting || fSel.LassoSelecting;
    if (!open && first < p.size()) {
      const size_t last = p.size() - 1;
      pen.line(sx(last), sy(last), sx(first), sy(first));
      event(polygon, int32_t(last), sx(last), sy(last));
    }
  }
  if (!vs.ShowCenter || p.size() < 2) return;
  const int32_t bx1 = XBmp2Scr(vs.RX1, true), by1 = YBmp2Scr(vs.RY1, true);
  const int32_t bx2 = XBmp2Scr(vs.RX2, true), by2 = YBmp2Scr(vs.RY2, true);
  // A selection that shrinks to nothing on screen gets no cross.
  if (bx2 - bx1 < 1 || by2 - by1 < 1) return;
  const int32_t cx = (bx1 + bx2) / 2, cy = (by1 + by2) / 2;
  // The walk leaves out the end, so each arm covers 22 pixels, from 11 before the centre to 10
  // after it.
  pen.line(cx - 11, cy, cx + 11, cy);
  pen.line(cx, cy - 11, cx, cy + 11);
}

void TVevozAdView::PaintSelectionGrips(TCanvas* Canvas) {
  const TIEVectorizedSelection& vs = *fSel.Vectorized;
  if (vs.IsEmpty()) return;
  const bool rect = vs.IsRectangle();
  const bool wand = fInteract.General.Contains(miSelectMagicWand) || fInteract.General.Contains(miSelectChromaKey);
  // Side grips depend on the kind of shape: a rectangle follows ExtendedGrips, an ellipse or
  // another polygon its own option. Polygons get none while the magic wand or chroma key tool is
  // active.
  bool extended;
  if (rect) extended = fOutline.ExtendedGrips;
  else if (vs.Layout == 2) extended = fSel.Options.Contains(iesoCircleSizeable);
  else extended = fSel.Options.Contains(iesoPolygonSizeable) && !wand;
  const bool grid = fOutline.GridWidth >= 2 || fOutline.GridHeight >= 2;
  const bool shaping = fSel.RectSelecting || fSel.PolySelecting || fSel.CircSelecting || fSel.LassoSelecting;
  // A grid alone is reason enough to go on, even when the selection has no grips.
  if (!(grid || (vs.Sizeable && (rect || extended))) || shaping || fSel.SelectMoving >= 0) return;
  // Starting values lie far outside any screen position, so the first real point replaces all
  // four.
  int32_t left = 10000000, top = 10000000, right = -1000000, bottom = -1000000;
  for (const TPoint& q : vs.Points) {
    // A break is a marker, not a position, and would spoil the bounds.
    if (TIEVectorizedSelection::IsBreak(q)) continue;
    const int32_t x = XBmp2Scr(q.X, true), y = YBmp2Scr(q.Y, true);
    left = std::min(left, x);
    top = std::min(top, y);
    right = std::max(right, x);
    bottom = std::max(bottom, y);
  }
  TIECanvas cv(Canvas, true, true);
  const int32_t s = fOutline.GripStyle.Size;
  auto grip = [&](int32_t x, int32_t y) {
    DrawGripShape(&cv, TRect{x - s, y - s, x + s, y + s}, fOutline.GripStyle);
  };
  if (rect)
    for (size_t i = 0; i < 4; ++i) grip(XBmp2Scr(vs.Points[i].X, true), YBmp2Scr(vs.Points[i].Y, true));
  if (extended) {
    // Side grips sit at the middle of the bounds of all polygons together, so on an irregular
    // shape they may lie off its outline.
    const int32_t mx = (left + right) / 2, my = (top + bottom) / 2;
    grip(mx, top);
    grip(left, my);
    grip(right, my);
    grip(mx, bottom);
  }
  DrawSelectionGrid(left, top, right, bottom);
}

// Width and height are numbers of cells, not pixel distances, and only inner lines are drawn.
// Three columns over x from 0 to 100 give lines at 33 and 66. Below 2 a direction has no lines.
void TVevozAdView::DrawSelectionGrid(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const int32_t w = fOutline.GridWidth, h = fOutline.GridHeight;
  if (w < 2 && h < 2) return;
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  TCanvas* c = Surface()->Canvas();
  TPen* pen = c->Pen();
  pen->SetColor(IEGlobalSettings()->SelectionGridColor());
  pen->SetMode(pmCopy);
  pen->SetStyle(psSolid);
  pen->SetWidth(1);
  for (int32_t i = 1; i < h; ++i) {
    // The product is taken in 64 bits, since a strongly zoomed selection times the line number
    // could overflow 32.
    const int32_t y = y1 + int32_t(int64_t(y2 - y1) * i / h);
    c->MoveTo(x1, y);
    c->LineTo(x2, y);
  }
  for (int32_t i = 1; i < w; ++i) {
    const int32_t x = x1 + int32_t(int64_t(x2 - x1) * i / w);
    c->MoveTo(x, y1);
    c->LineTo(x, y2);
  }
}

// Timer upkeep: the ants timer runs while the outline is animated or the view or the selection
// is still settling; each run counts the settling down once.
TTimer* TVevozAdView::antsTimer() {
  // Created on first use and left disabled; PaintSelectionOutline switches it on. The 210 ms match
  // the lower limit used in PaintSelection.
  if (!fOutline.AnimPolyTimer) {
    fOutline.AnimPolyTimer = std::make_unique<TTimer>();
    fOutline.AnimPolyTimer->SetEnabled(false);
    fOutline.AnimPolyTimer->SetInterval(210);
    fOutline.AnimPolyTimer->OnTimer = [this](TObject* Sender) { AnimPolyTimerTick(Sender); };
  }
  return fOutline.AnimPolyTimer.get();
}

void TVevozAdView::PaintSelectionOutline() {
  TTimer* t = antsTimer();
  // The enabled state is changed only when it differs from what is needed.
  if ((fRender->ViewStable > 0 || fRender->SelStable > 0 || fOutline.AntsAnimated) != t->Enabled())
    t->SetEnabled(!t->Enabled());
  // Update runs once, on the step from 1 to 0. With ViewStable at 3, three runs take it to 2, 1
  // and 0, and the third updates.
  if (fRender->ViewStable > 0 && --fRender->ViewStable == 0) Update();
  if (fRender->SelStable > 0) --fRender->SelStable;
  // Checked again after the countdown, so the timer stops in the run that ends the settling
  // instead of firing once more for nothing.
  if (fRender->ViewStable == 0 && fRender->SelStable == 0 && !fOutline.AntsAnimated) t->SetEnabled(false);
}
