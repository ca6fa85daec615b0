/*
 * Holds the size, place, spacing and hue of the thumbnail buttons as plain values and draws
 * nothing itself. The inline setters store a new value and then call OnChange, which lets the
 * owner react; an equal value is dropped without a call. The position enum is shared with the
 * check boxes of the thumbnail view, which turns iecpAutomatic into a real place.
 */
#pragma once
// The look of the per-thumbnail buttons of the thumbnail view.
#include <cstdint>
#include <functional>

#include "platform/rtl/object.h"

enum TIEMButtonSize : int { iebsSmall = 0, iebsMedium = 1 };
enum TIEMCheckboxPos : int {
  iecpTopLeft = 0, iecpTopRight, iecpBottomLeft, iecpBottomRight, iecpCenterLeft, iecpCenterRight, iecpAutomatic
};

class TIEMButtonParams : public TObject {
public:
  // Medium exactly when the buttons are 20 pixels wide.
  TIEMButtonSize Size() const { return fWidth == 20 ? iebsMedium : iebsSmall; }
  void SetSize(TIEMButtonSize Value);
  int32_t ButtonWidth() const { return fWidth; }
  int32_t ButtonHeight() const { return fHeight; }
  // The button's size at scale 1.
  void SetButtonSize(int32_t Width, int32_t Height) {
    // Both sides are compared together, so that a change of width and height fires OnChange once,
    // not twice.
    if (Width == fWidth && Height == fHeight) return;
    fWidth = Width;
    fHeight = Height;
    if (OnChange) OnChange(this);
  }
  TIEMCheckboxPos Position() const { return fPosition; }
  void SetPosition(TIEMCheckboxPos Value) { Set(fPosition, Value); }
  bool VertAlignment() const { return fVertAlignment; }
  void SetVertAlignment(bool Value) { Set(fVertAlignment, Value); }
  int32_t HorzMargin() const { return fHorzMargin; }
  void SetHorzMargin(int32_t Value) { Set(fHorzMargin, Value); }
  int32_t VertMargin() const { return fVertMargin; }
  void SetVertMargin(int32_t Value) { Set(fVertMargin, Value); }
  int32_t Spacing() const { return fSpacing; }
  void SetSpacing(int32_t Value) { Set(fSpacing, Value); }
  int32_t ImageHue() const { return fImageHue; }
  void SetImageHue(int32_t Value) { Set(fImageHue, Value); }
  // Fired after every change of a value.
  std::function<void(TObject* Sender)> OnChange;

private:
  // The field is written before OnChange runs, so a handler that reads the value back gets the new
  // one.
  template <typename T> void Set(T& Field, T Value) {
    if (Field == Value) return;
    Field = Value;
    if (OnChange) OnChange(this);
  }
  int32_t fWidth = 16, fHeight = 16;
  TIEMCheckboxPos fPosition = iecpAutomatic;
  bool fVertAlignment = false;
  int32_t fHorzMargin = 6, fVertMargin = 6, fSpacing = 4, fImageHue = 0;
};
