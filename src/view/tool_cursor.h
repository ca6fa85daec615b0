#pragma once
// TIECursorToolInteraction: the common base of the brush-like tools of the image view (brush and
// eraser, retouch, clone). It holds every setting of the three in one object (each tool publishes
// its share), sizes the dab and its opacity (pen pressure included), hands the brush cursor to
// the view and turns mouse and pen input into strokes. A stroke is collected in an overlay bitmap
// over the view's current bitmap and merged into it in one step when it ends.
#include <cstdint>
#include <memory>
#include <random>

#include "bitmap/blend.h"
#include "core/defs.h"
#include "view/user_interaction.h"
#include "view/view_gestures.h"
#include "view/view_types.h"

class TIEWarper;

enum TIEBrushFill : int {
  iebfSolid = 0,
  iebfGradient = 1,
  iebfSpray = 2,
  iebfTextured = 3,
  iebfCenteredTexture = 4,
  iebfTexturedSpray = 5,
  iebfImage = 6,
  iebfEraser = 7,
  iebfSmartEraser = 8
};
enum TIEPaintMode : int { iepmContinuous = 0, iepmDiscrete = 1, iepmStamp = 2 };
enum TIETransparencyMode : int { ietmCompositing = 0, ietmReplace = 1 };
enum TIERetouchMode : int {
  iermSmudge = 0,
  iermBlur = 1,
  iermMotionBlur = 2,
  iermAutoSharpen = 3,
  iermSharpen = 4,
  iermUnsharpen = 5,
  iermSmooth = 6,
  iermPixelize = 7,
  iermBrightness = 8,
  iermSaturation = 9,
  iermWave = 10,
  iermPencilSketch = 11,
  iermZURidezoInpaint = 12,
  iermZURidezoSmooth = 13,
  iermWarp = 14,
  iermCustom = 15
};
enum TIECloneToolInteractionState : int { ieclUnselected = 0, ieclSourceSelected = 1, ieclDestSelected = 2 };

// EraserColor values with a meaning of their own.
constexpr TColor IEEraserDefaultColor = TColor(0x20000000); // the view's background colour
constexpr TColor IEEraserNoColor = TColor(0x1FFFFFFF);      // alpha only

// How pen pressure scales the brush. The strengths are the share the pressure can take away and
// are kept within 0..1: above 1 the opacity would turn negative at low pressure.
class TIEPenOptions : public TObject {
public:
  TIEEnabled BrushSizeEnabled() const { return fBrushSizeEnabled; }
  void SetBrushSizeEnabled(TIEEnabled Value) { fBrushSizeEnabled = Value; }
  double BrushSizeStrength() const { return fBrushSizeStrength; }
  void SetBrushSizeStrength(double Value);
  TIEEnabled OpacityEnabled() const { return fOpacityEnabled; }
  void SetOpacityEnabled(TIEEnabled Value) { fOpacityEnabled = Value; }
  double OpacityStrength() const { return fOpacityStrength; }
  void SetOpacityStrength(double Value);

private:
  TIEEnabled fBrushSizeEnabled = enAuto;
  double fBrushSizeStrength = 0.75;
  TIEEnabled fOpacityEnabled = enTrue;
  double fOpacityStrength = 0.9;
};

class TIECursorToolInteraction : public TIEUserInteraction {
public:
  explicit TIECursorToolInteraction(TVevozAdView* Parent);
  ~TIECursorToolInteraction() override;

  // ---- Brush shape and size ----
  bool Active() const { return fActive; }
  TIECursorShape BrushShape() const { return fBrushShape; }
  void SetBrushShape(TIECursorShape Value);
  // X when width and height agree, else X * 10000 + Y; writing 10000 or more sets both.
  int32_t BrushSize() const;
  void SetBrushSize(int32_t Value);
  int32_t BrushWidth() const { return fBrushSize.X; }
  void SetBrushWidth(int32_t Value);
  int32_t BrushHeight() const { return fBrushSize.Y; }
  void SetBrushHeight(int32_t Value);
  int32_t Feathering() const { return fFeathering; }
  void SetFeathering(int32_t Value) { fFeathering = Value; }
  int32_t Transparency() const { return fTransparency; }
  void SetTransparency(int32_t Value) { fTransparency = Value; }
  TIERenderOperation Operation() const { return fOperation; }
  void SetOperation(TIERenderOperation Value) { fOperation = Value; }
  TIEPaintMode PaintMode() const { return fPaintMode; }
  void SetPaintMode(TIEPaintMode Value) { fPaintMode = Value; }
  TIEPenOptions* PenEffects() const { return fPenEffects.get(); }

  // The dab size and opacity in force (pen pressure included).
  int32_t CurrentBrushSizeX() const;
  int32_t CurrentBrushSizeY() const;
  double CurrentOpacity() const;

  // A picture of one dab (the caller owns it). -1 (-1.0 for the density) takes the tool's value.
  std::unique_ptr<TIEBitmap> GetBrushPreview(int32_t Width, int32_t Height, TIEBrushFill aFill,
                                             TIECursorShape aShape, TColor aColor1, TColor aColor2,
                                             TIEGDIPlusGradient aGradient, double aRotate, TIEBitmap* aImage,
                                             int32_t aFeathering, double aSprayDensity,
                                             int32_t aTextureAlphaMin, int32_t aTextureAlphaMax);
  std::unique_ptr<TIEBitmap> GetBrushPreview();

  // Pen input in client pixels, pressure 0..1024.
  void PointerEvent(TIEPointerEventType Event, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y,
                    int32_t Pressure);

  // Applies the retouch mode to the whole bitmap; nothing here.
  virtual void ApplyRetouch(TIEBitmap*) {}

  // ---- Notifications ----
  void SetEnabled(bool Value) override;
  bool MouseDownExclusive(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  bool MouseMoveExclusive(TShiftState Shift, int32_t X, int32_t Y, bool Captured) override;
  bool MouseUpExclusive(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void PaintBackBuffer(TIEBitmap* BackBuffer) override;
  bool NeedBackBufferUpdate() override;

  // ---- State of the stroke (read by tests and the benchmark) ----
  TIEBitmap* CurrentOverlay() const { return fCurrentOverlay.get(); }
  TPoint CurrentOverlayPos() const { return fCurrentOverlayPos; }
  // Times the overlay was created or enlarged since the tool was made.
  int64_t OverlayReallocations() const { return fOverlayReallocations; }
  // Dabs laid since the tool was made.
  int64_t DabCount() const { return fDabCount; }
  bool PenMode() const { return fPenMode; }
  // 0 (the default): spray and texture reseed their generator from the clock at every call;
  // any other value reseeds it with that value instead, so that strokes repeat.
  uint32_t RandomSeed() const { return fRandomSeed; }
  void SetRandomSeed(uint32_t Value) { fRandomSeed = Value; }

  // ---- Dab builders (used by the stroke and the preview) ----
  std::unique_ptr<TIEBitmap> CreateShapeDab(int32_t W, int32_t H, TIECursorShape Shape, TColor Fill1, TColor Fill2,
                                            TIEGDIPlusGradient Gradient, double Angle, bool AntiAlias,
                                            double Opacity);
  // Dots of Colour in the W x H box at (X, Y) of Bitmap (ie24RGB with an alpha channel); returns
  // how many were placed inside the bitmap.
  int32_t PaintSpray(TIEBitmap* Bitmap, int32_t X, int32_t Y, int32_t W, int32_t H, TColor Colour,
                     TIECursorShape Shape, double Density, bool Textured, uint8_t AlphaMin, uint8_t AlphaMax,
                     double Opacity);
  // Colour with a random alpha over the inclusive box (X2, Y2 inclusive); Bitmap must be ie24RGB.
  void PaintTexture(TIEBitmap* Bitmap, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor Colour,
                    uint8_t Lower, uint8_t Upper, bool Fade, bool Elliptic);
  // The new alpha of a pixel of alpha A: kind 1 textured spray, kind 2 texture, else plain.
  int32_t RandomTextureAlpha(int32_t A, int32_t Lower, int32_t Upper, uint8_t Kind);

protected:
  enum class TToolKind { Brush, Retouch, Clone };
  virtual TToolKind toolKind() const { return TToolKind::Brush; }
  bool isBrush() const { return toolKind() == TToolKind::Brush; }
  bool isRetouch() const { return toolKind() == TToolKind::Retouch; }
  bool isClone() const { return toolKind() == TToolKind::Clone; }
  bool inRetouchMode(TIERetouchMode M) const { return isRetouch() && fRetouchMode == M; }

  // ---- Settings the subclasses publish ----
  TIEBrushFill BrushFill() const { return fBrushFill; }
  void SetBrushFill(TIEBrushFill Value);
  double BrushRotate() const { return fBrushRotate; }
  void SetBrushRotate(double Value);
  bool BrushPreview() const { return fBrushPreview; }
  void SetBrushPreview(bool Value);
  TIEBitmap* BrushImage() const { return fBrushImage.get(); }
  // The brush image changed in place: the cursor follows.
  void BrushImageChanged() { UpdateBrushCursor(); }

  TIEBrushFill CurrentBrushFill() const;
  TIECursorShape CurrentBrushShape() const;
  // The dab width (Horizontal) or height in force.
  int32_t currentSide(bool Horizontal) const;
  bool antiAliasOn() const { return fBrushShape == iecsRoundRect || fBrushAntiAlias; }
  // The dab box of a rotated solid or gradient brush: the rotated extent.
  void rotatedDabBox(int32_t& W, int32_t& H) const;
  void UpdateBrushCursor();
  void ClearOverlay();
  // The brush and retouch tools' Cancel: the stroke is dropped and Event reported.
  void cancelStroke(TIEUserInteractionEvent Event);
  // Painting by code (bitmap pixels), published by the brush and retouch tools; no events.
  TRect StartPainting(int32_t BmpX, int32_t BmpY) { return BeginPaint(BmpX, BmpY, true); }
  TRect AddToPainting(int32_t BmpX, int32_t BmpY) { return AddToPaint(BmpX, BmpY); }
  TRect EndPainting() { return EndPaint(); }

  bool DoMouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  bool DoMouseMove(TShiftState Shift, int32_t X, int32_t Y, bool Captured);
  bool DoMouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);

  // ---- The stroke (bitmap pixels of the current layer in, screen rectangles out) ----
  TRect BeginPaint(int32_t X, int32_t Y, bool Sample);
  TRect AddToPaint(int32_t X, int32_t Y);
  TRect PaintTo(int32_t X, int32_t Y);
  int32_t SnapToBrushStep(int32_t V) const;
  void PaintDab(int32_t X, int32_t Y, int32_t W, int32_t H);
  void AddDabToOverlay(TIEBitmap* Dab);
  TRect EndPaint();

  // Dab kinds of the tools (tool_brush_dabs.cpp, tool_retouch.cpp, tool_clone.cpp).
  void paintImageDab();
  void paintShapeDab(int32_t W, int32_t H);
  void paintPlainDab(int32_t X, int32_t Y, int32_t W, int32_t H);
  void smartEraserDab(int32_t X, int32_t Y, int32_t W, int32_t H);
  void smudgeDab(int32_t X, int32_t Y, int32_t W, int32_t H);
  void inpaintDab(int32_t X, int32_t Y, int32_t W, int32_t H);
  // Smudge, and inpainting without the vision module, carry picked-up colour along the stroke.
  bool smudges() const {
    return inRetouchMode(iermSmudge) || (inRetouchMode(iermZURidezoInpaint) && !fVisionEngine);
  }
  void CloneDab(int32_t X, int32_t Y, int32_t W, int32_t H);
  void StartWarp(int32_t X, int32_t Y);
  void ContinueWarp(int32_t X, int32_t Y);
  std::unique_ptr<TIEBitmap> imageDab(TIEBitmap* Image, int32_t W, int32_t H, double Rotate, bool Round,
                                      bool Resize, double Opacity);
  // The key colour of the smart eraser, sampled around (X, Y).
  void sampleEraserKey(int32_t X, int32_t Y);
  // The random generator at a reseed point (clock, or RandomSeed).
  void reseed();
  int32_t random(int32_t N);

  // ---- Overlay helpers (tool_stroke_overlay.cpp) ----
  void growOverlay(int32_t dx, int32_t dy, int32_t w, int32_t h, int32_t e);
  // Merges the overlay into Target, whose pixel (0, 0) lies at bitmap pixel (OriginX, OriginY).
  void mergeOverlayInto(TIEBitmap* Target, int32_t OriginX, int32_t OriginY);
  void commitOverlay();
  // Region (the rectangle at X, Y of B, in B's format or ie24RGB) back into B: whole when the
  // formats agree, else only the pixels that differ from Before, in B's own format.
  void writeBackRegion(TIEBitmap* B, TIEBitmap* Region, TIEBitmap* Before, int32_t X, int32_t Y);
  TRect overlayScreenRect() const;
  TRect bmpToScreen(int32_t x1, int32_t y1, int32_t x2, int32_t y2) const;

  // ---- Fields ----
  std::unique_ptr<TIEBitmap> fCurrentOverlay;
  TPoint fCurrentOverlayPos{0, 0};
  TIEPaintMode fPaintMode = iepmContinuous;
  TPoint fSnapOffset{0, 0};
  TPoint fStartPaintPt{0, 0};
  TPoint fLastPaintPt{0, 0};
  TPoint fLastStepPt{0, 0};
  bool fActive = false;
  TIECursorShape fBrushShape = iecsDefault;
  TPoint fBrushSize{10, 10};
  int32_t fFeathering = 0;
  int32_t fTransparency = 255;
  TIETransparencyMode fTransparencyMode = ietmCompositing;
  TIERenderOperation fOperation = ielNormal;
  bool fBrushPreview = false;
  int32_t fPenCurrentSizePressure = 1024;
  int32_t fPenCurrentOpacPressure = 1024;
  bool fPenMode = false;
  int64_t fPenModeLast = 0;
  std::unique_ptr<TIEPenOptions> fPenEffects;
  TIEBrushFill fBrushFill = iebfSolid;
  TColor fBrushColor = 0;
  TColor fBrushColor2 = TColor(0xC0C0C0);
  std::unique_ptr<TIEBitmap> fBrushImage;
  bool fBrushImageSizeLocked = true;
  double fEraserOpacity = 1.0;
  TColor fEraserColor = IEEraserDefaultColor;
  TIEEnabled fRightButtonEraser = enAuto;
  bool fTemporaryEraseMode = false;
  TRGB fEraserKeyColor{0, 0, 0};
  double fBrushSprayDensity = 1.8;
  int32_t fBrushTextureAlphaMin = 12;
  int32_t fBrushTextureAlphaMax = 84;
  int32_t fBrushStep = 0;
  double fBrushRotate = 0;
  TIEGDIPlusGradient fBrushGradient = gpgVertical;
  bool fBrushAntiAlias = true;
  std::unique_ptr<TIEBitmap> fBrushTempSrc;
  TIERetouchMode fRetouchMode = iermSmudge;
  TPoint fSmudgePreviousPt{-999, -999};
  int32_t fSmudgePressure = 15;
  double fSmudgeBlur = 1.0;
  int32_t fInpaintRangeSize = 4;
  int32_t fInpaintMethod = 0;
  int32_t fPixelizeBlockSize = 10;
  int32_t fMotionBlurRadius = 8;
  std::unique_ptr<TIEWarper> fWarper;
  // The vision module could be had when inpainting or denoising was last chosen.
  bool fVisionEngine = false;
  TIECloneToolInteractionState fCloneState = ieclUnselected;
  TPoint fCloneSourcePt{0, 0};
  TPoint fCloneSourceOffset{0, 0};
  TRect fCloneLastSourceRect{0, 0, 0, 0};
  // The client point of the last mouse move (where the source outline follows).
  TPoint fClonePointerPt{0, 0};
  bool fClipToBounds = false;

private:
  // Where the dab being painted lies in the overlay (AddDabToOverlay's position).
  int32_t fDabX = 0, fDabY = 0;
  int64_t fOverlayReallocations = 0, fDabCount = 0;
  uint32_t fRandomSeed = 0;
  std::mt19937 fRandom;
};
