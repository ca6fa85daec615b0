#pragma once
// The places a "drives" listing shows on this desktop: the user's named folders, then the mount
// points of real file systems. Plain C++ (Qt stays inside the .cpp).
#include <string>
#include <vector>

struct TIEDrivePlace {
  std::string Path;          // without a trailing '/', except the root "/"
  bool NamedFolder = false;  // home, desktop or pictures; false for a mount point
};

// Home, desktop and pictures first (each once, only when it exists), then every mounted volume
// that is ready and holds a real file system (not proc, sys, device, tmpfs and the like), in the
// order the system lists them. A path already listed is not listed again.
std::vector<TIEDrivePlace> IEListDrivePlaces();
