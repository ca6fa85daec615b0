// The processing component's hidden data, password scrambling and comparison members: their undo
// entries, the format conversion, the inputs refused before anything changes, and the results
// they pass through from the engines.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "platform/rtl/errors.h"
#include "components/vevozad_proc.h"
#include "proc_color_fixture.h"
#include "support/image_samples.h"

namespace {

using pixtest::PixelBytes;

// Two read-back helpers serve the tests: one names the undo entry an operation just saved, the
// other flattens an image to bytes so that two states compare with a single equality.
class ProcSecure : public TProcColorFixture {
protected:
  // The newest undo entry's caption and code; "" and 0 without one.
  static std::pair<std::string, int32_t> Newest(TVevozAdProc& p) {
    // Index 0 is the newest entry; the starting values matter only when the store is empty.
    TIEUndoSource src = ieuUnknown;
    int32_t code = 0, idx = 0;
    std::string caption;
    p.GetUndoInfo(0, src, code, caption, idx);
    return {caption, code};
  }
  // The alpha bytes follow the colour bytes, so a change in either one, or an alpha channel gained
  // or lost, makes two snapshots differ.
  static std::vector<uint8_t> AllBytes(TIEBitmap& b) {
    std::vector<uint8_t> v = PixelBytes(b);
    if (TIEBitmap* a = b.AlphaChannelOpt()) {
      const auto alpha = PixelBytes(*a);
      v.insert(v.end(), alpha.begin(), alpha.end());
    }
    return v;
  }
};

TEST_F(ProcSecure, HiddenTextRoundTripsWithItsUndoEntryAndClears) {
  auto b = Noise(100, 100);
  auto p = Proc(*b);
  p->SetUndoLimit(5);
  // The space fits width x height x 3 / 8 - 8: here 30000 / 8 = 3750, less 8 gives 3742.
  EXPECT_EQ(p->GetHiddenDataSpace(), 3742);
  EXPECT_EQ(p->WriteHiddenText("abc"), 3);
  EXPECT_EQ(Newest(*p), std::make_pair(std::string("Write Hidden Data"), 107));
  // With no buffer and a zero count the call only reports the stored length.
  EXPECT_EQ(p->ReadHiddenData(nullptr, 0), 3);
  EXPECT_EQ(p->ReadHiddenText(), "abc");
  const int32_t entries = p->UndoCount();
  p->ClearHiddenText();
  // Clearing adds two entries, not one; with the entry of the write that makes three, which the
  // limit of 5 must have room for.
  EXPECT_EQ(p->UndoCount(), entries + 2);
  EXPECT_EQ(p->ReadHiddenText(), "");
  EXPECT_EQ(p->ReadHiddenData(nullptr, 0), 0);
}

TEST_F(ProcSecure, HiddenDataConvertsToColourAndRefusesBadCountsFirst) {
  TIEBitmap grey(40, 10, ie8g);
  auto p = Proc(grey);
  // Merely asking for the space converts the attached grey image itself. By the same sum, 40 x 10
  // x 3 / 8 - 8 = 142.
  EXPECT_EQ(p->GetHiddenDataSpace(), 142);
  EXPECT_EQ(grey.PixelFormat(), ie24RGB);
  // Counted after the conversion, so that only an entry saved by the refused writes could alter
  // it.
  const int32_t entries = p->UndoCount();
  EXPECT_EQ(p->WriteHiddenData("x", -2), 0);
  EXPECT_EQ(p->WriteHiddenData(nullptr, 3), 0);
  EXPECT_EQ(p->UndoCount(), entries);
  // Too long: what fitted is stored and counted.
  EXPECT_EQ(p->WriteHiddenText(std::string(500, 'q')), 142);
  EXPECT_EQ(p->ReadHiddenText(), std::string(142, 'q'));
  p->SetAutoConvertFormat(false);
  // A fresh grey image is needed, since the first one is 24-bit by now and would be accepted
  // without a conversion.
  TIEBitmap other(40, 10, ie8g);
  p->SetAttachedIEBitmap(&other);
  EXPECT_EQ(p->GetHiddenDataSpace(), 0);
  EXPECT_EQ(p->WriteHiddenText("abc"), 0);
  EXPECT_EQ(p->ReadHiddenText(), "");
}

TEST_F(ProcSecure, PasswordScramblingRoundTripsWithItsUndoEntries) {
  auto b = Noise(33, 9);
  // A uniform, non-zero alpha channel puts alpha bytes into the snapshots, so the round trip has
  // to preserve them too.
  b->AlphaChannel()->Fill(200);
  auto p = Proc(*b);
  p->SetUndoLimit(5);
  const std::vector<uint8_t> before = AllBytes(*b);
  p->Encrypt(std::string("secret"), ieeaTEA2);
  EXPECT_EQ(Newest(*p), std::make_pair(std::string("Encrypt"), 45));
  EXPECT_NE(AllBytes(*b), before);
  p->Decrypt(std::string("secret"), ieeaTEA2);
  EXPECT_EQ(Newest(*p), std::make_pair(std::string("Decrypt"), 40));
  EXPECT_EQ(AllBytes(*b), before);
  // The byte form: at least 16 bytes, all of them used.
  const std::vector<uint8_t> key(20, 0x5A);
  p->Encrypt(key, ieeaTEA);
  p->Decrypt(key, ieeaTEA);
  EXPECT_EQ(AllBytes(*b), before);
}

TEST_F(ProcSecure, RefusedKeysChangeNothingAndLeaveNoUndoEntry) {
  auto b = Noise(8, 8);
  auto p = Proc(*b);
  const std::vector<uint8_t> before = PixelBytes(*b);
  const int32_t entries = p->UndoCount();
  // One byte short of the 16 that the byte form requires.
  const std::vector<uint8_t> shortKey(15, 1);
  EXPECT_THROW(p->Encrypt(std::string(), ieeaTEA), EIEException);
  EXPECT_THROW(p->Decrypt(std::string(), ieeaTEA2), EIEException);
  EXPECT_THROW(p->Encrypt(shortKey, ieeaTEA), EIEException);
  EXPECT_THROW(p->Decrypt(std::span<const uint8_t>(), ieeaTEA), EIEException);
  // The key has to be checked before the undo entry is saved; the other order would leave an entry
  // for an operation that never ran.
  EXPECT_EQ(p->UndoCount(), entries);
  EXPECT_EQ(PixelBytes(*b), before);
}

TEST_F(ProcSecure, ComparisonsMeasureWithoutChangingOrSavingAnything) {
  auto a = Noise(12, 8, 1), b = Noise(12, 8, 2);
  auto p = Proc(*a);
  const std::vector<uint8_t> before = PixelBytes(*a);
  // Starts with the wrong size and format on purpose: the comparison must resize it to the 12
  // pixels of the compared images.
  TIEBitmap diff(1, 1, ie8g);
  const double s = p->CompareWith(b.get(), &diff);
  // The engine called directly gives the expected score, so the component must pass it through
  // unaltered.
  EXPECT_DOUBLE_EQ(s, _IECompareWith(a.get(), b.get(), nullptr, false, 1.0));
  EXPECT_EQ(diff.Width(), 12);
  EXPECT_DOUBLE_EQ(p->CompareWith(TRect{0, 0, 12, 8}, b.get(), TRect{0, 0, 12, 8}), s);
  EXPECT_DOUBLE_EQ(p->CompareWith(a.get()), 1.0);
  double f[10];
  EXPECT_TRUE(p->ComputeImageEquality(a.get(), f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9]));
  EXPECT_FALSE(p->ComputeImageEquality(b.get(), f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9]));
  EXPECT_DOUBLE_EQ(p->CompareHistogramWith(a.get(), iecmpHamming, false), 1.0);
  EXPECT_EQ(PixelBytes(*a), before);
  EXPECT_EQ(p->UndoCount(), 0);
  EXPECT_THROW(p->CompareWith(nullptr), EIEException);
  // The handler is attached only here, so the count covers the single comparison below and none of
  // the earlier ones.
  int finished = 0;
  p->OnFinishWork = [&](TObject*) { ++finished; };
  p->CompareWith(b.get());
  EXPECT_EQ(finished, 1);
}

} // namespace
