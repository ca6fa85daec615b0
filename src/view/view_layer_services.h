#pragma once
// Installs, at the library's start-up, what the components need of layers without a view:
// flattening a layered stream, writing a bitmap as one, SVG of a bitmap (IESetLayerServices).
#include <memory>

class TIEEffectWorkView;
class TVevozAdView;

void IEInstallViewLayerServices();

// The effect engine's frequency-zone work over View's selection (the effects dialog's frequency
// view); View must outlive it.
std::unique_ptr<TIEEffectWorkView> IEEffectWorkViewOf(TVevozAdView& View);
