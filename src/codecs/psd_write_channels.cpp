// Photoshop writer: the channel image data of layers and of the merged image.
#include <algorithm>
#include <cstring>

#include "bitmap/alpha_compose.h"
#include "bitmap/bitmap.h"
#include "bitmap/bitmap_convert_copy.h"
#include "codecs/psd.h"
#include "codecs/psd_format.h"
#include "codecs/psd_write_internal.h"
#include "platform/rtl/endian.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"

TPSDOut::TPSDOut(TStream* S, bool PSB) : fStream(S), fPSB(PSB), fStart(S->Position()) {}

int64_t TPSDChannelWriter::RowBytes(int64_t Width) const {
  if (fDepth == 1) return (Width + 7) / 8;
  return Width * (fDepth / 8);
}

void TPSDChannelWriter::Size(int64_t Bytes) {
  // Room for the widest row this bitmap, its alpha or its mask writes, and PackBits' worst case.
  if (int64_t(fRow.size()) < Bytes) fRow.resize(size_t(Bytes));
  const int64_t packed = Bytes + (Bytes + 127) / 128;
  if (int64_t(fPacked.size()) < packed) fPacked.resize(size_t(packed));
}

void TPSDChannelWriter::BeginTable(int64_t Entries) {
  fCounts.assign(size_t(Entries) * (fOut.PSB() ? 4 : 2), 0);
  fOut.Put(fCounts.data(), int64_t(fCounts.size()));
}

void TPSDChannelWriter::EndTable(int64_t TablePos) {
  fOut.PatchBytes(TablePos, fCounts.data(), int64_t(fCounts.size()));
}

void TPSDChannelWriter::EmitRow(int64_t N, size_t Index) {
  int64_t n = 0;
  PSDPackBitsEncode(fRow.data(), N, fPacked.data(), n);
  if (fOut.PSB()) {
    IEPutBE32(&fCounts[Index * 4], uint32_t(n));
  } else {
    // Cannot happen within 30,000 a side, but a wrong count would corrupt the whole document.
    if (n > 65535) throw EIEException("PSD: an encoded row exceeds 65535 bytes; save it as \".psb\"");
    IEPutBE16(&fCounts[Index * 2], uint16_t(n));
  }
  fOut.Put(fPacked.data(), n);
}

int64_t TPSDChannelWriter::GatherColor(TIEBitmap* B, int32_t C, int32_t Y) {
  const int64_t w = B->Width();
  const auto* src = static_cast<const uint8_t*>(B->GetScanLine(Y));
  uint8_t* d = fRow.data();
  const int32_t cc = B->ChannelCount();
  if (fDepth == 1) {
    const int64_t n = (w + 7) / 8;
    // A set bit is white in our bitmaps and black in the file.
    for (int64_t i = 0; i < n; ++i)
      d[i] = uint8_t(~src[i]);
    return n;
  }
  if (fDepth == 16) {
    const auto* s = reinterpret_cast<const uint16_t*>(src) + C;
    for (int64_t x = 0; x < w; ++x, s += cc, d += 2)
      IEPutBE16(d, *s);
    return w * 2;
  }
  const TIEPixelFormat pf = B->PixelFormat();
  int32_t off = C;
  if ((pf == ie24RGB || pf == ie32RGB) && C < 3) off = 2 - C;
  const uint8_t* s = src + off;
  if (cc == 1) {
    std::memcpy(d, src, size_t(w));
  } else if (pf == ieCIELab && C > 0) {
    // Our a and b are signed; the file keeps them offset by 128.
    for (int64_t x = 0; x < w; ++x, s += cc)
      d[x] = uint8_t(*s + 128);
  } else {
    for (int64_t x = 0; x < w; ++x, s += cc)
      d[x] = *s;
  }
  return w;
}

int64_t TPSDChannelWriter::GatherPlane(TIEBitmap* Src, int32_t Y, int64_t Width) {
  // Rows beyond the plane's own width or height read as 0.
  const int64_t have = (Y < Src->Height()) ? std::min<int64_t>(Width, Src->Width()) : 0;
  const auto* s = have > 0 ? static_cast<const uint8_t*>(Src->GetScanLine(Y)) : nullptr;
  uint8_t* d = fRow.data();
  if (fDepth == 16) {
    for (int64_t x = 0; x < Width; ++x)
      IEPutBE16(d + 2 * x, uint16_t((x < have ? s[x] : 0) * 257));
    return Width * 2;
  }
  if (fDepth != 8) throw EIEException("PSD: a 1-bit layer cannot carry transparency or a mask");
  if (have > 0) std::memcpy(d, s, size_t(have));
  std::memset(d + have, 0, size_t(Width - have));
  return Width;
}

void TPSDChannelWriter::WritePlane(TIEBitmap* Src, int64_t Width, int64_t Height, int64_t LengthPos) {
  const int64_t start = fOut.Position();
  fOut.U16(psdPackBits);
  const int64_t table = fOut.Position();
  BeginTable(Height);
  for (int32_t y = 0; y < Height; ++y)
    EmitRow(GatherPlane(Src, y, Width), size_t(y));
  EndTable(table);
  fOut.PatchLen(LengthPos, uint64_t(fOut.Position() - start));
}

void TPSDChannelWriter::WriteLayer(TIEBitmap* B, TIEBitmap* Mask, const std::vector<int64_t>& Table) {
  const int64_t w = B->Width(), h = B->Height();
  // Masks are grey levels; another format is written from a grey copy.
  std::unique_ptr<TIEBitmap> mask8;
  if (Mask) Mask = IEBitmapInFormat(Mask, {ie8g}, ie8g, mask8);
  const int64_t planeUnit = fDepth == 16 ? 2 : 1;
  Size(std::max({RowBytes(w), w * planeUnit, Mask ? Mask->Width() * planeUnit : 0, int64_t(1)}));
  size_t k = 0;
  if (B->HasAlphaChannel()) WritePlane(B->AlphaChannel(), w, h, Table.at(k++));
  for (int32_t c = 0; c < B->ChannelCount(); ++c) {
    const int64_t start = fOut.Position();
    fOut.U16(psdPackBits);
    const int64_t table = fOut.Position();
    BeginTable(h);
    for (int32_t y = 0; y < h; ++y)
      EmitRow(GatherColor(B, c, y), size_t(y));
    EndTable(table);
    fOut.PatchLen(Table.at(k++), uint64_t(fOut.Position() - start));
  }
  if (Mask) WritePlane(Mask, Mask->Width(), Mask->Height(), Table.at(k++));
}

// Readers take the colours of a transparent merged image of 8-bit RGB as composed over white and
// take the white back out (grey they show as stored; 16-bit colour our reader keeps as stored).
void TPSDChannelWriter::MatteRow(const uint8_t* Alpha, int64_t Width) {
  uint8_t* d = fRow.data();
  for (int64_t x = 0; x < Width; ++x) {
    const uint32_t a = Alpha[x];
    d[x] = IEComposeOnBackground(d[x], 255, int32_t(a));
  }
}

void TPSDChannelWriter::WriteMerged(TIEBitmap* B, bool Alpha) {
  const int64_t w = B->Width(), h = B->Height();
  const int32_t cc = B->ChannelCount();
  const int32_t all = cc + (Alpha ? 1 : 0);
  TIEBitmap* alpha = Alpha ? B->AlphaChannel() : nullptr;
  const bool matte = alpha && fMode == psdRGB && fDepth == 8;
  Size(std::max<int64_t>({RowBytes(w), Alpha ? w * (fDepth / 8) : 0, 1}));
  fOut.U16(psdPackBits);
  const int64_t table = fOut.Position();
  BeginTable(h * all);
  for (int32_t c = 0; c < cc; ++c) {
    for (int32_t y = 0; y < h; ++y) {
      const int64_t n = GatherColor(B, c, y);
      if (matte) MatteRow(static_cast<const uint8_t*>(alpha->GetScanLine(y)), w);
      EmitRow(n, size_t(int64_t(c) * h + y));
    }
    if (OnProgress) OnProgress(int32_t(int64_t(c) * 100 / all));
  }
  if (alpha)
    for (int32_t y = 0; y < h; ++y)
      EmitRow(GatherPlane(alpha, y, w), size_t(int64_t(cc) * h + y));
  EndTable(table);
}
