/*
 * Copies the settings of one transition parameter object into another, field by field.
 */
#include "processing/transition_params.h"

#include "platform/rtl/errors.h"

void TIETransitionParams::Assign(TObject* Source) {
  // A null Source fails the cast as a wrong type does, so both take the same error path.
  auto* src = dynamic_cast<TIETransitionParams*>(Source);
  if (!src) IERaise(IEERR_INVALID_SOURCE, 0);
  AlternativeStyle = src->AlternativeStyle;
  TransitionShape = src->TransitionShape;
  WipeLineColor = src->WipeLineColor;
  WipeLineWidth = src->WipeLineWidth;
  Timing = src->Timing;
  PanZoomSmoothing = src->PanZoomSmoothing;
  PanZoomFilter = src->PanZoomFilter;
  WordTransWord = src->WordTransWord;
  WordTransFontName = src->WordTransFontName;
  WordTransFontStyle = src->WordTransFontStyle;
  WordTransQuality = src->WordTransQuality;
}
