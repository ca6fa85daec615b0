#pragma once
// The conversation between the scanner layer and its helper process (pixmora-scan) over a stream
// socket. Each message is a 32-bit length and that many bytes: a one-byte kind, then its fields
// (integers in this machine's byte order, strings as a 32-bit length and their bytes). The layer
// asks, the helper answers each request with one message.
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/rtl/helper_socket.h"

enum TIEScanMessage : uint8_t {
  // Requests.
  iesmList = 1,   // -> iesmDevices
  iesmOpen = 2,   // device, option count, (name, value)... -> iesmOpened
  iesmStart = 3,  // -> iesmParams, or iesmNoDocs with the reason
  iesmRead = 4,   // -> iesmData (empty or not), or iesmEnd at the end of the frame
  iesmCancel = 5, // -> iesmDone
  iesmDpi = 6,    // -> iesmDpiIs
  // Answers.
  iesmError = 64, // the reason, as the user reads it
  iesmDevices = 65, // count, (name, vendor, model, type)...
  iesmOpened = 66,  // the device's name, 1 when it feeds documents
  iesmParams = 67,  // format (a TIEScanFrameFormat, -1 unknown), last frame, depth, pixels per line,
                    // bytes per line, lines
  iesmNoDocs = 68,
  iesmData = 69,
  iesmEnd = 70,
  iesmDone = 71,
  iesmDpiIs = 72,   // x, y (0 unknown)
};

// The most bytes one iesmData carries, and the longest message either side accepts.
constexpr uint32_t kIEScanChunk = 65536;
constexpr uint32_t kIEScanMaxMessage = 1u << 20;

class TIEScanWriter {
public:
  explicit TIEScanWriter(TIEScanMessage Kind) { fBody.push_back(char(Kind)); }
  TIEScanWriter& Int(int64_t V) { return Raw(&V, sizeof V); }
  TIEScanWriter& Text(const std::string& S) {
    const uint32_t n = uint32_t(S.size());
    Raw(&n, sizeof n);
    return Raw(S.data(), S.size());
  }
  TIEScanWriter& Raw(const void* P, size_t N) {
    fBody.append(static_cast<const char*>(P), N);
    return *this;
  }
  const std::string& Body() const { return fBody; }

private:
  std::string fBody;
};

// Reads the fields of a message; a field past its end, or a string longer than what is left,
// leaves it failed (Ok false) with zeros and empty strings from then on.
class TIEScanReader {
public:
  explicit TIEScanReader(const std::string& Body) : fBody(Body) {}
  uint8_t Kind() {
    uint8_t k = 0;
    Take(&k, 1);
    return k;
  }
  int64_t Int() {
    int64_t v = 0;
    Take(&v, sizeof v);
    return v;
  }
  std::string Text() {
    uint32_t n = 0;
    if (!Take(&n, sizeof n) || n > fBody.size() - fAt) {
      fOk = false;
      return {};
    }
    std::string s = fBody.substr(fAt, n);
    fAt += n;
    return s;
  }
  bool Ok() const { return fOk; }
  // Whether every field was read and nothing is left over.
  bool Whole() const { return fOk && fAt == fBody.size(); }

private:
  bool Take(void* P, size_t N) {
    if (!fOk || N > fBody.size() - fAt) {
      fOk = false;
      return false;
    }
    std::memcpy(P, fBody.data() + fAt, N);
    fAt += N;
    return true;
  }
  const std::string& fBody;
  size_t fAt = 0;
  bool fOk = true;
};

inline bool IEScanSend(int Fd, const std::string& Body) {
  const uint32_t n = uint32_t(Body.size());
  return IEHelperWriteAll(Fd, &n, sizeof n) && IEHelperWriteAll(Fd, Body.data(), Body.size());
}

enum TIEScanReceived { iesrMessage, iesrClosed, iesrTimeOut, iesrMalformed };

// Reads exactly N bytes before Deadline (none: time_point::max()).
inline TIEScanReceived IEScanReadAll(int Fd, char* P, size_t N, std::chrono::steady_clock::time_point Deadline) {
  switch (IEHelperReadAll(Fd, P, N, Deadline)) {
  case iehrReceived:
    return iesrMessage;
  case iehrTimedOut:
    return iesrTimeOut;
  default:
    return iesrClosed;
  }
}

// One message into Body; a length of 0 or over kIEScanMaxMessage is malformed.
inline TIEScanReceived IEScanReceive(int Fd, std::string& Body, std::chrono::steady_clock::time_point Deadline) {
  uint32_t n = 0;
  TIEScanReceived r = IEScanReadAll(Fd, reinterpret_cast<char*>(&n), sizeof n, Deadline);
  if (r != iesrMessage) return r;
  if (n == 0 || n > kIEScanMaxMessage) return iesrMalformed;
  Body.resize(n);
  return IEScanReadAll(Fd, Body.data(), n, Deadline);
}
