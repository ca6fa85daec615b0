// TIEMultiBitmap: construction, assignment, moving, splitting, duplicates, filling from a folder,
// and the operations whose engines come later.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "io/multi_bitmap.h"
#include "core/dictionary.h"
#include "io/io_params.h"
#include "io/multi_params.h"
#include "components/vevozad_io.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/string_list.h"
#include "support/temp_files.h"
#include "view/transition_effects.h"

namespace {

// A picture of one grey level. With the same value in all three colours, reading any one channel
// gives the level back.
std::unique_ptr<TIEBitmap> Solid(int32_t w, int32_t h, uint8_t c) {
  auto b = std::make_unique<TIEBitmap>(w, h, ie24RGB);
  b->Fill(TRGBA{c, c, c, 255});
  return b;
}

// Turns an expected error into text, so that raising and not raising are compared in the same way.
// Only EIEException is caught; another type leaves this function and fails the test.
std::string Message(const std::function<void()>& F) {
  try {
    F();
  } catch (const EIEException& e) {
    return e.what();
  }
  return "(no exception)";
}

// The grey level of each image's first pixel, as a string of letters ('a' + level / 10).
std::string Levels(TIEMultiBitmap& mb) {
  std::string s;
  for (int32_t i = 0; i < mb.Count(); ++i) {
    TIEBitmap b;
    // Tested before copying, because copying an entry without an image raises. The dash keeps the
    // entry's place in the string.
    if (!mb.GetImageInfo(i)->image) {
      s += '-';
      continue;
    }
    mb.CopyToIEBitmap(i, &b);
    // Integer division: level 200 gives 20 and so 'u', while 250 and 255 both give 'z'. Levels
    // less than ten apart can share a letter.
    s += static_cast<char>('a' + b.GetPixels_ie24RGB(0, 0).r / 10);
  }
  return s;
}

TEST(MultiBitmapOps, CreateBlackPages) {
  TIEMultiBitmap mb(100, 50, 3, ie24RGB);
  ASSERT_EQ(mb.Count(), 3);
  EXPECT_FALSE(mb.Modified());
  TIEBitmap b;
  mb.CopyToIEBitmap(2, &b);
  EXPECT_EQ(b.Width(), 100);
  EXPECT_EQ(b.Height(), 50);
  EXPECT_EQ(b.PixelFormat(), ie24RGB);
  // The far corner, so the page is black up to its last pixel.
  EXPECT_EQ(b.GetPixels_ie24RGB(99, 49), (TRGB{0, 0, 0}));

  TIEMultiBitmap copy(&mb);
  EXPECT_EQ(copy.Count(), 3);
  EXPECT_FALSE(copy.Modified());
  EXPECT_EQ(copy.GetImageHash(1), mb.GetImageHash(1));
}

TEST(MultiBitmapOps, AssignTakesBitmapsAndCollections) {
  TIEMultiBitmap mb;
  auto bmp = Solid(4, 4, 30);
  bmp->SetParamsEnabled(true);
  bmp->Params()->SetJPEG_Quality(12);
  // With true the bitmap's own parameters come along, so the quality of 12 arrives; the same call
  // with false below must not leave it behind.
  mb.Assign(bmp.get(), true);
  ASSERT_EQ(mb.Count(), 1);
  EXPECT_EQ(mb.GetParams(0)->JPEG_Quality(), 12);
  mb.Assign(bmp.get(), false);
  EXPECT_NE(mb.GetParams(0)->JPEG_Quality(), 12);
  EXPECT_TRUE(mb.ParamsEnabled());

  TIEMultiBitmap other;
  other.AppendImage(Solid(2, 2, 10).get());
  other.AppendImage(Solid(2, 2, 20).get());
  other.GetImageDictionary(1)->Insert("k", "v");
  mb.Assign(&other);
  EXPECT_EQ(Levels(mb), "bc");
  EXPECT_EQ(mb.GetImageDictionary(1)->GetString("k"), "v");
  // Source and target are one object, so clearing the target before copying would lose everything.
  mb.Assign(&mb);  // itself: unchanged
  EXPECT_EQ(Levels(mb), "bc");
  // Null is ignored and does not empty the collection.
  mb.Assign(nullptr);
  EXPECT_EQ(mb.Count(), 2);
  // An object that is neither a bitmap nor a collection; Assign accepts it at compile time and
  // refuses it when run.
  TIOParams notAnImage;
  EXPECT_EQ(Message([&] { mb.Assign(&notAnImage); }), "Invalid Source");

  // The two images b and c go in between b and c, giving b, b, c, c. The source grows while it is
  // being inserted, so what is copied must be the list as it stood before the call. The cast picks
  // the overload that takes a collection.
  mb.InsertImage(1, static_cast<TIECustomMultiBitmap*>(&mb));  // into itself
  EXPECT_EQ(Levels(mb), "bbcc");
}

TEST(MultiBitmapOps, MoveAndSwapCarryParameters) {
  TIEMultiBitmap mb;
  for (uint8_t c : {0, 10, 20}) mb.AppendImage(Solid(2, 2, c).get());
  // Widths 100, 101 and 102 label the parameter sets, so that it shows whether they travel with
  // their images.
  for (int32_t i = 0; i < 3; ++i) mb.GetParams(i)->SetWidth(100 + i);
  // A target past the end means the last place: a moves behind c and takes its width of 100 with
  // it.
  mb.MoveImage(0, 99);
  EXPECT_EQ(Levels(mb), "bca");
  EXPECT_EQ(mb.GetParams(2)->Width(), 100);
  mb.MoveImage(2, 0);
  EXPECT_EQ(Levels(mb), "abc");
  // Moving an image onto itself, from an index past the end or to a negative one changes nothing
  // and raises nothing.
  mb.MoveImage(1, 1);
  mb.MoveImage(5, 0);
  mb.MoveImage(1, -1);
  EXPECT_EQ(Levels(mb), "abc");
  mb.SwapImages(0, 2);
  EXPECT_EQ(Levels(mb), "cba");
  EXPECT_EQ(mb.GetParams(0)->Width(), 102);
  // Index 3 equals the count, one past the last image. A swap with one bad index is ignored as a
  // whole.
  mb.SwapImages(0, 3);
  mb.SwapImages(-1, 1);
  EXPECT_EQ(Levels(mb), "cba");
  EXPECT_EQ(mb.ParamsList()->Count(), 3);

  // Virtual mode refuses these operations with an error instead of ignoring them.
  mb.SetIsVirtual(true);
  EXPECT_EQ(Message([&] { mb.MoveImage(0, 1); }), "Not available for virtual multi-bitmaps");
  EXPECT_EQ(Message([&] { mb.RemoveDuplicates(); }), "Unsupported operation for virtual multi-bitmap");
  EXPECT_EQ(Message([&] { mb.RemoveBlankPages(0.05, false, true); }), "Unsupported operation for virtual multi-bitmap");
}

TEST(MultiBitmapOps, AppendSplitCutsCellsInRows) {
  auto grid = std::make_unique<TIEBitmap>(100, 100, ie24RGB);
  // Each pixel holds its own x and y, so a cell's content tells where it was cut.
  for (int32_t y = 0; y < 100; ++y)
    for (int32_t x = 0; x < 100; ++x) grid->SetPixels_ie24RGB(x, y, TRGB{uint8_t(x), uint8_t(y), 7});
  TIEMultiBitmap mb;
  // 100 / 40 leaves a remainder, so there are three columns and three rows: two full ones and one
  // of 20 pixels each way. That makes 9 cells.
  EXPECT_EQ(mb.AppendSplit(grid.get(), 40, 40), 9);
  ASSERT_EQ(mb.Count(), 9);
  TIEBitmap cell;
  // Cell 5 starts at x 80, y 40. It is a full 40 wide although the grid has only 20 columns left
  // there, so pixel (19, 19), from (99, 59), lies in the last column with picture content.
  mb.CopyToIEBitmap(5, &cell);  // row 1, column 2
  EXPECT_EQ(cell.Width(), 40);
  EXPECT_EQ(cell.Height(), 40);
  EXPECT_EQ(cell.GetPixels_ie24RGB(0, 0), (TRGB{80, 40, 7}));
  EXPECT_EQ(cell.GetPixels_ie24RGB(19, 19), (TRGB{99, 59, 7}));

  TIEMultiBitmap four;
  // The fourth argument caps the number of cells: 4 of the 9 are added.
  EXPECT_EQ(four.AppendSplit(grid.get(), 40, 40, 4), 4);
  EXPECT_EQ(four.Count(), 4);
  // A cell without width, or no source at all, gives 0 cells and no error.
  EXPECT_EQ(four.AppendSplit(grid.get(), 0, 40), 0);
  EXPECT_EQ(four.AppendSplit(nullptr, 10, 10), 0);
}

TEST(MultiBitmapOps, RemoveDuplicatesKeepsTheFirst) {
  TIEMultiBitmap mb;
  mb.AppendImage(Solid(3, 3, 10).get());
  mb.AppendImage(Solid(3, 3, 20).get());
  mb.AppendImage();  // no image: nothing to compare
  mb.AppendImage(Solid(3, 3, 10).get());
  mb.AppendImage(Solid(3, 3, 30).get());
  mb.AppendImage(Solid(3, 3, 20).get());
  mb.AppendImage();
  // The list is b c - b d c - before the call. The second b and the second c go; the two entries
  // without image are not taken for duplicates of each other.
  EXPECT_EQ(mb.RemoveDuplicates(), 2);
  EXPECT_EQ(Levels(mb), "bc-d-");
  EXPECT_EQ(mb.ParamsList()->Count(), 5);
}

TEST(MultiBitmapOps, TransitionFramesCheckTheirIndex) {
  TIEMultiBitmap mb;
  mb.AppendImage(Solid(3, 3, 10).get());
  mb.AppendImage(Solid(3, 3, 20).get());
  auto frames = [&](int32_t idx, int32_t count, TIETransitionType e) {
    return Message([&] { mb.InsertTransitionFrames(idx, count, e, 10, 10, clBlack, rfNone, nullptr); });
  };
  // Valid positions run from 0 to the count, which is 2 here, so -1 and 3 are the nearest values
  // outside.
  EXPECT_EQ(frames(-1, 3, iettCrossDissolve), "Index out of bounds (-1)");
  EXPECT_EQ(frames(3, 3, iettCrossDissolve), "Index out of bounds (3)");
  // Position 0 has no image in front of it, and in the next test the pan and zoom frames show the
  // image before their position.
  EXPECT_EQ(frames(0, 3, iettPanZoom), "Invalid index for iettPanZoom");
  // Index 9 would be refused as well, but a frame count of 0 ends the call before the index is
  // looked at.
  EXPECT_EQ(frames(9, 0, iettCrossDissolve), "(no exception)");  // no frames asked: nothing
  EXPECT_EQ(mb.Count(), 2);
  EXPECT_EQ(frames(1, 3, iettCrossDissolve), "(no exception)");
  EXPECT_EQ(mb.Count(), 5);
}

TEST(MultiBitmapOps, TransitionFramesLieEvenlyBetweenTheirEnds) {
  // Levels 0 and 200 (letters a and u); a background of level 100 (k).
  const TColor grey = TColor(0x646464);
  // Levels is the whole collection afterwards. Three frames between 0 and 200 lie at quarters: 50,
  // 100 and 150, so f, k and p. Towards the background two frames go from 200 by halves to 150 and
  // 100, reaching it; from the background they start on 100 and go to 50, stopping short of the
  // first image.
  struct Case {
    const char* Name;
    int32_t Idx, FrameCount;
    TIETransitionType Effect;
    std::string Levels;
  } cases[] = {
      {"between two", 1, 3, iettCrossDissolve, "afkpu"},     // 25, 50, 75 %
      {"to the background", 2, 2, iettCrossDissolve, "aupk"},  // 50, 100 % towards level 100
      {"from the background", 0, 2, iettCrossDissolve, "kfau"},  // 0, 50 % from level 100
      {"pan and zoom, one frame", 1, 1, iettPanZoom, "aau"},
      {"pan and zoom, both ends", 1, 3, iettPanZoom, "aaaau"},
  };
  for (const Case& c : cases) {
    TIEMultiBitmap mb;
    mb.AppendImage(Solid(6, 4, 0).get());
    mb.AppendImage(Solid(6, 4, 200).get());
    TIETransitionParams params;
    // Both rectangles cover the whole 6 x 4 picture, so the pan and zoom frames repeat the first
    // image unchanged.
    mb.InsertTransitionFrames(c.Idx, c.FrameCount, c.Effect, TRect{0, 0, 6, 4}, TRect{0, 0, 6, 4}, false, -1, -1,
                              false, grey, rfNone, &params);
    EXPECT_EQ(Levels(mb), c.Levels) << c.Name;
    TIEBitmap frame;
    // The frames go in at Idx itself, so this is the first of them.
    mb.CopyToIEBitmap(c.Idx, &frame);
    EXPECT_EQ(frame.Width(), 6) << c.Name;
    EXPECT_EQ(frame.Height(), 4) << c.Name;
  }
}

TEST(MultiBitmapOps, RemoveBlankPagesDropsPagesOfOneColour) {
  // A page is blank when its dominant colour covers at least 1 - Tolerance of it.
  auto text = Solid(10, 10, 255);
  // Ten black pixels on the diagonal of a hundred.
  for (int32_t i = 0; i < 10; ++i)
    text->SetPixels_ie24RGB(i, i, TRGB{0, 0, 0}); // 90 % white, black first pixel: not blank at 0.05
  // A new collection for each case, since removal changes it. Its letters are z z a z; the page of
  // level 250 shows that a blank page need not be pure white.
  auto pages = [&] {
    auto mb = std::make_unique<TIEMultiBitmap>();
    mb->AppendImage(Solid(10, 10, 255).get());
    mb->AppendImage(Solid(10, 10, 250).get());
    mb->AppendImage(text.get());
    mb->AppendImage(Solid(10, 10, 255).get());
    return mb;
  };
  // Without complete, removal stops at the first page that is not blank: from the left two pages
  // go, from the right one. With complete all three blank pages go and the direction has no
  // effect. At 0.10 a cover of 90 % is enough, so the text page goes too.
  const struct {
    double tolerance;
    bool complete, leftToRight;
    int32_t removed;
    std::string left;
  } cases[] = {{0.05, false, true, 2, "az"},  {0.05, true, true, 3, "a"},   {0.05, false, false, 1, "zza"},
               {0.10, false, true, 4, ""},    {0.0, true, false, 3, "a"}};
  for (const auto& c : cases) {
    auto mb = pages();
    EXPECT_EQ(mb->RemoveBlankPages(c.tolerance, c.complete, c.leftToRight), c.removed) << c.tolerance;
    EXPECT_EQ(Levels(*mb), c.left) << c.tolerance << c.complete << c.leftToRight;
  }
}

TEST(MultiBitmapOps, FillFromDirectoryFiltersExtensions) {
  pixtest::TTempDir dir;
  {
    TVevozAdIO io;
    io.IEBitmap()->Assign(Solid(5, 4, 60).get());
    io.SaveToFile(dir.File("c.tif"), iofJPEG);
  }
  // Every file holds the same TIFF: readers go by content, the filters by extension.
  const auto tiff = pixtest::ReadFileBytes(dir.File("c.tif"));
  for (const char* name : {"a.jpg", "b.png", "d.txt", "e.JPG", ".hidden.png"})
    pixtest::WriteFileBytes(dir.File(name), tiff);
  // Sorted, because the order in which a folder lists its files is not fixed.
  auto names = [](TIEMultiBitmap& mb) {
    std::vector<std::string> v;
    for (int32_t i = 0; i < mb.Count(); ++i) v.push_back(std::filesystem::path(mb.GetImageFileName(i)).filename());
    std::sort(v.begin(), v.end());
    std::string s;
    for (auto& n : v) s += n + " ";
    return s;
  };
  TIEMultiBitmap all;
  // By default neither the text file nor the hidden one is taken, although both hold a readable
  // image.
  all.FillFromDirectory(dir.Path());
  EXPECT_EQ(names(all), "a.jpg b.png c.tif e.JPG ");
  TIEMultiBitmap filtered;
  // The filter takes "*.jpg" and "png" alike, allows a space after the comma and ignores case, so
  // e.JPG passes.
  filtered.FillFromDirectory(dir.Path(), -1, false, "", false, "*.jpg, png");
  EXPECT_EQ(names(filtered), "a.jpg b.png e.JPG ");
  TIEMultiBitmap excluded;
  // Excluded extensions win over included ones: png is in both lists and stays out.
  excluded.FillFromDirectory(dir.Path(), -1, false, "png", false, "jpg,png");
  EXPECT_EQ(names(excluded), "a.jpg e.JPG ");
  TIEMultiBitmap hidden;
  hidden.FillFromDirectory(dir.Path(), -1, true, "", false, "", true);
  EXPECT_EQ(names(hidden), ".hidden.png a.jpg b.png c.tif d.txt e.JPG ");
  TIEMultiBitmap two;
  two.FillFromDirectory(dir.Path(), 2);
  EXPECT_EQ(two.Count(), 2);

  // Loaded at once, with the listing's size.
  TIEMultiBitmap tif;
  tif.FillFromDirectory(dir.Path(), -1, false, "", false, "tif");
  ASSERT_EQ(tif.Count(), 1);
  EXPECT_NE(tif.GetImageInfo(0)->image, nullptr);
  EXPECT_EQ(tif.GetImageInfo(0)->FileSize, static_cast<int64_t>(std::filesystem::file_size(dir.File("c.tif"))));

  TStringList list;
  list.Add("c.tif");
  list.Add("missing.tif");
  std::vector<int32_t> progress;
  TIEMultiBitmap fromList;
  fromList.OnProgress = [&](TObject*, int32_t p) { progress.push_back(p); };
  // The listed names are relative to the folder given as the second argument.
  fromList.FillFromList(&list, dir.Path());
  ASSERT_EQ(fromList.Count(), 2);
  EXPECT_EQ(fromList.GetImageWidth(0), 5);
  EXPECT_EQ(fromList.GetImageInfo(1)->image, nullptr);  // unreadable: an entry without image
  EXPECT_EQ(fromList.GetImageFileName(1), "");
  // Reported before each entry as index * 100 / count: 0 and 50 for two entries. 100 is not
  // reported.
  EXPECT_EQ(progress, (std::vector<int32_t>{0, 50}));
}

}  // namespace
