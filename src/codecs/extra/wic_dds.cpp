// DirectDraw Surface for the codec bridge: our own reader (uncompressed masks, BC1 to BC3) and
// writer (32-bit BGRA).
#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "codecs/extra/dds_format.h"
#include "codecs/extra/wic_source.h"
#include "core/image_size_limit.h"
#include "core/file_types.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"

namespace {

uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
// Appends the value low byte first, whatever the byte order of the machine, as the counterpart of
// le32.
void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

[[noreturn]] void bad(const std::string& what) {
  throw EIEException("DDS: " + what);
}

// A short read counts as a damaged file, so code after this call can rely on a full buffer.
void readExact(TStream* Stream, void* Buffer, int64_t Count) {
  if (Stream->Read(Buffer, Count) != Count) bad("the file is truncated");
}

enum TLayout { lyUncompressed, lyBC1, lyBC2, lyBC3 };

// The header fields plus what readHeader concludes from them. The decoding functions go by Layout,
// Alpha and Luminance and do not look at the pixel format flags again.
struct TSurface {
  dds::THeader H;
  TLayout Layout = lyUncompressed;
  bool Alpha = false;
  bool Luminance = false;
};

// For the uncompressed formats this also fills in BitCount and Masks, because a DX10 header names
// the layout by number. Masks run red, green, blue, alpha, so that decodeUncompressed needs no
// case of its own for these formats.
TLayout layoutOfDXGI(uint32_t Dxgi, TSurface& S) {
  switch (Dxgi) {
  case dds::DXGI_BC1_UNORM:
  case dds::DXGI_BC1_UNORM_SRGB:
    return lyBC1;
  case dds::DXGI_BC2_UNORM:
  case dds::DXGI_BC2_UNORM_SRGB:
    return lyBC2;
  case dds::DXGI_BC3_UNORM:
  case dds::DXGI_BC3_UNORM_SRGB:
    return lyBC3;
  case dds::DXGI_R8G8B8A8_UNORM:
  case dds::DXGI_R8G8B8A8_UNORM_SRGB:
    S.H.BitCount = 32;
    S.H.Masks[0] = 0xFF, S.H.Masks[1] = 0xFF00, S.H.Masks[2] = 0xFF0000, S.H.Masks[3] = 0xFF000000;
    return lyUncompressed;
  case dds::DXGI_B8G8R8A8_UNORM:
  case dds::DXGI_B8G8R8A8_UNORM_SRGB:
  case dds::DXGI_B8G8R8X8_UNORM:
    S.H.BitCount = 32;
    S.H.Masks[0] = 0xFF0000, S.H.Masks[1] = 0xFF00, S.H.Masks[2] = 0xFF;
    // A zero alpha mask marks the fourth byte as padding, and readHeader then leaves Alpha false.
    S.H.Masks[3] = Dxgi == dds::DXGI_B8G8R8X8_UNORM ? 0 : 0xFF000000;
    return lyUncompressed;
  default:
    bad("DXGI format " + std::to_string(Dxgi) + " is not supported");
  }
}

// Leaves the stream on the first byte of pixel data, behind the DX10 extension if there is one.
// The decoder's constructor takes that position as fData.
TSurface readHeader(TStream* Stream) {
  uint8_t h[4 + dds::kHeaderSize];
  readExact(Stream, h, sizeof h);
  if (le32(h) != dds::kMagic || le32(h + 4) != dds::kHeaderSize) bad("not a DirectDraw Surface");
  // The offsets below count from the header's size field, after the four magic bytes.
  const uint8_t* p = h + 4;
  TSurface s;
  s.H.Flags = le32(p + 4);
  s.H.Height = le32(p + 8);
  s.H.Width = le32(p + 12);
  s.H.PFFlags = le32(p + 76);
  s.H.FourCC = le32(p + 80);
  s.H.BitCount = le32(p + 84);
  for (int i = 0; i < 4; ++i) s.H.Masks[i] = le32(p + 88 + 4 * i);
  if (s.H.PFFlags & dds::DDPF_FOURCC) {
    switch (s.H.FourCC) {
    case dds::kDXT1:
      s.Layout = lyBC1;
      break;
    case dds::kDXT2:
    case dds::kDXT3:
      s.Layout = lyBC2;
      break;
    case dds::kDXT4:
    case dds::kDXT5:
      s.Layout = lyBC3;
      break;
    case dds::kDX10: {
      uint8_t x[dds::kDX10Size];
      readExact(Stream, x, sizeof x);
      s.Layout = layoutOfDXGI(le32(x), s);
      break;
    }
    default:
      bad("compression " + std::to_string(s.H.FourCC) + " is not supported");
    }
    // Block layouts are treated as having alpha throughout, since even BC1 can hold transparent
    // pixels. This also guarantees the four-byte pixels that decodeBlocks writes.
    s.Alpha = s.Layout != lyUncompressed || s.H.Masks[3] != 0;
  } else {
    if (s.H.BitCount != 8 && s.H.BitCount != 16 && s.H.BitCount != 24 && s.H.BitCount != 32)
      bad(std::to_string(s.H.BitCount) + " bits per pixel are not supported");
    // Without an alpha flag the fourth mask may hold anything, so it is cleared before Alpha is
    // derived from it.
    if (!(s.H.PFFlags & dds::DDPF_ALPHAPIXELS) && !(s.H.PFFlags & dds::DDPF_ALPHA)) s.H.Masks[3] = 0;
    // An alpha-only surface has no colour; zero masks make channel return 0, which gives black
    // pixels with the stored alpha.
    if (s.H.PFFlags & dds::DDPF_ALPHA) s.H.Masks[0] = s.H.Masks[1] = s.H.Masks[2] = 0;
    s.Luminance = (s.H.PFFlags & dds::DDPF_LUMINANCE) != 0;
    s.Alpha = s.H.Masks[3] != 0;
  }
  // Later code casts both sizes to int32_t, so larger values must stop here.
  if (s.H.Width == 0 || s.H.Height == 0 || s.H.Width > 0x7FFFFFFF || s.H.Height > 0x7FFFFFFF)
    bad("the size " + std::to_string(s.H.Width) + " x " + std::to_string(s.H.Height) + " is not valid");
  return s;
}

// Counts the first image alone. Partial blocks count as whole ones: a 5 x 5 BC1 surface has 2 * 2
// blocks of 8 bytes, 32 in all.
int64_t surfaceBytes(const TSurface& S) {
  const int64_t w = S.H.Width, h = S.H.Height;
  if (S.Layout == lyUncompressed) return (w * S.H.BitCount + 7) / 8 * h;
  return ((w + 3) / 4) * ((h + 3) / 4) * (S.Layout == lyBC1 ? 8 : 16);
}

// One channel of an uncompressed pixel scaled to 8 bits.
uint8_t channel(uint32_t Pixel, uint32_t Mask) {
  // Without this return an empty mask would make max zero and the division below would fail.
  if (!Mask) return 0;
  const int shift = std::countr_zero(Mask);
  const uint64_t max = uint64_t(Mask) >> shift;
  // Adding max / 2 rounds to nearest. With mask 0xF800 the maximum is 31, and a stored 16 gives
  // (16 * 255 + 15) / 31 = 132. The product needs 64 bits when the mask is wide.
  return static_cast<uint8_t>(((uint64_t(Pixel & Mask) >> shift) * 255 + max / 2) / max);
}

void decodeUncompressed(const TSurface& S, const uint8_t* Data, TIEWICImage& Out) {
  const int32_t bytes = static_cast<int32_t>(S.H.BitCount / 8);
  // Rows are taken as tightly packed, in agreement with surfaceBytes; the pitch field of the
  // header is not consulted.
  const int64_t pitch = int64_t(S.H.Width) * bytes;
  for (int32_t y = 0; y < Out.Height; ++y) {
    const uint8_t* s = Data + pitch * y;
    uint8_t* d = Out.Row(y);
    for (int32_t x = 0; x < Out.Width; ++x, s += bytes) {
      uint32_t v = 0;
      for (int32_t b = 0; b < bytes; ++b) v |= uint32_t(s[b]) << (8 * b);
      if (Out.Format == wicpf8bppGray) {
        d[x] = channel(v, S.H.Masks[0]);
        continue;
      }
      const uint8_t r = channel(v, S.H.Masks[0]);
      const int n = Out.Format == wicpf32bppBGRA ? 4 : 3;
      uint8_t* px = d + n * x;
      // Luminance surfaces keep their single value under the first mask, so it is repeated for
      // blue and green.
      px[0] = S.Luminance ? r : channel(v, S.H.Masks[2]);
      px[1] = S.Luminance ? r : channel(v, S.H.Masks[1]);
      px[2] = r;
      if (n == 4) px[3] = channel(v, S.H.Masks[3]);
    }
  }
}

// Repeats the top bits in the low ones so that the full range is reached: red 31 becomes 248 | 7 =
// 255, and 16 becomes 128 | 4 = 132.
void expand565(uint16_t c, uint32_t* rgb) {
  const uint32_t r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
  rgb[0] = (r << 3) | (r >> 2);
  rgb[1] = (g << 2) | (g >> 4);
  rgb[2] = (b << 3) | (b >> 2);
}

// The 4 x 4 colours of a BC1 block as BGRA; FourColour forces the opaque mode (BC2, BC3).
void colourBlock(const uint8_t* B, bool FourColour, uint8_t Px[16][4]) {
  const uint16_t c0 = static_cast<uint16_t>(B[0] | B[1] << 8), c1 = static_cast<uint16_t>(B[2] | B[3] << 8);
  uint32_t p[4][4] = {};
  expand565(c0, p[0]);
  expand565(c1, p[1]);
  // The order of the two stored colours selects the mode in BC1, so they are compared as raw
  // 16-bit values before any expansion.
  const bool four = FourColour || c0 > c1;
  for (int i = 0; i < 3; ++i) {
    if (four) {
      // The two extra colours lie at thirds: between 255 and 0 they are 170 and 85.
      p[2][i] = (2 * p[0][i] + p[1][i]) / 3;
      p[3][i] = (p[0][i] + 2 * p[1][i]) / 3;
    } else {
      p[2][i] = (p[0][i] + p[1][i]) / 2;
      p[3][i] = 0;
    }
  }
  p[0][3] = p[1][3] = p[2][3] = 255;
  // In three-colour mode the last entry is transparent black.
  p[3][3] = four ? 255 : 0;
  // Two bits per pixel, lowest bits first, running left to right and then down.
  const uint32_t idx = le32(B + 4);
  for (int k = 0; k < 16; ++k) {
    const uint32_t* c = p[(idx >> (2 * k)) & 3];
    Px[k][0] = static_cast<uint8_t>(c[2]);
    Px[k][1] = static_cast<uint8_t>(c[1]);
    Px[k][2] = static_cast<uint8_t>(c[0]);
    Px[k][3] = static_cast<uint8_t>(c[3]);
  }
}

void explicitAlpha(const uint8_t* B, uint8_t Px[16][4]) {
  for (int k = 0; k < 16; ++k) {
    // Even pixels use the low half of the byte, odd ones the high half. Multiplying by 17
    // stretches 0..15 to 0..255 exactly.
    const uint8_t nib = (B[k / 2] >> (4 * (k & 1))) & 15;
    Px[k][3] = static_cast<uint8_t>(nib * 17);
  }
}

void interpolatedAlpha(const uint8_t* B, uint8_t Px[16][4]) {
  uint32_t a[8] = {B[0], B[1]};
  // The order of the end values again selects the mode. With 255 and 0 there are six steps between
  // them, the first 6 * 255 / 7 = 218; otherwise there are four steps, plus fixed entries for 0
  // and 255.
  if (a[0] > a[1]) {
    for (int i = 1; i < 7; ++i) a[i + 1] = ((7 - i) * a[0] + i * a[1]) / 7;
  } else {
    for (int i = 1; i < 5; ++i) a[i + 1] = ((5 - i) * a[0] + i * a[1]) / 5;
    a[6] = 0;
    a[7] = 255;
  }
  // Sixteen indices of three bits fill 48 bits and cross byte borders, so they are gathered into
  // one integer first.
  uint64_t bits = 0;
  for (int i = 0; i < 6; ++i) bits |= uint64_t(B[2 + i]) << (8 * i);
  for (int k = 0; k < 16; ++k) Px[k][3] = static_cast<uint8_t>(a[(bits >> (3 * k)) & 7]);
}

void decodeBlocks(const TSurface& S, const uint8_t* Data, TIEWICImage& Out) {
  const int32_t bw = static_cast<int32_t>((S.H.Width + 3) / 4), bh = static_cast<int32_t>((S.H.Height + 3) / 4);
  const int32_t size = S.Layout == lyBC1 ? 8 : 16;
  uint8_t px[16][4];
  for (int32_t by = 0; by < bh; ++by)
    for (int32_t bx = 0; bx < bw; ++bx) {
      const uint8_t* b = Data + (int64_t(by) * bw + bx) * size;
      // The colour half is the last 8 bytes of a block, which for BC1 is the whole block. It must
      // be decoded before the alpha half, because it writes alpha for all sixteen pixels.
      colourBlock(b + size - 8, S.Layout != lyBC1, px);
      if (S.Layout == lyBC2) explicitAlpha(b, px);
      if (S.Layout == lyBC3) interpolatedAlpha(b, px);
      for (int k = 0; k < 16; ++k) {
        const int32_t x = bx * 4 + (k & 3), y = by * 4 + (k >> 2);
        // Blocks on the right and bottom edges can reach past the image. At width 5 the second
        // block contributes one column.
        if (x < Out.Width && y < Out.Height) std::memcpy(Out.Row(y) + 4 * x, px[k], 4);
      }
    }
}

// Parses the header on construction, so an unsuitable stream throws there, and reads pixels when
// Frame is called. The stream is not owned and must outlive the decoder.
class TIEDDSDecoder : public TIEWICDecoder {
public:
  explicit TIEDDSDecoder(TStream* Stream) : fStream(Stream), fBase(Stream->Position()) {
    fSurface = readHeader(Stream);
    fData = Stream->Position();
  }
  int32_t FileType() const override { return iofDDS; }
  std::string FriendlyName() const override { return IEWICDecoderName(iofDDS); }
  int32_t FrameCount() override { return 1; }
  void Frame(int32_t Index, TIEWICImage& Out) override {
    if (Index != 0) throw EIEException("WIC Failure: Error getting frame");
    const TSurface& s = fSurface;
    IECheckImageSizeLimit(s.H.Width, s.H.Height, "DDS");
    const int64_t need = surfaceBytes(s);
    // Comparing with what the stream still holds avoids allocating a large buffer for a header
    // that promises too much.
    if (need > fStream->Size() - fData) bad("the file is truncated");
    std::vector<uint8_t> data(static_cast<size_t>(need));
    // Seeking each time lets Frame be called repeatedly, wherever the stream was left.
    fStream->SetPosition(fData);
    readExact(fStream, data.data(), need);
    const TIEWICPixelFormat f = s.Alpha                                 ? wicpf32bppBGRA
                                : s.Luminance && s.Layout == lyUncompressed ? wicpf8bppGray
                                                                        : wicpf24bppBGR;
    Out.Allocate(static_cast<int32_t>(s.H.Width), static_cast<int32_t>(s.H.Height), f);
    if (s.Layout == lyUncompressed)
      decodeUncompressed(s, data.data(), Out);
    else
      decodeBlocks(s, data.data(), Out);
  }

private:
  TStream* fStream;
  int64_t fBase;
  int64_t fData = 0;
  TSurface fSurface;
};

// Begin has to come before the first WriteRow, as it writes the header and sets the row length.
// Rows then follow in order from the top, unpadded.
class TIEDDSEncoder : public TIEWICEncoder {
public:
  explicit TIEDDSEncoder(TStream* Stream) : fStream(Stream) {}
  std::string FriendlyName() const override { return "DDS Encoder"; }
  bool Accepts(TIEWICPixelFormat Format) const override { return Format == wicpf32bppBGRA; }
  // The pixel format is ignored because Accepts admits a single one. The header comes to 32 values
  // of four bytes, 128 bytes with the magic.
  void Begin(int32_t Width, int32_t Height, TIEWICPixelFormat, double, double) override {
    std::vector<uint8_t> h;
    put32(h, dds::kMagic);
    put32(h, dds::kHeaderSize);
    put32(h, dds::DDSD_CAPS | dds::DDSD_HEIGHT | dds::DDSD_WIDTH | dds::DDSD_PITCH | dds::DDSD_PIXELFORMAT);
    put32(h, static_cast<uint32_t>(Height));
    put32(h, static_cast<uint32_t>(Width));
    put32(h, static_cast<uint32_t>(Width) * 4);
    put32(h, 0); // depth
    put32(h, 0); // mipmaps
    for (int i = 0; i < 11; ++i) put32(h, 0);
    put32(h, dds::kPixelFormatSize);
    put32(h, dds::DDPF_RGB | dds::DDPF_ALPHAPIXELS);
    put32(h, 0);
    put32(h, 32);
    // Red, green, blue, alpha, the order in which readHeader reads the masks back.
    for (uint32_t m : {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u}) put32(h, m);
    put32(h, dds::DDSCAPS_TEXTURE);
    for (int i = 0; i < 4; ++i) put32(h, 0);
    fRow = int64_t(Width) * 4;
    fStream->WriteBuffer(h.data(), static_cast<int64_t>(h.size()));
  }
  void WriteRow(const uint8_t* Row) override { fStream->WriteBuffer(Row, fRow); }
  bool Commit() override { return true; }

private:
  TStream* fStream;
  int64_t fRow = 0;
};

} // namespace

std::unique_ptr<TIEWICDecoder> IEOpenDDSDecoder(TStream* Stream) {
  return std::make_unique<TIEDDSDecoder>(Stream);
}

std::unique_ptr<TIEWICEncoder> IECreateDDSEncoder(TStream* Stream) {
  return std::make_unique<TIEDDSEncoder>(Stream);
}
