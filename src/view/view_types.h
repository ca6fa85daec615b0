#pragma once
// Enumerations and small records of the view controls.
#include <cstdint>
#include <functional>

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
enum TIEChangeType : int {
  iectGeneral = 0, iectDestroying = 1, iectImageChange = 2, iectLayerSelection = 3, iectFolderMView = 4,
  iectDocChange = 5
};
enum TIEUpdateReason : int {
  ieurDefault = 0, ieurScrolled = 1, ieurZoomed = 2, ieurSelectionChanged = 3, ieurComponentStuffChanged = 4,
  ieurImageEdited = 5, ieurIO = 6
};
enum TIEViewMode : int {
  ievViewing = 0, ievEditing = 1, ievLayerEditing = 2, ievSelection = 3, ievLayerSelection = 4,
  ievPdfViewing = 5, ievPdfEditing = 6
};
using TIEViewModes = TIESet<TIEViewMode, 8>;
enum TIEFitMode : int { iefmBoth = 0, iefmWidth = 1, iefmHeight = 2 };
enum TIECursorShape : int { iecsDefault = 0, iecsCircle = 1, iecsRectangle = 2, iecsRoundRect = 3, iecsCustom = 4 };

// Scroll-bar steps; -1 lets the view choose.
struct TIEScrollBarParams {
  int32_t LineStep = -1;
  int32_t PageStep = -1;
  bool Tracking = true;
};

struct TIEMouseWheelParams {
  bool InvertDirection = false;
  TIEMouseWheelParamsAction Action = iemwNone;
  TIEMouseWheelParamsAction ActionDefault = iemwNone;
  TIEMouseWheelParamsVariation Variation = iemwPercentage;
  int32_t Value = 8;
  TIEMouseWheelParamsZoomPosition ZoomPosition = iemwCenter;
};

using TIEBitmapChangeEvent = std::function<void(TObject* Sender, TIEChangeType Change)>;
using TIEZoomEvent = std::function<void(TObject* Sender, double& NewZoom)>;
