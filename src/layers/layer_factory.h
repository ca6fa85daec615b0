#pragma once
// The one place a layer is made by its kind.
#include <memory>

#include "layers/layer_types.h"

class TIELayer;
class TVevozAdView;

// A new layer of Kind with its defaults, owned by the caller; Owner may be null. Image layers
// start with an empty bitmap. A kind outside the enumeration raises EIEException
// "Layer insertion error - Invalid Type: <n>".
std::unique_ptr<TIELayer> IECreateLayer(TIELayerKind Kind, TVevozAdView* Owner);
