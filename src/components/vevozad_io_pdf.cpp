// TVevozAdIO: PDF saving through our own writer, as one-page documents or page by page.
#include <memory>
#include <string>

#include "bitmap/bitmap.h"
#include "codecs/pdf_builder.h"
#include "io/file_formats.h"
#include "io/io_params.h"
#include "components/component_services.h"
#include "components/layers_pdf_page.h"
#include "core/service_record.h"
#include "components/io_documents.h"
#include "components/io_dispatch.h"
#include "components/vevozad_io.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/safe_save.h"

namespace {

// The title, author and other texts are read from the parameters at this moment, so for a document
// built page by page the values at closing count.
void SaveBuilder(TIEPDFBuilder* Builder, TStream* Stream, TIOParams* P) {
  Builder->SaveToStream(Stream, P->PDF_Title(), P->PDF_Author(), P->PDF_Subject(), P->PDF_Keywords(),
                        P->PDF_Creator(), P->PDF_Producer(), 0);
}

} // namespace

void IEAddLayersPDFPage(TIELayeredView* View, TIEPDFBuilder* Builder, TIOParams* Params, TProgressRec& Progress) {
  IERequireService(IEComponentServices().LayersPDFPage, "LayersPDFPage")(View, Builder, Params, Progress);
}

// With no layered view, or at most one layer, the page is the bitmap as an image. Otherwise the
// layers make the page and Bitmap is not used.
void TVevozAdIO::AddPDFPage(TIEPDFBuilder* Builder, TIEBitmap* Bitmap, TProgressRec& Progress) {
  TIELayeredView* view = LayeredView();
  if (!view || view->LayersCount() <= 1) {
    Builder->AddPageWithImage(Bitmap, Params(), Progress);
    return;
  }
  // Each layer draws itself: texts, shapes and lines stay vector content.
  IEAddLayersPDFPage(view, Builder, Params(), Progress);
}

void TVevozAdIO::SaveToFilePDF(const std::string& FileName) {
  Dispatch(ieLoadSaveFile, [=, this] {
    SaveFileWith(FileName, iofPDF, [&](TIESafeSaveFile* f) {
      RunSaver({iofPDF, "TIEPDFBuilder", {ie1g, ie24RGB}, true}, f, [&](TIEBitmap* b, TProgressRec& p) {
        // The builder lives only for this one save, so each call produces a document with a single
        // page.
        TIEPDFBuilder builder;
        AddPDFPage(&builder, b, p);
        SaveBuilder(&builder, f->Stream(), Params());
      });
    });
  });
}

void TVevozAdIO::SaveToStreamPDF(TStream* Stream) {
  // Tested before Dispatch, so the caller hears of it directly and no work is started.
  if (!Stream) FailCheck("Invalid Destination");
  Dispatch(ieLoadSaveStream, [=, this] {
    RunSaver({iofPDF, "TIEPDFBuilder", {ie1g, ie24RGB}, true}, nullptr, [&](TIEBitmap* b, TProgressRec& p) {
      TIEPDFBuilder builder;
      AddPDFPage(&builder, b, p);
      SaveBuilder(&builder, Stream, Params());
    });
  });
}

void TVevozAdIO::CreatePDFFile(const std::string& FileName) {
  // A document still open is saved and committed here before the new one begins.
  ClosePDFFile();
  SetAborting(false);
  // The file comes first: if it cannot be created, PDF stays null and no document counts as open.
  fDocs->PDFFile = std::make_unique<TIESafeSaveFile>(FileName);
  fDocs->PDF = std::make_unique<TIEPDFBuilder>();
}

// Adds the current image as a page of the open document; the document is written only by
// ClosePDFFile.
void TVevozAdIO::SaveToPDF() {
  if (!fDocs->PDF) {
    FailAborted("No PDF document is open (CreatePDFFile)");
    return;
  }
  RunSaver({iofPDF, "TIEPDFBuilder", {ie1g, ie24RGB}, true}, nullptr,
           [&](TIEBitmap* b, TProgressRec& p) { AddPDFPage(fDocs->PDF.get(), b, p); });
}

void TVevozAdIO::ClosePDFFile() {
  if (!fDocs->PDF) return;
  // Both objects leave fDocs before saving, so the document counts as closed even if saving
  // throws. Commit is reached only after the whole document has been written.
  std::unique_ptr<TIEPDFBuilder> builder = std::move(fDocs->PDF);
  std::unique_ptr<TIESafeSaveFile> file = std::move(fDocs->PDFFile);
  SaveBuilder(builder.get(), file->Stream(), Params());
  file->Commit();
}
