#pragma once
// The codec bridge's metadata: a query reader that answers path queries ("/ifd/{ushort=274}",
// "/ifd/exif/...", "/ifd/gps/...", "/ifd/exif/interop/...", optionally behind "/app1") from an
// EXIF block through our TIFF directory reader, and ReadWICMetadata, which fills the TIFF and EXIF
// fields of TIOParams with one query per tag.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TIOParams;
class TMemoryStream;
class TIETIFTagsReader;

// Variant types as the bridge hands values over (the OLE numbers).
enum TIEWICVarType : uint16_t {
  wvtEmpty = 0,
  wvtI2 = 2,
  wvtI4 = 3,
  wvtI1 = 16,
  wvtUI1 = 17,
  wvtUI2 = 18,
  wvtUI4 = 19,
  wvtI8 = 20,
  wvtUI8 = 21,
  wvtLPSTR = 30,
  wvtLPWSTR = 31,
  wvtBLOB = 65,
  wvtVector = 0x1000,
};

// One value: Type (with wvtVector for several); numbers in Values (a rational packs the
// numerator in the low and the denominator in the high 32 bits), texts in Text (UTF-8 for
// wvtLPWSTR), bytes in Blob.
struct TIEWICPropVariant {
  uint16_t Type = wvtEmpty;
  std::vector<int64_t> Values;
  std::string Text;
  std::vector<uint8_t> Blob;
};

class TIEWICMetadataQueryReader {
public:
  // Block: a TIFF structure, optionally behind "Exif\0\0".
  explicit TIEWICMetadataQueryReader(const std::vector<uint8_t>& Block);
  ~TIEWICMetadataQueryReader();
  // Fills Out for the query; false (Out empty) for a query it does not know or a missing tag.
  bool GetMetadataByName(const std::string& Query, TIEWICPropVariant& Out);

private:
  std::unique_ptr<TMemoryStream> fStream;
  std::unique_ptr<TIETIFTagsReader> fMain, fExif, fGps, fInterop;
};

// Fills IOParams from the reader: TIFF main-directory, EXIF, GPS and interoperability fields,
// then the resolution per inch. A missing tag, one of another type, or a rational with a zero
// denominator leaves the field's default. JPEG (FileType 3) queries go behind "/app1".
void ReadWICMetadata(TIEWICMetadataQueryReader* Reader, TIOParams* IOParams);
