#pragma once
// TIEViewSelectionState: the image view's own selection, a record the view reads and writes: how
// the selection is made (base, options, fixed size, aspect), what it is (the polygons, the mask
// they fill, the bounding box) and which shape the mouse is drawing now. The rectangle arithmetic
// and the mask handling are here; events, repaints and coordinates of the client area are the view's.
#include <cstdint>
#include <memory>

#include "components/attached_view.h"
#include "platform/rtl/types.h"
#include "view/layer_drawing.h"
#include "view/vectorized_selection.h"
#include "view/view_types.h"

class TIEMask;

struct TIEViewSelectionState {
  TIEViewSelectionState();
  ~TIEViewSelectionState();

  // The rectangle x1, y1 - x2, y2 (bitmap pixels) made a selection rectangle of a W x H bitmap:
  // the aspect (MaintainAspect: square; LockAspectRatio above 0: that width / height) applied,
  // shifted inside with Clip, corners ordered and clamped (right and bottom exclusive).
  TRect FitRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, bool MaintainAspect, bool Clip, int32_t W,
                int32_t H) const;
  // Adds R to the polygons by Op (replace empties them and the mask first) and makes the box
  // theirs.
  void AddRect(const TRect& R, TIESelOp Op);
  // The mask made W x H (one bit) when it is of another size or missing.
  void FitMask(int32_t W, int32_t H);
  // The polygons into the mask (W x H); a mask left empty drops the selection. False then.
  bool Rasterize(int32_t W, int32_t H);
  // No polygons, an empty mask, no box and no shape in progress.
  void Clear();
  // Ends the shape the mouse is drawing (not the move of the selection).
  void StopShapes() { PolySelecting = LassoSelecting = RectSelecting = CircSelecting = false; }

  // ---- How it is made ----
  // The mouse handlers work in client coordinates: the user's base waits in SavedBase while they
  // run (MouseDepth above 0), and the events they fire get it back for their handlers (BaseSwapped).
  // Outside the handlers both hold the user's base.
  TIESelectionBase Base = iesbClientArea, SavedBase = iesbClientArea;
  int32_t MouseDepth = 0;
  bool BaseSwapped = false;
  TIESelectionOptions Options{iesoAnimated, iesoSizeable, iesoMoveable, iesoCanScroll, iesoAllowMoveByKeyboard,
                              iesoCircleSizeable};
  // The fixed size (bitmap pixels) when LockAspectRatio is 0; -1: free.
  int32_t AbsWidth = 100, AbsHeight = 100;
  double LockAspectRatio = -1;
  int32_t Intensity = 1;

  // ---- What it is ----
  bool Selected = false;
  TRect Box;  // bounding box in bitmap pixels
  std::unique_ptr<TIEVectorizedSelection> Vectorized;
  std::unique_ptr<TIEMask> Mask;
  // The client rectangle the last rectangle outline was drawn on (corners inclusive).
  TRect LastRect;
  bool Visible = true;

  // ---- What the mouse is doing ----
  bool Inside = false;  // between BeginSelect and EndSelect
  bool PolySelecting = false, LassoSelecting = false, RectSelecting = false, CircSelecting = false;
  int32_t SelectMoving = -1;  // the grip of the selection being moved, -1 for none
  // The grip a drag resizes the selection by (ieNone: none) and the polygons' box when it began.
  TIEGrip Resizing = ieNone;
  int32_t GripX1 = 0, GripY1 = 0, GripX2 = 0, GripY2 = 0;
  bool RectMoving = false;
  // Where a drag of the black-and-white levels started, and the polygons a press began with.
  double BaseBlackValue = 0, BaseWhiteValue = 0;
  int32_t StartingPolyCount = 0;
};
