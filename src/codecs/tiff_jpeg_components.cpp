// TIFF JPEG strips and tiles that hold extra samples beside their colour (RGB, grey or CMYK with
// alpha): libtiff takes their components as stored, with no colour conversion by the JPEG
// library, and so do we; the chunky row kernels then read them like uncompressed rows.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "codecs/jpeg_engine.h"
#include "codecs/tiff_read_internal.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"

namespace {

// The page's engine, made on its first strip with the page's shared tables read.
TIEGenericJPEG* PageEngine(TTIFFReaderContext& C, TProgressRec& Progress) {
  if (C.jpgDecompressor) return C.jpgDecompressor.get();
  C.jpgDecompressor = std::make_unique<TIENativeJPEG>();
  TIEGenericJPEG* e = C.jpgDecompressor.get();
  e->Decomp_AllocDecompStruct();
  e->CreateErrorManager(Progress.Aborting);
  e->Decomp_SetErrorManager();
  e->Decomp_CreateDecompress();
  if (!C.JPEGTables.empty()) {
    TMemoryStream tables;
    tables.WriteBuffer(C.JPEGTables.data(), int64_t(C.JPEGTables.size()));
    tables.SetPosition(0);
    e->Decomp_SetupReadStream(&tables, Progress.Aborting);
    e->Decomp_ReadHeader(false);
  }
  return e;
}

void DecodeComponents(TTIFFReaderContext& C, const TTIFFConversion& V, TIEBitmap* Bitmap, int32_t Row,
                      int32_t Col, TStream* Strip, int32_t Width, int32_t Rows, TProgressRec& Progress) {
  TIEGenericJPEG* e = PageEngine(C, Progress);
  e->Decomp_SetupReadStream(Strip, Progress.Aborting);
  e->Decomp_ReadHeader(true);
  e->Decomp_SetJpegColorSpace(IEJCS_UNKNOWN);
  e->Decomp_SetOutColorSpace(IEJCS_UNKNOWN);
  e->Decomp_StartDecompress();
  const int32_t w = e->Decomp_GetOutputWidth(), h = e->Decomp_GetOutputHeight();
  const int32_t n = e->Decomp_GetOutputComponents();
  if (n != C.SamplesPerPixel) {
    IEFail(Progress, "TIFF: a JPEG strip holds " + std::to_string(n) + " components where the page has " +
                         std::to_string(C.SamplesPerPixel) + " samples");
    return;
  }
  // Larger than its strip or tile is refused (the last strip may keep the full strip height), so
  // that the rows decoded stay within what the page's size allowed.
  const bool tiled = C.TileWidth > 0 || C.TileLength >= 1;
  const int32_t tallest = tiled ? Rows : std::max(Rows, C.RowsPerStrip);
  if (w > Width || h > tallest) {
    IEFail(Progress, "TIFF: a JPEG strip of " + TIFFSizeText(w, h) + " exceeds its " + TIFFSizeText(Width, Rows));
    return;
  }
  std::vector<uint8_t> line(size_t(w) * size_t(n));
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* p = line.data();
    if (e->Decomp_ReadScanlines(&p, 1) != 1 || *Progress.Aborting) return;
    if (y >= Rows) continue;
    TIFFConvertChunkyRow(C, V, Bitmap, p, Row + y, Col, w);
    if (!C.RowProgress(Progress)) return;
  }
  e->Decomp_FinishDecompress();
}

} // namespace

bool TIFFJpegKeepsComponents(const TTIFFReaderContext& C) {
  if (C.Compression != 7 || C.PlanarConfiguration == 2 || C.BitsPerSample != 8) return false;
  const int32_t P = C.PhotometricInterpretation, S = C.SamplesPerPixel;
  return (P == 2 && S > 3) || ((P == 0 || P == 1) && S > 1) || (P == 5 && S > 4);
}

void TIFFDecodeJpegComponents(TTIFFReaderContext& C, const TTIFFConversion& V, TIEBitmap* Bitmap, int32_t Row,
                              int32_t Col, const uint8_t* Data, int64_t Size, int32_t Width, int32_t Rows,
                              TProgressRec& Progress) {
  TMemoryStream strip;
  if (Size > 0) strip.WriteBuffer(Data, Size);
  strip.SetPosition(0);
  try {
    DecodeComponents(C, V, Bitmap, Row, Col, &strip, Width, Rows, Progress);
  } catch (const EIEException& e) {
    IEFail(Progress, "TIFF: JPEG strip: " + std::string(e.what()));
    C.jpgDecompressor.reset();
  }
}
