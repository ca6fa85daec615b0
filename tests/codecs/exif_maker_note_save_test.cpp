// Maker notes saved again: each camera sample, loaded and saved as JPEG, as TIFF and as a TIFF page
// that survives the deletion of the page before it, under every maker-note handling that keeps the
// notes, lists the same maker-note tags and values in exiv2; so does EXIF injected into a
// big-endian file.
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
#include "components/vevozad_io.h"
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

// exiv2 lists the directories an Olympus note points at as their raw bytes; the offsets in them
// count from the TIFF structure and move with the note, so their bytes change with its place
// (NotesWithTiffOffsetsMoveWithTheirValues reads their values through exiftool). So do the
// positions of previews some notes hold as plain values (that test reads the previews).
TRows WithoutMovingDirectories(TRows Rows) {
  for (const char* tag : {"0x2010", "0x2020", "0x2030", "0x2031", "0x2040", "0x2050"})
    Rows.erase(std::string("Olympus ") + tag);
  for (const char* row : {"Minolta 0x0088", "Pentax 0x0004", "Casio2 0x0004"})
    Rows.erase(row);
  return Rows;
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

// The cameras and the handling modes, as a table: which containers bring each camera's maker note
// back whole. J: saved as JPEG, T: saved as TIFF, D: saved as the second page of a TIFF whose
// first page is then deleted. Modes: 2 decode or keep raw, 3 decode and save raw, 4 raw only.
struct TCamera {
  const char* File;
  const char* Mode2;
  const char* Mode3;
  const char* Mode4;
  // Survives injection into a big-endian file (mode 2). Not so: Canon's file number, a 32-bit value
  // stored as two SHORTs, reads otherwise once the SHORTs are turned; exiv2 reads the Olympus
  // "OLYMPUS" note in the file's byte order, not in the order its header names.
  bool Injected;
};
const std::vector<TCamera> kCameras = {
    {"Canon1DmkIII.jpg", "JTD", "JTD", "JTD", false}, {"Casio.jpg", "JTD", "JTD", "JTD", true},
    {"Casio2.jpg", "JTD", "JTD", "JTD", true},        {"FujiFilm.jpg", "JTD", "JTD", "JTD", true},
    {"Minolta.jpg", "JTD", "JTD", "JTD", true},       {"NikonD2Hs.jpg", "JTD", "JTD", "JTD", true},
    {"NikonD70.jpg", "JTD", "JTD", "JTD", true},      {"Olympus2.jpg", "JTD", "JTD", "JTD", false},
    {"OlympusE1.jpg", "JTD", "JTD", "JTD", true},     {"Pentax.jpg", "JTD", "JTD", "JTD", true},
    {"Sigma.jpg", "JTD", "JTD", "JTD", true},
};

const TIEEXIFMakerNotesHandling kModes[] = {iemhDecodeOrMaintainRaw, iemhDecodeAndSaveRaw, iemhMaintainRawOnly};

const char* Containers(const TCamera& c, TIEEXIFMakerNotesHandling Mode) {
  return Mode == iemhDecodeOrMaintainRaw ? c.Mode2 : Mode == iemhDecodeAndSaveRaw ? c.Mode3 : c.Mode4;
}

// A two-page TIFF whose second page carries the loaded image with its EXIF; the first page is
// deleted and the rest saved to Path.
void SaveSecondPageAlone(TVevozAdIO& io, const std::string& Path) {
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
  s.SaveToFile(Path);
}

TEST_F(MakerNoteSave, SavedAgainWithTheSameTagsAndValues) {
  for (const TCamera& c : kCameras) {
    const fs::path file = kSamples / "jpeg" / "exiftool" / c.File;
    const TRows want = WithoutMovingDirectories(MakerRows(file));
    ASSERT_GT(want.size(), 10u) << c.File;
    for (const TIEEXIFMakerNotesHandling mode : kModes) {
      SCOPED_TRACE(std::string(c.File) + " mode " + std::to_string(int(mode)));
      GetGlobalSettings()->SetEXIFMakerNotesHandling(mode);
      TVevozAdIO io;
      ASSERT_TRUE(io.LoadFromFile(file.string()));
      const std::string kept = Containers(c, mode);
      for (const char container : std::string("JTD")) {
        if (kept.find(container) == std::string::npos) continue;
        SCOPED_TRACE(std::string("container ") + container);
        const std::string out = Path(container == 'J' ? "copy.jpg" : "copy.tif");
        if (container == 'D')
          SaveSecondPageAlone(io, out);
        else
          io.SaveToFile(out);
        EXPECT_EQ(Differences(want, MakerRows(out)), "");
      }
    }
  }
}

// The EXIF injected into a big-endian page: notes without a byte-order mark of their own have
// their bytes turned to the target's order.
TEST_F(MakerNoteSave, InjectionIntoABigEndianFileKeepsTheNote) {
  GetGlobalSettings()->SetEXIFMakerNotesHandling(iemhDecodeOrMaintainRaw);
  for (const TCamera& c : kCameras) {
    if (!c.Injected) continue;
    const fs::path file = kSamples / "jpeg" / "exiftool" / c.File;
    const TRows want = WithoutMovingDirectories(MakerRows(file));
    SCOPED_TRACE(c.File);
    TVevozAdIO io;
    ASSERT_TRUE(io.LoadFromFile(file.string()));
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
    EXPECT_EQ(Differences(want, MakerRows(injected)), "");
  }
}

// exiftool -G1 -s -n of the maker-note groups (and its warnings), one block per file: the file
// to "group tag : value" lines, but the preview's place in the file.
std::map<std::string, std::set<std::string>> ExiftoolMakerLines(const std::vector<std::string>& Files) {
  std::vector<std::string> args = {"exiftool", "-G1", "-a", "-s", "-n", "-MakerNotes:all", "-Warning"};
  args.insert(args.end(), Files.begin(), Files.end());
  const TToolResult r = RunTool(args);
  std::map<std::string, std::set<std::string>> out;
  std::istringstream in(r.Out);
  std::string line, file;
  while (std::getline(in, line)) {
    if (line.rfind("======== ", 0) == 0)
      file = line.substr(9);
    else if (!file.empty() && line.rfind("[", 0) == 0 && line.find("PreviewImageStart") == std::string::npos)
      out[file].insert(line); // where a preview starts in the file changes with the file
  }
  return out;
}

// The previews exiftool finds in each file (every copy of the tag, one after the other), extracted
// in one run into Dir: the file to the bytes; files without a preview are not listed.
std::map<std::string, TBytes> ExiftoolPreviews(const std::vector<std::string>& Files, const fs::path& Dir) {
  // -m: the samples' previews are placeholders, not JPEG images, which exiftool otherwise refuses.
  std::vector<std::string> args = {"exiftool", "-m", "-a", "-b", "-PreviewImage", "-w",
                                   (Dir / "%f.%e.preview").string()};
  args.insert(args.end(), Files.begin(), Files.end());
  const TToolResult r = RunTool(args);
  EXPECT_TRUE(r.Ok()) << r.Describe();
  std::map<std::string, TBytes> out;
  for (const std::string& f : Files) {
    const fs::path p = Dir / (fs::path(f).filename().string() + ".preview");
    if (fs::exists(p)) out[f] = ReadFileBytes(p);
  }
  return out;
}

// Notes whose entries (and, in Olympus notes, the entries of the directories they point at) hold
// offsets from the TIFF header, or hold the position of a preview as a plain value: saved at
// another place, under the handlings listed (1 decode or discard raw, 2 decode or keep raw,
// 3 decode and save raw, 4 raw only), exiftool reads the same values (and no warning about the
// offsets) and the same preview bytes.
TEST_F(MakerNoteSave, NotesWithTiffOffsetsMoveWithTheirValues) {
  ASSERT_TRUE(ToolAvailable("exiftool", "libimage-exiftool-perl"));
  const std::vector<TIEEXIFMakerNotesHandling> all = {iemhDecodeOrDiscardRaw, iemhDecodeOrMaintainRaw,
                                                      iemhDecodeAndSaveRaw, iemhMaintainRawOnly};
  const struct {
    const char* File;
    std::vector<TIEEXIFMakerNotesHandling> Modes;
    bool Preview; // the note points at a preview
  } cameras[] = {
      {"JVC.jpg", all, false},    {"Sanyo.jpg", all, false},  {"OlympusE1.jpg", all, true},
      {"Minolta.jpg", all, true}, {"Pentax.jpg", all, true},  {"Casio2.jpg", all, true},
      {"NikonD70.jpg", all, true},
  };
  std::vector<std::string> files, withPreview;
  std::vector<std::pair<std::string, std::string>> copies; // copy, original
  for (const auto& [c, modes, preview] : cameras) {
    const std::string file = (kSamples / "jpeg" / "exiftool" / c).string();
    files.push_back(file);
    if (preview) withPreview.push_back(file);
    for (const TIEEXIFMakerNotesHandling mode : modes) {
      GetGlobalSettings()->SetEXIFMakerNotesHandling(mode);
      TVevozAdIO io;
      ASSERT_TRUE(io.LoadFromFile(file)) << c;
      for (const char* ext : {".jpg", ".tif"}) {
        const std::string out = Path(std::string(c) + "." + std::to_string(int(mode)) + ext);
        io.SaveToFile(out);
        ASSERT_FALSE(io.Aborting()) << out;
        files.push_back(out);
        copies.emplace_back(out, file);
      }
    }
  }
  const auto lines = ExiftoolMakerLines(files);
  for (const auto& [copy, original] : copies) {
    SCOPED_TRACE(copy);
    const auto want = lines.find(original), got = lines.find(copy);
    ASSERT_TRUE(want != lines.end() && want->second.size() >= 2);
    ASSERT_TRUE(got != lines.end());
    EXPECT_EQ(got->second, want->second);
  }
  const fs::path previewDir = fs::path(fDir.Path()) / "previews";
  const auto previews = ExiftoolPreviews(files, previewDir);
  for (const std::string& f : withPreview) EXPECT_TRUE(previews.count(f)) << f;
  for (const auto& [copy, original] : copies) {
    const auto want = previews.find(original);
    if (want == previews.end()) continue;
    const auto got = previews.find(copy);
    EXPECT_TRUE(got != previews.end() && got->second == want->second) << copy;
  }
}

} // namespace
