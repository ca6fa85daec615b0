#pragma once
// Automatic colour equalisation (ACE) of an ie24RGB bitmap.
//
// Each channel value of a pixel is compared with the same channel of every other pixel; the
// differences go through a slope-limited response, are weighted by the inverse distance and
// summed, and the sums are stretched to 0..255. The comparison is quadratic in the pixel count,
// so it runs on a nearest-pixel reduction of the image (width about SubsampledSize), and the
// result is carried back to full size by a local, channel-wise monotone mapping over a window of
// 3 small rows and 2 x Neighbour + 1 small columns.
#include <cstdint>

#include "core/progress.h"

class TIEBitmap;
class TObject;

// Slope: the response's slope in degrees; Cut: where it saturates, in percent of
// 255 x tan(Slope). A SubsampledSize at or above the width equalises the image itself.
// No change for another format, an empty bitmap or a SubsampledSize below 1. A channel whose
// responses are all equal (a one-colour channel, Cut 0) keeps its values.
// Progress 0..49 over the equalisation, 50..99 over the mapping back (ReportProgress).
void _IEAutoVevozAdhance1(TIEBitmap* Bitmap, int32_t SubsampledSize, int32_t Slope, int32_t Cut, int32_t Neighbour,
                          const TIEProgressEvent& OnProgress, TObject* Sender);
