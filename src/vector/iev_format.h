#pragma once
// The byte layer of the object stream (private to src/vector): little-endian writing into a
// growing buffer, bounded reading from a block in memory, the two font records and the zlib
// object block.
//
// Every read checks the bytes left first: a field, a count or a string that needs more bytes than
// the block holds raises EIEException "File stream is corrupt" before anything is allocated.
#include <cstdint>
#include <string>
#include <vector>

#include "bitmap/dialog_helpers.h"
#include "platform/rtl/streams.h"

// Versions of the stream: one character, compared as a byte.
constexpr uint8_t IEVFirstVersion = '1';
constexpr uint8_t IEVCurrentVersion = 'W';
inline bool IEVVersionAccepted(uint8_t v) { return v >= IEVFirstVersion && v <= IEVCurrentVersion; }

// Sizes of the stored records.
constexpr int32_t IEVLogFontWSize = 92;
constexpr int32_t IEVLogFontASize = 60;
constexpr int32_t IEVCharInfoSize = 280;

[[noreturn]] void IEVCorrupt(const char* What);

class TIEVOut {
public:
  std::vector<uint8_t> B;
  void U8(uint8_t v) { B.push_back(v); }
  void Bool(bool v) { B.push_back(v ? 1 : 0); }
  void I32(int32_t v);
  void F64(double v);
  void Bytes(const void* p, size_t n);
  // Integer count and UTF-16LE code units.
  void Text(const std::u16string& s);
  // Integer count and the bytes.
  void Str8(const std::string& s);
  // Flag byte, then a LOGFONTW of 92 bytes (face name always terminated) when there is a font.
  void Font(const LOGFONTW* f);
};

class TIEVIn {
public:
  TIEVIn(const uint8_t* Data, int64_t Size) : fP(Data), fN(Size) {}
  int64_t Left() const { return fN - fPos; }
  int64_t Pos() const { return fPos; }
  void SetPos(int64_t p) { fPos = p; }
  const uint8_t* Data() const { return fP; }
  // Raises unless n (0 or more) bytes are left.
  void Need(int64_t n, const char* What) const {
    if (n < 0 || n > Left()) IEVCorrupt(What);
  }
  // A count whose items take ItemSize bytes each: raises when negative or beyond the bytes left.
  int32_t Count(int32_t ItemSize, const char* What);
  uint8_t U8();
  bool Bool() { return U8() != 0; }
  int32_t I32();
  double F64();
  void Bytes(void* p, int64_t n);
  // Single-byte texts (before version 'U') are widened code unit for code unit.
  std::u16string Text(bool Wide);
  std::string Str8();
  // Flag byte and, when set, a LOGFONTW (Wide) or a LOGFONTA converted; false without a font.
  bool Font(bool Wide, LOGFONTW& f);

private:
  const uint8_t* fP;
  int64_t fN;
  int64_t fPos = 0;
};

// A read-only stream over memory it does not own (for the extended objects' own data).
class TIEVMemoryView : public TCustomMemoryStream {
public:
  TIEVMemoryView(const void* p, int64_t n) { SetPointer(const_cast<void*>(p), n); }
};

// The zlib object block: deflated with the default level and window bits 15 into Dest.
void IEVDeflateTo(TStream* Dest, const uint8_t* Data, size_t Size);
// Inflates the zlib stream at the start of Data into Out (replaced); returns the bytes of Data the
// stream took. A damaged or cut stream raises "File stream is corrupt".
int64_t IEVInflate(const uint8_t* Data, int64_t Size, std::vector<uint8_t>& Out);
// The length of the PNG file at the start of Data: signature and chunks up to IEND; -1 when the
// Size bytes hold no whole PNG.
int64_t IEVPngLength(const uint8_t* Data, int64_t Size);
