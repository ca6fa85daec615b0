#pragma once
// A global setting changed for a test and restored when it ends: the size from which new bitmaps
// keep their pixels in a file (DefMinFileSize), the most a video load may take (MaxFramesLoadSize).
#include <cstdint>

#include "core/settings.h"

namespace pixtest {

template <int64_t (TIEGlobalSettings::*Get)() const, void (TIEGlobalSettings::*Put)(const int64_t&)>
class TSettingScope {
public:
  TSettingScope() = default;
  explicit TSettingScope(int64_t Value) { Set(Value); }
  ~TSettingScope() { (GetGlobalSettings()->*Put)(fOld); }
  void Set(int64_t Value) { (GetGlobalSettings()->*Put)(Value); }
  TSettingScope(const TSettingScope&) = delete;
  TSettingScope& operator=(const TSettingScope&) = delete;

private:
  int64_t fOld = (GetGlobalSettings()->*Get)();
};

using TMinFileSizeScope = TSettingScope<&TIEGlobalSettings::DefMinFileSize, &TIEGlobalSettings::SetDefMinFileSize>;
using TMaxFramesLoadSizeScope =
    TSettingScope<&TIEGlobalSettings::MaxFramesLoadSize, &TIEGlobalSettings::SetMaxFramesLoadSize>;

} // namespace pixtest
