// The thumbnail view's background loader: the request list and its priorities, the pool limit,
// what is never queued, cancelled jobs, the disk cache on the load path, events on the GUI thread,
// and ending the loader mid-load.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <filesystem>
#include <thread>

#include "bitmap/bitmap.h"
#include "browser/mview.h"
#include "browser/mview_disk_cache.h"
#include "browser/mview_icons.h"
#include "browser/mview_loader.h"
#include "components/shell_images.h"
#include "components/vevozad_io.h"
#include "core/dictionary.h"
#include "core/string_helpers.h"
#include "io/multi_bitmap.h"
#include "mview_test_support.h"
#include "platform/gui/queued_call.h"
#include "platform/gui/shell_images.h"
#include "platform/gui/tbitmap.h"
#include "support/gui_app.h"
#include "support/temp_files.h"
#include "support/tool_runner.h"
#include "support/use_codecs.h"

namespace {

constexpr int32_t kLow = kIELowPriorityRequest;

// A view that lets the test see its jobs and run the after-paint purge.
class TLoaderView : public TVevozAdMView {
public:
  // Tag of the first job, -1 when none.
  int32_t FirstJobTag() { return Loader().Jobs().empty() ? -1 : Loader().Jobs().front()->Tag; }
  void PurgeAfterPaint() { PurgeInvisibleLoads(); }
  // Whether the back buffer is what a whole paint of the view as it is gives. The whole paint
  // goes elsewhere and leaves the next paint as it would have been.
  bool ShowsTheWholePaint() {
    TBitmap whole;
    whole.SetPixelFormat(pf24bit);
    whole.SetSize(ClientWidth(), ClientHeight());
    const TShownFrame shown = fShown;
    const std::vector<TRect> dirty = fDirtyRects;
    const bool dirtyAll = fDirtyAll;
    PaintToEx(&whole, ClientRect());
    fShown = shown;
    fDirtyRects = dirty;
    fDirtyAll = dirtyAll;
    for (int32_t y = 0; y < ClientHeight(); ++y)
      if (std::memcmp(whole.ScanLine(y), fBackBuffer.ScanLine(y), size_t(ClientWidth()) * 3) != 0) return false;
    return true;
  }
  // What a paint whose last visible entry is Last requests ahead.
  void LookAheadAfter(int32_t Last) { CollectLookAhead(Last); }
  // Results waiting for the GUI thread that still hold the picture as loaded.
  int32_t WaitingFullPictures() {
    Loader().CollectEnded();
    const auto& results = Loader().Results();
    return int32_t(std::count_if(results.begin(), results.end(), [](const auto& r) { return r->Bitmap != nullptr; }));
  }
};

class MViewLoader : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    pixtest::UseCodecs();
    sDir = std::make_unique<pixtest::TTempDir>("pixmora-mview-loader");
    sFiles.clear();
    for (int32_t i = 0; i < 12; ++i)
      sFiles.push_back(pixtest::SaveSolidPicture(*sDir, "p" + std::to_string(i) + (i % 2 ? ".png" : ".jpg"),
                                                 pixtest::PictureColour(i)));
  }
  static void TearDownTestSuite() { sDir.reset(); }

  // A shown view of 800 x 600 whose cells are 100 x 75, with the files as entries.
  static void Fill(TIECustomMView& v, int32_t PoolSize, int32_t Count) {
    pixtest::PrepareShown(v, 800, 600, 100, 75);
    v.SetThreadPoolSize(PoolSize);
    for (int32_t i = 0; i < Count; ++i) pixtest::AddFileEntry(v, sFiles[size_t(i) % sFiles.size()]);
    v.Update();
  }

  static bool Held(TIECustomMView& v, int32_t idx) {
    const TIEImageInfo* info = v.IEMBitmap()->GetImageInfo(idx);
    return info->image || info->cacheImage;
  }

  static inline std::unique_ptr<pixtest::TTempDir> sDir;
  static inline std::vector<std::string> sFiles;
};

}  // namespace

TEST_F(MViewLoader, PriorityMovesAndPromotions) {
  // With no pool the requests wait, so their order can be read.
  TVevozAdMView v;
  Fill(v, 0, 10);
  for (int32_t i = 0; i < 6; ++i) ASSERT_TRUE(v.RequestImage(i, i));
  EXPECT_EQ(v.ThreadRequests(), (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(v.FindRequest(5), 5);
  // Asked again at priority 0: to the front.
  ASSERT_TRUE(v.RequestImage(5, 0));
  EXPECT_EQ(v.ThreadRequests(), (std::vector<int32_t>{5, 0, 1, 2, 3, 4}));
  // Asked again further back: it moves back, the ones it passes move up; asked at its own place,
  // nothing moves.
  ASSERT_TRUE(v.RequestImage(0, 3));
  EXPECT_EQ(v.ThreadRequests(), (std::vector<int32_t>{5, 1, 2, 0, 3, 4}));
  ASSERT_TRUE(v.RequestImage(0, 1));
  ASSERT_TRUE(v.RequestImage(0, 1));
  EXPECT_EQ(v.ThreadRequests(), (std::vector<int32_t>{5, 0, 1, 2, 3, 4}));
  // A look-ahead request goes to the end with low priority; asked with a priority it becomes normal.
  ASSERT_TRUE(v.RequestImage(7, -1));
  EXPECT_EQ(v.ThreadRequests().back(), 7 + kLow);
  EXPECT_EQ(v.FindRequest(7), 6);
  ASSERT_TRUE(v.RequestImage(7, 2));
  EXPECT_EQ(v.ThreadRequests(), (std::vector<int32_t>{5, 0, 7, 1, 2, 3, 4}));
  // A priority past the list puts the request last.
  ASSERT_TRUE(v.RequestImage(8, 99));
  EXPECT_EQ(v.FindRequest(8), 7);
  // A look-ahead request waits behind every normal one, even one asked for past it.
  ASSERT_TRUE(v.RequestImage(6, -1));
  ASSERT_TRUE(v.RequestImage(8, 99));
  EXPECT_EQ(v.ThreadRequests().back(), 6 + kLow);
  EXPECT_EQ(v.FindRequest(8), 7);
  // A large file stays low-priority wherever it is asked for.
  v.SetDeproritizeLargeImages(1);
  ASSERT_TRUE(v.RequestImage(9, 0));
  EXPECT_EQ(v.ThreadRequests().front(), 9 + kLow);
  ASSERT_TRUE(v.RequestImage(9, 1));
  EXPECT_EQ(v.ThreadRequests()[1], 9 + kLow);
  // Cancelling removes either form.
  v.CancelRequest(9);
  v.CancelRequest(5);
  EXPECT_EQ(v.ThreadRequests(), (std::vector<int32_t>{0, 7, 1, 2, 3, 4, 8, 6 + kLow}));
  // The entry each request asks for, whatever its priority.
  EXPECT_EQ(v.GetRequestedIndex(0), 0);
  EXPECT_EQ(v.GetRequestedIndex(6), 8);
  EXPECT_EQ(v.GetRequestedIndex(7), 6);
  EXPECT_EQ(v.GetRequestedIndex(8), -1);
  EXPECT_EQ(v.GetRequestedIndex(-1), -1);
  EXPECT_EQ(v.JobsWaiting(), 8);
  EXPECT_EQ(v.JobsRunning(), 0);
  v.StopLoading();
  EXPECT_TRUE(v.ThreadRequests().empty());
  EXPECT_EQ(v.JobsWaiting(), 0);
}

TEST_F(MViewLoader, WhichRequestIsTakenFirst) {
  struct TCase {
    const char* Name;
    int64_t Deprioritize;
    std::vector<int32_t> Priorities;  // per entry 0, 1, 2..., in the order asked
    int32_t First;
  };
  for (const TCase& c : {TCase{"the first request", 0, {-1, -1, 0}, 2},
                         TCase{"only low ones: still the first", 1, {-1, -1, -1}, 0},
                         TCase{"a normal one before low ones", 1, {-1, -1, 5}, 2}}) {
    SCOPED_TRACE(c.Name);
    TVevozAdMView v;
    Fill(v, 0, 4);
    v.SetDeproritizeLargeImages(c.Deprioritize);
    // Only entry 2 is small enough to be a normal request when large files are put last.
    if (c.Deprioritize > 0) {
      for (int32_t i = 0; i < 4; ++i) v.SetImageFileSize(i, i == 2 ? 1 : 1000);
    }
    for (size_t i = 0; i < c.Priorities.size(); ++i) ASSERT_TRUE(v.RequestImage(int32_t(i), c.Priorities[i]));
    std::vector<int32_t> order;
    std::mutex m;
    v.OnImageLoaded = [&](TObject*, int32_t idx) {
      std::lock_guard<std::mutex> l(m);
      order.push_back(idx);
    };
    v.SetThreadPoolSize(1);
    pixtest::WaitForLoads(v);
    std::lock_guard<std::mutex> l(m);
    ASSERT_EQ(order.size(), c.Priorities.size());
    EXPECT_EQ(order.front(), c.First);
  }
}

TEST_F(MViewLoader, PoolSizeTwoNeverRunsThreeJobsOverThreads) {
  TVevozAdMView v;
  Fill(v, 2, 10);
  std::atomic<int32_t> most{0}, mostJobs{0}, loaded{0};
  // Each job is readied on the GUI thread, and counts itself among the jobs; the jobs being
  // loaded are counted as each is readied and stored. A few jobs are readied ahead of the pool
  // (at most as many as the pool's size), but no more than two load at once.
  auto count = [&] {
    most = std::max(most.load(), v.JobsRunning());
    mostJobs = std::max(mostJobs.load(), v.LoaderJobCount());
  };
  v.OnCreateParams = [&](TObject*, int32_t, TIOParams*) { count(); };
  v.OnImageLoaded = [&](TObject*, int32_t) {
    count();
    ++loaded;
  };
  for (int32_t i = 0; i < 10; ++i) ASSERT_TRUE(v.RequestImage(i, i));
  pixtest::WaitForLoads(v);
  EXPECT_EQ(loaded.load(), 10);
  EXPECT_LE(most.load(), 2);
  EXPECT_GE(mostJobs.load(), 1);
  EXPECT_LE(mostJobs.load(), 2 + std::min(2, TIEMLoader::kReadyAhead));
  for (int32_t i = 0; i < 10; ++i) {
    ASSERT_TRUE(Held(v, i)) << i;
    EXPECT_EQ(v.IEMBitmap()->GetImageInfo(i)->SourceType, iestDefault);
  }
  // A held picture is not asked for again.
  EXPECT_TRUE(v.RequestImage(3, 0));
  EXPECT_TRUE(v.ThreadRequests().empty());
}

TEST_F(MViewLoader, AShrunkPoolStopsJobsGoingOnToWaitingRequestsOverThreads) {
  // A job that ends makes room for the next request while the pool allows it: the pool set to 0
  // as entry 2 is readied leaves 0, 1 and 2 loaded and the rest waiting, until it grows again.
  TVevozAdMView v;
  Fill(v, 2, 10);
  std::mutex m;
  std::vector<int32_t> loaded;
  v.OnImageLoaded = [&](TObject*, int32_t idx) {
    std::lock_guard<std::mutex> l(m);
    loaded.push_back(idx);
  };
  v.OnCreateParams = [&](TObject*, int32_t idx, TIOParams*) {
    if (idx == 2) v.SetThreadPoolSize(0);
  };
  for (int32_t i = 0; i < 10; ++i) ASSERT_TRUE(v.RequestImage(i, i));
  auto settled = [&] {
    size_t n = 0;
    {
      std::lock_guard<std::mutex> l(m);
      n = loaded.size();
    }
    return n >= 3 && v.LoaderJobCount() == 0 && v.LoadResultCount() == 0;
  };
  for (int i = 0; i < 2000 && !settled(); ++i) {
    IEProcessQueuedCalls();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  IEProcessQueuedCalls();
  {
    std::lock_guard<std::mutex> l(m);
    std::vector<int32_t> got = loaded;
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<int32_t>{0, 1, 2}));
  }
  EXPECT_EQ(v.ThreadRequests().size(), 7u);
  v.OnCreateParams = nullptr;
  v.SetThreadPoolSize(2);
  pixtest::WaitForLoads(v);
  std::lock_guard<std::mutex> l(m);
  EXPECT_EQ(loaded.size(), 10u);
}

TEST_F(MViewLoader, EventsMayChangeTheViewAsLoadsAreReadiedAndStored) {
  // The loading events run on the GUI thread with no lock held, so they may change the view: an
  // entry deleted as its load is readied is not loaded, and the others still are.
  // The entries are all asked for before the pool starts: the loader readies a few jobs ahead of
  // it, and the deletion would otherwise come while they are still being asked for.
  TVevozAdMView v;
  Fill(v, 0, 6);
  const std::string gone = v.GetImageFileName(2);
  std::vector<std::string> loaded;
  v.OnCreateParams = [&](TObject*, int32_t idx, TIOParams*) {
    if (v.GetImageFileName(idx) == gone) v.DeleteImage(idx);
  };
  v.OnImageLoaded = [&](TObject*, int32_t idx) {
    loaded.push_back(v.GetImageFileName(idx));
    // Asked again from the event, a held picture is not queued.
    EXPECT_TRUE(v.RequestImage(idx, 0));
  };
  for (int32_t i = 0; i < 6; ++i) ASSERT_TRUE(v.RequestImage(i, i));
  v.SetThreadPoolSize(2);
  pixtest::WaitForLoads(v);
  EXPECT_EQ(v.ImageCount(), 5);
  EXPECT_EQ(loaded.size(), 5u);
  EXPECT_EQ(std::count(loaded.begin(), loaded.end(), gone), 0);
  for (int32_t i = 0; i < v.ImageCount(); ++i) EXPECT_TRUE(Held(v, i)) << i;
  EXPECT_TRUE(v.ThreadRequests().empty());
}

TEST_F(MViewLoader, EntriesThatAreNeverQueued) {
  TVevozAdMView v;
  Fill(v, 0, 1);
  const int32_t frame = pixtest::AddEntry(v, sDir->File("a.tif::3"));
  const int32_t folder = v.InsertImageEx(v.ImageCount(), sDir->Path(), true, iedtNone, iedtNone, iedtNone, false, true);
  const int32_t meta = pixtest::AddEntry(v, sDir->File("drawing.wmf"));
  const int32_t byId = v.AppendImage();
  v.SetImageID(byId, 7);
  v.Update();
  TIEBitmap given(20, 10, TColor(0x3366CC), 255);
  int32_t asked = -1;
  v.OnImageIDRequestEx = [&](TObject*, int32_t, int32_t ID, TIEBitmap*& B) {
    asked = ID;
    B = new TIEBitmap(&given);
  };
  for (int32_t idx : {frame, folder, meta, byId}) {
    SCOPED_TRACE(v.GetImageFileName(idx));
    EXPECT_FALSE(v.RequestImage(idx, 0));
  }
  EXPECT_TRUE(v.ThreadRequests().empty());
  EXPECT_THROW(v.RequestImage(v.ImageCount(), 0), EIEException);
  // The entry named by ID comes through the event on the synchronous path; the view frees it.
  EXPECT_TRUE(v.ObtainImageNow(byId, false, false));
  EXPECT_EQ(asked, 7);
  TIEBitmap stored;
  v.CopyToIEBitmap(byId, &stored, false);
  EXPECT_TRUE(pixtest::SameColours(&stored, &given));
}

TEST_F(MViewLoader, AnArchiveIsNotLoadedAndShowsAnIcon) {
  const std::string zip = sDir->File("x.zip");
  pixtest::WriteFileText(zip, "PK\x03\x04 not a picture");
  TVevozAdMView v;
  Fill(v, 2, 0);
  const int32_t idx = pixtest::AddFileEntry(v, zip);
  v.Update();
  ASSERT_TRUE(v.RequestImage(idx, 0));
  pixtest::WaitForLoads(v);
  ASSERT_TRUE(Held(v, idx));
  EXPECT_EQ(v.IEMBitmap()->GetImageInfo(idx)->SourceType, iestFileIcon);
}

TEST_F(MViewLoader, AnEntryScrolledOutStoresNothing) {
  // A large picture keeps its job busy long enough to be caught running; should it finish first,
  // the round is repeated with a new view.
  const std::string big = pixtest::SaveSolidPicture(*sDir, "big.png", TColor(0x204080), 3000, 2000);
  bool caught = false;
  for (int round = 0; round < 5 && !caught; ++round) {
    TLoaderView v;
    Fill(v, 1, 0);
    const int32_t idx = pixtest::AddFileEntry(v, big);
    for (int32_t i = 0; i < 60; ++i) pixtest::AddEntry(v, sDir->File("none" + std::to_string(i) + ".jpg"));
    v.Update();
    std::atomic<int32_t> stored{-1};
    v.OnImageLoaded = [&](TObject*, int32_t i) { stored = i; };
    ASSERT_TRUE(v.RequestImage(idx, 0));
    if (v.FirstJobTag() != idx) continue;
    v.SetViewY(v.MaximumViewY());
    ASSERT_FALSE(v.IsVisible(idx));
    v.PurgeAfterPaint();
    // A job that ended first keeps its picture.
    if (v.FirstJobTag() != -2) {
      pixtest::WaitForLoads(v);
      continue;
    }
    caught = true;
    pixtest::WaitForLoads(v);
    EXPECT_EQ(stored.load(), -1);
    EXPECT_FALSE(Held(v, idx));
  }
  EXPECT_TRUE(caught);
}

TEST_F(MViewLoader, DestroyingOrClearingMidLoadEndsEveryJobOverThreads) {
  for (bool clear : {false, true}) {
    SCOPED_TRACE(clear ? "cleared" : "destroyed");
    auto v = std::make_unique<TVevozAdMView>();
    Fill(*v, 4, 48);
    for (int32_t i = 0; i < 48; ++i) v->RequestImage(i, i);
    if (clear) {
      v->Clear();
      EXPECT_TRUE(v->ThreadRequests().empty());
      EXPECT_EQ(v->ImageCount(), 0);
    }
    v.reset();
  }
}

TEST_F(MViewLoader, TheGuiThreadStoresWhatTheJobsLoaded) {
  // The jobs hand their pictures over; the entries change only when this (the GUI) thread runs
  // its queued calls. A result waiting there follows insertions, and goes with its entry.
  TVevozAdMView v;
  Fill(v, 3, 4);
  std::vector<int32_t> loaded;
  bool otherThread = false;
  v.OnImageLoaded = [&](TObject*, int32_t idx) {
    loaded.push_back(idx);
    otherThread = otherThread || !IEIsGUIThread();
  };
  for (int32_t i = 0; i < 3; ++i) ASSERT_TRUE(v.RequestImage(i, i));
  for (int i = 0; i < 6000 && v.LoadResultCount() < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(v.LoadResultCount(), 3);
  EXPECT_FALSE(Held(v, 0));
  EXPECT_TRUE(loaded.empty());
  // Waiting results are not asked for again.
  EXPECT_TRUE(v.RequestImage(1, 0));
  EXPECT_TRUE(v.ThreadRequests().empty());
  v.InsertImageEx(0, false);  // the waiting results move to 1, 2, 3
  v.DeleteImage(2);           // the one of the old entry 1 goes
  // A call stores for a short while and queues itself for the rest (a slow machine may not store
  // both in one): pumped until nothing waits.
  for (int i = 0; i < 100 && v.LoadResultCount() > 0; ++i)
    IEProcessQueuedCalls();
  EXPECT_EQ(v.LoadResultCount(), 0);
  std::sort(loaded.begin(), loaded.end());  // the jobs run side by side
  EXPECT_EQ(loaded, (std::vector<int32_t>{1, 2}));
  EXPECT_FALSE(otherThread);
  EXPECT_FALSE(Held(v, 0));
  EXPECT_TRUE(Held(v, 1));
  EXPECT_TRUE(Held(v, 2));
  // Loaded synchronously meanwhile: a waiting result does not replace it.
  ASSERT_TRUE(v.RequestImage(3, 0));
  for (int i = 0; i < 6000 && v.LoadResultCount() < 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(v.LoadResultCount(), 1);
  ASSERT_TRUE(v.ObtainImageNow(3, false, false));
  EXPECT_EQ(v.LoadResultCount(), 0);
  IEProcessQueuedCalls();
}

TEST_F(MViewLoader, AWaitingResultHoldsOnlyItsThumbnailAndFollowsANewSize) {
  // A finished job keeps only the picture reduced for the store. Should the thumbnail size change
  // before the GUI thread stores it, the entry is not given a thumbnail of the old size: it is
  // asked for again and stored at the new one.
  const std::string big = pixtest::SaveSolidPicture(*sDir, "wide.png", TColor(0x3060C0), 900, 600);
  TLoaderView v;
  Fill(v, 2, 0);
  v.SetStoreType(ietThumb);
  pixtest::AddFileEntry(v, big);
  v.Update();
  ASSERT_TRUE(v.RequestImage(0, 0));
  for (int i = 0; i < 6000 && v.LoadResultCount() < 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(v.LoadResultCount(), 1);
  EXPECT_EQ(v.WaitingFullPictures(), 0);
  v.SetThumbWidth(60);
  v.SetThumbHeight(60);
  IEProcessQueuedCalls();
  const TPoint area = v.ThumbSizeInfo(itsImage, true);
  auto fits = [&] {
    TIEBitmap stored;
    v.CopyToIEBitmap(0, &stored, false);
    return stored.Width() > 0 && stored.Width() <= area.X && stored.Height() <= area.Y &&
           (stored.Width() == area.X || stored.Height() == area.Y);
  };
  if (Held(v, 0)) {
    EXPECT_TRUE(fits());
  }
  ASSERT_TRUE(v.RequestImage(0, 0) || Held(v, 0));
  pixtest::WaitForLoads(v);
  ASSERT_TRUE(Held(v, 0));
  EXPECT_TRUE(fits());
  EXPECT_EQ(v.IEMBitmap()->GetImageInfo(0)->ImageOriginalWidth, 900);
}

TEST_F(MViewLoader, InsertingAndDeletingMoveTheRequests) {
  TVevozAdMView v;
  Fill(v, 0, 6);
  for (int32_t i : {1, 3, 5}) ASSERT_TRUE(v.RequestImage(i, 9));
  v.InsertImage(2);
  EXPECT_EQ(v.ThreadRequests(), (std::vector<int32_t>{1, 4, 6}));
  v.DeleteImage(4);
  EXPECT_EQ(v.ThreadRequests(), (std::vector<int32_t>{1, 5}));
}

TEST_F(MViewLoader, TheDiskCacheFeedsAndServesTheLoadPath) {
  pixtest::TTempDir cache("pixmora-mview-loader-cache");
  const std::string big = pixtest::SaveSolidPicture(*sDir, "large.png", TColor(0x30A050), 820, 810);
  auto prepare = [&](TVevozAdMView& v) {
    Fill(v, 2, 0);
    v.SetStoreType(ietThumb);
    v.DiskCache()->SetFolder(cache.Path());
    v.DiskCache()->SetEnabled(true);
    pixtest::AddFileEntry(v, big);
    v.Update();
  };
  std::string key;
  // Asked for as a visible cell and as a look-ahead entry (whose settings the job completes).
  for (bool ahead : {false, true}) {
    SCOPED_TRACE(ahead ? "look-ahead" : "visible");
    std::error_code ec;
    if (!key.empty()) std::filesystem::remove(cache.File(key), ec);
    TLoaderView v;
    prepare(v);
    // Requested before the view has looked the file up: the job looks it up for the name, and
    // names the file as the view does.
    ASSERT_EQ(v.IEMBitmap()->GetImageInfo(0)->FileSize, 0);
    if (ahead) {
      v.SetLookAhead(1);
      v.LookAheadAfter(-1);
      ASSERT_TRUE(v.IsLookAheadRequest(0));
    } else {
      ASSERT_TRUE(v.RequestImage(0, 0));
    }
    pixtest::WaitForLoads(v);
    v.DiskCache()->WaitWrites();
    ASSERT_TRUE(Held(v, 0));
    const TPoint area = v.ThumbSizeInfo(itsImage, true);
    key = v.GetDiskCacheKey(0, nullptr, area.X, area.Y);
    ASSERT_EQ(key.rfind("~ie", 0), 0u);
    ASSERT_TRUE(std::filesystem::exists(cache.File(key)));
  }
  // The cached file stands for the picture: replaced by another colour, a new view shows that.
  pixtest::SaveSolidPicture(cache, "swap.jpg", TColor(0x0000C0), 90, 90);
  std::filesystem::rename(cache.File("swap.jpg"), cache.File(key));
  TVevozAdMView v;
  prepare(v);
  ASSERT_TRUE(v.RequestImage(0, 0));
  pixtest::WaitForLoads(v);
  TIEBitmap stored;
  v.CopyToIEBitmap(0, &stored, false);
  ASSERT_GT(stored.Width(), 0);
  const TRGB p = stored.GetPixels_ie24RGB(stored.Width() / 2, stored.Height() / 2);
  EXPECT_TRUE(pixtest::NearColour(TColor(p.r | p.g << 8 | p.b << 16), TColor(0x0000C0), 8));
}

TEST_F(MViewLoader, TheDiskCacheKeyHashesItsTextWithSha1) {
  if (!pixtest::ToolAvailable("sha1sum", "coreutils")) GTEST_SKIP();
  TVevozAdMView v;
  Fill(v, 0, 1);
  TIEImageInfo* info = v.IEMBitmap()->GetImageInfo(0);
  const std::string key = v.GetDiskCacheKey(0, nullptr, 96, 72);
  std::string text = info->Filename + "~ " + IEFloatToStr(info->CreateDate) + "~" + IEFloatToStr(info->EditDate) +
                     "~" + std::to_string(info->FileSize) + "~0~0~96~72~" + std::to_string(v.DiskCache()->SaveFormat());
  std::string utf16;
  for (char c : text) {
    utf16.push_back(c);
    utf16.push_back('\0');
  }
  const pixtest::TToolResult r = pixtest::RunTool({"sha1sum", "-"}, {utf16});
  ASSERT_TRUE(pixtest::Succeeded(r));
  ASSERT_GT(info->FileSize, 0);
  EXPECT_EQ(key, "~ie" + r.Out.substr(0, 40) + std::to_string(IEHashStringELF(text, 0)));
  // Another size names another file.
  EXPECT_NE(key, v.GetDiskCacheKey(0, nullptr, 97, 72));
}

TEST_F(MViewLoader, WhatCannotBeReadShowsTheDesktopsIcon) {
  const std::string corrupt = sDir->File("corrupt.jpg");
  pixtest::WriteFileText(corrupt, std::string("\xFF\xD8\xFF\xE0 cut short", 14));
  TVevozAdMView v;
  Fill(v, 2, 0);
  const int32_t file = pixtest::AddFileEntry(v, corrupt);
  const int32_t drives = pixtest::AddEntry(v, "IEF_DRIVES_FOLDER");
  v.Update();
  std::string pc;
  IEGetThisPCName(pc);
  EXPECT_EQ(v.GetPathDisplayName("IEF_DRIVES_FOLDER", true), pc);
  for (int32_t idx : {file, drives}) ASSERT_TRUE(v.RequestImage(idx, 0));
  pixtest::WaitForLoads(v);
  // What the desktop gives for each, else the view's own missing-file picture.
  const TPoint area = v.ThumbSizeInfo(itsImage, true);
  TIEBitmap fileIcon, pcIcon;
  if (!IEGetFileIconBitmap(corrupt, &fileIcon, SHIL_JUMBO)) IEDrawDocumentIcon(&fileIcon, area.X, area.Y, true);
  IEGetThisPCNameAndIcon(&pcIcon, pc);
  if (pcIcon.Width() == 0) IEDrawDocumentIcon(&pcIcon, area.X, area.Y, true);
  for (auto [idx, expected] : {std::pair{file, &fileIcon}, std::pair{drives, &pcIcon}}) {
    SCOPED_TRACE(v.GetImageFileName(idx));
    EXPECT_EQ(v.IEMBitmap()->GetImageInfo(idx)->SourceType, iestFileIcon);
    TIEBitmap stored;
    v.CopyToIEBitmap(idx, &stored, false);
    EXPECT_TRUE(pixtest::SameColours(&stored, expected));
  }
}

TEST_F(MViewLoader, PaintingAndScrollingWhileJobsFinishOverThreads) {
  TVevozAdMView v;
  Fill(v, 4, 120);
  v.SetLookAhead(6);
  int32_t displayed = 0;
  v.OnAllDisplayed = [&](TObject*) { ++displayed; };
  // Paints request; completions are stored here, as the queued calls run, with their repaints.
  for (int32_t step = 0; step < 6; ++step) {
    v.Repaint();
    IEProcessQueuedCalls();
    v.SetViewY(v.MaximumViewY() * step / 5);
  }
  // Fast loads may complete an earlier screen: the last one is awaited.
  displayed = 0;
  v.Repaint();
  for (int i = 0; i < 3000 && displayed == 0; ++i) {
    pixtest::WaitForLoads(v);
    IEProcessQueuedCalls();
    v.Repaint();
  }
  EXPECT_GE(displayed, 1);
  EXPECT_TRUE(v.AllDisplayed());
  for (int32_t i = 0; i < v.ImageCount(); ++i) {
    const TIEImageInfo* info = v.IEMBitmap()->GetImageInfo(i);
    EXPECT_TRUE(!v.IsVisible(i) || info->image || info->cacheImage) << i;
  }
}

namespace {

// The loader's files with a GUI application object: cells with texts are painted.
class MViewLoaderPainted : public pixtest::TGuiSuite<"test_browser", MViewLoader> {
protected:
  static void SetUpTestSuite() {
    TGuiSuite::SetUpTestSuite();
    MViewLoader::SetUpTestSuite();
  }
  static void TearDownTestSuite() {
    MViewLoader::TearDownTestSuite();
    TGuiSuite::TearDownTestSuite();
  }
};

}  // namespace

TEST_F(MViewLoaderPainted, FramesWhileJobsFinishAreWholeRepaintsOverThreads) {
  // The paints between completions draw only the cells that came (and the rows a scroll brings
  // in): each frame is the whole paint all the same, and the loads they ask for all come. With
  // file sizes shown and large files put last, a request looks the file up and the size appears.
  for (bool sizes : {false, true}) {
    SCOPED_TRACE(sizes ? "file sizes" : "pictures only");
    TLoaderView v;
    Fill(v, 4, 0);
    if (sizes) {
      v.SetShowText(true);
      v.SetDeproritizeLargeImages(int64_t(1) << 40);
    }
    for (int32_t i = 0; i < 120; ++i)
      v.AppendImage(sFiles[size_t(i) % sFiles.size()], true, iedtNone, iedtNone, sizes ? iedtFileSize : iedtNone, false);
    v.Update();
    v.SetLookAhead(6);
    v.Repaint();
    int32_t frames = 0;
    for (int i = 0; i < 6000 && !v.AllDisplayed(); ++i, ++frames) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      IEProcessQueuedCalls();
      // Now and then a scroll of a few rows, down and back.
      if (i % 4 == 3) v.SetViewY(i % 8 == 3 ? 40 : 0);
      v.Repaint();
      ASSERT_TRUE(v.ShowsTheWholePaint()) << "frame " << i;
    }
    EXPECT_TRUE(v.AllDisplayed());
    EXPECT_GT(frames, 0);
    pixtest::WaitForLoads(v);
  }
}

namespace {

// A red 400 x 300 JPEG carrying a blue EXIF thumbnail, and the same picture without one.
class MViewEmbeddedThumbnail : public MViewLoader {
protected:
  void SetUp() override {
    if (!pixtest::ToolAvailable("exiftool", "libimage-exiftool-perl")) GTEST_SKIP();
    fExif = pixtest::SaveSolidPicture(*sDir, "exif.jpg", kMain, 400, 300);
    fPlain = pixtest::SaveSolidPicture(*sDir, "plain.jpg", kMain, 400, 300);
    const std::string thumb = pixtest::SaveSolidPicture(*sDir, "thumb.jpg", kThumb, 160, 120);
    ASSERT_TRUE(pixtest::Succeeded(
        pixtest::RunTool({"exiftool", "-q", "-overwrite_original", "-ThumbnailImage<=" + thumb, fExif})));
  }

  static void Prepare(TLoaderView& v, int32_t PoolSize) {
    Fill(v, PoolSize, 0);
    v.SetStoreType(ietThumb);
  }

  // The colour in the middle of the stored picture of idx.
  static TColor StoredColour(TIECustomMView& v, int32_t idx) {
    TIEBitmap stored;
    v.CopyToIEBitmap(idx, &stored, false);
    if (stored.Width() == 0) return TColor(0xFFFFFFFF);
    const TRGB p = stored.GetPixels_ie24RGB(stored.Width() / 2, stored.Height() / 2);
    return TColor(p.r | p.g << 8 | p.b << 16);
  }

  static constexpr TColor kMain = TColor(0x0000D0), kThumb = TColor(0xD00000);
  std::string fExif, fPlain;
};

}  // namespace

TEST_F(MViewEmbeddedThumbnail, LargeFilesLoadThroughTheirEmbeddedThumbnail) {
  struct TCase {
    const char* Name;
    TIEMLargeImageMethod Method;
    int64_t Deprioritize;
    bool Embedded;  // the file carries the thumbnail
    TColor Expected;
  };
  for (const TCase& c : {TCase{"large, ieliThumbnail: the embedded one", ieliThumbnail, 1, true, kThumb},
                         TCase{"large, ieliDelayed: the picture", ieliDelayed, 1, true, kMain},
                         TCase{"small file: the picture", ieliThumbnail, 1 << 30, true, kMain},
                         TCase{"not put back: the picture", ieliThumbnail, 0, true, kMain},
                         TCase{"none embedded: the picture", ieliThumbnail, 1, false, kMain}}) {
    for (bool ahead : {false, true}) {
      SCOPED_TRACE(std::string(c.Name) + (ahead ? ", look-ahead" : ", visible"));
      TLoaderView v;
      Prepare(v, 2);
      v.SetDeproritizeLargeImageMethod(c.Method);
      v.SetDeproritizeLargeImages(c.Deprioritize);
      const int32_t idx = pixtest::AddFileEntry(v, c.Embedded ? fExif : fPlain);
      v.Update();
      if (ahead) {
        v.SetLookAhead(1);
        v.LookAheadAfter(idx - 1);
        ASSERT_TRUE(v.IsLookAheadRequest(idx));
      } else {
        ASSERT_TRUE(v.RequestImage(idx, 0));
      }
      pixtest::WaitForLoads(v);
      ASSERT_TRUE(Held(v, idx));
      EXPECT_EQ(v.IEMBitmap()->GetImageInfo(idx)->SourceType, iestDefault);
      EXPECT_TRUE(pixtest::NearColour(StoredColour(v, idx), c.Expected, 24));
    }
  }
}

TEST_F(MViewEmbeddedThumbnail, EnableLoadEXIFThumbnailsOnTheSynchronousPath) {
  for (bool exif : {false, true}) {
    SCOPED_TRACE(exif ? "EXIF thumbnails" : "the pictures");
    TLoaderView v;
    Prepare(v, 0);
    v.SetEnableLoadEXIFThumbnails(exif);
    const int32_t embedded = pixtest::AddFileEntry(v, fExif), plain = pixtest::AddFileEntry(v, fPlain);
    v.Update();
    for (int32_t idx : {embedded, plain}) ASSERT_TRUE(v.ObtainImageNow(idx, false, false));
    EXPECT_TRUE(pixtest::NearColour(StoredColour(v, embedded), exif ? kThumb : kMain, 24));
    EXPECT_TRUE(pixtest::NearColour(StoredColour(v, plain), kMain, 24));
    // A full-resolution load never takes the thumbnail.
    ASSERT_TRUE(v.ObtainImageNow(embedded, true, false));
    EXPECT_TRUE(pixtest::NearColour(StoredColour(v, embedded), kMain, 24));
  }
}

TEST_F(MViewEmbeddedThumbnail, LoadEventsRenameTheFileAndSeeTheParametersOverThreads) {
  // The entry names a file that does not exist; the event loads the one with the thumbnail, and
  // the parameters event asks for that thumbnail. Both fire on the GUI thread, background or not.
  for (bool background : {false, true}) {
    SCOPED_TRACE(background ? "load job" : "synchronous");
    TLoaderView v;
    Prepare(v, background ? 2 : 0);
    const int32_t idx = pixtest::AddFileEntry(v, sDir->File("absent.jpg"));
    v.Update();
    std::mutex m;
    std::vector<std::string> calls;
    TObject* nameSender = nullptr;
    bool onGuiThread = true, reduced = false;
    const std::thread::id gui = std::this_thread::get_id();
    v.OnCreateParams = [&](TObject* Sender, int32_t i, TIOParams* Params) {
      std::lock_guard<std::mutex> l(m);
      calls.push_back("params " + std::to_string(i));
      onGuiThread = onGuiThread && std::this_thread::get_id() == gui;
      EXPECT_EQ(Sender, &v);
      reduced = Params->LoadToWidth() > 0 && Params->LoadToWidth() < 400;
      Params->SetGetThumbnail(true);
    };
    v.OnGetLoadFilename = [&](TObject* Sender, int32_t i, std::string& F) {
      std::lock_guard<std::mutex> l(m);
      calls.push_back("name " + std::to_string(i));
      nameSender = Sender;
      onGuiThread = onGuiThread && std::this_thread::get_id() == gui;
      F = fExif;
    };
    if (background) {
      ASSERT_TRUE(v.RequestImage(idx, 0));
      pixtest::WaitForLoads(v);
    } else {
      EXPECT_TRUE(v.ObtainImageNow(idx, false, false));
    }
    {
      std::lock_guard<std::mutex> l(m);
      EXPECT_EQ(calls, (std::vector<std::string>{"params 0", "name 0"}));
      EXPECT_TRUE(reduced);
      EXPECT_TRUE(onGuiThread);
      if (background) {
        // The background loader names itself, and its view.
        auto* starter = dynamic_cast<TIEStarter*>(nameSender);
        ASSERT_NE(starter, nullptr);
        EXPECT_EQ(starter->mview, &v);
      } else {
        EXPECT_EQ(nameSender, &v);
      }
    }
    EXPECT_EQ(v.IEMBitmap()->GetImageInfo(idx)->SourceType, iestDefault);
    EXPECT_TRUE(pixtest::NearColour(StoredColour(v, idx), kThumb, 24));
    // The entry keeps its own name.
    EXPECT_EQ(v.GetImageFileName(idx), sDir->File("absent.jpg"));
  }
}
