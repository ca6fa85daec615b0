#pragma once
// The kinds and settings of a transition between two pictures, shared by the view's animated
// transitions and the frames a collection inserts between its images.
#include <cstdint>
#include <string>

#include "core/defs.h"
#include "core/settings_types.h"
#include "platform/gui/colors.h"
#include "platform/gui/font_desc.h"
#include "platform/rtl/object.h"

// The kinds: 0 .. 250; the named ones are listed (for the groups the alternative timing treats
// alike, the first and the last of each), the rest are used by number.
// The shape kinds show the target inside TransitionShape grown out of the centre (ShapeExpand) or
// the source inside it shrinking into the centre (ShapeReduce); the word kind shows the target
// through the letters of WordTransWord (WordTransFontName, WordTransFontStyle, measured at
// WordTransQuality pixels), which grow and are then zoomed into until a stroke fills the frame.
enum TIETransitionType : int {
  iettNone = 0, iettCrossDissolve = 1, iettFadeOut = 2, iettFadeIn = 3,
  iettExpandInFromLeft = 39, iettExpandInToHorizon = 44,
  iettBuildUpFromLeft = 57, iettBuildUpFromBottom = 60,
  iettShrinkToTopLeft = 69, iettShrinkToCenter = 73,
  iettUnevenBlindsFromLeft = 161, iettUnevenBlindsFromBottom = 164,
  iettShapeExpand = 241, iettShapeReduce = 242, iettExpandWord = 243,
  iettPanZoom = 250
};
enum TIETransitionTiming : int { iettLinear = 0, iettExponential = 1, iettLogarithmic = 2 };

class TIETransitionParams : public TObject {
public:
  void Assign(TObject* Source);
  bool AlternativeStyle = false;
  // The outline the shape kinds open and close through (any shape of the library).
  TIEShape TransitionShape = iesStar6;
  TColor WipeLineColor = TColor(4605695);
  int32_t WipeLineWidth = 2;
  TIETransitionTiming Timing = iettLinear;
  int32_t PanZoomSmoothing = 96;
  TResampleFilter PanZoomFilter = rfNone;
  std::string WordTransWord = "A";
  std::string WordTransFontName = "Arial";
  TFontStyles WordTransFontStyle{fsBold};
  uint16_t WordTransQuality = 200;
};
