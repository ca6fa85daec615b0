#pragma once
// Making a layer by kind: the layered stream, the clipboard, undo and the view's insertion make
// their layers here.
#include <memory>

#include "layers/layer_types.h"

class TIELayer;
class TVevozAdView;

// A new layer of Kind with its defaults, owned by the caller, belonging to Owner (or none).
// A kind that is not built yet raises EIEException "... is not available yet".
std::unique_ptr<TIELayer> IECreateLayer(TIELayerKind Kind, TVevozAdView* Owner);
