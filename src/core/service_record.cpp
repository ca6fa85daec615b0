/*
 * Turns a missing start-up service into a failed check in checked builds, or an EIEException
 * naming the service otherwise.
 */
#include "core/service_record.h"

#include <string>

#include "platform/rtl/errors.h"

void IEMissingService(const char* Name) {
#if IE_CHECKS_ENABLED
  const std::string condition = std::string("service ") + Name + " provided at start-up";
  IEAssertFailed(__FILE__, __LINE__, condition.c_str());
#else
  throw EIEException(std::string("Internal error: service ") + Name + " was not provided at start-up");
#endif
}
