/*
 * Turns input into an angle and a flip flag, and those two into a new bitmap for the view. Keys
 * and setters change the state and call ApplyRotation at once, while a drag goes through
 * ScheduleRotation and leaves the last pass to the release. ApplyRotation puts back the saved
 * bitmap, or the reduced copy, and then has the view's processor flip and turn it. Whether
 * fOriginalBitmap exists tells if a sequence is open, so Reset must drop it before an accepted
 * result can be the base of a new turn.
 */
#include "view/tool_rotate.h"

#include <algorithm>
#include <string>

#include "bitmap/bitmap.h"
#include "components/vevozad_proc.h"
#include "core/geometry.h"
#include "core/message_words.h"
#include "core/message_words_ids.h"
#include "core/rounding.h"
#include "core/units.h"
#include "platform/gui/input_state.h"
#include "platform/gui/timer.h"
#include "platform/rtl/errors.h"
#include "processing/resample_bitmap.h"
#include "view/vevozad_view.h"
#include "view/tool_brush.h"

TIERotateToolInteraction::TIERotateToolInteraction(TVevozAdView* Parent) : TIEUserInteraction(Parent) {}

TIERotateToolInteraction::~TIERotateToolInteraction() = default;

void TIERotateToolInteraction::SetRotation(int32_t Value) {
  // Wrapping comes first, so that 270 is compared as -90 and the same angle given another way
  // costs no pass.
  const int32_t v = IEWrapAngle180Int(Value);
  if (v == fCurrentRotation) return;
  // The raw angle is set too, so a later drag goes on from here.
  fCurrentRotationRaw = v;
  fCurrentRotation = v;
  ApplyRotation(false);
}

void TIERotateToolInteraction::SetFlipped(bool Value) {
  if (Value == fFlipped) return;
  fFlipped = Value;
  ApplyRotation(false);
}

void TIERotateToolInteraction::SetEnabled(bool Value) {
  if (Value == fEnabled) return;
  fEnabled = Value;
  // On switching on, this drops an angle or flip set while the tool was off, which ApplyRotation
  // had not carried out.
  Reset();
  if (!Value) RestoreCursor();
}

// The view's bitmap back as it was (or as the reduced preview copy) before this pass turns it.
void TIERotateToolInteraction::restoreForPass(bool Preview) {
  TVevozAdView* v = fParent;
  if (Preview && fPreviewBitmap) {
    v->IEBitmap()->Assign(fPreviewBitmap.get());
    fImageIsPreview = true;
    return;
  }
  v->IEBitmap()->Assign(fOriginalBitmap.get());
  fImageIsPreview = false;
  // Fast previews have changed the zoom to suit the small copy; the full-size bitmap needs its
  // former zoom back.
  if (fPreviewBitmap) v->SetZoomEx(fActualZoom, ssBoth, false, false);
}

void TIERotateToolInteraction::ApplyRotation(bool Preview) {
  if (fUpdateTimer) fUpdateTimer->SetEnabled(false);
  if (!fEnabled) return;
  TVevozAdView* v = fParent;
  TVevozAdProc* proc = v->Proc();
  const bool autoUndo = proc->AutoUndo();
  proc->SetAutoUndo(false);
  fOwnChanges = true;
  v->LockPaint();
  // Restored whatever the processor does.
  struct TRestore {
    TIERotateToolInteraction* t;
    TVevozAdProc* proc;
    bool autoUndo;
    TCursor cursor;
    // The cursor put back here was read when the object was built, before the hourglass went up.
    ~TRestore() {
      proc->SetAutoUndo(autoUndo);
      t->fParent->UnlockPaint();
      t->fOwnChanges = false;
      t->fParent->SetTempCursor(cursor, false);
    }
  } restore{this, proc, autoUndo, v->Cursor()};
  // The wait cursor until the turn is done.
  v->SetTempCursor(crHourGlass, false);

  const bool first = !fOriginalBitmap;
  if (first) {
    fImageIsPreview = false;
    fOriginalBitmap = std::make_unique<TIEBitmap>(v->IEBitmap());
    fActualZoom = 100;
    if (autoUndo && v->LayerOptions().Contains(loAutoUndoChangesByUser))
      proc->SaveUndo(LookupMessageWord(fAutoCrop ? IEMsg_RotateAndCrop : IEMsg_Rotate), ieuImage, true,
                     fAutoCrop ? 85 : 84);
  }
  if (fFastPreview && Preview && !fPreviewBitmap && v->ZoomX() < 50) {
    fActualZoom = v->ZoomX();
    // 4000 pixels at a zoom of 25 become 1000. The sizes are held at 1 or more below, since a thin
    // image could round to 0.
    const int32_t w = int32_t(IERound(fOriginalBitmap->Width() * fActualZoom / 100));
    const int32_t h = int32_t(IERound(fOriginalBitmap->Height() * fActualZoom / 100));
    fPreviewBitmap =
        std::make_unique<TIEBitmap>(std::max(w, 1), std::max(h, 1), fOriginalBitmap->PixelFormat());
    _IEResampleBitmapTo(fOriginalBitmap.get(), fPreviewBitmap.get(), rfFastLinear, nullptr);
  }
  // The first pass turns the bitmap as it is, unless it is to turn the reduced copy.
  if (!first || (Preview && fPreviewBitmap)) restoreForPass(Preview);

  double a = fCurrentRotation;
  if (fFlipped) {
    proc->Flip(fdVertical);
    // The flip mirrors the picture, so the turn runs the other way: 30 becomes 330.
    a = 360 - a;
  }
  TIEAntialiasMode aa = fAntialiasMode;
  if (Preview && fAntialiasMode != ierNone && !fUseAntialiasOnPreview) {
    aa = ierNone;
    // Marks the rough result even when no reduced copy exists, so that the release makes a full
    // pass.
    fImageIsPreview = true;
  }
  TIEBitmap* b = v->IEBitmap();
  if (fAutoCrop)
    proc->RotateAndCrop(a, aa, b->Width() > 0 ? double(b->Height()) / b->Width() : 1.0, fCropAlgorithm);
  else
    proc->Rotate(a, aa, fBackgroundColor);
  // The small copy at 100 covers about the screen area of the original at its zoom: 1000 pixels
  // stand for 4000 at 25.
  if (Preview && fPreviewBitmap) {
    if (v->AutoShrink())
      v->Fit(true, 0);
    else
      v->SetZoomEx(100, ssBoth, false, false);
  }
}

void TIERotateToolInteraction::ScheduleRotation() {
  if (!fUpdateTimer) {
    fUpdateTimer = std::make_unique<TTimer>();
    fUpdateTimer->SetEnabled(false);
    fUpdateTimer->SetInterval(10);
    fUpdateTimer->OnTimer = [this](TObject*) { ApplyRotation(true); };
  }
  // Off and on again restarts the wait. The tick reads the angle then in force, so a burst of
  // moves costs one pass with the newest value.
  fUpdateTimer->SetEnabled(false);
  fUpdateTimer->SetEnabled(true);
}

bool TIERotateToolInteraction::MouseDownExclusive(TMouseButton Button, TShiftState, int32_t X, int32_t Y) {
  if (Button != mbLeft) return false;
  if (!fParent->IsIEBitmapValid(false)) throw EIEException(IEToolText("Please select image layer"));
  fMouseDownPos = {X, Y};
  fHaveRotated = false;
  fActive = true;
  // A preview copy made at another zoom no longer matches.
  if (fPreviewBitmap && IETrunc(fParent->ZoomX()) != IETrunc(fActualZoom)) fPreviewBitmap.reset();
  DoUserInteraction(ieiRotateStart, 0);
  return true;
}

void TIERotateToolInteraction::setQuadrantCursor(int32_t X, int32_t Y) {
  TIEBitmap* b = fParent->IEBitmap();
  if (!b) return;
  const int32_t bx = fParent->XScr2Bmp(X), by = fParent->YScr2Bmp(Y);
  const int32_t cx = b->Width() / 2, cy = b->Height() / 2;
  // On a centre line no quarter applies and the cursor stays as it is.
  if (bx == cx || by == cy) return;
  SetTempCursor(IERotateQuadrantCursor(bx < cx, by < cy));
}

bool TIERotateToolInteraction::MouseMoveExclusive(TShiftState Shift, int32_t X, int32_t Y, bool Captured) {
  setQuadrantCursor(X, Y);
  if (!Captured || fMouseRotateStep < 1) return false;
  TVevozAdView* v = fParent;
  // Measured from the previous event, since fMouseDownPos moves along at the end. The signs below
  // make an anticlockwise circle add up: right of the middle going up counts positive, above it
  // going left does.
  double dx = (X - fMouseDownPos.X) * fMouseSensitivity, dy = (Y - fMouseDownPos.Y) * fMouseSensitivity;
  // Circling around the control's middle turns the image one way.
  if (X > v->ClientWidth() / 2) dy = -dy;
  if (Y < v->ClientHeight() / 2) dx = -dx;
  // Kept unsnapped and unwrapped, so small moves are not lost: at a sensitivity of 0.25 four
  // pixels make one degree.
  fCurrentRotationRaw += dx + dy;
  int32_t r = int32_t(IETrunc(fCurrentRotationRaw));
  const bool shift = Shift.Contains(ssShift) || v->ShiftKeyLock().Contains(iessShift_RotateLock);
  if (shift && fMouseRotateShiftStep > 1)
    r = IESnapToGrid(0, 0, fCurrentRotationRaw, fMouseRotateShiftStep);
  else if (fMouseRotateStep > 1)
    r = IESnapToGrid(0, 0, fCurrentRotationRaw, fMouseRotateStep);
  r = IEWrapAngle180Int(r);
  v->SetInteractionHintEx(84, std::to_string(r) + "\u00B0", X, Y, "0000\u00B0", false);
  if (r != fCurrentRotation) {
    fHaveRotated = true;
    fCurrentRotation = r;
    ScheduleRotation();
    v->Invalidate();
    DoUserInteraction(ieiRotating, r);
  }
  fMouseDownPos = {X, Y};
  return true;
}

bool TIERotateToolInteraction::MouseUpExclusive(TMouseButton, TShiftState, int32_t X, int32_t Y) {
  // Any release ends the drag, also one that turned nothing.
  fActive = false;
  if (!fHaveRotated) return false;
  fParent->SetInteractionHint("", X, Y, "", false);
  // A preview still waiting for its tick is made final now rather than after the release.
  if (fImageIsPreview || (fUpdateTimer && fUpdateTimer->Enabled()))
    ApplyRotation(false);
  else
    fParent->Invalidate();
  DoUserInteraction(ieiRotateEnd, 0);
  return true;
}

void TIERotateToolInteraction::VirtualKey(uint32_t VKey, uint32_t KeyData, bool KeyDown) {
  TIEUserInteraction::VirtualKey(VKey, KeyData, KeyDown);
  if (!KeyDown || !fParent->KeyboardShortcuts() || fKeyboardRotateStep < 1) return;
  if (VKey == uint32_t(VK_LEFT) || VKey == uint32_t(VK_RIGHT)) {
    DoUserInteraction(ieiRotateStart, 0);
    // SetRotation wraps, so a step of 90 to the right from 180 ends at -90, and the event after it
    // reports the wrapped angle.
    SetRotation(fCurrentRotation + (VKey == uint32_t(VK_LEFT) ? -fKeyboardRotateStep : fKeyboardRotateStep));
    DoUserInteraction(ieiRotating, fCurrentRotation);
    DoUserInteraction(ieiRotateEnd, 0);
  } else if (VKey == uint32_t(VK_UP) || VKey == uint32_t(VK_DOWN)) {
    SetFlipped(!fFlipped);
    DoUserInteraction(ieiFlipped, 0);
  }
}

void TIERotateToolInteraction::Cancel() {
  if (!fFlipped && fCurrentRotation == 0) return;
  fFlipped = false;
  fCurrentRotation = 0;
  fCurrentRotationRaw = 0;
  ApplyRotation(false);
  DoUserInteraction(ieiRotateCanceled, 0);
}

void TIERotateToolInteraction::Reset() {
  // A tick left pending would take the accepted bitmap for a new original and open a sequence
  // nobody asked for.
  if (fUpdateTimer) fUpdateTimer->SetEnabled(false);
  fOriginalBitmap.reset();
  fPreviewBitmap.reset();
  fImageIsPreview = false;
  fCurrentRotationRaw = 0;
  fCurrentRotation = 0;
  fFlipped = false;
}
