#pragma once
// Layer operations of the view that the program calls before they exist.
#include <string>

class TVevozAdView;

// Writes the view's layers merged into one image to FileName, leaving the view's own layers as
// they are. Raises EIEException "LayersSaveMergedTo is not available yet" until the layer merge
// arrives.
void IELayersSaveMergedTo(TVevozAdView* View, const std::string& FileName);
