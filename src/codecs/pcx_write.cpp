// PCX writer and its run-length coder.
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/bitmap_convert_copy.h"
#include "bitmap/quantizer.h"
#include "codecs/pcx.h"
#include "codecs/pcx_format.h"
#include "codecs/sample_form.h"
#include "core/stream_io.h"
#include "io/io_params.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"

// Encodes Count samples, starting at Source[Offset] and Stride apart, and returns the number of
// bytes written. Dest must hold 2 * Count + 1 bytes, since lone values of 0xC0 and above double in
// size. Example: 5, 5, 5, 0xC8 becomes C3 05 C1 C8.
int64_t PCXRunLengthEncodeRow(uint8_t* Dest, const uint8_t* Source, int64_t Count, int64_t Stride, int64_t Offset) {
  int64_t out = 0;
  int64_t i = 0;
  auto at = [&](int64_t k) { return Source[Offset + k * Stride]; };
  while (i < Count) {
    const uint8_t v = at(i);
    int64_t run = 1;
    // Six bits hold the length, so a run stops at 63 and a longer one continues as a new run.
    while (i + run < Count && run < 63 && at(i + run) == v)
      ++run;
    // A lone byte of 0xC0 or above would be read back as a count, so it goes out as a run of one.
    if (run > 1 || v >= 0xC0) {
      Dest[out++] = uint8_t(0xC0 | run);
      Dest[out++] = v;
    } else {
      Dest[out++] = v;
    }
    i += run;
  }
  // An odd row gets one zero byte, to match the even BytesPerLine in the header.
  if (Count & 1) Dest[out++] = 0;
  return out;
}

namespace {

// Writes one image: the header, the rows plane by plane and, at 8 bits, the palette at the end.
// fAborting refers to the caller's flag; once it is set, the row loop ends.
class TPCXWriter {
public:
  TPCXWriter(TStream* S, TIOParams* P, TProgressRec& Progress, bool& Aborting)
      : fStream(S), fParams(P), fProgress(Progress), fAborting(Aborting) {}

  void Run(TIEBitmap* Bitmap) {
    const int32_t form = FormDepth(Bitmap);
    // This changes the caller's own parameter object, not a copy.
    if (fParams->SamplesPerPixel() > 3) fParams->SetSamplesPerPixel(3);
    TPCXHeader h;
    TIEBitmap* src = Bitmap;
    // Owns the bitmap a conversion makes while src points at the one to read, so it has to live
    // until the last row is written.
    std::unique_ptr<TIEBitmap> copy;
    int32_t depth;
    if (form == 1) {
      depth = 1;
      TRGB dark{0, 0, 0}, light{255, 255, 255};
      src = IEOneBitBitmap(src, dark, light, copy);
      // Colour 0 is the light one and set bits are dark: readers that ignore the header palette
      // of bilevel files take a set bit for black.
      SetEntry(h, 0, light);
      SetEntry(h, 1, dark);
    } else {
      depth = form;
      src = IEBitmapInFormat(src, {ie24RGB}, ie24RGB, copy);
    }
    if (depth != 1 && depth != 4 && depth != 8 && depth != 24) {
      IEFail(fProgress, "PCX: cannot write pixel format " + IEPixelFormatName(Bitmap->PixelFormat()) + " as " +
                            std::to_string(fParams->BitsPerSample()) + " bits x " +
                            std::to_string(fParams->SamplesPerPixel()) + " samples (1, 4, 8 or 24 bits are written)");
      return;
    }
    const int64_t w = src->Width(), ht = src->Height();
    // XMax and YMax store the size less one in 16 bits, hence the limit of 65536.
    if (w < 1 || ht < 1 || w > 65536 || ht > 65536) {
      IEFail(fProgress, "PCX: size " + std::to_string(w) + " x " + std::to_string(ht) + " is outside 1..65536");
      return;
    }
    std::vector<TRGB> palette(256, TRGB{0, 0, 0});
    std::unique_ptr<TIEQuantizer> quantizer;
    // Bytes of a plane's row that carry pixels, before padding: at 4 bits, 5 pixels take 3.
    int64_t meaningful = w;
    h.Planes = 1;
    h.BitsPerPixel = 8;
    switch (depth) {
    case 1:
      h.BitsPerPixel = 1;
      meaningful = (w + 7) / 8;
      break;
    case 4:
      h.BitsPerPixel = 4;
      meaningful = (w + 1) / 2;
      // Has to be built before the entries are copied, because it receives palette as the place
      // for its colours.
      quantizer = std::make_unique<TIEQuantizer>(src, std::span<TRGB>(palette.data(), 16), 16);
      for (int i = 0; i < 16; ++i)
        SetEntry(h, i, palette[size_t(i)]);
      break;
    case 8:
      quantizer = std::make_unique<TIEQuantizer>(src, std::span<TRGB>(palette), 256);
      break;
    default:
      h.Planes = 3;
      h.PaletteInfo = 0;
      break;
    }
    const bool rle = fParams->PCX_Compression() == ioPCX_RLE;
    h.Version = uint8_t(fParams->PCX_Version());
    h.Encoding = rle ? 1 : 0;
    h.XMax = uint16_t(w - 1);
    h.YMax = uint16_t(ht - 1);
    h.HRes = uint16_t(fParams->DpiX());
    h.VRes = uint16_t(fParams->DpiY());
    const int64_t bpl = (meaningful + 1) & ~int64_t(1);
    // With 8 bits per sample the widest row is 65534 pixels: 65535 would be rounded up to 65536,
    // one more than the field holds.
    if (bpl > 0xFFFF) {
      IEFail(fProgress, "PCX: " + std::to_string(bpl) + " bytes per line do not fit the header");
      return;
    }
    h.BytesPerLine = uint16_t(bpl);
    uint8_t hb[kPCXHeaderSize];
    h.Write(hb);
    // The size and line length refusals come before this first write, so they leave the stream as
    // it was.
    IESafeStreamWrite(fStream, fAborting, hb, kPCXHeaderSize);

    // Each plane takes bpl bytes in line; packed leaves room for all of them doubling.
    std::vector<uint8_t> line(size_t(bpl) * 3 + 1, 0), packed(size_t(bpl) * 3 * 2 + 8), idx(static_cast<size_t>(w));
    int32_t last = -1;
    for (int64_t y = 0; y < ht && !fAborting; ++y) {
      if (!IEDoProgressIfChanged(fProgress, int32_t(y * 100 / ht), last)) return;
      const void* row = src->GetScanLine(int32_t(y));
      switch (depth) {
      case 1:
        // Inverted to match the header palette, where 0 is light. ReadPCXStream sees the brighter
        // entry 0 and turns the bits back.
        for (int64_t i = 0; i < meaningful; ++i)
          line[size_t(i)] = uint8_t(~static_cast<const uint8_t*>(row)[i]);
        break;
      case 4:
        quantizer->MapRow(static_cast<const TRGB*>(row), idx.data(), w);
        // Needed for each row because the indexes are or-ed in. The first pixel takes the high
        // half: indexes 3 and 10 give 0x3A.
        std::memset(line.data(), 0, size_t(bpl));
        for (int64_t x = 0; x < w; ++x)
          line[size_t(x / 2)] |= uint8_t((idx[size_t(x)] & 15) << ((x & 1) ? 0 : 4));
        break;
      case 8:
        quantizer->MapRow(static_cast<const TRGB*>(row), line.data(), w);
        break;
      default: {
        const auto* p = static_cast<const TRGB*>(row);
        for (int64_t x = 0; x < w; ++x) {
          line[size_t(x)] = p[x].r;
          line[size_t(bpl + x)] = p[x].g;
          line[size_t(2 * bpl + x)] = p[x].b;
        }
        break;
      }
      }
      for (int32_t k = 0; k < h.Planes; ++k) {
        uint8_t* plane = line.data() + k * bpl;
        if (rle) {
          // Encoding plane by plane keeps runs from crossing into the next plane. Only the
          // meaningful bytes go in; the encoder adds the padding byte itself.
          const int64_t n = PCXRunLengthEncodeRow(packed.data(), plane, meaningful, 1, 0);
          IESafeStreamWrite(fStream, fAborting, packed.data(), n);
        } else {
          std::memset(plane + meaningful, 0, size_t(bpl - meaningful));
          IESafeStreamWrite(fStream, fAborting, plane, bpl);
        }
      }
    }
    // Byte 12 announces the palette. The 768 bytes after it must be the last ones written, because
    // the reader finds them by counting back from the end.
    if (depth == 8 && !fAborting) {
      uint8_t tail[769];
      tail[0] = 12;
      for (int i = 0; i < 256; ++i) {
        tail[1 + 3 * i] = palette[size_t(i)].r;
        tail[2 + 3 * i] = palette[size_t(i)].g;
        tail[3 + 3 * i] = palette[size_t(i)].b;
      }
      IESafeStreamWrite(fStream, fAborting, tail, sizeof tail);
    }
  }

private:
  // The depth written, 1, 4, 8 or 24 bits: the form asked for (widened to what the image holds
  // while a load left it), other one-sample depths as an 8-bit palette, other colour as 24 bits.
  int32_t FormDepth(TIEBitmap* Bitmap) const {
    const TIEWriteForm f = IEWriteForm(Bitmap, fParams, TIEFormatRoom{.PaletteFrom = 4});
    if (f.SamplesPerPixel > 1) return 24;
    // A one-sample form of 2 bits, for instance, is written as 8.
    return f.BitsPerSample == 1 || f.BitsPerSample == 4 ? f.BitsPerSample : 8;
  }

  static void SetEntry(TPCXHeader& H, int I, TRGB C) {
    H.Palette[size_t(3 * I)] = C.r;
    H.Palette[size_t(3 * I + 1)] = C.g;
    H.Palette[size_t(3 * I + 2)] = C.b;
  }

  TStream* fStream;
  TIOParams* fParams;
  TProgressRec& fProgress;
  bool& fAborting;
};

} // namespace

void WritePCXStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* IOParams, TProgressRec& Progress) {
  TAbortFlagScope scope(Progress);
  bool& aborting = *Progress.Aborting;
  // A flag left set by an earlier operation would end the row loop before its first row.
  aborting = false;
  if (!Stream || !Bitmap || !IOParams || Bitmap->IsEmpty()) {
    IEFail(Progress, "PCX: there is no image to write");
    return;
  }
  try {
    TPCXWriter(Stream, IOParams, Progress, aborting).Run(Bitmap);
  } catch (const std::exception& e) {
    IEFail(Progress, IEFormatReason("PCX", e.what()));
  }
  // Run returns normally when it finds the flag set, so the failure has to be reported here.
  if (aborting) IEFailReason(Progress, "PCX: the stream did not take all the data written");
}
