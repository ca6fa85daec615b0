#pragma once
// The headers a Windows metafile (WMF) starts with: the optional 22-byte placeable header, which
// places the picture on paper, and the 18-byte header every WMF puts before its records. One
// reader for the metafile object (its header and size) and for the player (what it may be given),
// so the two never disagree on what a WMF is. Plain bytes in, no toolkit.
#include <cstdint>

constexpr uint32_t IEWMF_PLACEABLE_KEY = 0x9AC6CDD7u;
constexpr int64_t IEWMF_PLACEABLE_SIZE = 22;
constexpr int64_t IEWMF_HEADER_SIZE = 18;

// The placeable header, field by field (little-endian, 22 bytes).
struct TIEWmfPlaceableHeader {
  uint32_t Key = 0;
  uint16_t Handle = 0;                              // 0 in a file
  int16_t Left = 0, Top = 0, Right = 0, Bottom = 0; // the picture's box, Inch units to the inch
  uint16_t Inch = 0;                                // 0: none given
  uint32_t Reserved = 0;
  uint16_t Checksum = 0;
  // Checksum is the XOR of the ten 16-bit words before it. No file was ever refused for a wrong
  // one, so a mismatch is told here and refuses nothing.
  bool ChecksumValid = false;
};

// The standard header (little-endian, 18 bytes).
struct TIEWmfStandardHeader {
  uint16_t Type = 0;       // 1 in memory, 2 on disk
  uint16_t HeaderSize = 0; // in 16-bit words: 9
  uint16_t Version = 0;    // 0x0100 or 0x0300
  uint32_t Size = 0;       // of the whole metafile, in 16-bit words
  uint16_t NumberOfObjects = 0;
  uint32_t MaxRecord = 0;       // the largest record, in 16-bit words
  uint16_t NumberOfMembers = 0; // unused, 0
};

struct TIEWmfHeader {
  bool Placeable = false; // the key and all 22 bytes of the placeable header are there
  TIEWmfPlaceableHeader PlaceableHeader;
  bool HasHeader = false;   // all 18 bytes of the standard header are there
  int64_t HeaderOffset = 0; // 22 after a placeable header, else 0
  TIEWmfStandardHeader Header;

  // The standard header is there and names a WMF: type 1 or 2, size 9, version 0x0100 or 0x0300.
  bool Valid() const;
  int64_t RecordsOffset() const { return HeaderOffset + IEWMF_HEADER_SIZE; }
};

// Reads the headers of Data[0, Size) into Header (reset first) and answers Header.Valid(). The
// fields that are there are read either way: a placeable header followed by no valid standard
// header is Placeable but not Valid. Never reads outside Data; Data may be null when Size is 0.
bool IEReadWmfHeader(const uint8_t* Data, int64_t Size, TIEWmfHeader& Header);

// The window a WMF sets with its records (the last SetWindowOrg and SetWindowExt): where a file
// without a placeable header keeps its extent. Zero when it sets none.
struct TIEWmfWindow {
  int32_t OrgX = 0, OrgY = 0, ExtX = 0, ExtY = 0;
};
// Walks the records from Header.RecordsOffset() up to the end record, a record too small to be
// one, or the end of Data; a record cut short by the end sets nothing.
TIEWmfWindow IEReadWmfWindow(const uint8_t* Data, int64_t Size, const TIEWmfHeader& Header);

// Whether the WMF player can be given Data[0, Size). It sizes its record buffer by the header's
// largest-record field and reads records into it, so that field must fit in the file and no record
// may be larger than it or run past the end. The bitmap of a record that carries one must start
// with a bitmap header of a size bitmap formats define (12, 40, 52, 56, 64, 108 or 124 bytes),
// name a compression a header of that size allows, and hold the colours and rows it announces
// (packed pixels: at most 2^24 of them): the player allocates and walks what the header names.
bool IEWmfPlayable(const uint8_t* Data, int64_t Size, const TIEWmfHeader& Header);
