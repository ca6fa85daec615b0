// TVevozAdProc: brightness, contrast, gamma, temperature, and the hue, saturation and tint
// adjustments.
#include "bitmap/bitmap.h"
#include "core/message_words.h"
#include "platform/rtl/errors.h"
#include "processing/average_color.h"
#include "processing/hue.h"
#include "processing/tone.h"
#include "components/vevozad_proc.h"
#include "components/vevozad_proc_rect.h"

namespace {

const TIEPixelFormatSet k24{ie24RGB};
// Used where the engine is given 32-bit pixels as well as 24-bit ones; the other set limits an
// operation to ie24RGB.
const TIEPixelFormatSet k24or32{ie24RGB, ie32RGB};

} // namespace

void TVevozAdProc::Contrast(double vv) {
  // RunFramed hands the callback the bitmap to work on and the rectangle to change. Engines that
  // take coordinates, like this one, get the rectangle directly; engines that filter a whole
  // bitmap go through IERunOnRect instead.
  RunFramed(k24or32, IEMsg_Contrast, 23, [&](TIEBitmap* proc, TIEMask*, const TRect& r) {
    // The pivot is the whole image's average, also when only a selection changes.
    int32_t ar = 0, ag = 0, ab = 0;
    // Measured on fIEBitmap and not on proc, because proc need not be the whole image.
    _IEAverageRGB(fIEBitmap, ar, ag, ab);
    _IEContrast(proc, ar, ag, ab, vv, r.Left, r.Top, r.Right, r.Bottom, OnProgress, this);
  });
}

void TVevozAdProc::Contrast3(int32_t Change, int32_t Midpoint, bool DoRed, bool DoGreen, bool DoBlue) {
  RunFramed(k24, IEMsg_Contrast, 25, [&](TIEBitmap* proc, TIEMask*, const TRect& r) {
    // The engine has no rectangle parameters, so IERunOnRect limits it. With a 100x100 proc and
    // the rectangle 10,10 to 30,20 (right and bottom exclusive), a 20x10 box is cut out, filtered
    // and copied back. The false leaves the alpha channel out of both copies.
    IERunOnRect(proc, r, false,
                [&](TIEBitmap* b) { _IEContrast3(b, Change, Midpoint, DoRed, DoGreen, DoBlue, OnProgress, this); });
  });
}

void TVevozAdProc::IntensityRGBAll(int32_t R, int32_t G, int32_t B) {
  RunFramed(k24or32, IEMsg_AdjustRgb, 57, [&](TIEBitmap* proc, TIEMask*, const TRect& r) {
    _IEIntensityRGBAll(proc, R, G, B, r.Left, r.Top, r.Right, r.Bottom, OnProgress, this);
  });
}

void TVevozAdProc::Intensity(int32_t LoLimit, int32_t HiLimit, int32_t Change, bool UseAverageRGB, bool DoRed,
                             bool DoGreen, bool DoBlue) {
  RunFramed(k24, IEMsg_Intensity, 56, [&](TIEBitmap* proc, TIEMask*, const TRect& r) {
    // Inside the inner callback the engine must get b, not proc: b is proc itself when the
    // rectangle covers it all, otherwise the cut-out box. Passing proc would change pixels outside
    // the rectangle, and the box copied back would then overwrite the result inside it.
    IERunOnRect(proc, r, false, [&](TIEBitmap* b) {
      _IEIntensity(b, LoLimit, HiLimit, Change, UseAverageRGB, DoRed, DoGreen, DoBlue, OnProgress, this);
    });
  });
}

void TVevozAdProc::GammaCorrect(double Gamma, TIEChannels Channel) {
  RunFramed(TIEPixelFormatSet{ie24RGB, ie48RGB, ie32RGB}, IEMsg_GammaCorrection, 51,
            [&](TIEBitmap* proc, TIEMask*, const TRect& r) {
              // The box is made in proc's pixel format, so testing b gives the same answer as
              // testing proc. Only ie48RGB goes to the 16-bit engine; ie24RGB and ie32RGB share
              // the 8-bit one. A format added to the set above needs a matching branch here.
              IERunOnRect(proc, r, false, [&](TIEBitmap* b) {
                if (b->PixelFormat() == ie48RGB) _IEGammaCorrect16(b, Gamma, Channel, OnProgress, this);
                else _IEGammaCorrect8(b, Gamma, Channel, OnProgress, this);
              });
            });
}

void TVevozAdProc::AdjustBrightnessContrastSaturation(int32_t Brightness, int32_t Contrast, int32_t Saturation) {
  // The parameter named Contrast hides the method of that name in this body, so the callback
  // passes on the number.
  RunFramed(k24, IEMsg_AdjustBrightnessContrastSaturation, 3, [&](TIEBitmap* proc, TIEMask*, const TRect& r) {
    IERunOnRect(proc, r, false, [&](TIEBitmap* b) {
      _IEAdjustBrightnessContrastSaturation(b, Brightness, Contrast, Saturation, OnProgress, this);
    });
  });
}

void TVevozAdProc::AdjustTemperature(int32_t temperature) {
  RunFramed(k24, IEMsg_AdjustTemperature, 7, [&](TIEBitmap* proc, TIEMask*, const TRect& r) {
    _IEAdjustTemperature(proc, temperature, r.Left, r.Top, r.Right, r.Bottom, OnProgress, this);
  });
}

void TVevozAdProc::HSLvar(int32_t Hue, int32_t Sat, int32_t Lum) {
  RunFramed(k24or32, IEMsg_AdjustHsl, 54, [&](TIEBitmap* proc, TIEMask*, const TRect& r) {
    _IEHSLvar(proc, Hue, Sat, Lum, r.Left, r.Top, r.Right, r.Bottom, OnProgress, this);
  });
}

void TVevozAdProc::HSVvar(int32_t Hue, int32_t Sat, int32_t Val) {
  RunFramed(k24or32, IEMsg_AdjustHsv, 55, [&](TIEBitmap* proc, TIEMask*, const TRect& r) {
    _IEHSVvar(proc, Hue, Sat, Val, r.Left, r.Top, r.Right, r.Bottom, OnProgress, this);
  });
}

void TVevozAdProc::AdjustSaturation(int32_t Amount) {
  RunFramed(k24, IEMsg_Saturation, 6, [&](TIEBitmap* proc, TIEMask*, const TRect& r) {
    // This engine takes a ready progress record instead of a handler and a sender. The two fields
    // are set after the init call, so the engine receives these values whatever the init wrote
    // there.
    TProgressRec rec;
    IEInitProgressRecP(this, nullptr, rec, OnProgress);
    rec.tot = 0;
    rec.per1 = 1.0;
    // The engine's scale is shifted by 100 against the caller's: an Amount of 0 is passed as 100,
    // 25 as 125 and -100 as 0.
    IERunOnRect(proc, r, false, [&](TIEBitmap* b) { _IEAdjustSaturation(b, Amount + 100, rec); });
  });
}

void TVevozAdProc::AdjustTint(int32_t Amount) {
  RunFramed(k24, IEMsg_AdjustTint, 8, [&](TIEBitmap* proc, TIEMask*, const TRect& r) {
    // The three AdjustTint overloads share one engine, caption and operation number. This one
    // passes false and two black colours; the other two pass true with a start and an end colour.
    IERunOnRect(proc, r, false, [&](TIEBitmap* b) {
      _IEAdjustTint(b, Amount, false, TRGB{0, 0, 0}, TRGB{0, 0, 0}, OnProgress, this);
    });
  });
}

void TVevozAdProc::AdjustTint(int32_t Amount, TRGB FixedColorStart, TRGB FixedColorEnd) {
  RunFramed(k24, IEMsg_AdjustTint, 8, [&](TIEBitmap* proc, TIEMask*, const TRect& r) {
    IERunOnRect(proc, r, false, [&](TIEBitmap* b) {
      _IEAdjustTint(b, Amount, true, FixedColorStart, FixedColorEnd, OnProgress, this);
    });
  });
}

void TVevozAdProc::AdjustTint(int32_t Amount, TPoint FixedColorPos) {
  RunFramed(k24, IEMsg_AdjustTint, 8, [&](TIEBitmap* proc, TIEMask*, const TRect& r) {
    IERunOnRect(proc, r, false, [&](TIEBitmap* b) {
      // A point outside the image names no colour: nothing to keep, nothing done.
      if (FixedColorPos.X < 0 || FixedColorPos.Y < 0 || FixedColorPos.X >= b->Width() ||
          FixedColorPos.Y >= b->Height())
        return;
      // The bounds test above must come first, since the scan line is indexed without a further
      // check. The cast relies on the ie24RGB format asked for above. The colour is copied before
      // the engine starts, so pixels changed during the work cannot alter it; it serves as both
      // start and end.
      const TRGB c = static_cast<const TRGB*>(b->GetScanLine(FixedColorPos.Y))[FixedColorPos.X];
      _IEAdjustTint(b, Amount, true, c, c, OnProgress, this);
    });
  });
}

void TVevozAdProc::Colorize(int32_t Hue, int32_t Saturation, double Luminosity) {
  // An ie8p image skips IERunOnRect because the box there gets its own copy of the palette, and
  // only a CopyRectTo brings the box back. The engine has to work on proc for proc's own palette
  // to be recoloured.
  RunFramed(TIEPixelFormatSet{ie8p, ie24RGB}, IEMsg_Colorize, 22, [&](TIEBitmap* proc, TIEMask*, const TRect& r) {
    // A palette image is recoloured through its palette, whatever the selection.
    if (proc->PixelFormat() == ie8p) _IEColorize(proc, Hue, Saturation, Luminosity, OnProgress, this);
    else IERunOnRect(proc, r, false, [&](TIEBitmap* b) { _IEColorize(b, Hue, Saturation, Luminosity, OnProgress, this); });
  });
}

void TVevozAdProc::MapGrayToColor(std::span<const TRGB> map) {
  // Refused before the frame: no undo entry for a map that cannot be applied.
  if (map.size() < 256) throw EIEException("The colour map needs 256 entries");
  // The map is a view of the caller's colours and is not copied here, so they must stay in place
  // until the call returns. Entries past the first 256 are accepted by the size test and passed
  // along.
  RunFramed(k24, IEMsg_MapGrayToColor, 60, [&](TIEBitmap* proc, TIEMask*, const TRect& r) {
    _IEMapGrayToColor(proc, map, r.Left, r.Top, r.Right, r.Bottom);
  });
}
