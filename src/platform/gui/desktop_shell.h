#pragma once
// What the desktop does for files: opening a file with its default application, starting another
// program, the trash, the user's standard folders, the mount point a path lies on, and a progress
// window for long file operations. Qt stays inside the .cpp file.
//
// Programs are started with an argument list, never through a shell. Tests (and headless runs)
// may route every launch to a hook instead of the desktop.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// One launch: OpenPath set for "open with the default application" (Args holds the path), else
// Program started with Args.
struct TIEDesktopLaunch {
  bool OpenPath = false;
  std::string Program;
  std::vector<std::string> Args;
};
using TIEDesktopLaunchHook = std::function<bool(const TIEDesktopLaunch& Launch)>;
// Sets (or, with an empty function, clears) the hook; returns the one it replaces.
TIEDesktopLaunchHook IESetDesktopLaunchHook(TIEDesktopLaunchHook Hook);

// Opens a file or folder with the desktop's default application. False when there is no GUI
// application object or the desktop has nothing to open it with.
bool IEDesktopOpenPath(const std::string& Path);
// Starts Program (looked up in PATH) with Args, detached. False when it cannot be started.
bool IEDesktopStartProgram(const std::string& Program, const std::vector<std::string>& Args);
// Asks the file manager on the session bus (org.freedesktop.FileManager1.ShowItemProperties) to
// show the properties window of the file or folder at Path. False with the reason in Error; when no
// file manager answers (no session bus, no such service) the reason says it is not available on
// this system (platform/gui/desktop_dbus.cpp).
bool IEDesktopShowItemProperties(const std::string& Path, std::string& Error);
// Moves a file or folder to the freedesktop trash; false with the reason in Error.
bool IEDesktopMoveToTrash(const std::string& Path, std::string& Error);

enum TIEDesktopFolder : int { iedkDocuments = 0, iedkPictures, iedkMovies, iedkDesktop, iedkTemp, iedkHome };
// The user's folder of that kind, without a trailing '/'; "" when the desktop names none.
std::string IEDesktopFolderPath(TIEDesktopFolder Folder);

// The mount point whose file system holds Path (an existing path), and whether that file system
// is a network one (NFS, SMB/CIFS, SSHFS, ...). False when Path does not exist.
bool IEDesktopMountRoot(const std::string& Path, std::string& Root, bool& Network);

// A progress window for a file operation, shown only in a widget application; without one Step
// only reports that nobody cancelled. The operation may run on any thread: the window lives on
// the GUI thread and follows Step from its event loop.
class TIEDesktopProgress {
public:
  TIEDesktopProgress(const std::string& Caption, int64_t Total);
  ~TIEDesktopProgress();
  TIEDesktopProgress(const TIEDesktopProgress&) = delete;
  TIEDesktopProgress& operator=(const TIEDesktopProgress&) = delete;
  // Shows Done of Total with Text (the item at work); false once the user cancelled.
  bool Step(int64_t Done, const std::string& Text);

private:
  struct Impl;
  std::unique_ptr<Impl> fImpl;
};
