#pragma once
// TIEBrushToolInteraction: the brush and eraser tool of the image view (its BrushTool). BrushFill
// chooses what one dab puts into the stroke: a solid or gradient shape, a spray, a texture, an
// image, the eraser or the smart eraser (a background eraser keyed on the colour under the brush
// at the stroke's start).
#include <functional>
#include <string>

#include "view/tool_cursor.h"

class TVevozAdView;

// The texts the tools show, through the program's translation (a view service).
std::string IEToolText(const std::string& English);

class TIEBrushToolInteraction : public TIECursorToolInteraction {
public:
  explicit TIEBrushToolInteraction(TVevozAdView* Parent);

  using TIECursorToolInteraction::BrushFill;
  using TIECursorToolInteraction::BrushImage;
  using TIECursorToolInteraction::BrushImageChanged;
  using TIECursorToolInteraction::BrushPreview;
  using TIECursorToolInteraction::BrushRotate;
  using TIECursorToolInteraction::SetBrushFill;
  using TIECursorToolInteraction::SetBrushPreview;
  using TIECursorToolInteraction::SetBrushRotate;
  bool AntiAlias() const { return fBrushAntiAlias; }
  void SetAntiAlias(bool Value) { fBrushAntiAlias = Value; }
  TIEGDIPlusGradient BrushGradient() const { return fBrushGradient; }
  void SetBrushGradient(TIEGDIPlusGradient Value) { fBrushGradient = Value; }
  TColor BrushColor() const { return fBrushColor; }
  void SetBrushColor(TColor Value) { fBrushColor = Value; }
  TColor BrushColor2() const { return fBrushColor2; }
  void SetBrushColor2(TColor Value) { fBrushColor2 = Value; }
  bool BrushImageSizeLocked() const { return fBrushImageSizeLocked; }
  void SetBrushImageSizeLocked(bool Value) { fBrushImageSizeLocked = Value; }
  int32_t BrushStep() const { return fBrushStep; }
  void SetBrushStep(int32_t Value) { fBrushStep = Value; }
  double SprayDensity() const { return fBrushSprayDensity; }
  void SetSprayDensity(double Value) { fBrushSprayDensity = Value; }
  int32_t AlphaTextureMin() const { return fBrushTextureAlphaMin; }
  void SetAlphaTextureMin(int32_t Value) { fBrushTextureAlphaMin = Value; }
  int32_t AlphaTextureMax() const { return fBrushTextureAlphaMax; }
  void SetAlphaTextureMax(int32_t Value) { fBrushTextureAlphaMax = Value; }
  TIETransparencyMode TransparencyMode() const { return fTransparencyMode; }
  void SetTransparencyMode(TIETransparencyMode Value) { fTransparencyMode = Value; }
  double EraserOpacity() const { return fEraserOpacity; }
  void SetEraserOpacity(double Value) { fEraserOpacity = Value; }
  TColor EraserColor() const { return fEraserColor; }
  void SetEraserColor(TColor Value) { fEraserColor = Value; }
  TIEEnabled RightButtonEraser() const { return fRightButtonEraser; }
  void SetRightButtonEraser(TIEEnabled Value) { fRightButtonEraser = Value; }

  // Painting by code (bitmap pixels); no events.
  using TIECursorToolInteraction::AddToPainting;
  using TIECursorToolInteraction::EndPainting;
  using TIECursorToolInteraction::StartPainting;
  void Cancel() override { cancelStroke(ieiPaintCanceled); }
  void Reset() override {
    if (fCurrentOverlay) Cancel();
  }
};
