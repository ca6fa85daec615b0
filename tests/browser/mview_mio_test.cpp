// The collection component working on a thumbnail view: loads land at the view's selected image,
// saves of the selection follow the view's selection order, acquired pages go before the selected
// image (or at the end), and the component lets go of a view that is destroyed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "browser/mview.h"
#include "components/acquire_params.h"
#include "components/vevozad_io.h"
#include "components/vevozad_mio.h"
#include "io/io_params.h"
#include "io/multi_bitmap.h"
#include "platform/gui/image_list.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/sysutils.h"
#include "support/sane_test_backend.h"
#include "support/temp_files.h"
#include "support/use_codecs.h"
#include "view/vevozad_view.h"

namespace {

// The colour of image i (as 0x00BBGGRR): apart for every i used here.
TColor Colour(int32_t i) { return TColor(uint32_t(i % 256) | uint32_t((i * 37) % 256) << 8 | 0x400000u); }

// Appends Count one-colour 8 x 6 images through the component (Colour(First), Colour(First+1), ...).
void AppendImages(TVevozAdMIO& Mio, int32_t Count, int32_t First) {
  for (int32_t i = 0; i < Count; ++i) {
    TIEBitmap b(8, 6, Colour(First + i), 255);
    const int32_t at = Mio.IEMBitmap()->Count();
    Mio.InsertBlank(at);
    Mio.StoreImage(at, &b);
  }
}

// The colour of each image of the collection (its top-left pixel).
std::vector<TColor> Colours(TIECustomMultiBitmap* M) {
  std::vector<TColor> out;
  for (int32_t i = 0; i < M->Count(); ++i) {
    TIEBitmap b;
    M->CopyToIEBitmap(i, &b);
    const TRGB p = b.Width() > 0 ? b.GetPixels(0, 0) : TRGB{0, 0, 0};
    out.push_back(TColor(uint32_t(p.r) | uint32_t(p.g) << 8 | uint32_t(p.b) << 16));
  }
  return out;
}

// A three-page TIFF of Colour(100), Colour(101), Colour(102).
std::string ThreePageTiff(const pixtest::TTempDir& Dir) {
  TVevozAdMIO m;
  AppendImages(m, 3, 100);
  const std::string path = Dir.File("three.tif");
  m.SaveToFile(path);
  EXPECT_FALSE(m.Aborting()) << m.LastError();
  return path;
}

}  // namespace

TEST(MViewMIO, AttachingAndLettingGo) {
  TVevozAdMIO mio;
  {
    TVevozAdMView view;
    mio.SetAttachedMView(&view);
    EXPECT_EQ(mio.AttachedMView(), &view);
    EXPECT_EQ(mio.IEMBitmap(), view.IEMBitmap());
    AppendImages(mio, 2, 0);
    EXPECT_EQ(view.ImageCount(), 2);
    // An image view has no list of images.
    TVevozAdView imageView;
    EXPECT_THROW(mio.SetAttachedMView(&imageView), EIEException);
    EXPECT_EQ(mio.AttachedMView(), &view);
  }
  // The view went: nothing is left to load into.
  EXPECT_EQ(mio.AttachedMView(), nullptr);
  EXPECT_FALSE(mio.HasContainer());
  EXPECT_FALSE(mio.LoadFromStreamTIFF(nullptr));
  // Null gives the component a collection of its own again.
  mio.SetAttachedMView(nullptr);
  ASSERT_TRUE(mio.HasContainer());
  EXPECT_EQ(mio.IEMBitmap()->Count(), 0);

  // A component that goes first takes its listener from the view (the view's destruction would
  // call it otherwise).
  TVevozAdMView view;
  {
    TVevozAdMIO shortLived;
    shortLived.SetAttachedMView(&view);
  }
}

TEST(MViewMIO, LoadsLandAtTheSelectedImage) {
  pixtest::UseCodecs();
  pixtest::TTempDir dir;
  const std::string tiff = ThreePageTiff(dir);
  TVevozAdMView view;
  TVevozAdMIO mio;
  mio.SetAttachedMView(&view);
  AppendImages(mio, 4, 0);
  view.SetSelectedImage(2);
  std::vector<int32_t> loaded;
  view.OnImageLoaded = [&](TObject* Sender, int32_t i) {
    EXPECT_EQ(Sender, &view);
    loaded.push_back(i);
  };
  ASSERT_TRUE(mio.LoadFromFile(tiff, 1)) << mio.LastError();
  EXPECT_EQ(Colours(view.IEMBitmap()), (std::vector<TColor>{Colour(0), Colour(1), Colour(100), Colour(101), Colour(102),
                                                            Colour(2), Colour(3)}));
  EXPECT_EQ(loaded, (std::vector<int32_t>{2, 3, 4}));

  // No selection: at the end.
  view.DeselectWithoutUpdate(false);
  ASSERT_TRUE(mio.LoadFromFile(tiff, 1));
  EXPECT_EQ(view.ImageCount(), 10);
  EXPECT_EQ(Colours(view.IEMBitmap())[7], Colour(100));
}

TEST(MViewMIO, SelectedOnlySavesFollowTheSelection) {
  pixtest::UseCodecs();
  pixtest::TTempDir dir;
  TVevozAdMView view;
  view.SetEnableMultiSelect(true);
  TVevozAdMIO mio;
  mio.SetAttachedMView(&view);
  AppendImages(mio, 4, 0);
  // The list keeps the order of selection (no sorting), 3 then 1.
  view.SetMultiSelectedImagesAutoSort(false);
  view.BeginSelectImages();
  view.SelectWithoutUpdate(3, false);
  view.SelectWithoutUpdate(1, false);
  view.EndSelectImages();
  const std::string chosen = dir.File("chosen.tif"), all = dir.File("all.tif");
  mio.SaveToFile(chosen, true);
  ASSERT_FALSE(mio.Aborting()) << mio.LastError();
  mio.SaveToFile(all, false);
  ASSERT_FALSE(mio.Aborting()) << mio.LastError();

  TVevozAdMIO check;
  ASSERT_TRUE(check.LoadFromFile(chosen, 1));
  EXPECT_EQ(Colours(check.IEMBitmap()), (std::vector<TColor>{Colour(3), Colour(1)}));
  TVevozAdMIO every;
  ASSERT_TRUE(every.LoadFromFile(all, 1));
  EXPECT_EQ(every.IEMBitmap()->Count(), 4);
}

TEST(MViewMIO, AcquiredPagesGoBeforeTheSelectedImage) {
  pixtest::TSaneTestBackend sane;
  const TIEScannerOptions feeder = {
      {"resolution", "30"}, {"test-picture", "Color pattern"}, {"source", "Automatic Document Feeder"}};
  TVevozAdMView view;
  TVevozAdMIO mio;
  mio.SetAttachedMView(&view);
  AppendImages(mio, 4, 0);
  view.SetSelectedImage(2); // the third image
  mio.AcquireParams()->DeviceOptions = feeder;
  std::vector<int32_t> after;
  mio.OnAfterAcquireBitmap = [&](TObject*, int32_t i) { after.push_back(i); };
  ASSERT_TRUE(mio.Acquire(false)) << mio.LastError();
  // The feeder's ten pages at 2, 3, ... 11; the third image and the fourth follow them.
  ASSERT_EQ(view.ImageCount(), 14);
  ASSERT_EQ(after.size(), 10u);
  for (int32_t i = 0; i < 10; ++i) EXPECT_EQ(after[size_t(i)], 2 + i);
  const std::vector<TColor> c = Colours(view.IEMBitmap());
  EXPECT_EQ(c[1], Colour(1));
  EXPECT_EQ(c[12], Colour(2));
  EXPECT_EQ(c[13], Colour(3));
  TIEBitmap page;
  view.CopyToIEBitmap(2, &page, true);
  EXPECT_EQ(page.Width(), 94);

  // Appending ignores the selection.
  view.SetSelectedImage(0);
  after.clear();
  ASSERT_TRUE(mio.Acquire(true));
  EXPECT_EQ(after.front(), 14);
  EXPECT_EQ(Colours(view.IEMBitmap())[13], Colour(3));
}

// tests/data/archive/pictures.zip: a.png, the folder photos/, photos/b.png, photos/c.png, d.png;
// expected/ holds what unzip writes for items 2 and 4 (photos/b.png and d.png).
TEST(MViewMIO, ArchiveImagesKeepTheirItemForExtraction) {
  pixtest::UseCodecs();
  pixtest::TTempDir dir;
  const std::string data = std::string(PIXMORA_TESTS_DIR) + "/data/archive/";
  TVevozAdMView view;
  view.SetEnableMultiSelect(true);
  TVevozAdMIO mio;
  mio.SetAttachedMView(&view);
  ASSERT_TRUE(mio.LoadFromFileZIP(data + "pictures.zip")) << mio.LastError();
  ASSERT_EQ(view.ImageCount(), 4);
  // Each image knows its archive item: the folder takes item 1, so image i is not item i.
  const struct {
    const char* Name;
    int64_t Size;
    int32_t Item;
  } items[] = {{"a.png", 104, 0}, {"photos/b.png", 112, 2}, {"photos/c.png", 126, 3}, {"d.png", 129, 4}};
  for (int32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(items[i].Name);
    EXPECT_EQ(view.GetImageFileName(i), items[i].Name);
    EXPECT_EQ(view.GetImageFileSize(i), items[i].Size);
    EXPECT_EQ(view.GetImageTag(i), items[i].Item);
    uint16_t y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
    DecodeDate(view.GetImageEditDate(i), y, mo, d);
    DecodeTime(view.GetImageEditDate(i), h, mi, s, ms);
    EXPECT_EQ((std::vector<int>{y, mo, d, h, mi, s}), (std::vector<int>{2024, 5, 6, 7, 8, 10}));
    EXPECT_EQ(view.GetImageCreateDate(i), view.GetImageEditDate(i));
  }

  // Images 3 and 1 selected: items 4 and 2 are written, each once, byte for byte as unzip writes them.
  view.BeginSelectImages();
  view.SelectWithoutUpdate(3, false);
  view.SelectWithoutUpdate(1, false);
  view.EndSelectImages();
  std::vector<int32_t> progress;
  mio.OnProgress = [&](TObject*, int32_t Percent) { progress.push_back(Percent); };
  const std::string out = dir.File("out");
  ASSERT_TRUE(mio.ExtractFromFileZIP(data + "pictures.zip", true, out, false)) << mio.LastError();
  std::vector<std::string> written;
  for (const auto& e : std::filesystem::directory_iterator(out)) written.push_back(e.path().filename().string());
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, (std::vector<std::string>{"b.png", "d.png"}));
  for (const char* name : {"b.png", "d.png"})
    EXPECT_EQ(pixtest::ReadFileBytes(dir.File(std::string("out/") + name)),
              pixtest::ReadFileBytes(data + "expected/" + name))
        << name;
  ASSERT_FALSE(progress.empty());
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_EQ(progress.front(), 0);
  EXPECT_EQ(progress.back(), 100);
  // 112 of 241 bytes after the first item.
  EXPECT_NE(std::find(progress.begin(), progress.end(), 46), progress.end());

  // Aborting set from the progress event stops the extraction after the item it heard of.
  const std::string stopped = dir.File("stopped");
  mio.OnProgress = [&](TObject*, int32_t Percent) {
    if (Percent > 0) mio.SetAborting(true);
  };
  EXPECT_FALSE(mio.ExtractFromFileZIP(data + "pictures.zip", true, stopped, false));
  EXPECT_TRUE(std::filesystem::exists(stopped + "/b.png"));
  EXPECT_FALSE(std::filesystem::exists(stopped + "/d.png"));

  // No image selected: the selected items are none, and nothing is written.
  mio.OnProgress = nullptr;
  view.Deselect(-1);
  ASSERT_EQ(view.MultiSelectedImagesCount(), 0);
  const std::string none = dir.File("none");
  ASSERT_TRUE(mio.ExtractFromFileZIP(data + "pictures.zip", true, none, false)) << mio.LastError();
  EXPECT_FALSE(std::filesystem::exists(none));
}

TEST(MViewMIO, ACollectionTakesTheImagesOfAViewOrAnImageList) {
  TVevozAdMView view;
  TVevozAdMIO mio;
  mio.SetAttachedMView(&view);
  AppendImages(mio, 3, 10);
  TIEMultiBitmap copy;
  copy.Assign(&view);
  EXPECT_EQ(Colours(&copy), (std::vector<TColor>{Colour(10), Colour(11), Colour(12)}));
  // The view keeps its own images.
  EXPECT_EQ(view.ImageCount(), 3);

  // An image list: each glyph with its alpha.
  TImageList list;
  list.SetSize(8, 6);
  TIEBitmap opaque(8, 6, Colour(1), 255), half(8, 6, Colour(2), 128);
  opaque.AddToImageList(&list, true);
  half.AddToImageList(&list, true);
  copy.Assign(&list);
  ASSERT_EQ(copy.Count(), 2);
  EXPECT_EQ(Colours(&copy), (std::vector<TColor>{Colour(1), Colour(2)}));
  TIEBitmap glyph;
  copy.CopyToIEBitmap(1, &glyph);
  EXPECT_EQ(glyph.Width(), 8);
  EXPECT_EQ(glyph.GetAlpha(3, 3), 128);

  TObject other;
  EXPECT_THROW(copy.Assign(&other), EIEException);
}
