#pragma once
// TIniFile: a settings file of [sections] with key=value lines.
//
// The file (UTF-8, a leading byte-order mark is skipped and kept) is read once, when the object
// is made; reads and writes then work on that copy. UpdateFile writes it back when something
// changed, through a temporary file renamed into place, so a failed save never destroys the
// old file; the destructor does the same and swallows errors (call UpdateFile to see them).
// Section and key names compare without case (ASCII). Lines keep their order, comments (';' or
// '#') and blank lines are kept, and a corrupt or binary file loads whatever lines parse.
// Numbers are written with "." as separator; ReadFloat takes "." or ",".
#include <cstdint>
#include <string>
#include <vector>

#include "platform/rtl/object.h"

class TStrings;

class TIniFile : public TObject {
public:
  // Reads `fileName` when it exists. A file that exists but cannot be read (or is larger than
  // a settings file can be) gives an empty copy and makes UpdateFile raise instead of
  // overwriting it.
  explicit TIniFile(const std::string& fileName);
  ~TIniFile() override;

  const std::string& FileName() const { return fFileName; }

  // The value, without one pair of enclosing double quotes; `def` when the key is missing.
  std::string ReadString(const std::string& section, const std::string& ident, const std::string& def) const;
  // Stores a value; one with blanks at an end, or enclosed in quotes, is written quoted so it
  // reads back as given. Raises EIEException for names or values the file cannot hold
  // (line breaks; '=' or a leading '[', ';' or '#' in a key; blanks around a name).
  void WriteString(const std::string& section, const std::string& ident, const std::string& value);
  // Decimal, or hexadecimal with "$" or "0x"; `def` when missing or not a 32-bit number.
  int32_t ReadInteger(const std::string& section, const std::string& ident, int32_t def) const;
  void WriteInteger(const std::string& section, const std::string& ident, int32_t value);
  // True when the integer value is not 0; `def` when missing or not a number.
  bool ReadBool(const std::string& section, const std::string& ident, bool def) const;
  void WriteBool(const std::string& section, const std::string& ident, bool value);
  double ReadFloat(const std::string& section, const std::string& ident, double def) const;
  void WriteFloat(const std::string& section, const std::string& ident, double value);

  // Replace the content of `strings` by the keys of a section / every section name /
  // the "key=value" lines of a section, in file order.
  void ReadSection(const std::string& section, TStrings& strings) const;
  void ReadSections(TStrings& strings) const;
  void ReadSectionValues(const std::string& section, TStrings& strings) const;

  bool SectionExists(const std::string& section) const;
  bool ValueExists(const std::string& section, const std::string& ident) const;
  // Removes every line of the key. Nothing happens when it is missing.
  void DeleteKey(const std::string& section, const std::string& ident);
  // Removes a section with all its lines.
  void EraseSection(const std::string& section);
  // Writes the file when something changed. Raises EIEException naming the file on failure.
  void UpdateFile();

private:
  friend class TRegistry; // keeps keys without values as empty sections

  struct TIniLine {
    bool fIsEntry = false; // key=value; otherwise a comment, blank or unparsed line
    std::string fKey;
    std::string fValue; // as stored in the file (quotes included)
    std::string fRaw;   // the text of a line that is not an entry
  };
  struct TIniSection {
    std::string fName;
    std::vector<TIniLine> fLines;
  };

  void Load();
  void Parse(const std::string& data);
  std::string Serialize() const;
  const TIniSection* FindSection(const std::string& section) const;
  TIniSection* FindSection(const std::string& section);
  TIniSection& EnsureSection(const std::string& section);
  const TIniLine* FindEntry(const std::string& section, const std::string& ident) const;

  std::string fFileName;
  bool fHadBom = false;
  bool fModified = false;
  bool fLoadFailed = false;
  std::string fLoadError;
  std::vector<std::string> fPrelude; // lines before the first section
  std::vector<TIniSection> fSections;
};
