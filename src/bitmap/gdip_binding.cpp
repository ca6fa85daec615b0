#include "bitmap/gdip_binding.h"

#include <memory>
#include <mutex>

#include "bitmap/ie_canvas.h"
#include "core/numeric.h"
#include "core/settings.h"

namespace {

struct TBinding {
  std::mutex Lock;
  bool Loaded = false; // the layer started by this binding
  uintptr_t Token = 0;
  int32_t Count = 0;
};

// Made by the unit start; a binding used before it (or after the end) works on a fresh one.
TBinding& Binding() {
  static TBinding b;
  return b;
}

bool SettingAllows() {
  TIEGlobalSettings* s = IEGlobalSettings();
  return s == nullptr || s->UseGDIPlus();
}

// Under the lock.
void UnloadLocked(TBinding& b, bool Force) {
  if (!Force && b.Count < 1) return;
  --b.Count;
  if (b.Count < 0) b.Count = 0;
  // In a program the layer stays started from the first load to the finalisation.
  if (Force && b.Loaded) {
    GdiplusShutdown(b.Token);
    b.Loaded = false;
    b.Token = 0;
  }
}

} // namespace

void IEGDIPInitialize() {
  TBinding& b = Binding();
  std::lock_guard<std::mutex> lock(b.Lock);
  b.Count = 0;
}

void IEGDIPFinalize() {
  TBinding& b = Binding();
  std::lock_guard<std::mutex> lock(b.Lock);
  UnloadLocked(b, true);
  b.Count = 0;
}

void IEGDIPLoadLibrary() {
  TBinding& b = Binding();
  std::lock_guard<std::mutex> lock(b.Lock);
  ++b.Count;
  if (b.Loaded || !SettingAllows()) return;
  GdiplusStartupInput input;
  uintptr_t token = 0;
  if (GdiplusStartup(&token, &input, nullptr) != Ok) {
    UnloadLocked(b, false);
    return;
  }
  b.Loaded = true;
  b.Token = token;
}

void IEGDIPUnloadLibrary(bool Force) {
  TBinding& b = Binding();
  std::lock_guard<std::mutex> lock(b.Lock);
  UnloadLocked(b, Force);
}

bool IEGDIPLoaded() {
  TBinding& b = Binding();
  std::lock_guard<std::mutex> lock(b.Lock);
  return b.Loaded;
}

int32_t IEGDIPReferenceCount() {
  TBinding& b = Binding();
  std::lock_guard<std::mutex> lock(b.Lock);
  return b.Count;
}

bool IEGDIPAvailable() {
  return SettingAllows() && GdiplusStarted();
}

void IEGDIPWarmUp(TCanvas* Canvas) {
  if (!Canvas) return;
  try {
    TIECanvas c(Canvas, true, true);
    c.TextWidth(" ");
  } catch (...) {
    // Only a head start: any failure shows again at the first real use.
  }
}

uint32_t IEMakeARGB(uint8_t R, uint8_t G, uint8_t B, uint8_t A) {
  return (uint32_t(A) << 24) | (uint32_t(R) << 16) | (uint32_t(G) << 8) | uint32_t(B);
}

uint32_t IEColorToARGB(TColor Color, uint8_t Alpha) {
  if (Color == clNone) return IEMakeARGB(255, 255, 255, 0);
  const TRGB c = ColorToRGBRecord(Color);
  return IEMakeARGB(c.r, c.g, c.b, Alpha);
}

GpRectF IEMakeRectF(float X, float Y, float Width, float Height) {
  return GpRectF{X, Y, Width, Height};
}
