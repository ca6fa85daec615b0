// The resampling engine: dispatch by filter and pixel format, the kernel resampler against an
// independent reference (tests/processing/reference/resample_ref.py), threads and progress.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "bitmap/bitmap.h"
#include "core/settings.h"
#include "processing/resample.h"
#include "processing/resample_area.h"
#include "processing/resample_bitmap.h"
#include "processing/resample_fast.h"
#include "processing/resample_kernel.h"
#include "processing/resample_rows.h"
#include "support/image_samples.h"
#include "support/temp_files.h"
#include "support/tool_runner.h"

namespace {

using namespace pixtest;

// A smooth gradient with a sharp ramp and some hash noise, so that every kernel has edges to
// ring on and nothing lines up with the sampling grid.
std::unique_ptr<TIEBitmap> Pattern(int32_t w, int32_t h, TIEPixelFormat pf, uint32_t seed = 1) {
  // The same size, format and seed give the same bytes on each call, so a test can build a picture
  // again or compare two runs over it. Tests that need two unlike pictures of one size pass
  // different seeds.
  auto b = std::make_unique<TIEBitmap>(w, h, pf);
  // Rounds a row up to whole bytes: 61 pixels of ie1g take (61 + 7) / 8 = 8 bytes, and 61 pixels
  // of ie24RGB take 183. Bytes beyond this count are row padding and stay untouched.
  const int64_t bytes = (int64_t(w) * b->BitCount() + 7) / 8;
  for (int32_t y = 0; y < h; ++y) {
    auto* r = static_cast<uint8_t*>(b->GetScanLine(y));
    for (int64_t i = 0; i < bytes; ++i) {
      // The noise depends on nothing but the byte index, the row and the seed. The shifts and the
      // multiplication below spread these over the low bits, of which the last step keeps five.
      uint32_t v = uint32_t(i * 2654435761u) ^ uint32_t(y * 40503u) ^ seed;
      v ^= v >> 13;
      v *= 0x5bd1e995u;
      v ^= v >> 15;
      // Counts in 24-bit pixels whatever the format, so in the other formats x is merely a third
      // of the byte index and the gradient spans a different part of its range.
      const int64_t x = i / 3;
      // Both divisors are at least 1, which lets one-pixel widths through. For 40 x 30 in ie24RGB
      // the last pixel gets 39 * 255 / 39 + 29 * 97 / 30 = 255 + 93 = 348.
      const uint32_t smooth = uint32_t((x * 255) / std::max<int64_t>(1, w - 1) + (y * 97) / std::max(1, h));
      // The first 8 of each 64 steps of x form blocks of 8 rows that switch between 0 and 255.
      // Elsewhere the sum wraps instead of clamping: 348 without noise becomes 92, which adds
      // further hard edges for the kernels.
      r[i] = uint8_t((x % 64 < 8) ? ((y / 8) % 2 ? 255 : 0) : ((smooth + (v & 31)) & 0xFF));
    }
  }
  return b;
}

// Settings that decide the number of bands, put back afterwards.
class ThreadSettings {
public:
  // Takes a copy of the four settings before a test changes them. The fixture holds an object of
  // this class, so the copy is made before the test body and put back after it, also when an
  // ASSERT ends the body early.
  ThreadSettings() {
    TIEGlobalSettings* s = IEGlobalSettings();
    fMax = s->ImageProcMaxThreads();
    fMin = s->ImageProcThreadsMinSize();
    fCores = s->DefaultCoresCount();
    fFilter = s->DefaultResampleFilter();
  }
  ~ThreadSettings() {
    TIEGlobalSettings* s = IEGlobalSettings();
    s->SetImageProcMaxThreads(fMax);
    s->SetImageProcThreadsMinSize(fMin);
    s->SetDefaultCoresCount(fCores);
    s->SetDefaultResampleFilter(fFilter);
  }
  // Being static, this saves nothing itself and counts on a living ThreadSettings object to undo
  // it. The thread limit and the core count are both set to n so that neither holds the number of
  // bands lower, and the minimum size of 1 lets tiny images be split as well.
  static void Bands(int32_t n) {
    TIEGlobalSettings* s = IEGlobalSettings();
    s->SetImageProcMaxThreads(n);
    s->SetDefaultCoresCount(n);
    s->SetImageProcThreadsMinSize(1);
  }

private:
  int32_t fMax, fCores;
  int64_t fMin;
  TResampleFilter fFilter;
};

// GoogleTest builds a new fixture for each test, so the temporary directory and the saved settings
// belong to one test alone. If SetUp fails its ASSERT, the test body is not run, and dir can be
// relied on there.
class ResampleEngine : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(fTempDir.Ok());
    dir = fTempDir.Path();
  }

  // samples must hold srcW * srcH * channels * sampleBytes bytes: a 41 x 19 ie16g picture has 41 *
  // 19 * 1 * 2 = 1558. In this file twin is set for the grey and 1-bit resamplers and clear for
  // 24-bit colour.
  struct RefJob {
    const char* filter;
    std::vector<uint8_t> samples; // srcH rows of srcW pixels of channels samples, no padding
    int32_t srcW, srcH, dstW, dstH;
    int channels, sampleBytes;
    bool twin;
  };

  // Runs the reference over every job in one call and returns each job's output samples.
  std::vector<std::vector<uint8_t>> References(const std::vector<RefJob>& jobs) {
    // The jobs go onto one command line, ten arguments apiece, so Python and NumPy start once
    // however many cases a test has. The arguments are positional: their order here has to agree
    // with what the script reads.
    std::vector<std::string> args = {ReferencePython(), std::string(PIXMORA_TESTS_DIR) +
                                                            "/processing/reference/resample_ref.py"};
    for (size_t i = 0; i < jobs.size(); ++i) {
      const RefJob& j = jobs[i];
      // The job's index names its files, which keeps the jobs apart and lets the loop at the end
      // collect the outputs in the order of the jobs.
      const std::string in = dir + "/in" + std::to_string(i) + ".raw", out = dir + "/out" + std::to_string(i) + ".raw";
      WriteFileBytes(in, j.samples);
      for (const std::string& a :
           {std::string(j.filter), in, out, std::to_string(j.srcW), std::to_string(j.srcH), std::to_string(j.dstW),
            std::to_string(j.dstH), std::to_string(j.channels), std::to_string(j.sampleBytes),
            std::string(j.twin ? "1" : "0")})
        args.push_back(a);
    }
    const TToolResult r = RunTool(args, {"", 300000});
    // Both streams are joined and compared with the exact text, so even a warning printed beside
    // OK counts as a failure.
    const std::string said = r.Out + r.Err;
    // An ASSERT cannot be used in a function that returns a value. A failed script is therefore
    // recorded here and the outputs are read all the same; the comparisons in the caller then run
    // on whatever was found.
    EXPECT_EQ(said, "OK\n") << "the reference script failed (it needs python3 with NumPy): " << r.Describe();
    std::vector<std::vector<uint8_t>> outs;
    for (size_t i = 0; i < jobs.size(); ++i)
      outs.push_back(ReadFileBytes(dir + "/out" + std::to_string(i) + ".raw"));
    return outs;
  }

  // One job gives exactly one output, so index 0 exists. For several cases References is the
  // cheaper choice, since this starts the script anew on each call.
  std::vector<uint8_t> Reference(const char* filter, std::vector<uint8_t> samples, int32_t srcW, int32_t srcH,
                                 int32_t dstW, int32_t dstH, int channels, int sampleBytes, bool twin) {
    return References({{filter, std::move(samples), srcW, srcH, dstW, dstH, channels, sampleBytes, twin}})[0];
  }

  TTempDir fTempDir{"pixmora-resample"};
  std::string dir;
  ThreadSettings settings;
};

// These are the names the reference script is called with. A filter without a case yields an empty
// string, so a new filter in a reference test needs its name added here first.
const char* RefName(TResampleFilter f) {
  switch (f) {
  case rfTriangle: return "triangle";
  case rfHermite: return "hermite";
  case rfBell: return "bell";
  case rfBSpline: return "bspline";
  case rfLanczos3: return "lanczos3";
  case rfMitchell: return "mitchell";
  case rfNearest: return "nearest";
  case rfLinear: return "linear";
  default: return "";
  }
}

// pf is the format the destination starts with, not a promise about the result: the engine may
// change it, as from ie32RGB to ie24RGB. Tests that care check PixelFormat() on the returned
// bitmap.
std::unique_ptr<TIEBitmap> Resampled(TIEBitmap* src, int32_t w, int32_t h, TIEPixelFormat pf, TResampleFilter f,
                                     const TIEProgressEvent& progress = {}) {
  auto d = std::make_unique<TIEBitmap>(w, h, pf);
  _IEResampleEngine(src, d.get(), nullptr, f, progress, nullptr, nullptr);
  return d;
}

// The two-pass form of the kernel resampler, with its row kernels: the whole horizontal pass into
// an image of destination width x source height, then the vertical pass over it. Samples of T,
// `channels` a pixel, rows without padding; Bits: a 1-bit source seen as 0 / 255 bytes.
template <typename T>
std::vector<uint8_t> TwoPass(TIEBitmap& Src, int32_t DstW, int32_t DstH, TResampleFilter Filter, int32_t Channels,
                             bool Bits = false) {
  const int32_t sw = Src.Width(), sh = Src.Height();
  const TResampleFilterKernel& k = IEResampleKernelOf(Filter);
  // hc tells which source columns make up each destination column, and vc does the same for rows.
  // For 61 x 47 to 17 x 13 they describe 17 columns and 13 rows.
  const TResampleContributors hc = IEBuildContributors(sw, DstW, k), vc = IEBuildContributors(sh, DstH, k);
  const int32_t maxValue = sizeof(T) == 1 ? 255 : 65535;
  const std::vector<TResampleDivider> hdiv = IEMakeDividers(hc, maxValue, Channels == 3);
  const std::vector<TResampleDivider> vdiv = IEMakeDividers(vc, maxValue, false);
  const int64_t samples = int64_t(DstW) * Channels;
  // The intermediate image has the source's height and the destination's width. For 61 x 47 to 17
  // x 13 in colour that is 47 rows of 17 * 3 = 51 samples, from which the second pass makes 13
  // rows of 51.
  std::vector<std::vector<T>> work(static_cast<size_t>(sh), std::vector<T>(static_cast<size_t>(samples)));
  TResamplePaddedRow<T> pad(hc, Channels);
  // One buffer serves all source rows, which is sound because a row is fully resampled into work
  // before the next one is expanded over it.
  std::vector<uint8_t> expanded(static_cast<size_t>(sw));
  for (int32_t y = 0; y < sh; ++y) {
    const void* row = Src.GetScanLine(y);
    if (Bits) {
      IEExpandBitsToBytes(static_cast<const uint8_t*>(row), sw, expanded.data());
      row = expanded.data();
    }
    pad.Load(static_cast<const T*>(row));
    if constexpr (sizeof(T) == 2)
      IEResampleRowGray16(pad, hc, hdiv.data(), work[size_t(y)].data());
    else if (Channels == 3)
      IEResampleRowRGB8(pad, hc, hdiv.data(), work[size_t(y)].data());
    else
      IEResampleRowGray8(pad, hc, hdiv.data(), work[size_t(y)].data());
  }
  std::vector<T> out(size_t(samples) * size_t(DstH));
  // Holds the source rows of one output row. The size of at least 1 keeps data() usable even if no
  // contributor exists.
  std::vector<const T*> rows(size_t(std::max(vc.Taps, 1)));
  for (int32_t i = 0; i < DstH; ++i) {
    const int32_t n = vc.Count[size_t(i)];
    // First + t goes through SourceIndex before it is used, since work has rows 0 to sh - 1 and
    // nothing else. The pointers stay good during the whole pass because work is no longer
    // resized.
    for (int32_t t = 0; t < n; ++t) rows[size_t(t)] = work[size_t(vc.SourceIndex(vc.First[size_t(i)] + t))].data();
    T* o = out.data() + int64_t(i) * samples;
    // The vertical pass takes the row as plain samples and needs no channel count: a sample is
    // combined with those straight above and below it, which belong to the same channel.
    if constexpr (sizeof(T) == 2)
      IEResampleColumns16(rows.data(), vc.WeightsOf(i), n, samples, vdiv[size_t(i)], o);
    else
      IEResampleColumns8(rows.data(), vc.WeightsOf(i), n, samples, vdiv[size_t(i)], o);
  }
  // Hands 16-bit samples back as the bytes they have in memory, so that the result can be compared
  // with PixelBytes of an ie16g bitmap.
  std::vector<uint8_t> bytes(out.size() * sizeof(T));
  std::memcpy(bytes.data(), out.data(), bytes.size());
  return bytes;
}

} // namespace

// ---- The kernel resampler against its two-pass form ----

// Every filter the kernel resampler carries out, shrinking, enlarging, both at once, odd and
// one-pixel sizes, with one and four bands: colour with its alpha channel, 16-bit grey and 1-bit
// pages give what the two-pass form gives.
TEST_F(ResampleEngine, KernelResamplerEqualsTheTwoPassForm) {
  struct Size {
    int32_t sw, sh, dw, dh;
  } sizes[] = {{61, 47, 17, 13}, {17, 13, 61, 47}, {64, 5, 7, 41}, {9, 33, 40, 3},
               {1, 9, 5, 1},     {9, 1, 1, 7},     {7, 9, 1, 1},   {2, 2, 3, 37}};
  for (int32_t bands : {1, 4})
    for (int f = rfNone; f <= rfWICCubicHQ; ++f) {
      const TResampleFilter filter = TResampleFilter(f);
      // Filters that are neither kernel nor WIC filters have resizers of their own, and the
      // two-pass form says nothing about them.
      if (!IEIsKernelFilter(filter) && !IEIsWICFilter(filter)) continue;
      for (const Size& z : sizes) {
        SCOPED_TRACE(std::to_string(f) + ": " + std::to_string(z.sw) + "x" + std::to_string(z.sh) + " -> " +
                     std::to_string(z.dw) + "x" + std::to_string(z.dh) + ", bands " + std::to_string(bands));
        ThreadSettings::Bands(bands);
        const uint32_t seed = uint32_t(f * 31 + z.sw);
        auto colour = Pattern(z.sw, z.sh, ie24RGB, seed);
        TIEBitmap* alpha = colour->AlphaChannel();
        // The alpha pattern has another seed than the colours, so a result that took its alpha
        // from the wrong plane would not pass.
        auto alphaPattern = Pattern(z.sw, z.sh, ie8g, seed + 1);
        alpha->Assign(alphaPattern.get());
        auto d = std::make_unique<TIEBitmap>(z.dw, z.dh, ie24RGB);
        _IEResampleBitmapTo(colour.get(), d.get(), filter, {});
        EXPECT_TRUE(PixelBytes(*d) == TwoPass<uint8_t>(*colour, z.dw, z.dh, filter, 3));
        // The destination was made without an alpha channel, so the resampler itself must have
        // added one. This has to hold before the next line dereferences the channel.
        ASSERT_TRUE(d->HasAlphaChannel());
        EXPECT_TRUE(PixelBytes(*d->AlphaChannel()) == TwoPass<uint8_t>(*alphaPattern, z.dw, z.dh, filter, 1));

        auto g16 = Pattern(z.sw, z.sh, ie16g, seed);
        auto d16 = std::make_unique<TIEBitmap>(z.dw, z.dh, ie16g);
        _IEResampleGray16(g16.get(), d16.get(), filter);
        EXPECT_TRUE(PixelBytes(*d16) == TwoPass<uint16_t>(*g16, z.dw, z.dh, filter, 1));

        auto bits = Pattern(z.sw, z.sh, ie1g, seed);
        auto d1 = std::make_unique<TIEBitmap>(z.dw, z.dh, ie24RGB);
        _IEResample1bit(bits.get(), d1.get(), filter);
        std::vector<uint8_t> spread;
        // The 1-bit resampler writes ie24RGB while the two-pass form gives one grey per pixel, so
        // each grey is tripled: 17 x 13 gives 221 greys and 663 bytes.
        for (uint8_t g : TwoPass<uint8_t>(*bits, z.dw, z.dh, filter, 1, true)) spread.insert(spread.end(), 3, g);
        EXPECT_TRUE(PixelBytes(*d1) == spread);
      }
    }
}

// ---- The kernel resampler against the reference ----

TEST_F(ResampleEngine, KernelFiltersMatchTheReference24Bit) {
  struct Case {
    TResampleFilter f;
    int32_t sw, sh, dw, dh;
  } cases[] = {
      {rfLanczos3, 101, 67, 37, 23},  {rfLanczos3, 23, 17, 71, 40}, {rfMitchell, 64, 48, 200, 11},
      {rfBSpline, 90, 30, 17, 90},    {rfBell, 40, 40, 13, 13},     {rfHermite, 33, 21, 99, 7},
      {rfTriangle, 10, 10, 1, 1},     {rfTriangle, 1, 12, 9, 4},    {rfNearest, 30, 31, 7, 70},
      {rfNearest, 9, 9, 5, 5},        {rfLinear, 12, 7, 50, 3},     {rfLanczos3, 2, 3, 1, 40},
      {rfTriangle, 1201, 2, 3, 2},  // every weight rounds to 0: nearest pixels
  };
  std::vector<RefJob> jobs;
  std::vector<std::vector<uint8_t>> got;
  for (const Case& c : cases) {
    auto src = Pattern(c.sw, c.sh, ie24RGB, uint32_t(c.f * 7 + c.dw));
    // The engine's results are gathered first and the jobs queued beside them, so got[i] and
    // ref[i] belong to the same case once the script has run.
    got.push_back(PixelBytes(*Resampled(src.get(), c.dw, c.dh, ie24RGB, c.f)));
    jobs.push_back({RefName(c.f), PixelBytes(*src), c.sw, c.sh, c.dw, c.dh, 3, 1, false});
  }
  const std::vector<std::vector<uint8_t>> ref = References(jobs);
  for (size_t i = 0; i < jobs.size(); ++i)
    EXPECT_TRUE(got[i] == ref[i]) << jobs[i].filter << " " << jobs[i].srcW << "x" << jobs[i].srcH << " -> "
                                  << jobs[i].dstW << "x" << jobs[i].dstH;
}

TEST_F(ResampleEngine, TwinsMatchTheReference) {
  // ie8g, ie16g and ie1g (whose greys land in all three bytes of an ie24RGB destination).
  auto g8 = Pattern(57, 31, ie8g, 3);
  auto d8 = std::make_unique<TIEBitmap>(20, 77, ie8g);
  _IEResampleGray8(g8.get(), d8.get(), rfLanczos3, nullptr);
  auto g16 = Pattern(41, 19, ie16g, 5);
  auto d16 = std::make_unique<TIEBitmap>(90, 8, ie16g);
  _IEResampleGray16(g16.get(), d16.get(), rfMitchell);
  auto bits = Pattern(53, 29, ie1g, 9);
  auto d1 = std::make_unique<TIEBitmap>(17, 60, ie24RGB);
  _IEResample1bit(bits.get(), d1.get(), rfBSpline);
  ASSERT_EQ(d1->PixelFormat(), ie24RGB);
  std::vector<uint8_t> greys;
  // The reference works on whole bytes, so each bit is handed over as 0 or 255, the same levels
  // the two-pass form uses for 1-bit pages.
  for (int32_t y = 0; y < 29; ++y)
    for (int32_t x = 0; x < 53; ++x) greys.push_back(bits->GetPixels_ie1g(x, y) ? 255 : 0);

  const std::vector<std::vector<uint8_t>> ref = References({{"lanczos3", PixelBytes(*g8), 57, 31, 20, 77, 1, 1, true},
                                                            {"mitchell", PixelBytes(*g16), 41, 19, 90, 8, 1, 2, true},
                                                            {"bspline", greys, 53, 29, 17, 60, 1, 1, true}});
  EXPECT_TRUE(PixelBytes(*d8) == ref[0]);
  EXPECT_TRUE(PixelBytes(*d16) == ref[1]);
  const std::vector<uint8_t> got = PixelBytes(*d1);
  // Guards the indexing below: 17 x 60 greys are 1020 bytes from the reference and 3060 in the
  // bitmap.
  ASSERT_EQ(got.size(), ref[2].size() * 3);
  for (size_t i = 0; i < ref[2].size(); ++i)
    for (int c = 0; c < 3; ++c) ASSERT_EQ(got[i * 3 + size_t(c)], ref[2][i]) << i;
}

// A quarter-size cut of the 4000 x 3000 -> 1000 x 750 case (the full size takes too long under
// the sanitizers; PIXMORA_RESAMPLE_FULL_SIZE=1 runs it).
TEST_F(ResampleEngine, LargeLanczos3ShrinkMatchesTheReferenceWithOneAndFourThreads) {
  const char* full = std::getenv("PIXMORA_RESAMPLE_FULL_SIZE");
  // Anything but exactly "1", including an unset variable, gives k = 2 and thus 2000 x 1500 to 500
  // x 375. The null test comes first because a std::string cannot be built from a null pointer.
  const int32_t k = full && std::string(full) == "1" ? 1 : 2;
  const int32_t sw = 4000 / k, sh = 3000 / k, dw = 1000 / k, dh = 750 / k;
  auto src = Pattern(sw, sh, ie24RGB, 11);
  // The source has to be in memory for the split: a picture stored in a file gets one band. The
  // check of the band count below makes sure that the comparison really sets four bands against
  // one.
  src->SetLocation(ieMemory);
  ThreadSettings::Bands(4);
  EXPECT_EQ(IEResampleBandCount(src.get(), sw, sh), 4);
  auto four = Resampled(src.get(), dw, dh, ie24RGB, rfLanczos3);
  ThreadSettings::Bands(1);
  auto one = Resampled(src.get(), dw, dh, ie24RGB, rfLanczos3);
  const std::vector<uint8_t> bytes = PixelBytes(*four);
  // Equality with the single-band result shows that the seams between bands leave no trace;
  // equality with the reference shows that the shared result is also right.
  EXPECT_TRUE(bytes == PixelBytes(*one));
  EXPECT_TRUE(bytes == Reference("lanczos3", PixelBytes(*src), sw, sh, dw, dh, 3, 1, false));
}

TEST_F(ResampleEngine, FastLinearGivesTheSameRowsWithOneAndFourThreads) {
  auto src = Pattern(900, 700, ie24RGB, 5);
  src->SetLocation(ieMemory);
  // Reduced (column sums) and enlarged (interpolated), over the whole image and over a part.
  const TRect part{40, 30, 260, 170};
  for (const auto& [dw, dh, rect] : {std::tuple{300, 233, (const TRect*)nullptr},
                                     std::tuple{1500, 1100, (const TRect*)nullptr}, std::tuple{300, 233, &part}}) {
    std::vector<uint8_t> bytes[2];
    // Starts at -1, which no progress report gives, so a callback that is not called at all fails
    // the check for 99 on the whole image.
    int32_t lastProgress[2] = {-1, -1};
    for (int32_t i = 0; i < 2; ++i) {
      ThreadSettings::Bands(i == 0 ? 1 : 4);
      TIEBitmap dst(dw, dh, ie24RGB);
      // Clearing the destination makes a row that some band left out show up as 0 instead of
      // whatever the memory held.
      dst.Fill(0);
      int32_t* last = &lastProgress[i];
      _IEFastLinear24(src.get(), &dst, nullptr, [last](TObject*, int32_t p) { *last = p; }, rect);
      bytes[i] = PixelBytes(dst);
    }
    EXPECT_TRUE(bytes[0] == bytes[1]) << dw << "x" << dh << (rect ? " part" : "");
    // The last report must not depend on the number of bands. For the part nothing more is asked;
    // for the whole image it must also reach 99.
    EXPECT_EQ(lastProgress[0], lastProgress[1]);
    if (!rect) {
      EXPECT_GE(lastProgress[0], 99);
    }
  }
}

TEST_F(ResampleEngine, VectorAndPlainKernelsAgree) {
  struct Case {
    TResampleFilter f;
    TIEPixelFormat pf;
    int32_t sw, sh, dw, dh;
  } cases[] = {{rfLanczos3, ie24RGB, 203, 101, 50, 77}, {rfLanczos3, ie24RGB, 31, 17, 97, 45},
               {rfMitchell, ie8g, 120, 90, 37, 200},   {rfNearest, ie24RGB, 64, 64, 63, 65},
               {rfTriangle, ie24RGB, 5000, 3, 4, 2},   {rfBSpline, ie8g, 17, 33, 16, 15}};
  for (const Case& c : cases) {
    auto src = Pattern(c.sw, c.sh, c.pf, uint32_t(c.sw));
    // ThreadSettings does not cover this switch. Each round turns it on again after the plain run,
    // so the vector kernels are on when the loop ends.
    IESetResampleVectorKernels(false);
    auto plain = Resampled(src.get(), c.dw, c.dh, c.pf, c.f);
    IESetResampleVectorKernels(true);
    auto vec = Resampled(src.get(), c.dw, c.dh, c.pf, c.f);
    EXPECT_TRUE(PixelBytes(*plain) == PixelBytes(*vec)) << c.f << " " << c.sw << "x" << c.sh;
  }
}

// ---- Dispatch ----

TEST_F(ResampleEngine, EveryFilterReachesItsResizer) {
  // The size 40 x 30 to 17 x 45 shrinks across and enlarges down, so both directions of a resizer
  // take part. Each filter is checked by calling directly the resizer it should reach, with the
  // same arguments.
  ThreadSettings::Bands(1);
  auto src = Pattern(40, 30, ie24RGB);
  for (int f = rfNone; f <= rfWICCubicHQ; ++f) {
    const TResampleFilter filter = TResampleFilter(f);
    auto got = Resampled(src.get(), 17, 45, ie24RGB, filter);
    auto want = std::make_unique<TIEBitmap>(17, 45, ie24RGB);
    if (filter == rfFastLinear) {
      _IEFastLinear24(src.get(), want.get(), nullptr, {}, nullptr);
    } else if (filter == rfProjectBW || filter == rfProjectWB) {
      // The flag tells the two projections apart: it is true for rfProjectWB and false for
      // rfProjectBW.
      _IEProject24(src.get(), want.get(), filter == rfProjectWB, {}, nullptr);
    } else if (filter == rfBilinear || filter == rfBicubic) {
      _IEBilinearBicubic8(src.get(), want.get(), nullptr, filter == rfBicubic, {}, nullptr);
    } else {
      // Kernel filters with their rows, WIC filters with their stand-ins, rfNone with triangle.
      IEKernelResample24(src.get(), want.get(), IEResampleKernelOf(filter), {}, nullptr);
    }
    // A resizer may change the destination's format, so formats are compared before the bytes.
    EXPECT_EQ(got->PixelFormat(), want->PixelFormat()) << f;
    EXPECT_TRUE(PixelBytes(*got) == PixelBytes(*want)) << f;
  }
}

TEST_F(ResampleEngine, TinySizesKeepAFlatImageFlat) {
  // Every filter, every small size pair, grey and colour: a flat image stays flat (the weights
  // are normalised), and nothing is read or written out of bounds.
  const int32_t sizes[] = {1, 2, 3, 7};
  for (TIEPixelFormat pf : {ie24RGB, ie8g, ie16g})
    for (int f = rfNone; f <= rfWICCubicHQ; ++f)
      for (int32_t sw : sizes)
        for (int32_t sh : sizes)
          for (int32_t dw : sizes)
            for (int32_t dh : sizes) {
              auto src = std::make_unique<TIEBitmap>(sw, sh, pf);
              // The three formats get the same grey: 77 * 257 = 19789 is 77 repeated in both bytes
              // of a 16-bit sample, and ie24RGB takes it as a TColor.
              src->Fill(pf == ie16g ? 77 * 257 : pf == ie8g ? 77 : double(RGBToTColor(77, 77, 77)));
              auto dst = Resampled(src.get(), dw, dh, pf, TResampleFilter(f));
              ASSERT_EQ(dst->Width(), dw);
              const bool projection = f == rfProjectBW || f == rfProjectWB;
              for (int32_t y = 0; y < dh; ++y)
                for (int32_t x = 0; x < dw; ++x) {
                  // The branch follows the format the destination ended up with, not pf, because a
                  // projection can leave an ie1g image. There 77 falls on the black side and the
                  // bit must be 0.
                  if (projection && dst->PixelFormat() == ie1g)
                    ASSERT_FALSE(dst->GetPixels_ie1g(x, y)) << f; // 77 is black
                  else if (dst->PixelFormat() == ie16g)
                    ASSERT_EQ(dst->GetPixels_ie16g(x, y), 77 * 257) << f << " " << sw << "x" << sh << "->" << dw << "x" << dh;
                  else
                    ASSERT_EQ(dst->GetPixels(x, y), (TRGB{77, 77, 77})) << f << " " << pf << " " << sw << "x" << sh << "->" << dw << "x" << dh;
                }
            }
}

TEST_F(ResampleEngine, OtherFormatsGoThroughA24BitCopy) {
  auto src32 = Pattern(30, 20, ie32RGB);
  auto src24 = std::make_unique<TIEBitmap>(30, 20, ie24RGB);
  // Converting by hand first gives the expected result: the engine must match this conversion
  // followed by the 24-bit path.
  src24->CopyAndConvertFormat(src32.get());
  auto want = Resampled(src24.get(), 11, 7, ie24RGB, rfMitchell);
  auto got = Resampled(src32.get(), 11, 7, ie32RGB, rfMitchell);
  EXPECT_EQ(got->PixelFormat(), ie24RGB);
  EXPECT_TRUE(PixelBytes(*got) == PixelBytes(*want));
  // rfBilinear keeps ie32RGB (the area resizer takes four bytes).
  EXPECT_EQ(Resampled(src32.get(), 11, 7, ie32RGB, rfBilinear)->PixelFormat(), ie32RGB);
}

TEST_F(ResampleEngine, AreaFiltersOnOtherFormatsTakeTheDefaultFilter) {
  auto pal = std::make_unique<TIEBitmap>(16, 16, ie8p);
  for (int i = 0; i < 256; ++i) pal->SetPalette(i, TRGB{uint8_t(i), uint8_t(255 - i), uint8_t(i / 2)});
  // x * 16 + y runs through 0 to 255 once, so each palette entry takes part and a wrong lookup
  // shows.
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 16; ++x) pal->SetPixels_ie8(x, y, uint8_t(x * 16 + y));
  auto conv = std::make_unique<TIEBitmap>(16, 16, ie24RGB);
  conv->CopyAndConvertFormat(pal.get());
  struct Case {
    // An area filter such as rfBicubic cannot stand in for another area filter here, so as the
    // default it falls back to rfTriangle, as rfNone does.
    TResampleFilter def, expect;
  } cases[] = {{rfTriangle, rfTriangle}, {rfLanczos3, rfLanczos3}, {rfBicubic, rfTriangle}, {rfNone, rfTriangle}};
  for (const Case& c : cases) {
    // The default filter is among the settings ThreadSettings restores, so the last value set here
    // does not reach later tests.
    IEGlobalSettings()->SetDefaultResampleFilter(c.def);
    auto got = Resampled(pal.get(), 9, 23, ie8p, rfBilinear);
    auto want = Resampled(conv.get(), 9, 23, ie24RGB, c.expect);
    EXPECT_EQ(got->PixelFormat(), ie24RGB) << c.def;
    EXPECT_TRUE(PixelBytes(*got) == PixelBytes(*want)) << c.def;
  }
}

TEST_F(ResampleEngine, SinglePixelFillsAndEmptyBitmapsAreLeftAlone) {
  auto one = std::make_unique<TIEBitmap>(1, 1, ie24RGB);
  one->SetPixels_ie24RGB(0, 0, TRGB{10, 20, 30});
  for (TResampleFilter f : {rfLanczos3, rfFastLinear, rfBilinear, rfWICCubic}) {
    auto d = Resampled(one.get(), 5, 3, ie24RGB, f);
    for (int32_t y = 0; y < 3; ++y)
      for (int32_t x = 0; x < 5; ++x) EXPECT_EQ(d->GetPixels_ie24RGB(x, y), (TRGB{10, 20, 30})) << f;
  }
  auto g = std::make_unique<TIEBitmap>(1, 1, ie8g);
  g->SetPixels_ie8(0, 0, 77);
  auto dg = std::make_unique<TIEBitmap>(4, 4, ie8g);
  _IEResampleGray8(g.get(), dg.get(), rfTriangle, nullptr);
  EXPECT_EQ(dg->GetPixels_ie8(3, 3), 77);

  auto empty = std::make_unique<TIEBitmap>();
  auto d = Pattern(6, 6, ie24RGB);
  const std::vector<uint8_t> before = PixelBytes(*d);
  // Empty or null sources and an empty destination must return quietly. The destination's old
  // pixels are compared afterwards, so a call that cleared it first would fail.
  _IEResampleEngine(empty.get(), d.get(), nullptr, rfLanczos3, {}, nullptr, nullptr);
  _IEResampleEngine(nullptr, d.get(), nullptr, rfLanczos3, {}, nullptr, nullptr);
  EXPECT_TRUE(PixelBytes(*d) == before);
  _IEResampleEngine(d.get(), empty.get(), nullptr, rfLanczos3, {}, nullptr, nullptr);
  EXPECT_TRUE(empty->IsEmpty());
}

TEST_F(ResampleEngine, A24BitSourceMakesTheDestination24Bit) {
  // A destination in a narrower format would otherwise be written past its rows.
  auto src = Pattern(20, 20, ie24RGB);
  auto got = Resampled(src.get(), 30, 10, ie8g, rfTriangle);
  auto want = Resampled(src.get(), 30, 10, ie24RGB, rfTriangle);
  EXPECT_EQ(got->PixelFormat(), ie24RGB);
  EXPECT_TRUE(PixelBytes(*got) == PixelBytes(*want));
}

TEST_F(ResampleEngine, GreyPairsKeepTheirFormat) {
  auto g8 = Pattern(30, 30, ie8g);
  EXPECT_EQ(Resampled(g8.get(), 10, 10, ie8g, rfLanczos3)->PixelFormat(), ie8g);
  EXPECT_EQ(Resampled(g8.get(), 10, 10, ie8g, rfBicubic)->PixelFormat(), ie8g);
  auto fast = Resampled(g8.get(), 10, 10, ie8g, rfProjectBW);
  auto want = std::make_unique<TIEBitmap>(10, 10, ie8g);
  _IEFastLinear8(g8.get(), want.get(), nullptr, {}, nullptr);
  EXPECT_EQ(fast->PixelFormat(), ie8g); // projections of grey images are the fast resizer
  EXPECT_TRUE(PixelBytes(*fast) == PixelBytes(*want));
  auto g16 = Pattern(30, 30, ie16g);
  EXPECT_EQ(Resampled(g16.get(), 10, 12, ie16g, rfMitchell)->PixelFormat(), ie16g);
  EXPECT_EQ(Resampled(g16.get(), 10, 12, ie16g, rfBilinear)->PixelFormat(), ie16g);
}

TEST_F(ResampleEngine, OneBitRouting) {
  auto bits = Pattern(40, 40, ie1g);
  auto bw = std::make_unique<TIEBitmap>(10, 10, ie1g);
  _IEResample1bit(bits.get(), bw.get(), rfProjectBW);
  EXPECT_EQ(bw->PixelFormat(), ie1g);
  // The fast filters shrinking both ways are the 1-bit area reduction.
  auto fast = std::make_unique<TIEBitmap>(10, 10, ie24RGB);
  _IEResample1bit(bits.get(), fast.get(), rfBicubic);
  auto want = std::make_unique<TIEBitmap>(10, 10, ie24RGB);
  // The corners are inclusive, so 0, 0, 39, 39 is the whole 40 x 40 page.
  _IEReduce1bitToGray(bits.get(), 0, 0, 39, 39, want.get());
  EXPECT_TRUE(PixelBytes(*fast) == PixelBytes(*want));
  // A kernel filter into a destination of another format brings it to ie24RGB first.
  auto k = std::make_unique<TIEBitmap>(10, 10, ie1g);
  _IEResample1bit(bits.get(), k.get(), rfTriangle);
  EXPECT_EQ(k->PixelFormat(), ie24RGB);
  // A white page stays white at every small size, whatever the filter.
  const int32_t sizes[] = {1, 2, 3, 9};
  for (int f = rfNone; f <= rfWICCubicHQ; ++f)
    for (int32_t sw : sizes)
      for (int32_t sh : sizes)
        for (int32_t dw : sizes)
          for (int32_t dh : sizes) {
            auto page = std::make_unique<TIEBitmap>(sw, sh, ie1g);
            page->Fill(1);
            auto d = std::make_unique<TIEBitmap>(dw, dh, ie24RGB);
            _IEResample1bit(page.get(), d.get(), TResampleFilter(f));
            // GetPixels gives a colour in any of these formats, so the check holds even where the
            // filter changed the destination's format.
            for (int32_t y = 0; y < dh; ++y)
              for (int32_t x = 0; x < dw; ++x)
                ASSERT_EQ(d->GetPixels(x, y), (TRGB{255, 255, 255})) << f << " " << sw << "x" << sh << "->" << dw << "x" << dh;
          }
}

// ---- Threads and progress ----

TEST_F(ResampleEngine, SingleBandProgressRunsToJustBelow100) {
  ThreadSettings::Bands(1);
  auto src = Pattern(40, 30, ie24RGB);
  std::vector<int32_t> seen;
  Resampled(src.get(), 20, 50, ie24RGB, rfTriangle, [&](TObject*, int32_t p) { seen.push_back(p); });
  ASSERT_FALSE(seen.empty());
  // With F = 100 / 80.5, about 1.24, each of the 80 rows moves the truncated value up by at least
  // 1, so no percentage is repeated. The first row gives Trunc(1.24) = 1.
  for (size_t i = 1; i < seen.size(); ++i) EXPECT_GT(seen[i], seen[i - 1]);
  // F = 100 / (30 + 50 + 0.5): the horizontal pass ends at Trunc(30 F) = 37, the vertical pass
  // starts at Trunc(31 F) = 38 and ends at Trunc(80 F) = 99.
  EXPECT_EQ(seen.front(), 1);
  EXPECT_NE(std::find(seen.begin(), seen.end(), 37), seen.end());
  EXPECT_EQ(seen.back(), 99);
}

TEST_F(ResampleEngine, ManyBandsReportOnlyOnTheCallingThread) {
  ThreadSettings::Bands(4);
  auto src = Pattern(400, 300, ie24RGB);
  const std::thread::id me = std::this_thread::get_id();
  std::mutex m;
  std::vector<int32_t> seen;
  bool foreign = false;
  Resampled(src.get(), 130, 410, ie24RGB, rfLanczos3, [&](TObject*, int32_t p) {
    // The lock matters in the failing case: if a worker thread did call back, the flag and the
    // vector would otherwise be changed from two threads at once.
    std::lock_guard<std::mutex> lock(m);
    foreign |= std::this_thread::get_id() != me;
    seen.push_back(p);
  });
  EXPECT_FALSE(foreign);
  ASSERT_FALSE(seen.empty());
  // All bands together count 300 source rows and 410 destination rows: 100 * 710 / 710.5 = 99.9,
  // cut to 99.
  EXPECT_EQ(seen.back(), int32_t(100.0 * (300 + 410) / (300 + 410 + 0.5)));
  ThreadSettings::Bands(1);
  auto a = Resampled(src.get(), 130, 410, ie24RGB, rfLanczos3);
  // 410 rows do not divide evenly by 3, so this run also covers bands of unequal height.
  ThreadSettings::Bands(3);
  auto b = Resampled(src.get(), 130, 410, ie24RGB, rfLanczos3);
  EXPECT_TRUE(PixelBytes(*a) == PixelBytes(*b));
}

TEST_F(ResampleEngine, FileStoredSourceUsesOneBandAndGivesTheSameResult) {
  ThreadSettings::Bands(4);
  // The temporary path is not one of the settings ThreadSettings keeps, so the test saves it and
  // puts it back itself.
  const std::string oldTemp = IEGlobalSettings()->TempPath();
  IEGlobalSettings()->SetTempPath(dir + "/");
  auto mem = Pattern(300, 250, ie24RGB);
  auto file = std::make_unique<TIEBitmap>();
  // The minimum size and the location are set before the bitmap gets its pixels. With a minimum of
  // 0 even this small picture, 300 * 250 * 3 = 225000 bytes, goes to a file, which the ASSERT
  // below confirms.
  file->SetMinFileSize(0);
  file->SetLocation(ieFile);
  file->Assign(mem.get());
  ASSERT_EQ(file->Location(), ieFile);
  EXPECT_EQ(IEResampleBandCount(file.get(), 300, 250), 1);
  auto a = Resampled(mem.get(), 77, 99, ie24RGB, rfLanczos3);
  auto b = Resampled(file.get(), 77, 99, ie24RGB, rfLanczos3);
  EXPECT_TRUE(PixelBytes(*a) == PixelBytes(*b));
  // A destination in a temporary file is written one row at a time, too.
  auto fileDst = std::make_unique<TIEBitmap>();
  fileDst->SetMinFileSize(0);
  fileDst->SetLocation(ieFile);
  fileDst->Allocate(310, 260, ie24RGB);
  ASSERT_EQ(fileDst->Location(), ieFile);
  EXPECT_EQ(IEResampleBandCount(fileDst.get(), 310, 260), 1);
  _IEResampleEngine(mem.get(), fileDst.get(), nullptr, rfLanczos3, {}, nullptr, nullptr);
  auto c = Resampled(mem.get(), 310, 260, ie24RGB, rfLanczos3);
  EXPECT_TRUE(PixelBytes(*fileDst) == PixelBytes(*c));
  // The bitmaps are released before the old path returns, while the directory with their files
  // still exists; the fixture removes it later.
  fileDst.reset();
  file.reset();
  IEGlobalSettings()->SetTempPath(oldTemp);
}
