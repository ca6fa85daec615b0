#pragma once
// The view's editing tools: the list that owns them in dispatch order (the navigation buttons,
// when made, first; then the layer creation and layer point tools; the others in the order they
// were first used), the tools the view
// makes on first use, and what the brush-like tools share with the view (the rectangle waiting
// to be repainted, the zone cursor's picture) and the layer creation tools' settings.
// TVevozAdView holds one; the tools themselves are in user_interaction.h and tool_*.h.
#include <memory>
#include <vector>

#include "layers/layer_types.h"
#include "platform/rtl/types.h"

class TIEBitmap;
class TIEBrushToolInteraction;
class TIEButtonInteraction;
class TIECloneToolInteraction;
class TIECropToolInteraction;
class TIEFillToolInteraction;
class TIELayerCreateInteraction;
class TIELayerPointsInteraction;
class TIERetouchToolInteraction;
class TIERotateToolInteraction;
class TIETransformToolInteraction;
class TIEUserInteraction;

struct TIEViewToolSet {
  TIEViewToolSet();
  ~TIEViewToolSet();
  TIEViewToolSet(const TIEViewToolSet&) = delete;
  TIEViewToolSet& operator=(const TIEViewToolSet&) = delete;

  // Owns every tool; the pointers below name tools of this list.
  std::vector<std::unique_ptr<TIEUserInteraction>> List;
  TIELayerCreateInteraction* LayerCreate = nullptr;
  TIELayerPointsInteraction* LayerPoints = nullptr;
  TIECropToolInteraction* Crop = nullptr;
  TIEFillToolInteraction* Fill = nullptr;
  TIERotateToolInteraction* Rotate = nullptr;
  TIETransformToolInteraction* Transform = nullptr;
  TIEBrushToolInteraction* Brush = nullptr;
  TIERetouchToolInteraction* Retouch = nullptr;
  TIECloneToolInteraction* Clone = nullptr;
  TIEButtonInteraction* Buttons = nullptr;

  // The brush-like tools' area waiting to be repainted, and the picture of a tool's zone cursor.
  TRect PendingInvalidRect{0, 0, 0, 0};
  std::unique_ptr<TIEBitmap> ZoneCursorBitmap;

  // How a polyline drawn by clicks closes; the points an Alt-drag bends a polyline point into.
  TIEPolylineClosingMode AutoClosePolylines = iecmOnNearFinish;
  int32_t CurvePoints = 30;
};
