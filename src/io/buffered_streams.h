#pragma once
// Buffered stream wrappers for codecs that read or write in small pieces, an inflate-to-memory
// routine for Deflate data, and two one-line output helpers.
//
// Neither wrapper owns the stream it wraps, and neither is shared between threads.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"

// A zlib failure that is not plain truncation of the input.
class EZDecompressionError : public EIEException {
public:
  using EIEException::EIEException;
};

// Reads its source through a fixed-size buffer. The source's size is taken once, at creation,
// and must not change while it is wrapped. With UseRelativePosition the source position at
// creation counts as position 0 of the wrapper: positions and Size() are relative to it, and no
// seek goes before it. BufferSize 0 (or less) makes the wrapper a pass-through.
//
// Reading or seeking past the end is not an error: the count is cut, the position stops at the
// end and OverPosition() tells so until the next read or seek. Errors of the source pass through.
// On destruction the source is left at the wrapper's logical position.
class TIEBufferedReadStream : public TStream {
public:
  TIEBufferedReadStream(TStream* InputStream, int32_t BufferSize, bool UseRelativePosition = false);
  ~TIEBufferedReadStream() override;

  int64_t Read(void* Buffer, int64_t Count) override;
  // Raises EIEException "TIEBufferedReadStream cannot write!".
  int64_t Write(const void* Buffer, int64_t Count) override;
  // From the end the sign of Offset is ignored: Seek(-10, soEnd) and Seek(10, soEnd) both go to
  // 10 bytes before the end. Returns the new (relative) position.
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t Size() override { return fSize - fRelativePosition; }

  bool OverPosition() const { return fOverPosition; }

private:
  void Fill();

  TStream* fStream;
  int32_t fBufferSize;
  std::vector<uint8_t> fMemory;
  int64_t fPosition = 0;    // logical position in the source
  int32_t fPositionBuf = 0; // read position inside the buffer
  int32_t fBufferValid = 0; // bytes of the buffer that hold source data
  int64_t fSize = 0;
  int64_t fRelativePosition = 0;
  bool fOverPosition = false;
};

// Gathers small writes into one buffer and passes them on in blocks. Seek (and so Position and
// Size) flushes first and then answers the destination's values. A short write of the
// destination raises EIEException "Stream write error". Destruction flushes; call Flush() first
// to learn of a failure, since a destructor cannot report one. BufferSize 0 (or less) writes
// straight through.
class TIEBufferedWriteStream : public TStream {
public:
  TIEBufferedWriteStream(TStream* OutputStream, int32_t BufferSize);
  ~TIEBufferedWriteStream() override;

  // Raises EIEException "TIEBufferedWriteStream cannot read!".
  int64_t Read(void* Buffer, int64_t Count) override;
  // Returns Count (0 for Count below 1).
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  void Flush();

private:
  TStream* fStream;
  std::vector<uint8_t> fMemory;
  int32_t fBufferSize;
  int32_t fBufferPos = 0;
};

// The step by which IEInflateBuffer grows its output: inSize rounded up to a multiple of 256.
int64_t IEInflateGrowthStep(int32_t inSize);

// Inflates the zlib stream of inSize bytes at inBuffer into outBuffer (replaced) and returns its
// size. The output starts at outEstimate bytes (0: the growth step) and grows by the growth step.
// It never exceeds outLimit bytes (0 or less: the in-memory limit of the machine); decoding stops
// there and the bytes up to the limit are kept. Input that ends early yields the bytes decoded so
// far. Corrupt data, a stream that needs a preset dictionary and any other zlib failure raise
// EZDecompressionError; outBuffer is then empty.
int64_t IEInflateBuffer(const void* inBuffer, int32_t inSize, std::vector<uint8_t>& outBuffer,
                        int32_t outEstimate = 0, int64_t outLimit = 0);

// Writes the bytes of Line and then CR LF; a short write raises EIEException.
void IEWriteAnsiLineToStream(TStream* Stream, const std::string& Line);
// Writes one byte; a short write raises EIEException.
void IEWriteByteToStream(TStream* Stream, uint8_t Value);
