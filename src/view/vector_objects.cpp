/*
 * Forwards the view's vector-object calls to the hooks in the handed-over view services, reading
 * them from the service slot on each call.
 */
#include "view/vector_objects.h"

#include "core/service_record.h"
#include "view/view_services.h"

namespace {
TIEServiceSlot<TIEViewServices> gServices;

const TIEVectorObjectHooks& hooks() { return IEViewServices().VectorObjects; }
} // namespace

const TIEViewServices& IEViewServices() { return gServices.Get(); }
void IEHandOverViewServices(const TIEViewServices* Services) { gServices.HandOver(Services); }

bool IEViewHasVectorObjects(TVevozAdView* View) {
  return View && IERequireService(hooks().HasObjects, "VectorObjects.HasObjects")(View);
}

bool IEVectorObjectsToLayers(TVevozAdView* Source, TVevozAdView* Dest) {
  // A null Dest or a Source without objects answers false here, so the ToLayers hook is required
  // only when there is something to copy.
  if (!Dest || !IEViewHasVectorObjects(Source)) return false;
  return IERequireService(hooks().ToLayers, "VectorObjects.ToLayers")(Source, Dest);
}

bool IEVectorStreamToLayers(TStream* Stream, TVevozAdView* Dest) {
  return IERequireService(hooks().StreamToLayers, "VectorObjects.StreamToLayers")(Stream, Dest);
}
