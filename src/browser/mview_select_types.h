#pragma once
// Types of the thumbnail view's selection, keyboard navigation, check boxes and buttons.
#include <cstdint>
#include <functional>

#include "platform/rtl/object.h"

class TIEBitmap;

// Where the keyboard moves the selection.
enum TIESeek : int { iskLeft = 0, iskRight, iskUp, iskDown, iskFirst, iskLast, iskPagDown, iskPagUp, iskPrior, iskNext };
// iecbShowOnHover: an unchecked box shows only on the hovered cell.
enum TIEMCheckboxType : int { iecbNone = 0, iecbShowOnHover = 1, iecbAlways = 2 };
// The application draws button ButtonIndex of entry ThumbIndex into Bitmap (left untouched: none).
using TIEGetButtonEvent = std::function<void(TObject* Sender, int32_t ThumbIndex, int32_t ButtonIndex, TIEBitmap* Bitmap)>;
using TIEButtonClickEvent = std::function<void(TObject* Sender, int32_t ThumbIndex, int32_t ButtonIndex)>;
