#pragma once
// What the image view asks of the floors beside and above it (core/service_record.h tells how the
// record arrives): the vector view provides its objects' conversions, the program its dialogs and
// its translation.
#include <functional>
#include <string>

#include "view/layer_dialogs.h"
#include "view/vector_objects.h"

class TVevozAdView;

struct TIEViewServices {
  TIEVectorObjectHooks VectorObjects;
  TIELayerPropertiesDialog LayerPropertiesDialog;
  // The brush properties dialog over the view's brush tool; true when confirmed.
  std::function<bool(TVevozAdView* View, bool ApplyAll)> BrushPropertiesDialog;
  // The texts the tools show, through the program's translation (the identity without a program).
  std::function<std::string(const std::string& English)> ToolText;
};

// The part the library's start-up handed over (read-only).
const TIEViewServices& IEViewServices();
// For the library's start-up alone (library/init.cpp): Services stays its own and must outlive
// the next hand-over.
void IEHandOverViewServices(const TIEViewServices* Services);
