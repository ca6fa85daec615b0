#pragma once
// TIEViewLayerInteraction: what the mouse does in the image view and how far a press got. A
// record the view reads and writes: the interaction modes (their layer items move, resize, rotate
// and create layers), the key locks, the look and geometry of layer boxes and grips, the cursors
// (the interaction hint is the overlay's, view_overlay.h), and the state of a press: where it
// began, the points of the drag and the scrolling that follows it. Making a written combination of modes consistent is here; the
// tools it enables are the view's.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "core/defs.h"
#include "platform/gui/colors.h"
#include "platform/gui/control.h"
#include "platform/gui/font_desc.h"
#include "platform/rtl/types.h"
#include "view/layer_drawing.h"
#include "view/view_types.h"

class TTimer;

// The pen of the boxes drawn around layers and of the rotation handle's stem.
struct TIELayerBoxPen {
  TPenStyle Style = psDot;
  TPenMode Mode = pmNot;
  int32_t Width = 1;
  TColor Color = clBlack;
};

// A combination of modes made consistent, and what its layer items do.
struct TIEInteractModes {
  TIEMouseInteract General;
  TIEMouseInteractLayers Layers;
  bool CreatingByDrag = false, CreatingByPoints = false, Transforming = false;
};

struct TIEViewLayerInteraction {
  TIEViewLayerInteraction();
  ~TIEViewLayerInteraction();

  // ---- Modes ----
  // Makes NewGeneral and NewLayers consistent: an exclusive item newly written wins over those
  // already in force and keeps only the items that combine with it; layer items shut out the
  // general items they exclude. LayersChanged: the layer set was the one written.
  // ShowRotationGrip: the layer option, which lets creating layers keep rotation.
  TIEInteractModes Resolve(TIEMouseInteract NewGeneral, TIEMouseInteractLayers NewLayers, bool LayersChanged,
                           bool ShowRotationGrip) const;
  // Puts Modes in force (the sets before a colour picker are kept to come back to). True when
  // the layers are to show their rotation grip: layers rotate by hand inside a selection mode.
  bool Apply(const TIEInteractModes& Modes);
  // The drag point and the predicted points follow a scroll of dx, dy.
  void ShiftTracking(int32_t dx, int32_t dy);

  // ---- Grips ----
  // The grips around Box (client coordinates), k + 1 for rectangle k: corners, sides (of the
  // turned corners when the drawing is rotated), the rotation centre at RotateCenter (0 .. 1 of
  // the box) and, with RotationGrip, the handle 6 grips away from the top side at the layer's
  // angle Rotate (its left and right -1 otherwise).
  std::array<TRect, 10> GripRects(const TRect& Box, const TPoint* RotatedCorners, double RotateCenterX,
                                  double RotateCenterY, double Rotate, bool RotationGrip) const;

  TIEMouseInteract General, PrevGeneral;
  TIEMouseInteractLayers Layers, PrevLayers;
  TIEShiftLocks ShiftKeyLock;
  TIEGripStyle GripStyle;
  TIELayerBoxPen BoxPen;
  int32_t SnapDist = 10;

  // ---- Cursors and the hint ----
  // One number for the zone cursor's size: width x 10000 + height from 10000 on, else both
  // sides; read back as the width alone when both sides are equal.
  int32_t ZoneCursorSizeCode() const;
  void SetZoneCursorSizeCode(int32_t Value);
  TCursor UserCursor = crDefault;
  // The cursor a drag put on the screen, 65535 for none.
  int32_t WasScreenCursor = 65535;
  bool AutoCursors = true;
  TIECursorShape ZoneCursor = iecsDefault, CurrZoneCursor = iecsDefault;
  TPoint ZoneCursorSize{50, 50};
  TPoint CurrZoneCursorSize{50, 50};  // the size of the cursor in force
  TRect ZoneCursorRect;  // where the last zone cursor was drawn

  // ---- A layer under the mouse ----
  // The layer being moved or rotated (-1: none) and the resize grip held (ieNone: none).
  int32_t MovingLayer = -1, RotatingLayer = -1;
  TIEGrip ResizingGrip = ieNone;
  bool IsMovingResizingRotatingLayer() const { return MovingLayer >= 0 || RotatingLayer >= 0 || ResizingGrip != ieNone; }
  // The drag on layers: whether it moved a layer, whether the move, resize or rotation has begun,
  // a rubber band selecting layers, the layer whose rotation centre is dragged (-1: none), the
  // rotation's start angle and centre, the box and aspect ratio a resize started from.
  bool LayerMoved = false, MovResRotLayerStarted = false, DragSelectingLayers = false;
  int32_t MovingRotationCenter = -1;
  double RotatingLayerOffset = 0;
  TDPoint RotatingLayerCenter{0, 0};
  TRect LyrResizingClientAreaBox;
  double LayersResizingAR = 1;

  // ---- The press ----
  bool Pressed = false;
  TMouseButton PressButton = mbLeft;
  int32_t MouseDownX = 0, MouseDownY = 0;
  // The press clamped to the image area (HSX0, HSY0) and to the bitmap (HSX1, HSY1): the anchor of
  // the rectangle being drawn.
  int32_t HSX0 = 0, HSY0 = 0, HSX1 = 0, HSY1 = 0;
  int32_t MMoveX = 0, MMoveY = 0, PredX = 0, PredY = 0, PredLX = 0, PredLY = 0;
  int32_t LastMouseMoveX = 0, LastMouseMoveY = 0;
  // The scroll position at the press.
  int32_t MDViewX = 0, MDViewY = 0;
  bool DoubleClicking = false;
  // The zoom filter put off while the press lasts.
  bool ZoomFilterLowered = false;
  TResampleFilter SavedZoomFilter = rfNone;
  // Scrolling while a drag is outside the image.
  bool MouseMoveScrolling = false;
  double MouseScrollRate = 1;
  std::unique_ptr<TTimer> MouseScrollTimer;
};
