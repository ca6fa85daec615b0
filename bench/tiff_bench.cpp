// TIFF decoding of 6000 x 4000 (24 MP) RGB images from memory, one thread, against libtiff on the
// same bytes: tiffcp twins in strips of 8 rows (none, Deflate, LZW with predictor 2, PackBits) of a
// synthetic photo-like image (gradients and a little noise) and of a grainy one (ImageMagick plasma
// with Gaussian noise, made once in the temporary folder), against TIFFReadEncodedStrip of every
// strip into one image-sized buffer; the grainy image as 8-bit grey in 256 x 256 tiles (none, LZW
// with predictor 2, Deflate) against TIFFReadEncodedTile of every tile into one reused tile buffer
// whose rows (cut at the page's right and bottom edges) are then copied into their place in a
// whole-page bitmap -- libtiff cannot decode a tile into rows that are not contiguous, so this is its
// fastest way to the whole image a viewer needs; a 200 dpi A4 Group 4 page the same way as strips;
// 16-bit RGB and CMYK to our 24-bit RGB against TIFFReadRGBAImage (CMYK with and without our CMYK
// profile). Both sides allocate their output inside the timing, as a TIEBitmap. Ours gives the
// bitmap it loads (colour as ie24RGB, so red and blue trade places; grey tiles in their own format,
// ie8g, as libtiff gives them); libtiff leaves the samples as the file has them.
// Counters: ours_ms, libtiff_ms (best CPU time of the calling thread), ratio = ours / libtiff,
// wall_ratio from wall-clock times. The two sides run interleaved, in alternating order.
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_support.h"
#include "bitmap/bitmap.h"
#include "bitmap/mask.h"
#include "codecs/tiff.h"
#include "core/ie_streams.h"
#include "core/settings.h"
#include "io/io_params.h"

namespace {

constexpr uint32_t kWidth = 6000, kHeight = 4000;

// ---- libtiff over a memory buffer ----

struct TMem {
  const std::string* Data;
  toff_t Pos = 0;
};

tsize_t MemRead(thandle_t h, tdata_t buf, tsize_t n) {
  auto* m = static_cast<TMem*>(h);
  const toff_t left = m->Pos < m->Data->size() ? m->Data->size() - m->Pos : 0;
  const tsize_t k = tsize_t(std::min<toff_t>(left, toff_t(n)));
  std::memcpy(buf, m->Data->data() + m->Pos, size_t(k));
  m->Pos += toff_t(k);
  return k;
}
tsize_t MemWrite(thandle_t, tdata_t, tsize_t) {
  return 0;
}
toff_t MemSeek(thandle_t h, toff_t off, int whence) {
  auto* m = static_cast<TMem*>(h);
  m->Pos = whence == SEEK_SET ? off : whence == SEEK_CUR ? m->Pos + off : m->Data->size() + off;
  return m->Pos;
}
int MemClose(thandle_t) {
  return 0;
}
toff_t MemSize(thandle_t h) {
  return static_cast<TMem*>(h)->Data->size();
}
int MemMap(thandle_t h, tdata_t* base, toff_t* size) {
  auto* m = static_cast<TMem*>(h);
  *base = const_cast<char*>(m->Data->data());
  *size = m->Data->size();
  return 1;
}
void MemUnmap(thandle_t, tdata_t, toff_t) {}

TIFF* OpenMem(TMem& M) {
  TIFF* t = TIFFClientOpen("mem", "rM", &M, MemRead, MemWrite, MemSeek, MemClose, MemSize, MemMap, MemUnmap);
  if (!t) throw std::runtime_error("libtiff cannot open");
  return t;
}

// Every strip into its row of one bitmap (a strip a row), allocated inside the timing as our
// bitmap is, with the same allocator.
void LibtiffStrips(const std::string& File) {
  TMem m{&File};
  TIFF* t = OpenMem(m);
  const uint32_t n = TIFFNumberOfStrips(t);
  const tmsize_t size = TIFFStripSize(t);
  TIEBitmap dest;
  dest.SetMinFileSize(INT64_MAX);
  if (!dest.Allocate(int32_t(size), int32_t(n), ie8g)) throw std::runtime_error("no memory");
  for (uint32_t i = 0; i < n; ++i)
    if (TIFFReadEncodedStrip(t, i, dest.GetScanLine(int32_t(i)), size) < 0)
      throw std::runtime_error("libtiff decoding");
  benchmark::DoNotOptimize(dest.GetScanLine(0));
  TIFFClose(t);
}

// Every tile of a one-byte-a-pixel page into a reused tile buffer, then its rows into their place
// in a page-sized bitmap (allocated inside the timing as ours is), cut at the page's edges.
void LibtiffTiles(const std::string& File) {
  TMem m{&File};
  TIFF* t = OpenMem(m);
  uint32_t w = 0, h = 0, tw = 0, th = 0;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
  TIFFGetField(t, TIFFTAG_TILEWIDTH, &tw);
  TIFFGetField(t, TIFFTAG_TILELENGTH, &th);
  const tmsize_t size = TIFFTileSize(t);
  if (tw == 0 || th == 0 || size != tmsize_t(tw) * th) throw std::runtime_error("not one byte a pixel");
  std::vector<uint8_t> tile(static_cast<size_t>(size));
  TIEBitmap dest;
  dest.SetMinFileSize(INT64_MAX);
  if (!dest.Allocate(int32_t(w), int32_t(h), ie8g)) throw std::runtime_error("no memory");
  for (uint32_t y = 0; y < h; y += th)
    for (uint32_t x = 0; x < w; x += tw) {
      if (TIFFReadEncodedTile(t, TIFFComputeTile(t, x, y, 0, 0), tile.data(), size) < 0)
        throw std::runtime_error("libtiff decoding");
      const uint32_t cw = std::min(tw, w - x), ch = std::min(th, h - y);
      for (uint32_t r = 0; r < ch; ++r)
        std::memcpy(static_cast<uint8_t*>(dest.GetScanLine(int32_t(y + r))) + x, tile.data() + size_t(r) * tw, cw);
    }
  benchmark::DoNotOptimize(dest.GetScanLine(0));
  TIFFClose(t);
}

void LibtiffRGBA(const std::string& File) {
  TMem m{&File};
  TIFF* t = OpenMem(m);
  uint32_t w = 0, h = 0;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
  TIEBitmap dest;
  dest.SetMinFileSize(INT64_MAX);
  dest.Allocate(int32_t(w), int32_t(h), ie32RGB);
  if (!TIFFReadRGBAImage(t, w, h, static_cast<uint32_t*>(dest.GetScanLine(int32_t(h - 1))), 0))
    throw std::runtime_error("libtiff RGBA");
  TIFFClose(t);
}

// Native: the page's own pixel format (8-bit grey stays ie8g) rather than the default ie24RGB.
void OurDecode(const std::string& File, bool Native = false) {
  TIEMemStream m(const_cast<char*>(File.data()), int64_t(File.size()));
  TIEBitmap b;
  TIOParams p;
  p.SetNativePixelFormat(Native);
  bool aborting = false;
  TProgressRec rec;
  rec.Aborting = &aborting;
  ReadTIFFStream(&m, &b, &p, {.Progress = &rec});
  if (aborting) throw std::runtime_error("our decoder failed");
  benchmark::DoNotOptimize(b.GetScanLine(0));
}

// ---- Inputs ----

// Writes a photo-like image through libtiff: smooth gradients with a little noise, Samples
// samples of Bits bits (photometric RGB, or separated for 4 samples).
void WriteBase(const std::string& Path, uint32_t W, uint32_t H, int Samples, int Bits) {
  TIFF* t = TIFFOpen(Path.c_str(), "w");
  if (!t) throw std::runtime_error("cannot write " + Path);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, W);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, H);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, Samples);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, Bits);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC,
               Bits == 1      ? PHOTOMETRIC_MINISWHITE
               : Samples == 4 ? PHOTOMETRIC_SEPARATED
                              : PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, Bits == 1 ? H : 8);
  if (Bits == 1) TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
  const size_t rowBytes = (size_t(W) * Samples * Bits + 7) / 8;
  std::vector<uint8_t> row(rowBytes);
  uint32_t seed = 12345;
  for (uint32_t y = 0; y < H; ++y) {
    if (Bits == 1) {
      // Text-like: short black runs on a white page, lines of "words".
      std::fill(row.begin(), row.end(), 0);
      if ((y / 24) % 2 == 0 && y % 24 < 16)
        for (uint32_t x = 100; x + 100 < W; ++x) {
          seed = seed * 1664525u + 1013904223u;
          if ((x / 6) % 7 != 0 && (seed >> 29) < 3) row[x / 8] |= uint8_t(0x80 >> (x % 8));
        }
    } else {
      for (uint32_t x = 0; x < W; ++x)
        for (int s = 0; s < Samples; ++s) {
          seed = seed * 1664525u + 1013904223u;
          const int n = int(seed >> 29) - 4;
          const uint32_t base = s == 0   ? x * 255 / W
                                : s == 1 ? y * 255 / H
                                : s == 2 ? ((x + y) / 16) % 256
                                         : (x / 50) % 256;
          const uint32_t v = uint32_t(std::clamp(int(base) + n, 0, 255));
          if (Bits == 8)
            row[size_t(x) * Samples + s] = uint8_t(v);
          else
            reinterpret_cast<uint16_t*>(row.data())[size_t(x) * Samples + s] =
                uint16_t(v * 257 + (seed >> 24));
        }
    }
    TIFFWriteScanline(t, row.data(), y, 0);
  }
  TIFFClose(t);
}

std::string ReadAll(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The grainy photo-like image in Dir, made once: as 8-bit RGB (grainy.tif) and grey (grey.tif).
bool MakeGrainy(const std::string& Dir) {
  static const bool made = [&] {
    const std::string photo = Dir + "/grainy.ppm";
    return pixbench::MakeGrainyPhoto(photo, int32_t(kWidth), int32_t(kHeight)) &&
           pixbench::RunSeconds({"convert", photo, "-compress", "none", Dir + "/grainy.tif"}) >= 0 &&
           pixbench::RunSeconds({"convert", photo, "-colorspace", "gray", "-depth", "8", "-compress", "none",
                                 Dir + "/grey.tif"}) >= 0;
  }();
  return made;
}

const std::string& Input(const std::string& Name) {
  static std::map<std::string, std::string> files;
  auto it = files.find(Name);
  if (it != files.end()) return it->second;
  // The inputs (about 1 GB in /dev/shm) go when the program ends.
  static const pixbench::TWorkDir work("tiff-bench");
  const std::string& dir = work.Dir;
  const std::string base = dir + "/base.tif";
  static bool made = false;
  if (!made) {
    WriteBase(base, kWidth, kHeight, 3, 8);
    WriteBase(dir + "/rgb16.tif", kWidth, kHeight, 3, 16);
    WriteBase(dir + "/cmyk.tif", kWidth, kHeight, 4, 8);
    WriteBase(dir + "/g4.tif", 1654, 2339, 1, 1);
    made = true;
  }
  // "<compression>" for the synthetic image in strips, "grainy/<compression>" for the grainy one,
  // "tiles/<compression>" for it as grey tiles; other names are the files made above.
  const size_t slash = Name.find('/');
  const std::string source = slash == std::string::npos ? "" : Name.substr(0, slash);
  const std::string method = Name.substr(slash == std::string::npos ? 0 : slash + 1);
  std::string path = dir + "/" + Name + ".tif";
  if (method == "none" || method == "zip" || method == "lzw:2" || method == "packbits") {
    if (!source.empty() && !MakeGrainy(dir)) throw std::runtime_error("ImageMagick failed");
    const std::string from = source.empty() ? base : dir + (source == "tiles" ? "/grey.tif" : "/grainy.tif");
    path = dir + "/c-" + std::to_string(files.size()) + ".tif";
    std::vector<std::string> args = {"tiffcp", "-c", method};
    if (source == "tiles")
      args.insert(args.end(), {"-t", "-w", "256", "-l", "256"});
    else
      args.insert(args.end(), {"-r", "8"});
    args.insert(args.end(), {from, path});
    if (pixbench::RunSeconds(args) < 0) throw std::runtime_error("tiffcp failed");
  }
  return files[Name] = ReadAll(path);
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
  return TTimes{ThreadSeconds() - c0,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count()};
}

template <typename Ours, typename Peer> void Compare(benchmark::State& state, Ours ours, Peer peer) {
  TTimes bestOurs{1e30, 1e30}, bestPeer{1e30, 1e30};
  bool oursFirst = false;
  for (auto _ : state) {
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
  state.counters["libtiff_ms"] = bestPeer.Cpu * 1000;
  state.counters["ratio"] = bestOurs.Cpu / bestPeer.Cpu;
  state.counters["wall_ratio"] = bestOurs.Wall / bestPeer.Wall;
}

void BM_Strips(benchmark::State& state, const std::string& Name) {
  const std::string& f = Input(Name);
  Compare(
      state, [&] { OurDecode(f); }, [&] { LibtiffStrips(f); });
}

void BM_Tiles(benchmark::State& state, const std::string& Name) {
  const std::string& f = Input(Name);
  Compare(
      state, [&] { OurDecode(f, true); }, [&] { LibtiffTiles(f); });
}

void BM_ToRGB(benchmark::State& state, const std::string& Name) {
  const std::string& f = Input(Name);
  Compare(
      state, [&] { OurDecode(f); }, [&] { LibtiffRGBA(f); });
}

// CMYK without the CMYK profile: the formula, as libtiff converts (ours goes through the
// colour-managed transform by default).
void BM_CmykFormula(benchmark::State& state) {
  const std::string& f = Input("cmyk");
  const bool was = GetGlobalSettings()->UseCMYKProfile();
  GetGlobalSettings()->SetUseCMYKProfile(false);
  Compare(
      state, [&] { OurDecode(f); }, [&] { LibtiffRGBA(f); });
  GetGlobalSettings()->SetUseCMYKProfile(was);
}

} // namespace

BENCHMARK_CAPTURE(BM_Strips, Uncompressed, std::string("none"))
    ->UseManualTime()
    ->Iterations(6)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Strips, Deflate, std::string("zip"))
    ->UseManualTime()
    ->Iterations(6)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Strips, LzwPredictor2, std::string("lzw:2"))
    ->UseManualTime()
    ->Iterations(6)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Strips, PackBits, std::string("packbits"))
    ->UseManualTime()
    ->Iterations(6)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Strips, GrainyUncompressed, std::string("grainy/none"))
    ->UseManualTime()
    ->Iterations(6)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Strips, GrainyDeflate, std::string("grainy/zip"))
    ->UseManualTime()
    ->Iterations(6)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Strips, GrainyLzwPredictor2, std::string("grainy/lzw:2"))
    ->UseManualTime()
    ->Iterations(6)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Strips, GrainyPackBits, std::string("grainy/packbits"))
    ->UseManualTime()
    ->Iterations(6)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Tiles, GreyUncompressed, std::string("tiles/none"))
    ->UseManualTime()
    ->Iterations(6)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Tiles, GreyLzwPredictor2, std::string("tiles/lzw:2"))
    ->UseManualTime()
    ->Iterations(6)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Tiles, GreyDeflate, std::string("tiles/zip"))
    ->UseManualTime()
    ->Iterations(6)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Strips, G4A4Page, std::string("g4"))
    ->UseManualTime()
    ->Iterations(6)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ToRGB, Rgb16, std::string("rgb16"))
    ->UseManualTime()
    ->Iterations(6)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ToRGB, Cmyk, std::string("cmyk"))
    ->UseManualTime()
    ->Iterations(6)
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_CmykFormula)->UseManualTime()->Iterations(6)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
