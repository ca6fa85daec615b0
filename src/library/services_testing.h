#pragma once
// For tests only; the program never includes this header.
//
// TIEScopedServices puts a changed copy of the current service record (IECurrentServices) in
// force for its lifetime and puts the previous one back when it ends. Make it on the test's
// thread while no library work runs, after the library scope it relies on starts and before that
// scope ends (a start-up hands over its own record). Objects nest; end them in reverse order.
#include <functional>

#include "library/services.h"

class TIEScopedServices {
public:
  explicit TIEScopedServices(const std::function<void(TIEServices& Services)>& Change);
  ~TIEScopedServices();
  TIEScopedServices(const TIEScopedServices&) = delete;
  TIEScopedServices& operator=(const TIEScopedServices&) = delete;

private:
  const TIEServices* fPrevious;
  TIEServices fRecord;
};
