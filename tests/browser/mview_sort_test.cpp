// Sorting the thumbnail view and the operations on its entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/virtual_image_list.h"
#include "browser/mview.h"
#include "browser/mview_test_support.h"
#include "core/dictionary.h"
#include "layers/layer.h"
#include "platform/gui/locale_compare.h"
#include "platform/rtl/errors.h"
#include "support/gui_app.h"
#include "vector/vect_view.h"
#include "view/vevozad_view.h"

namespace {

// Reads the names by index, so the result is the current order of the entries. The tests compare
// it with the expected order after a sort or a move.
std::vector<std::string> Names(const TIECustomMView& v) {
  std::vector<std::string> r;
  for (int32_t i = 0; i < v.ImageCount(); ++i) r.push_back(v.GetImageFileName(i));
  return r;
}

// INT_MAX as the position puts the folder behind the existing entries. The new index is returned,
// which the drives case needs to turn its entry into a device.
int32_t AddFolder(TIECustomMView& v, const std::string& Name) {
  return v.InsertImageEx(INT_MAX, Name, true, iedtNone, iedtNone, iedtNone, false, true);
}

// A plain function pointer cannot capture a view, so the comparison in
// RecordsRandomOrderAndRefusals reaches it through this variable. It must be set before that sort
// and points to a view local to the test.
TIECustomMView* sOrdered = nullptr;

class MViewSort : public pixtest::TGuiSuite<"mview_sort_test"> {};

TEST_F(MViewSort, NamesNaturallyAndByLocale) {
  TVevozAdMView v;
  pixtest::AddEntries(v, {"img10.jpg", "B.jpg", "img2.jpg", "a.jpg"});
  v.Sort(iesbFilename, TIEMSortOptions{});
  // Without natural sorting digits compare one by one, so img10 comes before img2 because 1 is
  // less than 2. The next sort reads whole numbers and puts 2 before 10.
  EXPECT_EQ(Names(v), (std::vector<std::string>{"a.jpg", "B.jpg", "img10.jpg", "img2.jpg"}));
  v.Sort(iesbFilename, TIEMSortOptions{iesNaturalSorting});
  EXPECT_EQ(Names(v), (std::vector<std::string>{"a.jpg", "B.jpg", "img2.jpg", "img10.jpg"}));
  // Case-sensitive and descending: letters keep the locale's order, not the code points'.
  v.Sort(iesbFilename, false, true);
  // img2 stands before img10 because this is the plain digit order turned round. The natural order
  // asked for in the previous call does not carry over to this form of Sort.
  EXPECT_EQ(Names(v), (std::vector<std::string>{"img2.jpg", "img10.jpg", "B.jpg", "a.jpg"}));
  // Case decides only between names that differ in nothing else, and only when asked to.
  EXPECT_NE(v.SortCompareStrings("a", "A", false), 0);
  // Sorting by nothing moves no entry but still records its options. SortCompareStrings goes by
  // the last recorded ones, so "a" and "A", which differed a moment ago, now compare as equal.
  v.Sort(iesbNone, true, false);
  EXPECT_EQ(v.SortCompareStrings("a", "A", false), 0);
  // An empty string comes before any text, and two empty ones are equal.
  EXPECT_EQ(v.SortCompareStrings("", "a", false), -1);
  EXPECT_EQ(v.SortCompareStrings("", "", true), 0);
}

// Sorting by name compares sort keys made once per entry: the order is that of the names'
// comparison, adjacent entries never out of it, for paths and bare names, any options.
TEST_F(MViewSort, NameOrderFollowsTheLocaleComparisonForMixedNames) {
  // The list mixes cases, accents, scripts, numbers with leading zeros and punctuation, where a
  // shortcut through sort keys could most easily part from the direct comparison.
  const std::vector<std::string> names = {
      "/p/img10.png", "/p/IMG2.png", "/p/img2.png", "/q/img1.png", "/p/café.jpg", "/p/cafe.jpg", "/p/Café.jpg",
      "/p/Ωμέγα.png", "/p/άλφα.png", "/p/αλφα10.png", "/p/αλφα9.png", "/p/Фото.png", "/p/фото2.png",
      "/p/фото10.png", "/p/Ёлка", "/p/елка", "/p/007.png", "/p/7.png", "/p/a b", "/p/a-b", "/p/Z", "/p/z"};
  // The same names all in one folder: their keys are made of what follows the folder.
  std::vector<std::string> oneFolder;
  // The folder is replaced by /p/ throughout, so "/q/img1.png" becomes "/p/img1.png" and no entry
  // differs by its folder any more.
  for (const std::string& n : names) oneFolder.push_back("/p/" + ExtractFileName(n));
  // Two lists, two sort fields and four option sets make 16 sorts, each in a view of its own so
  // that none can profit from an earlier one.
  for (const auto& list : {names, oneFolder})
  for (const TIEVevozAdMViewSortBy by : {iesbFilename, iesbFilenameWithoutPath}) {
    for (const TIEMSortOptions options : {TIEMSortOptions{}, TIEMSortOptions{iesNaturalSorting},
                                          TIEMSortOptions{iesCaseSensitive, iesNaturalSorting},
                                          TIEMSortOptions{iesDescending, iesNaturalSorting}}) {
      TVevozAdMView v;
      pixtest::AddEntries(v, list);
      v.Sort(by, options);
      const std::vector<std::string> sorted = Names(v);
      // Comparing neighbours alone would not notice a lost entry, so the number is checked first.
      ASSERT_EQ(sorted.size(), list.size());
      const bool natural = options.Contains(iesNaturalSorting), cs = options.Contains(iesCaseSensitive);
      // The comparison result is multiplied by this sign. In a descending sort the earlier name
      // compares greater, say 1, and 1 * -1 = -1 passes the same check as an ascending pair.
      const int direction = options.Contains(iesDescending) ? -1 : 1;
      for (size_t i = 1; i < sorted.size(); ++i) {
        // Sorting without the path must be judged on bare names; with full paths the folder would
        // decide first.
        const std::string a = by == iesbFilename ? sorted[i - 1] : ExtractFileName(sorted[i - 1]);
        const std::string b = by == iesbFilename ? sorted[i] : ExtractFileName(sorted[i]);
        // Zero is allowed, so names that the comparison calls equal may stand in either order.
        EXPECT_LE(direction * IELocaleCompare(a, b, cs, natural), 0) << a << " / " << b;
      }
    }
  }
}

// A view sorted again after its entries changed (as a folder reread refills it) keeps nothing of
// the earlier order: each sort ends exactly as the same sort of a fresh view of the same entries.
TEST_F(MViewSort, ResortAfterRefillMatchesAFreshView) {
  using TNames = std::vector<std::string>;
  // Some names are close neighbours on purpose, such as img2 and IMG2 or 7 and 007, because there
  // a leftover from an earlier sort would most easily change the result.
  const TNames base = {"/p/img10.png", "/p/img2.png", "/p/IMG2.png", "/p/b.png", "/p/a.png", "/p/café.jpg",
                       "/p/cafe.jpg", "/p/Фото.png", "/p/7.png", "/p/007.png"};
  // One row describes a first filling with its sort and a second one with another. The sort fields
  // come last and have defaults, so rows that sort by file name on both sides can leave them out.
  struct TCase {
    const char* What;
    TNames First, Then;
    TIEMSortOptions FirstOptions, ThenOptions;
    TIEVevozAdMViewSortBy FirstBy = iesbFilename, ThenBy = iesbFilename;
  };
  const TIEMSortOptions natural{iesNaturalSorting};
  const TCase cases[] = {
      {"the same names", base, base, natural, natural},
      {"listed in another order", base, {base.rbegin(), base.rend()}, natural, natural},
      {"renamed",
       base,
       {"/p/img10.png", "/p/img3.png", "/p/IMG2.png", "/p/b.png", "/p/a0.png", "/p/café.jpg", "/p/cafe.jpg",
        "/p/Фото.png", "/p/7.png", "/p/007.png"},
       natural,
       natural},
      {"added before, between and after",
       base,
       {"/p/0.png", "/p/img10.png", "/p/img2.png", "/p/img9.png", "/p/IMG2.png", "/p/b.png", "/p/a.png",
        "/p/café.jpg", "/p/cafe.jpg", "/p/Фото.png", "/p/7.png", "/p/007.png", "/p/zz.png", "/p/img2.png"},
       natural,
       natural},
      {"removed", base, {"/p/img2.png", "/p/a.png", "/p/Фото.png"}, natural, natural},
      {"all new", base, {"/p/x1.png", "/p/x10.png", "/p/x9.png"}, natural, natural},
      {"another folder", base, {"/q/img10.png", "/q/img2.png", "/q/a.png"}, natural, natural},
      {"names of two folders, then of one",
       {"/p/img10.png", "/q/img2.png", "/p/a.png"},
       {"/p/img10.png", "/p/img2.png", "/p/a.png"},
       natural,
       natural},
      // The same names with other options order otherwise: nothing of the last sort may carry over.
      {"natural order dropped", base, base, natural, {}},
      {"natural order taken up", base, base, {}, natural},
      {"case taken up", base, base, natural, {iesCaseSensitive, iesNaturalSorting}},
      {"descending", base, base, natural, {iesDescending, iesNaturalSorting}},
      {"bare names, then paths",
       {"/p/b/img2.png", "/q/img10.png", "/p/a.png"},
       {"/p/b/img2.png", "/q/img10.png", "/p/a.png", "/q/img1.png"},
       natural,
       natural,
       iesbFilenameWithoutPath,
       iesbFilename},
  };
  for (const TCase& c : cases) {
    // Adds the row's description to a failure message, since the checks of all rows share the same
    // lines.
    SCOPED_TRACE(c.What);
    TVevozAdMView v;
    pixtest::AddEntries(v, c.First);
    v.Sort(c.FirstBy, c.FirstOptions);
    // A second pass over the same entries, then the refill.
    v.Sort(c.FirstBy, c.FirstOptions);
    // The view is emptied but not replaced, so anything it remembers from the first two sorts is
    // still around when the new entries are sorted.
    v.Clear();
    pixtest::AddEntries(v, c.Then);
    v.Sort(c.ThenBy, c.ThenOptions);
    TVevozAdMView fresh;
    pixtest::AddEntries(fresh, c.Then);
    fresh.Sort(c.ThenBy, c.ThenOptions);
    // The expected order comes from a fresh view and not from a written list. Names that compare
    // as equal must therefore also end up in the same order.
    EXPECT_EQ(Names(v), Names(fresh));
  }
}

// Covers the rules around the sort field itself: which group comes first, what decides between
// equal values, and values too large for 32 bits.
TEST_F(MViewSort, GroupsSizesAndTies) {
  TVevozAdMView v;
  pixtest::AddEntry(v, "/p/big.png");
  pixtest::AddEntry(v, "/p/b.png");
  pixtest::AddEntry(v, "/p/a.png");
  AddFolder(v, "/p/folder");
  v.SetImageFileSize(0, (int64_t(1) << 32) + 1);  // 4 GiB and a byte: 1 in 32 bits
  v.SetImageFileSize(1, 2);
  v.SetImageFileSize(2, 2);
  // If only the low 32 bits counted, big.png would have size 1 and come before the two files of
  // size 2. Those two tie, and the name decides: a before b.
  v.Sort(iesbFileSize, true, false);
  EXPECT_EQ(Names(v), (std::vector<std::string>{"/p/folder", "/p/a.png", "/p/b.png", "/p/big.png"}));
  v.Sort(iesbFileSize, false, false);
  // Descending turns the whole list round, including the tie between a and b and the folder, which
  // now comes last.
  EXPECT_EQ(Names(v), (std::vector<std::string>{"/p/big.png", "/p/b.png", "/p/a.png", "/p/folder"}));

  // Folders among files by name: the folders first, by name; descending turns both round.
  TVevozAdMView mixed;
  pixtest::AddEntries(mixed, {"/p/img10.png", "/p/Ä.png"});
  AddFolder(mixed, "/p/Zeta");
  pixtest::AddEntry(mixed, "/p/img2.png");
  AddFolder(mixed, "/p/alpha");
  mixed.Sort(iesbFilename, TIEMSortOptions{iesNaturalSorting});
  EXPECT_EQ(Names(mixed), (std::vector<std::string>{"/p/alpha", "/p/Zeta", "/p/Ä.png", "/p/img2.png", "/p/img10.png"}));
  mixed.Sort(iesbFilename, TIEMSortOptions{iesNaturalSorting, iesDescending});
  EXPECT_EQ(Names(mixed), (std::vector<std::string>{"/p/img10.png", "/p/img2.png", "/p/Ä.png", "/p/Zeta", "/p/alpha"}));

  // Pixel counts beyond 32 bits.
  TVevozAdMView px;
  // 60000 * 60000 is 3,600,000,000 pixels, above the signed 32-bit limit of 2,147,483,647. A
  // product kept in a signed int would wrap to a negative number and put "huge" first.
  pixtest::AddEntries(px, {"huge", "small", "mid"});
  const int32_t w[] = {60000, 100, 3000}, h[] = {60000, 100, 3000};
  for (int32_t i = 0; i < 3; ++i) {
    px.SetImageOriginalWidth(i, w[i]);
    px.SetImageOriginalHeight(i, h[i]);
  }
  px.Sort(iesbImageSize, true, false);
  EXPECT_EQ(Names(px), (std::vector<std::string>{"small", "mid", "huge"}));

  // The drives view: named folders, then drive roots, then devices.
  TVevozAdMView drives;
  AddFolder(drives, "/");
  const int32_t device = AddFolder(drives, "WPD:/phone");
  // The name alone does not make this entry a device; its source type does, and it has to be set
  // before sorting.
  drives.IEMBitmap()->GetImageInfo(device)->SourceType = iestDeviceIcon;
  AddFolder(drives, "/home/someone/Pictures");
  AddFolder(drives, "/home/someone/Desktop");
  drives.Sort(iesbFilename, true, false);
  // By name alone "/" would come first, being the start of the longer paths. Here it comes after
  // the named folders, so the group outranks the name.
  EXPECT_EQ(Names(drives),
            (std::vector<std::string>{"/home/someone/Desktop", "/home/someone/Pictures", "/", "WPD:/phone"}));
}

TEST_F(MViewSort, RecordsRandomOrderAndRefusals) {
  TVevozAdMView empty;
  int32_t changes = 0;
  empty.OnChanged = [&](TObject*) { ++changes; };
  // Sorting an empty view must not report a change, so the counter stays at 0.
  empty.Sort(iesbFilename, true, false);
  EXPECT_EQ(changes, 0);

  TVevozAdMView v;
  const std::vector<std::string> names{"d", "a", "c", "b", "e", "f"};
  pixtest::AddEntries(v, names);
  v.SetSelectedImage(2);
  // Sorting by nothing keeps the order, yet the field and the direction are still recorded as the
  // last sort.
  v.Sort(iesbNone, TIEMSortOptions{iesDescending});
  EXPECT_EQ(Names(v), names);
  TIEVevozAdMViewSortBy by = iesbFilename;
  // The variables start with values opposite to the expected ones, so the checks can pass only if
  // ProbeLastSort really writes all three.
  bool ascending = true, caseSensitive = true;
  v.ProbeLastSort(by, ascending, caseSensitive);
  EXPECT_EQ(by, iesbNone);
  EXPECT_FALSE(ascending);
  EXPECT_FALSE(caseSensitive);

  v.Sort(iesbRandom, TIEMSortOptions{});
  std::vector<std::string> byHash = names;
  // The random order is not drawn anew each time: entries are ordered by a hash of their name with
  // a fixed seed. The test can rebuild it with the same hash, and the same names give the same
  // order again.
  std::sort(byHash.begin(), byHash.end(), [](const std::string& a, const std::string& b) {
    return IEMurmurHash2(a, 0x9747B28C) < IEMurmurHash2(b, 0x9747B28C);
  });
  EXPECT_EQ(Names(v), byHash);
  // The selection stays at its position.
  EXPECT_EQ(v.SelectedImage(), 2);

  // A caller's comparison: the names backwards.
  v.Sort([&v](int32_t a, int32_t b) { return v.GetImageFileName(b).compare(v.GetImageFileName(a)); });
  // A sort with a caller's comparison is recorded too, as custom and ascending. The comparison
  // receives entry indexes, not names, and has to look up what it compares.
  v.ProbeLastSort(by, ascending, caseSensitive);
  EXPECT_EQ(by, iesbCustom);
  EXPECT_TRUE(ascending);
  EXPECT_EQ(Names(v), (std::vector<std::string>{"f", "e", "d", "c", "b", "a"}));
  // The unary plus below turns the lambda into a plain function pointer, which picks that form of
  // Sort. Such a function cannot capture v, hence the variable.
  sOrdered = &v;
  v.Sort(+[](int32_t a, int32_t b) { return sOrdered->GetImageFileName(a).compare(sOrdered->GetImageFileName(b)); });
  EXPECT_EQ(Names(v), (std::vector<std::string>{"a", "b", "c", "d", "e", "f"}));

  // From here on the list is virtual and refuses sorting, moving and removing duplicates. This
  // part stands last because the earlier checks need a list that can be reordered.
  v.IEMBitmap()->SetIsVirtual(true);
  v.IEMBitmap()->SetVirtualCount(4);
  try {
    v.Sort(iesbFilename, true, false);
    FAIL() << "sorted a virtual list";
  } catch (const EIEException& e) {
    // The exact message is checked, so rewording it breaks this test.
    EXPECT_EQ(std::string(e.what()), "Unsupported operation for virtual multi-bitmap");
  }
  EXPECT_THROW(v.MoveImage(0, 3), EIEException);
  EXPECT_THROW(v.RemoveDuplicates(), EIEException);
}

TEST_F(MViewSort, MovingEntriesAndTheSelection) {
  TVevozAdMView single;
  pixtest::AddEntries(single, {"e0", "e1", "e2", "e3", "e4"});
  single.SetSelectedImage(0);
  single.MoveImage(0, 3);
  EXPECT_EQ(Names(single), (std::vector<std::string>{"e1", "e2", "e3", "e0", "e4"}));
  // With single selection the index stays and the entry under it changes: position 0 was e0 and is
  // now e1.
  EXPECT_EQ(single.SelectedImage(), 0);

  TVevozAdMView multi;
  multi.SetEnableMultiSelect(true);
  pixtest::AddEntries(multi, {"e0", "e1", "e2", "e3", "e4"});
  // With multiple selection the marks follow their entries. Selected are e2 and e0; after e0 moves
  // to 3, e2 has slipped from 2 to 1, so the list reads 1 and 3.
  multi.SelectWithoutUpdate(2, false);
  multi.SelectImage(0);
  multi.MoveImage(0, 3);
  ASSERT_EQ(multi.MultiSelectedImagesCount(), 2);
  EXPECT_EQ(multi.MultiSelectedImages(0), 1);
  EXPECT_EQ(multi.MultiSelectedImages(1), 3);
  EXPECT_TRUE(multi.IsSelected(multi.SelectedImage()));

  for (bool displayOrder : {false, true}) {
    TVevozAdMView g;
    g.SetEnableMultiSelect(true);
    pixtest::AddEntries(g, {"e0", "e1", "e2", "e3", "e4"});
    g.SetMultiSelectedImagesAutoSort(false); // the list keeps the order of selection: 4, then 2
    g.SelectWithoutUpdate(4, false);
    g.SelectImage(2);
    // The flag decides how the moved entries line up at the target: in display order e2 comes
    // before e4, in selection order e4 before e2. The others keep their order behind them.
    g.MoveSelectedImagesTo(0, displayOrder);
    const std::vector<std::string> want = displayOrder ? std::vector<std::string>{"e2", "e4", "e0", "e1", "e3"}
                                                       : std::vector<std::string>{"e4", "e2", "e0", "e1", "e3"};
    EXPECT_EQ(Names(g), want);
    EXPECT_TRUE(g.IsSelected(0) && g.IsSelected(1));
  }

  TVevozAdMView seek;
  pixtest::AddEntries(seek, {"e0", "e1", "e2"});
  seek.SetSelectedImage(2);
  // Seeking beyond either end does not wrap round or fail: next on the last entry stays at 2, and
  // prior on the first stays at 0.
  EXPECT_EQ(seek.Seek(ieioSeekNext), 2);
  EXPECT_EQ(seek.Seek(ieioSeekFirst), 0);
  EXPECT_EQ(seek.Seek(ieioSeekPrior), 0);
  EXPECT_EQ(seek.Seek(ieioSeekNext), 1);
  EXPECT_EQ(seek.SelectedImage(), 1);
  // The lookup ignores case, so "E2" finds e2. An empty name finds nothing and gives -1.
  EXPECT_EQ(seek.FilenameToIndex("E2"), 2);
  EXPECT_EQ(seek.FilenameToIndex(""), -1);
  TVevozAdMView none;
  // Without entries there is nothing to seek to, and the answer is -1 rather than 0.
  EXPECT_EQ(none.Seek(ieioSeekFirst), -1);
}

TEST_F(MViewSort, BlankPagesDuplicatesMorphingAndCache) {
  TVevozAdMView v;
  // One plain white page and one with changing colours. In the pattern the largest values are 39 *
  // 6 = 234 and 29 * 8 = 232, so each still fits a byte and the gradient does not wrap.
  TIEBitmap white(40, 30, TColor(clWhite), 255), pattern(40, 30, ie24RGB);
  for (int32_t y = 0; y < 30; ++y)
    for (int32_t x = 0; x < 40; ++x) pattern.SetPixels_ie24RGB(x, y, TRGB{uint8_t(x * 6), uint8_t(y * 8), 9});
  v.AppendImage(&pattern);
  v.AppendImage(&white);
  v.AppendImage(&pattern);
  v.SetSelectedImage(2);
  // The first and third pages are equal, so one goes. The selection was on index 2, which no
  // longer exists, and ends on 1, the last page left.
  EXPECT_EQ(v.RemoveDuplicates(), 1);
  EXPECT_EQ(v.ImageCount(), 2);
  EXPECT_EQ(v.SelectedImage(), 1);
  // Only the white page counts as blank, which leaves a single patterned one.
  EXPECT_EQ(v.RemoveBlankPages(0.01, true, true), 1);
  EXPECT_EQ(v.ImageCount(), 1);

  // Three layers on each side morph; three against four does nothing.
  auto layered = [](int32_t Layers, int32_t Shift) {
    auto view = std::make_unique<TVevozAdView>();
    view->IEBitmap()->Allocate(80, 60, ie24RGB);
    view->IEBitmap()->Fill(TColor(0x336699));
    // Starts at 1 because a new view already has one layer: layered(3, 0) adds two. Shift moves
    // them sideways, so the first added layer spans 15 to 35 in a and 23 to 43 in b.
    for (int32_t i = 1; i < Layers; ++i) view->LayersAdd(ielkImage, TRect{10 + Shift + i * 5, 10, 30 + Shift + i * 5, 40});
    return view;
  };
  auto a = layered(3, 0), b = layered(3, 8), c = layered(4, 0);
  TVevozAdMView m;
  // The layer numbers do not match, so nothing is added. The same target is then still empty for
  // the pair that does match.
  m.CreateMorphingSequence(a.get(), c.get(), 4);
  EXPECT_EQ(m.ImageCount(), 0);
  m.CreateMorphingSequence(a.get(), b.get(), 4);
  EXPECT_GE(m.ImageCount(), 3);

  // Vector views pair their objects: two boxes each morph, two against one do nothing.
  auto boxes = [](int32_t Count, int32_t Shift) {
    auto view = std::make_unique<TVevozAdVect>();
    view->IEBitmap()->Allocate(80, 60, ie24RGB);
    view->IEBitmap()->Fill(TColor(0x336699));
    // Boxes are 20 wide and 30 apart: 5 to 25 and 35 to 55, or 11 to 31 and 41 to 61 with a shift
    // of 6. They never overlap and stay within the 80 pixel width.
    for (int32_t i = 0; i < Count; ++i)
      view->AddNewObject(iekBOX, TRect{5 + Shift + i * 30, 10, 25 + Shift + i * 30, 40}, clRed);
    return view;
  };
  auto va = boxes(2, 0), vb = boxes(2, 6), vc = boxes(1, 0);
  TVevozAdMView mv;
  mv.CreateMorphingSequence(va.get(), vc.get(), 4);
  EXPECT_EQ(mv.ImageCount(), 0);
  mv.CreateMorphingSequence(va.get(), vb.get(), 4);
  // ASSERT stops the test here if frames are missing, because the copies below need a valid first
  // and last index.
  ASSERT_GE(mv.ImageCount(), 3);
  TIEBitmap first, last;
  mv.CopyToIEBitmap(0, &first, true);
  mv.CopyToIEBitmap(mv.ImageCount() - 1, &last, true);
  // The sequence includes both ends: its first frame looks like the first view and its last frame
  // like the second.
  EXPECT_TRUE(pixtest::SameColours(&first, va->IEBitmap()));
  EXPECT_TRUE(pixtest::SameColours(&last, vb->IEBitmap()));

  TVevozAdMView cache;
  pixtest::AddEntry(cache, "name");
  void* entry = cache.CacheList()->AddIEBitmap(&white);
  // The identifier is the file name, a slash and a number, and the lookup with 5 and "name" must
  // arrive at the same text to find the entry.
  cache.CacheList()->SetImageIdentifier(entry, "name/5");
  // Reuse is off unless asked for, so even a matching identifier is not found before the strict
  // mode is set.
  EXPECT_EQ(cache.FindImageInCache(5, "name"), nullptr);
  cache.SetImageCacheReusage(TIECustomMView::iecrStrict);
  EXPECT_EQ(cache.FindImageInCache(5, "name"), entry);
  // Strict means that the number has to match as well: 4 does not find the picture stored under 5,
  // and -1 finds nothing.
  EXPECT_EQ(cache.FindImageInCache(4, "name"), nullptr);
  EXPECT_EQ(cache.FindImageInCache(-1, "name"), nullptr);
}

}  // namespace
