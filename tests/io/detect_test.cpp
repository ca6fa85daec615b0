/*
 * Checks how a stream or file is matched to a format id, and the counting and editing helpers that
 * rest on that match, with small fakes in place of codecs. The fixture empties the process-wide
 * hook table and registry before each test. A test then installs lambdas as hooks or adds registry
 * rows, builds a few bytes in memory or in a temporary file, and looks at the id that comes back.
 * Content checks go through Detect, which also demands that the stream position is put back. The
 * last two tests run the same functions over the sample files on disk.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/ie_streams.h"
#include "core/settings.h"
#include "io/detect.h"
#include "io/file_formats.h"
#include "library/services_testing.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"
#include "support/missing_service.h"
#include "support/temp_files.h"
#include "support/tool_runner.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using namespace pixtest;

// Each test starts with no codec hooks and a fresh registry, and puts back what it changes.
class Detection : public ::testing::Test {
protected:
  // Saves everything before changing anything, and checks the folder last. GoogleTest runs
  // TearDown even when SetUp fails fatally, so by then the saved values must already be there to
  // restore.
  void SetUp() override {
    TIEGlobalSettings* s = GetGlobalSettings();
    fWIC = s->WICFileTypes();
    fPlugIns = s->ActivePlugIns();
    fHooks = IEDetectionHooks();
    IEDetectionHooks() = TIEDetectionHooks();
    RegisterFileFormats();
    ASSERT_TRUE(fTempDir.Ok());
  }
  // Settings and hooks are global to the process, so whatever a test leaves behind would reach the
  // next one. Registering the formats again drops the rows a test added with IEAddFileFormat, and
  // with them lambdas that refer to the finished test's locals.
  void TearDown() override {
    TIEGlobalSettings* s = GetGlobalSettings();
    s->SetWICFileTypes(fWIC);
    s->SetActivePlugIns(fPlugIns);
    IEDetectionHooks() = fHooks;
    RegisterFileFormats();
  }

  // Name in the test's folder holding data.
  std::string WriteFile(const std::string& name, const std::string& data) {
    const std::string path = fTempDir.File(name);
    WriteFileText(path, data);
    return path;
  }

  // Global state as it was before the test, written by SetUp and read by TearDown.
  std::string fWIC;
  TIEPlugIns fPlugIns;
  TIEDetectionHooks fHooks;
  // GoogleTest builds a new fixture object for each test, so file names such as a.gif can be
  // reused between tests.
  TTempDir fTempDir{"pixmora-detect"};
};

// A memory stream holding Prefix junk bytes and then Data, positioned at the data.
std::unique_ptr<TMemoryStream> StreamAt(const std::string& Data, size_t Prefix = 0) {
  auto s = std::make_unique<TMemoryStream>();
  // The junk in front exposes code that reads from offset 0 or measures the whole stream instead
  // of what follows the position.
  const std::string all = std::string(Prefix, '\x77') + Data;
  if (!all.empty()) s->WriteBuffer(all.data(), int64_t(all.size()));
  // Writing leaves the position at the end, so it has to be moved back to the first data byte.
  s->SetPosition(int64_t(Prefix));
  return s;
}

// Takes ints so that values above 127, such as 0xFF, can be listed without a narrowing error.
// PadTo is a minimum length: Bytes({10, 5, 1, 8}, 129) gives 4 bytes and 125 zeros, and a longer
// list stays whole.
std::string Bytes(std::initializer_list<int> v, size_t PadTo = 0) {
  std::string s;
  for (int b : v)
    s += char(b);
  if (s.size() < PadTo) s.append(PadTo - s.size(), '\0');
  return s;
}

// Fills up to size but never cuts. A head with zero bytes inside must come as a std::string with a
// length or with the s suffix, because conversion from a plain literal stops at its first zero.
std::string Padded(const std::string& head, size_t size, char fill = '\0') {
  std::string s = head;
  if (s.size() < size) s.append(size - s.size(), fill);
  return s;
}

// Every content check passes through here, so the position rule is tested on matches, misses and
// throwing hooks alike. It uses EXPECT because ASSERT macros can't be used in a function that
// returns a value.
int32_t Detect(const std::string& Data, size_t Prefix = 0) {
  auto s = StreamAt(Data, Prefix);
  const int32_t id = FindFileFormatFromContent(s.get());
  EXPECT_EQ(s->Position(), int64_t(Prefix)) << "position not restored";
  return id;
}

} // namespace

// No hook is installed, so these answers come from detection's own tests. Many rows are pairs
// around a minimum length: 13 and 12 bytes for the JPEG header, 14 and 13 for GIF, 129 and 128 for
// PCX, 15 and 14 for BMP.
TEST_F(Detection, SmallHeaders) {
  struct Case {
    const char* name;
    std::string data;
    int32_t id;
  };
  const Case cases[] = {
      {"our JPEG stream header", Padded(std::string("JFIF\0", 5), 13), iofJPEG},
      {"JPEG header of 12 bytes", Padded(std::string("JFIF\0", 5), 12), iofUnknown},
      {"JFIF without its zero", Padded("JFIFX", 13), iofUnknown},
      {"GIF of 14 bytes", Padded("GIF", 14, 'x'), iofGIF},
      {"GIF header of 13 bytes", Padded("GIF89a", 13), iofUnknown},
      {"our PCX stream header", Padded(std::string("PCX2\0", 5), 13), iofPCX},
      {"PCX marker", std::string("PCX\0\x01", 5), iofPCX},
      {"PCX marker of 4 bytes", std::string("PCX\0", 4), iofUnknown},
      {"PCX file", Bytes({10, 5, 1, 8}, 129), iofPCX},
      {"PCX version 0", Bytes({10, 0}, 129), iofPCX},
      {"PCX file of 128 bytes", Bytes({10, 5, 1, 8}, 128), iofUnknown},
      {"PCX with an unknown version", Bytes({10, 6}, 129), iofUnknown},
      {"our TIFF stream header", Padded(std::string("TIFF\0", 5), 13), iofTIFF},
      {"AVI", Padded("RIFF\x10\0\0\0AVI LIST"s, 40), iofAVI},
      {"WAVE is not AVI", Padded("RIFF\x10\0\0\0WAVEfmt "s, 40), iofUnknown},
      {"BMP", Padded("BM", 15), iofBMP},
      {"BMP of 14 bytes", Padded("BM", 14), iofUnknown},
      {"empty", std::string(), iofUnknown},
      {"text", Padded("hello world", 300, ' '), iofUnknown},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Detect(c.data), c.id) << c.name;
    // Length must be counted from the position. The 12-byte JPEG header now sits in a stream of 22
    // bytes, and a check on the total size would wrongly accept it.
    EXPECT_EQ(Detect(c.data, 10), c.id) << c.name << " after 10 bytes";
  }
}

TEST_F(Detection, CodecTestsRunInOrder) {
  // Both fakes claim any data, so the id returned shows which one was asked first.
  IEDetectionHooks().TryPNGStream = [](TStream*) { return true; };
  IEDetectionHooks().TryICOStream = [](TStream*) { return true; };
  EXPECT_EQ(Detect(Padded("x", 20)), iofPNG);
  // The PNG test needs more than 8 bytes; the icon test is next in line.
  EXPECT_EQ(Detect(Padded("x", 8)), iofICO);
  // The inline tests come first.
  EXPECT_EQ(Detect(Padded("GIF", 20)), iofGIF);
  // Clears the PNG and icon fakes, which would otherwise claim the next sample before the PXM test
  // is reached.
  IEDetectionHooks() = TIEDetectionHooks();
  // The fake echoes its argument, so getting iofPXM proves that detection passes requireMagic as
  // true.
  IEDetectionHooks().TryPXMStream = [](TStream*, bool requireMagic) { return requireMagic; };
  EXPECT_EQ(Detect(Padded("P6", 20)), iofPXM);
}

TEST_F(Detection, TestsSeeTheStartingPositionWhateverTheOthersRead) {
  // Shared by all the hooks below: each holds a copy of greedy, and every copy captures this same
  // vector by reference.
  std::vector<int64_t> seen;
  auto greedy = [&](TStream* s) {
    seen.push_back(s->Position());
    // Reads and does not seek back, so a missing restore between two tests would show up as 40
    // instead of 33 in the next entry.
    char buf[7];
    s->Read(buf, 7);
    return false;
  };
  TIEDetectionHooks& h = IEDetectionHooks();
  h.TryHDPStream = h.TryTIFFStream = h.TryPNGStream = h.TryDICOMStream = h.TryICOStream = h.TryCURStream =
      h.TryTGAStream = h.TryJP2Stream = h.TryJ2KStream = h.TryDCXStream = h.TryWMFStream = h.TryEMFStream =
          h.TryPSDStream = h.TryIEVStream = h.IEIsLayersStream = h.TryALLStream = h.TryRAWStream = greedy;
  // 200 bytes is enough for tests with a minimum length, such as the PNG one, to be asked as well.
  EXPECT_EQ(Detect(Padded("nothing", 200), 33), iofUnknown);
  // One entry for each of the 17 hooks assigned above. Adding a hook to that chain means raising
  // this number.
  EXPECT_EQ(seen.size(), 17u);
  for (int64_t p : seen)
    EXPECT_EQ(p, 33);
}

// The hooks pile up from step to step: TryTIFFStream keeps answering true to the end, so each
// later result shows what overrides a TIFF match.
TEST_F(Detection, TIFFAndCameraRaw) {
  TIEDetectionHooks& h = IEDetectionHooks();
  h.TryTIFFStream = [](TStream*) { return true; };
  const std::string tiff = Padded("II*\0\x08\0\0\0"s, 64);
  EXPECT_EQ(Detect(tiff), iofTIFF);
  // A Canon CR2 header inside the TIFF test: camera raw.
  EXPECT_EQ(Detect(Padded(std::string("II*\0\x10\0\0\0CR\x02\0", 12), 64)), iofRAW);
  // A TIFF-structured raw file is not taken as TIFF: it is camera raw, whether or not the raw
  // codec's own test is there.
  h.TryTIFFRawStream = [](TStream*) { return true; };
  EXPECT_EQ(Detect(tiff), iofRAW);
  h.TryRAWStream = [](TStream*) { return true; };
  EXPECT_EQ(Detect(tiff), iofRAW);
  // DICOM files may carry a TIFF-like preamble.
  h.TryTIFFRawStream = nullptr;
  // TryTIFFStream and TryRAWStream both still answer true here, so the DICOM answer has to win
  // over the two of them.
  h.TryDICOMStream = [](TStream*) { return true; };
  EXPECT_EQ(Detect(tiff), iofDICOM);
}

// Calls the header test directly, since it needs no hook. Each row must give the same answer at a
// position other than 0.
TEST_F(Detection, CameraRawHeaders) {
  struct Case {
    const char* name;
    std::string data;
    bool raw;
  };
  // The rejected rows are near misses. Plain TIFF lacks the CR at offset 8, the XXXXXX row has H
  // at 6 and CDR at 11 to 13 like the CRW row but starts with neither II nor MM, and the last has
  // the Olympus mark with too few bytes.
  const Case cases[] = {
      {"Olympus ORF", Padded("IIRO\x08\0\0\0"s, 32), true},
      {"Olympus big-endian", Padded("MMOR\0\0\0\x08"s, 32), true},
      {"Panasonic-like RS", Padded("IIRS\x08\0\0\0"s, 32), true},
      {"Fuji RAF", Padded("FUJIFILMCCD-RAW ", 32), true},
      {"Canon CR2", Padded(std::string("II*\0\x10\0\0\0CR\x02\0", 12), 32), true},
      {"Canon CRW", Padded(std::string("II\x1a\0\0\0HEAPCCDR", 14), 32), true},
      {"Minolta MRW", Padded(std::string("\0MRM\0\0\x0a\x0c\0PRD", 12), 32), true},
      {"plain TIFF", Padded(std::string("II*\0\x08\0\0\0", 8), 32), false},
      {"not Intel or Motorola", Padded("XXXXXXHXXXXCDR", 32), false},
      {"16 bytes only", Padded("IIRO", 16), false},
  };
  for (const Case& c : cases) {
    // Three junk bytes, so code that returns to 0 rather than to the starting position fails the
    // check below.
    auto s = StreamAt(c.data, 3);
    EXPECT_EQ(TryCameraRAWHeader(s.get()), c.raw) << c.name;
    EXPECT_EQ(s->Position(), 3) << c.name;
  }
}

TEST_F(Detection, JpegStartAndPlugInTests) {
  TIEDetectionHooks& h = IEDetectionHooks();
  // The hook returns the offset of the JPEG start, or -1 for none. The expectation inside it fixes
  // that detection asks for a search and not just a look at the first bytes.
  h.FindJpegStart = [](TStream* s, bool search) {
    EXPECT_TRUE(search);
    uint8_t b[3] = {};
    s->Read(b, 3);
    return (b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) ? int64_t(0) : int64_t(-1);
  };
  EXPECT_EQ(Detect(Bytes({0xFF, 0xD8, 0xFF, 0xE0}, 40)), iofJPEG);
  EXPECT_EQ(Detect(Padded("BM", 40)), iofBMP);
  // A camera header wins over an embedded JPEG start.
  h.FindJpegStart = [](TStream*, bool) { return int64_t(0); };
  // The fake now reports a JPEG start in any data, so only a test that runs earlier can give
  // another id.
  EXPECT_EQ(Detect(Padded("IIRO", 40)), iofRAW);

  // Registered tests run after the inline ones, in registry order, with their own id.
  h.FindJpegStart = nullptr;
  std::vector<int32_t> asked;
  // Adds a row whose test notes the id it was called with. The answer is captured by value because
  // the stored function outlives this call, while asked must stay alive as long as detection can
  // run.
  auto plugIn = [&](int32_t id, bool answer) {
    auto info = std::make_unique<TIEFileFormatInfo>();
    info->FileType = id;
    info->FullName = "plug-in";
    info->TryFunction = [&asked, answer](TStream*, int32_t fmt) {
      asked.push_back(fmt);
      return answer;
    };
    // The registry takes over the row, and info is empty after the move.
    IEAddFileFormat(std::move(info));
  };
  // Ids of test plug-ins: no built-in row has them.
  constexpr int32_t kSilent = 5001, kClaims = 5002, kClaimsToo = 5003;
  plugIn(kSilent, false);
  plugIn(kClaims, true);
  plugIn(kClaimsToo, true);
  EXPECT_EQ(Detect(Padded("????", 40)), kClaims);
  // The first test to say yes ends the search, so kClaimsToo is never asked although it would
  // claim the data too.
  EXPECT_EQ(asked, (std::vector<int32_t>{kSilent, kClaims}));
  EXPECT_EQ(Detect(Padded("BM", 40)), iofBMP);
}

// Formats read through outside libraries are recognised only while the library is switched on in
// the global settings; the same bytes give unknown before and an id after.
TEST_F(Detection, LibraryBackedTests) {
  TIEGlobalSettings* s = GetGlobalSettings();
  const std::string pdf = Padded("%PDF-1.7\n", 40);
  const std::string zip = Padded("PK\x03\x04", 40);
  EXPECT_EQ(Detect(pdf), iofUnknown);
  EXPECT_EQ(Detect(zip), iofUnknown);
  s->SetActivePlugIns(TIEPlugIns{iepiPDFium, iepiSevenZip});
  EXPECT_EQ(Detect(pdf), iofPDF);
  EXPECT_EQ(Detect(zip), iofZIP);
  std::vector<int32_t> asked;
  // Acts as the WIC test, called once per candidate type with that type's id, and says yes only to
  // WebP.
  IEDetectionHooks().TryWICStream = [&](TStream*, int32_t id) {
    asked.push_back(id);
    return id == iofWEBP;
  };
  EXPECT_EQ(Detect(Padded("RIFFxxxxWEBP", 40)), iofWEBP);
  // Candidates are tried in this order up to the first yes. The list depends on the WIC file types
  // in force when the test starts, which it does not set itself.
  EXPECT_EQ(asked, (std::vector<int32_t>{iofDDS, iofHEIF, iofWEBP}));
  // With this setting the WebP id is no longer returned, although the hook is still installed and
  // would accept it.
  s->SetWICFileTypes("-");
  EXPECT_EQ(Detect(Padded("RIFFxxxxWEBP", 40)), iofUnknown);
}

TEST_F(Detection, AFailingTestEndsTheSearchQuietly) {
  // The return type is spelled out because a lambda that only throws would be deduced as void. The
  // seek before the throw checks that the position is restored on the exception path too.
  IEDetectionHooks().TryDICOMStream = [](TStream* s) -> bool {
    s->Seek(5, soCurrent);
    throw EIEException("broken test");
  };
  // Nothing had matched before the failure: unknown, position restored (checked by Detect).
  EXPECT_EQ(Detect(Padded("BM", 40), 4), iofUnknown);
  // GIF is decided before the DICOM hook runs, so the failure is never reached. BM is not, so the
  // throw above ends the search with no match.
  EXPECT_EQ(Detect(Padded("GIF", 40), 4), iofGIF);
  EXPECT_EQ(FindFileFormatFromContent(nullptr), iofUnknown);
}

TEST_F(Detection, MissingCodecTestsCountAsNoMatch) {
  // No codec test is present: the inline tests and the signatures still tell formats apart.
  EXPECT_EQ(Detect(Bytes({0x89, 'P', 'N', 'G', 13, 10, 26, 10}, 64)), iofPNG);
  EXPECT_EQ(Detect(Padded("GIF89a", 64)), iofGIF);
  EXPECT_EQ(Detect(Padded("PNG", 64)), iofUnknown);
}

// The three modes as the results show them: 0 goes by content, 1 wants content and extension to
// agree, 2 goes by content and falls back on the extension. GIF data named b.png therefore gives
// GIF, unknown and GIF, and unrecognised data named c.png gives unknown, unknown and PNG.
TEST_F(Detection, FileFormatModes) {
  const std::string gif = Padded("GIF89a", 64);
  const std::string gifFile = WriteFile("a.gif", gif);
  const std::string gifAsPng = WriteFile("b.png", gif);
  const std::string unknownPng = WriteFile("c.png", Padded("????", 64));
  for (int mode : {0, 1, 2})
    EXPECT_EQ(FindFileFormat(gifFile, mode), iofGIF) << mode;
  EXPECT_EQ(FindFileFormat(gifAsPng, 0), iofGIF);
  EXPECT_EQ(FindFileFormat(gifAsPng, 1), iofUnknown);
  EXPECT_EQ(FindFileFormat(gifAsPng, 2), iofGIF);
  EXPECT_EQ(FindFileFormat(unknownPng, 0), iofUnknown);
  EXPECT_EQ(FindFileFormat(unknownPng, 1), iofUnknown);
  EXPECT_EQ(FindFileFormat(unknownPng, 2), iofPNG);
  EXPECT_EQ(FindFileFormat("", 2), iofUnknown);
  // The extension fallback of mode 2 applies only to a file that can be read; a known extension on
  // a missing file is not enough.
  EXPECT_EQ(FindFileFormat(fTempDir.File("missing.png"), 2), iofUnknown);

  // Icons and cursors share their layout: the extension decides.
  IEDetectionHooks().TryICOStream = [](TStream* s) {
    char b[4] = {};
    s->Read(b, 4);
    return b[0] == 0 && b[1] == 0 && b[2] == 1 && b[3] == 0;
  };
  const std::string icon = Bytes({0, 0, 1, 0, 1, 0}, 64);
  // The icon hook accepts this data, and mode 1 still answers cursor, because the two formats
  // count as agreeing. An extension belonging to neither gives unknown.
  EXPECT_EQ(FindFileFormat(WriteFile("d.cur", icon), 1), iofCUR);
  EXPECT_EQ(FindFileFormat(WriteFile("d.ico", icon), 1), iofICO);
  EXPECT_EQ(FindFileFormat(WriteFile("d.xyz", icon), 1), iofUnknown);

  // A camera-raw extension on plain TIFF content is raw in every mode.
  IEDetectionHooks().TryTIFFStream = [](TStream*) { return true; };
  const std::string nef = WriteFile("e.nef", Padded(std::string("MM\0*\0\0\0\x08", 8), 64));
  for (int mode : {0, 1, 2})
    EXPECT_EQ(FindFileFormat(nef, mode), iofRAW) << mode;

  // AVI content only stands without a registry entry when the extension says AVI.
  IEDetectionHooks().TryTIFFStream = nullptr;
  // The TIFF fake had to go first, since it claims any data and would hide the AVI match.
  const std::string avi = Padded("RIFF\x10\0\0\0AVI LIST"s, 64);
  EXPECT_EQ(FindFileFormat(WriteFile("f.avi", avi), 1), iofAVI);
  EXPECT_EQ(FindFileFormat(WriteFile("f.bin", avi), 1), iofUnknown);
  EXPECT_EQ(FindFileFormat(WriteFile("f.bin", avi), 0), iofAVI);

  // A plug-in's extension names its format whatever the content.
  auto info = std::make_unique<TIEFileFormatInfo>();
  info->FileType = iofMagickSVG;
  // Written in capitals without a dot, yet it matches g.svgz below, where the content is a GIF and
  // the mode is 0.
  info->Extensions = "SVGZ";
  IEAddFileFormat(std::move(info));
  EXPECT_EQ(FindFileFormat(WriteFile("g.svgz", gif), 0), iofMagickSVG);
}

TEST_F(Detection, ImageCounts) {
  // The bytes match no format, so the count of 1 rests on the extension.
  const std::string jpg = WriteFile("a.jpg", Padded("????", 64));
  EXPECT_EQ(IEFileImageCount(jpg), 1);
  // An unknown file goes to the media frame counter.
  const std::string unknown = WriteFile("a.unknown", Padded("????", 64));
  std::vector<std::string> counted;
  TIEScopedServices media([&](TIEServices& S) {
    S.IO.CountMediaFrames = [&](const std::string& Name) {
      counted.push_back(Name);
      // The counter's 0 must come back unchanged; the recorded name shows that it was asked once,
      // with the full path.
      return 0;
    };
  });
  EXPECT_EQ(IEFileImageCount(unknown), 0);
  EXPECT_EQ(counted, std::vector<std::string>{unknown});

  const std::string gif = WriteFile("b.gif", Padded("GIF89a", 64));
  // Without its hook the call must report the service by name instead of returning a made-up
  // count. The TIFF part below follows the same pattern.
  PIXTEST_EXPECT_MISSING_SERVICE(IEFileImageCount(gif), "DeleteGIFFileFrame");
  IEDetectionHooks().DeleteGIFFileFrame = [](const std::string&, int32_t index, bool save) {
    // Index -1 with save false is how the delete function is used purely to count: no frame is
    // removed and nothing is written.
    EXPECT_EQ(index, -1);
    EXPECT_FALSE(save);
    return 4;
  };
  EXPECT_EQ(IEFileImageCount(gif), 4);
  IEDetectionHooks().DeleteGIFFileFrame = [](const std::string&, int32_t, bool) -> int32_t {
    throw EIEException("bad GIF");
  };
  // A GIF reader that throws counts as 0 images here, whereas a missing TIFF file below does raise
  // EIEException.
  EXPECT_EQ(IEGetGIFFileImageCount(gif), 0);

  const std::string tif = WriteFile("c.tif", Padded("????", 64));
  PIXTEST_EXPECT_MISSING_SERVICE(IEFileImageCount(tif), "GetTIFFImageCount");
  // Returns the stream size as the count, so 64 shows that the hook received the whole padded
  // file.
  IEDetectionHooks().GetTIFFImageCount = [](TStream* s) { return int32_t(s->Size()); };
  EXPECT_EQ(IEFileImageCount(tif), 64);
  EXPECT_THROW(IEGetTIFFFileImageCount(fTempDir.File("missing.tif")), EIEException);

  const std::string pdf =
      WriteFile("d.pdf", "%PDF-1.4\n1 0 obj << /Type /Pages /Kids [] /Count 12 >> endobj\n");
  // Needs no hook: the number is read from the text of the page tree dictionary.
  EXPECT_EQ(IEFileImageCount(pdf), 12);
}

// The count comes from a text scan, not a PDF parser. It looks for a dictionary with /Type /Pages
// and no /Parent, and takes the number after /Count if a blank follows it. The first >> closes the
// dictionary, even one belonging to a nested dictionary, so /Count 9 in that row is not reached
// and the result is 0.
TEST_F(Detection, PDFPageCountScan) {
  struct Case {
    const char* name;
    std::string text;
    int32_t pages;
  };
  const Case cases[] = {
      {"page tree root", "<< /Type /Catalog /Pages 2 0 R >>\n<< /Type /Pages /Kids [3 0 R] /Count 3 >>", 3},
      {"child node skipped", "<< /Type /Pages /Parent 1 0 R /Count 2 >> << /Type /Pages /Count 7 >>", 7},
      {"no blank after the number", "<< /Type /Pages /Kids [] /Count 3>>", 0},
      {"not a number", "<< /Type /Pages /Count x3 >>", 0},
      {"unterminated dictionary", "<< /Type /Pages /Count 5 ", 0},
      {"no dictionary", "%PDF-1.4 nothing here", 0},
      {"nested dictionary ends early", "<< /Type /Pages /Resources << /X 1 >> /Count 9 >>", 0},
      {"count outside the dictionary", "<< /Type /Pages >> /Count 4 ", 0},
      {"type written without blank", "<< /Type/Pages /Count 6 >>", 0},
      {"empty", "", 0},
  };
  for (const Case& c : cases) {
    auto s = StreamAt(c.text, 5);
    EXPECT_EQ(IEGetPDFPageCount(s.get()), c.pages) << c.name;
    EXPECT_EQ(s->Position(), 5) << c.name;
  }
  // The scan starts at the position.
  auto s = StreamAt("<< /Type /Pages /Count 2 >> << /Type /Pages /Count 8 >>");
  // Offset 20 lies inside the first /Count, which starts at 16. The first << is already behind, so
  // only the second dictionary is found and the result is 8, not 2.
  s->SetPosition(20);
  EXPECT_EQ(IEGetPDFPageCount(s.get()), 8);
}

TEST_F(Detection, PDFPageCountThroughReaders) {
  // The text itself says 2 pages, so 11 and 5 below can only come from the hooks.
  auto s = StreamAt("%PDF-1.4 << /Type /Pages /Count 2 >>");
  int calls = 0;
  IEDetectionHooks().ImageMagickImageCount = [&](TStream* st) {
    ++calls;
    // Leaves the stream at its end on purpose; the caller has to bring it back to 0.
    st->Seek(0, soEnd);
    return 11;
  };
  auto info = std::make_unique<TIEFileFormatInfo>();
  info->FileType = iofMagickPDF;
  IEAddFileFormat(std::move(info));
  EXPECT_EQ(IEGetPDFPageCount(s.get()), 11);
  EXPECT_EQ(s->Position(), 0);
  auto viewer = std::make_unique<TIEFileFormatInfo>();
  viewer->FileType = iofPDFPlugIn;
  IEAddFileFormat(std::move(viewer));
  // Once the viewer row is registered it takes precedence, and its missing hook is reported rather
  // than covered up by the ImageMagick count.
  PIXTEST_EXPECT_MISSING_SERVICE(IEGetPDFPageCount(s.get(), "secret"), "TIOParams.Read");
  IEDetectionHooks().PDFPlugInPageCount = [](TStream*, const std::string& pw) {
    return pw == "secret" ? 5 : 0;
  };
  EXPECT_EQ(IEGetPDFPageCount(s.get(), "secret"), 5);
  // Still 1 from the first count: neither call with the viewer row present went to ImageMagick.
  EXPECT_EQ(calls, 1);
}

TEST_F(Detection, JpegQualityMean) {
  auto s = StreamAt("jpeg");
  PIXTEST_EXPECT_MISSING_SERVICE(IEEstimateJpegQuality(s.get()), "EstimateJpegQuality");
  // Captured by reference in the fake, so assigning new values below changes what the next call
  // reports.
  std::vector<int32_t> tables = {75, 90};
  IEDetectionHooks().EstimateJpegQuality = [&](TStream*, std::vector<int32_t>& q) {
    q = tables;
    // Pads the array with zeros beyond the reported count. Averaging all 15 entries would give 165
    // / 15 = 11 instead of the mean of the two real ones.
    q.resize(15);
    return int32_t(tables.size());
  };
  // (75 + 90) / 2 = 82.5 gives 82, and (12 + 17) / 2 = 14.5 gives 14 below: the half is dropped.
  EXPECT_EQ(IEEstimateJpegQuality(s.get()), 82);
  tables = {12, 17};
  EXPECT_EQ(IEEstimateJpegQuality(s.get()), 14);
  tables = {};
  EXPECT_EQ(IEEstimateJpegQuality(s.get()), -1);
  // The table list is still empty at this point, so the file version returns the same -1 for no
  // tables.
  EXPECT_EQ(IEEstimateJpegFileQuality(WriteFile("q.jpg", "x")), -1);
  // A count beyond the table array is not trusted.
  IEDetectionHooks().EstimateJpegQuality = [](TStream*, std::vector<int32_t>& q) {
    // Two entries but a reported count of 9: averaging that many would read past the end of the
    // array, so the answer must be -1.
    q.assign(2, 50);
    return 9;
  };
  EXPECT_EQ(IEEstimateJpegQuality(s.get()), -1);
}

TEST_F(Detection, FileHelpersWithoutTheirCodecsAreMissingServices) {
  const std::string gif = WriteFile("a.gif", "GIF89a");
  const std::string tif = WriteFile("a.tif", "II*\0");
  PIXTEST_EXPECT_MISSING_SERVICE(IEDeleteGIFFrame(gif, 0), "DeleteGIFFileFrame");
  // The service is reported as DeleteTIFFStreamPage, while the hook that supplies it is
  // CopyTIFFPages.
  PIXTEST_EXPECT_MISSING_SERVICE(IEDeleteTIFFPage(tif, 0), "DeleteTIFFStreamPage");
  IEDetectionHooks().CopyTIFFPages = [](TStream* in, TStream* out, const std::vector<int32_t>& drop) {
    out->WriteBuffer("X", 1); // opened for writing
    char c = 0;
    // Gives 3 only if the input is readable from its first byte and the page number arrived as a
    // one-element drop list. Any other call gives -1.
    return in->Read(&c, 1) == 1 && c == 'I' && drop == std::vector<int32_t>{2} ? 3 : -1;
  };
  EXPECT_EQ(IEDeleteTIFFPage(tif, 2), 3);
  IEDetectionHooks().DeleteGIFFileFrame = [](const std::string&, int32_t index, bool save) {
    // Echoes the index only when save is true, so the 1 below proves that a real deletion asks for
    // the file to be written, unlike the counting call.
    return save ? index : -1;
  };
  EXPECT_EQ(IEDeleteGIFFrame(gif, 1), 1);
  // The GIF serves as any existing file here; the absent hook is reported whatever the content is.
  PIXTEST_EXPECT_MISSING_SERVICE(IEGetDCXFileImageCount(gif), "GetDCXImageCount");
  PIXTEST_EXPECT_MISSING_SERVICE(IEGetICOFileImageCount(gif), "GetICOImageCount");
  PIXTEST_EXPECT_MISSING_SERVICE(IEGetCURFileImageCount(gif), "GetCURImageCount");
}

TEST_F(Detection, SampleFilesAgreeWithLibmagic) {
  const fs::path root = PIXMORA_TESTDATA;
  ASSERT_TRUE(fs::is_directory(root)) << root;
  std::vector<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) files.push_back(e.path().string());
  // Directory iteration has no defined order; sorting keeps the batches and the failure output the
  // same from run to run.
  std::sort(files.begin(), files.end());
  ASSERT_GT(files.size(), 100u);
  // libmagic's verdict for each file, in batches of arguments.
  std::vector<std::string> mimes;
  // Passing 200 names at a time keeps each command line within the system's length limit.
  for (size_t i = 0; i < files.size(); i += 200) {
    // With -b the tool prints only the type, one line per argument in order, and -- keeps a file
    // name from being taken as an option.
    std::vector<std::string> args = {"file", "--mime-type", "-b", "--"};
    args.insert(args.end(), files.begin() + long(i), files.begin() + long(std::min(files.size(), i + 200)));
    const TToolResult r = RunTool(args);
    ASSERT_TRUE(Succeeded(r)) << "the file tool (libmagic) is needed for this check";
    size_t start = 0;
    while (start < r.Out.size()) {
      const size_t nl = r.Out.find('\n', start);
      mimes.push_back(r.Out.substr(start, nl - start));
      start = nl + 1;
    }
  }
  // Verdicts and files are matched by index alone, so one line too many or too few would shift
  // every later pair.
  ASSERT_EQ(mimes.size(), files.size());
  // The formats whose content tests exist in this build, as libmagic names them.
  const std::map<std::string, int32_t> known = {
      {"image/gif", 2}, {"image/bmp", 5}, {"image/x-ms-bmp", 5}, {"image/x-pcx", 4}, {"video/x-msvideo", 15}};
  std::map<int32_t, int> agreed;
  for (size_t i = 0; i < files.size(); ++i) {
    int32_t id = -1;
    for (int mode : {0, 1, 2}) {
      const int32_t m = FindFileFormat(files[i], mode); // every sample, malformed ones too: no crash
      // Only the content-only mode is compared with libmagic, which judges by content as well. The
      // other modes are run to see that they get through every sample.
      if (mode == 0) id = m;
    }
    // A headerless DIB (the clipboard's form) is what libmagic calls a bitmap too, but it has no
    // "BM" file header to detect.
    const bool headerlessDIB = mimes[i] == "image/x-ms-bmp" && fs::path(files[i]).extension() == ".dib";
    const auto it = known.find(mimes[i]);
    if (it != known.end() && !headerlessDIB) {
      EXPECT_EQ(id, it->second) << files[i] << " is " << mimes[i];
      ++agreed[id];
    } else if (id == 2 || id == 15) {
      // Those two tests look at distinctive magic; the BMP and PCX tests look at only two bytes
      // and may take other files (a text that starts with "BM") by design.
      ADD_FAILURE() << files[i] << " detected as " << id << " but libmagic says " << mimes[i];
    }
  }
  // Minimum numbers, so that the comparison can't pass merely because the sample folder has lost
  // its GIF, BMP or PCX files.
  EXPECT_GT(agreed[2], 50);
  EXPECT_GT(agreed[5], 50);
  EXPECT_GT(agreed[4], 5);
}

TEST_F(Detection, MalformedSamplesAreScannedSafely) {
  const fs::path root = fs::path(PIXMORA_TESTDATA) / "malformed";
  ASSERT_TRUE(fs::is_directory(root)) << root;
  int n = 0;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    TIEWideFileStream f(e.path().string(), fmOpenRead | fmShareDenyWrite);
    // A broken file has no agreed format, so any id will do. What counts is that the call returns
    // without throwing and leaves the position at 0.
    EXPECT_GE(FindFileFormatFromContent(&f), 0);
    EXPECT_EQ(f.Position(), 0);
    EXPECT_GE(IEGetPDFPageCount(&f), 0);
    EXPECT_EQ(f.Position(), 0);
    // The results are ignored: a damaged header may match or not, but both tests must return
    // normally and put the position back.
    TryAVIStream(&f);
    TryCameraRAWHeader(&f);
    EXPECT_EQ(f.Position(), 0);
    ++n;
  }
  // Guards against a pass with an empty or nearly empty folder, where the loop would check
  // nothing.
  EXPECT_GT(n, 50);
}
