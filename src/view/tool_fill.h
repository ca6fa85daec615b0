#pragma once
// TIEFillToolInteraction: the click tool of the view that flood-fills the clicked area with a
// colour or an alpha value, stamps a text at the click, or picks the colour under the pointer. It
// acts on the release and never takes presses, so the view's own press handling still runs.
#include <cstdint>
#include <memory>
#include <string>

#include "core/iset.h"
#include "platform/gui/graphics.h"
#include "view/user_interaction.h"

enum TIEFillToolMode : int { ieftmColorFill = 0, ieftmText = 1, ieftmAlphaFill = 2, ieftmColorPicker = 3 };
// Where a picked colour goes.
enum TIEColorSelectAction : int {
  ieccBackground = 0,
  ieccChromaKeyColor,
  ieccBrushColor,
  ieccFillColor,
  ieccRotateBackground,
  ieccLayerBorder,
  ieccLayerFill
};
using TIEColorSelectActions = TIESet<TIEColorSelectAction, 8>;

class TIEFillToolInteraction : public TIEUserInteraction {
public:
  explicit TIEFillToolInteraction(TVevozAdView* Parent);
  ~TIEFillToolInteraction() override;

  int32_t AlphaFillValue() const { return fAlphaFillValue; }
  void SetAlphaFillValue(int32_t Value) { fAlphaFillValue = Value; }
  TColor ColorFillValue() const { return fColorFillValue; }
  void SetColorFillValue(TColor Value) { fColorFillValue = Value; }
  int32_t ColorFillAlpha() const { return fColorFillAlpha; }
  void SetColorFillAlpha(int32_t Value) { fColorFillAlpha = Value; }
  // Widens the flooded area by one pixel all round (Shift does so for one click).
  bool MaxFilter() const { return fMaxFilter; }
  void SetMaxFilter(bool Value) { fMaxFilter = Value; }
  // Below 2 the clicked pixel is the reference colour, else the mean over a disc this wide.
  int32_t SampleSize() const { return fSampleSize; }
  void SetSampleSize(int32_t Value) { fSampleSize = Value; }
  // Per channel; Shift adds 10 for one click.
  int32_t Tolerance() const { return fTolerance; }
  void SetTolerance(int32_t Value) { fTolerance = Value; }
  TIEFillToolMode Mode() const { return fMode; }
  void SetMode(TIEFillToolMode Value);
  TIEColorSelectActions ColorSelectActions() const { return fColorSelectActions; }
  void SetColorSelectActions(TIEColorSelectActions Value) { fColorSelectActions = Value; }
  // One pick ends the picker and brings back the mouse mode in force before it.
  bool ResetAfterColorSelect() const { return fResetAfterColorSelect; }
  void SetResetAfterColorSelect(bool Value) { fResetAfterColorSelect = Value; }

  // The text stamp's font (owned) and text.
  std::unique_ptr<TFont> TextFont;
  std::string TextString;

  void SetEnabled(bool Value) override;
  bool MouseMoveExclusive(TShiftState Shift, int32_t X, int32_t Y, bool Captured) override;
  bool MouseUpExclusive(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;

private:
  // The layer a click at (X, Y) acts on and the point in that layer's pixels.
  struct TTarget {
    int32_t Layer = -1;
    int32_t X = 0, Y = 0;
    bool OnBitmap = false;
  };
  TTarget targetAt(int32_t X, int32_t Y) const;
  TColor colorAt(const TTarget& T) const;
  void assignPicked(TColor C);
  // The layer acted on becomes the current one as a pick of the user's makes it.
  void makeCurrent(int32_t Layer);

  int32_t fAlphaFillValue = 0;
  TColor fColorFillValue = 0xFFFFFF;
  int32_t fColorFillAlpha = 255;
  bool fMaxFilter = false;
  int32_t fSampleSize = 1;
  int32_t fTolerance = 0;
  TIEFillToolMode fMode = ieftmColorFill;
  TIEColorSelectActions fColorSelectActions{ieccBrushColor, ieccFillColor};
  int32_t fLastX = 0, fLastY = 0;
  bool fResetAfterColorSelect = false;
};
