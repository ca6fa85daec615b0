#pragma once
// PostScript Level 2 documents (file-type id 17) following the document structuring conventions:
// one raster image per page, scaled to fit the paper from its top-left corner, its data
// run-length, CCITT (1-bit pages) or JPEG (colour pages) compressed and ASCII85-encoded. There
// is no reader. Pages must be ie1g or ie24RGB (callers convert others). Stream errors and JPEG
// writer errors pass to the caller.
#include <cstdint>
#include <memory>
#include <string>

#include "core/progress.h"
#include "platform/rtl/sysutils.h"

class TIEBitmap;
class TIOParams;
class TStream;

// Where a document under construction keeps its page count and its next page.
struct TIEPSContext {
  int64_t PagesLine = 0; // start of the "%%Pages: " line
  int64_t NextPage = 0;  // where the next page, or the trailer, goes
};

// Writes the header (title, date, the paper as bounding box, a page count of 0).
std::unique_ptr<TIEPSContext> BeginPSStream(TStream* Stream, TIOParams* IOParams);
// Counts one page more in the header and appends the page of Bitmap. Sets BitsPerSample and
// SamplesPerPixel of IOParams from the bitmap.
void AddPSPage(TIEPSContext* Context, TStream* Stream, TIEBitmap* Bitmap, TIOParams* IOParams,
               TProgressRec& Progress);
// Writes the trailer after the last page; a null context does nothing.
void EndPSStream(TIEPSContext* Context, TStream* Stream);
// A document of one page.
void WritePSStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* IOParams, TProgressRec& Progress);

// The creation date line's text for a date: "Wed Jul 10 14:30:15 2024" with English names, since
// the document declares itself 7-bit clean.
std::string IEPSDateText(TDateTime Date);
