#pragma once
// How the view paints its selection and selects by colour: the ants timer and phase, the mask
// outline kept between paints, the selection's grips and grid, the shading outside the
// selection, and the magic wand's and chroma key's settings. TVevozAdView holds one.
#include <cstdint>
#include <memory>

#include "platform/gui/colors.h"
#include "view/layer_drawing.h"
#include "view/view_sel_color.h"

class TTimer;

// The mask outline's pixels on the window, kept while mask and placement stay the same
// (view_sel_outline.cpp).
struct TIEMaskOutlineCache;

struct TIESelectionOutline {
  TIESelectionOutline();
  ~TIESelectionOutline();
  TIESelectionOutline(const TIESelectionOutline&) = delete;
  TIESelectionOutline& operator=(const TIESelectionOutline&) = delete;

  // ---- The outline ----
  std::unique_ptr<TTimer> AnimPolyTimer;
  std::shared_ptr<TIEMaskOutlineCache> MaskOutline;
  TIEGripStyle GripStyle;
  bool ExtendedGrips = true;
  // The ants' phase handed to the mask outline.
  int32_t AniCounter = 0;
  int32_t DelayTimer = -20;
  bool DelayDisplaySelection = true;
  int32_t GridWidth = 1, GridHeight = 1;
  bool AntsTick = false, AntsAnimated = false, Painting = false;
  // The shading outside the selection (iesoMarkOuter).
  int32_t MarkOuterAlpha = 128;
  TColor MarkOuterColor = clBlack;
  bool MarkOuterLive = true;

  // ---- Selecting by colour ----
  TIEMagicWandMode MagicWandMode = iewInclusive;
  int32_t MagicWandTolerance = 15, MagicWandSize = 1;
  bool MagicWandMaxFilter = false;
  TIEChromaKeyOptions ChromaKeyOptions;
};
