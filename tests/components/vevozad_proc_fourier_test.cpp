// The processing component's Fourier transform commands and its effects-dialog parameters.
#include <gtest/gtest.h>

#include <random>

#include "components/vevozad_proc.h"
#include "library/init.h"
#include "processing/fourier_image.h"
#include "processing/image_effect.h"
#include "support/image_samples.h"

namespace {

// Keeps the library initialised for as long as a test body runs, so the bitmaps, components and
// transforms made there are destroyed first.
class ProcFourier : public ::testing::Test {
protected:
  TIEImagingLibraryScope fScope;
};

std::unique_ptr<TIEBitmap> Noise(int32_t w, int32_t h) {
  // The fixed seed gives the same picture on each run. The three draws stand in braces, which are
  // evaluated left to right, so the channels do not depend on the compiler.
  std::mt19937 rng(11);
  return pixtest::RgbBitmap(w, h, [&](int32_t, int32_t) { return TRGB{uint8_t(rng()), uint8_t(rng()), uint8_t(rng())}; });
}

TEST_F(ProcFourier, CreateImageStretchesFirstWhenAsked) {
  auto image = Noise(400, 300);
  auto proc = TVevozAdProc::CreateFromBitmap(image.get());
  // Height -1 follows the proportions: 100 x 300 / 400 = 75. The transform side is the next power
  // of two, 128, with the 75 rows centred in it.
  std::unique_ptr<TIEFtImage> ft = proc->FTCreateImage(ieitRGB, 100, -1);
  ASSERT_TRUE(ft);
  EXPECT_EQ(ft->ComplexWidth(), 128);
  EXPECT_EQ(ft->OriginY(), (128 - 75) / 2);
  ft = proc->FTCreateImage(ieitGrayscale, -1, -1);
  ASSERT_TRUE(ft);
  EXPECT_EQ(ft->ComplexWidth(), 512);
  EXPECT_EQ(ft->Imagetype(), ieitGrayscale);

  // The spectrum and the inverse replace the bitmap.
  proc->FTDisplayFrom(ft.get());
  EXPECT_EQ(image->Width(), 512);
  // The transform holds its own data, so the inverse works although the spectrum has just replaced
  // the bitmap. The padding is cut off again, from 512 back to 400 x 300.
  proc->FTConvertFrom(ft.get());
  EXPECT_EQ(image->Width(), 400);
  EXPECT_EQ(image->Height(), 300);

  TIEBitmap tiny(1, 1, ie24RGB);
  auto tinyProc = TVevozAdProc::CreateFromBitmap(&tiny);
  // A single pixel gives a null result, not an exception.
  EXPECT_FALSE(tinyProc->FTCreateImage(ieitRGB, -1, -1));
}

TEST_F(ProcFourier, ClearZoneScalesThePreviewRectangleToTheTransform) {
  auto image = Noise(600, 400);
  // Copied before the command runs, because FTClearZone changes the image in place.
  auto expected = std::make_unique<TIEBitmap>(image.get());
  auto proc = TVevozAdProc::CreateFromBitmap(image.get());
  proc->SetAutoUndo(true);
  proc->FTClearZone(10, 10, 20, 20, true);
  EXPECT_EQ(proc->UndoCount(), 1);
  // Preview side 256 (of 200 x 133), transform side 1024: elements 40..80 are cleared.
  TIEFtImage ft;
  ft.BuildFT(expected.get(), ieitGrayscale);
  ASSERT_EQ(ft.ComplexWidth(), 1024);
  // The factor is 1024 / 256 = 4, so 10 becomes 40 and 20 becomes 80.
  ft.ClearZone(40, 40, 80, 80, 0, 0);
  ft.BuildBitmap(expected.get());
  for (int32_t y = 0; y < 400; y += 7)
    for (int32_t x = 0; x < 600; x += 5) ASSERT_EQ(image->GetPixels_ie24RGB(x, y), expected->GetPixels_ie24RGB(x, y));
}

TEST_F(ProcFourier, DialogParametersAreADefaultDescription) {
  TVevozAdProc proc;
  TIEImageEffect* params = proc.IPDialogParams();
  ASSERT_NE(params, nullptr);
  EXPECT_EQ(params->AsString(), "1/1/0/0");
  // Repeated calls return the same object, which the caller does not delete.
  EXPECT_EQ(proc.IPDialogParams(), params);
}

} // namespace
