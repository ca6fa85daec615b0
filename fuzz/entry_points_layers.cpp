// The fuzz entries of selections and layers: stored points, layer records and properties, the
// layered stream and formatted text (see entry_points.h).
#include "entry_points_internal.h"
#include "platform/rtl/endian.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "bitmap/bitmap.h"
#include "core/defs.h"
#include "io/layer_stream.h"
#include "layers/layer.h"
#include "layers/layer_factory.h"
#include "layers/layer_types.h"
#include "layers/line_layer.h"
#include "layers/polyline_layer.h"
#include "platform/gui/rtf_text.h"
#include "layers/text_layer.h"
#include "layers/word_document.h"
#include "platform/gui/screens.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/string_list.h"
#include "view/vectorized_selection.h"
#include "view/vevozad_view.h"

namespace fuzzentry {

// The points block of a stored selection, both versions; what loads is written back.
void FuzzSelectionPoints(const uint8_t* Data, size_t Size) {
  for (int32_t version : {100000, 100001}) {
    TIEVectorizedSelection sel;
    TFuzzStream s(Data, Size);
    bool loaded = false;
    Guarded([&] {
      sel.LoadPointsFromStream(&s, version);
      loaded = true;
    });
    if (!loaded) continue;
    sel.CountPolygons();
    TMemoryStream out;
    Guarded([&] { sel.SavePointsToStream(&out); });
  }
}

// A polyline's points as text, then the operations that rework them: jagged-edge smoothing of
// whatever outline the numbers make, and simplification to a goal taken from the first byte.
void FuzzPolylinePoints(const uint8_t* Data, size_t Size) {
  TIEPolylineLayer layer(nullptr);
  const std::string text(reinterpret_cast<const char*>(Data), Size);
  Guarded([&] { layer.SetPoints(text, true, Size % 2 == 0); });
  TIEPolylineLayer steps(nullptr);
  steps.Assign(&layer);
  Guarded([&] { steps.SmoothJaggedEdges(); });
  Guarded([&] { layer.SimplifyPolygon(Size > 0 ? int32_t(Data[0] % 8) - 1 : 2); });
  layer.CalculateArea(ieuPixels);
  layer.CalculateCentroid(iepbRange);
}

// A line or polyline layer record (the first byte picks the kind), read whole through the
// common part, then the kind's own part alone at a version taken from the next two bytes; a
// record that was read is drawn once for its geometry and written back.
void FuzzLineRecords(const uint8_t* Data, size_t Size) {
  if (Size < 3) return;
  const bool line = (Data[0] & 1) == 0;
  const int32_t version = 6000 + IEGetLE16(Data + 1) % 7000;
  for (int32_t pass = 0; pass < 2; ++pass) {
    TFuzzStream s(Data + 1, Size - 1);
    std::unique_ptr<TIELayer> layer;
    if (line)
      layer = std::make_unique<TIELineLayer>(nullptr);
    else
      layer = std::make_unique<TIEPolylineLayer>(nullptr);
    bool loaded = false;
    Guarded([&] {
      if (pass == 0) {
        layer->LoadFromStream(&s);
      } else {
        s.SetPosition(2);
        if (line)
          static_cast<TIELineLayer*>(layer.get())->LoadKindPart(&s, version);
        else
          static_cast<TIEPolylineLayer*>(layer.get())->LoadKindPart(&s, version);
      }
      loaded = true;
    });
    if (!loaded) continue;
    Guarded([&] { layer->Update(); });
    TMemoryStream out;
    Guarded([&] { layer->SaveToStream(&out, false, IELayersRawPixels); });
  }
}

// Formatted text of a text layer; what reads must survive our own writer unchanged.
void FuzzRtf(const uint8_t* Data, size_t Size) {
  Guarded([&] {
    const TIERtfDocument doc = IEReadRtf(std::string(reinterpret_cast<const char*>(Data), Size));
    if (!(IEReadRtf(IEWriteRtf(doc)) == doc)) std::abort();
  });
}

// A Word package from memory: its relationships, body and styles read into formatted text, which
// must then write as RTF that reads back.
void FuzzDocx(const uint8_t* Data, size_t Size) {
  Guarded([&] {
    TFuzzStream in(Data, Size);
    (void)IEReadRtf(IEWriteRtf(IEReadDocxStream(&in)));
  });
}

// A Word body part, and after the first NUL byte the styles part it names.
void FuzzDocxXml(const uint8_t* Data, size_t Size) {
  const std::string all(reinterpret_cast<const char*>(Data), Size);
  const size_t nul = all.find('\0');
  const std::string body = all.substr(0, nul), styles = nul == std::string::npos ? std::string() : all.substr(nul + 1);
  Guarded([&] { (void)IEReadRtf(IEWriteRtf(IEReadDocxXml(body, styles))); });
}

// A text layer's record (as the layered stream hands it over); what loads must save and load back
// the same.
void FuzzTextLayerRecord(const uint8_t* Data, size_t Size) {
  Guarded([&] {
    TFuzzStream in(Data, Size);
    TIETextLayer layer(nullptr);
    layer.LoadFromStream(&in);
    TMemoryStream out;
    layer.SaveToStream(&out, false, IELayersRawPixels);
    out.SetPosition(0);
    TIETextLayer again(nullptr);
    again.LoadFromStream(&out);
    if (again.Text() != layer.Text() || again.RichText() != layer.RichText()) std::abort();
  });
}

// The layered stream (".pxl" files, layer undo snapshots, the layer clipboard) read into a fresh
// view, replacing its layers and then appended on top of them.
void FuzzLayersStream(const uint8_t* Data, size_t Size) {
  IEEnsureGuiApplication();
  TVevozAdView view;
  for (const bool append : {false, true}) {
    TFuzzStream s(Data, Size);
    Guarded([&] { view.LayersLoadFromStream(&s, append, nullptr); });
  }
}

// The records of shape and angle layers, as the layered stream hands them over: the first byte
// picks the kind; a loaded angle then recomputes its geometry and its label.
void FuzzLayerRecords(const uint8_t* Data, size_t Size) {
  if (Size < 1) return;
  IEEnsureGuiApplication();
  const TIELayerKind kind = (Data[0] & 1) ? ielkAngle : ielkShape;
  TFuzzStream s(Data + 1, Size - 1);
  std::unique_ptr<TIELayer> layer = IECreateLayer(kind, nullptr);
  Guarded([&] {
    layer->LoadFromStream(&s);
    layer->Update();
    (void)layer->GetDescription();
    (void)layer->Width();
  });
}

// A property list (the Name=Value lines GetProperties writes and SetProperties reads) applied to
// a fresh layer of the kind the first byte names, which is then measured and listed again.
void FuzzLayerProperties(const uint8_t* Data, size_t Size) {
  if (Size < 1) return;
  IEEnsureGuiApplication();
  const TIELayerKind kind = TIELayerKind(Data[0] % 6);
  std::unique_ptr<TIELayer> layer = IECreateLayer(kind, nullptr);
  TStringList props;
  props.SetText(std::string(reinterpret_cast<const char*>(Data + 1), Size - 1));
  Guarded([&] {
    layer->SetProperties(&props);
    layer->Update();
    (void)layer->GetDescription();
    (void)layer->Width();
    TStringList back;
    layer->GetProperties(&back);
  });
}

// A stored selection read into a view with a 64 x 48 image in every way it can be fitted (the
// current layer moved, so that following it moves the mask) and merged into the selection in
// force; what loads must save and load back to the same bytes.
void FuzzSelectionStream(const uint8_t* Data, size_t Size) {
  IEEnsureGuiApplication();
  TVevozAdView view;
  view.GetIEBitmap()->Allocate(64, 48, ie24RGB);
  view.CurrentLayer()->SetPosX(-7);
  view.CurrentLayer()->SetPosY(5);
  for (const auto options : {TVevozAdView::iersNone, TVevozAdView::iersMoveToAdapt, TVevozAdView::iersSyncLayers}) {
    TFuzzStream s(Data, Size);
    bool loaded = false;
    Guarded([&] { loaded = view.LoadSelectionFromStream(&s, options); });
    if (!loaded) continue;
    TMemoryStream first, second;
    view.SaveSelectionToStream(&first);
    first.SetPosition(0);
    view.LoadSelectionFromStream(&first, TVevozAdView::iersNone);
    view.SaveSelectionToStream(&second);
    if (first.Size() != second.Size() || std::memcmp(first.Memory(), second.Memory(), size_t(first.Size())) != 0)
      std::abort();
  }
  TFuzzStream s(Data, Size);
  Guarded([&] { view.MergeSelectionFromStream(&s); });
}

// A view state (the layered stream travels in it) read into a fresh view, written and read again.
void FuzzViewState(const uint8_t* Data, size_t Size) {
  IEEnsureGuiApplication();
  TVevozAdView view;
  TFuzzStream s(Data, Size);
  bool loaded = false;
  Guarded([&] {
    view.LoadState(&s);
    loaded = true;
  });
  if (!loaded) return;
  TMemoryStream out;
  view.SaveState(&out);
  out.SetPosition(0);
  TVevozAdView again;
  again.LoadState(&out);
}

} // namespace fuzzentry
