#include "processing/transition_effects.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "bitmap/bitmap.h"
#include "platform/gui/canvas.h"
#include "processing/resample_bitmap.h"
#include "processing/transition_masks.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/rounding.h"

namespace {
// The masked kinds reach their full outline here and blend the rest in over the last eighth.
constexpr int32_t kMaskedEnd = 896;

bool hasFrameRoutine(TIETransitionType Kind) {
  switch (Kind) {
    case iettCrossDissolve:
    case iettFadeOut:
    case iettFadeIn:
    case iettPanZoom:
    case iettShapeExpand:
    case iettShapeReduce:
    case iettExpandWord: return true;
    default: return false;
  }
}
}  // namespace

// ---- Engine ----

TIETransitionEffects::TIETransitionEffects(std::unique_ptr<TIETransitionOwner> Owner) : fOwner(std::move(Owner)) {
  for (TBitmap* b : {&fSourceImage, &fTargetImage, &fCurrentView}) {
    b->SetPixelFormat(pf24bit);
    b->SetSize(1, 1);
  }
  fTimer = std::make_unique<TTimer>();
  fTimer->SetEnabled(false);
  fTimer->SetInterval(20);
  fTimer->OnTimer = [this](TObject*) { TransitionTimerTick(); };
}

TIETransitionEffects::~TIETransitionEffects() {
  fTimer->SetEnabled(false);
  if (fLocked && fOwner) fOwner->UnlockPaint();
}

void TIETransitionEffects::SetFullImage(TObject* Value) {
  if (Value && !dynamic_cast<TIEBitmap*>(Value)) IERaise(IEERR_UNEXPECTED, 11028);
  fFullImage = static_cast<TIEBitmap*>(Value);
}

void TIETransitionEffects::SetSizes(int32_t Width, int32_t Height) {
  Stop();
  fWidth = std::max(0, Width);
  fHeight = std::max(0, Height);
  for (TBitmap* b : {&fCurrentView, &fSourceImage, &fTargetImage}) {
    b->SetPixelFormat(pf24bit);
    b->SetSize(fWidth, fHeight);
  }
}

void TIETransitionEffects::Run(bool UpdateOnStop) {
  if (fTransition == iettNone) return;
  // Refused here, where the caller hears of it, rather than on the first tick of the timer.
  if (!hasFrameRoutine(fTransition)) throw EIEException("Unknown Transition!");
  if (fRunning && fLocked && fOwner) {
    fOwner->UnlockPaint();
    fLocked = false;
  }
  fUpdateOnStop = UpdateOnStop;
  fRunning = true;
  fStep = 0;
  fFirstStep = true;
  if ((fWidth < 2 && fHeight < 2) || fSourceImage.Height() != fHeight) {
    fRunning = false;
    return;
  }
  if (fOwner) {
    fOwner->LockPaint();
    fLocked = true;
  }
  fStartTick = IETickCount();
  fTimer->SetEnabled(false);
  fTimer->SetEnabled(true);
}

void TIETransitionEffects::Stop() {
  if (!fRunning || fTransition == iettNone) return;
  fTimer->SetEnabled(false);
  fRunning = false;
  for (TBitmap* b : {&fCurrentView, &fSourceImage, &fTargetImage}) b->SetSize(1, 1);
  if (!fOwner) return;
  if (fLocked) {
    fLocked = false;
    fOwner->UnlockPaint();
  }
  if (fUpdateOnStop) fOwner->Update();
  if (OnTransitionStop) OnTransitionStop(sender());
}

void TIETransitionEffects::PrepareBitmap(TBitmap* OriginalBitmap, TBitmap* TargetBitmap) {
  if (fTransition == iettNone || !OriginalBitmap || !TargetBitmap) return;
  SetSizes(OriginalBitmap->Width(), OriginalBitmap->Height());
  fRunning = true;
  fStep = 0;
  fFirstStep = true;
  fSourceImage.Assign(OriginalBitmap);
  fCurrentView.Assign(OriginalBitmap);
  fTargetImage.Assign(TargetBitmap);
  for (TBitmap* b : {&fCurrentView, &fSourceImage, &fTargetImage}) b->SetPixelFormat(pf24bit);
  if ((fWidth < 2 && fHeight < 2) || fSourceImage.Height() != fHeight || fTargetImage.Width() != fWidth ||
      fTargetImage.Height() != fHeight)
    fRunning = false;
}

void TIETransitionEffects::CreateBitmap(float TransitionProgress, TBitmap* DestBitmap) {
  if (!DestBitmap) return;
  DestBitmap->SetPixelFormat(pf24bit);
  DestBitmap->SetSize(fWidth, fHeight);
  const double s = std::round(1024.0 * TransitionProgress / 100);
  fStep = int32_t(std::clamp(std::isfinite(s) ? s : 0.0, 0.0, 1024.0));
  DrawTransitionStep(DestBitmap);
  fFirstStep = false;
}

TIETransitionTiming TIETransitionEffects::EffectiveTiming() const {
  if (!fParams.AlternativeStyle) return fParams.Timing;
  const auto in = [k = fTransition](TIETransitionType First, TIETransitionType Last) {
    return k >= First && k <= Last;
  };
  if (in(iettCrossDissolve, iettFadeIn) || in(iettUnevenBlindsFromLeft, iettUnevenBlindsFromBottom))
    return iettExponential;
  if (in(iettExpandInFromLeft, iettExpandInToHorizon) || in(iettBuildUpFromLeft, iettBuildUpFromBottom) ||
      in(iettShrinkToTopLeft, iettShrinkToCenter))
    return iettLogarithmic;
  return fParams.Timing;
}

int32_t TIETransitionEffects::StepAt(int64_t Elapsed, int32_t Duration, TIETransitionTiming Timing) {
  const double p = double(Elapsed) / std::max(Duration, 1);
  // Before any time has passed the logarithm has no value: the source shows.
  if (!(p > 0)) return 0;
  double s;
  switch (Timing) {
    case iettExponential: s = std::exp(5 * p - 2.718) / 10 * 1024; break;
    case iettLogarithmic: s = (std::log(10 * p) + 2.718) / 5 * 1024; break;
    default: s = p * 1024; break;
  }
  return int32_t(std::clamp(std::trunc(s), 0.0, 1024.0));
}

void TIETransitionEffects::TransitionTimerTick() {
  if (!fRunning) return;
  if (OnTransitionStep) OnTransitionStep(sender(), fStep);
  TBitmap* surface = fOwner ? fOwner->Surface() : nullptr;
  try {
    DrawTransitionStep(surface);
  } catch (const EIEException&) {
    // The kind was changed to one without a frame routine while running: the run ends here
    // (the timer has no caller to tell).
    Stop();
    return;
  }
  if (OnTransitionPaint) OnTransitionPaint(sender(), &fCurrentView, this, fStep);
  const int64_t elapsed = IETickCount() - fStartTick;
  if (elapsed >= fDuration) {
    if (fUpdateOnStop && fTransition != iettPanZoom && surface) {
      surface->Canvas()->Draw(0, 0, &fTargetImage);
      if (OnTransitionPaint) OnTransitionPaint(sender(), &fTargetImage, this, 1024);
    }
    Stop();
    return;
  }
  fStep = std::min(StepAt(elapsed, fDuration, EffectiveTiming()), 1024);
  fFirstStep = false;
}

namespace {
// d = (a * (1024 - t) + b * t) >> 10, written as a + floor((b - a) * t / 1024): with (b - a) * 64 in
// 16 bits, the high half of its product with t is that floor exactly, 8 bytes to a lane group.
void dissolveRow(const uint8_t* a, const uint8_t* b, uint8_t* d, size_t n, uint32_t t) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128(), tt = _mm_set1_epi16(int16_t(t));
  for (; i + 16 <= n; i += 16) {
    const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
    const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    auto half = [&](__m128i ah, __m128i bh) {
      const __m128i diff = _mm_slli_epi16(_mm_sub_epi16(bh, ah), 6);
      return _mm_add_epi16(ah, _mm_mulhi_epi16(diff, tt));
    };
    const __m128i lo = half(_mm_unpacklo_epi8(va, zero), _mm_unpacklo_epi8(vb, zero));
    const __m128i hi = half(_mm_unpackhi_epi8(va, zero), _mm_unpackhi_epi8(vb, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_packus_epi16(lo, hi));
  }
#endif
  const uint32_t s = 1024 - t;
  for (; i < n; ++i) d[i] = uint8_t((a[i] * s + b[i] * t) >> 10);
}
}  // namespace

void TIETransitionEffects::crossDissolveFrame(int32_t Step, TBitmap* Out) {
  const uint32_t t = uint32_t(std::clamp(Step, 0, 1024));
  const size_t n = size_t(fWidth) * 3;
  const TBitmap& a = fSourceImage;
  const TBitmap& b = fTargetImage;
  for (int32_t y = 0; y < fHeight; ++y)
    dissolveRow(static_cast<const uint8_t*>(a.ScanLine(y)), static_cast<const uint8_t*>(b.ScanLine(y)),
                static_cast<uint8_t*>(Out->ScanLine(y)), n, t);
}

void TIETransitionEffects::fadeFrame(int32_t Step, bool Out) {
  // Through the background colour: the source fades out in the first half, the target in.
  const uint8_t bg[3] = {uint8_t(uint32_t(Background) >> 16), uint8_t(uint32_t(Background) >> 8),
                         uint8_t(uint32_t(Background))};
  const bool first = Step < 512;
  const uint32_t t = uint32_t(first ? Step * 2 : (1024 - Step) * 2);
  for (int32_t y = 0; y < fHeight; ++y) {
    const auto* src = static_cast<const uint8_t*>((first ? fSourceImage : fTargetImage).ScanLine(y));
    auto* d = static_cast<uint8_t*>(fCurrentView.ScanLine(y));
    for (int32_t x = 0; x < fWidth; ++x)
      for (int c = 0; c < 3; ++c) {
        const uint32_t v = src[x * 3 + c];
        d[x * 3 + c] = uint8_t((v * (1024 - std::min<uint32_t>(t, 1024)) + bg[c] * std::min<uint32_t>(t, 1024)) >> 10);
      }
  }
  (void)Out;
}

void TIETransitionEffects::panZoomFrame(int32_t Step) {
  if (!fFullImage || fFullImage->IsEmpty()) {
    fCurrentView.Assign(&fTargetImage);
    return;
  }
  auto lerp = [Step](int32_t a, int32_t b) { return a + int32_t(IERound(double(b - a) * Step / 1024)); };
  TRect r{lerp(StartRect.Left, EndRect.Left), lerp(StartRect.Top, EndRect.Top), lerp(StartRect.Right, EndRect.Right),
          lerp(StartRect.Bottom, EndRect.Bottom)};
  r.Left = std::clamp(r.Left, 0, fFullImage->Width() - 1);
  r.Top = std::clamp(r.Top, 0, fFullImage->Height() - 1);
  r.Right = std::clamp(r.Right, r.Left + 1, fFullImage->Width());
  r.Bottom = std::clamp(r.Bottom, r.Top + 1, fFullImage->Height());
  // r excludes its right column and bottom row; the copy takes an inclusive rectangle.
  TIEBitmap part;
  part.AssignRect(fFullImage, TRect{r.Left, r.Top, r.Right - 1, r.Bottom - 1}, false);
  if (part.PixelFormat() != ie24RGB) part.SetPixelFormat(ie24RGB);
  TIEBitmap scaled(fWidth, fHeight, ie24RGB);
  _IEResampleBitmapTo(&part, &scaled, fParams.PanZoomFilter, nullptr);
  scaled.CopyToTBitmap(&fCurrentView);
}

bool TIETransitionEffects::endFrame(int32_t Step) {
  if (Step > 0 && Step < 1024) return false;
  const TBitmap& from = Step <= 0 ? fSourceImage : fTargetImage;
  const size_t bytes = size_t(std::min(fWidth, from.Width())) * 3;
  for (int32_t y = 0; y < fHeight && y < from.Height(); ++y)
    std::memcpy(fCurrentView.ScanLine(y), from.ScanLine(y), bytes);
  return true;
}

void TIETransitionEffects::maskedFrame(int32_t Toward, bool InnerIsTarget) {
  if (fMask.size() != size_t(fWidth) * size_t(fHeight)) return;
  // The last eighth of the way toward the inner picture blends what the outline or the letters
  // leave into it, so that an outline that cannot cover the frame ends without a jump too.
  const int32_t fade = Toward > kMaskedEnd ? std::min(256, (Toward - kMaskedEnd) * 2) : 0;
  const TBitmap& source = fSourceImage;
  const TBitmap& target = fTargetImage;
  for (int32_t y = 0; y < fHeight; ++y) {
    const auto* s = static_cast<const uint8_t*>(source.ScanLine(y));
    const auto* t = static_cast<const uint8_t*>(target.ScanLine(y));
    const uint8_t* inner = InnerIsTarget ? t : s;
    const uint8_t* outer = InnerIsTarget ? s : t;
    const uint8_t* m = fMask.data() + size_t(y) * size_t(fWidth);
    auto* d = static_cast<uint8_t*>(fCurrentView.ScanLine(y));
    for (int32_t x = 0; x < fWidth; ++x)
      for (int c = 0; c < 3; ++c) {
        const int32_t i = x * 3 + c;
        int32_t v = (outer[i] * 255 + (inner[i] - outer[i]) * m[x] + 127) / 255;
        if (fade) v += (inner[i] - v) * fade / 256;
        d[i] = uint8_t(v);
      }
  }
}

void TIETransitionEffects::shapeFrame(int32_t Step, bool Expand) {
  if (endFrame(Step)) return;
  if (!fShapeMask) fShapeMask = std::make_unique<TIEShapeMask>();
  // Reducing is expanding run backwards with the pictures' places swapped.
  const int32_t toward = Expand ? Step : 1024 - Step;
  fShapeMask->Render(fParams.TransitionShape, fWidth, fHeight, std::min(1.0, double(toward) / kMaskedEnd), fMask);
  maskedFrame(toward, Expand);
}

void TIETransitionEffects::wordFrame(int32_t Step) {
  if (endFrame(Step)) return;
  if (!fWordMask) fWordMask = std::make_unique<TIEWordMask>();
  const TIEWordLook look{.Word = fParams.WordTransWord,
                         .FontName = fParams.WordTransFontName,
                         .FontStyle = fParams.WordTransFontStyle,
                         .Quality = fParams.WordTransQuality};
  // A word without letters has nothing to show the target through.
  if (!fWordMask->HasInk(look)) {
    crossDissolveFrame(Step, &fCurrentView);
    return;
  }
  fWordMask->Render(look, fWidth, fHeight, std::min(1.0, double(Step) / kMaskedEnd), fMask);
  maskedFrame(Step, true);
}

void TIETransitionEffects::DrawTransitionStep(TBitmap* Dest) {
  // A dissolve into a 24-bit bitmap of the frame's size goes straight into it (no copy of the
  // frame), and the current view shows the same pixels.
  if (fTransition == iettCrossDissolve && Dest && Dest->PixelFormat() == pf24bit && Dest->Width() == fWidth &&
      Dest->Height() == fHeight && fWidth > 0 && fHeight > 0) {
    if (fCurrentView.SharesPixelsWith(*Dest)) fCurrentView.SetSize(1, 1);  // else writing Dest copies them
    crossDissolveFrame(fStep, Dest);
    fCurrentView.SharePixels(*Dest);
    return;
  }
  if (fCurrentView.Width() != fWidth || fCurrentView.Height() != fHeight) {
    fCurrentView.SetPixelFormat(pf24bit);
    fCurrentView.SetSize(fWidth, fHeight);
  }
  switch (fTransition) {
    case iettCrossDissolve: crossDissolveFrame(fStep, &fCurrentView); break;
    case iettFadeOut:
    case iettFadeIn: fadeFrame(fStep, fTransition == iettFadeOut); break;
    case iettPanZoom: panZoomFrame(fStep); break;
    case iettShapeExpand:
    case iettShapeReduce: shapeFrame(fStep, fTransition == iettShapeExpand); break;
    case iettExpandWord: wordFrame(fStep); break;
    case iettNone: return;
    default: throw EIEException("Unknown Transition!");
  }
  if (!Dest) return;
  if (Dest->Width() < fWidth || Dest->Height() < fHeight) {
    // A bitmap made for the frame (CreateBitmap) takes its size; the window surface keeps its own.
    if (Dest->Width() == 0 || Dest->Height() == 0) Dest->SetSize(fWidth, fHeight);
  }
  if (Dest->PixelFormat() == pf24bit) {
    // Same layout: rows are copied (a canvas draw goes through a painter and a conversion).
    const int32_t w = std::min(Dest->Width(), fWidth), h = std::min(Dest->Height(), fHeight);
    for (int32_t y = 0; y < h; ++y)
      std::memcpy(Dest->ScanLine(y), static_cast<const TBitmap&>(fCurrentView).ScanLine(y), size_t(w) * 3);
    return;
  }
  Dest->Canvas()->Draw(0, 0, &fCurrentView);
}
