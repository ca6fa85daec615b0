#pragma once
// EXIF entries that have no field of their own in TIOParams (ComponentsConfiguration, the time
// offsets, LensSpecification, PrintIM, GPSProcessingMethod, ...), kept as read so that saving
// the EXIF data again writes them back unchanged. The TIFF reader collects them, the EXIF writer
// adds each one its directory does not already hold.
#include <cstdint>
#include <vector>

// The directory an entry came from, and goes back to.
enum TIEEXIFDirectory : uint8_t {
  iedMain,    // the page's own directory (IFD0 of an EXIF block)
  iedExif,    // the EXIF sub-directory
  iedGPS,     // the GPS sub-directory
  iedInterop, // the interoperability directory
};

struct TIEEXIFRawTag {
  TIEEXIFDirectory Directory = iedExif;
  uint16_t Tag = 0;
  uint16_t Type = 0;   // a TIFF value type of the classic structure (1 to 12)
  uint32_t Count = 0;  // values of that type
  std::vector<uint8_t> Value; // Count values, little-endian, as the writer stores them
  bool operator==(const TIEEXIFRawTag&) const = default;
};

using TIEEXIFRawTags = std::vector<TIEEXIFRawTag>;
