#pragma once
// Photoshop documents and layer objects: the codec's layer records (codecs/psd.h) as image layers
// and back, the composition of a document that has no merged image, and the registry read that
// composes it.
#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/psd.h"
#include "core/progress.h"

class TIEBitmap;
class TIEImageLayer;
class TIELayer;
class TIOParams;
class TStream;

// The image layer a record stands for, made as the reader's layers always were: position, blend
// mode, opacity, name, visibility, Cropped and IsMask; the layer shows its bitmap at the bitmap's
// own size. The layer takes over the bitmap the record owns (the record is left without one), or
// gets a copy of a bitmap the record only points to.
std::unique_ptr<TIEImageLayer> PSDLayerFromRecord(TPSDLayer& Record);

// The image layers of a read's records, as the view takes them: each record through
// PSDLayerFromRecord, a mask through PSDViewMask over the layer before it; a mask the document
// has switched off is left out (the view has no such state), so the layer shows unmasked.
std::vector<std::unique_ptr<TIEImageLayer>> PSDLayersFromRecords(TPSDLayerList& Records);

// A Photoshop mask shows its default colour outside its rectangle and multiplies the layer's alpha;
// nothing of a layer shows outside its mask layer's bitmap in the view, and inside the smaller of
// alpha and mask. The mask record as the view's masks need it: an ie8g bitmap over Layer's
// rectangle holding Mask's pixels where its rectangle reaches and the default colour elsewhere,
// times Layer's alpha (rounded), with default colour 0; outside the layer there is nothing to
// hide. When the stored mask already shows the same (default colour 0 over a layer without alpha),
// or either bitmap is missing or empty, the record points to Mask's bitmap. The other fields are
// Mask's.
TPSDLayer PSDViewMask(const TPSDLayer& Layer, const TPSDLayer& Mask);

// A layer of any kind as the writer takes it. An image layer lends its own bitmap, which the writer
// then changes in place; any other kind is first drawn into an image layer (at twice its size when
// that is large, transparent margins cropped) whose bitmap the record owns.
TPSDLayer PSDRecordFromLayer(TIELayer* Layer);

// Composes the visible layers (each with the mask record that follows it through PSDViewMask,
// unless the mask is disabled; blend mode and opacity applied) over a transparent Width x Height background into Dest, as ie24RGB with alpha; what
// lies outside the document is cut off. The records stay as they are.
void PSDComposeLayers(const TPSDLayerList& Layers, int32_t Width, int32_t Height, TIEBitmap* Dest);
