/*
 * Keeps the on/off rules of the touch gestures and turns raw gesture and pen values into zooms,
 * angles, flags and events. The constructor of the viewer options enters the exclusions,
 * SetEnabled applies them, and Config turns the resulting switches into the list of gestures to
 * request. The plain functions keep no state between calls, so a caller has to hold the starting
 * distance and base zoom of a pinch itself and pass them in again with the next message.
 */
#include "view/view_gestures.h"

#include <algorithm>
#include <cmath>

void TIEGestureOptions::SetEnabled(bool Value) {
  fEnabled = Value;
  // Switching off does not bring the excluded options back on.
  if (!Value) return;
  // Plain stores: an option switched off here does not switch off its own list.
  for (TIEGestureOptions* o : fDisables) o->fEnabled = false;
}

TIEViewerGestures::TIEViewerGestures()
    : fPan(std::make_unique<TIEGesturePanOptions>()),
      fZoom(std::make_unique<TIEGestureZoomOptions>()),
      fLayerRotate(std::make_unique<TIEGestureLayerRotateOptions>()),
      fLayerMove(std::make_unique<TIEGestureLayerMoveOptions>()) {
  fPan->SetInertia(true);
  fZoom->SetInertia(true);
  for (TIEGestureOptions* o : {static_cast<TIEGestureOptions*>(fZoom.get()), static_cast<TIEGestureOptions*>(fLayerRotate.get()),
                               static_cast<TIEGestureOptions*>(fLayerMove.get())}) {
    o->SetSnapValues(true);
    o->SetSnapDelta(5.0);
  }
  // The exclusion is entered on both sides, so the one enabled last wins; with a single entry,
  // enabling in the other order would leave both on.
  fPan->AddDisables(fLayerMove.get());
  fLayerMove->AddDisables(fPan.get());
}

bool TIEViewerGestures::Enabled() const {
  return fPan->Enabled() || fZoom->Enabled() || fLayerRotate->Enabled() || fLayerMove->Enabled();
}

std::vector<TIEGestureConfig> TIEViewerGestures::Config() const {
  std::vector<TIEGestureConfig> r;
  // View pan and layer move share one pan request.
  if (fPan->Enabled() || fLayerMove->Enabled()) {
    // The single-finger choices are the view pan's, also when only the layer moves.
    uint32_t want = IEGestureConfigAll | IEGestureConfigPanInertia;
    if (fPan->PanWithSingleFingerVertically) want |= IEGestureConfigPanSingleVertically;
    if (fPan->PanWithSingleFingerHorizontally) want |= IEGestureConfigPanSingleHorizontally;
    r.push_back({IEGestureIdPan, want, IEGestureConfigPanGutter});
  }
  if (fZoom->Enabled()) r.push_back({IEGestureIdZoom, IEGestureConfigAll, 0});
  if (fLayerRotate->Enabled()) r.push_back({IEGestureIdRotate, IEGestureConfigAll, 0});
  return r;
}

double IEGestureLimit(double Value, double Low, double High) { return std::min(High, std::max(Low, Value)); }

bool IEGestureZoomValue(const TIEGestureZoomOptions& Options, uint32_t Distance, uint32_t StartDistance,
                        double BaseZoom, double& Zoom) {
  // Fingers that started on one spot give no scale to follow.
  if (StartDistance == 0) return false;
  double z = double(Distance) / double(StartDistance) * BaseZoom;
  // The multiplier comes after the limits, so the result may leave them: at Max 8000 and a
  // multiplier of 2, a wide pinch gives 16000.
  z = IEGestureLimit(z, Options.Min, Options.Max) * Options.Multiplier();
  // With a delta of 5, fingers going from 200 to 210 apart at base zoom 98 give 102.9, which
  // becomes 100.
  if (Options.SnapValues() && std::fabs(z - 100.0) <= Options.SnapDelta()) z = 100.0;
  Zoom = z;
  return true;
}

void IEFireVevozAdGesture(const TIEVevozAdGestureEvent& Handler, TObject* Sender, const TIEGestureInfo& Info,
                          bool& Handled) {
  if (!Handler) return;
  TIEGestureFlags flags;
  if (Info.Flags & IEGestureFlagBegin) flags.Include(iegfBegin);
  if (Info.Flags & IEGestureFlagInertia) flags.Include(iegfInertia);
  if (Info.Flags & IEGestureFlagEnd) flags.Include(iegfEnd);
  // The high half carries the inertia vector (two signed 16-bit parts) or the press-and-tap distance.
  const uint32_t high = uint32_t(Info.Arguments >> 32);
  // The ID's low byte less one is the enum value, so 4 goes out as iegiPan (3). Inertia and tap
  // distance are read from the same bits, so the handler must choose by ID and flags: 0x0005FFFE
  // gives inertia -2 and 5, or distance 393214.
  Handler(Sender, flags, TIEGestureID(int32_t(Info.ID & 0xFF) - 1), Info.Location, int32_t(uint32_t(Info.Arguments)),
          int16_t(high & 0xFFFF), int16_t(high >> 16), int32_t(high), Handled);
}

double IEGestureArgumentToDegrees(int32_t Argument) {
  // The range 0..65535 covers two full turns: 0 is about -360 degrees, 32768 about 0 and 65535
  // about 360.
  const double radians = double(Argument) / 65535.0 * 4.0 * 3.14159265 - 6.2831853;
  return radians * 180.0 / M_PI;
}

double IEGestureSnapAngle(double Angle, double Delta) {
  for (int k = 0; k <= 8; ++k) {
    const bool negative = Angle < 0;
    const double multiple = negative ? -k * 45.0 : k * 45.0;
    // Whole turns are dropped for the comparison, and a snapped angle loses them too: 407 compares
    // as 47 and becomes 45. The negative side mirrors this, so -92 compares as -92 and becomes
    // -90, while 358 becomes 360 and not 0.
    double turn = Angle - std::floor(Angle / 360.0) * 360.0;
    if (negative) turn -= 360.0;
    if (std::fabs(turn - multiple) <= Delta) Angle = multiple;
  }
  return Angle;
}

TIEPointerFlags IEPointerFlagsOf(uint16_t Bits, TMouseButton& Button) {
  static constexpr struct {
    uint16_t Bit;
    TIEPointerFlag Flag;
  } map[] = {{IEPointerFlagNew, ptrNew},
             {IEPointerFlagInRange, ptrInRange},
             {IEPointerFlagInContact, ptrContact},
             {IEPointerFlagFirstButton, ptrPrimaryAction},
             {IEPointerFlagSecondButton, ptrSecondaryAction},
             {IEPointerFlagThirdButton, ptrThirdButton},
             {IEPointerFlagFourthButton, ptrFourthButton},
             {IEPointerFlagFifthButton, ptrFifthButton},
             {IEPointerFlagPrimary, ptrPrimaryPointer},
             {IEPointerFlagConfidence, ptrConfident},
             {IEPointerFlagCanceled, ptrCanceled}};
  TIEPointerFlags r;
  for (const auto& m : map)
    if (Bits & m.Bit) r.Include(m.Flag);
  Button = mbMiddle;
  if (Bits & IEPointerFlagFirstButton) Button = mbLeft;
  if (Bits & IEPointerFlagSecondButton) Button = mbRight;
  return r;
}
