#pragma once
// TIERetouchToolInteraction: the view's RetouchTool, a brush that applies an image effect where it
// is painted. For the effect modes the stroke overlay is a copy of the image whose alpha records
// where the brush went; the effect is applied to that copy for the live view and at the commit.
// Smudge carries picked-up colour along the stroke, warp bends the image directly. Inpainting and
// denoising run through the vision module (components/vision.h); without it inpainting smudges
// and denoising smooths.
#include "view/tool_cursor.h"

class TIERetouchToolInteraction : public TIECursorToolInteraction {
public:
  explicit TIERetouchToolInteraction(TVevozAdView* Parent);

  TIERetouchMode RetouchMode() const { return fRetouchMode; }
  // A new mode drops the stroke in progress.
  void SetRetouchMode(TIERetouchMode Value);
  int32_t SmudgePressure() const { return fSmudgePressure; }
  void SetSmudgePressure(int32_t Value) { fSmudgePressure = Value; }
  double SmudgeBlur() const { return fSmudgeBlur; }
  void SetSmudgeBlur(double Value) { fSmudgeBlur = Value; }
  int32_t InpaintRangeSize() const { return fInpaintRangeSize; }
  void SetInpaintRangeSize(int32_t Value) { fInpaintRangeSize = Value; }
  int32_t InpaintMethod() const { return fInpaintMethod; }
  void SetInpaintMethod(int32_t Value) { fInpaintMethod = Value; }
  int32_t PixelizeBlockSize() const { return fPixelizeBlockSize; }
  void SetPixelizeBlockSize(int32_t Value) { fPixelizeBlockSize = Value; }
  int32_t MotionBlurRadius() const { return fMotionBlurRadius; }
  void SetMotionBlurRadius(int32_t Value) { fMotionBlurRadius = Value; }
  // Whether the vision module (inpaint, colour denoise) can be had; asked again whenever one of
  // its modes is chosen.
  static bool VisionEngineAvailable();

  // The modes' parameters.
  double BlurRadius = 5.0;
  double MotionBlurAngle = -1.0;
  int32_t MotionBlurSigma = 7;
  int32_t AutoSharpenIntensity = 68;
  double AutoSharpenRate = 0.035;
  int32_t SharpenIntensity = 10;
  int32_t SharpenNeighbourhood = 4;
  double UnsharpenRadius = 4.0;
  double UnsharpenAmount = 1.0;
  double UnsharpenThreshold = 0.05;
  int32_t SmoothRadius = 6;
  int32_t BrightnessAdjustment = 10;
  int32_t SaturationAmount = 30;
  int32_t WaveAmplitude = 10;
  int32_t WaveLength = 10;
  int32_t WavePhase = 0;
  bool PencilSketchGray = false;
  int32_t PencilSketchLevels = 2;
  double PencilSketchThickness = 1.0;
  double PencilSketchAlpha = 0.1;
  double PencilSketchDensity = 0.5;
  double DenoiseFilterStrength = 10.0;

  void ApplyRetouch(TIEBitmap* Bitmap) override;
  using TIECursorToolInteraction::AddToPainting;
  using TIECursorToolInteraction::EndPainting;
  using TIECursorToolInteraction::StartPainting;
  void Cancel() override { cancelStroke(ieiRetouchCanceled); }
  void Reset() override {
    if (fCurrentOverlay) Cancel();
  }

protected:
  TToolKind toolKind() const override { return TToolKind::Retouch; }
  // The availability check made when inpainting or denoising is chosen.
  virtual bool visionEngineCheck() const { return VisionEngineAvailable(); }
};
