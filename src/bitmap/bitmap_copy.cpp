// TIEBitmap copies: assignment, rectangle copies and merges, raw memory, DIB bitmaps and packed
// DIBs.
#include <algorithm>
#include <cstring>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/dib_bitmap.h"
#include "bitmap/ie_canvas.h"
#include "core/file_buffer.h"
#include "core/geometry.h"
#include "core/rounding.h"
#include "core/settings.h"
#include "bitmap/tmetafile.h"
#include "platform/gui/canvas.h"
#include "platform/gui/graphics.h"
#include "platform/gui/tbitmap.h"
#include "platform/gui/timage.h"
#include "platform/rtl/errors.h"

namespace {

// Formats a TBitmap can hold as they are.
bool TBitmapHolds(TIEPixelFormat pf) {
  return pf == ie1g || pf == ie8p || pf == ie8g || pf == ie24RGB || pf == ie32RGB;
}

// Sets and restores the row access of a copy's source and destination.
class TCopyAccess {
public:
  // Both old accesses are read in the initializer list, before either is changed, so the
  // destructor restores the right one even when src and dst are the same bitmap.
  TCopyAccess(TIEBaseBitmap* src, TIEBaseBitmap* dst)
      : fSrc(src), fDst(dst), fSrcOld(src->Access()), fDstOld(dst->Access()) {
    src->SetAccess(TIEDataAccess{iedRead});
    dst->SetAccess(TIEDataAccess{iedWrite});
  }
  ~TCopyAccess() {
    fSrc->SetAccess(fSrcOld);
    fDst->SetAccess(fDstOld);
  }

private:
  TIEBaseBitmap* fSrc;
  TIEBaseBitmap* fDst;
  TIEDataAccess fSrcOld, fDstOld;
};

// Clips a rectangle copy of W x H pixels from (SrcX, SrcY) of a sw x sh source to (DstX, DstY)
// of a dw x dh destination: a negative destination start moves the source start, a negative source
// start becomes 0, and the size is cut to what both can hold. 64-bit, so no argument can overflow.
// False when nothing is left to copy.
bool ClipCopy(int32_t& SrcX, int32_t& SrcY, int32_t& DstX, int32_t& DstY, int32_t& W, int32_t& H, int32_t sw,
              int32_t sh, int32_t dw, int32_t dh) {
  if (sw < 1 || sh < 1 || dw < 1 || dh < 1) return false;
  int64_t sx = SrcX, sy = SrcY, dx = DstX, dy = DstY, w = W, h = H;
  // With SrcX 10, DstX -5 and W 20, the five columns that would fall left of the destination are
  // dropped: the source start becomes 15, W becomes 15 and DstX becomes 0.
  if (dx < 0) {
    sx -= dx;
    w += dx;
    dx = 0;
  }
  if (dy < 0) {
    sy -= dy;
    h += dy;
    dy = 0;
  }
  // A rectangle that starts past the destination's or the source's far edge has nothing to copy
  // (clamping its start to the last column would copy that column instead).
  if (dx >= dw || dy >= dh || sx >= sw || sy >= sh) return false;
  // Unlike a negative destination start, this neither shortens the size nor moves the destination:
  // SrcX -4 with W 10 copies source columns 0 to 9 to the same DstX.
  sx = std::max<int64_t>(sx, 0);
  sy = std::max<int64_t>(sy, 0);
  // The size is the smallest of what was asked for, what the source has left and what the
  // destination has left: W 50 from column 80 of a 100-wide source gives 20.
  w = std::min({w, sw - sx, dw - dx});
  h = std::min({h, sh - sy, dh - dy});
  if (w < 1 || h < 1) return false;
  // The arguments are written only here, so a false return leaves them as they were passed. The
  // casts lose nothing, because each value now lies within an int32_t dimension.
  SrcX = int32_t(sx), SrcY = int32_t(sy), DstX = int32_t(dx), DstY = int32_t(dy), W = int32_t(w),
  H = int32_t(h);
  return true;
}

// The size of an inclusive rectangle, 0 when it is empty or inverted.
int32_t InclusiveSize(int32_t a, int32_t b) {
  // Left 10 and Right 19 give 10, while Right 9 gives 0. The sum is 64-bit because the distance
  // between two int32_t values can exceed INT32_MAX; such a size also counts as empty.
  const int64_t n = int64_t(b) - a + 1;
  return n < 1 || n > INT32_MAX ? 0 : int32_t(n);
}

} // namespace

// ---- Assignment ----

void TIEBitmap::Assign(TObject* Source) {
  AssignEx(Source, true);
}

void TIEBitmap::AssignEx(TObject* Source, bool AssignParams) {
  // Assigning a bitmap to itself has to stop here: further down the old storage is released before
  // the source rows are read.
  if (!Source || Source == this) return;
  if (auto* tb = dynamic_cast<TBitmap*>(Source)) {
    fFullReallocate = true;
    CopyFromTBitmap(tb);
    return;
  }
  auto* src = dynamic_cast<TIEBitmap*>(Source);
  if (!src) {
    AssignGraphic(Source);
    return;
  }
  fFullReallocate = true;
  const int32_t w = src->Width(), h = src->Height();
  const TIEPixelFormat pf = src->PixelFormat();
  // TBitmap storage only for formats a TBitmap holds as they are; others go to memory, so that
  // rows are never addressed past the TBitmap's own.
  if (fLocation == ieTBitmap && !TBitmapHolds(pf) && !src->IsEmpty()) fLocation = ieMemory;
  // AllocateBitmapStorage takes no arguments, so size, format, alignment and origin have to be in
  // the fields before the call. When it fails, the size and row length go back to 0 and the bitmap
  // counts as empty.
  if (fLocation != ieTBitmap) {
    FreeImage(true);
    fWidth = w;
    fHeight = h;
    fPixelFormat = pf;
    fBitAlignment = src->fBitAlignment;
    fOrigin = src->fOrigin;
    if (!AllocateBitmapStorage()) {
      fWidth = fHeight = 0;
      fRowLen = 0;
    }
  } else {
    // With TBitmap storage an empty source ends the assignment here, with this bitmap's size,
    // pixels, alpha channel and attributes as they were. In the branch above, the bitmap takes
    // over the empty size instead.
    if (src->IsEmpty()) return;
    fIECanvas.reset(); // made again on the resized platform image when asked for
    UnMapAll();
    fWidth = w;
    fHeight = h;
    fPixelFormat = pf;
    fBitAlignment = src->fBitAlignment;
    fOrigin = src->fOrigin;
    if (!AllocateTBitmapStore()) {
      fWidth = fHeight = 0;
      fRowLen = 0;
    }
  }
  fFull = src->fFull;
  UpdateRowAccess();
  {
    // The braces end the changed access before the alpha channel and the attributes are copied.
    TCopyAccess access(src, this);
    // Two file-stored images with equal row lengths are copied as one block of fRowLen * fHeight
    // bytes, after the mapped rows of both are let go. With different row lengths the block would
    // put rows at wrong offsets, so that case goes through CopyRowsFrom.
    if (fLocation == ieFile && src->fLocation == ieFile && fRowLen == src->fRowLen && !IsEmpty()) {
      UnMapAll();
      src->UnMapAll();
      src->fMemMap->CopyTo(fMemMap.get(), 0, fRowLen * fHeight);
    } else {
      CopyRowsFrom(src);
    }
  }
  // The channel is assigned by a nested AssignEx, and a bitmap flagged fIsAlpha skips this step,
  // which ends the recursion. A source without a channel drops ours, or the old transparency would
  // stay on the new pixels.
  if (!fIsAlpha) {
    if (src->fAlphaChannel)
      AlphaChannel()->AssignEx(src->fAlphaChannel.get(), false);
    else
      fAlphaChannel.reset();
  }
  CopyBitmapAttributes(this, src, AssignParams);
  Changed();
}

// A picture or a metafile goes through a TBitmap of its own, drawn as the desktop draws it; the
// fourth bytes of a 32-bit one are its alpha.
void TIEBitmap::AssignGraphic(TObject* Source) {
  TBitmap temp;
  if (auto* picture = dynamic_cast<TPicture*>(Source)) {
    temp.Assign(picture->Bitmap());
  } else if (auto* metafile = dynamic_cast<TMetafile*>(Source)) {
    temp.SetPixelFormat(pf24bit);
    temp.SetSize(metafile->Width(), metafile->Height());
    if (!metafile->Empty() && metafile->Width() > 0 && metafile->Height() > 0) {
      // A metafile paints only what it records, so the canvas is filled first and untouched areas
      // come out white.
      temp.Canvas()->Brush()->SetColor(clWhite);
      temp.Canvas()->FillRect(Rect(0, 0, metafile->Width(), metafile->Height()));
      metafile->Draw(temp.Canvas(), Rect(0, 0, metafile->Width(), metafile->Height()));
    }
  } else {
    IERaise(IEERR_INVALID_SOURCE, 0);
  }
  fFullReallocate = true;
  CopyFromTBitmap(&temp);
  // Only a picture can get here with 32 bits, since the metafile branch sets 24 bits itself.
  if (temp.PixelFormat() == pf32bit) SynchronizeRGBA(true, true);
}

// Takes over the pixels, palette and colour profile, but unlike AssignEx not the source's alpha
// channel, bit alignment, origin or parameters. A null Source raises here, because the cast yields
// null, whereas AssignEx ignores it.
void TIEBitmap::AssignImage(TIEBaseBitmap* Source) {
  auto* src = dynamic_cast<TIEBitmap*>(Source);
  if (!src) IERaise(IEERR_INVALID_SOURCE, 0);
  if (src == this || src->IsEmpty()) return;
  fFullReallocate = true;
  const int32_t w = src->Width(), h = src->Height();
  const TIEPixelFormat pf = src->PixelFormat();
  if (fLocation == ieTBitmap && !TBitmapHolds(pf)) fLocation = ieMemory;
  if (fLocation != ieTBitmap) {
    FreeImage(false);
    fWidth = w;
    fHeight = h;
    fPixelFormat = pf;
    if (!AllocateBitmapStorage()) fWidth = fHeight = 0;
  } else {
    // The drawing canvas paints on the platform image that the resize replaces: it is made
    // again on the new one when asked for.
    fIECanvas.reset();
    UnMapAll();
    fWidth = w;
    fHeight = h;
    fPixelFormat = pf;
    if (!AllocateTBitmapStore()) fWidth = fHeight = 0;
  }
  // Covers a failed allocation in either branch above, where only the width and height were set to
  // 0.
  if (IsEmpty()) fRowLen = 0;
  fFull = false;
  UpdateRowAccess();
  {
    TCopyAccess access(src, this);
    CopyRowsFrom(src);
  }
  src->CopyPaletteTo(this);
  IEAssignColorProfile(this, src);
  Changed();
}

void TIEBitmap::AssignRect(TObject* Source, const TRect& SourceRect, bool AssignParams) {
  const int32_t w = InclusiveSize(SourceRect.Left, SourceRect.Right);
  const int32_t h = InclusiveSize(SourceRect.Top, SourceRect.Bottom);
  if (w < 1 || h < 1 || !Source) return;
  // Allocate below replaces this bitmap's storage, so the rectangle is cut from a temporary copy
  // when source and destination are the same.
  if (Source == this) {
    TIEBitmap copy(this);
    AssignRect(&copy, SourceRect, AssignParams);
    return;
  }
  if (auto* src = dynamic_cast<TIEBitmap*>(Source)) {
    // The new size is that of the rectangle asked for, even where it reaches past src. CopyRectTo
    // clips to the source, so the part without source pixels is not written.
    Allocate(w, h, src->PixelFormat());
    src->CopyRectTo(this, SourceRect.Left, SourceRect.Top, 0, 0, w, h, false);
    // CopyRectTo was told to leave alpha alone: the channel is cut by its own AssignRect, which
    // also gives it the size of the rectangle.
    if (!fIsAlpha) {
      if (src->fAlphaChannel)
        AlphaChannel()->AssignRect(src->fAlphaChannel.get(), SourceRect, false);
      else
        fAlphaChannel.reset();
    }
    CopyBitmapAttributes(this, src, AssignParams);
  } else if (auto* tb = dynamic_cast<TBitmap*>(Source)) {
    // Whether the TBitmap is copied or wrapped, the nested call receives a TIEBitmap and takes the
    // branch above. temp has to live until that call returns.
    TIEBitmap temp;
    if (tb->PixelFormat() == pfDevice)
      temp.CopyFromTBitmap(tb);
    else
      temp.EncapsulateTBitmap(tb, false);
    AssignRect(&temp, SourceRect, false);
  } else {
    IERaise(IEERR_INVALID_SOURCE, 0);
  }
}

// ---- Rectangle copies ----

void TIEBitmap::CopyToEx(TIEBitmap* Dest, int32_t SrcX, int32_t SrcY, int32_t DstX, int32_t DstY,
                         int32_t RectWidth, int32_t RectHeight, bool CopyAlpha, TIEMergeMethod AlphaMerge,
                         bool EllipticalCopy) {
  // Picks a row copy by the two pixel formats. There is no general conversion: a pair without a
  // branch of its own, such as ie24RGB into ie8g, copies no pixels, though Dest is still told that
  // it changed.
  if (!Dest || RectWidth < 1 || RectHeight < 1) return;
  // Alpha goes first, while the rectangle is still as the caller gave it. ClipCopy below rewrites
  // the coordinates, and the nested call does its own clipping against the channels.
  if (CopyAlpha && fAlphaChannel && !fIsAlpha) {
    if (TIEBitmap* da = Dest->AlphaChannel()) {
      const bool wasFull = da->fFull;
      if (AlphaMerge == iemmReplaceWithSrc)
        fAlphaChannel->CopyToEx(da, SrcX, SrcY, DstX, DstY, RectWidth, RectHeight, false, iemmReplaceWithSrc,
                                EllipticalCopy);
      else
        fAlphaChannel->MergeRectTo(da, SrcX, SrcY, DstX, DstY, RectWidth, RectHeight, AlphaMerge, 1.0,
                                   EllipticalCopy);
      da->fFull = wasFull && fAlphaChannel->fFull;
    }
  }
  // An empty source or destination has nothing to clip against: nothing is copied.
  if (!IsEmpty() && !Dest->IsEmpty() &&
      ClipCopy(SrcX, SrcY, DstX, DstY, RectWidth, RectHeight, fWidth, fHeight, Dest->Width(),
               Dest->Height())) {
    TCopyAccess access(this, Dest);
    const TIEPixelFormat dpf = Dest->PixelFormat();
    // Rows of one bitmap may be the same storage: go through a copy of the source row.
    std::vector<uint8_t> rowCopy;
    auto srcRow = [&](int32_t y) -> uint8_t* {
      uint8_t* p = static_cast<uint8_t*>(GetScanLine(y));
      if (Dest != this) return p;
      // The full row is taken, so SrcX indexes the copy just as it does the bitmap's row. The
      // buffer holds one row and the next call overwrites it.
      rowCopy.assign(p, p + fRowLen);
      return rowCopy.data();
    };
    // The handler supplies the pixels here: it gets the source position and a pointer to the three
    // destination bytes, and the stored source rows are not read.
    if (fOnRenderVirtualPixel && dpf == ie24RGB) {
      for (int32_t y = 0; y < RectHeight; ++y) {
        uint8_t* d = static_cast<uint8_t*>(Dest->GetScanLine(DstY + y)) + int64_t(DstX) * 3;
        for (int32_t i = 0; i < RectWidth; ++i)
          fOnRenderVirtualPixel(this, SrcX + i, d + int64_t(i) * 3, SrcY + y);
      }
    } else if (fPixelFormat == ie1g && dpf == ie1g) {
      for (int32_t y = 0; y < RectHeight; ++y) {
        const uint8_t* s = srcRow(SrcY + y);
        // 1-bit rows can start in the middle of a byte, so DstX and SrcX are passed on as pixel
        // positions instead of being added to the row pointers.
        _IECopyBits(Dest->GetScanLine(DstY + y), s, DstX, int32_t(std::min<int64_t>(fRowLen, INT32_MAX)),
                    RectWidth, SrcX);
      }
    } else if (fPixelFormat == ie1g && dpf == ie24RGB) {
      for (int32_t y = 0; y < RectHeight; ++y) {
        const uint8_t* s = srcRow(SrcY + y);
        uint8_t* d = static_cast<uint8_t*>(Dest->GetScanLine(DstY + y)) + int64_t(DstX) * 3;
        for (int32_t i = 0; i < RectWidth; ++i) {
          const int32_t x = SrcX + i;
          // The leftmost pixel is the highest bit: x = 10 reads byte 1 with mask 0x20. A set bit
          // writes 255 to all three channels (white), a clear one 0 (black).
          std::memset(d + int64_t(i) * 3, (s[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0, 3);
        }
      }
    } else if (fPixelFormat == dpf) {
      // Pairs of ie1g were taken by a branch above; here their bit count would divide to 0 bytes
      // per pixel.
      const int64_t bpp = fBitCount / 8;
      for (int32_t y = 0; y < RectHeight; ++y) {
        int32_t w = RectWidth, o = 0;
        // The returned value serves as the full width of the row's run, whatever the function's
        // name suggests, and the run is centred: with RectWidth 10 and w 6, o is 2 and columns 2
        // to 7 are copied.
        if (EllipticalCopy) {
          w = std::clamp(IEEllipseHalfWidth(RectWidth, RectHeight, y), 0, RectWidth);
          o = (RectWidth - w) / 2;
        }
        if (w < 1) continue;
        const uint8_t* s = srcRow(SrcY + y) + (SrcX + o) * bpp;
        uint8_t* d = static_cast<uint8_t*>(Dest->GetScanLine(DstY + y)) + (DstX + o) * bpp;
        std::memmove(d, s, size_t(bpp * w));
      }
    }
  }
  // Runs even when clipping left nothing to copy, because the alpha step above may have altered
  // the channel.
  Dest->Changed();
}

void TIEBitmap::CopyRectTo(TIEBitmap* Dest, int32_t SrcX, int32_t SrcY, int32_t DstX, int32_t DstY,
                           int32_t RectWidth, int32_t RectHeight, bool CopyAlpha) {
  CopyToEx(Dest, SrcX, SrcY, DstX, DstY, RectWidth, RectHeight, CopyAlpha, iemmReplaceWithSrc, false);
}

void TIEBitmap::MergeRectTo(TIEBitmap* Dest, int32_t SrcX, int32_t SrcY, int32_t DstX, int32_t DstY,
                            int32_t RectWidth, int32_t RectHeight, TIEMergeMethod MergeMethod,
                            double MergePercent, bool EllipticalMerge) {
  if (!Dest) return;
  // Unless both bitmaps are ie8g, the call turns into a plain copy into Dest's alpha channel, in
  // which MergeMethod and MergePercent play no part.
  if (fPixelFormat != ie8g || Dest->PixelFormat() != ie8g) {
    if (TIEBitmap* da = Dest->AlphaChannel())
      CopyToEx(da, SrcX, SrcY, DstX, DstY, RectWidth, RectHeight, false, iemmReplaceWithSrc, EllipticalMerge);
    return;
  }
  if (RectWidth < 1 || RectHeight < 1) return;
  if (IsEmpty() || Dest->IsEmpty() ||
      !ClipCopy(SrcX, SrcY, DstX, DstY, RectWidth, RectHeight, fWidth, fHeight, Dest->fWidth,
                Dest->fHeight)) {
    Dest->Changed();
    return;
  }
  // The bounds are inclusive, hence the - 1, and come from the size after ClipCopy: the ellipse
  // fits the clipped rectangle, not the one the caller passed.
  const TRect ellipse{0, 0, RectWidth - 1, RectHeight - 1};
  std::vector<uint8_t> src(size_t(std::max(RectWidth, 0)));
  for (int32_t y = 0; y < RectHeight; ++y) {
    // The source run is copied out before the row is written, so overlapping runs in one row of
    // the same bitmap still read the old samples.
    std::memcpy(src.data(), static_cast<uint8_t*>(GetScanLine(SrcY + y)) + SrcX, src.size());
    uint8_t* d = static_cast<uint8_t*>(Dest->GetScanLine(DstY + y)) + DstX;
    for (int32_t i = 0; i < RectWidth; ++i) {
      if (EllipticalMerge && !IEPointInEllipse(i, y, ellipse)) continue;
      const int32_t s = src[size_t(i)];
      int32_t v = d[i];
      // iemmMax and iemmMin compare the plain samples; MergePercent scales the source in the other
      // methods only.
      switch (MergeMethod) {
      case iemmMax:
        v = std::max(s, v);
        break;
      case iemmMin:
        v = std::min(s, v);
        break;
      case iemmAdd:
        // With s 200, MergePercent 0.5 and v 180 the sum is 280 and is held at 255; without the
        // limit the cast to uint8_t would wrap it to 24.
        v = int32_t(std::min<int64_t>(255, IERound(s * MergePercent) + v));
        break;
      case iemmSubtract:
        // With s 200, MergePercent 0.5 and v 60 the difference is -40, which becomes 0.
        v = int32_t(std::max<int64_t>(0, v - IERound(s * MergePercent)));
        break;
      case iemmReplaceWithSrc:
        // A source sample of 0 leaves the destination as it is, unlike the replacing copy in
        // CopyToEx, which writes zeros too.
        if (s != 0) v = int32_t(std::clamp<int64_t>(IERound(s * MergePercent), 0, 255));
        break;
      }
      d[i] = uint8_t(v);
    }
  }
  Dest->Changed();
}

void TIEBitmap::MergeAlphaRectTo(TIEBitmap* Dest, int32_t SrcX, int32_t SrcY, int32_t DstX, int32_t DstY,
                                 int32_t RectWidth, int32_t RectHeight, TIEMergeMethod MergeMethod,
                                 double MergePercent) {
  if (!Dest) return;
  TIEBitmap* sa = AlphaChannel();
  TIEBitmap* da = Dest->AlphaChannel();
  if (sa && da)
    sa->MergeRectTo(da, SrcX, SrcY, DstX, DstY, RectWidth, RectHeight, MergeMethod, MergePercent, false);
  // MergeRectTo notifies only the channel it wrote to, so the bitmap that owns the channel is
  // notified here.
  Dest->Changed();
}

// ---- Raw memory ----

void TIEBitmap::CopyFromMemory(const void* SrcBuffer, int32_t SrcWidth, int32_t SrcHeight,
                               TIEPixelFormat SrcPixelFormat, TIEBitmapOrigin SrcOrigin, int64_t SrcRowLen) {
  if (!SrcBuffer) return;
  TIEBitmap temp;
  // temp is only a view for finding rows in the caller's memory. The const_cast serves the
  // parameter type; the loop below reads from temp and writes to this bitmap.
  temp.EncapsulateMemory(const_cast<void*>(SrcBuffer), SrcWidth, SrcHeight, SrcPixelFormat, false, SrcOrigin);
  // The caller's row length replaces the one set up by the wrapping, so that rows with extra
  // padding are stepped over correctly.
  temp.SetRowLen(SrcRowLen);
  if (!Allocate(SrcWidth, SrcHeight, SrcPixelFormat)) return;
  // A source row longer than ours is cut, never written past our row.
  const int64_t bytes = std::min(SrcRowLen, fRowLen);
  // A SrcRowLen of 0 or less copies nothing; cast to size_t, a negative length would become a huge
  // count.
  if (bytes > 0) {
    const TIEDataAccess old = fAccess;
    fAccess = TIEDataAccess{iedWrite};
    for (int32_t y = 0; y < fHeight; ++y)
      std::memcpy(GetScanLine(y), temp.GetScanLine(y), size_t(bytes));
    fAccess = old;
  }
  fFull = false;
}

// ---- DIB bitmaps ----

void TIEBitmap::CopyFromTDibBitmap(TIEDibbitmap* Source) {
  if (!Source) {
    Changed();
    return;
  }
  const int32_t bits = Source->BitCount();
  // Depths other than 1, 8 and 24 map to ieNull. They leave ready false, so no rows are copied and
  // the present image stays.
  const TIEPixelFormat pf = bits == 1 ? ie1g : bits == 8 ? ie8g : bits == 24 ? ie24RGB : ieNull;
  bool ready = false;
  if (fLocation != ieTBitmap) {
    ready = pf != ieNull && Allocate(Source->Width(), Source->Height(), pf);
  } else if (bits == 1 || bits == 24) {
    // TBitmap storage takes 1-bit and 24-bit sources only; an 8-bit one is not copied in this
    // case.
    fFullReallocate = true;
    ready = Allocate(Source->Width(), Source->Height(), pf);
  }
  if (ready) {
    TCopyAccess access(Source, this);
    // The two row lengths can differ by padding: five 24-bit pixels take 15 bytes, but 16 in a row
    // padded to four. Copying the shorter length stays inside both rows.
    const int64_t bytes = std::min(fRowLen, Source->RowLen());
    for (int32_t y = 0; y < fHeight; ++y)
      std::memcpy(GetScanLine(y), Source->GetScanLine(y), size_t(bytes));
  }
  Changed();
}

void TIEBitmap::MergeFromTDibBitmap(TIEDibbitmap* Source, int32_t x, int32_t y) {
  if (!Source) return;
  // A negative position is moved to 0 without skipping source pixels: x = -5 pastes the source
  // from its first column at column 0.
  x = std::max(x, 0);
  y = std::max(y, 0);
  // Cut at the right edge: 30 source columns at x = 90 of a 100-wide bitmap leave 10. A position
  // past the edge makes w zero or negative, and the loop condition then copies nothing.
  const int32_t w = std::min(Source->Width(), fWidth - x);
  const int32_t h = std::min(Source->Height(), fHeight - y);
  const int32_t bits = Source->BitCount();
  for (int32_t i = 0; i < h && w > 0; ++i) {
    if (bits == 1 && fPixelFormat == ie1g) {
      _IECopyBits(GetScanLine(y + i), Source->GetScanLine(i), x, int32_t(Source->RowLen()), w, 0);
    } else if (bits == 24 && fPixelFormat == ie24RGB) {
      std::memcpy(static_cast<uint8_t*>(GetScanLine(y + i)) + int64_t(x) * 3, Source->GetScanLine(i),
                  size_t(w) * 3);
    }
  }
  Changed();
}

void TIEBitmap::CopyToTDibBitmap(TIEDibbitmap* Dest, int32_t source_x, int32_t source_y, int32_t sourceWidth,
                                 int32_t sourceHeight) {
  // The empty check also protects the clamps below: with a width of 0 their upper bound would be
  // -1, below the lower one, which std::clamp does not allow.
  if (!Dest || IsEmpty()) return;
  // The rectangle stays inside this bitmap: nothing is read past its rows.
  source_x = std::clamp(source_x, 0, fWidth - 1);
  source_y = std::clamp(source_y, 0, fHeight - 1);
  // Dest is not resized; it receives at most its own size, from its top left corner. A source_x of
  // 120 in a 100-wide bitmap was moved to 99, which leaves one column.
  const int32_t w = std::min({Dest->Width(), sourceWidth, fWidth - source_x});
  const int32_t h = std::min({Dest->Height(), sourceHeight, fHeight - source_y});
  const int32_t bits = Dest->BitCount();
  for (int32_t i = 0; i < h && w > 0; ++i) {
    if (bits == 1 && fPixelFormat == ie1g) {
      _IECopyBits(Dest->GetScanLine(i), GetScanLine(source_y + i), 0,
                  int32_t(std::min<int64_t>(fRowLen, INT32_MAX)), w, source_x);
    } else if (bits == 24 && fPixelFormat == ie24RGB) {
      std::memcpy(Dest->GetScanLine(i), GetSegment(source_y + i, source_x, w), size_t(w) * 3);
    }
  }
}

// ---- Packed DIBs ----

void TIEBitmap::CopyFromDIB(const TIEPackedDIB& Source) {
  _IEDIBToBitmapRows(Source, this);
  Changed();
}

void TIEBitmap::CopyFromDIB(const void* BitmapInfo, int64_t BitmapInfoSize, const void* Pixels,
                            int64_t PixelsSize) {
  _IEDIBToBitmapRows(BitmapInfo, BitmapInfoSize, this, Pixels, PixelsSize);
  Changed();
}

TIEPackedDIB TIEBitmap::CreateDIB() {
  // The end corner passed is one past the last column and row, unlike the inclusive SourceRect of
  // AssignRect.
  return CreateDIB(0, 0, fWidth, fHeight);
}

TIEPackedDIB TIEBitmap::CreateDIB(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  // The resolution comes from the bitmap's own parameters when they are enabled and from the
  // global defaults otherwise. Params() is called only after that check.
  if (ParamsEnabled()) {
    int32_t dpiX = 0, dpiY = 0;
    IEBitmapParamsDpi(Params(), dpiX, dpiY);
    return _CopyBitmaptoDIBEx(this, x1, y1, x2, y2, dpiX, dpiY);
  }
  const TIEGlobalSettings* s = IEGlobalSettings();
  return _CopyBitmaptoDIBEx(this, x1, y1, x2, y2, s->DefaultDpiX(), s->DefaultDpiY());
}
