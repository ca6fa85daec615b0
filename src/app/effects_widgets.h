#pragma once
// Small widgets of the effects dialog's pages: a ruler with draggable grips, a histogram box
// that shows the histogram of a processor's image, and a colour ramp.
#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

#include "core/defs.h"

class TVevozAdProc;

enum TGripKind : int { gkTriangle = 0, gkArrow, gkArrow2 };

// A value scale ViewMin..ViewMax across the widget's width with grips the mouse drags. Grip
// positions are values; a drag reports every move through OnRulerPosChange.
class TRulerBox : public QWidget {
public:
  explicit TRulerBox(QWidget* Parent = nullptr);
  double ViewMin = 0, ViewMax = 255;
  bool FitInView = true;
  bool ShowRuler = true;
  bool GripsDown = false; // grips point down (drawn along the top edge)
  QColor Background = Qt::white;
  QColor RulerColor = QColor(0xE3, 0xE3, 0xE3);
  TGripKind GripsKind = gkTriangle;
  int32_t GripsCount() const { return int32_t(fGrips.size()); }
  void SetGripsCount(int32_t Count);
  double GripsPos(int32_t Index) const { return fGrips[size_t(Index)].Pos; }
  // Stores the position (within ViewMin..ViewMax) without telling OnRulerPosChange.
  void SetGripsPos(int32_t Index, double Value);
  void SetGripsColor(int32_t Index, QColor Value);
  // The widget x of a value, and the value at a widget x.
  int PosToX(double Value) const;
  double XToPos(int X) const;
  std::function<void(TRulerBox* Sender, int32_t Grip)> OnRulerPosChange;

protected:
  void paintEvent(QPaintEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;

private:
  struct TGrip {
    double Pos = 0;
    QColor Color = Qt::gray;
  };
  std::vector<TGrip> fGrips;
  int32_t fDragged = -1;
};

// How THistogramBox draws: a bar per level, a line through the levels, or the area under that
// line filled with the line on top.
enum THistogramStyle : int { hsBars = 0, hsLines, hsFilledLines };

// The histogram of the attached processor's image, channels by HistogramKind.
class THistogramBox : public QWidget {
public:
  explicit THistogramBox(QWidget* Parent = nullptr);
  TVevozAdProc* AttachedVevozAdProc = nullptr; // not owned
  QColor Background = QColor(0xF0, 0xF0, 0xF0);
  QColor GrayColor = Qt::black;
  THistogramKind HistogramKind{hkGray};
  THistogramScale Scale = iehsLinearClipped;
  THistogramStyle HistogramStyle = hsBars;
  // The left edge of the plot inside the box.
  int HistogramAbsXPos() const { return 2; }
  // Reads the histogram again and repaints.
  void Refresh();
  // The bins of the last reading (256 of each channel: red, green, blue, gray; 360 of the hue).
  const std::vector<uint32_t>& Bins(THistogramKindItem Channel) const { return fBins[size_t(Channel)]; }

protected:
  void paintEvent(QPaintEvent* Event) override;

private:
  std::vector<uint32_t> fBins[5];
};

// A hue, saturation and value picker: a saturation-value square of the current hue with a hue
// strip on its right. Hue 0..359, Sat and Val 0..99. OnChange follows every change by the mouse
// or by the setters.
class THSVBox : public QWidget {
public:
  explicit THSVBox(QWidget* Parent = nullptr);
  int32_t Hue() const { return fHue; }
  int32_t Sat() const { return fSat; }
  int32_t Val() const { return fVal; }
  void SetHue(int32_t Value);
  void SetSat(int32_t Value);
  void SetVal(int32_t Value);
  // Sets the three from a colour; Red, Green and Blue answer that colour exactly until the hue,
  // saturation or value changes.
  void SetColor(uint8_t Red, uint8_t Green, uint8_t Blue);
  uint8_t Red() const;
  uint8_t Green() const;
  uint8_t Blue() const;
  std::function<void(THSVBox* Sender)> OnChange;

protected:
  void paintEvent(QPaintEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;

private:
  void Pick(QPoint At);
  void Changed();
  int SquareSize() const;
  int32_t fHue = 0, fSat = 0, fVal = 99;
  bool fOnStrip = false;
  bool fExact = false;
  TRGB fRGB{};
};

// A ramp from BeginColor to EndColor, left to right; no mouse interaction.
class TIEGradientBar : public QWidget {
public:
  explicit TIEGradientBar(QWidget* Parent = nullptr);
  QColor BeginColor = Qt::white;
  QColor EndColor = Qt::black;

protected:
  void paintEvent(QPaintEvent* Event) override;
};
