// The BMP codec: the sample suites against their reference renderings and ImageMagick, files
// ImageMagick writes, our writer's files read back by ImageMagick, the RLE codes, the reader's edge
// cases, hostile headers and data, and the way through the registry and TVevozAdIO.
#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/mask.h"
#include "codecs/bmp.h"
#include "codecs/bmp_format.h"
#include "codecs/codecs_register.h"
#include "library/init.h"
#include "core/settings.h"
#include "io/detect.h"
#include "io/file_formats.h"
#include "io/io_params.h"
#include "components/vevozad_io.h"
#include "platform/rtl/streams.h"
#include "support/le_bytes.h"
#include "support/temp_files.h"
#include "support/tool_runner.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using namespace pixtest;

// ---- Sample files ----

std::string Sample(const std::string& Rel) {
  return std::string(PIXMORA_TESTDATA) + "/" + Rel;
}

// ---- Images as RGBA ----

struct RGBA {
  int32_t W = 0, H = 0;
  Bytes Px; // r, g, b, a
  const uint8_t* At(int32_t x, int32_t y) const { return Px.data() + 4 * (size_t(y) * W + x); }
};

RGBA LoadPNG(const std::string& Path) {
  QImage q(QString::fromStdString(Path));
  q = q.convertToFormat(QImage::Format_RGBA8888);
  RGBA r{q.width(), q.height(), {}};
  for (int y = 0; y < q.height(); ++y)
    r.Px.insert(r.Px.end(), q.constScanLine(y), q.constScanLine(y) + 4 * q.width());
  return r;
}

// ImageMagick's decode of the first image of each file, as PAM images one after the other: one run
// for them all.
bool DecodeWithImageMagick(const std::vector<std::string>& Paths, std::vector<RGBA>& Out) {
  std::vector<std::string> args = {"convert"};
  for (const std::string& p : Paths)
    args.push_back(p + "[0]");
  args.insert(args.end(), {"-depth", "8", "pam:-"});
  const TToolResult r = RunTool(args);
  if (!r.Ok()) return false;
  const Bytes pam(r.Out.begin(), r.Out.end());
  Out.clear();
  for (size_t at = 0; at < pam.size();) {
    const std::string text(pam.begin() + long(at), pam.begin() + long(std::min<size_t>(pam.size(), at + 200)));
    const size_t end = text.find("ENDHDR\n");
    if (end == std::string::npos) return false;
    auto field = [&](const std::string& k) { return std::stoi(text.substr(text.find(k) + k.size() + 1)); };
    const int32_t w = field("WIDTH"), h = field("HEIGHT"), depth = field("DEPTH");
    const uint8_t* p = pam.data() + at + end + 7;
    at += end + 7 + size_t(w) * h * depth;
    if (pam.size() < at) return false;
    RGBA img{w, h, Bytes(size_t(w) * h * 4)};
    for (size_t i = 0; i < size_t(w) * h; ++i) {
      const uint8_t* s = p + i * depth;
      uint8_t* d = img.Px.data() + 4 * i;
      const bool grey = depth <= 2;
      d[0] = s[0], d[1] = grey ? s[0] : s[1], d[2] = grey ? s[0] : s[2];
      d[3] = depth == 2 ? s[1] : depth == 4 ? s[3] : 255;
    }
    Out.push_back(std::move(img));
  }
  return Out.size() == Paths.size();
}

bool DecodeWithImageMagick(const std::string& Path, RGBA& Out) {
  std::vector<RGBA> all;
  if (!DecodeWithImageMagick(std::vector<std::string>{Path}, all)) return false;
  Out = std::move(all[0]);
  return true;
}

// ---- Decoding through our reader ----

struct Decoded {
  TIEBitmap Bmp;
  TIOParams Params;
  std::unique_ptr<TIEMask> Mask;
  bool Aborted = false;
  RGBA Image() {
    RGBA r{Bmp.Width(), Bmp.Height(), Bytes(size_t(Bmp.Width()) * Bmp.Height() * 4)};
    for (int32_t y = 0; y < r.H; ++y)
      for (int32_t x = 0; x < r.W; ++x) {
        const TRGB c = Bmp.GetPixels(x, y);
        uint8_t* d = r.Px.data() + 4 * (size_t(y) * r.W + x);
        d[0] = c.r, d[1] = c.g, d[2] = c.b;
        d[3] = Mask ? static_cast<const uint8_t*>(Mask->GetScanLine(y))[x] : 255;
      }
    return r;
  }
};

struct ReadOptions {
  bool ParamsOnly = false, NoFileHeader = false, IgnoreAlpha = false, Native = false;
  int64_t BlockSize = 0;
};

std::unique_ptr<Decoded> Decode(const Bytes& Data, ReadOptions O = {}) {
  auto d = std::make_unique<Decoded>();
  TMemoryStream s;
  s.Write(Data.data(), int64_t(Data.size()));
  s.SetPosition(0);
  d->Params.SetNativePixelFormat(O.Native);
  TProgressRec p;
  p.Aborting = &d->Aborted;
  ReadBMPStream(&s, &d->Bmp, &d->Params,
                {.BlockSize = O.BlockSize,
                 .ParamsOnly = O.ParamsOnly,
                 .NoFileHeader = O.NoFileHeader,
                 .Progress = &p,
                 .AlphaMask = &d->Mask,
                 .IgnoreAlpha = O.IgnoreAlpha});
  return d;
}

// ---- Building BMP files for the tests ----

struct BmpLayout {
  uint32_t HeaderSize = 40;
  int32_t Width = 1, Height = 1;
  uint16_t Bits = 24;
  uint32_t Compression = 0;
  uint32_t ColorsUsed = 0;
  int32_t Ppm = 0;
  uint32_t ImageSize = 0;
  std::vector<TRGB> Palette;
  std::vector<uint32_t> Masks; // inside the header (56 bytes and more) or after it
  Bytes Pixels;                // as stored
  bool FileHeader = true;
};

Bytes Build(const BmpLayout& S) {
  Bytes h(std::max<uint32_t>(S.HeaderSize, 40), 0);
  Put32(h, 0, S.HeaderSize);
  if (S.HeaderSize == 12) {
    Put16(h, 4, uint32_t(S.Width)), Put16(h, 6, uint32_t(S.Height)), Put16(h, 8, 1), Put16(h, 10, S.Bits);
  } else {
    Put32(h, 4, uint32_t(S.Width)), Put32(h, 8, uint32_t(S.Height)), Put16(h, 12, 1), Put16(h, 14, S.Bits);
    Put32(h, 16, S.Compression), Put32(h, 20, S.ImageSize), Put32(h, 24, uint32_t(S.Ppm));
    Put32(h, 28, uint32_t(S.Ppm)), Put32(h, 32, S.ColorsUsed);
  }
  Bytes after;
  if (S.HeaderSize >= 56)
    for (size_t i = 0; i < S.Masks.size(); ++i)
      Put32(h, 40 + 4 * i, S.Masks[i]);
  h.resize(S.HeaderSize);
  if (S.HeaderSize < 56)
    for (uint32_t m : S.Masks)
      after.insert(after.end(), {uint8_t(m), uint8_t(m >> 8), uint8_t(m >> 16), uint8_t(m >> 24)});
  for (const TRGB& c : S.Palette) {
    after.insert(after.end(), {c.b, c.g, c.r});
    if (S.HeaderSize != 12) after.push_back(0);
  }
  Bytes f;
  if (S.FileHeader) {
    f.assign(14, 0);
    f[0] = 'B', f[1] = 'M';
    Put32(f, 2, uint32_t(14 + h.size() + after.size() + S.Pixels.size()));
    Put32(f, 10, uint32_t(14 + h.size() + after.size()));
  }
  f.insert(f.end(), h.begin(), h.end());
  f.insert(f.end(), after.begin(), after.end());
  f.insert(f.end(), S.Pixels.begin(), S.Pixels.end());
  return f;
}

// Rows given top first, each padded to 4 bytes and stored bottom first.
Bytes BottomUp(const std::vector<Bytes>& Rows) {
  Bytes out;
  for (auto it = Rows.rbegin(); it != Rows.rend(); ++it) {
    Bytes r = *it;
    r.resize((r.size() + 3) / 4 * 4, 0);
    out.insert(out.end(), r.begin(), r.end());
  }
  return out;
}

// A deterministic picture with gradients, stripes and an odd size.
RGBA Pattern(int32_t W, int32_t H, bool Alpha = false) {
  RGBA r{W, H, Bytes(size_t(W) * H * 4)};
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      uint8_t* p = r.Px.data() + 4 * (size_t(y) * W + x);
      p[0] = uint8_t(x * 255 / std::max(W - 1, 1));
      p[1] = uint8_t((x / 3 + y) % 5 == 0 ? 250 : y * 255 / std::max(H - 1, 1));
      p[2] = uint8_t((x * 7 + y * 13) & 0xFF);
      p[3] = Alpha ? uint8_t((x + y) % 3 == 0 ? 0 : (x * 11 + y * 3) & 0xFF) : 255;
    }
  return r;
}

void WritePAM(const std::string& Path, const RGBA& I) {
  const std::string h = "P7\nWIDTH " + std::to_string(I.W) + "\nHEIGHT " + std::to_string(I.H) +
                        "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
  Bytes d(h.begin(), h.end());
  d.insert(d.end(), I.Px.begin(), I.Px.end());
  WriteFileBytes(Path, d);
}

void ToBitmap(const RGBA& I, TIEBitmap& B, bool Alpha) {
  B.Allocate(I.W, I.H, ie24RGB);
  for (int32_t y = 0; y < I.H; ++y)
    for (int32_t x = 0; x < I.W; ++x) {
      const uint8_t* p = I.At(x, y);
      B.SetPixels_ie24RGB(x, y, TRGB{p[2], p[1], p[0]});
      if (Alpha) B.SetAlpha(x, y, p[3]);
    }
}

// A field of L bits scaled exactly to 8 bits, as the reader does.
int ScaleField(int V, int L) {
  const int max = (1 << L) - 1;
  return (V * 510 + max) / (2 * max);
}

// Compares A with the reference R under the reader's rules: a channel of L < 8 bits is the
// file's field (R's top L bits) scaled exactly to 8 bits, a channel of more than 8 bits rounds
// to 8; references that repeat the field's bits instead, or round otherwise, may differ by 1.
// Lengths: r, g, b, a (0: alpha not compared).
std::string Compare(const RGBA& A, const RGBA& R, std::array<int, 4> Lengths = {8, 8, 8, 8}) {
  if (A.W != R.W || A.H != R.H)
    return "size " + std::to_string(A.W) + "x" + std::to_string(A.H) + " vs " + std::to_string(R.W) + "x" +
           std::to_string(R.H);
  for (int32_t y = 0; y < A.H; ++y)
    for (int32_t x = 0; x < A.W; ++x) {
      const uint8_t *a = A.At(x, y), *r = R.At(x, y);
      // Invisible pixels carry no colour (also where the reader delivers no alpha).
      if (r[3] == 0 && (Lengths[3] == 0 || a[3] == 0)) continue;
      for (int c = 0; c < 4; ++c) {
        const int L = Lengths[size_t(c)];
        if (L == 0) continue;
        const int want = L < 8 ? ScaleField(r[c] >> (8 - L), L) : r[c];
        if (std::abs(a[c] - want) > (L != 8 ? 1 : 0))
          return "pixel " + std::to_string(x) + "," + std::to_string(y) + " channel " + std::to_string(c) + ": " +
                 std::to_string(a[c]) + " vs " + std::to_string(r[c]);
      }
    }
  return "";
}

class Bmp : public testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(fDir.Ok());
    fDir.UseAsConfigHome();
    IERegisterBmpCodec();
  }
  TIEImagingLibraryScope fScope;
  TTempDir fDir{"pixmora-bmp"};
};

// ---- Sample suites ----

// Samples that load but show what the reader does not do, by the rules it follows.
const std::map<std::string, std::string> kSuiteDifferences = {
    {"q/pal1p1.bmp", "palette of one entry: 1-bit images take a palette only when it has two entries"},
    {"q/rgb24prof2.bmp", "its ICC profile swaps red and green back; profiles are not applied"},
    {"V3_A4_R4_G4_B4.bmp", "an alpha mask whose alpha is 0 everywhere: taken for padding, the image stays opaque"},
};

// Why the reader may refuse a sample by its rules (empty: it must load): a depth or a
// compression it has no decoder for (2 and 64 bits, Huffman, RLE24, embedded JPEG or PNG), or a
// container that is not a single bitmap.
std::string RuleFailure(const Bytes& F) {
  if (F.size() < 30 || Get16(F, 0) != 0x4D42) return "not a BMP file";
  const bool core = Get32(F, 14) == 12;
  const uint16_t bits = core ? Get16(F, 24) : Get16(F, 28);
  const uint32_t c = core ? 0 : Get32(F, 30);
  const bool fields = c == 3 || c == 6;
  const bool ok = (bits == 1 && c == 0) || (bits == 4 && (c == 0 || c == 2)) || (bits == 8 && (c == 0 || c == 1)) ||
                  ((bits == 16 || bits == 24 || bits == 32) && (c == 0 || fields));
  return ok ? "" : "bit count " + std::to_string(bits) + ", compression " + std::to_string(c);
}

// The channel lengths (r, g, b, a) a file's header gives, for Compare: bit fields have the
// lengths of their masks, 16 bits without them 5 each. Alpha 0 = not delivered: plain bit
// fields after a short header have no alpha mask, nor have 16-bit files without bit fields.
std::array<int, 4> ChannelLengths(const Bytes& F) {
  const uint32_t hs = Get32(F, 14);
  const uint16_t bits = Get16(F, 28);
  const uint32_t c = Get32(F, 30);
  if (hs == 12 || (bits != 16 && bits != 32)) return {8, 8, 8, 8};
  if (c != 3 && c != 6) return bits == 16 ? std::array<int, 4>{5, 5, 5, 0} : std::array<int, 4>{8, 8, 8, 8};
  auto length = [](uint32_t m) {
    int s = 0, l = 0;
    while (s < 32 && !((m >> s) & 1))
      ++s;
    while (s + l < 32 && ((m >> (s + l)) & 1))
      ++l;
    return l;
  };
  const bool inside = hs >= 52 && hs != 64;
  const size_t at = 14 + (inside ? 40 : hs);
  const bool alphaMask = (bits == 16 || bits == 32) && ((inside && hs >= 56) || c == 6);
  return {length(Get32(F, at)), length(Get32(F, at + 4)), length(Get32(F, at + 8)),
          alphaMask ? length(Get32(F, at + 12)) : 0};
}

TEST_F(Bmp, SuiteSamplesMatchTheirReferenceRenderings) {
  struct Case {
    std::string File;
    std::vector<std::string> Refs; // any one of them may match
  };
  std::vector<Case> cases;
  std::ifstream tsv(Sample("bmp/bmpsuite/EXPECTED.tsv"));
  ASSERT_TRUE(tsv) << "bmpsuite EXPECTED.tsv not found";
  for (std::string line; std::getline(tsv, line);) {
    if (line.empty() || line[0] == '#') continue;
    const size_t tab = line.find('\t');
    Case c{"bmp/bmpsuite/" + line.substr(0, tab), {}};
    std::istringstream refs(line.substr(tab + 1));
    for (std::string r; refs >> r;)
      c.Refs.push_back("bmp/bmpsuite/" + r);
    if (!c.Refs.empty()) cases.push_back(c);
  }
  for (const auto& e : fs::directory_iterator(Sample("bmp/image-rs")))
    if (e.path().extension() == ".bmp" && fs::exists(e.path().string() + ".expected.png"))
      cases.push_back({"bmp/image-rs/" + e.path().filename().string(),
                       {"bmp/image-rs/" + e.path().filename().string() + ".expected.png"}});
  ASSERT_GE(cases.size(), 45u);
  int matched = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.File);
    const std::string key = c.File.substr(c.File.find('/', 4) + 1);
    const Bytes data = ReadFileBytes(Sample(c.File));
    auto d = Decode(data);
    // Listed, or refused by the rules: it either fails cleanly or differs; nothing more is promised.
    if (kSuiteDifferences.count(key) || !RuleFailure(data).empty()) continue;
    ASSERT_FALSE(d->Aborted);
    std::string diff;
    for (const std::string& ref : c.Refs) {
      if (ref.size() < 4 || ref.substr(ref.size() - 4) != ".png") continue; // JPEG references are lossy
      diff = Compare(d->Image(), LoadPNG(Sample(ref)), ChannelLengths(data));
      if (diff.empty()) break;
    }
    EXPECT_EQ(diff, "");
    ++matched;
  }
  EXPECT_GE(matched, 38);
  // The rules refuse what they say they refuse.
  for (const char* f : {"q/pal2.bmp", "q/rgb24jpeg.bmp", "q/rgb24png.bmp", "q/rgb24rle24.bmp"}) {
    const Bytes data = ReadFileBytes(Sample(std::string("bmp/bmpsuite/") + f));
    EXPECT_NE(RuleFailure(data), "") << f;
    EXPECT_TRUE(Decode(data)->Aborted) << f;
  }
}

TEST_F(Bmp, OtherSamplesMatchImageMagick) {
  ASSERT_TRUE(ToolAvailable("convert", "imagemagick"));
  // Samples without a reference rendering of their own: ImageMagick's decode is the reference.
  const std::vector<std::pair<std::string, std::array<int, 4>>> cases = {
      {"bmp/twelvemonkeys/blauesglas_4.bmp", {8, 8, 8, 8}},
      {"bmp/twelvemonkeys/blauesglas_8.bmp", {8, 8, 8, 8}},
      {"bmp/twelvemonkeys/blauesglas_8.rle", {8, 8, 8, 8}},
      {"bmp/twelvemonkeys/blauesglas_4-IM.bmp", {8, 8, 8, 8}},
      {"bmp/twelvemonkeys/blauesglas_mono.bmp", {8, 8, 8, 8}},
      {"bmp/twelvemonkeys/blauesglas_16_bitmask444.bmp", {4, 4, 4, 8}},
      {"bmp/twelvemonkeys/money-2-_os2_.bmp", {8, 8, 8, 8}},
      {"bmp/twelvemonkeys/money-16-_os2_.bmp", {8, 8, 8, 8}},
      {"bmp/commons-imaging/4_rle4.bmp", {8, 8, 8, 8}},
      {"bmp/commons-imaging/4_rle8.bmp", {8, 8, 8, 8}},
      {"bmp/commons-imaging/test-72_6-dpi.bmp", {8, 8, 8, 8}},
      {"bmp/pillow/hopper_rle8.bmp", {8, 8, 8, 8}},
      {"bmp/pillow/rgb32bf-rgba.bmp", {8, 8, 8, 8}},
      {"bmp/image-rs/imagemagick_invalid_run_length_issue_2321.bmp", {8, 8, 8, 8}},
      {"bmp/openjpeg-issue203/issue203-8bpp-width1.bmp", {8, 8, 8, 8}},
      {"bmp/openjpeg-issue203/issue203-32x32-bgra.bmp", {8, 8, 8, 8}},
      {"bmp/openjpeg-issue203/issue203-32x32-y-rle8.bmp", {8, 8, 8, 8}},
      {"bmp/openjpeg-issue203/issue203-32x32-y-rle4.bmp", {8, 8, 8, 8}},
      {"bmp/openjpeg-issue203/issue203-32x32-bgr-rle8.bmp", {8, 8, 8, 8}},
      {"bmp/openjpeg-issue203/issue203-32x32-bgr-rle4.bmp", {8, 8, 8, 8}},
      {"bmp/openjpeg-issue203/issue203-127x64-bgr16.bmp", {5, 6, 5, 8}},
      {"bmp/openjpeg-issue203/issue203-32x32-bgr16.bmp", {5, 6, 5, 8}},
      {"bmp/openjpeg-issue203/issue203-32x32-bgrx16.bmp", {5, 5, 5, 8}},
      {"bmp/openjpeg-issue203/issue203-33x33-bgrx16.bmp", {5, 5, 5, 8}},
      {"bmp/openjpeg-issue203/issue203-33x33-bgra16.bmp", {5, 5, 5, 1}},
      {"bmp/openjpeg-issue203/issue203-33x33-y8.bmp", {8, 8, 8, 8}},
      {"bmp/openjpeg-issue203/issue203-34x34-y8.bmp", {8, 8, 8, 8}},
      {"bmp/openjpeg-issue203/issue203-34x34-bgr.bmp", {8, 8, 8, 8}},
  };
  std::vector<std::string> files;
  for (const auto& c : cases)
    files.push_back(Sample(c.first));
  std::vector<RGBA> refs;
  ASSERT_TRUE(DecodeWithImageMagick(files, refs));
  for (size_t i = 0; i < cases.size(); ++i) {
    const auto& [file, lengths] = cases[i];
    SCOPED_TRACE(file);
    auto d = Decode(ReadFileBytes(Sample(file)));
    ASSERT_FALSE(d->Aborted);
    EXPECT_EQ(Compare(d->Image(), refs[i], lengths), "");
  }
}

TEST_F(Bmp, EverySampleLoadsOrFailsCleanly) {
  int files = 0, loaded = 0;
  for (const auto& e : fs::recursive_directory_iterator(PIXMORA_TESTDATA)) {
    const std::string ext = e.path().extension().string();
    if (!e.is_regular_file() || (ext != ".bmp" && ext != ".dib" && ext != ".rle")) continue;
    SCOPED_TRACE(e.path().string());
    ++files;
    const Bytes data = ReadFileBytes(e.path().string());
    for (bool native : {false, true}) {
      ReadOptions o;
      o.Native = native;
      o.NoFileHeader = ext == ".dib";
      auto d = Decode(data, o);
      if (!d->Aborted) {
        EXPECT_EQ(d->Bmp.Width(), d->Params.Width());
        EXPECT_EQ(d->Bmp.Height(), d->Params.Height());
        if (!native) ++loaded;
      }
      o.ParamsOnly = true;
      Decode(data, o);
    }
    // Cut short anywhere: no crash, and a cut inside the pixels is a failure.
    for (size_t cut : {size_t(0), size_t(13), size_t(20), data.size() / 3, data.size() - 1})
      if (cut < data.size()) Decode(Bytes(data.begin(), data.begin() + long(cut)));
    // Through the component, as the program opens files.
    TIEBitmap b;
    auto io = TVevozAdIO::CreateFromBitmap(&b);
    try {
      io->LoadFromFile(e.path().string(), iofUnknown);
    } catch (const EIEException&) {
      // A clear error (content taken for a format whose codec is not there) is a clean failure.
    }
  }
  EXPECT_GE(files, 90);
  EXPECT_GE(loaded, 80);
}

// ---- ImageMagick's files ----

TEST_F(Bmp, FilesImageMagickWritesDecodeAsImageMagickDecodesThem) {
  ASSERT_TRUE(ToolAvailable("convert", "imagemagick"));
  const RGBA src = Pattern(37, 23, true);
  const std::string pam = fDir.File("src.pam");
  WritePAM(pam, src);
  struct Case {
    std::string Prefix;
    std::vector<std::string> Args;
    uint32_t Header;
    uint16_t Bits;
    uint32_t Compression;
  };
  const std::vector<Case> cases = {
      {"BMP3:", {"-alpha", "off", "-type", "TrueColor"}, 40, 24, 0},
      {"BMP2:", {"-alpha", "off", "-type", "TrueColor"}, 12, 24, 0},
      {"BMP:", {"-alpha", "off", "-type", "TrueColor"}, 124, 24, 0},
      {"BMP3:", {"-alpha", "off", "-type", "Palette", "-compress", "None"}, 40, 8, 0},
      {"BMP3:", {"-alpha", "off", "-type", "Palette", "-compress", "RLE"}, 40, 8, 1},
      {"BMP:", {"-alpha", "off", "-type", "Palette", "-compress", "RLE"}, 124, 8, 1},
      {"BMP3:", {"-alpha", "off", "-colors", "16", "-compress", "None"}, 40, 4, 0},
      {"BMP3:", {"-alpha", "off", "-monochrome"}, 40, 1, 0},
      {"BMP2:", {"-alpha", "off", "-type", "Palette"}, 12, 8, 0},
      {"BMP2:", {"-alpha", "off", "-colors", "16"}, 12, 4, 0},
      {"BMP2:", {"-alpha", "off", "-monochrome"}, 12, 1, 0},
      {"BMP:", {}, 124, 32, 3},
  };
  // One run writes every variant (settings kept inside their parentheses), one run decodes them.
  std::vector<std::string> args = {"convert", "-respect-parentheses", pam}, files;
  for (size_t i = 0; i < cases.size(); ++i) {
    files.push_back(fDir.File("im" + std::to_string(i) + ".bmp"));
    args.insert(args.end(), {"(", "+clone"});
    args.insert(args.end(), cases[i].Args.begin(), cases[i].Args.end());
    args.insert(args.end(), {"-write", cases[i].Prefix + files.back(), "+delete", ")"});
  }
  args.push_back("null:");
  ASSERT_TRUE(Succeeded(RunTool(args)));
  std::vector<RGBA> refs;
  ASSERT_TRUE(DecodeWithImageMagick(files, refs));
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const Bytes data = ReadFileBytes(files[i]);
    SCOPED_TRACE(c.Prefix + " " + std::to_string(c.Bits) + " bits");
    // The variant is the one meant.
    ASSERT_EQ(Get32(data, 14), c.Header);
    ASSERT_EQ(c.Header == 12 ? Get16(data, 24) : Get16(data, 28), c.Bits);
    if (c.Header != 12) {
      ASSERT_EQ(Get32(data, 30), c.Compression);
    }
    auto d = Decode(data);
    ASSERT_FALSE(d->Aborted);
    EXPECT_EQ(Compare(d->Image(), refs[i]), "");
    if (c.Bits == 32) {
      EXPECT_TRUE(d->Mask);
    }
  }
}

// ---- Our writer ----

struct WriteCase {
  std::string Name;
  int32_t Bps, Spp;
  bool RLE = false;
  TIOBMPVersion Version = ioBMP_BM3;
  int32_t Colors = 0; // the picture is reduced to this many colours first (0: full colour)
  bool Alpha = false;
};

Bytes WriteBmp(TIEBitmap& B, TIOParams& P, bool HandleTransparency, bool* Aborted = nullptr) {
  TMemoryStream s;
  bool ab = false;
  TProgressRec pr;
  pr.Aborting = &ab;
  WriteBMPStream(&s, &B, &P, HandleTransparency, pr);
  if (Aborted) *Aborted = ab;
  Bytes out(size_t(s.Size()));
  s.SetPosition(0);
  s.Read(out.data(), int64_t(out.size()));
  return out;
}

// A picture of at most N colours (N <= 16 or 256), N distinct colours.
RGBA FewColours(int32_t W, int32_t H, int32_t N) {
  RGBA r{W, H, Bytes(size_t(W) * H * 4)};
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      const int32_t k = ((x / 4) * 7 + y) % N;
      uint8_t* p = r.Px.data() + 4 * (size_t(y) * W + x);
      p[0] = uint8_t(k * 37), p[1] = uint8_t(255 - k * 13), p[2] = uint8_t(k * 91), p[3] = 255;
    }
  return r;
}

TEST_F(Bmp, WrittenFilesReadBackIdenticallyInImageMagick) {
  ASSERT_TRUE(ToolAvailable("convert", "imagemagick"));
  const std::vector<WriteCase> cases = {
      {"1 bit", 1, 1, false, ioBMP_BM3, 2},       {"4 bits", 4, 1, false, ioBMP_BM3, 16},
      {"RLE4", 4, 1, true, ioBMP_BM3, 13},        {"8 bits", 8, 1, false, ioBMP_BM3, 200},
      {"RLE8", 8, 1, true, ioBMP_BM3, 256},       {"24 bits", 8, 3},
      {"24 bits OS/2", 8, 3, false, ioBMP_BMOS2V1}, {"8 bits OS/2", 8, 1, false, ioBMP_BMOS2V1, 100},
      // ImageMagick takes the palette after a 64-byte header for 3-byte entries (the format has
      // 4-byte ones there), so the OS/2 2.x header is checked without a palette.
      {"24 bits OS/2 2.x", 8, 3, false, ioBMP_BMOS2V2},
      {"32 bits", 8, 3, false, ioBMP_BM3, 0, true},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const RGBA src = c.Colors ? FewColours(45, 19, c.Colors) : Pattern(45, 19, c.Alpha);
    TIEBitmap b;
    ToBitmap(src, b, c.Alpha);
    TIOParams p;
    p.SetBitsPerSample(c.Bps);
    p.SetSamplesPerPixel(c.Spp);
    p.SetBMP_Compression(c.RLE ? ioBMP_RLE : ioBMP_UNCOMPRESSED);
    p.SetBMP_Version(c.Version);
    bool aborted = true;
    const Bytes data = WriteBmp(b, p, c.Alpha, &aborted);
    ASSERT_FALSE(aborted);
    const std::string file = fDir.File("ours.bmp");
    WriteFileBytes(file, data);
    RGBA im;
    ASSERT_TRUE(DecodeWithImageMagick(file, im));
    auto d = Decode(data);
    ASSERT_FALSE(d->Aborted);
    EXPECT_EQ(Compare(d->Image(), im), "");
    // Few enough colours for the depth: the pixels themselves come back.
    EXPECT_EQ(Compare(im, src, {8, 8, 8, c.Alpha ? 8 : 0}), "");
    const uint32_t compression = c.Version == ioBMP_BMOS2V1 ? 0 : Get32(data, 30);
    EXPECT_EQ(compression, c.RLE ? (c.Bps == 8 ? 1u : 2u) : 0u);
  }
}

TEST_F(Bmp, RLERowsAreCodedAsTheFormatSays) {
  Bytes out;
  const Bytes same(300, 7);
  IEEncodeRLE8Row(same.data(), 300, out);
  EXPECT_EQ(out, (Bytes{255, 7, 45, 7, 0, 0}));
  out.clear();
  const Bytes three{1, 2, 3};
  IEEncodeRLE4Row(three.data(), 3, out);
  EXPECT_EQ(out, (Bytes{0, 3, 0x12, 0x30, 0, 0}));
  out.clear();
  const Bytes five{1, 2, 3, 4, 5};
  IEEncodeRLE4Row(five.data(), 5, out);
  EXPECT_EQ(out, (Bytes{0, 5, 0x12, 0x34, 0x50, 0, 0, 0}));
  out.clear();
  const Bytes mixed{9, 9, 9, 1, 2, 3, 4, 4};
  IEEncodeRLE8Row(mixed.data(), 8, out);
  EXPECT_EQ(out, (Bytes{3, 9, 0, 3, 1, 2, 3, 0, 2, 4, 0, 0}));
  out.clear();
  const Bytes two{5, 6};
  IEEncodeRLE8Row(two.data(), 2, out);
  EXPECT_EQ(out, (Bytes{1, 5, 1, 6, 0, 0}));

  // The whole file: one row of 300 equal pixels at 8 bits.
  TIEBitmap b(300, 1, ie24RGB);
  b.Fill(double(0x204060));
  TIOParams p;
  p.SetBitsPerSample(8);
  p.SetSamplesPerPixel(1);
  p.SetBMP_Compression(ioBMP_RLE);
  const Bytes data = WriteBmp(b, p, false);
  const uint32_t offset = Get32(data, 10);
  ASSERT_EQ(data.size(), offset + 8u);
  const uint8_t v = data[offset + 1];
  EXPECT_EQ(Bytes(data.begin() + offset, data.end()), (Bytes{255, v, 45, v, 0, 0, 0, 1}));
  EXPECT_EQ(Get32(data, 34), 8u); // the image data size is the compressed size
}

TEST_F(Bmp, WriterHeadersAndFields) {
  TIEBitmap b(5, 3, ie24RGB);
  b.Fill(double(0x112233));
  TIOParams p;
  p.SetDpiX(96);
  p.SetDpiY(300);
  // V5 is written with the 40-byte header; RLE is ignored at 24 bits.
  p.SetBMP_Version(ioBMP_V5);
  p.SetBMP_Compression(ioBMP_RLE);
  Bytes d = WriteBmp(b, p, false);
  EXPECT_EQ(Get32(d, 14), 40u);
  EXPECT_EQ(Get32(d, 30), 0u);
  EXPECT_EQ(Get32(d, 38), 3780u);
  EXPECT_EQ(Get32(d, 42), 11811u);
  EXPECT_EQ(Get32(d, 50), 16777216u); // important colours of a 24-bit file
  EXPECT_EQ(Get32(d, 2), d.size());
  EXPECT_EQ(Get32(d, 34), 3u * 16u);
  // OS/2 2.x: 64 bytes, the last 24 zero.
  p.SetBMP_Version(ioBMP_BMOS2V2);
  d = WriteBmp(b, p, false);
  EXPECT_EQ(Get32(d, 14), 64u);
  EXPECT_TRUE(std::all_of(d.begin() + 14 + 40, d.begin() + 14 + 64, [](uint8_t v) { return v == 0; }));
  EXPECT_EQ(Get32(d, 10), 14u + 64u);
  // OS/2 core header: 16-bit sizes.
  p.SetBMP_Version(ioBMP_BMOS2V1);
  d = WriteBmp(b, p, false);
  EXPECT_EQ(Get32(d, 14), 12u);
  EXPECT_EQ(Get16(d, 18), 5u);
  // A side above 65535 would be cut to its low 16 bits there: the info header is written instead.
  TIEBitmap wide(70000, 1, ie24RGB);
  wide.Fill(0.0);
  d = WriteBmp(wide, p, false);
  EXPECT_EQ(Get32(d, 14), 40u);
  EXPECT_EQ(Get32(d, 18), 70000u);
  auto back = Decode(d);
  EXPECT_FALSE(back->Aborted);
  EXPECT_EQ(back->Bmp.Width(), 70000);
}

TEST_F(Bmp, TransparencyIsMergedOrKept) {
  const RGBA src = Pattern(9, 7, true);
  TIEBitmap b;
  ToBitmap(src, b, true);
  TIOParams p;
  // Without HandleTransparency: 24 bits merged onto white, and the bitmap keeps its alpha.
  Bytes d = WriteBmp(b, p, false);
  EXPECT_EQ(Get16(d, 28), 24u);
  ASSERT_TRUE(b.HasAlphaChannel());
  EXPECT_EQ(b.GetAlpha(0, 0), src.At(0, 0)[3]);
  auto flat = Decode(d);
  for (int32_t y = 0; y < src.H; ++y)
    for (int32_t x = 0; x < src.W; ++x) {
      const uint8_t* s = src.At(x, y);
      const TRGB c = flat->Bmp.GetPixels(x, y);
      if (s[3] == 0) {
        EXPECT_EQ(c, (TRGB{255, 255, 255})) << x << "," << y;
      }
      if (s[3] == 255) {
        EXPECT_EQ(c, (TRGB{s[2], s[1], s[0]}));
      }
    }
  // With it: 32 bits, compression 0, 40-byte header, and the alpha reads back.
  d = WriteBmp(b, p, true);
  EXPECT_EQ(Get16(d, 28), 32u);
  EXPECT_EQ(Get32(d, 30), 0u);
  EXPECT_EQ(Get32(d, 14), 40u);
  auto back = Decode(d);
  ASSERT_TRUE(back->Mask);
  EXPECT_EQ(Compare(back->Image(), src), "");
}

TEST_F(Bmp, OneBitPalettes) {
  // Two colours: a palette of exactly those, the darker first.
  TIEBitmap b(6, 2, ie24RGB);
  b.Fill(double(RGBToTColor(200, 30, 30)));
  b.SetPixels_ie24RGB(1, 0, TRGB{90, 10, 10});
  TIOParams p;
  p.SetBitsPerSample(1);
  p.SetSamplesPerPixel(1);
  Bytes d = WriteBmp(b, p, false);
  ASSERT_EQ(Get16(d, 28), 1u);
  EXPECT_EQ(p.ColorMapCount(), 2);
  EXPECT_EQ(p.ColorMap()[0], (TRGB{90, 10, 10}));
  EXPECT_EQ(p.ColorMap()[1], (TRGB{30, 30, 200}));
  EXPECT_EQ(Bytes(d.begin() + 54, d.begin() + 62), (Bytes{90, 10, 10, 0, 30, 30, 200, 0}));
  auto back = Decode(d);
  EXPECT_EQ(back->Bmp.PixelFormat(), ie24RGB);
  EXPECT_EQ(back->Bmp.GetPixels(1, 0), (TRGB{90, 10, 10}));
  EXPECT_EQ(back->Bmp.GetPixels(0, 0), (TRGB{30, 30, 200}));
  // A photograph at 1 bit: black and white.
  TIEBitmap photo;
  ToBitmap(Pattern(20, 10), photo, false);
  d = WriteBmp(photo, p, false);
  EXPECT_EQ(Bytes(d.begin() + 54, d.begin() + 62), (Bytes{0, 0, 0, 0, 255, 255, 255, 0}));
  EXPECT_EQ(Decode(d)->Bmp.PixelFormat(), ie1g);

  // Reading: white, black inverts the bits; red, blue gives colour unless native.
  const Bytes rows = BottomUp({{0x80}, {0x40}});
  for (int native = 0; native < 2; ++native) {
    BmpLayout s;
    s.Width = 2, s.Height = 2, s.Bits = 1, s.Palette = {{255, 255, 255}, {0, 0, 0}}, s.Pixels = rows;
    ReadOptions o;
    o.Native = native;
    auto w = Decode(Build(s), o);
    ASSERT_EQ(w->Bmp.PixelFormat(), ie1g);
    EXPECT_FALSE(w->Bmp.GetPixels_ie1g(0, 0)); // index 1 = black
    EXPECT_TRUE(w->Bmp.GetPixels_ie1g(1, 0));
    s.Palette = {{0, 0, 255}, {255, 0, 0}}; // red, blue
    auto c = Decode(Build(s), o);
    if (native) {
      EXPECT_EQ(c->Bmp.PixelFormat(), ie1g);
    } else {
      ASSERT_EQ(c->Bmp.PixelFormat(), ie24RGB);
      EXPECT_EQ(c->Bmp.GetPixels(0, 0), (TRGB{255, 0, 0}));
      EXPECT_EQ(c->Bmp.GetPixels(1, 0), (TRGB{0, 0, 255}));
      EXPECT_EQ(c->Bmp.GetPixels(1, 1), (TRGB{255, 0, 0}));
    }
  }
}

TEST_F(Bmp, WriteFailuresSetTheAbortFlag) {
  // A stream that takes only so many bytes.
  class TShortStream : public TMemoryStream {
  public:
    explicit TShortStream(int64_t Limit) : fLimit(Limit) {}
    int64_t Write(const void* B, int64_t C) override {
      const int64_t n = std::max<int64_t>(0, std::min(C, fLimit - Size()));
      return TMemoryStream::Write(B, n);
    }

  private:
    int64_t fLimit;
  };
  TIEBitmap b;
  ToBitmap(Pattern(30, 30), b, false);
  TIOParams p;
  TShortStream s(200);
  bool ab = false;
  TProgressRec pr;
  pr.Aborting = &ab;
  WriteBMPStream(&s, &b, &p, false, pr);
  EXPECT_TRUE(ab);
  Bytes head(18);
  s.SetPosition(0);
  s.Read(head.data(), 18);
  EXPECT_EQ(Get32(head, 2), 0u); // the placeholders stay
  // A stop asked through the progress event.
  TMemoryStream m;
  ab = false;
  int calls = 0;
  pr.OnProgress = [&](TObject*, int32_t) {
    if (++calls == 3) ab = true;
  };
  WriteBMPStream(&m, &b, &p, false, pr);
  EXPECT_TRUE(ab);
  EXPECT_LT(m.Size(), 54 + 30 * 92);
}

// ---- Reader: edge cases ----

TEST_F(Bmp, HeaderlessDataReadsLikeTheFile) {
  BmpLayout s;
  s.Width = 3, s.Height = 2, s.Bits = 8, s.Palette = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
  s.ColorsUsed = 3;
  s.Pixels = BottomUp({{0, 1, 2}, {2, 1, 0}});
  auto withHeader = Decode(Build(s));
  s.FileHeader = false;
  ReadOptions o;
  o.NoFileHeader = true;
  auto bare = Decode(Build(s), o);
  ASSERT_FALSE(bare->Aborted);
  EXPECT_EQ(Compare(bare->Image(), withHeader->Image()), "");
  EXPECT_EQ(bare->Bmp.GetPixels(2, 0), (TRGB{7, 8, 9}));
  // IsResource has the same effect.
  TIEBitmap b;
  TIOParams p;
  p.SetIsResource(true);
  bool ab = false;
  TProgressRec pr;
  pr.Aborting = &ab;
  TMemoryStream ms;
  const Bytes data = Build(s);
  ms.Write(data.data(), int64_t(data.size()));
  ms.SetPosition(0);
  ReadBMPStream(&ms, &b, &p, {.Progress = &pr});
  EXPECT_FALSE(ab);
  EXPECT_EQ(b.GetPixels(0, 1), (TRGB{7, 8, 9}));
}

Bytes Pixels32(const std::vector<std::array<uint8_t, 4>>& Px) {
  Bytes b;
  for (const auto& p : Px)
    b.insert(b.end(), p.begin(), p.end());
  return b;
}

TEST_F(Bmp, ThirtyTwoBitAlpha) {
  // Rows bottom-up: bottom row first. Pixels b, g, r, a.
  const Bytes mixed = Pixels32({{1, 2, 3, 0}, {4, 5, 6, 128}, {7, 8, 9, 255}, {10, 11, 12, 255}});
  BmpLayout s;
  s.Width = 2, s.Height = 2, s.Bits = 32, s.HeaderSize = 108, s.Compression = 3;
  s.Masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
  s.Pixels = mixed;
  auto d = Decode(Build(s));
  ASSERT_TRUE(d->Mask);
  EXPECT_EQ(d->Image().At(0, 1)[3], 0);
  EXPECT_EQ(d->Image().At(1, 1)[3], 128);
  EXPECT_EQ(d->Bmp.GetPixels(0, 1), (TRGB{1, 2, 3}));
  // Top-down: the same rows reversed, alpha with them.
  s.Height = -2;
  auto t = Decode(Build(s));
  EXPECT_EQ(t->Bmp.Height(), 2);
  EXPECT_EQ(t->Image().At(1, 0)[3], 128);
  EXPECT_EQ(t->Bmp.GetPixels(0, 0), (TRGB{1, 2, 3}));
  // All 255, or all 0: no mask.
  for (uint8_t a : {uint8_t(255), uint8_t(0)}) {
    s.Pixels = Pixels32({{1, 2, 3, a}, {4, 5, 6, a}, {7, 8, 9, a}, {1, 1, 1, a}});
    EXPECT_FALSE(Decode(Build(s))->Mask);
  }
  // A 40-byte header with bit fields has no alpha mask: never alpha.
  s.HeaderSize = 40;
  s.Pixels = mixed;
  EXPECT_FALSE(Decode(Build(s))->Mask);
  // Alpha bit fields: four masks, in any order, after the short header (with or without the
  // file header, the pixels follow them).
  BmpLayout abf;
  abf.Width = 2, abf.Height = 2, abf.Bits = 32, abf.Compression = 6, abf.Pixels = mixed;
  abf.Masks = {0x000000FF, 0x0000FF00, 0xFF000000, 0x00FF0000}; // r, g, b, a
  for (bool fileHeader : {true, false}) {
    abf.FileHeader = fileHeader;
    ReadOptions o;
    o.NoFileHeader = !fileHeader;
    auto a = Decode(Build(abf), o);
    ASSERT_FALSE(a->Aborted);
    ASSERT_TRUE(a->Mask);
    EXPECT_EQ(a->Bmp.GetPixels(1, 1), (TRGB{128, 5, 4}));
    EXPECT_EQ(a->Image().At(0, 1)[3], 3);
    EXPECT_EQ(a->Image().At(1, 0)[3], 12);
  }
  // Ignoring alpha leaves the mask alone.
  s.HeaderSize = 108;
  ReadOptions o;
  o.IgnoreAlpha = true;
  EXPECT_FALSE(Decode(Build(s), o)->Mask);
}

TEST_F(Bmp, PaletteCountsAndNativeFormats) {
  BmpLayout s;
  s.Width = 2, s.Height = 1, s.Bits = 8;
  s.Palette.resize(256);
  for (int i = 0; i < 256; ++i)
    s.Palette[size_t(i)] = TRGB{uint8_t(i), uint8_t(255 - i), 7};
  s.Pixels = BottomUp({{200, 3}});
  for (uint32_t used : {0u, 300u}) {
    s.ColorsUsed = used; // 0 and anything above 256 mean all 256
    auto d = Decode(Build(s));
    EXPECT_EQ(d->Params.ColorMapCount(), 256);
    EXPECT_EQ(d->Bmp.GetPixels(0, 0), (TRGB{200, 55, 7}));
  }
  ReadOptions o;
  o.Native = true;
  auto n = Decode(Build(s), o);
  ASSERT_EQ(n->Bmp.PixelFormat(), ie8p);
  EXPECT_EQ(n->Bmp.GetPixels_ie8(0, 0), 200);
  EXPECT_EQ(n->Bmp.GetPalette(200), (TRGB{200, 55, 7}));
  EXPECT_EQ(n->Bmp.GetPaletteUsed(), 256);
  // 4 bits: high nibble first; native gives 16 palette entries in use.
  BmpLayout f;
  f.Width = 3, f.Height = 1, f.Bits = 4, f.Palette = std::vector<TRGB>(16, TRGB{0, 0, 0});
  f.Palette[1] = {10, 10, 10}, f.Palette[2] = {20, 20, 20}, f.Palette[3] = {30, 30, 30};
  f.Pixels = BottomUp({{0x12, 0x30}});
  auto four = Decode(Build(f));
  EXPECT_EQ(four->Bmp.GetPixels(0, 0), (TRGB{10, 10, 10}));
  EXPECT_EQ(four->Bmp.GetPixels(2, 0), (TRGB{30, 30, 30}));
  EXPECT_EQ(Decode(Build(f), o)->Bmp.GetPaletteUsed(), 16);
  // An index past a short palette is black.
  f.ColorsUsed = 2;
  f.Palette.resize(2);
  EXPECT_EQ(Decode(Build(f))->Bmp.GetPixels(2, 0), (TRGB{0, 0, 0}));
}

TEST_F(Bmp, ParametersOnlyAndEmptySizes) {
  BmpLayout s;
  s.Width = 4, s.Height = 3, s.Bits = 8, s.Ppm = 3780, s.Compression = 1, s.ColorsUsed = 2;
  s.Palette = {{1, 1, 1}, {2, 2, 2}};
  s.Pixels = {0, 1};
  TIEBitmap untouched(2, 2, ie24RGB);
  ReadOptions o;
  o.ParamsOnly = true;
  auto d = Decode(Build(s), o);
  EXPECT_FALSE(d->Aborted);
  EXPECT_EQ(d->Bmp.Width(), 0); // not allocated
  EXPECT_EQ(d->Params.Width(), 4);
  EXPECT_EQ(d->Params.Height(), 3);
  EXPECT_EQ(d->Params.DpiX(), 96);
  EXPECT_EQ(d->Params.BitsPerSample(), 8);
  EXPECT_EQ(d->Params.SamplesPerPixel(), 1);
  EXPECT_EQ(d->Params.ColorMapCount(), 2);
  EXPECT_EQ(d->Params.BMP_Compression(), ioBMP_RLE);
  EXPECT_EQ(d->Params.BMP_Version(), ioBMP_BM3);
  EXPECT_EQ(d->Params.ImageCount(), 1);
  // Width 0: parameters only as well.
  s.Width = 0;
  auto z = Decode(Build(s));
  EXPECT_FALSE(z->Aborted);
  EXPECT_TRUE(z->Bmp.IsEmpty());
  // 0 pixels per metre: the default resolution; the core header has none either.
  s.Width = 1, s.Ppm = 0;
  EXPECT_EQ(Decode(Build(s), o)->Params.DpiX(), GetGlobalSettings()->DefaultDpiX());
  s.Ppm = 2834;
  EXPECT_EQ(Decode(Build(s), o)->Params.DpiX(), 72);
}

TEST_F(Bmp, HeaderVersions) {
  const std::vector<std::pair<uint32_t, TIOBMPVersion>> cases = {
      {12, ioBMP_BMOS2V1}, {40, ioBMP_BM3}, {52, ioBMP_BM}, {56, ioBMP_V3},
      {64, ioBMP_BMOS2V2}, {108, ioBMP_V4}, {124, ioBMP_V5}, {16, ioBMP_BM}};
  for (const auto& [size, version] : cases) {
    BmpLayout s;
    s.HeaderSize = size, s.Width = 2, s.Height = 1, s.Bits = 24;
    s.Pixels = BottomUp({{1, 2, 3, 4, 5, 6}});
    auto d = Decode(Build(s));
    SCOPED_TRACE(size);
    ASSERT_FALSE(d->Aborted);
    EXPECT_EQ(d->Params.BMP_Version(), version);
    EXPECT_EQ(d->Bmp.GetPixels(1, 0), (TRGB{4, 5, 6}));
  }
}

TEST_F(Bmp, SixteenBitMasks) {
  // One pixel per mask layout: every field scales exactly to 8 bits (a full field is 255 at any
  // length), whatever the order and length of the fields; an alpha mask gives alpha.
  struct Case {
    std::vector<uint32_t> Masks; // empty: compression 0, 555
    uint16_t Pixel;
    TRGB Want;      // b, g, r
    int Alpha = -1; // -1: no alpha delivered
  };
  const std::vector<Case> cases = {
      {{}, 0x7FFF, {255, 255, 255}},
      {{}, uint16_t((31 << 10) | (1 << 5) | 16), {132, 8, 255}},
      {{0xF800, 0x07E0, 0x001F}, 0xFFFF, {255, 255, 255}},
      {{0xF800, 0x07E0, 0x001F}, uint16_t((3 << 11) | (40 << 5) | 9), {74, 162, 25}},
      {{0x001F, 0x07E0, 0xF800}, uint16_t((9 << 11) | (40 << 5) | 3), {74, 162, 25}}, // blue on top
      {{0x000F, 0x00F0, 0x0F00}, 0x0A53, {170, 85, 51}},
      {{0x0003, 0x001C, 0x0020}, 0x003E, {255, 255, 170}}, // 2, 3 and 1 bits
      {{0x0F00, 0x00F0, 0x000F, 0xF000}, 0x7A53, {51, 85, 170}, 119}, // 4444
      {{0x7C00, 0x03E0, 0x001F, 0x8000}, 0x7FFF, {255, 255, 255}, 0},  // 1555, clear
  };
  for (const Case& c : cases) {
    BmpLayout s;
    s.Width = 2, s.Height = 1, s.Bits = 16;
    if (!c.Masks.empty()) s.Compression = 3, s.Masks = c.Masks;
    if (c.Masks.size() == 4) s.HeaderSize = 108;
    // The second pixel opaque and white, so that the alpha is neither all clear nor all opaque.
    s.Pixels = BottomUp({{uint8_t(c.Pixel), uint8_t(c.Pixel >> 8), 0xFF, 0xFF}});
    auto d = Decode(Build(s));
    ASSERT_FALSE(d->Aborted);
    EXPECT_EQ(d->Bmp.GetPixels(0, 0), c.Want) << std::hex << c.Pixel;
    ASSERT_EQ(d->Mask != nullptr, c.Alpha >= 0) << std::hex << c.Pixel;
    if (d->Mask) {
      EXPECT_EQ(d->Image().At(0, 0)[3], c.Alpha);
      EXPECT_EQ(d->Image().At(1, 0)[3], 255);
    }
  }
  // Grey masks: ie16g keeps the value with NativePixelFormat, else the high byte.
  BmpLayout g;
  g.Width = 1, g.Height = 1, g.Bits = 16, g.Compression = 3, g.Masks = {0xFFFFFFFF, 0, 0};
  g.Pixels = BottomUp({{0x34, 0x12}});
  ReadOptions o;
  o.Native = true;
  auto n = Decode(Build(g), o);
  ASSERT_EQ(n->Bmp.PixelFormat(), ie16g);
  EXPECT_EQ(n->Bmp.GetPixels_ie16g(0, 0), 0x1234);
  EXPECT_EQ(Decode(Build(g))->Bmp.GetPixels(0, 0), (TRGB{0x12, 0x12, 0x12}));
  // Colour masks with NativePixelFormat: 24 bits.
  g.Masks = {0xF800, 0x07E0, 0x001F};
  EXPECT_EQ(Decode(Build(g), o)->Bmp.PixelFormat(), ie24RGB);
}

TEST_F(Bmp, SixteenBitFieldsMatchImageMagick) {
  ASSERT_TRUE(ToolAvailable("convert", "imagemagick"));
  // Scattered pixel values: 4444 and 1555 with alpha, 565 without.
  struct Case {
    std::vector<uint32_t> Masks;
    std::array<int, 4> Lengths;
  };
  const std::vector<Case> cases = {{{0x0F00, 0x00F0, 0x000F, 0xF000}, {4, 4, 4, 4}},
                                   {{0x7C00, 0x03E0, 0x001F, 0x8000}, {5, 5, 5, 1}},
                                   {{0xF800, 0x07E0, 0x001F, 0}, {5, 6, 5, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Lengths[1]);
    BmpLayout s;
    s.Width = 64, s.Height = 4, s.Bits = 16, s.Compression = 3, s.HeaderSize = 108, s.Masks = c.Masks;
    std::vector<Bytes> rows;
    for (int y = 0; y < s.Height; ++y) {
      Bytes row;
      for (int x = 0; x < s.Width; ++x) {
        const uint16_t v = uint16_t((x * 1031 + y * 16411) * 2654435761u >> 16);
        row.push_back(uint8_t(v)), row.push_back(uint8_t(v >> 8));
      }
      rows.push_back(row);
    }
    s.Pixels = BottomUp(rows);
    const std::string file = fDir.File("fields.bmp");
    WriteFileBytes(file, Build(s));
    RGBA ref;
    ASSERT_TRUE(DecodeWithImageMagick(file, ref));
    auto d = Decode(ReadFileBytes(file));
    ASSERT_FALSE(d->Aborted);
    EXPECT_EQ(d->Mask != nullptr, c.Lengths[3] != 0);
    EXPECT_EQ(Compare(d->Image(), ref, c.Lengths), "");
  }
}

// ---- Reader: hostile input ----

TEST_F(Bmp, AbsurdHeadersAreRejectedBeforeAllocation) {
  struct Case {
    std::string Name;
    BmpLayout S;
  };
  auto base = [] {
    BmpLayout s;
    s.Width = 4, s.Height = 4, s.Bits = 24, s.Pixels = Bytes(64, 1);
    return s;
  };
  std::vector<Case> cases;
  cases.push_back({"negative width", base()});
  cases.back().S.Width = -4;
  cases.push_back({"height of -2^31", base()});
  cases.back().S.Height = INT_MIN;
  cases.push_back({"huge size from a small file", base()});
  cases.back().S.Width = 10000, cases.back().S.Height = 10000;
  cases.push_back({"row length beyond 32 bits", base()});
  cases.back().S.Width = INT_MAX, cases.back().S.Bits = 32, cases.back().S.Height = 2;
  cases.push_back({"header size below 12", base()});
  cases.back().S.HeaderSize = 12;
  cases.push_back({"bit count above 32", base()});
  cases.back().S.Bits = 48;
  cases.push_back({"2 bits", base()});
  cases.back().S.Bits = 2;
  cases.push_back({"RLE8 at 4 bits", base()});
  cases.back().S.Bits = 4, cases.back().S.Compression = 1;
  for (Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Bytes data = Build(c.S);
    if (c.Name == "header size below 12") Put32(data, 14, 8);
    auto d = Decode(data);
    EXPECT_TRUE(d->Aborted);
    EXPECT_TRUE(d->Bmp.IsEmpty());
  }
  // A header size beyond the stream.
  Bytes data = Build(base());
  Put32(data, 14, 0x7FFFFFFF);
  EXPECT_TRUE(Decode(data)->Aborted);
  // Not "BM".
  data = Build(base());
  data[0] = 'X';
  EXPECT_TRUE(Decode(data)->Aborted);
}

TEST_F(Bmp, RLEDataIsBoundedEverywhere) {
  BmpLayout s;
  s.Width = 4, s.Height = 3, s.Bits = 8, s.Compression = 1, s.ColorsUsed = 4;
  s.Palette = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}};
  auto pix = [](Decoded& d, int x, int y) { return d.Bmp.GetPixels(x, y).r; };
  struct Case {
    std::string Name;
    Bytes Data;
    bool Aborted;
    std::vector<std::array<int, 3>> Want; // x, y, index
  };
  const std::vector<Case> cases = {
      // An absolute run that claims more bytes than there are: the file is cut.
      {"absolute run past the data", {0, 200, 1, 2}, false, {{0, 2, 1}, {1, 2, 2}, {2, 2, 0}}},
      // Runs longer than the row: the extra pixels are dropped, the row's last pixel stays.
      {"run past the row", {3, 1, 5, 2, 0, 0, 1, 3, 0, 1}, false, {{2, 2, 1}, {3, 2, 2}, {0, 1, 3}}},
      {"absolute run past the row", {0, 6, 1, 2, 3, 1, 2, 3, 0, 1}, false, {{3, 2, 1}, {0, 1, 0}}},
      // Deltas: inside, past the row's end, past the last row.
      {"delta", {0, 2, 1, 1, 1, 3, 0, 1}, false, {{1, 1, 3}, {0, 2, 0}, {0, 1, 0}}},
      {"delta past the row", {0, 2, 200, 0, 2, 3, 0, 0, 1, 1, 0, 1}, false, {{0, 1, 1}, {3, 2, 0}}},
      {"delta past the last row", {1, 2, 0, 2, 0, 250, 4, 3}, false, {{0, 2, 2}, {0, 0, 0}}},
      // Runs after the last row ended are not read.
      {"end of line on the last row", {0, 0, 0, 0, 0, 0, 4, 1, 0, 0, 4, 2}, false, {{0, 0, 0}}},
      {"no end of bitmap", {4, 1}, false, {{3, 2, 1}, {0, 1, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    BmpLayout t = s;
    t.Pixels = c.Data;
    auto d = Decode(Build(t));
    EXPECT_EQ(d->Aborted, c.Aborted);
    for (const auto& w : c.Want)
      EXPECT_EQ(pix(*d, w[0], w[1]), w[2]) << w[0] << "," << w[1];
  }
  // A file cut inside its RLE data (the header says more): the rows read stay, the load fails.
  BmpLayout t = s;
  t.Pixels = {4, 1, 0, 0, 4, 2, 0, 0, 4, 3, 0, 1};
  Bytes data = Build(t);
  data.resize(data.size() - 6);
  auto d = Decode(data);
  EXPECT_TRUE(d->Aborted);
  EXPECT_EQ(pix(*d, 0, 2), 1);
  // RLE4: pixels alternate nibbles; extra pixels are dropped; odd absolute runs are padded.
  BmpLayout f = s;
  f.Bits = 4, f.Compression = 2, f.Height = 1, f.Width = 5;
  f.Pixels = {3, 0x12, 0, 3, 0x32, 0x10, 0, 1};
  auto four = Decode(Build(f));
  EXPECT_FALSE(four->Aborted);
  const int want[5] = {1, 2, 1, 3, 2};
  for (int x = 0; x < 5; ++x)
    EXPECT_EQ(pix(*four, x, 0), want[x]) << x;
  // A compressed size in the header far beyond the file is cut to what the file has.
  t.Pixels = {4, 1, 0, 1};
  t.ImageSize = 0xFFFFFFF0;
  data = Build(t);
  Put32(data, 2, 0); // no file size either
  EXPECT_FALSE(Decode(data)->Aborted);
}

TEST_F(Bmp, TruncatedRowsKeepWhatWasRead) {
  BmpLayout s;
  s.Width = 2, s.Height = 3, s.Bits = 24;
  s.Pixels = BottomUp({{7, 7, 7, 7, 7, 7}, {8, 8, 8, 8, 8, 8}, {9, 9, 9, 9, 9, 9}});
  Bytes data = Build(s);
  data.resize(data.size() - 8 - 5); // the top row gone, the middle one cut after one pixel
  auto d = Decode(data);
  EXPECT_TRUE(d->Aborted);
  ASSERT_EQ(d->Bmp.Height(), 3);
  EXPECT_EQ(d->Bmp.GetPixels(0, 2), (TRGB{9, 9, 9}));
  EXPECT_EQ(d->Bmp.GetPixels(0, 1), (TRGB{8, 8, 8}));
  EXPECT_EQ(d->Bmp.GetPixels(1, 1), (TRGB{0, 0, 0}));
  EXPECT_EQ(d->Bmp.GetPixels(0, 0), (TRGB{0, 0, 0}));
  // A stop asked through the progress event keeps the rows read as well.
  TMemoryStream ms;
  const Bytes full = Build(s);
  ms.Write(full.data(), int64_t(full.size()));
  ms.SetPosition(0);
  TIEBitmap b;
  TIOParams p;
  bool ab = false;
  TProgressRec pr;
  pr.Aborting = &ab;
  pr.OnProgress = [&](TObject*, int32_t per) {
    if (per > 0) ab = true;
  };
  ReadBMPStream(&ms, &b, &p, {.Progress = &pr});
  EXPECT_TRUE(ab);
  EXPECT_EQ(b.GetPixels(0, 2), (TRGB{9, 9, 9}));
}

// ---- Registry, detection and the I/O component ----

TEST_F(Bmp, RegistryDetectionAndTheComponent) {
  const TIEFileFormatInfo* info = IEFindFileFormatInfo(iofBMP);
  ASSERT_TRUE(info);
  EXPECT_FALSE(IEHasPlaceholderReader(info));
  EXPECT_FALSE(IEHasPlaceholderWriter(info));
  TMemoryStream ms;
  const Bytes pal8 = ReadFileBytes(Sample("bmp/bmpsuite/g/pal8.bmp"));
  ms.Write(pal8.data(), int64_t(pal8.size()));
  ms.SetPosition(0);
  EXPECT_TRUE(info->TryFunction(&ms, iofBMP));
  EXPECT_EQ(ms.Position(), 0);
  EXPECT_EQ(FindFileFormatFromContent(&ms), iofBMP);

  // Load a 32-bit file with its transparency, save it, load it back.
  TIEBitmap b;
  auto io = TVevozAdIO::CreateFromBitmap(&b);
  io->Params()->SetBMP_HandleTransparency(true);
  ASSERT_TRUE(io->LoadFromFile(Sample("bmp/bmpsuite/q/rgba32-2.bmp")));
  EXPECT_EQ(b.Width(), 127);
  ASSERT_TRUE(b.HasAlphaChannel());
  EXPECT_EQ(io->Params()->FileType(), iofBMP);
  Decoded loaded;
  loaded.Bmp.Assign(&b);
  loaded.Mask = std::make_unique<TIEMask>();
  b.AlphaChannel()->CopyToTIEMask(loaded.Mask.get());
  EXPECT_EQ(Compare(loaded.Image(), LoadPNG(Sample("bmp/bmpsuite/expected/rgba32.png"))), "");
  const std::string out = fDir.File("saved.bmp");
  io->SaveToFile(out);
  ASSERT_FALSE(io->Aborting());
  TIEBitmap c;
  auto io2 = TVevozAdIO::CreateFromBitmap(&c);
  io2->Params()->SetBMP_HandleTransparency(true);
  ASSERT_TRUE(io2->LoadFromFile(out));
  ASSERT_TRUE(c.HasAlphaChannel());
  for (int32_t y = 0; y < b.Height(); y += 7)
    for (int32_t x = 0; x < b.Width(); x += 5) {
      EXPECT_EQ(c.GetAlpha(x, y), b.GetAlpha(x, y));
      if (b.GetAlpha(x, y)) {
        EXPECT_EQ(c.GetPixels(x, y), b.GetPixels(x, y));
      }
    }
  // Without the flag the alpha is not collected.
  TIEBitmap flat;
  auto io3 = TVevozAdIO::CreateFromBitmap(&flat);
  ASSERT_TRUE(io3->LoadFromFile(out));
  EXPECT_FALSE(flat.HasAlphaChannel());
  // A broken file fails cleanly.
  WriteFileBytes(fDir.File("bad.bmp"), Bytes{'B', 'M', 1, 2, 3});
  EXPECT_FALSE(io3->LoadFromFile(fDir.File("bad.bmp")));
  EXPECT_TRUE(io3->Aborting());
}

} // namespace
