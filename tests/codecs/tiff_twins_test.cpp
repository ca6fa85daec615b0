// Twins of one photo and one fax page, made at test time by tiffcp, fax2tiff and ImageMagick:
// every twin decodes as libtiff's tiff2rgba shows it (by the sample tests' rule), byte-order twins
// give identical bitmaps, and the native pixel formats follow the format table.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "codecs/codecs_register.h"
#include "io/file_formats.h"
#include "support/image_samples.h"
#include "support/temp_files.h"
#include "support/tool_runner.h"
#include "tiff_test_support.h"

namespace {

using namespace pixtest;
namespace fs = std::filesystem;

const fs::path kSamples = fs::path(PIXMORA_TESTS_DIR) / "data" / "samples" / "tiff";

struct TTwin {
  std::string Name;
  std::vector<std::string> Command; // the tool and its options before input and output
  std::string Source;
  int32_t MaxDiff = 0; // colour tolerance against tiff2rgba (rounding rules)
  bool CompareWithLibtiff = true;
  TIEPixelFormat Native = ieNull; // expected with NativePixelFormat, ieNull: not checked
};

class TIFFTwins : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(fDir.Ok());
    RegisterFileFormats();
    IERegisterCodecs();
    ASSERT_TRUE(ToolAvailable("tiffcp", "libtiff-tools"));
    ASSERT_TRUE(ToolAvailable("convert", "imagemagick"));
    ASSERT_TRUE(ToolAvailable("fax2tiff", "libtiff-tools"));
  }
  fs::path Out(const std::string& Name) const { return fs::path(fDir.Path()) / Name; }
  TTempDir fDir{"pixmora-tiff-twins"};
};

// Decodes a file with or without native pixel formats.
TIEPixelFormat NativeFormat(const fs::path& File) {
  const TBytes bytes = ReadFileBytes(File);
  TMemoryStream s;
  s.WriteBuffer(bytes.data(), int64_t(bytes.size()));
  s.SetPosition(0);
  TIEBitmap b;
  TIOParams p;
  p.SetNativePixelFormat(true);
  bool aborting = false;
  TProgressRec progress;
  progress.Aborting = &aborting;
  IETiffRegistryRead(&s, &b, &p, progress, false);
  return aborting ? ieNull : b.PixelFormat();
}

std::vector<uint8_t> Decoded(const fs::path& File) {
  const TBytes bytes = ReadFileBytes(File);
  TMemoryStream s;
  s.WriteBuffer(bytes.data(), int64_t(bytes.size()));
  s.SetPosition(0);
  TIEBitmap b;
  TIOParams p;
  p.SetNativePixelFormat(true);
  bool aborting = false;
  TProgressRec progress;
  progress.Aborting = &aborting;
  IETiffRegistryRead(&s, &b, &p, progress, false);
  if (aborting || b.IsEmpty()) return {};
  std::vector<uint8_t> px = PixelBytes(b);
  px.push_back(uint8_t(b.PixelFormat()));
  return px;
}

TEST_F(TIFFTwins, EqualLibtiffAndEachOther) {
  const std::string photo = (kSamples / "pillow" / "hopper.tif").string();
  const std::string fax = (kSamples / "libtiff-pics" / "jim___ah.tif").string();
  // ImageMagick forms of the photo, all written by one run.
  const std::vector<std::pair<std::string, std::string>> forms = {
      {"grey1.tif", "-monochrome -depth 1"},
      {"grey2.tif", "-colorspace Gray -depth 2"},
      {"grey4.tif", "-colorspace Gray -depth 4"},
      {"grey8.tif", "-colorspace Gray -depth 8"},
      {"grey16.tif", "-colorspace Gray -depth 16"},
      {"palette.tif", "-colors 200 -type Palette"},
      {"rgb.tif", "-type TrueColor -depth 8"},
      {"rgba.tif", "-alpha set -channel A -evaluate set 60% +channel -type TrueColorAlpha -depth 8"},
      {"cmyk.tif", "-colorspace CMYK -depth 8"},
      {"rgb16.tif", "-type TrueColor -depth 16"},
      {"float.tif", "-type TrueColor -depth 32 -define quantum:format=floating-point -compress zip"},
  };
  std::vector<std::string> im = {"convert", "-respect-parentheses", photo};
  for (const auto& [name, options] : forms) {
    im.push_back("(");
    im.push_back("+clone");
    std::string word;
    for (char c : options + " ") {
      if (c != ' ') {
        word += c;
      } else if (!word.empty()) {
        im.push_back(word);
        word.clear();
      }
    }
    im.insert(im.end(), {"-write", Out(name).string(), "+delete", ")"});
  }
  im.push_back("null:");
  ASSERT_TRUE(Succeeded(RunTool(im)));

  std::vector<TTwin> twins;
  for (const char* c : {"none", "lzw:2", "zip:2", "packbits", "jpeg"})
    twins.push_back({std::string("photo-") + c, {"tiffcp", "-c", c, "-r", "16"}, photo, 0, true, ie24RGB});
  for (const char* c : {"none", "lzw", "zip", "packbits", "g3:1d", "g3:2d", "g3:2d:fill", "g4"})
    twins.push_back({std::string("fax-") + c, {"tiffcp", "-c", c}, fax, 0, true, ie1g});
  const std::vector<std::pair<std::string, std::vector<std::string>>> layouts = {
      {"tiled", {"-t", "-w", "64", "-l", "64"}},
      // PackBits tiles: the right and bottom ones reach past the image.
      {"tiled-packbits", {"-t", "-w", "48", "-l", "48", "-c", "packbits"}},
      {"separate", {"-p", "separate"}},
      {"big", {"-B"}},
      {"little", {"-L"}},
      {"lsb2msb", {"-f", "lsb2msb"}},
      {"lsb2msb-packbits", {"-f", "lsb2msb", "-c", "packbits"}},
      {"bigtiff", {"-8"}}};
  for (const auto& [name, options] : layouts) {
    std::vector<std::string> cmd = {"tiffcp"};
    cmd.insert(cmd.end(), options.begin(), options.end());
    // tiffcp reverses the bits of the photo's 8-bit samples for fill order 2, tiff2rgba does not
    // reverse them back; the reader does (it is compared with the plain twin below).
    twins.push_back({"photo-" + name, cmd, photo, 0, name.rfind("lsb2msb", 0) != 0, ie24RGB});
    if (name != "separate") twins.push_back({"fax-" + name, cmd, fax, 0, true, ie1g});
  }
  // Compressed byte-order twins of 16-bit forms (the predictor sums follow the file's order).
  for (const char* order : {"-B", "-L"}) {
    twins.push_back({std::string("rgb16-lzw") + order,
                     {"tiffcp", order, "-c", "lzw:2"},
                     Out("rgb16.tif").string(),
                     0,
                     true,
                     ie48RGB});
    twins.push_back({std::string("grey16-zip") + order,
                     {"tiffcp", order, "-c", "zip:2"},
                     Out("grey16.tif").string(),
                     0,
                     true,
                     ie16g});
  }
  // The ImageMagick forms themselves (copied by tiffcp unchanged).
  const std::map<std::string, std::pair<TIEPixelFormat, int32_t>> formNative = {
      {"grey1.tif", {ie1g, 0}},    {"grey2.tif", {ie24RGB, 0}}, {"grey4.tif", {ie24RGB, 0}},
      {"grey8.tif", {ie8g, 0}},    {"grey16.tif", {ie16g, 0}},  {"palette.tif", {ie8p, 0}},
      {"rgb.tif", {ie24RGB, 0}},   {"rgba.tif", {ie24RGB, 0}},  {"cmyk.tif", {ieCMYK, -1}},
      {"rgb16.tif", {ie48RGB, 0}}, {"float.tif", {ie48RGB, -1}}};
  for (const auto& [name, native] : formNative)
    twins.push_back({"im-" + name,
                     {"tiffcp"},
                     Out(name).string(),
                     std::max(native.second, 0),
                     native.second >= 0,
                     native.first});
  // fax2tiff of a raw Group 3 fax.
  twins.push_back(
      {"fax2tiff", {"fax2tiff", "-M"}, (kSamples / "libtiff-pics" / "g3test.g3").string(), 0, true, ie1g});

  // All twins, then all references, each by one shell.
  std::string makeScript = "";
  std::vector<std::string> make = {"sh", "-c", "", "sh"};
  std::string script;
  for (size_t i = 0; i < twins.size(); ++i) {
    std::string line;
    for (const std::string& a : twins[i].Command)
      line += "'" + a + "' ";
    if (twins[i].Command[0] == "fax2tiff")
      line += "-o '" + Out(twins[i].Name + ".tif").string() + "' '" + twins[i].Source + "'";
    else
      line += "'" + twins[i].Source + "' '" + Out(twins[i].Name + ".tif").string() + "'";
    script += line + " || exit 1\n";
  }
  make[2] = script;
  ASSERT_TRUE(Succeeded(RunTool(make)));
  std::vector<std::string> refs = {
      "sh", "-c", "for f; do tiff2rgba -c none \"$f\" \"$f.rgba\" 2>/dev/null || rm -f \"$f.rgba\"; done",
      "sh"};
  for (const TTwin& t : twins)
    refs.push_back(Out(t.Name + ".tif").string());
  ASSERT_TRUE(Succeeded(RunTool(refs)));

  for (const TTwin& t : twins) {
    SCOPED_TRACE(t.Name);
    const fs::path file = Out(t.Name + ".tif");
    bool aborted = false;
    const TRgbaImage ours = DecodeTiffRgba(ReadFileBytes(file), &aborted);
    EXPECT_FALSE(aborted);
    if (t.Native != ieNull) {
      EXPECT_EQ(NativeFormat(file), t.Native);
    }
    if (!t.CompareWithLibtiff) continue;
    const TRgbaImage ref = ReadRgbaReference(file.string() + ".rgba");
    ASSERT_TRUE(ref.Ok);
    const TRgbaDiff d = CompareRgba(ours, ref);
    EXPECT_TRUE(d.SameSize && d.AlphaDiffs == 0 && d.MaxColourDiff <= t.MaxDiff) << Describe(d);
  }
  // Byte-order twins: identical bitmaps, native formats included.
  for (const auto& [a, b] :
       std::vector<std::pair<std::string, std::string>>{{"photo-big", "photo-little"},
                                                        {"photo-lsb2msb", "photo-none"},
                                                        {"photo-lsb2msb-packbits", "photo-none"},
                                                        {"fax-big", "fax-little"},
                                                        {"rgb16-lzw-B", "rgb16-lzw-L"},
                                                        {"grey16-zip-B", "grey16-zip-L"}}) {
    const std::vector<uint8_t> x = Decoded(Out(a + ".tif")), y = Decoded(Out(b + ".tif"));
    EXPECT_FALSE(x.empty());
    EXPECT_TRUE(x == y) << a << " and " << b;
  }
}

// One-byte-a-pixel pages (grey, palette) decoded in their own pixel format, in tiles whose right
// and bottom ones reach past the page and in strips whose last one is short, every compression the
// rows come out of whole (none, Deflate and LZW with and without the predictor) and both fill
// orders: fill order 1 as tiff2rgba shows it, fill order 2 as its fill order 1 twin (tiff2rgba does
// not put the bits of 8-bit samples back in order).
TEST_F(TIFFTwins, OneBytePagesInTilesAndStripsEqualLibtiff) {
  const std::string photo = (kSamples / "pillow" / "hopper.tif").string();
  const std::vector<std::pair<std::string, TIEPixelFormat>> sources = {{"grey", ie8g}, {"palette", ie8p}};
  ASSERT_TRUE(Succeeded(RunTool({"convert", photo, "(", "+clone", "-colorspace", "Gray", "-depth", "8", "-write",
                                 Out("grey.tif").string(), "+delete", ")", "-colors", "77", "-type", "Palette",
                                 Out("palette.tif").string()})));
  const std::vector<std::pair<std::string, std::vector<std::string>>> layouts = {
      {"tiles", {"-t", "-w", "48", "-l", "80"}}, {"strips", {"-r", "7"}}};
  struct TCase {
    std::string Name, Plain; // Plain: the fill order 1 twin a fill order 2 one equals
    TIEPixelFormat Native;
  };
  std::vector<TCase> cases;
  std::string script;
  for (const auto& [source, native] : sources)
    for (const auto& [layout, options] : layouts)
      for (const char* c : {"none", "zip", "zip:2", "lzw", "lzw:2"})
        for (const char* order : {"msb2lsb", "lsb2msb"}) {
          const std::string plain = source + "-" + layout + "-" + c + "-msb2lsb";
          const std::string name = source + "-" + layout + "-" + c + "-" + order;
          std::string line = "tiffcp -c " + std::string(c) + " -f " + order;
          for (const std::string& o : options)
            line += " " + o;
          script += line + " '" + Out(source + ".tif").string() + "' '" + Out(name + ".tif").string() +
                    "' || exit 1\n";
          cases.push_back({name, name == plain ? "" : plain, native});
        }
  ASSERT_TRUE(Succeeded(RunTool({"sh", "-c", script})));
  std::vector<std::string> refs = {"sh", "-c", "for f; do tiff2rgba -c none \"$f\" \"$f.rgba\" || exit 1; done",
                                   "sh"};
  for (const TCase& t : cases)
    if (t.Plain.empty()) refs.push_back(Out(t.Name + ".tif").string());
  ASSERT_TRUE(Succeeded(RunTool(refs)));

  for (const TCase& t : cases) {
    SCOPED_TRACE(t.Name);
    bool aborted = false;
    TIEPixelFormat format = ieNull;
    const TRgbaImage ours =
        DecodeTiffRgba(ReadFileBytes(Out(t.Name + ".tif")), &aborted, &format, nullptr, nullptr, true);
    EXPECT_FALSE(aborted);
    EXPECT_EQ(format, t.Native);
    const TRgbaImage ref = t.Plain.empty() ? ReadRgbaReference(Out(t.Name + ".tif.rgba"))
                                           : DecodeTiffRgba(ReadFileBytes(Out(t.Plain + ".tif")), nullptr, nullptr,
                                                            nullptr, nullptr, true);
    ASSERT_TRUE(ref.Ok);
    const TRgbaDiff d = CompareRgba(ours, ref);
    EXPECT_TRUE(d.SameSize && d.AlphaDiffs == 0 && d.MaxColourDiff == 0) << Describe(d);
  }
}

} // namespace
