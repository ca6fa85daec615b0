/*
 * Wraps a byte stream so that many small reads or writes become few large ones, inflates zlib data
 * into a growing vector, and writes text lines and single bytes. The reader keeps a window of the
 * source in memory: Seek moves within that window where it can, and Read refills it through Fill
 * once it is used up. The writer collects bytes until the buffer is full, then Flush hands them
 * on. Both wrappers use the wrapped stream in their destructors, so it has to outlive them.
 */
#include "io/buffered_streams.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// a + b held to the int64 range (a seek offset comes from file data).
int64_t addClamped(int64_t a, int64_t b) {
  int64_t r;
  // Overflow needs both operands of the same sign, so the sign of b tells the direction. Seek then
  // cuts the maximum to fSize and raises the 0 to the wrapper's start.
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? std::numeric_limits<int64_t>::max() : 0;
  return r;
}

} // namespace

// ---- TIEBufferedReadStream ----

TIEBufferedReadStream::TIEBufferedReadStream(TStream* InputStream, int32_t BufferSize,
                                             bool UseRelativePosition)
    : fStream(InputStream), fBufferSize(std::max(BufferSize, 0)) {
  if (!fStream) throw EIEException("TIEBufferedReadStream needs a stream");
  fPosition = fStream->Position();
  // fPosition and fSize stay in source coordinates; this offset is applied only to values that
  // enter or leave through Seek and Size().
  fRelativePosition = UseRelativePosition ? fPosition : 0;
  fSize = fStream->Size();
  fMemory.resize(size_t(fBufferSize));
  Fill();
}

TIEBufferedReadStream::~TIEBufferedReadStream() {
  try {
    fStream->Seek(fPosition, soBeginning);
  } catch (...) {
    // a destructor cannot report; the caller's next seek will meet the same failure
  }
}

// Reloads the window from fPosition. Afterwards fMemory[0] holds the source byte at fPosition -
// fPositionBuf, a relation that Read and Seek preserve whenever they move either field.
void TIEBufferedReadStream::Fill() {
  fPositionBuf = 0;
  fBufferValid = 0;
  if (fBufferSize <= 0) return;
  const int64_t want = std::min<int64_t>(std::max<int64_t>(fSize - fPosition, 0), fBufferSize);
  if (want <= 0) return;
  // The source usually stands at the end of the last block, ahead of the logical position, so it
  // has to be placed before each read.
  fStream->Seek(fPosition, soBeginning);
  const int64_t got = fStream->Read(fMemory.data(), want);
  fBufferValid = int32_t(std::clamp<int64_t>(got, 0, want));
}

int64_t TIEBufferedReadStream::Read(void* Buffer, int64_t Count) {
  fOverPosition = false;
  if (Count < 1) return 0;
  const int64_t remain = std::max<int64_t>(fSize - fPosition, 0);
  if (remain < Count) {
    Count = remain;
    // Set before the early return below, so a read that starts exactly at the end also reports it.
    fOverPosition = true;
  }
  if (Count == 0) return 0;
  uint8_t* out = static_cast<uint8_t*>(Buffer);
  if (fBufferSize <= 0) {
    fStream->Seek(fPosition, soBeginning);
    const int64_t got = std::clamp<int64_t>(fStream->Read(out, Count), 0, Count);
    fPosition += got;
    return got;
  }
  // Short path for byte-by-byte parsers, without the loop and memcpy.
  if (Count == 1) {
    if (fPositionBuf >= fBufferValid) {
      Fill();
      if (fBufferValid == 0) return 0;
    }
    *out = fMemory[size_t(fPositionBuf++)];
    ++fPosition;
    return 1;
  }
  int64_t done = 0;
  while (done < Count) {
    // With an 8192-byte buffer, 100 bytes left in it and Count 20000, the first pass copies the
    // 100 and the second reads the remaining 19900 directly.
    if (fPositionBuf >= fBufferValid && Count - done >= fBufferSize) {
      // A read as large as the buffer goes straight to the caller's memory, in one call: the
      // buffer would only add copies. It holds nothing afterwards; the next small read fills it.
      fStream->Seek(fPosition, soBeginning);
      const int64_t got = std::clamp<int64_t>(fStream->Read(out + done, Count - done), 0, Count - done);
      fPositionBuf = 0;
      fBufferValid = 0;
      fPosition += got;
      done += got;
      break;
    }
    if (fPositionBuf >= fBufferValid) {
      Fill();
      if (fBufferValid == 0) break; // the source gave less than its size promised
    }
    const int64_t n = std::min<int64_t>(Count - done, fBufferValid - fPositionBuf);
    std::memcpy(out + done, fMemory.data() + fPositionBuf, size_t(n));
    fPositionBuf += int32_t(n);
    fPosition += n;
    done += n;
  }
  return done;
}

int64_t TIEBufferedReadStream::Write(const void*, int64_t) {
  throw EIEException("TIEBufferedReadStream cannot write!");
}

int64_t TIEBufferedReadStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  fOverPosition = false;
  int64_t target;
  switch (Origin) {
  case soBeginning:
    target = addClamped(fRelativePosition, Offset);
    break;
  case soCurrent:
    target = addClamped(fPosition, Offset);
    break;
  case soEnd: {
    // The sign of Offset is ignored; its magnitude taken without overflow.
    const uint64_t mag = Offset < 0 ? uint64_t(0) - uint64_t(Offset) : uint64_t(Offset);
    // With fSize 100, an Offset of -10 or 10 gives 90. A magnitude of 100 or more gives 0, which
    // also keeps the cast to int64_t in range.
    target = mag >= uint64_t(fSize) ? 0 : fSize - int64_t(mag);
    break;
  }
  default:
    return fPosition - fRelativePosition;
  }
  // A wrapper over a sub-range has nothing before its own start.
  if (target < fRelativePosition) target = fRelativePosition;
  // Standing exactly at the end is not over it; only a target past the end was cut.
  if (target > fSize) {
    target = fSize;
    fOverPosition = true;
  }
  // Index of the target within the window. If the window was loaded at 1000 and fPosition is 1300,
  // a seek to 1100 gives 100 and needs no source read. An index past fBufferValid is harmless,
  // since the next Read then refills from fPosition.
  const int64_t inBuf = target - fPosition + fPositionBuf;
  if (fBufferSize > 0 && inBuf >= 0 && inBuf < fBufferSize) {
    fPositionBuf = int32_t(inBuf);
    fPosition = target;
  } else {
    fPosition = target;
    Fill();
  }
  return fPosition - fRelativePosition;
}

// ---- TIEBufferedWriteStream ----

TIEBufferedWriteStream::TIEBufferedWriteStream(TStream* OutputStream, int32_t BufferSize)
    : fStream(OutputStream), fBufferSize(std::max(BufferSize, 0)) {
  if (!fStream) throw EIEException("TIEBufferedWriteStream needs a stream");
  fMemory.resize(size_t(fBufferSize));
}

TIEBufferedWriteStream::~TIEBufferedWriteStream() {
  try {
    Flush();
  } catch (...) {
    // a destructor cannot report; callers that must know call Flush() first
  }
}

int64_t TIEBufferedWriteStream::Read(void*, int64_t) {
  throw EIEException("TIEBufferedWriteStream cannot read!");
}

int64_t TIEBufferedWriteStream::Write(const void* Buffer, int64_t Count) {
  if (Count < 1) return 0;
  const uint8_t* in = static_cast<const uint8_t*>(Buffer);
  if (fBufferSize <= 0) {
    fStream->WriteBuffer(in, Count);
    return Count;
  }
  int64_t done = 0;
  while (done < Count) {
    const int64_t n = std::min<int64_t>(fBufferSize - fBufferPos, Count - done);
    std::memcpy(fMemory.data() + fBufferPos, in + done, size_t(n));
    fBufferPos += int32_t(n);
    done += n;
    // Flushing as soon as the buffer is full means n is at least 1 on each pass, so the loop
    // advances. With 4096 bytes of buffer and 4000 in use, a 200-byte write copies 96, flushes,
    // then stores 104.
    if (fBufferPos == fBufferSize) Flush();
  }
  return Count;
}

void TIEBufferedWriteStream::Flush() {
  if (fBufferPos <= 0) return;
  const int32_t n = fBufferPos;
  fBufferPos = 0; // the bytes are handed on once, even if the destination fails
  fStream->WriteBuffer(fMemory.data(), n);
}

int64_t TIEBufferedWriteStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  // Pending bytes belong at the destination's current position, so they must go out before it
  // moves.
  Flush();
  return fStream->Seek(Offset, Origin);
}

// ---- Inflate ----

int64_t IEInflateGrowthStep(int32_t inSize) {
  // Gives 256 for sizes 0 to 256 and 512 for 257. The 64-bit type keeps the rounding from
  // overflowing near the int32 maximum.
  const int64_t n = std::max<int64_t>(inSize, 1);
  return (n + 255) / 256 * 256;
}

namespace {

// Releases zlib's internal memory when an exception leaves the inflate loop; open is set only
// after inflateInit succeeds.
struct TInflateState {
  z_stream zs{};
  bool open = false;
  ~TInflateState() {
    if (open) inflateEnd(&zs);
  }
};

[[noreturn]] void inflateFailure(int code) {
  switch (code) {
  case Z_DATA_ERROR:
    throw EZDecompressionError("Deflate data is corrupt");
  case Z_NEED_DICT:
    throw EZDecompressionError("Deflate data needs a preset dictionary");
  case Z_MEM_ERROR:
    throw EZDecompressionError("Not enough memory to inflate Deflate data");
  default:
    throw EZDecompressionError("Error");
  }
}

} // namespace

int64_t IEInflateBuffer(const void* inBuffer, int32_t inSize, std::vector<uint8_t>& outBuffer,
                        int32_t outEstimate, int64_t outLimit) {
  outBuffer.clear();
  if (inSize < 0) inSize = 0;
  if (!inBuffer && inSize > 0) throw EIEException("IEInflateBuffer: no input buffer");
  const int64_t limit = outLimit > 0 ? outLimit : RtlMemoryStreamLimit();
  const int64_t step = IEInflateGrowthStep(inSize);
  // zlib counts output space in 32-bit units.
  const int64_t maxChunk = std::numeric_limits<uInt>::max();
  int64_t size = std::min<int64_t>(outEstimate > 0 ? outEstimate : step, limit);
  try {
    outBuffer.resize(size_t(size));
    TInflateState st;
    int rc = inflateInit(&st.zs);
    if (rc != Z_OK) inflateFailure(rc);
    st.open = true;
    static const uint8_t empty = 0;
    st.zs.next_in = const_cast<Bytef*>(static_cast<const Bytef*>(inSize > 0 ? inBuffer : &empty));
    st.zs.avail_in = uInt(inSize);
    int64_t produced = 0;
    for (;;) {
      // Set anew on each pass because resize may move the vector's storage.
      st.zs.next_out = outBuffer.data() + produced;
      st.zs.avail_out = uInt(std::min<int64_t>(size - produced, maxChunk));
      const uInt before = st.zs.avail_out;
      rc = inflate(&st.zs, Z_NO_FLUSH);
      produced += int64_t(before - st.zs.avail_out);
      if (rc == Z_STREAM_END || rc == Z_BUF_ERROR) break; // done, or the input ended early
      if (rc != Z_OK) inflateFailure(rc);
      // Room is left, so either the chunk was capped at 32 bits or the input ran out. In the
      // latter case the next call makes no progress and returns Z_BUF_ERROR, which ends the loop.
      if (produced < size) continue;
      if (size >= limit) break; // the output is capped: stop decoding here
      size = std::min<int64_t>(size + step, limit);
      outBuffer.resize(size_t(size));
    }
    rc = inflateEnd(&st.zs);
    // Cleared before the check, so that a throw does not make the destructor end the stream a
    // second time.
    st.open = false;
    if (rc != Z_OK) inflateFailure(rc);
    outBuffer.resize(size_t(produced));
    outBuffer.shrink_to_fit();
    return produced;
  } catch (...) {
    // Drops partial output on any failure, including a failed allocation, before passing the
    // exception on.
    outBuffer.clear();
    outBuffer.shrink_to_fit();
    throw;
  }
}

// ---- Output helpers ----

void IEWriteAnsiLineToStream(TStream* Stream, const std::string& Line) {
  // An empty Line still produces its CR LF.
  if (!Line.empty()) Stream->WriteBuffer(Line.data(), int64_t(Line.size()));
  Stream->WriteBuffer("\r\n", 2);
}

void IEWriteByteToStream(TStream* Stream, uint8_t Value) {
  Stream->WriteBuffer(&Value, 1);
}
