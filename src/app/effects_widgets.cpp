/*
 * Paints four plain QWidgets and turns mouse input into values. In the ruler, PosToX and XToPos
 * convert between values and pixels, so painting, hit testing and dragging agree on where a grip
 * stands. The histogram box fetches bins only in Refresh; its paintEvent scales what was last
 * stored, so a new image needs another Refresh. In the colour picker, setters and mouse both end
 * in Changed, which repaints and then calls OnChange, while fExact decides whether the RGB getters
 * answer the stored colour or convert from HSV.
 */
#include "app/effects_widgets.h"

#include <QMouseEvent>
#include <QImage>
#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <cmath>

#include "bitmap/bitmap.h"
#include "components/vevozad_proc.h"
#include "core/numeric.h"
#include "processing/histogram.h"

// ---- TRulerBox ----

TRulerBox::TRulerBox(QWidget* Parent) : QWidget(Parent) {
  SetGripsCount(2);
}

void TRulerBox::SetGripsCount(int32_t Count) {
  // A negative count gives no grips. Grips that remain keep their position and colour; added ones
  // start gray at 0, without being clamped to the view range.
  fGrips.resize(size_t(std::max(0, Count)));
  update();
}

void TRulerBox::SetGripsPos(int32_t Index, double Value) {
  // Index must be within 0..GripsCount()-1. The clamp uses the range at the time of the call, so
  // set ViewMin and ViewMax first.
  fGrips[size_t(Index)].Pos = std::clamp(Value, ViewMin, ViewMax);
  update();
}

void TRulerBox::SetGripsColor(int32_t Index, QColor Value) {
  fGrips[size_t(Index)].Color = Value;
  update();
}

// Grips are 8 pixels wide: the scale keeps 4 pixels free at each end for them.
int TRulerBox::PosToX(double Value) const {
  // The floor of 1 avoids a division by zero when ViewMin equals ViewMax. With a width of 265 and
  // a range of 0..255, value 51 lands at 4 + round(51 * 256 / 255) = 55.
  const double span = std::max(1.0, ViewMax - ViewMin);
  return 4 + int(std::lround((Value - ViewMin) * (width() - 9) / span));
}

double TRulerBox::XToPos(int X) const {
  const double span = ViewMax - ViewMin;
  const double w = std::max(1, width() - 9);
  // A drag past either end stops at ViewMin or ViewMax.
  return std::clamp(ViewMin + (X - 4) * span / w, ViewMin, ViewMax);
}

void TRulerBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Background);
  const int mid = height() / 2;
  if (ShowRuler) {
    p.setPen(RulerColor);
    p.drawLine(4, mid, width() - 5, mid);
  }
  for (const TGrip& g : fGrips) {
    const int x = PosToX(g.Pos);
    QPolygon tri;
    if (GripsDown)
      tri << QPoint(x - 4, 0) << QPoint(x + 4, 0) << QPoint(x, 8);
    else
      tri << QPoint(x - 4, height() - 1) << QPoint(x + 4, height() - 1) << QPoint(x, height() - 9);
    p.setPen(Qt::black);
    p.setBrush(g.Color);
    p.drawPolygon(tri);
  }
}

void TRulerBox::mousePressEvent(QMouseEvent* Event) {
  const int x = int(Event->position().x());
  fDragged = -1;
  // A press within 6 pixels of a grip's centre takes it, at any height. On a tie the later grip
  // wins through <=, which is also the one painted on top.
  int best = 6;
  for (size_t i = 0; i < fGrips.size(); ++i) {
    const int d = std::abs(PosToX(fGrips[i].Pos) - x);
    if (d <= best) {
      best = d;
      fDragged = int32_t(i);
    }
  }
}

void TRulerBox::mouseMoveEvent(QMouseEvent* Event) {
  if (fDragged < 0) return;
  SetGripsPos(fDragged, XToPos(int(Event->position().x())));
  // Called after the position is stored, so the handler can read it with GripsPos.
  if (OnRulerPosChange) OnRulerPosChange(this, fDragged);
}

void TRulerBox::mouseReleaseEvent(QMouseEvent*) {
  fDragged = -1;
}

// ---- THistogramBox ----

THistogramBox::THistogramBox(QWidget* Parent) : QWidget(Parent) {
  // paintEvent takes the maximum of the bins, so they must not be empty before the first Refresh.
  for (auto& b : fBins) b.assign(256, 0);
}

void THistogramBox::Refresh() {
  for (auto& b : fBins) b.assign(256, 0);
  // Hue bins stay zero unless hkHue is selected now; selecting it later needs another Refresh.
  fBins[hkHue].assign(360, 0);
  if (AttachedVevozAdProc && AttachedVevozAdProc->IEBitmap() && !AttachedVevozAdProc->IEBitmap()->IsEmpty()) {
    const TIEHistogram h = AttachedVevozAdProc->GetHistogram(THistogramKind{hkRed, hkGreen, hkBlue, hkGray});
    for (size_t i = 0; i < std::min<size_t>(256, h.size()); ++i) {
      fBins[hkRed][i] = h[i].R;
      fBins[hkGreen][i] = h[i].G;
      fBins[hkBlue][i] = h[i].B;
      fBins[hkGray][i] = h[i].Gray;
    }
    // The hue takes a pass of its own (360 levels): only when it is shown.
    if (HistogramKind.Contains(hkHue)) {
      const TIEHistogram hue = AttachedVevozAdProc->GetHistogram(THistogramKind{hkHue});
      for (size_t i = 0; i < std::min<size_t>(360, hue.size()); ++i) fBins[hkHue][i] = hue[i].Hue;
    }
  }
  update();
}

void THistogramBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Background);
  const int left = HistogramAbsXPos(), w = std::max(1, width() - 2 * left), h = height() - 2;
  const THistogramKindItem kinds[] = {hkRed, hkGreen, hkBlue, hkGray, hkHue};
  // Starting at 1 keeps both the linear and the logarithmic division valid when every bin is zero.
  uint32_t top = 1;
  for (THistogramKindItem k : kinds)
    if (HistogramKind.Contains(k)) top = std::max(top, *std::max_element(fBins[k].begin(), fBins[k].end()));
  // The clipped scale keeps a single towering bin from flattening the rest.
  if (Scale == iehsLinearClipped) {
    std::vector<uint32_t> all;
    for (THistogramKindItem k : kinds)
      if (HistogramKind.Contains(k)) all.insert(all.end(), fBins[k].begin(), fBins[k].end());
    if (!all.empty()) {
      // The bins of all shown channels are pooled and the 98th percentile becomes full height. For
      // one 256-level channel that is index 250, so at most five bins rise above it and are cut
      // off.
      std::nth_element(all.begin(), all.begin() + long(all.size() * 98 / 100), all.end());
      top = std::max<uint32_t>(1, all[all.size() * 98 / 100]);
    }
  }
  auto height = [&](uint32_t v) {
    // On the logarithmic scale with top 999, a count of 9 reaches log(10) / log(1000), a third of
    // the height.
    const double f = Scale == iehsLogarithmic ? std::log1p(double(v)) / std::log1p(double(top)) : double(v) / top;
    return int(std::min(1.0, f) * h);
  };
  // Indexed by channel item, as fBins is, so the order must match the enum.
  const QColor colors[5] = {Qt::red, Qt::green, Qt::blue, GrayColor, QColor(0x80, 0x00, 0x80)};
  const int bottom = h + 1;
  for (THistogramKindItem k : kinds) {
    if (!HistogramKind.Contains(k)) continue;
    const std::vector<uint32_t>& bins = fBins[k];
    const int n = int(bins.size());
    auto x = [&](int i) { return left + i * w / n; };
    if (HistogramStyle == hsBars) {
      p.setPen(colors[k]);
      for (int i = 0; i < n; ++i) p.drawLine(x(i), bottom, x(i), bottom - height(bins[size_t(i)]));
      continue;
    }
    QPolygon line;
    for (int i = 0; i < n; ++i) line << QPoint(x(i), bottom - height(bins[size_t(i)]));
    if (HistogramStyle == hsFilledLines) {
      QColor fill = colors[k];
      fill.setAlpha(90);
      QPolygon area = line;
      // Closes the outline along the baseline so that the fill covers the area under the curve.
      area << QPoint(x(n - 1), bottom) << QPoint(x(0), bottom);
      p.setPen(Qt::NoPen);
      p.setBrush(fill);
      p.drawPolygon(area);
      p.setBrush(Qt::NoBrush);
    }
    p.setPen(colors[k]);
    p.drawPolyline(line);
  }
}

// ---- THSVBox ----

THSVBox::THSVBox(QWidget* Parent) : QWidget(Parent) {}

void THSVBox::SetHue(int32_t Value) {
  // Wraps any angle into 0..359: -30 becomes 330 and 360 becomes 0.
  Value = ((Value % 360) + 360) % 360;
  // An unchanged value returns early, so an exact colour survives and OnChange stays silent.
  if (Value == fHue) return;
  fHue = Value;
  fExact = false;
  Changed();
}

void THSVBox::SetSat(int32_t Value) {
  Value = std::clamp(Value, 0, 99);
  if (Value == fSat) return;
  fSat = Value;
  fExact = false;
  Changed();
}

void THSVBox::SetVal(int32_t Value) {
  Value = std::clamp(Value, 0, 99);
  if (Value == fVal) return;
  fVal = Value;
  fExact = false;
  Changed();
}

void THSVBox::SetColor(uint8_t Red, uint8_t Green, uint8_t Blue) {
  int32_t h = 0, sat = 0, v = 0;
  IERGBToHSV(TRGB{Blue, Green, Red}, h, sat, v);
  const TRGB exact{Blue, Green, Red};
  // Different colours can round to the same HSV, so the exact RGB must match too before the call
  // counts as no change.
  if (h == fHue && sat == fSat && v == fVal && fExact && fRGB == exact) return;
  fHue = h;
  fSat = sat;
  fVal = v;
  // The colour as given: the coarser HSV scale would round it.
  fRGB = exact;
  fExact = true;
  Changed();
}

uint8_t THSVBox::Red() const {
  return fExact ? fRGB.r : IEHSVToRGB(fHue, fSat, fVal).r;
}
uint8_t THSVBox::Green() const {
  return fExact ? fRGB.g : IEHSVToRGB(fHue, fSat, fVal).g;
}
uint8_t THSVBox::Blue() const {
  return fExact ? fRGB.b : IEHSVToRGB(fHue, fSat, fVal).b;
}

void THSVBox::Changed() {
  update();
  if (OnChange) OnChange(this);
}

int THSVBox::SquareSize() const {
  // The 16 pixels hold a gap of 4 and the hue strip of 12.
  return std::max(1, std::min(width() - 16, height()));
}

void THSVBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const int n = SquareSize();
  QImage square(n, n, QImage::Format_RGB32);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      const TRGB c = IEHSVToRGB(fHue, x * 99 / std::max(1, n - 1), 99 - y * 99 / std::max(1, n - 1));
      square.setPixel(x, y, qRgb(c.r, c.g, c.b));
    }
  p.drawImage(0, 0, square);
  for (int y = 0; y < n; ++y) {
    const TRGB c = IEHSVToRGB(y * 359 / std::max(1, n - 1), 99, 99);
    p.setPen(QColor(c.r, c.g, c.b));
    p.drawLine(n + 4, y, n + 15, y);
  }
  p.setPen(Qt::black);
  p.setBrush(Qt::NoBrush);
  // The reverse of the mapping in Pick; integer division can put the marker slightly off the
  // clicked pixel.
  const int x = fSat * (n - 1) / 99, y = (99 - fVal) * (n - 1) / 99;
  p.drawEllipse(QPoint(x, y), 3, 3);
  const int hy = fHue * (n - 1) / 359;
  p.drawLine(n + 2, hy, n + 15, hy);
}

void THSVBox::Pick(QPoint At) {
  const int n = SquareSize();
  if (fOnStrip) {
    // With a square of 180 pixels, y = 90 gives 90 * 359 / 179 = hue 180.
    SetHue(std::clamp(At.y(), 0, n - 1) * 359 / std::max(1, n - 1));
    return;
  }
  const int32_t sat = std::clamp(At.x(), 0, n - 1) * 99 / std::max(1, n - 1);
  const int32_t val = 99 - std::clamp(At.y(), 0, n - 1) * 99 / std::max(1, n - 1);
  if (sat == fSat && val == fVal) return;
  // Both fields are set directly, so one mouse move causes one OnChange instead of two.
  fSat = sat;
  fVal = val;
  fExact = false;
  Changed();
}

void THSVBox::mousePressEvent(QMouseEvent* Event) {
  // Decided at the press and kept for the drag, so a drag begun on the strip goes on changing the
  // hue over the square.
  fOnStrip = Event->position().x() >= SquareSize() + 2;
  Pick(Event->position().toPoint());
}

void THSVBox::mouseMoveEvent(QMouseEvent* Event) {
  if (Event->buttons() & Qt::LeftButton) Pick(Event->position().toPoint());
}

// ---- TIEGradientBar ----

TIEGradientBar::TIEGradientBar(QWidget* Parent) : QWidget(Parent) {
  // Mouse events pass to whatever lies beneath the bar.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TIEGradientBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QLinearGradient g(0, 0, width(), 0);
  g.setColorAt(0, BeginColor);
  g.setColorAt(1, EndColor);
  p.fillRect(rect(), g);
}
