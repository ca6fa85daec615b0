#include "layers/layer_merge.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/blend.h"
#include "bitmap/processing_seams.h"
#include "core/settings.h"
#include "layers/image_layer.h"
#include "layers/layer.h"
#include "platform/rtl/rounding.h"
#include "processing/filter_simd.h"
#include "processing/shadows.h"
#include "view/layer_drawing.h"

namespace {

TRGB toRGB(TColor c) {
  const TColor v = ColorToRGB(c);
  return TRGB{uint8_t((v >> 16) & 0xFF), uint8_t((v >> 8) & 0xFF), uint8_t(v & 0xFF)};
}

// The layer's bitmap as a copy that preparation may change (made once).
TIEBitmap* writable(TIEPreparedLayer& p) {
  if (!p.Own) {
    p.Own = std::make_unique<TIEBitmap>();
    p.Own->Assign(p.Bitmap);
    p.Bitmap = p.Own.get();
  }
  return p.Own.get();
}

inline uint8_t clampRound(double v) {
  const double r = std::nearbyint(v);
  return uint8_t(r < 0 ? 0 : (r > 255 ? 255 : r));
}

struct TSide {
  TIEBitmap* B = nullptr;
  TIEBitmap* Alpha = nullptr;  // null: the constant row
  int32_t X = 0, Y = 0, W = 0, H = 0;
  int32_t T = 255;
  double O = 1;
  uint8_t Const = 255;
};

}  // namespace

TIEPreparedLayer PrepareLayerForMerge(TIELayer* Layer, TResampleFilter Filter, int32_t LayerIndex) {
  TIEPreparedLayer p;
  p.X = Layer->PosX();
  p.Y = Layer->PosY();
  p.Bitmap = Layer->GetBitmap();
  const int32_t lw = Layer->Width(), lh = Layer->Height();
  const double scale = p.Bitmap->Width() > 0 && p.Bitmap->Height() > 0
                           ? (double(lw) / p.Bitmap->Width() + double(lh) / p.Bitmap->Height()) / 2
                           : 1.0;
  if (p.Bitmap->PixelFormat() != ie24RGB) {
    TIEBitmap* b = writable(p);
    b->SetPixelFormat(ie24RGB);
  }
  if (p.Bitmap->Width() != lw || p.Bitmap->Height() != lh) {
    TIEBitmap* b = writable(p);
    b->Resample(lw, lh, Layer->UseResampleFilter() ? Layer->ResampleFilter() : Filter);
  }
  if (Layer->BorderWidth() >= 1 && Layer->BorderColor() != clNone && !p.Bitmap->IsEmpty()) {
    TIEBitmap* b = writable(p);
    IEDrawLayerBorder(b, 0, 0, b->Width(), b->Height(), Layer->BorderWidth(), Layer->BorderColor());
  }
  if (Layer->Flip() != fdNone) writable(p)->Flip(Layer->Flip());
  if (Layer->AlphaEdgeFeathering() > 0) {
    TIEBitmap* b = writable(p);
    _IEFeatherAlphaEdges(b, Rect(0, 0, b->Width(), b->Height()),
                         int32_t(IETrunc(Layer->AlphaEdgeFeathering() * scale)), false);
  }
  if (Layer->InnerGlow->Enabled) {
    const TIEVSoftShadow* g = Layer->InnerGlow.get();
    _IEAddInnerShadow(writable(p), int32_t(IETrunc(g->OffsetX() * scale)), int32_t(IETrunc(g->OffsetY() * scale)),
                      nullptr, nullptr, g->ShadowColor, double(IETrunc(g->Radius * scale)));
  }
  const TColor smoothing =
      Layer->Kind() == ielkImage ? static_cast<TIEImageLayer*>(Layer)->IE_ApplySmoothing : clNone;
  if (Layer->SoftShadow->Enabled && LayerIndex >= 1) {
    const TIEVSoftShadow* s = Layer->SoftShadow.get();
    TIEBitmap* b = writable(p);
    const int32_t w0 = b->Width(), h0 = b->Height();
    _IEAddSoftShadow(b, int32_t(IETrunc(s->OffsetX() * scale)), int32_t(IETrunc(s->OffsetY() * scale)), nullptr,
                     nullptr, IEGlobalSettings()->LayerShadowAlphaThreshold(), s->ShadowColor, true, s->Intensity,
                     double(IETrunc(s->Radius * scale)));
    // The box grows around the layer, so the result lands where the shadowed layer was drawn.
    p.X -= (b->Width() - w0) / 2;
    p.Y -= (b->Height() - h0) / 2;
  } else if (smoothing != clNone) {
    _IEAddInnerShadow(writable(p), 0, 0, nullptr, nullptr, toRGB(smoothing), double(IETrunc(scale)));
  }
  p.W = p.Bitmap->Width();
  p.H = p.Bitmap->Height();
  return p;
}

void MergeLayerMasks(TIELayer* LowerMask, TIELayer* UpperMask) {
  auto* lm = static_cast<TIEImageLayer*>(LowerMask);
  TIEBitmap* b1 = lm->Bitmap();
  TIEBitmap upper;
  upper.Assign(UpperMask->GetBitmap());
  for (TIEBitmap* b : {b1, &upper}) {
    if (b->HasAlphaChannel()) b->RemoveAlphaChannel(false);
    if (b->PixelFormat() != ie8g) b->SetPixelFormat(ie8g);
  }
  const int32_t x1 = LowerMask->PosX(), y1 = LowerMask->PosY(), x2 = UpperMask->PosX(), y2 = UpperMask->PosY();
  const int32_t left = std::min(x1, x2), top = std::min(y1, y2);
  const int32_t right = std::max(x1 + b1->Width(), x2 + upper.Width());
  const int32_t bottom = std::max(y1 + b1->Height(), y2 + upper.Height());
  // Each mask goes exactly where it lies, also when the boxes overlap only in part.
  TIEBitmap u(right - left, bottom - top, ie8g);
  u.Fill(0.0);
  auto put = [&](TIEBitmap* src, int32_t ox, int32_t oy) {
    for (int32_t y = 0; y < src->Height(); ++y) {
      const uint8_t* s = static_cast<const uint8_t*>(src->GetScanLine(y));
      uint8_t* d = static_cast<uint8_t*>(u.GetScanLine(y + oy)) + ox;
      for (int32_t x = 0; x < src->Width(); ++x) d[x] = std::max(d[x], s[x]);
    }
  };
  put(b1, x1 - left, y1 - top);
  put(&upper, x2 - left, y2 - top);
  b1->Assign(&u);
  lm->RestoreSize();
  LowerMask->SetPosXD(left);
  LowerMask->SetPosYD(top);
}

static_assert(sizeof(TRGB) == 3);

namespace {

// Whether a row of alpha is all 255: a reduction without an early exit, which vectorises.
IE_VECTOR_KERNEL bool AllOpaque(const uint8_t* A, int32_t N) {
  uint8_t all = 255;
  for (int32_t x = 0; x < N; ++x) all &= A[x];
  return all == 255;
}

}  // namespace

namespace {

constexpr int32_t kMergeBlock = 512;

// The upper colour's share w2 / d of each pixel in 1/32768, at most 32767 (which still gives the
// upper colour exactly); all of it where neither layer shows. Also the result's alpha.
IE_VECTOR_KERNEL void mergeShares(const uint8_t* __restrict A1, const uint8_t* __restrict A2,
                                  const uint8_t* __restrict M, uint32_t T1, uint32_t T2, int16_t* __restrict G,
                                  uint8_t* __restrict OutA, int32_t N) {
  for (int32_t x = 0; x < N; ++x) {
    const uint32_t a1 = A1[x] < T1 ? A1[x] : T1;
    uint32_t a2 = A2[x] < T2 ? A2[x] : T2;
    a2 = a2 < M[x] ? a2 : M[x];
    // Round(d / 255) = a2 + Round((255 - a2) a1 / 255), the division in 16 bits.
    const uint16_t v = uint16_t((255 - a2) * a1 + 128);
    OutA[x] = uint8_t(a2 + uint16_t((v + (v >> 8)) >> 8));
    const int32_t w2 = int32_t(a2 * 255), d = w2 + int32_t((255 - a2) * a1);
    const int32_t none = d == 0;
    const int32_t g = int32_t(float(w2 + none) * (32768.0f / float(d + none)) + 0.5f);
    G[x] = int16_t(g < 32767 ? g : 32767);
  }
}

// Each pixel's share for its three bytes.
IE_VECTOR_KERNEL void spreadShares(const int16_t* __restrict G, int16_t* __restrict G3, int32_t N) {
  for (int32_t x = 0; x < N; ++x) {
    const int16_t g = G[x];
    G3[3 * x] = g;
    G3[3 * x + 1] = g;
    G3[3 * x + 2] = g;
  }
}

// p1 + Round((p2 - p1) g / 32768) byte by byte, in 16 bits.
IE_VECTOR_KERNEL void mergeBytes(const uint8_t* __restrict P1, const uint8_t* __restrict P2,
                                 const int16_t* __restrict G3, uint8_t* __restrict Out, int32_t N) {
  for (int32_t i = 0; i < N; ++i) {
    const int16_t diff = int16_t(P2[i] - P1[i]);
    Out[i] = uint8_t(P1[i] + int16_t(IEShr(int32_t(diff) * G3[i] + 16384, 15)));
  }
}

}  // namespace

// Blocks of plain loops over whole rows, each of which the compiler vectorises (an AVX2 clone
// where the processor has it; both clones give the same bytes).
void IEMergeOverRow(const uint8_t* P1, const uint8_t* P2, const uint8_t* A1, const uint8_t* A2, const uint8_t* M,
                    uint32_t T1, uint32_t T2, uint8_t* Out, uint8_t* OutA, int32_t N) {
  alignas(64) int16_t g[kMergeBlock];
  alignas(64) int16_t g3[3 * kMergeBlock];
  for (int32_t b = 0; b < N; b += kMergeBlock) {
    const int32_t n = std::min(kMergeBlock, N - b);
    mergeShares(A1 + b, A2 + b, M + b, T1, T2, g, OutA + b, n);
    spreadShares(g, g3, n);
    mergeBytes(P1 + 3 * b, P2 + 3 * b, g3, Out + 3 * b, 3 * n);
  }
}

namespace {

// One run of output columns [x0, x1) of one row: which layers lie under it decides the formula.
struct TRowCtx {
  const TRGB* P1 = nullptr;  // indexed by output column (already offset)
  const TRGB* P2 = nullptr;
  const uint8_t* A1 = nullptr;
  const uint8_t* A2 = nullptr;
  const uint8_t* M = nullptr;  // mask values by output column, or null
  TRGB* Out = nullptr;
  uint8_t* OutA = nullptr;
};

void runBoth(const TRowCtx& c, const TSide& lo, const TSide& up, TIERenderOperation op, int32_t x0, int32_t x1,
             int32_t row, const uint8_t* full, std::vector<TRGB>& scratch) {
  const TRGB* t = c.P2;
  if (op != ielNormal) {
    scratch.resize(size_t(x1 - x0));
    IEBlendRGBRowTo(c.P2 + x0, c.P1 + x0, scratch.data(), x1 - x0, op, row);
    t = scratch.data() - x0;
  }
  if (lo.O == 1.0 && up.O == 1.0) {
    IEMergeOverRow(reinterpret_cast<const uint8_t*>(c.P1 + x0), reinterpret_cast<const uint8_t*>(t + x0), c.A1 + x0,
                   c.A2 + x0, c.M ? c.M + x0 : full, uint32_t(lo.T), uint32_t(up.T),
                   reinterpret_cast<uint8_t*>(c.Out + x0), c.OutA + x0, x1 - x0);
    return;
  }
  for (int32_t x = x0; x < x1; ++x) {
    const double a1 = std::min<int32_t>(c.A1[x], lo.T) / 255.0 * lo.O;
    int32_t a2i = std::min<int32_t>(c.A2[x], up.T);
    if (c.M) a2i = std::min<int32_t>(a2i, c.M[x]);
    const double a2 = a2i / 255.0 * up.O;
    const double k = (1 - a2) * a1, a = a2 + k;
    const TRGB p1 = c.P1[x], p2 = t[x];
    if (a == 0) {
      c.Out[x] = p2;
    } else {
      c.Out[x] = TRGB{clampRound((p2.b * a2 + p1.b * k) / a), clampRound((p2.g * a2 + p1.g * k) / a),
                      clampRound((p2.r * a2 + p1.r * k) / a)};
    }
    c.OutA[x] = clampRound(a * 255);
  }
}

void runOne(const TRGB* P, const uint8_t* A, const uint8_t* M, const TSide& s, TRGB* Out, uint8_t* OutA, int32_t x0,
            int32_t x1) {
  std::memcpy(Out + x0, P + x0, size_t(x1 - x0) * sizeof(TRGB));
  for (int32_t x = x0; x < x1; ++x) {
    int32_t a = std::min<int32_t>(A[x], s.T);
    if (M) a = std::min<int32_t>(a, M[x]);
    OutA[x] = s.O == 1.0 ? uint8_t(a) : uint8_t(std::clamp<int64_t>(IETrunc(a * s.O), 0, 255));
  }
}

}  // namespace

void IEMergeLayers(TIELayer* Lower, TIELayer* Upper, TIELayer* Mask, TIEBitmap* Dest, TResampleFilter Filter,
                   TColor Background, bool LowerIsNotBackground, bool CropToLower, TPoint* Origin) {
  TVevozAdView* owner = Lower->Owner() ? Lower->Owner() : Upper->Owner();
  const int32_t lowerIndex = Lower->LayerIndex(), upperIndex = Upper->LayerIndex();
  // Both layers carry masks: the upper one's joins the lower one's, and the merge goes on unmasked.
  if (Mask && owner && Mask == Upper->GetLayerMask()) {
    TIELayer* lowerMask = Lower->GetLayerMask();
    if (lowerMask && lowerMask->Kind() == ielkImage && Mask->Kind() == ielkImage) {
      MergeLayerMasks(lowerMask, Mask);
      Mask = nullptr;
    }
  }
  // Non-image layers take part as their drawing, for this merge only.
  std::unique_ptr<TIEImageLayer> tmpLower, tmpUpper, tmpMask;
  if (Lower->Kind() != ielkImage) {
    tmpLower = std::make_unique<TIEImageLayer>(owner, Lower, 2.0, true);
    Lower = tmpLower.get();
  }
  if (Upper->Kind() != ielkImage) {
    tmpUpper = std::make_unique<TIEImageLayer>(owner, Upper, 2.0, true);
    Upper = tmpUpper.get();
  }
  const TIERenderOperation op = Upper->Operation();
  TIEPreparedLayer p1 = PrepareLayerForMerge(Lower, Filter, lowerIndex);
  TIEPreparedLayer p2 = PrepareLayerForMerge(Upper, Filter, upperIndex);

  auto side = [](TIELayer* l, TIEPreparedLayer& p) {
    TSide s;
    s.B = p.Bitmap;
    s.X = p.X;
    s.Y = p.Y;
    s.W = p.W;
    s.H = p.H;
    s.T = std::clamp(l->Transparency(), 0, 255);
    s.O = l->Opacity();
    if (!l->Visible()) s.Const = 0;
    else if (p.Bitmap->HasAlphaChannel()) s.Alpha = p.Bitmap->AlphaChannel();
    return s;
  };
  const TSide lo = side(Lower, p1), up = side(Upper, p2);
  const bool crop = CropToLower || (Upper->Cropped() && !LowerIsNotBackground);

  // The mask as grey levels at its display size (a copy: the mask layer keeps its own bitmap).
  TIEBitmap maskBmp;
  int32_t mx = 0, my = 0, mw = 0, mh = 0;
  if (Mask) {
    maskBmp.Assign(Mask->GetBitmap());
    if (maskBmp.HasAlphaChannel()) maskBmp.RemoveAlphaChannel(false);
    if (maskBmp.PixelFormat() != ie8g) maskBmp.SetPixelFormat(ie8g);
    mw = Mask->Width();
    mh = Mask->Height();
    if (maskBmp.Width() != mw || maskBmp.Height() != mh) maskBmp.Resample(mw, mh, rfNone);
    mx = Mask->PosX();
    my = Mask->PosY();
  }

  int32_t left, top, right, bottom;
  if (crop) {
    left = lo.X;
    top = lo.Y;
    right = lo.X + lo.W;
    bottom = lo.Y + lo.H;
  } else {
    left = std::min(lo.X, up.X);
    top = std::min(lo.Y, up.Y);
    right = std::max(lo.X + lo.W, up.X + up.W);
    bottom = std::max(lo.Y + lo.H, up.Y + up.H);
  }
  const int32_t W = std::max(right - left, 0), H = std::max(bottom - top, 0);
  if (Origin) *Origin = TPoint{left, top};
  if (W == 0 || H == 0) {
    Dest->Allocate(0, 0, ie24RGB);
    return;
  }
  if (Dest->Width() != W || Dest->Height() != H || Dest->PixelFormat() != ie24RGB) Dest->Allocate(W, H, ie24RGB);
  TIEBitmap* outAlpha = Dest->AlphaChannel();
  outAlpha->SetFull(false);

  // Substitute rows for what lies outside a layer, long enough for any output row.
  const std::vector<uint8_t> zeroRow(size_t(W), 0), fullRow(size_t(W), 255);
  const std::vector<TRGB> bgRow(size_t(W), toRGB(Background));
  std::vector<uint8_t> maskRow(Mask ? size_t(W) : 0);
  std::vector<TRGB> scratch;
  // Output columns covered by each layer.
  const int32_t l0 = std::clamp(lo.X - left, 0, W), l1 = std::clamp(lo.X + lo.W - left, 0, W);
  const int32_t u0 = std::clamp(up.X - left, 0, W), u1 = std::clamp(up.X + up.W - left, 0, W);
  bool opaque = true;
  for (int32_t y = 0; y < H; ++y) {
    const int32_t r1 = y + top - lo.Y, r2 = y + top - up.Y;
    const bool in1 = r1 >= 0 && r1 < lo.H, in2 = r2 >= 0 && r2 < up.H;
    TRowCtx c;
    c.Out = static_cast<TRGB*>(Dest->GetScanLine(y));
    c.OutA = static_cast<uint8_t*>(outAlpha->GetScanLine(y));
    auto rows = [&](const TSide& s, bool in, int32_t r, const TRGB*& P, const uint8_t*& A) {
      // Pointers are shifted so that output column x reads the layer's column x + left - X.
      const int32_t shift = s.X - left;
      if (!in) return;
      P = static_cast<const TRGB*>(s.B->GetScanLine(r)) - shift;
      if (s.Alpha) A = static_cast<const uint8_t*>(s.Alpha->GetScanLine(r)) - shift;
      // A constant row has output columns already: shifted, a layer left of the output would
      // read before or past it.
      else A = s.Const ? fullRow.data() : zeroRow.data();
    };
    rows(lo, in1, r1, c.P1, c.A1);
    rows(up, in2, r2, c.P2, c.A2);
    if (Mask && in2) {
      std::fill(maskRow.begin(), maskRow.end(), uint8_t(0));
      const int32_t mr = y + top - my;
      if (mr >= 0 && mr < mh) {
        const uint8_t* m = static_cast<const uint8_t*>(maskBmp.GetScanLine(mr));
        const int32_t from = std::clamp(mx - left, 0, W), to = std::clamp(mx + mw - left, 0, W);
        for (int32_t x = from; x < to; ++x) maskRow[size_t(x)] = m[x + left - mx];
      }
      c.M = maskRow.data();
    }
    // Runs between the edges of the two layers.
    int32_t cuts[6] = {0, W, in1 ? l0 : 0, in1 ? l1 : 0, in2 ? u0 : 0, in2 ? u1 : 0};
    std::sort(cuts, cuts + 6);
    for (int32_t k = 0; k + 1 < 6; ++k) {
      const int32_t x0 = cuts[k], x1 = cuts[k + 1];
      if (x0 >= x1) continue;
      const bool a = in1 && x0 >= l0 && x1 <= l1, b = in2 && x0 >= u0 && x1 <= u1;
      if (a && b) {
        runBoth(c, lo, up, op, x0, x1, y, fullRow.data(), scratch);
      } else if (a) {
        runOne(c.P1, c.A1, nullptr, lo, c.Out, c.OutA, x0, x1);
      } else if (b) {
        runOne(c.P2, c.A2, c.M, up, c.Out, c.OutA, x0, x1);
      } else {
        std::copy(bgRow.begin() + x0, bgRow.begin() + x1, c.Out + x0);
        std::fill(c.OutA + x0, c.OutA + x1, uint8_t(0));
      }
    }
    if (opaque) opaque = AllOpaque(c.OutA, W);
  }
  if (opaque) Dest->RemoveAlphaChannel(false);
  else outAlpha->SetFull(false);
}
