#pragma once
// Picture files for the tests that open them: an animated GIF of single-colour frames, and one
// picture saved in the format its name's extension says. Both stop the test when the save fails.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "components/vevozad_io.h"
#include "components/vevozad_mio.h"
#include "io/io_params.h"
#include "io/multi_bitmap.h"
#include "support/image_samples.h"

namespace pixtest {

// One Width x Height frame of each colour, DelayTime hundredths of a second apart.
inline void WriteColourFramesGif(const std::string& Path, int32_t Width, int32_t Height,
                                 const std::vector<TRGB>& Colours, int32_t DelayTime) {
  TIEMultiBitmap frames;
  for (size_t i = 0; i < Colours.size(); ++i) {
    const TRGB c = Colours[i];
    auto b = RgbBitmap(Width, Height, [c](int32_t, int32_t) { return c; });
    frames.InsertImage(int32_t(i), b.get());
  }
  TVevozAdMIO mio;
  mio.SetAttachedIEMBitmap(&frames);
  for (size_t i = 0; i < Colours.size(); ++i) mio.GetParams(int32_t(i))->SetGIF_DelayTime(DelayTime);
  mio.SaveToFileGIF(Path);
  ASSERT_FALSE(mio.Aborting()) << mio.LastError();
}

inline void WritePicture(const std::string& Path, TIEBitmap& Picture) {
  TVevozAdIO io;
  io.SetAttachedIEBitmap(&Picture);
  io.SaveToFile(Path);
  ASSERT_FALSE(io.Aborting()) << io.LastError();
}

} // namespace pixtest
