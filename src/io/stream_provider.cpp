/*
 * Forwards the engine's calls to the wrapped stream and turns the outcome into status codes.
 * Methods with an out-value first give it a harmless default, then run the stream call through
 * safeCall, so a failing stream leaves that default in place. The position is kept by the stream
 * alone, so anyone else moving it moves the engine's position too.
 */
#include "io/stream_provider.h"

#include <exception>

#include "platform/rtl/streams.h"

namespace {

// Runs Body; any exception becomes the failure code, so nothing unwinds into the engine.
template <typename F> int32_t safeCall(F&& Body) {
  try {
    Body();
    return IE_SAFECALL_OK;
  } catch (...) {
    return IE_SAFECALL_FAIL;
  }
}

} // namespace

int32_t TIEVCLStreamProvider::size(int64_t& Result) {
  Result = 0;
  return safeCall([&] { Result = m_stream->Size(); });
}

int32_t TIEVCLStreamProvider::seek(int64_t Offset, int32_t Origin) {
  return safeCall([&] {
    if (Origin >= soBeginning && Origin <= soEnd) m_stream->Seek(Offset, static_cast<TSeekOrigin>(Origin));
  });
}

int32_t TIEVCLStreamProvider::tell(int64_t& Result) {
  Result = 0;
  return safeCall([&] { Result = m_stream->Position(); });
}

int32_t TIEVCLStreamProvider::silent_read(void* Buffer, int64_t Count, int64_t& Result) {
  Result = 0;
  if (Count < 1) return IE_SAFECALL_OK;
  return safeCall([&] { Result = m_stream->Read(Buffer, Count); });
}

int32_t TIEVCLStreamProvider::silent_write(const void* Buffer, int64_t Count, int64_t& Result) {
  Result = 0;
  if (Count < 1) return IE_SAFECALL_OK;
  return safeCall([&] { Result = m_stream->Write(Buffer, Count); });
}

int32_t TIEVCLStreamProvider::silent_getc(int32_t& Result) {
  Result = -1;
  return safeCall([&] {
    uint8_t b = 0;
    // The byte passes through an unsigned variable, so 0xFF arrives as 255 and cannot be confused
    // with the -1 default.
    if (m_stream->Read(&b, 1) == 1) Result = b;
  });
}

int32_t TIEVCLStreamProvider::eof(int32_t& Result) {
  Result = 0;
  return safeCall([&] { Result = m_stream->Position() >= m_stream->Size() ? -1 : 0; });
}
