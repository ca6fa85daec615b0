// The main window's file work: reading and writing image files on a worker while the window
// waits, the errors they end with, and the errors its views and hosts report.
#include <QEventLoop>
#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QToolButton>

#include <algorithm>
#include <filesystem>

#include "app/file_job.h"
#include "app/main_form.h"
#include "app/message_dlg.h"
#include "app/translation.h"
#include "bitmap/bitmap.h"
#include "components/vevozad_io.h"
#include "components/vevozad_proc.h"
#include "io/detect.h"
#include "io/file_formats.h"
#include "io/io_params.h"
#include "platform/rtl/errors.h"
#include "view/vevozad_view.h"

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

std::string FileNamePart(const std::string& p) {
  const size_t s = p.find_last_of('/');
  return s == std::string::npos ? p : p.substr(s + 1);
}

// The layered format keeps its layers in a view: it is read and written on the GUI thread.
bool IsLayeredFile(const std::string& FileName) {
  return IEFileTypeOfFileName(FileName) == iofPXL || FindFileFormat(FileName, 0) == iofPXL;
}

} // namespace

std::string TMainForm::FileErrorText(const std::string& What, const std::string& FileName,
                                     const std::string& Reason, bool NotAvailable) {
  if (NotAvailable) return Reason;
  return Translate(What) + " " + FileName + ": " + Reason;
}

// ---- Running a job ----

QWidget* TMainForm::CancelWorkButton() const { return btnCancelWork; }

void TMainForm::CancelFileWork() {
  if (fJob) fJob->Cancel();
}

void TMainForm::RunFileJob(TFileJob& Job) {
  QEventLoop loop;
  Job.OnProgress = [this](int32_t Percent) { ProgressBar1->setValue(Percent); };
  Job.OnDone = [&loop] { loop.quit(); };
  fJob = &Job;
  const std::string doing = Job.Kind() == TFileJob::fjLoad ? "Reading" : "Writing";
  lblStatus->setText(Q("  " + Translate(doing) + " " + FileNamePart(Job.FileName()) + "..."));
  ProgressBar1->setValue(0);
  ProgressBar1->show();
  btnCancelWork->show();
  Job.Start();
  // The end always comes from the event loop, never inside Start.
  if (Job.Running()) loop.exec();
  fJob = nullptr;
  ProgressBar1->hide();
  btnCancelWork->hide();
  UpdateStatusText(false);
  if (fCloseAfterWork) {
    fCloseAfterWork = false;
    QMetaObject::invokeMethod(this, [this] { close(); }, Qt::QueuedConnection);
  }
}

// ---- Reading ----

bool TMainForm::ReadImageFile(const std::string& FileName, const std::string& What, TLoadedFile& Loaded) {
  auto fail = [&](const std::string& Reason, bool NotAvailable) {
    ShowMessageDlg(FileErrorText(What, FileName, Reason, NotAvailable), mtError, mbOK);
    return false;
  };
  // Video playback comes with its own part of the program.
  if (IsVideoFile(FileName)) return fail("TIEDirectShow is not available yet", true);
  if (IsLayeredFile(FileName)) {
    Loaded.Layers = std::make_unique<TVevozAdView>();
    TVevozAdIO* io = Loaded.Layers->IO();
    io->SetAutoAdjustDPI(true);
    io->Params()->SetEnableAdjustOrientation(true);
    bool ok = false;
    try {
      ok = io->LoadFromFile(FileName, true);
    } catch (const std::exception&) {
      ok = false; // the component keeps the reason
    }
    if (ok) return true;
    const std::string reason = io->LastError().empty() ? "No image was read" : io->LastError();
    return fail(reason, io->LastErrorIsNotAvailable());
  }
  Loaded.Job = TFileJob::Load(FileName);
  RunFileJob(*Loaded.Job);
  if (Loaded.Job->Succeeded()) return true;
  if (Loaded.Job->Cancelled()) return false;
  if (Loaded.Job->Partial()) {
    Loaded.Incomplete = Loaded.Job->Reason();
    return true;
  }
  return fail(Loaded.Job->Reason(), Loaded.Job->NotAvailable());
}

void TMainForm::ShowLoaded(TVevozAdView* V, TLoadedFile& Loaded) {
  V->LayersClear(true);
  V->Proc()->ClearAllUndo();
  V->Proc()->ClearAllRedo();
  if (Loaded.Layers) {
    Loaded.Layers->MoveContentTo(V);
  } else {
    // What the view's own component does around a load: tell the view (transitions), then
    // refresh it as after a load.
    V->DoIONotify(ieftBeforeLoad);
    V->IO()->Params()->Assign(Loaded.Job->Params());
    V->IEBitmap()->Swap(Loaded.Job->Image());
    V->SetUpdateReason(ieurIO);
    V->Update();
    V->ImageChange(0);
    V->DoIONotify(ieftAfterLoad);
  }
  V->SetPlaying(V->IO()->Params()->ImageCount() > 1);
}

void TMainForm::PlaceLoaded(TIEBitmap* Bitmap, TLoadedFile& Loaded) {
  if (Loaded.Layers) Loaded.Layers->LayersSaveMergedTo(Bitmap, false);
  else Bitmap->Swap(Loaded.Job->Image());
}

// ---- Writing ----

bool TMainForm::SaveActiveImage() {
  TVevozAdView* V = ActiveVevozAdView();
  TCloseTabSheet* p = ActivePage();
  const std::string& name = p->TheFileName;
  if (IEFileTypeOfFileName(name) == iofPXL) {
    TVevozAdIO* io = V->IO();
    io->SaveToFile(name);
    if (io->Aborting())
      throw EIEException(FileErrorText("Cannot save", name, io->LastError(), io->LastErrorIsNotAvailable()));
  } else {
    // The worker writes a copy: the view stays usable meanwhile. Several layers go as one merged
    // picture, and a failed write leaves them as they were.
    auto image = std::make_unique<TIEBitmap>();
    if (V->LayersCount() > 1) V->LayersSaveMergedTo(image.get(), false);
    else image->Assign(V->IEBitmap());
    auto job = TFileJob::Save(name, std::move(image), *V->IO()->Params());
    RunFileJob(*job);
    if (job->Cancelled()) return false;
    if (!job->Succeeded()) throw EIEException(FileErrorText("Cannot save", name, job->Reason(), job->NotAvailable()));
  }
  V->SetModified(false);
  UpdateActiveTabCaption();
  return true;
}

// ---- Errors of the views and their hosts ----

void TMainForm::ReportControlError(const std::string& Message) {
  if (std::find(fControlErrors.begin(), fControlErrors.end(), Message) != fControlErrors.end()) return;
  fControlErrors.push_back(Message);
  // Not from inside the control's event (it may be a paint): from the event loop.
  QMetaObject::invokeMethod(
      this,
      [this, Message] {
        ShowMessageDlg(Message, mtError, mbOK);
        fControlErrors.erase(std::find(fControlErrors.begin(), fControlErrors.end(), Message));
      },
      Qt::QueuedConnection);
}
