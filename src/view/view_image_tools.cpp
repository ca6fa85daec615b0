// The view's crop, fill and rotate tools: made on first use, enabled by the mouse modes.
#include <memory>

#include "view/tool_crop.h"
#include "view/vevozad_view.h"

namespace {
// Made and appended on first use.
template <class T> T* madeTool(TVevozAdView* View, T*& Field) {
  if (!Field) Field = static_cast<T*>(View->AddUserInteraction(std::make_unique<T>(View)));
  return Field;
}
} // namespace

TIECropToolInteraction* TVevozAdView::CropTool() { return madeTool(this, fCropTool); }

void TVevozAdView::configureImageTools(const TIEMouseInteract& General) {
  if (General.Contains(miCropTool))
    CropTool()->SetEnabled(true);
  else if (fCropTool)
    fCropTool->SetEnabled(false);
}
