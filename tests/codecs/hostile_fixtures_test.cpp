// The hostile fixtures of tests/data/codecs, each named after its fault: every reader refuses
// them cleanly (under the sanitizers: no overflow, no allocation the file cannot justify), with
// the global pixel limit off as well as at its default, directly and through the I/O component.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/mask.h"
#include "codec_test_fixture.h"
#include "codecs/bmp.h"
#include "codecs/ico.h"
#include "codecs/pnm.h"
#include "core/settings.h"
#include "io/io_params.h"
#include "components/vevozad_io.h"
#include "platform/rtl/streams.h"
#include "support/temp_files.h"

namespace {

using namespace pixtest;

const std::string kFixtures = std::string(PIXMORA_TESTS_DIR) + "/data/codecs/";

using TReader = std::function<void(TStream*, TIEBitmap*, TIOParams*, TProgressRec&)>;

struct TFixture {
  std::string File;
  TReader Read;
};

const std::vector<TFixture>& Fixtures() {
  static const std::vector<TFixture> all = {
      // 2^31-1 x 2^31-1 at 32 bits in 70 bytes: the row length times the height passes 2^63.
      {"bmp-size-product-overflow.bmp", [](TStream* S, TIEBitmap* B, TIOParams* P,
                                           TProgressRec& R) { ReadBMPStream(S, B, P, {.Progress = &R}); }},
      // One 32-bit entry of 2^31-1 x 2^30-1 in 126 bytes: colour rows and mask past 2^63.
      {"ico-entry-size-overflow.ico", [](TStream* S, TIEBitmap* B, TIOParams* P,
                                         TProgressRec& R) { ReadICOStream(S, B, P, {.Progress = &R}); }},
      // 16-bit PPM of 2^31-1 x 2^31-1: six bytes a pixel pass 2^63 when no pixel limit stops it.
      {"pnm-size-product-overflow.ppm",
       [](TStream* S, TIEBitmap* B, TIOParams* P, TProgressRec& R) { ReadPXMStream(S, B, P, R, false); }},
  };
  return all;
}

class HostileFixtures : public TCodecTest {
protected:
  HostileFixtures() : TCodecTest("pixmora-hostile") {}
};

TEST_F(HostileFixtures, EveryReaderRefusesThemCleanly) {
  const int64_t defaultLimit = GetGlobalSettings()->MaxImagePixels();
  for (const TFixture& f : Fixtures()) {
    const TBytes data = ReadFileBytes(kFixtures + f.File);
    ASSERT_FALSE(data.empty()) << f.File;
    for (const int64_t limit : {int64_t(0), defaultLimit}) {
      SCOPED_TRACE(f.File + ", pixel limit " + std::to_string(limit));
      GetGlobalSettings()->SetMaxImagePixels(limit);
      TMemoryStream s;
      s.Write(data.data(), int64_t(data.size()));
      s.SetPosition(0);
      TIEBitmap b;
      TIOParams p;
      bool aborting = false;
      TProgressRec rec;
      rec.Aborting = &aborting;
      f.Read(&s, &b, &p, rec);
      EXPECT_TRUE(aborting);
      EXPECT_TRUE(b.IsEmpty());
    }
  }
}

TEST_F(HostileFixtures, TheComponentReportsAFailedLoad) {
  GetGlobalSettings()->SetMaxImagePixels(0);
  for (const TFixture& f : Fixtures()) {
    SCOPED_TRACE(f.File);
    TIEBitmap b;
    auto io = TVevozAdIO::CreateFromBitmap(&b);
    EXPECT_FALSE(io->LoadFromFile(kFixtures + f.File));
    EXPECT_TRUE(io->Aborting());
  }
}

} // namespace
