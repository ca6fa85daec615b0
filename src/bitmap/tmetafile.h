#pragma once
// TMetafile: a plain metafile object (WMF, placeable WMF or EMF) the way a desktop toolkit keeps
// one: its bytes, a size in pixels that the holder may change (the size it is drawn at), and its
// frame in 0.01 mm. It plays through the drawing layer without antialiasing, scaled into a
// rectangle of any canvas (a DIB's rows canvas included). It holds one reference on the drawing
// layer while it lives.
#include <cstdint>
#include <string>
#include <vector>

#include "bitmap/metafile.h"
#include "platform/gui/gdiplus.h"
#include "platform/rtl/object.h"
#include "platform/rtl/types.h"

class TCanvas;
class TStream;

class TMetafile : public TObject {
public:
  TMetafile();
  ~TMetafile() override;
  TMetafile(const TMetafile&) = delete;
  TMetafile& operator=(const TMetafile&) = delete;

  // Each load replaces the content. Bytes that are not a metafile (or are cut before the header
  // ends) raise EIEException and leave the object empty; so does a file that cannot be read.
  // The stream is read from its position to the end. FileName is UTF-8.
  void LoadFromFile(const std::string& FileName);
  void LoadFromStream(TStream* Stream);
  void LoadFromBytes(const uint8_t* Data, int64_t Size);
  void Clear();

  bool Empty() const { return fHandle == nullptr; }
  // True for an enhanced metafile (EMF), False for a WMF (placeable or plain) or while empty.
  bool Enhanced() const { return fHeader.Type_ >= 3; }
  // The size it is drawn at, in pixels: the metafile's own size after a load, 0 x 0 while empty.
  int32_t Width() const { return fWidth; }
  int32_t Height() const { return fHeight; }
  void SetWidth(int32_t Value) { fWidth = Value; }
  void SetHeight(int32_t Value) { fHeight = Value; }
  // The frame in 0.01 mm (from the EMF header's frame, else from the size and resolution).
  int32_t MMWidth() const { return fMMWidth; }
  int32_t MMHeight() const { return fMMHeight; }
  // The bytes as loaded (empty while empty).
  const std::vector<uint8_t>& Bytes() const { return fBytes; }
  const TIEMetafileHeader& Header() const { return fHeader; }

  // Plays the metafile scaled into Rect of Canvas. False (nothing drawn) when empty, when the
  // drawing layer is off or when its player cannot play these bytes; raises EIENotAvailable when
  // the metafile players cannot be loaded.
  bool Draw(TCanvas* Canvas, const TRect& Rect) const;

private:
  void TakeImage(GpImage* Image);

  GpImage* fHandle = nullptr;
  std::vector<uint8_t> fBytes;
  TIEMetafileHeader fHeader;
  int32_t fWidth = 0, fHeight = 0, fMMWidth = 0, fMMHeight = 0;
};
