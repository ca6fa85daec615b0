#pragma once
// TIETextLayer: text in a frame shape. Plain text is drawn by the canvas's text engine; formatted
// text is kept as RTF (our subset, layers/rtf_text.h) and laid out by a rich-edit control, turned
// only in quarter turns. The layer can size itself to its text and load text files.
#include <cstdint>
#include <memory>
#include <string>

#include "bitmap/ie_canvas.h"
#include "core/defs.h"
#include "core/settings_types.h"
#include "layers/layer.h"

class TIERichEdit;
struct TIERtfDocument;
class TIECanvas;

class TIETextLayer : public TIELayer {
public:
  explicit TIETextLayer(TVevozAdView* Owner);
  ~TIETextLayer() override;

  // ---- Text ----
  const std::string& Text() const { return fText; }
  // Clears RichText: the layer becomes plain.
  void SetText(const std::string& Value);
  const std::string& RichText() const { return fRichText; }
  // Damaged RTF raises EIEException and leaves both texts as they were; Text becomes its plain text.
  void SetRichText(const std::string& Value);
  bool EnableFormatting() const { return fEnableFormatting; }
  void SetEnableFormatting(bool Value);
  // Formatting on, rich text present and the layer not showing a measurement.
  bool IsFormatted() const;

  // ---- Frame and layout ----
  TIEShape BorderShape() const { return fBorderShape; }
  void SetBorderShape(TIEShape Value);
  bool AutoSize() const { return fAutoSize; }
  void SetAutoSize(bool Value);
  bool ReadOnly() const { return fReadOnly; }
  void SetReadOnly(bool Value);
  bool WordWrap() const { return fWordWrap; }
  void SetWordWrap(bool Value);
  TIEAlignment Alignment() const { return fAlignment; }
  void SetAlignment(TIEAlignment Value);
  TIELayout Layout() const { return fLayout; }
  void SetLayout(TIELayout Value);
  TIETextOverflow TextOverflow() const { return fTextOverflow; }
  void SetTextOverflow(TIETextOverflow Value);
  // Fractions 0..1 of the size; values outside are ignored.
  double HorzMargin() const { return fHorzMargin; }
  void SetHorzMargin(double Value);
  double VertMargin() const { return fVertMargin; }
  void SetVertMargin(double Value);
  double BorderRotate() const { return fBorderRotate; }
  void SetBorderRotate(double Value);
  // Text shift as fractions of the drawn width and height.
  double TextOffsetX() const { return fTextOffsetX; }
  void SetTextOffsetX(double Value);
  double TextOffsetY() const { return fTextOffsetY; }
  void SetTextOffsetY(double Value);
  void SetBorderWidth(int32_t v) override;

  // ---- Font and text styling (the layer's own; changes through them are seen by NotifyFontChange) ----
  TFont* Font() const { return fFont.get(); }
  // Copies Value into the layer's font.
  void SetFont(const TFont* Value);
  TIECanvasTextStyling* TextStyling() const { return fTextStyling.get(); }
  void SetTextStyling(const TIECanvasTextStyling* Value);
  // To be called after changing the font or the styling in place.
  void NotifyFontChange();

  // Font height of the last drawing at scale 1; 0 after a size-to-text pass.
  int32_t TextDrawFontHeight() const { return fTextDrawFontH; }
  // Where the text was drawn, relative to the layer.
  TPoint TextDrawPos() const { return fTextDrawPos; }

  // ---- Operations ----
  // Sizes the layer to its text (at least 10 x 10); EnlargeOnly never shrinks it.
  void SizeToText(bool EnlargeOnly);
  // Opens the owner view's in-place editor on this layer.
  void ActivateEditor();
  // ".rtf": formatted text; ".doc"/".docx": EIEException "Cannot load Word document: <name>: <why>"
  // (the reader's or the converter's reason);
  // anything else: plain text lines ("Cannot load text file: <name>" when it gives no text). The
  // layer keeps its text on failure.
  void LoadTextFromFile(const std::string& FileName);
  // The hidden control that lays out the rich text (made on first use).
  TIERichEdit* RichEditor();

  // Lays out the rich text in the box (X1, Y1)-(X2, Y2) at scale SX, SY: the frame is drawn on
  // Canvas for Purpose 0 or 1 (2 measures only). Answers the size the box needs or fills and,
  // through TextRect, where the text goes.
  TSize DrawTextInBox(TIECanvas* Canvas, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, double SX, double SY,
                      double AspectRatio, uint8_t Purpose, TRect& TextRect);

  void RenderLayerBitmap(std::unique_ptr<TIEBitmap>& Dest, int32_t CreateWidth, int32_t CreateHeight,
                         bool FastOutput, bool EnableAlpha, bool UseDisplayAR, uint8_t Purpose,
                         bool EnlargeOnly) override;
  void CopyToBitmap(std::unique_ptr<TIEBitmap>& Dest, int32_t CreateWidth, int32_t CreateHeight, bool EnableAlpha,
                    bool UseDisplayAR) override;
  // The frame as its shape element, then the text (turned by Rotate, formatted text by its
  // quarter turns), inside the layer's link when it has one.
  std::string GetAsSVG() override;
  bool AddToPDF(TIEPDFBuilder* Dest) override;
  // The colour an inner shadow of one pixel blends into the drawn edges (clNone: none).
  TColor EdgeSmoothingColor() const override;
  std::string GetDescription() const override;
  bool SupportsFeature(TIELayerFeatures Feature) const override;
  double PreferredAspectRatio() const override;

protected:
  // The record's text part: texts, frame, font, layout, margins, offsets. Older versions lack
  // fields the layer then keeps; versions 8000 to 10100 carry the ruler mode and units here.
  void SaveKindPart(TStream* Stream, bool MetaOnly, int32_t CompressionFormat) override;
  TIEKindPartRead LoadKindPart(TStream* Stream, int32_t Version) override;
  void SetKindDefaults() override;
  void AssignKind(TIELayer* Source) override;
  void SwapKind(TIELayer* Other) override;

private:
  // After a change of text, font, frame or margins: the size follows the text with AutoSize.
  void Resize();
  // The text shown: Text, or the measurement with a ruler label.
  std::string ShownText() const;
  // The ratio the frame keeps (0: free).
  double FrameAspectRatio() const;
  void PrepareDest(std::unique_ptr<TIEBitmap>& Dest, int32_t W, int32_t H, bool EnableAlpha);
  void FinishDest(TIEBitmap* Dest, bool EnableAlpha);
  void SetMeasuredSize(int32_t W, int32_t H, bool EnlargeOnly);
  void RenderPlain(std::unique_ptr<TIEBitmap>& Dest, int32_t W, int32_t H, bool FastOutput, bool EnableAlpha,
                   bool UseDisplayAR, uint8_t Purpose, bool EnlargeOnly);
  void RenderFormatted(const TIERtfDocument& Doc, std::unique_ptr<TIEBitmap>& Dest, int32_t W, int32_t H,
                       bool EnableAlpha, bool UseDisplayAR, uint8_t Purpose, bool EnlargeOnly);
  void DoBeforeDrawLayer(TIEBitmap* Bitmap);

  std::string fText;
  std::string fRichText;
  bool fEnableFormatting = false;
  std::unique_ptr<TIERichEdit> fRichEditor;
  bool fAutoSize = false;
  TIEShape fBorderShape = iesRectangle;
  TIEAlignment fAlignment = iejLeft;
  TIELayout fLayout = ielTop;
  bool fReadOnly = false;
  TIETextOverflow fTextOverflow = ieoTruncate;
  bool fWordWrap = true;
  double fHorzMargin = 0, fVertMargin = 0;
  double fBorderRotate = 0;
  double fTextOffsetX = 0, fTextOffsetY = 0;
  TPoint fTextDrawPos{0, 0};
  int32_t fTextDrawFontH = 0;
};
