// Page counts and the content tests of detection: GetTIFFImageCount against tiffinfo's directory
// count (chains that loop included), TryTIFFStream, TryTIFFRawStream and TryHDPStream on samples
// and small fixtures, and detection naming TIFF wherever `file` does.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "codecs/codecs_register.h"
#include "codecs/tiff.h"
#include "io/detect.h"
#include "io/file_formats.h"
#include "platform/rtl/streams.h"
#include "support/temp_files.h"
#include "support/tool_runner.h"
#include "tiff_builder.h"

namespace {

using namespace pixtest;
namespace fs = std::filesystem;

const fs::path kSamples = fs::path(PIXMORA_TESTS_DIR) / "data" / "samples";

// Clear lets one stream be loaded again without keeping old bytes. An empty vector skips the
// write, since its data() may be null, and the final rewind is needed because writing leaves the
// position at the end.
void Load(TMemoryStream& S, const std::vector<uint8_t>& Bytes) {
  S.Clear();
  if (!Bytes.empty()) S.WriteBuffer(Bytes.data(), int64_t(Bytes.size()));
  S.SetPosition(0);
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa".
size_t Count(const std::string& Text, const std::string& What) {
  size_t n = 0;
  for (size_t at = Text.find(What); at != std::string::npos; at = Text.find(What, at + 1))
    ++n;
  return n;
}

TEST(TIFFPages, CountEqualsTiffinfo) {
  ASSERT_TRUE(ToolAvailable("tiffinfo", "libtiff-tools"));
  std::vector<fs::path> files;
  // rfind with start position 0 can match only at the beginning, which makes this a prefix test.
  for (const auto& e : fs::directory_iterator(kSamples / "tiff" / "pillow"))
    if (e.path().filename().string().rfind("multipage", 0) == 0) files.push_back(e.path());
  files.push_back(kSamples / "tiff" / "twelvemonkeys" / "bigtiff" / "BigTIFFSubIFD8.tif");
  // The BigTIFF sample is added unconditionally, so this asks for at least four multipage files
  // from the folder.
  ASSERT_GE(files.size(), 5u);
  for (const fs::path& f : files) {
    SCOPED_TRACE(f.string());
    const TToolResult r = RunTool({"tiffinfo", f.string()});
    // Main directories only (tiffinfo also lists the SubIFDs).
    const size_t dirs = Count(r.Out, "=== TIFF directory");
    // Zero directories would mean tiffinfo gave no usable listing, so its error text is shown
    // rather than comparing against 0.
    ASSERT_GT(dirs, 0u) << r.Err;
    TMemoryStream s;
    Load(s, ReadFileBytes(f));
    s.SetPosition(0);
    EXPECT_EQ(GetTIFFImageCount(&s), int32_t(dirs));
    EXPECT_EQ(s.Position(), 0);
  }
}

// A one-page fixture of Width x Height grey pixels with the extra tags given.
std::vector<uint8_t> Page(bool LE, uint32_t W, uint32_t H, std::vector<TTiffTag> Extra) {
  // Every sample is 90, so the RGB pixels are grey. The data forms one uncompressed strip: 8 x 4
  // pixels take 8 * 4 * 3 = 96 bytes, the value also given in tag 279.
  TTiffBuilder b(LE);
  const uint32_t at = b.AddBlob(std::vector<uint8_t>(size_t(W) * H * 3, 90));
  std::vector<TTiffTag> tags = {b.Long(256, {W}),  b.Long(257, {H}),  b.Short(258, {8, 8, 8}),
                                b.Short(259, {1}), b.Short(262, {2}), b.Long(273, {at}),
                                b.Short(277, {3}), b.Long(278, {H}),  b.Long(279, {W * H * 3})};
  tags.insert(tags.end(), Extra.begin(), Extra.end());
  // TIFF wants directory entries in ascending tag order, and the extra tags were appended at the
  // end whatever their number.
  std::sort(tags.begin(), tags.end(), [](const TTiffTag& a, const TTiffTag& c) { return a.Tag < c.Tag; });
  b.AddIFD(tags);
  return b.Build();
}

TEST(TIFFPages, ContentTests) {
  const std::vector<uint8_t> rgb = Page(true, 8, 4, {});
  const std::vector<uint8_t> dng = Page(true, 8, 4, {TTiffTag{50706, 1, 4, {1, 4, 0, 0}}});
  const std::vector<uint8_t> bigEndian = Page(false, 8, 4, {});
  // Five HD Photo tags and the HD Photo version word; no image width or length.
  TTiffBuilder h;
  h.AddIFD({h.Long(0xBC01, {1}), h.Long(0xBC80, {16}), h.Long(0xBC81, {16}), h.Long(0xBCC0, {100}),
            h.Long(0xBCC1, {20})});
  std::vector<uint8_t> hdp = h.Build();
  // The version word follows the two byte-order characters. It is patched after Build, and the
  // bytes BC 01 read as 0x01BC in little-endian order.
  hdp[2] = 0xBC;
  hdp[3] = 0x01;
  TTiffBuilder h4;
  // Same as the fixture above but without 0xBCC1, so the case shows that four of the tags are not
  // enough even with the right version word.
  h4.AddIFD({h4.Long(0xBC01, {1}), h4.Long(0xBC80, {16}), h4.Long(0xBC81, {16}), h4.Long(0xBCC0, {100})});
  std::vector<uint8_t> hdp4 = h4.Build();
  hdp4[2] = 0xBC;
  hdp4[3] = 0x01;
  struct TCase {
    const char* Name;
    std::vector<uint8_t> Bytes;
    bool Tiff, Raw, Hdp;
  };
  // Nine entries need 2 + 9 * 12 + 4 = 118 - 4 = 114 bytes of directory, so 20 bytes cannot hold
  // it wherever it lies.
  std::vector<uint8_t> shortTiff = rgb;
  shortTiff.resize(20);
  const std::vector<TCase> cases = {
      {"RGB page", rgb, true, false, false},
      {"big-endian RGB page", bigEndian, true, false, false},
      {"DNGVersion", dng, true, true, false},
      {"HD Photo", hdp, false, false, true},
      {"four HD Photo tags", hdp4, false, false, false},
      {"20 bytes", shortTiff, false, false, false},
      {"empty", {}, false, false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TMemoryStream s;
    Load(s, c.Bytes);
    EXPECT_EQ(TryTIFFStream(&s), c.Tiff);
    EXPECT_EQ(TryTIFFRawStream(&s), c.Raw);
    EXPECT_EQ(TryHDPStream(&s), c.Hdp);
    // Nothing rewinds between the three tests, so each has to put the position back for the next
    // one to see the start of the data.
    EXPECT_EQ(s.Position(), 0);
  }
  TMemoryStream nef;
  Load(nef, ReadFileBytes(kSamples / "raw" / "exiftool" / "Nikon.nef"));
  EXPECT_TRUE(TryTIFFRawStream(&nef));
}

TEST(TIFFPages, DetectionAgreesWithFile) {
  ASSERT_TRUE(ToolAvailable("file", "file"));
  RegisterFileFormats();
  IERegisterCodecs();
  std::vector<std::string> args = {"file", "-b"};
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(kSamples / "tiff")) {
    const std::string n = e.path().filename().string();
    if (!e.is_regular_file() || n.find(".expected.") != std::string::npos || n == "SOURCES.md") continue;
    files.push_back(e.path());
  }
  // Sorting comes before the arguments are built, so both lists share one order; with -b the
  // output carries no names, and line i can be tied to files[i] only by position.
  std::sort(files.begin(), files.end());
  for (const fs::path& f : files)
    args.push_back(f.string());
  const TToolResult r = RunTool(args);
  std::vector<std::string> lines;
  // A last line without a newline is still taken: "a\nb" gives "a", then "b", and at becomes 3,
  // which ends the loop. A trailing newline adds no empty line.
  for (size_t at = 0; at < r.Out.size();) {
    const size_t nl = r.Out.find('\n', at);
    lines.push_back(r.Out.substr(at, nl - at));
    at = nl == std::string::npos ? r.Out.size() : nl + 1;
  }
  ASSERT_EQ(lines.size(), files.size());
  int tiffs = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    // The check runs one way only: samples that `file` calls something else are skipped, whatever
    // detection makes of them.
    if (lines[i].rfind("TIFF image data", 0) != 0 && lines[i].rfind("Big TIFF image data", 0) != 0) continue;
    SCOPED_TRACE(files[i].string());
    ++tiffs;
    TMemoryStream s;
    Load(s, ReadFileBytes(files[i]));
    const int32_t format = FindFileFormatFromContent(&s);
    // File types 1 (TIFF) and 20 (camera raw, for TIFF-structured raw files).
    EXPECT_TRUE(format == 1 || format == 20) << format;
  }
  // Without this floor, a change in the wording `file` prints would skip every sample and the test
  // would pass having checked nothing.
  EXPECT_GT(tiffs, 50);
}

} // namespace
