#include "components/attached_view.h"

#include "components/component_services.h"
#include "core/service_record.h"

namespace {
TIEServiceSlot<TIEComponentServices> gServices;
} // namespace

const TIEComponentServices& IEComponentServices() { return gServices.Get(); }
void IEHandOverComponentServices(const TIEComponentServices* Services) { gServices.HandOver(Services); }

const TIELayerServices& IELayerServices() { return IEComponentServices().Layers; }
