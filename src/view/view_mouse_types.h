#pragma once
// The kinds of the view's mouse work: what a press is doing now, how a resized layer keeps its
// aspect, how fast layers are drawn while they move and which angle a text layer turns.
#include <cstdint>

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
