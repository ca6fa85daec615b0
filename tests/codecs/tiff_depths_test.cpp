// TIFF pages of every sample depth, planar layouts, tiles, associated alpha, JPEG with alpha, fill
// order and compressions without a decoder, made by ImageMagick and libtiff's tiffcp from one small
// picture and compared pixel for pixel with ImageMagick's or libtiff's own decode (one run of each
// tool for the whole table).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "codecs/codecs_register.h"
#include "codecs/tiff_read_internal.h"
#include "io/file_formats.h"
#include "support/temp_files.h"
#include "support/tool_runner.h"
#include "tiff_test_support.h"

namespace {

using namespace pixtest;
namespace fs = std::filesystem;

enum TRef {
  kMagick,  // ImageMagick's 8-bit RGBA, colour and alpha equal
  kLibtiff, // tiff2rgba: alpha equal, colour equal where opaque and, premultiplied again the way
            // libtiff does, equal where not
  kRefused  // our reader fails
};

struct TCase {
  const char* Name;
  const char* Make; // shell commands making $n.tif from src.png (in the working folder)
  TRef Ref;
  int32_t MaxDiff; // colour samples may differ by this much (rounding rules)
};

// clang-format off
const TCase kCases[] = {
    {"rgb-12", "convert src.png -depth 12 $n.tif", kMagick, 0},
    {"rgb-10-planar", "convert src.png -depth 10 -interlace plane $n.tif", kMagick, 0},
    {"rgb-5-tiles", "convert src.png -depth 5 -define tiff:tile-geometry=16x8 $n.tif", kMagick, 0},
    {"rgb-12-planar-tiles", "convert src.png -depth 12 -interlace plane -define tiff:tile-geometry=16x8 $n.tif",
     kMagick, 0},
    {"grey-10-lzw", "convert src.png -colorspace gray -depth 10 -compress lzw $n.tif", kMagick, 0},
    {"grey-32", "convert src.png -colorspace gray -depth 32 $n.tif", kMagick, 0},
    {"grey-3", "convert src.png -colorspace gray -depth 3 $n.tif", kMagick, 0},
    {"rgb-32", "convert src.png -depth 32 $n.tif", kMagick, 0},
    {"cmyk-12", "convert src.png -colorspace cmyk -depth 12 $n.tif", kMagick, 1},
    {"rgb-float-16", "convert src.png -define quantum:format=floating-point -depth 16 $n.tif", kMagick, 1},
    {"rgb-float-32", "convert src.png -define quantum:format=floating-point -depth 32 $n.tif", kMagick, 1},
    {"rgb-float-64", "convert src.png -define quantum:format=floating-point -depth 64 $n.tif", kMagick, 1},
    // The floating-point predictor on rows whose bytes do not fill whole 16-byte blocks, RGB and
    // planar, both byte orders (tiffcp turns the order of 16- and 64-bit floats only).
    {"rgb-float-16-predictor-msb", "float 16 && tiffcp -B -c zip:3 f.tif $n.tif", kMagick, 1},
    {"rgb-float-32-predictor", "float 32 && tiffcp -c lzw:3 f.tif $n.tif", kMagick, 1},
    {"rgb-float-64-predictor-msb", "float 64 && tiffcp -B -c lzw:3 f.tif $n.tif", kMagick, 1},
    {"rgb-float-32-planar-predictor", "float 32 -interlace plane && tiffcp -c zip:3 f.tif $n.tif", kMagick, 1},
    {"rgba-16", "convert alpha.png -depth 16 $n.tif", kLibtiff, 0},
    // Every 16-bit value in each channel, narrowed to the nearest as libtiff does, in both byte orders.
    {"rgb-16-every-value-lsb", "every -endian LSB $n.tif", kLibtiff, 0},
    {"rgb-16-every-value-msb", "every -endian MSB $n.tif", kLibtiff, 0},
    {"rgba-4", "convert alpha.png -depth 4 $n.tif", kMagick, 0},
    {"assoc-deflate", "convert alpha.png -depth 8 -define tiff:alpha=associated -compress zip $n.tif", kLibtiff, 0},
    {"assoc-tiles",
     "convert alpha.png -depth 8 -define tiff:alpha=associated -define tiff:tile-geometry=16x8 $n.tif", kLibtiff,
     0},
    {"assoc-planar", "convert alpha.png -depth 8 -define tiff:alpha=associated -interlace plane $n.tif", kLibtiff, 0},
    {"assoc-grey", "convert alpha.png -depth 8 -colorspace gray -define tiff:alpha=associated $n.tif", kLibtiff, 0},
    {"assoc-16", "convert alpha.png -depth 16 -define tiff:alpha=associated -compress lzw $n.tif", kLibtiff, 0},
    // JPEG strips and tiles with alpha: four (or two) components, the last the alpha. JPEG's losses
    // leave some associated colour above its alpha, which dividing the alpha out cuts; libtiff's
    // grey with alpha is not premultiplied, so that case is compared with ImageMagick.
    {"rgba-jpeg", "convert alpha.png -depth 8 -compress jpeg $n.tif && jpeg_alpha $n.tif RGB", kLibtiff, 0},
    {"rgba-jpeg-associated",
     "convert alpha.png -depth 8 -define tiff:alpha=associated -compress jpeg $n.tif && jpeg_alpha $n.tif RGB",
     kLibtiff, 3},
    {"rgba-jpeg-tiles",
     "convert alpha.png -depth 8 -define tiff:tile-geometry=16x16 -compress jpeg $n.tif && jpeg_alpha $n.tif RGB",
     kLibtiff, 0},
    {"grey-alpha-jpeg",
     "convert alpha.png -depth 8 -colorspace gray -compress jpeg $n.tif && jpeg_alpha $n.tif min-is-black",
     kMagick, 0},
    {"grey-16-fill-order-2", "convert src.png -colorspace gray -depth 16 g16.tif && tiffcp -f lsb2msb g16.tif $n.tif",
     kLibtiff, 1},
    {"grey-16-fill-order-2-raw",
     "convert src.png -colorspace gray -depth 16 -compress none g16.tif && tiffcp -f lsb2msb g16.tif $n.tif", kLibtiff, 1},
    {"zstd", "tiffcp -c zstd rgb8.tif $n.tif", kRefused, 0},
    {"lzma", "tiffcp -c lzma rgb8.tif $n.tif", kRefused, 0},
    {"webp", "tiffcp -c webp rgb8.tif $n.tif", kRefused, 0},
};
// clang-format on

class TIFFDepths : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(fDir.Ok());
    RegisterFileFormats();
    IERegisterCodecs();
  }
  fs::path Out(const std::string& Name) const { return fs::path(fDir.Path()) / Name; }
  TTempDir fDir{"pixmora-tiff-depths"};
};

TRgbaImage ReadMagickRgba(const fs::path& Path, int32_t Width, int32_t Height) {
  TRgbaImage r;
  const std::vector<uint8_t> bytes = ReadFileBytes(Path);
  if (int64_t(bytes.size()) != int64_t(Width) * Height * 4) return r;
  r.Width = Width;
  r.Height = Height;
  r.Px = bytes;
  r.Ok = true;
  return r;
}

// Colour premultiplied by alpha as libtiff does it ((c x a + 127) / 255).
uint8_t Premultiplied(uint8_t c, uint8_t a) {
  return uint8_t((c * a + 127) / 255);
}

TEST_F(TIFFDepths, EqualTheIndependentDecoders) {
  ASSERT_TRUE(ToolAvailable("convert", "imagemagick"));
  ASSERT_TRUE(ToolAvailable("tiff2rgba", "libtiff-tools"));
  // One shell makes the picture, every case and its reference.
  std::string script =
      "set -e; cd \"$1\"; "
      "convert -size 24x12 gradient:red-blue \\( -size 12x24 gradient:white-black -rotate 90 \\) "
      "-compose multiply -composite src.png; "
      "convert src.png \\( -size 12x24 gradient:white-black -rotate 270 \\) -alpha off -compose copy_opacity "
      "-composite alpha.png; convert src.png -depth 8 rgb8.tif; "
      "every() { convert -size 256x256 xc: -channel R -fx '(i+j*256)/65535' -channel G -fx '1-(i+j*256)/65535' "
      "-channel B -fx 'mod((i+j*256)*7,65536)/65535' +channel -type TrueColor -depth 16 \"$@\"; }; "
      // Floats of $1 bits, 23 x 11, as f.tif.
      "float() { d=$1; shift; convert src.png -crop 23x11+0+0 +repage \"$@\" -define quantum:format=floating-point "
      "-depth $d f.tif; }; "
      // A JPEG page whose photometric interpretation is $2 with an alpha sample.
      "jpeg_alpha() { tiffinfo \"$1\" > $1.info && grep -q 'Compression Scheme: JPEG' $1.info && "
      "grep -q \"Photometric Interpretation: $2\" $1.info && grep -q 'alpha>' $1.info; }; ";
  for (const TCase& c : kCases) {
    const std::string n = c.Name;
    script += "n=" + n + "; " + c.Make + "; ";
    if (c.Ref == kMagick) script += "convert $n.tif -depth 8 -alpha on rgba:$n.rgba; ";
    if (c.Ref == kLibtiff) script += "tiff2rgba -c none $n.tif $n.ref.tif; ";
  }
  ASSERT_TRUE(Succeeded(RunTool({"sh", "-c", script, "sh", fDir.Path()})));

  for (const TCase& c : kCases) {
    SCOPED_TRACE(c.Name);
    bool aborted = false;
    const TRgbaImage ours = DecodeTiffRgba(ReadFileBytes(Out(std::string(c.Name) + ".tif")), &aborted);
    if (c.Ref == kRefused) {
      EXPECT_TRUE(aborted);
      continue;
    }
    ASSERT_FALSE(aborted);
    ASSERT_TRUE(ours.Ok);
    const TRgbaImage ref = c.Ref == kMagick
                               ? ReadMagickRgba(Out(std::string(c.Name) + ".rgba"), ours.Width, ours.Height)
                               : ReadRgbaReference(Out(std::string(c.Name) + ".ref.tif"));
    ASSERT_TRUE(ref.Ok);
    ASSERT_EQ(ref.Width, ours.Width);
    ASSERT_EQ(ref.Height, ours.Height);
    int32_t maxDiff = 0;
    int64_t alphaDiffs = 0;
    for (size_t i = 0; i < ref.Px.size(); i += 4) {
      const uint8_t a = ref.Px[i + 3];
      alphaDiffs += ours.Px[i + 3] != a;
      for (size_t k = 0; k < 3; ++k) {
        // libtiff's picture holds premultiplied colour: ours is compared premultiplied again.
        const int32_t o = c.Ref == kLibtiff && a != 255 ? Premultiplied(ours.Px[i + k], a) : ours.Px[i + k];
        maxDiff = std::max(maxDiff, std::abs(o - int32_t(ref.Px[i + k])));
      }
    }
    EXPECT_EQ(alphaDiffs, 0);
    EXPECT_LE(maxDiff, c.MaxDiff);
  }
}

// Floating-point grey: half floats, and single floats with TIFF_Normalize32fImages off, are read as
// they stand (0..1 as black to white, as ImageMagick shows them); single floats with it on (the
// default) have the page's range stretched to black..white.
TEST_F(TIFFDepths, FloatGreyIsReadAsStoredOrNormalised) {
  ASSERT_TRUE(ToolAvailable("convert", "imagemagick"));
  const std::string script =
      "set -e; cd \"$1\"; convert -size 24x12 gradient:red-blue src.png; "
      "for d in 16 32; do convert src.png -colorspace gray -define quantum:format=floating-point -depth $d "
      "g$d.tif; convert g$d.tif -depth 8 -alpha on rgba:g$d.rgba; done";
  ASSERT_TRUE(Succeeded(RunTool({"sh", "-c", script, "sh", fDir.Path()})));
  for (const char* depth : {"16", "32"}) {
    SCOPED_TRACE(depth);
    const std::vector<uint8_t> file = ReadFileBytes(Out(std::string("g") + depth + ".tif"));
    for (const bool normalise : {false, true}) {
      TMemoryStream s;
      s.WriteBuffer(file.data(), int64_t(file.size()));
      s.SetPosition(0);
      TIEBitmap b;
      TIOParams p;
      p.SetTIFF_Normalize32fImages(normalise);
      bool aborting = false;
      TProgressRec progress;
      progress.Aborting = &aborting;
      IETiffRegistryRead(&s, &b, &p, progress, false);
      ASSERT_FALSE(aborting);
      const TRgbaImage ref = ReadMagickRgba(Out(std::string("g") + depth + ".rgba"), b.Width(), b.Height());
      ASSERT_TRUE(ref.Ok);
      int32_t maxDiff = 0, lo = 255, hi = 0;
      for (int32_t y = 0; y < b.Height(); ++y)
        for (int32_t x = 0; x < b.Width(); ++x) {
          const int32_t v = b.GetPixels(x, y).r;
          lo = std::min(lo, v);
          hi = std::max(hi, v);
          maxDiff = std::max(maxDiff, std::abs(v - int32_t(ref.Px[(size_t(y) * b.Width() + x) * 4])));
        }
      if (normalise && std::string(depth) == "32") {
        EXPECT_EQ(lo, 0);
        EXPECT_EQ(hi, 255);
      } else {
        EXPECT_LE(maxDiff, 1);
      }
    }
  }
}

TEST(TIFFUnsupported, CompressionsAreNamed) {
  const struct {
    int32_t Value;
    const char* Text;
  } cases[] = {
      {50000, "TIFF compression 50000 (ZSTD) is not supported"},
      {50001, "TIFF compression 50001 (WebP) is not supported"},
      {34925, "TIFF compression 34925 (LZMA) is not supported"},
      {34676, "TIFF compression 34676 (SGILog) is not supported"},
      {34677, "TIFF compression 34677 (SGILog24) is not supported"},
      {12345, "TIFF compression 12345 (unknown) is not supported"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(TIFFCompressionDecoded(c.Value));
    EXPECT_EQ(TIFFUnsupportedCompressionText(c.Value), c.Text);
  }
  for (const int32_t v : {1, 2, 3, 4, 5, 7, 8, 32773, 32946})
    EXPECT_TRUE(TIFFCompressionDecoded(v)) << v;
}

TEST(TIFFWidening, ScaleSample) {
  const struct {
    uint32_t v;
    int32_t From, To;
    uint32_t Want;
  } cases[] = {
      {0, 12, 8, 0},          {4095, 12, 8, 255},          {2048, 12, 8, 127},   {6, 3, 8, 218},
      {31, 5, 16, 65535},     {1, 2, 8, 85},               {0xFFFFFFFFu, 32, 8, 255},
      {0x80000000u, 32, 16, 32767}, {0xABC, 12, 16, 43978}, {1, 1, 8, 255},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TIFFScaleSample(c.v, c.From, c.To), c.Want) << c.v << " of " << c.From << " bits to " << c.To;
}

// The byte count of the only strip of a little-endian page (tiffcp's output here) halved, so that
// its data end near the page's middle row; false when there is no such entry.
bool HalveTheStrip(std::vector<uint8_t>& File) {
  auto u16 = [&](size_t At) { return uint32_t(File[At] | File[At + 1] << 8); };
  auto u32 = [&](size_t At) { return u16(At) | u16(At + 2) << 16; };
  if (File.size() < 8 || File[0] != 'I') return false;
  const size_t ifd = u32(4);
  for (uint32_t e = 0, n = u16(ifd); e < n; ++e) {
    const size_t at = ifd + 2 + 12 * size_t(e);
    if (u16(at) != 279 || u32(at + 4) != 1) continue;
    const bool isLong = u16(at + 2) == 4;
    const uint32_t half = (isLong ? u32(at + 8) : u16(at + 8)) / 2;
    for (int32_t k = 0; k < (isLong ? 4 : 2); ++k)
      File[at + 8 + size_t(k)] = uint8_t(half >> (8 * k));
    return true;
  }
  return false;
}

// Bilevel fax pages whose data end before their last row (Group 4, two- and one-dimensional Group
// 3, min-is-white and min-is-black, made by ImageMagick and tiffcp): the rows past the data take
// the photometric's background, white for min-is-white and black for min-is-black, as ImageMagick
// (libtiff) shows them; the rows before the cut are the picture.
TEST_F(TIFFDepths, FaxPagesCutShortEndInTheirBackground) {
  ASSERT_TRUE(ToolAvailable("convert", "imagemagick"));
  ASSERT_TRUE(ToolAvailable("tiffcp", "libtiff-tools"));
  const int32_t w = 64, h = 48;
  const char* const kinds[] = {"g4", "g3:2d", "g3:1d"};
  std::string script = "set -e; cd \"$1\"; convert -size 64x48 pattern:checkerboard -monochrome p.pbm; "
                       "for pol in white black; do "
                       "convert p.pbm -compress none -define quantum:polarity=min-is-$pol $pol.tif; done; ";
  for (const char* pol : {"white", "black"})
    for (const char* c : kinds)
      script += std::string("tiffcp -c ") + c + " -r 1000 " + pol + ".tif " + pol + "-" + c + ".tif; ";
  ASSERT_TRUE(Succeeded(RunTool({"sh", "-c", script, "sh", fDir.Path()})));
  std::string refs = "set -e; cd \"$1\"; ";
  for (const char* pol : {"white", "black"})
    for (const char* c : kinds) {
      const std::string n = std::string(pol) + "-" + c;
      std::vector<uint8_t> file = ReadFileBytes(Out(n + ".tif"));
      ASSERT_TRUE(HalveTheStrip(file)) << n;
      ASSERT_TRUE(WriteFileBytes(Out(n + "-cut.tif"), file));
      // ImageMagick warns of the early end of the data, and shows the page all the same.
      refs += "convert '" + n + "-cut.tif' -depth 8 -alpha on 'rgba:" + n + ".rgba' 2>/dev/null; ";
    }
  ASSERT_TRUE(Succeeded(RunTool({"sh", "-c", refs, "sh", fDir.Path()})));
  for (const char* pol : {"white", "black"})
    for (const char* c : kinds) {
      const std::string n = std::string(pol) + "-" + c;
      SCOPED_TRACE(n);
      TIEPixelFormat format = ieNull;
      const TRgbaImage ours = DecodeTiffRgba(ReadFileBytes(Out(n + "-cut.tif")), nullptr, &format);
      ASSERT_TRUE(ours.Ok);
      EXPECT_EQ(format, ie1g);
      const TRgbaImage ref = ReadMagickRgba(Out(n + ".rgba"), w, h);
      ASSERT_TRUE(ref.Ok);
      ASSERT_EQ(ours.Width, w);
      ASSERT_EQ(ours.Height, h);
      const uint8_t background = std::string(pol) == "white" ? 255 : 0;
      int32_t wrong = 0, picture = 0;
      for (int32_t y = 0; y < h; ++y) {
        // The row where the data end may be cut anywhere: the rows well before and after it.
        if (y >= h / 4 && y < 3 * h / 4) continue;
        for (int32_t x = 0; x < w; ++x)
          for (int32_t k = 0; k < 3; ++k) {
            const uint8_t o = ours.At(x, y)[k], r = ref.At(x, y)[k];
            wrong += o != r || (y >= 3 * h / 4 && o != background);
            picture += y < h / 4 && o != background;
          }
      }
      EXPECT_EQ(wrong, 0);
      EXPECT_GT(picture, 0); // the rows decoded hold the checkerboard
    }
}

} // namespace
