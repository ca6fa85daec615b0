#pragma once
// The fitting of the image view (view_fitting.cpp): whether the zoom follows the control's size
// (auto-shrink, auto-stretch, paused by a zoom of the user's until the next load), which side it
// fits and how far it fills the control, and the computation of the zoom that fits the layers
// into the control, its edges and scroll bars considered.
#include <cstdint>

#include "view/view_types.h"

class TVevozAdView;

class TIEViewFitting {
public:
  explicit TIEViewFitting(const TVevozAdView& View) : fView(View) {}

  bool AutoShrink = false, AutoStretch = false;
  // A zoom of the user's pauses auto-fit until the next load.
  bool TempDisableAutoFit = false;
  TIEFitMode FitMode = iefmBoth;
  // 0 fits the whole image .. 1 fills the control with the tighter side.
  double FitCropping = 0;

  // The user zoomed: with iedoDisableAutoFitWhenZoom auto-fit goes off, else it pauses.
  void UserZoomed(bool DisableAutoFit);
  // The zoom auto-fit asks for now (at least 0.01), false when it does not apply (off, paused,
  // an empty layers area, or while Editing a text layer).
  bool AutoFitZoom(bool Editing, double& Zoom) const;

  // The frame around the image area: the background style's edges, else the control's border.
  void CalcEdges(int32_t& LeftEdge, int32_t& TopEdge, int32_t& RightEdge, int32_t& BottomEdge, bool NoVertSB,
                 bool NoHorizSB) const;
  // The zoom that shows the layers whole (Cropping as FitCropping); 0 without layers.
  double IdealZoom(double Cropping) const;
  // Each axis on its own.
  void IdealZoom(double& x, double& y, bool IgnoreScrollBars) const;
  // The zoom auto-fit uses: by Mode's side; 100 when the side asks for neither stretching nor
  // shrinking, or the control or the layers are too small.
  double IdealZoom(bool CanStretch, bool CanShrink, TIEFitMode Mode) const;

private:
  const TVevozAdView& fView;
};
