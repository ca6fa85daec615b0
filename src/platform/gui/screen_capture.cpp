#include "platform/gui/screen_capture.h"

#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <algorithm>
#include <cstring>

namespace {

bool HaveDisplay() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }

// The arrow: '#' outline (black), '.' fill (white), rows from the tip down.
const char* const kArrow[] = {
    "#",           "##",          "#.#",         "#..#",        "#...#",       "#....#",      "#.....#",
    "#......#",    "#.......#",   "#........#",  "#.........#", "#......#####", "#...#..#",    "#..##..#",
    "#.#  #..#",   "##   #..#",   "#     #..#",  "      #..#",  "       ##",
};

} // namespace

bool IEGrabScreenRect(const TRect& R, std::vector<uint8_t>& BGR) {
  const int32_t w = R.Right - R.Left, h = R.Bottom - R.Top;
  if (!HaveDisplay() || w <= 0 || h <= 0) return false;
  BGR.assign(size_t(w) * size_t(h) * 3, 0);
  const QRect want(R.Left, R.Top, w, h);
  bool any = false;
  for (QScreen* s : QGuiApplication::screens()) {
    const QRect part = want.intersected(s->geometry());
    if (part.isEmpty()) continue;
    const QPoint at = part.topLeft() - s->geometry().topLeft();
    QImage img = s->grabWindow(0, at.x(), at.y(), part.width(), part.height()).toImage();
    if (img.isNull()) continue;
    img = img.convertToFormat(QImage::Format_RGB888);
    const int32_t cw = std::min(img.width(), part.width()), ch = std::min(img.height(), part.height());
    for (int32_t y = 0; y < ch; ++y) {
      const uchar* src = img.constScanLine(y);
      uint8_t* dst = &BGR[(size_t(part.top() - R.Top + y) * size_t(w) + size_t(part.left() - R.Left)) * 3];
      for (int32_t x = 0; x < cw; ++x) {
        dst[x * 3] = src[x * 3 + 2];
        dst[x * 3 + 1] = src[x * 3 + 1];
        dst[x * 3 + 2] = src[x * 3];
      }
    }
    any = true;
  }
  return any;
}

bool IEPointerPos(TPoint& P) {
  if (!HaveDisplay()) return false;
  const QPoint p = QCursor::pos();
  P = TPoint{p.x(), p.y()};
  return true;
}

void IEDrawArrowPointer(std::vector<uint8_t>& BGR, int32_t Width, int32_t Height, int32_t X, int32_t Y) {
  int32_t row = 0;
  for (const char* line : kArrow) {
    const int32_t y = Y + row++;
    if (y < 0 || y >= Height) continue;
    for (int32_t i = 0; line[i]; ++i) {
      const int32_t x = X + i;
      if (x < 0 || x >= Width || line[i] == ' ') continue;
      const uint8_t v = line[i] == '#' ? 0 : 255;
      std::memset(&BGR[(size_t(y) * size_t(Width) + size_t(x)) * 3], v, 3);
    }
  }
}
