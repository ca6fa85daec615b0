// Documents and archives against their command-line peers, ratios printed (ours / peer, less the
// peer's start-up):
// - ZIP extraction: 5,000 items of 40 KB (about 200 MB; stored without compression, so the work is
//   reading and writing) in 20 folders, by
//   TVevozAdIO::ExtractFromFileZIP against `bsdtar -x -f` (libarchive-tools). Both read the
//   archive file and write every item into an empty folder, one thread each.
// - PDF loading: an A4 page at 300 dpi (2480 x 3508) by TVevozAdIO::LoadFromFilePDF, then written
//   as a PPM, against `pdftoppm -r 300 -singlefile` (poppler-utils), which renders and writes the
//   same PPM. Both render with poppler's Splash backend on one thread.
// - PDF writing: ten A4 pages of a 3000 x 4000 photo, CreatePDFFile, ten SaveToPDF, ClosePDFFile,
//   from a scanned-document-like page in memory:
//   - JPEG (BM_PdfTenPagesJpeg, the row the goal is judged on) against `img2pdf --pagesize A4`
//     of the page's JPEG file given ten times, one process making one ten-page PDF: it copies
//     the JPEG data into the pages without decoding or encoding, so we encode and it only reads
//     and writes. An extra row (BM_PdfTenPagesJpegEncoding) shows the encoding side by side:
//     `gm convert page.ppm -quality 90 -compress JPEG page.pdf` once per page on one thread
//     (OMP_NUM_THREADS=1), which reads raw pixels (a PPM, no decoding to speak of) and encodes
//     them at the same quality into a PDF page;
//   - LZW against GraphicsMagick `gm convert page.png -compress LZW page.pdf`, once per page (ten
//     pages of 12 million pixels at once would hold gigabytes in its 16-bit pixels); it decodes
//     the PNG, we do not. ImageMagick's own policy forbids writing PDF files, so it cannot be the
//     peer;
//   - G4 of the 1-bit page against `gm convert page.pbm -compress Group4 page.tif`, once per page:
//     GraphicsMagick's PDF writer has no G4 (it writes run-length data), so the peer encodes the
//     same G4 data into a TIFF file instead.
//   The peers' start-up (`gm version`, `img2pdf --version`) is taken off, once per run started.
#include <algorithm>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "bitmap/bitmap.h"
#include "io/io_params.h"
#include "components/vevozad_io.h"
#include "library/init.h"

namespace {

namespace fs = std::filesystem;

// The archive of the ZIP benchmark, made once with python3's zipfile.
std::string ZipFixture() {
  static const std::string zip = [] {
    static const pixbench::TWorkDir work("documents-zip");
    const std::string& dir = work.Dir;
    const std::string path = dir + "/items.zip";
    const std::string code =
        "import sys, zipfile, random\n"
        "r = random.Random(5)\n"
        "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_STORED) as z:\n"
        "  for i in range(5000):\n"
        "    z.writestr('d%02d/item%04d.bin' % (i % 20, i), r.randbytes(40 * 1024))\n";
    return pixbench::RunSeconds({"python3", "-c", code, path}) >= 0 ? path : std::string();
  }();
  return zip;
}

// A one-page A4 PDF with a photo-like picture, made once with img2pdf.
std::string PdfFixture() {
  static const std::string pdf = [] {
    static const pixbench::TWorkDir work("documents-pdf");
    const std::string& dir = work.Dir;
    const std::string jpg = dir + "/page.jpg", path = dir + "/page.pdf";
    if (!pixbench::MakeGrainyPhoto(jpg, 1240, 1754)) return std::string();
    return pixbench::RunSeconds({"img2pdf", "--pagesize", "A4", "-o", path, jpg}) >= 0 ? path : std::string();
  }();
  return pdf;
}

void BM_ZipExtract(benchmark::State& State) {
  const std::string zip = ZipFixture();
  if (zip.empty()) return State.SkipWithError("python3 could not write the archive");
  const pixbench::TWorkDir work("documents-zip-out");
  const std::string& out = work.Dir;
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
  const pixbench::TWorkDir work("documents-pdf-out");
  const std::string& out = work.Dir;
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

// The page of the PDF writing benchmark: a scanned-document-like 3000 x 4000 picture (lines of
// dark word blocks on white, a picture of gradients with a little noise), so that the PDF files
// stay small, as RGB and as black and white, with its JPEG, PNG and PBM files; made once.
struct TPagesFixture {
  pixbench::TWorkDir Work{"documents-pages"};
  std::string Dir, Jpg, Png, Pbm, Ppm;
  TIEBitmap Page, Bilevel;
  bool Ok = false;
};

void MakePages(TPagesFixture& r) {
  r.Dir = r.Work.Dir;
  if (r.Dir.empty()) return;
  r.Jpg = r.Dir + "/page.jpg";
  r.Png = r.Dir + "/page.png";
  r.Pbm = r.Dir + "/page.pbm";
  r.Ppm = r.Dir + "/page.ppm";
  const int32_t w = 3000, h = 4000;
  r.Page.SetMinFileSize(std::numeric_limits<int64_t>::max());
  r.Page.Allocate(w, h, ie24RGB);
  std::mt19937 rng(7);
  for (int32_t y = 0; y < h; ++y) {
    auto* row = static_cast<uint8_t*>(r.Page.GetScanLine(y));
    std::fill(row, row + size_t(w) * 3, uint8_t(255));
    if (y >= 400 && y < 1400) {
      // The picture: gradients and noise.
      for (int32_t x = 600; x < 2400; ++x)
        for (int32_t c = 0; c < 3; ++c)
          row[x * 3 + c] =
              uint8_t(std::clamp<int32_t>((x * (c + 1) + y * 2) / 30 % 200 + int32_t(rng() % 9), 0, 255));
    } else if (y % 60 < 28 && y > 1500 && y < 3800) {
      // A line of words: dark blocks with gaps, the same words on the line's rows.
      std::mt19937 words(uint32_t(y / 60));
      for (int32_t x = 300; x < 2700;) {
        const int32_t len = 40 + int32_t(words() % 160);
        for (int32_t k = x; k < std::min(x + len, 2700); ++k)
          row[k * 3] = row[k * 3 + 1] = row[k * 3 + 2] = 30;
        x += len + 25;
      }
    }
  }
  TVevozAdIO io;
  io.SetAttachedIEBitmap(&r.Page);
  io.Params()->SetJPEG_Quality(90);
  io.SaveToFile(r.Jpg);
  io.SaveToFile(r.Png);
  io.SaveToFile(r.Ppm);
  r.Bilevel.Assign(&r.Page);
  r.Bilevel.SetPixelFormat(ie1g);
  TVevozAdIO bw;
  bw.SetAttachedIEBitmap(&r.Bilevel);
  bw.SaveToFile(r.Pbm);
  r.Ok = !io.Aborting() && !bw.Aborting();
}

TPagesFixture& PagesFixture() {
  static TPagesFixture f;
  static const bool made = (MakePages(f), true);
  (void)made;
  return f;
}

// Ten pages through CreatePDFFile ... ClosePDFFile against Peer (run Times times, each less Base).
void PdfTenPages(benchmark::State& State, TIOPDFCompression Compression, bool Bilevel,
                 const std::vector<std::string>& Peer, int32_t Times, const std::vector<std::string>& Base,
                 const std::string& Name, const std::vector<std::string>& Env = {}) {
  TPagesFixture& f = PagesFixture();
  if (!f.Ok) return State.SkipWithError("the page files could not be written");
  const std::string out = f.Dir + "/ours.pdf";
  pixbench::TPeerRuns runs;
  for (auto _ : State) {
    TVevozAdIO io;
    io.SetAttachedIEBitmap(Bilevel ? &f.Bilevel : &f.Page);
    io.Params()->SetPDF_PaperSize(iepA4);
    io.Params()->SetPDF_Compression(Compression);
    io.Params()->SetJPEG_Quality(90);
    const double c0 = pixbench::ProcessCpuSeconds();
    const double ours = pixbench::SecondsOf([&] {
      io.CreatePDFFile(out);
      for (int i = 0; i < 10 && !io.Aborting(); ++i)
        io.SaveToPDF();
      io.ClosePDFFile();
    });
    const double oursCpu = pixbench::ProcessCpuSeconds() - c0;
    if (io.Aborting()) return State.SkipWithError(io.LastError().c_str());
    State.SetIterationTime(ours);
    double peer = 0, peerCpu = 0, base = 0, baseCpu = 0;
    for (int32_t i = 0; i < Times; ++i) {
      double cpu = 0;
      const double t = pixbench::RunSecondsCpu(Peer, Env, cpu);
      if (t < 0) return State.SkipWithError((Name + " failed").c_str());
      peer += t;
      peerCpu += cpu;
      const double b = pixbench::RunSecondsCpu(Base, {}, cpu);
      base += b < 0 ? 0 : b;
      baseCpu += cpu;
    }
    runs.Add(ours, oursCpu, peer, peerCpu, base, baseCpu);
  }
  runs.Report(State, Name);
}

void BM_PdfTenPagesJpeg(benchmark::State& State) {
  TPagesFixture& f = PagesFixture();
  std::vector<std::string> peer = {"img2pdf", "--pagesize", "A4", "-o", f.Dir + "/img2pdf.pdf"};
  for (int i = 0; i < 10; ++i)
    peer.push_back(f.Jpg);
  PdfTenPages(State, ioPDF_JPEG, false, peer, 1, {"img2pdf", "--version"}, "img2pdf");
}
BENCHMARK(BM_PdfTenPagesJpeg)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_PdfTenPagesJpegEncoding(benchmark::State& State) {
  TPagesFixture& f = PagesFixture();
  PdfTenPages(State, ioPDF_JPEG, false,
              {"gm", "convert", f.Ppm, "-quality", "90", "-compress", "JPEG", f.Dir + "/gm-jpeg.pdf"}, 10,
              {"gm", "version"}, "gm", {"OMP_NUM_THREADS=1"});
}
BENCHMARK(BM_PdfTenPagesJpegEncoding)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_PdfTenPagesLzw(benchmark::State& State) {
  TPagesFixture& f = PagesFixture();
  PdfTenPages(State, ioPDF_LZW, false, {"gm", "convert", f.Png, "-compress", "LZW", f.Dir + "/gm.pdf"}, 10,
              {"gm", "version"}, "gm");
}
BENCHMARK(BM_PdfTenPagesLzw)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_PdfTenPagesG4(benchmark::State& State) {
  TPagesFixture& f = PagesFixture();
  PdfTenPages(State, ioPDF_G4FAX, true, {"gm", "convert", f.Pbm, "-compress", "Group4", f.Dir + "/gm.tif"},
              10, {"gm", "version"}, "gm");
}
BENCHMARK(BM_PdfTenPagesG4)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
  IERegisterLibraryFormats();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
