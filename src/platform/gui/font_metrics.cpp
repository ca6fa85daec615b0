#include "platform/gui/font_metrics.h"

#include <QFont>
#include <QFontMetricsF>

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
