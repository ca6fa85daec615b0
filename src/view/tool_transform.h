#pragma once
// TIETransformToolInteraction: the free transform of the view's picture (the current layer's
// bitmap when it is an image layer, else the background's). The picture's four corners show as a
// quadrilateral with a grip on every corner and side. Dragging a corner moves it alone (distort,
// perspective); with Shift (or the view's aspect key) the whole quadrilateral scales about the
// opposite corner, keeping its proportions. Dragging a side moves it along its normal (scale) or,
// with Ctrl, along itself (skew); dragging inside moves everything. Enact (Enter, or a double click
// inside) maps the picture onto the quadrilateral: the result is the quadrilateral's bounding box,
// transparent outside it when the picture has or may have an alpha channel, else the view's
// background colour.
//
// The corners are kept in bitmap pixels of the picture as it is, as pixel edges: the untouched
// picture is (0, 0), (W, 0), (W, H), (0, H). Corners go top-left, top-right, bottom-right,
// bottom-left (where the picture's own corners land).
#include <array>
#include <cstdint>

#include "core/defs.h"
#include "view/user_interaction.h"

// The grips in the crop tool's order: corners and sides clockwise from the top-left corner.
enum TIETransformToolState : uint8_t {
  iettsUNSELECTED = 0,
  iettsSELECTED,
  iettsTOP_LEFT,
  iettsTOP,
  iettsTOP_RIGHT,
  iettsRIGHT,
  iettsBOTTOM_RIGHT,
  iettsBOTTOM,
  iettsBOTTOM_LEFT,
  iettsLEFT,
  iettsMOVING
};

class TIETransformToolInteraction : public TIEUserInteraction {
public:
  explicit TIETransformToolInteraction(TVevozAdView* Parent);

  // Below 1: twice the view's selection grip size.
  int32_t GripSize() const;
  void SetGripSize(int32_t Value) { fGripSize = Value; }
  // The quality of Enact: ierNone samples the nearest pixel; the others sample 2, 3 or 4 times
  // per pixel each way and average (results of more than 64 megapixels' worth of samples take
  // fewer).
  TIEAntialiasMode AntialiasMode() const { return fAntialiasMode; }
  void SetAntialiasMode(TIEAntialiasMode Value) { fAntialiasMode = Value; }
  // Unselected while the tool is off or the view has no picture; a drag is one of the grip states
  // or iettsMOVING.
  TIETransformToolState State() const { return fState; }
  bool Selected() const { return fState == iettsSELECTED; }
  // False while selected cancels; anything else does nothing.
  void SetSelected(bool Value);
  // The corners in bitmap pixels.
  TIEDPointArray Quad() const { return {fQuad.begin(), fQuad.end()}; }
  // Four corners, else EIEException; repaints.
  void SetQuad(const TIEDPointArray& Corners);
  // The corners differ from the picture's own.
  bool Modified() const;
  // Client rectangles of the grips, index state - iettsTOP_LEFT, at the view's present mapping.
  std::array<TRect, 8> GripRects() const;

  void SetEnabled(bool Value) override;
  bool MouseDownExclusive(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  bool MouseMoveExclusive(TShiftState Shift, int32_t X, int32_t Y, bool Captured) override;
  bool MouseUpExclusive(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  bool DoubleClickExclusive(int32_t X, int32_t Y) override;
  void PaintBackBuffer(TIEBitmap* BackBuffer) override;
  bool NeedBackBufferUpdate() override { return fState != iettsUNSELECTED; }
  // False, changing nothing, when the corners are the picture's own or make no convex shape.
  bool Enact() override;
  // The corners back to the picture's; fires ieiTransformCanceled when they had moved.
  void Cancel() override;
  void Reset() override;

private:
  using TQuad = std::array<TDPoint, 4>;

  // The layer whose bitmap is transformed, null when the view shows none.
  TIELayer* targetLayer() const;
  // Brings the corners to the picture's own when it changed size or another picture is current.
  void syncTarget();
  TQuad screenQuad() const;
  TDPoint toBitmap(int32_t X, int32_t Y) const;
  bool insideScreenQuad(int32_t X, int32_t Y) const;
  int32_t hitTest(int32_t X, int32_t Y) const;
  void setCursorAt(int32_t X, int32_t Y);
  void drag(TShiftState Shift, TDPoint Delta);

  TQuad fQuad{};
  TIETransformToolState fState = iettsUNSELECTED;
  // What the corners were made for: the bitmap and its size.
  const TIEBitmap* fTargetBitmap = nullptr;
  int32_t fTargetWidth = 0, fTargetHeight = 0;
  TQuad fPressQuad{};
  TDPoint fPressPoint{};
  int32_t fGripSize = -1;
  TIEAntialiasMode fAntialiasMode = ierFast;
};
