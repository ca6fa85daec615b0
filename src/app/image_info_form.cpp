// The image information dialog and the name/value grid helpers it fills its pages with.
#include "app/image_info_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <limits>
#include <vector>

#include "app/app_files.h"
#include "app/main_form.h"
#include "app/message_dlg.h"
#include "app/translation.h"
#include "app/qt_text.h"
#include "app/translated_text.h"
#include "components/vevozad_io.h"
#include "components/vevozad_proc.h"
#include "core/message_words.h"
#include "core/message_words_ids.h"
#include "io/detect.h"
#include "io/file_formats.h"
#include "io/io_params.h"
#include "io/iptc.h"
#include "platform/rtl/sysutils.h"
#include "view/vevozad_view.h"

namespace {

// Numbers as the system writes them: shortest decimal text, the locale's separator.
std::string FloatText(double Value) {
  // FloatToStr is taken to write a point; where the system uses a comma, 2.8 is shown as "2,8".
  // Text without a point, such as "3", passes unchanged.
  std::string s = FloatToStr(Value);
  const QString sep = QLocale::system().decimalPoint();
  if (sep != QStringLiteral(".")) {
    const size_t dot = s.find('.');
    if (dot != std::string::npos) s.replace(dot, 1, sep.toStdString());
  }
  return s;
}

// A number field equal to its unset value is absent: it shows as nothing.
std::string IntOrNothing(int32_t Value, int32_t Unset) { return Value == Unset ? std::string() : IntToStr(Value); }
// The exact comparison works because the unset marks used here (0, -1, -1000) are whole numbers
// that a double holds exactly.
std::string FloatOrNothing(double Value, double Unset) { return Value == Unset ? std::string() : FloatText(Value); }

// A number cell as the rows write it: Default for text that is not a number.
int32_t IntCell(const std::string& Text, int32_t Default) { return StrToIntDef(Trim(Text), Default); }
double FloatCell(const std::string& Text, double Default) { return StrToFloatDef(Text, Default); }

// "%.2f° %.2f' %.2f'' %s"
std::string DegreesText(double Degrees, double Minutes, double Seconds, const std::string& Ref) {
  // The two escaped bytes are the degree sign in UTF-8. 45, 30, 15.5 and "N" give 45.00° 30.00'
  // 15.50'' N; snprintf cuts a result that is too long for the buffer.
  char buf[160];
  std::snprintf(buf, sizeof buf, "%.2f\xC2\xB0 %.2f' %.2f'' %s", Degrees, Minutes, Seconds, Ref.c_str());
  return buf;
}

// One EXIF row: how its value is shown and, for the rows "Write" stores, how it is written.
struct TEXIFRow {
  // Goes into the name column untranslated, and WriteEXIFPage compares that cell with it before
  // storing; translating it in one place only would stop the row from being written.
  const char* Caption;
  // A plain function pointer is enough since the lambdas in the table capture nothing: the
  // parameters to read or change are passed in on each call.
  std::string (*Get)(TIOParams& P);
  void (*Set)(TIOParams& P, const std::string& Text); // null: shown only
};

// Name is pasted into both accessors: EXIF_Make gives p.EXIF_Make() for reading and
// p.SetEXIF_Make(v) for writing, so a field used here needs both.
#define IE_TXT(Cap, Name) \
  {Cap, [](TIOParams& p) { return std::string(p.Name()); }, [](TIOParams& p, const std::string& v) { p.Set##Name(v); }}
// The null setter is what makes a row read-only for WriteEXIFPage. The cell itself can still be
// typed into while the grid is editable, but its text is not stored.
#define IE_TXT_RO(Cap, Name) {Cap, [](TIOParams& p) { return std::string(p.Name()); }, nullptr}
// Number rows: Unset is the field's value when the tag is absent (shown as nothing). The writable
// integer rows write it for text that is not a number, so an empty cell stays absent; the
// writable float row writes 0 for such text, and Unset for an empty cell.
#define IE_INT(Cap, Name, Unset)                                \
  {Cap, [](TIOParams& p) { return IntOrNothing(p.Name(), Unset); }, \
   [](TIOParams& p, const std::string& v) { p.Set##Name(IntCell(v, Unset)); }}
#define IE_INT_RO(Cap, Name, Unset) {Cap, [](TIOParams& p) { return IntOrNothing(p.Name(), Unset); }, nullptr}
// For the F-Number row, whose unset value is -1, an empty cell stores -1, "2.8" stores 2.8 and
// "abc" stores 0.
#define IE_FLT(Cap, Name, Unset)                                 \
  {Cap, [](TIOParams& p) { return FloatOrNothing(p.Name(), Unset); }, \
   [](TIOParams& p, const std::string& v) { p.Set##Name(Trim(v).empty() ? Unset : FloatCell(v, 0.0)); }}
#define IE_FLT_RO(Cap, Name, Unset) {Cap, [](TIOParams& p) { return FloatOrNothing(p.Name(), Unset); }, nullptr}

// The position in this table is the row in the grid, for filling and for writing alike. A new row
// may go anywhere, but its unset value has to be the one its field really uses, or an absent tag
// would show up as a number.
const TEXIFRow kEXIFRows[] = {
    IE_TXT("Image Description", EXIF_ImageDescription),
    IE_TXT("Make", EXIF_Make),
    IE_TXT("Model", EXIF_Model),
    IE_INT("Orientation", EXIF_Orientation, 0),
    // The resolutions carry the image's DPI: a cell without a number leaves them as they are.
    {"X Resolution", [](TIOParams& p) { return FloatOrNothing(p.EXIF_XResolution(), 0); },
     [](TIOParams& p, const std::string& v) {
       // NaN marks text that is no number, because an ordinary default such as 0 could not be told
       // from a typed value.
       if (const double d = FloatCell(v, std::nan("")); !std::isnan(d)) p.SetEXIF_XResolution(d);
     }},
    {"Y Resolution", [](TIOParams& p) { return FloatOrNothing(p.EXIF_YResolution(), 0); },
     [](TIOParams& p, const std::string& v) {
       if (const double d = FloatCell(v, std::nan("")); !std::isnan(d)) p.SetEXIF_YResolution(d);
     }},
    IE_TXT("Software", EXIF_Software),
    IE_TXT("Date/Time", EXIF_DateTime),
    IE_TXT("Copyright", EXIF_Copyright),
    {"Exposure Time",
     [](TIOParams& p) {
       // An exposure of 0.008 is shown as "1/125 sec"; -1 stands for an absent tag and is tested
       // before the conversion.
       return p.EXIF_ExposureTime() == -1 ? std::string() : FloatToFractionStr(p.EXIF_ExposureTime()) + " sec";
     },
     nullptr},
    IE_FLT("F-Number", EXIF_FNumber, -1.0),
    IE_INT("Exposure Program", EXIF_ExposureProgram, -1),
    IE_TXT("Exif Version", EXIF_ExifVersion),
    IE_TXT("Date/Time Original", EXIF_DateTimeOriginal),
    IE_TXT("Date/Time Digitized", EXIF_DateTimeDigitized),
    IE_FLT_RO("Compressed Bits Per Pixel", EXIF_CompressedBitsPerPixel, 0.0),
    IE_FLT_RO("Shutter Speed Value", EXIF_ShutterSpeedValue, -1.0),
    IE_FLT_RO("Aperture Value", EXIF_ApertureValue, -1.0),
    IE_FLT_RO("Brightness Value", EXIF_BrightnessValue, -1000.0),
    IE_FLT_RO("Exposure Bias Value", EXIF_ExposureBiasValue, -1000.0),
    IE_FLT_RO("Max Aperture Value", EXIF_MaxApertureValue, -1000.0),
    IE_FLT_RO("Subject Distance", EXIF_SubjectDistance, -1.0),
    IE_INT_RO("Metering Mode", EXIF_MeteringMode, -1),
    IE_INT_RO("Light Source", EXIF_LightSource, -1),
    IE_INT_RO("Flash", EXIF_Flash, -1),
    IE_FLT_RO("Focal Length", EXIF_FocalLength, -1.0),
    IE_TXT_RO("Subsec Time", EXIF_SubsecTime),
    IE_TXT_RO("Subsec Time Original", EXIF_SubsecTimeOriginal),
    IE_TXT_RO("Subsec Time Digitized", EXIF_SubsecTimeDigitized),
    IE_TXT_RO("FlashPix Version", EXIF_FlashPixVersion),
    IE_INT_RO("Color Space", EXIF_ColorSpace, -1),
    IE_INT("Exif Image Width", EXIF_ExifImageWidth, 0),
    IE_INT("Exif Image Height", EXIF_ExifImageHeight, 0),
    IE_TXT("Related Sound File", EXIF_RelatedSoundFile),
    IE_FLT_RO("FocalPlane X Resolution", EXIF_FocalPlaneXResolution, -1.0),
    IE_FLT_RO("FocalPlane Y Resolution", EXIF_FocalPlaneYResolution, -1.0),
    IE_INT_RO("FocalPlane Resolution Unit", EXIF_FocalPlaneResolutionUnit, -1),
    IE_FLT_RO("Exposure Index", EXIF_ExposureIndex, -1.0),
    IE_INT_RO("Sensing Method", EXIF_SensingMethod, -1),
    IE_INT_RO("File Source", EXIF_FileSource, -1),
    IE_INT_RO("Scene Type", EXIF_SceneType, -1),
    IE_TXT_RO("User Comment", EXIF_UserComment),
    IE_TXT("Camera Owner Name", EXIF_CameraOwnerName),
    IE_TXT("Body Serial Number", EXIF_BodySerialNumber),
    IE_TXT("Lens Make", EXIF_LensMake),
    IE_TXT("Lens Model", EXIF_LensModel),
    IE_TXT("Lens Serial Number", EXIF_LensSerialNumber),
    IE_FLT_RO("Gamma", EXIF_Gamma, -1.0),
    {"Subject Area",
     [](TIOParams& p) {
       // Stops at the first -1: stored values 100, 200, -1 give "100, 200". The limit is tested
       // before the value is read, so index 4 is never asked for.
       std::string s;
       // The values stored (two to four); none when the tag is absent.
       for (int32_t i = 0; i < 4 && p.EXIF_SubjectArea(i) != -1; ++i)
         s += (i ? ", " : "") + IntToStr(p.EXIF_SubjectArea(i));
       return s;
     },
     nullptr},
    IE_INT("Subject Location X", EXIF_SubjectLocationX, -1),
    IE_INT("Subject Location Y", EXIF_SubjectLocationY, -1),
    IE_TXT("XP Title", EXIF_XPTitle),
    IE_TXT("XP Comment", EXIF_XPComment),
    IE_TXT("XP Author", EXIF_XPAuthor),
    IE_TXT("XP Keywords", EXIF_XPKeywords),
    IE_TXT("XP Subject", EXIF_XPSubject),
    IE_TXT_RO("GPS Version ID", EXIF_GPSVersionID),
    IE_TXT_RO("GPS Datestamp", EXIF_GPSDateStamp),
    // Absent without its reference, unless it has a value (the writer keeps such an altitude too).
    {"GPS Altitude",
     [](TIOParams& p) {
       // Zero is shown only with a reference, where it is a real altitude; without one, 0 counts
       // as absent while another value is still shown.
       return p.EXIF_GPSAltitudeRef().empty() ? FloatOrNothing(p.EXIF_GPSAltitude(), 0.0) : FloatText(p.EXIF_GPSAltitude());
     },
     nullptr},
    {"GPS Latitude",
     [](TIOParams& p) {
       // A coordinate without its reference is absent (and is not written).
       if (p.EXIF_GPSLatitudeRef().empty()) return std::string();
       return DegreesText(p.EXIF_GPSLatitudeDegrees(), p.EXIF_GPSLatitudeMinutes(), p.EXIF_GPSLatitudeSeconds(),
                          p.EXIF_GPSLatitudeRef());
     },
     nullptr},
    {"GPS Longitude",
     [](TIOParams& p) {
       if (p.EXIF_GPSLongitudeRef().empty()) return std::string();
       return DegreesText(p.EXIF_GPSLongitudeDegrees(), p.EXIF_GPSLongitudeMinutes(), p.EXIF_GPSLongitudeSeconds(),
                          p.EXIF_GPSLongitudeRef());
     },
     nullptr},
};
#undef IE_TXT
#undef IE_TXT_RO
#undef IE_INT
#undef IE_INT_RO
#undef IE_FLT
#undef IE_FLT_RO
// To be changed along with the table, so that a row lost or added by accident stops the build.
static_assert(std::size(kEXIFRows) == 61);

// Enabled but neither editable nor selectable: even in an editable grid the captions stay fixed,
// which the caption check in WriteEXIFPage relies on.
QTableWidgetItem* NameItem(const std::string& Text) {
  auto* item = new QTableWidgetItem(Q(Text));
  item->setFlags(Qt::ItemIsEnabled);
  return item;
}

// A cell that was never filled, or was emptied by clearContents, has no item; it reads as empty
// text, as does a row beyond the grid.
std::string CellText(QTableWidget* Grid, int Row, int Column) {
  const QTableWidgetItem* item = Grid->item(Row, Column);
  return item ? item->text().toStdString() : std::string();
}

// The caption column as wide as its longest caption, the values the rest.
void FitNameColumn(QTableWidget* Grid) { Grid->resizeColumnToContents(0); }

// The grid belongs to Parent. Its rows are sized from the font, and the last column stretches, so
// the values take the width that the caption column leaves.
QTableWidget* MakeGrid(QWidget* Parent, const char* Name) {
  auto* g = new QTableWidget(Parent);
  g->setObjectName(Name);
  g->setWordWrap(false);
  g->verticalHeader()->setVisible(false);
  g->verticalHeader()->setDefaultSectionSize(g->fontMetrics().height() + 6);
  g->horizontalHeader()->setStretchLastSection(true);
  g->setSelectionMode(QAbstractItemView::SingleSelection);
  return g;
}

} // namespace

// ---- Grid helpers ----

const TIEIPTCField kIPTCFields[kIPTCFieldCount] = {
    {2, 5, "Title"},
    {2, 120, "Caption"},
    {2, 25, "Keywords"},
    {2, 40, "Special Instructions"},
    {2, 55, "Date Created"},
    {2, 60, "Time Created"},
    {2, 80, "By-line 1"},
    {2, 85, "By-line 2"},
    {2, 90, "City"},
    {2, 95, "State/Province"},
    {2, 100, "Country Code"},
    {2, 101, "Country Name"},
    {2, 103, "Original Transmission Reference"},
    {2, 110, "Credit"},
    {2, 115, "Source"},
    {2, 122, "Writer/Editor"},
    {2, 7, "Edit status"},
    {2, 10, "Urgency"},
    {2, 15, "Category"},
    {2, 20, "Supplemental Category"},
    {2, 22, "Fixture Identifier"},
    {2, 30, "Release Date"},
    {2, 35, "Release Time"},
    {2, 45, "Reference Service"},
    {2, 47, "Reference Date"},
    {2, 50, "Reference Number"},
    {2, 65, "Originating Program"},
    {2, 70, "Program Version"},
    {2, 75, "Object Cycle"},
    {2, 116, "Copyright Notice"},
    {2, 130, "Image Type"},
};

// Widths are set only on a reset or when columns are missing, so a refill leaves them alone. A
// grid 300 wide gets 100 and 200; one 90 wide gets 40 and 60, the first held at the minimum.
void IEPrepareMetaGrid(QTableWidget* Grid, bool Reset) {
  if (Reset || Grid->columnCount() < 2) {
    Grid->setColumnCount(2);
    Grid->setColumnWidth(0, std::max(40, Grid->width() / 3));
    Grid->setColumnWidth(1, std::max(40, Grid->width() * 2 / 3));
  }
  // This drops the cells but keeps the row count, which is left to the callers.
  Grid->clearContents();
  Grid->setHorizontalHeaderLabels({Q(LookupMessageWord(IEMsg_Name)), Q(LookupMessageWord(IEMsg_Value))});
}

// Writes one row, counted from 0, and tells whether it did, so that a caller who skips empty
// values knows when to advance. The grid grows when needed but never shrinks here. setItem hands
// the new items to the grid, which deletes those they replace.
bool IEAddMetaRow(QTableWidget* Grid, int32_t Row, const std::string& Name, const std::string& Value,
                  bool SkipEmpty) {
  if (SkipEmpty && Value.empty()) return false;
  if (Grid->rowCount() < Row + 1) Grid->setRowCount(Row + 1);
  Grid->setItem(Row, 0, NameItem(Name));
  Grid->setItem(Row, 1, new QTableWidgetItem(Q(Value)));
  return true;
}

// Returns whether at least one field has a value, not whether rows were added: with HideEmpty off,
// an image without IPTC data fills the grid with captions and still gives false.
bool IEIPTCToGrid(TIOParams* Params, QTableWidget* Grid, bool HideEmpty) {
  Grid->setRowCount(0);
  IEPrepareMetaGrid(Grid, Grid->columnCount() != 2);
  // Reached with the grid already emptied and its headers set, so rows of an earlier image do not
  // linger.
  if (HideEmpty && !Params->ContainsInfo().Contains(ierIPTC)) return false;
  bool any = false;
  int32_t row = 0;
  for (const TIEIPTCField& f : kIPTCFields) {
    const std::string value = Params->ReadIPTCField(f.Record, f.DataSet);
    // The row advances only when one was added, so hidden fields leave no gaps.
    if (IEAddMetaRow(Grid, row, f.Caption, value, HideEmpty)) ++row;
    any = any || !value.empty();
  }
  return any;
}

// Pairs row r with kIPTCFields[r] without looking at the caption. The grid must therefore come
// from IEIPTCToGrid with HideEmpty off; a shorter or differently ordered grid would put texts, or
// empty texts, into the wrong fields. Returns whether a field was changed.
bool IEGridToIPTC(TIOParams* Params, QTableWidget* Grid) {
  bool written = false;
  for (int32_t r = 0; r < kIPTCFieldCount; ++r) {
    const TIEIPTCField& f = kIPTCFields[r];
    const std::string cell = CellText(Grid, r, 1);
    // Unchanged fields keep their stored form.
    if (cell == Params->ReadIPTCField(f.Record, f.DataSet)) continue;
    Params->WriteIPTCField(f.Record, f.DataSet, cell);
    written = true;
  }
  return written;
}

// Takes the value as millionths over 1000000 and reduces the fraction. The denominator has only
// the prime factors 2 and 5, so dividing by 10 down to 2 is enough to reach lowest terms. Digits
// beyond the sixth decimal are cut, so 0.0000004 gives "0/1".
std::string FloatToFractionStr(double Value) {
  // Millionths in 64 bits: long exposures (2,148 s and more) do not wrap.
  const double scaled = std::trunc(Value * 1000000.0);
  // Converting a double outside the 64-bit range to an integer is undefined, so the value is held
  // just inside it. NaN passes through clamp unchanged and is therefore turned into 0 separately.
  constexpr double kLimit = 9.0e18;
  int64_t num = std::isnan(scaled) ? 0 : int64_t(std::clamp(scaled, -kLimit, kLimit));
  int64_t den = 1000000;
  // Passes repeat until one finds no common divisor, as a factor can occur several times. For
  // 0.008, 8000/1000000 is down to 5/625 after the first pass and 1/125 after the second. The
  // divisor must stop at 2: 1 always divides and the loop would not end.
  for (bool divided = true; divided;) {
    divided = false;
    for (int64_t d = 10; d >= 2; --d)
      if (num % d == 0 && den % d == 0) {
        num /= d;
        den /= d;
        divided = true;
      }
  }
  return IntToStr(num) + "/" + IntToStr(den);
}

// ---- TFormImageInfo ----

TFormImageInfo::TFormImageInfo(QWidget* Parent) : QDialog(Parent) {
  setObjectName("FormImageInfo");
  resize(616, 424);
  auto* all = new QVBoxLayout(this);
  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName("PageControl1");
  all->addWidget(PageControl1);

  TabSheet1 = new QWidget;
  auto* l1 = new QVBoxLayout(TabSheet1);
  StringGridGeneral = MakeGrid(TabSheet1, "StringGridGeneral");
  // This page only reports, so its cells are never opened for editing; the other two grids switch
  // their edit triggers with the state of their page.
  StringGridGeneral->setEditTriggers(QAbstractItemView::NoEditTriggers);
  l1->addWidget(StringGridGeneral);
  // Added without a caption: FormShow puts in the translated text. The EXIF and IPTC tabs get
  // their fixed names here and are not touched there.
  PageControl1->addTab(TabSheet1, QString());

  TabSheet2 = new QWidget;
  auto* l2 = new QVBoxLayout(TabSheet2);
  StringGridEXIF = MakeGrid(TabSheet2, "StringGridEXIF");
  l2->addWidget(StringGridEXIF);
  auto* r2 = new QHBoxLayout;
  chEXIF = new QCheckBox(TabSheet2);
  chEXIF->setObjectName("chEXIF");
  ProgressBar1 = new QProgressBar(TabSheet2);
  ProgressBar1->setObjectName("ProgressBar1");
  Button1 = new QPushButton(TabSheet2);
  Button1->setObjectName("Button1");
  r2->addWidget(chEXIF);
  r2->addStretch();
  r2->addWidget(ProgressBar1);
  r2->addWidget(Button1);
  l2->addLayout(r2);
  PageControl1->addTab(TabSheet2, QStringLiteral("EXIF"));

  TabSheet3 = new QWidget;
  auto* l3 = new QVBoxLayout(TabSheet3);
  StringGridIPTC = MakeGrid(TabSheet3, "StringGridIPTC");
  l3->addWidget(StringGridIPTC);
  auto* r3 = new QHBoxLayout;
  cmbIPTC = new QComboBox(TabSheet3);
  cmbIPTC->setObjectName("cmbIPTC");
  ProgressBar2 = new QProgressBar(TabSheet3);
  ProgressBar2->setObjectName("ProgressBar2");
  btnSaveChanges = new QPushButton(TabSheet3);
  btnSaveChanges->setObjectName("btnSaveChanges");
  r3->addWidget(cmbIPTC);
  r3->addStretch();
  r3->addWidget(ProgressBar2);
  r3->addWidget(btnSaveChanges);
  l3->addLayout(r3);
  PageControl1->addTab(TabSheet3, QStringLiteral("IPTC"));

  for (QProgressBar* b : {ProgressBar1, ProgressBar2}) {
    b->setRange(0, 5);
    b->setValue(1);
    b->setMaximumWidth(120);
    b->setTextVisible(false);
    b->hide();
  }
  Timer1 = new QTimer(this);
  Timer2 = new QTimer(this);
  // The bars start at 1 and TimerTick ends at 5, so the feedback lasts four ticks, about 1.2
  // seconds.
  for (QTimer* t : {Timer1, Timer2}) t->setInterval(300);
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
  connect(Timer2, &QTimer::timeout, this, [this] { Timer2Timer(); });
  // clicked comes from the user only, not from setChecked, which is why FillEXIFPage calls
  // chEXIFClick itself.
  connect(chEXIF, &QCheckBox::clicked, this, [this] { chEXIFClick(); });
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(btnSaveChanges, &QPushButton::clicked, this, [this] { btnSaveChangesClick(); });
  connect(cmbIPTC, &QComboBox::activated, this, [this] { cmbIPTCChange(); });
  // Both entries must exist before FormShow can name them, since setItemText changes only an
  // existing item. Their order is the mode FillIPTCPage works with: 0 for the named fields, 1 for
  // the raw list.
  cmbIPTC->addItem(QString());
  cmbIPTC->addItem(QString());
  cmbIPTC->setCurrentIndex(0);
}

// Asked for anew on each use, so that it follows the active view. ActiveView must be set before
// FormShow runs; ImageInfoForm sees to that.
TIOParams* TFormImageInfo::Params() { return ActiveView()->IO()->Params(); }

void TFormImageInfo::SetGridEditable(QTableWidget* Grid, bool Editable) {
  Grid->setEditTriggers(Editable ? QAbstractItemView::AllEditTriggers : QAbstractItemView::NoEditTriggers);
}

// Must run before each showing: the form is kept between showings, while its captions and pages
// belong to the image that is active now.
void TFormImageInfo::FormShow() {
  setWindowTitle(TranslatedQ("General/EXIF/IPTC Info"));
  PageControl1->setTabText(0, TranslatedQ("General"));
  chEXIF->setText(TranslatedQ("Enable EXIF information tags"));
  Button1->setText(TranslatedQ("Write"));
  btnSaveChanges->setText(TranslatedQ("Write"));
  FillEXIFPage();
  FillIPTCPage();
  FillGeneralPage();
  cmbIPTC->setItemText(0, TranslatedQ("Show Photoshop IPTC Fields"));
  cmbIPTC->setItemText(1, TranslatedQ("Show Raw IPTC Fields"));
  cmbIPTC->setCurrentIndex(0);
}

void TFormImageInfo::FillGeneralPage() {
  TVevozAdView* V = ActiveView();
  TIOParams* p = V->IO()->Params();
  const std::string name = ActiveFileName ? ActiveFileName() : std::string();
  QTableWidget* g = StringGridGeneral;
  g->setRowCount(0);
  IEPrepareMetaGrid(g, g->columnCount() != 2);
  g->setHorizontalHeaderLabels({TranslatedQ("Name"), TranslatedQ("Value")});
  const std::filesystem::path path(name);
  // The file's facts stay empty for an image that has no file (a new one) or whose file is gone.
  const QFileInfo info(Q(name));
  const bool onDisk = !name.empty() && info.exists() && info.isFile();
  // Gives an empty text for a missing file or a time the file system does not supply; otherwise
  // local time in the system's short format.
  auto when = [&](const QDateTime& T) {
    return onDisk && T.isValid() ? QLocale::system().toString(T.toLocalTime(), QLocale::ShortFormat).toStdString()
                                 : std::string();
  };
  // A file system that records no birth time: the last status change is the closest it keeps.
  const QDateTime created = info.birthTime().isValid() ? info.birthTime() : info.metadataChangeTime();
  int32_t row = 0;
  // Empty values are not skipped here, so each call takes the next row and the order of the calls
  // below is the order on the page.
  auto add = [&](const char* Caption, const std::string& Value) { IEAddMetaRow(g, row++, Caption, Value, false); };
  add("File Name:", path.filename().string());
  add("Directory:", name.empty() ? std::string() : path.parent_path().string());
  add("Full Path:", name);
  add("File Size:", onDisk ? FileSizeToStr(info.size()) : std::string());
  add("Creation Time:", when(created));
  add("Last Modification Time:", when(info.lastModified()));
  add("Resolution:", IntToStr(p->DpiX()) + " x " + IntToStr(p->DpiY()) + " DPI");
  add("Original Size:", IntToStr(p->OriginalWidth()) + " x " + IntToStr(p->OriginalHeight()) + " pixels");
  add("Current Size:", IntToStr(p->Width()) + " x " + IntToStr(p->Height()) + " pixels");
  // Bits per sample times samples per pixel: 8 and 3 make 24.
  add("Color Depth:", IEColorDepthToStr(p->BitsPerSample() * p->SamplesPerPixel()));
  add("Number of Unique Colors:", IntToStr(V->Proc()->CalcImageNumColors()));
  // Lower case, so that "PHOTO.JPG" gets its quality row too.
  const std::string ext = LowerCase(path.extension().string());
  if (ext == ".jpg" || ext == ".jpeg") {
    // The quality is read from the file afresh; what fails to read leaves the value empty.
    std::string quality;
    try {
      const int32_t q = IEEstimateJpegFileQuality(name);
      // A negative result is no estimate; the row is still added below, with an empty value.
      if (q >= 0) quality = IntToStr(q) + "%";
    } catch (const std::exception&) {
    }
    add("Estimated Quality:", quality);
  }
  FitNameColumn(g);
}

// Leaves a single row without cells. That is what the page shows when FillEXIFRows does not run,
// and WriteEXIFPage finds no caption in it to match.
void TFormImageInfo::ResetEXIFGrid() {
  StringGridEXIF->setRowCount(1);
  IEPrepareMetaGrid(StringGridEXIF, StringGridEXIF->columnCount() != 2);
  StringGridEXIF->setHorizontalHeaderLabels({TranslatedQ("Name"), TranslatedQ("Value")});
}

void TFormImageInfo::FillEXIFRows() {
  TIOParams* p = Params();
  // Without EXIF data the rows still get their captions, with empty values, so that the user can
  // tick the box and fill them in.
  const bool has = p->EXIF_HasEXIFData();
  StringGridEXIF->setRowCount(int(std::size(kEXIFRows)));
  int32_t row = 0;
  for (const TEXIFRow& r : kEXIFRows) IEAddMetaRow(StringGridEXIF, row++, r.Caption, has ? r.Get(*p) : "", false);
  FitNameColumn(StringGridEXIF);
}

void TFormImageInfo::FillEXIFPage() {
  ResetEXIFGrid();
  const std::string name = ActiveFileName ? ActiveFileName() : std::string();
  // When the file name is not accepted as readable, the grid stays bare, but the check box below
  // still follows the image's parameters.
  if (IEIsReadableFileName(name, false)) FillEXIFRows();
  chEXIF->setChecked(Params()->EXIF_HasEXIFData());
  // Called by hand, as setChecked does not emit clicked; otherwise the grid would keep the enabled
  // state of the previous image.
  chEXIFClick();
}

void TFormImageInfo::chEXIFClick() {
  StringGridEXIF->setEnabled(chEXIF->isChecked());
  SetGridEditable(StringGridEXIF, chEXIF->isChecked());
}

// Moves the page into the view's parameters. Unlike IEGridToIPTC it stores each writable row
// whether or not it changed, so the shown text of such a row has to be a form that its setter can
// take back.
void TFormImageInfo::WriteEXIFPage() {
  TIOParams* p = Params();
  p->SetEXIF_HasEXIFData(chEXIF->isChecked());
  if (!chEXIF->isChecked()) {
    // With the box cleared the stored EXIF fields are dropped as well, and the cells are not read
    // at all.
    p->ResetEXIF();
    return;
  }
  // The grid may hold just the one bare row left by ResetEXIFGrid, so the smaller of both counts
  // is the limit.
  const int rows = std::min<int>(StringGridEXIF->rowCount(), int(std::size(kEXIFRows)));
  for (int r = 0; r < rows; ++r) {
    const TEXIFRow& row = kEXIFRows[r];
    // Passes over read-only rows and rows whose caption is missing; the latter keeps a bare grid
    // from overwriting a field with empty text.
    if (!row.Set || CellText(StringGridEXIF, r, 0) != row.Caption) continue;
    row.Set(*p, CellText(StringGridEXIF, r, 1));
  }
}

// Starts the acknowledgement after the writing is done: the bar measures no work. The button stays
// disabled until TimerTick has counted to the end, so a second click cannot start another round
// meanwhile.
void TFormImageInfo::WriteFeedback(QProgressBar* Bar, QPushButton* Button, QTimer* Timer) {
  Bar->setValue(1);
  Bar->show();
  Button->setEnabled(false);
  Timer->start();
}

// Counts 1, 2, 3, 4, 5 and then undoes what WriteFeedback set up. Stopping the timer matters: it
// repeats by itself and would go on ticking on the hidden bar.
void TFormImageInfo::TimerTick(QProgressBar* Bar, QPushButton* Button, QTimer* Timer) {
  Bar->setValue(Bar->value() + 1);
  if (Bar->value() < 5) return;
  Button->setEnabled(true);
  Timer->stop();
  Bar->hide();
  Bar->setValue(1);
}

// The tags go into the parameters first, so that the owner, told through OnWritten, finds the new
// values; the main window marks the image as modified there.
void TFormImageInfo::Button1Click() {
  WriteEXIFPage();
  if (OnWritten) OnWritten();
  WriteFeedback(ProgressBar1, Button1, Timer1);
}

void TFormImageInfo::btnSaveChangesClick() {
  // Only the named view has its rows in the order of kIPTCFields; the raw list has one row per
  // stored item and must not go through IEGridToIPTC.
  if (cmbIPTC->currentIndex() != 0) return;
  IEGridToIPTC(Params(), StringGridIPTC);
  if (OnWritten) OnWritten();
  WriteFeedback(ProgressBar2, btnSaveChanges, Timer2);
}

void TFormImageInfo::Timer1Timer() { TimerTick(ProgressBar1, Button1, Timer1); }

void TFormImageInfo::Timer2Timer() { TimerTick(ProgressBar2, btnSaveChanges, Timer2); }

void TFormImageInfo::cmbIPTCChange() { FillIPTCPage(); }

void TFormImageInfo::ResetIPTCGrid() {
  StringGridIPTC->setRowCount(1);
  IEPrepareMetaGrid(StringGridIPTC, StringGridIPTC->columnCount() != 2);
  StringGridIPTC->setHorizontalHeaderLabels({TranslatedQ("Name"), TranslatedQ("Value")});
}

void TFormImageInfo::FillIPTCPage() {
  const int mode = cmbIPTC->currentIndex();
  // A combo box without a current item gives -1, for which there is no view to fill.
  if (mode < 0) return;
  ResetIPTCGrid();
  const std::string name = ActiveFileName ? ActiveFileName() : std::string();
  // Judged from the file name, not from the data present: a file of a suitable format that has no
  // IPTC fields yet can still be given some.
  const bool canHold = IEFileNameMetaInfo(name).Contains(ierIPTC);
  const bool editable = canHold && mode == 0;
  SetGridEditable(StringGridIPTC, editable);
  btnSaveChanges->setEnabled(editable);
  if (!canHold) return;
  TIOParams* p = Params();
  if (mode == 0) {
    // Empty fields are kept, so that each row number equals the index in kIPTCFields, as
    // IEGridToIPTC expects, and so that missing fields can be typed in.
    IEIPTCToGrid(p, StringGridIPTC, false);
    FitNameColumn(StringGridIPTC);
    return;
  }
  TIEIPTCInfoList* items = p->IPTC_Info();
  for (int32_t i = 0; i < items->Count(); ++i) {
    const uint8_t* data = items->GetItemData(i);
    // Built from pointer and length, so the data needs no terminator and zero bytes inside it are
    // kept. A negative length counts as 0, as the cast would make it huge. The loop below removes
    // padding zeros from the end only.
    std::string text(reinterpret_cast<const char*>(data), size_t(std::max(0, items->GetItemLength(i))));
    while (!text.empty() && text.back() == '\0') text.pop_back();
    // Two 32-bit numbers with signs, the punctuation and the terminator need 27 characters at
    // most. Record 2, data set 120 gives "(2, 120)".
    char caption[48];
    std::snprintf(caption, sizeof caption, "(%d, %d)", items->RecordNumber(i), items->DataSet(i));
    IEAddMetaRow(StringGridIPTC, i, caption, text, false);
  }
  FitNameColumn(StringGridIPTC);
}

// ---- The main window's command ----

TFormImageInfo* TMainForm::ImageInfoForm() {
  // One form serves the whole run of the window, which is its parent. The callbacks look up the
  // active view and page when they are called, not now, so the form follows the user from tab to
  // tab.
  if (!fFormImageInfo) {
    fFormImageInfo = new TFormImageInfo(this);
    fFormImageInfo->ActiveView = [this] { return ActiveVevozAdView(); };
    fFormImageInfo->ActiveFileName = [this] {
      TCloseTabSheet* page = ActivePage();
      // Without a page the name is empty, and the General page then leaves its file rows blank.
      return page ? page->TheFileName : std::string();
    };
    fFormImageInfo->OnWritten = [this] { MarkModified(ActiveVevozAdView()); };
  }
  return fFormImageInfo;
}

void TMainForm::miCalccolornumberClick() {
  ActiveVevozAdView();
  TFormImageInfo* f = ImageInfoForm();
  // The pages are filled before the modal run, with the callbacks that ImageInfoForm has set.
  f->FormShow();
  IEExecDialog(f);
}
