// Documents and archives against their command-line peers, ratios printed (ours / peer, less the
// peer's start-up):
// - ZIP extraction: 1,000 items of 200 KB (about 200 MB, stored without compression, so the work
//   is reading and writing) with their folders, by TVevozAdIO::ExtractFromFileZIP against
//   `bsdtar -x -f` (libarchive-tools). Both read the archive file and write every item into an
//   empty folder, one thread each.
// - PDF loading: an A4 page at 300 dpi (2480 x 3508) by TVevozAdIO::LoadFromFilePDF, then written
//   as a PPM, against `pdftoppm -r 300 -singlefile` (poppler-utils), which renders and writes the
//   same PPM. Both render with poppler's Splash backend on one thread.
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "components/vevozad_io.h"
#include "library/init.h"

namespace {

namespace fs = std::filesystem;

// The archive of the ZIP benchmark, made once with python3's zipfile.
std::string ZipFixture() {
  static const std::string zip = [] {
    const std::string dir = pixbench::MakeWorkDir("documents-zip");
    const std::string path = dir + "/items.zip";
    const std::string code =
        "import sys, zipfile, random\n"
        "r = random.Random(5)\n"
        "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_STORED) as z:\n"
        "  for i in range(1000):\n"
        "    z.writestr('d%02d/item%04d.bin' % (i % 20, i), r.randbytes(200 * 1024))\n";
    return pixbench::RunSeconds({"python3", "-c", code, path}) >= 0 ? path : std::string();
  }();
  return zip;
}

// A one-page A4 PDF with a photo-like picture, made once with img2pdf.
std::string PdfFixture() {
  static const std::string pdf = [] {
    const std::string dir = pixbench::MakeWorkDir("documents-pdf");
    const std::string jpg = dir + "/page.jpg", path = dir + "/page.pdf";
    if (!pixbench::MakeGrainyPhoto(jpg, 1240, 1754)) return std::string();
    return pixbench::RunSeconds({"img2pdf", "--pagesize", "A4", "-o", path, jpg}) >= 0 ? path : std::string();
  }();
  return pdf;
}

void BM_ZipExtract(benchmark::State& State) {
  const std::string zip = ZipFixture();
  if (zip.empty()) return State.SkipWithError("python3 could not write the archive");
  const std::string out = pixbench::MakeWorkDir("documents-zip-out");
  pixbench::TPeerRuns runs;
  for (auto _ : State) {
    fs::remove_all(out + "/ours");
    fs::remove_all(out + "/peer");
    fs::create_directories(out + "/peer");
    TVevozAdIO io;
    const double c0 = pixbench::ProcessCpuSeconds();
    const double ours = pixbench::SecondsOf([&] { io.ExtractFromFileZIP(zip, -1, out + "/ours", true); });
    const double oursCpu = pixbench::ProcessCpuSeconds() - c0;
    if (io.Aborting()) return State.SkipWithError(io.LastError().c_str());
    State.SetIterationTime(ours);
    double peerCpu = 0, baseCpu = 0;
    const double peer = pixbench::RunSecondsCpu({"bsdtar", "-x", "-f", zip, "-C", out + "/peer"}, {}, peerCpu);
    const double base = pixbench::RunSecondsCpu({"bsdtar", "--version"}, {}, baseCpu);
    if (peer < 0 || base < 0) return State.SkipWithError("bsdtar failed (libarchive-tools)");
    runs.Add(ours, oursCpu, peer, peerCpu, base, baseCpu);
  }
  runs.Report(State, "bsdtar");
}
BENCHMARK(BM_ZipExtract)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_PdfLoad300Dpi(benchmark::State& State) {
  const std::string pdf = PdfFixture();
  if (pdf.empty()) return State.SkipWithError("img2pdf could not write the document");
  const std::string out = pixbench::MakeWorkDir("documents-pdf-out");
  pixbench::TPeerRuns runs;
  for (auto _ : State) {
    TVevozAdIO io;
    const double c0 = pixbench::ProcessCpuSeconds();
    const double ours = pixbench::SecondsOf([&] {
      if (io.LoadFromFilePDF(pdf, 2480, 3508)) pixbench::WritePPM(*io.IEBitmap(), out + "/ours.ppm");
    });
    const double oursCpu = pixbench::ProcessCpuSeconds() - c0;
    if (io.Aborting()) return State.SkipWithError(io.LastError().c_str());
    State.SetIterationTime(ours);
    double peerCpu = 0, baseCpu = 0;
    const double peer =
        pixbench::RunSecondsCpu({"pdftoppm", "-r", "300", "-singlefile", pdf, out + "/peer"}, {}, peerCpu);
    const double base = pixbench::RunSecondsCpu({"pdftoppm", "-v"}, {}, baseCpu);
    if (peer < 0) return State.SkipWithError("pdftoppm failed (poppler-utils)");
    runs.Add(ours, oursCpu, peer, peerCpu, base < 0 ? 0 : base, baseCpu);
  }
  runs.Report(State, "pdftoppm");
}
BENCHMARK(BM_PdfLoad300Dpi)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
  IERegisterLibraryFormats();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
