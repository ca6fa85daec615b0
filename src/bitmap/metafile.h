#pragma once
// TIEMetafile: a Windows metafile (WMF, placeable WMF, EMF, EMF+) opened from a file or a stream,
// with its header; TIECanvas::Draw plays it. The header is read by our own parser from the bytes;
// playback belongs to the antialiased drawing layer. A metafile holds one reference on that layer
// while it lives; without it (UseGDIPlus False) or for bytes that are not a metafile, the handle
// is null and the header all zero, so Width and Height are 0.
#include <cstdint>
#include <string>

#include "platform/gui/gdiplus.h"
#include "platform/rtl/object.h"

class TStream;

// The enhanced-metafile header record (108 bytes), field by field.
struct TIEEnhMetaHeader {
  uint32_t iType = 0, nSize = 0;
  int32_t rclBounds[4] = {}; // left, top, right, bottom in device pixels, inclusive
  int32_t rclFrame[4] = {};  // the same in 0.01 mm
  uint32_t dSignature = 0, nVersion = 0, nBytes = 0, nRecords = 0;
  uint16_t nHandles = 0, sReserved = 0;
  uint32_t nDescription = 0, offDescription = 0, nPalEntries = 0;
  int32_t szlDevice[2] = {};
  int32_t szlMillimeters[2] = {};
  uint32_t cbPixelFormat = 0, offPixelFormat = 0, bOpenGL = 0;
  int32_t szlMicrometers[2] = {};
};

// The metafile header (148 bytes when stored).
struct TIEMetafileHeader {
  uint32_t Type_ = 0; // 0 invalid, 1 WMF, 2 placeable WMF, 3 EMF, 4 EMF+ only, 5 EMF+ dual
  uint32_t Size = 0;
  uint32_t Version = 0;
  uint32_t EmfPlusFlags = 0;
  float DpiX = 0, DpiY = 0;
  int32_t X = 0, Y = 0, Width = 0, Height = 0;
  TIEEnhMetaHeader Header;
};

// Reads the header of the metafile in Data. False (and a zero header) for anything that is not a
// metafile or is cut short before its header ends. Never reads outside Data.
bool IEReadMetafileHeader(const uint8_t* Data, int64_t Size, TIEMetafileHeader& Header);

class TIEMetafile : public TObject {
public:
  // FileName is UTF-8.
  explicit TIEMetafile(const std::string& FileName);
  // Reads Stream from its position to the end (the stream is not kept).
  explicit TIEMetafile(TStream* Stream);
  ~TIEMetafile() override;

  void ReadHeader();
  const TIEMetafileHeader& Header() const { return fHeader; }
  int32_t Width() const { return fHeader.Width; }
  int32_t Height() const { return fHeader.Height; }
  bool IsWmf() const { return fHeader.Type_ == 1 || fHeader.Type_ == 2; }
  bool IsEmf() const { return fHeader.Type_ == 3; }
  bool IsEmfPlus() const { return fHeader.Type_ >= 4; }
  bool IsEmfPlusDual() const { return fHeader.Type_ == 5; }
  // The metafile image of the drawing layer (nullptr when none).
  GpImage* Handle() const { return fHandle; }

private:
  GpImage* fHandle = nullptr;
  TIEMetafileHeader fHeader;
};
