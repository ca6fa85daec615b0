// PNG decode and encode of a 24-megapixel image (6000 x 4000, RGB and RGBA) through our codec
// against libpng called directly on the same bytes with the same settings (BGR order; for
// encoding no row filter and zlib level 5, the writer's defaults), timed in the same run with
// the two interleaved (in alternating order), both on one thread (the codecs have no threads).
// Decoding: both sides allocate their destination inside the timing in the same way, through a
// TIEBitmap (ours: the image and its alpha channel; libpng: one ie24RGB or ie32RGB bitmap of the
// same bytes), so neither gets cheaper pages than the other. Our side also includes what the codec
// does around libpng: progress, splitting RGBA rows into colour and alpha.
// Counters: ours_ms, libpng_ms (best of the iterations, CPU time of the calling thread, so that a
// busy machine does not decide the ratio) and ratio = ours / libpng; wall_ratio is the same from
// wall-clock times.
#include <benchmark/benchmark.h>
#include <png.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/mask.h"
#include "codecs/png.h"
#include "core/ie_streams.h"
#include "io/io_params.h"
#include "platform/rtl/streams.h"

namespace {

constexpr int32_t kWidth = 6000, kHeight = 4000;

// A photo-like test image: smooth gradients with a little noise.
std::unique_ptr<TIEBitmap> MakeImage(bool Alpha) {
  auto b = std::make_unique<TIEBitmap>();
  b->Allocate(kWidth, kHeight, ie24RGB);
  uint32_t seed = 12345;
  TIEBitmap* a = Alpha ? b->AlphaChannel() : nullptr;
  if (a) a->SetFull(false);
  for (int32_t y = 0; y < kHeight; ++y) {
    auto* row = static_cast<uint8_t*>(b->GetScanLine(y));
    uint8_t* ar = a ? static_cast<uint8_t*>(a->GetScanLine(y)) : nullptr;
    for (int32_t x = 0; x < kWidth; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const int n = int(seed >> 28) - 8;
      row[3 * x] = uint8_t(std::clamp(x * 255 / kWidth + n, 0, 255));
      row[3 * x + 1] = uint8_t(std::clamp(y * 255 / kHeight + n, 0, 255));
      row[3 * x + 2] = uint8_t(std::clamp(((x + y) / 16) % 256 + n, 0, 255));
      if (ar) ar[x] = uint8_t(std::clamp((x / 40 + y / 40) % 256 + n, 0, 255));
    }
  }
  return b;
}

// ---- libpng alone ----

struct TMemReader {
  const uint8_t* Data;
  size_t Size, Pos;
};

void MemRead(png_structp png, png_bytep out, size_t n) {
  auto* r = static_cast<TMemReader*>(png_get_io_ptr(png));
  if (r->Pos + n > r->Size) png_error(png, "short read");
  std::memcpy(out, r->Data + r->Pos, n);
  r->Pos += n;
}

void MemWrite(png_structp png, png_bytep data, size_t n) {
  auto* v = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  v->insert(v->end(), data, data + n);
}
void MemFlush(png_structp) {}

// Decodes into the rows of a new bitmap of the whole image in B, G, R (, A) order: ie24RGB, or
// ie32RGB for RGBA. The destination is allocated inside the timing as ours is, and the same way
// (the bitmap's allocator, which asks for huge pages), so that both sides pay the same for it.
std::unique_ptr<TIEBitmap> LibpngDecode(const std::string& File) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  auto pixels = std::make_unique<TIEBitmap>();
  pixels->SetMinFileSize(INT64_MAX);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    throw std::runtime_error("libpng failed");
  }
  TMemReader r{reinterpret_cast<const uint8_t*>(File.data()), File.size(), 0};
  png_set_read_fn(png, &r, MemRead);
  png_read_info(png, info);
  png_set_bgr(png);
  png_read_update_info(png, info);
  const uint32_t w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  const bool alpha = png_get_channels(png, info) == 4;
  if (!pixels->Allocate(int32_t(w), int32_t(h), alpha ? ie32RGB : ie24RGB)) png_error(png, "no memory");
  for (uint32_t y = 0; y < h; ++y)
    png_read_row(png, static_cast<png_bytep>(pixels->GetScanLine(int32_t(y))), nullptr);
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return pixels;
}

std::vector<uint8_t> LibpngEncode(const uint8_t* Pixels, uint32_t W, uint32_t H, int Channels) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::vector<uint8_t> out;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error("libpng failed");
  }
  png_set_write_fn(png, &out, MemWrite, MemFlush);
  png_set_IHDR(png, info, W, H, 8, Channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, 0, 0, 0);
  png_set_pHYs(png, info, 11811, 11811, 1);
  png_set_filter(png, 0, PNG_FILTER_NONE);
  png_set_compression_level(png, 5);
  png_set_bgr(png);
  png_write_info(png, info);
  for (uint32_t y = 0; y < H; ++y)
    png_write_row(png, Pixels + size_t(y) * W * Channels);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// The image as one interleaved buffer, for the libpng encoder.
std::vector<uint8_t> Interleaved(TIEBitmap& B, bool Alpha) {
  const int ch = Alpha ? 4 : 3;
  std::vector<uint8_t> v(size_t(kWidth) * kHeight * ch);
  for (int32_t y = 0; y < kHeight; ++y) {
    const auto* s = static_cast<const uint8_t*>(B.GetScanLine(y));
    const auto* a = Alpha ? static_cast<const uint8_t*>(B.AlphaChannel()->GetScanLine(y)) : nullptr;
    uint8_t* d = v.data() + size_t(y) * kWidth * ch;
    for (int32_t x = 0; x < kWidth; ++x) {
      d[ch * x] = s[3 * x];
      d[ch * x + 1] = s[3 * x + 1];
      d[ch * x + 2] = s[3 * x + 2];
      if (a) d[ch * x + 3] = a[x];
    }
  }
  return v;
}

// ---- Ours ----

void OurDecode(const std::string& File) {
  TIEMemStream m(const_cast<char*>(File.data()), int64_t(File.size()));
  TIEBitmap b;
  TIOParams p;
  bool aborting = false;
  TProgressRec rec;
  rec.Aborting = &aborting;
  ReadPNGStream(&m, &b, &p, rec, false);
  if (aborting) throw std::runtime_error("our decoder failed");
  benchmark::DoNotOptimize(b.GetScanLine(0));
}

size_t OurEncode(TIEBitmap& B, TIEMask* Mask) {
  TMemoryStream m;
  TIOParams p;
  bool aborting = false;
  TProgressRec rec;
  rec.Aborting = &aborting;
  WritePNGStream(&m, &B, &p, rec, Mask);
  if (aborting) throw std::runtime_error("our encoder failed");
  return size_t(m.Size());
}

// ---- Timing ----

double ThreadSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

struct TTimes {
  double Cpu, Wall;
};

template <typename F> TTimes Time(F f) {
  const auto w0 = std::chrono::steady_clock::now();
  const double c0 = ThreadSeconds();
  f();
  return TTimes{ThreadSeconds() - c0, std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count()};
}

template <typename Ours, typename Peer> void Compare(benchmark::State& state, Ours ours, Peer peer) {
  TTimes bestOurs{1e30, 1e30}, bestPeer{1e30, 1e30};
  bool oursFirst = false;
  for (auto _ : state) {
    // Alternate the order, so that neither side always finds the memory the other just freed.
    TTimes tp{}, to{};
    if (oursFirst) {
      to = Time(ours);
      tp = Time(peer);
    } else {
      tp = Time(peer);
      to = Time(ours);
    }
    oursFirst = !oursFirst;
    state.SetIterationTime(to.Wall);
    bestOurs = TTimes{std::min(bestOurs.Cpu, to.Cpu), std::min(bestOurs.Wall, to.Wall)};
    bestPeer = TTimes{std::min(bestPeer.Cpu, tp.Cpu), std::min(bestPeer.Wall, tp.Wall)};
  }
  state.counters["ours_ms"] = bestOurs.Cpu * 1000;
  state.counters["libpng_ms"] = bestPeer.Cpu * 1000;
  state.counters["ratio"] = bestOurs.Cpu / bestPeer.Cpu;
  state.counters["wall_ratio"] = bestOurs.Wall / bestPeer.Wall;
}

struct TFixture {
  std::unique_ptr<TIEBitmap> Image;
  std::unique_ptr<TIEMask> Mask;
  std::vector<uint8_t> Pixels; // interleaved, for libpng
  std::string File;            // the image encoded by libpng
};

TFixture& Fixture(bool Alpha) {
  static TFixture f[2];
  TFixture& r = f[Alpha ? 1 : 0];
  if (!r.Image) {
    r.Image = MakeImage(Alpha);
    if (Alpha) {
      r.Mask = std::make_unique<TIEMask>();
      r.Image->AlphaChannel()->CopyToTIEMask(r.Mask.get());
    }
    r.Pixels = Interleaved(*r.Image, Alpha);
    const std::vector<uint8_t> enc = LibpngEncode(r.Pixels.data(), kWidth, kHeight, Alpha ? 4 : 3);
    r.File.assign(enc.begin(), enc.end());
  }
  return r;
}

void BM_DecodeRGB(benchmark::State& state) {
  TFixture& f = Fixture(false);
  Compare(state, [&] { OurDecode(f.File); }, [&] { benchmark::DoNotOptimize(LibpngDecode(f.File)->GetScanLine(0)); });
}

void BM_DecodeRGBA(benchmark::State& state) {
  TFixture& f = Fixture(true);
  Compare(state, [&] { OurDecode(f.File); }, [&] { benchmark::DoNotOptimize(LibpngDecode(f.File)->GetScanLine(0)); });
}

void BM_EncodeRGB(benchmark::State& state) {
  TFixture& f = Fixture(false);
  Compare(
      state, [&] { benchmark::DoNotOptimize(OurEncode(*f.Image, nullptr)); },
      [&] { benchmark::DoNotOptimize(LibpngEncode(f.Pixels.data(), kWidth, kHeight, 3).size()); });
}

void BM_EncodeRGBA(benchmark::State& state) {
  TFixture& f = Fixture(true);
  Compare(
      state, [&] { benchmark::DoNotOptimize(OurEncode(*f.Image, f.Mask.get())); },
      [&] { benchmark::DoNotOptimize(LibpngEncode(f.Pixels.data(), kWidth, kHeight, 4).size()); });
}

} // namespace

BENCHMARK(BM_DecodeRGB)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeRGBA)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeRGB)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeRGBA)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
