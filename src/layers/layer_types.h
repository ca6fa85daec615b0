#pragma once
// Small types shared by the layer kinds, the view's layer stack and the tools.
#include <cstdint>
#include <string>

#include "core/string_helpers.h"
#include "platform/rtl/iset.h"

enum TIELayerKind : int { ielkImage = 0, ielkShape = 1, ielkLine = 2, ielkPolyline = 3, ielkText = 4, ielkAngle = 5 };

enum TIELayerFeatures : int {
  ielfBorder = 0, ielfFill = 1, ielfGradient = 2, ielfRotation = 3, ielfMoveRotationCenter = 4,
  ielfTextEditing = 5, ielfPointEditing = 6, ielfShape = 7, ielfAspectRatio = 8, ielfFont = 9
};

// How a polyline drawn with the mouse closes when it is finished.
enum TIEPolylineClosingMode : int { iecmManual = 0, iecmOnNearFinish = 1, iecmAlways = 2 };

enum TIERulerMode : int { iermNone = 0, iermHintOnly = 1, iermLabel = 2 };
// Which angle the mouse turns on a text layer: its border, its text or both.
enum TIERotateMode : int { iermShapeOnly = 0, iermTextOnly = 1, iermBoth = 2 };
enum TIERulerAspect : int { ierDefault = 0, ierLength = 1, ierArea = 2 };
enum TIEPointBase : int { iepbRange = 0, iepbClientArea = 1, iepbBitmap = 2 };
// Commands of SetTextProperties.
enum TIETextAdjustment : int {
  ietaSetFontSize = 0, ietaAdjustFontSize, ietaPromptForFont, ietaSetAlignment, ietaSetLayout, ietaToggleStyle,
  ietaPromptForColor, ietaPromptForFontSize, ietaRemoveFormatting
};

enum TIEScaleLockingItem : int { ieslBorder = 0, ieslFont = 1, ieslSize = 2 };
using TIEScaleLocking = TIESet<TIEScaleLockingItem, 8>;

// The view's layer options.
enum TIELayerOption : int {
  loAllowMultiSelect = 0, loAutoSelectMask, loAutoUndoChangesByUser, loAutoUndoChangesByCode,
  loAutoPromptForImage, loAutoFixBorders, loAutoFixRotation, loDynamicCanvas, loKeyboardShortcuts,
  loDisableTextEditOnDblClick, loPreventOutOfBounds, loPropsOnDblClick, loResizeOnRotate, loDragSelection,
  loProtectBackground, loSwapBackgroundProps, loAutoTextEditing, loStampMode, loShowRichTextToolbar,
  loAllowReturnsInRichText, loAllowReturnsInPlainText, loShowRotationGrip, loCtrlClickToCopy,
  loPreventLayerDelete, loSnapToPos, loEdgeSmoothing, loPreventDeselection
};
using TIELayerOptions = TIESet<TIELayerOption, 32>;

enum TIELayerEvent : int {
  ielSelected = 0, ielMoved, ielResized, ielMoving, ielResizing, ielRotating, ielRotated, ielBeginResizing,
  ielBeginRotating, ielBeginMoving, ielDeselected, ielEdited, ielBeginCreating, ielCreating, ielCreated,
  ielAction, ielLeftClicked, ielRightClicked, ielDblClicked, ielMouseOver, ielEditedPoints, ielAddedPoint,
  ielMovedPoint, ielArranged, ielBeforeRemove, ielRemoved, ielEditedProps, ielTextEditorClick,
  ielTextEditorChange, ielNewLayer
};

// Destination and source rectangles of a layer's last paint (x, y, width, height each).
struct TIEDrawingInfo {
  int32_t XDst = 0, YDst = 0, WidthDst = 0, HeightDst = 0;
  int32_t XSrc = 0, YSrc = 0, WidthSrc = 0, HeightSrc = 0;
  friend bool operator==(const TIEDrawingInfo&, const TIEDrawingInfo&) = default;
};

// A new random identity (version 4 layout).
TGUID IENewGUID();
// Text (UTF-8) as it is when it has at most MaxChars characters, else its first MaxChars
// characters and "...".
std::string IECutText(const std::string& Text, size_t MaxChars);

// Position values that place a layer relative to layer 0 (MaxInt - 11 .. MaxInt - 9).
constexpr int32_t IELayerPosAlignStart = 2147483647 - 11;
constexpr int32_t IELayerPosCenter = 2147483647 - 10;
constexpr int32_t IELayerPosAlignEnd = 2147483647 - 9;
