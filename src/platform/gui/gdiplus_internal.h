#pragma once
// Inside the antialiased drawing layer only (Qt types): its objects and the metafile player.
#include <QColor>
#include <QFont>
#include <QPainterPath>
#include <QTransform>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/font_engine.h"
#include "platform/gui/gdiplus.h"

class QSvgRenderer;

struct GpGraphics {
  TCanvas* Canvas = nullptr;
  QTransform Base;  // the canvas's transform when the object was made
  QTransform World; // the world transform
  int Smoothing = SmoothingModeDefault;
  int TextHint = 0;
  int Interpolation = 0;
  int Compositing = CompositingModeSourceOver;
  int CompositingQuality = 0;
  bool Clipped = false;
  QPainterPath Clip; // device coordinates
};

struct GpPen {
  ARGB Color = 0xFF000000u;
  float Width = 1;
  int DashStyle = DashStyleSolid;
  std::vector<float> Dashes;
  int LineJoin = LineJoinMiter;
  int StartCap = LineCapFlat, EndCap = LineCapFlat;
};

struct GpBrush {
  int Type = 0; // 0 solid, 1 hatch, 4 linear gradient
  ARGB Color = 0xFF000000u, Back = 0;
  int Hatch = 0;
  GpPointF P1, P2;
  int Wrap = WrapModeTile;
};

struct GpPath {
  QPainterPath Path;
  bool FigureOpen = false;
};

// A font: the toolkit's while the application's GUI object exists, else the font engine's face
// (Face set) with what it was asked for.
struct GpFont {
  QFont Font;
  std::shared_ptr<const TIEFontFace> Face;
  TIEFontSpec Spec;
};

struct GpFontFamily {
  QString Name;
};

struct GpStringFormat {
  bool Typographic = false;
};

struct GpImage {
  std::vector<uint8_t> Bytes;
  bool Wmf = false; // else EMF (with or without EMF+ records)
  bool Tried = false;
  GpStatus PlayStatus = Ok;
  std::string Svg;
  std::unique_ptr<QSvgRenderer> Renderer;
  ~GpImage();
};

// The metafile as an SVG document drawn at its own size: Ok, or GenericError when the player
// cannot read it; raises EIENotAvailable when the players' module cannot be loaded.
GpStatus IEPlayMetafileToSvg(const std::vector<uint8_t>& Bytes, bool Wmf, std::string& Svg);
