#pragma once
// The vision module (pixmora-vision.so, OpenCV; components/vision_module.h) as the library calls
// it: loaded with its first use, run on the calling thread or in bands of rows on the processing
// workers, never on OpenCV's own threads. The effect engine's smoothing and the retouch tool's
// denoising and inpainting go through here.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class TIEBitmap;
struct TIEVisionModule;

// The module's table; the first call loads it. Raises EIENotAvailable when it cannot be loaded.
const TIEVisionModule& IEVisionModule();
// Whether the module can be loaded (asking loads it).
bool IEVisionAvailable();

// One call of the module: Rows rows of Cols pixels of Channels samples (1 grey, 3 colour) of
// SampleBytes bytes each (1 bytes, 2 16-bit words, 4 floats), Step bytes a row, from Src into Dst.
// Raises EIEException when the module fails.
using TIEVisionRows = std::function<void(const uint8_t* Src, uint8_t* Dst, size_t Step, int32_t Rows, int32_t Cols,
                                         int32_t Channels, int32_t SampleBytes)>;
// The bytes of one sample IEVisionFilter hands Run for a bitmap of PixelFormat: 2 for ie48RGB and
// ie16g, 4 for ie32f when AnyDepth is set, else 1.
int32_t IEVisionSampleBytes(int32_t PixelFormat, bool AnyDepth);
// Filters Bitmap with Run: ie24RGB (B, G, R) and ie8g as they are, with AnyDepth also ie48RGB
// (R, G, B), ie16g and ie32f; other formats through a 24-bit copy (the alpha channel stays). With
// Margin 0 the whole picture goes in one call on this thread; otherwise it runs in bands of rows
// on the processing workers, each band given Margin rows more on either side (the rows a result
// row of the filter reads), so that the bands make what one call would.
void IEVisionFilter(TIEBitmap* Bitmap, int32_t Margin, const TIEVisionRows& Run, bool AnyDepth = false);

// Non-local-means denoising of Bitmap (colour for ie24RGB, grey for ie8g) with filter strength
// Strength for both lightness and colour, template window 7 and search window 21.
void IEVisionDenoise(TIEBitmap* Bitmap, float Strength);

// Inpaints, in place, the pixels of Bitmap (ie24RGB or ie8g) whose byte in Mask (one a pixel, row
// by row, Bitmap's size) is not 0 from what lies around them within Radius pixels: Method 1 by
// Telea's method, any other by Navier-Stokes. A mask of the wrong size raises EIEException.
void IEVisionInpaint(TIEBitmap* Bitmap, const std::vector<uint8_t>& Mask, double Radius, int32_t Method);
