// Reader of the JSON and XML subsets. It works on bytes: every character with a meaning here is
// ASCII, and UTF-8 never uses ASCII bytes inside a multi-byte character.
// Every step consumes at least one character or aborts, so no input can make it loop forever,
// and nesting is capped so no input can exhaust the stack.
#include <cmath>
#include <cstring>
#include <limits>

#include "core/dictionary.h"
#include "core/dictionary_text.h"
#include "core/string_helpers.h"
#include "platform/rtl/sysutils.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool IsNameStop(char c, TIEDictionaryParserLang lang) {
  if (IsBlank(c)) return true;
  const char* specials = lang == ieplJSON ? "{}[]\":," : "<>/'\"=?";
  return std::strchr(specials, c) != nullptr && c != '\0';
}

}  // namespace

TIEDictionaryParser::TIEDictionaryParser(const std::string& Text) : m_text(Text), m_textLen(Text.size()) {
  const char c = PeekNonBlank();
  if (c == '{') {
    m_lang = ieplJSON;
  } else {
    m_lang = ieplXML;
    if (c != '<') Abort("the text is neither JSON nor XML");
  }
}

void TIEDictionaryParser::Abort(const char* reason) {
  if (m_abort) return;
  m_abort = true;
  m_abortReason = std::string(reason) + " at offset " + std::to_string(m_textPos);
}

char TIEDictionaryParser::NextNonBlank() {
  while (m_textPos < m_textLen && IsBlank(m_text[m_textPos])) ++m_textPos;
  if (m_textPos >= m_textLen) return ' ';
  return m_text[m_textPos++];
}

char TIEDictionaryParser::PeekNonBlank() {
  const size_t saved = m_textPos;
  const char c = NextNonBlank();
  m_textPos = saved;
  return c;
}

std::string TIEDictionaryParser::ReadName() {
  while (m_textPos < m_textLen && IsBlank(m_text[m_textPos])) ++m_textPos;
  const size_t start = m_textPos;
  while (m_textPos < m_textLen && !IsNameStop(m_text[m_textPos], m_lang)) ++m_textPos;
  return m_text.substr(start, m_textPos - start);
}

// A string in double or single quotes. In JSON a backslash before a backslash, a double quote
// or the string's own quote keeps the pair inside the string, and backslash-backslash and
// backslash-quote are decoded (any other backslash stays). An XML attribute value ends at the
// next same quote and has its entities decoded. An unterminated string aborts.
std::string TIEDictionaryParser::ReadQuoted() {
  const char q = NextNonBlank();
  if (q != '"' && q != '\'') {
    Abort("a quoted string was expected");
    return std::string();
  }
  const bool json = m_lang == ieplJSON;
  const auto decode = [json](const std::string& raw) {
    return json ? IEDictionaryUnescapeQuotes(raw) : IEDictionaryDecodeXML(raw);
  };
  const size_t start = m_textPos;
  size_t p = start;
  while (p < m_textLen && m_text[p] != q) {
    const bool pair = json && m_text[p] == '\\' && p + 1 < m_textLen &&
                      (m_text[p + 1] == '\\' || m_text[p + 1] == '"' || m_text[p + 1] == q);
    p += pair ? 2 : 1;
  }
  if (p >= m_textLen) {
    m_textPos = m_textLen;
    Abort("unterminated string");
    return decode(m_text.substr(start));
  }
  m_textPos = p + 1;
  return decode(m_text.substr(start, p - start));
}

bool TIEDictionaryParser::EnterLevel(int depth) {
  if (depth <= IEDictionaryMaxDepth) return true;
  Abort("nesting too deep");
  return false;
}

TIEDictionary* TIEDictionaryParser::Parse(TIEDictionary* mergeWith) {
  if (mergeWith == nullptr || m_abort) return mergeWith;
  if (m_lang == ieplJSON)
    ReadJSONObject(*mergeWith, 0);
  else if (m_lang == ieplXML)
    ReadXMLLevel(*mergeWith, 0);
  return mergeWith;
}

std::unique_ptr<TIEDictionary> TIEDictionaryParser::Parse() {
  if (m_lang == ieplStructure) return nullptr;
  auto dict = std::make_unique<TIEDictionary>();
  Parse(dict.get());
  return dict;
}

// ---- JSON ----

void TIEDictionaryParser::ReadJSONObject(TIEDictionary& dict, int depth) {
  if (!EnterLevel(depth)) return;
  if (NextNonBlank() != '{') return Abort("'{' was expected");
  while (m_textPos < m_textLen && !m_abort) {
    if (PeekNonBlank() == '}') break;
    const std::string key = ReadQuoted();
    if (m_abort) return;
    if (NextNonBlank() != ':') return Abort("':' was expected");
    std::unique_ptr<TObject> value = ReadJSONValue(depth);
    if (value) dict.AddParsed(key, std::move(value));
    if (m_abort) return;
    const char c = PeekNonBlank();
    if (c == '}') break;
    if (c != ',') return Abort("',' or '}' was expected");
    NextNonBlank();
  }
  if (m_abort) return;
  if (NextNonBlank() != '}') Abort("'}' was expected");
}

std::unique_ptr<TObject> TIEDictionaryParser::ReadJSONValue(int depth) {
  switch (PeekNonBlank()) {
    case '{': {
      auto d = std::make_unique<TIEDictionary>();
      ReadJSONObject(*d, depth + 1);
      return d;
    }
    case '[':
      return ReadJSONArray(depth + 1);
    case '"':
      return std::make_unique<TIEDictionaryValueWideString>(ReadQuoted());
    default:
      return ReadJSONBareToken();
  }
}

std::unique_ptr<TObjectList> TIEDictionaryParser::ReadJSONArray(int depth) {
  auto list = std::make_unique<TObjectList>(true);
  if (!EnterLevel(depth)) return list;
  if (NextNonBlank() != '[') {
    Abort("'[' was expected");
    return list;
  }
  while (!m_abort) {
    if (PeekNonBlank() == ']') break;
    std::unique_ptr<TObject> value = ReadJSONValue(depth);
    if (m_abort) break;
    if (value) list->Add(std::move(value));
    const char c = PeekNonBlank();
    if (c == ']') break;
    if (c != ',') {
      Abort("',' or ']' was expected");
      break;
    }
    NextNonBlank();
  }
  if (!m_abort && NextNonBlank() != ']') Abort("']' was expected");
  return list;
}

// true, false, numbers with a point as doubles, Integers, anything else as 0 (so null reads as
// 0). A number without a point that is no Integer ("1E20", "3000000000") is read as a double:
// the writer spells large and small doubles that way, and they must not come back as 0.
std::unique_ptr<TObject> TIEDictionaryParser::ReadJSONBareToken() {
  const std::string token = ReadName();
  if (token == "true") return std::make_unique<TIEDictionaryValueBoolean>(true);
  if (token == "false") return std::make_unique<TIEDictionaryValueBoolean>(false);
  if (token.find('.') != std::string::npos)
    return std::make_unique<TIEDictionaryValueDouble>(IEStrToFloatDef(token, 0));
  int32_t i = 0;
  if (IEDictTryStrToInt(token, i)) return std::make_unique<TIEDictionaryValueInteger>(i);
  const double d = IEStrToFloatDef(token, std::numeric_limits<double>::quiet_NaN());
  if (!std::isnan(d)) return std::make_unique<TIEDictionaryValueDouble>(d);
  return std::make_unique<TIEDictionaryValueInteger>(0);
}

// ---- XML ----

// One level of content: text is gathered, elements are added, "</" ends the level with the
// position left on the "<" for the caller.
void TIEDictionaryParser::ReadXMLLevel(TIEDictionary& dict, int depth) {
  if (!EnterLevel(depth)) return;
  std::string text;
  while (m_textPos < m_textLen && !m_abort) {
    const size_t lt = m_text.find('<', m_textPos);
    if (lt != m_textPos) {
      const size_t end = lt == std::string::npos ? m_textLen : lt;
      text.append(m_text, m_textPos, end - m_textPos);
      m_textPos = end;
      continue;
    }
    ++m_textPos;
    const char c = PeekNonBlank();
    if (c == '/') {
      m_textPos = lt;
      break;
    }
    if (c == '?') {
      NextNonBlank();
      const std::string name = ReadName();
      auto attrs = std::make_unique<TIEDictionary>();
      ReadXMLAttributes(*attrs);
      dict.AddParsed(name, std::move(attrs));
      if (m_abort) break;
      if (NextNonBlank() != '?' || NextNonBlank() != '>') Abort("'?>' was expected");
    } else {
      ReadXMLElement(dict, depth);
    }
  }
  const std::string trimmed = Trim(text, " \t\r\n");
  if (!trimmed.empty()) dict.Insert("#text", IEDictionaryDecodeXML(trimmed));
}

// After "<": the name, the attributes, then "/>" or ">" content "</name>". A closing name that
// does not match is accepted.
void TIEDictionaryParser::ReadXMLElement(TIEDictionary& dict, int depth) {
  const std::string name = IEDictionaryDecodeXML(ReadName());
  auto attrs = std::make_unique<TIEDictionary>();
  TIEDictionary* element = attrs.get();  // stays owned by `dict` (or a list in it)
  ReadXMLAttributes(*element);
  dict.AddParsed(name, std::move(attrs));
  if (m_abort) return;
  const char c = NextNonBlank();
  if (c == '/') {
    if (NextNonBlank() != '>') Abort("'>' was expected");
    return;
  }
  if (c != '>') return;  // anything else after the attributes is skipped
  auto content = std::make_unique<TIEDictionary>();
  TIEDictionary* inner = content.get();
  element->Insert("#content", std::move(content));
  ReadXMLLevel(*inner, depth + 1);
  if (m_abort) return;
  if (NextNonBlank() != '<' || NextNonBlank() != '/') return Abort("a closing tag was expected");
  ReadName();
  if (NextNonBlank() != '>') Abort("'>' was expected");
}

void TIEDictionaryParser::ReadXMLAttributes(TIEDictionary& attrs) {
  while (!m_abort) {
    const char c = PeekNonBlank();
    if (c == '>' || c == '?' || c == '/') return;
    const std::string name = ReadName();
    if (NextNonBlank() != '=') return Abort("'=' was expected");
    const std::string value = ReadQuoted();
    if (m_abort) return;
    attrs.Insert(name, value);
  }
}
