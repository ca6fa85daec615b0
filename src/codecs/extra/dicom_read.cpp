// DICOM reader: file structure, elements, sequences and the interpretation of the image tags.
#include <algorithm>
#include <charconv>
#include <cstring>

#include "codecs/extra/dicom.h"
#include "io/dicom_dictionary.h"
#include "codecs/extra/dicom_format.h"
#include "core/ie_streams.h"
#include "core/settings.h"
#include "io/buffered_streams.h"
#include "io/io_params.h"
#include "io/stream_position_guard.h"
#include "platform/rtl/endian.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"

using namespace dicomfmt;

namespace {

// VR names newer than our tag types: read with the 32-bit length they have, kept as the nearest
// type that is stored alike.
TIEDicomTagType CandidateVR(const char* c) {
  const TIEDicomTagType t = IEDicomTagTypeFromName(c);
  if (t != dvUnknown) return t;
  if (c[0] == 'U' && c[1] == 'C') return dvUT;
  if ((c[0] == 'O' && (c[1] == 'L' || c[1] == 'D' || c[1] == 'V')) || (c[0] == 'S' && c[1] == 'V') ||
      (c[0] == 'U' && c[1] == 'V'))
    return dvOB;
  // For ReadElementVRAndLength, dvUnknown means the two bytes name no VR and may belong to the
  // length field instead.
  return dvUnknown;
}

// Text stops at the first zero byte or at DataLen, whichever comes first. Data may be one byte
// longer than DataLen, because ReadElementValue allocates an extra zero, so the smaller of the two
// sizes bounds the search. The bytes '1' '2' 0 with DataLen 3 give "12".
std::string TextOf(const TIEDicomTag& t) {
  if (t.Data.empty() || t.DataLen <= 0) return {};
  const size_t n = std::min(size_t(t.DataLen), t.Data.size());
  const auto end = std::find(t.Data.begin(), t.Data.begin() + ptrdiff_t(n), uint8_t(0));
  return std::string(t.Data.begin(), end);
}

// The whole string has to be one number that fits 32 bits: "12" and "+12" give 12, while "", "12a"
// and an overflowing value give Default. The plus sign is skipped by hand because std::from_chars
// does not accept one.
int32_t StrToIntOr(const std::string& s, int32_t Default) {
  int32_t v = 0;
  const char* b = s.data();
  const char* e = b + s.size();
  if (b < e && *b == '+') ++b;
  const auto r = std::from_chars(b, e, v);
  return r.ec == std::errc() && r.ptr == e && b < e ? v : Default;
}

// True only when the whole string was consumed. On false, v may still hold the number at the front
// of the text ("1,5" leaves 1), so callers must not use it then.
bool ParseDouble(std::string s, double& v) {
  if (!s.empty() && s[0] == '+') s.erase(0, 1);
  if (s.empty()) return false;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

} // namespace

// Only the first of several backslash-separated values counts: "40\80" gives 40. A text without a
// backslash is taken whole, and blanks around the value are trimmed before parsing.
double ParseDicomDS(const std::string& Text, double Default) {
  std::string part = Text.substr(0, Text.find('\\'));
  part = Trim(part);
  double v = 0;
  if (ParseDouble(part, v)) return v;
  // Second try for a decimal comma: "1,5" fails above, becomes "1.5" here and parses. It is
  // skipped when the text holds no comma, as the result would be the same.
  std::string other = part;
  std::replace(other.begin(), other.end(), ',', '.');
  if (other != part && ParseDouble(other, v)) return v;
  return Default;
}

// ---------------------------------------------------------------- context

TDicomReadContext::TDicomReadContext(TStream* InStream, const TProgressRec& InProgress) : Progress(InProgress) {
  // The record is copied but its Aborting pointer is shared, so an abort raised here reaches the
  // caller's flag. A caller without a flag gets the context's own, which keeps the pointer usable
  // throughout.
  if (!Progress.Aborting) Progress.Aborting = &fOwnAborting;
  Stream = std::make_unique<TIEBufferedReadStream>(InStream, 65536, GetGlobalSettings()->UseRelativeStreams());
  // StreamSize is the outermost limit of the element walk; the limits passed down for sequences
  // and items are clamped to lie within it.
  StreamSize = Stream->Size();
}

TDicomReadContext::~TDicomReadContext() = default;

void TDicomReadContext::Fail(const std::string& Why) {
  // The first reason is kept, since later failures are often consequences of it; IEFail still
  // receives every one.
  if (ErrorMessage.empty()) ErrorMessage = Why;
  IEFail(Progress, Why);
}

// Reads in little endian whatever the data set's order; callers swap afterwards for big endian. On
// a short read v is left untouched.
bool TDicomReadContext::ReadU16(uint16_t& v) {
  uint8_t b[2];
  if (Stream->Read(b, 2) != 2) return false;
  v = IEGetLE16(b);
  return true;
}

bool TDicomReadContext::ReadU32(uint32_t& v) {
  uint8_t b[4];
  if (Stream->Read(b, 4) != 4) return false;
  v = IEGetLE32(b);
  return true;
}

// The position is restored even after a short read. The values mean something only when the result
// is true, as a failed first read skips the second.
bool TDicomReadContext::PeekU32x2(uint32_t& a, uint32_t& b) {
  const int64_t at = Stream->Position();
  const bool ok = ReadU32(a) && ReadU32(b);
  Stream->SetPosition(at);
  return ok;
}

void TDicomReadContext::ReadHeader() {
  const int64_t start = Stream->Position();
  char magic[4] = {};
  // A 128-byte preamble and then "DICM" are expected, counted from the current position rather
  // than from 0, so the data may start inside a larger stream. On success the stream stands at
  // start + 132, on the first element.
  if (Stream->Seek(128, soCurrent) == start + 128 && Stream->Read(magic, 4) == 4 &&
      std::memcmp(magic, "DICM", 4) == 0) {
    Implicit = false;
    return;
  }
  // Without the magic the elements are taken to start right here, so the bytes just consumed are
  // given back.
  Stream->SetPosition(start);
  Implicit = true;
}

void TDicomReadContext::ReadTags(TIOParams* Params) {
  // The caller's values are starting points; Interpret overwrites them when the file has the
  // matching tags.
  RescaleIntercept = Params->DICOM_RescaleIntercept();
  RescaleSlope = Params->DICOM_RescaleSlope();
  WindowCenter = Params->DICOM_WindowCenter();
  WindowWidth = Params->DICOM_WindowWidth();
  PaletteEntriesCount = 0;
  // ReadDicomElement compares its target with this object's tag set to recognise the top data set,
  // so Params must stay alive as long as the context reads.
  IOParams = Params;
  TIEDicomTags* tags = Params->DICOM_Tags();
  tags->Clear();
  // Elements are appended as they come and sorted once at the end: placing each in order would
  // cost a walk over the set per element in a file that lists its tags backwards.
  struct TSortAtEnd {
    TIEDicomTags* Tags;
    bool Was;
    // Restoring the flag in a destructor covers every way out, including an exception thrown while
    // reading a stream.
    ~TSortAtEnd() { Tags->SetSorted(Was); }
  } sortAtEnd{tags, tags->Sorted()};
  tags->SetSorted(false);
  // ReadDicomElement returns true once the main image has been located, which ends the walk;
  // elements after it are not read.
  while (Stream->Position() < StreamSize)
    if (ReadDicomElement(tags, StreamSize, 0)) break;
}

// The file ends inside an element's header: the walk stops there.
bool TDicomReadContext::StopAtTruncation() {
  // Going to the end makes the loop in ReadTags finish, since its test is the position. The
  // constant false lets callers return this call directly.
  Truncated = true;
  Stream->Seek(0, soEnd);
  return false;
}

bool TDicomReadContext::ReadElementTag(TElementHead& H) {
  // The walk only starts an element before the end, so a short read means the file stops inside
  // its header.
  if (!ReadU16(H.Group) || !ReadU16(H.Element)) return StopAtTruncation();
  // Group 0002 is little endian in every file; the transfer syntax found there sets LittleEndian
  // for what follows. In a big endian set the bytes 00 28 are first read as 0x2800 and swapped to
  // 0x0028.
  H.Swap = H.Group != 0x0002 && !LittleEndian;
  if (H.Swap) {
    H.Group = IESwapWord(H.Group);
    H.Element = IESwapWord(H.Element);
  }
  return true;
}

// The dictionary's VR; for a tag it does not know, a sequence when an item of undefined length
// follows at once, a text for private creators (texts in every data set), else unknown.
TIEDicomTagType TDicomReadContext::DictionaryVR(const TElementHead& H) {
  // The dictionary's answer is only a first guess, which ReadElementVRAndLength may replace with
  // the VR written in the file.
  if (const TDicomDictionaryRow* row = GetDicomVREntry(H.Group, H.Element)) return TIEDicomTagType(row->VR);
  uint32_t a = 0, b = 0;
  // The peek looks at the eight bytes after the tag: in an implicit layout these are the length
  // and then the first item's tag. In little endian, FF FF FF FF FE FF 00 E0 gives a = 0xFFFFFFFF
  // and b = 0xE000FFFE, hence a sequence.
  const bool ok = PeekU32x2(a, b);
  const uint32_t item = H.Swap ? 0xFEFF00E0u : 0xE000FFFEu;
  const TIEDicomTagType vr = ok && a == 0xFFFFFFFFu && b == item ? dvSQ : dvUN;
  if (vr == dvUN && (H.Group & 1) && H.Element >= 0x0010 && H.Element <= 0x00FF) return dvLO;
  return vr;
}

// The VR the file states, where it states one, then the value's length (16 bits after the VRs
// that have a short length, else 32).
bool TDicomReadContext::ReadElementVRAndLength(TElementHead& H) {
  char vrBytes[2] = {0, 0};
  if (Stream->Read(vrBytes, 2) != 2) return StopAtTruncation();
  const TIEDicomTagType candidate = CandidateVR(vrBytes);
  bool longLength = true;
  if (H.Group != 0x0002 && candidate == dvUnknown) {
    // No VR here, so the two bytes are the low half of a 32-bit length and must be read again. An
    // implicit length of 4 is stored as 04 00 00 00, and 04 00 names no VR.
    Stream->Seek(-2, soCurrent);
  } else {
    // These two dictionary types leave the real form open, so whatever the file states decides.
    if (H.VR == dvUN || H.VR == dvUSorSS)
      H.VR = candidate;
    else if (candidate != dvUnknown && candidate != dvUN && H.VR != dvUnknown)
      // The file's own VR describes the stored value; a dictionary VR that differs (a retired or
      // reused tag) would be written back over a value of another form.
      H.VR = candidate;
    if ((Implicit && candidate == dvUnknown) || H.VR == dvUnknown) {
      Stream->Seek(-2, soCurrent);
    } else if (HasLongLength(candidate)) {
      // VRs with a 32-bit length have two reserved bytes between the name and the length.
      Stream->Seek(2, soCurrent);
    } else {
      longLength = false;
    }
  }
  if (!ReadElementLength(H, longLength)) return false;
  // An unknown-type value of undefined length is a sequence in implicit little endian.
  if (H.VR == dvUN && H.Length == -1) H.VR = dvSQ;
  return true;
}

bool TDicomReadContext::ReadElementLength(TElementHead& H, bool LongLength) {
  if (LongLength) {
    uint32_t l;
    if (!ReadU32(l)) return StopAtTruncation();
    if (H.Swap) l = IESwapDWord(l);
    // Undefined length becomes -1. The 64-bit type keeps real lengths of 2 GB and more positive,
    // so they cannot be confused with it.
    H.Length = l == 0xFFFFFFFFu ? -1 : int64_t(l);
  } else {
    uint16_t l;
    if (!ReadU16(l)) return StopAtTruncation();
    if (H.Swap) l = IESwapWord(l);
    H.Length = l;
  }
  return true;
}

// Where the pixel data start: a JPEG stream in Pixel Data is the thumbnail, else (in the top data
// set) the main image. Whether it was the main image.
bool TDicomReadContext::NotePixelData(const TElementHead& H, int64_t ValuePos, bool Top) {
  // Four bytes are sniffed and the position is put back, so the value can still be read normally.
  // The second pattern is the same JPEG start with the bytes of each 16-bit word exchanged.
  // Encapsulated pixel data begin with an item tag instead, so they do not match.
  uint8_t head[4] = {};
  const bool ok = Stream->Read(head, 4) == 4;
  Stream->SetPosition(ValuePos);
  const bool jpeg = ok && ((head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF && head[3] == 0xE0) ||
                           (head[0] == 0xD8 && head[1] == 0xFF && head[2] == 0xE0 && head[3] == 0xFF));
  if (jpeg && H.Element == kPixelData) {
    ThumbPos = ValuePos;
    return false;
  }
  // Pixel data inside a sequence belong to a nested image, so they must neither set ImagePos nor
  // end the walk.
  if (!Top) return false;
  ImagePos = ValuePos;
  FloatPixelData = H.Element == kFloatPixelData;
  return true;
}

// The single value of Size bytes at the position, which is kept.
uint32_t TDicomReadContext::PeekSingleValue(int32_t Size, bool Swap) {
  const int64_t at = Stream->Position();
  // Zeroed first, so a short read yields zero for the bytes that are not there. The result is not
  // sign-extended; Interpret does that where the type is signed.
  uint8_t b[4] = {};
  Stream->Read(b, Size);
  Stream->SetPosition(at);
  if (Size == 1) return b[0];
  if (Size == 2) return IEGet16(b, !Swap);
  return IEGet32(b, !Swap);
}

// The value at the position, when it lies within Limit (a sequence of undefined length always):
// a sequence's items (a sequence without items keeps its bytes), else the bytes in the host's
// order.
TDicomReadContext::TElementValue TDicomReadContext::ReadElementValue(const TElementHead& H, int64_t Limit,
                                                                     int32_t Depth, int64_t Count) {
  TElementValue v;
  const int64_t valuePos = Stream->Position(), length = H.Length;
  const int32_t esize = ElementSize(H.VR);
  const int64_t left = Limit - valuePos;
  // Only a value running past the end of the stream means a cut file; one that merely exceeds its
  // enclosing item does not set the flag.
  if (length > left && Limit >= StreamSize) Truncated = true;
  // Requiring the length to fit what is left also bounds the allocations below: a corrupt length
  // of 4 GB in a small file is never allocated.
  const bool readValue = (length > 0 && length <= left) || (length == -1 && H.VR == dvSQ);
  if (!readValue) return v;
  // Must come before the value is consumed, as it peeks at the current position.
  if (Count == 1 && (esize == 1 || esize == 2 || esize == 4)) v.IntValue = PeekSingleValue(esize, H.Swap);
  // The depth limit stops the recursion through ReadSequence and ReadDicomElement on deeply nested
  // input. A deeper sequence of defined length falls to the branch below and is kept as raw bytes.
  if (H.VR == dvSQ && Depth < kMaxSequenceDepth) {
    int64_t seqLength = length;
    v.Children = ReadSequence(seqLength, Limit, Depth + 1);
    // No items found: go back and keep the content as bytes, so that it is not lost.
    if (v.Children.empty() && length > 0) {
      Stream->SetPosition(valuePos);
      seqLength = std::min(seqLength, Limit - valuePos);
      v.Data.resize(size_t(seqLength) + 1, 0);
      seqLength = Stream->Read(v.Data.data(), seqLength);
      v.StoredLength = int32_t(seqLength);
    }
  } else if (length > 0) {
    // One zero byte more than the value is allocated; StoredLength holds the count really read,
    // which is the element's length.
    v.Data.resize(size_t(length) + 1, 0);
    const int64_t got = Stream->Read(v.Data.data(), length);
    v.StoredLength = int32_t(got);
    if (H.Swap)
      if (const int32_t w = SwapWidth(H.VR)) IESwapUnits(v.Data.data(), got, w);
  }
  if (v.Data.empty()) v.StoredLength = 0;
  return v;
}

// The image's settings from the element just stored at Index.
void TDicomReadContext::InterpretStored(const TIEDicomTags* Tags, int32_t Index, const TElementHead& H,
                                        uint32_t IntValue, int64_t Count) {
  // Count is capped before narrowing, as the division of a 32-bit length can exceed int32_t.
  // Interpret only needs to tell 1 from other counts.
  if (const TIEDicomTag* t = Tags->GetTag(Index))
    Interpret(H.Group, H.Element, *t, IntValue, int32_t(std::min<int64_t>(Count, 1 << 30)));
}

// Reads one element at the current position and appends it to Tags, recursing through
// ReadElementValue for sequences. The result is true only when the main image was found;
// ReadSequence ignores it, because nested pixel data never count as the main image.
bool TDicomReadContext::ReadDicomElement(TIEDicomTags* Tags, int64_t Limit, int32_t Depth) {
  const bool top = IOParams && Tags == IOParams->DICOM_Tags();
  LastTagPos = Stream->Position();
  TElementHead h;
  if (!ReadElementTag(h)) return false;
  const bool sharedFunctional = h.Group == 0x5200 && h.Element == 0x9229;
  // Set before the value is read, because the nested elements are read, and interpreted, during
  // ReadElementValue below. This lets settings stored inside the shared functional groups apply to
  // the image like top-level ones.
  if (sharedFunctional) InsideSharedFunctional = true;
  h.VR = DictionaryVR(h);
  if (!ReadElementVRAndLength(h)) return false;

  // Number of values: six bytes of a two-byte type make 3. Empty and undefined lengths give 0, so
  // no single value is peeked for them.
  const int64_t count = h.Length > 0 ? h.Length / ElementSize(h.VR) : 0;
  bool result = false;
  if (h.Group == kPixelGroup && (h.Element == kPixelData || h.Element == kFloatPixelData)) {
    result = NotePixelData(h, Stream->Position(), top);
    // The pixel data are not copied into the tags here; ImagePos already records where they start.
    if (result && !GetGlobalSettings()->DICOMKeepMainImageTag()) return true;
  }
  // A stray sequence delimiter is consumed, tag and length, but not stored.
  if (h.Group == kItemGroup && h.Element == kSequenceDelimitation) return false;

  TElementValue v = ReadElementValue(h, Limit, Depth, count);
  const int32_t at = Tags->AddTag(h.Group, h.Element, h.VR, std::move(v.Data), v.StoredLength, std::move(v.Children));
  // Interpretation follows storing because it reads the stored tag. It also takes effect before
  // the next element is read, which matters for the transfer syntax and its byte order.
  if (top || InsideSharedFunctional) InterpretStored(Tags, at, h, v.IntValue, count);
  if (sharedFunctional) InsideSharedFunctional = false;
  return result;
}

// Reads items until the defined end, a delimiter or a foreign tag. For an undefined length, Length
// is replaced by the number of bytes consumed; a defined one is left as it was.
TIEDicomItems TDicomReadContext::ReadSequence(int64_t& Length, int64_t Limit, int32_t Depth) {
  TIEDicomItems items;
  const int64_t start = Stream->Position();
  const bool defined = Length >= 0;
  // A sequence cannot reach beyond its parent, whatever length it claims.
  const int64_t end = defined ? std::min(start + Length, Limit) : Limit;
  while (Stream->Position() < end) {
    const int64_t tagPos = Stream->Position();
    uint16_t g, e;
    if (!ReadU16(g) || !ReadU16(e)) {
      Truncated = true;
      break;
    }
    if (!LittleEndian) {
      g = IESwapWord(g);
      e = IESwapWord(e);
    }
    if (g == kItemGroup && e == kSequenceDelimitation && !defined) {
      // Skips the delimiter's own 32-bit length field.
      Stream->Seek(4, soCurrent);
      break;
    }
    if (g != kItemGroup || e != kItem) {
      // Something other than an item ends the sequence, and its tag is given back. When this
      // happens at the very first tag, the empty result makes ReadElementValue keep the raw bytes
      // of a defined-length sequence.
      Stream->SetPosition(tagPos);
      break;
    }
    uint32_t itemLength;
    if (!ReadU32(itemLength)) {
      Truncated = true;
      break;
    }
    if (!LittleEndian) itemLength = IESwapDWord(itemLength);
    auto item = std::make_unique<TIEDicomTags>();
    item->SetSorted(false);
    // An item of undefined length ends at its own delimiter, so each tag has to be looked at
    // before it is read as an element.
    if (itemLength == 0xFFFFFFFFu) {
      while (Stream->Position() < end) {
        const int64_t at = Stream->Position();
        uint16_t ig, ie;
        if (!ReadU16(ig) || !ReadU16(ie)) {
          Truncated = true;
          break;
        }
        if (!LittleEndian) {
          ig = IESwapWord(ig);
          ie = IESwapWord(ie);
        }
        if (ig == kItemGroup && ie == kItemDelimitation) {
          Stream->Seek(4, soCurrent);
          break;
        }
        // Not the delimiter: step back, since ReadDicomElement reads the tag itself.
        Stream->SetPosition(at);
        ReadDicomElement(item.get(), end, Depth);
      }
    } else if (itemLength > 0) {
      const int64_t itemEnd = std::min(Stream->Position() + int64_t(itemLength), end);
      while (Stream->Position() < itemEnd)
        ReadDicomElement(item.get(), itemEnd, Depth);
      // Whatever its elements consumed, the next item starts where this one's length says, so a
      // bad element cannot shift the items after it.
      Stream->SetPosition(itemEnd);
    }
    // An item of stated length 0 is dropped, while an undefined-length item without elements is
    // kept.
    if (item->Count() > 0 || itemLength != 0) items.push_back(std::move(item));
  }
  if (defined)
    Stream->SetPosition(end);
  else
    Length = Stream->Position() - start;
  return items;
}

void TDicomReadContext::Interpret(uint16_t Group, uint16_t Element, const TIEDicomTag& Tag, uint32_t IntValue,
                                  int32_t Count) {
  // Numeric settings need exactly one value; an element with none or several counts as 0.
  const int32_t iv = Count == 1 ? int32_t(IntValue) : 0;
  auto text = [&] { return TextOf(Tag); };
  auto bytesFor = [](int32_t bits) { return (bits + 7) / 8; };
  const uint32_t tag = (uint32_t(Group) << 16) | Element;
  switch (tag) {
  case 0x00020010:
    TransferSyntax = Trim(text());
    // Trailing 0 padding of a UID is not part of it.
    while (!TransferSyntax.empty() && TransferSyntax.back() == '\0')
      TransferSyntax.pop_back();
    // Every syntax other than explicit big endian is read as little endian. From here on
    // ReadElementTag swaps according to this flag.
    LittleEndian = TransferSyntax != kExplicitBE;
    break;
  case 0x00280002:
    SamplesPerPixel = iv;
    break;
  case 0x00280004: {
    std::string s = Trim(text());
    // Upper case makes later comparisons independent of how the file spells the name.
    for (auto& c : s)
      c = char(std::toupper(uint8_t(c)));
    PhotometricInterpretation = s;
    break;
  }
  case 0x00280006:
    PlanarConfiguration = iv;
    break;
  case 0x00280008:
    FrameCount = StrToIntOr(Trim(text()), 1);
    if (FrameCount < 1) FrameCount = 1;
    break;
  case 0x00280010:
    Height = iv;
    break;
  case 0x00280011:
    Width = iv;
    break;
  case 0x00280100:
    BitsAllocated = iv;
    // Rounded up to whole bytes, so 12 bits need 2. Taking the maximum makes the result
    // independent of whether the allocated or the stored bits come first.
    BytesPerChannel = std::max(BytesPerChannel, bytesFor(BitsAllocated));
    // Stands in until the stored bits are read; if that tag never comes, both counts agree.
    if (BitsStored == 0) BitsStored = BitsAllocated;
    break;
  case 0x00280101:
    BitsStored = iv;
    BytesPerChannel = std::max(BytesPerChannel, bytesFor(BitsStored));
    if (BitsAllocated == 0) BitsAllocated = BitsStored;
    break;
  case 0x00280103:
    PixelRepresentation = iv;
    break;
  case 0x00280106:
    // IntValue is zero-extended, so a signed type needs its sign restored: 0xFFFE becomes -2
    // rather than 65534.
    SmallestImagePixelValue = Tag.DataType == dvSS ? int32_t(int16_t(IntValue)) : iv;
    break;
  case 0x00280107:
    LargestImagePixelValue = Tag.DataType == dvSS ? int32_t(int16_t(IntValue)) : iv;
    break;
  case 0x00281050:
    WindowCenter = ParseDicomDS(text(), IEDicomNotSet);
    break;
  case 0x00281051:
    WindowWidth = ParseDicomDS(text(), IEDicomNotSet);
    break;
  case 0x00281052:
    RescaleIntercept = ParseDicomDS(text(), 0);
    break;
  case 0x00281053:
    RescaleSlope = ParseDicomDS(text(), 1.0);
    break;
  case 0x00281101:
  case 0x00281102:
  case 0x00281103:
    if (Tag.DataLen >= 6) {
      const uint8_t* d = Tag.Data.data();
      // A stated count of 0 stands for the full table, as that size does not fit the 16-bit field.
      // The count and depth are shared by the three colours, so the descriptor read last decides
      // them; the first mapped value is kept per colour.
      PaletteEntriesCount = IEGetLE16(d) == 0 ? kMaxPaletteEntries : IEGetLE16(d);
      PaletteFirstMapped[Element - 0x1101] = IEGetLE16(d + 2);
      PaletteDepth = IEGetLE16(d + 4);
    }
    break;
  case 0x00281201:
  case 0x00281202:
  case 0x00281203:
    if (Tag.DataLen >= 2) {
      std::vector<uint16_t>& map = Element == 0x1201 ? RMap : Element == 0x1202 ? GMap : BMap;
      const int32_t words = Tag.DataLen / 2;
      // The descriptor's count sets the table size when it has been read, else the data do. A
      // table with fewer words than that is padded with zeros, and surplus words are ignored.
      const int32_t n = std::min(PaletteEntriesCount > 0 ? PaletteEntriesCount : words, kMaxPaletteEntries);
      map.assign(size_t(n), 0);
      const bool swapWords = !LittleEndian && Tag.DataType == dvOW;
      for (int32_t i = 0; i < std::min(n, words); ++i) {
        map[size_t(i)] = IEGet16(Tag.Data.data() + 2 * i, !swapWords);
      }
    }
    break;
  case 0x00281221:
  case 0x00281222:
  case 0x00281223:
    if (Tag.DataLen > 0) DecodeSegmentedPalette(Tag.Data.data(), Tag.DataLen, Element - 0x1221);
    break;
  default:
    break;
  }
}

// Expands a run-coded palette into the map for Colour (0 red, 1 green, otherwise blue) and returns
// how many entries were produced, at most the table size. The descriptor must have been
// interpreted before, as it supplies the depth and the count.
int32_t TDicomReadContext::DecodeSegmentedPalette(const uint8_t* Data, int64_t Length, int32_t Colour) {
  const int32_t depth = PaletteDepth == 8 ? 8 : 16;
  const int32_t entryBytes = depth / 8;
  const int64_t entries = Length / entryBytes;
  const int32_t n = std::clamp(PaletteEntriesCount > 0 ? PaletteEntriesCount : kMaxPaletteEntries, 1, kMaxPaletteEntries);
  std::vector<uint16_t> table(size_t(n), 0);
  auto entry = [&](int64_t i) -> uint16_t {
    // Reading past the data yields 0, so a segment cut short needs no checks of its own below.
    if (i < 0 || i >= entries) return 0;
    if (depth == 8) return Data[i];
    return IEGet16(Data + 2 * i, LittleEndian);
  };
  // The table is indexed from the first mapped value on; lookups subtract it again.
  int64_t index = 0;
  // Decodes segments from entry Pos: Max segments (0: until the data end); Nested allows one
  // level of indirect segments.
  auto decode = [&](auto& self, int64_t pos, int64_t maxSegments, bool nested) -> void {
    for (int64_t seg = 0; pos < entries && (maxSegments == 0 || seg < maxSegments); ++seg) {
      const uint16_t op = entry(pos++);
      // Discrete segment: a count, then that many literal entries. Index keeps advancing past the
      // table's end, but nothing is stored there.
      if (op == 0) {
        const int64_t count = entry(pos++);
        for (int64_t k = 0; k < count && pos < entries; ++k, ++pos, ++index)
          if (index < n) table[size_t(index)] = entry(pos);
      } else if (op == 1) {
        const int64_t count = entry(pos++);
        const int64_t y1 = entry(pos++);
        // A linear segment starts from the last entry written, or from 0 at the start of the
        // table.
        const int64_t y0 = index > 0 && index - 1 < n ? table[size_t(index - 1)] : 0;
        // Interpolates up to and including y1: from 100 to 200 with count 4 gives 125, 150, 175
        // and 200. A count of 0 skips the loop, so the division never sees it.
        for (int64_t k = 1; k <= count && index < n; ++k, ++index)
          table[size_t(index)] = uint16_t(y0 + (y1 - y0) * k / count);
        if (index >= n) return;
      } else if (op == 2) {
        const int64_t count = entry(pos++);
        const int64_t lo = entry(pos++);
        const int64_t hi = entry(pos++);
        // The offset is in bytes with its low word first, and is turned into an entry number for
        // the call: lo 6 and hi 0 with 16-bit entries means entry 3.
        const int64_t offset = (hi << 16) | lo;
        // Replays count segments from that place, appending at the shared index. Passing false
        // keeps a segment that refers to itself from recursing without end.
        if (nested) self(self, offset / entryBytes, count, false);
      } else {
        return;
      }
      if (index >= n) return;
    }
  };
  decode(decode, 0, 0, true);
  std::vector<uint16_t>& map = Colour == 0 ? RMap : Colour == 1 ? GMap : BMap;
  map = std::move(table);
  return int32_t(std::min<int64_t>(index, n));
}

// ---------------------------------------------------------------- entry points

void ReadDICOMStream(TStream* Stream, TIOParams* Params, TIEBitmap* Bitmap, TProgressRec& Progress, bool Preview,
                     std::string* ErrorMessage) {
  TAbortFlagScope scope(Progress);
  TDicomReadContext ctx(Stream, Progress);
  try {
    // The order matters: the header decides where the elements start, and the tags supply the
    // format and position that the image step works from.
    ctx.ReadHeader();
    ctx.ReadTags(Params);
    ctx.GetImage(Bitmap, Params, Preview, nullptr);
  } catch (const std::bad_alloc&) {
    // Sizes come from the file, so running out of memory is reported as a failed read rather than
    // passed on to the caller.
    ctx.Fail("DICOM: out of memory");
  } catch (const EIEException& e) {
    ctx.Fail(std::string("DICOM: ") + e.what());
  }
  // Holds the first failure recorded, and is overwritten with an empty text when there was none.
  if (ErrorMessage) *ErrorMessage = ctx.ErrorMessage;
}

// Stricter than ReadHeader: data without the preamble and magic are rejected here, though
// ReadDICOMStream would still try to read them.
bool TryDICOMStream(TStream* Stream) {
  try {
    TIEStreamPositionGuard keep(Stream);
    char magic[4] = {};
    return Stream->Seek(128, soCurrent) == keep.Start() + 128 && Stream->Read(magic, 4) == 4 &&
           std::memcmp(magic, "DICM", 4) == 0;
  } catch (const EIEException&) {
    return false;
  }
}

int32_t GetDICOMImageCount(TStream* Stream) {
  const int64_t at = Stream->Position();
  bool aborting = false;
  TProgressRec rec;
  IEInitProgressRecNoEvent(&aborting, true, rec);
  TIOParams params;
  int32_t result = 0;
  try {
    // Runs the normal reader in preview mode without a bitmap; the count is then taken from
    // params.
    ReadDICOMStream(Stream, &params, nullptr, rec, true);
    // A failure inside the reader is caught there and shows up only through the abort flag, so the
    // flag decides whether the count is usable.
    result = aborting ? 0 : params.ImageCount();
  } catch (const EIEException&) {
    result = 0;
  }
  // Placed after the handler so that the caller's position is also restored when reading threw an
  // EIEException.
  Stream->SetPosition(at);
  return result;
}

int32_t GetDICOMFileImageCount(const std::string& FileName) {
  // Opened outside any try block, so an exception from opening the file reaches the caller instead
  // of becoming a count of 0.
  TIEWideFileStream file(FileName, fmOpenRead | fmShareDenyWrite);
  return GetDICOMImageCount(&file);
}
