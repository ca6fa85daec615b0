#include "platform/gui/canvas.h"

#include <QCoreApplication>
#include <QFont>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QPainter>
#include <QPolygon>
#include <QRect>
#include <QTextLayout>
#include <QTextOption>
#include <QTransform>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/gui/canvas_device.h"
#include "platform/gui/tbitmap.h"
#include "platform/rtl/errors.h"

namespace {

QTransform QtTransform(const TXForm& x) {
  return QTransform(x.eM11, x.eM12, x.eM21, x.eM22, x.eDx, x.eDy);
}

QColor QtColor(TColor c) {
  return QColor(IETColorToQRgb(ColorToRGB(c)));
}

// Coordinates are cut to +-2^28 before drawing: far beyond any device, and their differences
// still fit the painter's integers.
constexpr int32_t kFar = 1 << 28;
int32_t Near(int32_t v) {
  return std::clamp(v, -kFar, kFar);
}
QPoint Near(int32_t x, int32_t y) {
  return QPoint(Near(x), Near(y));
}

QRect ToQRect(const TRect& r) {
  return QRect(QPoint(Near(r.Left), Near(r.Top)), QPoint(Near(r.Right) - 1, Near(r.Bottom) - 1));
}

// The logical rectangle of two corners, whichever way round they are given.
QRectF Corners(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  x1 = Near(x1), y1 = Near(y1), x2 = Near(x2), y2 = Near(y2);
  return QRectF(QPointF(std::min(x1, x2), std::min(y1, y2)), QPointF(std::max(x1, x2), std::max(y1, y2)));
}

[[noreturn]] void FailCanvasTooLarge(const QRect& r) {
  throw EIEException("Out of memory: canvas area of " + std::to_string(r.width()) + " x " +
                     std::to_string(r.height()) + " pixels");
}

// A three-operand raster operation: bit i of Code says whether the combination (P, S, D) whose
// bits are those of i (P = 4, S = 2, D = 1) gives 1.
QRgb Rop3(uint8_t Code, QRgb P, QRgb S, QRgb D) {
  uint32_t r = 0;
  for (int i = 0; i < 8; ++i)
    if ((Code >> i) & 1) r |= ((i & 4) ? P : ~P) & ((i & 2) ? S : ~S) & ((i & 1) ? D : ~D);
  return r | 0xFF000000u;
}

bool QtGuiPresent() {
  return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

int32_t CanvasMulDiv(int32_t a, int32_t b, int32_t c) {
  return c == 0 ? 0 : int32_t(std::lround(double(a) * b / c));
}

QFont MakeFont(const TFont& f, int32_t dpi) {
  QFont q;
  const QString name = QString::fromStdString(f.Name().empty() ? std::string(IEDefaultFontName) : f.Name());
  q.setFamilies({name, QString::fromLatin1(IEDefaultFontName)});
  q.setBold(f.Style().Contains(fsBold));
  q.setItalic(f.Style().Contains(fsItalic));
  q.setUnderline(f.Style().Contains(fsUnderline));
  q.setStrikeOut(f.Style().Contains(fsStrikeOut));
  if (f.Pitch() == fpFixed) {
    q.setFixedPitch(true);
    q.setStyleHint(QFont::TypeWriter);
  }
  int32_t px = 0;
  if (f.Height() < 0) {
    px = -f.Height();
  } else if (f.Height() == 0) {
    px = CanvasMulDiv(8, dpi, 72); // the default size: 8 points
  } else {
    // A cell height: scale the character height so that ascent + descent comes out at Height.
    q.setPixelSize(f.Height());
    const int cell = QFontMetrics(q).height();
    px = cell > 0 ? CanvasMulDiv(f.Height(), f.Height(), cell) : f.Height();
  }
  q.setPixelSize(std::max(1, px));
  return q;
}

QPen MakePen(const TPen& pen) {
  if (pen.Style() == psClear) return QPen(Qt::NoPen);
  QPen q(QtColor(pen.Color()));
  if (pen.Width() <= 1) {
    // One pixel: the line stops just before its end point, as the toolkit draws it.
    q.setWidth(1);
    q.setCosmetic(true);
    q.setCapStyle(Qt::FlatCap);
    q.setJoinStyle(Qt::MiterJoin);
  } else {
    q.setWidth(pen.Width());
    q.setCapStyle(Qt::RoundCap);
    q.setJoinStyle(Qt::RoundJoin);
  }
  switch (pen.Style()) {
  case psDash:
    q.setStyle(Qt::DashLine);
    break;
  case psDot:
  case psAlternate:
    q.setStyle(Qt::DotLine);
    break;
  case psDashDot:
    q.setStyle(Qt::DashDotLine);
    break;
  case psDashDotDot:
    q.setStyle(Qt::DashDotDotLine);
    break;
  default:
    break;
  }
  return q;
}

QBrush MakeBrush(const TBrush& b) {
  if (b.Bitmap() && !b.Bitmap()->Empty()) {
    const QImage pattern =
        IEBitmapRegionToImage(b.Bitmap(), QRect(0, 0, b.Bitmap()->Width(), b.Bitmap()->Height()));
    if (!pattern.isNull()) return QBrush(pattern);
  }
  static const Qt::BrushStyle kStyles[] = {Qt::SolidPattern, Qt::NoBrush,         Qt::HorPattern,
                                           Qt::VerPattern,   Qt::FDiagPattern,    Qt::BDiagPattern,
                                           Qt::CrossPattern, Qt::DiagCrossPattern};
  const int s = int(b.Style());
  if (s < 0 || s > 7 || b.Style() == bsClear) return QBrush(Qt::NoBrush);
  return QBrush(QtColor(b.Color()), kStyles[s]);
}

// The painter's composition for a pen mode; false for pmNop (nothing is drawn).
bool ApplyPenMode(QPainter& p, TPenMode m, bool raster) {
  if (m == pmNop) return false;
  if (!raster) return true; // a printer draws plain copies
  static const QPainter::CompositionMode kModes[] = {
      QPainter::RasterOp_ClearDestination,           // pmBlack
      QPainter::RasterOp_SetDestination,             // pmWhite
      QPainter::CompositionMode_SourceOver,          // pmNop (not used)
      QPainter::RasterOp_NotDestination,             // pmNot
      QPainter::CompositionMode_SourceOver,          // pmCopy
      QPainter::RasterOp_NotSource,                  // pmNotCopy
      QPainter::RasterOp_SourceOrNotDestination,     // pmMergePenNot
      QPainter::RasterOp_SourceAndNotDestination,    // pmMaskPenNot
      QPainter::RasterOp_NotSourceOrDestination,     // pmMergeNotPen
      QPainter::RasterOp_NotSourceAndDestination,    // pmMaskNotPen
      QPainter::RasterOp_SourceOrDestination,        // pmMerge
      QPainter::RasterOp_NotSourceAndNotDestination, // pmNotMerge
      QPainter::RasterOp_SourceAndDestination,       // pmMask
      QPainter::RasterOp_NotSourceOrNotDestination,  // pmNotMask
      QPainter::RasterOp_SourceXorDestination,       // pmXor
      QPainter::RasterOp_NotSourceXorDestination,    // pmNotXor
  };
  const int i = int(m);
  if (i >= 0 && i < 16) p.setCompositionMode(kModes[i]);
  return true;
}

// A line from a to b without b, as the toolkit draws it. One-pixel lines of the painter cover
// [min, max) along their main axis whichever way they run, so a line running backwards is moved
// one pixel forwards to start at a and stop before b.
void DrawLineTo(QPainter& p, QPoint a, QPoint b, bool thin) {
  if (thin) {
    const QPoint d = b - a;
    const bool horizontal = std::abs(d.x()) >= std::abs(d.y());
    if (horizontal && d.x() < 0) {
      a.rx() += 1;
      b.rx() += 1;
    } else if (!horizontal && d.y() < 0) {
      a.ry() += 1;
      b.ry() += 1;
    }
  }
  p.drawLine(a, b);
}

} // namespace

namespace {

// Kept between drawing calls on a thread: the image raster regions are painted in (its painter's
// engine is made once), and the measures of the texts lately measured or drawn, by font (the same
// texts are measured and drawn over and over: a list's captions on every repaint).
struct TCanvasReuse {
  // Regions up to this many pixels are painted in Scratch; larger ones in an image of their own.
  static constexpr int64_t kScratchPixels = int64_t(1) << 20;
  // Measures kept at most; all are dropped when more are asked for.
  static constexpr size_t kMeasures = 2048;
  QImage Scratch;
  bool ScratchBusy = false;
  struct TFontKey {
    std::string Name;
    TFontStyles Style;
    TFontPitch Pitch = fpDefault;
    int32_t Height = 0, Dpi = 0;
    const QPaintDevice* Device = nullptr;
    bool operator==(const TFontKey& o) const {
      return Name == o.Name && Style == o.Style && Pitch == o.Pitch && Height == o.Height && Dpi == o.Dpi &&
             Device == o.Device;
    }
  };
  struct TTextKey {
    TFontKey Font;
    std::string Text;
    bool operator==(const TTextKey& o) const { return Text == o.Text && Font == o.Font; }
  };
  struct TTextKeyHash {
    size_t operator()(const TTextKey& k) const {
      size_t h = std::hash<std::string>()(k.Text);
      const auto mix = [&h](size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
      mix(std::hash<std::string>()(k.Font.Name));
      mix(size_t(k.Font.Height) * 31 + size_t(k.Font.Dpi));
      mix(size_t(k.Font.Pitch));
      mix(std::hash<const void*>()(k.Font.Device));
      return h;
    }
  };
  // The advance of a text and, once a drawing asked for them, the box of its glyphs' pixels and
  // its glyphs laid out on one line (drawn again without shaping the text again).
  struct TMeasure {
    int32_t Advance = 0;
    bool HasInk = false;
    QRect Ink;
    std::shared_ptr<const QList<QGlyphRun>> Runs;
    // Drawn once already: the glyphs are kept from the second drawing on (laying out a text
    // that is drawn only once would cost more than it saves).
    bool Drawn = false;
  };
  std::unordered_map<TTextKey, TMeasure, TTextKeyHash> Measures;
  uint64_t Generation = 0;
};

// Kept glyphs belong to the font engines of one application: they and the measures are dropped
// when the application goes or its fonts change.
std::atomic<uint64_t> FontGeneration{1};
std::atomic<QCoreApplication*> FontsWatched{nullptr};
std::mutex FontsWatchMutex;

void WatchFonts() {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || FontsWatched.load(std::memory_order_acquire) == app) return;
  std::lock_guard<std::mutex> lock(FontsWatchMutex);
  if (FontsWatched.load(std::memory_order_relaxed) == app) return;
  QObject::connect(app, &QObject::destroyed, [] {
    FontsWatched.store(nullptr, std::memory_order_release);
    FontGeneration.fetch_add(1);
  });
  if (auto* gui = qobject_cast<QGuiApplication*>(app))
    QObject::connect(gui, &QGuiApplication::fontDatabaseChanged, [] { FontGeneration.fetch_add(1); });
  FontGeneration.fetch_add(1);
  FontsWatched.store(app, std::memory_order_release);
}

TCanvasReuse& Reuse() {
  thread_local TCanvasReuse r;
  return r;
}

// The thread's kept measures, emptied when the fonts they were made with may be gone.
TCanvasReuse& ReuseMeasures() {
  WatchFonts();
  TCanvasReuse& r = Reuse();
  const uint64_t g = FontGeneration.load();
  if (r.Generation != g) {
    r.Measures.clear();
    r.Generation = g;
  }
  return r;
}

} // namespace

// ---- Toolkit fonts of a canvas ----

struct TCanvas::TFontCache {
  struct TEntry {
    std::string Name;
    TFontStyles Style;
    TFontPitch Pitch = fpDefault;
    int32_t Height = 0, Dpi = 0;
    const QPaintDevice* Device = nullptr;
    QFont Font;
    std::optional<QFontMetrics> Metrics;
  };
  // A cell's texts use a few fonts in turn: these are kept, the oldest replaced.
  static constexpr size_t kEntries = 4;
  std::vector<TEntry> Entries;
  size_t Next = 0;

  // The toolkit font of the canvas's current font, with its metrics on the canvas's device.
  static const TEntry& Of(const TCanvas& c) {
    if (!c.fFontCache) c.fFontCache = std::make_unique<TFontCache>();
    TFontCache& k = *c.fFontCache;
    const TFont& f = *c.fFont;
    const int32_t dpi = c.DpiY();
    const QPaintDevice* dev = c.fTarget->MetricsDevice();
    for (const TEntry& e : k.Entries)
      if (e.Height == f.Height() && e.Dpi == dpi && e.Device == dev && e.Style == f.Style() &&
          e.Pitch == f.Pitch() && e.Name == f.Name())
        return e;
    TEntry e{f.Name(), f.Style(), f.Pitch(), f.Height(), dpi, dev, MakeFont(f, dpi), std::nullopt};
    QPaintDevice* metricsDevice = c.fTarget->MetricsDevice();
    if (metricsDevice) e.Metrics.emplace(e.Font, metricsDevice);
    else e.Metrics.emplace(e.Font);
    if (k.Entries.size() < kEntries) {
      k.Entries.push_back(std::move(e));
      return k.Entries.back();
    }
    TEntry& slot = k.Entries[k.Next];
    k.Next = (k.Next + 1) % kEntries;
    slot = std::move(e);
    return slot;
  }
};

// The drawing machinery: a raster target is drawn on a region at a time (read, paint, write back),
// a device target through its painter.
struct TCanvasPainting {
  static QRect DeviceArea(const TCanvas& c) {
    QRect a(0, 0, std::max(0, c.fTarget->Width()), std::max(0, c.fTarget->Height()));
    if (c.fClipped) a &= ToQRect(c.fClip);
    return a;
  }

  static bool Raster(const TCanvas& c) { return c.fTarget->IsRaster(); }

  // Runs Draw with the canvas's logical coordinates on whatever Bounds (logical, generous) covers.
  static void Paint(TCanvas& c, const QRectF& Bounds, const std::function<void(QPainter&)>& Draw) {
    TCanvasTarget* t = c.fTarget.get();
    const QTransform xf = QtTransform(c.fTransform);
    if (t->IsRaster()) {
      // Cut to the device before going to integers: far-away shapes must not overflow them.
      const QRect area = DeviceArea(c);
      const QRectF dev = xf.mapRect(Bounds).adjusted(-2, -2, 2, 2) & QRectF(area);
      if (dev.isEmpty()) return;
      const QRect b = dev.toAlignedRect() & area;
      if (b.isEmpty()) return;
      if (QImage* scratch = Scratch(b.size())) {
        // The region is read into the top left of the scratch image and painted there, cut to
        // the region as a region of its own would cut it.
        struct TRelease {
          TCanvasReuse* r;
          ~TRelease() { r->ScratchBusy = false; }
        } release{&Reuse()};
        if (t->ReadRegionInto(b, *scratch)) {
          const QImage before = t->BitsPerPixel() <= 8 ? scratch->copy(0, 0, b.width(), b.height()) : QImage();
          {
            QPainter p(scratch);
            p.setClipRect(QRect(0, 0, b.width(), b.height()));
            p.setTransform(xf * QTransform::fromTranslate(-b.left(), -b.top()));
            Draw(p);
          }
          t->WriteRegion(b, *scratch, before);
          return;
        }
      }
      QImage work = t->ReadRegion(b);
      if (work.isNull()) FailCanvasTooLarge(b);
      const QImage before = t->BitsPerPixel() <= 8 ? work : QImage(); // shared until painted on
      {
        QPainter p(&work);
        p.setTransform(xf * QTransform::fromTranslate(-b.left(), -b.top()));
        Draw(p);
      }
      t->WriteRegion(b, work, before);
      return;
    }
    QPainter* p = t->Painter();
    if (!p) throw EIEException(t->NotDrawingMessage());
    p->save();
    p->resetTransform();
    if (c.fClipped) p->setClipRect(ToQRect(c.fClip));
    p->setTransform(xf);
    try {
      Draw(*p);
    } catch (...) {
      p->restore();
      throw;
    }
    p->restore();
  }

  // The thread's scratch image grown to at least Size (Format_RGB32) and marked busy; nullptr for
  // regions too large to keep, or while a paint already uses it.
  static QImage* Scratch(const QSize& Size) {
    if (int64_t(Size.width()) * Size.height() > TCanvasReuse::kScratchPixels) return nullptr;
    TCanvasReuse& r = Reuse();
    if (r.ScratchBusy) return nullptr;
    QImage& img = r.Scratch;
    if (img.isNull() || img.width() < Size.width() || img.height() < Size.height()) {
      const int w = std::max(img.isNull() ? 0 : img.width(), Size.width());
      const int h = std::max(img.isNull() ? 0 : img.height(), Size.height());
      if (int64_t(w) * h > TCanvasReuse::kScratchPixels) return nullptr;
      img = QImage(w, h, QImage::Format_RGB32);
      if (img.isNull()) return nullptr;
    }
    r.ScratchBusy = true;
    return &img;
  }

  // The measure of Text in the canvas's font, Metrics being that font's on the canvas's device,
  // with the box of its glyphs when Ink is asked for; Kept, when given, receives the kept entry
  // (null when none is kept). Measures on a device of its own (a printer) are not kept: a later
  // device may come at the same address.
  static TCanvasReuse::TMeasure Measure(const TCanvas& c, const QFontMetrics& Metrics,
                                        const std::string& Text, bool Ink,
                                        TCanvasReuse::TMeasure** Kept = nullptr) {
    if (Kept) *Kept = nullptr;
    const auto q = [&Text] { return QString::fromUtf8(Text.data(), qsizetype(Text.size())); };
    const QPaintDevice* dev = c.fTarget->MetricsDevice();
    if (dev) {
      TCanvasReuse::TMeasure m;
      m.Advance = Metrics.horizontalAdvance(q());
      m.HasInk = Ink;
      if (Ink) m.Ink = Metrics.boundingRect(q());
      return m;
    }
    TCanvasReuse& r = ReuseMeasures();
    const TFont& f = *c.fFont;
    TCanvasReuse::TTextKey key{{f.Name(), f.Style(), f.Pitch(), f.Height(), c.DpiY(), dev}, Text};
    auto it = r.Measures.find(key);
    if (it == r.Measures.end()) {
      if (r.Measures.size() >= TCanvasReuse::kMeasures) r.Measures.clear();
      TCanvasReuse::TMeasure m;
      m.Advance = Metrics.horizontalAdvance(q());
      it = r.Measures.emplace(std::move(key), std::move(m)).first;
    }
    TCanvasReuse::TMeasure& m = it->second;
    if (Ink && !m.HasInk) {
      m.Ink = Metrics.boundingRect(q());
      m.HasInk = true;
    }
    if (Kept) *Kept = &m;
    return m;
  }

  // The glyphs of Text in Font laid out on one line, the baseline at 0; kept with the text's
  // measure Kept (Measure's entry; null when none is kept). Null where they would not draw as the
  // text does: lines drawn on a device of its own, turned or scaled, underlined or struck out, or
  // text with control characters.
  static std::shared_ptr<const QList<QGlyphRun>> Glyphs(const TCanvas& c, const QFont& Font,
                                                        const std::string& Text, const QTransform& Xf,
                                                        TCanvasReuse::TMeasure* Kept) {
    if (!Kept || !c.fTarget->IsRaster() || c.fFont->Orientation() != 0 ||
        Xf.type() > QTransform::TxTranslate || Font.underline() || Font.strikeOut())
      return nullptr;
    for (const char ch : Text)
      if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) return nullptr;
    TCanvasReuse::TMeasure& m = *Kept;
    if (!m.Runs) {
      if (!m.Drawn) {
        m.Drawn = true;
        return nullptr;
      }
      QTextLayout layout(QString::fromUtf8(Text.data(), qsizetype(Text.size())), Font);
      QTextOption option;
      option.setWrapMode(QTextOption::NoWrap);
      layout.setTextOption(option);
      layout.beginLayout();
      QTextLine line = layout.createLine();
      if (!line.isValid()) {
        layout.endLayout();
        return nullptr;
      }
      layout.endLayout();
      // The runs are placed with the line's top at 0; fallback fonts may make the line taller
      // than the font, so they are moved to have their baseline at 0.
      QList<QGlyphRun> runs = layout.glyphRuns();
      const qreal base = line.ascent();
      for (QGlyphRun& run : runs) {
        QList<QPointF> at = run.positions();
        for (QPointF& pt : at) pt.ry() -= base;
        run.setPositions(at);
      }
      m.Runs = std::make_shared<const QList<QGlyphRun>>(std::move(runs));
    }
    return m.Runs;
  }

  // Device drawing for the antialiased layer: the painter starts in device coordinates.
  static void PaintDevice(TCanvas& c, const QRectF& DeviceBounds, const std::function<void(QPainter&)>& Draw) {
    TCanvasTarget* t = c.fTarget.get();
    if (t->IsRaster()) {
      const QRect area = DeviceArea(c);
      if (area.isEmpty()) return;
      if (QImage* img = t->DirectImage(); img && !img->isNull()) {
        QPainter p(img);
        if (c.fClipped) p.setClipRect(area);
        Draw(p);
        return;
      }
      QRectF dev = QRectF(area);
      if (!DeviceBounds.isEmpty()) dev &= DeviceBounds.adjusted(-2, -2, 2, 2);
      if (dev.isEmpty()) return;
      const QRect b = dev.toAlignedRect() & area;
      if (b.isEmpty()) return;
      QImage work = t->ReadRegion(b);
      if (work.isNull()) FailCanvasTooLarge(b);
      const QImage before = t->BitsPerPixel() <= 8 ? work : QImage();
      {
        QPainter p(&work);
        p.setTransform(QTransform::fromTranslate(-b.left(), -b.top()));
        Draw(p);
      }
      t->WriteRegion(b, work, before);
      return;
    }
    QPainter* p = t->Painter();
    if (!p) throw EIEException(t->NotDrawingMessage());
    p->save();
    p->resetTransform();
    if (c.fClipped) p->setClipRect(ToQRect(c.fClip));
    try {
      Draw(*p);
    } catch (...) {
      p->restore();
      throw;
    }
    p->restore();
  }

  // Bounds of a shape between two corners, grown by the pen.
  static QRectF ShapeBounds(const TCanvas& c, const QRectF& r) {
    const double g = std::max(1, c.fPen->Width()) + 2;
    return r.adjusted(-g, -g, g, g);
  }

  // Draws the rectangle Src of the 32-bit image Image into the logical rectangle with corners
  // (X1, Y1) and (X2, Y2) (reversed corners mirror), by nearest pixels, combined by Rop.
  static void Blit(TCanvas& c, const QImage& Image, const QRect& Src, int64_t X1, int64_t Y1, int64_t X2,
                   int64_t Y2, TCopyMode Rop) {
    if (Src.isEmpty() || Image.isNull()) return;
    const QTransform xf = QtTransform(c.fTransform);
    const QPointF a = xf.map(QPointF(double(X1), double(Y1))), b = xf.map(QPointF(double(X2), double(Y2)));
    const bool mirrorX = b.x() < a.x(), mirrorY = b.y() < a.y();
    // Device rectangle of the image, kept in 64 bits: it may reach far past the device.
    const auto at = [](double v) { return int64_t(std::llround(std::clamp(v, -4.0e15, 4.0e15))); };
    const int64_t l = at(std::min(a.x(), b.x())), r = at(std::max(a.x(), b.x()));
    const int64_t t = at(std::min(a.y(), b.y())), bt = at(std::max(a.y(), b.y()));
    if (r <= l || bt <= t) return;
    TCanvasTarget* target = c.fTarget.get();
    if (!target->IsRaster()) {
      QPainter* p = target->Painter();
      if (!p) throw EIEException(target->NotDrawingMessage());
      p->save();
      p->resetTransform();
      if (c.fClipped) p->setClipRect(ToQRect(c.fClip));
      p->drawImage(QRectF(double(l), double(t), double(r - l), double(bt - t)),
                   Image.copy(Src).mirrored(mirrorX, mirrorY));
      p->restore();
      return;
    }
    const QRect dev = DeviceArea(c);
    const int64_t al = std::max<int64_t>(l, dev.left()),
                  ar = std::min<int64_t>(r, int64_t(dev.left()) + dev.width());
    const int64_t at0 = std::max<int64_t>(t, dev.top()),
                  ab = std::min<int64_t>(bt, int64_t(dev.top()) + dev.height());
    if (ar <= al || ab <= at0) return;
    const QRect area(int(al), int(at0), int(ar - al), int(ab - at0));
    QImage work = target->ReadRegion(area);
    if (work.isNull()) FailCanvasTooLarge(area);
    const QImage before = target->BitsPerPixel() <= 8 ? work : QImage(); // shared until written
    const uint8_t code = uint8_t((Rop >> 16) & 0xFF);
    const QRgb pat = IETColorToQRgb(ColorToRGB(c.fBrush->Color()));
    // Source position of a device pixel: (offset in the image's device rectangle) x source size /
    // device size; 128-bit products keep far-reaching rectangles exact.
    const int64_t sw = Src.width(), sh = Src.height(), dw = r - l, dh = bt - t;
    std::vector<int32_t> cols(size_t(area.width()));
    for (int32_t x = 0; x < area.width(); ++x) {
      const int64_t u = int64_t(__int128(area.left() + x - l) * sw / dw);
      cols[size_t(x)] = Src.left() + int32_t(mirrorX ? sw - 1 - u : u);
    }
    for (int32_t y = 0; y < area.height(); ++y) {
      const int64_t v = int64_t(__int128(area.top() + y - t) * sh / dh);
      const QRgb* s =
          reinterpret_cast<const QRgb*>(Image.constScanLine(Src.top() + int32_t(mirrorY ? sh - 1 - v : v)));
      QRgb* w = reinterpret_cast<QRgb*>(work.scanLine(y));
      if (code == 0xCC) {
        for (int32_t x = 0; x < area.width(); ++x)
          w[x] = s[cols[size_t(x)]] | 0xFF000000u;
      } else {
        for (int32_t x = 0; x < area.width(); ++x)
          w[x] = Rop3(code, pat, s[cols[size_t(x)]], w[x]);
      }
    }
    target->WriteRegion(area, work, before);
  }

  // The logical rectangle a device rectangle comes from.
  static TRect ToLogical(const TCanvas& c, const QRect& r) {
    bool ok = false;
    const QTransform inv = QtTransform(c.fTransform).inverted(&ok);
    if (!ok) return TRect{};
    const QRectF l = inv.mapRect(QRectF(r));
    return TRect{int32_t(std::lround(l.left())), int32_t(std::lround(l.top())),
                 int32_t(std::lround(l.right())), int32_t(std::lround(l.bottom()))};
  }

  static QRect ToDevice(const TCanvas& c, const TRect& r) {
    const QRectF d = QtTransform(c.fTransform).mapRect(Corners(r.Left, r.Top, r.Right, r.Bottom));
    return QRect(QPoint(int(std::lround(d.left())), int(std::lround(d.top()))),
                 QPoint(int(std::lround(d.right())) - 1, int(std::lround(d.bottom())) - 1));
  }

  static bool DevicePoint(const TCanvas& c, int32_t X, int32_t Y, int32_t& dx, int32_t& dy) {
    const QPointF p = QtTransform(c.fTransform).map(QPointF(X, Y));
    dx = int32_t(std::lround(p.x()));
    dy = int32_t(std::lround(p.y()));
    return DeviceArea(c).contains(dx, dy);
  }

  static QFontMetrics Metrics(const TCanvas& c, const QFont& f) {
    QPaintDevice* dev = c.fTarget->MetricsDevice();
    return dev ? QFontMetrics(f, dev) : QFontMetrics(f);
  }

  // A text's cell painted within Bounds (nothing when empty): clipped to ClipTo when given, the
  // background (Back, when opaque) filled over the clip rectangle or the cell, then Draw in the
  // cell's transform.
  static void PaintTextCell(TCanvas& c, const QRectF& Bounds, const TRect* ClipTo, const QTransform& Local,
                            const QRectF& Cell, const QColor* Back, const std::function<void(QPainter&)>& Draw) {
    if (Bounds.isEmpty()) return;
    Paint(c, Bounds, [&](QPainter& p) {
      if (ClipTo) {
        p.setClipRect(ToQRect(*ClipTo));
        if (Back) p.fillRect(ToQRect(*ClipTo), *Back);
      }
      p.setTransform(Local, true);
      if (Back && !ClipTo) p.fillRect(Cell, *Back);
      Draw(p);
    });
  }

  // Text through the font engine (no application GUI object): the glyphs' outlines filled
  // antialiased in the font's colour, over the cell's background when the brush is opaque.
  static void EngineText(TCanvas& c, int32_t X, int32_t Y, const std::string& S, const TRect* ClipTo) {
    const TIEFontSpec spec = IEFontSpecOf(*c.fFont, c.DpiY());
    const std::shared_ptr<const TIEFontFace> face = IEOpenFontFace(spec);
    const std::u32string text = IEUtf8ToUtf32(S);
    const TSize extent = EngineExtent(*face, text);
    const double ascent = std::round(face->Metrics().Ascent);
    const QPainterPath glyphs = IEFontEnginePath(*face, spec, text, QPointF(0, ascent));
    const QTransform local =
        QTransform::fromTranslate(Near(X), Near(Y)).rotate(-c.fFont->Orientation() / 10.0);
    const QRectF cell(0, 0, extent.cx, extent.cy);
    const bool opaque = c.fBrush->Style() != bsClear;
    QRectF bounds = ClipTo ? Corners(ClipTo->Left, ClipTo->Top, ClipTo->Right, ClipTo->Bottom)
                           : local.mapRect((opaque ? cell.united(glyphs.boundingRect()) : glyphs.boundingRect())
                                               .adjusted(-2, -2, 2, 2));
    const QColor back = QtColor(c.fBrush->Color()), fore = QtColor(c.fFont->Color());
    PaintTextCell(c, bounds, ClipTo, local, cell, opaque ? &back : nullptr, [&](QPainter& p) {
      p.setRenderHint(QPainter::Antialiasing, true);
      p.fillPath(glyphs, fore);
    });
    if (!ClipTo) c.fPenPos = Point(int32_t(std::min<int64_t>(int64_t(X) + extent.cx, INT32_MAX)), Y);
  }

  // The cell of a text in the font engine's face: its advance, and ascent plus descent as the
  // toolkit rounds them.
  static TSize EngineExtent(const TIEFontFace& Face, std::u32string_view Text) {
    const TIEFaceMetrics& m = Face.Metrics();
    return TSize{int32_t(std::lround(Face.Advance(Text))), int32_t(std::lround(m.Ascent + m.Descent))};
  }

  static void Text(TCanvas& c, int32_t X, int32_t Y, const std::string& S, const TRect* ClipTo) {
    if (!QtGuiPresent()) {
      EngineText(c, X, Y, S, ClipTo);
      return;
    }
    const QString text = QString::fromUtf8(S.data(), qsizetype(S.size()));
    const TCanvas::TFontCache::TEntry& made = TCanvas::TFontCache::Of(c);
    const QFont qf = made.Font;
    const QFontMetrics fm = *made.Metrics;
    const bool level = !ClipTo && c.fFont->Orientation() == 0 && Raster(c);
    TCanvasReuse::TMeasure* kept = nullptr;
    const TCanvasReuse::TMeasure m = Measure(c, fm, S, level, &kept);
    const int32_t adv = m.Advance, h = fm.height();
    const QTransform local =
        QTransform::fromTranslate(Near(X), Near(Y)).rotate(-c.fFont->Orientation() / 10.0);
    const QRectF cell(0, 0, adv, h);
    // Clipped text draws nothing outside its rectangle, the opaque background included. Level
    // text reaches no further than the box its glyphs' pixels lie in (with a margin for hinting)
    // and, on an opaque background or underlined, its cell: only that area is read and written.
    const bool opaque = c.fBrush->Style() != bsClear;
    const bool wholeCell = opaque || c.fFont->Style().Contains(fsUnderline);
    QRectF bounds = ClipTo ? Corners(ClipTo->Left, ClipTo->Top, ClipTo->Right, ClipTo->Bottom)
                           : local.mapRect(cell.adjusted(-h, -h, h, h));
    if (level) {
      const QRectF ink = QRectF(m.Ink).translated(0, fm.ascent());
      bounds &= local.mapRect((wholeCell ? cell.united(ink) : ink).adjusted(-2, -2, 2, 2));
    }
    const auto runs = Glyphs(c, qf, S, QtTransform(c.fTransform) * local, kept);
    const QColor back = QtColor(c.fBrush->Color()), fore = QtColor(c.fFont->Color());
    PaintTextCell(c, bounds, ClipTo, local, cell, opaque ? &back : nullptr, [&](QPainter& p) {
      p.setPen(fore);
      if (runs) {
        for (const QGlyphRun& run : *runs) p.drawGlyphRun(QPointF(0, fm.ascent()), run);
      } else {
        p.setFont(qf);
        p.drawText(QPointF(0, fm.ascent()), text);
      }
    });
    if (!ClipTo) c.fPenPos = Point(int32_t(std::min<int64_t>(int64_t(X) + adv, INT32_MAX)), Y);
  }
};

// ---- TCanvas ----

TCanvas::TCanvas(TBitmap* Bitmap)
    : fPen(std::make_unique<TPen>()), fBrush(std::make_unique<TBrush>()), fFont(std::make_unique<TFont>()) {
  if (!Bitmap) throw EIEException("A canvas needs a bitmap");
  fTarget = IEMakeBitmapTarget(Bitmap);
}

TCanvas::TCanvas(std::unique_ptr<TCanvasTarget> Target)
    : fTarget(std::move(Target)), fPen(std::make_unique<TPen>()), fBrush(std::make_unique<TBrush>()),
      fFont(std::make_unique<TFont>()) {
  if (!fTarget) throw EIEException("A canvas needs a device");
  // The default font is 8 points on every device.
  fFont->SetPixelsPerInch(fTarget->DpiY());
  fFont->SetSize(8);
}

TCanvas::~TCanvas() = default;

TColor TCanvas::Pixels(int32_t X, int32_t Y) const {
  int32_t dx = 0, dy = 0;
  if (!fTarget->IsRaster() || !TCanvasPainting::DevicePoint(*this, X, Y, dx, dy)) return CLR_INVALID;
  return fTarget->GetPixel(dx, dy);
}

void TCanvas::SetPixels(int32_t X, int32_t Y, TColor Color) {
  if (fTarget->IsRaster()) {
    int32_t dx = 0, dy = 0;
    if (TCanvasPainting::DevicePoint(*this, X, Y, dx, dy)) fTarget->SetPixel(dx, dy, ColorToRGB(Color));
    return;
  }
  TCanvasPainting::Paint(*this, QRectF(X, Y, 1, 1),
                         [&](QPainter& p) { p.fillRect(QRect(X, Y, 1, 1), QtColor(Color)); });
}

void TCanvas::LineTo(int32_t X, int32_t Y) {
  const TPoint from = fPenPos;
  fPenPos = Point(X, Y);
  const QPen pen = MakePen(*fPen);
  if (pen.style() == Qt::NoPen) return;
  const bool raster = TCanvasPainting::Raster(*this);
  TCanvasPainting::Paint(*this, TCanvasPainting::ShapeBounds(*this, Corners(from.X, from.Y, X, Y)),
                         [&](QPainter& p) {
                           if (!ApplyPenMode(p, fPen->Mode(), raster)) return;
                           p.setPen(pen);
                           DrawLineTo(p, Near(from.X, from.Y), Near(X, Y), fPen->Width() <= 1);
                         });
}

namespace {
QPolygon QtPolygon(const std::vector<TPoint>& Points, QRectF& bounds) {
  QPolygon poly;
  poly.reserve(qsizetype(Points.size()));
  for (const TPoint& pt : Points)
    poly << Near(pt.X, pt.Y);
  bounds = QRectF(poly.boundingRect());
  return poly;
}
} // namespace

void TCanvas::Polyline(const std::vector<TPoint>& Points) {
  if (Points.size() < 2) return;
  QRectF b;
  const QPolygon poly = QtPolygon(Points, b);
  const QPen pen = MakePen(*fPen);
  if (pen.style() == Qt::NoPen) return;
  const bool raster = TCanvasPainting::Raster(*this);
  TCanvasPainting::Paint(*this, TCanvasPainting::ShapeBounds(*this, b), [&](QPainter& p) {
    if (!ApplyPenMode(p, fPen->Mode(), raster)) return;
    p.setPen(pen);
    if (fPen->Width() > 1) {
      p.drawPolyline(poly);
      return;
    }
    for (qsizetype i = 1; i < poly.size(); ++i)
      DrawLineTo(p, poly[i - 1], poly[i], true);
  });
}

void TCanvas::Polygon(const std::vector<TPoint>& Points) {
  if (Points.size() < 2) return;
  QRectF b;
  const QPolygon poly = QtPolygon(Points, b);
  const QPen pen = MakePen(*fPen);
  const QBrush brush = MakeBrush(*fBrush);
  const bool raster = TCanvasPainting::Raster(*this);
  TCanvasPainting::Paint(*this, TCanvasPainting::ShapeBounds(*this, b), [&](QPainter& p) {
    if (!ApplyPenMode(p, fPen->Mode(), raster)) return;
    p.setPen(pen);
    p.setBrush(brush);
    p.drawPolygon(poly, Qt::OddEvenFill);
  });
}

void TCanvas::Rectangle(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  const QRectF r = Corners(X1, Y1, X2, Y2);
  if (r.width() < 1 || r.height() < 1) return;
  const QPen pen = MakePen(*fPen);
  const QBrush brush = MakeBrush(*fBrush);
  const bool raster = TCanvasPainting::Raster(*this);
  const int32_t w = std::max(1, fPen->Width());
  const bool inside = fPen->Style() == psInsideFrame;
  const QRect area = r.toRect();
  TCanvasPainting::Paint(*this, TCanvasPainting::ShapeBounds(*this, r), [&](QPainter& p) {
    if (!ApplyPenMode(p, fPen->Mode(), raster)) return;
    if (pen.style() == Qt::NoPen) {
      p.fillRect(area, brush);
      return;
    }
    // The interior is filled inside the frame so that no pixel is combined twice.
    const int32_t inset = inside ? w : w / 2 + 1;
    const QRect inner = area.adjusted(inset, inset, -inset, -inset);
    if (inner.width() > 0 && inner.height() > 0) p.fillRect(inner, brush);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    if (w == 1) {
      p.drawRect(area.adjusted(0, 0, -1, -1));
    } else {
      const double o = inside ? (w - 1) / 2.0 : 0.0;
      p.drawRect(
          QRectF(area.left() + o, area.top() + o, area.width() - 1 - 2 * o, area.height() - 1 - 2 * o));
    }
  });
}

void TCanvas::RoundRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3) {
  const QRectF r = Corners(X1, Y1, X2, Y2);
  if (r.width() < 1 || r.height() < 1) return;
  const QPen pen = MakePen(*fPen);
  const QBrush brush = MakeBrush(*fBrush);
  const bool raster = TCanvasPainting::Raster(*this);
  TCanvasPainting::Paint(*this, TCanvasPainting::ShapeBounds(*this, r), [&](QPainter& p) {
    if (!ApplyPenMode(p, fPen->Mode(), raster)) return;
    p.setPen(pen);
    p.setBrush(brush);
    p.drawRoundedRect(r.adjusted(0, 0, -1, -1), std::abs(X3) / 2.0, std::abs(Y3) / 2.0);
  });
}

void TCanvas::Ellipse(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  const QRectF r = Corners(X1, Y1, X2, Y2);
  if (r.width() < 1 || r.height() < 1) return;
  const QPen pen = MakePen(*fPen);
  const QBrush brush = MakeBrush(*fBrush);
  const bool raster = TCanvasPainting::Raster(*this);
  const double o = fPen->Style() == psInsideFrame ? (std::max(1, fPen->Width()) - 1) / 2.0 : 0.0;
  TCanvasPainting::Paint(*this, TCanvasPainting::ShapeBounds(*this, r), [&](QPainter& p) {
    if (!ApplyPenMode(p, fPen->Mode(), raster)) return;
    p.setPen(pen);
    p.setBrush(brush);
    p.drawEllipse(r.adjusted(o, o, -1 - o, -1 - o));
  });
}

void TCanvas::Arc(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3, int32_t X4,
                  int32_t Y4) {
  const QRectF r = Corners(X1, Y1, X2, Y2);
  if (r.width() < 1 || r.height() < 1) return;
  const QPen pen = MakePen(*fPen);
  if (pen.style() == Qt::NoPen) return;
  const bool raster = TCanvasPainting::Raster(*this);
  // Directions of the two rays on screen (counter-clockwise, y down), in sixteenths of a degree.
  const double cx = (double(X1) + X2) / 2, cy = (double(Y1) + Y2) / 2;
  const double a1 = std::atan2(-(Y3 - cy), X3 - cx) * 180 / M_PI;
  const double a2 = std::atan2(-(Y4 - cy), X4 - cx) * 180 / M_PI;
  double sweep = std::fmod(a2 - a1 + 720.0, 360.0);
  if (sweep <= 0) sweep = 360;
  TCanvasPainting::Paint(*this, TCanvasPainting::ShapeBounds(*this, r), [&](QPainter& p) {
    if (!ApplyPenMode(p, fPen->Mode(), raster)) return;
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawArc(r.adjusted(0, 0, -1, -1), int(std::lround(a1 * 16)), int(std::lround(sweep * 16)));
  });
}

void TCanvas::OffsetViewportOrg(int32_t DX, int32_t DY) {
  fTransform.eDx += DX;
  fTransform.eDy += DY;
}

int32_t TCanvas::SaveDC() {
  fSavedStates.push_back(TSavedState{fTransform, fClipped, fClip});
  return int32_t(fSavedStates.size());
}

bool TCanvas::RestoreDC(int32_t Level) {
  const int64_t n = int64_t(fSavedStates.size());
  const int64_t at = Level < 0 ? n + Level + 1 : Level;
  if (at < 1 || at > n) return false;
  const TSavedState s = fSavedStates[size_t(at - 1)];
  fSavedStates.resize(size_t(at - 1));
  fTransform = s.Transform;
  fClipped = s.Clipped;
  fClip = s.Clip;
  return true;
}

void TCanvas::FillRect(const TRect& R) {
  if (R.Right <= R.Left || R.Bottom <= R.Top) return;
  const QBrush brush = MakeBrush(*fBrush);
  if (brush.style() == Qt::NoBrush) return;
  TCanvasPainting::Paint(*this, Corners(R.Left, R.Top, R.Right, R.Bottom),
                         [&](QPainter& p) { p.fillRect(ToQRect(R), brush); });
}

void TCanvas::FrameRect(const TRect& R) {
  if (R.Right <= R.Left || R.Bottom <= R.Top) return;
  const QBrush brush = MakeBrush(*fBrush);
  if (brush.style() == Qt::NoBrush) return;
  TCanvasPainting::Paint(*this, Corners(R.Left, R.Top, R.Right, R.Bottom), [&](QPainter& p) {
    const QRect r = ToQRect(R);
    p.fillRect(QRect(r.left(), r.top(), r.width(), 1), brush);
    p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), brush);
    p.fillRect(QRect(r.left(), r.top(), 1, r.height()), brush);
    p.fillRect(QRect(r.right(), r.top(), 1, r.height()), brush);
  });
}

void TCanvas::TextOut(int32_t X, int32_t Y, const std::string& Text) {
  TCanvasPainting::Text(*this, X, Y, Text, nullptr);
}

void TCanvas::TextRect(const TRect& R, int32_t X, int32_t Y, const std::string& Text) {
  if (R.Right <= R.Left || R.Bottom <= R.Top) return;
  TCanvasPainting::Text(*this, X, Y, Text, &R);
}

TSize TCanvas::TextExtent(const std::string& Text) const {
  if (!QtGuiPresent())
    return TCanvasPainting::EngineExtent(*IEOpenFontFace(IEFontSpecOf(*fFont, DpiY())), IEUtf8ToUtf32(Text));
  const QFontMetrics& fm = *TFontCache::Of(*this).Metrics;
  return TSize{TCanvasPainting::Measure(*this, fm, Text, false).Advance, fm.height()};
}

void TCanvas::Draw(int32_t X, int32_t Y, const TBitmap* Bitmap) {
  if (!Bitmap || Bitmap->Empty()) return;
  const auto end = [](int32_t from, int32_t size) {
    return int32_t(std::min<int64_t>(int64_t(from) + size, INT32_MAX));
  };
  StretchDraw(TRect{X, Y, end(X, Bitmap->Width()), end(Y, Bitmap->Height())}, Bitmap);
}

void TCanvas::StretchDraw(const TRect& R, const TBitmap* Bitmap) {
  if (!Bitmap || Bitmap->Empty() || R.Left == R.Right || R.Top == R.Bottom) return;
  const QRect all(0, 0, Bitmap->Width(), Bitmap->Height());
  const QImage img = IEBitmapRegionToImage(Bitmap, all);
  if (img.isNull()) FailCanvasTooLarge(all);
  TCanvasPainting::Blit(*this, img, all, R.Left, R.Top, R.Right, R.Bottom, fCopyMode);
}

void TCanvas::CopyRect(const TRect& Dest, const TCanvas* Canvas, const TRect& Source) {
  if (!Canvas) return;
  if (!Canvas->fTarget->IsRaster()) throw EIEException("CopyRect: the source canvas cannot be read");
  const QRect s = TCanvasPainting::ToDevice(*Canvas, Source);
  if (s.isEmpty()) return;
  // Parts of the source outside its device read as black.
  QImage src(s.size(), QImage::Format_RGB32);
  if (src.isNull()) FailCanvasTooLarge(s);
  src.fill(0xFF000000u);
  const QRect inside = s & QRect(0, 0, Canvas->fTarget->Width(), Canvas->fTarget->Height());
  if (!inside.isEmpty()) {
    const QImage part = Canvas->fTarget->ReadRegion(inside);
    if (part.isNull()) FailCanvasTooLarge(inside);
    QPainter p(&src);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(inside.topLeft() - s.topLeft(), part);
  }
  const bool mx = (Source.Right < Source.Left), my = (Source.Bottom < Source.Top);
  TCanvasPainting::Blit(*this, src.mirrored(mx, my), QRect(QPoint(0, 0), s.size()), Dest.Left, Dest.Top,
                        Dest.Right, Dest.Bottom, fCopyMode);
}

TRect TCanvas::ClipRect() const {
  return TCanvasPainting::ToLogical(*this, TCanvasPainting::DeviceArea(*this));
}

void TCanvas::IntersectClipRect(const TRect& R) {
  QRect d = TCanvasPainting::ToDevice(*this, R) & TCanvasPainting::DeviceArea(*this);
  if (d.isEmpty()) d = QRect(0, 0, 0, 0);
  fClip = TRect{d.left(), d.top(), d.left() + d.width(), d.top() + d.height()};
  fClipped = true;
}

void TCanvas::ResetClipRect() {
  fClipped = false;
}

int32_t TCanvas::DeviceWidth() const {
  return fTarget->Width();
}
int32_t TCanvas::DeviceHeight() const {
  return fTarget->Height();
}
int32_t TCanvas::DpiX() const {
  return fTarget->DpiX();
}
int32_t TCanvas::DpiY() const {
  return fTarget->DpiY();
}

int32_t GetDeviceCaps(const TCanvas* Canvas, int32_t Index) {
  if (!Canvas) return 0;
  switch (Index) {
  case HORZRES:
  case PHYSICALWIDTH:
    return Canvas->DeviceWidth();
  case VERTRES:
  case PHYSICALHEIGHT:
    return Canvas->DeviceHeight();
  case BITSPIXEL:
    return Canvas->Target()->BitsPerPixel();
  case LOGPIXELSX:
    return Canvas->DpiX();
  case LOGPIXELSY:
    return Canvas->DpiY();
  default:
    return 0; // PHYSICALOFFSETX/Y: the whole sheet is drawable
  }
}

void IECanvasBlit(TCanvas* Canvas, const QImage& Image, const QRect& Src, int64_t X1, int64_t Y1, int64_t X2,
                  int64_t Y2, uint32_t Rop) {
  TCanvasPainting::Blit(*Canvas, Image, Src, X1, Y1, X2, Y2, Rop);
}

void IECanvasPaintDevice(TCanvas* Canvas, const QRectF& DeviceBounds, const std::function<void(QPainter&)>& Draw) {
  if (Canvas) TCanvasPainting::PaintDevice(*Canvas, DeviceBounds, Draw);
}

QFont IEMakeQFont(const TFont& Font, int32_t Dpi) {
  return MakeFont(Font, Dpi);
}

void IEFontFromQFont(const QFont& Q, TFont& Font) {
  Font.SetName(Q.family().toStdString());
  if (Q.pixelSize() > 0)
    Font.SetHeight(-Q.pixelSize());
  else if (Q.pointSizeF() > 0)
    Font.SetSize(int32_t(Q.pointSizeF() + 0.5));
  TFontStyles st;
  if (Q.bold()) st.Include(fsBold);
  if (Q.italic()) st.Include(fsItalic);
  if (Q.underline()) st.Include(fsUnderline);
  if (Q.strikeOut()) st.Include(fsStrikeOut);
  Font.SetStyle(st);
}

QFontMetricsF IECanvasFontMetrics(const TCanvas* Canvas, const QFont& Font) {
  QPaintDevice* dev = Canvas ? Canvas->Target()->MetricsDevice() : nullptr;
  return dev ? QFontMetricsF(Font, dev) : QFontMetricsF(Font);
}

bool IEGuiPresent() {
  return QtGuiPresent();
}

QPainterPath IEFontEnginePath(const TIEFontFace& Face, const TIEFontSpec& Spec, std::u32string_view Text,
                              const QPointF& Origin) {
  TIEOutline o;
  Face.AppendOutline(Text, Origin.x(), Origin.y(), o);
  QPainterPath glyphs;
  glyphs.setFillRule(Qt::WindingFill);
  const double* pt = o.Points.data();
  for (const TIEOutlineVerb v : o.Verbs) {
    switch (v) {
    case TIEOutlineVerb::Move:
      glyphs.moveTo(pt[0], pt[1]);
      pt += 2;
      break;
    case TIEOutlineVerb::Line:
      glyphs.lineTo(pt[0], pt[1]);
      pt += 2;
      break;
    case TIEOutlineVerb::Quad:
      glyphs.quadTo(pt[0], pt[1], pt[2], pt[3]);
      pt += 4;
      break;
    case TIEOutlineVerb::Cubic:
      glyphs.cubicTo(pt[0], pt[1], pt[2], pt[3], pt[4], pt[5]);
      pt += 6;
      break;
    case TIEOutlineVerb::Close:
      glyphs.closeSubpath();
      break;
    }
  }
  const double width = Face.Advance(Text);
  if (width <= 0 || (!Spec.Underline && !Spec.StrikeOut)) return glyphs;
  const TIEFaceMetrics& m = Face.Metrics();
  QPainterPath lines;
  if (Spec.Underline)
    lines.addRect(QRectF(Origin.x(), Origin.y() + m.UnderlinePosition, width, m.UnderlineThickness));
  if (Spec.StrikeOut) lines.addRect(QRectF(Origin.x(), Origin.y() - m.Ascent / 3, width, m.UnderlineThickness));
  QPainterPath all = glyphs.united(lines);
  all.setFillRule(Qt::WindingFill);
  return all;
}
