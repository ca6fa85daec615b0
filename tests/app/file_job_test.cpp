// TFileJob: image files read and written on a worker, their progress, their reasons and Cancel;
// layered files read into a view of the job's own.
#include <gtest/gtest.h>

#include <QTest>

#include <filesystem>
#include <vector>

#include "app/file_job.h"
#include "app_test_support.h"
#include "bitmap/bitmap.h"
#include "components/vevozad_io.h"
#include "io/file_formats.h"
#include "io/io_params.h"
#include "job_test_files.h"
#include "layered_file_support.h"
#include "view/vevozad_view.h"

namespace {

// Drives jobs that load, save and read layered files on a worker, and checks which outcome each
// one ends in: success, a partial image, a failure with a reason, or a cancellation. A test
// creates the job, hooks its callbacks, calls Start and lets Finished spin the event loop before
// it reads the result. That loop matters because progress and completion are told from it, so a
// test that merely blocked would see neither. Input files are written into the fixture's folder
// first, and a saved image is checked by loading it back with a second job.
class FileJob : public apptest::TAppFixture {
protected:
  // Spins the Qt event loop until the job stops running, for at most 60000 ms. It returns false on
  // a timeout, so callers wrap it in ASSERT_TRUE; otherwise they would read results from a job
  // that is still working.
  static bool Finished(TFileJob& Job) {
    return QTest::qWaitFor([&] { return !Job.Running(); }, 60000);
  }
};

TEST_F(FileJob, ALoadReportsProgressAndDeliversTheImageWithItsParameters) {
  apptest::WritePng(Dir("a.png"), 40, 30);
  auto job = TFileJob::Load(Dir("a.png"));
  std::vector<int32_t> progress;
  // Hooked before Start, so that no early report can be missed.
  job->OnProgress = [&](int32_t p) { progress.push_back(p); };
  int done = 0;
  job->OnDone = [&] { ++done; };
  job->Start();
  EXPECT_TRUE(job->Running());
  EXPECT_EQ(done, 0); // told from the event loop, never inside Start
  ASSERT_TRUE(Finished(*job));
  EXPECT_EQ(done, 1);
  EXPECT_TRUE(job->Succeeded());
  EXPECT_FALSE(job->Partial());
  EXPECT_EQ(job->Reason(), "");
  ASSERT_NE(job->Image(), nullptr);
  EXPECT_EQ(job->Image()->Width(), 40);
  EXPECT_EQ(job->Image()->Height(), 30);
  EXPECT_EQ(job->Params()->FileType(), iofPNG);
  ASSERT_FALSE(progress.empty());
  // Only the last report is pinned to 100; how many come before it, and their values, are left
  // open.
  EXPECT_EQ(progress.back(), 100);
}

TEST_F(FileJob, AFailedLoadGivesTheComponentsReasonAndNoImage) {
  apptest::WriteTiffCutInItsFirstDirectory(Dir("cut.tif"));
  ASSERT_TRUE(pixtest::WriteFileText(Dir("text.png"), "not an image at all"));
  ASSERT_TRUE(pixtest::WriteFileText(Dir("doc.pdf"), "%PDF-1.4\n1 0 obj << >> endobj\n%%EOF\n"));
  // A named local, so it lives until the loop below has loaded pic.iev, the one case that expects
  // NotAvailable.
  apptest::TPendingDrawingClass pending;
  apptest::WritePendingDrawing(Dir("pic.iev"));
  struct TCase {
    const char* File;
    const char* Reason; // a part of the reason
    bool NotAvailable;
  } cases[] = {
      {"gone.png", "No such file or directory", false},
      {"cut.tif", "TIFF: no page (the file ends inside its first directory)", false},
      {"text.png", "", false},
      {"doc.pdf", "PDF: the document cannot be opened", false},
      {"pic.iev", "is not available yet", true},
  };
  for (const TCase& c : cases) {
    auto job = TFileJob::Load(Dir(c.File));
    job->Start();
    ASSERT_TRUE(Finished(*job)) << c.File;
    EXPECT_FALSE(job->Succeeded()) << c.File;
    EXPECT_FALSE(job->Partial()) << c.File;
    EXPECT_FALSE(job->Cancelled()) << c.File;
    EXPECT_FALSE(job->Reason().empty()) << c.File;
    EXPECT_NE(job->Reason().find(c.Reason), std::string::npos) << c.File << ": " << job->Reason();
    EXPECT_EQ(job->NotAvailable(), c.NotAvailable) << c.File << ": " << job->Reason();
    // The bitmap object exists even after a failed load; it is empty, not null.
    EXPECT_TRUE(job->Image()->IsEmpty()) << c.File;
  }
}

TEST_F(FileJob, ATruncatedFileThatDecodedInPartIsPartialWithItsReason) {
  for (const char* name : {"cut.png", "cut.bmp", "cut.tga"}) {
    apptest::WriteTruncatedImage(Dir(name), 300, 200);
    auto job = TFileJob::Load(Dir(name));
    job->Start();
    ASSERT_TRUE(Finished(*job)) << name;
    // A partial load is an outcome of its own: Succeeded is false although an image of the full
    // 300-pixel width is there, so code that tests Succeeded alone would miss the usable pixels.
    EXPECT_FALSE(job->Succeeded()) << name;
    EXPECT_TRUE(job->Partial()) << name << ": " << job->Reason();
    EXPECT_FALSE(job->Reason().empty()) << name;
    EXPECT_EQ(job->Image()->Width(), 300) << name;
  }
}

TEST_F(FileJob, TheEventLoopRunsWhileABigFileLoadsAndCancelStopsTheCodec) {
  apptest::WriteBigTiff(Dir("big.tif"));
  auto job = TFileJob::Load(Dir("big.tif"));
  // -1 means that no report has come yet; 0 would not do, because 0 is accepted as a first report
  // below.
  int32_t first = -1;
  // The first report that reaches the event loop comes long before the end: stop there.
  job->OnProgress = [&](int32_t p) {
    // Later reports must not overwrite the first value or cancel a second time.
    if (first >= 0) return;
    first = p;
    job->Cancel();
  };
  job->Start();
  ASSERT_TRUE(Finished(*job));
  EXPECT_GE(first, 0);
  EXPECT_LT(first, 100);
  EXPECT_TRUE(job->Cancelled());
  EXPECT_FALSE(job->Succeeded());
  // Whatever was decoded before the stop is not offered as a partial image.
  EXPECT_FALSE(job->Partial());
  // The codec saw the request and stopped.
  EXPECT_EQ(job->Reason(), "The operation was aborted");
}

TEST_F(FileJob, ASaveWritesTheImageItWasGivenOrSaysWhyNot) {
  auto image = std::make_unique<TIEBitmap>();
  image->Allocate(24, 16, ie24RGB);
  image->Fill(double(clRed));
  TIOParams params;
  // The bitmap is handed over with std::move and must not be used here again, which is why the
  // second save below gets one of its own.
  auto job = TFileJob::Save(Dir("out.png"), std::move(image), params);
  job->Start();
  ASSERT_TRUE(Finished(*job));
  EXPECT_TRUE(job->Succeeded()) << job->Reason();
  auto back = TFileJob::Load(Dir("out.png"));
  back->Start();
  ASSERT_TRUE(Finished(*back));
  ASSERT_TRUE(back->Succeeded());
  EXPECT_EQ(back->Image()->Width(), 24);

  auto other = std::make_unique<TIEBitmap>();
  other->Allocate(8, 8, ie24RGB);
  auto failed = TFileJob::Save(Dir("no/such/folder/out.png"), std::move(other), params);
  failed->Start();
  ASSERT_TRUE(Finished(*failed));
  EXPECT_FALSE(failed->Succeeded());
  EXPECT_NE(failed->Reason().find("No such file or directory"), std::string::npos) << failed->Reason();
  // Looks for the topmost missing folder, so it also catches a save that created only part of the
  // path.
  EXPECT_FALSE(std::filesystem::exists(Dir("no")));
}

TEST_F(FileJob, ALayeredLoadReadsIntoAViewOfItsOwnOrSaysWhyNot) {
  apptest::WriteTwoLayerFile(Dir("back.png"), Dir("two.pxl"));
  auto job = TFileJob::LoadLayers(Dir("two.pxl"));
  std::vector<int32_t> progress;
  job->OnProgress = [&](int32_t p) { progress.push_back(p); };
  int done = 0;
  job->OnDone = [&] { ++done; };
  job->Start();
  EXPECT_TRUE(job->Running());
  EXPECT_EQ(done, 0);
  EXPECT_EQ(job->TakeLayers(), nullptr); // not while it runs
  ASSERT_TRUE(Finished(*job));
  EXPECT_EQ(done, 1);
  ASSERT_TRUE(job->Succeeded()) << job->Reason();
  EXPECT_TRUE(job->Layered());
  EXPECT_FALSE(progress.empty());
  EXPECT_EQ(job->Params()->FileType(), iofPXL);
  std::unique_ptr<TVevozAdView> layers = job->TakeLayers();
  ASSERT_NE(layers, nullptr);
  // Three layers for a file with two named ones: index 0 comes before them, so the names start at
  // index 1.
  ASSERT_EQ(layers->LayersCount(), 3);
  EXPECT_EQ(layers->GetLayer(1)->Name(), "one");
  EXPECT_EQ(layers->GetLayer(2)->Name(), "two");
  EXPECT_EQ(layers->IEBitmap()->Width(), 300);

  // A file that is no layered file, and one that is not there: the component's reason.
  ASSERT_TRUE(pixtest::WriteFileText(Dir("text.pxl"), "not layers at all"));
  for (const char* name : {"text.pxl", "gone.pxl"}) {
    auto failed = TFileJob::LoadLayers(Dir(name));
    failed->Start();
    ASSERT_TRUE(Finished(*failed)) << name;
    EXPECT_FALSE(failed->Succeeded()) << name;
    EXPECT_FALSE(failed->Cancelled()) << name;
    EXPECT_FALSE(failed->Reason().empty()) << name;
    // A job that finished without success hands out no view either, so a caller has to check for
    // null.
    EXPECT_EQ(failed->TakeLayers(), nullptr) << name;
  }
}

TEST_F(FileJob, TheEventLoopRunsWhileALayeredFileLoadsAndCancelStopsItBeforeTheNextLayer) {
  apptest::WriteManyLayerFile(Dir("back.png"), Dir("many.pxl"), 12, 900, 700);
  auto job = TFileJob::LoadLayers(Dir("many.pxl"));
  int32_t first = -1;
  job->OnProgress = [&](int32_t p) {
    if (first >= 0) return;
    first = p;
    job->Cancel();
  };
  job->Start();
  ASSERT_TRUE(Finished(*job));
  EXPECT_GE(first, 0);
  EXPECT_LT(first, 100);
  EXPECT_TRUE(job->Cancelled());
  EXPECT_FALSE(job->Succeeded());
  EXPECT_EQ(job->Reason(), "The operation was aborted");
  EXPECT_EQ(job->TakeLayers(), nullptr);

  // Destroyed while it reads: the worker stops and nothing is told.
  auto dropped = TFileJob::LoadLayers(Dir("many.pxl"));
  bool told = false;
  dropped->OnDone = [&] { told = true; };
  dropped->Start();
  dropped.reset();
  // Events are pumped after the destruction, so that a completion call still waiting in the queue
  // would run now and set told.
  apptest::PumpEvents();
  EXPECT_FALSE(told);
}

} // namespace
