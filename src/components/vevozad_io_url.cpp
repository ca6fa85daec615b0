/*
 * Downloads an image into memory, settles its format from the data and the address, and passes
 * both to the stream loader; a failed download or an unknown format ends as an aborted load with
 * its reason given.
 */
#include "components/url_loading.h"
#include "components/io_dispatch.h"
#include "components/vevozad_io.h"
#include "platform/rtl/streams.h"

bool TVevozAdIO::LoadFromURL(const std::string& URL) {
  return Dispatch(ieLoadFromURLRetBool, true, [=, this] {
    return fLastError.Recorded([&] {
      SetAborting(false);
      TMemoryStream data;
      DoWorkStart(ieftBeforeLoad);
      std::string why;
      if (!IEDownloadForLoading(URL, data, fOnIntProgress, this, [this] { return Aborting(); }, why)) {
        FailAborted(why);
        return false;
      }
      const int32_t id = IEDownloadedFormat(&data, URL);
      if (id == iofUnknown) {
        FailAborted("The format of \"" + URL + "\" is unknown");
        return false;
      }
      return LoadFromStream(&data, id);
    });
  });
}
