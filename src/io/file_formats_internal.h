#pragma once
// Pieces shared by the registry's source files; not for other callers.
#include <string>
#include <vector>

#include "io/file_formats.h"

// The procedures of a built-in row until its codec installs its own: they fail, naming the format.
struct IEPlaceholderReader {
  std::string FullName;
  void operator()(TStream* Stream, TIEBitmap* Bitmap, TIOParams* IOParams, TProgressRec& Progress,
                  bool Preview) const;
};
struct IEPlaceholderWriter {
  std::string FullName;
  void operator()(TStream* Stream, TIEBitmap* Bitmap, TIOParams* IOParams, TProgressRec& Progress) const;
};

// The extensions of the camera RAW row (id 20).
extern const char* const IECameraRawExtensionList;

// Appends the built-in rows in table order.
void IEAppendBuiltInFormats();

// The extensions of an entry as lookups see them (id 99: the current system list), upper case.
std::string IEEntryExtensions(const TIEFileFormatInfo* Info);
// Splits a ";"-separated list; empty items are dropped.
std::vector<std::string> IESplitExtensions(const std::string& List);
