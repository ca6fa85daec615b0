// The PostScript writer: the document structure (page count, fitting, data counts) and every
// page rendered by Ghostscript equal to its source.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "codecs/ps.h"
#include "io/io_params.h"
#include "platform/rtl/streams.h"
#include "support/image_samples.h"
#include "support/memory_stream.h"
#include "support/pnm_image.h"
#include "support/temp_files.h"
#include "support/tool_runner.h"

namespace {

using pixtest::RunTool;
using pixtest::Succeeded;

// Builds PostScript documents in memory and checks them twice, as text and as rendered pixels.
// Pattern supplies the source bitmaps, and Document runs the call order the writer needs:
// BeginPSStream, one AddPSPage per bitmap, then EndPSStream, with the same context, stream and
// parameters throughout. The first two tests search the resulting text for header lines, page
// geometry and data counts. The last one writes six pages with different formats and compressions
// into one stream, has Ghostscript draw them, and compares the images with the bitmaps it kept.
TRGB Rgb(int r, int g, int b) {
  // TRGB is laid out blue, green, red, so the arguments go in reversed. The casts wrap modulo 256,
  // so 260 would become 4.
  return TRGB{uint8_t(b), uint8_t(g), uint8_t(r)};
}

std::unique_ptr<TIEBitmap> Pattern(int32_t w, int32_t h, bool Smooth) {
  return pixtest::RgbBitmap(w, h, [Smooth](int32_t x, int32_t y) {
    // The ramp has no jump while x stays below 64 and y below 43. The rendered 61 x 37 page peaks
    // at 240 and 216, so JPEG meets no sharp edge there.
    if (Smooth) return Rgb(x * 4, y * 6, 128);
    // Two colours in blocks 3 wide and 2 high, crossed by a diagonal: (0, 0) gives the first
    // colour, (3, 0) has sum 1 and gives the second. Hard edges show up a shift or flip of even
    // one pixel.
    return ((x / 3) + (y / 2)) % 3 == 0 || x == y ? Rgb(20, 200, 250) : Rgb(250, 40, 10);
  });
}

std::string Text(TMemoryStream& M) {
  const std::vector<uint8_t> b = pixtest::StreamBytes(M);
  return std::string(b.begin(), b.end());
}

// P is shared by the pages and is also written to: after the call it holds the sample depth of the
// last page, which the fitting test reads back.
std::string Document(std::vector<TIEBitmap*> Pages, TIOParams& P) {
  TMemoryStream m;
  TProgressRec progress;
  IEInitProgressRecNoEvent(nullptr, false, progress);
  std::unique_ptr<TIEPSContext> ctx = BeginPSStream(&m, &P);
  for (TIEBitmap* b : Pages) AddPSPage(ctx.get(), &m, b, &P, progress);
  EndPSStream(ctx.get(), &m);
  // The text is taken after EndPSStream, since the trailer is missing until then.
  return Text(m);
}

TEST(PsWrite, HeaderPageCountAndTrailer) {
  auto a = Pattern(10, 10, false), b = Pattern(20, 5, false), c = Pattern(3, 3, false);
  TIOParams p;
  p.SetPS_Title("Three");
  const std::string doc = Document({a.get(), b.get(), c.get()}, p);
  // BeginPSStream is not told how many pages will follow, yet the header must say 3. The count
  // therefore sits in a field padded to six characters, which the pattern matches with its spaces.
  // The date is matched by shape because it changes from run to run.
  EXPECT_TRUE(std::regex_search(doc, std::regex("^%!PS-Adobe-3\\.0\r\n%%Creator: VevozAd\r\n%%Title: Three\r\n"
                                                "%%CreationDate: [A-Z][a-z]{2} [A-Z][a-z]{2} \\d\\d \\d\\d:\\d\\d:\\d\\d \\d{4}\r\n"
                                                "%%DocumentData: Clean7Bit\r\n%%LanguageLevel: 2\r\n"
                                                "%%Pages: 3     \r\n%%BoundingBox: 0 0 594 841\r\n%%EndComments\r\n"
                                                "%%Page: 1 1\r\n")))
      << doc.substr(0, 300);
  EXPECT_NE(doc.find("\r\n%%Page: 3 3\r\n"), std::string::npos);
  // 28 is the length of the expected ending: 10 for the showpage line, 11 for the trailer line and
  // 7 for the EOF line, line breaks included.
  EXPECT_EQ(doc.substr(doc.size() - 28), "showpage\r\n%%Trailer\r\n%%EOF\r\n");
  EXPECT_EQ(IEPSDateText(EncodeDate(2024, 7, 10) + EncodeTime(14, 30, 15, 0)), "Wed Jul 10 14:30:15 2024");
  // Day and hour below 10 must keep their leading zero, and a Sunday tests one end of the weekday
  // table.
  EXPECT_EQ(IEPSDateText(EncodeDate(2026, 1, 4) + EncodeTime(9, 5, 0, 0)), "Sun Jan 04 09:05:00 2026");
}

TEST(PsWrite, FittingLayoutsAndDataCounts) {
  struct TCase {
    int32_t W, H;
    TIEPixelFormat Format;
    TIOPSCompression Compression;
    int32_t BitsLeft; // BitsPerSample left in the parameters before the page
    const char* Lines; // what follows "%%Page: 1 1"
    const char* Operator;
  };
  // The paper is 600 x 800, and the smaller ratio decides the fit. For 100 x 50 the ratios are 6
  // and 16, so the image becomes 600 x 300. Translating to y 800 and scaling by a negative height
  // hangs it from the top edge with its first row uppermost.
  const TCase cases[] = {
      {100, 50, ie24RGB, ioPS_RLE, 8, "0 800 translate\r\n600 -300 scale\r\n100 50 8\r\n[ 100 0 0 50 0 0 ]\r\n/rstr 100 string def",
       "colorimage"},
      {2000, 1000, ie24RGB, ioPS_JPEG, 8,
       "0 800 translate\r\n600 -300 scale\r\n2000 1000 8\r\n[ 2000 0 0 1000 0 0 ]\r\n"
       "currentfile /ASCII85Decode filter << >> /DCTDecode filter\r\nfalse 3\r\n",
       "colorimage"},
      // CCITT is for 1-bit pages: colour goes out as run-length planes.
      {30, 30, ie24RGB, ioPS_G4FAX, 8, "0 800 translate\r\n600 -600 scale\r\n30 30 8\r\n[ 30 0 0 30 0 0 ]\r\n/rstr 30 string def",
       "colorimage"},
      {61, 37, ie1g, ioPS_G4FAX, 8,
       "61 37 1\r\n[ 61 0 0 37 0 0 ]\r\ncurrentfile /ASCII85Decode filter << /K -1 /BlackIs1 true /Columns 61 /Rows 37 "
       "/EndOfLine false /Uncompressed true /EncodedByteAlign false /EndOfBlock false >> /CCITTFaxDecode filter\r\n",
       "image"},
      {61, 37, ie1g, ioPS_G3FAX2D, 1, "currentfile /ASCII85Decode filter << /K 1 /BlackIs1 true /Columns 61", "image"},
      // A 1-bit page asked for JPEG carries run-length data.
      {61, 37, ie1g, ioPS_JPEG, 1, "currentfile /ASCII85Decode filter /RunLengthDecode filter\r\n%%BeginData:", "image"},
      {1, 1, ie1g, ioPS_RLE, 1, "1 1 1\r\n", "image"},
      {1, 1, ie24RGB, ioPS_RLE, 1, "1 1 8\r\n", "colorimage"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.W) + "x" + std::to_string(c.H) + " " + std::to_string(int(c.Compression)));
    auto b = Pattern(c.W, c.H, c.Compression == ioPS_JPEG);
    if (c.Format == ie1g) b->SetPixelFormat(ie1g);
    TIOParams p;
    p.SetPS_PaperWidth(600);
    p.SetPS_PaperHeight(800);
    p.SetPS_Compression(c.Compression);
    // Some cases leave a depth that contradicts the bitmap, such as 1 before a 24-bit page. The
    // check after the write expects the depth to follow the bitmap instead.
    p.SetBitsPerSample(c.BitsLeft);
    const std::string doc = Document({b.get()}, p);
    EXPECT_NE(doc.find(c.Lines), std::string::npos) << doc.substr(0, 800);
    EXPECT_EQ(p.BitsPerSample(), c.Format == ie1g ? 1 : 8);
    // The data lie between the operator line and "%%EndData" (found by hand: std::regex recurses
    // once per character).
    const std::string begin = "%%BeginData:      ";
    const size_t b0 = doc.find(begin);
    ASSERT_NE(b0, std::string::npos);
    const size_t b1 = doc.find(" ASCII Bytes\r\n", b0);
    const std::string count = doc.substr(b0 + begin.size(), b1 - b0 - begin.size());
    const std::string op = " ASCII Bytes\r\n" + std::string(c.Operator) + "\r\n";
    ASSERT_EQ(doc.compare(b1, op.size(), op), 0);
    const size_t d0 = b1 + op.size(), d1 = doc.find("%%EndData\r\nshowpage\r\n", d0);
    ASSERT_NE(d1, std::string::npos);
    std::string chars = doc.substr(d0, d1 - d0);
    // The announced count leaves out line breaks and the ASCII85 end marker, so they are removed
    // before counting. The inner loop repeats because a marker may occur more than once.
    for (const char* drop : {"~>", "\r", "\n"})
      for (size_t at; (at = chars.find(drop)) != std::string::npos;) chars.erase(at, std::strlen(drop));
    EXPECT_EQ(std::to_string(chars.size()), count);
    // Without this, an empty data section announced as 0 would pass.
    EXPECT_GT(chars.size(), 0u);
  }
}

TEST(PsWrite, GhostscriptDrawsEveryPageLikeItsSource) {
  ASSERT_TRUE(pixtest::ToolAvailable("gs", "ghostscript"));
  pixtest::TTempDir dir("pixmora-ps");
  struct TPage {
    TIEPixelFormat Format;
    TIOPSCompression Compression;
  };
  const TPage pages[] = {{ie24RGB, ioPS_RLE}, {ie24RGB, ioPS_JPEG}, {ie1g, ioPS_RLE},
                         {ie1g, ioPS_G4FAX},  {ie1g, ioPS_G3FAX2D}, {ie24RGB, ioPS_G4FAX}};
  const int32_t w = 61, h = 37;
  TMemoryStream m;
  TIOParams p;
  // Paper size in points equals the bitmap size in pixels, and Ghostscript runs at 72 dpi, so one
  // source pixel lands on one output pixel. Any other size would resample and break the exact
  // comparison.
  p.SetPS_PaperWidth(w);
  p.SetPS_PaperHeight(h);
  p.SetJPEG_Quality(95);
  TProgressRec progress;
  IEInitProgressRecNoEvent(nullptr, false, progress);
  // The bitmaps stay alive past the writing because the rendered pages are compared with them at
  // the end.
  std::vector<std::unique_ptr<TIEBitmap>> sources;
  std::unique_ptr<TIEPSContext> ctx = BeginPSStream(&m, &p);
  for (const TPage& pg : pages) {
    sources.push_back(Pattern(w, h, pg.Compression == ioPS_JPEG));
    if (pg.Format == ie1g) sources.back()->SetPixelFormat(ie1g);
    p.SetPS_Compression(pg.Compression);
    AddPSPage(ctx.get(), &m, sources.back().get(), &p, progress);
  }
  EndPSStream(ctx.get(), &m);
  const std::vector<uint8_t> bytes = pixtest::StreamBytes(m);
  const std::string ps = dir.File("pages.ps");
  ASSERT_TRUE(pixtest::WriteFileBytes(ps, bytes.data(), bytes.size()));
  const pixtest::TToolResult r =
      RunTool({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=ppmraw", "-r72", "-dDEVICEWIDTHPOINTS=61",
               "-dDEVICEHEIGHTPOINTS=37", "-dFIXEDMEDIA", "-sOutputFile=" + dir.File("page%d.ppm"), ps});
  ASSERT_TRUE(Succeeded(r)) << r.Out;
  for (size_t i = 0; i < std::size(pages); ++i) {
    SCOPED_TRACE(i);
    const pixtest::TPnmImage img = pixtest::ReadPnmFile(dir.File("page" + std::to_string(i + 1) + ".ppm"));
    ASSERT_TRUE(img.Valid());
    ASSERT_EQ(img.Width, w);
    ASSERT_EQ(img.Height, h);
    TIEBitmap* src = sources[i].get();
    int worst = 0;
    int64_t total = 0;
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        // A set bit in a 1-bit bitmap means white, so it is expanded to 255 in the three channels
        // before comparing.
        const TRGB want = src->PixelFormat() == ie1g ? (src->GetPixels_ie1g(x, y) ? Rgb(255, 255, 255) : Rgb(0, 0, 0))
                                                     : src->GetPixels_ie24RGB(x, y);
        const uint8_t* got = img.At(x, y);
        const int d = std::max({std::abs(got[0] - want.r), std::abs(got[1] - want.g), std::abs(got[2] - want.b)});
        worst = std::max(worst, d);
        total += d;
      }
    // JPEG is lossy, so its page is judged by the mean over pixels of the largest channel error,
    // at most 4 levels. The other pages must match exactly, including the colour page that asked
    // for G4 but is written as run-length data.
    if (pages[i].Compression == ioPS_JPEG && pages[i].Format != ie1g)
      EXPECT_LE(double(total) / (w * h), 4.0);
    else
      EXPECT_EQ(worst, 0);
  }
}

} // namespace
