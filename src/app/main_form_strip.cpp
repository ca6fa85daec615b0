// The folder panel of the tree view: the folder tree, the path field and the thumbnail strip of
// the chosen folder, which follow the open file and open the image picked in them.
#include <QFileSystemModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMetaObject>
#include <QSplitter>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeView>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "app/app_dialogs.h"
#include "app/folder_tree_follow.h"
#include "app/main_form.h"
#include "app/message_dlg.h"
#include "app/translation.h"
#include "app/qt_text.h"
#include "browser/mview.h"
#include "io/file_formats.h"
#include "platform/gui/control_host.h"
#include "platform/rtl/errors.h"

namespace {

// The panel's width when none is known (a first start) or the one kept is too small to use.
constexpr int kDefaultPanelWidth = 240;
constexpr int kMinPanelWidth = 80;

// Return and Enter in the path field open the folder typed there. The field takes the key: a
// key the field leaves would reach the window, where Return switches to full screen.
class TPathFieldKeys : public QObject {
public:
  TPathFieldKeys(QObject* Parent, std::function<void()> Open) : QObject(Parent), fOpen(std::move(Open)) {}

protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(Event)->key();
      if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        fOpen();
        return true;
      }
    }
    return QObject::eventFilter(Watched, Event);
  }

private:
  std::function<void()> fOpen;
};


// The folder of a path, without its trailing '/' ("/" stays).
std::string ContainingFolder(const std::string& Path) {
  const size_t slash = Path.find_last_of('/');
  if (slash == std::string::npos) return std::string();
  return slash == 0 ? std::string("/") : Path.substr(0, slash);
}

// A ZIP archive the folder panel shows as a folder: a file named so, while the archive reader is
// there.
bool IsArchiveFolder(const std::string& Path) {
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::u8path(Path);
  std::string ext = p.extension().string();
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".zip" && IESevenZipAvailable() && std::filesystem::is_regular_file(p, ec);
}

// Calls Then once the watched widget has handled a mouse button's release.
class TMouseUpWatch : public QObject {
public:
  TMouseUpWatch(QObject* Parent, std::function<void()> Then) : QObject(Parent), fThen(std::move(Then)) {}

protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Event->type() == QEvent::MouseButtonRelease)
      QMetaObject::invokeMethod(this, [this] { fThen(); }, Qt::QueuedConnection);
    return QObject::eventFilter(Watched, Event);
  }

private:
  std::function<void()> fThen;
};

// Detaches the panel's picks for its lifetime: what it does opens nothing.
struct TStripSync {
  bool& Flag;
  bool Was;
  explicit TStripSync(bool& F) : Flag(F), Was(F) { Flag = true; }
  ~TStripSync() { Flag = Was; }
};

}  // namespace

void TMainForm::CreateThumbnailStrip(QWidget* Parent) {
  VevozAdMView1 = std::make_unique<TVevozAdMView>();
  TVevozAdMView* s = VevozAdMView1.get();
  s->SetStoreType(ietFastThumb);
  s->SetThumbWidth(150);
  s->SetThumbHeight(150);
  s->SetImageCacheSize(10);
  s->SetSelectionWidth(4);
  s->SetSelectionColor(TColor(183293));
  s->SetSelectedImageAlwaysVisible(true);
  s->SetBackground(clBtnFace);
  s->SetThumbnailsBackground(clBtnFace);
  s->SetThumbnailsBorderWidth(0);
  s->SetThumbnailOptionsEx({ietxShowIconForUnknownFormat, ietxShowIconWhileLoading, ietxEnableInternalIcons,
                            ietxStretchSmallImages, ietxAutoPadThumbnailColumns, ietxCenterSingleFrame});
  // Ctrl and Shift add thumbnails to the selection; the pictures stand as their EXIF
  // orientation says.
  s->SetEnableMultiSelect(true);
  s->SetEnableAdjustOrientation(true);
  // A pick is judged once the click or key that made it is over: a Shift or Ctrl selection passes
  // through single selections on its way (the anchor alone, then the range).
  s->OnImageSelect = [this](TObject*, int32_t idx) {
    if (fStripSyncing) return;
    QMetaObject::invokeMethod(
        this, [this, idx] { Run([this, idx] { VevozAdMView1ImageSelect(idx); }); }, Qt::QueuedConnection);
  };
  AttachMenuCommands(s);
  fStripHost = std::make_unique<TIEControlHost>(s, Parent);
  fStripHost->Widget()->setObjectName("VevozAdMView1");
  // The path field above the tree (made before the strip) takes a typed folder.
  edDirectory->setReadOnly(false);
  edDirectory->installEventFilter(new TPathFieldKeys(edDirectory, [this] { Run([this] { edDirectoryEnter(); }); }));
  IEFolderTree1->viewport()->installEventFilter(new TMouseUpWatch(IEFolderTree1, [this] { IEFolderTree1MouseUp(); }));
}

void TMainForm::IEFolderTree1MouseUp() {
  QWidget* strip = fStripHost ? fStripHost->Viewport() : nullptr;
  if (strip && strip->isVisible() && !strip->hasFocus()) strip->setFocus(Qt::MouseFocusReason);
}

void TMainForm::ShowFolderPanel() {
  PanelTree->show();
  const QList<int> sizes = Splitter2->sizes();
  if (sizes.size() != 2) return;
  // A panel shown for the first time, or one the splitter has squeezed to nothing (it keeps the
  // size a hidden panel had: none), gets a width it can be used at.
  int panel = sizes[0];
  const bool collapsed = !fS.ShowFoldersTree;
  if (!collapsed && panel < kMinPanelWidth) {
    if (fPanelTreeWidth < kMinPanelWidth) fPanelTreeWidth = kDefaultPanelWidth;
    panel = fPanelTreeWidth;
  } else if (collapsed && panel <= 0) {
    panel = std::max(kMinPanelWidth, PanelTree->sizeHint().width());
  }
  if (panel == sizes[0]) return;
  const int total = std::max(sizes[0] + sizes[1], Splitter2->width() - Splitter2->handleWidth());
  Splitter2->setSizes({panel, std::max(1, total - panel)});
}

void TMainForm::edDirectoryEnter() {
  std::string typed = edDirectory->text().trimmed().toStdString();
  namespace fs = std::filesystem;
  std::error_code ec;
  if (typed == "~" || typed.rfind("~/", 0) == 0) {
    if (const char* home = std::getenv("HOME")) typed = home + typed.substr(1);
  }
  const fs::path path = fs::absolute(fs::path(typed), ec).lexically_normal();
  // A folder without its trailing '/' ("/" stays), as the tree names it.
  std::string p = path.string();
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  if (!typed.empty() && IsArchiveFolder(p)) {
    // An archive is a folder here, as in the tree.
    FolderTreeFolderChange(p);
    edDirectory->setText(Q(p));
    return;
  }
  if (!typed.empty() && fs::is_regular_file(path, ec)) {
    // A picture's own path opens it (the panel follows the open file).
    OpenPickedFile(p);
    return;
  }
  if (typed.empty() || !fs::is_directory(path, ec)) {
    edDirectory->setText(Q(fTreeViewPrevFolder.empty() ? typed : fTreeViewPrevFolder));
    ShowMessageDlg(Translate("Folder not found:") + " " + typed, mtError, mbOK);
    return;
  }
  fTreeFollow->ShowFolder(p);
  FolderTreeFolderChange(p);
  edDirectory->setText(Q(p));
}

void TMainForm::DestroyThumbnailStrip() {
  // The host refers to the view: it goes first.
  fStripHost.reset();
  VevozAdMView1.reset();
}

void TMainForm::FillThumbnailStrip(const std::string& Folder) {
  TVevozAdMView* s = VevozAdMView1.get();
  s->Clear();
  // The strip lists what Next and Previous step through (every file the program opens, archives
  // and documents too), and the videos.
  std::string listed;
  for (const std::string& e : fExt.Items()) listed += (listed.empty() ? "" : ",") + e.substr(1);
  const bool byList = !listed.empty();
  if (byList)
    for (const std::string& v : VideoExtensions()) listed += "," + v.substr(1);
  s->FillFromDirectory(Folder, -1, byList, std::string(), false, listed, true, true, iedtNone, iedtNone,
                       iedtFilename, false, false, std::string());
  SortThumbnailStrip();
}

void TMainForm::SortThumbnailStrip() {
  TVevozAdMView* s = VevozAdMView1.get();
  switch (fS.FileListSorting) {
  case 0:
    s->Sort(iesbNone, true, true);
    break;
  case 1:
    s->Sort(iesbFilename, TIEMSortOptions{iesNaturalSorting});
    break;
  case 2:
    s->Sort(iesbFilename, true, true);
    break;
  case 3:
    s->Sort(iesbEditDate, true, true);
    break;
  case 4:
    s->Sort(iesbFileSize, true, true);
    break;
  default:
    break;
  }
}

void TMainForm::ReorderThumbnailStrip() {
  if (!VevozAdMView1 || VevozAdMView1->ImageCount() == 0) return;
  TStripSync sync(fStripSyncing);
  try {
    SortThumbnailStrip();
  } catch (const std::exception&) {
    // The strip keeps the order it reached.
  }
  // The open file stays the selected one.
  const int32_t idx = VevozAdMView1->FilenameToIndex(fTreeViewPrevFile);
  if (idx >= 0) VevozAdMView1->SetSelectedImage(idx);
}

void TMainForm::OpenPickedFile(const std::string& File) {
  if (PageCount() > 0) {
    QuerySaveActive([this, File] { OpenFileInCurrentTab(File, false, 0, 0, 0, 0); });
  } else {
    OpenFileInNewTab(File, false, 0, 0, 0, 0, [this](TVevozAdView*) { HideFirstTabHeader(); });
  }
}

void TMainForm::SyncThumbnailStrip(const std::string& Path) {
  TStripSync sync(fStripSyncing);
  const std::string folder = ContainingFolder(Path);
  fTreeViewPrevFolder = folder;
  fTreeViewPrevFile = Path;
  edDirectory->setText(Q(folder));
  if (folder != fStripFolder) {
    fTreeFollow->ShowFolder(folder);
    fStripFolder = folder;
    try {
      FillThumbnailStrip(folder);
    } catch (const std::exception&) {
      // The strip may stay empty or unsorted; the open file is shown all the same.
      return;
    }
  }
  const int32_t idx = VevozAdMView1->FilenameToIndex(Path);
  if (idx >= 0 && idx != VevozAdMView1->SelectedImage()) VevozAdMView1->SetSelectedImage(idx);
}

void TMainForm::FolderTreeFolderChange(const std::string& Folder) {
  if (fStripSyncing || Folder == fTreeViewPrevFolder) return;
  fTreeViewPrevFolder = Folder;
  edDirectory->setText(Q(Folder));
  {
    TStripSync sync(fStripSyncing);
    fStripFolder = Folder;
    try {
      FillThumbnailStrip(Folder);
    } catch (const std::exception&) {
      // A folder that cannot be listed leaves the strip as far as it got.
    }
    VevozAdMView1->SetSelectedImage(0);
  }
  if (VevozAdMView1->ImageCount() == 0) return;
  const std::string first = VevozAdMView1->GetImageFileName(0);
  fTreeViewPrevFile = first;
  OpenPickedFile(first);
}

void TMainForm::VevozAdMView1ImageSelect(int32_t Index) {
  // A thumbnail added to the selection with Ctrl or Shift (by click or by key) opens nothing: the
  // open picture stays. The pick is told by what it left: more than one selected thumbnail is a
  // selection being made, not a picture picked (the Ctrl or Shift state has gone by the release).
  if (fStripSyncing || VevozAdMView1->MultiSelecting() || VevozAdMView1->MultiSelectedImagesCount() > 1) return;
  if (fTips && fTips->isVisible()) fTips->close();
  const std::string f = VevozAdMView1->GetImageFileName(Index);
  if (f.empty() || f == fTreeViewPrevFile) return;
  fTreeViewPrevFile = f;
  OpenPickedFile(f);
}
