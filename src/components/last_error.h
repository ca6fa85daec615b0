#pragma once
// The reason of a component's last failed operation, as its callers read it (LastError).
//
// An operation clears it when it starts; from then on the first reason noted stays: the first
// cause explains a failure, what breaks after it is a consequence. An exception that ends the
// operation is a reason like any other (its text), and a capability missing on this system
// (EIENotAvailable) is marked as such, so that a caller can tell it from a damaged file.
// Thread-safe: a worker notes while the caller may read.
#include <exception>
#include <mutex>
#include <string>

class TIELastError {
public:
  std::string Text() const;
  bool IsNotAvailable() const;
  void Clear();
  // Keeps Reason unless a reason is kept already; an empty Reason changes nothing.
  void Note(const std::string& Reason, bool NotAvailable = false);
  // The exception's text, marked as not available for EIENotAvailable.
  void Note(const std::exception& E);
  // Inside a catch block: the exception being handled, as Note(E) does.
  void NoteCurrent();
  // Clears, then runs Op; an exception that leaves Op is noted before it travels on.
  template <typename F> auto Recorded(F&& Op) -> decltype(Op()) {
    Clear();
    try {
      return Op();
    } catch (const std::exception& e) {
      Note(e);
      throw;
    }
  }

private:
  mutable std::mutex fCS;
  std::string fText;          // under fCS
  bool fNotAvailable = false; // under fCS
};
