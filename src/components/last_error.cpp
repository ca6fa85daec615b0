/*
 * Note(Reason, NotAvailable) alone stores a reason; the exception forms end there, and Clear makes
 * room for the next.
 */
#include "components/last_error.h"

#include "platform/rtl/errors.h"

std::string TIELastError::Text() const {
  std::lock_guard<std::mutex> lock(fCS);
  return fText;
}

bool TIELastError::IsNotAvailable() const {
  std::lock_guard<std::mutex> lock(fCS);
  return fNotAvailable;
}

void TIELastError::Clear() {
  std::lock_guard<std::mutex> lock(fCS);
  fText.clear();
  fNotAvailable = false;
}

void TIELastError::Note(const std::string& Reason, bool NotAvailable) {
  std::lock_guard<std::mutex> lock(fCS);
  // An exception whose what() is empty is dropped here together with its flag.
  if (!fText.empty() || Reason.empty()) return;
  fText = Reason;
  fNotAvailable = NotAvailable;
}

void TIELastError::Note(const std::exception& E) {
  // Takes no lock itself: the called overload locks fCS, which is not recursive.
  Note(E.what(), dynamic_cast<const EIENotAvailable*>(&E) != nullptr);
}

void TIELastError::NoteCurrent() {
  try {
    if (std::exception_ptr e = std::current_exception()) std::rethrow_exception(e);
  } catch (const std::exception& e) {
    Note(e);
  } catch (...) {
    Note("An unknown error ended the operation");
  }
}
