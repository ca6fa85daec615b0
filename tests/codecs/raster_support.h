#pragma once
// Helpers of the PCX, Targa, GIF, WBMP and raw bitmap tests: a bitmap's pixels as red, green, blue
// (and alpha) bytes, ImageMagick's decode in the same form, and reads through the I/O component.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "support/tool_runner.h"

namespace pixtest {

struct TRgbPicture {
  int32_t Width = 0, Height = 0;
  std::vector<uint8_t> Px; // red, green, blue, rows top first
  bool operator==(const TRgbPicture&) const = default;
};

// A bitmap of any format as RGB bytes.
inline TRgbPicture RgbOf(TIEBitmap& B) {
  TRgbPicture p{B.Width(), B.Height(), {}};
  p.Px.reserve(size_t(B.Width()) * size_t(B.Height()) * 3);
  for (int32_t y = 0; y < B.Height(); ++y)
    for (int32_t x = 0; x < B.Width(); ++x) {
      const TRGB c = B.GetPixels(x, y);
      p.Px.insert(p.Px.end(), {c.r, c.g, c.b});
    }
  return p;
}

// A bitmap of any format as red, green, blue, alpha bytes; alpha 255 without an alpha channel.
inline std::vector<uint8_t> RgbaOf(TIEBitmap& B) {
  std::vector<uint8_t> out;
  out.reserve(size_t(B.Width()) * size_t(B.Height()) * 4);
  TIEBitmap* alpha = B.AlphaChannelOpt();
  for (int32_t y = 0; y < B.Height(); ++y)
    for (int32_t x = 0; x < B.Width(); ++x) {
      const TRGB c = B.GetPixels(x, y);
      const uint8_t a = alpha ? static_cast<const uint8_t*>(alpha->GetScanLine(y))[x] : 255;
      out.insert(out.end(), {c.r, c.g, c.b, a});
    }
  return out;
}

// ImageMagick's 8-bit RGB decode of File (Frame: its image index); Width 0 when it failed.
inline TRgbPicture MagickRgb(const std::filesystem::path& File, int32_t Frame = 0, const std::string& Type = "") {
  const std::string in = (Type.empty() ? "" : Type + ":") + File.string() + "[" + std::to_string(Frame) + "]";
  const TToolResult size = RunTool({"convert", in, "-format", "%w %h", "info:"});
  TRgbPicture p;
  if (!size.Ok() || std::sscanf(size.Out.c_str(), "%d %d", &p.Width, &p.Height) != 2) return {};
  const TToolResult px = RunTool({"convert", in, "-alpha", "off", "-depth", "8", "rgb:-"});
  if (!px.Ok() || px.Out.size() != size_t(p.Width) * size_t(p.Height) * 3) return {};
  p.Px.assign(px.Out.begin(), px.Out.end());
  return p;
}

} // namespace pixtest
