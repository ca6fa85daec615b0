// A folder of thumbnails on one thread: 200 files (PIXBENCH_THUMB_FILES) of one format made into
// the pictures a 130 x 130 cell stores, by us and by `vipsthumbnail --size 130x130`.
// The folders, made at the start in /tmp/thumb-folder-<pid>/ (removed at the end):
//   /0 JPEG  4000 x 3000, quality 75, a smooth synthetic picture saved by our writer;
//   /1 PNG   2000 x 1500 RGB, the same picture, our writer's default compression;
//   /2 TIFF  2000 x 1500 RGB, the same picture, our writer's default compression;
//   /3 RAW   the camera samples of tests/data/samples/raw (CR2, CRW, NEF, MRW, IIQ, X3F, RAW)
//            in turn: most hold no sensor data and a small preview or none, so this folder says
//            what each side makes of such files rather than how fast it develops a mosaic.
// The files of a folder are hard links to one file under 200 names (the page cache holds every
// file either way; each is read once before anything is timed).
//   ours  what a thumbnail view's load job does per file, in one thread (our processing pool
//         held to one worker): a new loader and bitmap, the view's load settings (StoreType
//         ietThumb, 130 x 130 cells, no texts: a reduced load of 130 x 130, so JPEG decodes at
//         1/2..1/8 scale, JPEG 2000 drops resolution levels, RAW takes its preview when it is
//         large enough or develops at half size, and a RAW file whose sensor data is cut off
//         gives its preview or Exif thumbnail of any size), LoadFromFileAuto, and the reduction
//         to the stored shape.
//   vips  one `vipsthumbnail --size 130x130 -o <out>/%s.v <the 200 files>` process,
//         VIPS_CONCURRENCY=1, output in vips' own format (.v) so that no encoder is timed
//         (vipsthumbnail shrinks JPEG on load too). Its start (the same command on one 8 x 8
//         PNG) is measured alone: vips_ms includes it, vips_nostart_ms has it taken off.
// Counters per folder (medians of PIXBENCH_THUMB_ROUNDS rounds, default 3, sides alternating):
// ours_ms, vips_ms, vips_nostart_ms, vips_start_ms (the whole folder), ours_ok / vips_ok (files
// each side made a picture of), ratio = ours / vips and ratio_nostart = ours / vips_nostart
// (below 1 is faster). Goal, printed not asserted: ratio <= 1.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "thumb_probe.h"
#include "bitmap/bitmap.h"
#include "browser/mview.h"
#include "browser/mview_loader.h"
#include "components/vevozad_io.h"
#include "io/io_params.h"
#include "library/init.h"
#include "platform/gui/screens.h"

namespace {

using namespace pixbench;
namespace fs = std::filesystem;

constexpr int32_t kThumb = 130;

int32_t EnvInt(const char* Name, int32_t Default) {
  const char* e = std::getenv(Name);
  return e && std::atoi(e) > 0 ? std::atoi(e) : Default;
}
const int32_t kFiles = EnvInt("PIXBENCH_THUMB_FILES", 200);
const int32_t kRounds = EnvInt("PIXBENCH_THUMB_ROUNDS", 3);
const std::string kRoot = "/tmp/thumb-folder-" + std::to_string(getpid());

const char* const kFolderNames[] = {"jpeg", "png", "tiff", "raw"};

// A smooth picture: gradients and slow waves, as a photograph's sky and shading.
void MakePicture(TIEBitmap& b, int32_t W, int32_t H) {
  b.Allocate(W, H, ie24RGB);
  for (int32_t y = 0; y < H; ++y) {
    auto* d = static_cast<uint8_t*>(b.GetScanLine(y));
    for (int32_t x = 0; x < W; ++x) {
      const double w = std::sin(x * 0.0021 * 4000 / W) * std::cos(y * 0.0017 * 3000 / H);
      d[3 * x] = uint8_t(40 + 150.0 * y / H);
      d[3 * x + 1] = uint8_t(90 + 60 * w);
      d[3 * x + 2] = uint8_t(30 + 180.0 * x / W + 20 * std::sin(y * 0.01));
    }
  }
}

// Sources links Count names in Dir to, in turn.
std::vector<std::string> LinkFolder(const std::string& Dir, const std::vector<std::string>& Sources, int32_t Count) {
  std::vector<std::string> files;
  fs::create_directories(Dir);
  for (int32_t i = 0; i < Count; ++i) {
    const fs::path src = Sources[size_t(i) % Sources.size()];
    const std::string name = Dir + "/f" + std::to_string(i) + src.extension().string();
    std::error_code ec;
    fs::create_hard_link(src, name, ec);
    if (ec) fs::copy_file(src, name, fs::copy_options::overwrite_existing, ec);
    if (!ec) files.push_back(name);
  }
  return files;
}

struct TFolders {
  std::vector<std::string> Files[4];
  std::string Tiny, Out;
  TFolders() {
    IERegisterLibraryFormats();
    const std::string src = kRoot + "/src";
    fs::create_directories(src);
    Out = kRoot + "/out";
    fs::create_directories(Out);
    TIEBitmap big, mid;
    MakePicture(big, 4000, 3000);
    MakePicture(mid, 2000, 1500);
    auto io = TVevozAdIO::CreateFromBitmap(&big);
    io->Params()->SetJPEG_Quality(75);
    io->SaveToFile(src + "/photo.jpg");
    auto io2 = TVevozAdIO::CreateFromBitmap(&mid);
    io2->SaveToFile(src + "/photo.png");
    io2->SaveToFile(src + "/photo.tif");
    TIEBitmap tiny;
    tiny.Allocate(8, 8, ie24RGB);
    tiny.Fill(double(0x808080));
    auto io3 = TVevozAdIO::CreateFromBitmap(&tiny);
    Tiny = src + "/tiny.png";
    io3->SaveToFile(Tiny);
    std::vector<std::string> raws;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(std::string(PIXMORA_TESTDATA) + "/raw/exiftool", ec))
      if (e.is_regular_file()) raws.push_back(e.path().string());
    std::sort(raws.begin(), raws.end());
    Files[0] = LinkFolder(kRoot + "/jpeg", {src + "/photo.jpg"}, kFiles);
    Files[1] = LinkFolder(kRoot + "/png", {src + "/photo.png"}, kFiles);
    Files[2] = LinkFolder(kRoot + "/tiff", {src + "/photo.tif"}, kFiles);
    if (!raws.empty()) Files[3] = LinkFolder(kRoot + "/raw", raws, kFiles);
    // Into the page cache.
    for (const auto& folder : Files)
      for (const std::string& f : folder) {
        std::ifstream in(f, std::ios::binary);
        std::vector<char> buf(1 << 20);
        while (in.read(buf.data(), std::streamsize(buf.size()))) {
        }
      }
  }
  ~TFolders() {
    std::error_code ec;
    fs::remove_all(kRoot, ec);
  }
};

TFolders& Folders() {
  static TFolders f;
  return f;
}

bool OursOnce(const TIEMLoadSettings& s) { return ThumbJobOnce(s) > 0; }

int32_t CountOutputs(const std::string& Dir) {
  int32_t n = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(Dir, ec))
    if (e.path().extension() == ".v") ++n;
  return n;
}

void ClearOutputs(const std::string& Dir) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(Dir, ec)) fs::remove(e.path(), ec);
}

// One vipsthumbnail process over Files; wall seconds (its exit status is not asked: a file it
// cannot read makes it exit with 1 after the others).
double VipsSeconds(const std::vector<std::string>& Files, const std::string& Out) {
  std::vector<std::string> args{"vipsthumbnail", "--size", std::to_string(kThumb) + "x" + std::to_string(kThumb),
                                "-o", Out + "/%s.v"};
  args.insert(args.end(), Files.begin(), Files.end());
  pixtest::TSpawnOptions o;
  o.Out = pixtest::TChildStream::ToFile({});
  o.Env = {"VIPS_CONCURRENCY=1"};
  const auto t0 = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (pixtest::SpawnProgram(args, o, pid) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return SecondsSince(t0);
}

// Arg: the folder (0 JPEG, 1 PNG, 2 TIFF, 3 RAW).
void BM_ThumbFolder(benchmark::State& state) {
  IEEnsureGuiApplication();
  const int32_t k = int32_t(state.range(0));
  state.SetLabel(kFolderNames[k]);
  TFolders& f = Folders();
  const std::vector<std::string>& files = f.Files[k];
  if (files.empty()) {
    state.SkipWithError("the folder could not be made");
    return;
  }
  TWorkers one(1);
  TThumbProbeView v(files[0], kThumb);
  std::vector<TIEMLoadSettings> settings;
  for (const std::string& name : files) {
    settings.push_back(v.Settings);
    settings.back().FileName = name;
  }
  std::vector<double> ours, vips, start;
  int32_t oursOk = 0, vipsOk = 0;
  for (auto _ : state) {
    // Warm both sides on the first file.
    OursOnce(settings[0]);
    VipsSeconds({files[0]}, f.Out);
    for (int32_t r = 0; r < kRounds; ++r) {
      int32_t ok = 0;
      ours.push_back(SecondsOf([&] {
        for (const TIEMLoadSettings& s : settings) ok += OursOnce(s) ? 1 : 0;
      }));
      oursOk = ok;
      ClearOutputs(f.Out);
      start.push_back(VipsSeconds({f.Tiny}, f.Out));
      ClearOutputs(f.Out);
      vips.push_back(VipsSeconds(files, f.Out));
      // Hard links share a name's stem only by number: one output per file.
      vipsOk = CountOutputs(f.Out);
      ClearOutputs(f.Out);
    }
    state.SetIterationTime(MedianSeconds(ours));
  }
  const double o = MedianSeconds(ours), p = MedianSeconds(vips), s = MedianSeconds(start);
  state.counters["files"] = double(files.size());
  state.counters["ours_ms"] = 1000 * o;
  state.counters["vips_ms"] = 1000 * p;
  state.counters["vips_start_ms"] = 1000 * s;
  state.counters["vips_nostart_ms"] = 1000 * (p - s);
  state.counters["ours_ok"] = oursOk;
  state.counters["vips_ok"] = vipsOk;
  state.counters["ratio"] = p > 0 ? o / p : -1;
  state.counters["ratio_nostart"] = p - s > 0 ? o / (p - s) : -1;
}
BENCHMARK(BM_ThumbFolder)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace

PIXBENCH_MAIN()
