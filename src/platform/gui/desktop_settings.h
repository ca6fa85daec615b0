#pragma once
// Settings of the user's desktop a program may change for its user: the wallpaper, through the
// desktop portal, and the default application of file types, through xdg-mime. Both act for the
// current user alone and never ask for elevated rights. Qt stays inside the .cpp file.
#include <functional>
#include <string>
#include <vector>

// Makes the image file Path the desktop's wallpaper: its file URI goes to the desktop portal's
// Wallpaper.SetWallpaperURI (background, no preview). The portal answers the user's desktop later;
// its answer is not waited for. False with the reason in Error when nobody took the request
// (without a session bus or a portal the reason says it is not available on this system).
bool IESetDesktopWallpaper(const std::string& Path, std::string& Error);
// The call that carries the file URI to the desktop; tests replace it. Sets (an empty function:
// the portal again) and returns the one it replaces.
using TIEWallpaperCall = std::function<bool(const std::string& Uri, std::string& Error)>;
TIEWallpaperCall IESetWallpaperCall(TIEWallpaperCall Call);
// The call to the portal itself (platform/gui/desktop_dbus.cpp), on a session-bus connection of
// its own as the desktop's other services.
bool IEDesktopPortalSetWallpaper(const std::string& Uri, std::string& Error);

// The MIME type the shared MIME database gives a file of each extension (".png"), each type once
// in the order of first appearance; an extension the database does not know gives none.
std::vector<std::string> IEMimeTypesOfExtensions(const std::vector<std::string>& Extensions);

// Makes the desktop entry DesktopFile ("pixmora.desktop") the user's default application of each
// of MimeTypes: "xdg-mime default DesktopFile <type>", one run per type, each waited for. False at
// the first failure with the reason in Error (xdg-mime missing: not available on this system).
bool IESetDefaultApplication(const std::string& DesktopFile, const std::vector<std::string>& MimeTypes,
                             std::string& Error);
