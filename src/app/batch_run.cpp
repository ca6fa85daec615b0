// The batch conversion run: the loop over the selected thumbnails, the conversion of one file and
// the progress window with its log.
#include <QApplication>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QCheckBox>
#include <QVBoxLayout>

#include <filesystem>

#include "app/app_files.h"
#include "app/batch_converter.h"
#include "app/message_dlg.h"
#include "app/translation.h"
#include "bitmap/bitmap.h"
#include "browser/folder_mview.h"
#include "components/effects_chain.h"
#include "core/file_helpers.h"
#include "core/settings.h"
#include "core/string_helpers.h"
#include "io/file_formats.h"
#include "io/io_params.h"
#include "platform/rtl/errors.h"
#include "processing/image_effect.h"

namespace {

std::string Tr(const char* s) {
  return Translate(s);
}

// Text with its first "%s" (or "%d") replaced by Value.
std::string Format1(std::string Text, const std::string& Value) {
  size_t at = Text.find("%s");
  if (at == std::string::npos) at = Text.find("%d");
  if (at != std::string::npos) Text.replace(at, 2, Value);
  return Text;
}

// The file-name part of a path.
std::string NameOf(const std::string& Path) {
  const size_t slash = Path.find_last_of('/');
  return slash == std::string::npos ? Path : Path.substr(slash + 1);
}

// The same folder on disk: both resolve to one canonical path (a folder that does not exist yet
// is compared by its absolute, normalised form). The file system decides about letter case.
bool SameFolder(const std::string& A, const std::string& B) {
  namespace fs = std::filesystem;
  auto norm = [](const std::string& s) {
    std::error_code ec;
    fs::path p = fs::u8path(s);
    fs::path c = fs::weakly_canonical(p, ec);
    if (ec) c = fs::absolute(p, ec).lexically_normal();
    std::string t = c.string();
    while (t.size() > 1 && t.back() == '/') t.pop_back();
    return t;
  };
  std::error_code ec;
  if (fs::exists(fs::u8path(A), ec) && fs::exists(fs::u8path(B), ec) &&
      fs::equivalent(fs::u8path(A), fs::u8path(B), ec))
    return true;
  return norm(A) == norm(B);
}

TIEDicomCompression DicomOfIndex(int Index) {
  switch (Index) {
  case 1:
    return iedcRLE;
  case 2:
    return iedcJPEG;
  case 3:
    return iedcJPEG2000;
  case 4:
    return iedcLosslessJPEG2000;
  default:
    return iedcUncompressed;
  }
}

// The overwrite question: Yes, No, Cancel or Yes to all, in the current language.
enum TOverwriteAnswer { oaYes, oaNo, oaCancel, oaYesToAll };
TOverwriteAnswer AskOverwrite(const std::string& Dest) {
  QMessageBox box(IEDialogParent());
  box.setWindowTitle(QString::fromStdString(Tr("Information")));
  box.setIcon(QMessageBox::Information);
  box.setText(QString::fromStdString(
      Format1(Tr("The file %s already exists in the output folder. Rewrite the file?"), Dest)));
  QAbstractButton* yes = box.addButton(QString::fromStdString(Tr("Yes")), QMessageBox::YesRole);
  QAbstractButton* no = box.addButton(QString::fromStdString(Tr("No")), QMessageBox::NoRole);
  QAbstractButton* cancel = box.addButton(QString::fromStdString(Tr("Cancel")), QMessageBox::RejectRole);
  QAbstractButton* all = box.addButton(QString::fromStdString(Tr("Yes to all")), QMessageBox::YesRole);
  box.setEscapeButton(cancel);
  IEExecDialog(&box);
  QAbstractButton* c = box.clickedButton();
  if (c == yes) return oaYes;
  if (c == no) return oaNo;
  if (c == all) return oaYesToAll;
  return oaCancel;
}

// The hourglass for the length of a scope.
struct TBusyCursor {
  TBusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TBusyCursor() { QApplication::restoreOverrideCursor(); }
  TBusyCursor(const TBusyCursor&) = delete;
  TBusyCursor& operator=(const TBusyCursor&) = delete;
};

// Clears a flag at the end of a scope.
struct TFlagScope {
  explicit TFlagScope(bool& F) : Flag(F) { Flag = true; }
  ~TFlagScope() { Flag = false; }
  bool& Flag;
};

} // namespace

// ---- The progress window ----

TfrmStatus::TfrmStatus(QWidget* Owner) : QDialog(Owner) {
  setObjectName("frmStatus");
  setModal(false);
  auto* l = new QVBoxLayout(this);
  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName("Memo1");
  Memo1->setReadOnly(true);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setObjectName("ProgressBar1");
  btnCancel = new QPushButton(this);
  btnCancel->setObjectName("btnCancel");
  btnClose = new QPushButton(this);
  btnClose->setObjectName("btnClose");
  l->addWidget(Memo1, 1);
  l->addWidget(ProgressBar1);
  auto* b = new QHBoxLayout;
  b->addStretch(1);
  b->addWidget(btnCancel);
  b->addWidget(btnClose);
  l->addLayout(b);
  resize(369, 249);
  connect(btnCancel, &QPushButton::clicked, this, [this] {
    Log(Tr("Cancelled!"));
    fCanceled = true;
  });
  connect(btnClose, &QPushButton::clicked, this, [this] { close(); });
  FormShow();
}

void TfrmStatus::FormShow() {
  setWindowTitle(QString::fromStdString(Tr("Converting...")));
  btnClose->setText(QString::fromStdString(Tr("Close")));
  btnCancel->setText(QString::fromStdString(Tr("Cancel")));
}

void TfrmStatus::Log(const std::string& Line) {
  Memo1->appendPlainText(QString::fromStdString(Line));
  ++fLineCount;
}

void TfrmStatus::ClearLog() {
  Memo1->clear();
  fLineCount = 0;
}

std::vector<std::string> TfrmStatus::Lines() const {
  std::vector<std::string> r;
  if (fLineCount == 0) return r;
  const QStringList l = Memo1->toPlainText().split('\n');
  for (const QString& s : l) r.push_back(s.toStdString());
  return r;
}

// ---- The run ----

struct TfrmBatchConverter::TConvertOptions {
  bool AdjustOrientation = false;
  TIEDicomCompression Dicom = iedcUncompressed;
  TIOTIFFCompression TIFF = ioTIFF_UNCOMPRESSED;
  int32_t PNGCompression = 0;
  int32_t Quality = 80;
  bool StripMetaData = false;
  int32_t OutputColor = 0;
};

void TfrmBatchConverter::RunConversion() {
  // A second Start while a run goes on would nest two loops over the same log.
  if (fRunning) return;
  if (!fStatusForm) fStatusForm = new TfrmStatus(this);
  TBusyCursor busy;
  TIEImageEffectsList effects;
  TFlagScope running(fRunning);
  btnStart->setEnabled(false);
  struct TEnableStart {
    QPushButton* B;
    ~TEnableStart() { B->setEnabled(true); }
  } enableStart{btnStart};

  TVevozAdFolderMView* v = IEFolderMView1.get();
  std::string sourceFolder = v->Folder();
  const size_t slash = sourceFolder.find_last_of('/');
  sourceFolder = slash == std::string::npos ? std::string() : sourceFolder.substr(0, slash + 1);
  const std::string outputFolder = edtOutputFolder->text().toStdString();
  if (outputFolder.empty()) throw EIEException(Tr("Output path not specified!"));
  if (SameFolder(outputFolder, sourceFolder)) throw EIEException(Tr("Input path and output path are the same!"));

  TfrmStatus* s = fStatusForm;
  int32_t counter = 0;
  const int32_t total = v->MultiSelectedImagesCount();
  s->ClearLog();
  s->ProgressBar1->setMinimum(0);
  s->ProgressBar1->setValue(0);
  s->SetCanceled(false);
  s->btnCancel->setEnabled(true);
  s->btnClose->setEnabled(false);
  s->ProgressBar1->setMaximum(std::max(0, total - 1));
  s->FormShow();
  s->show();
  s->repaint();

  BuildEffectsList(effects);
  bool overwriteAll = false;

  TConvertOptions o;
  o.AdjustOrientation = RotationIndex() == 1;
  o.Dicom = DicomOfIndex(cmbDicomCompression->currentIndex());
  o.TIFF = TIOTIFFCompression(std::max(0, cmbTIFFCompression->currentIndex()));
  o.PNGCompression = std::max(0, cmbPNGCompression->currentIndex());
  o.Quality = updJPEGQuality->value();
  o.StripMetaData = chkStripMetaData->isChecked();
  o.OutputColor = std::max(0, cmbOutputColor->currentIndex());
  const std::string ext = IEFirstExtOfList(OutputMask());

  const int32_t count = v->ImageCount();
  for (int32_t i = 0; i < count; ++i) {
    if (s->Canceled()) break;
    // The window may have been closed meanwhile; its view is then gone with the run.
    if (!IEFolderMView1) break;
    if (i < v->ImageCount() && v->IsSelected(i)) {
      ++counter;
      s->setWindowTitle(QString::fromStdString(
          Format1(Format1(Tr("Processing Image %d of %d"), std::to_string(counter)), std::to_string(total))));
      const std::string source = v->GetImageFileName(i);
      const std::string dest = IEAddBackSlash(outputFolder) + IEExtractFileNameNoExt(source) + ext;
      bool skip = false;
      if (IEIsReadableFileName(source, false) && IEFileExists(dest) && !overwriteAll) {
        switch (AskOverwrite(dest)) {
        case oaYes:
          break;
        case oaNo:
          skip = true;
          break;
        case oaCancel:
          s->SetCanceled(true);
          break;
        case oaYesToAll:
          overwriteAll = true;
          break;
        }
        if (s->Canceled()) break;
      }
      if (skip) continue;
      ConvertImageFile(source, dest, o, effects);
      s->ProgressBar1->setValue(counter - 1);
      s->Memo1->repaint();
    }
    QApplication::processEvents();
  }
  s->Log(Tr("Processing completed!"));
  s->btnCancel->setEnabled(false);
  s->btnClose->setEnabled(true);
}

void TfrmBatchConverter::ConvertImageFile(const std::string& Source, const std::string& Dest,
                                          const TConvertOptions& O, const TIEImageEffectsList& Effects) {
  TfrmStatus* s = fStatusForm;
  if (!IEIsReadableFileName(Source, false)) {
    s->Log(Tr("Skipping non-image:") + " " + NameOf(Source));
    return;
  }
  TIEBitmap bmp;
  bmp.SetParamsEnabled(true);
  s->Log(Format1(Tr("Loading %s ..."), Source));
  bmp.Params()->SetEnableAdjustOrientation(O.AdjustOrientation);
  bool loaded = false;
  try {
    loaded = bmp.Read(Source, bmp.Params(), true);
  } catch (const std::exception&) {
    loaded = false;
  }
  if (!loaded) {
    s->Log(Tr("LOAD ERROR:") + " " + NameOf(Source));
    s->Log(std::string());
    return;
  }
  s->Log(Tr("Loaded image:") + " " + NameOf(Source));

  if (Effects.Count() > 0) {
    TIEImageEffectsList* chain = bmp.EffectsChain();
    chain->SetEnabled(true);
    chain->Assign(&Effects);
    chain->Apply();
  }
  for (int32_t k = 0; k < Effects.Count(); ++k) {
    TIEImageEffect* e = const_cast<TIEImageEffectsList&>(Effects).GetItem(k);
    if (e->Enabled) s->Log(Tr("Performing operation:") + " " + e->Description(false));
  }

  IEGlobalSettings()->SetAutoSetBitDepth(true);
  switch (O.OutputColor) {
  case 1:
    bmp.SetPixelFormat(ie1g);
    s->Log(Tr("Converted to black & white"));
    break;
  case 2:
    bmp.SetPixelFormat(ie8p);
    s->Log(Tr("Converted to 256 colors"));
    break;
  case 3:
    bmp.SetPixelFormat(ie24RGB);
    s->Log(Tr("Converted to 24 bit"));
    break;
  case 4:
    bmp.SetPixelFormat(ie32RGB);
    s->Log(Tr("Converted to 32 bit"));
    break;
  default:
    break;
  }

  TIOParams* p = bmp.Params();
  if (O.StripMetaData)
    p->ResetInfo({ierAnnotations, ierDicomTags, ierEXIF, ierIPTC, ierXMP, ierOtherTextMeta});
  p->SetJPEG_Quality(O.Quality);
  p->SetJ2000_Quality(double(O.Quality));
  p->SetDICOM_JPEGQuality(O.Quality);
  p->SetPNG_Compression(O.PNGCompression);
  p->SetTIFF_Compression(O.TIFF);
  p->SetDICOM_Compression(O.Dicom);

  s->Log(Format1(Tr("Saving  %s ..."), Dest));
  // The writer's own answer says whether the file was written (an old file of that name proves
  // nothing).
  const bool saved = bmp.Write(Dest, p);
  s->Log(saved ? Tr("File saved!") : Tr("SAVE ERROR!"));
  s->Log(std::string());
}
