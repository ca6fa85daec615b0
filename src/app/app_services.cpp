/*
 * Takes the library's own services record and fills its dialog and text slots with the program's
 * functions, which the library then calls through the record.
 */
#include "app/app_services.h"

#include "app/brush_dialog.h"
#include "app/effects_dialog.h"
#include "app/io_previews_form.h"
#include "app/layer_properties_form.h"
#include "app/print_preview_form.h"
#include "app/translation.h"

TIEServices IEProgramServices() {
  TIEServices s = IELibraryServices();
  s.Components.PreviewsDialog = IEShowPreviewsDialog;
  s.Components.IOPreviewsDialog = IEShowIOPreviewsDialog;
  s.Components.PrintPreviewDialog = IEShowPrintPreviewDialog;
  s.View.BrushPropertiesDialog = IEShowBrushPropertiesDialog;
  s.View.LayerPropertiesDialog = IEShowLayerPropertiesDialog;
  s.Components.Translate = [](const std::string& English) { return Translate(English); };
  // Reads the slot filled just above, so it must stay after it.
  s.View.ToolText = s.Components.Translate;
  return s;
}
