// Loading every frame of a video into a collection stays within the room the collection has: the
// MaxVideoLoadSize setting, the memory available and the temporary folder's free space. A video
// whose frames do not fit fails before a frame is read, naming its frame count, its frame size and
// the limit, and leaves the collection as it was; one that fits loads as before. AVI files through
// our reader (hand-made) and through the media reader, other videos through the media reader
// (made with ffmpeg).
#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/virtual_image_list.h"
#include "components/vevozad_mio.h"
#include "components/video_load_room.h"
#include "core/settings.h"
#include "io/multi_bitmap.h"
#include "platform/gui/media_file.h"
#include "support/avi_files.h"
#include "support/setting_scope.h"
#include "support/temp_files.h"
#include "support/tool_runner.h"

namespace {

// Sets MaxVideoLoadSize and DefMinFileSize for a scope.
struct TRoomSettings {
  void Limit(int64_t Bytes) { fLimit.Set(Bytes); }
  void MinFileSize(int64_t Bytes) { fMin.Set(Bytes); }
  pixtest::TMaxVideoLoadSizeScope fLimit;
  pixtest::TMinFileSizeScope fMin;
};

// The bytes a Width x Height ie24RGB picture takes in a collection's store: rows padded to 4 bytes.
int64_t StoredBytes(int32_t Width, int32_t Height) {
  return (int64_t(Width) * 3 + 3) / 4 * 4 * Height;
}

// The collection still holds only its 8 x 6 picture of grey 7: a refused load left it alone.
void ExpectOnlyTheFirstPicture(TIECustomMultiBitmap* M) {
  ASSERT_EQ(M->Count(), 1);
  TIEBitmap b;
  M->CopyToIEBitmap(0, &b);
  EXPECT_EQ(b.Width(), 8);
  EXPECT_EQ(b.GetPixels_ie24RGB(3, 3).g, 7);
}

class VideoLoadRoom : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    fDir = std::make_unique<pixtest::TTempDir>("pixmora-video-room");
    pixtest::WriteFileText(fDir->File("three.avi"), pixtest::MakeAvi(4, 2, 3, 0));
  }
  static void TearDownTestSuite() { fDir.reset(); }
  static std::string File(const char* Name) { return fDir->File(Name); }
  static std::unique_ptr<pixtest::TTempDir> fDir;
};
std::unique_ptr<pixtest::TTempDir> VideoLoadRoom::fDir;

// Each video once with the limit one byte below its frames, then at its frames: the first fails
// with the reason and leaves the collection as it was (after a failed load before it, whose reason
// it replaces); the second loads every frame behind the picture already there.
TEST_F(VideoLoadRoom, FramesAboveTheLimitLoadNothing) {
  std::string media;
  const bool haveMedia = IEMediaFilesAvailable(media);
  if (haveMedia && pixtest::HaveTool("ffmpeg")) {
    const pixtest::TToolResult made = pixtest::RunTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                                        "testsrc=size=64x48:rate=25:duration=0.6", "-c:v",
                                                        "mpeg4", "-q:v", "2", File("clip.mp4")},
                                                       {std::string(), 60000});
    ASSERT_TRUE(made.Ok()) << made.Describe();
  }
  struct TCase {
    std::string Name, File;
    bool Media; // read through the media reader
    bool (TVevozAdMIO::*Load)(const std::string&);
    const char* What;
    int32_t Frames, Width, Height;
  } cases[] = {
      {"our AVI reader", File("three.avi"), false, &TVevozAdMIO::LoadFromFileAVI, "AVI", 3, 4, 2},
      {"AVI through the media reader", std::string(PIXMORA_TESTS_DIR) + "/data/video/mpeg4.avi", true,
       &TVevozAdMIO::LoadFromFileAVI, "AVI", 4, 32, 24},
      {"media file", File("clip.mp4"), true, &TVevozAdMIO::LoadFromMediaFile, "Media file", 15, 64, 48},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.Media && !haveMedia) {
      std::cout << "skipped " << c.Name << ": " << media << "\n";
      continue;
    }
    if (c.Media && c.What == std::string("Media file"))
      ASSERT_TRUE(pixtest::ToolAvailable("ffmpeg", "ffmpeg"));
    TIEMultiBitmap collection;
    TIEBitmap first(8, 6, ie24RGB);
    first.Fill(TRGBA{7, 7, 7, 255});
    collection.AppendImage(&first);
    TVevozAdMIO mio;
    mio.SetAttachedIEMBitmap(&collection);
    TRoomSettings settings;
    EXPECT_FALSE((mio.*c.Load)(File("missing.avi")));

    const int64_t frame = StoredBytes(c.Width, c.Height), total = frame * c.Frames;
    settings.Limit(total - 1);
    EXPECT_FALSE((mio.*c.Load)(c.File));
    EXPECT_TRUE(mio.Aborting());
    EXPECT_EQ(mio.LastError(), std::string(c.What) + ": " + std::to_string(c.Frames) + " frames of " +
                                   std::to_string(c.Width) + " x " + std::to_string(c.Height) +
                                   " pixels take " + std::to_string(frame) + " bytes each, " +
                                   std::to_string(total) + " bytes in all, more than the limit of " +
                                   std::to_string(total - 1) + " bytes (MaxVideoLoadSize)");
    ExpectOnlyTheFirstPicture(&collection);

    settings.Limit(total);
    ASSERT_TRUE((mio.*c.Load)(c.File)) << mio.LastError();
    ASSERT_EQ(collection.Count(), 1 + c.Frames);
    EXPECT_EQ(collection.GetImageWidth(c.Frames), c.Width);
    EXPECT_EQ(collection.GetImageHeight(c.Frames), c.Height);
  }
}

// Frames of our reader come as the file has them: the second frame of the hand-made file is grey 90.
TEST_F(VideoLoadRoom, AFileWithinTheLimitLoadsItsFrames) {
  TVevozAdMIO mio;
  ASSERT_TRUE(mio.LoadFromFileAVI(File("three.avi"))) << mio.LastError();
  ASSERT_EQ(mio.IEMBitmap()->Count(), 3);
  TIEBitmap b;
  mio.IEMBitmap()->CopyToIEBitmap(1, &b);
  EXPECT_EQ(b.GetPixels_ie24RGB(2, 1).r, 90);
  EXPECT_DOUBLE_EQ(mio.IEMBitmap()->GetImageDelayTime(1), 100.0);
}

// A small file whose headers claim 20,000 frames of 20000 x 20000 pixels (24 TB): refused by the
// setting's default, and with no limit by what the collection's store can hold, in memory or in
// the temporary folder, whichever it would grow into. Nothing is inserted and the store has not
// grown.
TEST_F(VideoLoadRoom, AFileClaimingMoreThanTheStoreHoldsLoadsNothing) {
  const std::string file = File("claims.avi");
  ASSERT_TRUE(pixtest::WriteFileText(file, pixtest::MakeAvi(20000, 20000, 0, 20000)));
  const std::string head = "AVI: 20000 frames of 20000 x 20000 pixels take 1200000000 bytes each, "
                           "24000000000000 bytes in all, more than the ";
  struct TCase {
    const char* Name;
    int64_t Limit, MinFileSize;
    bool UseDisk;
    std::string Reason;
  } cases[] = {
      {"default limit", GetGlobalSettings()->MaxVideoLoadSize(), -1, true,
       head + "limit of 4294967296 bytes (MaxVideoLoadSize)"},
      {"store in memory", 0, -1, false, " bytes of memory available"},
      {"store in a file", 0, 0, true, " left in the temporary folder \""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TRoomSettings settings;
    settings.Limit(c.Limit);
    settings.MinFileSize(c.MinFileSize);
    TIEMultiBitmap collection(c.UseDisk);
    TVevozAdMIO mio;
    mio.SetAttachedIEMBitmap(&collection);
    const int64_t before = collection.ImageList()->StorageSize();
    EXPECT_FALSE(mio.LoadFromFileAVI(file));
    EXPECT_EQ(mio.LastError().rfind(head, 0), 0u) << mio.LastError();
    EXPECT_NE(mio.LastError().find(c.Reason), std::string::npos) << mio.LastError();
    EXPECT_EQ(collection.Count(), 0);
    EXPECT_EQ(collection.ImageList()->StorageSize(), before);
  }
}

// Frames that come larger than the headers said count as they come: the load stops at the frame
// that makes the whole pass the room found before the first one.
TEST(VideoLoadRoomFrames, LargerFramesThanClaimedStopWhereTheyPassTheRoom) {
  TRoomSettings settings;
  settings.Limit(100);
  TIEMultiBitmap collection;
  TIEVideoLoadRoom room("AVI", &collection);
  EXPECT_EQ(room.Check(3, 4, 2, 24), "");
  EXPECT_EQ(room.Take(0, 4, 2, 24), "");
  EXPECT_EQ(room.Take(1, 8, 2, 48), ""); // 24 + 48 + 24 for the frame still to come
  EXPECT_EQ(
      room.Take(2, 8, 2, 48),
      "AVI: frame 2 is 8 x 2 pixels (48 bytes): the 3 frames would take 120 bytes, more than the limit of "
      "100 bytes (MaxVideoLoadSize)");
}

} // namespace
