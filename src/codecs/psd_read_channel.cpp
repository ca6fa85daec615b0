// Photoshop reader: bounded input, the row decoders (raw, PackBits, zip) and channel placement.
#include <algorithm>
#include <cmath>
#include <cstring>

#include <zlib.h>

#include "bitmap/bitmap.h"
#include "codecs/psd_read_internal.h"
#include "platform/rtl/streams.h"

// ---- bounded input ----

TPSDInput::TPSDInput(TStream* S) : fStream(S) {
  // Positions count from where the stream stood at construction, so an image embedded after other
  // data reads like one that starts at zero.
  fBase = S->Position();
  // A stream already standing past its end gives a size of 0, not a negative one.
  fSize = std::max<int64_t>(0, S->Size() - fBase);
  fPos = 0;
}

// Pos may equal the size, so a section that ends with the data can be stepped over. The check
// comes before the stream moves, so a refused seek leaves both positions as they were.
void TPSDInput::Seek(int64_t Pos, const char* What) {
  if (Pos < 0 || Pos > fSize)
    throw EPSDFailure(std::string("PSD: ") + What + " lies past the end of the data (" + PSDNum(Pos) + " of " +
                      PSDNum(fSize) + " bytes)");
  fStream->SetPosition(fBase + Pos);
  fPos = Pos;
}

// The stream may return fewer bytes than asked for, so the loop goes on until Count is met or a
// read gives nothing. The position advances by what arrived, which keeps it in step with the
// stream. A negative Count reads nothing.
int64_t TPSDInput::ReadSome(void* Buffer, int64_t Count) {
  Count = std::clamp<int64_t>(Count, 0, Left());
  int64_t got = 0;
  while (got < Count) {
    const int64_t n = fStream->Read(static_cast<uint8_t*>(Buffer) + got, Count - got);
    if (n <= 0) break;
    got += n;
  }
  fPos += got;
  return got;
}

void TPSDInput::Read(void* Buffer, int64_t Count, const char* What) {
  if (ReadSome(Buffer, Count) != Count) throw EPSDFailure(std::string("PSD: the data end inside ") + What);
}

uint8_t TPSDInput::U8(const char* What) {
  uint8_t b;
  Read(&b, 1, What);
  return b;
}
uint16_t TPSDInput::U16(const char* What) {
  uint8_t b[2];
  Read(b, 2, What);
  return IEGetBE16(b);
}
uint32_t TPSDInput::U32(const char* What) {
  uint8_t b[4];
  Read(b, 4, What);
  return IEGetBE32(b);
}
uint64_t TPSDInput::U64(const char* What) {
  uint8_t b[8];
  Read(b, 8, What);
  return IEGetBE64(b);
}

// The comparison is made unsigned, before the cast: a 64-bit value with its top bit set is refused
// here instead of turning into a negative length that would pass later checks.
int64_t TPSDInput::Length(bool Wide, const char* What) {
  const uint64_t v = Wide ? U64(What) : U32(What);
  if (v > uint64_t(Left()))
    throw EPSDFailure(std::string("PSD: ") + What + " of " + std::to_string(v) + " bytes is beyond the " +
                      PSDNum(Left()) + " bytes left");
  return int64_t(v);
}

std::string PSDNum(int64_t V) {
  return std::to_string(V);
}

// ---- samples ----

int64_t PSDUnpackBits(const uint8_t* Src, int64_t SrcLen, uint8_t* Dst, int64_t DstLen) {
  int64_t i = 0, o = 0;
  while (i < SrcLen && o < DstLen) {
    // The control byte is signed: 0 to 127 copies the next c + 1 bytes, -1 to -127 repeats the
    // next byte 1 - c times, and -128 does nothing. FE AA gives c = -2, so three bytes of AA.
    const int8_t c = int8_t(Src[i++]);
    if (c >= 0) {
      // The copy is limited by both buffers, while the source index moves by the full stored
      // count. A run cut off by the end of the source therefore also ends the loop.
      const int64_t n = std::min<int64_t>({int64_t(c) + 1, SrcLen - i, DstLen - o});
      std::memcpy(Dst + o, Src + i, size_t(n));
      o += n;
      i += int64_t(c) + 1;
    } else if (c != -128) {
      if (i >= SrcLen) break;
      const int64_t n = std::min<int64_t>(1 - int64_t(c), DstLen - o);
      std::memset(Dst + o, Src[i++], size_t(n));
      o += n;
    }
  }
  // The count may be below DstLen; filling the rest of the row is left to the caller.
  return o;
}

namespace {

// Float samples are raised to this power before scaling. 0.5 becomes about 0.7297, which is 186 in
// 8 bits, where plain scaling would give 127.
constexpr double kFloatExponent = 1.0 / 2.19921875;

// The bytes are put in order as an integer and then copied into the float, which avoids reading
// through a pointer of the wrong type or alignment.
float BEFloat(const uint8_t* P) {
  const uint32_t u = IEGetBE32(P);
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

// Keeps the base of the power within 0 to 1, so the scaled result fits the integer type it is cast
// to; infinity gives 1.
double ClampUnit(float S) {
  if (!(S > 0.0f)) return 0.0; // NaN and negatives
  return S >= 1.0f ? 1.0 : double(S);
}

} // namespace

// The product is truncated, not rounded, so only samples of 1.0 and above reach 65535.
uint16_t PSDFloatTo16(float S) {
  return uint16_t(std::trunc(std::pow(ClampUnit(S), kFloatExponent) * 65535.0));
}

uint8_t PSDFloatTo8(float S) {
  return uint8_t(std::trunc(std::pow(ClampUnit(S), kFloatExponent) * 255.0));
}

// ---- row sources ----

namespace {

// Rows lie back to back without a table, so the start of a row is a multiplication and a seek
// costs nothing more.
class TRawSource : public TPSDRowSource {
public:
  TRawSource(TPSDInput& In, int64_t End, int64_t Rows, int64_t RowLen)
      : fIn(In), fStart(In.Position()), fEnd(End), fRows(Rows), fRowLen(RowLen) {}
  bool Next(uint8_t* Row) override {
    // The input knows only the end of the stream, so the end of this channel has to be applied
    // here, or a short channel would take bytes of the next one.
    const int64_t avail = std::clamp<int64_t>(fEnd - fIn.Position(), 0, fRowLen);
    const int64_t got = fIn.ReadSome(Row, avail);
    std::memset(Row + got, 0, size_t(fRowLen - got));
    return got == fRowLen;
  }
  int64_t CompleteRows() const override {
    // Counts whole rows only: 250 bytes with rows of 100 give 2. Rows of zero bytes need no data
    // and all count as complete.
    return fRowLen > 0 ? std::clamp<int64_t>((fEnd - fStart) / fRowLen, 0, fRows) : fRows;
  }
  void SeekRow(int64_t Index) override { fIn.Seek(std::min(fStart + Index * fRowLen, fEnd), "a row"); }

private:
  TPSDInput& fIn;
  int64_t fStart, fEnd, fRows, fRowLen;
};

// The byte counts of all rows come first, then the packed rows. The constructor reads the table
// and leaves the input at the first packed row, where Next expects it.
class TPackBitsSource : public TPSDRowSource {
public:
  TPackBitsSource(TPSDInput& In, int64_t End, int64_t Rows, int64_t RowLen, bool PSB)
      : fIn(In), fEnd(End), fRowLen(RowLen) {
    const int64_t entry = PSB ? 4 : 2;
    // Dividing the bytes left, instead of multiplying Rows, cannot overflow, and it refuses an
    // absurd row count before the table is allocated.
    if (Rows > (End - In.Position()) / entry)
      throw EPSDFailure("PSD: a table of " + PSDNum(Rows) + " row byte counts is beyond the data");
    std::vector<uint8_t> table(size_t(Rows * entry));
    In.Read(table.data(), int64_t(table.size()), "the row byte counts");
    fCounts.resize(size_t(Rows));
    for (int64_t r = 0; r < Rows; ++r)
      fCounts[size_t(r)] = PSB ? IEGetBE32(&table[size_t(4 * r)]) : IEGetBE16(&table[size_t(2 * r)]);
    fStart = In.Position();
  }
  bool Next(uint8_t* Row) override {
    if (fRow >= int64_t(fCounts.size())) {
      std::memset(Row, 0, size_t(fRowLen));
      return false;
    }
    // The stored count decides how much is consumed, not the decoder, so a row that unpacks too
    // short or too long does not shift the rows after it.
    const int64_t want = fCounts[size_t(fRow++)];
    const int64_t avail = std::clamp<int64_t>(fEnd - fIn.Position(), 0, want);
    // At least one byte is kept so that a row with a count of 0 still has a valid buffer pointer.
    fPacked.resize(size_t(std::max<int64_t>(avail, 1)));
    const int64_t got = fIn.ReadSome(fPacked.data(), avail);
    const int64_t out = PSDUnpackBits(fPacked.data(), got, Row, fRowLen);
    std::memset(Row + out, 0, size_t(fRowLen - out));
    // Completeness is judged by the packed bytes. A row whose bytes are all there but unpack to
    // less than RowLen is padded with zeros and still counts as complete.
    return got == want;
  }
  int64_t CompleteRows() const override {
    if (fOffsets.empty()) {
      // Where each row starts, and where the last one ends.
      fOffsets.resize(fCounts.size() + 1);
      int64_t at = fStart;
      for (size_t r = 0; r < fCounts.size(); ++r) {
        fOffsets[r] = at;
        at += fCounts[r];
      }
      fOffsets.back() = at;
    }
    // Searches the row ends for the first one beyond End; its index is the number of complete
    // rows. Counts 10, 20, 30 from position 0 give ends 10, 30, 60, so with End at 35 the answer
    // is 2. A row ending exactly at End is complete.
    return std::upper_bound(fOffsets.begin() + 1, fOffsets.end(), fEnd) - (fOffsets.begin() + 1);
  }
  void SeekRow(int64_t Index) override {
    // Called for its side effect: it builds the offsets used below if no one has asked for them
    // yet.
    CompleteRows();
    // The row index and the input position must move together, since Next takes the byte count
    // from the one and the bytes from the other.
    fRow = Index;
    fIn.Seek(std::min(fOffsets[size_t(Index)], fEnd), "a row");
  }

private:
  TPSDInput& fIn;
  int64_t fStart = 0, fEnd, fRowLen;
  std::vector<uint32_t> fCounts;
  mutable std::vector<int64_t> fOffsets;
  std::vector<uint8_t> fPacked;
  int64_t fRow = 0;
};

// One zlib stream runs through all the rows, so the decoder state and unused input carry over from
// one Next to the next. A row cannot be reached without decoding those before it, hence the
// inherited -1 from CompleteRows.
class TZipSource : public TPSDRowSource {
public:
  TZipSource(TPSDInput& In, int64_t End, int64_t RowLen, int32_t Depth, bool Predicted)
      : fIn(In), fEnd(End), fRowLen(RowLen), fDepth(Depth), fPredicted(Predicted) {
    // zlib requires the allocator fields and the input fields to be set before inflateInit; zeros
    // select its default allocator and say that no input is there yet.
    std::memset(&fZ, 0, sizeof(fZ));
    if (inflateInit(&fZ) != Z_OK) throw EPSDFailure("PSD: the zip decoder cannot start");
    fIn_.resize(1 << 16);
  }
  ~TZipSource() override { inflateEnd(&fZ); }
  bool Next(uint8_t* Row) override {
    fZ.next_out = Row;
    // The cast is lossless because PSDCreateRowSource refuses rows too long for it.
    fZ.avail_out = uInt(fRowLen);
    while (fZ.avail_out > 0 && !fDone) {
      // Input is refilled only when used up. What is left after a row fills stays in the buffer
      // for the next row, so the buffer must not be touched between calls.
      if (fZ.avail_in == 0) {
        const int64_t avail = std::clamp<int64_t>(fEnd - fIn.Position(), 0, int64_t(fIn_.size()));
        const int64_t got = fIn.ReadSome(fIn_.data(), avail);
        if (got == 0) break;
        fZ.next_in = fIn_.data();
        fZ.avail_in = uInt(got);
      }
      const int r = inflate(&fZ, Z_NO_FLUSH);
      if (r == Z_STREAM_END) fDone = true;
      else if (r != Z_OK && r != Z_BUF_ERROR) break;
    }
    const int64_t got = fRowLen - int64_t(fZ.avail_out);
    std::memset(Row + got, 0, size_t(fRowLen - got));
    // Runs on the zero-filled row too, as the differences need the whole row in place. In a 16-bit
    // row cut short, the zero differences repeat the last sample.
    if (fPredicted) Unpredict(Row);
    return got == fRowLen;
  }

private:
  void Unpredict(uint8_t* Row) {
    // Each big-endian sample is stored as the difference from its left neighbour, modulo 65536;
    // the first is stored as it is. Stored 1000, 5, 65535 decode to 1000, 1005, 1004.
    if (fDepth == 16) {
      for (int64_t i = 2; i + 1 < fRowLen; i += 2)
        IEPutBE16(Row + i, uint16_t(IEGetBE16(Row + i) + IEGetBE16(Row + i - 2)));
    } else if (fDepth == 32) {
      // Differences run over the whole row; the bytes are stored as four planes.
      for (int64_t i = 1; i < fRowLen; ++i)
        Row[i] = uint8_t(Row[i] + Row[i - 1]);
      // The planes are copied first because interleaving within the same buffer would overwrite
      // bytes not yet read.
      fPlanes.assign(Row, Row + fRowLen);
      // Byte k of sample x lies at k * w + x. With 100 samples, sample 7 is gathered from bytes 7,
      // 107, 207 and 307, most significant first.
      const int64_t w = fRowLen / 4;
      for (int64_t x = 0; x < w; ++x)
        for (int64_t k = 0; k < 4; ++k)
          Row[4 * x + k] = fPlanes[size_t(k * w + x)];
    } else {
      for (int64_t i = 1; i < fRowLen; ++i)
        Row[i] = uint8_t(Row[i] + Row[i - 1]);
    }
  }

  TPSDInput& fIn;
  int64_t fEnd, fRowLen;
  int32_t fDepth;
  bool fPredicted;
  z_stream fZ;
  std::vector<uint8_t> fIn_, fPlanes;
  bool fDone = false;
};

} // namespace

std::unique_ptr<TPSDRowSource> PSDCreateRowSource(TPSDInput& In, int64_t End, uint16_t Compression, int64_t Rows,
                                                  int64_t RowLen, int32_t Depth, bool PSB) {
  // Checked for all compressions, so that a row length fits the 32-bit counters of zlib and the
  // buffers stay within reason.
  if (RowLen > int64_t(UINT32_MAX / 2)) throw EPSDFailure("PSD: rows of " + PSDNum(RowLen) + " bytes");
  switch (Compression) {
  case psdRaw:
    return std::make_unique<TRawSource>(In, End, Rows, RowLen);
  case psdPackBits:
    return std::make_unique<TPackBitsSource>(In, End, Rows, RowLen, PSB);
  case psdZip:
  case psdZipPrediction:
    return std::make_unique<TZipSource>(In, End, RowLen, Depth, Compression == psdZipPrediction);
  default:
    throw EPSDFailure("PSD: unknown compression " + PSDNum(Compression));
  }
}

bool PSDDataCanHold(uint16_t Compression, int64_t Length, int64_t Rows, int64_t RowLen) {
  // Slack keeps short truncated files loadable up to where their data end.
  constexpr int64_t kSlack = 1 << 16;
  // Floating point keeps the product of two huge stored sizes from overflowing and slipping under
  // the limit.
  const long double need = (long double)Rows * (long double)RowLen;
  long double factor = 8; // raw: a file cut to an eighth still reads partly
  // Two packed bytes yield at most 128, which is a factor of 64.
  if (Compression == psdPackBits) factor = 64;
  // Deflate cannot expand much beyond 1030 to one, so this bound does not turn away valid data.
  if (Compression == psdZip || Compression == psdZipPrediction) factor = 1100;
  // For raw data, 1000 rows of 3000 bytes need 3000000 bytes; 366808 stored bytes just pass, since
  // eight times that plus the slack is exactly 3000000.
  return need <= (long double)Length * factor + kSlack;
}

// ---- placement ----

TIEPixelFormat PSDPixelFormat(int32_t Depth, int32_t Mode) {
  // CMYK and Lab of 16 bits share the formats of their 8-bit forms, so PlaceColor keeps only the
  // high byte of each sample. Float documents go to 16-bit formats through PSDFloatTo16.
  switch (Depth) {
  case 1:
    return Mode == psdBitmap ? ie1g : ieNull;
  case 8:
    switch (Mode) {
    case psdGrayscale:
    case psdMultichannel:
    case psdDuotone:
      return ie8g;
    case psdIndexed:
      return ie8p;
    case psdRGB:
      return ie24RGB;
    case psdCMYK:
      return ieCMYK;
    case psdLab:
      return ieCIELab;
    default:
      return ieNull;
    }
  case 16:
    switch (Mode) {
    case psdGrayscale:
    case psdDuotone:
    case psdMultichannel:
      return ie16g;
    case psdRGB:
      return ie48RGB;
    case psdCMYK:
      return ieCMYK;
    case psdLab:
      return ieCIELab;
    default:
      return ieNull;
    }
  case 32:
    if (Mode == psdRGB) return ie48RGB;
    if (Mode == psdGrayscale) return ie16g;
    return ieNull;
  default:
    return ieNull;
  }
}

int32_t PSDColorChannels(int32_t Mode) {
  switch (Mode) {
  case psdRGB:
  case psdLab:
    return 3;
  case psdCMYK:
    return 4;
  default:
    return 1;
  }
}

namespace {

// One sample of a row as 8 bits (16: high byte, 32: float).
inline uint8_t Sample8(const uint8_t* Row, int64_t X, int32_t Depth) {
  if (Depth == 8) return Row[X];
  if (Depth == 16) return Row[2 * X];
  return PSDFloatTo8(BEFloat(Row + 4 * X));
}

// Any depth other than 16 is taken as a 32-bit float, so 8-bit rows must not come here.
inline uint16_t Sample16(const uint8_t* Row, int64_t X, int32_t Depth) {
  if (Depth == 16) return IEGetBE16(Row + 2 * X);
  return PSDFloatTo16(BEFloat(Row + 4 * X));
}

// The colour table is stored as three planes: 256 reds, then 256 greens, then 256 blues. A table
// of any other size is ignored.
void SetPalette(const TPSDChannelTarget& T) {
  TIEBitmap* b = T.Bitmap;
  const bool table = T.ColorMap && int64_t(T.ColorMap->size()) == kPSDColorTableSize;
  for (int32_t i = 0; i < 256; ++i) {
    // Without a colour table the indexes read as a grey ramp.
    const uint8_t r = table ? (*T.ColorMap)[size_t(i)] : uint8_t(i);
    const uint8_t g = table ? (*T.ColorMap)[size_t(256 + i)] : uint8_t(i);
    const uint8_t bl = table ? (*T.ColorMap)[size_t(512 + i)] : uint8_t(i);
    b->SetPalette(i, TRGB{bl, g, r});
  }
}

void PlaceColor(const TPSDChannelTarget& T, TIEPixelFormat Pf, uint8_t* Dst, const uint8_t* Row, int32_t Id) {
  const int64_t w = T.Width;
  const int32_t d = T.Depth;
  switch (Pf) {
  case ie1g:
    // Bits are inverted on the way, eight pixels to a byte, including the padding bits of the last
    // byte.
    for (int64_t i = 0; i < (w + 7) / 8; ++i)
      Dst[i] = uint8_t(~Row[i]);
    break;
  case ie8g:
  case ie8p:
    for (int64_t x = 0; x < w; ++x)
      Dst[x] = Sample8(Row, x, d);
    break;
  case ie24RGB: {
    // Pixels are stored blue first: channel 0, red, goes to byte 2 and channel 2, blue, to byte 0.
    uint8_t* o = Dst + 2 - Id;
    if (d == 8)
      for (int64_t x = 0; x < w; ++x)
        o[3 * x] = Row[x];
    else
      for (int64_t x = 0; x < w; ++x)
        o[3 * x] = Sample8(Row, x, d);
    break;
  }
  case ieCIELab: {
    // The a and b channels are stored with 128 as neutral. Adding 128 modulo 256 makes them
    // signed: 128 becomes 0, and 100 becomes 228, which is -28.
    const uint8_t add = Id == 0 ? 0 : 128;
    for (int64_t x = 0; x < w; ++x)
      Dst[3 * x + Id] = uint8_t(Sample8(Row, x, d) + add);
    break;
  }
  case ieCMYK:
    for (int64_t x = 0; x < w; ++x)
      Dst[4 * x + Id] = Sample8(Row, x, d);
    break;
  case ie16g: {
    auto* p = reinterpret_cast<uint16_t*>(Dst);
    for (int64_t x = 0; x < w; ++x)
      p[x] = Sample16(Row, x, d);
    break;
  }
  case ie48RGB: {
    // Unlike the 24-bit layout, red comes first here, so the id is the offset itself.
    auto* p = reinterpret_cast<uint16_t*>(Dst) + Id;
    if (d == 16)
      for (int64_t x = 0; x < w; ++x)
        p[3 * x] = IEGetBE16(Row + 2 * x);
    else
      for (int64_t x = 0; x < w; ++x)
        p[3 * x] = Sample16(Row, x, d);
    break;
  }
  default:
    break;
  }
}

} // namespace

namespace {

// One channel's share of a target: which plane its rows go to, and the steps before and after.
class TChannelPlacer {
public:
  TChannelPlacer(const TPSDChannelTarget& T, TIEPixelFormat Pf, int32_t ChannelId) : fT(T), fPf(Pf), fId(ChannelId) {
    const int32_t colors = PSDColorChannels(T.Mode);
    // Masks, 1-bit and palette images take no stored alpha channel; a palette image gets its alpha
    // from the transparent index instead.
    const bool hasAlpha = !T.Mask && Pf != ie1g && Pf != ie8p;
    // A mask has a single plane, so whatever id is passed counts as its colour.
    fIsColor = T.Mask || (ChannelId >= 0 && ChannelId < colors);
    fIsAlpha = hasAlpha && (ChannelId == kPSDChannelTransparency || ChannelId == (T.AlphaId == -100 ? colors : T.AlphaId));
    fIndexed = Pf == ie8p && ChannelId == 0;
  }
  // Whether the rows go anywhere; other channels are read over.
  bool Places() const { return fIsColor || fIsAlpha; }

  // Must run after the bitmap is allocated and before the first Place, which writes through the
  // alpha pointer set here.
  void Begin() {
    if (fIndexed) SetPalette(fT);
    if (fIsAlpha || (fIndexed && fT.TranspIndex >= 0)) fAlpha = fT.Bitmap->AlphaChannel();
  }

  void Place(int64_t Y, const uint8_t* Row, TProgressRec& Progress, int32_t& LastPercent) {
    TIEBitmap* b = fT.Bitmap;
    if (fIsColor) {
      auto* dst = static_cast<uint8_t*>(b->GetScanLine(int32_t(Y)));
      PlaceColor(fT, fPf, dst, Row, fT.Mask ? 0 : fId);
      if (fIndexed && fAlpha) {
        auto* a = static_cast<uint8_t*>(fAlpha->GetScanLine(int32_t(Y)));
        for (int64_t x = 0; x < fT.Width; ++x)
          a[x] = dst[x] == fT.TranspIndex ? 0 : 255;
        fAlpha->SetFull(false);
      }
      // Only colour rows count as progress. The percentage is computed in 64 bits because val *
      // 100 can exceed 32. The row is already placed when a stop raises.
      if (Progress.tot > 0 &&
          !IEDoProgressIfChanged(Progress, int32_t(int64_t(Progress.val) * 100 / Progress.tot), LastPercent))
        throw EPSDFailure("PSD: reading was stopped");
      ++Progress.val;
    } else if (fIsAlpha) {
      auto* a = static_cast<uint8_t*>(fAlpha->GetScanLine(int32_t(Y)));
      if (fT.Depth == 8)
        std::memcpy(a, Row, size_t(fT.Width));
      else
        for (int64_t x = 0; x < fT.Width; ++x)
          a[x] = Sample8(Row, x, fT.Depth);
      // Row by row, so that a channel cut short is flagged by what it got.
      if (fAlpha->Full() && std::any_of(a, a + fT.Width, [](uint8_t v) { return v != 255; })) fAlpha->SetFull(false);
    }
  }

  // After the last row, when every row was there.
  void End() {
    if (fIsAlpha) fAlpha->SetFull(false);
  }

private:
  // Held by reference, so the target has to outlive the placer.
  const TPSDChannelTarget& fT;
  TIEPixelFormat fPf;
  int32_t fId;
  bool fIsColor = false, fIsAlpha = false, fIndexed = false;
  TIEBitmap* fAlpha = nullptr;
};

TIEPixelFormat AllocateTarget(const TPSDChannelTarget& T) {
  // A mask overrides any requested format, and a requested format overrides the one derived from
  // depth and mode.
  const TIEPixelFormat pf = T.Mask ? ie8g : T.Format != ieNull ? T.Format : PSDPixelFormat(T.Depth, T.Mode);
  if (pf == ieNull)
    throw EPSDFailure("PSD: depth " + PSDNum(T.Depth) + " in colour mode " + PSDNum(T.Mode) + " is not read");
  if (!T.Bitmap->Allocate(int32_t(T.Width), int32_t(T.Height), pf))
    throw EPSDFailure("PSD: no memory for " + PSDNum(T.Width) + " x " + PSDNum(T.Height) + " pixels");
  return pf;
}

[[noreturn]] void ChannelEnded(int64_t ChannelId, int64_t Row) {
  throw EPSDFailure("PSD: the data of channel " + PSDNum(ChannelId) + " end at row " + PSDNum(Row));
}

} // namespace

void PSDReadChannel(const TPSDChannelTarget& T, TPSDRowSource& Source, int32_t ChannelId, TProgressRec& Progress,
                    int32_t& LastPercent) {
  TChannelPlacer placer(T, AllocateTarget(T), ChannelId);
  placer.Begin();
  // One byte at least, so that the pointer handed to the source is valid even for a row of no
  // width.
  std::vector<uint8_t> row(size_t(std::max<int64_t>(PSDRowLength(T.Width, T.Depth), 1)));
  for (int64_t y = 0; y < T.Height; ++y) {
    const bool full = Source.Next(row.data());
    // The row is placed before its completeness is looked at, so the part that was decoded reaches
    // the bitmap before the failure is raised.
    placer.Place(y, row.data(), Progress, LastPercent);
    if (!full) ChannelEnded(ChannelId, y);
  }
  placer.End();
}

void PSDReadChannels(const TPSDChannelTarget& T, TPSDRowSource& Source, int32_t Channels, TProgressRec& Progress,
                     int32_t& LastPercent) {
  const int64_t complete = Source.CompleteRows();
  if (complete < 0) {
    for (int32_t ch = 0; ch < Channels; ++ch)
      PSDReadChannel(T, Source, ch, Progress, LastPercent);
    return;
  }
  const TIEPixelFormat pf = AllocateTarget(T);
  const int64_t h = T.Height;
  std::vector<TChannelPlacer> placers;
  placers.reserve(size_t(Channels));
  for (int32_t ch = 0; ch < Channels; ++ch)
    placers.emplace_back(T, pf, ch);
  std::vector<uint8_t> row(size_t(std::max<int64_t>(PSDRowLength(T.Width, T.Depth), 1)));
  // Rows are taken across the channels; a row stored after the first incomplete one is left
  // alone, as a reading in stored order would have stopped there.
  for (int64_t y = 0; y < h; ++y)
    for (int32_t ch = 0; ch < Channels; ++ch) {
      const int64_t index = ch * h + y;
      // Row number complete is itself read, since reading in stored order would place its partial
      // data before stopping. With 3 channels of 100 rows and 150 complete rows, channel 0 is
      // filled, channel 1 gets rows 0 to 50 and channel 2 nothing.
      if (index > complete || !placers[size_t(ch)].Places()) continue;
      // Row 0 has the lowest index of its channel, so if it is skipped the later rows are too, and
      // no row is placed without Begin.
      if (y == 0) placers[size_t(ch)].Begin();
      Source.SeekRow(index);
      // The result is not needed: the count of complete rows already tells whether the data ended,
      // and the failure is raised after all rows are placed.
      Source.Next(row.data());
      placers[size_t(ch)].Place(y, row.data(), Progress, LastPercent);
    }
  for (int32_t ch = 0; ch < Channels; ++ch)
    if ((ch + 1) * h <= complete) placers[size_t(ch)].End();
  // The first incomplete row names the failure: 150 complete rows of height 100 give channel 1,
  // row 50. The maximum avoids dividing by a height of 0.
  if (complete < Channels * h) ChannelEnded(complete / std::max<int64_t>(h, 1), complete % std::max<int64_t>(h, 1));
}
