#pragma once
// The short video the playback tests share (tests/data/video/clip.mp4): five frames of 64 x 48,
// 100 ms each, the picture moving from frame to frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gui/media_file.h"

namespace pixtest {

inline const std::string kVideoClip = std::string(PIXMORA_TESTS_DIR) + "/data/video/clip.mp4";

// Frame Index of the clip as our own media reader gives it, BGR rows.
inline std::vector<uint8_t> VideoClipFrame(int32_t Index) {
  TIEMediaFile file;
  std::string why;
  EXPECT_TRUE(file.Open(kVideoClip, why)) << why;
  int32_t w = 0, h = 0;
  std::vector<uint8_t> bgr;
  EXPECT_TRUE(file.FrameAt(int64_t(Index) * 1000000, w, h, bgr, why)) << why;
  return bgr;
}

} // namespace pixtest
