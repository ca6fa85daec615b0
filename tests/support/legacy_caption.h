#pragma once
// The caption record thumbnails stored before captions had their own styles (a text with its font
// and an alignment, all defaults but the text), as old snapshots hold three of them per entry.
#include <cstdint>
#include <string>

#include "core/stream_io.h"
#include "platform/rtl/streams.h"

namespace pixtest {

inline void WriteLegacyCaption(TStream& s, const std::string& text) {
  auto i32 = [&](int32_t v) { s.WriteBuffer(&v, 4); };
  auto u8 = [&](uint8_t v) { s.WriteBuffer(&v, 1); };
  u8(0);
  IESaveWideStringToStream(&s, text);
  u8(0);
  i32(0);
  i32(0);
  IESaveAnsiStringToStream(&s, "Arial");
  u8(0);
  u8(0);
  i32(0);
  u8(0);
  u8(0);
  u8(0);
}

}  // namespace pixtest
