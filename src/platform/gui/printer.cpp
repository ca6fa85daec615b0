/*
 * Runs one print job at a time through a Qt printer and painter, writing a PDF when an output file
 * is named and using the default printer otherwise. The settings wait in one state object;
 * BeginDoc turns them into a device and a painter, and EndDoc or Abort takes these down. Whether a
 * job runs is read from the painter alone. The canvas looks up the current painter through its
 * target, so one canvas serves job after job.
 */
#include "platform/gui/printer.h"

#include <QGuiApplication>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>

#include <cmath>
#include <exception>

#include "platform/gui/canvas.h"
#include "platform/gui/canvas_device.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/safe_save.h"

struct TPrinter::TImpl {
  std::string OutputFileName;
  std::string Title;
  int32_t Resolution = 300;
  double PaperWidth = 8.27, PaperHeight = 11.69;
  TPrinterOrientation Orientation = poPortrait;
  int32_t Copies = 1;

  std::unique_ptr<QPrinter> Device; // while a job runs
  std::unique_ptr<QPainter> Painter;
  // A job printed to a file writes a temporary that replaces the file only when the job ends well.
  std::unique_ptr<TIESafeSaveFile> Output;
  int32_t Page = 0;
  bool Aborted = false;
  std::unique_ptr<TCanvas> Canvas;

  bool Printing() const { return Painter != nullptr; }
  double SheetWidth() const { return Orientation == poLandscape ? PaperHeight : PaperWidth; }
  double SheetHeight() const { return Orientation == poLandscape ? PaperWidth : PaperHeight; }
  int32_t Dpi() const { return Device ? Device->resolution() : Resolution; }
  // A running job asks the device; before one, the sheet is computed: 8.27 inches at 300 pixels
  // per inch gives 2481, or 3507 from 11.69 when landscape.
  int32_t PageWidth() const {
    return Device ? Device->width() : int32_t(std::lround(SheetWidth() * Resolution));
  }
  int32_t PageHeight() const {
    return Device ? Device->height() : int32_t(std::lround(SheetHeight() * Resolution));
  }
  // Ends the job's objects; an output file not committed by then is dropped.
  void Close() {
    // The painter draws on the device and the device writes to the file Output stands for, so they
    // go in that order. The canvas and Aborted outlive the job.
    Painter.reset();
    Device.reset();
    Output.reset();
    Page = 0;
  }
};

namespace {

const char* const kNotPrinting = "Printer is not currently printing";

// Describes a page that can be measured and drawn on but not read back: pixel reads give an empty
// image or CLR_INVALID, and pixel writes are ignored.
class TPrinterTarget final : public TCanvasTarget {
public:
  explicit TPrinterTarget(TPrinter::TImpl* d) : fD(d) {}
  int32_t Width() const override { return fD->PageWidth(); }
  int32_t Height() const override { return fD->PageHeight(); }
  int32_t DpiX() const override { return fD->Dpi(); }
  int32_t DpiY() const override { return fD->Dpi(); }
  bool IsRaster() const override { return false; }
  QImage ReadRegion(const QRect&) const override { return QImage(); }
  void WriteRegion(const QRect&, const QImage&, const QImage&) override {}
  TColor GetPixel(int32_t, int32_t) const override { return CLR_INVALID; }
  void SetPixel(int32_t, int32_t, TColor) override {}
  QPainter* Painter() override { return fD->Painter.get(); }
  const char* NotDrawingMessage() const override { return kNotPrinting; }
  QPaintDevice* MetricsDevice() const override { return fD->Device.get(); }

private:
  TPrinter::TImpl* fD;
};

void CheckIdle(const TPrinter::TImpl& d) {
  if (d.Printing()) throw EIEException("The printer settings cannot change while printing");
}

} // namespace

TPrinter::TPrinter() : fImpl(std::make_unique<TImpl>()) {}

TPrinter::~TPrinter() {
  try {
    if (fImpl->Printing()) EndDoc();
  } catch (const std::exception&) {
    // A destructor cannot report; the output file (if any) is then dropped.
  }
  // The canvas's target holds a bare pointer to the state object, so the canvas goes first, while
  // what it points to still exists.
  fImpl->Canvas.reset();
  fImpl->Close();
}

const std::string& TPrinter::OutputFileName() const {
  return fImpl->OutputFileName;
}
void TPrinter::SetOutputFileName(const std::string& Value) {
  CheckIdle(*fImpl);
  fImpl->OutputFileName = Value;
}
int32_t TPrinter::Resolution() const {
  return fImpl->Resolution;
}
void TPrinter::SetResolution(int32_t Value) {
  CheckIdle(*fImpl);
  if (Value < 1) throw EIEException("Invalid printer resolution " + std::to_string(Value));
  fImpl->Resolution = Value;
}
double TPrinter::PaperWidth() const {
  return fImpl->PaperWidth;
}
double TPrinter::PaperHeight() const {
  return fImpl->PaperHeight;
}
void TPrinter::SetPaperSize(double WidthInches, double HeightInches) {
  CheckIdle(*fImpl);
  // Written as negated comparisons so that NaN is refused along with zero and negative sizes.
  if (!(WidthInches > 0) || !(HeightInches > 0)) throw EIEException("Invalid paper size");
  fImpl->PaperWidth = WidthInches;
  fImpl->PaperHeight = HeightInches;
}
TPrinterOrientation TPrinter::Orientation() const {
  return fImpl->Orientation;
}
void TPrinter::SetOrientation(TPrinterOrientation Value) {
  CheckIdle(*fImpl);
  fImpl->Orientation = Value;
}
const std::string& TPrinter::Title() const {
  return fImpl->Title;
}
void TPrinter::SetTitle(const std::string& Value) {
  fImpl->Title = Value;
}
int32_t TPrinter::Copies() const {
  return fImpl->Copies;
}
void TPrinter::SetCopies(int32_t Value) {
  CheckIdle(*fImpl);
  fImpl->Copies = Value < 1 ? 1 : Value;
}
int32_t TPrinter::PageWidth() const {
  return fImpl->PageWidth();
}
int32_t TPrinter::PageHeight() const {
  return fImpl->PageHeight();
}
int32_t TPrinter::PageNumber() const {
  return fImpl->Page;
}
bool TPrinter::Printing() const {
  return fImpl->Printing();
}
bool TPrinter::Aborted() const {
  return fImpl->Aborted;
}

// Builds everything in locals and moves it into the state only after the painter has begun, so a
// failure on the way leaves the printer idle, with its page number and Aborted flag as they were.
void TPrinter::BeginDoc() {
  TImpl& d = *fImpl;
  if (d.Printing()) throw EIEException("Printing in progress");
  // The cast gives null both without an application object and with one that has no GUI, so either
  // case ends here.
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    throw EIEException("Printing needs the application's GUI object");
  auto dev = std::make_unique<QPrinter>(QPrinter::HighResolution);
  std::unique_ptr<TIESafeSaveFile> output;
  if (!d.OutputFileName.empty()) {
    output = std::make_unique<TIESafeSaveFile>(d.OutputFileName);
    // The format first: a name without the ".pdf" suffix keeps it.
    dev->setOutputFormat(QPrinter::PdfFormat);
    dev->setOutputFileName(QString::fromStdString(output->TempName()));
  }
  dev->setResolution(d.Resolution);
  dev->setFullPage(true);
  // The size goes in as portrait and the next call turns it; SheetWidth here would turn it twice.
  dev->setPageSize(
      QPageSize(QSizeF(d.PaperWidth, d.PaperHeight), QPageSize::Inch, QString(), QPageSize::ExactMatch));
  dev->setPageOrientation(d.Orientation == poLandscape ? QPageLayout::Landscape : QPageLayout::Portrait);
  dev->setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Inch);
  dev->setDocName(QString::fromStdString(d.Title));
  dev->setCopyCount(d.Copies);
  auto painter = std::make_unique<QPainter>();
  if (!painter->begin(dev.get()))
    throw EIEException("The printer cannot start the document" +
                       (d.OutputFileName.empty() ? std::string() : " \"" + d.OutputFileName + "\""));
  // Printed images keep their pixels: no lossy compression in the document.
  painter->setRenderHint(QPainter::LosslessImageRendering, true);
  d.Device = std::move(dev);
  d.Painter = std::move(painter);
  d.Output = std::move(output);
  d.Page = 1;
  d.Aborted = false;
  // Dpi() now asks the new device, so this must follow the moves above. The size is read before
  // the pixels per inch change and set again after.
  if (d.Canvas && d.Canvas->Font()->PixelsPerInch() != d.Dpi()) {
    // The font keeps its point size on a printer of another resolution.
    TFont* f = d.Canvas->Font();
    const int32_t size = f->Size();
    f->SetPixelsPerInch(d.Dpi());
    f->SetSize(size);
  }
}

void TPrinter::EndDoc() {
  TImpl& d = *fImpl;
  if (!d.Printing()) throw EIEException(kNotPrinting);
  const bool ok = d.Painter->end();
  // Close would drop Output, so it is taken out first. The commit comes last, once the device is
  // gone and the painter has ended well; if it has not, the local drops the temporary and the old
  // file stays.
  std::unique_ptr<TIESafeSaveFile> output = std::move(d.Output);
  d.Close();
  if (!ok) throw EIEException("The printed document could not be completed");
  if (output) output->Commit();
}

void TPrinter::NewPage() {
  TImpl& d = *fImpl;
  if (!d.Printing()) throw EIEException(kNotPrinting);
  // A refused page leaves the job running and the page number unchanged.
  if (!d.Device->newPage()) throw EIEException("The printer cannot start a new page");
  ++d.Page;
}

void TPrinter::Abort() {
  TImpl& d = *fImpl;
  if (!d.Printing()) return;
  // Output was never committed, so Close drops the temporary file. Aborted is set only for a job
  // that was running: a call without one has returned above.
  d.Device->abort();
  d.Painter->end();
  d.Close();
  d.Aborted = true;
}

TCanvas* TPrinter::Canvas() {
  if (!fImpl->Canvas)
    fImpl->Canvas = std::make_unique<TCanvas>(std::make_unique<TPrinterTarget>(fImpl.get()));
  return fImpl->Canvas.get();
}

TPrinter* Printer() {
  static std::unique_ptr<TPrinter> printer = std::make_unique<TPrinter>();
  return printer.get();
}
