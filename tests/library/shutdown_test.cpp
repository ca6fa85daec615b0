// The library's shut-down with work still under way: every job is stopped and every thread the
// library started has ended by the time FinalizeImagingLibrary returns, and the components that
// outlive it still work once the library starts again.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bitmap/bitmap.h"
#include "browser/mview_disk_cache.h"
#include "components/vevozad_io.h"
#include "core/file_types.h"
#include "core/folder_watch.h"
#include "library/init.h"
#include "platform/gui/queued_call.h"
#include "platform/rtl/executor.h"
#include "platform/rtl/threads.h"
#include "support/image_samples.h"
#include "support/temp_files.h"

namespace {

// ThreadSanitizer starts a background thread of its own the first time it needs one.
#if defined(__SANITIZE_THREAD__)
constexpr int kSanitizerThreads = 1;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr int kSanitizerThreads = 1;
#else
constexpr int kSanitizerThreads = 0;
#endif
#else
constexpr int kSanitizerThreads = 0;
#endif

// Threads of this process.
int ThreadCount() {
  int n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task"))
    ++n;
  return n;
}

std::unique_ptr<TIEBitmap> Picture(int32_t W, int32_t H) {
  return pixtest::RgbBitmap(W, H, [](int32_t x, int32_t y) { return TRGB{uint8_t(x), uint8_t(y), uint8_t(x ^ y)}; });
}

// A thread that deletes its own object when it ends.
class TSelfDeleting : public TThread {
protected:
  void Execute() override { delete this; }
};

TEST(LibraryShutdown, EndsEveryThreadWithWorkInFlightAndStartsAgain) {
  IEStopWorkers(); // workers that earlier tests left parked
  const int before = ThreadCount();
  pixtest::TTempDir dir("pixmora-shutdown");
  ASSERT_TRUE(dir.Ok());
  InitializeImagingLibrary();
  {
    const auto picture = Picture(1500, 1000);
    {
      TVevozAdIO saver;
      saver.SetAttachedIEBitmap(picture.get());
      saver.SaveToFile(dir.File("picture.bmp"), iofBMP);
      ASSERT_FALSE(saver.Aborting());
    }
    // An asynchronous load held paused before it begins: without a stop it would never end.
    TIEBitmap loaded;
    TVevozAdIO io;
    io.SetAttachedIEBitmap(&loaded);
    io.SetAsyncMode(true);
    io.SuspendThreads();
    io.LoadFromFile(dir.File("picture.bmp"));
    ASSERT_EQ(io.AsyncRunning(), 1);
    // A job that runs until it is asked to stop.
    std::atomic<bool> stopAsked{false};
    TIEJob job;
    ASSERT_TRUE(job.Start(
        iewcBackground,
        [&] {
          while (!stopAsked)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        },
        [&] { stopAsked = true; }));
    TIEFolderWatch watch;
    watch.Start(dir.Path());
    ASSERT_TRUE(watch.Running());
    TIEMDiskCache cache;
    cache.SetFolder(dir.File("cache"));
    const auto thumbnail = Picture(300, 200);
    for (int i = 0; i < 10; ++i)
      cache.AddToCache(thumbnail.get(), "~ie" + std::to_string(i));
    IEFreeInBackground(std::vector<uint8_t>(size_t(32) << 20, 1));
    (new TSelfDeleting)->Start();
    TIEPageWarmer warmer;
    std::vector<uint8_t> block(size_t(16) << 20);
    warmer.Warm(block.data(), int64_t(block.size()));

    FinalizeImagingLibrary();
    EXPECT_LE(ThreadCount(), before + kSanitizerThreads);
    EXPECT_EQ(IELiveWorkers(), 0);
    EXPECT_TRUE(stopAsked);
    EXPECT_FALSE(job.Running());
    EXPECT_EQ(io.AsyncRunning(), 0);

    // Started again, the components that outlived the shut-down work as before.
    InitializeImagingLibrary();
    cache.AddToCache(thumbnail.get(), "~ieagain");
    cache.WaitWrites();
    EXPECT_TRUE(std::filesystem::exists(dir.File("cache/~ieagain")));
    io.ResumeThreads();
    io.SetAsyncMode(false);
    EXPECT_TRUE(io.LoadFromFile(dir.File("picture.bmp")));
    EXPECT_EQ(loaded.Width(), 1500);
    watch.Stop();
    EXPECT_FALSE(watch.Running());
  }
  IEProcessQueuedCalls();
  FinalizeImagingLibrary();
  EXPECT_LE(ThreadCount(), before + kSanitizerThreads);
}

} // namespace
