// Saving an image in another format than it was loaded from: the sample form a load leaves in
// the parameters (BitsPerSample, SamplesPerPixel) never makes a writer turn colour grey, two
// colours black and white, or drop an alpha it can store; a form the caller sets after loading
// is written as asked. Palette, 1-bit and alpha images, each made by our writers or by hand,
// loaded and saved through the I/O component.
#include <gtest/gtest.h>

#include <zlib.h>

#include <memory>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "codec_test_fixture.h"
#include "codecs/bmp.h"
#include "codecs/ico.h"
#include "codecs/sample_form.h"
#include "components/vevozad_io.h"
#include "io/io_params.h"
#include "platform/rtl/endian.h"
#include "platform/rtl/streams.h"
#include "support/le_bytes.h"
#include "support/temp_files.h"

namespace {

using namespace pixtest;

// An image loaded through its own component.
struct TLoaded {
  TIEBitmap Bitmap;
  std::unique_ptr<TVevozAdIO> IO;
};

std::unique_ptr<TLoaded> Load(const std::string& File, bool HandleTransparency = true) {
  auto l = std::make_unique<TLoaded>();
  l->IO = TVevozAdIO::CreateFromBitmap(&l->Bitmap);
  l->IO->Params()->SetBMP_HandleTransparency(HandleTransparency);
  EXPECT_TRUE(l->IO->LoadFromFile(File)) << File;
  return l;
}

// Colour and alpha of every pixel, alpha 255 without a channel.
struct TPixels {
  std::vector<TRGB> Colour;
  std::vector<uint8_t> Alpha;
};

TPixels PixelsOf(TIEBitmap& B) {
  TPixels p;
  TIEBitmap* a = B.AlphaChannelOpt();
  for (int32_t y = 0; y < B.Height(); ++y)
    for (int32_t x = 0; x < B.Width(); ++x) {
      p.Colour.push_back(B.GetPixels(x, y));
      p.Alpha.push_back(a ? a->GetPixels_ie8(x, y) : uint8_t(255));
    }
  return p;
}

// The same picture: equal alpha, and equal colour wherever a pixel is visible.
void ExpectSamePicture(TIEBitmap& Got, TIEBitmap& Want) {
  ASSERT_EQ(Got.Width(), Want.Width());
  ASSERT_EQ(Got.Height(), Want.Height());
  const TPixels g = PixelsOf(Got), w = PixelsOf(Want);
  for (size_t i = 0; i < g.Colour.size(); ++i) {
    ASSERT_EQ(g.Alpha[i], w.Alpha[i]) << "pixel " << i;
    if (w.Alpha[i] != 0) { ASSERT_EQ(g.Colour[i], w.Colour[i]) << "pixel " << i; }
  }
}

// ---- Inputs ----

const TRGB kRed{0, 0, 255}, kBlue{255, 0, 0}, kGreen{0, 200, 0}, kYellow{0, 230, 230};

// A few flat colours (b, g, r).
void FewColours(TIEBitmap& B, int32_t W, int32_t H, const std::vector<TRGB>& Colours) {
  B.Allocate(W, H, ie24RGB);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x)
      B.SetPixels_ie24RGB(x, y, Colours[size_t(x + 2 * y) % Colours.size()]);
}

void WriteBmpFile(const std::string& File, TIEBitmap& B, int32_t Bps) {
  TIOParams p;
  p.SetBitsPerSample(Bps);
  p.SetSamplesPerPixel(1);
  TMemoryStream s;
  bool aborting = false;
  TProgressRec rec;
  rec.Aborting = &aborting;
  WriteBMPStream(&s, &B, &p, false, rec);
  ASSERT_FALSE(aborting);
  WriteFileBytes(File, TBytes(static_cast<const uint8_t*>(s.Memory()), static_cast<const uint8_t*>(s.Memory()) + s.Size()));
}

// B as a 16 x 16 icon at 8 bits.
void WriteIcoFile(const std::string& File, TIEBitmap& B) {
  TIOParams p;
  TMemoryStream s;
  bool aborting = false;
  TProgressRec rec;
  rec.Aborting = &aborting;
  WriteICOStream(&s, &B, &p, rec, {TSize{16, 16}}, {8});
  ASSERT_FALSE(aborting);
  WriteFileBytes(File, TBytes(static_cast<const uint8_t*>(s.Memory()),
                              static_cast<const uint8_t*>(s.Memory()) + s.Size()));
}

// An 8 x 8 cursor at 1 bit: a black and white checker, the two left columns transparent.
TBytes OneBitCursor() {
  TBytes f(6 + 16 + 40 + 8, 0);
  Put16(f, 2, 2), Put16(f, 4, 1);
  f[6] = 8, f[7] = 8, f[8] = 2;
  Put16(f, 10, 1), Put16(f, 12, 2); // hot spot
  Put32(f, 14, 40 + 8 + 64), Put32(f, 18, 22);
  Put32(f, 22, 40), Put32(f, 26, 8), Put32(f, 30, 16), Put16(f, 34, 1), Put16(f, 36, 1);
  f[66] = f[67] = f[68] = 255; // palette: black, white
  for (int y = 0; y < 8; ++y) f.insert(f.end(), {uint8_t(y & 1 ? 0x55 : 0xAA), 0, 0, 0});
  for (int y = 0; y < 8; ++y) f.insert(f.end(), {0xC0, 0, 0, 0});
  return f;
}

std::string PngChunk(const std::string& Type, const std::string& Data) {
  std::string s(4, '\0');
  IEPutBE32(s.data(), uint32_t(Data.size()));
  const std::string body = Type + Data;
  std::string crc(4, '\0');
  IEPutBE32(crc.data(), uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
  return s + body + crc;
}

// A 4 x 2 palette PNG whose tRNS table grades the alpha: 0, 128 and 255.
std::string GradedPalettePng() {
  std::string ihdr(13, '\0');
  IEPutBE32(ihdr.data(), 4), IEPutBE32(ihdr.data() + 4, 2);
  ihdr[8] = 8, ihdr[9] = 3;
  const std::string plte("\xFF\x00\x00\x00\x80\x00\x10\x20\xF0", 9);
  const std::string trns("\x00\x80\xFF", 3);
  const std::string raw("\x00\x00\x01\x02\x01\x00\x02\x01\x00\x02", 10); // two rows with filter 0
  uLongf n = compressBound(uLong(raw.size()));
  std::string z(n, '\0');
  compress2(reinterpret_cast<Bytef*>(z.data()), &n, reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()), 9);
  z.resize(n);
  return std::string("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", ihdr) + PngChunk("PLTE", plte) +
         PngChunk("tRNS", trns) + PngChunk("IDAT", z) + PngChunk("IEND", "");
}

// ---- What the written files say ----

std::string PnmMagic(const std::string& File) {
  return ReadFileText(File).substr(0, 2);
}
// IHDR bit depth and colour type.
std::pair<int, int> PngForm(const std::string& File) {
  const TBytes b = ReadFileBytes(File);
  return {b.at(24), b.at(25)};
}
int BmpBits(const std::string& File) {
  return Get16(ReadFileBytes(File), 28);
}

class SampleForm : public TCodecTest {
protected:
  SampleForm() : TCodecTest("pixmora-form") {}
  std::string File(const std::string& Name) const { return Path(Name).string(); }
};

// ---- Colour ----

TEST_F(SampleForm, AColourPaletteImageStaysColourInPPM) {
  TIEBitmap src;
  FewColours(src, 6, 4, {kRed, kBlue, kGreen, kYellow});
  WriteBmpFile(File("pal8.bmp"), src, 8);
  auto in = Load(File("pal8.bmp"));
  EXPECT_TRUE(in->IO->Params()->SampleFormFromLoad());
  EXPECT_EQ(in->IO->Params()->SamplesPerPixel(), 1);
  in->IO->SaveToFile(File("out.ppm"));
  ASSERT_FALSE(in->IO->Aborting());
  EXPECT_EQ(PnmMagic(File("out.ppm")), "P6");
  ExpectSamePicture(Load(File("out.ppm"))->Bitmap, src);
  // Grey asked for after loading: grey it is.
  in->IO->Params()->SetBitsPerSample(8);
  in->IO->Params()->SetSamplesPerPixel(1);
  in->IO->SaveToFile(File("grey.ppm"));
  EXPECT_EQ(PnmMagic(File("grey.ppm")), "P5");
}

TEST_F(SampleForm, TwoColoursAtOneBitKeepTheirColours) {
  TIEBitmap src;
  FewColours(src, 9, 3, {kRed, kBlue});
  WriteBmpFile(File("two.bmp"), src, 1);
  auto in = Load(File("two.bmp"));
  ASSERT_EQ(in->IO->Params()->BitsPerSample(), 1);
  in->IO->SaveToFile(File("two.png"));
  EXPECT_EQ(PngForm(File("two.png")), std::make_pair(8, 3)); // a palette
  ExpectSamePicture(Load(File("two.png"))->Bitmap, src);
  in->IO->SaveToFile(File("two.ppm"));
  EXPECT_EQ(PnmMagic(File("two.ppm")), "P6");
  ExpectSamePicture(Load(File("two.ppm"))->Bitmap, src);
  // Black and white loaded at 1 bit stays 1 bit.
  TIEBitmap bw;
  FewColours(bw, 9, 3, {TRGB{0, 0, 0}, TRGB{255, 255, 255}});
  WriteBmpFile(File("bw.bmp"), bw, 1);
  auto bwIn = Load(File("bw.bmp"));
  bwIn->IO->SaveToFile(File("bw.png"));
  EXPECT_EQ(PngForm(File("bw.png")), std::make_pair(1, 0));
  bwIn->IO->SaveToFile(File("bw.ppm"));
  EXPECT_EQ(PnmMagic(File("bw.ppm")), "P4");
  // One bit asked for after loading: black and white.
  in->IO->Params()->SetBitsPerSample(1);
  in->IO->SaveToFile(File("asked.png"));
  EXPECT_EQ(PngForm(File("asked.png")), std::make_pair(1, 0));
}

// ---- Alpha ----

TEST_F(SampleForm, APaletteIconKeepsItsTransparencyInBMP) {
  TIEBitmap src;
  FewColours(src, 16, 16, {kRed, kGreen, kBlue});
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 16; ++x)
      src.SetAlpha(x, y, x < 5 ? 0 : 255);
  WriteIcoFile(File("pal.ico"), src);
  auto in = Load(File("pal.ico"));
  ASSERT_EQ(in->IO->Params()->BitsPerSample(), 8);
  ASSERT_EQ(in->IO->Params()->SamplesPerPixel(), 1);
  in->IO->SaveToFile(File("icon.bmp"));
  EXPECT_EQ(BmpBits(File("icon.bmp")), 32);
  ExpectSamePicture(Load(File("icon.bmp"))->Bitmap, src);
  // Without BMP_HandleTransparency the alpha is merged as before, into the loaded depth.
  in->IO->Params()->SetBMP_HandleTransparency(false);
  in->IO->SaveToFile(File("merged.bmp"));
  EXPECT_EQ(BmpBits(File("merged.bmp")), 8);
}

TEST_F(SampleForm, GradedPaletteAlphaSurvivesPNGAndBMP) {
  WriteFileText(File("graded.png"), GradedPalettePng());
  auto in = Load(File("graded.png"));
  ASSERT_TRUE(in->Bitmap.HasAlphaChannel());
  ASSERT_EQ(in->IO->Params()->SamplesPerPixel(), 1);
  EXPECT_EQ(in->Bitmap.GetAlpha(1, 0), 128);
  TIEBitmap loaded;
  loaded.Assign(&in->Bitmap);
  in->IO->SaveToFile(File("again.png"));
  EXPECT_EQ(PngForm(File("again.png")), std::make_pair(8, 6)); // RGBA: a palette keeps one clear entry only
  ExpectSamePicture(Load(File("again.png"))->Bitmap, loaded);
  in->IO->SaveToFile(File("graded.bmp"));
  EXPECT_EQ(BmpBits(File("graded.bmp")), 32);
  ExpectSamePicture(Load(File("graded.bmp"))->Bitmap, loaded);
}

TEST_F(SampleForm, AOneBitCursorKeepsItsMaskInPNGAndBMP) {
  WriteFileBytes(File("c.cur"), OneBitCursor());
  auto in = Load(File("c.cur"));
  ASSERT_EQ(in->Bitmap.PixelFormat(), ie1g);
  ASSERT_TRUE(in->Bitmap.HasAlphaChannel());
  ASSERT_EQ(in->IO->Params()->BitsPerSample(), 1);
  EXPECT_EQ(in->Bitmap.GetAlpha(0, 0), 0);
  EXPECT_EQ(in->Bitmap.GetAlpha(2, 0), 255);
  TIEBitmap loaded;
  loaded.Assign(&in->Bitmap);
  in->IO->SaveToFile(File("c.png"));
  EXPECT_EQ(PngForm(File("c.png")), std::make_pair(8, 6));
  ExpectSamePicture(Load(File("c.png"))->Bitmap, loaded);
  in->IO->SaveToFile(File("c.bmp"));
  EXPECT_EQ(BmpBits(File("c.bmp")), 32);
  ExpectSamePicture(Load(File("c.bmp"))->Bitmap, loaded);
  // One bit asked for after loading: the caller's form, without alpha.
  in->IO->Params()->SetBitsPerSample(1);
  in->IO->SaveToFile(File("asked.png"));
  EXPECT_EQ(PngForm(File("asked.png")), std::make_pair(1, 0));
  EXPECT_FALSE(Load(File("asked.png"))->Bitmap.HasAlphaChannel());
}

// ---- The mark itself ----

TEST_F(SampleForm, OnlyALoadMarksTheForm) {
  TIEBitmap src;
  FewColours(src, 4, 4, {kRed, kBlue});
  WriteBmpFile(File("m.bmp"), src, 8);
  auto in = Load(File("m.bmp"));
  TIOParams* p = in->IO->Params();
  ASSERT_TRUE(p->SampleFormFromLoad());
  // Copies carry it; saving does not spend it, so the next format widens too.
  TIOParams copy;
  copy.Assign(p);
  EXPECT_TRUE(copy.SampleFormFromLoad());
  in->IO->SaveToFile(File("m.png"));
  EXPECT_TRUE(p->SampleFormFromLoad());
  in->IO->SaveToFile(File("m.ppm"));
  EXPECT_EQ(PnmMagic(File("m.ppm")), "P6");
  // Any setter of the form, the defaults and stored parameters are the caller's.
  p->SetSamplesPerPixel(p->SamplesPerPixel());
  EXPECT_FALSE(p->SampleFormFromLoad());
  copy.SetDefaultParams();
  EXPECT_FALSE(copy.SampleFormFromLoad());
  copy.MarkSampleFormFromLoad();
  TMemoryStream stored;
  p->SaveToStream(&stored);
  stored.SetPosition(0);
  copy.LoadFromStream(&stored);
  EXPECT_FALSE(copy.SampleFormFromLoad());
}

// ---- The rule itself ----

// One image, one form left by a load, one format's room: the form written.
TEST(SampleFormRule, WidensToWhatTheImageHoldsWithinTheRoom) {
  const TIEFormatRoom none{}, palette{.PaletteFrom = 1}, paletteAlpha{.PaletteFrom = 1, .AlphaChannel = true},
      gif{.PaletteFrom = 1, .PaletteAlpha = iepaClearEntry},
      png{.PaletteFrom = 8, .PaletteAlpha = iepaClearEntry, .AlphaChannel = true},
      ico{.PaletteFrom = 1, .PaletteAlpha = iepaMask, .AlphaChannel = true};
  // Pictures: colours (b, g, r) and the alpha of the first pixel (the others opaque).
  const std::vector<TRGB> blackWhite = {{0, 0, 0}, {255, 255, 255}}, twoColours = {kRed, kBlue},
                          fiveColours = {kRed, kBlue, kGreen, kYellow, TRGB{9, 9, 9}},
                          twoGreys = {TRGB{50, 50, 50}, TRGB{200, 200, 200}};
  std::vector<TRGB> manyColours;
  for (int i = 0; i < 300; ++i)
    manyColours.push_back(TRGB{uint8_t(i), uint8_t(i / 2), uint8_t(255 - i / 3)});
  struct TCase {
    const char* What;
    const std::vector<TRGB>* Colours;
    int FirstAlpha;
    int32_t Bits, Samples;
    TIEFormatRoom Room;
    int32_t WantBits, WantSamples;
    bool WantAlpha, WantPalette;
  } cases[] = {
      {"black and white at 1 bit stays", &blackWhite, 255, 1, 1, none, 1, 1, false, false},
      {"two colours at 1 bit, no palette: colour", &twoColours, 255, 1, 1, none, 8, 3, false, false},
      {"two colours at 1 bit in a palette stay", &twoColours, 255, 1, 1, palette, 1, 1, false, true},
      {"two greys at 1 bit, no palette: grey levels", &twoGreys, 255, 1, 1, none, 8, 1, false, false},
      {"two colours and a clear entry: 4 bits", &twoColours, 0, 1, 1, gif, 4, 1, false, true},
      {"five colours at 1 bit: a 4-bit palette", &fiveColours, 255, 1, 1, palette, 4, 1, false, true},
      {"five colours at 4 bits stay", &fiveColours, 255, 4, 1, palette, 4, 1, false, true},
      {"many colours at 8 bits: colour samples", &manyColours, 255, 8, 1, palette, 8, 3, false, false},
      {"many colours at 8 bits, no palette: colour", &manyColours, 255, 8, 1, none, 8, 3, false, false},
      {"binary alpha in a palette without room: a channel", &fiveColours, 0, 8, 1, paletteAlpha, 8, 3, true,
       false},
      {"binary alpha beside an icon's palette stays", &fiveColours, 0, 8, 1, ico, 8, 1, false, true},
      {"partial alpha in an icon: a channel", &fiveColours, 128, 8, 1, ico, 8, 3, true, false},
      {"binary alpha at PNG's 1 bit: a channel", &blackWhite, 0, 1, 1, png, 8, 3, true, false},
      {"binary alpha in PNG's 8-bit palette stays", &fiveColours, 0, 8, 1, png, 8, 1, false, true},
      {"no room for alpha: the colours decide", &fiveColours, 128, 8, 1, none, 8, 3, false, false},
      {"5-bit colour samples: 8 bits", &fiveColours, 255, 5, 3, none, 8, 3, false, false},
      {"8-bit colour samples stay", &fiveColours, 255, 8, 3, none, 8, 3, false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TIEBitmap b;
    b.Allocate(30, 12, ie24RGB);
    for (int32_t y = 0; y < 12; ++y)
      for (int32_t x = 0; x < 30; ++x)
        b.SetPixels_ie24RGB(x, y, (*c.Colours)[size_t(30 * y + x) % c.Colours->size()]);
    if (c.FirstAlpha != 255) b.SetAlpha(0, 0, uint8_t(c.FirstAlpha));
    TIOParams p;
    p.SetBitsPerSample(c.Bits);
    p.SetSamplesPerPixel(c.Samples);
    p.MarkSampleFormFromLoad();
    const TIEWriteForm f = IEWriteForm(&b, &p, c.Room);
    EXPECT_EQ(f.BitsPerSample, c.WantBits);
    EXPECT_EQ(f.SamplesPerPixel, c.WantSamples);
    EXPECT_EQ(f.Alpha, c.WantAlpha);
    if (c.WantSamples == 1) {
      EXPECT_EQ(f.Palette, c.WantPalette);
    }
    EXPECT_EQ(f.Widened, c.WantBits != c.Bits || c.WantSamples != c.Samples || c.WantAlpha);
    // The caller's own form is written as asked.
    p.SetBitsPerSample(c.Bits);
    const TIEWriteForm asked = IEWriteForm(&b, &p, c.Room);
    EXPECT_EQ(asked.BitsPerSample, c.Bits);
    EXPECT_EQ(asked.SamplesPerPixel, c.Samples);
    EXPECT_FALSE(asked.Widened);
  }
}

// ---- Every writer ----

// A 16 x 2 Targa of 16 bits a pixel: 5-bit channels no 8-bit sample form keeps but 8 bits.
TBytes FiveBitTarga() {
  TBytes f(18, 0);
  f[2] = 2, f[12] = 16, f[14] = 2, f[16] = 16, f[17] = 0x20;
  for (int i = 0; i < 32; ++i) {
    const uint16_t v = uint16_t(((i % 32) << 10) | (((i * 7) % 32) << 5) | ((31 - i) % 32));
    f.push_back(uint8_t(v & 0xFF));
    f.push_back(uint8_t(v >> 8));
  }
  return f;
}

// Colour everywhere, alpha where the format keeps it: saved by every writer of the rule from the
// form a load left, each file read back equal (formats without alpha: equal where it is opaque).
TEST_F(SampleForm, LoadedFormsKeepTheirPictureInEveryWriter) {
  // Sources: a 4-bit palette of 16 colours, two colours at 1 bit, a 1-bit cursor with its mask,
  // 5-bit colour channels, an 8-bit palette with a transparent pixel.
  std::vector<TRGB> sixteen;
  for (int i = 0; i < 16; ++i)
    sixteen.push_back(TRGB{uint8_t(i * 13), uint8_t(255 - i * 11), uint8_t(i * 5 + 40)});
  TIEBitmap pal4, two;
  FewColours(pal4, 16, 5, sixteen);
  WriteBmpFile(File("pal4.bmp"), pal4, 4);
  FewColours(two, 9, 3, {kRed, kBlue});
  WriteBmpFile(File("two.bmp"), two, 1);
  WriteFileBytes(File("c.cur"), OneBitCursor());
  WriteFileBytes(File("five.tga"), FiveBitTarga());
  TIEBitmap clear;
  FewColours(clear, 16, 16, {kRed, kGreen, kBlue});
  for (int32_t x = 0; x < 4; ++x)
    clear.SetAlpha(x, 3, 0);
  WriteIcoFile(File("clear.ico"), clear);
  struct TTarget {
    const char* Ext;
    bool Alpha;
  } targets[] = {{"tif", true},  {"gif", true}, {"tga", true}, {"pcx", false},
                 {"jp2", false}, {"png", true}, {"bmp", true}, {"ppm", false}};
  for (const char* source : {"pal4.bmp", "two.bmp", "c.cur", "five.tga", "clear.ico"}) {
    auto in = Load(File(source));
    ASSERT_TRUE(in->IO->Params()->SampleFormFromLoad());
    TIEBitmap loaded;
    loaded.Assign(&in->Bitmap);
    for (const TTarget& t : targets) {
      SCOPED_TRACE(std::string(source) + " as " + t.Ext);
      // Reversible JPEG 2000.
      in->IO->Params()->SetJ2000_Rate(1);
      const std::string out = File(std::string(source) + "." + t.Ext);
      in->IO->SaveToFile(out);
      ASSERT_FALSE(in->IO->Aborting());
      auto back = Load(out);
      if (t.Alpha) {
        ExpectSamePicture(back->Bitmap, loaded);
        continue;
      }
      const TPixels g = PixelsOf(back->Bitmap), w = PixelsOf(loaded);
      ASSERT_EQ(g.Colour.size(), w.Colour.size());
      for (size_t i = 0; i < g.Colour.size(); ++i)
        if (w.Alpha[i] == 255) {
          ASSERT_EQ(g.Colour[i], w.Colour[i]) << "pixel " << i;
        }
    }
  }
}

} // namespace
