#pragma once
// What the view's editing tools report (TVevozAdView::OnUserInteraction) and what a measurement
// with the mouse reports (TVevozAdView::OnMeasure); the tools themselves are in user_interaction.h.
#include <cstdint>
#include <functional>

#include "core/defs.h"
#include "platform/rtl/object.h"

class TIELayer;

// What a tool reports; the numbers are compared by the program and stay as they are.
enum TIEUserInteractionEvent : int {
  ieiCropCreating = 0,
  ieiCropSizing,
  ieiCropMoving,
  ieiCropRotating,
  ieiCropEnacted,
  ieiCropCanceled,
  ieiPaintStart,
  ieiPainting,
  ieiPaintEnd,
  ieiPaintCanceled,
  ieiCloneStart,
  ieiCloning,
  ieiCloneEnd,
  ieiCloneCanceled,
  ieiRetouchStart,
  ieiRetouching,
  ieiRetouchEnd,
  ieiRetouchCanceled,
  ieiRotateStart,
  ieiRotating,
  ieiRotateEnd,
  ieiFlipped,
  ieiRotateCanceled,
  ieiLayerCreateStart,
  ieiLayerCreating,
  ieiLayerCreateEnacted,
  ieiLayerCreateCanceled,
  ieiLayerPointsStart,
  ieiLayerPointAdded,
  ieiLayerPointMoving,
  ieiLayerPointRemoved,
  ieiLayerPointsCreated,
  ieiLayerPointsEdited,
  ieiLayerPointsCanceled,
  ieiMeasuringLength,
  ieiMeasuringArea,
  ieiColorFill,
  ieiAlphaFill,
  ieiColorPickerHover,
  ieiColorPickerClick,
  ieiPdfAction,
  ieiPdfDocChanged,
  ieiPdfFormChanged,
  ieiPdfFieldChanged,
  ieiPdfDocLoaded,
  ieiPdfPageLoaded,
  ieiPdfError,
  ieiPdfViewChanged,
  ieiPdfSelChanged,
  ieiPdfClickedLink,
  ieiPdfClickedPageLink,
  ieiPdfFieldEnter,
  ieiPdfFieldLeave,
  ieiPdfHoverText,
  ieiPdfHoverLink,
  ieiPdfHoverPageLink,
  ieiPdfHoverField,
  ieiPdfHoverOther,
  ieiPdfPrintPage,
  ieiPdfPrintEnd,
  ieiTransformCreating,
  ieiTransforming,
  ieiTransformEnacted,
  ieiTransformCanceled
};
static_assert(ieiTransformCanceled == 63);

using TIEUserInteractionNotify =
    std::function<void(TObject* Sender, TIEUserInteractionEvent Event, int32_t Info)>;

// What a measurement with the mouse measures (the view's OnMeasure).
enum TIEMeasureType : int { iemLength = 0, iemPath, iemAngle, iemRectArea, iemEllipseArea };
using TIEMeasureEvent =
    std::function<void(TObject* Sender, TIEMeasureType Kind, TIELayer* Layer, double Value, TIEUnits& Units)>;
