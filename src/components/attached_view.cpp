#include "components/attached_view.h"

#include <mutex>

#include "platform/rtl/errors.h"

namespace {
std::mutex gLock;
TIELayerServices gServices;
bool gInstalled = false;
} // namespace

void IESetLayerServices(const TIELayerServices& Services) {
  std::lock_guard<std::mutex> hold(gLock);
  gServices = Services;
  gInstalled = true;
}

const TIELayerServices& IELayerServices() {
  std::lock_guard<std::mutex> hold(gLock);
  // The layers floor installs them when the library starts; before that no layered work runs.
  if (!gInstalled) throw EIEException("Layers are not available: the imaging library is not initialised");
  return gServices;
}
