#pragma once
// The message of the library's exception a call raises, for tests that check which error it was.
#include <functional>
#include <string>

#include "platform/rtl/errors.h"

namespace pixtest {

// What F raised as EIEException; empty when it returned normally. Other exceptions pass through.
inline std::string RaisedMessage(const std::function<void()>& F) {
  try {
    F();
  } catch (const EIEException& e) {
    return e.what();
  }
  return "";
}

} // namespace pixtest
