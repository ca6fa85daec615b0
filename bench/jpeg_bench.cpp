// JPEG decoding and encoding of a 24-megapixel photo-like image (6000 x 4000) through
// TVevozAdIO.LoadFromFile / SaveToFile against libjpeg-turbo called directly on the same file with
// the same settings (B, G, R rows, islow DCT, fancy upsampling; quality 80, 4:2:0, 300 dpi for
// encoding), in the same run. Each run reports both times and the ratio ours / peer (below 1:
// faster than the peer).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "bitmap/bitmap.h"
#include "core/init.h"
#include "io/io_params.h"
#include "io/vevozad_io.h"

namespace {

constexpr int32_t kWidth = 6000;
constexpr int32_t kHeight = 4000;

double Seconds(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

std::string TempPath(const char* Name) {
  return (std::filesystem::temp_directory_path() / (std::string("pixmora-jpeg-bench-") + Name)).string();
}

// Smooth gradients with fine texture and hard edges, B, G, R rows: compresses like a photo.
std::vector<uint8_t> MakePhoto() {
  std::vector<uint8_t> px(size_t(kWidth) * kHeight * 3);
  uint32_t seed = 7;
  for (int32_t y = 0; y < kHeight; ++y) {
    uint8_t* row = &px[size_t(y) * kWidth * 3];
    for (int32_t x = 0; x < kWidth; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const int32_t noise = int32_t(seed >> 29) - 4;
      const bool edge = ((x / 97) + (y / 61)) % 7 == 0;
      for (int32_t c = 0; c < 3; ++c) {
        int32_t v = (x * (c + 1) * 255 / kWidth + y * (3 - c) * 255 / kHeight) / 2 + noise;
        if (edge) v = 255 - v;
        row[x * 3 + c] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
      }
    }
  }
  return px;
}

// The peer's encoder: the settings TIOParams gives by default.
void PeerEncode(const std::vector<uint8_t>& Px, const std::string& Path, int Quality) {
  FILE* f = std::fopen(Path.c_str(), "wb");
  if (!f) std::abort();
  jpeg_compress_struct c{};
  jpeg_error_mgr e{};
  c.err = jpeg_std_error(&e);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = kWidth;
  c.image_height = kHeight;
  c.input_components = 3;
  c.in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(&c);
  c.density_unit = 1;
  c.X_density = c.Y_density = 300;
  jpeg_set_quality(&c, Quality, TRUE);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<uint8_t*>(&Px[size_t(c.next_scanline) * kWidth * 3]);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::fclose(f);
}

// The peer's decoder into a new image buffer, one row per call as ours.
void PeerDecode(const std::string& Path) {
  FILE* f = std::fopen(Path.c_str(), "rb");
  if (!f) std::abort();
  jpeg_decompress_struct d{};
  jpeg_error_mgr e{};
  d.err = jpeg_std_error(&e);
  jpeg_create_decompress(&d);
  jpeg_stdio_src(&d, f);
  jpeg_read_header(&d, TRUE);
  d.out_color_space = JCS_EXT_BGR;
  jpeg_start_decompress(&d);
  std::unique_ptr<uint8_t[]> px(new uint8_t[size_t(d.output_width) * d.output_height * 3]);
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = px.get() + size_t(d.output_scanline) * d.output_width * 3;
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  std::fclose(f);
  benchmark::DoNotOptimize(px.get());
}

struct Fixture {
  std::vector<uint8_t> Px = MakePhoto();
  std::string Photo = TempPath("photo.jpg");
  Fixture() { PeerEncode(Px, Photo, 90); }
  ~Fixture() { std::filesystem::remove(Photo); }
};

Fixture& Shared() {
  static Fixture f;
  return f;
}

void Report(benchmark::State& state, double Ours, double Peer) {
  state.counters["ours_ms"] = Ours * 1000 / double(state.iterations());
  state.counters["peer_ms"] = Peer * 1000 / double(state.iterations());
  state.counters["ratio"] = Peer > 0 ? Ours / Peer : 0;
}

void BM_DecodeVsLibjpegTurbo(benchmark::State& state) {
  Fixture& fx = Shared();
  TVevozAdIO io;
  double ours = 0, peer = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    if (!io.LoadFromFile(fx.Photo)) state.SkipWithError("our load failed");
    const double a = Seconds(t0);
    t0 = std::chrono::steady_clock::now();
    PeerDecode(fx.Photo);
    const double b = Seconds(t0);
    ours += a, peer += b;
    state.SetIterationTime(a + b);
  }
  if (io.IEBitmap()->Width() != kWidth) state.SkipWithError("wrong size decoded");
  Report(state, ours, peer);
}

void BM_EncodeVsLibjpegTurbo(benchmark::State& state) {
  Fixture& fx = Shared();
  TVevozAdIO io;
  TIEBitmap* b = io.IEBitmap();
  b->Allocate(kWidth, kHeight, ie24RGB);
  for (int32_t y = 0; y < kHeight; ++y)
    std::memcpy(b->GetScanLine(y), &fx.Px[size_t(y) * kWidth * 3], size_t(kWidth) * 3);
  io.Params()->SetJPEG_Quality(80);
  const std::string oursPath = TempPath("ours.jpg"), peerPath = TempPath("peer.jpg");
  double ours = 0, peer = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    io.SaveToFile(oursPath);
    const double a = Seconds(t0);
    if (io.Aborting()) state.SkipWithError("our save failed");
    t0 = std::chrono::steady_clock::now();
    PeerEncode(fx.Px, peerPath, 80);
    const double c = Seconds(t0);
    ours += a, peer += c;
    state.SetIterationTime(a + c);
  }
  state.counters["ours_bytes"] = double(std::filesystem::file_size(oursPath));
  state.counters["peer_bytes"] = double(std::filesystem::file_size(peerPath));
  std::filesystem::remove(oursPath);
  std::filesystem::remove(peerPath);
  Report(state, ours, peer);
}

BENCHMARK(BM_DecodeVsLibjpegTurbo)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeVsLibjpegTurbo)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
  InitializeImagingLibrary();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  FinalizeImagingLibrary();
  return 0;
}
