#pragma once
// The view's layer stack: the layers (bottom first, layer 0 the background image), the current
// one, and the settings of how the stack is kept, drawn, merged and edited. TVevozAdView holds
// one and publishes it through its Layers... members.
#include <cstdint>
#include <memory>
#include <vector>

#include "core/defs.h"
#include "layers/layer_types.h"
#include "view/view_mouse_types.h"

class TIELayer;
class TStringList;

struct TIEViewLayerStack {
  TIEViewLayerStack();
  ~TIEViewLayerStack();
  TIEViewLayerStack(const TIEViewLayerStack&) = delete;
  TIEViewLayerStack& operator=(const TIEViewLayerStack&) = delete;

  std::vector<std::unique_ptr<TIELayer>> Layers;
  int32_t Current = 0;
  TIELayerOptions Options;
  int32_t NextPosition = 0;
  // Lines applied to every new layer inserted with defaults (made on first use).
  std::unique_ptr<TStringList> Defaults;
  // A layer changed while its change was not reported yet.
  bool PendingChange = false;

  // ---- Keeping, drawing and merging ----
  bool SelectConstrains = true;
  int32_t Caching = 0;
  bool Cropped = false, FastOutput = false;
  TResampleFilter MergeFilter = rfLanczos3;
  bool DrawBox = false;
  TIEAntialiasMode RotationFilter = ierFast;
  // The screen turns layers with RotationFilter only when asked (else without filter); a picture
  // made for output (DrawingOutput, while LayersDrawTo runs) always does.
  bool RotationUseFilterOnPreview = false;
  bool DrawingOutput = false;
  // Where the screen's last paint put the bitmap's origin, and its zoom: the layers' boxes that
  // paint left hold for hit tests only while the view maps the same way.
  struct TPaintedMapping {
    int32_t X = 0, Y = 0;
    double ZoomX = 0, ZoomY = 0;
    bool operator==(const TPaintedMapping&) const = default;
  } PaintedMapping;
  TIEFastDrawing FastDrawing = iefDelayed;

  // ---- Editing with the mouse and keys ----
  bool EditingMode = false;
  bool RotatingAlternate = false;
  bool EnableShiftKey = true;
  int32_t RotateStep = 45;
  TIELayersResizeAspectRatio ResizeAspectRatio = iearALTKey;
  TIERotateMode TextRotateMode = iermTextOnly;
};
