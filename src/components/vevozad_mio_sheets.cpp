// Contact sheets: the images of a collection in a grid of cells, on the printer, in a preview,
// in a bitmap or in image files. One engine (PrintImagesGrid) draws them all.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "bitmap/bitmap.h"
#include "bitmap/canvas_helpers.h"
#include "components/vevozad_mio.h"
#include "components/vevozad_io.h"
#include "components/vevozad_proc.h"
#include "core/message_words.h"
#include "core/rounding.h"
#include "io/io_params.h"
#include "io/multi_bitmap.h"
#include "platform/gui/canvas.h"
#include "platform/gui/graphics.h"
#include "platform/gui/printer.h"
#include "platform/gui/tbitmap.h"
#include "platform/rtl/errors.h"

namespace {

// Called before the grid is used in arithmetic, because the cell sizes are divided by Columns and
// Rows and the page count by their product.
void CheckGrid(int32_t Columns, int32_t Rows) {
  if (Columns < 1 || Rows < 1)
    throw EIEException("A contact sheet needs at least one column and one row (" + std::to_string(Columns) +
                       " x " + std::to_string(Rows) + ")");
}

std::string ReplaceAll(std::string Text, const std::string& What, const std::string& With) {
  // The search goes on behind the inserted text, so a replacement that contains What is not
  // replaced again. With an empty With the position stays put, and two markers side by side are
  // both removed.
  for (size_t at = 0; (at = Text.find(What, at)) != std::string::npos; at += With.size())
    Text.replace(at, What.size(), With);
  return Text;
}

// The heading of page PageNo (0-based): "###" removed on the first page, " Page n" on the others.
std::string PageHeading(const std::string& Heading, int32_t PageNo) {
  // With the heading "Album###" and the word "Page %d", page 0 shows "Album" and page 2 shows
  // "Album Page 3". A heading without the marker is the same on every page.
  if (PageNo == 0) return ReplaceAll(Heading, "###", "");
  const std::string word = ReplaceAll(LookupMessageWord(IEMsg_PageX), "%d", std::to_string(PageNo + 1));
  return ReplaceAll(Heading, "###", " " + word);
}

} // namespace

// What the engine keeps while it draws the cells of the pages.
struct TIEContactSheet {
  // PrintImagesGrid fills these fields by position, from MIO to PageNo. Their order must match the
  // list there: two neighbouring fields of the same type could be swapped without an error from
  // the compiler.
  TVevozAdMIO* MIO;
  TCanvas* Canvas;
  // Sizes and positions are kept in inches and multiplied by these only when drawing. A caller
  // that works in pixels can pass 1 and give pixel counts in place of inches.
  int32_t dpix, dpiy;
  double PageWidth, PageHeight;
  bool NoPrinter;
  int32_t Columns, Rows;
  double HorizSpace, VertSpace;
  double MarginLeft, MarginTop, MarginRight, MarginBottom;
  bool CellBorder, ShowText, DropShadow, ImageBorder;
  TColor BorderColor, BackgroundColor;
  std::string Heading;
  int32_t HeadingHeight;
  TColor HeadingColor;
  int32_t PageNo;

  // Column and Row name the next cell to fill. Remaining counts the images still to be drawn and
  // decides whether another page is started.
  int32_t Column = 0, Row = 0, Remaining = 0;
  double HeadingH = 0, CellW = 0, CellH = 0;
  // Holds the shadowed copy of the current image. It is reused, so a pointer from PrepareCell is
  // good only until the next cell is prepared.
  TIEBitmap Cell{};

  void PrintPageHeading() {
    // Stays empty when the collection has no handler. Otherwise it passes the heading text and
    // font to OnPrintPage, which gets both in a form it can change.
    std::function<void(std::string&, TFont*)> onPage;
    if (MIO->OnPrintPage)
      onPage = [&](std::string& Text, TFont* Font) {
        MIO->OnPrintPage(MIO, PageNo, true, dpix, dpiy, PageWidth, PageHeight, Text, Font);
      };
    // The height is kept because the rows of the page start below the heading. It must therefore
    // be known before the first cell of a page is placed.
    HeadingH = IEDrawPrintHeading(Canvas, PageHeading(Heading, PageNo), dpix, dpiy, PageWidth, PageHeight,
                                  MarginLeft, MarginTop, MarginRight, HeadingHeight, HeadingColor, 0,
                                  HorizSpace, onPage);
  }

  // A text centred in the cell at Y inches; its height in inches.
  double DrawText(const std::string& Text, double X, double Y, bool FromBottom) {
    if (Text.empty()) return 0;
    // The text is cut to the width of the cell in pixels before it is measured, so the centring
    // below uses the text really shown. At 100 dpi, a 2 inch cell at X = 1 with a text of 50
    // pixels starts at ((2 - 0.5) / 2 + 1) * 100 = 175.
    const std::string shown = IEShortenTextToWidth(Text, 0, Canvas, int32_t(IERound(dpix * CellW)));
    const TSize ext = Canvas->TextExtent(shown);
    const double h = double(ext.cy) / dpiy;
    const int32_t x = int32_t(IETrunc(((CellW - double(ext.cx) / dpix) / 2 + X) * dpix));
    Canvas->Brush()->SetStyle(bsClear);
    // With FromBottom, Y is the lower edge of the text, so its height is taken off first.
    Canvas->TextOut(x, int32_t(IETrunc((FromBottom ? Y - h : Y) * dpiy)), shown);
    return h;
  }

  void Outline(double X, double Y, double W, double H) {
    // Each edge is moved out by one pixel so that the line runs around the area. At 100 dpi, X = 1
    // and W = 2 give a rectangle from 99 to 301.
    Canvas->Rectangle(int32_t(IETrunc(dpix * X)) - 1, int32_t(IETrunc(dpiy * Y)) - 1,
                      int32_t(IETrunc((X + W) * dpix)) + 1, int32_t(IETrunc((Y + H) * dpiy)) + 1);
  }

  // The picture a cell shows: the image itself, or with DropShadow a copy with the shadow added.
  TIEBitmap* PrepareCell(TIEBitmap* Source) {
    if (!DropShadow) return Source;
    // The shadow is added to a copy, which leaves the collection's image as it is. The canvas gets
    // a picture without alpha, so the soft edge is blended with the background colour at the end.
    Cell.Assign(Source);
    Cell.SetPixelFormat(ie24RGB);
    std::unique_ptr<TVevozAdProc> proc = TVevozAdProc::CreateFromBitmap(&Cell);
    proc->AddSoftShadow(3.0, 3, 3, true, 0, 100, 128);
    Cell.RemoveAlphaChannel(true, BackgroundColor);
    return &Cell;
  }

  void PrintCell(int32_t Idx) {
    // Each bitmap obtained here is given back on both paths below. NextCell runs only after the
    // release, so starting a page does not hold on to an image.
    TIEBitmap* source = MIO->GetImageBitmap(Idx, !NoPrinter);
    if (!source) throw EIEException("Bitmap is unavailable");
    try {
      DrawCell(Idx, source);
    } catch (...) {
      MIO->ReleaseImageBitmap(Idx);
      throw;
    }
    MIO->ReleaseImageBitmap(Idx);
    NextCell();
  }

  void DrawCell(int32_t Idx, TIEBitmap* Source) {
    TIEBitmap* shown = PrepareCell(Source);
    // With CellW = 2, HorizSpace = 0.5 and MarginLeft = 0.5, column 1 starts at 1 * 2.5 + 0.5 = 3
    // inches. Rows work the same way, with the heading's height added.
    const double X = Column * (CellW + HorizSpace) + MarginLeft;
    const double Y = Row * (CellH + VertSpace) + MarginTop + HeadingH;
    double topH = 0, bottomH = 0, infoH = 0;
    if (ShowText) {
      if (TIEImageInfo* info = MIO->IEMBitmap()->GetImageInfo(Idx)) {
        topH = DrawText(info->TopText, X, Y, false);
        bottomH = DrawText(info->BottomText, X, Y + CellH, true);
        // The info text is stacked on top of the bottom text, so it needs bottomH from the line
        // before.
        infoH = DrawText(info->InfoText, X, Y + CellH - bottomH, true);
      }
    }
    const double AH = CellH - topH - infoH - bottomH;
    const double bw = double(shown->Width()) / dpix, bh = double(shown->Height()) / dpiy;
    // The smaller ratio makes the whole picture fit. A 6 x 3 inch image in a free area of 2 x 2
    // gets min(2/6, 2/3) = 1/3 and becomes 2 x 1, centred with 0.5 inch above and below. A small
    // picture is enlarged by the same rule.
    const double scale = std::min(CellW / bw, AH / bh);
    const double IW = bw * scale, IH = bh * scale;
    const double IX = (CellW - IW) / 2 + X, IY = (AH - IH) / 2 + Y + topH;
    std::unique_ptr<TVevozAdIO> io = TVevozAdIO::CreateFromBitmap(shown);
    io->SetPrintingFilterOnSubsampling(MIO->PrintingFilterOnSubsampling());
    io->PrintImagePosEx(shown, Canvas, dpix, dpiy, IX, IY, IW, IH, 1.0, MIO->PrintingMaintainAR());
    if (!CellBorder && !ImageBorder) return;
    Canvas->Pen()->SetColor(BorderColor);
    Canvas->Pen()->SetStyle(psSolid);
    // Rectangle fills its inside with the brush. The clear style keeps the border from painting
    // over the picture already drawn.
    Canvas->Brush()->SetStyle(bsClear);
    if (CellBorder) Outline(X, Y, CellW, CellH);
    if (ImageBorder) Outline(IX, IY, IW, IH);
  }

  void NextCell() {
    --Remaining;
    // Cells fill from left to right, then from top to bottom.
    if (++Column < Columns) return;
    Column = 0;
    if (++Row < Rows) return;
    Row = 0;
    // A new page is started only if images remain: on a 3 x 2 sheet, 6 images end on page one, and
    // a seventh starts page two. Off the printer there is just one page.
    if (NoPrinter || Remaining <= 0) return;
    ++PageNo;
    Printer()->NewPage();
    PrintPageHeading();
  }
};

int32_t TVevozAdMIO::SheetPages(int32_t Columns, int32_t Rows, bool Selected) const {
  CheckGrid(Columns, Rows);
  const int64_t total = Selected && fMViewList ? fMViewList->MViewMultiSelectedCount()
                                               : (fIEMBitmap ? fIEMBitmap->Count() : 0);
  // Widened to 64 bits because the product of two large int32_t values can overflow. The count is
  // rounded up: 7 images on 3 x 2 cells give 1 full page and 1 more, and no images give 0 pages.
  const int64_t perPage = int64_t(Columns) * Rows;
  return int32_t(total / perPage + (total % perPage ? 1 : 0));
}

void TVevozAdMIO::PrintImagesGrid(TCanvas* Canvas, int32_t dpix, int32_t dpiy, double PageWidth,
                                  double PageHeight, bool NoPrinter, int32_t Columns, int32_t Rows,
                                  double HorizSpace, double VertSpace, bool PrintSelected, double MarginLeft,
                                  double MarginTop, double MarginRight, double MarginBottom, bool CellBorder,
                                  bool ShowText, bool DropShadow, TColor BorderColor, TColor BackgroundColor,
                                  const std::string& Heading, int32_t HeadingHeight, TColor HeadingColor,
                                  int32_t PageNo, bool ImageBorder) {
  CheckGrid(Columns, Rows);
  // With a view, PrintSelected prints its selected images; otherwise every image.
  const bool selected = PrintSelected && fMViewList;
  const std::vector<int32_t> chosen = selected ? MViewSelection(false) : std::vector<int32_t>();
  if (dpix < 1 || dpiy < 1) throw EIEException("The contact sheet's resolution must be at least 1");
  fAborting = false;
  std::optional<TIEPrintJob> job;
  // A print job is opened only for the printer. Previews and image files draw on the canvas they
  // are given.
  if (!NoPrinter) job.emplace(Canvas, true);
  fProgressTask = ietPrinting;
  TIEContactSheet S{
      this,         Canvas,        dpix,         dpiy,       PageWidth,   PageHeight,  NoPrinter,
      Columns,      Rows,          HorizSpace,   VertSpace,  MarginLeft,  MarginTop,   MarginRight,
      MarginBottom, CellBorder,    ShowText,     DropShadow, ImageBorder, BorderColor, BackgroundColor,
      Heading,      HeadingHeight, HeadingColor, PageNo};
  // Must come before CellH is worked out, because it sets HeadingH. CellW for a 7.5 inch page with
  // margins of 0.5, three columns and gaps of 0.25 is (7.5 - 1.5) / 3 = 2.
  S.PrintPageHeading();
  S.CellW = (PageWidth - (MarginLeft + MarginRight + (Columns - 1) * HorizSpace)) / Columns;
  S.CellH = (PageHeight - (MarginTop + S.HeadingH + MarginBottom + (Rows - 1) * VertSpace)) / Rows;
  // Page 2 of a 3 x 2 sheet starts at image 12, so 15 images leave N = 3. A page past the end
  // makes N negative; Remaining is then held at 0 and no cell is drawn.
  const int64_t first = PageNo > 0 ? int64_t(PageNo) * Columns * Rows : 0;
  int64_t N = (selected ? int64_t(chosen.size()) : (fIEMBitmap ? fIEMBitmap->Count() : 0)) - first;
  if (NoPrinter) N = std::min<int64_t>(N, int64_t(Columns) * Rows);
  S.Remaining = int32_t(std::max<int64_t>(N, 0));
  // Cells too small to hold anything leave the page with its heading only.
  if (!(S.CellW > 0) || !(S.CellH > 0)) N = 0;
  // A stop is noticed between cells, including one set by the progress handler after the previous
  // cell.
  for (int64_t i = 0; i < N && !fAborting; ++i) {
    S.PrintCell(selected ? chosen[size_t(first + i)] : int32_t(first + i));
    if (OnProgress) OnProgress(this, int32_t(IETrunc(double(i) / double(N) * 100)));
  }
  if (job) job->End();
  DoFinishWork();
}

void TVevozAdMIO::PrintImages(TCanvas* PrtCanvas, int32_t Columns, int32_t Rows, double HorizSpace,
                              double VertSpace, bool PrintSelected, double MarginLeft, double MarginTop,
                              double MarginRight, double MarginBottom, bool CellBorder, bool ShowText,
                              bool DropShadow, TColor BorderColor, const std::string& Heading,
                              int32_t HeadingHeight, TColor HeadingColor, bool ImageBorder) {
  CheckGrid(Columns, Rows);
  TIEPrintJob job(PrtCanvas);
  const int32_t dpix = GetDeviceCaps(PrtCanvas, LOGPIXELSX), dpiy = GetDeviceCaps(PrtCanvas, LOGPIXELSY);
  if (dpix < 1 || dpiy < 1) return job.End();
  // The page size is the device's pixel count divided by its resolution, so 4800 pixels at 600 dpi
  // make 8 inches.
  PrintImagesGrid(PrtCanvas, dpix, dpiy, double(GetDeviceCaps(PrtCanvas, HORZRES)) / dpix,
                  double(GetDeviceCaps(PrtCanvas, VERTRES)) / dpiy, false, Columns, Rows, HorizSpace,
                  VertSpace, PrintSelected, MarginLeft, MarginTop, MarginRight, MarginBottom, CellBorder,
                  ShowText, DropShadow, BorderColor, clWhite, Heading, HeadingHeight, HeadingColor, 0,
                  ImageBorder);
  job.End();
}

void TVevozAdMIO::PrintImages(int32_t Columns, int32_t Rows, double HorizSpace, double VertSpace,
                              bool PrintSelected, double Margins, bool CellBorder, bool ShowText,
                              bool DropShadow, TColor BorderColor, const std::string& Heading,
                              int32_t HeadingHeight, TColor HeadingColor, bool ImageBorder) {
  PrintImages(nullptr, Columns, Rows, HorizSpace, VertSpace, PrintSelected, Margins, Margins, Margins,
              Margins, CellBorder, ShowText, DropShadow, BorderColor, Heading, HeadingHeight, HeadingColor,
              ImageBorder);
}

void TVevozAdMIO::PreviewPrintImages(TBitmap* DestBitmap, int32_t MaxBitmapWidth, int32_t MaxBitmapHeight,
                                     TPrinter* PrinterObj, int32_t Columns, int32_t Rows, double HorizSpace,
                                     double VertSpace, bool PrintSelected, double MarginLeft,
                                     double MarginTop, double MarginRight, double MarginBottom,
                                     bool CellBorder, bool ShowText, bool DropShadow, TColor BorderColor,
                                     const std::string& Heading, int32_t HeadingHeight, TColor HeadingColor,
                                     int32_t iPageNo, bool ImageBorder) {
  CheckGrid(Columns, Rows);
  const TIEPreviewPage page = IEPreparePreviewPage(DestBitmap, MaxBitmapWidth, MaxBitmapHeight, PrinterObj);
  if (page.DX <= 0 || page.DY <= 0 || page.BW <= 0 || page.BH <= 0) return;
  TCanvas* cv = DestBitmap->Canvas();
  PrintImagesGrid(cv, page.DX, page.DY, double(page.BW) / page.DX, double(page.BH) / page.DY, true, Columns,
                  Rows, HorizSpace, VertSpace, PrintSelected, MarginLeft, MarginTop, MarginRight,
                  MarginBottom, CellBorder, ShowText, DropShadow, BorderColor, clWhite, Heading,
                  HeadingHeight, HeadingColor, iPageNo, ImageBorder);
  // Drawn after the sheet so that the margin lines lie on top of it.
  IEOutlinePreviewMargins(cv, page, MarginLeft, MarginTop, MarginRight, MarginBottom);
}

int32_t TVevozAdMIO::PrintImagesToBitmap(TIEBitmap* Dest, int32_t iImageWidth, int32_t iImageHeight,
                                         int32_t iColumns, int32_t iRows, int32_t iHorzSpace,
                                         int32_t iVertSpace, bool bPrintSelectedOnly, int32_t iHorzMargin,
                                         int32_t iVertMargin, bool CellBorder, bool ShowText, bool DropShadow,
                                         TColor BackgroundColor, TColor BorderColor,
                                         const std::string& Heading, int32_t HeadingHeight,
                                         TColor HeadingColor, int32_t iPageNo, bool ImageBorder) {
  const int32_t pages = SheetPages(iColumns, iRows, bPrintSelectedOnly);
  // A null Dest asks only for the number of pages; nothing is drawn.
  if (!Dest) return pages;
  // Without parameters the resolution is 1, and pixels count as inches. Otherwise the pixel
  // measures are divided by the resolution here and multiplied back by the engine: 20 pixels at
  // 200 dpi pass through as 0.1 inch.
  int32_t rx = 1, ry = 1;
  if (Dest->ParamsEnabled()) {
    rx = std::max(1, Dest->Params()->DpiX());
    ry = std::max(1, Dest->Params()->DpiY());
  }
  Dest->Allocate(iImageWidth, iImageHeight, ie24RGB);
  TCanvas* cv = Dest->Canvas();
  cv->Brush()->SetStyle(bsSolid);
  cv->Brush()->SetColor(BackgroundColor);
  cv->FillRect(Rect(0, 0, iImageWidth, iImageHeight));
  PrintImagesGrid(cv, rx, ry, double(iImageWidth) / rx, double(iImageHeight) / ry, true, iColumns, iRows,
                  double(iHorzSpace) / rx, double(iVertSpace) / ry, bPrintSelectedOnly,
                  double(iHorzMargin) / rx, double(iVertMargin) / ry, double(iHorzMargin) / rx,
                  double(iVertMargin) / ry, CellBorder, ShowText, DropShadow, BorderColor, BackgroundColor,
                  Heading, HeadingHeight, HeadingColor, iPageNo, ImageBorder);
  return pages;
}

void TVevozAdMIO::PrintImagesToFile(const std::string& sFilename, int32_t iJpegQuality, int32_t iImageWidth,
                                    int32_t iImageHeight, int32_t iColumns, int32_t iRows, int32_t iHorzSpace,
                                    int32_t iVertSpace, bool bPrintSelectedOnly, int32_t iHorzMargin,
                                    int32_t iVertMargin, bool CellBorder, bool ShowText, bool DropShadow,
                                    TColor BackgroundColor, TColor BorderColor, const std::string& Heading,
                                    int32_t HeadingHeight, TColor HeadingColor, int32_t iPageNo,
                                    bool ImageBorder) {
  fProgressTask = ietPrinting;
  const int32_t pages = SheetPages(iColumns, iRows, bPrintSelectedOnly);
  auto savePage = [&](const std::string& Name, int32_t Page) {
    TBitmap bmp;
    bmp.SetPixelFormat(pf24bit);
    bmp.SetSize(iImageWidth, iImageHeight);
    bmp.Canvas()->Brush()->SetColor(BackgroundColor);
    bmp.Canvas()->FillRect(Rect(0, 0, iImageWidth, iImageHeight));
    std::unique_ptr<TVevozAdIO> io = TVevozAdIO::CreateFromBitmap(&bmp);
    // A resolution of 1 x 1 lets all pixel measures go to the engine unchanged.
    PrintImagesGrid(bmp.Canvas(), 1, 1, iImageWidth, iImageHeight, true, iColumns, iRows, iHorzSpace,
                    iVertSpace, bPrintSelectedOnly, iHorzMargin, iVertMargin, iHorzMargin, iVertMargin,
                    CellBorder, ShowText, DropShadow, BorderColor, BackgroundColor, Heading, HeadingHeight,
                    HeadingColor, Page, ImageBorder);
    io->Params()->SetJPEG_Quality(iJpegQuality);
    try {
      io->SaveToFile(Name);
    } catch (const EIEException&) {
      throw EIEException("Unable to save to " + Name);
    }
    // A save can also stop without throwing, so the flag is tested too. Both cases end in the same
    // message with the file's name.
    if (io->Aborting()) throw EIEException("Unable to save to " + Name);
  };
  if (iPageNo >= 0) {
    savePage(sFilename, iPageNo);
  } else {
    // With a negative iPageNo all pages are written: "sheet.jpg", then "sheet_2.jpg",
    // "sheet_3.jpg" and so on. With no images there are no pages and no file is created.
    const std::filesystem::path base = std::filesystem::u8path(sFilename);
    const std::string ext = base.extension().string();
    const std::string stem = sFilename.substr(0, sFilename.size() - ext.size());
    for (int32_t p = 0; p < pages; ++p) {
      savePage(p == 0 ? sFilename : stem + "_" + std::to_string(p + 1) + ext, p);
      if (OnProgress) OnProgress(this, int32_t(IETrunc(double(p) / pages * 100)));
      // Has to be tested right here, after the progress handler had its chance to stop the work.
      // PrintImagesGrid clears fAborting when the next page begins, and the stop would be lost.
      if (fAborting) break;
    }
  }
  DoFinishWork();
}
