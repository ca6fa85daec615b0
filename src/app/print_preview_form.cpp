/*
 * Runs the print preview dialog in its several forms, which print one image, print many, or save
 * contact sheets to a file. The constructor builds just the controls its form needs, loads them
 * from the call's parameters and draws the first page. After that a changed setting goes through
 * RefreshPageCount, which ends in UpdatePreview, while a changed page number goes to UpdatePreview
 * alone. fLoading mutes these handlers while code sets the controls. Controls a form lacks are
 * tested as null pointers, so code for one form must not touch another's fields. The settings are
 * written back in done, whatever the result.
 */
#include "app/print_preview_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPageLayout>
#include <QPageSize>
#include <QPixmap>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <vector>

#include "app/message_dlg.h"
#include "bitmap/bitmap.h"
#include "bitmap/dialog_helpers.h"
#include "components/attached_view.h"
#include "components/vevozad_io.h"
#include "components/vevozad_mio.h"
#include "io/io_params.h"
#include "io/multi_bitmap.h"
#include "io/print_preview_params.h"
#include "platform/gui/canvas_device.h"
#include "platform/gui/graphics.h"
#include "platform/gui/printer.h"
#include "platform/gui/tbitmap.h"
#include "platform/rtl/errors.h"

namespace {

// Starts at 0, so a field that must also express "not given" has its minimum lowered by the caller
// afterwards.
QDoubleSpinBox* Inches(const char* Name, double Max) {
  auto* e = new QDoubleSpinBox;
  e->setObjectName(Name);
  e->setRange(0, Max);
  e->setDecimals(2);
  e->setSingleStep(0.1);
  e->setSuffix(" in");
  return e;
}

QSpinBox* Count(const char* Name, int Min, int Max) {
  auto* e = new QSpinBox;
  e->setObjectName(Name);
  e->setRange(Min, Max);
  return e;
}

// Converts Bitmap itself to 24 bits when it has another format, so the caller's bitmap may change.
// An empty bitmap gives a null image, which ends as a blank preview.
QImage ToImage(TIEBitmap& Bitmap) {
  if (Bitmap.IsEmpty()) return QImage();
  if (Bitmap.PixelFormat() != ie24RGB) Bitmap.SetPixelFormat(ie24RGB);
  QImage img(Bitmap.Width(), Bitmap.Height(), QImage::Format_BGR888);
  // Copied line by line because a QImage line is padded to four bytes: 5 pixels are 15 bytes of
  // data in a 16 byte line.
  for (int32_t y = 0; y < Bitmap.Height(); ++y)
    std::copy_n(static_cast<const uchar*>(Bitmap.GetScanLine(y)), size_t(Bitmap.Width()) * 3, img.scanLine(y));
  return img;
}

// The nine positions are numbered row by row, so the row is Position / 3 and the column Position %
// 3. "Right" is 5: row 1, column 2. Values outside 0 to 8 are clamped, which turns the -1 of an
// empty choice into the top left.
TIEVerticalPos VerticalOf(int Position) { return TIEVerticalPos(std::clamp(Position, 0, 8) / 3); }
TIEHorizontalPos HorizontalOf(int Position) { return TIEHorizontalPos(std::clamp(Position, 0, 8) % 3); }

// The images one-a-sheet printing prints, one a page: every image, or with SelectedOnly the
// attached thumbnail view's selected images in selection order (image 0 without a view), as
// TVevozAdMIO::PrintImage prints them.
std::vector<int32_t> SheetImages(TVevozAdMIO* MIO, bool SelectedOnly) {
  std::vector<int32_t> out;
  // Without a bitmap list the count is 0 and the result stays empty, whichever way the images are
  // chosen.
  const int32_t n = MIO->IEMBitmap() ? MIO->IEMBitmap()->Count() : 0;
  TIEAttachedView* view = MIO->AttachedMView();
  TIEAttachedMView* list = view ? view->ThumbnailView() : nullptr;
  if (!SelectedOnly) {
    for (int32_t i = 0; i < n; ++i) out.push_back(i);
  } else if (!list) {
    if (n > 0) out.push_back(0);
  } else {
    for (int32_t i = 0; i < list->MViewMultiSelectedCount(); ++i) {
      // Selected indexes outside the list are dropped. RefreshPageCount takes the size of this
      // result and UpdatePreview indexes it by page, so both see the same pages. With a view but
      // nothing selected the result is empty.
      const int32_t idx = list->MViewMultiSelected(i);
      if (idx >= 0 && idx < n) out.push_back(idx);
    }
  }
  return out;
}

}  // namespace

// The order matters: BuildControls creates the fields and connects them, LoadParams fills them
// with the handlers muted, and a single RefreshPageCount then counts and draws with the final
// values.
TfPrintPreview::TfPrintPreview(const TIEPrintPreviewCall& Call, QWidget* Parent) : QDialog(Parent), fCall(Call) {
  setObjectName(fCall.Form == ieppfSaveSheets ? "fSaveSheets"
                : fCall.Form == ieppfMulti   ? "fMultiPrintPreview"
                : fCall.Form == ieppfMaxi    ? "fMaxiPrintPreview"
                                             : "fPrintPreview");
  setWindowTitle(QString::fromStdString(fCall.Caption));
  try {
    if (fCall.Font)
      setFont(IEMakeQFont(*fCall.Font, 96));
    else
      setFont(IEMakeQFont(TFont(IEGetDefaultDialogFont(nullptr)), 96));
  } catch (const EIEException&) {
    // The toolkit's font stays.
  }
  BuildControls();
  LoadParams();
  RefreshPageCount();
}

// The save form has no chkThumbnails, and the test of the form before it keeps the null pointer
// from being read. In the multi form the answer changes as the user ticks the box.
bool TfPrintPreview::Sheets() const {
  return fCall.Form == ieppfSaveSheets || (fCall.Form == ieppfMulti && chkThumbnails->isChecked());
}

// Creates the fields group by group, depending on the form. The handlers are connected at the very
// end, so the initial texts and ranges set on the way trigger no drawing.
void TfPrintPreview::BuildControls() {
  auto* settings = new QFormLayout;
  const bool saver = fCall.Form == ieppfSaveSheets;
  if (!saver) {
    edMarginLeft = Inches("edMarginLeft", 20);
    edMarginTop = Inches("edMarginTop", 20);
    edMarginRight = Inches("edMarginRight", 20);
    edMarginBottom = Inches("edMarginBottom", 20);
    settings->addRow(tr("Left margin:"), edMarginLeft);
    settings->addRow(tr("Top margin:"), edMarginTop);
    settings->addRow(tr("Right margin:"), edMarginRight);
    settings->addRow(tr("Bottom margin:"), edMarginBottom);
  }
  if (fCall.Form == ieppfMulti) {
    chkThumbnails = new QCheckBox(tr("Print as contact sheets"));
    chkThumbnails->setObjectName("chkThumbnails");
    settings->addRow(chkThumbnails);
  }
  if (!saver) {
    cbPosition = new QComboBox;
    cbPosition->setObjectName("cbPosition");
    // The index of an entry is the stored value: LoadParams and StoreParams cast it to and from
    // the parameter's enum, and VerticalOf and HorizontalOf split it. Entries must not be
    // reordered or sorted.
    for (const char* p : {"Top left", "Top", "Top right", "Left", "Centre", "Right", "Bottom left", "Bottom",
                          "Bottom right"})
      cbPosition->addItem(tr(p));
    settings->addRow(tr("Position:"), cbPosition);
    cbSize = new QComboBox;
    cbSize->setObjectName("cbSize");
    // The index is cast both to TIOPrintPreviewSize for the parameters and to TIESize for
    // printing, so the order here has to match the two enums.
    for (const char* s : {"Normal", "Fit to page", "Stretch to page", "Fill page", "Specified size",
                          "Multiple pages"})
      cbSize->addItem(tr(s));
    settings->addRow(tr("Size:"), cbSize);
    // Not given (below 0): shown as a dash.
    edWidth = Inches("edWidth", 1000);
    edHeight = Inches("edHeight", 1000);
    // A spin box shows its special text at its minimum, so lowering that to -1 makes a stored -1
    // appear as "-". The value still reaches the print calls as -1.
    for (QDoubleSpinBox* e : {edWidth, edHeight}) {
      e->setMinimum(-1);
      e->setSpecialValueText("-");
    }
    settings->addRow(tr("Width:"), edWidth);
    settings->addRow(tr("Height:"), edHeight);
    edGamma = new QDoubleSpinBox;
    edGamma->setObjectName("edGamma");
    // A loaded value outside the range is clamped by the spin box: a gamma of 0 becomes 0.1, and
    // StoreParams then writes back 0.1.
    edGamma->setRange(0.1, 10);
    edGamma->setDecimals(2);
    edGamma->setSingleStep(0.1);
    settings->addRow(tr("Gamma:"), edGamma);
  }
  if (!SingleImage()) {
    edColumns = Count("edColumns", 1, 100);
    edRows = Count("edRows", 1, 100);
    settings->addRow(tr("Columns:"), edColumns);
    settings->addRow(tr("Rows:"), edRows);
    cbStyle = new QComboBox;
    cbStyle->setObjectName("cbStyle");
    // The order follows the pt constants that the drawing code compares the index with; an entry
    // moved here would draw another style.
    for (const char* s : {"Flat", "Soft shadow", "Border", "Cell border"})
      cbStyle->addItem(tr(s));
    settings->addRow(tr("Style:"), cbStyle);
    chkShowText = new QCheckBox(tr("Show texts"));
    chkShowText->setObjectName("chkShowText");
    settings->addRow(chkShowText);
    chkSelected = new QCheckBox(tr("Selected images only"));
    chkSelected->setObjectName("chkSelected");
    settings->addRow(chkSelected);
  }
  if (fCall.Form == ieppfMulti) {
    edSpacing = Inches("edSpacing", 10);
    settings->addRow(tr("Spacing:"), edSpacing);
  }
  // The saved sheet is a bitmap, so its size, margins and spacing are whole pixels, where the
  // printing forms use inches.
  if (saver) {
    edSheetWidth = Count("edSheetWidth", 16, 20000);
    edSheetHeight = Count("edSheetHeight", 16, 20000);
    edSheetMargins = Count("edSheetMargins", 0, 5000);
    edSheetSpacing = Count("edSheetSpacing", 0, 5000);
    for (QSpinBox* e : {edSheetWidth, edSheetHeight, edSheetMargins, edSheetSpacing})
      e->setSuffix(" px");
    settings->addRow(tr("Sheet width:"), edSheetWidth);
    settings->addRow(tr("Sheet height:"), edSheetHeight);
    settings->addRow(tr("Margins:"), edSheetMargins);
    settings->addRow(tr("Spacing:"), edSheetSpacing);
  }
  edHeading = new QLineEdit;
  edHeading->setObjectName("edHeading");
  // The heading comes from the call alone. LoadParams and StoreParams handle its size but not its
  // text, so an edited heading is not kept in the parameters.
  edHeading->setText(QString::fromStdString(fCall.Heading));
  settings->addRow(tr("Heading:"), edHeading);
  edHeadingSize = Count("edHeadingSize", 1, 50);
  edHeadingSize->setSuffix(" %");
  settings->addRow(tr("Heading size:"), edHeadingSize);
  if (saver) {
    edFileName = new QLineEdit;
    edFileName->setObjectName("edFileName");
    auto* browse = new QPushButton(tr("..."));
    browse->setObjectName("btnBrowse");
    auto* row = new QHBoxLayout;
    row->addWidget(edFileName, 1);
    row->addWidget(browse);
    settings->addRow(tr("File:"), row);
    connect(browse, &QPushButton::clicked, this, [this] {
      const QString name = QFileDialog::getSaveFileName(this, windowTitle(), edFileName->text(),
                                                        tr("Images (*.jpg *.png *.bmp *.tif)"));
      // A cancelled file dialog returns an empty name, and the name already typed stays.
      if (!name.isEmpty()) edFileName->setText(name);
    });
  }

  // Just page 1 can be chosen until RefreshPageCount sets the real range.
  edPage = Count("edPage", 1, 1);
  lblPages = new QLabel;
  lblPages->setObjectName("lblPages");
  auto* pageRow = new QHBoxLayout;
  pageRow->addWidget(edPage);
  pageRow->addWidget(lblPages, 1);
  settings->addRow(tr("Page:"), pageRow);

  imgPreview = new QLabel;
  imgPreview->setObjectName("imgPreview");
  imgPreview->setMinimumSize(320, 400);
  imgPreview->setAlignment(Qt::AlignCenter);
  // The label must not take its size from the pixmap. Otherwise a drawn page would feed back into
  // the layout, and the preview could not shrink with the window.
  imgPreview->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  imgPreview->setStyleSheet("background: gray;");

  btnPrinter = new QPushButton(tr("Printer..."));
  btnPrinter->setObjectName("btnPrinter");
  btnPrinter->setVisible(!saver);
  btnPrint = new QPushButton(saver ? tr("Save") : tr("Print"));
  btnPrint->setObjectName("btnPrint");
  btnPrint->setDefault(true);
  btnCancel = new QPushButton(tr("Cancel"));
  btnCancel->setObjectName("btnCancel");
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btnPrinter);
  buttons->addStretch(1);
  buttons->addWidget(btnPrint);
  buttons->addWidget(btnCancel);

  auto* left = new QVBoxLayout;
  left->addLayout(settings);
  left->addStretch(1);
  auto* body = new QHBoxLayout;
  body->addLayout(left);
  body->addWidget(imgPreview, 1);
  auto* all = new QVBoxLayout(this);
  all->addLayout(body, 1);
  all->addLayout(buttons);

  connect(btnPrinter, &QPushButton::clicked, this, [this] { OpenPrinterDialog(); });
  connect(btnPrint, &QPushButton::clicked, this, [this] {
    // The dialog closes only after success. A failed print or save has already shown its message
    // and leaves the form open with its settings.
    if (fCall.Form == ieppfSaveSheets ? SaveSheets() : PrintAll()) accept();
  });
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

  // Any change of a choice redraws the page.
  const auto changed = [this] {
    // Stops the handler while LoadParams sets the fields one after another, when half of them
    // would still hold old values.
    if (fLoading) return;
    RefreshPageCount();
  };
  // findChildren finds only widgets that already belong to the dialog. The fields become its
  // children when the outer layout takes in theirs, so these loops have to stay below that step.
  for (QDoubleSpinBox* e : findChildren<QDoubleSpinBox*>())
    connect(e, &QDoubleSpinBox::valueChanged, this, changed);
  // edPage is left out because RefreshPageCount sets its range. Turning a page needs a new drawing
  // but no new count, and gets its own handler below.
  for (QSpinBox* e : findChildren<QSpinBox*>())
    if (e != edPage) connect(e, &QSpinBox::valueChanged, this, changed);
  for (QComboBox* e : findChildren<QComboBox*>())
    connect(e, &QComboBox::currentIndexChanged, this, changed);
  for (QCheckBox* e : findChildren<QCheckBox*>())
    connect(e, &QCheckBox::toggled, this, changed);
  connect(edHeading, &QLineEdit::textChanged, this, changed);
  connect(edPage, &QSpinBox::valueChanged, this, [this] {
    if (!fLoading) UpdatePreview();
  });
}

// Without parameters the fields keep the values they were built with. One pointer stands for its
// whole group: if edMarginLeft exists, so do the position, size and gamma fields.
void TfPrintPreview::LoadParams() {
  TIOPrintPreviewParams* p = fCall.Params;
  if (!p) return;
  fLoading = true;
  if (edMarginLeft) {
    edMarginLeft->setValue(p->MarginLeft());
    edMarginTop->setValue(p->MarginTop());
    edMarginRight->setValue(p->MarginRight());
    edMarginBottom->setValue(p->MarginBottom());
    // List indexes are clamped because QComboBox takes an index beyond its entries as no
    // selection, and StoreParams would then save -1.
    cbPosition->setCurrentIndex(std::clamp(int(p->Position()), 0, 8));
    cbSize->setCurrentIndex(std::clamp(int(p->Size()), 0, 5));
    edWidth->setValue(p->Width());
    edHeight->setValue(p->Height());
    edGamma->setValue(p->Gamma());
  }
  if (chkThumbnails) chkThumbnails->setChecked(p->PrintThumbnails());
  if (edColumns) {
    edColumns->setValue(p->ThumbnailColumns());
    edRows->setValue(p->ThumbnailRows());
    cbStyle->setCurrentIndex(std::clamp(int(p->ThumbnailStyle()), 0, 3));
    chkShowText->setChecked(p->ThumbnailShowText());
    chkSelected->setChecked(p->PrintSelected());
  }
  if (edSpacing) edSpacing->setValue(p->ThumbnailSpacing());
  if (edSheetWidth) {
    edSheetWidth->setValue(p->ContactSheetWidth());
    edSheetHeight->setValue(p->ContactSheetHeight());
    edSheetMargins->setValue(p->ContactSheetMargins());
    edSheetSpacing->setValue(p->ContactSheetSpacing());
  }
  edHeadingSize->setValue(p->HeadingSize());
  const bool maxi = fCall.Form == ieppfMaxi;
  // The full-screen form has a size pair of its own, so using one form does not change the size of
  // the others.
  const int w = maxi ? p->MaxiDlgWidth() : p->DlgWidth(), h = maxi ? p->MaxiDlgHeight() : p->DlgHeight();
  // A width or height of 0 means none was stored. Otherwise resize also marks the dialog as sized,
  // and IEPlaceDialog then skips its adjustSize.
  if (w > 0 && h > 0) resize(w, h);
  fLoading = false;
}

// The mirror of LoadParams: a field added to one belongs in the other too, under the same null
// test.
void TfPrintPreview::StoreParams() {
  TIOPrintPreviewParams* p = fCall.Params;
  if (!p) return;
  if (edMarginLeft) {
    p->SetMarginLeft(edMarginLeft->value());
    p->SetMarginTop(edMarginTop->value());
    p->SetMarginRight(edMarginRight->value());
    p->SetMarginBottom(edMarginBottom->value());
    p->SetPosition(TIOPrintPreviewPosition(cbPosition->currentIndex()));
    p->SetSize(TIOPrintPreviewSize(cbSize->currentIndex()));
    p->SetWidth(edWidth->value());
    p->SetHeight(edHeight->value());
    p->SetGamma(edGamma->value());
  }
  if (chkThumbnails) p->SetPrintThumbnails(chkThumbnails->isChecked());
  if (edColumns) {
    p->SetThumbnailColumns(edColumns->value());
    p->SetThumbnailRows(edRows->value());
    p->SetThumbnailStyle(TIOPrintPreviewThumbnailStyle(cbStyle->currentIndex()));
    p->SetThumbnailShowText(chkShowText->isChecked());
    p->SetPrintSelected(chkSelected->isChecked());
  }
  if (edSpacing) p->SetThumbnailSpacing(edSpacing->value());
  if (edSheetWidth) {
    p->SetContactSheetWidth(edSheetWidth->value());
    p->SetContactSheetHeight(edSheetHeight->value());
    p->SetContactSheetMargins(edSheetMargins->value());
    p->SetContactSheetSpacing(edSheetSpacing->value());
  }
  p->SetHeadingSize(edHeadingSize->value());
  const bool maximized = isMaximized();
  if (fCall.Form == ieppfMaxi) {
    p->SetMaxiDlgMaximized(maximized);
    // The size of a maximized window is not stored, so the last normal size survives. Here 1920 by
    // 1080 while maximized leaves an earlier 800 by 600 in place.
    if (!maximized) p->SetMaxiDlgWidth(width()), p->SetMaxiDlgHeight(height());
  } else {
    p->SetDlgMaximized(maximized);
    if (!maximized) p->SetDlgWidth(width()), p->SetDlgHeight(height());
  }
}

// The field counts pages from 1, the drawing calls from 0.
int32_t TfPrintPreview::PreviewPage() const { return edPage->value() - 1; }

// Finds the number of pages for the form and its current choices, limits edPage to it and redraws.
// A single image counts as one page unless its size is "Multiple pages".
void TfPrintPreview::RefreshPageCount() {
  int32_t pages = 1;
  try {
    const std::string heading = edHeading->text().toStdString();
    const bool cellBorder = cbStyle && cbStyle->currentIndex() == ptCellBorder;
    const bool shadow = cbStyle && cbStyle->currentIndex() == ptSoftShadow;
    const bool border = cbStyle && cbStyle->currentIndex() == ptBorder;
    if (fCall.Form == ieppfSaveSheets) {
      // With no bitmap to draw into, the call serves only for the number of sheets it returns. The
      // other arguments match those of UpdatePreview, so count and drawing rest on the same
      // layout.
      pages = fCall.MIO->PrintImagesToBitmap(nullptr, edSheetWidth->value(), edSheetHeight->value(),
                                             edColumns->value(), edRows->value(), edSheetSpacing->value(),
                                             edSheetSpacing->value(), chkSelected->isChecked(),
                                             edSheetMargins->value(), edSheetMargins->value(), cellBorder,
                                             chkShowText->isChecked(), shadow, clWhite, clBlack, heading,
                                             edHeadingSize->value(), clBlack, 0, border);
    } else if (Sheets()) {
      // Only the grid and the choice of images come from the fields. The sheet size is nominal, so
      // margins, spacing and style have no effect on this count.
      pages = fCall.MIO->PrintImagesToBitmap(nullptr, 1000, 1000, edColumns->value(), edRows->value(), 0, 0,
                                             chkSelected->isChecked(), 0, 0, false, false, false, clWhite,
                                             clBlack, std::string(), 0, clBlack, 0, false);
    } else if (fCall.Form == ieppfMulti) {
      pages = int32_t(SheetImages(fCall.MIO, chkSelected->isChecked()).size());
    } else if (cbSize->currentIndex() == psMultiplePages && fCall.IO->IE_PrintBitmap()) {
      TIEBitmap* b = fCall.IO->IE_PrintBitmap();
      const int32_t dpi = Printer()->Resolution();
      // Turns printer dots into inches: 4800 dots at 600 dpi are 8 inches.
      const double pw = double(Printer()->PageWidth()) / dpi, ph = double(Printer()->PageHeight()) / dpi;
      // A resolution below 2 counts as unknown and the printer's is used, which makes one image
      // pixel one printer dot.
      const int32_t ix = fCall.IO->Params()->DpiX() < 2 ? dpi : fCall.IO->Params()->DpiX();
      const int32_t iy = fCall.IO->Params()->DpiY() < 2 ? dpi : fCall.IO->Params()->DpiY();
      // The layout gets the paper less the margins: 8 inches wide with margins of 1 and 1 leaves
      // 6. The number of tiles across and down then gives the pages, so 2 columns and 3 rows make
      // 6.
      const TIEPrintLayout L = IEPrintLayout(
          b->Width(), b->Height(), ix, iy, dpi, dpi,
          pw - edMarginLeft->value() - edMarginRight->value(), ph - edMarginTop->value() - edMarginBottom->value(),
          VerticalOf(cbPosition->currentIndex()), HorizontalOf(cbPosition->currentIndex()), iesMultiplePages,
          edWidth->value(), edHeight->value(), fCall.PrintingMaintainAR);
      pages = L.Cols * L.Rows;
    }
  } catch (const EIEException&) {
    // A failed count still leaves a usable form with one page.
    pages = 1;
  }
  // An empty selection counts 0 pages; the field still needs one valid value, so it becomes 1.
  fPageCount = std::max(pages, 1);
  const bool was = fLoading;
  // Shrinking the range can change the page: on page 5 with 2 pages left, the field jumps to 2 and
  // signals it. Muting that avoids drawing twice, since UpdatePreview follows below. The former
  // flag is put back, not simply cleared.
  fLoading = true;
  edPage->setRange(1, fPageCount);
  fLoading = was;
  lblPages->setText(tr("of %1").arg(fPageCount));
  UpdatePreview();
}

// Draws the current page to fit the preview label. It reads the fields afresh and keeps no drawing
// between calls, so it can be called at any time after BuildControls.
void TfPrintPreview::UpdatePreview() {
  // Keeps the drawing area at 64 by 64 or more, even when the label is smaller.
  const QSize room = imgPreview->size().expandedTo(QSize(64, 64));
  QImage img;
  try {
    const std::string heading = edHeading->text().toStdString();
    const int32_t page = PreviewPage();
    if (fCall.Form == ieppfSaveSheets) {
      const bool style[3] = {cbStyle->currentIndex() == ptCellBorder, cbStyle->currentIndex() == ptSoftShadow,
                             cbStyle->currentIndex() == ptBorder};
      TIEBitmap sheet;
      fCall.MIO->PrintImagesToBitmap(&sheet, edSheetWidth->value(), edSheetHeight->value(), edColumns->value(),
                                     edRows->value(), edSheetSpacing->value(), edSheetSpacing->value(),
                                     chkSelected->isChecked(), edSheetMargins->value(), edSheetMargins->value(),
                                     style[0], chkShowText->isChecked(), style[1], clWhite, clBlack, heading,
                                     edHeadingSize->value(), clBlack, page, style[2]);
      // The sheet is drawn at its full pixel size and then scaled down or up with its proportions
      // kept: 1600 by 4000 in a label of 320 by 400 becomes 160 by 400.
      img = ToImage(sheet).scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    } else {
      TBitmap dest;
      const double ml = edMarginLeft->value(), mt = edMarginTop->value(), mr = edMarginRight->value(),
                   mb = edMarginBottom->value();
      const TIEVerticalPos vp = VerticalOf(cbPosition->currentIndex());
      const TIEHorizontalPos hp = HorizontalOf(cbPosition->currentIndex());
      const TIESize size = TIESize(cbSize->currentIndex());
      // Three ways to draw: the single image, a contact sheet, or one image of the list per page.
      // When the page has no image in the list, dest stays untouched.
      if (SingleImage()) {
        fCall.IO->PreviewPrintImageEx(fCall.IO->IE_PrintBitmap(), &dest, room.width(), room.height(), nullptr, ml,
                                      mt, mr, mb, vp, hp, size, edWidth->value(), edHeight->value(),
                                      edGamma->value(), heading, edHeadingSize->value(), clBlack, page);
      } else if (Sheets()) {
        const int style = cbStyle->currentIndex();
        fCall.MIO->PreviewPrintImages(&dest, room.width(), room.height(), nullptr, edColumns->value(),
                                      edRows->value(), edSpacing->value(), edSpacing->value(),
                                      chkSelected->isChecked(), ml, mt, mr, mb, style == ptCellBorder,
                                      chkShowText->isChecked(), style == ptSoftShadow, clBlack, heading,
                                      edHeadingSize->value(), clBlack, page, style == ptBorder);
      } else if (const std::vector<int32_t> images = SheetImages(fCall.MIO, chkSelected->isChecked());
                 page >= 0 && page < int32_t(images.size())) {
        // One image a sheet: the page's image through a component of its own.
        const int32_t index = images[size_t(page)];
        // A bitmap obtained here has to be given back with ReleaseImageBitmap on every way out,
        // including an exception, which is released and then passed on to the outer handler. A
        // null bitmap is skipped and not released.
        TIEBitmap* bmp = fCall.MIO->GetImageBitmap(index, true);
        if (bmp) {
          try {
            // io lives only inside the inner try block, so it is gone before the bitmap it was
            // made from is released, on both paths.
            std::unique_ptr<TVevozAdIO> io = TVevozAdIO::CreateFromBitmap(bmp);
            // The new component is given the image's own resolution, when the list has parameters
            // for it, so that the page is laid out with that resolution.
            if (TIOParams* p = fCall.MIO->GetParams(index)) {
              io->Params()->SetDpiX(p->DpiX());
              io->Params()->SetDpiY(p->DpiY());
            }
            io->SetPrintingMaintainAR(fCall.PrintingMaintainAR);
            io->PreviewPrintImage(&dest, room.width(), room.height(), nullptr, ml, mt, mr, mb, vp, hp, size,
                                  edWidth->value(), edHeight->value(), edGamma->value(), fCall.PrintAnnotations,
                                  false, heading, edHeadingSize->value(), clBlack, 0);
          } catch (...) {
            fCall.MIO->ReleaseImageBitmap(index);
            throw;
          }
          fCall.MIO->ReleaseImageBitmap(index);
        }
      }
      // The copy is needed because the image belongs to dest, which ends with this block.
      if (const QImage* q = IETBitmapImage(&dest)) img = q->copy();
    }
  } catch (const EIEException&) {
    // Errors leave the preview blank without a message, since this runs on almost any change and a
    // box each time would stop the user from correcting the value.
    img = QImage();
  }
  imgPreview->setPixmap(img.isNull() ? QPixmap() : QPixmap::fromImage(img));
}

// Returns what the label shows, at preview size, not the page at print resolution. It is null when
// the preview is blank.
QImage TfPrintPreview::PreviewImage() const {
  return imgPreview->pixmap().toImage();
}

// Prints with the same three cases as UpdatePreview and reads the same fields, so a change to one
// set of arguments belongs in both. It needs the margin and size fields, which the save form does
// not have.
bool TfPrintPreview::PrintAll() {
  try {
    // The title is set only while no job is running, so a job already open keeps its own.
    if (!Printer()->Printing()) Printer()->SetTitle(fCall.TaskName);
    const std::string heading = edHeading->text().toStdString();
    const double ml = edMarginLeft->value(), mt = edMarginTop->value(), mr = edMarginRight->value(),
                 mb = edMarginBottom->value();
    const TIEVerticalPos vp = VerticalOf(cbPosition->currentIndex());
    const TIEHorizontalPos hp = HorizontalOf(cbPosition->currentIndex());
    const TIESize size = TIESize(cbSize->currentIndex());
    if (SingleImage()) {
      fCall.IO->PrintImageEx(fCall.IO->IE_PrintBitmap(), nullptr, -1, -1, -1, -1, ml, mt, mr, mb, vp, hp, size,
                             edWidth->value(), edHeight->value(), edGamma->value(), heading,
                             edHeadingSize->value(), clBlack, true, -1);
    } else if (Sheets()) {
      const int style = cbStyle->currentIndex();
      fCall.MIO->PrintImages(nullptr, edColumns->value(), edRows->value(), edSpacing->value(), edSpacing->value(),
                             chkSelected->isChecked(), ml, mt, mr, mb, style == ptCellBorder,
                             chkShowText->isChecked(), style == ptSoftShadow, clBlack, heading,
                             edHeadingSize->value(), clBlack, style == ptBorder);
    } else {
      // The special index -9 goes with the selected images and -7 with the whole list. SheetImages
      // mirrors these two choices for the count and the preview, so the two places must stay in
      // step.
      fCall.MIO->PrintImage(chkSelected->isChecked() ? -9 : -7, nullptr, ml, mt, mr, mb, vp, hp, size,
                            edWidth->value(), edHeight->value(), edGamma->value(), fCall.PrintAnnotations, heading,
                            edHeadingSize->value(), clBlack);
    }
  } catch (const EIEException& E) {
    ShowMessageDlg(E.what(), mtError, mbOK);
    return false;
  }
  return true;
}

bool TfPrintPreview::SaveSheets() {
  // Trimmed first, so a name of spaces alone is refused like an empty one.
  const std::string name = edFileName->text().trimmed().toStdString();
  if (name.empty()) {
    ShowMessageDlg(tr("Please enter a file name.").toStdString(), mtWarning, mbOK);
    return false;
  }
  try {
    const int style = cbStyle->currentIndex();
    // One margin and one spacing field serve both directions, as in RefreshPageCount and
    // UpdatePreview. The three argument lists must agree for the file to look like the preview.
    fCall.MIO->PrintImagesToFile(name, 90, edSheetWidth->value(), edSheetHeight->value(), edColumns->value(),
                                 edRows->value(), edSheetSpacing->value(), edSheetSpacing->value(),
                                 chkSelected->isChecked(), edSheetMargins->value(), edSheetMargins->value(),
                                 style == ptCellBorder, chkShowText->isChecked(), style == ptSoftShadow, clWhite,
                                 clBlack, edHeading->text().toStdString(), edHeadingSize->value(), clBlack, -1,
                                 style == ptBorder);
  } catch (const EIEException& E) {
    ShowMessageDlg(E.what(), mtError, mbOK);
    return false;
  }
  return true;
}

void TfPrintPreview::OpenPrinterDialog() {
  // Another paper, orientation or resolution can change the number of pages, so the count is
  // redone and not only the drawing. After a cancel nothing is redrawn.
  if (IEPrinterSetupDialog(this)) RefreshPageCount();
}

// Accepting, cancelling and closing all pass through here, so the chosen settings and the window
// size are kept after Cancel as well.
void TfPrintPreview::done(int Result) {
  StoreParams();
  QDialog::done(Result);
}

void TfPrintPreview::resizeEvent(QResizeEvent* Event) {
  QDialog::resizeEvent(Event);
  // Only the drawing depends on the window's size, so the pages are not counted again. The resize
  // done by LoadParams is ignored, as the fields are still being filled.
  if (!fLoading && isVisible()) UpdatePreview();
}

// Copies the printer's settings into a QPrinter, lets the user edit them there and copies them
// back. A cancel leaves the printer as it was. True means that the new settings were taken over.
bool IEPrinterSetupDialog(QWidget* Parent) {
  TPrinter* prn = Printer();
  // Settings are not changed in the middle of a job; the dialog does not even open.
  if (prn->Printing()) return false;
  QPrinter q(QPrinter::HighResolution);
  q.setPageSize(QPageSize(QSizeF(prn->PaperWidth(), prn->PaperHeight()), QPageSize::Inch));
  q.setPageOrientation(prn->Orientation() == poLandscape ? QPageLayout::Landscape : QPageLayout::Portrait);
  q.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Inch);
  q.setCopyCount(prn->Copies());
  q.setDocName(QString::fromStdString(prn->Title()));
  // A set output file name means printing to a file, so the dialog starts with PDF output and that
  // name.
  if (!prn->OutputFileName().empty()) {
    q.setOutputFormat(QPrinter::PdfFormat);
    q.setOutputFileName(QString::fromStdString(prn->OutputFileName()));
  }
  QPrintDialog dlg(&q, Parent ? Parent : IEDialogParent());
  dlg.setObjectName("PrintDialog1");
  if (IEExecDialog(&dlg) != QDialog::Accepted) return false;
  try {
    const bool toFile = q.outputFormat() == QPrinter::PdfFormat && !q.outputFileName().isEmpty();
    // An empty name clears an earlier output file, so choosing a real printer ends printing to a
    // file.
    prn->SetOutputFileName(toFile ? q.outputFileName().toStdString() : std::string());
    const QSizeF sheet = q.pageLayout().pageSize().size(QPageSize::Inch);
    // The paper size is passed with the shorter side as its width and the direction goes
    // separately to SetOrientation: a sheet of 11 by 8.5 is set as 8.5 by 11. An empty size leaves
    // the paper unchanged.
    if (sheet.width() > 0 && sheet.height() > 0)
      prn->SetPaperSize(std::min(sheet.width(), sheet.height()), std::max(sheet.width(), sheet.height()));
    prn->SetOrientation(q.pageLayout().orientation() == QPageLayout::Landscape ? poLandscape : poPortrait);
    // A copy count below 1 is raised to 1.
    prn->SetCopies(std::max(1, q.copyCount()));
  } catch (const EIEException& E) {
    ShowMessageDlg(E.what(), mtError, mbOK);
    return false;
  }
  return true;
}

// Prepares the form before it is run: geometry first, then the window state, then the caller's
// hook. By the time this returns, done has stored the settings in Call.Params, if there are any.
bool IEShowPrintPreviewDialog(TIEPrintPreviewCall& Call) {
  TfPrintPreview form(Call, IEDialogParent());
  if (Call.Form == ieppfMaxi) {
    // The full-screen form covers the screen from its top left.
    if (QScreen* s = QGuiApplication::primaryScreen()) form.setGeometry(s->availableGeometry());
    // Moving a window explicitly marks it as placed, so IEPlaceDialog does not centre it over the
    // owner.
    form.move(0, 0);
  }
  if (Call.Maximized) {
    // CustomizeWindowHint limits the title bar to the hints listed here. Flags are changed before
    // the form is shown, because setWindowFlags hides a visible window.
    form.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                        Qt::WindowMaximizeButtonHint);
    form.setWindowState(Qt::WindowMaximized);
  }
  // Runs after all other preparation, so the hook sees the form as it will appear, apart from the
  // title fitting and placing done by IEExecDialog.
  if (Call.BeforeShow) Call.BeforeShow(&form);
  return IEExecDialog(&form) == QDialog::Accepted;
}
