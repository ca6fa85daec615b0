#include "platform/gui/font_metrics.h"

#include <QFont>
#include <QFontMetricsF>
#include <QString>

#include <algorithm>
#include <cmath>

#include "platform/gui/canvas.h"
#include "platform/gui/canvas_device.h"
#include "platform/gui/graphics.h"

TIEFontMetrics IEGetFontMetrics(const TCanvas* Canvas) {
  if (!Canvas || !IEGuiPresent()) return {};
  const QFont font = IEMakeQFont(*Canvas->Font(), Canvas->DpiY());
  const QFontMetricsF fm = IECanvasFontMetrics(Canvas, font);
  TIEFontMetrics m;
  m.Height = int32_t(std::lround(fm.ascent() + fm.descent()));
  m.Descent = int32_t(std::lround(fm.descent()));
  // The character height is the font's pixel size; what the cell holds above it is leading.
  m.InternalLeading = std::max(0, m.Height - std::max(0, font.pixelSize()));
  return m;
}

TSize IEGetGlyphBlackBox(const TCanvas* Canvas, char32_t Ch) {
  if (!Canvas) return {};
  const QString s = QString::fromUcs4(&Ch, 1);
  if (!IEGuiPresent()) return Canvas->TextExtent(s.toStdString());
  const QRectF r = IECanvasFontMetrics(Canvas, IEMakeQFont(*Canvas->Font(), Canvas->DpiY())).tightBoundingRect(s);
  if (r.isEmpty()) return {};
  return TSize{int32_t(std::ceil(r.width())), int32_t(std::ceil(r.height()))};
}
