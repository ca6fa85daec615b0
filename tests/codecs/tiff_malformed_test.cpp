// The malformed TIFF samples (fuzzer findings, truncated files, corrupt headers, decompression
// bombs): every entry point of the reader fails cleanly or decodes partly, under the sanitizers,
// with the pixel limit at its default and low.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/mask.h"
#include "codecs/codecs_register.h"
#include "codecs/tiff.h"
#include "core/settings.h"
#include "io/file_formats.h"
#include "io/io_params.h"
#include "platform/rtl/streams.h"
#include "support/temp_files.h"

namespace {

using namespace pixtest;
namespace fs = std::filesystem;

TEST(TIFFMalformed, EveryEntryPointFailsCleanly) {
  RegisterFileFormats();
  IERegisterCodecs();
  const fs::path root = fs::path(PIXMORA_TESTS_DIR) / "data" / "samples" / "malformed" / "tiff";
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  ASSERT_GE(files.size(), 40u);
  const int64_t saved = GetGlobalSettings()->MaxImagePixels();
  int32_t failed = 0;
  for (const int64_t limit : {saved, int64_t(1) << 22}) {
    GetGlobalSettings()->SetMaxImagePixels(limit);
    for (const fs::path& f : files) {
      SCOPED_TRACE(f.filename().string());
      const TBytes bytes = ReadFileBytes(f);
      TMemoryStream s;
      s.WriteBuffer(bytes.data(), int64_t(bytes.size()));
      for (const bool preview : {false, true}) {
        s.SetPosition(0);
        TIEBitmap b;
        TIOParams p;
        bool aborting = false;
        TProgressRec progress;
        progress.Aborting = &aborting;
        EXPECT_NO_THROW(IETiffRegistryRead(&s, &b, &p, progress, preview));
        if (!preview && aborting) ++failed;
      }
      // Several pages, sub-directories, tiles: the other reading options.
      s.SetPosition(0);
      TIOParams p;
      p.SetTIFF_ImageIndex(1);
      p.SetTIFF_SubIndex(0);
      p.SetTIFF_GetTile(1);
      p.SetNativePixelFormat(true);
      TIEBitmap b;
      bool aborting = false;
      TProgressRec progress;
      progress.Aborting = &aborting;
      EXPECT_NO_THROW(ReadTIFFStream(&s, &b, &p, {.Progress = &progress, .TranslateBase = true}));
      s.SetPosition(3);
      const int32_t pages = GetTIFFImageCount(&s);
      EXPECT_GE(pages, 0);
      EXPECT_EQ(s.Position(), 3);
      s.SetPosition(0);
      TryTIFFStream(&s);
      TryTIFFRawStream(&s);
      TryHDPStream(&s);
      EXPECT_EQ(s.Position(), 0);
    }
  }
  GetGlobalSettings()->SetMaxImagePixels(saved);
  // Most of them are refused.
  EXPECT_GT(failed, int32_t(files.size()));
}

} // namespace
