// The batch converter window: its controls, "converter.ini", the source information, the output
// folder browser, the custom effect, the preview and the chain of effects the options make.
#include "app/batch_converter.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDir>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QGuiApplication>
#include <QMargins>
#include <QScreen>
#include <QSignalBlocker>
#include <QStandardPaths>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "app/app_files.h"
#include "app/folder_tree_follow.h"
#include "app/message_dlg.h"
#include "app/qt_text.h"
#include "app/translation.h"
#include "app/up_down.h"
#include "bitmap/bitmap.h"
#include "browser/folder_mview.h"
#include "components/effects_chain.h"
#include "components/vevozad_io.h"
#include "components/vevozad_proc.h"
#include "core/file_helpers.h"
#include "core/shell_operations.h"
#include "io/file_formats.h"
#include "platform/gui/control_host.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/ini_file.h"
#include "processing/image_effect.h"
#include "view/vevozad_view.h"

namespace {

QString T(const char* s) {
  return QString::fromStdString(Translate(s));
}

// The position is the meaning: it is the button's id, the number stored as "Rotation" and the case
// BuildEffectsList tests. FormShow takes one text for each of the seven buttons, so the array
// needs at least as many entries as there are buttons.
const char* const kRotationItems[] = {"No Change",     "Auto Rotate (using Camera fields)",
                                      "Rotate Left",   "Rotate 180 deg.",
                                      "Rotate Right",  "Horizontal Flip",
                                      "Vertical Flip"};
// The chosen position is stored as "OutputColor", so inserting an item in the middle changes what
// a saved setting selects.
const char* const kColorItems[] = {"No Change", "Black and White", "256 Colors", "True Color", "32 Bit"};

struct TColorName {
  const char* Name;
  TColor Color;
};
// Used in both directions by the two colour functions below. The search stops at the first match,
// so where two names share a colour the earlier one is written.
const TColorName kColorNames[] = {
    {"clBlack", clBlack},   {"clMaroon", clMaroon},   {"clGreen", clGreen},           {"clOlive", clOlive},
    {"clNavy", clNavy},     {"clPurple", clPurple},   {"clTeal", clTeal},             {"clGray", clGray},
    {"clSilver", clSilver}, {"clRed", clRed},         {"clLime", clLime},             {"clYellow", clYellow},
    {"clBlue", clBlue},     {"clFuchsia", clFuchsia}, {"clAqua", clAqua},             {"clWhite", clWhite},
    {"clMoneyGreen", clMoneyGreen}, {"clSkyBlue", clSkyBlue}, {"clCream", clCream}, {"clMedGray", clMedGray},
    {"clNone", clNone},     {"clDefault", clDefault}};

// An edit with its up-down: the arrows step the number in the edit, the one value of the field.
QLineEdit* EditWithUpDown(QWidget* Parent, const char* Edit, const char* UpDown, int Min, int Max, int Step,
                          int Value, TUpDown*& Arrows) {
  auto* e = new QLineEdit(Parent);
  e->setObjectName(Edit);
  e->setMaximumWidth(70);
  e->setText(QString::number(Value));
  auto* u = new TUpDown(e, Min, Max, Parent, Step);
  u->setObjectName(UpDown);
  u->setFixedWidth(18);
  // The edit is the return value, so the up-down goes back through the reference. Both are
  // children of Parent and are deleted with it.
  Arrows = u;
  return e;
}

QWidget* Row(std::initializer_list<QWidget*> Widgets) {
  auto* w = new QWidget;
  auto* l = new QHBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  // Adding a widget to this layout makes w its parent, whatever parent it was created with. The
  // row itself has no parent until the caller puts it in a layout.
  for (QWidget* x : Widgets) l->addWidget(x);
  l->addStretch(1);
  return w;
}

// The integer of an edit's text; 0 when it is not a number.
int32_t EditInt(const QLineEdit* e) {
  bool ok = false;
  const int v = e->text().trimmed().toInt(&ok);
  // " 12 " gives 12, while "12px" and an empty edit give 0. BuildEffectsList relies on this, as it
  // takes no size below 1.
  return ok ? v : 0;
}

// A list index as stored; a value outside the list shows the first item.
void SetIndex(QComboBox* c, int32_t i) {
  // The list must be filled before this is called: with an empty list the stored choice is lost,
  // since no index is below a count of 0.
  c->setCurrentIndex(i >= 0 && i < c->count() ? i : 0);
}

// A stored spin position; a value outside the range is brought inside it.
void SetPosition(TUpDown* s, QLineEdit*, int32_t v) {
  s->SetPosition(v);
}

} // namespace

// Tries the colour names first, without regard to case, then a number: hexadecimal after '$',
// otherwise decimal. "clred", "$FF" and "255" all give the same red. Color is left alone when the
// result is false.
bool IEConverterTextToColor(const std::string& Text, TColor& Color) {
  for (const TColorName& c : kColorNames)
    if (Text.size() == std::strlen(c.Name) && std::equal(Text.begin(), Text.end(), c.Name, [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        })) {
      Color = c.Color;
      return true;
    }
  if (Text.empty()) return false;
  const bool hex = Text[0] == '$';
  const std::string digits = hex ? Text.substr(1) : Text;
  // Eight hexadecimal digits fill 32 bits, and eleven characters hold a sign and ten decimal
  // digits. A lone "$" fails here as well.
  if (digits.empty() || digits.size() > (hex ? 8u : 11u)) return false;
  size_t used = 0;
  try {
    // std::stoll raises an exception when the text does not begin with a number, as with "red";
    // the handler turns that into false.
    const long long v = std::stoll(digits, &used, hex ? 16 : 10);
    // Unread characters mean a text such as "12ab", which is refused. The range takes both the
    // signed and the unsigned spelling of 32 bits, so "-1" and "4294967295" give the same colour.
    if (used != digits.size() || v < INT32_MIN || v > UINT32_MAX) return false;
    Color = TColor(static_cast<uint32_t>(v));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Gives a name where the table has one and otherwise '$' with eight digits, for example
// "$00123456". IEConverterTextToColor reads both forms back to the same value, which keeps the
// border colour the same from one session to the next.
std::string IEConverterColorToText(TColor Color) {
  for (const TColorName& c : kColorNames)
    if (c.Color == Color) return c.Name;
  char buf[16];
  std::snprintf(buf, sizeof buf, "$%08X", static_cast<unsigned>(Color));
  return buf;
}

// ---- The window ----

TfrmBatchConverter::TfrmBatchConverter(QWidget* Parent) : QDialog(Parent) {
  setObjectName("frmBatchConverter");
  BuildControls();
  resize(1124, 651);
}

TfrmBatchConverter::~TfrmBatchConverter() {
  // A run still going on stops here: its worker is waited for, and the hourglass goes.
  if (fRun) {
    fRun.reset();
    QApplication::restoreOverrideCursor();
  }
  // The host refers to the view: it goes first, and the view's handlers reach this window.
  if (IEFolderMView1) {
    IEFolderMView1->OnSelectionChanged = nullptr;
    IEFolderMView1->OnChanged = nullptr;
    IEFolderMView1->OnMouseUp = nullptr;
    IEFolderMView1->OnFolderChanged = nullptr;
  }
  fFolderHost.reset();
  IEFolderMView1.reset();
}

// Makes the controls, mostly without texts, and connects them. FormShow later sets the translated
// texts and fills the lists that depend on the language or on the known formats, and ReadSettings
// replaces the starting values given here. The object name of a control is the same as its member
// name.
void TfrmBatchConverter::BuildControls() {
  auto* main = new QHBoxLayout(this);

  // ---- Source ----
  grpSource = new QGroupBox(this);
  grpSource->setObjectName("grpSource");
  auto* src = new QGridLayout(grpSource);
  fFolderModel = new QFileSystemModel(this);
  fFolderModel->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
  fFolderModel->setRootPath(QStringLiteral("/"));
  IEFolderTree1 = new QTreeView(grpSource);
  IEFolderTree1->setObjectName("IEFolderTree1");
  IEFolderTree1->setModel(fFolderModel);
  // Column 0 holds the folder name; the model's other columns are of no use in a narrow tree.
  for (int c = 1; c < fFolderModel->columnCount(); ++c) IEFolderTree1->hideColumn(c);
  IEFolderTree1->header()->hide();
  IEFolderTree1->setMinimumWidth(200);
  // The tree stays on the folder shown while folders change around it, as the main window's does.
  fTreeFollow = new TFolderTreeFollow(IEFolderTree1, fFolderModel);
  src->addWidget(IEFolderTree1, 0, 0, 4, 1);

  // The view is not a Qt widget, so no parent deletes it: this window owns it, and the control
  // host made below gives it a widget to appear in.
  IEFolderMView1 = std::make_unique<TVevozAdFolderMView>();
  TVevozAdFolderMView* v = IEFolderMView1.get();
  v->SetStoreType(ietFastThumb);
  v->SetThumbWidth(110);
  v->SetThumbHeight(100);
  v->SetTextMargin(4);
  // With this on, the count in UpdateSourceInfo can go above 1.
  v->SetEnableMultiSelect(true);
  v->SetMultiSelectionOptions({iemoRegion, iemoOptimizeForDragging, iemoSelectOnRightClick});
  v->SetDefaultTopText(iedtNone);
  v->SetDefaultInfoText(iedtNone);
  v->SetDefaultBottomText(iedtFilename);
  v->SetAutoAdjustStyle(true);
  v->SetThumbnailOptionsEx({ietxShowIconForUnknownFormat, ietxShowIconWhileLoading, ietxEnableInternalIcons,
                            ietxStretchSmallImages, ietxAutoPadThumbnailColumns});
  v->SetShowFolders(false);
  v->SetIncludeSubFolders(false);
  v->SetAttachedToFolderTree(true);
  fFolderHost = std::make_unique<TIEControlHost>(v, grpSource);
  fFolderHost->Widget()->setObjectName("IEFolderMView1");
  fFolderHost->Widget()->setMinimumWidth(360);
  src->addWidget(fFolderHost->Widget(), 0, 1, 1, 2);
  src->setColumnStretch(1, 1);
  src->setColumnStretch(0, 0);
  src->setRowStretch(0, 1);

  InputFolderLabel = new QLabel(grpSource);
  InputFolderLabel->setObjectName("InputFolderLabel");
  SelectedFilesLabel = new QLabel(grpSource);
  SelectedFilesLabel->setObjectName("SelectedFilesLabel");
  Label5 = new QLabel(grpSource);
  Label5->setObjectName("Label5");
  edtInputFilename = new QLineEdit(grpSource);
  edtInputFilename->setObjectName("edtInputFilename");
  edtInputFilename->setReadOnly(true);
  btnSelectAll = new QPushButton(grpSource);
  btnSelectAll->setObjectName("btnSelectAll");
  src->addWidget(InputFolderLabel, 1, 1, 1, 2);
  src->addWidget(SelectedFilesLabel, 2, 1);
  src->addWidget(btnSelectAll, 2, 2);
  src->addWidget(Row({Label5, edtInputFilename}), 3, 1, 1, 2);
  edtInputFilename->setMinimumWidth(300);
  main->addWidget(grpSource, 1);

  // ---- Options ----
  auto* right = new QVBoxLayout;
  grpDest = new QGroupBox(this);
  grpDest->setObjectName("grpDest");
  auto* dest = new QGridLayout(grpDest);
  Label4 = new QLabel(grpDest);
  Label4->setObjectName("Label4");
  edtOutputFolder = new QLineEdit(grpDest);
  edtOutputFolder->setObjectName("edtOutputFolder");
  btnBrowse = new QPushButton(grpDest);
  btnBrowse->setObjectName("btnBrowse");
  Label3 = new QLabel(grpDest);
  Label3->setObjectName("Label3");
  // Left empty here; FormShow adds the writable formats with their masks.
  cmbOutputType = new QComboBox(grpDest);
  cmbOutputType->setObjectName("cmbOutputType");
  dest->addWidget(Label4, 0, 0);
  dest->addWidget(edtOutputFolder, 0, 1);
  dest->addWidget(btnBrowse, 0, 2);
  dest->addWidget(Label3, 1, 0);
  dest->addWidget(cmbOutputType, 1, 1, 1, 2);
  right->addWidget(grpDest);

  auto* mid = new QHBoxLayout;
  auto* col1 = new QVBoxLayout;
  auto* col2 = new QVBoxLayout;
  mid->addLayout(col1);
  mid->addLayout(col2);
  right->addLayout(mid);

  grpCompression = new QGroupBox(this);
  grpCompression->setObjectName("grpCompression");
  auto* comp = new QGridLayout(grpCompression);
  auto label = [](QWidget* p, const char* name) {
    auto* l = new QLabel(p);
    l->setObjectName(name);
    return l;
  };
  auto combo = [](QWidget* p, const char* name, std::initializer_list<const char*> items) {
    auto* c = new QComboBox(p);
    c->setObjectName(name);
    for (const char* i : items) c->addItem(QString::fromUtf8(i));
    return c;
  };
  Label10 = label(grpCompression, "Label10");
  // The 75 shows until ReadSettings puts in the stored quality, or 80 when none is stored. The
  // other fields with arrows work the same way, with their own ranges and steps.
  edtJPEGQuality = EditWithUpDown(grpCompression, "edtJPEGQuality", "updJPEGQuality", 1, 100, 1, 75, updJPEGQuality);
  Label7 = label(grpCompression, "Label7");
  // Ten items, so the index runs from 0 for "None" to 9 for "Max" and matches the digit shown in
  // between.
  cmbPNGCompression = combo(grpCompression, "cmbPNGCompression", {"None", "1", "2", "3", "4", "5", "6", "7", "8", "Max"});
  Label2 = label(grpCompression, "Label2");
  // The index is what "converter.ini" keeps. A new item belongs at the end, or saved settings
  // would point at another compression.
  cmbTIFFCompression = combo(grpCompression, "cmbTIFFCompression",
                             {"Uncompressed", "CCITT1D", "G3FAX1D", "G3FAX2D", "G4FAX", "LZW", "Legacy JPEG", "JPEG",
                              "Packbits", "ZIP", "Deflate"});
  Label14 = label(grpCompression, "Label14");
  cmbDicomCompression = combo(grpCompression, "cmbDicomCompression",
                              {"Uncompressed", "RLE", "JPEG", "JPEG2000", "Lossless JPEG2000"});
  comp->addWidget(Label10, 0, 0);
  comp->addWidget(Row({edtJPEGQuality, updJPEGQuality}), 0, 1);
  comp->addWidget(Label7, 1, 0);
  comp->addWidget(cmbPNGCompression, 1, 1);
  comp->addWidget(Label2, 2, 0);
  comp->addWidget(cmbTIFFCompression, 2, 1);
  comp->addWidget(Label14, 3, 0);
  comp->addWidget(cmbDicomCompression, 3, 1);
  col1->addWidget(grpCompression);

  rgpRotation = new QGroupBox(this);
  rgpRotation->setObjectName("rgpRotation");
  auto* rot = new QVBoxLayout(rgpRotation);
  fRotationGroup = new QButtonGroup(this);
  for (int i = 0; i < 7; ++i) {
    auto* r = new QRadioButton(rgpRotation);
    r->setObjectName(QStringLiteral("rgpRotationItem%1").arg(i));
    // The id equals the button's position in rgpRotationItems, so RotationIndex and
    // SetRotationIndex speak of the same number.
    fRotationGroup->addButton(r, i);
    rgpRotationItems.push_back(r);
    rot->addWidget(r);
  }
  rgpRotationItems[0]->setChecked(true);
  col1->addWidget(rgpRotation);

  grpSize = new QGroupBox(this);
  grpSize->setObjectName("grpSize");
  auto* size = new QGridLayout(grpSize);
  rdbResizeNone = new QRadioButton(grpSize);
  rdbResizeNone->setObjectName("rdbResizeNone");
  rdbResizeDimensions = new QRadioButton(grpSize);
  rdbResizeDimensions->setObjectName("rdbResizeDimensions");
  edtWidth = EditWithUpDown(grpSize, "edtWidth", "updResizeWidth", 1, 100000, 10, 320, updResizeWidth);
  edtHeight = EditWithUpDown(grpSize, "edtHeight", "updResizeHeight", 1, 100000, 10, 240, updResizeHeight);
  chkAspectRatio = new QCheckBox(grpSize);
  chkAspectRatio->setObjectName("chkAspectRatio");
  chkAspectRatio->setChecked(true);
  rdbResizeScale = new QRadioButton(grpSize);
  rdbResizeScale->setObjectName("rdbResizeScale");
  edtScale = EditWithUpDown(grpSize, "edtScale", "updScale", 1, 1000, 10, 50, updScale);
  Label12 = label(grpSize, "Label12");
  // BuildEffectsList casts the index straight to TResampleFilter, so the items must stand in the
  // order of that enumeration. Index 9, "Fast Linear", is the default ReadSettings uses.
  cmbFilter = combo(grpSize, "cmbFilter",
                    {"None", "Triangle", "Hermite", "Bell", "Spline", "Lanczos 3", "Mitchell", "Nearest", "Linear",
                     "Fast Linear", "Bilinear", "Bicubic"});
  // The three resize buttons are put directly into the grid and not into a Row. Qt makes radio
  // buttons exclude one another among children of the same parent, and Row would give its widgets
  // a different one.
  rdbResizeNone->setChecked(true);
  auto* x = new QLabel(QStringLiteral("x"), grpSize);
  auto* pct = new QLabel(QStringLiteral("%"), grpSize);
  size->addWidget(rdbResizeNone, 0, 0, 1, 2);
  size->addWidget(rdbResizeDimensions, 1, 0);
  size->addWidget(Row({edtWidth, updResizeWidth, x, edtHeight, updResizeHeight}), 1, 1);
  size->addWidget(chkAspectRatio, 2, 1);
  size->addWidget(rdbResizeScale, 3, 0);
  size->addWidget(Row({edtScale, updScale, pct}), 3, 1);
  size->addWidget(Label12, 4, 0);
  size->addWidget(cmbFilter, 4, 1);
  col2->addWidget(grpSize);

  grpAdjust = new QGroupBox(this);
  grpAdjust->setObjectName("grpAdjust");
  auto* adj = new QGridLayout(grpAdjust);
  lblContrast = label(grpAdjust, "lblContrast");
  edtContrast = EditWithUpDown(grpAdjust, "edtContrast", "updContrast", -100, 100, 10, 0, updContrast);
  lblBrightness = label(grpAdjust, "lblBrightness");
  edtBrightness = EditWithUpDown(grpAdjust, "edtBrightness", "updBrightness", -100, 100, 10, 0, updBrightness);
  adj->addWidget(lblContrast, 0, 0);
  adj->addWidget(Row({edtContrast, updContrast}), 0, 1);
  adj->addWidget(lblBrightness, 1, 0);
  adj->addWidget(Row({edtBrightness, updBrightness}), 1, 1);
  col2->addWidget(grpAdjust);

  grpBorder = new QGroupBox(this);
  grpBorder->setObjectName("grpBorder");
  auto* bor = new QGridLayout(grpBorder);
  chkAddBorder = new QCheckBox(grpBorder);
  chkAddBorder->setObjectName("chkAddBorder");
  lblBorderWidth = label(grpBorder, "lblBorderWidth");
  edtBorderWidth = EditWithUpDown(grpBorder, "edtBorderWidth", "updBorderWidth", 1, 100, 1, 10, updBorderWidth);
  lblBorderColor = label(grpBorder, "lblBorderColor");
  btnBorderColor = new QPushButton(grpBorder);
  btnBorderColor->setObjectName("btnBorderColor");
  btnBorderColor->setMinimumWidth(60);
  bor->addWidget(chkAddBorder, 0, 0, 1, 2);
  bor->addWidget(lblBorderWidth, 1, 0);
  bor->addWidget(Row({edtBorderWidth, updBorderWidth}), 1, 1);
  bor->addWidget(lblBorderColor, 2, 0);
  bor->addWidget(btnBorderColor, 2, 1);
  col1->addWidget(grpBorder);

  grpOther = new QGroupBox(this);
  grpOther->setObjectName("grpOther");
  auto* oth = new QGridLayout(grpOther);
  Label6 = label(grpOther, "Label6");
  // Its items are translated, so FormShow adds them.
  cmbOutputColor = new QComboBox(grpOther);
  cmbOutputColor->setObjectName("cmbOutputColor");
  auto check = [](QWidget* p, const char* name) {
    auto* c = new QCheckBox(p);
    c->setObjectName(name);
    return c;
  };
  chkGrayScale = check(grpOther, "chkGrayScale");
  chkNegative = check(grpOther, "chkNegative");
  chkAutoEnhance = check(grpOther, "chkAutoEnhance");
  chkAutoSharpen = check(grpOther, "chkAutoSharpen");
  chkSoftShadow = check(grpOther, "chkSoftShadow");
  chkCustomEffect = check(grpOther, "chkCustomEffect");
  btnCustomEffect = new QPushButton(grpOther);
  btnCustomEffect->setObjectName("btnCustomEffect");
  chkStripMetaData = check(grpOther, "chkStripMetaData");
  oth->addWidget(Label6, 0, 0);
  oth->addWidget(cmbOutputColor, 0, 1);
  oth->addWidget(chkGrayScale, 1, 0);
  oth->addWidget(chkNegative, 1, 1);
  oth->addWidget(chkAutoEnhance, 2, 0);
  oth->addWidget(chkAutoSharpen, 2, 1);
  oth->addWidget(chkSoftShadow, 3, 0);
  oth->addWidget(chkStripMetaData, 3, 1);
  oth->addWidget(chkCustomEffect, 4, 0);
  oth->addWidget(btnCustomEffect, 4, 1);
  col2->addWidget(grpOther);
  col1->addStretch(1);
  col2->addStretch(1);

  auto* buttons = new QHBoxLayout;
  btnPreview = new QPushButton(this);
  btnPreview->setObjectName("btnPreview");
  btnStart = new QPushButton(this);
  btnStart->setObjectName("btnStart");
  btnClose = new QPushButton(this);
  btnClose->setObjectName("btnClose");
  btnStart->setDefault(true);
  buttons->addStretch(1);
  buttons->addWidget(btnPreview);
  buttons->addWidget(btnStart);
  buttons->addWidget(btnClose);
  right->addStretch(1);
  right->addLayout(buttons);
  main->addLayout(right, 0);

  SetBorderColor(clBlack);
  // The box starts unchecked and its signal is not connected yet, so the border controls are
  // disabled by a direct call.
  chkAddBorderClick();

  // ---- Handlers ----
  connect(IEFolderTree1, &QTreeView::clicked, this, [this](const QModelIndex& i) {
    Guard([&] {
      IEFolderMView1->SetFolder(IEAddBackSlash(fFolderModel->filePath(i).toStdString()));
      UpdateSourceInfo();
    });
  });
  v->OnMouseUp = [this](TObject*, TMouseButton, TShiftState, int32_t, int32_t) { UpdateSourceInfo(); };
  v->OnSelectionChanged = [this](TObject*) { UpdateSourceInfo(); };
  v->OnChanged = [this](TObject*) { UpdateSourceInfo(); };
  v->OnFolderChanged = [this](TObject*) {
    // The tree shows the folder the view shows, however it was chosen.
    std::string folder = IEFolderMView1->Folder();
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    // A click in the tree sets the view's folder, and the change comes back here. The tree is then
    // already on that index, so the test keeps it from being moved a second time.
    if (fFolderModel->index(Q(folder)) != IEFolderTree1->currentIndex()) fTreeFollow->ShowFolder(folder);
    UpdateSourceInfo();
  };
  connect(btnSelectAll, &QPushButton::clicked, this, [this] { Guard([this] { btnSelectAllClick(); }); });
  connect(btnBrowse, &QPushButton::clicked, this, [this] { Guard([this] { btnBrowseClick(); }); });
  connect(chkAddBorder, &QCheckBox::toggled, this, [this] { chkAddBorderClick(); });
  connect(btnBorderColor, &QPushButton::clicked, this, [this] {
    const QColor c = QColorDialog::getColor(QColor(fBorderColor & 0xFF, (fBorderColor >> 8) & 0xFF,
                                                   (fBorderColor >> 16) & 0xFF),
                                            this, lblBorderColor->text());
    // TColor keeps red in the low byte, then green, then blue. Red 255, green 128 and blue 0 give
    // 255 + 128 * 256 = 33023. A cancelled dialog returns an invalid colour, and the old one
    // stays.
    if (c.isValid()) SetBorderColor(TColor(c.red() | (c.green() << 8) | (c.blue() << 16)));
  });
  connect(btnCustomEffect, &QPushButton::clicked, this, [this] { Guard([this] { btnCustomEffectClick(); }); });
  connect(btnPreview, &QPushButton::clicked, this, [this] { Guard([this] { btnPreviewClick(); }); });
  connect(btnStart, &QPushButton::clicked, this, [this] { Guard([this] { btnStartClick(); }); });
  // QDialog's reject ends in the virtual done, so this button saves the settings by way of
  // FormClose like the other ways of closing.
  connect(btnClose, &QPushButton::clicked, this, [this] { reject(); });
}

// Runs a handler and shows its exception as a message, because an exception must not travel out
// through Qt's event loop. The click handlers count on this: they simply raise EIEException to
// tell the user something, such as that no image is selected.
void TfrmBatchConverter::Guard(const std::function<void()>& Fn) {
  try {
    Fn();
  } catch (const std::exception& e) {
    ShowMessageDlg(e.what(), mtError, mbOK);
  }
}

int TfrmBatchConverter::RotationIndex() const {
  // checkedId is -1 when no button is checked, which counts as "No Change".
  const int i = fRotationGroup->checkedId();
  return i < 0 ? 0 : i;
}

void TfrmBatchConverter::SetRotationIndex(int Index) {
  // A number from an edited or damaged settings file falls back to "No Change" instead of reaching
  // past the end of the vector.
  if (Index < 0 || Index >= int(rgpRotationItems.size())) Index = 0;
  rgpRotationItems[size_t(Index)]->setChecked(true);
}

TColor TfrmBatchConverter::BorderColor() const {
  return fBorderColor;
}

void TfrmBatchConverter::SetBorderColor(TColor Color) {
  fBorderColor = Color;
  // The reverse of the packing in the colour dialog's handler: 33023 is $0080FF and gives
  // "#ff8000" in the style sheet. Bits above the lowest 24 play no part in the colour shown.
  const QColor c(Color & 0xFF, (Color >> 8) & 0xFF, (Color >> 16) & 0xFF);
  btnBorderColor->setStyleSheet(QStringLiteral("background-color: %1;").arg(c.name()));
}

std::string TfrmBatchConverter::OutputMask() const {
  // The mask is the item's data, put there by FormShow; the result is empty while no item is
  // selected.
  return cmbOutputType->currentData().toString().toStdString();
}

std::string TfrmBatchConverter::SettingsFileName() {
  // Without a configuration folder there is no settings file (rather than one at the root).
  const std::string folder = IEAppDataFolder();
  return folder.empty() ? std::string() : folder + "/converter.ini";
}

void TfrmBatchConverter::chkAddBorderClick() {
  const bool on = chkAddBorder->isChecked();
  for (QWidget* w : std::initializer_list<QWidget*>{lblBorderWidth, edtBorderWidth, updBorderWidth, btnBorderColor,
                                                    lblBorderColor})
    w->setEnabled(on);
}

// Prepares the window for use, and the order of the steps matters. The lists must be filled and
// the custom effect must exist before ReadSettings, which selects list items by index and hands
// the stored state to the effect.
void TfrmBatchConverter::FormShow() {
  // 1. Texts.
  setWindowTitle(T("Batch Conversion"));
  grpSource->setTitle(T("Source Files"));
  Label5->setText(T("Filename:"));
  btnSelectAll->setText(T("Select All"));
  grpDest->setTitle(T("Destination"));
  Label4->setText(T("Destination Folder:"));
  btnBrowse->setText(T("Browse..."));
  Label3->setText(T("Output Format:"));
  grpCompression->setTitle(T("Compression"));
  Label10->setText(T("JPEG/J2K Quality:"));
  Label7->setText(T("PNG Compression:"));
  Label2->setText(T("TIFF Compression:"));
  Label14->setText(T("Dicom Compression:"));
  rgpRotation->setTitle(T("Rotation"));
  for (size_t i = 0; i < rgpRotationItems.size(); ++i) rgpRotationItems[i]->setText(T(kRotationItems[i]));
  grpSize->setTitle(T("Resizing"));
  rdbResizeNone->setText(T("Do not resize"));
  rdbResizeDimensions->setText(T("Resize to:"));
  chkAspectRatio->setText(T("Maintain aspect ratio"));
  rdbResizeScale->setText(T("Resize by:"));
  Label12->setText(T("Filter:"));
  grpAdjust->setTitle(T("Brightness") + "/" + T("Contrast"));
  lblContrast->setText(T("Contrast Adjustment:"));
  lblBrightness->setText(T("Brightness Adjustment:"));
  grpBorder->setTitle(T("Stroke"));
  chkAddBorder->setText(T("Stroke"));
  lblBorderWidth->setText(T("Thickness:"));
  lblBorderColor->setText(T("Color:"));
  grpOther->setTitle(T("Other"));
  Label6->setText(T("Colors:"));
  // Without this, showing the window again would add the items a second time. It also drops the
  // selection, which ReadSettings restores.
  cmbOutputColor->clear();
  for (const char* c : kColorItems) cmbOutputColor->addItem(T(c));
  chkGrayScale->setText(T("Gray-Scale"));
  chkNegative->setText(T("Negative"));
  chkAutoEnhance->setText(T("Auto-Enhance"));
  chkAutoSharpen->setText(T("Auto-Sharp"));
  chkSoftShadow->setText(T("Soft Shadow"));
  chkCustomEffect->setText(T("Custom:"));
  btnCustomEffect->setText(T("Edit Effect..."));
  chkStripMetaData->setText(T("Strip Meta-data"));
  btnPreview->setText(T("Preview"));
  btnStart->setText(T("Start"));
  btnClose->setText(T("Close"));

  // 2. The settings folder (with the configuration folder above it when that is missing too);
  // failing to make it only means every default.
  const std::string folder = IEAppDataFolder();
  if (!folder.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::u8path(folder), ec);
  }

  // 3. A new custom effect.
  fCustomEffect = std::make_unique<TIEImageEffect>();

  // 4. The writable image formats, each with its file mask.
  cmbOutputType->clear();
  // The filter is one text in which descriptions and masks alternate, parted by '|'. In
  // "PNG|*.png|BMP|*.bmp" the first bar is at 3 and the second at 9, giving the item "PNG" with
  // the data "*.png"; the next round starts at 10 with "BMP".
  const std::string filter = IEBuildDialogFilter(true, iesfImagesOnly, iofUnknown);
  size_t at = 0;
  while (at < filter.size()) {
    size_t bar = filter.find('|', at);
    // A description without a mask after it ends the list and is not added.
    if (bar == std::string::npos) break;
    const std::string desc = filter.substr(at, bar - at);
    size_t end = filter.find('|', bar + 1);
    // The last mask has no bar behind it and runs to the end of the text; at then lies past the
    // end and the loop stops.
    if (end == std::string::npos) end = filter.size();
    cmbOutputType->addItem(Q(desc), Q(filter.substr(bar + 1, end - bar - 1)));
    at = end + 1;
  }

  // 5. The settings.
  ReadSettings();

  // The folder view starts at the user's pictures (or home) folder.
  if (IEFolderMView1->Folder().empty()) {
    QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (pictures.isEmpty() || !QDir(pictures).exists()) pictures = QDir::homePath();
    fTreeFollow->ShowFolder(pictures.toStdString());
    try {
      IEFolderMView1->SetFolder(IEAddBackSlash(pictures.toStdString()));
    } catch (const std::exception&) {
      // An unreadable start folder leaves the view empty; the tree picks another.
    }
  }
  UpdateSourceInfo();
  fFolderHost->Widget()->setFocus();
}

void TfrmBatchConverter::ReadSettings() {
  const std::string name = SettingsFileName();
  std::unique_ptr<TIniFile> ini;
  try {
    ini = std::make_unique<TIniFile>(name);
  } catch (const std::exception&) {
    // When the file cannot be opened, a TIniFile without a file name takes its place, so the reads
    // below need no second path.
    ini = std::make_unique<TIniFile>(std::string());
  }
  // The stored place, kept on the screen; without one the window opens centred (IEPlaceDialog).
  const QRect g = geometry();
  const int width = std::max(200, ini->ReadInteger("Window", "Width", g.width()));
  const int height = std::max(150, ini->ReadInteger("Window", "Height", g.height()));
  // Both coordinates must be stored; with one alone, just the size is used.
  if (ini->ValueExists("Window", "Left") && ini->ValueExists("Window", "Top")) {
    const QRect stored(ini->ReadInteger("Window", "Left", 0), ini->ReadInteger("Window", "Top", 0), width, height);
    // The middle of the window decides which screen it belongs to. A window stored at Left 2000
    // with width 1124 has its middle near 2561, which lies on no screen once a single one 1920
    // wide is left, so the primary screen is used.
    const QScreen* screen = QGuiApplication::screenAt(stored.center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    setGeometry(screen ? IEFitFrameToScreen(stored, QMargins(4, 30, 4, 4), screen->availableGeometry()) : stored);
  } else {
    resize(width, height);
  }
  // Comes after the normal bounds are set, so that they are there to return to when the window is
  // no longer maximized. Other state bits are kept.
  if (ini->ReadBool("Window", "Maximized", false))
    setWindowState(windowState() | Qt::WindowMaximized);
  else
    setWindowState(windowState() & ~Qt::WindowMaximized);

  edtOutputFolder->setText(Q(ini->ReadString("Settings", "OutputFolder", "")));
  // The stored value is a position in the list FormShow has just built, not the name of a format.
  SetIndex(cmbOutputType, ini->ReadInteger("Settings", "OutputType", 0));
  SetIndex(cmbDicomCompression, ini->ReadInteger("Settings", "DicomCompression", 0));
  SetIndex(cmbPNGCompression, ini->ReadInteger("Settings", "PNGQuality", 0));
  SetPosition(updJPEGQuality, edtJPEGQuality, ini->ReadInteger("Settings", "JPEGQuality", 80));
  SetIndex(cmbTIFFCompression, ini->ReadInteger("Settings", "TIFFCompression", 0));
  SetRotationIndex(ini->ReadInteger("Settings", "Rotation", 0));
  SetPosition(updContrast, edtContrast, ini->ReadInteger("Settings", "Contrast", 0));
  SetPosition(updBrightness, edtBrightness, ini->ReadInteger("Settings", "Brightness", 0));
  // One button is checked and Qt clears the other two. When the file says true for both "Resize"
  // and "Scale", the fixed size wins.
  if (ini->ReadBool("Settings", "Resize", false))
    rdbResizeDimensions->setChecked(true);
  else if (ini->ReadBool("Settings", "Scale", false))
    rdbResizeScale->setChecked(true);
  else
    rdbResizeNone->setChecked(true);
  // Without stored dimensions the size offered is that of the primary screen.
  const QSize screen = QApplication::primaryScreen() ? QApplication::primaryScreen()->size() : QSize(1024, 768);
  SetPosition(updResizeWidth, edtWidth, ini->ReadInteger("Settings", "DimensionsWidth", screen.width()));
  SetPosition(updResizeHeight, edtHeight, ini->ReadInteger("Settings", "DimensionsHeight", screen.height()));
  chkAspectRatio->setChecked(ini->ReadBool("Settings", "AspectRatio", true));
  SetPosition(updScale, edtScale, ini->ReadInteger("Settings", "ScaleValue", 50));
  SetIndex(cmbFilter, ini->ReadInteger("Settings", "Filter", 9));
  chkAddBorder->setChecked(ini->ReadBool("Settings", "AddBorder", false));
  // setChecked sends its signal just when the state changes, so this call makes sure the border
  // controls match in the other case too.
  chkAddBorderClick();
  SetPosition(updBorderWidth, edtBorderWidth, ini->ReadInteger("Settings", "BorderWidth", 5));
  // A colour text that is neither a name nor a number gives black rather than keeping the window
  // from opening.
  TColor border = clBlack;
  if (!IEConverterTextToColor(ini->ReadString("Settings", "BorderColor", "clBlack"), border)) border = clBlack;
  SetBorderColor(border);
  SetIndex(cmbOutputColor, ini->ReadInteger("Settings", "OutputColor", 0));
  chkGrayScale->setChecked(ini->ReadBool("Settings", "GrayScale", false));
  chkNegative->setChecked(ini->ReadBool("Settings", "Negative", false));
  chkAutoEnhance->setChecked(ini->ReadBool("Settings", "AutoEnhance", false));
  chkAutoSharpen->setChecked(ini->ReadBool("Settings", "AutoSharpen", false));
  chkSoftShadow->setChecked(ini->ReadBool("Settings", "SoftShadow", false));
  chkStripMetaData->setChecked(ini->ReadBool("Settings", "StripMetaData", false));
  chkCustomEffect->setChecked(ini->ReadBool("Settings", "CustomEffect", false));
  const std::string state = ini->ReadString("Settings", "CustomEffectState", "");
  // An empty state leaves the new effect as FormShow made it.
  if (!state.empty()) fCustomEffect->SetAsString(state);
}

// Saves the controls and lets the custom effect go. A failure to write is shown as a message and
// does not stop the window from closing.
void TfrmBatchConverter::FormClose() {
  try {
    // Without a configuration folder the settings are not kept, as when it cannot be made.
    if (SettingsFileName().empty()) {
      fCustomEffect.reset();
      return;
    }
    TIniFile ini(SettingsFileName());
    // While the window is maximized, geometry() gives the maximized rectangle. It is not written,
    // so the normal bounds stored earlier stay in the file for the next ReadSettings.
    if (windowState() & Qt::WindowMaximized) {
      ini.WriteBool("Window", "Maximized", true);
    } else {
      const QRect g = geometry();
      ini.WriteInteger("Window", "Left", g.x());
      ini.WriteInteger("Window", "Top", g.y());
      ini.WriteInteger("Window", "Width", g.width());
      ini.WriteInteger("Window", "Height", g.height());
      ini.WriteBool("Window", "Maximized", false);
    }
    ini.WriteString("Settings", "OutputFolder", edtOutputFolder->text().toStdString());
    ini.WriteInteger("Settings", "OutputType", cmbOutputType->currentIndex());
    ini.WriteInteger("Settings", "DicomCompression", cmbDicomCompression->currentIndex());
    ini.WriteInteger("Settings", "PNGQuality", cmbPNGCompression->currentIndex());
    ini.WriteInteger("Settings", "JPEGQuality", updJPEGQuality->Position());
    ini.WriteInteger("Settings", "TIFFCompression", cmbTIFFCompression->currentIndex());
    ini.WriteInteger("Settings", "Rotation", RotationIndex());
    ini.WriteInteger("Settings", "Contrast", updContrast->Position());
    ini.WriteInteger("Settings", "Brightness", updBrightness->Position());
    // "Resize" and "Scale" stand for three buttons: both are false when the picture is not to be
    // resized.
    ini.WriteBool("Settings", "Resize", rdbResizeDimensions->isChecked());
    ini.WriteInteger("Settings", "DimensionsWidth", updResizeWidth->Position());
    ini.WriteInteger("Settings", "DimensionsHeight", updResizeHeight->Position());
    ini.WriteBool("Settings", "AspectRatio", chkAspectRatio->isChecked());
    ini.WriteBool("Settings", "Scale", rdbResizeScale->isChecked());
    ini.WriteInteger("Settings", "ScaleValue", updScale->Position());
    ini.WriteInteger("Settings", "Filter", cmbFilter->currentIndex());
    ini.WriteBool("Settings", "AddBorder", chkAddBorder->isChecked());
    ini.WriteInteger("Settings", "BorderWidth", updBorderWidth->Position());
    ini.WriteString("Settings", "BorderColor", IEConverterColorToText(fBorderColor));
    ini.WriteInteger("Settings", "OutputColor", cmbOutputColor->currentIndex());
    for (const char* k : {"GrayScale", "Negative", "AutoEnhance", "AutoSharpen", "SoftShadow", "StripMetaData"})
      ini.WriteBool("Settings", k, false);
    ini.WriteBool("Settings", "CustomEffect", chkCustomEffect->isChecked());
    // The effect is saved as text here, so it must not be released before this point.
    ini.WriteString("Settings", "CustomEffectState", fCustomEffect ? fCustomEffect->AsString() : std::string());
    ini.UpdateFile();
  } catch (const std::exception& e) {
    ShowMessageDlg(e.what(), mtError, mbOK);
  }
  fCustomEffect.reset();
}

// QDialog brings its ways of closing together here. The settings are saved before the base class
// hides the window and ends its modal loop, while the geometry and the controls still have their
// final state.
void TfrmBatchConverter::done(int r) {
  // A run in progress stops after the file being converted.
  if (fRun && fStatusForm) fStatusForm->SetCanceled(true);
  FormClose();
  QDialog::done(r);
}

void TfrmBatchConverter::UpdateSourceInfo() {
  if (!IEFolderMView1) return;
  TVevozAdFolderMView* v = IEFolderMView1.get();
  const int32_t n = v->MultiSelectedImagesCount();
  if (n == 1)
    edtInputFilename->setText(Q(v->SelectedFilename()));
  else if (n >= 2)
    edtInputFilename->setText(QStringLiteral("*.*"));
  else
    edtInputFilename->clear();
  InputFolderLabel->setText(T("Source folder:") + " " + Q(v->Folder()));
  SelectedFilesLabel->setText(T("Selected files:") + " " + QString::number(n));
}

void TfrmBatchConverter::btnBrowseClick() {
  // The text goes in as the starting folder and the same variable brings back the choice. The edit
  // changes just when the dialog is accepted.
  std::string folder = edtOutputFolder->text().toStdString();
  if (IEBrowseForFolder(Translate("Select Output Folder") + ":", folder, nullptr,
                        {foAllowNewFolder, foShowEditBox, foValidateFolder, foDisplayShareable}))
    edtOutputFolder->setText(Q(IEAddBackSlash(folder)));
}

void TfrmBatchConverter::btnSelectAllClick() {
  IEFolderMView1->SelectAll();
  UpdateSourceInfo();
}

// Lets the user put together the custom effect on the selected image. The dialog works directly on
// fCustomEffect, and accepting it also ticks the box, as BuildEffectsList ignores the effect
// otherwise.
void TfrmBatchConverter::btnCustomEffectClick() {
  TIEBitmap bmp;
  // The processor is attached to bmp, so bmp is declared first and is destroyed after it.
  auto proc = TVevozAdProc::CreateFromBitmap(&bmp);
  const std::string file = IEFolderMView1->SelectedFilename();
  // The test for an empty name comes first, so Read is not called without a file. Guard shows the
  // exception as a message.
  if (file.empty() || !bmp.Read(file)) throw EIEException(Translate("Please select an image"));
  // The parameters are read, extended by one flag and written back, which keeps the flags already
  // set.
  TPRPreviewsParams p = proc->PreviewsParams();
  p.Include(prppDefaultLockPreview);
  proc->SetPreviewsParams(p);
  if (!fCustomEffect) fCustomEffect = std::make_unique<TIEImageEffect>();
  if (proc->DoPreviews(TPreviewEffects{peAll}, *fCustomEffect)) chkCustomEffect->setChecked(true);
}

void TfrmBatchConverter::btnPreviewClick() {
  auto bmp = std::make_unique<TIEBitmap>();
  const std::string file = IEFolderMView1->SelectedFilename();
  if (file.empty() || !bmp->Read(file)) throw EIEException(Translate("Please select an image"));
  bmp->EffectsChain()->SetEnabled(true);
  // Uses the current options, saved or not. Compression, colour depth, stripping of meta-data and
  // automatic rotation are not in this list, so the preview does not show them.
  BuildEffectsList(*bmp->EffectsChain());
  bmp->EffectsChain()->Apply();

  // The result in a modal window, shrunk to fit.
  QDialog w(this);
  w.setObjectName("frmEffectsPreview");
  w.setWindowTitle(T("Effects Preview"));
  TVevozAdView view;
  view.IEBitmap()->Assign(bmp.get());
  // Declared after the view, so the host is destroyed before the view it refers to.
  TIEControlHost host(&view, &w);
  auto* l = new QVBoxLayout(&w);
  l->setContentsMargins(0, 0, 0, 0);
  l->addWidget(host.Widget());
  const QSize avail = QApplication::primaryScreen() ? QApplication::primaryScreen()->availableSize() * 3 / 4
                                                    : QSize(800, 600);
  // The smaller ratio makes both sides fit, and 1.0 keeps small pictures from being enlarged. With
  // 1440 x 810 available, a picture of 2880 x 1000 has the ratios 0.5 and 0.81, so the window
  // becomes 1440 x 500. The inner max avoids a division by zero for an empty picture.
  const double s = std::min({1.0, double(avail.width()) / std::max(1, bmp->Width()),
                             double(avail.height()) / std::max(1, bmp->Height())});
  w.resize(std::max(160, int(bmp->Width() * s)), std::max(120, int(bmp->Height() * s)));
  view.Update();
  view.Fit();
  IEExecDialog(&w);
}

// Turns the options into a list of steps in a fixed order, and the order shapes the result:
// resizing comes before rotation, so a picture made 320 x 240 and then turned by 90 degrees ends
// up 240 x 320. The variable e serves several steps and keeps fields set earlier, so a branch must
// set Operation and whatever fields it depends on.
void TfrmBatchConverter::BuildEffectsList(TIEImageEffectsList& List) const {
  List.Clear();
  TIEImageEffect e;
  // With no item selected the index is -1, which is raised to 0, "None".
  const auto filter = TResampleFilter(std::max(0, cmbFilter->currentIndex()));
  // Reads the edits' texts, so a blank, a word or 0 in either one means no resize step at all.
  if (rdbResizeDimensions->isChecked() && EditInt(edtWidth) >= 1 && EditInt(edtHeight) >= 1) {
    e.Operation = peResize;
    e.Resize_Width = EditInt(edtWidth);
    e.Resize_Height = EditInt(edtHeight);
    e.Resize_ByPercent = false;
    e.Resize_QualityFilter = filter;
    e.Resize_MaintainAR = chkAspectRatio->isChecked();
    List.Add(&e);
  } else if (rdbResizeScale->isChecked() && EditInt(edtScale) >= 1) {
    e.Operation = peResize;
    // One percentage serves both sides: 50 halves the width and the height.
    e.Resize_Width = e.Resize_Height = EditInt(edtScale);
    e.Resize_ByPercent = true;
    e.Resize_QualityFilter = filter;
    e.Resize_MaintainAR = true;
    List.Add(&e);
  }
  const int rot = RotationIndex();
  // Positions 0 and 1, "No Change" and the automatic rotation, add no step here. Positions 2 to 4
  // set an angle, 5 and 6 a flip, all under the same operation.
  if (rot >= 2 && rot <= 6) {
    e.Operation = peRotate;
    e.Rotate_BackgroundColor = clBlack;
    e.Rotate_Antialias = ierFast;
    if (rot == 2) e.Rotate_Angle = 270;
    if (rot == 3) e.Rotate_Angle = 180;
    if (rot == 4) e.Rotate_Angle = 90;
    if (rot == 5) e.Flip_Horz = true;
    if (rot == 6) e.Flip_Vert = true;
    List.Add(&e);
  }
  // Contrast and brightness share one step, left out when both are 0. Contrast 20 with brightness
  // 0 gives a single step with 20 and 0.
  if (updBrightness->Position() != 0 || updContrast->Position() != 0) {
    e.Operation = peContrast;
    e.Contrast_Contrast = updContrast->Position();
    e.Contrast_Brightness = updBrightness->Position();
    List.Add(&e);
  }
  if (chkGrayScale->isChecked()) {
    e.Operation = peOtherColor;
    e.OtherColor_Method = 0;
    List.Add(&e);
  }
  if (chkNegative->isChecked()) {
    e.Operation = peOtherColor;
    e.OtherColor_Method = 3;
    List.Add(&e);
  }
  if (chkAutoEnhance->isChecked()) {
    e.Operation = peAutoEnhance;
    e.AutoEnhance_Method = 1;
    List.Add(&e);
  }
  if (chkAutoSharpen->isChecked()) {
    e.Operation = peSharpen;
    e.Sharpen_AutoSharp = true;
    List.Add(&e);
  }
  if (chkSoftShadow->isChecked()) {
    // A fresh effect, so the shadow has its default settings and nothing left over in e.
    TIEImageEffect shadow;
    shadow.Operation = peSoftShadow;
    List.Add(&shadow);
  }
  // Comes after the built-in steps, so the custom effect works on their result. The pointer is
  // null after FormClose.
  if (chkCustomEffect->isChecked() && fCustomEffect) List.Add(fCustomEffect.get());
  if (chkAddBorder->isChecked()) {
    e.Operation = peCrop;
    // A negative crop adds space instead of cutting: width 5 gives -5 on all four sides, so 100 x
    // 80 becomes 110 x 90. As the last step, the border is not altered by the other effects.
    e.Crop_Left = e.Crop_Top = e.Crop_Right = e.Crop_Bottom = -updBorderWidth->Position();
    e.Crop_BackgroundColor = fBorderColor;
    List.Add(&e);
  }
}

void TfrmBatchConverter::btnStartClick() {
  RunConversion();
}
