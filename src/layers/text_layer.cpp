/*
 * Draws, measures, loads and exports a text box layer, which is a frame with either plain text or
 * RTF inside. Setters store a value and report the change, and those that affect the text's size
 * go through Resize, which measures again when auto-size is on. RenderLayerBitmap sends plain text
 * to RenderPlain and readable RTF to RenderFormatted, which lays the text out unturned and then
 * turns the bitmap by quarter turns. Purpose 2 on this path measures and changes the layer's size,
 * while 3 stops before the bitmap is finished. RTF goes through one editor object per layer, which
 * must hold the font and document before DrawTextInBox asks it for sizes. fText always holds a
 * plain copy for SVG, descriptions and the fallback when the RTF does not read.
 */
#include "layers/text_layer.h"

#include <algorithm>
#include <cmath>

#include "bitmap/bitmap.h"
#include "bitmap/draw_engines.h"
#include "core/color_helpers.h"
#include "bitmap/point_list.h"
#include "bitmap/shapes.h"
#include "core/file_helpers.h"
#include "core/geometry.h"
#include "core/message_words_ids.h"
#include "core/settings.h"
#include "platform/gui/rtf_text.h"
#include "layers/svg_export.h"
#include "layers/word_document.h"
#include "platform/gui/graphics.h"
#include "platform/gui/rich_edit.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/rounding.h"
#include "platform/rtl/string_list.h"
#include "view/layer_owner.h"

namespace {

int32_t RoundInt(double v) { return int32_t(IERound(v)); }

bool HasFill(TColor c) { return c != clNone; }

// The layer's text file, read whole; empty when it cannot be read.
std::string ReadWholeFile(const std::string& FileName) {
  TStringList list;
  list.LoadFromFile(FileName);
  std::string s;
  // Lines are joined again with CR LF, whatever line ends the file had, and the last line gets one
  // too. A file without lines gives an empty string, which LoadTextFromFile treats as a failed
  // load.
  for (int32_t i = 0; i < list.Count(); ++i) s += list.Strings(i) + "\r\n";
  return s;
}

// Reads in binary mode, so the bytes reach the RTF reader untranslated. A file that does not open
// gives an empty string, not an exception.
std::string ReadBytes(const std::string& FileName) {
  FILE* f = std::fopen(FileName.c_str(), "rb");
  if (!f) return {};
  std::string s;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  std::fclose(f);
  return s;
}

// Over a transparent or white destination, the text painted by Paint on white and on black gives
// its coverage and colour; that is composed over Dest (its alpha included for ie32RGB).
template <typename F>
void ComposeText(TIEBitmap* Dest, F&& Paint) {
  // Paint runs twice, so it must draw exactly the same thing both times; any difference would be
  // taken for transparency.
  const int32_t w = Dest->Width(), h = Dest->Height();
  if (w < 1 || h < 1) return;
  TIEBitmap onWhite, onBlack;
  onWhite.Allocate(w, h, ie24RGB);
  onBlack.Allocate(w, h, ie24RGB);
  onWhite.Fill(double(clWhite));
  onBlack.Fill(double(clBlack));
  Paint(onWhite.Canvas());
  Paint(onBlack.Canvas());
  const bool rgba = Dest->PixelFormat() == ie32RGB;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const TRGB a = onWhite.GetPixels_ie24RGB(x, y), b = onBlack.GetPixels_ie24RGB(x, y);
      // An untouched pixel is 255 on white and 0 on black, so its spread is 255 and its cover 0.
      // Solid text looks the same on both, which gives spread 0 and cover 255. Black text at half
      // strength reads 127 and 0, hence cover 128. The widest channel decides, so smoothing that
      // differs by channel yields the lowest of the three coverages.
      const int spread = std::max({int(a.r) - b.r, int(a.g) - b.g, int(a.b) - b.b, 0});
      const int cover = 255 - std::min(spread, 255);
      if (cover == 0) continue;
      // The value seen on black already contains the coverage, so it must not be multiplied by it
      // again. With 100 on black, cover 128 and white beneath: (100 * 255 + 255 * 127 + 127) / 255
      // = 227.
      auto mix = [&](uint8_t textOnBlack, uint8_t under) {
        // textOnBlack = colour x coverage; over: colour x coverage + under x (1 - coverage).
        return uint8_t(std::clamp((textOnBlack * 255 + under * (255 - cover) + 127) / 255, 0, 255));
      };
      if (rgba) {
        TRGBA d = Dest->GetPixels_ie32RGB(x, y);
        const int da = d.a;
        // Text adds to the alpha already there: cover 128 over alpha 0 gives 128, over alpha 255
        // it gives 128 + 127 = 255.
        const int oa = cover + da * (255 - cover) / 255;
        auto over = [&](uint8_t textOnBlack, uint8_t under) {
          if (oa == 0) return uint8_t(0);
          // The sum is weighted by alpha, so it is divided by the new alpha to store a plain
          // colour. White text at cover 128 over a fully transparent pixel gives 128 * 255 / 128 =
          // 255: the hidden colour beneath does not tint the text.
          const int premul = textOnBlack + under * da * (255 - cover) / (255 * 255);
          return uint8_t(std::clamp(premul * 255 / oa, 0, 255));
        };
        d = TRGBA{over(b.b, d.b), over(b.g, d.g), over(b.r, d.r), uint8_t(oa)};
        Dest->SetPixels_ie32RGB(x, y, d);
      } else {
        const TRGB d = Dest->GetPixels_ie24RGB(x, y);
        Dest->SetPixels_ie24RGB(x, y, TRGB{mix(b.b, d.b), mix(b.g, d.g), mix(b.r, d.r)});
      }
    }
}

// Turns an ie24RGB bitmap (and its alpha channel) by Q quarter turns counter-clockwise. Exact
// pixel moves: the text must come out as laid out, only turned.
void QuarterTurn(TIEBitmap* B, int32_t Q) {
  // Masking brings any turn count into 0..3, negative ones too: -1 becomes 3, one turn clockwise.
  Q &= 3;
  if (Q == 0) return;
  const int32_t w = B->Width(), h = B->Height();
  const int32_t nw = Q == 2 ? w : h, nh = Q == 2 ? h : w;
  // Maps a pixel of the turned bitmap back to the one it comes from. For one turn of a 4 x 2
  // bitmap, (0, 0) takes (3, 0): the top right corner moves to the top left, which is
  // counter-clockwise.
  auto source = [&](int32_t x, int32_t y) {
    switch (Q) {
      case 1: return TPoint{w - 1 - y, x};
      case 2: return TPoint{w - 1 - x, h - 1 - y};
      default: return TPoint{y, h - 1 - x};
    }
  };
  // The pixels go through a copy and back into B's own storage: B keeps its canvas, which
  // (once made) does not follow an Assign or Rotate of a bitmap that changes its shape.
  TIEBitmap copy;
  copy.Allocate(w, h, ie24RGB);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) copy.SetPixels_ie24RGB(x, y, B->GetPixels_ie24RGB(x, y));
  const bool alpha = B->HasAlphaChannel();
  if (alpha) {
    TIEBitmap* a = B->AlphaChannel();
    TIEBitmap* ca = copy.AlphaChannel();
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) ca->SetPixels_ie8(x, y, a->GetPixels_ie8(x, y));
  }
  // From here on B has its new shape, so pixels may be read only from the copy. For odd turns the
  // sides are exchanged.
  B->Allocate(nw, nh, ie24RGB);
  for (int32_t y = 0; y < nh; ++y)
    for (int32_t x = 0; x < nw; ++x) {
      const TPoint p = source(x, y);
      B->SetPixels_ie24RGB(x, y, copy.GetPixels_ie24RGB(p.X, p.Y));
    }
  if (alpha) {
    TIEBitmap* a = B->AlphaChannel();
    TIEBitmap* ca = copy.AlphaChannel();
    for (int32_t y = 0; y < nh; ++y)
      for (int32_t x = 0; x < nw; ++x) {
        const TPoint p = source(x, y);
        a->SetPixels_ie8(x, y, ca->GetPixels_ie8(p.X, p.Y));
      }
  }
}

} // namespace

TIETextLayer::TIETextLayer(TVevozAdView* Owner) : TIELayer(Owner) {
  // Holds back NotifyFontChange while the font and defaults are set up, so that a half-built layer
  // is not measured.
  fUpdating = true;
  fKind = ielkText;
  // Made before the defaults are set, since SetKindDefaults uses fFont without a null check.
  fFont = std::make_unique<TFont>();
  fFont->OnChange = [this](TObject*) { NotifyFontChange(); };
  fTextStyling->OnSizeChange = [this](TObject*) { NotifyFontChange(); };
  SetDefaults();
  fResizedWidth = fResizedHeight = 100;
  fUpdating = false;
}

// Both handlers capture this layer. They are cleared first, so a change raised while the members
// and the base are torn down cannot call into a destroyed text layer.
TIETextLayer::~TIETextLayer() {
  if (fFont) fFont->OnChange = nullptr;
  if (fTextStyling) fTextStyling->OnSizeChange = nullptr;
}

void TIETextLayer::SetKindDefaults() {
  // The old flag is restored, not simply cleared, because the constructor has already set it and
  // needs it to stay on. Without the flag, every font setter below could trigger a layer change
  // and a measurement.
  const bool updating = fUpdating;
  fUpdating = true;
  fFont->SetName("Arial");
  fFont->SetSize(14);
  fFont->SetColor(clBlack);
  fFont->SetStyle(TFontStyles());
  fFont->SetCharset(DEFAULT_CHARSET);
  fUpdating = updating;
  // The fields are written directly, not through their setters, so nothing is reported or resized
  // from here.
  fBorderColor = clNone;
  fBorderWidth = 1;
  fFillColor = fFillColor2 = clNone;
  fFillGradient = gpgVertical;
  fBorderShape = iesRectangle;
  fBorderRotate = 0;
  fText = IEGlobalSettings()->DefaultLayerText();
  fRichText.clear();
  fEnableFormatting = IEGlobalSettings()->DefaultLayerEnableFormatting();
  fAutoSize = fReadOnly = false;
  fAlignment = iejLeft;
  fLayout = ielTop;
  fTextOverflow = ieoTruncate;
  fWordWrap = true;
  fHorzMargin = fVertMargin = 0;
  fTextOffsetX = fTextOffsetY = 0;
  fResizedWidth = fResizedHeight = 100;
  fTextDrawPos = TPoint{0, 0};
}

// ---- Setters ----

void TIETextLayer::Resize() {
  if (fAutoSize) SizeToText(false);
}

// Reached from the font's and the styling's own change events as well as from the setters. The
// change is reported before the resize.
void TIETextLayer::NotifyFontChange() {
  if (fUpdating) return;
  LayerChange(true, true);
  Resize();
}

// Copies into the layer's own font object, which keeps its change handler. Null or the layer's own
// font copies nothing but still notifies.
void TIETextLayer::SetFont(const TFont* Value) {
  if (Value && Value != fFont.get()) fFont->Assign(Value);
  NotifyFontChange();
}

void TIETextLayer::SetTextStyling(const TIECanvasTextStyling* Value) {
  if (Value && Value != fTextStyling.get()) fTextStyling->Assign(Value);
  NotifyFontChange();
}

void TIETextLayer::SetText(const std::string& Value) {
  if (!SetField(fText, Value, true)) return;
  // Plain text replaces the formatted text: with the RTF gone, IsFormatted is false and fText is
  // what gets drawn. Setting an unchanged text returns above and leaves the RTF in place.
  fRichText.clear();
  Resize();
}

void TIETextLayer::SetRichText(const std::string& Value) {
  if (Value == fRichText) return;
  if (Value.empty()) {
    // fText is kept, so the layer goes on showing the last plain text.
    fRichText.clear();
  } else {
    // Parsed before anything changes: damaged text leaves the layer as it was.
    const TIERtfDocument doc = IEReadRtf(Value);
    fRichText = Value;
    // The plain copy must follow the RTF, because SVG export, the description and the fallback for
    // unreadable RTF use it.
    fText = IERtfPlainText(doc);
    if (fRichEditor) fRichEditor->SetDocument(doc);
  }
  LayerChange(true, true);
  Resize();
}

void TIETextLayer::SetEnableFormatting(bool Value) {
  if (SetField(fEnableFormatting, Value, true)) Resize();
}

void TIETextLayer::SetBorderShape(TIEShape Value) {
  if (SetField(fBorderShape, Value, true)) Resize();
}

void TIETextLayer::SetAutoSize(bool Value) {
  if (SetField(fAutoSize, Value, false)) Resize();
}

void TIETextLayer::SetReadOnly(bool Value) {
  fReadOnly = Value;
  LayerChange(false, true);
}

void TIETextLayer::SetWordWrap(bool Value) {
  fWordWrap = Value;
  LayerChange(false, true);
}

void TIETextLayer::SetAlignment(TIEAlignment Value) {
  fAlignment = Value;
  LayerChange(true, true);
}

void TIETextLayer::SetLayout(TIELayout Value) {
  fLayout = Value;
  LayerChange(true, true);
}

void TIETextLayer::SetTextOverflow(TIETextOverflow Value) {
  fTextOverflow = Value;
  LayerChange(true, true);
}

void TIETextLayer::SetHorzMargin(double Value) {
  // Margins are fractions of the box, 0.1 being a tenth of its width. Values outside 0..1 are
  // ignored and the old margin stays.
  if (Value < 0 || Value > 1) return;
  if (SetField(fHorzMargin, Value, true)) Resize();
}

void TIETextLayer::SetVertMargin(double Value) {
  if (Value < 0 || Value > 1) return;
  if (SetField(fVertMargin, Value, true)) Resize();
}

void TIETextLayer::SetBorderRotate(double Value) { SetField(fBorderRotate, Value, true); }

void TIETextLayer::SetTextOffsetX(double Value) { SetField(fTextOffsetX, Value, true); }

void TIETextLayer::SetTextOffsetY(double Value) { SetField(fTextOffsetY, Value, true); }

void TIETextLayer::SetBorderWidth(int32_t v) {
  TIELayer::SetBorderWidth(v);
  if (!fUpdating) Resize();
}

// RTF can be stored without being shown: switching formatting off or using the layer as a label
// ruler falls back to plain text without losing it.
bool TIETextLayer::IsFormatted() const {
  return fEnableFormatting && !fRichText.empty() && fRulerMode != iermLabel;
}

// ---- Operations ----

TIERichEdit* TIETextLayer::RichEditor() {
  // The editor is made on first use, so layers that never show formatted text do without one.
  if (!fRichEditor) fRichEditor = std::make_unique<TIERichEdit>();
  return fRichEditor.get();
}

// The bitmap is a throwaway. Purpose 2 makes the renderer work out the size the text needs and
// pass it to SetMeasuredSize, which resizes the layer.
void TIETextLayer::SizeToText(bool EnlargeOnly) {
  std::unique_ptr<TIEBitmap> measure;
  RenderLayerBitmap(measure, std::max(1, RoundInt(fResizedWidth)), std::max(1, RoundInt(fResizedHeight)), false,
                    false, false, 2, EnlargeOnly);
}

void TIETextLayer::ActivateEditor() {
  if (fOwner) fOwner->LayersActivateTextEditor(fOwner->IndexOfLayer(this));
}

void TIETextLayer::LoadTextFromFile(const std::string& FileName) {
  if (IEHasFileExt(FileName, ".doc") || IEHasFileExt(FileName, ".docx")) {
    TIERtfDocument doc;
    try {
      // A ".doc" that is a package (Word saves one under that name at times) is read as one.
      if (IEHasFileExt(FileName, ".docx") || IEIsDocxPackage(FileName)) {
        doc = IEReadDocx(FileName);
      } else {
        // Only bare text is read from this kind of file, so the layer's current font is applied to
        // the whole of it.
        TIERtfCharFormat f;
        f.FontName = fFont->Name();
        f.Size = fFont->Size();
        f.Bold = fFont->Style().Contains(fsBold);
        f.Italic = fFont->Style().Contains(fsItalic);
        f.Underline = fFont->Style().Contains(fsUnderline);
        f.StrikeOut = fFont->Style().Contains(fsStrikeOut);
        f.Color = fFont->Color();
        std::string text = IEReadWordDocText(FileName);
        // The converter ends the last paragraph with a line end: no empty paragraph for it.
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        doc = IERtfFromPlainText(text, f);
      }
    } catch (const std::exception& e) {
      // The layer keeps its text; the reader's reason follows the file's name.
      throw EIEException("Cannot load Word document: " + FileName + ": " + e.what());
    }
    // Set after reading succeeded, so a failed load leaves the flag alone, but before SetRichText,
    // whose Resize must already measure the text as formatted.
    fEnableFormatting = true;
    SetRichText(IEWriteRtf(doc));
    return;
  }
  if (IEHasFileExt(FileName, ".rtf")) {
    const std::string rtf = ReadBytes(FileName);
    // Read first: a damaged file raises and the layer keeps its text.
    const TIERtfDocument doc = IEReadRtf(rtf);
    fEnableFormatting = true;
    // What is stored is RTF written anew from the parsed document, not the bytes of the file.
    SetRichText(IEWriteRtf(doc));
    return;
  }
  std::string text;
  try {
    text = ReadWholeFile(FileName);
  } catch (const EIEException&) {
    text.clear();
  }
  // Unreadable and empty files end in the same error, before the layer's text is touched.
  if (text.empty()) throw EIEException("Cannot load text file: " + FileName);
  SetText(text);
}

// ---- Rendering ----

std::string TIETextLayer::ShownText() const {
  // A ruler shows its measure: the box's area.
  if (fRulerMode == iermLabel) return FormatRulerValue(const_cast<TIETextLayer*>(this)->RulerValue(ierDefault), true);
  return fText;
}

// Zero means the frame may take any proportions, as for rulers or an unlocked ratio. Otherwise the
// remembered ratio wins, and the shape's preferred one stands in when none is remembered.
double TIETextLayer::FrameAspectRatio() const {
  if (!fAspectRatioLocked || fRulerMode != iermNone) return 0;
  return fOriginalAspectRatio != 0 ? fOriginalAspectRatio : IEShapePreferredAspectRatio(fBorderShape);
}

double TIETextLayer::PreferredAspectRatio() const {
  return fAspectRatioLocked ? IEShapePreferredAspectRatio(fBorderShape) : 0;
}

// An existing bitmap is reused but its content is replaced. With alpha it starts as fully
// transparent white in ie32RGB, without it as solid white in ie24RGB; ComposeText picks its
// blending by that format.
void TIETextLayer::PrepareDest(std::unique_ptr<TIEBitmap>& Dest, int32_t W, int32_t H, bool EnableAlpha) {
  if (!Dest) Dest = std::make_unique<TIEBitmap>();
  if (EnableAlpha) {
    Dest->Allocate(W, H, ie32RGB);
    Dest->Fill(TRGBA{255, 255, 255, 0});
    Dest->IECanvas()->SetCompositingMode(ieCompositingModeSourceOver, ieCompositingQualityDefault);
  } else {
    Dest->Allocate(W, H, ie24RGB);
    Dest->Fill(double(clWhite));
  }
}

// Must come after the drawing and before QuarterTurn: drawing with alpha works on ie32RGB pixels,
// while QuarterTurn moves ie24RGB pixels and a separate alpha channel.
void TIETextLayer::FinishDest(TIEBitmap* Dest, bool EnableAlpha) {
  if (EnableAlpha)
    Dest->SynchronizeRGBA(true, true);
  else
    Dest->RemoveAlphaChannel(false, TColor(0xFFFFFF));
}

void TIETextLayer::DoBeforeDrawLayer(TIEBitmap* Bitmap) {
  if (fOwner && fOwner->HasBeforeDrawLayer()) fOwner->DoBeforeDrawLayer(Bitmap, LayerIndex());
}

// With EnlargeOnly the box never shrinks: a width of 100 stays when the text needs 80. Otherwise
// the measured size is taken, but at least 10 each way, so an empty text still leaves a box.
void TIETextLayer::SetMeasuredSize(int32_t W, int32_t H, bool EnlargeOnly) {
  fTextDrawFontH = 0;
  if (EnlargeOnly)
    SetSize(true, true, std::max(fResizedWidth, double(W)), std::max(fResizedHeight, double(H)));
  else
    SetSize(true, true, std::max(10, W), std::max(10, H));
}

void TIETextLayer::RenderLayerBitmap(std::unique_ptr<TIEBitmap>& Dest, int32_t CreateWidth, int32_t CreateHeight,
                                     bool FastOutput, bool EnableAlpha, bool UseDisplayAR, uint8_t Purpose,
                                     bool EnlargeOnly) {
  // Fast output drops text smoothing, so it counts only when the global settings allow that
  // effect. The formatted path does not take this flag at all.
  if (!IEGlobalSettings()->LayerFastDrawingEffects().Contains(ieleNoTextSmoothing)) FastOutput = false;
  // A size below 1 stands for the layer's original size.
  const int32_t w = CreateWidth < 1 ? OriginalWidth() : CreateWidth;
  const int32_t h = CreateHeight < 1 ? OriginalHeight() : CreateHeight;
  if (IsFormatted()) {
    // Rich text that no longer reads (a damaged record) shows as its plain text.
    bool readable = true;
    TIERtfDocument doc;
    try {
      doc = IEReadRtf(fRichText);
    } catch (const EIEException&) {
      readable = false;
    }
    if (readable) {
      RenderFormatted(doc, Dest, w, h, EnableAlpha, UseDisplayAR, Purpose, EnlargeOnly);
      return;
    }
  }
  RenderPlain(Dest, w, h, FastOutput, EnableAlpha, UseDisplayAR, Purpose, EnlargeOnly);
}

void TIETextLayer::RenderPlain(std::unique_ptr<TIEBitmap>& Dest, int32_t W, int32_t H, bool FastOutput,
                               bool EnableAlpha, bool UseDisplayAR, uint8_t Purpose, bool EnlargeOnly) {
  // Scale from layer to bitmap: a layer 200 wide drawn into 400 pixels gives 2.
  const double sx = double(W) / Width(), sy = double(H) / Height();
  PrepareDest(Dest, W, H, EnableAlpha);
  TRect box{0, 0, Dest->Width(), Dest->Height()};
  // Fits a box with the layer's proportions into the bitmap, so that a bitmap of another shape
  // does not stretch the text.
  if (UseDisplayAR) box = IEFitImageRect(Width(), Height(), W, H, 0, 0, true, true, true, true, 0, false);
  const std::string text = ShownText();
  TIECanvas* canvas = Dest->IECanvas();
  const bool antiAlias = fAntiAlias && !FastOutput;
  const TIETextBoxResult drawn = IEDrawText(
      canvas, box, text, fTextStyling->Style(fFont.get(), true),
      {.Align = fAlignment,
       .Layout = fLayout,
       .Angle = RoundInt(Rotate()),
       .Overflow = fTextOverflow,
       .WordWrap = fWordWrap,
       .HorzMargin = fHorzMargin,
       .VertMargin = fVertMargin,
       .OffsetX = fTextOffsetX,
       .OffsetY = fTextOffsetY,
       .SizeToText = Purpose == 2,
       .AntiAlias = antiAlias},
      {.Shape = fBorderShape,
       .Rotate = RoundInt(fBorderRotate),
       .AspectRatio = FrameAspectRatio(),
       .Border = {.Color = fBorderColor,
                  .Width = float(fBorderWidth),
                  .AntiAlias = antiAlias,
                  .Transparency = IEFloatToByte255(fFillOpacity)},
       .Fill = {.Color = fFillColor,
                .Color2 = fFillColor2,
                .Gradient = fFillGradient,
                .Transparency = IEFloatToByte255(fFillOpacity)}},
      {.Mode = Purpose,
       .XScale = sx,
       .YScale = sy,
       .ScaleWidths = !fScaleLocking.Contains(ieslBorder),
       .ScaleFont = !fScaleLocking.Contains(ieslFont),
       .CachedShapePoints = &fCachedShapePoints,
       .DrawnPoints = &fDrawnPoints});
  const TSize size = drawn.Size;
  if ((Purpose != 2 && sx == 1) || sy == 1) {
    fTextDrawPos = drawn.TextRect.TopLeft();
    fTextDrawFontH = canvas->Font()->Height();
  }
  if (Purpose == 2) SetMeasuredSize(size.cx, size.cy, EnlargeOnly);
  // Dest stays as drawn, neither finished nor passed to the before-draw event; what remains of use
  // are the recorded points and positions.
  if (Purpose == 3) return;
  FinishDest(Dest.get(), EnableAlpha);
  DoBeforeDrawLayer(Dest.get());
}

// Places the formatted text and draws its frame, but not the text: RenderFormatted paints that
// afterwards over the frame, at TextRect. The editor must already hold the font and document. The
// returned size matters only when measuring.
TSize TIETextLayer::DrawTextInBox(TIECanvas* Canvas, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, double SX,
                                  double SY, double AspectRatio, uint8_t Purpose, TRect& TextRect) {
  TIERichEdit* ed = RichEditor();
  const bool measuring = Purpose == 2;
  const bool hasBorder = fBorderWidth > 0 && fBorderColor != clNone;
  const bool framed = hasBorder || HasFill(fFillColor);
  // Border widths follow the smaller scale, unless the border is locked against scaling.
  const double s = fScaleLocking.Contains(ieslBorder) ? 1.0 : std::min(SX, SY);
  // Room between box edge and text for a visible border: width 1 at scale 2 gives (1 + 3) * 2 = 8
  // pixels.
  const int32_t inset = hasBorder ? RoundInt((fBorderWidth + 3) * s) : 0;
  const int32_t padding = (!measuring && fAlignment == iejCenter) ? 0 : RoundInt(std::min(SX, SY) * 2);

  // A frame of a fixed ratio holds the text in its largest centred box of that ratio.
  if (AspectRatio != 0 && fAlignment == iejCenter && fLayout == ielCenter && X2 > X1 && Y2 > Y1) {
    // The ratio is passed as whole numbers, 1.5 as 1500 by 1000, which keeps three decimals. A 200
    // x 100 box then shrinks to 150 x 100 with 25 pixels free on the left.
    const TRect r = IEFitImageRect(RoundInt(1000 * AspectRatio), 1000, X2 - X1, Y2 - Y1, X1, Y1, true, true, true,
                                   true, 0, false);
    X1 = r.Left, Y1 = r.Top, X2 = r.Right, Y2 = r.Bottom;
  }
  // While measuring these stay 0, as the box is not known yet; the margins are then added to the
  // result further down.
  int32_t hm = 0, vm = 0;
  if (!measuring && framed) {
    hm = RoundInt((X2 - X1) * fHorzMargin);
    vm = RoundInt((Y2 - Y1) * fVertMargin);
  }

  // Text size in destination pixels.
  ed->SetWordWrap(fWordWrap && !fAutoSize && !measuring);
  int32_t tw, th;
  if (fAutoSize || measuring) {
    // Auto-sized or measured text is taken at its natural width with wrapping off, since the box
    // is to follow the text and not the reverse.
    tw = RoundInt(ed->TextWidth() * SX);
    th = RoundInt(ed->TextHeight(0) * SY);
  } else {
    // Never below 1, so a box narrower than its insets still gives a usable width. A 200 wide box
    // with inset 4 and padding 2 leaves 200 - 8 - 4 = 188.
    const int32_t room = std::max(1, X2 - X1 - 2 * inset - 2 * hm - 2 * padding);
    // Left, justified or wrapped text takes the full room. Unwrapped right or centred text takes
    // its own width, so that the block itself can be moved into place.
    tw = fAlignment == iejLeft || fAlignment == iejJustify || fWordWrap
             ? room
             : std::min(room, RoundInt(ed->TextWidth() * SX));
    // The editor lays out in unscaled units: 188 pixels at scale 2 are 94 for it, and the height
    // it returns is scaled back up.
    th = RoundInt(ed->TextHeight(std::max(1, RoundInt(room / SX))) * SY);
  }
  // The padding belongs to the block while it is placed and comes off again in TextRect. In the
  // 200 wide box, 188 + 4 = 192 starts at 4, so the text runs from 6 to 194.
  tw += 2 * padding;

  int32_t x, y;
  if (fAlignment == iejRight)
    x = X2 - tw - inset - hm;
  else if (fAlignment == iejCenter)
    x = X1 + (X2 - X1 - tw) / 2;
  else
    x = X1 + inset + hm;
  // Text taller than the box is not held back: at the bottom it runs out above the top edge, when
  // centred it runs out at both ends.
  if (fLayout == ielBottom)
    y = Y2 - th - inset - vm;
  else if (fLayout == ielCenter)
    y = Y1 + (Y2 - Y1 - th) / 2;
  else
    y = Y1 + inset + vm;
  TextRect = TRect{x + padding, y, x + tw - padding, y + th};

  int32_t extraW = 0, extraH = 0;
  if (measuring) {
    // The box edges are replaced by the ones the text needs. A block 104 wide with inset 4
    // starting at 0 gives 104 + 12 = 116.
    X2 = X1 + tw + 3 * inset + 2 * hm;
    Y2 = Y1 + th + 2 * inset + 2 * vm;
    // Outlines other than rectangles cut into the corners, so one letter's width and height are
    // added as extra room.
    if (fBorderShape != iesRectangle && fBorderShape != iesRoundRect) {
      const TSize wsize = Canvas->MeasureText("W", 0);
      extraW = wsize.cx;
      extraH = wsize.cy;
    }
    if (framed) {
      // Both margins are a share of the size found so far: 0.1 on 117 pixels at scale 1 adds 23.
      extraW += RoundInt(2 * fHorzMargin * (X2 + 1 + extraW) * s);
      extraH += RoundInt(2 * fVertMargin * (Y2 + 1 + extraH) * s);
    }
  } else {
    IEDrawShape(Canvas, fBorderShape,
                {.X = X1,
                 .Y = Y1,
                 .Width = X2 - X1,
                 .Height = Y2 - Y1,
                 .Angle = RoundInt(fBorderRotate),
                 .AspectRatio = AspectRatio},
                {.Color = fBorderColor,
                 .Width = float(fBorderWidth),
                 .AntiAlias = fAntiAlias,
                 .Transparency = IEFloatToByte255(fFillOpacity)},
                {.Color = fFillColor,
                 .Color2 = fFillColor2,
                 .Gradient = fFillGradient,
                 .Transparency = IEFloatToByte255(fFillOpacity)},
                {.Mode = Purpose,
                 .XScale = SX,
                 .YScale = SY,
                 .ScaleWidths = !fScaleLocking.Contains(ieslBorder),
                 .CachedShapePoints = &fCachedShapePoints,
                 .DrawnPoints = &fDrawnPoints});
  }
  return TSize{X2 + 1 + extraW, Y2 + 1 + extraH};
}

// The text is laid out unturned in a bitmap with its sides exchanged where needed, and the
// finished bitmap is then turned. Angles therefore snap to quarters here, while RenderPlain passes
// on whole degrees.
void TIETextLayer::RenderFormatted(const TIERtfDocument& Doc, std::unique_ptr<TIEBitmap>& Dest, int32_t W,
                                   int32_t H, bool EnableAlpha, bool UseDisplayAR, uint8_t Purpose,
                                   bool EnlargeOnly) {
  // fmod keeps the sign, so -90 is first brought to 270.
  double angle = std::fmod(Rotate(), 360.0);
  if (angle < 0) angle += 360;
  // Nearest quarter turn: 44 gives 0, 50 gives 1, and 315 gives 4, which wraps to 0.
  const int32_t q = int32_t(IETrunc((angle + 45) / 90)) % 4;
  const bool upright = q == 1 || q == 3;
  double sx = double(W) / Width(), sy = double(H) / Height();
  int32_t lw = Width(), lh = Height();
  if (upright) {
    // From here W, H and the scales describe the unturned bitmap; the positions computed below
    // rely on that.
    std::swap(W, H);
    std::swap(sx, sy);
    std::swap(lw, lh);
  }
  PrepareDest(Dest, W, H, EnableAlpha);
  TRect box{0, 0, Dest->Width(), Dest->Height()};
  if (UseDisplayAR) box = IEFitImageRect(lw, lh, W, H, 0, 0, true, true, true, true, 0, false);
  TIERichEdit* ed = RichEditor();
  ed->SetDefaultFont(fFont.get());
  ed->SetDocument(Doc);

  TIECanvas* canvas = Dest->IECanvas();
  TRect textRect;
  const TSize size =
      DrawTextInBox(canvas, box.Left, box.Top, box.Right, box.Bottom, sx, sy, FrameAspectRatio(), Purpose, textRect);
  // The corner of the text that ends up top-left once the bitmap is turned back.
  switch (q) {
    // Example with an unturned bitmap of 200 x 100 and text from (6, 4) to (194, 40): one turn
    // puts the corner at (4, 6), two at (6, 60), three at (60, 6).
    case 1: fTextDrawPos = TPoint{textRect.Top, W - textRect.Right}; break;
    case 2: fTextDrawPos = TPoint{W - textRect.Right, H - textRect.Bottom}; break;
    case 3: fTextDrawPos = TPoint{H - textRect.Bottom, textRect.Left}; break;
    default: fTextDrawPos = textRect.TopLeft(); break;
  }
  fTextDrawFontH = ed->FontHeight();
  if (Purpose == 2) {
    // The measurement was made along the text, so for odd turns width and height change places to
    // fit the layer.
    if (upright)
      SetMeasuredSize(size.cy, size.cx, EnlargeOnly);
    else
      SetMeasuredSize(size.cx, size.cy, EnlargeOnly);
  }
  if (Purpose == 2 || Purpose == 3) return;

  // The offsets are fractions of the unturned bitmap, so they move the text along its own reading
  // direction.
  const int32_t ox = RoundInt(Dest->Width() * fTextOffsetX), oy = RoundInt(Dest->Height() * fTextOffsetY);
  const TRect r{textRect.Left + ox, textRect.Top + oy, textRect.Right + ox, textRect.Bottom + oy};
  ed->SetWordWrap(fWordWrap && !fAutoSize);
  // Needs the bitmap still in its drawing format, with alpha inside the pixels, so it runs before
  // FinishDest. The frame is already there and the text blends over it.
  ComposeText(Dest.get(), [&](TCanvas* c) { ed->Paint(c, r, sx, sy); });
  FinishDest(Dest.get(), EnableAlpha);
  // Turned before the event, so that handlers get the bitmap in its final orientation.
  QuarterTurn(Dest.get(), q);
  DoBeforeDrawLayer(Dest.get());
}

void TIETextLayer::CopyToBitmap(std::unique_ptr<TIEBitmap>& Dest, int32_t CreateWidth, int32_t CreateHeight,
                                bool EnableAlpha, bool UseDisplayAR) {
  // Rendering a copy, perhaps at another size, overwrites the recorded text position; it is put
  // back at the end so it still fits the layer's own drawing.
  const TPoint pos = fTextDrawPos;
  const TIEPixelFormat format = Dest ? Dest->PixelFormat() : ie24RGB;
  RenderLayerBitmap(Dest, CreateWidth, CreateHeight, fOwner ? fOwner->LayersFastOutput() : false, EnableAlpha,
                    UseDisplayAR, 1, false);
  // The caller's bitmap gets back the pixel format it came with. Without a bitmap the result is
  // ie24RGB, and an ieNull one keeps whatever the rendering left.
  if (format != ieNull && Dest->PixelFormat() != format) Dest->SetPixelFormat(format);
  fTextDrawPos = pos;
}

// ---- SVG ----

std::string TIETextLayer::GetAsSVG() {
  const std::string text = ShownText();
  double angle = Rotate();
  if (IsFormatted()) {
    double a = std::fmod(Rotate(), 360.0);
    if (a < 0) a += 360;
    // The same snapping as in RenderFormatted, so an angle of 50 is exported as 90, just as it is
    // drawn. The text itself is written plain, in the layer's font.
    angle = double((int32_t(IETrunc((a + 45) / 90)) % 4) * 90);
  }
  // A fraction, from the 0..255 value and the opacity factor: 128 with 0.5 gives about 0.25.
  const double opacity = fTransparency / 255.0 * fOpacity;
  // The frame gets the hint but no id. The layer's name goes to the text, because an id may occur
  // only once in an XML document.
  const std::string frame = SvgShape(fBorderShape, PosX(), PosY(), Width(), Height(), fBorderWidth, fBorderColor,
                                     fFillColor, fBorderRotate, opacity, 0, fHint, "");
  const int32_t inset = fBorderColor != clNone ? fBorderWidth + 3 : 0;
  const std::string body =
      SvgText(text, fFont.get(), TRect{PosX(), PosY(), PosX() + Width(), PosY() + Height()}, fAlignment, fLayout,
              angle, inset, opacity, fHint, fName);
  return SvgLink(frame + body, fURL);
}

// ---- Edge smoothing ----

TColor TIETextLayer::EdgeSmoothingColor() const {
  // The result is the one colour the layer's edges can be smoothed with, or clNone for no
  // smoothing. Feathering, glow, shadow, masks and switched-off anti-aliasing rule it out from the
  // start.
  if (!fOwner || !fOwner->LayerOptions().Contains(loEdgeSmoothing) || fAlphaEdgeFeathering != 0 ||
      InnerGlow->Enabled || SoftShadow->Enabled || fIsMask || !fAntiAlias)
    return clNone;
  const bool hasBorder = fBorderWidth > 0 && fBorderColor != clNone;
  // A gradient counts as a fill here only if it shows a single colour, with the second colour
  // unset or equal to the first.
  const bool hasFill = fFillGradient != gpgNone
                           ? fFillColor != clNone && (fFillColor2 == clNone || fFillColor2 == fFillColor)
                           : fFillColor != clNone;
  const bool styled = (fTextStyling->BorderWidth() >= 1 && fTextStyling->BorderColor != clNone) ||
                      fTextStyling->FillGradient != gpgNone;
  if (hasFill && fBorderShape == iesRectangle) return clNone;
  // Without a fill the letters themselves form the edge, and styled or formatted text may have
  // more than one colour.
  if (!hasFill && (styled || IsFormatted())) return clNone;
  if (!hasBorder) return hasFill ? fFillColor : fFont->Color();
  // Border and text must agree: black on black returns black, a red border around black text
  // returns clNone.
  return fBorderColor == fFont->Color() ? fBorderColor : clNone;
}

// ---- Names and features ----

std::string TIETextLayer::GetDescription() const { return IECutText(fText, 50); }

bool TIETextLayer::SupportsFeature(TIELayerFeatures Feature) const {
  switch (Feature) {
    case ielfBorder:
    case ielfRotation:
    case ielfFill:
    case ielfGradient:
    case ielfShape:
    case ielfFont: return true;
    // A label ruler shows a computed measure, so there is no text to edit.
    case ielfTextEditing: return !fReadOnly && fRulerMode != iermLabel;
    case ielfAspectRatio: {
      // Ratios are compared in steps of 1/50, so rounding to whole pixels does not count as a
      // difference: 1.5 and 1.505 both give 75, while 1.54 gives 77.
      auto differs = [](double a, double b) { return IERound(a * 50) != IERound(b * 50); };
      const double ratio = double(OriginalWidth()) / std::max(1, OriginalHeight());
      if (fAspectRatioLocked && fOriginalAspectRatio != 0) return differs(ratio, fOriginalAspectRatio);
      // Reached when no locked ratio is remembered. A preferred ratio of 0 means the shape has
      // none, so the feature is not offered.
      const double preferred = IEShapePreferredAspectRatio(fBorderShape);
      return preferred != 0 && differs(ratio, preferred);
    }
    default: return false;
  }
}

// ---- Copying ----

void TIETextLayer::AssignKind(TIELayer* Source) {
  auto* s = dynamic_cast<TIETextLayer*>(Source);
  if (!s) return;
  fBorderShape = s->fBorderShape;
  fText = s->fText;
  fRichText = s->fRichText;
  fEnableFormatting = s->fEnableFormatting;
  fAutoSize = s->fAutoSize;
  fReadOnly = s->fReadOnly;
  fTextOverflow = s->fTextOverflow;
  fBorderRotate = s->fBorderRotate;
  fAlignment = s->fAlignment;
  fLayout = s->fLayout;
  fHorzMargin = s->fHorzMargin;
  fVertMargin = s->fVertMargin;
  fTextOffsetX = s->fTextOffsetX;
  fTextOffsetY = s->fTextOffsetY;
  fWordWrap = s->fWordWrap;
}

// Exchanges the same fields that AssignKind copies; with a layer of another kind both stay as they
// are. Each layer keeps its own editor, which the next formatted rendering fills again.
void TIETextLayer::SwapKind(TIELayer* Other) {
  auto* o = dynamic_cast<TIETextLayer*>(Other);
  if (!o) return;
  std::swap(fBorderShape, o->fBorderShape);
  std::swap(fText, o->fText);
  std::swap(fRichText, o->fRichText);
  std::swap(fEnableFormatting, o->fEnableFormatting);
  std::swap(fAutoSize, o->fAutoSize);
  std::swap(fReadOnly, o->fReadOnly);
  std::swap(fTextOverflow, o->fTextOverflow);
  std::swap(fBorderRotate, o->fBorderRotate);
  std::swap(fAlignment, o->fAlignment);
  std::swap(fLayout, o->fLayout);
  std::swap(fHorzMargin, o->fHorzMargin);
  std::swap(fVertMargin, o->fVertMargin);
  std::swap(fTextOffsetX, o->fTextOffsetX);
  std::swap(fTextOffsetY, o->fTextOffsetY);
  std::swap(fWordWrap, o->fWordWrap);
  // The base exchanged the font and styling objects: their change handlers follow their new layers.
  fFont->OnChange = [this](TObject*) { NotifyFontChange(); };
  o->fFont->OnChange = [o](TObject*) { o->NotifyFontChange(); };
  fTextStyling->OnSizeChange = [this](TObject*) { NotifyFontChange(); };
  o->fTextStyling->OnSizeChange = [o](TObject*) { o->NotifyFontChange(); };
}
