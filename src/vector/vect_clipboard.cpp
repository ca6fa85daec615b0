// The vector view's clipboard block ("VEVOZAD VECT") and its object undo list.
//
// The block: an Int32 count, then per object its record at the current object-stream version and,
// for a bitmap object (or a memo with a bitmap), that bitmap as a complete PNG stream.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "bitmap/bitmap.h"
#include "components/vevozad_io.h"
#include "components/vevozad_proc.h"
#include "core/file_helpers.h"
#include "platform/gui/clipboard.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"
#include "vector/iev_format.h"
#include "vector/vect_view.h"

namespace {

const char* const kVectFormatName = "VEVOZAD VECT";

uint32_t vectFormat() {
  static const uint32_t id = IERegisterClipboardFormat(kVectFormatName);
  return id;
}

bool hasBitmapPart(const TIEVObject& o) { return o.Kind == iekBITMAP || (o.Kind == iekMEMO && o.MemoHasBitmap); }

// A coordinate moved by an offset, kept in the 32-bit range.
int32_t moved(int32_t v, int32_t d) {
  return int32_t(std::clamp<int64_t>(int64_t(v) + d, INT32_MIN, INT32_MAX));
}

// The length of the PNG stream at Data (signature through the IEND chunk), bounded by Size;
// raises when the stream is cut or is no PNG.
int64_t pngLength(const uint8_t* Data, int64_t Size) {
  const int64_t n = IEVPngLength(Data, Size);
  if (n < 0) IEVCorrupt("clipboard picture");
  return n;
}

}  // namespace

uint32_t IEVectClipboardFormat() { return vectFormat(); }

// ---- The clipboard block ----

void TVevozAdVect::SaveSelectedObjectsBlock(TStream* Stream) {
  const std::vector<int32_t> sel = fVS.SelObj;
  const int32_t n = int32_t(sel.size());
  Stream->WriteBuffer(&n, 4);
  for (int32_t h : sel) {
    SaveObjectToStream(Stream, h);
    const TIEVObject& o = objRef(h);
    if (!hasBitmapPart(o)) continue;
    // The reader expects a picture after such a record: an object without one sends a 1 x 1 one.
    TIEBitmap empty(1, 1, ie24RGB);
    TIEBitmap* b = GetObjBitmap(h);
    TVevozAdIO io;
    io.SetAttachedIEBitmap(b ? b : &empty);
    io.SaveToStreamPNG(Stream);
  }
}

void TVevozAdVect::LoadObjectsBlock(TStream* Stream, int32_t OffsetX, int32_t OffsetY) {
  std::vector<uint8_t> data(size_t(std::max<int64_t>(0, Stream->Size() - Stream->Position())));
  Stream->ReadBuffer(data.data(), int64_t(data.size()));
  TIEVIn R(data.data(), int64_t(data.size()));
  // Every record takes more than one byte: a count beyond the bytes left cannot be true.
  const int32_t n = R.Count(1, "clipboard object count");
  TIEVMemoryView view(data.data(), int64_t(data.size()));
  view.SetPosition(R.Pos());
  const bool offset = OffsetX != -1 && OffsetY != -1;
  for (int32_t i = 0; i < n; ++i) {
    if (view.Position() >= view.Size()) IEVCorrupt("clipboard object");
    const int32_t h = LoadObjectFromStream(&view, char(IEVCurrentVersion), false, 0);
    if (h < 0) continue;  // a group: its members came in as objects of their own
    TIEVObject& o = objRef(h);
    if (offset) {
      o.x1 = moved(o.x1, OffsetX), o.x2 = moved(o.x2, OffsetX);
      o.y1 = moved(o.y1, OffsetY), o.y2 = moved(o.y2, OffsetY);
    }
    if (hasBitmapPart(o)) {
      const int64_t at = view.Position();
      const int64_t len = pngLength(data.data() + at, int64_t(data.size()) - at);
      TIEVMemoryView png(data.data() + at, len);
      TIEBitmap b;
      TVevozAdIO io;
      io.SetAttachedIEBitmap(&b);
      if (!io.LoadFromStreamPNG(&png)) IEVCorrupt("clipboard picture");
      giveBitmap(objRef(h), &b);
      view.SetPosition(at + len);
    }
    selectWithGroup(h);
    DoNewObject(h);
  }
}

void TVevozAdVect::ObjCopyToClipboard() {
  if (!IEOpenClipboard()) return;
  TMemoryStream block;
  try {
    SaveSelectedObjectsBlock(&block);
  } catch (...) {
    IEClipboardClose();
    throw;
  }
  IEClipboardEmpty();
  IEClipboardSetData(vectFormat(), block.Memory(), block.Size());
  IEClipboardClose();
}

void TVevozAdVect::ObjCutToClipboard() {
  ObjAutoSaveUndo();
  // The objects go only once the copy of them is on the clipboard: a clipboard that cannot be
  // opened must not lose them.
  if (!IEOpenClipboard()) return;
  TMemoryStream block;
  bool placed = false;
  try {
    SaveSelectedObjectsBlock(&block);
    placed = IEClipboardEmpty() && IEClipboardSetData(vectFormat(), block.Memory(), block.Size());
  } catch (...) {
    IEClipboardClose();
    throw;
  }
  IEClipboardClose();
  if (!placed) return;
  const bool autoUndo = fVS.ObjAutoUndo;
  fVS.ObjAutoUndo = false;  // the snapshot was taken above
  try {
    RemoveObject(IEV_ALL_SELECTED_OBJECTS);
  } catch (...) {
    fVS.ObjAutoUndo = autoUndo;
    throw;
  }
  fVS.ObjAutoUndo = autoUndo;
  fVS.SavedUndo = autoUndo;
}

void TVevozAdVect::ObjPasteFromClipboard(int32_t OffsetX, int32_t OffsetY) {
  if (!IEOpenClipboard()) return;
  std::vector<uint8_t> data;
  const bool vect = IEClipboardHasFormat(vectFormat());
  if (vect) IEClipboardGetData(vectFormat(), data);
  IEClipboardClose();
  const bool autoUndo = fVS.ObjAutoUndo;
  auto removeSelected = [&] {
    // The undo step was taken before: removing must not take another.
    fVS.ObjAutoUndo = false;
    try {
      if (!fVS.SelObj.empty()) RemoveObject(IEV_ALL_SELECTED_OBJECTS);
    } catch (...) {
      fVS.ObjAutoUndo = autoUndo;
      throw;
    }
    fVS.ObjAutoUndo = autoUndo;
    fVS.SavedUndo = autoUndo;
  };
  if (vect) {
    ObjAutoSaveUndo();
    if (data.empty()) return;
    removeSelected();
    TIEVMemoryView block(data.data(), int64_t(data.size()));
    try {
      LoadObjectsBlock(&block, OffsetX, OffsetY);
    } catch (...) {
      Update();
      throw;
    }
    Update();
    return;
  }
  if (!Proc() || !Proc()->CanPasteFromClipboard(iecpFullImage, true)) return;
  ObjAutoSaveUndo();
  removeSelected();
  TIEBitmap pasted;
  {
    TVevozAdProc tmp;
    tmp.SetAttachedIEBitmap(&pasted);
    if (!tmp.PasteFromClipboard(iecpFullImage, true, true, true)) return;
  }
  const int32_t h = AddNewObject(false);
  SetObjKind(h, iekBITMAP);
  TIEVObject& o = objRef(h);
  if (OffsetX != -1 && OffsetY != -1) {
    o.x1 = moved(o.x1, OffsetX), o.x2 = moved(o.x2, OffsetX);
    o.y1 = moved(o.y1, OffsetY), o.y2 = moved(o.y2, OffsetY);
  } else {
    // Centred, each side at most half the image's.
    const int32_t W = IEBitmap() ? IEBitmap()->Width() : 0, H = IEBitmap() ? IEBitmap()->Height() : 0;
    const int32_t w = std::min(pasted.Width(), W / 2), hh = std::min(pasted.Height(), H / 2);
    o.x1 = (W - w) / 2, o.x2 = o.x1 + w;
    o.y1 = (H - hh) / 2, o.y2 = o.y1 + hh;
  }
  giveBitmap(objRef(h), &pasted);
  selAppend(h);
  Update();
}

bool TVevozAdVect::ObjIsClipboardAvailable(bool bIncludeImages) {
  bool r = false;
  if (IEOpenClipboard()) {
    r = IEClipboardHasFormat(vectFormat());
    IEClipboardClose();
  }
  if (!r && bIncludeImages && Proc()) r = Proc()->CanPasteFromClipboard(iecpFullImage, true);
  return r;
}

// ---- Undo ----

void TVevozAdVect::ObjAutoSaveUndo() {
  fVS.SavedUndo = fVS.ObjAutoUndo;
  if (!fVS.ObjAutoUndo) return;
  if (fVS.ObjUndoMode == ieumSeparated) {
    ObjSaveUndo();
  } else if (Proc()) {
    Proc()->SaveUndo(ieuObject, false);
  }
}

void TVevozAdVect::ObjSaveUndo() {
  if (fVS.ObjUndoLimit <= 0) return;
  auto s = std::make_unique<TMemoryStream>();
  SaveToStreamIEV(s.get(), IEV_ALL_OBJECTS);
  while (!fVS.ObjUndoList.empty() && int32_t(fVS.ObjUndoList.size()) >= fVS.ObjUndoLimit)
    fVS.ObjUndoList.erase(fVS.ObjUndoList.begin());
  fVS.ObjUndoList.push_back(std::move(s));
  if (OnSaveUndo) OnSaveUndo(this, ieuObject);
}

void TVevozAdVect::ObjUndoAt(int32_t Position) {
  const int32_t n = int32_t(fVS.ObjUndoList.size());
  if (n < 1 || Position < 0 || Position >= n) return;
  TStream* s = fVS.ObjUndoList[size_t(n - 1 - Position)].get();
  s->SetPosition(0);
  LoadFromStreamIEV(s, false);
}

void TVevozAdVect::ObjClearUndo() {
  if (!fVS.ObjUndoList.empty()) fVS.ObjUndoList.pop_back();
}

void TVevozAdVect::ObjClearAllUndo() { fVS.ObjUndoList.clear(); }

// ---- Objects in the processing component's undo entries ----

void TVevozAdVect::SaveObjectsUndo(TStream* Stream) { SaveToStreamIEV(Stream, IEV_ALL_OBJECTS); }

bool TVevozAdVect::RestoreObjectsUndo(TStream* Stream) { return LoadFromStreamIEV(Stream, false); }
