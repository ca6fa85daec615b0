#pragma once
// The system clipboard, in the terms the imaging layer uses: numbered formats, opened for one
// call, emptied and written, read by format.
//
// Formats: CF_DIB (a packed device-independent bitmap) and CF_ENHMETAFILE (read only) are the
// standard ones; any other is registered by name (ids from 0xC000 on; one name, one id, for the
// life of the process). On the desktop a format travels as a MIME type: CF_DIB as "image/bmp"
// (the packed DIB behind a 14-byte BMP file header), CF_ENHMETAFILE as "image/emf" ("image/x-emf"
// is read too), the registered "PNG" as "image/png", every other registered name as a MIME type of
// the same name.
//
// Writing: what is set between IEClipboardEmpty and IEClipboardClose becomes the clipboard's whole
// content at once, when the clipboard is closed. A CF_DIB placed without a "PNG" is offered as
// "image/png" as well (the same pixels, encoded when a reader asks for them), as programs on the
// desktop paste that rather than a BMP; this program's own reads see only what it wrote. Reading looks at the system clipboard (or, after
// IEClipboardEmpty in the same opening, at what was set since).
//
// GUI thread only. Opening needs the application's GUI object and fails at once without it.
#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t CF_DIB = 8;
constexpr uint32_t CF_ENHMETAFILE = 14;

// The id of the format named Name, registered on first use; 0 for an empty name.
uint32_t IERegisterClipboardFormat(const std::string& Name);
// The name of a registered format; "" for standard and unknown ids.
std::string IEGetClipboardFormatName(uint32_t Format);
// The MIME type a format travels as ("" for an unknown id).
std::string IEClipboardFormatMimeType(uint32_t Format);

// True when the application's GUI object exists (without it the clipboard cannot be opened).
bool IEClipboardAvailable();
// False when there is no GUI application object or the clipboard is open already.
bool IEClipboardOpen();
bool IEClipboardIsOpen();
// Places what was set since IEClipboardEmpty (nothing set: an empty clipboard) and closes.
// Closing a clipboard that is not open does nothing.
void IEClipboardClose();
// Starts a new content; False when the clipboard is not open.
bool IEClipboardEmpty();
// Adds one format to the new content (replacing the same format); False when the clipboard is
// not open or was not emptied in this opening, or the format is unknown.
bool IEClipboardSetData(uint32_t Format, const void* Data, int64_t Size);

// The formats on the clipboard, standard ones first; MIME types that are not ours are
// registered under their own names. Empty when there is no GUI application object.
std::vector<uint32_t> IEClipboardFormats();
bool IEClipboardHasFormat(uint32_t Format);
// The bytes of a format (for CF_DIB the packed DIB, file header removed). False when the format
// is absent, empty, or a CF_DIB whose file header does not hold together; Data is then empty.
bool IEClipboardGetData(uint32_t Format, std::vector<uint8_t>& Data);
