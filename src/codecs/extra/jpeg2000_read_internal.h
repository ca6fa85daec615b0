#pragma once
// Private to the JPEG 2000 reader: which decoded components make the picture (colour space,
// colour and alpha components), the maps from bitmap pixels to component samples, and the row
// fillers that scale samples into the bitmap's format.
#include <openjpeg.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "core/progress.h"

namespace j2kread {

// The colour spaces a bitmap is filled from.
enum TJ2KSpace : int32_t { j2sGrey, j2sRGB, j2sYCbCr, j2sCMYK };

// The image's colour space; an unstated one is grey below three components, YCbCr where the
// second or third component is subsampled, else RGB. CMYK is shown as RGB. False for a space that
// is not supported.
// Read before decoding, a palette image still has its one index component here.
bool ColourSpaceOf(const opj_image_t& Image, TJ2KSpace& Space);

// The components a decoded image is shown from. OpenJPEG has applied the palette and the cdef
// box by then: a component's alpha is the cdef type (0 colour, 1 opacity, 2 premultiplied
// opacity; other values name neither).
struct TJ2KLayout {
  TJ2KSpace Space = j2sGrey;
  int32_t Colours = 1; // 1 (grey), 3, or 4 (CMYK)
  const opj_image_comp_t* Colour[4] = {nullptr, nullptr, nullptr, nullptr};
  const opj_image_comp_t* Alpha = nullptr; // the first opacity component, or none
  bool Premultiplied = false;              // the colour is multiplied by Alpha
};

// The layout of a decoded image whose stated space is Space: three colour components make
// colour (four for CMYK), fewer make grey. False with the reason when there is no colour component or one
// cannot be read.
bool LayoutOf(const opj_image_t& Image, TJ2KSpace Space, TJ2KLayout& Layout, std::string& Why);

// Rows of unsigned samples (a signed component is moved up by half its range) of the layout's
// components, one sample for every pixel of the bitmap (components may be subsampled or offset).
class TJ2KComponentRows {
public:
  // Index of the alpha component in Row.
  static constexpr int32_t kAlpha = 4;

  // Maps the bitmap's W x H pixels (the image's origin reduced by the decode factor, (X0, Y0))
  // to each component's samples.
  void Map(const TJ2KLayout& Layout, uint32_t X0, uint32_t Y0, int32_t W, int32_t H);
  // The W samples of component C (0 to 3 colour, kAlpha) for bitmap row Y; valid until the next
  // call for the same component.
  const uint32_t* Row(int32_t C, int32_t Y);

private:
  struct TComp {
    const opj_image_comp_t* K = nullptr;
    std::vector<int32_t> Cols, Rows;
    uint32_t Offset = 0; // added to every sample: half the range of a signed component
    bool Direct = false; // the row is the component's row as it is, from Cols[0] on
    std::vector<uint32_t> Buffer;
  };
  TComp fComp[5];
  int32_t fW = 0;
};

// Samples of Prec bits to 8 bits: below 8 bits scaled exactly (the largest value gives 255),
// above 8 their top 8 bits.
class TJ2KTo8 {
public:
  explicit TJ2KTo8(uint32_t Prec);
  uint8_t operator()(uint32_t V) const { return fShift >= 0 ? uint8_t(V >> fShift) : fTable[V & fMask]; }
  // The shift of a precision of 8 bits or more; -1 for the table.
  int32_t Shift() const { return fShift; }

private:
  int32_t fShift = -1; // >= 0: a shift; -1: the table
  uint32_t fMask = 0;
  uint8_t fTable[256] = {};
};

// One row of CMYK samples (each of its component's precision, 0 no ink) to R, G and B of 8 bits:
// R = 255 (1 - C)(1 - K) and so on, rounded, as ImageMagick and opj_decompress show such files.
void CMYKToRGB(const uint32_t* const (&CMYK)[4], const uint32_t (&Prec)[4], int32_t W, uint32_t* R, uint32_t* G,
               uint32_t* B);

// One row of sYCC samples of Prec bits to R, G and B of Prec bits, as opj_decompress converts.
void SYCCToRGB(const uint32_t* Y, const uint32_t* Cb, const uint32_t* Cr, int32_t W, uint32_t Prec,
               uint32_t* R, uint32_t* G, uint32_t* B);

// The layout's components into the bitmap, already allocated W x H in Format: rows in bands on
// ProcessingThreadCount threads for a bitmap in memory, progress and abort between groups of rows;
// the alpha component into the bitmap's alpha channel (colour divided back out of a premultiplied
// one).
void FillBitmap(TIEBitmap* Bitmap, TIEPixelFormat Format, const TJ2KLayout& Layout, TJ2KComponentRows& Rows,
                TProgressRec& Progress);

} // namespace j2kread
