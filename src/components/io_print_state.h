#pragma once
// What an I/O component keeps for printing: the settings of its print members, the parameters the
// print-preview dialogs start from and store back, and the bitmap PreparePrintBitmap chose.
#include <cstdint>
#include <memory>

#include "core/defs.h"

class TIEBitmap;
class TIOPrintPreviewParams;

struct TIEIOPrintState {
  TIEIOPrintState();
  ~TIEIOPrintState();
  TIEIOPrintState(const TIEIOPrintState&) = delete;
  TIEIOPrintState& operator=(const TIEIOPrintState&) = delete;

  int32_t Index = 0;
  TResampleFilter FilterOnSubsampling = rfFastLinear;
  bool MaintainAR = true;
  bool ResetPrinter = true;
  std::unique_ptr<TIOPrintPreviewParams> PreviewParams; // never null
  TIEBitmap* Bitmap = nullptr;           // the bitmap PreparePrintBitmap chose
  std::unique_ptr<TIEBitmap> BitmapCopy; // Bitmap when it is a copy of the image
  double LastPreviewZoom = 0;            // percent, of the last preview drawn
};
