#include "app/file_job.h"

#include <atomic>
#include <exception>
#include <string>
#include <utility>

#include "app/background_task.h"
#include "bitmap/bitmap.h"
#include "components/vevozad_io.h"
#include "io/detect.h"
#include "io/file_formats.h"
#include "io/io_params.h"
#include "io/zip_archive.h"
#include "platform/gui/queued_call.h"
#include "platform/rtl/errors.h"
#include "view/vevozad_view.h"

namespace {

// The component of a job. A worker clears Aborting as its operation begins, so a cancel that
// came just before would be lost: the request is kept here and set again at every progress
// report, which the codec sees at the next one.
class TJobIO : public TVevozAdIO {
public:
  explicit TJobIO(TIEBitmap* Target) { SetAttachedIEBitmap(Target); }
  ~TJobIO() override { WaitThreads(false); }
  void RequestCancel() {
    fCancel.store(true);
    SetAborting(true);
  }
  void DoIntProgress(TObject* Sender, int32_t per) override {
    if (fCancel.load()) SetAborting(true);
    TVevozAdIO::DoIntProgress(Sender, per);
  }

private:
  std::atomic<bool> fCancel{false};
};

TJobIO* JobIO(const std::unique_ptr<TVevozAdIO>& IO) { return static_cast<TJobIO*>(IO.get()); }

} // namespace

TFileJob::TFileJob(TKind Kind, const std::string& FileName, std::unique_ptr<TIEBitmap> Image)
    : fKind(Kind), fFileName(FileName), fImage(std::move(Image)) {
  fIO = std::make_unique<TJobIO>(fImage.get());
}

std::unique_ptr<TFileJob> TFileJob::Load(const std::string& FileName) {
  auto job = std::unique_ptr<TFileJob>(new TFileJob(fjLoad, FileName, std::make_unique<TIEBitmap>()));
  // What the program's views load with. Pixels are made square once the file's own size is
  // known (Finish).
  job->fAdjustDPI = true;
  job->fIO->Params()->SetEnableAdjustOrientation(true);
  return job;
}

std::unique_ptr<TFileJob> TFileJob::LoadLayers(const std::string& FileName) {
  auto job = std::unique_ptr<TFileJob>(new TFileJob(fjLoad, FileName, std::make_unique<TIEBitmap>()));
  job->fLayers = std::make_unique<TVevozAdView>();
  TVevozAdIO* io = job->fLayers->IO();
  io->SetAutoAdjustDPI(true);
  io->Params()->SetEnableAdjustOrientation(true);
  return job;
}

std::unique_ptr<TFileJob> TFileJob::Save(const std::string& FileName, std::unique_ptr<TIEBitmap> Image,
                                         const TIOParams& Params) {
  auto job = std::unique_ptr<TFileJob>(new TFileJob(fjSave, FileName, std::move(Image)));
  job->fIO->Params()->Assign(&Params);
  return job;
}

std::unique_ptr<TFileJob> TFileJob::SaveLayers(const std::string& FileName, TVevozAdView* Source) {
  auto job = std::unique_ptr<TFileJob>(new TFileJob(fjSave, FileName, std::make_unique<TIEBitmap>()));
  job->fLayers = std::make_unique<TVevozAdView>();
  // Held before the copy: nothing refreshes the job's view from now on, here or on the worker.
  job->fLayers->LockUpdate();
  job->fLayers->SetFilledOnWorker(true);
  job->fLayers->Assign(Source);
  return job;
}

std::unique_ptr<TFileJob> TFileJob::SaveTurnedJpeg(const std::string& FileName, int32_t Transform, int32_t Width,
                                                   int32_t Height) {
  auto job = std::unique_ptr<TFileJob>(new TFileJob(fjSave, FileName, std::make_unique<TIEBitmap>()));
  job->fTurn = Transform;
  job->fTurnWidth = Width;
  job->fTurnHeight = Height;
  return job;
}

TFileJob::~TFileJob() {
  if (fRunning) {
    fLayersCancel.store(true);
    JobIO(fIO)->RequestCancel();
  }
  // The worker of a layered load ends at its next layer.
  fTask.reset();
  IECancelQueuedCalls(this);
  // The component waits for its worker and drops the notifications that have not run yet.
  fIO.reset();
}

TIOParams* TFileJob::Params() const { return fLayers ? fLayers->IO()->Params() : fIO->Params(); }

std::unique_ptr<TIEBitmap> TFileJob::TakeImage() { return std::move(fImage); }

std::unique_ptr<TVevozAdView> TFileJob::TakeLayers() {
  if (!fLayers || fKind != fjLoad || fRunning || !fSucceeded) return nullptr;
  fLayers->SetFilledOnWorker(false);
  fLayers->UnlockUpdate();
  return std::move(fLayers);
}

bool TFileJob::Partial() const {
  return fKind == fjLoad && !fSucceeded && !fCancel && !fNotAvailable && fImage && !fImage->IsEmpty();
}

void TFileJob::Start() {
  if (fRunning) return;
  fRunning = true;
  if (fLayers) {
    StartLayers();
    return;
  }
  if (fTurn >= 0) {
    StartTurn();
    return;
  }
  fStarting = true;
  fIO->SetAsyncMode(true);
  fIO->OnProgress = [this](TObject*, int32_t Percent) {
    if (fRunning && OnProgress) OnProgress(Percent);
  };
  // A worker's finish notification is the last thing it does with the component.
  fIO->OnFinishWork = [this](TObject*) {
    if (!fStarting && fRunning) Finish();
  };
  try {
    if (fKind == fjLoad) {
      // The content names the format (an extension may lie); the extension serves formats
      // without a signature. Neither: the component's own search, which says why it failed.
      // A name inside a ZIP archive is told by the archive's content.
      std::string archive, item;
      IESplitZipPath(fFileName, archive, item);
      int32_t id = FindFileFormat(archive, 0);
      if (id == iofUnknown) id = IEFileTypeOfFileName(fFileName);
      if (id == iofUnknown) fIO->LoadFromFile(fFileName, true);
      else fIO->LoadFromFile(fFileName, id);
    } else {
      fIO->SaveToFile(fFileName);
    }
  } catch (const std::exception&) {
    // The component keeps the reason (LastError).
  }
  fStarting = false;
  // Failed before a worker took it, or a format the component runs on the calling thread: the
  // end is told from the event loop all the same.
  if (fIO->AsyncRunning() == 0)
    IEQueueCall(this, [this] {
      if (fRunning) Finish();
    });
}

void TFileJob::StartLayers() {
  // The view is filled (or written) on the worker: nothing refreshes it until it is taken
  // (TakeLayers). A save's view is held so from its making.
  if (fKind == fjLoad) {
    fLayers->LockUpdate();
    fLayers->SetFilledOnWorker(true);
  }
  TVevozAdIO* io = fLayers->IO();
  io->OnProgress = [this](TObject*, int32_t Percent) {
    // A cancel stops the work before the next layer: the layers read so far go with the job's
    // view, a file being written keeps its old content. The end of the work (100) is told from a
    // destructor and must not raise.
    if (Percent < 100 && fLayersCancel.load()) throw EIEException("The operation was aborted");
    IEQueueCall(this, [this, Percent] {
      if (fRunning && OnProgress) OnProgress(Percent);
    });
  };
  fTask = std::make_unique<TBackgroundTask>(
      [this, io] {
        try {
          if (fKind == fjLoad) {
            fLayersDone = io->LoadFromFile(fFileName, true);
          } else {
            io->SaveToFile(fFileName);
            fLayersDone = !io->Aborting();
          }
        } catch (const std::exception&) {
          fLayersDone = false; // the component keeps the reason
        }
      },
      [this](std::exception_ptr) { Finish(); });
  fTask->Start();
}

void TFileJob::StartTurn() {
  // The component runs the turn on the worker itself (not in its asynchronous mode): its answer
  // tells a refusal from a write that failed, which raises.
  fTask = std::make_unique<TBackgroundTask>(
      [this] {
        try {
          fTurned = fIO->TurnFileJpeg(fFileName, fTurn, fTurnWidth, fTurnHeight);
          fRefused = !fTurned;
        } catch (const std::exception&) {
          fTurned = false; // the component keeps the reason
        }
      },
      [this](std::exception_ptr) { Finish(); });
  fTask->Start();
}

void TFileJob::Cancel() {
  if (!fRunning) return;
  fCancel = true;
  fLayersCancel.store(true);
  JobIO(fIO)->RequestCancel();
}

void TFileJob::Finish() {
  if (fLayers) {
    fRunning = false;
    TVevozAdIO* io = fLayers->IO();
    fSucceeded = fLayersDone && !fCancel;
    fReason = fSucceeded ? std::string() : io->LastError();
    fNotAvailable = !fSucceeded && io->LastErrorIsNotAvailable();
    if (!fSucceeded && fReason.empty())
      fReason = fCancel ? "Cancelled" : fKind == fjLoad ? "No image was read" : "The file was not written";
    Done();
    return;
  }
  if (fTurn >= 0) {
    fRunning = false;
    // A file written is written, whatever came after; a cancel before that is no refusal.
    fSucceeded = fTurned;
    fRefused = fRefused && !fCancel;
    fReason = fSucceeded ? std::string() : fIO->LastError();
    fNotAvailable = !fSucceeded && fIO->LastErrorIsNotAvailable();
    if (!fSucceeded && fReason.empty()) fReason = fCancel ? "Cancelled" : "The file was not written";
    Done();
    return;
  }
  fIO->WaitThreads(false);
  fRunning = false;
  fReason = fIO->LastError();
  fNotAvailable = fIO->LastErrorIsNotAvailable();
  const bool done = !fIO->Aborting() && (fKind == fjSave || (fImage && !fImage->IsEmpty()));
  fSucceeded = done && !fCancel;
  if (fSucceeded && fKind == fjLoad && fAdjustDPI) {
    TIOParams* p = fIO->Params();
    const int32_t w = p->Width(), h = p->Height();
    try {
      fIO->AdjustDPI();
      if (p->Width() != w || p->Height() != h) {
        fFileWidth = w;
        fFileHeight = h;
      }
    } catch (const std::exception& e) {
      fSucceeded = false;
      fReason = e.what();
    }
  }
  if (fSucceeded) fReason.clear();
  else if (fReason.empty()) fReason = fCancel ? "Cancelled" : fKind == fjLoad ? "No image was read" : "The file was not written";
  Done();
}

void TFileJob::Done() {
  if (OnDone) {
    // A copy: the handler may destroy the job.
    const std::function<void()> done = OnDone;
    done();
  }
}
