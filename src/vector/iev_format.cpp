/*
 * Turns numbers, texts and fonts into the little-endian bytes of the object stream and back, and
 * packs or unpacks the zlib block around the records. The writer appends to one growing vector;
 * the reader moves a position through memory it does not own. Fields carry no tags, so a reader
 * has to ask for them in the order and widths in which they were written. Damage found while
 * reading ends in IEVCorrupt, which does not return.
 */
#include "vector/iev_format.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/rtl/endian.h"
#include "platform/rtl/errors.h"

void IEVCorrupt(const char* What) {
  throw EIEException(std::string("File stream is corrupt: ") + What);
}

// ---- Writing ----

void TIEVOut::I32(int32_t v) {
  uint8_t b[4];
  IEPutLE32(b, uint32_t(v));
  B.insert(B.end(), b, b + 4);
}

void TIEVOut::F64(double v) {
  // The bits go through an integer so that the shifts give the low byte first on any host: 1.0 is
  // 0x3FF0000000000000 and ends in the bytes F0 3F.
  uint64_t u;
  std::memcpy(&u, &v, 8);
  for (int i = 0; i < 8; ++i) B.push_back(uint8_t(u >> (8 * i)));
}

void TIEVOut::Bytes(const void* p, size_t n) {
  const auto* b = static_cast<const uint8_t*>(p);
  B.insert(B.end(), b, b + n);
}

void TIEVOut::Text(const std::u16string& s) {
  // The count is in code units, so a character stored as a surrogate pair counts 2 and takes 4
  // bytes.
  I32(int32_t(s.size()));
  for (char16_t c : s) {
    B.push_back(uint8_t(c));
    B.push_back(uint8_t(c >> 8));
  }
}

void TIEVOut::Str8(const std::string& s) {
  I32(int32_t(s.size()));
  Bytes(s.data(), s.size());
}

void TIEVOut::Font(const LOGFONTW* f) {
  Bool(f != nullptr);
  if (!f) return;
  I32(f->lfHeight), I32(f->lfWidth), I32(f->lfEscapement), I32(f->lfOrientation), I32(f->lfWeight);
  const uint8_t flags[8] = {f->lfItalic,   f->lfUnderline,    f->lfStrikeOut, f->lfCharSet,
                            f->lfOutPrecision, f->lfClipPrecision, f->lfQuality,   f->lfPitchAndFamily};
  Bytes(flags, 8);
  // Readers take the name up to its terminator: the last unit is always 0.
  for (int i = 0; i < 32; ++i) {
    const char16_t c = i < 31 ? f->lfFaceName[i] : u'\0';
    B.push_back(uint8_t(c));
    B.push_back(uint8_t(c >> 8));
  }
}

// ---- Reading ----

int32_t TIEVIn::Count(int32_t ItemSize, const char* What) {
  const int32_t n = I32();
  // The product is formed in 64 bits, so a huge count cannot wrap past the test. With 40 bytes
  // left and items of 16, a count of 2 passes and 3 raises.
  if (n < 0 || int64_t(n) * ItemSize > Left()) IEVCorrupt(What);
  return n;
}

uint8_t TIEVIn::U8() {
  Need(1, "the record ends early");
  return fP[fPos++];
}

int32_t TIEVIn::I32() {
  Need(4, "the record ends early");
  const uint8_t* p = fP + fPos;
  fPos += 4;
  return int32_t(IEGetLE32(p));
}

double TIEVIn::F64() {
  Need(8, "the record ends early");
  uint64_t u = 0;
  for (int i = 7; i >= 0; --i) u = (u << 8) | fP[fPos + i];
  fPos += 8;
  double v;
  std::memcpy(&v, &u, 8);
  return v;
}

void TIEVIn::Bytes(void* p, int64_t n) {
  Need(n, "the record ends early");
  if (n > 0) std::memcpy(p, fP + fPos, size_t(n));
  fPos += n;
}

std::u16string TIEVIn::Text(bool Wide) {
  const int32_t n = Count(Wide ? 2 : 1, "a text is longer than the stream");
  std::u16string s(size_t(n), u'\0');
  const uint8_t* p = fP + fPos;
  // Narrow texts go through no code page: the byte E9 becomes the unit 00E9.
  for (int32_t i = 0; i < n; ++i) s[size_t(i)] = Wide ? char16_t(p[2 * i] | p[2 * i + 1] << 8) : char16_t(p[i]);
  fPos += int64_t(n) * (Wide ? 2 : 1);
  return s;
}

std::string TIEVIn::Str8() {
  const int32_t n = Count(1, "a name is longer than the stream");
  std::string s(reinterpret_cast<const char*>(fP + fPos), size_t(n));
  fPos += n;
  return s;
}

bool TIEVIn::Font(bool Wide, LOGFONTW& f) {
  if (!Bool()) return false;
  // Checks the whole record at once: 20 bytes of numbers, 8 of flags, then a face name of 64 or 32
  // bytes, giving 92 or 60. The wide name loop below reads fP directly and relies on this.
  Need(Wide ? IEVLogFontWSize : IEVLogFontASize, "a font record ends early");
  LOGFONTA a;
  f.lfHeight = a.lfHeight = I32();
  f.lfWidth = a.lfWidth = I32();
  f.lfEscapement = a.lfEscapement = I32();
  f.lfOrientation = a.lfOrientation = I32();
  f.lfWeight = a.lfWeight = I32();
  uint8_t flags[8];
  Bytes(flags, 8);
  if (Wide) {
    f.lfItalic = flags[0], f.lfUnderline = flags[1], f.lfStrikeOut = flags[2], f.lfCharSet = flags[3];
    f.lfOutPrecision = flags[4], f.lfClipPrecision = flags[5], f.lfQuality = flags[6], f.lfPitchAndFamily = flags[7];
    for (int i = 0; i < 32; ++i) f.lfFaceName[i] = char16_t(fP[fPos + 2 * i] | fP[fPos + 2 * i + 1] << 8);
    fPos += 64;
    // A stored name that fills all 32 units is cut to 31, so the result always ends in a
    // terminator.
    f.lfFaceName[31] = u'\0';
    return true;
  }
  a.lfItalic = flags[0], a.lfUnderline = flags[1], a.lfStrikeOut = flags[2], a.lfCharSet = flags[3];
  a.lfOutPrecision = flags[4], a.lfClipPrecision = flags[5], a.lfQuality = flags[6], a.lfPitchAndFamily = flags[7];
  Bytes(a.lfFaceName, 32);
  IELogFontAToLogFontW(a, f);
  return true;
}

// ---- The zlib block ----

void IEVDeflateTo(TStream* Dest, const uint8_t* Data, size_t Size) {
  z_stream z{};
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw EIEException("The object block cannot be compressed");
  // Frees the zlib state on every way out, also when writing to Dest raises.
  struct TEnd {
    z_stream* z;
    ~TEnd() { deflateEnd(z); }
  } end{&z};
  uint8_t out[65536];
  size_t done = 0;
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    const size_t chunk = std::min<size_t>(Size - done, 1u << 30);
    z.next_in = const_cast<uint8_t*>(Data + done);
    z.avail_in = uInt(chunk);
    // Z_FINISH goes with the last piece only. With Size 0 the first piece is already the last, so
    // an empty but complete zlib stream is written.
    const int flush = done + chunk == Size ? Z_FINISH : Z_NO_FLUSH;
    do {
      z.next_out = out;
      z.avail_out = sizeof out;
      rc = deflate(&z, flush);
      if (rc == Z_STREAM_ERROR) throw EIEException("The object block cannot be compressed");
      Dest->WriteBuffer(out, int64_t(sizeof out - z.avail_out));
    } while (z.avail_out == 0);
    done += chunk - z.avail_in;
  }
}

int64_t IEVInflate(const uint8_t* Data, int64_t Size, std::vector<uint8_t>& Out) {
  Out.clear();
  z_stream z{};
  if (inflateInit2(&z, 15) != Z_OK) throw EIEException("The object block cannot be decompressed");
  struct TEnd {
    z_stream* z;
    ~TEnd() { inflateEnd(z); }
  } end{&z};
  const int64_t limit = RtlMemoryStreamLimit();
  int64_t taken = 0;
  size_t have = 0;
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    // Out.size() is the room allocated and have the part filled. The room starts at 65536 and
    // doubles, to 131072 and so on, up to the limit.
    if (Out.size() - have < 65536) {
      if (int64_t(Out.size()) >= limit) IEVCorrupt("the object block inflates beyond the memory limit");
      Out.resize(std::min<int64_t>(std::max<size_t>(Out.size() * 2, 65536), limit));
    }
    const int64_t chunk = std::min<int64_t>(Size - taken, 1 << 30);
    z.next_in = const_cast<uint8_t*>(Data + taken);
    z.avail_in = uInt(chunk);
    z.next_out = Out.data() + have;
    z.avail_out = uInt(std::min<size_t>(Out.size() - have, 1u << 30));
    const uInt outBefore = z.avail_out;
    rc = inflate(&z, Z_NO_FLUSH);
    taken += chunk - z.avail_in;
    have += outBefore - z.avail_out;
    if (rc == Z_NEED_DICT || rc == Z_DATA_ERROR || rc == Z_MEM_ERROR) IEVCorrupt("the object block is damaged");
    // No progress although there was room for output means the input ran out before the end of the
    // stream; a Size of 0 ends here too.
    if (rc == Z_BUF_ERROR && z.avail_out != 0) IEVCorrupt("the object block is cut short");
  }
  Out.resize(have);
  // Input that zlib left unread is not counted, so a caller can go on right behind the block.
  return taken;
}
