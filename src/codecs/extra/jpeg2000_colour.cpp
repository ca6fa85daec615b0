// JPEG 2000 reading: the colour space, the components a picture is made of, and sYCC to RGB.
#include <algorithm>

#include "codecs/extra/jpeg2000_read_internal.h"

namespace j2kread {

bool ColourSpaceOf(const opj_image_t& Image, TJ2KSpace& Space) {
  switch (Image.color_space) {
  case OPJ_CLRSPC_GRAY:
    Space = j2sGrey;
    return true;
  case OPJ_CLRSPC_SRGB:
    Space = j2sRGB;
    return true;
  case OPJ_CLRSPC_SYCC:
    Space = j2sYCbCr;
    return true;
  case OPJ_CLRSPC_CMYK:
    Space = j2sCMYK;
    return true;
  case OPJ_CLRSPC_UNKNOWN:
  case OPJ_CLRSPC_UNSPECIFIED: {
    const opj_image_comp_t* k = Image.comps;
    if (Image.numcomps < 3)
      Space = j2sGrey;
    else if (k[1].dx > k[0].dx || k[1].dy > k[0].dy || k[2].dx > k[0].dx || k[2].dy > k[0].dy)
      Space = j2sYCbCr;
    else
      Space = j2sRGB;
    return true;
  }
  default:
    return false;
  }
}

namespace {

bool Readable(const opj_image_comp_t& K, std::string& Why) {
  if (!K.data || K.w < 1 || K.h < 1 || K.dx < 1 || K.dy < 1) {
    Why = "JPEG 2000: a component has no samples";
    return false;
  }
  if (K.prec < 1 || K.prec > 32) {
    Why = "JPEG 2000: a precision of " + std::to_string(K.prec) + " bits is not supported";
    return false;
  }
  return true;
}

} // namespace

bool LayoutOf(const opj_image_t& Image, TJ2KSpace Space, TJ2KLayout& Layout, std::string& Why) {
  Layout = TJ2KLayout{};
  const opj_image_comp_t* colour[4] = {nullptr, nullptr, nullptr, nullptr};
  const int32_t wanted = Space == j2sCMYK ? 4 : Space == j2sGrey ? 1 : 3;
  int32_t found = 0;
  for (uint32_t i = 0; i < Image.numcomps; ++i) {
    const opj_image_comp_t& k = Image.comps[i];
    if (k.alpha == 0 && found < wanted)
      colour[found++] = &k;
    else if ((k.alpha == 1 || k.alpha == 2) && !Layout.Alpha)
      Layout.Alpha = &k;
  }
  if (found == 0) {
    Why = "JPEG 2000: the image has no colour component";
    return false;
  }
  // A colour space with too few components to fill it can only be shown as grey.
  Layout.Colours = Space != j2sGrey && found == wanted ? wanted : 1;
  // Without a channel definition naming one, the component after grey or RGB (two or four in
  // all) is the opacity, as opj_decompress and ImageMagick take it: a file written without the
  // cdef box keeps its alpha.
  if (!Layout.Alpha && Image.numcomps == uint32_t(Layout.Colours) + 1 && Layout.Colours != 4) {
    bool declared = false;
    for (uint32_t i = 0; i < Image.numcomps; ++i)
      declared = declared || Image.comps[i].alpha != 0;
    if (!declared) Layout.Alpha = &Image.comps[Layout.Colours];
  }
  Layout.Space = Layout.Colours > 1 ? Space : j2sGrey;
  for (int32_t c = 0; c < Layout.Colours; ++c) {
    if (!Readable(*colour[c], Why)) return false;
    Layout.Colour[c] = colour[c];
  }
  if (Layout.Alpha && !Readable(*Layout.Alpha, Why)) return false;
  Layout.Premultiplied = Layout.Alpha && Layout.Alpha->alpha == 2;
  return true;
}

void CMYKToRGB(const uint32_t* const (&CMYK)[4], const uint32_t (&Prec)[4], int32_t W, uint32_t* R, uint32_t* G,
               uint32_t* B) {
  uint64_t top[4];
  for (int32_t c = 0; c < 4; ++c)
    top[c] = (uint64_t(1) << Prec[c]) - 1;
  const uint64_t ck = top[0] * top[3], mk = top[1] * top[3], yk = top[2] * top[3];
  // 255 (top - v)(topK - k) / (top topK), rounded; samples above their top count as full ink.
  auto part = [](uint64_t Top, uint32_t V) { return Top - std::min<uint64_t>(V, Top); };
  for (int32_t x = 0; x < W; ++x) {
    const uint64_t k = part(top[3], CMYK[3][x]);
    R[x] = uint32_t((255 * part(top[0], CMYK[0][x]) * k + ck / 2) / ck);
    G[x] = uint32_t((255 * part(top[1], CMYK[1][x]) * k + mk / 2) / mk);
    B[x] = uint32_t((255 * part(top[2], CMYK[2][x]) * k + yk / 2) / yk);
  }
}

// The chroma weights are the ones opj_decompress uses (BT.601, three decimals), each product cut
// toward zero, so that both give the same pixels.
void SYCCToRGB(const uint32_t* Y, const uint32_t* Cb, const uint32_t* Cr, int32_t W, uint32_t Prec,
               uint32_t* R, uint32_t* G, uint32_t* B) {
  const int64_t half = int64_t(1) << (Prec - 1), top = (int64_t(1) << Prec) - 1;
  auto clamp = [top](int64_t v) { return uint32_t(std::clamp<int64_t>(v, 0, top)); };
  for (int32_t x = 0; x < W; ++x) {
    const int64_t y = Y[x];
    const double cb = double(int64_t(Cb[x]) - half), cr = double(int64_t(Cr[x]) - half);
    R[x] = clamp(y + int64_t(1.402 * cr));
    G[x] = clamp(y - int64_t(0.344 * cb + 0.714 * cr));
    B[x] = clamp(y + int64_t(1.772 * cb));
  }
}

} // namespace j2kread
