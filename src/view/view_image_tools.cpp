// The view's crop, fill, rotate and transform tools: made on first use, enabled by the mouse modes.
#include <memory>

#include "view/tool_crop.h"
#include "view/tool_fill.h"
#include "view/tool_rotate.h"
#include "view/tool_transform.h"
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
TIETransformToolInteraction* TVevozAdView::TransformTool() {
  return madeTool(this, fTools.Transform);
}

namespace {
// A tool that exists or whose item is present is enabled exactly when the item is.
template <class T>
void configureImageTool(TVevozAdView* View, const TIEMouseInteract& General, TIEMouseInteractItems Item,
                        T*& Field, T* (TVevozAdView::*Getter)()) {
  if (General.Contains(Item))
    (View->*Getter)()->SetEnabled(true);
  else if (Field)
    Field->SetEnabled(false);
}
} // namespace

void TVevozAdView::configureImageTools(const TIEMouseInteract& General) {
  configureImageTool(this, General, miCropTool, fTools.Crop, &TVevozAdView::CropTool);
  configureImageTool(this, General, miRotateTool, fTools.Rotate, &TVevozAdView::RotateTool);
  configureImageTool(this, General, miTransformTool, fTools.Transform, &TVevozAdView::TransformTool);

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
