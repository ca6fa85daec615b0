// TVevozAdProc: thresholds, levels, equalisation, gain and offset, and white balance.
#include "bitmap/bitmap.h"
#include "core/message_words.h"
#include "processing/levels.h"
#include "processing/white_balance.h"
#include "components/vevozad_proc.h"
#include "components/vevozad_proc_rect.h"

namespace {

// Each command here ends in a RunFramed call, which is given the wanted pixel formats, a message
// and a code and calls back with the bitmap to change and the rectangle r to work in. The
// threshold, equalisation and levels engines take the edges of r themselves. The contrast,
// saturation, gain and white balance engines know only whole bitmaps, so IERunOnRect stands
// between them and r. The lambdas capture parameters by reference and are valid only during the
// call.
const TIEPixelFormatSet k24{ie24RGB};
const TIEPixelFormatSet k24or32{ie24RGB, ie32RGB};

} // namespace

// Works with a separate lower and upper limit and output value for each colour channel, whereas
// the overload below shares one pair of limits and switches channels on or off.
void TVevozAdProc::Threshold(TRGB DownLimit, TRGB UpLimit, TRGB DownVal, TRGB UpVal) {
  RunFramed(k24or32, IEMsg_Threshold, 94, [&](TIEBitmap* proc, TIEMask*, const TRect& r) {
    _IEThreshold(proc, DownLimit, UpLimit, DownVal, UpVal, r.Left, r.Top, r.Right, r.Bottom, OnProgress, this);
  });
}

void TVevozAdProc::Threshold(int32_t LoThreshold, int32_t HiThreshold, bool Red, bool Green, bool Blue) {
  RunFramed(k24, IEMsg_Threshold, 95, [&](TIEBitmap* proc, TIEMask*, const TRect& r) {
    _IEThreshold2(proc, LoThreshold, HiThreshold, Red, Green, Blue, r.Left, r.Top, r.Right, r.Bottom, OnProgress,
                  this);
  });
}

// Another name for the overload with integer limits; it adds no step of its own, so the undo
// message and code are the same.
void TVevozAdProc::Threshold2(int32_t LoThreshold, int32_t HiThreshold, bool Red, bool Green, bool Blue) {
  Threshold(LoThreshold, HiThreshold, Red, Green, Blue);
}

void TVevozAdProc::HistEqualize(TRGB LoThresh, TRGB HiThresh) {
  RunFramed(k24or32, IEMsg_Equalization, 53, [&](TIEBitmap* proc, TIEMask*, const TRect& r) {
    _IEHistEqualize(proc, LoThresh, HiThresh, r.Left, r.Top, r.Right, r.Bottom, OnProgress, this);
  });
}

void TVevozAdProc::HistAutoEqualize() {
  RunFramed(k24, IEMsg_HistAutoEqualize, 52, [&](TIEBitmap* proc, TIEMask*, const TRect& r) {
    _IEHistAutoEqualize(proc, r.Left, r.Top, r.Right, r.Bottom, OnProgress, this);
  });
}

void TVevozAdProc::AdjustLevels(int32_t Shadow, int32_t MidTone, int32_t Highlight, int32_t OutShadow,
                                int32_t OutHighlight) {
  RunFramed(k24or32, IEMsg_Levels, 135, [&](TIEBitmap* proc, TIEMask*, const TRect& r) {
    _IEAdjustLevels(proc, Shadow, MidTone, Highlight, OutShadow, OutHighlight, r.Left, r.Top, r.Right, r.Bottom,
                    OnProgress, this);
  });
}

void TVevozAdProc::Contrast2(double Amount) {
  RunFramed(k24, IEMsg_Contrast, 24, [&](TIEBitmap* proc, TIEMask*, const TRect& r) {
    // The amount is narrowed to float for the engine, so digits beyond about seven are lost.
    IERunOnRect(proc, r, false, [&](TIEBitmap* b) { _IEContrast2(b, float(Amount), OnProgress, this); });
  });
}

void TVevozAdProc::AdjustLumSatHistogram(double Saturation, double Luminance) {
  RunFramed(k24, IEMsg_AdjustLuminanceSaturation, 5, [&](TIEBitmap* proc, TIEMask*, const TRect& r) {
    IERunOnRect(proc, r, false, [&](TIEBitmap* b) {
      _IEAdjustLumSatHistogram(b, float(Saturation), float(Luminance), OnProgress, this);
    });
  });
}

void TVevozAdProc::AdjustGainOffset() {
  // 48-bit images are accepted as they are, so they need not be cut to 8 bits per channel first.
  RunFramed(TIEPixelFormatSet{ie24RGB, ie48RGB}, IEMsg_AdjustGainOffset, 4,
            [&](TIEBitmap* proc, TIEMask*, const TRect& r) {
              IERunOnRect(proc, r, false, [&](TIEBitmap* b) { _IEAdjustGainOffset(b, OnProgress, this); });
            });
}

void TVevozAdProc::WhiteBalance_Coef(double Red, double Green, double Blue) {
  RunFramed(k24, IEMsg_WhiteBalance, 104, [&](TIEBitmap* proc, TIEMask*, const TRect& r) {
    // TIEChannelCoefs is filled in the order blue, green, red, the reverse of the parameters.
    // Listing them as the signature does would swap the red and blue gains without a compiler
    // error.
    IERunOnRect(proc, r, false,
                [&](TIEBitmap* b) { _IEWhiteBalanceApply(b, TIEChannelCoefs{Blue, Green, Red}, this, OnProgress); });
  });
}

// Takes no coefficients, unlike WhiteBalance_Coef: the engine gets just the bitmap for r, so a
// different selection can lead to a different correction.
void TVevozAdProc::WhiteBalance_GrayWorld() {
  RunFramed(k24, IEMsg_WhiteBalance, 105, [&](TIEBitmap* proc, TIEMask*, const TRect& r) {
    IERunOnRect(proc, r, false, [&](TIEBitmap* b) { _IEWhiteBalanceGrayWorld(b, this, OnProgress); });
  });
}

void TVevozAdProc::WhiteBalance_WhiteAt(int32_t WhiteX, int32_t WhiteY) {
  RunFramed(k24, IEMsg_WhiteBalance, 106, [&](TIEBitmap* proc, TIEMask*, const TRect& r) {
    IERunOnRect(proc, r, false, [&](TIEBitmap* b) { _IEWhiteBalanceWhiteAt(b, WhiteX, WhiteY, this, OnProgress); });
  });
}

void TVevozAdProc::WhiteBalance_AutoWhite() {
  RunFramed(k24, IEMsg_WhiteBalance, 103, [&](TIEBitmap* proc, TIEMask*, const TRect& r) {
    IERunOnRect(proc, r, false, [&](TIEBitmap* b) { _IEWhiteBalanceAutoWhite(b, this, OnProgress); });
  });
}
