// Text and memo objects of the vector view: drawing them (straight, turned or along a curve),
// the memo's laid-out text, fitting a text's rectangle, and the text curves.
#include "vector/vect_text.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

#include "bitmap/dialog_helpers.h"
#include "bitmap/ie_canvas.h"
#include "core/geometry.h"
#include "core/numeric.h"
#include "core/settings.h"
#include "platform/gui/canvas.h"
#include "platform/gui/font_metrics.h"
#include "platform/gui/graphics.h"
#include "platform/gui/tbitmap.h"
#include "platform/rtl/rounding.h"
#include "platform/rtl/unicode.h"
#include "vector/paint_limits.h"
#include "vector/text_control.h"
#include "vector/vect_view.h"

namespace {

// One degree, as the curve shapes step.
constexpr double kCurveStep = 0.01745329252;

int32_t TruncToInt32(double v) { return int32_t(IETrunc(v)); }

} // namespace

// ---------------------------------------------------------------- geometry

TIEVTextPlacement IEVStraightTextPlacement(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t tw, int32_t th,
                                           double Theta, TIEAlignment Align, bool AutoSize,
                                           bool MaintainAlignmentOnRotate, bool PenInset, int32_t PenWidth,
                                           double zx) {
  // Every offset is relative to (X1, Y1). With y growing downwards, a turn by Theta puts the end
  // of the line at (tw·c, -tw·s) and the foot of the first letter at (th·s, th·c) from the text
  // origin. The cases below only ask which of these corners lies furthest left or right.
  TIEVTextPlacement p;
  const double c = std::cos(Theta), s = std::sin(Theta);
  p.R = X2, p.B = Y2;
  // The autosized rectangle is the box around the turned text. A 100 x 20 text at a quarter turn
  // gives R = X1 + 20 and B = Y1 + 100.
  if (AutoSize) {
    p.R = TruncToInt32(std::abs(c * tw) + X1 + std::abs(s * th));
    p.B = TruncToInt32(std::abs(s * tw) + Y1 + std::abs(c * th));
  }
  // Centres the turned box vertically, whatever Align says. Unturned, a 20 high text in a 50 high
  // rectangle starts at 15; the quarter turn above gives (100 - 0 + 100) / 2 = 100, so the text
  // starts at the bottom and runs up.
  p.YOff = TruncToInt32(double(p.B - Y1) - th * c + tw * s) / 2;
  const double w = double(p.R) - X1;
  // The column of the angle: below π/2, π, 3π/2, 2π, or beyond.
  const int col = Theta < std::numbers::pi / 2       ? 0
                  : Theta < std::numbers::pi         ? 1
                  : Theta < 3 * std::numbers::pi / 2 ? 2
                  : Theta < 2 * std::numbers::pi     ? 3
                                                     : 4;
  switch (Align) {
  // Left alignment shifts the origin right until the leftmost corner sits on X1. In the second
  // quarter the cosine is negative, so the line's end is leftmost and the shift is -tw·c.
  case iejLeft: {
    switch (col) {
    case 0:
      p.XOff = 0;
      break;
    case 1:
      p.XOff = TruncToInt32(-tw * c);
      break;
    case 2:
      p.XOff = TruncToInt32(-tw * c - th * s);
      break;
    case 3:
      p.XOff = TruncToInt32(-th * s);
      break;
    default:
      p.XOff = 0;
      break;
    }
    break;
  }
  // Right alignment puts the rightmost corner on p.R. In the third quarter that corner is the
  // origin itself, so the offset is the full width.
  case iejRight:
    switch (col) {
    case 0:
      p.XOff = TruncToInt32(w - tw * c - th * s);
      break;
    case 1:
      p.XOff = TruncToInt32(w - th * s);
      break;
    case 2:
      p.XOff = int32_t(w);
      break;
    case 3:
      p.XOff = TruncToInt32(w - tw * c);
      break;
    default:
      p.XOff = 0;
      break;
    }
    break;
  // Centring needs no case for the angle: the middle of the turned box is half of (tw·c + th·s)
  // from the origin in every quarter.
  default:
    p.XOff = TruncToInt32(w - tw * c - th * s) / 2;
    break;
  }
  if (Align == iejLeft && MaintainAlignmentOnRotate && TruncToInt32(s) == 0 && TruncToInt32(c) == -1)
    p.XOff = (p.R - X1) - p.XOff;
  // Keeps the text off a visible outline, moving it inwards from the side it is aligned to;
  // centred text stays put. A pen of 1 at zoom 1.5 gives 3 pixels.
  if (PenInset && (Align == iejLeft || Align == iejRight)) {
    const int32_t inset = int32_t(std::nearbyint((PenWidth + 1) * zx));
    p.XOff += Align == iejLeft ? inset : -inset;
  }
  return p;
}

// Curve points are fractions of the object's box, so each axis is scaled by its own side before
// measuring. Fewer than two points give 0.
double IEVCurveLength(const std::vector<TDPoint>& Curve, double w, double h) {
  double L = 0;
  for (size_t i = 1; i < Curve.size(); ++i) {
    const double dx = std::abs(Curve[i].X - Curve[i - 1].X) * w, dy = std::abs(Curve[i].Y - Curve[i - 1].Y) * h;
    L += std::sqrt(dx * dx + dy * dy);
  }
  return L;
}

std::vector<TIEVCurvedPlace> IEVCurvedPlaces(const std::vector<TDPoint>& Curve, double w, double h, int32_t n,
                                             double L) {
  // Walks the polyline and cuts it into steps of equal length, one for each character. Prev is
  // where a character stands and Cur is the start of the next, which gives its direction. A curve
  // shorter than n steps returns fewer places, and the characters left over get none.
  std::vector<TIEVCurvedPlace> places;
  if (Curve.empty() || n <= 0) return places;
  // Whole pixels, rounded down, so n steps don't exceed L: 103 pixels for 4 characters give steps
  // of 25, not 25.75.
  const double step = double(IETrunc(L / n));
  TDPoint cur{w * Curve[0].X, h * Curve[0].Y};
  double acc = 0;
  int32_t next = 0;
  for (size_t i = 1; i < Curve.size() && next < n; ++i) {
    const TDPoint P{w * Curve[i].X, h * Curve[i].Y};
    // acc carries what the previous segment left over, so a step can span several short segments.
    // On a straight 100 pixel line with a step of 25, the loop moves by 25/100, then 25/75, 25/50
    // and 25/25 of what remains, reaching 25, 50, 75 and 100.
    acc += std::hypot(P.X - cur.X, P.Y - cur.Y);
    while (acc >= step && next < n) {
      const TDPoint prev = cur;
      // acc can be 0 here only when the step is 0. The test avoids dividing by zero, and that
      // character index is passed over without a place.
      if (acc != 0) {
        cur = TDPoint{cur.X + (P.X - cur.X) * step / acc, cur.Y + (P.Y - cur.Y) * step / acc};
        places.push_back(TIEVCurvedPlace{next, prev, cur});
      }
      acc -= step;
      ++next;
    }
    cur = P;
  }
  return places;
}

int32_t IEVCurvedCharRotation(const TDPoint& Prev, const TDPoint& Cur, int32_t Rot) {
  // -10 means that the character follows the curve; any other value is a fixed angle in tenths of
  // a degree.
  if (Rot != -10) return Rot;
  const double dx = Cur.X - Prev.X, dy = Cur.Y - Prev.Y;
  // A nearly vertical move would divide by almost nothing, so it is decided by direction: 900
  // going up, 2700 going down. Two equal points also give 900.
  if (dx > -0.01 && dx < 0.01) return dy <= 0 ? 900 : 2700;
  // dy is negated because y grows downwards. atan can't tell left from right, so a move to the
  // left gets half a turn more: (10, -10) gives 450, while (-10, -10) gives -45 + 180 degrees,
  // that is 1350.
  double a = std::atan(-dy / dx);
  if (Cur.X < Prev.X) a += std::numbers::pi;
  return TruncToInt32(a * 180 / std::numbers::pi * 10 + 0.5);
}

// The points lie in a unit box and are scaled only when drawn, so the curve follows the object's
// size. Their order is the reading direction.
std::vector<TDPoint> IEVTextCurveShape(TIECurve Shape, int32_t Phase, bool Forward) {
  std::vector<TDPoint> pts;
  const double a0 = Phase * std::numbers::pi / 180;
  // Around an ellipse from Start to End one degree a step (backwards with Forward); the step
  // count bounds the loop whatever rounding does.
  auto ellipse = [&](double Start, double End) {
    if (Forward) std::swap(Start, End);
    double t = Start;
    for (int guard = 0; guard < 4000; ++guard) {
      // Angle 0 is the bottom middle (0.5, 1), and growing angles go through the right side to the
      // top. The point is stored before the end test, so the end of the range is included.
      pts.push_back(TDPoint{std::sin(t) / 2 + 0.5, std::cos(t) / 2 + 0.5});
      if (Forward ? t <= End : t >= End) break;
      t += Forward ? -kCurveStep : kCurveStep;
    }
  };
  switch (Shape) {
  case iecEllipse:
    ellipse(a0, a0 + 2 * std::numbers::pi);
    break;
  // One period from left to right, x gaining 1/360 for each degree; Forward plays no part. With
  // phase 0 the curve starts at the bottom, reaches the top halfway and comes back down.
  case iecCosine: {
    double t = a0 + 2 * std::numbers::pi, x = 0;
    for (int guard = 0; guard < 4000; ++guard) {
      x += 1.0 / 360;
      pts.push_back(TDPoint{x, std::cos(t) / 2 + 0.5});
      if (t <= a0) break;
      t -= kCurveStep;
    }
    break;
  }
  case iecVertical:
    if (Forward)
      pts = {TDPoint{0.5, 0.0}, TDPoint{0.5, 1.0}};
    else
      pts = {TDPoint{0.5, 1.0}, TDPoint{0.5, 0.0}};
    break;
  case iecHorizontal:
    if (Forward)
      pts = {TDPoint{0.0, 0.5}, TDPoint{1.0, 0.5}};
    else
      pts = {TDPoint{1.0, 0.5}, TDPoint{0.0, 0.5}};
    break;
  // Half an ellipse centred on the phase. Phase 0 is the lower half, from left to right; phase 180
  // with Forward runs from left to right over the top.
  case iecArc:
    ellipse(a0 - std::numbers::pi / 2, a0 + std::numbers::pi / 2);
    break;
  default:
    break;
  }
  return pts;
}

// The numbers are the lfQuality values of a Windows LOGFONT; a quality not listed falls back to 0,
// the default quality.
uint8_t IEVFontQualityByte(TIEFontQuality Quality) {
  switch (Quality) {
  case iefqAntialiased:
    return 4;
  case iefqClearType:
    return 5;
  case iefqClearTypeNatural:
    return 6;
  case iefqDraft:
    return 1;
  case iefqNonAntialiased:
    return 3;
  case iefqProof:
    return 2;
  default:
    return 0;
  }
}

uint8_t IEVSystemTextCharset() {
  int32_t primary = 0, sub = 0;
  IEGetSystemLanguageId(primary, sub);
  if (primary == 8) return IEV_GREEK_CHARSET;
  if (primary == 25) return IEV_RUSSIAN_CHARSET;
  return 0;
}

// The height is a separate argument because drawing scales it by the zoom; lfHeight is not read
// here. The face name fills at most 32 units and may lack a terminator, so the search stops there.
void IEVApplyLogFont(TFont* Font, const LOGFONTW& LogFont, int32_t Height) {
  const char16_t* f = LogFont.lfFaceName;
  Font->SetName(IEUtf16ToUtf8(std::u16string(f, std::find(f, f + 32, u'\0'))));
  Font->SetCharset(LogFont.lfCharSet);
  Font->SetStyle(IELogFontWToFontStyles(&LogFont));
  Font->SetOrientation(LogFont.lfEscapement);
  Font->SetHeight(Height);
}

// ---------------------------------------------------------------- drawing

namespace {

// The canvas font as it was, put back when the drawing ends.
class TFontKeeper {
public:
  // Being a destructor's work, the restoring also happens on early returns and exceptions. Copies
  // are forbidden, as a second keeper would restore the same font again.
  explicit TFontKeeper(TFont* F) : fFont(F) { fSaved.Assign(F); fSaved.SetOrientation(F->Orientation()); }
  ~TFontKeeper() {
    fFont->Assign(&fSaved);
    fFont->SetOrientation(fSaved.Orientation());
  }
  TFontKeeper(const TFontKeeper&) = delete;
  TFontKeeper& operator=(const TFontKeeper&) = delete;

private:
  TFont* fFont;
  TFont fSaved;
};

} // namespace

// Compares addresses, so only the record in the heap itself matches, not a copy of it. A negative
// TextEditing means that no text is being edited.
bool TVevozAdVect::isTextEditedRecord(const TIEVObject& o) const {
  return fVS.TextEditing >= 0 && size_t(fVS.TextEditing) < fVS.ObjHeap.size() &&
         &fVS.ObjHeap[size_t(fVS.TextEditing)] == &o;
}

// Does nothing without a LogFont, so callers create one first. The byte is written only when it
// differs.
void TVevozAdVect::setFontQuality(TIEVObject& o) {
  if (!o.LogFont) return;
  const uint8_t q = IEVFontQualityByte(o.FontQuality);
  if (o.LogFont->lfQuality != q) o.LogFont.Mutable().lfQuality = q;
}

// Memos go to drawMemo and curved texts to drawCurvedText; straight text is drawn here with the
// pen and brush the caller has set. Only the curved path grows plim, also when measureOnly is set.
void TVevozAdVect::DrawTextObject(TIECanvas* C, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TIEVObject& o,
                                  int32_t hobj, double zx, double zy, bool coverage, TRect& plim, bool measureOnly) {
  if (o.Kind == iekMEMO) {
    drawMemo(C, X1, Y1, X2, Y2, o, zy, coverage, measureOnly);
    return;
  }
  (void)hobj;
  if (o.Kind != iekTEXT || !o.Text) return;
  if (isTextEditedRecord(o)) {
    // The editor shows the text: a frame around it is all.
    if (!measureOnly) {
      C->Brush()->SetStyle(bsClear);
      C->Rectangle(X1 - 1, Y1 - 1, X2 + 1, Y2 + 1);
    }
    return;
  }
  if (!o.LogFont) o.LogFont = LOGFONTW();
  setFontQuality(o);
  const LOGFONTW& lf = *o.LogFont;
  TFont* font = C->Font();
  TFontKeeper keep(font);
  const bool curved = o.CurvedLen() != 0;
  // A stored height of 0 takes the height of the rectangle; otherwise the zoom scales it, sign
  // included, so -12 at zoom 2 becomes -24.
  int32_t height = lf.lfHeight == 0 ? Y2 - Y1 : TruncToInt32(lf.lfHeight * zy);
  // A small zoom can truncate the height to 0, which a Windows font takes as its default size; -1
  // keeps the text tiny instead.
  if (height == 0 && !curved) height = -1;
  IEVApplyLogFont(font, lf, height);
  font->SetColor(o.PenColor);
  const std::string text = IEUtf16ToUtf8(*o.Text);
  if (curved) {
    drawCurvedText(C, X1, Y1, X2, Y2, o, text, plim, measureOnly);
    return;
  }
  const TSize ext = C->GDITextExtent(text);
  const double theta = IEDegToRad(lf.lfEscapement / 10.0);
  const TIEVTextPlacement p =
      IEVStraightTextPlacement(X1, Y1, X2, Y2, ext.cx, ext.cy, theta, o.TextAlign, o.TextAutoSize,
                               o.MaintainTextAlignmentOnRotate, o.PenStyle != psClear && fVS.ZoomObjectsWidth,
                               o.PenWidth, zx);
  if (measureOnly) return;
  if (!(C->Brush()->Style() == bsClear && C->Pen()->Style() == psClear)) C->Rectangle(X1, Y1, p.R + 1, p.B + 1);
  // The fill must not cover the frame just drawn. The canvas pen's colour now replaces the
  // object's PenColor, which curved text has kept by returning earlier.
  C->Brush()->SetStyle(bsClear);
  font->SetColor(C->Pen()->Color());
  C->GDITextRect(TRect{X1, Y1, p.R, p.B}, X1 + p.XOff, Y1 + p.YOff, text);
}

void TVevozAdVect::drawCurvedText(TIECanvas* C, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TIEVObject& o,
                                  const std::string& Text, TRect& plim, bool measureOnly) {
  const std::u16string& t = *o.Text;
  const int32_t n = int32_t(std::find(t.begin(), t.end(), u'\0') - t.begin());
  if (n == 0) return;
  const double w = std::abs(double(X2) - X1), h = std::abs(double(Y2) - Y1);
  // Stretched text spreads over the whole curve, other text only over its own straight width. Ten
  // characters 150 pixels wide on a 400 pixel curve stand 40 apart when stretched, otherwise 15.
  const double L = o.CurvedStretch ? IEVCurveLength(o.CurvedPos, w, h) : double(C->GDITextExtent(Text).cx);
  for (const TIEVCurvedPlace& p : IEVCurvedPlaces(o.CurvedPos, w, h, n, L))
    DrawCurvedChar(C, TRect{X1, Y1, X2, Y2}, t[size_t(p.Index)], measureOnly, plim, o.CurvedCharRot, p.Prev, p.Cur);
}

TSize TVevozAdVect::GetGlyphBox(TIECanvas* C, char16_t ch) {
  // The inked part of the character, not its whole cell.
  return IEGetGlyphBlackBox(C->GDICanvas(), ch);
}

void TVevozAdVect::DrawCurvedChar(TIECanvas* C, const TRect& Rect, char16_t ch, bool measureOnly, TRect& plim,
                                  int32_t rot, const TDPoint& prev, const TDPoint& cur) {
  TFont* font = C->Font();
  const int32_t r = IEVCurvedCharRotation(prev, cur, rot);
  const int32_t x = TruncToInt32(prev.X) + Rect.Left, y = TruncToInt32(prev.Y) + Rect.Top;
  const std::string s = IEUtf16ToUtf8(std::u16string(1, ch));
  // The character stands with its baseline centre on (x, y): the cell's top left lies half its
  // width back and its ascent up, both turned with the character.
  font->SetOrientation(0);
  // Measured with the font unturned, because the offset to the cell's corner is turned by hand
  // below. DrawTextObject's keeper puts the orientation back afterwards.
  const TSize cell = C->GDITextExtent(s);
  const TIEFontMetrics m = IEGetFontMetrics(C->GDICanvas());
  const double ascent = m.Height > 0 ? double(m.Height - m.Descent) : double(cell.cy);
  font->SetOrientation(r);
  const double a = r / 10.0 * std::numbers::pi / 180;
  const double ox = -cell.cx / 2.0, oy = -ascent;
  // For a cell 10 wide with an ascent of 12 and r = 900, the corner lands at (x - 12, y + 5): the
  // letter's top points left while the text runs up.
  const int32_t tx = x + int32_t(std::lround(ox * std::cos(a) + oy * std::sin(a)));
  const int32_t ty = y + int32_t(std::lround(-ox * std::sin(a) + oy * std::cos(a)));
  if (!measureOnly) C->GDITextOut(tx, ty, s);
  const TSize box = GetGlyphBox(C, ch);
  // The limits grow by the glyph box to both sides of (x, y), in measuring passes too.
  IEVGrowPaintLimit(plim, x, y);
  IEVGrowPaintLimit(plim, x - box.cx, y - box.cy);
  IEVGrowPaintLimit(plim, x + box.cx, y + box.cy);
}

void IEVSetupMemoControl(TIETextControl& tc, const TIEVObject& o, double Zoom) {
  tc.SetZoom(Zoom);
  tc.MarginLeft = o.MemoMarginLeft, tc.MarginTop = o.MemoMarginTop;
  tc.MarginRight = o.MemoMarginRight, tc.MarginBottom = o.MemoMarginBottom;
  // A memo without a LogFont gets a default one for this call only; the object is not changed.
  // Heights go in unscaled, since the control has the zoom already.
  const LOGFONTW lf = o.LogFont ? *o.LogFont : LOGFONTW();
  const char16_t* f = lf.lfFaceName;
  tc.DefaultFont().Name = IEUtf16ToUtf8(std::u16string(f, std::find(f, f + 32, u'\0')));
  tc.DefaultFont().Style = IELogFontWToFontStyles(&lf);
  tc.DefaultFont().Color = o.PenColor;
  tc.DefaultFont().Height = lf.lfHeight;
  tc.DefaultFontBrushColor = o.BrushColor;
  tc.DefaultFontBrushStyle = o.MemoCharsBrushStyle;
  tc.DefaultAlign = o.TextAlign;
  tc.BrushColor = o.BrushColor;
  tc.BrushStyle = o.BrushStyle;
  tc.SetIsFontLocked(o.FontLocked);
  tc.AutoSize = o.TextAutoSize;
  tc.GlobalLineSpace = o.LineSpace;
  tc.BorderPenColor = o.MemoBorderColor;
  tc.BorderPenStyle = o.MemoBorderStyle;
  tc.BorderPenWidth = 1;
  tc.GlobalFixedHeight = o.MemoFixedHeight;
}

namespace {

std::vector<TIECharInfo> charInfos(const TIEVObject& o) {
  std::vector<TIECharInfo> v;
  v.reserve(o.TextFormat.size());
  for (const TIECharInfoBytes& b : o.TextFormat) v.push_back(TIECharInfo::FromBytes(b.data()));
  return v;
}

std::vector<TIECharInfoBytes> charInfoBytes(const std::vector<TIECharInfo>& v) {
  std::vector<TIECharInfoBytes> b;
  b.reserve(v.size());
  for (const TIECharInfo& c : v) b.push_back(c.ToBytes());
  return b;
}

} // namespace

// A measuring pass returns at once and leaves plim as it was. Otherwise the control lays out and
// paints the memo, and its content is then stored back in the object.
void TVevozAdVect::drawMemo(TIECanvas* C, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TIEVObject& o, double zy,
                            bool coverage, bool measureOnly) {
  if (measureOnly || isTextEditedRecord(o)) return;
  TIETextControl tc;
  IEVSetupMemoControl(tc, o, zy);
  tc.ForceDefaultColors = coverage;
  // Matched by address: GetMemoFormattedString marks the one memo whose laid-out text it wants.
  tc.WriteFormattedString = fVS.MemoWriteFormattedString == &o;
  // Init (inside SetContent) makes the formats a memo without them needs: the record keeps them.
  tc.SetContent(o.Text ? *o.Text : std::u16string(), o.TextFormatRef ? *o.TextFormatRef : std::vector<int32_t>(),
                charInfos(o));
  IEOrderCoordinates(X1, Y1, X2, Y2);
  // The control paints on the GDI canvas directly, so drawing still pending in C has to come
  // first.
  C->Flush();
  // The size comes from the object's own coordinates, not the zoomed corners: x1 = 10 and x2 = 109
  // give 100 at any zoom.
  tc.PaintTo(C->GDICanvas(), X1, Y1, std::abs(o.x2 - o.x1) + 1, std::abs(o.y2 - o.y1) + 1, coverage);
  // Overwritten by each memo painted, so it has to be read right after the drawing it belongs to.
  fVS.MemoFormattedString = tc.FormattedString();
  std::u16string text;
  std::vector<int32_t> ref;
  std::vector<TIECharInfo> info;
  tc.TakeContent(text, ref, info);
  if (!o.Text || *o.Text != text) o.Text = std::move(text);
  if (!o.TextFormatRef || *o.TextFormatRef != ref) o.TextFormatRef = std::move(ref);
  o.TextFormat = charInfoBytes(info);
}

std::u16string TVevozAdVect::GetMemoFormattedString(int32_t hobj) {
  TIEVObject& o = objRef(hobj);
  // For other kinds, and for a memo being edited, the string left by the last painted memo is
  // returned.
  if (o.Kind != iekMEMO || isTextEditedRecord(o)) return fVS.MemoFormattedString;
  // Laid out at zoom 1 in the memo's own rectangle, on a scratch surface: the view's back buffer
  // keeps what it shows.
  TBitmap scratch;
  scratch.SetSize(1, 1);
  TIECanvas c(scratch.Canvas(), false, false);
  // The mark has to be cleared on both ways out; left set, it would still point at this object in
  // later drawings.
  fVS.MemoWriteFormattedString = &o;
  TRect plim{};
  try {
    DrawTextObject(&c, o.x1, o.y1, o.x2, o.y2, o, hobj, 1.0, 1.0, false, plim, false);
  } catch (...) {
    fVS.MemoWriteFormattedString = nullptr;
    throw;
  }
  fVS.MemoWriteFormattedString = nullptr;
  return fVS.MemoFormattedString;
}

void TVevozAdVect::StretchTextRect(int32_t hobj) {
  TIEVObject* o = GetObj(hobj);
  // Only straight text is fitted; a curved text takes its shape from the box and keeps it.
  if (!o || o->Kind != iekTEXT || o->CurvedLen() != 0) return;
  if (!o->LogFont) o->LogFont = LOGFONTW();
  setFontQuality(*o);
  TBitmap scratch;
  scratch.SetSize(1, 1);
  TCanvas* c = scratch.Canvas();
  IEVApplyLogFont(c->Font(), *o->LogFont, o->LogFont->lfHeight);
  // IEVApplyLogFont has set the turn, so it is cleared again: the rectangle fits the unturned text
  // at zoom 1. The top left corner stays; an 80 x 16 text at (10, 10) ends at (90, 26).
  c->Font()->SetOrientation(0);
  const TSize ext = c->TextExtent(IEUtf16ToUtf8(o->Text ? *o->Text : std::u16string()));
  o->x2 = o->x1 + ext.cx;
  o->y2 = o->y1 + ext.cy;
  changed(hobj);
}

// ---------------------------------------------------------------- text curves

void TVevozAdVect::SetObjTextCurve(int32_t hobj, double x, double y) {
  // Adds one point to the end, so a curve is built by repeated calls. Coordinates are fractions of
  // the object's box, and the view is not updated here.
  objRef(hobj).CurvedPos.push_back(TDPoint{x, y});
}

// Replaces all earlier points, unlike SetObjTextCurve, and updates the view.
void TVevozAdVect::SetObjTextCurveShape(int32_t hobj, TIECurve shape, int32_t phase, bool dforward) {
  TIEVObject& o = objRef(hobj);
  o.CurvedPos = IEVTextCurveShape(shape, phase, dforward);
  Update();
}

void TVevozAdVect::SetObjTextCurveFromPolyline(int32_t hobj, int32_t source) {
  TIEVObject& o = objRef(hobj);
  const TIEVObject& s = objRef(source);
  // A base of no width or no height puts every point at 0 on that axis.
  const double bw = std::abs(double(s.PolyBaseX2) - s.PolyBaseX1), bh = std::abs(double(s.PolyBaseY2) - s.PolyBaseY1);
  // Points become fractions of the polyline's base box, so the curve fits a text of any size: with
  // a base from 100 to 300, a point at 150 becomes 0.25.
  std::vector<TDPoint> pts;
  pts.reserve(s.PolyPoints.size());
  for (const TPoint& p : s.PolyPoints)
    pts.push_back(TDPoint{bw == 0 ? 0.0 : (p.X - s.PolyBaseX1) / bw, bh == 0 ? 0.0 : (p.Y - s.PolyBaseY1) / bh});
  o.CurvedPos = std::move(pts);
}

int32_t TVevozAdVect::GetObjTextCurveLen(int32_t hobj) const {
  const TIEVObject* o = GetObj(hobj);
  return o ? o->CurvedLen() : 0;
}

TDPoint TVevozAdVect::GetObjTextCurvePoint(int32_t hobj, int32_t index) const {
  const TIEVObject* o = GetObj(hobj);
  // (0, 0) can also be a real point, so callers should check the index against GetObjTextCurveLen.
  if (!o || index < 0 || index >= o->CurvedLen()) return TDPoint{0, 0};
  return o->CurvedPos[size_t(index)];
}
