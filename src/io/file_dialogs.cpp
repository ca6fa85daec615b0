/*
 * Shows the open and save dialogs and turns the user's choice into a file name. Both prompts fill
 * their dialog through the same preparation step, then pick the starting filter item, run the
 * dialog and return an empty string on cancel. The open side can return several names; the save
 * side completes the extension.
 */
#include "io/file_dialogs.h"

#include "bitmap/canvas_helpers.h"
#include "io/file_formats.h"
#include "platform/gui/dialogs.h"
#include "platform/rtl/string_list.h"

namespace {

TOpenOptions OptionsFromBits(uint32_t Bits) {
  TOpenOptions o;
  // Bit i stands for the option with ordinal i, so Bits = 5 includes options 0 and 2.
  for (int i = 0; i < 32; ++i)
    if (Bits & (1u << i)) o.Include(TOpenOption(i));
  return o;
}

// Name part and folder part of a path.
void SplitPath(const std::string& Path, std::string& Folder, std::string& Name) {
  const size_t slash = Path.find_last_of('/');
  // The folder keeps its trailing slash: "/a/b.png" splits into "/a/" and "b.png".
  Folder = slash == std::string::npos ? std::string() : Path.substr(0, slash + 1);
  Name = slash == std::string::npos ? Path : Path.substr(slash + 1);
}
std::string ExtensionOf(const std::string& Path) {
  std::string folder, name;
  SplitPath(Path, folder, name);
  // Searching the name alone keeps a dot in a folder out of it: "a.b/c" has no extension, while
  // "x.tar.gz" gives ".gz".
  const size_t dot = name.find_last_of('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

void PrepareFileDialog(TOpenDialog& D, const std::string& Filter, const std::string& Title,
                       const std::string& InitialDir, const std::string& DefaultFileName, uint32_t Options) {
  if (!DefaultFileName.empty()) {
    std::string folder, name;
    SplitPath(DefaultFileName, folder, name);
    D.FileName = name;
    // A folder inside the default name wins over InitialDir.
    D.InitialDir = folder.empty() ? InitialDir : folder;
  } else {
    D.InitialDir = InitialDir;
  }
  D.Options = OptionsFromBits(Options);
  D.Filter = Filter;
  if (!Title.empty()) D.Title = Title;
}

} // namespace

int32_t IEFilterIndexOfFileType(const std::string& Filter, int32_t FileType, bool Plain) {
  const std::string ext =
      IEGetFileFormatExtensionCount(FileType) > 0 ? IEGetFileFormatExtension(FileType, 0) : "";
  // Stops here so that a bare "." is not looked up.
  if (ext.empty()) return 0;
  return IEFindFilterIndex(Filter, "." + ext, Plain, true);
}

std::string IEPromptForOpenFile(const std::string& Filter, const std::string& Title,
                                const std::string& InitialDir, const std::string& DefaultFileName,
                                int32_t FilterIndex, int32_t FileType, uint32_t Options, TStrings* Files) {
  TOpenDialog dialog;
  PrepareFileDialog(dialog, Filter, Title, InitialDir, DefaultFileName, Options);
  dialog.FilterIndex = FileType < 0 ? FilterIndex : IEFilterIndexOfFileType(Filter, FileType, false);
  if (!dialog.Execute()) return std::string();
  // The caller's list is cleared only after the dialog was confirmed, so a cancel leaves it as it
  // was.
  if (Files) {
    Files->Clear();
    for (const std::string& f : dialog.Files)
      Files->Add(f);
    return dialog.FileName;
  }
  if (dialog.Options.Contains(ofAllowMultiSelect)) {
    std::string all;
    for (const std::string& f : dialog.Files)
      all += (all.empty() ? "" : "|") + f;
    return all;
  }
  return dialog.FileName;
}

std::string IEPromptForSaveFile(const std::string& Filter, const std::string& Title,
                                const std::string& InitialDir, const std::string& DefaultFileName,
                                int32_t FilterIndex, int32_t FileType, uint32_t Options) {
  TSaveDialog dialog;
  PrepareFileDialog(dialog, Filter, Title, InitialDir, DefaultFileName, Options);
  // The default name's extension outranks FileType, and FileType outranks FilterIndex, which
  // counts only when the other two are absent.
  if (!DefaultFileName.empty())
    dialog.FilterIndex = IEFindFilterIndex(Filter, ExtensionOf(DefaultFileName), true, false);
  else if (FileType < 0)
    dialog.FilterIndex = FilterIndex;
  else
    dialog.FilterIndex = IEFilterIndexOfFileType(Filter, FileType, true);
  if (!dialog.Execute()) return std::string();
  // FilterIndex is read after Execute, so the item chosen in the dialog decides the extension, not
  // the one preset above.
  return IESaveFileNameWithExtension(dialog.FileName, Filter, dialog.FilterIndex);
}
