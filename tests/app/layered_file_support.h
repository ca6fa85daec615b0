#pragma once
// The layered file the window tests of layer editing open: a 300 x 200 background with two red
// image layers, layer 1 (80 x 60 at 40, 50) named "one" and layer 2 (60 x 40 at 200, 20) named
// "two", saved as a pxl file.
#include <cstdint>
#include <string>

#include "app_test_support.h"
#include "bitmap/bitmap.h"
#include "components/vevozad_io.h"
#include "layers/image_layer.h"
#include "view/vevozad_view.h"

namespace apptest {

// BackPng is where the background is written first; Path gets the layered file.
inline void WriteTwoLayerFile(const std::string& BackPng, const std::string& Path) {
  WritePng(BackPng, 300, 200);
  TVevozAdView v;
  ASSERT_TRUE(v.IO()->LoadFromFile(BackPng, true));
  for (const TRect& r : {Rect(40, 50, 120, 110), Rect(200, 20, 260, 60)}) {
    const int32_t i = v.LayersAdd(ielkImage, r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
    static_cast<TIEImageLayer*>(v.GetLayer(i))->Bitmap()->Fill(double(clRed));
    v.GetLayer(i)->SetName(i == 1 ? "one" : "two");
  }
  v.LayersSaveToFile(Path, -1);
}

// A layered file of Count image layers of Width x Height over a background of that size, each
// layer a gradient of its own: big enough that reading it takes a while, under the sanitizers too.
inline void WriteManyLayerFile(const std::string& BackPng, const std::string& Path, int32_t Count, int32_t Width,
                               int32_t Height) {
  WritePng(BackPng, Width, Height);
  TVevozAdView v;
  ASSERT_TRUE(v.IO()->LoadFromFile(BackPng, true));
  for (int32_t k = 0; k < Count; ++k) {
    const int32_t i = v.LayersAdd(ielkImage, 0, 0, Width, Height);
    TIEBitmap picture;
    picture.Allocate(Width, Height, ie24RGB);
    for (int32_t y = 0; y < Height; ++y)
      for (int32_t x = 0; x < Width; ++x)
        picture.SetPixels_ie24RGB(x, y, TRGB{uint8_t(x * 7 + k), uint8_t(y * 3), uint8_t(x ^ y)});
    static_cast<TIEImageLayer*>(v.GetLayer(i))->Bitmap()->Assign(&picture);
  }
  v.LayersSaveToFile(Path, -1);
}

} // namespace apptest
