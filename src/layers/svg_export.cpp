/*
 * Builds SVG 1.1 documents as UTF-8 strings. LayersToSvg collects one piece of markup from each
 * visible layer that is not a mask, or a single one for a bitmap, wraps them in the svg element
 * and writes the result to a stream or file. The element builders share small helpers for colour,
 * rotation, opacity, title and id, which return an empty string when their attribute or element is
 * not needed. An empty string from a builder likewise means there is nothing to show, and callers
 * test for it. Names, titles, links and text pass through SvgEscapeText before they enter the
 * markup.
 */
#include "layers/svg_export.h"

#include <charconv>
#include <cstdio>
#include <memory>

#include "bitmap/bitmap.h"
#include "bitmap/shapes.h"
#include "core/progress.h"
#include "core/settings.h"
#include "core/stream_io.h"
#include "io/file_formats.h"
#include "components/vevozad_io.h"
#include "layers/layer.h"
#include "platform/gui/canvas.h"
#include "platform/gui/graphics.h"
#include "platform/gui/tbitmap.h"
#include "platform/rtl/rounding.h"
#include "platform/rtl/safe_save.h"
#include "platform/rtl/streams.h"
#include "view/layer_owner.h"
#include "platform/rtl/sysutils.h"

namespace {
// Bare digits, for places where SVG takes no unit, such as points, viewBox and rotate().
std::string num(int64_t v) {
  return std::to_string(v);
}

std::string px(int64_t v) {
  return std::to_string(v) + "px";
}

// The code point of the UTF-8 sequence at Text[i], advancing i; -1 for a malformed sequence
// (one byte consumed).
int32_t nextCodePoint(const std::string& Text, size_t& i) {
  // The cast matters where char is signed: a byte such as 0xE2 would turn negative and pass the
  // test for ASCII below.
  const auto b = [&](size_t k) { return uint8_t(Text[k]); };
  const uint8_t c = b(i);
  if (c < 0x80) {
    ++i;
    return c;
  }
  int32_t len = 0, cp = 0, min = 0;
  // The lead byte gives the length and the first bits. min is the smallest code point that needs
  // this length, so an overlong form can be told apart: C0 AF decodes to 0x2F, below 0x80, and is
  // refused.
  if ((c & 0xE0) == 0xC0) {
    len = 2;
    cp = c & 0x1F;
    min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3;
    cp = c & 0x0F;
    min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    len = 4;
    cp = c & 0x07;
    min = 0x10000;
  } else {
    ++i;
    return -1;
  }
  // Tested before the loop reads on, so a sequence cut off at the end of the text does not run
  // past it.
  if (i + size_t(len) > Text.size()) {
    ++i;
    return -1;
  }
  for (int32_t k = 1; k < len; ++k) {
    if ((b(i + size_t(k)) & 0xC0) != 0x80) {
      // Only the lead byte is given up: in C3 41 the 41 is then read by the next call as the
      // letter A.
      ++i;
      return -1;
    }
    // Six bits from each following byte: E2 82 AC goes from 0x02 to 0x82 to 0x20AC, the euro sign.
    cp = (cp << 6) | (b(i + size_t(k)) & 0x3F);
  }
  // Overlong forms, values above the Unicode range and UTF-16 surrogates are malformed in UTF-8.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return -1;
  }
  i += size_t(len);
  return cp;
}

// Characters an XML 1.0 document may hold.
bool xmlChar(int32_t cp) {
  if (cp < 0x20) return cp == 0x09 || cp == 0x0A || cp == 0x0D;
  if (cp >= 0xFFFE && cp <= 0xFFFF) return false;
  return cp >= 0;
}

std::string fraction2(double F) {
  // Two decimals, trailing zeros stripped, always a point: the document is not in the user's locale.
  int64_t hundredths = IERound(F * 100);
  // The sign is taken off first, since -25 / 100 is 0 in integers and -0.25 would lose its minus.
  const bool neg = hundredths < 0;
  if (neg) hundredths = -hundredths;
  std::string s = (neg ? "-" : "") + std::to_string(hundredths / 100);
  const int64_t frac = hundredths % 100;
  if (frac != 0) {
    char buf[4];
    // Padded to two digits, so 0.05 gives "05" and not "5". As frac is not 0, at most one trailing
    // zero has to go: 0.5 gives "50", then "5".
    std::snprintf(buf, sizeof buf, "%02d", int(frac));
    std::string f = buf;
    if (f.back() == '0') f.pop_back();
    s += "." + f;
  }
  return s;
}

// Common body of both SvgPolyline overloads. coord turns a coordinate of the point type into a
// whole number, and its parameter type must match the type of P::X exactly.
template <typename P>
std::string polyline(const P* Points, int32_t Count, bool Closed, int32_t LineWidth, TColor LineColor,
                     TColor FillColor, double Angle, TPoint Centre, double Opacity, const std::string& Title,
                     const std::string& Id, int64_t (*coord)(decltype(P::X))) {
  std::string pts;
  for (int32_t i = 0; i < Count; ++i)
    pts += num(coord(Points[i].X)) + "," + num(coord(Points[i].Y)) + "  ";
  // No points give no element; this also keeps the cut of the last two-space separator below from
  // running under zero.
  if (pts.empty()) return "";
  pts.resize(pts.size() - 2);
  const std::string tag = Closed ? "polygon" : "polyline";
  return "<" + tag + SvgIdAttribute(Id) + " points=\"" + pts + "\" stroke=\"" + SvgColor(LineColor) +
         "\" stroke-width=\"" + px(LineWidth) + "\" fill=\"" +
         (Closed ? SvgColor(FillColor) : std::string("none")) + "\"" + SvgRotation(Centre, Angle) +
         SvgOpacity(Opacity) + ">" + SvgTitle(Title) + "</" + tag + ">";
}

int64_t roundCoord(double v) {
  return IERound(v);
}
int64_t plainCoord(int32_t v) {
  return v;
}

// The bitmap's bytes in the given file format as Base64, lines of 76 characters ended by CR LF,
// without the final line end.
std::string base64Image(TIEBitmap* Bitmap, int32_t Format) {
  TMemoryStream encoded;
  {
    TVevozAdIO io;
    // The bitmap is only lent to io. It is detached on the normal path and on an exception, so
    // that io is never destroyed with the caller's bitmap still attached.
    io.SetAttachedIEBitmap(Bitmap);
    try {
      io.SaveToStream(&encoded, Format);
    } catch (...) {
      io.SetAttachedIEBitmap(nullptr);
      throw;
    }
    io.SetAttachedIEBitmap(nullptr);
  }
  // Saving leaves the position behind the written bytes; the encoder has to start from the first
  // one.
  encoded.Seek(0, soBeginning);
  TMemoryStream text;
  IEEncodeBase64Stream(&encoded, &text, 76);
  std::string s(static_cast<const char*>(text.Memory()), size_t(text.Size()));
  if (s.size() >= 2 && s.compare(s.size() - 2, 2, "\r\n") == 0) s.resize(s.size() - 2);
  return s;
}

// Changes ASCII letters only, so the result does not depend on the locale.
std::string lowerCase(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

} // namespace

// Works by whole code points and copies unchanged characters as their original bytes. Both kinds
// of quote are escaped, so the result fits attributes as well as element text. Apply it once only:
// a second pass would turn &lt; into &amp;lt;.
std::string SvgEscapeText(const std::string& Text) {
  std::string out;
  out.reserve(Text.size());
  size_t i = 0;
  while (i < Text.size()) {
    const size_t start = i;
    const int32_t cp = nextCodePoint(Text, i);
    if (cp < 0) {
      out += "\xEF\xBF\xBD"; // a byte that is not UTF-8 becomes the replacement character
      continue;
    }
    // Characters that XML forbids are dropped, as even a numeric reference to them would make the
    // document invalid.
    if (!xmlChar(cp)) continue;
    switch (cp) {
    case '"':
      out += "&quot;";
      break;
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    case '\'':
      out += "&apos;";
      break;
    case '&':
      out += "&amp;";
      break;
    case 176:
      out += "&#176;";
      break;
    default:
      out.append(Text, start, i - start);
    }
  }
  return out;
}

// TColor holds red in the lowest byte and SVG writes it first, so 0x0000FF becomes #FF0000. The
// buffer just fits the sign, six digits and the closing zero.
std::string SvgColor(TColor Color) {
  if (Color == clNone) return "none";
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02X%02X%02X", unsigned(Color & 0xFF), unsigned((Color >> 8) & 0xFF),
                unsigned((Color >> 16) & 0xFF));
  return buf;
}

std::string SvgTitle(const std::string& Title) {
  return Title.empty() ? std::string() : "<title>" + SvgEscapeText(Title) + "</title>";
}

// The leading space lets callers join the result straight to the tag name, with or without an id.
std::string SvgIdAttribute(const std::string& Id) {
  return Id.empty() ? std::string() : " id=\"" + SvgEscapeText(Id) + "\"";
}

// SVG turns clockwise for positive angles, so the sign is reversed. The angle is rounded to whole
// degrees: 12.4 around (50, 40) gives rotate(-12 50 40).
std::string SvgRotation(TPoint Centre, double Angle) {
  if (Angle == 0) return "";
  return " transform=\"rotate(" + num(IERound(-Angle)) + " " + num(Centre.X) + " " + num(Centre.Y) + ")\"";
}

std::string SvgOpacity(double Opacity) {
  double f;
  // Two scales are accepted: from 10 up the value counts as 0 to 255, so 128 gives 0.502 and is
  // written as 0.5; below that it is a fraction already. Exactly 1 is SVG's default and needs no
  // attribute.
  if (Opacity >= 10) {
    f = Opacity / 255;
  } else {
    if (Opacity == 1) return "";
    f = Opacity;
  }
  return " opacity=\"" + fraction2(f) + "\"";
}

// There is no angle here: the end points must already be where the line is to show.
std::string SvgLine(TPoint P1, TPoint P2, int32_t LineWidth, TColor LineColor, double Opacity,
                    const std::string& Title, const std::string& Id) {
  return "<line" + SvgIdAttribute(Id) + " x1=\"" + num(P1.X) + "\" y1=\"" + num(P1.Y) + "\" x2=\"" +
         num(P2.X) + "\" y2=\"" + num(P2.Y) + "\" stroke=\"" + SvgColor(LineColor) + "\" stroke-width=\"" +
         px(LineWidth) + "\"" + SvgOpacity(Opacity) + ">" + SvgTitle(Title) + "</line>";
}

std::string SvgPolyline(const TDPoint* Points, int32_t Count, bool Closed, int32_t LineWidth,
                        TColor LineColor, TColor FillColor, double Angle, TPoint Centre, double Opacity,
                        const std::string& Title, const std::string& Id) {
  return polyline(Points, Count, Closed, LineWidth, LineColor, FillColor, Angle, Centre, Opacity, Title, Id,
                  &roundCoord);
}

std::string SvgPolyline(const TPoint* Points, int32_t Count, bool Closed, int32_t LineWidth, TColor LineColor,
                        TColor FillColor, double Angle, TPoint Centre, double Opacity,
                        const std::string& Title, const std::string& Id) {
  return polyline(Points, Count, Closed, LineWidth, LineColor, FillColor, Angle, Centre, Opacity, Title, Id,
                  &plainCoord);
}

std::string SvgShape(TIEShape Shape, int32_t X, int32_t Y, int32_t Width, int32_t Height, int32_t BorderWidth,
                     TColor BorderColor, TColor FillColor, double Angle, double Opacity,
                     int32_t ShapeModifier, const std::string& Title, const std::string& Id) {
  const bool border = BorderWidth != 0 && BorderColor != clNone;
  // Callers rely on the empty result: a shape layer then exports its picture instead, and an image
  // gets no frame.
  if (!border && FillColor == clNone) return "";
  // Halves are cut to whole units: X 10 with Width 101 gives a centre at 60.
  const TPoint c{X + Width / 2, Y + Height / 2};
  // Closes the start tag and adds the title, so further attributes must come before paint and only
  // the end tag may follow it.
  const std::string paint = " stroke=\"" + SvgColor(BorderColor) + "\" stroke-width=\"" + px(BorderWidth) +
                            "\" fill=\"" + SvgColor(FillColor) + "\"" + SvgRotation(c, Angle) +
                            SvgOpacity(Opacity) + ">" + SvgTitle(Title);
  const std::string box =
      " x=\"" + px(X) + "\" y=\"" + px(Y) + "\" width=\"" + px(Width) + "\" height=\"" + px(Height) + "\"";
  switch (Shape) {
  case iesEllipse:
    // Turned like the other shapes, so that a rotated ellipse shows as it is drawn.
    return "<ellipse" + SvgIdAttribute(Id) + " cx=\"" + px(c.X) + "\" cy=\"" + px(c.Y) + "\" rx=\"" +
           px(Width / 2) + "\" ry=\"" + px(Height / 2) + "\"" + paint + "</ellipse>";
  case iesRectangle:
    return "<rect" + SvgIdAttribute(Id) + box + paint + "</rect>";
  // The corner radius is fixed and does not grow with the shape.
  case iesRoundRect:
    return "<rect" + SvgIdAttribute(Id) + box + " rx=\"20px\" ry=\"20px\"" + paint + "</rect>";
  // The remaining shapes become polygons. The outline is made at its place in the document, and
  // the rotation is added as a transform around c, as for the other shapes. A height of 0 takes
  // ratio 1 instead of dividing by it.
  default: {
    const double ratio = Height != 0 ? double(Width) / Height : 1.0;
    const std::vector<TPoint> pts =
        IEGenerateShapePoints(Shape, X, Y, Width, Height, 0, false, ShapeModifier, ratio);
    return SvgPolyline(pts.data(), int32_t(pts.size()), true, BorderWidth, BorderColor, FillColor, Angle, c,
                       Opacity, Title, Id);
  }
  }
}

std::string SvgImage(TIEBitmap* Bitmap, int32_t ImageFormat, int32_t X, int32_t Y, int32_t Width,
                     int32_t Height, int32_t BorderWidth, TColor BorderColor, double Angle, double Opacity,
                     const std::string& Title, const std::string& Id) {
  // A missing bitmap, or one less than 2 pixels wide or high, gives no element.
  if (!Bitmap || Bitmap->Width() < 2 || Bitmap->Height() < 2) return "";
  int32_t format = ImageFormat;
  if (format <= iofUnknown) {
    TIEBitmap* alpha = Bitmap->AlphaChannelOpt();
    format = (alpha && !alpha->SyncFull()) ? iofPNG : iofJPEG; // PNG keeps the transparency
  }
  // Looked up before encoding, so an unknown format raises without any work done.
  const TIEFileFormatInfo* info = IEFindFileFormatInfo(format);
  if (!info) throw EIEException("Unknown image format " + std::to_string(format));
  const std::string subtype = lowerCase(IEGetFirstExtension(info));
  const std::string data = base64Image(Bitmap, format);
  const TPoint c{X + Width / 2, Y + Height / 2};
  // An image element has no stroke, so the border is a separate unfilled rectangle, turned around
  // the same centre and placed after the image to lie on top of it. It gets no id, because an id
  // may occur only once in a document.
  const std::string frame = SvgShape(iesRectangle, X, Y, Width, Height, BorderWidth, BorderColor, clNone,
                                     Angle, Opacity, 0, "", "");
  return "<image" + SvgIdAttribute(Id) + " x=\"" + px(X) + "\" y=\"" + px(Y) + "\" width=\"" + px(Width) +
         "\" height=\"" + px(Height) + "\" xlink:href=\"data:image/" + subtype + ";base64," + data + "\"" +
         SvgRotation(c, Angle) + SvgOpacity(Opacity) + " alt=\"" + SvgEscapeText(Title) + "\">" +
         SvgTitle(Title) + "</image>" + frame;
}

std::string SvgTextLine(const std::string& Text, TFont* Font, int32_t Left, int32_t Top, int32_t Width,
                        int32_t Height, TIEAlignment Alignment, TIELayout Layout, double Angle, TPoint Centre,
                        int32_t Inset, double Opacity, const std::string& Title, const std::string& Id) {
  int32_t x, y;
  const char* anchor;
  const char* baseline;
  // x is the point the text is anchored to, not always its left edge. With Left 10, Width 200 and
  // Inset 5, left gives 15, right 205 and centred 110, where the inset plays no part.
  switch (Alignment) {
  case iejLeft:
    x = Left + Inset;
    anchor = "start";
    break;
  case iejRight:
    x = Left + Width - Inset;
    anchor = "end";
    break;
  default:
    x = Left + Width / 2;
    anchor = "middle";
    break;
  }
  switch (Layout) {
  case ielTop:
    y = Top + Inset;
    baseline = "text-before-edge";
    break;
  case ielBottom:
    y = Top + Height - Inset;
    baseline = "baseline";
    break;
  default:
    y = Top + Height / 2;
    baseline = "middle";
    break;
  }
  // The name is escaped before the quotes go around it; the other order would escape the
  // ampersands of the quotes as well. The quotes are &apos; since the attribute itself stands in
  // double quotes.
  std::string family = SvgEscapeText(Font->Name());
  if (family.find(' ') != std::string::npos) family = "&apos;" + family + "&apos;";
  family += ", Arial, Helvetica";
  std::string extra;
  if (Font->Style().Contains(fsItalic)) extra += " font-style=\"italic\"";
  if (Font->Style().Contains(fsBold)) extra += " font-weight=\"bold\"";
  extra += SvgRotation(Centre, Angle) + SvgOpacity(Opacity);
  return "<text" + SvgIdAttribute(Id) + " x=\"" + px(x) + "\" y=\"" + px(y) + "\" text-anchor=\"" + anchor +
         "\" dominant-baseline=\"" + baseline + "\" font-family=\"" + family + "\" font-size=\"" +
         num(Font->Size()) + "pt\" fill=\"" + SvgColor(Font->Color()) + "\"" + extra + ">" +
         SvgEscapeText(Text) + SvgTitle(Title) + "</text>";
}

// Breaks the text into lines by measuring it, since SVG 1.1 text does not wrap, and writes each
// line through SvgTextLine.
std::string SvgText(const std::string& Text, TFont* Font, const TRect& Rect, TIEAlignment Alignment,
                    TIELayout Layout, double Angle, int32_t Inset, double Opacity, const std::string& Title,
                    const std::string& Id) {
  // Nothing is drawn on this bitmap; it only provides a canvas whose TextExtent measures in the
  // given font.
  TBitmap measure;
  measure.SetSize(100, 100);
  TCanvas* cv = measure.Canvas();
  cv->Font()->Assign(Font);
  const std::string whole = Trim(Text);
  // With Left 0, Right 200 and Inset 5 the limit is 195: text 194 wide still fits, 195 wraps.
  const int32_t limit = Rect.Right - Inset;
  const TPoint centre{Rect.Left + (Rect.Right - Rect.Left) / 2, Rect.Top + (Rect.Bottom - Rect.Top) / 2};
  int32_t y = Rect.Top + Inset;
  std::string result;
  // Writes a line and moves y down by its height. Every line turns around the centre of the whole
  // rectangle, so rotated lines stay together as a block.
  auto emit = [&](const std::string& line, int32_t h) {
    if (!whole.empty()) {
      // A line equal to the whole text was not wrapped and follows Layout within the full
      // rectangle. Wrapped lines stack from the top; their inset is already in the left edge and
      // width, so 0 is passed to keep it from counting twice.
      if (line == whole)
        result += SvgTextLine(line, Font, Rect.Left, Rect.Top, Rect.Right - Rect.Left, Rect.Bottom - Rect.Top,
                              Alignment, Layout, Angle, centre, Inset, Opacity, Title, Id);
      else
        result += SvgTextLine(line, Font, Rect.Left + Inset, y, Rect.Right - Rect.Left - 2 * Inset,
                              Rect.Bottom - y, Alignment, ielTop, Angle, centre, 0, Opacity, Title, Id);
    }
    y += h;
  };
  // The added space ends the last word, so the loop needs no separate step for it.
  const std::string text = Text + " ";
  std::string word, line;
  for (size_t i = 0; i < text.size();) {
    // Whole characters: a line never ends inside a multi-byte sequence.
    const size_t at = i;
    nextCodePoint(text, i);
    const std::string c = text.substr(at, i - at);
    if (c != " " && c != "\r" && c != "\n") {
      // A word too wide for the rectangle is broken between characters. Its first character is
      // taken without measuring, so even a very narrow rectangle cannot stall the loop. The
      // pending line goes out first to keep the order.
      if (!word.empty()) {
        const TSize m = cv->TextExtent(word + c);
        if (Rect.Left + m.cx >= limit) {
          if (!line.empty()) {
            emit(line, m.cy);
            line.clear();
          }
          emit(word, m.cy);
          word.clear();
        }
      }
      word += c;
      continue;
    }
    // Words are joined by a single space, so a run of spaces shrinks to one.
    const std::string joined = (!line.empty() && !word.empty()) ? line + " " + word : line + word;
    const TSize m = cv->TextExtent(joined);
    if (c == "\n") {
      emit(line, m.cy);
      line = word;
      word.clear();
    } else if (Rect.Left + m.cx >= limit && !line.empty()) {
      emit(line, m.cy);
      line = word;
      word.clear();
    } else {
      line = joined;
      word.clear();
    }
    // Only the added space reaches the end of the text, so this runs once and writes what is left.
    if (i == text.size() && !line.empty()) emit(line, m.cy);
  }
  return result;
}

// Element is finished markup and goes in as it is; only the URL is escaped.
std::string SvgLink(const std::string& Element, const std::string& URL) {
  if (URL.empty()) return Element;
  return "<a href=\"" + SvgEscapeText(URL) + "\">" + Element + "</a>";
}

void LayersToSvg(const std::string& FileName, TStream* Stream, TIELayerOwner* Source, TIEBitmap* Bitmap,
                 int32_t ImageFormat, TProgressRec& Progress) {
  std::vector<std::string> entries;
  TIERectangle box{};
  if (Source) {
    const int32_t count = Source->LayersCount();
    for (int32_t i = 0; i < count; ++i) {
      // With four layers the steps are 0, 25, 50 and 75.
      IEDoProgress(Progress, int32_t(IERound(double(i) / count * 100)));
      TIELayer* l = Source->GetLayer(i);
      if (!l->Visible() || l->IsMask()) continue;
      std::string svg = l->GetAsSVG();
      if (!svg.empty()) entries.push_back(std::move(svg));
    }
    box = Source->LayersRect(false, false);
  } else if (Bitmap) {
    // The border colour clNone keeps SvgImage from adding a frame.
    std::string svg =
        SvgImage(Bitmap, ImageFormat, 0, 0, Bitmap->Width(), Bitmap->Height(), 1, clNone, 0, 1, "", "");
    if (!svg.empty()) entries.push_back(std::move(svg));
    box = TIERectangle{0, 0, Bitmap->Width(), Bitmap->Height()};
  }
  // Returns before the stream or file is touched, so nothing is written without content; the abort
  // flag, where there is one, tells the caller.
  if (entries.empty()) {
    if (Progress.Aborting) *Progress.Aborting = true;
    return;
  }
  std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
  // The viewBox starts at the corner of the box, so layers at negative positions still show: x -20
  // and width 300 cover -20 to 280. The xlink namespace is needed by the xlink:href that SvgImage
  // writes.
  doc += "<svg width=\"" + px(box.width) + "\" height=\"" + px(box.height) + "\" viewBox=\"" + num(box.x) +
         " " + num(box.y) + " " + num(box.width) + " " + num(box.height) +
         "\" version=\"1.1\" xmlns=\"http://www.w3.org/2000/svg\" "
         "xmlns:xlink=\"http://www.w3.org/1999/xlink\">\r\n";
  doc += "<!-- Pixmora imaging library " + GetGlobalSettings()->VevozAdVersion().VersionStr + " -->\r\n";
  for (const std::string& e : entries)
    doc += e + "\r\n";
  doc += "</svg>\r\n";
  // A stream goes before the file name, which is then not used.
  if (Stream) {
    Stream->WriteBuffer(doc.data(), int64_t(doc.size()));
    return;
  }
  TIESafeSaveFile file(FileName);
  file.WriteAll(doc.data(), int64_t(doc.size()));
  // Commit comes last, so it is not reached when WriteAll raises.
  file.Commit();
}
