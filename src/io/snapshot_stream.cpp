// The opening of our snapshot streams and the bounded inflation of their compressed rest.
#include "io/snapshot_stream.h"

#include <zlib.h>

#include <algorithm>
#include <vector>

#include "core/stream_io.h"
#include "core/stream_numbers.h"
#include "platform/rtl/errors.h"

namespace {

[[noreturn]] void RaiseCorrupt(const std::string& What, const char* Problem) {
  throw EIEException("File stream is corrupt: " + What + " " + Problem);
}

// Inflates the rest of Source into Dest. Deflate cannot expand more than about 1032 to 1, so more
// output than that is damage; the memory limit caps it too.
void InflateRest(TStream* Source, TMemoryStream* Dest, const std::string& What) {
  const int64_t left = IEStreamBytesLeft(Source);
  if (left < 0) RaiseCorrupt(What, "has a compressed part of unknown length");
  std::vector<uint8_t> in(static_cast<size_t>(std::min<int64_t>(left, 1 << 20)));
  std::vector<uint8_t> out(1 << 16);
  const int64_t limit = std::min<int64_t>(left * 1040 + 4096, RtlMemoryStreamLimit());
  z_stream z{};
  if (inflateInit(&z) != Z_OK) throw EIEException("zlib: inflate init failed");
  int64_t remaining = left, produced = 0;
  int rc = Z_OK;
  try {
    while (rc != Z_STREAM_END) {
      if (z.avail_in == 0) {
        if (remaining == 0) RaiseCorrupt(What, "is cut short");
        const int64_t n = std::min<int64_t>(remaining, static_cast<int64_t>(in.size()));
        Source->ReadBuffer(in.data(), n);
        remaining -= n;
        z.next_in = in.data();
        z.avail_in = static_cast<uInt>(n);
      }
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      rc = inflate(&z, Z_NO_FLUSH);
      if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) RaiseCorrupt(What, "has damaged compressed data");
      const int64_t have = static_cast<int64_t>(out.size()) - z.avail_out;
      produced += have;
      if (produced > limit) RaiseCorrupt(What, "inflates beyond any plausible size");
      if (have > 0) Dest->WriteBuffer(out.data(), have);
    }
  } catch (...) {
    inflateEnd(&z);
    throw;
  }
  inflateEnd(&z);
  Dest->SetPosition(0);
}

}  // namespace

TStream* IEOpenSnapshotStream(TStream* Stream, const std::string& Magic, uint8_t CheckFrom, int32_t Check,
                              const std::string& What, TMemoryStream& Inflated, uint8_t& Version) {
  std::string magic;
  try {
    IELoadAnsiStringFromStream(Stream, magic);
  } catch (const EIEException&) {
    return nullptr;  // not even a string where the magic belongs
  }
  if (magic != Magic) return nullptr;
  Version = IEStreamReadU8(Stream);
  if (Version >= CheckFrom && IEStreamReadI32(Stream) != Check) return nullptr;
  if (IEStreamReadU8(Stream) == 0) return Stream;
  InflateRest(Stream, &Inflated, What);
  return &Inflated;
}
