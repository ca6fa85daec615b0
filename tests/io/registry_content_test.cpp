// Every registered writer keeps what the image holds: a palette image with transparency, a
// two-colour image at 1 bit, a grey image, an RGB image and an RGBA image, each with the sample
// form a load leaves, saved through every writer of the registry and read back by our reader and
// by ImageMagick (one run for the whole batch). Colours and alpha survive, or the loss is the
// format's own and stands in the table below; nothing is lost silently.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "components/vevozad_io.h"
#include "core/ie_streams.h"
#include "core/settings.h"
#include "io/detect.h"
#include "io/file_formats.h"
#include "io/io_params.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"
#include "support/image_samples.h"
#include "support/temp_files.h"
#include "support/tool_runner.h"
#include "support/use_codecs.h"

namespace {

using namespace pixtest;

constexpr int32_t kW = 12, kH = 6;

// ---- The images ----

struct TSource {
  std::string Name;
  std::unique_ptr<TIEBitmap> Bitmap;
  int32_t Bits = 8, Samples = 3; // the form a load of such a file leaves
};

// Six colours in an ie8p palette; the two top-left pixels transparent.
TSource PaletteImage() {
  const TRGB colours[] = {{20, 30, 200}, {0, 180, 40},   {250, 10, 10},
                          {90, 90, 90},  {10, 220, 230}, {140, 0, 120}};
  auto b = std::make_unique<TIEBitmap>(kW, kH, ie8p);
  for (int i = 0; i < 6; ++i)
    b->SetPalette(i, colours[i]);
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x)
      static_cast<uint8_t*>(b->GetScanLine(y))[x] = uint8_t((x / 2 + y) % 6);
  b->AlphaChannel()->Fill(255);
  b->AlphaChannel()->SetPixels_ie8(0, 0, 0);
  b->AlphaChannel()->SetPixels_ie8(1, 0, 0);
  return {"palette", std::move(b), 8, 1};
}

// Two colours that are not black and white, and two transparent pixels.
TSource TwoColourImage() {
  auto b = RgbBitmap(kW, kH, [](int32_t x, int32_t y) {
    return (x + y) % 3 ? TRGB{40, 200, 230} : TRGB{120, 20, 10};
  });
  b->AlphaChannel()->Fill(255);
  b->AlphaChannel()->SetPixels_ie8(5, 2, 0);
  b->AlphaChannel()->SetPixels_ie8(6, 2, 0);
  return {"twocolour", std::move(b), 1, 1};
}

// Grey levels that no coarser ramp holds.
TSource GreyImage() {
  auto b = std::make_unique<TIEBitmap>(kW, kH, ie8g);
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x)
      static_cast<uint8_t*>(b->GetScanLine(y))[x] = uint8_t(3 + 3 * x + 37 * y);
  return {"grey", std::move(b), 8, 1};
}

TRGB Colour(int32_t x, int32_t y) {
  return TRGB{uint8_t(200 - 9 * x), uint8_t(17 * x + 5 * y), uint8_t(30 + 41 * y)};
}

TSource RgbImage() {
  return {"rgb", RgbBitmap(kW, kH, Colour), 8, 3};
}

// Graded alpha: 0, 255 and levels between.
TSource RgbaImage() {
  auto b = RgbBitmap(kW, kH, Colour);
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x)
      b->AlphaChannel()->SetPixels_ie8(x, y, uint8_t(y == 0 ? 255 : y == 1 ? 0 : 20 * x + 10 * y));
  return {"rgba", std::move(b), 8, 4};
}

std::vector<TSource> Sources() {
  std::vector<TSource> s;
  s.push_back(PaletteImage());
  s.push_back(TwoColourImage());
  s.push_back(GreyImage());
  s.push_back(RgbImage());
  s.push_back(RgbaImage());
  return s;
}

// ---- What a format loses by itself ----

enum TAlphaKept {
  akAll,    // every alpha level
  akBinary, // opaque or transparent: what is below 255 becomes transparent
  akNone    // no alpha at all
};

struct TLoss {
  TAlphaKept Alpha = akAll;
  bool Lossy = false;   // colours within a PSNR, not exact
  bool Bilevel = false; // black and white only
  bool Matte = false;   // colour under partial alpha is stored composed over white: it rounds
  const char* Why = "";
  bool RefusesPalette = false;   // an ie8p bitmap is refused ("Unsupported pixel format")
  bool NotByImageMagick = false; // ImageMagick 6 reads none of these files
};

// The formats that lose something by themselves; the others keep everything.
const std::map<TIOFileType, TLoss>& ExpectedLosses() {
  static const std::map<TIOFileType, TLoss> t = {
      {iofJPEG, {akNone, true, false, false, "lossy coding, no alpha"}},
      {iofWBMP, {akNone, false, true, false, "black and white only, no alpha"}},
      {iofPCX, {akNone, false, false, false, "no alpha"}},
      {iofDCX, {akNone, false, false, false, "PCX pages: no alpha"}},
      {iofPXM, {akNone, false, false, false, "binary PBM/PGM/PPM: no alpha"}},
      {iofBMP, {akNone, false, false, false, "alpha only with BMP_HandleTransparency, off by default"}},
      {iofGIF,
       {akBinary, false, false, false, "one transparent table entry: partial alpha becomes transparent"}},
      {iofJP2,
       {akNone, false, false, false,
        "written reversibly here; alpha is merged onto white (our reader takes no alpha component)"}},
      {iofJ2K,
       {akNone, false, false, false,
        "written reversibly here; a code stream has no alpha: merged onto white"}},
      {iofDICOM,
       {akNone, false, false, false,
        "no alpha; grey, RGB and float bitmaps only; ImageMagick 6 reads none of our files (dcmtk does, see "
        "the "
        "DICOM tests)",
        true, true}},
      {iofPSD,
       {akAll, false, false, true,
        "the merged image is stored over white: colour under partial alpha rounds"}},
      {iofDDS, {akNone, false, false, false, "alpha is composed over white unless it sits in ie32RGB's fourth bytes"}},
      {iofHDP,
       {akNone, true, false, false,
        "lossy by default (HDP_ImageQuality 0.9); alpha composed over white as for DDS; ImageMagick 6 reads it "
        "only through a delegate",
        false, true}},
  };
  return t;
}

TLoss LossOf(TIOFileType T) {
  const auto& t = ExpectedLosses();
  const auto i = t.find(T);
  return i == t.end() ? TLoss{} : i->second;
}

// ---- Comparing ----

struct TRgba {
  std::vector<uint8_t> Px; // r, g, b, a
  int32_t W = 0, H = 0;
};

TRgba RgbaOf(TIEBitmap& B) {
  TIEBitmap c;
  c.Assign(&B);
  // The samples as stored, not through a display window a reader set (DICOM).
  c.SetBlackValue(0);
  c.SetWhiteValue(0);
  c.SetPixelFormat(ie24RGB);
  return {RgbaBytes(c), c.Width(), c.Height()};
}

// What is wrong with Got against the source under Loss; empty when nothing.
std::string Differences(const TRgba& Want, const TRgba& Got, const TLoss& Loss) {
  if (Got.W != Want.W || Got.H != Want.H || Got.Px.size() != Want.Px.size())
    return "size " + std::to_string(Got.W) + " x " + std::to_string(Got.H);
  std::string out;
  std::vector<uint8_t> a, b; // opaque pixels, for the lossy formats
  for (size_t i = 0; i < Want.Px.size(); i += 4) {
    const uint8_t wa = Want.Px[i + 3], ga = Got.Px[i + 3];
    const uint8_t expectA = Loss.Alpha == akAll ? wa : Loss.Alpha == akBinary ? (wa == 255 ? 255 : 0) : 255;
    if (ga != expectA && out.size() < 400)
      out += "pixel " + std::to_string(i / 4) + " alpha " + std::to_string(ga) + " not " +
             std::to_string(expectA) + "; ";
    // Colours count where the source shows them and the file keeps them shown.
    const bool shown = Loss.Alpha == akAll ? wa > 0 : wa == 255;
    if (!shown || Loss.Bilevel) continue;
    if (Loss.Lossy) {
      a.insert(a.end(), Want.Px.begin() + int64_t(i), Want.Px.begin() + int64_t(i) + 3);
      b.insert(b.end(), Got.Px.begin() + int64_t(i), Got.Px.begin() + int64_t(i) + 3);
      continue;
    }
    // Taking white back out of a colour stored over it multiplies its rounding by 255 / alpha.
    const int32_t slack = Loss.Matte && wa < 255 ? 255 / wa + 1 : 0;
    for (int k = 0; k < 3; ++k)
      if (std::abs(int(Got.Px[i + k]) - int(Want.Px[i + k])) > slack && out.size() < 400) {
        out += "pixel " + std::to_string(i / 4) + " colour " + std::to_string(Got.Px[i]) + "," +
               std::to_string(Got.Px[i + 1]) + "," + std::to_string(Got.Px[i + 2]) + " not " +
               std::to_string(Want.Px[i]) + "," + std::to_string(Want.Px[i + 1]) + "," +
               std::to_string(Want.Px[i + 2]) + "; ";
        break;
      }
  }
  if (Loss.Lossy && !a.empty() && Psnr(a, b) < 30) out += "PSNR " + std::to_string(Psnr(a, b));
  return out;
}

class RegistryContent : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(fTempDir.Ok());
    fTempDir.UseAsConfigHome();
    fHooks = IEDetectionHooks();
    UseCodecs();
  }
  void TearDown() override {
    IEDetectionHooks() = fHooks;
    RegisterFileFormats();
  }
  TTempDir fTempDir{"pixmora-content"};
  TIEDetectionHooks fHooks;
};

// One file written: its path, the source and the format.
struct TWritten {
  std::string File;
  const TSource* Source;
  const TIEFileFormatInfo* Format;
};

// Saves a copy of the source with the sample form a load of such a file leaves in the
// parameters: through the I/O component, as a program does, or through the registry's writer
// where the component has no saver of its own (icons).
bool WriteThrough(const TIEFileFormatInfo* E, TSource& S, const std::string& File, std::string& Error) {
  TIEBitmap copy;
  copy.Assign(S.Bitmap.get());
  auto io = TVevozAdIO::CreateFromBitmap(&copy);
  TIOParams* p = io->Params();
  p->SetBitsPerSample(S.Bits);
  p->SetSamplesPerPixel(S.Samples);
  p->MarkSampleFormFromLoad();
  // JPEG 2000 reversibly (its default rate codes with loss); JPEG at its best, the colours at
  // full resolution, for pictures this small and sharp.
  p->SetJ2000_Rate(1);
  p->SetJPEG_Quality(100);
  p->SetJPEG_CromaSubsampling(ioJPEG_NONE);
  try {
    if (E->FileType == iofICO) {
      bool aborting = false;
      TProgressRec rec;
      IEInitProgressRecNoEvent(&aborting, false, rec);
      TIEWideFileStream f(File, fmCreate);
      E->WriteFunction(&f, &copy, p, rec);
      if (aborting) Error = "aborted";
      return !aborting;
    }
    io->SaveToFile(File, E->FileType);
  } catch (const EIEException& e) {
    Error = e.what();
    return false;
  }
  if (io->Aborting()) Error = "aborted";
  return !io->Aborting();
}

} // namespace

TEST_F(RegistryContent, EveryWriterKeepsColoursAndAlphaOrLosesWhatItsFormatCannotHold) {
  ASSERT_TRUE(HaveTool("convert")) << "ImageMagick's convert is needed";
  std::vector<TSource> sources = Sources();
  std::vector<TWritten> written;
  for (const TIEFileFormatInfo* e : GetGlobalSettings()->FileFormats()) {
    if (!e || !e->WriteFunction || IEHasPlaceholderWriter(e)) continue;
    // Raw bitmaps do not describe themselves (their own tests round-trip them).
    if (e->FileType == iofBMPRAW) continue;
    for (TSource& s : sources) {
      SCOPED_TRACE(e->FullName + " " + s.Name);
      const std::string file = fTempDir.File(s.Name + "." + IEGetFirstExtension(e));
      std::string error;
      const bool ok = WriteThrough(e, s, file, error);
      if (LossOf(TIOFileType(e->FileType)).RefusesPalette && s.Bitmap->PixelFormat() == ie8p) {
        EXPECT_FALSE(ok);
        EXPECT_EQ(error, "Unsupported pixel format");
        continue;
      }
      ASSERT_TRUE(ok) << error;
      written.push_back({file, &s, e});
    }
  }
  // ImageMagick reads the first image of every file, all in one run.
  std::vector<std::string> args = {"convert"};
  for (size_t i = 0; i < written.size(); ++i) {
    if (LossOf(TIOFileType(written[i].Format->FileType)).NotByImageMagick) continue;
    // Targa has no signature ImageMagick goes by: it is named.
    const std::string prefix = written[i].Format->FileType == iofTGA ? "tga:" : "";
    args.insert(args.end(), {prefix + written[i].File + "[0]", "-depth", "8", "-write",
                             "rgba:" + fTempDir.File("im-" + std::to_string(i) + ".rgba"), "+delete"});
  }
  args.insert(args.end(), {"xc:none", "null:"});
  const TToolResult im = RunTool(args);
  EXPECT_TRUE(im.Ok()) << im.Describe();
  for (size_t i = 0; i < written.size(); ++i) {
    const TWritten& w = written[i];
    SCOPED_TRACE(w.Format->FullName + " " + w.Source->Name + " (" +
                 LossOf(TIOFileType(w.Format->FileType)).Why + ")");
    const TRgba want = RgbaOf(*w.Source->Bitmap);
    const TLoss loss = LossOf(TIOFileType(w.Format->FileType));
    TIEBitmap ours;
    TIOParams p;
    // DICOM stretches the contrast for display unless told to keep the stored samples.
    p.SetDICOM_Range(iedrSetBlackWhite);
    ASSERT_TRUE(ours.Read(w.File, &p));
    EXPECT_EQ(Differences(want, RgbaOf(ours), loss), "") << "read by us";
    if (loss.NotByImageMagick) continue;
    const TBytes raw = ReadFileBytes(fTempDir.File("im-" + std::to_string(i) + ".rgba"));
    const TRgba theirs{std::vector<uint8_t>(raw.begin(), raw.end()), raw.size() == want.Px.size() ? kW : 0,
                       kH};
    EXPECT_EQ(Differences(want, theirs, loss), "") << "read by ImageMagick";
  }
}
