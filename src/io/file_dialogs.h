#pragma once
// The open and save dialogs of image files: the filter item of a format comes from the format
// registry.
#include <cstdint>
#include <string>

class TStrings;

// The open dialog. FileType >= 0 selects that format's filter item, else FilterIndex does.
// Options are TOpenOptions bits. Returns the chosen name ("" when cancelled); with Files it
// receives every chosen name, else with ofAllowMultiSelect the result joins them with "|".
std::string IEPromptForOpenFile(const std::string& Filter, const std::string& Title,
                                const std::string& InitialDir, const std::string& DefaultFileName,
                                int32_t FilterIndex, int32_t FileType, uint32_t Options, TStrings* Files);
// The save dialog; a chosen name without extension gets that of the chosen filter item.
std::string IEPromptForSaveFile(const std::string& Filter, const std::string& Title,
                                const std::string& InitialDir, const std::string& DefaultFileName,
                                int32_t FilterIndex, int32_t FileType, uint32_t Options);
// The filter item of a file format's first extension; 0 when the format has none.
int32_t IEFilterIndexOfFileType(const std::string& Filter, int32_t FileType, bool Plain);
