#pragma once
// Watching a folder tree (a tree view of a file-system model) as the folders it shows are read
// and change: the main window's folder panel and the batch converter's source tree.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileSystemModel>
#include <QImage>
#include <QTreeView>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

namespace apptest {

// Runs the event loop until Folder holds Rows folders as the tree's model has read them (or a
// deadline passed); true when it does.
inline bool WaitForTreeRows(QTreeView* Tree, const std::string& Folder, int Rows) {
  auto* model = qobject_cast<QFileSystemModel*>(Tree->model());
  if (!model) return false;
  const QModelIndex parent = model->index(QString::fromStdString(Folder));
  for (int i = 0; i < 500 && model->rowCount(parent) < Rows; ++i) {
    for (int k = 0; k < 3; ++k) QApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  for (int k = 0; k < 3; ++k) QApplication::processEvents();
  return model->rowCount(parent) == Rows;
}

// Runs the event loop until the tree settles: Folder's row, the tree's columns and its scroll bars
// stand still (a scroll bar that comes narrows the viewport, and the current row is kept in view
// then). Returns the row's place in the viewport.
inline QRect SettleTree(QTreeView* Tree, const std::string& Folder) {
  auto* model = qobject_cast<QFileSystemModel*>(Tree->model());
  const auto row = [&] { return Tree->visualRect(model->index(QString::fromStdString(Folder))); };
  QRect last;
  int lastHeight = -1;
  for (int i = 0, still = 0; i < 200 && still < 5; ++i) {
    for (int k = 0; k < 3; ++k) QApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const QRect r = row();
    const int h = Tree->viewport()->height();
    still = (r == last && h == lastHeight) ? still + 1 : 0;
    last = r;
    lastHeight = h;
  }
  return row();
}

// A busy parent folder: Parent/zz, holding a small picture x.png, after 40 folders m10..m49.
inline void MakeBusyFolder(const std::string& Parent) {
  namespace fs = std::filesystem;
  fs::create_directories(Parent + "/zz");
  for (int i = 0; i < 40; ++i) fs::create_directories(Parent + "/m" + std::to_string(10 + i));
  QImage img(30, 20, QImage::Format_RGB888);
  img.fill(Qt::darkCyan);
  ASSERT_TRUE(img.save(QString::fromStdString(Parent + "/zz/x.png"), "PNG"));
}

// With the tree on Parent/zz of MakeBusyFolder: ten folders come into Parent before it, and the
// row stays where it stood and stays current. Returns where the row stands (empty on a failure).
inline QRect CheckTreeStaysWhileParentChanges(QTreeView* Tree, const std::string& Parent) {
  namespace fs = std::filesystem;
  auto* model = qobject_cast<QFileSystemModel*>(Tree->model());
  EXPECT_NE(model, nullptr);
  if (!model) return {};
  const std::string folder = Parent + "/zz";
  const auto zz = [&] { return model->index(QString::fromStdString(folder)); };
  // Until the folders on the way have been read.
  EXPECT_TRUE(WaitForTreeRows(Tree, Parent, 41));
  const QRect shown = SettleTree(Tree, folder);
  EXPECT_EQ(Tree->currentIndex(), zz());
  EXPECT_TRUE(Tree->viewport()->rect().contains(shown)) << shown.top() << " in " << Tree->viewport()->height();

  for (int i = 0; i < 10; ++i) fs::create_directories(Parent + "/a" + std::to_string(i));
  EXPECT_TRUE(WaitForTreeRows(Tree, Parent, 51));
  EXPECT_EQ(SettleTree(Tree, folder).top(), shown.top());
  EXPECT_EQ(Tree->currentIndex(), zz());
  return shown;
}

} // namespace apptest
