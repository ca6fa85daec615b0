#pragma once
// TImageList: glyphs of one size for menus and tool bars, each a 32-bit image with alpha (or an
// image and a mask). Plain storage: the menus and tool bars that show them read the images back.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/rtl/object.h"

class TBitmap;

enum TColorDepth : int { cdDeviceDependent = 0, cd4Bit = 1, cd8Bit = 2, cd16Bit = 3, cd24Bit = 4, cd32Bit = 5 };

class TImageList : public TObject {
public:
  TImageList();
  ~TImageList() override;
  int32_t Width() const { return fWidth; }
  int32_t Height() const { return fHeight; }
  void SetSize(int32_t Width, int32_t Height); // clears the list when the size changes
  TColorDepth ColorDepth() const { return fColorDepth; }
  void SetColorDepth(TColorDepth Value) { fColorDepth = Value; }
  int32_t Tag = 0;
  int32_t Count() const { return int32_t(fImages.size()); }
  void Clear();
  // Adds a copy of Image (its size is the list's; other sizes are stretched) as 32-bit pixels.
  // Mask (may be nullptr): an 8-bit or 24-bit image whose dark pixels are the shown ones
  // (255 hides, 0 shows); without it a 32-bit Image keeps its fourth bytes as alpha and any other
  // image is opaque. Returns the index.
  int32_t Add(const TBitmap* Image, const TBitmap* Mask);
  // The image at Index as a 32-bit bitmap with alpha in the fourth bytes (nullptr when out of
  // range; owned by the list).
  const TBitmap* GetBitmap(int32_t Index) const;

private:
  int32_t fWidth = 16, fHeight = 16;
  TColorDepth fColorDepth = cd24Bit;
  std::vector<std::unique_ptr<TBitmap>> fImages;
};
