#pragma once
// Thumbnails the desktop is asked to make, into the freedesktop thumbnail cache that
// IEReadDesktopThumbnail (shell_images.h) reads: through the org.freedesktop.thumbnails.Thumbnailer1
// service where one runs on the session bus, else through the installed thumbnailers (the
// ".thumbnailer" entries of $XDG_DATA_HOME and $XDG_DATA_DIRS, folder "thumbnailers"), run as their
// Exec line says with an argument list, never through a shell, and killed when they overrun their
// time. Any thread may ask; the call waits for the thumbnail. Qt stays inside the .cpp files.
#include <cstdint>
#include <string>
#include <vector>

// One ".thumbnailer" entry (group [Thumbnailer Entry]).
struct TIEThumbnailerEntry {
  std::string TryExec;                 // a program that must be installed; empty: none asked
  std::vector<std::string> Exec;       // the Exec line split into arguments, field codes kept
  std::vector<std::string> MimeTypes;  // the types it makes thumbnails of
};

// Reads Text as a thumbnailer entry: false when it has no [Thumbnailer Entry] group, no Exec line
// or an Exec line that does not split (an unclosed quote). Lines of other groups are ignored.
bool IEParseThumbnailerEntry(const std::string& Text, TIEThumbnailerEntry& Entry);
// An Exec value split into arguments by the desktop-entry rules: blanks separate, double quotes
// group (a backslash in them keeps the next of '"', '`', '$', '\\'). False for an unclosed quote.
bool IESplitExecLine(const std::string& Line, std::vector<std::string>& Args);
// The arguments with their field codes replaced: %i the input path, %u its URI, %o the output
// path, %s the size, %% a percent sign; other codes are dropped.
std::vector<std::string> IEExpandThumbnailerArgs(const std::vector<std::string>& Exec, const std::string& Input,
                                                 const std::string& Uri, const std::string& Output, int32_t Size);

// The cache folder a thumbnail of Size pixels belongs in: "normal" up to 128, "large" up to 256,
// "x-large" up to 512, else "xx-large"; Size its edge.
std::string IEThumbnailFlavor(int32_t Size, int32_t& FlavorSize);

// Has the desktop make FileName's thumbnail for a box of Width x Height into the cache (in the
// folder of IEThumbnailFlavor of the larger side), waiting at most TimeoutMs. True when the cache
// holds a thumbnail of the file as it is now.
bool IEMakeDesktopThumbnail(const std::string& FileName, int32_t Width, int32_t Height, int32_t TimeoutMs);

// The thumbnailer service on the session bus asked to make Uri's thumbnail (of MIME type Mime) in
// Flavor; true when it took the request (platform/gui/desktop_dbus.cpp; false without a bus or a
// service).
bool IEDesktopQueueThumbnail(const std::string& Uri, const std::string& Mime, const std::string& Flavor);
