#pragma once
// A folder tree (a tree view of a file-system model) that stays on the folder it shows: it
// scrolls to that folder as the folders on its way are read, and keeps the current folder's row
// where it stands while rows come and go around it (folders made or removed in a parent), so that
// a click lands on the row the user aimed at. The main window's folder panel and the batch
// converter's source tree both use it.
#include <QObject>

#include <string>

class QEvent;
class QFileSystemModel;
class QTreeView;

class TFolderTreeFollow : public QObject {
public:
  // Watches Tree (which shows Model, and owns this).
  TFolderTreeFollow(QTreeView* Tree, QFileSystemModel* Model);
  // Makes Folder the tree's current folder and brings it into view, now and as the folders on its
  // way are read, until the user picks or scrolls to another.
  void ShowFolder(const std::string& Folder);

protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
  // Brings the followed folder into view (nothing moves when it is in view).
  void Follow();
  // Notes where the current row stands.
  void NoteAnchor();
  // The rows are about to move: they are put back once the tree has laid them out again.
  void Changing();
  void Restore();

  QTreeView* fTree;
  QFileSystemModel* fModel;
  // The folder brought into view; empty once the user chose another.
  std::string fFollow;
  // The top of the current row before a change.
  int fAnchorTop = 0;
  bool fAnchored = false, fRestorePending = false;
};
