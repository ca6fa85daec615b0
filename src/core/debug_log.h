#pragma once
// The small debug log of the printing and rendering paths.
#include <string>

// The debug log. The file is named by the I/O component's class-wide print log setting; setting a
// non-empty name creates (truncates) the file. With no name DebugLogWrite touches no file.
void IESetDebugLogFile(const std::string& FileName);
std::string IEDebugLogFile();
// Appends "date time : Msg". Raises EIEException when the file cannot be opened or written.
void DebugLogWrite(const std::string& Msg);
