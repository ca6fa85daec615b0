// The fuzz entry of the thumbnail browser's stored form: a cache file of the thumbnail disk
// cache (see entry_points.h).
#include "entry_points_internal.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "bitmap/bitmap.h"
#include "browser/mview_disk_cache.h"
#include "core/file_helpers.h"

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

}  // namespace fuzzentry
