#pragma once
// Colour ranges, colour casts and transparent colours: the engines that pick pixels by colour and
// give them another colour or another alpha. Colour boxes hold a pixel when low.c <= c <= high.c
// for red, green and blue (bounds included). Rectangles: x1, y1 inclusive, x2, y2 exclusive, cut
// to the bitmap; nothing outside them changes. Progress: per row, as every row loop reports it.
#include <cstdint>

#include "core/defs.h"
#include "core/progress.h"
#include "platform/gui/colors.h"

class TIEBitmap;
class TObject;

// ie24RGB: every pixel of the rectangle inside [BeginColor, EndColor] becomes CastColor. Other
// formats change nothing.
void _IECastColorRange(TIEBitmap* Bitmap, TRGB BeginColor, TRGB EndColor, TRGB CastColor, int32_t x1,
                       int32_t y1, int32_t x2, int32_t y2, const TIEProgressEvent& OnProgress,
                       TObject* Sender);

// ie24RGB: counts the pixels of the rectangle whose IERGBToHSV hue, saturation and value lie in
// the three ranges (a hue range is not wrapped around 360: HueBegin > HueEnd matches nothing).
// With ColorizeMatched a matching pixel becomes MatchColor, with ColorizeNonMatched any other
// NonMatchColor. Other formats: 0, nothing changed.
int32_t _IEMatchHSVRange(TIEBitmap* Bitmap, int32_t HueBegin, int32_t HueEnd, int32_t SatBegin,
                         int32_t SatEnd, int32_t ValBegin, int32_t ValEnd, bool ColorizeMatched,
                         TRGB MatchColor, bool ColorizeNonMatched, TRGB NonMatchColor, int32_t x1, int32_t y1,
                         int32_t x2, int32_t y2, const TIEProgressEvent& OnProgress, TObject* Sender);

// Flood fill: the connected region of colours similar to the seed (_IERegionGrow with SampleSize,
// Tolerance and MaxFilter; on a bitmap with an alpha channel the alpha is compared too, so an
// erased area fills as one whatever colours lie hidden under it) becomes NewColor (clNone: colours kept) and, when NewAlpha is 0 or
// more and the bitmap has an alpha channel, gets alpha NewAlpha (then the channel's Full is
// recomputed). A colour needs an ie24RGB bitmap: EIEException "Pixel format must be 24bit"
// otherwise. A seed outside the bitmap changes nothing.
void _IECastColorRegion(TIEBitmap* Bitmap, int32_t BmpX, int32_t BmpY, int32_t NewAlpha, bool MaxFilter,
                        int32_t SampleSize, int32_t Tolerance, TColor NewColor,
                        const TIEProgressEvent& OnProgress, TObject* Sender);
// The same fill on an ie32RGB bitmap: each pixel of the region gets Value (b, g, r, a from the
// low byte up) in all four bytes. Other formats change nothing.
void _IECastColorRegion32(TIEBitmap* Bitmap, int32_t BmpX, int32_t BmpY, bool MaxFilter, int32_t SampleSize,
                          int32_t Tolerance, uint32_t Value, const TIEProgressEvent& OnProgress,
                          TObject* Sender);

// Alpha (limited to 0..255) for the pixels of the rectangle inside [MinColor, MaxColor]; the alpha
// channel is created when missing and its Full recomputed. ie1g consults only MinColor's red: above
// 0 the white pixels, 0 the black ones. ie32RGB tests its four-byte pixels and then copies the
// alpha channel into their fourth bytes. Other formats change nothing.
void _IESetTransparentColors(TIEBitmap* Bitmap, TRGB MinColor, TRGB MaxColor, int32_t Alpha, int32_t x1,
                             int32_t y1, int32_t x2, int32_t y2, const TIEProgressEvent& OnProgress,
                             TObject* Sender);

// ie24RGB with an alpha channel: every pixel of alpha 0 becomes Color. Without a channel, or in
// another format, nothing changes.
void _IESetTransparentPixelsColor(TIEBitmap* Bitmap, TRGB Color);
