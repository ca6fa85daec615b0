// The main window: construction, menus and toolbar, settings, translation and its lifecycle.
#include "app/main_form.h"
#include "browser/layer_mview.h"
#include "browser/mview.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QProcess>
#include <QProgressBar>
#include <QScreen>
#include <QSplitter>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>

#include "app/app_dialogs.h"
#include "app/batch_converter.h"
#include "app/file_job.h"
#include "app/folder_tree_follow.h"
#include "app/form_compare.h"
#include "app/message_dlg.h"
#include "app/status_label.h"
#include "app/translation.h"
#include "app/qt_text.h"
#include "core/settings.h"
#include "core/shell_operations.h"
#include "platform/gui/control_host.h"
#include "platform/gui/timer.h"
#include "platform/rtl/errors.h"
#include "view/vevozad_view.h"


// ---- TCloseTabSheet ----

TCloseTabSheet::TCloseTabSheet(QWidget* Parent) : QWidget(Parent) {
  // The host is built on a raw pointer to the view, so the view has to exist first. The sheet
  // keeps ownership of both, and the host's widget fills it without margins.
  fView = std::make_unique<TVevozAdView>();
  fHost = std::make_unique<TIEControlHost>(fView.get(), this);
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  l->addWidget(fHost->Widget());
}

// The explicit resets fix the order of destruction here, whatever order the members are declared
// in.
TCloseTabSheet::~TCloseTabSheet() {
  // The host refers to the view: it goes first.
  fHost.reset();
  fView.reset();
}

bool TCloseTabSheet::Modified() const { return fView->Modified(); }

void TCloseTabSheet::MarkSaved() {
  fView->SetModified(false);
  // The file now holds the picture: turns noted before are in it already.
  TurnedStates.clear();
  Turns = -1;
}

// With no OnCloseQuery set the sheet closes without asking. The result tells whether it did; after
// a true result the caller's pointer is dead.
bool TCloseTabSheet::Close() {
  bool canClose = true;
  if (OnCloseQuery) OnCloseQuery(this, canClose);
  // Taken before the sheet may be gone.
  const std::function<void()> onClose = OnClose;
  // The sheet has to come from new. Its QWidget destructor takes it out of its parent, and so out
  // of the tab control. From here on no member may be touched: onClose and canClose are locals for
  // that reason, and onClose is called whether the sheet closed or stayed.
  if (canClose) delete this;
  if (onClose) onClose();
  return canClose;
}

// ---- Construction ----

TMainForm::TMainForm(const std::vector<std::string>& Args, QWidget* Parent) : QMainWindow(Parent), fArgs(Args) {
  // CursorPosSource, StartProgram and OpenUrl are replaceable functions. The menu and link
  // handlers look up OpenUrl at the moment of the click, so one assigned after construction takes
  // effect too.
  setObjectName("MainForm");
  CursorPosSource = [] { return QCursor::pos(); };
  StartProgram = [](const std::string& Program, const std::vector<std::string>& A) {
    QStringList list;
    for (const auto& a : A) list << Q(a);
    // A detached program goes on after this one ends. The result tells only that it started, not
    // how it fared.
    return QProcess::startDetached(Q(Program), list);
  };
  OpenUrl = [this](const std::string& Url) { OpenWebPage(Url); };
  FormCreate();
}

// The pages are deleted directly here and not through TCloseTabSheet::Close, so OnCloseQuery is
// not asked and OnClose is not called. Asking belongs to FormCloseQuery, which runs while the
// window can still refuse to close.
TMainForm::~TMainForm() {
  // A file command still at work stops before the tabs go; nothing follows it.
  fFileOperation.reset();
  // Deleting the widgets below still sends events through the application. With the filter taken
  // off first, none of them reaches a window that is already partly taken down.
  qApp->removeEventFilter(this);
  RestoreCursor();
  if (IEDialogParent() == this) IESetDialogParent(nullptr);
  // Tabs (views and hosts) go before the window's other widgets.
  while (pgcEditor && pgcEditor->count() > 0) delete pgcEditor->widget(pgcEditor->count() - 1);
  DestroyThumbnailStrip();
  DestroyLayersList();
}

void TMainForm::OpenWebPage(const std::string& Url) {
  // The desktop's opener tells whether a browser took the address: without one nothing would show.
  // No parent: a browser it keeps running outlives the window.
  auto* opener = new QProcess;
  // The address is captured by value because this runs after OpenWebPage has returned.
  auto failed = [Url] {
    ShowMessageDlg(Translate("No web browser could open the address:") + "\n" + Url, mtError, mbOK);
  };
  // Only a failed start is reported here, since QProcess sends no finished signal for it. A crash
  // raises this signal and finished as well, so handling it in both places would show the message
  // twice.
  connect(opener, &QProcess::errorOccurred, this, [opener, failed](QProcess::ProcessError Error) {
    if (Error != QProcess::FailedToStart) return;
    opener->deleteLater();
    failed();
  });
  // A crash or an exit code other than 0 counts as failure. The process object is released with
  // deleteLater, as it is still in the middle of sending this signal.
  connect(opener, &QProcess::finished, this, [opener, failed](int Code, QProcess::ExitStatus Status) {
    opener->deleteLater();
    if (Status != QProcess::NormalExit || Code != 0) failed();
  });
  // Started only after both handlers are connected, so no outcome can slip by unheard.
  opener->start(QStringLiteral("xdg-open"), {Q(Url)});
}

// Creates an action owned by the window and enters it twice under Name: in fActions for lookup,
// and in fCaptions, whose entries TranslateInterface later turns into texts. Callers erase the
// caption entry where the text must not be replaced. Name has to be unique, as a second action of
// the same name would take over both entries. With an empty Fn nothing is connected and the caller
// does that itself.
QAction* TMainForm::MakeAction(const std::string& Name, const std::string& Caption, std::function<void()> Fn) {
  auto* a = new QAction(Q(Caption), this);
  a->setObjectName(Q(Name));
  fActions[Name] = a;
  // The second string is a suffix added after translation. Callers that need one set it later, as
  // with "Rename File" and "...", so the table is searched for the bare words.
  fCaptions[Name] = {Caption, std::string()};
  if (Fn) connect(a, &QAction::triggered, this, [this, Fn] { Run(Fn); });
  return a;
}

QMenu* TMainForm::MakeMenu(const std::string& Name, const std::string& Caption, QMenu* Parent) {
  QMenu* m = Parent ? Parent->addMenu(Q(Caption)) : menuBar()->addMenu(Q(Caption));
  m->setObjectName(Q(Name));
  m->setToolTipsVisible(true);
  fMenus[Name] = m;
  // The prefix keeps a menu's caption apart from that of an action with the same name.
  // TranslateInterface recognises it and cuts off its five characters, so "menu:File1" leads back
  // to "File1".
  fCaptions["menu:" + Name] = {Caption, std::string()};
  return m;
}

// Gives null for an unknown name. Indexing fActions directly would add a null entry instead, so
// that form suits only names already made.
QAction* TMainForm::Action(const std::string& Name) const {
  auto it = fActions.find(Name);
  return it == fActions.end() ? nullptr : it->second;
}

QMenu* TMainForm::Menu(const std::string& Name) const {
  auto it = fMenus.find(Name);
  return it == fMenus.end() ? nullptr : it->second;
}

// The gate that commands pass through. False means the command was refused or ended in an
// exception; true means it ran, or was put aside until the whole image is there. Only one command
// can wait: while fAfterFullImage is set, all others are refused, including those that do not need
// the full image. Exceptions not derived from std::exception pass through.
bool TMainForm::Run(const std::function<void()>& Fn, bool NeedsFullImage) {
  // A file is being read or written, or a command waits for the whole image: commands wait for
  // its end (or its Cancel).
  if (FileWorkRunning() || fAfterFullImage) return false;
  // The command is copied, not run, so whatever it captures must still be valid later. Captures by
  // reference to a caller's locals would dangle.
  if (NeedsFullImage && fFullJob && fFullJob->Running()) {
    fAfterFullImage = Fn;
    return true;
  }
  try {
    Fn();
    return true;
  } catch (const std::exception& e) {
    // The application's default error handler: the message, and the command stops.
    ShowMessageDlg(e.what(), mtError, mbOK);
    return false;
  }
}

void TMainForm::BuildMenus() {
  // Menus appear on the bar in the order in which they are made, so the order of these calls is
  // the order the user sees: File, the editing menus, View, Help.
  QMenu* file = BuildFileMenu();
  std::vector<QMenu*> editing = BuildEditingMenus();
  QMenu* view = BuildViewMenu();
  connect(view, &QMenu::aboutToShow, this, [this] { ViewMenuShow(); });
  // File joins the editing menus so that one loop gives them all the same refresh as they open.
  // View is left out because it has a refresh of its own.
  editing.insert(editing.begin(), file);
  for (QMenu* m : editing)
    connect(m, &QMenu::aboutToShow, this, [this] { UpdateButtonStatus(false); });
  BuildHelpMenu();
}

QMenu* TMainForm::BuildFileMenu() {
  QMenu* file = MakeMenu("File1", "File");
  file->addAction(MakeAction("New1", "New...", [this] { New1Click(); }));
  fActions["New1"]->setShortcut(QKeySequence("Ctrl+N"));
  file->addAction(MakeAction("Open1", "Open...", [this] { Open1Click(); }));
  fActions["Open1"]->setShortcut(QKeySequence("Ctrl+O"));
  // The doubled ampersand shows as a single one; Qt would take a lone one as the mark of a
  // keyboard mnemonic.
  file->addAction(MakeAction("OpenPlace1", "Open && Place...", [this] { OpenPlace1Click(); }));
  fRecentMenu = MakeMenu("OpenRecent1", "Open Recent", file);
  file->addAction(MakeAction("Reopen1", "Reopen", [this] { Reopen1Click(); }));
  BuildExternalEditorsMenu(file);
  file->addSeparator();
  file->addAction(MakeAction("miFileSaveToOriginalFolder", "Save to Original Folder...",
                             [this] { miFileSaveToRecentFolderClick(ssOriginalFolder); }));
  fActions["miFileSaveToOriginalFolder"]->setShortcut(QKeySequence("Ctrl+S"));
  file->addAction(MakeAction("miFileSaveToRecentFolder", "Save to Recent Folder...",
                             [this] { miFileSaveToRecentFolderClick(ssRecentFolder); }));
  fActions["miFileSaveToRecentFolder"]->setShortcut(QKeySequence("Ctrl+Alt+S"));
  file->addSeparator();
  file->addAction(MakeAction("RenameFile1", "Rename File", [this] { RenameFile1Click(); }));
  // MakeAction has stored an empty suffix, so this must come after it. The dots become visible
  // once TranslateInterface sets the texts.
  fCaptions["RenameFile1"].second = "...";
  fActions["RenameFile1"]->setShortcut(QKeySequence(Qt::Key_F2));
  file->addAction(MakeAction("MoveFile1", "Move File", [this] { MoveFile1Click(); }));
  fCaptions["MoveFile1"].second = "...";
  fActions["MoveFile1"]->setShortcut(QKeySequence(Qt::Key_F3));
  file->addAction(MakeAction("RemoveFile1", "Remove File", [this] { RemoveFile1Click(); }));
  fActions["RemoveFile1"]->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Delete));
  file->addAction(MakeAction("BatchConversion1", "Batch Conversion", [this] {
    // Made once, then shown again and again; each showing reads its settings anew.
    auto* form = findChild<TfrmBatchConverter*>(QStringLiteral("frmBatchConverter"));
    // The window owns the dialog. It is found again by its object name, so a dialog that did not
    // carry that name would be made anew each time.
    if (!form) form = new TfrmBatchConverter(this);
    form->FormShow();
    IEExecDialog(form);
  }));
  fCaptions["BatchConversion1"].second = "...";
  file->addAction(MakeAction("CompareImages1", "Compare Images", [this] {
    // Made once, then kept with its window between showings.
    auto* form = dynamic_cast<TFormCompare*>(findChild<QDialog*>(QStringLiteral("FormCompare")));
    // The search is for a plain QDialog by name and the cast narrows it. When nothing is found,
    // the cast of null gives null again and a new form is made.
    if (!form) form = new TFormCompare(this);
    TCloseTabSheet* page = ActivePage();
    // Prepared at each showing, since the active page may have changed. With no page open it gets
    // a null view and an empty name.
    form->Prepare(page ? page->View() : nullptr, page ? page->TheFileName : std::string(),
                  TColor(fS.BackgroundNormal));
    IEExecDialog(form);
  }));
  fCaptions["CompareImages1"].second = "...";
  file->addAction(MakeAction("SetAsWallpaper1", "Set As Wallpaper", [this] { SetAsWallpaper1Click(); }));
  fActions["SetAsWallpaper1"]->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
  file->addAction(MakeAction("SetFileAssociations1", "Set File Associations...", [this] { SetFileAssociations1Click(); }));
  file->addSeparator();
  file->addAction(MakeAction("SelectScanner1", "Select Scanner...", [this] { SelectScanner1Click(); }));
  file->addAction(MakeAction("Acquire1", "Acquire...", [this] { Acquire1Click(); }));
  file->addAction(MakeAction("PrinterSetup1", "Printer Setup...", [this] { PrinterSetup1Click(); }));
  file->addAction(MakeAction("PrintPreview1", "Print Preview...", [this] { PrintPreview1Click(); }));
  file->addSeparator();
  file->addAction(MakeAction("miFileClose", "Close", [this] {
    if (TCloseTabSheet* p = ActivePage()) p->Close();
  }));
  fActions["miFileClose"]->setVisible(false);
  // close() goes through closeEvent, so Exit waits for file work, asks the pages and saves the
  // settings like the window's own close button.
  file->addAction(MakeAction("miExit", "Exit", [this] { close(); }));
  fActions["miExit"]->setShortcut(QKeySequence("Alt+F4"));
  return file;
}

void TMainForm::BuildExternalEditorsMenu(QMenu* File) {
  QMenu* editors = MakeMenu("OpenwithExternalEditor1", "Open with External Editor", File);
  editors->addAction(MakeAction("SetEditors1", "Set Editors", [this] { SetEditorsClick(); }));
  fCaptions["SetEditors1"].second = "...";
  editors->addSeparator();
  // Names and keys count from 1 and the handler from 0: the first round makes "ExternalEditor1"
  // with the text "1. " and Ctrl+1, and calls ExternalEditorClick(0). ApplyLoadedState builds the
  // same names to fill in the programs.
  for (int i = 0; i < 3; ++i) {
    QAction* a = MakeAction("ExternalEditor" + std::to_string(i + 1), std::to_string(i + 1) + ". ",
                            [this, i] { ExternalEditorClick(i); });
    // Without this, TranslateInterface would put the bare "1. " back over the program's name.
    fCaptions.erase(a->objectName().toStdString()); // captions come from the paths
    a->setShortcut(QKeySequence(QStringLiteral("Ctrl+%1").arg(i + 1)));
    editors->addAction(a);
  }
}

// Edit, Image, Effects and Paint.
std::vector<QMenu*> TMainForm::BuildEditingMenus() {
  QMenu* edit = BuildEditMenu();
  QMenu* image = BuildImageMenu();
  QMenu* effects = BuildEffectsMenu();
  QMenu* paint = BuildPaintMenu();
  return {edit, image, effects, paint};
}

QMenu* TMainForm::BuildViewMenu() {
  QMenu* view = MakeMenu("View1", "View");
  // The group is exclusive by default, so ticking one view mode clears the other two.
  auto* modes = new QActionGroup(this);
  view->addAction(MakeAction("SimpleView1", "Simple View", [this] { SetViewType(gvtSimpleView); }));
  view->addAction(MakeAction("TabsView1", "Tabs View", [this] { SetViewType(gvtTabsView); }));
  view->addAction(MakeAction("TreeView1", "Tree View", [this] { SetViewType(gvtTreeView); }));
  for (const char* n : {"SimpleView1", "TabsView1", "TreeView1"}) {
    fActions[n]->setCheckable(true);
    modes->addAction(fActions[n]);
  }
  view->addSeparator();
  view->addAction(MakeAction("ShowToolbar1", "Show Toolbar", [this] { ShowToolbar1Click(); }));
  view->addAction(MakeAction("ShowStatusbar1", "Show Status Bar", [this] { ShowStatusbar1Click(); }));
  view->addAction(MakeAction("AlwaysonTop1", "Always on Top", [this] { AlwaysonTop1Click(); }));
  for (const char* n : {"ShowToolbar1", "ShowStatusbar1", "AlwaysonTop1"}) fActions[n]->setCheckable(true);
  view->addSeparator();
  struct TZ {
    const char* Name;
    const char* Caption;
    int Tag;
  };
  // Tag is the zoom in percent, except -99, which stands for Zoom to Fit. The same value goes to
  // ZoomClick and is kept as the action's data.
  for (const TZ& z : {TZ{"Zoom10", "10%", 10}, TZ{"Zoom25", "25%", 25}, TZ{"Zoom50", "50%", 50},
                      TZ{"Zoom75", "75%", 75}, TZ{"Zoom100", "100%", 100}, TZ{"Zoom200", "200%", 200},
                      TZ{"Zoom500", "500%", 500}, TZ{"ZoomtoFit1", "Zoom to Fit", -99}}) {
    // Copied because z refers to an element of the loop's temporary list, which is gone by the
    // time the entry is picked.
    const int tag = z.Tag;
    QAction* a = MakeAction(z.Name, z.Caption, [this, tag] { ZoomClick(tag); });
    // Percentages read the same in every language, so only "Zoom to Fit" stays among the captions
    // to translate.
    if (tag != -99) fCaptions.erase(z.Name);
    a->setCheckable(true);
    a->setData(tag);
    view->addAction(a);
  }
  fActions["ZoomtoFit1"]->setShortcut(QKeySequence("Ctrl+F"));
  view->addAction(MakeAction("FullScreen1", "Full Screen", [this] { FullScreen1Click(); }));
  // Text after a tab is drawn in the menu's shortcut column but binds no key. F11 therefore does
  // not belong to this action, and the check in AssignStandardKeys does not see it either.
  fCaptions["FullScreen1"].second = "\tF11";
  BuildViewOptionsMenu(view);
  return view;
}

void TMainForm::BuildViewOptionsMenu(QMenu* View) {
  QMenu* options = MakeMenu("Options1", "Options", View);
  QMenu* sort = MakeMenu("SortFileList1", "Sort File List", options);
  auto* sorts = new QActionGroup(this);
  struct TS {
    const char* Name;
    const char* Caption;
    int Value;
  };
  // The values do not follow the menu order: date is 3 and size is 4, though size is listed first.
  // ApplyLoadedState compares them with the loaded FileListSorting, so renumbering them would
  // change what existing settings mean.
  for (const TS& s : {TS{"FileNameNaturalLogic1", "by Name (Logic Order)", 1}, TS{"FileName1", "by Name", 2},
                      TS{"FileSize1", "by Size", 4}, TS{"DateandTime1", "by Date", 3}, TS{"NoSorting1", "No Sort", 0}}) {
    const int v = s.Value;
    QAction* a = MakeAction(s.Name, s.Caption, [this, v] { SetFileListSorting(v); });
    a->setCheckable(true);
    a->setData(v);
    sorts->addAction(a);
    sort->addAction(a);
  }
  options->addAction(MakeAction("miZoomproperties", "Zoom...", [this] { miZoompropertiesClick(); }));
  QMenu* background = MakeMenu("Background1", "Background", options);
  // The flag picks the colour to set: false for the window, true for full screen.
  background->addAction(MakeAction("InWindowMode1", "Window Color...", [this] { InWindowMode1Click(false); }));
  background->addAction(MakeAction("InFullScreenMode1", "Full Screen Color...", [this] { InWindowMode1Click(true); }));
  options->addAction(MakeAction("Slideshow1", "Slideshow", [this] { SlideshowProperties1Click(); }));
  fCaptions["Slideshow1"].second = "...";
  fLanguageMenu = MakeMenu("Language1", "Language", options);
  // BuildLanguageMenu finds this entry by its name and inserts the languages above it.
  fLanguageMenu->addAction(MakeAction("AddLanguage1", "Add Language...", [this] { LanguageHowToAddClick(); }));
}

void TMainForm::BuildHelpMenu() {
  QMenu* help = MakeMenu("Help1", "Help");
  help->addAction(MakeAction("OnlineManual1", "Online Manual", [this] { OpenUrl(IEWebSite() + "manual/"); }));
  fActions["OnlineManual1"]->setShortcut(QKeySequence(Qt::Key_F1));
  help->addAction(MakeAction("OpenTips1", "Open Tips", [this] { OpenTipsClick(); }));
  help->addAction(MakeAction("Checkforupdate1", "Check for Updates", [this] {
    OpenUrl(IEWebSite() + "check-version.php?version=28");
  }));
  help->addAction(MakeAction("ContactUs1", "Contact Us", [this] { OpenUrl(IEWebSite() + "contact.html"); }));
  // Kept in the menu but not shown: the donation page opens only when the entry is switched on.
  help->addAction(MakeAction("Donate1", "Donate", [this] { OpenUrl(IEWebSite() + "donate.html"); }));
  fActions["Donate1"]->setVisible(false);
  help->addAction(MakeAction("VisitWebsite1", "Visit Website", [this] { OpenUrl(IEWebSite()); }));
  help->addAction(MakeAction("HelpUsTranslate1", "Help Us Translate...", [this] { LanguageHowToAddClick(); }));
  help->addSeparator();
  help->addAction(MakeAction("About1", "About...", [this] { AboutClick(); }));
}

void TMainForm::BuildToolbar() {
  pnlToolbar = addToolBar(QStringLiteral("Toolbar"));
  pnlToolbar->setObjectName("pnlToolbar");
  pnlToolbar->setMovable(false);
  pnlToolbar->setIconSize(QSize(24, 24));
  const std::string icons = IEProgramFolder() + "tb_";
  // The icon is found by name: "open" becomes tb_open.png in the program folder.
  auto add = [&](QAction* a, const char* icon) {
    a->setIcon(QIcon(Q(icons + icon + ".png")));
    pnlToolbar->addAction(a);
  };
  add(MakeAction("btnOpen", "Open", [this] { Open1Click(); }), "open");
  add(MakeAction("btnFileSaveToRecentFolder", "Save", [this] { miFileSaveToRecentFolderClick(ssToolbarButton); }), "save");
  add(MakeAction("btnRemove", "Remove", [this] { RemoveFile1Click(); }), "remove");
  pnlToolbar->addSeparator();
  add(MakeAction("btnCut", "Cut", [this] { CutClick(); }), "cut");
  add(MakeAction("btnCopy", "Copy", [this] { CopyClick(); }), "copy");
  add(MakeAction("btnPaste", "Paste", [this] { PasteClick(); }), "paste");
  add(MakeAction("btnUndo", "Undo", [this] { UndoClick(); }), "undo");
  pnlToolbar->addSeparator();
  // A step does not wait for the whole of the image it leaves.
  QAction* previous = MakeAction("btnPrevious", "Previous");
  // MakeAction was given no function, so this is the only connection; with one given there, a
  // click would make two steps. The false lets the step through while the full image is still
  // loading, but not while a file is being read or written.
  connect(previous, &QAction::triggered, this, [this] { Run([this] { btnPreviousClick(); }, false); });
  add(previous, "previous");
  QAction* next = MakeAction("btnNext", "Next");
  connect(next, &QAction::triggered, this, [this] { Run([this] { btnNextClick(); }, false); });
  add(next, "next");
  pnlToolbar->addSeparator();
  add(MakeAction("btnSlideshow", "Slideshow", [this] { btnSlideshowClick(); }), "slideshow");
  pnlToolbar->addSeparator();
  add(MakeAction("btnFullScreen", "Full Screen", [this] { FullScreen1Click(); }), "fullscreen");
  add(MakeAction("btnZoom100", "100%", [this] { btnZoom100Click(); }), "zoom100");
  add(MakeAction("btnZoomIn", "Zoom In", [this] { btnZoomInClick(); }), "zoomin");
  add(MakeAction("btnZoomOut", "Zoom Out", [this] { btnZoomOutClick(); }), "zoomout");
  // Made without a function, like Crop, Scroll and Select below. The loop over the mouse modes
  // connects them, because their handlers need the action itself.
  QAction* selZoom = MakeAction("btnSelectZoom", "Zoom Select");
  add(selZoom, "zoomselect");
  pnlToolbar->addSeparator();
  add(MakeAction("btnRotateLeftTool", "Rotate Left", [this] { QuarterTurn(90.0); }), "rotateleft");
  add(MakeAction("btnRotateRightTool", "Rotate Right", [this] { QuarterTurn(-90.0); }), "rotateright");
  QAction* crop = MakeAction("btnCropTool", "Crop");
  add(crop, "crop");
  pnlToolbar->addSeparator();
  QAction* scroll = MakeAction("btnDefault", "Scroll");
  add(scroll, "scroll");
  QAction* select = MakeAction("btnSelect", "Select");
  add(select, "select");
  add(MakeAction("btnSelectDropDown", "Selection Kind", [this] { btnSelectDropDownClick(); }), "selectkind");
  BuildSelectionKinds();
  pnlToolbar->addSeparator();
  add(MakeAction("btnPaintTools", "Painting Tools", [this] { ShowPaintTools1Click(); }), "paint");
  fActions["btnPaintTools"]->setCheckable(true);
  // This has to follow the MakeAction calls that enter the names. Left in, the entries would make
  // TranslateInterface set texts on these buttons; their tooltips come from Hint instead.
  for (const char* n : {"btnOpen", "btnFileSaveToRecentFolder", "btnRemove", "btnCut", "btnCopy", "btnPaste", "btnUndo",
                        "btnPrevious", "btnNext", "btnSlideshow", "btnFullScreen", "btnZoom100", "btnZoomIn",
                        "btnZoomOut", "btnSelectZoom", "btnRotateLeftTool", "btnRotateRightTool", "btnCropTool",
                        "btnDefault", "btnSelect", "btnSelectDropDown", "btnPaintTools"})
    fCaptions.erase(n); // toolbar buttons carry hints, not captions
  // One group that may be all up: a paint tool raises them all.
  fMouseModes = new QActionGroup(this);
  fMouseModes->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
  for (QAction* a : {scroll, select, selZoom, crop}) {
    a->setCheckable(true);
    fMouseModes->addAction(a);
    // Crop has a handler of its own and the other three modes share one. Each handler receives the
    // pressed action and so knows which mode is meant.
    if (a == crop)
      connect(a, &QAction::triggered, this, [this, a] { Run([this, a] { MouseButtonClick(a); }); });
    else
      connect(a, &QAction::triggered, this, [this, a] { Run([this, a] { btnSelectZoomClick(a); }); });
  }
  // setChecked does not emit triggered, so the starting mode is shown as pressed without running
  // its handler.
  scroll->setChecked(true);
  // The empty stretching widget takes up the spare width and pushes the view buttons to the right
  // end.
  auto* spacer = new QWidget;
  spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  pnlToolbar->addWidget(spacer);
  auto* views = new QActionGroup(this);
  struct TV {
    const char* Name;
    const char* Icon;
    TGeneralViewType Type;
  };
  for (const TV& v : {TV{"btnViewSimple", "viewsimple", gvtSimpleView}, TV{"btnViewTabs", "viewtabs", gvtTabsView},
                      TV{"btnViewTree", "viewtree", gvtTreeView}}) {
    const TGeneralViewType t = v.Type;
    // The name stands in as the text and its caption entry is dropped right after. What the user
    // reads is the tooltip set in TranslateInterface.
    QAction* a = MakeAction(v.Name, v.Name, [this, t] { SetViewType(t); });
    fCaptions.erase(v.Name);
    a->setCheckable(true);
    views->addAction(a);
    add(a, v.Icon);
  }
}

void TMainForm::BuildStatusBar() {
  QStatusBar* bar = statusBar();
  pnlStatus = bar;
  bar->setObjectName("pnlStatus");
  bar->setSizeGripEnabled(false);
  // One line whatever the text: a longer one is cut with an ellipsis and shown whole as its tooltip.
  lblStatus = new TStatusLabel(QStringLiteral("  "));
  lblStatus->setObjectName("lblStatus");
  bar->addWidget(lblStatus, 1);
  panVideoTrackBar = new QWidget;
  panVideoTrackBar->setObjectName("panVideoTrackBar");
  panVideoTrackBar->hide();
  BuildVideoPanel();
  bar->addPermanentWidget(panVideoTrackBar);
  ProgressBar1 = new QProgressBar;
  ProgressBar1->setMaximumWidth(160);
  ProgressBar1->hide();
  bar->addPermanentWidget(ProgressBar1);
  btnCancelWork = new QToolButton;
  btnCancelWork->setObjectName("btnCancelWork");
  btnCancelWork->setText(Q(Translate("Cancel")));
  btnCancelWork->hide();
  // Called directly and not through Run, which refuses commands while file work is running,
  // exactly when this button is needed.
  connect(btnCancelWork, &QToolButton::clicked, this, [this] { CancelFileWork(); });
  bar->addPermanentWidget(btnCancelWork);
  auto* link = new QLabel(QStringLiteral("<b><a href=\"%1\">%1</a></b>").arg(Q(IEWebSite())));
  link->setObjectName("lblWebSite");
  // QLabel does not open links by itself unless told to. It reports the click instead, and OpenUrl
  // takes over.
  connect(link, &QLabel::linkActivated, this, [this](const QString& Url) { OpenUrl(Url.toStdString()); });
  bar->addPermanentWidget(link);
}

void TMainForm::BuildFolderPanel() {
  PanelTree = new QWidget;
  PanelTree->setObjectName("PanelTree");
  auto* l = new QVBoxLayout(PanelTree);
  l->setContentsMargins(0, 0, 0, 0);
  auto* top = new QHBoxLayout;
  edDirectory = new QLineEdit(QStringLiteral("Directory not selected"));
  edDirectory->setReadOnly(true);
  SpeedButton1 = new QToolButton;
  SpeedButton1->setText(QStringLiteral("<"));
  top->addWidget(edDirectory, 1);
  top->addWidget(SpeedButton1);
  l->addLayout(top);
  fFolderModel = new QFileSystemModel(this);
  // Folders, and ZIP archives as folders: picked, an archive's pictures fill the strip.
  fFolderModel->setFilter(QDir::AllDirs | QDir::Files | QDir::NoDotAndDotDot);
  // Name filters apply to files only: AllDirs keeps folders listed whatever they are called.
  fFolderModel->setNameFilters({QStringLiteral("*.zip")});
  // Files that do not match are hidden; by default the model would show them greyed out.
  fFolderModel->setNameFilterDisables(false);
  fFolderModel->setRootPath(QStringLiteral("/"));
  IEFolderTree1 = new QTreeView;
  IEFolderTree1->setModel(fFolderModel);
  // Column 0 is the name. The remaining columns, such as size and date, are hidden to leave a
  // plain tree.
  for (int c = 1; c < fFolderModel->columnCount(); ++c) IEFolderTree1->hideColumn(c);
  IEFolderTree1->header()->hide();
  QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
  // The Pictures folder can be undefined or missing on disk. The tree then starts at the home
  // folder.
  if (pictures.isEmpty() || !QDir(pictures).exists()) pictures = QDir::homePath();
  fTreeFollow = new TFolderTreeFollow(IEFolderTree1, fFolderModel);
  fTreeFollow->ShowFolder(pictures.toStdString());
  l->addWidget(IEFolderTree1, 1);
  // Has to run before the next line, which puts the strip's widget into the layout below the tree.
  CreateThumbnailStrip(PanelTree);
  l->addWidget(fStripHost->Widget(), 1);
  connect(IEFolderTree1, &QTreeView::clicked, this, [this](const QModelIndex& i) {
    // The path is read at once, because a model index may be invalid by the time Run carries out a
    // command it has put aside.
    const std::string folder = fFolderModel->filePath(i).toStdString();
    Run([this, folder] { FolderTreeFolderChange(folder); });
  });
  // Not sent through Run, so the panel can also be folded while a file is being read or written.
  connect(SpeedButton1, &QToolButton::clicked, this, [this] { ToggleFoldersTree(!fS.ShowFoldersTree); });
}

// The order of the steps matters. All widgets and actions are built first, because
// ApplyLoadedState sets ticks and visibility on them. The settings are read before the language is
// selected, since they name it, and the language menu comes after that so it can tick the right
// entry. The standard keys come after the menus and toolbar, as they leave out keys already in use
// there.
void TMainForm::FormCreate() {
  setWindowTitle(QStringLiteral("Pixmora"));
  resize(1012, 637 + 80);
  setAcceptDrops(true);
  IESetDialogParent(this);
  fTimerSlideshow = std::make_unique<TTimer>();
  fTimerSlideshow->SetEnabled(false);
  fTimerSlideshow->SetInterval(5000);
  // The tick goes through Run like a user's command, so one that falls in the middle of file work
  // is dropped.
  fTimerSlideshow->OnTimer = [this](TObject*) { Run([this] { TimerSlideshowTimer(); }); };
  fTimerCursor = std::make_unique<TTimer>();
  fTimerCursor->SetEnabled(false);
  fTimerCursor->SetInterval(1000);
  // The cursor check bypasses Run and goes on during file work.
  fTimerCursor->OnTimer = [this](TObject*) { TimerCursorPosCheckerTimer(); };

  // Recent files.
  if (const std::string config = IEAppDataFolder(); !config.empty()) fRecent.LoadFromFile(config + "/recent.txt");

  // The imaging layer's settings of this program.
  if (TIEGlobalSettings* g = IEGlobalSettings()) {
    // The plug-ins of this program, looked for only beside it. The archive reader is linked in
    // and stands for the archive plug-in: registering it lets loads see into ZIP archives.
    g->RegisterPlugIns(TIEPlugIns{iepiVIZuz, iepiLanguages, iepiImageMagick, iepiSevenZip}, true);
    g->SetDefaultResampleFilter(rfWICCubicHQ);
    // Copies carry a PNG beside the bitmap (with the alpha channel of a translucent image).
    g->SetClipboardCopyFormats(TIEClipboardCopyFormats{iefPNG});
  }
  // The formats known now, the plug-ins' among them, make the list of the folder's images.
  BuildFolderExtensions();

  // The Paint menu's tool entries press the panel's buttons.
  BuildPaintToolsPanel();
  BuildMenus();
  BuildToolbar();
  BuildStatusBar();
  BuildFolderPanel();
  pgcEditor = new QTabWidget;
  pgcEditor->setObjectName("pgcEditor");
  pgcEditor->setTabsClosable(true);
  pgcEditor->setDocumentMode(true);
  pgcEditor->setMovable(false);
  // A click on a tab leaves the keyboard focus where it was.
  pgcEditor->tabBar()->setFocusPolicy(Qt::NoFocus);
  connect(pgcEditor, &QTabWidget::tabCloseRequested, this, [this](int i) {
    // Page can give null, so it is checked. The close goes through Run and is refused while a file
    // is being read or written.
    if (TCloseTabSheet* p = Page(i)) Run([p] { p->Close(); });
  });
  connect(pgcEditor, &QTabWidget::currentChanged, this, [this](int) { pgcEditorChange(); });
  Splitter2 = new QSplitter;
  Splitter2->addWidget(PanelTree);
  Splitter2->addWidget(pgcEditor);
  // Index 1 is the tab control: it takes the extra width when the window grows, while the folder
  // panel keeps its own.
  Splitter2->setStretchFactor(1, 1);
  Splitter2->setSizes({fPanelTreeWidth, 800});
  setCentralWidget(Splitter2);
  PanelTree->hide();
  pgcEditor->hide();

  // Defaults (the settings' own), a language from the system, then what is stored.
  fS.Language = DefaultLanguageCode();
  fSettingsLoaded = LoadSettings(fS);
  ApplyLoadedState();
  BuildRecentMenu(std::string());

  // The interface language.
  if (LoadTranslationTable(IEProgramFolder() + "transl.dt")) SelectLanguage(fS.Language);
  // Needed even when no translation table was loaded, because the tooltips and the caption
  // suffixes are first set here.
  TranslateInterface();
  BuildLanguageMenu();

  AssignStandardKeys();

  fTips = new TFormTips(this);
  // Only the setting in memory changes; it reaches the disk when SaveSettingsNow runs at closing.
  fTips->OnTipsOff = [this] { fS.ShowTips = false; };
  // From here on the filter sees the events of the whole application, so the widgets and members
  // it relies on must exist by now. The destructor takes it off again.
  qApp->installEventFilter(this);
}

// Binds the platform's usual keys on top of the menu's own. Qt treats a key held by two active
// actions as ambiguous and triggers neither, so keys already in fActions are left out. Where the
// platform's Close keys include Ctrl+W, for example, that one stays with Set As Wallpaper and
// CloseTab gets the others. An action whose keys are all taken is still made and can be found
// through StandardKeyAction.
void TMainForm::AssignStandardKeys() {
  struct TKey {
    const char* Name;
    QList<QKeySequence> Keys;
    std::function<void()> Fn;
  };
  const TKey keys[] = {
      {"CloseTab", QKeySequence::keyBindings(QKeySequence::Close),
       [this] {
         if (TCloseTabSheet* p = ActivePage()) p->Close();
       }},
      {"NextTab", QKeySequence::keyBindings(QKeySequence::NextChild), [this] { StepTab(1); }},
      {"PreviousTab", QKeySequence::keyBindings(QKeySequence::PreviousChild), [this] { StepTab(-1); }},
      {"ZoomIn", QKeySequence::keyBindings(QKeySequence::ZoomIn), [this] { if (ActivePage()) btnZoomInClick(); }},
      {"ZoomOut", QKeySequence::keyBindings(QKeySequence::ZoomOut), [this] { if (ActivePage()) btnZoomOutClick(); }},
      {"Fit", {QKeySequence(Qt::CTRL | Qt::Key_0)}, [this] { if (ActivePage()) ZoomClick(-99); }},
      {"Help", QKeySequence::keyBindings(QKeySequence::HelpContents), [this] { Action("OnlineManual1")->trigger(); }},
  };
  // Keys our commands already carry stay theirs.
  auto taken = [this](const QKeySequence& k) {
    // Each entry must hold an action: indexing fActions with a name that was not made leaves a
    // null behind, which would crash here.
    for (const auto& [name, a] : fActions)
      if (a->shortcuts().contains(k)) return true;
    return false;
  };
  for (const TKey& k : keys) {
    QList<QKeySequence> free;
    for (const QKeySequence& s : k.Keys)
      if (!taken(s)) free << s;
    auto* a = new QAction(this);
    a->setObjectName(Q(std::string("key") + k.Name));
    a->setShortcuts(free);
    a->setShortcutContext(Qt::WindowShortcut);
    // Copied because keys is a local array, while the action lives as long as the window.
    const std::function<void()> fn = k.Fn;
    connect(a, &QAction::triggered, this, [this, fn] { Run(fn); });
    addAction(a); // on the window: the keys work with the menu bar hidden too
    fStandardKeys[k.Name] = a;
  }
}

QAction* TMainForm::StandardKeyAction(const std::string& Name) const {
  auto it = fStandardKeys.find(Name);
  return it == fStandardKeys.end() ? nullptr : it->second;
}

void TMainForm::StepTab(int Delta) {
  const int n = pgcEditor->count();
  if (n < 2) return;
  // Adding n keeps the sum from going negative, so steps wrap at both ends. With three tabs, a
  // step back from 0 gives (0 - 1 + 3) % 3 = 2, and a step on from 2 gives (2 + 1 + 3) % 3 = 0.
  pgcEditor->setCurrentIndex((pgcEditor->currentIndex() + Delta + n) % n);
}

void TMainForm::ApplyLoadedState() {
  // The normal geometry is set before the window is maximised, so that un-maximising returns to
  // it.
  RestoreWindowGeometry();
  if (fS.Maximized) setWindowState(windowState() | Qt::WindowMaximized);
  SetViewType(TGeneralViewType(fS.ViewType));
  // setChecked only moves the tick and does not run the click handlers, so the toolbar and status
  // bar are shown or hidden separately below.
  fActions["ShowToolbar1"]->setChecked(fS.ShowToolbar);
  fActions["ShowStatusbar1"]->setChecked(fS.ShowStatusBar);
  fActions["AlwaysonTop1"]->setChecked(fS.StayOnTop);
  pnlToolbar->setVisible(fS.ShowToolbar);
  pnlStatus->setVisible(fS.ShowStatusBar);
  for (const char* n : {"NoSorting1", "FileNameNaturalLogic1", "FileName1", "DateandTime1", "FileSize1"})
    fActions[n]->setChecked(fActions[n]->data().toInt() == fS.FileListSorting);
  // The panel is built open, so only the folded state needs applying.
  if (!fS.ShowFoldersTree) ToggleFoldersTree(false);
  const std::string* ed[3] = {&fS.ExternalEditor1, &fS.ExternalEditor2, &fS.ExternalEditor3};
  // Only the file name is shown: for the first editor, /usr/bin/gimp becomes "1. gimp". An empty
  // path leaves just "1. ".
  for (int i = 0; i < 3; ++i)
    fActions["ExternalEditor" + std::to_string(i + 1)]->setText(
        Q(std::to_string(i + 1) + ". " + std::filesystem::u8path(*ed[i]).filename().string()));
  // Changing window flags hides a visible window. Here it runs during construction, before the
  // first show, so no new show is needed.
  if (fS.StayOnTop) setWindowFlag(Qt::WindowStaysOnTopHint, true);
}

// The window's client area in its normal state is what is stored and restored: the frame the
// window manager adds is its own, and a maximised window comes back to its normal size when
// un-maximised. The frame still has to fit on the screen: before the window is shown its size is
// not known, so a title bar of the style's height and thin borders stand for it, and once the
// manager has framed the window KeepFrameOnScreen checks with the real one.
void TMainForm::RestoreWindowGeometry() {
  QRect r = geometry();
  // A stored size counts only if both sides exceed 100 pixels. One of 100 by 600 is ignored and
  // the designed size stays.
  if (fS.HasWindowSize && fS.WindowW > 100 && fS.WindowH > 100) r.setSize(QSize(fS.WindowW, fS.WindowH));
  if (fS.HasWindowPos) r.moveTopLeft(QPoint(fS.WindowX, fS.WindowY));
  // A screen that has gone (or a stored place off every screen) does not hide the window.
  QScreen* screen = QGuiApplication::screenAt(r.center());
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect avail = screen->availableGeometry();
  const int border = 4;
  // The margins are in the order left, top, right, bottom. A title bar of 24 pixels gives 4, 28,
  // 4, 4.
  const QMargins frame(border, style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this) + border, border,
                       border);
  // The designed size fits most screens; a small one (or a large scale factor) gets it centred
  // and cut to what it has.
  if (!fS.HasWindowSize && !fS.HasWindowPos) {
    // The whole frame has to fit, not just the client area. With margins of 4, 28, 4, 4 the
    // designed 1012 by 717 needs 1020 by 749. If that much is available, nothing is set and the
    // window manager chooses the place.
    if (r.width() + frame.left() + frame.right() <= avail.width() &&
        r.height() + frame.top() + frame.bottom() <= avail.height())
      return;
    r.moveCenter(avail.center());
  }
  setGeometry(IEFitFrameToScreen(r, frame, avail));
}

// Does its work once per start. Until the window is visible and framed it returns without using up
// its turn, so a later event tries again.
void TMainForm::KeepFrameOnScreen() {
  if (fFrameKept || !isVisible()) return;
  const QRect outer = frameGeometry(), client = geometry();
  // Not framed yet (or never: no window manager).
  if (outer == client) return;
  // Only the first framing of the start: later the window is where the user (or the manager,
  // maximising and restoring it) put it.
  fFrameKept = true;
  // The flag is already set at this point, so a window that starts maximised or in full screen is
  // not moved when it returns to normal later.
  if (isMaximized() || isFullScreen() || fFullScreen) return;
  const QScreen* s = screen();
  if (!s) return;
  // Each margin is the distance between the outer and the client edge. QRect's right() and
  // bottom() lie one pixel short of the true edge, which cancels out in the differences.
  const QMargins frame(client.left() - outer.left(), client.top() - outer.top(), outer.right() - client.right(),
                       outer.bottom() - client.bottom());
  // Moved only: the size is the one restored (or given) already.
  const QRect placed = IEFitFrameToScreen(client, frame, s->availableGeometry(), false);
  // Setting the geometry raises another move event, which leads back here through event(). The
  // flag set above ends that at once.
  if (placed != client) setGeometry(placed);
}

bool TMainForm::event(QEvent* e) {
  const bool r = QMainWindow::event(e);
  // The frame is known once the manager has placed (moved or activated) the window.
  const QEvent::Type t = e->type();
  // These events also arrive while the window is being built; KeepFrameOnScreen ignores them until
  // the window is visible.
  if (t == QEvent::Move || t == QEvent::Resize || t == QEvent::WindowActivate || t == QEvent::Expose) KeepFrameOnScreen();
  return r;
}

// The rectangle to store, without the frame, in each state of the window. In full screen it is the
// one kept in fPrevRect, when maximised it is Qt's remembered normal geometry, and otherwise the
// current one. RestoreWindowGeometry expects the same kind of rectangle.
QRect TMainForm::NormalClientGeometry() const {
  if (fFullScreen) return fPrevRect;
  return isMaximized() ? normalGeometry() : geometry();
}

void TMainForm::SaveSettingsNow() {
  const bool maximized = isMaximized();
  const QRect r = NormalClientGeometry();
  fS.WindowX = r.x();
  fS.WindowY = r.y();
  fS.WindowW = r.width();
  fS.WindowH = r.height();
  // In full screen the window's current state says nothing about how it was before, so the
  // remembered flag is stored instead.
  fS.Maximized = fFullScreen ? fPrevMaximized : maximized;
  std::string error;
  // A failed save is reported but does not stop the closing.
  if (!SaveSettings(fS, &error)) ShowMessageDlg(Translate("Unable to save the settings:") + "\n" + error, mtError, mbOK);
}

// ---- Translation ----

void TMainForm::Caption(const std::string& Name, const std::string& English, const std::string& Suffix) {
  // The English text is the key into the translation table, and the suffix is added after the
  // lookup. Names without an action are passed over.
  if (QAction* a = Action(Name)) a->setText(Q(Translate(English) + Suffix));
}

void TMainForm::Hint(const std::string& Name, const std::string& English, const std::string& Suffix) {
  QAction* a = Action(Name);
  if (!a) return;
  a->setToolTip(Q(Translate(English) + Suffix));
}

// Runs at start and again at each change of language. It works from the English sources in the
// code and in fCaptions, not from the texts on screen, which may already be in another language
// and would not be found in the table.
void TMainForm::TranslateInterface() {
  Hint("btnOpen", "Open... [Ctrl+O]");
  // The shortcut is passed as a suffix here, so the table is searched for the phrase alone. In
  // most of the other hints the bracketed key is part of the text looked up.
  Hint("btnFileSaveToRecentFolder", "Save to Recent Folder...", " [Ctrl+Alt+S]");
  Hint("btnRemove", "Remove [Ctrl+Del]");
  Hint("btnCut", "Cut to Clipboard [Ctrl+X]");
  Hint("btnCopy", "Copy to Clipboard [Ctrl+C]");
  Hint("btnPaste", "Paste from Clipboard [Ctrl+V]");
  Hint("btnUndo", "Undo last change [Ctrl+Z]");
  Hint("btnPrevious", "Previous Image in the Folder [Left Arrow]");
  Hint("btnNext", "Next Image in the Folder [Right Arrow]");
  Hint("btnSlideshow", "Start Slideshow");
  Hint("btnFullScreen", "Expand to Full Screen [F11]", ", [ENTER]");
  Hint("btnZoom100", "Toggle between 100% zoom and zoomed to fit");
  Hint("btnZoomIn", "Zoom in [+]");
  Hint("btnZoomOut", "Zoom out [-]");
  Hint("btnSelectZoom", "Select an area to zoom into");
  Hint("btnRotateLeftTool", "Rotate left [L]");
  Hint("btnRotateRightTool", "Rotate right [R]");
  Hint("btnCropTool", "Rotate and crop image");
  Hint("btnDefault", "Scroll");
  Hint("btnViewSimple", "Simple View");
  Hint("btnViewTabs", "Tabs View");
  Hint("btnViewTree", "Tree View");
  Hint("btnPaintTools", "Painting Tools");
  TranslatePaintTools();
  btnCancelWork->setText(Q(Translate("Cancel")));
  for (const auto& [name, c] : fCaptions) {
    // Tests whether the name starts with the prefix, which marks a menu and not an action.
    if (name.rfind("menu:", 0) == 0) {
      if (QMenu* m = Menu(name.substr(5))) m->setTitle(Q(Translate(c.first) + c.second));
    } else {
      Caption(name, c.first, c.second);
    }
  }
  if (TIEGlobalSettings* g = IEGlobalSettings()) {
    g->SetDefaultLayerText(Translate("Double-click to edit text"));
    // Pairs the interface's language codes with the imaging layer's message languages. A code
    // missing from the list leaves the message language as it was.
    static const std::pair<const char*, TMsgLanguage> langs[] = {
        {"en", msEnglish}, {"tr", msTurkish}, {"pt", msPortuguese}, {"es", msSpanish}, {"el", msGreek},
        {"de", msGerman},  {"it", msItalian}, {"fr", msFrench},     {"cs", msCzech},   {"nl", msDutch},
        {"pl", msPolish},  {"ar", msArabic},  {"cn", msChinese},    {"jp", msJapanese}, {"kr", msKorean},
        {"hu", msHungarian}};
    for (const auto& [code, lang] : langs)
      if (fS.Language == code) g->SetMsgLanguage(lang);
  }
  UpdateStatusText(false);
}

void TMainForm::BuildLanguageMenu() {
  QAction* add = Action("AddLanguage1");
  const int n = LanguageCount();
  // Without a translation table there are no languages, and the menu keeps only its last entry,
  // with no separator. The new actions are not entered in fCaptions, so language names stay as
  // written when the interface is translated.
  for (int i = 0; i < n; ++i) {
    auto* a = new QAction(Q(LanguageName(i)), fLanguageMenu);
    a->setObjectName(QStringLiteral("Language_%1").arg(i));
    a->setCheckable(true);
    a->setChecked(i == SelectedLanguageColumn());
    a->setData(i);
    connect(a, &QAction::triggered, this, [this, i] { LanguageItemClick(i); });
    fLanguageMenu->insertAction(add, a);
  }
  if (n > 0) fLanguageMenu->insertSeparator(add);
}

void TMainForm::LanguageItemClick(int Column) {
  // The entries belong to no exclusive group, so the tick is moved by hand. This also puts it back
  // when the user picks the current language, since that click has just cleared it. The separator
  // and Add Language are not checkable and are skipped.
  for (QAction* a : fLanguageMenu->actions())
    if (a->isCheckable()) a->setChecked(a->data().toInt() == Column);
  // The column has to be selected before TranslateInterface looks anything up. The code is kept in
  // the settings, where TranslateInterface also reads it for the message language.
  SelectLanguageColumn(Column);
  fS.Language = LanguageCode(Column);
  TranslateInterface();
}

void TMainForm::LanguageHowToAddClick() {
  auto fmt = [](const std::string& s) {
    std::string t = Translate(s);
    // The name goes in after translation, so the table's texts keep their %s. Only the first one
    // is replaced, and a translation without it is shown unchanged.
    const size_t p = t.find("%s");
    if (p != std::string::npos) t.replace(p, 2, "Pixmora");
    return t;
  };
  // Each piece is looked up by its exact English text, including the double spaces. A change of
  // wording here needs the same change in the translation table, or that piece is no longer found.
  std::string m = fmt("Do you want to help us to translate %s to your language?") + "\n\n" +
                  Translate("Please find the file ~transl.dt in the installation folder. Open it with Notepad, and "
                            "fill the empty lines with translated strings.") +
                  "\n\n" +
                  Translate("Replace the line [NEW_LANGUAGE_NAME]  with the name of your language, for example: "
                            "Italiano") +
                  "\n\n" +
                  Translate("Replace the line [NEW_LANGUAGE_CODE]  with the two-character language code, for "
                            "example: it") +
                  "\n" +
                  Translate("The following language codes are currently supported: en (English), de (German), es "
                            "(Spanish), it (Italian), fr (French), pt (Portuguese), nl (Dutch), tr (Turkish), pl "
                            "(Polish), ar (Arabic), cn (Chinese), jp (Japanese), kr (Korean).") +
                  "\n\n" + Translate("Save the file as transl.dt by rewriting the existing file (UTF-8 encoding).") +
                  "\n\n" + fmt("Restart %s, and select newly added language in menu -> View -> Language.") + "\n\n" +
                  Translate("Send us the transl.dt if you want to see your translation in the next version of the "
                            "software.") +
                  " (support@pixmora.example.org)\n" + Translate("THANK YOU!");
  ShowMessageDlg(m, mtInformation, mbOK);
}

// ---- Lifecycle ----

void TMainForm::FormShow() {
  // Tips appear only on a start without arguments, so they do not cover a file being opened.
  if (fArgs.empty() && fS.ShowTips) OpenTipsClick();
  UpdateButtonStatus(false);
  if (!fArgs.empty() && !fArgOpened) {
    // A window can be shown more than once, but the file is opened only the first time. The flag
    // is set before Run, so a refused or failed opening is not tried again. Only the first
    // argument is used.
    fArgOpened = true;
    Run([this] {
      OpenFileInNewTab(fArgs[0], false, 0, 0, 0, 0, [this](TVevozAdView*) {
        if (fS.ViewType != gvtTabsView) HideFirstTabHeader();
      });
    });
  }
}

bool TMainForm::FormCloseQuery() {
  bool canClose = true;
  fQueryingClose = true;
  // Goes from the last page to the first, because a closed page leaves the tab control and shifts
  // the ones after it. The first refusal ends the loop; pages closed before it stay closed.
  for (int i = PageCount() - 1; i >= 0; --i) {
    TCloseTabSheet* p = Page(i);
    if (!p) continue;
    if (!p->Close()) {
      canClose = false;
      break;
    }
  }
  fQueryingClose = false;
  // The settings and the recent list are saved even when a page has refused to close and the
  // window stays open.
  SaveSettingsNow();
  const std::string folder = IEAppDataFolder();
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::u8path(folder), ec);
  // The folder itself is tested, not the result of creating it, which is false for one that
  // already existed. If it could not be made, the recent list is skipped without a message.
  if (std::filesystem::is_directory(std::filesystem::u8path(folder), ec)) fRecent.SaveToFile(folder + "/recent.txt");
  DeleteMagickTempFiles();
  return canClose;
}

void TMainForm::closeEvent(QCloseEvent* e) {
  if (FileWorkRunning()) {
    // The work stops first; the window closes once it has.
    fCloseAfterWork = true;
    CancelFileWork();
    e->ignore();
    return;
  }
  // Dialogs shown while closing run their own event loop, in which the slideshow timer would go on
  // firing. If the closing is then refused, the slideshow stays stopped.
  StopSlideshow();
  if (FormCloseQuery()) {
    if (fTips) fTips->hide();
    e->accept();
  } else {
    e->ignore();
  }
}

void TMainForm::resizeEvent(QResizeEvent* e) {
  QMainWindow::resizeEvent(e);
  // Zoom to Fit is a lasting mode: while it is on, each new window size fits the picture again.
  if (fZoomToFit) FitActive();
}

void TMainForm::dragEnterEvent(QDragEnterEvent* e) {
  // Any kind of address is accepted here. dropEvent then keeps the local files and leaves out the
  // rest.
  if (e->mimeData()->hasUrls()) e->acceptProposedAction();
}

void TMainForm::dropEvent(QDropEvent* e) {
  std::vector<std::string> files;
  for (const QUrl& u : e->mimeData()->urls())
    if (u.isLocalFile()) files.push_back(u.toLocalFile().toStdString());
  e->acceptProposedAction();
  // The list is captured by value because Run may put the command aside, and by then this function
  // has returned.
  Run([this, files] { OpenFiles(files); });
}

void TMainForm::CloseTips() {
  if (fTips && fTips->isVisible()) fTips->close();
}

void TMainForm::OpenTipsClick() {
  // The content comes first, since it decides the size, and the size has to be known before the
  // window is placed. It is then shown without blocking, so the main window stays usable.
  fTips->Prepare();
  IEFitToTitle(fTips);
  // Placed as every dialog is, and ready for the keys (Return is OK) like one.
  IEPlaceDialog(fTips);
  fTips->show();
  fTips->raise();
  fTips->activateWindow();
  // Comes after the window is shown and activated, so that Return reaches the button.
  fTips->Button1->setFocus(Qt::OtherFocusReason);
}

void TMainForm::AboutClick() {
  TfrmAboutBox box(this);
  box.Prepare();
  // With this off the label reports a clicked link instead of opening it, so the address takes the
  // same way through OpenUrl as those of the Help menu. The connection ends with the box, which
  // lives only for this call.
  box.Label1->setOpenExternalLinks(false);
  connect(box.Label1, &QLabel::linkActivated, this, [this](const QString& Url) { OpenUrl(Url.toStdString()); });
  IEExecDialog(&box);
}
