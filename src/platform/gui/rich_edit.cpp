/*
 * Keeps formatted text as a plain model and lays it out in a hidden Qt document, built when the
 * text is first measured or painted. Changing the content or the default font discards that
 * document, so the next such call builds it again from the model. Width, height and painting share
 * it, and each sets the layout width it needs first, because the last caller's width stays in it.
 */
#include "platform/gui/rich_edit.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

#include "platform/gui/canvas.h"
#include "platform/gui/canvas_device.h"
#include "platform/gui/graphics.h"
#include "platform/gui/rich_text_qt.h"
#include "platform/rtl/errors.h"

namespace {

// Layout happens at 96 pixels per inch whatever the screen, so measures match the canvas's.
QPaintDevice* LayoutDevice() {
  // 3780 dots per metre are 96 per inch (3780 * 0.0254 = 96.01). The image is static because the
  // Qt documents keep a pointer to it.
  static QImage device = [] {
    QImage img(1, 1, QImage::Format_RGB32);
    img.setDotsPerMeterX(3780);
    img.setDotsPerMeterY(3780);
    return img;
  }();
  return &device;
}

void RequireGui() {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    throw EIEException("Text cannot be drawn or measured without the application's GUI object");
}

} // namespace

struct TIERichEdit::TImpl {
  TIERtfDocument Doc;
  TIERtfCharFormat Default{"Arial", 10, false, false, false, false, clBlack, clNone};
  mutable std::unique_ptr<QTextDocument> Q;

  QTextCharFormat CharFormat(const TIERtfCharFormat& f) const { return IERtfQtCharFormat(f, Default); }

  // The Qt document, made on first use after a change.
  QTextDocument& Built() const {
    RequireGui();
    if (Q) return *Q;
    Q = std::make_unique<QTextDocument>();
    Q->documentLayout()->setPaintDevice(LayoutDevice());
    Q->setDocumentMargin(0);
    Q->setUndoRedoEnabled(false);
    IEFillQtDocument(*Q, Doc, Default);
    return *Q;
  }
};

TIERichEdit::TIERichEdit() : fImpl(std::make_unique<TImpl>()) {}
TIERichEdit::~TIERichEdit() = default;

void TIERichEdit::SetDocument(const TIERtfDocument& Doc) {
  fImpl->Doc = Doc;
  fImpl->Q.reset();
}

TIERtfDocument TIERichEdit::Document() const { return fImpl->Doc; }

std::string TIERichEdit::Text() const { return IERtfPlainText(fImpl->Doc); }

void TIERichEdit::SetText(const std::string& Value) {
  TIERtfCharFormat f = fImpl->Default;
  // An open colour is filled from Default when the Qt document is built, so a later SetDefaultFont
  // recolours this text, while its font name and size stay as copied here.
  f.Color = clNone;
  SetDocument(IERtfFromPlainText(Value, f));
}

void TIERichEdit::SetDefaultFont(const TFont* Font) {
  if (!Font) return;
  fImpl->Default = IERtfFormatOfFont(*Font);
  fImpl->Q.reset();
}

int32_t TIERichEdit::TextWidth() const {
  QTextDocument& q = fImpl->Built();
  // Without wrapping, the ideal width is that of the longest line; rounding up keeps a fraction of
  // a pixel from being cut off.
  q.setTextWidth(-1);
  return int32_t(std::ceil(q.idealWidth()));
}

int32_t TIERichEdit::TextHeight(int32_t Width) const {
  QTextDocument& q = fImpl->Built();
  q.setTextWidth(fWordWrap && Width >= 1 ? Width : -1);
  return int32_t(std::ceil(q.size().height()));
}

int32_t TIERichEdit::FontHeight() const {
  const TIERtfDocument& d = fImpl->Doc;
  const TIERtfCharFormat f =
      !d.Paragraphs.empty() && !d.Paragraphs[0].Runs.empty() ? d.Paragraphs[0].Runs[0].Format : fImpl->Default;
  RequireGui();
  const QFontMetricsF m(fImpl->CharFormat(f).font(), LayoutDevice());
  return int32_t(std::lround(m.height()));
}

void TIERichEdit::Paint(TCanvas* Canvas, const TRect& Rect, double ScaleX, double ScaleY) const {
  if (!Canvas || Rect.Width() <= 0 || Rect.Height() <= 0 || ScaleX <= 0 || ScaleY <= 0) return;
  QTextDocument& q = fImpl->Built();
  // Size in layout units: a Rect 200 pixels wide with ScaleX 2 wraps at 100, and the painter's
  // scale brings it back to 200.
  const double w = Rect.Width() / ScaleX, h = Rect.Height() / ScaleY;
  q.setTextWidth(fWordWrap ? w : -1);
  IECanvasPaintDevice(Canvas, QRectF(Rect.Left, Rect.Top, Rect.Width(), Rect.Height()), [&](QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    // Translating before scaling keeps Rect's corner in canvas pixels; the clip comes after both,
    // so it is given in layout units.
    p.translate(Rect.Left, Rect.Top);
    p.scale(ScaleX, ScaleY);
    p.setClipRect(QRectF(0, 0, w, h), Qt::IntersectClip);
    QAbstractTextDocumentLayout::PaintContext ctx;
    ctx.clip = QRectF(0, 0, w, h);
    q.documentLayout()->draw(&p, ctx);
  });
}
