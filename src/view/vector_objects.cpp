#include "view/vector_objects.h"

#include "platform/rtl/errors.h"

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

bool IEVectorStreamToLayers(TStream* Stream, TVevozAdView* Dest) {
  if (!hooks().StreamToLayers) IENotAvailableYet("TVevozAdVect");
  return hooks().StreamToLayers(Stream, Dest);
}
