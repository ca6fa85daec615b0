// Password scrambling: round trips over every pixel format (row tails and alpha included), noise
// under another key or algorithm, the keystream against an independent Python reference
// (python3-argon2, python3-cryptography), and no pattern left on a flat image. Argon2id takes about
// a second: the keys are derived once for the whole file.
#include "processing/pixel_scramble.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "platform/rtl/errors.h"
#include "support/image_samples.h"
#include "support/tool_runner.h"

namespace {

using namespace pixtest;

// The lambda runs on the first call only, and later callers get a reference to that same key. The
// case table in AnotherKeyOrAlgorithmGivesNoise stores the address of this key, which works
// because a static outlives every test.
const TIEScrambleKey& PasswordKey() {
  static const TIEScrambleKey key = [] {
    TIEScrambleKey k{};
    IEPasswordToKey("correct horse", k);
    return k;
  }();
  return key;
}

// Sixteen consecutive bytes starting at seed, wrapping past 255: ByteKey(1) passes 1 to 16.
// Neighbouring seeds therefore give different passkeys, and 16 bytes is a length IEPasskeyToKey
// accepts while 15 is refused.
TIEScrambleKey ByteKey(uint8_t seed) {
  std::vector<uint8_t> raw(16);
  for (size_t i = 0; i < raw.size(); ++i)
    raw[i] = uint8_t(seed + i);
  TIEScrambleKey k{};
  IEPasskeyToKey(raw, k);
  return k;
}

// Random pixel bytes in the format, an alpha channel of random bytes when Alpha is set.
std::unique_ptr<TIEBitmap> Random(int32_t w, int32_t h, TIEPixelFormat pf, bool Alpha, uint32_t seed = 7) {
  auto b = std::make_unique<TIEBitmap>(w, h, pf);
  std::mt19937 rng(seed);
  FillPixelBytes(*b, [&] { return uint8_t(rng()); });
  // The alpha bytes continue the same generator after the pixels, so the order of the two fills is
  // part of what a given seed produces.
  if (Alpha) FillPixelBytes(*b->AlphaChannel(), [&] { return uint8_t(rng()); });
  return b;
}

// Pixel bytes first, then those of the alpha channel. An image without alpha yields a null
// AlphaChannelOpt and contributes its pixels alone, which is the ie1g case below.
std::vector<uint8_t> AllBytes(TIEBitmap& b) {
  std::vector<uint8_t> v = PixelBytes(b);
  if (TIEBitmap* a = b.AlphaChannelOpt()) {
    const std::vector<uint8_t> alpha = PixelBytes(*a);
    v.insert(v.end(), alpha.begin(), alpha.end());
  }
  return v;
}

// The fraction of positions holding equal bytes. Both vectors must have the same length, since a's
// size bounds the index into b, and a must not be empty because its size is the divisor.
double SameShare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  size_t same = 0;
  for (size_t i = 0; i < a.size(); ++i)
    same += a[i] == b[i];
  return double(same) / double(a.size());
}

const TIEPixelFormat kFormats[] = {ie1g, ie8p, ie8g, ie16g, ie24RGB, ie32f, ieCMYK, ie48RGB, ieCIELab, ie32RGB};

TEST(PixelScramble, RoundTripRestoresEveryByteOfEveryFormat) {
  for (TIEPixelFormat pf : kFormats)
    for (int32_t w : {1, 3, 13}) {
      SCOPED_TRACE(IEPixelFormatName(pf) + " width " + std::to_string(w));
      // ie1g is the one format tested without an alpha channel.
      auto b = Random(w, 5, pf, pf != ie1g);
      const std::vector<uint8_t> before = AllBytes(*b);
      std::vector<TRGB> palette;
      for (int32_t i = 0; i < b->GetPaletteLen(); ++i)
        palette.push_back(b->GetPalette(i));
      _IEScrambleBitmap(b.get(), PasswordKey(), ieeaTEA, nullptr, nullptr);
      // The limit is loose because the smallest images have few bytes: an ie8g image of width 1
      // has 5 pixel bytes and 5 alpha bytes, so a single chance match already makes up a tenth.
      EXPECT_LT(SameShare(AllBytes(*b), before), 0.5);
      // The same call with the same key and algorithm undoes the first one; there is no separate
      // unscramble function.
      _IEScrambleBitmap(b.get(), PasswordKey(), ieeaTEA, nullptr, nullptr);
      EXPECT_EQ(AllBytes(*b), before);
      // The palette is compared after both passes, so this proves that it comes back, not that it
      // stays untouched in between.
      for (int32_t i = 0; i < b->GetPaletteLen(); ++i)
        EXPECT_EQ(b->GetPalette(i), palette[size_t(i)]) << i;
      EXPECT_EQ(b->PixelFormat(), pf);
      EXPECT_EQ(b->Width(), w);
    }
}

TEST(PixelScramble, AnotherKeyOrAlgorithmGivesNoise) {
  const TIEScrambleKey other = ByteKey(1);
  struct Case {
    const char* name;
    const TIEScrambleKey* key;
    TIEEncryptionAlgorithm alg;
  } cases[] = {{"other key", &other, ieeaTEA}, {"other algorithm", &PasswordKey(), ieeaTEA2}};
  for (const Case& c : cases) {
    auto b = Random(64, 32, ie24RGB, true, 21);
    const std::vector<uint8_t> before = AllBytes(*b);
    _IEScrambleBitmap(b.get(), PasswordKey(), ieeaTEA, nullptr, nullptr);
    // If the key or the algorithm were ignored, this second pass would undo the first and the
    // share of equal bytes would be 1. The image has 64 x 32 x 3 = 6144 colour bytes and 2048
    // alpha bytes, 8192 in all; about 32 of them should match by chance, and the limit of 0.02
    // allows 163.
    _IEScrambleBitmap(b.get(), *c.key, c.alg, nullptr, nullptr);
    // Noise keeps about one byte in 256.
    EXPECT_LT(SameShare(AllBytes(*b), before), 0.02) << c.name;
  }
}

TEST(PixelScramble, KeystreamMatchesAnIndependentReference) {
  // Zero pixels scramble to the keystream itself: 7 pixels of ie24RGB leave a 21-byte row (two
  // ChaCha blocks would be needed past 64), the alpha plane 7 bytes.
  struct Case {
    TIEPixelFormat pf;
    int32_t w, h;
    TIEEncryptionAlgorithm alg;
  } cases[] = {{ie24RGB, 7, 3, ieeaTEA}, {ie48RGB, 11, 2, ieeaTEA2}};
  // The second case has rows of 11 x 6 = 66 bytes, so their last two bytes come from a second
  // 64-byte ChaCha block. That covers the step from one block to the next, which 21-byte rows
  // never reach.
  for (const Case& c : cases) {
    TIEBitmap b(c.w, c.h, c.pf);
    FillPixelBytes(b, [] { return uint8_t(0); });
    b.AlphaChannel()->Fill(0);
    _IEScrambleBitmap(&b, PasswordKey(), c.alg, nullptr, nullptr);
    // Plane 0 is the colour image and plane 1 its alpha channel. The script gets the same number,
    // because the plane is part of the nonce.
    for (int32_t plane : {0, 1}) {
      TIEBitmap& p = plane ? *b.AlphaChannel() : b;
      const int64_t rowBytes = IEUsedRowBytes(p.Width(), p.BitCount());
      // The script receives the password rather than the derived key, so a match confirms the key
      // derivation as well as the keystream.
      const TToolResult r = RunTool({ReferencePython(), std::string(PIXMORA_TESTS_DIR) + "/processing/reference/scramble_ref.py",
                                     "correct horse", std::to_string(int(c.alg)), std::to_string(plane),
                                     std::to_string(int(p.PixelFormat())), std::to_string(p.Width()),
                                     std::to_string(p.Height()), std::to_string(rowBytes)});
      ASSERT_TRUE(Succeeded(r)) << "the reference needs python3-argon2 and python3-cryptography";
      std::istringstream lines(r.Out);
      for (int32_t y = 0; y < p.Height(); ++y) {
        std::string expected, got;
        // The script prints one hex word per row. If its output ends early, expected stays empty
        // and the comparison for that row fails.
        lines >> expected;
        const auto* row = static_cast<const uint8_t*>(p.GetScanLine(y));
        static const char* hex = "0123456789abcdef";
        // High nibble first, so the byte 0x3f becomes "3f". The loop stops at the used bytes and
        // leaves out any row padding.
        for (int64_t i = 0; i < rowBytes; ++i)
          got += {hex[row[i] >> 4], hex[row[i] & 15]};
        EXPECT_EQ(got, expected) << IEPixelFormatName(c.pf) << " plane " << plane << " row " << y;
      }
    }
  }
}

TEST(PixelScramble, AFlatImageShowsNoRepeatingPattern) {
  // The old scheme left equal 8-byte blocks equal and row ends XORed with the raw key.
  TIEBitmap b(61, 40, ie24RGB);
  // With every byte at 255 the result is the inverted keystream, so any repetition in the
  // keystream would show up as repeated blocks.
  FillPixelBytes(b, [] { return uint8_t(255); });
  _IEScrambleBitmap(&b, PasswordKey(), ieeaTEA, nullptr, nullptr);
  // The sets drop duplicates, so their sizes reach the number of insertions only if all the
  // entries differ.
  std::set<std::string> blocks, tails;
  size_t count = 0;
  for (int32_t y = 0; y < b.Height(); ++y) {
    const auto* row = static_cast<const char*>(b.GetScanLine(y));
    // A row has 61 x 3 = 183 bytes: 22 whole blocks, the last starting at 168, and 7 bytes left
    // over from 176 on. Over 40 rows that makes 880 blocks, which must all differ.
    for (int64_t i = 0; i + 8 <= 183; i += 8, ++count)
      blocks.emplace(row + i, 8);
    tails.emplace(row + 176, 7);
  }
  EXPECT_EQ(blocks.size(), count);
  EXPECT_EQ(tails.size(), size_t(b.Height()));
}

TEST(PixelScramble, KeysAreRefusedWhenTooWeakAndDifferOtherwise) {
  TIEScrambleKey k{};
  EXPECT_THROW(IEPasswordToKey("", k), EIEException);
  const std::vector<uint8_t> fifteen(15, 1);
  EXPECT_THROW(IEPasskeyToKey(fifteen, k), EIEException);
  EXPECT_NE(ByteKey(0), ByteKey(1));
  EXPECT_NE(ByteKey(0), PasswordKey());
  // A byte key depends on every byte, not only the first 16.
  std::vector<uint8_t> longer(40, 9), changed = longer;
  // The vectors differ in byte 39 alone, the last of 40.
  changed.back() = 10;
  TIEScrambleKey a{}, c{};
  IEPasskeyToKey(longer, a);
  IEPasskeyToKey(changed, c);
  EXPECT_NE(a, c);
}

TEST(PixelScramble, NoncesTellEveryRowPlaneAndShapeApart) {
  // Each entry below changes one argument of this base. Every argument has to count, since the
  // same key and nonce would repeat the keystream, and XORing two rows scrambled with it would
  // cancel it out.
  const auto base = IEScrambleNonce(ieeaTEA, 0, ie24RGB, 10, 20, 3);
  const std::array<uint8_t, 24> changed[] = {
      IEScrambleNonce(ieeaTEA2, 0, ie24RGB, 10, 20, 3), IEScrambleNonce(ieeaTEA, 1, ie24RGB, 10, 20, 3),
      IEScrambleNonce(ieeaTEA, 0, ie8g, 10, 20, 3),     IEScrambleNonce(ieeaTEA, 0, ie24RGB, 11, 20, 3),
      IEScrambleNonce(ieeaTEA, 0, ie24RGB, 10, 21, 3),  IEScrambleNonce(ieeaTEA, 0, ie24RGB, 10, 20, 4)};
  for (const auto& n : changed)
    EXPECT_NE(n, base);
}

} // namespace
