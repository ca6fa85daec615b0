// TIEICC: the stored profile, its stream forms, its header and tag texts, and the built-in
// profiles. Transforms live in icc_transform.cpp.
#include "bitmap/icc.h"
#include "platform/rtl/endian.h"
#include "platform/rtl/unicode.h"

#include <lcms2.h>
#include <zlib.h>

#include <cstring>
#include <limits>
#include <mutex>

#include "bitmap/color_convert_cmyk_profile.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"

namespace {

// Tag values of a profile are text limited to this many bytes or characters.
constexpr uint32_t kTagTextLimit = 1000;
constexpr uint32_t kTagCountLimit = 1000;
constexpr uint64_t kHeaderSize = 128;
constexpr uint64_t kTagTableStart = 132;

uint32_t Sig(const char (&s)[5]) {
  return IEGetBE32(reinterpret_cast<const uint8_t*>(s));
}

// Count big-endian UTF-16 units at p as UTF-8, trailing zero units dropped; a lone surrogate
// becomes U+FFFD.
std::string Utf16BEToUtf8(const uint8_t* p, uint64_t count) {
  while (count > 0 && p[2 * (count - 1)] == 0 && p[2 * (count - 1) + 1] == 0)
    --count;
  std::u16string w(count, u'\0');
  for (uint64_t i = 0; i < count; ++i) w[i] = char16_t(IEGetBE16(p + 2 * i));
  return IEUtf16ToUtf8(w);
}

// Bytes up to the first zero byte, at most n.
std::string CText(const uint8_t* p, uint64_t n) {
  const void* z = std::memchr(p, 0, n);
  return std::string(reinterpret_cast<const char*>(p), z ? static_cast<const uint8_t*>(z) - p : n);
}

// A tag of the profile, already checked to lie within it.
struct TTagView {
  const uint8_t* p;
  uint64_t size;
  uint32_t Type() const { return size >= 4 ? IEGetBE32(p) : 0; }
};

// The text of a multi-localised Unicode tag (ICC v4): the en-US record, else the first one.
// Empty when the records or their text do not lie within the tag.
std::string ReadMlucText(const TTagView& t) {
  if (t.size < 16) return {};
  const uint64_t records = IEGetBE32(t.p + 8);
  const uint64_t recSize = IEGetBE32(t.p + 12);
  if (recSize < 12 || records == 0 || records > kTagCountLimit) return {};
  if (16 + records * recSize > t.size) return {};
  uint64_t pick = 0;
  for (uint64_t i = 0; i < records; ++i)
    if (std::memcmp(t.p + 16 + i * recSize, "enUS", 4) == 0) {
      pick = i;
      break;
    }
  const uint8_t* rec = t.p + 16 + pick * recSize;
  const uint64_t len = IEGetBE32(rec + 4), off = IEGetBE32(rec + 8);
  if (off > t.size || len > t.size - off || len / 2 >= kTagTextLimit) return {};
  return Utf16BEToUtf8(t.p + off, len / 2);
}

} // namespace

TIEICC::TIEICC(bool /*UseLCMS*/) {}

TIEICC::~TIEICC() {
  Clear();
}

void TIEICC::LoadFromBuffer(const void* buffer, int32_t bufferlen) {
  Clear();
  if (!buffer || bufferlen <= 0) return;
  const auto* b = static_cast<const uint8_t*>(buffer);
  fRaw.assign(b, b + bufferlen);
  fRawLen = bufferlen;
  OpenProfile();
}

void TIEICC::LoadFromStream(TStream* Stream, bool StandardICC) {
  if (!Stream) throw EIEException("ICC profile: no stream to read");
  int64_t remaining = Stream->Size() - Stream->Position();
  int64_t len = remaining;
  if (!StandardICC) {
    uint8_t n[4];
    Stream->ReadBuffer(n, 4);
    len = int32_t(IEGetLE32(n));
    remaining -= 4;
    if (len < 0 || len > remaining)
      throw EIEException("ICC profile: stored length " + std::to_string(len) + " does not fit the " +
                         std::to_string(remaining < 0 ? 0 : remaining) + " bytes left in the stream");
  }
  if (len > std::numeric_limits<int32_t>::max())
    throw EIEException("ICC profile: " + std::to_string(len) + " bytes is larger than a profile can be");
  std::vector<uint8_t> bytes(static_cast<size_t>(len > 0 ? len : 0));
  if (!bytes.empty()) Stream->ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  Clear();
  fRaw = std::move(bytes);
  fRawLen = static_cast<int32_t>(fRaw.size());
  if (fRawLen > 0) OpenProfile();
}

void TIEICC::SaveToStream(TStream* Stream, bool StandardICC) const {
  if (!Stream) throw EIEException("ICC profile: no stream to write");
  if (!StandardICC) {
    uint8_t b[4];
    IEPutLE32(b, static_cast<uint32_t>(fRawLen));
    Stream->WriteBuffer(b, 4);
  }
  if (fRawLen > 0) Stream->WriteBuffer(fRaw.data(), fRawLen);
}

void TIEICC::LoadFromFile(const std::string& FileName) {
  TFileStream fs(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&fs, true);
}

void TIEICC::Assign(const TIEICC* Source) {
  if (Source == this) return;
  Clear();
  if (Source && Source->fRawLen > 0) LoadFromBuffer(Source->fRaw.data(), Source->fRawLen);
}

void TIEICC::Clear() {
  ReleaseProfile();
  fRaw.clear();
  fRaw.shrink_to_fit();
  fRawLen = 0;
  fApplied = false;
  // The texts describe the bytes just freed: an empty profile keeps none of them, so that
  // CheckTransform of an empty profile accepts every layout.
  fCopyright.clear();
  fDescription.clear();
  fDescriptionUnicode.clear();
  fInputColorSpace.clear();
  fOutputColorSpace.clear();
}

void TIEICC::OpenProfile() {
  if (!fRaw.empty())
    fMSProfile = cmsOpenProfileFromMem(fRaw.data(), static_cast<cmsUInt32Number>(fRaw.size()));
  ReadProfileInfo();
}

void TIEICC::ReleaseProfile() {
  FreeTransform();
  if (fMSProfile) cmsCloseProfile(static_cast<cmsHPROFILE>(fMSProfile));
  fMSProfile = nullptr;
  fInputFormat = fOutputFormat = fIntent = fFlags = 0;
}

// Header colour spaces and the "cprt" and "desc" texts. Every read is bounded by the profile:
// tags pointing outside it end the walk, texts stop at their tag's end.
void TIEICC::ReadProfileInfo() {
  fCopyright.clear();
  fDescription.clear();
  fDescriptionUnicode.clear();
  fInputColorSpace.clear();
  fOutputColorSpace.clear();
  const uint8_t* p = fRaw.data();
  const uint64_t n = fRaw.size();
  if (n <= kHeaderSize) return;
  fInputColorSpace.assign(reinterpret_cast<const char*>(p + 16), 4);
  fOutputColorSpace.assign(reinterpret_cast<const char*>(p + 20), 4);
  if (n < kTagTableStart) return; // the tag count itself lies past the end
  const uint64_t count = IEGetBE32(p + kHeaderSize);
  if (count > kTagCountLimit) return;
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t e = kTagTableStart + 12 * i;
    if (e + 12 > n) break;
    const uint32_t sig = IEGetBE32(p + e);
    const uint64_t off = IEGetBE32(p + e + 4), size = IEGetBE32(p + e + 8);
    if (off > n || size > n - off) break;
    if (size >= kTagTextLimit) continue;
    const TTagView tag{p + off, size};
    if (sig == Sig("cprt")) {
      if (tag.Type() == Sig("mluc"))
        fCopyright = ReadMlucText(tag);
      else if (size > 8) {
        std::string text = CText(tag.p + 8, size - 8);
        if (text.size() < kTagTextLimit) fCopyright = std::move(text);
      }
    } else if (sig == Sig("desc")) {
      if (tag.Type() == Sig("mluc"))
        fDescriptionUnicode = ReadMlucText(tag);
      else if (size >= 12) {
        const uint64_t ascii = IEGetBE32(tag.p + 8);
        if (ascii >= 1 && ascii < kTagTextLimit && 12 + ascii <= size) {
          fDescription = CText(tag.p + 12, ascii - 1);
          // The Unicode part: language code, character count, big-endian characters.
          const uint64_t u = 12 + ascii;
          if (u + 8 <= size && std::memcmp(tag.p + u, "enUS", 4) == 0) {
            const uint64_t chars = IEGetBE32(tag.p + u + 4);
            if (chars < kTagTextLimit && u + 8 + 2 * chars <= size)
              fDescriptionUnicode = Utf16BEToUtf8(tag.p + u + 8, chars);
          }
        }
      }
      if (fDescription.empty()) fDescription = fDescriptionUnicode;
    }
  }
}

// ---- Built-in profiles ----

namespace {

// Saves a profile made by the engine as ICC version 2, whose description and copyright tags
// every reader (ours included) understands, with our own texts.
std::vector<uint8_t> SaveBuiltIn(cmsHPROFILE h, const char* description, const char* copyright) {
  std::vector<uint8_t> bytes;
  if (!h) return bytes;
  cmsSetProfileVersion(h, 2.1);
  cmsMLU* desc = cmsMLUalloc(nullptr, 1);
  cmsMLU* cprt = cmsMLUalloc(nullptr, 1);
  if (desc && cprt && cmsMLUsetASCII(desc, "en", "US", description) &&
      cmsMLUsetASCII(cprt, "en", "US", copyright) && cmsWriteTag(h, cmsSigProfileDescriptionTag, desc) &&
      cmsWriteTag(h, cmsSigCopyrightTag, cprt)) {
    cmsUInt32Number size = 0;
    if (cmsSaveProfileToMem(h, nullptr, &size) && size > 0) {
      bytes.resize(size);
      if (!cmsSaveProfileToMem(h, bytes.data(), &size)) bytes.clear();
    }
  }
  if (desc) cmsMLUfree(desc);
  if (cprt) cmsMLUfree(cprt);
  cmsCloseProfile(h);
  return bytes;
}

const std::vector<uint8_t>& SRGBBytes() {
  static const std::vector<uint8_t> bytes =
      SaveBuiltIn(cmsCreate_sRGBProfile(), "sRGB IEC61966-2.1", "No copyright, use freely");
  return bytes;
}

const std::vector<uint8_t>& AdobeRGBBytes() {
  static const std::vector<uint8_t> bytes = [] {
    // D65 white, the published primaries, a pure gamma of 563/256.
    const cmsCIExyY white{0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries{{0.6400, 0.3300, 1.0}, {0.2100, 0.7100, 1.0}, {0.1500, 0.0600, 1.0}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 563.0 / 256.0);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE h = gamma ? cmsCreateRGBProfile(&white, &primaries, curves) : nullptr;
    if (gamma) cmsFreeToneCurve(gamma);
    return SaveBuiltIn(h, "Compatible with Adobe RGB (1998)", "No copyright, use freely");
  }();
  return bytes;
}

} // namespace

void TIEICC::Assign_sRGBProfile() {
  Clear();
  const auto& b = SRGBBytes();
  if (!b.empty()) LoadFromBuffer(b.data(), static_cast<int32_t>(b.size()));
}

void TIEICC::Assign_AdobeRGB1998() {
  Clear();
  const auto& b = AdobeRGBBytes();
  if (!b.empty()) LoadFromBuffer(b.data(), static_cast<int32_t>(b.size()));
}

void TIEICC::Assign_CMYKProfile() {
  Clear();
  // Kept deflated in the program; inflated at each use, since few profiles are assigned.
  std::vector<uint8_t> bytes(IECMYKProfileSize);
  uLongf size = static_cast<uLongf>(bytes.size());
  if (uncompress(bytes.data(), &size, IECMYKProfileDeflated, IECMYKProfileDeflatedSize) != Z_OK ||
      size != IECMYKProfileSize)
    return;
  LoadFromBuffer(bytes.data(), static_cast<int32_t>(size));
}

void TIEICC::Assign_LabProfile(double, double, double) {
  Clear();
}
void TIEICC::Assign_LabProfileFromTemp(int32_t) {
  Clear();
}
void TIEICC::Assign_LabProfileD50() {
  Clear();
}
void TIEICC::Assign_XYZProfile() {
  Clear();
}
