// The program's two waits a user feels, each against its peer in the same run:
// - starting with a 24-megapixel JPEG until the first fitted paint of the window, against
//   libjpeg-turbo decoding the same file alone;
// - Next in a folder of 10,000 files, against a std::filesystem listing sorted with the same
//   natural comparison.
// Offscreen Qt; the settings go to a scratch folder. Reports ours_ms, peer_ms and ratio (ours/peer).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QWidget>

#include <jpeglib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app_files.h"
#include "app/main_form.h"
#include "bench_support.h"
#include "library/init.h"
#include "platform/gui/control_host.h"
#include "view/vevozad_view.h"

namespace fs = std::filesystem;
using pixbench::SecondsOf;

namespace {

constexpr int kW = 6000, kH = 4000; // 24 MP

struct Times {
  double Sum = 0, Best = 1e300;
  void Add(double t) {
    Sum += t;
    Best = std::min(Best, t);
  }
};

void Report(benchmark::State& state, const Times& Ours, const Times& Peer) {
  state.counters["ours_ms"] = Ours.Sum * 1000 / double(state.iterations());
  state.counters["peer_ms"] = Peer.Sum * 1000 / double(state.iterations());
  state.counters["ratio"] = Peer.Sum > 0 ? Ours.Sum / Peer.Sum : 0;
  state.counters["ratio_best"] = Peer.Best > 0 ? Ours.Best / Peer.Best : 0;
}

std::string Work() {
  static const std::string dir = pixbench::MakeWorkDir("app_bench");
  return dir;
}

// A photo-like 24 MP JPEG (smooth gradients with texture), quality 90.
const std::string& BigJpeg() {
  static const std::string path = [] {
    const std::string p = Work() + "/photo24mp.jpg";
    if (fs::exists(p)) return p;
    FILE* f = std::fopen(p.c_str(), "wb");
    if (!f) std::abort();
    jpeg_compress_struct c{};
    jpeg_error_mgr e{};
    c.err = jpeg_std_error(&e);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, f);
    c.image_width = kW;
    c.image_height = kH;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 90, TRUE);
    jpeg_start_compress(&c, TRUE);
    std::vector<uint8_t> row(size_t(kW) * 3);
    while (c.next_scanline < c.image_height) {
      const int y = int(c.next_scanline);
      for (int x = 0; x < kW; ++x) {
        const int n = ((x * 7919) ^ (y * 104729)) & 15;
        row[size_t(x) * 3] = uint8_t((x * 255 / kW + n) & 255);
        row[size_t(x) * 3 + 1] = uint8_t((y * 255 / kH + n) & 255);
        row[size_t(x) * 3 + 2] = uint8_t(((x + y) / 40 + n) & 255);
      }
      JSAMPROW r = row.data();
      jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::fclose(f);
    return p;
  }();
  return path;
}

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
  std::vector<uint8_t> px(size_t(d.output_width) * d.output_height * 3);
  while (d.output_scanline < d.output_height) {
    JSAMPROW r = &px[size_t(d.output_scanline) * d.output_width * 3];
    jpeg_read_scanlines(&d, &r, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  std::fclose(f);
  benchmark::DoNotOptimize(px.data());
}

// From the window's creation with the file as its argument to its first fitted paint.
void OursStart(const std::string& Path) {
  TMainForm form({Path});
  form.resize(1200, 900);
  form.show();
  form.FormShow();
  QApplication::processEvents();
  TCloseTabSheet* page = form.ActivePage();
  if (!page || page->View()->IEBitmap()->Width() != kW) std::abort();
  page->Host()->Sync();
  // Painting the window forces the view's fitted frame.
  benchmark::DoNotOptimize(form.grab());
  if (page->View()->Zoom() >= 100) std::abort();
}

void BM_StartToFittedPaintVsLibjpegTurboDecode(benchmark::State& state) {
  const std::string path = BigJpeg();
  Times ours, peer;
  int turn = 0;
  for (auto _ : state) {
    double a = 0, b = 0;
    if (turn++ % 2 == 0) {
      a = SecondsOf([&] { OursStart(path); });
      b = SecondsOf([&] { PeerDecode(path); });
    } else {
      b = SecondsOf([&] { PeerDecode(path); });
      a = SecondsOf([&] { OursStart(path); });
    }
    ours.Add(a);
    peer.Add(b);
    state.SetIterationTime(a + b);
  }
  Report(state, ours, peer);
}
BENCHMARK(BM_StartToFittedPaintVsLibjpegTurboDecode)->Iterations(6)->UseManualTime()->Unit(benchmark::kMillisecond);

const std::string& BigFolder() {
  static const std::string dir = [] {
    const std::string d = Work() + "/folder10000";
    fs::create_directories(d);
    for (int i = 0; i < 10000; ++i) {
      const std::string n = d + "/photo " + std::to_string(i * 37 % 10000) + (i % 3 ? ".jpg" : ".png");
      if (!fs::exists(n)) std::fclose(std::fopen(n.c_str(), "wb"));
    }
    return d;
  }();
  return dir;
}

std::string PeerNext(const std::string& Folder, const std::string& Name) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(Folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return IENaturalCompare(a, b) < 0; });
  auto it = std::find(names.begin(), names.end(), Name);
  return it != names.end() && it + 1 != names.end() ? Folder + "/" + *(it + 1) : std::string();
}

void BM_NextIn10000FilesVsSortedListing(benchmark::State& state) {
  const std::string folder = BigFolder();
  TSupportedExtensions ext;
  ext.Assign({".jpg", ".png"});
  const std::string name = "photo 5000.png";
  if (GetNextFile(folder + "/" + name, ext, 1) != PeerNext(folder, name)) std::abort();
  Times ours, peer;
  for (auto _ : state) {
    const double a = SecondsOf([&] { benchmark::DoNotOptimize(GetNextFile(folder + "/" + name, ext, 1)); });
    const double b = SecondsOf([&] { benchmark::DoNotOptimize(PeerNext(folder, name)); });
    ours.Add(a);
    peer.Add(b);
    state.SetIterationTime(a + b);
  }
  Report(state, ours, peer);
}
BENCHMARK(BM_NextIn10000FilesVsSortedListing)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("XDG_CONFIG_HOME", (Work() + "/config").c_str(), 1);
  TIEImagingLibraryScope imaging;
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(Work(), ec);
  return 0;
}
