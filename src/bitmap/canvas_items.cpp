// Text and hint boxes, the dialog background, owner-drawn list items and constant-alpha fills.
#include <algorithm>
#include <cstring>
#include <memory>

#include "bitmap/alpha_compose.h"
#include "bitmap/bitmap.h"
#include "bitmap/canvas_helpers.h"
#include "bitmap/dialog_helpers.h"
#include "bitmap/draw_engines.h"
#include "bitmap/ie_canvas.h"
#include "bitmap/render_canvas.h"
#include "core/message_words.h"
#include "core/settings.h"
#include "platform/gui/canvas.h"
#include "platform/gui/forms.h"
#include "platform/gui/image_list.h"
#include "platform/gui/tbitmap.h"
#include "platform/gui/timage.h"

namespace {

// Splits the spare height evenly above and below the text: a 20-pixel rectangle with 13-pixel text
// starts it 3 pixels down. Text taller than the rectangle gives a negative offset and begins above
// it. The canvas's font must already be set, because the height is measured with it.
int32_t CaptionTop(TCanvas* Canvas, const TRect& Rect, const std::string& Caption) {
  return Rect.Top + (Rect.Bottom - Rect.Top - Canvas->TextHeight(Caption)) / 2;
}

// Reads a rectangle of the canvas into a 24-bit bitmap, lets Blend change its pixels, and draws it
// back; pixels the canvas cannot give (outside it) are left alone.
template <typename F> void BlendArea(TCanvas* Canvas, const TRect& R, F&& Blend) {
  const int32_t w = R.Right - R.Left, h = R.Bottom - R.Top;
  // An empty or reversed rectangle ends here, before a bitmap of impossible size is requested.
  if (w < 1 || h < 1) return;
  TBitmap area;
  // Blend callbacks step three bytes per pixel in blue, green, red order, so the format has to be
  // fixed before any row is handed out.
  area.SetPixelFormat(pf24bit);
  area.SetSize(w, h);
  area.Canvas()->CopyRect(TRect{0, 0, w, h}, Canvas, R);
  for (int32_t y = 0; y < h; ++y)
    Blend(y, static_cast<uint8_t*>(area.ScanLine(y)));
  Canvas->Draw(R.Left, R.Top, &area);
}

// Weights one channel by Alpha: Top 200 over Under 100 at Alpha 51 gives (200 * 51 + 100 * 204) /
// 255 = 120.
uint8_t Mix(int32_t Top, int32_t Under, int32_t Alpha) {
  return IEComposeOnBackground(Top, Under, Alpha);
}

// Two arrow shapes share word 831 and are told apart by the " 2" suffix; a shape without its own
// case falls back to word 164.
std::string LineEndName(TIELineEndShape Shape) {
  switch (Shape) {
  case ieesArrow:
    return LookupMessageWord(TMsgLanguageWords(831));
  case ieesCircle:
    return LookupMessageWord(TMsgLanguageWords(378));
  case ieesDiamond:
    return LookupMessageWord(TMsgLanguageWords(832));
  case ieesArrow2:
    return LookupMessageWord(TMsgLanguageWords(831)) + " 2";
  case ieesReverseArrow:
    return LookupMessageWord(TMsgLanguageWords(833));
  case ieesBar:
    return LookupMessageWord(TMsgLanguageWords(834));
  case ieesDot:
    return LookupMessageWord(TMsgLanguageWords(835));
  default:
    return LookupMessageWord(TMsgLanguageWords(164));
  }
}

} // namespace

// ---- Boxes ----

void IEDrawTextBox(TCanvas* Canvas, int32_t& X, int32_t& Y, TColor LightColor, TColor DarkColor,
                   int32_t ClientWidth, int32_t ClientHeight, TBitmap* Saved, const TBrush* Brush,
                   const TFont* Font, const std::string& Text) {
  if (!Canvas) return;
  // The brush and font stay on the canvas after the call. The font has to be in place before the
  // measuring below, since the box size follows from it.
  if (Brush) Canvas->SetBrush(Brush);
  if (Font) Canvas->SetFont(Font);
  const TSize ext = Canvas->TextExtent(Text);
  const int32_t w = ext.cx + 12, h = ext.cy + 12;
  // The limit to the client area comes first and the limit to 0 last, so a box too large for the
  // client area keeps its top left visible. With w = 80, X = 150 becomes 120 in a width of 200,
  // but 0 in a width of 60.
  X = std::max(0, std::min(X, ClientWidth - w));
  Y = std::max(0, std::min(Y, ClientHeight - h));
  const TRect box{X, Y, X + w, Y + h};
  // This copy must precede the fill, or Saved would hold the box instead of what lay beneath it.
  // The caller restores it at the returned X and Y.
  if (Saved) {
    Saved->SetPixelFormat(pf24bit);
    Saved->SetSize(w, h);
    Saved->Canvas()->SetCopyMode(SRCCOPY);
    Saved->Canvas()->CopyRect(TRect{0, 0, w, h}, Canvas, box);
  }
  Canvas->FillRect(box);
  IEDraw3DFrame(Canvas, box.Left, box.Top, box.Right - 1, box.Bottom - 1, LightColor, DarkColor);
  Canvas->TextOut(X + 6, Y + 6, Text);
}

TRect IEDrawHintBox(TCanvas* Canvas, int32_t X, int32_t Y, bool Centered, const std::string& MinText,
                    const std::string& Text) {
  if (!Canvas) return TRect{};
  const TIEHintStyle style = IEGlobalSettings()->HintStyle();
  Canvas->Font()->Assign(IEGetDefaultDialogFont(nullptr));
  std::string first = Text, second;
  // Only the first line break splits the text. A carriage return before it is dropped, so both
  // line-ending styles give the same first line.
  const size_t br = Text.find('\n');
  if (br != std::string::npos) {
    first = Text.substr(0, br);
    second = Text.substr(br + 1);
    if (!first.empty() && first.back() == '\r') first.pop_back();
  }
  // The break itself decides, not the content after it: text ending in a break still gets a box
  // two lines high.
  const bool two = br != std::string::npos;
  // "Wg" adds a tall letter and a descender, so the height does not depend on which letters the
  // text has and is not lost when it is empty.
  const int32_t lineHeight = Canvas->TextHeight(first + second + "Wg");
  const int32_t w =
      std::max({Canvas->TextWidth(MinText), Canvas->TextWidth(first), Canvas->TextWidth(second)}) + 16;
  const int32_t h = lineHeight * (two ? 2 : 1) + 8;
  TRect box{X, Y, X + w, Y + h};
  // The far edges are computed as start plus w and h, which keeps odd sizes exact: w = 51 spans X
  // - 25 to X + 26.
  if (Centered) box = TRect{X - w / 2, Y - h / 2, X - w / 2 + w, Y - h / 2 + h};
  if (style.Transparency < 255) {
    TIECanvas c(Canvas);
    c.Pen()->SetStyle(psSolid);
    c.Pen()->SetWidth(1);
    c.Pen()->SetColor(style.BorderColor);
    c.Brush()->SetStyle(bsSolid);
    c.Brush()->SetColor(style.FillColor);
    c.Brush()->SetTransparency(style.Transparency);
    c.Rectangle(box);
  } else {
    Canvas->Pen()->SetStyle(psSolid);
    Canvas->Pen()->SetMode(pmCopy);
    Canvas->Pen()->SetWidth(1);
    Canvas->Pen()->SetColor(style.BorderColor);
    Canvas->Brush()->SetStyle(bsSolid);
    Canvas->Brush()->SetColor(style.FillColor);
    Canvas->Rectangle(box);
  }
  // A clear brush keeps the text output from painting its own background over the box. It is still
  // set when the function returns.
  Canvas->Brush()->SetStyle(bsClear);
  Canvas->TextOut(box.Left + 8, box.Top + 4, first);
  if (two) Canvas->TextOut(box.Left + 8, box.Top + 4 + lineHeight, second);
  return box;
}

void IEPaintDialogBackground(TForm* Form, TImage*& Image) {
  TIEGlobalSettings* s = IEGlobalSettings();
  const TIEDialogBackgroundStyle style = s->DialogBackgroundStyle();
  if (!Form || style == iedbDefault) return;
  // Image is the caller's variable: it must be null before the first call, and later calls reuse
  // the control stored in it. The form owns that control.
  if (!Image) Image = Form->InsertChild(std::make_unique<TImage>());
  TBitmap* b = Image->Picture()->Bitmap();
  const int32_t w = Form->ClientWidth(), h = Form->ClientHeight();
  switch (style) {
  case iedbPaper:
    IEDrawPaperBackground(b, w, h);
    break;
  case iedbMetal:
    IEDrawMetalBackground(b, w, h);
    break;
  default: {
    b->SetPixelFormat(pf24bit);
    b->SetSize(w, h);
    // Holding the shared pointer in a local keeps the tile alive until the drawing is done.
    const std::shared_ptr<TBitmap> tile = s->DialogBackgroundImage();
    IETileBitmap(b->Canvas(), w, h, tile.get());
    break;
  }
  }
  Form->SendToBack(Image);
  Image->Invalidate();
}

// ---- Owner-drawn items ----

void IEDrawLineEndComboItem(TCanvas* Canvas, const TRect& Rect, bool Enabled, TIELineEndShape EndShape,
                            TColor LineColor, TColor FillColor, bool ShowText, bool AtEnd) {
  if (!Canvas) return;
  Canvas->FillRect(Rect);
  if (!Enabled) {
    Canvas->Font()->SetColor(clGrayText);
    LineColor = clGrayText;
    FillColor = clGrayText;
  }
  const int32_t itemW = Rect.Right - Rect.Left, itemH = Rect.Bottom - Rect.Top;
  // The sample is twice the item height long, limited by the item width. An item 100 x 20 gives L
  // = 40: with text, the line runs from 6 to 36 and the name starts at 44.
  const int32_t L = std::min(2 * itemH, itemW - 10);
  const int32_t y = Rect.Top + itemH / 2;
  int32_t left = Rect.Left + 6, right = ShowText ? Rect.Left + 6 + L - 10 : Rect.Right - 6;
  // Very narrow items leave no room for a line, so only the name is drawn, if requested.
  if (L > 0 && right > left) {
    TIECanvas c(Canvas);
    c.Pen()->SetStyle(psSolid);
    c.Pen()->SetWidth(1);
    c.Pen()->SetColor(LineColor);
    c.Brush()->SetStyle(bsSolid);
    c.Brush()->SetColor(FillColor);
    c.DrawLine(left, y, right, y);
    int32_t from = left, tip = right;
    // After the swap, tip is the decorated end on either side, so the inward shift below works in
    // both directions.
    if (!AtEnd) std::swap(from, tip);
    // Round decorations sit on the line, so their centre moves inwards.
    if (EndShape == ieesCircle || EndShape == ieesDiamond) tip += tip > from ? -L / 4 : L / 4;
    TIEEndShapeDrawInfo info;
    IEDrawLineEndShape(&c, TPoint{from, y}, TPoint{tip, y}, {.Start = EndShape, .End = EndShape, .Size = L / 2 - 2},
                       !AtEnd, 0, {}, info);
  }
  if (ShowText) {
    const std::string name = LineEndName(EndShape);
    Canvas->Brush()->SetStyle(bsClear);
    Canvas->TextOut(Rect.Left + 6 + L - 2, CaptionTop(Canvas, Rect, name), name);
  }
}

void IEDrawImageListItem(TCanvas* Canvas, const TRect& Rect, bool Enabled, const std::string& Caption,
                         TImageList* ImageList, int32_t ImageIndex) {
  if (!Canvas) return;
  Canvas->FillRect(Rect);
  if (!Enabled) Canvas->Font()->SetColor(clGrayText);
  const TBitmap* glyph = ImageList && ImageIndex >= 0 ? ImageList->GetBitmap(ImageIndex) : nullptr;
  // This case uses a small fixed margin and the full caption. A valid index whose bitmap is null
  // goes on below instead, keeping its caption aligned with the other rows.
  if (!ImageList || ImageIndex < 0) {
    Canvas->TextOut(Rect.Left + 4, CaptionTop(Canvas, Rect, Caption), Caption);
    return;
  }
  const TColor brush = Canvas->Brush()->Color();
  if (glyph) {
    const int32_t gx = Rect.Left + 2, gy = Rect.Top + (Rect.Bottom - Rect.Top - glyph->Height()) / 2;
    BlendArea(Canvas, TRect{gx, gy, gx + glyph->Width(), gy + glyph->Height()}, [&](int32_t y, uint8_t* row) {
      const uint8_t* g = static_cast<const uint8_t*>(glyph->ScanLine(y));
      // The glyph advances four bytes per pixel, the fourth being alpha, while the copied area
      // advances three; the list's bitmaps must therefore be 32-bit.
      for (int32_t x = 0; x < glyph->Width(); ++x, g += 4, row += 3) {
        int32_t b = g[0], gr = g[1], r = g[2], a = g[3];
        // The grey weights add up to 256, so the shift keeps white at 255, while pure red becomes
        // 76. Halving alpha turns an opaque 255 into 127.
        if (!Enabled) {
          // Disabled glyphs are grey and faded.
          b = gr = r = (r * 77 + gr * 150 + b * 29) >> 8;
          a /= 2;
        }
        row[0] = Mix(b, row[0], a);
        row[1] = Mix(gr, row[1], a);
        row[2] = Mix(r, row[2], a);
      }
    });
  }
  Canvas->Brush()->SetColor(brush);
  const int32_t x = Rect.Left + ImageList->Width() + 5;
  // The room ends 4 pixels before the right edge: for a rectangle from 0 to 120 and 16-pixel
  // images, x is 21 and the text gets 95. Centring then uses the shortened text.
  const std::string shown = IEShortenTextToWidth(Caption, 0, Canvas, Rect.Right - x - 4);
  Canvas->TextOut(x, CaptionTop(Canvas, Rect, shown), shown);
}

void IEDrawBitmapListItem(TCanvas* Canvas, const TRect& Rect, bool Enabled, const std::string& Caption,
                          TIEBitmap* Bitmap, int32_t GlyphWidth, int32_t GlyphHeight,
                          TResampleFilter Filter) {
  if (!Canvas) return;
  Canvas->FillRect(Rect);
  if (!Enabled) Canvas->Font()->SetColor(clGrayText);
  if (Bitmap && GlyphWidth > 0 && GlyphHeight > 0)
    RenderToCanvas(Bitmap, Canvas, Rect.Left + 2, Rect.Top + (Rect.Bottom - Rect.Top - GlyphHeight) / 2,
                   GlyphWidth, GlyphHeight, Filter, 0, clWhite, true);
  // The glyph's width is reserved even when no bitmap is drawn, so captions line up across items.
  const int32_t x = Rect.Left + 2 + GlyphWidth + 3;
  const std::string shown = IEShortenTextToWidth(Caption, 0, Canvas, Rect.Right - x - 4);
  Canvas->TextOut(x, CaptionTop(Canvas, Rect, shown), shown);
}

void IESetupOwnerDrawComboBox(TCustomListControl* ComboBox, int32_t Count) {
  if (!ComboBox) return;
  if (ComboBox->Style() == csOwnerDrawFixed) {
    // The one-pixel bitmap only supplies a canvas on which to measure with the control's font.
    TBitmap probe;
    probe.SetSize(1, 1);
    probe.Canvas()->SetFont(ComboBox->Font());
    constexpr int32_t kBorder = 1; // the system's border height
    const int32_t needed = probe.Canvas()->TextHeight("Wg") + 2 * kBorder;
    // The height is only ever raised, so a larger one set earlier survives.
    if (needed > ComboBox->ItemHeight()) ComboBox->SetItemHeight(needed);
  }
  // Numbering applies to every combo style and replaces the existing items; a Count of 0 or less
  // leaves them untouched.
  if (Count > 0) {
    TStrings* items = ComboBox->Items();
    items->BeginUpdate();
    items->Clear();
    for (int32_t i = 1; i <= Count; ++i)
      items->Add(std::to_string(i));
    items->EndUpdate();
  }
}

void IEEnsureStringsCount(TCustomListControl* Control, int32_t Count) {
  // Existing items are never changed or removed, and a list already long enough returns without
  // starting an update.
  if (!Control || Control->Items()->Count() >= Count) return;
  TStrings* items = Control->Items();
  items->BeginUpdate();
  while (items->Count() < Count)
    items->Add(std::string());
  items->EndUpdate();
}

void IEAlphaFillRect(TCanvas* Canvas, const TRect& Rect, TColor Color, int32_t Alpha) {
  if (!Canvas) return;
  // Keeps both blend weights within 0 to 255; an Alpha of 300 acts as fully opaque.
  Alpha = std::clamp(Alpha, 0, 255);
  const TColor rgb = ColorToRGB(Color);
  // A TColor holds red in its lowest byte, whereas the bitmap rows start with blue, so the
  // channels are separated here and written in reverse below.
  const int32_t r = rgb & 0xFF, g = (rgb >> 8) & 0xFF, b = (rgb >> 16) & 0xFF;
  BlendArea(Canvas, Rect, [&](int32_t, uint8_t* row) {
    for (int32_t x = 0; x < Rect.Right - Rect.Left; ++x, row += 3) {
      row[0] = Mix(b, row[0], Alpha);
      row[1] = Mix(g, row[1], Alpha);
      row[2] = Mix(r, row[2], Alpha);
    }
  });
}
