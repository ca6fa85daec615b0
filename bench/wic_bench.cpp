// The codec bridge's decodes, camera RAW development and the bridge's resampler, against the
// libraries alone and their own tools, in the same run.
//
// Decodes: a 6000 x 4000 picture with alpha as HEIF (heif-enc -q 80), WebP (cwebp -q 80) and HD
// Photo (our writer), read from memory by ReadWICStream into a bitmap. Peers: the back end's
// decode alone (the library decoding into its own buffer, no bitmap: lib_ms; for HEIF also libheif
// called straight, heif_ms), and the library's tool (heif-convert to PNG, dwebp to PAM, JxrDecApp
// to BMP, all into /dev/null through a link; their times include writing that output and
// starting). Each side's finished picture (our bitmap, the back end's buffer) is freed outside its
// timing; our intermediate frame is freed inside. Counters: ours_ms, lib_ms, overhead = ours / lib
// (the row copy and the alpha split over the library's decode), tool_ms, tool_ratio = ours / tool.
// HD Photo decodes in its helper process (pixmora-hdp): there lib_ms is the helper's decode and the
// pixels' way back over its socket (the helper started with the decoder, untimed), ours_ms adds
// the helper's start and the file sent to it, and jxr_ms is libjxr's decode (its converter into
// the helper's rows) called straight in this process, helper_overhead = ours / jxr.
// Best of three each. For HEIF and WebP also the tool's start taken off: tool_start_ms, the same
// command on a 16 x 16 picture with alpha made alike (starting the program and its libraries,
// reading, decoding and writing a tiny file), and net_ratio = ours / (tool - start) (ours runs in
// this process: nothing to take off). For WebP also dwebp's threaded mode (-mt, its filtering on a
// thread of libwebp's): tool_mt_ms, mt_ratio = ours / tool_mt and mt_net_ratio, its start taken off.
//
// RAW: a 6000 x 4000 12-bit DNG (RGGB) developed by ReadRAWStream from a memory stream into a
// 24-bit bitmap. Arg 0: the legacy engine's default arguments ("-q 0 -t 0": quick bilinear
// interpolation, no turn; 8-bit sRGB output, gamma 2.222/4.5, auto brightness, no half size, no
// camera balance). Arg 1: the automatic choice through the codec bridge, default parameters with
// the orientation left alone ("-q 0 -g 2.222 4.5 -t 0"). Peers with the same flags: dcraw_emu as
// a process writing PPM to standard output (into /dev/null: the 8-bit conversion is its work, the
// write nearly nothing; its time also holds starting the program and reading the file from the
// page cache), and libraw alone in this process (the same library build ours uses: open the
// bytes, unpack, develop, its PPM writer into /dev/null). Both peers inherit this process's
// environment, so libraw's OpenMP runs with the same thread count on every side. Counters:
// ours_ms, lib_ms, overhead = ours / lib, tool_ms, ratio = ours / tool. Best of five each, the
// three sides taking turns.
//
// Resampling: IEWICResample of a 6000 x 4000 RGB picture to 1500 x 1000 in box, bilinear and
// cubic, one thread, against Pillow's Image.resize with BOX, BILINEAR and BICUBIC timed inside
// Python (the start of Python and reading the picture are outside its timing). Counters: ours_ms,
// pillow_ms, ratio.
//
// Inputs are made in a work folder that is removed at the end.
#include <benchmark/benchmark.h>

#include <libheif/heif.h>
#include <libraw/libraw.h>

#include <filesystem>
#include <fstream>

#include "bench_support.h"
#include "bitmap/bitmap.h"
#include "codecs/codecs_register.h"
#include "codecs/extra/raw.h"
#include "codecs/extra/wic.h"
#include "codecs/extra/wic_format_converter.h"
#include "codecs/extra/wic_source.h"
#include "core/settings.h"
#include "io/file_formats.h"
#include "io/io_params.h"
#include "platform/rtl/streams.h"

// The library's headers define macros that break the standard headers included after them.
extern "C" {
#include <JXRGlue.h>
}
#undef min
#undef max

namespace {

using namespace pixbench;

constexpr int32_t kW = 6000, kH = 4000;

void RegisterOnce() {
  static const bool done = [] {
    RegisterFileFormats();
    IERegisterCodecs();
    return true;
  }();
  (void)done;
}

struct TInputs {
  TWorkDir Work{"wic"};
  std::string Png, Heif, Webp, Jxr;
  std::string TinyHeif, TinyWebp; // 16 x 16 with alpha, for the tools' start
  bool Ok = false;
  TInputs() {
    RegisterOnce();
    if (Work.Dir.empty()) return;
    const std::string d = Work.Dir;
    Png = d + "/in.png";
    Heif = d + "/in.heic";
    Webp = d + "/in.webp";
    Jxr = d + "/in.jxr";
    TinyHeif = d + "/tiny.heic";
    TinyWebp = d + "/tiny.webp";
    // A smooth picture with an alpha ramp, compressed so that no big file is written.
    Ok = RunSeconds({"convert", "-seed", "1", "-size", std::to_string(kW) + "x" + std::to_string(kH), "plasma:",
                     "-blur", "0x2", "(", "-size", std::to_string(kH) + "x" + std::to_string(kW),
                     "gradient:", "-rotate", "90", ")", "-alpha", "off", "-compose", "CopyOpacity", "-composite",
                     "-depth", "8", Png}) >= 0 &&
         RunSeconds({"heif-enc", "-q", "80", Png, "-o", Heif}) >= 0 &&
         RunSeconds({"cwebp", "-quiet", "-q", "80", Png, "-o", Webp}) >= 0 &&
         RunSeconds({"convert", Png, "-resize", "16x16!", d + "/tiny.png"}) >= 0 &&
         RunSeconds({"heif-enc", "-q", "80", d + "/tiny.png", "-o", TinyHeif}) >= 0 &&
         RunSeconds({"cwebp", "-quiet", "-q", "80", d + "/tiny.png", "-o", TinyWebp}) >= 0;
    if (!Ok) return;
    // HD Photo through our own writer.
    TIEBitmap b;
    TIOParams p;
    {
      TFileStream fs(Png, fmOpenRead);
      bool aborting = false;
      TProgressRec rec;
      rec.Aborting = &aborting;
      IEFindFileFormatInfo(iofPNG)->ReadFunction(&fs, &b, &p, rec, false);
      Ok = !aborting && b.Width() == kW;
    }
    if (!Ok) return;
    TMemoryStream ms;
    TProgressRec rec;
    bool aborting = false;
    rec.Aborting = &aborting;
    WriteWICStream(&ms, iofHDP, &b, &p, rec);
    ms.SaveToFile(Jxr);
    Ok = RunSeconds({"ln", "-s", "/dev/null", d + "/null.png"}) >= 0 &&
         RunSeconds({"ln", "-s", "/dev/null", d + "/null.bmp"}) >= 0;
  }
};

TInputs& Inputs() {
  static TInputs in;
  return in;
}

// The DNG alone (the RAW benchmark needs none of the pictures above): a 12-bit mosaic written by
// tifffile (48 MB).
struct TRawInput {
  TWorkDir Work{"wicraw"};
  std::string Dng;
  bool Ok = false;
  TRawInput() {
    RegisterOnce();
    if (Work.Dir.empty()) return;
    Dng = Work.Dir + "/in.dng";
    const std::string script =
        "import sys, numpy as np, tifffile\n"
        "w, h = 6000, 4000\n"
        "y, x = np.mgrid[0:h, 0:w]\n"
        "rng = np.random.default_rng(5)\n"
        "d = np.minimum(200 + (x * 3000) // w + (y * 700) // h + rng.integers(0, 200, (h, w)), 4000)"
        ".astype(np.uint16)\n"
        "m = [3240, -1000, -500, -4000, 12000, 1500, -600, 1800, 6000]\n"
        "tags = [(33421, 3, 2, (2, 2), True), (33422, 1, 4, (0, 1, 1, 2), True), (50714, 4, 1, 64, True),\n"
        "        (50717, 4, 1, 4095, True), (50721, 10, 9, tuple(v for a in m for v in (a, 10000)), True),\n"
        "        (50778, 3, 1, 21, True), (50706, 1, 4, (1, 4, 0, 0), True), (50708, 2, 0, 'Pixmora Bench', True),\n"
        "        (271, 2, 0, 'Pixmora', True), (272, 2, 0, 'Bench', True)]\n"
        "tifffile.imwrite(sys.argv[1], d, photometric=32803, extratags=tags)\n";
    Ok = RunSeconds({"/usr/bin/python3", "-c", script, Dng}) >= 0;
  }
};

TRawInput& RawInput() {
  static TRawInput in;
  return in;
}

std::vector<uint8_t> FileBytes(const std::string& Path) {
  std::ifstream f(Path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

template <typename F>
double Best(int N, F&& f) {
  double best = 1e30;
  for (int i = 0; i < N; ++i) best = std::min(best, SecondsOf(f));
  return best;
}

double HeifAlone(const std::vector<uint8_t>& Data) {
  heif_context* ctx = heif_context_alloc();
  heif_context_read_from_memory_without_copy(ctx, Data.data(), Data.size(), nullptr);
  heif_image_handle* h = nullptr;
  heif_context_get_primary_image_handle(ctx, &h);
  heif_image* img = nullptr;
  const double t = SecondsOf([&] {
    heif_decode_image(h, &img, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr);
  });
  if (img) heif_image_release(img);
  if (h) heif_image_handle_release(h);
  heif_context_free(ctx);
  return t;
}

// libjxr's decode of the whole picture into rows of its own (32-bit BGRA when the file has alpha,
// else 24-bit BGR), as the helper makes it.
double JxrAlone(std::vector<uint8_t>& Data) {
  WMPStream* ws = nullptr;
  PKImageDecode* dec = nullptr;
  PKCodecFactory* codecs = nullptr;
  PKFormatConverter* conv = nullptr;
  double t = -1;
  PKPixelFormatGUID source;
  PKPixelInfo info{};
  info.pGUIDPixFmt = &source;
  if (!Failed(CreateWS_Memory(&ws, Data.data(), Data.size())) && !Failed(PKImageDecode_Create_WMP(&dec)) &&
      !Failed(dec->Initialize(dec, ws)) && !Failed(dec->GetPixelFormat(dec, &source)) &&
      !Failed(PKCreateCodecFactory(&codecs, WMP_SDK_VERSION)) && !Failed(codecs->CreateFormatConverter(&conv))) {
    const bool alpha = !Failed(PixelFormatLookup(&info, LOOKUP_FORWARD)) && (info.grBit & PK_pixfmtHasAlpha);
    if (!Failed(conv->Initialize(conv, dec, nullptr, alpha ? GUID_PKPixelFormat32bppBGRA : GUID_PKPixelFormat24bppBGR))) {
      I32 w = 0, h = 0;
      dec->GetSize(dec, &w, &h);
      const int64_t stride = (int64_t(w) * (alpha ? 4 : 3) + 15) / 16 * 16;
      const PKRect rect = {0, 0, w, h};
      // Its rows are made inside the timing, as the decoder's frame is on the other sides.
      std::vector<uint8_t> rows;
      t = SecondsOf([&] {
        rows.assign(size_t(stride * ((h + 15) / 16 * 16)), 0);
        conv->Copy(conv, &rect, rows.data(), U32(stride));
      });
    }
  }
  if (conv) conv->Release(&conv);
  if (codecs) codecs->Release(&codecs);
  if (dec) dec->Release(&dec);
  if (ws) CloseWS_Memory(&ws);
  return t;
}

// Arg: 0 HEIF, 1 WebP, 2 HD Photo.
void BM_BridgeDecode(benchmark::State& State) {
  TInputs& in = Inputs();
  if (!in.Ok) return State.SkipWithError("inputs could not be made");
  const int32_t kind = int32_t(State.range(0));
  const std::string file = kind == 0 ? in.Heif : kind == 1 ? in.Webp : in.Jxr;
  const TIOFileType id = kind == 0 ? iofHEIF : kind == 1 ? iofWEBP : iofHDP;
  const std::vector<uint8_t> data = FileBytes(file);
  TMemoryStream ms;
  ms.WriteBuffer(data.data(), int64_t(data.size()));
  double ours = 1e30, lib = 1e30, direct = 1e30, tool = 1e30, start = 1e30, toolMt = 1e30;
  std::vector<uint8_t> jxrData = data;
  // The tool's command on a file, for HEIF and WebP also on the tiny file (its start).
  const auto toolCmd = [&](const std::string& File, bool Mt) {
    if (kind == 0) return std::vector<std::string>{"heif-convert", File, in.Work.Dir + "/null.png"};
    if (kind == 1 && Mt) return std::vector<std::string>{"dwebp", "-mt", File, "-pam", "-o", "/dev/null"};
    if (kind == 1) return std::vector<std::string>{"dwebp", File, "-pam", "-o", "/dev/null"};
    return std::vector<std::string>{"JxrDecApp", "-i", File, "-o", in.Work.Dir + "/null.bmp"};
  };
  const auto best = [](double& Best, double T) {
    if (T > 0) Best = std::min(Best, T);
  };
  for (auto _ : State) {
    // Each side's picture is freed outside its timing (the back end's frame below too).
    TIEBitmap b;
    ours = std::min(ours, SecondsOf([&] {
                      TIOParams p;
                      bool aborting = false;
                      TProgressRec rec;
                      rec.Aborting = &aborting;
                      ms.SetPosition(0);
                      ReadWICStream(&ms, id, &b, &p, rec, false);
                      benchmark::DoNotOptimize(b.GetScanLine(0));
                    }));
    b.FreeImage(true);
    // The back end alone: the decoder's frame in its own buffer (opening the decoder untimed).
    ms.SetPosition(0);
    auto dec = IECreateWICDecoder(&ms, id);
    TIEWICImage img;
    lib = std::min(lib, SecondsOf([&] { dec->Frame(0, img); }));
    if (kind == 0) direct = std::min(direct, HeifAlone(data));
    if (kind == 2) {
      const double t = JxrAlone(jxrData);
      if (t > 0) direct = std::min(direct, t);
    }
    best(tool, RunSeconds(toolCmd(file, false)));
    if (kind == 1) best(toolMt, RunSeconds(toolCmd(file, true)));
    if (kind <= 1) best(start, RunSeconds(toolCmd(kind == 0 ? in.TinyHeif : in.TinyWebp, false)));
  }
  State.counters["ours_ms"] = ours * 1000;
  State.counters["lib_ms"] = lib * 1000;
  State.counters["overhead"] = ours / lib;
  if (kind == 0) State.counters["heif_ms"] = direct * 1000;
  if (kind == 2) {
    State.counters["jxr_ms"] = direct < 1e30 ? direct * 1000 : -1;
    State.counters["helper_overhead"] = direct < 1e30 ? ours / direct : -1;
  }
  State.counters["tool_ms"] = tool < 1e30 ? tool * 1000 : -1;
  State.counters["tool_ratio"] = tool < 1e30 ? ours / tool : -1;
  if (kind > 1) return;
  const auto net = [&](double T) { return T < 1e30 && start < T ? ours / (T - start) : -1; };
  State.counters["tool_start_ms"] = start < 1e30 ? start * 1000 : -1;
  State.counters["net_ratio"] = net(tool);
  if (kind != 1) return;
  State.counters["tool_mt_ms"] = toolMt < 1e30 ? toolMt * 1000 : -1;
  State.counters["mt_ratio"] = toolMt < 1e30 ? ours / toolMt : -1;
  State.counters["mt_net_ratio"] = net(toolMt);
}
BENCHMARK(BM_BridgeDecode)->Arg(0)->Arg(1)->Arg(2)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_RawDevelop(benchmark::State& State) {
  TRawInput& in = RawInput();
  if (!in.Ok) return State.SkipWithError("inputs could not be made");
  // Arg 0: the legacy engine ("-q 0 -t 0"); 1: the automatic choice, through the codec bridge (the
  // processor's settings from the default parameters: "-q 0 -g 2.222 4.5 -t 0").
  const bool bridge = State.range(0) == 1;
  GetGlobalSettings()->SetCameraRawEngine(bridge ? ieenAuto : ieenLegacy);
  const std::vector<uint8_t> data = FileBytes(in.Dng);
  TMemoryStream ms;
  ms.WriteBuffer(data.data(), int64_t(data.size()));
  double ours = 1e30, lib = 1e30, tool = 1e30;
  for (auto _ : State) {
    ours = std::min(ours, SecondsOf([&] {
                      TIEBitmap b;
                      TIOParams p;
                      if (bridge) p.SetEnableAdjustOrientation(false);
                      bool aborting = false;
                      TProgressRec rec;
                      rec.Aborting = &aborting;
                      ms.SetPosition(0);
                      if (!ReadRAWStream(&ms, &b, &p, rec, false) || b.Width() != kW || b.PixelFormat() != ie24RGB)
                        State.SkipWithError("the development failed");
                      else
                        benchmark::DoNotOptimize(b.GetScanLine(0));
                    }));
    lib = std::min(lib, SecondsOf([&] {
                     auto raw = std::make_unique<LibRaw>();
                     raw->imgdata.params.user_qual = 0;
                     raw->imgdata.params.user_flip = 0;
                     if (bridge) raw->imgdata.params.gamm[0] = 1 / 2.222;
                     if (raw->open_buffer(const_cast<uint8_t*>(data.data()), data.size()) != LIBRAW_SUCCESS ||
                         raw->unpack() != LIBRAW_SUCCESS || raw->dcraw_process() != LIBRAW_SUCCESS ||
                         raw->dcraw_ppm_tiff_writer("/dev/null") != LIBRAW_SUCCESS)
                       State.SkipWithError("libraw failed");
                   }));
    const double t = RunSeconds(bridge ? std::vector<std::string>{"dcraw_emu", "-q", "0", "-g", "2.222", "4.5", "-t",
                                                                  "0", "-Z", "-", in.Dng}
                                       : std::vector<std::string>{"dcraw_emu", "-q", "0", "-t", "0", "-Z", "-", in.Dng});
    if (t > 0) tool = std::min(tool, t);
  }
  GetGlobalSettings()->SetCameraRawEngine(ieenAuto);
  State.counters["ours_ms"] = ours * 1000;
  State.counters["lib_ms"] = lib * 1000;
  State.counters["overhead"] = ours / lib;
  State.counters["tool_ms"] = tool < 1e30 ? tool * 1000 : -1;
  State.counters["ratio"] = tool < 1e30 ? ours / tool : -1;
}
BENCHMARK(BM_RawDevelop)->Arg(0)->Arg(1)->Iterations(5)->Unit(benchmark::kMillisecond);

// Arg: 0 box, 1 bilinear, 2 cubic.
void BM_WicResample(benchmark::State& State) {
  TInputs& in = Inputs();
  if (!in.Ok) return State.SkipWithError("inputs could not be made");
  const int32_t kind = int32_t(State.range(0));
  const TResampleFilter filter = kind == 0 ? rfWICFant : kind == 1 ? rfWICLinear : rfWICCubic;
  const char* pil = kind == 0 ? "BOX" : kind == 1 ? "BILINEAR" : "BICUBIC";
  TIEBitmap src;
  {
    TFileStream fs(in.Png, fmOpenRead);
    TIOParams p;
    bool aborting = false;
    TProgressRec rec;
    rec.Aborting = &aborting;
    IEFindFileFormatInfo(iofPNG)->ReadFunction(&fs, &src, &p, rec, false);
    src.RemoveAlphaChannel();
  }
  TIEBitmap dst(1500, 1000, ie24RGB);
  GetGlobalSettings()->SetImageProcMaxThreads(1);
  double ours = 1e30;
  for (auto _ : State)
    ours = std::min(ours, SecondsOf([&] { IEWICResample(&src, &dst, nullptr, filter, nullptr, nullptr); }));
  GetGlobalSettings()->SetImageProcMaxThreads(4);
  // Pillow on the same picture (RGB), one thread, timed inside Python: best of three.
  const std::string out = in.Work.Dir + "/pillow.txt";
  const std::string script = std::string("import sys, time\nfrom PIL import Image\n"
                                         "im = Image.open(sys.argv[1]).convert('RGB'); im.load()\n"
                                         "best = 1e9\n"
                                         "for i in range(3):\n"
                                         "    t = time.perf_counter(); im.resize((1500, 1000), Image.") +
                             pil +
                             ")\n    best = min(best, time.perf_counter() - t)\n"
                             "print(best)\n";
  double pillow = -1;
  if (RunSeconds({"/usr/bin/python3", "-c", script, in.Png}, {}, out) >= 0) {
    std::ifstream f(out);
    f >> pillow;
  }
  State.counters["ours_ms"] = ours * 1000;
  State.counters["pillow_ms"] = pillow * 1000;
  State.counters["ratio"] = pillow > 0 ? ours / pillow : -1;
}
BENCHMARK(BM_WicResample)->Arg(0)->Arg(1)->Arg(2)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

PIXBENCH_MAIN();
