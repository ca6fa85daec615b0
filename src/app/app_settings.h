#pragma once
// The program's remembered state: window, view, colours, save parameters, tool values, new-image
// defaults, sort order and editors, kept under "\Software\Pixmora" of TRegistry.
#include <cstdint>
#include <string>

#include "core/defs.h"

enum TGeneralViewType : int { gvtSimpleView = 0, gvtTabsView = 1, gvtTreeView = 2 };

struct TAppSettings {
  // Window (the bounds are read only when stored).
  int32_t WindowX = 0, WindowY = 0, WindowW = 0, WindowH = 0;
  bool HasWindowPos = false, HasWindowSize = false;
  bool Maximized = false;

  bool ShowTips = true;
  int32_t ViewType = gvtSimpleView;
  int32_t BackgroundNormal = 13027019;
  int32_t BackgroundFullScreen = 0;
  int32_t ZoomFilter = rfFastLinear;
  bool DelayZoomFilter = false;
  int32_t SlideshowDelay = 5;
  std::string Language = "en";

  std::string SaveFile_RecentExtension, SaveFile_RecentFolder, OpenFile_RecentFolder;
  int32_t JPEG_Quality = 85;
  int32_t BMP_Compression = 0;
  int32_t PNG_Compression = 6;
  double J2000_Rate = 0.95;
  int32_t PCX_Compression = 1;

  bool ShowToolbar = true, ShowStatusBar = true, ShowFoldersTree = true, StayOnTop = false;

  // Paint tool values, stored for the tools that come later.
  int32_t CurrentBrushMode = 0, CurrentBrushColor = 0, CurrentBrushFeathering = 0;
  int32_t CurrentBrushSize = 50, CurrentPenSize = 1;
  int32_t CurrentCloneSize = 50, CurrentCloneFeathering = 0;
  int32_t CurrentEraser = 0, CurrentEraserSize = 50, CurrentEraser_Standard_Feathering = 0,
          CurrentEraser_Smart_Tolerance = 25;
  int32_t CurrentRetouchMode = 0, CurrentRetouchSize = 50, CurrentRetouch_SmudgePressure = 15;
  int32_t CurrentRetouch_BlurRadius = 5, CurrentRetouch_MotionBlurRadius = 8,
          CurrentRetouch_AutosharpenIntensity = 68, CurrentRetouch_SharpenIntensity = 10,
          CurrentRetouch_UnsharpenAmount = 1;
  int32_t CurrentRetouch_SmoothRadius = 6, CurrentRetouch_PixelizeBlockSize = 10;
  int32_t CurrentRetouch_BrightnessAdjustment_Up = 10, CurrentRetouch_BrightnessAdjustment_Down = 10;
  int32_t CurrentRetouch_SaturationAmount_Up = 30, CurrentRetouch_SaturationAmount_Down = 30,
          CurrentRetouch_WaveAmplitude = 10;
  int32_t CurrentShape = 0, CurrentShapeBorderColor = 255, CurrentShapeBorderWidth = 5, CurrentShapeOpacity = 100;
  int32_t CurrentPictureBorderColor = 0, CurrentPictureBorderWidth = 0, CurrentPictureOpacity = 100;
  int32_t CurrentLineType = 0, CurrentLineColor = 255, CurrentLineWidth = 5, CurrentLineOpacity = 100;
  std::string CurrentFontName = "Arial";
  int32_t CurrentFontSize = 25, CurrentFontColor = 255, CurrentFontOpacity = 100;
  int32_t CurrentFillMode = 0, CurrentFillOpacityValue = 50, CurrentFillTolerance = 0;
  int32_t CurrentRuler = 0;

  int32_t NewImageWidth = 1024, NewImageHeight = 768, NewImageBodyType = 0, NewImageCustomBodyColor = 0;
  int32_t FileListSorting = 1;
  std::string ExternalEditor1, ExternalEditor2, ExternalEditor3;
};

bool IntToBool(int32_t Value);
int32_t BoolToInt(bool Value);

// Reads every stored value over S; false (S unchanged) when the key does not exist. A value of
// another type than expected, or a store that cannot be read, keeps its default.
bool LoadSettings(TAppSettings& S);
// Writes every value; false when the store cannot be written, with the reason in Error (when
// given) for the caller to report.
bool SaveSettings(const TAppSettings& S, std::string* Error = nullptr);
