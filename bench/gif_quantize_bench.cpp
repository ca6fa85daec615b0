// The GIF writer on photographs (the samples of the repository) against ImageMagick's own
// 256-colour GIF, `convert photo.ppm -colors 256 out.gif` with its default dithering: the PSNR of
// each file against the photo (both read back by our GIF reader) and the time, ours writing the
// GIF into memory, ImageMagick's whole process less its start-up on an 8 x 8 photo.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "bitmap/bitmap.h"
#include "bitmap/mask.h"
#include "codecs/gif.h"
#include "io/io_params.h"
#include "library/init.h"
#include "platform/rtl/streams.h"

namespace {

using namespace pixbench;

const char* const kPhotos[] = {
    "jpeg/commons-imaging/jpg_8_20220514_102409.jpg",
    "jpeg/commons-imaging/jpg_7_DSC6099.jpg",
    "jpeg/commons-imaging/iptc_1_Oregon_Scientific_DS6639_-_DSC_0307_-_iptc_added_with_irfanview.jpg",
    "jpeg/twelvemonkeys/exif-rgb-thumbnail-bad-exif-kodak-dc210.jpg",
    "jpeg/pillow/exif-72dpi-int.jpg",
};

// Our GIF of Photo in memory.
void OurGif(TIEBitmap& Photo, TMemoryStream& Out) {
  TIOParams p;
  bool aborting = false;
  TProgressRec rec;
  rec.Aborting = &aborting;
  Out.SetSize(0);
  WriteGIFStream(&Out, &Photo, &p, rec);
}

// A GIF read back as 24-bit colour; empty when it cannot be read.
std::unique_ptr<TIEBitmap> ReadGif(TStream& S) {
  auto b = std::make_unique<TIEBitmap>();
  TIOParams p;
  bool aborting = false;
  TProgressRec rec;
  rec.Aborting = &aborting;
  S.SetPosition(0);
  ReadGIFStream(&S, b.get(), &p, {.Progress = &rec, .SkipMask = true});
  if (aborting || b->IsEmpty()) return nullptr;
  b->SetPixelFormat(ie24RGB);
  return b;
}

double Psnr(TIEBitmap& A, TIEBitmap* B) {
  if (!B || B->Width() != A.Width() || B->Height() != A.Height()) return -1;
  double se = 0;
  for (int32_t y = 0; y < A.Height(); ++y) {
    const auto* p = static_cast<const TRGB*>(A.GetScanLine(y));
    const auto* q = static_cast<const TRGB*>(B->GetScanLine(y));
    for (int32_t x = 0; x < A.Width(); ++x) {
      const double dr = p[x].r - q[x].r, dg = p[x].g - q[x].g, db = p[x].b - q[x].b;
      se += dr * dr + dg * dg + db * db;
    }
  }
  const double mse = se / (3.0 * A.Width() * A.Height());
  return mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99;
}

void BM_GifOfPhoto(benchmark::State& State) {
  IERegisterLibraryFormats();
  const std::string name = kPhotos[State.range(0)];
  State.SetLabel(std::filesystem::path(name).filename().string());
  TIEBitmap photo;
  TIOParams lp;
  if (!photo.Read(std::string(PIXMORA_TESTDATA) + "/" + name, &lp)) {
    State.SkipWithError("the photo cannot be read");
    return;
  }
  photo.SetPixelFormat(ie24RGB);
  const std::string dir = MakeWorkDir("pixmora-gif-quantize-bench");
  const std::string ppm = dir + "/photo.ppm", tiny = dir + "/tiny.ppm", gif = dir + "/im.gif";
  WritePPM(photo, ppm);
  TIEBitmap small(8, 8, ie24RGB);
  small.Fill(0x406080);
  WritePPM(small, tiny);
  TMemoryStream ours;
  TPeerRuns runs;
  for (auto _ : State) {
    const double cpu0 = ProcessCpuSeconds();
    const double o = SecondsOf([&] { OurGif(photo, ours); });
    const double oc = ProcessCpuSeconds() - cpu0;
    double pc = 0, bc = 0;
    const double p = RunSecondsCpu({"convert", ppm, "-colors", "256", gif}, {}, pc);
    const double b = RunSecondsCpu({"convert", tiny, "-colors", "256", dir + "/tiny.gif"}, {}, bc);
    if (p < 0 || b < 0) {
      State.SkipWithError("ImageMagick convert failed or is missing");
      std::filesystem::remove_all(dir);
      return;
    }
    runs.Add(o, oc, p, pc, b, bc);
    State.SetIterationTime(o);
  }
  runs.Report(State, "imagemagick");
  TFileStream imFile(gif, fmOpenRead);
  State.counters["ours_psnr_db"] = Psnr(photo, ReadGif(ours).get());
  State.counters["imagemagick_psnr_db"] = Psnr(photo, ReadGif(imFile).get());
  std::filesystem::remove_all(dir);
}

} // namespace

BENCHMARK(BM_GifOfPhoto)->DenseRange(0, 4)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
