// The layered format (".pxl", file type 26) through the I/O component, with and without a view,
// its detection and thumbnail-only loading; and the image as text.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "codecs/codecs_register.h"
#include "core/settings.h"
#include "io/detect.h"
#include "io/file_formats.h"
#include "io/io_params.h"
#include "components/vevozad_io.h"
#include "layers/image_layer.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"
#include "view/vevozad_view.h"
#include "../support/image_samples.h"
#include "../support/use_codecs.h"
#include "../support/temp_files.h"
#include "../support/tool_runner.h"

namespace {

// Runs pixtest::UseCodecs() before each test body, so the cases can save, load and detect without
// registering anything themselves.
class LayeredFormat : public ::testing::Test {
protected:
  void SetUp() override { pixtest::UseCodecs(); }
};

// Builds a picture that is fully determined by its size and seed, so a reloaded copy can be
// compared byte for byte. The casts keep the low 8 bits: with seed 1, x = 29 gives 29 * 9 + 1 =
// 262, stored as 6. Different seeds shift the first and third channels, which tells the layers
// apart.
std::unique_ptr<TIEBitmap> Picture(int32_t w, int32_t h, int seed) {
  return pixtest::RgbBitmap(w, h, [seed](int32_t x, int32_t y) {
    return TRGB{uint8_t(x * 9 + seed), uint8_t(y * 4), uint8_t(x + y * seed)};
  });
}

// The 30x20 picture replaces the content of the bitmap the view already has, so a single LayersAdd
// is enough to reach the two layers counted after loading. The offsets 4 and 6 are not zero, so a
// lost position shows up as a wrong PosX.
void TwoLayers(TVevozAdView& v) {
  v.GetIEBitmap()->Assign(Picture(30, 20, 1).get());
  auto top = Picture(7, 5, 2);
  v.LayersAdd(top.get(), 4, 6, true);
}

TEST_F(LayeredFormat, PxlFilesRoundTripThroughTheViewsComponent) {
  pixtest::TTempDir dir;
  const std::string name = dir.File("two.pxl");
  // The thumbnail of several layers is their merged image, which is drawn elsewhere.
  const int32_t thumbnails = IEGlobalSettings()->ThumbnailSize();
  IEGlobalSettings()->SetThumbnailSize(0);
  // The destructor puts the size back on each way out, including the early return of a failing
  // ASSERT. The setting is shared, and the thumbnail test below reads it.
  struct TRestore {
    int32_t v;
    ~TRestore() { IEGlobalSettings()->SetThumbnailSize(v); }
  } restore{thumbnails};
  TVevozAdView a;
  TwoLayers(a);
  a.IO()->Params()->SetIEN_Compression(IELayersZlibPixels);
  a.IO()->Params()->SetIEN_Description("two layers");
  a.IO()->SaveToFile(name);
  // A failed save is reported through Aborting() rather than by an exception, so it has to be
  // asked before the file is used.
  ASSERT_FALSE(a.IO()->Aborting());
  EXPECT_EQ(a.IO()->Params()->FileType(), iofPXL);

  // Detection finds the format from the content, whatever the name says.
  TFileStream fs(name, fmOpenRead);
  EXPECT_EQ(FindFileFormatFromContent(&fs), iofPXL);
  // Detection has to put the position back, so that a load can follow on the same stream.
  EXPECT_EQ(fs.Position(), 0);

  TVevozAdView c;
  ASSERT_TRUE(c.IO()->LoadFromFile(name));
  ASSERT_EQ(c.LayersCount(), 2);
  // Layer 1 is the 7x5 picture on top; its pixels must come back at their own size, not merged
  // into the bottom layer.
  EXPECT_EQ(pixtest::PixelBytes(*c.GetLayer(1)->GetBitmap()), pixtest::PixelBytes(*a.GetLayer(1)->GetBitmap()));
  EXPECT_EQ(c.GetLayer(1)->PosX(), 4);
  TIOParams* p = c.IO()->Params();
  EXPECT_EQ(p->FileType(), iofPXL);
  EXPECT_EQ(p->IEN_Compression(), IELayersZlibPixels);
  EXPECT_EQ(p->IEN_Description(), "two layers");
  EXPECT_EQ(p->IEN_LayerCount(), 2);
  // The reported width is that of the 30x20 bottom picture, not the 7 of the top layer.
  EXPECT_EQ(p->Width(), 30);
}

TEST_F(LayeredFormat, WithoutAViewTheImageIsOneLayer) {
  auto pic = Picture(12, 9, 3);
  // The component is bound to a bare bitmap here, so there is no layer list to save from and the
  // picture itself becomes the only layer.
  auto io = TVevozAdIO::CreateFromBitmap(pic.get());
  io->Params()->SetIEN_Compression(IELayersRawPixels);
  TMemoryStream s;
  io->SaveToStream(&s, iofPXL);
  ASSERT_FALSE(io->Aborting());
  // Loading starts at the current position, so the stream is rewound before each of the two loads.
  s.SetPosition(0);
  TVevozAdView v;
  ASSERT_TRUE(v.LayersLoadFromStream(&s, false, nullptr));
  EXPECT_EQ(v.LayersCount(), 1);
  EXPECT_EQ(pixtest::PixelBytes(*v.GetLayer(0)->GetBitmap()), pixtest::PixelBytes(*pic));

  TIEBitmap back;
  auto reader = TVevozAdIO::CreateFromBitmap(&back);
  s.SetPosition(0);
  ASSERT_TRUE(reader->LoadFromStream(&s));  // detected
  EXPECT_EQ(pixtest::PixelBytes(back), pixtest::PixelBytes(*pic));
  EXPECT_EQ(reader->Params()->FileType(), iofPXL);
}

TEST_F(LayeredFormat, ThumbnailOnlyLeavesTheLayersAlone) {
  TVevozAdView a;
  a.GetIEBitmap()->Assign(Picture(600, 400, 4).get());
  TMemoryStream s;
  a.IO()->SaveToStreamIEN(&s);
  ASSERT_FALSE(a.IO()->Aborting());

  TVevozAdView v;
  // The small 3x3 start picture makes the size checks below prove that the bitmap was replaced,
  // while the layer count must stay at one.
  v.GetIEBitmap()->Assign(Picture(3, 3, 5).get());
  v.IO()->Params()->SetGetThumbnail(true);
  s.SetPosition(0);
  ASSERT_TRUE(v.IO()->LoadFromStreamIEN(&s, false));
  EXPECT_EQ(v.LayersCount(), 1);
  const int32_t t = IEGlobalSettings()->ThumbnailSize();
  // The expected sizes hold only if the picture is really reduced, so the configured size must be
  // below the shorter side of 400.
  ASSERT_LT(t, 400);
  EXPECT_EQ(v.IEBitmap()->Height(), t);  // the shorter side
  // The 3:2 ratio is kept in integer arithmetic; a size of 100, for instance, would give 600 * 100
  // / 400 = 150.
  EXPECT_EQ(v.IEBitmap()->Width(), 600 * t / 400);
}

TEST_F(LayeredFormat, DetectionNeedsAPositiveVersion) {
  for (int32_t version : {0, -5}) {
    TMemoryStream s;
    // Exactly 13 characters are written, without the terminating zero of the literal, so the
    // version starts at offset 13.
    s.WriteBuffer("VEVOZADLAYERS", 13);
    // The version goes in low byte first: -5 becomes FB FF FF FF. The other eight bytes are not
    // listed and are therefore zero.
    const uint8_t v[12] = {uint8_t(version), uint8_t(version >> 8), uint8_t(version >> 16), uint8_t(version >> 24)};
    s.WriteBuffer(v, 12);
    s.SetPosition(0);
    EXPECT_NE(FindFileFormatFromContent(&s), iofPXL);
  }
}

TEST_F(LayeredFormat, FailedSaveKeepsTheOldFile) {
  pixtest::TTempDir dir;
  const std::string name = dir.File("keep.pxl");
  // The old content is plain text, so any write to the target before the save has succeeded would
  // be noticed.
  ASSERT_TRUE(pixtest::WriteFileText(name, "old"));
  TVevozAdView v;
  TwoLayers(v);
  v.IO()->Params()->SetIEN_Compression(777);  // no such file type
  v.IO()->SaveToFileIEN(name);
  // The unknown compression ends in the aborting state, not in an exception that leaves
  // SaveToFileIEN.
  EXPECT_TRUE(v.IO()->Aborting());
  EXPECT_EQ(pixtest::ReadFileText(name), "old");
}

// ---- Text ----

TEST_F(LayeredFormat, Base64TextIsReadBackAndByBase64Tools) {
  auto pic = Picture(9, 7, 6);
  auto io = TVevozAdIO::CreateFromBitmap(pic.get());
  TMemoryStream png;
  io->SaveToStream(&png, iofPNG);
  TMemoryStream text;
  io->SaveToText(&text, iofPNG, ietfBase64);
  // The stream memory is not a zero-terminated string, so the length is passed explicitly.
  const std::string t(static_cast<const char*>(text.Memory()), size_t(text.Size()));
  EXPECT_EQ(t.find('\r'), std::string::npos);
  // The index of the first line feed is the length of the first line. Without any line break find
  // would return npos, which is far above 76, so this also demands that the text is wrapped.
  EXPECT_LE(t.find('\n'), 76u);

  TIEBitmap back;
  auto reader = TVevozAdIO::CreateFromBitmap(&back);
  text.SetPosition(0);
  ASSERT_TRUE(reader->LoadFromText(&text, ietfBase64));
  EXPECT_EQ(pixtest::PixelBytes(back), pixtest::PixelBytes(*pic));

  text.SetPosition(0);
  // The lambda turns the exception into its message. If nothing is thrown it returns an empty
  // string, which fails the comparison. Hex can be written, as the next test shows, but not read.
  EXPECT_EQ([&] {
    try {
      reader->LoadFromText(&text, ietfHex);
    } catch (const EIEException& e) {
      return std::string(e.what());
    }
    return std::string();
  }(), "Unsupported text format");

  // Runs only where the tool is installed. The decoded text must equal the PNG saved directly,
  // which also means that two saves of the same picture give identical bytes.
  if (pixtest::ToolAvailable("base64", "coreutils")) {
    pixtest::TToolOptions o;
    o.Input = t;
    const pixtest::TToolResult r = pixtest::RunTool({"base64", "-d"}, o);
    ASSERT_TRUE(pixtest::Succeeded(r));
    EXPECT_EQ(r.Out, std::string(static_cast<const char*>(png.Memory()), size_t(png.Size())));
  }
}

TEST_F(LayeredFormat, ByteArrayAndArtForms) {
  TIEBitmap pic(4, 2, ie24RGB);
  pic.Fill(0.0);
  // Columns 0 and 1 stay black and columns 2 and 3 turn white, so each row of the character
  // picture must be "WW" followed by two blanks.
  for (int32_t x = 2; x < 4; ++x)
    for (int32_t y = 0; y < 2; ++y) pic.SetPixels_ie24RGB(x, y, TRGB{255, 255, 255});
  auto io = TVevozAdIO::CreateFromBitmap(&pic);
  // The name supplies the Pascal identifier. As the expected text shows, the dot inside the stem
  // becomes an underscore, while the one before the extension stays.
  io->Params()->SetFileName("pic.x.bmp");
  TMemoryStream art;
  io->SaveToText(&art, iofBMP, ietfASCIIArt);
  EXPECT_EQ(std::string(static_cast<const char*>(art.Memory()), size_t(art.Size())), "WW  \r\nWW  \r\n");

  TMemoryStream bmp, pas, hex;
  io->SaveToStream(&bmp, iofBMP);
  io->SaveToText(&pas, iofBMP, ietfPascal);
  io->SaveToText(&hex, iofBMP, ietfHex);
  const std::string p(static_cast<const char*>(pas.Memory()), size_t(pas.Size()));
  const std::string h(static_cast<const char*>(hex.Memory()), size_t(hex.Size()));
  // Both text forms state the size of the encoded BMP, not the number of characters they write.
  const std::string n = std::to_string(bmp.Size());
  EXPECT_EQ(p.substr(0, p.find("$")),
            "const\r\n  pic_x.bmp_Size = " + n + ";\r\n  pic_x.bmp : array [0..pic_x.bmp_Size - 1] of byte = (\r\n    ");
  // The last seven characters are "$", two hex digits, ")", ";" and the line end, so no comma may
  // follow the last byte.
  EXPECT_EQ(p.substr(p.size() - 7, 1), "$");
  EXPECT_EQ(p.substr(p.size() - 4), ");\r\n");
  EXPECT_EQ(h.substr(0, h.find("\r\n")), "\\\\ Size=" + n);
  // The last six characters are "0x", two digits and the line end, again without a trailing comma.
  EXPECT_EQ(h.substr(h.size() - 6, 2), "0x");
  // Every line of bytes is a little over 70 characters, the last one excepted.
  size_t at = h.find("\r\n") + 2, longest = 0;
  // The text ends with a line end, so the final end + 2 equals h.size() and the loop stops.
  while (at < h.size()) {
    const size_t end = h.find("\r\n", at);
    longest = std::max(longest, end - at);
    at = end + 2;
  }
  EXPECT_EQ(longest, 75u);
}

} // namespace
