#pragma once
// The services a floor asks of the floors above it come as one record per floor (core/, bitmap/,
// io/, codecs/, components/, view/ each declare theirs). The library's start-up composes them into
// TIEServices (library/services.h) and hands every floor its part before any library work runs;
// after that a floor only reads its part.
//
// Reading takes no lock: a record is written by the start-up before the first library thread
// runs and is never written while library work runs (the next write is the next start-up, after
// the last shut-down). Test overrides (library/services_testing.h) keep to the same rule.
#include "core/assert.h"

// A service every start-up provides. Its absence is a programming error: a failed check in the
// checked builds, EIEException "Internal error: service <Name> was not provided at start-up"
// otherwise.
[[noreturn]] void IEMissingService(const char* Name);

template <class F>
const F& IERequireService(const F& Service, const char* Name) {
  if (!Service) IEMissingService(Name);
  return Service;
}

// Where a floor keeps the part handed to it: the record itself stays with the start-up. Before
// any start-up the part is empty (every service missing).
template <class T>
class TIEServiceSlot {
public:
  const T& Get() const { return fRecord ? *fRecord : fNone; }
  void HandOver(const T* Record) { fRecord = Record; }

private:
  const T* fRecord = nullptr;
  const T fNone{};
};
