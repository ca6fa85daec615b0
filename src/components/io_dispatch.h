#pragma once
// TVevozAdIO::Dispatch: an operation of the I/O component runs here, or on a worker in the
// asynchronous mode (see WouldHandOff and HandOff in vevozad_io.h).
#include <utility>

#include "components/vevozad_io.h"

template <class R, class F> R TVevozAdIO::Dispatch(TIEIOMethodTypes Kind, R Queued, F Work) {
  if (!WouldHandOff()) return Work();
  HandOff(Kind, [Work = std::move(Work)] { Work(); });
  return Queued;
}

template <class F> void TVevozAdIO::Dispatch(TIEIOMethodTypes Kind, F Work) {
  if (!WouldHandOff()) return Work();
  HandOff(Kind, std::move(Work));
}
