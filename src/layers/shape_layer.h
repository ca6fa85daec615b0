#pragma once
// TIEShapeLayer: one of the ready-made shapes (ellipse, rectangle, stars, arrows, bubbles ...)
// filling the layer's box, with the common border and fill. The outline is made once at
// 1000 x 1000 by the shape engine and kept until the layer's cache is reset.
#include <cstdint>
#include <memory>
#include <string>

#include "core/settings_types.h"
#include "layers/layer.h"

class TIEShapeLayer : public TIELayer {
public:
  // A 100 x 100 shape with the defaults (the global DefaultLayerShape, black border, red fill).
  explicit TIEShapeLayer(TVevozAdView* Owner);

  TIEShape Shape() const { return fShape; }
  void SetShape(TIEShape Value);
  // A parameter of the custom shapes (such as the point count of a star); 0 takes their default.
  int32_t ShapeModifier() const { return fShapeModifier; }
  void SetShapeModifier(int32_t Value);

  // Purposes 2 and 3 draw nothing. EnableAlpha gives an ie24RGB bitmap whose alpha channel shows
  // the shape alone; otherwise the shape on white. UseDisplayAR keeps the layer's proportions,
  // centred in the bitmap.
  void RenderLayerBitmap(std::unique_ptr<TIEBitmap>& Dest, int32_t CreateWidth, int32_t CreateHeight,
                         bool FastOutput, bool EnableAlpha, bool UseDisplayAR, uint8_t Purpose,
                         bool LastFlag) override;
  // Antialiased copies below a million pixels are drawn at twice the size and scaled down.
  void CopyToBitmap(std::unique_ptr<TIEBitmap>& Dest, int32_t CreateWidth, int32_t CreateHeight,
                    bool EnableAlpha, bool UseDisplayAR) override;
  // The shape element, or for a shape that shows nothing as a shape, the layer as an image.
  std::string GetAsSVG() override;
  bool AddToPDF(TIEPDFBuilder* Dest) override;
  double PreferredAspectRatio() const override;
  std::string GetDescription() const override;
  bool SupportsFeature(TIELayerFeatures Feature) const override;

protected:
  // The record's shape part: the shape (1 byte) and its modifier (int32).
  void SaveKindPart(TStream* Stream, bool MetaOnly, int32_t CompressionFormat) override;
  TIEKindPartRead LoadKindPart(TStream* Stream, int32_t Version) override;
  void SetKindDefaults() override;
  void AssignKind(TIELayer* Source) override;
  void SwapKind(TIELayer* Other) override;

private:
  TIEShape fShape = iesEllipse;
  int32_t fShapeModifier = 0;
};
