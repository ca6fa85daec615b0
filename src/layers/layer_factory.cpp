#include "layers/layer_factory.h"

#include <string>

#include "layers/line_layer.h"
#include "layers/polyline_layer.h"
#include "platform/rtl/errors.h"

std::unique_ptr<TIELayer> IECreateLayer(TIELayerKind Kind, TVevozAdView* Owner) {
  switch (Kind) {
    case ielkLine:
      return std::make_unique<TIELineLayer>(Owner);
    case ielkPolyline:
      return std::make_unique<TIEPolylineLayer>(Owner);
    default:
      break;
  }
  static const char* const names[] = {"TIEImageLayer", "TIEShapeLayer", "TIELineLayer", "TIEPolylineLayer",
                                      "TIETextLayer", "TIEAngleLayer"};
  if (Kind < ielkImage || Kind > ielkAngle) throw EIEException("Invalid layer kind: " + std::to_string(int(Kind)));
  IENotAvailableYet(names[Kind]);
}
