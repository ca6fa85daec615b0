// JPEG datastream tools at the marker level: start search, length, IPTC and EXIF injection and the
// quality estimate.
#include "codecs/jpeg_tools.h"

#include <array>
#include <cstring>
#include <string>

#include "codecs/exif.h"
#include "core/rounding.h"
#include "core/stream_io.h"
#include "io/buffered_streams.h"
#include "io/io_params.h"
#include "io/iptc.h"
#include "platform/rtl/endian.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"

namespace {

constexpr int32_t kBufferSize = 65536;
// What a JPEG segment can carry after its two-byte length field.
constexpr size_t kMaxSegmentPayload = 65533;
constexpr int kMaxQualities = 15;

// ITU T.81 Annex K tables K.1 (luminance) and K.2 (chrominance), in zigzag order as a DQT holds them.
constexpr std::array<uint16_t, 64> kStdLuminance = {
    16, 11, 12, 14, 12, 10, 16, 14, 13, 14, 18, 17, 16, 19, 24, 40, 26, 24, 22,  22,  24, 49,
    35, 37, 29, 40, 58, 51, 61, 60, 57, 51, 56, 55, 64, 72, 92, 78, 64, 68, 87,  69,  55, 56,
    80, 109, 81, 87, 95, 98, 103, 104, 103, 62, 77, 113, 121, 112, 100, 120, 92, 101, 103, 99};
constexpr std::array<uint16_t, 64> kStdChrominance = {
    17, 18, 18, 24, 21, 24, 47, 26, 26, 47, 99, 66, 56, 66, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// Marker codes that carry a segment (with a two-byte length), by the common classification.
bool HasSegment(uint8_t c) {
  return (c >= 0xC0 && c <= 0xCF) || (c >= 0xDA && c <= 0xFE);
}

bool ReadByte(TStream* S, uint8_t& B) {
  return S->Read(&B, 1) == 1;
}

// The two length bytes of a segment; false at the end of the stream.
bool ReadLength(TStream* S, uint32_t& L) {
  uint8_t b[2];
  if (S->Read(b, 2) != 2) return false;
  L = IEGetBE16(b);
  return true;
}

// The state shared by the two injectors.
struct TInjector {
  TStream* In;
  TStream* Out;
  TProgressRec& Progress;
  int64_t Start;
  double Per1;
  int32_t Last = -1;
  bool Stopped = false;
  bool Written = false;

  TInjector(TStream* AIn, TStream* AOut, TProgressRec& AProgress, int64_t Total)
      : In(AIn), Out(AOut), Progress(AProgress), Start(AIn->Position()),
        Per1(Total > 0 ? 100.0 / double(Total) : 100.0) {}

  void Put(const void* Data, int64_t Count) { Out->WriteBuffer(Data, Count); }
  void PutMarker(uint8_t Code) {
    const uint8_t m[2] = {0xFF, Code};
    Put(m, 2);
  }
  // The rest of a segment whose marker was read: length and payload. A length below 2, or a
  // stream that ends inside the length, stops the copy.
  void CopySegment(uint8_t Code) {
    uint32_t len = 0;
    if (!ReadLength(In, len) || len < 2) {
      Stopped = true;
      return;
    }
    PutMarker(Code);
    uint8_t l[2];
    IEPutBE16(l, uint16_t(len));
    Put(l, 2);
    // A count of 0 would make the copy routine take the whole source.
    if (len > 2) CopyStreamWithProgress(Out, In, nullptr, nullptr, len - 2);
  }
  void SkipSegment() {
    uint32_t len = 0;
    if (!ReadLength(In, len) || len < 2) {
      Stopped = true;
      return;
    }
    In->Seek(len - 2, soCurrent);
  }
  void CopyRest() {
    const int64_t left = IEStreamBytesLeft(In);
    if (left > 0) CopyStreamWithProgress(Out, In, nullptr, nullptr, left);
  }
  void WriteBlock(uint8_t Code, const std::vector<uint8_t>& Block) {
    if (Written) return;
    Written = true;
    if (Block.empty()) return;
    PutMarker(Code);
    uint8_t l[2];
    IEPutBE16(l, uint16_t(Block.size() + 2));
    Put(l, 2);
    Put(Block.data(), int64_t(Block.size()));
  }
  // Percentages of the input read from where the copy started.
  void Report() { IEDoProgressIfChanged(Progress, int32_t(IETrunc(double(In->Position() - Start) * Per1)), Last); }
};

void CheckBlockSize(const std::vector<uint8_t>& Block, const char* What) {
  if (Block.size() > kMaxSegmentPayload)
    throw EIEException(std::string(What) + " block of " + std::to_string(Block.size()) +
                       " bytes does not fit a JPEG segment (at most " + std::to_string(kMaxSegmentPayload) + ")");
}

int64_t BytesToEnd(TStream* S) {
  const int64_t left = IEStreamBytesLeft(S);
  return left < 0 ? 0 : left;
}

// Whether the next two bytes are FF and an APP0..APP13 code; the position is kept.
bool NextIsAppUpTo13(TStream* S) {
  uint8_t b[2];
  const int64_t n = S->Read(b, 2);
  S->Seek(-n, soCurrent);
  return n == 2 && b[0] == 0xFF && b[1] >= 0xE0 && b[1] <= 0xED;
}

// Whether the segment at the position (length, payload) is an "Exif" APP1; the position is kept.
bool NextSegmentIsExif(TStream* S) {
  uint8_t b[6];
  const int64_t n = S->Read(b, 6);
  S->Seek(-n, soCurrent);
  return n == 6 && std::memcmp(b + 2, "Exif", 4) == 0;
}

// The EXIF block of the parameters with its "Exif" header; empty without EXIF data.
std::vector<uint8_t> EXIFBlock(TIOParams* Params) {
  if (!Params->EXIF_HasEXIFData()) return {};
  return IESaveEXIFToStandardBuffer(Params, true);
}

} // namespace

int64_t FindJpegStart(TStream* Stream, bool Search) {
  const int64_t p0 = Stream->Position();
  const int64_t tries = Search ? 150 : 1;
  int64_t found = -1;
  for (int64_t p = p0; p < p0 + tries; ++p) {
    Stream->SetPosition(p);
    uint8_t b[3];
    if (Stream->Read(b, 3) != 3) break;
    if (b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) {
      found = p;
      break;
    }
  }
  Stream->SetPosition(p0);
  return found;
}

int64_t GetJpegStreamLength(TStream* Stream) {
  const int64_t start = Stream->Position();
  int64_t length = 0;
  {
    TIEBufferedReadStream s(Stream, kBufferSize, true);
    uint8_t b = 0;
    while (ReadByte(&s, b)) {
      if (b != 0xFF) continue;
      uint8_t c = 0;
      if (!ReadByte(&s, c)) break;
      if (c == 0xD9) break;
      if (c == 0xFF) {
        // A fill byte: the marker code follows.
        s.Seek(-1, soCurrent);
        continue;
      }
      if (!HasSegment(c)) continue;
      uint32_t len = 0;
      if (!ReadLength(&s, len) || len < 2) break;
      s.Seek(len - 2, soCurrent);
    }
    length = s.Position();
  }
  Stream->SetPosition(start);
  return length;
}

bool InjectJpegIptcMarker(TStream* InputStream, TStream* OutputStream, TIEIPTCInfoList* IPTC,
                          TProgressRec& Progress) {
  const std::vector<uint8_t> block = IPTC ? IPTC->SaveToStandardBuffer(true) : std::vector<uint8_t>();
  CheckBlockSize(block, "The IPTC");
  TInjector j(InputStream, OutputStream, Progress, BytesToEnd(InputStream));
  uint8_t b = 0;
  while (!j.Stopped && ReadByte(InputStream, b)) {
    if (b != 0xFF) {
      j.Put(&b, 1);
      continue;
    }
    uint8_t c = 0;
    if (!ReadByte(InputStream, c)) {
      j.Put(&b, 1);
      break;
    }
    if (c == 0x00 || c == 0x01 || (c >= 0xD0 && c <= 0xD8)) {
      j.PutMarker(c);
    } else if (c == 0xDB) {
      j.WriteBlock(0xED, block);
      j.CopySegment(c);
    } else if (c >= 0xE0 && c <= 0xEC) {
      j.CopySegment(c);
      if (!j.Stopped && !NextIsAppUpTo13(InputStream)) j.WriteBlock(0xED, block);
    } else if (c == 0xED) {
      j.SkipSegment();
      if (!j.Stopped) j.WriteBlock(0xED, block);
    } else if (c == 0xD9) {
      j.PutMarker(c);
      j.CopyRest();
    } else if (HasSegment(c)) {
      j.CopySegment(c);
    } else {
      j.Stopped = true; // 0x02..0xBF and FF FF
    }
    j.Report();
  }
  return !j.Stopped && j.Written;
}

bool InjectJpegExifMarker(TStream* InputStream, TStream* OutputStream, TIOParams* Params, TProgressRec& Progress) {
  const std::vector<uint8_t> block = EXIFBlock(Params);
  CheckBlockSize(block, "The EXIF");
  bool stopped = false, written = false;
  {
    TIEBufferedReadStream in(InputStream, kBufferSize, true);
    TIEBufferedWriteStream out(OutputStream, kBufferSize);
    TInjector j(&in, &out, Progress, in.Size() - in.Position());
    uint8_t b = 0;
    while (!j.Stopped && ReadByte(&in, b)) {
      if (b != 0xFF) {
        j.Put(&b, 1);
        continue;
      }
      uint8_t c = 0;
      if (!ReadByte(&in, c)) {
        j.Put(&b, 1);
        break;
      }
      if (c == 0x00 || c == 0x01 || (c >= 0xD0 && c <= 0xD8)) {
        j.PutMarker(c);
      } else if (c == 0xE0) {
        j.CopySegment(c);
        if (!j.Stopped) j.WriteBlock(0xE1, block);
      } else if (c == 0xE1) {
        if (NextSegmentIsExif(&in))
          j.SkipSegment();
        else
          j.CopySegment(c);
        if (!j.Stopped) j.WriteBlock(0xE1, block);
      } else if (c == 0xD9) {
        j.PutMarker(c);
        j.CopyRest();
      } else if (HasSegment(c)) {
        j.CopySegment(c);
      } else {
        j.Stopped = true;
      }
      j.Report();
    }
    out.Flush();
    stopped = j.Stopped;
    written = j.Written;
  }
  return !stopped && written;
}

namespace {

// One quantisation table of a DQT segment: its estimate, or -1 when it has no reference table.
// False when the stream ends inside the table.
bool EstimateTable(TStream* S, int32_t& Remaining, int32_t& Quality) {
  uint8_t head = 0;
  if (!ReadByte(S, head)) return false;
  --Remaining;
  const int precision = head >> 4, id = head & 0x0F;
  const std::array<uint16_t, 64>* ref = id == 0 ? &kStdLuminance : id == 1 ? &kStdChrominance : nullptr;
  const int valueSize = precision != 0 ? 2 : 1;
  uint8_t raw[128];
  if (S->Read(raw, 64 * valueSize) != 64 * valueSize) return false;
  Remaining -= 64 * valueSize;
  Quality = -1;
  if (!ref) return true;
  // Extended precision, so that averages on a rounding boundary land as exact arithmetic would.
  long double sum = 0;
  bool allOnes = true;
  for (int i = 0; i < 64; ++i) {
    const uint32_t q = valueSize == 2 ? IEGetBE16(raw + 2 * i) : raw[i];
    sum += (long double)q * 100.0L / (long double)(*ref)[size_t(i)];
    allOnes = allOnes && q == 1;
  }
  const long double average = sum / 64.0L;
  long double quality;
  if (allOnes)
    quality = 100;
  else if (average <= 100)
    quality = (200.0L - average) / 2.0L;
  else
    quality = 5000.0L / average;
  Quality = int32_t(IERound(quality));
  return true;
}

} // namespace

int32_t EstimateJpegQuality(TStream* Stream, std::vector<int32_t>& Qualities) {
  Qualities.assign(kMaxQualities, 0);
  try {
    int32_t count = 0;
    uint8_t b = 0;
    while (count < kMaxQualities && ReadByte(Stream, b)) {
      if (b != 0xFF) continue;
      uint8_t c = 0;
      if (!ReadByte(Stream, c) || c == 0xD9) break;
      if (c == 0xFF) {
        Stream->Seek(-1, soCurrent);
        continue;
      }
      // Every table the first scan uses is defined before it: libjpeg writes one table per DQT.
      if (c == 0xDA && count > 0) break;
      if (!HasSegment(c)) continue;
      uint32_t len = 0;
      if (!ReadLength(Stream, len) || len < 2) break;
      if (c != 0xDB) {
        Stream->Seek(len - 2, soCurrent);
        continue;
      }
      int32_t remaining = int32_t(len) - 2;
      bool complete = true;
      while (remaining > 0 && count < kMaxQualities) {
        int32_t q = -1;
        if (!EstimateTable(Stream, remaining, q)) {
          complete = false;
          break;
        }
        if (q >= 0) Qualities[size_t(count++)] = q;
      }
      if (!complete) break;
    }
    return count;
  } catch (...) {
    Qualities.clear();
    throw;
  }
}
