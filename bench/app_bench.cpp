// The program's waits a user feels, each against its peer in the same run:
// - starting with a 24-megapixel JPEG until the first fitted paint of the window, against
//   libjpeg-turbo decoding the same file alone;
// - Next in a folder of 10,000 files, against a std::filesystem listing sorted with the same
//   natural comparison;
// - Next and Previous through a folder of 24-megapixel JPEGs in a 1200 x 900 window, against
//   libjpeg-turbo decoding the same file alone at the same reduced scale. Ours: from the command
//   to the step's image on the window (the file listing, the read and decode at the scale that
//   still covers the window, the view's update and fit, its paint and the host's paint), timed
//   on the calling thread; the whole image that the program decodes afterwards on a worker is
//   waited for outside the timed region, as a user looking at each picture would. Peer:
//   jpeg_read_header, the same scale_denom, BGR output rows into one buffer, one thread. Run it
//   pinned to one core (taskset -c N). Medians; our_codec_ms is our codec's reduced decode of the
//   same files alone on the calling thread (where the time goes).
// Offscreen Qt; the settings go to a scratch folder. Reports ours_ms, peer_ms and ratio (ours/peer).
#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app_files.h"
#include "app/main_form.h"
#include "bench_support.h"
#include "program_bench_main.h"
#include "bitmap/bitmap.h"
#include "components/vevozad_io.h"
#include "io/io_params.h"
#include "jpeg_peer.h"
#include "library/init.h"
#include "platform/gui/control_host.h"
#include "view/vevozad_view.h"

namespace fs = std::filesystem;
using pixbench::SecondsOf;

namespace {

constexpr int kW = 6000, kH = 4000; // 24 MP
constexpr int kFiles = 4;            // JPEGs of the folder stepped through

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

// A photo-like 24 MP JPEG.
const std::string& BigJpeg() {
  static const std::string path = [] {
    const std::string p = Work() + "/photo24mp.jpg";
    if (!fs::exists(p)) pixbench::WritePhotoJpeg(p, kW, kH);
    return p;
  }();
  return path;
}

void PeerDecode(const std::string& Path) {
  std::vector<uint8_t> px;
  pixbench::PeerDecodeJpeg(Path, px);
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

std::vector<std::string> Folder() {
  static const std::vector<std::string> files = [] {
    std::vector<std::string> v;
    fs::create_directories(Work() + "/photos");
    for (int i = 0; i < kFiles; ++i) {
      v.push_back(Work() + "/photos/photo" + std::to_string(i) + ".jpg");
      pixbench::WritePhotoJpeg(v.back(), kW, kH, i);
    }
    return v;
  }();
  return files;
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
    std::vector<uint8_t> px;
    const double b = SecondsOf([&] { pixbench::PeerDecodeJpeg(files[size_t(at)], px, scale); });
    benchmark::DoNotOptimize(px.data());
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
  setenv("XDG_CONFIG_HOME", (Work() + "/config").c_str(), 1);
  return pixbench::RunProgramBenchmarks(argc, argv, [] {
    std::error_code ec;
    fs::remove_all(Work(), ec);
  });
}
