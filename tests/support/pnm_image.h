#pragma once
// Binary PGM (P5) and PPM (P6) images with 8-bit samples, as ImageMagick, netpbm and poppler write
// them: the reference pictures the tests compare with.
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace pixtest {

struct TPnmImage {
  int32_t Width = 0, Height = 0;
  int32_t Channels = 0;    // 1 (P5, grey) or 3 (P6, R G B); 0 when nothing was read
  std::vector<uint8_t> Px; // rows top first, samples interleaved

  bool Valid() const { return Channels != 0; }
  const uint8_t* At(int32_t x, int32_t y) const {
    return Px.data() + (size_t(y) * size_t(Width) + size_t(x)) * size_t(Channels);
  }
};

// Parses a P5 or P6 image with maxval 255 (comments in the header allowed); the pixel bytes are
// exactly Width x Height x Channels, anything after them is ignored. An image that is not such a
// file, or is cut short, comes back not Valid().
inline TPnmImage ParsePnm(std::string_view Data) {
  size_t p = 0;
  auto token = [&]() {
    while (p < Data.size() && (std::isspace(uint8_t(Data[p])) || Data[p] == '#')) {
      if (Data[p] == '#')
        while (p < Data.size() && Data[p] != '\n')
          ++p;
      else
        ++p;
    }
    const size_t start = p;
    while (p < Data.size() && !std::isspace(uint8_t(Data[p])))
      ++p;
    return std::string(Data.substr(start, p - start));
  };
  auto number = [&]() -> int64_t {
    const std::string t = token();
    if (t.empty() || t.size() > 9 || t.find_first_not_of("0123456789") != std::string::npos) return -1;
    return std::stoll(t);
  };
  const std::string magic = token();
  if (magic != "P5" && magic != "P6") return {};
  const int64_t w = number(), h = number(), maxval = number();
  if (w <= 0 || h <= 0 || maxval != 255 || p >= Data.size()) return {};
  ++p; // the one blank that ends the header
  TPnmImage img;
  img.Channels = magic == "P5" ? 1 : 3;
  const uint64_t size = uint64_t(w) * uint64_t(h) * uint64_t(img.Channels);
  if (Data.size() - p < size) return {};
  img.Width = int32_t(w);
  img.Height = int32_t(h);
  img.Px.assign(Data.begin() + long(p), Data.begin() + long(p + size));
  return img;
}

inline TPnmImage ReadPnmFile(const std::filesystem::path& Path) {
  std::ifstream f(Path, std::ios::binary);
  const std::string data(std::istreambuf_iterator<char>(f), {});
  return ParsePnm(data);
}

} // namespace pixtest
