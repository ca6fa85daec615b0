// The JPEG reader against the IJG tools and libjpeg itself: pixels, scaling, colour spaces,
// density, markers, ICC chunks, failures, the sample files, and loading through TVevozAdIO.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <lcms2.h>

#include "bitmap/color_convert.h"
#include "bitmap/icc.h"
#include "codecs/jpeg_engine.h"
#include "core/file_types.h"
#include "core/ie_streams.h"
#include "io/detect.h"
#include "io/iptc.h"
#include "io/io_routines.h"
#include "io/marker_list.h"
#include "components/vevozad_io.h"
#include "jpeg_test_support.h"
#include "platform/rtl/errors.h"
#include "support/temp_files.h"
#include "support/tool_runner.h"

using namespace jpegtest;
using namespace pixtest;

namespace {

// An ICC chunk in an APP2 segment opens with these 12 bytes, the closing zero included. A sequence
// number and a chunk count of one byte each follow, so profile data starts at offset 14 of the
// payload.
const uint8_t kSig[12] = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};

class JpegRead : public IjgToolsTest {};

// ---- Pixels equal djpeg's ----

TEST_F(JpegRead, CjpegFilesDecodeLikeDjpeg) {
  struct Case {
    const char* Name;
    // Djpeg and Dct have to name the same transform, because the integer, fast and float versions
    // round differently and the comparison is exact. An empty Djpeg list leaves djpeg on its
    // default, the accurate integer transform that ioJPEG_ISLOW stands for.
    std::vector<std::string> Cjpeg, Djpeg;
    TIOJPEGDctMethod Dct;
    bool Gray;
  };
  const std::vector<Case> cases = {
      {"quality 10", {"-quality", "10"}, {"-dct", "int"}, ioJPEG_ISLOW, false},
      {"quality 75", {"-quality", "75"}, {"-dct", "int"}, ioJPEG_ISLOW, false},
      {"quality 90", {"-quality", "90"}, {"-dct", "int"}, ioJPEG_ISLOW, false},
      {"grey", {"-grayscale"}, {}, ioJPEG_ISLOW, true},
      {"progressive", {"-progressive", "-quality", "85"}, {}, ioJPEG_ISLOW, false},
      {"restart markers", {"-restart", "1", "-quality", "80"}, {}, ioJPEG_ISLOW, false},
      {"4:4:4", {"-sample", "1x1"}, {}, ioJPEG_ISLOW, false},
      {"fast DCT", {"-dct", "fast"}, {"-dct", "fast"}, ioJPEG_IFAST, false},
      {"float DCT", {"-dct", "float"}, {"-dct", "float"}, ioJPEG_FLOAT, false},
  };
  // Neither side is a multiple of 8 or 16 (203 = 12 * 16 + 11, 137 = 8 * 16 + 9), so the blocks at
  // the right and bottom edges are only partly used and the cropping there is compared as well.
  const Image photo = MakePhoto(203, 137);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const Bytes jpeg = Cjpeg(photo, c.Cjpeg);
    Image ref;
    ASSERT_TRUE(Djpeg(jpeg, c.Djpeg, ref));
    for (bool native : {false, true}) {
      TIEBitmap b;
      TIOParams p;
      p.SetJPEG_DCTMethod(c.Dct);
      p.SetNativePixelFormat(native);
      // A true result from Decode means that the read failed, so success is checked with
      // ASSERT_FALSE here and in the tests below.
      ASSERT_FALSE(Decode(jpeg, b, p));
      Image ours = FromBitmap(b);
      // djpeg writes a grey file with one channel, while the RGB bitmap has three. The pixels are
      // reduced to one channel before the comparison, after checking that the three values agree.
      if (c.Gray && !native) {
        // Grey lands as (v, v, v) in an RGB bitmap.
        Image g{ours.W, ours.H, 1, {}};
        for (size_t i = 0; i < ours.Px.size(); i += 3) {
          ASSERT_TRUE(ours.Px[i] == ours.Px[i + 1] && ours.Px[i] == ours.Px[i + 2]);
          g.Px.push_back(ours.Px[i]);
        }
        ours = g;
      }
      EXPECT_EQ(ours, ref) << (native ? "native" : "RGB");
      EXPECT_EQ(b.PixelFormat(), c.Gray && native ? ie8g : ie24RGB);
      EXPECT_EQ(p.JPEG_ColorSpace(), c.Gray ? ioJPEG_GRAYLEV : ioJPEG_YCbCr);
      EXPECT_EQ(p.SamplesPerPixel(), c.Gray ? 1 : 3);
      // Only the first cjpeg option is looked at, so a new progressive case must put
      // "-progressive" first, and each case needs at least one option.
      EXPECT_EQ(p.JPEG_Progressive(), c.Cjpeg[0] == "-progressive");
      EXPECT_EQ(p.Width(), 203);
      EXPECT_EQ(p.Height(), 137);
    }
  }
}

// A camera file with IPTC and an EXIF block whose X resolution is a fraction (738197504 /
// 16777217) and that carries a JPEG thumbnail: every row decodes as djpeg's, and the EXIF
// resolution keeps its fraction while the density is rounded (43.99999... gives 44).
TEST_F(JpegRead, CameraFileWithExifDecodesLikeDjpeg) {
  const Bytes jpeg = ReadFileBytes(std::string(PIXMORA_TESTDATA) + "/jpeg/pillow/iptc_roundUp.jpg");
  Image ref;
  ASSERT_TRUE(Djpeg(jpeg, {}, ref));
  ASSERT_EQ(ref.W, 640);
  ASSERT_EQ(ref.H, 480);
  TIEBitmap b;
  TIOParams p;
  ASSERT_FALSE(Decode(jpeg, b, p));
  EXPECT_EQ(p.Width(), 640);
  EXPECT_EQ(p.Height(), 480);
  EXPECT_EQ(FromBitmap(b), ref);
  // The quotient lies about 0.0000026 below 44. The tolerance of 1e-9 therefore rejects a value
  // rounded to 44, and also one that passed through a 32-bit float, whose steps just below 44 are
  // about 0.0000038.
  EXPECT_NEAR(p.EXIF_XResolution(), 738197504.0 / 16777217.0, 1e-9);
  EXPECT_EQ(p.EXIF_YResolution(), 300.0);
  EXPECT_EQ(p.DpiX(), 44);
  EXPECT_EQ(p.DpiY(), 300);
}

// The library rounds reduced sizes up, so 211 x 149 gives 106 x 75 at 1/2 and 27 x 19 at 1/8.
// Sides that do not divide evenly make a reader that rounds down fail here. Width holds the
// reduced size, and OriginalWidth and OriginalHeight keep the size in the file.
TEST_F(JpegRead, ScaledDecodesEqualDjpegScale) {
  const Bytes jpeg = Cjpeg(MakePhoto(211, 149), {"-quality", "88"});
  const struct {
    TIOJPEGScale Scale;
    int32_t Den;
  } cases[] = {{ioJPEG_HALF, 2}, {ioJPEG_QUARTER, 4}, {ioJPEG_EIGHTH, 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Den);
    Image ref;
    ASSERT_TRUE(Djpeg(jpeg, {"-scale", "1/" + std::to_string(c.Den)}, ref));
    TIEBitmap b;
    TIOParams p;
    p.SetJPEG_Scale(c.Scale);
    ASSERT_FALSE(Decode(jpeg, b, p));
    EXPECT_EQ(FromBitmap(b), ref);
    EXPECT_EQ(p.JPEG_Scale_Used(), c.Den);
    EXPECT_EQ(p.Width(), ref.W);
    EXPECT_EQ(p.OriginalWidth(), 211);
    EXPECT_EQ(p.OriginalHeight(), 149);
  }
}

TEST(JpegScaleForSize, PicksTheLargestReductionThatCoversTheFittedSize) {
  const struct {
    int32_t W, H, BoxW, BoxH, Expected;
  } cases[] = {
      {4000, 3000, 500, 500, 8},  // 500 x 375 covers the fitted 500 x 375
      {4000, 3000, 600, 600, 4},  // 500 x 375 would not cover 600 x 450
      {4000, 3000, 0, 500, 1},    // no wanted size: full size
      {4000, 3000, 500, -1, 1},
      {100, 100, 400, 400, 1},    // enlarging never reduces
      {1200, 900, 300, 300, 4},
  };
  // The fitted size keeps the aspect ratio inside the box, and the reduced image must be at least
  // that large. For 1200 x 900 in 300 x 300 the fit is 300 x 225: 1/4 gives exactly that, while
  // 1/8 gives 150 x 113 and is too small.
  for (const auto& c : cases)
    EXPECT_EQ(JpegScaleForSize(c.W, c.H, c.BoxW, c.BoxH), c.Expected) << c.W << "x" << c.H << " in " << c.BoxW;
}

TEST_F(JpegRead, AutoScaleWithoutAWantedSizeDecodesFullSize) {
  const Bytes jpeg = Cjpeg(MakePhoto(64, 40), {});
  TIEBitmap b;
  TIOParams p;
  // Automatic scaling takes its target from the two wanted sizes. With both at zero there is
  // nothing to fit, so the divisor must fall back to 1.
  p.SetJPEG_Scale(ioJPEG_AUTOCALC);
  p.SetLoadToWidth(0);
  p.SetLoadToHeight(0);
  ASSERT_FALSE(Decode(jpeg, b, p));
  EXPECT_EQ(b.Width(), 64);
  EXPECT_EQ(p.JPEG_Scale_Used(), 1);
}

// ---- CMYK and YCCK ----

TEST_F(JpegRead, CmykAndYcckGiveTheLibrarysSamplesOrRgbThroughTheConverter) {
  ASSERT_TRUE(ToolAvailable("convert", "imagemagick"));
  const Image photo = MakePhoto(61, 43);
  WritePNM(fDir.File("c.ppm"), photo);
  ASSERT_TRUE(Succeeded(RunTool({"convert", fDir.File("c.ppm"), "-colorspace", "CMYK", fDir.File("ycck.jpg")})));
  // ImageMagick writes CMYK as YCCK; a plain CMYK file comes from libjpeg itself.
  const Image cmykSamples = LibjpegDecode(ReadFileBytes(fDir.File("ycck.jpg")), JCS_CMYK);
  const struct {
    const char* Name;
    Bytes Jpeg;
    TIOJPEGColorspace Space;
  } cases[] = {{"YCCK (ImageMagick)", ReadFileBytes(fDir.File("ycck.jpg")), ioJPEG_YCbCrK},
               {"CMYK", LibjpegEncodeCMYK(cmykSamples, JCS_CMYK), ioJPEG_CMYK}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // For a YCCK file libjpeg converts to CMYK on output, so both cases have four-channel CMYK
    // reference samples, whichever colour space the file stores.
    const Image raw = LibjpegDecode(c.Jpeg, JCS_CMYK);
    TIEBitmap n;
    TIOParams pn;
    pn.SetNativePixelFormat(true);
    ASSERT_FALSE(Decode(c.Jpeg, n, pn));
    EXPECT_EQ(n.PixelFormat(), ieCMYK);
    EXPECT_EQ(FromBitmap(n), raw);
    EXPECT_EQ(pn.JPEG_ColorSpace(), c.Space);
    EXPECT_EQ(pn.SamplesPerPixel(), 4);

    TIEBitmap rgb;
    TIOParams pr;
    ASSERT_FALSE(Decode(c.Jpeg, rgb, pr));
    ASSERT_EQ(rgb.PixelFormat(), ie24RGB);
    // One expected row, three bytes per pixel in BGR order, the order in which a 24-bit scan line
    // is laid out in memory. The rows can then be compared with memcmp.
    std::vector<uint8_t> expect(size_t(raw.W) * 3);
    for (int32_t y = 0; y < raw.H; ++y) {
      DefaultConvertColor(&raw.Px[size_t(y) * raw.W * 4], iecmsCMYK, expect.data(), iecmsBGR, raw.W, &pr);
      ASSERT_EQ(std::memcmp(rgb.GetScanLine(y), expect.data(), expect.size()), 0) << "row " << y;
    }

    // Inverted samples (as some TIFF files store them) are flipped before the conversion.
    TMemoryStream s;
    s.WriteBuffer(c.Jpeg.data(), int64_t(c.Jpeg.size()));
    s.SetPosition(0);
    TIEBitmap inv;
    TIOParams pi;
    bool aborting = false;
    TProgressRec rec;
    // The reader reports failure through this flag and not through its return value, which is the
    // number of rows read. The flag is therefore tested after the call.
    rec.Aborting = &aborting;
    ReadJpegFromStream(&s, &inv, &pi, {.InvertCMYK = true, .Progress = &rec});
    ASSERT_FALSE(aborting);
    Bytes flipped(size_t(raw.W) * 4);
    for (int32_t y = 0; y < raw.H; ++y) {
      // Each sample v becomes 255 - v before the conversion, so 0 turns into 255. Flipping the RGB
      // result instead would give other colours, since the conversion from CMYK is not symmetric.
      for (size_t i = 0; i < flipped.size(); ++i) flipped[i] = uint8_t(255 - raw.Px[size_t(y) * raw.W * 4 + i]);
      DefaultConvertColor(flipped.data(), iecmsCMYK, expect.data(), iecmsBGR, raw.W, &pi);
      ASSERT_EQ(std::memcmp(inv.GetScanLine(y), expect.data(), expect.size()), 0) << "inverted row " << y;
    }
  }
}

TEST_F(JpegRead, RawColourKeepsTheStoredYCbCrSamples) {
  const Bytes j = Cjpeg(MakePhoto(33, 21), {});
  const Image ycc = LibjpegDecode(j, JCS_YCbCr);
  TMemoryStream s;
  s.WriteBuffer(j.data(), int64_t(j.size()));
  s.SetPosition(0);
  TIEBitmap b;
  TIOParams p;
  bool aborting = false;
  TProgressRec rec;
  rec.Aborting = &aborting;
  // With RawColor the bitmap is still labelled ie24RGB, but its three bytes per pixel are Y, Cb
  // and Cr in the library's order. The rows are therefore compared directly, without the swap
  // between RGB and BGR.
  ReadJpegFromStream(&s, &b, &p, {.RawColor = true, .Progress = &rec});
  ASSERT_FALSE(aborting);
  ASSERT_EQ(b.PixelFormat(), ie24RGB);
  for (int32_t y = 0; y < ycc.H; ++y)
    ASSERT_EQ(std::memcmp(b.GetScanLine(y), &ycc.Px[size_t(y) * ycc.W * 3], size_t(ycc.W) * 3), 0) << "row " << y;
}

// ---- Header values ----

TEST_F(JpegRead, DensityComesFromTheJfifHeader) {
  const Bytes base = Cjpeg(MakePhoto(16, 16), {});
  // The offsets patched below hold only if JFIF is the first segment: 2 bytes of start marker, 2
  // of APP0 marker and 2 of length put the identifier at 6. After its 5 bytes and a 2-byte version
  // come the unit at 13 and the big-endian densities at 14 and 16.
  ASSERT_EQ(std::memcmp(&base[6], "JFIF", 5), 0);
  const struct {
    uint8_t Unit;
    uint16_t X, Y;
    int32_t DpiX, DpiY;
  } cases[] = {{1, 72, 144, 72, 144}, {2, 28, 40, 71, 101}, {0, 1, 1, 1, 1}};
  for (const auto& c : cases) {
    Bytes j = base;
    j[13] = c.Unit;
    j[14] = uint8_t(c.X >> 8), j[15] = uint8_t(c.X);
    j[16] = uint8_t(c.Y >> 8), j[17] = uint8_t(c.Y);
    TIEBitmap b;
    TIOParams p;
    ASSERT_FALSE(Decode(j, b, p, true));
    EXPECT_EQ(p.DpiX(), c.DpiX) << int(c.Unit);
    EXPECT_EQ(p.DpiY(), c.DpiY) << int(c.Unit);
  }
}

TEST_F(JpegRead, ParametersOnlyFillsTheHeaderAndLeavesTheBitmap) {
  const Bytes jpeg = Cjpeg(MakePhoto(90, 30), {"-progressive"});
  // The small grey bitmap is a sentinel: a read of the parameters alone must leave its size and
  // pixel format as they are.
  TIEBitmap b(5, 5, ie8g);
  TIOParams p;
  p.SetJPEG_Scale(ioJPEG_HALF);
  ASSERT_FALSE(Decode(jpeg, b, p, true));
  EXPECT_EQ(p.Width(), 90);
  EXPECT_EQ(p.Height(), 30);
  // The divisor is already worked out in a header read, yet Width and Height above still give the
  // full 90 x 30, because nothing has been decoded at the reduced size.
  EXPECT_EQ(p.JPEG_Scale_Used(), 2);
  EXPECT_TRUE(p.JPEG_Progressive());
  EXPECT_EQ(p.ImageCount(), 1);
  EXPECT_EQ(b.Width(), 5);
  EXPECT_EQ(b.PixelFormat(), ie8g);
}

TEST_F(JpegRead, TheDatastreamIsFoundWithin150Bytes) {
  const Bytes jpeg = Cjpeg(MakePhoto(8, 8), {});
  for (size_t junk : {size_t(0), size_t(149), size_t(150)}) {
    Bytes j(junk, 0x20);
    j.insert(j.end(), jpeg.begin(), jpeg.end());
    TIEBitmap b;
    TIOParams p;
    // With 149 bytes of junk the start marker is at offset 149, the last one searched. With 150 it
    // lies just outside, the read fails and the bitmap stays empty.
    EXPECT_EQ(Decode(j, b, p), junk == 150) << junk;
    EXPECT_EQ(b.Width(), junk == 150 ? 0 : 8);
  }
}

// ---- Markers and metadata ----

TEST_F(JpegRead, MarkersAreKeptInFileOrderExceptTheFirstApp0) {
  const Bytes base = Cjpeg(MakePhoto(8, 8), {});
  // The identifier in an XMP segment ends with a zero byte, which is appended explicitly here. The
  // packet itself starts right after it.
  const std::string xmp = std::string(IEXMPJpegIdentifier) + '\0' + "<x:xmpmeta/>";
  TIEIPTCInfoList iptcSrc;
  iptcSrc.AddStringItem(2, 120, "caption");
  const Bytes iptc = iptcSrc.SaveToStandardBuffer(true);
  const Bytes app0b = {'J', 'F', 'X', 'X', 0, 0x10};
  const Bytes com = {'h', 'e', 'l', 'l', 'o'};
  // cjpeg's JFIF APP0 stays first; after it a second APP0, XMP, IPTC and a comment.
  std::vector<Segment> segs = HeaderSegments(base);
  ASSERT_EQ(segs.size(), 1u);
  // Skips the start marker (2 bytes), the APP0 marker (2), its length field (2) and its payload.
  // For the usual 14-byte JFIF payload the rest of the file begins at offset 20.
  Bytes body(base.begin() + 2 + 2 + long(segs[0].Data.size()) + 2, base.end());
  Bytes j = WithSegments(Bytes{0xFF, 0xD8}, {segs[0], {0xE0, app0b}, {0xE1, Bytes(xmp.begin(), xmp.end())},
                                             {0xED, iptc}, {0xFE, com}});
  j.insert(j.end(), body.begin(), body.end());
  for (bool meta : {true, false}) {
    TIEBitmap b;
    TIOParams p;
    p.SetGetMetaData(meta);
    ASSERT_FALSE(Decode(j, b, p));
    TIEMarkerList* l = p.JPEG_MarkerList();
    // Five segments went in and four are listed: the leading JFIF APP0 is left out, while the
    // second APP0 stays. GetMetaData does not change this list, it only decides whether the XMP
    // and IPTC contents are parsed into the parameters.
    ASSERT_EQ(l->Count(), 4);
    const uint8_t codes[] = {0xE0, 0xE1, 0xED, 0xFE};
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(l->GetMarkerType(i), codes[i]);
    EXPECT_EQ(Bytes(l->GetMarkerData(0), l->GetMarkerData(0) + l->GetMarkerLength(0)), app0b);
    EXPECT_EQ(Bytes(l->GetMarkerData(3), l->GetMarkerData(3) + l->GetMarkerLength(3)), com);
    EXPECT_EQ(p.XMP_Info(), meta ? "<x:xmpmeta/>" : "");
    EXPECT_EQ(p.IPTC_Info()->Count(), meta ? 1 : 0);
    if (meta) {
      EXPECT_EQ(p.IPTC_Info()->Strings(0), "caption");
    }
    // What the file holds is no change of the user's: a save keeps the APP13 as read.
    EXPECT_FALSE(p.IPTC_Info()->UserChanged());
  }
}

TEST_F(JpegRead, IccChunksAreJoinedInSequenceOrderAndBadChunksSkipped) {
  TIEICC srgb;
  srgb.Assign_sRGBProfile();
  const Bytes profile(srgb.Raw(), srgb.Raw() + srgb.RawLength());
  ASSERT_GT(profile.size(), 300u);
  // Builds one APP2 chunk: signature, sequence number, chunk count, then the profile bytes from
  // "from" up to but not including "to".
  auto chunk = [&](uint8_t seq, uint8_t count, size_t from, size_t to) {
    Bytes d(kSig, kSig + 12);
    d.push_back(seq);
    d.push_back(count);
    d.insert(d.end(), profile.begin() + long(from), profile.begin() + long(to));
    return Segment{0xE2, d};
  };
  const size_t a = profile.size() / 3, b2 = 2 * profile.size() / 3;
  const Bytes base = Cjpeg(MakePhoto(8, 8), {});
  // A header-only chunk (shorter than 16 bytes of segment) and a chunk numbered 0 carry nothing.
  const Segment tooShort{0xE2, Bytes(kSig, kSig + 12)};
  // The file order is 2, too short, 0, 3, 1. Joining in file order, or letting in the 40 bytes of
  // chunk 0, would give bytes that differ from the profile, so the comparison below covers both
  // the sorting and the skipping.
  const Bytes j = WithSegments(base, {chunk(2, 3, a, b2), tooShort, chunk(0, 3, 0, 40), chunk(3, 3, b2, profile.size()),
                                      chunk(1, 3, 0, a)});
  TIEBitmap bmp;
  TIOParams p;
  ASSERT_FALSE(Decode(j, bmp, p));
  ASSERT_TRUE(p.InputICCProfile_Assigned());
  const TIEICC* icc = p.InputICCProfile();
  EXPECT_EQ(Bytes(icc->Raw(), icc->Raw() + icc->RawLength()), profile);
  EXPECT_TRUE(icc->IsValid());
}

// ---- Colour management ----

// Restores EnableCMS whatever the test does.
class CmsSetting {
public:
  // The setting is global and shared with other tests. The old value is read before the new one is
  // set, and putting it back in the destructor also works when an ASSERT_ macro returns from the
  // test early.
  explicit CmsSetting(bool On) : fOld(GetGlobalSettings()->EnableCMS()) { GetGlobalSettings()->SetEnableCMS(On); }
  ~CmsSetting() { GetGlobalSettings()->SetEnableCMS(fOld); }

private:
  bool fOld;
};

TEST_F(JpegRead, ProfiledImagesAreConvertedToSrgbAndTheirChunksDropped) {
  TIEICC adobe, srgb;
  adobe.Assign_AdobeRGB1998();
  srgb.Assign_sRGBProfile();
  Bytes chunk(kSig, kSig + 12);
  // The whole profile travels in a single chunk, numbered 1 of 1.
  chunk.insert(chunk.end(), {1, 1});
  chunk.insert(chunk.end(), adobe.Raw(), adobe.Raw() + adobe.RawLength());
  const Bytes j = WithSegments(Cjpeg(MakePhoto(40, 24), {"-quality", "95"}), {{0xE2, chunk}});
  const Image plain = LibjpegDecode(j, JCS_RGB);
  // The expected pixels: libjpeg's samples through Little CMS, Adobe RGB to sRGB.
  Image managed = plain;
  {
    cmsHPROFILE in = cmsOpenProfileFromMem(adobe.Raw(), cmsUInt32Number(adobe.RawLength()));
    cmsHPROFILE out = cmsOpenProfileFromMem(srgb.Raw(), cmsUInt32Number(srgb.RawLength()));
    cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_RGB_8, out, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
    ASSERT_NE(t, nullptr);
    cmsDoTransform(t, plain.Px.data(), managed.Px.data(), cmsUInt32Number(plain.W * plain.H));
    cmsDeleteTransform(t);
    cmsCloseProfile(in);
    cmsCloseProfile(out);
  }
  // If the conversion left the pixels unchanged, the cases below could not tell a converted image
  // from an unconverted one.
  ASSERT_NE(managed, plain);
  const struct {
    // With colour management off the pixels and the chunk stay as read. With it on the pixels are
    // converted, and Release decides the rest: true ends the transform and drops the chunk, false
    // keeps both the chunk and a live transform on the profile in the parameters.
    bool Cms, Release, Converted, ChunkKept;
  } cases[] = {{false, true, false, true}, {true, true, true, false}, {true, false, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "cms " << c.Cms << " release " << c.Release);
    CmsSetting cms(c.Cms);
    TMemoryStream s;
    s.WriteBuffer(j.data(), int64_t(j.size()));
    s.SetPosition(0);
    TIEBitmap b;
    TIOParams p;
    bool aborting = false;
    TProgressRec rec;
    rec.Aborting = &aborting;
    ReadJpegFromStream(
        &s, &b, &p,
        {.ReadMetadata = true, .ReleaseColorTransform = c.Release, .ReadICCProfile = true, .Progress = &rec});
    ASSERT_FALSE(aborting);
    EXPECT_EQ(FromBitmap(b), c.Converted ? managed : plain);
    EXPECT_EQ(p.JPEG_MarkerList()->IndexOf(0xE2) >= 0, c.ChunkKept);
    EXPECT_EQ(p.InputICCProfile()->IsTransforming(), c.Cms && !c.Release);
    // The profile itself stays with the parameters; the bitmap carries it while its pixels are
    // still in the file's colours.
    EXPECT_TRUE(p.InputICCProfile()->IsValid());
    const TIEICC* own = b.ColorProfileOpt();
    const bool carries = own && own->Raw() && Bytes(own->Raw(), own->Raw() + own->RawLength()) ==
                                                  Bytes(adobe.Raw(), adobe.Raw() + adobe.RawLength());
    EXPECT_EQ(carries, !(c.Cms && c.Release));
  }
}

// ---- Tables shared across datastreams (JPEG strips of a TIFF page) ----

// One compressor's tables-only datastream, two abbreviated images using them, and the first
// image as a complete datastream.
struct SharedTables {
  Bytes Tables, First, Second, FirstFull;
};

// Both images go through one compressor, set up with the size of A, so B must have the same width
// and height. The Huffman tables are the library's standard ones, since jpeg_set_defaults leaves
// optimised coding off. One tables-only datastream can therefore serve both images.
SharedTables MakeSharedTables(const Image& A, const Image& B) {
  jpeg_compress_struct c{};
  jpeg_error_mgr e{};
  c.err = jpeg_std_error(&e);
  jpeg_create_compress(&c);
  c.image_width = JDIMENSION(A.W);
  c.image_height = JDIMENSION(A.H);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 85, TRUE);
  auto run = [&](bool tablesOnly, bool allTables, const Image* I) {
    // With a null buffer jpeg_mem_dest allocates its own and grows it as needed. The pointer and
    // size are final only once the datastream is finished, so the bytes are copied after that and
    // the buffer is released with free.
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &mem, &size);
    if (tablesOnly) {
      jpeg_write_tables(&c);
    } else {
      jpeg_start_compress(&c, allTables ? TRUE : FALSE);
      while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<uint8_t*>(&I->Px[size_t(c.next_scanline) * I->W * 3]);
        jpeg_write_scanlines(&c, &row, 1);
      }
      jpeg_finish_compress(&c);
    }
    Bytes out(mem, mem + size);
    free(mem);
    return out;
  };
  SharedTables r;
  // The order matters. jpeg_write_tables marks the tables as sent, so the next two runs, which do
  // not ask for them again, leave them out. The last run passes TRUE to jpeg_start_compress, which
  // clears those marks and writes a complete file.
  r.Tables = run(true, false, nullptr);
  r.First = run(false, false, &A);
  r.Second = run(false, false, &B);
  r.FirstFull = run(false, true, &A);
  jpeg_destroy_compress(&c);
  return r;
}

TEST_F(JpegRead, AKeptEngineReadsAbbreviatedDatastreamsWithTheTablesReadOnce) {
  const Image a = MakePhoto(48, 32);
  Image b = a;
  // Reversing the bytes gives a different picture of the same size, so a result left over from the
  // first strip cannot pass for the second.
  std::reverse(b.Px.begin(), b.Px.end());
  const SharedTables t = MakeSharedTables(a, b);
  ASSERT_LT(t.First.size(), t.FirstFull.size()); // really without tables
  auto stream = [](TMemoryStream& s, const Bytes& d) {
    s.Clear();
    s.WriteBuffer(d.data(), int64_t(d.size()));
    s.SetPosition(0);
  };
  TMemoryStream tables, strip;
  stream(tables, t.Tables);
  bool aborting = false;
  TProgressRec rec;
  rec.Aborting = &aborting;
  TIOParams p;
  std::unique_ptr<TIEGenericJPEG> engine;
  // Runs one strip through the shared engine pointer. The abort flag is cleared and the table
  // stream rewound before each call, so an earlier failure or stream position does not carry over
  // into the next read.
  auto read = [&](const Bytes& Strip, TIEBitmap& Into, bool ParamsOnly, bool Keep) {
    stream(strip, Strip);
    aborting = false;
    tables.SetPosition(0);
    return ReadJpegFromStream(&strip, &Into, &p,
                              {.TableStream = &tables,
                               .ParamsOnly = ParamsOnly,
                               .Progress = &rec,
                               .Engine = &engine,
                               .KeepEngine = Keep});
  };
  // Without its tables an abbreviated image cannot be decoded.
  TIEBitmap alone;
  EXPECT_TRUE(Decode(t.First, alone, p));

  TIEBitmap first, second, head, full;
  EXPECT_EQ(read(t.First, first, false, true), 32);
  EXPECT_FALSE(aborting);
  ASSERT_TRUE(engine);
  // A corrupt strip and a parameters-only read leave the kept engine usable.
  Bytes corrupt = t.Second;
  corrupt.resize(corrupt.size() / 2);
  // The first 20 bytes, the start marker and the JFIF segment, stay intact. The reader thus finds
  // a datastream and fails later, inside the library, with the kept engine already in use.
  std::fill(corrupt.begin() + 20, corrupt.end(), 0xFF);
  read(corrupt, head, false, true);
  EXPECT_TRUE(aborting);
  read(t.Second, head, true, true);
  EXPECT_FALSE(aborting);
  EXPECT_EQ(p.Width(), 48);
  // KeepEngine is false on this last read, so the reader destroys the engine afterwards and clears
  // the pointer, as checked below.
  EXPECT_EQ(read(t.Second, second, false, false), 32);
  EXPECT_FALSE(aborting);
  EXPECT_FALSE(engine);

  ASSERT_FALSE(Decode(t.FirstFull, full, p));
  EXPECT_EQ(FromBitmap(first), FromBitmap(full));
  jpeg_decompress_struct d{};
  jpeg_error_mgr e{};
  d.err = jpeg_std_error(&e);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, t.Tables.data(), (unsigned long)t.Tables.size());
  // FALSE lets jpeg_read_header accept a datastream that holds only tables; with TRUE it would be
  // an error. The tables stay in the decompressor when the source is switched to the second image,
  // which gives a reference independent of the reader under test.
  jpeg_read_header(&d, FALSE);
  jpeg_mem_src(&d, t.Second.data(), (unsigned long)t.Second.size());
  jpeg_read_header(&d, TRUE);
  jpeg_start_decompress(&d);
  Image ref{48, 32, 3, Bytes(48 * 32 * 3)};
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = &ref.Px[size_t(d.output_scanline) * 48 * 3];
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  EXPECT_EQ(FromBitmap(second), ref);
}

// ---- Failures ----

TEST_F(JpegRead, EngineErrorsAreExceptionsWithTheLibrarysNumber) {
  // An empty stream: the inserted end of image is not a start of image.
  {
    TIENativeJPEG e;
    bool aborting = false;
    TMemoryStream empty;
    // The order follows the library's needs: the structure must exist and have its error manager
    // before the decompressor is created, since creating it can already report an error. The
    // source is attached after that, because creation clears the structure.
    e.Decomp_AllocDecompStruct();
    e.CreateErrorManager(&aborting);
    e.Decomp_SetErrorManager();
    e.Decomp_CreateDecompress();
    e.Decomp_SetupReadStream(&empty, &aborting);
    try {
      e.Decomp_ReadHeader(true);
      FAIL() << "an empty stream must not pass";
    } catch (const EIEJpegException& x) {
      EXPECT_STREQ(x.what(), "JPEG Corrupted (#54)");
    }
    EXPECT_TRUE(aborting);
    // Teardown destroys the decompressor first, while its source, error manager and structure
    // still exist, and frees the structure last.
    e.Decomp_DestroyDecompress();
    e.Decomp_CleanupReadStream();
    e.FreeErrorManager();
    e.Decomp_FreeDecompStruct();
  }
  // A lossless frame (SOF3) is a process the library does not decode.
  Bytes j = Cjpeg(MakePhoto(8, 8), {});
  // Starts after the start marker and changes only the first baseline frame marker, 0xC0, to 0xC3.
  // The rest of the file stays as cjpeg wrote it.
  for (size_t i = 2; i + 1 < j.size(); ++i)
    if (j[i] == 0xFF && j[i + 1] == 0xC0) {
      j[i + 1] = 0xC3;
      break;
    }
  TIENativeJPEG e;
  bool aborting = false;
  TMemoryStream s;
  s.WriteBuffer(j.data(), int64_t(j.size()));
  s.SetPosition(0);
  e.Decomp_AllocDecompStruct();
  e.CreateErrorManager(&aborting);
  e.Decomp_SetErrorManager();
  e.Decomp_CreateDecompress();
  e.Decomp_SetupReadStream(&s, &aborting);
  EXPECT_THROW(
      {
        try {
          e.Decomp_ReadHeader(true);
        } catch (const EIEJpegException& x) {
          EXPECT_STREQ(x.what(), "Unsupported JPEG process (#61)");
          // The inner handler checks the text, then rethrows so that EXPECT_THROW can check the
          // type.
          throw;
        }
      },
      EIEJpegException);
  EXPECT_TRUE(aborting);
  e.Decomp_DestroyDecompress();
  e.Decomp_CleanupReadStream();
  e.FreeErrorManager();
  e.Decomp_FreeDecompStruct();
  // Through the reader the same faults only set the flag.
  TIEBitmap b;
  TIOParams p;
  EXPECT_TRUE(Decode(j, b, p));
  EXPECT_TRUE(Decode(Bytes(), b, p));
}

TEST_F(JpegRead, TruncatedFilesDecodeWithWarningsAndPartialReadsFinishQuietly) {
  const Bytes jpeg = Cjpeg(MakePhoto(120, 96), {"-quality", "95"});
  // Half the file is missing, yet the read counts as a success: the library fills up the missing
  // rows, the bitmap keeps its full height of 96, and the loss shows only in the warning count.
  Bytes cut(jpeg.begin(), jpeg.begin() + long(jpeg.size() / 2));
  TIEBitmap b;
  TIOParams p;
  EXPECT_FALSE(Decode(cut, b, p));
  EXPECT_EQ(b.Height(), 96);
  EXPECT_GE(p.JPEG_WarningTot(), 1);

  TIEBitmap part;
  TIOParams pp;
  TMemoryStream s;
  s.WriteBuffer(jpeg.data(), int64_t(jpeg.size()));
  s.SetPosition(0);
  bool aborting = false;
  TProgressRec rec;
  rec.Aborting = &aborting;
  // Stopping at MaxRows leaves the image unfinished on purpose. It must return exactly the rows
  // asked for and not be reported as an abort.
  EXPECT_EQ(
      ReadJpegFromStream(&s, &part, &pp,
                         {.ReadMetadata = true, .ReadICCProfile = true, .MaxRows = 10, .Progress = &rec}),
      10);
  EXPECT_FALSE(aborting);

  // An abort asked for at a progress report stops the rows and reports the read as failed.
  s.SetPosition(0);
  // The flag works both ways: the callback sets it to ask for a stop, and the reader sets it to
  // report failure. At 50 percent of 96 rows at least 48 are done, and stopping there keeps the
  // count below 96.
  rec.OnProgress = [&](TObject*, int32_t per) {
    if (per >= 50) aborting = true;
  };
  const int32_t rows =
      ReadJpegFromStream(&s, &part, &pp, {.ReadMetadata = true, .ReadICCProfile = true, .Progress = &rec});
  EXPECT_TRUE(aborting);
  EXPECT_GE(rows, 48);
  EXPECT_LT(rows, 96);
}

TEST_F(JpegRead, DatastreamsOfTooManyScansAreRefused) {
  // The last scan of a progressive file repeated: the library only warns about such scans, and
  // each costs a pass over the whole image.
  const Bytes base = Cjpeg(MakePhoto(64, 64), {"-progressive"});
  size_t lastScan = 0;
  for (size_t i = 2; i + 1 < base.size(); ++i)
    if (base[i] == 0xFF && base[i + 1] == 0xDA) lastScan = i;
  ASSERT_GT(lastScan, 0u);
  ASSERT_EQ(base[base.size() - 2], 0xFF);
  ASSERT_EQ(base[base.size() - 1], 0xD9);
  const Bytes scan(base.begin() + long(lastScan), base.end() - 2);
  // Puts n copies of the last scan before the end marker. The copies need no tables of their own,
  // because those the scan uses were defined earlier in the file and stay loaded.
  auto withExtraScans = [&](int32_t n) {
    Bytes j(base.begin(), base.end() - 2);
    for (int32_t i = 0; i < n; ++i) j.insert(j.end(), scan.begin(), scan.end());
    j.insert(j.end(), {0xFF, 0xD9});
    return j;
  };
  // A few repeats still decode as the library alone decodes them; hundreds are refused.
  const Bytes some = withExtraScans(20);
  TIEBitmap b;
  TIOParams p;
  ASSERT_FALSE(Decode(some, b, p));
  EXPECT_EQ(FromBitmap(b), LibjpegDecode(some, JCS_RGB));
  EXPECT_GE(p.JPEG_WarningTot(), 1);
  TIEBitmap bomb;
  TIOParams pb;
  EXPECT_TRUE(Decode(withExtraScans(600), bomb, pb));
}

// A stream that fails after a number of bytes, as a disk or network error would.
class TFailingStream : public TMemoryStream {
public:
  explicit TFailingStream(int64_t FailAt) : fFailAt(FailAt) {}
  int64_t Read(void* Buffer, int64_t Count) override {
    // The check uses the requested count, not the bytes left, so a request that would cross the
    // limit fails as a whole and delivers nothing.
    if (Position() + Count > fFailAt) throw EIEException("read failed");
    return TMemoryStream::Read(Buffer, Count);
  }
  int64_t Write(const void* Buffer, int64_t Count) override {
    if (Size() + Count > fFailAt) throw EIEException("write failed");
    return TMemoryStream::Write(Buffer, Count);
  }

private:
  int64_t fFailAt;
};

TEST_F(JpegRead, StreamExceptionsInsideTheLibraryEndTheReadCleanly) {
  // Large enough that the library asks for data more than once.
  const Image photo = MakePhoto(700, 500);
  const Bytes jpeg = Cjpeg(photo, {"-quality", "100"});
  ASSERT_GT(jpeg.size(), 3 * 65536u);
  TFailingStream f(70000);
  // The qualified call goes past the override, which would throw here because the file is larger
  // than the 70000-byte limit.
  f.TMemoryStream::Write(jpeg.data(), int64_t(jpeg.size()));
  f.SetPosition(0);
  TIEBitmap b;
  TIOParams p;
  bool aborting = false;
  TProgressRec rec;
  rec.Aborting = &aborting;
  // The exception arises in a read made on behalf of the C library. It must not leave the reader,
  // and the caller sees it only as the abort flag.
  EXPECT_NO_THROW(ReadJpegFromStream(&f, &b, &p, {.ReadMetadata = true, .Progress = &rec}));
  EXPECT_TRUE(aborting);
}

TEST_F(JpegRead, ImagesBeyondThePixelLimitAreRefusedBeforeAllocation) {
  TIEGlobalSettings* s = GetGlobalSettings();
  // The limit is global, so it is put back at the end. The checks in between use EXPECT_ and
  // ADD_FAILURE, which do not return from the test, so a failed one does not skip the restore.
  const int64_t old = s->MaxImagePixels();
  s->SetMaxImagePixels(1000);
  const Bytes jpeg = Cjpeg(MakePhoto(40, 30), {});
  TIEBitmap b;
  TIOParams p;
  // Unlike corrupt data, which only sets the flag, an image over the limit is reported by an
  // exception. Here 40 x 30 is 1200 pixels against a limit of 1000, while the read at 1/2 below
  // needs only 20 x 15 = 300.
  try {
    Decode(jpeg, b, p);
    ADD_FAILURE() << "the limit must be reported";
  } catch (const EIEException& e) {
    EXPECT_NE(std::string(e.what()).find("exceed the limit of 1000 pixels"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(b.IsEmpty());
  // At 1/2 the image fits; the header alone is always read.
  TIOParams half;
  half.SetJPEG_Scale(ioJPEG_HALF);
  EXPECT_FALSE(Decode(jpeg, b, half));
  EXPECT_EQ(b.Width(), 20);
  TIOParams head;
  EXPECT_FALSE(Decode(jpeg, b, head, true));
  EXPECT_EQ(head.Width(), 40);
  s->SetMaxImagePixels(old);
}

TEST_F(JpegRead, WithoutAnExifThumbnailTheImageComesReducedToCover300) {
  const Bytes jpeg = Cjpeg(MakePhoto(1200, 900), {});
  TIEBitmap b;
  TIOParams p;
  p.SetJPEG_GetExifThumbnail(true);
  ASSERT_FALSE(Decode(jpeg, b, p));
  // A quarter of 1200 x 900 is 300 x 225, which just covers the wanted 300; an eighth would be
  // only 150 wide. The reduction is internal to this read, so the caller's scale setting must
  // still be ioJPEG_FULLSIZE afterwards.
  EXPECT_EQ(b.Width(), 300);
  EXPECT_EQ(b.Height(), 225);
  EXPECT_EQ(p.OriginalWidth(), 1200);
  EXPECT_TRUE(p.JPEG_GetExifThumbnail());
  EXPECT_EQ(p.JPEG_Scale(), ioJPEG_FULLSIZE);
}

// ---- Through the registry and the I/O component ----

TEST_F(JpegRead, TVevozAdIOLoadsFilesAndStreams) {
  RegistryScope reg;
  const Image photo = MakePhoto(77, 51);
  const Bytes jpeg = Cjpeg(photo, {});
  Image ref;
  ASSERT_TRUE(Djpeg(jpeg, {}, ref));
  // A JPEG named as a PNG is found by its content.
  for (const char* name : {"a.jpg", "b.png"}) {
    const std::string path = fDir.File(name);
    WriteFileBytes(path, jpeg);
    TVevozAdIO io;
    ASSERT_TRUE(io.LoadFromFile(path, true)) << name;
    EXPECT_EQ(FromBitmap(*io.IEBitmap()), ref);
    EXPECT_EQ(io.Params()->FileType(), iofJPEG);
    // A file without a density unit leaves the default resolution after loading through the
    // component, where a direct read of the header gives the bare 1 x 1.
    EXPECT_EQ(io.Params()->DpiX(), GetGlobalSettings()->DefaultDpiX()); // cjpeg's 1:1 aspect
  }
  TMemoryStream s;
  s.WriteBuffer(jpeg.data(), int64_t(jpeg.size()));
  s.SetPosition(0);
  // The stream is not rewound between detection and loading, so this also checks that looking at
  // the content does not spoil the load that follows.
  EXPECT_EQ(FindFileFormatFromContent(&s), iofJPEG);
  TVevozAdIO io;
  ASSERT_TRUE(io.LoadFromStream(&s));
  EXPECT_EQ(FromBitmap(*io.IEBitmap()), ref);
  // A corrupt file fails as a load, without an exception.
  Bytes bad = jpeg;
  bad.resize(200);
  std::fill(bad.begin() + 20, bad.end(), 0xFF);
  WriteFileBytes(fDir.File("bad.jpg"), bad);
  TVevozAdIO io2;
  EXPECT_FALSE(io2.LoadFromFileJpeg(fDir.File("bad.jpg")));
}

// Frames no decoder of ours takes fail with what they are, named from the frame header; 8-bit
// arithmetic-coded frames decode, and so do 12-bit Huffman-coded and lossless ones (through the
// high-precision decoders).
TEST_F(JpegRead, UndecodableFramesSayWhatTheyAre) {
  RegistryScope reg;
  struct TCase {
    const char* File;
    const char* Reason; // empty: it loads
  } cases[] = {
      {"extended_huffman/32x32x12_ycbcr_interleaved.jpg", ""},
      {"extended_arithmetic/32x32x12_grayscale.jpg", "JPEG: 12-bit arithmetic-coded extended JPEG is not supported"},
      {"progressive_arithmetic/8x8x12_grayscale_gray.jpg",
       "JPEG: 12-bit arithmetic-coded progressive JPEG is not supported"},
      {"lossless_huffman/32x32x8_grayscale_predictor4.jpg", ""},
      {"lossless_huffman/32x32x16_grayscale.jpg", ""},
      {"lossless_arithmetic/32x32x10_grayscale.jpg", "JPEG: 10-bit arithmetic-coded lossless JPEG is not supported"},
      {"extended_arithmetic/32x32x8_ycbcr.jpg", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.File);
    TVevozAdIO io;
    const bool ok = io.LoadFromFile(std::string(PIXMORA_TESTDATA) + "/jpeg/jpegsuite/" + c.File, true);
    // An empty reason means the file must load and leave no error text. Otherwise the load must
    // fail with exactly this text.
    EXPECT_EQ(ok, !*c.Reason);
    EXPECT_EQ(io.LastError(), c.Reason);
  }
}

// A memory stream that adds up the bytes read from it.
class TCountingReads : public TMemoryStream {
public:
  int64_t Read(void* Buffer, int64_t Count) override {
    const int64_t n = TMemoryStream::Read(Buffer, Count);
    // A negative result would stand for a failed read and must not lower the total.
    Bytes += std::max<int64_t>(n, 0);
    return n;
  }
  // Inside this class the name hides the Bytes buffer type used in the rest of the tests.
  int64_t Bytes = 0;
};

TEST_F(JpegRead, FilesLargerThanOneBufferLoadWholeScaledCutAndFollowedByOtherBytes) {
  // A file several read buffers long comes in one read: each way of reading it still gives
  // djpeg's pixels, and a cut one decodes whole with a warning, as a short file does.
  RegistryScope reg;
  const Bytes jpeg = Cjpeg(MakePhoto(900, 700), {"-quality", "100"});
  ASSERT_GT(jpeg.size(), 3 * 65536u);
  Image full, eighth;
  ASSERT_TRUE(Djpeg(jpeg, {}, full));
  ASSERT_TRUE(Djpeg(jpeg, {"-scale", "1/8"}, eighth));
  Bytes trailed = jpeg;
  // The end marker is followed by 100000 bytes that belong to no JPEG, so the reader must stop at
  // the end of the image and not at the end of the file.
  trailed.insert(trailed.end(), 100000, 0x5A);
  const struct {
    const char* Name;
    const Bytes* Data;
    bool Reduced;
  } cases[] = {{"whole.jpg", &jpeg, false}, {"eighth.jpg", &jpeg, true}, {"trailed.jpg", &trailed, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteFileBytes(fDir.File(c.Name), *c.Data);
    TVevozAdIO io;
    // The 900 x 700 photo fitted into 100 x 100 is about 100 x 78. A reduction to 1/8 gives 113 x
    // 88 and still covers it, so the result must equal djpeg's at that scale.
    if (c.Reduced) io.Params()->OptimizeLoadingParams(100, 100, false);
    ASSERT_TRUE(io.LoadFromFile(fDir.File(c.Name), true));
    EXPECT_EQ(FromBitmap(*io.IEBitmap()), c.Reduced ? eighth : full);
  }
  const Bytes cut(jpeg.begin(), jpeg.begin() + long(jpeg.size() * 2 / 3));
  WriteFileBytes(fDir.File("cut.jpg"), cut);
  TVevozAdIO io;
  EXPECT_TRUE(io.LoadFromFileJpeg(fDir.File("cut.jpg")));
  EXPECT_EQ(io.IEBitmap()->Height(), 700);
  EXPECT_GE(io.Params()->JPEG_WarningTot(), 1);
  // Reading the parameters alone does not read the whole file.
  TCountingReads s;
  s.WriteBuffer(jpeg.data(), int64_t(jpeg.size()));
  s.SetPosition(0);
  TIEBitmap none;
  TIOParams p;
  bool aborting = false;
  TProgressRec rec;
  rec.Aborting = &aborting;
  ReadJpegFromStream(&s, &none, &p, {.ParamsOnly = true, .ReadMetadata = true, .Progress = &rec});
  EXPECT_EQ(p.Width(), 900);
  // The file is longer than three blocks of 65536 bytes, so staying under two shows that a
  // parameters-only read does not fetch the file as a whole.
  EXPECT_LT(s.Bytes, 2 * 65536);
}

// Every sample file loads or fails cleanly; what djpeg decodes cleanly we decode to the same pixels.
TEST_F(JpegRead, SampleFilesLoadOrFailCleanly) {
  RegistryScope reg;
  const fs::path root = PIXMORA_TESTDATA;
  int32_t files = 0, loaded = 0, compared = 0;
  for (const char* dir : {"jpeg", "malformed/jpeg"}) {
    ASSERT_TRUE(fs::exists(root / dir)) << (root / dir);
    for (const auto& f : fs::recursive_directory_iterator(root / dir)) {
      if (!f.is_regular_file()) continue;
      std::string ext = f.path().extension().string();
      std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
      if (ext != ".jpg" && ext != ".jpeg" && ext != ".mpo") continue;
      SCOPED_TRACE(f.path().string());
      ++files;
      TVevozAdIO io;
      bool ok = false;
      // A file may be refused by a false result or by an exception. Either counts as a clean
      // failure, provided the exception carries a message.
      try {
        ok = io.LoadFromFileJpeg(f.path().string());
      } catch (const EIEException& e) {
        EXPECT_GT(std::strlen(e.what()), 0u);
      }
      loaded += ok;
      // What djpeg decodes without a complaint we decode to the same pixels (CMYK aside: the
      // conversion to RGB is ours).
      Image ref;
      // Files that djpeg rejects or complains about have no reference, so for them it is enough
      // that loading neither crashed nor threw something else. They are already counted in files
      // and loaded at this point.
      if (!Djpeg(ReadFileBytes(f.path().string()), {}, ref)) continue;
      ASSERT_TRUE(ok);
      const TIOJPEGColorspace cs = io.Params()->JPEG_ColorSpace();
      if (cs == ioJPEG_CMYK || cs == ioJPEG_YCbCrK) continue;
      Image ours = FromBitmap(*io.IEBitmap());
      // djpeg gives one channel for a grey file and the component loads three, so the first
      // channel is taken for the comparison.
      if (ref.C == 1) {
        Image g{ours.W, ours.H, 1, {}};
        for (size_t i = 0; i < ours.Px.size(); i += 3) g.Px.push_back(ours.Px[i]);
        ours = g;
      }
      EXPECT_EQ(ours, ref);
      ++compared;
    }
  }
  // These minimums keep the test from passing with nothing checked, for example when the samples
  // are missing or djpeg turns down the files.
  EXPECT_GT(files, 300);
  EXPECT_GE(loaded, compared);
  EXPECT_GT(compared, 150);
}

} // namespace
