#pragma once
// The adapter through which the external imaging engine reads and writes one of our streams.
//
// The engine calls its stream provider with a "safe call" convention: every method answers a
// status code (0 for success) and hands its value back through an out-argument; an exception
// must never cross into the engine. The interface is declared here the way the engine expects
// it; our adapter implements it over a TStream.
#include <cstdint>

#include "platform/rtl/object.h"

class TStream;

// Status codes of the safe-call convention.
constexpr int32_t IE_SAFECALL_OK = 0;
constexpr int32_t IE_SAFECALL_FAIL = static_cast<int32_t>(0x80004005u);

// The stream interface of the external imaging engine.
class TZURidezoCustomStreamProvider {
public:
  virtual ~TZURidezoCustomStreamProvider() = default;
  virtual int32_t size(int64_t& Result) = 0;
  // origin 0 from the beginning, 1 from the current position, 2 from the end.
  virtual int32_t seek(int64_t Offset, int32_t Origin) = 0;
  virtual int32_t tell(int64_t& Result) = 0;
  virtual int32_t silent_read(void* Buffer, int64_t Count, int64_t& Result) = 0;
  virtual int32_t silent_write(const void* Buffer, int64_t Count, int64_t& Result) = 0;
  // Result: the next byte (0..255), or -1 when no byte could be read.
  virtual int32_t silent_getc(int32_t& Result) = 0;
  // Result: -1 (true) at or past the end of the stream, else 0.
  virtual int32_t eof(int32_t& Result) = 0;
};

// Wraps a stream (not owned; it must outlive the provider). Every method answers IE_SAFECALL_OK,
// or IE_SAFECALL_FAIL when the stream raised; out-values are then 0 (-1 for silent_getc). An
// origin other than 0, 1 or 2 makes seek do nothing. Counts below 1 read or write nothing.
class TIEVCLStreamProvider : public TObject, public TZURidezoCustomStreamProvider {
public:
  explicit TIEVCLStreamProvider(TStream* Stream) : m_stream(Stream) {}

  int32_t size(int64_t& Result) override;
  int32_t seek(int64_t Offset, int32_t Origin) override;
  int32_t tell(int64_t& Result) override;
  int32_t silent_read(void* Buffer, int64_t Count, int64_t& Result) override;
  int32_t silent_write(const void* Buffer, int64_t Count, int64_t& Result) override;
  int32_t silent_getc(int32_t& Result) override;
  int32_t eof(int32_t& Result) override;

  TStream* Stream() const { return m_stream; }

private:
  TStream* m_stream;
};
