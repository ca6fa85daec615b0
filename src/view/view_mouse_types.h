#pragma once
// The kinds of the view's mouse work: what a press is doing now, how a resized layer keeps its
// aspect, how fast layers are drawn while they move; and how the modifier keys read.
#include <cstdint>

#include "platform/gui/control.h"
#include "view/view_types.h"

enum TIEInteractionState : int {
  ieisNone = 0, ieisResizingSelection, ieisMovingSelection, ieisSelectingRect, ieisSelectingPolygon,
  ieisSelectingEllipse, ieisMovingLayer, ieisMovingLayerCenter, ieisRotatingLayer, ieisResizingLayer,
  ieisCreatingLayer, ieisMeasuring, ieisEditingLineLayer, ieisCreatingLineLayer, ieisBrushPainting, ieisRetouching,
  ieisCloning, ieisCropping, ieisTransforming, ieisRotatingImage
};

enum TIELayersResizeAspectRatio : int {
  iearDisabled = 0, iearALTKey = 1, iearAlways = 2, iearAlwaysOnCornerGrip = 3, iearLayerDefaultOnCornerGrip = 4
};

enum TIEFastDrawing : int { iefFast = 0, iefDelayed = 1, iefNormal = 2 };

// The modifier keys as the view reads them: held, or locked on by ShiftKeyLock. Shift adds to the
// selection, Ctrl takes away from it, Alt keeps the aspect.
inline bool IEAddingKey(TShiftState Shift, TIEShiftLocks Locks) {
  return Shift.Contains(ssShift) || Locks.Contains(iessShift_AddToSel);
}
inline bool IESubtractingKey(TShiftState Shift, TIEShiftLocks Locks) {
  return Shift.Contains(ssCtrl) || Locks.Contains(iessCtrl_SubFromSel);
}
inline bool IEAspectKey(TShiftState Shift, TIEShiftLocks Locks) {
  return Shift.Contains(ssAlt) || Locks.Contains(iessAlt_MaintainAR);
}
