/*
 * Draws a ready-made shape into a bitmap, exports it as SVG and keeps its part of the layer
 * record. CopyToBitmap settles the size, doubles it when antialiasing applies, and leaves the
 * drawing to RenderLayerBitmap, which hands it to IEDrawShape. GetAsSVG asks SvgShape for an
 * element and, when that comes back empty, turns the layer into an image layer whose pixels come
 * from CopyToBitmap. The kind hooks change the fields directly, while the two setters also call
 * LayerChange.
 */
#include "layers/shape_layer.h"

#include <algorithm>

#include "bitmap/bitmap.h"
#include "bitmap/draw_engines.h"
#include "core/color_helpers.h"
#include "bitmap/ie_canvas.h"
#include "bitmap/shapes.h"
#include "core/geometry.h"
#include "core/settings.h"
#include "layers/image_layer.h"
#include "layers/layer_record.h"
#include "layers/svg_export.h"
#include "platform/rtl/rounding.h"
#include "platform/rtl/streams.h"
#include "view/layer_owner.h"

namespace {
// Bound for the shape byte in LoadKindPart; it has to keep up with TIEShape, or records holding
// newer shapes may be refused.
constexpr int32_t kShapeCount = 116;

// The layer as a picture without owner: drawn at its own size (a factor of 2 counts only from a
// million pixels), with its common properties; rotation and border are in the pixels.
std::unique_ptr<TIEImageLayer> asImageLayer(TIELayer* Layer) {
  // 1000 x 1000 gives factor 2 and a 2000 x 2000 picture; 999 x 1000 stays at 1. The int64_t cast
  // keeps the product from overflowing.
  const double factor = int64_t(Layer->Width()) * Layer->Height() >= 1000000 ? 2.0 : 1.0;
  std::unique_ptr<TIEBitmap> bmp;
  Layer->CopyToBitmap(bmp, int32_t(IETrunc(Layer->Width() * factor)),
                      int32_t(IETrunc(Layer->Height() * factor)), true, false);
  auto picture = std::make_unique<TIEImageLayer>(nullptr, bmp.release(), true);
  // Assign comes first, because the lines after it replace the rotation and border colour it may
  // bring over; both are in the pixels and would show twice.
  picture->Assign(Layer);
  picture->SetRotate(0);
  picture->SetBorderColor(clNone);
  picture->IE_ApplySmoothing = Layer->EdgeSmoothingColor();
  if (factor == 1.0) picture->RestoreSize();
  return picture;
}

} // namespace

// The defaults are set here since a virtual call made while the base constructor runs cannot reach
// this class's overrides.
TIEShapeLayer::TIEShapeLayer(TVevozAdView* Owner) : TIELayer(Owner) {
  fUpdating = true;
  fKind = ielkShape;
  SetDefaults();
  fResizedWidth = 100;
  fResizedHeight = 100;
  fUpdating = false;
}

void TIEShapeLayer::SetKindDefaults() {
  fShape = IEGlobalSettings()->DefaultLayerShape();
  fShapeModifier = 0;
  fBorderColor = clBlack;
  fBorderWidth = 1;
  fFillColor = clRed;
  fFillColor2 = clNone;
  fFillGradient = gpgVertical;
}

void TIEShapeLayer::SetShape(TIEShape Value) {
  fShape = Value;
  LayerChange(true, true);
}

void TIEShapeLayer::SetShapeModifier(int32_t Value) {
  fShapeModifier = Value;
  LayerChange(true, true);
}

// Source must be a TIEShapeLayer: the cast is not checked.
void TIEShapeLayer::AssignKind(TIELayer* Source) {
  auto* s = static_cast<TIEShapeLayer*>(Source);
  fShape = s->fShape;
  fShapeModifier = s->fShapeModifier;
}

void TIEShapeLayer::SwapKind(TIELayer* Other) {
  auto* o = static_cast<TIEShapeLayer*>(Other);
  std::swap(fShape, o->fShape);
  std::swap(fShapeModifier, o->fShapeModifier);
}

double TIEShapeLayer::PreferredAspectRatio() const {
  return IEShapePreferredAspectRatio(fShape);
}

std::string TIEShapeLayer::GetDescription() const {
  return IEShapeToStr(fShape);
}

bool TIEShapeLayer::SupportsFeature(TIELayerFeatures Feature) const {
  switch (Feature) {
  case ielfBorder:
  case ielfRotation:
  case ielfFill:
  case ielfGradient:
  case ielfShape:
    return true;
  case ielfAspectRatio: {
    const double ratio = double(OriginalWidth()) / OriginalHeight();
    // Ratios count as different when they differ after scaling by 50 and rounding.
    auto differs = [&](double r) { return IERound(ratio * 50) != IERound(r * 50); };
    // The layer's own original ratio goes before the shape's preferred one, where 0 means no
    // preference. A 100 x 100 layer gives 50: a ratio of 1.004 also rounds to 50 and counts as
    // equal, 1.1 gives 55 and differs.
    if (fOriginalAspectRatio != 0) return differs(fOriginalAspectRatio);
    const double preferred = IEShapePreferredAspectRatio(fShape);
    return preferred != 0 && differs(preferred);
  }
  default:
    return false;
  }
}

void TIEShapeLayer::RenderLayerBitmap(std::unique_ptr<TIEBitmap>& Dest, int32_t CreateWidth,
                                      int32_t CreateHeight, bool, bool EnableAlpha, bool UseDisplayAR,
                                      uint8_t Purpose, bool) {
  // Dest is left as it came, so it may still be empty after the call.
  if (Purpose == 2 || Purpose == 3) return;
  if (CreateWidth < 1) CreateWidth = OriginalWidth();
  if (CreateHeight < 1) CreateHeight = OriginalHeight();
  TRect box = Rect(0, 0, CreateWidth, CreateHeight);
  if (UseDisplayAR)
    box =
        IEFitImageRect(Width(), Height(), CreateWidth, CreateHeight, 0, 0, true, true, true, true, 0, false);
  if (EnableAlpha) {
    EnsureTransparentRGBABitmap(Dest, CreateWidth, CreateHeight);
    Dest->IECanvas()->SetCompositingMode(ieCompositingModeSourceOver, ieCompositingQualityDefault);
  } else {
    EnsureFilledRGBBitmap(Dest, CreateWidth, CreateHeight, clWhite);
  }
  double ratio = 0;
  if (fAspectRatioLocked)
    ratio = fOriginalAspectRatio != 0 ? fOriginalAspectRatio : IEShapePreferredAspectRatio(fShape);
  // A layer 100 wide drawn 200 wide gives a scale of 2; border widths follow the scale unless
  // ieslBorder is locked.
  const double scaleX = double(CreateWidth) / Width(), scaleY = double(CreateHeight) / Height();
  IEDrawShape(Dest->IECanvas(), fShape,
              {.X = box.Left,
               .Y = box.Top,
               .Width = box.Width(),
               .Height = box.Height(),
               .Angle = int32_t(IERound(Rotate())),
               .AspectRatio = ratio},
              {.Color = fBorderColor, .Width = float(fBorderWidth), .AntiAlias = false},
              {.Color = fFillColor,
               .Color2 = fFillColor2,
               .Gradient = fFillGradient,
               .Transparency = IEFloatToByte255(fFillOpacity)},
              {.Mode = Purpose,
               .XScale = scaleX,
               .YScale = scaleY,
               .ScaleWidths = !fScaleLocking.Contains(ieslBorder),
               .CachedShapePoints = &fCachedShapePoints,
               .DrawnPoints = &fDrawnPoints},
              fShapeModifier);
  if (EnableAlpha)
    Dest->SynchronizeRGBA(true, true);
  else
    Dest->RemoveAlphaChannel(false, 0xFFFFFF);
  // The handler gets the finished bitmap, which is still at double size when CopyToBitmap doubled
  // it.
  if (fOwner && fOwner->HasBeforeDrawLayer()) fOwner->DoBeforeDrawLayer(Dest.get(), LayerIndex());
}

void TIEShapeLayer::CopyToBitmap(std::unique_ptr<TIEBitmap>& Dest, int32_t CreateWidth, int32_t CreateHeight,
                                 bool EnableAlpha, bool UseDisplayAR) {
  if (CreateWidth < 1) CreateWidth = OriginalWidth();
  if (CreateHeight < 1) CreateHeight = OriginalHeight();
  const bool fast = fOwner ? fOwner->LayersFastOutput() : false;
  int32_t factor = 1;
  // A 200 x 100 copy is drawn at 400 x 200 and halved to 200 x 100 below. The limit is tested on
  // the size before doubling.
  if (fAntiAlias && !fast && int64_t(CreateWidth) * CreateHeight < 1000000) {
    factor = 2;
    CreateWidth *= 2;
    CreateHeight *= 2;
  }
  RenderLayerBitmap(Dest, CreateWidth, CreateHeight, fast, EnableAlpha, UseDisplayAR, 1, false);
  if (factor == 2) Dest->Resample(0.5, fOwner ? fOwner->LayersMergeFilter() : rfNone);
}

std::string TIEShapeLayer::GetAsSVG() {
  // Transparency 255 with opacity 0.5 gives 0.5, on the 0 to 1 scale that SvgOpacity takes as it
  // is.
  std::string svg =
      SvgShape(fShape, PosX(), PosY(), Width(), Height(), fBorderWidth, fBorderColor, fFillColor, Rotate(),
               fTransparency / 255.0 * fOpacity, fShapeModifier, fHint, fName);
  if (svg.empty()) {
    // Nothing a shape element can show: the layer goes as its picture.
    svg = asImageLayer(this)->GetAsSVG();
  }
  return SvgLink(svg, fURL);
}

// ---- Layer record ----

void TIEShapeLayer::SaveKindPart(TStream* Stream, bool, int32_t) {
  // LoadKindPart reads in this same order. The shape is stored as its enum number, so renumbering
  // TIEShape would change what saved records mean.
  IELayerWriteU8(Stream, uint8_t(fShape));
  IELayerWriteI32(Stream, fShapeModifier);
}

TIELayer::TIEKindPartRead TIEShapeLayer::LoadKindPart(TStream* Stream, int32_t) {
  fShape = TIEShape(IELayerReadEnum(Stream, kShapeCount, "shape"));
  fShapeModifier = IELayerReadI32(Stream);
  return {};
}
