// The main window's commands on the file behind the active view (remove, rename, move, set as
// wallpaper) and on the desktop (file associations).
#include <QCoreApplication>
#include <QFileDialog>
#include <QMetaObject>
#include <QPointer>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "app/app_files.h"
#include "app/main_form.h"
#include "app/message_dlg.h"
#include "app/translation.h"
#include "browser/mview.h"
#include "core/shell_operations.h"
#include "platform/gui/desktop_settings.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/safe_save.h"
#include "view/vevozad_view.h"
#include "platform/rtl/sysutils.h"

namespace fs = std::filesystem;

namespace {

// The program's desktop entry, the one the file types are given to.
const char* const kDesktopEntry = "pixmora.desktop";


std::string FolderOf(const std::string& Path) {
  const size_t slash = Path.find_last_of('/');
  if (slash == std::string::npos) return std::string();
  return slash == 0 ? std::string("/") : Path.substr(0, slash);
}

std::string FormatS(const std::string& Fmt, const std::string& Arg) {
  std::string t = Fmt;
  const size_t p = t.find("%s");
  if (p != std::string::npos) t.replace(p, 2, Arg);
  return t;
}

bool PathExists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

// The file a command acts on: a file on disk, named by a full path. A new image's name is no
// path, and a relative name would reach whatever file the working folder holds.
std::string FileOnDisk(const std::string& FileName) {
  if (FileName.empty() || !fs::u8path(FileName).is_absolute())
    throw EIEException(Translate("The image has no file on disk."));
  return FileName;
}

// A path as one argument of a desktop entry's Exec key: quoted, with the characters the quotes do
// not protect escaped, and then escaped once more as the key's string value.
std::string ExecArgument(const std::string& Path) {
  std::string quoted = "\"";
  for (char c : Path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  std::string value;
  for (char c : quoted) {
    if (c == '\\') value += '\\';
    value += c;
  }
  return value;
}

// The desktop gives file types only to an entry it can find among the user's applications. An
// installation that did not put the program's entry there gets it for the current user, its Exec
// key naming this program; the rest of the entry is the one installed beside the program.
void EnsureDesktopEntry() {
  if (!QStandardPaths::locate(QStandardPaths::ApplicationsLocation, QString::fromLatin1(kDesktopEntry))
           .isEmpty())
    return;
  const std::string program = QCoreApplication::applicationFilePath().toStdString();
  if (program.empty() || program.find_first_of("\r\n") != std::string::npos)
    throw EIEException(Translate("The program's desktop entry cannot be written."));
  std::vector<std::string> lines;
  if (!IELoadLines(IEProgramFolder() + kDesktopEntry, lines))
    lines = {"[Desktop Entry]", "Type=Application", "Name=Pixmora", "Terminal=false"};
  bool exec = false;
  for (std::string& l : lines)
    if (l.rfind("Exec=", 0) == 0) {
      l = "Exec=" + ExecArgument(program) + " %F";
      exec = true;
    }
  if (!exec) lines.push_back("Exec=" + ExecArgument(program) + " %F");
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
  if (folder.isEmpty()) throw EIEException(Translate("The program's desktop entry cannot be written."));
  std::error_code ec;
  fs::create_directories(fs::u8path(folder.toStdString()), ec);
  std::string text;
  for (const std::string& l : lines)
    text += l + "\n";
  TIESafeSaveFile file(folder.toStdString() + "/" + kDesktopEntry);
  file.WriteAll(text.data(), int64_t(text.size()));
  file.Commit();
}

} // namespace

void TMainForm::RunFileOperation(
    const std::function<std::unique_ptr<TIEShellOperation>(TIEShellOperation::TDoneEvent)>& Start,
    std::function<void(const TIEShellOperationResult&)> Then) {
  fFileOperation = Start([this, Then = std::move(Then)](const TIEShellOperationResult& Result) {
    // The operation goes with this call: the window's commands are free again.
    const std::unique_ptr<TIEShellOperation> done = std::move(fFileOperation);
    if (fCloseAfterWork) {
      // The window goes: nothing follows the work.
      fCloseAfterWork = false;
      QMetaObject::invokeMethod(this, [this] { close(); }, Qt::QueuedConnection);
      return;
    }
    Guarded([&] { Then(Result); });
  });
}

bool TMainForm::StillShows(const TCloseTabSheet* Page, const std::string& File) const {
  return !fJob && Page && Page == ActivePage() && Page->TheFileName == File;
}

void TMainForm::RemoveFile1Click() {
  ActiveVevozAdView();
  TCloseTabSheet* page = ActivePage();
  const std::string file = FileOnDisk(page->TheFileName);
  if (ShowMessageDlg(FormatS(Translate("Are you sure to remove %s?"), ExtractFileName(file)), mtConfirmation,
                     mbYes | mbCancel) != mrYes)
    return;
  // The neighbours under the current order, while the file is still there.
  const std::string next = GetNextFile(file, fExt, fS.FileListSorting);
  const std::string previous = GetPreviousFile(file, fExt, fS.FileListSorting);
  // For good, not to the trash.
  RunFileOperation(
      [&](TIEShellOperation::TDoneEvent Done) {
        return TIEShellOperation::Start(FO_DELETE, {file}, "", false, false, false, false, false, std::move(Done));
      },
      [this, page = QPointer<TCloseTabSheet>(page), file, next, previous](const TIEShellOperationResult& Result) {
        if (!Result.Succeeded) {
          if (Result.Cancelled) return;
          throw EIEException(FormatS(Translate("Cannot remove %s:"), ExtractFileName(file)) + " " +
                             std::strerror(Result.Error));
        }
        if (!StillShows(page, file)) return;
        // The file is gone: its image has nowhere to be saved to, so nothing asks.
        page->MarkSaved();
        if (ViewType() == gvtTabsView || (next.empty() && previous.empty())) {
          if (IsFullScreen()) SetFullScreen(false);
          page->Close();
          StopSlideshow();
        } else {
          OpenFileInCurrentTab(next.empty() ? previous : next, false, 0, 0, 0, 0);
        }
        if (ViewType() == gvtTreeView && VevozAdMView1) {
          // The strip still shows the removed file: it is filled again, opening nothing.
          const std::string folder = fStripFolder.empty() ? FolderOf(file) : fStripFolder;
          const bool was = fStripSyncing;
          fStripSyncing = true;
          try {
            FillThumbnailStrip(folder);
          } catch (...) {
            fStripSyncing = was;
            throw;
          }
          fStripSyncing = was;
          fStripFolder = folder;
          if (TCloseTabSheet* p = ActivePage()) SyncThumbnailStrip(p->TheFileName);
        }
      });
}

void TMainForm::RenameFile1Click() {
  ActiveVevozAdView();
  const std::string file = FileOnDisk(ActivePage()->TheFileName);
  const fs::path path = fs::u8path(file);
  const std::string ext = path.extension().string();
  std::string answer = path.stem().string();
  if (!InputQuery(Translate("Rename File"), Translate("New file name:"), answer)) return;
  const std::string name = answer + ext;
  // The new name stays in the file's folder: a path or "." and ".." are no names.
  if (!IEIsValidBareFileName(answer) || !IEIsValidBareFileName(name)) {
    ShowMessageDlg(FormatS(Translate("\"%s\" is not a valid file name."), answer), mtError, mbOK);
    return;
  }
  const std::string target = (path.parent_path() / fs::u8path(name)).string();
  const std::string exists = FormatS(Translate("The file %s already exists in the folder."), name);
  if (PathExists(fs::u8path(target))) {
    ShowMessageDlg(exists, mtError, mbOK);
    return;
  }
  // The image is replaced by the renamed file: its changes are asked for first.
  QuerySaveActive([this, file, target, exists] {
    // Never over a file that has come meanwhile.
    RunFileOperation(
        [&](TIEShellOperation::TDoneEvent Done) {
          return TIEShellOperation::StartMoveFile(file, target, false, false, std::move(Done));
        },
        [this, page = QPointer<TCloseTabSheet>(ActivePage()), file, target,
         exists](const TIEShellOperationResult& Result) {
          if (Result.Cancelled) return;
          if (!Result.Succeeded) {
            ShowMessageDlg(Result.Error == EEXIST ? exists
                                                  : FormatS(Translate("Cannot rename %s:"), ExtractFileName(file)) +
                                                        " " + std::strerror(Result.Error),
                           mtError, mbOK);
            return;
          }
          if (StillShows(page, file)) OpenFileInCurrentTab(target, false, 0, 0, 0, 0);
        });
  });
}

std::string TMainForm::ChooseMoveFolder(const std::string& Start) {
  QFileDialog d(this, QString::fromStdString(Translate("Select Output Folder")),
                QString::fromStdString(Start));
  d.setObjectName(QStringLiteral("IEOpenFolderDialog1"));
  d.setFileMode(QFileDialog::Directory);
  d.setOption(QFileDialog::ShowDirsOnly, true);
  d.setOption(QFileDialog::DontUseNativeDialog, true);
  if (IEExecDialog(&d) != QDialog::Accepted || d.selectedFiles().isEmpty()) return std::string();
  return d.selectedFiles().first().toStdString();
}

void TMainForm::MoveFile1Click() {
  ActiveVevozAdView();
  const std::string file = FileOnDisk(ActivePage()->TheFileName);
  const std::string folder = ChooseMoveFolder(FolderOf(file));
  if (folder.empty()) return;
  const fs::path source = fs::u8path(file);
  const fs::path target = fs::u8path(folder) / source.filename();
  std::error_code ec;
  // Moving a file onto itself leaves it where it is.
  if (fs::equivalent(source, target, ec)) return;
  const bool exists = PathExists(target);
  // Only Yes replaces the file that is there, and only by the moved one.
  if (exists &&
      ShowMessageDlg(FormatS(Translate("The file %s already exists in the output folder. Rewrite the file?"),
                             ExtractFileName(file)),
                     mtConfirmation, mbYes | mbCancel) != mrYes)
    return;
  QuerySaveActive([this, target = target.string(), exists, file] {
    // Across file systems the file is copied: the window goes on, and the progress window's Cancel
    // leaves it where it was.
    RunFileOperation(
        [&](TIEShellOperation::TDoneEvent Done) {
          return TIEShellOperation::StartMoveFile(file, target, exists, true, std::move(Done));
        },
        [this, page = QPointer<TCloseTabSheet>(ActivePage()), target, file](const TIEShellOperationResult& Result) {
          if (Result.Cancelled) return;
          if (!Result.Succeeded)
            throw EIEException(
                FormatS(Translate("Cannot move %s:"), ExtractFileName(file)) + " " +
                (Result.Error == EEXIST
                     ? FormatS(Translate("The file %s already exists in the output folder."), ExtractFileName(file))
                     : std::string(std::strerror(Result.Error))));
          if (StillShows(page, file)) OpenFileInCurrentTab(target, false, 0, 0, 0, 0);
        });
  });
}

void TMainForm::SetAsWallpaper1Click() {
  ActiveVevozAdView();
  SetWallpaper(FileOnDisk(ActivePage()->TheFileName));
}

void TMainForm::SetWallpaper(const std::string& FileName) {
  std::string error;
  if (!IESetDesktopWallpaper(FileName, error))
    ShowMessageDlg(Translate("Cannot set the wallpaper:") + "\n" + error, mtError, mbOK);
}

void TMainForm::SetFileAssociations1Click() {
  if (ShowMessageDlg(
          FormatS(Translate("Do you want to set %s as default application for all supported image formats?"),
                  "Pixmora"),
          mtConfirmation, mbYes | mbCancel) != mrYes)
    return;
  // For the current user only: nothing here asks for other rights.
  // The installed list of extensions names the formats; what the program opens besides them (the
  // registry's formats) stays as the desktop has it. Of their MIME types only images are taken.
  TSupportedExtensions listed;
  const std::vector<std::string>& exts =
      listed.LoadFromFile(IEProgramFolder() + "supported-extensions.txt") ? listed.Items() : fExt.Items();
  std::vector<std::string> types;
  for (const std::string& t : IEMimeTypesOfExtensions(exts))
    if (t.rfind("image/", 0) == 0) types.push_back(t);
  // Nothing to give would end in silence: the user learns why.
  if (types.empty())
    throw EIEException(Translate("The desktop's MIME database knows none of the supported extensions."));
  EnsureDesktopEntry();
  std::string error;
  if (!IESetDefaultApplication(kDesktopEntry, types, error))
    ShowMessageDlg(Translate("Cannot set the file associations:") + "\n" + error, mtError, mbOK);
}
