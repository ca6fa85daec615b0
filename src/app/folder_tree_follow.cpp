#include "app/folder_tree_follow.h"

#include <QEvent>
#include <QFileSystemModel>
#include <QItemSelectionModel>
#include <QMetaObject>
#include <QScrollBar>
#include <QTreeView>

#include "app/qt_text.h"

TFolderTreeFollow::TFolderTreeFollow(QTreeView* Tree, QFileSystemModel* Model)
    : QObject(Tree), fTree(Tree), fModel(Model) {
  // Pixel steps: a row that moves is put back exactly where it stood.
  fTree->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  // Where the current row stands is noted whenever the tree settles (a scroll, another current
  // folder, the end of a change). A change of the model moves the rows; once the tree has laid
  // them out again (the next turn of the event loop) they are moved back by what it moved.
  connect(fModel, &QAbstractItemModel::rowsAboutToBeInserted, this, [this] { Changing(); });
  connect(fModel, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this] { Changing(); });
  connect(fModel, &QAbstractItemModel::layoutAboutToBeChanged, this, [this] { Changing(); });
  connect(fTree->verticalScrollBar(), &QAbstractSlider::valueChanged, this, [this](int) { NoteAnchor(); });
  connect(fTree->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex&, const QModelIndex&) { NoteAnchor(); });
  // The folders on the way to the shown one are read in the background: once each is, the shown
  // folder's row is where it will stay, and it is brought into view.
  connect(fModel, &QFileSystemModel::directoryLoaded, this, [this](const QString& Path) {
    const std::string loaded = Path.toStdString();
    if (!fFollow.empty() && fFollow.compare(0, loaded.size(), loaded) == 0) Follow();
  });
  // A tree laid out (shown, or given its size) after the folder was set.
  fTree->viewport()->installEventFilter(this);
  // A folder the user picks or scrolls to is where the tree is: nothing more to follow.
  connect(fTree, &QTreeView::clicked, this, [this](const QModelIndex&) { fFollow.clear(); });
  connect(fTree->verticalScrollBar(), &QAbstractSlider::actionTriggered, this, [this](int) { fFollow.clear(); });
}

void TFolderTreeFollow::ShowFolder(const std::string& Folder) {
  const QModelIndex i = fModel->index(Q(Folder));
  fFollow = i.isValid() ? Folder : std::string();
  if (!i.isValid()) return;
  fTree->setCurrentIndex(i);
  fTree->scrollTo(i);
}

bool TFolderTreeFollow::eventFilter(QObject* Watched, QEvent* Event) {
  if (Event->type() == QEvent::Resize) Follow();
  return QObject::eventFilter(Watched, Event);
}

void TFolderTreeFollow::Follow() {
  if (fFollow.empty()) return;
  const QModelIndex i = fModel->index(Q(fFollow));
  if (!i.isValid()) return;
  if (fTree->currentIndex() != i) fTree->setCurrentIndex(i);
  fTree->scrollTo(i);
  NoteAnchor();
}

void TFolderTreeFollow::NoteAnchor() {
  // Mid-change the rows stand where the change left them: the restore notes them afterwards.
  if (fRestorePending) return;
  const QModelIndex cur = fTree->currentIndex();
  const QRect r = cur.isValid() ? fTree->visualRect(cur) : QRect();
  fAnchored = r.isValid();
  if (fAnchored) fAnchorTop = r.top();
}

void TFolderTreeFollow::Changing() {
  if (fRestorePending) return;
  fRestorePending = true;
  QMetaObject::invokeMethod(this, [this] { Restore(); }, Qt::QueuedConnection);
}

void TFolderTreeFollow::Restore() {
  fRestorePending = false;
  const QModelIndex cur = fTree->currentIndex();
  const QRect r = cur.isValid() ? fTree->visualRect(cur) : QRect();
  if (fAnchored && r.isValid() && r.top() != fAnchorTop) {
    QScrollBar* bar = fTree->verticalScrollBar();
    bar->setValue(bar->value() + r.top() - fAnchorTop);
  }
  Follow();
  NoteAnchor();
}
