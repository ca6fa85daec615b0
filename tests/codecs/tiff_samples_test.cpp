// The public TIFF samples: each decodes to its expected rendering where the suite has one, and to
// what libtiff's tiff2rgba gives (colour where its alpha is opaque, alpha apart), except for the
// files listed below, which differ by a rule of the reader that libtiff does not share.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "codecs/codecs_register.h"
#include "core/settings.h"
#include "io/file_formats.h"
#include "support/pnm_image.h"
#include "support/temp_files.h"
#include "support/tool_runner.h"
#include "tiff_test_support.h"

namespace {

using namespace pixtest;
namespace fs = std::filesystem;

const fs::path kSamples = fs::path(PIXMORA_TESTS_DIR) / "data" / "samples" / "tiff";

enum TCheck {
  kClose,     // colour within MaxDiff, alpha equal
  kPsnr,      // colour at least MinPsnr dB, alpha equal
  kAlphaOnly, // colour equal, alpha differs
  kRefused,   // our reader reports failure
  kOther      // no further check (a different size, or garbage on both sides)
};

struct TRuleDifference {
  const char* File;
  const char* Rule;
  TCheck Check;
  double Value;
};

// Files that differ from tiff2rgba, each by a rule of the reader.
const TRuleDifference kDiffer[] = {
    // Signed 16-bit grey becomes offset binary.
    {"pillow/16bit.s.tif", "signed 16-bit grey as offset binary", kOther, 0},
    {"twelvemonkeys/part.tif", "signed 16-bit grey as offset binary", kOther, 0},
    {"image-tiff/seq/seq-3c-i16-f7fcf423.tiff", "signed 16-bit grey as offset binary", kOther, 0},
    // CMYK of JPEG strips and CIE Lab go through the colour converters (the CMYK press
    // profile); other CMYK pages without a profile of their own take the same formula as libtiff.
    {"pillow/tiff_strip_cmyk_jpeg.tif", "CMYK through the converters", kPsnr, 18},
    {"pillow/tiff_tiled_cmyk_jpeg.tif", "CMYK through the converters", kPsnr, 18},
    {"twelvemonkeys/cmyk_jpeg_no_profile.tif", "CMYK through the converters", kPsnr, 20},
    {"pillow/hopper.Lab.tif", "CIE Lab through the converters", kPsnr, 20},
    {"twelvemonkeys/ColorCheckerCalculator.tif", "CIE Lab through the converters", kPsnr, 20},
    // Old-style JPEG decodes through the JPEG reader's full-range YCbCr; libtiff applies the file's
    // ReferenceBlackWhite.
    {"libtiff-pics/zackthecat.tif", "old-style JPEG through the JPEG reader", kPsnr, 25},
    {"twelvemonkeys/old-style-jpeg-no-jpeginterchangeformatlength.tif",
     "old-style JPEG through the JPEG reader", kPsnr, 35},
    // Alpha: an unspecified extra sample of grey is alpha, of RGB is not (libtiff: the reverse).
    {"image-tiff/extra_bits_gray_8b.tiff", "grey with an extra sample takes it as alpha", kAlphaOnly, 0},
    {"pillow/separate_planar_extra_samples.tiff", "grey with an extra sample takes it as alpha", kAlphaOnly,
     0},
    {"image-tiff/extra_bits_rgb_8b.tiff", "an unspecified extra sample of RGB is not alpha", kAlphaOnly, 0},
    {"twelvemonkeys/guessPhotometric_flower-separated-planar-08.tif",
     "an unspecified extra sample of RGB is not alpha", kAlphaOnly, 0},
    // Orientations 5 to 8 are turned upright; libtiff does not transpose.
    {"pillow/g4_orientation_5.tif", "orientation 5 to 8 transposed", kOther, 0},
    {"pillow/g4_orientation_6.tif", "orientation 5 to 8 transposed", kOther, 0},
    {"pillow/g4_orientation_7.tif", "orientation 5 to 8 transposed", kOther, 0},
    {"pillow/g4_orientation_8.tif", "orientation 5 to 8 transposed", kOther, 0},
    // Group 3: a first row without its EOL is decoded; libtiff skips to the first EOL.
    {"twelvemonkeys/ccitt_g3aoe.tif", "a Group 3 row is decoded from where the previous one ended", kOther,
     0},
    {"twelvemonkeys/incorrect-compression-rle-as-g3.tif",
     "a Group 3 row is decoded from where the previous one ended", kOther, 0},
    // Combinations the reader does not convert are refused.
    {"pillow/hopper_lzma.tif", "no decoder for LZMA", kRefused, 0},
    {"pillow/hopper_webp.tif", "no decoder for WebP", kRefused, 0},
};

std::vector<fs::path> SampleInputs() {
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(kSamples)) {
    if (!e.is_regular_file()) continue;
    const std::string name = e.path().filename().string();
    if (name.find(".expected.") != std::string::npos || e.path().extension() == ".g3") continue;
    files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string Rel(const fs::path& p) {
  return fs::relative(p, kSamples).generic_string();
}

double ColourPsnr(const TRgbaImage& Ours, const TRgbaImage& Ref) {
  double se = 0;
  int64_t n = 0;
  for (size_t i = 0; i < Ref.Px.size(); i += 4) {
    if (Ref.Px[i + 3] != 255) continue;
    for (size_t k = 0; k < 3; ++k) {
      const double d = double(Ours.Px[i + k]) - double(Ref.Px[i + k]);
      se += d * d;
      ++n;
    }
  }
  if (n == 0 || se == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 / (se / double(n)));
}

class TIFFSamples : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(fDir.Ok());
    fMaxPixels = GetGlobalSettings()->MaxImagePixels();
    RegisterFileFormats();
    IERegisterCodecs();
  }
  void TearDown() override { GetGlobalSettings()->SetMaxImagePixels(fMaxPixels); }
  TTempDir fDir{"pixmora-tiff-samples"};
  int64_t fMaxPixels = 0;
};

TEST_F(TIFFSamples, EqualLibtiffOrDifferByRule) {
  ASSERT_TRUE(ToolAvailable("tiff2rgba", "libtiff-tools"));
  const std::vector<fs::path> files = SampleInputs();
  ASSERT_GT(files.size(), 150u);
  // One shell runs tiff2rgba over every file; the files it cannot read get no reference.
  std::vector<std::string> args = {"sh", "-c",
                                   "out=$1; shift; i=0; for f; do tiff2rgba -c none \"$f\" \"$out/$i.tif\" "
                                   "2>/dev/null || rm -f \"$out/$i.tif\"; "
                                   "i=$((i+1)); done",
                                   "sh", fDir.Path()};
  for (const fs::path& f : files)
    args.push_back(f.string());
  ASSERT_TRUE(Succeeded(RunTool(args)));

  std::map<std::string, const TRuleDifference*> rules;
  for (const TRuleDifference& r : kDiffer)
    rules[r.File] = &r;
  std::set<std::string> differing, compared;
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string rel = Rel(files[i]);
    SCOPED_TRACE(rel);
    bool aborted = false;
    const TRgbaImage ours = DecodeTiffRgba(ReadFileBytes(files[i]), &aborted);
    const TRgbaImage ref = ReadRgbaReference(fs::path(fDir.Path()) / (std::to_string(i) + ".tif"));
    if (!ref.Ok) continue;
    compared.insert(rel);
    const TRgbaDiff d = CompareRgba(ours, ref);
    const auto rule = rules.find(rel);
    if (d.Equal() && !aborted) {
      EXPECT_TRUE(rule == rules.end())
          << "listed as differing (" << rule->second->Rule << ") but equal to libtiff";
      continue;
    }
    differing.insert(rel);
    if (rule == rules.end()) {
      ADD_FAILURE() << "differs from libtiff: " << Describe(d) << (aborted ? ", aborted" : "");
      continue;
    }
    const TRuleDifference& r = *rule->second;
    switch (r.Check) {
    case kClose:
      EXPECT_TRUE(d.SameSize && d.MaxColourDiff <= r.Value && d.AlphaDiffs == 0) << Describe(d);
      break;
    case kPsnr:
      EXPECT_TRUE(d.SameSize && d.AlphaDiffs == 0) << Describe(d);
      if (d.SameSize) {
        EXPECT_GE(ColourPsnr(ours, ref), r.Value);
      }
      break;
    case kAlphaOnly:
      EXPECT_TRUE(d.SameSize && d.ColourDiffs == 0 && d.AlphaDiffs > 0) << Describe(d);
      break;
    case kRefused:
      EXPECT_TRUE(aborted);
      break;
    case kOther:
      break;
    }
  }
  // Every listed file was compared and really differs.
  for (const TRuleDifference& r : kDiffer) {
    EXPECT_TRUE(compared.count(r.File)) << r.File << " has no libtiff reference";
    EXPECT_TRUE(differing.count(r.File)) << r.File;
  }
  EXPECT_GT(compared.size(), 120u);
}

TEST_F(TIFFSamples, ExpectedRenderings) {
  ASSERT_TRUE(ToolAvailable("mogrify", "imagemagick"));
  // The suites' own renderings, made 8-bit PPM by one ImageMagick run.
  std::vector<std::pair<fs::path, fs::path>> pairs;
  std::vector<std::string> args = {"mogrify", "-path", fDir.Path(), "-depth", "8", "-format", "ppm"};
  for (const auto& e : fs::recursive_directory_iterator(kSamples)) {
    const std::string name = e.path().filename().string();
    const size_t at = name.find(".expected.");
    if (at == std::string::npos) continue;
    // "<input>.expected.<ext>", or "<input without its extension>.expected.<ext>".
    fs::path input = e.path().parent_path() / name.substr(0, at);
    for (const char* ext : {".tif", ".tiff"})
      if (!fs::exists(input)) input = e.path().parent_path() / (name.substr(0, at) + ext);
    ASSERT_TRUE(fs::exists(input)) << input;
    // Each rendering gets a name of its own in the output folder.
    const fs::path copy =
        fs::path(fDir.Path()) / ("in" + std::to_string(pairs.size()) + e.path().extension().string());
    fs::copy_file(e.path(), copy);
    pairs.emplace_back(input, fs::path(fDir.Path()) / ("in" + std::to_string(pairs.size()) + ".ppm"));
    args.push_back(copy.string());
  }
  ASSERT_GE(pairs.size(), 12u);
  ASSERT_TRUE(Succeeded(RunTool(args)));
  // Float RGB goes through the reader's gamma curve; the suite's rendering scales linearly.
  const std::set<std::string> floatGamma = {"image-rs/rgb32f_bw.tiff", "image-rs/rgb32f_color.tiff"};
  // Associated alpha is divided out; the suite's rendering keeps the colour as stored
  // (premultiplied), which shows where the pixel is not opaque.
  const std::set<std::string> associated = {"image-rs/hpredict.tiff", "image-rs/hpredict_packbits.tiff"};
  for (const auto& [input, ppm] : pairs) {
    const std::string rel = Rel(input);
    SCOPED_TRACE(rel);
    TPnmImage expected = ReadPnmFile(ppm);
    ASSERT_TRUE(expected.Valid());
    bool aborted = false;
    const TRgbaImage ours = DecodeTiffRgba(ReadFileBytes(input), &aborted);
    EXPECT_FALSE(aborted);
    ASSERT_EQ(ours.Width, expected.Width);
    ASSERT_EQ(ours.Height, expected.Height);
    int64_t diffs = 0, translucentDiffs = 0;
    for (int32_t y = 0; y < ours.Height; ++y)
      for (int32_t x = 0; x < ours.Width; ++x)
        for (int32_t k = 0; k < 3; ++k) {
          const uint8_t e = expected.At(x, y)[expected.Channels == 1 ? 0 : k];
          if (ours.At(x, y)[k] == e) continue;
          ++(ours.At(x, y)[3] == 255 ? diffs : translucentDiffs);
        }
    if (floatGamma.count(rel)) {
      EXPECT_GT(diffs, 0);
    } else {
      EXPECT_EQ(diffs, 0);
      if (associated.count(rel))
        EXPECT_GT(translucentDiffs, 0);
      else
        EXPECT_EQ(translucentDiffs, 0);
    }
  }
}

} // namespace
