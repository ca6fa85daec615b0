#pragma once
// Helpers of the JPEG reader and writer tests: their fixture with cjpeg and djpeg, PNM files,
// synthetic images and libjpeg used directly as the independent reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "bitmap/bitmap.h"
#include "codecs/codecs_register.h"
#include "codecs/jpeg.h"
#include "core/settings.h"
#include "io/file_formats.h"
#include "io/io_params.h"
#include "platform/rtl/streams.h"
#include "support/pnm_image.h"
#include "support/temp_files.h"
#include "support/tool_runner.h"

namespace jpegtest {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// An image as interleaved samples (R, G, B or grey, or C, M, Y, K).
struct Image {
  int32_t W = 0, H = 0, C = 0;
  Bytes Px;
  bool operator==(const Image&) const = default;
};

// Binary PPM / PGM.
inline void WritePNM(const std::string& Path, const Image& I) {
  std::string head = std::string(I.C == 1 ? "P5" : "P6") + "\n" + std::to_string(I.W) + " " + std::to_string(I.H) + "\n255\n";
  Bytes d(head.begin(), head.end());
  d.insert(d.end(), I.Px.begin(), I.Px.end());
  pixtest::WriteFileBytes(Path, d);
}

// The samples of a PGM / PPM that djpeg or ImageMagick wrote; empty when it is not one.
inline Image FromPnm(const pixtest::TPnmImage& P) {
  return Image{P.Width, P.Height, P.Channels, P.Px};
}

// A deterministic photo-like picture: smooth gradients with texture and a few hard edges.
inline Image MakePhoto(int32_t W, int32_t H, int32_t C = 3) {
  Image I{W, H, C, Bytes(size_t(W) * H * C)};
  uint32_t seed = 12345;
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const int32_t noise = int32_t(seed >> 28) - 8;
      const bool edge = ((x / 37) + (y / 23)) % 5 == 0;
      for (int32_t c = 0; c < C; ++c) {
        int32_t v = (x * (c + 1) * 255 / std::max(W, 1) + y * (3 - c) * 255 / std::max(H, 1)) / 2 + noise;
        if (edge) v = 255 - v;
        I.Px[(size_t(y) * W + x) * C + c] = uint8_t(std::clamp(v, 0, 255));
      }
    }
  return I;
}

// The bitmap's pixels as R, G, B (ie24RGB), grey (ie8g) or the stored bytes (ieCMYK).
inline Image FromBitmap(TIEBitmap& B) {
  Image I;
  I.W = B.Width(), I.H = B.Height();
  I.C = B.PixelFormat() == ie8g ? 1 : B.PixelFormat() == ieCMYK ? 4 : 3;
  for (int32_t y = 0; y < I.H; ++y) {
    const uint8_t* r = static_cast<const uint8_t*>(B.GetScanLine(y));
    for (int32_t x = 0; x < I.W; ++x) {
      if (I.C == 3) {
        I.Px.push_back(r[x * 3 + 2]);
        I.Px.push_back(r[x * 3 + 1]);
        I.Px.push_back(r[x * 3]);
      } else {
        for (int32_t c = 0; c < I.C; ++c) I.Px.push_back(r[x * I.C + c]);
      }
    }
  }
  return I;
}

// Fills an ie24RGB bitmap from R, G, B samples.
inline void ToBitmap(const Image& I, TIEBitmap& B) {
  B.Allocate(I.W, I.H, ie24RGB);
  for (int32_t y = 0; y < I.H; ++y) {
    uint8_t* r = static_cast<uint8_t*>(B.GetScanLine(y));
    for (int32_t x = 0; x < I.W; ++x) {
      const uint8_t* s = &I.Px[(size_t(y) * I.W + x) * 3];
      r[x * 3] = s[2], r[x * 3 + 1] = s[1], r[x * 3 + 2] = s[0];
    }
  }
}

// Reads a JPEG held in memory with the registry's arguments. Returns the abort flag.
inline bool Decode(const Bytes& Jpeg, TIEBitmap& B, TIOParams& P, bool ParamsOnly = false, int32_t MaxRows = -1) {
  TMemoryStream s;
  if (!Jpeg.empty()) s.WriteBuffer(Jpeg.data(), int64_t(Jpeg.size()));
  s.SetPosition(0);
  bool aborting = false;
  TProgressRec rec;
  rec.Aborting = &aborting;
  ReadJpegFromStream(&s, &B, &P,
                     {.ParamsOnly = ParamsOnly,
                      .ReadMetadata = true,
                      .ReadICCProfile = true,
                      .MaxRows = MaxRows,
                      .NativePixelFormat = P.NativePixelFormat(),
                      .Progress = &rec});
  return aborting;
}

// Writes B with P; the bytes written. Aborting receives the flag.
inline Bytes Encode(TIEBitmap& B, TIOParams& P, bool* Aborting = nullptr) {
  TMemoryStream s;
  bool aborting = false;
  TProgressRec rec;
  rec.Aborting = &aborting;
  WriteJpegToStream(&s, &B, &P, rec);
  if (Aborting) *Aborting = aborting;
  const auto* m = static_cast<const uint8_t*>(s.Memory());
  return m ? Bytes(m, m + s.Size()) : Bytes();
}

// libjpeg alone: the decoded samples in the given output colour space.
inline Image LibjpegDecode(const Bytes& Jpeg, J_COLOR_SPACE Out) {
  jpeg_decompress_struct d{};
  jpeg_error_mgr e{};
  d.err = jpeg_std_error(&e);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, Jpeg.data(), (unsigned long)Jpeg.size());
  jpeg_read_header(&d, TRUE);
  d.out_color_space = Out;
  jpeg_start_decompress(&d);
  Image I{int32_t(d.output_width), int32_t(d.output_height), d.output_components, {}};
  I.Px.resize(size_t(I.W) * I.H * I.C);
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = &I.Px[size_t(d.output_scanline) * I.W * I.C];
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return I;
}

// libjpeg alone: CMYK samples written as plain CMYK (Transform) or YCCK.
inline Bytes LibjpegEncodeCMYK(const Image& I, J_COLOR_SPACE JpegSpace) {
  jpeg_compress_struct c{};
  jpeg_error_mgr e{};
  c.err = jpeg_std_error(&e);
  jpeg_create_compress(&c);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = JDIMENSION(I.W);
  c.image_height = JDIMENSION(I.H);
  c.input_components = 4;
  c.in_color_space = JCS_CMYK;
  jpeg_set_defaults(&c);
  jpeg_set_colorspace(&c, JpegSpace);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<uint8_t*>(&I.Px[size_t(c.next_scanline) * I.W * 4]);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  Bytes out(mem, mem + size);
  free(mem);
  return out;
}

// The segments between SOI and the first DQT/SOF: (code, payload).
struct Segment {
  uint8_t Code;
  Bytes Data;
};
inline std::vector<Segment> HeaderSegments(const Bytes& J) {
  std::vector<Segment> r;
  size_t p = 2;
  while (p + 4 <= J.size() && J[p] == 0xFF) {
    const uint8_t code = J[p + 1];
    if (code == 0xDB || code == 0xC4 || (code >= 0xC0 && code <= 0xCF) || code == 0xDA) break;
    const size_t len = size_t(J[p + 2]) << 8 | J[p + 3];
    if (len < 2 || p + 2 + len > J.size()) break;
    r.push_back({code, Bytes(J.begin() + long(p + 4), J.begin() + long(p + 2 + len))});
    p += 2 + len;
  }
  return r;
}

// Inserts segments right after SOI.
inline Bytes WithSegments(const Bytes& J, const std::vector<Segment>& Segs) {
  Bytes out(J.begin(), J.begin() + 2);
  for (const Segment& s : Segs) {
    const size_t len = s.Data.size() + 2;
    out.insert(out.end(), {0xFF, s.Code, uint8_t(len >> 8), uint8_t(len)});
    out.insert(out.end(), s.Data.begin(), s.Data.end());
  }
  out.insert(out.end(), J.begin() + 2, J.end());
  return out;
}

// The fixture of the reader and writer tests: a scratch folder, also the config folder so the
// user's own is never touched, and the IJG tools as the independent coder.
class IjgToolsTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(fDir.Ok());
    fDir.UseAsConfigHome();
    ASSERT_TRUE(pixtest::ToolAvailable("cjpeg", "libjpeg-turbo-progs"));
    ASSERT_TRUE(pixtest::ToolAvailable("djpeg", "libjpeg-turbo-progs"));
  }
  // cjpeg of Src (PPM or PGM) with the arguments; the JPEG bytes.
  Bytes Cjpeg(const Image& Src, const std::vector<std::string>& Args) {
    const std::string in = fDir.File("in.pnm"), out = fDir.File("out.jpg");
    WritePNM(in, Src);
    std::vector<std::string> a{"cjpeg"};
    a.insert(a.end(), Args.begin(), Args.end());
    a.insert(a.end(), {"-outfile", out, in});
    EXPECT_TRUE(pixtest::Succeeded(pixtest::RunTool(a))) << "cjpeg failed";
    return pixtest::ReadFileBytes(out);
  }
  // djpeg of Jpeg to PNM with the arguments; false when djpeg refuses the file.
  bool Djpeg(const Bytes& Jpeg, const std::vector<std::string>& Args, Image& Out) {
    const std::string in = fDir.File("d.jpg");
    pixtest::WriteFileBytes(in, Jpeg);
    std::vector<std::string> a{"djpeg", "-pnm"};
    a.insert(a.end(), Args.begin(), Args.end());
    a.push_back(in);
    const pixtest::TToolResult run = pixtest::RunTool(a);
    if (!run.Ok()) return false;
    Out = FromPnm(pixtest::ParsePnm(run.Out));
    return true;
  }
  pixtest::TTempDir fDir{"pixmora-jpeg"};
};

// The registry with the codecs installed, for the tests that go through TVevozAdIO.
class RegistryScope {
public:
  RegistryScope() {
    RegisterFileFormats();
    IERegisterCodecs();
  }
  ~RegistryScope() { RegisterFileFormats(); }
};

} // namespace jpegtest
