// EXIF metadata of camera JPEGs and TIFFs against exiftool (main, EXIF, GPS and interoperability
// directories, XP texts, user comments) and exiv2 (the maker note's tags), the maker note written
// back with every tag kept, and metadata reading switched off.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "codecs/codecs_register.h"
#include "io/tiff_tags.h"
#include "io/file_formats.h"
#include "io/io_params.h"
#include "components/vevozad_io.h"
#include "platform/rtl/streams.h"
#include "support/temp_files.h"
#include "support/tool_runner.h"
#include "exiftool_json.h"

namespace {

using namespace pixtest;
namespace fs = std::filesystem;

const fs::path kSamples = fs::path(PIXMORA_TESTS_DIR) / "data" / "samples";

// The JPEG folders are read one level deep and give every regular file, whatever its extension.
// The TIFF folder is walked recursively and filtered three times: by size, by extension and by
// what tiffdump lists. Both the exiftool and the exiv2 tests take their files from here, so a
// sample added to those folders is tested without further registration.
std::vector<fs::path> MetadataFiles() {
  std::vector<fs::path> files;
  for (const char* dir : {"jpeg/exiftool", "jpeg/twelvemonkeys"})
    for (const auto& e : fs::directory_iterator(kSamples / dir))
      if (e.is_regular_file()) files.push_back(e.path());
  for (const char* f :
       {"jpeg/pillow/exif_gps.jpg", "jpeg/pillow/empty_gps_ifd.jpg", "jpeg/pillow/exif-ifd-offset.jpg"})
    files.push_back(kSamples / f);
  // TIFFs with EXIF directories.
  for (const auto& e : fs::recursive_directory_iterator(kSamples / "tiff")) {
    // The regular-file check comes first because file_size() throws for a directory. The limit is
    // 4 << 20 = 4194304 bytes, and a file of exactly that size is still taken.
    if (!e.is_regular_file() || e.file_size() > (4 << 20)) continue;
    const std::string ext = e.path().extension().string();
    // The comparison is case-sensitive, so a sample named "x.TIF" is passed over.
    if (ext != ".tif" && ext != ".tiff") continue;
    const TToolResult r = RunTool({"tiffdump", e.path().string()});
    // 34665 is the tag that points to the EXIF directory, written as tiffdump prints it. The text
    // is searched in the whole dump, so a pointer in a later page counts too.
    if (r.Out.find("34665 (0x8769)") != std::string::npos) files.push_back(e.path());
  }
  // Directory iteration has no defined order. Sorting gives every run the same sequence of files,
  // which keeps failure listings comparable.
  std::sort(files.begin(), files.end());
  return files;
}

// An aperture is stored as a base-2 logarithm, while exiftool prints the f-number: a stored 4
// gives 2^2 = f/4, a stored 5 gives about f/5.66.
double Apex(double v) {
  return std::pow(2.0, v / 2);
}
std::string Spaced(std::string s) {
  for (char& c : s)
    if (c == '.') c = ' ';
  return s;
}
// Degrees, minutes and seconds as decimal degrees: 40, 26, 30 gives 40 + 0.43333 + 0.00833 =
// 40.44167. The hemisphere does not enter the result; the reference tags are compared as fields of
// their own.
double Dms(double d, double m, double s) {
  return d + m / 60 + s / 3600;
}

// One comparison: the key exiftool gives the tag, group included, and the getter that should yield
// the same value. Exactly one of the two functions is set. The test looks at Text first and calls
// Number otherwise, so an entry with neither would throw std::bad_function_call.
struct TField {
  const char* Tag;
  std::function<std::string(const TIOParams&)> Text; // compared as text
  std::function<double(const TIOParams&)> Number;    // or as a number
};

// The expression becomes the body of a lambda that captures nothing, so it can use only the
// parameter p and globals. A comma in it must stand inside parentheses, or the preprocessor takes
// it for another macro argument.
#define TXT(tag, expr)                                                                                       \
  TField {                                                                                                   \
    tag, [](const TIOParams& p) { return std::string(expr); }, nullptr                                       \
  }
// The conversion to double lets integer and floating-point getters share one comparison with a
// tolerance.
#define NUM(tag, expr)                                                                                       \
  TField {                                                                                                   \
    tag, nullptr, [](const TIOParams& p) { return double(expr); }                                            \
  }

// The table is built on the first call and shared by all files. Some getters are converted first
// to match exiftool's form: a shutter speed stored as 7 is compared as 2^-7 = 0.0078125 seconds.
// ISO reads only the first rating, which is enough because the test skips tags with a list of
// values.
const std::vector<TField>& Fields() {
  static const std::vector<TField> f = {
      TXT("IFD0:ImageDescription", p.EXIF_ImageDescription()),
      TXT("IFD0:Make", p.EXIF_Make()),
      // The resolutions are not compared: they are the image's DpiX and DpiY (the JFIF density of a
      // JPEG, dots per inch whatever the unit).
      TXT("IFD0:Model", p.EXIF_Model()),
      NUM("IFD0:Orientation", p.EXIF_Orientation()),
      NUM("IFD0:ResolutionUnit", p.EXIF_ResolutionUnit()),
      TXT("IFD0:Software", p.EXIF_Software()),
      TXT("IFD0:ModifyDate", p.EXIF_DateTime()),
      TXT("IFD0:Artist", p.EXIF_Artist()),
      TXT("IFD0:Copyright", p.EXIF_Copyright()),
      NUM("IFD0:YCbCrPositioning", p.EXIF_YCbCrPositioning()),
      NUM("IFD0:Rating", p.EXIF_XPRating()),
      TXT("IFD0:XPTitle", p.EXIF_XPTitle()),
      TXT("IFD0:XPComment", p.EXIF_XPComment()),
      TXT("IFD0:XPAuthor", p.EXIF_XPAuthor()),
      TXT("IFD0:XPKeywords", p.EXIF_XPKeywords()),
      TXT("IFD0:XPSubject", p.EXIF_XPSubject()),
      NUM("ExifIFD:ExposureTime", p.EXIF_ExposureTime()),
      NUM("ExifIFD:FNumber", p.EXIF_FNumber()),
      NUM("ExifIFD:ExposureProgram", p.EXIF_ExposureProgram()),
      NUM("ExifIFD:ISO", p.EXIF_ISOSpeedRatings(0)),
      TXT("ExifIFD:ExifVersion", p.EXIF_ExifVersion()),
      TXT("ExifIFD:DateTimeOriginal", p.EXIF_DateTimeOriginal()),
      TXT("ExifIFD:CreateDate", p.EXIF_DateTimeDigitized()),
      NUM("ExifIFD:ShutterSpeedValue", std::pow(2.0, -p.EXIF_ShutterSpeedValue())),
      NUM("ExifIFD:ApertureValue", Apex(p.EXIF_ApertureValue())),
      NUM("ExifIFD:BrightnessValue", p.EXIF_BrightnessValue()),
      NUM("ExifIFD:ExposureCompensation", p.EXIF_ExposureBiasValue()),
      NUM("ExifIFD:MaxApertureValue", Apex(p.EXIF_MaxApertureValue())),
      NUM("ExifIFD:SubjectDistance", p.EXIF_SubjectDistance()),
      NUM("ExifIFD:MeteringMode", p.EXIF_MeteringMode()),
      NUM("ExifIFD:LightSource", p.EXIF_LightSource()),
      NUM("ExifIFD:Flash", p.EXIF_Flash()),
      NUM("ExifIFD:FocalLength", p.EXIF_FocalLength()),
      TXT("ExifIFD:UserComment", p.EXIF_UserComment()),
      TXT("ExifIFD:SubSecTime", p.EXIF_SubsecTime()),
      TXT("ExifIFD:SubSecTimeOriginal", p.EXIF_SubsecTimeOriginal()),
      TXT("ExifIFD:FlashpixVersion", p.EXIF_FlashPixVersion()),
      NUM("ExifIFD:ColorSpace", p.EXIF_ColorSpace()),
      NUM("ExifIFD:ExifImageWidth", p.EXIF_ExifImageWidth()),
      NUM("ExifIFD:ExifImageHeight", p.EXIF_ExifImageHeight()),
      TXT("ExifIFD:RelatedSoundFile", p.EXIF_RelatedSoundFile()),
      NUM("ExifIFD:FocalPlaneXResolution", p.EXIF_FocalPlaneXResolution()),
      NUM("ExifIFD:FocalPlaneYResolution", p.EXIF_FocalPlaneYResolution()),
      NUM("ExifIFD:FocalPlaneResolutionUnit", p.EXIF_FocalPlaneResolutionUnit()),
      NUM("ExifIFD:ExposureIndex", p.EXIF_ExposureIndex()),
      NUM("ExifIFD:SensingMethod", p.EXIF_SensingMethod()),
      NUM("ExifIFD:FileSource", p.EXIF_FileSource()),
      NUM("ExifIFD:SceneType", p.EXIF_SceneType()),
      NUM("ExifIFD:ExposureMode", p.EXIF_ExposureMode()),
      NUM("ExifIFD:WhiteBalance", p.EXIF_WhiteBalance()),
      NUM("ExifIFD:DigitalZoomRatio", p.EXIF_DigitalZoomRatio()),
      NUM("ExifIFD:FocalLengthIn35mmFormat", p.EXIF_FocalLengthIn35mmFilm()),
      NUM("ExifIFD:SceneCaptureType", p.EXIF_SceneCaptureType()),
      NUM("ExifIFD:GainControl", p.EXIF_GainControl()),
      NUM("ExifIFD:Contrast", p.EXIF_Contrast()),
      NUM("ExifIFD:Saturation", p.EXIF_Saturation()),
      NUM("ExifIFD:Sharpness", p.EXIF_Sharpness()),
      NUM("ExifIFD:SubjectDistanceRange", p.EXIF_SubjectDistanceRange()),
      TXT("ExifIFD:ImageUniqueID", p.EXIF_ImageUniqueID()),
      TXT("ExifIFD:OwnerName", p.EXIF_CameraOwnerName()),
      TXT("ExifIFD:SerialNumber", p.EXIF_BodySerialNumber()),
      TXT("ExifIFD:LensMake", p.EXIF_LensMake()),
      TXT("ExifIFD:LensModel", p.EXIF_LensModel()),
      TXT("ExifIFD:LensSerialNumber", p.EXIF_LensSerialNumber()),
      NUM("ExifIFD:Gamma", p.EXIF_Gamma()),
      TXT("GPS:GPSVersionID", Spaced(p.EXIF_GPSVersionID())),
      TXT("GPS:GPSLatitudeRef", p.EXIF_GPSLatitudeRef()),
      NUM("GPS:GPSLatitude",
          Dms(p.EXIF_GPSLatitudeDegrees(), p.EXIF_GPSLatitudeMinutes(), p.EXIF_GPSLatitudeSeconds())),
      TXT("GPS:GPSLongitudeRef", p.EXIF_GPSLongitudeRef()),
      NUM("GPS:GPSLongitude",
          Dms(p.EXIF_GPSLongitudeDegrees(), p.EXIF_GPSLongitudeMinutes(), p.EXIF_GPSLongitudeSeconds())),
      TXT("GPS:GPSAltitudeRef", p.EXIF_GPSAltitudeRef()),
      NUM("GPS:GPSAltitude", p.EXIF_GPSAltitude()),
      TXT("GPS:GPSSatellites", p.EXIF_GPSSatellites()),
      TXT("GPS:GPSStatus", p.EXIF_GPSStatus()),
      TXT("GPS:GPSMeasureMode", p.EXIF_GPSMeasureMode()),
      NUM("GPS:GPSDOP", p.EXIF_GPSDOP()),
      TXT("GPS:GPSSpeedRef", p.EXIF_GPSSpeedRef()),
      NUM("GPS:GPSSpeed", p.EXIF_GPSSpeed()),
      TXT("GPS:GPSTrackRef", p.EXIF_GPSTrackRef()),
      NUM("GPS:GPSTrack", p.EXIF_GPSTrack()),
      TXT("GPS:GPSImgDirectionRef", p.EXIF_GPSImgDirectionRef()),
      NUM("GPS:GPSImgDirection", p.EXIF_GPSImgDirection()),
      TXT("GPS:GPSMapDatum", p.EXIF_GPSMapDatum()),
      TXT("GPS:GPSDateStamp", p.EXIF_GPSDateStamp()),
      TXT("InteropIFD:InteropIndex", p.EXIF_InteropIndex()),
      TXT("InteropIFD:InteropVersion", p.EXIF_InteropVersion()),
  };
  return f;
}

// Texts compare up to their first NUL, as exiftool prints them.
std::string Trim(std::string s) {
  // Without a NUL, find() returns npos and substr() keeps the whole text.
  s = s.substr(0, s.find('\0'));
  // A text of nothing but spaces is empty after this loop, so blank padding equals an absent text.
  // Only spaces are removed; tabs and line breaks still count as differences.
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0'))
    s.pop_back();
  size_t b = 0;
  while (b < s.size() && s[b] == ' ')
    ++b;
  return s.substr(b);
}

// The metadata switch has to be set before the load, since it governs what the load reads. Callers
// keep the returned object for as long as they use its Params().
std::unique_ptr<TVevozAdIO> Read(const fs::path& File, bool MetaData = true) {
  auto io = std::make_unique<TVevozAdIO>();
  io->Params()->SetGetMetaData(MetaData);
  io->LoadFromFile(File.string());
  return io;
}

// Registers the file formats and then the codecs before each test, so that Read can load the
// samples. Nothing is put back afterwards, because the tests here change only the parameters of
// their own reader and no global setting.
class EXIFMetadata : public ::testing::Test {
protected:
  void SetUp() override {
    RegisterFileFormats();
    IERegisterCodecs();
  }
};

TEST_F(EXIFMetadata, FieldsEqualExiftool) {
  ASSERT_TRUE(ToolAvailable("exiftool", "libimage-exiftool-perl"));
  const std::vector<fs::path> files = MetadataFiles();
  // -G1 puts the directory in front of each name, which makes the keys match those in Fields(). -n
  // asks for plain numbers in place of descriptions such as "Horizontal (normal)".
  std::vector<std::string> args = {
      "exiftool", "-j", "-a", "-G1", "-n", "-IFD0:all", "-ExifIFD:all", "-GPS:all", "-InteropIFD:all"};
  for (const fs::path& f : files)
    args.push_back(f.string());
  const TToolResult tool = RunTool(args);
  const std::vector<TTagMap> ref = ParseExiftoolJson(tool.Out);
  // exiftool answers with one object per file, in the order of its arguments, so ref[i] belongs to
  // files[i]. A skipped file would shift every later pair, hence the stop here.
  ASSERT_EQ(ref.size(), files.size()) << tool.Err;
  int compared = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i].string());
    const auto io = Read(files[i]);
    const TIOParams& p = *io->Params();
    for (const TField& f : Fields()) {
      const auto it = ref[i].find(f.Tag);
      // Only what exiftool reports is checked; a field we read and exiftool does not list goes
      // unnoticed. Lists and the "(Binary data ...)" placeholder carry no value to compare.
      if (it == ref[i].end() || it->second == "[list]" || it->second.rfind("(Binary", 0) == 0) continue;
      // The exemption covers just the latitude and longitude references, and only when exiftool's
      // text is blank. Other references, such as GPSAltitudeRef, are compared even when empty.
      const std::string tag = f.Tag;
      // Coordinates are normalised on reading: an empty reference takes the one of the value's
      // sign.
      if (tag.size() > 3 && tag.compare(tag.size() - 3, 3, "Ref") == 0 &&
          (tag.find("Latitude") != std::string::npos || tag.find("Longitude") != std::string::npos) &&
          Trim(it->second).empty())
        continue;
      // Counted after all the skips, so the total tells how many values were really compared.
      ++compared;
      if (f.Text) {
        EXPECT_EQ(Trim(f.Text(p)), Trim(it->second)) << f.Tag;
      } else {
        // A one-byte UNDEFINED value stored with a longer count comes as its character.
        const std::string& v = it->second;
        // A lone character that is no digit stands for its code, so "A" becomes 65 and the byte 3
        // becomes 3.0, while "7" is parsed as the number 7.
        const double want = v.size() == 1 && !std::isdigit(uint8_t(v[0])) ? double(uint8_t(v[0]))
                                                                          : std::strtod(v.c_str(), nullptr);
        // The tolerance is relative above 1 and absolute below: 0.003 for a value of 3000, but
        // 1e-6 for an exposure time of 0.005.
        EXPECT_NEAR(f.Number(p), want, 1e-6 * std::max(1.0, std::fabs(want))) << f.Tag;
      }
    }
  }
  // Missing tags are skipped silently, so an empty reference would pass the loop. This floor makes
  // such a run fail.
  EXPECT_GT(compared, 300);
}

// The UserComment's character code and the two image descriptions: the EXIF one of IFD0 and the
// page's own (for a JPEG only the former).
TEST_F(EXIFMetadata, UserCommentCodesAndDescriptions) {
  const auto io = Read(kSamples / "jpeg/exiftool/ExifTool.jpg");
  const TIOParams& p = *io->Params();
  const TToolResult tool =
      RunTool({"exiftool", "-j", "-a", "-G1", "-b", "-ExifIFD:UserComment", "-IFD0:ImageDescription",
               (kSamples / "jpeg/exiftool/ExifTool.jpg").string()});
  const TTagMap ref = ParseExiftoolJson(tool.Out).at(0);
  if (ref.count("ExifIFD:UserComment")) {
    EXPECT_EQ(Trim(p.EXIF_UserComment()), Trim(ref.at("ExifIFD:UserComment")));
    // The character code takes eight bytes in the EXIF format, padded with NULs as in
    // "ASCII\0\0\0". The size check shows that the padding is kept in the string.
    EXPECT_EQ(p.EXIF_UserCommentCode().size(), 8u);
  }
  if (ref.count("IFD0:ImageDescription")) {
    EXPECT_EQ(Trim(p.EXIF_ImageDescription()), Trim(ref.at("IFD0:ImageDescription")));
  }
}

TEST_F(EXIFMetadata, MetadataOffReadsNoExif) {
  EXPECT_FALSE(Read(kSamples / "jpeg/exiftool/Canon1DmkIII.jpg", false)->Params()->EXIF_HasEXIFData());
  EXPECT_EQ(Read(kSamples / "jpeg/exiftool/Canon1DmkIII.jpg", false)->Params()->EXIF_Make(), "");
  // The control case: the same file with metadata on has a make, so the empty results above come
  // from the switch and not from the sample.
  EXPECT_EQ(Read(kSamples / "jpeg/exiftool/Canon1DmkIII.jpg")->Params()->EXIF_Make(), "Canon");
}

// exiv2 -pv rows of one group: tag to (type, count, first value).
struct TExivTag {
  std::string Type;
  int64_t Count = 0;
  // Only the first word of the values, so a text such as "Canon PowerShot" is kept as "Canon".
  // Empty when exiv2 prints no value.
  std::string First;
};

// A row "0x0006 Canon ImageType Ascii 32 Canon PowerShot" becomes out["Canon"][6] = {"Ascii", 32,
// "Canon"}. If a tag occurs twice in a group, the later row replaces the earlier.
std::map<std::string, std::map<int, TExivTag>> Exiv2Groups(const fs::path& File) {
  std::map<std::string, std::map<int, TExivTag>> out;
  const TToolResult r = RunTool({"exiv2", "-pv", File.string()});
  std::istringstream in(r.Out);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream l(line);
    std::string tag, group, name;
    TExivTag t;
    if (!(l >> tag >> group >> name >> t.Type >> t.Count) || tag.rfind("0x", 0) != 0) continue;
    // Read apart from the other columns, so that a row without a value is still kept.
    l >> t.First;
    out[group][int(std::stoul(tag, nullptr, 16))] = t;
  }
  return out;
}

// Positions of previews notes hold as plain values, next to the length of the data there.
struct TPreviewPosition {
  const char* Group;
  int Tag;
  uint16_t LengthTag;
};
// Null for an ordinary tag. Otherwise the result points into a static table and stays valid for
// the whole run.
const TPreviewPosition* PreviewPosition(const std::string& Group, int Tag) {
  static const TPreviewPosition kPositions[] = {{"Minolta", 0x0088, 0x0089}, {"Casio2", 0x0004, 0x0003}};
  for (const TPreviewPosition& p : kPositions)
    if (Group == p.Group && Tag == p.Tag) return &p;
  return nullptr;
}

// Length bytes of Data from At on; empty when they are not all there.
TBytes Slice(const TBytes& Data, int64_t At, int64_t Length) {
  // A range that runs over the end is refused, not shortened: of 10 bytes, At 8 with Length 2
  // gives the last two, with Length 3 nothing.
  if (At < 0 || Length <= 0 || At + Length > int64_t(Data.size())) return {};
  return TBytes(Data.begin() + At, Data.begin() + At + Length);
}

// Where the TIFF structure of a JPEG file's EXIF starts.
int64_t ExifBase(const TBytes& File) {
  // The length is given because the constructor would otherwise stop at the first NUL and search
  // for just "Exif".
  static const std::string kMark("Exif\0\0", 6);
  const auto it = std::search(File.begin(), File.end(), kMark.begin(), kMark.end());
  // Offsets in the EXIF count from the byte after the six-byte mark. With the mark at byte 6,
  // right after the start marker and the segment's header, the base is 12.
  return it == File.end() ? -1 : int64_t(it - File.begin()) + 6;
}

// Copies the whole stream from its start, whatever its current position, so that a position in the
// stream can serve directly as an index.
TBytes StreamBytes(TMemoryStream& S) {
  const auto* p = static_cast<const uint8_t*>(S.Memory());
  return TBytes(p, p + S.Size());
}

// The main directories (as exiv2 names them) of the maker-note layouts we know: Nikon's with and
// without their own TIFF header, Fujifilm's, the older Olympus, Sony, Casio and Panasonic forms,
// and the plain directories of Canon and Minolta. Olympus' "OLYMPUS\0II" form, Pentax' "AOC" and
// Sigma's are not among them.
const char* const kMakerGroups[] = {"Nikon3", "Nikon2", "Canon",  "Fujifilm", "Olympus",
                                    "Sony1",  "Casio",  "Casio2", "Minolta",  "Panasonic"};

TEST_F(EXIFMetadata, MakerNotesAnswerAsExiv2ListsThemAndWriteBackWhole) {
  ASSERT_TRUE(ToolAvailable("exiv2", "exiv2"));
  int notes = 0;
  for (const fs::path& file : MetadataFiles()) {
    SCOPED_TRACE(file.string());
    const auto groups = Exiv2Groups(file);
    const std::map<int, TExivTag>* main = nullptr;
    std::string group;
    for (const char* g : kMakerGroups)
      if (groups.count(g)) {
        // The search does not stop at the first hit, so the last group in kMakerGroups that the
        // file has wins: with both Casio and Casio2 listed, Casio2 is checked. The pointer refers
        // into groups, which must outlive it.
        main = &groups.at(g);
        group = g;
      }
    if (!main) continue;
    const auto io = Read(file);
    TIETagsHandler* h = io->Params()->EXIF_MakerNote();
    ASSERT_TRUE(h);
    ++notes;
    for (const auto& [tag, t] : *main) {
      SCOPED_TRACE(tag);
      // exiv2 lists the fields of Canon's AF record (tag 0x0026) as tags 0x2600 and up.
      if (group == "Canon" && tag >= 0x2600 && tag < 0x2700) continue;
      ASSERT_TRUE(h->TagExists(uint16_t(tag)));
      // Other types are checked only for presence here. For an array, the count and the first
      // element are compared.
      if (t.Type == "Short" || t.Type == "Long") {
        EXPECT_EQ(h->IFD().GetDataNum(h->IFD().FindTAG(uint16_t(tag))), t.Count);
        if (!t.First.empty()) {
          EXPECT_EQ(h->GetInteger(uint16_t(tag)), std::stoll(t.First));
        }
      }
    }
    // Written back (into a little-endian EXIF, as our writer makes them) and read again: the
    // same entries with the same values.
    TMemoryStream s;
    // The note starts at byte 64 and not at 0, so an offset counted from the stream's start
    // differs from one counted from the note's start, and mixing them up shows when the note is
    // read back.
    s.SetSize(64);
    s.SetPosition(64);
    const int32_t length = h->WriteToStream(&s, 0);
    ASSERT_GT(length, 0);
    TIETagsHandler back;
    s.SetPosition(64);
    ASSERT_TRUE(back.ReadFromStream(&s, length, true, 0, true));
    // The loop below reads both directories with the same index, so unequal counts must end the
    // test first.
    ASSERT_EQ(back.IFD().NumTags(), h->IFD().NumTags());
    for (int32_t i = 0; i < h->IFD().NumTags(); ++i) {
      const uint16_t tag = h->IFD().Entry(i).IdTag;
      EXPECT_EQ(back.IFD().Entry(i).IdTag, tag);
      EXPECT_EQ(back.IFD().Entry(i).DataType, h->IFD().Entry(i).DataType) << tag;
      EXPECT_EQ(back.IFD().Entry(i).DataNum, h->IFD().Entry(i).DataNum) << tag;
      // Bytes as they are; wider values by value (the byte order may change).
      const uint16_t type = h->IFD().Entry(i).DataType;
      // This case comes before the comparison by type: the stored position rightly changes when
      // the note moves, and comparing it as a number would fail.
      if (const TPreviewPosition* p = PreviewPosition(group, tag)) {
        // A position in the file: it points at the same bytes where the note now lies.
        const TBytes original = ReadFileBytes(file);
        // In the sample the position counts from the TIFF header: with a base of 12, a stored 1000
        // means byte 1012. In the stream written here it is used without a base.
        const TBytes read = Slice(original, ExifBase(original) + h->GetInteger(tag), h->GetInteger(p->LengthTag));
        // Slice gives an empty result for a bad range, and two empty results would be equal, so
        // the original bytes must be there.
        EXPECT_FALSE(read.empty()) << tag;
        EXPECT_EQ(Slice(StreamBytes(s), back.GetInteger(tag), back.GetInteger(p->LengthTag)), read) << tag;
      } else if (type == 1 || type == 2 || type == 6 || type == 7) {
        // BYTE, ASCII, SBYTE and UNDEFINED have one-byte elements, which byte order cannot affect.
        EXPECT_EQ(back.GetRawData(tag), h->GetRawData(tag)) << tag;
      } else {
        // A SHORT stored big-endian as 12 34 may come back as 34 12; both read as 4660, so the
        // numbers are compared and not the raw bytes.
        std::vector<int64_t> a, b;
        back.GetIntegerArray(tag, a);
        h->GetIntegerArray(tag, b);
        EXPECT_EQ(a, b) << tag;
      }
    }
  }
  // Files without a group from kMakerGroups are passed over, so this floor keeps the test from
  // succeeding without having checked enough notes.
  EXPECT_GE(notes, 8);
}

} // namespace
