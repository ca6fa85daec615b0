#pragma once
// Helpers shared by the runtime tests: a fresh temporary folder, whole files and scoped
// environment values come from the common test support; what is particular to these tests is here.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/rtl/string_list.h"
#include "support/scoped_env.h"
#include "support/temp_files.h"

using Items = std::vector<std::string>;

// The strings of a list, in order.
inline Items ItemsOf(const TStrings& list) {
  Items r;
  for (int32_t i = 0; i < list.Count(); ++i)
    r.push_back(list.Strings(i));
  return r;
}

// A file name whose own length is fine but that leaves no room for the temporary name a safe
// save writes beside it, so such a save fails even for root (which ignores permissions).
inline std::string NameWithoutRoomForTemp(const pixtest::TTempDir& dir) {
  return dir.File(std::string(250, 'n') + ".ini");
}
