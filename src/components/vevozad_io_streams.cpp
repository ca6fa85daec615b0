// The stream pieces of TVevozAdIO: a bounded view of a stream and the 12-byte stream header.
// (Files are saved through TIESafeSaveFile of the runtime layer.)
#include <algorithm>
#include <cstring>

#include "platform/rtl/endian.h"
#include "components/vevozad_io_internal.h"
#include "platform/rtl/errors.h"

// ---- TIEStreamWindow ----

int64_t TIEStreamWindow::Read(void* Buffer, int64_t Count) {
  if (Count <= 0 || fPosition >= fLength) return 0;
  Count = std::min(Count, fLength - fPosition);
  fSource->Seek(fStart + fPosition, soBeginning);
  const int64_t n = fSource->Read(Buffer, Count);
  if (n > 0) fPosition += n;
  return n < 0 ? 0 : n;
}

int64_t TIEStreamWindow::Seek(int64_t Offset, TSeekOrigin Origin) {
  int64_t base = 0;
  if (Origin == soCurrent) base = fPosition;
  else if (Origin == soEnd) base = fLength;
  int64_t p = base + Offset;
  if (p < 0) p = 0;
  fPosition = p;
  return fPosition;
}

// ---- Stream header ----

bool IEReadStreamHeader(TStream* Stream, TIEStreamHeader& Header) {
  Header = TIEStreamHeader();
  Header.Start = Stream->Position();
  uint8_t b[12] = {};
  if (Stream->Read(b, 12) != 12) {
    Stream->SetPosition(Header.Start);
    return false;
  }
  for (int i = 0; i < 5 && b[i] != 0; ++i)
    Header.Magic.push_back(char(b[i]));
  const int32_t size = int32_t(IEGetLE32(b + 8));
  // A size from the stream is never trusted beyond the bytes that are really there.
  const int64_t remaining = std::max<int64_t>(0, Stream->Size() - (Header.Start + 12));
  Header.Size = std::clamp<int64_t>(size, 0, remaining);
  return true;
}

int64_t IEBeginStreamHeader(TStream* Stream) {
  const int64_t start = Stream->Position();
  const uint8_t zero[12] = {};
  Stream->WriteBuffer(zero, 12);
  return start;
}

void IEEndStreamHeader(TStream* Stream, int64_t Start, const char* Magic) {
  const int64_t end = Stream->Position();
  const int64_t size = end - Start - 12;
  if (size < 0 || size > INT32_MAX) throw EIEException("Image data too large for a stream header");
  uint8_t b[12] = {};
  std::memcpy(b, Magic, std::min<size_t>(std::strlen(Magic), 4));
  IEPutLE32(b + 8, uint32_t(size));
  Stream->SetPosition(Start);
  Stream->WriteBuffer(b, 12);
  Stream->SetPosition(end);
}
