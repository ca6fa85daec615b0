// The main window's files: tabs and their views, opening, new images, the recent list, folder
// navigation and saving.
#include <QAction>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QProgressBar>
#include <QSpinBox>
#include <QSplitter>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeView>

#include <filesystem>

#include "app/app_dialogs.h"
#include "app/file_job.h"
#include "app/main_form.h"
#include "app/message_dlg.h"
#include "app/translation.h"
#include "app/qt_text.h"
#include "bitmap/bitmap.h"
#include "core/settings.h"
#include "io/file_formats.h"
#include "io/io_params.h"
#include "components/vevozad_io.h"
#include "layers/layer.h"
#include "platform/gui/control_host.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/timer.h"
#include "platform/rtl/errors.h"
#include "components/vevozad_proc.h"
#include "view/vevozad_view.h"
#include "platform/rtl/sysutils.h"

namespace fs = std::filesystem;

namespace {

// The slash stays with the folder: "/a/b.png" gives "/a/". A bare name such as "b.png" gives an
// empty string.
std::string FolderPart(const std::string& p) {
  const size_t s = p.find_last_of('/');
  return s == std::string::npos ? std::string() : p.substr(0, s + 1);
}
// The result keeps its dot, so "photo.JPG" gives ".jpg", and a name without an extension gives an
// empty string, which SaveActive tests for. Just the ASCII letters are changed, so the bytes of
// other UTF-8 characters stay as they are.
std::string LowerCaseExtension(const std::string& p) {
  std::string e = fs::u8path(p).extension().string();
  for (char& c : e)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return e;
}
// Replaces the first "%s" and does not look at the inserted text again, so a file name that itself
// holds "%s" comes through as it is. A translation without the mark is returned unchanged.
std::string FormatOneString(const std::string& Fmt, const std::string& Arg) {
  std::string t = Fmt;
  const size_t p = t.find("%s");
  if (p != std::string::npos) t.replace(p, 2, Arg);
  return t;
}
// The overload with an error code makes an unreadable path count as absent instead of throwing. A
// folder is not a regular file and gives false as well.
bool FileExistsU8(const std::string& p) {
  std::error_code ec;
  return !p.empty() && fs::is_regular_file(fs::u8path(p), ec);
}

} // namespace

// ---- Tabs ----

int TMainForm::PageCount() const { return pgcEditor->count(); }

// An index out of range gives null. That includes the -1 which QTabWidget reports as the current
// index when it has no tabs, so ActivePage is null exactly then. The cast relies on the tab
// control holding nothing but TCloseTabSheet pages, as CreateSheet inserts them.
TCloseTabSheet* TMainForm::Page(int Index) const {
  return Index >= 0 && Index < pgcEditor->count() ? static_cast<TCloseTabSheet*>(pgcEditor->widget(Index)) : nullptr;
}

TCloseTabSheet* TMainForm::ActivePage() const { return Page(pgcEditor->currentIndex()); }

TVevozAdView* TMainForm::GetVevozAdView(int Index) const {
  TCloseTabSheet* p = Page(Index);
  return p ? p->View() : nullptr;
}

// Throws where GetVevozAdView would return null, so callers use the result unchecked. Some
// handlers call it just for that: after it has returned, ActivePage cannot be null.
TVevozAdView* TMainForm::ActiveVevozAdView() const {
  TCloseTabSheet* p = ActivePage();
  if (!p) throw EIEException("You do not have an image.");
  return p->View();
}

QString TMainForm::TabCaption(int Index) const { return pgcEditor->tabText(Index); }

// Compares the mark in the caption with the sheet's state and touches the text when the two
// differ, so repeated calls do not pile up stars. The mark is two characters, a space and a star:
// "a.png" becomes "a.png *", and cutting two characters gives "a.png" back.
void TMainForm::UpdateActiveTabCaption() {
  TCloseTabSheet* p = ActivePage();
  if (!p) return;
  const int i = pgcEditor->currentIndex();
  QString c = pgcEditor->tabText(i);
  const bool modified = p->Modified();
  if (!c.endsWith('*') && modified)
    pgcEditor->setTabText(i, c + QStringLiteral(" *"));
  else if (c.endsWith('*') && !modified)
    pgcEditor->setTabText(i, c.left(c.size() - 2));
  UpdateWindowCaption();
}

bool TMainForm::TabHeadersVisible() const { return pgcEditor->tabBar()->isVisible(); }

// Used in the view that shows a single picture. CreateSheet looks at whether the bar is visible
// before it inserts a tab, so a bar hidden here stays hidden when more tabs come.
void TMainForm::HideFirstTabHeader() {
  pgcEditor->tabBar()->hide();
  if (PageCount() > 0) pgcEditor->setCurrentIndex(0);
}

// Runs for a fresh tab and again when ShowInSheet puts another picture into an existing one, so
// whatever must not carry over from the earlier picture has to be set here outright. Needs no
// loaded image.
void TMainForm::ConfigureView(TVevozAdView* V, int32_t BodyType, int32_t CustomColor, bool FullScreenColors) {
  V->SetBackgroundStyle(iebsChessboard);
  V->SetBackgroundOuter(TColor(FullScreenColors ? fS.BackgroundFullScreen : fS.BackgroundNormal));
  // 0 is no colour, 1 is white and 2 takes CustomColor, the one case that reads it. Another value
  // leaves the colours the view already has. Files are opened with 0; a new image passes the index
  // chosen in its dialog.
  switch (BodyType) {
  case 0:
    V->SetBackground(clNone);
    V->SetBackgroundColor2(clNone);
    break;
  case 1:
    V->SetBackground(clWhite);
    V->SetBackgroundColor2(clWhite);
    break;
  case 2:
    V->SetBackground(TColor(CustomColor));
    V->SetBackgroundColor2(TColor(CustomColor));
    break;
  default:
    break;
  }
  V->IO()->Params()->SetEnableAdjustOrientation(true);
  V->SetLayersGripStyle(clBlack, clWhite, bsClear, 3, iegsCircle);
  V->SetZoomFilter(TResampleFilter(fS.ZoomFilter));
  V->SetDelayZoomFilter(fS.DelayZoomFilter);
  V->SetPopupMenus(TIEViewModes{ievEditing, ievSelection});
  AttachMenuCommands(V);
  V->SetMouseInteractGeneral(TIEMouseInteract{miScroll});
  V->MouseWheelParams().InvertDirection = true;
  V->MouseWheelParams().ZoomPosition = iemwMouse;
  V->SetAutoShrink(true);
  V->SetLayersCropped(true);
  // The options are fetched, changed and written back as a set, so the view's other layer options
  // survive.
  TIELayerOptions lo = V->LayerOptions();
  lo.Exclude(loAutoFixBorders);
  V->SetLayerOptions(lo);
  V->SetCenter(true);
}

// The handlers are assigned, not added, so ShowInSheet can call this again for a tab that already
// has them without making events run twice.
void TMainForm::AttachViewEvents(TCloseTabSheet* Sheet) {
  TVevozAdView* V = Sheet->View();
  V->Proc()->SetUndoLimit(20);
  // The status line follows what the view shows: every change it tells of, after it happened.
  V->OnViewChange = [this](TObject*, int32_t) {
    UpdateButtonStatus(false);
    UpdateStatusText(true);
  };
  V->OnZoomIn = V->OnZoomOut = [this](TObject*, double&) { ViewZoomChanged(); };
  V->OnImageChange = [this](TObject*) {
    UpdateButtonStatus(false);
    UpdateStatusText(false);
  };
  // The mark follows the undo position against the saved state; the tab and the title show it.
  V->Proc()->OnSavedStateChange = [this, sheet = QPointer<TCloseTabSheet>(Sheet)](TObject*) {
    // UpdateActiveTabCaption works on the current tab, so a change in a background tab must not
    // reach it. The guarded pointer turns null once the sheet is deleted, which covers a late
    // call.
    if (sheet && sheet == ActivePage()) UpdateActiveTabCaption();
  };
  V->OnSelectionChange = [this](TObject*) {
    UpdateActiveTabCaption();
    UpdateButtonStatus(false);
  };
  // The bar has no separate start event: the first progress value shows it, and the end of the
  // work hides it again.
  V->SetOnProgress([this](TObject*, int32_t per) {
    ProgressBar1->setValue(per);
    ProgressBar1->show();
  });
  V->SetOnFinishWork([this](TObject*) { ProgressBar1->hide(); });
  V->OnNewLayer = [this, V](TObject*, int32_t idx, TIELayerKind kind) { ViewNewLayer(V, idx, kind); };
  V->OnLayerNotifyEx = [this, V](TObject*, int32_t layer, TIELayerEvent ev) { ViewLayerNotify(V, layer, ev); };
}

// The modified flag has to be set before the caption is refreshed, because the caption reads it.
// The refresh goes to the active tab, so V is expected to be the view shown there.
void TMainForm::MarkModified(TVevozAdView* V) {
  // A change beside the pixels (a layer, the metadata, a scan): a new state of the picture, which
  // no turn of the file makes.
  V->SetModified(true);
  UpdateActiveTabCaption();
  UpdateButtonStatus(false);
}

// Makes and shows an empty tab; the caller fills it with a file or a new image. The view is
// configured and its handlers attached before the tab is inserted, so nothing shown on screen is
// half set up.
TCloseTabSheet* TMainForm::CreateSheet(const std::string& FileName, int32_t BodyType, int32_t CustomColor) {
  // Created without a parent: the tab control takes ownership when the sheet is inserted below.
  auto* sheet = new TCloseTabSheet;
  sheet->OnCloseQuery = [this](TCloseTabSheet* s, bool& c) { TabCloseQuery(s, c); };
  sheet->OnClose = [this] { pgcEditorChange(); };
  sheet->TheFileName = FileName;
  sheet->Host()->OnError = [this](const std::string& Message) { ReportControlError(Message); };
  ConfigureView(sheet->View(), BodyType, CustomColor, false);
  // A video's tab gets none of the handlers for undo, layers and status, in line with
  // TabCloseQuery, which does not ask to save one.
  if (!IsVideoFile(FileName)) AttachViewEvents(sheet);
  const int at = PageCount() > 0 ? pgcEditor->currentIndex() + 1 : 0;
  // Read before the insertion. With no tabs the whole control is hidden, and its bar then counts
  // as invisible too, so the first tab is treated as having headers whatever the bar says.
  const bool headers = TabHeadersVisible() || PageCount() == 0;
  // The tab goes right of the current one: with index 2 current it lands at 3, and the first tab
  // at 0. The caption shows the bare file name and the tooltip the full one.
  const int i = pgcEditor->insertTab(at, sheet, Q(ExtractFileName(FileName)));
  pgcEditor->setTabToolTip(i, Q(FileName));
  if (!headers) pgcEditor->tabBar()->hide();
  // pgcEditorChange hides the control when the last tab has gone, so the next tab has to bring it
  // back.
  if (pgcEditor->isHidden()) {
    pgcEditor->show();
    // The splitter keeps the size the tab control had while hidden (none): it takes the room
    // the folder panel leaves.
    const int panel = PanelTree->isVisible() ? fPanelTreeWidth : 0;
    // With a splitter 1000 wide and a panel of 250 the tabs get 750. The lower bound of 1 keeps
    // their share positive when the panel is as wide as the splitter or wider.
    Splitter2->setSizes({panel, std::max(1, Splitter2->width() - panel)});
  }
  pgcEditor->setCurrentIndex(i);
  return sheet;
}

// CanClose is written only to refuse; otherwise the caller's value stands. Unchanged pictures,
// videos and the answer No let the tab close, Cancel keeps it, and Yes makes it depend on how the
// save ends.
void TMainForm::TabCloseQuery(TCloseTabSheet* Sheet, bool& CanClose) {
  if (!Sheet->Modified() || IsVideoFile(Sheet->TheFileName)) return;
  // SaveActive works on the active page, so the tab in question has to become that page first. It
  // also shows the user which picture the question is about.
  pgcEditor->setCurrentWidget(Sheet);
  const int r = ShowMessageDlg(
      FormatOneString(Translate("Save changes to file, %s?"), ExtractFileName(Sheet->TheFileName)),
      mtConfirmation, mbYes | mbNo | mbCancel);
  if (r == mrCancel) {
    CanClose = false;
    return;
  }
  if (r != mrYes) return;
  // A failed save keeps the tab. A save still going on when this question must be answered keeps
  // it for now: once the image has been saved the tab (or the window) is closed again.
  struct TAsked {
    // Asking is true as long as this function is still on the stack. It tells the save's callback
    // whether to leave its result here for the answer below or to close the tab itself.
    bool Asking = true, Ended = false, Saved = false;
  };
  // Shared, because the callback may run after this function has returned and its locals are gone.
  auto asked = std::make_shared<TAsked>();
  QPointer<TCloseTabSheet> sheet(Sheet);
  // Noted now, since the flag may have changed by the time a slow save ends: the callback must
  // know whether the window or just this tab was being closed.
  const bool window = fQueryingClose;
  const bool ran = Run([this, asked, sheet, window] {
    SaveActive(ssNone, [this, asked, sheet, window](bool Saved) {
      const bool saved = Saved && sheet && !sheet->Modified();
      if (asked->Asking) {
        asked->Ended = true;
        asked->Saved = saved;
      } else if (saved) {
        // Closing again brings no second question: the picture is unmodified by now, and the first
        // test of this function lets it through.
        if (window) close();
        else sheet->Close();
      }
    });
  });
  asked->Asking = false;
  // The tab goes only when the save ran, ended during the question, succeeded and left nothing
  // modified. A save still under way refuses here and closes later through the callback.
  if (!ran || !asked->Ended || !asked->Saved || (sheet && sheet->Modified())) CanClose = false;
}

// Brings the window in line with the current tab, after a switch and after a tab has closed, so it
// must also work with no tab left. It does nothing while the window is closing.
void TMainForm::pgcEditorChange() {
  if (fClosing) return;
  UpdateButtonStatus(true);
  if (QAction* a = Action("btnDefault")) a->setChecked(true);
  // The fit comes before the status text, which is thus made for the zoom the picture ends up
  // with.
  if (fZoomToFit) FitActive();
  UpdateStatusText(false);
  if (PageCount() == 0) pgcEditor->hide();
  HidePaintTools();
}

void TMainForm::FitActive() {
  if (TCloseTabSheet* p = ActivePage()) {
    p->Host()->Sync();
    p->View()->Fit();
  }
}

// ---- Opening ----

void TMainForm::MakeNewImage(TCloseTabSheet* Sheet, int32_t Width, int32_t Height) {
  // The sheet may have shown a file before, when ShowInSheet reuses it, so what was noted about
  // that file is reset first.
  Sheet->Incomplete.clear();
  Sheet->FileWidth = Sheet->FileHeight = 0;
  Sheet->ReadWidth = Sheet->ReadHeight = 0;
  TVevozAdView* V = Sheet->View();
  V->Proc()->ImageResize(Width, Height, iehLeft, ievTop, 255, TColor(-1));
  // Comes after the resize, so that no step left by it lets Undo go back behind the new image.
  V->Proc()->ClearAllUndo();
  // Nothing of the picture shown before stays in the parameters (size, colours, frames).
  TIOParams* p = V->IO()->Params();
  p->SetDefaultParams();
  // Has to follow SetDefaultParams, which resets the parameters and with them the setting
  // ConfigureView made.
  p->SetEnableAdjustOrientation(true);
}

// A new image is made at once and its view returned. For a file the result is null even if it
// opens well: the view arrives through Then, which gets null when the file could not be read.
TVevozAdView* TMainForm::OpenFileInNewTab(const std::string& Name, bool IsNew, int32_t Width, int32_t Height,
                                          int32_t BodyType, int32_t CustomColor,
                                          std::function<void(TVevozAdView*)> Then) {
  // Names are made absolute at the door: the tab, the folder panel and Next keep one folder.
  const std::string FileName = IsNew ? Name : IEAbsoluteFileName(Name);
  // Noted before the file is read, so the next open dialog starts in this folder even if the
  // reading fails.
  fS.OpenFile_RecentFolder = FolderPart(FileName);
  // Holds copies of the arguments, as it may run after this function has returned. Loaded may be
  // null for a new image alone; for a file it is dereferenced.
  auto show = [this, FileName, IsNew, Width, Height, BodyType, CustomColor](TLoadedFile* Loaded) {
    if (!IsNew) BuildRecentMenu(FileName);
    TCloseTabSheet* sheet = CreateSheet(FileName, BodyType, CustomColor);
    TVevozAdView* V = sheet->View();
    sheet->Host()->Sync();
    if (!IsNew) {
      ShowLoaded(sheet, *Loaded);
    } else {
      MakeNewImage(sheet, Width, Height);
      sheet->TheFileName = FileName;
    }
    if (!IsNew && PanelTree->isVisible()) SyncThumbnailStrip(FileName);
    // Marked as saved once the picture is in place and before the caption is refreshed below, so a
    // picture just opened shows no star.
    sheet->MarkSaved();
    fZoomToFit = true;
    UpdateButtonStatus(true);
    if (fZoomToFit) FitActive();
    UpdateStatusText(false);
    btnSelectZoomClick(Action("btnDefault"));
    UpdateActiveTabCaption();
    return V;
  };
  if (IsNew) {
    TVevozAdView* V = show(nullptr);
    if (Then) Then(V);
    return V;
  }
  ReadImageFile(FileName, kOpenFailed, 0, [show, Then](TLoadedFile* Loaded) {
    // The tab is created after a successful read, so a file that cannot be read leaves the tabs as
    // they were.
    TVevozAdView* V = Loaded ? show(Loaded) : nullptr;
    if (Then) Then(V);
  });
  return nullptr;
}

void TMainForm::OpenFileInCurrentTab(const std::string& FileName, bool IsNew, int32_t Width, int32_t Height,
                                     int32_t BodyType, int32_t CustomColor, std::function<void()> Then) {
  ReplaceActiveImage(FileName, IsNew, Width, Height, BodyType, CustomColor, kOpenFailed, 0, std::move(Then));
}

// Puts the picture into the active tab, or into a new one when there is none. It asks nothing
// about unsaved changes: OpenFile and the folder steps go through QuerySaveActive first. Then also
// runs when the read failed or the tab was closed meanwhile, so a chain of openings goes on.
void TMainForm::ReplaceActiveImage(const std::string& Name, bool IsNew, int32_t Width, int32_t Height,
                                   int32_t BodyType, int32_t CustomColor, const std::string& What,
                                   int32_t ReducedSide, std::function<void()> Then) {
  const std::string FileName = IsNew ? Name : IEAbsoluteFileName(Name);
  TCloseTabSheet* sheet = ActivePage();
  if (!sheet) {
    OpenFileInNewTab(FileName, IsNew, Width, Height, BodyType, CustomColor, [Then](TVevozAdView*) {
      if (Then) Then();
    });
    return;
  }
  fS.OpenFile_RecentFolder = FolderPart(FileName);
  // The view changes only once the file has been read (and only a tab still there).
  QPointer<TCloseTabSheet> target(sheet);
  auto show = [this, target, FileName, IsNew, Width, Height, BodyType, CustomColor](TLoadedFile* Loaded) {
    // A null target means the tab was closed during the read; the picture is then dropped.
    if (TCloseTabSheet* sheet = target.data()) ShowInSheet(sheet, FileName, IsNew, Width, Height, BodyType, CustomColor, Loaded);
  };
  if (IsNew) {
    show(nullptr);
    if (Then) Then();
    return;
  }
  ReadImageFile(FileName, What, ReducedSide, [show, Then](TLoadedFile* Loaded) {
    if (Loaded) show(Loaded);
    if (Then) Then();
  });
}

// The tab keeps its place and its view; the picture, name, handlers and captions change. Loaded
// must be set unless IsNew is true.
void TMainForm::ShowInSheet(TCloseTabSheet* sheet, const std::string& FileName, bool IsNew, int32_t Width,
                            int32_t Height, int32_t BodyType, int32_t CustomColor, TLoadedFile* Loaded) {
  if (!IsNew) BuildRecentMenu(FileName);
  TVevozAdView* V = sheet->View();
  ConfigureView(V, BodyType, CustomColor, fFullScreen);
  sheet->TheFileName = FileName;
  // The step has arrived: from here StepOrigin counts from the tab's new name again.
  sheet->StepFrom.clear();
  sheet->StepTo.clear();
  const int i = pgcEditor->indexOf(sheet);
  if (IsNew) {
    // Layers, pixels and both histories go, so neither Undo nor Redo can bring back the picture
    // that was here before.
    V->LayersClear(true);
    V->Clear();
    V->Proc()->ClearAllUndo();
    V->Proc()->ClearAllRedo();
    MakeNewImage(sheet, Width, Height);
  } else {
    ShowLoaded(sheet, *Loaded);
    if (Loaded->Job && Loaded->Job->Params()->JPEG_Scale_Used() > 1) {
      // A reduced picture: the whole image is decoded next (StepToFile), and a later load by the
      // view's own component is not reduced. Until it comes the picture is drawn without the
      // zoom filter, which the whole image gets.
      V->IO()->Params()->SetJPEG_Scale(ioJPEG_FULLSIZE);
      V->SetZoomFilter(rfNone);
      // Remembers which tab is still waiting for its whole image.
      fFullSheet = sheet;
    }
    if (PanelTree->isVisible()) SyncThumbnailStrip(FileName);
  }
  AttachViewEvents(sheet);
  pgcEditor->setTabText(i, Q(ExtractFileName(FileName)));
  pgcEditor->setTabToolTip(i, Q(FileName));
  fZoomToFit = true;
  sheet->MarkSaved();
  if (fZoomToFit) FitActive();
  UpdateStatusText(false);
  UpdateButtonStatus(true);
  btnSelectZoomClick(Action("btnDefault"));
  UpdateActiveTabCaption();
}

// Asks about unsaved changes, then goes on with Then or Otherwise. Then follows when there is
// nothing to save, on No, and after a save that left the picture unmodified; Otherwise follows
// Cancel and a save that did not do so. Then is called unchecked and must be set, while Otherwise
// may be empty.
void TMainForm::QuerySaveActive(std::function<void()> Then, std::function<void()> Otherwise) {
  auto otherwise = [Otherwise] {
    if (Otherwise) Otherwise();
  };
  TCloseTabSheet* p = ActivePage();
  if (!p || !p->Modified() || IsVideoFile(p->TheFileName)) {
    Then();
    return;
  }
  const int r =
      ShowMessageDlg(FormatOneString(Translate("Save changes to file, %s?"), ExtractFileName(p->TheFileName)),
                     mtConfirmation, mbYes | mbNo | mbCancel);
  if (r == mrCancel) {
    otherwise();
    return;
  }
  if (r != mrYes) {
    Then();
    return;
  }
  QPointer<TCloseTabSheet> page(p);
  // The reported result is ignored: the page's own modified state decides. A page closed during
  // the save counts as a stop.
  SaveActive(ssNone, [page, Then, otherwise](bool) {
    // A save that did not happen (cancelled dialog) keeps the image: stop here.
    if (!page || page->Modified()) otherwise();
    else Then();
  });
}

// Opens in a new tab when there is none or the tabs view is on, and otherwise replaces the picture
// after the save question. Then runs when the opening has ended, with or without a picture, but
// not after Cancel. True does not mean the file was read, as that may still be going on.
bool TMainForm::OpenFile(const std::string& FileName, std::function<void()> Then) {
  auto then = [Then] {
    if (Then) Then();
  };
  if (PageCount() == 0 || fS.ViewType == gvtTabsView) {
    OpenFileInNewTab(FileName, false, 0, 0, 0, 0, [this, then](TVevozAdView*) {
      if (fS.ViewType != gvtTabsView) HideFirstTabHeader();
      then();
    });
    return true;
  }
  // Only a stop while the prompt is being answered is told by the result.
  auto stopped = std::make_shared<bool>(false);
  // The flag is shared because the stop may come after this function has returned, when a save
  // ends late; it then no longer affects the result.
  QuerySaveActive([this, FileName, then] { OpenFileInCurrentTab(FileName, false, 0, 0, 0, 0, then); },
                  [stopped] { *stopped = true; });
  return !*stopped;
}

// Several files need the tabs view; in the single view each would replace the one before. The list
// is copied into shared ownership, since the openings can outlast the caller's vector.
void TMainForm::OpenFiles(const std::vector<std::string>& Files) {
  if (Files.size() > 1) SetViewType(gvtTabsView);
  OpenFilesFrom(std::make_shared<const std::vector<std::string>>(Files), 0);
}

// Opens one file and lets its end start the next, so the reads do not overlap and the tabs keep
// the list's order. With three files the calls go 0, 1, 2, and index 3 ends the chain. A file that
// fails does not stop it.
void TMainForm::OpenFilesFrom(std::shared_ptr<const std::vector<std::string>> Files, size_t Index) {
  if (Index >= Files->size()) return;
  OpenFile((*Files)[Index], [this, Files, Index] { OpenFilesFrom(Files, Index + 1); });
}

void TMainForm::Open1Click() {
  CloseTips();
  TOpenDialog d;
  d.InitialDir = fS.OpenFile_RecentFolder;
  d.Options.Include(ofAllowMultiSelect);
  d.Options.Include(ofFileMustExist);
  d.Filter = OpenDialogFilter();
  // The pane beside the list shows the file under the cursor, as the save dialog does.
  d.Preview = IEFileDialogPreview();
  d.Options.Include(ofEnableSizing);
  if (!d.Execute()) return;
  // A dialog that filled no list still has its single name.
  OpenFiles(d.Files.empty() ? std::vector<std::string>{d.FileName} : d.Files);
}

// Gathers the extensions used for stepping through a folder and for the first item of the open
// dialog. They come from the text file, the built-in list and the formats' dialog filter; if
// building that filter fails, the first two sources stand.
void TMainForm::BuildFolderExtensions() {
  fExt.LoadFromFile(IEProgramFolder() + "supported-extensions.txt");
  fExt.Add(IEOpenableExtensions());
  std::string formats;
  try {
    formats = IEBuildDialogFilter(false, iesfImagesOnly, iofUnknown);
  } catch (const std::exception&) {
    return;
  }
  // The items' patterns ("*.jp2;*.j2k") stand at the odd places; "*.*" names no extension.
  std::vector<std::string> offered;
  // "JPG|*.jpg;*.jpeg|PNG|*.png" splits into four items, of which 1 and 3 hold patterns. Item 1
  // gives ".jpg" and ".jpeg": the star is cut off and the dot stays.
  const QStringList items = Q(formats).split('|');
  for (qsizetype i = 1; i < items.size(); i += 2)
    for (const QString& pattern : items[i].split(';'))
      if (pattern.startsWith(QStringLiteral("*.")) && pattern != QStringLiteral("*.*"))
        offered.push_back(pattern.mid(1).toStdString());
  fExt.Add(offered);
}

std::string TMainForm::OpenDialogFilter() const {
  std::string patterns;
  // Extensions carry their dot, so ".jpg" and ".png" give "*.jpg;*.png", with no separator in
  // front of the first.
  for (const std::string& e : fExt.Items()) patterns += (patterns.empty() ? "*" : ";*") + e;
  std::string formats;
  try {
    formats = IEBuildDialogFilter(false, iesfImagesOnly, iofUnknown);
  } catch (const std::exception&) {
    // An empty text leads to the two fallbacks below, so the dialog still offers the image list
    // and an item for all files.
    formats.clear();
  }
  // The first item gathers every image: it takes the folder's list. The formats' own items follow.
  const size_t desc = formats.find('|'), list = desc == std::string::npos ? desc : formats.find('|', desc + 1);
  const std::string first = desc == std::string::npos ? Translate("All images") : formats.substr(0, desc);
  // With "All|*.x|JPG|*.jpg" the bars are at 3 and 7: the caption is "All", the pattern "*.x" is
  // dropped for the list built above, and "|JPG|*.jpg" follows unchanged with its leading bar.
  const std::string rest = list == std::string::npos ? "|All files|*" : formats.substr(list);
  return first + "|" + patterns + rest;
}

void TMainForm::OpenPlace1Click() {
  TCloseTabSheet* p = ActivePage();
  if (!p) return;
  CloseTips();
  const std::string f = p->View()->IO()->ExecuteOpenDialog(fS.OpenFile_RecentFolder, std::string(), false, 0,
                                                           std::string(), std::string(), OpenDialogFilter(), -1,
                                                           -1, iesfImagesOnly);
  if (f.empty()) return;
  // The layer comes only with a picture: a file that cannot be read adds nothing.
  QPointer<TCloseTabSheet> page(p);
  ReadImageFile(f, "Cannot place", 0, [this, page, f](TLoadedFile* Loaded) {
    // The reading may outlast the tab, so both the file and the page are tested before the view is
    // touched.
    if (!Loaded || !page) return;
    if (Loaded->Video) {
      ShowMessageDlg(Translate("Not an image file:") + " " + f, mtError, mbOK);
      return;
    }
    TVevozAdView* V = page->View();
    // The next line fills the current layer, so it relies on the added layer having become the
    // current one.
    V->LayersAdd(ielkImage, -1, -1, 0, 0);
    PlaceLoaded(V->CurrentLayer()->GetBitmap(), *Loaded);
    V->LayersDeselectAll(false);
    V->Update();
    // The placed layer is the last in the stack and ends up as the one selected, after the earlier
    // selection was cleared.
    V->LayersSelectEx(V->LayersCount() - 1, false);
    MarkModified(V);
  });
}

// The save question is needed only where the new image would take the place of the active picture;
// in the tabs view it gets a tab of its own.
void TMainForm::New1Click() {
  CloseTips();
  if (ActivePage() && fS.ViewType != gvtTabsView) QuerySaveActive([this] { NewImage(); });
  else NewImage();
}

void TMainForm::NewImage() {
  TFormNewImage d(this);
  d.Prepare(fS.NewImageWidth, fS.NewImageHeight, fS.NewImageBodyType, fS.NewImageCustomBodyColor);
  if (IEExecDialog(&d) != QDialog::Accepted) return;
  bool okW = false, okH = false;
  const long long w = d.Edit2->text().trimmed().toLongLong(&okW);
  const long long h = d.Edit3->text().trimmed().toLongLong(&okH);
  // 0 stands for no limit. The test below bounds both sides at 1000000000 before it multiplies
  // them, so the product is at most 10^18 and fits 64 bits; the bounds must stay ahead of the
  // product.
  const int64_t limit = IEGlobalSettings() ? IEGlobalSettings()->MaxImagePixels() : 0;
  // Sizes are checked before anything is made.
  if (!okW || !okH || w < 1 || h < 1 || w > 1000000000LL || h > 1000000000LL || (limit > 0 && w * h > limit)) {
    ShowMessageDlg(Translate("Invalid image size:") + " " + d.Edit2->text().toStdString() + " x " +
                       d.Edit3->text().toStdString(),
                   mtError, mbOK);
    return;
  }
  // Remembered after the check, so a refused size does not become the dialog's next default. The
  // bounds above also make the casts to 32 bits exact.
  fS.NewImageWidth = int32_t(w);
  fS.NewImageHeight = int32_t(h);
  fS.NewImageBodyType = d.ComboBox1->currentIndex();
  fS.NewImageCustomBodyColor = d.IEColorButton1->Color();
  const std::string name = d.Edit1->text().toStdString();
  if (PageCount() == 0 || fS.ViewType == gvtTabsView) {
    OpenFileInNewTab(name, true, fS.NewImageWidth, fS.NewImageHeight, fS.NewImageBodyType, fS.NewImageCustomBodyColor);
    if (fS.ViewType != gvtTabsView) HideFirstTabHeader();
  } else {
    OpenFileInCurrentTab(name, true, fS.NewImageWidth, fS.NewImageHeight, fS.NewImageBodyType,
                         fS.NewImageCustomBodyColor);
  }
}

void TMainForm::Reopen1Click() {
  // Called for its exception when no image is open, since the next line uses the active page
  // unchecked.
  ActiveVevozAdView();
  ReplaceActiveImage(ActivePage()->TheFileName, false, 0, 0, 0, 0, kOpenFailed);
}

// Notes the name and rebuilds the whole menu. The entries carry an index into the list, so they
// must be made anew whenever the list changes or they would open the wrong file.
void TMainForm::BuildRecentMenu(const std::string& FileName) {
  fRecent.Add(FileName);
  fRecentMenu->clear();
  const auto& items = fRecent.Items();
  for (size_t i = 0; i < items.size(); ++i) {
    QString caption = Q(items[i]);
    // A single ampersand would be taken as the mark of a shortcut letter and vanish from the name;
    // doubled, it is shown.
    caption.replace('&', QStringLiteral("&&"));
    QAction* a = fRecentMenu->addAction(caption);
    const int index = int(i);
    connect(a, &QAction::triggered, this, [this, index] { Run([this, index] { RecentItemClick(index); }); });
  }
  fRecentMenu->addSeparator();
  QAction* clear = fRecentMenu->addAction(Q(Translate("Clear Recent Items")));
  connect(clear, &QAction::triggered, this, [this] { ClearRecentItemsClick(); });
}

void TMainForm::RecentItemClick(int Index) {
  if (Index < 0 || Index >= int(fRecent.Items().size())) return;
  // A copy, not a reference: opening the file adds it to this same list, which may move or replace
  // the item.
  const std::string f = fRecent.Items()[size_t(Index)];
  OpenFile(f);
}

void TMainForm::ClearRecentItemsClick() {
  fRecent.Clear();
  BuildRecentMenu(std::string());
}

// ---- Folder navigation ----

std::string TMainForm::StepOrigin(const TCloseTabSheet* Sheet) {
  // Lets quick presses of Next add up. While a.png is shown and b.png is still being read,
  // StepFrom is a.png and StepTo b.png, so the next press counts from b.png and reaches c.png. If
  // the tab's name is no longer StepFrom, the note is out of date and the shown file counts.
  if (!Sheet->StepTo.empty() && Sheet->StepFrom == Sheet->TheFileName) return Sheet->StepTo;
  return Sheet->TheFileName;
}

// Recorded before the read starts; ShowInSheet clears the pair when the picture arrives.
void TMainForm::NoteStep(TCloseTabSheet* Sheet, const std::string& FileName) {
  Sheet->StepFrom = Sheet->TheFileName;
  Sheet->StepTo = FileName;
}

void TMainForm::btnNextClick() {
  ActiveVevozAdView();
  // The target is found before the save question, while the tab still has the name the step was
  // counted from, as saving under another name would change it. The step is noted after the
  // question, so Cancel leaves no trace of it.
  const std::string next = GetNextFile(StepOrigin(ActivePage()), fExt, fS.FileListSorting);
  if (!next.empty())
    QuerySaveActive([this, next] {
      if (TCloseTabSheet* p = ActivePage()) NoteStep(p, next);
      StepToFile(next);
    });
}

void TMainForm::btnPreviousClick() {
  ActiveVevozAdView();
  // Goes by the same step note as btnNextClick, so Next and Previous pressed in turn during a slow
  // read cancel out instead of counting from the picture still shown.
  const std::string prev = GetPreviousFile(StepOrigin(ActivePage()), fExt, fS.FileListSorting);
  if (!prev.empty())
    QuerySaveActive([this, prev] {
      if (TCloseTabSheet* p = ActivePage()) NoteStep(p, prev);
      StepToFile(prev);
    });
}

void TMainForm::SetFileListSorting(int32_t Sorting) {
  // Next and Previous read this setting at each press, so they follow the new order at once. The
  // menu actions hold their sorting value as data, and the check mark goes to the one that
  // matches.
  fS.FileListSorting = Sorting;
  for (const char* n : {"NoSorting1", "FileNameNaturalLogic1", "FileName1", "DateandTime1", "FileSize1"})
    Action(n)->setChecked(Action(n)->data().toInt() == Sorting);
  ReorderThumbnailStrip();
}

// ---- Saving ----

void TMainForm::ApplySaveParams() {
  // Puts the remembered options into the active view's parameters before a save; ReadSaveParams
  // takes them back after a Save As that succeeded, so that the user's choices last.
  TIOParams* p = ActiveVevozAdView()->IO()->Params();
  p->SetJPEG_Quality(fS.JPEG_Quality);
  p->SetBMP_Compression(TIOBMPCompression(fS.BMP_Compression));
  p->SetPNG_Compression(fS.PNG_Compression);
  p->SetJ2000_Rate(fS.J2000_Rate);
  p->SetPCX_Compression(TIOPCXCompression(fS.PCX_Compression));
}

void TMainForm::ReadSaveParams() {
  TIOParams* p = ActiveVevozAdView()->IO()->Params();
  fS.JPEG_Quality = p->JPEG_Quality();
  fS.BMP_Compression = int32_t(p->BMP_Compression());
  fS.PNG_Compression = p->PNG_Compression();
  fS.J2000_Rate = p->J2000_Rate();
  fS.PCX_Compression = int32_t(p->PCX_Compression());
}

void TMainForm::miFileSaveToRecentFolderClick(TSaveSender Sender) { SaveActive(Sender, nullptr); }

// True means the save may go on, also for a format without options, where no dialog appears. On
// Cancel the parameters are left untouched. The note, if given, is shown in the dialog.
bool TMainForm::AskSaveOptions(const std::string& Ext, const std::string& Note) {
  TFormSaveOptions options(Ext, this);
  if (options.Kind().empty()) return true;
  if (!Note.empty()) options.SetNote(Note);
  TIOParams* p = ActiveVevozAdView()->IO()->Params();
  // A control is null when the options page of this format does not have it, hence the test before
  // each one, here and when the values are read back.
  if (options.JpegQuality) options.JpegQuality->setValue(p->JPEG_Quality());
  if (options.PngCompression) options.PngCompression->setValue(p->PNG_Compression());
  // The enum's value serves as the list's index and is cast back below, so the entries of the list
  // must stand in the enum's order.
  if (options.BmpCompression) options.BmpCompression->setCurrentIndex(int(p->BMP_Compression()));
  if (options.J2000Rate) options.J2000Rate->setValue(p->J2000_Rate());
  if (options.PcxCompression) options.PcxCompression->setCurrentIndex(int(p->PCX_Compression()));
  if (IEExecDialog(&options) != QDialog::Accepted) return false;
  if (options.JpegQuality) p->SetJPEG_Quality(options.JpegQuality->value());
  if (options.PngCompression) p->SetPNG_Compression(options.PngCompression->value());
  if (options.BmpCompression) p->SetBMP_Compression(TIOBMPCompression(options.BmpCompression->currentIndex()));
  if (options.J2000Rate) p->SetJ2000_Rate(options.J2000Rate->value());
  if (options.PcxCompression) p->SetPCX_Compression(TIOPCXCompression(options.PcxCompression->currentIndex()));
  return true;
}

bool TMainForm::OnlyTurned(TCloseTabSheet* Sheet) {
  // The state shown, when turns alone made it and no write that nobody told of changed it since.
  TVevozAdView* V = Sheet->View();
  const auto turned = Sheet->TurnedStates.find(V->Proc()->CurrentState());
  // -1 says that the picture is not just a turned one. The result is kept in the sheet, where
  // SaveTurnedJpeg reads it, so this function has to run first.
  Sheet->Turns = turned == Sheet->TurnedStates.end() || V->IEBitmap()->Modified() ? -1 : turned->second;
  return Sheet->Turns >= 0;
}

// Turns the JPEG in its own file in a job. Success marks the page saved, a failure is shown, and a
// refusal leads to coding the picture anew after asking for the options. Then is told whether the
// file was written.
void TMainForm::SaveTurnedJpeg(TCloseTabSheet* Sheet, std::function<void(bool)> Then) {
  const std::string name = Sheet->TheFileName;
  TIEBitmap* shown = Sheet->View()->IEBitmap();
  QPointer<TCloseTabSheet> page(Sheet);
  RunFileJob(TFileJob::SaveTurnedJpeg(name, Sheet->Turns, shown->Width(), shown->Height()), true,
             [this, page, name, Then](std::unique_ptr<TFileJob> Job) {
               if (Job->Succeeded()) {
                 if (page) {
                   page->MarkSaved();
                   if (page == ActivePage()) UpdateActiveTabCaption();
                 }
                 // The file has been written even if its tab is gone by now, so this still counts
                 // as saved.
                 Then(true);
                 return;
               }
               // SaveActiveImage works on the active page. If the user has moved to another tab,
               // going on would write the wrong picture, so the save ends here; a cancelled job
               // ends without a message too.
               if (!page || page != ActivePage() || Job->Cancelled()) {
                 Then(false);
                 return;
               }
               if (!Job->Refused()) {
                 ShowMessageDlg(FileErrorText("Cannot save", name, Job->Reason(), Job->NotAvailable()), mtError,
                                mbOK);
                 Then(false);
                 return;
               }
               // The picture is coded anew, with the options Save As asks, and the reason it must be.
               if (!AskSaveOptions(".jpg", Translate("Not turned in the file without coding it anew:") + " " +
                                               Job->Reason())) {
                 Then(false);
                 return;
               }
               SaveActiveImage([Then](bool Written, const std::string& Error) {
                 if (!Error.empty()) ShowMessageDlg(Error, mtError, mbOK);
                 Then(Written);
               });
             });
}

// Saves in place when no particular button asked and the tab's name is an existing file; otherwise
// the save dialog is shown. Throws when no image is open, before Then is called. Then may be empty
// and gets false when a dialog is cancelled or the write fails.
void TMainForm::SaveActive(TSaveSender Sender, std::function<void(bool)> Then) {
  auto then = [Then](bool Saved) {
    if (Then) Then(Saved);
  };
  TVevozAdView* V = ActiveVevozAdView();
  TCloseTabSheet* page = ActivePage();
  // Comes before the dialogs, because AskSaveOptions fills its controls from these parameters.
  ApplySaveParams();
  std::string initial = page->TheFileName;
  std::error_code ec;
  // With "/out" remembered and "/in/a.png" open, the dialog proposes "/out/a.png". A remembered
  // folder that no longer exists is passed over.
  if ((Sender == ssRecentFolder || Sender == ssToolbarButton) && !fS.SaveFile_RecentFolder.empty() &&
      fs::is_directory(fs::u8path(fS.SaveFile_RecentFolder), ec))
    initial = (fs::u8path(fS.SaveFile_RecentFolder) / fs::u8path(ExtractFileName(page->TheFileName))).string();
  // A new image has a name but no file yet, so it goes on to the dialog.
  if (Sender == ssNone && FileExistsU8(page->TheFileName)) {
    // A JPEG only turned or flipped is turned in its file, without decoding and coding it again;
    // when that cannot give the very picture, its options are asked as Save As asks them.
    if (V->LayersCount() == 1 && IEFileTypeOfFileName(page->TheFileName) == iofJPEG && OnlyTurned(page)) {
      SaveTurnedJpeg(page, then);
      return;
    }
    SaveActiveImage([then](bool Written, const std::string& Error) {
      if (!Error.empty()) ShowMessageDlg(Error, mtError, mbOK);
      then(Written);
    });
    return;
  }
  static const char* const kFilter =
      "PXL - Pixmora Layers|*.pxl|JPG - JPG/JPEG Format|*.jpg|PNG - Portable Network Graphics|*.png|BMP - Windows "
      "Bitmap|*.bmp|TIF - Tagged Image File|*.tif|GIF - Compuserve GIF|*.gif|TGA - Targa Image|*.tga|SVG - Scalable "
      "Vector Graphics|*.svg|PSD - Photoshop|*.psd|ICO - Windows Icon|*.ico|PDF - Adobe PDF|*.pdf|JP2 - "
      "JPEG2000|*.jp2|J2K - JPEG2000 Code Stream|*.j2k|HDP - Microsoft HD Photo|*.hdp|WEBP - Weppy File "
      "Format|*.webp|PCX - PaintBrush|*.pcx|PPM - Portable PixelMap|*.ppm|PGM - Portable Graymap|*.pgm|BPM - "
      "Portable Bitmap|*.pbm|DPX - Digital Picture Exchange|*.dpx|DCX - Multipage PCX|*.dcx|DICOM - Medical "
      "Image|*.dicom|JNG - JPEG Network Graphics|*.jng|CIN - Cineon Image File|*.cin|PICT - QuickDraw PICT|*.pict";
  const std::string folder = FolderPart(initial);
  std::string chosen = V->IO()->ExecuteSaveDialog(folder, ExtractFileName(initial), false, 0, std::string(),
                                                  std::string(), kFilter, -1, -1, iesfImagesOnly, true);
  if (chosen.empty()) {
    then(false);
    return;
  }
  // Lowered for the comparisons below, while the chosen name keeps the spelling the user typed.
  std::string ext = LowerCaseExtension(chosen);
  if (ext.empty()) {
    // No extension typed: the one of the chosen filter item.
    static const char* const exts[] = {".pxl", ".jpg", ".png", ".bmp", ".tif", ".gif", ".tga", ".svg", ".psd",
                                       ".ico", ".pdf", ".jp2", ".j2k", ".hdp", ".webp", ".pcx", ".ppm", ".pgm",
                                       ".pbm", ".dpx", ".dcx", ".dicom", ".jng", ".cin", ".pict"};
    const int fi = V->IO()->LastDialogFilterIndex();
    // The filter index counts from 1: item 2 is JPG and takes exts[1], ".jpg". The list must
    // therefore keep the order of the items in kFilter, and a format added to one has to go into
    // the other at the same place. An index out of range leaves the name without an extension.
    if (fi >= 1 && fi <= int(std::size(exts))) {
      chosen += exts[fi - 1];
      ext = exts[fi - 1];
    }
  }
  // The options page of the five remembered formats.
  if (!AskSaveOptions(ext)) {
    then(false);
    return;
  }
  // Asked when there is more than one layer, since the formats other than .pxl store them merged.
  // Anything but Yes gives up the save before the tab's name is changed.
  if (V->LayersCount() > 1 && ext != ".pxl") {
    const std::string typed = fs::u8path(chosen).extension().string();
    const std::string q =
        FormatOneString(
            Translate("Warning! All layers will be merged with background. If you want to keep the layers, "
                      "choose \"%s\" extension."),
            ".pxl") +
        "\n" +
        FormatOneString(Translate("Do you want to continue anyway, and save in \"%s\" format?"), typed);
    if (ShowMessageDlg(q, mtConfirmation, mbYes | mbCancel) != mrYes) {
      then(false);
      return;
    }
  }
  // SaveActiveImage is given no name, so the tab takes the chosen one before the write, and the
  // old one is kept for the case that it fails.
  const std::string oldName = page->TheFileName;
  page->TheFileName = chosen;
  QPointer<TCloseTabSheet> sheet(page);
  // A write that did not happen leaves the tab, the caption and the status line naming the file
  // the tab shows (the work's end showed the chosen one).
  auto keepOldName = [this, sheet, oldName] {
    if (sheet) sheet->TheFileName = oldName;
    UpdateStatusText(false);
  };
  auto written = [this, keepOldName, chosen, Sender, then](bool Written, const std::string& Error) {
    if (!Written) {
      keepOldName();
      if (!Error.empty()) ShowMessageDlg(Error, mtError, mbOK);
      then(false);
      return;
    }
    // Remembered after a successful write, and just for the two senders that start their dialog in
    // this folder.
    if (Sender == ssRecentFolder || Sender == ssToolbarButton) {
      fS.SaveFile_RecentFolder = FolderPart(chosen);
      fS.SaveFile_RecentExtension = fs::u8path(chosen).extension().string();
    }
    // Read before the file is opened again below, while the view's parameters are still those of
    // this write.
    ReadSaveParams();
    SaveSettingsNow();
    // The tab is loaded from the file just written, so it shows what was stored, for example the
    // merged layers. The caller hears of the success after that.
    OpenFileInCurrentTab(chosen, false, 0, 0, 0, 0, [then] { then(true); });
  };
  try {
    SaveActiveImage(written);
  } catch (...) {
    // A save that throws instead of reporting through the callback must restore the tab's name
    // too; the error then goes on to the caller.
    keepOldName();
    throw;
  }
}
