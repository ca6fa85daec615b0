#pragma once
// Shadows made from a bitmap's alpha channel: the soft drop shadow (blurred, shifted alpha under
// the object), the inner shadow (the object darkened toward the shadow colour near its edges)
// and the soft shadow of one rectangle (vector objects). Every engine creates an opaque alpha
// channel when there is none and clears the channel's Full flag. Progress comes only from the
// Gaussian blur and never stops the work.
#include <cstdint>

#include "core/defs.h"
#include "core/progress.h"

class TIEBitmap;
class TObject;

// The room a soft shadow needs around an object: max(Trunc(Radius x 5) + 2 x max(|OffsetX|,
// |OffsetY|), 1) pixels.
int32_t _IECalcSoftShadowMargin(int32_t OffsetX, int32_t OffsetY, double Radius);

// Soft shadow in place. AdaptSize grows the canvas by the margin in width and height (picture
// centred, new pixels black with alpha 0). Alpha values below BGAlphaThreshold (when above 0)
// count as background. Shadow pixels take ShadowColor with the blurred alpha divided by
// 3 - Intensity / 50 (Intensity clamped to 0..100); partly transparent object pixels are
// composed over the shadow. ie24RGB and ie1g are composed; other formats only get the blurred
// and shifted alpha.
void _IEAddSoftShadow(TIEBitmap* Bitmap, int32_t OffsetX, int32_t OffsetY, TObject* Sender,
                      const TIEProgressEvent& OnProgress, int32_t BGAlphaThreshold, TRGB ShadowColor, bool AdaptSize,
                      int32_t Intensity, double Radius);

// Inner shadow in place: ShadowColor is drawn over the ie24RGB pixels with alpha 255 - a, as the
// renderer mixes (alpha_compose.h: where a is 0 a pixel takes ShadowColor exactly), a from the
// blurred and shifted alpha grown by the margin (border 0); other formats only have the alpha
// channel's Full flag cleared.
void _IEAddInnerShadow(TIEBitmap* Bitmap, int32_t OffsetX, int32_t OffsetY, TObject* Sender,
                       const TIEProgressEvent& OnProgress, TRGB ShadowColor, double Radius);

// Soft shadow around the object rectangle x1, y1 - x2, y2 (inclusive), touching only the
// rectangle grown by the margin (clamped to the bitmap). Radius 0 blurs with the 3 x 3 "Blur"
// preset and radius 2. Returns the margin.
int32_t _IEAddSoftShadowRect(TIEBitmap* Bitmap, int32_t OffsetX, int32_t OffsetY, int32_t x1, int32_t y1, int32_t x2,
                             int32_t y2, TRGB ShadowColor, int32_t Intensity, double Radius);
