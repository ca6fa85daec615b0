// The thumbnail view's first screen against vipsthumbnail, both on one thread: 48 JPEG photos of
// 4000 x 3000 (quality 80, 4:2:0, in /dev/shm so the disk is not timed) shown as 130 x 130
// thumbnails.
//   ours   a 1920 x 1080 thumbnail view (StoreType ietThumb, no texts, ThreadPoolSize 0) is made, the 48 files are
//          appended to load when painted, and one paint fills the back buffer: every file is read
//          with the JPEG reader's scaled decode, reduced to fit 130 x 130 and drawn. Our thread
//          pool has one worker.
//   vips   vipsthumbnail --size 130x130 of the same 48 files with VIPS_CONCURRENCY=1, written in
//          vips' own format (a plain copy of the pixels, so no encoder is timed); it decodes with
//          libjpeg's shrink-on-load, its fastest path. The same command on one 8 x 8 JPEG (its
//          start) is timed too and taken off.
// Five runs each; counters are medians: ours_ms, vips_ms, vips_total_ms, ratio = ours / vips
// (below 1 is faster), and the same in CPU time (ours_cpu_ms, vips_cpu_ms, cpu_ratio), which a
// busy machine disturbs less than wall time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "bitmap/bitmap.h"
#include "browser/mview.h"
#include "components/vevozad_io.h"
#include "core/settings.h"
#include "io/io_params.h"
#include "io/multi_bitmap.h"
#include "library/init.h"

namespace {

using namespace pixbench;

constexpr int32_t kFiles = 48, kW = 4000, kH = 3000, kThumb = 130;

struct TFixture {
  std::string dir, tiny;
  std::vector<std::string> files;
  TFixture() {
    IERegisterLibraryFormats();
    dir = MakeWorkDir("mview-bench");
    const std::vector<uint8_t>& px = PhotoLikePixels(kW, kH);
    TIEBitmap b(kW, kH, ie24RGB);
    for (int32_t y = 0; y < kH; ++y) {
      const uint8_t* s = px.data() + size_t(y) * kW * 3;
      auto* d = static_cast<uint8_t*>(b.GetScanLine(y));
      for (int32_t x = 0; x < kW; ++x) {
        d[3 * x] = s[3 * x + 2];
        d[3 * x + 1] = s[3 * x + 1];
        d[3 * x + 2] = s[3 * x];
      }
    }
    Save(b, dir + "/photo0.jpg");
    // The same photograph under 48 names: each is read and decoded on its own by both sides.
    for (int32_t i = 0; i < kFiles; ++i) {
      files.push_back(dir + "/photo" + std::to_string(i) + ".jpg");
      if (i > 0) std::filesystem::copy_file(files[0], files.back());
    }
    TIEBitmap small(8, 8, ie24RGB);
    tiny = dir + "/tiny.jpg";
    Save(small, tiny);
    std::filesystem::create_directory(dir + "/out");
  }
  ~TFixture() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  static void Save(TIEBitmap& b, const std::string& path) {
    auto io = TVevozAdIO::CreateFromBitmap(&b);
    io->Params()->SetJPEG_Quality(80);
    io->SaveToFile(path);
  }
  TRunStats Vips(const std::vector<std::string>& In) const {
    std::vector<std::string> a = {"vipsthumbnail", "--size", std::to_string(kThumb) + "x" + std::to_string(kThumb),
                                  "-o", dir + "/out/%s.v"};
    a.insert(a.end(), In.begin(), In.end());
    TRunStats r;
    r.Seconds = RunSecondsCpu(a, {"VIPS_CONCURRENCY=1"}, r.CpuSeconds);
    return r;
  }
};

TFixture& Fixture() {
  static TFixture f;
  return f;
}

// The first screen of the view over Files, wall and CPU seconds; Seconds -1 when a thumbnail is
// missing after the paint.
TRunStats Ours(const std::vector<std::string>& Files) {
  TRunStats r;
  const double c0 = ProcessCpuSeconds();
  const auto t0 = std::chrono::steady_clock::now();
  TVevozAdMView v;
  v.SetHasParent(true);
  v.SetBounds(0, 0, 1920, 1080);
  v.SetShowText(false);
  v.SetStoreType(ietThumb);
  v.SetThumbWidth(kThumb);
  v.SetThumbHeight(kThumb);
  // No loader thread: the paint itself loads every thumbnail, on this thread.
  v.SetThreadPoolSize(0);
  v.HandleNeeded();
  for (const std::string& f : Files) v.AppendImage(f, true, iedtNone, iedtNone, iedtNone, false);
  v.Update();
  v.Repaint();
  r.Seconds = SecondsSince(t0);
  r.CpuSeconds = ProcessCpuSeconds() - c0;
  for (int32_t i = 0; i < v.ImageCount(); ++i) {
    const TIEImageInfo* info = v.IEMBitmap()->GetImageInfo(i);
    if (!v.IsVisible(i) || !info->image || info->SourceType != iestDefault) r.Seconds = -1;
  }
  return r;
}

void BM_FirstScreen(benchmark::State& state) {
  TFixture& f = Fixture();
  TWorkers one(1);
  TPeerRuns runs;
  for (auto _ : state) {
    const TRunStats o = Ours(f.files), p = f.Vips(f.files), start = f.Vips({f.tiny});
    if (o.Seconds < 0 || p.Seconds < 0 || start.Seconds < 0) {
      state.SkipWithError("a thumbnail is missing or vipsthumbnail failed");
      return;
    }
    runs.Add(o.Seconds, o.CpuSeconds, p.Seconds, p.CpuSeconds, start.Seconds, start.CpuSeconds);
    state.SetIterationTime(o.Seconds);
  }
  runs.Report(state, "vips");
}

BENCHMARK(BM_FirstScreen)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
