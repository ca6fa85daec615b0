// Photoshop reader: the samples against psd-tools and ImageMagick, damaged input, and built
// documents for the row coding, sample conversion, layer and resource details.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "bitmap/bitmap.h"
#include "codecs/codecs_register.h"
#include "codecs/psd.h"
#include "codecs/psd_format.h"
#include "core/ie_streams.h"
#include "core/settings.h"
#include "io/detect.h"
#include "io/file_formats.h"
#include "io/io_params.h"
#include "layers/layer.h"
#include "layers/psd_layers.h"
#include "platform/rtl/streams.h"
#include "components/vevozad_io.h"
#include "view/vevozad_view.h"
#include "support/image_samples.h"
#include "support/temp_files.h"
#include "support/tool_runner.h"
#include "support/use_codecs.h"

namespace {

namespace fs = std::filesystem;
using namespace pixtest;

const fs::path kSamples = fs::path(PIXMORA_TESTDATA);

// Takes everything one read produces. ReadPsd hands out pointers into this object, so it has to
// outlive the call, and each read in the tests uses a fresh one so that an Aborting left set by an
// earlier read can't leak into the next.
struct TRead {
  bool Aborting = false;
  TIEBitmap Bitmap;
  TIOParams Params;
  TPSDLayerList Layers;
};

// Reads Bytes; Layers true hands a list and sets LoadLayers.
void ReadPsd(const std::string& Bytes, TRead& R, bool Layers = false, bool WithBitmap = true) {
  // The cast is needed because the stream constructor takes a non-const pointer, while the
  // documents here are const strings.
  TIEMemStream s(const_cast<char*>(Bytes.data()), int64_t(Bytes.size()));
  TProgressRec p;
  // Failure reaches the tests through this pointer: the reader sets the flag in R, and the tests
  // check R.Aborting instead of a return value.
  p.Aborting = &R.Aborting;
  ReadPSDStream(&s, WithBitmap ? &R.Bitmap : nullptr, &R.Params, &R.Layers, Layers, p);
}

// ---- a small document builder ----

struct TChan {
  // In the documents built here 0, 1 and 2 are the colour planes, -1 is transparency and -2 the
  // user mask.
  int16_t Id;
  std::string Data; // compression value included
};
// Describes one layer record for LayerSection. Bottom and Right are exclusive, so a 2 x 2 layer at
// the origin has Bottom = 2 and Right = 2, and the default rectangle is empty. Nothing checks the
// channel data against the rectangle, which lets the damaged cases make the two disagree.
struct TLayerSpec {
  int32_t Top = 0, Left = 0, Bottom = 0, Right = 0;
  std::vector<TChan> Channels;
  // Written as it stands, with no length, so it must have exactly four characters. Shorter keys
  // carry their trailing space, as in "mul ".
  std::string Key = "norm";
  uint8_t Opacity = 255, Clipping = 0, Flags = 0;
  // The length is stored in a single byte, so a name can't have more than 255 bytes.
  std::string Name = "L";
  std::string MaskData; // the whole mask record, without its length
};

// Appends the low Bytes bytes of V, most significant first: BE(s, 0x1234, 2) adds 12 34 and BE(s,
// 1, 4) adds 00 00 00 01. Higher bits are dropped, so a negative count cast to uint16_t keeps its
// two's complement form, as -3 becomes FF FD.
void BE(std::string& S, uint64_t V, int Bytes) {
  for (int i = Bytes - 1; i >= 0; --i)
    S.push_back(char((V >> (8 * i)) & 0xFF));
}

// The result is 26 bytes: signature 4, version 2, reserved zeros 6, channels 2, rows 4, columns 4,
// depth 2 and mode 2. Rows come before columns, the reverse of the usual width and height order,
// so take care with the arguments. Values aren't checked, so the tests can pass invalid ones.
std::string Header(uint16_t Version, uint16_t Channels, uint32_t Rows, uint32_t Cols, uint16_t Depth, uint16_t Mode) {
  std::string s = "8BPS";
  BE(s, Version, 2);
  s.append(6, '\0');
  BE(s, Channels, 2);
  BE(s, Rows, 4);
  BE(s, Cols, 4);
  BE(s, Depth, 2);
  BE(s, Mode, 2);
  return s;
}

// Builds one image resource block. Name and data are each padded to an even size, but the stored
// lengths leave the pad out, so a reader must step over it by itself.
std::string Resource(uint16_t Id, const std::string& Data, const std::string& Name = "") {
  std::string s = "8BIM";
  BE(s, Id, 2);
  s.push_back(char(Name.size()));
  s += Name;
  // The length byte counts towards the even size. "abc" takes 1 + 3 = 4 bytes and needs no pad,
  // while an empty name takes 1 byte and gets one, giving two zeros.
  if ((Name.size() + 1) & 1) s.push_back('\0');
  BE(s, Data.size(), 4);
  s += Data;
  if (Data.size() & 1) s.push_back('\0');
  return s;
}

// Puts compression value 0 in front of the samples. It serves a layer channel as well as the
// merged image, because both start with the same two byte value.
std::string Raw(const std::string& Rows) {
  std::string s;
  BE(s, 0, 2);
  return s + Rows;
}

// Count is separate from the number of specs because its sign carries meaning: -3 still means
// three layers, and also marks the merged image's first extra channel as its transparency. With
// PSB the channel lengths, the layer info length and the section length grow from four to eight
// bytes, while the global mask length stays at four.
std::string LayerSection(const std::vector<TLayerSpec>& L, int16_t Count, bool PSB = false) {
  std::string info;
  BE(info, uint16_t(Count), 2);
  for (const TLayerSpec& l : L) {
    BE(info, uint32_t(l.Top), 4);
    BE(info, uint32_t(l.Left), 4);
    BE(info, uint32_t(l.Bottom), 4);
    BE(info, uint32_t(l.Right), 4);
    BE(info, l.Channels.size(), 2);
    for (const TChan& c : l.Channels) {
      BE(info, uint16_t(c.Id), 2);
      // The length covers the compression value too, since Data includes it. The reader can
      // therefore step over a channel it doesn't use by this number alone.
      BE(info, c.Data.size(), PSB ? 8 : 4);
    }
    info += "8BIM" + l.Key;
    info.push_back(char(l.Opacity));
    info.push_back(char(l.Clipping));
    info.push_back(char(l.Flags));
    info.push_back('\0');
    std::string extra;
    // With an empty MaskData this writes a zero length, which is how a layer without a mask record
    // is stored.
    BE(extra, l.MaskData.size(), 4);
    extra += l.MaskData;
    // The blending ranges are left empty, so their length is zero and the name follows at once.
    BE(extra, 0, 4);
    extra.push_back(char(l.Name.size()));
    extra += l.Name;
    // The name lengths cancel out, so the test is simply extra.size() % 4. With no mask and the
    // name "L" the block has 4 + 4 + 1 + 1 = 10 bytes and grows to 12.
    while ((l.Name.size() + 1 + (extra.size() - l.Name.size() - 1)) % 4)
      extra.push_back('\0');
    // Taken after the padding, so the stored length includes it and the next layer record starts
    // right behind.
    BE(info, extra.size(), 4);
    info += extra;
  }
  // The channel data follows after the last layer record, not after its own record, and in the
  // same layer and channel order. Nothing but that order and the lengths in the records ties data
  // to a channel.
  for (const TLayerSpec& l : L)
    for (const TChan& c : l.Channels)
      info += c.Data;
  // The pad is added before the length is taken, so it is counted in the layer info length.
  if (info.size() & 1) info.push_back('\0');
  std::string sec;
  BE(sec, info.size(), PSB ? 8 : 4);
  sec += info;
  BE(sec, 0, 4); // global layer mask info
  std::string s;
  BE(s, sec.size(), PSB ? 8 : 4);
  return s + sec;
}

// A whole document: header, colour data, resources, layer section and raw merged rows.
std::string Document(const std::string& Head, const std::string& ColorData, const std::string& Resources,
                     const std::string& Layers, const std::string& Merged) {
  // The length fields for colour data and resources are added here, but Layers must bring its own
  // and Merged must begin with its compression value, as Raw provides.
  std::string s = Head;
  BE(s, ColorData.size(), 4);
  s += ColorData;
  BE(s, Resources.size(), 4);
  s += Resources;
  // The fallback is a four byte zero length, which fits version 1. A version 2 document without
  // layers has to pass EmptyLayers(true), because its length field has eight bytes.
  s += Layers.empty() ? std::string(4, '\0') : Layers;
  return s + Merged;
}

std::string EmptyLayers(bool PSB = false) {
  return std::string(PSB ? 8 : 4, '\0');
}

// ---- samples ----

struct TRef {
  bool HasMerged = false;
  int W = 0, H = 0;
  std::string Mode;
  std::vector<uint8_t> Rgba;
  // One entry per layer, holding the words of the script's line: 0 is "layer", 1 the file index, 2
  // and 3 the position, 4 the opacity from 0 to 255, 5 visible, 6 clipped, 7 the blend key, 8 to
  // 11 the mask's x, y, width and height, and 12 the name in hex.
  std::vector<std::vector<std::string>> Layers;
};

// The position in this list is the key between both sides: the script receives the files in this
// order and reports each by its index, which then selects the entry in fRefs.
const std::vector<std::string> kSampleFiles = {
    "psd/psd-tools/16bit5x5.psd",
    "psd/psd-tools/32bit5x5.psd",
    "psd/psd-tools/32bit5x5.psb",
    "psd/psd-tools/1layer.psb",
    "psd/psd-tools/1layer2.psd",
    "psd/psd-tools/hidden-layer.psd",
    "psd/psd-tools/clipping-mask.psd",
    "psd/psd-tools/mask_parameters.psd",
    "psd/psd-tools/masks/2.psd",
    "psd/psd-tools/layer-name-emoji.psd",
    "psd/psd-tools/transparentbg-gimp.psd",
    "psd/psd-tools/empty-layer.psb",
    "psd/psd-tools/group.psb",
    "psd/psd-tools/third-party-psds/cactus_top.psd",
    "psd/psd-tools/blend-modes/multiply.psd",
    "psd/psd-tools/blend-modes/screen.psd",
    "psd/psd-tools/opacity-fill.psd",
    "psd/psd-tools/descriptors/stroke-color-descriptors-gray.psd",
    "psd/psd-tools/colormodes/4x4_32bit_grayscale.psd",
    "psd/psd-tools/colormodes/4x4_32bit_rgb.psd",
    "psd/psd-tools/colormodes/4x4_16bit_multichannel.psd",
    "psd/pillow/five_channels.psd",
    "psd/pillow/hopper.psd",
    "psd/pillow/negative_top_left_layer.psd",
    "psd/twelvemonkeys/long-layer-names.psd",
    "psd/twelvemonkeys/rgb-multichannel-no-transparency.psb",
    "psd/twelvemonkeys/gimp-32x32-packbits-overflow.psd",
    "psd/twelvemonkeys/circles.psd",
};

// Runs the Python reference script once for the suite, because starting it for each test would
// repeat the decoding of every sample. The tests only read the parsed results in fRefs. Each test
// that uses them asserts fRun first, since after a failed run the entries could be empty or
// incomplete.
class PsdSamples : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    RegisterFileFormats();
    IERegisterCodecs();
    // The script writes its pixel files here, so the directory must exist before the run and stay
    // until the loop below has read them.
    fDir = std::make_unique<pixtest::TTempDir>("psdref");
    std::vector<std::string> args = {ReferencePython(),
                                     (fs::path(PIXMORA_TESTS_DIR) / "psd/psd_reference.py").string(),
                                     fs::path(fDir->Path()).string()};
    for (const std::string& f : kSampleFiles)
      args.push_back((kSamples / f).string());
    fRun = RunTool(args);
    // Sized before parsing so that a line can address its entry directly. A file the script says
    // nothing about keeps the defaults: no merged image and no layers.
    fRefs.resize(kSampleFiles.size());
    std::istringstream lines(fRun.Out);
    std::string line;
    while (std::getline(lines, line)) {
      std::istringstream w(line);
      std::vector<std::string> t;
      for (std::string x; w >> x;)
        t.push_back(x);
      // Drops blank and one-word lines. In any longer line the second word must be a number,
      // because std::stoi below throws otherwise.
      if (t.size() < 2) continue;
      TRef& r = fRefs[size_t(std::stoi(t[1]))];
      if (t[0] == "merged") {
        r.HasMerged = true;
        r.W = std::stoi(t[2]);
        r.H = std::stoi(t[3]);
        r.Mode = t[4];
        // The pixels come through a file named after the index, as in 3.rgba, with four bytes per
        // pixel. Only the size and the mode travel in the text output.
        const std::string b = pixtest::ReadFileText(fs::path(fDir->Path()) / (t[1] + ".rgba"));
        r.Rgba.assign(b.begin(), b.end());
      } else if (t[0] == "layer") {
        r.Layers.push_back(t);
      }
    }
  }
  static void TearDownTestSuite() { fDir.reset(); }
  static inline std::unique_ptr<pixtest::TTempDir> fDir;
  static inline TToolResult fRun;
  static inline std::vector<TRef> fRefs;
};

// Names arrive in hex because the lines are split at white space, and a name may hold blanks or
// bytes outside ASCII. "4c31" gives "L1". An empty name is sent as "-", since an empty word would
// vanish in the split.
std::string Unhex(const std::string& H) {
  if (H == "-") return "";
  std::string s;
  for (size_t i = 0; i + 1 < H.size(); i += 2)
    s.push_back(char(std::stoi(H.substr(i, 2), nullptr, 16)));
  return s;
}

TEST_F(PsdSamples, MergedImagesEqualPsdTools) {
  ASSERT_TRUE(fRun.Ok()) << fRun.Describe() << " (python3-psd-tools)";
  for (size_t i = 0; i < kSampleFiles.size(); ++i) {
    const TRef& ref = fRefs[i];
    // Without reference pixels there is nothing to compare; the layers of such a file are still
    // covered by the layer test.
    if (!ref.HasMerged) continue;
    SCOPED_TRACE(kSampleFiles[i]);
    TRead r;
    ReadPsd(pixtest::ReadFileText(kSamples / kSampleFiles[i]), r);
    EXPECT_FALSE(r.Aborting);
    ASSERT_EQ(r.Bitmap.PixelFormat(), ie24RGB);
    ASSERT_EQ(r.Bitmap.Width(), ref.W);
    ASSERT_EQ(r.Bitmap.Height(), ref.H);
    const std::vector<uint8_t> ours = RgbaBytes(r.Bitmap);
    // psd-tools keeps the first extra channel as alpha only in these modes.
    const bool alpha = ref.Mode == "RGBA" || ref.Mode == "LA";
    // 16 and 32-bit samples are scaled differently by psd-tools (and 32-bit floats without gamma).
    const int tol = r.Params.BitsPerSample() == 8 ? 0 : r.Params.BitsPerSample() == 16 ? 1 : 255;
    // The last two arguments are the samples per pixel and how many of them to compare, so
    // transparency is left out unless the reference kept it. A tolerance of 255 accepts any 8-bit
    // value, so for 32-bit files the check that counts is the one on format and size above.
    EXPECT_LE(MaxSampleDiff(ours, ref.Rgba, 4, alpha ? 4 : 3), tol);
  }
}

TEST_F(PsdSamples, LayersEqualPsdTools) {
  ASSERT_TRUE(fRun.Ok()) << fRun.Describe();
  for (size_t i = 0; i < kSampleFiles.size(); ++i) {
    SCOPED_TRACE(kSampleFiles[i]);
    TRead r;
    r.Params.SetPSD_LoadLayers(true);
    ReadPsd(pixtest::ReadFileText(kSamples / kSampleFiles[i]), r, true);
    EXPECT_FALSE(r.Aborting);
    std::vector<std::pair<const TPSDLayer*, const TPSDLayer*>> ours;
    // The reader puts a mask into the same list, directly behind the layer it belongs to. This
    // pairs the two up again, with null for a layer without a mask, so that ours lines up one to
    // one with the reference layers.
    for (size_t k = 0; k < r.Layers.size(); ++k)
      if (!r.Layers[k].IsMask)
        ours.push_back({&r.Layers[k], k + 1 < r.Layers.size() && r.Layers[k + 1].IsMask ? &r.Layers[k + 1] : nullptr});
    const auto& ref = fRefs[i].Layers;
    ASSERT_EQ(ours.size(), ref.size());
    for (size_t k = 0; k < ref.size(); ++k) {
      const auto& t = ref[k];
      const TPSDLayer* l = ours[k].first;
      EXPECT_EQ(l->PosX, std::stoi(t[2]));
      EXPECT_EQ(l->PosY, std::stoi(t[3]));
      // Opacity is a fraction here and a byte in the file. Rounding undoes the division: 128 / 255
      // times 255 may land just below 128, and cutting it off would give 127.
      EXPECT_EQ(std::lround(l->Opacity * 255), std::stol(t[4]));
      EXPECT_EQ(l->Visible, t[5] == "1");
      // Cropped has the opposite sense of the file's clipping flag: a clipped layer is not
      // Cropped.
      EXPECT_EQ(!l->Cropped, t[6] == "1");
      std::string key = t[7];
      // Keys such as "mul " end in a blank, which would be lost when the line is split, so the
      // script sends an underscore in its place.
      std::replace(key.begin(), key.end(), '_', ' ');
      EXPECT_EQ(l->Operation, BlendKeyToOperation(key.c_str()));
      EXPECT_EQ(l->Name, Unhex(t[12]));
      const TPSDLayer* m = ours[k].second;
      // A mask width of 0 in the reference stands for no mask to compare.
      if (std::stoi(t[10]) > 0) {
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->PosX, std::stoi(t[8]));
        EXPECT_EQ(m->PosY, std::stoi(t[9]));
        EXPECT_EQ(m->Bitmap->Width(), std::stoi(t[10]));
        EXPECT_EQ(m->Bitmap->Height(), std::stoi(t[11]));
        EXPECT_EQ(m->Bitmap->PixelFormat(), ie8g);
        EXPECT_FALSE(m->Visible);
      }
    }
  }
}

// Colour modes psd-tools leaves to PIL's own conversions are checked against ImageMagick.
TEST_F(PsdSamples, MergedImagesEqualImageMagick) {
  ASSERT_TRUE(ToolAvailable("convert", "imagemagick"));
  // ImageMagick converts CMYK by the plain formula, without a CMYK profile.
  const bool useProfile = GetGlobalSettings()->UseCMYKProfile();
  GetGlobalSettings()->SetUseCMYKProfile(false);
  const struct {
    const char* File;
    int Tolerance;
  } cases[] = {
      {"psd/psd-tools/colormodes/4x4_8bit_cmyk.psd", 2},
      {"psd/psd-tools/colormodes/4x4_16bit_cmyk.psd", 2},
      {"psd/psd-tools/colormodes/4x4_8bit_lab.psd", 6},
      {"psd/psd-tools/descriptors/stroke-color-descriptors-lab.psd", 6},
      {"psd/twelvemonkeys/test_bitmap.psd", 0},
      {"psd/pillow/hopper.psd", 0},
      {"psd/psd-tools/16bit5x5.psd", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File);
    const fs::path f = kSamples / c.File;
    // Index 0 of a Photoshop file is the merged image in ImageMagick; without it the layers would
    // be written as well. The output is bare RGB, three bytes per pixel with no header, so it
    // compares directly with ours.
    const TToolResult im = RunTool({"convert", f.string() + "[0]", "-depth", "8", "rgb:-"});
    ASSERT_TRUE(Succeeded(im));
    TRead r;
    ReadPsd(pixtest::ReadFileText(f), r);
    EXPECT_FALSE(r.Aborting);
    ASSERT_EQ(r.Bitmap.PixelFormat(), r.Bitmap.PixelFormat() == ie1g ? ie1g : ie24RGB);
    std::vector<uint8_t> ours;
    for (int32_t y = 0; y < r.Bitmap.Height(); ++y)
      for (int32_t x = 0; x < r.Bitmap.Width(); ++x) {
        TRGB p;
        if (r.Bitmap.PixelFormat() == ie1g) {
          const auto* row = static_cast<const uint8_t*>(r.Bitmap.GetScanLine(y));
          // The leftmost pixel is the highest bit of its byte: x = 9 reads byte 1 shifted right by
          // 6.
          const uint8_t v = (row[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0; // a set bit is white
          p = TRGB{v, v, v};
        } else {
          p = r.Bitmap.GetPixels_ie24RGB(x, y);
        }
        ours.insert(ours.end(), {p.r, p.g, p.b});
      }
    EXPECT_LE(MaxSampleDiff(ours, std::vector<uint8_t>(im.Out.begin(), im.Out.end()), 3, 3), c.Tolerance);
  }
  GetGlobalSettings()->SetUseCMYKProfile(useProfile);
}

// ---- damaged input ----

class PsdDamaged : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    RegisterFileFormats();
    IERegisterCodecs();
  }
};

// Some of these files fail and others give part of a picture, so Aborting is deliberately not
// checked. What must hold is that no layer is handed out without pixels, since callers use the
// bitmap of each layer they get.
TEST_F(PsdDamaged, MalformedSamplesFailOrDecodePartly) {
  for (const auto& e : fs::directory_iterator(kSamples / "malformed/psd/pillow")) {
    SCOPED_TRACE(e.path().string());
    TRead r;
    r.Params.SetPSD_LoadLayers(true);
    ReadPsd(pixtest::ReadFileText(e.path()), r, true);
    for (const TPSDLayer& l : r.Layers)
      EXPECT_FALSE(l.Bitmap->IsEmpty());
  }
}

TEST_F(PsdDamaged, TruncationsSetAbortingAndKeepTheRowsRead) {
  const std::string full = pixtest::ReadFileText(kSamples / "psd/pillow/hopper.psd");
  TRead whole;
  ReadPsd(full, whole);
  ASSERT_FALSE(whole.Aborting);
  const std::vector<uint8_t> ref = RgbaBytes(whole.Bitmap);
  // Offset 10 lies inside the 26 byte header, and 30 is just behind the length of the colour data.
  // The later ones reach towards and into the merged image.
  for (size_t cut : {size_t(10), size_t(30), size_t(200), full.size() / 2, full.size() - 300, full.size() - 40}) {
    SCOPED_TRACE(cut);
    for (bool layers : {false, true}) {
      if (layers && cut > 200) continue; // the layer section ends before the merged image
      TRead r;
      ReadPsd(full.substr(0, cut), r, layers);
      EXPECT_TRUE(r.Aborting);
    }
  }
  // Cut inside the last channel (blue): red and green are complete, the top rows of blue too.
  TRead r;
  ReadPsd(full.substr(0, full.size() - 300), r);
  ASSERT_EQ(r.Bitmap.Width(), 128);
  const std::vector<uint8_t> got = RgbaBytes(r.Bitmap);
  // Compares the first two of four samples, red and green. The whole planes must match, because
  // the cut lies in the blue plane stored after them.
  EXPECT_EQ(MaxSampleDiff(got, ref, 4, 2), 0);
  // Blue counts here as well, over the top 64 of the 128 rows, with four bytes per pixel.
  EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + 4 * 128 * 64),
            std::vector<uint8_t>(ref.begin(), ref.begin() + 4 * 128 * 64));
}

TEST_F(PsdDamaged, MergedImageCutAnywhereKeepsTheStoredRowsBeforeTheCut) {
  // RGB and transparency, 4 x 3; channels are stored one after the other. Whatever the cut, the
  // rows stored before it are there, the row it falls in is there up to it, and nothing stored
  // after it is touched: a transparency channel that was not reached is not made.
  constexpr int kW = 4, kH = 3, kCh = 4;
  // Colour samples run from 1 to 44 and are all different, for example 32 + 4 + 3 + 1 = 40 for
  // channel 2, row 1, x 3. None is zero, so a zero in the result means a sample that was not read,
  // and a misplaced row shows up at once.
  auto sample = [](int Ch, int Y, int X) { return Ch == 3 ? 255 : 16 * Ch + 4 * Y + X + 1; };
  for (bool packed : {false, true}) {
    std::string merged, rows;
    // The compression value and the row counts are collected apart from the row data, so that the
    // cuts below fall in the data and the tables in front of it stay whole.
    BE(merged, packed ? 1 : 0, 2);
    for (int ch = 0; ch < kCh; ++ch)
      for (int y = 0; y < kH; ++y) {
        if (packed) {
          // The count includes the control byte: 1 + 4 = 5 bytes for a row.
          BE(merged, kW + 1, 2);
          rows.push_back(char(kW - 1)); // a literal of the whole row
        }
        for (int x = 0; x < kW; ++x)
          rows.push_back(char(sample(ch, y, x)));
      }
    const std::string doc = Document(Header(1, kCh, kH, kW, 8, 3), "", "", "", merged + rows);
    const size_t dataAt = doc.size() - rows.size();
    const size_t rowBytes = packed ? kW + 1 : kW;
    for (size_t have = 0; have <= rows.size(); ++have) {
      SCOPED_TRACE(testing::Message() << (packed ? "PackBits, " : "raw, ") << have << " bytes of rows");
      TRead r;
      ReadPsd(doc.substr(0, dataAt + have), r);
      // One missing byte is enough to set the flag; the last round of the loop has the whole
      // document and must not set it.
      EXPECT_EQ(r.Aborting, have < rows.size());
      ASSERT_EQ(r.Bitmap.Width(), kW);
      const size_t reached = have / rowBytes; // the stored row the cut falls in
      // Pixels of the cut row that are present. A packed row spends its first byte on the control
      // value, so with 13 bytes two rows of 5 are complete and 3 bytes remain, of which 2 are
      // pixels. Raw, the same 13 bytes are three rows of 4 and 1 pixel.
      const size_t partial = have % rowBytes - (packed && have % rowBytes > 0 ? 1 : 0);
      const std::vector<uint8_t> got = RgbaBytes(r.Bitmap);
      for (int ch = 0; ch < kCh; ++ch)
        for (int y = 0; y < kH; ++y)
          for (int x = 0; x < kW; ++x) {
            // Number of the row in storage order, where a whole channel comes before the next: row
            // 0 of the transparency is 3 * 3 + 0 = 9.
            const size_t index = size_t(ch * kH + y);
            // A row stored before the cut must be exact. Anything else starts out as 0, which the
            // next two lines correct for the cut row and for transparency.
            int want = index < reached ? sample(ch, y, x) : 0;
            if (index == reached && size_t(x) < partial) want = sample(ch, y, x);
            // The row at the cut itself is not included, even when none of its bytes are there:
            // its missing transparency is 0, and the rows after it are 255.
            if (ch == 3 && index > reached) want = 255; // not reached: opaque
            EXPECT_EQ(got[size_t(4 * (y * kW + x) + ch)], want) << "channel " << ch << ", row " << y << ", x " << x;
          }
    }
  }
}

// A transparency channel cut short is flagged full only when what it holds is all opaque (it
// never is here: the row the cut falls in is zero past it).
TEST_F(PsdDamaged, CutTransparencyIsFlaggedByItsContent) {
  constexpr int kW = 4, kH = 3;
  std::string rows;
  for (int ch = 0; ch < 4; ++ch)
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        rows.push_back(char(ch == 3 ? (y == 0 ? 255 : 100) : 40 * ch + x));
  const std::string doc = Document(Header(1, 4, kH, kW, 8, 3), "", "", "", Raw(rows));
  // Transparency is the last channel, so its 12 bytes end the document.
  const size_t alphaAt = doc.size() - kW * kH;
  for (size_t have : {alphaAt + 2, alphaAt + kW, alphaAt + kW + 1, alphaAt + 2 * kW + 3}) {
    SCOPED_TRACE(have - alphaAt);
    TRead r;
    ReadPsd(doc.substr(0, have), r);
    EXPECT_TRUE(r.Aborting);
    ASSERT_TRUE(r.Bitmap.HasAlphaChannel());
    TIEBitmap* a = r.Bitmap.AlphaChannel();
    bool opaque = true;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        opaque = opaque && static_cast<const uint8_t*>(a->GetScanLine(y))[x] == 255;
    EXPECT_FALSE(opaque); // the row the cut falls in is zero past it
    // The flag must agree with a scan of the pixels, because drawing code may take a full channel
    // as a reason to ignore transparency.
    EXPECT_EQ(a->Full(), opaque);
  }
}

// There is nothing to assert about the results, since a flipped bit may leave a valid file or a
// broken one. The test passes when each read returns.
TEST_F(PsdDamaged, ByteFlipsNeverCrash) {
  const std::string files[] = {"psd/pillow/hopper.psd", "psd/psd-tools/1layer.psb", "psd/psd-tools/masks/2.psd",
                               "psd/psd-tools/16bit5x5.psd", "psd/psd-tools/32bit5x5.psd"};
  // A fixed seed makes every run damage the same bits, so a failure can be repeated.
  uint32_t seed = 12345;
  for (const std::string& f : files) {
    const std::string base = pixtest::ReadFileText(kSamples / f);
    for (int n = 0; n < 150; ++n) {
      // Each round starts from the intact file, so damage doesn't pile up and a failure depends on
      // four flips at most.
      std::string s = base;
      for (int k = 0; k < 4; ++k) {
        seed = seed * 1103515245u + 12345u;
        // Most flips land in the headers and tables, where they do the most harm.
        const size_t at = (seed >> 8) % std::min<size_t>(s.size(), n % 2 ? 2000 : s.size());
        s[at] = char(s[at] ^ (1 << ((seed >> 4) & 7)));
      }
      TRead r;
      r.Params.SetPSD_LoadLayers(true);
      ReadPsd(s, r, true);
    }
  }
}

// Every case must end with Aborting set and an empty bitmap. A header can claim far more than the
// file holds: 30000 x 30000 in three channels is 2.7 GB, here backed by three bytes, so the claim
// has to be compared with the data left before memory is taken.
TEST_F(PsdDamaged, HugeSidesAndTablesAreRefusedBeforeAllocation) {
  const struct {
    const char* Name;
    std::string Bytes;
  } cases[] = {
      {"psd side over 30000", Document(Header(1, 3, 30001, 10, 8, 3), "", "", "", Raw(""))},
      {"psb side over 300000", Document(Header(2, 3, 10, 300001, 8, 3), "", "", EmptyLayers(true), Raw(""))},
      {"no data for the pixels", Document(Header(1, 3, 30000, 30000, 8, 3), "", "", "", Raw("abc"))},
      {"row table beyond the data", Document(Header(1, 3, 20000, 2, 8, 3), "", "", "", std::string("\0\1", 2))},
      {"unknown compression", Document(Header(1, 1, 2, 2, 8, 1), "", "", "", std::string("\0\7abcd", 6))},
      {"depth 24", Document(Header(1, 3, 2, 2, 24, 3), "", "", "", Raw(std::string(12, 'x')))},
      {"depth 4", Document(Header(1, 1, 2, 2, 4, 1), "", "", "", Raw(std::string(2, 'x')))},
      {"version 3", Document(Header(3, 3, 2, 2, 8, 3), "", "", "", Raw(std::string(12, 'x')))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TRead r;
    ReadPsd(c.Bytes, r);
    EXPECT_TRUE(r.Aborting);
    EXPECT_TRUE(r.Bitmap.IsEmpty());
  }
  // A layer rectangle or channel length the file cannot hold.
  TLayerSpec big;
  // The rectangle asks for 30000 x 30000 samples, but the channel brings two.
  big.Bottom = 30000;
  big.Right = 30000;
  big.Channels = {{0, Raw("ab")}};
  TLayerSpec longer;
  longer.Bottom = 1;
  longer.Right = 1;
  longer.Channels = {{0, Raw("a")}};
  std::string sec = LayerSection({longer}, 1);
  sec[sec.size() - 4 - 1 - 2 - 1] = 0x7F; // not a real length any more
  for (const std::string& layers : {LayerSection({big}, 1), sec}) {
    TRead r;
    ReadPsd(Document(Header(1, 1, 1, 1, 8, 1), "", "", layers, Raw("z")), r, true);
    EXPECT_TRUE(r.Aborting);
    EXPECT_TRUE(r.Layers.empty());
  }
}

// ---- built documents ----

TEST(PsdFormat, ContentTest) {
  // Pins the limits of the content test: versions 1 and 2, 1 to 24 channels, the depth and the
  // mode. The values just outside, such as 0 and 25 channels or mode 10, must be refused.
  const struct {
    uint16_t Version, Channels, Depth, Mode;
    bool Ok;
  } cases[] = {{1, 3, 8, 3, true},  {2, 3, 8, 3, true},   {3, 3, 8, 3, false}, {1, 0, 8, 3, false},
               {1, 25, 8, 3, false}, {1, 24, 8, 3, true}, {1, 3, 32, 3, true}, {1, 3, 24, 3, false},
               {1, 3, 0, 3, false}, {1, 3, 16, 9, true},  {1, 3, 16, 10, false}};
  for (const auto& c : cases) {
    std::string h = Header(c.Version, c.Channels, 5, 5, c.Depth, c.Mode);
    TIEMemStream s(h.data(), int64_t(h.size()));
    s.SetPosition(0);
    EXPECT_EQ(TryPSDStream(&s), c.Ok) << c.Version << " " << c.Channels << " " << c.Depth << " " << c.Mode;
    // Detection tries one format after another on the same stream, so the test must put the
    // position back whether or not it accepted the content.
    EXPECT_EQ(s.Position(), 0);
  }
  std::string h = Header(1, 3, 5, 5, 8, 3);
  TIEMemStream s(h.data(), 20);
  // 20 bytes end inside the 26 byte header. Too little data must give false even though every
  // field present is valid.
  EXPECT_FALSE(TryPSDStream(&s));
}

TEST(PsdFormat, BlendKeys) {
  EXPECT_EQ(BlendKeyToOperation("norm"), ielNormal);
  EXPECT_EQ(BlendKeyToOperation("zzzz"), ielNormal);
  EXPECT_EQ(BlendKeyToOperation("lum "), ielLuminosity);
  // All four characters count: the same letters ending in a null instead of a blank are an unknown
  // key, and unknown keys fall back to normal.
  EXPECT_EQ(BlendKeyToOperation("lum\0"), ielNormal);
  EXPECT_EQ(BlendKeyToOperation("diff"), ielSub);
  EXPECT_EQ(BlendKeyToOperation("idiv"), ielColorBurn);
  EXPECT_EQ(BlendKeyToOperation("sLit"), ielXFader);
}

TEST(PsdFormat, PackBits) {
  uint8_t out[8];
  // 0x80 does nothing and takes no data, then 0x01 announces two literal bytes. The return value
  // is the number of bytes written, here 2.
  const uint8_t nop[] = {0x80, 0x01, 'a', 'b'};
  EXPECT_EQ(PSDUnpackBits(nop, 4, out, 8), 2);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 2), "ab");
  // A negative control value n repeats the next byte 1 - n times, so -9 asks for ten. Only the
  // five that fit may be written, and out[5] is the guard that shows it.
  const uint8_t run[] = {uint8_t(-9), 'x'}; // ten x into five bytes
  std::memset(out, 0, 8);
  EXPECT_EQ(PSDUnpackBits(run, 2, out, 5), 5);
  EXPECT_EQ(out[5], 0);
  // 5 announces six literals but two follow. The two are kept and counted, which is what lets a
  // cut row come out partly filled.
  const uint8_t cut[] = {0x05, 'a', 'b'}; // a literal that runs past the data
  EXPECT_EQ(PSDUnpackBits(cut, 3, out, 8), 2);
}

TEST(PsdFormat, FloatSamples) {
  const struct {
    float S;
    uint16_t W;
    uint8_t A;
  } cases[] = {{1.0f, 65535, 255}, {0.5f, 47818, 186}, {0.0f, 0, 0}, {-1.0f, 0, 0}, {7.5f, 65535, 255},
               {std::nanf(""), 0, 0}, {INFINITY, 65535, 255}};
  for (const auto& c : cases) {
    EXPECT_EQ(PSDFloatTo16(c.S), c.W) << c.S;
    EXPECT_EQ(PSDFloatTo8(c.S), c.A) << c.S;
  }
}

class PsdBuilt : public ::testing::Test {
protected:
  static void SetUpTestSuite() { pixtest::UseCodecs(); }
};

TEST_F(PsdBuilt, LabKeepsLightnessAndCentresAB) {
  TRead r;
  r.Params.SetNativePixelFormat(true);
  // 2 x 1: a = 128, 0; b = 200, 128.
  ReadPsd(Document(Header(1, 3, 1, 2, 8, 9), "", "", "", Raw(std::string("\x10\x20\x80\x00\xC8\x80", 6))), r);
  ASSERT_FALSE(r.Aborting);
  ASSERT_EQ(r.Bitmap.PixelFormat(), ieCIELab);
  const auto* p = static_cast<const TCIELab*>(r.Bitmap.GetScanLine(0));
  EXPECT_EQ(p[0].l, 0x10);
  EXPECT_EQ(p[0].a, 0);
  EXPECT_EQ(p[1].a, -128);
  EXPECT_EQ(p[0].b, 72);
  EXPECT_EQ(p[1].b, 0);
}

TEST_F(PsdBuilt, IndexedWithTransparencyIndexAndResources) {
  std::string table(768, '\0');
  for (int i = 0; i < 256; ++i)
    table[size_t(i)] = char(i), table[size_t(256 + i)] = char(255 - i), table[size_t(512 + i)] = char(i / 2);
  std::string res = Resource(kPSDResTransparencyIndex, std::string("\0\5", 2)) +
                    Resource(kPSDResResolution, std::string("\0\x48\0\0\0\1\0\1\0\x96\0\0\0\1\0\1", 16), "abc");
  TRead r;
  ReadPsd(Document(Header(1, 1, 1, 3, 8, 2), table, res, "", Raw(std::string("\5\7\5", 3))), r);
  ASSERT_FALSE(r.Aborting);
  EXPECT_EQ(r.Params.DpiX(), 72);
  EXPECT_EQ(r.Params.DpiY(), 150);
  ASSERT_EQ(r.Bitmap.PixelFormat(), ie24RGB);
  const std::vector<uint8_t> v = RgbaBytes(r.Bitmap);
  // Index 5 is the transparent one, so the first and third pixels have transparency 0 but keep
  // their colours; index 7 stays opaque.
  EXPECT_EQ(v, (std::vector<uint8_t>{5, 250, 2, 0, 7, 248, 3, 255, 5, 250, 2, 0}));
  // Without a colour table the indexes read as grey.
  TRead g;
  ReadPsd(Document(Header(1, 1, 1, 2, 8, 2), "", "", "", Raw(std::string("\x10\x80", 2))), g);
  ASSERT_FALSE(g.Aborting);
  EXPECT_EQ(RgbaBytes(g.Bitmap), (std::vector<uint8_t>{16, 16, 16, 255, 128, 128, 128, 255}));
}

// 2 x 2 RGB layers; Name and rectangle vary.
TLayerSpec RgbLayer(const std::string& Name, int32_t Top, int32_t Left, uint8_t Value) {
  TLayerSpec l;
  l.Name = Name;
  l.Top = Top;
  l.Left = Left;
  l.Bottom = Top + 2;
  l.Right = Left + 2;
  // Transparency comes first and is opaque. Each colour plane holds Value plus its id, so Value 50
  // gives red 50, green 51 and blue 52, and a swapped channel shows in the result. Tests that
  // erase the first channel remove the transparency.
  for (int16_t id : {-1, 0, 1, 2})
    l.Channels.push_back({id, Raw(std::string(4, char(id < 0 ? 255 : Value + id)))});
  return l;
}

TEST_F(PsdBuilt, LayerCountsAndLoadLayers) {
  const std::string merged = Raw(std::string(12, '\x40'));
  for (int count : {1, 3}) {
    std::vector<TLayerSpec> l;
    for (int i = 0; i < count; ++i)
      l.push_back(RgbLayer("L" + std::to_string(i), i, i, uint8_t(10 * i)));
    const std::string doc = Document(Header(1, 3, 2, 2, 8, 3), "", "", LayerSection(l, int16_t(count)), merged);
    for (bool load : {false, true}) {
      SCOPED_TRACE(std::to_string(count) + (load ? " loaded" : " not loaded"));
      TRead r;
      ReadPsd(doc, r, load);
      EXPECT_FALSE(r.Aborting);
      // One layer is always delivered; three only when asked for.
      EXPECT_EQ(r.Layers.size(), size_t(count == 1 || load ? count : 0));
      // The merged image is skipped when the layers were read on purpose.
      EXPECT_EQ(r.Bitmap.IsEmpty(), load);
    }
  }
}

TEST_F(PsdBuilt, LayerAttributesMasksAndSelection) {
  TLayerSpec a = RgbLayer("base", 0, 0, 10);
  TLayerSpec b = RgbLayer("top", -1, 1, 50);
  b.Key = "mul ";
  b.Opacity = 128;
  b.Clipping = 1;
  b.Flags = kPSDLayerHidden;
  // A mask of 36 bytes (18 skipped after the flags) and a user-mask channel.
  std::string mask;
  // The order is top, left, bottom, right, so this is one pixel at x = 2, y = 1. With the two
  // bytes and 18 fillers below the record has 16 + 2 + 18 = 36 bytes.
  BE(mask, 1, 4), BE(mask, 2, 4), BE(mask, 2, 4), BE(mask, 3, 4);
  mask += std::string("\xFF\x00", 2) + std::string(18, '\x77');
  b.MaskData = mask;
  b.Channels.push_back({-2, Raw("\x33")});
  // Placed in front on purpose: if its length were ignored, the data of every channel behind it
  // would be read from the wrong place.
  b.Channels.insert(b.Channels.begin(), {kPSDChannelRealUserMask, Raw("zzzz")}); // skipped by its length
  TLayerSpec empty = RgbLayer("empty", 0, 0, 0);
  // Bottom equal to Top leaves no rows, yet the channels still have data. The reader has to drop
  // the layer and its mask and go on in step.
  empty.Bottom = 0;
  empty.Channels.push_back({-2, Raw("\x44")});
  empty.MaskData = mask;
  const std::string doc = Document(Header(1, 3, 2, 2, 8, 3), "", "", LayerSection({a, b, empty}, -3),
                                   Raw(std::string(12, '\x40')));
  TRead r;
  r.Params.SetNativePixelFormat(true);
  ReadPsd(doc, r, true);
  ASSERT_FALSE(r.Aborting);
  EXPECT_TRUE(r.Params.PSD_HasPremultipliedAlpha());
  ASSERT_EQ(r.Layers.size(), 3u); // base, top, top's mask; the empty layer and its mask are gone
  const TPSDLayer& top = r.Layers[1];
  EXPECT_EQ(top.Name, "top");
  EXPECT_EQ(top.PosY, -1);
  EXPECT_EQ(top.Operation, ielMul);
  EXPECT_NEAR(top.Opacity, 128 / 255.0, 1e-9);
  EXPECT_FALSE(top.Visible);
  EXPECT_FALSE(top.Cropped);
  EXPECT_TRUE(r.Layers[0].Cropped);
  ASSERT_EQ(top.Bitmap->PixelFormat(), ie24RGB);
  const auto* px = static_cast<const uint8_t*>(top.Bitmap->GetScanLine(0));
  EXPECT_EQ(px[0], 52); // blue
  // Rows of a 24-bit bitmap are stored blue, green, red, so red is the third byte.
  EXPECT_EQ(px[2], 50); // red
  const TPSDLayer& m = r.Layers[2];
  EXPECT_TRUE(m.IsMask);
  EXPECT_FALSE(m.Visible);
  EXPECT_EQ(m.PosX, 2);
  EXPECT_EQ(m.PosY, 1);
  EXPECT_EQ(m.Bitmap->PixelFormat(), ie8g);
  EXPECT_EQ(static_cast<const uint8_t*>(m.Bitmap->GetScanLine(0))[0], 0x33);

  TRead sel;
  sel.Params.SetPSD_SelectLayer("top");
  ReadPsd(doc, sel, true);
  EXPECT_FALSE(sel.Aborting);
  // Selecting by name brings the mask along, so the list holds the layer and its mask, and the
  // merged image is skipped.
  ASSERT_EQ(sel.Layers.size(), 2u);
  EXPECT_EQ(sel.Layers[0].Name, "top");
  EXPECT_TRUE(sel.Bitmap.IsEmpty());
}

TEST_F(PsdBuilt, MaskDefaultColourAndFlagsSurviveAWrite) {
  // A 2 x 2 layer at (3, 5) with a 1 x 1 mask stored at (1, 2), absolute or relative to the layer.
  const struct {
    uint8_t Flags, Default;
    int32_t X, Y;
    bool Disabled;
  } cases[] = {
      {0, 0, 1, 2, false},
      {0, 255, 1, 2, false},
      {kPSDMaskRelativePosition, 0, 4, 7, false},
      {kPSDMaskDisabled, 255, 1, 2, true},
      {kPSDMaskRelativePosition | kPSDMaskDisabled, 0, 4, 7, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "flags " << int(c.Flags) << ", default " << int(c.Default));
    TLayerSpec l = RgbLayer("masked", 5, 3, 60);
    // Top 2, left 1, bottom 3, right 2. Absolute, that is position (1, 2); relative, the layer's
    // left 3 and top 5 are added, which gives (4, 7).
    BE(l.MaskData, 2, 4), BE(l.MaskData, 1, 4), BE(l.MaskData, 3, 4), BE(l.MaskData, 2, 4);
    l.MaskData += std::string{char(c.Default), char(c.Flags), '\0', '\0'};
    l.Channels.push_back({kPSDChannelUserMask, Raw("\x90")});
    TRead r;
    ReadPsd(Document(Header(1, 3, 9, 9, 8, 3), "", "", LayerSection({l}, 1), Raw(std::string(243, '\0'))), r, true);
    ASSERT_FALSE(r.Aborting);
    // Written and read again the mask lies where it was read, stored absolute.
    TMemoryStream written;
    TProgressRec p;
    bool aborting = false;
    p.Aborting = &aborting;
    TIEBitmap merged(9, 9, ie24RGB); // not read: the layers were
    // The parameters of the first read are passed on, so the document is written with the settings
    // it was read with. The list holds the layer followed by its mask, as the reader delivered it.
    WritePSDStream(&written, &r.Params, p, &r.Layers, &merged);
    ASSERT_FALSE(aborting);
    TRead back;
    ReadPsd(std::string(static_cast<const char*>(written.Memory()), size_t(written.Size())), back, true);
    ASSERT_FALSE(back.Aborting);
    // Both reads are held to the same values, so an error in reading can't be hidden by an equal
    // and opposite one in writing.
    for (const TRead* read : {&r, &back}) {
      ASSERT_EQ(read->Layers.size(), 2u);
      const TPSDLayer& m = read->Layers[1];
      EXPECT_TRUE(m.IsMask);
      EXPECT_EQ(std::make_tuple(m.PosX, m.PosY, m.MaskDefaultColor, m.MaskDisabled),
                std::make_tuple(c.X, c.Y, c.Default, c.Disabled));
    }
  }
}

TEST_F(PsdBuilt, SixteenBitMaskAndPackBitsLayer) {
  TLayerSpec l;
  l.Bottom = 1;
  l.Right = 3;
  // Grey 16-bit: PackBits row "run of three 0x1234" is not possible for words, so a literal.
  std::string rle;
  BE(rle, 1, 2);
  // Control byte plus six data bytes. The control value 5 below announces six literals, which are
  // three 16-bit samples.
  BE(rle, 7, 2);
  rle += std::string("\x05\x12\x34\xAB\xCD\xFF\xFF", 7);
  l.Channels = {{0, rle}, {-2, Raw(std::string("\xA0\x00\xB0\x00\xC0\x00", 6))}};
  std::string mask;
  BE(mask, 0, 4), BE(mask, 0, 4), BE(mask, 1, 4), BE(mask, 3, 4);
  mask += std::string("\0\0\0\0", 4);
  l.MaskData = mask;
  TRead r;
  r.Params.SetNativePixelFormat(true);
  ReadPsd(Document(Header(1, 1, 1, 3, 16, 1), "", "", LayerSection({l}, 1), Raw(std::string(6, '\0'))), r, true);
  ASSERT_FALSE(r.Aborting);
  ASSERT_EQ(r.Layers.size(), 2u);
  ASSERT_EQ(r.Layers[0].Bitmap->PixelFormat(), ie16g);
  const auto* w = static_cast<const uint16_t*>(r.Layers[0].Bitmap->GetScanLine(0));
  EXPECT_EQ(w[0], 0x1234);
  EXPECT_EQ(w[1], 0xABCD);
  EXPECT_EQ(w[2], 0xFFFF);
  const auto* m = static_cast<const uint8_t*>(r.Layers[1].Bitmap->GetScanLine(0));
  // Masks are 8-bit even in a 16-bit document, so A000 keeps its high byte, A0.
  EXPECT_EQ(m[0], 0xA0);
  EXPECT_EQ(m[2], 0xC0);
}

TEST_F(PsdBuilt, SixteenBitRgbAsTwentyFourBitsKeepsTheHighBytes) {
  // 3 x 2 RGB and transparency, raw and PackBits: the usual 24-bit result against the native
  // 48-bit one.
  std::string raw, packed;
  BE(packed, 1, 2);
  std::string counts, data;
  // Builds the same samples both ways. In the packed form the counts of all rows of all channels
  // come before any row data, hence two separate strings. A row has 6 bytes, so its count is 7 and
  // its control value 5.
  for (int ch = 0; ch < 4; ++ch)
    for (int y = 0; y < 2; ++y) {
      std::string row;
      for (int x = 0; x < 3; ++x)
        BE(row, uint16_t(0x1357 * (ch + 1) + 0x0F01 * y + 0x2345 * x), 2);
      raw += row;
      BE(counts, row.size() + 1, 2);
      data += char(row.size() - 1) + row;
    }
  for (const std::string& merged : {Raw(raw), packed + counts + data}) {
    const std::string doc = Document(Header(1, 4, 2, 3, 16, 3), "", "", "", merged);
    TRead wide, narrow;
    wide.Params.SetNativePixelFormat(true);
    ReadPsd(doc, wide);
    ReadPsd(doc, narrow);
    ASSERT_FALSE(wide.Aborting || narrow.Aborting);
    ASSERT_EQ(wide.Bitmap.PixelFormat(), ie48RGB);
    ASSERT_EQ(narrow.Bitmap.PixelFormat(), ie24RGB);
    ASSERT_TRUE(narrow.Bitmap.HasAlphaChannel());
    for (int32_t y = 0; y < 2; ++y) {
      const auto* w = static_cast<const uint16_t*>(wide.Bitmap.GetScanLine(y));
      const auto* n = static_cast<const uint8_t*>(narrow.Bitmap.GetScanLine(y));
      const auto* wa = static_cast<const uint8_t*>(wide.Bitmap.AlphaChannel()->GetScanLine(y));
      const auto* na = static_cast<const uint8_t*>(narrow.Bitmap.AlphaChannel()->GetScanLine(y));
      for (int32_t x = 0; x < 3; ++x) {
        // The wide rows run red, green, blue and the narrow ones blue, green, red, so the indexes
        // cross. Shifting cuts off the low byte without rounding.
        EXPECT_EQ(n[3 * x + 2], w[3 * x] >> 8);     // red
        EXPECT_EQ(n[3 * x + 1], w[3 * x + 1] >> 8); // green
        EXPECT_EQ(n[3 * x], w[3 * x + 2] >> 8);     // blue
        EXPECT_EQ(na[x], wa[x]);
        EXPECT_EQ(w[3 * x], uint16_t(0x1357 + 0x0F01 * y + 0x2345 * x));
      }
    }
  }
}

TEST_F(PsdBuilt, ThirtyTwoBitRgbWithNaNAndOutOfRange) {
  std::string rows;
  for (float f : {0.5f, 1.0f, std::nanf(""), -2.0f, 3.0f, 0.0f}) {
    uint32_t u;
    // Copies the bits of the float, as the file stores them; a cast would convert the value
    // instead. 0.5 becomes 3F 00 00 00.
    std::memcpy(&u, &f, 4);
    BE(rows, u, 4);
  }
  rows += rows.substr(0, 8);                              // blue
  TRead r;
  r.Params.SetNativePixelFormat(true);
  ReadPsd(Document(Header(1, 3, 1, 2, 32, 3), "", "", "", Raw(rows)), r);
  ASSERT_FALSE(r.Aborting);
  ASSERT_EQ(r.Bitmap.PixelFormat(), ie48RGB);
  const auto* w = static_cast<const uint16_t*>(r.Bitmap.GetScanLine(0));
  EXPECT_EQ(w[0], 47818); // red 0.5
  // Samples are interleaved in the bitmap, so the second pixel's red is at index 3, although the
  // file stores it right behind the first.
  EXPECT_EQ(w[3], 65535); // red 1.0
  EXPECT_EQ(w[1], 0);     // green NaN
  EXPECT_EQ(w[4], 0);     // green -2
}

TEST_F(PsdBuilt, ZipRowsWithPrediction) {
  // 8-bit grey 4 x 2 rows: 10 20 30 40 / 5 5 5 5, stored as differences.
  const std::string rows = std::string("\x0A\x0A\x0A\x0A\x05\x00\x00\x00", 8);
  const TToolResult z =
      RunTool({ReferencePython(), "-c",
               "import sys,zlib;sys.stdout.buffer.write(zlib.compress(sys.stdin.buffer.read()))"},
              {rows, 0});
  ASSERT_TRUE(Succeeded(z));
  TLayerSpec l;
  l.Bottom = 2;
  l.Right = 4;
  std::string ch;
  BE(ch, psdZipPrediction, 2);
  l.Channels = {{0, ch + z.Out}};
  TRead r;
  r.Params.SetNativePixelFormat(true);
  ReadPsd(Document(Header(1, 1, 2, 4, 8, 1), "", "", LayerSection({l}, 1), Raw(std::string(8, '\0'))), r, true);
  ASSERT_FALSE(r.Aborting);
  ASSERT_EQ(r.Layers.size(), 1u);
  const auto* a = static_cast<const uint8_t*>(r.Layers[0].Bitmap->GetScanLine(0));
  const auto* b = static_cast<const uint8_t*>(r.Layers[0].Bitmap->GetScanLine(1));
  EXPECT_EQ(std::vector<uint8_t>(a, a + 4), (std::vector<uint8_t>{10, 20, 30, 40}));
  EXPECT_EQ(std::vector<uint8_t>(b, b + 4), (std::vector<uint8_t>{5, 5, 5, 5}));
}

TEST_F(PsdBuilt, NoMergedImageMeansLayers) {
  std::string vi(13, '\0');
  vi[3] = 1; // version 1, has-merged byte 0
  TLayerSpec a = RgbLayer("a", 0, 0, 10), b = RgbLayer("b", 0, 0, 90);
  for (TLayerSpec* l : {&a, &b})
    l->Channels.erase(l->Channels.begin());
  const std::string doc = Document(Header(1, 3, 2, 2, 8, 3), "", Resource(kPSDResVersionInfo, vi),
                                   LayerSection({a, b}, 2), Raw(std::string(12, '\x40')));
  TRead r;
  // Layers aren't asked for, but the resource says there is no merged image, so both are delivered
  // and the merged data at the end of the document is not used.
  ReadPsd(doc, r, false);
  EXPECT_FALSE(r.Aborting);
  EXPECT_FALSE(r.Params.PSD_HasMergedImage());
  EXPECT_EQ(r.Layers.size(), 2u);
  EXPECT_TRUE(r.Bitmap.IsEmpty());
  // Through the registry the layers are composed: the upper one covers the lower.
  TIEMemStream s(const_cast<char*>(doc.data()), int64_t(doc.size()));
  TIEBitmap bmp;
  TIOParams p;
  bool aborting = false;
  TProgressRec rec;
  rec.Aborting = &aborting;
  // This entry returns a single bitmap and no list, so it has to flatten the layers itself. Layer
  // b lies on top, and its red 90 and blue 92 are what must be seen.
  IEFindFileFormatInfo(iofPSD)->ReadFunction(&s, &bmp, &p, rec, false);
  EXPECT_FALSE(aborting);
  ASSERT_EQ(bmp.Width(), 2);
  EXPECT_EQ(bmp.GetPixels_ie24RGB(1, 1).r, 90);
  EXPECT_EQ(bmp.GetPixels_ie24RGB(1, 1).b, 92);
}

TEST_F(PsdBuilt, DetectionFindsPsd) {
  const std::string doc = Document(Header(1, 1, 1, 1, 8, 1), "", "", "", Raw("\x10"));
  TIEMemStream s(const_cast<char*>(doc.data()), int64_t(doc.size()));
  EXPECT_EQ(FindFileFormatFromContent(&s), iofPSD);
}


// ---- the load members ----

std::string TwoLayerDocument(bool Merged) {
  std::string vi(13, '\0');
  vi[3] = 1;
  // Byte 4 of the version resource tells whether the merged image is real. Its data is written in
  // both cases, so this flag alone decides.
  vi[4] = Merged ? 1 : 0;
  TLayerSpec a = RgbLayer("a", 1, 1, 10), b = RgbLayer("b", 2, 0, 90);
  b.Opacity = 128;
  return Document(Header(1, 3, 4, 4, 8, 3), "", Resource(kPSDResVersionInfo, vi), LayerSection({a, b}, 2),
                  Raw(std::string(16, '\x40') + std::string(16, '\x41') + std::string(16, '\x42')));
}

TEST_F(PsdBuilt, LoadMembersReplaceTheViewsLayers) {
  pixtest::TTempDir dir;
  const std::string name = dir.File("two.psd");
  pixtest::WriteFileText(name, TwoLayerDocument(true));
  TVevozAdView v;
  // Gives the view a layer of its own, 3 x 3, that must be gone after the load.
  v.LayersAdd(pixtest::RgbBitmap(3, 3, [](int32_t, int32_t) { return TRGB{1, 2, 3}; }).get(), 0, 0, true);
  v.IO()->Params()->SetPSD_LoadLayers(true);
  v.IO()->Params()->SetPSD_ReplaceLayers(true);
  ASSERT_TRUE(v.IO()->LoadFromFile(name));
  EXPECT_EQ(v.IO()->Params()->FileType(), iofPSD);
  // A background of the document's size, then a and b. The background is fully transparent, so it
  // sets the size without covering anything.
  ASSERT_EQ(v.LayersCount(), 3);
  TIEBitmap* bg = v.GetLayer(0)->GetBitmap();
  EXPECT_EQ(bg->Width(), 4);
  ASSERT_TRUE(bg->HasAlphaChannel());
  EXPECT_EQ(static_cast<const uint8_t*>(bg->AlphaChannel()->GetScanLine(0))[0], 0);
  EXPECT_EQ(v.GetLayer(1)->PosX(), 1);
  EXPECT_EQ(v.GetLayer(1)->PosY(), 1);
  EXPECT_EQ(v.GetLayer(2)->Name(), "b");
  EXPECT_NEAR(v.GetLayer(2)->Opacity(), 128 / 255.0, 1e-9);

  // Without the layer settings the merged image is loaded.
  TVevozAdView m;
  ASSERT_TRUE(m.IO()->LoadFromFile(name));
  EXPECT_EQ(m.LayersCount(), 1);
  EXPECT_EQ(m.GetLayer(0)->GetBitmap()->GetPixels_ie24RGB(0, 0).r, 0x40);
}

TEST_F(PsdBuilt, LoadMembersComposeADocumentWithoutMergedImage) {
  const std::string doc = TwoLayerDocument(false);
  TIEMemStream s(const_cast<char*>(doc.data()), int64_t(doc.size()));
  TVevozAdView v;
  ASSERT_TRUE(v.IO()->LoadFromStreamPSD(&s));
  ASSERT_EQ(v.LayersCount(), 1);
  // The result has the document's size, 4 x 4, and not that of the area the layers cover.
  TIEBitmap* b = v.GetLayer(0)->GetBitmap();
  ASSERT_EQ(b->Width(), 4);
  EXPECT_EQ(b->GetPixels_ie24RGB(1, 1).r, 10); // layer a alone
  ASSERT_TRUE(b->HasAlphaChannel());
  EXPECT_EQ(static_cast<const uint8_t*>(b->AlphaChannel()->GetScanLine(0))[0], 0); // nothing there
  // Half of b over a.
  EXPECT_NEAR(b->GetPixels_ie24RGB(1, 2).r, (10 + 90) / 2, 1);
}

} // namespace
