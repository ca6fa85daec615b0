#pragma once
// The box of the pixels that show at all.
#include "platform/rtl/types.h"

class TIEBitmap;

// The smallest rectangle, corners inclusive, that holds every pixel with non-zero alpha.
// Without an alpha channel: (0, 0, width - 1, height - 1). With no visible pixel at all, Left is
// the width, Top the height and Right and Bottom are -1, so a caller tests Right >= 0.
TRect _IEGetNonTransparentRect(TIEBitmap* Bitmap);
