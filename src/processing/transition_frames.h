#pragma once
// Frames of a transition between two images, made without a window: both ends are brought to one
// frame size and handed to a transition engine, which then renders any step between them. The
// processing component and the image collection use it.
#include <cstdint>

#include "core/defs.h"
#include "platform/gui/colors.h"
#include "platform/rtl/types.h"
#include "processing/transition_params.h"

class TIEBitmap;
class TIETransitionEffects;

// Prepares Engine for frames from StartBitmap to EndBitmap. EndBitmap may be null only for
// iettPanZoom ("EndBitmap not assigned" otherwise). A width or height below 0 takes the frame
// size from the start image and, except for pan and zoom, the larger sides of both. Each end is a
// 24-bit copy resampled into the frame keeping its aspect (bStretchSmall: an image smaller than
// the frame keeps its size) and centred on Background; the caller's bitmaps are not changed. Pan
// and zoom moves over FullBitmap, which receives a copy of the start image (it must outlive the
// frames); with RectMaintainAspectRatio its rectangles take the frame's aspect. Params, when
// given, become the engine's parameters. A frame side of 0, or an empty start or end image,
// raises "Invalid size".
void IEPrepareTransitionBitmaps(TIETransitionEffects& Engine, TIEBitmap& FullBitmap, TIEBitmap* StartBitmap,
                                TIEBitmap* EndBitmap, TIETransitionType Effect, const TRect& StartRect,
                                const TRect& EndRect, bool RectMaintainAspectRatio, int32_t iWidth,
                                int32_t iHeight, bool bStretchSmall, TColor Background,
                                TResampleFilter ResamplingFilter, TIETransitionParams* Params);

// Renders the prepared transition at TransitionProgress (percent, clamped to 0..100) into
// DestBitmap, which becomes a 24-bit image of the frame size.
void IECreateTransitionBitmap(TIETransitionEffects& Engine, float TransitionProgress, TIEBitmap* DestBitmap);
