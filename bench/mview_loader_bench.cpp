// Loading thumbnails in the background: a folder of 4000 x 3000 JPEG photos (1,000 by default,
// PIXBENCH_LOADER_FILES to change) shown as 130 x 130 thumbnails in a 1920 x 1080 view, one load
// job per core, against vipsthumbnail and a Qt loader doing the same work on as many threads.
// The files are made once in /tmp/loader49b-<pid>/files (a smooth synthetic picture, quality 75, saved
// once and copied under every name: each copy is read and decoded on its own; all of them are in
// the page cache before anything is timed) and removed when the program ends.
//   ours   a TVevozAdMView (StoreType ietThumb, no texts, ThreadPoolSize = cores, LookAhead =
//          every entry so that the rest loads after the first screen) gets the files appended and
//          is painted; the GUI thread then pumps the queued repaints and paints again when
//          thumbnails have arrived (at most every 8 ms), until every visible cell shows its
//          thumbnail (first screen), and waits for the rest (all). The decoder's own pool has one
//          worker: the jobs are the threads. Disk cache off ("cold"); then, after a run that
//          fills the cache (not timed), with the cache on ("warm").
//   qt     QImageReader::setScaledSize (130 x 98, the fit of 4000 x 3000 in 130 x 130; libjpeg's
//          scaled decode, then Qt's smooth scaling) for every file, one task per file queued in
//          order on a QThreadPool of as many threads, while the calling thread paints a 1920 x 1080
//          back buffer with QPainter as ours is painted (at most every 8 ms while thumbnails come);
//          first screen when a paint shows the first N files (N: the visible cells of ours).
//   vips   vipsthumbnail --size 130x130 in as many processes as cores, each with
//          VIPS_CONCURRENCY=1 and an equal share of the files, written in vips' own format (no
//          encoder timed) into a folder per process; the first screen is a run over the first N
//          files alone. The same processes on one 8 x 8 JPEG each (their start) are timed too;
//          vips_ms is less that start, vips_total_ms with it. What a failing process says is
//          printed.
// Counters (medians of the runs, milliseconds): first_ms and all_ms of each side, ratios ours /
// peer (below 1 is faster) for both, warm speed-up cold / warm, and peak memory in MiB (ours and
// qt: what the run adds, in a fresh process; vips: the sum of its processes' peaks).
// Goals, printed not asserted: within 1.5 x of vips, not slower than qt, warm at least 5 x faster.
//
// BM_ScrollWhileLoading: the same view scrolled from the top while the jobs run (LookAhead left
// at its default), one frame every 16 ms: 100 frames of 64 pixels, then frames of a page (1080
// pixels) to the end. A frame is the GUI thread's work: pumping the queued repaints, setting the
// origin and painting the back buffer. The same frames are then painted by a view that holds
// every thumbnail and has shown only its first screen (a fresh one each run). Counters: worst and median
// frame of each (ms) and ratio = worst while loading / worst held. Goals: a worst frame of 33 ms, at most
// twice the held one.
#include <benchmark/benchmark.h>

#include <QColor>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QSize>
#include <QString>
#include <QThreadPool>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench_support.h"
#include "bitmap/bitmap.h"
#include "browser/mview.h"
#include "browser/mview_disk_cache.h"
#include "components/vevozad_io.h"
#include "io/io_params.h"
#include "io/multi_bitmap.h"
#include "library/init.h"
#include "platform/gui/queued_call.h"
#include "platform/gui/screens.h"

namespace {

using namespace pixbench;

constexpr int32_t kW = 4000, kH = 3000, kThumb = 130, kViewW = 1920, kViewH = 1080;
constexpr int32_t kLineStep = 64, kLineFrames = 100;
constexpr double kFramePace = 0.016, kRepaintGap = 0.008, kTimeout = 900;
// One folder per process: two runs at once do not remove each other's files. The peak children
// (fresh processes of this program) are given their parent's folder through the environment.
const std::string kRoot = [] {
  constexpr const char* kVar = "PIXBENCH_LOADER_ROOT";
  if (const char* e = std::getenv(kVar); e && *e) return std::string(e);
  std::string r = "/tmp/loader49b-" + std::to_string(getpid());
  setenv(kVar, r.c_str(), 1);
  return r;
}();
const std::string kFilesDir = kRoot + "/files";

int32_t Threads() { return std::max(1, int32_t(std::thread::hardware_concurrency())); }

int32_t WantedFiles() {
  const char* e = std::getenv("PIXBENCH_LOADER_FILES");
  const int32_t n = e ? std::atoi(e) : 1000;
  return std::max(1, n);
}

std::string FileName(int32_t i) {
  char b[32];
  std::snprintf(b, sizeof b, "/p%04d.jpg", int(i));
  return kFilesDir + b;
}

std::vector<std::string> FileNames(int32_t Count) {
  std::vector<std::string> r;
  for (int32_t i = 0; i < Count; ++i) r.push_back(FileName(i));
  return r;
}

// A smooth picture: gradients and slow waves, as a photograph's sky and shading.
void MakePicture(TIEBitmap& b) {
  b.Allocate(kW, kH, ie24RGB);
  for (int32_t y = 0; y < kH; ++y) {
    auto* d = static_cast<uint8_t*>(b.GetScanLine(y));
    for (int32_t x = 0; x < kW; ++x) {
      const double w = std::sin(x * 0.0021) * std::cos(y * 0.0017);
      d[3 * x] = uint8_t(40 + 150.0 * y / kH);                       // blue
      d[3 * x + 1] = uint8_t(90 + 60 * w);                            // green
      d[3 * x + 2] = uint8_t(30 + 180.0 * x / kW + 20 * std::sin(y * 0.01));  // red
    }
  }
}

// The files, made when missing; removed with the folder when the program ends.
struct TFiles {
  std::vector<std::string> Names;
  int64_t Bytes = 0;
  bool Ok = false;
  TFiles() {
    IERegisterLibraryFormats();
    std::error_code ec;
    std::filesystem::create_directories(kFilesDir, ec);
    const std::string first = FileName(0);
    if (!std::filesystem::exists(first)) {
      TIEBitmap b;
      MakePicture(b);
      auto io = TVevozAdIO::CreateFromBitmap(&b);
      io->Params()->SetJPEG_Quality(75);
      io->SaveToFile(first);
    }
    const int64_t one = int64_t(std::filesystem::file_size(first, ec));
    if (ec || one <= 0) return;
    // The folder stays under 1 GB.
    const int32_t n = int32_t(std::min<int64_t>(WantedFiles(), (int64_t(1) << 30) / one - 1));
    Names = FileNames(n);
    for (int32_t i = 1; i < n; ++i)
      if (!std::filesystem::exists(Names[size_t(i)])) std::filesystem::copy_file(first, Names[size_t(i)], ec);
    // Into the page cache, for every side alike.
    std::vector<char> buf(1 << 20);
    for (const std::string& f : Names) {
      std::ifstream in(f, std::ios::binary);
      while (in.read(buf.data(), std::streamsize(buf.size()))) {
      }
      Bytes += int64_t(std::filesystem::file_size(f, ec));
    }
    Ok = true;
  }
  ~TFiles() {
    std::error_code ec;
    std::filesystem::remove_all(kRoot, ec);
  }
};

TFiles& Files() {
  static TFiles f;
  return f;
}

// ---- Ours ----

struct TLoadRun {
  double First = -1, All = -1;  // seconds; -1: failed
  int32_t Visible = 0;
};

void PrepareView(TVevozAdMView& v, const std::vector<std::string>& Names, int32_t LookAhead) {
  v.SetHasParent(true);
  v.SetBounds(0, 0, kViewW, kViewH);
  v.SetShowText(false);
  v.SetStoreType(ietThumb);
  v.SetThumbWidth(kThumb);
  v.SetThumbHeight(kThumb);
  v.SetThreadPoolSize(Threads());
  v.SetLookAhead(LookAhead);
  v.HandleNeeded();
  v.LockUpdate();
  for (const std::string& f : Names) v.AppendImage(f, true, iedtNone, iedtNone, iedtNone, false);
  v.UnlockUpdate();
  v.Update();
}

// The view over Names from nothing to every thumbnail; CacheDir empty: no disk cache.
TLoadRun OursRun(const std::vector<std::string>& Names, const std::string& CacheDir) {
  TWorkers one(1);
  TLoadRun r;
  std::atomic<int32_t> loaded{0};
  const auto t0 = std::chrono::steady_clock::now();
  {
    TVevozAdMView v;
    if (!CacheDir.empty()) {
      v.DiskCache()->SetFolder(CacheDir);
      v.DiskCache()->SetEnabled(true);
    }
    v.OnImageLoaded = [&](TObject*, int32_t) { ++loaded; };
    PrepareView(v, Names, int32_t(Names.size()));
    v.Repaint();
    int32_t painted = 0;
    auto paintedAt = std::chrono::steady_clock::now();
    const int32_t n = int32_t(Names.size());
    while (SecondsSince(t0) < kTimeout) {
      IEProcessQueuedCalls();
      const int32_t now = loaded;
      // Repaints are coalesced as a window system does: at most one every kRepaintGap seconds
      // (and at once when the last thumbnail has come, which a fast run reaches first).
      if (r.First < 0 && now != painted && (SecondsSince(paintedAt) >= kRepaintGap || now >= n)) {
        painted = now;
        paintedAt = std::chrono::steady_clock::now();
        v.Repaint();
        if (v.AllDisplayed()) r.First = SecondsSince(t0);
      }
      if (now >= n && (r.First >= 0 || painted == now)) break;
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    if (loaded >= n) r.All = SecondsSince(t0);
    for (int32_t i = 0; i < v.ImageCount(); ++i) {
      const TIEImageInfo* info = v.IEMBitmap()->GetImageInfo(i);
      if (v.IsVisible(i)) ++r.Visible;
      if (!info->image || info->SourceType != iestDefault) r.All = -1;
    }
    v.DiskCache()->WaitWrites();
    IEProcessQueuedCalls();
  }
  if (r.First < 0) r.All = -1;
  return r;
}

// ---- Qt ----

// The peer's window: a 1920 x 1080 back buffer in the screen's format, cleared and given every
// loaded thumbnail of the first screen's cells (centred, as ours), as a QWidget's paint would.
void QtPaint(QImage& Buffer, const std::vector<QImage>& Thumbs, const std::vector<std::atomic<bool>>& Done,
             int32_t FirstN) {
  constexpr int32_t kCell = kThumb + 20;
  const int32_t cols = std::max(1, kViewW / kCell);
  QPainter p(&Buffer);
  p.fillRect(Buffer.rect(), QColor(240, 240, 240));
  for (int32_t i = 0; i < FirstN && i < int32_t(Thumbs.size()); ++i) {
    if (!Done[size_t(i)].load(std::memory_order_acquire)) continue;
    const QImage& t = Thumbs[size_t(i)];
    const int32_t x = (i % cols) * kCell + (kCell - t.width()) / 2,
                  y = (i / cols) * kCell + (kCell - t.height()) / 2;
    p.drawImage(x, y, t);
  }
}

// The files decoded on the pool; the calling thread paints the first screen as ours does (at
// most every kRepaintGap seconds while thumbnails come), and the first screen is the paint that
// shows all of the first FirstN files.
TLoadRun QtRun(const std::vector<std::string>& Names, int32_t FirstN) {
  TLoadRun r;
  std::vector<QImage> out(Names.size());
  std::vector<std::atomic<bool>> done(Names.size());
  std::atomic<int32_t> firstDone{0};
  const int32_t n = int32_t(Names.size());
  FirstN = std::min(FirstN, n);
  const auto t0 = std::chrono::steady_clock::now();
  {
    QImage buffer(kViewW, kViewH, QImage::Format_RGB32);
    QtPaint(buffer, out, done, 0);
    QThreadPool pool;
    pool.setMaxThreadCount(Threads());
    for (size_t i = 0; i < Names.size(); ++i) {
      pool.start([&, i] {
        QImageReader reader(QString::fromStdString(Names[i]));
        QSize s = reader.size();
        s.scale(kThumb, kThumb, Qt::KeepAspectRatio);
        reader.setScaledSize(s);
        out[i] = reader.read();
        done[i].store(true, std::memory_order_release);
        if (int32_t(i) < FirstN) ++firstDone;
      });
    }
    int32_t painted = 0;
    auto paintedAt = t0;
    while (r.First < 0 && SecondsSince(t0) < kTimeout) {
      const int32_t now = firstDone;
      if (now != painted && (SecondsSince(paintedAt) >= kRepaintGap || now >= FirstN)) {
        painted = now;
        paintedAt = std::chrono::steady_clock::now();
        QtPaint(buffer, out, done, FirstN);
        if (now >= FirstN) r.First = SecondsSince(t0);
      }
      if (r.First < 0) std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    pool.waitForDone();
    benchmark::DoNotOptimize(buffer.constBits());
  }
  r.All = SecondsSince(t0);
  for (const QImage& q : out)
    if (q.isNull() || q.width() != kThumb) r.All = -1;
  return r;
}

// ---- vips: one process per thread, each with its share ----

struct TParallel {
  double Seconds = -1;
  int64_t PeakBytes = 0;
};

TParallel VipsRun(const std::vector<std::string>& Names, const std::string& OutDir) {
  const int32_t k = std::min<int32_t>(Threads(), int32_t(Names.size()));
  std::vector<std::pair<pid_t, size_t>> pids;  // a process and its report
  std::vector<std::string> reports;
  TParallel r;
  bool ok = true;
  const auto t0 = std::chrono::steady_clock::now();
  for (int32_t p = 0; p < k; ++p) {
    const std::string report = OutDir + "/peak" + std::to_string(p);
    reports.push_back(report);
    // Each process writes into a folder of its own: two of them given files of one name (the
    // start-up runs share a picture) would otherwise write and truncate the same output file at
    // once, and vips fails the one whose output was cut under it.
    const std::string out = OutDir + "/p" + std::to_string(p);
    std::error_code ec;
    std::filesystem::create_directories(out, ec);
    std::vector<std::string> a = {"/usr/bin/time", "-f", "%M", "-o", report, "vipsthumbnail", "--size",
                                  std::to_string(kThumb) + "x" + std::to_string(kThumb), "-o", out + "/%s.v"};
    // Contiguous shares, so that each process reads its files in order as the others do.
    const size_t from = Names.size() * size_t(p) / size_t(k), to = Names.size() * size_t(p + 1) / size_t(k);
    for (size_t i = from; i < to; ++i) a.push_back(Names[i]);
    pixtest::TSpawnOptions o;
    o.Err = pixtest::TChildStream::ToFile(report + ".err");
    o.Env = {"VIPS_CONCURRENCY=1"};
    pid_t pid = 0;
    if (pixtest::SpawnProgram(a, o, pid) == 0)
      pids.emplace_back(pid, reports.size() - 1);
    else
      ok = false;
  }
  std::vector<size_t> failed;
  for (size_t i = 0; i < pids.size(); ++i) {
    int status = 0;
    if (waitpid(pids[i].first, &status, 0) != pids[i].first || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
      failed.push_back(pids[i].second);
  }
  const double t = SecondsSince(t0);
  if (!failed.empty()) ok = false;
  // What a failed vipsthumbnail said goes to our standard error.
  for (size_t i : failed) {
    std::ifstream e(reports[i] + ".err");
    std::fprintf(stderr, "vipsthumbnail %d failed:\n", int(i));
    for (std::string line; std::getline(e, line);) std::fprintf(stderr, "  %s\n", line.c_str());
  }
  for (const std::string& f : reports) {
    std::ifstream in(f);
    int64_t kib = 0;
    if (in >> kib) r.PeakBytes += kib * 1024;
    std::filesystem::remove(f);
    std::filesystem::remove(f + ".err");
  }
  if (ok) r.Seconds = t;
  return r;
}

// ---- Peaks, each in a fresh process ----

void PeakWork(const std::string& Name, bool Run) {
  IEEnsureGuiApplication();
  IERegisterLibraryFormats();
  std::vector<std::string> names;
  for (int32_t i = 0; std::filesystem::exists(FileName(i)); ++i) names.push_back(FileName(i));
  if (!PeakSetupDone(Run)) return;
  if (Name == "ours") OursRun(names, {});
  if (Name == "qt") QtRun(names, 1);
}
const bool kPeakWork = SetPeakWork(PeakWork);

double Ms(double s) { return s < 0 ? -1 : 1000 * s; }

void BM_LoadFolder(benchmark::State& state) {
  IEEnsureGuiApplication();
  TFiles& f = Files();
  if (!f.Ok || f.Names.empty()) {
    state.SkipWithError("the files could not be made");
    return;
  }
  const std::string vipsOut = MakeWorkDir("mview-loader-vips");
  const std::string cache = kRoot + "/cache";
  const std::string tiny = kRoot + "/tiny.jpg";
  {
    TIEBitmap small(8, 8, ie24RGB);
    auto io = TVevozAdIO::CreateFromBitmap(&small);
    io->SaveToFile(tiny);
  }
  // Both sides once, untimed, over a few files: what a process does the first time (fonts, the
  // paint engine, the view's resources) is paid by neither timed run.
  {
    const std::vector<std::string> few(f.Names.begin(),
                                       f.Names.begin() + std::min<size_t>(f.Names.size(), 16));
    OursRun(few, {});
    QtRun(few, int32_t(few.size()));
  }
  std::vector<double> oF, oA, qF, qA, vF, vA, vS, wF, wA;
  int64_t vipsPeak = 0;
  int32_t visible = 0;
  for (auto _ : state) {
    const TLoadRun o = OursRun(f.Names, {});
    visible = o.Visible;
    const TLoadRun q = QtRun(f.Names, o.Visible);
    const std::vector<std::string> firstN(f.Names.begin(), f.Names.begin() + std::min<size_t>(f.Names.size(), size_t(o.Visible)));
    const TParallel vf = VipsRun(firstN, vipsOut), va = VipsRun(f.Names, vipsOut);
    const TParallel vs = VipsRun(std::vector<std::string>(size_t(Threads()), tiny), vipsOut);
    // The warm run: the cache is filled by a run of its own first.
    std::filesystem::remove_all(cache);
    OursRun(f.Names, cache);
    const TLoadRun w = OursRun(f.Names, cache);
    if (o.All < 0 || q.All < 0 || vf.Seconds < 0 || va.Seconds < 0 || vs.Seconds < 0 || w.All < 0) {
      const std::string side = o.All < 0 ? "ours" : q.All < 0 ? "qt" : w.All < 0 ? "ours warm" : "vips";
      state.SkipWithError(("a side failed (missing thumbnail, or vipsthumbnail failed): " + side).c_str());
      break;
    }
    oF.push_back(o.First);
    oA.push_back(o.All);
    qF.push_back(q.First);
    qA.push_back(q.All);
    vF.push_back(vf.Seconds);
    vA.push_back(va.Seconds);
    vS.push_back(vs.Seconds);
    wF.push_back(w.First);
    wA.push_back(w.All);
    vipsPeak = std::max(vipsPeak, va.PeakBytes);
    state.SetIterationTime(o.All);
  }
  std::error_code ec;
  std::filesystem::remove_all(vipsOut, ec);
  std::filesystem::remove_all(cache, ec);
  if (oA.empty()) return;
  const double start = MedianSeconds(vS);
  const double of = MedianSeconds(oF), oa = MedianSeconds(oA), qf = MedianSeconds(qF), qa = MedianSeconds(qA);
  const double vf = MedianSeconds(vF) - start, va = MedianSeconds(vA) - start;
  const double wf = MedianSeconds(wF), wa = MedianSeconds(wA);
  auto& c = state.counters;
  c["files"] = double(f.Names.size());
  c["files_mb"] = double(f.Bytes) / 1048576.0;
  c["visible"] = visible;
  c["threads"] = Threads();
  c["ours_first_ms"] = Ms(of);
  c["ours_all_ms"] = Ms(oa);
  c["qt_first_ms"] = Ms(qf);
  c["qt_all_ms"] = Ms(qa);
  c["vips_first_ms"] = Ms(vf);
  c["vips_all_ms"] = Ms(va);
  c["vips_total_all_ms"] = Ms(MedianSeconds(vA));
  c["warm_first_ms"] = Ms(wf);
  c["warm_all_ms"] = Ms(wa);
  c["ratio_first_vips"] = vf > 0 ? of / vf : -1;
  c["ratio_all_vips"] = va > 0 ? oa / va : -1;
  c["ratio_first_qt"] = qf > 0 ? of / qf : -1;
  c["ratio_all_qt"] = qa > 0 ? oa / qa : -1;
  c["warm_speedup_first"] = wf > 0 ? of / wf : -1;
  c["warm_speedup_all"] = wa > 0 ? oa / wa : -1;
  ReportPeak(state, "ours_peak_mib", "ours");
  ReportPeak(state, "qt_peak_mib", "qt");
  c["vips_peak_mib"] = double(vipsPeak) / 1048576.0;
}

BENCHMARK(BM_LoadFolder)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

// ---- Scrolling while the thumbnails load ----

struct TFrames {
  std::vector<double> Ms;
  double Worst() const { return Ms.empty() ? -1 : *std::max_element(Ms.begin(), Ms.end()); }
  double Median() const { return Ms.empty() ? -1 : MedianSeconds(Ms); }
};

// The frames over Origins, one every kFramePace seconds.
TFrames Frames(TVevozAdMView& v, const std::vector<int32_t>& Origins) {
  TFrames r;
  for (int32_t y : Origins) {
    const auto t0 = std::chrono::steady_clock::now();
    IEProcessQueuedCalls();
    v.SetViewY(y);
    v.Repaint();
    const double t = SecondsSince(t0);
    r.Ms.push_back(1000 * t);
    if (t < kFramePace) std::this_thread::sleep_for(std::chrono::duration<double>(kFramePace - t));
  }
  return r;
}

void BM_ScrollWhileLoading(benchmark::State& state) {
  IEEnsureGuiApplication();
  TFiles& f = Files();
  if (!f.Ok || f.Names.empty()) {
    state.SkipWithError("the files could not be made");
    return;
  }
  TWorkers one(1);
  // The held view: every thumbnail loaded before its frames, none shown yet but the first
  // screen's. A fresh one each run, so it writes its display cache in the same frames as the
  // loading view does (a view kept from run to run would have it written already).
  std::atomic<int32_t> loaded{0};
  int32_t maxY = 0;
  auto makeHeld = [&] {
    auto held = std::make_unique<TVevozAdMView>();
    loaded = 0;
    held->OnImageLoaded = [&](TObject*, int32_t) { ++loaded; };
    PrepareView(*held, f.Names, int32_t(f.Names.size()));
    held->Repaint();
    const auto t0 = std::chrono::steady_clock::now();
    while (loaded < int32_t(f.Names.size()) && SecondsSince(t0) < kTimeout) {
      IEProcessQueuedCalls();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    IEProcessQueuedCalls();
    held->Repaint();
    maxY = held->MaximumViewY();
    return held;
  };
  std::unique_ptr<TVevozAdMView> held = makeHeld();
  std::vector<int32_t> origins;
  for (int32_t k = 1; k <= kLineFrames; ++k)
    origins.push_back(std::min(k * kLineStep, maxY));
  for (int32_t y = origins.back() + kViewH; y < maxY + kViewH; y += kViewH)
    origins.push_back(std::min(y, maxY));
  TFrames loading, kept;
  bool allHeld = true;
  for (auto _ : state) {
    if (!held) held = makeHeld();
    allHeld = allHeld && loaded >= int32_t(f.Names.size());
    {
      TVevozAdMView v;
      PrepareView(v, f.Names, 20);
      v.Repaint();
      loading = Frames(v, origins);
    }
    IEProcessQueuedCalls();
    kept = Frames(*held, origins);
    held.reset();
    state.SetIterationTime(loading.Worst() / 1000);
  }
  auto& c = state.counters;
  c["frames"] = double(origins.size());
  c["loading_worst_ms"] = loading.Worst();
  c["loading_median_ms"] = loading.Median();
  c["held_worst_ms"] = kept.Worst();
  c["held_median_ms"] = kept.Median();
  c["ratio"] = kept.Worst() > 0 ? loading.Worst() / kept.Worst() : -1;
  c["median_ratio"] = kept.Median() > 0 ? loading.Median() / kept.Median() : -1;
  c["all_held"] = allHeld ? 1 : 0;
}

BENCHMARK(BM_ScrollWhileLoading)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace

PIXBENCH_MAIN()
