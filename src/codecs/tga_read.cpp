// Targa reader and content test.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "core/channel_scale.h"
#include "codecs/tga.h"
#include "codecs/tga_format.h"
#include "core/buffered_source.h"
#include "core/checked_math.h"
#include "core/settings.h"
#include "io/io_params.h"
#include "io/stream_position_guard.h"
#include "core/image_size_limit.h"
#include "platform/rtl/endian.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"

namespace {

// A run-length packet repeats one value at most 128 times; plain data may be cut short.
constexpr int64_t kMaxRleExpansion = 128;
// Plain data may need up to eight times the bytes that are left, so a truncated picture still
// opens with the rows it has.
constexpr int64_t kMaxRawMissingFactor = 8;
// Added to the limit for both kinds of data, so small pictures pass whatever is left: 100 x 100
// pixels of 24 bits need 30000 bytes, below these 65536.
constexpr int64_t kSlack = 1 << 16;

// Carries the reason for a failed read out of the nested calls; ReadTGAStream turns it into the
// failure reported through Progress.
class ETGAFailure : public EIEException {
public:
  using EIEException::EIEException;
};

std::string Num(int64_t V) {
  return std::to_string(V);
}

// B must hold 18 bytes. The fields are picked out one by one because the struct cannot be copied
// over the file bytes: the first 16-bit field lies at odd offset 3 in the file, where the struct
// has padding. Nothing is checked here; TGAValidHeader does that.
void ParseHeader(const uint8_t* B, TTGAHeader& H) {
  H.IdLength = B[0];
  H.ColorMapType = B[1];
  H.ImageType = B[2];
  H.ColorMapFirst = IEGetLE16(B + 3);
  H.ColorMapLength = IEGetLE16(B + 5);
  H.ColorMapEntrySize = B[7];
  H.XOrigin = IEGetLE16(B + 8);
  H.YOrigin = IEGetLE16(B + 10);
  H.Width = IEGetLE16(B + 12);
  H.Height = IEGetLE16(B + 14);
  H.Depth = B[16];
  H.Descriptor = B[17];
}

// The stream read through a buffer: run-length data come a byte or a pixel at a time.
using TTGASource = TIEBufferedSource;

// Rows of Units values of UnitBytes each, plain or in run-length packets that may cross rows.
class TTGARowDecoder {
public:
  // UnitBytes must be 1 to 4, as a repeated value is kept in the four bytes of fValue. Depths
  // below 8 bits are decoded in units of one packed byte.
  TTGARowDecoder(TTGASource& Src, bool Rle, int64_t UnitBytes) : fSrc(Src), fRle(Rle), fUnit(UnitBytes) {}

  // False when the data ended first (the missing bytes are zero).
  bool Row(uint8_t* Dst, int64_t Units) {
    const int64_t bytes = Units * fUnit;
    if (!fRle) {
      const int64_t got = fSrc.Read(Dst, bytes);
      std::memset(Dst + got, 0, size_t(bytes - got));
      return got == bytes;
    }
    // Counts the units finished in this row. A packet left over from the previous row is continued
    // before a new packet header is read.
    int64_t i = 0;
    while (i < Units) {
      if (fLeft == 0) {
        uint8_t h;
        if (!fSrc.Byte(h)) break;
        // The low seven bits hold the count less one and the top bit marks a repeat: 0x83 repeats
        // one value 4 times, 0x02 is followed by 3 literal units.
        fLeft = (h & 0x7F) + 1;
        fRepeat = (h & 0x80) != 0;
        if (fRepeat && fSrc.Read(fValue, fUnit) != fUnit) {
          // Drops the packet, whose value is incomplete, so that a later call cannot go on
          // repeating it.
          fLeft = 0;
          break;
        }
      }
      // A packet may run past the row's end. With 10 units to a row and a packet of 16, this row
      // takes 10 and the other 6 wait in fLeft for the next call.
      const int64_t n = std::min<int64_t>(fLeft, Units - i);
      if (fRepeat) {
        Repeat(Dst + i * fUnit, n * fUnit);
      } else if (fSrc.Read(Dst + i * fUnit, n * fUnit) != n * fUnit) {
        // i is not advanced, so whatever part of the literal units did arrive is cleared by the
        // fill below.
        fLeft = 0;
        break;
      }
      i += n;
      fLeft -= int32_t(n);
    }
    // Clears from the first unfinished unit to the row's end; for a complete row the length is 0.
    std::memset(Dst + i * fUnit, 0, size_t(bytes - i * fUnit));
    return i == Units;
  }

private:
  // Fills Bytes bytes with copies of the packet's value, doubling what is already there.
  void Repeat(uint8_t* D, int64_t Bytes) {
    if (fUnit == 1) {
      std::memset(D, fValue[0], size_t(Bytes));
      return;
    }
    // Bytes is a multiple of the unit and at least one unit. For 3-byte units and 12 bytes the
    // filled length goes 3, 6, 12. A copy is never longer than what is already filled, so source
    // and destination do not overlap.
    std::memcpy(D, fValue, size_t(fUnit));
    for (int64_t done = fUnit; done < Bytes;) {
      const int64_t n = std::min(done, Bytes - done);
      std::memcpy(D + done, D, size_t(n));
      done += n;
    }
  }

  TTGASource& fSrc;
  bool fRle;
  int64_t fUnit;
  // Units of the current packet still to be delivered; 0 means that a packet header comes next.
  // This and the two fields below outlive a call to Row, which is what lets packets cross rows.
  int32_t fLeft = 0;
  bool fRepeat = false;
  uint8_t fValue[4] = {};
};

// The 5-bit channel values widened to 8 bits.
constexpr std::array<uint8_t, 32> kFiveBits = [] {
  std::array<uint8_t, 32> t{};
  for (uint32_t v = 0; v < 32; ++v)
    t[v] = IEScaleChannelTo8(v, 31);
  return t;
}();

// The low five bits are blue and the next two groups green and red: 0x7C00 gives pure red at 255.
// The top bit is ignored here; Decode reads it as alpha where the header declares it.
TRGB From555(uint16_t V) {
  return TRGB{kFiveBits[V & 31], kFiveBits[(V >> 5) & 31], kFiveBits[(V >> 10) & 31]};
}

class TTGAReader {
public:
  // The objects are borrowed, not owned. The bitmap may be null for a preview, which returns
  // before touching it.
  TTGAReader(TStream* S, TIEBitmap* B, TIOParams* P, TProgressRec& Progress)
      : fStream(S), fBitmap(B), fParams(P), fProgress(Progress) {}

  void Run(bool Preview, bool IgnoreAlpha) {
    const int64_t start = fStream->Position();
    const int64_t size = fStream->Size();
    // Comes first because it seeks to the end of the stream. The position is set back before the
    // buffered source is made, and from then on everything is read in file order through that
    // source.
    ReadExtension(start, size);
    fStream->SetPosition(start);
    TTGASource src(fStream);
    uint8_t hb[kTGAHeaderSize];
    if (src.Read(hb, kTGAHeaderSize) != kTGAHeaderSize) throw ETGAFailure("TGA: the header is cut short");
    ParseHeader(hb, fH);
    // Set before the header is tested, so the origin is in the parameters even when the image is
    // refused.
    fParams->SetTGA_XPos(fH.XOrigin);
    fParams->SetTGA_YPos(fH.YOrigin);
    if (!TGAValidHeader(fH))
      throw ETGAFailure("TGA: image type " + Num(fH.ImageType) + " with " + Num(fH.Depth) +
                        " bits per pixel cannot be read");
    std::string id(fH.IdLength, '\0');
    if (src.Read(reinterpret_cast<uint8_t*>(id.data()), fH.IdLength) != fH.IdLength)
      throw ETGAFailure("TGA: the image ID is cut short");
    // One closing zero byte is taken as a terminator and not as part of the text.
    if (!id.empty() && id.back() == '\0') id.pop_back();
    fParams->SetTGA_Descriptor(id);
    // The colour map must be read even for a preview: it fills parameters, and the pixel data come
    // right after it.
    ReadPalette(src);
    SetParams();
    if (Preview) return;

    const int64_t w = fH.Width, h = fH.Height;
    IECheckImageSizeLimit(w, h, "TGA");
    // Depths below 8 bits are counted in packed bytes per row: 5 pixels of 4 bits take (20 + 7) /
    // 8 = 3 units of one byte.
    const int64_t unit = fH.Depth >= 8 ? fH.Depth / 8 : 1;
    const int64_t units = fH.Depth >= 8 ? w : (w * fH.Depth + 7) / 8;
    const bool rle = fH.ImageType >= 9;
    const int64_t need = IECheckedMul({units, unit, h}, "TGA: the size of the pixel data");
    // The source reads ahead through its buffer: the stream's position is not where the pixels
    // start, so that is counted from the header.
    const int64_t left = std::max<int64_t>(0, size - PixelDataAt(start));
    // Tested before the bitmap is allocated, so a header with huge sides on a short stream costs
    // no memory. With 1000 bytes left, run-length data may claim up to 128 * 1000 + 65536 = 193536
    // decoded bytes.
    if (need > left * (rle ? kMaxRleExpansion : kMaxRawMissingFactor) + kSlack)
      throw ETGAFailure("TGA: " + Num(w) + " x " + Num(h) + " pixels cannot be held by the " + Num(left) +
                        " bytes left in the stream");
    fBitmap->FreeImage(true);
    if (!fBitmap->Allocate(int32_t(w), int32_t(h), fH.Depth == 1 ? ie1g : ie24RGB))
      throw ETGAFailure("TGA: no memory for " + Num(w) + " x " + Num(h) + " pixels");
    const bool greyAlpha = fH.Depth == 16 && TGAGreyType(fH.ImageType);
    // Settled before Decode, which sizes the alpha plane by it. It needs the palette to have been
    // read, as 32-bit map entries set fPaletteAlpha.
    fCollectAlpha = !IgnoreAlpha && (fH.Depth == 32 || greyAlpha || fPaletteAlpha || AttributeAlpha());
    Decode(src, rle, unit, units);
  }

private:
  // Whether the top bit of 16-bit colour pixels is their alpha: the descriptor gives the pixel
  // attribute bits, and with none the bit means nothing.
  bool AttributeAlpha() const {
    return fH.Depth == 16 && (fH.ImageType == 2 || fH.ImageType == 10) && (fH.Descriptor & 0x0F) != 0;
  }

  // Where the pixel data start: after the header, the image ID and the colour map.
  int64_t PixelDataAt(int64_t Start) const {
    // Rounded up to whole bytes, so 15-bit entries take 2. This must match the entry size
    // ReadPalette reads. ColorMapFirst adds nothing, because the file holds ColorMapLength entries
    // and no gap before them.
    const int64_t entry = (fH.ColorMapEntrySize + 7) / 8;
    const int64_t map = fH.ColorMapType == 1 ? int64_t(fH.ColorMapLength) * entry : 0;
    return Start + kTGAHeaderSize + fH.IdLength + map;
  }

  // The footer and the extension area, when they are there and inside the stream. The area is
  // 495 bytes; some writers declare 494, leaving out the attributes type that closes it.
  void ReadExtension(int64_t Start, int64_t Size) {
    // Defaults go in first, so each early return below leaves usable values and none from an
    // earlier image.
    fParams->SetTGA_Author("");
    fParams->SetTGA_ImageName("");
    fParams->SetTGA_Date(Date());
    fParams->SetTGA_Background(TRGB{0, 0, 0});
    fParams->SetTGA_AspectRatio(1.0);
    fParams->SetTGA_Gamma(2.2);
    if (Size - Start < kTGAHeaderSize + kTGAFooterSize) return;
    uint8_t f[kTGAFooterSize];
    fStream->SetPosition(Size - kTGAFooterSize);
    if (fStream->Read(f, kTGAFooterSize) != kTGAFooterSize) return;
    // The size includes the literal's closing zero, 18 bytes in all, which together with the 8
    // bytes before it fill the 26-byte footer.
    if (std::memcmp(f + 8, kTGASignature, sizeof kTGASignature) != 0) return;
    const int64_t ext = IEGetLE32(f);
    // The offset counts from the image's start, not the stream's. The room is what lies between
    // the area and the footer; an offset of 0 means no area, and one that points into the header
    // is refused.
    const int64_t room = Size - kTGAFooterSize - (Start + ext);
    if (ext == 0 || ext < kTGAHeaderSize || room < kTGAAttributesType) return;
    // Zeroed so that the last byte has a defined value when 494 bytes are read.
    uint8_t e[kTGAExtensionSize] = {};
    const int64_t n = std::min(room, kTGAExtensionSize);
    fStream->SetPosition(Start + ext);
    if (fStream->Read(e, n) != n) return;
    // Only an area declared whole holds the attributes type; the byte after a shorter one may be
    // anything.
    if (n == kTGAExtensionSize && IEGetLE16(e) >= kTGAExtensionSize) fAttributes = e[kTGAAttributesType];
    // Text fields are 41 bytes and end at the first zero, if there is one; the limit keeps a field
    // without a terminator from running into the next.
    auto text = [&](int Off) {
      const char* p = reinterpret_cast<const char*>(e + Off);
      return std::string(p, strnlen(p, 41));
    };
    fParams->SetTGA_Author(text(2));
    fParams->SetTGA_ImageName(text(379));
    const uint16_t mo = IEGetLE16(e + 367), d = IEGetLE16(e + 369), y = IEGetLE16(e + 371);
    const uint16_t hh = IEGetLE16(e + 373), mi = IEGetLE16(e + 375), s = IEGetLE16(e + 377);
    // The date is stored as month, day, year. Fields out of range leave the current date set
    // above; a day such as 31 April passes this test and is left to EncodeDate.
    if (mo >= 1 && mo <= 12 && d >= 1 && d <= 31 && y >= 1 && y <= 2499 && hh < 24 && mi < 60 && s < 60) {
      try {
        fParams->SetTGA_Date(EncodeDate(y, mo, d) + EncodeTime(hh, mi, s, 0));
      } catch (const EIEException&) {
        // A day the month does not have keeps today.
      }
    }
    fParams->SetTGA_Background(TRGB{e[473], e[472], e[471]});
    const uint16_t an = IEGetLE16(e + 474), ad = IEGetLE16(e + 476), gn = IEGetLE16(e + 478), gd = IEGetLE16(e + 480);
    // A zero on either side of the fraction means no value and keeps the default, which also
    // avoids dividing by zero.
    if (an != 0 && ad != 0) fParams->SetTGA_AspectRatio(double(an) / ad);
    if (gn != 0 && gd != 0) fParams->SetTGA_Gamma(double(gn) / gd);
  }

  void ReadPalette(TTGASource& Src) {
    // A fallback palette, so indexes the file's map does not define still have a colour: two low
    // bits for blue, three for green, three for red. Index 0 gives blue 60, green 28, red 28 and
    // index 255 gives 252 for each.
    for (int i = 0; i < 256; ++i) {
      fPalette[i] = TRGB{uint8_t(((i & 3) * 64) + 60), uint8_t((((i >> 2) & 7) * 32) + 28),
                         uint8_t(((i >> 5) * 32) + 28)};
      fAlpha[i] = 255;
    }
    fParams->FreeColorMap();
    fParams->SetTGA_GrayLevel(false);
    if (fH.ColorMapType == 1) {
      const int32_t bits = fH.ColorMapEntrySize;
      const int64_t entryBytes = (bits + 7) / 8;
      // At least one byte, so the buffer exists even for an entry size of 0, where nothing is
      // read.
      std::vector<uint8_t> e(size_t(std::max<int64_t>(entryBytes, 1)));
      for (int32_t k = 0; k < fH.ColorMapLength; ++k) {
        if (entryBytes > 0 && Src.Read(e.data(), entryBytes) != entryBytes)
          throw ETGAFailure("TGA: the colour map is cut short");
        // The map may start above index 0: with first 250 and length 10, six entries fill 250 to
        // 255 and the last four are consumed without being stored. They must be consumed, or the
        // pixel data would start too early.
        const int32_t idx = fH.ColorMapFirst + k;
        // Entries past 255 cannot be indexed by our pixels; they are read over.
        if (idx > 255) continue;
        if (bits == 15 || bits == 16)
          fPalette[idx] = From555(IEGetLE16(e.data()));
        else if (bits == 24 || bits == 32)
          fPalette[idx] = TRGB{e[0], e[1], e[2]};
        // One such entry is enough to make Run collect alpha for the pixels.
        if (bits == 32) {
          fAlpha[idx] = e[3];
          fPaletteAlpha = true;
        }
      }
      fParams->InitColorMap(std::min<int32_t>(fH.ColorMapLength, 256), fPalette);
    } else if (fH.Depth == 8) {
      // Eight bits without a map are grey levels, so the ramp lets Decode treat them like any
      // indexed picture.
      for (int i = 0; i < 256; ++i)
        fPalette[i] = TRGB{uint8_t(i), uint8_t(i), uint8_t(i)};
      fParams->SetTGA_GrayLevel(true);
    } else if (fH.Depth == 1) {
      fPalette[0] = TRGB{0, 0, 0};
      fPalette[1] = TRGB{255, 255, 255};
    }
  }

  void SetParams() {
    // Of the types that pass the header test, 9, 10 and 11 are the run-length ones.
    fParams->SetTGA_Compressed(fH.ImageType >= 9);
    fParams->SetWidth(fH.Width);
    fParams->SetHeight(fH.Height);
    fParams->SetOriginalWidth(fH.Width);
    fParams->SetOriginalHeight(fH.Height);
    fParams->SetDefaultDpi();
    fParams->SetImageCount(1);
    switch (fH.Depth) {
    case 1:
      fParams->SetBitsPerSample(1);
      fParams->SetSamplesPerPixel(1);
      break;
    case 4:
      fParams->SetBitsPerSample(4);
      fParams->SetSamplesPerPixel(1);
      break;
    case 8:
      fParams->SetBitsPerSample(8);
      fParams->SetSamplesPerPixel(1);
      break;
    case 16:
      // Grey types at 16 bits hold a grey byte and an alpha byte, hence 8 x 2; the others hold
      // three 5-bit channels.
      fParams->SetBitsPerSample(TGAGreyType(fH.ImageType) ? 8 : 5);
      fParams->SetSamplesPerPixel(TGAGreyType(fH.ImageType) ? 2 : 3);
      break;
    case 24:
      fParams->SetBitsPerSample(8);
      fParams->SetSamplesPerPixel(3);
      break;
    default:
      fParams->SetBitsPerSample(8);
      fParams->SetSamplesPerPixel(4);
      break;
    }
  }

  void Decode(TTGASource& Src, bool Rle, int64_t Unit, int64_t Units) {
    const int64_t w = fH.Width, h = fH.Height;
    // Rows are stored bottom first unless bit 0x20 is set, and bit 0x10 means pixels run from
    // right to left.
    const bool topDown = (fH.Descriptor & 0x20) != 0;
    const bool mirrored = (fH.Descriptor & 0x10) != 0;
    const bool greyAlpha = fH.Depth == 16 && TGAGreyType(fH.ImageType);
    const bool attributeAlpha = AttributeAlpha();
    TTGARowDecoder dec(Src, Rle, Unit);
    std::vector<uint8_t> raw(size_t(Units * Unit));
    std::vector<TRGB> px(static_cast<size_t>(w));
    std::vector<uint8_t> alpha(static_cast<size_t>(w), 255), bits(static_cast<size_t>((w + 7) / 8));
    std::vector<uint8_t> alphaPlane;
    // Starts opaque and is kept in the bitmap's row order. It stays empty when no alpha is
    // collected.
    if (fCollectAlpha) alphaPlane.assign(size_t(w * h), 255);
    bool anyAlpha = false;
    int32_t last = -1;
    for (int64_t r = 0; r < h; ++r) {
      // A cancelled read returns without an exception, keeps the rows decoded so far and stores no
      // alpha.
      if (!IEDoProgressIfChanged(fProgress, int32_t(r * 100 / h), last)) return;
      // In a bottom-up file of 10 rows, the first stored row goes to bitmap row 9.
      const int64_t y = topDown ? r : h - 1 - r;
      if (fH.Depth == 24 && !fCollectAlpha) {
        // Stored pixels are already our blue, green, red: they are decoded in place.
        auto* line = static_cast<TRGB*>(fBitmap->GetScanLine(int32_t(y)));
        const bool full = dec.Row(reinterpret_cast<uint8_t*>(line), Units);
        if (mirrored) std::reverse(line, line + w);
        if (!full) {
          // Rows follow the file's order, so the ones not reached lie below the last row in a
          // top-down file and above it in a bottom-up one. They are cleared before the failure is
          // raised.
          for (int64_t k = r + 1; k < h; ++k)
            std::memset(fBitmap->GetScanLine(int32_t(topDown ? k : h - 1 - k)), 0, size_t(w) * sizeof(TRGB));
          throw ETGAFailure("TGA: the pixel data end at row " + Num(r));
        }
        continue;
      }
      const bool full = dec.Row(raw.data(), Units);
      for (int64_t x = 0; x < w; ++x) {
        const uint8_t* p = raw.data() + x * Unit;
        switch (fH.Depth) {
        case 1:
          break;
        case 4: {
          // Two pixels to a byte, high nibble first: pixel 5 is the low nibble of byte 2.
          const uint8_t b = raw[size_t(x / 2)];
          px[size_t(x)] = fPalette[(x & 1) ? (b & 15) : (b >> 4)];
          break;
        }
        case 8:
          px[size_t(x)] = fPalette[p[0]];
          alpha[size_t(x)] = fAlpha[p[0]];
          break;
        case 16:
          if (greyAlpha) {
            px[size_t(x)] = TRGB{p[0], p[0], p[0]};
            alpha[size_t(x)] = p[1];
          } else {
            const uint16_t v = IEGetLE16(p);
            px[size_t(x)] = From555(v);
            // One attribute bit gives either full or no opacity. Without declared attribute bits
            // the alpha buffer keeps its 255.
            if (attributeAlpha) alpha[size_t(x)] = (v & 0x8000) ? 255 : 0;
          }
          break;
        case 24:
          px[size_t(x)] = TRGB{p[0], p[1], p[2]};
          break;
        default:
          px[size_t(x)] = TRGB{p[0], p[1], p[2]};
          alpha[size_t(x)] = p[3];
          break;
        }
      }
      if (fH.Depth == 1) {
        // The row is rebuilt bit by bit from zero, so that mirroring works and the padding bits
        // after the last pixel stay clear. In a mirrored row of 10 pixels, pixel 0 comes from
        // pixel 9, which is bit 0x40 of byte 1.
        std::fill(bits.begin(), bits.end(), 0);
        for (int64_t x = 0; x < w; ++x) {
          const int64_t sx = mirrored ? w - 1 - x : x;
          if (raw[size_t(sx >> 3)] & (0x80 >> (sx & 7))) bits[size_t(x >> 3)] |= uint8_t(0x80 >> (x & 7));
        }
        std::memcpy(fBitmap->GetScanLine(int32_t(y)), bits.data(), bits.size());
      } else {
        // Colour and alpha are reversed together, or each alpha would belong to the wrong pixel.
        if (mirrored) {
          std::reverse(px.begin(), px.end());
          std::reverse(alpha.begin(), alpha.end());
        }
        std::memcpy(fBitmap->GetScanLine(int32_t(y)), px.data(), size_t(w) * sizeof(TRGB));
        if (fCollectAlpha) {
          std::memcpy(alphaPlane.data() + y * w, alpha.data(), size_t(w));
          // Remembers whether any alpha differs from 0 over the whole picture, which StoreAlpha
          // needs to tell unused alpha bytes from real ones.
          for (uint8_t a : alpha)
            anyAlpha = anyAlpha || a != 0;
        }
      }
      // The incomplete row is already stored with its missing part decoded from zero bytes. The
      // alpha has to be stored before the throw, as the line after the loop is then not reached;
      // rows not reached keep alpha 255.
      if (!full) {
        for (int64_t k = r + 1; k < h; ++k)
          std::memset(fBitmap->GetScanLine(int32_t(topDown ? k : h - 1 - k)), 0,
                      size_t((w * fBitmap->BitCount() + 7) / 8));
        StoreAlpha(alphaPlane, anyAlpha);
        throw ETGAFailure("TGA: the pixel data end at row " + Num(r));
      }
    }
    StoreAlpha(alphaPlane, anyAlpha);
  }

  // Alpha that is zero everywhere: many writers leave the byte zero in opaque pictures, so it is
  // dropped unless the extension area's attributes type says the alpha holds data (3, or 4 for
  // premultiplied). Types 0 to 2 say there is none; without the area it is dropped as well.
  void StoreAlpha(const std::vector<uint8_t>& Plane, bool Any) {
    // The first test also guards the copy below, because Plane is empty when no alpha was
    // collected.
    if (!fCollectAlpha || (!Any && fAttributes != 3 && fAttributes != 4)) return;
    TIEBitmap* a = fBitmap->AlphaChannel();
    const int64_t w = fH.Width;
    for (int64_t y = 0; y < fH.Height; ++y)
      std::memcpy(a->GetScanLine(int32_t(y)), Plane.data() + y * w, size_t(w));
    fBitmap->SyncAlphaChannel();
  }

  TStream* fStream;
  TIEBitmap* fBitmap;
  TIOParams* fParams;
  TProgressRec& fProgress;
  TTGAHeader fH;
  // Filled by ReadPalette for all 256 indexes, so an 8-bit pixel can index it and fAlpha without a
  // range check.
  TRGB fPalette[256];
  uint8_t fAlpha[256];
  bool fPaletteAlpha = false;
  bool fCollectAlpha = false;
  int32_t fAttributes = -1; // the extension area's attributes type; -1 without one
};

} // namespace

bool TryTGAStream(TStream* Stream) {
  if (!Stream) return false;
  bool ok = false;
  try {
    // Lives inside the try block, so it is destroyed, and the position put back, on the way out
    // through an exception as well.
    TIEStreamPositionGuard keep(Stream);
    uint8_t b[kTGAHeaderSize];
    if (Stream->Read(b, kTGAHeaderSize) == kTGAHeaderSize) {
      TTGAHeader h;
      ParseHeader(b, h);
      const bool pnm = b[0] == 'P' && b[1] >= '2' && b[1] <= '6' && (b[2] == ' ' || b[2] == '#' || b[2] == '\n');
      ok = TGAValidHeader(h) && !pnm;
    }
  } catch (...) {
    // A stream that fails while being tested is answered like one that is no Targa image.
    ok = false;
  }
  return ok;
}

void ReadTGAStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* IOParams, TProgressRec& Progress, bool Preview,
                   bool IgnoreAlpha) {
  TAbortFlagScope scope(Progress);
  // A missing bitmap is accepted for a preview, which fills the parameters alone.
  if (!Stream || !IOParams || (!Preview && !Bitmap)) {
    IEFail(Progress, "TGA: no stream, parameters or bitmap");
    return;
  }
  try {
    // The reader is made anew for each call, so palette, alpha flags and attributes type start
    // from their defaults.
    TTGAReader(Stream, Bitmap, IOParams, Progress).Run(Preview, IgnoreAlpha);
  } catch (const std::exception& e) {
    IEFail(Progress, IEFormatReason("TGA", e.what()));
  }
}
