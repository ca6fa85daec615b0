// Printing the images of a collection, one sheet an image.
#include <memory>
#include <vector>

#include "bitmap/bitmap.h"
#include "components/vevozad_mio.h"
#include "components/vevozad_io.h"
#include "io/io_params.h"
#include "io/multi_bitmap.h"
#include "platform/gui/printer.h"
#include "platform/rtl/errors.h"

// Prints collection images one at a time by wrapping each image's bitmap in a temporary TVevozAdIO
// and letting that component draw it. PrintComponent fetches the bitmap and hands over the
// resolution and the printing options. Its callers then print and owe the collection a
// ReleaseImageBitmap, which they make both after success and when drawing throws. PrintImage also
// turns its index argument into a list of images and prints them in one job, a page each. The
// shorter overloads forward to the full ones with a null canvas.
std::unique_ptr<TVevozAdIO> TVevozAdMIO::PrintComponent(int32_t Idx, bool PrintAnnotations) {
  TIEBitmap* bmp = GetImageBitmap(Idx, true);
  if (!bmp) throw EIEException("Bitmap is unavailable");
  std::unique_ptr<TVevozAdIO> io = TVevozAdIO::CreateFromBitmap(bmp);
  if (TIOParams* p = GetParams(Idx)) {
    // The whole parameter set is copied only when annotations are wanted. The resolution is needed
    // either way, so the two lines below set it in both cases.
    if (PrintAnnotations) io->Params()->Assign(p);
    io->Params()->SetDpiX(p->DpiX());
    io->Params()->SetDpiY(p->DpiY());
  }
  io->SetPrintingMaintainAR(fPrintingMaintainAR);
  io->SetPrintingFilterOnSubsampling(fPrintingFilterOnSubsampling);
  return io;
}

void TVevozAdMIO::PrintImagePos(int32_t ImageIndex, TCanvas* PrtCanvas, double x, double y, double Width,
                                double Height, double GammaCorrection, bool PrintAnnotations) {
  std::unique_ptr<TVevozAdIO> io = PrintComponent(ImageIndex, PrintAnnotations);
  try {
    io->PrintImagePos(PrtCanvas, x, y, Width, Height, GammaCorrection, PrintAnnotations, false);
  } catch (...) {
    ReleaseImageBitmap(ImageIndex);
    throw;
  }
  ReleaseImageBitmap(ImageIndex);
}

void TVevozAdMIO::PrintImagePos(int32_t ImageIndex, double x, double y, double Width, double Height,
                                double GammaCorrection, bool PrintAnnotations) {
  PrintImagePos(ImageIndex, nullptr, x, y, Width, Height, GammaCorrection, PrintAnnotations);
}

void TVevozAdMIO::PrintImage(int32_t ImageIndex, TCanvas* PrtCanvas, double MarginLeft, double MarginTop,
                             double MarginRight, double MarginBottom, TIEVerticalPos VerticalPos,
                             TIEHorizontalPos HorizontalPos, TIESize Size, double SpecWidth,
                             double SpecHeight, double GammaCorrection, bool PrintAnnotations,
                             const std::string& Heading, int32_t HeadingHeight, TColor HeadingColor) {
  if (!fIEMBitmap) return;
  std::vector<int32_t> images;
  // The index doubles as a selector: -7 takes every image in collection order, -9 takes the
  // selection, and any other value goes through as a single index.
  if (ImageIndex == -7) {
    for (int32_t i = 0; i < fIEMBitmap->Count(); ++i)
      images.push_back(i);
  } else if (ImageIndex == -9) {
    // The view's selected images; without a view the selection is image 0.
    if (fMViewList)
      images = MViewSelection(false);
    else if (fIEMBitmap->Count() > 0)
      images.push_back(0);
  } else {
    images.push_back(ImageIndex);
  }
  TIEPrintJob job(PrtCanvas, true);
  for (size_t k = 0; k < images.size(); ++k) {
    // The new page comes before each image except the first, so three images give two NewPage
    // calls and no blank sheet follows the last one.
    if (k > 0) Printer()->NewPage();
    const int32_t idx = images[k];
    std::unique_ptr<TVevozAdIO> io = PrintComponent(idx, PrintAnnotations);
    // The temporary component does the printing, so the collection's page handler has to be handed
    // to it before PrintImage runs.
    io->OnPrintPage = OnPrintPage;
    io->SetPrintIndex(idx);
    try {
      io->PrintImage(PrtCanvas, MarginLeft, MarginTop, MarginRight, MarginBottom, VerticalPos, HorizontalPos,
                     Size, SpecWidth, SpecHeight, GammaCorrection, PrintAnnotations, false, Heading,
                     HeadingHeight, HeadingColor);
    } catch (...) {
      ReleaseImageBitmap(idx);
      throw;
    }
    ReleaseImageBitmap(idx);
  }
  job.End();
}

void TVevozAdMIO::PrintImage(int32_t ImageIndex, double Margins, TIEVerticalPos VerticalPos,
                             TIEHorizontalPos HorizontalPos, TIESize Size, double SpecWidth,
                             double SpecHeight, double GammaCorrection, bool PrintAnnotations,
                             const std::string& Heading, int32_t HeadingHeight, TColor HeadingColor) {
  PrintImage(ImageIndex, nullptr, Margins, Margins, Margins, Margins, VerticalPos, HorizontalPos, Size,
             SpecWidth, SpecHeight, GammaCorrection, PrintAnnotations, Heading, HeadingHeight, HeadingColor);
}
