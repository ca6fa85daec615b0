// The three text forms of a dictionary:
// - JSON: {"key":value,...} with no blanks; strings quoted; quotes and backslashes in keys and
//   strings get a backslash and nothing else is escaped; lists as [a,b]; other objects as their
//   class name.
// - XML: <key>value</key> per entry, no declaration, no root; strings unquoted with & < > and
//   double quotes as entities (in keys too), lists as the plain concatenation of their items.
// - Structure: one line per node ended by CR LF, indented one blank per level; an entry is a
//   "key": line followed by its value two levels deeper.
#include "core/dictionary.h"
#include "core/dictionary_text.h"

namespace {

void DumpValue(std::string& out, const TObject* v, TIEDictionaryParserLang type, int level);

void DumpEntries(std::string& out, const TIEDictionary& d, TIEDictionaryParserLang type, int level) {
  TIEStrStrEnumerator e;
  bool first = true;
  if (type == ieplJSON) out += '{';
  while (d.GetNext(e)) {
    const std::string key =
        type == ieplXML ? IEDictionaryEscapeXML(e.item->key) : IEDictionaryEscapeQuotes(e.item->key);
    const TObject* value = e.item->value.get();
    switch (type) {
      case ieplJSON:
        if (!first) out += ',';
        out += '"' + key + "\":";
        DumpValue(out, value, type, level);
        break;
      case ieplXML:
        out += '<' + key + '>';
        DumpValue(out, value, type, level);
        out += "</" + key + '>';
        break;
      case ieplStructure:
        out += std::string(size_t(level), ' ') + '"' + key + "\":\r\n";
        DumpValue(out, value, type, level + 2);
        break;
    }
    first = false;
  }
  if (type == ieplJSON) out += '}';
}

void DumpList(std::string& out, const TObjectList& list, TIEDictionaryParserLang type, int level) {
  if (type == ieplJSON) out += '[';
  for (int32_t i = 0; i < list.Count(); ++i) {
    if (type == ieplJSON && i > 0) out += ',';
    DumpValue(out, list.Items(i), type, level);
  }
  if (type == ieplJSON) out += ']';
}

// One structure line: "Kind(" + text + ")".
void StructureLine(std::string& out, int level, const std::string& text) {
  out += std::string(size_t(level), ' ') + text + "\r\n";
}

void DumpStructureValue(std::string& out, const TObject* v, int level) {
  if (const auto* s = dynamic_cast<const TIEDictionaryValueWideString*>(v)) {
    StructureLine(out, level, "TIEDictionaryValueWideString(\"" + IEDictionaryEscapeQuotes(s->value) + "\")");
  } else if (dynamic_cast<const TIEDictionaryValueInteger*>(v)) {
    StructureLine(out, level, "TIEDictionaryValueInteger(" + IEDictionaryValueToString(v) + ")");
  } else if (dynamic_cast<const TIEDictionaryValueDouble*>(v)) {
    StructureLine(out, level, "TIEDictionaryValueDouble(" + IEDictionaryValueToString(v) + ")");
  } else if (dynamic_cast<const TIEDictionaryValueBoolean*>(v)) {
    StructureLine(out, level, "TIEDictionaryValueBoolean(" + IEDictionaryValueToString(v) + ")");
  } else if (const auto* d = dynamic_cast<const TIEDictionary*>(v)) {
    StructureLine(out, level, "TIEDictionary(");
    DumpEntries(out, *d, ieplStructure, level + 2);
    StructureLine(out, level, ")");
  } else if (const auto* l = dynamic_cast<const TObjectList*>(v)) {
    StructureLine(out, level, "TObjectList(");
    DumpList(out, *l, ieplStructure, level + 2);
    StructureLine(out, level, ")");
  } else {
    StructureLine(out, level, "Unknown(" + IEDictClassName(v) + ")");
  }
}

void DumpValue(std::string& out, const TObject* v, TIEDictionaryParserLang type, int level) {
  if (type == ieplStructure) {
    DumpStructureValue(out, v, level);
  } else if (const auto* s = dynamic_cast<const TIEDictionaryValueWideString*>(v)) {
    if (type == ieplJSON)
      out += '"' + IEDictionaryEscapeQuotes(s->value) + '"';
    else
      out += IEDictionaryEscapeXML(s->value);
  } else if (dynamic_cast<const TIEDictionaryValueInteger*>(v) || dynamic_cast<const TIEDictionaryValueDouble*>(v) ||
             dynamic_cast<const TIEDictionaryValueBoolean*>(v)) {
    out += IEDictionaryValueToString(v);
  } else if (const auto* d = dynamic_cast<const TIEDictionary*>(v)) {
    DumpEntries(out, *d, type, level);
  } else if (const auto* l = dynamic_cast<const TObjectList*>(v)) {
    DumpList(out, *l, type, level);
  } else {
    out += IEDictClassName(v);
  }
}

}  // namespace

std::string TIEDictionary::Dump(TIEDictionaryParserLang dumpType) const {
  std::string out;
  DumpEntries(out, *this, dumpType, 0);
  return out;
}
