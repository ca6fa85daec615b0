// The thumbnail view's model: defaults, file details on demand and the filter.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "browser/mview.h"
#include "browser/mview_filter_text.h"
#include "mview_test_support.h"
#include "platform/rtl/errors.h"
#include "support/temp_files.h"

using pixtest::AddEntries;
using pixtest::AddEntry;
using pixtest::Kept;

// A changed default shows up here first, but other tests lean on these values too: the text filter
// tests below never set a filter field and count on the file name without its folder.
TEST(MViewModel, NewViewHasItsDefaults) {
  TVevozAdMView v;
  EXPECT_EQ(v.Width(), 180);
  EXPECT_EQ(v.Height(), 90);
  EXPECT_EQ(v.ImageCount(), 0);
  EXPECT_EQ(v.SelectedImage(), -1);
  EXPECT_EQ(v.Zoom(), 100.0);
  EXPECT_EQ(v.ThumbWidth(), 100);
  EXPECT_EQ(v.ThumbHeight(), 100);
  EXPECT_EQ(v.HorizBorder(), 4);
  EXPECT_EQ(v.VertBorder(), 4);
  EXPECT_EQ(v.Background(), clWindow);
  EXPECT_EQ(v.FilterField(), iesbFilenameWithoutPath);
  // Outside the list the getters answer neutral values.
  EXPECT_EQ(v.GetImageFileSize(0), -1);
  // The view is empty, so indexes 0, -1 and 3 are all out of range. The neutral value depends on
  // the getter: -1 for a size or an ID, 0 for a date.
  EXPECT_EQ(v.GetImageCreateDate(-1), 0);
  EXPECT_EQ(v.GetImageID(3), -1);
}

// The size and both dates come from one look-up that a date getter starts. The order of the checks
// matters: a date read placed before the first size check would already have filled the size in.
TEST(MViewModel, FileDetailsAreLookedUpOnTheFirstDateRead) {
  pixtest::TTempDir dir;
  ASSERT_TRUE(dir.Ok());
  const std::string file = dir.File("a.jpg");
  std::ofstream(file, std::ios::binary) << std::string(1234, 'x');
  // A folder named like an archive: a real look-up would find the file inside it.
  std::filesystem::create_directory(dir.File("pack.zip"));
  // The file really exists with 3 bytes, so a look-up that went to the disk would give a size of 3
  // and a real date.
  std::ofstream(dir.File("pack.zip/x.jpg"), std::ios::binary) << "abc";

  TVevozAdMView v;
  const int32_t existing = AddEntry(v, file);
  const int32_t missing = AddEntry(v, dir.File("gone.jpg"));
  const int32_t zipped = AddEntry(v, dir.File("pack.zip/x.jpg"));
  // Reading the size starts no look-up. 0 is what a new entry holds, although the file has 1234
  // bytes.
  EXPECT_EQ(v.GetImageFileSize(existing), 0);

  // Dates are day counts with the time as the fraction, and 0 stands for no date, so a value above
  // 1.0 means a real one was found.
  EXPECT_GT(v.GetImageCreateDate(existing), 1.0);
  EXPECT_GT(v.GetImageEditDate(existing), 1.0);
  EXPECT_EQ(v.GetImageFileSize(existing), 1234);

  EXPECT_EQ(v.GetImageEditDate(missing), 0);
  EXPECT_EQ(v.GetImageCreateDate(missing), 0);
  // A look-up that finds no file turns the size from 0 into -1, which tells a missing file from
  // one not looked up yet.
  EXPECT_EQ(v.GetImageFileSize(missing), -1);

  EXPECT_EQ(v.GetImageCreateDate(zipped), 0);
  // Still the initial 0, neither 3 nor -1: for a path inside an archive the date read leaves the
  // entry as it was.
  EXPECT_EQ(v.GetImageFileSize(zipped), 0);
}

TEST(MViewModel, IndexListFilterKeepsTheListedImages) {
  TVevozAdMView v;
  std::vector<std::string> names;
  for (int i = 0; i < 14; ++i) names.push_back("/p/img" + std::to_string(i) + ".jpg");
  AddEntries(v, names);
  // The leading # makes this a list of indexes instead of text. It keeps 0, then 2 and 3, then 10
  // to 13: 1 + 2 + 4 = 7 of the 14 images.
  v.SetFilter("#0,2-3,10+");
  const std::vector<bool> expected{true,  false, true,  true,  false, false, false,
                                   false, false, false, true,  true,  true,  true};
  EXPECT_EQ(Kept(v), expected);
  EXPECT_EQ(v.FilteredCount(), 7);
  // An image that is filtered out stays in the list but has no cell, so its row and column are -1.
  EXPECT_EQ(v.GetImageRow(1), -1);
  EXPECT_EQ(v.GetImageCol(1), -1);
}

// One = and two mean the same, and a number that cannot be read (>=abc) keeps every image instead
// of hiding them all.
TEST(MViewModel, ComparisonFilters) {
  struct Case {
    TIEVevozAdMViewSortBy Field;
    const char* Filter;
    std::vector<bool> Kept;
  };
  // Images of 99900, 100000 and 200000 pixels; files of 5000000000, 100 and 2^32 + 100 bytes.
  const std::vector<Case> cases{
      {iesbImageSize, ">=100000", {false, true, true}},
      {iesbImageSize, "<100000", {true, false, false}},
      {iesbImageSize, "=100000", {false, true, false}},
      {iesbImageSize, "==200000", {false, false, true}},
      {iesbImageSize, ">=abc", {true, true, true}},
      {iesbFileSize, ">1000", {true, false, true}},
      {iesbFileSize, "<=100", {false, true, false}},
      {iesbFileSize, "=4294967396", {false, false, true}},
      {iesbFilename, ">5", {false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Filter);
    TVevozAdMView v;
    AddEntries(v, {"/p/a.jpg", "/p/b.jpg", "/p/c.jpg"});
    // The image size is width times height: 333 x 300 = 99900, 400 x 250 = 100000, 500 x 400 =
    // 200000.
    const int32_t sizes[3][2] = {{333, 300}, {400, 250}, {500, 400}};
    // The last size is 2^32 + 100. Cut to 32 bits it would become 100, so <=100 would keep it and
    // >1000 would drop it.
    const int64_t bytes[3] = {5000000000LL, 100, 4294967396LL};
    for (int i = 0; i < 3; ++i) {
      v.SetImageOriginalWidth(i, sizes[i][0]);
      v.SetImageOriginalHeight(i, sizes[i][1]);
      v.SetImageFileSize(i, bytes[i]);
    }
    v.SetFilterField(c.Field);
    v.SetFilter(c.Filter);
    EXPECT_EQ(Kept(v), c.Kept);
  }
}

TEST(MViewModel, TextFiltersOnTheNameWithoutFolder) {
  struct Case {
    const char* Filter;
    std::vector<bool> Kept;
  };
  // With the folder included, neither the quoted name nor a* could match, since each path starts
  // with a slash. Quotes ask for the whole name, a* for its start, *.JPG for its end (so a.jpg.bak
  // fails), and bare a.j for any place in it, as in ba.jpg. Case is ignored.
  const std::vector<std::string> names{"/p/a.jpg", "/p/A.JPG", "/p/ba.jpg", "/p/a.jpg.bak", "/a/x.png"};
  const std::vector<Case> cases{
      {"\"a.jpg\"", {true, true, false, false, false}},
      {"a*", {true, true, false, true, false}},
      {"*.JPG", {true, true, true, false, false}},
      {"*", {true, true, true, true, true}},
      {"a.j", {true, true, true, true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Filter);
    TVevozAdMView v;
    AddEntries(v, names);
    v.SetFilter(c.Filter);
    EXPECT_EQ(Kept(v), c.Kept);
  }
}

TEST(MViewModel, OnFilterDecidesLast) {
  TVevozAdMView v;
  AddEntries(v, {"/p/a.jpg", "/p/b.jpg", "/p/c.jpg"});
  v.OnFilter = [](TObject*, int32_t idx, const std::string&, bool& Show) { Show = idx != 1; };
  // The entries were added before the handler was set; Update runs the filter again with it.
  v.Update();
  EXPECT_EQ(Kept(v), (std::vector<bool>{true, false, true}));
  EXPECT_EQ(v.FilteredCount(), 2);
}

// Giving an ID to an entry with an ordinary path clears its file name, while a device path stays
// beside the ID.
TEST(MViewModel, SetImageIDKeepsOnlyDevicePaths) {
  TVevozAdMView v;
  AddEntries(v, {"WPD:device/item", "/p/x.jpg"});
  v.SetImageID(0, 7);
  v.SetImageID(1, 8);
  EXPECT_EQ(v.GetImageFileName(0), "WPD:device/item");
  EXPECT_EQ(v.GetImageFileName(1), "");
  EXPECT_EQ(v.GetImageID(1), 8);
}

TEST(FilterText, IndexLists) {
  struct Case {
    const char* List;
    std::vector<int32_t> In, Out;
  };
  // Blanks and a leading # are skipped, and 10+ has no upper end. A part that cannot be read is
  // dropped whole: 4-a does not even count as 4, yet the 3 after it still does. An empty list
  // holds nothing.
  const std::vector<Case> cases{
      {"0,2-3,10+", {0, 2, 3, 10, 11, 1000}, {1, 4, 9, -1}},
      {" # 5 , 7 ", {5, 7}, {6, 0}},
      {"x,4-a,,3", {3}, {4, 0}},
      {"", {}, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.List);
    for (int32_t i : c.In) EXPECT_TRUE(IEIsInIndexList(i, c.List)) << i;
    for (int32_t i : c.Out) EXPECT_FALSE(IEIsInIndexList(i, c.List)) << i;
  }
}

TEST(FilterText, Patterns) {
  struct Case {
    const char* Text;
    const char* Filter;
    bool Match;
  };
  // An empty filter matches everything, as * does. A star at one end ties the text to the other
  // end: ot* fails because the name does not start with it, *pho because it does not end with it.
  const Case cases[] = {
      {"Photo.JPG", "", true},         {"Photo.JPG", "*", true},          {"photo.jpg", "\"PHOTO.JPG\"", true},
      {"photo.jpg2", "\"photo.jpg\"", false}, {"photo.jpg", "ph*", true}, {"photo.jpg", "ot*", false},
      {"photo.jpg", "*JPG", true},     {"photo.jpg", "*pho", false},      {"photo.jpg", "*ot*", true},
      {"photo.jpg", "oto", true},      {"photo.jpg", "xyz", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IEMatchFilterText(c.Text, c.Filter), c.Match) << c.Text << " " << c.Filter;
}

TEST(MViewPaths, ZipAndDevicePaths) {
  struct Case {
    const char* Path;
    bool Zip, ZipInner, Device;
  };
  const Case cases[] = {
      {"/photos/a.zip/x.jpg", true, true, false},  {"/photos/A.ZIP", true, false, false},
      {"/photos/a.zipper", true, false, false},    {"/photos/a.jpg", false, false, false},
      {"WPD:phone/DCIM", false, false, true},      {"\\\\?\\usb#vid", false, false, true},
      {"\\\\?\\C:\\x", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Path);
    EXPECT_EQ(IEIsZipPath(c.Path, false), c.Zip);
    EXPECT_EQ(IEIsZipPath(c.Path, true), c.ZipInner);
    EXPECT_EQ(IEIsDevicePath(c.Path), c.Device);
  }
}

TEST(MViewModel, DateFilterComparesWholeDays) {
  TVevozAdMView v;
  AddEntries(v, {"/p/a.jpg", "/p/b.jpg", "/p/c.jpg"});
  // 2020-01-01 is day 43831; the times of day do not count.
  const double dates[] = {43830.9, 43831.2, 43900.0};
  // 43830.9 is late on 2019-12-31 and 43831.2 is early on 2020-01-01. Comparing the full values,
  // =2020-01-01 would keep nothing, as no date here is exactly 43831.
  for (int i = 0; i < 3; ++i) v.SetImageCreateDate(i, dates[i]);
  v.SetFilterField(iesbCreateDate);
  v.SetFilter(">=2020-01-01");
  EXPECT_EQ(Kept(v), (std::vector<bool>{false, true, true}));
  v.SetFilter("=2020-01-01");
  EXPECT_EQ(Kept(v), (std::vector<bool>{false, true, false}));
  // A date that cannot be read keeps every image, as an unreadable number does.
  v.SetFilter("<not a date");
  EXPECT_EQ(Kept(v), (std::vector<bool>{true, true, true}));
}

TEST(MViewModel, PresetsOfTheFolderViewAndTheLayerList) {
  TVevozAdMView folder, layers;
  folder.SetFolderViewDefaults();
  layers.SetLayerViewDefaults();
  EXPECT_EQ(folder.ThumbWidth(), 130);
  EXPECT_EQ(folder.StoreType(), ietFastThumb);
  EXPECT_EQ(folder.DefaultBottomText(), iedtFilename);
  // The file name below the thumbnail needs room, so the preset must reserve some height along
  // with choosing the text.
  EXPECT_GT(folder.BottomTextHeight(), 0);
  EXPECT_EQ(folder.UpperGap(), 6);
  EXPECT_EQ(layers.ThumbWidth(), 120);
  EXPECT_DOUBLE_EQ(layers.Zoom(), 33.33);
  EXPECT_EQ(layers.GridWidth(), 1);
  EXPECT_TRUE(layers.ThumbnailOptionsEx().Contains(ietxCenterThumbnailColumn));
  EXPECT_EQ(layers.DefaultTopText(), iedtLayerNameInfo);
  EXPECT_EQ(layers.LeftGap(), 4);
}

TEST(MViewModel, OnlyShortcutsAreResolved) {
  pixtest::TTempDir dir("pixmora-mview-links");
  const std::string link = dir.File("c.jpg.lnk"), target = dir.File("c.jpg");
  // The link's target is never created, so the expected name can only come from reading the link
  // itself.
  std::filesystem::create_symlink(target, link);
  TVevozAdMView v;
  AddEntries(v, {"/p/a.jpg", "/p/b.jpg.lnk", link});
  EXPECT_EQ(v.GetImageFileNameEx(0, true), "/p/a.jpg");
  EXPECT_EQ(v.GetImageFileNameEx(1, false), "/p/b.jpg.lnk");
  // A shortcut that cannot be read stands for itself.
  EXPECT_EQ(v.GetImageFileNameEx(1, true), "/p/b.jpg.lnk");
  EXPECT_EQ(v.GetImageFileNameEx(2, true), target);
  EXPECT_EQ(v.GetImageFileNameEx(2, false), link);
}
