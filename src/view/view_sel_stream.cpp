// The selection stream: writing the selection, reading it back (whole, fitted to the bitmap or
// following the current layer), merging a stored mask into the current one, files, and the stack
// of saved selections. A stream is read whole into a TIEStoredSelection before the view changes.
#include <algorithm>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/mask.h"
#include "core/image_size_limit.h"
#include "layers/layer.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"
#include "view/vevozad_view.h"
#include "view/view_render_cache.h"
#include "view/view_sel_stored.h"

namespace {

constexpr int32_t SelStreamVersion = 100001;

void writeI32(TStream* s, int32_t v) { IEStoredPut(s, uint32_t(v), 4); }
int32_t readI32(TStream* s) { return int32_t(IEStoredGet(s, 4)); }
uint8_t readU8(TStream* s) { return uint8_t(IEStoredGet(s, 1)); }
[[noreturn]] void corrupt(const std::string& What) { throw EIEException("Selection stream: " + What); }

// A read-only stream over a saved selection.
class TBytesStream : public TCustomMemoryStream {
public:
  explicit TBytesStream(std::vector<uint8_t>& Bytes) { SetPointer(Bytes.data(), int64_t(Bytes.size())); }
};

// The stored mask: depth 1 or 8, within the pixel limit and the bytes left, its box inside it.
void readMask(TStream* s, int32_t W, int32_t H, TIEMask& M) {
  const int32_t depth = readI32(s);
  if (depth != 1 && depth != 8) corrupt("invalid mask depth " + std::to_string(depth));
  if (W < 0 || H < 0) corrupt("invalid mask size " + std::to_string(W) + " x " + std::to_string(H));
  if (W > 0 && H > 0) IECheckImageSizeLimit(W, H, "Selection mask");
  M.AllocateBits(W, H, depth);
  int32_t box[4];
  for (int32_t& v : box) v = readI32(s);
  const bool empty = box[0] == TIEMask::EmptyRectValue;
  if (!empty && !(box[0] >= 0 && box[0] <= box[2] && box[2] < W && box[1] >= 0 && box[1] <= box[3] && box[3] < H))
    corrupt("mask box outside the mask");
  M.SetX1(box[0]);
  M.SetY1(empty ? TIEMask::EmptyRectValue : box[1]);
  M.SetX2(empty ? 0 : box[2]);
  M.SetY2(empty ? 0 : box[3]);
  const bool full = readU8(s) != 0;
  const int64_t bytes = M.Rowlen() * M.Height();
  if (bytes > s->Size() - s->Position()) corrupt("mask rows beyond the end of the stream");
  if (bytes > 0) s->ReadBuffer(M.Bits(), bytes);
  // Processing skips the mask of a full selection: the flag is believed only where the rows agree.
  M.SetFull(full && !M.IsEmpty() && M.SyncFull());
}

}  // namespace

void IEStoredPut(TStream* s, uint64_t v, int32_t Bytes) {
  uint8_t b[8];
  for (int32_t i = 0; i < Bytes; ++i) b[i] = uint8_t(v >> (8 * i));
  s->WriteBuffer(b, Bytes);
}

uint64_t IEStoredGet(TStream* s, int32_t Bytes) {
  uint8_t b[8];
  s->ReadBuffer(b, Bytes);
  uint64_t v = 0;
  for (int32_t i = 0; i < Bytes; ++i) v |= uint64_t(b[i]) << (8 * i);
  return v;
}

void TIEStoredSelection::Read(TStream* s) {
  const int64_t start = s->Position();
  Version = readI32(s);
  if (Version < 100000 || Version >= 101002) {
    s->SetPosition(start);
    Version = 0;
  }
  W = readI32(s);
  H = readI32(s);
  Points.LoadPointsFromStream(s, Version);
  Selected = readU8(s) != 0;
  LayerX = readI32(s);
  LayerY = readI32(s);
  Layout = Version >= 100001 ? readI32(s) : 0;
  if (Layout < 0 || Layout > 2) corrupt("invalid layout " + std::to_string(Layout));
  Points.Layout = Layout;
  readMask(s, W, H, Mask);
}

void TVevozAdView::SaveSelectionToStream(TStream* Stream) {
  TIEMask empty;
  TIEMask* m = fSel.Mask ? fSel.Mask.get() : &empty;
  writeI32(Stream, SelStreamVersion);
  writeI32(Stream, m->Width());
  writeI32(Stream, m->Height());
  fSel.Vectorized->SavePointsToStream(Stream);
  const uint8_t selected = fSel.Selected ? 1 : 0;
  Stream->WriteBuffer(&selected, 1);
  TIELayer* l = CurrentLayer();
  writeI32(Stream, l ? l->PosX() : 0);
  writeI32(Stream, l ? l->PosY() : 0);
  writeI32(Stream, fSel.Vectorized->Layout);
  writeI32(Stream, m->BitsPerPixel() ? m->BitsPerPixel() : 1);
  for (int32_t v : {m->X1(), m->Y1(), m->X2(), m->Y2()}) writeI32(Stream, v);
  const uint8_t full = m->Full() ? 1 : 0;
  Stream->WriteBuffer(&full, 1);
  const int64_t bytes = m->Rowlen() * m->Height();
  if (bytes > 0) Stream->WriteBuffer(m->Bits(), bytes);
}

namespace {

// Moves a selection lying beyond a W x H bitmap back inside, its box ending on the right (lower)
// edge.
void moveToAdapt(TIEVectorizedSelection& P, TIEMask& M, int32_t W, int32_t H) {
  if (M.IsEmpty()) return;
  int32_t dx = M.X2() >= W ? W - 1 - M.X2() : 0;
  int32_t dy = M.Y2() >= H ? H - 1 - M.Y2() : 0;
  if (dx == 0 && dy == 0) return;
  // Stored points may lie anywhere: moved in 64 bits and kept within the stored mask.
  auto move = [](int32_t& v, int32_t d, int32_t Max) { v = int32_t(std::clamp<int64_t>(int64_t(v) + d, 0, Max)); };
  for (TPoint& p : P.Points) {
    if (TIEVectorizedSelection::IsBreak(p)) continue;
    move(p.X, dx, M.Width());
    move(p.Y, dy, M.Height());
  }
  move(P.RX1, dx, M.Width());
  move(P.RX2, dx, M.Width());
  move(P.RY1, dy, M.Height());
  move(P.RY2, dy, M.Height());
  M.TranslateBitmap(dx, dy, true);
}

// The mask as it was at layer position (X0, Y0) moved to where the current layer is (LX, LY):
// a pixel moved left of (above) the stored layer's origin is lost, as the stored mask is first
// placed at (X0, Y0) in an area that starts at 0.
void followLayer(TIEMask& M, int32_t X0, int32_t Y0, int32_t LX, int32_t LY, int32_t W, int32_t H) {
  TIEMask out;
  out.AllocateBits(W, H, M.BitsPerPixel());
  const int64_t ox = int64_t(X0) - LX, oy = int64_t(Y0) - LY;
  const int32_t one = M.BitsPerPixel() == 1;
  for (int32_t y = std::max(0, M.Y1()); y <= std::min(M.Y2(), M.Height() - 1); ++y) {
    const int64_t ty = y + oy;
    if (int64_t(y) + Y0 < 0 || ty < 0 || ty >= H) continue;
    for (int32_t x = std::max(0, M.X1()); x <= std::min(M.X2(), M.Width() - 1); ++x) {
      const int64_t tx = x + ox;
      if (int64_t(x) + X0 < 0 || tx < 0 || tx >= W) continue;
      const int32_t v = M.GetPixel(x, y);
      if (v) out.SetPixel(int32_t(tx), int32_t(ty), one ? 1 : v);
    }
  }
  M.Assign(&out);
}

}  // namespace

void TVevozAdView::applyStoredSelection(TIEStoredSelection& S, TIERSOptions Options) {
  const int32_t bw = IEBitmap_Width(), bh = IEBitmap_Height();
  TIEMask& m = S.Mask;
  if (Options == iersSyncLayers) {
    S.Points.Clear();
    TIELayer* l = CurrentLayer();
    followLayer(m, S.LayerX, S.LayerY, l ? l->PosX() : 0, l ? l->PosY() : 0, bw, bh);
    m.SyncFull();
    m.SyncRect();
  } else if (bw != S.W || bh != S.H) {
    if (Options == iersMoveToAdapt) moveToAdapt(S.Points, m, bw, bh);
    const bool wasEmpty = m.IsEmpty();
    m.Resize(bw, bh);
    if (!wasEmpty) {
      m.SyncFull();
      m.SyncRect();
    }
  }
  LockUpdate();
  TIEVectorizedSelection& vs = *fSel.Vectorized;
  vs.Points = std::move(S.Points.Points);
  vs.Values = std::move(S.Points.Values);
  vs.RX1 = S.Points.RX1, vs.RY1 = S.Points.RY1, vs.RX2 = S.Points.RX2, vs.RY2 = S.Points.RY2;
  vs.Layout = S.Points.Layout;
  if (!fSel.Mask) fSel.Mask = std::make_unique<TIEMask>();
  fSel.Mask->Assign(&m);
  fSel.StopShapes();
  if (fSel.Mask->IsEmpty()) {
    Deselect();
  } else {
    fSel.Selected = true;
    fSel.Box = vs.IsEmpty() ? TRect{m.X1(), m.Y1(), m.X2() + 1, m.Y2() + 1} : TRect{vs.RX1, vs.RY1, vs.RX2, vs.RY2};
    fSel.Visible = true;
    fUpdateReason = ieurSelectionChanged;
    Invalidate();
  }
  UnlockUpdate();
  Update();
}

bool TVevozAdView::LoadSelectionFromStream(TStream* Stream, TIERSOptions Options) {
  WaitForImageReady();
  TIEStoredSelection s;
  s.Read(Stream);
  applyStoredSelection(s, Options);
  return true;
}

bool TVevozAdView::MergeSelectionFromStream(TStream* Stream) {
  WaitForImageReady();
  TIEStoredSelection s;
  s.Read(Stream);
  const TIEMask& sm = s.Mask;
  fSel.FitMask(IEBitmap_Width(), IEBitmap_Height());
  TIEMask& m = *fSel.Mask;
  const bool bothFull = m.Full() && sm.Full();
  fSel.Vectorized->Clear();
  m.SetBitsPerPixel(sm.BitsPerPixel());
  // A mask stored for another size adds only what lies inside both.
  if (!sm.IsEmpty()) {
    TIEMask& src = s.Mask;
    const int32_t one = src.BitsPerPixel() == 1;
    for (int32_t y = sm.Y1(); y <= std::min(sm.Y2(), m.Height() - 1); ++y)
      for (int32_t x = sm.X1(); x <= std::min(sm.X2(), m.Width() - 1); ++x) {
        const int32_t v = std::max(src.GetPixel(x, y), m.GetPixel(x, y));
        if (v) m.SetPixel(x, y, one ? 1 : v);
      }
  }
  m.SetFull(bothFull);
  fSel.Selected = !m.IsEmpty();
  fSel.Box = fSel.Selected ? TRect{m.X1(), m.Y1(), m.X2() + 1, m.Y2() + 1} : TRect{};
  fSel.Visible = true;
  fUpdateReason = ieurSelectionChanged;
  fRender->UpdateBackBuffer = true;
  Invalidate();
  Update();
  return true;
}

void TVevozAdView::SaveSelectionToFile(const std::string& FileName) {
  TFileStream f(FileName, fmCreate);
  SaveSelectionToStream(&f);
}

bool TVevozAdView::LoadSelectionFromFile(const std::string& FileName, TIERSOptions Options) {
  TFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
  return LoadSelectionFromStream(&f, Options);
}

bool TVevozAdView::MergeSelectionFromFile(const std::string& FileName) {
  TFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
  return MergeSelectionFromStream(&f);
}

void TVevozAdView::SaveSelection() {
  TMemoryStream m;
  SaveSelectionToStream(&m);
  const uint8_t* p = static_cast<const uint8_t*>(m.Memory());
  fSavedSelection.emplace_back(p, p + m.Size());
}

bool TVevozAdView::RestoreSelection(bool Remove, TIERSOptions Options) {
  if (fSavedSelection.empty()) return false;
  TBytesStream s(fSavedSelection.back());
  const bool r = LoadSelectionFromStream(&s, Options);
  if (Remove) fSavedSelection.pop_back();
  return r;
}

bool TVevozAdView::DiscardSavedSelection() {
  if (fSavedSelection.empty()) return false;
  fSavedSelection.pop_back();
  return true;
}
