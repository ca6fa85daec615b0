#pragma once
// TIEControlForm: a dialog window that shows one platform-neutral control filling its client
// area (through TIEControlHost). Key preview hands every typed character to OnKeyPress before the
// control sees it; Close ends the modal run with mrCancel. The form is a TForm, so the desktop's
// key handlers (TIEGlobalSettings::GenericFormKeyPressEvent) can close it as a sender.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/gui/forms.h"
#include "platform/rtl/types.h"

class TCustomControl;

class TIEControlForm : public TForm {
public:
  TIEControlForm();
  ~TIEControlForm() override;

  const std::string& Name() const { return fName; }
  void SetName(const std::string& Value);
  std::string Caption() const;
  void SetCaption(const std::string& Value);
  // Control (not owned, must outlive the form) fills the client area; ControlName names it.
  void SetControl(TCustomControl* Control, const std::string& ControlName);
  TCustomControl* Control() const { return fControl; }
  const std::string& ControlName() const { return fControlName; }

  // The window's client area, and its outer size with the frame.
  int32_t ClientWidth() const override;
  int32_t ClientHeight() const override;
  void SetClientSize(int32_t Width, int32_t Height);
  void SetFormWidth(int32_t Width);
  void SetFormHeight(int32_t Height);
  // A sizeable tool-window frame.
  void SetToolWindow(bool Value);
  void CenterOnScreen();
  bool Maximized() const;
  void SetMaximized(bool Value);

  // Runs the form modally; the ModalResult it ended with.
  int32_t ShowModal();
  void Close() override;

  // With KeyPreview the form sees typed characters (Escape is 27) before the control; a handler
  // that sets Key to 0 consumes it.
  bool KeyPreview() const { return fKeyPreview; }
  void SetKeyPreview(bool Value) { fKeyPreview = Value; }
  std::function<void(TObject* Sender, char& Key)> OnKeyPress;
  // Runs once the modal form is on the screen (for checks from outside while it runs).
  std::function<void(TIEControlForm* Form)> OnShow;

  // The work area of the primary screen (the screen less panels and docks); empty without one.
  static TRect ScreenWorkArea();

  struct TImpl;

private:
  std::unique_ptr<TImpl> fImpl;
  std::string fName;
  TCustomControl* fControl = nullptr;
  std::string fControlName;
  bool fKeyPreview = false;
};
