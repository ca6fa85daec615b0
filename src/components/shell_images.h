#pragma once
// The desktop's pictures of files as bitmaps: cached thumbnails, file-type icons, stock icons and
// the "This PC" icon (platform/gui/shell_images.h finds them), and the choice of files whose
// thumbnails the desktop is asked for.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TIEBitmap;
class TImageList;

// Icon sizes: large (32), small (16), extra large (48), system small (16), jumbo (256).
enum : int32_t { SHIL_LARGE = 0, SHIL_SMALL = 1, SHIL_EXTRALARGE = 2, SHIL_SYSSMALL = 3, SHIL_JUMBO = 4 };
// Stock icons: a document without a program, a folder, a drive.
enum : int32_t { SIID_DOCNOASSOC = 0, SIID_FOLDER = 3, SIID_DRIVEFIXED = 8, SIID_DEVICE = 99 };

// True when FileName's extension is one of TIEGlobalSettings.MViewExplorerThumbnailExts.
bool IEUseExplorerThumbnail(const std::string& FileName);
// The desktop's thumbnail of FileName (from its cache, made first when the cache holds none) for a
// box of Width x Height (each at least 12), into
// Bitmap (ie24RGB; with KeepAlpha its transparency goes to the alpha channel). True when the
// bitmap is then wider than 10 pixels.
bool IEGetShellThumbnail(const std::string& FileName, TIEBitmap* Bitmap, int32_t Width, int32_t Height,
                         bool KeepAlpha = false);
// The file's theme icon at a SHIL_ size, read through the icon stream; True when wider than 10.
bool IEGetFileIconBitmap(const std::string& FileName, TIEBitmap* Bitmap, int32_t Size);
// A stock icon (SIID_) at the jumbo size, cut to its visible pixels; True when wider than 10.
bool IEGetStockIconBitmap(int32_t StockIconId, TIEBitmap* Bitmap);
// The file's large (32 x 32) theme icon; True when one was read.
bool IEFileIconToBitmap(const std::string& FileName, TIEBitmap* Bitmap);
// The name of "This PC" (IEGetThisPCName) and, when Bitmap is given, its icon.
void IEGetThisPCNameAndIcon(TIEBitmap* Bitmap, std::string& Name);
// The stock icons (SIID_) IEGetSystemImageList holds, in its order: a document, a folder, a
// drive, a device.
const std::vector<int32_t>& IESystemImageListIcons();
// The theme's icons of IESystemImageListIcons at a SHIL_ size, 32-bit with alpha, into ImageList
// (made when null; its size becomes the icons' and its former images go). False, the list left
// as it was, when the icon themes lack one of them.
bool IEGetSystemImageList(std::unique_ptr<TImageList>& ImageList, int32_t Size);
