// JPEG stream tools (start search, length, IPTC and EXIF injection, quality estimate) and the
// lossless transforms, checked against cjpeg/jpegtran (libjpeg-turbo-progs), exiv2 and exiftool,
// and run over every sample JPEG under the sanitizers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "codecs/exif.h"
#include "codecs/jpeg.h"
#include "codecs/jpeg_tools.h"
#include "codecs/jpeg_tools_lossless.h"
#include "core/progress.h"
#include "io/io_params.h"
#include "io/io_routines.h"
#include "io/iptc.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"
#include "jpeg_test_support.h"
#include "support/temp_files.h"
#include "support/tool_runner.h"

using namespace pixtest;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// ---- Helpers ----

Bytes Contents(TMemoryStream& M) {
  const auto* p = static_cast<const uint8_t*>(M.Memory());
  return p ? Bytes(p, p + M.Size()) : Bytes();
}

void Fill(TMemoryStream& M, const Bytes& D) {
  M.Clear();
  if (!D.empty()) M.WriteBuffer(D.data(), int64_t(D.size()));
  M.SetPosition(0);
}

struct Segment {
  uint8_t Code;
  Bytes Data;
};

Bytes SegmentBytes(uint8_t Code, const Bytes& Payload) {
  const size_t len = Payload.size() + 2;
  Bytes b = {0xFF, Code, uint8_t(len >> 8), uint8_t(len)};
  b.insert(b.end(), Payload.begin(), Payload.end());
  return b;
}

// The segments after SOI up to the first frame header or scan.
std::vector<Segment> Segments(const Bytes& J) {
  std::vector<Segment> r;
  size_t p = 2;
  while (p + 4 <= J.size() && J[p] == 0xFF) {
    const uint8_t code = J[p + 1];
    if ((code >= 0xC0 && code <= 0xC3) || code == 0xDA) break;
    const size_t len = size_t(J[p + 2]) << 8 | J[p + 3];
    if (len < 2 || p + 2 + len > J.size()) break;
    r.push_back({code, Bytes(J.begin() + long(p + 4), J.begin() + long(p + 2 + len))});
    p += 2 + len;
  }
  return r;
}

std::vector<uint8_t> Codes(const Bytes& J) {
  std::vector<uint8_t> r;
  for (const Segment& s : Segments(J)) r.push_back(s.Code);
  return r;
}

// Inserts segments right after SOI.
Bytes WithSegments(const Bytes& J, const std::vector<Segment>& Segs) {
  Bytes out(J.begin(), J.begin() + 2);
  for (const Segment& s : Segs) {
    const Bytes b = SegmentBytes(s.Code, s.Data);
    out.insert(out.end(), b.begin(), b.end());
  }
  out.insert(out.end(), J.begin() + 2, J.end());
  return out;
}

// Everything from the first DQT on (the coded image, unchanged by the injectors).
Bytes FromFirstDQT(const Bytes& J) {
  for (size_t p = 2; p + 1 < J.size(); ++p)
    if (J[p] == 0xFF && J[p + 1] == 0xDB) return Bytes(J.begin() + long(p), J.end());
  return {};
}

Bytes Text(const std::string& S) {
  return Bytes(S.begin(), S.end());
}

// SOI, the given segments, then J from its first DQT on.
Bytes Rebuild(const Bytes& J, const std::vector<Segment>& Segs) {
  Bytes out = {0xFF, 0xD8};
  for (const Segment& s : Segs) {
    const Bytes b = SegmentBytes(s.Code, s.Data);
    out.insert(out.end(), b.begin(), b.end());
  }
  const Bytes rest = FromFirstDQT(J);
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

const Bytes kExifPayload = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0};

class JpegToolsTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(fDir.Ok());
    fDir.UseAsConfigHome();
  }
  // A test may leave read-only files behind; they must go with the folder.
  void TearDown() override {
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(fDir.Path(), ec))
      fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  std::string Path(const std::string& Name) const { return fDir.File(Name); }

  // A photo-like W x H picture through cjpeg with the given options.
  Bytes MakeJpeg(int32_t W, int32_t H, const std::vector<std::string>& Options, bool Grey = false) {
    const int32_t c = Grey ? 1 : 3;
    std::string pnm = std::string(Grey ? "P5" : "P6") + "\n" + std::to_string(W) + " " + std::to_string(H) + "\n255\n";
    uint32_t seed = 99;
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x)
        for (int32_t k = 0; k < c; ++k) {
          seed = seed * 1664525u + 1013904223u;
          const int32_t v = (x * (k + 2) * 255 / W + y * (3 - k) * 255 / H) / 2 + int32_t(seed >> 29) - 4;
          pnm += char(std::clamp(((x / 9 + y / 7) % 4 == 0) ? 255 - v : v, 0, 255));
        }
    const std::string in = Path("src.pnm");
    WriteFileText(in, pnm);
    std::vector<std::string> args = {"cjpeg"};
    args.insert(args.end(), Options.begin(), Options.end());
    args.push_back(in);
    const TToolResult run = RunTool(args);
    EXPECT_TRUE(Succeeded(run)) << "cjpeg failed";
    return Bytes(run.Out.begin(), run.Out.end());
  }

  TTempDir fDir{"pixmora-jpegtools"};
};

// ---- FindJpegStart and GetJpegStreamLength ----

TEST_F(JpegToolsTest, FindJpegStartSearches150Positions) {
  const Bytes soi = {0xFF, 0xD8, 0xFF, 0xE0};
  struct Case {
    size_t Offset;
    bool Search;
    int64_t Want;
  };
  for (const Case& c : {Case{0, true, 0}, {149, true, 149}, {150, true, -1}, {0, false, 0}, {1, false, -1}}) {
    Bytes b(c.Offset, 0xFF); // leading fill bytes must not confuse it
    b.insert(b.end(), soi.begin(), soi.end());
    TMemoryStream m;
    Fill(m, b);
    EXPECT_EQ(FindJpegStart(&m, c.Search), c.Want) << c.Offset;
    EXPECT_EQ(m.Position(), 0);
  }
  // From a later position, and on a stream shorter than three bytes.
  TMemoryStream m;
  Fill(m, {1, 2, 0xFF, 0xD8, 0xFF});
  m.SetPosition(1);
  EXPECT_EQ(FindJpegStart(&m, true), 2);
  EXPECT_EQ(m.Position(), 1);
  Fill(m, {0xFF, 0xD8});
  EXPECT_EQ(FindJpegStart(&m, true), -1);
}

TEST_F(JpegToolsTest, StreamLengthEndsAtTheEndOfImage) {
  ASSERT_TRUE(ToolAvailable("cjpeg", "libjpeg-turbo-progs"));
  const Bytes jpeg = MakeJpeg(40, 30, {"-restart", "1"});
  Bytes b = {'x', 'y', 'z'};
  b.insert(b.end(), jpeg.begin(), jpeg.end());
  b.insert(b.end(), {0xFF, 0xD9, 'j', 'u', 'n', 'k'});
  TMemoryStream m;
  Fill(m, b);
  m.SetPosition(3);
  EXPECT_EQ(GetJpegStreamLength(&m), int64_t(jpeg.size()));
  EXPECT_EQ(m.Position(), 3);

  // Fill bytes before the end-of-image marker; a datastream without one runs to the end.
  Fill(m, {0xFF, 0xD8, 0x11, 0xFF, 0xFF, 0xD9, 0x00});
  EXPECT_EQ(GetJpegStreamLength(&m), 6);
  Fill(m, {0xFF, 0xD8, 0x11, 0x22});
  EXPECT_EQ(GetJpegStreamLength(&m), 4);
  // A segment length below 2 is corrupt: the scan stops there instead of going backwards.
  Fill(m, {0xFF, 0xD8, 0xFF, 0xFE, 0x00, 0x00, 0xFF, 0xD9});
  EXPECT_EQ(GetJpegStreamLength(&m), 6);
  Fill(m, {0xFF, 0xD8, 0xFF, 0xFE, 0x00, 0x01, 0xFF, 0xD9});
  EXPECT_EQ(GetJpegStreamLength(&m), 6);
  // A segment that claims more than there is.
  Fill(m, {0xFF, 0xD8, 0xFF, 0xE1, 0x7F, 0xFF, 0x01});
  EXPECT_EQ(GetJpegStreamLength(&m), 7);
}

// ---- IPTC injection ----

class JpegInjectTest : public JpegToolsTest {
protected:
  void SetUp() override {
    JpegToolsTest::SetUp();
    ASSERT_TRUE(ToolAvailable("cjpeg", "libjpeg-turbo-progs"));
    fPlain = MakeJpeg(24, 16, {}); // SOI, APP0 (JFIF), DQT, ...
    ASSERT_EQ(Codes(fPlain).front(), 0xE0);
    fJfif = Segments(fPlain).front().Data;
  }
  bool InjectIptc(const Bytes& In, TIEIPTCInfoList& L, Bytes& Out, std::vector<int32_t>* Percents = nullptr) {
    TMemoryStream in, out;
    Fill(in, In);
    bool aborting = false;
    TProgressRec rec = IEInitProgressRec(nullptr, nullptr, aborting);
    if (Percents) rec.OnProgress = [Percents](TObject*, int32_t p) { Percents->push_back(p); };
    const bool ok = InjectJpegIptcMarker(&in, &out, &L, rec);
    Out = Contents(out);
    return ok;
  }
  Bytes fPlain, fJfif;
};

TEST_F(JpegInjectTest, IptcLandsBetweenApp1AndDQT) {
  const Bytes in = Rebuild(fPlain, {{0xE0, fJfif}, {0xE1, kExifPayload}});
  TIEIPTCInfoList l;
  l.AddStringItem(2, 120, "caption");
  Bytes out;
  std::vector<int32_t> percents;
  ASSERT_TRUE(InjectIptc(in, l, out, &percents));
  const std::vector<Segment> segs = Segments(out);
  ASSERT_GE(segs.size(), 4u);
  EXPECT_EQ(segs[0].Code, 0xE0);
  EXPECT_EQ(segs[1].Code, 0xE1);
  EXPECT_EQ(segs[2].Code, 0xED);
  EXPECT_EQ(segs[2].Data, l.SaveToStandardBuffer(true));
  EXPECT_EQ(segs[3].Code, 0xDB);
  EXPECT_EQ(FromFirstDQT(out), FromFirstDQT(in));
  ASSERT_FALSE(percents.empty());
  EXPECT_EQ(percents.back(), 100);
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
}

TEST_F(JpegInjectTest, IptcReplacesInPlaceOrIsRemoved) {
  TIEIPTCInfoList old;
  old.AddStringItem(2, 5, "old");
  const Bytes in = Rebuild(fPlain, {{0xE0, fJfif}, {0xED, old.SaveToStandardBuffer(true)}, {0xE1, kExifPayload},
                                    {0xED, Text("second APP13")}});
  TIEIPTCInfoList l;
  l.AddStringItem(2, 5, "new");
  Bytes out;
  ASSERT_TRUE(InjectIptc(in, l, out));
  EXPECT_EQ(Codes(out), (std::vector<uint8_t>{0xE0, 0xED, 0xE1, 0xDB, 0xDB}));
  EXPECT_EQ(Segments(out)[1].Data, l.SaveToStandardBuffer(true));

  TIEIPTCInfoList empty;
  ASSERT_TRUE(InjectIptc(in, empty, out));
  EXPECT_EQ(Codes(out), (std::vector<uint8_t>{0xE0, 0xE1, 0xDB, 0xDB}));
  EXPECT_EQ(FromFirstDQT(out), FromFirstDQT(in));
}

TEST_F(JpegInjectTest, SegmentLengthsAreChecked) {
  // An empty comment (length 2) is copied as it is: nothing but its four bytes.
  const Bytes empty = WithSegments(fPlain, {{0xFE, {}}});
  TIEIPTCInfoList none;
  Bytes out;
  ASSERT_TRUE(InjectIptc(empty, none, out));
  EXPECT_EQ(out, empty);

  // Lengths below 2 stop the copy with a false answer.
  for (uint8_t len : {0, 1}) {
    Bytes bad(fPlain.begin(), fPlain.begin() + 2);
    bad.insert(bad.end(), {0xFF, 0xFE, 0x00, len});
    bad.insert(bad.end(), fPlain.begin() + 2, fPlain.end());
    EXPECT_FALSE(InjectIptc(bad, none, out)) << int(len);
    EXPECT_LT(out.size(), bad.size());
  }
  // An unexpected marker code stops it too.
  Bytes odd(fPlain.begin(), fPlain.begin() + 2);
  odd.insert(odd.end(), {0xFF, 0x05});
  odd.insert(odd.end(), fPlain.begin() + 2, fPlain.end());
  EXPECT_FALSE(InjectIptc(odd, none, out));
}

TEST_F(JpegInjectTest, IptcBlockTooLargeForASegmentIsRefused) {
  TIEIPTCInfoList l;
  const std::string big(70000, 'x');
  l.AddStringItem(2, 120, big);
  TMemoryStream in, out;
  Fill(in, fPlain);
  TProgressRec rec;
  EXPECT_THROW(InjectJpegIptcMarker(&in, &out, &l, rec), EIEException);
  EXPECT_EQ(out.Size(), 0);
}

TEST_F(JpegInjectTest, ToolsReadTheInjectedIptc) {
  ASSERT_TRUE(ToolAvailable("exiftool", "libimage-exiftool-perl"));
  ASSERT_TRUE(ToolAvailable("exiv2", "exiv2"));
  TIEIPTCInfoList l;
  l.AddStringItem(2, 120, "Injected caption");
  l.AddStringItem(2, 25, "alpha");
  l.AddStringItem(2, 25, "beta");
  Bytes out;
  ASSERT_TRUE(InjectIptc(fPlain, l, out));
  WriteFileBytes(Path("iptc.jpg"), out);
  TToolResult run = RunTool({"exiftool", "-s", "-IPTC:all", Path("iptc.jpg")});
  ASSERT_TRUE(Succeeded(run));
  EXPECT_NE(run.Out.find("Caption-Abstract                : Injected caption"), std::string::npos) << run.Out;
  EXPECT_NE(run.Out.find("Keywords                        : alpha, beta"), std::string::npos) << run.Out;
  run = RunTool({"exiv2", "-pi", Path("iptc.jpg")});
  ASSERT_TRUE(Succeeded(run));
  EXPECT_NE(run.Out.find("Injected caption"), std::string::npos) << run.Out;
  ASSERT_TRUE(Succeeded(RunTool({"djpeg", "-outfile", "/dev/null", Path("iptc.jpg")})));
}

// ---- EXIF injection ----

TEST_F(JpegInjectTest, ExifWithoutDataRemovesTheOldBlock) {
  const Bytes xmp = Text("http://ns.adobe.com/xap/1.0/");
  const Bytes in = Rebuild(fPlain, {{0xE0, fJfif}, {0xE1, kExifPayload}, {0xE1, xmp}});
  TIOParams p;
  TMemoryStream src, dst;
  Fill(src, in);
  TProgressRec rec;
  ASSERT_TRUE(InjectJpegExifMarker(&src, &dst, &p, rec));
  const Bytes out = Contents(dst);
  const std::vector<Segment> segs = Segments(out);
  ASSERT_GE(segs.size(), 3u);
  EXPECT_EQ(segs[0].Code, 0xE0);
  EXPECT_EQ(segs[1].Code, 0xE1);
  EXPECT_EQ(segs[1].Data, xmp); // the XMP block stays, the EXIF one is gone
  EXPECT_EQ(segs[2].Code, 0xDB);
  EXPECT_EQ(FromFirstDQT(out), FromFirstDQT(in));
}

TEST_F(JpegInjectTest, ExifNeedsAnApp0OrApp1) {
  // DQT right after SOI: the EXIF step is never reached.
  const Bytes in = Rebuild(fPlain, {});
  TIOParams p;
  TMemoryStream src, dst;
  Fill(src, in);
  TProgressRec rec;
  EXPECT_FALSE(InjectJpegExifMarker(&src, &dst, &p, rec));
  EXPECT_EQ(Contents(dst), in);
}

TEST_F(JpegInjectTest, ExifBlockReadsBackAndLeavesTheScanAlone) {
  TIOParams p;
  p.SetEXIF_HasEXIFData(true);
  p.SetEXIF_Make("Injected Make");
  p.SetEXIF_ISOSpeedRatings(0, 400);
  p.SetEXIF_UserCommentCode("");
  p.SetEXIF_UserComment("unicode text");
  p.SetEXIF_GPSVersionID("2.2.0.0");
  p.SetEXIF_GPSLongitudeRef("W");
  p.SetEXIF_GPSLongitudeDegrees(7);
  auto thumb = std::make_unique<TIEBitmap>(16, 12, ie24RGB);
  for (int32_t y = 0; y < 12; ++y)
    for (int32_t x = 0; x < 16; ++x)
      thumb->SetPixels(x, y, TRGB{uint8_t(x * 15), uint8_t(y * 20), 90});
  p.SetEXIF_Bitmap(std::move(thumb));
  TMemoryStream src, dst;
  Fill(src, fPlain);
  TProgressRec rec;
  ASSERT_TRUE(InjectJpegExifMarker(&src, &dst, &p, rec));
  const Bytes out = Contents(dst);
  // Everything from the tables on is copied as it was (the thumbnail has tables of its own).
  const Bytes tail = FromFirstDQT(fPlain);
  ASSERT_GT(out.size(), tail.size());
  EXPECT_TRUE(std::equal(tail.begin(), tail.end(), out.end() - std::ptrdiff_t(tail.size())));
  const std::vector<Segment> segs = Segments(out);
  ASSERT_GE(segs.size(), 2u);
  EXPECT_EQ(segs[1].Code, 0xE1);
  EXPECT_TRUE(IEIsEXIFHeader(segs[1].Data.data(), int32_t(segs[1].Data.size())));
  TIOParams r;
  ASSERT_TRUE(IELoadEXIFFromStandardBuffer(segs[1].Data.data(), int32_t(segs[1].Data.size()), &r, true));
  EXPECT_EQ(r.EXIF_Make(), "Injected Make");
  EXPECT_EQ(r.EXIF_ISOSpeedRatings(0), 400);
  EXPECT_EQ(r.EXIF_UserComment(), "unicode text");
  EXPECT_EQ(r.EXIF_GPSLongitudeRef(), "W");
  ASSERT_NE(r.EXIF_Bitmap(), nullptr);
  EXPECT_EQ(r.EXIF_Bitmap()->Width(), 16);
  const std::string f = Path("exif.jpg");
  WriteFileBytes(f, out.data(), out.size());
  if (!HaveTool("exiftool")) GTEST_SKIP() << "exiftool missing";
  const TToolResult et = RunTool({"exiftool", "-a", "-G1", "-n", "-s", f});
  ASSERT_TRUE(Succeeded(et));
  for (const char* want : {"Make                            : Injected Make", "ISO                             : 400",
                           "UserComment                     : unicode text",
                           "GPSLongitudeRef                 : W", "Compression                     : 6"})
    EXPECT_NE(et.Out.find(want), std::string::npos) << want << "\n" << et.Out;
  const TToolResult tb = RunTool({"exiftool", "-b", "-ThumbnailImage", f});
  ASSERT_TRUE(Succeeded(tb));
  ASSERT_GE(tb.Out.size(), 4u);
  EXPECT_EQ(uint8_t(tb.Out[0]), 0xFF);
  EXPECT_EQ(uint8_t(tb.Out[1]), 0xD8);
}

// ---- Quality estimate ----

TEST_F(JpegToolsTest, QualityEstimateOfIjgFiles) {
  ASSERT_TRUE(ToolAvailable("cjpeg", "libjpeg-turbo-progs"));
  struct Case {
    std::vector<std::string> Options;
    bool Grey;
    std::vector<int32_t> Want;
  };
  const std::vector<Case> cases = {
      {{"-quality", "75"}, false, {75, 75}},
      {{"-quality", "90"}, false, {90, 90}},
      {{"-quality", "10", "-baseline"}, false, {12, 17}}, // values capped at 255
      {{"-quality", "10"}, false, {10, 10}},              // 16-bit tables
      {{"-quality", "100"}, false, {100, 100}},           // all ones
      {{"-quality", "50", "-progressive"}, false, {50, 50}},
      {{"-quality", "75"}, true, {75}},
  };
  for (const Case& c : cases) {
    const Bytes j = MakeJpeg(16, 16, c.Options, c.Grey);
    TMemoryStream m;
    Fill(m, j);
    std::vector<int32_t> q;
    const int32_t n = EstimateJpegQuality(&m, q);
    ASSERT_EQ(q.size(), 15u);
    ASSERT_EQ(n, int32_t(c.Want.size())) << c.Options[1];
    EXPECT_EQ(std::vector<int32_t>(q.begin(), q.begin() + n), c.Want) << c.Options[1];
  }
}

TEST_F(JpegToolsTest, QualityEstimateOfOddStreams) {
  std::vector<int32_t> q;
  TMemoryStream m;
  Fill(m, {0xFF, 0xD8, 0xFF, 0xD9, 0xFF, 0xDB, 0x00, 0x43}); // ends before any DQT
  EXPECT_EQ(EstimateJpegQuality(&m, q), 0);
  EXPECT_EQ(q.size(), 15u);
  Fill(m, {});
  EXPECT_EQ(EstimateJpegQuality(&m, q), 0);
  // A DQT cut inside its first table, one with an unknown table id, and a corrupt length before it.
  Fill(m, {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x00, 1, 1, 1});
  EXPECT_EQ(EstimateJpegQuality(&m, q), 0);
  Bytes other = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x02};
  other.insert(other.end(), 64, 1);
  Fill(m, other);
  EXPECT_EQ(EstimateJpegQuality(&m, q), 0);
  Fill(m, {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x01, 0xFF, 0xDB, 0x00, 0x43, 0x00});
  EXPECT_EQ(EstimateJpegQuality(&m, q), 0);
  // 16-bit luminance table of twice the standard values: scale 200 -> quality 25.
  static const uint16_t k1[64] = {16, 11, 12, 14, 12, 10, 16, 14, 13, 14, 18, 17, 16, 19, 24, 40,
                                  26, 24, 22, 22, 24, 49, 35, 37, 29, 40, 58, 51, 61, 60, 57, 51,
                                  56, 55, 64, 72, 92, 78, 64, 68, 87, 69, 55, 56, 80, 109, 81, 87,
                                  95, 98, 103, 104, 103, 62, 77, 113, 121, 112, 100, 120, 92, 101, 103, 99};
  Bytes wide = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 2 + 1 + 128, 0x10};
  for (uint16_t v : k1) {
    wide.push_back(uint8_t((v * 2) >> 8));
    wide.push_back(uint8_t(v * 2));
  }
  Fill(m, wide);
  ASSERT_EQ(EstimateJpegQuality(&m, q), 1);
  EXPECT_EQ(q[0], 25);

  // Two tables in one segment (the standard ones: quality 50), then a scan, then a table that
  // belongs to no first scan.
  Bytes two = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 2 + 2 * 65, 0x00};
  two.insert(two.end(), std::begin(k1), std::end(k1));
  two.push_back(0x01);
  two.insert(two.end(), {17, 18, 18, 24, 21, 24, 47, 26, 26, 47, 99, 66, 56, 66});
  two.insert(two.end(), 50, 99);
  two.insert(two.end(), {0xFF, 0xDA, 0x00, 0x02, 0x12, 0x34, 0xFF, 0xDB, 0x00, 0x43, 0x00});
  two.insert(two.end(), 64, 1);
  Fill(m, two);
  ASSERT_EQ(EstimateJpegQuality(&m, q), 2);
  EXPECT_EQ(q[0], 50);
  EXPECT_EQ(q[1], 50);
  EXPECT_EQ(q[2], 0);
}

// ---- Lossless transforms against jpegtran ----

class JpegLosslessTest : public JpegToolsTest {
protected:
  void SetUp() override {
    JpegToolsTest::SetUp();
    ASSERT_TRUE(ToolAvailable("cjpeg", "libjpeg-turbo-progs"));
    ASSERT_TRUE(ToolAvailable("jpegtran", "libjpeg-turbo-progs"));
  }
  // jpegtran's output for the same file.
  Bytes Jpegtran(const Bytes& In, const std::vector<std::string>& Options) {
    WriteFileBytes(Path("in.jpg"), In);
    std::vector<std::string> args = {"jpegtran"};
    args.insert(args.end(), Options.begin(), Options.end());
    args.push_back(Path("in.jpg"));
    const TToolResult run = RunTool(args);
    EXPECT_TRUE(Succeeded(run));
    return Bytes(run.Out.begin(), run.Out.end());
  }
  // Ours; empty on failure.
  static Bytes Transform(const Bytes& In, uint8_t T, uint8_t Copy = 0, TRect Crop = {}, bool Grey = false) {
    TMemoryStream src, dst;
    Fill(src, In);
    if (!JpegLosslessTransformStreams(&src, &dst, T, Grey, Copy, Crop, false)) return {};
    return Contents(dst);
  }
};

struct TTransformCase {
  uint8_t Code;
  std::vector<std::string> Options;
};

const std::vector<TTransformCase> kTransforms = {
    {0, {}},
    {2, {"-flip", "horizontal"}},
    {3, {"-flip", "vertical"}},
    {4, {"-transpose"}},
    {5, {"-transverse"}},
    {6, {"-rotate", "90"}},
    {7, {"-rotate", "180"}},
    {8, {"-rotate", "270"}},
};

TEST_F(JpegLosslessTest, TransformsEqualJpegtran) {
  struct Source {
    const char* Name;
    int32_t W, H;
    std::vector<std::string> Options;
    bool Grey;
  };
  // Odd sizes, so every transform meets partial MCUs at the edges.
  const std::vector<Source> sources = {
      {"4:2:0", 75, 53, {}, false},
      {"4:4:4", 41, 27, {"-sample", "1x1"}, false},
      {"4:2:2", 37, 45, {"-sample", "2x1"}, false},
      {"grey", 30, 19, {}, true},
      {"restart", 50, 33, {"-restart", "1"}, false},
      {"tiny", 5, 3, {}, false},
  };
  for (const Source& s : sources) {
    const Bytes in = MakeJpeg(s.W, s.H, s.Options, s.Grey);
    for (const TTransformCase& t : kTransforms) {
      std::vector<std::string> opts = {"-copy", "none", "-trim"};
      opts.insert(opts.end(), t.Options.begin(), t.Options.end());
      const Bytes ours = Transform(in, t.Code);
      ASSERT_FALSE(ours.empty()) << s.Name << " transform " << int(t.Code);
      EXPECT_EQ(ours, Jpegtran(in, opts)) << s.Name << " transform " << int(t.Code);
    }
  }
}

// Two turns or flips one after the other give the very datastream of the one transform they
// compose to (a picture of whole blocks, so nothing is trimmed); a crop composes to nothing.
TEST_F(JpegLosslessTest, ComposedTransformsEqualTheTwoInTurn) {
  const Bytes in = MakeJpeg(48, 32, {});
  for (const TTransformCase& first : kTransforms)
    for (const TTransformCase& then : kTransforms) {
      SCOPED_TRACE(std::to_string(first.Code) + " then " + std::to_string(then.Code));
      const int32_t both = IEComposeLosslessTransforms(first.Code, then.Code);
      ASSERT_GE(both, 0);
      ASSERT_NE(both, kLosslessCrop);
      EXPECT_EQ(Transform(in, uint8_t(both)), Transform(Transform(in, first.Code), then.Code));
    }
  for (const int32_t bad : {kLosslessCrop, -1, 9})
    for (const TTransformCase& t : kTransforms) {
      EXPECT_EQ(IEComposeLosslessTransforms(bad, t.Code), -1) << bad;
      EXPECT_EQ(IEComposeLosslessTransforms(t.Code, bad), -1) << bad;
    }
}

// The transform of an EXIF orientation gives the picture the reader shows upright when it applies
// that orientation to the pixels (within the decoder's rounding, which differs between a block and
// its turned copy).
TEST_F(JpegLosslessTest, OrientationTransformsShowThePictureAsTheReaderTurnsIt) {
  jpegtest::RegistryScope registry;
  const Bytes in = MakeJpeg(48, 32, {}, true);
  auto decode = [](const Bytes& J, TIEBitmap& B) {
    TMemoryStream m;
    Fill(m, J);
    TIOParams p;
    p.SetEnableAdjustOrientation(false);
    bool aborting = false;
    TProgressRec progress;
    progress.Aborting = &aborting;
    IEJpegRegistryRead(&m, &B, &p, progress, false);
    ASSERT_FALSE(aborting);
  };
  TIEBitmap stored;
  decode(in, stored);
  for (int32_t o = 1; o <= 8; ++o) {
    SCOPED_TRACE(o);
    TIEBitmap turned;
    turned.Assign(&stored);
    IEAdjustEXIFOrientation(&turned, o);
    TIEBitmap transformed;
    decode(Transform(in, uint8_t(IEExifOrientationTransform(o))), transformed);
    ASSERT_EQ(transformed.Width(), turned.Width());
    ASSERT_EQ(transformed.Height(), turned.Height());
    int worst = 0;
    for (int32_t y = 0; y < turned.Height(); ++y)
      for (int32_t x = 0; x < turned.Width(); ++x)
        worst = std::max(worst, std::abs(int(turned.GetPixels(x, y).r) - int(transformed.GetPixels(x, y).r)));
    EXPECT_LE(worst, 2);
  }
  for (const int32_t none : {0, 9, -1}) EXPECT_EQ(IEExifOrientationTransform(none), 0);
}

// The width and height of a datastream's frame header.
std::pair<int32_t, int32_t> FrameSize(const Bytes& J) {
  for (size_t i = 2; i + 8 < J.size(); ++i)
    if (J[i] == 0xFF && (J[i + 1] == 0xC0 || J[i + 1] == 0xC1 || J[i + 1] == 0xC2))
      return {J[i + 7] << 8 | J[i + 8], J[i + 5] << 8 | J[i + 6]};
  return {0, 0};
}

TEST_F(JpegLosslessTest, CropTakesWholeIMCUs) {
  const Bytes in = MakeJpeg(75, 53, {}); // 4:2:0, iMCU 16 x 16
  struct Case {
    TRect Rect; // inclusive right and bottom
    int32_t W, H;
    const char* Geometry; // jpegtran's crop of the same whole iMCUs
  };
  const Case cases[] = {
      {{0, 0, 15, 15}, 16, 16, "16x16+0+0"},
      {{16, 16, 47, 47}, 32, 32, "32x32+16+16"},
      {{10, 10, 20, 20}, 32, 32, "32x32+0+0"},  // grown to the iMCUs it touches
      {{17, 33, 200, 200}, 64, 32, nullptr},    // clamped, whole iMCUs only
      {{0, 0, 74, 52}, 64, 48, "64x48+0+0"},     // the partial iMCUs go
  };
  for (const Case& c : cases) {
    const Bytes ours = Transform(in, 1, 0, c.Rect);
    ASSERT_FALSE(ours.empty()) << c.W << "x" << c.H;
    EXPECT_EQ(FrameSize(ours), std::make_pair(c.W, c.H));
    if (c.Geometry) {
      EXPECT_EQ(ours, Jpegtran(in, {"-copy", "none", "-crop", c.Geometry})) << c.Geometry;
    }
  }
  // 4:4:4 (iMCU 8 x 8): the same rectangle is 16 x 16 from (8, 8).
  const Bytes full = MakeJpeg(40, 40, {"-sample", "1x1"});
  const Bytes f = Transform(full, 1, 0, TRect{10, 10, 20, 20});
  EXPECT_EQ(FrameSize(f), std::make_pair(16, 16));
  EXPECT_EQ(f, Jpegtran(full, {"-copy", "none", "-crop", "16x16+8+8"}));
  // Offsets at or past the edge, negative, empty or reversed rectangles fail.
  for (const TRect& r : {TRect{75, 0, 80, 5}, TRect{0, 53, 5, 60}, TRect{-1, 0, 10, 10}, TRect{10, 10, 5, 20},
                         TRect{10, 10, 20, 9}})
    EXPECT_TRUE(Transform(in, 1, 0, r).empty()) << r.Left << "," << r.Top << "," << r.Right << "," << r.Bottom;
}

TEST_F(JpegLosslessTest, MarkerCopyAndGreyscaleEqualJpegtran) {
  const Bytes base = MakeJpeg(48, 32, {});
  const Bytes in = WithSegments(base, {{0xFE, Text("a comment")},
                                       {0xE1, Text("http://ns.adobe.com/xap/1.0/<x/>")},
                                       {0xE2, Text("ICC_PROFILE")}});
  struct Case {
    uint8_t Copy;
    const char* Option;
  };
  for (const Case& c : {Case{0, "none"}, {1, "comments"}, {2, "all"}}) {
    const Bytes ours = Transform(in, 6, c.Copy);
    EXPECT_EQ(ours, Jpegtran(in, {"-copy", c.Option, "-trim", "-rotate", "90"})) << c.Option;
  }
  const Bytes grey = Transform(in, 7, 0, {}, true);
  ASSERT_FALSE(grey.empty());
  EXPECT_EQ(grey, Jpegtran(in, {"-copy", "none", "-trim", "-grayscale", "-rotate", "180"}));
  // Only YCbCr and grey reduce to grey: CMYK fails.
  const Bytes cmyk = ReadFileBytes((fs::path(PIXMORA_TESTDATA) / "jpeg/twelvemonkeys/cmyk-sample.jpg").string());
  ASSERT_FALSE(cmyk.empty());
  EXPECT_FALSE(Transform(cmyk, 6).empty());
  EXPECT_TRUE(Transform(cmyk, 6, 0, {}, true).empty());

  // A leading EXIF block suppresses the output's own JFIF marker.
  const Bytes exifFirst = Rebuild(base, {{0xE1, kExifPayload}, {0xFE, Text("c")}});
  const Bytes withExif = Transform(exifFirst, 8, 2);
  EXPECT_EQ(Codes(withExif).front(), 0xE1);
  EXPECT_EQ(withExif, Jpegtran(exifFirst, {"-copy", "all", "-trim", "-rotate", "270"}));
}

TEST_F(JpegLosslessTest, SampleFilesEqualJpegtran) {
  // Real files: camera sampling (4:2:0, 4:2:2, 4:2:0 with a subsampled K), progressive and
  // arithmetic coding, CMYK/YCCK with Adobe markers, 16-bit tables, EXIF and ICC to copy along.
  const fs::path root = fs::path(PIXMORA_TESTDATA) / "jpeg";
  const char* const files[] = {
      "twelvemonkeys/srgb-exif-no-ifd1.jpg",     "twelvemonkeys/duplicate-component-ids.jpg",
      "pillow/iptc_roundUp.jpg",                 "pillow/app13-multiple.jpg",
      "twelvemonkeys/cmyk-sample.jpg",           "jpegsuite/progressive_arithmetic/32x32x8_cmyk_interleaved.jpg",
      "twelvemonkeys/jfif-16bit-dqt.jpg",        "twelvemonkeys/jfif-padded-segments.jpg",
  };
  struct Case {
    uint8_t Code;
    TRect Rect;
    std::vector<std::string> Options;
  };
  const Case cases[] = {
      {6, {}, {"-rotate", "90"}},
      {5, {}, {"-transverse"}},
      {1, {0, 0, 15, 15}, {"-crop", "16x16+0+0"}},
  };
  for (const char* name : files) {
    const Bytes in = ReadFileBytes((root / name).string());
    ASSERT_FALSE(in.empty()) << name;
    for (const Case& c : cases) {
      std::vector<std::string> opts = {"-copy", "all", "-trim"};
      opts.insert(opts.end(), c.Options.begin(), c.Options.end());
      const Bytes ours = Transform(in, c.Code, 2, c.Rect);
      ASSERT_FALSE(ours.empty()) << name << " transform " << int(c.Code);
      EXPECT_EQ(ours, Jpegtran(in, opts)) << name << " transform " << int(c.Code);
    }
  }
}

TEST_F(JpegLosslessTest, FailuresSetTheFlag) {
  TRect none;
  TMemoryStream src, dst;
  Fill(src, Text("this is not a JPEG file at all"));
  EXPECT_FALSE(JpegLosslessTransformStreams(&src, &dst, 6, false, 0, none, false));

  // A datastream that claims a huge image: refused by the pixel limit before any allocation.
  const Bytes huge = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x00, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                      1,    1,    1,    1,    1,    1,    1,    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                      1,    1,    1,    1,    1,    1,    1,    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0xFF,
                      0xC0, 0x00, 0x0B, 0x08, 0xFF, 0xDC, 0xFF, 0xDC, 0x01, 0x01, 0x11, 0x00};
  Fill(src, huge);
  dst.Clear();
  EXPECT_FALSE(JpegLosslessTransformStreams(&src, &dst, 7, false, 0, none, false));

  // The same failures with the thumbnail pass asked for: it never runs.
  Fill(src, huge);
  dst.Clear();
  EXPECT_FALSE(JpegLosslessTransformStreams(&src, &dst, 7, false, 0, none, true));
}

// ---- The EXIF thumbnail pass ----

// Everything after the leading application and comment segments: the coded image (an EXIF
// thumbnail brings tables of its own, so the first DQT may lie inside the EXIF block).
Bytes AfterAppSegments(const Bytes& J) {
  size_t p = 2;
  while (p + 4 <= J.size() && J[p] == 0xFF && ((J[p + 1] >= 0xE0 && J[p + 1] <= 0xEF) || J[p + 1] == 0xFE))
    p += 2 + (size_t(J[p + 2]) << 8 | J[p + 3]);
  return p < J.size() ? Bytes(J.begin() + long(p), J.end()) : Bytes();
}

// The mean absolute difference of two RGB images of the same size; 255 when the sizes differ.
double MeanDifference(const jpegtest::Image& A, const jpegtest::Image& B) {
  if (A.W != B.W || A.H != B.H || A.C != B.C || A.Px.empty()) return 255;
  int64_t sum = 0;
  for (size_t i = 0; i < A.Px.size(); ++i) sum += std::abs(int32_t(A.Px[i]) - int32_t(B.Px[i]));
  return double(sum) / double(A.Px.size());
}

// I reduced to W x H by averaging the source pixels each target pixel covers.
jpegtest::Image BoxReduce(const jpegtest::Image& I, int32_t W, int32_t H) {
  jpegtest::Image r{W, H, I.C, Bytes(size_t(W) * size_t(H) * size_t(I.C))};
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      const int32_t x0 = x * I.W / W, x1 = std::max(x0 + 1, (x + 1) * I.W / W);
      const int32_t y0 = y * I.H / H, y1 = std::max(y0 + 1, (y + 1) * I.H / H);
      for (int32_t c = 0; c < I.C; ++c) {
        int64_t sum = 0;
        for (int32_t v = y0; v < y1; ++v)
          for (int32_t u = x0; u < x1; ++u) sum += I.Px[(size_t(v) * size_t(I.W) + size_t(u)) * size_t(I.C) + size_t(c)];
        r.Px[(size_t(y) * size_t(W) + size_t(x)) * size_t(I.C) + size_t(c)] = uint8_t(sum / ((x1 - x0) * (y1 - y0)));
      }
    }
  return r;
}

class JpegThumbnailPassTest : public JpegLosslessTest {
protected:
  void SetUp() override {
    JpegLosslessTest::SetUp();
    ASSERT_TRUE(ToolAvailable("exiftool", "libimage-exiftool-perl"));
  }
  // A 4:2:0 photo of a size that is no multiple of the iMCU, with an EXIF block (orientation 6,
  // a make) whose thumbnail is a flat grey 40 x 24 picture nothing could be mistaken for.
  Bytes PhotoWithExif() {
    fPhoto = jpegtest::MakePhoto(100, 60);
    jpegtest::WritePNM(Path("photo.ppm"), fPhoto);
    const TToolResult run = RunTool({"cjpeg", "-quality", "95", Path("photo.ppm")});
    EXPECT_TRUE(Succeeded(run));
    TIOParams p;
    p.SetEXIF_HasEXIFData(true);
    p.SetEXIF_Make("Thumbnail test");
    p.SetEXIF_Orientation(6);
    auto thumb = std::make_unique<TIEBitmap>(40, 24, ie24RGB);
    thumb->Fill(double(0x808080)); // a grey TColor
    p.SetEXIF_Bitmap(std::move(thumb));
    TMemoryStream src, dst;
    Fill(src, Bytes(run.Out.begin(), run.Out.end()));
    TProgressRec rec;
    EXPECT_TRUE(InjectJpegExifMarker(&src, &dst, &p, rec));
    return Contents(dst);
  }
  static Bytes WithThumbnail(const Bytes& In, uint8_t T, uint8_t Copy, TRect Crop = {}) {
    TMemoryStream src, dst;
    Fill(src, In);
    if (!JpegLosslessTransformStreams(&src, &dst, T, false, Copy, Crop, true)) return {};
    return Contents(dst);
  }
  // The thumbnail exactly as stored in the file's EXIF block.
  Bytes StoredThumbnail(const Bytes& J) {
    WriteFileBytes(Path("thumb-of.jpg"), J);
    const TToolResult run = RunTool({"exiftool", "-b", "-ThumbnailImage", Path("thumb-of.jpg")});
    EXPECT_TRUE(Succeeded(run));
    return Bytes(run.Out.begin(), run.Out.end());
  }
  jpegtest::RegistryScope fRegistry; // the pass loads the result through the format table
  jpegtest::Image fPhoto;
};

TEST_F(JpegThumbnailPassTest, ThumbnailAndOrientationFollowTheTransform) {
  const Bytes in = PhotoWithExif();
  ASSERT_FALSE(in.empty());
  struct Case {
    uint8_t Code;
    TRect Rect;
    std::vector<std::string> Options; // jpegtran's form of the transform
    int32_t Orientation;              // what the result's EXIF says
  };
  const Case cases[] = {
      {0, {}, {}, 1},
      {1, {16, 16, 79, 47}, {"-crop", "64x32+16+16"}, 6}, // a crop keeps the orientation
      {2, {}, {"-flip", "horizontal"}, 1},
      {3, {}, {"-flip", "vertical"}, 1},
      {4, {}, {"-transpose"}, 1},
      {5, {}, {"-transverse"}, 1},
      {6, {}, {"-rotate", "90"}, 1},
      {7, {}, {"-rotate", "180"}, 1},
      {8, {}, {"-rotate", "270"}, 1},
  };
  const jpegtest::Image source = jpegtest::LibjpegDecode(in, JCS_RGB);
  for (const Case& c : cases) {
    SCOPED_TRACE("transform " + std::to_string(c.Code));
    std::vector<std::string> opts = {"-copy", "all", "-trim"};
    opts.insert(opts.end(), c.Options.begin(), c.Options.end());
    const Bytes ref = Jpegtran(in, opts);
    const Bytes ours = WithThumbnail(in, c.Code, 2, c.Rect);
    ASSERT_FALSE(ours.empty());
    // The image itself is jpegtran's; only the EXIF block differs.
    EXPECT_EQ(AfterAppSegments(ours), AfterAppSegments(ref));
    EXPECT_EQ(Codes(ours), Codes(ref));

    TIEBitmap bmp;
    TIOParams read;
    ASSERT_FALSE(jpegtest::Decode(ours, bmp, read, true));
    EXPECT_EQ(read.EXIF_Orientation(), c.Orientation);
    EXPECT_EQ(read.EXIF_Make(), "Thumbnail test");

    // The thumbnail is the new image reduced into 160 x 160, in the stored orientation.
    const jpegtest::Image main = jpegtest::LibjpegDecode(ref, JCS_RGB);
    const jpegtest::Image thumb = jpegtest::LibjpegDecode(StoredThumbnail(ours), JCS_RGB);
    ASSERT_GT(thumb.W, 0);
    const bool wide = main.W >= main.H;
    EXPECT_EQ(wide ? thumb.W : thumb.H, 160);
    EXPECT_NEAR(wide ? thumb.H : thumb.W, 160.0 * (wide ? main.H : main.W) / (wide ? main.W : main.H), 1.0);
    const double own = MeanDifference(thumb, BoxReduce(main, thumb.W, thumb.H));
    EXPECT_LT(own, 12.0);
    // Not the source's geometry where that would have the same shape.
    if (c.Code >= 2 && thumb.W * source.H == thumb.H * source.W) {
      EXPECT_GT(MeanDifference(thumb, BoxReduce(source, thumb.W, thumb.H)), 2 * own);
    }
  }
}

TEST_F(JpegThumbnailPassTest, ResultsWithoutExifGoOutAsTheyAre) {
  const Bytes withExif = PhotoWithExif();
  const Bytes plain = MakeJpeg(48, 32, {});
  struct Case {
    const Bytes* In;
    uint8_t Copy;
  };
  // A file without EXIF, and EXIF left behind by the marker copy: nothing to rebuild.
  for (const Case& c : {Case{&plain, 2}, Case{&withExif, 0}, Case{&withExif, 1}}) {
    const Bytes ours = WithThumbnail(*c.In, 6, c.Copy);
    ASSERT_FALSE(ours.empty());
    EXPECT_EQ(ours, Transform(*c.In, 6, c.Copy));
  }
}

TEST_F(JpegThumbnailPassTest, FilesInPlaceGetTheThumbnailToo) {
  const Bytes in = PhotoWithExif();
  const std::string file = Path("exif.jpg");
  WriteFileBytes(file, in);
  ASSERT_TRUE(JpegLosslessTransformFile(file, 6, false, 2, TRect{}, true, false));
  const Bytes out = ReadFileBytes(file);
  EXPECT_EQ(AfterAppSegments(out), AfterAppSegments(Jpegtran(in, {"-copy", "all", "-trim", "-rotate", "90"})));
  const jpegtest::Image thumb = jpegtest::LibjpegDecode(StoredThumbnail(out), JCS_RGB);
  EXPECT_EQ(thumb.W, 77); // 48 x 100 (the width trimmed to whole iMCUs) into 160 x 160
  EXPECT_EQ(thumb.H, 160);
}

TEST_F(JpegLosslessTest, FilesAndInPlace) {
  const Bytes in = MakeJpeg(64, 48, {});
  const Bytes rotated = Jpegtran(in, {"-copy", "none", "-trim", "-rotate", "90"});
  const std::string file = Path("photo.jpg");
  WriteFileBytes(file, in);
  TRect none;

  EXPECT_FALSE(JpegLosslessTransformFiles(Path("missing.jpg"), Path("out.jpg"), 6, false, 0, none, false));
  ASSERT_TRUE(JpegLosslessTransformFiles(file, Path("out.jpg"), 6, false, 0, none, false));
  EXPECT_EQ(ReadFileBytes(Path("out.jpg")), rotated);

  // A failed transform leaves an existing destination as it was (it used to be cut to a partial
  // file).
  WriteFileBytes(Path("junk.jpg"), Text("not a jpeg"));
  EXPECT_FALSE(JpegLosslessTransformFiles(Path("junk.jpg"), Path("out.jpg"), 6, false, 0, none, false));
  EXPECT_EQ(ReadFileBytes(Path("out.jpg")), rotated);

  // In place, through a temporary beside the file renamed over it: files and links whose names
  // continue the file's stay as they were.
  WriteFileBytes(file + "0", Text("keep me"));
  fs::create_symlink(file + "-nowhere", file + "1"); // a dangling link counts as taken
  ASSERT_TRUE(JpegLosslessTransformFile(file, 6, false, 0, none, false, false));
  EXPECT_EQ(ReadFileBytes(file), rotated);
  EXPECT_EQ(ReadFileBytes(file + "0"), Text("keep me"));
  EXPECT_FALSE(fs::exists(file + "-nowhere"));
  fs::remove(file + "1");
  auto names = [&] { // the files whose names start with the photo's: no temporary stays behind
    std::vector<std::string> n;
    for (const auto& e : fs::directory_iterator(fs::path(file).parent_path()))
      if (e.path().filename().string().starts_with("photo.jpg")) n.push_back(e.path().filename());
    std::sort(n.begin(), n.end());
    return n;
  };
  const std::vector<std::string> expected = {"photo.jpg", "photo.jpg0"};
  EXPECT_EQ(names(), expected);

  // A read-only file is left alone unless asked, and stays read-only after the transform.
  WriteFileBytes(file, in);
  fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_FALSE(JpegLosslessTransformFile(file, 6, false, 0, none, false, false));
  EXPECT_EQ(ReadFileBytes(file), in);
  ASSERT_TRUE(JpegLosslessTransformFile(file, 6, false, 0, none, false, true));
  EXPECT_EQ(ReadFileBytes(file), rotated);
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::owner_write, fs::perms::none);
  fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);

  // A failure leaves the untouched file and no temporary file.
  const Bytes junk = Text("not a jpeg");
  WriteFileBytes(file, junk);
  EXPECT_FALSE(JpegLosslessTransformFile(file, 6, false, 0, none, false, false));
  EXPECT_EQ(ReadFileBytes(file), junk);
  EXPECT_EQ(names(), expected);
}

// ---- Every sample JPEG through the tools ----

TEST_F(JpegToolsTest, SampleFilesPassEveryTool) {
  jpegtest::RegistryScope registry;
  const fs::path root = PIXMORA_TESTDATA;
  int files = 0;
  for (const char* dir : {"jpeg", "malformed/jpeg"}) {
    ASSERT_TRUE(fs::is_directory(root / dir)) << (root / dir) << " is missing";
    for (const auto& e : fs::recursive_directory_iterator(root / dir)) {
      if (!e.is_regular_file()) continue;
      std::string ext = e.path().extension().string();
      std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
      if (ext != ".jpg" && ext != ".jpeg" && ext != ".mpo") continue;
      ++files;
      SCOPED_TRACE(e.path().string());
      const Bytes data = ReadFileBytes(e.path().string());
      TMemoryStream m;
      Fill(m, data);
      const int64_t start = FindJpegStart(&m, true);
      EXPECT_LE(start, int64_t(data.size()));
      const int64_t len = GetJpegStreamLength(&m);
      EXPECT_GE(len, 0);
      EXPECT_LE(len, int64_t(data.size()));
      std::vector<int32_t> q;
      const int32_t n = EstimateJpegQuality(&m, q);
      EXPECT_GE(n, 0);
      EXPECT_LE(n, 15);
      for (int32_t i = 0; i < n; ++i) EXPECT_GE(q[size_t(i)], 0);

      TIEIPTCInfoList iptc;
      iptc.AddStringItem(2, 120, "sweep");
      TMemoryStream out;
      m.SetPosition(0);
      TProgressRec rec;
      InjectJpegIptcMarker(&m, &out, &iptc, rec);
      TIOParams p;
      TMemoryStream out2;
      m.SetPosition(0);
      InjectJpegExifMarker(&m, &out2, &p, rec);

      TMemoryStream dst;
      m.SetPosition(0);
      JpegLosslessTransformStreams(&m, &dst, 6, false, 2, TRect{}, false);
      // The thumbnail pass reads the result back with whatever EXIF block it carries.
      TMemoryStream thumbed;
      m.SetPosition(0);
      try {
        JpegLosslessTransformStreams(&m, &thumbed, 6, false, 2, TRect{}, true);
      } catch (const EIEException&) {
      }
    }
  }
  EXPECT_GT(files, 100);
}

} // namespace
