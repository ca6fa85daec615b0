#pragma once
// TIEButtonInteraction: the navigation buttons an image view shows over its image (the view's
// ButtonParams, switched on by ShowButtons). Previous and Next step through the frames of a
// multi-frame file, Zoom in and Zoom out zoom about the centre. The buttons sit in one row centred
// at the bottom of the client area, in the order Previous, Zoom out, Zoom in, Next; a button that
// is not shown leaves no gap, one that is hidden by its state keeps its place so the others do
// not jump while stepping.
//
// A program may take the clicks over (OnButtonClick, as a thumbnail view attached to the view
// does to step through its own entries) and say which buttons are available (OnButtonState). With
// a click handler the view's Seek and CanSeek go through the buttons as well, so the keys and
// commands that step through the view follow the same route as the clicks.
//
// The buttons are opaque and drawn without smoothing, straight into the view's back buffer after
// every paint: drawing one again over itself changes nothing, and a look that leaves pixels
// uncovered (a button hidden, moved or resized) has the back buffer composed anew first.
#include <array>
#include <cstdint>
#include <functional>

#include "platform/gui/colors.h"
#include "platform/rtl/types.h"
#include "view/user_interaction.h"
#include "view/view_types.h"

// What a button shows and whether it acts; above iebstDisabled it can be clicked.
enum TIEVButtonState : int { iebstHidden = 0, iebstDisabled = 1, iebstNormal = 2, iebstHot = 3, iebstPressed = 4 };

// Handled true: the handler acted on the click and the button's own action is skipped.
using TIEVButtonClickEvent =
    std::function<void(TObject* Sender, TIEVButton Button, TShiftState Shift, bool& Handled)>;
// Visible comes in true; false hides the button (and makes it unavailable to Seek and CanSeek).
using TIEVButtonStateEvent = std::function<void(TObject* Sender, TIEVButton Button, bool& Visible)>;

class TIEButtonInteraction : public TIEUserInteraction {
public:
  explicit TIEButtonInteraction(TVevozAdView* Parent) : TIEUserInteraction(Parent) {}

  // The buttons shown (the view's ShowButtons).
  TIEVButtons Buttons() const { return fButtons; }
  void SetButtons(TIEVButtons Value);
  // Side of a button, distance of the row from the bottom edge and space between buttons, in
  // client pixels. A change repaints.
  int32_t Size() const { return fSize; }
  void SetSize(int32_t Value);
  int32_t Margin() const { return fMargin; }
  void SetMargin(int32_t Value);
  int32_t Spacing() const { return fSpacing; }
  void SetSpacing(int32_t Value);

  // Where the button lies in the client area; empty for a button not shown.
  TRect ButtonRect(TIEVButton Button) const;
  // The shown button at a client point that is not hidden, -1 for none.
  int32_t ButtonAt(int32_t X, int32_t Y) const;
  // Hidden when OnButtonState says so; else, without that handler, Previous and Next are
  // disabled when the view's file has no frame that way. An available button under the pointer
  // is hot, and pressed while the press on it lasts. Shown or not, every button has a state:
  // Seek and CanSeek ask it of Previous and Next.
  TIEVButtonState ButtonState(TIEVButton Button) const;
  // OnButtonClick with Shift; true when the handler took the click.
  bool DoButtonClick(TIEVButton Button, TShiftState Shift);
  // A click on the button: the handler's, or when it does not take it the button's own action
  // (Previous and Next step through the frames of the file, to the first or the last with Shift;
  // the zoom buttons zoom about the centre).
  void ClickButton(TIEVButton Button, TShiftState Shift);

  TIEVButtonClickEvent OnButtonClick;
  TIEVButtonStateEvent OnButtonState;

  bool MouseDownExclusive(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  bool MouseMoveExclusive(TShiftState Shift, int32_t X, int32_t Y, bool Captured) override;
  bool MouseUpExclusive(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseLeave() override;
  void PaintBackBuffer(TIEBitmap* BackBuffer) override;
  bool NeedBackBufferUpdate() override;
  void SetEnabled(bool Value) override;

private:
  // What the last paint drew, to tell when drawing over it would leave some of it behind.
  struct TDrawn {
    std::array<TRect, 4> Rects{};
    std::array<TIEVButtonState, 4> States{};
    bool operator==(const TDrawn&) const = default;
  };
  TDrawn currentLook() const;
  void setHot(int32_t Button);
  void repaint();

  TIEVButtons fButtons;
  int32_t fSize = 32, fMargin = 12, fSpacing = 6;
  int32_t fHot = -1;      // the available button under the pointer
  int32_t fPressed = -1;  // the button a left press started on
  TDrawn fDrawn;
};
