// The single-image I/O component in asynchronous mode: hand-off to workers, notifications that
// reach the GUI thread through the queued-call service (pumped by hand here), abort, cooperative
// pausing, and the lifetime of what a worker uses.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bitmap/bitmap.h"
#include "bmts_test_format.h"
#include "core/ie_streams.h"
#include "core/settings.h"
#include "io/file_formats.h"
#include "io/io_params.h"
#include "components/vevozad_io.h"
#include "platform/gui/queued_call.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"
#include "support/temp_files.h"

namespace {

using namespace pixtest;

// Holds codecs until the test lets them go, and tells the test when they have started.
struct TGate {
  std::mutex M;
  std::condition_variable C;
  bool Open = true;
  int Started = 0;
  void Enter() {
    std::unique_lock<std::mutex> l(M);
    ++Started;
    C.notify_all();
    C.wait(l, [&] { return Open; });
  }
  void WaitStarted(int N) {
    std::unique_lock<std::mutex> l(M);
    C.wait(l, [&] { return Started >= N; });
  }
  void Close() {
    std::lock_guard<std::mutex> l(M);
    Open = false;
  }
  void Release() {
    std::lock_guard<std::mutex> l(M);
    Open = true;
    C.notify_all();
  }
  void Reset() {
    std::lock_guard<std::mutex> l(M);
    Open = true;
    Started = 0;
  }
};
TGate gGate;

enum class TMode { Plain, Throw, SpinUntilAbort, StepUntilStopped };
TMode gMode = TMode::Plain;
std::atomic<bool> gSawAbort{false};
std::atomic<bool> gKeepStepping{true};
std::atomic<int> gSteps{0};
std::atomic<bool> gInReport{false}; // the stepping codec is inside a progress report
std::atomic<bool> gCodecDone{false};
std::atomic<int> gRunningSeenByCodec{-1};
TVevozAdIO* gComponent = nullptr;

void GatedRead(TStream* S, TIEBitmap* B, TIOParams* P, TProgressRec& R, bool) {
  gGate.Enter();
  if (gComponent) gRunningSeenByCodec = gComponent->AsyncRunning();
  switch (gMode) {
  case TMode::Throw:
    throw EIEException("codec failure");
  case TMode::SpinUntilAbort:
    for (int i = 0; i < 10000000; ++i)
      if (!IEDoProgress(R, i % 100)) {
        gSawAbort = true;
        break;
      }
    break;
  case TMode::StepUntilStopped:
    for (int i = 0; i < 10000000 && gKeepStepping.load(); ++i) {
      gInReport = true;
      IEDoProgress(R, i % 100);
      gInReport = false;
      ++gSteps;
    }
    break;
  case TMode::Plain:
    break;
  }
  uint8_t h[12];
  int32_t w = 0, ht = 0;
  if (S->Read(h, 12) != 12 || std::memcmp(h, "BMTS", 4) != 0) {
    *R.Aborting = true;
    gCodecDone = true;
    return;
  }
  std::memcpy(&w, h + 4, 4);
  std::memcpy(&ht, h + 8, 4);
  P->SetWidth(w);
  P->SetHeight(ht);
  B->Allocate(w, ht, ie24RGB);
  for (int32_t y = 0; y < ht; ++y)
    if (S->Read(B->GetScanLine(y), int64_t(w) * 3) != int64_t(w) * 3) *R.Aborting = true;
  IEDoProgress(R, 100);
  gCodecDone = true;
}

void PlainWrite(TStream* S, TIEBitmap* B, TIOParams*, TProgressRec&) {
  WriteBmts(S, B);
}

// Records the notifications (they come from a worker) and where OnFinishWork and OnProgress ran.
class TAsyncIO : public TVevozAdIO {
public:
  // The overridden notifications run on the workers: they must be done before this part goes.
  ~TAsyncIO() override { WaitThreads(false); }
  explicit TAsyncIO(TIEBitmap* Target) {
    SetAttachedIEBitmap(Target);
    SetAsyncMode(true);
    OnFinishWork = [this](TObject* Sender) {
      EXPECT_EQ(Sender, this);
      FinishThreads.push_back(std::this_thread::get_id());
    };
    OnProgress = [this](TObject*, int32_t per) {
      ProgressThreads.push_back(std::this_thread::get_id());
      Progress.push_back(per);
    };
  }
  void DoWorkStart(TIEIOWorkType W) override {
    {
      std::lock_guard<std::mutex> l(LogLock);
      Log.push_back(W);
    }
    TVevozAdIO::DoWorkStart(W);
  }
  void DoFinishWork(TIEIOWorkType W) override {
    {
      std::lock_guard<std::mutex> l(LogLock);
      Log.push_back(W);
    }
    TVevozAdIO::DoFinishWork(W);
  }
  std::vector<TIEIOWorkType> Notifications() {
    std::lock_guard<std::mutex> l(LogLock);
    return Log;
  }

  std::vector<std::thread::id> FinishThreads, ProgressThreads; // GUI thread only
  std::vector<int32_t> Progress;

private:
  std::mutex LogLock;
  std::vector<TIEIOWorkType> Log;
};

class AsyncIO : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(fDir.Ok());
    fDir.UseAsConfigHome();
    RegisterFileFormats();
    IESetFileFormatProcedures(iofBMP, GatedRead, PlainWrite);
    gMode = TMode::Plain;
    gSawAbort = false;
    gKeepStepping = true;
    gSteps = 0;
    gInReport = false;
    gCodecDone = false;
    gRunningSeenByCodec = -1;
    gComponent = nullptr;
    gGate.Reset();
    while (IEProcessQueuedCalls() > 0) {
    }
  }
  void TearDown() override {
    gGate.Release();
    while (IEProcessQueuedCalls() > 0) {
    }
    RegisterFileFormats();
  }
  std::string WriteFile(const std::string& Name, const std::string& Data) {
    const std::string p = fDir.File(Name);
    WriteFileText(p, Data);
    return p;
  }
  TTempDir fDir{"pixmora-vioa"};
};

} // namespace

TEST_F(AsyncIO, ABitmapOfItsOwnNeverHandsOff) {
  TVevozAdIO io;
  io.SetAsyncMode(true);
  std::string bad = "BMTS";
  TIEMemStream m(bad.data(), int64_t(bad.size()));
  EXPECT_FALSE(io.LoadFromStreamBMP(&m)); // the real result, not the hand-off's True
  EXPECT_EQ(io.AsyncRunning(), 0);
  EXPECT_EQ(IEQueuedCallCount(), 0);
}

TEST_F(AsyncIO, AHandedOffLoadReturnsAtOnceAndFinishesOnTheGUIThread) {
  const std::string name = WriteFile("a.bmp", EncodeBmts(3, 2, 7));
  TIEBitmap target;
  TAsyncIO io(&target);
  gGate.Close();
  EXPECT_TRUE(io.LoadFromFileBMP(name));
  EXPECT_EQ(io.AsyncRunning(), 1); // registered before it runs
  EXPECT_EQ(io.ThreadsCount(), 1);
  EXPECT_FALSE(io.IsInsideAsyncThreads());
  gGate.Release();
  io.WaitThreads(false);
  EXPECT_EQ(io.AsyncRunning(), 0);
  EXPECT_FALSE(io.Aborting());
  EXPECT_EQ(target.Width(), 3);
  EXPECT_TRUE(io.FinishThreads.empty()); // waits for the GUI thread's pump
  IEProcessQueuedCalls();
  ASSERT_EQ(io.FinishThreads.size(), 1u);
  EXPECT_EQ(io.FinishThreads[0], std::this_thread::get_id());
  ASSERT_FALSE(io.Progress.empty());
  EXPECT_EQ(io.Progress.back(), 100);
  for (auto id : io.ProgressThreads)
    EXPECT_EQ(id, std::this_thread::get_id());
  EXPECT_EQ(io.Notifications(), (std::vector<TIEIOWorkType>{ieftBeforeLoad, ieftAfterLoad}));
}

TEST_F(AsyncIO, FailuresInAWorkerSetAbortingAndStillFinish) {
  struct TCase {
    const char* Name;
    TMode Mode;
    std::string File; // empty: a missing file
    std::vector<TIEIOWorkType> Expected;
  };
  const std::vector<TCase> cases = {
      {"missing file", TMode::Plain, "", {ieftAborted}},
      {"unreadable content", TMode::Plain, "BMTS", {ieftBeforeLoad, ieftAfterLoad}},
      {"codec raises", TMode::Throw, EncodeBmts(2, 2, 0), {ieftBeforeLoad, ieftAfterLoad}},
  };
  for (const TCase& c : cases) {
    gMode = c.Mode;
    const std::string name = c.File.empty() ? fDir.File("missing.bmp") : WriteFile("f.bmp", c.File);
    TIEBitmap target;
    TAsyncIO io(&target);
    EXPECT_TRUE(io.LoadFromFileBMP(name)) << c.Name;
    io.WaitThreads(false);
    EXPECT_TRUE(io.Aborting()) << c.Name;
    IEProcessQueuedCalls();
    EXPECT_EQ(io.FinishThreads.size(), 1u) << c.Name;
    EXPECT_EQ(io.Notifications(), c.Expected) << c.Name;
  }
}

TEST_F(AsyncIO, WaitThreadsWithAbortStopsTheRunningCodec) {
  const std::string name = WriteFile("a.bmp", EncodeBmts(2, 2, 0));
  TIEBitmap target;
  TAsyncIO io(&target);
  gMode = TMode::SpinUntilAbort;
  EXPECT_TRUE(io.LoadFromFileBMP(name));
  gGate.WaitStarted(1);
  io.WaitThreads(true);
  EXPECT_TRUE(gSawAbort.load());
  EXPECT_TRUE(io.Aborting());
  // With nothing running it returns at once and leaves Aborting set.
  io.SetAborting(false);
  io.WaitThreads(true);
  EXPECT_TRUE(io.Aborting());
}

TEST_F(AsyncIO, PausingIsCooperativeAndResumingCompletesTheWork) {
  const std::string name = WriteFile("a.bmp", EncodeBmts(2, 2, 0));
  TIEBitmap target;
  TAsyncIO io(&target);
  gMode = TMode::StepUntilStopped;
  EXPECT_TRUE(io.LoadFromFileBMP(name));
  gGate.WaitStarted(1);
  io.SuspendThreads();
  // The worker stands still inside a progress report until it is resumed.
  const int before = gSteps.load();
  EXPECT_TRUE(gInReport.load());
  EXPECT_EQ(io.AsyncRunning(), 1);
  EXPECT_EQ(gSteps.load(), before);
  gKeepStepping = false;
  io.ResumeThreads();
  io.WaitThreads(false);
  // It went on from the report it stood at: one step more, then the loop saw the stop.
  EXPECT_EQ(gSteps.load(), before + 1);
  EXPECT_FALSE(io.Aborting());
  EXPECT_EQ(target.Width(), 2);
  // Suspending with no worker returns at once.
  io.SuspendThreads();
  io.ResumeThreads();
}

TEST_F(AsyncIO, LoadFromBufferHandsTheWorkerACopy) {
  TIEBitmap target;
  TAsyncIO io(&target);
  gGate.Close();
  {
    std::string data = EncodeBmts(4, 1, 40);
    EXPECT_TRUE(io.LoadFromBuffer(data.data(), int64_t(data.size()), iofBMP));
    std::memset(data.data(), 0, data.size()); // the caller reuses and frees its memory at once
  }
  gGate.Release();
  io.WaitThreads(false);
  EXPECT_FALSE(io.Aborting());
  ASSERT_EQ(target.Width(), 4);
  EXPECT_EQ(static_cast<uint8_t*>(target.GetScanLine(0))[0], 40);
}

TEST_F(AsyncIO, DestroyingTheComponentWaitsForItsWorkerAndDropsItsNotifications) {
  const std::string name = WriteFile("a.bmp", EncodeBmts(2, 2, 0));
  TIEBitmap target;
  auto io = std::make_unique<TAsyncIO>(&target);
  gGate.Close();
  EXPECT_TRUE(io->LoadFromFileBMP(name));
  std::thread releaser([] { gGate.Release(); });
  io.reset();
  EXPECT_TRUE(gCodecDone.load());
  releaser.join();
  EXPECT_EQ(IEQueuedCallCount(), 0); // nothing left that points at the freed component
  EXPECT_EQ(target.Width(), 2);
}

TEST_F(AsyncIO, AHandedOffCallRunsItsInnerCallsOnTheSameWorker) {
  // A plug-in format: the general entry hands itself off and runs the registry path inside.
  constexpr int32_t kPlugInType = 5004; // no built-in row has it
  auto info = std::make_unique<TIEFileFormatInfo>();
  info->FileType = kPlugInType;
  info->FullName = "Async plug-in";
  info->Extensions = "TSA";
  info->ReadFunction = GatedRead;
  IEAddFileFormat(std::move(info));
  const std::string name = WriteFile("a.tsa", EncodeBmts(2, 3, 0));
  TIEBitmap target;
  TAsyncIO io(&target);
  gComponent = &io;
  EXPECT_TRUE(io.LoadFromFile(name, kPlugInType));
  io.WaitThreads(false);
  EXPECT_EQ(gRunningSeenByCodec.load(), 1); // one worker, not a second hand-off
  EXPECT_FALSE(io.Aborting());
  EXPECT_EQ(target.Height(), 3);
  EXPECT_EQ(io.Params()->FileType(), kPlugInType);
  EXPECT_EQ(io.Notifications(), (std::vector<TIEIOWorkType>{ieftBeforeLoad, ieftAfterLoad}));
}

TEST_F(AsyncIO, AHandedOffSaveWritesTheFile) {
  TIEBitmap source;
  source.Allocate(2, 2, ie24RGB);
  source.Fill(0.0);
  TAsyncIO io(&source);
  const std::string name = fDir.File("out.bmp");
  io.SaveToFile(name);
  io.WaitThreads(false);
  EXPECT_FALSE(io.Aborting());
  EXPECT_EQ(std::filesystem::file_size(name), 12u + 12u);
  IEProcessQueuedCalls();
  EXPECT_EQ(io.FinishThreads.size(), 1u);
}
