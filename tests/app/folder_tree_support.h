#pragma once
// Watching a folder tree (a tree view of a file-system model) as the folders it shows are read
// and change: the main window's folder panel and the batch converter's source tree.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileSystemModel>
#include <QTreeView>

#include <chrono>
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

} // namespace apptest
