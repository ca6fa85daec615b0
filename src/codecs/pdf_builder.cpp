// TIEPDFBuilder: the document skeleton, the file layout (objects, cross-reference table, trailer),
// pages, resources and the vector and text operators. Images are in pdf_builder_image.cpp.
#include "codecs/pdf_builder.h"

#include <cmath>
#include <random>

#include "bitmap/shapes.h"
#include "core/ie_streams.h"
#include "core/rounding.h"
#include "core/string_helpers.h"
#include "platform/gui/canvas.h"
#include "platform/gui/graphics.h"
#include "platform/gui/tbitmap.h"
#include "platform/rtl/streams.h"

namespace {

// The 14 standard Type 1 fonts of PDF. Viewers supply them, so their font resources need no
// embedded font file.
const char* const kBaseFonts[] = {"Times-Roman",   "Times-Bold",          "Times-Italic",          "Times-BoldItalic",
                                  "Helvetica",     "Helvetica-Bold",      "Helvetica-Oblique",     "Helvetica-BoldOblique",
                                  "Courier",       "Courier-Bold",        "Courier-Oblique",       "Courier-BoldOblique",
                                  "Symbol",        "ZapfDingbats"};

// The comparison is exact, including case.
bool IsBaseFont(const std::string& Name) {
  for (const char* f : kBaseFonts)
    if (Name == f) return true;
  return false;
}

std::unique_ptr<TIEPDFNameObject> Name(const std::string& S) {
  return std::make_unique<TIEPDFNameObject>(S);
}

// Obj must have been through Register already, because the reference takes its Index as it is at
// this moment.
std::unique_ptr<TIEPDFRefObject> Ref(const TIEPDFObject* Obj) {
  return std::make_unique<TIEPDFRefObject>(Obj->Index, 0);
}

// The cast is unchecked, so Key must name a dictionary, as Font and ExtGState do from the
// constructor on.
TIEPDFDictionaryObject* SubDict(TIEPDFDictionaryObject* Parent, const std::string& Key) {
  return static_cast<TIEPDFDictionaryObject*>(Parent->Get(Key));
}

std::string F(double v) {
  return IEPDFFixed(v);
}

// PDF colour components run from 0 to 1, so 255 becomes 1 and 51 becomes 0.2. Op picks the use: rg
// sets the fill colour, RG the stroke colour. The leading newline separates the operator from the
// text before it.
std::string ColorText(TColor c, const char* Op) {
  const TColor rgb = ColorToRGB(c);
  return "\n" + F(GetRValue(rgb) / 255.0) + " " + F(GetGValue(rgb) / 255.0) + " " + F(GetBValue(rgb) / 255.0) + " " +
         Op;
}


// The angle brackets mark the digits as a PDF hexadecimal string.
std::string RandomPDFId() {
  std::random_device rd;
  TGUID g;
  g.D1 = rd();
  g.D2 = uint16_t(rd());
  g.D3 = uint16_t(rd());
  for (uint8_t& b : g.D4) b = uint8_t(rd());
  return IEGUIDToStr(g, "<", "", ">");
}

} // namespace

// Builds the cm operator for a counter-clockwise turn about the origin: 90 degrees gives the
// matrix 0 1 -1 0 0 0. An angle of 0 needs no operator and yields an empty string.
std::string IEPDFRotate(double Degrees) {
  if (Degrees == 0) return {};
  const double a = Degrees * M_PI / 180.0;
  return "\n" + F(std::cos(a)) + " " + F(std::sin(a)) + " " + F(-std::sin(a)) + " " + F(std::cos(a)) + " 0 0 cm";
}

// Moves the origin to X, Y, measured in PDF's own direction, so a Y counted from the top has to go
// through FlipY first.
std::string IEPDFTranslate(double X, double Y) {
  return "\n1. 0. 0. 1. " + IEPDFFixed(X) + " " + IEPDFFixed(Y) + " cm";
}

// ---- The document ----

TIEPDFBuilder::TIEPDFBuilder() {
  catalog = std::make_unique<TIEPDFDictionaryObject>();
  catalog->Add("Type", Name("Catalog"));
  // The catalog has to be registered first, because the trailer names it literally as object 1.
  Register(catalog.get());
  resources = std::make_unique<TIEPDFDictionaryObject>();
  resources->DontFree = true;
  auto procSet = std::make_unique<TIEPDFArrayObject>();
  procSet->Add(Name("PDF"));
  procSet->Add(Name("ImageB"));
  resources->Add("ProcSet", std::move(procSet));
  // These dictionaries start out empty. Font and ExtGState must exist before any drawing, since
  // SubDict looks them up to add entries.
  resources->Add("XObject", std::make_unique<TIEPDFDictionaryObject>());
  resources->Add("Font", std::make_unique<TIEPDFDictionaryObject>());
  resources->Add("ExtGState", std::make_unique<TIEPDFDictionaryObject>());
  Register(resources.get());
  info = std::make_unique<TIEPDFDictionaryObject>();
  Register(info.get());
}

TIEPDFBuilder::~TIEPDFBuilder() = default;

// Numbers objects from 1 in order of registration, because 0 is reserved in the cross-reference
// table. The list holds plain pointers and owns nothing, so a registered object has to live until
// the save is done.
int32_t TIEPDFBuilder::Register(TIEPDFObject* Obj) {
  indirectObjects.push_back(Obj);
  Obj->Index = int32_t(indirectObjects.size());
  return Obj->Index;
}

void TIEPDFBuilder::FillInfo(const std::string& Title, const std::string& Author, const std::string& Subject,
                             const std::string& Keywords, const std::string& Creator, const std::string& Producer,
                             TDateTime CreationDateTime) {
  const std::pair<const char*, const std::string*> entries[] = {{"Title", &Title},       {"Author", &Author},
                                                                {"Subject", &Subject},   {"Keywords", &Keywords},
                                                                {"Creator", &Creator},   {"Producer", &Producer}};
  // An empty text gets no entry at all.
  for (const auto& [key, value] : entries)
    if (!value->empty()) info->Add(key, std::make_unique<TIEPDFStringObject>(*value));
  // A date of 0 stands for the current time.
  if (CreationDateTime == 0) CreationDateTime = Now();
  const std::string date = DateTimeToPDFDate(CreationDateTime);
  info->Add("CreationDate", std::make_unique<TIEPDFStringObject>(date));
  info->Add("ModDate", std::make_unique<TIEPDFStringObject>(date));
}

void TIEPDFBuilder::SaveToStream(TStream* fs, const std::string& PDF_Title, const std::string& PDF_Author,
                                 const std::string& PDF_Subject, const std::string& PDF_Keywords,
                                 const std::string& PDF_Creator, const std::string& PDF_Producer,
                                 TDateTime CreationDateTime) {
  // Saving adds the page tree and the information entries: a second save would repeat them.
  if (fSaved) throw EIEException("PDF: a document can be saved only once");
  // Set before the work starts, so a save that fails halfway cannot be repeated either.
  fSaved = true;
  FillInfo(PDF_Title, PDF_Author, PDF_Subject, PDF_Keywords, PDF_Creator, PDF_Producer, CreationDateTime);
  TIEPDFDictionaryObject pageTree;
  pageTree.Add("Type", Name("Pages"));
  // Registered before the loop because the Parent references need its Index. Being the last object
  // in the list is what lets pop_back below remove exactly this one.
  Register(&pageTree);
  auto kids = std::make_unique<TIEPDFArrayObject>();
  for (auto& page : pages) {
    kids->Add(Ref(page.get()));
    page->Add("Parent", Ref(&pageTree));
  }
  pageTree.Add("Kids", std::move(kids));
  pageTree.Add("Count", std::make_unique<TIEPDFIntegerObject>(PageCount()));
  catalog->Add("Pages", Ref(&pageTree));

  // The second line is a PDF comment made of bytes above 127, the customary sign to other programs
  // that the file is binary.
  static const uint8_t kHeader[] = {'%', 'P', 'D', 'F', '-', '1', '.', '4', '\n', '%', 0xC8, 0xD2, 0xF0, 0xFE, '\n'};
  fs->WriteBuffer(kHeader, sizeof(kHeader));
  for (TIEPDFObject* o : indirectObjects) {
    // Where the object's "N 0 obj" line begins, as the cross-reference table needs it. These are
    // absolute stream positions, so the document is expected to start at position 0.
    const int64_t at = fs->Position();
    IEPDFWriteText(fs, std::to_string(o->Index) + " 0 obj\n");
    o->Write(fs);
    IEPDFWriteText(fs, "\nendobj\n");
    o->Position = at;
  }
  WriteTrailer(fs, fs->Position());
  // The page tree lives only for the save: drop it from the object list again.
  indirectObjects.pop_back();
}

void TIEPDFBuilder::WriteTrailer(TStream* fs, int64_t XRefPos) {
  // Object 0 counts as well. A document with one page and no further objects has a catalog,
  // resources, information, content, page and page tree, so 6 objects and a Size of 7.
  const std::string count = std::to_string(indirectObjects.size() + 1);
  std::string x = "xref\n0 " + count + "\n0000000000 65535 f \n";
  // An entry must be exactly 20 bytes: ten digits, a space, five digits, a space, the letter, a
  // space and the newline. List order equals number order, so the entries need no numbers of their
  // own.
  for (TIEPDFObject* o : indirectObjects) x += IEFormatInvariant("%.10d 00000 n \n", {o->Position});
  IEPDFWriteText(fs, x);
  // The first identifier stays with a document and the second changes with updates; in a newly
  // written file the two are equal.
  const std::string id = RandomPDFId();
  IEPDFWriteText(fs, "trailer\n<< /Size " + count + "\n/Root 1 0 R\n/Info " + std::to_string(info->Index) +
                         " 0 R\n/ID [" + id + " " + id + "]>>\nstartxref\n" + std::to_string(XRefPos) + "\n%%EOF\n");
}

void TIEPDFBuilder::SaveToFile(const std::string& FileName, const std::string& PDF_Title,
                               const std::string& PDF_Author, const std::string& PDF_Subject,
                               const std::string& PDF_Keywords, const std::string& PDF_Creator,
                               const std::string& PDF_Producer, TDateTime CreationDateTime) {
  TIEWideFileStream fs(FileName, fmCreate);
  SaveToStream(&fs, PDF_Title, PDF_Author, PDF_Subject, PDF_Keywords, PDF_Creator, PDF_Producer, CreationDateTime);
}

// ---- Pages ----

int32_t TIEPDFBuilder::AddPage(int32_t PaperWidth, int32_t PaperHeight) {
  // contentStreams, pages and pagesSizes grow together here, so one page index fits all three.
  contentStreams.push_back(std::make_unique<TIEPDFStreamObject>());
  TIEPDFStreamObject* content = contentStreams.back().get();
  // Must come before the Contents reference below, which needs the stream's number.
  Register(content);
  auto page = std::make_unique<TIEPDFDictionaryObject>();
  page->Add("Type", Name("Page"));
  page->Add("Resources", Ref(resources.get()));
  auto box = std::make_unique<TIEPDFArrayObject>();
  for (const int32_t v : {0, 0, PaperWidth, PaperHeight}) box->Add(std::make_unique<TIEPDFIntegerObject>(v));
  page->Add("MediaBox", std::move(box));
  page->Add("Contents", Ref(content));
  Register(page.get());
  pages.push_back(std::move(page));
  // The new page becomes the one that drawing methods write to.
  fPageIndex = PageCount() - 1;
  pagesSizes.push_back({double(PaperWidth), double(PaperHeight)});
  return fPageIndex;
}

int32_t TIEPDFBuilder::AddPage(TIOPDFPaperSize Size, TIEPageLayout Layout) {
  int32_t w, h;
  IEPaperSizeToPoints(Size, Layout, w, h);
  return AddPage(w, h);
}

// The text and path methods end here. Text is appended as it is, so each caller brings its own
// leading newline and balances its q with a Q.
void TIEPDFBuilder::AppendContent(const std::string& Text) {
  if (fPageIndex < 0 || fPageIndex >= int32_t(contentStreams.size()))
    throw EIEException("PDF: no page to draw on");
  contentStreams[size_t(fPageIndex)]->AddContent(Text);
}

double TIEPDFBuilder::PageHeight() const {
  if (fPageIndex < 0 || fPageIndex >= int32_t(pagesSizes.size())) throw EIEException("PDF: no page to draw on");
  return pagesSizes[size_t(fPageIndex)].Y;
}

// Callers count Y downwards from the top of the page, PDF upwards from the bottom: on a page 842
// points high, 100 becomes 742. Without a current page it throws, as PageHeight does.
double TIEPDFBuilder::FlipY(double Y) const {
  return PageHeight() - Y;
}

// ---- Resources ----

std::string TIEPDFBuilder::UseState(bool Stroke, double Opacity) {
  // Opacities are grouped by their truncated 255ths: 0.5 gives 127.5, so n is 127 and the fill
  // state is called GSF127. The clamp keeps n usable as an index for the flags below.
  int32_t n = int32_t(IETrunc(Opacity * 255));
  n = n < 0 ? 0 : (n > 255 ? 255 : n);
  const std::string name = (Stroke ? "GSS" : "GSF") + std::to_string(n);
  bool& used = Stroke ? usedStrokeTransps[size_t(n)] : usedFillTransps[size_t(n)];
  // Each number gets its dictionary once. A later opacity with the same n, such as 0.501 after
  // 0.5, reuses the state with the first value.
  if (!used) {
    used = true;
    auto state = std::make_unique<TIEPDFDictionaryObject>();
    // In PDF, CA is the opacity of strokes and ca that of fills.
    state->Add(Stroke ? "CA" : "ca", std::make_unique<TIEPDFRealObject>(Opacity));
    SubDict(resources.get(), "ExtGState")->Add(name, std::move(state));
  }
  return "\n/" + name + " gs";
}

std::string TIEPDFBuilder::FillState(double Opacity) {
  return UseState(false, Opacity);
}

std::string TIEPDFBuilder::StrokeState(double Opacity) {
  return UseState(true, Opacity);
}

void TIEPDFBuilder::AddFontResource(const std::string& FontName) {
  // Pushed first, so that size - 1 below is the index of this font and resource F0 belongs to
  // fonts[0].
  fonts.push_back(FontName);
  auto font = std::make_unique<TIEPDFDictionaryObject>();
  font->Add("Type", Name("Font"));
  font->Add("Subtype", Name("Type1"));
  font->Add("BaseFont", Name(FontName));
  font->Add("Encoding", Name("WinAnsiEncoding"));
  SubDict(resources.get(), "Font")->Add("F" + std::to_string(fonts.size() - 1), std::move(font));
}

// Returns the number behind the /F resource name. A font already in use is found regardless of
// case, a new base font is added, and other names get font 0, the first one the document used.
int32_t TIEPDFBuilder::FontNumber(const std::string& FontName) {
  for (size_t i = 0; i < fonts.size(); ++i)
    if (SameText(fonts[i], FontName)) return int32_t(i);
  if (IsBaseFont(FontName)) {
    AddFontResource(FontName);
    return int32_t(fonts.size()) - 1;
  }
  // Font 0 must exist for a name we cannot embed: Helvetica stands in.
  if (fonts.empty()) AddFontResource("Helvetica");
  return 0;
}

// ---- Text ----

void TIEPDFBuilder::AddText(double X, double Y, const std::string& Text, double FontSize,
                            const std::string& FontName, double Rotation, TColor FillColor, double FillOpacity,
                            TColor BorderColor, double BorderOpacity, TIEPDFRenderingMode RenderingMode,
                            double LineWidth) {
  const int32_t font = FontNumber(FontName);
  // Y is the top of the text, but PDF places text by its baseline, taken here as one FontSize
  // lower. On a page 842 points high, Y = 100 with size 12 gives 842 - 112 = 730.
  const double y = FlipY(Y + FontSize);
  // The translation precedes the rotation, so the text turns about its own starting point and not
  // about the page corner. q and the closing Q keep matrix, colours and opacity from leaking into
  // later content.
  std::string s = "\nq" + IEPDFTranslate(X, y) + IEPDFRotate(Rotation) + ColorText(FillColor, "rg") +
                  FillState(FillOpacity) + ColorText(BorderColor, "RG") + StrokeState(BorderOpacity) + "\n" +
                  F(LineWidth) + " w";
  // The mode is written as its number, so the enum values have to agree with those of the Tr
  // operator.
  s += "\nBT\n/F" + std::to_string(font) + " " + F(FontSize) + " Tf\n" + std::to_string(int(RenderingMode)) +
       " Tr\n" + IEPDFStringText(Text) + " Tj\nET\nQ";
  AppendContent(s);
}

void TIEPDFBuilder::AddText(double X, double Y, const std::string& Text, double FontSize, const TFont* Font,
                            double Rotation, double Opacity) {
  const std::string name = UpperCase(Font->Name());
  const bool bold = Font->Style().Contains(fsBold), italic = Font->Style().Contains(fsItalic);
  // Index into the three tables below: 0 bold italic, 1 bold, 2 italic, 3 plain. The tables must
  // keep this order.
  const int face = bold && italic ? 0 : (bold ? 1 : (italic ? 2 : 3));
  static const char* const kTimes[] = {"Times-BoldItalic", "Times-Bold", "Times-Italic", "Times-Roman"};
  static const char* const kCourier[] = {"Courier-BoldOblique", "Courier-Bold", "Courier-Oblique", "Courier"};
  static const char* const kHelvetica[] = {"Helvetica-BoldOblique", "Helvetica-Bold", "Helvetica-Oblique",
                                           "Helvetica"};
  std::string base;
  // Parts of the upper-case name decide the family: Times New Roman matches ROMAN, Courier New
  // matches COURIER, and Arial matches none of them and becomes Helvetica. Symbol has no styles,
  // so face is ignored for it.
  if (name.find("ROMAN") != std::string::npos)
    base = kTimes[face];
  else if (name.find("SYMBOL") != std::string::npos)
    base = "Symbol";
  else if (name.find("COURIER") != std::string::npos)
    base = kCourier[face];
  else
    base = kHelvetica[face];
  AddText(X, Y, Text, FontSize, base, Rotation, Font->Color(), Opacity, Font->Color(), Opacity, vivezFillText, 1.0);
}

void TIEPDFBuilder::AddText(const TRect& Rect, const std::string& Text, double FontSize, const TFont* Font,
                            double Rotation, double Opacity) {
  // Widths are measured in pixels of a font FontSize pixels high: one pixel stands for one point.
  TBitmap measure;
  measure.SetSize(100, 100);
  TCanvas* c = measure.Canvas();
  c->SetFont(Font);
  // Set after SetFont so that FontSize replaces the height Font came with. A negative height asks
  // for the character height rather than the cell height.
  c->Font()->SetHeight(-IERound(FontSize));
  double y = Rect.Top;
  const int32_t h = c->TextHeight(Text.empty() ? std::string(" ") : Text);
  auto output = [&](const std::string& s) {
    // A blank line draws nothing but still moves y down. Rect.Bottom is not consulted, so long
    // text runs on below the rectangle.
    if (!Trim(s).empty()) AddText(Rect.Left, y, s, FontSize, Font, Rotation, Opacity);
    y += h;
  };
  auto fits = [&](const std::string& s) { return Rect.Left + c->TextWidth(s) < Rect.Right; };
  std::string line, word;
  // The added space ends the last word, so the separator branch also handles the end of the text.
  const std::string text = Text + " ";
  for (size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    if (ch != ' ' && ch != '\r' && ch != '\n') {
      // A word too wide for the rectangle is cut: with room for five letters, abcdefg puts out
      // abcde and goes on with fg. The waiting line goes out first to keep the words in order.
      if (!word.empty() && !fits(word + ch)) {
        if (!line.empty()) output(line);
        line.clear();
        output(word);
        word.clear();
      }
      word += ch;
      continue;
    }
    // Words are joined by one space, so repeated spaces collapse. With room for ten letters, "one
    // two three" puts out "one two" once "three" no longer fits, and "three" starts the next line.
    const std::string joined = !line.empty() && !word.empty() ? line + " " + word : line + word;
    if (!fits(joined) && !line.empty()) {
      output(line);
      line = word;
    } else {
      line = joined;
    }
    word.clear();
    // A line break puts out even an empty line, which makes blank lines in the text show. The \r
    // before a \n acts as a space, so the pair breaks only once.
    if (ch == '\n') {
      output(line);
      line.clear();
    }
    if (i + 1 == text.size() && !line.empty()) output(line);
  }
}

// ---- Vector paths ----

void TIEPDFBuilder::AddLinePath(const std::vector<TDPoint>& Points, TColor LineColor, double LineWidth,
                                double LineOpacity, TIEPDFEndingCap EndingCap, bool Filled, TColor FillColor,
                                double FillOpacity) {
  // PDF draws a line of width 0 as thin as the device can, not as nothing, so an unwanted outline
  // is hidden by opacity 0.
  if (LineColor == clNone || LineWidth == 0) LineOpacity = 0;
  if (FillColor == clNone) Filled = false;
  std::string s = "\nq" + ColorText(LineColor == clNone ? clBlack : LineColor, "RG") + StrokeState(LineOpacity) +
                  "\n" + F(LineWidth) + " w";
  // The first point starts the path with m, the following ones add segments with l.
  for (size_t i = 0; i < Points.size(); ++i)
    s += (i == 0 ? "\n" : "") + F(Points[i].X) + " " + F(FlipY(Points[i].Y)) + (i == 0 ? " m " : " l ");
  s += "\n" + std::to_string(int(EndingCap)) + " J";
  // h closes the outline before B fills and strokes it. Without a fill the path stays open and S
  // only strokes it.
  if (Filled)
    s += ColorText(FillColor, "rg") + FillState(FillOpacity) + "\nh\nB";
  else
    s += "\nS";
  AppendContent(s + "\nQ");
}

void TIEPDFBuilder::AddLinePath(const TPoint* Points, int32_t PointCount, TColor LineColor, double LineWidth,
                                double LineOpacity, TIEPDFEndingCap EndingCap, bool Filled, TColor FillColor,
                                double FillOpacity) {
  std::vector<TDPoint> pts;
  // A negative count is taken as 0, since as a size_t it would ask for an enormous reserve.
  pts.reserve(size_t(PointCount > 0 ? PointCount : 0));
  for (int32_t i = 0; i < PointCount; ++i) pts.push_back({double(Points[i].X), double(Points[i].Y)});
  AddLinePath(pts, LineColor, LineWidth, LineOpacity, EndingCap, Filled, FillColor, FillOpacity);
}

void TIEPDFBuilder::AddEllipse(double X1, double Y1, double X2, double Y2, TColor LineColor, double LineWidth,
                               double LineOpacity, bool Filled, TColor FillColor, double FillOpacity) {
  // When Y1 is the top edge for the caller, it is the larger of the two values after the flip.
  Y1 = FlipY(Y1);
  Y2 = FlipY(Y2);
  if (LineColor == clNone || LineWidth == 0) LineOpacity = 0;
  if (FillColor == clNone) Filled = false;
  // Share of the radius at which the control points of a Bezier curve make it follow a quarter
  // circle closely. An ellipse 200 wide gets kx = 200 * 0.5523 / 2, about 55.2.
  const double k = 0.552284749831;
  const double kx = std::fabs(X2 - X1) * k / 2, ky = std::fabs(Y2 - Y1) * k / 2;
  const double cx = (X1 + X2) / 2, cy = (Y1 + Y2) / 2;
  auto curve = [](double a, double b, double c, double d, double e, double f) {
    return "\n" + F(a) + " " + F(b) + " " + F(c) + " " + F(d) + " " + F(e) + " " + F(f) + " c";
  };
  std::string s = "\nq" + ColorText(LineColor == clNone ? clBlack : LineColor, "RG") + StrokeState(LineOpacity) +
                  "\n" + F(LineWidth) + " w";
  // The path starts at the middle of the X1 side and runs in four quarters through Y1, X2 and Y2
  // back to its start, so it needs no closing h.
  s += "\n" + F(X1) + " " + F(cy) + " m";
  s += curve(X1, cy + ky, cx - kx, Y1, cx, Y1);
  s += curve(cx + kx, Y1, X2, cy + ky, X2, cy);
  s += curve(X2, cy - ky, cx + kx, Y2, cx, Y2);
  s += curve(cx - kx, Y2, X1, cy - ky, X1, cy);
  if (Filled)
    s += ColorText(FillColor, "rg") + FillState(FillOpacity) + "\nB";
  else
    s += "\nS";
  AppendContent(s + "\nQ");
}

bool TIEPDFBuilder::AddShape(double X1, double Y1, double X2, double Y2, TIEShape Shape, int32_t Angle,
                             TColor LineColor, double LineWidth, double LineOpacity, bool Filled, TColor FillColor,
                             double FillOpacity) {
  // An ellipse is written as curves instead of a point list, and Angle is not applied to it.
  if (Shape == iesEllipse) {
    AddEllipse(X1, Y1, X2, Y2, LineColor, LineWidth, LineOpacity, Filled, FillColor, FillOpacity);
    return true;
  }
  // Without a height the aspect ratio does not exist: nothing to draw.
  if (Y2 - Y1 == 0) return false;
  std::vector<TPoint> pts;
  try {
    const double ratio = double(IERound((X2 - X1) / (Y2 - Y1)));
    pts = IEGenerateShapePoints(Shape, IERound(X1), IERound(Y1), IERound(X2 - X1), IERound(Y2 - Y1), Angle, false,
                                0, ratio);
  } catch (const std::exception&) {
    // The result is false before anything has reached the page, so the caller can draw something
    // else.
    return false;
  }
  // Only the first 1000 points are kept; a filled outline is then closed straight from the last of
  // them to the first.
  if (pts.size() > 1000) pts.resize(1000);
  // Called outside the try block, so the exception for a missing page reaches the caller instead
  // of turning into false.
  AddLinePath(pts.data(), int32_t(pts.size()), LineColor, LineWidth, LineOpacity, vivezButtCaps, Filled, FillColor,
              FillOpacity);
  return true;
}

// Takes 110 pixels as one inch of 72 points and rounds to whole points: 55 pixels become 36.
int32_t PDFPixelsToPoints(int32_t Value) {
  return int32_t(IERound(double(Value) / 110.0 * 72.0));
}
