// The JPEG writer against cjpeg, djpeg, exiftool and libjpeg: options, density, colour spaces,
// the marker write-back, ICC chunks, refusals, failures, and saving through TVevozAdIO.
#include <gtest/gtest.h>

#include <cstring>
#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bitmap/icc.h"
#include "codecs/jpeg_engine.h"
#include "core/file_types.h"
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

const uint8_t kSig[12] = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};

class JpegWrite : public IjgToolsTest {
protected:
  using IjgToolsTest::Djpeg;
  // djpeg of Jpeg with its defaults.
  Image Djpeg(const Bytes& Jpeg) {
    Image out;
    EXPECT_TRUE(Djpeg(Jpeg, {}, out)) << "djpeg refused the file";
    return out;
  }
};

// A valid profile of exactly Size bytes: sRGB with zero padding, its header size adjusted.
Bytes PaddedProfile(size_t Size) {
  TIEICC s;
  s.Assign_sRGBProfile();
  Bytes p(s.Raw(), s.Raw() + s.RawLength());
  p.resize(Size, 0);
  p[0] = uint8_t(Size >> 24), p[1] = uint8_t(Size >> 16), p[2] = uint8_t(Size >> 8), p[3] = uint8_t(Size);
  return p;
}

Segment App2Chunk(uint8_t Seq, uint8_t Count, const std::string& Data) {
  Bytes d(kSig, kSig + 12);
  d.push_back(Seq);
  d.push_back(Count);
  d.insert(d.end(), Data.begin(), Data.end());
  return {0xE2, d};
}

// ---- Options: pixels equal cjpeg's with the same settings ----

TEST_F(JpegWrite, QualityProgressionAndSamplingMatchCjpeg) {
  struct Case {
    const char* Name;
    int32_t Quality;
    TIOJPEGColorspace Space;
    TIOJPEGCromaSubsampling Sub;
    bool Progressive;
    std::vector<std::string> Cjpeg;
  };
  const std::vector<Case> cases = {
      // Our tables are limited to baseline values, as cjpeg's are with -baseline.
      {"q10", 10, ioJPEG_YCbCr, ioJPEG_HIGH, false, {"-quality", "10", "-baseline"}},
      {"q75", 75, ioJPEG_YCbCr, ioJPEG_HIGH, false, {"-quality", "75"}},
      {"q90", 90, ioJPEG_YCbCr, ioJPEG_HIGH, false, {"-quality", "90"}},
      {"4:2:2", 80, ioJPEG_YCbCr, ioJPEG_MEDIUM, false, {"-quality", "80", "-sample", "2x1"}},
      {"4:4:4", 80, ioJPEG_YCbCr, ioJPEG_NONE, false, {"-quality", "80", "-sample", "1x1"}},
      {"progressive", 85, ioJPEG_YCbCr, ioJPEG_HIGH, true, {"-quality", "85", "-progressive"}},
      {"grey", 80, ioJPEG_GRAYLEV, ioJPEG_HIGH, false, {"-quality", "80", "-grayscale"}},
  };
  const Image photo = MakePhoto(157, 91);
  TIEBitmap b;
  ToBitmap(photo, b);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TIOParams p;
    p.SetJPEG_Quality(c.Quality);
    p.SetJPEG_ColorSpace(c.Space);
    p.SetJPEG_CromaSubsampling(c.Sub);
    p.SetJPEG_Progressive(c.Progressive);
    bool aborting = true;
    const Bytes ours = Encode(b, p, &aborting);
    ASSERT_FALSE(aborting);
    EXPECT_EQ(Djpeg(ours), Djpeg(Cjpeg(photo, c.Cjpeg)));
    // Read back by our own reader too.
    TIEBitmap back;
    TIOParams bp;
    ASSERT_FALSE(Decode(ours, back, bp));
    EXPECT_EQ(bp.JPEG_Progressive(), c.Progressive);
    EXPECT_EQ(bp.JPEG_ColorSpace(), c.Space);
  }
}

TEST_F(JpegWrite, JfifDensityIsInDotsPerInchWithTheDefaultForZero) {
  TIEBitmap b;
  ToBitmap(MakePhoto(8, 8), b);
  // Values outside the 16-bit fields are clamped to 1 .. 65535 (they used to wrap: 70000 -> 4464,
  // -5 -> 65531).
  const struct {
    int32_t DpiX, DpiY, FileX, FileY;
  } cases[] = {{150, 75, 150, 75},           {0, 0, 300, 300}, {72, 0, 72, 300}, {70000, -5, 65535, 1},
               {65535, 65536, 65535, 65535}, {-1, 1, 1, 1}};
  for (const auto& c : cases) {
    TIOParams p;
    p.SetDpiX(c.DpiX);
    p.SetDpiY(c.DpiY);
    const Bytes j = Encode(b, p);
    const std::vector<Segment> segs = HeaderSegments(j);
    ASSERT_FALSE(segs.empty());
    const Bytes& a = segs[0].Data;
    ASSERT_EQ(std::memcmp(a.data(), "JFIF", 5), 0);
    EXPECT_EQ(a[7], 1); // dots per inch
    EXPECT_EQ(a[8] << 8 | a[9], c.FileX);
    EXPECT_EQ(a[10] << 8 | a[11], c.FileY);
    TIEBitmap back;
    TIOParams bp;
    ASSERT_FALSE(Decode(j, back, bp, true));
    EXPECT_EQ(bp.DpiX(), c.FileX);
  }
  // A picture without a resolution of its own is written with none (unit 0, aspect 1:1) and reads
  // back as one without.
  TIOParams p;
  p.SetDefaultDpi();
  const Bytes j = Encode(b, p);
  const std::vector<Segment> segs = HeaderSegments(j);
  ASSERT_FALSE(segs.empty());
  const Bytes& a = segs[0].Data;
  EXPECT_EQ(a[7], 0);
  EXPECT_EQ(a[8] << 8 | a[9], 1);
  EXPECT_EQ(a[10] << 8 | a[11], 1);
}

TEST_F(JpegWrite, ColourSpacesOfTheFile) {
  // Pure red: the stored RGB file must hold it as R, G, B.
  Image red{16, 16, 3, {}};
  for (int i = 0; i < 256; ++i) red.Px.insert(red.Px.end(), {255, 0, 0});
  TIEBitmap b;
  ToBitmap(red, b);
  const struct {
    TIOJPEGColorspace Space;
    J_COLOR_SPACE File;
    int Components;
  } cases[] = {{ioJPEG_RGB, JCS_RGB, 3},
               {ioJPEG_GRAYLEV, JCS_GRAYSCALE, 1},
               {ioJPEG_YCbCr, JCS_YCbCr, 3},
               {ioJPEG_CMYK, JCS_CMYK, 4},
               {ioJPEG_YCbCrK, JCS_YCCK, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.Space));
    TIOParams p;
    p.SetJPEG_ColorSpace(c.Space);
    p.SetJPEG_Quality(100);
    // The library makes its own Adobe marker where the colour space needs one; elsewhere the one in
    // the list is written.
    const Bytes adobe = {'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, 1};
    p.JPEG_MarkerList()->AddMarker(0xEE, adobe.data(), adobe.size());
    const Bytes j = Encode(b, p);
    const Image raw = LibjpegDecode(j, c.File);
    EXPECT_EQ(raw.C, c.Components);
    int adobes = 0, jfif = 0;
    for (const Segment& s : HeaderSegments(j)) {
      adobes += s.Code == 0xEE;
      jfif += s.Code == 0xE0 && std::memcmp(s.Data.data(), "JFIF", 5) == 0;
    }
    EXPECT_EQ(adobes, 1);
    // JFIF allows grey and YCbCr only; CMYK files get one because we ask for it.
    EXPECT_EQ(jfif, c.File == JCS_YCCK || c.File == JCS_RGB ? 0 : 1);
    if (c.File == JCS_RGB) {
      EXPECT_GE(raw.Px[0], 250);
      EXPECT_LE(raw.Px[2], 5);
    }
    TIEBitmap back;
    TIOParams bp;
    ASSERT_FALSE(Decode(j, back, bp));
    EXPECT_EQ(bp.JPEG_ColorSpace(), c.Space);
    if (c.Space != ioJPEG_GRAYLEV) {
      // CMYK goes through the press profile and back: red stays clearly red.
      const TRGB px = back.GetPixels_ie24RGB(3, 3);
      EXPECT_GT(px.r, px.g + 150);
      EXPECT_GT(px.r, px.b + 150);
    }
  }
}

// ---- Markers ----

TEST_F(JpegWrite, MarkersAreWrittenInSortedOrderWithoutApp14) {
  ASSERT_TRUE(ToolAvailable("exiftool", "libimage-exiftool-perl"));
  TIEBitmap b;
  ToBitmap(MakePhoto(24, 16), b);
  TIOParams p;
  const std::string xmp = std::string(IEXMPJpegIdentifier) + '\0' +
                          "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
                          "<rdf:Description xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:format>image/jpeg</dc:format>"
                          "</rdf:Description></rdf:RDF></x:xmpmeta>";
  const std::string exif = std::string("Exif\0\0", 6) + "II*";
  const Bytes app0 = {'J', 'F', 'X', 'X', 0, 0x13};
  const Bytes com = {'a', ' ', 'c', 'o', 'm', 'm', 'e', 'n', 't'};
  TIEMarkerList* l = p.JPEG_MarkerList();
  l->AddMarker(0xE1, xmp.data(), xmp.size());
  l->AddMarker(0xE0, app0.data(), app0.size());
  const Segment c2 = App2Chunk(2, 2, "second"), c1 = App2Chunk(1, 2, "first");
  l->AddMarker(0xE2, c2.Data.data(), c2.Data.size());
  l->AddMarker(0xE1, exif.data(), exif.size());
  l->AddMarker(0xE2, c1.Data.data(), c1.Data.size());
  l->AddMarker(0xFE, com.data(), com.size());
  l->AddMarker(0xEE, "Adobe", 5);
  const Bytes j = Encode(b, p);
  const std::vector<Segment> segs = HeaderSegments(j);
  ASSERT_EQ(segs.size(), 7u);
  const uint8_t order[] = {0xE0, 0xE0, 0xE1, 0xE1, 0xE2, 0xE2, 0xFE};
  for (size_t i = 0; i < 7; ++i) EXPECT_EQ(segs[i].Code, order[i]) << i;
  EXPECT_EQ(std::memcmp(segs[0].Data.data(), "JFIF", 5), 0); // the library's own comes first
  EXPECT_EQ(segs[1].Data, app0);
  EXPECT_EQ(std::string(segs[2].Data.begin(), segs[2].Data.end()), exif);
  EXPECT_EQ(std::string(segs[3].Data.begin(), segs[3].Data.end()), xmp);
  EXPECT_EQ(segs[4].Data, c1.Data);
  EXPECT_EQ(segs[5].Data, c2.Data);
  EXPECT_EQ(segs[6].Data, com);
  // Independent readers accept the file and find the comment and the XMP.
  EXPECT_EQ(Djpeg(j).W, 24);
  const std::string path = fDir.File("m.jpg");
  WriteFileBytes(path, j);
  const TToolResult run = RunTool({"exiftool", "-s", "-Comment", "-XMP:Format", path});
  ASSERT_TRUE(Succeeded(run));
  const std::string& out = run.Out;
  EXPECT_NE(out.find("a comment"), std::string::npos) << out;
  EXPECT_NE(out.find("image/jpeg"), std::string::npos) << out;
}

TEST_F(JpegWrite, A70000ByteProfileBecomesThreeChunksThatExiftoolReturns) {
  ASSERT_TRUE(ToolAvailable("exiftool", "libimage-exiftool-perl"));
  const Bytes profile = PaddedProfile(70000);
  TIEBitmap b;
  ToBitmap(MakePhoto(32, 32), b);
  TIOParams p;
  p.InputICCProfile()->LoadFromBuffer(profile.data(), int32_t(profile.size()));
  ASSERT_TRUE(p.InputICCProfile()->IsValid());
  const Segment old = App2Chunk(1, 1, "old profile");
  p.JPEG_MarkerList()->AddMarker(0xE2, old.Data.data(), old.Data.size());
  const Bytes j = Encode(b, p);
  std::vector<Segment> app2;
  for (const Segment& s : HeaderSegments(j))
    if (s.Code == 0xE2) app2.push_back(s);
  ASSERT_EQ(app2.size(), 3u);
  const size_t sizes[] = {32000, 32000, 6000};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(app2[i].Data.size(), sizes[i] + 14);
    EXPECT_EQ(std::memcmp(app2[i].Data.data(), kSig, 12), 0);
    EXPECT_EQ(app2[i].Data[12], i + 1);
    EXPECT_EQ(app2[i].Data[13], 3);
  }
  const std::string path = fDir.File("icc.jpg");
  WriteFileBytes(path, j);
  const TToolResult run = RunTool({"exiftool", "-icc_profile", "-b", path});
  ASSERT_TRUE(Succeeded(run));
  const std::string& out = run.Out;
  EXPECT_EQ(Bytes(out.begin(), out.end()), profile);
  TIEBitmap back;
  TIOParams bp;
  ASSERT_FALSE(Decode(j, back, bp));
  const TIEICC* icc = bp.InputICCProfile();
  EXPECT_EQ(Bytes(icc->Raw(), icc->Raw() + icc->RawLength()), profile);

  // A profile already applied to the pixels is not written again; the list's chunks go as they are.
  TIOParams applied;
  applied.InputICCProfile()->LoadFromBuffer(profile.data(), int32_t(profile.size()));
  applied.InputICCProfile()->SetApplied(true);
  applied.JPEG_MarkerList()->AddMarker(0xE2, old.Data.data(), old.Data.size());
  int32_t n = 0;
  for (const Segment& s : HeaderSegments(Encode(b, applied))) {
    if (s.Code != 0xE2) continue;
    ++n;
    EXPECT_EQ(s.Data, old.Data);
  }
  EXPECT_EQ(n, 1);
}

TEST_F(JpegWrite, WhatCannotBeWrittenValidlyIsRefusedBeforeTheFirstByte) {
  TIEBitmap b;
  ToBitmap(MakePhoto(8, 8), b);
  // 256 chunks cannot be numbered in one byte.
  {
    TIOParams p;
    const Bytes big = PaddedProfile(255 * 32000 + 1);
    p.InputICCProfile()->LoadFromBuffer(big.data(), int32_t(big.size()));
    ASSERT_TRUE(p.InputICCProfile()->IsValid());
    TMemoryStream s;
    bool aborting = false;
    TProgressRec rec;
    rec.Aborting = &aborting;
    EXPECT_THROW(WriteJpegToStream(&s, &b, &p, rec), EIEJpegException);
    EXPECT_TRUE(aborting);
    EXPECT_EQ(s.Size(), 0);
  }
  // Exactly 255 chunks still fit.
  {
    TIOParams p;
    const Bytes big = PaddedProfile(255 * 32000);
    p.InputICCProfile()->LoadFromBuffer(big.data(), int32_t(big.size()));
    bool aborting = true;
    const Bytes j = Encode(b, p, &aborting);
    EXPECT_FALSE(aborting);
    EXPECT_EQ(p.JPEG_MarkerList()->Count(), 255);
  }
  // A payload the segment length cannot hold.
  {
    TIOParams p;
    const Bytes com(65534, 'x');
    p.JPEG_MarkerList()->AddMarker(0xFE, com.data(), com.size());
    TMemoryStream s;
    bool aborting = false;
    TProgressRec rec;
    rec.Aborting = &aborting;
    try {
      WriteJpegToStream(&s, &b, &p, rec);
      ADD_FAILURE() << "an oversized marker must be refused";
    } catch (const EIEJpegException& e) {
      EXPECT_NE(std::string(e.what()).find("65534"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(aborting);
    EXPECT_EQ(s.Size(), 0);
    // 65533 bytes fit.
    TIOParams q;
    const Bytes fits(65533, 'y');
    q.JPEG_MarkerList()->AddMarker(0xFE, fits.data(), fits.size());
    EXPECT_EQ(Djpeg(Encode(b, q)).W, 8);
  }
}

// ---- Bitmaps ----

TEST_F(JpegWrite, AlphaIsMergedOntoWhiteAndTheBitmapKeepsIt) {
  Image black{16, 16, 3, Bytes(16 * 16 * 3, 0)};
  TIEBitmap b;
  ToBitmap(black, b);
  b.AlphaChannel()->Fill(0.0);
  TIOParams p;
  p.SetJPEG_Quality(100);
  const Bytes j = Encode(b, p);
  const Image out = Djpeg(j);
  EXPECT_GE(out.Px[0], 250);
  ASSERT_TRUE(b.HasAlphaChannel());
  EXPECT_EQ(b.GetAlpha(2, 2), 0);
  EXPECT_EQ(b.GetPixels_ie24RGB(2, 2), (TRGB{0, 0, 0}));
}

TEST_F(JpegWrite, GreyAndBilevelBitmapsAreEncodedFromAnRgbCopy) {
  TIEBitmap g(20, 10, ie8g);
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 20; ++x) static_cast<uint8_t*>(g.GetScanLine(y))[x] = uint8_t(x * 12);
  TIOParams p;
  p.SetJPEG_ColorSpace(ioJPEG_GRAYLEV);
  p.SetJPEG_Quality(100);
  const Image out = LibjpegDecode(Encode(g, p), JCS_GRAYSCALE);
  EXPECT_EQ(out.C, 1);
  EXPECT_NEAR(out.Px[19], 19 * 12, 2);
  EXPECT_EQ(g.PixelFormat(), ie8g);
  TIEBitmap bw(9, 9, ie1g);
  bw.Fill(1.0);
  TIOParams q;
  EXPECT_GE(Djpeg(Encode(bw, q)).Px[0], 250);
}

TEST_F(JpegWrite, FileStoredBitmapsEncodeLikeBitmapsInMemory) {
  const Image photo = MakePhoto(97, 61);
  TIEBitmap mem, file;
  ToBitmap(photo, mem);
  ToBitmap(photo, file);
  file.SetMinFileSize(10); // the size rule now allows only the file
  file.SetLocation(ieFile);
  ASSERT_EQ(file.Location(), ieFile);
  TIOParams p, q;
  EXPECT_EQ(Encode(file, q), Encode(mem, p));
}

// ---- Failures ----

// A stream that takes fewer bytes than offered, or raises.
class TStingyStream : public TMemoryStream {
public:
  explicit TStingyStream(bool Raise) : fRaise(Raise) {}
  int64_t Write(const void* Buffer, int64_t Count) override {
    if (fRaise) throw EIEException("disk gone");
    return TMemoryStream::Write(Buffer, Count / 2);
  }

private:
  bool fRaise;
};

TEST_F(JpegWrite, FailuresSetTheFlagOrRaise) {
  TIEBitmap b;
  ToBitmap(MakePhoto(300, 300), b);
  TIOParams p;
  p.SetJPEG_Quality(100);
  {
    TStingyStream s(false);
    bool aborting = false;
    TProgressRec rec;
    rec.Aborting = &aborting;
    EXPECT_NO_THROW(WriteJpegToStream(&s, &b, &p, rec));
    EXPECT_TRUE(aborting);
  }
  {
    TStingyStream s(true);
    bool aborting = false;
    TProgressRec rec;
    rec.Aborting = &aborting;
    try {
      WriteJpegToStream(&s, &b, &p, rec);
      ADD_FAILURE() << "the stream's exception must reach the caller";
    } catch (const EIEException& e) {
      EXPECT_STREQ(e.what(), "disk gone");
    }
    EXPECT_TRUE(aborting);
  }
  // A library error: wider than JPEG allows.
  {
    TIEBitmap wide(65536, 1, ie24RGB);
    TMemoryStream s;
    bool aborting = false;
    TProgressRec rec;
    rec.Aborting = &aborting;
    try {
      WriteJpegToStream(&s, &wide, &p, rec);
      ADD_FAILURE() << "the library's error must be raised";
    } catch (const EIEJpegException& e) {
      EXPECT_STREQ(e.what(), "JPEG Corrupted (#42)");
    }
    EXPECT_TRUE(aborting);
  }
  // An empty bitmap writes nothing.
  {
    TIEBitmap empty;
    bool aborting = false;
    EXPECT_TRUE(Encode(empty, p, &aborting).empty());
    EXPECT_TRUE(aborting);
  }
  // An abort through the progress event stops the rows; the file is not finished.
  {
    TMemoryStream s;
    bool aborting = false;
    TProgressRec rec;
    rec.Aborting = &aborting;
    rec.OnProgress = [&](TObject*, int32_t per) {
      if (per >= 50) aborting = true;
    };
    WriteJpegToStream(&s, &b, &p, rec);
    EXPECT_TRUE(aborting);
    const auto* m = static_cast<const uint8_t*>(s.Memory());
    EXPECT_TRUE(s.Size() < 2 || !(m[s.Size() - 2] == 0xFF && m[s.Size() - 1] == 0xD9));
  }
}

// Finishing before every row was given is "too few scanlines": the library forbids its error
// handler to return, so the engine jumps back, ends the image there and raises nothing. The
// partial datastream gets no end-of-image marker, and the record takes the next image at once.
TEST_F(JpegWrite, FinishingAPartialWriteEndsTheImageAndKeepsTheEngineUsable) {
  const Image photo = MakePhoto(256, 256);
  TIEBitmap b;
  ToBitmap(photo, b);
  for (const bool progressive : {false, true}) {
    SCOPED_TRACE(progressive ? "progressive" : "baseline");
    TIENativeJPEG e;
    bool aborting = false;
    TMemoryStream out;
    e.Comp_AllocCompStruct();
    e.CreateErrorManager(&aborting);
    e.Comp_SetErrorManager();
    e.Comp_CreateCompress();
    auto start = [&] {
      out.Clear();
      e.Comp_SetupWriteStream(&out, &aborting);
      e.Comp_SetImageWidth(256);
      e.Comp_SetImageHeight(256);
      e.Comp_SetInputComponents(3);
      e.Comp_SetInColorSpace(IEJCS_RGB);
      e.Comp_SetDefaults();
      e.Comp_SetQuality(100, true);
      if (progressive) e.Comp_SimpleProgression();
      e.Comp_StartCompress(true);
    };
    auto rows = [&](int32_t n) {
      for (int32_t y = 0; y < n; ++y) {
        auto* line = static_cast<uint8_t*>(b.GetScanLine(y));
        ASSERT_EQ(e.Comp_WriteScanlines(&line, 1), 1u);
      }
    };
    start();
    rows(100);
    EXPECT_NO_THROW(e.Comp_FinishCompress());
    EXPECT_TRUE(aborting);
    const auto* m = static_cast<const uint8_t*>(out.Memory());
    EXPECT_TRUE(out.Size() < 2 || !(m[out.Size() - 2] == 0xFF && m[out.Size() - 1] == 0xD9));

    aborting = false;
    start();
    rows(256);
    e.Comp_FinishCompress();
    EXPECT_FALSE(aborting);
    m = static_cast<const uint8_t*>(out.Memory());
    const Bytes whole(m, m + out.Size());
    const Image back = Djpeg(whole);
    EXPECT_EQ(back.W, 256);
    EXPECT_EQ(back.H, 256);
    e.Comp_DestroyCompress();
    e.Comp_CleanupWriteStream();
    e.FreeErrorManager();
    e.Comp_FreeCompStruct();
  }
}

// ---- Through TVevozAdIO ----

TEST_F(JpegWrite, TVevozAdIOSavesFilesAndStreamsThatOthersRead) {
  ASSERT_TRUE(ToolAvailable("exiftool", "libimage-exiftool-perl"));
  RegistryScope reg;
  const Image photo = MakePhoto(120, 80);
  TVevozAdIO io;
  ToBitmap(photo, *io.IEBitmap());
  io.Params()->SetJPEG_Quality(90);
  io.Params()->SetDpi(300);
  const std::string path = fDir.File("saved.jpg");
  io.SaveToFile(path);
  ASSERT_FALSE(io.Aborting());
  EXPECT_EQ(io.Params()->FileType(), iofJPEG);
  const Bytes file = ReadFileBytes(path);
  TMemoryStream s;
  io.SaveToStream(&s, iofJPEG);
  const auto* m = static_cast<const uint8_t*>(s.Memory());
  EXPECT_EQ(Bytes(m, m + s.Size()), file);
  EXPECT_EQ(Djpeg(file).W, 120);
  const TToolResult run = RunTool({"exiftool", "-s", "-ImageWidth", "-ImageHeight", "-XResolution", path});
  ASSERT_TRUE(Succeeded(run));
  const std::string& out = run.Out;
  EXPECT_NE(out.find("ImageWidth                      : 120"), std::string::npos) << out;
  EXPECT_NE(out.find("XResolution                     : 300"), std::string::npos) << out;
  TVevozAdIO back;
  ASSERT_TRUE(back.LoadFromFile(path));
  EXPECT_EQ(back.IEBitmap()->Width(), 120);
  // A failing save keeps the old file.
  TVevozAdIO empty;
  empty.IEBitmap()->Allocate(0, 0, ie24RGB);
  try {
    empty.SaveToFile(path);
  } catch (const EIEException&) {
  }
  EXPECT_EQ(ReadFileBytes(path), file);
}

// exiv2 -pv rows as "Group.Tag" to the value's text (words joined by one blank).
std::map<std::string, std::string> Exiv2Values(const std::string& Path) {
  std::map<std::string, std::string> r;
  const TToolResult run = RunTool({"exiv2", "-pv", Path});
  EXPECT_TRUE(Succeeded(run)) << run.Err;
  std::istringstream lines(run.Out);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string hex, group, name, type, count, w, value;
    if (!(words >> hex >> group >> name >> type >> count)) continue;
    while (words >> w) value += (value.empty() ? "" : " ") + w;
    r[group + "." + name] = value;
  }
  return r;
}

// The UTF-16LE bytes of an ASCII text and its terminator, as exiv2 lists an XP tag's bytes.
std::string Utf16Bytes(const std::string& Text) {
  std::string r;
  for (const char c : Text) r += std::to_string(int(uint8_t(c))) + " 0 ";
  return r + "0 0";
}

// The EXIF group of a JPEG save (main, EXIF, GPS and interoperability fields, XP texts, the user
// comment in both character codes, subject area and ISO speeds) reads back equal in exiv2,
// exiftool and our reader.
TEST_F(JpegWrite, ExifGroupReadsBackInExiv2ExiftoolAndOurReader) {
  ASSERT_TRUE(ToolAvailable("exiftool", "libimage-exiftool-perl"));
  ASSERT_TRUE(ToolAvailable("exiv2", "exiv2"));
  RegistryScope reg;
  struct Case {
    std::string Code;
    const char* Exiv2Comment;
  };
  const Case cases[] = {{std::string("ASCII\0\0\0", 8), "charset=Ascii Seen from the hill"},
                        {std::string("UNICODE\0", 8), "charset=Unicode Seen from the hill"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Exiv2Comment);
    TVevozAdIO io;
    ToBitmap(MakePhoto(32, 24), *io.IEBitmap());
    TIOParams* p = io.Params();
    p->SetEXIF_HasEXIFData(true);
    p->SetEXIF_Make("Maker");
    p->SetEXIF_Model("Model 7");
    p->SetEXIF_DateTime("2024:05:06 07:08:09");
    p->SetEXIF_XPTitle("Title");
    p->SetEXIF_XPComment("Note");
    p->SetEXIF_XPAuthor("Me");
    p->SetEXIF_XPKeywords("a;b");
    p->SetEXIF_XPSubject("Hills");
    p->SetEXIF_UserCommentCode(c.Code);
    p->SetEXIF_UserComment("Seen from the hill");
    for (int32_t i = 0; i < 4; ++i) p->SetEXIF_SubjectArea(i, 10 * (i + 1));
    p->SetEXIF_ISOSpeedRatings(0, 100);
    p->SetEXIF_ISOSpeedRatings(1, 200);
    p->SetEXIF_FNumber(2.8);
    p->SetEXIF_InteropIndex("R98");
    p->SetEXIF_InteropVersion("0100");
    p->SetEXIF_GPSVersionID("2.2.0.0");
    p->SetEXIF_GPSLatitudeRef("N");
    p->SetEXIF_GPSLatitudeDegrees(45);
    p->SetEXIF_GPSLatitudeMinutes(30);
    p->SetEXIF_GPSLatitudeSeconds(15.5);
    p->SetEXIF_GPSLongitudeRef("W");
    p->SetEXIF_GPSLongitudeDegrees(7);
    p->SetEXIF_GPSAltitudeRef("0");
    p->SetEXIF_GPSAltitude(120.25);
    const std::string path = fDir.File("exif.jpg");
    io.SaveToFile(path);
    ASSERT_FALSE(io.Aborting());

    const std::map<std::string, std::string> v = Exiv2Values(path);
    const std::pair<const char*, std::string> rows[] = {
        {"Image.Make", "Maker"},
        {"Image.Model", "Model 7"},
        {"Image.DateTime", "2024:05:06 07:08:09"},
        {"Image.XPTitle", Utf16Bytes("Title")},
        {"Image.XPComment", Utf16Bytes("Note")},
        {"Image.XPAuthor", Utf16Bytes("Me")},
        {"Image.XPKeywords", Utf16Bytes("a;b")},
        {"Image.XPSubject", Utf16Bytes("Hills")},
        {"Photo.UserComment", c.Exiv2Comment},
        {"Photo.SubjectArea", "10 20 30 40"},
        {"Photo.ISOSpeedRatings", "100 200"},
        {"Iop.InteroperabilityIndex", "R98"},
        {"Iop.InteroperabilityVersion", "48 49 48 48"},
        {"GPSInfo.GPSVersionID", "2 2 0 0"},
        {"GPSInfo.GPSLatitudeRef", "N"},
        {"GPSInfo.GPSLongitudeRef", "W"},
    };
    for (const auto& [tag, want] : rows) {
      const auto it = v.find(tag);
      ASSERT_NE(it, v.end()) << tag;
      std::string got = it->second;
      // An ASCII comment keeps its terminating NUL, which exiv2 passes on; a Unicode one has none.
      const bool unicode = tag == std::string("Photo.UserComment") && c.Code[0] == 'U';
      if (!unicode && !got.empty() && got.back() == '\0') got.pop_back();
      EXPECT_EQ(got, want) << tag;
    }

    const TToolResult et = RunTool({"exiftool", "-a", "-G1", "-n", "-s", path});
    ASSERT_TRUE(Succeeded(et));
    for (const char* want : {"[IFD0]          XPTitle                         : Title",
                             "[IFD0]          XPKeywords                      : a;b",
                             "[ExifIFD]       UserComment                     : Seen from the hill",
                             "[ExifIFD]       SubjectArea                     : 10 20 30 40",
                             "[ExifIFD]       ISO                             : 100 200",
                             "[ExifIFD]       FNumber                         : 2.8",
                             "[InteropIFD]    InteropIndex                    : R98",
                             "[GPS]           GPSLatitude                     : 45.504305",
                             "[GPS]           GPSLongitude                    : 7",
                             "[GPS]           GPSAltitudeRef                  : 0",
                             "[GPS]           GPSAltitude                     : 120.25"})
      EXPECT_NE(et.Out.find(want), std::string::npos) << want << "\n" << et.Out;
    EXPECT_EQ(et.Err, "");

    TVevozAdIO back;
    ASSERT_TRUE(back.LoadFromFile(path));
    const TIOParams* r = back.Params();
    EXPECT_EQ(r->EXIF_Make(), "Maker");
    EXPECT_EQ(r->EXIF_XPSubject(), "Hills");
    EXPECT_EQ(r->EXIF_UserComment(), "Seen from the hill");
    EXPECT_EQ(r->EXIF_UserCommentCode(), c.Code);
    EXPECT_EQ(r->EXIF_SubjectArea(3), 40);
    EXPECT_EQ(r->EXIF_ISOSpeedRatings(1), 200);
    EXPECT_EQ(r->EXIF_InteropIndex(), "R98");
    EXPECT_EQ(r->EXIF_GPSLongitudeRef(), "W");
    EXPECT_NEAR(r->EXIF_GPSLatitudeSeconds(), 15.5, 1e-6);
  }
}

TEST_F(JpegWrite, AnApp13ReadWithTheImageIsWrittenBack) {
  RegistryScope reg;
  TIEIPTCInfoList iptc;
  iptc.AddStringItem(2, 120, "kept caption");
  const Bytes block = iptc.SaveToStandardBuffer(true);
  const Bytes src = WithSegments(Cjpeg(MakePhoto(16, 16), {}), {{0xED, block}});
  const std::string in = fDir.File("iptc.jpg"), out = fDir.File("out.jpg");
  WriteFileBytes(in, src);
  for (bool meta : {true, false}) {
    SCOPED_TRACE(meta);
    TVevozAdIO io;
    io.Params()->SetGetMetaData(meta);
    ASSERT_TRUE(io.LoadFromFile(in));
    io.SaveToFile(out);
    ASSERT_FALSE(io.Aborting());
    bool found = false;
    for (const Segment& s : HeaderSegments(ReadFileBytes(out)))
      if (s.Code == 0xED) found = s.Data == block;
    EXPECT_TRUE(found);
  }
}

// IPTC edited by the user replaces the APP13 block; exiftool reads what we wrote.
TEST_F(JpegWrite, EditedIptcIsWrittenAndReadByOthers) {
  ASSERT_TRUE(ToolAvailable("exiftool", "libimage-exiftool-perl"));
  RegistryScope reg;
  const std::string path = fDir.File("edited.jpg");
  TVevozAdIO io;
  ToBitmap(MakePhoto(16, 16), *io.IEBitmap());
  io.Params()->WriteIPTCField(2, 120, "a new caption");
  io.Params()->WriteIPTCField(2, 25, "one, two");
  io.SaveToFile(path);
  ASSERT_FALSE(io.Aborting());
  const TToolResult run = RunTool({"exiftool", "-s", "-IPTC:Caption-Abstract", "-IPTC:Keywords", path});
  ASSERT_TRUE(Succeeded(run));
  const std::string& out = run.Out;
  EXPECT_NE(out.find("Caption-Abstract                : a new caption"), std::string::npos) << out;
  EXPECT_NE(out.find("Keywords                        : one, two"), std::string::npos) << out;
  TVevozAdIO back;
  ASSERT_TRUE(back.LoadFromFile(path));
  EXPECT_EQ(back.Params()->ReadIPTCField(2, 120), "a new caption");
  // Emptying the list removes the block on the next save.
  back.Params()->IPTC_Info()->Clear();
  back.Params()->IPTC_Info()->SetUserChanged(true);
  back.SaveToFile(path);
  for (const Segment& seg : HeaderSegments(ReadFileBytes(path))) EXPECT_NE(seg.Code, 0xED);
}

// IPTC edited by the user goes into the file's block of image resources alone, also when the block
// is damaged past its last whole resource: the resources before stay, and so does the damaged
// rest, the new records in before that rest. exiftool reads the caption.
TEST_F(JpegWrite, EditedIptcKeepsTheResourcesOfADamagedBlock) {
  ASSERT_TRUE(ToolAvailable("exiftool", "libimage-exiftool-perl"));
  RegistryScope reg;
  const std::string head("Photoshop 3.0\0", 14);
  const std::string resolution("8BIM\x03\xED\0\0\0\0\0\x10\0\x48\0\0\0\x01\0\x01\0\x48\0\0\0\x01\0\x01", 28);
  const std::string oldIptc("8BIM\x04\x04\0\0\0\0\0\x0A\x1C\x02\x78\0\x05olden", 22);
  // A thumbnail resource whose size runs far past the segment.
  const std::string damaged("8BIM\x04\x0C\0\0\0\0\x10\0\x01\x02\x03", 15);
  const std::string segment = head + resolution + oldIptc + damaged;
  const std::string in = fDir.File("in.jpg"), out = fDir.File("out.jpg");
  WriteFileBytes(in, WithSegments(Cjpeg(MakePhoto(16, 16), {}), {{0xED, Bytes(segment.begin(), segment.end())}}));
  TVevozAdIO io;
  ASSERT_TRUE(io.LoadFromFile(in));
  io.Params()->WriteIPTCField(2, 120, "a new caption");
  io.SaveToFile(out);
  ASSERT_FALSE(io.Aborting());
  std::vector<std::string> app13;
  for (const Segment& s : HeaderSegments(ReadFileBytes(out)))
    if (s.Code == 0xED) app13.emplace_back(s.Data.begin(), s.Data.end());
  ASSERT_EQ(app13.size(), 1u);
  const std::string& block = app13[0];
  const std::string before = head + resolution;
  ASSERT_GE(block.size(), before.size() + damaged.size());
  EXPECT_EQ(block.substr(0, before.size()), before);
  EXPECT_EQ(block.substr(block.size() - damaged.size()), damaged);
  EXPECT_EQ(block.find("olden"), std::string::npos);
  const TToolResult run = RunTool({"exiftool", "-s", "-IPTC:Caption-Abstract", out});
  ASSERT_TRUE(Succeeded(run));
  EXPECT_NE(run.Out.find("Caption-Abstract                : a new caption"), std::string::npos) << run.Out;
}

// The file's Adobe marker (its version and flags) stays where the library writes none of its own,
// its transform what the data hold; where the library writes one, that one alone is there.
TEST_F(JpegWrite, TheFilesAdobeMarkerStaysWhereTheLibraryWritesNone) {
  TIEBitmap b;
  ToBitmap(MakePhoto(24, 16), b);
  const Bytes adobe = {'A', 'd', 'o', 'b', 'e', 0, 100, 0x40, 0, 0, 0, 0};
  struct TCase {
    TIOJPEGColorspace Space;
    int Transform; // of the one Adobe marker written; -1: the library's own
  } cases[] = {{ioJPEG_YCbCr, 1}, {ioJPEG_GRAYLEV, 0}, {ioJPEG_RGB, -1}, {ioJPEG_CMYK, -1}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(int(c.Space));
    TIOParams p;
    p.SetJPEG_ColorSpace(c.Space);
    p.JPEG_MarkerList()->AddMarker(0xEE, adobe.data(), adobe.size());
    const Bytes j = Encode(b, p);
    std::vector<Bytes> found;
    for (const Segment& s : HeaderSegments(j))
      if (s.Code == 0xEE) found.push_back(s.Data);
    ASSERT_EQ(found.size(), 1u);
    if (c.Transform < 0) {
      EXPECT_NE(Bytes(found[0].begin(), found[0].begin() + 8), Bytes(adobe.begin(), adobe.begin() + 8));
    } else {
      Bytes want = adobe;
      want[11] = uint8_t(c.Transform);
      EXPECT_EQ(found[0], want);
    }
    EXPECT_EQ(Djpeg(j).W, 24);
  }
}

// Saving what was read, through a copy of its parameters as the program saves it, keeps every
// block exiftool lists and the Photoshop and IPTC values in them; IPTC changed by the user
// replaces the IPTC records alone and keeps the other image resources of the APP13 block.
TEST_F(JpegWrite, AFileSavedAsReadKeepsEveryBlockExiftoolLists) {
  ASSERT_TRUE(ToolAvailable("exiftool", "libimage-exiftool-perl"));
  RegistryScope reg;
  auto tags = [](const std::string& File) { return ExiftoolTags(File, {"-G0", "-a", "-s", "-u"}); };

  const std::string root = std::string(PIXMORA_TESTDATA) + "/jpeg/";
  for (const char* sample : {"commons-imaging/jpg_7_DSC6099.jpg",
                             "commons-imaging/iptc_1_Oregon_Scientific_DS6639_-_DSC_0307_-_iptc_added_with_photoshop.jpg",
                             "commons-imaging/jpeg_iptc_IMAGING-168_111083453-c07f1880-851e-11eb-8b61-2757f7d934bf.jpg"}) {
    SCOPED_TRACE(sample);
    const std::string in = root + sample, out = fDir.File("saved.jpg");
    TVevozAdIO read;
    ASSERT_TRUE(read.LoadFromFile(in));
    TVevozAdIO save;
    save.IEBitmap()->Assign(read.IEBitmap());
    save.Params()->Assign(read.Params());
    save.SaveToFile(out);
    ASSERT_FALSE(save.Aborting());
    const auto before = tags(in), after = tags(out);
    std::set<std::string> groups;
    for (const auto& [key, value] : before) groups.insert(key.substr(0, key.find(':')));
    for (const std::string& g : groups) {
      if (g == "File" || g == "Composite" || g == "ExifTool") continue;
      const bool present = std::any_of(after.begin(), after.end(),
                                       [&](const auto& kv) { return kv.first.rfind(g + ":", 0) == 0; });
      EXPECT_TRUE(present) << "block " << g << " is gone";
    }
    for (const auto& [key, value] : before)
      if (key.rfind("Photoshop:", 0) == 0 || key.rfind("IPTC:", 0) == 0) {
        // The resolution resource tells the resolution the image has, as the JFIF density does.
        if (key.find("Resolution") != std::string::npos) continue;
        EXPECT_EQ(after.count(key) ? after.at(key) : "(missing)", value) << key;
      }
    // A caption set by the user replaces the records; the other resources stay.
    save.Params()->WriteIPTCField(2, 120, "a caption of our own");
    save.SaveToFile(out);
    ASSERT_FALSE(save.Aborting());
    const auto edited = tags(out);
    EXPECT_EQ(edited.count("IPTC:Caption-Abstract") ? edited.at("IPTC:Caption-Abstract") : "", "a caption of our own");
    for (const auto& [key, value] : before)
      if (key.rfind("Photoshop:", 0) == 0 && key.find("Resolution") == std::string::npos)
        EXPECT_EQ(edited.count(key) ? edited.at(key) : "(missing)", value) << key;
  }
}

} // namespace
