#pragma once
// Shared setup of the TIEBitmap tests: temporary files go to a fresh folder, and the storage
// settings the tests change are put back afterwards.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/bitmap_storage_limits.h"
#include "core/settings.h"
#include "support/image_samples.h"
#include "support/temp_files.h"

class BitmapTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(fTempDir.Ok());
    dir = fTempDir.Path() + "/";
    TIEGlobalSettings* s = IEGlobalSettings();
    oldTempPath = s->TempPath();
    oldMinFileSize = s->DefMinFileSize();
    oldFragment = s->AutoFragmentBitmap();
    oldOnDisk = s->AutoLocateOnDisk();
    s->SetTempPath(dir);
  }
  void TearDown() override {
    TIEGlobalSettings* s = IEGlobalSettings();
    s->SetTempPath(oldTempPath);
    s->SetDefMinFileSize(oldMinFileSize);
    s->SetAutoFragmentBitmap(oldFragment);
    s->SetAutoLocateOnDisk(oldOnDisk);
    IESetBitmapMaxBlockSize(0);
  }
  // Files currently in the temporary folder.
  size_t TempFileCount() const {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir))
      ++n;
    return n;
  }

  pixtest::TTempDir fTempDir{"pixmora-bitmap"};
  std::string dir; // the temporary folder, with a trailing '/'
  std::string oldTempPath;
  int64_t oldMinFileSize = -1;
  bool oldFragment = true;
  bool oldOnDisk = true;
};

inline uint8_t* RowOf(TIEBitmap& b, int32_t y) {
  return static_cast<uint8_t*>(b.GetScanLine(y));
}

// Writes a pattern that tells rows and bytes apart into every pixel byte (not the padding).
inline void FillPattern(TIEBitmap& b, uint8_t seed = 1) {
  const int64_t bytes = (int64_t(b.Width()) * b.BitCount() + 7) / 8;
  for (int32_t y = 0; y < b.Height(); ++y) {
    uint8_t* r = RowOf(b, y);
    for (int64_t i = 0; i < bytes; ++i)
      r[i] = uint8_t(seed + y * 37 + i * 11);
  }
}

// N reproducible pseudo-random bytes (std::mt19937 seeded with Seed, one byte a draw).
inline std::vector<uint8_t> RandomBytes(size_t N, uint32_t Seed) {
  std::mt19937 gen(Seed);
  std::vector<uint8_t> v(N);
  for (auto& b : v)
    b = uint8_t(gen());
  return v;
}

// The pixel bytes of every row (padding excluded), in row order.
using pixtest::PixelBytes;
