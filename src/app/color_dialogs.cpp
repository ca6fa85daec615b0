// The colour selector, the colour replacement window, the merge dialog, the histogram window and
// the black-and-white conversion, and the main window's commands that open them.
#include "app/color_dialogs.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "app/app_dialogs.h"
#include "app/effects_widgets.h"
#include "app/main_form.h"
#include "app/message_dlg.h"
#include "app/paint_tools_panel.h"
#include "app/translation.h"
#include "app/qt_text.h"
#include "app/translated_text.h"
#include "bitmap/bitmap.h"
#include "components/vevozad_io.h"
#include "components/vevozad_proc.h"
#include "core/numeric.h"
#include "io/io_params.h"
#include "platform/gui/colors.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/sysutils.h"
#include "view/vevozad_view.h"

namespace {

// The whole number of an edit held within Min..Max; text that is not a number counts as 0.
int32_t FieldValue(const QLineEdit* Edit, int32_t Min, int32_t Max) {
  return std::clamp(StrToIntDef(Edit->text().toStdString(), 0), Min, Max);
}

// Setting a style sheet replaces the panel's previous one, so the border is given again with each
// colour. QColor's name() supplies the colour in the #rrggbb form.
void SetSampleColor(QFrame* Panel, TColor Color) {
  const QColor c(GetRValue(Color), GetGValue(Color), GetBValue(Color));
  Panel->setStyleSheet(QStringLiteral("background-color: %1; border: 1px solid black").arg(c.name()));
}

// The dialog's bottom row: OK (Button1, the default) and Cancel (Button2), right-aligned,
// accepting and rejecting the dialog.
void AddOkCancelRow(QDialog* Dialog, QVBoxLayout* All, QPushButton*& Button1, QPushButton*& Button2) {
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  // The references are the caller's own button members, so they are valid for the dialog once this
  // returns.
  Button1 = new QPushButton(TranslatedQ("OK"), Dialog);
  Button1->setObjectName("Button1");
  Button1->setDefault(true);
  Button2 = new QPushButton(TranslatedQ("Cancel"), Dialog);
  Button2->setObjectName("Button2");
  // A push button in a dialog is auto-default and would take over as the default while focused.
  // With that off for Cancel, Enter keeps meaning OK.
  Button2->setAutoDefault(false);
  buttons->addWidget(Button1);
  buttons->addWidget(Button2);
  All->addLayout(buttons);
  QObject::connect(Button1, &QPushButton::clicked, Dialog, &QDialog::accept);
  QObject::connect(Button2, &QPushButton::clicked, Dialog, &QDialog::reject);
}

} // namespace

// ---- TfrmColorSelector ----

TfrmColorSelector::TfrmColorSelector(QWidget* Parent) : QDialog(Parent) {
  // HSVBox1 holds the colour; the six edits and the sample panel mirror it. An edit writes into
  // the box, then HSVBox1Change copies the box back into the edits. fChanging is set during both
  // steps, so that neither sets off the other again.
  setObjectName("frmColorSelector");
  setWindowTitle(TranslatedQ("Color Select"));
  auto* all = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  HSVBox1 = new THSVBox(this);
  HSVBox1->setObjectName("HSVBox1");
  HSVBox1->setFixedSize(196, 180);
  top->addWidget(HSVBox1);
  auto* right = new QVBoxLayout;
  auto* sample = new QHBoxLayout;
  sample->addWidget(new QLabel(TranslatedQ("Color:"), this));
  pnlColor = new QFrame(this);
  pnlColor->setObjectName("pnlColor");
  pnlColor->setFixedSize(60, 24);
  sample->addWidget(pnlColor);
  sample->addStretch();
  right->addLayout(sample);

  // Pointers to the edit members, so that the loop below can create each edit and store it under
  // its own name.
  QLineEdit** edits[6] = {&Edit1, &Edit2, &Edit3, &Edit4, &Edit5, &Edit6};
  const char* captions[6] = {"R", "G", "B", "H", "S", "V"};
  // The upper limits of the six fields in the order of the captions. RGBChange, HueChange and
  // SatValChange clamp to the same numbers, so a change here has to be made there too.
  const int32_t maxima[6] = {255, 255, 255, 359, 99, 99};
  QGroupBox* groups[2] = {new QGroupBox(QStringLiteral(" RGB "), this), new QGroupBox(QStringLiteral(" HSV "), this)};
  for (int g = 0; g < 2; ++g) {
    auto* grid = new QGridLayout(groups[g]);
    for (int r = 0; r < 3; ++r) {
      // Groups are numbered 0 and 1 with three rows each: group 1, row 2 gives index 5, which is
      // Edit6 with caption V and limit 99.
      const int i = g * 3 + r;
      auto* e = new QLineEdit(groups[g]);
      e->setObjectName(QStringLiteral("Edit%1").arg(i + 1));
      e->setFixedWidth(48);
      *edits[i] = e;
      UpDown[i] = new TUpDown(e, 0, maxima[i], groups[g]);
      grid->addWidget(new QLabel(Q(captions[i]), groups[g]), r, 0);
      grid->addWidget(e, r, 1);
      grid->addWidget(UpDown[i], r, 2);
    }
    right->addWidget(groups[g]);
  }
  top->addLayout(right);
  all->addLayout(top);
  AddOkCancelRow(this, all, Button1, Button2);

  // Changes the handlers below make in the box are ignored here; each of them refreshes the fields
  // itself once its write is complete.
  HSVBox1->OnChange = [this](THSVBox*) {
    if (!fChanging) HSVBox1Change();
  };
  for (QLineEdit* e : {Edit1, Edit2, Edit3})
    connect(e, &QLineEdit::textChanged, this, [this] { RGBChange(); });
  connect(Edit4, &QLineEdit::textChanged, this, [this] { HueChange(); });
  for (QLineEdit* e : {Edit5, Edit6})
    connect(e, &QLineEdit::textChanged, this, [this] { SatValChange(); });
  // The handlers react to changes, so the first fill of the edits and the sample has to be asked
  // for.
  HSVBox1Change();
}

// Read from the box and not from the edits, so the result does not depend on text that may be out
// of range or no number.
TColor TfrmColorSelector::Color() const { return RGBToTColor(HSVBox1->Red(), HSVBox1->Green(), HSVBox1->Blue()); }

// The guard silences the box while it takes the new colour; a single refresh follows once the
// colour is complete.
void TfrmColorSelector::SetColor(TColor Value) {
  const TRGB c = ColorToRGBRecord(Value);
  fChanging = true;
  HSVBox1->SetColor(c.r, c.g, c.b);
  fChanging = false;
  HSVBox1Change();
}

// Copies the box into the edits and the sample. It clears fChanging when it ends, so callers
// finish their own guarded writes before calling it.
void TfrmColorSelector::HSVBox1Change() {
  fChanging = true;
  const int32_t values[6] = {HSVBox1->Red(), HSVBox1->Green(), HSVBox1->Blue(),
                             HSVBox1->Hue(), HSVBox1->Sat(),   HSVBox1->Val()};
  QLineEdit* edits[6] = {Edit1, Edit2, Edit3, Edit4, Edit5, Edit6};
  for (int i = 0; i < 6; ++i) {
    const QString text = QString::number(values[i]);
    // setText moves the cursor to the end, so a field that already shows the right number is left
    // alone while the user types in it. A field whose text was clamped or was not a number is
    // rewritten.
    if (edits[i]->text() != text) edits[i]->setText(text);
  }
  fChanging = false;
  SetSampleColor(pnlColor, Color());
}

void TfrmColorSelector::RGBChange() {
  // textChanged also fires for texts set by HSVBox1Change; without this return the refresh would
  // feed its half-updated fields back into the box.
  if (fChanging) return;
  // A field holds a byte: 300 is 255, not its low byte.
  fChanging = true;
  HSVBox1->SetColor(uint8_t(FieldValue(Edit1, 0, 255)), uint8_t(FieldValue(Edit2, 0, 255)),
                    uint8_t(FieldValue(Edit3, 0, 255)));
  fChanging = false;
  HSVBox1Change();
}

void TfrmColorSelector::HueChange() {
  if (fChanging) return;
  fChanging = true;
  // The hue goes to the box directly instead of through RGB, because the RGB value of a grey
  // carries no hue.
  HSVBox1->SetHue(FieldValue(Edit4, 0, 359));
  fChanging = false;
  HSVBox1Change();
}

void TfrmColorSelector::SatValChange() {
  if (fChanging) return;
  // One guard spans both setters, so no refresh runs between them. A refresh after SetSat would
  // rewrite Edit6 from the old value before SetVal has read it.
  fChanging = true;
  HSVBox1->SetSat(FieldValue(Edit5, 0, 99));
  HSVBox1->SetVal(FieldValue(Edit6, 0, 99));
  fChanging = false;
  HSVBox1Change();
}

// Color is the starting colour on entry and the chosen one on return. After a cancel it keeps its
// value and the result is false.
bool IEExecColorSelector(TColor& Color, QWidget* Parent) {
  TfrmColorSelector dlg(Parent);
  dlg.SetColor(Color);
  if (IEExecDialog(&dlg) != QDialog::Accepted) return false;
  Color = dlg.Color();
  return true;
}

// ---- TFormColorReplacement ----

TFormColorReplacement::TFormColorReplacement(QWidget* Parent) : QDialog(Parent) {
  // The main window creates this form once and reuses it, so the colours and the tolerance set
  // here are starting values that the user's later choices replace.
  setObjectName("FormColorReplacement");
  // A tool window over the main window that leaves it usable.
  setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint);
  setModal(false);
  setWindowTitle(QString());
  auto* grid = new QGridLayout(this);
  Label1 = new QLabel(this);
  Label2 = new QLabel(this);
  Label3 = new QLabel(this);
  IEColorButton1 = new TColorButton(this);
  IEColorButton1->setObjectName("IEColorButton1");
  IEColorButton2 = new TColorButton(this);
  IEColorButton2->setObjectName("IEColorButton2");
  IEColorButton1->SetColor(int32_t(clWhite));
  IEColorButton2->SetColor(int32_t(clBlack));
  Edit1 = new QLineEdit(QStringLiteral("0"), this);
  Edit1->setObjectName("Edit1");
  Edit1->setFixedWidth(48);
  udSize = new TUpDown(Edit1, 0, 100, this);
  Button1 = new QPushButton(this);
  Button1->setObjectName("Button1");
  Button2 = new QPushButton(this);
  Button2->setObjectName("Button2");
  // With auto-default left on, pressing Enter in the tolerance box would trigger one of these
  // buttons.
  Button1->setAutoDefault(false);
  Button2->setAutoDefault(false);
  grid->addWidget(Label1, 0, 0);
  grid->addWidget(IEColorButton1, 0, 1, 1, 2);
  grid->addWidget(Label2, 1, 0);
  grid->addWidget(IEColorButton2, 1, 1, 1, 2);
  grid->addWidget(Label3, 2, 0);
  grid->addWidget(Edit1, 2, 1);
  grid->addWidget(udSize, 2, 2);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(Button1);
  buttons->addWidget(Button2);
  grid->addLayout(buttons, 3, 0, 1, 3);
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
  Translate();
}

// Kept apart from the constructor because the main window calls it again before showing the form,
// so the texts follow a change of language. Here Button1 is Undo and Button2 is Apply, unlike the
// OK and Cancel pair of the other dialogs.
void TFormColorReplacement::Translate() {
  Label1->setText(TranslatedQ("Source Color:"));
  Label2->setText(TranslatedQ("Replace with:"));
  Label3->setText(TranslatedQ("Tolerance:"));
  Button1->setText(TranslatedQ("Undo"));
  Button2->setText(TranslatedQ("Apply"));
}

bool TFormColorReplacement::event(QEvent* Event) {
  // The main window uses this callback to put the active page back into colour picking whenever
  // the user returns to this window. The event still goes on to QDialog for its normal handling.
  if (Event->type() == QEvent::WindowActivate && OnActivate) OnActivate();
  return QDialog::event(Event);
}

int32_t TFormColorReplacement::Tolerance() const {
  const std::string text = Edit1->text().toStdString();
  // NaN as the default tells text that is not a number from a typed 0; such text raises an error,
  // which Button2Click shows.
  const double percent = StrToFloatDef(text, std::nan(""));
  if (std::isnan(percent)) throw EIEException("'" + text + "' is not a valid floating point value");
  // Percent of 255, halves to even (10 % is 25.5, so 26); the box is at most the whole range.
  return int32_t(std::nearbyint(std::clamp(percent * 255.0 / 100.0, 0.0, 255.0)));
}

void TFormColorReplacement::Button2Click() {
  // Errors are shown here because an exception must not leave a slot and pass through Qt's event
  // loop.
  try {
    // The view is asked for at each click: the form stays open while the user changes pages, and
    // the command applies to the page active now.
    TVevozAdView* V = ActiveView ? ActiveView() : nullptr;
    if (!V) throw EIEException("You do not have an image.");
    // Read before the image is touched, so an invalid tolerance leaves it unchanged.
    const int32_t tolerance = Tolerance();
    V->Proc()->CastColorRange(ColorToRGBRecord(TColor(IEColorButton1->Color())),
                              ColorToRGBRecord(TColor(IEColorButton2->Color())), tolerance);
  } catch (const std::exception& e) {
    ShowMessageDlg(e.what(), mtError, mbOK);
  }
}

void TFormColorReplacement::Button1Click() {
  try {
    TVevozAdView* V = ActiveView ? ActiveView() : nullptr;
    if (!V) throw EIEException("You do not have an image.");
    // The step back is left to the view's own undo; this form keeps no record of what Apply
    // changed.
    V->Proc()->Undo(true);
    V->Update();
  } catch (const std::exception& e) {
    ShowMessageDlg(e.what(), mtError, mbOK);
  }
}

// ---- TfrmMergeDialog ----

TfrmMergeDialog::TfrmMergeDialog(QWidget* Parent) : QDialog(Parent) {
  setObjectName("frmMergeDialog");
  auto* all = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  GroupBox1 = new QGroupBox(this);
  auto* l1 = new QVBoxLayout(GroupBox1);
  ListBox1 = new QListWidget(GroupBox1);
  ListBox1->setObjectName("ListBox1");
  ListBox1->setFrameShape(QFrame::NoFrame);
  ListBox1->setStyleSheet(QStringLiteral("background: palette(window)"));
  l1->addWidget(ListBox1);
  top->addWidget(GroupBox1, 1);
  GroupBox2 = new QGroupBox(this);
  GroupBox2->setObjectName("GroupBox2");
  auto* l2 = new QVBoxLayout(GroupBox2);
  TrackBar1 = new QSlider(Qt::Vertical, GroupBox2);
  TrackBar1->setObjectName("TrackBar1");
  TrackBar1->setRange(0, 100);
  // Position 0 at the top, as the merged share (100 - position) grows upwards.
  TrackBar1->setInvertedAppearance(true);
  TrackBar1->setTickInterval(5);
  TrackBar1->setTickPosition(QSlider::TicksBothSides);
  // Set before the signal is connected, so the constructor calls UpdateCaption itself further
  // down.
  TrackBar1->setValue(50);
  l2->addWidget(TrackBar1, 0, Qt::AlignHCenter);
  top->addWidget(GroupBox2);
  all->addLayout(top, 1);
  AddOkCancelRow(this, all, Button1, Button2);
  connect(TrackBar1, &QSlider::valueChanged, this, [this] { UpdateCaption(); });
  // A double click on an image both selects it and confirms the dialog, with the share the slider
  // shows.
  connect(ListBox1, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
  setWindowTitle(TranslatedQ("Merge Images"));
  GroupBox1->setTitle(TranslatedQ("Select Image to Merge With"));
  UpdateCaption();
  resize(360, 280);
}

void TfrmMergeDialog::UpdateCaption() {
  // Position 30 reads as 70%. miMergeClick derives the share it passes on with the same formula,
  // so the two must change together.
  GroupBox2->setTitle(QChar(' ') + TranslatedQ("Merge") + QChar(' ') +
                      QString::number(100 - TrackBar1->value()) + QChar('%'));
}

void TfrmMergeDialog::Fill(const std::vector<std::string>& FileNames) {
  // Row numbers serve as page indexes in miMergeClick, so the list must keep the order of the
  // names and skip none. A page without a file name gets an empty row that still holds its place,
  // and equal names from different folders are told apart by row alone.
  ListBox1->clear();
  for (const std::string& name : FileNames) ListBox1->addItem(Q(std::filesystem::path(name).filename().string()));
}

// ---- TfrmHistogram ----

TfrmHistogram::TfrmHistogram(QWidget* Parent) : QDialog(Parent), VevozAdProc1(std::make_unique<TVevozAdProc>()) {
  setObjectName("frmHistogram");
  auto* all = new QVBoxLayout(this);
  HistogramBox1 = new THistogramBox(this);
  HistogramBox1->setObjectName("HistogramBox1");
  HistogramBox1->Background = palette().color(QPalette::Window);
  HistogramBox1->setMinimumSize(300, 180);
  // The box gets a plain pointer; the processor remains owned by this dialog, and the destructor
  // relies on that.
  HistogramBox1->AttachedVevozAdProc = VevozAdProc1.get();
  all->addWidget(HistogramBox1, 1);
  auto* row = new QHBoxLayout;
  Label1 = new QLabel(this);
  ComboBox1 = new QComboBox(this);
  ComboBox1->setObjectName("ComboBox1");
  Label2 = new QLabel(this);
  ComboBox2 = new QComboBox(this);
  ComboBox2->setObjectName("ComboBox2");
  // The order of these entries matches the kinds table in ComboBox1Change; the styles below are
  // likewise cast by position to THistogramStyle.
  for (const char* s : {"RGB (Gray)", "RGB (All)", "Red", "Green", "Blue", "Hue"})
    ComboBox1->addItem(TranslatedQ(s));
  for (const char* s : {"Bars", "Lines", "Combined"})
    ComboBox2->addItem(TranslatedQ(s));
  ComboBox1->setCurrentIndex(0);
  ComboBox2->setCurrentIndex(2);
  Button1 = new QPushButton(this);
  Button1->setObjectName("Button1");
  row->addWidget(Label1);
  row->addWidget(ComboBox1);
  row->addWidget(Label2);
  row->addWidget(ComboBox2);
  row->addStretch();
  row->addWidget(Button1);
  all->addLayout(row);
  setWindowTitle(TranslatedQ("Histogram"));
  Label1->setText(TranslatedQ("Channel:"));
  Label2->setText(TranslatedQ("Style:"));
  Button1->setText(TranslatedQ("Close"));
  connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
  connect(ComboBox1, &QComboBox::currentIndexChanged, this, [this] { ComboBox1Change(); });
  connect(ComboBox2, &QComboBox::currentIndexChanged, this, [this] { ComboBox2Change(); });
  // The indexes were set before the signals were connected, so both handlers are run once by hand
  // to bring the box in line with the lists.
  ComboBox1Change();
  ComboBox2Change();
  resize(420, 300);
}

// Members are destroyed before the base class deletes the child widgets, so the box outlives
// VevozAdProc1 for a moment. Clearing its pointer first keeps it from referring to a deleted
// processor.
TfrmHistogram::~TfrmHistogram() { HistogramBox1->AttachedVevozAdProc = nullptr; }

void TfrmHistogram::Attach(TVevozAdView* View) {
  // The processor needs its view before the refresh, which reads the histogram through it.
  VevozAdProc1->SetAttachedVevozAd(View);
  HistogramBox1->Refresh();
}

void TfrmHistogram::ComboBox1Change() {
  static const THistogramKind kinds[] = {THistogramKind{hkGray}, THistogramKind{hkRed, hkGreen, hkBlue},
                                         THistogramKind{hkRed},  THistogramKind{hkGreen},
                                         THistogramKind{hkBlue}, THistogramKind{hkHue}};
  const int i = ComboBox1->currentIndex();
  if (i < 0 || i > 5) return;
  // Taken before the kind is overwritten. Going from Red to Hue therefore reads the image again,
  // while going from Hue to Blue just repaints.
  const bool hueBefore = HistogramBox1->HistogramKind.Contains(hkHue);
  HistogramBox1->HistogramKind = kinds[i];
  // The hue is read only when asked for.
  if (i == 5 && !hueBefore && VevozAdProc1->AttachedVevozAd()) HistogramBox1->Refresh();
  HistogramBox1->update();
}

void TfrmHistogram::ComboBox2Change() {
  const int i = ComboBox2->currentIndex();
  // A combo box without a current entry reports -1, which must not be cast to a style.
  if (i < 0 || i > 2) return;
  HistogramBox1->HistogramStyle = THistogramStyle(i);
  HistogramBox1->update();
}

// ---- TfrmConvertBW ----

TfrmConvertBW::TfrmConvertBW(QWidget* Parent) : QDialog(Parent) {
  setObjectName("frmConvertBW");
  setWindowTitle(TranslatedQ("Convert to Black and White"));
  auto* all = new QVBoxLayout(this);
  RadioGroup1 = new QGroupBox(TranslatedQ("Dithering"), this);
  auto* rl = new QVBoxLayout(RadioGroup1);
  rbThreshold = new QRadioButton(TranslatedQ("Threshold"), RadioGroup1);
  rbThreshold->setObjectName("rbThreshold");
  rbOrdered = new QRadioButton(TranslatedQ("Ordered"), RadioGroup1);
  rbOrdered->setObjectName("rbOrdered");
  fItems = new QButtonGroup(this);
  // These ids are the values of ItemIndex: 0 for threshold, 1 for ordered. miConverttoBWClick
  // chooses the conversion by them.
  fItems->addButton(rbThreshold, 0);
  fItems->addButton(rbOrdered, 1);
  rl->addWidget(rbThreshold);
  rl->addWidget(rbOrdered);
  all->addWidget(RadioGroup1);
  GroupBox1 = new QGroupBox(TranslatedQ("Threshold Options"), this);
  auto* tl = new QHBoxLayout(GroupBox1);
  Label1 = new QLabel(TranslatedQ("Threshold"), GroupBox1);
  Edit1 = new QLineEdit(GroupBox1);
  Edit1->setObjectName("Edit1");
  Edit1->setFixedWidth(60);
  SpeedButton1 = new QToolButton(GroupBox1);
  SpeedButton1->setObjectName("SpeedButton1");
  SpeedButton1->setText(TranslatedQ("Auto"));
  SpeedButton1->setCheckable(true);
  tl->addWidget(Label1);
  tl->addWidget(Edit1);
  tl->addWidget(SpeedButton1);
  tl->addStretch();
  all->addWidget(GroupBox1);
  AddOkCancelRow(this, all, Button1, Button2);
  // idClicked reports clicks by the user and not setChecked calls, which is why SetItemIndex
  // updates the controls itself.
  connect(fItems, &QButtonGroup::idClicked, this, [this] { UpdateEnabled(); });
  connect(SpeedButton1, &QToolButton::toggled, this, [this] { UpdateEnabled(); });
  SetItemIndex(0);
}

int TfrmConvertBW::ItemIndex() const { return fItems->checkedId(); }

void TfrmConvertBW::SetItemIndex(int Index) {
  // An index without a button leaves the current choice as it is.
  if (QAbstractButton* b = fItems->button(Index)) b->setChecked(true);
  UpdateEnabled();
}

void TfrmConvertBW::UpdateEnabled() {
  // Disabling the group greys its children whatever their own state. The edit's own state follows
  // Auto separately, so returning from Ordered to Threshold shows the options as they were.
  GroupBox1->setEnabled(ItemIndex() == 0);
  const bool manual = !SpeedButton1->isChecked();
  Edit1->setEnabled(manual);
  Label1->setEnabled(manual);
}

// ---- The main window's commands ----

void TMainForm::miConverttoBWClick() {
  TVevozAdProc& P = ActiveProc();
  TfrmConvertBW dlg(this);
  if (IEExecDialog(&dlg) != QDialog::Accepted) return;
  // Ordered is tested first because Auto may still be pressed in the disabled group. Auto passes
  // -1 in place of a threshold; typed text that is not a number counts as 0.
  if (dlg.ItemIndex() == 1)
    P.ConvertToBWOrdered();
  else if (dlg.SpeedButton1->isChecked())
    P.ConvertToBWThreshold(-1);
  else
    P.ConvertToBWThreshold(StrToIntDef(dlg.Edit1->text().toStdString(), 0));
}

void TMainForm::miMergeClick() {
  TVevozAdProc& P = ActiveProc();
  TfrmMergeDialog dlg(this);
  std::vector<std::string> names;
  // One name per page, the active page included, so that the chosen row can be used as a page
  // index below.
  for (int i = 0; i < PageCount(); ++i) names.push_back(GetVevozAdView(i)->IO()->Params()->FileName());
  dlg.Fill(names);
  if (IEExecDialog(&dlg) != QDialog::Accepted) return;
  const int index = dlg.ListBox1->currentRow();
  // With no row selected the index is -1, and confirming the dialog then changes nothing.
  if (index < 0 || index >= PageCount()) return;
  P.Merge(GetVevozAdView(index)->IEBitmap(), 100 - dlg.TrackBar1->value());
}

void TMainForm::miHistogramClick() {
  TVevozAdView* V = ActiveVevozAdView();
  // The dialog exists for this call alone, so its processor is attached to the view just while the
  // histogram is open.
  TfrmHistogram dlg(this);
  dlg.Attach(V);
  IEExecDialog(&dlg);
}

TFormColorReplacement* TMainForm::ColorReplacementForm() {
  // Created at the first use and then kept; as a child of the main window it is deleted with it.
  // The two callbacks let the form reach the active view without knowing the main window.
  if (!fFormColorReplacement) {
    fFormColorReplacement = new TFormColorReplacement(this);
    fFormColorReplacement->ActiveView = [this]() -> TVevozAdView* { return ActiveVevozAdView(); };
    fFormColorReplacement->OnActivate = [this] {
      Run([this] { ColorReplacementPickMode(); }, false);
    };
  }
  return fFormColorReplacement;
}

void TMainForm::ColorReplacementPickMode() {
  TCloseTabSheet* page = ActivePage();
  // The form's activation can lead here when no page is open, and there is then nothing to pick
  // from.
  if (!page) return;
  TVevozAdView* V = page->View();
  V->SetMouseInteractGeneral(TIEMouseInteract{miColorPicker});
  // This takes the place of the handler the view had, so clicks of the colour picker now go to the
  // replacement form.
  V->OnUserInteraction = [this](TObject* Sender, TIEUserInteractionEvent Event, int32_t Info) {
    VevozAdViewUserInteractionColorPickerForReplacement(Sender, Event, Info);
  };
  // Every paint tool and mode button up; the view stays a colour picker.
  btnSelectZoomClick(nullptr);
}

void TMainForm::ReplaceColor1Click() {
  ActiveVevozAdView();
  TFormColorReplacement* f = ColorReplacementForm();
  // The order matters: the texts decide the size that adjustSize finds, and the width is needed to
  // place the form by its right edge.
  f->Translate();
  f->adjustSize();
  // Right edge at the toolbar's right end, 10 pixels below it.
  const QPoint corner = mapToGlobal(pnlToolbar->geometry().bottomRight() + QPoint(1, 1));
  // QRect's bottomRight lies one pixel inside the rectangle, hence the added point above. With the
  // corner at x 1200 and a form 260 wide the left edge comes to 940.
  f->move(corner.x() - f->frameGeometry().width(), corner.y() + 10);
  f->show();
  f->raise();
  // Asked for here as well, because a form that is already active gets no new activation event
  // from show and raise.
  ColorReplacementPickMode();
}

void TMainForm::VevozAdViewUserInteractionColorPickerForReplacement(TObject*, TIEUserInteractionEvent Event,
                                                                      int32_t Info) {
  // The view reports other interactions through the same handler; just a colour picker click
  // carries a colour in Info. It fills the source colour, while the replacement colour is chosen
  // on the form.
  if (Event != ieiColorPickerClick || !fFormColorReplacement) return;
  fFormColorReplacement->IEColorButton1->SetColor(Info);
}

void TMainForm::InWindowMode1Click(bool FullScreen) {
  // The stored background is the dialog's starting colour, and a cancel leaves both the settings
  // and the views as they are.
  TColor color = TColor(FullScreen ? fS.BackgroundFullScreen : fS.BackgroundNormal);
  if (!IEExecColorSelector(color, this)) return;
  if (FullScreen) {
    // Shown at the next full screen.
    fS.BackgroundFullScreen = int32_t(color);
    return;
  }
  fS.BackgroundNormal = int32_t(color);
  // The normal background is visible now, so the open pages take it at once.
  for (int i = 0; i < PageCount(); ++i) GetVevozAdView(i)->SetBackgroundOuter(color);
}
