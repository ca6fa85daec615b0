#include "view/layer_drawing.h"

#include <algorithm>

#include "bitmap/bitmap.h"
#include "bitmap/ie_canvas.h"
#include "core/color_helpers.h"

namespace {
void fillBand(TIEBitmap* b, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TColor Color) {
  // Inclusive corners, clipped to the bitmap.
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, b->Width() - 1);
  y2 = std::min(y2, b->Height() - 1);
  if (x1 > x2 || y1 > y2) return;
  b->FillRect(x1, y1, x2, y2, double(Color));
  if (b->HasAlphaChannel()) b->AlphaChannel()->FillRect(x1, y1, x2, y2, 255);
}
}  // namespace

void IEDrawLayerBorder(TIEBitmap* Dest, int32_t X, int32_t Y, int32_t Width, int32_t Height, int32_t PenWidth,
                       TColor Color) {
  if (!Dest || PenWidth < 1 || Color == clNone || Width < 1 || Height < 1) return;
  const int32_t half = (PenWidth + 1) / 2;
  // The pen's centre line runs along the rectangle's edges; a pen of width p covers p pixels
  // centred on it (the extra pixel of an even pen on the top-left side).
  const int32_t l = X + PenWidth / 2, t = Y + PenWidth / 2;
  const int32_t r = X + Width + 1 - half - 1, b = Y + Height + 1 - half - 1;
  const int32_t lo = PenWidth / 2, hi = PenWidth - 1 - lo;
  fillBand(Dest, l - lo, t - lo, r + hi, t + hi, Color);  // top
  fillBand(Dest, l - lo, b - lo, r + hi, b + hi, Color);  // bottom
  fillBand(Dest, l - lo, t - lo, l + hi, b + hi, Color);  // left
  fillBand(Dest, r - lo, t - lo, r + hi, b + hi, Color);  // right
}

void DrawGripShape(TIECanvas* Canvas, const TRect& Rect, const TIEGripStyle& Style) {
  if (!Canvas) return;
  TIEPen* pen = Canvas->Pen();
  pen->SetStyle(psSolid);
  pen->SetMode(pmCopy);
  pen->SetColor(Style.Color);
  pen->SetWidth(1);
  Canvas->Brush()->SetStyle(Style.BrushStyle);
  Canvas->Brush()->SetColor(Style.FillColor);
  if (Style.Shape == iegsBox)
    Canvas->Rectangle(Rect);
  else
    Canvas->Ellipse(Rect);
}
