#pragma once
// TIEUserInteraction: an editing tool of the image view. The view owns its tools in one list and
// offers each enabled tool its mouse, key and paint notifications in list order: an "exclusive"
// notification stops at the first tool that takes it (and then the view skips its own handling),
// the others reach every enabled tool. The tools report progress through the view's
// OnUserInteraction event.
#include <cstdint>
#include <functional>

#include "core/defs.h"
#include "layers/layer_types.h"
#include "platform/gui/control.h"
#include "platform/rtl/object.h"
#include "platform/rtl/types.h"
#include "view/tool_events.h"

class TIEBitmap;
class TIELayer;
class TVevozAdView;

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
  // The same through layer L's last drawing rectangles (0 without a layer).
  double XScr2BmpD(const TIELayer* L, double x) const;
  double YScr2BmpD(const TIELayer* L, double y) const;
  double XBmp2ScrD(const TIELayer* L, double x) const;
  double YBmp2ScrD(const TIELayer* L, double y) const;

protected:
  // Marks the tool's own change for as long as it lives, whichever way the scope is left.
  class TOwnChangesScope {
  public:
    explicit TOwnChangesScope(TIEUserInteraction* Tool) : fTool(Tool), fWas(Tool->fOwnChanges) {
      Tool->fOwnChanges = true;
    }
    ~TOwnChangesScope() { fTool->fOwnChanges = fWas; }
    TOwnChangesScope(const TOwnChangesScope&) = delete;
    TOwnChangesScope& operator=(const TOwnChangesScope&) = delete;

  private:
    TIEUserInteraction* fTool;
    bool fWas;
  };
  // Shared by the layer tools: changes by the user save undo entries (the processing component's
  // AutoUndo and loAutoUndoChangesByUser).
  bool UserUndo() const;
  // Points are held inside the background (loPreventOutOfBounds and a background above 1 x 1).
  bool KeepsInsideBackground() const;
  // Makes Previous (or the top layer) current again; tells ielSelected when that changed it.
  void RestoreCurrentLayer(int32_t Previous, bool DeselectAll, bool DoUpdate);
  // The size factor of a measuring ruler's pen and font: the layer is drawn at the view's zoom
  // unless its size is locked.
  double RulerScale(TIELayer* L) const;
  // Red ruler text of max(5, Trunc(18 x Scale)) pixels.
  static void SetRulerFont(TIELayer* L, double Scale);
  void DoUserInteraction(TIEUserInteractionEvent Event, int32_t Info);
  void SetTempCursor(TCursor Cursor);
  void RestoreCursor();

  bool fEnabled = false;
  // Set while the tool changes the image itself.
  bool fOwnChanges = false;
  bool fCancelOnModeChange = false;
  TVevozAdView* fParent;
};

// Drags out new layers of LayerKind: the layer goes on top of the stack at the first move, follows
// the mouse while the button is held and stays on release when it is at least 5 x 5 bitmap pixels
// (lines and angles 5 either way). In stamp mode a click places a layer of its default size
// centred on the click. As a ruler it drags out a measuring label that goes with the release.
// Work that must wait for the user (the image prompt, the text editor) is queued behind the
// mouse step; a press meanwhile runs it first.
class TIELayerCreateInteraction : public TIEUserInteraction {
public:
  explicit TIELayerCreateInteraction(TVevozAdView* Parent) : TIEUserInteraction(Parent) {}
  ~TIELayerCreateInteraction() override;
  TIELayerKind LayerKind() const { return fLayerKind; }
  void SetLayerKind(TIELayerKind Value) { fLayerKind = Value; }
  bool IsRuler() const { return fIsRuler; }
  void SetIsRuler(bool Value) { fIsRuler = Value; }
  // A positive value switches the size locks off.
  double LockAspectRatio() const { return fLockAspectRatio; }
  void SetLockAspectRatio(double Value) { fLockAspectRatio = Value; }
  // Fixed width and height of new layers in bitmap pixels (0: none).
  int32_t LockWidth() const { return fLockWidth; }
  void SetLockWidth(int32_t Value) { fLockWidth = Value; }
  int32_t LockHeight() const { return fLockHeight; }
  void SetLockHeight(int32_t Value) { fLockHeight = Value; }
  // A layer was inserted for the drag under way.
  bool Active() const { return fCreatingLayerIdx > -1; }
  // The layer being dragged out, -1 when none.
  int32_t CreatingLayerIndex() const { return fEnabled && fCreatingLayer ? fCreatingLayerIdx : -1; }
  // The drag in bitmap pixels of the background; the size keeps the creation aspect ratio.
  int32_t SelX() const;
  int32_t SelY() const;
  int32_t SelWidth() const;
  int32_t SelHeight() const;
  // Puts the drag at (X, Y, Width, Height) in bitmap pixels, keeping its direction.
  void SetSel(int32_t X, int32_t Y, int32_t Width, int32_t Height);

  void SetEnabled(bool Value) override;
  bool MouseDownExclusive(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  bool MouseMoveExclusive(TShiftState Shift, int32_t X, int32_t Y, bool Captured) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  // Escape and Delete cancel (with loKeyboardShortcuts); Enter does nothing.
  void VirtualKey(uint32_t VKey, uint32_t KeyData, bool KeyDown) override;
  bool NeedLayerBox(int32_t Index) override { return !fIsRuler && Index >= 0 && Index == fCreatingLayerIdx; }
  bool NeedBackBufferUpdate() override { return fCreatingLayer && fCreatingLayerIdx > -1; }
  bool Enact() override;
  void Cancel() override;
  void Reset() override;

private:
  double creationAspectRatio() const;
  void applySizeLocks();
  void snapPoint(TDPoint& P) const;
  void insertLayer();
  void setUpMeasuringLabel(TIELayer* L);
  // The steps of a handled move once the layer exists.
  void placeLayer(int32_t X, int32_t Y, bool Stamp);
  void measureArea(TIELayer* L);
  bool dropAndRestoreSelection();
  // Keeps the layer: the view updated, the creation reported, the text editor queued.
  void keepLayer();
  void promptForImage();
  void clear();
  // Queues Step behind the present mouse step; runPendingStep runs it now (once).
  void queueStep(std::function<void()> Step);
  void runPendingStep();
  TIELayer* createdLayer() const;

  TDPoint fScreenPt1, fScreenPt2;
  // Where the press was: the size locks measure from it.
  TDPoint fPressPt;
  TIELayerKind fLayerKind = ielkShape;
  bool fCreatingLayer = false;
  int32_t fCreatingLayerIdx = -1;
  int32_t fPreviousLayer = 0;
  bool fIsRuler = false;
  TPoint fLastMousePos{-1, -1};
  double fLockAspectRatio = -1;
  int32_t fLockWidth = 0, fLockHeight = 0;
  // The inserted layer saved an undo entry (only then is one dropped with it).
  bool fUndoSaved = false;
  std::function<void()> fPendingStep;
};

// Creates line, polyline and angle layers point by point and edits their points (and measures
// lengths, paths and angles with a ruler that goes when the measurement ends).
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

  bool MouseDownExclusive(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  bool MouseMoveExclusive(TShiftState Shift, int32_t X, int32_t Y, bool Captured) override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y, bool Captured) override;
  bool MouseUpExclusive(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  // Enter and Escape as every tool; Delete removes the point (with loKeyboardShortcuts).
  void VirtualKey(uint32_t VKey, uint32_t KeyData, bool KeyDown) override;
  bool DoubleClickExclusive(int32_t X, int32_t Y) override;
  void PaintRect(const TRect& R) override;
  bool NeedBackBufferUpdate() override { return fActive && (fCreatingLayerIdx >= 0 || fEditingLayerIdx >= 0); }
  bool NeedLayerBox(int32_t Index) override;
  bool Enact() override;
  void Cancel() override;
  void Reset() override {
    if (fActive) Cancel();
  }

private:
  bool pressWhileCreating(int32_t X, int32_t Y);
  // Looks for a point to edit under the press; false when the press is left to the view.
  bool findEditedPoint(TShiftState Shift, int32_t X, int32_t Y, bool& Ends);
  void startCreation(int32_t X, int32_t Y);
  void startPointDrag(int32_t X, int32_t Y);
  bool creationMove(TShiftState Shift, int32_t X, int32_t Y);
  bool addCreatedLayer();
  void setUpRuler(TIELayer* L);
  void moveCreatedPoints(TIELayer* L, bool Snap, int32_t X, int32_t Y);
  void rubberBandPoint(TIELayer* L, TPoint P1, TPoint P2, bool Snap);
  void creationHint(TIELayer* L, int32_t X, int32_t Y);
  bool pointDragMove(TShiftState Shift, int32_t X, int32_t Y);
  void curvePolylinePoint(TIELayer* L, int32_t Index, bool Circular);
  void bendLine(int32_t X, int32_t Y, bool Circular);
  void deletePoint();
  // The undo entry of a point edit (once per press).
  void saveEditUndo();
  void holdInside(TDPoint& P) const;
  void autoClose(TIELayer* L);
  bool finishCreation();
  bool finishEdit();
  void clear();
  void measure(TIELayer* L, TIEMeasureType Kind, double Value, bool StoreUnits);
  void pointHint(TIELayer* L, int32_t Op, int32_t X, int32_t Y);

  TDPoint fScreenPt1, fScreenPt2, fScreenPtPrev;
  TIELayerKind fLayerKind = ielkLine;
  bool fActive = false;
  int32_t fCreatingLayerIdx = -1;
  int32_t fPreviousLayer = 0;
  int32_t fCreatingPtCount = 0;
  bool fCreatingPtConfirmed = false;
  int32_t fEditingLayerIdx = -1, fEditingLayerPt = -1, fCurvingLayerIdx = -1;
  bool fContinuous = false, fCanCreate = false, fCanEdit = false, fIsRuler = false;
  int32_t fCurveStartPoint = -1, fCurveEndPoint = -1;
  TPoint fLastMousePos{-1, -1};
  // The created layer saved an undo entry (only then is one dropped with it).
  bool fUndoSaved = false;
  // The press saved the entry of its point edit already.
  bool fEditUndoSaved = false;
};
