#pragma once
// The layer properties dialog the view shows (LayersShowPropertiesDialog, LayersNewLayerDialog)
// lives with the program: the program provides it (a view service). The dialog edits the properties
// of layer LayerIdx of View by name ("IELP_" keys), applies what the user changed to the layer
// and answers true on OK; with RevertOnCancel a Cancel puts back what it applied. Caption empty:
// the dialog's own title.
#include <cstdint>
#include <functional>
#include <string>

class TVevozAdView;

using TIELayerPropertiesDialog =
    std::function<bool(TVevozAdView* View, int32_t LayerIdx, bool RevertOnCancel, const std::string& Caption)>;
