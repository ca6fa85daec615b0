#pragma once
// The common last step of the tone, hue and white-balance engines: every channel value of the
// pixels of a rectangle replaced by its entry in a table of that channel, and the two ways those
// engines report progress. Plain routines over rows; the tables are built once per call.
#include <array>
#include <cstdint>

#include "core/progress.h"

class TIEBitmap;
class TObject;

// One 256-entry table per channel, indexed by the old value.
struct TIEChannelTables {
  std::array<uint8_t, 256> R{}, G{}, B{};
  // Every table the identity.
  static TIEChannelTables Identity();
};

// How an engine reports after each row:
//   iertRectangle  Trunc(rows done x 100 / ((last row - y1) + 0.5)) (the frame's rectangle);
//   iertHeight     Trunc(row x 100 / height), row counted from 0 (whole-bitmap engines).
enum TIERowReport : int { iertRectangle = 0, iertHeight = 1 };

// Maps the colour bytes of an ie24RGB or ie32RGB bitmap (the fourth byte of ie32RGB is never
// touched) over columns x1 .. x2 - 1 and rows y1 .. y2 - 1, clipped to the bitmap; progress once
// per row, only on change. Other formats, a null bitmap or an empty rectangle change nothing.
// Returns false when nothing was mapped for those reasons.
bool IEMapChannels(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const TIEChannelTables& T,
                   TIERowReport Report, const TIEProgressEvent& OnProgress, TObject* Sender);

// The grey of a colour by the global settings' weights: (r Rw + g Gw + b Bw) div 100, at most 255.
struct TIEGrayWeights {
  int32_t R = 21, G = 71, B = 8;
  static TIEGrayWeights FromSettings();
  int32_t Of(int32_t r, int32_t g, int32_t b) const {
    const int32_t v = (r * R + g * G + b * B) / 100;
    return v < 0 ? 0 : (v > 255 ? 255 : v);
  }
};

// Progress after a row of a whole-bitmap loop: Trunc(Row x 100 / Height), only on change.
class TIEHeightProgress {
public:
  TIEHeightProgress(TObject* Sender, const TIEProgressEvent& OnProgress, int32_t Height)
      : fSender(Sender), fOnProgress(OnProgress), fHeight(Height) {}
  void Row(int32_t Row);

private:
  TObject* fSender;
  const TIEProgressEvent& fOnProgress;
  int32_t fHeight;
  int32_t fLast = -1;
};
