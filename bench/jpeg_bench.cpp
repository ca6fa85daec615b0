// JPEG decoding and encoding of a 24-megapixel photo-like image (6000 x 4000) through
// TVevozAdIO against libjpeg-turbo called directly on the same file with the same settings
// (B, G, R rows, islow DCT, fancy upsampling; quality 80, 4:2:0, 300 dpi for encoding), in the
// same run. Ours and the peer take turns going first, so neither always meets the caches (or the
// disk) the other left. Each benchmark reports both times and the ratio ours / peer (below 1:
// faster than the peer).
//   Decode        LoadFromFile against the peer decoding the same file; both decode into an
//                 image buffer kept from the previous iteration.
//   EncodeFile    SaveToFile against the peer writing the same way a save of ours does: a
//                 temporary file beside the target, flushed to disk, renamed into place.
//   EncodeCodec   SaveToStream into a stream on /dev/null against the peer writing to /dev/null:
//                 the codec alone, without the file system's flush.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <jpeglib.h>

#include "bench_support.h"
#include "jpeg_peer.h"
#include "bitmap/bitmap.h"
#include "library/init.h"
#include "io/io_params.h"
#include "components/vevozad_io.h"
#include "platform/rtl/streams.h"

namespace {

using namespace pixbench;

constexpr int32_t kWidth = 6000;
constexpr int32_t kHeight = 4000;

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

// The peer's encoder: the settings TIOParams gives by default. Dest installs the destination.
template <typename D> void PeerEncodeTo(const std::vector<uint8_t>& Px, int Quality, D&& Dest) {
  jpeg_compress_struct c{};
  jpeg_error_mgr e{};
  c.err = jpeg_std_error(&e);
  jpeg_create_compress(&c);
  Dest(c);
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
}

// Straight into the file.
void PeerEncode(const std::vector<uint8_t>& Px, const std::string& Path, int Quality) {
  FILE* f = std::fopen(Path.c_str(), "wb");
  if (!f) std::abort();
  PeerEncodeTo(Px, Quality, [&](jpeg_compress_struct& c) { jpeg_stdio_dest(&c, f); });
  std::fclose(f);
}

// As a save of ours: a temporary file, flushed to disk, then renamed over the target.
void PeerEncodeSafely(const std::vector<uint8_t>& Px, const std::string& Path, int Quality) {
  const std::string temp = Path + ".tmp";
  FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) std::abort();
  PeerEncodeTo(Px, Quality, [&](jpeg_compress_struct& c) { jpeg_stdio_dest(&c, f); });
  if (std::fflush(f) != 0 || ::fsync(fileno(f)) != 0) std::abort();
  std::fclose(f);
  if (std::rename(temp.c_str(), Path.c_str()) != 0) std::abort();
}

// The peer's decoder, one row per call as ours, into Px (kept across calls as our bitmap is).
void PeerDecode(const std::string& Path, std::vector<uint8_t>& Px) {
  pixbench::PeerDecodeJpeg(Path, Px);
  benchmark::DoNotOptimize(Px.data());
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

// Times Ours and Peer, in turns first: Turn counts the iterations. Both together are the
// iteration's time. The sums give the mean ratio; the best (shortest) times give a ratio that other
// work on a busy machine disturbs less.
struct Times {
  double Sum = 0, Best = 1e300;
  void Add(double t) {
    Sum += t;
    Best = std::min(Best, t);
  }
};

template <typename A, typename B>
void TimePair(benchmark::State& state, int& Turn, A&& Ours, B&& Peer, Times& OursT, Times& PeerT) {
  double a = 0, b = 0;
  if (Turn++ % 2 == 0) {
    a = SecondsOf(Ours);
    b = SecondsOf(Peer);
  } else {
    b = SecondsOf(Peer);
    a = SecondsOf(Ours);
  }
  OursT.Add(a);
  PeerT.Add(b);
  state.SetIterationTime(a + b);
}

void Report(benchmark::State& state, const Times& Ours, const Times& Peer) {
  state.counters["ours_ms"] = Ours.Sum * 1000 / double(state.iterations());
  state.counters["peer_ms"] = Peer.Sum * 1000 / double(state.iterations());
  state.counters["ratio"] = Peer.Sum > 0 ? Ours.Sum / Peer.Sum : 0;
  state.counters["ratio_best"] = Peer.Best > 0 ? Ours.Best / Peer.Best : 0;
}

void BM_DecodeVsLibjpegTurbo(benchmark::State& state) {
  Fixture& fx = Shared();
  TVevozAdIO io;
  std::vector<uint8_t> peerPx;
  Times ours, peer;
  int turn = 0;
  for (auto _ : state) {
    TimePair(
        state, turn,
        [&] {
          if (!io.LoadFromFile(fx.Photo)) state.SkipWithError("our load failed");
        },
        [&] { PeerDecode(fx.Photo, peerPx); }, ours, peer);
  }
  if (io.IEBitmap()->Width() != kWidth) state.SkipWithError("wrong size decoded");
  Report(state, ours, peer);
}

// Our image: the fixture's pixels in a TVevozAdIO's bitmap, quality 80.
void FillOurs(TVevozAdIO& io, const Fixture& fx) {
  TIEBitmap* b = io.IEBitmap();
  b->Allocate(kWidth, kHeight, ie24RGB);
  for (int32_t y = 0; y < kHeight; ++y)
    std::memcpy(b->GetScanLine(y), &fx.Px[size_t(y) * kWidth * 3], size_t(kWidth) * 3);
  io.Params()->SetJPEG_Quality(80);
}

void BM_EncodeFileVsLibjpegTurbo(benchmark::State& state) {
  Fixture& fx = Shared();
  TVevozAdIO io;
  FillOurs(io, fx);
  const std::string oursPath = TempPath("ours.jpg"), peerPath = TempPath("peer.jpg");
  Times ours, peer;
  int turn = 0;
  for (auto _ : state) {
    TimePair(
        state, turn,
        [&] {
          io.SaveToFile(oursPath);
          if (io.Aborting()) state.SkipWithError("our save failed");
        },
        [&] { PeerEncodeSafely(fx.Px, peerPath, 80); }, ours, peer);
  }
  state.counters["ours_bytes"] = double(std::filesystem::file_size(oursPath));
  state.counters["peer_bytes"] = double(std::filesystem::file_size(peerPath));
  std::filesystem::remove(oursPath);
  std::filesystem::remove(peerPath);
  Report(state, ours, peer);
}

void BM_EncodeCodecVsLibjpegTurbo(benchmark::State& state) {
  Fixture& fx = Shared();
  TVevozAdIO io;
  FillOurs(io, fx);
  Times ours, peer;
  int turn = 0;
  for (auto _ : state) {
    const int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    FILE* f = std::fopen("/dev/null", "wb");
    if (fd < 0 || !f) std::abort();
    THandleStream null(fd);
    TimePair(
        state, turn,
        [&] {
          io.SaveToStream(&null, iofJPEG);
          if (io.Aborting()) state.SkipWithError("our save failed");
        },
        [&] { PeerEncodeTo(fx.Px, 80, [&](jpeg_compress_struct& c) { jpeg_stdio_dest(&c, f); }); }, ours,
        peer);
    std::fclose(f);
    ::close(fd);
  }
  Report(state, ours, peer);
}

BENCHMARK(BM_DecodeVsLibjpegTurbo)->Iterations(16)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeFileVsLibjpegTurbo)->Iterations(16)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeCodecVsLibjpegTurbo)->Iterations(16)->UseManualTime()->Unit(benchmark::kMillisecond);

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
