#pragma once
// Both ends of the stream socket between the library and a helper process it starts (the scanner's
// helper, the HD Photo decoder): whole writes that never raise SIGPIPE, and whole reads with a
// deadline. Header only: the helpers' own programs use it without the library.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>

// Sends N bytes; false when the other end has gone.
inline bool IEHelperWriteAll(int Fd, const void* Data, size_t N) {
  const char* p = static_cast<const char*>(Data);
  while (N > 0) {
    const ssize_t w = send(Fd, p, N, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    N -= size_t(w);
  }
  return true;
}

enum TIEHelperReceived { iehrReceived, iehrClosed, iehrTimedOut };

// Reads exactly N bytes before Deadline (time_point::max(): none).
inline TIEHelperReceived IEHelperReadAll(int Fd, void* Data, size_t N,
                                         std::chrono::steady_clock::time_point Deadline) {
  char* p = static_cast<char*>(Data);
  while (N > 0) {
    int wait = -1;
    if (Deadline != std::chrono::steady_clock::time_point::max()) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return iehrTimedOut;
      wait = int(std::min<int64_t>(left.count(), 1000));
    }
    pollfd pfd{Fd, POLLIN, 0};
    const int r = poll(&pfd, 1, wait);
    if (r < 0 && errno != EINTR) return iehrClosed;
    if (r <= 0) continue;
    const ssize_t got = read(Fd, p, N);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) return iehrClosed;
    p += got;
    N -= size_t(got);
  }
  return iehrReceived;
}
