#pragma once
// Lists of files on the clipboard, the way file managers exchange them: "text/uri-list" (file://
// URLs, one a line) and "x-special/gnome-copied-files" ("cut" or "copy", then the URLs); a cut
// also sets "Preferred DropEffect" to the 4-byte value 2 (a move), so programs that read that
// format know it too. Reading takes the URL list (or, without one, the copied-files list) and
// tells a cut by either the copied-files word or a "Preferred DropEffect" of 2 under any letter
// case. GUI thread only; Handle is the window that asks (kept for the callers' sake).
#include <cstdint>
#include <string>
#include <vector>

class TStrings;

// Cut: the list (each name without a trailing '/') marked as moved. Nil or empty: False.
bool IECutFilesToClipboard(uintptr_t Handle, const TStrings* Files);
// Copy: the list alone. Nil or empty: False. Never raises.
bool IECopyFilesToClipboard(uintptr_t Handle, const TStrings* Files);
// True when the clipboard holds a file list; fills Files (when given; cleared first) and IsCut.
bool IEGetFilesFromClipboard(uintptr_t Handle, TStrings* Files, bool& IsCut);
bool IEClipboardHasFiles(uintptr_t Handle);
// Moves cut files into DestFolder (and empties the clipboard afterwards, whatever the move
// gave) or copies copied ones; the flags go to the file operation. No files: False. The operation
// runs on the calling thread and pumps nothing (see IEShellCopyFiles); the folder view pastes
// through its own transfer, in the background.
bool IEPasteFilesFromClipboard(uintptr_t Handle, const std::string& DestFolder, bool RenameOnCollision,
                               bool ShowConfirmation, bool ShowProgress, bool VerboseErrors);

// ---- The formats themselves (plain text in, plain data out; never raise) ----
// "file:///a%20b" lines for local paths (percent-encoded UTF-8), each ended by "\r\n".
std::string IEFilesToUriList(const std::vector<std::string>& Files);
// The local paths of a URL list: comments ("#") and blank lines skipped, "file:" URLs with an
// empty or "localhost" host decoded; other URLs and bad escapes (a "%" not followed by two hex
// digits, an encoded NUL) skipped.
std::vector<std::string> IEUriListToFiles(const std::string& Text);
// Adds the local paths of a dropped or pasted URL list to Files, in order (see IEUriListToFiles).
void IEReadDropFileNames(const std::string& UriList, TStrings* Files);
// "cut\n" or "copy\n" followed by the URLs, one a line (no final line break).
std::string IEFilesToGnomeCopiedFiles(const std::vector<std::string>& Files, bool Cut);
// The paths of such a text and whether its first line says "cut"; false when the first line is
// neither word.
bool IEGnomeCopiedFilesToFiles(const std::string& Text, std::vector<std::string>& Files, bool& IsCut);
