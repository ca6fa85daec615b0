#include "view/vector_objects.h"

namespace {
TIEVectorObjectHooks& hooks() {
  static TIEVectorObjectHooks h;
  return h;
}
} // namespace

void IESetVectorObjectHooks(const TIEVectorObjectHooks& Hooks) { hooks() = Hooks; }

bool IEViewHasVectorObjects(TVevozAdView* View) { return View && hooks().HasObjects && hooks().HasObjects(View); }

bool IEVectorObjectsToLayers(TVevozAdView* Source, TVevozAdView* Dest) {
  if (!Dest || !hooks().ToLayers || !IEViewHasVectorObjects(Source)) return false;
  return hooks().ToLayers(Source, Dest);
}
