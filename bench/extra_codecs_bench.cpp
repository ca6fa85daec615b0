// JPEG 2000, DICOM, Targa and PCX against reference tools in the same run.
//
// JPEG 2000: a 4000 x 3000 colour picture coded lossless (5/3) and lossy (ratio 10) by our writer
// and read back by our reader, against opj_compress and opj_decompress on the same picture as a
// PPM (one thread; the tools' times include reading and writing that PPM, which is small beside
// the coding). DICOM: 300 16-bit 512 x 512 frames windowed with the file's window into 16-bit
// samples, each frame opened on its own, against dcmtk in this process (DicomImage of that one
// frame with partial access to the pixel data, setWindow(0), getOutputData(16); one thread both);
// without dcmtk's headers, against dcm2pnm --all-frames +Wi 1 writing raw PGM files into /dev/shm,
// less the same command on a one-frame file. 100 lossless (SV1) frames against dcmdjpeg, and 100
// RLE frames against dcmdrle; these tools' times include starting the process and writing their
// output.
//
// Targa and PCX: a 6000 x 4000 colour picture, run-length coded by our writers (24 bits; PCX in
// three planes), read by ours from a memory stream against ImageMagick with one thread
// ("convert -limit thread 1 file null:", its temporary folder in /dev/shm); the same command on an
// 8 x 8 file of the same kind is taken off, so tool_ms is the decoding without the start of the
// process. Five runs each, medians, of wall and of CPU time (ours_cpu_ms, tool_cpu_ms, cpu_ratio:
// a busy machine disturbs CPU time less).
//
// Counters: ours_ms, tool_ms (best of three, or the median for Targa and PCX) and ratio = ours / tool.
#include <benchmark/benchmark.h>

#include <fstream>

#ifdef PIXMORA_HAVE_DCMTK
#include <dcmtk/dcmimgle/dcmimage.h>
#endif

#include "bench_support.h"
#include "codecs/codecs_register.h"
#include "codecs/extra/dicom.h"
#include "codecs/extra/jpeg2000.h"
#include "codecs/pcx.h"
#include "codecs/tga.h"
#include "core/ie_streams.h"
#include "core/settings.h"
#include "io/file_formats.h"
#include "io/io_params.h"
#include "platform/rtl/streams.h"

namespace {

using namespace pixbench;

struct TSetup {
  TSetup() {
    RegisterFileFormats();
    IERegisterCodecs();
  }
};
const TSetup& Setup() {
  static TSetup s;
  return s;
}

void SaveStream(TMemoryStream& S, const std::string& Path) {
  std::ofstream f(Path, std::ios::binary);
  f.write(static_cast<const char*>(S.Memory()), std::streamsize(S.Size()));
}

void Report(benchmark::State& State, double Ours, double Tool) {
  State.counters["ours_ms"] = Ours * 1000;
  State.counters["tool_ms"] = Tool * 1000;
  State.counters["ratio"] = Tool > 0 ? Ours / Tool : -1;
}

// Arg 1: lossless, 0: ratio 10.
void BM_Jpeg2000(benchmark::State& State) {
  Setup();
  const bool lossless = State.range(0) != 0;
  const std::string dir = MakeWorkDir("j2k");
  auto picture = MakeBandedImage(4000, 3000);
  WritePPM(*picture, dir + "/in.ppm");
  TIOParams params;
  params.SetJ2000_Rate(lossless ? 1.0 : 0.1);
  double enc = 1e30, dec = 1e30;
  for (auto _ : State) {
    TMemoryStream ms;
    bool aborting = false;
    TProgressRec rec;
    rec.Aborting = &aborting;
    enc = std::min(enc, SecondsOf([&] { WriteJ2KStream(&ms, picture.get(), &params, rec, 1); }));
    SaveStream(ms, dir + "/ours.j2k");
    TIEBitmap back;
    back.SetMinFileSize(std::numeric_limits<int64_t>::max());
    TIOParams rp;
    ms.SetPosition(0);
    dec = std::min(dec, SecondsOf([&] { ReadJ2KStream(&ms, &back, &rp, rec, false); }));
    State.SetIterationTime(enc + dec);
  }
  std::vector<std::string> compress = {"opj_compress", "-i", dir + "/in.ppm", "-o", dir + "/tool.j2k"};
  if (!lossless) compress.insert(compress.end(), {"-r", "10"});
  const double toolEnc = BestOfThree(compress);
  const double toolDec =
      BestOfThree({"opj_decompress", "-threads", "1", "-i", dir + "/ours.j2k", "-o", dir + "/out.ppm"});
  State.counters["enc_ratio"] = toolEnc > 0 ? enc / toolEnc : -1;
  State.counters["dec_ratio"] = toolDec > 0 ? dec / toolDec : -1;
  State.counters["ours_enc_ms"] = enc * 1000;
  State.counters["tool_enc_ms"] = toolEnc * 1000;
  State.counters["ours_dec_ms"] = dec * 1000;
  State.counters["tool_dec_ms"] = toolDec * 1000;
  std::filesystem::remove_all(dir);
}

// A native file of Frames 16-bit 512 x 512 frames (12 bits used) with a window, written by us.
std::string MakeFrames(const std::string& Dir, int32_t Frames) {
  TIOParams params;
  params.SetWidth(512);
  params.SetHeight(512);
  params.SetSamplesPerPixel(1);
  params.SetBitsPerSample(16);
  TMemoryStream ms;
  bool aborting = false;
  TProgressRec rec;
  rec.Aborting = &aborting;
  TIEDicomWriteContext* ctx = BeginDICOMStream(&ms, &params, Frames, rec, true);
  TIEBitmap frame(512, 512, ie16g);
  for (int32_t k = 0; k < Frames; ++k) {
    for (int32_t y = 0; y < 512; ++y) {
      auto* r = static_cast<uint16_t*>(frame.GetScanLine(y));
      for (int32_t x = 0; x < 512; ++x)
        r[x] = uint16_t(((x - 256) * (x - 256) + (y - 256) * (y - 256) + k * 97) % 4096);
    }
    WriteDICOMFrame(ctx, &frame);
  }
  EndDICOMStream(ctx);
  const std::string path = Dir + "/native.dcm";
  SaveStream(ms, path);
  return path;
}

// Every frame of File through our reader with the given range.
double ReadAllFrames(const std::string& File, int32_t Frames, TIEDicomRange Range) {
  TIEWideFileStream f(File, fmOpenRead | fmShareDenyWrite);
  return SecondsOf([&] {
    for (int32_t k = 0; k < Frames; ++k) {
      TIOParams p;
      p.SetDICOM_Range(Range);
      p.SetImageIndex(k);
      TIEBitmap b;
      bool aborting = false;
      TProgressRec rec;
      rec.Aborting = &aborting;
      f.SetPosition(0);
      ReadDICOMStream(&f, &p, &b, rec, false);
      benchmark::DoNotOptimize(b.GetScanLine(0));
    }
  });
}

// The windowed frames of File by the peer: dcmtk in this process, else dcm2pnm less its start-up.
double PeerWindowed(const std::string& Dir, const std::string& File, int32_t Frames) {
#ifdef PIXMORA_HAVE_DCMTK
  (void)Dir;
  return SecondsOf([&] {
    for (int32_t k = 0; k < Frames; ++k) {
      DicomImage img(File.c_str(), CIF_UsePartialAccessToPixelData, static_cast<unsigned long>(k), 1);
      img.setWindow(0);
      benchmark::DoNotOptimize(img.getOutputData(16));
    }
  });
#else
  std::filesystem::create_directories(Dir + "/one");
  const std::string one = MakeFrames(Dir + "/one", 1);
  const double all = BestOfThree({"dcm2pnm", "--all-frames", "+Wi", "1", "+op", File, Dir + "/frame"});
  const double start = BestOfThree({"dcm2pnm", "--all-frames", "+Wi", "1", "+op", one, Dir + "/one/frame"});
  return all < 0 || start < 0 ? -1 : all - start;
#endif
}

// Arg 0: windowed native frames against dcmtk; 1: lossless SV1 against dcmdjpeg; 2: RLE
// against dcmdrle.
void BM_Dicom(benchmark::State& State) {
  Setup();
  const int32_t kind = int32_t(State.range(0));
  const int32_t frames = kind == 0 ? 300 : 100;
  const std::string dir = MakeWorkDir("dicom");
  const std::string native = MakeFrames(dir, frames);
  std::string file = native;
  if (kind == 1) RunSeconds({"dcmcjpeg", "+e1", native, file = dir + "/sv1.dcm"});
  if (kind == 2) RunSeconds({"dcmcrle", native, file = dir + "/rle.dcm"});
  double ours = 1e30, tool = -1;
  for (auto _ : State) {
    ours = std::min(ours, ReadAllFrames(file, frames, kind == 0 ? iedrAdjust : iedrSetBlackWhite));
    State.SetIterationTime(ours);
    if (kind == 0) {
      const double t = PeerWindowed(dir, file, frames);
      if (t > 0) tool = tool < 0 ? t : std::min(tool, t);
    }
  }
  if (kind == 1) tool = BestOfThree({"dcmdjpeg", file, dir + "/out.dcm"});
  if (kind == 2) tool = BestOfThree({"dcmdrle", file, dir + "/out.dcm"});
  Report(State, ours, tool);
  std::filesystem::remove_all(dir);
}

enum TRleKind { rkTarga, rkPCX };

void WriteRle(TRleKind Kind, TIEBitmap& B, TStream& S) {
  TIOParams p;
  p.SetBitsPerSample(8);
  p.SetSamplesPerPixel(3);
  bool aborting = false;
  TProgressRec rec;
  rec.Aborting = &aborting;
  if (Kind == rkTarga) {
    p.SetTGA_Compressed(true);
    WriteTGAStream(&S, &B, &p, rec);
  } else {
    p.SetPCX_Compression(ioPCX_RLE);
    WritePCXStream(&S, &B, &p, rec);
  }
}

bool ReadRle(TRleKind Kind, TMemoryStream& S, TIEBitmap& B) {
  TIOParams p;
  bool aborting = false;
  TProgressRec rec;
  rec.Aborting = &aborting;
  S.SetPosition(0);
  if (Kind == rkTarga)
    ReadTGAStream(&S, &B, &p, rec, false, false);
  else
    ReadPCXStream(&S, &B, &p, {.Progress = &rec});
  return !aborting;
}

// Arg 0: Targa, 1: PCX.
void BM_RleRead(benchmark::State& State) {
  Setup();
  const auto kind = TRleKind(State.range(0));
  const std::string ext = kind == rkTarga ? ".tga" : ".pcx";
  const std::string dir = MakeWorkDir("rle-read");
  TMemoryStream ms, tiny;
  {
    auto picture = MakeBandedImage(6000, 4000);
    WriteRle(kind, *picture, ms);
    WriteRle(kind, *MakeBandedImage(8, 8), tiny);
  }
  SaveStream(ms, dir + "/big" + ext);
  SaveStream(tiny, dir + "/tiny" + ext);
  const std::vector<std::string> env = {"MAGICK_TMPDIR=" + dir};
  TPeerRuns runs;
  for (auto _ : State) {
    TIEBitmap b;
    b.SetMinFileSize(std::numeric_limits<int64_t>::max());
    bool ok = true;
    const double c0 = ProcessCpuSeconds();
    const double o = SecondsOf([&] { ok = ReadRle(kind, ms, b); });
    const double oc = ProcessCpuSeconds() - c0;
    double tc = 0, tc0 = 0;
    const double t = RunSecondsCpu({"convert", "-limit", "thread", "1", dir + "/big" + ext, "null:"}, env, tc);
    const double t0 = RunSecondsCpu({"convert", "-limit", "thread", "1", dir + "/tiny" + ext, "null:"}, env, tc0);
    if (!ok || b.Width() != 6000 || t < 0 || t0 < 0) {
      State.SkipWithError("reading failed or ImageMagick is missing");
      break;
    }
    runs.Add(o, oc, t, tc, t0, tc0);
    State.SetIterationTime(o);
  }
  if (!runs.Ours.empty()) runs.Report(State, "tool");
  std::filesystem::remove_all(dir);
}

} // namespace

BENCHMARK(BM_RleRead)->Arg(0)->Arg(1)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Jpeg2000)->Arg(1)->Arg(0)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dicom)->Arg(0)->Arg(1)->Arg(2)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
