#pragma once
// TFileJob: one image file read or written on a worker thread, for the program's open, place,
// reload and save.
//
// A load goes into a bitmap of the job's own, so that the view it is meant for stays as it was
// until the caller takes the result; a save writes an image the caller handed over (a copy), so
// that the view may be shown and used meanwhile. The work runs in the I/O component's
// asynchronous mode: its progress and its end reach the GUI thread through the queued-call
// service, and OnProgress and OnDone run there. Cancel asks the component to abort, which the
// codec sees at its next progress report. Create, start and destroy a job on the GUI thread.
//
// A layered load (the layered format keeps its layers in a view) reads into a view of the job's
// own, not shown anywhere, on a worker of the thread pool; a cancel stops it at the next layer.
// A layered save writes a copy of the view's layers the same way; a cancel stops it at the next
// layer and leaves the file as it was. A turned save (a JPEG turned in its file) runs the same way
// too; a cancel before its write leaves the file as it was.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class TIEBitmap;
class TIOParams;
class TBackgroundTask;
class TVevozAdIO;
class TVevozAdView;

class TFileJob {
public:
  enum TKind : int { fjLoad = 0, fjSave = 1 };
  // A load of FileName: the format the content shows, else the extension's.
  static std::unique_ptr<TFileJob> Load(const std::string& FileName);
  // A load of FileName's layers into a view of the job's own (Layers); Params are that view's.
  static std::unique_ptr<TFileJob> LoadLayers(const std::string& FileName);
  // A save of Image (taken over) with a copy of Params; the format of the extension (as
  // TVevozAdIO::SaveToFile chooses it).
  static std::unique_ptr<TFileJob> Save(const std::string& FileName, std::unique_ptr<TIEBitmap> Image,
                                        const TIOParams& Params);
  // A save of a copy of Source's layers, with a copy of its parameters, in the layered format.
  static std::unique_ptr<TFileJob> SaveLayers(const std::string& FileName, TVevozAdView* Source);
  // A save of the JPEG file FileName turned in its place without decoding it
  // (TVevozAdIO::TurnFileJpeg: Transform after the file's own orientation, the result Width x
  // Height); Refused tells a turn that cannot give that picture.
  static std::unique_ptr<TFileJob> SaveTurnedJpeg(const std::string& FileName, int32_t Transform, int32_t Width,
                                                  int32_t Height);
  // Aborts a worker still running and waits for it; OnDone is not called then.
  ~TFileJob();
  TFileJob(const TFileJob&) = delete;
  TFileJob& operator=(const TFileJob&) = delete;

  // Starts the work; OnDone follows once (later, from the event loop or the queued-call pump),
  // also when the work failed at once.
  void Start();
  // Asks the worker to stop; the job then ends as cancelled, whatever the worker still did.
  void Cancel();
  TKind Kind() const { return fKind; }
  bool Layered() const { return fLayers != nullptr; }
  const std::string& FileName() const { return fFileName; }
  bool Running() const { return fRunning; }
  bool Cancelled() const { return fCancel; }

  // ---- After OnDone ----
  // Loaded with an image, or written.
  bool Succeeded() const { return fSucceeded; }
  // A load that failed but delivered an image (a truncated file decoded in part).
  bool Partial() const;
  // Why it failed (the component's LastError: after Cancel the codec's "The operation was
  // aborted" when it stopped, "Cancelled" when the work had ended anyway); empty after a success.
  const std::string& Reason() const { return fReason; }
  // The failure was a capability missing on this system (EIENotAvailable), not the file's fault.
  bool NotAvailable() const { return fNotAvailable; }
  // A turned save that left the file as it was because the turn cannot give the picture (the
  // file cannot be read or transformed, or a partial block row would go); Reason tells why. The
  // picture is to be coded anew.
  bool Refused() const { return fRefused; }
  // The image of a load and its parameters (owned by the job until taken).
  TIEBitmap* Image() const { return fImage.get(); }
  TIOParams* Params() const;
  std::unique_ptr<TIEBitmap> TakeImage();
  // The view of a layered load that succeeded, with the layers read (its updates are held until
  // it is taken); null otherwise.
  std::unique_ptr<TVevozAdView> TakeLayers();
  // The size the file gives its picture when its pixels were made square for unequal resolutions
  // (the image and Params then hold the stretched size); 0 when nothing was stretched.
  int32_t FileWidth() const { return fFileWidth; }
  int32_t FileHeight() const { return fFileHeight; }

  std::function<void(int32_t Percent)> OnProgress;
  std::function<void()> OnDone;

private:
  TFileJob(TKind Kind, const std::string& FileName, std::unique_ptr<TIEBitmap> Image);
  void Finish();
  void StartLayers();
  void StartTurn();
  void Done();

  TKind fKind;
  std::string fFileName;
  std::unique_ptr<TIEBitmap> fImage;
  std::unique_ptr<TVevozAdIO> fIO;
  std::unique_ptr<TVevozAdView> fLayers;
  std::unique_ptr<TBackgroundTask> fTask;
  std::atomic<bool> fLayersCancel{false};
  bool fLayersDone = false; // the worker read or wrote the layers
  bool fRunning = false;
  bool fStarting = false; // inside Start: a finish told on this thread is handled after it
  bool fCancel = false;
  bool fSucceeded = false;
  bool fNotAvailable = false;
  bool fAdjustDPI = false;
  // A turned save: its transform and the size of the result (fTurn -1: another kind of job), and
  // what the worker found (written, or refused; neither: it raised).
  int32_t fTurn = -1, fTurnWidth = 0, fTurnHeight = 0;
  bool fTurned = false, fRefused = false;
  int32_t fFileWidth = 0, fFileHeight = 0;
  std::string fReason;
};
