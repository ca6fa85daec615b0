// Frames that arrive later: loads on the I/O component's worker (AsyncLoading) and the delayed
// copy of the view's picture into another view (post frames).
#include <algorithm>
#include <memory>
#include <vector>

#include "bitmap/bitmap.h"
#include "components/vevozad_io.h"
#include "layers/image_layer.h"
#include "platform/gui/timer.h"
#include "view/vevozad_view.h"
#include "view/view_playback.h"

TIEViewPostFrames::~TIEViewPostFrames() {
  if (Target && Listener) Target->RemoveBitmapChangeEvent(Listener);
}

int32_t TVevozAdView::PostFramesCount() const { return int32_t(fPlay->PostFrames.size()); }

// ---- Loads on the worker ----

bool TVevozAdView::AsyncLoading() const {
  if (!fAsyncLoading || fPlay->Playing || TransitionRunning() || fStack.Layers.empty()) return false;
  auto* background = dynamic_cast<const TIEImageLayer*>(fStack.Layers[0].get());
  return background && background->IE_FreeBitmapOnDestroy();
}

void TVevozAdView::SetAsyncLoading(bool Value) {
  if (Value == fAsyncLoading) return;
  // A load under way ends under the rule it started with.
  WaitForImageReady();
  fAsyncLoading = Value;
}

bool TVevozAdView::AsyncLoadRunning() const { return fAsyncLoading && fIO && fIO->AsyncRunning() > 0; }

void TVevozAdView::WaitForImageReady() {
  // The worker itself asks too (its load checks the bitmap): it must not wait for itself.
  if (!fAsyncLoading || !fIO || fIO->IsInsideAsyncThreads()) return;
  fIO->WaitThreads(false);
}

// ---- Post frames ----


void TVevozAdView::BeginPostFrames(TVevozAdView* Target, int32_t Delay, int32_t Interval) {
  EndPostFrames(Target);
  if (!Target || Target == this) return;
  auto p = std::make_unique<TIEViewPostFrames>();
  TIEViewPostFrames* raw = p.get();
  p->Target = Target;
  p->Delay = std::max(Delay, 0);
  p->Interval = std::max(Interval, 1);
  const int32_t n = p->Delay / p->Interval + 2;
  for (int32_t i = 0; i < n; ++i) p->Ring.push_back(std::make_unique<TIEBitmap>());
  // A target that goes away ends its copy.
  p->Listener = Target->RegisterBitmapChangeEvent([this, raw](TObject*, TIEChangeType Change) {
    if (Change != iectDestroying) return;
    raw->Target = nullptr;
    EndPostFrames(nullptr);
  });
  p->Timer = std::make_unique<TTimer>();
  p->Timer->SetInterval(uint32_t(p->Interval));
  p->Timer->OnTimer = [this, raw](TObject*) { postFramesTick(raw); };
  p->Timer->SetEnabled(true);
  fPlay->PostFrames.push_back(std::move(p));
}

void TVevozAdView::EndPostFrames(TVevozAdView* Target) {
  // nullptr: the entries whose target has gone.
  std::erase_if(fPlay->PostFrames,
                [Target](const std::unique_ptr<TIEViewPostFrames>& p) { return p->Target == Target; });
}

TTimer* TVevozAdView::PostFramesTimer(TVevozAdView* Target) const {
  for (const auto& p : fPlay->PostFrames)
    if (p->Target == Target) return p->Timer.get();
  return nullptr;
}

void TVevozAdView::postFramesTick(TIEViewPostFrames* P) {
  if (!P->Target) return;
  // The last bitmap of the ring stays unused: Delay / Interval + 1 frames are in flight.
  const int32_t last = int32_t(P->Ring.size()) - 1;
  P->Elapsed = int32_t(std::min<int64_t>(int64_t(P->Elapsed) + P->Interval, P->Delay + int64_t(P->Interval)));
  if (P->Elapsed > P->Delay && P->Target->IEBitmap()) {
    TIEBitmap* frame = P->Ring[P->ReadIndex].get();
    if (!frame->IsEmpty()) {
      P->Target->IEBitmap()->Assign(frame);
      P->Target->Update();
    }
    if (++P->ReadIndex >= last) P->ReadIndex = 0;
  }
  if (fIEBitmap && fIEBitmapValid && !AsyncLoadRunning()) {
    P->Ring[P->WriteIndex]->Assign(fIEBitmap);
    if (++P->WriteIndex >= last) P->WriteIndex = 0;
  }
}
