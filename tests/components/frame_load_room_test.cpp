// Loading every frame of a multi-frame file into a collection stays within the room the collection
// has: the MaxFramesLoadSize setting, the memory available and the temporary folder's free space.
// A video whose frames do not fit fails before a frame is read, naming its frame count, its frame
// size and the limit, and leaves the collection as it was; one that fits loads as before. AVI files
// through our reader (hand-made) and through the media reader, other videos through the media
// reader (made with ffmpeg). GIF, TIFF and DICOM files of a few KB whose frames would take
// gigabytes stop at the same bound (hand-made, and by our DICOM writer).
#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <zlib.h>

#include "bitmap/bitmap.h"
#include "bitmap/virtual_image_list.h"
#include "components/vevozad_mio.h"
#include "core/ie_streams.h"
#include "components/frame_load_room.h"
#include "core/settings.h"
#include "io/multi_bitmap.h"
#include "platform/gui/media_file.h"
#include "support/avi_files.h"
#include "support/setting_scope.h"
#include "support/temp_files.h"
#include "support/tool_runner.h"

namespace {

// Sets MaxFramesLoadSize and DefMinFileSize for a scope.
struct TRoomSettings {
  void Limit(int64_t Bytes) { fLimit.Set(Bytes); }
  void MinFileSize(int64_t Bytes) { fMin.Set(Bytes); }
  pixtest::TMaxFramesLoadSizeScope fLimit;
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
                                   std::to_string(total - 1) + " bytes (MaxFramesLoadSize)");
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
// the temporary folder, whichever it would grow into. The reason names the tightest bound: on a
// machine with less than the default left in memory or on disk, that is the store, not the
// setting. Nothing is inserted and the store has not grown.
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
      {"default limit", GetGlobalSettings()->MaxFramesLoadSize(), -1, true, ""},
      {"limit below the store", 1000000, -1, true,
       head + "limit of 1000000 bytes (MaxFramesLoadSize)"},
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
    if (!c.Reason.empty())
      EXPECT_NE(mio.LastError().find(c.Reason), std::string::npos) << mio.LastError();
    else
      EXPECT_TRUE(mio.LastError().find("limit of 4294967296 bytes (MaxFramesLoadSize)") !=
                      std::string::npos ||
                  mio.LastError().find(" left in the temporary folder \"") != std::string::npos ||
                  mio.LastError().find(" of memory available") != std::string::npos)
          << mio.LastError();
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
  TIEFrameLoadRoom room("AVI", &collection);
  EXPECT_EQ(room.Check(3, 4, 2, 24), "");
  EXPECT_EQ(room.Take(0, 4, 2, 24), "");
  EXPECT_EQ(room.Take(1, 8, 2, 48), ""); // 24 + 48 + 24 for the frame still to come
  EXPECT_EQ(
      room.Take(2, 8, 2, 48),
      "AVI: frame 2 is 8 x 2 pixels (48 bytes): the 3 frames would take 120 bytes, more than the limit of "
      "100 bytes (MaxFramesLoadSize)");
}

} // namespace

// ---- Every multi-frame load ----

namespace {

// A GIF of Frames one-pixel frames on a Width x Height screen (each frame with a two-colour table
// of its own): a few KB whose frames, composed on the screen, take the screen's size each.
std::string SmallFramesOnALargeScreen(int32_t Frames, int32_t Width, int32_t Height) {
  std::string g = "GIF89a";
  auto u16 = [&g](int32_t v) {
    g.push_back(char(v & 255));
    g.push_back(char(v >> 8));
  };
  u16(Width);
  u16(Height);
  g += std::string("\0\0\0", 3); // no global table
  for (int32_t i = 0; i < Frames; ++i) {
    g.push_back(',');
    u16(i % Width);
    u16(0);
    u16(1);
    u16(1);
    g.push_back(char(0x80)); // a local table of two colours
    g += std::string("\xFF\0\0\0\0\xFF", 6);
    // Minimum code size 2; clear, index 0, end as three 3-bit codes.
    g += std::string("\x02\x02\x44\x01\x00", 5);
  }
  g.push_back(';');
  return g;
}

// A little-endian TIFF of Pages pages of Width x Height 8-bit grey, every page pointing at the same
// Deflate strip of zeros: a few KB for any number of pages.
std::string PagesSharingOneStrip(int32_t Pages, int32_t Width, int32_t Height) {
  std::vector<uint8_t> zeros(size_t(Width) * size_t(Height), 0);
  uLongf packed = compressBound(uLong(zeros.size()));
  std::vector<uint8_t> strip(packed);
  EXPECT_EQ(compress2(strip.data(), &packed, zeros.data(), uLong(zeros.size()), 9), Z_OK);
  strip.resize(packed);
  std::string t("II*\0", 4);
  auto u16 = [&t](uint32_t v) {
    t.push_back(char(v & 255));
    t.push_back(char((v >> 8) & 255));
  };
  auto u32 = [&](uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  };
  u32(8 + uint32_t(strip.size()));
  t.append(reinterpret_cast<const char*>(strip.data()), strip.size());
  const uint16_t tags[][2] = {{256, 4}, {257, 4}, {258, 3}, {259, 3}, {262, 3}, {273, 4}, {278, 4}, {279, 4}};
  const uint32_t values[] = {uint32_t(Width), uint32_t(Height), 8, 8, 1, 8, uint32_t(Height), uint32_t(strip.size())};
  for (int32_t p = 0; p < Pages; ++p) {
    const uint32_t next = p + 1 < Pages ? uint32_t(t.size()) + 2 + 8 * 12 + 4 : 0;
    u16(8);
    for (size_t e = 0; e < 8; ++e) {
      u16(tags[e][0]);
      u16(tags[e][1]);
      u32(1);
      if (tags[e][1] == 3) {
        u16(values[e]);
        u16(0);
      } else {
        u32(values[e]);
      }
    }
    u32(next);
  }
  return t;
}

// A DICOM file of Frames frames of 16 x 16 grey, by our writer.
std::string DicomFrames(int32_t Frames) {
  TIEMultiBitmap frames;
  for (int32_t i = 0; i < Frames; ++i) {
    TIEBitmap b(16, 16, ie8g);
    b.Fill(double(20 * i));
    frames.AppendImage(&b);
  }
  TVevozAdMIO mio;
  mio.SetAttachedIEMBitmap(&frames);
  TMemoryStream s;
  mio.SaveToStreamDICOM(&s);
  EXPECT_FALSE(mio.Aborting());
  return std::string(static_cast<const char*>(s.Memory()), size_t(s.Size()));
}

} // namespace

// Files of a few KB whose frames take far more once loaded: each load stops at the bound with a
// reason that names it. Where every frame takes the size of the first (a GIF's frames composed on
// its screen, DICOM frames), the whole count is checked at the first frame and nothing is
// inserted; where pages differ (TIFF), the load stops at the page that passes the bound, and the
// pages before it stay in the collection, whole and readable.
TEST(FrameLoadRoomFormats, AFewKBOfFramesStopAtTheBoundWithItsReason) {
  const int64_t limit = 2 * 3000 * 1000 + 500; // two pages as stored (24-bit)
  struct TCase {
    const char* Name;
    std::string Data;
    int32_t Format;
    int64_t Limit;
    std::string Reason;
    int32_t Kept, Width, Height;
  } cases[] = {
      {"GIF, 100 one-pixel frames on a 4000 x 4000 screen", SmallFramesOnALargeScreen(100, 4000, 4000), iofGIF,
       100 * 1000 * 1000,
       "GIF Image: 100 frames of 4000 x 4000 pixels take 64000001 bytes each, 6400000100 bytes in all, more than "
       "the limit of 100000000 bytes (MaxFramesLoadSize)",
       0, 0, 0},
      {"TIFF, 200 Deflate pages of 1000 x 1000 sharing one strip", PagesSharingOneStrip(200, 1000, 1000), iofTIFF,
       limit,
       "TIFF Image: frame 2 is 1000 x 1000 pixels (3000000 bytes): the 3 frames up to it take 9000000 bytes, more "
       "than the limit of 6000500 bytes (MaxFramesLoadSize)",
       2, 1000, 1000},
      {"DICOM, 3 frames of 16 x 16", DicomFrames(3), iofDICOM, 2 * 256,
       "DICOM Medical Image: 3 frames of 16 x 16 pixels take 256 bytes each, 768 bytes in all, more than the "
       "limit of 512 bytes (MaxFramesLoadSize)",
       0, 0, 0},
  };
  for (TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_LT(c.Data.size(), 32000u); // a few KB
    TRoomSettings settings;
    settings.Limit(c.Limit);
    TIEMultiBitmap collection;
    TVevozAdMIO mio;
    mio.SetAttachedIEMBitmap(&collection);
    TIEMemStream s(c.Data.data(), int64_t(c.Data.size()));
    EXPECT_FALSE(mio.LoadFromStream(&s, c.Format));
    EXPECT_TRUE(mio.Aborting());
    EXPECT_EQ(mio.LastError(), c.Reason);
    ASSERT_EQ(collection.Count(), c.Kept);
    for (int32_t i = 0; i < c.Kept; ++i) {
      TIEBitmap b;
      collection.CopyToIEBitmap(i, &b);
      EXPECT_EQ(b.Width(), c.Width);
      EXPECT_EQ(b.Height(), c.Height);
      EXPECT_EQ(b.GetPixels(c.Width - 1, c.Height - 1).g, 0);
    }
  }
}

// Frames without a count and size known beforehand count as they come: the frames taken so far
// must fit the room the store had at the first frame.
TEST(FrameLoadRoomFrames, FramesOfTheirOwnSizesStopWhenTheyPassTheRoom) {
  TRoomSettings settings;
  settings.Limit(100);
  TIEMultiBitmap collection;
  TIEFrameLoadRoom room("TIFF Image", &collection);
  EXPECT_EQ(room.Take(0, 4, 2, 24), "");
  EXPECT_EQ(room.Take(1, 8, 4, 76), "");
  EXPECT_EQ(room.Take(2, 1, 1, 4),
            "TIFF Image: frame 2 is 1 x 1 pixels (4 bytes): the 3 frames up to it take 104 bytes, more than the "
            "limit of 100 bytes (MaxFramesLoadSize)");
}
