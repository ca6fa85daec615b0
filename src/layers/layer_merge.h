#pragma once
// The two-layer merge: a lower and an upper layer (and optionally a mask layer that cuts the
// upper one) composed into one 24-bit bitmap with alpha, each layer first prepared the way
// painting shows it (display size, border, flip, feathering, glow, shadow, edge smoothing).
//
// The layers are never changed: every preparation works on a copy, so a merge that raises, or a
// layer holding 16-bit, float or paletted pixels, keeps exactly what it had.
#include <cstdint>
#include <memory>

#include "core/defs.h"
#include "platform/gui/colors.h"
#include "platform/rtl/types.h"

class TIEBitmap;
class TIELayer;

// One layer as the merge sees it: an ie24RGB bitmap (the layer's own when nothing had to change,
// else the prepared copy in Own) and its box in layer 0's pixels.
struct TIEPreparedLayer {
  std::unique_ptr<TIEBitmap> Own;
  TIEBitmap* Bitmap = nullptr;
  int32_t X = 0, Y = 0, W = 0, H = 0;
};

// Prepares an image layer for merging. Filter resizes a layer shown at another size than its
// bitmap's, unless the layer names its own filter. LayerIndex decides the shadow: the
// background (index 0) never casts one; a shadowed layer's box grows around it.
TIEPreparedLayer PrepareLayerForMerge(TIELayer* Layer, TResampleFilter Filter, int32_t LayerIndex);

// Composes Upper over Lower into Dest (re-allocated as ie24RGB with alpha, which is removed when
// every pixel came out opaque). Mask, when given, is the upper layer's mask layer. CropToLower
// (or an upper layer marked Cropped over the background) limits the result to the lower layer.
// Non-image layers are drawn into temporary image layers first. Origin, when given, receives the
// result's top-left corner in layer 0's pixels (a shadow or an upper layer further left or up
// moves it). Errors of the bitmap operations propagate; the layers stay as they were.
void IEMergeLayers(TIELayer* Lower, TIELayer* Upper, TIELayer* Mask, TIEBitmap* Dest, TResampleFilter Filter,
                   TColor Background, bool LowerIsNotBackground, bool CropToLower, TPoint* Origin = nullptr);

// The blend of IEMergeLayers for two layers at full opacity, over N pixels of 3-byte colour
// (P1 lower, P2 upper, Out) and 8-bit alpha (A1, A2, OutA): the alphas are limited to T1 and T2
// and the upper one also to M (255 where there is no mask). With d = a2 255 + (255 - a2) a1 the
// colour is Round((p2 a2 255 + p1 (255 - a2) a1) / d) and the alpha Round(d / 255), halves to even;
// where both alphas are 0 the upper colour stays. No buffer may overlap another.
void IEMergeOverRow(const uint8_t* P1, const uint8_t* P2, const uint8_t* A1, const uint8_t* A2, const uint8_t* M,
                    uint32_t T1, uint32_t T2, uint8_t* Out, uint8_t* OutA, int32_t N);

// Merges the upper mask into the lower one: the lower mask layer's bitmap grows to the union of
// both boxes (new area 0), takes the maximum of the two where they overlap, and moves to the
// union's corner. Both must be image layers.
void MergeLayerMasks(TIELayer* LowerMask, TIELayer* UpperMask);
