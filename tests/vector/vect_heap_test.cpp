// The storage under the vector view's objects: the block heap (indexes, records that never move,
// every record built and destroyed exactly once) and values shared until written.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "vector/vect_heap.h"

namespace {

struct TCounted {
  static inline int Live = 0;
  int32_t Value;
  explicit TCounted(int32_t v) : Value(v) { ++Live; }
  TCounted(const TCounted& o) : Value(o.Value) { ++Live; }
  ~TCounted() { --Live; }
};

TEST(VectHeap, FillsAcrossBlocksWithoutMovingRecords) {
  // Block size 4: empty, inside the first block, exactly full, one past, several blocks.
  for (int32_t n : {0, 3, 4, 5, 13}) {
    TIEBlockHeap<TCounted, 4> heap;
    std::vector<const TCounted*> at;
    for (int32_t i = 0; i < n; ++i) at.push_back(&heap.emplace_back(i * 10));
    ASSERT_EQ(heap.size(), size_t(n));
    EXPECT_EQ(heap.empty(), n == 0);
    EXPECT_EQ(heap.blocks(), size_t((n + 3) / 4)) << n;
    EXPECT_EQ(TCounted::Live, n);
    for (int32_t i = 0; i < n; ++i) {
      EXPECT_EQ(&heap[size_t(i)], at[size_t(i)]) << n << " " << i;
      EXPECT_EQ(heap[size_t(i)].Value, i * 10);
    }
    if (n > 0) {
      EXPECT_EQ(&heap.back(), at.back());
    }
  }
  EXPECT_EQ(TCounted::Live, 0);
}

TEST(VectHeap, PopAndClearDestroyAndKeepTheBlocks) {
  TIEBlockHeap<TCounted, 4> heap;
  for (int32_t i = 0; i < 9; ++i) heap.emplace_back(i);
  heap.pop_back();
  heap.pop_back();
  EXPECT_EQ(TCounted::Live, 7);
  EXPECT_EQ(heap.back().Value, 6);
  const TCounted* first = &heap[0];
  heap.clear();
  EXPECT_EQ(TCounted::Live, 0);
  EXPECT_TRUE(heap.empty());
  EXPECT_EQ(heap.blocks(), 3u);
  // Refilling uses the same blocks again.
  EXPECT_EQ(&heap.emplace_back(TCounted(42)), first);
  EXPECT_EQ(heap[0].Value, 42);
  EXPECT_EQ(TCounted::Live, 1);
}

TEST(VectHeap, SharedValuesAreCopiedOnlyWhenWritten) {
  TIEVShared<std::u16string> a;
  EXPECT_FALSE(a);
  a = std::u16string(u"first");
  TIEVShared<std::u16string> b = a, c = a;
  EXPECT_EQ(&*b, &*a);  // one value for the three
  EXPECT_TRUE(a.Shared());
  // Each writer takes its own copy; the last holder writes in place.
  const struct {
    TIEVShared<std::u16string>* Writer;
    bool Copies;
  } steps[] = {{&b, true}, {&c, true}, {&a, false}};
  for (const auto& s : steps) {
    const std::u16string* before = &**s.Writer;
    s.Writer->Mutable() += u"!";
    EXPECT_EQ(&**s.Writer != before, s.Copies);
  }
  EXPECT_EQ(*a, u"first!");
  EXPECT_EQ(*b, u"first!");
  EXPECT_EQ(*c, u"first!");
  b.Mutable() = u"other";
  EXPECT_EQ(*a, u"first!");
  a.reset();
  EXPECT_FALSE(a);
  EXPECT_EQ(*c, u"first!");
}

} // namespace
