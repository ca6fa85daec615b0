/*
 * Keeps a process-wide list of 3 x 3 kernels with their names, and converts a single kernel to and
 * from a 43-byte file or to text. The fixed table feeds the list when it is created, and can also
 * be read directly without a lock because it is constant. Functions that touch the list take gLock
 * for their whole access, so they must not call one another while holding it. Adding to a list
 * that does not exist makes an empty one first, without the built-in presets.
 */
#include "processing/filter_presets.h"

#include <memory>
#include <mutex>
#include <vector>

#include "platform/rtl/endian.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"

namespace {

struct TBuiltin {
  const char* Name;
  int32_t Values[9];
  int32_t Divisor;
};
const TBuiltin kBuiltin[9] = {
    {"None", {0, 0, 0, 0, 1, 0, 0, 0, 0}, 0},
    {"Blur", {1, 1, 1, 1, 1, 1, 1, 1, 1}, 9},
    {"Edges", {1, 1, 1, 1, -8, 1, 1, 1, 1}, 1},
    {"Emboss", {-1, 0, 1, -1, 1, 1, -1, 0, 1}, 1},
    {"High Pass 1", {0, -1, 0, -1, 5, -1, 0, -1, 0}, 1},
    {"High Pass 2", {-1, -1, -1, -1, 9, -1, -1, -1, -1}, 1},
    {"High Pass 3", {1, -2, 1, -2, 5, -2, 1, -2, 1}, 1},
    {"Low Pass 1", {1, 1, 1, 1, 1, 1, 1, 1, 1}, 10},
    {"Low Pass 2", {1, 2, 1, 2, 4, 2, 1, 2, 1}, 16},
};

// Parallel vectors: entry n of Names belongs to entry n of Filters, so both must grow together
// under one lock.
struct TPresetList {
  std::vector<TGraphFilter> Filters;
  std::vector<std::string> Names;
};
std::mutex gLock;
std::unique_ptr<TPresetList> gPresets;

// Callers may hold gLock here; their lock_guard releases it as the exception leaves.
[[noreturn]] void RaiseIndex(int32_t Index) {
  throw EIEException(ImagingErrorMessage(4, Index));
}

// 3 leading bytes + 9 values x 4 + 4 for the divisor = 43.
constexpr int64_t kFileSize = 43;

} // namespace

TGraphFilter IEBuiltinFilterPreset(int32_t Index) {
  if (Index < 0 || Index > 8) RaiseIndex(Index);
  TGraphFilter f;
  // The flat table is in row order: i = 5 goes to row 1, column 2.
  for (int32_t i = 0; i < 9; ++i)
    f.Values[i / 3][i % 3] = kBuiltin[Index].Values[i];
  f.Divisor = kBuiltin[Index].Divisor;
  return f;
}

void IECreateFilterPresets() {
  auto list = std::make_unique<TPresetList>();
  {
    std::lock_guard<std::mutex> hold(gLock);
    // The inner scope ends the lock before the loop, because IEAddFilterPreset takes the same
    // non-recursive mutex and would otherwise block on itself.
    gPresets = std::move(list);
  }
  for (int32_t i = 0; i < 9; ++i) {
    std::string caption;
    IEFilterPresetCaption(i, caption);
    IEAddFilterPreset(IEBuiltinFilterPreset(i), caption);
  }
}

void IEFreeFilterPresets() {
  std::lock_guard<std::mutex> hold(gLock);
  gPresets.reset();
}

int32_t IEAddFilterPreset(const TGraphFilter& Filter, const std::string& Name) {
  std::lock_guard<std::mutex> hold(gLock);
  if (!gPresets) gPresets = std::make_unique<TPresetList>();
  gPresets->Filters.push_back(Filter);
  gPresets->Names.push_back(Name);
  return int32_t(gPresets->Filters.size()) - 1;
}

TGraphFilter IEGetFilterPreset(int32_t Index) {
  std::lock_guard<std::mutex> hold(gLock);
  if (!gPresets || Index < 0 || size_t(Index) >= gPresets->Filters.size()) RaiseIndex(Index);
  // The copy is made before the lock is released, so a later change of the list cannot reach the
  // caller's filter.
  return gPresets->Filters[size_t(Index)];
}

void IEGetFilterPresetName(int32_t Index, std::string& Name) {
  std::lock_guard<std::mutex> hold(gLock);
  if (!gPresets || Index < 0 || size_t(Index) >= gPresets->Names.size()) RaiseIndex(Index);
  Name = gPresets->Names[size_t(Index)];
}

int32_t IEFilterPresetCount() {
  std::lock_guard<std::mutex> hold(gLock);
  return gPresets ? int32_t(gPresets->Filters.size()) : 0;
}

void IEFilterPresetCaption(int32_t Index, std::string& Caption) {
  // Unlike the other index functions this one does not raise; a bad index gives an empty caption.
  Caption = Index >= 0 && Index <= 8 ? kBuiltin[Index].Name : "";
}

void IELoadGraphFilter(const std::string& FileName, TGraphFilter& Filter) {
  TFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
  uint8_t b[kFileSize];
  int64_t got = 0;
  while (got < kFileSize) {
    // One read may deliver fewer bytes than asked for, so reading goes on until 43 are in or
    // nothing more comes.
    const int64_t r = f.Read(b + got, kFileSize - got);
    if (r <= 0) break;
    got += r;
  }
  // All of the kernel or nothing: a short file must not leave half a filter behind.
  if (got < kFileSize || b[0] != 1 || b[1] != 3 || b[2] != 3) return;
  // Value i starts at byte 3 + 4 * i, so the last one takes bytes 35 to 38 and the divisor follows
  // at 39.
  for (int32_t i = 0; i < 9; ++i)
    Filter.Values[i / 3][i % 3] = int32_t(IEGetLE32(b + 3 + 4 * i));
  Filter.Divisor = int32_t(IEGetLE32(b + 39));
}

void IESaveGraphFilter(const std::string& FileName, const TGraphFilter& Filter) {
  std::string data = {char(1), char(3), char(3)};
  auto put32 = [&](int32_t v) {
    char le[4];
    IEPutLE32(le, uint32_t(v));
    // The explicit length matters: a small number contains zero bytes, which would end a C string
    // early.
    data.append(le, 4);
  };
  for (int32_t i = 0; i < 9; ++i)
    put32(Filter.Values[i / 3][i % 3]);
  put32(Filter.Divisor);
  IEWriteFileAtomic(FileName, data);
}

void IEGraphFilterToStr(const TGraphFilter& Filter, std::string& S) {
  S.clear();
  for (int32_t i = 0; i < 9; ++i)
    S += std::to_string(Filter.Values[i / 3][i % 3]) + "/" + std::to_string(Filter.Divisor);
}
