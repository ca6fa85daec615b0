// The containers of the object stream: the ALL file (layers, then the objects) and a tag of a TIFF
// page.
#include <limits>

#include "codecs/tiff_handler.h"
#include "components/vevozad_io.h"
#include "core/settings.h"
#include "io/layer_stream.h"
#include "io/stream_position_guard.h"
#include "platform/rtl/endian.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/safe_save.h"
#include "vector/iev_format.h"
#include "vector/vect_view.h"

// ---- ALL ----

void TVevozAdVect::SaveToStreamAll(TStream* Stream, int32_t imageCompression) {
  // The offset of the objects counts from the stream's start, where the container must begin.
  if (Stream->Position() != 0) throw EIEException("An ALL container is written from the start of its stream");
  // Four bytes are reserved for the offset of the objects, which is known only once the layers are
  // written. If the layers take 1000 bytes, the objects start at 1004 and that number is written
  // here.
  TIEVOut Z;
  Z.I32(0);
  Stream->WriteBuffer(Z.B.data(), 4);
  LayersSaveToStream(Stream, imageCompression, false, false, false, false, nullptr);
  const int64_t P = Stream->Position();
  // The offset field is a signed 32-bit integer, so a larger position would be cut and point to
  // the wrong place.
  if (P > std::numeric_limits<int32_t>::max()) throw EIEException("The layers are too large for an ALL file");
  Stream->SetPosition(0);
  TIEVOut O;
  O.I32(int32_t(P));
  Stream->WriteBuffer(O.B.data(), 4);
  // Back to the end of the layers; without this the objects would overwrite them from byte 4 on.
  Stream->SetPosition(P);
  SaveToStreamIEV(Stream, IEV_ALL_OBJECTS);
}

bool TVevozAdVect::LoadFromStreamAll(TStream* Stream) {
  uint8_t b[4];
  Stream->ReadBuffer(b, 4);
  const int32_t P = int32_t(IEGetLE32(b));
  if (P < 4 || P > Stream->Size()) return false;
  if (!LayersLoadFromStream(Stream, false, nullptr)) return false;
  // The stored offset decides where the objects begin, not the place where the layer reader
  // stopped.
  Stream->SetPosition(P);
  return LoadFromStreamIEV(Stream, false);
}

void TVevozAdVect::SaveToFileAll(const std::string& fileName, int32_t imageCompression) {
  if (fileName.empty()) return;
  TIESafeSaveFile f(fileName);
  SaveToStreamAll(f.Stream(), imageCompression);
  // An exception while writing leaves the method before this step, so a partial container is not
  // committed.
  f.Commit();
}

bool TVevozAdVect::LoadFromFileAll(const std::string& fileName) {
  if (fileName.empty()) return false;
  // The destructor records the name and type on every way out after this point: success, a false
  // result or an exception, including a failed open, because the note is made before the stream.
  struct TNote {
    TVevozAdVect* V;
    const std::string& Name;
    ~TNote() {
      V->IO()->Params()->SetFileName(Name);
      V->IO()->Params()->SetFileType(iofALL);
    }
  } note{this, fileName};
  TFileStream fs(fileName, fmOpenRead | fmShareDenyWrite);
  return LoadFromStreamAll(&fs);
}

bool TryALLStream(TStream* Stream) {
  TIEStreamPositionGuard keep(Stream);
  uint8_t b[4];
  // A stream shorter than four bytes gives false here, where ReadBuffer would raise an exception.
  if (Stream->Read(b, 4) != 4) return false;
  // The sign is kept before widening: four bytes of FF become -1 and fail the lower bound.
  const int64_t P = int32_t(IEGetLE32(b));
  // The offset counts from the stream's start and lies past the Integer itself.
  if (P < 4 || P > Stream->Size()) return false;
  // The layer test starts at byte 4, right after the offset.
  if (!IEIsLayersStream(Stream)) return false;
  Stream->SetPosition(P);
  return TryIEVStream(Stream);
}

// ---- TIFF ----

void TVevozAdVect::SaveObjectsToTIFF(const std::string& fileName, int32_t pageIndex) {
  TMemoryStream m;
  SaveToStreamIEV(&m, IEV_ALL_OBJECTS);
  const int32_t tag = GetGlobalSettings()->ObjectsTIFFTag();
  // TIFF tags have 16 bits. Without this check the cast below would turn 65537 into tag 1.
  if (tag <= 0 || tag > 65535) throw EIEException("The objects tag is not a TIFF tag: " + std::to_string(tag));
  TIETIFFHandler h;
  if (!h.ReadFile(fileName)) throw EIEException("Not a TIFF file: " + fileName);
  if (pageIndex < 0 || pageIndex >= h.GetPagesCount())
    throw EIEException("The TIFF file has no page " + std::to_string(pageIndex));
  h.SetValueRAW(pageIndex, uint16_t(tag), ttByte, int32_t(m.Size()), m.Memory());
  h.WriteFile(fileName, -1);
}

// A page without the tag, or with an empty one, returns before the load, so the present objects
// stay. An unusable tag number is passed over silently here, while saving raises an exception.
void TVevozAdVect::LoadObjectsFromTIFF(const std::string& fileName, int32_t pageIndex) {
  TIETIFFHandler h;
  h.ReadFile(fileName);
  const int32_t tag = GetGlobalSettings()->ObjectsTIFFTag();
  if (tag <= 0 || tag > 65535) return;
  const int32_t idx = h.FindTag(pageIndex, uint16_t(tag));
  if (idx < 0) return;
  const uint8_t* data = h.GetValueRAW(pageIndex, idx, 0);
  const int64_t len = h.GetTagLengthInBytes(pageIndex, idx);
  if (!data || len <= 0) return;
  // The data pointer comes from the handler, which is declared first and so outlives the view over
  // it.
  TIEVMemoryView m(data, len);
  LoadFromStreamIEV(&m, false);
}
