// TIFF strips and tiles: reading their bytes, decompressing (LZW and Deflate a whole strip at
// once, the others row by row), unpacking narrow samples, undoing the predictor and handing each
// row to the sample conversion. JPEG strips and tiles are decoded whole by the JPEG reader.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <zlib.h>
#ifdef PIXMORA_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

#include "bitmap/bitmap.h"
#include "bitmap/mask.h"
#include "codecs/ccitt.h"
#include "codecs/ccitt_internal.h"
#include "codecs/jpeg.h"
#include "codecs/lzw.h"
#include "codecs/tiff_read_internal.h"
#include "core/checked_math.h"
#include "core/rounding.h"
#include "core/settings.h"
#include "io/io_params.h"
#include "core/image_size_limit.h"
#include "platform/rtl/endian.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"

namespace {

// The bytes of one strip or tile: straight from a memory stream's block when the stream is one,
// else read into a buffer of their own.
struct TStripBytes {
  const uint8_t* Data = nullptr;
  int64_t Size = 0;
  std::vector<uint8_t> Own;
};

// Offset (from the structure's start) and count as the tags give them; a count of 0 reads to the
// end of the stream, a count beyond the stream is cut to it. Empty for an offset outside.
void FetchBytes(TTIFFReaderContext& C, int64_t Offset, int64_t Count, TStripBytes& Out) {
  Out.Data = nullptr;
  Out.Size = 0;
  int64_t pos = 0;
  const int64_t size = C.StreamSize();
  if (Offset < 0 || !IETryAdd(C.MainIFD.StreamBase, Offset, pos) || pos < 0 || pos >= size) return;
  if (Count <= 0) Count = size - pos;
  Count = std::min(Count, size - pos);
  if (Count <= 0) return;
  if (auto* mem = dynamic_cast<TCustomMemoryStream*>(C.Stream())) {
    Out.Data = static_cast<const uint8_t*>(mem->Memory()) + pos;
    Out.Size = Count;
    return;
  }
  Out.Own.resize(size_t(Count));
  C.Stream()->SetPosition(pos);
  int64_t got = 0;
  while (got < Count) {
    const int64_t r = C.Stream()->Read(Out.Own.data() + got, Count - got);
    if (r <= 0) break;
    got += r;
  }
  Out.Own.resize(size_t(got));
  Out.Data = Out.Own.data();
  Out.Size = got;
}

// A strip or tile that starts past the end of the file: the page cannot be whole, so it fails
// rather than showing black rows where the data should be.
void CheckStartsInFile(const TTIFFReaderContext& C, int64_t Offset, size_t Index, bool Tile) {
  int64_t pos = 0;
  if (Offset >= 0 && IETryAdd(C.MainIFD.StreamBase, Offset, pos) && pos < C.StreamSize()) return;
  throw EIEException(std::string("TIFF: ") + (Tile ? "tile " : "strip ") + std::to_string(Index) + " starts at " +
                     std::to_string(Offset) + ", past the end of the file (" + std::to_string(C.StreamSize()) +
                     " bytes)");
}

// One zlib stream state for all the strips of a page: reset, not remade, between strips.
class TStripInflater {
public:
  TStripInflater() = default;
  TStripInflater(const TStripInflater&) = delete;
  TStripInflater& operator=(const TStripInflater&) = delete;
  ~TStripInflater() {
    if (fOpen) inflateEnd(&fZs);
#ifdef PIXMORA_HAVE_LIBDEFLATE
    if (fWhole) libdeflate_free_decompressor(fWhole);
#endif
  }
  // Inflates Size bytes into at most Limit bytes at Out and returns the bytes produced: those up
  // to the end of the stream or of the data, none for corrupt data or a stream that needs a
  // preset dictionary.
  int64_t Inflate(const uint8_t* Data, int64_t Size, uint8_t* Out, int64_t Limit) {
    if (Size <= 0 || Limit <= 0) return 0;
#ifdef PIXMORA_HAVE_LIBDEFLATE
    // A stream that fits decodes in one go; anything else (damaged, cut short, longer than the
    // strip) goes through zlib, which keeps what it decoded up to there.
    if (!fWhole) fWhole = libdeflate_alloc_decompressor();
    if (fWhole) {
      size_t used = 0, produced = 0;
      if (libdeflate_zlib_decompress_ex(fWhole, Data, size_t(Size), Out, size_t(Limit), &used, &produced) ==
          LIBDEFLATE_SUCCESS)
        return int64_t(produced);
    }
#endif
    if (!fOpen) {
      fZs = z_stream{};
      if (inflateInit(&fZs) != Z_OK) return 0;
      fOpen = true;
    } else if (inflateReset(&fZs) != Z_OK) {
      return 0;
    }
    // zlib counts in 32-bit units: longer strips go in pieces.
    constexpr int64_t kPiece = int64_t(1) << 30;
    int64_t inLeft = Size, produced = 0;
    fZs.next_in = const_cast<Bytef*>(Data);
    fZs.avail_in = 0;
    for (;;) {
      if (fZs.avail_in == 0 && inLeft > 0) {
        fZs.avail_in = uInt(std::min(inLeft, kPiece));
        inLeft -= fZs.avail_in;
      }
      fZs.next_out = Out + produced;
      fZs.avail_out = uInt(std::min(Limit - produced, kPiece));
      const uInt before = fZs.avail_out;
      const int rc = inflate(&fZs, Z_NO_FLUSH);
      produced += int64_t(before - fZs.avail_out);
      if (rc == Z_STREAM_END || rc == Z_BUF_ERROR) break; // done, or the data ended early
      if (rc != Z_OK) return 0;
      if (produced >= Limit) break;
      if (fZs.avail_in == 0 && inLeft == 0 && fZs.avail_out > 0) break;
    }
    return produced;
  }

private:
  z_stream fZs{};
  bool fOpen = false;
#ifdef PIXMORA_HAVE_LIBDEFLATE
  libdeflate_decompressor* fWhole = nullptr;
#endif
};

// The decoding state of one strip, tile or sample plane. Kept from strip to strip so that its
// buffers are made once a page.
struct TRowState {
  const uint8_t* Data = nullptr;
  int64_t Size = 0;
  int64_t InPos = 0;  // bytes consumed: none, PackBits, modified Huffman
  int64_t BitPos = 0; // Group 3 and Group 4
  std::optional<TCCITTRowDecoder> Fax; // two-dimensional Group 3 and Group 4
  // LZW and Deflate decode the whole strip at once into Strip.
  std::vector<uint8_t> Strip;
  int64_t StripBytes = 0; // bytes decoded: rows past them end the strip (Deflate) or are zero (LZW)
  bool StripError = false; // LZW: the rows from the one holding byte StripBytes fail
  TStripInflater Inflater;
  std::vector<uint8_t> Reversed; // Deflate data of fill order 2, bits put back in order
  std::vector<uint8_t> Row;  // row buffer
  std::vector<uint8_t> Wide; // the row's samples widened for the kernels
  std::vector<uint8_t> Planes; // the byte planes of a row of the floating-point predictor
  const uint8_t* Out = nullptr;
  bool OutOwned = false; // Out lies in Strip and may be changed in place
  int32_t Rows = 0;
};

// The rows a strip or tile wrote from its top, marked when it ends (also by an exception).
struct TRowsWritten {
  TTIFFReaderContext& C;
  int32_t Row, Col;
  int32_t Count = 0;
  TRowsWritten(TTIFFReaderContext& Context, int32_t FirstRow, int32_t Column) : C(Context), Row(FirstRow), Col(Column) {}
  TRowsWritten(const TRowsWritten&) = delete;
  TRowsWritten& operator=(const TRowsWritten&) = delete;
  ~TRowsWritten() { C.MarkRowsWritten(Row, Col, Count); }
  void Wrote(int32_t ImageRow) { Count = ImageRow - Row + 1; }
};

// Decodes the whole LZW or Deflate strip into s.Strip.
void DecodeWholeStrip(TTIFFReaderContext& C, TRowState& s, int64_t RowLength) {
  s.StripBytes = 0;
  s.StripError = false;
  int64_t total = 0;
  if (!IETryMul(int64_t(s.Rows), RowLength, total) || total <= 0) return;
  const int64_t room = total + kTIFFLZWStripSlack;
  if (int64_t(s.Strip.size()) < room) s.Strip.resize(size_t(room));
  uint8_t* out = s.Strip.data();
  if (C.Compression == 5) {
    s.StripBytes = TIFFLZWDecodeStrip(s.Data, s.Size, s.Rows, RowLength, out, C.FillOrder, s.StripError);
    // The row the data end in is completed with zeros; the rows after it are not decoded.
    if (!s.StripError) {
      const int64_t reached = std::min(total, (s.StripBytes + RowLength - 1) / RowLength * RowLength);
      std::memset(out + s.StripBytes, 0, size_t(reached - s.StripBytes));
      s.StripBytes = reached;
    }
  } else if (C.FillOrder == 2) {
    // The compressed bytes are stored bit-reversed.
    s.Reversed.resize(size_t(s.Size));
    for (int64_t i = 0; i < s.Size; ++i)
      s.Reversed[size_t(i)] = IEReverseBitsTable[s.Data[i]];
    s.StripBytes = s.Inflater.Inflate(s.Reversed.data(), s.Size, out, total);
  } else {
    s.StripBytes = s.Inflater.Inflate(s.Data, s.Size, out, total);
  }
}

void PrepareRowState(TTIFFReaderContext& C, TRowState& s, const uint8_t* Data, int64_t Size, int32_t Width,
                     int32_t Rows) {
  s.Data = Data;
  s.Size = Size;
  s.Rows = Rows;
  s.InPos = 0;
  s.BitPos = 0;
  const int64_t rowLength = C.RowLength(Width);
  // Room for the row and the 16-byte blocks of PackBits runs.
  const size_t rowRoom = size_t(rowLength + 16);
  if (s.Row.size() != rowRoom) s.Row.assign(rowRoom, 0);
  if (C.Compression == 4 || (C.Compression == 3 && (C.T4Options & 1)))
    s.Fax.emplace(Width, C.FillOrder, C.Compression == 3 || (C.T4Options & 4) != 0);
  if (C.Compression == 5 || C.Compression == 8 || C.Compression == 32946) DecodeWholeStrip(C, s, rowLength);
}

// A strip whose compressed data cannot be decoded.
std::string StripDataReason(const TTIFFReaderContext& C, int32_t Row) {
  return "TIFF: the compressed data (compression " + std::to_string(C.Compression) + ") cannot be decoded at row " +
         std::to_string(Row);
}

// Decompresses row y of the strip into s.Out. False when the row cannot be had: an LZW error
// (Error set), or the strip's data (bytes, LZW or Deflate output) end before the row: rows the
// data do not reach are not decoded, however many the strip claims. Into, when given, is where
// PackBits rows go (RowLength bytes, no slack after them): the bitmap's own row, converted there.
bool DecompressRow(TTIFFReaderContext& C, TRowState& s, int32_t y, int32_t Width, int64_t RowLength,
                   bool& Error, uint8_t* Into = nullptr) {
  uint8_t* row = s.Row.data();
  s.Out = row;
  s.OutOwned = false;
  if (Into && C.Compression == 32773) {
    row = Into;
    s.Out = row;
    s.OutOwned = true;
  }
  switch (C.Compression) {
  case 1: {
    const int64_t at = int64_t(y) * RowLength;
    if (at >= s.Size) return false;
    if (at + RowLength <= s.Size && C.FillOrder == 1) {
      s.Out = s.Data + at;
    } else {
      // Bytes of the last row the strip does not hold read as zero. Fill order 2 reverses the
      // bits of every byte, whatever the depth of the samples.
      std::memset(row, 0, size_t(RowLength));
      if (at < s.Size) std::memcpy(row, s.Data + at, size_t(std::min(RowLength, s.Size - at)));
      if (C.FillOrder == 2)
        for (int64_t i = 0; i < RowLength; ++i)
          row[i] = IEReverseBitsTable[row[i]];
    }
    s.InPos = at + RowLength;
    break;
  }
  case 2: {
    const int64_t left = s.Size - s.InPos;
    if (left <= 0) return false;
    s.InPos += CCITTDecodeRLERow(row, s.Data + s.InPos, left, Width, C.FillOrder);
    break;
  }
  case 3:
    if (s.BitPos >= s.Size * 8) return false;
    if (C.T4Options & 1)
      s.BitPos = s.Fax->DecodeRow(row, s.Data, s.Size, s.BitPos);
    else
      s.BitPos = CCITTDecodeRow1D(row, s.Data, s.Size, Width, s.BitPos, C.FillOrder);
    break;
  case 4:
    if (s.BitPos >= s.Size * 8) return false;
    s.BitPos = s.Fax->DecodeRow(row, s.Data, s.Size, s.BitPos);
    break;
  case 5:
  case 8:
  case 32946: {
    const int64_t at = int64_t(y) * RowLength;
    if (at + RowLength > s.StripBytes) {
      // LZW: the row that met the decoding error fails. Deflate: rows past the inflated block
      // end the strip.
      Error = s.StripError;
      return false;
    }
    s.Out = s.Strip.data() + at;
    s.OutOwned = true;
    break;
  }
  case 32773: {
    if (s.InPos >= s.Size) return false;
    int64_t filled = 0;
    if (C.FillOrder == 2) {
      auto next = [&]() -> uint8_t { return IEReverseBitsTable[s.Data[s.InPos++]]; };
      while (filled < RowLength && s.InPos < s.Size) {
        const int8_t n = int8_t(next());
        if (n >= 0) {
          for (int32_t k = 0; k <= n && s.InPos < s.Size; ++k) {
            const uint8_t b = next();
            if (filled < RowLength) row[filled] = b;
            ++filled;
          }
        } else if (n != -128) {
          if (s.InPos >= s.Size) break;
          const uint8_t b = next();
          for (int32_t k = 0; k < 1 - n; ++k) {
            if (filled < RowLength) row[filled] = b;
            ++filled;
          }
        }
      }
    } else {
      // Whole runs at once; a run that crosses the row's end is consumed and cut, as above. Runs
      // are short: where the row buffer's slack and the data allow, they move in 16-byte blocks.
      const int64_t room = row == Into ? RowLength - 16 : int64_t(s.Row.size()) - 16;
      while (filled < RowLength && s.InPos < s.Size) {
        const int8_t n = int8_t(s.Data[s.InPos++]);
        if (n >= 0) {
          const int64_t count = std::min<int64_t>(int64_t(n) + 1, s.Size - s.InPos);
          const int64_t keep = std::min(count, RowLength - filled);
          if (keep == count && s.InPos + count + 16 <= s.Size && filled + count <= room) {
            for (int64_t k = 0; k < count; k += 16)
              std::memcpy(row + filled + k, s.Data + s.InPos + k, 16);
          } else {
            std::memcpy(row + filled, s.Data + s.InPos, size_t(keep));
          }
          s.InPos += count;
          filled += count;
        } else if (n != -128) {
          if (s.InPos >= s.Size) break;
          const uint8_t b = s.Data[s.InPos++];
          const int64_t count = 1 - int64_t(n);
          const int64_t keep = std::min(count, RowLength - filled);
          if (keep == count && filled + count <= room) {
            uint8_t block[16];
            std::memset(block, b, 16);
            for (int64_t k = 0; k < count; k += 16)
              std::memcpy(row + filled + k, block, 16);
          } else {
            std::memset(row + filled, b, size_t(keep));
          }
          filled += count;
        }
      }
    }
    if (filled < RowLength) std::memset(row + filled, 0, size_t(RowLength - filled));
    break;
  }
  default:
    break; // an unknown compression leaves the row buffer as it is
  }
  return true;
}

// Brings the row's samples to the depth the kernels read (V.Widen), into s.Wide.
void WidenRow(TTIFFReaderContext& C, const TTIFFConversion& V, TRowState& s, int32_t Width, bool SinglePlane) {
  if (V.Widen == twNone) return;
  const int64_t samples = SinglePlane ? Width : int64_t(Width) * C.SamplesPerPixel;
  const size_t need = size_t(samples * V.KernelBits / 8 + 16);
  if (s.Wide.size() < need) s.Wide.resize(need);
  TIFFWidenRow(V, C.LittleEndian, s.Out, samples, s.Wide.data());
  s.Out = s.Wide.data();
  s.OutOwned = false;
}

// Undoes predictor 2 or 3 on one row in place (into the row buffer).
void UndoPredictor(TTIFFReaderContext& C, TRowState& s, int32_t Width, bool SinglePlane) {
  if (C.Compression != 5 && C.Compression != 8 && C.Compression != 32946) return;
  if (C.Predictor != 2 && C.Predictor != 3) return;
  const int32_t B = C.BitsPerSample;
  const int32_t spp = SinglePlane ? 1 : C.SamplesPerPixel;
  const int64_t n = int64_t(Width) * spp;
  const int64_t bytes = n * B / 8;
  // Rows of a decoded strip are undone where they lie.
  uint8_t* row = s.OutOwned ? const_cast<uint8_t*>(s.Out) : s.Row.data();
  if (s.Out != row) {
    std::memcpy(row, s.Out, size_t(bytes));
    s.Out = row;
  }
  if (C.Predictor == 2) {
    // One running sum per channel, the values in the file's byte order.
    if (B == 8) {
      TIFFAccumulateBytes(row, n, spp);
    } else if (B == 16) {
      const bool le = C.LittleEndian;
      for (int64_t i = spp; i < n; ++i)
        IEPut16(row + 2 * i, uint16_t(IEGet16(row + 2 * i, le) + IEGet16(row + 2 * (i - spp), le)), le);
    } else if (B == 32) {
      const bool le = C.LittleEndian;
      for (int64_t i = spp; i < n; ++i)
        IEPut32(row + 4 * i, IEGet32(row + 4 * i, le) + IEGet32(row + 4 * (i - spp), le), le);
    }
    return;
  }
  if (C.SampleFormat != 3 || (B != 16 && B != 32 && B != 64)) return;
  // Floating point: bytes are differenced across the row, then stored as byte planes, most
  // significant first.
  TIFFUndoFloatPredictor(row, n, spp, B / 8, C.LittleEndian, B == 32, s.Planes);
}

// Compression 7: the whole strip or tile through the JPEG reader.
void DecodeJpegStrip(TTIFFReaderContext& C, TIEBitmap* Bitmap, int32_t Row, int32_t Col, const uint8_t* Data,
                     int64_t Size, int32_t Width, int32_t Rows, TProgressRec& Progress, bool Single) {
  TIOParams* p = C.RefParams;
  TMemoryStream strip;
  if (Size > 0) strip.WriteBuffer(Data, Size);
  strip.SetPosition(0);
  TMemoryStream tables;
  const bool hasTables = !C.JPEGTables.empty();
  if (hasTables) {
    tables.WriteBuffer(C.JPEGTables.data(), int64_t(C.JPEGTables.size()));
    tables.SetPosition(0);
  }
  TIEBitmap temp;
  temp.Allocate(std::max(Width, 1), std::max(Rows, 1), Bitmap->PixelFormat());
  TProgressRec local;
  TProgressRec* rec = &Progress;
  if (!Single) {
    ++C.val;
    IEDoProgressIfChanged(Progress, int32_t(IETrunc(C.val * C.per2)), C.lastPer);
    IEInitProgressRecNoEvent(Progress.Aborting, false, local);
    local.Reason = Progress.Reason;
    rec = &local;
  }
  // The JPEG reader writes these; the page keeps its own.
  const int32_t imageCount = p->ImageCount(), dpiX = p->DpiX(), dpiY = p->DpiY(), w = p->Width(),
                h = p->Height(), ow = p->OriginalWidth(), oh = p->OriginalHeight();
  const double exifX = p->EXIF_XResolution(), exifY = p->EXIF_YResolution();
  const int32_t bits = p->BitsPerSample(), samples = p->SamplesPerPixel();
  const TIOJPEGScale scale = p->JPEG_Scale();
  const bool thumb = p->JPEG_GetExifThumbnail();
  p->SetJPEG_Scale(ioJPEG_FULLSIZE);
  if (thumb) p->SetJPEG_GetExifThumbnail(false);
  const bool rawColor = hasTables && C.PhotometricInterpretation == 2;
  const bool invertCMYK = hasTables ? C.PhotometricInterpretation == 5 : true;
  const bool keep = int64_t(Row) + Rows < C.ImageHeight;
  try {
    ReadJpegFromStream(&strip, &temp, p,
                       {.TableStream = hasTables ? &tables : nullptr,
                        .RawColor = rawColor,
                        .InvertCMYK = invertCMYK,
                        .ReleaseColorTransform = false,
                        .ReadICCProfile = true,
                        .NativePixelFormat = p->NativePixelFormat(),
                        .Progress = rec,
                        .Engine = &C.jpgDecompressor,
                        .KeepEngine = keep});
  } catch (const EIEException& e) {
    IEFail(Progress, "TIFF: JPEG strip: " + std::string(e.what()));
    C.jpgDecompressor.reset();
  }
  const bool storedRGB = p->JPEG_ColorSpace() == ioJPEG_RGB;
  p->SetImageCount(imageCount);
  p->SetDpiX(dpiX);
  p->SetDpiY(dpiY);
  p->SetEXIFResolutionKeepDpi(exifX, exifY);
  p->SetWidth(w);
  p->SetHeight(h);
  p->SetOriginalWidth(ow);
  p->SetOriginalHeight(oh);
  p->SetBitsPerSample(bits);
  p->SetSamplesPerPixel(samples);
  p->SetJPEG_Scale(scale);
  if (thumb) p->SetJPEG_GetExifThumbnail(true);
  if (*Progress.Aborting) return;
  // Raw samples come in file order: R, G, B into B, G, R. An engine that recognised the stream as
  // RGB has already put them in place.
  if (rawColor && temp.PixelFormat() == ie24RGB &&
      !(storedRGB && GetGlobalSettings()->ActiveJPEGEngine(false) == ieenNative))
    for (int32_t y = 0; y < temp.Height(); ++y) {
      auto* r = static_cast<uint8_t*>(temp.GetScanLine(y));
      for (int32_t x = 0; x < temp.Width(); ++x)
        std::swap(r[3 * x], r[3 * x + 2]);
    }
  const int32_t cw = std::min({temp.Width(), Width, C.ImageWidth - Col, Bitmap->Width() - Col});
  const int32_t ch = std::min({temp.Height(), Rows, C.ImageHeight - Row, Bitmap->Height() - Row});
  if (cw > 0 && ch > 0 && temp.PixelFormat() == Bitmap->PixelFormat())
    temp.CopyRectTo(Bitmap, 0, 0, Col, Row, cw, ch);
}

// A row of YCbCr blocks (s.Out) as Lines image rows from Row: each pixel takes its luma sample
// and its block's Cb and Cr. False once Aborting is set.
bool ConvertYCbCrBlocks(TTIFFReaderContext& C, const TTIFFConversion& V, TIEBitmap* Bitmap, TRowState& s, int32_t Row,
                        int32_t Col, int32_t Width, int32_t Lines, TProgressRec& Progress, TRowsWritten& Written) {
  const int32_t h = C.YCbCrSubSampling[0], v = C.YCbCrSubSampling[1], block = h * v + 2;
  if (s.Wide.size() < size_t(Width) * 3) s.Wide.resize(size_t(Width) * 3);
  uint8_t* ycc = s.Wide.data();
  for (int32_t j = 0; j < Lines && Row + j < C.ImageHeight && Row + j < Bitmap->Height(); ++j) {
    for (int32_t x = 0; x < Width; ++x) {
      const uint8_t* b = s.Out + int64_t(x / h) * block;
      ycc[3 * x] = b[j * h + x % h];
      ycc[3 * x + 1] = b[h * v];
      ycc[3 * x + 2] = b[h * v + 1];
    }
    TIFFConvertChunkyRow(C, V, Bitmap, ycc, Row + j, Col, Width);
    Written.Wrote(Row + j);
    if (!C.RowProgress(Progress)) return false;
  }
  return true;
}

// Whether PackBits rows of 8-bit RGB may be unpacked straight into the bitmap and have red and
// blue swapped there: the kernel does nothing else and every row of the strip or tile at column
// Col lies inside the bitmap's row.
bool PackBitsIntoBitmap(const TTIFFReaderContext& C, const TTIFFConversion& V, TIEBitmap* Bitmap, int32_t Col,
                        int32_t Width, int64_t RowLength) {
  if (C.Compression != 32773 || V.Chunky != tclRGB8 || !V.BuiltIn || V.UseAlpha || V.Associated ||
      V.Widen != twNone || C.SamplesPerPixel != 3 || C.BitsPerSample != 8 || C.RowsPerUnit() != 1)
    return false;
  return Bitmap->PixelFormat() == ie24RGB && RowLength == int64_t(Width) * 3 && Col >= 0 &&
         int64_t(Col) + Width <= std::min(C.ImageWidth, Bitmap->Width());
}

// Bytes a pixel when the row kernel would only copy the decompressed row into the bitmap (8-bit
// black-is-zero grey into 8-bit grey; 8-bit palette indexes into a palette bitmap), else 0: such
// rows are copied here, with nothing between the row and the bitmap.
int32_t PlainCopyBytes(const TTIFFReaderContext& C, const TTIFFConversion& V, TIEPixelFormat Format) {
  if (V.Associated || V.UseAlpha || V.Widen != twNone || C.BitsPerSample != 8 || C.SamplesPerPixel != 1 ||
      C.RowsPerUnit() != 1 || C.SubsampledYCbCr())
    return 0;
  const bool grey = V.Chunky == tclGrey8 && Format == ie8g && C.PhotometricInterpretation == 1;
  return grey || (V.Chunky == tclPalette && Format == ie8p) ? 1 : 0;
}

// One chunky strip or tile of Rows rows of Width pixels at (Col, Row).
void DecodeStrip(TTIFFReaderContext& C, const TTIFFConversion& V, TIEBitmap* Bitmap, int32_t Row, int32_t Col,
                 const uint8_t* Data, int64_t Size, int32_t Width, int32_t Rows, TProgressRec& Progress,
                 bool Single, TRowState& s) {
  if (C.Compression == 7) {
    if (TIFFJpegKeepsComponents(C))
      TIFFDecodeJpegComponents(C, V, Bitmap, Row, Col, Data, Size, Width, Rows, Progress);
    else
      DecodeJpegStrip(C, Bitmap, Row, Col, Data, Size, Width, Rows, Progress, Single);
    return;
  }
  const int64_t rowLength = C.RowLength(Width);
  // Subsampled YCbCr decompresses rows of blocks, each of several image rows.
  const int32_t perUnit = C.RowsPerUnit(), units = (Rows + perUnit - 1) / perUnit;
  PrepareRowState(C, s, Data, Size, Width, units);
  const bool bilevel = TIFFIsBilevelCase(V);
  // What holds for every row, worked out once: tiles are narrow, their rows short.
  const int32_t lastRow = std::min(C.ImageHeight, Bitmap->Height());
  const bool blocks = perUnit > 1 || C.SubsampledYCbCr();
  const bool packInto = PackBitsIntoBitmap(C, V, Bitmap, Col, Width, rowLength);
  const int32_t plainPixel = PlainCopyBytes(C, V, Bitmap->PixelFormat());
  const int64_t plainBytes = int64_t(plainPixel) * std::min(Width, std::min(C.ImageWidth, Bitmap->Width()) - Col);
  TRowsWritten written{C, Row, Col};
  for (int32_t y = 0; y < units; ++y) {
    const int32_t row = Row + y * perUnit;
    if (row >= lastRow) break;
    if (bilevel && (C.Compression == 1 || C.Compression == 2 || C.Compression == 32773) &&
        s.InPos >= Size)
      break;
    bool error = false;
    uint8_t* into = packInto ? static_cast<uint8_t*>(Bitmap->GetScanLine(row)) + int64_t(Col) * 3 : nullptr;
    if (!DecompressRow(C, s, y, Width, rowLength, error, into)) {
      if (error) IEFail(Progress, StripDataReason(C, row));
      break;
    }
    if (blocks) {
      if (!ConvertYCbCrBlocks(C, V, Bitmap, s, row, Col, Width, std::min(perUnit, Rows - y * perUnit), Progress,
                              written))
        break;
      continue;
    }
    UndoPredictor(C, s, Width, false);
    if (plainBytes > 0) {
      std::memcpy(static_cast<uint8_t*>(Bitmap->GetScanLine(row)) + int64_t(Col) * plainPixel, s.Out,
                  size_t(plainBytes));
    } else {
      WidenRow(C, V, s, Width, false);
      TIFFConvertChunkyRow(C, V, Bitmap, const_cast<uint8_t*>(s.Out), row, Col, Width);
    }
    written.Wrote(row);
    if (!C.RowProgress(Progress)) break;
  }
}

void DecodePlanarStrip(TTIFFReaderContext& C, const TTIFFConversion& V, TIEBitmap* Bitmap, int32_t Row,
                       int32_t Col, std::vector<TStripBytes>& Planes, int32_t Width, int32_t Rows,
                       TProgressRec& Progress, std::vector<TRowState>& states) {
  const int64_t rowLength = C.RowLength(Width);
  const size_t n = Planes.size();
  for (size_t i = 0; i < n; ++i)
    PrepareRowState(C, states[i], Planes[i].Data, Planes[i].Size, Width, Rows);
  std::vector<uint8_t*> rows(n);
  TRowsWritten written{C, Row, Col};
  for (int32_t y = 0; y < Rows; ++y) {
    const int32_t row = Row + y;
    if (row >= C.ImageHeight || row >= Bitmap->Height()) break;
    size_t ended = 0;
    for (size_t i = 0; i < n; ++i) {
      bool error = false;
      if (!DecompressRow(C, states[i], y, Width, rowLength, error)) {
        if (error) {
          IEFail(Progress, StripDataReason(C, row));
          return;
        }
        // A plane whose data end gives zero rows while the other planes go on.
        std::fill(states[i].Row.begin(), states[i].Row.end(), 0);
        states[i].Out = states[i].Row.data();
        ++ended;
      } else {
        UndoPredictor(C, states[i], Width, true);
      }
      WidenRow(C, V, states[i], Width, true);
      rows[i] = const_cast<uint8_t*>(states[i].Out);
    }
    // Once every plane's data have ended, the strip's rows stop.
    if (ended == n) break;
    TIFFConvertPlanarRow(C, V, Bitmap, rows.data(), row, Col, Width);
    written.Wrote(row);
    if (!C.RowProgress(Progress)) return;
  }
}

int64_t At(const std::vector<int64_t>& v, size_t i) {
  return i < v.size() ? v[i] : 0;
}

// Uncompressed chunky strips read from a file are taken in pieces of about this many bytes: a
// page stored as one large strip needs no buffer (and no fresh memory) of its size.
constexpr int64_t kPieceBytes = 262144;

// Rows a piece of an uncompressed strip of Rows rows: the strip cut into equal pieces of at most
// kPieceBytes (at least a row each); Rows where the strip is read whole (a memory stream hands its
// bytes out without a copy; other compressions need the whole strip).
int32_t UncompressedPieceRows(const TTIFFReaderContext& C, int32_t Rows) {
  if (C.Compression != 1 || C.RowsPerUnit() != 1 || dynamic_cast<TCustomMemoryStream*>(C.Stream())) return Rows;
  const int64_t rowLength = std::max<int64_t>(C.RowLength(C.ImageWidth), 1);
  const int64_t pieces = (int64_t(Rows) * rowLength + kPieceBytes - 1) / kPieceBytes;
  if (pieces <= 1) return Rows;
  return int32_t(std::max<int64_t>((Rows + pieces - 1) / pieces, 1));
}

} // namespace

void ReadTIFFStrips(TTIFFReaderContext& C, TIEBitmap* Bitmap, TProgressRec& Progress) {
  const TTIFFConversion V = TIFFChooseConversion(C, Bitmap->PixelFormat());
  const size_t strips = C.StripOffsets.size();
  C.per1 = 100.0 / C.ImageHeight;
  C.per2 = 100.0 / double(strips);
  C.val = 0;
  const int32_t rps = std::max(C.RowsPerStrip, 1);
  // Bytes of a whole uncompressed strip (in rows of blocks for subsampled YCbCr).
  const int64_t stripLength = C.RowLength(C.ImageWidth) * ((rps + C.RowsPerUnit() - 1) / C.RowsPerUnit());
  if (C.PlanarConfiguration != 2) {
    TStripBytes bytes;
    TRowState state;
    const int32_t pieceRows = UncompressedPieceRows(C, rps);
    int32_t row = 0;
    for (size_t i = 0; i < strips && row < C.ImageHeight; ++i, row += rps) {
      int64_t count = At(C.StripByteCounts, i);
      if (C.Compression == 1 && count > 0 && count < stripLength) count = stripLength;
      CheckStartsInFile(C, C.StripOffsets[i], i, false);
      const int32_t rows = std::min(rps, C.ImageHeight - row);
      if (pieceRows < rows) {
        // Rows the file does not hold read as zero, as they do in a strip read whole.
        const int64_t rowLength = C.RowLength(C.ImageWidth);
        for (int32_t r = 0; r < rows && !*Progress.Aborting; r += pieceRows) {
          const int32_t n = std::min(pieceRows, rows - r);
          FetchBytes(C, C.StripOffsets[i] + r * rowLength, n * rowLength, bytes);
          DecodeStrip(C, V, Bitmap, row + r, 0, bytes.Data, bytes.Size, C.ImageWidth, n, Progress, false, state);
        }
      } else {
        FetchBytes(C, C.StripOffsets[i], count, bytes);
        if (bytes.Size <= 0) continue;
        DecodeStrip(C, V, Bitmap, row, 0, bytes.Data, bytes.Size, C.ImageWidth, rows, Progress, strips == 1,
                    state);
      }
      if (*Progress.Aborting) break;
    }
    return;
  }
  // Planar: strip s of each plane p is strip p x (strips per plane) + s.
  const int32_t planes = C.SamplesPerPixel;
  const size_t perPlane = strips / size_t(std::max(planes, 1));
  int32_t row = 0;
  std::vector<TStripBytes> bytes(static_cast<size_t>(planes));
  std::vector<TRowState> states(static_cast<size_t>(planes));
  for (size_t s = 0; s < perPlane && row < C.ImageHeight; ++s, row += rps) {
    for (int32_t p = 0; p < planes; ++p) {
      const size_t index = size_t(p) * perPlane + s;
      int64_t count = At(C.StripByteCounts, index);
      if (C.Compression == 1 && count > 0 && count < stripLength) count = stripLength;
      CheckStartsInFile(C, C.StripOffsets[index], index, false);
      FetchBytes(C, C.StripOffsets[index], count, bytes[size_t(p)]);
    }
    const int32_t rows = std::min(rps, C.ImageHeight - row);
    DecodePlanarStrip(C, V, Bitmap, row, 0, bytes, C.ImageWidth, rows, Progress, states);
    if (*Progress.Aborting) break;
  }
}

void ReadTIFFTiles(TTIFFReaderContext& C, TIEBitmap* Bitmap, TProgressRec& Progress, int32_t GetTile) {
  if (C.TileWidth <= 0 || C.TileLength <= 0) {
    IEFail(Progress, "TIFF: tiles of " + std::to_string(C.TileWidth) + " x " + std::to_string(C.TileLength) +
                         " are not read");
    return;
  }
  // One tile's pixels and samples pass the same limits as a page.
  IECheckImageSizeLimit(C.TileWidth, C.TileLength, "TIFF tile");
  TIFFCheckSampleLimit(C.TileWidth, C.TileLength, C.SamplesPerPixel, "TIFF tile");
  TTIFFConversion V = TIFFChooseConversion(C, Bitmap->PixelFormat());
  const bool planar = C.PlanarConfiguration == 2;
  // Planar tiles are read as the chunky rows their planes make, from any column.
  if (planar) V.Planar = tplInterleave;
  const int32_t planes = planar ? std::max(C.SamplesPerPixel, 1) : 1;
  const size_t tiles = C.TileOffsets.size() / size_t(planes);
  C.per1 = 100.0 / C.ImageHeight;
  C.per2 = 100.0 / double(tiles);
  C.val = 0;
  // Edge tiles are clipped to the page rather than decoded into an enlarged bitmap. Tile t of
  // plane p is tile p x (tiles per plane) + t.
  int32_t col = 0, row = 0;
  std::vector<TStripBytes> bytes(static_cast<size_t>(planes));
  std::vector<TRowState> states(static_cast<size_t>(planes));
  for (size_t i = GetTile >= 0 ? size_t(GetTile) : 0; i < tiles; ++i) {
    if (row >= C.ImageHeight) break;
    bool any = false;
    for (int32_t p = 0; p < planes; ++p) {
      const size_t index = size_t(p) * tiles + i;
      CheckStartsInFile(C, C.TileOffsets[index], index, true);
      FetchBytes(C, C.TileOffsets[index], At(C.TileByteCounts, index), bytes[size_t(p)]);
      any = any || bytes[size_t(p)].Size > 0;
    }
    const bool single = tiles == 1 || GetTile >= 0;
    if (planar && any)
      DecodePlanarStrip(C, V, Bitmap, row, col, bytes, C.TileWidth, C.TileLength, Progress, states);
    else if (any)
      DecodeStrip(C, V, Bitmap, row, col, bytes[0].Data, bytes[0].Size, C.TileWidth, C.TileLength, Progress,
                  single, states[0]);
    if (GetTile >= 0 || *Progress.Aborting) break;
    col += C.TileWidth;
    if (col >= C.ImageWidth) {
      col = 0;
      row += C.TileLength;
    }
  }
}
