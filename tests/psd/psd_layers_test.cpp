// The Photoshop layer records as layer objects, and the registry read that composes a document
// without a merged image once the library has started.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "bitmap/bitmap.h"
#include "codecs/codecs_register.h"
#include "codecs/psd.h"
#include "core/ie_streams.h"
#include "library/init.h"
#include "library/services_testing.h"
#include "io/file_formats.h"
#include "io/io_params.h"
#include "components/vevozad_io.h"
#include "layers/image_layer.h"
#include "layers/psd_layers.h"
#include "layers/text_layer.h"
#include "platform/rtl/streams.h"
#include "support/image_samples.h"
#include "support/temp_files.h"
#include "support/tool_runner.h"
#include "view/vevozad_view.h"

namespace {

namespace fs = std::filesystem;
using pixtest::PixelBytes;

std::string ReadFile(const fs::path& P) {
  std::ifstream f(P, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// The layer records of a document; Params (when given) gets the document's parameters.
TPSDLayerList ReadLayers(const std::string& Bytes, TIOParams* Params = nullptr) {
  TIEMemStream s(const_cast<char*>(Bytes.data()), int64_t(Bytes.size()));
  TIEBitmap bitmap;
  TIOParams own;
  TPSDLayerList layers;
  bool aborting = false;
  TProgressRec p;
  p.Aborting = &aborting;
  ReadPSDStream(&s, &bitmap, Params ? Params : &own, &layers, true, p);
  EXPECT_FALSE(aborting);
  return layers;
}

// What a record says besides its pixels.
auto Fields(const TPSDLayer& L) {
  return std::make_tuple(L.Name, L.PosX, L.PosY, L.Width, L.Height, L.Filter, L.Opacity, L.Operation, L.Visible,
                         L.Cropped, L.IsMask);
}

TEST(PsdLayers, ReadRecordsRoundTripThroughImageLayers) {
  bool sawMask = false, sawHidden = false, sawBlend = false, sawOpacity = false, sawClipped = false;
  for (const auto& e : fs::recursive_directory_iterator(fs::path(PIXMORA_TESTDATA) / "psd")) {
    if (!e.is_regular_file()) continue;
    SCOPED_TRACE(e.path().string());
    TPSDLayerList records = ReadLayers(ReadFile(e.path()));
    for (TPSDLayer& r : records) {
      const auto fields = Fields(r);
      TIEBitmap* pixels = r.Bitmap;
      ASSERT_NE(pixels, nullptr);
      sawMask |= r.IsMask;
      sawHidden |= !r.Visible && !r.IsMask;
      sawBlend |= r.Operation != ielNormal;
      sawOpacity |= r.Opacity < 1;
      sawClipped |= !r.Cropped && !r.IsMask;
      // The layer takes the record's own bitmap and shows it at its own size.
      std::unique_ptr<TIEImageLayer> layer = PSDLayerFromRecord(r);
      EXPECT_EQ(layer->Bitmap(), pixels);
      EXPECT_EQ(r.Bitmap, nullptr);
      EXPECT_EQ(r.Owned, nullptr);
      EXPECT_TRUE(layer->IsOriginalSize());
      // Back as the writer sees it: the same properties, the layer's bitmap lent.
      TPSDLayer back = PSDRecordFromLayer(layer.get());
      EXPECT_EQ(Fields(back), fields);
      EXPECT_EQ(back.Bitmap, pixels);
      EXPECT_EQ(back.Owned, nullptr);
      // A record that only points to its pixels gives its layer a copy.
      std::unique_ptr<TIEImageLayer> copy = PSDLayerFromRecord(back);
      EXPECT_NE(copy->Bitmap(), pixels);
      EXPECT_EQ(PixelBytes(*copy->Bitmap()), PixelBytes(*pixels));
      EXPECT_EQ(Fields(PSDRecordFromLayer(copy.get())), fields);
    }
  }
  // The samples hold every property the reader sets.
  EXPECT_TRUE(sawMask && sawHidden && sawBlend && sawOpacity && sawClipped);
}

TEST(PsdLayers, OtherKindsAreDrawnIntoPixelsTheRecordOwns) {
  TVevozAdView v;
  const int32_t t = v.LayersAdd(ielkText, 20, 4, 24, 14);
  auto* text = dynamic_cast<TIETextLayer*>(v.GetLayer(t));
  ASSERT_NE(text, nullptr);
  text->SetText("Hi");
  text->SetName("Words");
  text->SetOpacity(0.5);
  const TPSDLayer r = PSDRecordFromLayer(text);
  ASSERT_NE(r.Owned, nullptr);
  EXPECT_EQ(r.Bitmap, r.Owned.get());
  EXPECT_FALSE(r.Bitmap->IsEmpty());
  EXPECT_EQ(r.Name, "Words");
  EXPECT_EQ(r.Opacity, 0.5);
  EXPECT_EQ(text->Kind(), ielkText); // the view's layer stays what it was
  // The text itself is drawn (without the application's GUI object, by the font engine): some
  // pixels carry the font colour, opaque, and some are left clear around the glyphs.
  ASSERT_TRUE(r.Bitmap->HasAlphaChannel());
  int32_t inked = 0, clear = 0;
  for (int32_t y = 0; y < r.Bitmap->Height(); ++y)
    for (int32_t x = 0; x < r.Bitmap->Width(); ++x) {
      const uint8_t a = r.Bitmap->AlphaChannel()->GetPixels_ie8(x, y);
      inked += a == 255 && r.Bitmap->GetPixels_ie24RGB(x, y) == TRGB{0, 0, 0};
      clear += a == 0;
    }
  EXPECT_GT(inked, 4);
  EXPECT_GT(clear, 4);
}

// Two layers over a half-transparent 12 x 8 background, written without a merged image.
std::string DocumentWithoutMergedImage() {
  TVevozAdView v;
  v.GetIEBitmap()->Assign(pixtest::RgbBitmap(12, 8, [](int32_t x, int32_t y) {
                            return TRGB{uint8_t(x * 20), uint8_t(y * 30), 7};
                          }).get());
  pixtest::FillPixelBytes(*v.GetIEBitmap()->AlphaChannel(), [n = 0]() mutable { return uint8_t(n++ * 3); });
  const int32_t a = v.LayersAdd(pixtest::RgbBitmap(5, 4, [](int32_t, int32_t) { return TRGB{200, 10, 90}; }).get(),
                                3, 2, true);
  v.GetLayer(a)->SetOpacity(0.5);
  v.GetLayer(a)->SetOperation(ielMul);
  v.LayersAdd(pixtest::RgbBitmap(4, 4, [](int32_t x, int32_t) { return TRGB{uint8_t(x * 60), 250, 1}; }).get(), 6, 3,
              true);
  v.IO()->Params()->SetPSD_HasMergedImage(false);
  TMemoryStream s;
  v.IO()->SaveToStreamPSD(&s);
  EXPECT_FALSE(v.IO()->Aborting());
  return std::string(static_cast<const char*>(s.Memory()), size_t(s.Size()));
}

void RegistryRead(const std::string& Doc, TIEBitmap& Bitmap) {
  TIEMemStream s(const_cast<char*>(Doc.data()), int64_t(Doc.size()));
  TIOParams p;
  bool aborting = false;
  TProgressRec rec;
  rec.Aborting = &aborting;
  IEFindFileFormatInfo(iofPSD)->ReadFunction(&s, &Bitmap, &p, rec, false);
  EXPECT_FALSE(aborting);
  EXPECT_FALSE(p.PSD_HasMergedImage());
}

TEST(PsdLayers, RegistryComposesADocumentWithoutMergedImageAfterStartUp) {
  std::string doc;
  TIEBitmap composed;
  {
    TIEImagingLibraryScope library;
    doc = DocumentWithoutMergedImage();
    TPSDLayerList records = ReadLayers(doc);
    ASSERT_EQ(records.size(), 3u);
    PSDComposeLayers(records, 12, 8, &composed);
    ASSERT_EQ(composed.Width(), 12);
    ASSERT_TRUE(composed.HasAlphaChannel());
    TIEBitmap viaRegistry;
    RegistryRead(doc, viaRegistry);
    EXPECT_EQ(PixelBytes(viaRegistry), PixelBytes(composed));
    EXPECT_EQ(PixelBytes(*viaRegistry.AlphaChannel()), PixelBytes(*composed.AlphaChannel()));
    // The I/O component composes the same.
    TVevozAdView v;
    TIEMemStream s(const_cast<char*>(doc.data()), int64_t(doc.size()));
    ASSERT_TRUE(v.IO()->LoadFromStreamPSD(&s));
    EXPECT_EQ(PixelBytes(*v.GetLayer(0)->GetBitmap()), PixelBytes(composed));
    // Composed while loading, the picture is no edit of the user's.
    EXPECT_FALSE(v.Modified());
  }
  // The codec's registry read asks the layers floor for the composition (else it would keep the
  // white merged image the writer put there).
  RegisterFileFormats();
  IERegisterCodecs();
  int32_t asked = 0;
  TIEScopedServices counting([&](TIEServices& S) {
    S.Codecs.ComposePSDLayers = [&](const TPSDLayerList& Layers, int32_t Width, int32_t Height, TIEBitmap* Dest) {
      ++asked;
      PSDComposeLayers(Layers, Width, Height, Dest);
    };
  });
  TIEBitmap again;
  RegistryRead(doc, again);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(PixelBytes(again), PixelBytes(composed));
}

// A record over a Width x Height grey bitmap filled with Value; Alpha (< 0: none) fills an alpha
// channel.
TPSDLayer GreyRecord(int32_t X, int32_t Y, int32_t Width, int32_t Height, uint8_t Value, int Alpha = -1) {
  TPSDLayer r;
  r.Owned = std::make_unique<TIEBitmap>(Width, Height, ie8g);
  r.Bitmap = r.Owned.get();
  r.Bitmap->Fill(double(Value));
  if (Alpha >= 0) r.Bitmap->AlphaChannel()->Fill(double(Alpha));
  r.PosX = X;
  r.PosY = Y;
  return r;
}

TEST(PsdLayers, ViewMasksCoverTheirLayerWithTheDefaultColourTimesItsAlpha) {
  // A 4 x 2 layer at (10, 20).
  const struct {
    const char* Name;
    int LayerAlpha;
    int32_t X, Y, W, H;
    uint8_t Value, Default;
    std::vector<uint8_t> Want; // empty: the stored mask serves as it is
  } cases[] = {
      {"default 0 over an opaque layer", -1, 11, 21, 2, 1, 100, 0, {}},
      {"default 255", -1, 11, 21, 2, 1, 100, 255, {255, 255, 255, 255, 255, 100, 100, 255}},
      {"default 0 over a layer with alpha", 128, 11, 21, 2, 1, 200, 0, {0, 0, 0, 0, 0, 100, 100, 0}},
      {"past the layer's corner", -1, 9, 19, 3, 3, 50, 255, {50, 50, 255, 255, 50, 50, 255, 255}},
      {"right of the layer", 255, 14, 20, 2, 2, 7, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
      {"below the layer", 255, 10, 22, 4, 1, 7, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
      {"far away", 255, INT32_MIN, INT32_MAX, 2, 2, 7, 255, {255, 255, 255, 255, 255, 255, 255, 255}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const TPSDLayer layer = GreyRecord(10, 20, 4, 2, 0, c.LayerAlpha);
    TPSDLayer mask = GreyRecord(c.X, c.Y, c.W, c.H, c.Value);
    mask.IsMask = true;
    mask.Visible = false;
    mask.MaskDefaultColor = c.Default;
    const TPSDLayer v = PSDViewMask(layer, mask);
    EXPECT_TRUE(v.IsMask);
    EXPECT_FALSE(v.Visible);
    if (c.Want.empty()) {
      EXPECT_EQ(v.Owned, nullptr);
      EXPECT_EQ(v.Bitmap, mask.Bitmap);
      EXPECT_EQ(std::make_tuple(v.PosX, v.PosY, v.MaskDefaultColor), std::make_tuple(c.X, c.Y, c.Default));
      continue;
    }
    ASSERT_NE(v.Owned, nullptr);
    EXPECT_EQ(v.Bitmap, v.Owned.get());
    EXPECT_EQ(std::make_tuple(v.PosX, v.PosY, v.Width, v.Height, v.MaskDefaultColor), std::make_tuple(10, 20, 4, 2, 0));
    EXPECT_EQ(v.Bitmap->PixelFormat(), ie8g);
    EXPECT_EQ(PixelBytes(*v.Bitmap), c.Want);
  }
}

// The largest difference of two RGBA pictures: alpha everywhere, colour where both show.
int MaxShownDiff(const std::vector<uint8_t>& A, const std::vector<uint8_t>& B) {
  if (A.size() != B.size()) return 999;
  int m = 0;
  for (size_t i = 0; i + 3 < A.size(); i += 4) {
    const bool shown = A[i + 3] > 0 && B[i + 3] > 0;
    for (size_t c = shown ? 0 : 3; c < 4; ++c)
      m = std::max(m, std::abs(int(A[i + c]) - int(B[i + c])));
  }
  return m;
}

// A mask shows its default colour outside its rectangle, multiplies its layer's alpha, and does
// nothing when the document has it switched off; the view, given the same layers, merges them into the same picture. masks/2.psd
// (no merged image): a mask of default colour 255 reaching past its layer. mask-disabled.psd: a
// switched-off mask. Layers drawn from vector data alone are left out on both sides.
TEST(PsdLayers, MasksComposeAsPsdToolsAndTheViewMergesTheSame) {
  const std::vector<std::string> files = {"psd/psd-tools/masks/2.psd", "psd/psd-tools/mask-disabled.psd"};
  pixtest::TTempDir dir("psdcomposed");
  std::vector<std::string> args = {pixtest::ReferencePython(),
                                   (fs::path(PIXMORA_TESTS_DIR) / "psd/psd_reference.py").string(), "--composed",
                                   dir.Path()};
  for (const std::string& f : files)
    args.push_back((fs::path(PIXMORA_TESTDATA) / f).string());
  const pixtest::TToolResult run = pixtest::RunTool(args);
  ASSERT_TRUE(run.Ok()) << run.Describe() << " (python3-psd-tools)";
  TIEImagingLibraryScope library;
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i]);
    const std::string doc = ReadFile(fs::path(PIXMORA_TESTDATA) / files[i]);
    TIOParams params;
    const TPSDLayerList records = ReadLayers(doc, &params);
    TIEBitmap composed;
    PSDComposeLayers(records, params.Width(), params.Height(), &composed);
    const std::vector<uint8_t> ours = pixtest::RgbaBytes(composed);
    const std::string ref = ReadFile(fs::path(dir.Path()) / (std::to_string(i) + ".rgba"));
    // psd-tools blends in floats and cuts the result to 8 bits where we round.
    EXPECT_LE(MaxShownDiff(ours, std::vector<uint8_t>(ref.begin(), ref.end())), 1);
    if (!params.PSD_HasMergedImage()) {
      TIEBitmap viaRegistry;
      RegistryRead(doc, viaRegistry);
      EXPECT_EQ(pixtest::RgbaBytes(viaRegistry), ours);
    }
    TVevozAdView v;
    v.IO()->Params()->SetPSD_LoadLayers(true);
    TIEMemStream s(const_cast<char*>(doc.data()), int64_t(doc.size()));
    ASSERT_TRUE(v.IO()->LoadFromStreamPSD(&s));
    TIEBitmap merged;
    v.LayersSaveMergedTo(&merged, false);
    EXPECT_EQ(pixtest::RgbaBytes(merged), ours);
  }
}

} // namespace
