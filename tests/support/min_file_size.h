#pragma once
// The size from which new bitmaps keep their pixels in a file (the global setting DefMinFileSize),
// changed for a test and restored when it ends.
#include <cstdint>

#include "core/settings.h"

namespace pixtest {

class TMinFileSizeScope {
public:
  TMinFileSizeScope() = default;
  explicit TMinFileSizeScope(int64_t Bytes) { Set(Bytes); }
  ~TMinFileSizeScope() { GetGlobalSettings()->SetDefMinFileSize(fOld); }
  void Set(int64_t Bytes) { GetGlobalSettings()->SetDefMinFileSize(Bytes); }
  TMinFileSizeScope(const TMinFileSizeScope&) = delete;
  TMinFileSizeScope& operator=(const TMinFileSizeScope&) = delete;

private:
  int64_t fOld = GetGlobalSettings()->DefMinFileSize();
};

} // namespace pixtest
