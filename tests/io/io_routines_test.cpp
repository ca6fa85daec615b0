/*
 * Checks the free helper functions behind image reading and writing: TIFF type sizes, EXIF
 * orientation, XMP packets in JPEG segments, colour table copies and string trimming. The
 * orientation tests number the pixels of a small bitmap, turn it in place, then read the numbers
 * back in row order to see where each pixel went. ImageMagick supplies the expected order for the
 * eight valid orientations, so that test needs the convert tool. The other tests use fixed values
 * and include null, empty or out-of-range input.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "io/io_params.h"
#include "io/io_routines.h"
#include "platform/gui/tbitmap.h"
#include "support/pnm_image.h"
#include "support/temp_files.h"
#include "support/tool_runner.h"

namespace {

using namespace pixtest;

// A W x H ie24RGB bitmap whose pixel i (row-major) has red = i + 1.
void NumberedImage(TIEBitmap& b, int32_t W, int32_t H) {
  // A failed assertion here leaves only this helper, and the calling test goes on. The numbers
  // stay distinct only while W * H is at most 255, since red is one byte.
  ASSERT_TRUE(b.Allocate(W, H, ie24RGB));
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x)
      b.SetPixels_ie24RGB(x, y, TRGB{0, 0, uint8_t(y * W + x + 1)});
}

// Reads in the same row-major order that NumberedImage writes, so an unturned 3 x 2 image gives 1
// to 6.
std::vector<int> Reds(TIEBitmap& b) {
  std::vector<int> v;
  for (int32_t y = 0; y < b.Height(); ++y)
    for (int32_t x = 0; x < b.Width(); ++x)
      v.push_back(b.GetPixels_ie24RGB(x, y).r);
  return v;
}

} // namespace

TEST(IORoutines, TIFFTagTypeSizes) {
  // Codes outside 1 to 18, here 0, 19 and -1, must give size 0 rather than a guess.
  const std::pair<int32_t, int32_t> cases[] = {{0, 0},  {1, 1},  {2, 1},  {3, 2},  {4, 4},  {5, 8},  {6, 1},
                                               {7, 1},  {8, 2},  {9, 4},  {10, 8}, {11, 4}, {12, 8}, {13, 4},
                                               {14, 1}, {15, 1}, {16, 8}, {17, 8}, {18, 8}, {19, 0}, {-1, 0}};
  for (const auto& [type, size] : cases)
    EXPECT_EQ(IETIFFTagTypeSize(type), size) << type;
}

TEST(IORoutines, OrientationMatchesImageMagickAutoOrient) {
  // The EXIF names ImageMagick gives orientations 1..8, and its -auto-orient as the reference.
  const char* names[] = {"",        "TopLeft",  "TopRight",    "BottomRight", "BottomLeft",
                         "LeftTop", "RightTop", "RightBottom", "LeftBottom"};
  TTempDir dir("pixmora-orient");
  ASSERT_TRUE(dir.Ok());
  const std::string ppm = dir.File("in.ppm");
  {
    std::string pixels;
    // Builds the same picture as NumberedImage(b, 3, 2): red counts from 1, green and blue are 0.
    // The initializer list keeps the zero bytes, which a C string append would cut off.
    for (int i = 1; i <= 6; ++i)
      pixels += {char(i), char(0), char(0)};
    ASSERT_TRUE(WriteFileText(ppm, "P6\n3 2\n255\n" + pixels));
  }
  ASSERT_TRUE(ToolAvailable("convert", "imagemagick"));
  // Starts at 1 because names[0] is a filler that lets the orientation index the array directly.
  for (int32_t o = 1; o <= 8; ++o) {
    const TToolResult r =
        RunTool({"convert", ppm, "-orient", names[o], "-auto-orient", "-depth", "8", "ppm:-"});
    ASSERT_TRUE(Succeeded(r));
    const TPnmImage turned = ParsePnm(r.Out);
    ASSERT_EQ(turned.Channels, 3);
    const int w = turned.Width, h = turned.Height;
    // Px holds three samples per pixel, so index i * 3 is the red of pixel i.
    std::vector<int> expect;
    for (int i = 0; i < w * h; ++i)
      expect.push_back(turned.Px[size_t(i) * 3]);

    TIEBitmap b;
    // The adjustment changes the bitmap in place, so each orientation needs a fresh one.
    NumberedImage(b, 3, 2);
    IEAdjustEXIFOrientation(&b, o);
    EXPECT_EQ(b.Width(), w) << o;
    EXPECT_EQ(b.Height(), h) << o;
    EXPECT_EQ(Reds(b), expect) << "orientation " << o;
  }
}

TEST(IORoutines, OrientationEdgeCases) {
  TIEBitmap b;
  NumberedImage(b, 2, 1);
  IEAdjustEXIFOrientation(&b, 3);
  // Orientation 3 is a half turn, so the row 1, 2 becomes 2, 1.
  EXPECT_EQ(Reds(b), (std::vector<int>{2, 1}));
  TIEBitmap c;
  NumberedImage(c, 3, 2);
  IEAdjustEXIFOrientation(&c, 6);
  EXPECT_EQ(c.Width(), 2);
  EXPECT_EQ(c.Height(), 3);
  // Orientation 1 means already upright, and values outside 1 to 8 must leave the pixels as they
  // are.
  for (int32_t o : {0, 1, 9, -3}) {
    TIEBitmap d;
    NumberedImage(d, 3, 2);
    IEAdjustEXIFOrientation(&d, o);
    EXPECT_EQ(Reds(d), (std::vector<int>{1, 2, 3, 4, 5, 6})) << o;
  }
  // There is nothing to compare after the null call; the check is that it returns.
  IEAdjustEXIFOrientation(nullptr, 6);
  TIEBitmap empty;
  IEAdjustEXIFOrientation(&empty, 6);
  EXPECT_EQ(empty.Width(), 0);
}

TEST(IORoutines, OrientationCarriesAlphaPaletteAndBits) {
  // 1-bit rows, a palette image and the alpha channel all move with the pixels.
  TIEBitmap bw;
  // Ten one-bit pixels do not fill whole bytes, so the turn has to handle a partly used last byte.
  ASSERT_TRUE(bw.Allocate(10, 3, ie1g));
  bw.Fill(0.0);
  bw.SetPixels_ie1g(0, 0, true);
  bw.SetPixels_ie1g(9, 2, true);
  IEAdjustEXIFOrientation(&bw, 6); // quarter turn clockwise: top-left goes to top-right
  ASSERT_EQ(bw.Width(), 3);
  ASSERT_EQ(bw.Height(), 10);
  // Counting the set pixels catches stray bits that the two position checks below would miss.
  int on = 0;
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 3; ++x)
      on += bw.GetPixels_ie1g(x, y);
  EXPECT_EQ(on, 2);
  // With the old height of 3, a clockwise turn takes (x, y) to (2 - y, x): (0, 0) lands on (2, 0)
  // and (9, 2) on (0, 9).
  EXPECT_TRUE(bw.GetPixels_ie1g(2, 0));
  EXPECT_TRUE(bw.GetPixels_ie1g(0, 9));

  TIEBitmap pal;
  ASSERT_TRUE(pal.Allocate(2, 1, ie8p));
  pal.SetPalette(7, TRGB{1, 2, 3});
  pal.SetPixels_ie8(0, 0, 7);
  pal.SetPixels_ie8(1, 0, 9);
  pal.AlphaChannel()->SetPixels_ie8(0, 0, 10);
  pal.AlphaChannel()->SetPixels_ie8(1, 0, 20);
  IEAdjustEXIFOrientation(&pal, 8); // counter-clockwise: the right pixel goes on top
  ASSERT_EQ(pal.Width(), 1);
  ASSERT_EQ(pal.Height(), 2);
  // The indexes move while the palette entries stay in place: index 7 is now in the lower pixel
  // but still means the colour set above.
  EXPECT_EQ(pal.GetPixels_ie8(0, 0), 9);
  EXPECT_EQ(pal.GetPixels_ie8(0, 1), 7);
  EXPECT_EQ(pal.GetPalette(7).g, 2);
  ASSERT_NE(pal.AlphaChannelOpt(), nullptr);
  EXPECT_EQ(pal.AlphaChannelOpt()->Width(), 1);
  EXPECT_EQ(pal.GetAlpha(0, 0), 20);
  EXPECT_EQ(pal.GetAlpha(0, 1), 10);
}

TEST(IORoutines, FindXMPPacket) {
  const std::string id(IEXMPJpegIdentifier, sizeof(IEXMPJpegIdentifier)); // 29 bytes with the 0
  ASSERT_EQ(id.size(), 29u);
  // An identifier with no byte behind it holds no packet, so the result is null.
  EXPECT_EQ(IEFindXMPPacket(id.data(), 29), nullptr);
  const std::string block = id + "<x:xmpmeta/>";
  const uint8_t* p = IEFindXMPPacket(block.data(), int32_t(block.size()));
  // The result points into the caller's buffer, just past the identifier and its 0, and is valid
  // only as long as that buffer.
  EXPECT_EQ(p, reinterpret_cast<const uint8_t*>(block.data()) + 29);
  // Only the first 24 bytes of the identifier are compared.
  std::string variant = block;
  // The compared bytes, 0 to 23, end with "/xap/", so a change in the version number at 25 is
  // accepted.
  variant[25] = '2';
  EXPECT_NE(IEFindXMPPacket(variant.data(), int32_t(variant.size())), nullptr);
  std::string other = block;
  // Byte 20 is the x of "xap", inside the compared part.
  other[20] = 'm'; // "xmp/extension" blocks are not the main packet
  EXPECT_EQ(IEFindXMPPacket(other.data(), int32_t(other.size())), nullptr);
  // No 0 byte anywhere: nothing to point at.
  const std::string unterminated = std::string(IEXMPJpegIdentifier) + "xxxxxxxx";
  EXPECT_EQ(IEFindXMPPacket(unterminated.data(), int32_t(unterminated.size())), nullptr);
  EXPECT_EQ(IEFindXMPPacket(nullptr, 100), nullptr);
}

TEST(IORoutines, XMPSegmentRoundTrip) {
  TIOParams out;
  const std::string packet = "<?xpacket begin?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/><?xpacket end=\"w\"?>";
  out.SetXMP_Info(packet);
  const std::vector<uint8_t> block = IESaveXMPToJpegSegment(&out);
  ASSERT_EQ(block.size(), 29 + packet.size());
  // The length is given because the identifier's own 0 byte belongs to the comparison and would
  // end a string compare.
  EXPECT_EQ(std::memcmp(block.data(), "http://ns.adobe.com/xap/1.0/\0", 29), 0);
  TIOParams in;
  EXPECT_TRUE(IELoadXMPFromJpegSegment(block.data(), int32_t(block.size()), &in));
  EXPECT_EQ(in.XMP_Info(), packet);
  // A block without the identifier leaves the parameters alone.
  TIOParams untouched;
  untouched.SetXMP_Info("keep");
  const std::string junk(40, 'x');
  EXPECT_FALSE(IELoadXMPFromJpegSegment(junk.data(), 40, &untouched));
  EXPECT_EQ(untouched.XMP_Info(), "keep");
}

TEST(IORoutines, CopyDIBColorTable) {
  TBitmap src;
  src.SetPixelFormat(pf8bit);
  src.SetSize(2, 2);
  TRGBQuad q;
  q.rgbRed = 200;
  q.rgbGreen = 100;
  q.rgbBlue = 50;
  // Writes one entry, starting at index 5.
  src.SetDIBColorTable(5, 1, &q);
  TIEBitmap pal;
  ASSERT_TRUE(pal.Allocate(2, 2, ie8p));
  IECopyDIBColorTable(&src, &pal);
  const TRGB c = pal.GetPalette(5);
  EXPECT_EQ(c.r, 200);
  EXPECT_EQ(c.g, 100);
  EXPECT_EQ(c.b, 50);
  // A 24-bit target or source: nothing happens.
  TIEBitmap rgb;
  ASSERT_TRUE(rgb.Allocate(2, 2, ie24RGB));
  IECopyDIBColorTable(&src, &rgb);
  TBitmap src24;
  src24.SetPixelFormat(pf24bit);
  TIEBitmap pal2;
  ASSERT_TRUE(pal2.Allocate(2, 2, ie8p));
  // Saved first, so the check does not depend on which palette Allocate sets up.
  const TRGB before = pal2.GetPalette(5);
  IECopyDIBColorTable(&src24, &pal2);
  EXPECT_EQ(pal2.GetPalette(5).r, before.r);
  IECopyDIBColorTable(nullptr, &pal2);
}

TEST(IORoutines, SmallHelpers) {
  // The explicit length keeps the zero bytes in the string. Leading blanks go too, not just the
  // trailing zeros.
  EXPECT_EQ(IETrimTrailingNul(std::string("  N\0\0", 5)), "N");
  // The literal is split because 'a' is a hex digit and would otherwise be read as part of \x01.
  // The inner space must survive.
  EXPECT_EQ(IETrimTrailingNul(std::string("\t\x01"
                                          "a b\r\n\0",
                                          8)),
            "a b");
  EXPECT_EQ(IETrimTrailingNul(std::string(4, '\0')), "");
  // Bytes above 0x7F are negative where char is signed, so a signed comparison with the space
  // would wrongly trim them.
  EXPECT_EQ(IETrimTrailingNul("caf\xC3\xA9"), "caf\xC3\xA9");
  EXPECT_EQ(IEIfThenInt(true, 1, 2), 1);
  EXPECT_EQ(IEIfThenInt(false, 1, 2), 2);
  EXPECT_EQ(IEIfThenDouble(false, 1.5, 2.5), 2.5);
}
