// TVevozAdIO: the metadata markers of a JPEG save, brought up to date from the parameters
// before the writer copies the marker list into the file.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "codecs/exif.h"
#include "io/io_params.h"
#include "io/io_params_containers.h"
#include "io/io_routines.h"
#include "io/iptc.h"
#include "io/exif_resolution.h"
#include "io/photoshop_resources.h"
#include "components/vevozad_io.h"
#include "platform/rtl/endian.h"
#include "platform/rtl/errors.h"

namespace {

constexpr uint8_t kAPP1 = 0xE1;
constexpr uint8_t kAPP13 = 0xED;
// What a JPEG segment can carry after its 2-byte length field.
constexpr size_t kMaxSegmentPayload = 65533;

struct TMarker {
  uint8_t Type;
  std::vector<uint8_t> Data;
};
using TMarkers = std::vector<TMarker>;

TMarkers Snapshot(const TIEMarkerList* List) {
  TMarkers m;
  for (int32_t i = 0; i < List->Count(); ++i) {
    const uint8_t* d = List->GetMarkerData(i);
    const uint16_t n = List->GetMarkerLength(i);
    m.push_back(TMarker{List->GetMarkerType(i), d ? std::vector<uint8_t>(d, d + n) : std::vector<uint8_t>()});
  }
  return m;
}

void Rebuild(TIEMarkerList* List, const TMarkers& M) {
  List->Clear();
  for (const TMarker& k : M)
    List->AddMarker(k.Type, k.Data.data(), uint16_t(k.Data.size()));
}

void CheckPayload(const std::vector<uint8_t>& Data, const char* What) {
  if (Data.size() > kMaxSegmentPayload)
    throw EIEException(std::string(What) + " block of " + std::to_string(Data.size()) +
                       " bytes does not fit a JPEG segment (at most " + std::to_string(kMaxSegmentPayload) + ")");
}

int32_t FindFirst(const TMarkers& M, uint8_t Type, bool (*Holds)(const std::vector<uint8_t>&)) {
  for (size_t i = 0; i < M.size(); ++i)
    if (M[i].Type == Type && (!Holds || Holds(M[i].Data))) return int32_t(i);
  return -1;
}

bool HoldsEXIF(const std::vector<uint8_t>& D) {
  // "Exif" up to the first zero byte.
  return D.size() >= 4 && std::memcmp(D.data(), "Exif", 4) == 0 && (D.size() == 4 || D[4] == 0);
}
bool HoldsXMP(const std::vector<uint8_t>& D) {
  return IEFindXMPPacket(D.data(), int32_t(D.size())) != nullptr;
}
bool HoldsAnnotation(const std::vector<uint8_t>& D) {
  bool vect = false;
  return TIEVevozAdAnnot::BufferContainsVevozAdAnnot(D.data(), int32_t(D.size()), vect);
}

// The Photoshop resolution resource (id 0x03ED) of an APP13 block: both resolutions as 16.16
// fixed point, all four unit words 1 (pixels per inch). Nothing is written outside the block. A
// resolution the image does not have (DpiIsDefault) is not written: the resource keeps the one it
// holds; nor is one the resource already holds (rounded to whole dots per inch), which keeps its
// fraction and display units as read.
void UpdateResolutionBlock(std::vector<uint8_t>& D, const TIOParams* P) {
  if (P->DpiIsDefault()) return;
  size_t at = 0, n = 0;
  if (!IEFindPhotoshopResource(D.data(), D.size(), kIEPhotoshopResolutionResource, at, n) ||
      n < kIEPhotoshopResolutionSize)
    return;
  uint8_t* r = &D[at];
  const double x = IEGetBE32(r) / 65536.0, y = IEGetBE32(r + 8) / 65536.0;
  if (x > 0 && y > 0 && IEResolutionToDpi(x, 0) == P->DpiX() && IEResolutionToDpi(y, 0) == P->DpiY()) return;
  IEPutBE32(r, uint32_t(P->DpiX()) << 16);
  IEPutBE16(r + 4, 1);
  IEPutBE16(r + 6, 1);
  IEPutBE32(r + 8, uint32_t(P->DpiY()) << 16);
  IEPutBE16(r + 12, 1);
  IEPutBE16(r + 14, 1);
}

// The APP13 payload of the list: the "Photoshop 3.0" resource block; empty for an empty list.
std::vector<uint8_t> IPTCBuffer(TIEIPTCInfoList* IPTC) {
  return IPTC->SaveToStandardBuffer(true);
}

// An APP13 payload of image resources with its IPTC resource replaced by the one IPTC (an
// IPTCBuffer) holds, or dropped when IPTC is empty; every other resource stays as it was, where it
// was. False when Data is no "Photoshop 3.0" block. Out is empty when no resource is left.
bool WithIPTCResource(const std::vector<uint8_t>& Data, const std::vector<uint8_t>& IPTC, std::vector<uint8_t>& Out) {
  const std::vector<uint8_t> resource =
      IPTC.size() > kIEPhotoshopHeaderSize ? std::vector<uint8_t>(IPTC.begin() + kIEPhotoshopHeaderSize, IPTC.end())
                                           : std::vector<uint8_t>();
  return IEReplacePhotoshopResource(Data.data(), Data.size(), kIEPhotoshopIPTCResource, resource, Out);
}

// The EXIF APP1 block: "Exif", two zero bytes, the TIFF structure.
std::vector<uint8_t> EXIFBuffer(TIOParams* Params) { return IESaveEXIFToStandardBuffer(Params, true); }

} // namespace

void TVevozAdIO::ApplyJpegSaveMarkers() {
  TIOParams* p = Params();
  TIEMarkerList* list = p->JPEG_MarkerList();
  TMarkers m = Snapshot(list);

  const int32_t app13 = FindFirst(m, kAPP13, nullptr);
  if (app13 >= 0) UpdateResolutionBlock(m[size_t(app13)].Data, p);

  // The block read with the image is written back as it was. Records the user changed, or records
  // without a block to carry them (read from another format), replace its IPTC resource alone:
  // the other image resources (resolution, thumbnail, paths, ...) stay.
  TIEIPTCInfoList* iptc = p->IPTC_Info();
  if (iptc->UserChanged() || (iptc->Count() > 0 && app13 < 0)) {
    std::vector<uint8_t> buf = IPTCBuffer(iptc);
    CheckPayload(buf, "IPTC");
    std::vector<uint8_t> merged;
    if (app13 >= 0 && WithIPTCResource(m[size_t(app13)].Data, buf, merged)) buf = std::move(merged);
    CheckPayload(buf, "IPTC");
    if (buf.empty()) {
      if (app13 >= 0) m.erase(m.begin() + app13);
    } else if (app13 >= 0) {
      m[size_t(app13)].Data = std::move(buf);
    } else {
      m.push_back(TMarker{kAPP13, std::move(buf)});
    }
  }

  if (p->EXIF_HasEXIFData()) {
    std::vector<uint8_t> exif = EXIFBuffer(p);
    CheckPayload(exif, "EXIF");
    if (int32_t i = FindFirst(m, kAPP1, HoldsEXIF); i >= 0) m.erase(m.begin() + i);
    m.push_back(TMarker{kAPP1, std::move(exif)});
  }

  if (int32_t i = FindFirst(m, kAPP1, HoldsXMP); i >= 0) m.erase(m.begin() + i);
  if (!p->XMP_Info().empty()) {
    std::vector<uint8_t> xmp = IESaveXMPToJpegSegment(p);
    CheckPayload(xmp, "XMP");
    m.push_back(TMarker{kAPP1, std::move(xmp)});
  }

  if (int32_t i = FindFirst(m, kAPP1, HoldsAnnotation); i >= 0) m.erase(m.begin() + i);
  if (!p->VevozAdAnnot()->IsEmpty()) {
    std::vector<uint8_t> annot = p->VevozAdAnnot()->SaveToBuffer();
    CheckPayload(annot, "Annotation");
    m.push_back(TMarker{kAPP1, std::move(annot)});
  }

  Rebuild(list, m);
}
