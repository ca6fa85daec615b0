/*
 * Implements a flat GDI+ style drawing interface on top of Qt's painter. The create functions hand
 * out graphics, pen, brush, path, font and format objects, and refuse to until GdiplusStartup has
 * set the shared started flag; the caller releases each with the matching delete function. Setters
 * store state that takes effect at a later draw. A drawing function checks its arguments, builds
 * its geometry in world coordinates and gives Paint the bounds and a callback, which Paint runs
 * once clip, transform and quality are set. Strings pass through LayoutText first, with TTextFont
 * hiding which of two font systems measures and outlines them.
 */
#include "platform/gui/gdiplus.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QSvgRenderer>
#include <QTextLayout>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <optional>

#include "platform/gui/canvas.h"
#include "platform/gui/canvas_device.h"
#include "platform/gui/gdiplus_internal.h"
#include "platform/gui/graphics.h"

namespace {

// Read by the create functions only. Drawing, setting and deleting don't look at it, so objects
// that outlive GdiplusShutdown can still be deleted.
std::atomic<bool> gStarted{false};
constexpr uintptr_t kToken = 0x47504C31; // any non-zero key

bool Started() {
  return gStarted.load();
}

// The alpha sits in the top byte and is not premultiplied: 0x80FF0000 gives red 255, green 0, blue
// 0, alpha 128. ARGB must be unsigned here, or the unmasked shift by 24 would carry the sign into
// the alpha.
QColor ArgbToQColor(ARGB c) {
  return QColor(int((c >> 16) & 0xFF), int((c >> 8) & 0xFF), int(c & 0xFF), int(c >> 24));
}

// Both sides multiply a row vector by the matrix, so the six elements go over in the same order,
// with no transposing.
QTransform XFormToQt(const TXForm& x) {
  return QTransform(x.eM11, x.eM12, x.eM21, x.eM22, x.eDx, x.eDy);
}

// Arguments are tested with this as well as by range, because a NaN makes every comparison false
// and would slip through a check such as Width < 0.
bool Finite(float v) {
  return std::isfinite(v);
}

// Builds the Qt pen anew at each draw from the stored fields, so a change made by a GdipSetPen
// function shows at the next draw.
QPen ToQPen(const GpPen& p) {
  QPen q(ArgbToQColor(p.Color));
  // A width of 0 gives Qt's cosmetic pen, which is one pixel wide whatever the transform.
  q.setWidthF(std::max(0.0f, p.Width));
  // Qt counts dash lengths in pen widths: with a pen 4 wide, {3, 1} draws 12 on and 4 off. Styles
  // without a case stay solid.
  switch (p.DashStyle) {
  case DashStyleDash:
    q.setDashPattern({3, 1});
    break;
  case DashStyleDot:
    q.setDashPattern({1, 1});
    break;
  case DashStyleDashDot:
    q.setDashPattern({3, 1, 1, 1});
    break;
  case DashStyleDashDotDot:
    q.setDashPattern({3, 1, 1, 1, 1, 1});
    break;
  case DashStyleCustom:
    // With no lengths stored, the custom style draws a solid line.
    if (!p.Dashes.empty()) {
      QList<qreal> d;
      for (float v : p.Dashes)
        d.push_back(v);
      if (d.size() % 2) d.push_back(d.back()); // the painter wants dash and gap pairs
      q.setDashPattern(d);
    }
    break;
  default:
    break;
  }
  switch (p.LineJoin) {
  case LineJoinBevel:
    q.setJoinStyle(Qt::BevelJoin);
    break;
  case LineJoinRound:
    q.setJoinStyle(Qt::RoundJoin);
    break;
  case LineJoinMiterClipped:
    q.setJoinStyle(Qt::SvgMiterJoin);
    break;
  default:
    q.setJoinStyle(Qt::MiterJoin);
    break;
  }
  q.setMiterLimit(10);
  // The painter has one cap for both ends: a round or square end wins over a flat one.
  auto cap = [](int c) {
    switch (c) {
    case LineCapRound:
    case 18: // round anchor
      return Qt::RoundCap;
    case LineCapSquare:
    case 17: // square anchor
      return Qt::SquareCap;
    default:
      return Qt::FlatCap;
    }
  };
  // The caps of the two ends are merged: a flat start with a round end gives round caps at both,
  // and round also wins over square.
  const Qt::PenCapStyle a = cap(p.StartCap), b = cap(p.EndCap);
  q.setCapStyle(a == Qt::RoundCap || b == Qt::RoundCap     ? Qt::RoundCap
                : a == Qt::SquareCap || b == Qt::SquareCap ? Qt::SquareCap
                                                           : Qt::FlatCap);
  return q;
}

// The type codes are those the create functions store: 1 for a hatch, 4 for a linear gradient;
// anything else is filled with the plain colour.
QBrush ToQBrush(const GpBrush& b) {
  switch (b.Type) {
  case 1: {
    // Indexed by the hatch style number, so the order of the entries matters. The clamp keeps an
    // index outside 0 to 5 from reading past the array.
    static const Qt::BrushStyle kHatch[] = {Qt::HorPattern,   Qt::VerPattern,   Qt::FDiagPattern,
                                            Qt::BDiagPattern, Qt::CrossPattern, Qt::DiagCrossPattern};
    return QBrush(ArgbToQColor(b.Color), kHatch[std::clamp(b.Hatch, 0, 5)]);
  }
  case 4: {
    // The gradient runs from P1 in Color to P2 in Back. The points are in world coordinates, so
    // the gradient stays put when the filled shape moves and turns with the world transform.
    QLinearGradient g(QPointF(b.P1.X, b.P1.Y), QPointF(b.P2.X, b.P2.Y));
    g.setColorAt(0, ArgbToQColor(b.Color));
    g.setColorAt(1, ArgbToQColor(b.Back));
    // Decides what happens beyond the two points: repeat the ramp, hold the end colours, or, for
    // the remaining wrap modes, mirror it back and forth.
    switch (b.Wrap) {
    case WrapModeTile:
      g.setSpread(QGradient::RepeatSpread);
      break;
    case WrapModeClamp:
      g.setSpread(QGradient::PadSpread);
      break;
    default:
      g.setSpread(QGradient::ReflectSpread);
      break;
    }
    return QBrush(g);
  }
  default:
    return QBrush(ArgbToQColor(b.Color));
  }
}

// Fills with the brush; a hatch first lays its back colour.
void FillWith(QPainter& p, const QPainterPath& path, const GpBrush& b) {
  // Qt's pattern brushes paint only the lines and leave the gaps untouched, so the back colour has
  // to go down first. A back colour with alpha 0 is skipped and the gaps show what was there
  // before.
  if (b.Type == 1 && (b.Back >> 24) != 0) p.fillPath(path, ArgbToQColor(b.Back));
  p.fillPath(path, ToQBrush(b));
}

bool Smooth(int mode) {
  return mode == SmoothingModeHighQuality || mode == SmoothingModeAntiAlias || mode == 5;
}

// Runs Draw on the graphics object's canvas with its transform, clip and quality settings.
// WorldBounds (world coordinates) limits where the drawing may land; empty: anywhere.
GpStatus Paint(GpGraphics* g, const QRectF& WorldBounds, const std::function<void(QPainter&)>& Draw) {
  // In Qt the left factor applies first: a point goes through the caller's world transform, then
  // through the canvas transform recorded when the graphics object was created.
  const QTransform full = g->World * g->Base;
  // Stays a null rectangle when no bounds are given, which stands for no limit. A caller with a
  // flat shape, such as a horizontal line, must therefore widen its bounds with Grow first, or
  // they would count as empty.
  QRectF dev;
  if (!WorldBounds.isEmpty()) dev = full.mapRect(WorldBounds);
  // The drawing callbacks capture their caller's locals by reference, so the callback has to run
  // before this call returns and must not be stored.
  IECanvasPaintDevice(g->Canvas, dev, [&](QPainter& p) {
    // The clip path was already mapped through the transforms when it was set, so it must go in
    // before setTransform; afterwards it would be transformed a second time. A clip already on the
    // painter is narrowed, not replaced.
    if (g->Clipped) p.setClipPath(g->Clip, p.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
    // The second argument combines with the transform the painter already has instead of
    // overwriting it.
    p.setTransform(full, true);
    p.setRenderHint(QPainter::Antialiasing, Smooth(g->Smoothing));
    p.setRenderHint(QPainter::SmoothPixmapTransform, g->Interpolation != 5 && g->Interpolation != 4);
    p.setRenderHint(QPainter::TextAntialiasing, g->TextHint != 1 && g->TextHint != 2);
    // Source copy replaces the pixels, alpha included, instead of blending over them.
    if (g->Compositing == CompositingModeSourceCopy) p.setCompositionMode(QPainter::CompositionMode_Source);
    Draw(p);
  });
  return Ok;
}

// Widens the bounds so that outline, joins and antialiased edges fall inside. A pen 4 wide adds 4
// * 5 + 2 = 22 on each side; a fill, with no pen, adds 3. Pens thinner than 1 count as 1.
QRectF Grow(const QRectF& r, const GpPen* pen) {
  const double w = (pen ? std::max(1.0f, pen->Width) * 5 : 1) + 2; // miters reach past the width
  // Normalizing comes first: with a negative width or height the margins would shrink the
  // rectangle instead of growing it. The margin also gives a zero-height line a non-empty area.
  return r.normalized().adjusted(-w, -w, w, w);
}

// Reads pts[0] before the loop, so n must be at least 1; the callers check their Count before
// calling.
QRectF PointsBounds(const GpPoint* pts, int n) {
  int minX = pts[0].X, maxX = pts[0].X, minY = pts[0].Y, maxY = pts[0].Y;
  for (int i = 1; i < n; ++i) {
    minX = std::min(minX, pts[i].X), maxX = std::max(maxX, pts[i].X);
    minY = std::min(minY, pts[i].Y), maxY = std::max(maxY, pts[i].Y);
  }
  return QRectF(QPointF(minX, minY), QPointF(maxX, maxY));
}

QPolygonF GpPointsToQt(const GpPoint* pts, int n) {
  QPolygonF poly;
  poly.reserve(n);
  for (int i = 0; i < n; ++i)
    poly << QPointF(pts[i].X, pts[i].Y);
  return poly;
}

// The arc of the ellipse in the box from StartAngle over SweepAngle, angles clockwise on screen.
void ArcTo(QPainterPath& path, const QRectF& box, float start, float sweep, bool move) {
  // Qt measures angles counterclockwise, hence the minus signs: start 0 with sweep 90 runs from
  // the right of the ellipse to its bottom. Without the move, arcTo draws a line from the path's
  // current point to the start of the arc, which PiePath relies on.
  if (move) path.arcMoveTo(box, -start);
  path.arcTo(box, -start, -sweep);
}

// ---- Text layout ----

// What the layout and the drawing ask of a font: the toolkit's font while the application's GUI
// object exists, the font engine's face without it.
class TTextFont {
public:
  // A null face selects the toolkit. The metrics are made only in that case, and the methods test
  // fFace before touching them, so the optional is never read empty.
  explicit TTextFont(const GpFont& F) : fQt(F.Font), fFace(F.Face), fSpec(F.Spec) {
    if (!fFace) fMetrics.emplace(fQt);
  }
  double PixelSize() const { return fFace ? fSpec.PixelSize : fQt.pixelSize(); }
  double Ascent() const { return fFace ? fFace->Metrics().Ascent : fMetrics->ascent(); }
  double LineSpacing() const { return fFace ? fFace->Metrics().LineSpacing : fMetrics->lineSpacing(); }
  // Measures the whole string in one call, so kerning between its characters can count; adding up
  // single characters may give a different width.
  double Advance(const QString& s) const {
    return fFace ? fFace->Advance(s.toStdU32String()) : fMetrics->horizontalAdvance(s);
  }
  // The lines a paragraph wraps into at Width, breaking between words where it can and inside a
  // word too long for a line.
  std::vector<QString> Wrap(const QString& Para, double Width) const {
    std::vector<QString> lines;
    if (!fFace) {
      // The toolkit does the breaking here; each line must get its width before the next one is
      // created. The start and length of the line pick its piece out of the paragraph.
      QTextLayout tl(Para, fQt);
      QTextOption opt;
      opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
      tl.setTextOption(opt);
      tl.beginLayout();
      for (QTextLine line = tl.createLine(); line.isValid(); line = tl.createLine()) {
        line.setLineWidth(Width);
        lines.push_back(Para.mid(line.textStart(), line.textLength()));
      }
      tl.endLayout();
      return lines;
    }
    // Works on whole code points, so a line can't end in the middle of a surrogate pair.
    const std::u32string text = Para.toStdU32String();
    size_t start = 0;
    // Greedy: each pass takes as many characters as fit, then steps back to the last space. With
    // glyphs 10 wide and Width 50, "ab cdefg" stops at "e", goes back past the space and yields
    // "ab " and "cdefg"; "abcdefg" has no space and yields "abcde" and "fg".
    while (start < text.size()) {
      size_t end = start, lastBreak = start;
      double w = 0;
      while (end < text.size()) {
        const double a = fFace->Advance(std::u32string_view(&text[end], 1));
        // Spaces hang past the end; a line measured to fit (kerning included) fits.
        if (text[end] != U' ' && w + a > Width && end > start &&
            fFace->Advance(std::u32string_view(&text[start], end + 1 - start)) > Width)
          break;
        w += a;
        // Marks the position after the space, so the space stays on the line it ends and the next
        // line starts with a word.
        if (text[end++] == U' ') lastBreak = end;
      }
      // Stepping back applies only when text is left over; the last line keeps everything up to
      // the end.
      if (end < text.size() && lastBreak > start) end = lastBreak;
      lines.push_back(QString::fromStdU32String(text.substr(start, end - start)));
      start = end;
    }
    return lines;
  }
  // The glyphs of one line of text as outlines, its baseline starting at Origin.
  void AddLine(QPainterPath& Path, const QPointF& Origin, const QString& Text) const {
    if (!fFace) {
      Path.addText(Origin, fQt, Text);
      return;
    }
    // The path is appended to, so several lines can gather in one outline.
    Path.addPath(IEFontEnginePath(*fFace, fSpec, Text.toStdU32String(), Origin));
  }
  // True when the painter can draw with QtFont itself; otherwise the text has to be filled as
  // outlines.
  bool Toolkit() const { return !fFace; }
  const QFont& QtFont() const { return fQt; }

private:
  QFont fQt;
  // Shared ownership keeps the face alive for as long as this object uses it.
  std::shared_ptr<const TIEFontFace> fFace;
  TIEFontSpec fSpec;
  std::optional<QFontMetricsF> fMetrics;
};

// X and Y are the line's top left relative to the layout's; the baseline lies Ascent further down.
struct TLine {
  QString Text;
  double X = 0, Y = 0, Width = 0;
};

struct TLayout {
  std::vector<TLine> Lines;
  double Width = 0, Height = 0, Ascent = 0;
};

// Lines of Text in Font: split at line breaks and, with a box width above 0, wrapped at it. Widths
// leave out trailing spaces (a text of spaces measures 0 wide), as the typographic layout does.
TLayout LayoutText(const TTextFont& font, const QString& text, double boxW, bool typographic) {
  TLayout out;
  const double pad = typographic ? 0 : font.PixelSize() / 6.0;
  const double pitch = font.LineSpacing();
  out.Ascent = font.Ascent();
  QString norm = text;
  // The pair is replaced before the lone carriage return; the other way round, one "\r\n" would
  // become two line breaks. Empty text still splits into one empty paragraph, so it has the height
  // of one line.
  norm.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  norm.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  const QStringList paras = norm.split(QLatin1Char('\n'));
  double y = 0;
  auto trimmedWidth = [&](const QString& s) {
    qsizetype n = s.size();
    while (n > 0 && s[n - 1].isSpace())
      --n;
    return font.Advance(s.left(n));
  };
  for (const QString& para : paras) {
    // Empty paragraphs skip the wrapping, which would return no line for them with a font face and
    // lose the height of the blank line.
    if (boxW > 0 && !para.isEmpty()) {
      // The floor of 1 keeps the wrap width positive when the padding uses up a narrow box.
      for (const QString& s : font.Wrap(para, std::max(1.0, boxW - 2 * pad))) {
        out.Lines.push_back(TLine{s, pad, y, trimmedWidth(s)});
        y += pitch;
      }
    } else {
      out.Lines.push_back(TLine{para, pad, y, trimmedWidth(para)});
      y += pitch;
    }
  }
  for (const TLine& l : out.Lines)
    out.Width = std::max(out.Width, l.Width + 2 * pad);
  out.Height = y;
  return out;
}

// The outlines of the laid-out text with the layout's top left at (X, Y).
QPainterPath LayoutPath(const TTextFont& font, const TLayout& lay, double X, double Y) {
  QPainterPath path;
  // With the winding rule, contours that overlap in the same direction stay filled; the odd-even
  // rule would leave holes there.
  path.setFillRule(Qt::WindingFill);
  for (const TLine& l : lay.Lines)
    font.AddLine(path, QPointF(X + l.X, Y + l.Y + lay.Ascent), l.Text);
  return path;
}

// A missing rectangle, or one with no positive width and height, means free text: the callers then
// neither wrap nor clip.
bool HasBox(const GpRectF* r) {
  return r && r->Width > 0 && r->Height > 0;
}

// Works on a copy, so the caller's font keeps its own style strategy. Hints 1 and 2 are the same
// two for which Paint turns text antialiasing off.
QFont PaintFont(const QFont& f, int hint) {
  QFont q = f;
  if (hint == 1 || hint == 2) q.setStyleStrategy(QFont::NoAntialias);
  return q;
}

} // namespace

GpImage::~GpImage() = default;

// ---- Start and stop ----

GpStatus GdiplusStartup(uintptr_t* Token, const GdiplusStartupInput* Input, void*) {
  // Version 1 is the only one accepted, and the last parameter is ignored.
  if (!Token || !Input || Input->GdiplusVersion != 1) return InvalidParameter;
  gStarted = true;
  *Token = kToken;
  return Ok;
}

void GdiplusShutdown(uintptr_t Token) {
  // A token other than the one GdiplusStartup handed out is ignored.
  if (Token == kToken) gStarted = false;
}

bool GdiplusStarted() {
  return Started();
}

// ---- Graphics ----

GpStatus GdipCreateFromHDC(TCanvas* Hdc, GpGraphics** Graphics) {
  return GdipCreateFromHDC2(Hdc, nullptr, Graphics);
}

GpStatus GdipCreateFromHDC2(TCanvas* Hdc, TBitmap*, GpGraphics** Graphics) {
  // As in the other create functions, the result is cleared before the remaining checks, so after
  // those fail the caller holds null and not a stale pointer.
  if (!Graphics) return InvalidParameter;
  *Graphics = nullptr;
  if (!Started()) return GdiplusNotInitialized;
  if (!Hdc) return InvalidParameter;
  auto* g = new GpGraphics;
  g->Canvas = Hdc;
  // The canvas transform is copied once, here; later changes to it don't reach this object. The
  // canvas pointer is kept and used at each draw, so the canvas must outlive the drawing done
  // through it.
  g->Base = XFormToQt(Hdc->WorldTransform());
  *Graphics = g;
  return Ok;
}

GpStatus GdipDeleteGraphics(GpGraphics* Graphics) {
  if (!Graphics) return InvalidParameter;
  delete Graphics;
  return Ok;
}

// Drawing reaches the pixels at once: nothing to flush.
GpStatus GdipFlush(GpGraphics* Graphics, int) {
  return Graphics ? Ok : InvalidParameter;
}

GpStatus GdipSetSmoothingMode(GpGraphics* Graphics, int Mode) {
  if (!Graphics || Mode < 0 || Mode > 5) return InvalidParameter;
  Graphics->Smoothing = Mode;
  return Ok;
}
GpStatus GdipGetSmoothingMode(GpGraphics* Graphics, int* Mode) {
  if (!Graphics || !Mode) return InvalidParameter;
  *Mode = Graphics->Smoothing;
  return Ok;
}
GpStatus GdipSetInterpolationMode(GpGraphics* Graphics, int Mode) {
  if (!Graphics || Mode < 0 || Mode > 7) return InvalidParameter;
  Graphics->Interpolation = Mode;
  return Ok;
}
GpStatus GdipSetTextRenderingHint(GpGraphics* Graphics, int Hint) {
  if (!Graphics || Hint < 0 || Hint > 5) return InvalidParameter;
  Graphics->TextHint = Hint;
  return Ok;
}
GpStatus GdipGetTextRenderingHint(GpGraphics* Graphics, int* Hint) {
  if (!Graphics || !Hint) return InvalidParameter;
  *Hint = Graphics->TextHint;
  return Ok;
}
GpStatus GdipSetCompositingMode(GpGraphics* Graphics, int Mode) {
  if (!Graphics || Mode < 0 || Mode > 1) return InvalidParameter;
  Graphics->Compositing = Mode;
  return Ok;
}
GpStatus GdipSetCompositingQuality(GpGraphics* Graphics, int Quality) {
  if (!Graphics || Quality < 0 || Quality > 4) return InvalidParameter;
  Graphics->CompositingQuality = Quality;
  return Ok;
}

GpStatus GdipSetClipRect(GpGraphics* Graphics, float X, float Y, float Width, float Height, int CombineMode) {
  if (!Graphics || !Finite(X) || !Finite(Y) || !Finite(Width) || !Finite(Height)) return InvalidParameter;
  QPainterPath r;
  r.addRect(QRectF(X, Y, Width, Height).normalized());
  // The rectangle is mapped at once, so the clip stays where it is when the world transform
  // changes later. It is kept as a path because a rotated rectangle is no longer a rectangle.
  const QPainterPath dev = (Graphics->World * Graphics->Base).map(r);
  // Intersecting needs an active clip; without one the new area simply becomes the clip.
  if (CombineMode == CombineModeIntersect && Graphics->Clipped)
    Graphics->Clip = Graphics->Clip.intersected(dev);
  else
    Graphics->Clip = dev;
  Graphics->Clipped = true;
  return Ok;
}

GpStatus GdipResetClip(GpGraphics* Graphics) {
  if (!Graphics) return InvalidParameter;
  Graphics->Clipped = false;
  Graphics->Clip = QPainterPath();
  return Ok;
}

// The bounds are in the mapped coordinates of the stored clip, not in world coordinates. They mean
// something only when Clipped comes back true; after GdipResetClip they are all 0.
GpStatus GdipGetClipBoundsDevice(GpGraphics* Graphics, bool* Clipped, GpRectF* Bounds) {
  if (!Graphics || !Clipped || !Bounds) return InvalidParameter;
  *Clipped = Graphics->Clipped;
  const QRectF b = Graphics->Clip.boundingRect();
  *Bounds = GpRectF{float(b.x()), float(b.y()), float(b.width()), float(b.height())};
  return Ok;
}

namespace {
GpStatus Transform(GpGraphics* g, const QTransform& op, int order) {
  if (!g || (order != MatrixOrderPrepend && order != MatrixOrderAppend)) return InvalidParameter;
  // Prepend makes the new operation act first on a point, append makes it act last. With a world
  // translated by 10 and a scaling by 2, x = 1 becomes 12 when prepended (1, 2, 12) and 22 when
  // appended (1, 11, 22).
  g->World = order == MatrixOrderPrepend ? op * g->World : g->World * op;
  return Ok;
}
} // namespace

GpStatus GdipRotateWorldTransform(GpGraphics* Graphics, float Angle, int Order) {
  if (!Finite(Angle)) return InvalidParameter;
  return Transform(Graphics, QTransform().rotate(Angle), Order);
}
GpStatus GdipTranslateWorldTransform(GpGraphics* Graphics, float DX, float DY, int Order) {
  if (!Finite(DX) || !Finite(DY)) return InvalidParameter;
  return Transform(Graphics, QTransform::fromTranslate(DX, DY), Order);
}
GpStatus GdipScaleWorldTransform(GpGraphics* Graphics, float SX, float SY, int Order) {
  if (!Finite(SX) || !Finite(SY)) return InvalidParameter;
  return Transform(Graphics, QTransform::fromScale(SX, SY), Order);
}
GpStatus GdipResetWorldTransform(GpGraphics* Graphics) {
  if (!Graphics) return InvalidParameter;
  // Resets the caller's part only; Base, taken from the canvas, still applies when drawing.
  Graphics->World.reset();
  return Ok;
}
GpStatus GdipGetWorldTransform(GpGraphics* Graphics, float Elements[6]) {
  if (!Graphics || !Elements) return InvalidParameter;
  // Reports the world transform alone, without Base, in the order m11, m12, m21, m22, dx, dy.
  const QTransform& w = Graphics->World;
  const float e[6] = {float(w.m11()), float(w.m12()), float(w.m21()), float(w.m22()), float(w.dx()), float(w.dy())};
  std::copy(e, e + 6, Elements);
  return Ok;
}

// ---- Pens ----

GpStatus GdipCreatePen1(ARGB Color, float Width, int, GpPen** Pen) {
  if (!Pen) return InvalidParameter;
  *Pen = nullptr;
  if (!Started()) return GdiplusNotInitialized;
  if (!Finite(Width) || Width < 0) return InvalidParameter;
  auto* p = new GpPen;
  p->Color = Color;
  p->Width = Width;
  *Pen = p;
  return Ok;
}
GpStatus GdipDeletePen(GpPen* Pen) {
  if (!Pen) return InvalidParameter;
  delete Pen;
  return Ok;
}
GpStatus GdipSetPenWidth(GpPen* Pen, float Width) {
  if (!Pen || !Finite(Width) || Width < 0) return InvalidParameter;
  Pen->Width = Width;
  return Ok;
}
GpStatus GdipGetPenWidth(GpPen* Pen, float* Width) {
  if (!Pen || !Width) return InvalidParameter;
  *Width = Pen->Width;
  return Ok;
}
GpStatus GdipSetPenColor(GpPen* Pen, ARGB Color) {
  if (!Pen) return InvalidParameter;
  Pen->Color = Color;
  return Ok;
}
GpStatus GdipGetPenColor(GpPen* Pen, ARGB* Color) {
  if (!Pen || !Color) return InvalidParameter;
  *Color = Pen->Color;
  return Ok;
}
// The stored dash lengths are left alone, so going back to the custom style later brings the same
// pattern back.
GpStatus GdipSetPenDashStyle(GpPen* Pen, int DashStyle) {
  if (!Pen || DashStyle < 0 || DashStyle > 5) return InvalidParameter;
  Pen->DashStyle = DashStyle;
  return Ok;
}
GpStatus GdipGetPenDashStyle(GpPen* Pen, int* DashStyle) {
  if (!Pen || !DashStyle) return InvalidParameter;
  *DashStyle = Pen->DashStyle;
  return Ok;
}
GpStatus GdipSetPenDashArray(GpPen* Pen, const float* Dashes, int Count) {
  if (!Pen || !Dashes || Count <= 0 || Count > 1024) return InvalidParameter;
  // All lengths are checked before the first is stored, so a bad one leaves the pen as it was.
  for (int i = 0; i < Count; ++i)
    if (!Finite(Dashes[i]) || Dashes[i] <= 0) return InvalidParameter;
  Pen->Dashes.assign(Dashes, Dashes + Count);
  // Setting lengths also selects the custom style, without which ToQPen would not look at them.
  Pen->DashStyle = DashStyleCustom;
  return Ok;
}
GpStatus GdipGetPenDashCount(GpPen* Pen, int* Count) {
  if (!Pen || !Count) return InvalidParameter;
  *Count = int(Pen->Dashes.size());
  return Ok;
}
GpStatus GdipGetPenDashArray(GpPen* Pen, float* Dashes, int Count) {
  // Count must match exactly, so ask GdipGetPenDashCount first.
  if (!Pen || !Dashes || Count != int(Pen->Dashes.size())) return InvalidParameter;
  std::copy(Pen->Dashes.begin(), Pen->Dashes.end(), Dashes);
  return Ok;
}
GpStatus GdipSetPenLineJoin(GpPen* Pen, int LineJoin) {
  if (!Pen || LineJoin < 0 || LineJoin > 3) return InvalidParameter;
  Pen->LineJoin = LineJoin;
  return Ok;
}
// Any number is accepted; ToQPen draws the ones it doesn't know as flat.
GpStatus GdipSetPenStartCap(GpPen* Pen, int Cap) {
  if (!Pen) return InvalidParameter;
  Pen->StartCap = Cap;
  return Ok;
}
GpStatus GdipSetPenEndCap(GpPen* Pen, int Cap) {
  if (!Pen) return InvalidParameter;
  Pen->EndCap = Cap;
  return Ok;
}

// ---- Brushes ----

GpStatus GdipCreateSolidFill(ARGB Color, GpBrush** Brush) {
  if (!Brush) return InvalidParameter;
  *Brush = nullptr;
  if (!Started()) return GdiplusNotInitialized;
  auto* b = new GpBrush;
  b->Color = Color;
  *Brush = b;
  return Ok;
}
GpStatus GdipCreateHatchBrush(int HatchStyle, ARGB ForeColor, ARGB BackColor, GpBrush** Brush) {
  if (!Brush) return InvalidParameter;
  *Brush = nullptr;
  if (!Started()) return GdiplusNotInitialized;
  if (HatchStyle < 0 || HatchStyle > 5) return InvalidParameter;
  auto* b = new GpBrush;
  b->Type = 1;
  b->Hatch = HatchStyle;
  b->Color = ForeColor;
  b->Back = BackColor;
  *Brush = b;
  return Ok;
}
GpStatus GdipCreateLineBrush(const GpPointF* Point1, const GpPointF* Point2, ARGB Color1, ARGB Color2,
                             int WrapMode, GpBrush** Brush) {
  if (!Brush) return InvalidParameter;
  *Brush = nullptr;
  if (!Started()) return GdiplusNotInitialized;
  if (!Point1 || !Point2 || !Finite(Point1->X) || !Finite(Point1->Y) || !Finite(Point2->X) || !Finite(Point2->Y) ||
      WrapMode < 0 || WrapMode > 4)
    return InvalidParameter;
  // With both points the same there is no line for the colours to run along. This case has its own
  // status, apart from the one for bad arguments.
  if (Point1->X == Point2->X && Point1->Y == Point2->Y) return OutOfMemory; // no direction
  auto* b = new GpBrush;
  b->Type = 4;
  b->P1 = *Point1;
  b->P2 = *Point2;
  b->Color = Color1;
  b->Back = Color2;
  b->Wrap = WrapMode;
  *Brush = b;
  return Ok;
}
GpStatus GdipDeleteBrush(GpBrush* Brush) {
  if (!Brush) return InvalidParameter;
  delete Brush;
  return Ok;
}
GpStatus GdipGetBrushType(GpBrush* Brush, int* Type) {
  if (!Brush || !Type) return InvalidParameter;
  *Type = Brush->Type;
  return Ok;
}

// ---- Shapes ----

GpStatus GdipDrawLine(GpGraphics* Graphics, GpPen* Pen, float X1, float Y1, float X2, float Y2) {
  if (!Graphics || !Pen || !Finite(X1) || !Finite(Y1) || !Finite(X2) || !Finite(Y2)) return InvalidParameter;
  return Paint(Graphics, Grow(QRectF(QPointF(X1, Y1), QPointF(X2, Y2)), Pen), [&](QPainter& p) {
    p.setPen(ToQPen(*Pen));
    p.drawLine(QPointF(X1, Y1), QPointF(X2, Y2));
  });
}

GpStatus GdipDrawLinesI(GpGraphics* Graphics, GpPen* Pen, const GpPoint* Points, int Count) {
  // One point makes no line, so at least two are needed.
  if (!Graphics || !Pen || !Points || Count < 2) return InvalidParameter;
  const QPolygonF poly = GpPointsToQt(Points, Count);
  return Paint(Graphics, Grow(PointsBounds(Points, Count), Pen), [&](QPainter& p) {
    p.setPen(ToQPen(*Pen));
    p.drawPolyline(poly);
  });
}

GpStatus GdipDrawRectangle(GpGraphics* Graphics, GpPen* Pen, float X, float Y, float Width, float Height) {
  if (!Graphics || !Pen || !Finite(X) || !Finite(Y) || !Finite(Width) || !Finite(Height)) return InvalidParameter;
  const QRectF r(X, Y, Width, Height);
  return Paint(Graphics, Grow(r, Pen), [&](QPainter& p) {
    p.setPen(ToQPen(*Pen));
    p.setBrush(Qt::NoBrush);
    p.drawRect(r);
  });
}

GpStatus GdipFillRectangle(GpGraphics* Graphics, GpBrush* Brush, float X, float Y, float Width, float Height) {
  if (!Graphics || !Brush || !Finite(X) || !Finite(Y) || !Finite(Width) || !Finite(Height)) return InvalidParameter;
  // An empty or negative size counts as success and draws nothing.
  if (Width <= 0 || Height <= 0) return Ok;
  QPainterPath path;
  path.addRect(QRectF(X, Y, Width, Height));
  return Paint(Graphics, Grow(path.boundingRect(), nullptr), [&](QPainter& p) { FillWith(p, path, *Brush); });
}

GpStatus GdipDrawEllipse(GpGraphics* Graphics, GpPen* Pen, float X, float Y, float Width, float Height) {
  if (!Graphics || !Pen || !Finite(X) || !Finite(Y) || !Finite(Width) || !Finite(Height)) return InvalidParameter;
  const QRectF r(X, Y, Width, Height);
  return Paint(Graphics, Grow(r, Pen), [&](QPainter& p) {
    p.setPen(ToQPen(*Pen));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(r);
  });
}

GpStatus GdipFillEllipse(GpGraphics* Graphics, GpBrush* Brush, float X, float Y, float Width, float Height) {
  if (!Graphics || !Brush || !Finite(X) || !Finite(Y) || !Finite(Width) || !Finite(Height)) return InvalidParameter;
  QPainterPath path;
  path.addEllipse(QRectF(X, Y, Width, Height));
  return Paint(Graphics, Grow(path.boundingRect(), nullptr), [&](QPainter& p) { FillWith(p, path, *Brush); });
}

GpStatus GdipDrawPolygonI(GpGraphics* Graphics, GpPen* Pen, const GpPoint* Points, int Count) {
  if (!Graphics || !Pen || !Points || Count < 1) return InvalidParameter;
  const QPolygonF poly = GpPointsToQt(Points, Count);
  return Paint(Graphics, Grow(PointsBounds(Points, Count), Pen), [&](QPainter& p) {
    p.setPen(ToQPen(*Pen));
    p.setBrush(Qt::NoBrush);
    p.drawPolygon(poly);
  });
}

GpStatus GdipFillPolygonI(GpGraphics* Graphics, GpBrush* Brush, const GpPoint* Points, int Count, int FillMode) {
  if (!Graphics || !Brush || !Points || Count < 1) return InvalidParameter;
  QPainterPath path;
  path.addPolygon(GpPointsToQt(Points, Count));
  path.closeSubpath();
  // Matters where the outline crosses itself: winding fills the centre of a five-pointed star
  // drawn in one stroke, odd-even leaves it open.
  path.setFillRule(FillMode == FillModeWinding ? Qt::WindingFill : Qt::OddEvenFill);
  return Paint(Graphics, Grow(path.boundingRect(), nullptr), [&](QPainter& p) { FillWith(p, path, *Brush); });
}

namespace {
bool ArcArgs(float X, float Y, float W, float H, float S, float A) {
  return Finite(X) && Finite(Y) && Finite(W) && Finite(H) && Finite(S) && Finite(A);
}
// Starts at the centre without a move to the arc, so arcTo adds the first radius by itself and
// closing the figure adds the second.
QPainterPath PiePath(float X, float Y, float W, float H, float Start, float Sweep) {
  const QRectF box(X, Y, W, H);
  QPainterPath path;
  path.moveTo(box.center());
  ArcTo(path, box, Start, Sweep, false);
  path.closeSubpath();
  return path;
}
} // namespace

GpStatus GdipDrawPie(GpGraphics* Graphics, GpPen* Pen, float X, float Y, float Width, float Height,
                     float StartAngle, float SweepAngle) {
  if (!Graphics || !Pen || !ArcArgs(X, Y, Width, Height, StartAngle, SweepAngle)) return InvalidParameter;
  const QPainterPath path = PiePath(X, Y, Width, Height, StartAngle, SweepAngle);
  // The box of the whole ellipse serves as bounds. It holds any sector of it, the centre included.
  return Paint(Graphics, Grow(QRectF(X, Y, Width, Height), Pen), [&](QPainter& p) {
    p.setPen(ToQPen(*Pen));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
  });
}

GpStatus GdipFillPie(GpGraphics* Graphics, GpBrush* Brush, float X, float Y, float Width, float Height,
                     float StartAngle, float SweepAngle) {
  if (!Graphics || !Brush || !ArcArgs(X, Y, Width, Height, StartAngle, SweepAngle)) return InvalidParameter;
  const QPainterPath path = PiePath(X, Y, Width, Height, StartAngle, SweepAngle);
  return Paint(Graphics, Grow(QRectF(X, Y, Width, Height), nullptr),
               [&](QPainter& p) { FillWith(p, path, *Brush); });
}

GpStatus GdipDrawArc(GpGraphics* Graphics, GpPen* Pen, float X, float Y, float Width, float Height,
                     float StartAngle, float SweepAngle) {
  if (!Graphics || !Pen || !ArcArgs(X, Y, Width, Height, StartAngle, SweepAngle)) return InvalidParameter;
  QPainterPath path;
  ArcTo(path, QRectF(X, Y, Width, Height), StartAngle, SweepAngle, true);
  return Paint(Graphics, Grow(QRectF(X, Y, Width, Height), Pen), [&](QPainter& p) {
    p.setPen(ToQPen(*Pen));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
  });
}

GpStatus GdipDrawCurveI(GpGraphics* Graphics, GpPen* Pen, const GpPoint* Points, int Count) {
  if (!Graphics || !Pen || !Points || Count < 2) return InvalidParameter;
  // Cardinal spline of tension 0.5: Bezier control points a sixth of the neighbours' span away.
  QPainterPath path(QPointF(Points[0].X, Points[0].Y));
  // Clamping the index lets an end point stand in for its missing neighbour, so at(-1) is the
  // first point and at(Count) the last.
  auto at = [&](int i) { return QPointF(Points[std::clamp(i, 0, Count - 1)].X, Points[std::clamp(i, 0, Count - 1)].Y); };
  for (int i = 0; i + 1 < Count; ++i) {
    // For the points (0,0), (60,0), (60,60) the first segment gets c1 = (0,0) + (60,0)/6 = (10,0)
    // and c2 = (60,0) - (60,60)/6 = (50,-10). At an inner point both neighbouring segments use the
    // same span, so the curve passes through it without a kink.
    const QPointF c1 = at(i) + (at(i + 1) - at(i - 1)) / 6.0;
    const QPointF c2 = at(i + 1) - (at(i + 2) - at(i)) / 6.0;
    path.cubicTo(c1, c2, at(i + 1));
  }
  // The curve can swing outside its points, as in c2 above, so the bounds come from the path and
  // not from the points.
  return Paint(Graphics, Grow(path.boundingRect(), Pen), [&](QPainter& p) {
    p.setPen(ToQPen(*Pen));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
  });
}

// ---- Paths ----

GpStatus GdipCreatePath(int FillMode, GpPath** Path) {
  if (!Path) return InvalidParameter;
  *Path = nullptr;
  if (!Started()) return GdiplusNotInitialized;
  auto* p = new GpPath;
  p->Path.setFillRule(FillMode == FillModeWinding ? Qt::WindingFill : Qt::OddEvenFill);
  *Path = p;
  return Ok;
}
GpStatus GdipDeletePath(GpPath* Path) {
  if (!Path) return InvalidParameter;
  delete Path;
  return Ok;
}
GpStatus GdipAddPathLine(GpPath* Path, float X1, float Y1, float X2, float Y2) {
  if (!Path || !Finite(X1) || !Finite(Y1) || !Finite(X2) || !Finite(Y2)) return InvalidParameter;
  // While a figure is open, the new line is joined to its end by another line; otherwise it starts
  // a figure of its own.
  if (Path->FigureOpen)
    Path->Path.lineTo(X1, Y1);
  else
    Path->Path.moveTo(X1, Y1);
  Path->Path.lineTo(X2, Y2);
  Path->FigureOpen = true;
  return Ok;
}
GpStatus GdipAddPathArc(GpPath* Path, float X, float Y, float Width, float Height, float StartAngle,
                        float SweepAngle) {
  if (!Path || !ArcArgs(X, Y, Width, Height, StartAngle, SweepAngle)) return InvalidParameter;
  const QRectF box(X, Y, Width, Height);
  if (Path->FigureOpen) {
    // Joined to the figure by a line to the arc's start.
    QPainterPath tmp;
    // The scratch path only works out where on the ellipse the arc starts. Calling arcMoveTo on
    // the real path would begin a new figure and break the join.
    tmp.arcMoveTo(box, -StartAngle);
    Path->Path.lineTo(tmp.currentPosition());
    Path->Path.arcTo(box, -StartAngle, -SweepAngle);
  } else {
    ArcTo(Path->Path, box, StartAngle, SweepAngle, true);
  }
  Path->FigureOpen = true;
  return Ok;
}
GpStatus GdipClosePathFigure(GpPath* Path) {
  if (!Path) return InvalidParameter;
  Path->Path.closeSubpath();
  // The next line or arc then starts a new figure instead of continuing from the closing point.
  Path->FigureOpen = false;
  return Ok;
}
GpStatus GdipDrawPath(GpGraphics* Graphics, GpPen* Pen, GpPath* Path) {
  if (!Graphics || !Pen || !Path) return InvalidParameter;
  return Paint(Graphics, Grow(Path->Path.boundingRect(), Pen), [&](QPainter& p) {
    p.setPen(ToQPen(*Pen));
    p.setBrush(Qt::NoBrush);
    p.drawPath(Path->Path);
  });
}
GpStatus GdipFillPath(GpGraphics* Graphics, GpBrush* Brush, GpPath* Path) {
  if (!Graphics || !Brush || !Path) return InvalidParameter;
  return Paint(Graphics, Grow(Path->Path.boundingRect(), nullptr),
               [&](QPainter& p) { FillWith(p, Path->Path, *Brush); });
}
GpStatus GdipGetPathWorldBounds(GpPath* Path, GpRectF* Bounds, const void* Matrix, const GpPen* Pen) {
  // A matrix is not supported and is refused; the bounds are in the path's own coordinates.
  if (!Path || !Bounds || Matrix) return InvalidParameter;
  QRectF b = Path->Path.boundingRect();
  if (Pen && !Path->Path.isEmpty()) {
    // The pen's real outline is built and measured, so width, joins and caps all count. An empty
    // path has no outline and skips this.
    QPainterPathStroker s(ToQPen(*Pen));
    b = b.united(s.createStroke(Path->Path).boundingRect());
  }
  *Bounds = GpRectF{float(b.x()), float(b.y()), float(b.width()), float(b.height())};
  return Ok;
}

// ---- Text ----

GpStatus GdipCreateFontFromDC(TCanvas* Hdc, GpFont** Font) {
  if (!Font) return InvalidParameter;
  *Font = nullptr;
  if (!Started()) return GdiplusNotInitialized;
  if (!Hdc) return InvalidParameter;
  // Held by a unique_ptr until it is complete, so an exception while the font is being set up
  // doesn't leak it.
  auto f = std::make_unique<GpFont>();
  // Fills one of two halves: a toolkit font while the GUI object exists, otherwise a spec and a
  // face. TTextFont later tells them apart by the face.
  if (IEGuiPresent()) {
    f->Font = IEMakeQFont(*Hdc->Font(), Hdc->DpiY());
  } else {
    f->Spec = IEFontSpecOf(*Hdc->Font(), Hdc->DpiY());
    f->Face = IEOpenFontFace(f->Spec);
  }
  *Font = f.release();
  return Ok;
}
GpStatus GdipDeleteFont(GpFont* Font) {
  if (!Font) return InvalidParameter;
  delete Font;
  return Ok;
}
GpStatus GdipCreateFontFamilyFromName(const std::string& Name, void*, GpFontFamily** Family) {
  if (!Family) return InvalidParameter;
  *Family = nullptr;
  if (!Started()) return GdiplusNotInitialized;
  auto* f = new GpFontFamily;
  // An empty name selects the default font. The name is only stored here; a font is looked up when
  // GdipAddPathString uses it.
  f->Name = QString::fromStdString(Name.empty() ? std::string(IEDefaultFontName) : Name);
  *Family = f;
  return Ok;
}
GpStatus GdipDeleteFontFamily(GpFontFamily* Family) {
  if (!Family) return InvalidParameter;
  delete Family;
  return Ok;
}
GpStatus GdipCreateStringFormat(int, int, GpStringFormat** Format) {
  if (!Format) return InvalidParameter;
  *Format = nullptr;
  if (!Started()) return GdiplusNotInitialized;
  *Format = new GpStringFormat;
  return Ok;
}
// Makes a new object at each call, so the caller must release it with GdipDeleteStringFormat like
// any other format.
GpStatus GdipStringFormatGetGenericTypographic(GpStringFormat** Format) {
  if (!Format) return InvalidParameter;
  *Format = nullptr;
  if (!Started()) return GdiplusNotInitialized;
  *Format = new GpStringFormat{true};
  return Ok;
}
GpStatus GdipDeleteStringFormat(GpStringFormat* Format) {
  if (!Format) return InvalidParameter;
  delete Format;
  return Ok;
}

GpStatus GdipDrawString(GpGraphics* Graphics, const std::string& Text, const GpFont* Font, const GpRectF* Layout,
                        const GpStringFormat* Format, GpBrush* Brush) {
  if (!Graphics || !Font || !Layout || !Brush) return InvalidParameter;
  const bool box = HasBox(Layout);
  GpFont painted = *Font;
  // The hint goes into a copy before TTextFont is built, so the measuring and the drawing below
  // use the same font settings.
  painted.Font = PaintFont(Font->Font, Graphics->TextHint);
  const TTextFont font(painted);
  const TLayout lay = LayoutText(font, QString::fromUtf8(Text.data(), qsizetype(Text.size())),
                                 box ? Layout->Width : 0, Format && Format->Typographic);
  // Without a box, the area is the measured size of the text placed at the layout's corner.
  const QRectF area = box ? QRectF(Layout->X, Layout->Y, Layout->Width, Layout->Height)
                          : QRectF(Layout->X, Layout->Y, lay.Width, lay.Height);
  // Needed even when the painter draws the glyphs itself, since the outlines give the bounds;
  // slanted or overhanging glyphs may reach past the measured area.
  const QPainterPath path = LayoutPath(font, lay, Layout->X, Layout->Y);
  return Paint(Graphics, Grow(path.boundingRect().united(area), nullptr), [&](QPainter& p) {
    // Set after Paint has applied the transform, so the box is in world coordinates and turns with
    // the text. A clip already in force is narrowed.
    if (box) p.setClipRect(area, p.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
    if (Brush->Type == 0 && font.Toolkit()) {
      // Solid text goes through the painter's glyph drawing (hinting, cached glyphs).
      p.setFont(font.QtFont());
      p.setPen(ArgbToQColor(Brush->Color));
      for (const TLine& l : lay.Lines)
        p.drawText(QPointF(Layout->X + l.X, Layout->Y + l.Y + lay.Ascent), l.Text);
    } else {
      // Outlines are filled as shapes, for which the painter follows the shape antialiasing and
      // not the text setting. The text hint therefore has to override the smoothing mode here.
      if (!font.Toolkit()) p.setRenderHint(QPainter::Antialiasing, Graphics->TextHint != 1 && Graphics->TextHint != 2);
      FillWith(p, path, *Brush);
    }
  });
}

GpStatus GdipMeasureString(GpGraphics* Graphics, const std::string& Text, const GpFont* Font,
                           const GpRectF* Layout, const GpStringFormat* Format, GpRectF* Bounds,
                           int* CodepointsFitted, int* LinesFilled) {
  // Graphics is checked but otherwise unused: the result is in world units and doesn't depend on
  // the transform or the text hint.
  if (!Graphics || !Font || !Layout || !Bounds) return InvalidParameter;
  const bool box = HasBox(Layout);
  const QString text = QString::fromUtf8(Text.data(), qsizetype(Text.size()));
  const TLayout lay = LayoutText(TTextFont(*Font), text, box ? Layout->Width : 0, Format && Format->Typographic);
  double w = lay.Width, h = lay.Height;
  // The reported size never exceeds the box: text laid out 80 high in a box 50 high measures 50.
  if (box) {
    w = std::min<double>(w, Layout->Width);
    h = std::min<double>(h, Layout->Height);
  }
  *Bounds = GpRectF{Layout->X, Layout->Y, float(w), float(h)};
  if (CodepointsFitted) *CodepointsFitted = int(text.size());
  if (LinesFilled) *LinesFilled = int(lay.Lines.size());
  return Ok;
}

GpStatus GdipAddPathString(GpPath* Path, const std::string& Text, const GpFontFamily* Family, int Style,
                           float EmSize, const GpRectF* Layout, const GpStringFormat* Format) {
  if (!Path || !Family || !Layout || !Finite(EmSize) || EmSize <= 0 || EmSize > 100000) return InvalidParameter;
  GpFont f;
  if (IEGuiPresent()) {
    f.Font = QFont(Family->Name);
    // The size is rounded to whole pixels and is at least 1: 12.5 becomes 13 and 0.3 becomes 1.
    f.Font.setPixelSize(std::max(1, int(std::lround(EmSize))));
    f.Font.setBold(Style & FontStyleBold);
    f.Font.setItalic(Style & FontStyleItalic);
    f.Font.setUnderline(Style & FontStyleUnderline);
    f.Font.setStrikeOut(Style & FontStyleStrikeout);
  } else {
    f.Spec.Families = {Family->Name.toStdString()};
    // The default font follows as a second choice, unless it is already the one asked for.
    if (f.Spec.Families[0] != IEDefaultFontName) f.Spec.Families.push_back(IEDefaultFontName);
    f.Spec.PixelSize = std::max(1l, std::lround(EmSize));
    f.Spec.Bold = Style & FontStyleBold;
    f.Spec.Italic = Style & FontStyleItalic;
    f.Spec.Underline = Style & FontStyleUnderline;
    f.Spec.StrikeOut = Style & FontStyleStrikeout;
    f.Face = IEOpenFontFace(f.Spec);
  }
  const TTextFont font(f);
  const bool box = HasBox(Layout);
  const TLayout lay = LayoutText(font, QString::fromUtf8(Text.data(), qsizetype(Text.size())),
                                 box ? Layout->Width : 0, Format && Format->Typographic);
  QPainterPath text = LayoutPath(font, lay, Layout->X, Layout->Y);
  if (box) {
    QPainterPath clip;
    clip.addRect(QRectF(Layout->X, Layout->Y, Layout->Width, Layout->Height));
    // Cuts off what lies outside the box. This happens while the text still has its winding rule,
    // so overlapping contours count as filled; only then does it take on the rule of the receiving
    // path.
    text = text.intersected(clip);
  }
  text.setFillRule(Path->Path.fillRule());
  Path->Path.addPath(text);
  // Glyphs are finished figures; a line added next must not be joined to the last letter.
  Path->FigureOpen = false;
  return Ok;
}

// ---- Metafile images (bytes and drawing; the player is in gdiplus_metafile.cpp) ----

GpStatus GdipGetMetafileBytes(const GpImage* Image, const uint8_t** Data, int64_t* Size) {
  if (!Image || !Data || !Size) return InvalidParameter;
  *Data = Image->Bytes.data();
  *Size = int64_t(Image->Bytes.size());
  return Ok;
}

GpStatus GdipDisposeImage(GpImage* Image) {
  if (!Image) return InvalidParameter;
  delete Image;
  return Ok;
}

// Both pointers must be valid. The bounds get a margin of 1 for soft edges, while the renderer
// receives Target unchanged and scales the picture to it.
GpStatus IEGdipPaintSvg(GpGraphics* Graphics, QSvgRenderer* Renderer, const QRectF& Target) {
  return Paint(Graphics, Target.normalized().adjusted(-1, -1, 1, 1), [&](QPainter& p) { Renderer->render(&p, Target); });
}
