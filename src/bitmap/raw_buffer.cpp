// The raw bitmap buffer "TIEBITMAPRAW": a flat little-endian copy of an image with its display
// adjustments and alpha channel, carried inside layer streams, clipboard and undo data.
//
// Layout: magic (12), version Int32, palette count n Int32, n palette entries (b, g, r), Width,
// Height Int32, PixelFormat byte, Full byte, PaletteUsed Int32, BlackValue, WhiteValue Double,
// four channel offsets Int32, EnableChannelOffset byte, Contrast Int32, BitAlignment Int32, then
// Height rows of RowLen bytes (RowLen from Width, the format's bits and BitAlignment), a has-alpha
// byte and, with alpha, Height rows of the alpha channel (ie8g, 32-bit rows) and its Full byte.
//
// The reader is given the length of its data and checks every count of the header against it
// before anything is allocated or changed.
#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "core/assert.h"
#include "core/checked_math.h"
#include "core/string_helpers.h"
#include "platform/rtl/endian.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"

namespace {

constexpr char kMagic[] = "TIEBITMAPRAW";
constexpr int64_t kMagicLen = 12;
constexpr int64_t kFixedHeader = 75; // every header field but the palette entries
constexpr int32_t kMaxPaletteEntries = 256;

// The rows of the alpha channel are always ie8g with 32-bit alignment.
int64_t AlphaRowLen(int32_t Width) {
  return BitmapRowLength(Width, 8, 32);
}

[[noreturn]] void Corrupt(const std::string& Why) {
  throw EIEException("Invalid raw bitmap buffer: " + Why);
}

// Writes to a caller's buffer of known size, or to a stream.
class TRawWriter {
public:
  TRawWriter(uint8_t* Buffer, int64_t Size, TStream* Stream) : fBuf(Buffer), fSize(Size), fStream(Stream) {}
  void Bytes(const void* p, int64_t n) {
    if (n <= 0) return;
    if (fBuf) {
      // The caller has measured the buffer against CalcRAWSize.
      IE_ASSERT(n <= fSize - fPos);
      std::memcpy(fBuf + fPos, p, size_t(n));
      fPos += n;
    } else {
      fStream->WriteBuffer(p, n);
    }
  }
  void U8(uint8_t v) { Bytes(&v, 1); }
  void I32(int32_t v) {
    uint8_t b[4];
    IEPutLE32(b, uint32_t(v));
    Bytes(b, 4);
  }
  void F64(double v) {
    uint8_t b[8];
    IEPutLE64(b, std::bit_cast<uint64_t>(v));
    Bytes(b, 8);
  }
  // With a stream that has a size: makes room for Count more bytes (a failure is left to the
  // writes that follow, which report their own errors).
  void Reserve(int64_t Count, bool StreamHasSize) {
    if (fBuf || !StreamHasSize) return;
    try {
      const int64_t need = fStream->Position() + Count;
      if (fStream->Size() < need) fStream->SetSize(need);
    } catch (const std::exception&) {
    }
  }
  int64_t Position() const { return fPos; }

private:
  uint8_t* fBuf;
  int64_t fSize;
  TStream* fStream;
  int64_t fPos = 0;
};

// Reads from a buffer of known length, or from a stream up to its end; raises EIEException when
// the data ends early.
class TRawReader {
public:
  TRawReader(const uint8_t* Buffer, int64_t Size, TStream* Stream)
      : fBuf(Buffer), fSize(Size), fStream(Stream) {
    if (!fBuf) {
      const int64_t pos = fStream->Position(), size = fStream->Size();
      fSize = size > pos ? size - pos : 0;
    }
  }
  int64_t Remaining() const { return fSize - fPos; }
  void Bytes(void* p, int64_t n) {
    if (n <= 0) return;
    if (n > Remaining()) Corrupt("the data ends early");
    if (fBuf) {
      std::memcpy(p, fBuf + fPos, size_t(n));
    } else if (fStream->Read(p, n) != n) {
      Corrupt("the stream ends early");
    }
    fPos += n;
  }
  uint8_t U8() {
    uint8_t v;
    Bytes(&v, 1);
    return v;
  }
  int32_t I32() {
    uint8_t b[4];
    Bytes(b, 4);
    return int32_t(IEGetLE32(b));
  }
  // The byte Ahead bytes past the current position, without moving (Ahead < Remaining()).
  uint8_t PeekByte(int64_t Ahead) {
    if (fBuf) return fBuf[fPos + Ahead];
    const int64_t pos = fStream->Position();
    fStream->Seek(Ahead, soCurrent);
    uint8_t v = 0;
    const int64_t got = fStream->Read(&v, 1);
    fStream->Seek(pos, soBeginning);
    if (got != 1) Corrupt("the stream ends early");
    return v;
  }
  double F64() {
    uint8_t b[8];
    Bytes(b, 8);
    return std::bit_cast<double>(IEGetLE64(b));
  }

private:
  const uint8_t* fBuf;
  int64_t fSize;
  TStream* fStream;
  int64_t fPos = 0;
};

// The header as read, before anything is changed.
struct TRawHeader {
  std::vector<TRGB> Palette;
  int32_t Width = 0, Height = 0;
  TIEPixelFormat PixelFormat = ieNull;
  bool Full = false;
  int32_t PaletteUsed = 0;
  double BlackValue = 0, WhiteValue = 0;
  int32_t Offsets[4] = {0, 0, 0, 0};
  bool EnableChannelOffset = false;
  int32_t Contrast = 0;
  int32_t BitAlignment = 32;
  int64_t RowLen = 0;
};

// Reads the header after the version and checks it against the bytes that follow.
TRawHeader ReadHeader(TRawReader& In) {
  TRawHeader H;
  const int32_t n = In.I32();
  if (n < 0 || n > kMaxPaletteEntries) Corrupt("palette of " + std::to_string(n) + " entries");
  if (int64_t(n) * 3 > In.Remaining()) Corrupt("the palette exceeds the data");
  H.Palette.resize(size_t(n));
  for (TRGB& c : H.Palette) {
    uint8_t e[3];
    In.Bytes(e, 3);
    c = TRGB{e[0], e[1], e[2]};
  }
  H.Width = In.I32();
  H.Height = In.I32();
  const uint8_t pf = In.U8();
  H.Full = In.U8() != 0;
  H.PaletteUsed = In.I32();
  H.BlackValue = In.F64();
  H.WhiteValue = In.F64();
  for (int32_t& o : H.Offsets)
    o = In.I32();
  H.EnableChannelOffset = In.U8() != 0;
  H.Contrast = In.I32();
  H.BitAlignment = In.I32();
  if (H.Width < 0 || H.Height < 0)
    Corrupt("size " + std::to_string(H.Width) + " x " + std::to_string(H.Height));
  if (pf > uint8_t(ie32RGB)) Corrupt("pixel format " + std::to_string(pf));
  // Palette writers and the renderer take PaletteUsed as a count of entries.
  if (H.PaletteUsed < 0 || H.PaletteUsed > kMaxPaletteEntries)
    Corrupt("palette use of " + std::to_string(H.PaletteUsed) + " entries");
  H.PixelFormat = TIEPixelFormat(pf);
  if (H.BitAlignment < 8 || H.BitAlignment % 8 != 0)
    Corrupt("bit alignment " + std::to_string(H.BitAlignment));
  const bool empty = H.Width == 0 || H.Height == 0;
  if (!empty && H.PixelFormat == ieNull) Corrupt("pixel format 0 for a non-empty image");
  H.RowLen = empty ? 0 : BitmapRowLength(H.Width, IEBitsPerPixel(H.PixelFormat), H.BitAlignment);
  // The rows and the has-alpha byte must be there.
  const int64_t avail = In.Remaining() - 1;
  int64_t rows = 0;
  if (avail < 0 || !IETryMul(H.RowLen, H.Height, rows) || rows > avail)
    Corrupt(std::to_string(H.Width) + " x " + std::to_string(H.Height) + " pixels need more than the " +
            std::to_string(In.Remaining()) + " bytes left");
  // With the has-alpha byte set, the alpha rows and their Full byte must follow as well.
  if (!empty && In.PeekByte(rows) != 0) {
    int64_t alphaRows = 0;
    if (!IETryMul(AlphaRowLen(H.Width), H.Height, alphaRows) || alphaRows > avail - rows - 1)
      Corrupt("the alpha channel exceeds the data");
  }
  return H;
}

} // namespace

int64_t TIEBitmap::CalcRAWSize() {
  const int32_t w = Width(), h = Height();
  const bool empty = w == 0 || h == 0;
  const int64_t rowLen = empty ? 0 : BitmapRowLength(w, IEBitsPerPixel(PixelFormat()), fBitAlignment);
  int64_t size = kFixedHeader + 3 * int64_t(fRGBPalette.size()) + rowLen * h + 1;
  if (fAlphaChannel) size += 1 + (empty ? 0 : AlphaRowLen(w) * h);
  return size;
}

void TIEBitmap::SaveRAWToBufferOrStream(void* Buffer, int64_t BufferSize, TStream* Stream,
                                        bool StreamHasSize) {
  if (!Buffer && !Stream) return;
  if (Buffer && BufferSize < CalcRAWSize())
    throw EIEException("Raw bitmap buffer of " + std::to_string(BufferSize) + " bytes, " +
                       std::to_string(CalcRAWSize()) + " needed");
  TRawWriter out(static_cast<uint8_t*>(Buffer), BufferSize, Stream);
  const int32_t w = Width(), h = Height();
  const bool empty = w == 0 || h == 0;
  out.Bytes(kMagic, kMagicLen);
  out.I32(0);
  out.I32(int32_t(fRGBPalette.size()));
  for (const TRGB& c : fRGBPalette) {
    const uint8_t e[3] = {c.b, c.g, c.r};
    out.Bytes(e, 3);
  }
  out.I32(w);
  out.I32(h);
  out.U8(uint8_t(PixelFormat()));
  out.U8(fFull ? 1 : 0);
  out.I32(fPaletteUsed);
  out.F64(fBlackValue);
  out.F64(fWhiteValue);
  for (int32_t o : fChannelOffset)
    out.I32(o);
  out.U8(fEnableChannelOffset ? 1 : 0);
  out.I32(fContrast);
  out.I32(fBitAlignment);

  // Rows are written at the length the header promises, whatever the storage holds.
  const int64_t rowLen = empty ? 0 : BitmapRowLength(w, IEBitsPerPixel(PixelFormat()), fBitAlignment);
  std::vector<uint8_t> row(size_t(std::max<int64_t>(rowLen, AlphaRowLen(w))));
  out.Reserve(rowLen * h, StreamHasSize);
  for (int32_t r = 0; r < h && rowLen > 0; ++r) {
    const int64_t n = std::min(rowLen, RowLen());
    if (n == rowLen) { // the stored row holds the whole promised row: no copy on the way
      try {
        out.Bytes(GetRow(r), rowLen);
      } catch (...) {
        FreeRow(r);
        throw;
      }
      FreeRow(r);
      continue;
    }
    std::memcpy(row.data(), GetRow(r), size_t(n));
    FreeRow(r);
    std::fill(row.begin() + n, row.begin() + rowLen, uint8_t(0));
    out.Bytes(row.data(), rowLen);
  }

  // An empty image with a channel still says so: the flag, no rows, the channel's Full byte.
  TIEBitmap* a = fAlphaChannel.get();
  out.U8(a ? 1 : 0);
  if (!a) return;
  const int64_t aLen = empty ? 0 : AlphaRowLen(w);
  out.Reserve(aLen * h + 1, StreamHasSize);
  const bool aOk = a->PixelFormat() == ie8g || a->PixelFormat() == ie8p;
  for (int32_t r = 0; r < h && aLen > 0; ++r) {
    // A channel that does not match the image is written as the reader will take it: opaque
    // where it has no pixels.
    std::fill(row.begin(), row.begin() + aLen, uint8_t(255));
    if (aOk && r < a->Height()) {
      std::memcpy(row.data(), a->GetRow(r),
                  size_t(std::min<int64_t>(std::min(aLen, a->RowLen()), a->Width())));
      a->FreeRow(r);
    }
    out.Bytes(row.data(), aLen);
  }
  out.U8(a->Full() ? 1 : 0);
}

bool TIEBitmap::LoadRAWFromBufferOrStream(const void* Buffer, int64_t BufferSize, TStream* Stream) {
  if (!Buffer && !Stream) return false;
  if (Buffer && BufferSize < 0) BufferSize = 0;
  TRawReader in(static_cast<const uint8_t*>(Buffer), BufferSize, Stream);
  if (in.Remaining() < kMagicLen) return false;
  char magic[kMagicLen];
  in.Bytes(magic, kMagicLen);
  if (std::memcmp(magic, kMagic, size_t(kMagicLen)) != 0) return false;
  if (in.Remaining() < 4) Corrupt("the data ends early");
  if (in.I32() < 0) {
    fModified = false;
    return false;
  }
  const TRawHeader H = ReadHeader(in);

  // Everything is known to be there: replace the image.
  FreeImage(false);
  fBitAlignment = H.BitAlignment;
  const bool empty = H.Width == 0 || H.Height == 0;
  if (!empty) {
    if (!Allocate(H.Width, H.Height, H.PixelFormat) || Width() != H.Width || Height() != H.Height ||
        PixelFormat() != H.PixelFormat)
      throw EIEException("Out of memory: cannot allocate " + std::to_string(H.Width) + " x " +
                         std::to_string(H.Height) + " pixels for a raw bitmap buffer");
  } else {
    fPixelFormat = H.PixelFormat;
  }
  fFull = H.Full;
  fPaletteUsed = H.PaletteUsed;
  fBlackValue = H.BlackValue;
  fWhiteValue = H.WhiteValue;
  std::copy(std::begin(H.Offsets), std::end(H.Offsets), std::begin(fChannelOffset));
  fEnableChannelOffset = H.EnableChannelOffset;
  fContrast = H.Contrast;
  if (!H.Palette.empty()) {
    fRGBPalette = H.Palette;
    SyncPaletteToTBitmap();
  }

  // An empty image has no rows, however wide it claims to be: no row buffer for it.
  std::vector<uint8_t> row(empty ? 0 : size_t(std::max<int64_t>(H.RowLen, AlphaRowLen(H.Width))));
  for (int32_t r = 0; r < H.Height && H.RowLen > 0; ++r) {
    if (RowLen() >= H.RowLen) { // read straight into the row
      in.Bytes(static_cast<uint8_t*>(GetScanLine(r)), H.RowLen);
      continue;
    }
    in.Bytes(row.data(), H.RowLen);
    std::memcpy(GetScanLine(r), row.data(), size_t(RowLen()));
  }

  const bool hasAlpha = in.U8() != 0;
  if (hasAlpha && !empty) {
    const int64_t aLen = AlphaRowLen(H.Width);
    std::unique_ptr<TIEBitmap> a = CreateAsAlphaChannel(H.Width, H.Height, fLocation);
    if (a->Width() != H.Width || a->Height() != H.Height)
      throw EIEException("Out of memory: cannot allocate the alpha channel of a raw bitmap buffer");
    for (int32_t r = 0; r < H.Height; ++r) {
      in.Bytes(row.data(), aLen);
      std::memcpy(a->GetScanLine(r), row.data(), size_t(std::min(aLen, a->RowLen())));
    }
    a->SetFull(in.U8() != 0);
    fAlphaChannel = std::move(a);
  } else {
    if (hasAlpha && in.Remaining() >= 1) in.U8(); // an empty image's alpha: only its Full byte
    fAlphaChannel.reset();
  }
  fModified = false;
  return true;
}
