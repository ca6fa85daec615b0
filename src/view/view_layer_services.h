#pragma once
// What the view floor provides to the floors below it: the layer services of components without
// a view (flattening a layered stream, writing a bitmap as one, SVG of a bitmap, Photoshop layers
// composed), the page of a view's layers for the PDF writer, a bitmap owner's refresh, the
// processor of a bitmap's view and the effect engine's work view.
#include <memory>

class TIEEffectWorkView;
class TVevozAdView;
struct TIEServices;

void IEProvideViewServices(TIEServices& Services);

// The effect engine's frequency-zone work over View's selection (the effects dialog's frequency
// view); View must outlive it.
std::unique_ptr<TIEEffectWorkView> IEEffectWorkViewOf(TVevozAdView& View);
