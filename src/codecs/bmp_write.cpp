// BMP writer: 1-, 4-, 8-, 24- and 32-bit files with the OS/2 core, OS/2 2.x or Windows info
// header, uncompressed or RLE4 / RLE8. The headers are written first with placeholders and
// filled in once the pixel data is out, so the rows stream straight from the bitmap.
#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/bitmap_convert_copy.h"
#include "bitmap/color_reduce.h"
#include "bitmap/quantizer.h"
#include "codecs/bmp.h"
#include "codecs/bmp_format.h"
#include "codecs/sample_form.h"
#include "core/resolution.h"
#include "core/rounding.h"
#include "core/stream_io.h"
#include "io/io_params.h"
#include "platform/gui/colors.h"
#include "platform/rtl/streams.h"

namespace {

constexpr TRGB kBlack{0, 0, 0};
constexpr TRGB kWhite{255, 255, 255};

// One object writes one image. Run settles the bit depth, the header kind and the row length, and
// the other methods read these from the fields, so none of them may run before it. Control then
// passes to one row writer per depth. Each adds what it writes to fDataBytes, from which the
// second header pass takes its sizes.
class TBMPWriter {
public:
  // Without a caller's abort flag, fAbort points at the object's own fLocalAbort, so a copied
  // writer would still point into the first one.
  TBMPWriter(TStream* Stream, TIEBitmap* Bitmap, TIOParams* IOParams, bool HandleTransparency,
             TProgressRec& Progress)
      : S(Stream), B(Bitmap), P(IOParams), fHandleTransparency(HandleTransparency), fProgress(Progress),
        fAbort(Progress.Aborting ? Progress.Aborting : &fLocalAbort) {}

  void Run();
  bool Aborted() const { return *fAbort; }

private:
  void Write(const void* Data, int64_t Count);
  int32_t ChooseBitCount() const;
  void WriteHeaders(bool Final);
  bool ReportRow(int32_t k);
  void WritePalette(const TRGB* Colors, int32_t Count);
  void WriteIndexed();
  void WriteOneBit();
  void WriteDirect(TIEBitmap* Src);
  void WriteThirtyTwo();
  void WriteIndexRow(const uint8_t* Indexes, std::vector<uint8_t>& Buffer);

  TStream* S;
  // Borrowed from the caller until Run redirects it to fMerged; everything after that reads pixels
  // through this pointer.
  TIEBitmap* B;
  TIOParams* P;
  bool fHandleTransparency;
  TProgressRec& fProgress;
  bool fLocalAbort = false;
  bool* fAbort;

  std::unique_ptr<TIEBitmap> fMerged; // the image merged onto white, when its alpha is dropped
  int64_t fStart = 0;
  int32_t fW = 0, fH = 0, fBits = 0;
  bool fCore = false, fRLE = false;
  int32_t fHeaderSize = 0;
  // fOffset counts from fStart, not from the beginning of the stream. fRowLen is the padded length
  // of an uncompressed row: 5 pixels at 24 bits take 15 bytes, stored as 16.
  int64_t fOffset = 0, fRowLen = 0, fDataBytes = 0;
  // Starts at -1 so that 0 percent already counts as a change.
  int32_t fLastPer = -1;
};

// Does nothing once the abort flag is set, so callers can issue several writes in a row and test
// the flag only where they loop or finish.
void TBMPWriter::Write(const void* Data, int64_t Count) {
  if (Count > 0 && !Aborted()) IESafeStreamWrite(S, *fAbort, Data, Count);
}

// A requested 1 or 4 bits per sample wins whatever the sample count, while 8 bits needs one sample
// per pixel. With 8 bits and three samples the result is 24, or 32 if the bitmap has alpha.
int32_t TBMPWriter::ChooseBitCount() const {
  const int32_t bps = P->BitsPerSample();
  int32_t bits = B->HasAlphaChannel() ? 32 : 24;
  if (bps == 1 || bps == 4)
    bits = bps;
  else if (P->SamplesPerPixel() == 1)
    bits = 8;
  if (bits > 8 || !IEMayWidenSampleForm(P)) return bits;
  // A palette depth left by loading another file: the palettes keep any colours, none keeps
  // alpha. What they cannot hold widens the file.
  const TIEWriteForm w =
      IEWriteForm(B, P, TIEFormatRoom{.PaletteFrom = 1, .AlphaChannel = fHandleTransparency});
  if (w.Alpha) return 32;
  if (w.SamplesPerPixel != 1) return 24;
  // Widening never lowers the depth already chosen: a form of 4 bits against a choice of 8 stays
  // at 8.
  return w.Widened ? std::max(w.BitsPerSample, bits) : bits;
}

// Both passes must write the same number of bytes, since the second lands on top of the first and
// the palette or pixels follow directly.
void TBMPWriter::WriteHeaders(bool Final) {
  const int64_t fileSize = Final ? fOffset + fDataBytes : 0;
  uint8_t fh[IEBMP_FILEHEADER_SIZE] = {};
  IEPutLE16(fh, IEBMP_MAGIC);
  // A size beyond 32 bits is held at the maximum instead of wrapping to a small number.
  IEPutLE32(fh + 2, uint32_t(std::min<int64_t>(fileSize, UINT32_MAX)));
  IEPutLE32(fh + 10, Final ? uint32_t(fOffset) : 0);
  Write(fh, sizeof fh);
  const uint16_t bits = Final ? uint16_t(fBits) : 0;
  // Zeroed at the OS/2 2.x size, so the fields of that longer header that are not set below go out
  // as zeros.
  uint8_t h[IEBMP_OS2V2HEADER_SIZE] = {};
  if (fCore) {
    IEPutLE32(h, IEBMP_COREHEADER_SIZE);
    IEPutLE16(h + 4, uint16_t(fW));
    IEPutLE16(h + 6, uint16_t(fH));
    IEPutLE16(h + 8, 1);
    IEPutLE16(h + 10, bits);
    return Write(h, IEBMP_COREHEADER_SIZE);
  }
  static constexpr uint32_t important[] = {2, 16, 256, 16777216, 1};
  const int32_t which = fBits == 1 ? 0 : fBits == 4 ? 1 : fBits == 8 ? 2 : fBits == 24 ? 3 : 4;
  IEPutLE32(h, uint32_t(fHeaderSize));
  IEPutLE32(h + 4, uint32_t(fW));
  // A positive height means bottom-up rows, which is why each row writer starts from scan line fH
  // - 1.
  IEPutLE32(h + 8, uint32_t(fH));
  IEPutLE16(h + 12, 1);
  IEPutLE16(h + 14, bits);
  IEPutLE32(h + 16, fRLE ? (fBits == 8 ? IEBI_RLE8 : IEBI_RLE4) : IEBI_RGB);
  IEPutLE32(h + 20, Final ? uint32_t(std::min<int64_t>(fDataBytes, UINT32_MAX)) : 0);
  IEPutLE32(h + 24, uint32_t(IEDpiToPixelsPerMetre(P->DpiX())));
  IEPutLE32(h + 28, uint32_t(IEDpiToPixelsPerMetre(P->DpiY())));
  // Must agree with the number of entries passed to WritePalette: 16 at 4 bits, and 0 for 24 and
  // 32 bits, which have no palette.
  IEPutLE32(h + 32, fBits <= 8 ? (1u << fBits) : 0);
  IEPutLE32(h + 36, important[which]);
  Write(h, fHeaderSize);
}

// Returns false when the row loop must stop. The flag is tested again after the progress call, so
// an abort raised during it takes effect before the row is written. With 200 rows per1 is 0.5, and
// row 50 reports 25 percent.
bool TBMPWriter::ReportRow(int32_t k) {
  if (Aborted()) return false;
  return IEDoProgressIfChanged(fProgress, int32_t(IETrunc(k * fProgress.per1)), fLastPer) && !Aborted();
}

// Entries are stored blue, green, red. The fourth byte, absent in the core form, stays zero from
// the buffer's fill. Null Colors gives an all-black palette.
void TBMPWriter::WritePalette(const TRGB* Colors, int32_t Count) {
  const int32_t entry = fCore ? 3 : 4;
  std::vector<uint8_t> buf(size_t(Count * entry), 0);
  for (int32_t i = 0; i < Count; ++i) {
    const TRGB c = Colors ? Colors[i] : kBlack;
    buf[size_t(i * entry)] = c.b;
    buf[size_t(i * entry + 1)] = c.g;
    buf[size_t(i * entry + 2)] = c.r;
  }
  Write(buf.data(), int64_t(buf.size()));
}

void TBMPWriter::Run() {
  if (!S || !B || !P || B->IsEmpty()) {
    *fAbort = true;
    IEFail(fProgress, "BMP: there is no image to write");
    return;
  }
  if (B->HasAlphaChannel() && !fHandleTransparency) {
    // The caller's bitmap keeps its alpha: the merge happens on a copy.
    fMerged = std::make_unique<TIEBitmap>(B);
    // Has to come before ChooseBitCount, which would otherwise still see the alpha channel and
    // pick 32 bits by default.
    fMerged->RemoveAlphaChannel(true, clWhite);
    B = fMerged.get();
  }
  // The image may begin in the middle of a stream, so the return to the headers goes to this
  // position and not to zero.
  fStart = S->Position();
  fW = B->Width();
  fH = B->Height();
  fBits = ChooseBitCount();
  // The core header holds 16-bit sizes: a larger image gets the info header rather than a
  // size cut to its low bits.
  fCore = P->BMP_Version() == ioBMP_BMOS2V1 && fW <= 65535 && fH <= 65535;
  fHeaderSize = fCore ? IEBMP_COREHEADER_SIZE
                      : (P->BMP_Version() == ioBMP_BMOS2V2 ? IEBMP_OS2V2HEADER_SIZE : IEBMP_INFOHEADER_SIZE);
  // The core header has no compression field, and RLE exists here for 4 and 8 bits only; in other
  // cases the request is passed over and the rows go out uncompressed.
  fRLE = !fCore && P->BMP_Compression() == ioBMP_RLE && (fBits == 4 || fBits == 8);
  const int64_t entries = fBits <= 8 ? (int64_t(1) << fBits) : 0;
  // With an 8-bit image and the info header this is 14 + 40 + 256 * 4 = 1078; with the core header
  // it is 14 + 12 + 256 * 3 = 794.
  fOffset = IEBMP_FILEHEADER_SIZE + fHeaderSize + entries * (fCore ? 3 : 4);
  WriteHeaders(false);
  fProgress.per1 = 100.0 / fH;
  fRowLen = IEBMPRowLength(fW, fBits);
  switch (fBits) {
  case 1:
    WriteOneBit();
    break;
  case 4:
  case 8:
    WriteIndexed();
    break;
  case 32:
    WriteThirtyTwo();
    break;
  default: {
    std::unique_ptr<TIEBitmap> copy;
    WriteDirect(IEBitmapInFormat(B, {ie24RGB}, ie24RGB, copy));
    break;
  }
  }
  // After an abort the placeholder headers stay in the stream.
  if (Aborted()) return;
  const int64_t end = S->Position();
  S->Seek(fStart, soBeginning);
  WriteHeaders(true);
  // Puts the stream back behind the image, so whatever the caller writes next does not overwrite
  // the palette or pixels.
  S->Seek(end, soBeginning);
}

// Rows that already have the file's layout (1 and 24 bits) go from the bitmap to the stream.
void TBMPWriter::WriteDirect(TIEBitmap* Src) {
  std::vector<uint8_t> pad;
  // Bitmap rows may be aligned differently from the file's. A longer one is cut to fRowLen; a
  // shorter one is copied into a zeroed buffer, whose tail becomes the padding.
  const bool fits = Src->RowLen() >= fRowLen;
  if (!fits) pad.assign(size_t(fRowLen), 0);
  for (int32_t k = 0; k < fH; ++k) {
    if (!ReportRow(k)) return;
    const auto* row = static_cast<const uint8_t*>(Src->GetScanLine(fH - 1 - k));
    if (fits) {
      Write(row, fRowLen);
    } else {
      std::memcpy(pad.data(), row, size_t(Src->RowLen()));
      Write(pad.data(), fRowLen);
    }
    fDataBytes += fRowLen;
  }
}

// A bitmap that is not ie1g first goes through the two-colour conversion, which keeps its own
// colours as the palette. If that yields nothing, a copy is reduced to ie1g with black as index 0
// and white as index 1. The palette is also left in the parameters' colour map.
void TBMPWriter::WriteOneBit() {
  P->InitColorMap(2, nullptr);
  std::unique_ptr<TIEBitmap> conv;
  TIEBitmap* src = B;
  TRGB pal[2] = {kBlack, kWhite};
  if (B->PixelFormat() != ie1g) {
    TRGB dark = kBlack, light = kWhite;
    conv = _IEConvertTwoColorsTo1Bit(B, dark, light);
    if (conv) {
      pal[0] = dark;
      pal[1] = light;
    } else {
      conv = std::make_unique<TIEBitmap>(B);
      conv->SetPixelFormat(ie1g);
    }
    src = conv.get();
  }
  P->ColorMap()[0] = pal[0];
  P->ColorMap()[1] = pal[1];
  WritePalette(pal, 2);
  WriteDirect(src);
}

// Takes one index per byte, whatever the file's depth. RLE rows vary in length and end with their
// own marker, so the data size grows by the real buffer length, not by fRowLen.
void TBMPWriter::WriteIndexRow(const uint8_t* Indexes, std::vector<uint8_t>& Buffer) {
  Buffer.clear();
  if (fRLE) {
    if (fBits == 8)
      IEEncodeRLE8Row(Indexes, fW, Buffer);
    else
      IEEncodeRLE4Row(Indexes, fW, Buffer);
  } else {
    Buffer.assign(size_t(fRowLen), 0);
    if (fBits == 8) {
      std::memcpy(Buffer.data(), Indexes, size_t(fW));
    } else {
      // The left pixel of a pair takes the high half: indexes 3 and 10 give 0x3A. The OR relies on
      // the buffer having just been zeroed.
      for (int32_t x = 0; x < fW; ++x)
        Buffer[size_t(x >> 1)] |= (x & 1) ? uint8_t(Indexes[x] & 15) : uint8_t((Indexes[x] & 15) << 4);
    }
  }
  Write(Buffer.data(), int64_t(Buffer.size()));
  fDataBytes += int64_t(Buffer.size());
}

void TBMPWriter::WriteIndexed() {
  const int32_t n = 1 << fBits;
  std::unique_ptr<TIEBitmap> copy;
  TIEBitmap* src = IEBitmapInFormat(B, {ie8p, ie8g, ie24RGB}, ie24RGB, copy);
  P->InitColorMap(n, nullptr);
  // The quantizer works on the parameters' colour map through the span, so the map must be
  // initialised before this line and written to the file only after it.
  TIEQuantizer q(src, std::span<TRGB>(P->ColorMap(), size_t(n)), n);
  WritePalette(P->ColorMap(), n);
  // ie8p indexes that a 4-bit palette cannot hold go to the nearest of its colours.
  std::vector<uint8_t> remap(256);
  // A table over all 256 byte values saves a colour search per pixel. In a 4-bit file index 7
  // stays 7, while index 20 is looked up by its palette colour.
  for (int32_t i = 0; i < 256; ++i) {
    if (src->PixelFormat() == ie8p)
      remap[size_t(i)] = i < n ? uint8_t(i) : uint8_t(q.GetNearestRGBIndex(src->GetPalette(i)));
    else // ie8g: the grey ramp's index of each level (the identity at 8 bits)
      remap[size_t(i)] = uint8_t(q.GetNearestRGBIndex(TRGB{uint8_t(i), uint8_t(i), uint8_t(i)}));
  }
  std::vector<uint8_t> idx(static_cast<size_t>(fW)), out;
  for (int32_t k = 0; k < fH && !Aborted(); ++k) {
    if (!ReportRow(k)) return;
    const void* row = src->GetScanLine(fH - 1 - k);
    if (src->PixelFormat() == ie24RGB) {
      q.MapRow(static_cast<const TRGB*>(row), idx.data(), fW);
    } else {
      const auto* r = static_cast<const uint8_t*>(row);
      for (int32_t x = 0; x < fW; ++x)
        idx[size_t(x)] = remap[r[x]];
    }
    WriteIndexRow(idx.data(), out);
  }
  // The end-of-bitmap marker follows the last row's end of line and counts towards the data size
  // in the header.
  if (fRLE && !Aborted()) {
    const uint8_t eob[2] = {0, 1};
    Write(eob, 2);
    fDataBytes += 2;
  }
}

void TBMPWriter::WriteThirtyTwo() {
  std::unique_ptr<TIEBitmap> copy;
  TIEBitmap* src = IEBitmapInFormat(B, {ie24RGB}, ie24RGB, copy);
  // Alpha is taken from B, not from src, which may be a converted 24-bit copy.
  TIEBitmap* alpha = fHandleTransparency ? B->AlphaChannelOpt() : nullptr;
  std::vector<uint8_t> buf(size_t(fRowLen), 0);
  for (int32_t k = 0; k < fH; ++k) {
    if (!ReportRow(k)) return;
    const int32_t y = fH - 1 - k;
    const auto* row = static_cast<const TRGB*>(src->GetScanLine(y));
    // Copy the colours before asking for the alpha row: a file-stored bitmap hands out one row at a time.
    for (int32_t x = 0; x < fW; ++x) {
      buf[size_t(4 * x)] = row[x].b;
      buf[size_t(4 * x + 1)] = row[x].g;
      buf[size_t(4 * x + 2)] = row[x].r;
      // Opaque by default; replaced below only when there is an alpha bitmap to read.
      buf[size_t(4 * x + 3)] = 255;
    }
    if (alpha) {
      const auto* a = static_cast<const uint8_t*>(alpha->GetScanLine(y));
      for (int32_t x = 0; x < fW; ++x)
        buf[size_t(4 * x + 3)] = a[x];
    }
    Write(buf.data(), fRowLen);
    fDataBytes += fRowLen;
  }
}

} // namespace

// Failure is reported through Progress and the abort flag, as nothing is returned. A flag already
// set on entry means that no byte is written.
void WriteBMPStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* IOParams, bool HandleTransparency,
                    TProgressRec& Progress) {
  TBMPWriter writer(Stream, Bitmap, IOParams, HandleTransparency, Progress);
  writer.Run();
  if (writer.Aborted()) IEFailReason(Progress, "BMP: the stream did not take all the data written");
}
