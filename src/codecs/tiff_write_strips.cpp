// The TIFF writer's pixel data: one row at a time into one buffer, coded into strips (none, CCITT,
// LZW, PackBits, Deflate), or the whole page through the JPEG writer (JPEG and old-style JPEG).
#include <zlib.h>
#ifdef PIXMORA_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

#include <algorithm>
#include <cstring>
#include <vector>

#include "bitmap/bitmap.h"
#include "codecs/ccitt.h"
#include "codecs/jpeg.h"
#include "codecs/lzw.h"
#include "codecs/tiff_read_internal.h"
#include "io/tiff_format.h"
#include "io/tiff_ifd.h"
#include "codecs/tiff_write.h"
#include "codecs/tiff_write_internal.h"
#include "core/rounding.h"
#include "core/settings.h"
#include "core/stream_io.h"
#include "platform/rtl/endian.h"
#include "platform/rtl/streams.h"

namespace {

constexpr int64_t kStripBytes = 524288;

// Rows written uncompressed, as PackBits or CCITT-coded reach the stream in writes of about this
// size; an uncompressed row of kOwnWriteBytes or more is a write of its own (gathering it would
// only add a copy). Small enough that the buffer's fresh pages cost little to fault in (a page
// fault costs about as much as a write call), large enough to keep the calls few.
constexpr size_t kGatherBytes = 65536;
constexpr int64_t kOwnWriteBytes = 8192;

// Deflate strips of about this many bytes: small enough for a reader to stream them, large
// enough for the compressor.
constexpr int64_t kDeflateStripBytes = 65536;

// Deflate, one strip at a time: the strip's rows are gathered, then compressed in one call
// (libdeflate where the build has it, else zlib) at the page's level.
class TStripDeflater {
public:
  explicit TStripDeflater(int32_t Level) : fLevel(Level) {
#ifdef PIXMORA_HAVE_LIBDEFLATE
    fCompressor = libdeflate_alloc_compressor(Level);
#endif
  }
  ~TStripDeflater() {
#ifdef PIXMORA_HAVE_LIBDEFLATE
    if (fCompressor) libdeflate_free_compressor(fCompressor);
#endif
  }
  TStripDeflater(const TStripDeflater&) = delete;
  TStripDeflater& operator=(const TStripDeflater&) = delete;

  void Write(const uint8_t* Data, int64_t Count) { fRows.insert(fRows.end(), Data, Data + Count); }
  // Writes the strip's code stream to Stream; false when it cannot be made.
  bool Finish(TStream* Stream, bool& Aborting) {
    const size_t size = fRows.size();
    size_t produced = 0;
#ifdef PIXMORA_HAVE_LIBDEFLATE
    if (!fCompressor) return false;
    fOut.resize(libdeflate_zlib_compress_bound(fCompressor, size));
    produced = libdeflate_zlib_compress(fCompressor, fRows.data(), size, fOut.data(), fOut.size());
#else
    uLongf room = compressBound(uLong(size));
    fOut.resize(room);
    if (compress2(fOut.data(), &room, fRows.data(), uLong(size), fLevel) == Z_OK) produced = room;
#endif
    fRows.clear();
    if (produced == 0) return false;
    IESafeStreamWrite(Stream, Aborting, fOut.data(), int64_t(produced));
    return true;
  }

private:
  [[maybe_unused]] int32_t fLevel;
#ifdef PIXMORA_HAVE_LIBDEFLATE
  libdeflate_compressor* fCompressor = nullptr;
#endif
  std::vector<uint8_t> fRows, fOut;
};

// Packs the low Bits bits of Count values, most significant bit first, into Out.
template <typename Get>
void PackBits_(uint8_t* Out, int64_t Count, int32_t Bits, Get get) {
  int64_t bit = 0;
  const int64_t bytes = (Count * Bits + 7) / 8;
  std::memset(Out, 0, size_t(bytes));
  const uint32_t mask = (1u << Bits) - 1;
  for (int64_t i = 0; i < Count; ++i) {
    const uint32_t v = uint32_t(get(i)) & mask;
    for (int32_t k = Bits - 1; k >= 0; --k, ++bit)
      if ((v >> k) & 1) Out[bit >> 3] |= uint8_t(0x80 >> (bit & 7));
  }
}

class TStripWriter {
public:
  TStripWriter(TStream* Stream, TIEBitmap* Bitmap, TIETIFFIFDWriter* IFD, TTIFFWriterContext& C,
               TProgressRec& Progress)
      : S(Stream), B(Bitmap), IFD(IFD), C(C), P(Progress), fAbort(*Progress.Aborting) {}

  void Run();

private:
  int32_t Samples() const;
  int64_t RowBytes() const;
  const uint8_t* BuildRow(int32_t y);
  void CodeRow(const uint8_t* Row, int64_t Len);
  void FlushGathered();
  void EndStrip();
  void WriteJPEGStrip();

  TStream* S;
  TIEBitmap* B;
  TIETIFFIFDWriter* IFD;
  TTIFFWriterContext& C;
  TProgressRec& P;
  bool& fAbort;

  std::vector<uint8_t> fRow, fWork;
  // Uncompressed and PackBits rows gathered into large writes: a write a row costs a system call
  // each for narrow pages (a bi-level A4 page has 3500 rows of 310 bytes).
  std::vector<uint8_t> fGathered;
  TIELZWEncodeStatePtr fLZW;
  std::unique_ptr<TStripDeflater> fZip;
  std::unique_ptr<TCCITTStripEncoder> fFax;
  std::vector<uint32_t> fOffsets, fCounts;
};

int32_t TStripWriter::Samples() const {
  switch (B->PixelFormat()) {
  case ie1g:
  case ie8g:
  case ie16g:
  case ie32f:
    return 1;
  case ieCMYK:
    return C.hasalpha ? 5 : 4;
  case ie48RGB:
    return 3;
  default:
    break;
  }
  switch (C.Photomet) {
  case ioTIFF_CMYK:
    return C.hasalpha ? 5 : 4;
  case ioTIFF_BLACKISZERO:
  case ioTIFF_RGBPALETTE:
    return 1;
  default:
    return C.hasalpha ? 4 : 3;
  }
}

// Bytes of one stored row. The one-sample formats are stored at their own depth; an ie24RGB page
// with one sample at the depth the parameters ask.
int64_t TStripWriter::RowBytes() const {
  const int64_t w = B->Width();
  switch (B->PixelFormat()) {
  case ie1g:
    return (w + 7) / 8;
  case ie8g:
    return w;
  case ie16g:
    return w * 2;
  case ie32f:
    return w * 4;
  case ie48RGB:
    return w * 6;
  default:
    break;
  }
  const int32_t s = Samples();
  if (s == 1) return (w * C.BitsPerSample + 7) / 8;
  return w * s;
}

const uint8_t* TStripWriter::BuildRow(int32_t y) {
  const int32_t w = B->Width();
  const auto* src = static_cast<const uint8_t*>(B->GetScanLine(y));
  const TIEPixelFormat pf = B->PixelFormat();
  // The fax coders take the rows with 1 = white as they are.
  if (pf == ie1g && C.InvertRows && !fFax) {
    const int64_t n = RowBytes();
    for (int64_t i = 0; i < n; ++i)
      fRow[size_t(i)] = uint8_t(~src[i]);
    return fRow.data();
  }
  // Stored as they lie in the bitmap (whose padding bits are zero): the coders read its row.
  if (pf == ie1g || pf == ie8g || pf == ie16g || pf == ie32f || pf == ie48RGB) return src;
  uint8_t* out = fRow.data();
  const uint8_t* alpha = C.hasalpha ? static_cast<const uint8_t*>(B->AlphaChannel()->GetScanLine(y)) : nullptr;
  if (pf == ieCMYK) {
    const int32_t s = alpha ? 5 : 4;
    for (int32_t x = 0; x < w; ++x) {
      for (int32_t k = 0; k < 4; ++k)
        out[s * x + k] = uint8_t(255 - src[4 * x + k]);
      if (alpha) out[s * x + 4] = alpha[x];
    }
    return out;
  }
  // ie24RGB (B, G, R in memory)
  switch (C.Photomet) {
  case ioTIFF_CMYK: {
    const int32_t s = alpha ? 5 : 4;
    fWork.resize(size_t(w) * 4 + 4);
    GetGlobalSettings()->ConvertColorFunction()(src, iecmsBGR, fWork.data(), iecmsCMYK, w, C.RefParams);
    for (int32_t x = 0; x < w; ++x) {
      for (int32_t k = 0; k < 4; ++k)
        out[s * x + k] = uint8_t(255 - fWork[size_t(4 * x + k)]);
      if (alpha) out[s * x + 4] = alpha[x];
    }
    return out;
  }
  case ioTIFF_CIELAB:
    GetGlobalSettings()->ConvertColorFunction()(src, iecmsBGR, out, iecmsCIELab, w, C.RefParams);
    return out;
  case ioTIFF_BLACKISZERO:
  case ioTIFF_RGBPALETTE: {
    const auto* px = reinterpret_cast<const TRGB*>(src);
    const int32_t bits = C.BitsPerSample;
    fWork.resize(size_t(w));
    C.qt->MapRow(px, fWork.data(), w);
    if (bits == 8) {
      std::memcpy(out, fWork.data(), size_t(w));
    } else if (bits == 16) {
      for (int32_t x = 0; x < w; ++x)
        IEPutLE16(out + 2 * x, uint16_t(fWork[size_t(x)] * 257));
    } else {
      PackBits_(out, w, bits, [&](int64_t i) { return fWork[size_t(i)]; });
    }
    return out;
  }
  default:
    break;
  }
  if (alpha) {
    for (int32_t x = 0; x < w; ++x) {
      out[4 * x] = src[3 * x + 2];
      out[4 * x + 1] = src[3 * x + 1];
      out[4 * x + 2] = src[3 * x];
      out[4 * x + 3] = alpha[x];
    }
    return out;
  }
  TIFFSwapRB24(src, out, w);
  if (C.Predictor == 2)
    for (int64_t i = int64_t(w) * 3 - 1; i >= 3; --i)
      out[i] = uint8_t(out[i] - out[i - 3]);
  return out;
}

void TStripWriter::CodeRow(const uint8_t* Row, int64_t Len) {
  switch (C.Compression) {
  case 2:
  case 3:
  case 4:
    fFax->EncodeRow(Row);
    if (fFax->Size() >= int64_t(kGatherBytes / 2)) {
      // The whole bytes so far go out; the bits of a partial byte stay with the coder.
      fFax->Drain();
      IESafeStreamWrite(S, fAbort, fFax->Data(), fFax->Size());
      fFax->Forget();
    }
    return;
  case 5:
    TIFFLZWEncode(Row, Len, S, fLZW);
    break;
  case 32773:
    if (fGathered.capacity() == 0) fGathered.reserve(kGatherBytes + size_t(Len) * 2);
    PackBitsEncodeRow(Row, Len, fGathered);
    break;
  case 32946:
    fZip->Write(Row, Len);
    return;
  default:
    if (Len >= kOwnWriteBytes) {
      FlushGathered();
      IESafeStreamWrite(S, fAbort, Row, Len);
      return;
    }
    if (fGathered.capacity() == 0) fGathered.reserve(kGatherBytes + size_t(Len));
    fGathered.insert(fGathered.end(), Row, Row + Len);
    break;
  }
  if (fGathered.size() >= kGatherBytes) FlushGathered();
}

void TStripWriter::FlushGathered() {
  if (!fGathered.empty()) IESafeStreamWrite(S, fAbort, fGathered.data(), int64_t(fGathered.size()));
  fGathered.clear();
}

// Every strip is a code stream of its own.
void TStripWriter::EndStrip() {
  switch (C.Compression) {
  case 2:
  case 3:
  case 4:
    fFax->EndStrip();
    IESafeStreamWrite(S, fAbort, fFax->Data(), fFax->Size());
    fFax->NewStrip();
    break;
  case 5:
    if (fLZW) TIFFLZWEncode(nullptr, 0, S, fLZW);
    break;
  case 32946:
    if (fZip && !fZip->Finish(S, fAbort)) fAbort = true;
    break;
  default:
    FlushGathered();
    break;
  }
  fCounts.push_back(uint32_t(S->Position() - fOffsets.back()));
}

void TStripWriter::WriteJPEGStrip() {
  TIOParams jp;
  jp.SetJPEG_Quality(C.jpegquality);
  jp.SetJPEG_ColorSpace(C.jpegcolorspace);
  jp.SetJPEG_CromaSubsampling(ioJPEG_HIGH);
  fOffsets.push_back(uint32_t(S->Position()));
  WriteJpegToStream(S, B, &jp, P);
  fCounts.push_back(uint32_t(S->Position() - fOffsets.back()));
  IFD->WriteSingleLong(IETAG_RowsPerStrip, uint32_t(B->Height()));
  IFD->WriteSingleLong(IETAG_StripOffsets, fOffsets[0]);
  IFD->WriteSingleLong(IETAG_StripByteCounts, fCounts[0]);
}

void TStripWriter::Run() {
  if (C.Compression == 7) return WriteJPEGStrip();
  const int32_t h = B->Height();
  const int64_t len = RowBytes();
  int64_t rowsPerStrip = h;
  if (C.Compression == 32946) {
    // Deflate takes its own strip size, whatever the strip count asks.
    rowsPerStrip = std::clamp<int64_t>(kDeflateStripBytes / std::max<int64_t>(len, 1), 1, std::max(h, 1));
  } else {
    int64_t s = C.RefParams ? C.RefParams->TIFF_StripCount() : 0;
    if (s <= 0) s = std::max<int64_t>(int64_t(h) * B->RowLen() / kStripBytes, 1);
    rowsPerStrip = std::max<int64_t>(h / s, 1);
  }
  fRow.assign(size_t(std::max<int64_t>(RowBytes(), int64_t(B->Width()) * 6)) + 4, 0);
  if (C.Compression == 32946) {
    const int32_t lv = std::clamp(C.RefParams ? C.RefParams->TIFF_ZIPCompression() : 1, 0, 2);
    fZip = std::make_unique<TStripDeflater>(lv == 0 ? 1 : lv == 1 ? 6 : 9);
  }
  if (C.Compression >= 2 && C.Compression <= 4)
    fFax = std::make_unique<TCCITTStripEncoder>(C.Compression, C.T4Options != 0, B->Width(), C.FillOrder,
                                                B->PixelFormat() == ie1g && C.InvertRows);
  P.per1 = h > 0 ? 100.0 / h : 0;
  int32_t last = -1;
  fOffsets.push_back(uint32_t(S->Position()));
  int64_t inStrip = 0;
  for (int32_t y = 0; y < h && !fAbort; ++y) {
    if (!IEDoProgressIfChanged(P, int32_t(IETrunc(y * P.per1)), last)) break;
    CodeRow(BuildRow(y), len);
    if (++inStrip == rowsPerStrip || y == h - 1) {
      EndStrip();
      inStrip = 0;
      if (y < h - 1) fOffsets.push_back(uint32_t(S->Position()));
    }
  }
  if (fAbort) return;
  IFD->WriteSingleLong(IETAG_RowsPerStrip, uint32_t(rowsPerStrip));
  if (fOffsets.size() == 1) {
    IFD->WriteSingleLong(IETAG_StripOffsets, fOffsets[0]);
    IFD->WriteSingleLong(IETAG_StripByteCounts, fCounts[0]);
  } else {
    IFD->WriteMultiLongEx(S, IETAG_StripOffsets, fOffsets.data(), int32_t(fOffsets.size()), fAbort);
    IFD->WriteMultiLongEx(S, IETAG_StripByteCounts, fCounts.data(), int32_t(fCounts.size()), fAbort);
  }
}

} // namespace

void WriteTIFFStrips(TStream* Stream, TIEBitmap* Bitmap, TIETIFFIFDWriter* IFD, TTIFFWriterContext& Context,
                     TProgressRec& Progress) {
  TStripWriter(Stream, Bitmap, IFD, Context, Progress).Run();
}

void WriteTIFFOldJPEG(TStream* Stream, TIEBitmap* Bitmap, TIETIFFIFDWriter* IFD, TTIFFWriterContext& Context,
                      TProgressRec& Progress) {
  bool& aborting = *Progress.Aborting;
  TIOParams jp;
  jp.SetJPEG_Quality(Context.jpegquality);
  jp.SetJPEG_ColorSpace(Context.jpegcolorspace);
  jp.SetJPEG_CromaSubsampling(ioJPEG_HIGH);
  TMemoryStream ms;
  WriteJpegToStream(&ms, Bitmap, &jp, Progress);
  if (aborting) return;
  const int64_t size = ms.Size();
  const auto* data = static_cast<const uint8_t*>(ms.Memory());
  const int64_t p = IEStreamAlignToWord(Stream, aborting);
  IESafeStreamWrite(Stream, aborting, data, size);
  int64_t sos = 0;
  for (int64_t i = 0; i + 1 < size; ++i)
    if (data[i] == 0xFF && data[i + 1] == 0xDA) {
      sos = i;
      break;
    }
  IFD->WriteSingleLong(IETAG_JPEGInterchangeFormatLength, uint32_t(size));
  IFD->WriteSingleLong(IETAG_JPEGInterchangeFormat, uint32_t(p));
  IFD->WriteSingleLong(IETAG_RowsPerStrip, uint32_t(Bitmap->Height()));
  IFD->WriteSingleLong(IETAG_StripByteCounts, uint32_t(size - sos));
  IFD->WriteSingleLong(IETAG_StripOffsets, uint32_t(p + sos));
  IFD->WriteSingleShort(IETAG_JPEGProc, 1);
  IFD->WriteMultiShort(Stream, IETAG_YCbCrSubSampling, {2, 2}, aborting);
}

void PackBitsEncodeRow(const uint8_t* Row, int64_t Length, TStream* Stream, bool& Aborting) {
  std::vector<uint8_t> out;
  PackBitsEncodeRow(Row, Length, out);
  IESafeStreamWrite(Stream, Aborting, out.data(), int64_t(out.size()));
}

void PackBitsEncodeRow(const uint8_t* Row, int64_t Length, std::vector<uint8_t>& out) {
  out.reserve(out.size() + size_t(Length + Length / 128 + 2));
  int64_t p = 0, q = 0;
  auto flush = [&] {
    while (p > q) {
      const int64_t c = std::min<int64_t>(p - q, 128);
      out.push_back(uint8_t(c - 1));
      out.insert(out.end(), Row + q, Row + q + c);
      q += c;
    }
  };
  while (p < Length) {
    int64_t n = 1;
    while (p + n < Length && n < 128 && Row[p + n] == Row[p])
      ++n;
    if (n >= 4) {
      flush();
      out.push_back(uint8_t(1 - n));
      out.push_back(Row[p]);
      p += n;
      q = p;
    } else if (p - q == 128) {
      flush();
    } else {
      ++p;
    }
  }
  flush();
}
