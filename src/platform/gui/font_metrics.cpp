/*
 * Measures a canvas's current font, and the ink of a single character, in whole device pixels.
 * With a GUI application Qt does the measuring; otherwise the font engine does, and both paths
 * share the same rounding. A null canvas gives zeros.
 */
#include "platform/gui/font_metrics.h"

#include <QFont>
#include <QFontMetricsF>
#include <QString>

#include <algorithm>
#include <cmath>

#include "platform/gui/canvas.h"
#include "platform/gui/canvas_device.h"
#include "platform/gui/font_engine.h"
#include "platform/gui/graphics.h"

TIEFontMetrics IEGetFontMetrics(const TCanvas* Canvas) {
  if (!Canvas) return {};
  double ascent = 0, descent = 0, px = 0;
  if (IEGuiPresent()) {
    const QFont font = IEMakeQFont(*Canvas->Font(), Canvas->DpiY());
    const QFontMetricsF fm = IECanvasFontMetrics(Canvas, font);
    ascent = fm.ascent();
    descent = fm.descent();
    px = font.pixelSize();
  } else {
    const TIEFontSpec spec = IEFontSpecOf(*Canvas->Font(), Canvas->DpiY());
    const TIEFaceMetrics& fm = IEOpenFontFace(spec)->Metrics();
    ascent = fm.Ascent;
    descent = fm.Descent;
    px = spec.PixelSize;
  }
  TIEFontMetrics m;
  // The sum is rounded, not its parts: 10.4 and 3.4 give 14, where rounding each first would give
  // 13.
  m.Height = int32_t(std::lround(ascent + descent));
  m.Descent = int32_t(std::lround(descent));
  // The character height is the font's pixel size; what the cell holds above it is leading.
  m.InternalLeading = std::max(0, m.Height - std::max(0, int32_t(std::lround(px))));
  return m;
}

TSize IEGetGlyphBlackBox(const TCanvas* Canvas, char32_t Ch) {
  if (!Canvas) return {};
  if (!IEGuiPresent()) {
    const TIEInkBox b = IEOpenFontFace(IEFontSpecOf(*Canvas->Font(), Canvas->DpiY()))->InkBox(std::u32string(1, Ch));
    if (b.Empty()) return {};
    // Rounded up so the ink fits: 6.2 by 9 becomes 7 by 9.
    return TSize{int32_t(std::ceil(b.Right - b.Left)), int32_t(std::ceil(b.Bottom - b.Top))};
  }
  const QString s = QString::fromUcs4(&Ch, 1);
  const QRectF r = IECanvasFontMetrics(Canvas, IEMakeQFont(*Canvas->Font(), Canvas->DpiY())).tightBoundingRect(s);
  if (r.isEmpty()) return {};
  return TSize{int32_t(std::ceil(r.width())), int32_t(std::ceil(r.height()))};
}
