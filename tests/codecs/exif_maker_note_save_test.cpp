// Maker notes saved again: each camera sample, loaded and saved as JPEG and as TIFF under every
// maker-note handling that keeps the notes, lists the same maker-note tags and values in exiv2;
// page deletion and EXIF injection (also into a big-endian file) keep them readable.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "codecs/codecs_register.h"
#include "codecs/tiff_write.h"
#include "core/settings.h"
#include "io/file_formats.h"
#include "io/io_params.h"
#include "io/vevozad_io.h"
#include "platform/rtl/streams.h"
#include "support/temp_files.h"
#include "support/tool_runner.h"
#include "tiff_builder.h"

namespace {

using namespace pixtest;
namespace fs = std::filesystem;
using TBytes = std::vector<uint8_t>;

const fs::path kSamples = fs::path(PIXMORA_TESTS_DIR) / "data" / "samples";

// exiv2 -pv rows of the maker-note groups: "group tag" to "type count values".
using TRows = std::map<std::string, std::string>;

// Groups of the image itself (EXIF, GPS, thumbnail, ...): everything else belongs to a maker note.
const std::set<std::string> kImageGroups = {"Image",     "Photo",  "Iop",       "GPSInfo",  "Thumbnail",
                                            "Image2",    "Image3", "SubImage1", "SubImage2", "MakerNote",
                                            "MpfInfo",   "SubThumb1"};

TRows MakerRows(const fs::path& File) {
  TRows out;
  const TToolResult r = RunTool({"exiv2", "-pv", File.string()});
  std::istringstream in(r.Out);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream l(line);
    std::string tag, group, name;
    if (!(l >> tag >> group >> name) || tag.rfind("0x", 0) != 0 || kImageGroups.count(group)) continue;
    std::string rest;
    std::getline(l, rest);
    const size_t a = rest.find_first_not_of(' ');
    out[group + " " + tag] = a == std::string::npos ? "" : rest.substr(a);
  }
  return out;
}

// Rows that differ between the original and the copy (missing ones included).
std::string Differences(const TRows& Want, const TRows& Got) {
  std::string d;
  for (const auto& [k, v] : Want) {
    const auto it = Got.find(k);
    if (it == Got.end())
      d += k + " missing\n";
    else if (it->second != v)
      d += k + ": " + v.substr(0, 60) + " -> " + it->second.substr(0, 60) + "\n";
  }
  return d;
}

class MakerNoteSave : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(fDir.Ok());
    ASSERT_TRUE(ToolAvailable("exiv2", "exiv2"));
    RegisterFileFormats();
    IERegisterCodecs();
    fOld = GetGlobalSettings()->EXIFMakerNotesHandling();
  }
  void TearDown() override { GetGlobalSettings()->SetEXIFMakerNotesHandling(fOld); }
  std::string Path(const std::string& Name) const { return (fs::path(fDir.Path()) / Name).string(); }
  TTempDir fDir{"pixmora-maker-notes"};
  TIEEXIFMakerNotesHandling fOld = iemhDecodeOrDiscardRaw;
};

// The cameras whose notes come back whole, and the handling modes that keep them (2 decode or keep
// raw, 3 decode and save raw, 4 raw only). Casio's and Minolta's big-endian notes kept raw, the
// Nikon notes rebuilt from their decoded form, and the Olympus E-1, Pentax, Sigma and Casio QV
// notes do not come back whole yet.
struct TCamera {
  const char* File;
  std::vector<TIEEXIFMakerNotesHandling> Modes;
};
const std::vector<TCamera> kCameras = {
    {"Canon1DmkIII.jpg", {iemhDecodeOrMaintainRaw, iemhDecodeAndSaveRaw, iemhMaintainRawOnly}},
    {"FujiFilm.jpg", {iemhDecodeOrMaintainRaw, iemhDecodeAndSaveRaw, iemhMaintainRawOnly}},
    {"Olympus2.jpg", {iemhDecodeOrMaintainRaw, iemhDecodeAndSaveRaw, iemhMaintainRawOnly}},
    {"NikonD2Hs.jpg", {iemhDecodeAndSaveRaw, iemhMaintainRawOnly}},
    {"NikonD70.jpg", {iemhDecodeAndSaveRaw, iemhMaintainRawOnly}},
    {"Casio.jpg", {iemhDecodeOrMaintainRaw}},
    {"Minolta.jpg", {iemhDecodeOrMaintainRaw}},
};

TEST_F(MakerNoteSave, SavedAgainWithTheSameTagsAndValues) {
  for (const TCamera& c : kCameras) {
    const fs::path file = kSamples / "jpeg" / "exiftool" / c.File;
    const TRows want = MakerRows(file);
    ASSERT_GT(want.size(), 10u) << c.File;
    for (const TIEEXIFMakerNotesHandling mode : c.Modes) {
      SCOPED_TRACE(std::string(c.File) + " mode " + std::to_string(int(mode)));
      GetGlobalSettings()->SetEXIFMakerNotesHandling(mode);
      TVevozAdIO io;
      ASSERT_TRUE(io.LoadFromFile(file.string()));
      for (const char* ext : {".jpg", ".tif"}) {
        SCOPED_TRACE(ext);
        const std::string out = Path(std::string("copy") + ext);
        io.SaveToFile(out);
        EXPECT_EQ(Differences(want, MakerRows(out)), "");
      }
    }
  }
}

// A two-page TIFF whose second page carries the camera's EXIF (maker note included): deleting the
// first page, or injecting the EXIF into a big-endian file, leaves the maker note as exiv2 read it.
TEST_F(MakerNoteSave, PageDeletionAndInjectionKeepTheNote) {
  GetGlobalSettings()->SetEXIFMakerNotesHandling(iemhDecodeOrMaintainRaw);
  // Whose notes come back whole after deleting the page before them, and after injection.
  struct TCase {
    const char* File;
    bool Deletion, Injection;
  };
  // Notes without a byte-order mark of their own are read in the target's order, so only
  // Fujifilm's (little-endian by its layout) survives a big-endian target.
  const TCase cases[] = {{"Canon1DmkIII.jpg", true, false}, {"FujiFilm.jpg", true, true}};
  for (const TCase& c : cases) {
    const fs::path file = kSamples / "jpeg" / "exiftool" / c.File;
    const TRows want = MakerRows(file);
    SCOPED_TRACE(c.File);
    TVevozAdIO io;
    ASSERT_TRUE(io.LoadFromFile(file.string()));
    TMemoryStream s;
    bool a = false;
    TProgressRec pr;
    pr.Aborting = &a;
    TIEBitmap plain(5, 4, ie24RGB);
    TIOParams first;
    WriteTIFFStream(&s, false, &plain, &first, pr);
    TIOParams p;
    p.Assign(io.Params());
    p.SetTIFF_Compression(ioTIFF_UNCOMPRESSED);
    p.SetTIFF_ImageIndex(1);
    WriteTIFFStream(&s, true, io.IEBitmap(), &p, pr);
    ASSERT_FALSE(a);
    s.SetPosition(0);
    ASSERT_EQ(DeleteTIFFStreamPage(&s, 0), 1);
    const std::string kept = Path("kept.tif");
    s.SaveToFile(kept);
    if (c.Deletion) {
      EXPECT_EQ(Differences(want, MakerRows(kept)), "");
    }
    // Injected into a big-endian page.
    TTiffBuilder b(false);
    const uint32_t strip = b.AddBlob(TBytes(4, 200));
    b.AddIFD({b.Long(256, {2}), b.Long(257, {2}), b.Short(258, {8}), b.Short(259, {1}), b.Short(262, {1}),
              b.Long(273, {strip}), b.Short(277, {1}), b.Long(278, {2}), b.Long(279, {4})});
    const TBytes target = b.Build();
    TMemoryStream in, out;
    in.WriteBuffer(target.data(), int64_t(target.size()));
    in.SetPosition(0);
    ASSERT_TRUE(InjectTIFFExifTags(&in, &out, 0, io.Params()));
    const std::string injected = Path("injected.tif");
    out.SaveToFile(injected);
    if (c.Injection) {
      EXPECT_EQ(Differences(want, MakerRows(injected)), "");
    }
  }
}

} // namespace
