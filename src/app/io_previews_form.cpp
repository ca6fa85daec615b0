// The save-options dialog: its pages, how it reads and writes the parameters, and the runner the
// I/O components call.
#include "app/io_previews_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>
#include <vector>

#include "app/message_dlg.h"
#include "app/translation.h"
#include "app/qt_text.h"
#include "bitmap/bitmap.h"
#include "components/io_previews_dialog.h"
#include "io/file_formats.h"
#include "io/io_params.h"

namespace {

// Each entry carries its enum value as item data, so the order and wording of a list can change
// without changing what is stored. The box has no parent here and gets one when a form layout
// takes it in through addRow.
QComboBox* Choices(const std::vector<std::pair<const char*, int>>& Items) {
  auto* c = new QComboBox;
  for (const auto& [text, value] : Items) c->addItem(Q(Translate(text)), value);
  return c;
}

// findData answers -1 for a value the list lacks. The check then leaves the current entry alone,
// since an index of -1 would empty the box and its data would later read back as 0.
void Select(QComboBox* C, int Value) {
  const int i = C->findData(Value);
  if (i >= 0) C->setCurrentIndex(i);
}

}  // namespace

// Builds the controls of every format, whichever pages are shown later, so SetParams and
// ApplyToParams can use them all without null checks.
TfIOPreviews::TfIOPreviews(QWidget* Parent) : QDialog(Parent) {
  setObjectName("fIOPreviews");
  setWindowTitle(Q(Translate("Parameters preview")));
  fPages = new QTabWidget;
  fSource = new QLabel;
  fSource->setObjectName("imgSource");
  fSource->setMinimumSize(160, 120);
  fSource->setAlignment(Qt::AlignCenter);
  auto* top = new QHBoxLayout;
  top->addWidget(fPages, 1);
  top->addWidget(fSource, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  // The parameters are written before accept() ends the modal loop, so the caller finds them up to
  // date as soon as the dialog returns. Cancel goes straight to reject() and writes nothing.
  connect(buttons, &QDialogButtonBox::accepted, this, [this] {
    ApplyToParams();
    accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* all = new QVBoxLayout(this);
  all->addLayout(top, 1);
  all->addWidget(buttons);

  auto* jpeg = new QFormLayout(AddPage(ppJPEG, "JPEG"));
  edJPEGQuality = new QSpinBox;
  edJPEGQuality->setObjectName("edJPEGQuality");
  // The spin box clamps what SetParams puts in: a quality of 0 shows as 1, and OK then writes 1.
  edJPEGQuality->setRange(1, 100);
  chJPEGProgressive = new QCheckBox(Q(Translate("Progressive")));
  chJPEGProgressive->setObjectName("chJPEGProgressive");
  jpeg->addRow(Q(Translate("Quality")), edJPEGQuality);
  jpeg->addRow(chJPEGProgressive);

  auto* tiff = new QFormLayout(AddPage(ppTIFF, "TIFF"));
  cbTIFFCompression = Choices({{"Uncompressed", ioTIFF_UNCOMPRESSED}, {"LZW", ioTIFF_LZW},
                               {"PackBits", ioTIFF_PACKBITS}, {"ZIP", ioTIFF_ZIP}, {"JPEG", ioTIFF_JPEG},
                               {"CCITT 1D", ioTIFF_CCITT1D}, {"G3 Fax 1D", ioTIFF_G3FAX1D},
                               {"G3 Fax 2D", ioTIFF_G3FAX2D}, {"G4 Fax", ioTIFF_G4FAX}});
  cbTIFFCompression->setObjectName("cbTIFFCompression");
  tiff->addRow(Q(Translate("Compression")), cbTIFFCompression);

  auto* gif = new QFormLayout(AddPage(ppGIF, "GIF"));
  chGIFInterlaced = new QCheckBox(Q(Translate("Interlaced")));
  chGIFInterlaced->setObjectName("chGIFInterlaced");
  gif->addRow(chGIFInterlaced);

  auto* bmp = new QFormLayout(AddPage(ppBMP, "BMP"));
  cbBMPCompression = Choices({{"Uncompressed", ioBMP_UNCOMPRESSED}, {"RLE", ioBMP_RLE}});
  cbBMPCompression->setObjectName("cbBMPCompression");
  bmp->addRow(Q(Translate("Compression")), cbBMPCompression);

  auto* pcx = new QFormLayout(AddPage(ppPCX, "PCX"));
  cbPCXCompression = Choices({{"Uncompressed", ioPCX_UNCOMPRESSED}, {"RLE", ioPCX_RLE}});
  cbPCXCompression->setObjectName("cbPCXCompression");
  pcx->addRow(Q(Translate("Compression")), cbPCXCompression);

  auto* png = new QFormLayout(AddPage(ppPNG, "PNG"));
  edPNGCompression = new QSpinBox;
  edPNGCompression->setObjectName("edPNGCompression");
  edPNGCompression->setRange(0, 9);
  chPNGInterlaced = new QCheckBox(Q(Translate("Interlaced")));
  chPNGInterlaced->setObjectName("chPNGInterlaced");
  png->addRow(Q(Translate("Compression")), edPNGCompression);
  png->addRow(chPNGInterlaced);

  auto* tga = new QFormLayout(AddPage(ppTGA, "TGA"));
  chTGACompressed = new QCheckBox(Q(Translate("Compressed")));
  chTGACompressed->setObjectName("chTGACompressed");
  tga->addRow(chTGACompressed);

  auto* j2k = new QFormLayout(AddPage(ppJ2000, "JPEG 2000"));
  edJ2000Rate = new QDoubleSpinBox;
  edJ2000Rate->setObjectName("edJ2000Rate");
  edJ2000Rate->setRange(0.01, 1.0);
  // Two decimals also round the value loaded: a rate of 0.123 shows as 0.12, and OK writes 0.12
  // back.
  edJ2000Rate->setDecimals(2);
  edJ2000Rate->setSingleStep(0.05);
  j2k->addRow(Q(Translate("Rate")), edJ2000Rate);
}

// Makes an empty page and files it under Item for SetPreviewParams, which decides whether it
// becomes a tab. Name serves as the tab caption and, after "page", as the object name, as in
// "pageJPEG".
QWidget* TfIOPreviews::AddPage(TPreviewParamsItem Item, const char* Name) {
  // Owned by the form: a page left out of the tabs goes with it.
  auto* page = new QWidget(this);
  // A child widget is shown along with its parent unless it was hidden explicitly, so a page that
  // never becomes a tab would otherwise lie over the dialog's corner.
  page->hide();
  page->setObjectName(QString("page") + Name);
  page->setProperty("caption", Name);
  fPageOf[Item] = page;
  return page;
}

// ppAUTO looks up the file type in fParams, so SetParams has to run first. Without parameters or a
// known format it adds no page, and ppAUTO alone then ends in false.
bool TfIOPreviews::SetPreviewParams(TPreviewParams pp) {
  if (pp.Contains(ppAUTO) && fParams) {
    if (const TIEFileFormatInfo* info = IEFindFileFormatInfo(fParams->FileType())) pp = pp + info->DialogPage;
  }
  // Clearing removes the tabs but does not delete the pages, so this can be called again with
  // another set. The map is walked in key order, which makes the tab order that of the enum, not
  // of the AddPage calls.
  fPages->clear();
  for (const auto& [item, page] : fPageOf)
    if (pp.Contains(ppALL) || pp.Contains(item)) fPages->addTab(page, page->property("caption").toString());
  return fPages->count() > 0;
}

// Params must not be null and must outlive its use here, because the pointer is kept for
// ApplyToParams. Controls on pages without a tab are filled too, as OK writes those back as well.
void TfIOPreviews::SetParams(TIOParams* Params) {
  fParams = Params;
  edJPEGQuality->setValue(Params->JPEG_Quality());
  chJPEGProgressive->setChecked(Params->JPEG_Progressive());
  Select(cbTIFFCompression, Params->TIFF_Compression());
  chGIFInterlaced->setChecked(Params->GIF_Interlaced());
  Select(cbBMPCompression, Params->BMP_Compression());
  Select(cbPCXCompression, Params->PCX_Compression());
  edPNGCompression->setValue(Params->PNG_Compression());
  chPNGInterlaced->setChecked(Params->PNG_Interlaced());
  chTGACompressed->setChecked(Params->TGA_Compressed());
  edJ2000Rate->setValue(Params->J2000_Rate());
}

void TfIOPreviews::SetSource(const TIEBitmap* Source) {
  if (!Source || Source->IsEmpty()) return;
  // The conversion to 24 bits happens on a copy, so the caller's picture keeps its pixel format.
  TIEBitmap copy;
  copy.Assign(const_cast<TIEBitmap*>(Source));
  copy.SetPixelFormat(ie24RGB);
  QImage img(copy.Width(), copy.Height(), QImage::Format_BGR888);
  // Rows are copied one at a time because QImage pads each to a multiple of four bytes: 5 pixels
  // take 15 bytes, but the next row starts at 16.
  for (int32_t y = 0; y < copy.Height(); ++y)
    std::copy_n(static_cast<const uchar*>(copy.GetScanLine(y)), size_t(copy.Width()) * 3, img.scanLine(y));
  // The label has not been laid out yet, so its minimum size sets the bounds: 800 x 400 becomes
  // 160 x 80, and a 40 x 30 picture is enlarged to 160 x 120.
  fSource->setPixmap(QPixmap::fromImage(img.scaled(fSource->minimumSize(), Qt::KeepAspectRatio)));
}

// Writes the settings of all formats, not just those with a tab. Does nothing before SetParams has
// supplied a target.
void TfIOPreviews::ApplyToParams() {
  if (!fParams) return;
  fParams->SetJPEG_Quality(edJPEGQuality->value());
  fParams->SetJPEG_Progressive(chJPEGProgressive->isChecked());
  fParams->SetTIFF_Compression(TIOTIFFCompression(cbTIFFCompression->currentData().toInt()));
  fParams->SetGIF_Interlaced(chGIFInterlaced->isChecked());
  fParams->SetBMP_Compression(TIOBMPCompression(cbBMPCompression->currentData().toInt()));
  fParams->SetPCX_Compression(TIOPCXCompression(cbPCXCompression->currentData().toInt()));
  fParams->SetPNG_Compression(edPNGCompression->value());
  fParams->SetPNG_Interlaced(chPNGInterlaced->isChecked());
  fParams->SetTGA_Compressed(chTGACompressed->isChecked());
  fParams->SetJ2000_Rate(edJ2000Rate->value());
}

// The parameters go in before the pages are chosen because ppAUTO reads them. With no page to show
// it returns before the picture is converted and before BeforeShow runs, so that callback gets a
// form that is already filled.
TIEIOPreviewsResult IEShowIOPreviewsDialog(TIEIOPreviewsCall& Call) {
  TfIOPreviews form;
  form.SetParams(Call.Params);
  if (!form.SetPreviewParams(Call.Pages)) return iepNotShown;
  form.SetSource(Call.Source);
  if (Call.BeforeShow) Call.BeforeShow(&form);
  return IEExecDialog(&form) == QDialog::Accepted ? iepOK : iepCancelled;
}
