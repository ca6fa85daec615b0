// The main window's file work: reading and writing image files on a worker while the window goes
// on, the errors they end with, and the errors its views and hosts report.
#include <QLabel>
#include <QMetaObject>
#include <QPointer>
#include <QProgressBar>
#include <QToolButton>
#include <QWidget>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "app/file_job.h"
#include "app/main_form.h"
#include "app/message_dlg.h"
#include "app/translation.h"
#include "app/qt_text.h"
#include "bitmap/bitmap.h"
#include "components/vevozad_io.h"
#include "components/vevozad_proc.h"
#include "core/shell_operations.h"
#include "io/detect.h"
#include "io/file_formats.h"
#include "io/io_params.h"
#include "platform/gui/control_host.h"
#include "platform/rtl/errors.h"
#include "view/vevozad_view.h"
#include "platform/rtl/sysutils.h"

namespace {

// The layered format keeps its layers in a view: it is read into a view of the job's own.
bool IsLayeredFile(const std::string& FileName) {
  return IEFileTypeOfFileName(FileName) == iofPXL || FindFileFormat(FileName, 0) == iofPXL;
}

} // namespace

std::string TMainForm::FileErrorText(const std::string& What, const std::string& FileName,
                                     const std::string& Reason, bool NotAvailable) {
  if (NotAvailable) return Reason;
  // A message that ends in a colon is a heading: the path goes on a line of its own, and why on
  // the next one.
  if (!What.empty() && What.back() == ':')
    return Translate(What) + "\n" + FileName + (Reason.empty() ? std::string() : "\n" + Reason);
  return Translate(What) + " " + FileName + ": " + Reason;
}

// ---- Running a job ----

QWidget* TMainForm::CancelWorkButton() const { return btnCancelWork; }

void TMainForm::CancelFileWork() {
  if (fJob) fJob->Cancel();
  if (fFileOperation) fFileOperation->Cancel();
}

void TMainForm::Guarded(const std::function<void()>& Fn) {
  try {
    Fn();
  } catch (const std::exception& e) {
    ShowMessageDlg(e.what(), mtError, mbOK);
  }
}

void TMainForm::RunFileJob(std::unique_ptr<TFileJob> Job, bool ShowProgress,
                           std::function<void(std::unique_ptr<TFileJob>)> Then) {
  if (ShowProgress) Job->OnProgress = [this](int32_t Percent) { ProgressBar1->setValue(Percent); };
  Job->OnDone = [this, Then = std::move(Then)] {
    std::unique_ptr<TFileJob> job = std::move(fJob);
    ProgressBar1->hide();
    btnCancelWork->hide();
    UpdateStatusText(false);
    if (fCloseAfterWork) {
      fCloseAfterWork = false;
      QMetaObject::invokeMethod(this, [this] { close(); }, Qt::QueuedConnection);
    }
    // The job goes once what follows has taken what it needs of it.
    Guarded([&] { Then(std::move(job)); });
  };
  const std::string doing = Job->Kind() == TFileJob::fjLoad ? "Reading" : "Writing";
  lblStatus->setText(Q("  " + Translate(doing) + " " + ExtractFileName(Job->FileName()) + "..."));
  ProgressBar1->setValue(0);
  ProgressBar1->show();
  btnCancelWork->show();
  fJob = std::move(Job);
  // The end always comes from the event loop, never inside Start.
  fJob->Start();
}

// ---- Reading ----

void TMainForm::ReadImageFile(const std::string& FileName, const std::string& What, int32_t ReducedSide,
                              std::function<void(TLoadedFile*)> Then) {
  auto fail = [What, FileName](const std::string& Reason, bool NotAvailable) {
    ShowMessageDlg(FileErrorText(What, FileName, Reason, NotAvailable), mtError, mbOK);
  };
  // A folder is no file to read: say so rather than how a read of it failed.
  std::error_code ec;
  if (std::filesystem::is_directory(std::filesystem::u8path(FileName), ec)) {
    ShowMessageDlg(Translate("Not an image file:") + " " + FileName, mtError, mbOK);
    Then(nullptr);
    return;
  }
  // A video is not read: its view plays it (StartVideo).
  if (IsVideoFile(FileName)) {
    TLoadedFile loaded;
    loaded.Video = true;
    Then(&loaded);
    return;
  }
  std::unique_ptr<TFileJob> job;
  if (IsLayeredFile(FileName)) {
    job = TFileJob::LoadLayers(FileName);
  } else {
    job = TFileJob::Load(FileName);
    if (fReloadFrame >= 0) job->Params()->SetImageIndex(fReloadFrame);
    if (ReducedSide > 0) {
      TIOParams* p = job->Params();
      p->SetJPEG_Scale(ioJPEG_AUTOCALC);
      p->SetLoadToWidth(ReducedSide);
      p->SetLoadToHeight(ReducedSide);
    }
  }
  // A reduced read is short: its progress would only take time from it.
  RunFileJob(std::move(job), ReducedSide <= 0, [fail, Then](std::unique_ptr<TFileJob> Job) {
    TLoadedFile loaded;
    if (Job->Succeeded() || Job->Partial()) {
      if (Job->Partial()) loaded.Incomplete = Job->Reason();
      if (Job->Layered()) loaded.Layers = Job->TakeLayers();
      else loaded.Job = std::move(Job);
      Then(&loaded);
      return;
    }
    if (!Job->Cancelled()) fail(Job->Reason(), Job->NotAvailable());
    Then(nullptr);
  });
}

void TMainForm::ShowLoaded(TCloseTabSheet* Sheet, TLoadedFile& Loaded) {
  Sheet->Incomplete = Loaded.Incomplete;
  Sheet->FileWidth = Loaded.Job ? Loaded.Job->FileWidth() : 0;
  Sheet->FileHeight = Loaded.Job ? Loaded.Job->FileHeight() : 0;
  TVevozAdView* V = Sheet->View();
  LeaveVideo(V);
  if (Loaded.Video) {
    V->LayersClear(true);
    V->Proc()->ClearAllUndo();
    V->Proc()->ClearAllRedo();
    V->IO()->Params()->SetDefaultParams();
    StartVideo(V, Sheet->TheFileName);
    return;
  }
  // The picture being replaced goes first (clearing the layers would paint all of it over), and
  // its memory is given back once the new one is on the screen.
  if (!Loaded.Layers) {
    auto old = std::make_shared<TIEBitmap>();
    V->IEBitmap()->Swap(old.get());
    QMetaObject::invokeMethod(this, [old]() mutable { old.reset(); }, Qt::QueuedConnection);
  }
  V->LayersClear(true);
  V->Proc()->ClearAllUndo();
  V->Proc()->ClearAllRedo();
  if (Loaded.Layers) {
    Loaded.Layers->MoveContentTo(V);
  } else {
    // The view's own component takes the picture as a load of its own: the view hears of it
    // (transitions) and refreshes.
    V->IO()->AdoptLoadedImage(Loaded.Job->Image(), *Loaded.Job->Params(), true);
  }
  NoteReadSize(Sheet);
  // A file shown in place of a playing one starts its own play from its first frame's delay.
  V->SetPlaying(false);
  V->SetPlaying(V->IO()->Params()->ImageCount() > 1);
}

// ---- A step: the reduced picture first, the whole image after ----

void TMainForm::StepToFile(const std::string& FileName) {
  // The picture being left needs its whole image no more...
  TCloseTabSheet* sheet = ActivePage();
  const bool leftReduced = fFullJob && fFullSheet == sheet;
  fFullJob.reset();
  fFullSheet = nullptr;
  int32_t side = 0;
  if (sheet && FindFileFormat(FileName, 0) == iofJPEG)
    side = std::max(sheet->View()->ClientWidth(), sheet->View()->ClientHeight());
  QPointer<TCloseTabSheet> stepped(sheet);
  ReplaceActiveImage(FileName, false, 0, 0, 0, 0, kOpenFailed, side, [this, stepped, leftReduced, FileName] {
    TCloseTabSheet* sheet = stepped.data();
    if (sheet && leftReduced && sheet->TheFileName != FileName) {
      // ...unless the step failed and it stays.
      fFullSheet = sheet;
      StartFullImage();
      return;
    }
    if (!sheet || fFullSheet != sheet) return;
    // The reduced picture is on the screen before the worker takes the processor.
    sheet->Host()->Sync();
    sheet->Host()->Viewport()->repaint();
    StartFullImage();
  });
}

void TMainForm::StartFullImage() {
  TCloseTabSheet* sheet = fFullSheet.data();
  if (!sheet) return;
  fFullJob = TFileJob::Load(sheet->TheFileName);
  fFullJob->OnDone = [this] {
    FullImageDone();
    // A command that waited for the whole image runs now.
    if (std::function<void()> command = std::move(fAfterFullImage)) {
      fAfterFullImage = nullptr;
      Guarded(command);
    }
  };
  fFullJob->Start();
}

void TMainForm::FullImageDone() {
  std::unique_ptr<TFileJob> job = std::move(fFullJob);
  TCloseTabSheet* sheet = fFullSheet.data();
  fFullSheet = nullptr;
  if (!job || !sheet || sheet->TheFileName != job->FileName()) return;
  TVevozAdView* V = sheet->View();
  V->SetZoomFilter(TResampleFilter(fS.ZoomFilter));
  if (!job->Succeeded() && !job->Partial()) {
    // The reduced picture stays, and says so; the reason is shown as for an open.
    sheet->Incomplete = Translate("reduced picture:") + " " + job->Reason();
    UpdateStatusText(false);
    ShowMessageDlg(FileErrorText(kOpenFailed, job->FileName(), job->Reason(), job->NotAvailable()), mtError, mbOK);
    return;
  }
  // The window keeps showing the same part at the same size, now from the whole image.
  const double scale = double(V->IEBitmap()->Width()) / std::max(job->Image()->Width(), 1);
  const double zoom = V->Zoom() * scale;
  const int32_t vx = V->ViewX(), vy = V->ViewY();
  const bool edited = sheet->Modified();
  // The same picture: no transition.
  V->IO()->AdoptLoadedImage(job->Image(), *job->Params(), false);
  sheet->Incomplete = job->Partial() ? job->Reason() : std::string();
  sheet->FileWidth = job->FileWidth();
  sheet->FileHeight = job->FileHeight();
  NoteReadSize(sheet);
  if (fZoomToFit && sheet == ActivePage()) {
    FitActive();
  } else {
    V->SetZoom(zoom);
    V->SetViewXY(vx, vy);
  }
  // The whole picture in place of its reduction is the same image: no edit.
  if (!edited) sheet->MarkSaved();
  UpdateStatusText(false);
}

void TMainForm::PlaceLoaded(TIEBitmap* Bitmap, TLoadedFile& Loaded) {
  if (Loaded.Layers) Loaded.Layers->LayersSaveMergedTo(Bitmap, false);
  else Bitmap->Swap(Loaded.Job->Image());
}

// ---- Writing ----

void TMainForm::SaveActiveImage(std::function<void(bool, const std::string&)> Then) {
  TVevozAdView* V = ActiveVevozAdView();
  TCloseTabSheet* p = ActivePage();
  const std::string name = p->TheFileName;
  QPointer<TCloseTabSheet> page(p);
  // The image is saved: the tab says so.
  auto written = [this, page] {
    if (!page) return;
    page->MarkSaved();
    if (page == ActivePage()) UpdateActiveTabCaption();
  };
  auto then = [name, written, Then](std::unique_ptr<TFileJob> Job) {
    if (Job->Cancelled()) {
      Then(false, std::string());
      return;
    }
    if (!Job->Succeeded()) {
      Then(false, FileErrorText("Cannot save", name, Job->Reason(), Job->NotAvailable()));
      return;
    }
    written();
    Then(true, std::string());
  };
  // The worker writes a copy: the view stays usable meanwhile. The layered format keeps the
  // layers (a copy of them); any other format gets one merged picture. A failed or cancelled
  // write leaves the file as it was.
  if (IEFileTypeOfFileName(name) == iofPXL) {
    RunFileJob(TFileJob::SaveLayers(name, V), true, then);
    return;
  }
  auto image = std::make_unique<TIEBitmap>();
  if (V->LayersCount() > 1) V->LayersSaveMergedTo(image.get(), false);
  else image->Assign(V->IEBitmap());
  RunFileJob(TFileJob::Save(name, std::move(image), *V->IO()->Params()), true, then);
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
