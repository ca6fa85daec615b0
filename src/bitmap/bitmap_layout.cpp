// TIEBitmap re-layout and state: size, alignment, format and origin setters, CheckFormat, moving
// whole images between bitmaps, saved states and region-of-interest bitmaps.
#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/bitmap_services.h"
#include "bitmap/bw_convert.h"
#include "core/file_buffer.h"
#include "core/numeric.h"
#include "core/service_record.h"
#include "core/settings.h"
#include "platform/gui/tbitmap.h"
#include "platform/rtl/errors.h"

namespace {

// Copies the pixels of the rows both bitmaps have and clears everything else of the target
// rows: columns and rows that are new hold zeros, never leftovers.
void CopyPixelsClearRest(TIEBitmap* dst, TIEBitmap* src) {
  if (dst->IsEmpty()) return;
  const int32_t bits = dst->BitCount();
  // An empty source gives no common columns and no common rows, so the loop below then only clears
  // the target.
  const int32_t commonWidth = std::min(dst->Width(), src->IsEmpty() ? 0 : src->Width());
  const int64_t full = (int64_t(commonWidth) * bits) / 8; // whole bytes of common pixels
  const int32_t partialBits = int32_t((int64_t(commonWidth) * bits) % 8);
  const int32_t rows = src->IsEmpty() ? 0 : std::min(dst->Height(), src->Height());
  // Rows are fetched under the access mode set on each bitmap, so the target is opened for writing
  // and the source for reading. The callers' modes are put back after the loop.
  const TIEDataAccess da = dst->Access(), sa = src->Access();
  dst->SetAccess(TIEDataAccess{iedWrite});
  src->SetAccess(TIEDataAccess{iedRead});
  for (int32_t y = 0; y < dst->Height(); ++y) {
    uint8_t* d = static_cast<uint8_t*>(dst->GetScanLine(y));
    int64_t done = 0;
    if (y < rows) {
      const uint8_t* s = static_cast<const uint8_t*>(src->GetScanLine(y));
      std::memcpy(d, s, size_t(full));
      done = full;
      if (partialBits) {
        // Keeps only the leading bits of a byte the common width cuts through. With 13 common
        // pixels of 1 bit, full is 1 and partialBits is 5: 0xFF00 >> 5 ends in 0xF8, so the top
        // five bits stay and the other three become zero.
        d[full] = uint8_t(s[full] & (0xFF00 >> partialBits));
        done = full + 1;
      }
    }
    // RowLen includes the alignment padding, so that is zeroed along with the new columns. For
    // rows the source does not have, done is still 0 and the whole row is cleared.
    std::memset(d + done, 0, size_t(dst->RowLen() - done));
  }
  dst->SetAccess(da);
  src->SetAccess(sa);
}

// Preference lists of CheckFormat, each seven entries filled up with ieNull.
const TIEPixelFormat kPreferred[IEPixelFormatCount][7] = {
    /* ieNull   */ {ieNull, ieNull, ieNull, ieNull, ieNull, ieNull, ieNull},
    /* ie1g     */ {ie8g, ie16g, ie32f, ie24RGB, ieNull, ieNull, ieNull},
    /* ie8p     */ {ie24RGB, ieCMYK, ie48RGB, ieCIELab, ieNull, ieNull, ieNull},
    /* ie8g     */ {ie16g, ie32f, ie24RGB, ieCMYK, ie48RGB, ieNull, ieNull},
    /* ie16g    */ {ie32f, ie8g, ie48RGB, ie24RGB, ieCMYK, ieNull, ieNull},
    /* ie24RGB  */ {ieCMYK, ieCIELab, ie48RGB, ie8p, ie16g, ie8g, ieNull},
    /* ie32f    */ {ie16g, ie8g, ie24RGB, ie48RGB, ieCIELab, ieNull, ieNull},
    /* ieCMYK   */ {ie24RGB, ie48RGB, ieCIELab, ie8g, ieNull, ieNull, ieNull},
    /* ie48RGB  */ {ie24RGB, ieCMYK, ieCIELab, ie16g, ieNull, ieNull, ieNull},
    /* ieCIELab */ {ie24RGB, ieCMYK, ie48RGB, ie8g, ieNull, ieNull, ieNull},
    /* ie32RGB  */ {ie24RGB, ieCMYK, ie48RGB, ie8g, ieNull, ieNull, ieNull},
};

} // namespace

// ---- Size ----

void TIEBitmap::SetWidth(int32_t Value) {
  SetSide(true, Value);
}

void TIEBitmap::SetHeight(int32_t Value) {
  SetSide(false, Value);
}

// One side changes; the pixels that stay keep their place and new ones are cleared.
void TIEBitmap::SetSide(bool IsWidth, int32_t Value) {
  if (Value == (IsWidth ? Width() : Height())) return;
  int32_t& side = IsWidth ? fWidth : fHeight;
  // The alpha channel is a bitmap of its own and goes through the same resizing, so both keep
  // equal sides.
  if (fAlphaChannel) IsWidth ? fAlphaChannel->SetWidth(Value) : fAlphaChannel->SetHeight(Value);
  if (fIsVirtual) {
    side = Value;
  } else if (fLocation == ieTBitmap) {
    EnsureTBitmap();
    if (IsWidth) {
      fBitmap->SetWidth(Value);
      // The side is read back from the TBitmap, so the field states what it really holds. The row
      // length and the cached row addresses depend on it and are renewed after it.
      fWidth = fBitmap->Width();
    } else {
      fBitmap->SetHeight(Value);
      fHeight = fBitmap->Height();
    }
    RecomputeLayout();
    if (fPixelFormat == ie8g) _IESetGrayPalette(fBitmap);
    RebuildScanlineCache();
  } else if (fPixelFormat != ieNull && (IsWidth ? fHeight : fWidth) >= 1) {
    // The old pixels move to temp while a block of the new size is allocated here. This needs the
    // other side to be at least 1: on a new bitmap with a format, SetWidth(100) only notes the
    // number, and SetHeight(50) then allocates 100 x 50 cleared pixels.
    TIEBitmap temp;
    SwitchTo(&temp);
    // After SwitchTo this bitmap's own fields are those of an empty one, so the unchanged side and
    // the format come from temp. A Value of 0 makes the allocation fail, which sets both sides to
    // 0.
    AllocateReleased(IsWidth ? Value : temp.fWidth, IsWidth ? temp.fHeight : Value, temp.fPixelFormat);
    fRGBPalette = temp.fRGBPalette;
    fPaletteUsed = temp.fPaletteUsed;
    CopyPixelsClearRest(this, &temp);
    fAlphaChannel = std::move(temp.fAlphaChannel);
    fFull = false;
  } else {
    side = Value;
  }
  // The direct row pointer and step derive from height and row length, so they are renewed
  // whichever branch ran.
  UpdateRowAccess();
  Changed();
}

void TIEBitmap::Clear() {
  // With allocated memory or file storage this call already brings both sides to 0, and the next
  // finds nothing to change. For a TBitmap or a virtual bitmap each call clears its own side.
  SetWidth(0);
  SetHeight(0);
}

// ---- Alignment ----

void TIEBitmap::SetBitAlignment(int32_t Value) {
  if (Value < 8 || Value % 8 != 0) throw EIEException("Invalid bit alignment: " + std::to_string(Value));
  if (Value == fBitAlignment) return;
  // Without storage the value simply waits for the next allocation.
  if (fIsVirtual || IsEmpty()) {
    fBitAlignment = Value;
    Changed();
    return;
  }
  fFullReallocate = true;
  if (fLocation == ieMemory) {
    // Another alignment can change the row length, so the rows are copied one by one into a new
    // block. Five 24-bit pixels fill 15 bytes at 8-bit alignment but take 16 at 32-bit.
    TIEBitmap temp;
    SwitchTo(&temp);
    // Set only after SwitchTo, which copies the settings: temp keeps the alignment its rows were
    // laid out with.
    fBitAlignment = Value;
    AllocateReleased(temp.fWidth, temp.fHeight, temp.fPixelFormat);
    CopyPixelsClearRest(this, &temp);
    temp.CopyPaletteTo(this);
    fAlphaChannel = std::move(temp.fAlphaChannel);
  }
  Changed();
}

// ---- Pixel format ----

void TIEBitmap::SetPixelFormat(TIEPixelFormat Value) {
  if (Value == PixelFormat()) return;
  if (fIsVirtual) {
    fPixelFormat = Value;
    return;
  }
  // A TBitmap with pixels is converted in place for the pairs below. The test looks at the
  // TBitmap's own format, since a pf8bit one may stand for ie8p or ie8g.
  if (fLocation == ieTBitmap && fBitmap && fBitmap->Width() > 0 && fBitmap->Height() > 0) {
    const TPixelFormat bpf = fBitmap->PixelFormat();
    bool done = true;
    if (bpf == pf1bit && Value == ie8g) {
      fBitmap->SetPixelFormat(pf8bit);
      _IESetGrayPalette(fBitmap);
    } else if ((bpf == pf1bit || bpf == pf8bit) && Value == ie24RGB) {
      fBitmap->SetPixelFormat(pf24bit);
    } else if (bpf == pf24bit && Value == ie1g) {
      // temp borrows the TBitmap without owning it, so the conversion gets this bitmap's pixels
      // and the TBitmap outlives temp.
      TIEBitmap temp;
      temp.EncapsulateTBitmap(fBitmap, false);
      TProgressRec progress;
      if (fDefaultDitherMethod == ieOrdered) {
        _IEBitmapToBWOrdered(&temp, progress);
      } else if (fDefaultDitherMethod == ieThreshold) {
        _IEBitmapToBWThreshold(&temp, -1, progress);
      }
    } else if (bpf == pf24bit && Value == ie8g) {
      TBitmap copy;
      copy.Assign(fBitmap);
      // The pixels are already in copy. Shrinking first leaves the format change a single pixel to
      // convert.
      fBitmap->SetSize(1, 1);
      fBitmap->SetPixelFormat(pf8bit);
      fBitmap->SetSize(copy.Width(), copy.Height());
      _IESetGrayPalette(fBitmap);
      const TIEGlobalSettings* s = IEGlobalSettings();
      const auto cr = s->RedToGrayCoef(), cg = s->GreenToGrayCoef(), cb = s->BlueToGrayCoef();
      const int32_t w = copy.Width();
      for (int32_t y = 0; y < copy.Height(); ++y) {
        const uint8_t* src = static_cast<const uint8_t*>(copy.ScanLine(y));
        uint8_t* dst = static_cast<uint8_t*>(fBitmap->ScanLine(y));
        // Bytes lie in the order blue, green, red, and the weights are percentages. With weights
        // 30, 59 and 11 for red, green and blue, a pixel of 200, 100, 50 gives 12450 / 100, stored
        // as 124. Weights adding up to more than 100 could exceed a byte.
        for (int32_t x = 0; x < w; ++x, src += 3) dst[x] = uint8_t((src[2] * cr + src[1] * cg + src[0] * cb) / 100);
      }
    } else if (bpf == pf24bit && Value == ie32RGB) {
      fBitmap->SetPixelFormat(pf32bit);
    } else if (bpf == pf32bit && Value == ie24RGB) {
      fBitmap->SetPixelFormat(pf24bit);
    } else {
      done = false;
    }
    if (done) {
      fPixelFormat = Value;
      // The layout follows from fPixelFormat, so the format is set first. Changing the TBitmap's
      // format may move its rows, which is why the cached addresses are rebuilt too.
      RecomputeLayout();
      RebuildScanlineCache();
      UpdateRowAccess();
      Changed();
      return;
    }
    // Any other pair is converted in memory: a TBitmap's rows could not hold it.
    SetLocation(ieMemory);
  } else if (fLocation == ieTBitmap) {
    // No rows yet: only the format changes.
    EnsureTBitmap();
    if (Value == ie1g) fBitmap->SetPixelFormat(pf1bit);
    if (Value == ie24RGB) fBitmap->SetPixelFormat(pf24bit);
    fPixelFormat = Value;
    RecomputeLayout();
    RebuildScanlineCache();
    Changed();
    return;
  }
  // The general path: the old image waits in temp while storage in the new format is made here,
  // then the pixels are converted across. Until that has succeeded temp is also the way back.
  TIEBitmap temp;
  SwitchTo(&temp);
  fWidth = temp.fWidth;
  fHeight = temp.fHeight;
  fPixelFormat = Value;
  const bool hadPixels = !temp.IsEmpty() && temp.fPixelFormat != ieNull;
  fFullReallocate = true;
  const bool allocated = AllocateBitmapStorage();
  // Failure is no error by itself: an empty image or the format ieNull has nothing to allocate.
  // Only an image with pixels and a real target format raises.
  if (!allocated) {
    fRowLen = 0;
    if (hadPixels && Value != ieNull) {
      temp.SwitchTo(this); // keep the image rather than lose it
      throw EIEException("Unable to allocate the image in the new pixel format");
    }
  }
  fFullReallocate = false;
  UpdateRowAccess();
  fAlphaChannel = std::move(temp.fAlphaChannel);
  if (hadPixels && allocated) {
    try {
      CopyAndConvertFormat(&temp);
    } catch (...) {
      // The channel returns to temp first, because SwitchTo replaces this bitmap's whole storage
      // with temp's, the channel included.
      temp.fAlphaChannel = std::move(fAlphaChannel);
      temp.SwitchTo(this);
      throw;
    }
  }
  Changed();
}

bool TIEBitmap::CheckFormat(const TIEPixelFormatSet& AllowedFormats, bool AutoConvert) {
  const TIEPixelFormat current = PixelFormat();
  const bool ok = AllowedFormats.Empty() || AllowedFormats.Contains(current);
  // An empty set allows every format. Without AutoConvert the answer is only reported and the
  // image stays as it is.
  if (ok || !AutoConvert) return ok;
  // The first allowed entry in list order wins: an ie8p image with ieCMYK and ie48RGB allowed
  // becomes ieCMYK.
  for (TIEPixelFormat pf : kPreferred[current]) {
    if (AllowedFormats.Contains(pf)) {
      SetPixelFormat(pf);
      return true;
    }
  }
  // Reached when no listed format is allowed, for example ie1g with only ie48RGB allowed. The
  // highest allowed enumerator is taken. ie32RGB and ie1g stand in no preference list, so
  // conversion to them happens only here.
  for (int pf = ie32RGB; pf >= ieNull; --pf) {
    if (AllowedFormats.Contains(TIEPixelFormat(pf))) {
      SetPixelFormat(TIEPixelFormat(pf));
      return true;
    }
  }
  return false;
}

// ---- Origin ----

// Reverses the stored order of the rows, so that with the other origin the image looks the same.
void TIEBitmap::FlipStoredRows() {
  if (fIsVirtual || IsEmpty()) return;
  std::vector<uint8_t> tmp(static_cast<size_t>(fRowLen));
  // Pairs are swapped from the outside in; with five rows 0 and 4, then 1 and 3, while row 2
  // stays. GetRow keeps both rows of a file image mapped at once, until FreeRow lets them go.
  for (int32_t y = 0, z = fHeight - 1; y < z; ++y, --z) {
    uint8_t* a = static_cast<uint8_t*>(GetRow(y));
    uint8_t* b = static_cast<uint8_t*>(GetRow(z));
    std::memcpy(tmp.data(), a, tmp.size());
    std::memcpy(a, b, tmp.size());
    std::memcpy(b, tmp.data(), tmp.size());
    FreeRow(z);
    FreeRow(y);
  }
}

void TIEBitmap::SetOrigin(TIEBitmapOrigin Value) {
  if (Value == fOrigin) return;
  FlipStoredRows();
  fOrigin = Value;
  // The canvas follows the new row order.
  AdjustCanvasOrientation();
  // The channel takes the same origin, so that row y of both still means the same line of the
  // image.
  if (fAlphaChannel) fAlphaChannel->SetOrigin(Value);
  UpdateRowAccess();
  Changed();
}

// ---- Moving whole images ----

// The settings SwitchTo hands to its target and Swap exchanges: one list for both.
template <class F> void TIEBitmap::HandedSettings(TIEBitmap& A, TIEBitmap& B, F&& Each) {
  // Each is called with A's field first. SwitchTo passes its target as A and copies B into it;
  // Swap exchanges the two. A setting added here takes part in both.
  Each(A.fLocation, B.fLocation);
  Each(A.fIsAlpha, B.fIsAlpha);
  Each(A.fDefaultDitherMethod, B.fDefaultDitherMethod);
  Each(A.fBitAlignment, B.fBitAlignment);
  Each(A.fMemoryAllocator, B.fMemoryAllocator);
  Each(A.fOnRenderVirtualPixel, B.fOnRenderVirtualPixel);
  Each(A.OnChanged, B.OnChanged);
  Each(A.OnProgress, B.OnProgress);
  Each(A.fModified, B.fModified);
}

// Moves the whole storage to Target, whose own is released first, and leaves this bitmap empty but
// with its settings. The colour profile is not part of the storage and stays here; Swap exchanges
// it separately.
void TIEBitmap::SwitchTo(TIEBitmap* Target) {
  if (!Target || Target == this) return;
  Target->ReleaseStorage(true);
  static_cast<TIEBitmapStorage&>(*Target) = std::move(static_cast<TIEBitmapStorage&>(*this));
  // Moving from a raw pointer leaves it set, so the source gets a fresh storage part; otherwise
  // both bitmaps would refer to the same block.
  static_cast<TIEBitmapStorage&>(*this) = TIEBitmapStorage();
  HandedSettings(*Target, *this, [](auto& To, const auto& From) { To = From; });
  // The virtual state is settled after the render callback has been handed over, and before row
  // access, which depends on it.
  Target->UpdateIsVirtual();
  Target->UpdateRowAccess();
  UpdateIsVirtual();
  UpdateRowAccess();
}

void TIEBitmap::Swap(TIEBitmap* Target) {
  if (!Target || Target == this) return;
  std::swap(static_cast<TIEBitmapStorage&>(*this), static_cast<TIEBitmapStorage&>(*Target));
  HandedSettings(*this, *Target, [](auto& A, auto& B) { std::swap(A, B); });
  std::swap(fColorProfile, Target->fColorProfile);
  UpdateIsVirtual();
  UpdateRowAccess();
  Target->UpdateIsVirtual();
  Target->UpdateRowAccess();
}

// The saved bitmap holds the attributes too (Assign copies them back from it), so saving
// changes nothing and restoring gives back the profile and adjustments of the time.
void TIEBitmap::SaveState() {
  auto saved = std::make_unique<TIEBitmap>();
  // Attributes are copied while this bitmap is still whole. The original storage then goes into
  // saved, and Assign gives this bitmap a copy to carry on with.
  CopyBitmapAttributes(saved.get(), this, false);
  SwitchTo(saved.get());
  Assign(saved.get());
  fSavedBitmaps.push_back(std::move(saved));
}

void TIEBitmap::RestoreState() {
  if (fSavedBitmaps.empty()) return;
  // States come back in reverse order of saving, and each can be restored once.
  std::unique_ptr<TIEBitmap> saved = std::move(fSavedBitmaps.back());
  fSavedBitmaps.pop_back();
  // Attributes first: the palette they include is then replaced by the saved storage's own.
  CopyBitmapAttributes(this, saved.get(), false);
  saved->SwitchTo(this);
}

namespace {
TIEServiceSlot<TIEBitmapServices> gServices;
}  // namespace

const TIEBitmapServices& IEBitmapServices() { return gServices.Get(); }
void IEHandOverBitmapServices(const TIEBitmapServices* Services) { gServices.HandOver(Services); }

void TIEBitmap::UpdateOwner() {
  // A bitmap without an owner never asks for the service record.
  if (fOwner) IERequireService(IEBitmapServices().UpdateOwner, "UpdateOwner")(fOwner);
}

// ---- Region-of-interest bitmaps ----

std::unique_ptr<TIEBitmap> TIEBitmap::CreateROIBitmap(const TRect& Rect, TIEPixelFormat ROIPixelFormat,
                                                      bool PerformAlphaCompositing) {
  int32_t x1 = Rect.Left, y1 = Rect.Top, x2 = Rect.Right, y2 = Rect.Bottom;
  // The corners may come in any order. Both are inside the area, so 10,20 to 19,24 makes a bitmap
  // of 10 x 5 pixels.
  IEOrderCoordinates(x1, y1, x2, y2);
  const TRect r{x1, y1, x2, y2};
  std::unique_ptr<TIEBitmap> roi;
  if (PerformAlphaCompositing) {
    // Drawn from transparent: only what is drawn is composited back.
    roi = std::make_unique<TIEBitmap>(x2 - x1 + 1, y2 - y1 + 1, ie32RGB);
    roi->Fill(0);
  } else {
    roi = std::make_unique<TIEBitmap>(this, r);
    if (ROIPixelFormat != ieNull) roi->SetPixelFormat(ROIPixelFormat);
  }
  // A plain pointer: this bitmap must stay alive until WriteBackROI has run on the region.
  roi->fROIOriginalBitmap = this;
  roi->fROIOriginalRect = r;
  return roi;
}

void TIEBitmap::WriteBackROI() {
  TIEBitmap* orig = fROIOriginalBitmap;
  if (!orig) return;
  // Cleared first, so that a second call does nothing.
  fROIOriginalBitmap = nullptr;
  // The region's present format picks the path, not the flag it was created with: any ie32RGB
  // region is composited.
  if (fPixelFormat == ie32RGB) {
    const bool hadAlpha = orig->HasAlphaChannel();
    orig->MergeWithAlpha(this, fROIOriginalRect.Left, fROIOriginalRect.Top, -1, -1, 255, rfNone, ielNormal, false, 0, 0,
                         1.0);
    // An original that had no alpha channel must not keep one the merge brought in.
    if (!hadAlpha) orig->RemoveAlphaChannel(false);
    return;
  }
  // The region itself is converted, so the copy below works between equal formats.
  if (fPixelFormat != orig->PixelFormat()) SetPixelFormat(orig->PixelFormat());
  CopyRectTo(orig, 0, 0, fROIOriginalRect.Left, fROIOriginalRect.Top, fWidth, fHeight, true);
}
