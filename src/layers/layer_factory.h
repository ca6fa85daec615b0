#pragma once
// Layers made by kind: the layered stream, undo snapshots and the clipboard know only the kind
// stored in a record.
#include <memory>

#include "layers/layer.h"

// A new layer of Kind with its defaults, owned by the caller; Owner may be null.
std::unique_ptr<TIELayer> IECreateLayer(TIELayerKind Kind, TVevozAdView* Owner);
