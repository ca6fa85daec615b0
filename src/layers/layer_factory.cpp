#include "layers/layer_factory.h"

#include <string>

#include "layers/image_layer.h"
#include "layers/shape_layer.h"
#include "platform/rtl/errors.h"

std::unique_ptr<TIELayer> IECreateLayer(TIELayerKind Kind, TVevozAdView* Owner) {
  switch (Kind) {
    case ielkImage: return std::make_unique<TIEImageLayer>(Owner, nullptr, false);
    case ielkShape: return std::make_unique<TIEShapeLayer>(Owner);
    case ielkLine: IENotAvailableYet("TIELineLayer");
    case ielkPolyline: IENotAvailableYet("TIEPolylineLayer");
    case ielkText: IENotAvailableYet("TIETextLayer");
    case ielkAngle: IENotAvailableYet("TIEAngleLayer");
  }
  throw EIEException("Layer insertion error - Invalid Type: " + std::to_string(int(Kind)));
}
