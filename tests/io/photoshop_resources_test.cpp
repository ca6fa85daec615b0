// The walk over the image resources of a "Photoshop 3.0" block, finding one and replacing one,
// on sound blocks and on damaged ones (odd sizes, names of every padding, sizes past the end,
// headers cut short).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "io/photoshop_resources.h"
#include "io_bytes_test_support.h"

namespace {

using iotest::TBytes;
using iotest::TextBytes;

TBytes Header() {
  TBytes b = TextBytes("Photoshop 3.0");
  b.push_back(0);
  return b;
}

// One resource: signature, id, name (length byte, text, padded to even), Size (as written, which
// damaged blocks state wrongly), the data and, when Pad, the byte that makes them even.
TBytes Resource(const std::string& Signature, uint16_t Id, const std::string& Name, const TBytes& Data,
                bool Pad = true, int64_t Size = -1) {
  TBytes b = TextBytes(Signature);
  b.push_back(uint8_t(Id >> 8));
  b.push_back(uint8_t(Id));
  b.push_back(uint8_t(Name.size()));
  b.insert(b.end(), Name.begin(), Name.end());
  // The length byte counts towards the padding: "ab" takes 3 bytes and gets a zero, "abc" takes 4
  // and gets none. An empty name still takes two bytes, so a resource without a name has a head of
  // 4 + 2 + 2 + 4 = 12 bytes.
  if ((Name.size() + 1) & 1) b.push_back(0);
  // Size is 64 bits wide so that -1 can mean "the true length" while 0xFFFFFFFF still passes as a
  // size a damaged block may state.
  const uint32_t n = Size < 0 ? uint32_t(Data.size()) : uint32_t(Size);
  // The size goes out high byte first, like the id above.
  for (int shift : {24, 16, 8, 0})
    b.push_back(uint8_t(n >> shift));
  b.insert(b.end(), Data.begin(), Data.end());
  if (Pad && (Data.size() & 1)) b.push_back(0);
  return b;
}

TBytes Join(std::initializer_list<TBytes> Parts) {
  TBytes b;
  for (const TBytes& p : Parts)
    b.insert(b.end(), p.begin(), p.end());
  return b;
}

// Three bytes need a padding byte after them and four do not, so these two cover both ways a
// resource can end.
const TBytes kOdd = {1, 2, 3};
const TBytes kEven = {4, 5, 6, 7};
// The find test expects 72 and 96 to be read from these 16 bytes, and no resolution once the last
// four are gone.
const TBytes kResolution = {0, 72, 0, 0, 0, 1, 0, 1, 0, 96, 0, 0, 0, 1, 0, 1};

// What one walk gave. Ids, Data and Whole run in parallel, one entry per resource in block order;
// WholeEnd is the offset just past the last resource that was complete, or past the header when
// there was none.
struct TWalked {
  std::vector<uint16_t> Ids;
  std::vector<TBytes> Data;
  std::vector<bool> Whole;
  size_t WholeEnd = 0;
};

// Collects a whole walk so that a case can compare it at once. The bounds are checked here, so
// every caller tests them too, under its own trace name.
TWalked Walk(const TBytes& B) {
  TWalked w;
  TIEPhotoshopResourceWalker walk(B.data(), B.size());
  TIEPhotoshopResource r;
  while (walk.Next(r)) {
    // At and Length describe the data that is really there, not the size the block states; a
    // stated size past the end has to arrive here already shortened.
    EXPECT_LE(r.At + r.Length, B.size());
    EXPECT_LE(r.End, B.size());
    w.Ids.push_back(r.Id);
    w.Data.emplace_back(B.begin() + int64_t(r.At), B.begin() + int64_t(r.At + r.Length));
    w.Whole.push_back(r.Whole);
  }
  // Read only after Next has returned false, when the walk has passed everything it can give.
  w.WholeEnd = walk.WholeEnd();
  return w;
}

TEST(PhotoshopResources, TheWalkGivesEveryResourceAndStopsWhereTheBlockIsDamaged) {
  // With the 14-byte header, a takes 28 bytes and b and c 18 each, so the sound block ends at 78.
  const TBytes a = Resource("8BIM", 0x03ED, "", kResolution);
  const TBytes b = Resource("8BIM", 0x0404, "ab", kOdd); // a name of 3 bytes padded to 4, odd data
  const TBytes c = Resource("MeSa", 0x0404, "abc", kEven);
  const TBytes sound = Join({Header(), a, b, c});
  // Damage shows in two ways. Data running past the end is still given, shortened and with Whole
  // false: a size of 40 over 3 bytes and their padding gives {1, 2, 3, 0}, and WholeEnd stays at
  // 14 + 28 = 42. A head that cannot be read in full gives no resource at all. A missing last
  // padding byte is no damage: that resource is whole and WholeEnd is the end of the block, 14 +
  // 28 + 12 + 3 = 57.
  struct TCase {
    const char* What;
    TBytes Block;
    std::vector<uint16_t> Ids;
    std::vector<TBytes> Data;
    std::vector<bool> Whole;
    size_t WholeEnd;
  } cases[] = {
      {"sound", sound, {0x03ED, 0x0404, 0x0404}, {kResolution, kOdd, kEven}, {true, true, true}, sound.size()},
      {"no resources", Header(), {}, {}, {}, Header().size()},
      {"last padding byte missing",
       Join({Header(), a, Resource("8BIM", 0x0404, "", kOdd, false)}),
       {0x03ED, 0x0404},
       {kResolution, kOdd},
       {true, true},
       Header().size() + a.size() + 12 + kOdd.size()},
      {"data past the end", Join({Header(), a, Resource("8BIM", 0x0404, "", kOdd, true, 40)}),
       {0x03ED, 0x0404},
       {kResolution, {1, 2, 3, 0}},
       {true, false},
       Header().size() + a.size()},
      {"size of 4 GiB", Join({Header(), Resource("8BIM", 0x0404, "", kOdd, true, 0xFFFFFFFF), a}),
       {0x0404},
       {Join({kOdd, {0}, a})},
       {false},
       Header().size()},
      {"head cut in the size", Join({Header(), a, TBytes(b.begin(), b.begin() + 10)}),
       {0x03ED},
       {kResolution},
       {true},
       Header().size() + a.size()},
      {"name past the end", Join({Header(), a, TextBytes("8BIM"), {4, 4, 200, 'x', 'y', 0, 0, 0, 0, 0}}),
       {0x03ED},
       {kResolution},
       {true},
       Header().size() + a.size()},
      {"odd bytes after the last", Join({Header(), a, {0, 0, 0}}), {0x03ED}, {kResolution}, {true},
       Header().size() + a.size()},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const TWalked w = Walk(c.Block);
    EXPECT_EQ(w.Ids, c.Ids);
    EXPECT_EQ(w.Data, c.Data);
    EXPECT_EQ(w.Whole, c.Whole);
    EXPECT_EQ(w.WholeEnd, c.WholeEnd);
    // Every block cut short anywhere is walked within its bytes.
    for (size_t n = 0; n <= c.Block.size(); ++n) {
      const TBytes cut(c.Block.begin(), c.Block.begin() + int64_t(n));
      const TWalked part = Walk(cut);
      // For n = 0 this asks for a WholeEnd of 0, and cuts inside the 14-byte header must not
      // report the header's full length.
      EXPECT_LE(part.WholeEnd, n);
    }
  }
}

TEST(PhotoshopResources, OnlyPhotoshopBlocksAreWalked) {
  // The second block lacks only the zero after the text, and the third has the right length of 14
  // but another version in it, so neither length nor a matching start is enough.
  for (const TBytes& b : {TBytes{}, TextBytes("Photoshop 3.0"), TextBytes("Photoshop 2.5!"), TextBytes("Adobe_CM\0\0")}) {
    TIEPhotoshopResourceWalker walk(b.data(), b.size());
    EXPECT_FALSE(walk.Valid());
    TIEPhotoshopResource r;
    EXPECT_FALSE(walk.Next(r));
    size_t at = 0, n = 0;
    EXPECT_FALSE(IEFindPhotoshopResource(b.data(), b.size(), 0x0404, at, n));
    // The 9 is a marker: a refused replacement must leave the caller's output as it was, neither
    // cleared nor partly written.
    TBytes out = {9};
    EXPECT_FALSE(IEReplacePhotoshopResource(b.data(), b.size(), 0x0404, {}, out));
    EXPECT_EQ(out, TBytes{9});
  }
  // A null pointer is refused even when the size beside it is not zero.
  TIEPhotoshopResourceWalker none(nullptr, 100);
  EXPECT_FALSE(none.Valid());
}

TEST(PhotoshopResources, FindTakesTheFirst8BIMResourceOfTheId) {
  // The id looked for comes three times: first under "MeSa", which must be passed over, then twice
  // under "8BIM", where the earlier one wins. Only that one holds kResolution.
  const TBytes block = Join({Header(), Resource("MeSa", 0x03ED, "", kEven), Resource("8BIM", 0x0404, "x", kOdd),
                             Resource("8BIM", 0x03ED, "", kResolution), Resource("8BIM", 0x03ED, "", kOdd)});
  size_t at = 0, n = 0;
  ASSERT_TRUE(IEFindPhotoshopResource(block.data(), block.size(), 0x03ED, at, n));
  EXPECT_EQ(TBytes(block.begin() + int64_t(at), block.begin() + int64_t(at + n)), kResolution);
  double x = 0, y = 0;
  ASSERT_TRUE(IEReadPhotoshopResolution(block.data(), block.size(), x, y));
  EXPECT_EQ(x, 72);
  EXPECT_EQ(y, 96);
  EXPECT_FALSE(IEFindPhotoshopResource(block.data(), block.size(), 0x0409, at, n));

  // A resolution resource cut short is no resolution.
  const TBytes cut = Join({Header(), Resource("8BIM", 0x03ED, "", TBytes(kResolution.begin(), kResolution.end() - 4),
                                              true, 16)});
  // Finding does not ask for a whole resource: the head states 16 bytes, 12 are there, and the
  // find succeeds with n = 12. A caller that needs a fixed length has to check n itself, as the
  // resolution reader's refusal below shows.
  ASSERT_TRUE(IEFindPhotoshopResource(cut.data(), cut.size(), 0x03ED, at, n));
  EXPECT_EQ(n, 12u);
  EXPECT_FALSE(IEReadPhotoshopResolution(cut.data(), cut.size(), x, y));
}

TEST(PhotoshopResources, ReplacingKeepsEveryOtherResourceWhereItWas) {
  const TBytes fresh = Resource("8BIM", 0x0404, "", {0x1C, 2, 120, 0, 1, 'n'});
  const TBytes a = Resource("8BIM", 0x03ED, "", kResolution);
  const TBytes old = Resource("8BIM", 0x0404, "ab", kOdd);
  const TBytes other = Resource("MeSa", 0x0404, "", kEven); // not an IPTC resource
  const TBytes c = Resource("8BIM", 0x040C, "thumb", kOdd);
  // States 256 bytes of data and has 3. Its id is the one being replaced, yet it has to stay byte
  // for byte, with the new resource put in front of it.
  const TBytes damaged = Join({TextBytes("8BIM"), {4, 4, 0, 0, 0, 0, 1, 0}, kOdd});
  // Resource is a complete resource, head and padding included, and goes in as it stands; an empty
  // one means removal. With several matches the new one takes the place of the first and the
  // others go.
  struct TCase {
    const char* What;
    TBytes Block;
    TBytes Resource;
    TBytes Want; // empty: no block left
  } cases[] = {
      {"in its place", Join({Header(), a, old, c}), fresh, Join({Header(), a, fresh, c})},
      {"dropped", Join({Header(), a, old, c}), {}, Join({Header(), a, c})},
      {"the only one dropped", Join({Header(), old}), {}, {}},
      {"added after the last", Join({Header(), a, c}), fresh, Join({Header(), a, c, fresh})},
      {"two become one, at the first", Join({Header(), old, a, old, c}), fresh, Join({Header(), fresh, a, c})},
      {"another signature's id stays", Join({Header(), other, a}), fresh, Join({Header(), other, a, fresh})},
      {"a missing padding byte is put back before what follows",
       Join({Header(), a, Resource("8BIM", 0x040C, "", kOdd, false)}), fresh,
       Join({Header(), a, Resource("8BIM", 0x040C, "", kOdd), fresh})},
      {"the damaged rest stays as it was", Join({Header(), a, damaged}), fresh, Join({Header(), a, fresh, damaged})},
      {"bytes after the last stay", Join({Header(), old, {0, 0}}), fresh, Join({Header(), fresh, {0, 0}})},
  };
  for (const TCase& k : cases) {
    SCOPED_TRACE(k.What);
    // The marker has to disappear here: when the only resource is dropped the call still succeeds,
    // and out must come back empty rather than keep the 9 or a bare header.
    TBytes out = {9};
    ASSERT_TRUE(IEReplacePhotoshopResource(k.Block.data(), k.Block.size(), 0x0404, k.Resource, out));
    EXPECT_EQ(out, k.Want);
    if (out.empty()) continue;
    // What was written walks whole, the resource given found in it.
    size_t at = 0, n = 0;
    // After a removal nothing may be found under the id. The "MeSa" resource with the same id does
    // not count, since the find looks at "8BIM" only.
    EXPECT_EQ(IEFindPhotoshopResource(out.data(), out.size(), 0x0404, at, n), !k.Resource.empty());
  }
}

} // namespace
