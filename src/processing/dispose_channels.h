#pragma once
// _IEDisposeChannels: reorders the colour channels of an ie24RGB or ie48RGB bitmap. The first
// three characters of newDispo (any case) name the sources of the new blue, green and red: "B",
// "G", "R" or "0" (zero). "BGR" changes nothing, "RGB" exchanges red and blue. A code shorter
// than three characters or holding another character changes nothing; so does any other format.
#include <string>

#include "core/progress.h"

class TIEBitmap;
class TObject;

void _IEDisposeChannels(TIEBitmap* Bitmap, const std::string& newDispo, const TIEProgressEvent& OnProgress,
                        TObject* Sender);
