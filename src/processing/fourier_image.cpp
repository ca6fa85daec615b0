// TIEFtImage: tables, the radix-2 transform, building, the spectrum image and the inverse.
#include "processing/fourier_image.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>
#include <string>

#include "bitmap/bitmap.h"
#include "bitmap/mask.h"
#include "core/image_size_limit.h"
#include "core/settings.h"
#include "platform/rtl/errors.h"
#include "core/numeric.h"
#include "platform/rtl/rounding.h"
#include "platform/rtl/sysutils.h"

namespace {

// Reports progress only when the percentage changes.
void Report(TProgressRec& Progress, int32_t& Last, int32_t Percent) {
  // Last belongs to the caller and starts at -1, so that 0 percent is reported too.
  if (!Progress.OnProgress || Percent == Last) return;
  Last = Percent;
  Progress.OnProgress(Progress.Sender, Percent);
}

} // namespace

TIEFtImage::TIEFtImage() = default;
TIEFtImage::~TIEFtImage() = default;

// Drops the planes but leaves FFTN and fImageType alone; a caller that wants an empty object
// resets those itself.
void TIEFtImage::FreeImages() {
  fftr.reset();
  fftg.reset();
  fftb.reset();
  fftgray.reset();
}

// The pointers are borrowed from the members and are valid until the planes are freed or replaced.
// Absent planes are skipped, so a grey transform yields one entry and an RGB one three.
std::vector<TIECOMPLEX_IMAGE*> TIEFtImage::Channels() const {
  std::vector<TIECOMPLEX_IMAGE*> out;
  for (const TChannel* c : {&fftr, &fftg, &fftb, &fftgray})
    if (*c) out.push_back(c->get());
  return out;
}

// Makes a zeroed plane of FFTN x FFTN complex numbers, so FFTN must be set before the call. A row
// holds n real parts followed by n imaginary ones: with n = 256 it is 512 floats long, and the
// imaginary part of column x sits at 256 + x. The zeros also serve as the border around a picture
// smaller than the square.
TIEFtImage::TChannel TIEFtImage::NewChannel() const {
  auto image = std::make_unique<TIECOMPLEX_IMAGE>();
  const size_t n = size_t(FFTN);
  image->Block.assign(n * 2 * n, 0.0f);
  image->Rows.resize(n);
  // Rows point into this plane's own Block, so Block must not be resized afterwards.
  for (size_t y = 0; y < n; ++y) image->Rows[y] = image->Block.data() + y * 2 * n;
  return image;
}

// Copies the numbers alone. The row pointers come from NewChannel, as those of Source would lead
// into the other plane's memory. Source must have been made with the same FFTN.
TIEFtImage::TChannel TIEFtImage::CopyChannel(const TIECOMPLEX_IMAGE& Source) const {
  TChannel image = NewChannel();
  std::copy(Source.Block.begin(), Source.Block.end(), image->Block.begin());
  return image;
}

// Makes a deep copy. A null source or the object itself changes nothing, while a source without
// planes leaves this object empty.
void TIEFtImage::Assign(const TIEFtImage* Source) {
  if (!Source || Source == this) return;
  FreeImages();
  FFTN = 0;
  fImageType = ieitUnknown;
  if (Source->FFTN <= 0 || Source->Channels().empty()) return;
  // Has to come before the CopyChannel calls, which size their planes by FFTN.
  FFTN = Source->FFTN;
  NORMALIZE = Source->NORMALIZE;
  MakeTables(FFTN);
  fOX = Source->fOX;
  fOY = Source->fOY;
  fOrigBitmapWidth = Source->fOrigBitmapWidth;
  fOrigBitmapHeight = Source->fOrigBitmapHeight;
  fOnProgress = Source->fOnProgress;
  fImageType = Source->fImageType;
  if (Source->fftr) fftr = CopyChannel(*Source->fftr);
  if (Source->fftg) fftg = CopyChannel(*Source->fftg);
  if (Source->fftb) fftb = CopyChannel(*Source->fftb);
  if (Source->fftgray) fftgray = CopyChannel(*Source->fftgray);
}

// Proposes a third of the longer side, but at least 128, and scales the shorter side in
// proportion. 3000 x 2000 gives 1000 x 666; 300 x 200 gives 128 x 85, because 100 is below the
// minimum.
void TIEFtImage::CalcSuitableSourceSize(int32_t OrigWidth, int32_t OrigHeight, int32_t& NewWidth, int32_t& NewHeight) {
  if (OrigWidth < 1 || OrigHeight < 1) {
    NewWidth = NewHeight = 0;
    return;
  }
  if (OrigHeight >= OrigWidth) {
    NewHeight = std::max(OrigHeight / 3, 128);
    // The product is formed in 64 bits, as two large sides would overflow 32.
    NewWidth = int32_t(int64_t(NewHeight) * OrigWidth / OrigHeight);
  } else {
    NewWidth = std::max(OrigWidth / 3, 128);
    NewHeight = int32_t(int64_t(NewWidth) * OrigHeight / OrigWidth);
  }
}

// Finds the smallest power of two that holds the longer side, so 640 x 480 gives 1024. The count
// runs in 64 bits and is capped at 2^30, the largest power of two that fits the result.
void TIEFtImage::CalcFFTImageSize(int32_t ImageWidth, int32_t ImageHeight, int32_t& FFTImageWidthHeight) {
  const int64_t s = std::max(ImageWidth, ImageHeight);
  int64_t n = 1;
  while (n < s) n <<= 1;
  FFTImageWidthHeight = int32_t(std::min<int64_t>(n, int64_t(1) << 30));
}

// Prepares the tables Transform1D reads; N must be a power of two. They depend on N alone, so
// channels and both directions share them.
void TIEFtImage::MakeTables(int32_t N) {
  numpts = N;
  // Adding 0.5 before truncating rounds to nearest: the quotient of the logarithms may fall just
  // below the whole number, and one level would be lost.
  nn = int32_t(std::trunc(std::log(double(N)) / std::log(2.0) + 0.5));
  // Each direction scales by 1 / sqrt(N), so a forward pass followed by an inverse one returns the
  // values at their original size.
  scalef = 1.0 / std::sqrt(double(N));
  powers.assign(size_t(nn) + 1, 0);
  for (int32_t i = 0; i <= nn; ++i) powers[size_t(i)] = int32_t(std::trunc(std::pow(2.0, i) + 0.5));
  sintabpt.assign(size_t(N), 0.0);
  bittabpt.assign(size_t(N), 0);
  for (int32_t i = 0; i < N; ++i) {
    sintabpt[size_t(i)] = std::sin(double(i) * 2 * std::numbers::pi / double(N));
    int32_t r = 0;
    // Reverses the nn low bits of i. With N = 8, i = 3 (011) collects 4 and then 2, giving 6
    // (110).
    for (int32_t b = 0; b < nn; ++b)
      if (i & (1 << b)) r |= (N / 2) >> b;
    bittabpt[size_t(i)] = r;
  }
}

// Decimation in time with bit-reversed twiddles, level by level: every block of a level depends
// only on its own block of the level before, so this gives the butterflies of the recursive form
// in the same arithmetic.
void TIEFtImage::Transform1D(float* Buffer, float Direction) {
  // Exactly 1 selects the inverse transform and any other value the forward one. Only the sign of
  // the sine term differs.
  direction = Direction == 1.0f ? 1.0f : -1.0f;
  const int32_t N = numpts;
  // Buffer holds N real parts and then N imaginary parts, the layout of a plane's row, and is
  // transformed in place.
  float* re = Buffer;
  float* im = Buffer + N;
  for (int32_t L = 1; L <= nn; ++L) {
    // Half the block size, shrinking level by level: 4, 2, 1 for N = 8.
    const int32_t half = powers[size_t(nn - L)];
    for (int32_t k = 0; k < N; k += 2 * half) {
      // One twiddle serves the whole block, and its angle is the bit-reversed block number in
      // steps of 2 pi / N.
      const int32_t b = bittabpt[size_t(k / half)];
      // The cosine is read from the sine table a quarter period further on. With N = 8 and b = 2,
      // entry 4 is sin(pi) = 0, which is cos(pi / 2).
      const double c = sintabpt[size_t((N / 4 + b) % N)];
      const double s = direction * sintabpt[size_t(b)];
      for (int32_t a = k; a < k + half; ++a) {
        const int32_t e = a + half;
        const double tr = double(re[e]) * c - double(im[e]) * s;
        const double ti = double(re[e]) * s + double(im[e]) * c;
        // The upper element's old value is kept first, because both results need it and both
        // places are overwritten.
        const double ar = re[a], ai = im[a];
        re[e] = float(ar - tr);
        im[e] = float(ai - ti);
        re[a] = float(ar + tr);
        im[a] = float(ai + ti);
      }
    }
  }
  for (int32_t i = 0; i < N; ++i) {
    const int32_t j = bittabpt[size_t(i)];
    // The levels leave the results in bit-reversed order. Testing i > j swaps each pair once;
    // without it the second visit would undo the first.
    if (i > j) {
      std::swap(re[i], re[j]);
      std::swap(im[i], im[j]);
    }
  }
  for (int32_t i = 0; i < 2 * N; ++i) Buffer[i] = float(double(Buffer[i]) * scalef);
}

// Transforms all rows, then all columns, in place. The caller sets Progress.tot to the number of
// planes it will pass with the same record, and val counts the planes already done.
void TIEFtImage::Transform2D(TIECOMPLEX_IMAGE& Image, float Direction, TProgressRec& Progress) {
  const int32_t N = FFTN;
  // The percentage one column is worth. With N = 256 and three planes it is 100 / 768, so the
  // second plane starts at 33. The row pass reports nothing.
  Progress.per1 = 100.0 / (double(N) * Progress.tot);
  for (int32_t y = 0; y < N; ++y) Transform1D(Image.Rows[size_t(y)], Direction);
  // Columns are gathered a few at a time into one buffer, so each row is read and written once
  // per group rather than once per column.
  constexpr int32_t kGroup = 16;
  // N is a power of two, so 16 or the smaller N divides it evenly and the last group is never
  // partial.
  const int32_t group = std::min(kGroup, N);
  std::vector<float> columns(size_t(group) * 2 * N);
  int32_t last = -1;
  for (int32_t x0 = 0; x0 < N; x0 += group) {
    for (int32_t y = 0; y < N; ++y) {
      const float* row = Image.Rows[size_t(y)];
      for (int32_t i = 0; i < group; ++i) {
        // Each gathered column gets 2 * N floats, real parts first, so that Transform1D can treat
        // it like a row.
        columns[size_t(i) * 2 * N + y] = row[x0 + i];
        columns[size_t(i) * 2 * N + N + y] = row[N + x0 + i];
      }
    }
    for (int32_t i = 0; i < group; ++i) {
      Transform1D(columns.data() + size_t(i) * 2 * N, Direction);
      Report(Progress, last, int32_t(IETrunc((x0 + i) * Progress.per1 + Progress.val * Progress.per1 * N)));
    }
    // The whole group goes back before the next one is gathered.
    for (int32_t y = 0; y < N; ++y) {
      float* row = Image.Rows[size_t(y)];
      for (int32_t i = 0; i < group; ++i) {
        row[x0 + i] = columns[size_t(i) * 2 * N + y];
        row[N + x0 + i] = columns[size_t(i) * 2 * N + N + y];
      }
    }
  }
  // Lets the next plane's percentages continue where this one's ended.
  ++Progress.val;
}

// Builds one plane for grey or three for RGB from the bitmap, centred in a power-of-two square,
// and replaces the old transform. Sizes and memory are settled first, so a failure there leaves
// the previous transform usable.
void TIEFtImage::BuildFT(TIEBitmap* fOrigBitmap, TIEFtImageType ImageType) {
  if (!fOrigBitmap || fOrigBitmap->Width() < 1 || fOrigBitmap->Height() < 1 ||
      (fOrigBitmap->Width() == 1 && fOrigBitmap->Height() == 1) || ImageType == ieitUnknown) {
    // A missing or single-pixel bitmap, or an unknown type, is no error: the object simply ends up
    // empty.
    FreeImages();
    FFTN = 0;
    fImageType = ieitUnknown;
    return;
  }
  // Three bytes a pixel are read: another format goes through a 24-bit copy.
  std::unique_ptr<TIEBitmap> converted;
  TIEBitmap* source = fOrigBitmap;
  if (source->PixelFormat() != ie24RGB) {
    // Converting a copy keeps the caller's bitmap in its own format.
    converted = std::make_unique<TIEBitmap>(fOrigBitmap);
    converted->SetPixelFormat(ie24RGB);
    source = converted.get();
  }
  const int32_t w = source->Width(), h = source->Height();
  int32_t N = 0;
  CalcFFTImageSize(w, h, N);
  const int32_t channels = ImageType == ieitRGB ? 3 : 1;
  // The whole square is had before anything of the old transform goes.
  IECheckImageSizeLimit(N, N, "Fourier transform");
  // A 1024 square in RGB takes 1024 * 1024 * 2 * 4 * 3 = 25,165,824 bytes.
  const int64_t bytes = int64_t(N) * N * 2 * int64_t(sizeof(float)) * channels;
  const int64_t physical = IEGetPhysicalMemory();
  // A memory size of 0 or less counts as not known and skips this check.
  if (physical > 0 && bytes > physical)
    throw EIEException("Fourier transform: a square of " + std::to_string(N) + " x " + std::to_string(N) +
                       " does not fit in memory");
  const int32_t oldN = FFTN;
  // NewChannel reads FFTN, so it changes before the old planes go. Should an allocation fail, it
  // is put back to match the planes still held.
  FFTN = N;
  std::vector<TChannel> built;
  try {
    for (int32_t c = 0; c < channels; ++c) built.push_back(NewChannel());
  } catch (const std::bad_alloc&) {
    FFTN = oldN;
    throw EIEException("Fourier transform: not enough memory for a square of " + std::to_string(N) + " x " +
                       std::to_string(N));
  }
  FreeImages();
  fImageType = ImageType;
  fOrigBitmapWidth = w;
  fOrigBitmapHeight = h;
  // Centres the picture: 640 pixels in a square of 1024 start at column 192. BuildBitmap uses the
  // same offsets to cut it out again.
  fOX = (N - w) / 2;
  fOY = (N - h) / 2;
  // Tables left from an earlier build of the same size are used again.
  if (numpts != N || sintabpt.empty()) MakeTables(N);
  NORMALIZE = true;
  TProgressRec progress;
  progress.OnProgress = fOnProgress;
  progress.Sender = this;
  progress.tot = channels;
  const TIEGlobalSettings* settings = IEGlobalSettings();
  const int32_t rc = settings->RedToGrayCoef(), gc = settings->GreenToGrayCoef(), bc = settings->BlueToGrayCoef();
  for (int32_t c = 0; c < channels; ++c) {
    TIECOMPLEX_IMAGE& image = *built[size_t(c)];
    // Starting at 1 keeps an all-black picture from being divided by 0 below.
    float largest = 1.0f;
    for (int32_t y = 0; y < h; ++y) {
      const uint8_t* px = static_cast<const uint8_t*>(source->GetScanLine(y));
      float* row = image.Rows[size_t(fOY + y)] + fOX;
      for (int32_t x = 0; x < w; ++x, px += 3) {
        // Pixels are stored blue, green, red, so 2 - c reads red for plane 0, green for 1 and blue
        // for 2. That order must match the moves into fftr, fftg and fftb at the end.
        const int32_t v = channels == 1 ? (px[2] * rc + px[1] * gc + px[0] * bc) / 100 : px[2 - c];
        row[x] = float(v);
        largest = std::max(largest, float(v));
      }
    }
    // Brings the samples into 0..1, each plane by its own largest value.
    if (NORMALIZE)
      for (float& v : image.Block) v /= largest;
    // (-1)^(x + y) moves the zero frequency to the centre.
    for (int32_t y = 0; y < N; ++y)
      for (int32_t x = (y & 1) ? 0 : 1; x < N; x += 2) {
        image.Rows[size_t(y)][x] = -image.Rows[size_t(y)][x];
        image.Rows[size_t(y)][N + x] = -image.Rows[size_t(y)][N + x];
      }
    Transform2D(image, -1.0f, progress);
  }
  NORMALIZE = false;
  if (channels == 3) {
    fftr = std::move(built[0]);
    fftg = std::move(built[1]);
    fftb = std::move(built[2]);
  } else {
    fftgray = std::move(built[0]);
  }
}

// Draws the spectrum as an N x N picture, replacing the bitmap's contents. Each plane is stretched
// over 0..255 by its own range, so brightness cannot be compared between colours.
void TIEFtImage::GetFTImage(TIEBitmap* Bitmap) {
  if (!Bitmap || FFTN <= 0) return;
  const int32_t N = FFTN;
  Bitmap->Allocate(N, N, ie24RGB);
  struct TTarget {
    const TIECOMPLEX_IMAGE* Image;
    int32_t Byte; // -1: all three
  };
  std::vector<TTarget> targets;
  if (fImageType == ieitRGB) targets = {{fftr.get(), 2}, {fftg.get(), 1}, {fftb.get(), 0}};
  if (fImageType == ieitGrayscale) targets = {{fftgray.get(), -1}};
  // Holds the logarithms between two passes, since the scale is not known until the whole plane
  // has been seen.
  std::vector<float> values(size_t(N) * N);
  for (const TTarget& t : targets) {
    double lo = 1e20, hi = -1e20;
    for (int32_t y = 0; y < N; ++y) {
      const float* row = t.Image->Rows[size_t(y)];
      for (int32_t x = 0; x < N; ++x) {
        const double m = std::sqrt(double(row[x]) * row[x] + double(row[N + x]) * row[N + x]);
        // The logarithm compresses the range, as a few low frequencies usually dwarf the rest. A
        // magnitude of 0 has no logarithm and is set to 0.
        const float v = m > 0 ? float(std::log(std::sqrt(m))) : 0.0f;
        values[size_t(y) * N + x] = v;
        lo = std::min(lo, double(v));
        hi = std::max(hi, double(v));
      }
    }
    if (lo >= -1e-05 && lo <= 1e-05) lo = 0;
    // A plane with one single value gets scale 0 and comes out black instead of dividing by 0.
    const double scale = hi - lo > 0 ? 255.0 / (hi - lo) : 0.0;
    for (int32_t y = 0; y < N; ++y) {
      uint8_t* px = static_cast<uint8_t*>(Bitmap->GetScanLine(y));
      for (int32_t x = 0; x < N; ++x, px += 3) {
        const uint8_t b = ClampToByte(IETrunc((values[size_t(y) * N + x] - lo) * scale));
        if (t.Byte < 0)
          px[0] = px[1] = px[2] = b;
        else
          px[t.Byte] = b;
      }
    }
  }
}

// Runs the inverse transform and writes the picture at its original size. The stored planes are
// not changed, so more filters can be applied and the bitmap built again.
void TIEFtImage::BuildBitmap(TIEBitmap* Bitmap) {
  if (!Bitmap || FFTN <= 0) return;
  const int32_t N = FFTN;
  // The alpha channel is taken off before the bitmap is allocated anew, then resampled to the new
  // size and put back.
  std::unique_ptr<TIEBitmap> alpha = Bitmap->DetachAlphaChannel(false);
  Bitmap->Allocate(fOrigBitmapWidth, fOrigBitmapHeight, ie24RGB);
  if (alpha) {
    alpha->Resample(fOrigBitmapWidth, fOrigBitmapHeight, rfNone, false, false);
    Bitmap->ReplaceAlphaChannel(std::move(alpha));
  }
  TProgressRec progress;
  progress.OnProgress = fOnProgress;
  progress.Sender = this;
  struct TTarget {
    const TIECOMPLEX_IMAGE* Image;
    int32_t Byte;
  };
  std::vector<TTarget> targets;
  if (fImageType == ieitRGB) targets = {{fftr.get(), 2}, {fftg.get(), 1}, {fftb.get(), 0}};
  if (fImageType == ieitGrayscale) targets = {{fftgray.get(), -1}};
  progress.tot = int32_t(targets.size());
  for (const TTarget& t : targets) {
    // Transform2D overwrites its input, so it works on a copy that lasts for one turn of the loop.
    TChannel copy = CopyChannel(*t.Image);
    Transform2D(*copy, 1.0f, progress);
    // Absolute values also undo the alternating sign of the centring.
    double lo = std::fabs(copy->Rows[0][0]), hi = lo;
    for (int32_t y = 0; y < N; ++y) {
      float* row = copy->Rows[size_t(y)];
      // The range is taken over the whole square, border included, and not just over the part that
      // is written out.
      for (int32_t x = 0; x < N; ++x) {
        row[x] = std::fabs(row[x]);
        lo = std::min(lo, double(row[x]));
        hi = std::max(hi, double(row[x]));
      }
    }
    // The output is stretched to the full range, so the original brightness is not restored. With
    // lo = 0 and hi = 0.5 the scale is 510, and 0.1 becomes 51.
    const double scale = hi != lo ? 255.0 / (hi - lo) : 0.0;
    for (int32_t y = 0; y < fOrigBitmapHeight; ++y) {
      // Skips the border that BuildFT left around the picture.
      const float* row = copy->Rows[size_t(fOY + y)] + fOX;
      uint8_t* px = static_cast<uint8_t*>(Bitmap->GetScanLine(y));
      for (int32_t x = 0; x < fOrigBitmapWidth; ++x, px += 3) {
        const uint8_t b = ClampToByte(IERound(float((row[x] - lo) * scale)));
        if (t.Byte < 0)
          px[0] = px[1] = px[2] = b;
        else
          px[t.Byte] = b;
      }
    }
  }
}

// Hands out pointers into the planes, so writing through them edits the transform. They become
// invalid once the planes are freed or rebuilt. Outside the square, or for a plane that does not
// exist, the pointers stay as TIEComplexColor's constructor sets them.
TIEComplexColor TIEFtImage::GetComplexImage(int32_t x, int32_t y) {
  TIEComplexColor c;
  if (x < 0 || y < 0 || x >= FFTN || y >= FFTN) return c;
  auto at = [&](const TChannel& ch, float*& re, float*& im) {
    if (!ch) return;
    re = ch->Rows[size_t(y)] + x;
    im = ch->Rows[size_t(y)] + FFTN + x;
  };
  at(fftr, c.real_Red, c.imag_Red);
  at(fftg, c.real_Green, c.imag_Green);
  at(fftb, c.real_Blue, c.imag_Blue);
  at(fftgray, c.real_gray, c.imag_gray);
  return c;
}

// Calls Visit for each element of the rectangle, corners inclusive, and zeroes that element in all
// planes when it returns true. A visitor that writes its own values returns false to keep them.
// The rectangle is cut to the square, so with no transform (FFTN = 0) nothing is visited.
template <typename F> void TIEFtImage::ForEachElement(int32_t x1, int32_t y1, int32_t x2, int32_t y2, F&& Visit) {
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, FFTN - 1);
  y2 = std::min(y2, FFTN - 1);
  const std::vector<TIECOMPLEX_IMAGE*> channels = Channels();
  for (int32_t y = y1; y <= y2; ++y)
    for (int32_t x = x1; x <= x2; ++x)
      if (Visit(x, y))
        for (TIECOMPLEX_IMAGE* ch : channels) {
          ch->Rows[size_t(y)][x] = 0;
          ch->Rows[size_t(y)][FFTN + x] = 0;
        }
}

// Removes the low frequencies, which lie around the centre FFTN / 2 because BuildFT alternates the
// signs. The distance is truncated, so at radius 10 an element 10.9 away is cleared too. Radius 0
// clears the centre element alone, and a negative radius nothing.
void TIEFtImage::HiPass(int32_t radius) {
  const int32_t c = FFTN / 2;
  ForEachElement(0, 0, FFTN - 1, FFTN - 1, [&](int32_t x, int32_t y) {
    return IETrunc(std::sqrt(double(x - c) * (x - c) + double(y - c) * (y - c))) <= radius;
  });
}

// The exact complement of HiPass: for the same radius, an element cleared by one is kept by the
// other. At radius 10 the element 10.9 away stays and one 11 away goes.
void TIEFtImage::LoPass(int32_t radius) {
  const int32_t c = FFTN / 2;
  ForEachElement(0, 0, FFTN - 1, FFTN - 1, [&](int32_t x, int32_t y) {
    return IETrunc(std::sqrt(double(x - c) * (x - c) + double(y - c) * (y - c))) > radius;
  });
}

// Sets a rectangle, corners inclusive, to one complex value in all planes. Corners in the wrong
// order change nothing.
void TIEFtImage::ClearZone(int32_t x1, int32_t y1, int32_t x2, int32_t y2, float vreal, float vimag) {
  if (x2 < x1 || y2 < y1) return;
  // Collected once outside the visitor, so no vector is built for each element.
  const std::vector<TIECOMPLEX_IMAGE*> channels = Channels();
  ForEachElement(x1, y1, x2, y2, [&](int32_t x, int32_t y) {
    for (TIECOMPLEX_IMAGE* ch : channels) {
      ch->Rows[size_t(y)][x] = vreal;
      ch->Rows[size_t(y)][FFTN + x] = vimag;
    }
    // Returning true would make ForEachElement zero the values just written.
    return false;
  });
}

void TIEFtImage::ClearZone(TIEMask* mask, float vreal, float vimag) {
  if (!mask || mask->IsEmpty()) return;
  const std::vector<TIECOMPLEX_IMAGE*> channels = Channels();
  // Mask positions are taken as spectrum positions. The limits keep GetPixel inside the mask, and
  // ForEachElement then cuts them to the square.
  ForEachElement(mask->X1(), mask->Y1(), std::min(mask->X2(), mask->Width() - 1),
                 std::min(mask->Y2(), mask->Height() - 1), [&](int32_t x, int32_t y) {
                   // A partly selected pixel of an 8-bit mask counts as fully selected; nothing is
                   // blended here.
                   if (mask->GetPixel(x, y) > 0)
                     for (TIECOMPLEX_IMAGE* ch : channels) {
                       ch->Rows[size_t(y)][x] = vreal;
                       ch->Rows[size_t(y)][FFTN + x] = vimag;
                     }
                   return false;
                 });
}
