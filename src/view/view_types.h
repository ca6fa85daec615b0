/*
 * Gives the view controls a shared vocabulary: enumerations for modes, commands and options, sets
 * built from some of them, small parameter records, and callback types. An enumeration that feeds
 * a TIESet uses its values as item numbers, so 0 is a real item there and not "none". Each set is
 * declared with a size above its highest item. The enumerations are unscoped, so their enumerators
 * share one namespace and the prefixes keep them apart. Callbacks taking a non-const reference let
 * the handler change the value in place.
 */
#pragma once
// Enumerations and small records of the view controls (those the components share are in
// components/attached_view.h).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "components/attached_view.h"
#include "platform/rtl/iset.h"
#include "platform/rtl/object.h"

enum TIEWallpaperStyle : int { iewoNormal = 0, iewoStretch = 1, iewoTile = 2 };
enum TIEDesignTimeView : int { dvBlank = 0, dvDemoPreview = 1, dvLivePreview = 2 };
enum TIEScrollCommand : int {
  iescPosition = 0, iescBottom = 1, iescTop = 2, iescLineDown = 3, iescLineUp = 4, iescPageDown = 5,
  iescPageUp = 6, iescEndScroll = 7
};
enum TIEMouseWheelParamsAction : int { iemwNone = 0, iemwVScroll = 1, iemwZoom = 2, iemwNavigate = 3, iemwZoomView = 4 };
enum TIEMouseWheelParamsVariation : int { iemwAbsolute = 0, iemwPercentage = 1 };
enum TIEMouseWheelParamsZoomPosition : int { iemwCenter = 0, iemwMouse = 1 };
enum TIEViewMode : int {
  ievViewing = 0, ievEditing = 1, ievLayerEditing = 2, ievSelection = 3, ievLayerSelection = 4,
  ievPdfViewing = 5, ievPdfEditing = 6
};
using TIEViewModes = TIESet<TIEViewMode, 8>;
enum TIEFitMode : int { iefmBoth = 0, iefmWidth = 1, iefmHeight = 2 };
enum TIECursorShape : int { iecsDefault = 0, iecsCircle = 1, iecsRectangle = 2, iecsRoundRect = 3, iecsCustom = 4 };
// Only the first item has a written number and the rest count up from it, so inserting one in the
// middle renumbers all that follow.
enum TIEDisplayOption : int {
  iedoDisableAutoFitWhenZoom = 0, iedoPaintWhenOffScreen, iedoMaintainAROnZoomSelect
};
using TIEDisplayOptions = TIESet<TIEDisplayOption, 16>;
// How LayersAlign lines layers up: 0 .. 5 on the background, 6 .. 11 on each other, 12 and 13
// give them one width or height.
enum TIEAlignLayers : int {
  // Both groups of six run in the same order, so adding 6 turns an alignment on the background
  // into the one on each other: ilaAlignToTop is 2, ilaAlignTopEdges is 8.
  ilaAlignToLeft = 0, ilaAlignToRight = 1, ilaAlignToTop = 2, ilaAlignToBottom = 3, ilaAlignToHorizontalCenter = 4,
  ilaAlignToVerticalCenter = 5, ilaAlignLeftEdges = 6, ilaAlignRightEdges = 7, ilaAlignTopEdges = 8,
  ilaAlignBottomEdges = 9, ilaAlignHorizontalCenters = 10, ilaAlignVerticalCenters = 11, ilaMatchWidth = 12,
  ilaMatchHeight = 13
};
enum TIESoftCropMode : int { iesfNone = 0, iesfAlphaBlend = 1, iesfGrid = 2, iesfAdd = 3 };

// Scroll-bar steps; -1 lets the view choose.
struct TIEScrollBarParams {
  int32_t LineStep = -1;
  int32_t PageStep = -1;
  bool Tracking = true;
};

// A fresh record has iemwNone in both action fields; the other defaults matter once an action is
// set.
struct TIEMouseWheelParams {
  bool InvertDirection = false;
  TIEMouseWheelParamsAction Action = iemwNone;
  TIEMouseWheelParamsAction ActionDefault = iemwNone;
  TIEMouseWheelParamsVariation Variation = iemwPercentage;
  int32_t Value = 8;
  TIEMouseWheelParamsZoomPosition ZoomPosition = iemwCenter;
};

using TIEZoomEvent = std::function<void(TObject* Sender, double& NewZoom)>;

// What the mouse does in the image view (bit n = item n; the numbers are stored).
enum TIEMouseInteractItems : int {
  // Since the numbers are stored, new items belong at the end. miTransformTool is 29, which leaves
  // 30 and 31 within the set's size of 32.
  miZoom = 0, miScroll, miMovingScroll, miSelect, miSelectPolygon, miSelectCircle, miSelectZoom, miSelectMagicWand,
  miSelectLasso, miSelectChromaKey, miCropTool, miBrushTool, miCloneTool, miRotateTool, miAreaFill, miAlphaFill,
  miText, miMeasureLength, miMeasureRect, miMeasureEllipse, miMeasurePath, miMeasureAngle, miColorPicker,
  miRetouchTool, miSmoothZoom, miAdjustBlackWhite, miPdfSelectText, miPdfSelectRgn, miDblClickZoom, miTransformTool
};
using TIEMouseInteract = TIESet<TIEMouseInteractItems, 32>;
// TVevozAdView::configureLayerTools reads these: the mlCreate items enable the layer creation
// tool, the click and draw items and mlEditLayerPoints the point tool. It does not look at the
// move, resize and rotate items.
enum TIEMouseInteractLayerItems : int {
  mlMoveLayers = 0, mlResizeLayers, mlRotateLayers, mlCreateImageLayers, mlCreateShapeLayers, mlCreateLineLayers,
  mlCreatePolylineLayers, mlCreateAngleLayers, mlCreateTextLayers, mlClickCreateLineLayers,
  mlClickCreatePolylineLayers, mlDrawCreatePolylineLayers, mlClickCreateAngleLayers, mlEditLayerPoints
};
using TIEMouseInteractLayers = TIESet<TIEMouseInteractLayerItems, 16>;

// The navigation buttons an image view can show over its image (TIEButtonInteraction).
enum TIEVButton : int { iebtPrevious = 0, iebtNext = 1, iebtZoomIn = 2, iebtZoomOut = 3 };
using TIEVButtons = TIESet<TIEVButton, 8>;

enum TIESmoothTask : int { iestScroll = 0, iestZoom = 1 };
enum TIENavigatorOption : int {
  ienoMouseWheelZoom = 0, ienoMarkOuter, ienoDontAssignNavBitmap, ienoDontPaintSrcBitmap,
  ienoDontRefreshSrcIfNavNotFocused
};
using TIENavigatorOptions = TIESet<TIENavigatorOption, 8>;
// Items are grouped by key: Ctrl has 0 to 2, Shift 3 to 9 and Alt 10 to 12, so 13 of the set's 16
// places are taken.
enum TIEShiftLock : int {
  iessCtrl_SubFromSel = 0, iessCtrl_KeySizing, iessCtrl_DelPoint, iessShift_AddToSel, iessShift_AddLyrSel,
  iessShift_FastMove, iessShift_RotateLock, iessShift_LineLock, iessShift_CircularCurve, iessShift_MoveSnapping,
  iessAlt_Curve, iessAlt_MaintainAR, iessAlt_InvertWheel
};
using TIEShiftLocks = TIESet<TIEShiftLock, 16>;

using TIEViewChangeEvent = std::function<void(TObject* Sender, int32_t Change)>;
using TIEViewChangingEvent = std::function<void(TObject* Sender, int32_t Change, double& newValue)>;
using TIESetCursorEvent = std::function<void(TObject* Sender, int32_t& Cursor)>;
using TIEInteractionHintEvent =
    std::function<void(TObject* Sender, int32_t Operation, std::string& Text, int32_t& X, int32_t& Y)>;
using TIEFinishSmoothTaskEvent = std::function<void(TObject* Sender, TIESmoothTask Task)>;
using TIEDropFileEvent = std::function<void(TObject* Sender, const std::string& FileName, bool& AllowDrop)>;

// In TIEViewSelectionState::AddRect, replace drops the earlier polygons, add opens a polygon with
// the selection's Intensity, and subtract opens one with 0.
enum TIESelOp : int { iespReplace = 0, iespAdd = 1, iespSubtract = 2 };
// A new TIEViewSelectionState starts with six of these: animated, sizeable, moveable, scrolling,
// keyboard moves and sizeable circles. Polygons are not sizeable until iesoPolygonSizeable is
// added.
enum TIESelectionOption : int {
  iesoAnimated = 0, iesoSizeable, iesoMoveable, iesoFilled, iesoCutBorders, iesoMarkOuter, iesoCanScroll,
  iesoSelectTranspLayers, iesoRightButtonSelectLayers, iesoRightButtonTerminatePolySelect,
  iesoDisableOneClickDeselect, iesoDisableNewSelection, iesoShowCenter, iesoAutoTerminatePolySelect,
  iesoAllowMoveByKeyboard, iesoCircleSizeable, iesoPolygonSizeable, iesoSelectOnlyImageLayers
};
using TIESelectionOptions = TIESet<TIESelectionOption, 32>;

enum TIEGridKind : int {
  iedgNone = 0, iedgPixelGrid = 1, iedgGuideLines = 2, iedgRulerGuides = 3, iedgSnapPoints = 4, iedgAuto = 5
};
// The values are item numbers for TRulerDirs, which can hold both directions at once.
enum TRulerDir : int { rdHorizontal = 0, rdVertical = 1 };
using TRulerDirs = TIESet<TRulerDir, 8>;
