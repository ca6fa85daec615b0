#pragma once
// TIEImageLayer: a layer that holds a bitmap of its own — the background layer 0 of every view,
// pasted and imported pictures. While its resized size is 0 x 0 it shows the bitmap at the
// bitmap's own size.
#include <cstdint>
#include <memory>

#include "layers/layer.h"
#include "processing/affine_draw.h"

class TIEImageLayer : public TIELayer {
public:
  // With JustAssign and a template the layer adopts Template itself (and owns it); otherwise a
  // new bitmap of the template's size, pixel format and location (pixels not copied), or an
  // empty one without template.
  TIEImageLayer(TVevozAdView* Owner, TIEBitmap* TemplateBitmap, bool JustAssign);
  // A Width x Height ie24RGB bitmap.
  TIEImageLayer(TVevozAdView* Owner, int32_t Width, int32_t Height);
  // Any layer turned into pixels: the template draws itself at its size times QualityFactor (a
  // factor above 1 only for templates of at least a million pixels), the common properties are
  // copied, rotation and border are in the pixels now. QualityFactor 1 keeps the bitmap's own
  // size; CropAlpha trims transparent margins.
  TIEImageLayer(TVevozAdView* Owner, TIELayer* TemplateLayer, double QualityFactor, bool CropAlpha);
  ~TIEImageLayer() override;

  TIEBitmap* GetBitmap() override { return fBitmap; }
  TIEBitmap* Bitmap() const { return fBitmap; }
  // DoCopy false: the layer refers to Bmp (whoever owned the previous bitmap keeps it); true:
  // Bmp is copied into the layer's bitmap.
  void SetBitmapEx(TIEBitmap* Bmp, bool DoCopy);
  bool IE_FreeBitmapOnDestroy() const { return fFreeBitmapOnDestroy; }
  void SetIE_FreeBitmapOnDestroy(bool Value) { fFreeBitmapOnDestroy = Value; }

  void RenderLayerBitmap(std::unique_ptr<TIEBitmap>& Dest, int32_t CreateWidth, int32_t CreateHeight,
                         bool FastOutput, bool EnableAlpha, bool UseDisplayAR, uint8_t Purpose,
                         bool LastFlag) override;
  void CopyToBitmap(std::unique_ptr<TIEBitmap>& Dest, int32_t CreateWidth, int32_t CreateHeight, bool EnableAlpha,
                    bool UseDisplayAR) override;
  // The picture as an embedded image element, in the owner's SVG image format (PNG without one).
  std::string GetAsSVG() override;
  bool AddToPDF(TIEPDFBuilder* Dest) override;
  // Unmoved lone backgrounds draw straight through the view's tables; otherwise the picture is
  // rotated (pixel-rotated with a smoothing mode, else through a read-only rotated view),
  // pre-scaled for a shadow, magnified, framed and drawn through the common drawing step.
  // Position and size are what they were afterwards.
  void PaintTo(TIEBitmap* DstBitmap, int32_t LyrIdx, int32_t* XLUT, int32_t* YLUT, const TRect* UpdRect,
               int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst, int32_t xSrc, int32_t ySrc, int32_t dxSrc,
               int32_t dySrc, bool EnableAlpha, bool SolidBackground, TResampleFilter Filter,
               TIEAntialiasMode RotationFilter, bool ResizingLayer) override;

  // An ie24RGB bitmap of Width x Height (each at least 1) filled with FillColor at its own size; a
  // side of at most 1 also moves the layer to 1 on that axis.
  void Clear(TColor FillColor, int32_t Width, int32_t Height);
  // Crops to the visible pixels, moving and scaling the layer so they stay where they were.
  // False, nothing changed, when no pixel shows.
  bool CropAlpha();
  // Back to the bitmap's own size.
  void RestoreSize();
  // Asks for a picture with the owner's open dialog (images only) and reads it into the layer,
  // whose box then takes the picture's aspect. With the owner's undo on for changes made by the
  // user, an undo entry "Select Image" is saved first. False without owner, when the dialog is
  // cancelled or when the file cannot be read.
  bool ExecuteOpenDialog();

  bool Modified() const override;
  void SetModified(bool Value) override;
  void SetAlphaEdgeFeathering(int32_t v) override;

  double WidthD() const override;
  double HeightD() const override;
  int32_t OriginalWidth() const override;
  int32_t OriginalHeight() const override;
  bool IsOriginalSize() const override { return fResizedWidth == 0 && fResizedHeight == 0; }
  double PreferredAspectRatio() const override;
  std::string GetDescription() const override;
  bool SupportsFeature(TIELayerFeatures Feature) const override;

  TColor IE_ApplySmoothing = clNone;
  // The rotated corners on screen, kept by painting; the first x is -1 until then.
  TPoint RotatedClientAreaPts[4] = {{-1, -1}, {}, {}, {}};
  void PlaceForHitTest() override;

protected:
  // The record's part after the common one: magnifier, resampling and the pixels (compression
  // formats: a raw dump, a file type of the registry, or IELayersByTransparency plus either,
  // chosen by transparency; see io/layer_stream.h); MetaOnly leaves the pixels out.
  void SaveKindPart(TStream* Stream, bool MetaOnly, int32_t CompressionFormat) override;
  TIEKindPartRead LoadKindPart(TStream* Stream, int32_t Version) override;
  void PrepareRecord() override { waitForImage(); }
  void SetKindDefaults() override;
  void GetKindProperties(TStrings* Props) override;
  bool SetKindProperty(const std::string& Name, const std::string& Value) override;
  void AssignKind(TIELayer* Source) override;
  void SwapKind(TIELayer* Other) override;
  TIEBitmap* HitTestBitmap() override { return fBitmap; }
  bool DrawingIsRotated() const override;
  bool PointInRotatedOutline(int32_t x, int32_t y) const override;

private:
  // Fills Source with the magnified box around the layer: from the background layer or from what
  // DstBitmap shows; its alpha becomes a rectangle or an ellipse.
  void Magnifier(TIEBitmap* Source, TIEBitmap* DstBitmap, TResampleFilter Filter);
  void waitForImage() const;
  // Puts fPosX / fPosY where the box of the layer turned about its rotation centre starts and
  // RotatedClientAreaPts on the turned corners on screen (the caller restores the position).
  void placeTurned(int32_t W, int32_t H, double PosX, double PosY);
  // Puts the box and corners where the turned picture of W x H is drawn, the position and size
  // left as they were; with Rects, the drawing rectangles of that box too (else empty ones).
  TIEDrawingInfo placeTurnedBox(int32_t W, int32_t H, bool Rects);
  // Whether the turned layer can be drawn by sampling its bitmap for each pixel it covers:
  // nothing has to work on the turned picture itself (a frame, effects, magnifier, the
  // before-draw event), and the bitmap is a plain ie24RGB one in memory.
  bool canPaintTurnedDirect(TIEBitmap* DstBitmap, int32_t LyrIdx, bool EnableAlpha, int32_t PW) const;
  // Draws the turned layer that way, at the place and with the drawing rectangles the turned
  // bitmap would have; false (nothing done) when it cannot.
  bool paintTurnedDirect(TIEBitmap* DstBitmap, int32_t LyrIdx, const TRect* UpdRect, bool EnableAlpha,
                         TResampleFilter Filter, TIEAntialiasMode RotationFilter, int32_t PW);
  // Destination pixel centre -> bitmap position, for the drawing rectangles d of the RW x RH
  // turned box of the W x H layer.
  TIEAffineMap turnedMap(const TIEDrawingInfo& d, int32_t RW, int32_t RH, int32_t W, int32_t H) const;
  TIEBitmap* fBitmap = nullptr;
  bool fFreeBitmapOnDestroy = true;
};
