#pragma once
// TIFF pictures as 8-bit RGBA for comparison: the reference that libtiff's tiff2rgba writes (an
// uncompressed RGBA TIFF, parsed here with nothing but the directory reader), and the comparison
// rule of the sample tests: colour where the reference is opaque, alpha everywhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "io/tiff_ifd.h"
#include "platform/rtl/streams.h"

namespace pixtest {

struct TRgbaImage {
  bool Ok = false;
  int32_t Width = 0, Height = 0;
  std::vector<uint8_t> Px; // R, G, B, A per pixel, rows top first
  const uint8_t* At(int32_t x, int32_t y) const {
    return Px.data() + (size_t(y) * size_t(Width) + size_t(x)) * 4;
  }
};

// The first page of an uncompressed 8-bit RGBA TIFF (what tiff2rgba -c none writes).
inline TRgbaImage ReadRgbaReference(const std::filesystem::path& Path) {
  TRgbaImage r;
  TMemoryStream s;
  try {
    s.LoadFromFile(Path.string());
  } catch (...) {
    return r;
  }
  TIETIFFIFDReader ifd;
  int32_t pages = 0;
  if (!OpenTIFFIFD(&s, pages, 0, &ifd)) return r;
  r.Width = int32_t(ifd.ReadInteger(IETAG_ImageWidth, 0, 0));
  r.Height = int32_t(ifd.ReadInteger(IETAG_ImageLength, 0, 0));
  if (ifd.ReadInteger(IETAG_Compression, 0, 1) != 1 || ifd.ReadInteger(IETAG_SamplesPerPixel, 0, 1) != 4 ||
      r.Width <= 0 || r.Height <= 0)
    return r;
  std::vector<int64_t> offsets, counts;
  ifd.ReadArrayIntegers(offsets, IETAG_StripOffsets);
  ifd.ReadArrayIntegers(counts, IETAG_StripByteCounts);
  r.Px.clear();
  for (size_t i = 0; i < offsets.size() && i < counts.size(); ++i) {
    const auto* p = static_cast<const uint8_t*>(s.Memory()) + offsets[i];
    r.Px.insert(r.Px.end(), p, p + counts[i]);
  }
  r.Px.resize(size_t(r.Width) * size_t(r.Height) * 4);
  // tiff2rgba keeps the source's fill order: bytes of fill order 2 have their bits reversed.
  if (ifd.ReadInteger(IETAG_FillOrder, 0, 1) == 2)
    for (uint8_t& b : r.Px) {
      uint8_t v = 0;
      for (int32_t k = 0; k < 8; ++k)
        v = uint8_t(v | (((b >> k) & 1) << (7 - k)));
      b = v;
    }
  r.Ok = true;
  return r;
}

// How two pictures differ: the number of colour samples apart where the reference is opaque, the
// largest such difference, and the alpha samples apart.
struct TRgbaDiff {
  bool SameSize = false;
  int64_t ColourDiffs = 0;
  int32_t MaxColourDiff = 0;
  int64_t AlphaDiffs = 0;
  bool Equal() const { return SameSize && ColourDiffs == 0 && AlphaDiffs == 0; }
};

inline TRgbaDiff CompareRgba(const TRgbaImage& Ours, const TRgbaImage& Ref) {
  TRgbaDiff d;
  d.SameSize = Ours.Ok && Ref.Ok && Ours.Width == Ref.Width && Ours.Height == Ref.Height;
  if (!d.SameSize) return d;
  for (size_t i = 0; i < Ref.Px.size(); i += 4) {
    if (Ref.Px[i + 3] == 255)
      for (size_t k = 0; k < 3; ++k) {
        const int32_t diff = std::abs(int32_t(Ours.Px[i + k]) - int32_t(Ref.Px[i + k]));
        if (diff) {
          ++d.ColourDiffs;
          d.MaxColourDiff = std::max(d.MaxColourDiff, diff);
        }
      }
    if (Ours.Px[i + 3] != Ref.Px[i + 3]) ++d.AlphaDiffs;
  }
  return d;
}

inline std::string Describe(const TRgbaDiff& d) {
  if (!d.SameSize) return "size differs or not decoded";
  return std::to_string(d.ColourDiffs) + " colour samples apart (max " + std::to_string(d.MaxColourDiff) +
         "), " + std::to_string(d.AlphaDiffs) + " alpha samples apart";
}

} // namespace pixtest
