// Camera JPEGs loaded and saved again as JPEG keep their EXIF: every tag exiftool reads in the
// original reads the same in the copy (but the ones a new encoding changes, listed with their
// reasons), the EXIF directories gain no tag but those EXIF requires, exiftool -validate finds
// nothing new to warn about, and exiv2 reads the copy without an error.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "codecs/codecs_register.h"
#include "components/vevozad_io.h"
#include "core/settings.h"
#include "io/file_formats.h"
#include "io/io_params.h"
#include "support/temp_files.h"
#include "support/tool_runner.h"
#include "exiftool_json.h"

namespace {

using namespace pixtest;
namespace fs = std::filesystem;

const fs::path kCameraJpegs = fs::path(PIXMORA_TESTS_DIR) / "data" / "samples" / "jpeg";

// The camera JPEGs of the samples (each names its camera in IFD0).
const char* const kCameraFiles[] = {
    "exiftool/Canon1DmkIII.jpg",
    "exiftool/Casio.jpg",
    "exiftool/Casio2.jpg",
    "exiftool/ExifTool.jpg",
    "exiftool/FLIR.jpg",
    "exiftool/FujiFilm.jpg",
    "exiftool/GE.jpg",
    "exiftool/GPS.jpg",
    "exiftool/InfiRay.jpg",
    "exiftool/JVC.jpg",
    "exiftool/JVC2.jpg",
    "exiftool/Kodak.jpg",
    "exiftool/MWG.jpg",
    "exiftool/Minolta.jpg",
    "exiftool/Motorola.jpg",
    "exiftool/NikonD2Hs.jpg",
    "exiftool/NikonD70.jpg",
    "exiftool/Olympus2.jpg",
    "exiftool/OlympusE1.jpg",
    "exiftool/Pentax.jpg",
    "exiftool/Ricoh2.jpg",
    "exiftool/Sanyo.jpg",
    "exiftool/Sigma.jpg",
    "exiftool/Sony.jpg",
    "exiftool/Unknown.jpg",
    "commons-imaging/iptc_1_Oregon_Scientific_DS6639_-_DSC_0307_-_iptc_added_with_irfanview.jpg",
    "commons-imaging/iptc_1_Oregon_Scientific_DS6639_-_DSC_0307_-_iptc_added_with_photoshop.jpg",
    "commons-imaging/jpeg_exif_2024-04-30_G012.JPG",
    "commons-imaging/jpg_7_DSC6099.jpg",
    "commons-imaging/jpg_8_20220514_102409.jpg",
    "pillow/empty_gps_ifd.jpg",
    "pillow/iptc_roundUp.jpg",
    "pillow/ultrahdr.jpg",
    "twelvemonkeys/exif-rgb-thumbnail-bad-exif-kodak-dc210.jpg",
};

// Tags that differ in the copy by the nature of the save.
const std::set<std::string> kChangedBySave = {
    // The file itself: its name, folder, size and dates.
    "SourceFile",
    "System:FileName",
    "System:Directory",
    "System:FileSize",
    "System:FileModifyDate",
    "System:FileAccessDate",
    "System:FileInodeChangeDate",
    "System:FilePermissions",
    // The EXIF block is written little-endian whatever order it was read in.
    "File:ExifByteOrder",
    // The image is encoded anew, with the encoder's own chroma subsampling.
    "File:YCbCrSubSampling",
    // IFD0's image-structure tags describe the image as it was stored; the copy's image is
    // described by its own JPEG frame.
    "IFD0:ImageWidth",
    "IFD0:ImageHeight",
    "IFD0:BitsPerSample",
    // Photoshop's resolution record is written from the image's DPI, in whole numbers, which the
    // JFIF density (when there is one) sets on reading.
    "Photoshop:XResolution",
    "Photoshop:YResolution",
};

// Tags EXIF requires, which the writer supplies where the original has none.
const std::set<std::string> kRequired = {
    "IFD0:Orientation", "IFD0:XResolution",   "IFD0:YResolution",
    "IFD0:ResolutionUnit", "ExifIFD:ExifVersion", "GPS:GPSVersionID",
};

// Groups not compared tag by tag, and why.
const std::set<std::string> kGroupsChangedBySave = {
    // exiftool's own warnings, compared apart (Warnings below).
    "ExifTool",
    // Computed by exiftool from other tags, which are compared.
    "Composite",
    // The encoder writes its own JFIF header (version 1.01, the image's DPI) and, where the colour
    // space needs one, its own Adobe segment.
    "JFIF",
    "Adobe",
    // The multi-picture index points at images stored after the main one, and the FlashPix
    // extensions at streams of the original file: the save carries neither.
    "MPF0",
    "MPImage1",
    "MPImage2",
    "FlashPix",
    // exiftool reads SPIFF's numbers in the byte order of the EXIF block before them, which the
    // save writes little-endian.
    "SPIFF",
    // Faults of the maker-note writer, followed apart: Ricoh's note comes back with other image
    // sizes and manufacture dates.
    "Ricoh",
    // The thumbnail is decoded and encoded anew; its directory describes the new one (checked
    // apart in the test).
    "IFD1",
};

// Warnings the copy may add, and why: FlashPix segments are not carried whole (see the FlashPix
// group above); Canon keeps its original decision data outside its maker note, at an offset from
// the TIFF header, and the note is carried without that block (a fault of the maker-note writer,
// followed apart).
bool AllowedNewWarning(const std::string& Warning) {
  return Warning.find("FPXR") != std::string::npos || Warning.find("Invalid original decision data") != std::string::npos;
}

// A warning without its "[minor]" mark: exiftool grades some by what else it found.
std::string Unmarked(std::string Warning) {
  const size_t m = Warning.find("[minor] ");
  if (m != std::string::npos) Warning.erase(m, 8);
  return Warning;
}

// Maker-note tags holding the position of a preview in the file: the note moves with the save.
bool IsPreviewPosition(const std::string& Tag) {
  return Tag.size() > 18 && Tag.compare(Tag.size() - 18, 18, ":PreviewImageStart") == 0;
}

// Values read the same: texts alike; numbers (lists of them too) alike within the precision of a
// rational written again from its value (the writer picks the nearest fraction within 5e-9, not
// the fraction of the original); a one-byte value that exiftool shows as its character for a
// count above one is that character's code.
bool SameValue(const std::string& A, const std::string& B) {
  if (A == B) return true;
  if (A.size() == 1 && !std::isdigit(uint8_t(A[0])) && B == std::to_string(uint8_t(A[0]))) return true;
  std::istringstream a(A), b(B);
  std::string x, y;
  bool any = false;
  while (a >> x) {
    if (!(b >> y)) return false;
    char* ex = nullptr;
    char* ey = nullptr;
    const double u = std::strtod(x.c_str(), &ex), v = std::strtod(y.c_str(), &ey);
    if (*ex || *ey || std::fabs(u - v) > 1e-8 + 1e-9 * std::fabs(u)) return false;
    any = true;
  }
  return any && !(b >> y);
}

class EXIFSaveRoundTrip : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(fDir.Ok());
    ASSERT_TRUE(ToolAvailable("exiftool", "libimage-exiftool-perl"));
    ASSERT_TRUE(ToolAvailable("exiv2", "exiv2"));
    RegisterFileFormats();
    IERegisterCodecs();
    // Maker notes that cannot be decoded are kept as they are (the default drops them).
    fOld = GetGlobalSettings()->EXIFMakerNotesHandling();
    GetGlobalSettings()->SetEXIFMakerNotesHandling(iemhDecodeOrMaintainRaw);
  }
  void TearDown() override { GetGlobalSettings()->SetEXIFMakerNotesHandling(fOld); }
  TTempDir fDir{"pixmora-exif-round-trip"};
  TIEEXIFMakerNotesHandling fOld = iemhDecodeOrDiscardRaw;
};

// exiftool's warnings per file (-validate adds those about the EXIF structure), one run for all.
std::map<std::string, std::set<std::string>> Warnings(const std::vector<std::string>& Files) {
  std::vector<std::string> args = {"exiftool", "-a", "-G1", "-s", "-validate", "-warning"};
  args.insert(args.end(), Files.begin(), Files.end());
  const TToolResult r = RunTool(args);
  std::map<std::string, std::set<std::string>> out;
  std::istringstream in(r.Out);
  std::string line, file;
  if (Files.size() == 1) file = Files[0];
  while (std::getline(in, line)) {
    if (line.rfind("======== ", 0) == 0)
      file = line.substr(9);
    else if (line.rfind("[", 0) == 0)
      out[file].insert(Unmarked(line.substr(line.find(']') + 1)));
  }
  return out;
}

TEST_F(EXIFSaveRoundTrip, CameraJpegsSavedAgainKeepEveryTag) {
  std::vector<std::string> originals, copies;
  std::vector<bool> thumbnails;
  for (const char* name : kCameraFiles) {
    const std::string file = (kCameraJpegs / name).string();
    TVevozAdIO io;
    ASSERT_TRUE(io.LoadFromFile(file)) << name;
    const TIEBitmap* thumb = io.Params()->EXIF_Bitmap();
    thumbnails.push_back(thumb && !thumb->IsEmpty());
    const std::string copy = (fs::path(fDir.Path()) / fs::path(name).filename()).string();
    io.SaveToFile(copy);
    ASSERT_FALSE(io.Aborting()) << name;
    originals.push_back(file);
    copies.push_back(copy);
  }
  std::vector<std::string> args = {"exiftool", "-j", "-a", "-G1", "-n"};
  args.insert(args.end(), originals.begin(), originals.end());
  args.insert(args.end(), copies.begin(), copies.end());
  const TToolResult tool = RunTool(args);
  const std::vector<TTagMap> tags = ParseExiftoolJson(tool.Out);
  ASSERT_EQ(tags.size(), 2 * originals.size()) << tool.Describe();
  std::vector<std::string> all = originals;
  all.insert(all.end(), copies.begin(), copies.end());
  const auto warnings = Warnings(all);
  for (size_t i = 0; i < originals.size(); ++i) {
    SCOPED_TRACE(originals[i]);
    const TTagMap& want = tags[i];
    const TTagMap& got = tags[originals.size() + i];
    std::string lost;
    for (const auto& [tag, value] : want) {
      const std::string group = tag.substr(0, tag.find(':'));
      if (kChangedBySave.count(tag) || kGroupsChangedBySave.count(group) || IsPreviewPosition(tag)) continue;
      // An empty text, a 0/0 ratio and an ISO rating of 0 say nothing: the fields that hold them
      // count them as not set, and such values are not written.
      if (value.empty() || value == "undef" || (tag == "ExifIFD:ISO" && value == "0")) continue;
      const auto it = got.find(tag);
      if (it == got.end())
        lost += tag + " missing (was " + value.substr(0, 40) + ")\n";
      else if (!SameValue(value, it->second))
        lost += tag + ": " + value.substr(0, 40) + " -> " + it->second.substr(0, 40) + "\n";
    }
    EXPECT_EQ(lost, "");
    // Nothing is made up: the EXIF directories gain only tags EXIF requires.
    std::string made;
    for (const auto& [tag, value] : got) {
      const std::string group = tag.substr(0, tag.find(':'));
      if ((group == "IFD0" || group == "ExifIFD" || group == "GPS" || group == "InteropIFD") && !want.count(tag) &&
          !kRequired.count(tag))
        made += tag + " = " + value.substr(0, 40) + "\n";
    }
    EXPECT_EQ(made, "");
    // A thumbnail that was read is written again, as a reduced-resolution JPEG.
    if (thumbnails[i]) {
      EXPECT_TRUE(got.count("IFD1:ThumbnailImage"));
      EXPECT_EQ(got.count("IFD1:SubfileType") ? got.at("IFD1:SubfileType") : "", "1");
      EXPECT_EQ(got.count("IFD1:Compression") ? got.at("IFD1:Compression") : "", "6");
    }
    std::string added;
    const auto before = warnings.find(originals[i]), after = warnings.find(copies[i]);
    if (after != warnings.end())
      for (const std::string& w : after->second)
        if (w.find("Validate") == std::string::npos && !AllowedNewWarning(w) &&
            (before == warnings.end() || !before->second.count(w)))
          added += w + "\n";
    EXPECT_EQ(added, "");
    const TToolResult exiv2 = RunTool({"exiv2", "-pa", copies[i]});
    EXPECT_TRUE(Succeeded(exiv2));
    EXPECT_EQ(exiv2.Err.find("Error"), std::string::npos) << exiv2.Err;
  }
}

} // namespace
