/*
 * Keeps a settings file in memory as sections of lines and writes it back with its comments, blank
 * lines and order preserved. The constructor loads and parses the file. Readers then search the
 * parsed lines and fall back to the caller's default, while writers change the lines and set
 * fModified. Nothing reaches the disk until UpdateFile runs, at the latest from the destructor,
 * and it writes only when something changed. A failed load leaves the object empty but blocks
 * saving, so the unread file is not overwritten.
 */
#include "platform/rtl/ini_file.h"

#include "platform/rtl/errors.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/sysutils.h"

namespace {

// Settings files are small; anything bigger is not one of ours and is left alone.
constexpr int64_t kMaxIniFileSize = 64LL * 1024 * 1024;

// The cast matters: where char is signed, the bytes of UTF-8 letters are negative and would count
// as blanks.
bool IsBlank(char c) {
  return static_cast<unsigned char>(c) <= ' ';
}

bool HasOuterBlanks(const std::string& s) {
  return !s.empty() && (IsBlank(s.front()) || IsBlank(s.back()));
}

bool HasLineBreak(const std::string& s) {
  return s.find_first_of("\r\n") != std::string::npos;
}

// Strips one pair of quotes only, the exact reverse of QuoteIfNeeded. A lone quote character is
// too short to be a pair and stays.
std::string Unquote(const std::string& v) {
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') return v.substr(1, v.size() - 2);
  return v;
}

// Parse trims values, so outer blanks survive a reload only inside quotes. A value that already
// has quotes at both ends gets a second pair: "a" is stored as ""a"", and Unquote gives "a" back.
std::string QuoteIfNeeded(const std::string& v) {
  if (HasOuterBlanks(v) || (v.size() >= 2 && v.front() == '"' && v.back() == '"')) return '"' + v + '"';
  return v;
}

// Refuses names that Parse would read back differently: it ends a name at the first ], so a]b
// would return as a. An empty name passes.
void CheckSectionName(const std::string& section) {
  if (HasLineBreak(section) || HasOuterBlanks(section) || section.find(']') != std::string::npos)
    throw EIEException("Invalid ini section name \"" + section + "\"");
}

// Parse splits at the first = and takes a leading ; or # as a comment, so a key holding these
// would be lost or cut short on the next load.
void CheckKeyName(const std::string& ident) {
  if (ident.empty() || HasLineBreak(ident) || HasOuterBlanks(ident) || ident.find('=') != std::string::npos ||
      ident[0] == '[' || ident[0] == ';' || ident[0] == '#')
    throw EIEException("Invalid ini key name \"" + ident + "\"");
}

} // namespace

TIniFile::TIniFile(const std::string& fileName) : fFileName(fileName) {
  Load();
}

TIniFile::~TIniFile() {
  try {
    UpdateFile();
  } catch (...) {
    // A destructor cannot report; callers that care call UpdateFile themselves.
  }
}

// A missing file is no failure: the object starts empty and the first save creates the file.
void TIniFile::Load() {
  if (!FileExists(fFileName)) {
    // A name that is there but is no file (a folder, a broken device) must not be replaced.
    if (DirectoryExists(fFileName)) {
      fLoadFailed = true;
      fLoadError = "Cannot use \"" + fFileName + "\" as a settings file: it is a folder";
    }
    return;
  }
  try {
    Parse(IEReadFileBytes(fFileName, kMaxIniFileSize));
  } catch (const EIEException& e) {
    // Drops whatever was parsed before the exception, so readers see defaults rather than half a
    // file.
    fPrelude.clear();
    fSections.clear();
    fLoadFailed = true;
    fLoadError = e.what();
  }
}

void TIniFile::Parse(const std::string& data) {
  std::size_t pos = 0;
  if (data.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    fHadBom = true;
    pos = 3;
  }
  TIniSection* current = nullptr;
  while (pos < data.size()) {
    std::size_t end = data.find_first_of("\r\n", pos);
    if (end == std::string::npos) end = data.size();
    const std::string line = data.substr(pos, end - pos);
    pos = end;
    // Steps over one line end, counting \r\n as one; \r or \n alone also ends a line. A line end
    // at the very end of the data adds no empty last line.
    if (pos < data.size())
      pos += (data[pos] == '\r' && pos + 1 < data.size() && data[pos + 1] == '\n') ? 2 : 1;

    const std::string t = Trim(line);
    const std::size_t close = t.find(']');
    if (!t.empty() && t[0] == '[' && close != std::string::npos) {
      // Repeated sections merge into the first, so every value stays reachable.
      const std::string name = Trim(t.substr(1, close - 1));
      // Set again after each push_back, which may move the sections and leave an older pointer
      // dangling.
      current = FindSection(name);
      if (!current) {
        fSections.push_back(TIniSection{name, {}});
        current = &fSections.back();
      }
      continue;
    }
    TIniLine entry;
    const std::size_t eq = line.find('=');
    // Lines ahead of the first section are never entries, even with an =; they go to fPrelude,
    // where no lookup finds them.
    if (!t.empty() && t[0] != ';' && t[0] != '#' && eq != std::string::npos && current) {
      entry.fIsEntry = true;
      entry.fKey = Trim(line.substr(0, eq));
      // Split at the first =, so url=a=b gives the key url and the value a=b. Quotes stay in
      // fValue, so that saving writes them back; the readers remove them.
      entry.fValue = Trim(line.substr(eq + 1));
    } else {
      entry.fRaw = line;
    }
    if (current)
      current->fLines.push_back(std::move(entry));
    else
      fPrelude.push_back(line);
  }
  fModified = false;
}

// Lines end in \n whatever the file used before, and entries lose the blanks around key and value.
std::string TIniFile::Serialize() const {
  std::string out = fHadBom ? "\xEF\xBB\xBF" : "";
  for (const auto& line : fPrelude)
    out += line + '\n';
  for (const auto& section : fSections) {
    out += '[' + section.fName + "]\n";
    for (const auto& line : section.fLines)
      out += (line.fIsEntry ? line.fKey + '=' + line.fValue : line.fRaw) + '\n';
  }
  return out;
}

void TIniFile::UpdateFile() {
  if (!fModified) return;
  // Raised only when there are changes to save, so merely reading after a failed load stays
  // silent.
  if (fLoadFailed) throw EIEException(fLoadError + "; the file was not overwritten");
  IEWriteFileAtomic(fFileName, Serialize());
  // Cleared only after the write succeeded; if it throws, a later call tries again.
  fModified = false;
}

const TIniFile::TIniSection* TIniFile::FindSection(const std::string& section) const {
  for (const auto& s : fSections)
    if (SameText(s.fName, section)) return &s;
  return nullptr;
}

TIniFile::TIniSection* TIniFile::FindSection(const std::string& section) {
  for (auto& s : fSections)
    if (SameText(s.fName, section)) return &s;
  return nullptr;
}

// The reference holds only until fSections next grows or shrinks.
TIniFile::TIniSection& TIniFile::EnsureSection(const std::string& section) {
  if (TIniSection* s = FindSection(section)) return *s;
  // Keep a blank line between the previous section and the new one.
  if (!fSections.empty()) {
    auto& lines = fSections.back().fLines;
    if (lines.empty() || lines.back().fIsEntry || !Trim(lines.back().fRaw).empty())
      lines.push_back(TIniLine{});
  }
  fSections.push_back(TIniSection{section, {}});
  fModified = true;
  return fSections.back();
}

// The first of several equal keys wins, ignoring case; WriteString changes that same one.
const TIniFile::TIniLine* TIniFile::FindEntry(const std::string& section, const std::string& ident) const {
  const TIniSection* s = FindSection(section);
  if (!s) return nullptr;
  for (const auto& line : s->fLines)
    if (line.fIsEntry && SameText(line.fKey, ident)) return &line;
  return nullptr;
}

std::string TIniFile::ReadString(const std::string& section, const std::string& ident,
                                 const std::string& def) const {
  const TIniLine* line = FindEntry(section, ident);
  return line ? Unquote(line->fValue) : def;
}

void TIniFile::WriteString(const std::string& section, const std::string& ident, const std::string& value) {
  // All checks come before EnsureSection, so a refused write leaves no empty section behind.
  CheckSectionName(section);
  CheckKeyName(ident);
  if (HasLineBreak(value)) throw EIEException("Cannot store a line break in the ini value \"" + ident + "\"");
  const std::string stored = QuoteIfNeeded(value);
  TIniSection& s = EnsureSection(section);
  for (auto& line : s.fLines) {
    if (line.fIsEntry && SameText(line.fKey, ident)) {
      if (line.fValue != stored) {
        line.fValue = stored;
        fModified = true;
      }
      return;
    }
  }
  // A new key goes right after the section's last key; in a section without keys, ahead of
  // its trailing blank lines.
  std::size_t at = s.fLines.size();
  // With the lines k=1, a comment and a blank, this stops at 1 and the new key lands directly
  // under k=1. Reaching 0 means the section has no key; a comment followed by a blank then gives
  // 1, below the comment.
  while (at > 0 && !s.fLines[at - 1].fIsEntry)
    --at;
  if (at == 0) {
    at = s.fLines.size();
    while (at > 0 && Trim(s.fLines[at - 1].fRaw).empty())
      --at;
  }
  TIniLine entry;
  entry.fIsEntry = true;
  entry.fKey = ident;
  entry.fValue = stored;
  s.fLines.insert(s.fLines.begin() + static_cast<std::ptrdiff_t>(at), std::move(entry));
  fModified = true;
}

int32_t TIniFile::ReadInteger(const std::string& section, const std::string& ident, int32_t def) const {
  const TIniLine* line = FindEntry(section, ident);
  return line ? StrToIntDef(Unquote(line->fValue), def) : def;
}

void TIniFile::WriteInteger(const std::string& section, const std::string& ident, int32_t value) {
  WriteString(section, ident, IntToStr(value));
}

// Any nonzero number counts as true; a word such as yes is not a number and gives def.
bool TIniFile::ReadBool(const std::string& section, const std::string& ident, bool def) const {
  return ReadInteger(section, ident, def ? 1 : 0) != 0;
}

void TIniFile::WriteBool(const std::string& section, const std::string& ident, bool value) {
  WriteString(section, ident, value ? "1" : "0");
}

double TIniFile::ReadFloat(const std::string& section, const std::string& ident, double def) const {
  const TIniLine* line = FindEntry(section, ident);
  return line ? StrToFloatDef(Unquote(line->fValue), def) : def;
}

void TIniFile::WriteFloat(const std::string& section, const std::string& ident, double value) {
  WriteString(section, ident, FloatToStr(value));
}

void TIniFile::ReadSection(const std::string& section, TStrings& strings) const {
  strings.BeginUpdate();
  strings.Clear();
  if (const TIniSection* s = FindSection(section))
    for (const auto& line : s->fLines)
      if (line.fIsEntry) strings.Add(line.fKey);
  strings.EndUpdate();
}

void TIniFile::ReadSections(TStrings& strings) const {
  strings.BeginUpdate();
  strings.Clear();
  for (const auto& s : fSections)
    strings.Add(s.fName);
  strings.EndUpdate();
}

// Values come without their stored quotes, and repeated keys are listed each time they occur.
void TIniFile::ReadSectionValues(const std::string& section, TStrings& strings) const {
  strings.BeginUpdate();
  strings.Clear();
  if (const TIniSection* s = FindSection(section))
    for (const auto& line : s->fLines)
      if (line.fIsEntry) strings.Add(line.fKey + '=' + Unquote(line.fValue));
  strings.EndUpdate();
}

bool TIniFile::SectionExists(const std::string& section) const {
  return FindSection(section) != nullptr;
}

bool TIniFile::ValueExists(const std::string& section, const std::string& ident) const {
  return FindEntry(section, ident) != nullptr;
}

// Removes every duplicate of the key; otherwise a later one would surface as its value.
void TIniFile::DeleteKey(const std::string& section, const std::string& ident) {
  TIniSection* s = FindSection(section);
  if (!s) return;
  const auto before = s->fLines.size();
  std::erase_if(s->fLines, [&](const TIniLine& line) { return line.fIsEntry && SameText(line.fKey, ident); });
  if (s->fLines.size() != before) fModified = true;
}

// The section's comments and blank lines go with it.
void TIniFile::EraseSection(const std::string& section) {
  const auto before = fSections.size();
  std::erase_if(fSections, [&](const TIniSection& s) { return SameText(s.fName, section); });
  if (fSections.size() != before) fModified = true;
}
