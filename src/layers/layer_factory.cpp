#include "layers/layer_factory.h"

#include <string>

#include "layers/text_layer.h"
#include "platform/rtl/errors.h"

std::unique_ptr<TIELayer> IECreateLayer(TIELayerKind Kind, TVevozAdView* Owner) {
  switch (Kind) {
    case ielkText: return std::make_unique<TIETextLayer>(Owner);
    default: break;
  }
  if (Kind < ielkImage || Kind > ielkAngle) throw EIEException("Unknown layer kind " + std::to_string(int(Kind)));
  IENotAvailableYet("IECreateLayer of layer kind " + std::to_string(int(Kind)));
}
