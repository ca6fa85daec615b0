/*
 * Turns the desktop's icons and thumbnails into bitmaps or an image list. Single icons share one
 * path: a list of theme names is looked up at a pixel size, the picture is shrunk if needed,
 * wrapped as an icon and converted with the large-icon check its caller chose. Thumbnails and the
 * image list skip that path and copy their pixels row by row.
 */
#include "components/shell_images.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "bitmap/bitmap.h"
#include "codecs/ico.h"
#include "components/icon_handle.h"
#include "core/file_helpers.h"
#include "core/settings.h"
#include "platform/gui/image_list.h"
#include "platform/gui/shell_images.h"
#include "platform/gui/tbitmap.h"

namespace {

// SHIL_LARGE has no case of its own: it gets 32 from the default, as does a value outside the
// SHIL_ set.
int32_t IconPixels(int32_t Size) {
  switch (Size) {
    case SHIL_SMALL:
    case SHIL_SYSSMALL:
      return 16;
    case SHIL_EXTRALARGE:
      return 48;
    case SHIL_JUMBO:
      return 256;
    default:
      return 32;
  }
}

// The first theme icon of Names at Pixels, through the icon stream with LargeIconCheck.
bool ThemeIconToBitmap(const std::vector<std::string>& Names, int32_t Pixels, TIEBitmap* Bitmap,
                       int32_t LargeIconCheck) {
  TIEShellImage img;
  if (!Bitmap || !IEReadThemeIcon(Names, Pixels, img)) return false;
  // Icons are at most 256 pixels a side.
  if (img.Width > 256 || img.Height > 256) {
    TIEShellImage fitted;
    // One factor for both sides keeps the aspect: 512 x 128 gives 0.5 and so 256 x 64. The lower
    // bound of 1 below keeps a thin picture from vanishing: 1024 x 2 would come to 256 x 0.
    const double s = 256.0 / std::max(img.Width, img.Height);
    fitted.Width = std::max(1, int32_t(img.Width * s));
    fitted.Height = std::max(1, int32_t(img.Height * s));
    // Nearest neighbour: dividing by s leads back to the source pixel, so at 0.5 target column 3
    // takes source column 6.
    for (int32_t y = 0; y < fitted.Height; ++y)
      for (int32_t x = 0; x < fitted.Width; ++x)
        fitted.Pixels.push_back(img.Pixels[size_t(int32_t(y / s)) * size_t(img.Width) + size_t(int32_t(x / s))]);
    img = std::move(fitted);
  }
  const TIEIconImage icon = IEIconFromARGB(img.Width, img.Height, img.Pixels.data());
  return IEIconToBitmap(&icon, Bitmap, LargeIconCheck);
}

// An id without a case gets the document names, which is also how SIID_DOCNOASSOC is served.
std::vector<std::string> StockNames(int32_t Id) {
  switch (Id) {
    case SIID_FOLDER:
      return {"folder"};
    case SIID_DRIVEFIXED:
    case SIID_DEVICE:
      return {"drive-harddisk", "drive-removable-media", "computer"};
    default:
      return {"text-x-generic", "application-x-generic", "unknown"};
  }
}

}  // namespace

bool IEUseExplorerThumbnail(const std::string& FileName) {
  return IEFileExtInList(FileName, GetGlobalSettings()->MViewExplorerThumbnailExts());
}

bool IEGetShellThumbnail(const std::string& FileName, TIEBitmap* Bitmap, int32_t Width, int32_t Height,
                         bool KeepAlpha) {
  if (!Bitmap) return false;
  TBitmap b;
  if (!IEGetShellThumbnailBitmap(FileName, &b, std::max(Width, 12), std::max(Height, 12), KeepAlpha)) return false;
  if (b.PixelFormat() != pf32bit) {
    Bitmap->CopyFromTBitmap(&b);
  } else {
    // The rows as they are, the fourth byte as alpha.
    Bitmap->Allocate(b.Width(), b.Height(), ie24RGB);
    TIEBitmap* alpha = Bitmap->AlphaChannel();
    for (int32_t y = 0; y < b.Height(); ++y) {
      const auto* row = static_cast<const uint8_t*>(b.ScanLine(y));
      for (int32_t x = 0; x < b.Width(); ++x) {
        const uint8_t* p = row + 4 * x;
        Bitmap->SetPixels_ie24RGB(x, y, TRGB{p[0], p[1], p[2]});
        alpha->SetPixels_ie8(x, y, p[3]);
      }
    }
  }
  // Only the width is tested, and Bitmap has been filled by then even when the result is False.
  return Bitmap->Width() > 10;
}

bool IEFileIconToBitmap(const std::string& FileName, TIEBitmap* Bitmap) {
  return ThemeIconToBitmap(IEFileIconNames(FileName), 32, Bitmap, ieLargeIconNone);
}

bool IEGetFileIconBitmap(const std::string& FileName, TIEBitmap* Bitmap, int32_t Size) {
  if (!Bitmap) return false;
  // A jumbo icon that is a small one in a large frame gives way to the file's large icon.
  if (!ThemeIconToBitmap(IEFileIconNames(FileName), IconPixels(Size), Bitmap, ieLargeIconFail) &&
      !IEFileIconToBitmap(FileName, Bitmap))
    return false;
  return Bitmap->Width() > 10;
}

bool IEGetStockIconBitmap(int32_t StockIconId, TIEBitmap* Bitmap) {
  return ThemeIconToBitmap(StockNames(StockIconId), 256, Bitmap, ieLargeIconCrop) && Bitmap->Width() > 10;
}

void IEGetThisPCNameAndIcon(TIEBitmap* Bitmap, std::string& Name) {
  IEGetThisPCName(Name);
  if (!Bitmap) return;
  const std::vector<std::string> names{"computer", "user-home"};
  // The second try accepts a 48 pixel icon without the large-icon check. Its result is dropped:
  // Name is set either way, and no failure is reported.
  if (!ThemeIconToBitmap(names, 256, Bitmap, ieLargeIconFail)) ThemeIconToBitmap(names, 48, Bitmap, ieLargeIconNone);
}

const std::vector<int32_t>& IESystemImageListIcons() {
  // The order here is the order of the images in the list: SIID_FOLDER is at index 1.
  static const std::vector<int32_t> kIcons{SIID_DOCNOASSOC, SIID_FOLDER, SIID_DRIVEFIXED, SIID_DEVICE};
  return kIcons;
}

bool IEGetSystemImageList(std::unique_ptr<TImageList>& ImageList, int32_t Size) {
  const int32_t pixels = IconPixels(Size);
  std::vector<TIEShellImage> icons;
  // All icons are read before ImageList is touched, so a missing one can return False with the
  // caller's list unchanged, or still null.
  for (const int32_t id : IESystemImageListIcons()) {
    TIEShellImage img;
    if (!IEReadThemeIcon(StockNames(id), pixels, img) || img.Width <= 0 || img.Height <= 0) return false;
    icons.push_back(std::move(img));
  }
  if (!ImageList) ImageList = std::make_unique<TImageList>();
  ImageList->SetSize(pixels, pixels);
  ImageList->SetColorDepth(cd32Bit);
  ImageList->Clear();
  for (const TIEShellImage& img : icons) {
    // Rows of 0xAARRGGBB are the bytes of a 32-bit bitmap with alpha in the fourth.
    TBitmap b;
    b.SetPixelFormat(pf32bit);
    b.SetSize(img.Width, img.Height);
    // Copied row by row because ScanLine decides where a bitmap row lies, while img.Pixels is
    // packed, with row y starting at y * Width.
    for (int32_t y = 0; y < img.Height; ++y)
      std::memcpy(b.ScanLine(y), img.Pixels.data() + size_t(y) * size_t(img.Width), size_t(img.Width) * 4);
    ImageList->Add(&b, nullptr);
  }
  return true;
}
