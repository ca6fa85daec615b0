/*
 * Builds the program's small Qt dialogs and holds a few helpers around them, such as the filter
 * list and the lookup of special folders. A constructor creates the controls, lays them out and
 * connects them; where a class has Prepare, that call fills in the remaining captions and the
 * start values, so it has to run before the dialog is shown. Results travel through the public
 * controls, which the caller reads afterwards; nothing here stores settings. Captions are
 * translated when they are set and do not change by themselves later.
 */
#include "app/app_dialogs.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <filesystem>

#include "app/app_files.h"
#include "app/color_dialogs.h"
#include "app/translation.h"
#include "components/vevozad_io.h"
#include "io/io_params.h"
#include "platform/rtl/errors.h"
#include "platform/gui/dialogs.h"

#ifndef PIXMORA_WEB_SITE
#define PIXMORA_WEB_SITE "https://pixmora.example.org/"
#endif

namespace {

QString Tr(const char* s) { return QString::fromStdString(Translate(s)); }

// Red sits in the low byte and blue in the third; the top byte is dropped. For 0x00FF8000 the
// parts are red 0, green 128 and blue 255.
QColor ToQColor(int32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

} // namespace

std::string IEWebSite() { return PIXMORA_WEB_SITE; }

// The button starts black. A click gives the picker a copy of the colour; when the picker returns
// false the handler leaves early, so the stored colour stays and OnChange is not called.
TColorButton::TColorButton(QWidget* Parent) : QPushButton(Parent) {
  setMinimumWidth(60);
  SetColor(0);
  connect(this, &QPushButton::clicked, this, [this] {
    TColor color = TColor(fColor);
    if (!IEExecColorSelector(color, window())) return;
    SetColor(int32_t(color));
    if (OnChange) OnChange();
  });
}

// Shows the colour through a style sheet, where name() yields text such as #0080ff. OnChange stays
// silent here, so a colour set from code, as Prepare does, does not pass for a pick by the user.
void TColorButton::SetColor(int32_t Value) {
  fColor = Value;
  setStyleSheet(QStringLiteral("background-color: %1").arg(ToQColor(Value).name()));
}

// ---- New image ----

TFormNewImage::TFormNewImage(QWidget* Parent) : QDialog(Parent) {
  // The controls are made without a parent; the outer layout set on the dialog hands them over to
  // it, and they are deleted with it.
  setObjectName("FormNewImage");
  auto* form = new QFormLayout;
  Edit1 = new QLineEdit;
  Edit2 = new QLineEdit;
  Edit3 = new QLineEdit;
  auto* size = new QHBoxLayout;
  size->addWidget(Edit2);
  size->addWidget(new QLabel("x"));
  size->addWidget(Edit3);
  ComboBox1 = new QComboBox;
  IEColorButton1 = new TColorButton;
  auto* body = new QHBoxLayout;
  body->addWidget(ComboBox1, 1);
  body->addWidget(IEColorButton1);
  form->addRow(Tr("Title:"), Edit1);
  form->addRow(Tr("Size:"), size);
  form->addRow(Tr("Body:"), body);
  Button1 = new QPushButton;
  Button2 = new QPushButton;
  Button1->setDefault(true);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(Button1);
  buttons->addWidget(Button2);
  auto* all = new QVBoxLayout(this);
  all->addLayout(form);
  all->addLayout(buttons);
  connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
  connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
  // Item 2 is the custom colour, the one choice that needs the colour button.
  connect(ComboBox1, &QComboBox::currentIndexChanged, this,
          [this](int i) { IEColorButton1->setEnabled(i == 2); });
}

void TFormNewImage::Prepare(int32_t Width, int32_t Height, int32_t BodyType, int32_t CustomColor) {
  setWindowTitle(Tr("Create New Image"));
  // Clearing and refilling moves the current index to -1 and then to 0. With signals blocked, the
  // handler from the constructor does not run for these in-between states.
  ComboBox1->blockSignals(true);
  ComboBox1->clear();
  ComboBox1->addItems({Tr("Transparent"), Tr("White"), Tr("Custom Color")});
  ComboBox1->blockSignals(false);
  Button1->setText(Tr("OK"));
  Button2->setText(Tr("Cancel"));
  Edit1->setText(Tr("New"));
  Edit2->setText(QString::number(Width));
  Edit3->setText(QString::number(Height));
  // A body type outside 0 to 2 falls back to the first item: 2 picks the custom colour, while 7 or
  // -1 shows Transparent.
  ComboBox1->setCurrentIndex(BodyType >= 0 && BodyType <= 2 ? BodyType : 0);
  IEColorButton1->SetColor(CustomColor);
  // Needed even with the handler connected: the refill already left the list on index 0, so
  // choosing 0 sends no signal and the button would keep its earlier state.
  IEColorButton1->setEnabled(ComboBox1->currentIndex() == 2);
}

// ---- External editors ----

TFormExternalEditors::TFormExternalEditors(QWidget* Parent) : QDialog(Parent) {
  setObjectName("FormExternalEditors");
  auto* grid = new QFormLayout;
  for (int i = 0; i < 3; ++i) {
    Edit[i] = new QLineEdit;
    Browse[i] = new QPushButton("...");
    auto* row = new QHBoxLayout;
    row->addWidget(Edit[i], 1);
    row->addWidget(Browse[i]);
    grid->addRow(QString(), row);
    // i is captured by value, so each button keeps its own row after the loop has ended. When
    // Execute returns false the typed path stays as it was.
    connect(Browse[i], &QPushButton::clicked, this, [this, i] {
      TOpenDialog d;
      d.InitialDir = BrowseFolder(i);
      d.Filter = "Programs|*";
      if (d.Execute()) Edit[i]->setText(QString::fromStdString(d.FileName));
    });
  }
  Button5 = new QPushButton;
  Button4 = new QPushButton;
  Button5->setDefault(true);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(Button5);
  buttons->addWidget(Button4);
  auto* all = new QVBoxLayout(this);
  all->addLayout(grid);
  all->addLayout(buttons);
  connect(Button5, &QPushButton::clicked, this, &QDialog::accept);
  connect(Button4, &QPushButton::clicked, this, &QDialog::reject);
}

void TFormExternalEditors::Prepare(const std::string& E1, const std::string& E2, const std::string& E3) {
  setWindowTitle(Tr("Set Editors"));
  const std::string e[3] = {E1, E2, E3};
  auto* grid = static_cast<QFormLayout*>(static_cast<QVBoxLayout*>(layout())->itemAt(0)->layout());
  for (int i = 0; i < 3; ++i) {
    Edit[i]->setText(QString::fromStdString(e[i]));
    if (auto* label = grid->itemAt(i, QFormLayout::LabelRole))
      if (auto* l = qobject_cast<QLabel*>(label->widget()))
        l->setText(Tr("Editor") + QStringLiteral(" %1:").arg(i + 1));
  }
  Button5->setText(Tr("OK"));
  Button4->setText(Tr("Cancel"));
}

// Uses the path now in the field, accepted or not: /opt/tools/edit gives /opt/tools. A bare name
// such as edit has no parent folder, so it ends at the default just as an empty field does. n is
// an unchecked index and must be 0 to 2.
std::string TFormExternalEditors::BrowseFolder(int n) const {
  const std::string path = Edit[n]->text().toStdString();
  if (!path.empty()) {
    const std::string folder = std::filesystem::u8path(path).parent_path().string();
    if (!folder.empty()) return folder;
  }
  return GetSpecialFolderPath(38); // the programs' folder
}

// ---- Zoom properties ----

TfrmZoomProperties::TfrmZoomProperties(QWidget* Parent) : QDialog(Parent) {
  // There is no Prepare here, so the captions keep the language in force when the dialog was made.
  // Unless the caller sets them, the list starts on item 0 and the box unchecked.
  setObjectName("frmZoomProperties");
  setWindowTitle(Tr("Zoom Properties"));
  cmbFilter = new QComboBox;
  FillFilterCombo(cmbFilter);
  chkDelayed = new QCheckBox(Tr("Delay filtering to improve performance"));
  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  box->button(QDialogButtonBox::Ok)->setText(Tr("OK"));
  box->button(QDialogButtonBox::Cancel)->setText(Tr("Cancel"));
  auto* all = new QVBoxLayout(this);
  all->addWidget(new QLabel(Tr("Quality Filter:")));
  all->addWidget(cmbFilter);
  all->addWidget(chkDelayed);
  all->addWidget(box);
  connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// ---- Save options ----

std::string TFormSaveOptions::KindOf(const std::string& Ext) {
  // The match is exact, so .JPG, or jpg without its dot, yields an empty kind. The constructor
  // tests for the same names, so a new kind has to be added in both places.
  if (Ext == ".jpg" || Ext == ".jpeg" || Ext == ".jpe" || Ext == ".jif") return "jpeg";
  if (Ext == ".png") return "png";
  if (Ext == ".bmp" || Ext == ".dib") return "bmp";
  if (Ext == ".jp2" || Ext == ".j2k" || Ext == ".jpc" || Ext == ".j2c") return "j2000";
  if (Ext == ".pcx") return "pcx";
  return std::string();
}

// Creates only the control that belongs to the kind; the other pointers stay null, so a reader has
// to check Kind or the pointer first. For an empty kind the dialog has just its buttons and the
// hidden note.
TFormSaveOptions::TFormSaveOptions(const std::string& Ext, QWidget* Parent) : QDialog(Parent), fKind(KindOf(Ext)) {
  setObjectName("FormSaveOptions");
  setWindowTitle(Tr("Options"));
  auto* form = new QFormLayout;
  if (fKind == "jpeg") {
    JpegQuality = new QSpinBox;
    JpegQuality->setRange(1, 100);
    form->addRow(Tr("Quality:"), JpegQuality);
  } else if (fKind == "png") {
    PngCompression = new QSpinBox;
    // 0 to 9 are the levels of zlib, the compression PNG uses.
    PngCompression->setRange(0, 9);
    form->addRow(Tr("Compression:"), PngCompression);
  } else if (fKind == "bmp") {
    BmpCompression = new QComboBox;
    // The order matters to whoever reads currentIndex: 0 means uncompressed, 1 means RLE.
    BmpCompression->addItems({Tr("Uncompressed"), QStringLiteral("RLE")});
    form->addRow(Tr("Compression:"), BmpCompression);
  } else if (fKind == "j2000") {
    J2000Rate = new QDoubleSpinBox;
    J2000Rate->setRange(0.01, 1.0);
    J2000Rate->setSingleStep(0.05);
    J2000Rate->setDecimals(2);
    form->addRow(Tr("Rate:"), J2000Rate);
  } else if (fKind == "pcx") {
    PcxCompression = new QComboBox;
    PcxCompression->addItems({Tr("Uncompressed"), QStringLiteral("RLE")});
    form->addRow(Tr("Compression:"), PcxCompression);
  }
  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  box->button(QDialogButtonBox::Ok)->setText(Tr("OK"));
  box->button(QDialogButtonBox::Cancel)->setText(Tr("Cancel"));
  Note = new QLabel;
  Note->setObjectName("lblNote");
  Note->setWordWrap(true);
  Note->hide();
  auto* all = new QVBoxLayout(this);
  all->addWidget(Note);
  all->addLayout(form);
  all->addWidget(box);
  connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void TFormSaveOptions::SetNote(const std::string& Text) {
  Note->setText(QString::fromStdString(Text));
  Note->setVisible(!Text.empty());
}

// ---- Tips ----

TFormTips::TFormTips(QWidget* Parent) : QDialog(Parent, Qt::Tool | Qt::WindowStaysOnTopHint) {
  setObjectName("FormTips");
  // With show() the rest of the program stays usable while the tips are open; the window flags
  // keep them on top.
  setModal(false);
  Label1 = new QLabel;
  QFont f = Label1->font();
  f.setBold(true);
  Label1->setFont(f);
  SpeedButton1 = new QPushButton(QStringLiteral("<"));
  SpeedButton2 = new QPushButton(QStringLiteral(">"));
  // The arrows step through the tips; Enter always means OK, whichever arrow was pressed last.
  for (QPushButton* b : {SpeedButton1, SpeedButton2}) {
    b->setFlat(true);
    b->setAutoDefault(false);
  }
  auto* title = new QHBoxLayout;
  title->addWidget(Label1, 1);
  title->addWidget(SpeedButton1);
  title->addWidget(SpeedButton2);
  Label3 = new QLabel;
  Label3->setWordWrap(true);
  Label3->setMinimumSize(360, 120);
  Label3->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  CheckBox1 = new QCheckBox;
  CheckBox1->setChecked(true);
  Button1 = new QPushButton;
  Button1->setDefault(true);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(CheckBox1, 1);
  bottom->addWidget(Button1);
  auto* all = new QVBoxLayout(this);
  all->addLayout(title);
  all->addWidget(Label3, 1);
  all->addLayout(bottom);
  // The current page is worked out from the buttons, which ShowTipPage enables by position. If
  // next is enabled the page is 1 or 2, so the step back leads to 1; otherwise it is 3 and leads
  // to 2.
  connect(SpeedButton1, &QPushButton::clicked, this,
          [this] { ShowTipPage(SpeedButton2->isEnabled() ? 1 : 2); });
  // The mirror case: an enabled previous button means page 2 or 3 and leads to 3, a disabled one
  // means page 1 and leads to 2.
  connect(SpeedButton2, &QPushButton::clicked, this,
          [this] { ShowTipPage(SpeedButton1->isEnabled() ? 3 : 2); });
  connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
}

// Pages count from 1 while the table counts from 0. A number outside 1 to 3 changes nothing, not
// even fPage.
void TFormTips::ShowTipPage(int Page) {
  struct TPage {
    const char* Title;
    std::vector<const char*> Lines;
  };
  // The table holds the English texts and Tr runs on them at each call, so a change of language
  // shows from the next page turn.
  static const TPage pages[3] = {
      {"Tip: Use Hot-keys",
       {"\"F11\" or \"Enter\" - enter full screen;", "\"Right Arrow\" or \"Space\" - open next image in the folder;",
        "\"Left Arrow\" - open previous image in the folder;", "\"+\" - zoom in;", "\"-\" - zoom out;",
        "\"Ctrl+O\" - show open dialog"}},
      {"Tip: Select the View",
       {"- Simple View. Only one image is open, and it can fill the entire window.",
        "- Tabs View. You can open multiple images. They are located on tabs.",
        "- Tree view. Only one image is open, but you can see previews of nearby images."}},
      {"Tip: Adjust and Paint",
       {"\"Image\" menu item contains the tools for color adjustment. You can also resize, crop and rotate an image.",
        "\"Effects\" menu item allows you to apply various effects to the image.",
        "\"Paint\" menu item contains the tools for painting on image. Select \"Show Paint Tools\" subitem to open "
        "the Paint Tools window."}}};
  if (Page < 1 || Page > 3) return;
  fPage = Page;
  const TPage& p = pages[Page - 1];
  Label1->setText(Tr(p.Title));
  QStringList lines;
  for (const char* l : p.Lines) lines << Tr(l);
  Label3->setText(lines.join(QStringLiteral("\r\n")));
  // The click handlers depend on these two states. Page 1 leaves only next enabled, page 2 both,
  // page 3 only previous.
  SpeedButton1->setEnabled(Page > 1);
  SpeedButton2->setEnabled(Page < 3);
}

void TFormTips::Prepare() {
  ShowTipPage(1);
  setWindowTitle(Tr("Tips"));
  CheckBox1->setText(Tr("Show tips on startup"));
  Button1->setText(Tr("OK"));
}

// accept and reject both end in done, so OK and Escape alike report an unchecked box. The callback
// runs before the base class closes the dialog.
void TFormTips::done(int r) {
  if (!CheckBox1->isChecked() && OnTipsOff) OnTipsOff();
  QDialog::done(r);
}

void TFormTips::closeEvent(QCloseEvent* e) {
  if (!CheckBox1->isChecked() && OnTipsOff) OnTipsOff();
  QDialog::closeEvent(e);
}

// ---- About ----

TfrmAboutBox::TfrmAboutBox(QWidget* Parent) : QDialog(Parent) {
  setObjectName("frmAboutBox");
  auto* picture = new QLabel;
  // The picture is looked for beside the program. If it cannot be loaded the pixmap is null and
  // the label stays empty.
  const QPixmap pixmap(QString::fromStdString(IEProgramFolder() + "pixmora.png"));
  if (!pixmap.isNull()) picture->setPixmap(pixmap.scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  ProductName = new QLabel(QStringLiteral("Pixmora"));
  QFont f = ProductName->font();
  f.setPointSize(f.pointSize() + 6);
  f.setBold(true);
  ProductName->setFont(f);
  Label1 = new QLabel;
  // arg replaces both %1 marks with the address, once as the link's target and once as its visible
  // text.
  Label1->setText(QStringLiteral("<a href=\"%1\">%1</a>").arg(QString::fromStdString(IEWebSite())));
  Label1->setCursor(Qt::PointingHandCursor);
  Label1->setOpenExternalLinks(true);
  lblVersion = new QLabel;
  OKButton = new QPushButton;
  OKButton->setDefault(true);
  auto* all = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  top->addWidget(picture);
  auto* texts = new QVBoxLayout;
  texts->addWidget(ProductName);
  texts->addWidget(lblVersion);
  texts->addWidget(Label1);
  top->addLayout(texts, 1);
  all->addLayout(top);
  all->addWidget(OKButton, 0, Qt::AlignRight);
  connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
}

void TfrmAboutBox::Prepare() {
  // The name goes in after the translation, so a translated title may put %s wherever its language
  // needs it.
  setWindowTitle(QString::fromStdString(Translate("About %s")).replace(QStringLiteral("%s"), QStringLiteral("Pixmora")));
  lblVersion->setText(Tr("Version:") + QStringLiteral(" ") + QString::fromLatin1(kProgramVersion));
  OKButton->setText(Tr("Close"));
}

// ---- The zoom dialog's unit: the filter list, special folders, reloading ----

void FillFilterCombo(QComboBox* Combo) {
  // 18 is the last index ResampleFilterName knows; one more would add an entry named ERROR. Adding
  // the names in order keeps item number and filter index equal, so currentIndex is the filter.
  Combo->clear();
  for (int32_t i = 0; i <= 18; ++i) Combo->addItem(QString::fromStdString(ResampleFilterName(i)));
}

std::string GetSpecialFolderPath(int32_t CSIDL) {
  QStandardPaths::StandardLocation where;
  switch (CSIDL) {
  case 38: // program files
  case 42: // program files (x86)
    return "/usr/bin";
  case 0:  // desktop
  case 16: where = QStandardPaths::DesktopLocation; break;
  case 5: where = QStandardPaths::DocumentsLocation; break;
  case 13: where = QStandardPaths::MusicLocation; break;
  case 14: where = QStandardPaths::MoviesLocation; break;
  case 20: where = QStandardPaths::FontsLocation; break;
  case 26: // application data, roaming and local
  case 28: where = QStandardPaths::GenericConfigLocation; break;
  case 35: where = QStandardPaths::GenericDataLocation; break; // common application data
  case 39: where = QStandardPaths::PicturesLocation; break;
  default: return std::string();
  }
  // Qt gives an empty string when it cannot determine the place, so a caller has to expect one for
  // known numbers as well.
  return QStandardPaths::writableLocation(where).toStdString();
}

bool ReloadCurrentFile(TVevozAdIO* IO) {
  try {
    const std::string name = IO->Params()->FileName();
    // Both failures are thrown so that they share one way out with errors raised by the load
    // itself; the message texts are dropped there.
    if (name.empty()) throw EIEException("Nothing to Load");
    if (!IO->LoadFromFile(name, true)) throw EIEException(IO->LastError());
    return true;
  } catch (const std::exception&) {
    return false;
  }
}
