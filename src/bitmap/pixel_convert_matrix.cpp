// The direct cells of the conversion matrix: one function per source format, each a switch over
// the destination format that hands a row kernel to the row runner. Eight-bit sources go through
// per-value tables, so their kernels are one load and one store a pixel.
#include <array>
#include <cstring>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/color_convert.h"
#include "bitmap/pixel_convert.h"
#include "bitmap/pixel_convert_rows.h"
#include "core/color_helpers.h"

namespace {

// ---- Kernel builders ----

// d[x] = f(s[x]) for typed rows.
template <class S, class D, class F> void Map(TIEConversion& cv, F f, bool mayThread = true) {
  // The kernel holds f by reference, so the row runner must be done with it before Map returns.
  // Rows may run on several threads at once, so f must not change shared state.
  const int32_t w = cv.Width;
  IEConvertRows(
      cv.Dst, cv.Src,
      [w, &f](const uint8_t* s, uint8_t* d, int32_t) {
        const S* sp = reinterpret_cast<const S*>(s);
        D* dp = reinterpret_cast<D*>(d);
        for (int32_t x = 0; x < w; ++x)
          dp[x] = f(sp[x]);
      },
      mayThread);
}

// d[x] = lut[s[x]] for 8-bit or 16-bit samples.
template <class S, class D> void MapLut(TIEConversion& cv, const std::vector<D>& lut) {
  // The index is not checked: lut needs 256 entries for 8-bit samples and 65536 for 16-bit ones.
  Map<S, D>(cv, [&lut](S v) { return lut[v]; });
}

// A 1-bit source: each pixel becomes Zero or One.
template <class D> void MapBits(TIEConversion& cv, D zero, D one) {
  const int32_t w = cv.Width;
  IEConvertRows(
      cv.Dst, cv.Src,
      [w, zero, one](const uint8_t* s, uint8_t* d, int32_t) {
        D* dp = reinterpret_cast<D*>(d);
        // The leftmost pixel is the top bit of its byte: pixel 10 is read from byte 1 after a
        // shift of 7 - 2 = 5.
        for (int32_t x = 0; x < w; ++x)
          dp[x] = ((s[x >> 3] >> (7 - (x & 7))) & 1) ? one : zero;
      },
      true);
}

// Evaluates f once for each value from 0 to n - 1, on the calling thread, before any row is
// converted.
template <class D, class F> std::vector<D> Table(int32_t n, F f) {
  std::vector<D> t(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i)
    t[size_t(i)] = f(i);
  return t;
}

// Makes entry i the grey i, so that 8-bit grey samples can be stored as palette indices unchanged.
void SetGreyPalette(TIEBitmap* b) {
  for (int32_t i = 0; i < 256; ++i)
    b->SetPalette(i, TRGB{uint8_t(i), uint8_t(i), uint8_t(i)});
}

TRGB Grey3(uint8_t g) {
  return TRGB{g, g, g};
}
TRGBA Grey4(uint8_t g) {
  return TRGBA{g, g, g, 255};
}
TRGB48 Grey48(uint16_t g) {
  return TRGB48{g, g, g};
}
// The members are given in the order blue, green, red, alpha; 255 is the same full alpha that
// Grey4 sets.
TRGBA Opaque(TRGB c) {
  return TRGBA{c.b, c.g, c.r, 255};
}
// Multiplying by 257 repeats the byte in both halves, so 0 stays 0, 128 becomes 32896 and 255
// reaches 65535. TRGB48 lists red first, unlike TRGB.
TRGB48 Widen48(TRGB c) {
  return TRGB48{uint16_t(c.r * 257), uint16_t(c.g * 257), uint16_t(c.b * 257)};
}
// Keeps the high bytes without rounding, which undoes Widen48 exactly: 32896 >> 8 is 128 again.
// The channel order turns back to blue first.
TRGB High24(TRGB48 c) {
  return TRGB{uint8_t(c.b >> 8), uint8_t(c.g >> 8), uint8_t(c.r >> 8)};
}

// ---- Grey to 24 bits through a display window ----

// The grey of each 8-bit (n = 256) or 16-bit (n = 65536) sample under the destination's window,
// or, when that window is empty, under the source's own; nothing when neither applies (the
// sample's own high byte is the grey). Clears the destination's window after using it.
bool WindowTable(TIEConversion& cv, int32_t n, std::vector<uint8_t>& lut) {
  TIEBitmap* d = cv.Dst;
  const double range = d->WhiteValue() - d->BlackValue();
  // Any difference counts as a window, including a white value below the black one. Black 100 and
  // white 200 give range 100 and centre 150.
  if (range != 0) {
    const double centre = (d->WhiteValue() + d->BlackValue()) / 2;
    lut = Table<uint8_t>(n, [&](int32_t v) { return IEWindowGrey(v, centre, range); });
    // The window is cleared only after range and centre have been taken from it and the table is
    // complete; a later conversion into this bitmap then no longer finds it.
    d->SetBlackValue(0);
    d->SetWhiteValue(0);
    return true;
  }
  // The source's limits are compared after truncation, so 10.2 and 10.9 both become 10 and count
  // as no window. The source keeps its values.
  const int64_t b0 = IETrunc(cv.Src->BlackValue()), w0 = IETrunc(cv.Src->WhiteValue());
  if (w0 == b0) return false;
  lut = Table<uint8_t>(n, [&](int32_t v) { return IEOwnWindowGrey(v, b0, w0); });
  return true;
}

// ---- One function per source format ----

bool From1g(TIEConversion& cv, TIEPixelFormat df) {
  switch (df) {
  case ie8p:
    // The pixels become index 0 or 1, so these two entries suffice; the rest of the palette is
    // left as it was.
    cv.Dst->SetPalette(0, TRGB{0, 0, 0});
    cv.Dst->SetPalette(1, TRGB{255, 255, 255});
    MapBits<uint8_t>(cv, 0, 1);
    return true;
  case ie8g:
    MapBits<uint8_t>(cv, 0, 255);
    return true;
  case ie16g:
    MapBits<uint16_t>(cv, 0, 65535);
    return true;
  case ie24RGB: {
    // Uses the expansion table, which copies eight pixels for each source byte instead of testing
    // bit by bit.
    const int32_t w = cv.Width;
    IEConvertRows(
        cv.Dst, cv.Src,
        [w](const uint8_t* s, uint8_t* d, int32_t) { IEExpand1BitRowTo24(s, reinterpret_cast<TRGB*>(d), w); },
        true);
    return true;
  }
  case ie32f:
    MapBits<float>(cv, 0.0f, 1.0f);
    return true;
  case ie48RGB:
    MapBits<TRGB48>(cv, Grey48(0), Grey48(65535));
    return true;
  case ie32RGB:
    MapBits<TRGBA>(cv, Grey4(0), Grey4(255));
    return true;
  // No rule for this destination, and nothing has been written. CopyAndConvertFormat takes false
  // as the sign to go through ie24RGB, as for ie1g to ieCMYK.
  default:
    return false;
  }
}

bool From8p(TIEConversion& cv, TIEPixelFormat df) {
  // A local copy of the source palette feeds the tables below, so the colour arithmetic runs 256
  // times however large the image is.
  std::array<TRGB, 256> pal;
  IEReadPalette256(cv.Src, pal.data());
  const TIEGreyCoefs c = cv.Coefs;
  switch (df) {
  case ie8g:
    // The configured grey weights in cv.Coefs enter here; the 16-bit and float greys below are
    // computed without them.
    MapLut<uint8_t>(cv,
                    Table<uint8_t>(256, [&](int32_t i) { return IEGrey8(c, pal[i].r, pal[i].g, pal[i].b); }));
    return true;
  case ie16g:
    MapLut<uint8_t>(
        cv, Table<uint16_t>(256, [&](int32_t i) { return IEGrey16Of8(pal[i].r, pal[i].g, pal[i].b); }));
    return true;
  case ie24RGB:
    // The palette itself serves as the table, since each index maps straight to its colour.
    MapLut<uint8_t>(cv, std::vector<TRGB>(pal.begin(), pal.end()));
    return true;
  case ie32f:
    MapLut<uint8_t>(cv,
                    Table<float>(256, [&](int32_t i) { return IEGreyFOf8(pal[i].r, pal[i].g, pal[i].b); }));
    return true;
  case ie48RGB:
    MapLut<uint8_t>(cv, Table<TRGB48>(256, [&](int32_t i) { return Widen48(pal[i]); }));
    return true;
  case ie32RGB:
    MapLut<uint8_t>(cv, Table<TRGBA>(256, [&](int32_t i) { return Opaque(pal[i]); }));
    return true;
  default:
    return false;
  }
}

bool From8g(TIEConversion& cv, TIEPixelFormat df) {
  const int32_t w = cv.Width;
  switch (df) {
  case ie8p:
    SetGreyPalette(cv.Dst);
    // With the identity palette set above, sample and index are the same number, so rows are
    // copied as bytes. Only w bytes are written, which leaves any row padding alone.
    IEConvertRows(
        cv.Dst, cv.Src, [w](const uint8_t* s, uint8_t* d, int32_t) { std::memcpy(d, s, size_t(w)); }, true);
    return true;
  case ie16g:
    Map<uint8_t, uint16_t>(cv, [](uint8_t v) { return uint16_t(v * 257); });
    return true;
  case ie24RGB: {
    std::vector<uint8_t> lut;
    // This call may clear the destination's window, so it must run once per conversion and before
    // the rows start. In this function only the ie24RGB case applies a window; the other
    // destinations take the raw samples.
    if (WindowTable(cv, 256, lut))
      MapLut<uint8_t>(cv, Table<TRGB>(256, [&](int32_t v) { return Grey3(lut[size_t(v)]); }));
    else
      IEConvertRows(
          cv.Dst, cv.Src,
          [w](const uint8_t* s, uint8_t* d, int32_t) { IERowGray8To24(s, reinterpret_cast<TRGB*>(d), w); },
          true);
    return true;
  }
  case ie32f:
    // Divides in double and narrows afterwards, so 0 gives 0.0 and 255 gives exactly 1.0.
    MapLut<uint8_t>(cv, Table<float>(256, [](int32_t v) { return float(v / 255.0); }));
    return true;
  case ie48RGB:
    Map<uint8_t, TRGB48>(cv, [](uint8_t v) { return Grey48(uint16_t(v * 257)); });
    return true;
  case ie32RGB:
    Map<uint8_t, TRGBA>(cv, Grey4);
    return true;
  default:
    return false;
  }
}

bool From16g(TIEConversion& cv, TIEPixelFormat df) {
  const int32_t w = cv.Width;
  switch (df) {
  case ie8p:
    // Indices into a grey palette are the same bytes as ie8g samples, so after setting the palette
    // this case shares the kernel below.
    SetGreyPalette(cv.Dst);
    [[fallthrough]];
  case ie8g:
    // The high byte is the grey: 51400 >> 8 is 200, the reverse of the multiplication by 257 in
    // From8g.
    Map<uint16_t, uint8_t>(cv, [](uint16_t v) { return uint8_t(v >> 8); });
    return true;
  case ie24RGB: {
    std::vector<uint8_t> lut;
    // A 16-bit sample needs 65536 entries. The greys stay single bytes in the table and are spread
    // to three channels per pixel, which saves building a second table three times as large.
    if (WindowTable(cv, 65536, lut))
      Map<uint16_t, TRGB>(cv, [&lut](uint16_t v) { return Grey3(lut[v]); });
    else
      IEConvertRows(
          cv.Dst, cv.Src,
          [w](const uint8_t* s, uint8_t* d, int32_t) {
            IERowGray16To24(reinterpret_cast<const uint16_t*>(s), reinterpret_cast<TRGB*>(d), w);
          },
          true);
    return true;
  }
  case ie32f:
    Map<uint16_t, float>(cv, [](uint16_t v) { return float(v / 65535.0); });
    return true;
  case ie48RGB:
    Map<uint16_t, TRGB48>(cv, Grey48);
    return true;
  case ie32RGB:
    Map<uint16_t, TRGBA>(cv, [](uint16_t v) { return Grey4(uint8_t(v >> 8)); });
    return true;
  default:
    return false;
  }
}

// There is no ie8p or ie1g case because CellOf sends those pairs to the quantiser and the 1-bit
// conversion before this function is asked.
bool From24(TIEConversion& cv, TIEPixelFormat df) {
  const int32_t w = cv.Width;
  const TIEGreyCoefs c = cv.Coefs;
  switch (df) {
  case ie8g:
    IEConvertRows(
        cv.Dst, cv.Src,
        [w, c](const uint8_t* s, uint8_t* d, int32_t) {
          // Only this grey takes the configured weights; the ie16g and ie32f cases call helpers
          // that receive the channels alone.
          IERow24ToGray8(reinterpret_cast<const TRGB*>(s), d, w, c);
        },
        true);
    return true;
  case ie16g:
    Map<TRGB, uint16_t>(cv, [](TRGB p) { return IEGrey16Of8(p.r, p.g, p.b); });
    return true;
  case ie32f:
    Map<TRGB, float>(cv, [](TRGB p) { return IEGreyFOf8(p.r, p.g, p.b); });
    return true;
  case ieCMYK:
    IEConvertRows(
        cv.Dst, cv.Src,
        [w](const uint8_t* s, uint8_t* d, int32_t) {
          IERGBToCMYKRow(reinterpret_cast<const TRGB*>(s), reinterpret_cast<TCMYK*>(d), w);
        },
        true);
    return true;
  case ie48RGB:
    Map<TRGB, TRGB48>(cv, Widen48);
    return true;
  case ieCIELab:
    Map<TRGB, TCIELab>(cv, IERGBToCIELab);
    return true;
  case ie32RGB:
    Map<TRGB, TRGBA>(cv, Opaque);
    return true;
  default:
    return false;
  }
}

bool From32f(TIEConversion& cv, TIEPixelFormat df) {
  switch (df) {
  case ie8p:
    // The palette must be the grey ramp before the shared kernel stores 8-bit greys as indices.
    SetGreyPalette(cv.Dst);
    [[fallthrough]];
  case ie8g:
    Map<float, uint8_t>(cv, IEFloatTo8);
    return true;
  case ie16g:
    Map<float, uint16_t>(cv, IEFloatTo16);
    return true;
  case ie24RGB:
    // The sample is reduced to 8 bits first and then repeated in the three channels; unlike From8g
    // and From16g, no display window is consulted.
    Map<float, TRGB>(cv, [](float v) { return Grey3(IEFloatTo8(v)); });
    return true;
  case ie48RGB:
    Map<float, TRGB48>(cv, [](float v) { return Grey48(IEFloatTo16(v)); });
    return true;
  case ie32RGB:
    Map<float, TRGBA>(cv, [](float v) { return Grey4(IEFloatTo8(v)); });
    return true;
  default:
    return false;
  }
}

// Just the two RGB destinations are direct. For grey, ie48RGB or ieCIELab the result is false and
// the caller goes through ie24RGB.
bool FromCMYK(TIEConversion& cv, TIEPixelFormat df) {
  const int32_t w = cv.Width;
  switch (df) {
  case ie24RGB:
    IEConvertRows(
        cv.Dst, cv.Src,
        [w](const uint8_t* s, uint8_t* d, int32_t) {
          IECMYKToRGBRow(reinterpret_cast<const TCMYK*>(s), reinterpret_cast<TRGB*>(d), w);
        },
        true);
    return true;
  case ie32RGB:
    // Converts through a 24-bit colour pixel by pixel, so the fourth byte is always 255 and owes
    // nothing to the black channel.
    Map<TCMYK, TRGBA>(cv, [](TCMYK p) { return Opaque(IECMYKToRGB(p)); });
    return true;
  default:
    return false;
  }
}

bool From48(TIEConversion& cv, TIEPixelFormat df) {
  const TIEGreyCoefs c = cv.Coefs;
  switch (df) {
  case ie8g:
    // The weights are applied to the high bytes of the channels, while the ie16g and ie32f cases
    // pass all 16 bits on.
    Map<TRGB48, uint8_t>(cv, [c](TRGB48 p) { return IEGrey8(c, p.r >> 8, p.g >> 8, p.b >> 8); });
    return true;
  case ie16g:
    Map<TRGB48, uint16_t>(cv, [](TRGB48 p) { return IEGrey16Of16(p.r, p.g, p.b); });
    return true;
  case ie24RGB:
    Map<TRGB48, TRGB>(cv, High24);
    return true;
  case ie32f:
    Map<TRGB48, float>(cv, [](TRGB48 p) { return IEGreyFOf16(p.r, p.g, p.b); });
    return true;
  case ie32RGB:
    // Each channel drops to its high byte before the full alpha is added, so the colours match
    // those of the ie24RGB case.
    Map<TRGB48, TRGBA>(cv, [](TRGB48 p) { return Opaque(High24(p)); });
    return true;
  default:
    return false;
  }
}

// Both cases use the same IECIELabToRGB, so they give equal colours and differ only in the added
// alpha.
bool FromLab(TIEConversion& cv, TIEPixelFormat df) {
  switch (df) {
  case ie24RGB:
    Map<TCIELab, TRGB>(cv, IECIELabToRGB);
    return true;
  case ie32RGB:
    Map<TCIELab, TRGBA>(cv, [](TCIELab p) { return Opaque(IECIELabToRGB(p)); });
    return true;
  default:
    return false;
  }
}

bool From32RGB(TIEConversion& cv, TIEPixelFormat df) {
  // Other destinations are reached from the ie24RGB form, so the fourth byte of the source pixels
  // takes no part in them either.
  if (df != ie24RGB) return false;
  Map<TRGBA, TRGB>(cv, [](TRGBA p) { return TRGB{p.b, p.g, p.r}; });
  return true;
}

} // namespace

// Picks the function by source format and lets it choose by destination. True means the rows were
// converted; false means the destination was not touched. ConvertVia24 ignores the result when it
// widens a virtual source, so each source format other than ie24RGB must keep its ie24RGB case;
// without it the temporary bitmap would be passed on unfilled.
bool IEConvertDirect(TIEConversion& cv) {
  const TIEPixelFormat df = cv.Dst->PixelFormat();
  switch (cv.Src->PixelFormat()) {
  case ie1g:
    return From1g(cv, df);
  case ie8p:
    return From8p(cv, df);
  case ie8g:
    return From8g(cv, df);
  case ie16g:
    return From16g(cv, df);
  case ie24RGB:
    return From24(cv, df);
  case ie32f:
    return From32f(cv, df);
  case ieCMYK:
    return FromCMYK(cv, df);
  case ie48RGB:
    return From48(cv, df);
  case ieCIELab:
    return FromLab(cv, df);
  case ie32RGB:
    return From32RGB(cv, df);
  default:
    return false;
  }
}
