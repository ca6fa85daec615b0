#include "platform/gui/sys_colors.h"

#include <array>
#include <cstddef>

namespace {
// The classic desktop scheme, by index (grey face 212/208/200, navy captions).
constexpr std::array<TColor, 31> kSysColors = {
    RGBToTColor(212, 208, 200), //  0 scroll bar
    RGBToTColor(58, 110, 165),  //  1 desktop background
    RGBToTColor(10, 36, 106),   //  2 active caption
    RGBToTColor(128, 128, 128), //  3 inactive caption
    RGBToTColor(212, 208, 200), //  4 menu
    RGBToTColor(255, 255, 255), //  5 window
    RGBToTColor(0, 0, 0),       //  6 window frame
    RGBToTColor(0, 0, 0),       //  7 menu text
    RGBToTColor(0, 0, 0),       //  8 window text
    RGBToTColor(255, 255, 255), //  9 caption text
    RGBToTColor(212, 208, 200), // 10 active border
    RGBToTColor(212, 208, 200), // 11 inactive border
    RGBToTColor(128, 128, 128), // 12 application work space
    RGBToTColor(10, 36, 106),   // 13 highlight
    RGBToTColor(255, 255, 255), // 14 highlight text
    RGBToTColor(212, 208, 200), // 15 button face
    RGBToTColor(128, 128, 128), // 16 button shadow
    RGBToTColor(128, 128, 128), // 17 grey text
    RGBToTColor(0, 0, 0),       // 18 button text
    RGBToTColor(212, 208, 200), // 19 inactive caption text
    RGBToTColor(255, 255, 255), // 20 button highlight
    RGBToTColor(64, 64, 64),    // 21 3D dark shadow
    RGBToTColor(212, 208, 200), // 22 3D light
    RGBToTColor(0, 0, 0),       // 23 tooltip text
    RGBToTColor(255, 255, 225), // 24 tooltip background
    RGBToTColor(0, 0, 0),       // 25 unused index
    RGBToTColor(0, 0, 128),     // 26 hot-tracked item
    RGBToTColor(166, 202, 240), // 27 gradient of the active caption
    RGBToTColor(192, 192, 192), // 28 gradient of the inactive caption
    RGBToTColor(10, 36, 106),   // 29 menu highlight
    RGBToTColor(212, 208, 200), // 30 menu bar
};
} // namespace

TColor IEGetSysColor(int32_t Index) {
  if (Index < 0 || Index >= static_cast<int32_t>(kSysColors.size())) return 0;
  return kSysColors[static_cast<std::size_t>(Index)];
}
