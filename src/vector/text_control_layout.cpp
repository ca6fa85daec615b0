// The memo layout: lines measured character by character, broken at the last space (or before
// the character that does not fit), aligned or justified, and drawn through the text device.
#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_map>
#include <vector>

#include "bitmap/bitmap.h"
#include "core/utility.h"
#include "platform/gui/canvas.h"
#include "platform/gui/font_metrics.h"
#include "platform/gui/tbitmap.h"
#include "platform/rtl/unicode.h"
#include "vector/text_control.h"

namespace {

// Codes below 31 and code 127 are measured and drawn as a space. The stored text keeps the
// original character, so a line feed is still found there.
char16_t measuredAs(char16_t c) {
  return c < 31 || c == 127 ? u' ' : c;
}

// Sets only the properties that differ, so a run of characters in one format leaves the canvas
// font untouched. The height is clamped on both signs, since font heights may be negative.
void applyFont(TCanvas* C, const TIECharInfo& F, int32_t Height, TColor Color) {
  TFont* f = C->Font();
  Height = std::clamp(Height, -IEMaxCharHeight, IEMaxCharHeight);
  if (f->Name() != F.name) f->SetName(F.name);
  if (f->Height() != Height) f->SetHeight(Height);
  if (!(f->Style() == F.style)) f->SetStyle(F.style);
  if (f->Color() != Color) f->SetColor(Color);
}

// The platform's fonts: metrics on a small bitmap of its own, text on the destination canvas.
// A font's metrics and each character's advance are asked of the platform once per font: a memo
// uses few fonts over many characters.
class TCanvasTextDevice : public TIETextDevice {
public:
  TCanvasTextDevice() { fBitmap.SetSize(1, 1); }
  // The width is looked up under the substituted character, so all codes shown as a space share
  // one entry. The measuring canvas is switched to this font only on a miss, because a hit needs
  // no platform call.
  TMetrics Measure(const TIECharInfo& Format, char16_t Ch) override {
    TFontEntry& e = entry(Format);
    const char16_t c = measuredAs(Ch);
    auto it = e.Widths.find(c);
    if (it == e.Widths.end()) {
      select(e);
      it = e.Widths.emplace(c, fBitmap.Canvas()->TextWidth(IEUtf16ToUtf8(std::u16string(1, c)))).first;
    }
    return TMetrics{it->second, e.Metrics.Height, e.Metrics.InternalLeading, e.Metrics.Descent};
  }
  // The height comes from FontHeight and not from Format, which lets the caller draw at a zoomed
  // size with the format it measured unzoomed.
  void Draw(TCanvas* Canvas, int32_t X, int32_t Y, char16_t Ch, const TIECharInfo& Format, int32_t FontHeight,
            TColor Text, TColor Back, TBrushStyle BackStyle, const TRect& Clip) override {
    applyFont(Canvas, Format, FontHeight, Text);
    Canvas->Brush()->SetColor(Back);
    Canvas->Brush()->SetStyle(BackStyle);
    Canvas->TextRect(Clip, X, Y, IEUtf16ToUtf8(std::u16string(1, measuredAs(Ch))));
  }

private:
  // Name, height and style are the key. Colour is left out because it changes no metric.
  struct TFontEntry {
    std::string Name;
    int32_t Height;
    TFontStyles Style;
    TIEFontMetrics Metrics;
    std::unordered_map<char16_t, int32_t> Widths;
  };
  // Tries the entry used last, then searches the list, then adds a new one. Entries sit behind
  // unique_ptr so that fLast and fSelected stay valid when the vector grows.
  TFontEntry& entry(const TIECharInfo& F) {
    if (fLast && fLast->Name == F.name && fLast->Height == F.height && fLast->Style == F.style) return *fLast;
    for (auto& e : fFonts)
      if (e->Name == F.name && e->Height == F.height && e->Style == F.style) return *(fLast = e.get());
    auto e = std::make_unique<TFontEntry>(TFontEntry{F.name, F.height, F.style, {}, {}});
    fLast = e.get();
    fFonts.push_back(std::move(e));
    // The font must be on the canvas before its metrics are read from there.
    select(*fLast);
    fLast->Metrics = IEGetFontMetrics(fBitmap.Canvas());
    return *fLast;
  }
  // The measuring canvas in the entry's font.
  void select(const TFontEntry& E) {
    // Comparing addresses is enough: an entry is never removed and its key never changes.
    if (fSelected == &E) return;
    TIECharInfo f;
    f.name = E.Name, f.height = E.Height, f.style = E.Style;
    applyFont(fBitmap.Canvas(), f, E.Height, 0);
    fSelected = &E;
  }

  TBitmap fBitmap;
  std::vector<std::unique_ptr<TFontEntry>> fFonts;
  TFontEntry* fLast = nullptr;
  // Kept apart from fLast: a lookup answered from the cache moves fLast but leaves the canvas in
  // its former font.
  const TFontEntry* fSelected = nullptr;
};

// Cuts toward zero: 3.5 percent of 250 is 8.75 and gives 8.
int32_t truncPercent(int32_t V, double Percent) {
  return int32_t(std::trunc(V * Percent / 100.0));
}

} // namespace

std::unique_ptr<TIETextDevice> IECreateCanvasTextDevice() {
  return std::make_unique<TCanvasTextDevice>();
}

// One laid-out line. X is indexed by character minus Start and counts from the left edge of the
// text area, so the margin is added later.
struct TIETextControl::TLine {
  int32_t Start = 0, End = 0, Next = 0;  // drawn: [Start, End); the next line starts at Next
  bool Broke = false;                   // ended by wrapping
  bool HasLF = false;                   // a line feed at End
  int32_t H = 0, Lead = 0, Desc = 0;
  // After a wrap this can lie beyond End, because the character that did not fit was measured too.
  int32_t LastMeasured = -1;            // the next line's metrics start from this character's
  std::vector<int32_t> X;               // x of each drawn character (and of the line feed)
};

// A null device leaves the present one in place. The cache is cleared in both cases, as its
// metrics came from the device.
void TIETextControl::SetTextDevice(std::unique_ptr<TIETextDevice> Device) {
  if (Device) fDevice = std::move(Device);
  clearCacheFrom(0);
}

// With the font locked, the result refers to one static object that is refilled on every such
// call. Use it before the next call and do not keep the reference.
const TIECharInfo& TIETextControl::drawFormat(int32_t i) const {
  static TIECharInfo locked;
  if (!fFontLocked) return CharFormat(i);
  locked.name = fDefaultFont.Name, locked.height = fDefaultFont.Height, locked.style = fDefaultFont.Style;
  locked.color = fDefaultFont.Color, locked.brushColor = DefaultFontBrushColor;
  locked.brushStyle = DefaultFontBrushStyle, locked.align = DefaultAlign;
  return locked;
}

// Metrics are kept per character index, so a change of text, format, device or GlobalFixedHeight
// shows only after the cache is cleared. A fixed height zeroes the descent, which puts the
// baseline at the bottom of the line.
const TIETextDevice::TMetrics& TIETextControl::measure(int32_t i) {
  TCache& c = fCache[size_t(i)];
  if (!c.Known) {
    c.M = fDevice->Measure(drawFormat(i), fText[size_t(i)]);
    if (GlobalFixedHeight != 0) c.M.Height = GlobalFixedHeight, c.M.InternalLeading = 0, c.M.Descent = 0;
    c.Known = true;
  }
  return c.M;
}

void TIETextControl::Update() {
  clearCacheFrom(0);
  Invalidate();
  TCustomControl::Update();
}

// Gives {-1, -1} for an index out of range and for a character the last layout did not reach. The
// index just past the text is valid and serves the caret.
TPoint TIETextControl::CharPos(int32_t i) const {
  return i >= 0 && i < int32_t(fPos.size()) ? fPos[size_t(i)] : TPoint{-1, -1};
}

// Fills L from Start up to a line feed, a wrap or the end of the text. False means that not even
// the first character fits, and the caller must stop, since Next would not advance.
bool TIETextControl::measureLine(int32_t Start, int32_t WText, TLine& L) {
  const int32_t n = int32_t(fText.size());
  L.Start = Start;
  int32_t x = 0;
  for (int32_t k = Start; k < n; ++k) {
    const TIETextDevice::TMetrics& m = measure(k);
    L.LastMeasured = k;
    L.H = std::max(L.H, m.Height), L.Lead = std::max(L.Lead, m.InternalLeading), L.Desc = std::max(L.Desc, m.Descent);
    // The line feed has already been counted in the line's height, so an empty line is as tall as
    // its feed. It takes no width and always fits.
    if (fText[size_t(k)] == u'\n') {
      L.X.push_back(x);
      L.End = k, L.Next = k + 1, L.HasLF = true;
      return true;
    }
    // Two pixels are held back: with WText 100 and x 90, a width of 7 fits (99 < 100) but 8 does
    // not.
    if (x + m.Width + 2 < WText) {
      L.X.push_back(x);
      x += m.Width;
      continue;
    }
    // Break after the last space from this character back; without one, before this character.
    L.Broke = true;
    // In "hello world" with the r (index 8) not fitting, the search stops at the space, index 5.
    // End and Next become 6, X is cut to six entries and "world" starts the next line.
    int32_t j = k;
    while (j >= Start && fText[size_t(j)] != u' ') --j;
    if (j >= Start) {
      L.End = L.Next = j + 1;
    } else {
      if (k == Start) return false;  // not even one character fits
      L.End = L.Next = k;
    }
    L.X.resize(size_t(L.End - Start));
    return true;
  }
  L.End = L.Next = n;
  return true;
}

// Shifts or stretches the x values in place. One trailing space is left out of the width, and the
// last character that counts decides the alignment for the whole line. A line holding only a feed
// is not moved.
void TIETextControl::placeLine(TLine& L, int32_t WText) {
  if (L.End <= L.Start) return;
  int32_t last = L.End - 1;
  if (last > L.Start && fText[size_t(last)] == u' ') --last;
  const TIEAlignment align = fFontLocked ? DefaultAlign : CharFormat(last).align;
  const int64_t end = int64_t(L.X[size_t(last - L.Start)]) + measure(last).Width;
  int64_t offset = 0;
  // With WText 100 and end 60, right alignment shifts by 39 and centring by 20. Justifying scales
  // instead: x 30 becomes 30 * 100 / 61 = 49. Only wrapped lines are stretched, so the last line
  // of a paragraph keeps its spacing.
  switch (align) {
  case iejRight: offset = WText - end - 1; break;
  case iejCenter: offset = (WText - end) / 2; break;
  case iejJustify:
    if (L.Broke)
      for (int32_t& x : L.X) x = int32_t(int64_t(x) * WText / (end + 1));
    break;
  default: break;
  }
  for (int32_t& x : L.X) x = int32_t(x + offset);
}

void TIETextControl::drawBox(TCanvas* C, int32_t DestX, int32_t DestY, int32_t W, int32_t H) {
  // Rounded up, so a thin border does not vanish when zoomed out.
  const int32_t penW = int32_t(std::ceil(BorderPenWidth * fZoom));
  const bool noPen = BorderPenColor == clNone || penW <= 0 || BorderPenStyle == psClear;
  if (noPen && BrushStyle == bsClear) return;
  C->Pen()->SetColor(BorderPenColor);
  C->Pen()->SetWidth(std::max(1, penW));
  C->Pen()->SetStyle(noPen ? psClear : BorderPenStyle);
  C->Brush()->SetColor(BrushColor);
  C->Brush()->SetStyle(BrushStyle);
  // The rectangle is inset by half the pen, because the stroke is centred on its edge and would
  // otherwise spill outside the box.
  const int32_t in = int32_t(std::lround(penW / 2.0));
  const int32_t r = DestX + int32_t(std::lround(W * fZoom)) - 1, b = DestY + int32_t(std::lround(H * fZoom)) - 1;
  C->Rectangle(DestX + in, DestY + in, r - in + 1, b - in + 1);
}

// Lays out the whole text in unzoomed units, records character and caret positions, and draws. W
// and H are unzoomed, DestX and DestY are not scaled. Without a canvas, or with iedNoDraw, the
// layout and the caret are still computed.
void TIETextControl::PaintTo(TCanvas* Canvas, int32_t DestX, int32_t DestY, int32_t W, int32_t H, bool DrawingAlpha) {
  if (W < 2 || H < 2) return;
  const double z = fZoom;
  const bool draw = Canvas && DrawTextMode != iedNoDraw;
  fFormattedString.clear();
  fIdealHeight = 0;
  if (draw) drawBox(Canvas, DestX, DestY, W, H);
  // One pixel is kept free on each side: W 200 with 5 percent margins gives 200 - 10 - 10 - 2 =
  // 178, starting at left = 11.
  const int32_t WText = int32_t(std::trunc(W - W * MarginRight / 100 - W * MarginLeft / 100)) - 2;
  const int32_t HText = int32_t(std::trunc(H - H * MarginBottom / 100 - H * MarginTop / 100)) - 2;
  const int32_t left = truncPercent(W, MarginLeft) + 1, top = truncPercent(H, MarginTop) + 1;
  const int32_t n = int32_t(fText.size());
  if (fCache.size() != size_t(n) + 1) fCache.assign(size_t(n) + 1, TCache{});
  fPos.assign(size_t(n) + 1, TPoint{-1, -1});
  // The caret's place and height when no laid-out character claims it, as in an empty text.
  fCaretX = left, fCaretY = top;
  fCaretH = fDevice->Measure(fInserting, u' ').Height;
  const TRect clip{DestX + left, DestY + top, DestX + left + WText, DestY + top + HText};
  struct TDeferred {
    int32_t I, X, Y;
  };
  // At a zoom other than 1, characters wait here in unzoomed coordinates until the layout is done,
  // then are drawn at scaled positions.
  std::vector<TDeferred> deferred;
  auto drawChar = [&](int32_t k, int32_t X, int32_t Y, double Scale, const TRect& Clip) {
    const TIECharInfo& f = drawFormat(k);
    TColor text = ForceDefaultColors ? fDefaultFont.Color : f.color, back = f.brushColor;
    TBrushStyle style = f.brushStyle;
    if (DrawingAlpha) text = 0xFFFFFF;
    // The selection is half open. Its colours are inverted within 24 bits, and the brush is made
    // solid so that the inverted background shows.
    if (k >= fSelStart && k < fSelStop) text = ~text & 0xFFFFFF, back = ~back & 0xFFFFFF, style = bsSolid;
    // Clamped while still a double, so a large zoom cannot overflow the conversion to int32_t.
    const double h = std::clamp(std::trunc(f.height * Scale), double(-IEMaxCharHeight), double(IEMaxCharHeight));
    fDevice->Draw(Canvas, X, Y, fText[size_t(k)], f, int32_t(h), text, back, style, Clip);
  };
  int32_t y = 0, start = 0;
  TIETextDevice::TMetrics carry;
  while (start < n) {
    TLine L;
    // A line starts with the metrics of the character measured last for the line before, so it is
    // never lower than that character.
    L.H = carry.Height, L.Lead = carry.InternalLeading, L.Desc = carry.Descent;
    if (!measureLine(start, WText, L)) break;
    placeLine(L, WText);
    carry = measure(L.LastMeasured);
    // Characters of different sizes share this baseline; each cell is then hung from it by its own
    // ascent.
    const int32_t baseline = DestY + top + y + L.H - L.Desc;
    bool stop = false;
    for (int32_t k = L.Start; k < L.End; ++k) {
      const int32_t x = L.X[size_t(k - L.Start)];
      const TIETextDevice::TMetrics& m = measure(k);
      fPos[size_t(k)] = TPoint{left + x, top + y};
      // The caret takes the left edge of the character at fInsertPos, or the right edge of the one
      // before it. The later match wins, so at a wrap the caret moves to the start of the next
      // line.
      if (fInsertPos == k) fCaretX = left + x, fCaretY = top + y, fCaretH = L.H;
      if (fInsertPos == k + 1) fCaretX = left + x + m.Width, fCaretY = top + y, fCaretH = L.H;
      const int32_t cellTop = baseline - (m.Height - m.Descent);
      if (draw && z == 1.0)
        drawChar(k, DestX + left + x, cellTop, 1.0, clip);
      else if (draw)
        deferred.push_back({k, DestX + left + x, cellTop});
      fIdealHeight = std::max(fIdealHeight, baseline + L.Desc);
      // Only when the formatted string is wanted does the layout stop below the text area.
      // Otherwise it runs on, so that positions and fIdealHeight cover the hidden text as well.
      if (WriteFormattedString) {
        fFormattedString += fText[size_t(k)];
        if (baseline > DestY + top + HText) stop = true;
      }
      // Grows the control to the bottom of this line plus one more line height, and gives up this
      // pass before the deferred drawing and the zooming of positions.
      if (baseline + L.Desc > DestY + top + HText && AutoSize && Visible() && HasParent()) {
        SetSize(Width(), int32_t(std::trunc((baseline + L.Desc + L.H) * z)));
        return;
      }
      if (stop) break;
    }
    if (stop) break;
    // The feed is not drawn but has a position. The caret after it is set here, because a text
    // ending in a feed has no further line to place it.
    if (L.HasLF) {
      fPos[size_t(L.End)] = TPoint{left + L.X.back(), top + y};
      if (fInsertPos == L.End) fCaretX = left + L.X.back(), fCaretY = top + y, fCaretH = L.H;
      if (fInsertPos == L.End + 1) fCaretX = left, fCaretY = top + y + L.H, fCaretH = L.H;
    }
    y += L.H + GlobalLineSpace;
    if (WriteFormattedString) fFormattedString += u'\n';
    start = L.Next;
  }
  if (z != 1.0) {
    // Only the distance from the destination is scaled: with DestX 10, an x of 30 at zoom 2
    // becomes 10 + 20 * 2 = 50.
    const TRect zclip{DestX + int32_t(std::trunc((clip.Left - DestX) * z)), DestY + int32_t(std::trunc((clip.Top - DestY) * z)),
                      DestX + int32_t(std::trunc((clip.Right - DestX) * z)),
                      DestY + int32_t(std::trunc((clip.Bottom - DestY) * z))};
    for (const TDeferred& d : deferred)
      drawChar(d.I, DestX + int32_t(std::trunc((d.X - DestX) * z)), DestY + int32_t(std::trunc((d.Y - DestY) * z)), z,
               zclip);
    for (TPoint& p : fPos)
      if (p.X != -1 || p.Y != -1) p = TPoint{int32_t(std::trunc(p.X * z)), int32_t(std::trunc(p.Y * z))};
    fCaretX = int32_t(std::trunc(fCaretX * z)), fCaretY = int32_t(std::trunc(fCaretY * z));
    fCaretH = int32_t(std::trunc(fCaretH * z));
  }
  // Comes last, so that CharPos at the insertion point agrees with the final, zoomed caret.
  if (fInsertPos >= 0 && fInsertPos <= n) fPos[size_t(fInsertPos)] = TPoint{fCaretX, fCaretY};
}

// Composes background, box and text in the back buffer and copies the finished picture to the
// surface in one step.
void TIETextControl::Paint() {
  const int32_t w = ClientWidth(), h = ClientHeight();
  if (w <= 0 || h <= 0) return;
  if (fBackbuf->Width() != w || fBackbuf->Height() != h) fBackbuf->SetSize(w, h);
  TCanvas* c = fBackbuf->Canvas();
  if (BrushStyle != bsSolid && UnderBuffer) {
    // The picture under the control, clipped to what the under-buffer holds.
    const int32_t l = std::max(Left(), 0), t = std::max(Top(), 0);
    // With Left at -5, l is 0 and the copy starts at x 5 of the back buffer, so both rectangles
    // keep the same size.
    const int32_t r = std::min(Left() + w, UnderBuffer->Width()), b = std::min(Top() + h, UnderBuffer->Height());
    if (r > l && b > t)
      UnderBuffer->RenderToTBitmapEx(fBackbuf.get(), l - Left(), t - Top(), r - l, b - t, l, t, r - l, b - t);
  }
  if (BrushStyle != bsClear) {
    c->Brush()->SetColor(BrushColor);
    c->Brush()->SetStyle(bsSolid);
    c->FillRect(TRect{0, 0, w, h});
  }
  // PaintTo expects unzoomed sizes: a client width of 300 at zoom 2 is passed as 150.
  PaintTo(c, 0, 0, int32_t(std::trunc(w / fZoom)), int32_t(std::trunc(h / fZoom)), false);
  Surface()->SetSize(w, h);
  Surface()->Canvas()->Draw(0, 0, fBackbuf.get());
}
