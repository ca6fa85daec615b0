#pragma once
// Shared pieces of the multi-image component's tests: the library started once, small pictures,
// GIFs built frame by frame with our writer, and pixel access that ignores the pixel format.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "io/multi_bitmap.h"
#include "codecs/codecs_register.h"
#include "codecs/gif.h"
#include "codecs/pcx.h"
#include "core/settings.h"
#include "io/detect.h"
#include "io/file_formats.h"
#include "io/io_params.h"
#include "io/multi_params.h"
#include "library/init.h"
#include "components/vevozad_mio.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"

namespace miotest {

namespace fs = std::filesystem;

inline const fs::path kSamples = fs::path(PIXMORA_TESTS_DIR) / "data" / "samples";

// Holds the library started for the whole run: a test's own library scope that ends before the
// next test does not take the codecs away from the tests after it.
class CodecsEnvironment : public ::testing::Environment {
public:
  void SetUp() override { InitializeImagingLibrary(); }
  void TearDown() override { FinalizeImagingLibrary(); }
};

// The text of the EIEException F raises; "(no exception)" when it raises none.
inline std::string Message(const std::function<void()>& F) {
  try {
    F();
  } catch (const EIEException& e) {
    return e.what();
  }
  return "(no exception)";
}

// A w x h ie24RGB picture: pixel (x, y) from f.
inline std::unique_ptr<TIEBitmap> Picture(int32_t w, int32_t h, const std::function<TRGB(int32_t, int32_t)>& f) {
  auto b = std::make_unique<TIEBitmap>(w, h, ie24RGB);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) b->SetPixels_ie24RGB(x, y, f(x, y));
  return b;
}
inline std::unique_ptr<TIEBitmap> Solid(int32_t w, int32_t h, TRGB c) {
  return Picture(w, h, [c](int32_t, int32_t) { return c; });
}

// Pixel (x, y) as colour and alpha, whatever the pixel format.
struct TPixel {
  TRGB c;
  uint8_t a;
};
inline TPixel PixelAt(TIEBitmap& b, int32_t x, int32_t y) {
  TPixel p{b.GetPixels(x, y), 255};
  if (b.HasAlphaChannel()) p.a = b.AlphaChannel()->GetPixels_ie8(x, y);
  return p;
}

// The image idx of a collection, copied out.
inline std::unique_ptr<TIEBitmap> ImageOf(TIECustomMultiBitmap& mb, int32_t idx) {
  auto b = std::make_unique<TIEBitmap>();
  mb.CopyToIEBitmap(idx, b.get());
  return b;
}

// One frame of a GIF built for a test.
struct TGIFFrame {
  std::unique_ptr<TIEBitmap> Bitmap;
  int32_t X = 0, Y = 0;
  TIEGIFAction Action = ioGIF_None;
  int32_t Delay = 0;  // hundredths of a second
  int32_t Bits = 8;   // colour table size
};

// A GIF of the frames on a ScreenW x ScreenH logical screen, written by our writer.
inline std::vector<uint8_t> BuildGIF(std::vector<TGIFFrame>& Frames, int32_t ScreenW, int32_t ScreenH) {
  TMemoryStream s;
  for (size_t k = 0; k < Frames.size(); ++k) {
    TIOParams p(nullptr);
    p.SetImageIndex(int32_t(k));
    p.SetGIF_XPos(Frames[k].X);
    p.SetGIF_YPos(Frames[k].Y);
    p.SetGIF_Action(Frames[k].Action);
    p.SetGIF_DelayTime(Frames[k].Delay);
    p.SetGIF_WinWidth(ScreenW);
    p.SetGIF_WinHeight(ScreenH);
    p.SetBitsPerSample(Frames[k].Bits);
    p.SetSamplesPerPixel(1);
    bool abort = false;
    TProgressRec rec;
    IEInitProgressRecNoEvent(&abort, false, rec);
    s.SetPosition(0);
    if (k == 0)
      WriteGIFStream(&s, Frames[k].Bitmap.get(), &p, rec);
    else
      InsertGIFFrameToStream(&s, Frames[k].Bitmap.get(), &p, rec);
    EXPECT_FALSE(abort) << "frame " << k;
  }
  const auto* m = static_cast<const uint8_t*>(s.Memory());
  return std::vector<uint8_t>(m, m + s.Size());
}

// Loads Bytes through LoadFromStream with FileType into a new collection.
inline bool LoadBytes(TIEMultiBitmap& mb, const std::vector<uint8_t>& Bytes, int32_t FileType) {
  auto mio = TVevozAdMIO::CreateFromIEMBitmap(&mb);
  TMemoryStream s;
  s.Write(Bytes.data(), int64_t(Bytes.size()));
  s.SetPosition(0);
  return mio->LoadFromStream(&s, FileType);
}

// Holds a global setting for a test and puts it back.
class TPixelLimit {
public:
  explicit TPixelLimit(int64_t Limit) : fOld(GetGlobalSettings()->MaxImagePixels()) {
    GetGlobalSettings()->SetMaxImagePixels(Limit);
  }
  ~TPixelLimit() { GetGlobalSettings()->SetMaxImagePixels(fOld); }

private:
  int64_t fOld;
};

} // namespace miotest
