#pragma once
// Icon handles to bitmaps: an icon record (io/icon_stream.h) is written as a one-image icon
// stream and read back by the icon reader, so that its transparency (alpha bytes, or the AND mask
// of an icon without them) reaches the bitmap's alpha channel.
#include <cstdint>
#include <string>

#include "io/icon_stream.h"

class TIEBitmap;

// True when the icon was read into Bitmap (ie24RGB, with an alpha channel when the icon has
// transparency). LargeIconCheck as the icon reader's (ieLargeIconNone, ieLargeIconFail,
// ieLargeIconCrop). A null handle or a record that cannot be written gives False, with Bitmap's
// pixels kept and its alpha channel removed.
bool IEIconToBitmap(HICON Icon, TIEBitmap* Bitmap, int32_t LargeIconCheck);
// A 32-bit icon record of Width x Height pixels given top-down as 0xAARRGGBB; its AND mask marks
// the fully transparent pixels.
TIEIconImage IEIconFromARGB(int32_t Width, int32_t Height, const uint32_t* Pixels);
