// What the selection tools do with a press and a release of the left button on a selection: grip
// drags and the points of polygons.
#include "bitmap/mask.h"
#include "core/units.h"
#include "view/vevozad_view.h"

bool TVevozAdView::startSelectionGripDrag(int32_t X, int32_t Y, TShiftState Shift) {
  fSel.Resizing = fSel.Selected ? SelectionGripAt(X, Y, Shift) : ieNone;
  if (fSel.Resizing == ieNone) return false;
  const TIEVectorizedSelection& vs = *fSel.Vectorized;
  fSel.GripX1 = vs.RX1;
  fSel.GripY1 = vs.RY1;
  fSel.GripX2 = vs.RX2;
  fSel.GripY2 = vs.RY2;
  DoSelectionChanging();
  return true;
}

void TVevozAdView::endSelectionGripDrag() {
  fSel.Resizing = ieNone;
  if (fSel.Mask) fSel.Mask->Empty();
  EndSelect();
  syncBoxToPolygons();
  fUpdateReason = ieurSelectionChanged;
  Update();
}

void TVevozAdView::pressPolygonPoint(int32_t X, int32_t Y, TShiftState Shift, bool Lasso) {
  TIEVectorizedSelection& vs = *fSel.Vectorized;
  const TIEShiftLocks locks = fInteract.ShiftKeyLock;
  if (!fSel.PolySelecting) {
    if (Shift.Contains(ssShift) || locks.Contains(iessShift_AddToSel)) {
      vs.BeginNewPolygon(fSel.Intensity);
    } else if (Shift.Contains(ssCtrl) || locks.Contains(iessCtrl_SubFromSel)) {
      vs.BeginNewPolygon(0);
    } else if (!fSel.Options.Contains(iesoDisableOneClickDeselect)) {
      Deselect();
      vs.BeginNewPolygon(fSel.Intensity);
    }
  }
  // The aspect key keeps the new edge vertical, horizontal or diagonal.
  const int32_t n = PolySelCount();
  if ((Shift.Contains(ssAlt) || locks.Contains(iessAlt_MaintainAR)) && fSel.PolySelecting && n > 0) {
    const TPoint last = GetPolySel(n - 1);
    if (!TIEVectorizedSelection::IsBreak(last)) IESnapLineDirection(XBmp2Scr(last.X, true), YBmp2Scr(last.Y, true), X, Y);
  }
  AppendSelPoint(X, Y);
  fSel.PolySelecting = true;
  fSel.LassoSelecting = Lasso;
  DoSelectionChanging();
  UpdateHoverToolbar();
}
