#pragma once
// What the components ask of the floors above them (core/service_record.h tells how the record
// arrives): the view and vector floors provide the layer, vector and work-view services, the
// program its dialogs and its translation.
#include <functional>
#include <memory>
#include <string>

#include "components/attached_view.h"
#include "components/io_previews_dialog.h"
#include "components/layers_pdf_page.h"
#include "components/previews_dialog.h"
#include "components/print_preview_dialog.h"
#include "components/vector_services.h"
#include "platform/rtl/errors.h"

class TIEEffectWorkView;
class TObject;
class TVevozAdProc;

struct TIEComponentServices {
  TIELayerServices Layers;
  TIEVectorServices Vector;
  // The page of a view's layers for the PDF writer.
  TIELayersPDFPageMaker LayersPDFPage;
  // The program's dialogs: the effects dialog, the save options, the print previews.
  TIEPreviewsDialogRunner PreviewsDialog;
  TIEIOPreviewsRunner IOPreviewsDialog;
  TIEPrintPreviewRunner PrintPreviewDialog;
  // The processor of the view that owns a bitmap (the bitmap's IE_Owner), or null when the owner
  // is no view.
  std::function<TVevozAdProc*(TObject* BitmapOwner)> OwnerViewProc;
  // A new work view without owner (the effect engine's frequency zone).
  std::function<std::unique_ptr<TIEEffectWorkView>()> MakeEffectWorkView;
  // The program's translation of a display text (the identity without a program).
  std::function<std::string(const std::string& English)> Translate;
};

// The runner of a dialog the program provides (Member of Record, this floor's record unless
// said otherwise). A program that uses the library alone has none: the call raises
// EIENotAvailable naming the dialog (Dialog, e.g. "The effects dialog") and the service, before
// anything is changed; it is no programming error.
template <class F>
const F& IERequireProgramDialog(const F& Runner, const char* Dialog, const char* Member,
                                const char* Record = "the component services") {
  if (!Runner)
    throw EIENotAvailable(std::string(Dialog) + " is not available: the program provides none (" + Member + " of " +
                          Record + ")");
  return Runner;
}

// The part the library's start-up handed over (read-only).
const TIEComponentServices& IEComponentServices();
// For the library's start-up alone (library/init.cpp): Services stays its own and must outlive
// the next hand-over.
void IEHandOverComponentServices(const TIEComponentServices* Services);
