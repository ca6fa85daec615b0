// The Read members of TIOParams and TIOMultiParams: declared with the parameters, they read
// through a component of their own, so they are defined on the components' floor.
#include <functional>
#include <string>

#include "components/vevozad_io.h"
#include "components/vevozad_mio.h"
#include "io/io_params.h"
#include "io/multi_params.h"

// ---- The parameters of one image ----
// A component of its own reads them, starting from these parameters (the frame or page to read).

namespace {

bool ReadThroughComponent(TIOParams* Target, const std::function<bool(TVevozAdIO&)>& Read) {
  TVevozAdIO io;
  io.Params()->Assign(Target);
  const bool result = Read(io);
  Target->Assign(io.Params());
  return result;
}

} // namespace

bool TIOParams::Read(const std::string& FileName, int32_t Format) {
  return ReadThroughComponent(this, [&](TVevozAdIO& io) { return io.ParamsFromFile(FileName, Format); });
}

bool TIOParams::Read(const std::string& FileName, bool bUseExtension) {
  return ReadThroughComponent(this, [&](TVevozAdIO& io) { return io.ParamsFromFile(FileName, bUseExtension); });
}

bool TIOParams::Read(TStream* Stream, int32_t Format) {
  return ReadThroughComponent(this, [&](TVevozAdIO& io) { return io.ParamsFromStream(Stream, Format); });
}

bool TIOParams::Read(const void* Buffer, int32_t BufferSize, int32_t Format) {
  return ReadThroughComponent(this, [&](TVevozAdIO& io) { return io.ParamsFromBuffer(Buffer, BufferSize, Format); });
}

// ---- The parameters of every page ----
// A multi-image component with a collection of its own reads them page by page; this list takes
// them over, also the pages read before a failure.

namespace {
bool ReadThrough(TIOMultiParams* List, const std::function<bool(TVevozAdMIO&)>& Read) {
  TVevozAdMIO mio;
  const bool ok = Read(mio);
  List->Assign(mio.ParamsList());
  return ok;
}
}  // namespace

bool TIOMultiParams::Read(const std::string& FileName, int32_t Format) {
  return ReadThrough(this, [&](TVevozAdMIO& m) { return m.ParamsFromFile(FileName, Format); });
}

bool TIOMultiParams::Read(const std::string& FileName, bool bUseExtension) {
  return ReadThrough(this, [&](TVevozAdMIO& m) { return m.ParamsFromFile(FileName, bUseExtension); });
}

bool TIOMultiParams::Read(TStream* Stream, int32_t Format) {
  return ReadThrough(this, [&](TVevozAdMIO& m) { return m.ParamsFromStream(Stream, Format); });
}

bool TIOMultiParams::Read(const void* Buffer, int32_t BufferSize, int32_t Format) {
  return ReadThrough(this, [&](TVevozAdMIO& m) { return m.ParamsFromBuffer(Buffer, BufferSize, Format); });
}
