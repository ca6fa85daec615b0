// The fuzz entries of the vector view: its object stream (IEV streams, ALL containers and single
// object records), its clipboard block of objects, DXF drawings and the memo editor's clipboard
// block (see entry_points.h).
#include "entry_points_internal.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "bitmap/bitmap.h"
#include "platform/gui/screens.h"
#include "platform/rtl/streams.h"
#include "vector/text_control.h"
#include "vector/vect_view.h"

namespace fuzzentry {

namespace {

// What a load brought drawn onto a small image (antialiased or not) and turned into layers, as
// the view shows and flattens a loaded file: coordinates from the file reach the drawing and the
// conversions.
void DrawAndConvert(TVevozAdVect& V, bool Antialias) {
  Guarded([&] {
    TIEBitmap target(64, 48, ie24RGB);
    V.DrawObjectsToBitmap(&target, Antialias);
    TVevozAdView layers;
    V.CopyAllObjectsTo(&layers);
  });
}

} // namespace

// The bytes as an IEV stream (what loads is written back and read again), as an ALL container,
// and without the first byte as one object record of the version that byte picks; what each
// loads is drawn and turned into layers.
void FuzzVectorObjects(const uint8_t* Data, size_t Size) {
  IEEnsureGuiApplication();
  std::unique_ptr<TVevozAdVect> v = TVevozAdVect::CreateInternal();
  {
    TFuzzStream s(Data, Size);
    TryIEVStream(&s);
    TryALLStream(&s);
  }
  const bool antialias = Size > 0 && (Data[Size - 1] & 1) != 0;
  {
    TFuzzStream s(Data, Size);
    Guarded([&] {
      if (!v->LoadFromStreamIEV(&s, false)) return;
      TMemoryStream out;
      v->SaveToStreamIEV(&out, IEV_ALL_OBJECTS);
      out.SetPosition(0);
      v->LoadFromStreamIEV(&out, true);
    });
    DrawAndConvert(*v, antialias);
  }
  {
    TFuzzStream s(Data, Size);
    Guarded([&] { v->LoadFromStreamAll(&s); });
    DrawAndConvert(*v, antialias);
  }
  if (Size > 0) {
    TFuzzStream s(Data + 1, Size - 1);
    const char version = char('1' + Data[0] % ('W' - '1' + 1));
    Guarded([&] { v->LoadObjectFromStream(&s, version, (Data[0] & 0x80) != 0, 0); });
    DrawAndConvert(*v, antialias);
  }
}

// A "VEVOZAD VECT" clipboard block read into a view (its objects, pictures and offsets), then
// written back and read again.
void FuzzVectClipboardBlock(const uint8_t* Data, size_t Size) {
  IEEnsureGuiApplication();
  std::unique_ptr<TVevozAdVect> v = TVevozAdVect::CreateInternal();
  TFuzzStream s(Data, Size);
  Guarded([&] {
    v->LoadObjectsBlock(&s, Size > 0 ? Data[0] : -1, -1);
    TMemoryStream out;
    v->SaveSelectedObjectsBlock(&out);
    out.SetPosition(0);
    v->LoadObjectsBlock(&out, 3, 4);
  });
}

// A DXF drawing imported into a small image, then its objects turned into layers.
void FuzzDXF(const uint8_t* Data, size_t Size) {
  IEEnsureGuiApplication();
  std::unique_ptr<TVevozAdVect> v = TVevozAdVect::CreateInternal();
  v->IEBitmap()->Allocate(64, 48, ie24RGB);
  TFuzzStream s(Data, Size);
  Guarded([&] {
    v->ImportDXFStream(&s);
    TVevozAdView layers;
    v->CopyAllObjectsTo(&layers);
  });
}

// A "VEVOZAD TEXTMEMO" clipboard block pasted into an empty editor, then laid out.
void FuzzTextMemoBlock(const uint8_t* Data, size_t Size) {
  IEEnsureGuiApplication();
  TIETextControl edit;
  edit.PasteBlock(std::vector<uint8_t>(Data, Data + Size));
  edit.PaintTo(nullptr, 0, 0, 200, 200, false);
}

} // namespace fuzzentry
