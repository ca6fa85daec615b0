#pragma once
// TIETextControl: the in-place memo editor of the vector view and the layout engine of memo
// objects. Every character carries its own format (TIECharInfo: font, colours, background,
// paragraph alignment); a line feed separates paragraphs. PaintTo lays the text out in a box
// (margins in percent, wrapping at spaces, alignment and justification, zoom) and draws it; the
// control paints into its own back buffer and takes keys, typed characters and the mouse.
//
// Characters are measured and drawn through a TIETextDevice: by default the platform's font
// metrics and text output on the destination canvas; tests give a fixed-metric one. Widths and
// metrics are cached per character and cleared from the first changed character on.
//
// The clipboard carries the selection as plain text (line feeds as CR LF) and, below 120
// characters, a "VEVOZAD TEXTMEMO" block: the characters, a null and one 280-byte format per
// character. A block is read only as far as it holds together; a short one pastes as text.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/defs.h"
#include "platform/gui/colors.h"
#include "platform/gui/control.h"
#include "platform/gui/font_desc.h"

class TIEBitmap;
#include "platform/gui/graphics.h"
#include "vector/vect_types.h"

class TBitmap;
class TCanvas;

// The tallest font height a format keeps (either sign), in pixels.
constexpr int32_t IEMaxCharHeight = 32767;

// One character format. Stored as 280 bytes (the memo objects' TextFormat entries, the clipboard
// block): refcount, the name as a length byte and 255 bytes, height, style bits, 3 bytes padding,
// colour, background colour, brush style, alignment, 2 bytes padding (written as zeros).
struct TIECharInfo {
  int32_t refcount = 0;
  std::string name;  // at most 255 bytes
  int32_t height = 0;
  TFontStyles style;
  TColor color = 0;
  TColor brushColor = 0xFFFFFF;
  TBrushStyle brushStyle = bsClear;
  TIEAlignment align = iejLeft;

  TIECharInfoBytes ToBytes() const;
  static TIECharInfo FromBytes(const uint8_t* B);
  // Equal formats: everything but the count.
  bool SameFormat(const TIECharInfo& o) const;
};

// Measures and draws single characters for the layout.
class TIETextDevice {
public:
  struct TMetrics {
    int32_t Width = 0, Height = 0, InternalLeading = 0, Descent = 0;
  };
  virtual ~TIETextDevice() = default;
  virtual TMetrics Measure(const TIECharInfo& Format, char16_t Ch) = 0;
  // Ch with the top of its cell at (X, Y), in Format at FontHeight (the format's height, zoomed),
  // in the colours given, inside Clip.
  virtual void Draw(TCanvas* Canvas, int32_t X, int32_t Y, char16_t Ch, const TIECharInfo& Format,
                    int32_t FontHeight, TColor Text, TColor Back, TBrushStyle BackStyle, const TRect& Clip) = 0;
};

// The platform's fonts: measured on a canvas of its own, drawn on the destination.
std::unique_ptr<TIETextDevice> IECreateCanvasTextDevice();

enum TIEDrawTextMode : int { iedWindowsTextOut = 0, iedGDIPlusDrawText = 1, iedNoDraw = 2 };

class TIETextControl : public TCustomControl {
public:
  TIETextControl();
  ~TIETextControl() override;

  // ---- Content ----
  // The text and its formats to edit (references outside the formats take format 0); Init then
  // prepares editing. TakeContent hands them back.
  void SetContent(std::u16string Text, std::vector<int32_t> CharRef, std::vector<TIECharInfo> CharInfo);
  void TakeContent(std::u16string& Text, std::vector<int32_t>& CharRef, std::vector<TIECharInfo>& CharInfo);
  void Init();
  const std::u16string& TextWide() const { return fText; }
  std::string Text() const;
  // Replaces the text (line feeds kept, carriage returns dropped); formats follow on Init.
  void SetText(const std::string& Utf8);
  int32_t TextLength() const { return int32_t(fText.size()); }
  const std::vector<TIECharInfo>& TextFormat() const { return fCharInfo; }
  const std::vector<int32_t>& TextFormatRef() const { return fCharRef; }
  const TIECharInfo& CharFormat(int32_t Index) const;

  // ---- Editing ----
  void AddChar(char16_t Key);
  void DeleteChar(int32_t Index);
  void DeleteSelection();
  void InsertAlign(TIEAlignment Align);
  // The selected characters and the inserting format get the font's name, height, style, colour.
  void SetXFont(const TIEFontDesc& Font);
  void SetXBackColor(TColor Color);
  void RemoveUnreferenced();
  void CopyToClipboard();
  void PasteFromClipboard();
  // The clipboard block of the selection (empty at 120 characters or more) and its reading.
  std::vector<uint8_t> SelectionBlock() const;
  // Inserts a block's characters with their formats; false (nothing inserted) when it does not
  // hold together.
  bool PasteBlock(const std::vector<uint8_t>& Block);

  int32_t InsertPos() const { return fInsertPos; }
  void SetInsertPos(int32_t v);
  int32_t SelStart() const { return fSelStart; }
  int32_t SelStop() const { return fSelStop; }
  void SetSelection(int32_t Start, int32_t Stop);
  TIECharInfo& InsertingCharInfo() { return fInserting; }
  int32_t MaxLength() const { return fMaxLength; }
  void SetMaxLength(int32_t v) { fMaxLength = std::max(0, v); }
  bool InsMode() const { return fInsMode; }

  // ---- Appearance ----
  TIEFontDesc& DefaultFont() { return fDefaultFont; }
  TColor DefaultFontBrushColor = 0xFFFFFF;
  TBrushStyle DefaultFontBrushStyle = bsClear;
  TIEAlignment DefaultAlign = iejLeft;
  TColor BorderPenColor = 0, BrushColor = 0xFFFFFF;
  TPenStyle BorderPenStyle = psSolid;
  int32_t BorderPenWidth = 1;
  TBrushStyle BrushStyle = bsSolid;
  double MarginLeft = 0, MarginTop = 0, MarginRight = 0, MarginBottom = 0;
  int32_t GlobalLineSpace = 0;
  int32_t GlobalFixedHeight = 0;
  bool ForceDefaultColors = false;
  bool AutoSize = false;
  bool WriteFormattedString = false;
  // What the parent shows under the control, seen through a box that is not filled solid (the
  // part at the control's position is used); null for none. Not owned.
  TIEBitmap* UnderBuffer = nullptr;
  TIEDrawTextMode DrawTextMode = iedWindowsTextOut;
  bool IsFontLocked() const { return fFontLocked; }
  void SetIsFontLocked(bool v);
  double Zoom() const { return fZoom; }
  void SetZoom(double v) { fZoom = v > 0 ? v : 1.0; }
  void SetTextDevice(std::unique_ptr<TIETextDevice> Device);

  // ---- Layout ----
  // Lays out in a box of W x H layout units at (DestX, DestY) destination pixels and draws it
  // (Canvas may be null with iedNoDraw).
  void PaintTo(TCanvas* Canvas, int32_t DestX, int32_t DestY, int32_t W, int32_t H, bool DrawingAlpha);
  // Forgets cached measurements and positions, repaints.
  void Update() override;
  int32_t CaretX() const { return fCaretX; }
  int32_t CaretY() const { return fCaretY; }
  int32_t CaretH() const { return fCaretH; }
  // Where character i was laid out ((-1, -1) when it was not).
  TPoint CharPos(int32_t i) const;
  int32_t IdealHeight() const { return fIdealHeight; }
  const std::u16string& FormattedString() const { return fFormattedString; }
  TBitmap* BackBuffer() { return fBackbuf.get(); }

  std::function<void(TObject*)> OnCursorMoved;
  // Every key first; setting Key to 0 swallows it (the vector view ends its editing here).
  std::function<void(TObject* Sender, uint16_t& Key, TShiftState Shift)> OnKeyDown;

protected:
  void Paint() override;
  void KeyDown(uint16_t& Key, TShiftState Shift) override;
  void KeyPress(char32_t& Key) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
  void DblClick() override;
  bool WantSpecialKey(uint16_t Key, TShiftState Shift) override;

private:
  struct TCache {
    TIETextDevice::TMetrics M;
    bool Known = false;
  };
  struct TLine;
  TIECharInfo defaultFormat() const;
  int32_t formatIndex(const TIECharInfo& f);
  const TIECharInfo& drawFormat(int32_t i) const;
  const TIETextDevice::TMetrics& measure(int32_t i);
  void clearCacheFrom(int32_t i);
  void moveCaret(int32_t NewPos, bool Extend);
  void toggleStyle(TFontStyle Bit);
  void changeHeight(int32_t Step);
  bool runShortcut(uint16_t Key, TShiftState Shift);
  int32_t charAt(int32_t X, int32_t Y) const;
  int32_t wordLeft(int32_t p) const;
  int32_t wordRight(int32_t p) const;
  int32_t lineStart(int32_t p) const;
  int32_t lineEnd(int32_t p) const;
  int32_t lineUp(int32_t p) const;
  int32_t lineDown(int32_t p) const;
  bool measureLine(int32_t Start, int32_t WText, TLine& L);
  void placeLine(TLine& L, int32_t WText);
  void drawBox(TCanvas* C, int32_t DestX, int32_t DestY, int32_t W, int32_t H);

  std::u16string fText;
  std::vector<int32_t> fCharRef;
  std::vector<TIECharInfo> fCharInfo;
  TIECharInfo fInserting;
  std::vector<TCache> fCache;
  std::vector<TPoint> fPos;
  int32_t fInsertPos = 0, fMaxLength = 0;
  int32_t fSelStart = 0, fSelStop = 0;
  int32_t fMouseDownX = 0, fMouseDownY = 0;
  int32_t fCaretX = 0, fCaretY = 0, fCaretH = 0;
  int32_t fIdealHeight = 0;
  bool fInsMode = true;
  bool fFontLocked = false;
  double fZoom = 1.0;
  TIEFontDesc fDefaultFont;
  std::u16string fFormattedString;
  std::unique_ptr<TBitmap> fBackbuf;
  std::unique_ptr<TIETextDevice> fDevice;
};

// The editor's current format as read and set from outside.
struct TIEMemoEditCharInfo {
  TIEFontDesc Font;
  TIEAlignment Align = iejLeft;
};

// The clipboard format of the editor's blocks.
uint32_t IETextMemoClipboardFormat();
