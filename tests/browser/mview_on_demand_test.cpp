// Entries loaded when they are needed, on the calling thread: the frames of a video through the
// media reader (tests/data/video), entries known by an ID without anyone to give their picture,
// what a picture that cannot be loaded shows (OnWrongImage), the progress of such loads, and the
// videos of a folder shown by the thumbnails the desktop makes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "browser/mview.h"
#include "components/vevozad_io.h"
#include "io/multi_bitmap.h"
#include "mview_test_support.h"
#include "platform/gui/media_file.h"
#include "support/gui_app.h"
#include "support/scoped_env.h"
#include "support/temp_files.h"
#include "support/tool_runner.h"
#include "support/use_codecs.h"

namespace {

const std::string kVideoDir = std::string(PIXMORA_TESTS_DIR) + "/data/video/";

// The mean difference per channel of two pictures of one size.
double MeanDifference(TIEBitmap* A, TIEBitmap* B) {
  double sum = 0;
  for (int32_t y = 0; y < A->Height(); ++y)
    for (int32_t x = 0; x < A->Width(); ++x) {
      const TRGB p = A->GetPixels_ie24RGB(x, y), q = B->GetPixels_ie24RGB(x, y);
      sum += std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b);
    }
  return sum / (double(A->Width()) * A->Height() * 3);
}

// The system's data folders (XDG_DATA_DIRS, or its default), where the MIME types are.
std::string SystemDataDirs() {
  const char* dirs = std::getenv("XDG_DATA_DIRS");
  return dirs && *dirs ? dirs : "/usr/local/share:/usr/share";
}

TIESourceType SourceOf(TIECustomMView& View, int32_t Idx) { return View.IEMBitmap()->GetImageInfo(Idx)->SourceType; }

}  // namespace

// The video's frames come from the media reader, here with the GUI application object the program
// has, which lives for this suite only (the other suites run their timers on the test clock).
class MViewOnDemandVideo : public pixtest::TGuiSuite<"test_browser"> {};

TEST_F(MViewOnDemandVideo, FramesArePicturesNotIcons) {
  std::string why;
  if (!IEMediaFilesAvailable(why)) GTEST_SKIP() << why;
  pixtest::UseCodecs();
  TVevozAdMView v;
  v.SetStoreType(ietNormal);
  v.LoadFromFileOnDemand(kVideoDir + "clip.mp4", false);
  ASSERT_EQ(v.ImageCount(), 5);
  EXPECT_EQ(v.GetImageFileName(3), kVideoDir + "clip.mp4::3");
  // Frame 3 last and first: the open video serves frames in any order.
  for (int32_t i : {3, 0, 1, 2, 4}) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(v.ObtainImageNow(i, false, false));
    EXPECT_EQ(SourceOf(v, i), iestDefault);
    EXPECT_EQ(v.GetImageOriginalWidth(i), 64);
    EXPECT_EQ(v.GetImageOriginalHeight(i), 48);
    EXPECT_DOUBLE_EQ(v.GetImageDelayTime(i), 100.0);
  }
  TIEBitmap expected, frames[5];
  auto io = TVevozAdIO::CreateFromBitmap(&expected);
  ASSERT_TRUE(io->LoadFromFile(kVideoDir + "frame3.png", iofUnknown)) << io->LastError();
  for (int32_t i = 0; i < 5; ++i) v.CopyToIEBitmap(i, &frames[i], true);
  ASSERT_EQ(frames[3].Width(), 64);
  // Frame 3 as ffmpeg decodes it (colour conversions differ a little), and not its neighbours.
  const double here = MeanDifference(&frames[3], &expected);
  EXPECT_LT(here, 6.0);
  for (int32_t other : {2, 4}) EXPECT_LT(here, MeanDifference(&frames[other], &expected)) << other;
}

TEST(MViewOnDemand, PicturesThatCannotBeLoaded) {
  pixtest::UseCodecs();
  pixtest::TTempDir dir;
  const TColor colour = pixtest::PictureColour(2);
  const std::string good = pixtest::SaveSolidPicture(dir, "good.png", colour, 40, 30);
  pixtest::WriteFileText(dir.File("bad.png"), "not a picture");
  TVevozAdMView v;
  v.SetStoreType(ietNormal);
  pixtest::AddEntries(v, {good, dir.File("bad.png"), dir.File("by-id.png")});

  // An entry with an ID (which takes its file name away) and nobody to give its picture goes on
  // to the empty name: nothing is loaded, and nothing raises.
  v.SetImageID(2, 5);
  ASSERT_TRUE(v.ObtainImageNow(2, false, false));
  EXPECT_EQ(v.GetImageOriginalWidth(2), 0);
  EXPECT_FALSE(v.IEMBitmap()->GetImageInfo(2)->image);
  std::vector<int32_t> progress;
  int32_t finished = 0;
  v.OnIOProgress = [&](TObject*, int32_t Percent) { progress.push_back(Percent); };
  v.OnFinishWork = [&](TObject*) { ++finished; };
  ASSERT_TRUE(v.ObtainImageNow(0, false, false));
  EXPECT_EQ(SourceOf(v, 0), iestDefault);
  EXPECT_EQ(v.GetImageOriginalWidth(0), 40);
  // The load's progress ends at 100, and its end is heard while OnIOProgress is set.
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 100);
  EXPECT_EQ(finished, 1);
  v.OnIOProgress = nullptr;
  ASSERT_TRUE(v.ObtainImageNow(0, false, false));
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(v.GetImageOriginalWidth(0), 40);

  // A file that cannot be read: OnWrongImage draws it when it handles it, else the icon.
  struct TCase {
    bool Handle;
    TIESourceType Source;
  } cases[] = {{true, iestCustomImage}, {false, iestFileIcon}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Handle);
    int32_t asked = -1;
    v.OnWrongImage = [&](TObject* Sender, TIEBitmap* Out, int32_t idx, bool& Handled) {
      EXPECT_EQ(Sender, &v);
      EXPECT_GT(Out->Width(), 0);
      EXPECT_EQ(Out->PixelFormat(), ie24RGB);
      asked = idx;
      Out->Fill(TColor(0x00FF00));
      Handled = c.Handle;
    };
    v.IEMBitmap()->GetImageInfo(1)->SourceType = iestDefault;
    EXPECT_FALSE(v.ObtainImageNow(1, false, false));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(SourceOf(v, 1), c.Source);
    TIEBitmap shown;
    v.CopyToIEBitmap(1, &shown, true);
    const TRGB p = shown.GetPixels_ie24RGB(shown.Width() / 2, shown.Height() / 2);
    EXPECT_EQ(p.g == 255 && p.r == 0 && p.b == 0, c.Handle);
  }
  // Icons only: the event is not asked.
  TIEMThumbnailOptionsEx options = v.ThumbnailOptionsEx();
  options.Include(ietxOnlyShowIcons);
  v.SetThumbnailOptionsEx(options);
  int32_t asked = 0;
  v.OnWrongImage = [&](TObject*, TIEBitmap*, int32_t, bool&) { ++asked; };
  v.ObtainImageNow(1, false, false);
  EXPECT_EQ(asked, 0);
}

TEST(MViewOnDemand, AFolderOfVideosShowsTheFramesTheDesktopMakes) {
  if (!pixtest::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg (package ffmpeg) is not installed";
  pixtest::UseCodecs();
  pixtest::TTempDir dir;
  // A desktop whose cache holds nothing, without a session bus, with one thumbnailer for videos
  // before the system's: ffmpeg, taking frame 3.
  pixtest::TScopedEnv cache("XDG_CACHE_HOME", dir.File("cache"));
  pixtest::TScopedEnv data("XDG_DATA_DIRS", dir.File("data") + ":" + SystemDataDirs());
  pixtest::TScopedEnv home("XDG_DATA_HOME", dir.File("home"));
  pixtest::TScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dir.File("no-bus"));
  std::filesystem::create_directories(dir.File("data/thumbnailers"));
  std::filesystem::create_directories(dir.File("videos"));
  ASSERT_TRUE(pixtest::WriteFileText(dir.File("data/thumbnailers/ffmpeg.thumbnailer"),
                                     "[Thumbnailer Entry]\nTryExec=ffmpeg\nExec=ffmpeg -v error -y -i %i -vf "
                                     "select=eq(n\\,3),scale=%s:-1 -frames:v 1 -f image2 -c:v png %o\n"
                                     "MimeType=video/mp4;\n"));
  TVevozAdMView v;
  v.SetStoreType(ietThumb);
  for (const char* name : {"a.mp4", "b c.mp4"}) {
    std::filesystem::copy_file(kVideoDir + "clip.mp4", dir.File(std::string("videos/") + name));
    pixtest::AddFileEntry(v, dir.File(std::string("videos/") + name));
  }
  TIEBitmap expected;
  auto io = TVevozAdIO::CreateFromBitmap(&expected);
  ASSERT_TRUE(io->LoadFromFile(kVideoDir + "frame3.png", iofUnknown));
  for (int32_t i = 0; i < v.ImageCount(); ++i) {
    SCOPED_TRACE(v.GetImageFileName(i));
    ASSERT_TRUE(v.ObtainImageNow(i, false, false));
    EXPECT_EQ(SourceOf(v, i), iestDefault);
    TIEBitmap shown;
    v.CopyToIEBitmap(i, &shown, false);
    ASSERT_GT(shown.Width(), 10);
    TIEBitmap reference(&expected);
    reference.Resample(shown.Width(), shown.Height(), rfFastLinear);
    EXPECT_LT(MeanDifference(&shown, &reference), 12.0);
  }
}
