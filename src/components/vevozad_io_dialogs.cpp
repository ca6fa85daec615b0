// The open and save dialogs of the I/O components: the platform's file dialogs with the filter of
// the registered formats.
#include <exception>

#include "io/file_formats.h"
#include "components/io_dialog_state.h"
#include "components/vevozad_io.h"
#include "components/vevozad_mio.h"
#include "platform/gui/dialogs.h"

namespace {

std::string DialogFilter(bool ForSave, TIEShowFormats ShowFormats, int32_t DefaultFileType,
                         const std::string& ExtendedFilters, const std::string& Filter) {
  if (!Filter.empty()) return Filter;
  try {
    return IEBuildDialogFilter(ForSave, ShowFormats, DefaultFileType < 0 ? iofUnknown : DefaultFileType,
                               ExtendedFilters);
  } catch (const std::exception&) {
    // Multi-image kinds need a component that may not be there: fall back to single images.
    return IEBuildDialogFilter(ForSave, iesfImagesOnly, DefaultFileType < 0 ? iofUnknown : DefaultFileType,
                               ExtendedFilters);
  }
}

void PrepareDialog(TOpenDialog& D, const std::string& InitialDir, const std::string& InitialFileName,
                   int32_t FilterIndex, const std::string& Title, const std::string& Filter) {
  D.InitialDir = InitialDir;
  D.FileName = InitialFileName;
  D.Options.Include(ofEnableSizing);
  D.Filter = Filter;
  D.FilterIndex = FilterIndex > 0 ? FilterIndex : 1;
  if (!Title.empty()) D.Title = Title;
}

// The save dialog: the chosen name ("" when cancelled) and its filter index.
std::string RunSaveDialog(const std::string& InitialDir, const std::string& InitialFileName, int32_t FilterIndex,
                          const std::string& Title, const std::string& Filter, bool OverwritePrompt,
                          int32_t& ChosenFilter) {
  TSaveDialog dialog;
  PrepareDialog(dialog, InitialDir, InitialFileName, FilterIndex, Title, Filter);
  if (OverwritePrompt) dialog.Options.Include(ofOverwritePrompt);
  if (!dialog.Execute()) return std::string();
  ChosenFilter = dialog.FilterIndex;
  return dialog.FileName;
}

} // namespace

std::string TVevozAdIO::ExecuteOpenDialog(const std::string& InitialDir, const std::string& InitialFileName, bool,
                                          int32_t FilterIndex, const std::string& ExtendedFilters,
                                          const std::string& Title, const std::string& Filter,
                                          int32_t DefaultFileType, int32_t, TIEShowFormats ShowFormats) {
  TOpenDialog dialog;
  PrepareDialog(dialog, InitialDir, InitialFileName, FilterIndex, Title,
                DialogFilter(false, ShowFormats, DefaultFileType, ExtendedFilters, Filter));
  if (!dialog.Execute()) return std::string();
  fDialogs->LastDialogFilterIndex = dialog.FilterIndex;
  // The platform dialog picks no frame: the first.
  Params()->SetImageIndex(0);
  return dialog.FileName;
}

std::string TVevozAdIO::ExecuteOpenDialog(const std::string& Title, int32_t DefaultFileType, int32_t LimitToFileType,
                                          bool AlwaysAnimate, TIEShowFormats ShowFormats) {
  return ExecuteOpenDialog(std::string(), std::string(), AlwaysAnimate, 0, std::string(), Title, std::string(),
                           DefaultFileType, LimitToFileType, ShowFormats);
}

std::string TVevozAdIO::ExecuteSaveDialog(const std::string& InitialDir, const std::string& InitialFileName, bool,
                                          int32_t FilterIndex, const std::string& ExtendedFilters,
                                          const std::string& Title, const std::string& Filter,
                                          int32_t DefaultFileType, int32_t, TIEShowFormats ShowFormats,
                                          bool OverwritePrompt) {
  return RunSaveDialog(InitialDir, InitialFileName, FilterIndex, Title,
                       DialogFilter(true, ShowFormats, DefaultFileType, ExtendedFilters, Filter), OverwritePrompt,
                       fDialogs->LastDialogFilterIndex);
}

std::string TVevozAdIO::ExecuteSaveDialog(const std::string& Title, int32_t DefaultFileType, int32_t LimitToFileType,
                                          bool AlwaysAnimate, TIEShowFormats ShowFormats, bool OverwritePrompt) {
  return ExecuteSaveDialog(std::string(), std::string(), AlwaysAnimate, 0, std::string(), Title, std::string(),
                           DefaultFileType, LimitToFileType, ShowFormats, OverwritePrompt);
}

// ---- The multi-image component ----

std::string TVevozAdMIO::ExecuteOpenDialog(const std::string& InitialDir, const std::string& InitialFileName, bool,
                                           int32_t FilterIndex, const std::string& ExtendedFilters, bool MultiSelect,
                                           const std::string& Title, const std::string& Filter,
                                           int32_t DefaultFilter, int32_t, TIEShowFormats ShowFormats) {
  TOpenDialog dialog;
  PrepareDialog(dialog, InitialDir, InitialFileName, FilterIndex, Title,
                DialogFilter(false, ShowFormats, DefaultFilter, ExtendedFilters, Filter));
  if (MultiSelect) dialog.Options.Include(ofAllowMultiSelect);
  if (!dialog.Execute()) return std::string();
  if (!MultiSelect || dialog.Files.empty()) return dialog.FileName;
  std::string names;
  for (const std::string& f : dialog.Files) names += (names.empty() ? "" : "|") + f;
  return names;
}

std::string TVevozAdMIO::ExecuteOpenDialog(const std::string& Title, int32_t DefaultFilter, int32_t LimitToFileType,
                                           bool AlwaysAnimate, bool MultiSelect, TIEShowFormats ShowFormats) {
  return ExecuteOpenDialog(std::string(), std::string(), AlwaysAnimate, 0, std::string(), MultiSelect, Title,
                           std::string(), DefaultFilter, LimitToFileType, ShowFormats);
}

std::string TVevozAdMIO::ExecuteSaveDialog(const std::string& InitialDir, const std::string& InitialFileName, bool,
                                           int32_t FilterIndex, const std::string& ExtendedFilters,
                                           const std::string& Title, const std::string& Filter,
                                           int32_t DefaultFilter, int32_t, bool OverwritePrompt,
                                           TIEShowFormats ShowFormats) {
  int32_t chosenFilter = 0;
  return RunSaveDialog(InitialDir, InitialFileName, FilterIndex, Title,
                       DialogFilter(true, ShowFormats, DefaultFilter, ExtendedFilters, Filter), OverwritePrompt,
                       chosenFilter);
}

std::string TVevozAdMIO::ExecuteSaveDialog(const std::string& Title, int32_t DefaultFilter, int32_t LimitToFileType,
                                           bool AlwaysAnimate, bool OverwritePrompt, TIEShowFormats ShowFormats) {
  return ExecuteSaveDialog(std::string(), std::string(), AlwaysAnimate, 0, std::string(), Title, std::string(),
                           DefaultFilter, LimitToFileType, OverwritePrompt, ShowFormats);
}
