// The view's crop, fill and rotate tools: made on first use, enabled by the mouse modes.
#include <memory>

#include "view/tool_crop.h"
#include "view/tool_fill.h"
#include "view/tool_rotate.h"
#include "view/vevozad_view.h"

namespace {
// Made and appended on first use.
template <class T> T* madeTool(TVevozAdView* View, T*& Field) {
  if (!Field) Field = static_cast<T*>(View->AddUserInteraction(std::make_unique<T>(View)));
  return Field;
}
} // namespace

TIECropToolInteraction* TVevozAdView::CropTool() {
  return madeTool(this, fTools.Crop);
}
TIEFillToolInteraction* TVevozAdView::FillTool() {
  return madeTool(this, fTools.Fill);
}
TIERotateToolInteraction* TVevozAdView::RotateTool() {
  return madeTool(this, fTools.Rotate);
}

void TVevozAdView::configureImageTools(const TIEMouseInteract& General) {
  if (General.Contains(miCropTool))
    CropTool()->SetEnabled(true);
  else if (fTools.Crop)
    fTools.Crop->SetEnabled(false);
  if (General.Contains(miRotateTool))
    RotateTool()->SetEnabled(true);
  else if (fTools.Rotate)
    fTools.Rotate->SetEnabled(false);

  // One tool for the fills, the text stamp and the picker; the first item present sets its mode.
  static const struct {
    TIEMouseInteractItems Item;
    TIEFillToolMode Mode;
  } fillRows[] = {{miAreaFill, ieftmColorFill},
                  {miAlphaFill, ieftmAlphaFill},
                  {miColorPicker, ieftmColorPicker},
                  {miText, ieftmText}};
  for (const auto& r : fillRows)
    if (General.Contains(r.Item)) {
      FillTool()->SetMode(r.Mode);
      fTools.Fill->SetEnabled(true);
      return;
    }
  if (fTools.Fill) fTools.Fill->SetEnabled(false);
}
