// TIOMultiParams: slots created on first read, order changes that move parameters with their
// images, the remembered last change, copies.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/io_params.h"
#include "io/multi_params.h"
#include "io/multi_bitmap.h"
#include "codecs/codecs_register.h"
#include "io/detect.h"
#include "io/file_formats.h"
#include "components/vevozad_mio.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/errors.h"

namespace {

// A list of N slots whose parameters are told apart by Width 1 .. N ("A" = 1, ...), a value
// new slots never inherit; a slot without a mark shows as '?'.
void FillMarked(TIOMultiParams& L, int32_t N) {
  // Expects an empty list, as Allocate does not shrink. GetParams creates each slot on first read,
  // and the width marks it afterwards.
  L.Allocate(N);
  for (int32_t i = 0; i < N; ++i) L.GetParams(i)->SetWidth(i + 1);
}

// Turns the widths into letters, so 3 becomes 'C'. Reading goes through GetParams, so slots not
// created yet are created here and show as '?'.
std::string Order(TIOMultiParams& L) {
  std::string s;
  for (int32_t i = 0; i < L.Count(); ++i) {
    const int32_t w = L.GetParams(i)->Width();
    s += (w >= 1 && w <= 26) ? static_cast<char>('A' + w - 1) : '?';
  }
  return s;
}

TEST(MultiParams, AllocateOnlyGrows) {
  TIOMultiParams L;
  L.Allocate(5);
  EXPECT_EQ(L.Count(), 5);
  L.Allocate(3);
  EXPECT_EQ(L.Count(), 5);
  L.Allocate(7);
  EXPECT_EQ(L.Count(), 7);
}

TEST(MultiParams, NewSlotTakesWritingOptionsOfThePreviousOne) {
  TIOMultiParams L;
  L.Allocate(5);
  // Slot 3 is created by this first read, while slot 4 does not exist until it is read below. That
  // order matters: the options are inherited at creation.
  L.GetParams(3)->SetTIFF_Compression(ioTIFF_LZW);
  L.GetParams(3)->SetJPEG_Quality(70);
  L.GetParams(3)->SetWidth(123);
  TIOParams* p = L.GetParams(4);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->TIFF_Compression(), ioTIFF_LZW);
  EXPECT_EQ(p->JPEG_Quality(), 70);
  EXPECT_NE(p->Width(), 123);  // writing options only
  EXPECT_EQ(L.GetParams(4), p);  // created once

  TIOMultiParams fresh;
  fresh.Allocate(1);
  TIOParams defaults;
  // Slot 0 has no predecessor to inherit from, so it starts with the defaults of a plain
  // TIOParams.
  EXPECT_EQ(fresh.GetParams(0)->TIFF_Compression(), defaults.TIFF_Compression());
  EXPECT_EQ(fresh.GetParams(0)->JPEG_Quality(), defaults.JPEG_Quality());
}

TEST(MultiParams, GetParamsOutOfRangeIsNull) {
  TIOMultiParams L;
  L.Allocate(2);
  EXPECT_EQ(L.GetParams(-1), nullptr);
  EXPECT_EQ(L.GetParams(2), nullptr);
  EXPECT_NE(L.GetParams(1), nullptr);
}

// The meaning of paramEx depends on the operation: the target position for a move or group move,
// the other slot for a swap, the wanted count for an allocation.
struct OrderCase {
  const char* name;
  TIEUpdateParamsOp op;
  int32_t idx, paramEx;
  std::vector<int32_t> group;
  const char* expected;  // starting from ABCD
};

TEST(MultiParams, OrderChangesMoveParameters) {
  // A move takes the slot out first and counts the target in what remains: 0 to 2 turns ABCD into
  // BCD, then BCAD. A group keeps the order in which it is listed: {3, 1} to the front gives DB,
  // then the rest AC. An index listed twice moves once.
  const std::vector<OrderCase> cases = {
      {"insert in the middle", iepuInsert, 1, 0, {}, "A?BCD"},
      {"insert past the end appends", iepuInsert, 9, 0, {}, "ABCD?"},
      {"delete", iepuDelete, 2, 0, {}, "ABD"},
      {"delete out of range", iepuDelete, 4, 0, {}, "ABCD"},
      {"delete negative", iepuDelete, -1, 0, {}, "ABCD"},
      {"move forward", iepuMove, 0, 2, {}, "BCAD"},
      {"move back", iepuMove, 3, 1, {}, "ADBC"},
      {"move past the end goes last", iepuMove, 1, 10, {}, "ACDB"},
      {"move to itself", iepuMove, 2, 2, {}, "ABCD"},
      {"move to negative", iepuMove, 2, -1, {}, "ABCD"},
      {"move from invalid", iepuMove, 4, 0, {}, "ABCD"},
      {"swap", iepuSwap, 0, 3, {}, "DBCA"},
      {"move group to the front", iepuMoveGroup, 0, 0, {3, 1}, "DBAC"},
      {"move group to the end", iepuMoveGroup, 0, 4, {0, 2}, "BDAC"},
      {"move group past the end", iepuMoveGroup, 0, 99, {1}, "ACDB"},
      {"move group skips bad entries", iepuMoveGroup, 0, 0, {7, 2, -1}, "CABD"},
      {"move group with a repeat", iepuMoveGroup, 0, 0, {2, 2}, "CABD"},
      {"empty group", iepuMoveGroup, 0, 0, {}, "ABCD"},
      {"clear", iepuClear, 0, 0, {}, ""},
      {"allocate grows", iepuAllocate, 0, 6, {}, "ABCD??"},
      {"allocate never shrinks", iepuAllocate, 0, 2, {}, "ABCD"},
      {"none", iepuNone, 1, 2, {}, "ABCD"},
      {"unknown kind", static_cast<TIEUpdateParamsOp>(8), 1, 2, {}, "ABCD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TIOMultiParams L;
    FillMarked(L, 4);
    L.UpdateEx(c.op, c.idx, c.paramEx, c.group);
    EXPECT_EQ(Order(L), c.expected);
    TIEUpdateParamsOp op;
    int32_t idx, ex;
    // The 42 makes sure that the probe overwrites the vector, even when the remembered group is
    // empty.
    std::vector<int32_t> group{42};
    // The arguments are remembered as passed, not as corrected: an insert at 9 is reported as 9
    // although the slot went to 4. Calls that changed nothing are remembered too.
    L.IE_ProbeLastOperation(op, idx, ex, group, false);
    EXPECT_EQ(op, c.op);
    EXPECT_EQ(idx, c.idx);
    EXPECT_EQ(ex, c.paramEx);
    EXPECT_EQ(group, c.group);
  }
}

TEST(MultiParams, InvalidInsertAndSwapRaiseAndChangeNothing) {
  TIOMultiParams L;
  FillMarked(L, 3);
  // Unlike a delete or move with a bad index, which is ignored, a negative insert and a swap
  // outside the list raise. Inserting past the end is still allowed and appends.
  EXPECT_THROW(L.UpdateEx(iepuInsert, -1, 0), EIEException);
  EXPECT_THROW(L.UpdateEx(iepuSwap, 0, 3), EIEException);
  EXPECT_THROW(L.UpdateEx(iepuSwap, -1, 1), EIEException);
  EXPECT_EQ(Order(L), "ABC");
}

TEST(MultiParams, ProbeResetsOnlyWhenAsked) {
  TIOMultiParams L;
  FillMarked(L, 4);
  L.UpdateEx(iepuDelete, 2, 0);
  TIEUpdateParamsOp op;
  int32_t idx = -1, ex = -1;
  L.IE_ProbeLastOperation(op, idx, ex, false);
  EXPECT_EQ(op, iepuDelete);
  EXPECT_EQ(idx, 2);
  EXPECT_EQ(ex, 0);
  // The reset takes effect after the values are handed out: this call still reports the deletion,
  // and only the next one sees iepuNone.
  L.IE_ProbeLastOperation(op, idx, ex, true);
  EXPECT_EQ(op, iepuDelete);
  L.IE_ProbeLastOperation(op, idx, ex, true);
  EXPECT_EQ(op, iepuNone);
  EXPECT_EQ(idx, 2);  // the arguments stay remembered
}

TEST(MultiParams, AssignOverwritesTheSourcesSlotsAndKeepsTheRest) {
  TIOMultiParams src, dst;
  FillMarked(src, 3);
  dst.Allocate(5);
  // The widths 50 to 54 cannot be confused with the source's 1 to 3, so each slot shows whether it
  // was overwritten.
  for (int32_t i = 0; i < 5; ++i) dst.GetParams(i)->SetWidth(50 + i);
  src.GetParams(1)->SetTIFF_Compression(ioTIFF_PACKBITS);
  // Three slots are copied over the first three; the list does not shrink, and slots 3 and 4 keep
  // 53 and 54.
  dst.Assign(&src);
  ASSERT_EQ(dst.Count(), 5);
  EXPECT_EQ(Order(dst).substr(0, 3), "ABC");
  EXPECT_EQ(dst.GetParams(1)->TIFF_Compression(), ioTIFF_PACKBITS);
  EXPECT_EQ(dst.GetParams(3)->Width(), 53);
  EXPECT_EQ(dst.GetParams(4)->Width(), 54);
  EXPECT_NE(dst.GetParams(0), src.GetParams(0));  // copies, not shared

  TIOMultiParams empty;
  empty.Assign(&src);
  EXPECT_EQ(Order(empty), "ABC");
  empty.Assign(&empty);
  EXPECT_EQ(Order(empty), "ABC");

  // This object compiles as an argument but is not a list, so the mismatch can only be found at
  // run time.
  TIOParams notAList;
  try {
    dst.Assign(&notAList);
    FAIL() << "no exception";
  } catch (const EIEException& e) {
    EXPECT_STREQ(e.what(), "Invalid Source");
  }
  EXPECT_THROW(dst.Assign(nullptr), EIEException);
}

TEST(MultiParams, DuplicateCompressionInfoSpreadsSlotZero) {
  TIOMultiParams L;
  FillMarked(L, 3);
  L.GetParams(0)->SetTIFF_Compression(ioTIFF_ZIP);
  L.GetParams(0)->SetJPEG_Quality(33);
  L.DuplicateCompressionInfo(true);
  // Slots 1 and 2 already exist with options of their own, so this overwrites them rather than
  // relying on inheritance at creation.
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(L.GetParams(i)->TIFF_Compression(), ioTIFF_ZIP);
    EXPECT_EQ(L.GetParams(i)->JPEG_Quality(), 33);
  }
  EXPECT_EQ(Order(L), "ABC");  // only the writing options
  TIOMultiParams empty;
  // Without a slot 0 the call must do nothing, and in particular must not create one.
  empty.DuplicateCompressionInfo(false);  // nothing to copy from
  EXPECT_EQ(empty.Count(), 0);
}

TEST(MultiParams, ReadTakesThePagesOfTheMultiImageComponent) {
  // The hooks are copied by value before the registrations below, so the assignment at the end can
  // put the earlier ones back.
  const TIEDetectionHooks hooks = IEDetectionHooks();
  RegisterFileFormats();
  IERegisterCodecs();
  TIEMultiBitmap mb;
  mb.AppendImage(4, 3, ie24RGB);
  mb.AppendImage(6, 5, ie24RGB);
  TMemoryStream s;
  TVevozAdMIO::CreateFromIEMBitmap(&mb)->SaveToStreamTIFF(&s);
  TIOMultiParams L;
  // With iofUnknown the format is left to detection, which is why the TIFF type is checked on a
  // page afterwards.
  EXPECT_TRUE(L.Read(&s, iofUnknown));
  ASSERT_EQ(L.Count(), 2);
  EXPECT_EQ(L.GetParams(0)->Width(), 4);
  EXPECT_EQ(L.GetParams(1)->Width(), 6);
  EXPECT_EQ(L.GetParams(1)->FileType(), iofTIFF);
  // Nothing readable: False and nothing taken.
  TIOMultiParams J;
  const char buf[4] = {1, 2, 3, 4};
  // Unreadable bytes and a file that does not exist both give false instead of an exception, and
  // the list stays empty.
  EXPECT_FALSE(J.Read(buf, 4, 0));
  EXPECT_FALSE(J.Read(std::string("missing.tif"), true));
  EXPECT_EQ(J.Count(), 0);
  IEDetectionHooks() = hooks;
  RegisterFileFormats();
}

}  // namespace
