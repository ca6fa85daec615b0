/*
 * Raises the not-available error for a merged save, using neither argument.
 */
#include "app/layer_seams.h"

#include "platform/rtl/errors.h"

void IELayersSaveMergedTo(TVevozAdView*, const std::string&) { IENotAvailableYet("LayersSaveMergedTo"); }
