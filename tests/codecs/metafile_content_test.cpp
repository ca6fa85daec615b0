// The WMF and EMF content tests: headers built by hand, read from a position after other bytes,
// which the tests keep; what is too short for its header is not recognised.
#include "codecs/metafile_content.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/file_types.h"
#include "io/detect.h"
#include "platform/rtl/streams.h"
#include "support/memory_stream.h"
#include "support/use_codecs.h"
#include "support/wmf_records.h"

namespace {

using pixtest::Emf;
using pixtest::RedRectangleWmf;

// Derives damaged headers from a few good metafiles and runs the content tests on them, first
// directly and then through the general format detection. With and Cut take their vector by value,
// so one good header can serve many cases unchanged. With does not check the range, so the patched
// bytes must lie inside the vector.
std::vector<uint8_t> With(std::vector<uint8_t> b, size_t At, std::initializer_list<uint8_t> Bytes) {
  for (uint8_t v : Bytes) b[At++] = v;
  return b;
}
std::vector<uint8_t> Cut(std::vector<uint8_t> b, size_t Size) {
  b.resize(Size);
  return b;
}

TEST(MetafileContent, RecognisesWmfAndEmfAndKeepsThePosition) {
  const std::vector<uint8_t> plain = RedRectangleWmf(false), placeable = RedRectangleWmf(true), emf = Emf(-1);
  // The cut sizes sit on the limits. A WMF header needs 18 bytes, so 17 fail. The placeable form
  // has 22 bytes in front, which puts the type word at offset 22 and makes 39 one short of 22 + 18
  // = 40. EMF passes at 108 bytes and fails at 107.
  struct TCase {
    const char* What;
    std::vector<uint8_t> Bytes;
    bool Wmf, Emf;
  } cases[] = {
      {"plain WMF", plain, true, false},
      {"placeable WMF", placeable, true, false},
      {"a WMF header alone", Cut(plain, 18), true, false},
      {"a disk metafile (type 2)", With(plain, 0, {2, 0}), false, false},
      {"a placeable disk metafile", With(placeable, 22, {2, 0}), false, false},
      {"a header of 8 words", With(plain, 2, {8, 0}), false, false},
      {"a parameter count", With(plain, 16, {1, 0}), false, false},
      {"a WMF header cut short", Cut(plain, 17), false, false},
      {"a placeable header cut short", Cut(placeable, 39), false, false},
      {"EMF", emf, false, true},
      {"an EMF header alone", Cut(emf, 108), false, true},
      {"an EMF header cut short", Cut(emf, 107), false, false},
      {"another signature", With(emf, 40, {' ', 'E', 'M', 'G'}), false, false},
      {"another record type", With(emf, 0, {2}), false, false},
      {"nothing", {}, false, false},
  };
  // Five leading bytes put the header at a nonzero offset, so a test that reads from or returns to
  // position 0 is caught.
  const std::vector<uint8_t> before = {'a', 'b', 'c', 'd', 'e'};
  for (const TCase& c : cases) {
    std::vector<uint8_t> bytes = before;
    bytes.insert(bytes.end(), c.Bytes.begin(), c.Bytes.end());
    TMemoryStream s;
    pixtest::SetStreamBytes(s, bytes);
    s.SetPosition(int64_t(before.size()));
    EXPECT_EQ(TryWMFStream(&s), c.Wmf) << c.What;
    // TryEMFStream starts wherever TryWMFStream left the stream, so its answer below counts only
    // if this holds.
    EXPECT_EQ(s.Position(), int64_t(before.size())) << c.What;
    EXPECT_EQ(TryEMFStream(&s), c.Emf) << c.What;
    EXPECT_EQ(s.Position(), int64_t(before.size())) << c.What;
  }
}

TEST(MetafileContent, DetectionNamesTheFormat) {
  pixtest::UseCodecs();
  const std::pair<std::vector<uint8_t>, int32_t> cases[] = {
      {RedRectangleWmf(false), iofWMF}, {RedRectangleWmf(true), iofWMF}, {Emf(-1), iofEMF}};
  for (const auto& [bytes, id] : cases) {
    TMemoryStream s;
    pixtest::SetStreamBytes(s, bytes);
    EXPECT_EQ(FindFileFormatFromContent(&s), id);
    EXPECT_EQ(s.Position(), 0);
  }
}

} // namespace
