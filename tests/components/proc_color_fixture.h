#pragma once
// The fixture of the colour member tests: the library started, and components with undo on.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "bitmap/bitmap.h"
#include "library/init.h"
#include "components/vevozad_proc.h"
#include "support/image_samples.h"

class TProcColorFixture : public ::testing::Test {
protected:
  // A component with undo on (it has an owner), attached to B.
  std::unique_ptr<TVevozAdProc> Proc(TIEBitmap& B) {
    auto p = std::make_unique<TVevozAdProc>(&fOwner);
    p->SetAttachedIEBitmap(&B);
    return p;
  }
  // Samples: random ie24RGB pixels, one colour, and a pixel read back.
  static std::unique_ptr<TIEBitmap> Noise(int32_t w, int32_t h, uint32_t seed = 9) {
    std::mt19937 rng(seed);
    return pixtest::RgbBitmap(w, h,
                              [&](int32_t, int32_t) { return TRGB{uint8_t(rng()), uint8_t(rng()), uint8_t(rng())}; });
  }
  static std::unique_ptr<TIEBitmap> Flat(int32_t w, int32_t h, TRGB c) {
    return pixtest::RgbBitmap(w, h, [c](int32_t, int32_t) { return c; });
  }
  static TRGB At(TIEBitmap& b, int32_t x, int32_t y) { return b.GetPixels_ie24RGB(x, y); }
  // The caption and code of the newest undo entry.
  static std::string NewestCaption(TVevozAdProc& p, int32_t& code) {
    TIEUndoSource src = ieuUnknown;
    int32_t idx = 0;
    std::string caption;
    p.GetUndoInfo(0, src, code, caption, idx);
    return caption;
  }
  TIEImagingLibraryScope fScope;
  TObject fOwner;
};
