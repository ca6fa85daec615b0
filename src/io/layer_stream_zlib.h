#pragma once
// zlib for the raw pixels of image layer records (compression format -1): a write-only stream
// that deflates what is written into a destination stream, and the inflate of a stored block.
#include <cstdint>
#include <memory>

#include "platform/rtl/streams.h"

class TIELayerDeflateStream : public TStream {
public:
  // Deflates (default level, zlib wrapper) into Dest, which must outlive this stream.
  explicit TIELayerDeflateStream(TStream* Dest);
  ~TIELayerDeflateStream() override;
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void* Buffer, int64_t Count) override;
  // Only the position query is answered (bytes taken so far).
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  // Flushes the end of the deflate stream into Dest; call once, before reading Dest.
  void Finish();

private:
  struct TState;
  std::unique_ptr<TState> fState;
  TStream* fDest;
  int64_t fTaken = 0;
};

// Inflates the zlib block Data[0 .. Len) into Dest (appended). A damaged or cut block, or one that
// inflates beyond any ratio zlib can reach or beyond the memory limit, raises EIEException
// "File stream is corrupt: ...".
void IELayerInflate(const uint8_t* Data, int64_t Len, TMemoryStream* Dest);
