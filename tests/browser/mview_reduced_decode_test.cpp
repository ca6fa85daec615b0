// The thumbnail view's loads of large pictures ask the readers for no more than the cell needs:
// JPEG's scaled decode, JPEG 2000's resolution levels, and the EXIF thumbnail only when it fills
// the cell. The stored thumbnail looks like the one reduced from the whole picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "browser/mview.h"
#include "browser/mview_loader.h"
#include "codecs/exif.h"
#include "components/vevozad_io.h"
#include "io/io_params.h"
#include "io/marker_list.h"
#include "mview_test_support.h"
#include "support/image_samples.h"
#include "support/temp_files.h"
#include "support/use_codecs.h"

namespace {

constexpr int32_t kW = 1600, kH = 1200;

// A photograph's smooth shading with some detail.
TRGB PhotoPixel(int32_t x, int32_t y) {
  const double w = std::sin(x * 0.013) * std::cos(y * 0.011);
  return TRGB{uint8_t(30 + 180.0 * x / kW + 20 * std::sin(y * 0.05)), uint8_t(100 + 70 * w),
              uint8_t(40 + 150.0 * y / kH)};
}

// A view of thumbnails whose cells are Cell x Cell, one entry: the file.
class TCellView : public TVevozAdMView {
public:
  TCellView(const std::string& File, int32_t Cell, bool ExifThumbnails) {
    pixtest::PrepareShown(*this, 1200, 900, Cell, Cell);
    SetStoreType(ietThumb);
    SetThreadPoolSize(0);
    SetEnableLoadEXIFThumbnails(ExifThumbnails);
    pixtest::AddFileEntry(*this, File);
  }
  TIEMLoadSettings Settings() { return MakeLoadSettings(0); }
  using TIECustomMView::MakeStoredThumbnailAs;
};

// What a load job of the view reads for the file: the picture as decoded, before its reduction.
std::unique_ptr<TIEBitmap> LoadAsTheJobDoes(const TIEMLoadSettings& s) {
  auto b = std::make_unique<TIEBitmap>();
  TVevozAdIO io;
  io.SetAttachedIEBitmap(b.get());
  IEApplyLoadSettings(s, io.Params());
  io.LoadFromFileAuto(s.FileName);
  io.SetAttachedIEBitmap(nullptr);
  if (io.Aborting()) b.reset();
  return b;
}

// The stored thumbnail of Decoded under the view's shape (Decoded itself when it needs no reduction).
std::vector<uint8_t> StoredBytes(TIEBitmap* Decoded, const TIEMLoadSettings& s) {
  std::unique_ptr<TIEBitmap> t = TCellView::MakeStoredThumbnailAs(Decoded, s.Shape);
  TIEBitmap* shown = t ? t.get() : Decoded;
  shown->SetPixelFormat(ie24RGB);
  return pixtest::PixelBytes(*shown);
}

class MViewReducedDecode : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    pixtest::UseCodecs();
    sDir = std::make_unique<pixtest::TTempDir>("pixmora-mview-reduced");
    sPicture = pixtest::RgbBitmap(kW, kH, PhotoPixel);
    auto io = TVevozAdIO::CreateFromBitmap(sPicture.get());
    io->Params()->SetJPEG_Quality(90);
    io->SaveToFile(sDir->File("photo.jpg"));
    io->SaveToFile(sDir->File("photo.jp2"));
    // As a camera saves it: a 160 x 120 EXIF thumbnail ahead of the picture.
    TIOParams exif;
    exif.SetEXIF_Orientation(1);
    auto thumb = std::make_unique<TIEBitmap>(160, 120, ie24RGB);
    thumb->Fill(double(0x2040C0));
    exif.SetEXIF_Bitmap(std::move(thumb));
    const std::vector<uint8_t> app1 = IESaveEXIFToStandardBuffer(&exif, true);
    io->Params()->JPEG_MarkerList()->AddMarker(0xE1, app1.data(), app1.size());
    io->SaveToFile(sDir->File("camera.jpg"));
  }
  void SetUp() override {
    for (const char* name : {"photo.jpg", "photo.jp2", "camera.jpg"})
      ASSERT_TRUE(std::filesystem::exists(sDir->File(name))) << name;
  }
  static void TearDownTestSuite() {
    sPicture.reset();
    sDir.reset();
  }
  static inline std::unique_ptr<pixtest::TTempDir> sDir;
  static inline std::unique_ptr<TIEBitmap> sPicture;
};

}  // namespace

TEST_F(MViewReducedDecode, LargePicturesAreDecodedReducedForTheCellAndLookTheSame) {
  for (const char* name : {"photo.jpg", "photo.jp2"}) {
    SCOPED_TRACE(name);
    TCellView v(sDir->File(name), 130, false);
    const TIEMLoadSettings s = v.Settings();
    ASSERT_TRUE(s.Reduced);
    std::unique_ptr<TIEBitmap> decoded = LoadAsTheJobDoes(s);
    ASSERT_TRUE(decoded);
    // Reduced, yet large enough to fill the cell: between the picture fitted into the load size
    // and twice that.
    const int32_t fitW = std::min(s.LoadW, s.LoadH * kW / kH), fitH = fitW * kH / kW;
    EXPECT_GE(decoded->Width(), fitW);
    EXPECT_GE(decoded->Height(), fitH);
    EXPECT_LE(decoded->Width(), 2 * fitW);
    EXPECT_LE(decoded->Height(), 2 * fitH);
    // The stored thumbnail looks like the whole picture reduced the same way.
    TVevozAdIO io;
    TIEBitmap full;
    io.SetAttachedIEBitmap(&full);
    ASSERT_TRUE(io.LoadFromFileAuto(sDir->File(name)));
    io.SetAttachedIEBitmap(nullptr);
    ASSERT_EQ(full.Width(), kW);
    const std::vector<uint8_t> reduced = StoredBytes(decoded.get(), s), whole = StoredBytes(&full, s);
    ASSERT_EQ(reduced.size(), whole.size());
    EXPECT_GT(pixtest::Psnr(whole, reduced), 30.0);
  }
}

TEST_F(MViewReducedDecode, ExifThumbnailIsTakenOnlyWhenItFillsTheCell) {
  struct TCase {
    int32_t Cell;
    bool ExifThumbnails, Thumbnail;  // the view's option; whether the 160 x 120 thumbnail is taken
  } cases[] = {{100, true, true}, {130, true, true}, {300, true, false}, {130, false, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE("cell " + std::to_string(c.Cell) + (c.ExifThumbnails ? " with" : " without") + " EXIF thumbnails");
    TCellView v(sDir->File("camera.jpg"), c.Cell, c.ExifThumbnails);
    const TIEMLoadSettings s = v.Settings();
    std::unique_ptr<TIEBitmap> decoded = LoadAsTheJobDoes(s);
    ASSERT_TRUE(decoded);
    // JPEG's scales make 1600 x 1200 into 800 x 600, 400 x 300 or 200 x 150: never 160 x 120.
    const bool thumbnail = decoded->Width() == 160 && decoded->Height() == 120;
    EXPECT_EQ(thumbnail, c.Thumbnail) << decoded->Width() << " x " << decoded->Height();
    if (!c.Thumbnail) {
      // The picture itself, reduced to cover the cell.
      EXPECT_GE(decoded->Width(), std::min(s.LoadW, s.LoadH * kW / kH));
      EXPECT_LE(decoded->Width(), kW / 2);
    }
  }
}

TEST_F(MViewReducedDecode, LargeFilesReadThroughTheirThumbnailTakeItWhateverItsSize) {
  // Past the size limit under ieliThumbnail the embedded thumbnail is the whole point, even in
  // a cell larger than it.
  TCellView v(sDir->File("camera.jpg"), 300, false);
  v.SetDeproritizeLargeImages(1);
  v.SetDeproritizeLargeImageMethod(ieliThumbnail);
  // As the loader completes the settings of a file past the limit.
  TIEMLoadSettings s = v.Settings();
  s.ThumbOnly = s.AllowThumbnails = true;
  std::unique_ptr<TIEBitmap> decoded = LoadAsTheJobDoes(s);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->Width(), 160);
  EXPECT_EQ(decoded->Height(), 120);
}
