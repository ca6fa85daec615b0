#pragma once
// What the desktop tells about a file: its type name and display name, and dates written and read
// the way the user's locale shows them. Qt stays inside the .cpp file.
#include <string>

#include "platform/rtl/sysutils.h"

// The desktop's type name of the file (the MIME comment of its extension, such as "JPEG image").
// For an extension the desktop does not know: with UseDefault the upper-case extension and
// " File" ("XYZQ File"), else "".
std::string IEGetFileTypeName(const std::string& FileName, bool UseDefault);
// The name a file manager shows for a path: its last component; a root ("/") as itself.
std::string IEGetShellDisplayName(const std::string& FileName);
// The date (WithTime: date and time) in the locale's short form.
std::string IELocaleDateToStr(TDateTime Value, bool WithTime);
// Reads a date in the locale's short form (or yyyy-mm-dd); false when the text is no date.
bool IELocaleStrToDate(const std::string& Text, TDateTime& Value);
