// The brush-like tools' settings, dab size and opacity under pen pressure, the brush cursor, and
// mouse and pen input.
#include "view/tool_cursor.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "bitmap/bitmap.h"
#include "bitmap/mesh_warp.h"
#include "components/vevozad_proc.h"
#include "core/geometry.h"
#include "core/rounding.h"
#include "platform/gui/cursors.h"
#include "platform/gui/timer.h"
#include "platform/rtl/errors.h"
#include "view/tool_brush.h"
#include "view/vevozad_view.h"

// Both strengths stay within 0..1, which keeps the pressure formulas from turning a light touch
// into a negative size or opacity.
void TIEPenOptions::SetBrushSizeStrength(double Value) { fBrushSizeStrength = std::clamp(Value, 0.0, 1.0); }
void TIEPenOptions::SetOpacityStrength(double Value) { fOpacityStrength = std::clamp(Value, 0.0, 1.0); }

TIECursorToolInteraction::TIECursorToolInteraction(TVevozAdView* Parent)
    : TIEUserInteraction(Parent), fPenEffects(std::make_unique<TIEPenOptions>()) {
  fCancelOnModeChange = true;
  reseed();
}

TIECursorToolInteraction::~TIECursorToolInteraction() = default;

// ---- Settings ----

void TIECursorToolInteraction::SetBrushShape(TIECursorShape Value) {
  // The request is first bent to what the tool supports, then compared, so asking again for an
  // unsupported shape that maps to the current one does not rebuild the cursor.
  if (inRetouchMode(iermWarp)) {
    if (Value == iecsRectangle || Value == iecsRoundRect) Value = iecsCircle;
  } else if (isClone()) {
    Value = iecsRectangle;
  } else if (isRetouch() && Value == iecsRoundRect) {
    Value = iecsRectangle;
  }
  if (Value == fBrushShape) return;
  fBrushShape = Value;
  UpdateBrushCursor();
}

int32_t TIECursorToolInteraction::BrushSize() const {
  // Equal sides are reported as one number, unequal ones packed as width * 10000 + height: 30 by
  // 20 reads 300020, 30 by 30 reads 30.
  return fBrushSize.X == fBrushSize.Y ? fBrushSize.X : fBrushSize.X * 10000 + fBrushSize.Y;
}

void TIECursorToolInteraction::SetBrushSize(int32_t Value) {
  if (Value == BrushSize()) return;
  // Undoes the packing: 300020 becomes 30 by 20, and a value below 10000 sets both sides. Each
  // side must be below 10000 to survive the round trip.
  fBrushSize = Value >= 10000 ? TPoint{Value / 10000, Value % 10000} : TPoint{Value, Value};
  UpdateBrushCursor();
}

void TIECursorToolInteraction::SetBrushWidth(int32_t Value) {
  if (Value == fBrushSize.X) return;
  fBrushSize.X = Value;
  UpdateBrushCursor();
}

void TIECursorToolInteraction::SetBrushHeight(int32_t Value) {
  if (Value == fBrushSize.Y) return;
  fBrushSize.Y = Value;
  UpdateBrushCursor();
}

void TIECursorToolInteraction::SetBrushFill(TIEBrushFill Value) {
  if (Value == fBrushFill) return;
  fBrushFill = Value;
  UpdateBrushCursor();
}

void TIECursorToolInteraction::SetBrushRotate(double Value) {
  if (Value == fBrushRotate) return;
  fBrushRotate = Value;
  UpdateBrushCursor();
}

void TIECursorToolInteraction::SetBrushPreview(bool Value) {
  if (Value == fBrushPreview) return;
  fBrushPreview = Value;
  UpdateBrushCursor();
}

// ---- What is in force ----

TIEBrushFill TIECursorToolInteraction::CurrentBrushFill() const {
  // Temporary erasing overrides the chosen fill without changing it. An image fill is reported
  // only when an image with a width exists, so callers that get iebfImage may use fBrushImage
  // without a null check.
  if (fTemporaryEraseMode) return iebfEraser;
  if (fBrushFill == iebfImage && (!fBrushImage || fBrushImage->Width() == 0)) return iebfSolid;
  return fBrushFill;
}

TIECursorShape TIECursorToolInteraction::CurrentBrushShape() const {
  // The stored shape is resolved again at each use, because the fill and retouch mode it depends
  // on can change after it was set.
  if (inRetouchMode(iermWarp)) return iecsCircle;
  const TIECursorShape s = fBrushShape;
  if (s == iecsDefault) return isBrush() && CurrentBrushFill() == iebfImage ? iecsRectangle : iecsCircle;
  if (s == iecsRoundRect) {
    if (!isBrush()) return iecsRectangle;
    const TIEBrushFill f = CurrentBrushFill();
    const bool round = f == iebfSolid || f == iebfGradient || f == iebfSpray || f == iebfTexturedSpray;
    return round ? iecsRoundRect : iecsRectangle;
  }
  return s;
}

namespace {
// The dab side of the stored side Stored and base side Base under pressure P with strength S.
int32_t pressedSide(int32_t Stored, int32_t P, double S) {
  // Full pressure, 1024, leaves the side as stored; less pressure takes off a share scaled by the
  // strength. A side of 40 at pressure 512 and strength 0.5 loses 10 and becomes 30. The result is
  // at least 1.
  return std::max<int32_t>(1, int32_t(IERound(Stored - (1024.0 - P) / 1024.0 * Stored * S)));
}
} // namespace

int32_t TIECursorToolInteraction::currentSide(bool Horizontal) const {
  const int32_t stored = Horizontal ? fBrushSize.X : fBrushSize.Y;
  int32_t b;
  const TIEBrushFill f = CurrentBrushFill();
  if (f == iebfImage && fBrushImageSizeLocked) {
    int32_t w, h;
    // With the size locked, the dab is the whole image, so its side is that of the image after
    // rotation and the stored size is not used.
    IEGetRotatedSize(fBrushImage->Width(), fBrushImage->Height(), fBrushRotate, w, h);
    b = Horizontal ? w : h;
  } else if (f == iebfImage) {
    // An image brush is not stretched beyond its image. The inner max keeps the upper limit from
    // falling below 1, which std::clamp requires.
    b = std::clamp(stored, 1, std::max(1, Horizontal ? fBrushImage->Width() : fBrushImage->Height()));
  } else {
    b = std::max(1, stored);
  }
  // Mouse strokes, the eraser, smudge and motion blur ignore pressure.
  if (!fPenMode || f == iebfEraser || inRetouchMode(iermSmudge) || inRetouchMode(iermMotionBlur)) return b;
  return pressedSide(stored, fPenCurrentSizePressure, fPenEffects->BrushSizeStrength());
}

int32_t TIECursorToolInteraction::CurrentBrushSizeX() const { return currentSide(true); }
int32_t TIECursorToolInteraction::CurrentBrushSizeY() const { return currentSide(false); }

double TIECursorToolInteraction::CurrentOpacity() const {
  if (!fPenMode) return 1.0;
  const double s = fPenEffects->OpacityStrength();
  // The factor 1.33 reaches full opacity at a pressure of about 770 rather than 1024, and min caps
  // what lies above. At strength 1, a pressure of 385 gives about 0.5; at strength 0 the result is
  // 1 at any pressure.
  return std::min(1.0, 1 - (1024 - 1.33 * fPenCurrentOpacPressure) / 1024 * s);
}

void TIECursorToolInteraction::rotatedDabBox(int32_t& W, int32_t& H) const {
  const TIEBrushFill f = CurrentBrushFill();
  // For the other fills, and without rotation, W and H are left as they came in.
  if (fBrushRotate == 0 || (f != iebfSolid && f != iebfGradient)) return;
  double rw, rh;
  IEGetRotatedExtentF(W, H, fBrushRotate, rw, rh);
  W = int32_t(IERound(rw));
  H = int32_t(IERound(rh));
}

// ---- Cursor ----

void TIECursorToolInteraction::UpdateBrushCursor() {
  if (!fParent || !fParent->AutoCursors()) return;
  if (!fEnabled) {
    // The view's cursor is shared by the cursor tools, so a disabled tool resets it only when no
    // other one is enabled.
    if (!fParent->IsAnyCursorToolEnabled()) fParent->IE_SetCurrentZoneCursor(iecsDefault, 0, 0, nullptr);
    return;
  }
  if (!isBrush()) {
    fParent->IE_SetCurrentZoneCursor(CurrentBrushShape(), BrushWidth(), BrushHeight(), nullptr);
    return;
  }
  int32_t w = CurrentBrushSizeX(), h = CurrentBrushSizeY();
  if (fBrushRotate != 0) {
    rotatedDabBox(w, h);
    // A rotated brush gets a square cursor box with the longer side, so the turned dab fits in
    // both directions.
    w = h = std::max(w, h);
  }
  std::unique_ptr<TIEBitmap> preview;
  const TIEBrushFill f = CurrentBrushFill();
  if (fBrushPreview && f != iebfEraser && f != iebfSmartEraser) preview = GetBrushPreview();
  fParent->IE_SetCurrentZoneCursor(CurrentBrushShape(), w, h, preview.get());
}

void TIECursorToolInteraction::SetEnabled(bool Value) {
  if (Value == fEnabled) return;
  fEnabled = Value;
  // The overlay is dropped on enabling as well as disabling, so no half-finished stroke carries
  // over.
  ClearOverlay();
  UpdateBrushCursor();
}

void TIECursorToolInteraction::ClearOverlay() {
  fCurrentOverlay.reset();
  fBrushTempSrc.reset();
}

void TIECursorToolInteraction::cancelStroke(TIEUserInteractionEvent Event) {
  // The overlay goes first, so the repaint that follows shows the picture without the cancelled
  // stroke.
  ClearOverlay();
  if (fParent) fParent->Invalidate();
  DoUserInteraction(Event, 0);
}

// ---- Pen ----

void TIECursorToolInteraction::PointerEvent(TIEPointerEventType Event, TMouseButton Button, TShiftState Shift,
                                            int32_t X, int32_t Y, int32_t Pressure) {
  if (!fParent) return;
  fParent->AddToPendingInvalidateRect(TRect{0, 0, 0, 0}, true);
  // Marks the stroke as the pen's and notes the time. The mouse handlers read both and swallow
  // mouse events that arrive alongside the pen's, which would otherwise paint twice.
  fPenMode = true;
  fPenModeLast = IETickCount();
  const bool e = Button == mbRight &&
                 (fPenEffects->BrushSizeEnabled() != enFalse || fPenEffects->OpacityEnabled() != enFalse);
  // Switching between painting and erasing in mid-stroke ends the current stroke and begins
  // another. The flag is set between the two calls because DoMouseUp clears it.
  if (Event == iepeMove && fTemporaryEraseMode != e) {
    DoMouseUp(mbLeft, Shift, X, Y);
    fTemporaryEraseMode = e;
    DoMouseDown(mbLeft, Shift, X, Y);
  }
  // On release the flag keeps its value, so DoMouseUp finishes the stroke in the mode it was drawn
  // in.
  if (Event != iepeUp) fTemporaryEraseMode = e;
  // An effect that is on uses the pen's pressure; on automatic it does so while its key is held,
  // Alt for size and Ctrl for opacity. Otherwise 1024 stands for full pressure.
  const auto pressureOf = [&](TIEEnabled Enabled, TShiftStateItem Key) {
    return Enabled == enTrue || (Enabled == enAuto && Shift.Contains(Key)) ? Pressure : 1024;
  };
  const int32_t ps = pressureOf(fPenEffects->BrushSizeEnabled(), ssAlt);
  const int32_t po = pressureOf(fPenEffects->OpacityEnabled(), ssCtrl);
  if (Event != iepeUp && (ps != fPenCurrentSizePressure || po != fPenCurrentOpacPressure)) {
    const int32_t m = std::max(1, std::min(BrushWidth(), BrushHeight()));
    // The temporary source is dropped only when pressure changes by a noticeable step, to spare
    // work on small tremors. Integer division forms the steps: with a 20 pixel brush, 500 and 509
    // both give 50, while 510 gives 51. The pressures themselves are stored on any change.
    const bool sizeStep = (fPenCurrentSizePressure * 2) / m != (ps * 2) / m;
    const bool opacStep = fPenCurrentOpacPressure / 10 != po / 10;
    if ((sizeStep || opacStep) && !isRetouch()) fBrushTempSrc.reset();
    fPenCurrentSizePressure = ps;
    fPenCurrentOpacPressure = po;
  }
  bool handled = false;
  switch (Event) {
  case iepeDown: handled = DoMouseDown(mbLeft, Shift, X, Y); break;
  case iepeMove: handled = DoMouseMove(Shift, X, Y, true); break;
  case iepeUp: handled = DoMouseUp(Button, Shift, X, Y); break;
  default: break;
  }
  // The clone and retouch outlines are drawn at the pointer: it follows the pen.
  if ((isClone() || isRetouch()) && (Event == iepeDown || Event == iepeMove || Event == iepeUp))
    IESetPointerPos(fParent, TPoint{X, Y});
  if (handled) fParent->InvalidatePendingRect();
}

// ---- Mouse ----

bool TIECursorToolInteraction::MouseDownExclusive(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  // A mouse press more than 333 ticks after the last pen event ends pen mode. Moves and releases
  // only read the flag, so they do not end it.
  if (std::llabs(IETickCount() - fPenModeLast) > 333) fPenMode = false;
  if (fPenMode) return true;
  fTemporaryEraseMode = false;
  if (Button == mbRight && fRightButtonEraser == enTrue) {
    // DoMouseDown accepts the left button alone, so the right button is passed on as left with the
    // erase flag telling them apart.
    fTemporaryEraseMode = true;
    Button = mbLeft;
  }
  return DoMouseDown(Button, Shift, X, Y);
}

bool TIECursorToolInteraction::MouseMoveExclusive(TShiftState Shift, int32_t X, int32_t Y, bool Captured) {
  if (fPenMode) return true;
  const bool handled = DoMouseMove(Shift, X, Y, Captured);
  // What the move painted (and the clone's source outline) is shown at the next paint.
  fParent->InvalidatePendingRect();
  return handled;
}

bool TIECursorToolInteraction::MouseUpExclusive(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (fPenMode) return true;
  return DoMouseUp(Button, Shift, X, Y);
}

namespace {
bool snapping(TVevozAdView* v, TShiftState Shift) {
  return Shift.Contains(ssShift) || v->ShiftKeyLock().Contains(iessShift_MoveSnapping);
}
// A rectangle with Left and Right both 0 is the paint methods' sign that nothing was drawn.
bool drawn(const TRect& R) { return R.Left != 0 || R.Right != 0; }
} // namespace

bool TIECursorToolInteraction::DoMouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (Button != mbLeft) return false;
  if (!fParent->IsIEBitmapValid(true)) throw EIEException(IEToolText("Please select image layer"));
  fLastStepPt = TPoint{-1, -1};
  const int32_t x = fParent->XScr2Bmp(X, true), y = fParent->YScr2Bmp(Y, true);
  fSnapOffset = TPoint{0, 0};
  if (snapping(fParent, Shift)) {
    // The snapping grid is as wide as the smaller side of the dab, but at least 10 pixels.
    const int32_t g = std::max(10, std::min(CurrentBrushSizeX(), CurrentBrushSizeY()));
    // Keeps the press's distance from the nearest grid point, so snapped moves stay in line with
    // where the stroke began. A press at 47 with a grid of 20 gives 7; a later move to 95 snaps to
    // 100 and paints at 107.
    fSnapOffset = TPoint{x - int32_t(IERound(double(x) / g)) * g, y - int32_t(IERound(double(y) / g)) * g};
  }
  if (!drawn(BeginPaint(x, y, true))) return false;
  fActive = true;
  DoUserInteraction(isClone() ? ieiCloneStart : isRetouch() ? ieiRetouchStart : ieiPaintStart, 0);
  return true;
}

bool TIECursorToolInteraction::DoMouseMove(TShiftState Shift, int32_t X, int32_t Y, bool Captured) {
  bool handled = false;
  if (Captured || fTemporaryEraseMode) {
    int32_t x = fParent->XScr2Bmp(X, true), y = fParent->YScr2Bmp(Y, true);
    if (snapping(fParent, Shift)) {
      const int32_t g = std::max(10, std::min(CurrentBrushSizeX(), CurrentBrushSizeY()));
      x = int32_t(IERound(double(x) / g)) * g + fSnapOffset.X;
      y = int32_t(IERound(double(y) / g)) * g + fSnapOffset.Y;
    }
    TRect r{0, 0, 0, 0};
    const TIEBrushFill f = CurrentBrushFill();
    const bool spray = isBrush() && (f == iebfSpray || f == iebfTexturedSpray);
    if (fPaintMode == iepmContinuous) {
      // Repeating the same point adds nothing to an existing overlay, except for sprays, which
      // keep adding while the pointer rests.
      if (!fCurrentOverlay || !(TPoint{x, y} == fLastPaintPt) || spray) r = AddToPaint(x, y);
    } else if (fPaintMode == iepmDiscrete) {
      TVevozAdProc* proc = fParent->Proc();
      const bool undo = proc->AutoUndo();
      // Automatic undo is switched off for the dabs painted on moves, so they do not each record a
      // step. The previous setting is restored on both paths, including when painting throws.
      proc->SetAutoUndo(false);
      try {
        r = BeginPaint(x, y, false);
      } catch (...) {
        proc->SetAutoUndo(undo);
        throw;
      }
      proc->SetAutoUndo(undo);
    }
    handled = drawn(r);
    // The smart eraser and warp refresh the whole view and raise no progress event; the others
    // mark just the painted rectangle for repainting.
    const bool direct = (isBrush() && f == iebfSmartEraser) || inRetouchMode(iermWarp);
    if (direct) {
      if (handled) fParent->Update();
    } else if (handled && fCurrentOverlay) {
      fParent->AddToPendingInvalidateRect(r, false);
      DoUserInteraction(isClone() ? ieiCloning : isRetouch() ? ieiRetouching : ieiPainting, 0);
      if (fFeathering >= 1 && fParent->DelayDisplaySelection()) fParent->IE_SetSelIsStable(false);
    }
  }
  fClonePointerPt = TPoint{X, Y};
  if (isClone() && fEnabled && fParent->AutoCursors() && fCloneState != ieclUnselected) {
    TPoint c;
    // Once the destination is chosen, the source outline follows the pointer at a fixed offset;
    // before that it stays on the chosen source point. The offset is in bitmap pixels, so 30 at
    // zoom 200 is 60 on screen.
    if (fCloneState == ieclDestSelected)
      c = TPoint{X + int32_t(IETrunc(fCloneSourceOffset.X * fParent->ZoomX() / 100)),
                 Y + int32_t(IETrunc(fCloneSourceOffset.Y * fParent->ZoomY() / 100))};
    else
      c = TPoint{fParent->XBmp2Scr(fCloneSourcePt.X, true), fParent->YBmp2Scr(fCloneSourcePt.Y, true)};
    const int32_t hw = int32_t(IETrunc(BrushWidth() * fParent->ZoomX() / 100));
    const int32_t hh = int32_t(IETrunc(BrushHeight() * fParent->ZoomY() / 100));
    fParent->AddToPendingInvalidateRect(TRect{c.X - hw, c.Y - hh, c.X + hw, c.Y + hh}, false);
    // The outline's previous place is repainted along with the new one, or the old outline would
    // stay behind.
    fParent->AddToPendingInvalidateRect(fCloneLastSourceRect, false);
    fCloneLastSourceRect = TRect{0, 0, 0, 0};
  }
  return handled;
}

bool TIECursorToolInteraction::DoMouseUp(TMouseButton, TShiftState, int32_t, int32_t) {
  bool result = false;
  try {
    if (drawn(EndPaint())) {
      // The end event is raised while fActive and the erase flag still hold, so a handler can see
      // what kind of stroke ended. If EndPaint throws, no event is raised but both flags are still
      // cleared, so the next stroke starts fresh.
      DoUserInteraction(isClone() ? ieiCloneEnd : isRetouch() ? ieiRetouchEnd : ieiPaintEnd, 0);
      result = true;
    }
  } catch (...) {
    fTemporaryEraseMode = false;
    fActive = false;
    throw;
  }
  fTemporaryEraseMode = false;
  fActive = false;
  return result;
}
