// Metafiles rendered into the single-image component: the rendered size and its limits, the
// background and its transparency, the file and stream forms, the general loader and the
// parameters-only reader.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/metafile.h"
#include "bitmap/tmetafile.h"
#include "components/vevozad_io.h"
#include "core/settings.h"
#include "platform/rtl/errors.h"
#include "io/io_params.h"
#include "platform/rtl/streams.h"
#include "support/gui_app.h"
#include "support/memory_stream.h"
#include "support/temp_files.h"
#include "support/use_codecs.h"
#include "support/wmf_records.h"

namespace {

using pixtest::Emf;
using pixtest::RedRectangleWmf;

// Fixture for tests that change process-wide settings: the two size limits and the background
// colour are read before the test body and put back after it, so a test may set them freely. A new
// test that changes another global setting has to add it to both SetUp and TearDown. The temporary
// directory belongs to the single test.
class MetafileImport : public pixtest::TGuiSuite<"metafile_import_test"> {
protected:
  void SetUp() override {
    pixtest::UseCodecs();
    TIEGlobalSettings* s = GetGlobalSettings();
    fMatrix = s->MaxImageEMFMatrixSize();
    fSide = s->MaxImageEMFSize();
    fBackground = s->EMFBackgroundColor();
  }
  // GoogleTest runs this even when an ASSERT ends the body early, which is why the restoring is
  // here and not at the end of the tests.
  void TearDown() override {
    TIEGlobalSettings* s = GetGlobalSettings();
    s->SetMaxImageEMFMatrixSize(fMatrix);
    s->SetMaxImageEMFSize(fSide);
    s->SetEMFBackgroundColor(fBackground);
  }
  // The TRGB literals compared with this list blue first: TRGB{255, 0, 0} is blue, the same colour
  // as TColor(0xFF0000).
  static TRGB At(TVevozAdIO& io, int32_t x, int32_t y) { return io.IEBitmap()->GetPixels_ie24RGB(x, y); }
  // Leaves some tolerance around pure red, so the drawing is recognised without demanding an exact
  // value.
  static bool Red(TRGB c) { return c.r > 200 && c.g < 60 && c.b < 60; }

  int32_t fMatrix = 0, fSide = 0;
  TColor fBackground = clNone;
  pixtest::TTempDir fDir{"pixmora-metafile"};
};

// The pixel limit keeps the proportions. In the first case 40000 x 30000 is far above 16,000,000
// pixels; at 4:3 the width becomes sqrt(16,000,000 * 4 / 3) = 4618.8 and the height
// sqrt(16,000,000 * 3 / 4) = 3464.1, both cut to whole pixels. In the taller case 2000 x 20000 is
// 40,000,000 pixels and passes that limit, but the side of 20000 is brought to 8000, and the width
// shrinks by the same 0.4 to 800.
TEST_F(MetafileImport, RenderedSizeAndItsLimits) {
  struct TCase {
    int32_t MW, MH, W, H;
    bool AR;
    int32_t Matrix, Side, ExpectW, ExpectH;
  } cases[] = {
      {4000, 3000, 40000, 30000, true, 16000000, 10000, 4618, 3464}, // the pixel limit alone
      {4000, 3000, -1, -1, true, 64000000, 8000, 4000, 3000},         // own size
      {4000, 3000, 200, 200, true, 64000000, 8000, 200, 150},         // fitted
      {4000, 3000, 200, 200, false, 64000000, 8000, 200, 200},        // stretched
      {4000, 3000, -1, 300, true, 64000000, 8000, 400, 300},          // a side follows the other
      {100, 1000, 2000, 20000, false, 64000000, 8000, 800, 8000},     // the side limit, taller
      {1000, 100, 20000, 2000, false, 64000000, 8000, 8000, 800},     // the side limit, wider
  };
  for (const TCase& c : cases) {
    // The size function takes no limits as arguments, so those of the case must be in the global
    // settings before the call.
    GetGlobalSettings()->SetMaxImageEMFMatrixSize(c.Matrix);
    GetGlobalSettings()->SetMaxImageEMFSize(c.Side);
    int32_t w = 0, h = 0;
    IECalcMetafileSize(c.MW, c.MH, c.W, c.H, w, h, c.AR);
    EXPECT_EQ(w, c.ExpectW) << c.MW << "x" << c.MH << " at " << c.W << "x" << c.H;
    EXPECT_EQ(h, c.ExpectH) << c.MW << "x" << c.MH << " at " << c.W << "x" << c.H;
  }
}

TEST_F(MetafileImport, FourFormsDrawThePictureOnItsBackground) {
  const std::vector<uint8_t> wmf = RedRectangleWmf(true);
  const std::string file = fDir.File("red.wmf");
  ASSERT_TRUE(pixtest::WriteFileBytes(file, wmf.data(), wmf.size()));
  // The import calls below pass clNone or no colour at all, so the blue they are checked for can
  // come only from this setting.
  GetGlobalSettings()->SetEMFBackgroundColor(TColor(0xFF0000)); // blue (0x00BBGGRR)
  struct TCase {
    const char* What;
    std::function<bool(TVevozAdIO&)> Import;
    int32_t W, H;
    // Expected name without its directory, which differs from run to run; empty where the picture
    // did not come from a file name given to the component.
    const char* FileName;
  } cases[] = {
      {"file, own size", [&](TVevozAdIO& io) { return io.ImportMetafile(file, -1, -1, false, clNone, true); }, 100, 100,
       "red.wmf"},
      {"stream, twice the size",
       [&](TVevozAdIO& io) {
         // The stream ends with the lambda, before the picture is checked, so the import has to be
         // finished with it on return.
         TMemoryStream s;
         pixtest::SetStreamBytes(s, wmf);
         return io.ImportMetafile(&s, 200, 200, false, clNone, true);
       },
       200, 200, ""},
      {"a metafile object",
       [&](TVevozAdIO& io) {
         TIEMetafile m(file);
         return io.ImportMetafile(&m, 50, -1, false, clNone, true);
       },
       50, 50, ""},
      {"the general loader", [&](TVevozAdIO& io) { return io.LoadFromFile(file, false); }, 100, 100, "red.wmf"},
  };
  for (const TCase& c : cases) {
    // A new component for each case, so that no size, type or file name is left over from the case
    // before.
    TVevozAdIO io;
    ASSERT_TRUE(c.Import(io)) << c.What << ": " << io.LastError();
    EXPECT_FALSE(io.Aborting());
    ASSERT_EQ(io.IEBitmap()->Width(), c.W) << c.What;
    ASSERT_EQ(io.IEBitmap()->Height(), c.H) << c.What;
    EXPECT_EQ(io.IEBitmap()->PixelFormat(), ie24RGB) << c.What;
    // The rectangle covers 20 .. 60 of 100 in both directions.
    EXPECT_TRUE(Red(At(io, c.W * 40 / 100, c.H * 40 / 100))) << c.What;
    // A point at 10% and 80% lies outside the rectangle at every rendered size: (10, 80) at 100 x
    // 100, (5, 40) at 50 x 50.
    EXPECT_EQ(At(io, c.W * 10 / 100, c.H * 80 / 100), (TRGB{255, 0, 0})) << c.What;
    TIOParams* p = io.Params();
    EXPECT_EQ(p->FileType(), iofWMF) << c.What;
    EXPECT_EQ(p->Width(), c.W);
    // The original size is the rendered one, not the metafile's own: the stream case reports 200
    // although the picture is 100 high.
    EXPECT_EQ(p->OriginalHeight(), c.H);
    EXPECT_EQ(p->BitsPerSample(), 8);
    EXPECT_EQ(p->SamplesPerPixel(), 3);
    EXPECT_EQ(p->ImageCount(), 1);
    EXPECT_EQ(std::filesystem::path(p->FileName()).filename().string(), c.FileName) << c.What;
  }
}

TEST_F(MetafileImport, TransparentBackgroundAndEmptyRequests) {
  TIEMetafile m(fDir.File("none.wmf"));
  TVevozAdIO io;
  // The background goes transparent; the drawing stays opaque.
  {
    TMemoryStream s;
    pixtest::SetStreamBytes(s, Emf(-1, {39, 24, 1, 0, 0x0000FF, 0, 37, 12, 1, 38, 28, 2, 5, 0, 0, 0, 37, 12, 2, 43, 24, 20, 10,
                                      60, 40}));
    // The size -1, -1 asks for the metafile's own. The stream carries no file name, so the EMF
    // type checked below has to come from the data.
    ASSERT_TRUE(io.ImportMetafile(&s, -1, -1, true, TColor(0xFFFFFF), true)) << io.LastError();
    ASSERT_TRUE(io.IEBitmap()->HasAlphaChannel());
    EXPECT_EQ(io.Params()->FileType(), iofEMF);
    TIEBitmap* a = io.IEBitmap()->AlphaChannel();
    EXPECT_EQ(a->GetPixels_ie8(40, 25), 255);
    EXPECT_EQ(a->GetPixels_ie8(5, 5), 0);
    // Transparency is kept in the alpha channel alone; the pixel under it still holds the white
    // that was passed.
    EXPECT_EQ(At(io, 5, 5), (TRGB{255, 255, 255}));
  }
  // A size of nothing asked: no image, but no failure either; an empty metafile fails.
  EXPECT_FALSE(io.ImportMetafile(&m, 0, 0, false, clNone, true));
  // No such file was written. Constructing the object does not throw; the failure appears at the
  // import, as Aborting with a message.
  TIEMetafile wmf(fDir.File("none.wmf"));
  EXPECT_FALSE(io.ImportMetafile(&wmf, 10, 10, false, clNone, true));
  EXPECT_TRUE(io.Aborting());
  EXPECT_FALSE(io.LastError().empty());
}

TEST_F(MetafileImport, ParametersWithoutRendering) {
  struct TCase {
    std::vector<uint8_t> Bytes;
    int32_t FileType, W, H;
  } cases[] = {{RedRectangleWmf(false), iofWMF, 100, 100}, {Emf(-1), iofEMF, 100, 50}};
  for (const TCase& c : cases) {
    TVevozAdIO io;
    TMemoryStream s;
    pixtest::SetStreamBytes(s, c.Bytes);
    // With iofUnknown the type is found from the bytes. The WMF here is the plain form, without
    // the placeable header, and still gives 100 x 100.
    ASSERT_TRUE(io.ParamsFromStream(&s, iofUnknown)) << io.LastError();
    EXPECT_EQ(io.Params()->FileType(), c.FileType);
    EXPECT_EQ(io.Params()->Width(), c.W);
    EXPECT_EQ(io.Params()->Height(), c.H);
    // A bitmap still without width shows that the parameters were read without drawing anything.
    EXPECT_EQ(io.IEBitmap()->Width(), 0);
  }
}

// The rectangle overruns the metafile's edges so that red reaches the limit of the drawn area,
// which makes the clipping visible. From 10, 199 columns end at x = 208 and 99 rows at y = 108;
// column 209 and row 109 must stay white.
TEST_F(MetafileImport, MergeDrawsOverThePictureClippedToOnePixelLess) {
  // 100 x 50 with a red rectangle running past its right and bottom edges.
  const std::vector<uint8_t> emf =
      Emf(-1, {39, 24, 1, 0, 0x0000FF, 0, 37, 12, 1, 38, 28, 2, 5, 0, 0, 0, 37, 12, 2, 43, 24, 0, 0, 130, 80});
  const std::string file = fDir.File("wide.emf");
  ASSERT_TRUE(pixtest::WriteFileBytes(file, emf.data(), emf.size()));
  TVevozAdIO io;
  io.IEBitmap()->Allocate(300, 150, ie24RGB);
  io.IEBitmap()->Fill(double(0xFFFFFF)); // white
  int32_t finished = 0;
  // Counts the notifications of the three merges below: one that draws, one with nothing to draw
  // and one that fails.
  io.OnFinishWork = [&](TObject*) { ++finished; };
  // (-1, 100): the width follows, 200 x 100, drawn over 199 x 99 pixels from (10, 10).
  io.MergeMetafile(file, 10, 10, -1, 100);
  EXPECT_FALSE(io.Aborting()) << io.LastError();
  EXPECT_TRUE(Red(At(io, 10, 10)));
  EXPECT_TRUE(Red(At(io, 208, 108)));
  EXPECT_EQ(At(io, 209, 50), (TRGB{255, 255, 255}));
  EXPECT_EQ(At(io, 50, 109), (TRGB{255, 255, 255}));
  EXPECT_EQ(At(io, 9, 50), (TRGB{255, 255, 255}));
  // Nothing asked, nothing drawn; an unreadable file fails.
  io.MergeMetafile(file, 0, 0, 0, 100);
  EXPECT_FALSE(io.Aborting());
  io.MergeMetafile(fDir.File("none.emf"), 0, 0, 10, 10);
  EXPECT_TRUE(io.Aborting());
  // Both later calls were placed at (0, 0), so a white pixel there shows that neither drew.
  EXPECT_EQ(At(io, 0, 0), (TRGB{255, 255, 255}));
  EXPECT_EQ(finished, 3) << "every call ends with its finish notification";
}

TEST_F(MetafileImport, MetafileObjectDrawsTheSamePixelsAsTheStream) {
  const std::vector<uint8_t> emf =
      Emf(-1, {39, 24, 1, 0, 0x00FF00, 0, 37, 12, 1, 38, 28, 2, 5, 0, 0, 0, 37, 12, 2, 43, 24, 15, 5, 90, 45});
  struct TCase {
    const char* What;
    std::vector<uint8_t> Bytes;
    int32_t W, H;
    bool AR;
    int32_t FileType;
  } cases[] = {
      {"placeable WMF, own size", RedRectangleWmf(true), -1, -1, true, iofWMF},
      {"plain WMF, stretched", RedRectangleWmf(false), 130, 70, false, iofWMF},
      {"EMF, fitted", emf, 300, 300, true, iofEMF},
      {"EMF, a side following the other", emf, -1, 31, true, iofEMF},
  };
  for (const TCase& c : cases) {
    // Two components keep both results alive for the comparison. The background passed is yellow,
    // which differs from the red and green drawings.
    TVevozAdIO byStream, byObject;
    TMemoryStream s;
    pixtest::SetStreamBytes(s, c.Bytes);
    ASSERT_TRUE(byStream.ImportMetafile(&s, c.W, c.H, false, TColor(0x00FFFF), c.AR)) << c.What;
    // Loaded anew for each case because the import changes the object's size.
    TMetafile m;
    m.LoadFromBytes(c.Bytes.data(), int64_t(c.Bytes.size()));
    EXPECT_EQ(m.Enhanced(), c.FileType == iofEMF) << c.What;
    ASSERT_TRUE(byObject.ImportMetafile(&m, c.W, c.H, false, TColor(0x00FFFF), c.AR))
        << c.What << ": " << byObject.LastError();
    TIEBitmap* a = byStream.IEBitmap();
    TIEBitmap* b = byObject.IEBitmap();
    // The pixel loop takes its bounds from the stream's bitmap and reads both, so unequal sizes
    // must stop the test first.
    ASSERT_EQ(b->Width(), a->Width()) << c.What;
    ASSERT_EQ(b->Height(), a->Height()) << c.What;
    EXPECT_EQ(b->PixelFormat(), ie24RGB) << c.What;
    EXPECT_FALSE(b->HasAlphaChannel()) << c.What;
    // Differences are counted, so a mismatch gives one failure with a total instead of one for
    // every pixel.
    int64_t differ = 0;
    for (int32_t y = 0; y < a->Height(); ++y)
      for (int32_t x = 0; x < a->Width(); ++x) differ += At(byStream, x, y) == At(byObject, x, y) ? 0 : 1;
    EXPECT_EQ(differ, 0) << c.What;
    // The object takes the rendered size; the parameters are those of the other forms.
    EXPECT_EQ(m.Width(), b->Width()) << c.What;
    // For the fitted EMF, 100 x 50 asked into 300 x 300 becomes 300 x 150, and the object then
    // reports that size.
    EXPECT_EQ(m.Height(), b->Height()) << c.What;
    EXPECT_EQ(byObject.Params()->FileType(), c.FileType) << c.What;
    EXPECT_EQ(byObject.Params()->Width(), b->Width()) << c.What;
    EXPECT_EQ(byObject.Params()->OriginalHeight(), b->Height()) << c.What;
    EXPECT_EQ(byObject.Params()->FileName(), "") << c.What;
  }
}

TEST_F(MetafileImport, MetafileObjectSizesKeyAndFailures) {
  // 100 x 50: a rectangle of exactly the key colour (red 3, green 2, blue 1) and one of the other
  // forms' key (red 255, green 254, blue 253).
  const std::vector<uint8_t> emf = Emf(-1, {39, 24, 1, 0, 0x010203, 0, 37, 12, 1, 38, 28, 2, 5, 0, 0, 0, 37, 12, 2,
                                            43, 24, 10, 10, 40, 40, 40, 12, 1, 39, 24, 1, 0, 0xFDFEFF, 0, 37, 12, 1,
                                            43, 24, 50, 10, 80, 40});
  TMetafile m;
  m.LoadFromBytes(emf.data(), int64_t(emf.size()));
  EXPECT_EQ(m.Width(), 100);
  EXPECT_EQ(m.Height(), 50);
  EXPECT_GT(m.MMWidth(), 0);
  EXPECT_EQ(m.Bytes(), emf);
  TVevozAdIO io;
  // Transparency goes by colour here: a pixel that ends up exactly in the key colour becomes
  // transparent, whether it is background or drawn.
  ASSERT_TRUE(io.ImportMetafile(&m, -1, -1, true, TColor(0xFF0000), true)) << io.LastError();
  ASSERT_TRUE(io.IEBitmap()->HasAlphaChannel());
  TIEBitmap* a = io.IEBitmap()->AlphaChannel();
  EXPECT_EQ(a->GetPixels_ie8(5, 5), 0) << "background";
  EXPECT_EQ(At(io, 5, 5), (TRGB{255, 0, 0})) << "the background colour stays under the transparency";
  EXPECT_EQ(a->GetPixels_ie8(25, 25), 0) << "a drawn pixel of exactly the key colour";
  EXPECT_EQ(a->GetPixels_ie8(65, 25), 255) << "the other forms' key is an ordinary colour here";
  EXPECT_EQ(At(io, 65, 25), (TRGB{253, 254, 255}));

  // A zero side, either one, returns False without Aborting (the object form of the other
  // importers keeps the metafile's own size then).
  TVevozAdIO zero;
  EXPECT_FALSE(zero.ImportMetafile(&m, 0, 200, false, clNone, true));
  EXPECT_FALSE(zero.ImportMetafile(&m, 200, 0, false, clNone, true));
  EXPECT_FALSE(zero.Aborting());
  ASSERT_TRUE(pixtest::WriteFileBytes(fDir.File("own.emf"), emf.data(), emf.size()));
  TIEMetafile ie(fDir.File("own.emf"));
  // If the zero were treated like -1, the width would follow the height: 200 * 100 / 50 = 400. The
  // 100 checked below is the metafile's own width.
  EXPECT_TRUE(zero.ImportMetafile(&ie, 0, 200, false, clNone, true)) << zero.LastError();
  EXPECT_EQ(zero.IEBitmap()->Width(), 100);

  // An empty object fails with Aborting; bytes that are not a metafile are refused at load.
  TMetafile empty;
  EXPECT_TRUE(empty.Empty());
  EXPECT_FALSE(zero.ImportMetafile(&empty, 10, 10, false, clNone, true));
  EXPECT_TRUE(zero.Aborting());
  const std::vector<uint8_t> cut(emf.begin(), emf.begin() + 40);
  const uint8_t text[] = "not a metafile at all";
  // A failed load also drops the picture the object held before: it is empty afterwards, with
  // width 0.
  EXPECT_THROW(m.LoadFromBytes(cut.data(), int64_t(cut.size())), EIEException);
  EXPECT_TRUE(m.Empty());
  EXPECT_EQ(m.Width(), 0);
  EXPECT_THROW(m.LoadFromBytes(text, sizeof text), EIEException);
  // Unlike the TIEMetafile constructor, which accepts a missing file, loading one here throws.
  EXPECT_THROW(m.LoadFromFile(fDir.File("none.wmf")), EIEException);
  TMemoryStream s;
  pixtest::SetStreamBytes(s, RedRectangleWmf(false));
  // After the refused loads the same object takes a new metafile, and Enhanced follows the new
  // data.
  m.LoadFromStream(&s);
  EXPECT_FALSE(m.Enhanced());
  EXPECT_EQ(m.Width(), 100);
}

} // namespace
