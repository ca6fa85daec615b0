// Printing one image: the page layout engine, the printing calls and the preview bitmap.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

#include "bitmap/bitmap.h"
#include "bitmap/canvas_helpers.h"
#include "bitmap/render_canvas.h"
#include "components/io_print_state.h"
#include "components/vevozad_io.h"
#include "core/geometry.h"
#include "core/rounding.h"
#include "io/io_params_containers.h"
#include "io/print_preview_params.h"
#include "platform/gui/canvas.h"
#include "platform/gui/graphics.h"
#include "platform/gui/printer.h"
#include "platform/gui/tbitmap.h"

namespace {

// Lays out one image on paper and draws it, on the printer or on a preview bitmap. PrintImage and
// PreviewPrintImage choose the bitmap with PreparePrintBitmap; PrintImageEx then draws the
// heading, gets size and position in inches from IEPrintLayout and passes them to PrintImagePosEx,
// which converts to device pixels. A preview takes the same path at a reduced resolution, so both
// share one set of layout rules. The bitmap and the print settings are shared through fPrint, and
// FreePrintBitmap has to follow the drawing. TIEPrintJob ends a document only if it began it.
std::string RemoveHashes(std::string Text) {
  // Hashes go in threes, so a run may leave a rest: "#####" becomes "##".
  for (size_t at; (at = Text.find("###")) != std::string::npos;)
    Text.erase(at, 3);
  return Text;
}

// Position 0 is the near edge, 1 the centre, any other value the far edge. The result is negative
// when Size exceeds Room: centring 10 in 8 gives -1, an equal overhang on both sides.
double Align(int32_t Pos, double Room, double Size) {
  return Pos == 0 ? 0.0 : Pos == 1 ? (Room - Size) / 2 : Room - Size;
}

} // namespace

// Canvas is taken by reference because a null one is replaced by the printer's canvas, which the
// caller then draws on. If the printer is already printing, the running document is joined and
// fBegan is not set, so its end stays with whoever began it.
TIEPrintJob::TIEPrintJob(TCanvas*& Canvas, bool Always) {
  if ((!Canvas || Always) && !Printer()->Printing()) {
    Printer()->BeginDoc();
    fBegan = true;
    if (Printer()->Title().empty()) Printer()->SetTitle(IEPrintJobTitle());
  }
  if (!Canvas) Canvas = Printer()->Canvas();
}

// Reached with fBegan still set only when End was skipped, for example by an exception during
// drawing; the half-made document is then dropped instead of printed.
TIEPrintJob::~TIEPrintJob() {
  if (fBegan && Printer()->Printing()) Printer()->Abort();
}

void TIEPrintJob::End() {
  if (fBegan && Printer()->Printing()) Printer()->EndDoc();
  // Cleared so that the destructor does not abort a document begun later by someone else.
  fBegan = false;
}

std::string IEPrintJobTitle() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string("Pixmora") : exe.stem().string();
}

// All results are in inches. The resolutions, the image size and the page room PW by PH must be
// above zero, as they are divided by; PrintImageEx checks this before calling.
TIEPrintLayout IEPrintLayout(int32_t ImageW, int32_t ImageH, int32_t ImageDpiX, int32_t ImageDpiY,
                             int32_t dpix, int32_t dpiy, double PW, double PH, TIEVerticalPos VerticalPos,
                             TIEHorizontalPos HorizontalPos, TIESize Size, double SpecWidth,
                             double SpecHeight, bool PrintingMaintainAR) {
  TIEPrintLayout L;
  L.MaintainAR = PrintingMaintainAR;
  // This is the image's size with one image pixel per device pixel, so Scale means device pixels
  // per image pixel. The tiling in PrintImageEx relies on that meaning to get back to image
  // pixels.
  const double IW = double(ImageW) / dpix, IH = double(ImageH) / dpiy;
  switch (Size) {
  case iesNormal:
    // Here the image's own resolution counts, not the printer's: 1200 pixels at 150 dpi come out 8
    // inches wide on any device.
    L.W = double(ImageW) / ImageDpiX, L.H = double(ImageH) / ImageDpiY;
    break;
  case iesFitToPage:
    // The smaller ratio keeps both sides on the page. A 3000 by 2000 image at 300 dpi is 10 by
    // 6.67 inches; in a room of 7.5 by 10 the ratios are 0.75 and 1.5, so it prints at 7.5 by 5.
    L.Scale = std::min(PW / IW, PH / IH);
    L.W = IW * L.Scale, L.H = IH * L.Scale;
    L.MaintainAR = true;
    break;
  case iesFitToPageStretch:
    L.W = PW, L.H = PH;
    L.MaintainAR = false;
    break;
  case iesFillPage:
    // The larger ratio leaves no side short, so the image may run past the room. The 10 by 6.67
    // inch image in 7.5 by 10 becomes 15 by 10, and centring gives OffX -3.75.
    L.Scale = std::max(PW / IW, PH / IH);
    L.W = IW * L.Scale, L.H = IH * L.Scale;
    break;
  case iesSpecifiedSize:
    if (PrintingMaintainAR) {
      // With the aspect ratio kept, the requested size is a box to fit into, so one side may come
      // out smaller than asked.
      L.Scale = std::min(SpecWidth / IW, SpecHeight / IH);
      L.W = IW * L.Scale, L.H = IH * L.Scale;
    } else {
      L.W = SpecWidth, L.H = SpecHeight;
    }
    break;
  case iesMultiplePages: {
    // At least one sheet each way: a size below 1 would give no sheet and divide by zero.
    const double C = std::max<double>(1, std::trunc(SpecWidth)),
                 R = std::max<double>(1, std::trunc(SpecHeight));
    // In this mode SpecWidth and SpecHeight are counts of sheets across and down, not inches, and
    // the image is fitted into all the sheets together.
    L.Scale = std::min(C * PW / IW, R * PH / IH);
    L.W = IW * L.Scale, L.H = IH * L.Scale;
    // Adding 0.49999 before rounding works as rounding up with a little slack, so a tiny
    // arithmetic error adds no empty sheet: 2.0 stays 2, while 2.1 becomes 3. Fewer sheets than
    // requested may result: 2 by 2 sheets of 7.5 by 10 inches for a 10 by 6.67 inch image give 15
    // by 10, which needs 2 by 1.
    L.Cols = std::max<int32_t>(1, int32_t(IERound(L.W / PW + 0.49999)));
    L.Rows = std::max<int32_t>(1, int32_t(IERound(L.H / PH + 0.49999)));
    break;
  }
  }
  // The image is aligned within all sheets as one area, so with several sheets the offset belongs
  // to the first column and the first row.
  L.OffX = Align(HorizontalPos, L.Cols * PW, L.W);
  L.OffY = Align(VerticalPos, L.Rows * PH, L.H);
  return L;
}

TIEIOPrintState::TIEIOPrintState() : PreviewParams(std::make_unique<TIOPrintPreviewParams>()) {}
TIEIOPrintState::~TIEIOPrintState() = default;

int32_t TVevozAdIO::PrintIndex() const { return fPrint->Index; }
void TVevozAdIO::SetPrintIndex(int32_t Value) { fPrint->Index = Value; }
TResampleFilter TVevozAdIO::PrintingFilterOnSubsampling() const { return fPrint->FilterOnSubsampling; }
void TVevozAdIO::SetPrintingFilterOnSubsampling(TResampleFilter Value) { fPrint->FilterOnSubsampling = Value; }
bool TVevozAdIO::PrintingMaintainAR() const { return fPrint->MaintainAR; }
void TVevozAdIO::SetPrintingMaintainAR(bool Value) { fPrint->MaintainAR = Value; }
bool TVevozAdIO::ResetPrinter() const { return fPrint->ResetPrinter; }
void TVevozAdIO::SetResetPrinter(bool Value) { fPrint->ResetPrinter = Value; }
TIOPrintPreviewParams* TVevozAdIO::PrintPreviewParams() const { return fPrint->PreviewParams.get(); }
TIEBitmap* TVevozAdIO::IE_PrintBitmap() const { return fPrint->Bitmap; }
double TVevozAdIO::LastPreviewZoom() const { return fPrint->LastPreviewZoom; }

// Bitmap may point at fIEBitmap or at BitmapCopy. Only the copy is owned here, so the pointer is
// cleared and nothing else is released.
void TVevozAdIO::FreePrintBitmap() {
  fPrint->BitmapCopy.reset();
  fPrint->Bitmap = nullptr;
}

// Sets fPrint->Bitmap to the picture to print. It is the component's own bitmap when that can be
// printed unchanged, and a private copy when layers are merged, annotations are drawn in or the
// alpha channel is not full.
void TVevozAdIO::PreparePrintBitmap(bool PrintAnnotations, bool PrintLayers) {
  FreePrintBitmap();
  TIELayeredView* view = LayeredView();
  // A single layer needs no merging, so the view counts as layered from two layers up.
  const bool layers = PrintLayers && view && view->LayersCount() >= 2;
  TIEBitmap* alpha = fIEBitmap->HasAlphaChannel(false) ? fIEBitmap->AlphaChannelOpt() : nullptr;
  const bool copy = layers || PrintAnnotations || (alpha && !alpha->Full());
  fPrint->Bitmap = fIEBitmap;
  if (!copy) return;
  fPrint->BitmapCopy = std::make_unique<TIEBitmap>();
  fPrint->Bitmap = fPrint->BitmapCopy.get();
  if (layers) {
    // Transparent parts of the layers print on white paper, whatever the view shows them on.
    const TColor back = fVevozAdView->Background();
    fVevozAdView->SetBackground(TColor(0xFFFFFF));
    // The changed background belongs to the view, not to this print, so it is put back both after
    // a normal merge and when the merge throws.
    try {
      view->LayersSaveMergedTo(fPrint->Bitmap, false);
    } catch (...) {
      fVevozAdView->SetBackground(back);
      throw;
    }
    fVevozAdView->SetBackground(back);
  } else {
    fPrint->Bitmap->Assign(fIEBitmap);
  }
  if (!PrintAnnotations) return;
  const TIEPixelFormat pf = fPrint->Bitmap->PixelFormat();
  // This changes only the private copy: asking for annotations always forces one above, so the
  // user's image keeps its pixel format.
  if (pf == ie1g || pf == ie8p || pf == ie8g || pf == ie16g) fPrint->Bitmap->SetPixelFormat(ie24RGB);
  // The two annotation sets are alternatives. The second is drawn only if the first is absent or
  // has no objects.
  if (Params()->ImagingAnnot_Assigned() && Params()->ImagingAnnot()->ObjectsCount() > 0)
    Params()->ImagingAnnot()->DrawToBitmap(fPrint->Bitmap, true);
  else if (!Params()->VevozAdAnnot()->IsEmpty())
    Params()->VevozAdAnnot()->DrawToBitmap(fPrint->Bitmap, true);
}

void TVevozAdIO::PrintImagePosEx(TIEBitmap* PrintBMP, TCanvas* PrtCanvas, int32_t dpix, int32_t dpiy,
                                 double x, double y, double Width, double Height, double GammaCorrection,
                                 bool MaintainAR) {
  WritePrintLog("TVevozAdIO.PrintImagePosEx: begin");
  // Inches become device pixels by truncation: 2.5 inches at 300 dpi are 750 pixels.
  int32_t left = int32_t(IETrunc(dpix * x)), top = int32_t(IETrunc(dpiy * y));
  int32_t width = int32_t(IETrunc(dpix * Width)), height = int32_t(IETrunc(dpiy * Height));
  if (MaintainAR)
    IEFitImageInArea(PrintBMP->Width(), PrintBMP->Height(), left, top, width, height, true, true, true, true,
                     0, false);
  // Taken after the fitting, so it compares the final width with the source. A 3000 pixel wide
  // image drawn 750 wide gives 0.25, below 1, and the subsampling filter applies; at 1 or above it
  // is left off. The zero test avoids a division by zero.
  const double ratio = PrintBMP->Width() > 0 ? double(width) / PrintBMP->Width() : 1.0;
  TResampleFilter filter = rfNone;
  if (fPrint->FilterOnSubsampling != rfNone && ratio < 1) {
    WritePrintLog("TVevozAdIO.PrintImagePosEx: calling RenderToCanvas with subsampling filter");
    filter = fPrint->FilterOnSubsampling;
  } else {
    WritePrintLog("TVevozAdIO.PrintImagePosEx: calling RenderToCanvas without subsampling filter");
  }
  RenderToCanvas(PrintBMP, PrtCanvas, left, top, width, height, filter, GammaCorrection, TColor(0xFFFFFF),
                 false);
  WritePrintLog("TVevozAdIO.PrintImagePosEx: end");
}

void TVevozAdIO::PrintImagePos(TCanvas* PrtCanvas, double x, double y, double Width, double Height,
                               double GammaCorrection, bool PrintAnnotations, bool PrintLayers) {
  if (!fIEBitmap || fIEBitmap->Width() < 1 || fIEBitmap->Height() < 1 || !PrepareBitmap({})) return;
  // Must come before the canvas is used, since a null PrtCanvas is filled in here. If anything
  // below throws, the job's destructor aborts the document it began.
  TIEPrintJob job(PrtCanvas);
  PreparePrintBitmap(PrintAnnotations, PrintLayers);
  PrintImagePosEx(fPrint->Bitmap, PrtCanvas, PrtCanvas->DpiX(), PrtCanvas->DpiY(), x, y, Width, Height,
                  GammaCorrection, fPrint->MaintainAR);
  FreePrintBitmap();
  job.End();
}

void TVevozAdIO::PrintImagePos(double x, double y, double Width, double Height, double GammaCorrection,
                               bool PrintAnnotations, bool PrintLayers) {
  PrintImagePos(nullptr, x, y, Width, Height, GammaCorrection, PrintAnnotations, PrintLayers);
}

// The heading centred between the margins at the top margin; its height in inches (0 for none).
// The text is set up (bold, HeadingHeight percent of the page) before OnPrintPage may change it.
double IEDrawPrintHeading(TCanvas* Canvas, std::string Text, int32_t dpix, int32_t dpiy, double PageW,
                          double PageH, double MarginLeft, double MarginTop, double MarginRight,
                          int32_t HeadingHeight, TColor HeadingColor, int32_t ShortenMode, double Gap,
                          const std::function<void(std::string&, TFont*)>& OnPage) {
  if (!Text.empty()) {
    TFont* f = Canvas->Font();
    f->SetStyle(TFontStyles{fsBold});
    // The height is a percentage of the full page: 2 percent of 11 inches at 300 dpi is 66 pixels.
    f->SetHeight(int32_t(IERound(dpiy * PageH * HeadingHeight / 100)));
    f->SetColor(HeadingColor);
  }
  // The handler runs even for an empty heading, so it can supply a text of its own. In that case
  // the font is not set up above and has whatever state the canvas held.
  if (OnPage) OnPage(Text, Canvas->Font());
  if (Text.empty()) return 0;
  const double W = PageW - MarginLeft - MarginRight;
  // Shortened after the handler, because the handler may have changed both the text and the font
  // that decide its width.
  Text = IEShortenTextToWidth(Text, ShortenMode, Canvas, int32_t(IERound(dpix * W)));
  const TSize ext = Canvas->TextExtent(Text);
  const TBrushStyle brush = Canvas->Brush()->Style();
  // A clear brush keeps the text from painting a box behind itself; the former style is restored
  // for later drawing.
  Canvas->Brush()->SetStyle(bsClear);
  // The free width is halved and the left margin added. A 900 pixel text at 300 dpi is 3 inches;
  // with 7.5 inches between the margins and a 0.5 inch margin it starts at (4.5 / 2 + 0.5) * 300 =
  // 825.
  Canvas->TextOut(int32_t(IETrunc(((W - double(ext.cx) / dpix) / 2 + MarginLeft) * dpix)),
                  int32_t(IETrunc(dpiy * MarginTop)), Text);
  Canvas->Brush()->SetStyle(brush);
  // A negative Gap asks for 15 percent extra below the text instead of a fixed distance: 60 pixels
  // at 300 dpi take 0.23 inches, and with a Gap of 0.1 they take 0.3.
  return Gap < 0 ? double(ext.cy) / dpiy * 1.15 : double(ext.cy) / dpiy + Gap;
}

// A value of -1 for the resolution or the page size means "ask the canvas". The preview passes
// real numbers, because its bitmap stands for a page at reduced scale.
void TVevozAdIO::PrintImageEx(TIEBitmap* PrintBMP, TCanvas* PrtCanvas, int32_t dpix, int32_t dpiy,
                              double pagewidth, double pageheight, double MarginLeft, double MarginTop,
                              double MarginRight, double MarginBottom, TIEVerticalPos VerticalPos,
                              TIEHorizontalPos HorizontalPos, TIESize Size, double SpecWidth,
                              double SpecHeight, double GammaCorrection, const std::string& Heading,
                              int32_t HeadingHeight, TColor HeadingColor, bool bPrinting,
                              int32_t PreviewPage) {
  WritePrintLog("TVevozAdIO.PrintImageEx: begin");
  TIEPrintJob job(PrtCanvas);
  if (dpix == -1) dpix = GetDeviceCaps(PrtCanvas, LOGPIXELSX);
  if (dpiy == -1) dpiy = GetDeviceCaps(PrtCanvas, LOGPIXELSY);
  // The early exits go through End so that a document begun above is closed normally; a plain
  // return would let the destructor abort it.
  if (dpix < 1 || dpiy < 1 || PrintBMP->Width() < 1 || PrintBMP->Height() < 1) return job.End();
  if (pagewidth == -1.0) pagewidth = double(GetDeviceCaps(PrtCanvas, HORZRES)) / dpix;
  if (pageheight == -1.0) pageheight = double(GetDeviceCaps(PrtCanvas, VERTRES)) / dpiy;
  // An image resolution below 2 counts as not set. The device's is used instead, so the normal
  // size prints one image pixel per device pixel.
  const int32_t imageDpiX = Params()->DpiX() < 2 ? dpix : Params()->DpiX();
  const int32_t imageDpiY = Params()->DpiY() < 2 ? dpiy : Params()->DpiY();
  std::function<void(std::string&, TFont*)> onPage;
  if (OnPrintPage)
    onPage = [&](std::string& Text, TFont* Font) {
      OnPrintPage(this, fPrint->Index, false, dpix, dpiy, pagewidth, pageheight, Text, Font);
    };
  const double headingH =
      IEDrawPrintHeading(PrtCanvas, RemoveHashes(Heading), dpix, dpiy, pagewidth, pageheight, MarginLeft,
                         MarginTop, MarginRight, HeadingHeight, HeadingColor, 0, -1, onPage);
  WritePrintLog("TVevozAdIO.PrintImageEx: setting page sizes");
  const double PW = pagewidth - (MarginLeft + MarginRight);
  // The heading takes its height from the image's room: 11 inches less two 0.5 margins and a 0.23
  // heading leave 9.77.
  const double PH = pageheight - (MarginTop + headingH + MarginBottom);
  // Margins that leave no printable area print nothing (and divide by nothing).
  if (!(PW > 0) || !(PH > 0)) return job.End();
  const TIEPrintLayout L =
      IEPrintLayout(PrintBMP->Width(), PrintBMP->Height(), imageDpiX, imageDpiY, dpix, dpiy, PW, PH,
                    VerticalPos, HorizontalPos, Size, SpecWidth, SpecHeight, fPrint->MaintainAR);
  const double top = MarginTop + headingH;
  if (Size != iesMultiplePages) {
    PrintImagePosEx(PrintBMP, PrtCanvas, dpix, dpiy, MarginLeft + L.OffX, top + L.OffY, L.W, L.H,
                    GammaCorrection, L.MaintainAR);
  } else {
    TIEBitmap tile;
    double srcY = 0;
    // Sheets go row by row, left to right. srcX and srcY hold, in inches of the printed size, how
    // much of the image earlier sheets have covered.
    for (int32_t r = 0; r < L.Rows; ++r) {
      // Only the first row and the first column are shifted by the alignment; later sheets
      // continue at the margin so that the pieces join up.
      const double tileOffY = r == 0 ? L.OffY : 0;
      double cellH = PH - tileOffY;
      if (srcY + cellH > L.H) cellH = L.H - srcY;
      double srcX = 0;
      for (int32_t c = 0; c < L.Cols; ++c) {
        const double tileOffX = c == 0 ? L.OffX : 0;
        double cellW = PW - tileOffX;
        // The last piece is cut to what remains. A 12 inch image centred on two 7.5 inch sheets
        // has OffX 1.5: the first sheet takes 6 inches, and the second takes the other 6 instead
        // of 7.5.
        if (srcX + cellW > L.W) cellW = L.W - srcX;
        // Inches times dpi gives device pixels, and dividing by Scale gives image pixels: 6 inches
        // at 300 dpi and scale 1.5 cover 1200 of them.
        const int32_t tw = int32_t(IETrunc(dpix * cellW / L.Scale)),
                      th = int32_t(IETrunc(dpiy * cellH / L.Scale));
        // A very thin strip may truncate to 0 pixels, so the tile is kept at least 1 by 1.
        tile.Allocate(std::max(tw, 1), std::max(th, 1), PrintBMP->PixelFormat());
        PrintBMP->CopyRectTo(&tile, int32_t(IETrunc(dpix * srcX / L.Scale)),
                             int32_t(IETrunc(dpiy * srcY / L.Scale)), 0, 0, tw, th, false);
        // The first sheet uses the page the document already has; each later one needs a new page
        // before it is drawn.
        if (bPrinting && r + c > 0) Printer()->NewPage();
        const int32_t sheet = r * L.Cols + c;
        // A negative PreviewPage excludes no sheet here. Sheets are numbered from 0 by rows, so
        // row 1, column 1 of three columns is sheet 4.
        if (PreviewPage < 0 || PreviewPage == sheet)
          PrintImagePosEx(&tile, PrtCanvas, dpix, dpiy, MarginLeft + tileOffX, top + tileOffY, cellW, cellH,
                          GammaCorrection, L.MaintainAR);
        srcX += cellW;
        // A preview has one page to show and stops once its sheet is passed. With a negative
        // PreviewPage that is right after sheet 0.
        if (!bPrinting && sheet >= PreviewPage) return job.End();
      }
      srcY += cellH;
    }
  }
  job.End();
  WritePrintLog("TVevozAdIO.PrintImageEx: end");
}

void TVevozAdIO::PrintImage(TCanvas* PrtCanvas, double MarginLeft, double MarginTop, double MarginRight,
                            double MarginBottom, TIEVerticalPos VerticalPos, TIEHorizontalPos HorizontalPos,
                            TIESize Size, double SpecWidth, double SpecHeight, double GammaCorrection,
                            bool PrintAnnotations, bool PrintLayers, const std::string& Heading,
                            int32_t HeadingHeight, TColor HeadingColor) {
  if (!fIEBitmap || fIEBitmap->Width() < 1 || fIEBitmap->Height() < 1 || !PrepareBitmap({})) return;
  WritePrintLog("TVevozAdIO.PrintImage: begin");
  PreparePrintBitmap(PrintAnnotations, PrintLayers);
  PrintImageEx(fPrint->Bitmap, PrtCanvas, -1, -1, -1.0, -1.0, MarginLeft, MarginTop, MarginRight, MarginBottom,
               VerticalPos, HorizontalPos, Size, SpecWidth, SpecHeight, GammaCorrection, Heading,
               HeadingHeight, HeadingColor, true, -1);
  FreePrintBitmap();
  WritePrintLog("TVevozAdIO.PrintImage: end");
}

void TVevozAdIO::PrintImage(double Margins, TIEVerticalPos VerticalPos, TIEHorizontalPos HorizontalPos,
                            TIESize Size, double SpecWidth, double SpecHeight, double GammaCorrection,
                            bool PrintAnnotations, bool PrintLayers, const std::string& Heading,
                            int32_t HeadingHeight, TColor HeadingColor) {
  PrintImage(nullptr, Margins, Margins, Margins, Margins, VerticalPos, HorizontalPos, Size, SpecWidth,
             SpecHeight, GammaCorrection, PrintAnnotations, PrintLayers, Heading, HeadingHeight,
             HeadingColor);
}

void TVevozAdIO::PreviewPrintImage(TBitmap* DestBitmap, int32_t MaxBitmapWidth, int32_t MaxBitmapHeight,
                                   TPrinter* PrinterObj, double MarginLeft, double MarginTop,
                                   double MarginRight, double MarginBottom, TIEVerticalPos VerticalPos,
                                   TIEHorizontalPos HorizontalPos, TIESize Size, double SpecWidth,
                                   double SpecHeight, double GammaCorrection, bool PrintAnnotations,
                                   bool PrintLayers, const std::string& Heading, int32_t HeadingHeight,
                                   TColor HeadingColor, int32_t PreviewPage) {
  if (!fIEBitmap || fIEBitmap->Width() < 1 || fIEBitmap->Height() < 1 || !PrepareBitmap({})) return;
  PreparePrintBitmap(PrintAnnotations, PrintLayers);
  PreviewPrintImageEx(fPrint->Bitmap, DestBitmap, MaxBitmapWidth, MaxBitmapHeight, PrinterObj, MarginLeft,
                      MarginTop, MarginRight, MarginBottom, VerticalPos, HorizontalPos, Size, SpecWidth,
                      SpecHeight, GammaCorrection, Heading, HeadingHeight, HeadingColor, PreviewPage);
  FreePrintBitmap();
}

// Zoom is a percentage. A 2550 by 3300 pixel page at 300 dpi with limits of 515 by 665 gives zoom
// 20, a 510 by 660 bitmap and 60 dpi. When the printer reports no page size or the result has no
// area, it returns early and leaves DestBitmap untouched, so callers have to test the sizes.
TIEPreviewPage IEPreparePreviewPage(TBitmap* DestBitmap, int32_t MaxBitmapWidth, int32_t MaxBitmapHeight,
                                    TPrinter* PrinterObj) {
  TPrinter* P = PrinterObj ? PrinterObj : Printer();
  TIEPreviewPage page;
  if (P->PageWidth() < 1 || P->PageHeight() < 1) return page;
  page.Zoom = std::min((MaxBitmapWidth - 5) / (P->PageWidth() / 100.0),
                       (MaxBitmapHeight - 5) / (P->PageHeight() / 100.0));
  const double F = page.Zoom / 100;
  page.BW = int32_t(IETrunc(P->PageWidth() * F));
  page.BH = int32_t(IETrunc(P->PageHeight() * F));
  if (page.BW <= 0 || page.BH <= 0) return page;
  page.DX = int32_t(IETrunc(GetDeviceCaps(P->Canvas(), LOGPIXELSX) * F));
  page.DY = int32_t(IETrunc(GetDeviceCaps(P->Canvas(), LOGPIXELSY) * F));
  // Shrunk to one pixel first, so the format change does not have to convert the old picture.
  DestBitmap->SetSize(1, 1);
  DestBitmap->SetPixelFormat(pf24bit);
  DestBitmap->SetSize(page.BW, page.BH);
  TCanvas* cv = DestBitmap->Canvas();
  cv->Brush()->SetStyle(bsSolid);
  cv->Brush()->SetColor(TColor(0xFFFFFF));
  cv->FillRect(Rect(0, 0, page.BW, page.BH));
  return page;
}

// Right and bottom are measured back from the page edge: at 60 dpi and 510 pixels wide, margins of
// 0.5 run from 30 to 480. The clear brush leaves the picture inside visible.
void IEOutlinePreviewMargins(TCanvas* Canvas, const TIEPreviewPage& Page, double MarginLeft, double MarginTop,
                             double MarginRight, double MarginBottom) {
  Canvas->Brush()->SetStyle(bsClear);
  Canvas->Pen()->SetColor(clSilver);
  Canvas->Pen()->SetStyle(psDot);
  Canvas->Pen()->SetWidth(1);
  Canvas->Rectangle(int32_t(IETrunc(Page.DX * MarginLeft)), int32_t(IETrunc(Page.DY * MarginTop)),
                    int32_t(IETrunc(Page.BW - Page.DX * MarginRight)),
                    int32_t(IETrunc(Page.BH - Page.DY * MarginBottom)));
}

void TVevozAdIO::PreviewPrintImageEx(TIEBitmap* PrintBMP, TBitmap* DestBitmap, int32_t MaxBitmapWidth,
                                     int32_t MaxBitmapHeight, TPrinter* PrinterObj, double MarginLeft,
                                     double MarginTop, double MarginRight, double MarginBottom,
                                     TIEVerticalPos VerticalPos, TIEHorizontalPos HorizontalPos, TIESize Size,
                                     double SpecWidth, double SpecHeight, double GammaCorrection,
                                     const std::string& Heading, int32_t HeadingHeight, TColor HeadingColor,
                                     int32_t PreviewPage) {
  const TIEPreviewPage page = IEPreparePreviewPage(DestBitmap, MaxBitmapWidth, MaxBitmapHeight, PrinterObj);
  fPrint->LastPreviewZoom = page.Zoom;
  // On a very small preview the scaled resolution can truncate to 0, and the page size below is
  // divided by it.
  if (page.DX <= 0 || page.DY <= 0 || page.BW <= 0 || page.BH <= 0) return;
  TCanvas* cv = DestBitmap->Canvas();
  // Dividing the bitmap size by the scaled resolution gives the paper size back in inches, 510 /
  // 60 = 8.5, so the layout matches the printed one up to rounding. Passing false keeps the
  // printer from starting new pages.
  PrintImageEx(PrintBMP, cv, page.DX, page.DY, double(page.BW) / page.DX, double(page.BH) / page.DY,
               MarginLeft, MarginTop, MarginRight, MarginBottom, VerticalPos, HorizontalPos, Size, SpecWidth,
               SpecHeight, GammaCorrection, Heading, HeadingHeight, HeadingColor, false, PreviewPage);
  IEOutlinePreviewMargins(cv, page, MarginLeft, MarginTop, MarginRight, MarginBottom);
}
