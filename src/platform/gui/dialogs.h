#pragma once
// The standard dialogs behind one service. Execute shows the system's dialog on the GUI thread
// (a QApplication is needed); tests and headless runs script the answer instead: a script set
// with IESetDialogScript receives the dialog, may change it as a user would, and returns whether
// it was confirmed. Without a script and without a widget application, Execute answers
// "cancelled" and changes nothing.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/gui/colors.h"
#include "platform/gui/graphics.h"
#include "platform/rtl/iset.h"
#include "platform/rtl/object.h"

// The colour dialog. CustomColors holds the sixteen custom colours as "ColorA=RRGGBB" ..
// "ColorP=RRGGBB" lines (hex, blue first as the colour value is stored); lines it lacks leave a
// custom colour white. Tag is the caller's (a packed screen position); OnShow runs before the
// dialog appears.
class TColorDialog : public TObject {
public:
  TColor Color = 0;
  std::string CustomColors;
  int32_t Tag = 0;
  std::function<void(TObject* Sender)> OnShow;
  bool Execute();
};

// The font dialog: Font is what it shows first and, once confirmed, what was chosen.
class TFontDialog : public TObject {
public:
  TFont Font;
  int32_t Tag = 0;
  std::function<void(TObject* Sender)> OnShow;
  bool Execute();
};

// Options of the file dialogs (the ones the program sets).
enum TOpenOption : int {
  ofReadOnly = 0,
  ofOverwritePrompt = 1,
  ofHideReadOnly = 2,
  ofNoChangeDir = 3,
  ofShowHelp = 4,
  ofNoValidate = 5,
  ofAllowMultiSelect = 6,
  ofExtensionDifferent = 7,
  ofPathMustExist = 8,
  ofFileMustExist = 9,
  ofCreatePrompt = 10,
  ofShareAware = 11,
  ofNoReadOnlyReturn = 12,
  ofNoTestFileCreate = 13,
  ofNoNetworkButton = 14,
  ofNoLongNames = 15,
  ofOldStyleDialog = 16,
  ofNoDereferenceLinks = 17,
  ofEnableIncludeNotify = 18,
  ofEnableSizing = 19,
  ofDontAddToRecent = 20,
  ofForceShowHidden = 21
};
using TOpenOptions = TIESet<TOpenOption, 32>;

// What the preview pane of a file dialog shows of one frame of a file: the picture (rows of
// Width x 3 bytes, blue, green, red, top first), a text (its size and format), the frames the file
// holds and how long this one is shown when the pane plays them (milliseconds; 0: a tenth of a
// second).
struct TIEFilePreview {
  int32_t Width = 0, Height = 0;
  std::vector<uint8_t> BGR;
  std::string Text;
  int32_t FrameCount = 1;
  int32_t DelayMs = 0;
};
// Fills Preview with frame Frame of FileName; false when the file cannot be shown. The pane calls
// it on a background worker of the executor, one call at a time, once for each frame it shows of
// the file under the cursor (the frames stay with the pane while the file does): the picture
// should be at most kIEFilePreviewSide pixels on a side, as the pane shows it. A call may still
// run after Execute has returned: the maker keeps what it uses (its captures live with it).
using TIEFilePreviewMaker = std::function<bool(const std::string& FileName, int32_t Frame, TIEFilePreview& Preview)>;
// The side of the square the preview pane shows its picture in.
inline constexpr int32_t kIEFilePreviewSide = 200;

// The open dialog. Filter is "description|pattern|description|pattern..." (patterns separated
// by ";"); FilterIndex counts its items from 1 and, once confirmed, names the item chosen.
// FileName is the (first) chosen file, Files every chosen one (UTF-8 paths).
// With Preview set the dialog has a preview pane beside the file list: the picture of the file
// under the cursor ("FilePreviewPicture"), its text ("FilePreviewText") and, for files of several
// frames, the frame to open ("FilePreviewFrame", counted from 1 there; SelectedFrame, from 0,
// once confirmed); with AlwaysAnimate the pane plays the frames. The pane makes its pictures off
// the GUI thread (the dialog stays responsive while a large file decodes), each frame once.
// OnOptions, when set, adds an "Options..." button ("FileOptionsButton") that gets the file name
// typed so far and the filter index shown.
class TOpenDialog : public TObject {
public:
  ~TOpenDialog() override = default;
  std::string FileName;
  std::string InitialDir;
  std::string Filter;
  int32_t FilterIndex = 1;
  std::string Title;
  TOpenOptions Options{ofHideReadOnly, ofEnableSizing};
  std::vector<std::string> Files;
  std::function<void(TObject* Sender)> OnShow;
  TIEFilePreviewMaker Preview;
  bool AlwaysAnimate = false;
  int32_t SelectedFrame = 0;
  std::function<void(const std::string& FileName, int32_t FilterIndex)> OnOptions;
  virtual bool Execute();
};
// The save dialog: the same fields; one file name.
class TSaveDialog : public TOpenDialog {
public:
  bool Execute() override;
};

// The input box: Value is the text it shows first and, once confirmed, what was typed.
// OkCaption and CancelCaption name its buttons (empty: the toolkit's own words). With
// PasswordMode the typed text is masked while it is typed.
class TInputQueryDialog : public TObject {
public:
  std::string Caption;
  std::string Prompt;
  std::string Value;
  std::string OkCaption, CancelCaption;
  bool PasswordMode = false;
  bool Execute();
};

// A choice from a list: ItemIndex is the item shown first and, once confirmed, the one chosen
// (-1: none). An empty list is never confirmed.
class TListChoiceDialog : public TObject {
public:
  std::string Caption;
  std::string Prompt;
  std::vector<std::string> Items;
  int32_t ItemIndex = 0;
  bool Execute();
};

using TIEDialogScript = std::function<bool(TObject* Dialog)>;
// Sets (or, with an empty function, clears) the script that answers every dialog.
void IESetDialogScript(TIEDialogScript Script);

// ---- The desktop's file services: folder chooser, message boxes, a file context menu ----

// The folder chooser: Folder is the folder shown first (RootFolder when empty) and, once
// confirmed, the folder chosen. ShowFiles lists files too (they cannot be chosen).
class TBrowseForFolderDialog : public TObject {
public:
  std::string Caption;
  std::string Folder;
  std::string RootFolder;
  bool AllowNewFolder = false;
  bool ShowFiles = false;
  bool Execute();
};

enum TIEMessageKind : int { iemkInformation = 0, iemkConfirmation = 1, iemkError = 2 };
// A modal message box with an OK button (information, error) or Yes and No buttons
// (confirmation; with AllowCancel a Cancel button too). Execute returns whether it was
// confirmed (OK or Yes); Result is 1 for OK or Yes, 0 for No, -1 for Cancel or closing.
class TMessageBoxDialog : public TObject {
public:
  std::string Caption;
  std::string Text;
  TIEMessageKind Kind = iemkInformation;
  bool AllowCancel = false;
  int32_t Result = -1;
  bool Execute();
};

// A message box of the program's own caption with Kind's buttons; returns Execute's answer.
bool IEShowMessageBox(TIEMessageKind Kind, const std::string& Text);

// A popup menu shown at (X, Y) on the screen with AtPoint, else at the mouse pointer: Items are its
// entries (those with Enabled false are greyed; missing flags count as enabled); once confirmed
// ItemIndex is the entry chosen.
class TPopupMenuDialog : public TObject {
public:
  std::vector<std::string> Items;
  std::vector<bool> Enabled;
  int32_t ItemIndex = -1;
  bool AtPoint = false;
  int32_t X = 0, Y = 0;
  bool Execute();
};
