#pragma once
// JPEG files of the resolution layouts a save must keep, and the check that a saved copy keeps
// them. Made with ImageMagick and exiftool: exiftool edits a Photoshop resolution resource but
// does not create one, so that resource goes into an APP13 segment by hand first, and exiftool
// adds its IPTC records beside it. Every saved copy is read back with exiftool: it keeps every
// block the original lists, every resolution field of the original says what it said, in its own
// unit, and the fields the save adds (a JFIF header where there was none) say the resolution read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/temp_files.h"
#include "support/tool_runner.h"

namespace pixtest {

struct TJpegResolutionFile {
  std::string Name;
  std::string File; // the path of the file made
  // Tags a saved copy holds ("group:name" as exiftool -G0 -s lists them): the resolution read,
  // in each block's unit.
  std::map<std::string, std::string> Saved;
  // The file has no JFIF header: the save adds the JFIF tags of Saved; the original holds the
  // others. Otherwise the original holds every tag of Saved.
  bool AddsJfif = false;
};

// An APP13 payload: "Photoshop 3.0", then a resolution resource of Dpi pixels per inch both ways,
// shown in inches.
inline std::string PhotoshopResolutionPayload(uint16_t Dpi) {
  std::string s("Photoshop 3.0\0" "8BIM\x03\xED\0\0\0\0\0\x10", 26);
  for (int32_t i = 0; i < 2; ++i) {
    s += std::string{char(Dpi >> 8), char(Dpi & 255), '\0', '\0', '\0', '\1', '\0', '\1'};
  }
  return s;
}

// Jpeg with a segment of Marker and Payload right after its start of image.
inline std::string WithSegmentFirst(const std::string& Jpeg, uint8_t Marker, const std::string& Payload) {
  const size_t n = Payload.size() + 2;
  return Jpeg.substr(0, 2) + std::string{char(0xFF), char(Marker), char(n >> 8), char(n & 255)} + Payload +
         Jpeg.substr(2);
}

// The layouts, made in Dir: EXIF in centimetres (no JFIF header; the Photoshop resource saying the
// same in inches), a Photoshop resource without a JFIF or EXIF resolution, a JFIF header alone in
// dots per centimetre, and one in dots per inch.
inline std::vector<TJpegResolutionFile> MakeJpegResolutionFiles(const std::string& Dir) {
  std::vector<TJpegResolutionFile> files = {
      {"EXIF in centimetres",
       Dir + "/exif-200dpcm.jpg",
       {{"EXIF:XResolution", "200"},
        {"EXIF:YResolution", "200"},
        {"EXIF:ResolutionUnit", "cm"},
        {"Photoshop:XResolution", "508"},
        {"Photoshop:YResolution", "508"},
        {"JFIF:XResolution", "508"},
        {"JFIF:YResolution", "508"},
        {"JFIF:ResolutionUnit", "inches"}},
       true},
      {"Photoshop resolution alone",
       Dir + "/photoshop-200dpi.jpg",
       {{"Photoshop:XResolution", "200"},
        {"Photoshop:YResolution", "200"},
        {"JFIF:XResolution", "200"},
        {"JFIF:YResolution", "200"},
        {"JFIF:ResolutionUnit", "inches"}},
       true},
      {"JFIF in centimetres",
       Dir + "/jfif-200dpcm.jpg",
       {{"JFIF:XResolution", "200"}, {"JFIF:YResolution", "200"}, {"JFIF:ResolutionUnit", "cm"}}},
      {"JFIF in inches",
       Dir + "/jfif-150dpi.jpg",
       {{"JFIF:XResolution", "150"}, {"JFIF:YResolution", "150"}, {"JFIF:ResolutionUnit", "inches"}}},
  };
  const std::string base = Dir + "/base.jpg";
  EXPECT_TRUE(Succeeded(RunTool({"convert", "-size", "16x8", "gradient:white-black", base})));
  const std::string jpeg = ReadFileText(base);
  EXPECT_TRUE(WriteFileText(files[0].File, WithSegmentFirst(jpeg, 0xED, PhotoshopResolutionPayload(508))));
  EXPECT_TRUE(WriteFileText(files[1].File, WithSegmentFirst(jpeg, 0xED, PhotoshopResolutionPayload(200))));
  EXPECT_TRUE(WriteFileText(files[2].File, jpeg));
  EXPECT_TRUE(WriteFileText(files[3].File, jpeg));
  const std::vector<std::vector<std::string>> edits = {
      {"-JFIF:all=", "-EXIF:XResolution=200", "-EXIF:YResolution=200", "-EXIF:ResolutionUnit=cm",
       "-IPTC:Keywords=kept"},
      {"-JFIF:all=", "-IPTC:Keywords=kept"},
      {"-JFIF:ResolutionUnit=cm", "-JFIF:XResolution=200", "-JFIF:YResolution=200"},
      {"-JFIF:ResolutionUnit=inches", "-JFIF:XResolution=150", "-JFIF:YResolution=150"},
  };
  for (size_t i = 0; i < files.size(); ++i) {
    std::vector<std::string> args = {"exiftool", "-q", "-overwrite_original"};
    args.insert(args.end(), edits[i].begin(), edits[i].end());
    args.push_back(files[i].File);
    EXPECT_TRUE(Succeeded(RunTool(args))) << files[i].Name;
  }
  return files;
}

// exiftool's tags of a file by family-0 group, "group:name" to value.
inline std::map<std::string, std::string> JpegTags(const std::string& File) {
  return ExiftoolTags(File, {"-G0", "-a", "-s", "-u"});
}

// The original's layout as made (its own resolution fields are the ones the save must keep),
// then the saved copy: every block of the original is there, every resolution field of the
// original says the same, and the save's fields say what F lists.
inline void ExpectResolutionsKept(const TJpegResolutionFile& F, const std::string& Saved) {
  const auto before = JpegTags(F.File), after = JpegTags(Saved);
  for (const auto& [key, value] : F.Saved) {
    if (F.AddsJfif && key.rfind("JFIF:", 0) == 0) continue;
    EXPECT_EQ(before.count(key) ? before.at(key) : "(missing)", value) << "the original's " << key;
  }
  if (F.AddsJfif)
    EXPECT_FALSE(std::any_of(before.begin(), before.end(), [](const auto& kv) { return kv.first.rfind("JFIF:", 0) == 0; }))
        << "the original has a JFIF header";
  auto isResolution = [](const std::string& Key) {
    return Key.find("Resolution") != std::string::npos || Key.find("DisplayedUnits") != std::string::npos;
  };
  std::set<std::string> groups;
  for (const auto& [key, value] : before) groups.insert(key.substr(0, key.find(':')));
  for (const std::string& g : groups) {
    if (g == "File" || g == "Composite" || g == "ExifTool") continue;
    EXPECT_TRUE(std::any_of(after.begin(), after.end(), [&](const auto& kv) { return kv.first.rfind(g + ":", 0) == 0; }))
        << "block " << g << " is gone";
  }
  for (const auto& [key, value] : before)
    if (isResolution(key) && key.rfind("File:", 0) != 0) {
      EXPECT_EQ(after.count(key) ? after.at(key) : "(missing)", value) << key;
    }
  for (const auto& [key, value] : F.Saved) {
    EXPECT_EQ(after.count(key) ? after.at(key) : "(missing)", value) << key;
  }
}

} // namespace pixtest
