/*
 * Reads an RTF subset into paragraphs of formatted runs, writes such a document as RTF, and
 * converts it to and from plain text. Reading is one pass with a stack of group states: control
 * words change the top state, which also decides whether characters go to the font table, the
 * colour table, the paragraph or nowhere. Fonts and colours are looked up after the last group has
 * closed. Writing goes over the document twice, first to collect fonts and colours for the header,
 * then to emit text with the format words that change.
 */
#include "platform/gui/rtf_text.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <string_view>
#include <unordered_set>

#include "platform/rtl/unicode.h"
#include "platform/rtl/endian.h"
#include "platform/rtl/errors.h"

namespace {

// ---- Code pages of \'hh ----

using TCodePageTable = std::array<char32_t, 128>;

// The upper half of a Windows code page, taken once from the system's converter.
TCodePageTable MakeCodePageTable(int CodePage) {
  TCodePageTable table;
  // The replacement character stays for bytes the page leaves undefined, and for the whole table
  // when the converter does not know the page.
  table.fill(IEReplacementChar);
  const std::string name = "CP" + std::to_string(CodePage);
  iconv_t cd = iconv_open("UTF-32LE", name.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return table;
  for (int b = 0x80; b < 0x100; ++b) {
    char in = char(b);
    char* inp = &in;
    size_t inLeft = 1;
    char out[16];
    char* outp = out;
    size_t outLeft = sizeof(out);
    // Back to the initial state, so that nothing left from the previous byte reaches this one.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    const size_t r = iconv(cd, &inp, &inLeft, &outp, &outLeft);
    // Code page 1258 holds a base letter back to combine it with a following accent: flush it.
    if (r != size_t(-1)) iconv(cd, nullptr, nullptr, &outp, &outLeft);
    // One UTF-32 unit takes four bytes; fewer mean that the byte gave no character.
    if (r != size_t(-1) && inLeft == 0 && sizeof(out) - outLeft >= 4) {
      table[b - 0x80] = char32_t(IEGetLE32(out));
    }
  }
  iconv_close(cd);
  return table;
}

// Other pages, 437 for example, are read as 1252, so the result minus 1250 is a valid index from 0
// to 8.
int EffectiveCodePage(int CodePage) { return CodePage >= 1250 && CodePage <= 1258 ? CodePage : 1252; }

// Windows character sets of the font table and the code pages they stand for.
int CharsetCodePage(int Charset) {
  // 0 means that the character set names no page here, as with the -1 of a font without \fcharset;
  // CodePage then uses the document's page.
  switch (Charset) {
    case 238: return 1250;
    case 204: return 1251;
    case 0: return 1252;
    case 161: return 1253;
    case 162: return 1254;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 163: return 1258;
    default: return 0;
  }
}

// ---- Reader ----

enum TDestination { dText, dSkip, dFontTable, dColorTable };

// The character format as the groups set it: indexes into the tables, resolved at the end
// (a table may in principle come after the text that uses it).
struct TRawFormat {
  // -1 until a font is chosen; Resolve then takes the \deff font.
  int Font = -1;
  // Half points, the unit of \fs: 24 is 12 points.
  int HalfPoints = 24;
  bool Bold = false, Italic = false, Underline = false, StrikeOut = false;
  int Color = 0;
  int Highlight = 0;
  bool operator==(const TRawFormat&) const = default;
};

// What a group can change. '{' pushes a copy and '}' pops it, which is how a format set inside a
// group ends with the group.
struct TGroupState {
  TDestination Dest = dText;
  TRawFormat Format;
  TIERtfAlignment Alignment = ieraLeft;
  int UnicodeSkip = 1; // \ucN: fallback characters after \uN
};

struct TRawRun {
  std::u16string Text;
  TRawFormat Format;
};

struct TRawParagraph {
  TIERtfAlignment Alignment = ieraLeft;
  std::vector<TRawRun> Runs;
};

struct TFontEntry {
  std::u16string Name;
  int Charset = -1;
};

[[noreturn]] void Damaged(const char* What) { throw EIEException(std::string("RTF text is damaged: ") + What); }

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Tells the groups whose content is data or notes, not body text. Groups nested in one inherit
// dSkip and are dropped with it. Names such as "panose" and "falt" occur inside font entries,
// where their text would otherwise end up in the font name.
bool IsSkippedDestination(std::string_view w) {
  // Looked up for every control word a document holds.
  static const std::unordered_set<std::string_view> names = {
      "stylesheet", "info",      "pict",       "object",       "header",         "headerl",  "headerr",
      "headerf",    "footer",    "footerl",    "footerr",      "footerf",        "footnote", "annotation",
      "fldinst",    "themedata", "colorschememapping", "latentstyles", "datastore", "listtable",
      "listoverridetable", "rsidtbl", "generator", "xmlnstbl", "filetbl", "revtbl", "shp", "shpinst",
      "nonshppict", "mmathPr",   "pgdsctbl",   "txe",          "xe",             "tc",       "bkmkstart",
      "bkmkend",    "comment",   "author",     "title",        "subject",        "operator", "keywords",
      "doccomm",    "company",   "template",   "fchars",       "lchars",         "pn",       "listtext",
      "shppict",    "objdata",   "result",     "userprops",    "wgrffmtfilter",  "panose",   "falt"};
  return names.count(w) != 0;
}

// Parses one text. It keeps a reference to the string, which must outlive it, and its members are
// not reset, so each text needs a reader of its own.
class TRtfReader {
public:
  explicit TRtfReader(const std::string& s) : fS(s) {}

  TIERtfDocument Read() {
    size_t start = 0;
    while (start < fS.size() && (fS[start] == ' ' || fS[start] == '\r' || fS[start] == '\n' || fS[start] == '\t'))
      ++start;
    if (fS.compare(start, 5, "{\\rtf") != 0) throw EIEException("Not RTF text");
    // Points at the brace itself, so that the loop pushes the document group like any other.
    fPos = start;
    bool ended = false;
    while (fPos < fS.size() && !ended) {
      const char c = fS[fPos++];
      if (c == '{') {
        if (int(fStack.size()) >= IERtfMaxDepth) Damaged("groups nested too deeply");
        // The first group starts from the defaults, the others from their parent's state.
        fStack.push_back(fStack.empty() ? TGroupState() : fStack.back());
      } else if (c == '}') {
        if (fStack.empty()) Damaged("unbalanced groups");
        LeaveGroup();
        // Closing the outermost group ends the document; whatever follows it is ignored.
        ended = fStack.empty();
      } else if (c == '\\') {
        ControlSequence();
      } else if (c == '\r' || c == '\n') {
        // Line ends of the file carry no meaning.
      } else {
        if (fStack.empty()) Damaged("text outside the document group");
        if (Skipping()) continue;
        Byte(uint8_t(c));
      }
    }
    if (!ended) Damaged("the text is cut short");
    // The stack is empty by now, so a last paragraph without \par keeps the alignment its last
    // character recorded.
    EndParagraph(false);
    return Resolve();
  }

private:
  const std::string& fS;
  size_t fPos = 0;
  std::vector<TGroupState> fStack;
  int fDocCodePage = 1252;
  int fDefaultFont = 0;
  int fSkipChars = 0; // fallback characters still to drop after \uN
  std::map<int, TFontEntry> fFonts;
  int fCurrentFont = -1; // the entry the font table is filling
  std::u16string fFontName;
  std::vector<TColor> fColors;
  bool fColorSet = false;
  int fRed = 0, fGreen = 0, fBlue = 0;
  std::vector<TRawParagraph> fParagraphs;
  TRawParagraph fParagraph;
  int64_t fRuns = 0;

  // Needs an open group; the callers check for one before text or control words get this far.
  TGroupState& State() { return fStack.back(); }

  // Drops one fallback character of \uN; true when it did.
  bool Skipping() {
    if (fSkipChars <= 0) return false;
    --fSkipChars;
    return true;
  }

  void LeaveGroup() {
    // Fallback characters do not reach past their group, so one that is missing cannot cost the
    // text after the brace.
    fSkipChars = 0;
    const TDestination was = State().Dest;
    fStack.pop_back();
    // This finishes the last entry when the table as a whole closes. An inner group such as {\f1
    // Arial;} closes while its parent is still the table; its entry is finished by the ';' or by
    // the next \f.
    if (was == dFontTable && (fStack.empty() || State().Dest != dFontTable)) FinishFont();
  }

  // Reads the optional number after a control word; Has tells a missing number from 0. A minus
  // sign counts only before a digit and is otherwise left in the input as text.
  int ReadNumber(bool& Has) {
    Has = false;
    bool negative = false;
    if (fPos < fS.size() && fS[fPos] == '-' && fPos + 1 < fS.size() && fS[fPos + 1] >= '0' && fS[fPos + 1] <= '9') {
      negative = true;
      ++fPos;
    }
    int64_t v = 0;
    int digits = 0;
    while (fPos < fS.size() && fS[fPos] >= '0' && fS[fPos] <= '9') {
      // Ten digits fit easily in 64 bits, so the sum cannot overflow; the clamp then brings
      // 9999999999 down to INT32_MAX.
      if (++digits > 10) Damaged("number too long");
      v = v * 10 + (fS[fPos] - '0');
      ++fPos;
      Has = true;
    }
    v = std::clamp<int64_t>(negative ? -v : v, INT32_MIN, INT32_MAX);
    return int(v);
  }

  void ControlSequence() {
    if (fPos >= fS.size()) Damaged("the text is cut short");
    if (fStack.empty()) Damaged("text outside the document group");
    const char c = fS[fPos];
    // A backslash before anything but a letter forms a symbol of one character, without number or
    // delimiting space.
    if (!IsLetter(c)) {
      ++fPos;
      ControlSymbol(c);
      return;
    }
    std::string word;
    while (fPos < fS.size() && IsLetter(fS[fPos])) {
      if (word.size() >= 32) Damaged("control word too long");
      word += fS[fPos++];
    }
    bool has = false;
    const int n = ReadNumber(has);
    // One space after a control word belongs to the word; a second one is text.
    if (fPos < fS.size() && fS[fPos] == ' ') ++fPos;
    // Handled ahead of the fallback check: the bytes must be jumped over even when the word is
    // itself a fallback, or they would be parsed as RTF. Word and data together count as one
    // fallback character.
    if (word == "bin") {
      // Binary data is never text; its length must fit in what is left.
      const int64_t len = has ? std::max(0, n) : 0;
      if (len > int64_t(fS.size() - fPos)) Damaged("binary data runs past the end");
      fPos += size_t(len);
      Skipping();
      return;
    }
    // A whole control word counts as one fallback character and then has no effect.
    if (Skipping()) return;
    ControlWord(word, has, n);
  }

  void ControlSymbol(char c) {
    if (c == '\'') {
      if (fPos + 2 > fS.size()) Damaged("the text is cut short");
      const int hi = HexValue(fS[fPos]), lo = HexValue(fS[fPos + 1]);
      if (hi < 0 || lo < 0) Damaged("bad hexadecimal escape");
      // Both digits are consumed before the fallback check; a dropped escape would otherwise leave
      // them behind as text.
      fPos += 2;
      if (Skipping()) return;
      Byte(uint8_t(hi * 16 + lo));
      return;
    }
    // Marks a destination that readers may ignore if they do not know it. This one skips such
    // groups whatever word follows, since ControlWord does nothing under dSkip.
    if (c == '*') {
      State().Dest = dSkip;
      return;
    }
    if (Skipping()) return;
    switch (c) {
      case '\\':
      case '{':
      case '}': Char(char16_t(c)); break;
      case '~': Char(0x00A0); break;
      case '_': Char(0x2011); break;
      case '-': break; // optional hyphen: shown only where a line breaks
      // A backslash at a line end means the same as \par.
      case '\r':
      case '\n': ParagraphMark(); break;
      default: break;
    }
  }

  void ControlWord(std::string_view w, bool Has, int N) {
    TGroupState& st = State();
    // A toggle without a number switches on: \b and \b1 set bold, \b0 clears it.
    const bool on = !Has || N != 0;
    if (st.Dest == dSkip) return;
    if (w == "fonttbl") {
      st.Dest = dFontTable;
      fCurrentFont = -1;
      fFontName.clear();
      return;
    }
    if (w == "colortbl") {
      st.Dest = dColorTable;
      return;
    }
    if (IsSkippedDestination(w)) {
      st.Dest = dSkip;
      return;
    }
    if (w == "uc" && Has) {
      st.UnicodeSkip = std::clamp(N, 0, 16);
      return;
    }
    if (w == "u" && Has) {
      Char(char16_t(uint16_t(N < 0 ? N + 65536 : N)));
      fSkipChars = st.UnicodeSkip;
      return;
    }
    if (st.Dest == dFontTable) {
      if (w == "f" && Has) {
        // A new number also closes an entry that had no ';'.
        FinishFont();
        fCurrentFont = N;
      } else if (w == "fcharset" && Has && fCurrentFont >= 0) {
        fFonts[fCurrentFont].Charset = N;
      }
      return;
    }
    if (st.Dest == dColorTable) {
      if (w == "red") fRed = std::clamp(N, 0, 255), fColorSet = true;
      else if (w == "green") fGreen = std::clamp(N, 0, 255), fColorSet = true;
      else if (w == "blue") fBlue = std::clamp(N, 0, 255), fColorSet = true;
      return;
    }
    TRawFormat& f = st.Format;
    if (w == "ansicpg" && Has) fDocCodePage = N;
    else if (w == "deff" && Has) fDefaultFont = N, f.Font = N;
    else if (w == "par") ParagraphMark();
    else if (w == "line") Char(u'\n');
    else if (w == "tab") Char(u'\t');
    else if (w == "pard") st.Alignment = ieraLeft;
    else if (w == "ql") st.Alignment = ieraLeft;
    else if (w == "qc") st.Alignment = ieraCenter;
    else if (w == "qr") st.Alignment = ieraRight;
    else if (w == "qj") st.Alignment = ieraJustify;
    else if (w == "plain") {
      // \plain goes back to 12 points, no styles and the \deff font, and leaves the alignment to
      // \pard.
      f = TRawFormat();
      f.Font = fDefaultFont;
    } else if (w == "f" && Has) f.Font = N;
    else if (w == "fs" && Has && N > 0) f.HalfPoints = std::min(N, 3276);
    else if (w == "b") f.Bold = on;
    else if (w == "i") f.Italic = on;
    else if (w == "ul") f.Underline = on;
    else if (w == "ulnone") f.Underline = false;
    else if (w == "strike") f.StrikeOut = on;
    else if (w == "cf" && Has) f.Color = N;
    else if ((w == "highlight" || w == "cb") && Has) f.Highlight = N;
  }

  // Picks the page for bytes from 0x80 up: the current font's character set first, then \ansicpg.
  // The font must already be in the table when the byte is read, because bytes are decoded at once
  // and not in Resolve.
  int CodePage() {
    const int font = State().Format.Font;
    const auto it = fFonts.find(font);
    if (it != fFonts.end()) {
      const int cp = CharsetCodePage(it->second.Charset);
      if (cp) return cp;
    }
    return fDocCodePage;
  }

  void Byte(uint8_t b) {
    const TDestination d = State().Dest;
    if (d == dColorTable) {
      if (b == ';') {
        // Each ';' closes an entry. One without components is the automatic colour, as the first
        // usually is. Red is in the low byte: red 255, green 128, blue 0 give 0x0080FF.
        fColors.push_back(fColorSet ? TColor(fRed | (fGreen << 8) | (fBlue << 16)) : clNone);
        fColorSet = false;
        fRed = fGreen = fBlue = 0;
      }
      return;
    }
    // The ';' ends the font's name and is not part of it.
    if (d == dFontTable && b == ';') {
      FinishFont();
      return;
    }
    if (b < 0x80) {
      Char(char16_t(b));
      return;
    }
    const char32_t u = IERtfCodePageChar(CodePage(), b);
    // Beyond 16 bits the character is split into a surrogate pair, as Char takes one UTF-16 unit
    // at a time.
    if (u >= 0x10000) {
      Char(char16_t(0xD800 + ((u - 0x10000) >> 10)));
      Char(char16_t(0xDC00 + ((u - 0x10000) & 0x3FF)));
    } else {
      Char(char16_t(u));
    }
  }

  // Takes each decoded unit to where the state directs it: the name of the open font entry, the
  // current paragraph, or nowhere.
  void Char(char16_t c) {
    const TGroupState& st = State();
    if (st.Dest == dFontTable) {
      if (fCurrentFont >= 0 && c >= 0x20) fFontName += c;
      return;
    }
    if (st.Dest != dText) return;
    if (c < 0x20 && c != u'\t' && c != u'\n') return;
    // Recorded with every character, because the last paragraph may be closed when no group state
    // is left to ask.
    fParagraph.Alignment = st.Alignment;
    // A run grows while the format stays equal; the first character in another format starts a new
    // one.
    if (fParagraph.Runs.empty() || !(fParagraph.Runs.back().Format == st.Format)) {
      CountRun();
      fParagraph.Runs.push_back({u"", st.Format});
    }
    fParagraph.Runs.back().Text += c;
  }

  // A document holds at most IERtfMaxRuns runs and IERtfMaxParagraphs paragraphs.
  void CountRun() {
    if (++fRuns > IERtfMaxRuns)
      throw EIEException("RTF text holds more than " + std::to_string(IERtfMaxRuns) + " runs");
  }

  // Stores the collected name, without spaces at its ends, and closes the entry. Calling it with
  // no entry open is harmless, so ';', \f and the end of the table may all do so. Afterwards
  // characters are dropped until the next \f.
  void FinishFont() {
    if (fCurrentFont >= 0) {
      std::u16string name = fFontName;
      while (!name.empty() && name.back() == u' ') name.pop_back();
      while (!name.empty() && name.front() == u' ') name.erase(name.begin());
      fFonts[fCurrentFont].Name = name;
    }
    fCurrentFont = -1;
    fFontName.clear();
  }

  void ParagraphMark() {
    if (State().Dest != dText) return;
    EndParagraph(true);
  }

  // Closes the paragraph being read. The text after the last mark is a paragraph only when it
  // holds something; a closed empty paragraph keeps its format in an empty run.
  void EndParagraph(bool Marked) {
    if (!Marked && fParagraph.Runs.empty()) return;
    if (fParagraph.Runs.empty()) {
      CountRun();
      fParagraph.Runs.push_back({u"", fStack.empty() ? TRawFormat() : State().Format});
    }
    if (fParagraphs.size() >= size_t(IERtfMaxParagraphs))
      throw EIEException("RTF text holds more than " + std::to_string(IERtfMaxParagraphs) + " paragraphs");
    // The alignment in force at the mark wins over the one recorded with the text.
    fParagraph.Alignment = fStack.empty() ? fParagraph.Alignment : State().Alignment;
    fParagraphs.push_back(std::move(fParagraph));
    fParagraph = TRawParagraph();
  }

  // An index outside the table gives no colour instead of an error.
  TColor ColorAt(int Index) const {
    if (Index < 0 || Index >= int(fColors.size())) return clNone;
    return fColors[size_t(Index)];
  }

  // Turns table indexes into names and colours and the text into UTF-8. It runs after parsing,
  // when both tables are complete.
  TIERtfDocument Resolve() const {
    TIERtfDocument doc;
    doc.Paragraphs.reserve(fParagraphs.size());
    for (const TRawParagraph& rp : fParagraphs) {
      TIERtfParagraph p;
      p.Alignment = rp.Alignment;
      for (const TRawRun& rr : rp.Runs) {
        TIERtfRun run;
        run.Text = IEUtf16ToUtf8(rr.Text);
        const TRawFormat& f = rr.Format;
        // A font that is not in the table leaves the model's own initial name.
        const auto font = fFonts.find(f.Font < 0 ? fDefaultFont : f.Font);
        if (font != fFonts.end()) run.Format.FontName = IEUtf16ToUtf8(font->second.Name);
        run.Format.Size = f.HalfPoints / 2.0;
        run.Format.Bold = f.Bold;
        run.Format.Italic = f.Italic;
        run.Format.Underline = f.Underline;
        run.Format.StrikeOut = f.StrikeOut;
        run.Format.Color = f.Color > 0 ? ColorAt(f.Color) : clNone;
        run.Format.Highlight = f.Highlight > 0 ? ColorAt(f.Highlight) : clNone;
        // Different indexes can lead to the same format, for instance two table entries with one
        // name, so runs are compared again after the lookup.
        if (!p.Runs.empty() && p.Runs.back().Format == run.Format)
          p.Runs.back().Text += run.Text;
        else
          p.Runs.push_back(std::move(run));
      }
      // Formats that differ only in table indexes may leave empty runs beside text.
      if (p.Runs.size() > 1)
        std::erase_if(p.Runs, [](const TIERtfRun& r) { return r.Text.empty(); });
      if (p.Runs.empty()) p.Runs.push_back({});
      doc.Paragraphs.push_back(std::move(p));
    }
    return doc;
  }
};

// ---- Writer ----

// RGB of a colour the document can store; system colours and clNone are written as automatic.
bool StorableColor(TColor c) { return c != clNone && c != clDefault && (uint32_t(c) & 0xFF000000u) == 0; }

// Appends UTF-8 text as 7-bit RTF, escaping what would be read as syntax. The space after \tab and
// \line is their delimiter and is not read as text.
void AppendEscaped(std::string& out, const std::string& Text) {
  const std::u16string w = IEUtf8ToUtf16(Text);
  for (char16_t c : w) {
    if (c == u'\\' || c == u'{' || c == u'}') {
      out += '\\';
      out += char(c);
    } else if (c == u'\t') {
      out += "\\tab ";
    } else if (c == u'\n') {
      out += "\\line ";
    } else if (c < 0x20) {
      // Other control characters have no place in the text.
    } else if (c < 0x7F) {
      out += char(c);
    } else {
      out += "\\u" + std::to_string(int(int16_t(c))) + "?";
    }
  }
}

} // namespace

// Bytes below 0x80 are ASCII in these pages. The nine tables are built together on the first
// higher byte; call_once makes other threads wait until they are ready.
char32_t IERtfCodePageChar(int CodePage, uint8_t Byte) {
  if (Byte < 0x80) return Byte;
  static std::once_flag once;
  static std::array<TCodePageTable, 9> tables;
  std::call_once(once, [] {
    for (int i = 0; i < 9; ++i) tables[size_t(i)] = MakeCodePageTable(1250 + i);
  });
  return tables[size_t(EffectiveCodePage(CodePage) - 1250)][Byte - 0x80];
}

TIERtfDocument IEReadRtf(const std::string& Rtf) { return TRtfReader(Rtf).Read(); }

std::string IEWriteRtf(const TIERtfDocument& Doc) {
  // The tables in the order of first use, with the index of each entry: a document may use a
  // font or colour of its own in every run.
  std::vector<std::string> fonts;
  std::vector<TColor> colors;
  std::map<std::string, int> fontAt;
  std::map<TColor, int> colorAt;
  // Gives a font's index and adds the font when it is new. Once the first pass has met every run,
  // it merely looks names up.
  auto fontIndex = [&](const std::string& name) {
    const auto [it, added] = fontAt.emplace(name, int(fonts.size()));
    if (added) fonts.push_back(name);
    return it->second;
  };
  // Colour 0 is the automatic colour.
  auto colorIndex = [&](TColor c) {
    if (!StorableColor(c)) return 0;
    // One more than the position in colors, because the table written below opens with an empty
    // entry for index 0.
    const auto [it, added] = colorAt.emplace(c, int(colors.size()) + 1);
    if (added) colors.push_back(c);
    return it->second;
  };
  // The tables stand ahead of the text in the file, so fonts and colours are collected before
  // anything is written.
  for (const TIERtfParagraph& p : Doc.Paragraphs)
    for (const TIERtfRun& r : p.Runs) {
      fontIndex(r.Format.FontName);
      colorIndex(r.Format.Color);
      colorIndex(r.Format.Highlight);
    }
  // A document without runs still needs a font 0, for \deff0 and for fonts[0] below.
  if (fonts.empty()) fontIndex("Arial");

  std::string out = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{\\fonttbl";
  for (size_t i = 0; i < fonts.size(); ++i) {
    out += "{\\f" + std::to_string(i) + "\\fnil ";
    std::string name = fonts[i];
    // A ';' inside the name would end the table entry early.
    std::erase(name, ';');
    AppendEscaped(out, name);
    out += ";}";
  }
  out += "}\n{\\colortbl;";
  for (TColor c : colors)
    out += "\\red" + std::to_string(c & 0xFF) + "\\green" + std::to_string((c >> 8) & 0xFF) + "\\blue" +
           std::to_string((c >> 16) & 0xFF) + ";";
  out += "}\n";

  static const char* const align[] = {"\\ql", "\\qc", "\\qr", "\\qj"};
  for (const TIERtfParagraph& p : Doc.Paragraphs) {
    out += "\\pard";
    out += align[std::clamp(int(p.Alignment), 0, 3)];
    out += "\\plain";
    // What \plain leaves: font 0, 12 points, no style, automatic colours.
    TIERtfCharFormat cur;
    cur.FontName = fonts[0];
    for (const TIERtfRun& r : p.Runs) {
      const TIERtfCharFormat& f = r.Format;
      std::string words;
      if (f.FontName != cur.FontName) words += "\\f" + std::to_string(fontIndex(f.FontName));
      // Rounded to whole half points: 10.25 points is 20.5 and is written as \fs21. The upper
      // bound is the one the reader applies.
      const int half = std::clamp(int(std::lround(f.Size * 2)), 1, 3276);
      if (half != int(std::lround(cur.Size * 2))) words += "\\fs" + std::to_string(half);
      if (f.Bold != cur.Bold) words += f.Bold ? "\\b" : "\\b0";
      if (f.Italic != cur.Italic) words += f.Italic ? "\\i" : "\\i0";
      if (f.Underline != cur.Underline) words += f.Underline ? "\\ul" : "\\ulnone";
      if (f.StrikeOut != cur.StrikeOut) words += f.StrikeOut ? "\\strike" : "\\strike0";
      // Indexes are compared, not colours: clNone and a system colour are both 0, so going from
      // one to the other writes nothing, while going back from red writes \cf0.
      if (colorIndex(f.Color) != colorIndex(cur.Color)) words += "\\cf" + std::to_string(colorIndex(f.Color));
      if (colorIndex(f.Highlight) != colorIndex(cur.Highlight))
        words += "\\highlight" + std::to_string(colorIndex(f.Highlight));
      cur = f;
      // Keeps the size as written, not as given, so that the next run is compared with what a
      // reader will have at this point.
      cur.Size = half / 2.0;
      out += words;
      out += ' ';
      AppendEscaped(out, r.Text);
    }
    // The last paragraph gets its \par too, so an empty one at the end survives reading.
    out += "\\par\n";
  }
  out += "}\n";
  return out;
}

std::string IERtfPlainText(const TIERtfDocument& Doc) {
  std::string s;
  for (size_t i = 0; i < Doc.Paragraphs.size(); ++i) {
    // Separators stand between paragraphs and none follows the last, so no paragraphs and a single
    // empty one both give an empty string.
    if (i) s += '\n';
    for (const TIERtfRun& r : Doc.Paragraphs[i].Runs) s += r.Text;
  }
  return s;
}

TIERtfDocument IERtfFromPlainText(const std::string& Text, const TIERtfCharFormat& Format,
                                  TIERtfAlignment Alignment) {
  TIERtfDocument doc;
  // Empty text gives no paragraphs at all, not one empty paragraph.
  if (Text.empty()) return doc;
  std::string line;
  auto flush = [&] {
    TIERtfParagraph p;
    p.Alignment = Alignment;
    p.Runs.push_back({line, Format});
    doc.Paragraphs.push_back(std::move(p));
    line.clear();
  };
  for (size_t i = 0; i < Text.size(); ++i) {
    const char c = Text[i];
    if (c == '\r' || c == '\n') {
      // A CR LF pair is one line end; a lone CR or LF counts as well.
      if (c == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n') ++i;
      flush();
    } else {
      line += c;
    }
  }
  // The text after the last line end is a paragraph even when empty: "a\n" gives two, "a" and an
  // empty one that keeps Format in its run.
  flush();
  return doc;
}
