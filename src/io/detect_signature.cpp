// The exact signatures of the registered formats, for content detection.
#include <algorithm>
#include <cstring>

#include "io/detect.h"
#include "io/detect_internal.h"
#include "io/file_formats.h"
#include "platform/gui/wmf_header.h"
#include "platform/rtl/endian.h"

namespace {

bool starts(const uint8_t* b, const char* Magic, size_t Len) {
  return std::memcmp(b, Magic, Len) == 0;
}

// What the bytes from P say; Size counts the bytes from P to the end of the stream.
struct TLead {
  std::array<uint8_t, 160> B;
  int64_t Size;
};

bool isTIFF(const TLead& L) {
  const uint8_t* b = L.B.data();
  // Classic and BigTIFF, either byte order.
  return L.Size >= 8 &&
         (starts(b, "II*\0", 4) || starts(b, "MM\0*", 4) || starts(b, "II+\0", 4) || starts(b, "MM\0+", 4));
}

bool isDICOM(const TLead& L) {
  return L.Size >= 132 && starts(L.B.data() + 128, "DICM", 4);
}

bool isPNG(const TLead& L) {
  return L.Size > 8 && starts(L.B.data(), "\x89PNG\r\n\x1a\n", 8);
}

// Icon (Type 1) and cursor (Type 2) directories: reserved 0, the type, at least one entry whose
// reserved byte is 0.
bool isIconDirectory(const TLead& L, uint32_t Type) {
  const uint8_t* b = L.B.data();
  return L.Size >= 22 && IEGetLE16(b) == 0 && IEGetLE16(b + 2) == Type && IEGetLE16(b + 4) >= 1 && b[9] == 0;
}

// The footer of a Targa 2.0 file closes the stream.
bool isTGA(TStream* S, int64_t P, const TLead& L) {
  static const char kSignature[] = "TRUEVISION-XFILE.";
  if (L.Size < 18 + 26) return false;
  const int64_t at = P + L.Size - 18;
  const auto f = IEDetectPeek<18>(S, at);
  S->Seek(P, soBeginning);
  return std::memcmp(f.data(), kSignature, 18) == 0; // the signature and its closing zero
}

bool isPXM(const TLead& L) {
  const uint8_t* b = L.B.data();
  const bool blank = b[2] == ' ' || b[2] == '\t' || b[2] == '\r' || b[2] == '\n' || b[2] == '#';
  return L.Size >= 3 && b[0] == 'P' && b[1] >= '1' && b[1] <= '6' && blank;
}

bool isJP2(const TLead& L) {
  return L.Size >= 12 && starts(L.B.data(), "\0\0\0\x0CjP  \r\n\x87\n", 12);
}

bool isJ2K(const TLead& L) {
  return L.Size >= 4 && starts(L.B.data(), "\xFF\x4F\xFF\x51", 4);
}

bool isDCX(const TLead& L) {
  return L.Size >= 8 && IEGetLE32(L.B.data()) == 0x3ADE68B1u;
}

// Detection asks less of the version than the metafile reader and more of the rest: a memory
// metafile (type 1) of header size 9 with no members, after a placeable header or at the start.
bool isWMF(const TLead& L) {
  TIEWmfHeader w;
  IEReadWmfHeader(L.B.data(), std::min<int64_t>(L.Size, int64_t(L.B.size())), w);
  return w.HasHeader && w.Header.Type == 1 && w.Header.HeaderSize == 9 && w.Header.NumberOfMembers == 0;
}

bool isEMF(const TLead& L) {
  return L.Size >= 108 && IEGetLE32(L.B.data()) == 1 && IEGetLE32(L.B.data() + 40) == 0x464D4520u;
}

bool isPSD(const TLead& L) {
  const uint32_t version = IEGetBE16(L.B.data() + 4);
  return L.Size >= 26 && starts(L.B.data(), "8BPS", 4) && (version == 1 || version == 2);
}

bool isIEV(const uint8_t* b) {
  return starts(b, "IEV", 3) && b[3] >= '1' && b[3] <= 'W';
}

bool isLayers(const uint8_t* b) {
  return starts(b, "VEVOZADLAYERS", 13) && int32_t(IEGetLE32(b + 13)) > 0;
}

// A layers container at 4 and objects at the offset the first Integer gives.
bool isALL(TStream* S, int64_t P, const TLead& L) {
  const int64_t at = int32_t(IEGetLE32(L.B.data()));
  if (L.Size < 4 + 17 || at < 0 || at + 4 > L.Size || !isLayers(L.B.data() + 4)) return false;
  const auto iev = IEDetectPeek<4>(S, P + at);
  S->Seek(P, soBeginning);
  return isIEV(iev.data());
}

// Camera headers that are not TIFF files: Olympus, Fuji, Minolta, Canon CIFF (the camera-header
// test of detection), Sigma X3F, Panasonic RW2, Canon CR3.
bool isCameraRaw(TStream* S, const TLead& L) {
  const uint8_t* b = L.B.data();
  if (TryCameraRAWHeader(S)) return true;
  return L.Size >= 16 && (starts(b, "FOVb", 4) || starts(b, "IIU\0", 4) || starts(b + 4, "ftypcrx ", 8));
}

bool isBMP(const TLead& L) {
  return L.Size > 14 && IEGetLE16(L.B.data()) == 0x4D42;
}

bool registered(int32_t Id) {
  return IEFindFileFormatInfo(Id) != nullptr;
}

} // namespace

int32_t IEDetectBySignature(TStream* S, int64_t P, bool TIFFRaw) {
  TLead L{IEDetectPeek<160>(S, P), S->Size() - P};
  // In the order of the codecs' own tests; a DICOM preamble may hold a TIFF header.
  if (isTIFF(L) && !isDICOM(L)) {
    const int32_t id = (TIFFRaw || TryCameraRAWHeader(S)) ? iofRAW : iofTIFF;
    if (registered(id)) return id;
  }
  if (isPNG(L) && registered(iofPNG)) return iofPNG;
  if (isDICOM(L) && registered(iofDICOM)) return iofDICOM;
  if (isIconDirectory(L, 1) && registered(iofICO)) return iofICO;
  if (isIconDirectory(L, 2) && registered(iofCUR)) return iofCUR;
  if (registered(iofTGA) && isTGA(S, P, L)) return iofTGA;
  if (isPXM(L) && registered(iofPXM)) return iofPXM;
  if (isJP2(L) && registered(iofJP2)) return iofJP2;
  if (isJ2K(L) && registered(iofJ2K)) return iofJ2K;
  if (isDCX(L) && registered(iofDCX)) return iofDCX;
  if (isWMF(L) && registered(iofWMF)) return iofWMF;
  if (isEMF(L) && registered(iofEMF)) return iofEMF;
  if (isPSD(L) && registered(iofPSD)) return iofPSD;
  if (L.Size >= 4 && isIEV(L.B.data()) && registered(iofIEV)) return iofIEV;
  if (L.Size >= 17 && isLayers(L.B.data()) && registered(iofPXL)) return iofPXL;
  if (registered(iofALL) && isALL(S, P, L)) return iofALL;
  if (registered(iofRAW) && isCameraRaw(S, L)) return iofRAW;
  if (isBMP(L) && registered(iofBMP)) return iofBMP;
  return iofUnknown;
}
