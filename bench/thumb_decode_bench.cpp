// One thumbnail's load on one thread: a 4000 x 3000 JPEG (a smooth synthetic picture, quality 75,
// saved once into /tmp/thumb-decode-<pid>/ and read once before anything is timed, so that it
// sits in the page cache) made into the 130 x 98 picture a 130 x 130 cell stores.
//   ours   exactly what a thumbnail view's load job does for the file: a new loader and bitmap,
//          the view's own load settings (StoreType ietThumb, 130 x 130 cells, no texts) applied
//          to the loader's parameters, LoadFromFileAuto, and the reduction to the stored shape.
//   qt     QImageReader on the file name, setScaledSize(130 x 98) and read(): libjpeg's scaled
//          decode, then Qt's smooth scaling.
// Both sides run alternately in the same process, one thread each (our image-processing pool held
// to one worker), each round timed as a whole; counters: ours_ms and qt_ms per file (medians of
// the rounds) and ratio = ours / qt (below 1 is faster); the same for the thread's CPU time
// (ours_cpu_ms, qt_cpu_ms, cpu_ratio), which a busy machine disturbs less. Goal, printed not
// asserted: ratio <= 1. Run on the plain file (/0) and on the same picture as a camera saves it
// (/1: an EXIF block with a few fields and a 160 x 120 thumbnail, which our load reads).
//
// BM_ThumbDecodeParts: where our time goes, each part alone on the same file: the loader's load
// (decode_ms), the reduction to the stored shape (reduce_ms), the file read alone (read_ms); the
// decoded picture's size (decoded_w x decoded_h) and the file's (file_kb).
#include <benchmark/benchmark.h>

#include <QImage>
#include <QImageReader>
#include <QSize>
#include <QString>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench_support.h"
#include "thumb_probe.h"
#include "bitmap/bitmap.h"
#include "browser/mview.h"
#include "browser/mview_loader.h"
#include "codecs/exif.h"
#include "components/vevozad_io.h"
#include "io/io_params.h"
#include "io/marker_list.h"
#include "library/init.h"
#include "platform/gui/screens.h"

namespace {

using namespace pixbench;

constexpr int32_t kW = 4000, kH = 3000, kThumb = 130, kPerRound = 8;
// PIXBENCH_THUMB_ROUNDS: more rounds, for a profile.
const int32_t kRounds = [] {
  const char* e = std::getenv("PIXBENCH_THUMB_ROUNDS");
  return e && std::atoi(e) > 0 ? std::atoi(e) : 15;
}();
const std::string kRoot = "/tmp/thumb-decode-" + std::to_string(getpid());
const std::string kFile = kRoot + "/photo.jpg";
// The same picture as a camera saves it: an EXIF block with a few fields and a 160 x 120
// thumbnail ahead of the image.
const std::string kCameraFile = kRoot + "/camera.jpg";

// A smooth picture: gradients and slow waves, as a photograph's sky and shading.
void MakePicture(TIEBitmap& b) {
  b.Allocate(kW, kH, ie24RGB);
  for (int32_t y = 0; y < kH; ++y) {
    auto* d = static_cast<uint8_t*>(b.GetScanLine(y));
    for (int32_t x = 0; x < kW; ++x) {
      const double w = std::sin(x * 0.0021) * std::cos(y * 0.0017);
      d[3 * x] = uint8_t(40 + 150.0 * y / kH);
      d[3 * x + 1] = uint8_t(90 + 60 * w);
      d[3 * x + 2] = uint8_t(30 + 180.0 * x / kW + 20 * std::sin(y * 0.01));
    }
  }
}

struct TFile {
  bool Ok = false;
  TFile() {
    IERegisterLibraryFormats();
    std::error_code ec;
    std::filesystem::create_directories(kRoot, ec);
    TIEBitmap b;
    MakePicture(b);
    auto io = TVevozAdIO::CreateFromBitmap(&b);
    io->Params()->SetJPEG_Quality(75);
    io->SaveToFile(kFile);
    {
      TIOParams exif;
      exif.SetEXIF_Orientation(1);
      exif.SetEXIF_XResolution(300);
      exif.SetEXIF_YResolution(300);
      exif.SetEXIF_DateTime2(45000.5);
      exif.SetEXIF_ExposureTime2("1/125");
      exif.SetEXIF_FNumber2("5.6");
      exif.SetEXIF_GPSLatitude(45.5);
      exif.SetEXIF_GPSLongitude(9.2);
      auto thumb = std::make_unique<TIEBitmap>();
      thumb->Allocate(160, 120, ie24RGB);
      thumb->Fill(double(0x406080));
      exif.SetEXIF_Bitmap(std::move(thumb));
      const std::vector<uint8_t> app1 = IESaveEXIFToStandardBuffer(&exif, true);
      io->Params()->JPEG_MarkerList()->AddMarker(0xE1, app1.data(), app1.size());
      io->SaveToFile(kCameraFile);
    }
    for (const std::string& f : {kFile, kCameraFile}) {
      std::ifstream in(f, std::ios::binary);
      std::vector<char> buf(1 << 20);
      while (in.read(buf.data(), std::streamsize(buf.size()))) {
      }
    }
    Ok = std::filesystem::file_size(kFile, ec) > 0 && !ec && std::filesystem::file_size(kCameraFile, ec) > 0 && !ec;
    // The camera's file carries its block: its thumbnail reads back.
    TVevozAdIO check;
    Ok = Ok && check.ParamsFromFile(kCameraFile, true) && check.Params()->EXIF_Bitmap() &&
         check.Params()->EXIF_Bitmap()->Width() == 160;
  }
  ~TFile() {
    std::error_code ec;
    std::filesystem::remove_all(kRoot, ec);
  }
};

TFile& File() {
  static TFile f;
  return f;
}

// The view's settings for the file (the plain one by default).
class TProbeView : public TThumbProbeView {
public:
  explicit TProbeView(const std::string& File = kFile) : TThumbProbeView(File, kThumb) {}
};

int32_t OursOnce(const TIEMLoadSettings& s) { return ThumbJobOnce(s); }

// The calling thread's CPU time: on a busy machine it counts only this thread's own work.
double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// Wall and CPU seconds of f, per call of kPerRound.
template <typename F> std::pair<double, double> Timed(F&& f) {
  const double c0 = ThreadCpuSeconds();
  const double wall = SecondsOf(f);
  return {wall / kPerRound, (ThreadCpuSeconds() - c0) / kPerRound};
}

int32_t QtOnce(const std::string& File = kFile) {
  QImageReader reader(QString::fromStdString(File));
  QSize s = reader.size();
  s.scale(kThumb, kThumb, Qt::KeepAspectRatio);
  reader.setScaledSize(s);
  const QImage q = reader.read();
  return q.isNull() ? 0 : q.width();
}

// Arg 0: the plain file; 1: the camera's.
void BM_ThumbDecode(benchmark::State& state) {
  IEEnsureGuiApplication();
  if (!File().Ok) {
    state.SkipWithError("the file could not be made");
    return;
  }
  TWorkers one(1);
  const std::string& file = state.range(0) ? kCameraFile : kFile;
  TProbeView v(file);
  const TIEMLoadSettings s = v.Settings;
  std::vector<double> ours, qt, oursCpu, qtCpu;
  for (auto _ : state) {
    bool ok = OursOnce(s) == kThumb && QtOnce(file) == kThumb;  // warm both
    for (int32_t r = 0; r < kRounds && ok; ++r) {
      const auto o = Timed([&] {
        for (int32_t i = 0; i < kPerRound; ++i) ok = OursOnce(s) == kThumb && ok;
      });
      const auto q = Timed([&] {
        for (int32_t i = 0; i < kPerRound; ++i) ok = QtOnce(file) == kThumb && ok;
      });
      ours.push_back(o.first);
      oursCpu.push_back(o.second);
      qt.push_back(q.first);
      qtCpu.push_back(q.second);
    }
    if (!ok) {
      state.SkipWithError("a side did not give a 130-pixel-wide picture");
      return;
    }
    state.SetIterationTime(MedianSeconds(ours));
  }
  const double o = MedianSeconds(ours), q = MedianSeconds(qt);
  const double oc = MedianSeconds(oursCpu), qc = MedianSeconds(qtCpu);
  state.counters["ours_ms"] = 1000 * o;
  state.counters["qt_ms"] = 1000 * q;
  state.counters["ratio"] = q > 0 ? o / q : -1;
  state.counters["ours_cpu_ms"] = 1000 * oc;
  state.counters["qt_cpu_ms"] = 1000 * qc;
  state.counters["cpu_ratio"] = qc > 0 ? oc / qc : -1;
}
BENCHMARK(BM_ThumbDecode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

void BM_ThumbDecodeParts(benchmark::State& state) {
  IEEnsureGuiApplication();
  if (!File().Ok) {
    state.SkipWithError("the file could not be made");
    return;
  }
  TWorkers one(1);
  TProbeView v;
  const TIEMLoadSettings s = v.Settings;
  std::vector<double> decode, reduce, read;
  int32_t decodedW = 0, decodedH = 0;
  for (auto _ : state) {
    for (int32_t r = 0; r < kRounds; ++r) {
      auto io = std::make_unique<TVevozAdIO>();
      TIEBitmap b;
      io->SetAttachedIEBitmap(&b);
      IEApplyLoadSettings(s, io->Params());
      decode.push_back(SecondsOf([&] { io->LoadFromFileAuto(s.FileName); }));
      io->SetAttachedIEBitmap(nullptr);
      decodedW = b.Width();
      decodedH = b.Height();
      reduce.push_back(SecondsOf([&] { TProbeView::MakeStoredThumbnailAs(&b, s.Shape); }));
      read.push_back(SecondsOf([&] {
        std::ifstream in(kFile, std::ios::binary);
        std::vector<char> all(size_t(std::filesystem::file_size(kFile)));
        in.read(all.data(), std::streamsize(all.size()));
      }));
    }
    state.SetIterationTime(MedianSeconds(decode) + MedianSeconds(reduce));
  }
  state.counters["decode_ms"] = 1000 * MedianSeconds(decode);
  state.counters["reduce_ms"] = 1000 * MedianSeconds(reduce);
  state.counters["read_ms"] = 1000 * MedianSeconds(read);
  state.counters["decoded_w"] = decodedW;
  state.counters["decoded_h"] = decodedH;
  state.counters["file_kb"] = double(std::filesystem::file_size(kFile)) / 1024;
}
BENCHMARK(BM_ThumbDecodeParts)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);


// BM_ThumbDecodeThreads: the same per-file work on as many threads as cores at once (each thread
// loads the file kPerThread times; ours and qt in turn, each run timed as a whole): whether the
// per-file work keeps its speed when every core runs it, as the view's load jobs do. Counters:
// ours_ms and qt_ms per run (medians), ratio = ours / qt; the process's CPU time of the runs
// (ours_cpu_ms, qt_cpu_ms, cpu_ratio): time lost to contention shows there, time lost to other
// programs on the machine does not.
void BM_ThumbDecodeThreads(benchmark::State& state) {
  IEEnsureGuiApplication();
  if (!File().Ok) {
    state.SkipWithError("the file could not be made");
    return;
  }
  constexpr int32_t kPerThread = 24;
  TWorkers one(1);
  TProbeView v;
  const TIEMLoadSettings s = v.Settings;
  const int32_t threads = std::max(1, int32_t(std::thread::hardware_concurrency()));
  std::vector<double> ours, qt, oursCpu, qtCpu;
  auto run = [&](const std::function<int32_t()>& Once, std::vector<double>& Wall, std::vector<double>& Cpu) {
    std::atomic<bool> ok{true};
    std::vector<std::thread> pool;
    const double c0 = ProcessCpuSeconds();
    const double t = SecondsOf([&] {
      for (int32_t i = 0; i < threads; ++i)
        pool.emplace_back([&] {
          for (int32_t k = 0; k < kPerThread; ++k)
            if (Once() != kThumb) ok = false;
        });
      for (std::thread& th : pool) th.join();
    });
    Wall.push_back(t);
    Cpu.push_back(ProcessCpuSeconds() - c0);
    return bool(ok);
  };
  for (auto _ : state) {
    for (int32_t r = 0; r < std::max(3, kRounds / 5); ++r)
      if (!run([&] { return OursOnce(s); }, ours, oursCpu) || !run([] { return QtOnce(); }, qt, qtCpu)) {
        state.SkipWithError("a side did not give a 130-pixel-wide picture");
        return;
      }
    state.SetIterationTime(MedianSeconds(ours));
  }
  const double o = MedianSeconds(ours), q = MedianSeconds(qt);
  const double oc = MedianSeconds(oursCpu), qc = MedianSeconds(qtCpu);
  state.counters["threads"] = threads;
  state.counters["ours_ms"] = 1000 * o;
  state.counters["qt_ms"] = 1000 * q;
  state.counters["ratio"] = q > 0 ? o / q : -1;
  state.counters["ours_cpu_ms"] = 1000 * oc;
  state.counters["qt_cpu_ms"] = 1000 * qc;
  state.counters["cpu_ratio"] = qc > 0 ? oc / qc : -1;
}
BENCHMARK(BM_ThumbDecodeThreads)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace

PIXBENCH_MAIN()
