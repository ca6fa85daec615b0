#pragma once
// The page layout words shared by the printing members of TVevozAdIO and TVevozAdMIO and by the
// print-preview dialogs. Page geometry is in inches; a canvas's resolution turns it into device
// pixels.
#include <cstdint>
#include <functional>
#include <string>

#include "components/io_types.h"
#include "platform/gui/colors.h"

#include "platform/rtl/object.h"

class TCanvas;
class TFont;

enum TIEVerticalPos : int { ievpTop = 0, ievpCenter = 1, ievpBottom = 2 };
enum TIEHorizontalPos : int { iehpLeft = 0, iehpCenter = 1, iehpRight = 2 };
// iesNormal: the image's own size by its DPI; iesFitToPage: as large as fits, aspect kept;
// iesFitToPageStretch: the whole printable area; iesFillPage: covers it, aspect kept;
// iesSpecifiedSize: SpecWidth x SpecHeight inches; iesMultiplePages: enlarged over SpecWidth x
// SpecHeight sheets.
enum TIESize : int {
  iesNormal = 0,
  iesFitToPage = 1,
  iesFitToPageStretch = 2,
  iesFillPage = 3,
  iesSpecifiedSize = 4,
  iesMultiplePages = 5
};

// The layout of one image on a page (PrintImageEx), in inches, before it meets a canvas.
struct TIEPrintLayout {
  double W = 0, H = 0;       // the printed image
  double OffX = 0, OffY = 0; // its place inside Cols x PW by Rows x PH
  double Scale = 1.0;        // device pixels per image pixel (the tiles of several sheets)
  int32_t Cols = 1, Rows = 1;
  bool MaintainAR = true;
};

// Lays an ImageW x ImageH bitmap out on a printable area of PW x PH inches. ImageDpiX/Y give
// iesNormal's size, dpix/dpiy the one-pixel-per-dot size the other modes scale. iesMultiplePages
// asks for at least one sheet either way (a size below 1 counts as 1).
TIEPrintLayout IEPrintLayout(int32_t ImageW, int32_t ImageH, int32_t ImageDpiX, int32_t ImageDpiY,
                             int32_t dpix, int32_t dpiy, double PW, double PH, TIEVerticalPos VerticalPos,
                             TIEHorizontalPos HorizontalPos, TIESize Size, double SpecWidth,
                             double SpecHeight, bool PrintingMaintainAR);

// The printing job's document name when none is set: the program file's name without folder and
// extension.
std::string IEPrintJobTitle();

// The program printer's job around one printing call: begun when none runs and Canvas is null
// (Always: whatever Canvas is); a null Canvas becomes the printer's. A job the scope began is
// dropped when an exception leaves (no half-printed document goes out) and finished by End.
class TIEPrintJob {
public:
  explicit TIEPrintJob(TCanvas*& Canvas, bool Always = false);
  ~TIEPrintJob();
  TIEPrintJob(const TIEPrintJob&) = delete;
  TIEPrintJob& operator=(const TIEPrintJob&) = delete;
  bool Began() const { return fBegan; }
  // Finishes the job it began; the printer's errors reach the caller.
  void End();

private:
  bool fBegan = false;
};

// The preview bitmap of a printer page: Zoom percent of the page (5 pixels kept free of the
// maximum), BW x BH pixels at DX x DY dots per inch. All 0 when the page does not fit.
struct TIEPreviewPage {
  double Zoom = 0;
  int32_t BW = 0, BH = 0, DX = 0, DY = 0;
};
class TBitmap;
class TPrinter;
// Sizes DestBitmap to the page of PrinterObj (null: the program's printer) scaled into
// MaxBitmapWidth x MaxBitmapHeight and fills it white.
TIEPreviewPage IEPreparePreviewPage(TBitmap* DestBitmap, int32_t MaxBitmapWidth, int32_t MaxBitmapHeight,
                                    TPrinter* PrinterObj);
// The margins outlined in a silver dotted line.
void IEOutlinePreviewMargins(TCanvas* Canvas, const TIEPreviewPage& Page, double MarginLeft, double MarginTop,
                             double MarginRight, double MarginBottom);
// Draws a page heading bold, HeadingHeight percent of the page high, centred between the margins
// at the top margin, shortened to fit (ShortenMode as IEShortenTextToWidth); OnPage may change
// text and font first. Returns the room it takes in inches: its height x 1.15 when Gap is below
// 0, else its height + Gap; 0 for no text.
double IEDrawPrintHeading(TCanvas* Canvas, std::string Text, int32_t dpix, int32_t dpiy, double PageW,
                          double PageH, double MarginLeft, double MarginTop, double MarginRight,
                          int32_t HeadingHeight, TColor HeadingColor, int32_t ShortenMode, double Gap,
                          const std::function<void(std::string&, TFont*)>& OnPage);
