#pragma once
// Standard annotation records for the tests of the annotations' conversions.
#include <array>
#include <cstdint>

#include "io/imaging_annot.h"
#include "platform/rtl/types.h"

namespace pixtest {

// Annotation colours: blue, green, red, reserved.
constexpr std::array<uint8_t, 4> kAnnotRed{0, 0, 255, 0}, kAnnotBlue{255, 0, 0, 0},
    kAnnotGreen{0, 255, 0, 0};

// An annotation of Type over R drawn in Color.
inline TIEImagingObject AnnotationObject(uint32_t Type, TRect R, std::array<uint8_t, 4> Color,
                                         uint32_t LineSize = 0, bool Highlight = false) {
  TIEImagingObject o;
  o.attrib.uType = Type;
  o.attrib.lrBounds = R;
  o.attrib.rgbColor1 = Color;
  o.attrib.uLineSize = LineSize;
  o.attrib.bHighlighting = Highlight;
  return o;
}

} // namespace pixtest
