#pragma once
// TMainForm: the program's main window. Each open image lives in a tab (TCloseTabSheet) that holds
// one TVevozAdView in the control host; the window carries the menus, the toolbar, the status
// line, the folder panel, full screen and the slideshow.
#include <QMainWindow>
#include <QPoint>
#include <QPointer>
#include <QRect>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/app_files.h"
#include "app/app_settings.h"
#include "layers/layer_types.h"
#include "view/user_interaction.h"
#include "view/view_types.h"

class QAction;
class TFolderTreeFollow;
class QActionGroup;
class QFileSystemModel;
class QLabel;
class QLineEdit;
class QTimer;
class QMenu;
class QProgressBar;
class QSplitter;
class QTabWidget;
class QToolBar;
class QSlider;
class QToolButton;
class QTreeView;
class TIEControlHost;
class TFileJob;
class TIEBitmap;
class TIELayer;
class TIEShellOperation;
struct TIEShellOperationResult;
class TTimer;
class TVevozAdView;
class TVevozAdMView;
class TVevozAdLayerMView;
class TVevozAdProc;
class TFormTips;
class TFormEncrypt;
class TPaintToolsPanel;
struct TToolFill;
class TFormColorReplacement;
class TFormImageInfo;
class QDockWidget;
class QToolButton;
enum TMsgLanguageWords : uint16_t;

// One tab: a view and its host; the file it shows.
class TCloseTabSheet : public QWidget {
public:
  explicit TCloseTabSheet(QWidget* Parent = nullptr);
  ~TCloseTabSheet() override;
  TVevozAdView* View() const { return fView.get(); }
  TIEControlHost* Host() const { return fHost.get(); }
  // Asks OnCloseQuery; when it agrees the sheet is destroyed. OnClose runs either way. True when
  // the sheet was closed (do not touch it afterwards).
  bool Close();
  std::string TheFileName;
  // Why the image shown is not the whole file (a truncated file decoded in part); empty when it is.
  std::string Incomplete;
  // The size the file gives its picture (the view may show it stretched to square pixels); 0 when
  // the image parameters tell.
  int32_t FileWidth = 0, FileHeight = 0;
  // The size of the picture as it was read; once an edit changed it, the picture's own size is
  // what the status line tells.
  int32_t ReadWidth = 0, ReadHeight = 0;
  // The picture as read, since then only turned or flipped (TMainForm::TurnActive): for each state
  // of the picture (its processing component's numbering, TVevozAdProc::CurrentState) that such
  // steps alone made from the file's, the lossless JPEG transform that makes it from the file
  // (codecs/jpeg_tools_lossless.h). Undo and redo come back to states it holds; any other change
  // makes one it does not. Emptied when the file holds the picture shown (opened or saved).
  std::map<uint64_t, int32_t> TurnedStates;
  // The transform of the picture shown, as TMainForm::OnlyTurned last found it (-1: none).
  int32_t Turns = -1;
  // The last step of Next, Previous or the slideshow that has not shown its file (it could not
  // be read, or its read was cancelled): the file on show when it began and the file it went to.
  // While the first is still on show the next step goes on from the second, so a file that
  // cannot be opened is passed rather than tried again. A file shown in the tab clears it.
  std::string StepFrom, StepTo;
  std::function<void(TCloseTabSheet* Sheet, bool& CanClose)> OnCloseQuery;
  std::function<void()> OnClose;
  // Whether the image has an edit to save (the tab's and the title's " *", the save prompts): the
  // view's flag, which the undo store of its processing component keeps.
  bool Modified() const;
  // The image is what its file holds (opened, reloaded or saved): no mark.
  void MarkSaved();

private:
  std::unique_ptr<TVevozAdView> fView;
  std::unique_ptr<TIEControlHost> fHost;
};

class TMainForm : public QMainWindow {
public:
  // Args are the command-line arguments after the program name.
  explicit TMainForm(const std::vector<std::string>& Args = {}, QWidget* Parent = nullptr);
  ~TMainForm() override;

  // ---- Lifecycle ----
  void FormShow();
  // Closes the tabs last to first (each may ask to save); writes the settings and the recent list
  // whatever the answer. False when a tab refused.
  bool FormCloseQuery();
  bool SettingsLoaded() const { return fSettingsLoaded; }

  // ---- Settings ----
  TAppSettings& Settings() { return fS; }
  void SaveSettingsNow();
  TRecentFiles& Recent() { return fRecent; }
  TSupportedExtensions& SupportedExtensions() { return fExt; }
  bool ShowToolbarOption() const { return fS.ShowToolbar; }

  // ---- Tabs and views ----
  int PageCount() const;
  TCloseTabSheet* Page(int Index) const;
  TCloseTabSheet* ActivePage() const;
  TVevozAdView* GetVevozAdView(int Index) const;
  // Raises EIEException "You do not have an image." without one.
  TVevozAdView* ActiveVevozAdView() const;
  QTabWidget* TabControl() const { return pgcEditor; }
  QString TabCaption(int Index) const;
  void UpdateActiveTabCaption();
  void SetViewType(TGeneralViewType T);
  TGeneralViewType ViewType() const { return TGeneralViewType(fS.ViewType); }
  bool TabHeadersVisible() const;
  void ToggleFoldersTree(bool Show);
  QWidget* FolderPanel() const { return PanelTree; }
  QTreeView* FolderTree() const { return IEFolderTree1; }
  QLineEdit* DirectoryField() const { return edDirectory; }
  // Makes the folder panel show Path's folder (filling the thumbnail strip when the folder
  // changes) with Path's thumbnail selected; opens nothing.
  void SyncThumbnailStrip(const std::string& Path);
  // The folder tree's pick: the strip shows the folder and its first image opens.
  void FolderTreeFolderChange(const std::string& Folder);
  // The thumbnail strip of the folder panel and its pick: the picked image opens in the active tab.
  TVevozAdMView* ThumbnailStrip() const { return VevozAdMView1.get(); }
  TIEControlHost* ThumbnailStripHost() const { return fStripHost.get(); }
  void VevozAdMView1ImageSelect(int32_t Index);
  // Return in the path field: the folder typed there is shown as a pick in the tree shows it (a
  // picture's path opens the picture); a path that is neither says so.
  void edDirectoryEnter();
  // Shows the folder panel at a width it can be used at (the kept one, or a default where none
  // is kept or the splitter left it at nothing).
  void ShowFolderPanel();
  // The layers list of the paint tools panel; it shows the active view's layers while the panel
  // is shown.
  TVevozAdLayerMView* LayersList() const { return VevozAdLayerMView1.get(); }

  // ---- Opening ----
  // Files are read on a worker (TFileJob) into an image of their own: a file that cannot be read
  // changes no view, adds no recent entry and says why (kOpenFailed, the file and the reason). The
  // calls return while the file is being read; what follows an open (Then) runs on this thread
  // once it has ended, whatever its outcome.
  // A new image (IsNew) is made at once: its view is returned (and handed to Then). A file read
  // gives null here; Then gets the new tab's view, or null when nothing was opened.
  TVevozAdView* OpenFileInNewTab(const std::string& FileName, bool IsNew, int32_t Width, int32_t Height,
                                 int32_t BodyType, int32_t CustomColor,
                                 std::function<void(TVevozAdView*)> Then = nullptr);
  void OpenFileInCurrentTab(const std::string& FileName, bool IsNew, int32_t Width, int32_t Height, int32_t BodyType,
                            int32_t CustomColor, std::function<void()> Then = nullptr);
  // The open rule for one file; false when a save prompt was cancelled. Then runs once the open
  // has ended, not when the prompt or its save stopped it.
  bool OpenFile(const std::string& FileName, std::function<void()> Then = nullptr);
  // Several files (dialog, drop), one after the other: more than one switches to tabs; a Cancel
  // stops the rest.
  void OpenFiles(const std::vector<std::string>& Files);
  // Save prompt of a modified image. Then runs when the image may be replaced (No, or Yes and the
  // save ended with the image unmodified), else Otherwise (Cancel, a save that did not happen);
  // either may run before the call returns.
  void QuerySaveActive(std::function<void()> Then, std::function<void()> Otherwise = nullptr);
  // The open dialog's filter: its first item is the list of the folder's images.
  std::string OpenDialogFilter() const;
  // One list for the open dialog and the folder's images (Next, Previous, the slideshow): what
  // the installed list names, what the program opens and every extension the dialog's format
  // items offer.
  void BuildFolderExtensions();
  void Open1Click();
  void OpenPlace1Click();
  void New1Click();
  void Reopen1Click();
  void RecentItemClick(int Index);
  void ClearRecentItemsClick();
  QMenu* RecentMenu() const { return fRecentMenu; }

  // ---- Folder navigation ----
  // A step to a large JPEG shows it decoded at the window's size first; the whole image follows
  // from a worker and takes its place (FullImagePending until then). Every command but the steps
  // waits for it, so nothing works on the reduced picture.
  void btnNextClick();
  void btnPreviousClick();
  bool FullImagePending() const { return fFullJob != nullptr; }
  void SetFileListSorting(int32_t Sorting);

  // ---- Full screen, slideshow, zoom, keys ----
  void SetFullScreen(bool Enter);
  bool IsFullScreen() const { return fFullScreen; }
  void FullScreen1Click();
  void btnSlideshowClick();
  void StopSlideshow();
  bool SlideshowRunning() const;
  void SlideshowProperties1Click();
  TTimer* TimerSlideshow() const { return fTimerSlideshow.get(); }
  // The play panel: the play/pause button (image 0 pause, 1 play), the track bar (0 to 100) and
  // the timer that takes a drag of the track bar after one second.
  void btPlayPauseClick();
  int PlayPauseImage() const;
  QSlider* VideoTrackBarControl() const { return VideoTrackBar; }
  TTimer* VideoTrackingTimer() const { return fVideoTrackingTimer.get(); }
  TTimer* VideoProgressTimer() const { return fTimerVideoProgress.get(); }
  TTimer* TimerCursorPosChecker() const { return fTimerCursor.get(); }
  void TimerSlideshowTimer();
  void TimerCursorPosCheckerTimer();
  bool CursorHidden() const { return fCursorHidden; }
  // Where the mouse is (tests replace it).
  std::function<QPoint()> CursorPosSource;
  void btnZoom100Click();
  void btnZoomInClick();
  void btnZoomOutClick();
  // The view zooms by itself (the wheel, its keys): the image is no longer fitted, so a later
  // resize or rotation keeps the zoom the user chose.
  void ViewZoomChanged();
  void ZoomClick(int Tag);
  bool ZoomToFit() const { return fZoomToFit; }
  // The View menu's checks as it opens.
  void ViewMenuShow();
  // The mouse modes of the toolbar (main_form_modes.cpp): scroll (btnDefault), selection
  // (btnSelect, of the kind the drop-down chose), zoom-select (btnSelectZoom) and crop
  // (btnCropTool). A null Sender raises all four.
  void MouseButtonClick(QAction* Sender);
  // The handler of btnSelect, btnSelectZoom and btnDefault: the paint tools are raised first.
  void btnSelectZoomClick(QAction* Sender);
  // A selection kind of the drop-down (its Tag: 0 rectangle, 2 ellipse, 4 lasso, 6 magic wand).
  void Enablerectangularselection1Click(QAction* Item);
  void btnSelectDropDownClick();
  void edtMagicChange();
  void miCropManuallyClick();
  void miRotateManuallyClick();
  QMenu* SelectionKindMenu() const { return PopupMenu1; }
  QLineEdit* MagicEdit() const { return edtMagic; }
  // Key handling of the window (the window sees keys before its controls); true when handled.
  bool FormKeyDown(int QtKey);
  void AlwaysonTop1Click();
  void ShowToolbar1Click();
  void ShowStatusbar1Click();

  // ---- Paint tools (main_form_paint.cpp, main_form_layer_tools.cpp) ----
  TPaintToolsPanel* PaintPanel() const { return PanelPaintingTools; }
  // Paint -> Show Paint Tools, Ctrl+P and btnPaintTools.
  void ShowPaintTools1Click();
  // The tool buttons' handlers: each fills the panel from the tool's settings, puts the active
  // view into the tool's mode and checks the tool's Paint menu entry.
  void btnCursorToolClick();
  void btnTextToolClick();
  void btnShapeToolClick();
  void btnLineToolClick();
  void btnPenToolClick();
  void btnBrushToolClick();
  void btnSmudgeToolClick();
  void btnCloneToolClick();
  void btnEraserToolClick();
  void btnFillToolClick();
  void btnColorPickerClick();
  void btnRulerToolClick();
  // The panel's change handlers; they do nothing while a tool fills the controls.
  void cmbToolTypeChange();
  void btnColorChange();
  void edtSizeChange();
  void edtThirdParameterChange();
  // Paint -> Tool Size...
  void BrushEraserSize1Click();
  void VevozAdViewUserInteractionColorPicker(TObject* Sender, TIEUserInteractionEvent Event, int32_t Info);
  // Raises the toolbar's four mode buttons.
  void TurnUpSelectionButtons();
  // Unchecks every entry of AMenu and its submenus but Show Paint Tools and the units.
  void UncheckPaintMenuItems(QMenu* AMenu);

  // ---- Saving ----
  enum TSaveSender { ssNone, ssOriginalFolder, ssRecentFolder, ssToolbarButton };
  void miFileSaveToRecentFolderClick(TSaveSender Sender);
  // Save and the prompts' save: Then (when given) runs once the work has ended, with whether the
  // image was written (and, under a new name, opened).
  void SaveActive(TSaveSender Sender, std::function<void(bool Saved)> Then);
  // Writes TheFileName on a worker (the layered format on this thread): layered views to another
  // format as a merged copy. Then gets whether it was written and, when it failed, the message
  // "Cannot save <file>: <reason>" (empty when the user cancelled it); it may run at once.
  void SaveActiveImage(std::function<void(bool Written, const std::string& Error)> Then);
  void ApplySaveParams();
  void ReadSaveParams();
  // The options page of the remembered formats (Ext: ".jpg", ".png", ...) on the active view's
  // parameters, as Save As shows it, with Note above the options when given; true when there is
  // none or it was accepted.
  bool AskSaveOptions(const std::string& Ext, const std::string& Note = std::string());
  // Writes the active JPEG, whose picture is the file's only turned or flipped (the caller checks
  // OnlyTurned), as the lossless transform of its file (Sheet->Turns) in a file job, when the
  // transform gives that very picture. When it cannot (a side that is no whole number of blocks
  // would lose its last partial row, a file that cannot be read or transformed) the file stays,
  // and the picture is coded anew after its options were asked, with the reason told above
  // them. A write that failed is told. Then gets whether the file was written; it may run later.
  void SaveTurnedJpeg(TCloseTabSheet* Sheet, std::function<void(bool)> Then);
  // Whether the sheet's picture is the one read, since then only turned or flipped (Turns).
  static bool OnlyTurned(TCloseTabSheet* Sheet);

  // ---- File work ----
  // While a file is read or written the window goes on: it paints, its timers run, the status
  // bar shows the progress and a Cancel button, and commands are refused (Run) until the work
  // ends.
  bool FileWorkRunning() const { return fJob != nullptr || fFileOperation != nullptr; }
  // The Cancel button: the running read, write or file command stops and changes nothing.
  void CancelFileWork();
  QWidget* CancelWorkButton() const;
  QProgressBar* WorkProgressBar() const { return ProgressBar1; }

  // ---- Status ----
  void UpdateButtonStatus(bool UpdateMI);
  void UpdateStatusText(bool ZoomOnly);
  std::string StatusText() const;
  QLabel* StatusLabel() const { return lblStatus; }
  // The window caption: the active file's name, " *" while it has unsaved changes, the program.
  void UpdateWindowCaption();

  // ---- Dialogs and other commands ----
  void miZoompropertiesClick();
  void SetEditorsClick();
  void ExternalEditorClick(int n); // 0..2
  void TranslateInterface();
  void LanguageItemClick(int Column);
  void LanguageHowToAddClick();
  void OpenTipsClick();
  void AboutClick();
  // Image commands: a quarter turn (90 left, -90 right) marks the image changed.
  void QuarterTurn(double Angle);
  // Turns or flips the active image with Apply (Transform: the same step as a lossless JPEG
  // transform code), keeping Turns of its sheet.
  void TurnActive(int32_t Transform, const std::function<void(TVevozAdProc&)>& Apply);
  void miResampleClick();
  void miColorAdjustClick();
  void miReducecolorsClick();
  // Getter 0 RGB, 1 HSV, 2 CMYK: the channel replaces the image (one undo step).
  void ShowChannel(int Getter, int Tag);
  void miSetAlphaClick();
  // "Hidden Text...": the hidden text dialog on the active image.
  void miHiddentextClick();
  // "Encrypt..." and "Decrypt...": the password prompt, then the processing component's pixel
  // scrambling (an XChaCha20 keystream under an Argon2id key) with the password's UTF-8 bytes.
  // The algorithm value it passes, ieeaTEA, keeps the published number and chooses a keystream.
  void EncryptClick(bool Decrypt);
  // Edit commands and the Paint menu's empty layer.
  void UndoClick();
  void RedoClick();
  void CutClick();
  void CopyClick();
  void PasteClick();
  void PasteInsteadClick();
  // Cut (or copy) the selection to a new top layer.
  void ToNewLayer(bool Cut);
  void SelectAllClick();
  void CropToSelClick();
  void EmptyLayerClick();
  // The layers panel's Remove Layer (the selected layers) and Duplicate Layer (the current one,
  // on top).
  void LayerRemoveClick();
  void LayerDuplicateClick();
  // The entry of a change of the layers the user asked for: the view saves none for changes made
  // by code unless its options say so.
  void SaveLayersUndo(TVevozAdView* V, TMsgLanguageWords Caption, int32_t Operation);
  // The topmost layer becomes the only selected and current one; no pixel selection is left.
  void SelectLastLayer(TVevozAdView* V);
  // ---- Image dialogs (color_dialogs.cpp, image_info_form.cpp) ----
  // "Convert to B&W...", "Merge...", "Show Histogram...": each dialog made for the command.
  void miConverttoBWClick();
  void miMergeClick();
  void miHistogramClick();
  // "Replace Color...": the replacement tool window (made once, not modal) and the view a colour
  // picker that feeds its source colour.
  void ReplaceColor1Click();
  TFormColorReplacement* ColorReplacementForm();
  void VevozAdViewUserInteractionColorPickerForReplacement(TObject* Sender, TIEUserInteractionEvent Event,
                                                           int32_t Info);
  // View -> Options -> Background: the window's (false) or the full screen's (true) colour.
  void InWindowMode1Click(bool FullScreen);
  // "General/EXIF/IPTC Info...": the information dialog (made once) on the active image.
  void miCalccolornumberClick();
  TFormImageInfo* ImageInfoForm();

  // ---- File and shell commands (main_form_shell.cpp) ----
  // The three file commands run their work as the window's file work (a TIEShellOperation): the
  // window goes on meanwhile, and what follows runs once the work has ended, unless the tab shows
  // another file by then or the window is closing.
  // Remove File (Ctrl+Del, btnRemove): after the question the file is deleted for good; the tab
  // steps to a neighbour in the simple and tree views, else it closes (leaving full screen first).
  void RemoveFile1Click();
  // Rename File... (F2): a new name in the same folder, the extension kept; Move File... (F3): to
  // a chosen folder, replacing a file there only on Yes (across file systems a copy, with a
  // progress window whose Cancel leaves the file where it was). Both ask for a modified image's
  // changes before the renamed or moved file replaces it in the tab.
  void RenameFile1Click();
  void MoveFile1Click();
  // Set As Wallpaper (Ctrl+W) and the call behind it.
  void SetAsWallpaper1Click();
  void SetWallpaper(const std::string& FileName);
  // Set File Associations...: the program's desktop entry becomes the user's default application
  // of every MIME type of the supported extensions (after the question).
  void SetFileAssociations1Click();

  TFormTips* Tips() const { return fTips; }
  // Starts a program with an argument list (tests replace it); true when it started.
  std::function<bool(const std::string& Program, const std::vector<std::string>& Args)> StartProgram;
  // Opens a web page (tests replace it); OpenWebPage by default.
  std::function<void(const std::string& Url)> OpenUrl;
  // Hands Url to the desktop's opener; when no browser takes it, a message names the address.
  void OpenWebPage(const std::string& Url);

  // Every command by its component name ("btnNext", "miExit", ...), for the menus and tests.
  QAction* Action(const std::string& Name) const;
  QMenu* Menu(const std::string& Name) const;
  QMenu* LanguageMenu() const { return fLanguageMenu; }
  // The desktop's standard keys for commands our menus give no key ("CloseTab", "NextTab",
  // "PreviousTab", "ZoomIn", "ZoomOut", "Fit", "Help"); a key our own commands hold stays theirs.
  QAction* StandardKeyAction(const std::string& Name) const;

protected:
  void closeEvent(QCloseEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  bool event(QEvent* e) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dropEvent(QDropEvent* e) override;
  // The widget that shows the picture of one of the tabs.
  bool IsTabViewport(const QObject* Object) const;
  // The index of V's current layer when it is a selected text layer above the background (the
  // keys then write in it rather than work the window), else -1.
  static int32_t SelectedTextLayer(TVevozAdView* V);
  // A character typed on the selected text layer of the active view that is not being edited:
  // the layer's editor opens and takes it. True when it did.
  bool TypeIntoTextLayer(int QtKey, Qt::KeyboardModifiers Modifiers, const QString& Text);

private:
  void FormCreate();
  void BuildMenus();
  QMenu* BuildFileMenu();
  void BuildExternalEditorsMenu(QMenu* File);
  std::vector<QMenu*> BuildEditingMenus();
  // Edit (main_form_edit.cpp), Image and Effects (main_form_image.cpp).
  QMenu* BuildEditMenu();
  QMenu* BuildImageMenu();
  QMenu* BuildEffectsMenu();
  // The active view's processing component; raises "You do not have an image." without one.
  TVevozAdProc& ActiveProc() const;
  // A menu entry that runs Fn on the active view's processing component.
  void ProcCommand(const std::string& Name, const std::string& Caption, QMenu* Menu,
                   std::function<void(TVevozAdProc&)> Fn);
  QMenu* BuildViewMenu();
  void BuildViewOptionsMenu(QMenu* View);
  void BuildHelpMenu();
  void BuildToolbar();
  void BuildStatusBar();
  void BuildFolderPanel();
  void BuildRecentMenu(const std::string& FileName);
  void BuildLanguageMenu();
  void AssignStandardKeys();
  void StepTab(int Delta);
  void ApplyLoadedState();
  void RestoreWindowGeometry();
  // Once the window manager has framed the window: the frame, title bar first, on the screen.
  void KeepFrameOnScreen();
  bool fFrameKept = false;
  // The client area of the normal (not maximised, not full-screen) window.
  QRect NormalClientGeometry() const;
  // The Paint menu (main_form_paint.cpp), the paint tools panel and the toolbar's selection kinds.
  QMenu* BuildPaintMenu();
  void BuildPaintToolsPanel();
  void BuildSelectionKinds();
  void TranslatePaintTools();
  // A checkable Paint entry that presses Button and runs its handler after Set.
  QAction* PaintToolEntry(QMenu* Menu, const std::string& Name, const std::string& Caption, int Tag,
                          std::function<void()> Set, std::function<void()> Click);
  void ClickTool(QToolButton* Button, void (TMainForm::*Handler)());
  // What every tool's click does first: the toolbar's modes raised, the Paint entries unchecked,
  // the tool's button pressed and the panel filled as Fill says (its change handlers silent
  // meanwhile). Answers the active view.
  TVevozAdView* FillPanel(const TToolFill& Fill);
  // Enables the panel's controls: combo, colour, size, third parameter.
  void EnableToolControls(bool Combo, bool Color, bool Size, bool Third);
  void SetToolLabels(const std::string& Color, const std::string& Size, const std::string& Third);
  // The view's hint (a tool's instructions): its viewport's tooltip while Show is true.
  void SetViewHint(TVevozAdView* V, bool Show, const std::string& Text = std::string());
  // The paint entry with this Tag in Menu, checked.
  void CheckTagged(QMenu* Menu, int Tag);
  void CheckPaintEntry(const std::string& Name);
  void HidePaintTools();
  // The branches of the change handlers for text, shape, line and the ruler; true when the tool
  // that is down was one of them.
  bool LayerToolComboChange(TVevozAdView* V);
  bool LayerToolSizeChange(TVevozAdView* V, int32_t Value);
  bool LayerToolThirdChange(TVevozAdView* V, int32_t Value);
  bool LayerToolColorChange(TVevozAdView* V, int32_t Color);
  void ApplyLineType(TVevozAdView* V);
  void CreateLayersMode(TVevozAdView* V, TIEMouseInteractLayerItems Create);
  void ApplyRetouchParameter(TVevozAdView* V, bool WriteEdit);
  // A new layer takes the remembered settings of its kind.
  void ViewNewLayer(TVevozAdView* V, int32_t Index, TIELayerKind Kind);
  // A layer selected, double-clicked or given new properties (in the view or the layers list):
  // the paint tools panel shows it; changes of layers mark the image changed.
  void ViewLayerNotify(TVevozAdView* V, int32_t Layer, TIELayerEvent Event);
  // Layer above the background in the panel: Pick (selected or double-clicked) opens the panel
  // and chooses the tool of the layer's kind first (a single click leaves the layer selection
  // tool down); then the layer's colour, width, opacity and font fill the controls.
  void ShowLayerInPanel(TVevozAdView* V, int32_t Layer, bool Pick, bool Double);
  bool fShowingLayer = false;
  // A layer picked by a press, shown in the panel once the button is up.
  struct TPendingLayer {
    TVevozAdView* View = nullptr;
    TIELayer* Layer = nullptr;
    bool Pick = false, Double = false;
  } fPendingLayer;
  QTimer* fPendingLayerTimer = nullptr;
  QAction* MakeAction(const std::string& Name, const std::string& Caption, std::function<void()> Fn = nullptr);
  QMenu* MakeMenu(const std::string& Name, const std::string& Caption, QMenu* Parent = nullptr);
  void Caption(const std::string& Name, const std::string& English, const std::string& Suffix = std::string());
  void Hint(const std::string& Name, const std::string& English, const std::string& Suffix = std::string());
  void SetEnabled(const std::string& Name, bool Enabled);
  // The clipboard and undo commands: what the view of the active tab can do now.
  void UpdateEditStates(TVevozAdView* V, bool Image);
  void SetMenuEnabled(QMenu* Menu, bool Enabled);
  TCloseTabSheet* CreateSheet(const std::string& FileName, int32_t BodyType, int32_t CustomColor);
  void ConfigureView(TVevozAdView* View, int32_t BodyType, int32_t CustomColor, bool FullScreenColors);
  void AttachViewEvents(TCloseTabSheet* Sheet);
  // The context menus run the window's own commands where it has them (main_form_menu_commands.cpp);
  // the strip's menus are turned on.
  void AttachMenuCommands(TVevozAdView* V);
  void AttachMenuCommands(TVevozAdMView* Strip);
  // A command changed the image or its layers: the tab says so and leaving it asks first.
  void MarkModified(TVevozAdView* V);
  // File -> Select Scanner... and Acquire... (main_form_scanner.cpp).
  void SelectScanner1Click();
  void Acquire1Click();
  // File → Printer Setup... and Print Preview... (main_form_print.cpp).
  void PrinterSetup1Click();
  void PrintPreview1Click();
  // Video playback in a view and the play panel (main_form_video.cpp).
  void BuildVideoPanel();
  // Plays FileName in V; a file that cannot be played leaves V empty, without a message.
  void StartVideo(TVevozAdView* V, const std::string& FileName);
  // Another file comes into V: its video stops and lets go of the view.
  void LeaveVideo(TVevozAdView* V);
  void ViewDShowNewFrame(TVevozAdView* V);
  void ViewDShowEvent(TVevozAdView* V);
  void TimerVideoProgressTimer();
  void VideoTrackBarTracking();
  void VideoTrackingTimerTimer();
  void SetPlayPauseImage(int Image);
  // The play panel of a picture of several frames follows its playback: the play/pause image,
  // the track bar and the frame number.
  void ShowPlayState();
  bool ActiveViewIs(TVevozAdView* V) const;
  // Reads the active file again at frame Frame (an animation's track bar).
  void ReloadAtFrame(int32_t Frame);
  int32_t fReloadFrame = -1; // the frame the next read takes, -1: the first
  void TabCloseQuery(TCloseTabSheet* Sheet, bool& CanClose);
  void pgcEditorChange();
  void HideFirstTabHeader();
  // What a read leaves for a view: the job's image, or for the layered format (read on this
  // thread: layers live in a view) a view of its own.
  struct TLoadedFile {
    std::unique_ptr<TFileJob> Job;
    std::unique_ptr<TVevozAdView> Layers;
    std::string Incomplete; // the reason, when a truncated file gave part of its picture
    bool Video = false;     // nothing read: the view plays the file
  };
  // OpenFileInCurrentTab, What naming the command in an error ("Cannot reload").
  void ReplaceActiveImage(const std::string& FileName, bool IsNew, int32_t Width, int32_t Height, int32_t BodyType,
                          int32_t CustomColor, const std::string& What, int32_t ReducedSide = 0,
                          std::function<void()> Then = nullptr);
  // Reads FileName (see RunFileJob); Then gets what was read, or null after a failure, which
  // has been shown, or a cancel. ReducedSide > 0: a JPEG is decoded at the smallest scale that
  // still covers a square of that side (the job's JPEG_Scale_Used tells which).
  // The active tab's view takes what was read (or a new image): ReplaceActiveImage once the read ended.
  void ShowInSheet(TCloseTabSheet* Sheet, const std::string& FileName, bool IsNew, int32_t Width, int32_t Height,
                   int32_t BodyType, int32_t CustomColor, TLoadedFile* Loaded);
  // OpenFiles from the file at Index on, each once the one before has been opened.
  void OpenFilesFrom(std::shared_ptr<const std::vector<std::string>> Files, size_t Index);
  // New...'s dialog and the image it makes (after the save prompt).
  void NewImage();
  void ReadImageFile(const std::string& FileName, const std::string& What, int32_t ReducedSide,
                     std::function<void(TLoadedFile* Loaded)> Then);
  // The sheet's view drops its layers and undo and takes the loaded image and its parameters.
  void ShowLoaded(TCloseTabSheet* Sheet, TLoadedFile& Loaded);
  // The sheet's picture is the one read (see TCloseTabSheet::ReadWidth).
  void NoteReadSize(TCloseTabSheet* Sheet);
  // A layer's bitmap takes the loaded image (layers merged).
  void PlaceLoaded(TIEBitmap* Bitmap, TLoadedFile& Loaded);
  // Starts Job, which the window holds while it runs (FileWorkRunning); once it has ended and the
  // status bar is back, Then gets it (an exception it raises goes to the error box).
  void RunFileJob(std::unique_ptr<TFileJob> Job, bool ShowProgress,
                  std::function<void(std::unique_ptr<TFileJob> Job)> Then);
  // Runs Fn as the default error handler would: a raised error goes to its box.
  void Guarded(const std::function<void()>& Fn);
  // What a failed open says first (translated), before the file and the reason.
  static constexpr const char* kOpenFailed = "Unable to open file:";
  // "<What> <file>: <reason>", or for a What that ends in a colon (kOpenFailed) What, the file
  // and the reason each on a line of its own; a facility that is not available gives its own
  // text alone.
  static std::string FileErrorText(const std::string& What, const std::string& FileName, const std::string& Reason,
                                   bool NotAvailable);
  // Errors of the views and their hosts: shown from the event loop (a paint may have raised),
  // one box for the same message at a time.
  void ReportControlError(const std::string& Message);
  void MakeNewImage(TCloseTabSheet* Sheet, int32_t Width, int32_t Height);
  // Reports an exception as the default handler does. A command that needs the whole image while
  // it is still being decoded runs once it has been shown (true then: the command is taken);
  // further commands are refused meanwhile.
  bool Run(const std::function<void()>& Fn, bool NeedsFullImage = true);
  // A step to FileName in the current tab (Next, Previous).
  void StepToFile(const std::string& FileName);
  // The file Next and Previous count from in Sheet: the one shown, or the one the last step
  // failed on while the file it left is still shown (TCloseTabSheet::StepFrom).
  static std::string StepOrigin(const TCloseTabSheet* Sheet);
  // Notes a step of Sheet to FileName before it is read.
  static void NoteStep(TCloseTabSheet* Sheet, const std::string& FileName);
  // Starts the worker that decodes the whole of the file the active tab shows reduced.
  void StartFullImage();
  // The worker ended: the whole image replaces the reduced one, keeping what the window shows.
  void FullImageDone();
  // The command that waits for the whole image (Run).
  std::function<void()> fAfterFullImage;
  void CloseTips();
  // The folder Move File... moves to (a folder dialog starting at Start); empty on Cancel.
  std::string ChooseMoveFolder(const std::string& Start);
  // Starts the operation Start makes (it gets the end handler) as the window's file work; Then
  // gets its result on the GUI thread, unless the window is closing by then (an exception it
  // raises goes to the error box).
  void RunFileOperation(
      const std::function<std::unique_ptr<TIEShellOperation>(std::function<void(const TIEShellOperationResult&)>)>&
          Start,
      std::function<void(const TIEShellOperationResult&)> Then);
  // Page is still the active tab, showing File, and no other file is being read into the window:
  // what a file command does after its work still applies.
  bool StillShows(const TCloseTabSheet* Page, const std::string& File) const;
  void FitActive();
  void RestoreCursor();

  TAppSettings fS;
  bool fSettingsLoaded = false;
  std::vector<std::string> fArgs;
  bool fArgOpened = false;
  TRecentFiles fRecent;
  TSupportedExtensions fExt;
  bool fZoomToFit = true;
  bool fFullScreen = false;
  bool fPrevMaximized = false;
  QRect fPrevRect;
  bool fCursorHidden = false;
  QPoint fCursorStart;
  bool fClosing = false;
  bool fCloseAccepted = false;
  std::string fTreeViewPrevFolder, fTreeViewPrevFile;
  // The folder the thumbnail strip holds; set while the strip is being synchronised, when its
  // pick and the tree's pick open nothing.
  std::string fStripFolder;
  bool fStripSyncing = false;
  // Keeps the folder tree on the folder the panel shows (owned by the tree).
  TFolderTreeFollow* fTreeFollow = nullptr;
  // After a click in the folder tree the strip takes the keys, so that the arrows browse it.
  void IEFolderTree1MouseUp();
  // Clears the strip, fills it with Folder's images and orders them by FileListSorting.
  void FillThumbnailStrip(const std::string& Folder);
  // Orders the strip by FileListSorting.
  void SortThumbnailStrip();
  // The Sort commands: the strip takes the new order, the open file staying selected.
  void ReorderThumbnailStrip();
  // Opens File as a pick in the folder panel does: in the active tab after the save prompt, or
  // in a first tab without a header.
  void OpenPickedFile(const std::string& File);
  void CreateThumbnailStrip(QWidget* Parent);
  void DestroyThumbnailStrip();
  int fPanelTreeWidth = 240;
  std::unique_ptr<TTimer> fTimerSlideshow, fTimerCursor;

  std::map<std::string, QAction*> fActions;
  std::map<std::string, std::pair<std::string, std::string>> fCaptions; // name -> English, suffix
  std::map<std::string, QMenu*> fMenus;
  std::map<std::string, QAction*> fStandardKeys;
  QMenu* fRecentMenu = nullptr;
  QMenu* fLanguageMenu = nullptr;
  QActionGroup* fMouseModes = nullptr;
  // True while a tool fills the panel's controls: their change handlers do nothing.
  bool SkipChangeEvent = false;
  QDockWidget* fPaintDock = nullptr;
  TPaintToolsPanel* PanelPaintingTools = nullptr;
  QMenu* PopupMenu1 = nullptr;
  QLineEdit* edtMagic = nullptr;
  QAction* fMagicAction = nullptr; // edtMagic's place in the toolbar
  QToolBar* pnlToolbar = nullptr;
  QWidget* pnlStatus = nullptr;
  QLabel* lblStatus = nullptr;
  QProgressBar* ProgressBar1 = nullptr;
  QWidget* panVideoTrackBar = nullptr;
  QToolButton* btPlayPause = nullptr;
  QToolButton* btSoundOnOff = nullptr;
  QSlider* VideoTrackBar = nullptr;
  QLabel* lblFrame = nullptr;
  std::unique_ptr<TTimer> fTimerVideoProgress, fVideoTrackingTimer;
  QTabWidget* pgcEditor = nullptr;
  QSplitter* Splitter2 = nullptr;
  QWidget* PanelTree = nullptr;
  QTreeView* IEFolderTree1 = nullptr;
  QFileSystemModel* fFolderModel = nullptr;
  QLineEdit* edDirectory = nullptr;
  std::unique_ptr<TVevozAdMView> VevozAdMView1;
  std::unique_ptr<TIEControlHost> fStripHost;
  // ---- The layers list (app/main_form_layers_list.cpp) ----
  void CreateLayersList(QWidget* Parent);
  void DestroyLayersList();
  // The list follows the active image view; on a video tab or without a tab it shows nothing
  // and the layers part of the panel hides.
  void AttachLayersList();
  void DetachLayersList();
  std::unique_ptr<TVevozAdLayerMView> VevozAdLayerMView1;
  std::unique_ptr<TIEControlHost> fLayersHost;
  QToolButton* SpeedButton1 = nullptr;
  TFormTips* fTips = nullptr;
  TFormEncrypt* fFormEncrypt = nullptr; // made on first use, owned as a child
  // The image dialogs kept between showings, made on first use, owned as children.
  TFormColorReplacement* fFormColorReplacement = nullptr;
  TFormImageInfo* fFormImageInfo = nullptr;
  void ColorReplacementPickMode();
  std::unique_ptr<TFileJob> fJob;
  // The running remove, rename or move of a file command (RunFileOperation).
  std::unique_ptr<TIEShellOperation> fFileOperation;
  // The whole image of a tab that shows it reduced, being decoded (see StepToFile).
  std::unique_ptr<TFileJob> fFullJob;
  QPointer<TCloseTabSheet> fFullSheet;
  QToolButton* btnCancelWork = nullptr;
  bool fCloseAfterWork = false;
  bool fQueryingClose = false; // FormCloseQuery asks the tabs
  std::vector<std::string> fControlErrors; // shown or waiting to be
  std::string fStrCurrStatus;
  const TCloseTabSheet* fStatusSheet = nullptr; // whose text fStrCurrStatus is
  std::string fStatusText = "  ";
};
