#pragma once
// TIEFtImage: the two-dimensional discrete Fourier transform of an image, its three colour
// channels or one grey channel, each padded into a black square whose side N is a power of two.
// The spectrum is stored centred (zero frequency at N div 2, N div 2) and unitary (1 / sqrt(N)
// after every one-dimensional pass, so forward then inverse gives the input back).
//
// Calling order: BuildFT; then zone edits (HiPass, LoPass, ClearZone, writes through
// GetComplexImage), all clipped to the square; then GetFTImage and BuildBitmap as often as wanted
// (both work on copies). Our own radix-2 transform: the sine, bit-reversal and power tables are
// made once per side. Single-threaded; a TIEFtImage is used by one thread at a time.
#include <cstdint>
#include <memory>
#include <vector>

#include "core/progress.h"
#include "platform/rtl/object.h"

class TIEBitmap;
class TIEMask;

enum TIEFtImageType : uint8_t { ieitUnknown = 0, ieitRGB = 1, ieitGrayscale = 2 };

// One channel of a square of side N: N rows of N real parts followed by N imaginary parts, in one
// block; Rows[y] points at row y.
struct TIECOMPLEX_IMAGE {
  std::vector<float> Block;
  std::vector<float*> Rows;
};
using PIECOMPLEX_IMAGE = TIECOMPLEX_IMAGE*;

// References to the values at one position of every channel; null where a channel does not exist.
struct TIEComplexColor {
  float* real_Red = nullptr;
  float* imag_Red = nullptr;
  float* real_Blue = nullptr;
  float* imag_Blue = nullptr;
  float* real_Green = nullptr;
  float* imag_Green = nullptr;
  float* imag_gray = nullptr;
  float* real_gray = nullptr;
};

class TIEFtImage : public TObject {
public:
  TIEFtImage();
  ~TIEFtImage() override;

  // A copy of Source's transform; a Source that holds none leaves this one empty too.
  void Assign(const TIEFtImage* Source);

  // The size a source is reduced to before a transform is built for display: a third of the
  // larger side, never below 128, the other side keeping the ratio (truncated). Sides below 1
  // give 0 x 0.
  static void CalcSuitableSourceSize(int32_t OrigWidth, int32_t OrigHeight, int32_t& NewWidth, int32_t& NewHeight);
  // The smallest power of two at least the larger side (1 for sides up to 1).
  static void CalcFFTImageSize(int32_t ImageWidth, int32_t ImageHeight, int32_t& FFTImageWidthHeight);

  // The forward transform of the source (an ie24RGB one directly, other formats through a 24-bit
  // copy), replacing what was held. A source of 1 x 1 or less builds nothing (the transform is
  // then empty). A square that cannot be had raises EIEException before anything changes.
  void BuildFT(TIEBitmap* fOrigBitmap, TIEFtImageType ImageType);
  // The centred log-magnitude spectrum as an N x N ie24RGB image; each channel scaled by its own
  // range. An empty transform leaves Bitmap alone.
  void GetFTImage(TIEBitmap* Bitmap);
  // The inverse transform at the source's size and place as an ie24RGB image, each channel
  // stretched over 0..255 (its alpha channel, if any, is resampled to that size). An empty
  // transform leaves Bitmap alone.
  void BuildBitmap(TIEBitmap* Bitmap);

  // References to column x, row y; all null outside the square.
  TIEComplexColor GetComplexImage(int32_t x, int32_t y);
  // Clears every element whose truncated distance from the centre is at most radius (HiPass) or
  // more than radius (LoPass).
  void HiPass(int32_t radius);
  void LoPass(int32_t radius);
  // Sets x1..x2, y1..y2 (inclusive, clipped to the square) to (vreal, vimag); nothing when x2 < x1
  // or y2 < y1.
  void ClearZone(int32_t x1, int32_t y1, int32_t x2, int32_t y2, float vreal, float vimag);
  // Sets every element the mask selects (value above 0) inside its box, clipped to the square and
  // the mask. The mask is in transform coordinates.
  void ClearZone(TIEMask* mask, float vreal, float vimag);

  TIEFtImageType Imagetype() const { return fImageType; }
  int32_t ComplexWidth() const { return FFTN; }
  int32_t ComplexHeight() const { return FFTN; }
  // Where the source's top-left pixel lies in the square.
  int32_t OriginX() const { return fOX; }
  int32_t OriginY() const { return fOY; }
  const TIEProgressEvent& OnProgress() const { return fOnProgress; }
  void SetOnProgress(const TIEProgressEvent& Value) { fOnProgress = Value; }

  // The one-dimensional unitary transform of Buffer (N real parts, then N imaginary parts) with
  // the tables of side N built by the last build; Direction 1.0 is the inverse, anything else the
  // forward transform. Exposed for the tests and the benchmark.
  void Transform1D(float* Buffer, float Direction);
  // Makes the tables for side N (a power of two).
  void MakeTables(int32_t N);

private:
  using TChannel = std::unique_ptr<TIECOMPLEX_IMAGE>;
  TChannel NewChannel() const;
  TChannel CopyChannel(const TIECOMPLEX_IMAGE& Source) const;
  void Transform2D(TIECOMPLEX_IMAGE& Image, float Direction, TProgressRec& Progress);
  void FreeImages();
  // Every existing channel, in the order red, green, blue or the grey one.
  std::vector<TIECOMPLEX_IMAGE*> Channels() const;
  template <typename F> void ForEachElement(int32_t x1, int32_t y1, int32_t x2, int32_t y2, F&& Visit);

  std::vector<double> sintabpt;
  std::vector<int32_t> bittabpt;
  std::vector<int32_t> powers;
  int32_t numpts = 0;
  int32_t nn = 0;
  float direction = -1;
  double scalef = 0;
  int32_t FFTN = 0;
  bool NORMALIZE = false;
  TChannel fftr, fftg, fftb, fftgray;
  int32_t fOX = 0, fOY = 0;
  int32_t fOrigBitmapWidth = 0, fOrigBitmapHeight = 0;
  TIEProgressEvent fOnProgress;
  TIEFtImageType fImageType = ieitUnknown;
};
