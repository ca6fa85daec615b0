#pragma once
// The least of the desktop toolkit's controls that the dialog helpers work on: controls with a
// parent chain, bounds and a font; windowed controls with a handle; forms with their own
// resolution, owned children and a z-order; list and combo boxes with their items; and the screen
// with its active and main form. Plain state: a host that shows a form reads it from here.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/graphics.h"
#include "platform/rtl/object.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/types.h"

class TControl : public TObject {
public:
  TControl();
  ~TControl() override;

  TControl* Parent() const { return fParent; }
  void SetParent(TControl* Value) { fParent = Value; }

  // Bounds in the parent's client coordinates (a form's are screen coordinates).
  int32_t Left() const { return fLeft; }
  int32_t Top() const { return fTop; }
  int32_t Width() const { return fWidth; }
  int32_t Height() const { return fHeight; }
  void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight);
  TRect BoundsRect() const { return TRect{fLeft, fTop, fLeft + fWidth, fTop + fHeight}; }
  // A plain control's client area is its whole box.
  virtual int32_t ClientWidth() const { return fWidth; }
  virtual int32_t ClientHeight() const { return fHeight; }
  // Screen position of the client area's top left.
  virtual TPoint ClientOrigin() const;

  // The resolution the control is shown at: its own when set (above 0), else its parent's, else
  // 96.
  virtual int32_t CurrentPPI() const;
  void SetCurrentPPI(int32_t Value) { fPPI = Value; }
  // The resolution set on this control itself (0: none).
  int32_t OwnPPI() const { return fPPI; }

  TFont* Font() const { return fFont.get(); }

private:
  TControl* fParent = nullptr;
  int32_t fLeft = 0, fTop = 0, fWidth = 0, fHeight = 0;
  int32_t fPPI = 0;
  std::unique_ptr<TFont> fFont;
};

// A control with a window of its own; the handle exists once HandleNeeded ran.
class TWinControl : public TControl {
public:
  bool HandleAllocated() const { return fHandle != 0; }
  void HandleNeeded();
  // 0 until the handle exists.
  uintptr_t Handle() const { return fHandle; }

private:
  uintptr_t fHandle = 0;
};

class TForm : public TWinControl {
public:
  TForm();
  ~TForm() override;
  // A form's client area is its box less a frame of BorderWidth (0 by default).
  int32_t ClientWidth() const override { return std::max(0, Width() - 2 * fBorder); }
  int32_t ClientHeight() const override { return std::max(0, Height() - 2 * fBorder); }
  TPoint ClientOrigin() const override { return TPoint{Left() + fBorder, Top() + fBorder}; }
  void SetBorderWidth(int32_t Value) { fBorder = std::max(0, Value); }
  // A form without a resolution of its own has that of the monitor it lies on.
  int32_t CurrentPPI() const override;

  // Children the form owns; the last inserted lies on top. Returns the child.
  template <typename T> T* InsertChild(std::unique_ptr<T> Child) {
    T* raw = Child.get();
    fChildren.push_back(std::move(Child));
    fZOrder.push_back(raw);
    return raw;
  }
  // Moves a child to the bottom of the z-order.
  void SendToBack(TObject* Child);
  // Back to front.
  const std::vector<TObject*>& ZOrder() const { return fZOrder; }

  // Ends the form's modal run with mrCancel; a form shown on the desktop also closes its window.
  virtual void Close() { fModalResult = mrCancel; }
  int32_t ModalResult() const { return fModalResult; }
  void SetModalResult(int32_t Value) { fModalResult = Value; }
  static constexpr int32_t mrNone = 0, mrOk = 1, mrCancel = 2;

private:
  int32_t fModalResult = mrNone;
  int32_t fBorder = 0;
  std::vector<std::unique_ptr<TObject>> fChildren;
  std::vector<TObject*> fZOrder;
};

enum TComboBoxStyle : int {
  csDropDown = 0,
  csSimple = 1,
  csDropDownList = 2,
  csOwnerDrawFixed = 3,
  csOwnerDrawVariable = 4
};

// List and combo boxes: their items and the height of an owner-drawn item.
class TCustomListControl : public TWinControl {
public:
  TCustomListControl();
  ~TCustomListControl() override;
  TStrings* Items() const;
  int32_t ItemHeight() const { return fItemHeight; }
  void SetItemHeight(int32_t Value) { fItemHeight = Value; }
  TComboBoxStyle Style() const { return fStyle; }
  void SetStyle(TComboBoxStyle Value) { fStyle = Value; }

private:
  std::unique_ptr<TStringList> fItems;
  int32_t fItemHeight = 16;
  TComboBoxStyle fStyle = csDropDown;
};
class TComboBox : public TCustomListControl {};
class TListBox : public TCustomListControl {};

// The screen: the forms the program shows, which of them is active and which is the main one
// (not owned; a form unregisters itself when it goes).
class TScreen {
public:
  TForm* ActiveForm() const { return fActive; }
  void SetActiveForm(TForm* Value) { fActive = Value; }
  TForm* MainForm() const { return fMain; }
  void SetMainForm(TForm* Value) { fMain = Value; }
  void FormGone(TForm* Form);
  // The font the desktop uses for icon captions (the dialogs' default face).
  TIEFontDesc IconFont() const;

private:
  TForm* fActive = nullptr;
  TForm* fMain = nullptr;
};
TScreen* Screen();
