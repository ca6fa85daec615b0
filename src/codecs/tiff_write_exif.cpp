// The EXIF group of a page: the main directory's EXIF fields, the EXIF, GPS and interoperability
// directories, the user comment and the maker note, and the relocation of directories built
// against a value stream of their own.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include "codecs/tiff.h"
#include "io/tiff_format.h"
#include "io/tiff_ifd.h"
#include "io/tiff_tags.h"
#include "codecs/tiff_write.h"
#include "codecs/tiff_write_internal.h"
#include "core/lists.h"
#include "core/settings.h"
#include "core/stream_io.h"
#include "core/string_helpers.h"
#include "platform/rtl/unicode.h"
#include "io/exif_resolution.h"
#include "io/io_params.h"
#include "io/io_routines.h"
#include "platform/rtl/endian.h"
#include "platform/rtl/streams.h"

namespace {

// Bytes per value; unknown types count one byte a value.
int64_t TypeSize(uint16_t Type) { return std::max(1, IETIFFTagTypeSize(Type)); }

// The 8 bytes of a signed rational cannot fit in an entry, so the entry holds their position,
// taken after the alignment and before the write moves it. The casts to unsigned keep the sign
// bits: a numerator of -1 is stored as FF FF FF FF.
void WriteSRational(TIETIFFIFDWriter* IFD, TStream* S, uint16_t Tag, double Value, bool& A) {
  int32_t num = 0, den = 1;
  IEFloatToRational(num, den, Value, 5e-9);
  const int64_t pos = IEStreamAlignToWord(S, A);
  uint8_t b[8];
  IEPutLE32(b, uint32_t(num));
  IEPutLE32(b + 4, uint32_t(den));
  IFD->AddTag(Tag, ttSRational, 1, uint32_t(pos));
  IESafeStreamWrite(S, A, b, 8);
}

// Up to 4 bytes in the entry, as the version tags are stored.
void WriteVersion(TIETIFFIFDWriter* IFD, uint16_t Tag, const std::string& V) {
  // An empty version adds no entry; Exif() puts in a default for tag 36864 before it calls this,
  // while tag 40960 is simply left out.
  if (V.empty()) return;
  uint8_t b[4] = {};
  // A longer text is cut to the 4 bytes an entry can hold, and the count is the number of bytes
  // kept: "0220" gives count 4, a text of two characters count 2 with two zero bytes after it.
  const size_t n = std::min<size_t>(V.size(), 4);
  std::memcpy(b, V.data(), n);
  IFD->AddTag(Tag, ttUndefined, int32_t(n), IEGetLE32(b));
}

// Count, sorted entries and next offset 0 at an even position of S; returns the position.
int64_t PutDirectory(TStream* S, TIETIFFIFDWriter& IFD, bool& A) {
  const int64_t pos = IEStreamAlignToWord(S, A);
  IFD.ReorderTags();
  // Two bytes of count, 12 per entry and 4 for the next offset, so 3 entries take 42 bytes. The
  // zero fill is what makes the next offset 0; nothing below writes it.
  std::vector<uint8_t> b(size_t(2 + 12 * IFD.Count() + 4), 0);
  IEPutLE16(b.data(), uint16_t(IFD.Count()));
  for (int32_t i = 0; i < IFD.Count(); ++i) {
    const TTIFFTAG& t = *IFD.GetTag(i);
    uint8_t* e = b.data() + 2 + 12 * i;
    IEPutLE16(e, t.IdTag);
    IEPutLE16(e + 2, t.DataType);
    IEPutLE32(e + 4, uint32_t(t.DataNum));
    IEPutLE32(e + 8, t.DataPos);
  }
  IESafeStreamWrite(S, A, b.data(), int64_t(b.size()));
  return pos;
}

// A sub-directory collected against a value stream of its own, placed in the parent's stream.
void PlaceSubIFD(TIETIFFIFDWriter* Parent, uint16_t Tag, TStream* S, TIETIFFIFDWriter& Sub, TMemoryStream& Values,
                 bool& A) {
  // The directory goes first and its values right behind it, so a value at position p of Values
  // ends up at delta + p. With at = 1000 and 3 entries delta is 1042, and a value at 8 lands at
  // 1050. As at is even and 6 + 12n is even too, values aligned in their own stream stay aligned
  // here.
  const int64_t at = IEStreamAlignToWord(S, A);
  const int64_t delta = at + 2 + 12 * int64_t(Sub.Count()) + 4;
  // This must come before both writes: it changes the offsets in Sub.Items, which PutDirectory
  // then stores, and also the bytes inside Values (an interoperability directory, a maker note),
  // which are copied afterwards. Sub must be complete by now, since one more entry would change
  // delta.
  IETIFFRelocateEntries(Sub.Items, &Values, delta);
  const int64_t p = PutDirectory(S, Sub, A);
  IESafeStreamWrite(S, A, Values.Memory(), Values.Size());
  Parent->AddTag(Tag, ttLong, 1, uint32_t(p));
}

using TSeen = std::set<std::pair<const TStream*, int64_t>>;

// Declared ahead because RelocateEntries and RelocateIFD call each other.
void RelocateIFD(TStream* Stream, TStream* DataStream, bool LittleEndian, int64_t IFDPosition, int64_t Delta,
                 TSeen& Seen);

// Adds Delta to the offsets of entries whose data lie in DataStream (sub-directories first).
void RelocateEntries(std::vector<TTIFFTAG>& Items, TStream* DataStream, bool LittleEndian, int64_t Delta,
                     TSeen& Seen) {
  for (TTIFFTAG& t : Items) {
    // The count is taken as unsigned, so one above INT32_MAX gives a large size instead of a
    // negative one that would pass for a value stored in the entry.
    const int64_t bytes = int64_t(uint32_t(t.DataNum)) * TypeSize(t.DataType);
    // The old offset is kept because the data have not moved within DataStream: nested structures
    // must be found at v, while the entry gets v + Delta.
    const uint32_t v = t.DataPos;
    // A maker note can hold offsets of its own, so its content is relocated besides the entry. One
    // of 4 bytes or fewer lies in the entry and is left alone.
    if (t.IdTag == IETAG_MakerNote && bytes > 4) {
      TIETagsHandlerRelocator(DataStream, v, Delta, LittleEndian, -Delta).Relocate();
      t.DataPos = uint32_t(v + Delta);
    } else if (bytes > 4) {
      // More than 4 bytes means that DataPos is an offset. Three shorts (6 bytes) are shifted; two
      // shorts (4 bytes) are the value itself and must not be.
      t.DataPos = uint32_t(v + Delta);
    } else if (t.IdTag == IETAG_ExifIFD || t.IdTag == IETAG_GPSIFD || t.IdTag == IETAG_InteropIFD) {
      // A directory pointer is a single long, so the size test above does not catch it, yet its
      // value is an offset. The directory it names is corrected in place within DataStream, then
      // the pointer itself.
      RelocateIFD(DataStream, DataStream, LittleEndian, v, Delta, Seen);
      t.DataPos = uint32_t(v + Delta);
    }
  }
}

void RelocateIFD(TStream* Stream, TStream* DataStream, bool LittleEndian, int64_t IFDPosition, int64_t Delta,
                 TSeen& Seen) {
  // A directory reached a second time, by a loop or by two pointers, is skipped: its offsets would
  // otherwise get Delta twice, and a loop would recurse without end. The stream is part of the key
  // because the same position in two streams means two directories.
  if (!Seen.insert({Stream, IFDPosition}).second) return;
  const int64_t saved = Stream->Position();
  Stream->SetPosition(IFDPosition);
  uint8_t c[2] = {};
  std::vector<uint8_t> e;
  if (Stream->Read(c, 2) == 2) {
    // At most 65535 entries, so the buffer stays below 800 KB whatever the count says. The entries
    // are read as little-endian; LittleEndian is passed on for the maker note.
    e.resize(size_t(12 * IEGetLE16(c)));
    // A directory cut short by the end of the stream is dropped whole, so it is left unchanged
    // rather than corrected in part.
    if (Stream->Read(e.data(), int64_t(e.size())) != int64_t(e.size())) e.clear();
  }
  // Reached for a count that cannot be read, a count of 0 and a truncated directory alike; just
  // the stream position needs restoring.
  if (e.empty()) {
    Stream->SetPosition(saved);
    return;
  }
  std::vector<TTIFFTAG> items(e.size() / 12);
  for (size_t i = 0; i < items.size(); ++i) {
    const uint8_t* p = e.data() + 12 * i;
    items[i] = TTIFFTAG{IEGetLE16(p), IEGetLE16(p + 2), int32_t(IEGetLE32(p + 4)), IEGetLE32(p + 8)};
  }
  // Nested directories are read and rewritten during this call, which moves the position when
  // Stream and DataStream are the same. That is why the position is set anew before the write
  // below.
  RelocateEntries(items, DataStream, LittleEndian, Delta, Seen);
  for (size_t i = 0; i < items.size(); ++i)
    IEPutLE32(e.data() + 12 * i + 8, items[i].DataPos);
  // Skips the 2-byte count. The write covers just the entries, in which the offset fields alone
  // have changed, so the count and the next-directory offset keep their bytes.
  Stream->SetPosition(IFDPosition + 2);
  bool a = false;
  IESafeStreamWrite(Stream, a, e.data(), int64_t(e.size()));
  Stream->SetPosition(saved);
}

// UTF-8 text as one byte per character (Windows-1252 where it has the character, else '?').
std::string ToAnsi(const std::string& S) {
  // The index is the byte value less 0x80: U+20AC at index 0 becomes byte 0x80. A 0 marks a byte
  // without a character.
  static const char16_t k1252[32] = {0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                                     0x2039, 0x0152, 0, 0x017D, 0, 0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                                     0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};
  std::string out;
  for (const char16_t c : IEUtf8ToUtf16(S)) {
    // Codes below 0x80 and from 0xA0 to 0xFF are the same in both sets. U+0080 to U+009F go on to
    // the table, which does not hold them, and so become '?'.
    if (c < 0x80 || (c >= 0xA0 && c < 0x100)) {
      out.push_back(char(c));
      continue;
    }
    const auto* f = std::find(std::begin(k1252), std::end(k1252), c);
    out.push_back(f != std::end(k1252) && c != 0 ? char(0x80 + (f - std::begin(k1252))) : '?');
  }
  return out;
}

// Collects entries into the directory writer it is given and puts larger values into the stream
// passed along with it. Main() nests Exif() through a value stream of its own; Gps() is run by
// WriteTIFFGPSIFD with an object made for it. The parameters and the Aborting flag are held by
// pointer and reference, so both must outlive the object.
class TExifWriter {
public:
  // The list of present tags is copied into a set once, for the many lookups in Exif(). Without a
  // list the set stays empty, and the fields that depend on it are not written.
  TExifWriter(TIOParams* P, bool& A) : P(P), A(A) {
    if (TIEIntegerList* l = P->EXIF_Tags())
      for (int32_t i = 0; i < l->Count(); ++i)
        fTags.insert(l->GetItem(i));
  }

  void Main(TIETIFFIFDWriter* IFD, TStream* S);
  void Exif(TIETIFFIFDWriter* IFD, TStream* S);
  void Gps(TIETIFFIFDWriter* IFD, TStream* S);

private:
  // Tells whether the tag is listed as present. Exif() needs this for fields such as the exposure
  // time, which are written even when they are 0, so the value alone cannot decide.
  bool L(int32_t Tag) const { return fTags.count(Tag) != 0; }
  void Rat(TIETIFFIFDWriter* IFD, TStream* S, uint16_t Tag, double V) { IFD->WriteSingleRational(S, Tag, V, A); }
  void Rats(TIETIFFIFDWriter* IFD, TStream* S, uint16_t Tag, std::vector<double> V) {
    IFD->WriteMultiRational(S, Tag, V, A);
  }
  // An element of -1 counts as unset. If all N are -1 no tag is written; if one is set, all N go
  // out, because the tag's meaning depends on a full array.
  template <typename F> void Array(TIETIFFIFDWriter* IFD, TStream* S, uint16_t Tag, int32_t N, F Get) {
    std::vector<double> v;
    bool any = false;
    for (int32_t i = 0; i < N; ++i) {
      v.push_back(Get(i));
      any = any || v.back() != -1.0;
    }
    if (any) Rats(IFD, S, Tag, v);
  }

  TIOParams* P;
  bool& A;
  std::set<int32_t> fTags;
};

// Adds entries to IFD but does not write that directory: its owner does so later. The EXIF and GPS
// directories, by contrast, are written to S here, and IFD gets their pointers.
void TExifWriter::Main(TIETIFFIFDWriter* IFD, TStream* S) {
  IFD->WriteString(S, IETAG_ImageDescription, P->EXIF_ImageDescription(), A);
  // The resolution in the unit the block was read with: the fields hold it per inch (a reader
  // turns centimetres into inches and keeps EXIF_ResolutionUnit), so centimetres are written as
  // centimetres again, not as inches, and inches or no unit as they are.
  const int32_t unit = P->EXIF_ResolutionUnit() >= 1 && P->EXIF_ResolutionUnit() <= 3 ? P->EXIF_ResolutionUnit() : 2;
  const double factor = IEResolutionUnitFactor(unit);
  // A resolution of 0 means none and is left out. With a factor of 2.54 for centimetres, 300 per
  // inch is written as about 118.11. The unit written below must be the one used for this
  // division.
  if (P->EXIF_XResolution() != 0) Rat(IFD, S, IETAG_XResolution, P->EXIF_XResolution() / factor);
  if (P->EXIF_YResolution() != 0) Rat(IFD, S, IETAG_YResolution, P->EXIF_YResolution() / factor);
  IFD->WriteSingleShort(IETAG_Orientation, uint16_t(P->TIFF_Orientation()));
  IFD->WriteSingleShort(IETAG_ResolutionUnit, uint16_t(unit));
  IFD->WriteString(S, IETAG_Software, P->EXIF_Software(), A);
  // Unset is -1, so a rating of 0 is written.
  if (P->EXIF_XPRating() > -1) IFD->WriteSingleShort(IETAG_XPRating, uint16_t(P->EXIF_XPRating()));
  IFD->WriteWideString(S, IETAG_XPTitle, P->EXIF_XPTitle(), A);
  IFD->WriteWideString(S, IETAG_XPComment, P->EXIF_XPComment(), A);
  IFD->WriteWideString(S, IETAG_XPAuthor, P->EXIF_XPAuthor(), A);
  IFD->WriteWideString(S, IETAG_XPKeywords, P->EXIF_XPKeywords(), A);
  IFD->WriteWideString(S, IETAG_XPSubject, P->EXIF_XPSubject(), A);
  IFD->WriteString(S, IETAG_Artist, P->EXIF_Artist(), A);
  IFD->WriteString(S, IETAG_Make, P->EXIF_Make(), A);
  IFD->WriteString(S, IETAG_Model, P->EXIF_Model(), A);
  IFD->WriteString(S, IETAG_DateTime, P->EXIF_DateTime(), A);
  Array(IFD, S, IETAG_WhitePoint, 2, [&](int32_t i) { return P->EXIF_WhitePoint(i); });
  Array(IFD, S, IETAG_PrimaryChromaticities, 6, [&](int32_t i) { return P->EXIF_PrimaryChromaticities(i); });
  Array(IFD, S, IETAG_YCbCrCoefficients, 3, [&](int32_t i) { return P->EXIF_YCbCrCoefficients(i); });
  Array(IFD, S, IETAG_ReferenceBlackWhite, 6, [&](int32_t i) { return P->EXIF_ReferenceBlackWhite(i); });
  // Unset is -1; 0 is no valid positioning either.
  if (P->EXIF_YCbCrPositioning() > 0) IFD->WriteSingleShort(IETAG_YCbCrPositioning, uint16_t(P->EXIF_YCbCrPositioning()));
  IFD->WriteString(S, IETAG_Copyright, P->EXIF_Copyright(), A);
  // The values are gathered in memory because the directory precedes them and its size, hence
  // their final offsets, is known only once all entries are collected. Until PlaceSubIFD shifts
  // them, the offsets in exif count from the start of values.
  TIETIFFIFDWriter exif;
  TMemoryStream values;
  Exif(&exif, &values);
  PlaceSubIFD(IFD, IETAG_ExifIFD, S, exif, values, A);
  if (!P->EXIF_GPSVersionID().empty()) WriteTIFFGPSIFD(IFD, S, P, A);
}

// The entries are not added in ascending order (37396 comes after 42240, for example);
// PutDirectory sorts them when the directory is written. Offsets recorded here are positions in S,
// which Main() passes as a separate value stream.
void TExifWriter::Exif(TIETIFFIFDWriter* IFD, TStream* S) {
  if (L(33434)) Rat(IFD, S, 33434, P->EXIF_ExposureTime());
  if (L(33437)) Rat(IFD, S, 33437, P->EXIF_FNumber());
  if (L(34850)) IFD->WriteSingleShort(34850, uint16_t(P->EXIF_ExposureProgram()));
  // A second speed that is not 0 makes the tag a pair, even if the first is 0; otherwise a first
  // speed that is not 0 is written alone. (100, 0) gives one short, (100, 200) two, (0, 0) no tag.
  const int32_t iso0 = P->EXIF_ISOSpeedRatings(0), iso1 = P->EXIF_ISOSpeedRatings(1);
  if (iso1 != 0)
    IFD->WriteMultiShort(S, 34855, {uint16_t(iso0), uint16_t(iso1)}, A);
  else if (iso0 != 0)
    IFD->WriteSingleShort(34855, uint16_t(iso0));
  // Written even when the parameters have no version, so the EXIF directory has at least this
  // entry.
  WriteVersion(IFD, 36864, P->EXIF_ExifVersion().empty() ? std::string("0220") : P->EXIF_ExifVersion());
  IFD->WriteString(S, 36867, P->EXIF_DateTimeOriginal(), A);
  IFD->WriteString(S, 36868, P->EXIF_DateTimeDigitized(), A);
  if (L(37122)) Rat(IFD, S, 37122, P->EXIF_CompressedBitsPerPixel());
  // Shutter speed, brightness and exposure bias can be negative, so these three go out as signed
  // rationals, unlike the aperture values.
  if (L(37377)) WriteSRational(IFD, S, 37377, P->EXIF_ShutterSpeedValue(), A);
  if (L(37378)) Rat(IFD, S, 37378, P->EXIF_ApertureValue());
  if (L(37379)) WriteSRational(IFD, S, 37379, P->EXIF_BrightnessValue(), A);
  if (L(37380)) WriteSRational(IFD, S, 37380, P->EXIF_ExposureBiasValue(), A);
  if (L(37381)) Rat(IFD, S, 37381, P->EXIF_MaxApertureValue());
  if (L(37382)) Rat(IFD, S, 37382, P->EXIF_SubjectDistance());
  if (L(37383)) IFD->WriteSingleShort(37383, uint16_t(P->EXIF_MeteringMode()));
  if (L(37384)) IFD->WriteSingleShort(37384, uint16_t(P->EXIF_LightSource()));
  if (L(37385)) IFD->WriteSingleShort(37385, uint16_t(P->EXIF_Flash()));
  if (L(37386)) Rat(IFD, S, 37386, P->EXIF_FocalLength());
  IFD->WriteString(S, 37520, P->EXIF_SubsecTime(), A);
  IFD->WriteString(S, 37521, P->EXIF_SubsecTimeOriginal(), A);
  IFD->WriteString(S, 37522, P->EXIF_SubsecTimeDigitized(), A);
  WriteVersion(IFD, 40960, P->EXIF_FlashPixVersion());
  if (L(40961)) IFD->WriteSingleShort(40961, uint16_t(P->EXIF_ColorSpace()));
  if (L(40962)) IFD->WriteSingleShort(40962, uint16_t(P->EXIF_ExifImageWidth()));
  if (L(40963)) IFD->WriteSingleShort(40963, uint16_t(P->EXIF_ExifImageHeight()));
  IFD->WriteString(S, 40964, P->EXIF_RelatedSoundFile(), A);
  if (L(41486)) Rat(IFD, S, 41486, P->EXIF_FocalPlaneXResolution());
  if (L(41487)) Rat(IFD, S, 41487, P->EXIF_FocalPlaneYResolution());
  if (L(41488)) IFD->WriteSingleShort(41488, uint16_t(P->EXIF_FocalPlaneResolutionUnit()));
  if (L(41493)) Rat(IFD, S, 41493, P->EXIF_ExposureIndex());
  if (L(41495)) IFD->WriteSingleShort(41495, uint16_t(P->EXIF_SensingMethod()));
  // File source and scene type are single bytes of undefined type; the mask drops whatever lies
  // above the low byte.
  if (L(41728)) IFD->WriteSingleUndefined(41728, uint32_t(P->EXIF_FileSource()) & 0xFF);
  if (L(41729)) IFD->WriteSingleUndefined(41729, uint32_t(P->EXIF_SceneType()) & 0xFF);
  // For fields in which 0 is a real setting: -1 alone means unset, and the list of present tags is
  // not consulted.
  auto shortIfSet = [&](uint16_t tag, int32_t v) {
    if (v != -1) IFD->WriteSingleShort(tag, uint16_t(v));
  };
  shortIfSet(41986, P->EXIF_ExposureMode());
  shortIfSet(41987, P->EXIF_WhiteBalance());
  // Unset is -1; a ratio of 0 is a value (no digital zoom used).
  if (P->EXIF_DigitalZoomRatio() != -1) Rat(IFD, S, 41988, P->EXIF_DigitalZoomRatio());
  shortIfSet(41989, P->EXIF_FocalLengthIn35mmFilm());
  shortIfSet(41990, P->EXIF_SceneCaptureType());
  shortIfSet(41991, P->EXIF_GainControl());
  shortIfSet(41992, P->EXIF_Contrast());
  shortIfSet(41993, P->EXIF_Saturation());
  shortIfSet(41994, P->EXIF_Sharpness());
  shortIfSet(41996, P->EXIF_SubjectDistanceRange());
  IFD->WriteString(S, 42016, P->EXIF_ImageUniqueID(), A);
  IFD->WriteString(S, 42032, P->EXIF_CameraOwnerName(), A);
  IFD->WriteString(S, 42033, P->EXIF_BodySerialNumber(), A);
  IFD->WriteString(S, 42035, P->EXIF_LensMake(), A);
  IFD->WriteString(S, 42036, P->EXIF_LensModel(), A);
  IFD->WriteString(S, 42037, P->EXIF_LensSerialNumber(), A);
  if (P->EXIF_Gamma() != -1) Rat(IFD, S, 42240, P->EXIF_Gamma());
  int32_t areaCount = 0;
  // Looks for the last element set, from the fourth down to the second, and takes it as the count:
  // (10, 20, 5, -1) gives 3. If only the first is set the count stays 0 and no tag is written, as
  // an area needs at least a point.
  for (int32_t n = 4; n >= 2 && areaCount == 0; --n)
    if (P->EXIF_SubjectArea(n - 1) != -1) areaCount = n;
  if (areaCount > 0) {
    std::vector<uint16_t> v;
    for (int32_t i = 0; i < areaCount; ++i)
      v.push_back(uint16_t(P->EXIF_SubjectArea(i)));
    IFD->WriteMultiShort(S, 37396, v, A);
  }
  // A location needs both coordinates, so one without the other is dropped.
  if (P->EXIF_SubjectLocationX() != -1 && P->EXIF_SubjectLocationY() != -1)
    IFD->WriteMultiShort(S, 41492, {uint16_t(P->EXIF_SubjectLocationX()), uint16_t(P->EXIF_SubjectLocationY())}, A);
  WriteTIFFUserComment(IFD, S, P->EXIF_UserCommentCode(), P->EXIF_UserComment(), A);
  // The note is fitted to its position in S. When S is the value stream of Main(), PlaceSubIFD
  // relocates it once more as that stream is moved into the file.
  if (P->EXIF_MakerNote()) WriteTIFFMakerNote(IFD, S, IETAG_MakerNote, P->EXIF_MakerNote(), A);
  if (!P->EXIF_InteropIndex().empty()) WriteTIFFInteropIFD(IFD, S, P, A);
  // Comes last so that the fields written above win: a kept entry is skipped when its tag is
  // already there.
  WriteTIFFEXIFExtraTags(IFD, S, P, iedExif, A);
}

void TExifWriter::Gps(TIETIFFIFDWriter* G, TStream* S) {
  const std::string ver = GPSVersionIDFromStr(P->EXIF_GPSVersionID());
  uint8_t vb[4] = {};
  // The version has 4 bytes whatever the length of the text's result: a shorter one is filled with
  // zeros, a longer one cut.
  std::memcpy(vb, ver.data(), std::min<size_t>(ver.size(), 4));
  G->AddTag(0, ttByte, 4, IEGetLE32(vb));
  // The references and the status texts are one character and its NUL (count 2), as EXIF has
  // them; an empty one is not written.
  auto shortText = [&](uint16_t tag, const std::string& text) {
    // Three characters and the NUL make 4 bytes, the most an entry holds, so this text needs no
    // place in S.
    if (!text.empty()) G->WriteMiniString(tag, text.substr(0, 3) + std::string(1, '\0'));
  };
  auto pair3 = [&](uint16_t refTag, const std::string& ref, double a, double b, double c) {
    // The reference decides for the whole group: without it the value is dropped as well, since
    // degrees without N or S, for instance, name no place. The value's tag is the one after the
    // reference's (1 and 2 for the latitude).
    if (ref.empty()) return;
    shortText(refTag, ref);
    Rats(G, S, uint16_t(refTag + 1), {a, b, c});
  };
  auto pair1 = [&](uint16_t refTag, const std::string& ref, double v) {
    if (ref.empty()) return;
    shortText(refTag, ref);
    Rat(G, S, uint16_t(refTag + 1), v);
  };
  pair3(1, P->EXIF_GPSLatitudeRef(), P->EXIF_GPSLatitudeDegrees(), P->EXIF_GPSLatitudeMinutes(),
        P->EXIF_GPSLatitudeSeconds());
  pair3(3, P->EXIF_GPSLongitudeRef(), P->EXIF_GPSLongitudeDegrees(), P->EXIF_GPSLongitudeMinutes(),
        P->EXIF_GPSLongitudeSeconds());
  if (!P->EXIF_GPSAltitudeRef().empty()) {
    // The reference is held as text and stored as a number; text that is no number counts as 0,
    // above sea level.
    G->WriteSingleByte(5, uint8_t(IEStrToIntDefA(P->EXIF_GPSAltitudeRef(), 0)));
    Rat(G, S, 6, P->EXIF_GPSAltitude());
  } else if (P->EXIF_GPSAltitude() != 0) {
    // An altitude given without its reference would be lost: its sign tells above (0) or below
    // (1) sea level.
    const double alt = P->EXIF_GPSAltitude();
    // An altitude of -12.5 becomes reference 1 and value 12.5: the rational is unsigned, so the
    // sign has to move into the reference.
    G->WriteSingleByte(5, alt < 0 ? 1 : 0);
    Rat(G, S, 6, std::fabs(alt));
  }
  // Zeros are what an image without a time stamp or a precision holds: midnight is written when
  // the time stamp was read (its tag is among the present ones), a precision of 0 (none has) not
  // at all.
  const double h = P->EXIF_GPSTimeStampHour(), m = P->EXIF_GPSTimeStampMinute(), sec = P->EXIF_GPSTimeStampSecond();
  if (h != 0 || m != 0 || sec != 0 || L(7)) Rats(G, S, 7, {h, m, sec});
  G->WriteString(S, 8, P->EXIF_GPSSatellites(), A);
  shortText(9, P->EXIF_GPSStatus());
  shortText(10, P->EXIF_GPSMeasureMode());
  if (P->EXIF_GPSDOP() != 0) Rat(G, S, 11, P->EXIF_GPSDOP());
  pair1(12, P->EXIF_GPSSpeedRef(), P->EXIF_GPSSpeed());
  pair1(14, P->EXIF_GPSTrackRef(), P->EXIF_GPSTrack());
  pair1(16, P->EXIF_GPSImgDirectionRef(), P->EXIF_GPSImgDirection());
  G->WriteString(S, 18, P->EXIF_GPSMapDatum(), A);
  pair3(19, P->EXIF_GPSDestLatitudeRef(), P->EXIF_GPSDestLatitudeDegrees(), P->EXIF_GPSDestLatitudeMinutes(),
        P->EXIF_GPSDestLatitudeSeconds());
  pair3(21, P->EXIF_GPSDestLongitudeRef(), P->EXIF_GPSDestLongitudeDegrees(), P->EXIF_GPSDestLongitudeMinutes(),
        P->EXIF_GPSDestLongitudeSeconds());
  pair1(23, P->EXIF_GPSDestBearingRef(), P->EXIF_GPSDestBearing());
  pair1(25, P->EXIF_GPSDestDistanceRef(), P->EXIF_GPSDestDistance());
  G->WriteString(S, 29, P->EXIF_GPSDateStamp(), A);
  WriteTIFFEXIFExtraTags(G, S, P, iedGPS, A);
}

} // namespace

void WriteTIFFEXIFTags(TIETIFFIFDWriter* IFD, TStream* Stream, TIOParams* IOParams, bool& Aborting) {
  TExifWriter(IOParams, Aborting).Main(IFD, Stream);
}

void WriteTIFFEXIFExtraTags(TIETIFFIFDWriter* IFD, TStream* Stream, TIOParams* IOParams, TIEEXIFDirectory Directory,
                            bool& Aborting) {
  for (const TIEEXIFRawTag& t : IOParams->EXIF_ExtraTags()) {
    // Skips entries of other directories, types outside 1 to 12, and entries whose bytes do not
    // match their count. A reader works out the length from type and count, so 3 rationals must
    // come with exactly 24 bytes.
    if (t.Directory != Directory || t.Type < 1 || t.Type > 12 || t.Count < 1 || t.Count > INT32_MAX ||
        int64_t(t.Value.size()) != int64_t(t.Count) * TypeSize(t.Type))
      continue;
    const auto& items = IFD->Items;
    // The search also sees entries added by earlier rounds of this loop, so of two kept entries
    // with the same tag the first is used.
    if (std::any_of(items.begin(), items.end(), [&](const TTIFFTAG& e) { return e.IdTag == t.Tag; })) continue;
    if (t.Value.size() <= 4) {
      // Short values sit at the start of the 4-byte field with zeros behind them. Reading them as
      // little-endian here and writing them so in PutDirectory gives back the same bytes; no byte
      // order is changed, here or in the branch below.
      uint8_t b[4] = {};
      std::copy(t.Value.begin(), t.Value.end(), b);
      IFD->AddTag(t.Tag, t.Type, int32_t(t.Count), IEGetLE32(b));
    } else {
      const int64_t pos = IEStreamAlignToWord(Stream, Aborting);
      IFD->AddTag(t.Tag, t.Type, int32_t(t.Count), uint32_t(pos));
      IESafeStreamWrite(Stream, Aborting, t.Value.data(), int64_t(t.Value.size()));
    }
  }
}

// Uses a separate value stream, as Main() does for the EXIF directory, so the GPS values follow
// their directory in Stream.
void WriteTIFFGPSIFD(TIETIFFIFDWriter* Parent, TStream* Stream, TIOParams* IOParams, bool& Aborting) {
  TIETIFFIFDWriter gps;
  TMemoryStream values;
  TExifWriter(IOParams, Aborting).Gps(&gps, &values);
  PlaceSubIFD(Parent, IETAG_GPSIFD, Stream, gps, values, Aborting);
}

void WriteTIFFInteropIFD(TIETIFFIFDWriter* Parent, TStream* Stream, TIOParams* IOParams, bool& Aborting) {
  TIETIFFIFDWriter interop;
  // Values go straight to Stream, ahead of the directory, so their offsets are already right for
  // Stream and PlaceSubIFD is not needed. If Stream is itself a value stream, the relocation of
  // the parent follows the pointer and shifts these entries too.
  interop.WriteString(Stream, 1, IOParams->EXIF_InteropIndex(), Aborting);
  WriteVersion(&interop, 2, IOParams->EXIF_InteropVersion());
  WriteTIFFEXIFExtraTags(&interop, Stream, IOParams, iedInterop, Aborting);
  const int64_t pos = PutDirectory(Stream, interop, Aborting);
  Parent->AddTag(IETAG_InteropIFD, ttLong, 1, uint32_t(pos));
}

void WriteTIFFUserComment(TIETIFFIFDWriter* IFD, TStream* Stream, const std::string& Code,
                          const std::string& Comment, bool& Aborting) {
  // The length is given so that the NUL counts as the eighth byte; built from the literal alone,
  // the string would end at 7 and fail the length test below.
  const std::string unicode("UNICODE\0", 8);
  const std::string code = Code.empty() ? unicode : Code;
  if (Comment.empty() || code.size() != 8) return;
  std::vector<uint8_t> v(code.begin(), code.end());
  // "AB" takes 12 bytes under this code (8 for the code, 2 per UTF-16 unit) and 11 under another
  // (8, one per character, and a closing NUL).
  if (code == unicode) {
    // No terminator: the count bounds the text, and readers show a trailing NUL as a character.
    for (const char16_t c : IEUtf8ToUtf16(Comment)) {
      uint8_t unit[2];
      IEPutLE16(unit, c);
      v.insert(v.end(), unit, unit + 2);
    }
  } else {
    const std::string a = ToAnsi(Comment);
    v.insert(v.end(), a.begin(), a.end());
    v.push_back(0);
  }
  const int64_t pos = IEStreamAlignToWord(Stream, Aborting);
  // The 8 code bytes alone exceed what an entry holds, so the value is always stored outside it.
  IFD->AddTag(IETAG_UserComment, ttUndefined, int32_t(v.size()), uint32_t(pos));
  IESafeStreamWrite(Stream, Aborting, v.data(), int64_t(v.size()));
}

// MakerNote must not be null; Exif() tests it before calling. Raw bytes are used if there are any
// and the setting asks for them, or if decoding left too little (below 12 bytes) and the setting
// allows the raw form instead. Otherwise the note is rebuilt from its parsed tags.
void WriteTIFFMakerNote(TIETIFFIFDWriter* IFD, TStream* Stream, uint16_t Tag, TIETagsHandler* MakerNote,
                        bool& Aborting) {
  const TIEEXIFMakerNotesHandling h = GetGlobalSettings()->EXIFMakerNotesHandling();
  const int64_t parsed = MakerNote->Data()->Size();
  const std::vector<uint8_t>& raw = MakerNote->UnparsedData();
  if (!raw.empty() && ((parsed < 12 && h == iemhDecodeOrMaintainRaw) || h == iemhDecodeAndSaveRaw ||
                       h == iemhMaintainRawOnly)) {
    // The structure written is little-endian: a note that follows the byte order of the EXIF
    // holding it is turned when it came from a big-endian one.
    std::vector<uint8_t> bytes(raw);
    // Records the byte order the bytes really have, for the relocation below: it becomes true only
    // if the conversion succeeds, and a note that could not be turned keeps its own order. The
    // work is done on a copy, so the note held by the parameters is unchanged.
    bool le = MakerNote->SourceLittleEndian;
    if (!le && MakerNote->SourceOffset >= 0 && IEMakerNoteToByteOrder(bytes, MakerNote->SourceOffset, false, true))
      le = true;
    const int64_t pos = IEStreamAlignToWord(Stream, Aborting);
    IFD->AddTag(Tag, ttUndefined, int32_t(bytes.size()), uint32_t(pos));
    IESafeStreamWrite(Stream, Aborting, bytes.data(), int64_t(bytes.size()));
    // A negative source offset means that the old place is not known, so no shift can be worked
    // out. A note read at 500 and now written at 900 has its offsets raised by 400.
    if (!Aborting && MakerNote->SourceOffset >= 0 && pos != MakerNote->SourceOffset) {
      // The raw bytes' absolute offsets still count from where the note lay when read.
      const int64_t end = Stream->Position();
      TIETagsHandlerRelocator(Stream, pos, pos - MakerNote->SourceOffset, le).Relocate();
      // Relocation works inside the bytes just written and may move the position; going back to
      // the end keeps the next value from overwriting the note.
      Stream->SetPosition(end);
    }
    return;
  }
  if (parsed > 12) {
    const int64_t pos = IEStreamAlignToWord(Stream, Aborting);
    // The entry is added after the write because its count is the length returned; with a result
    // of 0 or less there is no entry.
    const int32_t n = MakerNote->WriteToStream(Stream, 0);
    if (n > 0) IFD->AddTag(Tag, ttUndefined, n, uint32_t(pos));
  }
}

// For entries still held in memory, which are changed in Items, while the directories and notes
// they point to are changed in DataStream.
void IETIFFRelocateEntries(std::vector<TTIFFTAG>& Items, TStream* DataStream, int64_t Delta) {
  TSeen seen;
  RelocateEntries(Items, DataStream, true, Delta, seen);
}

void RelocateTIFFIFD(TStream* Stream, TStream* DataStream, bool LittleEndian, int64_t IFDPosition, int64_t Delta) {
  // The set lasts for one call, so it guards against a double shift within that call; a second
  // call on the same directory adds Delta again.
  TSeen seen;
  RelocateIFD(Stream, DataStream, LittleEndian, IFDPosition, Delta, seen);
}
