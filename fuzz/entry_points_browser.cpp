// The fuzz entries of the thumbnail browser: a cache file of the thumbnail disk cache, the icon
// handle's record read through the icon stream, a shortcut file, an installed thumbnailer's entry
// and a thumbnail view snapshot (see entry_points.h).
#include "entry_points_internal.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "bitmap/bitmap.h"
#include "bitmap/virtual_image_list.h"
#include "browser/folder_mview.h"
#include "browser/mview.h"
#include "browser/mview_disk_cache.h"
#include "components/icon_handle.h"
#include "core/file_clipboard.h"
#include "core/file_helpers.h"
#include "core/folder_watch.h"
#include "core/shell_links.h"
#include "io/icon_stream.h"
#include "io/multi_bitmap.h"
#include "io/zip_archive.h"
#include "platform/gui/desktop_thumbnailer.h"

namespace fuzzentry {

// The bytes as a cache file read through the cache, then the folder listed as the clean-up and
// the statistics do (nothing deleted: the scratch file is recent).
void FuzzDiskCache(const uint8_t* Data, size_t Size) {
  const std::string path = WriteScratch("~iefuzz", Data, Size);
  TIEMDiskCache cache;
  cache.SetFolder(IEExtractFileDirW(path));
  std::unique_ptr<TIEBitmap> bmp;
  Guarded([&] {
    if (cache.LoadFromCache(bmp, "~iefuzz") && bmp) bmp->Width();
  });
  int32_t count = 0;
  int64_t size = 0;
  Guarded([&] { TIEMDiskCache::ParseCacheFolder(cache.GetCacheFolder(false), false, 30, false, count, size); });
}

// An icon handle's record made of the bytes: width, height, a bit-count choice, a palette size
// and the large-icon check in the first five, then the palette, the colour rows and the mask rows
// as far as the bytes reach; written as an icon stream and read back.
void FuzzIconHandle(const uint8_t* Data, size_t Size) {
  if (Size < 5) return;
  static constexpr int32_t kBits[] = {1, 4, 8, 24, 32};
  TIEIconImage icon;
  icon.Width = Data[0] + 1;
  icon.Height = Data[1] + 1;
  icon.BitCount = kBits[Data[2] % 5];
  const size_t entries = Data[3];
  const int32_t check = Data[4] % 3;
  size_t at = 5;
  for (size_t i = 0; i < entries && at + 4 <= Size; ++i, at += 4)
    icon.Palette.push_back(uint32_t(Data[at]) | uint32_t(Data[at + 1]) << 8 | uint32_t(Data[at + 2]) << 16);
  const size_t colour = size_t(IEIconRowBytes(icon.Width, icon.BitCount) * icon.Height);
  const size_t take = std::min(colour, Size - at);
  icon.Color.assign(Data + at, Data + at + take);
  icon.Mask.assign(Data + at + take, Data + Size);
  TIEBitmap bmp;
  Guarded([&] {
    if (IEIconToBitmap(&icon, &bmp, check)) bmp.Width();
  });
}

// The bytes as a ZIP archive that a thumbnail view lists: its root, then each folder of it one
// level deep (at most 8), with every file accepted.
void FuzzMViewZipFill(const uint8_t* Data, size_t Size) {
  const std::string path = WriteScratch("fill.zip", Data, Size);
  TVevozAdMView v;
  std::vector<std::string> folders;
  Guarded([&] {
    v.FillFromZip(path, "", -1, true, "", "", true, true, iedtNone, iedtNone, iedtFilename, true, "");
    TIEZipArchive z;
    if (z.OpenFile(path, "pw"))
      for (int32_t i = 0; i < z.EntryCount() && folders.size() < 8; ++i)
        if (z.EntryIsFolder(i)) folders.push_back(z.EntryPath(i));
  });
  for (const std::string& f : folders)
    Guarded([&] { v.FillFromZip(path, f, -1, true, "", "", true, true, iedtNone, iedtNone, iedtNone, true, ""); });
  for (int32_t i = 0; i < v.ImageCount(); ++i) (void)v.GetImageFileSize(i);
}

// The bytes as a shortcut file (a desktop entry when they look like one), read and resolved.
void FuzzShellLink(const uint8_t* Data, size_t Size) {
  const std::string path = WriteScratch("entry.lnk", Data, Size);
  TShellLinkInfo info;
  Guarded([&] { IEReadShellLink(path, info); });
  IEResolveShellLink(path);
}

// The bytes as an installed thumbnailer's entry, its Exec line expanded as it would be run.
void FuzzThumbnailerEntry(const uint8_t* Data, size_t Size) {
  TIEThumbnailerEntry entry;
  if (!IEParseThumbnailerEntry(std::string(reinterpret_cast<const char*>(Data), Size), entry)) return;
  IEExpandThumbnailerArgs(entry.Exec, "/in put.mp4", "file:///in%20put.mp4", "/out.png", 128);
}

// The bytes as a thumbnail view snapshot loaded over a view that holds an image. What was loaded
// is read from the stores only (names in the stream are never opened), then saved again.
void FuzzMViewSnapshot(const uint8_t* Data, size_t Size) {
  TVevozAdMView v;
  TIEBitmap first(3, 2, ie24RGB);
  first.Fill(0.0);
  v.AppendImage(&first);
  TFuzzStream s(Data, Size);
  bool loaded = false;
  Guarded([&] { loaded = v.LoadSnapshot(&s); });
  if (!loaded) return;
  TIECustomMultiBitmap* list = v.IEMBitmap();
  for (int32_t i = 0; i < list->Count(); ++i) {
    TIEImageInfo* info = list->GetImageInfo(i);
    TIEBitmap bmp;
    if (info->image) Guarded([&] { list->ImageList()->CopyToIEBitmap(info->image, &bmp); });
    if (info->cacheImage) Guarded([&] { v.CacheList()->CopyToIEBitmap(info->cacheImage, &bmp); });
  }
  TMemoryStream out;
  Guarded([&] { v.SaveSnapshot(&out, true, false, true); });
}

// The bytes as a clipboard or dropped file list: a URL list and a GNOME copied-files text.
void FuzzFileList(const uint8_t* Data, size_t Size) {
  const std::string text(reinterpret_cast<const char*>(Data), Size);
  (void)IEUriListToFiles(text);
  std::vector<std::string> files;
  bool cut = false;
  (void)IEGnomeCopiedFilesToFiles(text, files, cut);
}

// The bytes as one read of a folder watch's change records (a subfolder watched too).
void FuzzWatchEvents(const uint8_t* Data, size_t Size) {
  const std::map<int32_t, std::string> names{{1, ""}, {2, "sub"}};
  TIEWatchParseState state;
  std::vector<TIEWatchRecord> out = IEParseWatchEvents(Data, Size, names, 0x17F, state);
  IEFlushPendingMove(state, out);
}

// The bytes as a folder view snapshot: its folder settings are read besides the view's lists,
// and neither the folder nor the names in the stream are ever read (the view has no window).
void FuzzFolderMViewSnapshot(const uint8_t* Data, size_t Size) {
  TVevozAdFolderMView v;
  TFuzzStream s(Data, Size);
  bool loaded = false;
  Guarded([&] { loaded = v.LoadSnapshot(&s); });
  if (!loaded) return;
  (void)v.ParentFolder();
  TMemoryStream out;
  Guarded([&] { v.SaveSnapshot(&out, true, false, true); });
}

}  // namespace fuzzentry
