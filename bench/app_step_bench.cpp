// Next and Previous through a folder of 24-megapixel JPEGs in a 1200 x 900 window, against
// libjpeg-turbo decoding the same file alone at the same reduced scale.
// Ours: from the command to the step's image on the window (the file listing, the read and
// decode at the scale that still covers the window, the view's update and fit, its paint and the
// host's paint), timed on the calling thread; the whole image that the program decodes afterwards
// on a worker is waited for outside the timed region, as a user looking at each picture would.
// Peer: jpeg_read_header, the same scale_denom, BGR output rows into one buffer, one thread.
// Offscreen Qt; run it pinned to one core (taskset -c N). Reports ours_ms, peer_ms (medians),
// the scale, ratio = ours / peer, and our_codec_ms: our codec's reduced decode of the same files
// alone on the calling thread (where the time goes).
#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QEventLoop>

#include <jpeglib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/main_form.h"
#include "bench_support.h"
#include "bitmap/bitmap.h"
#include "components/vevozad_io.h"
#include "io/io_params.h"
#include "library/init.h"
#include "view/vevozad_view.h"

namespace fs = std::filesystem;
using pixbench::SecondsOf;

namespace {

constexpr int kW = 6000, kH = 4000, kFiles = 4;

std::string Work() {
  static const std::string dir = pixbench::MakeWorkDir("app_step_bench");
  return dir;
}

// A photo-like 24 MP JPEG (smooth gradients with texture), quality 90.
void WriteJpeg(const std::string& Path, int Seed) {
  FILE* f = std::fopen(Path.c_str(), "wb");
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
      const int n = ((x * 7919) ^ (y * 104729) ^ Seed) & 15;
      row[size_t(x) * 3] = uint8_t((x * 255 / kW + n + Seed * 40) & 255);
      row[size_t(x) * 3 + 1] = uint8_t((y * 255 / kH + n) & 255);
      row[size_t(x) * 3 + 2] = uint8_t(((x + y) / 40 + n) & 255);
    }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::fclose(f);
}

std::vector<std::string> Folder() {
  static const std::vector<std::string> files = [] {
    std::vector<std::string> v;
    fs::create_directories(Work() + "/photos");
    for (int i = 0; i < kFiles; ++i) {
      v.push_back(Work() + "/photos/photo" + std::to_string(i) + ".jpg");
      WriteJpeg(v.back(), i);
    }
    return v;
  }();
  return files;
}

void PeerDecode(const std::string& Path, int Denominator) {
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

// Runs the event loop until the whole image of the step is shown.
bool WaitForWholeImage(TMainForm& Form) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (Form.FullImagePending() && std::chrono::steady_clock::now() < end)
    QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  return !Form.FullImagePending();
}

void BM_StepToNextJpegVsScaledLibjpegTurboDecode(benchmark::State& state) {
  const std::vector<std::string> files = Folder();
  TMainForm form({files[0]});
  form.resize(1200, 900);
  form.show();
  form.FormShow();
  QApplication::processEvents();
  TVevozAdView* v = form.ActiveVevozAdView();
  std::vector<double> ours, peer;
  int at = 0, dir = 1, scale = 1;
  for (auto _ : state) {
    if (at + dir < 0 || at + dir >= kFiles) dir = -dir;
    at += dir;
    const double a = SecondsOf([&] { form.Action(dir > 0 ? "btnNext" : "btnPrevious")->trigger(); });
    if (form.ActivePage()->TheFileName != files[size_t(at)]) std::abort();
    scale = v->IO()->Params()->JPEG_Scale_Used();
    if (!WaitForWholeImage(form) || v->IEBitmap()->Width() != kW)
      std::abort();
    const double b = SecondsOf([&] { PeerDecode(files[size_t(at)], scale); });
    ours.push_back(a);
    peer.push_back(b);
    state.SetIterationTime(a + b);
  }
  // Where the time goes: our codec's reduced decode alone, on the calling thread.
  std::vector<double> codec;
  for (int i = 0; i < 6; ++i) {
    TIEBitmap b;
    auto io = TVevozAdIO::CreateFromBitmap(&b);
    io->Params()->SetJPEG_Scale(ioJPEG_AUTOCALC);
    io->Params()->SetLoadToWidth(v->ClientWidth());
    io->Params()->SetLoadToHeight(v->ClientWidth());
    codec.push_back(SecondsOf([&] { io->LoadFromFile(files[size_t(i % kFiles)], iofJPEG); }));
  }
  state.counters["our_codec_ms"] = pixbench::MedianSeconds(codec) * 1000;
  const double o = pixbench::MedianSeconds(ours), p = pixbench::MedianSeconds(peer);
  state.counters["ours_ms"] = o * 1000;
  state.counters["peer_ms"] = p * 1000;
  state.counters["scale"] = scale;
  state.counters["ratio"] = p > 0 ? o / p : 0;
}
BENCHMARK(BM_StepToNextJpegVsScaledLibjpegTurboDecode)->Iterations(12)->UseManualTime()->Unit(benchmark::kMillisecond);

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
