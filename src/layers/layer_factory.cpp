/*
 * Maps each layer kind to its concrete class and hands the new object back as a unique_ptr to the
 * base type, so callers never name the class themselves.
 */
#include "layers/layer_factory.h"

#include <string>

#include "layers/angle_layer.h"
#include "layers/image_layer.h"
#include "layers/line_layer.h"
#include "layers/polyline_layer.h"
#include "layers/shape_layer.h"
#include "layers/text_layer.h"
#include "platform/rtl/errors.h"

std::unique_ptr<TIELayer> IECreateLayer(TIELayerKind Kind, TVevozAdView* Owner) {
  switch (Kind) {
    case ielkImage: return std::make_unique<TIEImageLayer>(Owner, nullptr, false);
    case ielkShape: return std::make_unique<TIEShapeLayer>(Owner);
    case ielkLine: return std::make_unique<TIELineLayer>(Owner);
    case ielkPolyline: return std::make_unique<TIEPolylineLayer>(Owner);
    case ielkText: return std::make_unique<TIETextLayer>(Owner);
    case ielkAngle: return std::make_unique<TIEAngleLayer>(Owner);
  }
  // Reached only for a value without a case, since each case returns.
  throw EIEException("Layer insertion error - Invalid Type: " + std::to_string(int(Kind)));
}
