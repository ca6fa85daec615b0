#pragma once
// Pictures the desktop keeps for files: the thumbnails of the freedesktop thumbnail cache
// ($XDG_CACHE_HOME/thumbnails/{normal,large,x-large,xx-large}/, named by the MD5 of the file's URI)
// and the icons of the installed icon themes, found by the file's MIME type. Both are read as
// plain images, so any thread may ask. Qt stays inside the .cpp file.
#include <cstdint>
#include <string>
#include <vector>

class TBitmap;

// An image as rows of 0xAARRGGBB pixels, top row first.
struct TIEShellImage {
  int32_t Width = 0, Height = 0;
  std::vector<uint32_t> Pixels;
};

// The cached thumbnail of FileName fitted into Width x Height (keeping its aspect; it is enlarged
// when smaller): taken from the smallest cache size that covers the box, else the largest there is,
// and only when its Thumb::URI names the file and its Thumb::MTime is the file's modification time.
// False when there is none.
bool IEReadDesktopThumbnail(const std::string& FileName, int32_t Width, int32_t Height, TIEShellImage& Out);
// The same into Bitmap: pf32bit with KeepAlpha, else pf24bit (over black, as the alpha is dropped).
// A thumbnail the cache does not hold is first asked of the desktop (IEMakeDesktopThumbnail,
// desktop_thumbnailer.h, waiting up to ten seconds).
bool IEGetShellThumbnailBitmap(const std::string& FileName, TBitmap* Bitmap, int32_t Width, int32_t Height,
                               bool KeepAlpha);
// Theme icon names for the file, most specific first: its MIME type's icon, its generic icon,
// then "text-x-generic"; "folder" for a folder.
std::vector<std::string> IEFileIconNames(const std::string& FileName);
// The first of Names the icon themes hold, at the size closest to Size x Size (at least it when
// one is that large), as it is stored. False when no theme holds any of them.
bool IEReadThemeIcon(const std::vector<std::string>& Names, int32_t Size, TIEShellImage& Out);
// The machine's name as the desktop shows "This PC": PRETTY_HOSTNAME of MachineInfo (a
// systemd machine-info file), "This PC" when it names none.
std::string IEThisPCNameFrom(const std::string& MachineInfo);
// IEThisPCNameFrom("/etc/machine-info").
void IEGetThisPCName(std::string& Name);
