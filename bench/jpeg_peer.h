#pragma once
// What the benchmarks on JPEG files share: a photo-like test file written by libjpeg-turbo, and
// libjpeg-turbo's own decode as the peer of ours.
#include <jpeglib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace pixbench {

// A photo-like Width x Height JPEG (smooth gradients with texture), quality 90; Seed varies it.
inline void WritePhotoJpeg(const std::string& Path, int Width, int Height, int Seed = 0) {
  FILE* f = std::fopen(Path.c_str(), "wb");
  if (!f) std::abort();
  jpeg_compress_struct c{};
  jpeg_error_mgr e{};
  c.err = jpeg_std_error(&e);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = JDIMENSION(Width);
  c.image_height = JDIMENSION(Height);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 90, TRUE);
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(size_t(Width) * 3);
  while (c.next_scanline < c.image_height) {
    const int y = int(c.next_scanline);
    for (int x = 0; x < Width; ++x) {
      const int n = ((x * 7919) ^ (y * 104729) ^ Seed) & 15;
      row[size_t(x) * 3] = uint8_t((x * 255 / Width + n + Seed * 40) & 255);
      row[size_t(x) * 3 + 1] = uint8_t((y * 255 / Height + n) & 255);
      row[size_t(x) * 3 + 2] = uint8_t(((x + y) / 40 + n) & 255);
    }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::fclose(f);
}

// libjpeg-turbo's decode of Path into Px (BGR rows, one row per call as ours), at 1 / Denominator
// of the size (DCT scaling: 1, 2, 4 or 8).
inline void PeerDecodeJpeg(const std::string& Path, std::vector<uint8_t>& Px, int Denominator = 1) {
  FILE* f = std::fopen(Path.c_str(), "rb");
  if (!f) std::abort();
  jpeg_decompress_struct d{};
  jpeg_error_mgr e{};
  d.err = jpeg_std_error(&e);
  jpeg_create_decompress(&d);
  jpeg_stdio_src(&d, f);
  jpeg_read_header(&d, TRUE);
  d.out_color_space = JCS_EXT_BGR;
  d.scale_num = 1;
  d.scale_denom = unsigned(Denominator);
  jpeg_start_decompress(&d);
  Px.resize(size_t(d.output_width) * d.output_height * 3);
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = Px.data() + size_t(d.output_scanline) * d.output_width * 3;
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  std::fclose(f);
}

} // namespace pixbench
