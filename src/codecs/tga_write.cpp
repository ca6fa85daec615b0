// Targa writer.
#include <algorithm>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/bitmap_convert_copy.h"
#include "bitmap/quantizer.h"
#include "codecs/sample_form.h"
#include "codecs/tga.h"
#include "codecs/tga_format.h"
#include "core/rounding.h"
#include "core/settings.h"
#include "core/stream_io.h"
#include "io/io_params.h"
#include "platform/rtl/endian.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"

namespace {

// Run-length codes Count values of Unit bytes; packets never leave the row.
void EncodeRow(const uint8_t* Row, int64_t Count, int64_t Unit, std::vector<uint8_t>& Out) {
  Out.clear();
  // Values match when all Unit bytes agree, so a 24-bit pixel joins a run only if blue, green and
  // red are the same.
  auto same = [&](int64_t a, int64_t b) { return std::memcmp(Row + a * Unit, Row + b * Unit, size_t(Unit)) == 0; };
  int64_t i = 0;
  while (i < Count) {
    int64_t run = 1;
    // A packet's low seven bits hold the length less one, so 128 values is the most it can carry.
    while (i + run < Count && run < 128 && same(i, i + run))
      ++run;
    if (run >= 2) {
      Out.push_back(uint8_t(0x80 | (run - 1)));
      Out.insert(Out.end(), Row + i * Unit, Row + (i + 1) * Unit);
      i += run;
      continue;
    }
    // The value at i is known to differ from the next one, or to be the last, so a raw packet
    // starts with one value. With Unit 1, the row 5 5 5 7 9 becomes 0x82 5, then 0x01 7 9.
    int64_t n = 1;
    while (i + n < Count && n < 128) {
      // Stops before a pair of equal values, so that the next turn of the outer loop codes it as a
      // run.
      if (i + n + 1 < Count && same(i + n, i + n + 1)) break;
      ++n;
    }
    Out.push_back(uint8_t(n - 1));
    Out.insert(Out.end(), Row + i * Unit, Row + (i + n) * Unit);
    i += n;
  }
}

// Texts of the extension area hold 40 bytes and their 0.
void PutText(uint8_t* Dst, const std::string& S) {
  // No terminator is written here: Dst must lie in a zeroed block, as the extension buffer does.
  std::memcpy(Dst, S.data(), std::min<size_t>(S.size(), 40));
}

class TTGAWriter {
public:
  TTGAWriter(TStream* S, TIOParams* P, TProgressRec& Progress, bool& Aborting)
      : fStream(S), fParams(P), fProgress(Progress), fAborting(Aborting) {}

  void Run(TIEBitmap* Bitmap) {
    // The footer's offset counts from here, so an image may start anywhere in the stream.
    const int64_t start = fStream->Position();
    // Owns a converted bitmap that src may point to, so it has to live until the rows are written.
    std::unique_ptr<TIEBitmap> copy;
    // One sample of any depth is written as 8 bits, grey or colour-mapped: other readers refuse
    // maps of fewer bits an index, and 1-bit grey. The palette holds up to 256 colours exactly.
    const TIEWriteForm form =
        IEWriteForm(Bitmap, fParams, TIEFormatRoom{.PaletteFrom = 1, .AlphaChannel = true});
    int32_t depth = form.SamplesPerPixel == 1 ? 8 : 24;
    TIEBitmap* alpha = nullptr;
    if (depth == 24 && Bitmap->HasAlphaChannel()) {
      depth = 32;
      alpha = Bitmap->AlphaChannel();
      // This changes the caller's parameters and must come before rle is read below: WriteRows
      // never packs 32-bit rows, and the header's type has to agree with that.
      fParams->SetTGA_Compressed(false);
    }
    // 1 bit asked for is black and white, in grey; fewer bits otherwise are fewer colours.
    const int32_t bits = std::clamp(form.BitsPerSample, 1, 8);
    const bool blackAndWhite = depth == 8 && bits == 1 && !form.Palette;
    TIEBitmap* src = Bitmap;
    if (blackAndWhite) {
      TRGB dark{}, light{};
      src = IEOneBitBitmap(src, dark, light, copy);
    }
    // The quantizer's row mapping and the row copies below take TRGB pixels, so a 1-bit source is
    // widened first.
    src = IEBitmapInFormat(src, {ie24RGB}, ie24RGB, copy);
    const int32_t w = src->Width(), h = src->Height();
    // The header has 16 bits for each side. The test stands before the first write, so a refused
    // image adds nothing to the stream.
    if (w > 65535 || h > 65535) {
      IEFail(fProgress, "TGA: size " + std::to_string(w) + " x " + std::to_string(h) + " is above 65535");
      return;
    }
    const bool rle = fParams->TGA_Compressed();
    const bool grey = depth == 8 && (fParams->TGA_GrayLevel() || blackAndWhite);
    std::vector<TRGB> palette(256, TRGB{0, 0, 0});
    if (depth == 8) {
      // Asking for 4 bits gives the quantizer 16 entries; the other 240 stay black, and the map is
      // still written with all 256.
      const int32_t n = blackAndWhite ? 256 : 1 << bits;
      fQuantizer = std::make_unique<TIEQuantizer>(src, std::span<TRGB>(palette.data(), size_t(n)), n);
      fParams->InitColorMap(256, palette.data());
    }

    std::string id = fParams->TGA_Descriptor();
    // The length byte also counts the terminating 0, so 254 characters make 255, the most it can
    // hold. An empty text gives length 1 and a single 0 byte.
    if (id.size() > 254) id.resize(254);
    uint8_t hb[kTGAHeaderSize] = {};
    hb[0] = uint8_t(id.size() + 1);
    const bool mapped = depth == 8 && !grey;
    hb[1] = mapped ? 1 : 0;
    // Types are 1 mapped, 2 true colour and 3 grey; adding 8 marks run-length coding, so packed
    // grey is 11.
    hb[2] = uint8_t((grey ? 3 : mapped ? 1 : 2) + (rle ? 8 : 0));
    if (mapped) {
      IEPutLE16(hb + 5, 256);
      hb[7] = 24;
    }
    IEPutLE16(hb + 8, uint16_t(fParams->TGA_XPos()));
    IEPutLE16(hb + 10, uint16_t(fParams->TGA_YPos()));
    IEPutLE16(hb + 12, uint16_t(w));
    IEPutLE16(hb + 14, uint16_t(h));
    hb[16] = uint8_t(depth);
    hb[17] = uint8_t(0x20 | (depth == 32 ? 8 : 0));
    IESafeStreamWrite(fStream, fAborting, hb, kTGAHeaderSize);
    IESafeStreamWrite(fStream, fAborting, id.c_str(), int64_t(id.size()) + 1);
    if (mapped) {
      std::vector<uint8_t> map(3 * palette.size());
      for (size_t i = 0; i < palette.size(); ++i) {
        map[3 * i] = palette[i].b;
        map[3 * i + 1] = palette[i].g;
        map[3 * i + 2] = palette[i].r;
      }
      IESafeStreamWrite(fStream, fAborting, map.data(), int64_t(map.size()));
    }
    WriteRows(src, alpha, depth, rle, grey, palette);
    // The extension has to follow the rows, since it takes its own offset from the stream
    // position.
    WriteExtension(start, depth == 32);
  }

private:
  void WriteRows(TIEBitmap* Src, TIEBitmap* Alpha, int32_t Depth, bool Rle, bool Grey,
                 const std::vector<TRGB>& Palette) {
    const int64_t w = Src->Width(), h = Src->Height();
    const int64_t unit = Depth / 8;
    std::vector<uint8_t> row(size_t(w * unit)), packed;
    // Grey level of each palette index, worked out once here instead of for each pixel.
    std::vector<uint8_t> grey(256);
    for (int i = 0; i < 256; ++i)
      grey[size_t(i)] = uint8_t(GetGlobalSettings()->RGBToGray(Palette[size_t(i)]));
    int32_t last = -1;
    // Every row is written even after an abort request, so the file stays whole.
    for (int64_t y = 0; y < h; ++y) {
      IEDoProgressIfChanged(fProgress, int32_t(y * 100 / h), last);
      const void* s = Src->GetScanLine(int32_t(y));
      const auto* px = static_cast<const TRGB*>(s);
      switch (Depth) {
      case 8:
        // Gives one palette index per pixel; for a grey file these are then replaced by their
        // levels, as no map is stored.
        fQuantizer->MapRow(px, row.data(), w);
        if (Grey)
          for (auto& v : row)
            v = grey[v];
        break;
      case 24:
        // The length is w * 3 bytes, so any padding at the end of the scan line stays out of the
        // file.
        std::memcpy(row.data(), s, row.size());
        break;
      default: {
        // Alpha is not null here: Run sets depth 32 only together with the alpha bitmap.
        const auto* a = static_cast<const uint8_t*>(Alpha->GetScanLine(int32_t(y)));
        for (int64_t x = 0; x < w; ++x) {
          row[size_t(4 * x)] = px[x].b;
          row[size_t(4 * x + 1)] = px[x].g;
          row[size_t(4 * x + 2)] = px[x].r;
          row[size_t(4 * x + 3)] = a[x];
        }
        break;
      }
      }
      if (Rle && (Depth == 8 || Depth == 24)) {
        EncodeRow(row.data(), w, unit, packed);
        IESafeStreamWrite(fStream, fAborting, packed.data(), int64_t(packed.size()));
      } else {
        IESafeStreamWrite(fStream, fAborting, row.data(), int64_t(row.size()));
      }
    }
  }

  void WriteExtension(int64_t Start, bool Alpha) {
    const int64_t at = fStream->Position() - Start;
    // Fields not set below stay zero, and the texts rely on this for their terminators.
    uint8_t e[kTGAExtensionSize] = {};
    IEPutLE16(e, uint16_t(kTGAExtensionSize));
    PutText(e + 2, fParams->TGA_Author());
    PutText(e + 379, fParams->TGA_ImageName());
    uint16_t y = 0, mo = 0, d = 0, hh = 0, mi = 0, s = 0, ms = 0;
    const TDateTime dt = fParams->TGA_Date();
    // A date outside this range is not decoded, and its fields are written as zeros.
    if (dt >= 1.0 && dt < 2958466.0) {
      DecodeDate(dt, y, mo, d);
      DecodeTime(dt, hh, mi, s, ms);
    }
    IEPutLE16(e + 367, mo);
    IEPutLE16(e + 369, d);
    IEPutLE16(e + 371, y);
    IEPutLE16(e + 373, hh);
    IEPutLE16(e + 375, mi);
    IEPutLE16(e + 377, s);
    const TRGB k = fParams->TGA_Background();
    e[471] = k.r;
    e[472] = k.g;
    e[473] = k.b;
    // Ratios are stored as a numerator over 10000: 1.5 becomes 15000. Negative values give 0, and
    // anything above 6.5535 is cut to 65535.
    auto ratio = [](double v) { return uint16_t(std::clamp<int64_t>(IETrunc(v * 10000.0), 0, 65535)); };
    IEPutLE16(e + 474, ratio(fParams->TGA_AspectRatio()));
    IEPutLE16(e + 476, 10000);
    IEPutLE16(e + 478, ratio(fParams->TGA_Gamma()));
    IEPutLE16(e + 480, 10000);
    // Readers that follow the attributes type keep an alpha channel that is zero everywhere.
    e[kTGAAttributesType] = Alpha ? 3 : 0;
    IESafeStreamWrite(fStream, fAborting, e, kTGAExtensionSize);
    uint8_t f[kTGAFooterSize] = {};
    // The four bytes after this offset stay 0, meaning there is no developer directory.
    IEPutLE32(f, uint32_t(at));
    std::memcpy(f + 8, kTGASignature, sizeof kTGASignature);
    IESafeStreamWrite(fStream, fAborting, f, kTGAFooterSize);
  }

  // Set for 8-bit output only; Run makes it before WriteRows uses it.
  std::unique_ptr<TIEQuantizer> fQuantizer;
  TStream* fStream;
  TIOParams* fParams;
  TProgressRec& fProgress;
  bool& fAborting;
};

} // namespace

void WriteTGAStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* IOParams, TProgressRec& Progress) {
  TAbortFlagScope scope(Progress);
  bool& aborting = *Progress.Aborting;
  // Cleared first, so that the test at the end does not see a flag left by an earlier operation.
  aborting = false;
  if (!Stream || !Bitmap || !IOParams || Bitmap->IsEmpty()) {
    IEFail(Progress, "TGA: there is no image to write");
    return;
  }
  if (Bitmap->PixelFormat() != ie24RGB && Bitmap->PixelFormat() != ie1g) {
    IEFail(Progress, "TGA: cannot write pixel format " + IEPixelFormatName(Bitmap->PixelFormat()) +
                         " (ie1g and ie24RGB are written)");
    return;
  }
  // Standard exceptions from the conversion or the stream end here and are reported through
  // Progress, not passed to the caller.
  try {
    TTGAWriter(Stream, IOParams, Progress, aborting).Run(Bitmap);
  } catch (const std::exception& e) {
    IEFail(Progress, IEFormatReason("TGA", e.what()));
  }
  if (aborting) IEFailReason(Progress, "TGA: the stream did not take all the data written");
}
