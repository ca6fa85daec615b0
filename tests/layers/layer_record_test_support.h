#pragma once
// The common part of a layer record as writers of older versions laid it out, built by hand for
// the record tests of each layer kind.
#include <cstdint>

#include "layers/layer.h"
#include "support/byte_writer.h"

namespace layertest {

// The fields in which the tests' records differ; the rest is the same in every record.
struct TCommonFields {
  int32_t Kind = ielkImage;
  double Rotate = 0;
  TFlipDir Flip = fdNone;
  uint8_t Gradient = 3; // stored number: versions before 10000 count one up
  // Shadow and glow on with offsets, a text styling of their own and a ruler label in inches;
  // otherwise all of them at rest.
  bool Decorated = false;
  uint8_t Extra = 0; // the byte of 10310 onwards
};

// Appends the common part as a writer of Version laid it out. Its size field (the first) is 0:
// the caller puts the whole record's size there.
inline void WriteCommonPart(pixtest::TByteWriter& w, int32_t Version, const TCommonFields& f) {
  const int32_t V = Version;
  w.I32(0), w.I32(V), w.I32(f.Kind);
  for (int i = 0; i < 16; ++i) w.U8(uint8_t(i));
  w.I32(30), w.I32(20);
  w.U8(1), w.U8(0), w.U8(1);
  w.I32(128);
  w.F64(0.75);
  if (V >= 8003) w.F64(0.5);
  w.I32(4), w.I32(5);
  for (int i = 0; i < 4; ++i) w.I32(i);
  w.U8(0), w.U8(1), w.U8(ielAdd);
  w.I32(0);
  w.Str(u"name");
  if (V >= 10100) w.Str(u"hint");
  if (V >= 10000) w.Str(u"url");
  w.U8(0);
  if (V >= 8003) w.U8(0);
  w.U8(1);
  w.F64(f.Rotate), w.F64(0.5), w.F64(0.5);
  if (V >= 9000) w.U8(uint8_t(f.Flip));
  w.I32(2);
  w.U8(0);
  w.I32(3);
  w.U8(0), w.U8(1);
  w.F64(1.5);
  if (V >= 7001) w.I32(77);
  w.I32(1), w.I32(2), w.I32(3), w.I32(4);
  w.U8(f.Gradient);
  // Soft shadow, then (from 9010) inner glow: offsets are doubles from 10101.
  auto shadow = [&](double Radius) {
    const bool doubles = V >= 10101;
    if (f.Decorated) {
      w.U8(1);
      w.F64(Radius);
      if (doubles) w.F64(1.5), w.F64(-2);
      else w.I32(4), w.I32(-2);
      w.I32(80);
      w.U8(10), w.U8(20), w.U8(30);
    } else {
      w.U8(0);
      w.F64(3);
      if (doubles) w.F64(0), w.F64(0);
      else w.I32(0), w.I32(0);
      w.I32(100);
      w.U8(0), w.U8(0), w.U8(0);
    }
  };
  shadow(4);
  if (V >= 9010) shadow(6);
  if (V >= 10000) {
    if (f.Decorated) {
      w.I32(2), w.I32(0x0000FF);
      w.U8(ieljBevel);
      w.I32(100), w.I32(200), w.I32(0xFF00);
      w.U8(gpgHorizontal);
    } else {
      w.I32(0), w.I32(0);
      w.U8(ieljMiter);
      w.I32(255), w.I32(255), w.I32(0xFF);
      w.U8(gpgNone);
    }
  }
  if (V >= 10101) {
    if (f.Decorated) w.U8(iermLabel), w.U8(ieuInches);
    else w.U8(iermNone), w.U8(ieuPixels);
  }
  if (V >= 10310) w.U8(f.Extra);
  if (V >= 11450) w.F64(44000.25);
}

} // namespace layertest
