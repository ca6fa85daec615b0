// The fuzz entries of documents and archives (see entry_points.h).
#include "entry_points_internal.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "components/vevozad_io.h"
#include "core/file_types.h"
#include "core/settings.h"
#include "io/io_params.h"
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

// A PDF document as the program opens one: its parameters alone, then its first page and its last
// one rendered at their own size (72 dpi) through the component's load. A locked document asks
// no one for its password, and a lower pixel limit refuses a huge page box before it is rendered.
void FuzzPdf(const uint8_t* Data, size_t Size) {
  constexpr int64_t kMaxPagePixels = int64_t(1) << 20;
  TIEGlobalSettings* g = GetGlobalSettings();
  const int64_t limit = g->MaxImagePixels();
  const bool prompt = g->AutoPromptForPassword();
  g->SetMaxImagePixels(kMaxPagePixels);
  g->SetAutoPromptForPassword(false);
  TVevozAdIO io;
  {
    TFuzzStream s(Data, Size);
    Guarded([&] { io.ParamsFromStream(&s, iofPDF); });
  }
  std::vector<int32_t> pages{0};
  if (io.Params()->ImageCount() > 1) pages.push_back(io.Params()->ImageCount() - 1);
  for (int32_t page : pages) {
    io.Params()->SetImageIndex(page);
    TFuzzStream s(Data, Size);
    Guarded([&] { io.LoadFromStream(&s, iofPDF); });
  }
  g->SetMaxImagePixels(limit);
  g->SetAutoPromptForPassword(prompt);
}

} // namespace fuzzentry
