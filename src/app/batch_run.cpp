// The batch conversion run: the selected files one after the other, each converted on a worker,
// and the progress window with its log.
#include <QApplication>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QComboBox>
#include <QLineEdit>
#include <QCheckBox>
#include <QVBoxLayout>

#include <filesystem>

#include "app/app_files.h"
#include "app/background_task.h"
#include "app/batch_converter.h"
#include "app/up_down.h"
#include "app/message_dlg.h"
#include "app/translated_text.h"
#include "app/translation.h"
#include "bitmap/bitmap.h"
#include "browser/folder_mview.h"
#include "components/effects_chain.h"
#include "components/vevozad_io.h"
#include "core/file_helpers.h"
#include "core/settings.h"
#include "core/string_helpers.h"
#include "io/file_formats.h"
#include "io/io_params.h"
#include "platform/gui/queued_call.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/sysutils.h"
#include "processing/image_effect.h"

namespace {

// Text with its first "%s" (or "%d") replaced by Value.
std::string Format1(std::string Text, const std::string& Value) {
  size_t at = Text.find("%s");
  if (at == std::string::npos) at = Text.find("%d");
  if (at != std::string::npos) Text.replace(at, 2, Value);
  return Text;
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
  box.setWindowTitle(TranslatedQ("Information"));
  box.setIcon(QMessageBox::Information);
  box.setText(QString::fromStdString(
      Format1(Translate("The file %s already exists in the output folder. Rewrite the file?"), Dest)));
  QAbstractButton* yes = box.addButton(TranslatedQ("Yes"), QMessageBox::YesRole);
  QAbstractButton* no = box.addButton(TranslatedQ("No"), QMessageBox::NoRole);
  QAbstractButton* cancel = box.addButton(TranslatedQ("Cancel"), QMessageBox::RejectRole);
  QAbstractButton* all = box.addButton(TranslatedQ("Yes to all"), QMessageBox::YesRole);
  box.setEscapeButton(cancel);
  IEExecDialog(&box);
  QAbstractButton* c = box.clickedButton();
  if (c == yes) return oaYes;
  if (c == no) return oaNo;
  if (c == all) return oaYesToAll;
  return oaCancel;
}

// What every file of a run is converted with.
struct TConvertOptions {
  bool AdjustOrientation = false;
  TIEDicomCompression Dicom = iedcUncompressed;
  TIOTIFFCompression TIFF = ioTIFF_UNCOMPRESSED;
  int32_t PNGCompression = 0;
  int32_t Quality = 80;
  bool StripMetaData = false;
  int32_t OutputColor = 0;
};

// The texts of a conversion's log, translated on this thread when the run starts: the worker
// looks nothing up in the language tables, which this thread may load or switch meanwhile.
struct TConvertTexts {
  std::string Loading = Translate("Loading %s ..."), LoadError = Translate("LOAD ERROR:"),
              Loaded = Translate("Loaded image:"), ToBlackWhite = Translate("Converted to black & white"),
              To256 = Translate("Converted to 256 colors"), To24 = Translate("Converted to 24 bit"),
              To32 = Translate("Converted to 32 bit"), Saving = Translate("Saving  %s ..."),
              Saved = Translate("File saved!"), SaveError = Translate("SAVE ERROR!");
  // "Performing operation: <effect>" of each enabled effect of the run, in order.
  std::vector<std::string> Operations;
};

// The conversion of one image file, on a worker: Log takes each line of the log.
void ConvertImageFile(const std::string& Source, const std::string& Dest, const TConvertOptions& O,
                      const TIEImageEffectsList& Effects, const TConvertTexts& T,
                      const std::function<void(const std::string&)>& Log) {
  TIEBitmap bmp;
  bmp.SetParamsEnabled(true);
  Log(Format1(T.Loading, Source));
  bmp.Params()->SetEnableAdjustOrientation(O.AdjustOrientation);
  bool loaded = false;
  try {
    loaded = bmp.Read(Source, bmp.Params(), true);
  } catch (const std::exception&) {
    loaded = false;
  }
  if (!loaded) {
    Log(T.LoadError + " " + ExtractFileName(Source));
    Log(std::string());
    return;
  }
  Log(T.Loaded + " " + ExtractFileName(Source));

  if (Effects.Count() > 0) {
    TIEImageEffectsList* chain = bmp.EffectsChain();
    chain->SetEnabled(true);
    chain->Assign(&Effects);
    chain->Apply();
  }
  for (const std::string& line : T.Operations)
    Log(line);

  switch (O.OutputColor) {
  case 1:
    bmp.SetPixelFormat(ie1g);
    Log(T.ToBlackWhite);
    break;
  case 2:
    bmp.SetPixelFormat(ie8p);
    Log(T.To256);
    break;
  case 3:
    bmp.SetPixelFormat(ie24RGB);
    Log(T.To24);
    break;
  case 4:
    bmp.SetPixelFormat(ie32RGB);
    Log(T.To32);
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

  Log(Format1(T.Saving, Dest));
  // The writer's own answer says whether the file was written (an old file of that name proves
  // nothing).
  const bool saved = bmp.Write(Dest, p);
  Log(saved ? T.Saved : T.SaveError);
  Log(std::string());
}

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
    if (fConverting) fCancelLinePending = true;
    else Log(Translate("Cancelled!"));
    fCanceled = true;
  });
  connect(btnClose, &QPushButton::clicked, this, [this] { close(); });
  FormShow();
}

void TfrmStatus::FormShow() {
  setWindowTitle(TranslatedQ("Converting..."));
  btnClose->setText(TranslatedQ("Close"));
  btnCancel->setText(TranslatedQ("Cancel"));
}

void TfrmStatus::SetConverting(bool Value) {
  fConverting = Value;
  if (Value || !fCancelLinePending) return;
  fCancelLinePending = false;
  Log(Translate("Cancelled!"));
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

struct TfrmBatchConverter::TRun {
  std::vector<std::string> Files; // picked when the run started
  size_t Next = 0;
  int32_t Counter = 0;
  std::string OutputFolder, Ext;
  TConvertOptions Options;
  TIEImageEffectsList Effects;
  TConvertTexts Texts;
  bool OverwriteAll = false;
  // The file being converted; its log lines are queued to this thread tagged with the run.
  std::unique_ptr<TBackgroundTask> Task;
  ~TRun() {
    Task.reset();
    IECancelQueuedCalls(this);
  }
};

void TfrmBatchConverter::RunConversion() {
  // A second Start while a run goes on would mix two runs in one log.
  if (fRun) return;
  if (!fStatusForm) fStatusForm = new TfrmStatus(this);

  TVevozAdFolderMView* v = IEFolderMView1.get();
  std::string sourceFolder = v->Folder();
  const size_t slash = sourceFolder.find_last_of('/');
  sourceFolder = slash == std::string::npos ? std::string() : sourceFolder.substr(0, slash + 1);
  const std::string outputFolder = edtOutputFolder->text().toStdString();
  if (outputFolder.empty()) throw EIEException(Translate("Output path not specified!"));
  if (SameFolder(outputFolder, sourceFolder))
    throw EIEException(Translate("Input path and output path are the same!"));

  auto run = std::make_shared<TRun>();
  for (int32_t i = 0; i < v->ImageCount(); ++i)
    if (v->IsSelected(i)) run->Files.push_back(v->GetImageFileName(i));
  run->OutputFolder = outputFolder;
  run->Ext = IEExtractMaskExtension(OutputMask());
  TConvertOptions& o = run->Options;
  o.AdjustOrientation = RotationIndex() == 1;
  o.Dicom = DicomOfIndex(cmbDicomCompression->currentIndex());
  o.TIFF = TIOTIFFCompression(std::max(0, cmbTIFFCompression->currentIndex()));
  o.PNGCompression = std::max(0, cmbPNGCompression->currentIndex());
  o.Quality = updJPEGQuality->Position();
  o.StripMetaData = chkStripMetaData->isChecked();
  o.OutputColor = std::max(0, cmbOutputColor->currentIndex());
  BuildEffectsList(run->Effects);
  for (int32_t k = 0; k < run->Effects.Count(); ++k) {
    const TIEImageEffect* e = run->Effects.GetItem(k);
    if (e->Enabled)
      run->Texts.Operations.push_back(Translate("Performing operation:") + " " + e->Description(false));
  }
  IEGlobalSettings()->SetAutoSetBitDepth(true);

  TfrmStatus* s = fStatusForm;
  const int32_t total = int32_t(run->Files.size());
  s->ClearLog();
  s->ProgressBar1->setMinimum(0);
  s->ProgressBar1->setValue(0);
  s->SetCanceled(false);
  s->SetConverting(false);
  s->btnCancel->setEnabled(true);
  s->btnClose->setEnabled(false);
  s->ProgressBar1->setMaximum(std::max(0, total - 1));
  s->FormShow();
  s->show();

  fRun = std::move(run);
  btnStart->setEnabled(false);
  // The hourglass for the length of the run.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  ConvertNext();
}

void TfrmBatchConverter::ConvertNext() {
  try {
    ConvertNextFile();
  } catch (...) {
    FileConverted(std::current_exception());
  }
}

void TfrmBatchConverter::ConvertNextFile() {
  TfrmStatus* s = fStatusForm;
  TRun& r = *fRun;
  const int32_t total = int32_t(r.Files.size());
  while (!s->Canceled() && r.Next < r.Files.size()) {
    const std::string source = r.Files[r.Next++];
    ++r.Counter;
    s->setWindowTitle(QString::fromStdString(Format1(
        Format1(Translate("Processing Image %d of %d"), std::to_string(r.Counter)), std::to_string(total))));
    const std::string dest = IEAddBackSlash(r.OutputFolder) + IEExtractFileNameNoExt(source) + r.Ext;
    bool skip = false;
    if (IEIsReadableFileName(source, false) && IEFileExists(dest) && !r.OverwriteAll) {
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
        r.OverwriteAll = true;
        break;
      }
      if (s->Canceled()) break;
    }
    if (skip) continue;
    if (!IEIsReadableFileName(source, false)) {
      s->Log(Translate("Skipping non-image:") + " " + ExtractFileName(source));
      s->ProgressBar1->setValue(r.Counter - 1);
      continue;
    }
    // The file converts on a worker; its lines and its end come back to this thread in order.
    TRun* tag = &r;
    auto log = [s, tag](const std::string& Line) { IEQueueCall(tag, [s, Line] { s->Log(Line); }); };
    s->SetConverting(true);
    r.Task = std::make_unique<TBackgroundTask>(
        [source, dest, tag, log] { ConvertImageFile(source, dest, tag->Options, tag->Effects, tag->Texts, log); },
        [this](std::exception_ptr Error) { FileConverted(Error); });
    r.Task->Start();
    return;
  }
  EndRun();
}

void TfrmBatchConverter::FileConverted(std::exception_ptr Error) {
  TfrmStatus* s = fStatusForm;
  s->SetConverting(false);
  if (Error) {
    // A file that could not be converted ends the run in the error box; the log stays as it got.
    fRun.reset();
    QApplication::restoreOverrideCursor();
    btnStart->setEnabled(true);
    Guard([&] { std::rethrow_exception(Error); });
    return;
  }
  s->ProgressBar1->setValue(fRun->Counter - 1);
  ConvertNext();
}

void TfrmBatchConverter::EndRun() {
  TfrmStatus* s = fStatusForm;
  s->Log(Translate("Processing completed!"));
  s->btnCancel->setEnabled(false);
  s->btnClose->setEnabled(true);
  fRun.reset();
  QApplication::restoreOverrideCursor();
  btnStart->setEnabled(true);
}
