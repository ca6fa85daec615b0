// TVevozAdIO: PDF saving through our own writer, as one-page documents or page by page.
#include <memory>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "codecs/pdf_builder.h"
#include "codecs/psd.h"
#include "io/file_formats.h"
#include "io/io_params.h"
#include "components/vevozad_io.h"
#include "components/vevozad_io_internal.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/safe_save.h"

namespace {

// A layer of the attached view as the page builder takes it: its picture placed where the layer
// shows it, pixels at 110 dpi, the page margin added in pixels.
class TPDFRecordLayer : public TIEPDFPageLayer {
public:
  TPDFRecordLayer(TPSDLayer& Record, TIOParams* Params, TProgressRec& Progress)
      : fRecord(Record), fParams(Params), fProgress(Progress) {}
  bool Visible() const override { return fRecord.Visible; }
  bool IsMask() const override { return fRecord.IsMask; }
  int32_t Width() const override { return fRecord.Width >= 1 ? fRecord.Width : BitmapWidth(); }
  int32_t Height() const override { return fRecord.Height >= 1 ? fRecord.Height : BitmapHeight(); }
  void AddToPDF(TIEPDFBuilder* Builder) override {
    TIEBitmap* b = fRecord.Bitmap;
    if (!b || b->IsEmpty()) return;
    std::unique_ptr<TIEBitmap> copy;
    if (b->PixelFormat() != ie1g && b->PixelFormat() != ie24RGB) {
      copy = std::make_unique<TIEBitmap>();
      if (!copy->Allocate(b->Width(), b->Height(), ie24RGB)) IERaise(IEERR_BITMAP_UNAVAILABLE, 0);
      copy->CopyAndConvertFormat(b);
      if (b->HasAlphaChannel()) copy->AlphaChannel()->CopyAndConvertFormat(b->AlphaChannel());
      b = copy.get();
    }
    const double m = fParams->PDF_PageMargin();
    const double k = 72.0 / 110.0;
    Builder->AddImage((fRecord.PosX + m) * k, (fRecord.PosY + m) * k, PDFPixelsToPoints(Width()),
                      PDFPixelsToPoints(Height()), b, 0, fRecord.Opacity, fParams, fProgress);
  }

private:
  int32_t BitmapWidth() const { return fRecord.Bitmap ? fRecord.Bitmap->Width() : 0; }
  int32_t BitmapHeight() const { return fRecord.Bitmap ? fRecord.Bitmap->Height() : 0; }

  TPSDLayer& fRecord;
  TIOParams* fParams;
  TProgressRec& fProgress;
};

void SaveBuilder(TIEPDFBuilder* Builder, TStream* Stream, TIOParams* P) {
  Builder->SaveToStream(Stream, P->PDF_Title(), P->PDF_Author(), P->PDF_Subject(), P->PDF_Keywords(),
                        P->PDF_Creator(), P->PDF_Producer(), 0);
}

} // namespace

void TVevozAdIO::AddPDFPage(TIEPDFBuilder* Builder, TIEBitmap* Bitmap, TProgressRec& Progress) {
  TIELayeredView* view = LayeredView();
  if (!view || view->LayersCount() <= 1) {
    Builder->AddPageWithImage(Bitmap, Params(), Progress);
    return;
  }
  TIEBitmap merged;
  TPSDLayerList records;
  view->LayersForPSD(records, merged);
  std::vector<std::unique_ptr<TPDFRecordLayer>> layers;
  std::vector<TIEPDFPageLayer*> list;
  for (TPSDLayer& r : records) {
    layers.push_back(std::make_unique<TPDFRecordLayer>(r, Params(), Progress));
    list.push_back(layers.back().get());
  }
  Builder->AddPageWithLayers(list, Params(), Progress);
}

void TVevozAdIO::SaveToFilePDF(const std::string& FileName) {
  if (WouldHandOff()) {
    HandOff(ieLoadSaveFile, [this, FileName] { SaveToFilePDF(FileName); });
    return;
  }
  SaveFileWith(FileName, iofPDF, [&](TIESafeSaveFile* f) {
    RunSaver({iofPDF, "TIEPDFBuilder", {ie1g, ie24RGB}, true}, f, [&](TIEBitmap* b, TProgressRec& p) {
      TIEPDFBuilder builder;
      AddPDFPage(&builder, b, p);
      SaveBuilder(&builder, f->Stream(), Params());
    });
  });
}

void TVevozAdIO::SaveToStreamPDF(TStream* Stream) {
  if (!Stream) FailCheck("Invalid Destination");
  if (WouldHandOff()) {
    HandOff(ieLoadSaveStream, [this, Stream] { SaveToStreamPDF(Stream); });
    return;
  }
  RunSaver({iofPDF, "TIEPDFBuilder", {ie1g, ie24RGB}, true}, nullptr, [&](TIEBitmap* b, TProgressRec& p) {
    TIEPDFBuilder builder;
    AddPDFPage(&builder, b, p);
    SaveBuilder(&builder, Stream, Params());
  });
}

void TVevozAdIO::CreatePDFFile(const std::string& FileName) {
  ClosePDFFile();
  SetAborting(false);
  fPDF_stream = std::make_unique<TIESafeSaveFile>(FileName);
  fPDF_handle = std::make_unique<TIEPDFBuilder>();
}

void TVevozAdIO::SaveToPDF() {
  if (!fPDF_handle) {
    FailAborted("No PDF document is open (CreatePDFFile)");
    return;
  }
  RunSaver({iofPDF, "TIEPDFBuilder", {ie1g, ie24RGB}, true}, nullptr,
           [&](TIEBitmap* b, TProgressRec& p) { AddPDFPage(fPDF_handle.get(), b, p); });
}

void TVevozAdIO::ClosePDFFile() {
  if (!fPDF_handle) return;
  std::unique_ptr<TIEPDFBuilder> builder = std::move(fPDF_handle);
  std::unique_ptr<TIESafeSaveFile> file = std::move(fPDF_stream);
  SaveBuilder(builder.get(), file->Stream(), Params());
  file->Commit();
}
