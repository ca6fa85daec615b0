// A video's frames in a thumbnail view stay within the room they may take (MaxFramesLoadSize): the
// view's listing of a video's frames to load on demand, and the collection component loading every
// frame into the view, counted as the view stores them (thumbnails when it keeps thumbnails).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "bitmap/bitmap.h"
#include "bitmap/virtual_image_list.h"
#include "browser/mview.h"
#include "components/vevozad_mio.h"
#include "core/settings.h"
#include "io/multi_bitmap.h"
#include "platform/gui/media_file.h"
#include "platform/rtl/errors.h"
#include "support/avi_files.h"
#include "support/raised_message.h"
#include "support/setting_scope.h"
#include "support/temp_files.h"
#include "support/use_codecs.h"


// A hand-made AVI claiming 400 frames (most of them empty chunks that repeat the frame before):
// listed while its entries fit the limit; above it the listing raises, naming the frame count and
// the limit, and the view keeps the entries it had, also when it was to be cleared.
TEST(MViewVideoRoom, AListingOfMoreFramesThanTheLimitChangesNothing) {
  pixtest::UseCodecs();
  pixtest::TTempDir dir("pixmora-mview-video");
  const std::string file = dir.File("long.avi");
  ASSERT_TRUE(pixtest::WriteFileText(file, pixtest::MakeAvi(4, 2, 2, 398)));
  TVevozAdMView v;
  v.LoadFromFileOnDemand(file, false);
  ASSERT_EQ(v.ImageCount(), 400);
  EXPECT_EQ(v.GetImageFileName(399), file + "::399");
  {
    pixtest::TMaxFramesLoadSizeScope limit(1000);
    const std::string why = pixtest::RaisedMessage([&] { v.LoadFromFileOnDemand(file, false); });
    EXPECT_EQ(why.rfind(file + ": listing its 400 frames takes ", 0), 0u) << why;
    EXPECT_NE(why.find("more than the limit of 1000 bytes (MaxFramesLoadSize)"), std::string::npos) << why;
    EXPECT_EQ(pixtest::RaisedMessage([&] { v.LoadFromFileOnDemand(file, true); }), why);
  }
  EXPECT_EQ(v.ImageCount(), 400);
  EXPECT_EQ(v.GetImageFileName(0), file + "::0");
}

// What the view says a picture takes once stored is what storing it takes: whole, or as the
// thumbnail it is reduced to.
TEST(MViewVideoRoom, StoredBytesAreThoseOfThePictureStored) {
  struct TCase {
    TIEStoreType Store;
    int32_t W, H;
    bool Stretch;
  } cases[] = {{ietNormal, 1000, 500, false},
               {ietThumb, 50, 40, false},
               {ietThumb, 50, 40, true},
               {ietThumb, 1000, 500, false},
               {ietThumb, 90, 300, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.W) + " x " + std::to_string(c.H));
    TVevozAdMView v;
    v.SetStoreType(c.Store);
    TIEMThumbnailOptionsEx o = v.ThumbnailOptionsEx();
    if (c.Stretch)
      o.Include(ietxStretchSmallImages);
    else
      o.Exclude(ietxStretchSmallImages);
    v.SetThumbnailOptionsEx(o);
    TIEBitmap src(c.W, c.H, ie24RGB);
    src.Fill(TRGBA{10, 20, 30, 255});
    const int32_t i = v.AppendImage(&src);
    EXPECT_EQ(
        v.MViewStoredBytes(c.W, c.H, ie24RGB),
        TIEVirtualImageList::ImageDataSize(v.GetImageWidth(i), v.GetImageHeight(i), 24, ie24RGB, false));
  }
}

// The five 64 x 48 frames of tests/data/video/clip.mp4 take 46080 bytes whole: with the limit just
// below, a view that stores them whole refuses them (keeping its entry), one that keeps 32 x 24
// thumbnails takes them.
TEST(MViewVideoRoom, FramesLoadedIntoTheViewCountAsItStoresThem) {
  std::string why;
  if (!IEMediaFilesAvailable(why)) GTEST_SKIP() << why;
  pixtest::UseCodecs();
  const std::string clip = std::string(PIXMORA_TESTS_DIR) + "/data/video/clip.mp4";
  pixtest::TMaxFramesLoadSizeScope limit(5 * 9216 - 1);
  struct TCase {
    TIEStoreType Store;
    bool Loads;
  } cases[] = {{ietNormal, false}, {ietThumb, true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(int(c.Store));
    TVevozAdMView v;
    v.SetStoreType(c.Store);
    v.SetThumbWidth(32);
    v.SetThumbHeight(24);
    TIEBitmap first(8, 6, ie24RGB);
    v.AppendImage(&first);
    TVevozAdMIO mio;
    mio.SetAttachedMView(&v);
    EXPECT_EQ(mio.LoadFromMediaFile(clip), c.Loads) << mio.LastError();
    if (c.Loads) {
      ASSERT_EQ(v.ImageCount(), 6);
      EXPECT_LE(v.GetImageWidth(5), 32);
    } else {
      EXPECT_EQ(v.ImageCount(), 1);
      EXPECT_NE(mio.LastError().find("5 frames of 64 x 48 pixels take 9216 bytes each"), std::string::npos)
          << mio.LastError();
    }
  }
}
