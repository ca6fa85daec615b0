#pragma once
// TIECropToolInteraction: the interactive crop of the image view. The user drags a frame over the
// current layer, sizes it with eight grips, moves it, turns it about its centre and applies it
// (Enter or Enact): a turned rectangle, or in perspective mode a free quadrilateral that is
// straightened. The frame is kept in three forms: the screen polygon (client pixels, before the
// turn), the rotated polygon (what is drawn and hit) and the bitmap polygon (what survives zoom
// and scroll). Corners are always top-left, top-right, bottom-right, bottom-left.
#include <array>
#include <cstdint>

#include "core/defs.h"
#include "core/iset.h"
#include "view/user_interaction.h"

enum TIECropToolInteractionState : uint8_t {
  iectisUNSELECTED = 0,
  iectisCREATING = 1,
  iectisSELECTED = 2,
  iectisTOP_LEFT_SIZE = 3,
  iectisTOP_SIZE = 4,
  iectisTOP_RIGHT_SIZE = 5,
  iectisRIGHT_SIZE = 6,
  iectisBOTTOM_RIGHT_SIZE = 7,
  iectisBOTTOM_SIZE = 8,
  iectisBOTTOM_LEFT_SIZE = 9,
  iectisLEFT_SIZE = 10,
  iectisROTATE = 11,
  iectisMOVING = 12
};
enum TIECropToolInteractionMode : int { iectmRECTANGLE = 0, iectmPERSPECTIVE = 1 };
enum TIECropToolOption : int {
  iecoAllowResizing = 0,
  iecoAllowRotating,
  iecoAllowMoving,
  iecoSideGripsRespectLocks,
  iecoSizeLocksAreMinimums,
  iecoLimitToBounds,
  iecoAllowPerspectiveWraps,
  iecoRotationGrip
};
using TIECropToolOptions = TIESet<TIECropToolOption, 8>;

class TIECropToolInteraction : public TIEUserInteraction {
public:
  explicit TIECropToolInteraction(TVevozAdView* Parent);

  TIECropToolOptions Options() const { return fOptions; }
  void SetOptions(TIECropToolOptions Value) { fOptions = Value; }
  TIECropToolInteractionMode Mode() const { return fMode; }
  // Leaving perspective mode turns the quadrilateral into the rectangle whose edges are the larger
  // coordinate of each pair of corners.
  void SetMode(TIECropToolInteractionMode Value);
  bool DrawGuides() const { return fDrawGuides; }
  void SetDrawGuides(bool Value) { fDrawGuides = Value; }
  // Below 1: twice the view's selection grip size.
  int32_t GripSize() const;
  void SetGripSize(int32_t Value) { fGripSize = Value; }
  TIEAntialiasMode AntialiasMode() const { return fAntialiasMode; }
  void SetAntialiasMode(TIEAntialiasMode Value) { fAntialiasMode = Value; }
  // Width : height; 0 or below: free.
  double LockAspectRatio() const { return fLockAspectRatio; }
  void SetLockAspectRatio(double Value) { fLockAspectRatio = Value; }
  // In bitmap pixels; 0: free.
  int32_t LockWidth() const { return fLockWidth; }
  void SetLockWidth(int32_t Value) { fLockWidth = Value; }
  int32_t LockHeight() const { return fLockHeight; }
  void SetLockHeight(int32_t Value) { fLockHeight = Value; }
  // Degrees; positive turns the frame counter-clockwise on screen. Set without a repaint.
  double Rotation() const { return fRotation; }
  void SetRotation(double Value) { fRotation = Value; }
  TIECropToolInteractionState State() const { return fState; }
  bool Selected() const { return fState == iectisSELECTED; }
  // False while selected cancels; anything else does nothing.
  void SetSelected(bool Value);
  TIEDPointArray ScreenPolygon() const { return {fScreenPolygon.begin(), fScreenPolygon.end()}; }
  TIEDPointArray BitmapPolygon() const { return {fBitmapPolygon.begin(), fBitmapPolygon.end()}; }
  TIEDPointArray RotatedPolygon() const { return {fRotatedPolygon.begin(), fRotatedPolygon.end()}; }
  // The rotated polygon in bitmap pixels.
  TIEDPointArray RotatedBitmapPolygon() const;
  // The frame in bitmap pixels, selected; the screen polygon follows at the next paint.
  void SetBitmapPolygon(const TRect& Rect);
  // Client rectangles of the grips (index: state - iectisTOP_LEFT_SIZE, the rotation grip last).
  const std::array<TRect, 9>& GripRects() const { return fGripRects; }
  bool Crop() { return Enact(); }

  bool MouseDownExclusive(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  bool MouseMoveExclusive(TShiftState Shift, int32_t X, int32_t Y, bool Captured) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void PaintBackBuffer(TIEBitmap* BackBuffer) override;
  bool NeedBackBufferUpdate() override { return fState != iectisUNSELECTED; }
  bool Enact() override;
  void Cancel() override;
  void Reset() override;

private:
  using TQuad = std::array<TDPoint, 4>;
  enum TAnchor { aNone, aNear, aFar };

  void clearArea();
  void updateBitmapPolygon();
  void updateScreenFromBitmap();
  void updateRotatedPolygon();
  void updateGrips();
  int32_t hitTest(int32_t X, int32_t Y) const;
  void setCursorAt(int32_t X, int32_t Y);
  void dragCreate(int32_t X, int32_t Y, bool HoldAspect);
  void dragSide(int32_t X, int32_t Y, bool HoldAspect);
  void dragCorner(int32_t X, int32_t Y, bool HoldAspect);
  bool dragRotate(TShiftState Shift, int32_t X, int32_t Y);
  void dragMove(int32_t X, int32_t Y);
  void applySizeLocks(TAnchor H, TAnchor V);
  void correctAspect(TIECropToolInteractionState Grip);
  TDRect bounds() const;
  TDPoint clampPoint(double X, double Y) const;
  TDPoint boundedTo(TDPoint From, TDPoint To) const;
  void limitPolygon();

  TQuad fScreenPolygon{}, fBitmapPolygon{}, fRotatedPolygon{};
  double fRotation = 0;
  TIECropToolInteractionState fState = iectisUNSELECTED;
  bool fSelectionValid = false;
  TPoint fMouseDownCoords{};
  TQuad fMouseDownScreenPolygon{}, fMouseDownRotatedPolygon{};
  double fMouseDownRotation = 0;
  std::array<TRect, 9> fGripRects{};
  double fAspectRatio = 0;
  TIECropToolOptions fOptions{iecoAllowResizing, iecoAllowRotating, iecoAllowMoving};
  bool fDrawGuides = true;
  int32_t fGripSize = -1;
  TIEAntialiasMode fAntialiasMode = ierFast;
  TIECropToolInteractionMode fMode = iectmRECTANGLE;
  double fLockAspectRatio = -1.0;
  int32_t fLockWidth = 0, fLockHeight = 0;
};
