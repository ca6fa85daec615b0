// TVevozAdProc: channel extraction, composition, shifting and reordering, and red-eye removal.
// The extractions and SetFromRGBChannels work on the whole image outside the frame; the others
// run inside it.
#include <string>
#include <type_traits>

#include "bitmap/bitmap.h"
#include "core/message_words.h"
#include "platform/rtl/errors.h"
#include "processing/channels.h"
#include "processing/dispose_channels.h"
#include "processing/red_eye.h"
#include "components/vevozad_proc.h"

namespace {

const TIEPixelFormatSet kColour{ie24RGB, ie48RGB};

// Three of "R", "G", "B" and "0" in any case (more characters are ignored).
bool ValidChannelOrder(const std::string& Order) {
  if (Order.size() < 3) return false;
  for (size_t i = 0; i < 3; ++i)
    if (std::string("RGBrgb0").find(Order[i]) == std::string::npos) return false;
  return true;
}

// An extraction: the image converted to ie24RGB, undoably (else nothing runs and the result is
// empty), the analysis task, Work, the finish.
template <typename F> auto Extracted(TVevozAdProc& Proc, F Work) -> decltype(Work()) {
  if (!Proc.PrepareConverted(TIEPixelFormatSet{ie24RGB}, LookupMessageWord(IEMsg_ConvertTo24bit), 28) ||
      Proc.IEBitmap()->PixelFormat() != ie24RGB)
    return decltype(Work())();
  Proc.SetProgressTask(ietAnalysis);
  if constexpr (std::is_void_v<decltype(Work())>) {
    Work();
    Proc.DoFinishWork();
  } else {
    auto result = Work();
    Proc.DoFinishWork();
    return result;
  }
}

} // namespace

std::unique_ptr<TIEBitmap> TVevozAdProc::GetRGBChannel(TIEChannel ch) {
  if (ch < iecRed || ch > iecBlue) return nullptr;
  return Extracted(*this, [&] { return _IEGetRGBChannel(fIEBitmap, 2 - int32_t(ch), OnProgress, this); });
}

std::unique_ptr<TIEBitmap> TVevozAdProc::GetRGBChannel(int32_t ch) {
  // The integer is the byte offset in the pixel; beyond the pixel there is no channel.
  if (ch < 0 || ch > 2) return nullptr;
  return GetRGBChannel(TIEChannel(2 - ch));
}

void TVevozAdProc::GetRGBChannel(TIEBitmap* BitmapR, TIEBitmap* BitmapG, TIEBitmap* BitmapB) {
  Extracted(*this, [&] { _IEGetRGBChannelAll(fIEBitmap, BitmapR, BitmapG, BitmapB, OnProgress, this); });
}

void TVevozAdProc::GetRGBChannelAll(TIEBitmap* BitmapR, TIEBitmap* BitmapG, TIEBitmap* BitmapB) {
  GetRGBChannel(BitmapR, BitmapG, BitmapB);
}

std::unique_ptr<TIEBitmap> TVevozAdProc::GetHSVChannel(int32_t Channel) {
  return Extracted(*this, [&] { return _IEGetHSVChannel(fIEBitmap, Channel, OnProgress, this); });
}

void TVevozAdProc::GetHSVChannel(TIEBitmap* BitmapH, TIEBitmap* BitmapS, TIEBitmap* BitmapV) {
  Extracted(*this, [&] { _IEGetHSVChannelAll(fIEBitmap, BitmapH, BitmapS, BitmapV, OnProgress, this); });
}

void TVevozAdProc::GetHSVChannelAll(TIEBitmap* BitmapH, TIEBitmap* BitmapS, TIEBitmap* BitmapV) {
  GetHSVChannel(BitmapH, BitmapS, BitmapV);
}

std::unique_ptr<TIEBitmap> TVevozAdProc::GetCMYKChannels(int32_t Channel) {
  return Extracted(*this, [&] { return _IEGetCMYKChannel(fIEBitmap, Channel, OnProgress, this); });
}

void TVevozAdProc::GetCMYKChannels(TIEBitmap* BitmapC, TIEBitmap* BitmapM, TIEBitmap* BitmapY, TIEBitmap* BitmapK) {
  Extracted(*this, [&] { _IEGetCMYKChannelAll(fIEBitmap, BitmapC, BitmapM, BitmapY, BitmapK, OnProgress, this); });
}

void TVevozAdProc::SetFromRGBChannels(TIEBitmap* BitmapR, TIEBitmap* BitmapG, TIEBitmap* BitmapB) {
  if (!PrepareIEBitmap(TIEPixelFormatSet{}, true)) return;
  SetProgressTask(ietProcessing);
  if (fAutoUndo) SaveUndo(LookupMessageWord(IEMsg_AdjustRgb), ieuImage, true, 133);
  _IESetFromRGBChannels(fIEBitmap, BitmapR, BitmapG, BitmapB, OnProgress, this);
  Update();
  DoFinishWork();
}

void TVevozAdProc::ShiftChannel(int32_t OffsetX, int32_t OffsetY, TIEChannel channel, int32_t fillValue) {
  if (channel < iecRed || channel > iecBlue) return;
  RunFramed(kColour, IEMsg_ShiftChannel, 92, [&](TIEBitmap* proc, TIEMask*, const TRect&) {
    _IEShiftChannel(proc, OffsetX, OffsetY, channel, fillValue, OnProgress, this);
  });
}

void TVevozAdProc::DisposeChannels(const std::string& newDispo) {
  // Refused before the frame: an order that names no source leaves no undo entry behind.
  if (!ValidChannelOrder(newDispo))
    throw EIEException("The channel order needs three of the letters R, G, B and 0");
  RunFramed(kColour, IEMsg_ReorderColorChannels, 42, [&](TIEBitmap* proc, TIEMask*, const TRect&) {
    _IEDisposeChannels(proc, newDispo, OnProgress, this);
  });
}

void TVevozAdProc::RemoveRedEyes() {
  RunFramed(TIEPixelFormatSet{ie24RGB}, IEMsg_RemoveRedEyes, 81, [&](TIEBitmap* proc, TIEMask*, const TRect& r) {
    _IERemoveRedEyes(proc, r.Left, r.Top, r.Right, r.Bottom, OnProgress, this);
  });
}
