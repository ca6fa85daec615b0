/*
 * Holds the program's one slot of component services, from which the layer services are also read,
 * and finds the view behind a set of I/O parameters.
 */
#include "components/attached_view.h"

#include "components/component_services.h"
#include "components/params_view.h"
#include "components/vevozad_io.h"
#include "core/service_record.h"
#include "io/io_params.h"

namespace {
TIEServiceSlot<TIEComponentServices> gServices;
} // namespace

const TIEComponentServices& IEComponentServices() { return gServices.Get(); }
void IEHandOverComponentServices(const TIEComponentServices* Services) { gServices.HandOver(Services); }

const TIELayerServices& IELayerServices() { return IEComponentServices().Layers; }

TIEAttachedView* IEParamsAttachedView(const TIOParams* Params) {
  // The cast also gives null for a null or different owner, so callers must expect no view.
  auto* io = Params ? dynamic_cast<TVevozAdIO*>(Params->VevozAdIO()) : nullptr;
  return io ? io->AttachedVevozAd() : nullptr;
}
