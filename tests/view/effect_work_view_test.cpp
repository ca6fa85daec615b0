// The effect engine's frequency-zone kind through the image view the library installs as its work
// view: the zone selected on the view clears the same elements as one cut by hand.
#include <gtest/gtest.h>

#include <memory>
#include <cstring>
#include <random>

#include "bitmap/bitmap.h"
#include "bitmap/mask.h"
#include "components/effect_engine.h"
#include "components/vevozad_proc.h"
#include "library/init.h"
#include "processing/fourier_image.h"
#include "processing/image_effect.h"
#include "view/vevozad_view.h"

namespace {

std::unique_ptr<TIEBitmap> Noise(int32_t w, int32_t h) {
  auto b = std::make_unique<TIEBitmap>(w, h, ie24RGB);
  std::mt19937 rng(5);
  for (int32_t y = 0; y < h; ++y) {
    auto* row = static_cast<uint8_t*>(b->GetScanLine(y));
    for (int32_t i = 0; i < w * 3; ++i) row[i] = uint8_t(rng());
  }
  return b;
}

TEST(EffectWorkView, TheFrequencyZoneIsSelectedOnAnImageView) {
  TIEImagingLibraryScope library;
  auto b = Noise(64, 64), direct = Noise(64, 64);
  TIEImageEffect e;
  e.Operation = peFFT;
  e.SetFFT_Left(0), e.SetFFT_Top(0), e.SetFFT_Right(20), e.SetFFT_Bottom(20);
  TProgressRec pr;
  ASSERT_TRUE(ApplyEffectToBitmap(b.get(), &e, pr));

  // The same zone selected on a view of the transform's side, cleared by hand.
  TIEFtImage ft;
  ft.BuildFT(direct.get(), ieitGrayscale);
  TVevozAdView zone;
  zone.Proc()->ImageResize(128, 128, iehLeft, ievTop, 255, -1);
  zone.Select(0, 0, 20, 20, iespReplace);
  auto resampled = zone.SelectionMask()->CreateResampledMask(ft.ComplexWidth(), ft.ComplexHeight());
  ft.ClearZone(resampled.get(), 0, 0);
  TVevozAdProc::CreateFromBitmap(direct.get())->FTConvertFrom(&ft);
  ASSERT_EQ(b->Width(), direct->Width());
  ASSERT_EQ(b->Height(), direct->Height());
  for (int32_t y = 0; y < b->Height(); ++y)
    ASSERT_EQ(0, std::memcmp(b->GetScanLine(y), direct->GetScanLine(y), size_t(b->Width()) * 3)) << y;
}

} // namespace
