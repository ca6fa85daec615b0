/*
 * Keeps the drop targets and screen origins of controls in process-wide maps, and runs drags of
 * files out of the program. The maps are keyed by control address and take no lock; they do not
 * own the controls or targets, so an entry lasts until it is revoked or cleared. A drag goes to
 * the hook when one is set and otherwise through Qt's drag loop; the outcome is a result code plus
 * the effect.
 */
#include "platform/gui/file_drag.h"

#include <QApplication>
#include <QDrag>
#include <QImage>
#include <QMimeData>
#include <QPixmap>
#include <QUrl>

#include <map>
#include <new>

#include "platform/gui/shell_images.h"

namespace {

std::map<const TCustomControl*, TIEDropTarget*>& Targets() {
  static std::map<const TCustomControl*, TIEDropTarget*> t;
  return t;
}
std::map<const TCustomControl*, std::function<TPoint()>>& Origins() {
  static std::map<const TCustomControl*, std::function<TPoint()>> o;
  return o;
}
TIEDragLoopHook& DragLoopHook() {
  static TIEDragLoopHook h;
  return h;
}

QPixmap Preview(const std::string& File, int32_t W, int32_t H) {
  TIEShellImage img;
  if (File.empty() || W <= 0 || H <= 0 || !IEReadDesktopThumbnail(File, W, H, img) || img.Width <= 0 ||
      img.Height <= 0)
    return {};
  // QImage borrows img's buffer instead of copying it; copy() makes an image that does not depend
  // on img, which ends with this function.
  QImage q(reinterpret_cast<const uchar*>(img.Pixels.data()), img.Width, img.Height, img.Width * 4,
           QImage::Format_ARGB32);
  return QPixmap::fromImage(q.copy());
}

} // namespace

bool IERegisterDragDrop(TCustomControl* Control, TIEDropTarget* Target) {
  if (!Control || !Target) return false;
  Targets()[Control] = Target;
  return true;
}

void IERevokeDragDrop(TCustomControl* Control) {
  Targets().erase(Control);
}

TIEDropTarget* IEDropTargetOf(const TCustomControl* Control) {
  const auto it = Targets().find(Control);
  return it == Targets().end() ? nullptr : it->second;
}

void IESetControlScreenOrigin(const TCustomControl* Control, std::function<TPoint()> Origin) {
  if (!Control) return;
  if (Origin)
    Origins()[Control] = std::move(Origin);
  else
    Origins().erase(Control);
}

TPoint IEControlScreenOrigin(const TCustomControl* Control) {
  const auto it = Origins().find(Control);
  // Asked anew on each call, so the answer can follow a control that moves.
  return it == Origins().end() ? TPoint{0, 0} : it->second();
}

TIEDragLoopHook IESetDragLoopHook(TIEDragLoopHook H) {
  TIEDragLoopHook old = std::move(DragLoopHook());
  DragLoopHook() = std::move(H);
  return old;
}

TIEDragLoopResult IEDoDragDrop(const std::vector<std::string>& Files, int32_t Allowed,
                               const std::string& PreviewFile, int32_t PreviewWidth, int32_t PreviewHeight,
                               int32_t& Effect) {
  // Set before any exit, so a cancelled or failed Qt drag reports no effect.
  Effect = IE_DROPEFFECT_NONE;
  const bool withPreview = !PreviewFile.empty() && PreviewWidth > 0 && PreviewHeight > 0;
  // The hook comes before the application check, so it can answer drags where no QApplication
  // exists.
  if (DragLoopHook()) return DragLoopHook()(Files, Allowed, withPreview, Effect);
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return iedlFailed;
  try {
    auto* data = new QMimeData; // the drag owns it
    QList<QUrl> urls;
    for (const std::string& f : Files)
      urls << QUrl::fromLocalFile(QString::fromStdString(f));
    data->setUrls(urls);
    QDrag drag(qApp);
    drag.setMimeData(data);
    if (withPreview) {
      const QPixmap pm = Preview(PreviewFile, PreviewWidth, PreviewHeight);
      if (!pm.isNull()) {
        drag.setPixmap(pm);
        // The pointer holds the picture at mid-width, three quarters down: 100 x 80 pixels gives
        // the point (50, 60).
        drag.setHotSpot(QPoint(pm.width() / 2, pm.height() * 3 / 4));
      }
    }
    Qt::DropActions actions;
    if (Allowed & IE_DROPEFFECT_COPY) actions |= Qt::CopyAction;
    if (Allowed & IE_DROPEFFECT_MOVE) actions |= Qt::MoveAction;
    if (Allowed & IE_DROPEFFECT_LINK) actions |= Qt::LinkAction;
    // Blocks until the drop or the cancel while events keep running, so other handlers of the
    // program can run inside this call.
    const Qt::DropAction done = drag.exec(actions);
    if (done == Qt::IgnoreAction) return iedlCancel;
    Effect = (done & Qt::CopyAction ? IE_DROPEFFECT_COPY : 0) |
             (done & Qt::MoveAction ? IE_DROPEFFECT_MOVE : 0) |
             (done & Qt::LinkAction ? IE_DROPEFFECT_LINK : 0);
    return iedlDrop;
  } catch (const std::bad_alloc&) {
    return iedlOutOfMemory;
  } catch (...) {
    return iedlFailed;
  }
}
