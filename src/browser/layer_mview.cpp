// The layers panel: thumbnails of the attached view's layers, their buttons, the selection kept in
// step with the layers and reordering or removing layers by dragging.
#include "browser/layer_mview.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/render_internal.h"
#include "core/message_words.h"
#include "core/message_words_ids.h"
#include "core/settings.h"
#include "layers/layer.h"
#include "layers/line_layer.h"
#include "platform/gui/input_state.h"
#include "platform/rtl/endian.h"
#include "processing/hue.h"
#include "view/vevozad_view.h"

namespace {

// A drag starts only after the press has been held this long (ms): a quick flick selects.
constexpr uint32_t kDragStartDelayMs = 333;
// The desktop's drag threshold in pixels; a reordering drag needs three times that across or
// twice that along the list.
constexpr int32_t kDesktopDragThreshold = 4;
// Width in pixels of the small glyphs (the medium ones are 20).
constexpr int32_t SmallGlyphWidth = 16;
// Its three channels are equal, so it is a light grey whatever the order of the colour bytes.
// Paint draws the drop mark with it.
constexpr TColor InsertionLineColour = TColor(0xC0C0C0);

// Keeps the panel's own changes to the view from coming back as notices.
struct TInternal {
  // Refers to the panel's own fInternalChange. It is a count and not a flag because guards nest:
  // ReadLayers holds one while it calls ReadSelection, which takes another, and the panel must
  // stay deaf until the outer one goes.
  int32_t& Count;
  explicit TInternal(int32_t& C) : Count(C) { ++Count; }
  ~TInternal() { --Count; }
};

// The reduced copy of an image layer straight from its pixels (no full-size copy): sampled at
// twice the thumbnail size, then each 2 x 2 block averaged (alpha too). False when the layer is
// drawn otherwise (other kinds, a border).
// The image layer's bitmap when ReduceImageLayer can reduce it, else null. The direct stretch reads
// 24-bit and 1-bit pixels only: other formats are drawn through the layer.
TIEBitmap* ReducibleBitmap(TIELayer* Layer, int32_t W, int32_t H) {
  if (Layer->Kind() != ielkImage || (Layer->BorderColor() != clNone && Layer->BorderWidth() > 0)) return nullptr;
  TIEBitmap* src = Layer->GetBitmap();
  // Empty sizes are turned away here, so the fingerprint and the reduction may divide by W and H
  // and subtract one from the source size without checks of their own.
  if (!src || src->Width() < 1 || src->Height() < 1 || W < 1 || H < 1) return nullptr;
  if (src->PixelFormat() != ie24RGB && src->PixelFormat() != ie1g) return nullptr;
  return src;
}

// A fingerprint of exactly the source pixels (and alpha values) ReduceImageLayer samples for a
// W x H thumbnail: the stretch's own column and row tables. Equal fingerprints give the same
// reduced picture, so an unchanged layer keeps its thumbnail without being reduced again.
uint64_t SampledFingerprint(TIEBitmap* Src, int32_t W, int32_t H) {
  // The doubled size must stay the one ReduceImageLayer stretches to. If the two differ, the
  // fingerprint covers other pixels than the picture shows, and a changed layer could keep an old
  // thumbnail.
  const int32_t SW = Src->Width(), SH = Src->Height(), DW = 2 * W, DH = 2 * H;
  // Steps are fixed point with 14 fraction bits. A source 1000 pixels wide sampled at 200 columns
  // gives 16384 * 1000 / 200 = 81920, five whole pixels, so column 3 reads source column 245760 >>
  // 14 = 15.
  const auto xstep = int32_t(IERatioTrunc(16384, SW, DW)), ystep = int32_t(IERatioTrunc(16384, SH, DH));
  std::vector<int32_t> xt(static_cast<size_t>(DW));
  for (int32_t x = 0; x < DW; ++x) xt[size_t(x)] = std::clamp(int32_t((int64_t(x) * xstep) >> 14), 0, SW - 1);
  const TIEPixelFormat pf = Src->PixelFormat();
  TIEBitmap* alpha = Src->AlphaChannelOpt();
  // A full alpha channel is treated like none: its values are not hashed, and the last lane starts
  // as it would without a channel.
  if (alpha && alpha->Full()) alpha = nullptr;
  // Four independent lanes keep the multiplications from waiting on each other.
  uint64_t h[4] = {0x9E3779B97F4A7C15ull ^ uint64_t(pf), uint64_t(SW) << 32 | uint32_t(SH), uint64_t(DW) << 32 | uint32_t(DH),
                   alpha ? 1u : 0u};
  // The factor is odd, so multiplying by it modulo 2^64 can be undone and no difference already in
  // a lane is lost by the step.
  constexpr uint64_t K = 0xFF51AFD7ED558CCDull;
  auto rowOf = [&](int32_t y) { return std::clamp(int32_t((int64_t(y) * ystep) >> 14), 0, SH - 1); };
  // The sampled rows lie apart and the layers' pixels are rarely in the cache: the next rows'
  // sampled spans are fetched while this one is hashed, so the hashing waits on memory less. The
  // fetches of a row ahead are spread over the hashing of this one: all at once, they would stall
  // the hashing until the memory system takes them.
  const int64_t bitsPerPixel = pf == ie24RGB ? 24 : 1;
  // Byte offsets within a row, the first rounded down to a multiple of 64, the stride of the
  // fetches.
  const int64_t spanFirst = (int64_t(xt[0]) * bitsPerPixel / 8) & ~int64_t(63);
  // The last byte of the last sampled pixel. For column 99 at 24 bits this is (99 * 24 + 23) / 8 =
  // 299, which is 99 * 3 + 2; from offset 0 the span then takes 299 / 64 + 1 = 5 fetches.
  const int64_t spanLast = (int64_t(xt[size_t(DW - 1)]) * bitsPerPixel + bitsPerPixel - 1) / 8;
  const int64_t lines = (spanLast - spanFirst) / 64 + 1;
  auto spanOf = [&](int32_t y) {
    return static_cast<const uint8_t*>(Src->GetScanLine(rowOf(y))) + spanFirst;
  };
  // The range is half open, so a call that starts where the previous one stopped fetches each
  // block once. A prefetch is only a hint and has no effect on the result.
  auto prefetchLines = [](const uint8_t* span, int64_t from, int64_t to) {
    for (int64_t i = from; i < to; ++i) __builtin_prefetch(span + 64 * i);
  };
  constexpr int32_t Ahead = 2;
  // For a bitmap held elsewhere no scan line is asked for ahead of its turn; the hash comes out
  // the same, only without the fetches.
  const bool inMemory = Src->Location() == ieMemory;
  // Row y fetches row y + 2, so nothing in the main loop would fetch the first two rows. They are
  // fetched here.
  if (inMemory)
    for (int32_t y = 0; y < std::min(Ahead, DH); ++y) prefetchLines(spanOf(y), 0, lines);
  for (int32_t y = 0; y < DH; ++y) {
    const int32_t sy = rowOf(y);
    const uint8_t* ahead = y + Ahead < DH && inMemory ? spanOf(y + Ahead) : nullptr;
    int64_t fetched = 0;
    const auto* s = static_cast<const uint8_t*>(Src->GetScanLine(sy));
    int32_t x = 0;
    if (pf == ie24RGB) {
      auto px = [&](int32_t i) {
        const int32_t sx = xt[size_t(i)];
        const uint8_t* p = s + int64_t(sx) * 3;
        // One load of four bytes where the row holds a pixel after this one.
        if (sx < SW - 1) return uint64_t(IEGetLE32(p) & 0xFFFFFFu);
        // The last column has no fourth byte to load within the row. Its three bytes are joined in
        // the same little-endian order, so both ways give the same value for the same pixel.
        return uint64_t(p[0]) | uint64_t(p[1]) << 8 | uint64_t(p[2]) << 16;
      };
      // Zero when W is 1, since DW is then 2. The loop below does not run in that case, so the
      // division by groups is never reached.
      const int64_t groups = DW / 4;
      for (int64_t g = 1; x + 4 <= DW; x += 4, ++g) {
        if (ahead) {
          // The share of the next row due after g groups. With 5 blocks and 50 groups the first is
          // fetched at g = 10 and the fifth at g = 50, so the whole span has been asked for when
          // the loop ends.
          const int64_t upto = g * lines / groups;
          prefetchLines(ahead, fetched, upto);
          fetched = upto;
        }
        h[0] = (h[0] ^ px(x)) * K;
        h[1] = (h[1] ^ px(x + 1)) * K;
        h[2] = (h[2] ^ px(x + 2)) * K;
        h[3] = (h[3] ^ px(x + 3)) * K;
      }
      // DW is even, so two pixels or none are left over here.
      for (; x < DW; ++x) h[0] = (h[0] ^ px(x)) * K;
    } else {
      for (; x < DW; ++x) {
        const int32_t sx = xt[size_t(x)];
        // The leftmost pixel is the highest bit of its byte: column 10 is in byte 1, shifted right
        // by 7 - 2 = 5. Columns take the four lanes in turn.
        h[x & 3] = (h[x & 3] ^ ((s[sx >> 3] >> (7 - (sx & 7))) & 1)) * K;
      }
    }
    // Fetches what the groups did not: the whole span for 1-bit rows and very narrow thumbnails,
    // and nothing when the groups have reached the end.
    if (ahead) prefetchLines(ahead, fetched, lines);
    if (alpha) {
      const auto* a = static_cast<const uint8_t*>(alpha->GetScanLine(sy));
      // Bit 8 lies above any alpha value, so even an alpha of 0 alters the lane before the
      // multiplication. The columns are the colour's own table.
      for (x = 0; x < DW; ++x) h[x & 3] = (h[x & 3] ^ (uint64_t(a[xt[size_t(x)]]) | 0x100)) * K;
    }
  }
  // Each lane enters with its own shift and weight, so two lanes that trade values do not simply
  // cancel out.
  return (h[0] ^ (h[1] >> 7) ^ (h[2] << 11) ^ (h[3] >> 17)) * K ^ (h[1] + h[2] * 3 + h[3] * 5);
}

// Fills Work with the W x H picture and returns true, or returns false with Work untouched, and
// the caller then has to draw the layer another way. Any change to how it samples must be made in
// SampledFingerprint too.
bool ReduceImageLayer(TIELayer* Layer, TIEBitmap* Work, int32_t W, int32_t H) {
  TIEBitmap* src = ReducibleBitmap(Layer, W, H);
  if (!src) return false;
  TIEBitmap twice(2 * W, 2 * H, ie24RGB);
  // No filter is used: the stretch picks single source pixels, and the smoothing comes from the
  // averaging below. This is also what lets the fingerprint read just the picked pixels.
  src->StretchRectTo(&twice, 0, 0, 2 * W, 2 * H, 0, 0, src->Width(), src->Height(), rfNone, 255, 1.0);
  Work->Allocate(W, H, ie24RGB);
  for (int32_t y = 0; y < H; ++y) {
    const auto* a = static_cast<const uint8_t*>(twice.GetScanLine(2 * y));
    const auto* b = static_cast<const uint8_t*>(twice.GetScanLine(2 * y + 1));
    auto* d = static_cast<uint8_t*>(Work->GetScanLine(y));
    // x counts bytes, three to a pixel. The second pixel, x = 3, averages bytes 6 and 9 of both
    // rows, which are doubled pixels 2 and 3. Adding 2 before dividing rounds to nearest: 10 + 11
    // + 11 + 11 = 43 gives 45 / 4 = 11.
    for (int32_t x = 0; x < 3 * W; x += 3)
      for (int32_t c = 0; c < 3; ++c)
        d[x + c] = uint8_t((a[2 * x + c] + a[2 * x + 3 + c] + b[2 * x + c] + b[2 * x + 3 + c] + 2) / 4);
  }
  // Work's alpha channel is asked for only when the stretch produced one, so an opaque layer does
  // not gain a channel here.
  if (TIEBitmap* alpha = twice.AlphaChannelOpt()) {
    TIEBitmap* out = Work->AlphaChannel();
    for (int32_t y = 0; y < H; ++y) {
      const auto* a = static_cast<const uint8_t*>(alpha->GetScanLine(2 * y));
      const auto* b = static_cast<const uint8_t*>(alpha->GetScanLine(2 * y + 1));
      auto* d = static_cast<uint8_t*>(out->GetScanLine(y));
      for (int32_t x = 0; x < W; ++x) d[x] = uint8_t((a[2 * x] + a[2 * x + 1] + b[2 * x] + b[2 * x + 1] + 2) / 4);
    }
  }
  return true;
}

}  // namespace

TVevozAdLayerMView::TVevozAdLayerMView() {
  SetLayerViewDefaults();
  SetShowHint(true);
  SetEnableMultiSelect(true);
  // The timer is set up disabled and given its handler before RequestDeferredRead, at the end of
  // the constructor, starts it. The interval is held to at least 1 ms.
  fUpdateTimer = std::make_unique<TTimer>();
  fUpdateTimer->SetEnabled(false);
  fUpdateTimer->SetInterval(uint32_t(std::max(1, GetGlobalSettings()->ProcessingDelayInterval())));
  fUpdateTimer->OnTimer = [this](TObject*) { UpdateTimerTick(); };
  for (auto& g : fButtonGlyphs) g = std::make_unique<TIEBitmap>();
  // The drawing handler is a TOwnButtonImage and not a lambda because KeptButtonImage later
  // recognises the panel's own handler by that type.
  AddThumbButtons(
      0, SmallGlyphWidth, SmallGlyphWidth,
      TOwnButtonImage{this},
      [this](TObject*, int32_t Thumb, int32_t Btn) { ButtonClicked(Thumb, Btn); });
  SetButtonParams(iecpAutomatic, false, 6, 6, 4, true, 0);
  // Passing the current value looks idle, but it sets fButtonCount. Nothing counts as changed, so
  // no reading starts here.
  SetLayerOptions(fLayerOptions);
  RequestDeferredRead();
}

TVevozAdLayerMView::~TVevozAdLayerMView() {
  // The timer's handler holds this panel's pointer, so the timer goes before anything a tick would
  // use.
  fUpdateTimer.reset();
  for (auto& g : fButtonGlyphs) g.reset();
}

// ---- Reading the layers ----

void TVevozAdLayerMView::Update() {
  // While the panel makes its own changes an update must only lay out and draw. Reading the layers
  // again from here would start a second reading inside the first.
  if (fInternalChange > 0 || !fVevozAdView || !HandleAllocated()) {
    TVevozAdMView::Update();
    return;
  }
  ReadLayers();
}

// Brings the thumbnails in step with the view in three passes: plan the entries, decide whether
// the present ones can stay, then make or take over each picture. What was shown is recorded in
// fShownLayers for the next call to compare with.
void TVevozAdLayerMView::ReadLayers() {
  if (fInternalChange >= 1 || !HandleAllocated()) return;
  // Cleared only when the reading goes ahead; the return above leaves a request marked. A timer
  // tick that comes after a direct reading finds nothing pending and does no work.
  fUpdatePending = false;
  if (!fVevozAdView) {
    // Nothing to show: the list empties and waits for a view.
    if (ImageCount() > 0) {
      TInternal internal(fInternalChange);
      DeleteAllImages();
    }
    return;
  }
  TVevozAdView* V = fVevozAdView;
  const int32_t count = V->LayersCount();
  // In whole mode thumbnails are given the layers' own full-size bitmaps, otherwise reduced
  // copies. With a caching limit of 10, nine layers are handed over whole and ten are reduced; -1
  // means whole at any count.
  const bool whole = V->LayersCaching() == -1 || count < V->LayersCaching();
  // Must be matched on both ways out: UnlockUpdate after a rebuild, the plain decrement of
  // fLockUpdate after a reuse.
  LockUpdate();
  TInternal internal(fInternalChange);
  // Taken before the list is touched, since a rebuild empties it. The scroll position is put back
  // at the end if the count is the same.
  const int32_t oldCount = ImageCount(), oldViewY = ViewY(), oldViewX = ViewX();
  if (fAutoAdjustStyle && fStyle == iemsFlatAndWide) {
    fDefaultTopText = iedtLayerNameInfo;
    fDefaultInfoText = iedtLayerSizeAndPos;
    fDefaultBottomText = iedtNone;
  }
  const TPoint area = ThumbSizeInfo(itsImage, true);
  // What each thumbnail shows, in list order. A reduced image layer is known by the fingerprint
  // of the pixels its reduction reads: an unchanged one keeps the picture it has.
  struct TPlanned {
    // The layer's index in the view, which is not its place in the list. It is stored as the
    // thumbnail's tag.
    int32_t Layer;
    // Identifies the layer between readings. Pointers recorded by an earlier reading are only
    // compared, not followed, since their layers may be gone by now.
    TIELayer* Ptr;
    // The reduced size; stays 0 x 0 for whole pictures, for layers under two pixels and when
    // OnGetLayerImage is set.
    int32_t W = 0, H = 0;
    bool Keyed = false;
    uint64_t Key = 0;
    // Borrowed from the layer and used within this call only, to compute the fingerprint.
    TIEBitmap* Bitmap = nullptr;
    bool Blank = false; // an empty entry, unless the event hands a picture
  };
  std::vector<TPlanned> plan;
  plan.reserve(size_t(count));
  for (int32_t p = 0; p < count; ++p) {
    // Layer 0 is the background. With four layers and the top one first, p = 0 gives layer 3 and p
    // = 3 gives layer 0.
    const int32_t L = fLayerOrder == ieloBackgroundFirst ? p : count - 1 - p;
    TIELayer* layer = V->GetLayer(L);
    // With the mask button on, a mask right above an ordinary layer is represented by that layer's
    // button and gets no thumbnail. A mask above another mask keeps its own, as does a mask at
    // index 0.
    if (fLayerOptions.Contains(lvMaskButton) && L > 0 && layer->IsMask() && !V->GetLayer(L - 1)->IsMask()) continue;
    if (fLayerOptions.Contains(lvHideBlankBackground) && L == 0) {
      TIEBitmap* b = layer->GetBitmap();
      if (!b || b->Width() < 2 || b->Height() <= 1) continue;
    }
    // Starts as true, so a handler that leaves the flag alone keeps the layer.
    if (OnIncludeLayer) {
      bool include = true;
      OnIncludeLayer(this, L, include);
      if (!include) continue;
    }
    TPlanned e{L, layer};
    e.Blank = layer->Width() < 2 || layer->Height() < 2 || (whole && !layer->GetBitmap());
    if (!OnGetLayerImage && !whole && layer->Width() >= 2 && layer->Height() >= 2) {
      // The layer reduced to fit the picture area, in its own proportions.
      e.W = area.X;
      e.H = area.Y;
      // Compares the proportions by cross multiplying in 64 bits. A 400 x 100 layer in a 100 x 80
      // area gives 32000 > 10000, so the width stays 100 and the height becomes 100 * 100 / 400 =
      // 25. A very thin layer, such as 5000 x 10, would come to 0 and is raised to 1.
      if (int64_t(layer->Width()) * area.Y > int64_t(layer->Height()) * area.X)
        e.H = std::max(1, int32_t(int64_t(area.X) * layer->Height() / layer->Width()));
      else
        e.W = std::max(1, int32_t(int64_t(area.Y) * layer->Width() / layer->Height()));
      // Layers that cannot be reduced directly stay unkeyed, and their pictures are made again at
      // every reading.
      if (TIEBitmap* src = ReducibleBitmap(layer, e.W, e.H)) {
        e.Keyed = true;
        e.Bitmap = src;
      }
    }
    plan.push_back(e);
  }
  // The same entries as last time: only the thumbnails whose pictures changed are made again.
  bool reuse = ImageCount() == int32_t(plan.size()) && fShownLayers.size() == plan.size();
  // The layer and its index must both match. The same layers may have moved to other indexes, and
  // a stale tag would send clicks and names to the wrong layer. A blank entry has no picture to
  // set in place, so one is enough to force a rebuild.
  for (size_t i = 0; reuse && i < plan.size(); ++i)
    reuse = fShownLayers[i].Layer == plan[i].Ptr && GetImageTag(int32_t(i)) == plan[i].Layer && !plan[i].Blank;
  // A reduced image layer's picture depends only on the pixels its reduction reads: their
  // fingerprint tells whether the thumbnail shown still holds.
  for (TPlanned& e : plan)
    if (e.Keyed) e.Key = SampledFingerprint(e.Bitmap, e.W, e.H);
  // A rebuild (layers added, removed or reordered) still takes the reduced picture of a layer
  // whose sampled pixels and size are those it was shown with: only new or changed layers are
  // reduced again.
  std::vector<TShownLayer> was;
  if (!reuse) {
    // The old records move to a list of their own and fShownLayers is emptied; the pictures live
    // on through their shared pointers while the thumbnails are deleted.
    was = std::move(fShownLayers);
    fShownLayers.clear();
    // Sorted by address so that each planned layer can be found by binary search. std::less gives
    // a total order for unrelated pointers, which a plain comparison does not promise.
    std::sort(was.begin(), was.end(), [](const TShownLayer& A, const TShownLayer& B) {
      return std::less<TIELayer*>()(A.Layer, B.Layer);
    });
    DeleteAllImages();
    ClearThumbnailCaches();
  }
  auto keptPicture = [&](const TPlanned& e) -> std::shared_ptr<TIEBitmap> {
    if (!e.Keyed) return nullptr;
    auto it = std::lower_bound(was.begin(), was.end(), e.Ptr, [](const TShownLayer& A, TIELayer* P) {
      return std::less<TIELayer*>()(A.Layer, P);
    });
    // Address, fingerprint and size must all agree. A new layer may happen to lie at a deleted
    // one's address, and then its own pixels decide whether the old picture fits.
    for (; it != was.end() && it->Layer == e.Ptr; ++it)
      if (it->Picture && it->Keyed && it->Key == e.Key && it->W == e.W && it->H == e.H) return it->Picture;
    return nullptr;
  };
  std::unique_ptr<TIEBitmap> work = std::make_unique<TIEBitmap>();
  // The reduced picture just made (in the work bitmap), kept for later rebuilds; the next one is
  // made in a new work bitmap.
  auto keep = [&work](const TPlanned& e, TIEBitmap* Picture) -> std::shared_ptr<TIEBitmap> {
    // Only a picture in the work bitmap may be taken over. A picture handed in by the event or a
    // layer's own bitmap has another owner.
    if (!e.Keyed || !Picture || Picture != work.get()) return nullptr;
    // Ownership passes on without copying pixels. A new work bitmap has to follow at once, because
    // LayerPicture writes through the pointer for the next layer.
    std::shared_ptr<TIEBitmap> kept(std::move(work));
    work = std::make_unique<TIEBitmap>();
    return kept;
  };
  // Collected apart from fShownLayers, whose old records are still being compared during the loop.
  std::vector<std::shared_ptr<TIEBitmap>> pictures(plan.size());
  for (size_t i = 0; i < plan.size(); ++i) {
    const TPlanned& e = plan[i];
    const int32_t L = e.Layer;
    TIELayer* layer = e.Ptr;
    if (reuse) {
      const TShownLayer& shown = fShownLayers[i];
      // Skipping the event here loses nothing: an entry is keyed only when no OnGetLayerImage
      // handler was set.
      if (e.Keyed && shown.Keyed && shown.Key == e.Key && shown.W == e.W && shown.H == e.H) {
        pictures[i] = shown.Picture;
      } else {
        TIEBitmap* supplied = nullptr;
        if (OnGetLayerImage) OnGetLayerImage(this, int32_t(i), L, supplied);
        // The handler gives its bitmap away: it is deleted at the end of this pass of the loop.
        std::unique_ptr<TIEBitmap> own(supplied);
        // Never null here: entries without a picture are not reused.
        TIEBitmap* picture = LayerPicture(layer, e.W, e.H, whole, own.get(), work);
        SetIEBitmapEx(int32_t(i), picture, nullptr, false, false);
        pictures[i] = keep(e, picture);
      }
    } else {
      TIEBitmap* supplied = nullptr;
      // The thumbnail does not exist yet, so the handler is told the index it is about to get.
      if (OnGetLayerImage) OnGetLayerImage(this, ImageCount(), L, supplied);
      std::unique_ptr<TIEBitmap> own(supplied);
      std::shared_ptr<TIEBitmap> kept = own ? nullptr : keptPicture(e);
      TIEBitmap* picture = kept ? kept.get() : LayerPicture(layer, e.W, e.H, whole, own.get(), work);
      // A layer without a picture still gets an entry. Otherwise the i-th thumbnail would no
      // longer belong to the i-th plan entry, and the texts below would go to the wrong one.
      const int32_t idx = picture ? AppendImage(picture) : AppendImage();
      SetImageTag(idx, L);
      pictures[i] = kept ? kept : keep(e, picture);
    }
    if (TIEImageInfo* info = Info(int32_t(i))) {
      info->TopText = LayerText(L, fDefaultTopText, false);
      info->InfoText = LayerText(L, fDefaultInfoText, false);
      info->BottomText = LayerText(L, fDefaultBottomText, false);
    }
  }
  fShownLayers.resize(plan.size());
  for (size_t i = 0; i < plan.size(); ++i) {
    const TPlanned& e = plan[i];
    fShownLayers[i] = {e.Ptr, e.Keyed, e.Key, e.W, e.H, std::move(pictures[i])};
  }
  if (reuse) Invalidate();
  // Still under this call's guard, so the thumbnails selected here are not written back to the
  // layers by DoImageSelect.
  ReadSelection();
  if (ImageCount() == oldCount) SetViewXY(oldViewX, oldViewY);
  if (reuse) {
    // The same entries: the layout runs, but the display copies of the pictures that did not
    // change stay (a changed one dropped its own when it was set).
    if (fLockUpdate > 0) --fLockUpdate;
    // Runs only when the outermost lock has gone; a caller that holds its own lock gets its update
    // when it lets go.
    if (fLockUpdate == 0) UpdateEx(false, false);
  } else {
    UnlockUpdate();
  }
  work.reset();
}

// The caller must not delete the result: it belongs to the supplied picture, the layer or Work, in
// that order of choice. Null means an empty thumbnail. A later call may overwrite Work, so the
// picture has to be used or taken over before then.
TIEBitmap* TVevozAdLayerMView::LayerPicture(TIELayer* Layer, int32_t W, int32_t H, bool Whole, TIEBitmap* Supplied,
                                            std::unique_ptr<TIEBitmap>& Work) {
  if (Supplied) return Supplied;
  if (Layer->Width() < 2 || Layer->Height() < 2) return nullptr;
  if (Whole) return Layer->GetBitmap();
  // CopyToBitmap is handed the owning pointer itself, so the result is read from Work afterwards
  // and not from a pointer saved earlier.
  if (!ReduceImageLayer(Layer, Work.get(), W, H)) Layer->CopyToBitmap(Work, W, H, true, true);
  return Work.get();
}

// Copies the selection from the view to the thumbnails; DoImageSelect and DoImageDeselect go the
// other way. The guard keeps the two from answering each other.
void TVevozAdLayerMView::ReadSelection() {
  if (!fLayerOptions.Contains(lvSelection) || !fVevozAdView) return;
  // While the view is locked its selection may still be changing, so the reading is put off to the
  // timer.
  if (fVevozAdView->LockUpdateCount() > 0) {
    RequestDeferredRead();
    return;
  }
  TInternal internal(fInternalChange);
  DeselectWithoutUpdate(false);
  // Both flags are forced on so that the selections in the loop add up instead of replacing one
  // another, then put back so that the user's own mode is unchanged.
  const bool multi = fSel.MultiSelecting, inclusive = fSel.SelectInclusive;
  fSel.MultiSelecting = fSel.SelectInclusive = true;
  for (int32_t i = 0; i < ImageCount(); ++i) {
    const int32_t L = IndexToLayer(i);
    if (L >= 0 && fVevozAdView->GetLayer(L)->Selected()) SelectWithoutUpdate(i, false);
  }
  // The current layer's thumbnail last, so that it is the focused one.
  const int32_t cur = LayerToIndex(fVevozAdView->LayersCurrent());
  // The current layer may have no thumbnail, for example when OnIncludeLayer left it out; then
  // none is singled out.
  if (cur >= 0) SelectWithoutUpdate(cur, false);
  fSel.MultiSelecting = multi;
  fSel.SelectInclusive = inclusive;
  Invalidate();
}

void TVevozAdLayerMView::RequestDeferredRead() {
  fUpdatePending = true;
  if (!fUpdateTimer) return;
  // Switching off and on restarts the interval, so a burst of changes leads to a single reading
  // once the burst is over.
  fUpdateTimer->SetEnabled(false);
  fUpdateTimer->SetEnabled(true);
}

void TVevozAdLayerMView::UpdateTimerTick() {
  // Makes the timer fire once per request. It is stopped before the reading, so a request made
  // during the reading can start it again.
  fUpdateTimer->SetEnabled(false);
  // A direct ReadLayers since the request has already done the work.
  if (!fUpdatePending) return;
  // No caller waits for a timer: a failure goes to the host, which shows it.
  try {
    ReadLayers();
  } catch (const EIEException& e) {
    // If the host does not take the report, the exception goes on as it was.
    if (!ReportError(e.what())) throw;
  }
}

void TVevozAdLayerMView::UpdateAttachedVevozAdView(bool Delayed) {
  if (Delayed)
    RequestDeferredRead();
  else
    ReadLayers();
}

void TVevozAdLayerMView::SetAttachedVevozAdView(TVevozAdView* Value) {
  // The base stores the new view first, as ReadLayers works from fVevozAdView. With a null view
  // the list is emptied.
  TVevozAdMView::SetAttachedVevozAdView(Value);
  ReadLayers();
}

void TVevozAdLayerMView::ShowDesignPreview(bool Preview) {
  if (Preview) {
    ReadLayers();
  } else {
    TInternal internal(fInternalChange);
    // The records in fShownLayers stay. At the next preview the counts differ, so the list is
    // rebuilt, and pictures whose fingerprints still hold are taken from those records.
    DeleteAllImages();
  }
}

void TVevozAdLayerMView::AttachedViewChange(TObject* Sender, TIEChangeType Change) {
  TVevozAdMView::AttachedViewChange(Sender, Change);
  // Notices caused by the panel's own changes stop here; the code that made the change brings the
  // thumbnails up to date itself.
  if (fInternalChange > 0) return;
  if (Change == iectDestroying) {
    // The view went: its thumbnails go with it.
    if (ImageCount() > 0) {
      TInternal internal(fInternalChange);
      DeleteAllImages();
    }
    return;
  }
  if (Change == iectLayerSelection)
    ReadSelection();
  else if (Change == iectImageChange || Change == iectGeneral)
    RequestDeferredRead();
}

// ---- Thumbnails and layers ----

int32_t TVevozAdLayerMView::IndexToLayer(int32_t idx) const {
  if (idx < 0 || idx >= ImageCount() || !fVevozAdView) return -1;
  // The tag can be out of date: between a change in the view and the deferred reading, a thumbnail
  // may name a layer that is no longer there. Checking against the present count turns that into
  // -1, which callers treat as no layer.
  const int32_t L = GetImageTag(idx);
  return L >= 0 && L < fVevozAdView->LayersCount() ? L : -1;
}

int32_t TVevozAdLayerMView::LayerToIndex(int32_t lyr) const {
  for (int32_t i = 0; i < ImageCount(); ++i)
    if (GetImageTag(i) == lyr) return i;
  // Not an error: masks, blank backgrounds and layers the host left out have no thumbnail.
  return -1;
}

bool TVevozAdLayerMView::HasMaskLayer(int32_t L) const {
  // A layer's mask is the layer directly above it. The count is checked first, so the top layer is
  // never asked for a neighbour.
  return fVevozAdView && L + 1 < fVevozAdView->LayersCount() && fVevozAdView->GetLayer(L + 1)->IsMask();
}

bool TVevozAdLayerMView::ProtectsBackground() const {
  return fVevozAdView && fVevozAdView->LayerOptions().Contains(loProtectBackground);
}

// ---- Texts and hints ----

bool TVevozAdLayerMView::IsLayerKind(TIEVevozAdMViewDefaultText Kind) const {
  // Must list the same kinds as LayerText. A kind named only here would show an empty text instead
  // of the base view's.
  switch (Kind) {
    case iedtFilename: case iedtLayerName: case iedtLayerNameKind: case iedtLayerNameInfo:
    case iedtImageDimensions: case iedtLayerSize: case iedtLayerSizeAndPos: case iedtLayerPosition:
    case iedtFileType: case iedtLayerKind: case iedtLayerDescription:
      return true;
    default:
      return false;
  }
}

std::string TVevozAdLayerMView::LayerSizeText(int32_t L) const {
  TIELayer* layer = fVevozAdView->GetLayer(L);
  std::string s;
  if (layer->Width() > 1 && layer->Height() > 1) {
    s = std::to_string(layer->Width()) + " x " + std::to_string(layer->Height());
  } else if (L == 0) {
    const TIERectangle r = fVevozAdView->LayersRect();
    s = r.width > 1 && r.height > 1 ? std::to_string(r.width) + " x " + std::to_string(r.height)
                                    : LookupMessageWord(IEMsg_Blank);
  }
  // Rotation is added in whole degrees, 44.6 as 45, with the degree sign written as its two UTF-8
  // bytes. Lines are left out.
  if (layer->Kind() != ielkLine && layer->Rotate() != 0)
    s += "  " + std::to_string(std::lround(layer->Rotate())) + "\xC2\xB0";
  return s;
}

std::string TVevozAdLayerMView::LayerPositionText(int32_t L) const {
  TIELayer* layer = fVevozAdView->GetLayer(L);
  // A background at the origin says nothing about its place; any other layer at the origin shows
  // "0,0".
  if (L == 0 && layer->PosX() == 0 && layer->PosY() == 0) return std::string();
  return std::to_string(layer->PosX()) + "," + std::to_string(layer->PosY());
}

std::string TVevozAdLayerMView::LayerText(int32_t L, TIEVevozAdMViewDefaultText Kind, bool FieldRenaming) const {
  if (!fVevozAdView || L < 0 || L >= fVevozAdView->LayersCount()) return std::string();
  TIELayer* layer = fVevozAdView->GetLayer(L);
  switch (Kind) {
    case iedtFilename: case iedtLayerName: case iedtLayerNameKind: case iedtLayerNameInfo:
      // While renaming, the real name is returned even when empty, so that the generated default
      // does not land in the edit field and get saved as a name.
      if (FieldRenaming || !layer->Name().empty()) return layer->Name();
      return layer->GetDefaultName(Kind == iedtLayerNameInfo, Kind != iedtLayerName);
    case iedtImageDimensions: case iedtLayerSize:
      return LayerSizeText(L);
    case iedtLayerPosition:
      return LayerPositionText(L);
    case iedtLayerSizeAndPos: {
      const std::string pos = LayerPositionText(L), size = LayerSizeText(L);
      if (pos.empty()) return size;
      if (size.empty()) return pos;
      return pos + "  " + size;
    }
    case iedtFileType: case iedtLayerKind:
      return layer->KindStr();
    case iedtLayerDescription:
      return layer->GetDescription();
    default:
      return std::string();
  }
}

std::string TVevozAdLayerMView::IE_GetDisplayText(int32_t Idx, TIEMTextPos Position, bool CallOnGetText,
                                                  bool FieldRenaming) {
  const TIEVevozAdMViewDefaultText kind = GetDefaultText(Position);
  const int32_t L = IndexToLayer(Idx);
  if (L < 0 || !IsLayerKind(kind)) return TVevozAdMView::IE_GetDisplayText(Idx, Position, CallOnGetText, FieldRenaming);
  std::string text = LayerText(L, kind, FieldRenaming);
  if (CallOnGetText && OnGetText) DoGetText(Idx, text, Position);
  return text;
}

bool TVevozAdLayerMView::IE_SetDisplayText(int32_t Idx, TIEMTextPos Position, const std::string& NewText) {
  const TIEVevozAdMViewDefaultText kind = GetDefaultText(Position);
  const int32_t L = IndexToLayer(Idx);
  const bool nameKind =
      kind == iedtFilename || kind == iedtLayerName || kind == iedtLayerNameKind || kind == iedtLayerNameInfo;
  // Only name texts can be written to a layer. Sizes, positions and kinds are derived, so editing
  // them is left to the base view.
  if (L < 0 || !nameKind) return TVevozAdMView::IE_SetDisplayText(Idx, Position, NewText);
  fVevozAdView->GetLayer(L)->SetName(NewText);
  return true;
}

void TVevozAdLayerMView::GetThumbnailHint(TIEHintSource Source, std::string& Hint, int32_t Btn, int32_t idx) {
  const int32_t L = IndexToLayer(idx);
  if (L < 0) return;
  TIELayer* layer = fVevozAdView->GetLayer(L);
  if (Source == iehsThumbnail) {
    std::string lines[4];
    lines[0] = LayerText(L, iedtLayerName, false);
    const std::string kind = layer->KindStr(), desc = layer->GetDescription();
    // Kind and description are joined as "kind: description" only if both are there; otherwise the
    // one that is not empty stands alone.
    lines[1] = kind.empty() ? desc : desc.empty() ? kind : kind + ": " + desc;
    const std::string pos = LayerPositionText(L), size = LayerSizeText(L);
    if (!pos.empty()) lines[2] = LookupMessageWord(IEMsg_Position) + ": " + pos;
    if (!size.empty()) lines[3] = LookupMessageWord(IEMsg_Size) + ": " + size;
    Hint.clear();
    for (const std::string& line : lines) {
      if (line.empty()) continue;
      if (!Hint.empty()) Hint += "\n";
      Hint += line;
    }
  } else if (Source == iehsButton) {
    // The background's buttons neither show nor work while it is protected, so they get no hint
    // either.
    if (L == 0 && ProtectsBackground()) return;
    switch (ButtonKindAt(Btn)) {
      case 0: Hint = LookupMessageWord(IEMsg_Visible); break;
      case 1: Hint = LookupMessageWord(IEMsg_LockPosition); break;
      case 2: Hint = LookupMessageWord(HasMaskLayer(L) ? IEMsg_RemoveMask : IEMsg_UseAsMask); break;
      default: break;
    }
  }
}

// ---- Buttons ----

int32_t TVevozAdLayerMView::VisibleButtonIndex() const { return fLayerOptions.Contains(lvVisibilityButton) ? 0 : -1; }

int32_t TVevozAdLayerMView::LockedButtonIndex() const {
  if (!fLayerOptions.Contains(lvLockButton)) return -1;
  // Button indexes are packed, with no gap for a button that is off. With visibility off and the
  // other two on, lock is 0 and mask is 1.
  return fLayerOptions.Contains(lvVisibilityButton) ? 1 : 0;
}

int32_t TVevozAdLayerMView::MaskButtonIndex() const {
  if (!fLayerOptions.Contains(lvMaskButton)) return -1;
  return (fLayerOptions.Contains(lvVisibilityButton) ? 1 : 0) + (fLayerOptions.Contains(lvLockButton) ? 1 : 0);
}

int32_t TVevozAdLayerMView::ButtonKindAt(int32_t ButtonIndex) const {
  // A button that is off has index -1, so a negative index would match the first such button if it
  // were not turned away here.
  if (ButtonIndex < 0) return -1;
  if (ButtonIndex == VisibleButtonIndex()) return 0;
  if (ButtonIndex == LockedButtonIndex()) return 1;
  if (ButtonIndex == MaskButtonIndex()) return 2;
  return -1;
}

void TVevozAdLayerMView::SetButtonParams(TIEMCheckboxPos Position, bool AlignVert, int32_t HMargin, int32_t VMargin,
                                         int32_t Spacing, bool SmallButtons, int32_t ImageHue) {
  TIEMButtonParams* p = ButtonParams();
  p->SetHorzMargin(HMargin);
  p->SetVertMargin(VMargin);
  p->SetSpacing(Spacing);
  p->SetPosition(Position);
  p->SetImageHue(ImageHue);
  p->SetVertAlignment(AlignVert);
  p->SetSize(SmallButtons ? iebsSmall : iebsMedium);
  // The glyphs load when a button is first drawn.
  fGlyphWidth = 0;
  Invalidate();
}

bool TVevozAdLayerMView::UseSmallGlyphs() const {
  if (const_cast<TVevozAdLayerMView*>(this)->ButtonParams()->Size() != iebsSmall) return false;
  // With automatic scaling on and a factor above 1, such as 1.5, the medium glyphs are used even
  // though small buttons are set.
  return !(GetGlobalSettings()->AutoScale() == iedsEnabled && ScaleFactor() > 1.0);
}

void TVevozAdLayerMView::LoadGlyphs() {
  const bool small = UseSmallGlyphs();
  const int32_t hue = ButtonParams()->ImageHue();
  // The loaded set is told by the width of its first glyph; a width of 0 stands for nothing loaded
  // and forces a load.
  const bool loadedSmall = fGlyphWidth == SmallGlyphWidth;
  if (fGlyphWidth != 0 && loadedSmall == small && hue == fWasButtonHue) return;
  // Each set has six consecutive resources: 1002 to 1007 for small, 1008 to 1013 for medium.
  const int32_t first = small ? 1002 : 1008;
  for (int32_t i = 0; i < 6; ++i) {
    TIEBitmap* g = fButtonGlyphs[size_t(i)].get();
    if (!g->LoadFromResource("IMVRES_" + std::to_string(first + i), iofPNG))
      throw EIEException("Resource not found (IMVRES_" + std::to_string(first + i) + ")");
    const int32_t x2 = g->Width() - 1, y2 = g->Height() - 1;
    // Each glyph has just been loaded afresh, so adjustments do not pile up when the hue changes.
    // Three negative values are special cases that share one setting and differ in another; other
    // nonzero values are passed on as the hue itself.
    switch (hue) {
      case 0: break;
      case -999: _IEHSLvar(g, 0, -100, -5, 0, 0, x2, y2, nullptr, nullptr); break;
      case -998: _IEHSLvar(g, 0, -100, -20, 0, 0, x2, y2, nullptr, nullptr); break;
      case -990: _IEHSLvar(g, 0, -100, 10, 0, 0, x2, y2, nullptr, nullptr); break;
      default: _IEHSLvar(g, hue, 0, 0, 0, 0, x2, y2, nullptr, nullptr); break;
    }
  }
  // Recorded only after all six have loaded. If one fails, the old width and hue stay, and the
  // next drawing tries again.
  fGlyphWidth = fButtonGlyphs[0]->Width();
  fWasButtonHue = hue;
}

TIEBitmap* TVevozAdLayerMView::ButtonGlyph(int32_t Index) const {
  return Index >= 0 && Index < 6 ? fButtonGlyphs[size_t(Index)].get() : nullptr;
}

// The glyphs come in pairs by state: 0 and 1 for shown or hidden, 2 and 3 for locked or unlocked,
// 4 and 5 for without or with a mask. The result stays the panel's, and null means that no button
// is drawn.
TIEBitmap* TVevozAdLayerMView::ButtonGlyphFor(int32_t ThumbIndex, int32_t ButtonIndex) {
  const int32_t L = IndexToLayer(ThumbIndex);
  if (L < 0 || (L == 0 && ProtectsBackground())) return nullptr;
  LoadGlyphs();
  TIELayer* layer = fVevozAdView->GetLayer(L);
  int32_t g = -1;
  switch (ButtonKindAt(ButtonIndex)) {
    case 0: g = layer->Visible() ? 0 : 1; break;
    case 1: g = layer->Locked() ? 2 : 3; break;
    case 2: g = HasMaskLayer(L) ? 5 : 4; break;
    default: return nullptr;
  }
  return fButtonGlyphs[size_t(g)].get();
}

void TVevozAdLayerMView::ButtonImage(int32_t ThumbIndex, int32_t ButtonIndex, TIEBitmap* Bitmap) {
  TIEBitmap* g = ButtonGlyphFor(ThumbIndex, ButtonIndex);
  // Without a glyph the caller's bitmap is left as it came.
  if (!g) return;
  Bitmap->Assign(g);
  Bitmap->SetModified(true);
}

bool TVevozAdLayerMView::KeptButtonImage(int32_t idx, int32_t ButtonIndex, TIEBitmap*& Image) {
  // A handler set by the application is asked as usual.
  const TOwnButtonImage* own = OnGetButton.target<TOwnButtonImage>();
  // target gives null when the handler is of another type. The View check also turns away a
  // handler copied from another panel, which would answer for that panel's layers.
  if (!own || own->View != this) return false;
  // May be null, and true is still returned: the question is answered, with no button to draw.
  Image = ButtonGlyphFor(idx, ButtonIndex);
  return true;
}

void TVevozAdLayerMView::ButtonClicked(int32_t ThumbIndex, int32_t ButtonIndex) {
  const int32_t L = IndexToLayer(ThumbIndex);
  if (L < 0 || (L == 0 && ProtectsBackground())) return;
  TVevozAdView* V = fVevozAdView;
  TIELayer* layer = V->GetLayer(L);
  switch (ButtonKindAt(ButtonIndex)) {
    case 0: layer->SetVisible(!layer->Visible()); break;
    case 1: layer->SetLocked(!layer->Locked()); break;
    case 2:
      // The button works both ways. If the layer above is this one's mask, that one becomes an
      // ordinary visible layer again. Otherwise this layer becomes the mask of the one below and
      // is hidden, which needs a layer below that is not a mask itself.
      if (HasMaskLayer(L)) {
        TIELayer* mask = V->GetLayer(L + 1);
        mask->SetIsMask(false);
        mask->SetVisible(true);
      } else if (L > 0 && !V->GetLayer(L - 1)->IsMask()) {
        layer->SetIsMask(true);
        layer->SetVisible(false);
      }
      break;
    default: return;
  }
  V->Update();
  V->DoLayerNotify(L, ielEditedProps);
  // A mask change adds or removes a thumbnail.
  if (ButtonKindAt(ButtonIndex) == 2)
    ReadLayers();
  else
    Invalidate();
}

// ---- Options ----

void TVevozAdLayerMView::SetLayerOrder(TIELayerOrder Value) {
  if (Value == fLayerOrder) return;
  fLayerOrder = Value;
  // Reversing the order changes which layer stands at which place, so the list is rebuilt, though
  // unchanged reduced pictures are carried over.
  ReadLayers();
}

void TVevozAdLayerMView::SetLayerOptions(TIELayerMViewOptions Value) {
  const bool changed = !(Value == fLayerOptions);
  fLayerOptions = Value;
  // Set even when the options are the same, because the constructor relies on it.
  fButtonCount = (Value.Contains(lvVisibilityButton) ? 1 : 0) + (Value.Contains(lvLockButton) ? 1 : 0) +
                 (Value.Contains(lvMaskButton) ? 1 : 0);
  if (changed) {
    // The mask button decides whether masks have thumbnails of their own.
    ReadLayers();
    Invalidate();
  }
}

void TVevozAdLayerMView::SetStyle(TIEMStyle Value) {
  TVevozAdMView::SetStyle(Value);
  // The default texts can depend on the style, so the entries are read again after the base has
  // switched.
  ReadLayers();
}

// ---- Selection ----

void TVevozAdLayerMView::DoImageSelect(int32_t idx) {
  // Only a selection made by the user goes to the view. During ReadSelection the count is above
  // zero, and the layers are where the selection came from.
  if (fLayerOptions.Contains(lvSelection) && fVevozAdView && fInternalChange == 0) {
    const int32_t L = IndexToLayer(idx);
    if (L < 0) return;
    TVevozAdView* V = fVevozAdView;
    TInternal internal(fInternalChange);
    V->SetLayersCurrent(L);
    TIELayer* layer = V->GetLayer(L);
    if (layer->Selectable()) {
      layer->SetSelected(true);
      // When the host leaves layers out, those without a thumbnail are deselected, so that none
      // stays selected without the user seeing it.
      if (OnIncludeLayer)
        for (int32_t i = 0; i < V->LayersCount(); ++i)
          if (LayerToIndex(i) < 0) V->GetLayer(i)->SetSelected(false);
    } else {
      // The layer refuses selection, so the thumbnails are set back to what the view really has
      // selected.
      ReadSelection();
    }
    V->DoLayerNotify(L, ielSelected);
  }
  TVevozAdMView::DoImageSelect(idx);
}

void TVevozAdLayerMView::DoImageDeselect(int32_t idx) {
  if (fLayerOptions.Contains(lvSelection) && fVevozAdView && fInternalChange == 0) {
    const int32_t L = IndexToLayer(idx);
    if (L >= 0) {
      TInternal internal(fInternalChange);
      fVevozAdView->GetLayer(L)->SetSelected(false);
      fVevozAdView->DoLayerNotify(L, ielDeselected);
    }
  }
  TVevozAdMView::DoImageDeselect(idx);
}

// ---- Dragging ----

void TVevozAdLayerMView::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TVevozAdMView::MouseDown(Button, Shift, X, Y);
  fMouseClickPos = TPoint{X, Y};
  // Kept in 32 bits and subtracted unsigned, so the wait is right across the counter's wrap:
  // pressed at 0xFFFFFF00 and moved at 0x100 gives 512 ms.
  fMouseClickTime = uint32_t(IETickCount());
}

void TVevozAdLayerMView::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  // Once a drag runs, the thumbnail view's own move handling is bypassed and TIEView is called
  // directly; only the drop position is followed.
  if (fDragStartPos >= 0 && Dragging()) {
    TIEView::MouseMove(Shift, X, Y);
    DragOver(X, Y);
    DragOverAt(X, Y);
    return;
  }
  const bool dragOptions = fLayerOptions.Contains(lvDragOrdering) || fLayerOptions.Contains(lvDragDelete);
  if (Shift.Contains(ssLeft) && MouseCapture() && fMDown) {
    const uint32_t now = uint32_t(IETickCount());
    if (!dragOptions) {
      fLastDragTime = now;
    } else if (now - fMouseClickTime > kDragStartDelayMs &&
               ImageAtPosEx(fMouseClickPos.X, fMouseClickPos.Y, true, true) >= 0 &&
               (std::abs(X - fMouseClickPos.X) >= 3 * kDesktopDragThreshold ||
                std::abs(Y - fMouseClickPos.Y) >= 2 * kDesktopDragThreshold)) {
      bool allowed = true;
      if (ProtectsBackground()) {
        const int32_t from = IndexToLayer(ImageAtPosEx(fMouseClickPos.X, fMouseClickPos.Y, true, true));
        // The background may not be dragged while protected, nor may another layer while the
        // background is selected, since it would be moved along with the selection.
        allowed = from != 0 && !(fVevozAdView && fVevozAdView->GetLayer(0)->Selected());
      }
      if (allowed) {
        // Taken from where the press began, not from the pointer's present place, which has
        // already moved past the threshold.
        fDragStartPos = InsertingPoint(fMouseClickPos.X, fMouseClickPos.Y);
        fDragInsertPos = -1;
        IEBeginDrag(true);
        DragOver(X, Y);
        DragOverAt(X, Y);
        return;
      }
    }
  }
  TVevozAdMView::MouseMove(Shift, X, Y);
}

void TVevozAdLayerMView::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (fDragStartPos < 0 || !Dragging()) {
    TVevozAdMView::MouseUp(Button, Shift, X, Y);
    return;
  }
  // The base view leaves a drag's release alone.
  TVevozAdMView::MouseUp(Button, Shift, X, Y);
  const bool inside = X >= 0 && Y >= 0 && X < ClientWidth() && Y < ClientHeight();
  // A drop inside reorders and a release outside may remove the layers, so this test decides
  // between the two.
  if (inside) {
    DragDropAt(X, Y);
    IEEndDrag();
    Invalidate();
  } else {
    EndDragOutside();
  }
}

bool TVevozAdLayerMView::InsertBelowBackground(int32_t Pos) const {
  if (!ProtectsBackground() || !fVevozAdView) return false;
  // With the background first, the forbidden slot is the one before the first thumbnail; otherwise
  // it is any slot at or past the layer count.
  return fLayerOrder == ieloBackgroundFirst ? Pos == 0 : Pos >= fVevozAdView->LayersCount();
}

bool TVevozAdLayerMView::DragOverAt(int32_t X, int32_t Y) {
  fDragInsertPos = InsertingPoint(X, Y);
  // With -1 Paint draws no line, so the user sees that a drop here does nothing.
  if (InsertBelowBackground(fDragInsertPos)) fDragInsertPos = -1;
  Invalidate();
  return true;
}

void TVevozAdLayerMView::DragDropAt(int32_t X, int32_t Y) {
  const int32_t start = fDragStartPos;
  // Cleared before the checks, so that a drop that moves nothing still ends the drag's state.
  fDragStartPos = -1;
  int32_t ins = InsertingPoint(X, Y);
  if (InsertBelowBackground(ins)) ins = -1;
  fDragInsertPos = -1;
  // Slots are gaps between thumbnails, so the ones on either side of the dragged thumbnail mean no
  // move: for thumbnail 2 these are slots 2 and 3.
  if (!fLayerOptions.Contains(lvDragOrdering) || !fVevozAdView || ins < 0 || start < 0 || ins == start ||
      ins == start + 1)
    return;
  TVevozAdView* V = fVevozAdView;
  {
    TInternal internal(fInternalChange);
    MultiSelectSortList();
    // Past the last thumbnail there is no layer to name: with the top first the slot lies below
    // layer 0, hence -1, otherwise above the last one.
    int32_t target = ins < ImageCount() ? IndexToLayer(ins) : (fLayerOrder == ieloTopFirst ? -1 : V->LayersCount());
    const int32_t cur = V->LayersCurrent();
    // Corrects for the gap the layer leaves behind. With layers 3, 2, 1, 0 listed and 3 dropped
    // before 1, target 1 becomes 2, which gives 2, 3, 1, 0 from the top. Dropping 0 before 2 needs
    // no correction. A target of -1 becomes 0.
    if (fLayerOrder == ieloTopFirst && target < cur) ++target;
    if (fLayerOrder == ieloBackgroundFirst && target > cur) --target;
    const TIELayerOptions o = V->LayerOptions();
    V->LayersArrangeEx(-2, target, o.Contains(loAutoUndoChangesByUser), true, o.Contains(loSwapBackgroundProps));
  }
  // Must come after the guard's block has closed: ReadLayers returns at once while fInternalChange
  // is above zero.
  ReadLayers();
}

void TVevozAdLayerMView::EndDragOutside() {
  // Leaving the panel removes layers only if the option allows it and the view does not forbid
  // deletion; otherwise the release just cancels the drag.
  if (fLayerOptions.Contains(lvDragDelete) && fDragStartPos >= 0 && fVevozAdView &&
      !fVevozAdView->LayerOptions().Contains(loPreventLayerDelete)) {
    const TIELayerOptions o = fVevozAdView->LayerOptions();
    fVevozAdView->LayersRemoveEx(-2, o.Contains(loAutoUndoChangesByUser), true, o.Contains(loSwapBackgroundProps),
                                 true);
  }
  fDragStartPos = -1;
  fDragInsertPos = -1;
  IEEndDrag();
  Invalidate();
}

void TVevozAdLayerMView::Paint() {
  TVevozAdMView::Paint();
  // The slots that would not move anything are the ones DragDropAt ignores, so the line appears
  // only where a drop has an effect.
  if (!Dragging() || fDragStartPos < 0 || fDragInsertPos < 0 || fDragInsertPos == fDragStartPos ||
      fDragInsertPos == fDragStartPos + 1 || ImageCount() == 0 || !HandleAllocated())
    return;
  const TPoint cell = ThumbSizeInfo(itsCell);
  const bool past = fDragInsertPos >= ImageCount();
  const int32_t i = past ? ImageCount() - 1 : fDragInsertPos;
  // Positions are in the whole list, so the scroll offset is taken off. Past the end the line goes
  // under the last thumbnail, one cell height further down.
  const int32_t x = GetImageX(i) - ViewX(), y = GetImageY(i) - ViewY() + (past ? cell.Y : 0);
  fSurfaceIsBackBuffer = false;
  TCanvas* c = Surface()->Canvas();
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(InsertionLineColour);
  // Three pixels high, from y - 1 to y + 1, since the rectangle's lower edge is not filled.
  c->FillRect(Rect(x, y - 1, x + cell.X, y + 2));
}

// ---- Keys ----

void TVevozAdLayerMView::KeyDown(uint16_t& Key, TShiftState Shift) {
  TVevozAdMView::KeyDown(Key, Shift);
  // A zero key means the base view has already used it, so it must not act on the layers as well.
  if (!fVevozAdView || Key == 0) return;
  // The options that allow removing and reordering by mouse are passed on for the keys too, so
  // switching one off covers both.
  fVevozAdView->LayersProcessKeyDown(Key, Shift, fLayerOptions.Contains(lvDragDelete),
                                     fLayerOptions.Contains(lvDragOrdering), false);
}
