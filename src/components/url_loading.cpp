/*
 * Downloads an address into memory and names the format of the data, trying the content before the
 * file name in the address.
 */
#include "components/url_loading.h"

#include "core/url_download.h"
#include "io/detect.h"
#include "io/file_formats.h"
#include "platform/rtl/streams.h"

bool IEDownloadForLoading(const std::string& URL, TMemoryStream& Data, const TIEProgressEvent& OnProgress,
                          TObject* Sender, const std::function<bool()>& Stop, std::string& Why) {
  // The suggested extension is not used: the data and the address tell the format.
  std::string extension;
  return IEDownloadURLWithSettings(URL, &Data, OnProgress, Sender, Stop, extension, Why);
}

int32_t IEDownloadedFormat(TStream* Data, const std::string& URL) {
  Data->SetPosition(0);
  int32_t id = FindFileFormatFromContent(Data);
  Data->SetPosition(0);
  // Cut at the first ? or #: pic.png?w=5 is looked up as pic.png. With neither, the whole URL is
  // used.
  if (id == iofUnknown) id = IEFileTypeOfFileName(URL.substr(0, URL.find_first_of("?#")));
  return id;
}
