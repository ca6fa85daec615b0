#pragma once
// The aids the image view draws over its picture (view_overlay.cpp): the pixel grid, guide lines,
// ruler guides and snap points (which one, over which layer, from which zoom on, how dense, every
// how many lines a major one), the highlighted pixel, the rulers (view_rulers.h) and which of them
// are shown, and the interaction hint box (its text, where, its minimum width and the operation it
// tells of).
#include <cstdint>
#include <memory>
#include <string>

#include "platform/gui/colors.h"
#include "platform/rtl/types.h"
#include "view/view_rulers.h"
#include "view/view_types.h"

class TCanvas;
class TVevozAdView;

// The hint box a drag or a tool shows beside the pointer.
struct TIEViewHintBox {
  std::string Text;
  // The box is at least as wide as this text.
  std::string MinText;
  TPoint Pt{0, 0};
  bool Centered = false;
  // The operation told of (0 for a hint without one).
  int32_t Op = 0;
  bool Enabled = true;
  // Where the box was drawn last (empty: not drawn), so that a new hint clears the old box.
  TRect LastRect{};
};

class TIEViewOverlay {
public:
  explicit TIEViewOverlay(TVevozAdView& View);
  ~TIEViewOverlay();

  TIEGridKind GridKind = iedgNone;
  // The layer whose pixels the grid follows (-1: the current one).
  int32_t GridLayer = -1;
  TPoint HighlightedPixel{-1, -1};
  TColor HighlightedPixelColor = TColor(255);
  TRulerDirs ShowRulers;
  int32_t GridMajorStep = 0;
  double MinZoomDisplayGrid = 400;
  int32_t GuidelineCount = 5;
  TIEViewHintBox Hint;
  const std::unique_ptr<TIEViewRulerParams> Rulers;

  // iedgAuto: the pixel grid from MinZoomDisplayGrid on, else guide lines (ruler guides with rulers).
  TIEGridKind EffectiveGridKind() const;
  // The grid, guides, ruler guides or snap points over the shown back buffer.
  void Paint(TCanvas* Canvas) const;
  // Lines across the picture at the rulers' label positions (the horizontal ruler's vertical).
  void PaintRulerGuides(TCanvas* Canvas) const;
  // The hint box at its point, when it has a text and hints are on; remembers where it went.
  void PaintHint(TCanvas* Canvas);

private:
  void paintPixelGrid(TCanvas* Canvas) const;
  void paintGuideLines(TCanvas* Canvas) const;
  void paintSnapPoints(TCanvas* Canvas) const;

  const TVevozAdView& fView;
};
