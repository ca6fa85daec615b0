// GIF against giflib, one thread, from memory: decoding a 100-frame 640x480 animation (every frame
// to palette indexes, as DGifSlurp gives them; both sides keep every frame, ours in a bitmap of
// its own each, giflib in its SavedImages) and coding the same ie8p frames (EGifSpew, each frame
// with its own colour table; ours: each frame written as a GIF of its own, back to back); and
// loading the animation composed, every frame as the whole picture a player shows, into an image
// collection against ImageMagick's convert -coalesce (one thread, its start-up taken off) and
// libvips's gifload of every frame from memory into memory (vips_gifload_buffer with n = -1,
// random access, vips_image_wio_input; one thread, in this process: vips_ms, ratio_vips). The
// composed load also gives peak memory: ours and libvips's what the load adds in a process of its
// own (PeakBytesOf in bench_support.h), ImageMagick's process peak (GNU time) less that of the same
// command on a one-frame 8 x 8 GIF.
#include <benchmark/benchmark.h>
#include <gif_lib.h>
#ifdef PIXMORA_HAVE_VIPS
#include <vips/vips.h>
#endif

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "bench_support.h"
#include "io/multi_bitmap.h"
#include "codecs/gif.h"
#include "core/ie_streams.h"
#include "library/init.h"
#include "io/gif_frame_reader.h"
#include "io/io_params.h"
#include "components/vevozad_mio.h"
#include "platform/rtl/streams.h"

namespace {

constexpr int kW = 640, kH = 480, kFrames = 100;

// Frame k: moving diagonal bands of 200 colours with some noise, so LZW finds runs and breaks.
std::vector<std::unique_ptr<TIEBitmap>> MakeFrames() {
  std::vector<std::unique_ptr<TIEBitmap>> out;
  uint32_t seed = 12345;
  for (int k = 0; k < kFrames; ++k) {
    auto b = std::make_unique<TIEBitmap>(kW, kH, ie8p);
    for (int i = 0; i < 256; ++i)
      b->SetPalette(i, TRGB{uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)});
    for (int y = 0; y < kH; ++y) {
      auto* r = static_cast<uint8_t*>(b->GetScanLine(y));
      for (int x = 0; x < kW; ++x) {
        seed = seed * 1103515245u + 12345u;
        r[x] = uint8_t(((x + y + k * 3) / 8) % 200 + ((seed >> 28) == 0 ? 50 : 0));
      }
    }
    out.push_back(std::move(b));
  }
  return out;
}

// Our animation: frame 0 written whole, the others inserted.
std::string OurFile(std::vector<std::unique_ptr<TIEBitmap>>& Frames) {
  TMemoryStream m;
  TIOParams p;
  p.SetBitsPerSample(8);
  TProgressRec rec;
  WriteGIFStream(&m, Frames[0].get(), &p, rec);
  for (int k = 1; k < kFrames; ++k) {
    p.SetGIF_ImageIndex(k);
    m.SetPosition(0);
    InsertGIFFrameToStream(&m, Frames[size_t(k)].get(), &p, rec);
  }
  return std::string(static_cast<const char*>(m.Memory()), size_t(m.Size()));
}

struct TMemIn {
  const std::string* Data;
  size_t Pos = 0;
};
int ReadMem(GifFileType* G, GifByteType* Buf, int N) {
  auto* in = static_cast<TMemIn*>(G->UserData);
  const size_t n = std::min(size_t(N), in->Data->size() - in->Pos);
  std::memcpy(Buf, in->Data->data() + in->Pos, n);
  in->Pos += n;
  return int(n);
}
int WriteMem(GifFileType* G, const GifByteType* Buf, int N) {
  static_cast<std::string*>(G->UserData)->append(reinterpret_cast<const char*>(Buf), size_t(N));
  return N;
}

struct TFixture {
  TFixture() {
    InitializeImagingLibrary();
    frames = MakeFrames();
    file = OurFile(frames);
  }
  std::vector<std::unique_ptr<TIEBitmap>> frames;
  std::string file;
};
TFixture& Fixture() {
  static TFixture f;
  return f;
}

void BM_DecodePixmora(benchmark::State& State) {
  const std::string& file = Fixture().file;
  for (auto _ : State) {
    TIEMemStream s(const_cast<char*>(file.data()), int64_t(file.size()));
    auto reader = OpenGIFFrameReader(&s);
    TIOParams p;
    p.SetNativePixelFormat(State.range(0) == 0);
    std::vector<TIEBitmap> frames(kFrames);
    bool aborting = false;
    TProgressRec rec;
    rec.Aborting = &aborting;
    for (int k = 0; k < kFrames; ++k)
      reader->ReadFrame(k, &frames[size_t(k)], &p, rec);
    if (aborting) State.SkipWithError("decode failed");
    benchmark::DoNotOptimize(frames.back().GetScanLine(0));
  }
  State.SetLabel(State.range(0) == 0 ? "ie8p" : "ie24RGB");
}
BENCHMARK(BM_DecodePixmora)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_DecodeGiflib(benchmark::State& State) {
  const std::string& file = Fixture().file;
  for (auto _ : State) {
    TMemIn in{&file};
    int err = 0;
    GifFileType* g = DGifOpen(&in, ReadMem, &err);
    if (!g || DGifSlurp(g) != GIF_OK || g->ImageCount != kFrames) {
      State.SkipWithError(("giflib failed: " + std::to_string(g ? g->Error : err)).c_str());
      break;
    }
    benchmark::DoNotOptimize(g);
    DGifCloseFile(g, &err);
  }
}
BENCHMARK(BM_DecodeGiflib)->Unit(benchmark::kMillisecond);

// The coding work EGifSpew does (LZW data, descriptors, colour tables), in one pass: each frame
// written whole by WriteGIFStream, one after another into one memory stream. There is no writer
// of a whole animation in one call; building one by insertion (below) re-reads and copies the
// growing file at every frame.
void BM_EncodePixmora(benchmark::State& State) {
  auto& frames = Fixture().frames;
  for (auto _ : State) {
    TMemoryStream m;
    TIOParams p;
    p.SetBitsPerSample(8);
    bool aborting = false;
    TProgressRec rec;
    rec.Aborting = &aborting;
    for (auto& f : frames)
      WriteGIFStream(&m, f.get(), &p, rec);
    if (aborting) State.SkipWithError("encode failed");
    benchmark::DoNotOptimize(m.Memory());
  }
}
BENCHMARK(BM_EncodePixmora)->Unit(benchmark::kMillisecond);

// The animation built as OurFile builds it: frame 0 written, 99 frames inserted.
void BM_EncodePixmoraByInsertion(benchmark::State& State) {
  auto& frames = Fixture().frames;
  for (auto _ : State)
    benchmark::DoNotOptimize(OurFile(frames));
}
BENCHMARK(BM_EncodePixmoraByInsertion)->Unit(benchmark::kMillisecond);

void BM_EncodeGiflib(benchmark::State& State) {
  auto& frames = Fixture().frames;
  for (auto _ : State) {
    std::string out;
    int err = 0;
    GifFileType* g = EGifOpen(&out, WriteMem, &err);
    g->SWidth = kW;
    g->SHeight = kH;
    g->SColorResolution = 8;
    g->SBackGroundColor = 0;
    std::vector<ColorMapObject*> maps;
    for (int k = 0; k < kFrames; ++k) {
      TIEBitmap* b = frames[size_t(k)].get();
      // Each frame with its own table, as our insertion writes them.
      GifColorType colours[256];
      for (int i = 0; i < 256; ++i) {
        const TRGB c = b->GetPalette(i);
        colours[i] = GifColorType{c.r, c.g, c.b};
      }
      ColorMapObject* map = GifMakeMapObject(256, colours);
      SavedImage* img = GifMakeSavedImage(g, nullptr);
      img->ImageDesc = GifImageDesc{0, 0, kW, kH, false, map};
      img->RasterBits = static_cast<GifByteType*>(malloc(size_t(kW) * kH));
      for (int y = 0; y < kH; ++y)
        std::memcpy(img->RasterBits + size_t(y) * kW, b->GetScanLine(y), size_t(kW));
    }
    if (EGifSpew(g) != GIF_OK) State.SkipWithError("giflib failed");
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_EncodeGiflib)->Unit(benchmark::kMillisecond);

#ifdef PIXMORA_HAVE_VIPS
// libvips's composed load of every frame (one image, the frames one under another) from memory,
// decoded into memory; its seconds, -1 on failure.
double VipsComposed(const std::string& File) {
  static const bool ready = VIPS_INIT("gif_bench") == 0 && (vips_cache_set_max(0), vips_concurrency_set(1), true);
  if (!ready) return -1;
  VipsImage* out = nullptr;
  bool ok = false;
  const double t = pixbench::SecondsOf([&] {
    ok = vips_gifload_buffer(const_cast<char*>(File.data()), File.size(), &out, "n", -1, "access",
                             VIPS_ACCESS_RANDOM, nullptr) == 0 &&
         vips_image_wio_input(out) == 0;
  });
  if (out) g_object_unref(out);
  return ok ? t : -1;
}
#endif

// Peak child "composed" (ours) or "vips": the animation in memory, then (Run) its composed load.
void PeakWork(const std::string& Name, bool Run) {
  const std::string& file = Fixture().file;
  if (!pixbench::PeakSetupDone(Run)) return;
#ifdef PIXMORA_HAVE_VIPS
  if (Name == "vips") {
    VipsComposed(file);
    return;
  }
#endif
  TVevozAdMIO mio;
  TIEMemStream s(const_cast<char*>(file.data()), int64_t(file.size()));
  mio.LoadFromStreamGIF(&s);
}
const bool kPeakWork = pixbench::SetPeakWork(&PeakWork);

} // namespace

// Composed loading: ours from memory into the component's own collection; the peer is
// `convert -limit thread 1 file -coalesce null:` less the same command on a one-frame 8 x 8 GIF.
void BM_LoadComposed(benchmark::State& State) {
  using namespace pixbench;
  const std::string& file = Fixture().file;
  const std::string dir = MakeWorkDir("gif");
  {
    std::ofstream(dir + "/anim.gif", std::ios::binary).write(file.data(), std::streamsize(file.size()));
    TIEBitmap tiny(8, 8, ie8p);
    TIOParams p;
    p.SetBitsPerSample(8);
    TProgressRec rec;
    TMemoryStream m;
    WriteGIFStream(&m, &tiny, &p, rec);
    std::ofstream(dir + "/tiny.gif", std::ios::binary)
        .write(static_cast<const char*>(m.Memory()), std::streamsize(m.Size()));
  }
  const std::vector<std::string> env = {"MAGICK_TMPDIR=" + dir};
  TPeerRuns runs;
  int64_t peerPeak = 0;
  std::vector<double> vips;
  for (auto _ : State) {
    TVevozAdMIO mio;
    bool ok = false;
    const double c0 = ProcessCpuSeconds();
    const double o = SecondsOf([&] {
      TIEMemStream s(const_cast<char*>(file.data()), int64_t(file.size()));
      ok = mio.LoadFromStreamGIF(&s);
    });
    const double oc = ProcessCpuSeconds() - c0;
    const TRunStats t = RunStats({"convert", "-limit", "thread", "1", dir + "/anim.gif", "-coalesce", "null:"}, env);
    const TRunStats t0 = RunStats({"convert", "-limit", "thread", "1", dir + "/tiny.gif", "-coalesce", "null:"}, env);
    if (!ok || mio.IEMBitmap()->Count() != kFrames || t.Seconds < 0 || t0.Seconds < 0) {
      State.SkipWithError("loading failed or ImageMagick is missing");
      break;
    }
    runs.Add(o, oc, t.Seconds, t.CpuSeconds, t0.Seconds, t0.CpuSeconds);
    peerPeak = t.PeakBytes - t0.PeakBytes;
#ifdef PIXMORA_HAVE_VIPS
    const double v = VipsComposed(file);
    if (v > 0) vips.push_back(v);
#endif
    State.SetIterationTime(o);
  }
  if (!runs.Ours.empty()) {
    runs.Report(State, "coalesce");
    ReportPeak(State, "ours_peak_mib", "composed");
    State.counters["coalesce_peak_mib"] = double(peerPeak) / 1048576.0;
  }
  if (!vips.empty()) {
    State.counters["vips_ms"] = MedianSeconds(vips) * 1000;
    State.counters["ratio_vips"] = MedianSeconds(runs.Ours) / MedianSeconds(vips);
    ReportPeak(State, "vips_peak_mib", "vips");
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_LoadComposed)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

PIXBENCH_MAIN();
