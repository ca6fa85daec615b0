#pragma once
// What the I/O components share when they load from an address: the download into memory through
// the global proxy settings, and the format of what came.
#include <cstdint>
#include <functional>
#include <string>

#include "core/progress.h"

class TObject;
class TMemoryStream;
class TStream;

// Downloads URL into Data (at its position). False with the reason in Why on any failure.
bool IEDownloadForLoading(const std::string& URL, TMemoryStream& Data, const TIEProgressEvent& OnProgress,
                          TObject* Sender, const std::function<bool()>& Stop, std::string& Why);
// The format of downloaded data: from the content, else from the address's extension (its query
// and fragment left out); iofUnknown when neither tells. Data is left at position 0.
int32_t IEDownloadedFormat(TStream* Data, const std::string& URL);
