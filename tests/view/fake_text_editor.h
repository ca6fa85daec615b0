#pragma once
// An in-place text editor without widgets for the view's tests: text, a select-all selection, a
// caret at the end, 7 pixels a character and 10 a line. Installed for one view while it lives.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/graphics.h"
#include "platform/gui/rtf_text.h"
#include "platform/gui/text_editor.h"
#include "platform/gui/input_state.h"

namespace viewtest {

class TFakeTextEditor : public TIEInPlaceTextEditor {
public:
  explicit TFakeTextEditor(TIETextEditorKind K) : fKind(K) {}
  TIETextEditorKind Kind() const override { return fKind; }
  std::string Text() const override { return fText; }
  void SetText(const std::string& Value) override { fText = Value, fAll = false; }
  std::string RtfText() const override {
    return fKind == ietekRich ? IEWriteRtf(IERtfFromPlainText(fText, TIERtfCharFormat{})) : fText;
  }
  void SetRtfText(const std::string& Value) override {
    SetText(fKind == ietekRich ? IERtfPlainText(IEReadRtf(Value)) : Value);
  }
  void SelectAll() override { fAll = true; }
  std::string SelectedText() const override { return fAll ? fText : std::string(); }
  int32_t CaretLine() const override {
    return int32_t(std::count(fText.begin(), fText.end(), '\n'));
  }
  void SetFont(const TFont& F) override { FontHeight = F.Height(), FontColor = F.Color(); }
  void SetColor(TColor C) override { fColor = C; }
  TColor Color() const override { return fColor; }
  void SetWordWrap(bool V) override { WordWrap = V; }
  void SetZoom(int32_t P) override { Zoom = P; }
  void SetToolbarVisible(bool V) override { Toolbar = V; }
  TRect BoundsRect() const override { return fBounds; }
  void SetBoundsRect(const TRect& R) override { fBounds = R; }
  bool Visible() const override { return fVisible; }
  void SetVisible(bool V) override { fVisible = V; }
  void SetFocus() override { Focused = true; }
  int32_t LineHeight() const override { return 10; }
  int32_t TextWidthOf(const std::string& V) const override { return 7 * int32_t(V.size()); }
  int32_t ContentWidth() const override { return TextWidthOf(fText); }
  int32_t ContentHeight(int32_t) const override { return 10 * (CaretLine() + 1); }

  // The user types: the selection goes, the characters come at the end.
  void Type(const std::string& S) {
    if (fAll) fText.clear(), fAll = false;
    fText += S;
    if (OnChange) OnChange();
  }
  // A key: what the handlers leave of a return is a new line. Answers whether it got through.
  bool Key(uint16_t K, TShiftState Shift = {}) {
    if (OnKeyDown) OnKeyDown(K, Shift);
    if (K == VK_RETURN) Type("\n");
    return K != 0;
  }

  int32_t FontHeight = 0, Zoom = 0;
  TColor FontColor = 0;
  bool WordWrap = false, Toolbar = false, Focused = false;

private:
  TIETextEditorKind fKind;
  std::string fText;
  bool fAll = false;
  TColor fColor = clNone;
  TRect fBounds{};
  bool fVisible = false;
};

// Makes fake editors for one view and remembers the last one.
struct TFakeEditorMaker {
  const TCustomControl* Control;
  TFakeTextEditor* Last = nullptr;
  int32_t Made = 0;
  explicit TFakeEditorMaker(const TCustomControl* C) : Control(C) {
    IESetTextEditorMaker(C, [this](TIETextEditorKind K) {
      auto e = std::make_unique<TFakeTextEditor>(K);
      Last = e.get();
      ++Made;
      return e;
    });
  }
  ~TFakeEditorMaker() { IESetTextEditorMaker(Control, nullptr); }
};

} // namespace viewtest
