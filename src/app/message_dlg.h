#pragma once
// How the program asks and tells: message dialogs with translated captions and buttons, the
// plain message box, the input box, and the one place every modal dialog of the program runs.
// Tests answer the dialogs through IESetAppDialogScript instead of a user.
#include <cstdint>
#include <functional>
#include <string>

class QDialog;
class QMargins;
class QPoint;
class QRect;
class QWidget;

enum TMsgDlgType : int { mtWarning = 0, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgBtn : int { mbYes = 1, mbNo = 2, mbOK = 4, mbCancel = 8 };
using TMsgDlgButtons = int; // a mask of TMsgDlgBtn

// Modal results.
inline constexpr int mrNone = 0, mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7;

// Runs a modal dialog and returns its result (QDialog::Accepted or Rejected). With a script set,
// the script gets the dialog instead of the user: it may fill its fields and must accept, reject
// or (message boxes) click a button; the dialog is not shown. Either way it is first made wide
// enough for its title (IEFitToTitle), centred and given its first field (IEPlaceDialog).
int IEExecDialog(QDialog* Dialog);
// Centres Dialog on the window it belongs to (its parent's window, else IEDialogParent()), kept
// on that window's screen, unless it was placed already; and gives the keys to its first field
// (edit, spin box, list) unless it chose a control itself. IEExecDialog does this first.
void IEPlaceDialog(QDialog* Dialog);
// Places a dialog that remembers where it was (Place, its top left corner on the screen; null when
// it has no place yet): there while it lies there whole over the window it belongs to as that
// window is now, else centred on that window; without a window on the screen, at Place or
// centred on the screen. Call before IEExecDialog, which keeps the place.
void IEPlaceDialogAt(QDialog* Dialog, const QPoint* Place);
// Makes Window at least as wide as the window manager's title bar needs for the whole title (as
// the platform shows it: with the program's name after it).
void IEFitToTitle(QWidget* Window);
// Where a window's client area goes so that the whole window, Frame (the frame's widths around
// the client area) included, lies on Avail: moved when it sticks out, the title bar side first
// (a window larger than Avail keeps its top left corner on it), and with Shrink made no larger.
QRect IEFitFrameToScreen(const QRect& Client, const QMargins& Frame, const QRect& Avail, bool Shrink = true);
using TAppDialogScript = std::function<void(QDialog* Dialog)>;
void IESetAppDialogScript(TAppDialogScript Script);

// The window dialogs are centred on (nullptr: none).
void IESetDialogParent(QWidget* Parent);
QWidget* IEDialogParent();

// A message with the caption and button texts of the selected language; the result of the button
// pressed (mrYes, mrNo, mrOk, mrCancel). Closing it by its close box answers Cancel when it has a
// Cancel button, else No, else OK.
int ShowMessageDlg(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int32_t HelpCtx = 0);
// The plain message box (program title, OK).
void ShowMessage(const std::string& Msg);
// An input box: true and Value changed when confirmed.
bool InputQuery(const std::string& Caption, const std::string& Prompt, std::string& Value);
