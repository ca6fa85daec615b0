// Channel reordering: every code against a per-pixel reference on both colour formats, the
// progress it reports, and codes or formats it leaves alone.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bitmap/bitmap.h"
#include "processing/dispose_channels.h"

namespace {

// Fills the three samples of a pixel with rising values, so neighbouring channels differ and a
// swap shows. The largest value at 5 x 3 is 1 + 98 + 62 = 161, which fits a byte. 16-bit samples
// add 1000 per channel step, so they need both of their bytes moved.
template <typename T> void Fill(TIEBitmap& B) {
  for (int32_t y = 0; y < B.Height(); ++y) {
    T* p = static_cast<T*>(B.GetScanLine(y));
    for (int32_t x = 0; x < B.Width() * 3; ++x)
      p[x] = T(1 + x * 7 + y * 31 + (sizeof(T) == 2 ? 1000 * (x % 3) : 0));
  }
}

// Copies Width * 3 samples per row, so bytes past the last pixel of a row stay out of the
// comparison.
template <typename T> std::vector<T> Samples(TIEBitmap& B) {
  std::vector<T> v;
  for (int32_t y = 0; y < B.Height(); ++y) {
    const T* p = static_cast<const T*>(B.GetScanLine(y));
    v.insert(v.end(), p, p + B.Width() * 3);
  }
  return v;
}

template <typename T> void CheckCodes(TIEPixelFormat Format) {
  struct TCase {
    const char* Code;
    int32_t Src[3]; // old index (0 B, 1 G, 2 R, 3 zero) of the new blue, green, red
  };
  // Lower case counts like upper case, and a fourth character has no effect: "rrrX" still copies
  // red to all three.
  const TCase cases[] = {{"BGR", {0, 1, 2}}, {"RGB", {2, 1, 0}}, {"gbr", {1, 0, 2}}, {"BRG", {0, 2, 1}},
                         {"RBG", {2, 0, 1}}, {"GRB", {1, 2, 0}}, {"00R", {3, 3, 2}}, {"rrrX", {2, 2, 2}}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Code);
    TIEBitmap b(5, 3, Format);
    Fill<T>(b);
    // The reordering works in place, so the reference must be taken before the call.
    const std::vector<T> before = Samples<T>(b);
    std::vector<int32_t> reports;
    _IEDisposeChannels(&b, c.Code, [&](TObject*, int32_t pct) { reports.push_back(pct); }, nullptr);
    const std::vector<T> after = Samples<T>(b);
    for (size_t i = 0; i < before.size(); i += 3)
      for (int32_t k = 0; k < 3; ++k)
        ASSERT_EQ(after[i + size_t(k)], c.Src[k] == 3 ? T(0) : before[i + size_t(c.Src[k])]) << i;
    // Three rows report 100 * y / 3 truncated, before a final 100 could come: 0, 33, 66.
    EXPECT_EQ(reports, (std::vector<int32_t>{0, 33, 66}));
  }
}

TEST(DisposeChannels, EveryCodeOnBothColourFormats) {
  CheckCodes<uint8_t>(ie24RGB);
  CheckCodes<uint16_t>(ie48RGB);
}

TEST(DisposeChannels, ShortOrForeignCodesAndOtherFormatsChangeNothing) {
  // The first two codes are too short; the others hold a foreign character among their first
  // three.
  for (const char* code : {"", "RG", "RGX", "R-B", "ABC"}) {
    SCOPED_TRACE(code);
    TIEBitmap b(4, 2, ie24RGB);
    Fill<uint8_t>(b);
    const auto before = Samples<uint8_t>(b);
    _IEDisposeChannels(&b, code, nullptr, nullptr);
    EXPECT_EQ(Samples<uint8_t>(b), before);
  }
  TIEBitmap grey(4, 2, ie8g);
  std::memset(grey.GetScanLine(0), 5, 4);
  _IEDisposeChannels(&grey, "RGB", nullptr, nullptr);
  EXPECT_EQ(static_cast<uint8_t*>(grey.GetScanLine(0))[0], 5);
  // A null bitmap must simply return; reaching the end of the test is the check.
  _IEDisposeChannels(nullptr, "RGB", nullptr, nullptr);
}

} // namespace
