#pragma once
// TIEUserInteraction: an editing tool of the image view. The view owns its tools in one list and
// offers each enabled tool its mouse, key and paint notifications in list order: an "exclusive"
// notification stops at the first tool that takes it (and then the view skips its own handling),
// the others reach every enabled tool. The tools report progress through the view's
// OnUserInteraction event.
#include <cstdint>
#include <functional>

#include "layers/layer_types.h"
#include "platform/gui/control.h"
#include "platform/rtl/object.h"
#include "platform/rtl/types.h"

class TIEBitmap;
class TVevozAdView;

// What a tool reports; the numbers are compared by the program and stay as they are.
enum TIEUserInteractionEvent : int {
  ieiCropCreating = 0,
  ieiCropSizing,
  ieiCropMoving,
  ieiCropRotating,
  ieiCropEnacted,
  ieiCropCanceled,
  ieiPaintStart,
  ieiPainting,
  ieiPaintEnd,
  ieiPaintCanceled,
  ieiCloneStart,
  ieiCloning,
  ieiCloneEnd,
  ieiCloneCanceled,
  ieiRetouchStart,
  ieiRetouching,
  ieiRetouchEnd,
  ieiRetouchCanceled,
  ieiRotateStart,
  ieiRotating,
  ieiRotateEnd,
  ieiFlipped,
  ieiRotateCanceled,
  ieiLayerCreateStart,
  ieiLayerCreating,
  ieiLayerCreateEnacted,
  ieiLayerCreateCanceled,
  ieiLayerPointsStart,
  ieiLayerPointAdded,
  ieiLayerPointMoving,
  ieiLayerPointRemoved,
  ieiLayerPointsCreated,
  ieiLayerPointsEdited,
  ieiLayerPointsCanceled,
  ieiMeasuringLength,
  ieiMeasuringArea,
  ieiColorFill,
  ieiAlphaFill,
  ieiColorPickerHover,
  ieiColorPickerClick,
  ieiPdfAction,
  ieiPdfDocChanged,
  ieiPdfFormChanged,
  ieiPdfFieldChanged,
  ieiPdfDocLoaded,
  ieiPdfPageLoaded,
  ieiPdfError,
  ieiPdfViewChanged,
  ieiPdfSelChanged,
  ieiPdfClickedLink,
  ieiPdfClickedPageLink,
  ieiPdfFieldEnter,
  ieiPdfFieldLeave,
  ieiPdfHoverText,
  ieiPdfHoverLink,
  ieiPdfHoverPageLink,
  ieiPdfHoverField,
  ieiPdfHoverOther,
  ieiPdfPrintPage,
  ieiPdfPrintEnd,
  ieiTransformCreating,
  ieiTransforming,
  ieiTransformEnacted,
  ieiTransformCanceled
};
static_assert(ieiTransformCanceled == 63);

using TIEUserInteractionNotify =
    std::function<void(TObject* Sender, TIEUserInteractionEvent Event, int32_t Info)>;

class TIEUserInteraction : public TObject {
public:
  explicit TIEUserInteraction(TVevozAdView* Parent) : fParent(Parent) {}
  ~TIEUserInteraction() override = default;

  bool Enabled() const { return fEnabled; }
  virtual void SetEnabled(bool Value) { fEnabled = Value; }
  // Changing the view's mouse mode cancels the tool.
  bool CancelOnModeChange() const { return fCancelOnModeChange; }
  TVevozAdView* Parent() const { return fParent; }

  // ---- Notifications (X, Y client pixels); the base takes none ----
  virtual bool MouseDownExclusive(TMouseButton, TShiftState, int32_t, int32_t) { return false; }
  virtual void MouseDown(TMouseButton, TShiftState, int32_t, int32_t) {}
  // Captured: a button is held.
  virtual bool MouseMoveExclusive(TShiftState, int32_t, int32_t, bool) { return false; }
  virtual void MouseMove(TShiftState, int32_t, int32_t, bool) {}
  virtual bool MouseUpExclusive(TMouseButton, TShiftState, int32_t, int32_t) { return false; }
  virtual void MouseUp(TMouseButton, TShiftState, int32_t, int32_t) {}
  virtual void MouseLeave() {}
  // Enter enacts and Escape cancels, on key-down and only with the view's keyboard shortcuts.
  virtual void VirtualKey(uint32_t VKey, uint32_t KeyData, bool KeyDown);
  virtual bool DoubleClickExclusive(int32_t, int32_t) { return false; }
  virtual void PaintBackBuffer(TIEBitmap*) {}
  virtual void PaintRect(const TRect&) {}
  virtual bool PaintRectExclusive(const TRect&) { return false; }
  // A tool that draws into the back buffer asks for it to be composed anew in every paint.
  virtual bool NeedBackBufferUpdate() { return false; }
  virtual bool NeedLayerBox(int32_t) { return false; }
  // The view's image changed: the tool goes back to idle unless the change was its own.
  virtual void ImageChanged();
  // Applies what the tool prepared; true when something was applied.
  virtual bool Enact() { return false; }
  virtual void Cancel() {}
  virtual void Reset() {}

  // The view repaints; the tool draws again in that paint.
  void Refresh();

  // Screen and current-layer bitmap coordinates, unrounded.
  double XScr2BmpD(double x) const;
  double YScr2BmpD(double y) const;
  double XBmp2ScrD(double x) const;
  double YBmp2ScrD(double y) const;

protected:
  void DoUserInteraction(TIEUserInteractionEvent Event, int32_t Info);
  void SetTempCursor(TCursor Cursor);
  void RestoreCursor();

  bool fEnabled = false;
  // Set while the tool changes the image itself.
  bool fOwnChanges = false;
  bool fCancelOnModeChange = false;
  TVevozAdView* fParent;
};

// Drags out new layers (and the area rulers). Configured and enabled by the view's modes; the
// dragging itself comes with the layer creation work.
class TIELayerCreateInteraction : public TIEUserInteraction {
public:
  using TIEUserInteraction::TIEUserInteraction;
  TIELayerKind LayerKind() const { return fLayerKind; }
  void SetLayerKind(TIELayerKind Value) { fLayerKind = Value; }
  bool IsRuler() const { return fIsRuler; }
  void SetIsRuler(bool Value) { fIsRuler = Value; }
  // A layer was inserted for the drag under way.
  bool Active() const { return fCreatingLayerIdx > -1; }

private:
  TIELayerKind fLayerKind = ielkShape;
  bool fIsRuler = false;
  int32_t fCreatingLayerIdx = -1;
};

// Creates line, polyline and angle layers point by point and edits their points (and measures
// lengths, paths and angles). Configured and enabled by the view's modes; the editing itself comes
// with the layer creation work.
class TIELayerPointsInteraction : public TIEUserInteraction {
public:
  explicit TIELayerPointsInteraction(TVevozAdView* Parent) : TIEUserInteraction(Parent) {
    fCancelOnModeChange = true;
  }
  TIELayerKind LayerKind() const { return fLayerKind; }
  void SetLayerKind(TIELayerKind Value) { fLayerKind = Value; }
  bool Continuous() const { return fContinuous; }
  void SetContinuous(bool Value) { fContinuous = Value; }
  bool CanCreate() const { return fCanCreate; }
  void SetCanCreate(bool Value) { fCanCreate = Value; }
  bool CanEdit() const { return fCanEdit; }
  void SetCanEdit(bool Value) { fCanEdit = Value; }
  bool IsRuler() const { return fIsRuler; }
  void SetIsRuler(bool Value) { fIsRuler = Value; }
  // A creation or a point drag is under way.
  bool Active() const { return fActive; }
  // The point being dragged, -1 for none.
  int32_t EditingLayerPoint() const { return fEditingLayerPt; }

private:
  TIELayerKind fLayerKind = ielkLine;
  bool fContinuous = false, fCanCreate = false, fCanEdit = false, fIsRuler = false;
  bool fActive = false;
  int32_t fEditingLayerPt = -1;
};
