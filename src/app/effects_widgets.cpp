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
  fGrips.resize(size_t(std::max(0, Count)));
  update();
}

void TRulerBox::SetGripsPos(int32_t Index, double Value) {
  fGrips[size_t(Index)].Pos = std::clamp(Value, ViewMin, ViewMax);
  update();
}

void TRulerBox::SetGripsColor(int32_t Index, QColor Value) {
  fGrips[size_t(Index)].Color = Value;
  update();
}

// Grips are 8 pixels wide: the scale keeps 4 pixels free at each end for them.
int TRulerBox::PosToX(double Value) const {
  const double span = std::max(1.0, ViewMax - ViewMin);
  return 4 + int(std::lround((Value - ViewMin) * (width() - 9) / span));
}

double TRulerBox::XToPos(int X) const {
  const double span = ViewMax - ViewMin;
  const double w = std::max(1, width() - 9);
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
  if (OnRulerPosChange) OnRulerPosChange(this, fDragged);
}

void TRulerBox::mouseReleaseEvent(QMouseEvent*) {
  fDragged = -1;
}

// ---- THistogramBox ----

THistogramBox::THistogramBox(QWidget* Parent) : QWidget(Parent) {
  for (auto& b : fBins) b.assign(256, 0);
}

void THistogramBox::Refresh() {
  for (auto& b : fBins) b.assign(256, 0);
  if (AttachedVevozAdProc && AttachedVevozAdProc->IEBitmap() && !AttachedVevozAdProc->IEBitmap()->IsEmpty()) {
    const TIEHistogram h = AttachedVevozAdProc->GetHistogram(THistogramKind{hkRed, hkGreen, hkBlue, hkGray});
    for (size_t i = 0; i < std::min<size_t>(256, h.size()); ++i) {
      fBins[hkRed][i] = h[i].R;
      fBins[hkGreen][i] = h[i].G;
      fBins[hkBlue][i] = h[i].B;
      fBins[hkGray][i] = h[i].Gray;
    }
  }
  update();
}

void THistogramBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Background);
  const int left = HistogramAbsXPos(), w = std::max(1, width() - 2 * left), h = height() - 2;
  uint32_t top = 1;
  for (THistogramKindItem k : {hkRed, hkGreen, hkBlue, hkGray})
    if (HistogramKind.Contains(k)) top = std::max(top, *std::max_element(fBins[k].begin(), fBins[k].end()));
  // The clipped scale keeps a single towering bin from flattening the rest.
  if (Scale == iehsLinearClipped) {
    std::vector<uint32_t> all;
    for (THistogramKindItem k : {hkRed, hkGreen, hkBlue, hkGray})
      if (HistogramKind.Contains(k)) all.insert(all.end(), fBins[k].begin(), fBins[k].end());
    if (!all.empty()) {
      std::nth_element(all.begin(), all.begin() + long(all.size() * 98 / 100), all.end());
      top = std::max<uint32_t>(1, all[all.size() * 98 / 100]);
    }
  }
  auto height = [&](uint32_t v) {
    const double f = Scale == iehsLogarithmic ? std::log1p(double(v)) / std::log1p(double(top)) : double(v) / top;
    return int(std::min(1.0, f) * h);
  };
  const QColor colors[4] = {Qt::red, Qt::green, Qt::blue, GrayColor};
  for (THistogramKindItem k : {hkRed, hkGreen, hkBlue, hkGray}) {
    if (!HistogramKind.Contains(k)) continue;
    p.setPen(colors[k]);
    for (int i = 0; i < 256; ++i) {
      const int x = left + i * w / 256;
      p.drawLine(x, h + 1, x, h + 1 - height(fBins[k][size_t(i)]));
    }
  }
}

// ---- THSVBox ----

THSVBox::THSVBox(QWidget* Parent) : QWidget(Parent) {}

void THSVBox::SetHue(int32_t Value) {
  Value = ((Value % 360) + 360) % 360;
  if (Value == fHue) return;
  fHue = Value;
  Changed();
}

void THSVBox::SetSat(int32_t Value) {
  Value = std::clamp(Value, 0, 99);
  if (Value == fSat) return;
  fSat = Value;
  Changed();
}

void THSVBox::SetVal(int32_t Value) {
  Value = std::clamp(Value, 0, 99);
  if (Value == fVal) return;
  fVal = Value;
  Changed();
}

void THSVBox::SetColor(uint8_t Red, uint8_t Green, uint8_t Blue) {
  int32_t h = 0, sat = 0, v = 0;
  IERGBToHSV(TRGB{Blue, Green, Red}, h, sat, v);
  if (h == fHue && sat == fSat && v == fVal) return;
  fHue = h;
  fSat = sat;
  fVal = v;
  Changed();
}

uint8_t THSVBox::Red() const {
  return IEHSVToRGB(fHue, fSat, fVal).r;
}
uint8_t THSVBox::Green() const {
  return IEHSVToRGB(fHue, fSat, fVal).g;
}
uint8_t THSVBox::Blue() const {
  return IEHSVToRGB(fHue, fSat, fVal).b;
}

void THSVBox::Changed() {
  update();
  if (OnChange) OnChange(this);
}

int THSVBox::SquareSize() const {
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
  const int x = fSat * (n - 1) / 99, y = (99 - fVal) * (n - 1) / 99;
  p.drawEllipse(QPoint(x, y), 3, 3);
  const int hy = fHue * (n - 1) / 359;
  p.drawLine(n + 2, hy, n + 15, hy);
}

void THSVBox::Pick(QPoint At) {
  const int n = SquareSize();
  if (fOnStrip) {
    SetHue(std::clamp(At.y(), 0, n - 1) * 359 / std::max(1, n - 1));
    return;
  }
  const int32_t sat = std::clamp(At.x(), 0, n - 1) * 99 / std::max(1, n - 1);
  const int32_t val = 99 - std::clamp(At.y(), 0, n - 1) * 99 / std::max(1, n - 1);
  if (sat == fSat && val == fVal) return;
  fSat = sat;
  fVal = val;
  Changed();
}

void THSVBox::mousePressEvent(QMouseEvent* Event) {
  fOnStrip = Event->position().x() >= SquareSize() + 2;
  Pick(Event->position().toPoint());
}

void THSVBox::mouseMoveEvent(QMouseEvent* Event) {
  if (Event->buttons() & Qt::LeftButton) Pick(Event->position().toPoint());
}

// ---- TIEGradientBar ----

TIEGradientBar::TIEGradientBar(QWidget* Parent) : QWidget(Parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TIEGradientBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QLinearGradient g(0, 0, width(), 0);
  g.setColorAt(0, BeginColor);
  g.setColorAt(1, EndColor);
  p.fillRect(rect(), g);
}
