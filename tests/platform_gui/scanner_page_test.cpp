// Pages assembled from the frames a scanner sends: padded rows cut to their pixels, separate
// colour frames interleaved, 16-bit samples kept, and every frame that does not hold what its
// parameters promise refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gui/scanner.h"
#include "platform/rtl/errors.h"

namespace {

TIEScanFrame Frame(int32_t Format, int32_t Depth, int32_t Width, int64_t BytesPerLine, int64_t Lines,
                   const std::vector<uint8_t>& Bytes) {
  TIEScanFrame f;
  f.Format = Format;
  f.Depth = Depth;
  f.PixelsPerLine = Width;
  f.BytesPerLine = BytesPerLine;
  f.Lines = Lines;
  f.Data = Bytes.data();
  f.Size = Bytes.size();
  return f;
}

TEST(ScannedPage, AssemblesWhatTheFramesHold) {
  // Grey rows of 3 pixels padded to 5 bytes; the padding (0xEE) must not reach the page.
  const std::vector<uint8_t> grey = {1, 2, 3, 0xEE, 0xEE, 4, 5, 6, 0xEE, 0xEE};
  // Two RGB pixels a row, 16 bits a sample, one spare byte a row; the last row is cut short.
  const std::vector<uint8_t> rgb16 = {1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 0xEE,
                                      7, 0, 8, 0, 9, 0, 10, 0, 11, 0, 12, 0, 0xEE, 99, 99};
  // Line art: 10 pixels, two bytes a row, and a third byte of padding.
  const std::vector<uint8_t> art = {0xF0, 0xC0, 0xEE, 0x0F, 0x40, 0xEE};
  // Three passes of 2 x 2 pixels, sent blue first.
  const std::vector<uint8_t> red = {10, 11, 12, 13}, green = {20, 21, 22, 23}, blue = {30, 31, 32, 33};
  // Rows announced: only two of the three rows the bytes hold are taken.
  const std::vector<uint8_t> three = {1, 2, 3, 4, 5, 6};
  struct TCase {
    const char* Name;
    std::vector<TIEScanFrame> Frames;
    int32_t Width, Height, Channels, Depth;
    std::vector<uint8_t> Pixels;
  } cases[] = {
      {"padded grey", {Frame(iescfGrey, 8, 3, 5, -1, grey)}, 3, 2, 1, 8, {1, 2, 3, 4, 5, 6}},
      {"16-bit colour, padded and cut short",
       {Frame(iescfRGB, 16, 2, 13, -1, rgb16)},
       2,
       2,
       3,
       16,
       {1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8, 0, 9, 0, 10, 0, 11, 0, 12, 0}},
      {"line art", {Frame(iescfGrey, 1, 10, 3, 2, art)}, 10, 2, 1, 1, {0xF0, 0xC0, 0x0F, 0x40}},
      {"three passes",
       {Frame(iescfBlue, 8, 2, 2, 2, blue), Frame(iescfRed, 8, 2, 2, 2, red), Frame(iescfGreen, 8, 2, 2, 2, green)},
       2,
       2,
       3,
       8,
       {10, 20, 30, 11, 21, 31, 12, 22, 32, 13, 23, 33}},
      {"rows announced", {Frame(iescfGrey, 8, 2, 2, 2, three)}, 2, 2, 1, 8, {1, 2, 3, 4}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TIEScannedPage page;
    IEAssembleScannedPage(c.Frames, page);
    EXPECT_EQ(page.Width, c.Width);
    EXPECT_EQ(page.Height, c.Height);
    EXPECT_EQ(page.Channels, c.Channels);
    EXPECT_EQ(page.Depth, c.Depth);
    EXPECT_EQ(page.BytesPerLine * page.Height, int64_t(c.Pixels.size()));
    EXPECT_EQ(page.Pixels, c.Pixels);
    EXPECT_EQ(page.DpiX, 0);
  }
}

TEST(ScannedPage, RefusesFramesThatDoNotHoldAPage) {
  const std::vector<uint8_t> six(6, 7), one(1, 7);
  struct TCase {
    const char* Name;
    std::vector<TIEScanFrame> Frames;
  } cases[] = {
      {"no frame", {}},
      {"less than one row", {Frame(iescfGrey, 8, 4, 4, -1, one)}},
      {"rows shorter than their pixels", {Frame(iescfRGB, 8, 2, 5, -1, six)}},
      {"no pixels", {Frame(iescfGrey, 8, 0, 1, -1, six)}},
      {"unknown format", {Frame(7, 8, 2, 2, -1, six)}},
      {"12 bits", {Frame(iescfGrey, 12, 2, 3, -1, six)}},
      {"colour line art", {Frame(iescfRGB, 1, 2, 1, -1, six)}},
      {"negative rows", {Frame(iescfGrey, 8, 2, 2, -5, six)}},
      {"two grey frames", {Frame(iescfGrey, 8, 2, 2, -1, six), Frame(iescfGrey, 8, 2, 2, -1, six)}},
      {"two passes", {Frame(iescfRed, 8, 2, 2, -1, six), Frame(iescfGreen, 8, 2, 2, -1, six)}},
      {"a colour twice",
       {Frame(iescfRed, 8, 2, 2, -1, six), Frame(iescfRed, 8, 2, 2, -1, six), Frame(iescfBlue, 8, 2, 2, -1, six)}},
      {"passes of different widths",
       {Frame(iescfRed, 8, 2, 2, -1, six), Frame(iescfGreen, 8, 1, 2, -1, six), Frame(iescfBlue, 8, 2, 2, -1, six)}},
      {"a pass without data",
       {Frame(iescfRed, 8, 2, 2, -1, six), Frame(iescfGreen, 8, 2, 2, -1, {}), Frame(iescfBlue, 8, 2, 2, -1, six)}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TIEScannedPage page;
    page.Width = 99;
    EXPECT_THROW(IEAssembleScannedPage(c.Frames, page), EIEException);
    EXPECT_EQ(page.Width, 99); // left as it was
  }
}

}  // namespace
