/*
 * Turns file lists into clipboard text and back, and carries out cut, copy and paste on top of
 * that. Writers go through PutList, which sets one format after another; readers go through
 * IEGetFilesFromClipboard, which looks the formats up by name and hands their bytes to the text
 * parsers. Paste reads the list, lets go of the clipboard and only then starts the shell
 * operation. Each successful IEOpenClipboard has to be matched by IEClipboardClose. No state is
 * kept here between calls.
 */
#include "core/file_clipboard.h"

#include <cstring>

#include "core/file_helpers.h"
#include "core/shell_operations.h"
#include "platform/gui/clipboard.h"
#include "platform/rtl/endian.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/sysutils.h"

namespace {

const char* const kUriList = "text/uri-list";
const char* const kGnomeCopied = "x-special/gnome-copied-files";
const char* const kDropEffect = "Preferred DropEffect";
constexpr uint32_t kDropEffectMove = 2;

// Percent-encodes a path for a file URL: unreserved characters and '/' stay, all other bytes
// (UTF-8 included) become %XX.
std::string EncodePath(const std::string& Path) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // The unsigned type keeps bytes from 0x80 up positive, so both hex lookups below stay within 0
  // to 15: the byte 0xC3 gives 12 and 3, hence "%C3".
  for (unsigned char c : Path) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || std::strchr("-._~/", c))
      out += char(c);
    else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Gives 0 to 15 for either letter case and -1 for anything else; FileUrlToPath tests for the
// negative value before it combines two digits.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The local path of one "file:" URL; false for other URLs and bad escapes.
bool FileUrlToPath(std::string Url, std::string& Path) {
  // IEUriListToFiles splits at '\n' alone, so a line that ended in "\r\n" still carries its '\r'
  // here.
  while (!Url.empty() && (Url.back() == '\r' || Url.back() == ' ' || Url.back() == '\t'))
    Url.pop_back();
  if (Url.size() < 5 || LowerCase(Url.substr(0, 5)) != "file:") return false;
  std::string rest = Url.substr(5);
  if (rest.compare(0, 2, "//") == 0) {
    const size_t slash = rest.find('/', 2);
    if (slash == std::string::npos) return false;
    const std::string host = LowerCase(rest.substr(2, slash - 2));
    if (!host.empty() && host != "localhost") return false;
    rest = rest.substr(slash);
  }
  if (rest.empty() || rest[0] != '/') return false;
  // The cut comes before the decoding, so an encoded "%3F" or "%23" inside a name survives;
  // EncodePath writes '?' and '#' that way.
  const size_t cut = rest.find_first_of("?#");
  if (cut != std::string::npos) rest.resize(cut);
  Path.clear();
  for (size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] != '%') {
      Path += rest[i];
      continue;
    }
    // Two characters must follow the '%': in "/a%2" i is 2 and the size 4, so the URL is refused.
    if (i + 2 >= rest.size()) return false;
    const int hi = HexValue(rest[i + 1]), lo = HexValue(rest[i + 2]);
    if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) return false;
    // "%20" gives 2 * 16 + 0 = 32, a space. Multi-byte UTF-8 characters are rebuilt one byte at a
    // time.
    Path += char(hi * 16 + lo);
    i += 2;
  }
  return true;
}

// Copies the list in order. "/tmp/a//" becomes "/tmp/a", while the root "/" stays as it is because
// the last remaining character is never removed.
std::vector<std::string> Names(const TStrings* Files) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < Files->Count(); ++i) {
    std::string s = Files->Strings(i);
    // A folder given with a trailing delimiter goes on the list by its name alone.
    while (s.size() > 1 && s.back() == '/')
      s.pop_back();
    out.push_back(std::move(s));
  }
  return out;
}

bool PutList(const TStrings* Files, bool Cut) {
  const std::vector<std::string> names = Names(Files);
  const std::string uris = IEFilesToUriList(names);
  const std::string gnome = IEFilesToGnomeCopiedFiles(names, Cut);
  // Both texts are ready by now, so the clipboard is held open only for the calls that fill it.
  if (!IEOpenClipboard()) return false;
  // Emptying comes first so that a drop effect left by an earlier cut cannot make this copy read
  // as a cut. After a failed step the later ones are skipped, but the clipboard is still closed.
  bool ok = IEClipboardEmpty();
  ok = ok && IEClipboardSetData(IERegisterClipboardFormat(kUriList), uris.data(), int64_t(uris.size()));
  ok = ok && IEClipboardSetData(IERegisterClipboardFormat(kGnomeCopied), gnome.data(), int64_t(gnome.size()));
  if (ok && Cut) {
    uint8_t effect[4];
    // The value is stored little-endian, as the bytes 2, 0, 0, 0; IEGetFilesFromClipboard reads it
    // back with IEGetLE32.
    IEPutLE32(effect, kDropEffectMove);
    ok = IEClipboardSetData(IERegisterClipboardFormat(kDropEffect), effect, 4);
  }
  IEClipboardClose();
  return ok;
}

std::string GetText(uint32_t Format) {
  std::vector<uint8_t> data;
  // Format 0 means that no such format was found; it gives an empty text, just as a failed read
  // does.
  if (!Format || !IEClipboardGetData(Format, data)) return {};
  return std::string(data.begin(), data.end());
}

} // namespace

std::string IEFilesToUriList(const std::vector<std::string>& Files) {
  std::string out;
  for (const std::string& f : Files)
    out += "file://" + EncodePath(f) + "\r\n";
  return out;
}

std::vector<std::string> IEUriListToFiles(const std::string& Text) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < Text.size()) {
    size_t end = Text.find('\n', pos);
    // The last line may lack a line break; end then is the text size, and pos moves past it, which
    // ends the loop.
    if (end == std::string::npos) end = Text.size();
    const std::string line = Text.substr(pos, end - pos);
    pos = end + 1;
    if (line.empty() || line[0] == '#') continue;
    std::string path;
    if (FileUrlToPath(line, path)) out.push_back(std::move(path));
  }
  return out;
}

void IEReadDropFileNames(const std::string& UriList, TStrings* Files) {
  if (!Files) return;
  for (const std::string& f : IEUriListToFiles(UriList))
    Files->Add(f);
}

std::string IEFilesToGnomeCopiedFiles(const std::vector<std::string>& Files, bool Cut) {
  std::string out = Cut ? "cut" : "copy";
  for (const std::string& f : Files)
    out += "\nfile://" + EncodePath(f);
  return out;
}

bool IEGnomeCopiedFilesToFiles(const std::string& Text, std::vector<std::string>& Files, bool& IsCut) {
  Files.clear();
  IsCut = false;
  const size_t nl = Text.find('\n');
  // Without a line break nl is npos and the whole text is taken, so a bare "cut" is valid and
  // gives an empty list.
  std::string first = Text.substr(0, nl);
  while (!first.empty() && (first.back() == '\r' || first.back() == ' '))
    first.pop_back();
  if (first != "cut" && first != "copy") return false;
  IsCut = first == "cut";
  if (nl != std::string::npos) Files = IEUriListToFiles(Text.substr(nl + 1));
  return true;
}

bool IECutFilesToClipboard(uintptr_t, const TStrings* Files) {
  if (!Files || Files->Count() == 0) return false;
  return PutList(Files, true);
}

bool IECopyFilesToClipboard(uintptr_t, const TStrings* Files) {
  if (!Files || Files->Count() == 0) return false;
  try {
    return PutList(Files, false);
  } catch (...) {
    // The exception may have come after PutList opened the clipboard, which would otherwise stay
    // open.
    IEClipboardClose();
    return false;
  }
}

bool IEGetFilesFromClipboard(uintptr_t, TStrings* Files, bool& IsCut) {
  // The list is cleared before the clipboard is opened, so a failed open leaves no old names
  // behind.
  if (Files) Files->Clear();
  IsCut = false;
  if (!IEOpenClipboard()) return false;
  std::vector<std::string> names;
  bool found = false;
  bool gnomeCut = false;
  uint32_t uriFormat = 0, gnomeFormat = 0, effectFormat = 0;
  for (const auto& [name, id] : IEGetClipboardFormatNames()) {
    // The first id found for a name is kept. The two MIME names must match exactly; only the drop
    // effect ignores letter case.
    if (name == kUriList && !uriFormat) uriFormat = id;
    if (name == kGnomeCopied && !gnomeFormat) gnomeFormat = id;
    if (SameText(name, kDropEffect) && !effectFormat) effectFormat = id;
  }
  // Read even when a URL list exists, since this text also supplies the cut or copy word that the
  // URL list lacks.
  if (gnomeFormat) {
    std::vector<std::string> gnomeNames;
    if (IEGnomeCopiedFilesToFiles(GetText(gnomeFormat), gnomeNames, gnomeCut)) {
      found = true;
      names = std::move(gnomeNames);
    }
  }
  if (uriFormat) {
    std::vector<std::string> uriNames = IEUriListToFiles(GetText(uriFormat));
    // A URL list with names replaces the copied-files names. An empty one counts only when nothing
    // else was found, so the result can be true with no names at all.
    if (!uriNames.empty() || !found) {
      found = true;
      names = std::move(uriNames);
    }
  }
  // The drop effect speaks for the list when it can be read; else the copied-files word does.
  IsCut = gnomeCut;
  std::vector<uint8_t> effect;
  // A value shorter than 4 bytes is ignored. A readable one overrules the word: "cut" together
  // with an effect of 1 ends as a copy.
  if (effectFormat && IEClipboardGetData(effectFormat, effect) && effect.size() >= 4)
    IsCut = IEGetLE32(effect.data()) == kDropEffectMove;
  IEClipboardClose();
  if (Files)
    for (const std::string& n : names)
      Files->Add(n);
  return found;
}

bool IEClipboardHasFiles(uintptr_t Handle) {
  try {
    bool cut = false;
    return IEGetFilesFromClipboard(Handle, nullptr, cut);
  } catch (...) {
    IEClipboardClose();
    return false;
  }
}

bool IEPasteFilesFromClipboard(uintptr_t Handle, const std::string& DestFolder, bool RenameOnCollision,
                               bool ShowConfirmation, bool ShowProgress, bool VerboseErrors) {
  TStringList files;
  bool cut = false;
  IEGetFilesFromClipboard(Handle, &files, cut);
  // The count decides here rather than the result of the read, which can be true for an empty
  // list.
  if (files.Count() == 0) return false;
  if (!cut)
    return IEShellCopyFiles(Handle, &files, DestFolder, RenameOnCollision, ShowConfirmation, ShowProgress,
                            VerboseErrors);
  bool result = false;
  try {
    result = IEShellMoveFiles(Handle, &files, DestFolder, RenameOnCollision, ShowConfirmation, ShowProgress,
                              VerboseErrors);
  } catch (...) {
    // The list is dropped before the exception goes on, so the same cut cannot be pasted a second
    // time after a move that may be half done.
    if (IEOpenClipboard()) {
      IEClipboardEmpty();
      IEClipboardClose();
    }
    throw;
  }
  // The cut files have gone (or the move was given up): either way the list is spent.
  if (IEOpenClipboard()) {
    IEClipboardEmpty();
    IEClipboardClose();
  }
  return result;
}
