#pragma once
// The one place a layer of a given kind is made (the layered stream's reader, the view's stack).
#include <memory>

#include "layers/layer_types.h"

class TIELayer;
class TVevozAdView;

// A new layer of Kind with its defaults, owned by the caller, Owner as its view (may be null).
// Image layers start with an empty bitmap. A kind outside ielkImage .. ielkAngle raises
// EIEException "Layer insertion error - Invalid Type: <n>".
std::unique_ptr<TIELayer> IECreateLayer(TIELayerKind Kind, TVevozAdView* Owner);
