// TIFF metadata: the descriptive tags of the main directory, the EXIF, GPS and interoperability
// fields, the binary blocks (IPTC, XMP, ICC profile, annotations) and the maker note.
#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "bitmap/icc.h"
#include "codecs/tiff.h"
#include "codecs/tiff_read_internal.h"
#include "core/lists.h"
#include "core/settings.h"
#include "platform/rtl/unicode.h"
#include "io/io_params.h"
#include "io/io_routines.h"
#include "io/iptc.h"
#include "io/tiff_ifd.h"
#include "platform/rtl/endian.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"

std::string GPSVersionIDToStr(const std::string& Bytes) {
  // The explicit length is needed because the literal holds NULs; without it the string would end
  // after the second byte.
  const std::string b = Bytes.empty() ? std::string("\x02\x02\x00\x00", 4) : Bytes;
  std::string r;
  for (size_t i = 0; i < b.size(); ++i) {
    if (i) r += '.';
    // The cast matters where char is signed: byte 0xC8 must print as 200, not as -56.
    r += std::to_string(uint8_t(b[i]));
  }
  return r;
}

// The way back from GPSVersionIDToStr, which yields four bytes whatever the text. A part that is
// empty or holds a non-digit counts as 0, and a number above 255 is held to 255: "2.x.300" becomes
// 2, 0, 255, 0, and "2.3" becomes 2, 3, 0, 0.
std::string GPSVersionIDFromStr(const std::string& Text) {
  std::string bytes;
  size_t start = 0;
  // With <= an empty text or a trailing dot still gives one last empty part. The loop ends because
  // start moves past the end once no dot is left.
  while (start <= Text.size()) {
    size_t dot = Text.find('.', start);
    if (dot == std::string::npos) dot = Text.size();
    const std::string part = Text.substr(start, dot - start);
    int32_t v = 0;
    bool number = !part.empty();
    for (char c : part) {
      if (c < '0' || c > '9') {
        number = false;
        break;
      }
      // Clamping after each digit, not at the end, keeps v * 10 + 9 at 2559 or less, so a long run
      // of digits cannot overflow.
      v = std::min(v * 10 + (c - '0'), 255);
    }
    bytes += char(number ? v : 0);
    start = dot + 1;
  }
  // Pads a short version with zeros and cuts parts past the fourth.
  bytes.resize(4, '\0');
  return bytes;
}

namespace {

// For plain text tags. The GPS version and the user comment call ReadString with false instead,
// because there NUL bytes are part of the value.
std::string Text(TIETIFFIFDReader& ifd, uint16_t Tag) {
  return ifd.ReadString(Tag, true);
}

// Fills the fields that come from the main directory. The last argument of each numeric read is
// the value for an absent tag: mostly -1 for "unset", but orientation falls back to 1, the
// resolution unit to 2 (inches) and the resolutions to the global default DPI.
void ReadMainDirectory(TTIFFReaderContext& C, TIOParams* p) {
  TIETIFFIFDReader& m = C.MainIFD;
  const TIEGlobalSettings* s = GetGlobalSettings();
  p->SetTIFF_DocumentName(Text(m, IETAG_DocumentName));
  p->SetTIFF_ImageDescription(Text(m, IETAG_ImageDescription));
  // One tag feeds two fields; this copies the TIFF field, so it has to come after the line that
  // sets it.
  p->SetEXIF_ImageDescription(p->TIFF_ImageDescription());
  p->SetTIFF_PageName(Text(m, IETAG_PageName));
  p->SetTIFF_PageNumber(int32_t(m.ReadInteger(IETAG_PageNumber, 0, 0)));
  // The PageNumber tag holds a pair: value 0 is the page's number, value 1 the count of pages.
  p->SetTIFF_PageCount(int32_t(m.ReadInteger(IETAG_PageNumber, 1, 0)));
  p->SetTIFF_NewSubfileType(int32_t(m.ReadInteger(IETAG_NewSubfileType, 0, 0)));
  p->SetEXIF_Make(Text(m, IETAG_Make));
  p->SetEXIF_Model(Text(m, IETAG_Model));
  p->SetEXIF_DateTime(Text(m, IETAG_DateTime));
  p->SetEXIF_Orientation(int32_t(m.ReadInteger(IETAG_Orientation, 0, 1)));
  p->SetEXIF_XResolution(m.ReadRational(IETAG_XResolution, 0, s->DefaultDpiX()));
  p->SetEXIF_YResolution(m.ReadRational(IETAG_YResolution, 0, s->DefaultDpiY()));
  p->SetEXIF_ResolutionUnit(int32_t(m.ReadInteger(IETAG_ResolutionUnit, 0, 2)));
  // The one field here taken from the context rather than from the directory.
  p->SetEXIF_Software(C.Software);
  p->SetEXIF_XPRating(int32_t(m.ReadInteger(IETAG_XPRating, 0, -1)));
  p->SetEXIF_XPTitle(m.ReadWideString(IETAG_XPTitle));
  p->SetEXIF_XPComment(m.ReadWideString(IETAG_XPComment));
  p->SetEXIF_XPAuthor(m.ReadWideString(IETAG_XPAuthor));
  p->SetEXIF_XPKeywords(m.ReadWideString(IETAG_XPKeywords));
  p->SetEXIF_XPSubject(m.ReadWideString(IETAG_XPSubject));
  p->SetEXIF_Artist(Text(m, IETAG_Artist));
  for (int32_t i = 0; i < 2; ++i)
    p->SetEXIF_WhitePoint(i, m.ReadRational(IETAG_WhitePoint, i, -1));
  p->SetEXIF_YCbCrPositioning(int32_t(m.ReadInteger(IETAG_YCbCrPositioning, 0, -1)));
  for (int32_t i = 0; i < 6; ++i)
    p->SetEXIF_PrimaryChromaticities(i, m.ReadRational(IETAG_PrimaryChromaticities, i, -1));
  for (int32_t i = 0; i < 3; ++i)
    p->SetEXIF_YCbCrCoefficients(i, m.ReadRational(IETAG_YCbCrCoefficients, i, -1));
  for (int32_t i = 0; i < 6; ++i)
    p->SetEXIF_ReferenceBlackWhite(i, m.ReadRational(IETAG_ReferenceBlackWhite, i, -1));
  p->SetEXIF_Copyright(Text(m, IETAG_Copyright));
}

// Fills the EXIF fields by tag number. The default in each call doubles as the field's unset
// value, so changing one changes what an absent tag looks like to the rest of the program. A tag
// read here also belongs in ExifTagHasItsPlace, or KeepEntries would store it a second time as a
// raw entry.
void ReadExifDirectory(TTIFFReaderContext& C, TIOParams* p) {
  TIETIFFIFDReader& e = C.ExifIFD;
  auto rat = [&](uint16_t tag, double def) { return e.ReadRational(tag, 0, def); };
  auto num = [&](uint16_t tag, int64_t def) { return int32_t(e.ReadInteger(tag, 0, def)); };
  p->SetEXIF_ExposureTime(rat(33434, -1));
  p->SetEXIF_FNumber(rat(33437, -1));
  p->SetEXIF_ExposureProgram(num(34850, -1));
  // Two ratings are read, and here 0, not -1, marks a missing one.
  for (int32_t i = 0; i < 2; ++i)
    p->SetEXIF_ISOSpeedRatings(i, int32_t(e.ReadInteger(34855, i, 0)));
  p->SetEXIF_ExifVersion(Text(e, 36864));
  p->SetEXIF_DateTimeOriginal(Text(e, 36867));
  p->SetEXIF_DateTimeDigitized(Text(e, 36868));
  p->SetEXIF_CompressedBitsPerPixel(rat(37122, 0));
  p->SetEXIF_ShutterSpeedValue(rat(37377, -1));
  p->SetEXIF_ApertureValue(rat(37378, -1));
  // Brightness and exposure bias can properly be negative, a bias of -1 for one, so -1 cannot mean
  // unset and -1000 does.
  p->SetEXIF_BrightnessValue(rat(37379, -1000));
  p->SetEXIF_ExposureBiasValue(rat(37380, -1000));
  p->SetEXIF_MaxApertureValue(rat(37381, -1000));
  p->SetEXIF_SubjectDistance(rat(37382, -1));
  p->SetEXIF_MeteringMode(num(37383, -1));
  p->SetEXIF_LightSource(num(37384, -1));
  p->SetEXIF_Flash(num(37385, -1));
  p->SetEXIF_FocalLength(rat(37386, -1));
  p->SetEXIF_SubsecTime(Text(e, 37520));
  p->SetEXIF_SubsecTimeOriginal(Text(e, 37521));
  p->SetEXIF_SubsecTimeDigitized(Text(e, 37522));
  p->SetEXIF_FlashPixVersion(Text(e, 40960));
  p->SetEXIF_ColorSpace(num(40961, -1));
  p->SetEXIF_ExifImageWidth(num(40962, 0));
  p->SetEXIF_ExifImageHeight(num(40963, 0));
  p->SetEXIF_RelatedSoundFile(Text(e, 40964));
  p->SetEXIF_FocalPlaneXResolution(rat(41486, -1));
  p->SetEXIF_FocalPlaneYResolution(rat(41487, -1));
  p->SetEXIF_FocalPlaneResolutionUnit(num(41488, -1));
  p->SetEXIF_ExposureIndex(rat(41493, -1));
  p->SetEXIF_SensingMethod(num(41495, -1));
  p->SetEXIF_FileSource(num(41728, -1));
  p->SetEXIF_SceneType(num(41729, -1));
  p->SetEXIF_ExposureMode(num(41986, -1));
  p->SetEXIF_WhiteBalance(num(41987, -1));
  p->SetEXIF_DigitalZoomRatio(rat(41988, -1));
  p->SetEXIF_FocalLengthIn35mmFilm(num(41989, -1));
  p->SetEXIF_SceneCaptureType(num(41990, -1));
  p->SetEXIF_GainControl(num(41991, -1));
  p->SetEXIF_Contrast(num(41992, -1));
  p->SetEXIF_Saturation(num(41993, -1));
  p->SetEXIF_Sharpness(num(41994, -1));
  p->SetEXIF_SubjectDistanceRange(num(41996, -1));
  p->SetEXIF_ImageUniqueID(Text(e, 42016));
  p->SetEXIF_CameraOwnerName(Text(e, 42032));
  p->SetEXIF_BodySerialNumber(Text(e, 42033));
  p->SetEXIF_LensMake(Text(e, 42035));
  p->SetEXIF_LensModel(Text(e, 42036));
  p->SetEXIF_LensSerialNumber(Text(e, 42037));
  p->SetEXIF_Gamma(rat(42240, -1));
  // Values past the tag's count are unset (-1), not 0: a two-value area must stay two values.
  const int32_t area = e.FindTAG(37396);
  // FindTAG gives a negative index for an absent tag; the count is then 0 and all four values
  // below become -1.
  const int64_t areaCount = area < 0 ? 0 : e.GetDataNum(area);
  // A tag holding 100 and 50 gives 100, 50, -1, -1.
  for (int32_t i = 0; i < 4; ++i)
    p->SetEXIF_SubjectArea(i, i < areaCount ? int32_t(e.ReadInteger(37396, i, -1)) : -1);
  p->SetEXIF_SubjectLocationX(int32_t(e.ReadInteger(41492, 0, -1)));
  p->SetEXIF_SubjectLocationY(int32_t(e.ReadInteger(41492, 1, -1)));
  // A tag stored with its field's unset value (an EXIF image width of 0, say) is there all the
  // same, and is written back.
  TIEIntegerList* present = p->EXIF_Tags();
// Expanded once for each field in the list macro below. Only Tag is used; the other parameters are
// there to match the list's shape. The IndexOf test keeps a tag from being entered twice.
#define IE_KEEP_PRESENT(T, Name, Unset, Tag) \
  if (e.FindTAG(Tag) >= 0 && present->IndexOf(Tag) < 0) present->Add(Tag);
  IE_IOPARAMS_EXIF_TAGGED(IE_KEEP_PRESENT)
#undef IE_KEEP_PRESENT
}

// Drops trailing NULs only; one inside the text stays, and a string of nothing but NULs becomes
// empty.
std::string TrimNuls(std::string s) {
  while (!s.empty() && s.back() == '\0')
    s.pop_back();
  return s;
}

// The value is an eight-byte character code followed by the text. The code picks the decoding, and
// the text is stored as UTF-8 in each case. A value of eight bytes or fewer has no text and is
// stored as an empty comment with the UNICODE code.
void ReadTIFFUserComment(TTIFFReaderContext& C, TIOParams* p) {
  const std::string unicode("UNICODE\0", 8);
  const std::string v = C.ExifIFD.ReadString(IETAG_UserComment, false);
  // Signed on purpose: a value shorter than eight bytes gives a negative n, where size_t would
  // wrap to a huge one.
  const int64_t n = int64_t(v.size()) - 8;
  if (n < 1) {
    p->SetEXIF_UserCommentCode(unicode);
    p->SetEXIF_UserComment("");
    return;
  }
  const std::string code = v.substr(0, 8), rest = v.substr(8);
  p->SetEXIF_UserCommentCode(code);
  if (code == unicode) {
    // The text follows the byte order of the EXIF data.
    std::u16string w(size_t((n + 1) / 2), u'\0');
    const bool le = C.ExifIFD.LittleEndian;
    // An odd byte count rounds up: five bytes make three units, and the last unit takes 0 for its
    // missing second byte instead of reading past rest.
    for (size_t i = 0; i < w.size(); ++i) {
      const uint8_t unit[2] = {uint8_t(rest[2 * i]),
                               2 * i + 1 < rest.size() ? uint8_t(rest[2 * i + 1]) : uint8_t(0)};
      w[i] = char16_t(IEGet16(unit, le));
    }
    // Trailing NUL units are padding; they go before the conversion so that they don't end up in
    // the UTF-8 text.
    while (!w.empty() && w.back() == u'\0')
      w.pop_back();
    p->SetEXIF_UserComment(IEUtf16ToUtf8(w));
  } else if (code == std::string("ASCII\0\0\0", 8) || code == std::string("JIS\0\0\0\0\0", 8) ||
             code == std::string(8, '\0')) {
    p->SetEXIF_UserComment(IEUtf8OrWindows1252(TrimNuls(rest)));
  } else {
    // An unknown code means the writer left the prefix out, so the first eight bytes are text too.
    // "Taken at noon" would have "Taken at" as its code; decoding v and not rest keeps the whole
    // sentence, and the code is stored as undefined.
    p->SetEXIF_UserCommentCode(std::string(8, '\0'));
    p->SetEXIF_UserComment(IEUtf8OrWindows1252(TrimNuls(v)));
  }
}

// Raw maker notes grown by the values they keep after themselves stay below this.
constexpr int64_t kMaxRawMakerNote = 65000;

// Loads the maker note into its handler, parsed or raw as the global setting asks. The handler is
// cleared first, so each early return leaves it empty rather than holding the note of an earlier
// read.
void ReadTIFFMakerNote(TTIFFReaderContext& C, TIOParams* p) {
  TIETagsHandler* h = p->EXIF_MakerNote();
  h->Clear();
  const TIEEXIFMakerNotesHandling mode = GetGlobalSettings()->EXIFMakerNotesHandling();
  if (mode == iemhDiscard) return;
  TIETIFFIFDReader& e = C.ExifIFD;
  const int32_t t = e.FindTAG(IETAG_MakerNote);
  if (t < 0) return;
  const int64_t count = e.GetDataLengthInBytes(t);
  // The length is passed on as int32_t below, hence the upper limit. A note stored inside the
  // entry itself is passed over.
  if (count <= 0 || count > INT32_MAX || e.Entry(t).Inline) return;
  const int64_t offset = e.GetDataPos(t);
  // Two positions are in play: offset counts from the start of the TIFF structure, at from the
  // start of the stream. With a base of 12 and an offset of 800, the note is read at 812.
  const int64_t at = e.StreamBase + offset;
  if (offset < 0 || at < 0 || at + count > C.StreamSize()) return;
  TStream* s = e.Stream;
  s->SetPosition(at);
  // Raw-only mode keeps the bytes without parsing them, but needs at least two; a one-byte note
  // takes the other branch.
  if (mode == iemhMaintainRawOnly && count >= 2) {
    h->ReadFromStreamUnparse(s, int32_t(count));
  } else {
    h->ReadFromStream(s, int32_t(count), e.LittleEndian, offset, mode == iemhDecodeOrDiscardRaw, nullptr,
                      e.StreamBase);
  }
  // Kept with the note because offsets inside it can be understood only with its original position
  // and byte order.
  h->SourceOffset = offset;
  h->SourceLittleEndian = e.LittleEndian;
  // Values an entry keeps after the note (a preview, say) join the raw bytes, so that the note
  // saved raw elsewhere still holds them.
  const int64_t end = IEMakerNoteValuesEnd(h->UnparsedData(), offset, e.LittleEndian);
  // end counts from the structure's start, like offset. For a note at 1000 of 200 bytes whose
  // values run to 1500, whole is 500, and those 500 bytes replace the 200.
  const int64_t whole = end - offset;
  if (end > offset + count && whole <= kMaxRawMakerNote && at + whole <= C.StreamSize()) {
    std::vector<uint8_t> raw(static_cast<size_t>(whole));
    // The reads above have moved the stream, so it goes back to the note's start.
    s->SetPosition(at);
    // After a short read the raw bytes already held stay as they are.
    if (s->Read(raw.data(), whole) == whole) h->SetUnparsedData(std::move(raw));
  }
}

void ReadGpsDirectory(TTIFFReaderContext& C, TIOParams* p) {
  TIETIFFIFDReader& g = C.GpsIFD;
  if (g.NumTags() == 0) return;
  // Spreads one tag of three rationals over three setters: degrees, minutes and seconds. Degrees
  // use the signed read, the other two the unsigned one.
  auto dms = [&](uint16_t tag, void (TIOParams::*d)(const double&), void (TIOParams::*m)(const double&),
                 void (TIOParams::*s)(const double&)) {
    (p->*d)(g.ReadRational(tag, 0, 0));
    (p->*m)(g.ReadURational(tag, 1, 0));
    (p->*s)(g.ReadURational(tag, 2, 0));
  };
  auto rat = [&](uint16_t tag) { return g.ReadRational(tag, 0, 0); };
  // All four bytes: a version such as 2.2.0.0 keeps its zeros.
  std::string version = g.ReadString(0, false);
  p->SetEXIF_GPSVersionID(GPSVersionIDToStr(version));
  p->SetEXIF_GPSLatitudeRef(Text(g, 1));
  dms(2, &TIOParams::SetEXIF_GPSLatitudeDegrees, &TIOParams::SetEXIF_GPSLatitudeMinutes,
      &TIOParams::SetEXIF_GPSLatitudeSeconds);
  p->SetEXIF_GPSLongitudeRef(Text(g, 3));
  dms(4, &TIOParams::SetEXIF_GPSLongitudeDegrees, &TIOParams::SetEXIF_GPSLongitudeMinutes,
      &TIOParams::SetEXIF_GPSLongitudeSeconds);
  // No reference when the tag is absent: an altitude of 0 then is no altitude at all.
  p->SetEXIF_GPSAltitudeRef(g.FindTAG(5) >= 0 ? std::to_string(g.ReadInteger(5, 0, 0)) : std::string());
  p->SetEXIF_GPSAltitude(rat(6));
  p->SetEXIF_GPSTimeStampHour(g.ReadRational(7, 0, 0));
  p->SetEXIF_GPSTimeStampMinute(g.ReadRational(7, 1, 0));
  p->SetEXIF_GPSTimeStampSecond(g.ReadRational(7, 2, 0));
  // Midnight reads as the unset zeros: the tag's presence tells them apart.
  if (g.FindTAG(7) >= 0 && p->EXIF_Tags()->IndexOf(7) < 0) p->EXIF_Tags()->Add(7);
  p->SetEXIF_GPSSatellites(Text(g, 8));
  p->SetEXIF_GPSStatus(Text(g, 9));
  p->SetEXIF_GPSMeasureMode(Text(g, 10));
  p->SetEXIF_GPSDOP(rat(11));
  p->SetEXIF_GPSSpeedRef(Text(g, 12));
  p->SetEXIF_GPSSpeed(rat(13));
  p->SetEXIF_GPSTrackRef(Text(g, 14));
  p->SetEXIF_GPSTrack(rat(15));
  p->SetEXIF_GPSImgDirectionRef(Text(g, 16));
  p->SetEXIF_GPSImgDirection(rat(17));
  p->SetEXIF_GPSMapDatum(Text(g, 18));
  p->SetEXIF_GPSDestLatitudeRef(Text(g, 19));
  dms(20, &TIOParams::SetEXIF_GPSDestLatitudeDegrees, &TIOParams::SetEXIF_GPSDestLatitudeMinutes,
      &TIOParams::SetEXIF_GPSDestLatitudeSeconds);
  p->SetEXIF_GPSDestLongitudeRef(Text(g, 21));
  dms(22, &TIOParams::SetEXIF_GPSDestLongitudeDegrees, &TIOParams::SetEXIF_GPSDestLongitudeMinutes,
      &TIOParams::SetEXIF_GPSDestLongitudeSeconds);
  p->SetEXIF_GPSDestBearingRef(Text(g, 23));
  p->SetEXIF_GPSDestBearing(rat(24));
  p->SetEXIF_GPSDestDistanceRef(Text(g, 25));
  p->SetEXIF_GPSDestDistance(rat(26));
  p->SetEXIF_GPSDateStamp(Text(g, 29));
  // Comes last, when the coordinates and their references have all been set.
  p->AdjustGPSCoordinates();
}

// ---- Entries without a field of their own, kept as read ----

bool Listed(uint16_t Tag, std::initializer_list<uint16_t> Tags) {
  return std::find(Tags.begin(), Tags.end(), Tag) != Tags.end();
}

// Tags of the main directory that the page's fields, its image or its blocks stand for. Of the
// tags below 529 (the image structure of the TIFF page) only HostComputer is kept.
bool MainTagHasItsPlace(uint16_t Tag) {
  // So 305 (Software) counts as placed, while 316 returns false and is kept.
  if (Tag < IETAG_YCbCrCoefficients) return Tag != 316;
  return Tag <= IETAG_ReferenceBlackWhite || (Tag >= IETAG_XPTitle && Tag <= IETAG_XPSubject) ||
         int32_t(Tag) == GetGlobalSettings()->ObjectsTIFFTag() ||
         Listed(Tag, {IETAG_XMP, IETAG_XPRating, IETAG_ImagingAnnot, IETAG_Copyright, IETAG_IPTC, IETAG_Photoshop,
                      IETAG_ExifIFD, IETAG_ICCProfile, IETAG_GPSIFD, IETAG_PhotoshopSourceData});
}

// The EXIF directory's tags that ReadExifDirectory, the user comment, the maker note and the
// interoperability directory read.
bool ExifTagHasItsPlace(uint16_t Tag) {
  // The ranges leave gaps on purpose: 41995 lies between 41994 and 41996, has no field and is
  // therefore kept raw. This list must follow the reads in ReadExifDirectory.
  return (Tag >= 37377 && Tag <= 37386) || (Tag >= 37520 && Tag <= 37522) || (Tag >= 40960 && Tag <= 40965) ||
         (Tag >= 41486 && Tag <= 41488) || (Tag >= 41986 && Tag <= 41994) || (Tag >= 42035 && Tag <= 42037) ||
         Listed(Tag, {33434, 33437, 34850, 34855, 36864, 36867, 36868, 37122, 37396, IETAG_MakerNote,
                      IETAG_UserComment, 41492, 41493, 41495, 41728, 41729, 41996, 42016, 42032, 42033, 42240});
}

// An entry kept takes at most this many bytes, all of them together at most kMaxExtraBytes: an
// EXIF block of a JPEG holds less than 64 KB, and entries of a TIFF may share their values.
constexpr int64_t kMaxExtraValue = 65535;
// One budget for all directories together. Sixteen entries of 65535 bytes use 1048560 of the
// 1048576, so after them only an entry of 16 bytes or less still fits.
constexpr int64_t kMaxExtraBytes = 1 << 20;

// Appends to Out the entries of Dir that HasItsPlace does not claim, with their values in
// little-endian order. An entry that fails a check is skipped whole, never cut short, and the loop
// goes on. Budget is shared between calls and shrinks with each entry kept.
void KeepEntries(TTIFFReaderContext& C, TIETIFFIFDReader& Dir, TIEEXIFDirectory Kind, bool (*HasItsPlace)(uint16_t),
                 TIEEXIFRawTags& Out, int64_t& Budget) {
  for (int32_t i = 0; i < Dir.NumTags(); ++i) {
    const TIETIFFEntry& e = Dir.Entry(i);
    const uint16_t tag = e.IdTag;
    // Types 1 to 12 (13 is a directory offset, 16 and up are BigTIFF's 64-bit ones).
    if (e.DataType < 1 || e.DataType > 12 || e.DataNum < 1 || HasItsPlace(tag)) continue;
    // The first entry kept for a tag wins over later duplicates. The directory is part of the test
    // because numbers repeat between them: tag 1 exists in both GPS and interoperability data.
    if (std::any_of(Out.begin(), Out.end(), [&](const TIEEXIFRawTag& t) { return t.Directory == Kind && t.Tag == tag; }))
      continue;
    const int64_t bytes = Dir.GetDataLengthInBytes(i);
    // Too big for what is left of the budget skips only this entry; a smaller one further on may
    // still fit.
    if (bytes > kMaxExtraValue || bytes > Budget) continue;
    // Values the stream does not hold whole are not kept: they would come back as zeros.
    if (!e.Inline && (e.DataPos < 0 || Dir.Absolute(e.DataPos) + bytes > C.StreamSize())) continue;
    std::vector<uint8_t> v = Dir.ReadRawDataAsArrayOfByte(tag);
    // The value is read by tag, while the checks above went by index. Comparing sizes drops a
    // value that came back short or does not match the entry checked.
    if (int64_t(v.size()) != bytes) continue;
    // Swaps by the type's unit, so a big-endian SHORT 01 02 is stored as 02 01.
    if (!Dir.LittleEndian) IESwapUnits(v.data(), bytes, IETIFFSwapUnit(e.DataType));
    Budget -= bytes;
    Out.push_back(TIEEXIFRawTag{Kind, tag, e.DataType, uint32_t(e.DataNum), std::move(v)});
  }
}

// Gathers the entries that have no field from up to four directories. They draw on one budget in
// the order main, EXIF, GPS, interoperability, so the later ones lose out first. The result is set
// even when empty, which replaces tags from an earlier read.
void ReadExtraTags(TTIFFReaderContext& C, TIOParams* p) {
  TIEEXIFRawTags tags;
  int64_t budget = kMaxExtraBytes;
  TIETIFFIFDReader& m = C.MainIFD;
  // The main directory of an EXIF block that holds no image; a TIFF page's own tags (and the
  // first directory of a camera raw file) belong to the image.
  if (C.IsEXIFData && m.FindTAG(IETAG_StripOffsets) < 0 && m.FindTAG(IETAG_TileOffsets) < 0 &&
      m.FindTAG(IETAG_JPEGInterchangeFormat) < 0)
    KeepEntries(C, m, iedMain, MainTagHasItsPlace, tags, budget);
  // A block without an EXIF directory reads its EXIF fields from the main one: nothing more.
  if (m.ReadInteger(IETAG_ExifIFD, 0, 0) > 0) KeepEntries(C, C.ExifIFD, iedExif, ExifTagHasItsPlace, tags, budget);
  // ReadGpsDirectory reads tags 0 to 26 and 29; the others, such as 27 and 28, are kept here.
  KeepEntries(C, C.GpsIFD, iedGPS, [](uint16_t Tag) { return Tag <= 26 || Tag == 29; }, tags, budget);
  // Tags 1 and 2 are the index and version set in ReadTIFFDescriptiveTags.
  KeepEntries(C, C.InteropIFD, iedInterop, [](uint16_t Tag) { return Tag == 1 || Tag == 2; }, tags, budget);
  p->SetEXIF_ExtraTags(std::move(tags));
}

} // namespace

// Clears before looking for the tag, so a page without IPTC data does not keep that of the page
// before.
void ReadTIFFIPTC(TTIFFReaderContext& C, TIOParams* IOParams) {
  IOParams->IPTC_Info()->Clear();
  if (C.MainIFD.FindTAG(IETAG_IPTC) < 0) return;
  const std::vector<uint8_t> data = C.MainIFD.ReadRawDataAsArrayOfByte(IETAG_IPTC);
  if (!data.empty()) IOParams->IPTC_Info()->LoadFromStandardBuffer(data.data(), int32_t(data.size()));
}

void ReadTIFFXMP(TTIFFReaderContext& C, TIOParams* IOParams) {
  IOParams->SetXMP_Info("");
  const int32_t t = C.MainIFD.FindTAG(IETAG_XMP);
  if (t < 0 || C.MainIFD.GetDataNum(t) <= 0) return;
  const uint16_t type = C.MainIFD.GetDataType(t);
  // XMP is a packet of bytes; any other type leaves the field empty.
  if (type != ttByte && type != ttUndefined) return;
  const std::vector<uint8_t> data = C.MainIFD.ReadRawDataAsArrayOfByte(IETAG_XMP);
  IOParams->SetXMP_Info(std::string(data.begin(), data.end()));
}

// An absent tag clears annotations only if some are already assigned, so the object isn't touched
// without need.
void ReadTIFFImagingAnnot(TTIFFReaderContext& C, TIOParams* IOParams) {
  if (C.MainIFD.FindTAG(IETAG_ImagingAnnot) < 0) {
    if (IOParams->ImagingAnnot_Assigned()) IOParams->ImagingAnnot()->Clear();
    return;
  }
  TIEImagingAnnot* annot = IOParams->ImagingAnnot();
  const std::vector<uint8_t> data = C.MainIFD.ReadRawDataAsArrayOfByte(IETAG_ImagingAnnot);
  try {
    annot->LoadFromStandardBuffer(data.data(), int32_t(data.size()));
  } catch (const EIEException&) {
    // Damaged annotations are dropped; the page itself is still good.
    annot->Clear();
  }
}

void ReadTIFFVevozAdAnnot(TTIFFReaderContext& C, TIOParams* IOParams) {
  const int32_t tag = GetGlobalSettings()->ObjectsTIFFTag();
  // The tag number comes from the settings, so its range is checked before the cast; 65536 would
  // otherwise wrap round to tag 0. When the tag is absent, objects already held stay.
  if (tag < 0 || tag > 65535 || C.MainIFD.FindTAG(uint16_t(tag)) < 0) return;
  const std::vector<uint8_t> data = C.MainIFD.ReadRawDataAsArrayOfByte(uint16_t(tag));
  if (!data.empty()) IOParams->VevozAdAnnot()->LoadFromBuffer(data.data(), int32_t(data.size()));
}

void ReadTIFFICCProfile(TTIFFReaderContext& C, TIOParams* IOParams) {
  // A null IOParams is accepted here, unlike in the other readers. A page without a profile leaves
  // the present one in place.
  if (!IOParams || C.MainIFD.FindTAG(IETAG_ICCProfile) < 0) return;
  const std::vector<uint8_t> data = C.MainIFD.ReadRawDataAsArrayOfByte(IETAG_ICCProfile);
  if (!data.empty()) IOParams->InputICCProfile()->LoadFromBuffer(data.data(), int32_t(data.size()));
}

// Reads all the fields and the leftover entries, but not the IPTC, XMP, ICC and annotation blocks,
// which have readers of their own. IOParams must not be null.
void ReadTIFFDescriptiveTags(TTIFFReaderContext& C, TIOParams* IOParams) {
  ReadMainDirectory(C, IOParams);
  ReadExifDirectory(C, IOParams);
  ReadTIFFUserComment(C, IOParams);
  ReadTIFFMakerNote(C, IOParams);
  ReadGpsDirectory(C, IOParams);
  IOParams->SetEXIF_InteropIndex(Text(C.InteropIFD, 1));
  IOParams->SetEXIF_InteropVersion(Text(C.InteropIFD, 2));
  ReadExtraTags(C, IOParams);
}
