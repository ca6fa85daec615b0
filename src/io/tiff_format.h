#pragma once
// The records of TIFF structures (files, EXIF blocks, maker notes) and the tag numbers the codec
// reads. Shared by the TIFF codec, the CCITT and LZW codecs' users and the EXIF blocks.
//
// Stored layouts are read and written field by field in the structure's byte order; the records
// below are the values after reading, in host order.
#include <cstdint>

// Field types of a directory entry. Types 14 to 18 (BigTIFF's LONG8, SLONG8, IFD8 and two
// unofficial ones) occur only as numbers.
enum TIETagType : int {
  ttUnknown = 0,
  ttByte = 1,
  ttAscii = 2,
  ttShort = 3,
  ttLong = 4,
  ttRational = 5,
  ttSByte = 6,
  ttUndefined = 7,
  ttSShort = 8,
  ttSLong = 9,
  ttSRational = 10,
  ttFloat = 11,
  ttDouble = 12,
  ttLongOffset = 13
};

constexpr uint16_t IETIFF_II = 0x4949; // "II", little-endian
constexpr uint16_t IETIFF_MM = 0x4D4D; // "MM", big-endian
constexpr uint16_t IETIFF_VERSION = 42;
constexpr uint16_t IETIFF_BIGVERSION = 43;

// The 8-byte header of a classic structure.
struct TTIFFHeader {
  uint16_t Id = 0;     // IETIFF_II or IETIFF_MM
  uint16_t Ver = 0;    // 42
  uint32_t PosIFD = 0; // offset of the first directory
};

// One entry as the directory writer keeps it (host order; DataPos holds the value itself when it
// fits in 4 bytes, low bytes first).
struct TTIFFTAG {
  uint16_t IdTag = 0;
  uint16_t DataType = 0;
  int32_t DataNum = 0;
  uint32_t DataPos = 0;
};

constexpr int32_t IETIFF_ENTRY_SIZE = 12;
constexpr int32_t IETIFF_BIGENTRY_SIZE = 20;

// ---- Tag numbers ----
enum : uint16_t {
  IETAG_NewSubfileType = 254,
  IETAG_ImageWidth = 256,
  IETAG_ImageLength = 257,
  IETAG_BitsPerSample = 258,
  IETAG_Compression = 259,
  IETAG_Photometric = 262,
  IETAG_FillOrder = 266,
  IETAG_DocumentName = 269,
  IETAG_ImageDescription = 270,
  IETAG_Make = 271,
  IETAG_Model = 272,
  IETAG_StripOffsets = 273,
  IETAG_Orientation = 274,
  IETAG_SamplesPerPixel = 277,
  IETAG_RowsPerStrip = 278,
  IETAG_StripByteCounts = 279,
  IETAG_XResolution = 282,
  IETAG_YResolution = 283,
  IETAG_PlanarConfiguration = 284,
  IETAG_PageName = 285,
  IETAG_XPosition = 286,
  IETAG_YPosition = 287,
  IETAG_T4Options = 292,
  IETAG_T6Options = 293,
  IETAG_ResolutionUnit = 296,
  IETAG_PageNumber = 297,
  IETAG_TransferFunction = 301,
  IETAG_Software = 305,
  IETAG_DateTime = 306,
  IETAG_Artist = 315,
  IETAG_Predictor = 317,
  IETAG_WhitePoint = 318,
  IETAG_PrimaryChromaticities = 319,
  IETAG_ColorMap = 320,
  IETAG_TileWidth = 322,
  IETAG_TileLength = 323,
  IETAG_TileOffsets = 324,
  IETAG_TileByteCounts = 325,
  IETAG_SubIFDs = 330,
  IETAG_ExtraSamples = 338,
  IETAG_SampleFormat = 339,
  IETAG_JPEGTables = 347,
  IETAG_JPEGProc = 512,
  IETAG_JPEGInterchangeFormat = 513,
  IETAG_JPEGInterchangeFormatLength = 514,
  IETAG_JPEGRestartInterval = 515,
  IETAG_JPEGLosslessPredictors = 517,
  IETAG_JPEGPointTransforms = 518,
  IETAG_JPEGQTables = 519,
  IETAG_JPEGDCTables = 520,
  IETAG_JPEGACTables = 521,
  IETAG_YCbCrCoefficients = 529,
  IETAG_YCbCrSubSampling = 530,
  IETAG_YCbCrPositioning = 531,
  IETAG_ReferenceBlackWhite = 532,
  IETAG_XMP = 700,
  IETAG_XPRating = 18246,
  IETAG_ImagingAnnot = 32932,
  IETAG_Copyright = 33432,
  IETAG_IPTC = 33723,
  IETAG_Photoshop = 34377,
  IETAG_ExifIFD = 34665,
  IETAG_ICCProfile = 34675,
  IETAG_GPSIFD = 34853,
  IETAG_TIFFEPStandardID = 37398,
  IETAG_MakerNote = 37500,
  IETAG_UserComment = 37510,
  IETAG_PhotoshopSourceData = 37724,
  IETAG_XPTitle = 40091,
  IETAG_XPComment = 40092,
  IETAG_XPAuthor = 40093,
  IETAG_XPKeywords = 40094,
  IETAG_XPSubject = 40095,
  IETAG_InteropIFD = 40965,
  IETAG_DNGVersion = 50706
};
