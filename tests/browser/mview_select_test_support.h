#pragma once
// Views for the selection, mouse and keyboard tests: a grid of 100 x 80 cells, 4 pixels apart,
// and clicks in the middle of a cell.
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "browser/mview.h"
#include "mview_test_support.h"
#include "platform/gui/line_editor.h"

namespace pixtest {

// Count entries named "/p/<i>.jpg" in Cols columns (no padding between columns), Rows rows shown.
inline void MakeGrid(TIECustomMView& v, int32_t Count, int32_t Cols = 4, int32_t Rows = 3) {
  PrepareShown(v, 4 + 104 * Cols, 4 + 84 * Rows, 100, 80);
  TIEMThumbnailOptionsEx o = v.ThumbnailOptionsEx();
  o.Exclude(ietxAutoPadThumbnailColumns);
  v.SetThumbnailOptionsEx(o);
  for (int32_t i = 0; i < Count; ++i) AddEntry(v, "/p/" + std::to_string(i) + ".jpg");
  v.DeselectWithoutUpdate(false);
  v.Update();
}

// The middle of the cell of idx, client pixels.
inline TPoint CellMiddle(TIECustomMView& v, int32_t idx) {
  const TPoint cell = v.ThumbSizeInfo(itsCell);
  return {v.GetImageX(idx) - v.ViewX() + cell.X / 2, v.GetImageY(idx) - v.ViewY() + cell.Y / 2};
}

inline void ClickAt(TIECustomMView& v, TPoint P, TShiftState Shift = {}, TMouseButton Button = mbLeft) {
  v.DoMouseDown(Button, Shift, P.X, P.Y);
  v.DoMouseUp(Button, Shift, P.X, P.Y);
}

inline void Click(TIECustomMView& v, int32_t idx, TShiftState Shift = {}, TMouseButton Button = mbLeft) {
  ClickAt(v, CellMiddle(v, idx), Shift, Button);
}

// The selected entries, in index order.
inline std::set<int32_t> Selection(TIECustomMView& v) {
  std::set<int32_t> s;
  for (int32_t i = 0; i < v.MultiSelectedImagesCount(); ++i) s.insert(v.GetMultiSelectedImages(i));
  return s;
}

inline std::set<int32_t> Range(int32_t From, int32_t To) {
  std::set<int32_t> s;
  for (int32_t i = From; i <= To; ++i) s.insert(i);
  return s;
}

// A caption editor without widgets: it keeps its text, its selection and whether it shows.
class TLineEditor : public TIEInPlaceLineEditor {
public:
  std::string Text() const override { return Value; }
  void SetText(const std::string& V) override { Value = V; }
  void SelectAll() override { SelStart = 0, SelLength = int32_t(Value.size()); }
  void SetSelection(int32_t Start, int32_t Length) override { SelStart = Start, SelLength = Length; }
  std::string SelectedText() const override { return Value.substr(size_t(SelStart), size_t(SelLength)); }
  void SetFont(const TFont&) override {}
  TRect BoundsRect() const override { return Bounds; }
  void SetBoundsRect(const TRect& R) override { Bounds = R; }
  bool Visible() const override { return Shown; }
  void SetVisible(bool V) override { Shown = V; }
  void SetFocus() override {}

  // The user types Text: each character goes through the key handlers first.
  void Type(const std::string& Text) {
    for (const char c : Text) {
      char32_t k = char32_t(c);
      if (OnKeyPress) OnKeyPress(k);
      if (k == 0) continue;
      Value = Value.substr(0, size_t(SelStart)) + char(k) + Value.substr(size_t(SelStart + SelLength));
      SelStart += 1;
      SelLength = 0;
    }
  }
  bool Key(uint16_t K) {
    if (OnKeyDown) OnKeyDown(K, TShiftState{});
    return K != 0;
  }

  std::string Value;
  int32_t SelStart = 0, SelLength = 0;
  TRect Bounds{};
  bool Shown = false;
};

// A view whose bottom text line sits where a paint would have put it (no text is measured:
// headless runs have no fonts).
class TCaptionView : public TVevozAdMView {
public:
  void PlaceBottomText(const TRect& R) { fBottomTextRect = R; }
};

// Installs line editors for a view and remembers the last one made.
struct TEditors {
  explicit TEditors(TIECustomMView& V) : View(V) {
    IESetLineEditorMaker(&V, [this] {
      auto e = std::make_unique<TLineEditor>();
      Last = e.get();
      ++Made;
      return e;
    });
  }
  ~TEditors() { IESetLineEditorMaker(&View, nullptr); }
  TIECustomMView& View;
  TLineEditor* Last = nullptr;
  int32_t Made = 0;
};

} // namespace pixtest
