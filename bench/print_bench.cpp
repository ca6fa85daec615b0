// Printing to PDF files, whole processes, ours against GraphicsMagick (the system's ImageMagick
// policy forbids writing PDF files; GraphicsMagick is its fork with the same commands), one thread
// each (OMP_NUM_THREADS=1), files in /dev/shm:
//   contact_sheet: 60 JPEG photos (900 x 600) as a 6 x 10 contact sheet on one A4 page at 300 dpi
//                  (1-inch margins, 0.1-inch spacing, no texts): our TVevozAdMIO::PrintImages on
//                  the program's printer writing a PDF file, against `gm montage` of the same grid
//                  (cells of the same pixel size, the same spacing) written as a PDF at 300 dpi.
//                  Both decode the photos at half size (DCT scaling) and deflate the pixels.
//   fit_a4:        a 24-MP JPEG (6000 x 4000) fitted to an A4 page at 600 dpi without margins:
//                  our TVevozAdIO::PrintImage (iesFitToPage), against `gm convert x.jpg -resize
//                  4961x7016 -density 600 -page A4 -compress JPEG out.pdf` (the picture goes into
//                  the PDF file as JPEG data, as the printer's PDF output writes it).
// Ours is this program run as `print_bench --run <what> ...` with the offscreen Qt platform: it
// starts the library, loads the files and prints. Each iteration runs ours and the peer once, in
// alternating order. Counters (medians): ours_ms, magick_ms (GraphicsMagick's), ratio = ours /
// magick (wall), and the same from CPU time.
#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bench_support.h"
#include "bitmap/bitmap.h"
#include "components/vevozad_io.h"
#include "components/vevozad_mio.h"
#include "core/settings.h"
#include "io/multi_bitmap.h"
#include "library/init.h"
#include "platform/gui/printer.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSheetImages = 60, kColumns = 6, kRows = 10;
// A4 at 300 dpi less 1-inch margins is 1881 x 2907 pixels; 0.1-inch (30-pixel) spacing leaves
// cells of 288 x 263 between them.
constexpr int kCellWidth = 288, kCellHeight = 263;

// ---- Our side: the child process ----

int RunOurs(int Argc, char** Argv) {
  const std::string what = Argc > 2 ? Argv[2] : "";
  if (Argc < 5) return 2;
  QGuiApplication app(Argc, Argv);
  IEStartUtilityUnit();
  IEGlobalSettings()->SetImageProcMaxThreads(1);
  IEGlobalSettings()->SetDefaultCoresCount(1);
  TPrinter* prn = Printer();
  prn->SetOutputFileName(Argv[4]);
  prn->SetPaperSize(8.27, 11.69);
  if (what == "sheet") {
    prn->SetResolution(300);
    TIEMultiBitmap images;
    TVevozAdIO io;
    TIEBitmap b;
    io.SetAttachedIEBitmap(&b);
    // Like the montage, the photos are decoded at the smallest DCT scale that still covers their
    // cell (288 x 263 pixels): here half size.
    io.Params()->SetJPEG_Scale(ioJPEG_AUTOCALC);
    io.Params()->SetLoadToWidth(kCellWidth);
    io.Params()->SetLoadToHeight(kCellHeight);
    for (int i = 0; i < kSheetImages; ++i) {
      if (!io.LoadFromFile(std::string(Argv[3]) + "/img" + std::to_string(i) + ".jpg")) return 1;
      images.AppendImage(&b);
    }
    TVevozAdMIO mio;
    mio.SetAttachedIEMBitmap(&images);
    mio.PrintImages(nullptr, kColumns, kRows, 0.1, 0.1, false, 1, 1, 1, 1, false, false, false, 0, "", 5, 0);
    return 0;
  }
  if (what == "fit") {
    prn->SetResolution(600);
    TVevozAdIO io;
    TIEBitmap b;
    io.SetAttachedIEBitmap(&b);
    if (!io.LoadFromFile(Argv[3])) return 1;
    io.PrintImage(nullptr, 0, 0, 0, 0, ievpCenter, iehpCenter, iesFitToPage, 0, 0, 1.0);
    return 0;
  }
  return 2;
}

// ---- Inputs ----

// The inputs, made once: photo.jpg (6000 x 4000) and sheet/img0.jpg .. img59.jpg (900 x 600).
const std::string& Inputs() {
  static pixbench::TWorkDir work("print");
  static bool made = false;
  if (!made) {
    const std::string& d = work.Dir;
    made = !d.empty() && pixbench::MakeGrainyPhoto(d + "/photo.ppm", 6000, 4000) &&
           pixbench::ShellIn("convert photo.ppm -quality 90 photo.jpg; mkdir -p sheet; "
                 "for i in $(seq 0 59); do convert photo.ppm -crop 3000x2000+$(( (i % 6) * 500 ))+$(( (i / 6) * 200 )) "
                 "-resize 900x600 -quality 90 sheet/img$i.jpg; done; rm photo.ppm",
                 d);
    if (!made) throw std::runtime_error("the inputs could not be made (ImageMagick)");
  }
  return work.Dir;
}

// ---- The comparison ----

std::string gSelf; // this program

struct TSide {
  TSide(std::vector<std::string> A, std::vector<std::string> E) : Args(std::move(A)), Env(std::move(E)) {}
  std::vector<std::string> Args, Env;
  std::vector<double> Wall, Cpu; // of each run
};

void Compare(benchmark::State& State, TSide Ours, TSide Magick) {
  bool forward = true;
  for (auto _ : State) {
    for (TSide* s : forward ? std::vector<TSide*>{&Ours, &Magick} : std::vector<TSide*>{&Magick, &Ours}) {
      double cpu = 0;
      const double wall = pixbench::RunSecondsCpu(s->Args, s->Env, cpu);
      if (wall < 0) {
        State.SkipWithError((s == &Ours ? "ours failed" : "GraphicsMagick failed"));
        return;
      }
      s->Wall.push_back(wall);
      s->Cpu.push_back(cpu);
    }
    forward = !forward;
  }
  const double ow = pixbench::MedianSeconds(Ours.Wall), oc = pixbench::MedianSeconds(Ours.Cpu);
  const double mw = pixbench::MedianSeconds(Magick.Wall), mc = pixbench::MedianSeconds(Magick.Cpu);
  State.counters["ours_ms"] = ow * 1000;
  State.counters["magick_ms"] = mw * 1000;
  State.counters["ratio"] = ow / mw;
  State.counters["ours_cpu_ms"] = oc * 1000;
  State.counters["magick_cpu_ms"] = mc * 1000;
  State.counters["cpu_ratio"] = oc / mc;
}

const std::vector<std::string> kOneThread = {"OMP_NUM_THREADS=1"};

void BM_ContactSheet(benchmark::State& State) {
  const std::string d = Inputs();
  // GraphicsMagick's montage takes its options before the files (placed after them they are
  // not applied, and it makes a small sheet of another grid); it has no -units: its densities
  // are per inch. The sheet goes onto an A4 page like ours; both write the pixels Flate-compressed.
  std::vector<std::string> magick = {"gm", "montage"};
  const std::string geometry = std::to_string(kCellWidth) + "x" + std::to_string(kCellHeight) + "+15+15";
  for (const char* a : {"-tile", "6x10", "-geometry", geometry.c_str(), "-density", "300", "-page", "A4"})
    magick.push_back(a);
  for (int i = 0; i < kSheetImages; ++i) magick.push_back(d + "/sheet/img" + std::to_string(i) + ".jpg");
  magick.push_back(d + "/montage.pdf");
  Compare(State, {{gSelf, "--run", "sheet", d + "/sheet", d + "/ours_sheet.pdf"}, {"QT_QPA_PLATFORM=offscreen"}},
          {magick, kOneThread});
}

void BM_FitA4(benchmark::State& State) {
  const std::string d = Inputs();
  Compare(State, {{gSelf, "--run", "fit", d + "/photo.jpg", d + "/ours_fit.pdf"}, {"QT_QPA_PLATFORM=offscreen"}},
          {{"gm", "convert", d + "/photo.jpg", "-resize", "4961x7016", "-density", "600", "-units",
            "PixelsPerInch", "-page", "A4", "-compress", "JPEG", d + "/convert.pdf"},
           kOneThread});
}

} // namespace

BENCHMARK(BM_ContactSheet)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FitA4)->Iterations(5)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--run") == 0) return RunOurs(argc, argv);
  gSelf = fs::canonical("/proc/self/exe").string();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
