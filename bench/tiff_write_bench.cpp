// TIFF writing of a 4000 x 3000 RGB photo-like image to memory, one thread, against libtiff's
// TIFFWriteEncodedStrip of the same rows in the same strips: LZW with predictor 2, PackBits,
// Deflate at the same level (6) through libdeflate, as both sides code it (and, for reference,
// libtiff through zlib); Group 4 of a 200 dpi A4 page; and deleting one page of a 100-page file of
// 100 or 300 MB against tiffcp copying the kept pages.
// Counters: ours_ms, peer_ms (best wall time), ratio = ours / peer. The two sides alternate. The
// page deletion also reports each side's peak memory (ours_peak_mb: what the deletion added to the
// process; peer_peak_mb: tiffcp's whole process) and that of ours over the file's size.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_support.h"
#include "bitmap/bitmap.h"
#include "codecs/codecs_register.h"
#include "io/tiff_ifd.h"
#include "codecs/tiff_write.h"
#include "io/detect.h"
#include "io/file_formats.h"
#include "io/io_params.h"
#include "platform/rtl/streams.h"

namespace {

namespace fs = std::filesystem;
constexpr int32_t kWidth = 4000, kHeight = 3000;

// ---- libtiff writing into memory ----

struct TMemOut {
  std::vector<uint8_t> Data;
  toff_t Pos = 0;
};

tsize_t OutRead(thandle_t h, tdata_t buf, tsize_t n) {
  auto* m = static_cast<TMemOut*>(h);
  const toff_t left = m->Pos < m->Data.size() ? m->Data.size() - m->Pos : 0;
  const tsize_t k = tsize_t(std::min<toff_t>(left, toff_t(n)));
  std::memcpy(buf, m->Data.data() + m->Pos, size_t(k));
  m->Pos += toff_t(k);
  return k;
}
tsize_t OutWrite(thandle_t h, tdata_t buf, tsize_t n) {
  auto* m = static_cast<TMemOut*>(h);
  if (m->Pos + toff_t(n) > m->Data.size()) m->Data.resize(size_t(m->Pos + toff_t(n)));
  std::memcpy(m->Data.data() + m->Pos, buf, size_t(n));
  m->Pos += toff_t(n);
  return n;
}
toff_t OutSeek(thandle_t h, toff_t off, int whence) {
  auto* m = static_cast<TMemOut*>(h);
  m->Pos = whence == SEEK_SET ? off : whence == SEEK_CUR ? m->Pos + off : m->Data.size() + off;
  return m->Pos;
}
int OutClose(thandle_t) { return 0; }
toff_t OutSize(thandle_t h) { return static_cast<TMemOut*>(h)->Data.size(); }
int OutMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void OutUnmap(thandle_t, tdata_t, toff_t) {}

// ---- Inputs ----

// Smooth gradients with a little noise, as a photo compresses.
std::unique_ptr<TIEBitmap> Photo() {
  auto b = std::make_unique<TIEBitmap>(kWidth, kHeight, ie24RGB);
  std::mt19937 rng(7);
  for (int32_t y = 0; y < kHeight; ++y) {
    auto* row = static_cast<uint8_t*>(b->GetScanLine(y));
    for (int32_t x = 0; x < kWidth; ++x) {
      const int n = int(rng() % 5) - 2;
      row[3 * x] = uint8_t(std::clamp((x * 255) / kWidth + n, 0, 255));
      row[3 * x + 1] = uint8_t(std::clamp((y * 255) / kHeight + n, 0, 255));
      row[3 * x + 2] = uint8_t(std::clamp(((x + y) * 127) / (kWidth + kHeight) + 64 + n, 0, 255));
    }
  }
  return b;
}

// A4 at 200 dpi: lines of "text" (short black runs) with margins.
std::unique_ptr<TIEBitmap> Page() {
  const int32_t w = 1654, h = 2339;
  auto b = std::make_unique<TIEBitmap>(w, h, ie1g);
  std::mt19937 rng(3);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      b->SetPixels_ie1g(x, y, true);
  for (int32_t line = 150; line + 24 < h - 150; line += 40)
    for (int32_t x = 150; x < w - 150;) {
      const int32_t word = 20 + int32_t(rng() % 60);
      for (int32_t y = line; y < line + 24; ++y)
        for (int32_t k = x; k < std::min(x + word, w - 150); ++k)
          if ((rng() & 3) != 0) b->SetPixels_ie1g(k, y, false);
      x += word + 12;
    }
  return b;
}

struct TCase {
  TIOTIFFCompression Ours;
  uint16_t Libtiff;
  bool Predictor;
  // libtiff deflates a whole strip with libdeflate where it was built with it, as ours does.
  int DeflateSubcodec = DEFLATE_SUBCODEC_LIBDEFLATE;
};

// Our writer into memory; answers the file's size and, when File is given, copies the file there
// (outside the timed runs: the peer's timing has no such copy either).
size_t WriteOurs(TIEBitmap* B, const TCase& C, std::vector<uint8_t>* File = nullptr) {
  TMemoryStream s;
  TIOParams p;
  p.SetTIFF_Compression(C.Ours);
  p.SetTIFF_ZIPCompression(1);
  if (B->PixelFormat() == ie1g) {
    // The parameters say which form is written: bilevel for the fax compressions.
    p.SetBitsPerSample(1);
    p.SetSamplesPerPixel(1);
  }
  bool aborting = false;
  TProgressRec pr;
  pr.Aborting = &aborting;
  WriteTIFFStream(&s, false, B, &p, pr);
  if (aborting) throw std::runtime_error("our writer failed");
  const auto* d = static_cast<const uint8_t*>(s.Memory());
  if (File) File->assign(d, d + s.Size());
  return size_t(s.Size());
}

// The layout our file has: rows per strip, samples and photometric, so libtiff writes the same.
struct TLayout {
  uint32_t RowsPerStrip = 0, Samples = 0, Bits = 0, Photometric = 0, Fill = 1;
};

TLayout LayoutOf(const std::vector<uint8_t>& File) {
  TMemoryStream s;
  s.WriteBuffer(File.data(), int64_t(File.size()));
  s.SetPosition(0);
  TIETIFFIFDReader r;
  int32_t n = 0;
  if (!OpenTIFFIFD(&s, n, 0, &r)) throw std::runtime_error("our file does not read");
  return {uint32_t(r.ReadInteger(IETAG_RowsPerStrip, 0, kHeight)), uint32_t(r.ReadInteger(IETAG_SamplesPerPixel, 0, 1)),
          uint32_t(r.ReadInteger(IETAG_BitsPerSample, 0, 1)), uint32_t(r.ReadInteger(IETAG_Photometric, 0, 0)),
          uint32_t(r.ReadInteger(IETAG_FillOrder, 0, 1))};
}

size_t WriteLibtiff(const std::vector<uint8_t>& Rows, uint32_t W, uint32_t H, const TLayout& L, const TCase& C) {
  TMemOut m;
  TIFF* t = TIFFClientOpen("mem", "w", &m, OutRead, OutWrite, OutSeek, OutClose, OutSize, OutMap, OutUnmap);
  if (!t) throw std::runtime_error("libtiff cannot open");
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, W);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, H);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, L.Bits);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, L.Samples);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, L.Photometric);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, L.RowsPerStrip);
  TIFFSetField(t, TIFFTAG_COMPRESSION, C.Libtiff);
  if (C.Libtiff == COMPRESSION_ADOBE_DEFLATE) {
    TIFFSetField(t, TIFFTAG_ZIPQUALITY, 6);
    TIFFSetField(t, TIFFTAG_DEFLATE_SUBCODEC, C.DeflateSubcodec);
  }
  if (C.Predictor) TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  const size_t rowBytes = (size_t(W) * L.Samples * L.Bits + 7) / 8;
  for (uint32_t y = 0, s = 0; y < H; y += L.RowsPerStrip, ++s) {
    const uint32_t rows = std::min(L.RowsPerStrip, H - y);
    if (TIFFWriteEncodedStrip(t, s, const_cast<uint8_t*>(Rows.data() + rowBytes * y), tmsize_t(rowBytes * rows)) < 0)
      throw std::runtime_error("libtiff strip (bits " + std::to_string(L.Bits) + ", samples " +
                               std::to_string(L.Samples) + ")");
  }
  TIFFClose(t);
  return m.Data.size();
}

// The bitmap's rows as the file stores them (RGB order; 1-bit rows with 0 for white, photometric
// as ours writes).
std::vector<uint8_t> RowsOf(TIEBitmap* B, const TLayout& L) {
  const size_t rowBytes = (size_t(B->Width()) * L.Samples * L.Bits + 7) / 8;
  std::vector<uint8_t> r(rowBytes * size_t(B->Height()));
  for (int32_t y = 0; y < B->Height(); ++y) {
    const auto* src = static_cast<const uint8_t*>(B->GetScanLine(y));
    uint8_t* d = r.data() + rowBytes * size_t(y);
    if (B->PixelFormat() == ie24RGB) {
      for (int32_t x = 0; x < B->Width(); ++x) {
        d[3 * x] = src[3 * x + 2];
        d[3 * x + 1] = src[3 * x + 1];
        d[3 * x + 2] = src[3 * x];
      }
    } else {
      std::memcpy(d, src, rowBytes);
      if (L.Photometric == 0)
        for (size_t i = 0; i < rowBytes; ++i)
          d[i] = uint8_t(~d[i]);
    }
  }
  return r;
}

void Report(benchmark::State& state, double Ours, double Peer) {
  state.counters["ours_ms"] = Ours * 1000;
  state.counters["peer_ms"] = Peer * 1000;
  state.counters["ratio"] = Ours / Peer;
}

void BM_Write(benchmark::State& state, TCase C, bool Fax) {
  static std::unique_ptr<TIEBitmap> photo = Photo();
  static std::unique_ptr<TIEBitmap> page = Page();
  TIEBitmap* b = Fax ? page.get() : photo.get();
  std::vector<uint8_t> file;
  WriteOurs(b, C, &file);
  const TLayout l = LayoutOf(file);
  const std::vector<uint8_t> rows = RowsOf(b, l);
  double ours = 1e9, peer = 1e9;
  for (auto _ : state) {
    size_t a = 0, c = 0;
    ours = std::min(ours, pixbench::SecondsOf([&] { a = WriteOurs(b, C); }));
    peer = std::min(peer, pixbench::SecondsOf([&] { c = WriteLibtiff(rows, uint32_t(b->Width()), uint32_t(b->Height()), l, C); }));
    benchmark::DoNotOptimize(a + c);
    state.counters["ours_bytes"] = double(a);
    state.counters["peer_bytes"] = double(c);
  }
  Report(state, ours, peer);
}

// A field of /proc/self/status in KB ("VmRSS": resident now, "VmHWM": the peak so far).
double StatusKB(const std::string& Field) {
  std::ifstream f("/proc/self/status");
  std::string key;
  double kb = 0;
  while (f >> key) {
    if (key == Field + ":") {
      f >> kb;
      return kb;
    }
    f.ignore(1 << 12, '\n');
  }
  return 0;
}

// Runs F in a child process: its wall seconds (-1 when it failed) and the peak resident memory it
// added to what the child started with (the parent's pages), in MB.
std::pair<double, double> InChild(const std::function<void()>& F) {
  int fd[2];
  if (pipe(fd) != 0) return {-1, 0};
  const pid_t pid = fork();
  if (pid == 0) {
    close(fd[0]);
    double r[2] = {-1, 0};
    const double start = StatusKB("VmRSS");
    try {
      r[0] = pixbench::SecondsOf(F);
    } catch (...) {
    }
    r[1] = (StatusKB("VmHWM") - start) / 1024;
    (void)!write(fd[1], r, sizeof r);
    _exit(r[0] < 0);
  }
  close(fd[1]);
  double r[2] = {-1, 0};
  if (pid < 0 || read(fd[0], r, sizeof r) != sizeof r) r[0] = -1;
  close(fd[0]);
  int status = 0;
  if (pid > 0) waitpid(pid, &status, 0);
  return {r[0], r[1]};
}

// The peak resident memory of a program, in MB, from GNU time found in PATH (a spawned program
// would inherit the spawning process's mark); -1 when it fails.
double PeakOfProgram(std::vector<std::string> Args, const std::string& Report) {
  Args.insert(Args.begin(), {"time", "-f", "%M", "-o", Report});
  if (pixbench::RunSeconds(Args) < 0) return -1;
  std::ifstream f(Report);
  double kb = -1;
  f >> kb;
  return kb < 0 ? -1 : kb / 1024;
}

// 100 pages of RGB, uncompressed, of 1 MB (580 x 580) or 3 MB (1000 x 1000) each.
void BM_DeletePage(benchmark::State& state) {
  RegisterFileFormats();
  IERegisterCodecs();
  const int64_t megabytes = state.range(0);
  const int32_t side = megabytes >= 300 ? 1000 : 580;
  const int64_t bytes = int64_t(side) * side * 3 * 100;
  const fs::path dir = fs::temp_directory_path() / "pixmora-tiff-delete-bench";
  fs::create_directories(dir);
  // The source, our copy, its temporary and tiffcp's output lie side by side for a while.
  std::error_code ec;
  if (fs::space(dir, ec).available < uint64_t(5 * bytes)) {
    state.SkipWithError("not enough free space in the temporary folder");
    return;
  }
  const fs::path src = dir / ("hundred-" + std::to_string(megabytes) + ".tif");
  if (!fs::exists(src) || int64_t(fs::file_size(src)) < bytes) {
    TIEBitmap b(side, side, ie24RGB);
    for (int32_t y = 0; y < side; ++y)
      std::memset(b.GetScanLine(y), y & 0xFF, size_t(3 * side));
    TFileStream f(src.string(), fmCreate);
    bool a = false;
    TProgressRec pr;
    pr.Aborting = &a;
    for (int32_t i = 0; i < 100; ++i) {
      TIOParams p;
      p.SetTIFF_ImageIndex(i);
      WriteTIFFStream(&f, i > 0, &b, &p, pr);
    }
  }
  std::vector<std::string> tiffcp = {"tiffcp", "-c", "none"};
  std::string keptPages = src.string();
  for (int i = 0; i < 100; ++i)
    if (i != 50) {
      keptPages += ',';
      keptPages += std::to_string(i);
    }
  tiffcp.push_back(keptPages);
  tiffcp.push_back((dir / "tiffcp.tif").string());
  const fs::path ours = dir / "ours.tif";
  double o = 1e9, p = 1e9, oursPeak = 0;
  for (auto _ : state) {
    fs::copy_file(src, ours, fs::copy_options::overwrite_existing);
    const auto [t, peak] = InChild([&] {
      if (IEDeleteTIFFPage(ours.string(), 50) != 99) throw std::runtime_error("deletion failed");
    });
    if (t < 0) throw std::runtime_error("deletion failed");
    o = std::min(o, t);
    oursPeak = std::max(oursPeak, peak);
    const double c = pixbench::RunSeconds(tiffcp);
    if (c < 0) throw std::runtime_error("tiffcp failed");
    p = std::min(p, c);
  }
  Report(state, o, p);
  const double fileMB = double(fs::file_size(src)) / (1 << 20);
  state.counters["file_mb"] = fileMB;
  state.counters["ours_peak_mb"] = oursPeak;
  state.counters["ours_peak_per_file"] = oursPeak / fileMB;
  state.counters["peer_peak_mb"] = PeakOfProgram(tiffcp, (dir / "time.txt").string());
  fs::remove_all(dir);
}

} // namespace

BENCHMARK_CAPTURE(BM_Write, LzwPredictor2, TCase{ioTIFF_LZW, COMPRESSION_LZW, true}, false)
    ->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Write, PackBits, TCase{ioTIFF_PACKBITS, COMPRESSION_PACKBITS, false}, false)
    ->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Write, Deflate6, TCase{ioTIFF_ZIP, COMPRESSION_ADOBE_DEFLATE, false}, false)
    ->Iterations(3)->Unit(benchmark::kMillisecond);
// For reference only: libtiff through zlib (a different compressor).
BENCHMARK_CAPTURE(BM_Write, Deflate6Zlib,
                  TCase{ioTIFF_ZIP, COMPRESSION_ADOBE_DEFLATE, false, DEFLATE_SUBCODEC_ZLIB}, false)
    ->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Write, G4A4Page, TCase{ioTIFF_G4FAX, COMPRESSION_CCITTFAX4, false}, true)
    ->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeletePage)->Arg(100)->Arg(300)->Iterations(3)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
