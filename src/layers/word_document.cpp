/*
 * Turns Word documents into text: a .docx package becomes a TIERtfDocument of formatted paragraphs
 * and runs, while IEReadWordDocText gets plain text from an external converter. For a package,
 * ReadPackage finds the main and styles parts, ReadStyles builds a style table, and TBodyReader
 * walks the body, laying defaults, paragraph style, run style and run properties over one another
 * for each piece of text. Both walks pull tokens from TXmlReader, which only refers to the XML
 * string, so the string must outlive it. The style table must be complete before the body is read,
 * because resolved styles are cached.
 */
#include "layers/word_document.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "io/zip_archive.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/run_program.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/unicode.h"

namespace {

// KindOf maps this URI and the strict one below to nsWord, so the rest of the code compares local
// names without knowing which of the two a document uses.
constexpr const char* kWordNs = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr const char* kWordStrictNs = "http://purl.oclc.org/ooxml/wordprocessingml/main";
constexpr const char* kCompatNs = "http://schemas.openxmlformats.org/markup-compatibility/2006";
// Styles that name their base form a chain; a longer one is cut here (and a loop ends).
constexpr int kMaxStyleChain = 32;

// Being noreturn lets callers carry on as if their check had passed. In Decode, for instance, the
// digit value stays unassigned only on the path that ends here.
[[noreturn]] void Damaged(const std::string& Why) {
  throw EIEException("Damaged Word document: " + Why);
}

// ---- A small XML reader: elements, attributes, text and the five entities with character
// references. No document type declarations (a Word part has none), so nothing expands.

struct TXmlAttr {
  std::string Name; // as written, with its prefix
  std::string Value;
};

// One token is filled again and again, and Next sets just the fields its kind uses: Value is stale
// after a Start or End, and Name and Attrs are stale after a Text.
struct TXmlToken {
  enum TKind { Start, End, Text } Kind = Text;
  std::string Name;
  std::vector<TXmlAttr> Attrs;
  bool Empty = false; // <x/>: an End follows at once
  std::string Value;  // the text
};

// fP is the next unread byte and fOpen the stack of elements still open, innermost last. Every end
// tag is checked against the top of that stack.
class TXmlReader {
public:
  explicit TXmlReader(const std::string& S) : fS(S) {}

  // The next token; false at the end of a well-formed part.
  bool Next(TXmlToken& T) {
    // The call before reported <x/> as a Start. Its End is made up here and leaves fOpen alone,
    // since an empty element is never pushed. Callers thus see a Start and an End for it and can
    // count depth evenly.
    if (fPendingEnd) {
      fPendingEnd = false;
      T.Kind = TXmlToken::End;
      T.Name = fPendingName;
      T.Attrs.clear();
      return true;
    }
    for (;;) {
      if (fP >= fS.size()) {
        if (!fOpen.empty()) Damaged("the part ends inside <" + fOpen.back() + ">");
        if (!fSeenRoot) Damaged("the part holds no element");
        return false;
      }
      if (fS[fP] != '<') {
        // A text token stops at the next '<', so text broken by a comment or a CDATA section
        // reaches the caller in several tokens.
        const size_t end = fS.find('<', fP);
        const size_t stop = end == std::string::npos ? fS.size() : end;
        std::string text = Decode(fS.substr(fP, stop - fP));
        fP = stop;
        if (fOpen.empty()) {
          // Only white space may stand outside the root.
          if (text.find_first_not_of(" \t\r\n") != std::string::npos) Damaged("text outside the root element");
          continue;
        }
        T.Kind = TXmlToken::Text;
        T.Value = std::move(text);
        return true;
      }
      if (Starts("<?")) {
        SkipPast("?>");
        continue;
      }
      if (Starts("<!--")) {
        SkipPast("-->");
        continue;
      }
      if (Starts("<![CDATA[")) {
        // The opening mark is 9 bytes long, and SkipPast leaves fP behind the 3 bytes of "]]>".
        // For "<![CDATA[ab]]>" at 0, from is 9 and fP becomes 14, which leaves 14 - 3 - 9 = 2
        // bytes. They are taken as written, without Decode.
        const size_t from = fP + 9;
        SkipPast("]]>");
        if (fOpen.empty()) Damaged("text outside the root element");
        T.Kind = TXmlToken::Text;
        T.Value = fS.substr(from, fP - 3 - from);
        return true;
      }
      // This test must follow those for comments and CDATA sections, which begin with "<!" as
      // well.
      if (Starts("<!")) Damaged("a document type declaration");
      if (Starts("</")) {
        fP += 2;
        const std::string name = ReadName();
        SkipSpace();
        Expect('>');
        if (fOpen.empty() || fOpen.back() != name) Damaged("</" + name + "> closes nothing open");
        fOpen.pop_back();
        T.Kind = TXmlToken::End;
        T.Name = name;
        T.Attrs.clear();
        return true;
      }
      ++fP;
      T.Kind = TXmlToken::Start;
      T.Name = ReadName();
      T.Attrs.clear();
      T.Empty = false;
      for (;;) {
        // White space is demanded only before an attribute: <a b="1"/> passes because '/' and '>'
        // are tested first, while <a b="1"c="2"> fails at c.
        const bool spaced = SkipSpace();
        if (fP >= fS.size()) Damaged("the part ends inside a tag");
        if (fS[fP] == '>') {
          ++fP;
          break;
        }
        if (fS[fP] == '/') {
          ++fP;
          Expect('>');
          T.Empty = true;
          break;
        }
        if (!spaced) Damaged("attributes run together in <" + T.Name + ">");
        TXmlAttr a;
        a.Name = ReadName();
        SkipSpace();
        Expect('=');
        SkipSpace();
        if (fP >= fS.size() || (fS[fP] != '"' && fS[fP] != '\'')) Damaged("an attribute without a quoted value");
        const char quote = fS[fP++];
        const size_t end = fS.find(quote, fP);
        if (end == std::string::npos) Damaged("the part ends inside an attribute");
        const std::string raw = fS.substr(fP, end - fP);
        // The raw value is tested before decoding, so an escaped &lt; is still accepted.
        if (raw.find('<') != std::string::npos) Damaged("'<' inside an attribute");
        a.Value = Decode(raw);
        fP = end + 1;
        T.Attrs.push_back(std::move(a));
      }
      if (fOpen.empty() && fSeenRoot) Damaged("a second root element");
      fSeenRoot = true;
      if (T.Empty) {
        fPendingEnd = true;
        fPendingName = T.Name;
      } else {
        // An element is refused when IEDocxMaxDepth others are already open. Empty elements are
        // not counted, as they never enter fOpen.
        if (int(fOpen.size()) >= IEDocxMaxDepth) Damaged("elements nested too deep");
        fOpen.push_back(T.Name);
      }
      return true;
    }
  }

private:
  bool Starts(const char* What) const { return fS.compare(fP, std::strlen(What), What) == 0; }
  void SkipPast(const char* What) {
    const size_t end = fS.find(What, fP);
    if (end == std::string::npos) Damaged("the part ends inside a comment, instruction or section");
    fP = end + std::strlen(What);
  }
  bool SkipSpace() {
    const size_t from = fP;
    while (fP < fS.size() && (fS[fP] == ' ' || fS[fP] == '\t' || fS[fP] == '\r' || fS[fP] == '\n')) ++fP;
    return fP > from;
  }
  void Expect(char C) {
    if (fP >= fS.size() || fS[fP] != C) Damaged(std::string("'") + C + "' expected");
    ++fP;
  }
  // Reads up to white space or a delimiter and keeps the prefix. strchr also finds the terminator
  // of its list, so a zero byte ends a name too.
  std::string ReadName() {
    const size_t from = fP;
    while (fP < fS.size() && !std::strchr(" \t\r\n/>=<\"'&", fS[fP])) ++fP;
    if (fP == from) Damaged("a tag without a name");
    return fS.substr(from, fP - from);
  }
  static std::string Decode(const std::string& Raw) {
    std::string out;
    out.reserve(Raw.size());
    for (size_t i = 0; i < Raw.size(); ++i) {
      if (Raw[i] != '&') {
        out += Raw[i];
        continue;
      }
      const size_t semi = Raw.find(';', i);
      // The semicolon must stand within 12 bytes of the '&'. In "&#x10FFFF;" the distance is 9.
      if (semi == std::string::npos || semi - i > 12) Damaged("an unfinished entity");
      const std::string e = Raw.substr(i + 1, semi - i - 1);
      if (e == "lt") out += '<';
      else if (e == "gt") out += '>';
      else if (e == "amp") out += '&';
      else if (e == "quot") out += '"';
      else if (e == "apos") out += '\'';
      else if (e.size() > 1 && e[0] == '#') {
        const bool hex = e[1] == 'x';
        const std::string digits = e.substr(hex ? 2 : 1);
        // Eight digits at most keep c within 32 bits: the largest values are FFFFFFFF in
        // hexadecimal and 99999999 in decimal. The range check after the loop can therefore rely
        // on a value that has not wrapped.
        if (digits.empty() || digits.size() > 8) Damaged("a bad character reference");
        char32_t c = 0;
        for (char d : digits) {
          int v;
          if (d >= '0' && d <= '9') v = d - '0';
          else if (hex && d >= 'a' && d <= 'f') v = d - 'a' + 10;
          else if (hex && d >= 'A' && d <= 'F') v = d - 'A' + 10;
          else Damaged("a bad character reference");
          c = c * (hex ? 16 : 10) + char32_t(v);
        }
        // Zero, values above the Unicode range and the surrogate halves name no character that
        // could be written as UTF-8.
        if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) Damaged("a character reference to no character");
        IEAppendUtf8(out, c);
      } else {
        Damaged("an unknown entity &" + e + ";");
      }
      // The loop's own increment then steps over the semicolon.
      i = semi;
    }
    return out;
  }

  const std::string& fS;
  size_t fP = 0;
  std::vector<std::string> fOpen;
  bool fSeenRoot = false;
  bool fPendingEnd = false;
  std::string fPendingName;
};

// The namespaces a reader tells apart.
enum TNamespace { nsOther, nsWord, nsCompat };

// A name split into its namespace and its local part (a view into the name).
struct TQName {
  // Local points into the name that was split, so for a token's name it is valid only until that
  // token is filled again.
  TNamespace Ns = nsOther;
  std::string_view Local;

  bool Word(std::string_view L) const { return Ns == nsWord && Local == L; }
  bool Compat(std::string_view L) const { return Ns == nsCompat && Local == L; }
};

// Names by namespace: the prefixes a part declares (on any element; Word declares them on the
// root). A name is split once per token and compared by its local part: a body holds an element
// for every paragraph and run, each matched against dozens of names.
class TNames {
public:
  // Has to run before Split on the same token, because an element may use a prefix that it
  // declares itself.
  void Learn(const TXmlToken& T) {
    for (const TXmlAttr& a : T.Attrs) {
      // The default namespace is kept under the empty prefix, which is what Split looks up for a
      // name without a colon.
      if (a.Name == "xmlns") fKinds[""] = KindOf(a.Value);
      else if (a.Name.rfind("xmlns:", 0) == 0) fKinds[a.Name.substr(6)] = KindOf(a.Value);
    }
  }
  TQName Split(std::string_view Name) const {
    const size_t colon = Name.find(':');
    const std::string_view prefix = colon == std::string_view::npos ? std::string_view() : Name.substr(0, colon);
    const auto it = fKinds.find(prefix);
    // With w bound to the word processing namespace, "w:pPr" gives nsWord and "pPr". An undeclared
    // prefix gives nsOther, which matches none of the names tested.
    return TQName{it == fKinds.end() ? nsOther : it->second,
                  colon == std::string_view::npos ? Name : Name.substr(colon + 1)};
  }
  // Name is Local in the word processing namespace.
  bool Word(const std::string& Name, const char* Local) const { return Split(Name).Word(Local); }
  // The value of the word processing attribute Local ("val", "ascii"...), if there is one.
  std::optional<std::string> Attr(const TXmlToken& T, const char* Local) const {
    for (const TXmlAttr& a : T.Attrs)
      if (Word(a.Name, Local)) return a.Value;
    return std::nullopt;
  }

private:
  static TNamespace KindOf(const std::string& Uri) {
    if (Uri == kWordNs || Uri == kWordStrictNs) return nsWord;
    return Uri == kCompatNs ? nsCompat : nsOther;
  }
  // The transparent comparison lets Split search with a string_view, without building a string for
  // each name.
  std::map<std::string, TNamespace, std::less<>> fKinds;
};

// ---- Formats ----

// What a style or a run sets; what it leaves comes from under it.
struct TProps {
  // An empty optional means "not set here", which differs from a value that switches something
  // off: Bold = false or Color = clNone is a setting and covers what lies under it.
  std::optional<std::string> FontName;
  std::optional<double> Size;
  std::optional<bool> Bold, Italic, Underline, StrikeOut;
  std::optional<TColor> Color, Highlight;

  // P lies on top: whatever it sets wins and the rest stays. A bold style under a run with <w:b
  // w:val="0"/> ends as not bold, since false is a set value.
  void Over(const TProps& P) {
    if (P.FontName) FontName = P.FontName;
    if (P.Size) Size = P.Size;
    if (P.Bold) Bold = P.Bold;
    if (P.Italic) Italic = P.Italic;
    if (P.Underline) Underline = P.Underline;
    if (P.StrikeOut) StrikeOut = P.StrikeOut;
    if (P.Color) Color = P.Color;
    if (P.Highlight) Highlight = P.Highlight;
  }
  TIERtfCharFormat Format() const {
    TIERtfCharFormat f;
    f.FontName = FontName.value_or(std::string());
    // Word's own size when nothing says another: 10 points.
    f.Size = Size.value_or(10.0);
    f.Bold = Bold.value_or(false);
    f.Italic = Italic.value_or(false);
    f.Underline = Underline.value_or(false);
    f.StrikeOut = StrikeOut.value_or(false);
    f.Color = Color.value_or(clNone);
    f.Highlight = Highlight.value_or(clNone);
    return f;
  }
};

// A switch element without a value means on, as in <w:b/>. Only "0", "false" and "off" turn it
// off.
bool OnOff(const std::optional<std::string>& Val) {
  return !Val || !(*Val == "0" || *Val == "false" || *Val == "off");
}

// Takes exactly six hexadecimal digits: "FF8000" gives red 255, green 128, blue 0. Anything else
// gives no value, and the caller then keeps the colour it had.
std::optional<TColor> HexColor(const std::string& V) {
  if (V.size() != 6) return std::nullopt;
  uint32_t rgb = 0;
  for (char d : V) {
    int v;
    if (d >= '0' && d <= '9') v = d - '0';
    else if (d >= 'a' && d <= 'f') v = d - 'a' + 10;
    else if (d >= 'A' && d <= 'F') v = d - 'A' + 10;
    else return std::nullopt;
    rgb = rgb * 16 + uint32_t(v);
  }
  return RGBToTColor(uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb));
}

// Names outside the table, "none" among them, give clNone. ReadRunProperty stores that as a set
// value, so a run can remove the highlight of its style.
TColor HighlightColor(const std::string& Name) {
  static const struct {
    const char* Name;
    uint32_t Rgb;
  } table[] = {{"yellow", 0xFFFF00},    {"green", 0x00FF00},     {"cyan", 0x00FFFF},      {"magenta", 0xFF00FF},
               {"blue", 0x0000FF},      {"red", 0xFF0000},       {"darkBlue", 0x000080},  {"darkCyan", 0x008080},
               {"darkGreen", 0x008000}, {"darkMagenta", 0x800080}, {"darkRed", 0x800000}, {"darkYellow", 0x808000},
               {"darkGray", 0x808080},  {"lightGray", 0xC0C0C0}, {"black", 0x000000},     {"white", 0xFFFFFF}};
  for (const auto& e : table)
    if (Name == e.Name) return RGBToTColor(uint8_t(e.Rgb >> 16), uint8_t(e.Rgb >> 8), uint8_t(e.Rgb));
  return clNone;
}

// An unknown value gives no alignment, which leaves the choice to the style or, failing that, to
// left.
std::optional<TIERtfAlignment> Alignment(const std::string& V) {
  if (V == "left" || V == "start") return ieraLeft;
  if (V == "center") return ieraCenter;
  if (V == "right" || V == "end") return ieraRight;
  if (V == "both" || V == "distribute" || V == "lowKashida" || V == "mediumKashida" || V == "highKashida")
    return ieraJustify;
  return std::nullopt;
}

// One run property element (inside w:rPr, its name split as Q) into P; false for an element that
// is none.
bool ReadRunProperty(const TNames& N, const TQName& Q, const TXmlToken& T, TProps& P) {
  if (Q.Ns != nsWord) return false;
  const auto val = N.Attr(T, "val");
  if (Q.Word("b")) P.Bold = OnOff(val);
  else if (Q.Word("i")) P.Italic = OnOff(val);
  else if (Q.Word("strike") || Q.Word("dstrike")) P.StrikeOut = OnOff(val);
  else if (Q.Word("u")) P.Underline = !val || *val != "none";
  else if (Q.Word("sz")) {
    // The length limit and the digits-only test keep std::stoi from throwing. A malformed size
    // still counts as a run property but changes nothing.
    if (!val || val->empty() || val->size() > 6 || val->find_first_not_of("0123456789") != std::string::npos)
      return true;
    // Half points; sizes Word cannot hold are brought into its range.
    const int half = std::stoi(*val);
    // "24" becomes 12 points, and "999999" is clamped to 3276 half points, that is 1638 points.
    P.Size = std::clamp(half, 2, 3276) / 2.0;
  } else if (Q.Word("color")) {
    // "auto" is stored as clNone, so it replaces a colour set by a style, whereas a malformed
    // colour leaves that one in force.
    if (val && *val == "auto") P.Color = clNone;
    else if (val) {
      if (auto c = HexColor(*val)) P.Color = *c;
    }
  } else if (Q.Word("highlight")) {
    if (val) P.Highlight = HighlightColor(*val);
  } else if (Q.Word("rFonts")) {
    // The first of these attributes that is present names the font. With none of them the font set
    // underneath stays.
    for (const char* which : {"ascii", "hAnsi", "cs"})
      if (auto f = N.Attr(T, which)) {
        P.FontName = *f;
        break;
      }
  } else {
    return false;
  }
  return true;
}

// Elements whose content is not text of the body: drawings and text boxes (their paragraphs would
// nest in ours), deleted text and the old formats of tracked changes, section settings, and the
// fallback copy of alternate content.
bool Skipped(const TQName& Q) {
  using namespace std::string_view_literals;
  static constexpr std::string_view kSkipped[] = {"drawing"sv,   "pict"sv,      "object"sv,    "txbxContent"sv,
                                                  "del"sv,       "moveFrom"sv,  "rPrChange"sv, "pPrChange"sv,
                                                  "sectPr"sv,    "instrText"sv, "delText"sv};
  // The other branch of alternate content is read as usual, so taking the fallback too would
  // double its text.
  if (Q.Ns == nsCompat) return Q.Local == "Fallback"sv;
  if (Q.Ns != nsWord) return false;
  for (const std::string_view local : kSkipped)
    if (Q.Local == local) return true;
  return false;
}

// Skips the rest of the element whose start was just read.
void SkipElement(TXmlReader& R) {
  // A token of its own leaves the caller's untouched. The depth starts at 1 for the element
  // already read, and an empty element ends at once because its End follows as the next token.
  TXmlToken t;
  int depth = 1;
  while (depth > 0 && R.Next(t)) {
    if (t.Kind == TXmlToken::Start) ++depth;
    else if (t.Kind == TXmlToken::End) --depth;
  }
}

// ---- Styles ----

struct TStyle {
  std::string BasedOn;
  TProps Run;
  std::optional<TIERtfAlignment> Align;
};

struct TStyles {
  // Resolve does not include these. ParagraphBase starts from them and lays the styles on top.
  TProps Defaults;
  std::map<std::string, TStyle> ById;
  std::string DefaultParagraph;

  // The style with its bases under it, the deepest first. Each style's chain is followed once:
  // every paragraph and run asks again.
  void Resolve(const std::string& Id, TProps& Run, std::optional<TIERtfAlignment>& Align) const {
    auto known = fResolved.find(Id);
    if (known == fResolved.end()) {
      std::vector<const TStyle*> chain;
      std::set<std::string> seen;
      // The walk from a style to its bases ends at an empty or unknown name, at one already seen,
      // or after kMaxStyleChain styles, so styles based on each other cannot loop.
      for (std::string id = Id; !id.empty() && int(chain.size()) < kMaxStyleChain && seen.insert(id).second;) {
        auto it = ById.find(id);
        if (it == ById.end()) break;
        chain.push_back(&it->second);
        id = it->second.BasedOn;
      }
      TResolved r;
      // The chain was collected from the style down to its deepest base, so it is applied
      // backwards. With "Heading1" based on "Normal", Normal goes first and Heading1 covers it.
      for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        r.Run.Over((*it)->Run);
        if ((*it)->Align) r.Align = (*it)->Align;
      }
      // An unknown style is stored too, as one that sets nothing.
      known = fResolved.emplace(Id, r).first;
    }
    Run.Over(known->second.Run);
    if (known->second.Align) Align = known->second.Align;
  }

private:
  // What a style sets with its bases, laid over one another.
  struct TResolved {
    TProps Run;
    std::optional<TIERtfAlignment> Align;
  };
  // Filled from the const Resolve. ById must not change after the first call, or results stored
  // earlier would no longer match it.
  mutable std::map<std::string, TResolved, std::less<>> fResolved;
};

TStyles ReadStyles(const std::string& Xml) {
  TStyles s;
  // An empty string stands for a missing styles part. TXmlReader would refuse it as a part without
  // an element.
  if (Xml.empty()) return s;
  TXmlReader r(Xml);
  TNames n;
  TXmlToken t;
  TStyle* style = nullptr;
  bool defaults = false, inRunProps = false, inParaProps = false;
  while (r.Next(t)) {
    if (t.Kind == TXmlToken::Start) {
      n.Learn(t);
      const TQName q = n.Split(t.Name);
      if (q.Word("rPrDefault")) defaults = true;
      else if (q.Word("style")) {
        const std::string id = n.Attr(t, "styleId").value_or(std::string());
        // Map nodes do not move, so the pointer stays good while more styles are added. The entry
        // is reset next, so a repeated id starts afresh instead of mixing two definitions.
        style = &s.ById[id];
        *style = TStyle();
        // The attribute's presence is tested as well, because OnOff takes a missing value for on
        // and would make every paragraph style the default.
        if (n.Attr(t, "type").value_or("") == "paragraph" && OnOff(n.Attr(t, "default")) && n.Attr(t, "default"))
          s.DefaultParagraph = id;
      } else if (q.Word("rPr")) inRunProps = true;
      else if (q.Word("pPr")) inParaProps = true;
      else if (q.Word("rPrChange") || q.Word("pPrChange")) SkipElement(r);
      else if (style && q.Word("basedOn")) style->BasedOn = n.Attr(t, "val").value_or(std::string());
      else if (inRunProps && defaults) ReadRunProperty(n, q, t, s.Defaults);
      else if (inRunProps && style) ReadRunProperty(n, q, t, style->Run);
      else if (inParaProps && style && q.Word("jc")) {
        if (auto v = n.Attr(t, "val")) style->Align = Alignment(*v);
      }
    } else if (t.Kind == TXmlToken::End) {
      const TQName q = n.Split(t.Name);
      if (q.Word("rPrDefault")) defaults = false;
      else if (q.Word("style")) style = nullptr;
      else if (q.Word("rPr")) inRunProps = false;
      else if (q.Word("pPr")) inParaProps = false;
    }
  }
  return s;
}

// ---- The body ----

class TBodyReader {
public:
  TBodyReader(const std::string& Xml, const TStyles& Styles) : fR(Xml), fStyles(Styles) {}

  // Good for one call per reader: the finished document is moved out of fDoc.
  TIERtfDocument Read() {
    TXmlToken t;
    bool body = false;
    while (fR.Next(t)) {
      if (t.Kind == TXmlToken::Start) {
        fN.Learn(t);
        const TQName q = fN.Split(t.Name);
        // SkipElement also consumes the matching End, so neither tag of a skipped element touches
        // the state flags.
        if (Skipped(q)) {
          SkipElement(fR);
          continue;
        }
        if (q.Word("body")) body = true;
        Start(q, t);
      } else if (t.Kind == TXmlToken::End) {
        End(fN.Split(t.Name));
      } else if (fInText && fInRun && fInParagraph) {
        Append(t.Value);
      }
    }
    if (!body) Damaged("no document body");
    return std::move(fDoc);
  }

private:
  void Start(const TQName& q, const TXmlToken& t) {
    // Only the foreign element itself is ignored. Its children still arrive as tokens, which is
    // how paragraphs inside the chosen branch of alternate content are found.
    if (q.Ns != nsWord) return;
    if (q.Word("p")) {
      // A paragraph that starts inside an open one closes it first, and the outer end tag then
      // finds fInParagraph false and does nothing.
      if (fInParagraph) EndParagraph();
      fInParagraph = true;
      fParagraph = TIERtfParagraph();
      fParaStyle.clear();
      fParaAlign.reset();
      fMarkProps = TProps();
    } else if (!fInParagraph) {
      return;
    } else if (q.Word("pPr")) {
      fInParaProps = true;
    } else if (q.Word("r")) {
      fInRun = true;
      fRunProps = TProps();
      fRunStyle.clear();
    } else if (q.Word("rPr")) {
      fInRunProps = true;
    } else if (fInRunProps && fInRun) {
      // The style is only noted here. Append lays it under fRunProps, so direct formatting wins
      // wherever the style element stands among the properties.
      if (q.Word("rStyle")) fRunStyle = fN.Attr(t, "val").value_or(std::string());
      else ReadRunProperty(fN, q, t, fRunProps);
    } else if (fInRunProps && fInParaProps) {
      // Run properties inside paragraph properties format the paragraph mark. EndParagraph uses
      // them only for a paragraph without runs.
      ReadRunProperty(fN, q, t, fMarkProps);
    } else if (fInParaProps) {
      if (q.Word("jc")) {
        if (auto v = fN.Attr(t, "val")) fParaAlign = Alignment(*v);
      } else if (q.Word("pStyle")) {
        fParaStyle = fN.Attr(t, "val").value_or(std::string());
      }
    } else if (fInRun) {
      // Character data counts only inside w:t, so the white space used to indent the XML of a run
      // is dropped.
      if (q.Word("t")) fInText = true;
      else if (q.Word("tab")) Append("\t");
      else if (q.Word("br") || q.Word("cr")) Append("\n");
      else if (q.Word("noBreakHyphen")) Append("-");
    }
  }

  void End(const TQName& q) {
    if (q.Ns != nsWord) return;
    if (q.Word("p")) {
      if (fInParagraph) EndParagraph();
    } else if (q.Word("pPr")) {
      fInParaProps = false;
    } else if (q.Word("r")) {
      fInRun = false;
      fInText = false;
    } else if (q.Word("rPr")) {
      fInRunProps = false;
    } else if (q.Word("t")) {
      fInText = false;
    }
  }

  // The paragraph's own style, or the default one.
  TProps ParagraphBase(std::optional<TIERtfAlignment>* Align) const {
    // Document defaults lie at the bottom, with the paragraph style over them. Append adds the run
    // style and then the run's own properties.
    TProps p = fStyles.Defaults;
    std::optional<TIERtfAlignment> a;
    fStyles.Resolve(fParaStyle.empty() ? fStyles.DefaultParagraph : fParaStyle, p, a);
    if (Align) *Align = a;
    return p;
  }

  void Append(const std::string& Text) {
    if (Text.empty()) return;
    TProps p = ParagraphBase(nullptr);
    std::optional<TIERtfAlignment> unused;
    // With defaults of 11 points, a bold 16-point paragraph style, an italic run style and w:sz 28
    // on the run, the text comes out at 14 points, bold and italic. An alignment in the run style
    // has no effect.
    if (!fRunStyle.empty()) fStyles.Resolve(fRunStyle, p, unused);
    p.Over(fRunProps);
    const TIERtfCharFormat f = p.Format();
    // Neighbouring pieces of equal format are joined, so text that the XML splits over several
    // runs becomes one run and counts once toward the limit.
    if (!fParagraph.Runs.empty() && fParagraph.Runs.back().Format == f) {
      fParagraph.Runs.back().Text += Text;
      return;
    }
    CountRun();
    fParagraph.Runs.push_back(TIERtfRun{Text, f});
  }

  // A document holds at most IERtfMaxRuns runs and IERtfMaxParagraphs paragraphs.
  void CountRun() {
    // Counted before the run is stored: run number IERtfMaxRuns is still accepted and the next one
    // raises.
    if (++fRuns > IERtfMaxRuns)
      throw EIEException("The Word document holds more than " + std::to_string(IERtfMaxRuns) + " runs");
  }

  void EndParagraph() {
    std::optional<TIERtfAlignment> styled;
    TProps mark = ParagraphBase(&styled);
    mark.Over(fMarkProps);
    // The paragraph's own alignment comes first, then that of its style, then left.
    fParagraph.Alignment = fParaAlign.value_or(styled.value_or(ieraLeft));
    // An empty paragraph gets one empty run, so each stored paragraph has at least one and keeps
    // the format of its mark. That run counts toward the limit as well.
    if (fParagraph.Runs.empty()) {
      CountRun();
      fParagraph.Runs.push_back(TIERtfRun{std::string(), mark.Format()});
    }
    if (fDoc.Paragraphs.size() >= size_t(IERtfMaxParagraphs))
      throw EIEException("The Word document holds more than " + std::to_string(IERtfMaxParagraphs) + " paragraphs");
    fDoc.Paragraphs.push_back(std::move(fParagraph));
    fParagraph = TIERtfParagraph();
    // All flags fall together, so a paragraph cut short inside a run or its properties leaves no
    // state to the next one.
    fInParagraph = fInParaProps = fInRun = fInRunProps = fInText = false;
  }

  TXmlReader fR;
  const TStyles& fStyles;
  TNames fN;
  TIERtfDocument fDoc;
  TIERtfParagraph fParagraph;
  std::string fParaStyle, fRunStyle;
  std::optional<TIERtfAlignment> fParaAlign;
  TProps fMarkProps, fRunProps;
  bool fInParagraph = false, fInParaProps = false, fInRun = false, fInRunProps = false, fInText = false;
  int64_t fRuns = 0;
};

// ---- The package ----

std::string Part(TIEZipArchive& Z, const std::string& Path, bool Required) {
  const int32_t i = Z.IndexOfPath(Path);
  // A missing optional part comes back as an empty string, which RelationshipTarget and ReadStyles
  // both take as "nothing there". A part that exists but cannot be extracted raises even when it
  // is optional.
  if (i < 0) {
    if (Required) Damaged("no part " + Path);
    return std::string();
  }
  TMemoryStream m;
  if (!Z.ExtractToStream(i, &m, IEDocxMaxPartBytes)) Damaged("the part " + Path + " cannot be read (" + Z.LastError() + ")");
  return std::string(static_cast<const char*>(m.Memory()), size_t(m.Size()));
}

// The target of the first relationship of a type ending in TypeEnd, relative to Base ("word/").
std::string RelationshipTarget(const std::string& RelsXml, const char* TypeEnd, const std::string& Base) {
  if (RelsXml.empty()) return std::string();
  TXmlReader r(RelsXml);
  TXmlToken t;
  const std::string end = TypeEnd;
  while (r.Next(t)) {
    if (t.Kind != TXmlToken::Start) continue;
    std::string type, target;
    for (const TXmlAttr& a : t.Attrs) {
      if (a.Name == "Type") type = a.Value;
      else if (a.Name == "Target") target = a.Value;
    }
    // Only the end of the type is compared, because transitional and strict documents use
    // different URIs with the same last segment.
    if (type.size() < end.size() || type.compare(type.size() - end.size(), end.size(), end) != 0 || target.empty())
      continue;
    // A leading slash means the package root: "/word/document.xml" gives "word/document.xml".
    // Otherwise "styles.xml" with the base "word/" gives "word/styles.xml".
    if (target[0] == '/') return target.substr(1);
    return Base + target;
  }
  return std::string();
}

TIERtfDocument ReadPackage(TIEZipArchive& Z) {
  std::string main = RelationshipTarget(Part(Z, "_rels/.rels", false), "/officeDocument", std::string());
  if (main.empty()) main = "word/document.xml";
  // For "word/document.xml" the folder is "word/" and the name "document.xml", so the
  // relationships are looked up in "word/_rels/document.xml.rels". The conventional paths serve
  // when no relationship names a part.
  const size_t slash = main.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string() : main.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? main : main.substr(slash + 1);
  std::string styles =
      RelationshipTarget(Part(Z, folder + "_rels/" + name + ".rels", false), "/styles", folder);
  if (styles.empty()) styles = folder + "styles.xml";
  const std::string body = Part(Z, main, true);
  return IEReadDocxXml(body, Part(Z, styles, false));
}

}  // namespace

// Looks only at the four-byte signature of a ZIP entry, so any other ZIP file with entries passes
// as well. A file that cannot be opened or is shorter than four bytes gives false.
bool IEIsDocxPackage(const std::string& FileName) {
  FILE* f = std::fopen(FileName.c_str(), "rb");
  if (!f) return false;
  char head[4] = {};
  const bool zip = std::fread(head, 1, 4, f) == 4 && std::memcmp(head, "PK\x03\x04", 4) == 0;
  std::fclose(f);
  return zip;
}

TIERtfDocument IEReadDocxXml(const std::string& DocumentXml, const std::string& StylesXml) {
  const TStyles styles = ReadStyles(StylesXml);
  // The reader keeps a reference to the style table, which is why that is a local variable here
  // and lives until Read has returned.
  return TBodyReader(DocumentXml, styles).Read();
}

TIERtfDocument IEReadDocx(const std::string& FileName) {
  if (!IEIsDocxPackage(FileName)) Damaged("not a ZIP package");
  TIEZipArchive z;
  if (!z.OpenFile(FileName, std::string())) Damaged(z.LastError());
  return ReadPackage(z);
}

TIERtfDocument IEReadDocxStream(TStream* Stream) {
  if (!Stream) Damaged("no stream");
  TIEZipArchive z;
  if (!z.OpenStream(Stream, std::string())) Damaged(z.LastError());
  return ReadPackage(z);
}

std::string IEReadWordDocText(const std::string& FileName, int32_t TimeoutMs) {
  // A name that starts with '-' would be taken for an option.
  const std::string name = !FileName.empty() && FileName[0] == '-' ? "./" + FileName : FileName;
  // What the converter writes goes to a file in memory: its size is known once it has ended.
  const int out = ::memfd_create("pixmora-word-text", MFD_CLOEXEC);
  if (out < 0) throw EIEException("Cannot convert the Word document: " + std::string(std::strerror(errno)));
  // Closes the file on every way out, including the exceptions below.
  struct TClose {
    int Fd;
    ~TClose() { ::close(Fd); }
  } closer{out};
  // Tried in this order, and the first one that can be started decides the result: if it fails,
  // the exception ends the search.
  const std::vector<std::vector<std::string>> converters = {{"catdoc", "-w", "-d", "utf-8", name},
                                                            {"antiword", "-m", "UTF-8.txt", name}};
  for (const auto& argv : converters) {
    TIESpawnOptions o;
    o.OutputFd = out;
    o.ErrorToNull = true; // a converter's warnings are no part of the text
    o.OwnGroup = true;
    int error = 0;
    const pid_t pid = IESpawnProgram(argv, o, error);
    if (pid < 0) {
      // Only a program that is not there leads on to the next converter. Nothing has been written
      // to the shared output by then.
      if (error == ENOENT) continue;
      throw EIEException("Cannot start " + argv[0] + ": " + std::strerror(error));
    }
    const int status = IEWaitOrKill(pid, TimeoutMs, true);
    // An end by signal has no exit code, so this test must come before the exit status is read.
    if (!WIFEXITED(status)) throw EIEException(argv[0] + " was stopped before it converted the document");
    if (WEXITSTATUS(status) != 0) throw EIEException(argv[0] + " could not convert the document");
    struct stat st {};
    if (::fstat(out, &st) != 0 || st.st_size <= 0) throw EIEException(argv[0] + " found no text in the document");
    if (st.st_size > IEDocxMaxPartBytes) throw EIEException("The text of the Word document is too large");
    std::string text(size_t(st.st_size), '\0');
    size_t got = 0;
    while (got < text.size()) {
      // Reading at explicit offsets starts at the beginning of the file, wherever the converter's
      // writing left the shared file position.
      const ssize_t n = ::pread(out, text.data() + got, text.size() - got, off_t(got));
      if (n <= 0) break;
      got += size_t(n);
    }
    // After a read that stopped early, this cuts off the zero bytes the string was filled with.
    text.resize(got);
    // Output of nothing but white space and form feeds counts as no text, although its size is
    // above zero.
    if (text.find_first_not_of(" \t\r\n\f") == std::string::npos)
      throw EIEException(argv[0] + " found no text in the document");
    return text;
  }
  throw EIEException("No converter of Word documents is installed (catdoc or antiword)");
}
