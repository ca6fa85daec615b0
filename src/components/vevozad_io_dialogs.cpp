// The open and save dialogs of the I/O components: the platform's file dialogs with the filter of
// the registered formats and a preview pane (the file's picture, size and format, the frame to
// open), and in the save dialog the format's options.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>

#include "core/geometry.h"
#include "bitmap/bitmap.h"
#include "io/detect.h"
#include "io/file_formats.h"
#include "io/io_params.h"
#include "components/io_dialog_state.h"
#include "components/vevozad_io.h"
#include "components/vevozad_mio.h"
#include "platform/gui/dialogs.h"

namespace {

// The name a dialog shows for a file type.
std::string FileTypeName(int32_t FileType) {
  if (const TIEFileFormatInfo* info = IEFindFileFormatInfo(FileType)) return info->FullName;
  switch (FileType) {
  case iofAVI: return "AVI Video";
  case iofMPEG: return "MPEG Video";
  case iofWMV: return "Windows Media Video";
  default: return std::string();
  }
}

// "1.5 KB": a file's size as the preview shows it.
std::string SizeText(uintmax_t Bytes) {
  char buf[32];
  if (Bytes < 1024) std::snprintf(buf, sizeof buf, "%ju bytes", Bytes);
  else if (Bytes < 1024 * 1024) std::snprintf(buf, sizeof buf, "%.1f KB", double(Bytes) / 1024);
  else std::snprintf(buf, sizeof buf, "%.1f MB", double(Bytes) / (1024.0 * 1024));
  return buf;
}

// The preview pane's maker (run by the pane on a background worker): frame Frame of a file loaded
// by an I/O component of its own, reduced to the pane's size (the readers that can decode smaller
// or take an embedded thumbnail do so; the rest is shrunk after); the text gives the picture's
// size in the file and its depth, the format and the file's size, and the frame for files of
// several. The frame count of the file shown last is kept (counting a video's frames takes time).
TIEFilePreviewMaker PreviewMaker() {
  struct TCount {
    std::mutex Lock;
    std::string File;
    int32_t Frames = 1;
  };
  auto count = std::make_shared<TCount>();
  return [count](const std::string& FileName, int32_t Frame, TIEFilePreview& P) {
    int32_t frames = 1;
    {
      std::lock_guard<std::mutex> hold(count->Lock);
      if (count->File != FileName) {
        count->File = FileName;
        count->Frames = std::max(1, IEFileImageCount(FileName));
      }
      frames = count->Frames;
    }
    TVevozAdIO io;
    io.Params()->SetImageIndex(std::clamp(Frame, 0, frames - 1));
    io.Params()->OptimizeLoadingParams(kIEFilePreviewSide, kIEFilePreviewSide, true);
    bool loaded = false;
    try {
      loaded = io.LoadFromFile(FileName);
    } catch (const std::exception&) {
      loaded = false;
    }
    if (!loaded) {
      P.Text = io.LastError();
      return false;
    }
    TIEBitmap picture;
    picture.Assign(io.IEBitmap());
    if (picture.PixelFormat() != ie24RGB) picture.SetPixelFormat(ie24RGB);
    const TIOParams* p = io.Params();
    // The size in the file (a reader that decoded smaller or gave a thumbnail tells it apart).
    const int32_t fileWidth = p->OriginalWidth() > 0 ? p->OriginalWidth() : picture.Width();
    const int32_t fileHeight = p->OriginalHeight() > 0 ? p->OriginalHeight() : picture.Height();
    if (picture.Width() > kIEFilePreviewSide || picture.Height() > kIEFilePreviewSide) {
      int32_t w = 0, h = 0;
      IEFitSizeInBox(picture.Width(), picture.Height(), kIEFilePreviewSide, kIEFilePreviewSide, w, h);
      picture.Resample(w, h, rfTriangle, false, false);
    }
    P.Width = picture.Width();
    P.Height = picture.Height();
    P.BGR.resize(size_t(P.Width) * size_t(P.Height) * 3);
    for (int32_t y = 0; y < P.Height; ++y)
      std::copy_n(static_cast<const uint8_t*>(picture.GetScanLine(y)), size_t(P.Width) * 3,
                  &P.BGR[size_t(y) * size_t(P.Width) * 3]);
    P.FrameCount = frames;
    P.Text = std::to_string(fileWidth) + " x " + std::to_string(fileHeight) + " pixels, " +
             std::to_string(p->BitsPerSample() * p->SamplesPerPixel()) + " bit";
    const std::string name = FileTypeName(p->FileType());
    if (!name.empty()) P.Text += "\n" + name;
    std::error_code ec;
    const uintmax_t bytes = std::filesystem::file_size(std::filesystem::u8path(FileName), ec);
    if (!ec) P.Text += "\n" + SizeText(bytes);
    if (P.FrameCount > 1)
      P.Text += "\nFrame " + std::to_string(Frame + 1) + " of " + std::to_string(P.FrameCount);
    const double delay = p->GIF_DelayTime() > 0 ? p->GIF_DelayTime() * 10.0
                         : p->AVI_FrameDelayTime() > 0 ? p->AVI_FrameDelayTime()
                                                       : p->MEDIAFILE_FrameDelayTime();
    P.DelayMs = int32_t(std::clamp(delay, 0.0, 10000.0));
    return true;
  };
}

std::string DialogFilter(bool ForSave, TIEShowFormats ShowFormats, int32_t DefaultFileType,
                         const std::string& ExtendedFilters, const std::string& Filter,
                         int32_t LimitToFileType = iofUnknown) {
  if (!Filter.empty()) return Filter;
  // One format only: its item alone.
  if (LimitToFileType > iofUnknown) {
    const std::string patterns = IEFileTypeExtList(LimitToFileType);
    if (!patterns.empty()) {
      const std::string name = FileTypeName(LimitToFileType);
      return (name.empty() ? patterns : name) + " (" + patterns + ")|" + patterns;
    }
  }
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
                   int32_t FilterIndex, const std::string& Title, const std::string& Filter, bool AlwaysAnimate) {
  D.InitialDir = InitialDir;
  D.FileName = InitialFileName;
  D.Options.Include(ofEnableSizing);
  D.Filter = Filter;
  D.FilterIndex = FilterIndex > 0 ? FilterIndex : 1;
  if (!Title.empty()) D.Title = Title;
  D.Preview = PreviewMaker();
  D.AlwaysAnimate = AlwaysAnimate;
}

// The save dialog: the chosen name ("" when cancelled) and its filter index. Options, when set,
// is the options button's work.
std::string RunSaveDialog(const std::string& InitialDir, const std::string& InitialFileName, int32_t FilterIndex,
                          const std::string& Title, const std::string& Filter, bool AlwaysAnimate,
                          bool OverwritePrompt, int32_t& ChosenFilter,
                          std::function<void(const std::string&, int32_t)> Options = nullptr) {
  TSaveDialog dialog;
  PrepareDialog(dialog, InitialDir, InitialFileName, FilterIndex, Title, Filter, AlwaysAnimate);
  dialog.OnOptions = std::move(Options);
  if (OverwritePrompt) dialog.Options.Include(ofOverwritePrompt);
  if (!dialog.Execute()) return std::string();
  ChosenFilter = dialog.FilterIndex;
  return dialog.FileName;
}

// The save dialog's options button: the save-options pages of the format the name typed so far
// asks for (else the format the dialog is limited to, else its default one), shown by Show.
std::function<void(const std::string&, int32_t)> SaveOptions(int32_t LimitToFileType, int32_t DefaultFileType,
                                                               std::function<void(TPreviewParams)> Show) {
  return [LimitToFileType, DefaultFileType, Show = std::move(Show)](const std::string& Name, int32_t) {
    int32_t type = Name.empty() ? iofUnknown : IEFileTypeOfFileName(Name);
    if (type <= iofUnknown) type = LimitToFileType > iofUnknown ? LimitToFileType : DefaultFileType;
    const TIEFileFormatInfo* info = type > iofUnknown ? IEFindFileFormatInfo(type) : nullptr;
    if (info && !info->DialogPage.Empty()) Show(info->DialogPage);
  };
}

} // namespace

TIEFilePreviewMaker IEFileDialogPreview() { return PreviewMaker(); }

std::string TVevozAdIO::ExecuteOpenDialog(const std::string& InitialDir, const std::string& InitialFileName,
                                          bool AlwaysAnimate, int32_t FilterIndex, const std::string& ExtendedFilters,
                                          const std::string& Title, const std::string& Filter,
                                          int32_t DefaultFileType, int32_t LimitToFileType,
                                          TIEShowFormats ShowFormats) {
  TOpenDialog dialog;
  PrepareDialog(dialog, InitialDir, InitialFileName, FilterIndex, Title,
                DialogFilter(false, ShowFormats, DefaultFileType, ExtendedFilters, Filter, LimitToFileType),
                AlwaysAnimate);
  if (!dialog.Execute()) return std::string();
  fDialogs->LastDialogFilterIndex = dialog.FilterIndex;
  Params()->SetImageIndex(std::max(0, dialog.SelectedFrame));
  return dialog.FileName;
}

std::string TVevozAdIO::ExecuteOpenDialog(const std::string& Title, int32_t DefaultFileType, int32_t LimitToFileType,
                                          bool AlwaysAnimate, TIEShowFormats ShowFormats) {
  return ExecuteOpenDialog(std::string(), std::string(), AlwaysAnimate, 0, std::string(), Title, std::string(),
                           DefaultFileType, LimitToFileType, ShowFormats);
}

std::string TVevozAdIO::ExecuteSaveDialog(const std::string& InitialDir, const std::string& InitialFileName,
                                          bool AlwaysAnimate, int32_t FilterIndex, const std::string& ExtendedFilters,
                                          const std::string& Title, const std::string& Filter,
                                          int32_t DefaultFileType, int32_t LimitToFileType,
                                          TIEShowFormats ShowFormats, bool OverwritePrompt) {
  return RunSaveDialog(InitialDir, InitialFileName, FilterIndex, Title,
                       DialogFilter(true, ShowFormats, DefaultFileType, ExtendedFilters, Filter, LimitToFileType),
                       AlwaysAnimate, OverwritePrompt, fDialogs->LastDialogFilterIndex,
                       SaveOptions(LimitToFileType, DefaultFileType,
                                   [this](TPreviewParams Pages) { DoPreviews(Pages); }));
}

std::string TVevozAdIO::ExecuteSaveDialog(const std::string& Title, int32_t DefaultFileType, int32_t LimitToFileType,
                                          bool AlwaysAnimate, TIEShowFormats ShowFormats, bool OverwritePrompt) {
  return ExecuteSaveDialog(std::string(), std::string(), AlwaysAnimate, 0, std::string(), Title, std::string(),
                           DefaultFileType, LimitToFileType, ShowFormats, OverwritePrompt);
}

// ---- The multi-image component ----

std::string TVevozAdMIO::ExecuteOpenDialog(const std::string& InitialDir, const std::string& InitialFileName,
                                           bool AlwaysAnimate, int32_t FilterIndex, const std::string& ExtendedFilters,
                                           bool MultiSelect, const std::string& Title, const std::string& Filter,
                                           int32_t DefaultFilter, int32_t LimitToFileType, TIEShowFormats ShowFormats) {
  TOpenDialog dialog;
  PrepareDialog(dialog, InitialDir, InitialFileName, FilterIndex, Title,
                DialogFilter(false, ShowFormats, DefaultFilter, ExtendedFilters, Filter, LimitToFileType),
                AlwaysAnimate);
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

std::string TVevozAdMIO::ExecuteSaveDialog(const std::string& InitialDir, const std::string& InitialFileName,
                                           bool AlwaysAnimate, int32_t FilterIndex, const std::string& ExtendedFilters,
                                           const std::string& Title, const std::string& Filter,
                                           int32_t DefaultFilter, int32_t LimitToFileType, bool OverwritePrompt,
                                           TIEShowFormats ShowFormats) {
  // The options button edits the compression of every image about to be saved (image 0's, then
  // copied to the others), on the pages of the format chosen.
  int32_t chosenFilter = 0;
  return RunSaveDialog(InitialDir, InitialFileName, FilterIndex, Title,
                       DialogFilter(true, ShowFormats, DefaultFilter, ExtendedFilters, Filter, LimitToFileType),
                       AlwaysAnimate, OverwritePrompt, chosenFilter,
                       SaveOptions(LimitToFileType, DefaultFilter,
                                   [this](TPreviewParams Pages) { DoPreviews(-7, Pages); }));
}

std::string TVevozAdMIO::ExecuteSaveDialog(const std::string& Title, int32_t DefaultFilter, int32_t LimitToFileType,
                                           bool AlwaysAnimate, bool OverwritePrompt, TIEShowFormats ShowFormats) {
  return ExecuteSaveDialog(std::string(), std::string(), AlwaysAnimate, 0, std::string(), Title, std::string(),
                           DefaultFilter, LimitToFileType, OverwritePrompt, ShowFormats);
}
