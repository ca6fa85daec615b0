// The codec bridge's metadata: path queries over an EXIF block, and the fields they fill.
#include "codecs/extra/wic_metadata.h"

#include <cmath>
#include <cstring>
#include <functional>

#include "codecs/tiff.h"
#include "core/settings.h"
#include "io/exif_resolution.h"
#include "io/io_params.h"
#include "io/tiff_tags.h"
#include "platform/rtl/rounding.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/unicode.h"

namespace {

// Answers text queries for single EXIF tags and copies the answers into TIOParams. A query is
// parsed into a directory and a tag, looked up in one of four directory readers over one in-memory
// stream, and handed back as a variant. TMetadataFill goes the other way: it builds the query
// text, fetches the variant and turns it into a number or text, or a default. The main directory
// has to be read first, because the closing resolution step works on the resolution and unit it
// stored. Integers and texts that are found can also raise the shared HasEXIFData flag, which
// nothing here lowers.
constexpr uint16_t kGpsIFD = 34853, kInteropIFD = 40965;

// The values index the templates array in TMetadataFill::Fetch, so the two must keep the same
// order.
enum TKind : int { kMain, kExif, kGps, kInterop };

// The directory and tag of a query; false for any other query text.
bool parseQuery(const std::string& Query, TKind& Kind, uint16_t& Tag) {
  std::string q = Query;
  // With the optional container dropped, "/app1/ifd/{ushort=274}" and "/ifd/{ushort=274}" give the
  // same result.
  if (q.rfind("/app1", 0) == 0) q = q.substr(5);
  const struct {
    const char* Prefix;
    TKind Kind;
  } prefixes[] = {{"/ifd/exif/interop/", kInterop}, {"/ifd/exif/", kExif}, {"/ifd/gps/", kGps}, {"/ifd/", kMain}};
  for (const auto& p : prefixes) {
    // With "{ushort=" appended no prefix can match another directory's query, so the order of the
    // table does not matter.
    const std::string pre = std::string(p.Prefix) + "{ushort=";
    // A text that passes both tests is at least one character longer than pre, so back() never
    // sees an empty string and the length computed below cannot wrap.
    if (q.rfind(pre, 0) != 0 || q.back() != '}') continue;
    const std::string num = q.substr(pre.size(), q.size() - pre.size() - 1);
    // Five digits at most keep stol from overflowing and throwing; the digit test also turns away
    // signs, blanks and hexadecimal.
    if (num.empty() || num.size() > 5 || num.find_first_not_of("0123456789") != std::string::npos) return false;
    const long v = std::stol(num);
    // Five digits can still exceed a tag: 65535 passes, 99999 does not. Kind and Tag are written
    // only after this last test.
    if (v > 0xFFFF) return false;
    Kind = p.Kind;
    Tag = uint16_t(v);
    return true;
  }
  return false;
}

// The value of a directory entry as the bridge hands it over.
bool entryValue(TIETIFTagsReader* R, uint16_t Tag, TIEWICPropVariant& Out) {
  TIETIFFIFDReader* ifd = R->IFD();
  const int32_t t = ifd->FindTAG(Tag);
  if (t < 0) return false;
  const uint16_t type = ifd->GetDataType(t);
  const int64_t n = ifd->GetDataNum(t);
  if (n <= 0) return false;
  // TIFF type 2 is ASCII and type 7 is UNDEFINED. Both go over whole as text or bytes, without the
  // element count and vector flag used for numbers.
  if (type == 2) {
    Out.Type = wvtLPSTR;
    Out.Text = R->GetString(Tag);
    return true;
  }
  if (type == 7) {
    Out.Type = wvtBLOB;
    Out.Blob = R->GetRawData(Tag);
    return true;
  }
  // Both rational types (5 and 10) travel as 64-bit integers holding the two halves. Types without
  // a case, such as the floating-point ones, count as not found.
  uint16_t vt = 0;
  switch (type) {
  case 1: vt = wvtUI1; break;
  case 3: vt = wvtUI2; break;
  case 4: vt = wvtUI4; break;
  case 5: vt = wvtUI8; break;
  case 6: vt = wvtI1; break;
  case 8: vt = wvtI2; break;
  case 9: vt = wvtI4; break;
  case 10: vt = wvtI8; break;
  default: return false;
  }
  // The values the stream holds; a count it cannot hold is cut.
  const std::vector<uint8_t> raw = R->GetRawData(Tag);
  const int64_t size = type == 5 || type == 10 ? 8 : type == 4 || type == 9 ? 4 : type == 3 || type == 8 ? 2 : 1;
  // Three rationals declared over only 16 bytes of data give min(3, 16 / 8) = 2 values. This also
  // bounds the loop when a damaged entry claims a huge count.
  const int64_t count = std::min<int64_t>(n, int64_t(raw.size()) / size);
  if (count <= 0) return false;
  for (int64_t i = 0; i < count; ++i) {
    int64_t v = ifd->GetItem(t, i);
    // Keeps an unsigned LONG within 0 to 4294967295 even if the item arrives sign-extended: -1
    // becomes 4294967295.
    if (type == 4) v &= 0xFFFFFFFF;
    Out.Values.push_back(v);
  }
  // The vector flag follows the count after cutting, so an array cut down to one element arrives
  // as a single value. Readers of the variant must accept both forms.
  Out.Type = uint16_t(count > 1 ? (vt | wvtVector) : vt);
  return true;
}

// The integer of a single value by its type: signed types sign-extended, unsigned zero-extended.
bool intOf(uint16_t Type, int64_t V, int64_t& Out) {
  // The mask removes wvtVector, so array elements convert like single values. 0xFFFF gives -1 as
  // wvtI2 and 65535 as wvtUI2; rationals and texts return false and leave Out alone.
  switch (Type & 0xFFF) {
  case wvtI1: Out = int8_t(V); return true;
  case wvtI2: Out = int16_t(V); return true;
  case wvtI4: Out = int32_t(V); return true;
  case wvtUI1: Out = uint8_t(V); return true;
  case wvtUI2: Out = uint16_t(V); return true;
  case wvtUI4: Out = uint32_t(V); return true;
  default: return false;
  }
}

// Typed access to the tags for the read functions below. Each getter fetches its tag anew and
// falls back to a default or an empty string when the tag is missing or of an unsuitable type. It
// owns neither pointer, so both objects must outlive it.
class TMetadataFill {
public:
  // The file type is looked at only here, so it must be set in the params before this object is
  // made.
  TMetadataFill(TIEWICMetadataQueryReader* R, TIOParams* P) : fR(R), fP(P), fApp1(P->FileType() == iofJPEG) {}

  TIEWICPropVariant Fetch(TKind Kind, uint16_t Tag) {
    static const char* const templates[] = {"/ifd/", "/ifd/exif/", "/ifd/gps/", "/ifd/exif/interop/"};
    TIEWICPropVariant v;
    // The result can be ignored: a failed query leaves v empty, and the getters treat that as
    // missing. For a JPEG, kGps with tag 2 asks for "/app1/ifd/gps/{ushort=2}".
    fR->GetMetadataByName(std::string(fApp1 ? "/app1" : "") + templates[Kind] + "{ushort=" + std::to_string(Tag) + "}",
                          v);
    return v;
  }
  // Index picks a byte of a blob or an element of an array, and past the end the default is
  // returned. A single value is returned whatever Index is, so a lone ISO value of 100 answers for
  // both index 0 and index 1.
  int64_t Int(TKind Kind, uint16_t Tag, int64_t Default, int32_t Index = 0) {
    const TIEWICPropVariant v = Fetch(Kind, Tag);
    if (v.Type == wvtBLOB && int64_t(v.Blob.size()) > Index) return v.Blob[size_t(Index)];
    int64_t r = Default;
    if ((v.Type & wvtVector) && int64_t(v.Values.size()) > Index) {
      if (intOf(v.Type, v.Values[size_t(Index)], r)) return r;
      return Default;
    }
    if (!(v.Type & wvtVector) && !v.Values.empty() && intOf(v.Type, v.Values[0], r)) {
      // Only a single value that differs from its default counts as EXIF data; blobs and arrays do
      // not raise the flag. The comparison is made in 32 bits, the width the callers store, so an
      // unsigned 4294967295 equals a default of -1.
      if (int32_t(r) != int32_t(Default)) fP->SetEXIF_HasEXIFData(true);
      return r;
    }
    return Default;
  }
  // Unlike Int and Str, this never raises HasEXIFData. Index matters only for arrays of unsigned
  // rationals; an array of signed ones gives the default.
  double Rat(TKind Kind, uint16_t Tag, double Default, int32_t Index = 0) {
    const TIEWICPropVariant v = Fetch(Kind, Tag);
    if (v.Values.empty()) return Default;
    const uint16_t base = v.Type & 0xFFF;
    if (v.Type == wvtUI8) return unsignedRatio(v.Values[0], Default, true);
    if (v.Type == wvtI8) {
      // Each half is narrowed to 32 bits with its sign: -1/3 is held as 0xFFFFFFFF in the low half
      // and 3 in the high half.
      const int32_t num = int32_t(v.Values[0] & 0xFFFFFFFF), den = int32_t(uint64_t(v.Values[0]) >> 32);
      return den != 0 ? double(num) / den : Default;
    }
    if ((v.Type & wvtVector) && base == wvtUI8 && int64_t(v.Values.size()) > Index)
      return unsignedRatio(v.Values[size_t(Index)], Default, false);
    return Default;
  }
  std::string Str(TKind Kind, uint16_t Tag) {
    const TIEWICPropVariant v = Fetch(Kind, Tag);
    if (v.Type != wvtLPSTR && v.Type != wvtLPWSTR) return std::string();
    std::string s = v.Text.substr(0, v.Text.find('\0'));
    // These four tags, stored by readMain as make, model, date and software, do not by themselves
    // mark the image as having EXIF data.
    const bool quiet = Kind == kMain && (Tag == 0x010F || Tag == 0x0110 || Tag == 0x0132 || Tag == 0x0131);
    if (!s.empty() && !quiet) fP->SetEXIF_HasEXIFData(true);
    return s;
  }
  // Text held as UTF-16 bytes (the XP tags): one character per non-zero byte.
  std::string Wide(TKind Kind, uint16_t Tag) {
    const TIEWICPropVariant v = Fetch(Kind, Tag);
    if (v.Type == wvtLPWSTR) return v.Text;
    std::string s;
    // A value of just one byte comes without the vector flag, so both types are accepted. The
    // bytes 41 00 42 00 give "AB".
    if (v.Type == (wvtUI1 | wvtVector) || v.Type == wvtUI1)
      for (int64_t b : v.Values)
        if (b != 0) s += char(b);
    return s;
  }
  // Keeps the bytes as they are, without cutting at a zero as Str does, and does not raise
  // HasEXIFData.
  std::string Bytes(TKind Kind, uint16_t Tag) {
    const TIEWICPropVariant v = Fetch(Kind, Tag);
    if (v.Type == wvtLPSTR) return v.Text;
    if (v.Type == wvtBLOB) return std::string(v.Blob.begin(), v.Blob.end());
    return std::string();
  }
  void UserComment() {
    const TIEWICPropVariant v = Fetch(kExif, 0x9286);
    if (v.Type == wvtLPSTR) {
      // The explicit length keeps the padding zeros; without it the string would end after the
      // five letters.
      fP->SetEXIF_UserCommentCode(std::string("ASCII\0\0\0", 8));
      fP->SetEXIF_UserComment(v.Text);
      fP->SetEXIF_HasEXIFData(true);
    } else if (v.Type == wvtLPWSTR) {
      fP->SetEXIF_UserCommentCode(std::string("UNICODE\0", 8));
      fP->SetEXIF_UserComment(v.Text);
      fP->SetEXIF_HasEXIFData(true);
    } else {
      // Reached when the tag is missing, and also for a comment in another character code, which
      // the query reader leaves as a blob. The flag is not raised.
      fP->SetEXIF_UserCommentCode(std::string("UNICODE\0", 8));
      fP->SetEXIF_UserComment(std::string());
    }
  }

private:
  static double unsignedRatio(int64_t V, double Default, bool LimitNumerator) {
    // The numerator is the low half: 0x0000000100000048 is 72 over 1. A zero denominator is caught
    // before the division, and a single value with a numerator from 0xFFFFFF00 up also gives the
    // default.
    const uint32_t num = uint32_t(V & 0xFFFFFFFF), den = uint32_t(uint64_t(V) >> 32);
    if (den == 0 || (LimitNumerator && num >= 0xFFFFFF00u)) return Default;
    return double(num) / den;
  }

  TIEWICMetadataQueryReader* fR;
  TIOParams* fP;
  bool fApp1;
};

void readMain(TMetadataFill& F, TIOParams* P) {
  const int64_t orientation = F.Int(kMain, 0x0112, 1);
  P->SetTIFF_Orientation(int32_t(orientation));
  int32_t compression = TIFFCompressionFromTag(int32_t(F.Int(kMain, 0x0103, 1)));
  // Bit 0 of tag 0x0124 marks two-dimensional Group 3 coding. When it is clear or the tag is
  // missing, the data are one-dimensional.
  if (compression == ioTIFF_G3FAX2D && !(F.Int(kMain, 0x0124, 0) & 1)) compression = ioTIFF_G3FAX1D;
  P->SetTIFF_Compression(TIOTIFFCompression(compression));
  P->SetTIFF_PhotometInterpret(TIOTIFFPhotometInterpret(TIFFPhotometricFromTag(int32_t(F.Int(kMain, 0x0106, 2)))));
  P->SetTIFF_PlanarConf(int32_t(F.Int(kMain, 0x011C, 1)));
  P->SetTIFF_DocumentName(F.Str(kMain, 0x010D));
  P->SetTIFF_ImageDescription(F.Str(kMain, 0x010E));
  P->SetTIFF_PageName(F.Str(kMain, 0x011D));
  P->SetTIFF_PageNumber(int32_t(F.Int(kMain, 0x0129, 0, 0)));
  P->SetTIFF_PageCount(int32_t(F.Int(kMain, 0x0129, 0, 1)));
  P->SetTIFF_FillOrder(int32_t(F.Int(kMain, 0x010A, 1)));
  P->SetTIFF_NewSubfileType(int32_t(F.Int(kMain, 0x00FE, 0)));
  // Copies the field stored a few lines above, so it must stay behind that call.
  P->SetEXIF_ImageDescription(P->TIFF_ImageDescription());
  P->SetEXIF_Make(F.Str(kMain, 0x010F));
  P->SetEXIF_Model(F.Str(kMain, 0x0110));
  P->SetEXIF_DateTime(F.Str(kMain, 0x0132));
  P->SetEXIF_Orientation(int32_t(orientation));
  // Stored per the file's own unit for now; deriveResolution scales it later. A missing resolution
  // takes the global default DPI.
  P->SetEXIFResolutionKeepDpi(F.Rat(kMain, 0x011A, GetGlobalSettings()->DefaultDpiX()),
                              F.Rat(kMain, 0x011B, GetGlobalSettings()->DefaultDpiY()));
  P->SetEXIF_ResolutionUnit(int32_t(F.Int(kMain, 0x0128, 2)));
  P->SetEXIF_Software(F.Str(kMain, 0x0131));
  P->SetEXIF_XPRating(int32_t(F.Int(kMain, 0x4746, -1)));
  P->SetEXIF_XPTitle(F.Wide(kMain, 0x9C9B));
  P->SetEXIF_XPComment(F.Wide(kMain, 0x9C9C));
  P->SetEXIF_XPAuthor(F.Wide(kMain, 0x9C9D));
  P->SetEXIF_XPKeywords(F.Wide(kMain, 0x9C9E));
  P->SetEXIF_XPSubject(F.Wide(kMain, 0x9C9F));
  P->SetEXIF_Artist(F.Str(kMain, 0x013B));
  P->SetEXIF_YCbCrPositioning(int32_t(F.Int(kMain, 0x0213, -1)));
  P->SetEXIF_Copyright(F.Str(kMain, 0x8298));
}

// The defaults double as marks for a missing tag, so code that reads these fields depends on the
// exact numbers.
void readExif(TMetadataFill& F, TIOParams* P) {
  P->SetEXIF_ExposureTime(F.Rat(kExif, 0x829A, -1.0));
  P->SetEXIF_FNumber(F.Rat(kExif, 0x829D, -1.0));
  P->SetEXIF_ExposureProgram(int32_t(F.Int(kExif, 0x8822, -1)));
  P->SetEXIF_ISOSpeedRatings(0, int32_t(F.Int(kExif, 0x8827, 0, 0)));
  P->SetEXIF_ISOSpeedRatings(1, int32_t(F.Int(kExif, 0x8827, 0, 1)));
  P->SetEXIF_ExifVersion(F.Bytes(kExif, 0x9000));
  P->SetEXIF_DateTimeOriginal(F.Str(kExif, 0x9003));
  P->SetEXIF_DateTimeDigitized(F.Str(kExif, 0x9004));
  P->SetEXIF_CompressedBitsPerPixel(F.Rat(kExif, 0x9102, 0.0));
  P->SetEXIF_ShutterSpeedValue(F.Rat(kExif, 0x9201, -1.0));
  P->SetEXIF_ApertureValue(F.Rat(kExif, 0x9202, -1.0));
  // Brightness and exposure bias may be negative, so -1 could be a real reading; -1000 marks them
  // as missing instead.
  P->SetEXIF_BrightnessValue(F.Rat(kExif, 0x9203, -1000.0));
  P->SetEXIF_ExposureBiasValue(F.Rat(kExif, 0x9204, -1000.0));
  P->SetEXIF_MaxApertureValue(F.Rat(kExif, 0x9205, -1000.0));
  P->SetEXIF_SubjectDistance(F.Rat(kExif, 0x9206, -1.0));
  P->SetEXIF_MeteringMode(int32_t(F.Int(kExif, 0x9207, -1)));
  P->SetEXIF_LightSource(int32_t(F.Int(kExif, 0x9208, -1)));
  P->SetEXIF_Flash(int32_t(F.Int(kExif, 0x9209, -1)));
  P->SetEXIF_FocalLength(F.Rat(kExif, 0x920A, -1.0));
  P->SetEXIF_SubsecTime(F.Str(kExif, 0x9290));
  P->SetEXIF_SubsecTimeOriginal(F.Str(kExif, 0x9291));
  P->SetEXIF_SubsecTimeDigitized(F.Str(kExif, 0x9292));
  P->SetEXIF_FlashPixVersion(F.Bytes(kExif, 0xA000));
  P->SetEXIF_ColorSpace(int32_t(F.Int(kExif, 0xA001, -1)));
  P->SetEXIF_ExifImageWidth(int32_t(F.Int(kExif, 0xA002, 0)));
  P->SetEXIF_ExifImageHeight(int32_t(F.Int(kExif, 0xA003, 0)));
  P->SetEXIF_RelatedSoundFile(F.Str(kExif, 0xA004));
  P->SetEXIF_FocalPlaneXResolution(F.Rat(kExif, 0xA20E, -1.0));
  P->SetEXIF_FocalPlaneYResolution(F.Rat(kExif, 0xA20F, -1.0));
  P->SetEXIF_FocalPlaneResolutionUnit(int32_t(F.Int(kExif, 0xA210, -1)));
  P->SetEXIF_ExposureIndex(F.Rat(kExif, 0xA215, -1.0));
  P->SetEXIF_SensingMethod(int32_t(F.Int(kExif, 0xA217, -1)));
  // File source and scene type are normally stored as UNDEFINED, so Int answers with the first
  // byte of the blob.
  P->SetEXIF_FileSource(int32_t(F.Int(kExif, 0xA300, -1)));
  P->SetEXIF_SceneType(int32_t(F.Int(kExif, 0xA301, -1)));
  P->SetEXIF_ExposureMode(int32_t(F.Int(kExif, 0xA402, -1)));
  P->SetEXIF_WhiteBalance(int32_t(F.Int(kExif, 0xA403, -1)));
  P->SetEXIF_DigitalZoomRatio(F.Rat(kExif, 0xA404, -1.0));
  P->SetEXIF_FocalLengthIn35mmFilm(int32_t(F.Int(kExif, 0xA405, -1)));
  P->SetEXIF_SceneCaptureType(int32_t(F.Int(kExif, 0xA406, -1)));
  P->SetEXIF_GainControl(int32_t(F.Int(kExif, 0xA407, -1)));
  P->SetEXIF_Contrast(int32_t(F.Int(kExif, 0xA408, -1)));
  P->SetEXIF_Saturation(int32_t(F.Int(kExif, 0xA409, -1)));
  P->SetEXIF_Sharpness(int32_t(F.Int(kExif, 0xA40A, -1)));
  P->SetEXIF_SubjectDistanceRange(int32_t(F.Int(kExif, 0xA40C, -1)));
  P->SetEXIF_ImageUniqueID(F.Str(kExif, 0xA420));
  P->SetEXIF_CameraOwnerName(F.Str(kExif, 0xA430));
  P->SetEXIF_BodySerialNumber(F.Str(kExif, 0xA431));
  P->SetEXIF_LensMake(F.Str(kExif, 0xA433));
  P->SetEXIF_LensModel(F.Str(kExif, 0xA434));
  P->SetEXIF_LensSerialNumber(F.Str(kExif, 0xA435));
  P->SetEXIF_Gamma(F.Rat(kExif, 0xA500, -1.0));
  P->SetEXIF_SubjectLocationX(int32_t(F.Int(kExif, 0xA214, -1, 0)));
  P->SetEXIF_SubjectLocationY(int32_t(F.Int(kExif, 0xA214, -1, 1)));
  F.UserComment();
}

void readGps(TMetadataFill& F, TIOParams* P) {
  // A missing latitude, or one whose denominators are all zero, also comes out as three zeros
  // through the defaults. The return below then leaves the GPS fields as they were, without
  // clearing them.
  const double lat[3] = {F.Rat(kGps, 0x0002, 0.0, 0), F.Rat(kGps, 0x0002, 0.0, 1), F.Rat(kGps, 0x0002, 0.0, 2)};
  // A latitude of exactly 0/0/0 stands for a block without a position: nothing of it is read.
  if (lat[0] == 0.0 && lat[1] == 0.0 && lat[2] == 0.0) return;
  P->SetEXIF_GPSVersionID(GPSVersionIDToStr(F.Str(kGps, 0x0000)));
  P->SetEXIF_GPSLatitudeRef(F.Str(kGps, 0x0001));
  P->SetEXIF_GPSLatitudeDegrees(lat[0]);
  P->SetEXIF_GPSLatitudeMinutes(lat[1]);
  P->SetEXIF_GPSLatitudeSeconds(lat[2]);
  P->SetEXIF_GPSLongitudeRef(F.Str(kGps, 0x0003));
  P->SetEXIF_GPSLongitudeDegrees(F.Rat(kGps, 0x0004, 0.0, 0));
  P->SetEXIF_GPSLongitudeMinutes(F.Rat(kGps, 0x0004, 0.0, 1));
  P->SetEXIF_GPSLongitudeSeconds(F.Rat(kGps, 0x0004, 0.0, 2));
  // The reference is a number in the file but text in the params: 1 becomes "1", and a missing tag
  // gives "0".
  P->SetEXIF_GPSAltitudeRef(std::to_string(F.Int(kGps, 0x0005, 0)));
  P->SetEXIF_GPSAltitude(F.Rat(kGps, 0x0006, 0.0));
  P->SetEXIF_GPSTimeStampHour(F.Rat(kGps, 0x0007, 0.0, 0));
  P->SetEXIF_GPSTimeStampMinute(F.Rat(kGps, 0x0007, 0.0, 1));
  P->SetEXIF_GPSTimeStampSecond(F.Rat(kGps, 0x0007, 0.0, 2));
  P->SetEXIF_GPSSatellites(F.Str(kGps, 0x0008));
  P->SetEXIF_GPSStatus(F.Str(kGps, 0x0009));
  P->SetEXIF_GPSMeasureMode(F.Str(kGps, 0x000A));
  P->SetEXIF_GPSDOP(F.Rat(kGps, 0x000B, 0.0));
  P->SetEXIF_GPSSpeedRef(F.Str(kGps, 0x000C));
  P->SetEXIF_GPSSpeed(F.Rat(kGps, 0x000D, 0.0));
  P->SetEXIF_GPSTrackRef(F.Str(kGps, 0x000E));
  P->SetEXIF_GPSTrack(F.Rat(kGps, 0x000F, 0.0));
  P->SetEXIF_GPSImgDirectionRef(F.Str(kGps, 0x0010));
  P->SetEXIF_GPSImgDirection(F.Rat(kGps, 0x0011, 0.0));
  P->SetEXIF_GPSMapDatum(F.Str(kGps, 0x0012));
  P->SetEXIF_GPSDestLatitudeRef(F.Str(kGps, 0x0013));
  P->SetEXIF_GPSDestLatitudeDegrees(F.Rat(kGps, 0x0014, 0.0, 0));
  P->SetEXIF_GPSDestLatitudeMinutes(F.Rat(kGps, 0x0014, 0.0, 1));
  P->SetEXIF_GPSDestLatitudeSeconds(F.Rat(kGps, 0x0014, 0.0, 2));
  P->SetEXIF_GPSDestLongitudeRef(F.Str(kGps, 0x0015));
  P->SetEXIF_GPSDestLongitudeDegrees(F.Rat(kGps, 0x0016, 0.0, 0));
  P->SetEXIF_GPSDestLongitudeMinutes(F.Rat(kGps, 0x0016, 0.0, 1));
  P->SetEXIF_GPSDestLongitudeSeconds(F.Rat(kGps, 0x0016, 0.0, 2));
  P->SetEXIF_GPSDestBearingRef(F.Str(kGps, 0x0017));
  P->SetEXIF_GPSDestBearing(F.Rat(kGps, 0x0018, 0.0));
  P->SetEXIF_GPSDestDistanceRef(F.Str(kGps, 0x0019));
  P->SetEXIF_GPSDestDistance(F.Rat(kGps, 0x001A, 0.0));
  P->SetEXIF_GPSDateStamp(F.Str(kGps, 0x001D));
  // Runs after all coordinates and their reference letters are stored.
  P->AdjustGPSCoordinates();
}

void deriveResolution(TMetadataFill& F, TIOParams* P) {
  const double factor = IEResolutionUnitFactor(P->EXIF_ResolutionUnit());
  // Both products are taken from what readMain stored before the helper below runs, so nothing it
  // writes can change them.
  const double x = P->EXIF_XResolution() * factor, y = P->EXIF_YResolution() * factor;
  IESetDpiFromEXIFResolution(P);
  P->SetEXIFResolutionKeepDpi(x, y);
  // The page position uses the same unit as the resolution, hence the same factor; the fraction is
  // dropped and a missing tag gives 0.
  P->SetTIFF_XPos(int32_t(IETrunc(F.Rat(kMain, 0x011E, 0.0) * factor)));
  P->SetTIFF_YPos(int32_t(IETrunc(F.Rat(kMain, 0x011F, 0.0) * factor)));
}

} // namespace

TIEWICMetadataQueryReader::TIEWICMetadataQueryReader(const std::vector<uint8_t>& Block) {
  // Offsets in a TIFF structure count from its own header, so the six-byte prefix must not reach
  // the stream. The size is tested first so that memcmp stays inside a short block.
  size_t skip = Block.size() >= 6 && std::memcmp(Block.data(), "Exif\0\0", 6) == 0 ? 6 : 0;
  fStream = std::make_unique<TMemoryStream>();
  if (Block.size() > skip) fStream->WriteBuffer(Block.data() + skip, int64_t(Block.size() - skip));
  fStream->SetPosition(0);
  // The readers work on the stream owned by this object. It is declared before them in the class
  // and so is destroyed after them; keep that order.
  fMain = TIETIFTagsReader::CreateFromStream(fStream.get(), 0);
  fExif = TIETIFTagsReader::CreateFromIFD(fMain.get(), 34665);
  fGps = TIETIFTagsReader::CreateFromIFD(fMain.get(), kGpsIFD);
  // The pointer to the interoperability directory sits in the EXIF directory, not the main one, so
  // fExif must be made first.
  fInterop = TIETIFTagsReader::CreateFromIFD(fExif.get(), kInteropIFD);
}

// Defined here because the header only forward-declares the types its unique_ptr members delete.
TIEWICMetadataQueryReader::~TIEWICMetadataQueryReader() = default;

bool TIEWICMetadataQueryReader::GetMetadataByName(const std::string& Query, TIEWICPropVariant& Out) {
  // entryValue appends to Values, so a variant used before must be emptied first.
  Out = TIEWICPropVariant();
  TKind kind = kMain;
  uint16_t tag = 0;
  if (!parseQuery(Query, kind, tag)) return false;
  TIETIFTagsReader* r = kind == kMain ? fMain.get() : kind == kExif ? fExif.get() : kind == kGps ? fGps.get() : fInterop.get();
  if (!r || !entryValue(r, tag, Out)) {
    Out = TIEWICPropVariant();
    return false;
  }
  // The user comment comes as text in the character code its first eight bytes name.
  if (kind == kExif && tag == 0x9286 && Out.Type == wvtBLOB && Out.Blob.size() >= 8) {
    const std::string code(Out.Blob.begin(), Out.Blob.begin() + 8);
    // Only the start of the code is compared, so the kind of padding behind the name does not
    // matter. Other codes stay a blob; for the two known ones Blob still holds the raw bytes
    // beside Text.
    if (code.rfind("ASCII", 0) == 0) {
      Out.Type = wvtLPSTR;
      Out.Text.assign(Out.Blob.begin() + 8, Out.Blob.end());
      Out.Text = Out.Text.substr(0, Out.Text.find('\0'));
    } else if (code.rfind("UNICODE", 0) == 0) {
      std::u16string w;
      // The text follows the byte order of the TIFF block: the bytes 41 00 are "A" in a
      // little-endian one.
      const bool little = r->IFD()->LittleEndian;
      // An odd last byte is dropped: a 13-byte blob gives the units at 8 and 10, and byte 12 is
      // left out.
      for (size_t i = 8; i + 1 < Out.Blob.size(); i += 2)
        w += char16_t(little ? Out.Blob[i] | Out.Blob[i + 1] << 8 : Out.Blob[i] << 8 | Out.Blob[i + 1]);
      Out.Type = wvtLPWSTR;
      Out.Text = IEUtf16ToUtf8(w.substr(0, w.find(u'\0')));
    }
  }
  return true;
}

// The params must already carry their file type, and either pointer being null makes the call do
// nothing. deriveResolution must stay behind readMain; a block without a GPS position ends only
// the GPS step.
void ReadWICMetadata(TIEWICMetadataQueryReader* Reader, TIOParams* IOParams) {
  if (!Reader || !IOParams) return;
  TMetadataFill f(Reader, IOParams);
  readMain(f, IOParams);
  readExif(f, IOParams);
  readGps(f, IOParams);
  IOParams->SetEXIF_InteropIndex(f.Str(kInterop, 0x0001));
  IOParams->SetEXIF_InteropVersion(f.Str(kInterop, 0x0002));
  deriveResolution(f, IOParams);
}
