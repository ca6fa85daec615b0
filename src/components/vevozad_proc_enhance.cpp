// TVevozAdProc: automatic enhancement by colour equalisation, multi-scale retinex and local tone
// mapping.
#include "core/message_words.h"
#include "processing/auto_enhance.h"
#include "processing/retinex.h"
#include "processing/tone_mapping.h"
#include "components/vevozad_proc.h"
#include "components/vevozad_proc_rect.h"

namespace {

// Improves an image automatically with one of three engines, all on 24-bit pixels. Each command
// nests two steps: RunFramed supplies the working bitmap and box, then IERunOnRect hands the
// engine a bitmap for that box. The engines therefore take no coordinates.
const TIEPixelFormatSet k24{ie24RGB};

} // namespace

void TVevozAdProc::AutoVevozAdhance1(int32_t SubsampledSize, int32_t Slope, int32_t Cut, int32_t Neighbour) {
  RunFramed(k24, IEMsg_AutoEnhance, 10, [&](TIEBitmap* proc, TIEMask*, const TRect& r) {
    IERunOnRect(proc, r, false, [&](TIEBitmap* b) {
      _IEAutoVevozAdhance1(b, SubsampledSize, Slope, Cut, Neighbour, OnProgress, this);
    });
  });
}

void TVevozAdProc::AutoVevozAdhance2(int32_t ScaleCount, int32_t ScaleCurve, double Variance, int32_t ScaleHigh,
                                     bool Luminance) {
  RunFramed(k24, IEMsg_AutoEnhance, 11, [&](TIEBitmap* proc, TIEMask*, const TRect& r) {
    IERunOnRect(proc, r, false, [&](TIEBitmap* b) {
      // The engine takes its parameters in another order than this method, and Variance is
      // narrowed to float.
      _IEAutoVevozAdhance2(b, ScaleCount, ScaleCurve, this, OnProgress, Luminance, ScaleHigh, float(Variance));
    });
  });
}

void TVevozAdProc::AutoVevozAdhance3(double Gamma, int32_t Saturation) {
  RunFramed(k24, IEMsg_AutoEnhance, 12, [&](TIEBitmap* proc, TIEMask*, const TRect& r) {
    // Saturation comes before Gamma in the engine's call, the reverse of this method's order.
    IERunOnRect(proc, r, false, [&](TIEBitmap* b) { _IEAutoVevozAdhance3(b, Saturation, this, OnProgress, Gamma); });
  });
}
