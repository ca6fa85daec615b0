/*
 * Checks the typed lists, the sort, the hash maps, the string containers, the owning object list
 * and the folder listing. Most tests build a small object, act on it and compare its whole content
 * through helpers that copy it into standard containers. Index errors go through one helper that
 * compares the full message, so the reported index is checked as well as the exception type. The
 * folder tests share a fixture that creates files, a hidden file, a folder, a link to it and a
 * link to nothing, and the expected sets and sizes depend on exactly those entries.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/lists.h"
#include "core/lists_dir_content.h"
#include "core/lists_object_list.h"
#include "core/maps.h"
#include "core/wide_strings.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/string_list.h"
#include "support/temp_files.h"

namespace fs = std::filesystem;

namespace {

std::vector<int32_t> Items(const TIEIntegerList& l) {
  std::vector<int32_t> r;
  for (int32_t i = 0; i < l.Count(); ++i) r.push_back(l.GetItem(i));
  return r;
}

// Compares instead of subtracting, because the difference of two far apart int32_t values can
// overflow and give the wrong sign.
int CompareInts(const void* a, const void* b) {
  const int32_t x = *static_cast<const int32_t*>(a), y = *static_cast<const int32_t*>(b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

// Runs f and requires the message for exactly this index. For calls that take two indexes this
// shows which of them was refused.
void ExpectIndexError(const std::function<void()>& f, int32_t index) {
  try {
    f();
    ADD_FAILURE() << "no exception for index " << index;
  } catch (const EIEException& e) {
    EXPECT_EQ(std::string(e.what()), ImagingErrorMessage(4, index));
  }
}

}  // namespace

// ---- typed lists ----

TEST(IEList, AddGrowsByDoublingInsertAndDeleteRebuildExactly) {
  // Add returns the new item's index, and doubling takes the capacity to 1024 for 1000 items.
  // Delete and Insert instead make the capacity equal to the count: 999, then 1000.
  TIEIntegerList l;
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(l.Add(i * 3), i);
  EXPECT_EQ(l.Count(), 1000);
  EXPECT_EQ(l.Capacity(), 1024);
  l.Delete(0);
  EXPECT_EQ(l.Count(), 999);
  EXPECT_EQ(l.Capacity(), 999);
  EXPECT_EQ(l.GetItem(0), 3);
  EXPECT_EQ(l.GetItem(998), 2997);

  l.Insert(1, -7);
  EXPECT_EQ(l.Count(), 1000);
  EXPECT_EQ(l.Capacity(), 1000);
  EXPECT_EQ(l.GetItem(0), 3);
  EXPECT_EQ(l.GetItem(1), -7);
  EXPECT_EQ(l.GetItem(2), 6);
  // Only an index past the end is forgiven this way; a negative one raises, as the next test
  // shows.
  l.Insert(5000, 42);  // past the end: appended
  EXPECT_EQ(l.GetItem(l.Count() - 1), 42);
}

TEST(IEList, IndexRules) {
  TIEIntegerList l;
  l.Add(1);
  l.Add(2);
  // With two items, 2 is the first index outside the list, so these calls test the exact edge.
  ExpectIndexError([&] { l.ExchangeItems(0, 2); }, 2);
  ExpectIndexError([&] { l.ExchangeItems(-1, 0); }, -1);
  ExpectIndexError([&] { (void)l.GetItem(2); }, 2);
  ExpectIndexError([&] { (void)l.GetItem(-1); }, -1);
  ExpectIndexError([&] { l.Insert(-1, 5); }, -1);
  ExpectIndexError([&] { l.SetCount(-3); }, -3);
  // Delete and SetItem ignore indexes outside the list.
  l.Delete(2);
  l.Delete(-1);
  l.SetItem(2, 9);
  l.SetItem(-1, 9);
  EXPECT_EQ(Items(l), (std::vector<int32_t>{1, 2}));
  l.ExchangeItems(0, 1);
  EXPECT_EQ(Items(l), (std::vector<int32_t>{2, 1}));
  l.Delete(0);
  l.Delete(0);
  EXPECT_EQ(l.Count(), 0);
  EXPECT_EQ(l.Capacity(), 0);
}

TEST(IEList, SetCountKeepsItemsAndZeroesNewOnes) {
  TIEIntegerList l;
  l.Add(5);
  l.Add(6);
  l.SetCount(5);
  EXPECT_EQ(Items(l), (std::vector<int32_t>{5, 6, 0, 0, 0}));
  // Shrinking to 1 drops the 6 but keeps its block. Growing to 3 again must clear the reused
  // places, or the old 6 would come back.
  l.SetCount(1);
  EXPECT_EQ(l.Capacity(), 5);  // shrinking keeps the block
  l.SetCount(3);
  EXPECT_EQ(Items(l), (std::vector<int32_t>{5, 0, 0}));
}

TEST(IEList, AssignCopiesItemsRangeAndCurrentValue) {
  TIEIntegerList src;
  src.Add(10);
  src.Add(20);
  src.Add(30);
  src.SetRangeMin(-5);
  src.SetRangeMax(50);
  src.SetRangeStep(5);
  src.SetCurrentValue(20);
  TIEIntegerList dst;
  dst.Add(99);
  dst.Assign(&src);
  // Adding to dst after the copy shows that the two lists do not share a block: src keeps its
  // three items. The 99 that dst held before is gone.
  dst.Add(40);
  EXPECT_EQ(Items(dst), (std::vector<int32_t>{10, 20, 30, 40}));
  EXPECT_EQ(Items(src), (std::vector<int32_t>{10, 20, 30}));
  EXPECT_EQ(dst.RangeMin(), -5);
  EXPECT_EQ(dst.RangeMax(), 50);
  EXPECT_EQ(dst.RangeStep(), 5);
  EXPECT_EQ(dst.CurrentValue(), 20);

  TIEDoubleList other;
  // Lists of different item types cannot be assigned to each other, while a null source is ignored
  // and leaves all 4 items.
  EXPECT_THROW(other.Assign(&src), EIEException);
  dst.Assign(nullptr);
  EXPECT_EQ(dst.Count(), 4);
}

TEST(IEList, SortCases) {
  struct Case {
    std::vector<int32_t> in, out;
  };
  const Case cases[] = {
      {{3, 1, 2, 5, 4}, {1, 2, 3, 4, 5}},
      {{7, 7, 7, 7}, {7, 7, 7, 7}},
      {{}, {}},
      {{1}, {1}},
      {{2, 1}, {1, 2}},
      {{5, 4, 3, 2, 1, 0, -1}, {-1, 0, 1, 2, 3, 4, 5}},
  };
  for (const Case& c : cases) {
    TIEIntegerList l;
    for (int32_t v : c.in) l.Add(v);
    l.Sort(CompareInts);
    EXPECT_EQ(Items(l), c.out);
  }
}

TEST(IEList, SortManyAndSurviveBadComparators) {
  std::mt19937 rng(12345);
  TIEIntegerList l;
  std::vector<int32_t> ref;
  for (int i = 0; i < 20000; ++i) {
    // Only 1000 different values among 20000 items means many equal keys, which a partition step
    // must handle.
    const int32_t v = int32_t(rng() % 1000);
    l.Add(v);
    ref.push_back(v);
  }
  l.Sort(CompareInts);
  std::sort(ref.begin(), ref.end());
  EXPECT_EQ(Items(l), ref);

  // A comparator that is no order must not drive the sort out of the list.
  for (int answer : {-1, 1}) {
    TIEIntegerList bad;
    for (int i = 0; i < 100; ++i) bad.Add(i);
    // The same answer for every pair contradicts itself when the pair is swapped, so no order can
    // be expected. The checks ask only that 100 items remain and that 0 and 99 are still the
    // smallest and largest, which foreign memory would be likely to upset.
    bad.Sort([answer](const void*, const void*) { return answer; });
    std::multiset<int32_t> seen;
    for (int32_t v : Items(bad)) seen.insert(v);
    EXPECT_EQ(seen.size(), 100u);
    EXPECT_EQ(*seen.begin(), 0);
    EXPECT_EQ(*seen.rbegin(), 99);
  }
}

TEST(IEList, CurrentValueEventsAndChanges) {
  int sets = 0, gets = 0;
  // The first handler supplies the current value when it is read, and the second is told of a new
  // one. Both get a pointer to the value, here a double.
  TIEDoubleList l([&](TObject*, void* v) { ++gets; *static_cast<double*>(v) = 2.5; },
                  [&](TObject* sender, void* v) {
                    ++sets;
                    EXPECT_NE(sender, nullptr);
                    EXPECT_EQ(*static_cast<double*>(v), 2.5);
                  });
  EXPECT_TRUE(l.Changed().Empty());
  l.SetCurrentValue(0);  // equal to the present value: nothing
  EXPECT_EQ(sets, 0);
  EXPECT_TRUE(l.Changed().Empty());
  l.SetCurrentValue(2.5);
  EXPECT_EQ(sets, 1);
  EXPECT_TRUE(l.Changed().Contains(ielCurrentValue));
  const TIEListChanges before = l.Changed();
  // Setting the same value again calls no handler and marks no change. The get handler runs once
  // in the whole test, for the explicit read, so the comparison uses the stored value.
  l.SetCurrentValue(2.5);
  EXPECT_EQ(sets, 1);
  EXPECT_EQ(l.Changed(), before);
  EXPECT_EQ(l.CurrentValue(), 2.5);
  EXPECT_EQ(gets, 1);

  l.SetRangeMax(10);
  EXPECT_TRUE(l.Changed().Contains(ielRange));
  EXPECT_FALSE(l.Changed().Contains(ielItems));
  l.Add(1);
  EXPECT_TRUE(l.Changed().Contains(ielItems));
  // Clear also resets the range and the change marks, although Add and SetRangeMax had set them.
  l.Clear();
  EXPECT_TRUE(l.Changed().Empty());
  EXPECT_EQ(l.RangeMax(), 0);
  EXPECT_EQ(l.ItemSize(), 8);
}

TEST(IEList, DoubleIndexOfComparesBitPatterns) {
  TIEDoubleList l;
  l.Add(0.0);
  l.Add(std::nan(""));
  EXPECT_EQ(l.IndexOf(0.0), 0);
  // -0.0 equals 0.0 under ==, but its sign bit differs, so it is not found. A NaN is never equal
  // to itself under ==, yet its bits match.
  EXPECT_EQ(l.IndexOf(-0.0), -1);
  EXPECT_EQ(l.IndexOf(l.GetItem(1)), 1);  // the same NaN bits are found
  EXPECT_EQ(l.IndexOf(3.0), -1);
}

TEST(IEList, RecordList) {
  // Four int32_t fields take 16 bytes without padding, so a search that compares whole records
  // sees nothing but field values.
  struct Seg {
    int32_t y, xl, xr, dy;
  };
  EXPECT_THROW(TIERecordList(0), EIEException);
  TIERecordList l(sizeof(Seg));
  EXPECT_EQ(l.ItemSize(), 16);
  for (int i = 0; i < 10; ++i) {
    Seg s{i, i + 1, i + 2, -1};
    EXPECT_EQ(l.Add(&s), i);
  }
  const Seg probe{4, 5, 6, -1};
  EXPECT_EQ(l.IndexOf(&probe), 4);
  EXPECT_EQ(static_cast<Seg*>(l.GetItem(9))->xr, 11);
  // The 30 new records are zero, and the first 10 keep their content. Item pointers are fetched
  // again after this call, since growing may move the block.
  l.SetCount(40);  // raised by hand, as the flood fill does
  EXPECT_EQ(static_cast<Seg*>(l.GetItem(39))->y, 0);
  EXPECT_EQ(static_cast<Seg*>(l.GetItem(9))->xr, 11);
  l.Sort([](const void* a, const void* b) {
    // Subtracting b - a sorts downwards, and it cannot overflow with y between 0 and 9.
    return static_cast<const Seg*>(b)->y - static_cast<const Seg*>(a)->y;
  });
  EXPECT_EQ(static_cast<Seg*>(l.GetItem(0))->y, 9);
  l.Clear();
  EXPECT_EQ(l.ItemSize(), 16);
}

TEST(IEQuickSort, SortsThroughSwapAndCompare) {
  std::vector<std::string> v = {"pear", "apple", "fig", "kiwi", "apple", "date"};
  int compares = 0;
  // The sort knows only a count and two callbacks that take indexes, so it can order any
  // collection without seeing its items. Every index passed to compare must lie in 0..5.
  IEQuickSort(
      int32_t(v.size()), [&](int32_t i, int32_t j) { std::swap(v[size_t(i)], v[size_t(j)]); },
      [&](int32_t i, int32_t j) {
        ++compares;
        EXPECT_GE(i, 0);
        EXPECT_LT(i, 6);
        EXPECT_GE(j, 0);
        EXPECT_LT(j, 6);
        return v[size_t(i)].compare(v[size_t(j)]);
      });
  EXPECT_EQ(v, (std::vector<std::string>{"apple", "apple", "date", "fig", "kiwi", "pear"}));

  compares = 0;
  // A single item needs no work, so neither callback may run.
  IEQuickSort(1, [](int32_t, int32_t) { FAIL(); }, [&](int32_t, int32_t) { return ++compares; });
  EXPECT_EQ(compares, 0);

  // Many random values against std::sort; the pivot index must follow its item.
  std::mt19937 rng(7);
  std::vector<int> w(5000);
  for (int& x : w) x = int(rng() % 200);
  std::vector<int> ref = w;
  std::sort(ref.begin(), ref.end());
  IEQuickSort(
      int32_t(w.size()), [&](int32_t i, int32_t j) { std::swap(w[size_t(i)], w[size_t(j)]); },
      [&](int32_t i, int32_t j) { return w[size_t(i)] - w[size_t(j)]; });
  EXPECT_EQ(w, ref);

  // An inconsistent comparator keeps every index inside the collection.
  for (int answer : {-1, 1}) {
    std::vector<int> u(64);
    for (int i = 0; i < 64; ++i) u[size_t(i)] = i;
    bool outside = false;
    // at() raises if a swap index leaves the vector, and the flag catches a bad index passed to
    // the comparator, where nothing is read.
    IEQuickSort(
        64, [&](int32_t i, int32_t j) { std::swap(u.at(size_t(i)), u.at(size_t(j))); },
        [&](int32_t i, int32_t j) {
          outside = outside || i < 0 || j < 0 || i >= 64 || j >= 64;
          return answer;
        });
    EXPECT_FALSE(outside);
  }
}

// ---- maps ----

TEST(IEIntegerMap, InsertIterateAndBuckets) {
  EXPECT_THROW(TIEIntegerMap(1), EIEException);
  TIEIntegerMap m(262144);
  EXPECT_FALSE(m.IterateBegin());
  EXPECT_TRUE(m.Insert(5));
  EXPECT_FALSE(m.Insert(5));
  // The bucket comes from the absolute key mod 262143, so 5 and -5 share a chain but remain
  // separate keys.
  EXPECT_TRUE(m.Insert(-5));  // same bucket as 5
  EXPECT_TRUE(m.Insert(262143));  // key mod 262143 = 0: bucket 0
  EXPECT_TRUE(m.Insert(std::numeric_limits<int32_t>::min()));
  EXPECT_EQ(m.KeysCount(), 4);
  EXPECT_TRUE(m.KeyExists(-5));
  EXPECT_FALSE(m.KeyExists(6));

  // This form of Insert also hands back the entry. For a key already present it returns false but
  // still sets item, so the caller can change the value in place; a new key starts with value 0.
  TIEIntegerMapItem* item = nullptr;
  EXPECT_FALSE(m.Insert(5, item));
  item->value = 77;
  EXPECT_TRUE(m.Insert(9, item));
  EXPECT_EQ(item->value, 0);

  // Bucket order, then the most recent key of a chain first.
  std::vector<std::pair<int32_t, int32_t>> seen;
  for (bool ok = m.IterateBegin(); ok; ok = m.IterateNext()) seen.emplace_back(m.IterateGetKey(), m.IterateGetValue());
  // The key is widened to 64 bits because the smallest int32_t has no positive counterpart.
  // 2147483648 mod 262143 is 8192, which comes after bucket 9 and so puts this key last.
  const int32_t minKeyBucket = int32_t(-(int64_t(std::numeric_limits<int32_t>::min()) % 262143));
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[0], std::make_pair(262143, 0));
  EXPECT_EQ(seen[1], std::make_pair(-5, 0));
  EXPECT_EQ(seen[2], std::make_pair(5, 77));
  EXPECT_EQ(seen[3], std::make_pair(9, 0));
  EXPECT_EQ(seen[4].first, std::numeric_limits<int32_t>::min());
  // Only buckets in use are listed, each with its number of keys; bucket 5 has two, 5 and -5.
  EXPECT_EQ(m.DumpStats(),
            "0 => 1\r\n5 => 2\r\n9 => 1\r\n" + std::to_string(minKeyBucket) + " => 1\r\n");
  EXPECT_FALSE(m.IterateNext());
  // Once the iteration has run out there is no current key, so reading one raises.
  EXPECT_THROW((void)m.IterateGetKey(), EIEException);

  m.Clear();
  EXPECT_EQ(m.KeysCount(), 0);
  EXPECT_FALSE(m.IterateBegin());
  // Accepting 5 again shows that Clear emptied the chains and not just the count.
  EXPECT_TRUE(m.Insert(5));
}

TEST(IERGBMap, InsertTwiceAndKeys) {
  TIERGBMap m(262144);
  const TRGB c{3, 2, 1};  // b, g, r
  EXPECT_TRUE(m.Insert(c, 10));
  EXPECT_FALSE(m.Insert(c, 20));  // still overwrites the value
  // Without a value the call only reports that the key is there; the value stays 20, as read
  // below.
  EXPECT_FALSE(m.Insert(c));
  EXPECT_TRUE(m.KeyExists(c));
  // A colour can also be looked up as one number with red on top: 1 * 65536 + 2 * 256 + 3 = 66051.
  EXPECT_TRUE(m.KeyExists((1 << 16) + (2 << 8) + 3));
  ASSERT_TRUE(m.IterateBegin());
  EXPECT_EQ(m.IterateGetKey(), c);
  EXPECT_EQ(m.IterateGetValue(), 20);
  EXPECT_TRUE(m.Insert(TRGB{255, 255, 255}));
  EXPECT_EQ(m.KeysCount(), 2);
}

// ---- strings ----

TEST(IEWideStrings, AddGetSetAndIndexErrors) {
  TIEWideStrings w;
  EXPECT_EQ(w.Add("Grüße"), 0);
  EXPECT_EQ(w.Add(""), 1);
  EXPECT_EQ(w.Add("日本"), 2);
  w.SetString(1, "x");
  EXPECT_EQ(w.GetString(0), "Grüße");
  EXPECT_EQ(w.GetString(1), "x");
  EXPECT_EQ(w.Count(), 3);
  ExpectIndexError([&] { (void)w.GetString(3); }, 3);
  ExpectIndexError([&] { w.SetString(-1, "y"); }, -1);
  w.Clear();
  EXPECT_EQ(w.Count(), 0);
}

TEST(IEStringSplitter, Cases) {
  struct Case {
    std::string text, delimiters;
    bool bypass;
    std::vector<std::string> parts;
  };
  // A delimiter at the end adds an empty last part, but empty text has no parts at all. Bypassing
  // spaces trims around each part, so "a, " still ends with an empty part while text of spaces
  // alone has none. In the last row 0xA9 is the second byte of "é" in UTF-8 and must not cut it in
  // half.
  const Case cases[] = {
      {"a,b,", ",", false, {"a", "b", ""}},
      {",", ",", false, {"", ""}},
      {"", ",", false, {}},
      {" a , b  ", ",", true, {"a", "b"}},
      {" a , b  ", ",", false, {" a ", " b  "}},
      {"a,, b", ",", true, {"a", "", "b"}},
      {"a, ", ",", true, {"a", ""}},
      {"   ", ",", true, {}},
      {"1/2;3", "/;", false, {"1", "2", "3"}},
      {"abc", "", false, {"abc"}},
      {"x→y→", "→", false, {"x", "y", ""}},  // a delimiter of several bytes
      {"é,è", "\xA9", false, {"é,è"}},       // a stray byte never splits a character
  };
  for (const Case& c : cases) {
    TIEStringSplitter s(c.text, c.delimiters);
    s.SetBypassSpaces(c.bypass);
    std::vector<std::string> got;
    for (int32_t i = 0; i < s.Count(); ++i) got.push_back(s.GetString(i));
    EXPECT_EQ(got, c.parts) << "'" << c.text << "'";
  }
}

TEST(IEStringSplitter, SettersSplitAgainAndRangeErrors) {
  TIEStringSplitter s("1/0/5", "/");
  EXPECT_EQ(s.Count(), 3);
  ExpectIndexError([&] { (void)s.GetString(3); }, 3);
  // The switch covers only indexes past the end, which then give an empty string; a negative index
  // raises either way.
  s.SetIgnoreRangeErrors(true);
  EXPECT_EQ(s.GetString(3), "");
  EXPECT_EQ(s.GetString(1000), "");
  ExpectIndexError([&] { (void)s.GetString(-1); }, -1);
  // The new text is split with the old "/" first, giving one part, until the new delimiter makes
  // it two.
  s.SetText("a-b");
  EXPECT_EQ(s.Count(), 1);
  s.SetDelimiters("-");
  EXPECT_EQ(s.Count(), 2);
  EXPECT_EQ(s.GetString(1), "b");
}

// ---- object list ----

TEST(ObjectList, OwnsAndIndexes) {
  TObjectList l;
  l.Add(std::make_unique<TObjectList>());
  l.Add(std::make_unique<TObjectList>());
  EXPECT_EQ(l.Count(), 2);
  ExpectIndexError([&] { (void)l.Items(2); }, 2);
  // Extract takes the object out and passes its ownership to the caller. The second object then
  // moves to index 0, where Delete removes it.
  std::unique_ptr<TObject> taken = l.Extract(0);
  EXPECT_NE(taken, nullptr);
  l.Delete(0);
  EXPECT_EQ(l.Count(), 0);

  TObjectList refs(false);
  TObjectList keep;
  // keep is a local variable, so a list that freed it on Clear would corrupt memory. The false
  // passed above makes the list hold plain references.
  refs.AddPointer(&keep);
  refs.Clear();  // must not free what it does not own
  EXPECT_EQ(keep.Count(), 0);
}

// ---- folder listing ----

class DirContentTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(fTempDir.Ok());
    root = fTempDir.Path();
    Write("a.jpg", 10);
    Write("B.JPG", 3);
    Write("noext", 1);
    Write(".hidden.png", 5);
    Write("Grüße.png", 7);
    fs::create_directory(fs::u8path(root + "/sub"));
    // Both links are made from full paths. One leads to a real folder and must be listed as one,
    // the other to a name that does not exist and must be listed as a file.
    fs::create_symlink(fs::u8path(root + "/sub"), fs::u8path(root + "/linkdir"));
    fs::create_symlink(fs::u8path(root + "/missing"), fs::u8path(root + "/dangling"));
  }
  void Write(const std::string& name, size_t size) {
    std::ofstream(fs::u8path(root + "/" + name), std::ios::binary) << std::string(size, 'x');
  }

  // Reads the listing to its end. A set is used so the tests do not depend on the order in which
  // the system returns entries, and the last, failing GetItem must leave name empty.
  std::set<std::string> List(const std::string& pattern, bool files, bool dirs, bool hidden) {
    TIEDirContent dc(pattern);
    std::set<std::string> r;
    std::string name;
    while (dc.GetItem(name, files, dirs, hidden)) r.insert(name);
    EXPECT_EQ(name, "");
    return r;
  }

  pixtest::TTempDir fTempDir{"pixmora-dircontent"};
  std::string root;
};

TEST_F(DirContentTest, FiltersByKindHiddenAndMask) {
  using S = std::set<std::string>;
  // The mask "*.*" also takes names without a dot, such as "noext". The hidden file is left out
  // because the last flag is false.
  EXPECT_EQ(List(root + "/*.*", true, false, false), (S{"a.jpg", "B.JPG", "noext", "Grüße.png", "dangling"}));
  EXPECT_EQ(List(root + "/*.*", false, true, false), (S{"sub", "linkdir"}));
  EXPECT_EQ(List(root + "/*", true, true, true),
            (S{"a.jpg", "B.JPG", "noext", ".hidden.png", "Grüße.png", "sub", "linkdir", "dangling"}));
  // Masks ignore case, so "B.JPG" matches, unlike the full name in the last check.
  EXPECT_EQ(List(root + "/*.jpg", true, false, false), (S{"a.jpg", "B.JPG"}));
  EXPECT_EQ(List(root + "/?.jpg", true, false, false), (S{"a.jpg", "B.JPG"}));
  EXPECT_EQ(List(root + "/*.png", true, false, true), (S{".hidden.png", "Grüße.png"}));
  EXPECT_EQ(List(root + "/a.jpg", true, true, true), (S{"a.jpg"}));
  EXPECT_EQ(List(root + "/A.jpg", true, true, true), (S{}));  // a full name matches exactly
}

TEST_F(DirContentTest, NothingMatchesGivesFalseAtOnce) {
  // The patterns stand for no match, a missing folder below an existing one, a missing folder at
  // the top, a folder without a mask, and nothing at all. None may raise, and the old content of
  // name must be cleared.
  for (const std::string& pattern : {root + "/*.tif", root + "/nosuchdir/*.*", std::string("/nonexistent-pixmora/*.*"),
                                     root + "/", std::string()}) {
    TIEDirContent dc(pattern);
    std::string name = "stale";
    EXPECT_FALSE(dc.GetItem(name, true, true, true)) << pattern;
    EXPECT_EQ(name, "");
  }
}

TEST_F(DirContentTest, AttributesOfEntries) {
  TIEDirContent dc(root + "/a.jpg");
  std::string name;
  // The attribute calls describe the entry that GetItem returned last, so it has to succeed first.
  // A pattern that names one file gives one entry, and the next call returns false.
  ASSERT_TRUE(dc.GetItem(name, true, true, true));
  EXPECT_FALSE(dc.IsFolder());
  EXPECT_FALSE(dc.IsHiddenFile());
  EXPECT_EQ(dc.FileSizeBytes(), 10);
  // Written a moment ago: within a day of now, as a local date-time.
  EXPECT_NEAR(dc.EditDate(), Now(), 1.0);
  EXPECT_GT(dc.CreateDate(), 0);
  EXPECT_GT(dc.AccessDate(), 0);
  EXPECT_FALSE(dc.GetItem(name, true, true, true));

  TIEDirContent hidden(root + "/.hidden.png");
  ASSERT_TRUE(hidden.GetItem(name, true, false, true));
  EXPECT_TRUE(hidden.IsHiddenFile());
  EXPECT_EQ(hidden.FileSizeBytes(), 5);

  TIEDirContent link(root + "/linkdir");
  ASSERT_TRUE(link.GetItem(name, false, true, false));
  EXPECT_TRUE(link.IsFolder());

  TIEDirContent dangling(root + "/dangling");
  ASSERT_TRUE(dangling.GetItem(name, true, false, false));
  EXPECT_FALSE(dangling.IsFolder());
  // With no target to measure, the size is 0 and no error is raised.
  EXPECT_EQ(dangling.FileSizeBytes(), 0);
}

TEST_F(DirContentTest, WalkGivesEachEntryItsOwnAttributes) {
  // Through a folder walk, as a fill lists a folder, not one named entry at a time; the folder's
  // own path runs through a link, and the entries are looked at under their own folder.
  fs::create_symlink(fs::u8path(root), fs::u8path(root + "/sub/up"));
  struct TEntry {
    bool Folder, Hidden;
    int64_t Size;
  };
  const std::map<std::string, TEntry> expected = {
      {"a.jpg", {false, false, 10}},      {"B.JPG", {false, false, 3}},  {"noext", {false, false, 1}},
      {".hidden.png", {false, true, 5}},  {"Grüße.png", {false, false, 7}}, {"sub", {true, false, 0}},
      {"linkdir", {true, false, 0}},      {"dangling", {false, false, 0}}};
  for (const std::string& folder : {root, root + "/sub/up"}) {
    SCOPED_TRACE(folder);
    TIEDirContent dc(folder + "/*");
    std::map<std::string, TEntry> got;
    std::string name;
    while (dc.GetItem(name, true, true, true)) {
      got[name] = {dc.IsFolder(), dc.IsHiddenFile(), dc.FileSizeBytes()};
      // The dangling link is left out, as it has no target whose date could be checked.
      if (name != "dangling") EXPECT_NEAR(dc.EditDate(), Now(), 1.0) << name;
    }
    ASSERT_EQ(got.size(), expected.size());
    for (const auto& [n, e] : expected) {
      SCOPED_TRACE(n);
      // Presence is checked before got[n] is used, because operator[] would add an empty entry for
      // a missing name.
      ASSERT_TRUE(got.count(n));
      EXPECT_EQ(got[n].Folder, e.Folder);
      EXPECT_EQ(got[n].Hidden, e.Hidden);
      EXPECT_EQ(got[n].Size, e.Size);
    }
  }
}

TEST_F(DirContentTest, PopulateStringsAndFindFirst) {
  TStringList sl;
  sl.Add("old");
  // The list is emptied first, so "old" does not appear. The last flag chooses full paths; with
  // false, as in the second call, bare names are stored.
  TIEDirContent::PopulateStrings(root + "/*.jpg", sl, true, false, false, true);
  std::set<std::string> got;
  for (int32_t i = 0; i < sl.Count(); ++i) got.insert(sl.Strings(i));
  EXPECT_EQ(got, (std::set<std::string>{root + "/a.jpg", root + "/B.JPG"}));
  TIEDirContent::PopulateStrings(root + "/*.*", sl, false, true, false, false);
  got.clear();
  for (int32_t i = 0; i < sl.Count(); ++i) got.insert(sl.Strings(i));
  EXPECT_EQ(got, (std::set<std::string>{"sub", "linkdir"}));

  EXPECT_EQ(IEFindFirstMatchingFile(root + "/noext", true, false, false), root + "/noext");
  EXPECT_EQ(IEFindFirstMatchingFile(root + "/*.gif", true, true, true), "");
  // The hidden PNG is excluded, which leaves one match and makes the first one certain whatever
  // the listing order.
  const std::string png = IEFindFirstMatchingFile(root + "/*.png", true, false, false);
  EXPECT_EQ(png, root + "/Grüße.png");
}

TEST_F(DirContentTest, CheckedShortcutsToFoldersAreFolders) {
  // A broken shortcut stands for itself; a desktop link entry to a folder is a folder when links
  // are checked.
  Write("target.lnk", 4);
  {
    std::ofstream f(fs::u8path(root + "/docs.lnk"));
    f << "[Desktop Entry]\nType=Link\nURL=file://" << root << "/sub\n";
  }
  struct TCase {
    const char* Name;
    bool Check, Folder;
  };
  for (const TCase& c : {TCase{"target.lnk", false, false}, TCase{"target.lnk", true, false},
                         TCase{"docs.lnk", false, false}, TCase{"docs.lnk", true, true}}) {
    SCOPED_TRACE(std::string(c.Name) + (c.Check ? " checked" : ""));
    // The second argument turns link checking on. "target.lnk" holds four 'x' characters and leads
    // nowhere, so it stays a file either way; "docs.lnk" becomes a folder only when checked.
    TIEDirContent dc(root + "/" + c.Name, c.Check);
    std::string name;
    ASSERT_TRUE(dc.GetItem(name, true, true, true));
    EXPECT_EQ(dc.IsFolder(), c.Folder);
  }
}
