/*
 * Compresses bytes on their way into another stream and expands such a block back into memory.
 * Write hands on whatever output zlib releases, so some data can stay inside zlib until Finish
 * drains it; without that call the block in the destination is incomplete. IELayerInflate does the
 * way back in one call and either appends the whole result or sets the destination back to its old
 * size.
 */
#include "io/layer_stream_zlib.h"

#include <zlib.h>

#include <algorithm>
#include <vector>

#include "io/layer_stream.h"
#include "platform/rtl/errors.h"

namespace {
constexpr size_t kChunk = 256 * 1024;
}

struct TIELayerDeflateStream::TState {
  z_stream z{};
  std::vector<uint8_t> out = std::vector<uint8_t>(kChunk);
  bool finished = false;
};

TIELayerDeflateStream::TIELayerDeflateStream(TStream* Dest) : fState(std::make_unique<TState>()), fDest(Dest) {
  if (deflateInit(&fState->z, Z_DEFAULT_COMPRESSION) != Z_OK) throw EIEException("zlib: deflate init failed");
}

// Frees zlib's memory and writes nothing to the destination, so Finish has to come before it.
TIELayerDeflateStream::~TIELayerDeflateStream() { deflateEnd(&fState->z); }

int64_t TIELayerDeflateStream::Write(const void* Buffer, int64_t Count) {
  if (Count <= 0 || fState->finished) return 0;
  z_stream& z = fState->z;
  const auto* p = static_cast<const uint8_t*>(Buffer);
  int64_t left = Count;
  while (left > 0) {
    // zlib counts in uInt, so a larger write is fed to it in slices of at most 1 GiB.
    const uInt n = uInt(std::min<int64_t>(left, 1 << 30));
    z.next_in = const_cast<Bytef*>(p);
    z.avail_in = n;
    do {
      z.next_out = fState->out.data();
      z.avail_out = uInt(fState->out.size());
      deflate(&z, Z_NO_FLUSH);
      const int64_t have = int64_t(fState->out.size()) - z.avail_out;
      if (have > 0) fDest->WriteBuffer(fState->out.data(), have);
    } while (z.avail_in > 0);
    p += n;
    left -= n;
  }
  fTaken += Count;
  return Count;
}

int64_t TIELayerDeflateStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  // fTaken counts the bytes given to Write, not the compressed bytes that reached fDest.
  if (Offset == 0 && Origin != soBeginning) return fTaken;
  throw EIEException("TIELayerDeflateStream cannot seek");
}

void TIELayerDeflateStream::Finish() {
  if (fState->finished) return;
  z_stream& z = fState->z;
  z.next_in = nullptr;
  z.avail_in = 0;
  int rc;
  // Z_OK means that the buffer filled up before the end of the stream was out, so another round is
  // needed; Z_STREAM_END is the normal way out.
  do {
    z.next_out = fState->out.data();
    z.avail_out = uInt(fState->out.size());
    rc = deflate(&z, Z_FINISH);
    const int64_t have = int64_t(fState->out.size()) - z.avail_out;
    if (have > 0) fDest->WriteBuffer(fState->out.data(), have);
  } while (rc == Z_OK);
  fState->finished = true;
  if (rc != Z_STREAM_END) throw EIEException("zlib: deflate failed");
}

void IELayerInflate(const uint8_t* Data, int64_t Len, TMemoryStream* Dest) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) throw EIEException("zlib: inflate init failed");
  // Deflate cannot expand data by more than about 1032 to 1: more output is damage.
  const int64_t limit = std::min<int64_t>(Len * 1040 + 4096, RtlMemoryStreamLimit());
  // Inflated straight into the destination, which grows by doubling from a guess of the usual
  // ratio: no staging buffer, no copy per chunk.
  const int64_t base = Dest->Size();
  // With Len = 1000 the limit is 1044096, unless memory sets a lower one, and the first room is
  // 262144, as 4 * 1000 is less than a chunk. It then grows to 524288 and next to 1044096, where
  // doubling is capped.
  int64_t room = std::min<int64_t>(std::max<int64_t>(Len * 4, int64_t(kChunk)), limit);
  int64_t produced = 0;
  int rc = Z_OK;
  const uint8_t* p = Data;
  int64_t left = Len;
  try {
    Dest->SetSize(base + room);
    while (rc != Z_STREAM_END) {
      if (z.avail_in == 0 && left > 0) {
        const uInt n = uInt(std::min<int64_t>(left, 1 << 30));
        z.next_in = const_cast<Bytef*>(p);
        z.avail_in = n;
        p += n;
        left -= n;
      }
      if (produced == room) {
        if (room >= limit) IELayerRaiseCorrupt("compressed layer pixels inflate beyond their block");
        room = std::min<int64_t>(room * 2, limit);
        Dest->SetSize(base + room);
      }
      const int64_t space = std::min<int64_t>(room - produced, 1 << 30);
      // Worked out anew on each pass, because SetSize may have moved the memory.
      z.next_out = static_cast<Bytef*>(Dest->Memory()) + base + produced;
      z.avail_out = uInt(space);
      rc = inflate(&z, Z_NO_FLUSH);
      if (rc != Z_OK && rc != Z_STREAM_END) {
        // Z_BUF_ERROR only says that no progress was possible in this call. It means a cut block
        // once all input is used up; otherwise the loop goes on.
        if (rc == Z_BUF_ERROR && left == 0 && z.avail_in == 0) IELayerRaiseCorrupt("compressed layer pixels are cut short");
        if (rc != Z_BUF_ERROR) IELayerRaiseCorrupt("compressed layer pixels are damaged");
      }
      const int64_t have = space - z.avail_out;
      produced += have;
      if (have == 0 && z.avail_in == 0 && left == 0 && rc != Z_STREAM_END)
        IELayerRaiseCorrupt("compressed layer pixels are cut short");
    }
  } catch (...) {
    inflateEnd(&z);
    // Drops the partial output, so Dest keeps just what it held before the call.
    Dest->SetSize(base);
    throw;
  }
  inflateEnd(&z);
  // Gives back the room that was reserved but not filled.
  Dest->SetSize(base + produced);
  Dest->SetPosition(base + produced);
}
