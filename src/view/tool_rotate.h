#pragma once
// TIERotateToolInteraction: straightens or turns the view's current bitmap by dragging, with the
// arrow keys or from code. The bitmap as it was before the first change of a sequence is kept, and
// every change rebuilds the view's bitmap from it, so adjustments never pile up resampling
// losses. While dragging, a 10 ms timer merges bursts of moves into one rotation, which may be
// made on a copy reduced to the zoom and without antialiasing; the release makes the final pass.
// A sequence ends with Reset (accepted, also by switching the tool off) or Cancel (rejected).
#include <cstdint>
#include <memory>

#include "core/defs.h"
#include "platform/gui/colors.h"
#include "view/user_interaction.h"

class TTimer;

// The rotate cursor of the quarter around a centre that a point lies in.
inline TCursor IERotateQuadrantCursor(bool Left, bool Above) {
  return Left ? (Above ? 1814 : 1811) : (Above ? 1812 : 1813);
}

class TIERotateToolInteraction : public TIEUserInteraction {
public:
  explicit TIERotateToolInteraction(TVevozAdView* Parent);
  ~TIERotateToolInteraction() override;

  // A drag is under way.
  bool Active() const { return fActive; }
  // Degrees per arrow key; below 1 the arrows do nothing.
  int32_t KeyboardRotateStep() const { return fKeyboardRotateStep; }
  void SetKeyboardRotateStep(int32_t Value) { fKeyboardRotateStep = Value; }
  // The snapping step of a drag; 0 turns dragging off.
  int32_t MouseRotateStep() const { return fMouseRotateStep; }
  void SetMouseRotateStep(int32_t Value) { fMouseRotateStep = Value; }
  int32_t MouseRotateShiftStep() const { return fMouseRotateShiftStep; }
  void SetMouseRotateShiftStep(int32_t Value) { fMouseRotateShiftStep = Value; }
  // Degrees per pixel of mouse movement.
  double MouseSensitivity() const { return fMouseSensitivity; }
  void SetMouseSensitivity(double Value) { fMouseSensitivity = Value; }
  // Rotate and crop to the largest inner rectangle.
  bool AutoCrop() const { return fAutoCrop; }
  void SetAutoCrop(bool Value) { fAutoCrop = Value; }
  TIECropAlgorithm CropAlgorithm() const { return fCropAlgorithm; }
  void SetCropAlgorithm(TIECropAlgorithm Value) { fCropAlgorithm = Value; }
  // The angle applied, -180..180; a change rebuilds the bitmap.
  int32_t Rotation() const { return fCurrentRotation; }
  void SetRotation(int32_t Value);
  // Flipped vertically before the turn.
  bool Flipped() const { return fFlipped; }
  void SetFlipped(bool Value);
  TIEAntialiasMode AntialiasMode() const { return fAntialiasMode; }
  void SetAntialiasMode(TIEAntialiasMode Value) { fAntialiasMode = Value; }
  // The uncovered corners; -1 is the view's background.
  TColor BackgroundColor() const { return fBackgroundColor; }
  void SetBackgroundColor(TColor Value) { fBackgroundColor = Value; }
  // Drag previews rotate a copy reduced to the zoom (below 50 %) and show it at 100 %.
  bool FastPreview() const { return fFastPreview; }
  void SetFastPreview(bool Value) { fFastPreview = Value; }
  bool UseAntialiasOnPreview() const { return fUseAntialiasOnPreview; }
  void SetUseAntialiasOnPreview(bool Value) { fUseAntialiasOnPreview = Value; }
  // The view shows a preview-quality result that the release replaces.
  bool ImageIsPreview() const { return fImageIsPreview; }

  // Rebuilds the view's bitmap from the saved one at the current angle and flip (saving it, and
  // the sequence's one undo entry, on the first change). Preview: a drag's quick pass.
  void ApplyRotation(bool Preview);
  // Restarts the 10 ms timer whose tick runs ApplyRotation(true).
  void ScheduleRotation();

  void SetEnabled(bool Value) override;
  bool MouseDownExclusive(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  bool MouseMoveExclusive(TShiftState Shift, int32_t X, int32_t Y, bool Captured) override;
  bool MouseUpExclusive(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void VirtualKey(uint32_t VKey, uint32_t KeyData, bool KeyDown) override;
  // Back to the saved bitmap (kept until Reset); fires ieiRotateCanceled when anything was turned.
  void Cancel() override;
  // Accepts what is shown: the saved bitmap and the preview copy are dropped.
  void Reset() override;

private:
  void restoreForPass(bool Preview);
  void setQuadrantCursor(int32_t X, int32_t Y);

  bool fActive = false;
  int32_t fKeyboardRotateStep = 90;
  int32_t fMouseRotateStep = 1;
  int32_t fMouseRotateShiftStep = 15;
  double fMouseSensitivity = 1.0;
  bool fAutoCrop = false;
  TIECropAlgorithm fCropAlgorithm = iecaAngledPhoto;
  double fCurrentRotationRaw = 0;
  int32_t fCurrentRotation = 0;
  bool fFlipped = false;
  std::unique_ptr<TIEBitmap> fOriginalBitmap;
  std::unique_ptr<TIEBitmap> fPreviewBitmap;
  bool fImageIsPreview = false;
  double fActualZoom = 100;
  TPoint fMouseDownPos{};
  std::unique_ptr<TTimer> fUpdateTimer;
  bool fHaveRotated = false;
  TIEAntialiasMode fAntialiasMode = ierNone;
  TColor fBackgroundColor = TColor(-1);
  bool fFastPreview = false;
  bool fUseAntialiasOnPreview = false;
};
