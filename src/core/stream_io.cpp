/*
 * Turns strings, string lists and font records into counted little-endian stream records and back,
 * and supplies a growable byte buffer and the ASCII85, run-length and Base64 codecs. The loaders
 * take sizes from the stream itself, so string payloads go through ReadPayload, which asks
 * IEStreamBytesLeft what is really there before it allocates. The ASCII85 and run-length encoders
 * write through raw pointers without checking room, so the caller sizes the output with the
 * matching Bound function first. The Base64 pair works from stream to stream in chunks. The
 * functions share no state; only TIEByteArray keeps some between calls.
 */
#include "core/stream_io.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/checked_math.h"
#include "platform/rtl/endian.h"
#include "platform/rtl/unicode.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/string_list.h"

namespace {

// The byte order is fixed here, not taken from the machine: 258 goes out as 02 01 00 00.
void WriteInt32(TStream* Stream, int32_t v) {
  uint8_t b[4];
  IEPutLE32(b, uint32_t(v));
  Stream->Write(b, 4);
}

// A count field: zero unless the stream supplies it (a partial field keeps the bytes it got).
int32_t ReadInt32(TStream* Stream) {
  uint8_t b[4] = {0, 0, 0, 0};
  Stream->Read(b, 4);
  return int32_t(IEGetLE32(b));
}

// The message gives what the item needs and what the stream had left, so callers pass the bytes
// really obtained, not the shortfall.
[[noreturn]] void RaiseCorrupt(const char* what, int64_t need, int64_t left) {
  throw EIEException(ImagingErrorMessage(IEERR_STREAM_CORRUPT, 0) + ": " + what + " needs " +
                     std::to_string(need) + " bytes, only " + std::to_string(left) + " left");
}

// Reads exactly `bytes` bytes of a payload whose size came from the stream. The size is checked
// against what the stream holds before anything is allocated; a stream that cannot tell its
// size is read in blocks, so memory grows only with data that really arrives.
std::string ReadPayload(TStream* Stream, int64_t bytes, const char* what) {
  // A result of -1 means the size is unknown, which selects the block-wise path below.
  const int64_t left = IEStreamBytesLeft(Stream);
  if (left >= 0 && bytes > left) RaiseCorrupt(what, bytes, left);
  std::string out;
  if (left >= 0) {
    out.resize(size_t(bytes));
    const int64_t got = Stream->Read(out.data(), bytes);
    // The size check does not guarantee the read: a stream may still deliver less than it
    // reported. A negative result is shown as 0 bytes.
    if (got != bytes) RaiseCorrupt(what, bytes, std::max<int64_t>(got, 0));
    return out;
  }
  // With a false length of 2 GB and ten bytes of data, one block of 1 MiB is allocated before the
  // short read raises.
  constexpr int64_t kBlock = 1 << 20;
  while (int64_t(out.size()) < bytes) {
    const int64_t n = std::min(kBlock, bytes - int64_t(out.size()));
    const size_t old = out.size();
    out.resize(old + size_t(n));
    const int64_t got = Stream->Read(out.data() + old, n);
    if (got != n) RaiseCorrupt(what, bytes, int64_t(old) + std::max<int64_t>(got, 0));
  }
  return out;
}

// The count is in UTF-16 code units, not bytes or characters: one character outside the basic
// plane counts as 2 and takes four bytes. An empty string is the count alone.
void WriteUtf16(TStream* Stream, const std::u16string& w) {
  WriteInt32(Stream, int32_t(w.size()));
  if (w.empty()) return;
  std::vector<uint8_t> bytes(w.size() * 2);
  for (size_t i = 0; i < w.size(); ++i)
    IEPutLE16(&bytes[2 * i], w[i]);
  Stream->Write(bytes.data(), int64_t(bytes.size()));
}

} // namespace

// Gives -1 when the stream cannot tell, and 0 when the position is at or past the end. Callers
// must test for a negative result before using it as a limit.
int64_t IEStreamBytesLeft(TStream* Stream) {
  int64_t pos = -1, size = -1;
  try {
    pos = Stream->Position();
    size = Stream->Size();
  } catch (const EIEException&) {
    return -1; // a stream that refuses to seek cannot tell
  }
  if (pos < 0 || size < 0) return -1;
  return size > pos ? size - pos : 0;
}

// ---- strings ----

void IESaveAnsiStringToStream(TStream* Stream, const std::string& S) {
  // The count field is a signed 32-bit number; a longer string would wrap to a wrong or negative
  // count. The check comes before the first write, so a refusal leaves the stream untouched.
  if (S.size() > size_t(INT32_MAX)) throw EIEException("String too long for a stream");
  WriteInt32(Stream, int32_t(S.size()));
  if (!S.empty()) Stream->Write(S.data(), int64_t(S.size()));
}

// A zero or negative count gives an empty string and reads nothing further. The bytes are returned
// as stored, with no conversion.
void IELoadAnsiStringFromStream(TStream* Stream, std::string& S) {
  const int32_t n = ReadInt32(Stream);
  S = n > 0 ? ReadPayload(Stream, n, "a string") : std::string();
}

void IESaveUnicodeStringToStream(TStream* Stream, const std::string& S) {
  const std::u16string w = IEUtf8ToUtf16(S);
  // Checked after the conversion, because the count written is that of the UTF-16 units and not of
  // the UTF-8 bytes in S.
  if (w.size() > size_t(INT32_MAX)) throw EIEException("String too long for a stream");
  WriteUtf16(Stream, w);
}

namespace {

// N UTF-16 code units as UTF-8.
std::string ReadUtf16(TStream* Stream, int32_t N) {
  if (N <= 0) return {};
  // ReadPayload returns the full 2 * N bytes or raises, so the loop below can index them without a
  // check.
  const std::string bytes = ReadPayload(Stream, IECheckedMul(N, 2, "the size of a Unicode string"), "a Unicode string");
  std::u16string w(size_t(N), u'\0');
  for (size_t i = 0; i < w.size(); ++i)
    w[i] = char16_t(IEGetLE16(&bytes[2 * i]));
  return IEUtf16ToUtf8(w);
}

} // namespace

void IELoadUnicodeStringFromStream(TStream* Stream, std::string& S) {
  S = ReadUtf16(Stream, ReadInt32(Stream));
}

void IESaveWideStringToStream(TStream* Stream, const std::string& S) {
  IESaveUnicodeStringToStream(Stream, S);
}
void IELoadWideStringFromStream(TStream* Stream, std::string& S) {
  IELoadUnicodeStringFromStream(Stream, S);
}
// Reads the UTF-16 form, so it pairs with IESaveUnicodeStringToStream and
// IESaveWideStringToStream, not with IESaveAnsiStringToStream.
void IELoadStringFromStream(TStream* Stream, std::string& S) {
  IELoadWideStringFromStream(Stream, S);
}

// ---- string lists ----

void IESaveStringListToStream(TStream* Stream, const TStrings* Strings) {
  // A null list is stored as a count of 0 and loads back as an empty one.
  const int32_t count = Strings ? Strings->Count() : 0;
  WriteInt32(Stream, count);
  for (int32_t i = 0; i < count; ++i)
    IESaveAnsiStringToStream(Stream, Strings->Strings(i));
}

void IELoadStringListFromStream(TStream* Stream, TStrings* Strings) {
  // The old items go before anything is read, so an exception further on leaves the list with just
  // the items loaded up to then.
  Strings->Clear();
  const int32_t count = ReadInt32(Stream);
  if (count <= 0) return;
  // Every item takes at least its four-byte count.
  const int64_t left = IEStreamBytesLeft(Stream);
  // A count of 1000 needs at least 4000 bytes even if each string is empty, so an absurd count is
  // refused before the first item is added.
  const int64_t least = IECheckedMul(count, 4, "the size of a string list");
  if (left >= 0 && least > left) RaiseCorrupt("a string list", least, left);
  for (int32_t i = 0; i < count; ++i) {
    std::string item;
    IELoadAnsiStringFromStream(Stream, item);
    Strings->Add(IEUtf8OrWindows1252(item));
  }
}

// ---- fonts ----

void IESaveFontToStream(TStream* Stream, const TIEFontDesc& Font) {
  IESaveUnicodeStringToStream(Stream, Font.Name);
  const uint8_t charset = Font.Charset;
  Stream->Write(&charset, 1);
  WriteInt32(Stream, Font.Color);
  WriteInt32(Stream, Font.Height);
  // Only the low four style bits are stored, and the loader masks with the same value; a further
  // style bit needs both changed.
  const uint8_t style = uint8_t(Font.Style.Bits64() & 0x0F);
  Stream->Write(&style, 1);
}

void IELoadFontFromStream(TStream* Stream, TIEFontDesc& Font) {
  // Every field of the record is there in a whole one: a cut record is a read error, not a font
  // with zeros in it.
  uint8_t count[4];
  Stream->ReadBuffer(count, 4);
  std::string name = ReadUtf16(Stream, int32_t(IEGetLE32(count)));
  // The fixed part after the name: charset at 0, colour at 1 to 4, height at 5 to 8, style at 9.
  // It must match the order of the writes in IESaveFontToStream.
  uint8_t fields[10];
  Stream->ReadBuffer(fields, 10);
  // Font is changed only once the whole record has been read, so a failed load leaves it as it
  // was.
  Font.Name = std::move(name);
  Font.Charset = fields[0];
  Font.Color = int32_t(IEGetLE32(fields + 1));
  Font.Height = int32_t(IEGetLE32(fields + 5));
  Font.Style = TFontStyles::FromBits64(fields[9] & 0x0F);
}

// ---- writes ----

void IESafeStreamWrite(TStream* Stream, bool& Aborting, const void* Buffer, int64_t Count) {
  // The flag is set but never cleared here, so a caller can make a series of writes and test it
  // once at the end.
  if (Stream->Write(Buffer, Count) < Count) Aborting = true;
}

void IEStreamWriteLine(TStream* Stream, const std::string& S) {
  if (!S.empty()) Stream->Write(S.data(), int64_t(S.size()));
  Stream->Write("\r\n", 2);
}

int64_t CopyStreamWithProgress(TStream* Dest, TStream* Source, TObject* Sender,
                               const TIEProgressEvent& OnProgress, int64_t Count) {
  constexpr int64_t kStep = 10485760; // progress in 10 MB units
  constexpr int64_t kMaxBuffer = 0x2FFFF;
  // A Count of 0 means the whole source from its start; otherwise the copy begins at the current
  // position.
  if (Count == 0) {
    Source->SetPosition(0);
    Count = Source->Size();
  }
  const int64_t left = IEStreamBytesLeft(Source);
  // A source of known size limits Count to what is left. With an unknown size Count stands, and
  // ReadBuffer raises if the data runs out.
  if (left >= 0) Count = std::clamp<int64_t>(Count, 0, left);
  if (Count <= 0) return 0;
  std::vector<uint8_t> buffer(size_t(std::min(Count, kMaxBuffer)));
  // Below one full step there are no steps, so a short copy never calls OnProgress.
  const int64_t steps = OnProgress ? Count / kStep : 0;
  int32_t last = -1;
  int64_t remaining = Count;
  while (remaining > 0) {
    const int64_t n = std::min<int64_t>(int64_t(buffer.size()), remaining);
    Source->ReadBuffer(buffer.data(), n);
    Dest->WriteBuffer(buffer.data(), n);
    remaining -= n;
    if (steps > 0) {
      // For 25 MiB there are 2 steps: done is 0 at first, 1 once less than 20 MiB remain and 2
      // below 10 MiB, which reports 0, 50 and 100. The comparison with last keeps each percentage
      // to one call.
      const int64_t done = steps - remaining / kStep;
      // done * 100 / steps rounded half away from zero (both are non-negative).
      const int32_t per = int32_t((done * 200 + steps) / (2 * steps));
      if (per != last) {
        OnProgress(Sender, per);
        last = per;
      }
    }
  }
  return Count;
}

// ---- TIEByteArray ----

TIEByteArray::TIEByteArray(int64_t InitBlockSize) {
  if (InitBlockSize < 0) throw EIEException("Invalid block size");
  fBlockSize = InitBlockSize;
  Reallocate(InitBlockSize);
}

TIEByteArray::~TIEByteArray() {
  std::free(Data);
}

void TIEByteArray::Reallocate(int64_t newRSize) {
  if (newRSize > RtlMemoryStreamLimit())
    throw EIEException("Out of memory: " + std::to_string(newRSize) + " bytes requested");
  // At least one byte is requested, so a size of 0 still gives a non-null Data and realloc is
  // never asked for zero bytes.
  void* p = Data ? std::realloc(Data, size_t(std::max<int64_t>(newRSize, 1)))
                 : std::malloc(size_t(std::max<int64_t>(newRSize, 1)));
  // Thrown before Data is assigned: a failed realloc leaves the old block valid, and the array
  // still owns it.
  if (!p) throw EIEException("Out of memory: " + std::to_string(newRSize) + " bytes requested");
  Data = static_cast<uint8_t*>(p);
  fRSize = newRSize;
}

// Keeps fSize within fRSize, with fBlockSize as the slack. With a block of 1024, growing from 0 to
// 1025 allocates 2049 bytes; shrinking then to 1000 reallocates to 2024, while shrinking by a few
// bytes would keep the memory. Added bytes are not initialised. fSize is set last, so an exception
// leaves the old size in force.
void TIEByteArray::SetSize(int64_t v) {
  if (v < 0) throw EIEException("Invalid byte array size");
  // Keeps fBlockSize + v below from overflowing.
  if (v > INT64_MAX - fBlockSize) throw EIEException("Out of memory: byte array size");
  if (v <= fSize) {
    if (v < fRSize - fBlockSize) Reallocate(fBlockSize + v);
  } else if (v > fRSize) {
    Reallocate(fBlockSize + v);
  }
  fSize = v;
}

// The memory held now stays as it is; the new slack counts from the next resize or Clear.
void TIEByteArray::SetBlockSize(int64_t v) {
  if (v < 0) throw EIEException("Invalid block size");
  fBlockSize = v;
}

void TIEByteArray::AddByte(uint8_t v) {
  SetSize(fSize + 1);
  Data[fSize - 1] = v;
}

void TIEByteArray::Clear() {
  std::free(Data);
  // The fields are reset before the new allocation, so if that throws the destructor does not free
  // the old block a second time.
  Data = nullptr;
  fSize = 0;
  fRSize = 0;
  Reallocate(fBlockSize);
}

// Reads straight into the grown array and cuts it back to what arrived, so a short or failed read
// leaves no undefined bytes at the end. Returns the number of bytes added.
int64_t TIEByteArray::AppendFromStream(TStream* Stream, int64_t Count) {
  const int64_t left = IEStreamBytesLeft(Stream);
  if (left >= 0) Count = std::min(Count, left);
  if (Count <= 0) return 0;
  const int64_t old = fSize;
  SetSize(old + Count);
  const int64_t got = std::max<int64_t>(Stream->Read(Data + old, Count), 0);
  if (got < Count) SetSize(old + got);
  return got;
}

// ---- ASCII85 ----

int32_t IEASCII85EncodeGroup(const uint8_t*& InPtr, int32_t N, uint8_t*& OutPtr) {
  // InPtr must hold at least one byte, since an N of 0 is treated as 1. Both pointers are advanced
  // for the next group.
  N = std::clamp(N, 1, 4);
  uint32_t v = 0;
  for (int32_t k = 0; k < 4; ++k)
    v = (v << 8) | (k < N ? InPtr[k] : 0u);
  InPtr += N;
  // Only a full group of zeros is shortened to one character; a single zero byte still gives "!!",
  // so the decoder can tell its length.
  if (N == 4 && v == 0) {
    *OutPtr++ = 'z';
    return 1;
  }
  // Powers of 85, highest first. N bytes give N + 1 digits: the single byte 1 becomes 16777216
  // after padding, whose first digits are 0 and 27, written as "!<".
  static constexpr uint32_t kDiv[5] = {52200625, 614125, 7225, 85, 1};
  for (int32_t k = 0; k <= N; ++k)
    *OutPtr++ = uint8_t(33 + (v / kDiv[k]) % 85);
  return N + 1;
}

// Total grows by the group characters alone and is not reset, so it can run over several calls;
// the result also counts line breaks and the trailer.
int32_t IEASCII85EncodeBuffer(const uint8_t*& InPtr, int32_t Count, uint8_t*& OutPtr, int32_t& Total) {
  int32_t written = 0, line = 0;
  // An empty buffer gives the trailer only: no group of zero bytes exists.
  for (int32_t remaining = Count; remaining > 0; remaining -= 4) {
    const int32_t n = IEASCII85EncodeGroup(InPtr, std::min(4, remaining), OutPtr);
    written += n;
    Total += n;
    line += n;
    // Groups are not split, so a line may pass 75: after short groups it can stand at 74 and end
    // at 79.
    if (line >= 75) {
      *OutPtr++ = '\r';
      *OutPtr++ = '\n';
      written += 2;
      line = 0;
    }
  }
  for (char c : {'~', '>', '\r', '\n'})
    *OutPtr++ = uint8_t(c);
  return written + 4;
}

int64_t IEASCII85EncodeBound(int64_t Count) {
  // Counts five characters for each started group. For 60 bytes that is 75, and the bound is 83
  // where at most 81 are written.
  const int64_t chars = (std::max<int64_t>(Count, 0) + 3) / 4 * 5;
  return chars + 2 * (chars / 75 + 1) + 4;
}

// ---- run-length ----

int32_t IERunLengthEncode(const uint8_t* Src, int32_t Count, uint8_t* Dest) {
  // A run of 2 to 128 equal bytes becomes 257 - run and the byte; a literal becomes its length - 1
  // and the bytes; 128 ends the data. "AAAB" gives 254 'A' 0 'B' 128. The limit of 128 keeps both
  // length codes clear of the end mark.
  int32_t i = 0, out = 0;
  while (i < Count) {
    int32_t run = 1;
    while (i + run < Count && run < 128 && Src[i + run] == Src[i])
      ++run;
    if (run >= 2) {
      Dest[out++] = uint8_t(257 - run);
      Dest[out++] = Src[i];
      i += run;
      continue;
    }
    // A literal takes each next byte that differs from the one before it, so it may end with
    // the first byte of a following run.
    int32_t len = 1;
    while (i + len < Count && len < 128 && Src[i + len] != Src[i + len - 1])
      ++len;
    Dest[out++] = uint8_t(len - 1);
    std::memcpy(Dest + out, Src + i, size_t(len));
    out += len;
    i += len;
  }
  Dest[out++] = 128;
  return out;
}

int64_t IERunLengthEncodeBound(int64_t Count) {
  // A literal that swallows the first byte of a run of two leaves that run's second byte alone,
  // so literals of two bytes can follow each other: three output bytes for two input bytes.
  const int64_t n = std::max<int64_t>(Count, 0);
  // "ABB" becomes 1 'A' 'B', 0 'B', 128: six bytes, within the bound of 7.
  return n + (n + 1) / 2 + 2;
}

// ---- Base64 ----

namespace {
// A character's position is its six-bit value. The decoder builds its reverse table from this
// string, so both directions stay in step.
constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

void IEBase64EncodeGroup(const uint8_t* In, char* Out, int32_t N) {
  N = std::clamp(N, 1, 3);
  uint32_t v = 0;
  for (int32_t k = 0; k < 3; ++k)
    v = (v << 8) | (k < N ? In[k] : 0u);
  // N bytes fill N + 1 characters, the rest is padding: the single byte 0x4D gives "TQ==".
  for (int32_t k = 0; k < 4; ++k)
    Out[k] = k <= N ? kBase64Alphabet[(v >> (18 - 6 * k)) & 63] : '=';
}

void IEEncodeBase64Stream(TStream* Source, TStream* Dest, int32_t LineLength) {
  // A multiple of 3, so padding cannot appear between chunks. Source must fill each chunk while it
  // has data, as a short one is taken for the last.
  constexpr int64_t kChunk = 3 * 8192;
  // Kept as a fraction, so a length that is no multiple of 4 rounds up: 76 gives 19 groups a line,
  // 78 gives 20. Zero or less breaks after each group.
  const double groupsPerLine = LineLength / 4.0;
  std::vector<uint8_t> in(kChunk), next(kChunk);
  std::string out;
  int32_t groups = 0;
  int64_t have = Source->Read(in.data(), kChunk);
  while (have > 0) {
    // Read ahead so the last group of the source is known when it is encoded.
    const int64_t nextHave = have == kChunk ? Source->Read(next.data(), kChunk) : 0;
    for (int64_t i = 0; i < have; i += 3) {
      char quad[4];
      IEBase64EncodeGroup(in.data() + i, quad, int32_t(std::min<int64_t>(3, have - i)));
      out.append(quad, 4);
      ++groups;
      // Ends the last line even when it is not full, and with one line break when it is. An empty
      // source writes nothing.
      const bool exhausted = i + 3 >= have && nextHave <= 0;
      if (groups >= groupsPerLine || exhausted) {
        out += "\r\n";
        groups = 0;
      }
    }
    Dest->WriteBuffer(out.data(), int64_t(out.size()));
    out.clear();
    in.swap(next);
    have = std::max<int64_t>(nextHave, 0);
  }
}

void IEDecodeBase64Stream(TStream* Source, TStream* Dest) {
  int8_t value[256];
  // Characters outside the alphabet, '=' among them, count as 0 and are not rejected; padding is
  // recognised from the group's characters instead.
  std::memset(value, 0, sizeof value);
  for (int k = 0; k < 64; ++k)
    value[uint8_t(kBase64Alphabet[k])] = int8_t(k);
  std::vector<uint8_t> in(8192);
  std::string out;
  uint8_t group[4];
  // Lives outside the read loop, so a group may straddle two reads or a line break.
  int fill = 0;
  auto flush = [&](int significant) {
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k)
      v = (v << 6) | uint32_t(k < significant ? value[group[k]] : 0);
    int bytes;
    if (significant == 4) {
      bytes = group[2] == '=' && group[3] == '=' ? 1 : group[3] == '=' ? 2 : 3;
    } else {
      // A group cut short by the end of the text: the missing characters count as padding.
      int pad = 4 - significant;
      for (int k = significant - 1; k >= 0 && group[k] == '='; --k)
        ++pad;
      // "TWE" lacks one character and gives 2 bytes, "TQ" and "TQ=" give 1, and a lone character,
      // with only six bits, gives none.
      bytes = pad >= 3 ? 0 : 3 - pad;
    }
    for (int k = 0; k < bytes; ++k)
      out.push_back(char(uint8_t(v >> (16 - 8 * k))));
  };
  for (;;) {
    const int64_t got = Source->Read(in.data(), int64_t(in.size()));
    if (got <= 0) break;
    for (int64_t i = 0; i < got; ++i) {
      const uint8_t c = in[size_t(i)];
      if (c == ' ' || c == 8 || c == '\r' || c == '\n') continue;
      group[fill++] = c;
      if (fill == 4) {
        flush(4);
        fill = 0;
      }
    }
    Dest->WriteBuffer(out.data(), int64_t(out.size()));
    out.clear();
  }
  if (fill > 0) flush(fill);
  Dest->WriteBuffer(out.data(), int64_t(out.size()));
}
