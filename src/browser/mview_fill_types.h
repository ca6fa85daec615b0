#pragma once
// The types of the thumbnail view's filling and sorting (TIECustomMView, browser/mview.h).
#include <cstdint>
#include <functional>
#include <string>

#include "browser/mview_types.h"
#include "platform/rtl/iset.h"
#include "platform/rtl/object.h"
#include "platform/rtl/sysutils.h"

enum TIEMSortOption : int { iesDescending = 0, iesCaseSensitive = 1, iesNaturalSorting = 2 };
using TIEMSortOptions = TIESet<TIEMSortOption, 8>;

// <0: Item1 first, 0: a tie, >0: Item2 first. A plain procedure and a comparison that may carry
// state (a capturing lambda goes to the second form).
using TIEVevozAdMViewSortCompare = int (*)(int32_t Item1, int32_t Item2);
using TIEVevozAdMViewSortCompareEx = std::function<int(int32_t Item1, int32_t Item2)>;

// Fired by the fills once per accepted candidate before it is inserted; Allow false skips it.
using TIEImageAddEvent =
    std::function<void(TObject* Sender, int32_t idx, const std::string& sFilename, bool IsFolder, bool IsHiddenFile,
                       int64_t FileSizeBytes, TDateTime CreateDate, TDateTime EditDate, bool& Allow)>;

// The text kinds the columns of iemsColumns show.
using TIEVevozAdMViewCols = TIESet<TIEVevozAdMViewDefaultText, 32>;
