// The fuzz entries of documents and archives (see entry_points.h).
#include "entry_points_internal.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "components/vevozad_io.h"
#include "io/zip_archive.h"
#include "platform/rtl/streams.h"

namespace fuzzentry {

// An archive from memory: its item list, every item extracted to memory under a small cap, the
// path check of each item, then the component's load of item 0.
void FuzzArchive(const uint8_t* Data, size_t Size) {
  TFuzzStream s(Data, Size);
  TIEZipArchive z;
  bool opened = false;
  Guarded([&] { opened = z.OpenStream(&s, "pw"); });
  if (opened) {
    for (int32_t i = 0; i < z.EntryCount() && i < 64; ++i) {
      (void)IEZipEntryPathIsSafe(z.EntryPath(i));
      (void)(z.EntrySize(i) + z.EntryCreated(i) + z.EntryModified(i));
      TMemoryStream item;
      Guarded([&] { z.ExtractToStream(i, &item, 1 << 20); });
    }
  }
  TFuzzStream again(Data, Size);
  TVevozAdIO io;
  Guarded([&] { io.LoadFromStreamZIP(&again, 0, "pw"); });
}

} // namespace fuzzentry
