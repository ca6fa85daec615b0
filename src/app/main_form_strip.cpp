// The folder panel of the tree view: the folder tree, the path field and the thumbnail strip of
// the chosen folder, which follow the open file and open the image picked in them.
#include <QFileSystemModel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTreeView>

#include "app/app_dialogs.h"
#include "app/main_form.h"
#include "browser/mview.h"
#include "platform/gui/control_host.h"
#include "platform/rtl/errors.h"

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The folder of a path, without its trailing '/' ("/" stays).
std::string FolderOf(const std::string& Path) {
  const size_t slash = Path.find_last_of('/');
  if (slash == std::string::npos) return std::string();
  return slash == 0 ? std::string("/") : Path.substr(0, slash);
}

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
  s->OnImageSelect = [this](TObject*, int32_t idx) { Run([&] { VevozAdMView1ImageSelect(idx); }); };
  fStripHost = std::make_unique<TIEControlHost>(s, Parent);
  fStripHost->Widget()->setObjectName("VevozAdMView1");
}

void TMainForm::DestroyThumbnailStrip() {
  // The host refers to the view: it goes first.
  fStripHost.reset();
  VevozAdMView1.reset();
}

void TMainForm::FillThumbnailStrip(const std::string& Folder) {
  TVevozAdMView* s = VevozAdMView1.get();
  s->Clear();
  s->FillFromDirectory(Folder, -1, false, std::string(), false, std::string(), true, true, iedtNone, iedtNone,
                       iedtFilename, false, false, std::string());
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

void TMainForm::OpenPickedFile(const std::string& File) {
  if (PageCount() > 0) {
    if (!QuerySaveActive()) return;
    OpenFileInCurrentTab(File, false, 0, 0, 0, 0);
  } else {
    OpenFileInNewTab(File, false, 0, 0, 0, 0);
    HideFirstTabHeader();
  }
}

void TMainForm::SyncThumbnailStrip(const std::string& Path) {
  TStripSync sync(fStripSyncing);
  const std::string folder = FolderOf(Path);
  fTreeViewPrevFolder = folder;
  fTreeViewPrevFile = Path;
  edDirectory->setText(Q(folder));
  if (folder != fStripFolder) {
    const QModelIndex i = fFolderModel->index(Q(folder));
    if (i.isValid()) {
      IEFolderTree1->setCurrentIndex(i);
      IEFolderTree1->scrollTo(i);
    }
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
  if (fStripSyncing) return;
  if (fTips && fTips->isVisible()) fTips->close();
  const std::string f = VevozAdMView1->GetImageFileName(Index);
  if (f.empty() || f == fTreeViewPrevFile) return;
  fTreeViewPrevFile = f;
  OpenPickedFile(f);
}
