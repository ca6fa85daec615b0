// The widget style's check box painted into a TBitmap.
#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

#include "platform/gui/canvas_device.h"
#include "platform/gui/style_primitives.h"

// Bitmap is not touched until the style and both indicator sizes are known to be usable, so those
// early failures leave it as it was.
bool IEDrawStyleCheckBox(TBitmap* Bitmap, bool Checked) {
  if (!Bitmap || !qobject_cast<QApplication*>(QCoreApplication::instance())) return false;
  QStyle* style = QApplication::style();
  if (!style) return false;
  const int w = style->pixelMetric(QStyle::PM_IndicatorWidth), h = style->pixelMetric(QStyle::PM_IndicatorHeight);
  if (w <= 0 || h <= 0) return false;
  Bitmap->SetPixelFormat(pf24bit);
  Bitmap->SetSize(w, h);
  // This must follow SetSize, since an empty bitmap has no image to hand out.
  QImage* image = IETBitmapImage(Bitmap);
  if (!image) return false;
  QStyleOptionButton option;
  option.rect = QRect(0, 0, w, h);
  option.state = QStyle::State_Enabled | (Checked ? QStyle::State_On : QStyle::State_Off);
  option.palette = QApplication::palette();
  QPainter painter(image);
  // SetSize returns early when the size already matches, so old pixels may still be there; the
  // fill covers them.
  painter.fillRect(option.rect, option.palette.base());
  style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, &painter);
  return true;
}
