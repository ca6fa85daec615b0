#include "vector/vect_services.h"

#include <algorithm>

#include "bitmap/bitmap.h"
#include "components/vector_services.h"
#include "io/detect.h"
#include "io/file_formats.h"
#include "library/services.h"
#include "platform/rtl/errors.h"
#include "vector/vect_view.h"
#include "view/vector_objects.h"

namespace {

// The background of an IEV drawing: white and fully transparent, as large as its objects reach.
void sizeBackground(TVevozAdVect& V) {
  const TRect e = V.ObjectsExtents();
  TIEBitmap* b = V.GetIEBitmap();
  b->Allocate(std::max(1, e.Right), std::max(1, e.Bottom), ie24RGB);
  b->Fill(TRGBA{255, 255, 255, 255});
  b->AlphaFill(0);
}

bool readInto(TVevozAdVect& V, TStream* Stream, int32_t FileType) {
  if (FileType == iofALL) return V.LoadFromStreamAll(Stream);
  if (!V.LoadFromStreamIEV(Stream, false)) return false;
  sizeBackground(V);
  return true;
}

bool load(TIEAttachedView* View, TStream* Stream, int32_t FileType, TIEBitmap* Dest) {
  if (auto* v = dynamic_cast<TVevozAdVect*>(View)) return readInto(*v, Stream, FileType);
  // A plain image: the drawing is flattened onto it.
  std::unique_ptr<TVevozAdVect> hidden = TVevozAdVect::CreateInternal();
  if (!readInto(*hidden, Stream, FileType)) return false;
  if (FileType == iofALL) hidden->LayersMergeAll(true);
  hidden->CopyObjectsToBack(true);
  Dest->Assign(hidden->GetIEBitmap());
  return true;
}

bool save(TIEAttachedView* View, const std::string& FileName, int32_t FileType) {
  auto* v = dynamic_cast<TVevozAdVect*>(View);
  if (!v) return false;
  if (FileType == iofALL)
    v->SaveToFileAll(FileName, -1);
  else
    v->SaveToFileIEV(FileName, IEV_ALL_OBJECTS);
  return true;
}

bool saveObjects(TIEAttachedView* View, TStream* Stream) {
  auto* v = dynamic_cast<TVevozAdVect*>(View);
  if (!v) return false;
  v->SaveObjectsUndo(Stream);
  return true;
}

bool restoreObjects(TIEAttachedView* View, TStream* Stream) {
  auto* v = dynamic_cast<TVevozAdVect*>(View);
  return v && v->RestoreObjectsUndo(Stream);
}

bool keepsObjects(TIEAttachedView* View) { return dynamic_cast<TVevozAdVect*>(View) != nullptr; }

} // namespace

void IEProvideVectorServices(TIEServices& Services) {
  Services.Components.Vector = TIEVectorServices{load, save, saveObjects, restoreObjects, keepsObjects};
  Services.View.VectorObjects = TIEVectorObjectHooks{
      [](TVevozAdView* View) {
        auto* v = dynamic_cast<TVevozAdVect*>(View);
        return v && v->ObjectsCount() > 0;
      },
      [](TVevozAdView* Source, TVevozAdView* Dest) {
        // A vector view takes another's objects as objects (its own Assign copies them).
        auto* v = dynamic_cast<TVevozAdVect*>(Source);
        if (!v || dynamic_cast<TVevozAdVect*>(Dest)) return false;
        v->CopyAllObjectsTo(Dest);
        return true;
      },
      [](TStream* Stream, TVevozAdView* Dest) {
        std::unique_ptr<TVevozAdVect> hidden = TVevozAdVect::CreateInternal();
        if (!hidden->LoadFromStreamIEV(Stream, false)) return false;
        hidden->CopyAllObjectsTo(Dest);
        return true;
      }};
}

void IERegisterVectorFormats() {
  IEDetectionHooks().TryIEVStream = [](TStream* S) { return TryIEVStream(S); };
  IEDetectionHooks().TryALLStream = [](TStream* S) { return TryALLStream(S); };
  // The rows keep their built-in reader and writer: a file read into a plain image needs the
  // flattening (CopyObjectsToBack), and a plain image holds no objects to write. TVevozAdIO reaches
  // both files through the vector services.
  IESetFileFormatProcedures(iofIEV, nullptr, nullptr, [](TStream* S, int32_t) { return TryIEVStream(S); });
  IESetFileFormatProcedures(iofALL, nullptr, nullptr, [](TStream* S, int32_t) { return TryALLStream(S); });
}
