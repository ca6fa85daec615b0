// The text layer's part of the layer record.
#include <string>

#include "core/stream_io.h"
#include "layers/layer_record.h"
#include "layers/text_layer.h"
#include "platform/gui/graphics.h"
#include "platform/rtl/streams.h"

// The order and width of these writes are the record format, and LoadKindPart reads the fields
// back in the same order. What is written matches the branches LoadKindPart takes from version
// 10101 on, where the part holds no ruler fields.
void TIETextLayer::SaveKindPart(TStream* Stream, bool, int32_t) {
  IESaveUnicodeStringToStream(Stream, fText);
  IESaveUnicodeStringToStream(Stream, fRichText);
  IELayerWriteU8(Stream, fEnableFormatting);
  IELayerWriteU8(Stream, uint8_t(fBorderShape));
  IESaveFontToStream(Stream, fFont->Desc());
  IELayerWriteU8(Stream, fAutoSize);
  IELayerWriteU8(Stream, fReadOnly);
  IELayerWriteU8(Stream, uint8_t(fAlignment));
  IELayerWriteU8(Stream, uint8_t(fLayout));
  IELayerWriteU8(Stream, fWordWrap);
  IELayerWriteF64(Stream, fHorzMargin);
  IELayerWriteF64(Stream, fVertMargin);
  IELayerWriteU8(Stream, uint8_t(fTextOverflow));
  IELayerWriteF64(Stream, fBorderRotate);
  IELayerWriteF64(Stream, fTextOffsetX);
  IELayerWriteF64(Stream, fTextOffsetY);
}

TIELayer::TIEKindPartRead TIETextLayer::LoadKindPart(TStream* Stream, int32_t v) {
  // Everything is read before the layer changes: a damaged part or record size leaves the text as
  // it was.
  std::string text, rich;
  // Before version 8006 the record has neither rich text nor the flag, so loading one sets the
  // layer to plain text instead of keeping its old rich text.
  bool formatting = false;
  IELoadUnicodeStringFromStream(Stream, text);
  if (v >= 8006) {
    IELoadUnicodeStringFromStream(Stream, rich);
    formatting = IELayerReadBool(Stream);
  }
  const auto shape = TIEShape(IELayerReadEnum(Stream, IEShapeCount, "border shape"));
  TIEFontDesc font;
  IELoadFontFromStream(Stream, font);
  const bool autoSize = IELayerReadBool(Stream);
  const bool readOnly = IELayerReadBool(Stream);
  const auto alignment = TIEAlignment(IELayerReadEnum(Stream, iejJustify + 1, "alignment"));
  const auto layout = TIELayout(IELayerReadEnum(Stream, ielCenter + 1, "layout"));
  // These start from the layer's present values, so a field that the record's version lacks is
  // assigned back unchanged by the returned function.
  bool wordWrap = fWordWrap;
  double horzMargin = fHorzMargin, vertMargin = fVertMargin;
  TIETextOverflow overflow = fTextOverflow;
  if (v >= 8000) {
    wordWrap = IELayerReadBool(Stream);
    horzMargin = IELayerReadF64(Stream);
    vertMargin = IELayerReadF64(Stream);
    overflow = TIETextOverflow(IELayerReadEnum(Stream, ieoHide + 1, "text overflow"));
  }
  TIERulerMode rulerMode = fRulerMode;
  TIEUnits rulerUnits = fRulerUnits;
  if (v >= 8000 && v < 10101) {
    // Any nonzero byte gives iermLabel.
    rulerMode = IELayerReadU8(Stream) != 0 ? iermLabel : iermNone;
    rulerUnits = TIEUnits(IELayerReadEnum(Stream, ieuMiles + 1, "ruler units"));
  }
  // A version 9000 record, for example, supplies the rotation here but leaves both offsets as they
  // are.
  double borderRotate = fBorderRotate, offsetX = fTextOffsetX, offsetY = fTextOffsetY;
  if (v >= 8002) borderRotate = IELayerReadF64(Stream);
  if (v >= 9025) {
    offsetX = IELayerReadF64(Stream);
    offsetY = IELayerReadF64(Stream);
  }
  // The locals are captured by copy because they are gone when the function runs. The layer is
  // captured by pointer and must still exist then.
  return {[=, this] {
    fText = text;
    fRichText = rich;
    fEnableFormatting = formatting;
    fBorderShape = shape;
    fFont->Assign(font);
    fAutoSize = autoSize;
    fReadOnly = readOnly;
    fAlignment = alignment;
    fLayout = layout;
    fWordWrap = wordWrap;
    fHorzMargin = horzMargin;
    fVertMargin = vertMargin;
    fTextOverflow = overflow;
    fRulerMode = rulerMode;
    fRulerUnits = rulerUnits;
    fBorderRotate = borderRotate;
    fTextOffsetX = offsetX;
    fTextOffsetY = offsetY;
    // The fields are assigned directly, so the cached drawing has to be marked stale here.
    fLayerCacheValid = false;
  }};
}
