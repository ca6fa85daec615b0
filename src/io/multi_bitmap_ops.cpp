// TIEMultiBitmap: construction, assignment and editing over the whole collection.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "io/multi_bitmap.h"
#include "bitmap/virtual_image_list.h"
#include "core/file_helpers.h"
#include "core/lists_dir_content.h"
#include "io/detect.h"
#include "io/file_formats.h"
#include "io/multi_bitmap_owner.h"
#include "io/multi_params.h"
#include "platform/gui/image_list.h"
#include "platform/gui/tbitmap.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/sysutils.h"
#include "processing/average_color.h"
#include "processing/transition_effects.h"
#include "processing/transition_frames.h"
#include "processing/transition_params.h"

// Builds a collection from pages, files, folders, image lists or other collections and edits it in
// place: removing blank or repeated pages, cutting a grid into cells, moving, swapping and
// inserting transition frames. New pages go in through AppendImage or InsertImage, while MoveImage
// and SwapImages rearrange fImageInfo directly and then call UpdateParams so the per-image
// parameters follow the same order. Several edits refuse a virtual collection, some with an
// exception and others with a quiet return. The fill methods keep updates locked while they append
// and unlock on both the normal and the throwing path.
TIEMultiBitmap::TIEMultiBitmap(int32_t ImageWidth, int32_t ImageHeight, int32_t PageCount,
                               TIEPixelFormat ImagePixelFormat) {
  for (int32_t i = 0; i < PageCount; ++i) AppendImage(ImageWidth, ImageHeight, ImagePixelFormat);
  // Cleared after the appends, so a newly built collection starts out unmodified.
  fModified = false;
}

TIEMultiBitmap::TIEMultiBitmap(TIECustomMultiBitmap* MBitmap) {
  Assign(MBitmap, true);
  fModified = false;
}

TIEMultiBitmap::TIEMultiBitmap(const std::string& FileName) { Read(FileName, nullptr, false, false); }

// Picks the branch by the run-time type of Source and replaces the content; a null Source changes
// nothing. CopyParams stands in for fParamsEnabled only during the call, so the appends work under
// it, and the former value comes back on both exits.
void TIEMultiBitmap::Assign(TObject* Source, bool CopyParams) {
  if (!Source) return;
  const bool keep = fParamsEnabled;
  fParamsEnabled = CopyParams;
  try {
    if (auto* ie = dynamic_cast<TIEBitmap*>(Source)) {
      Clear();
      AppendImage(ie);
    } else if (auto* tb = dynamic_cast<TBitmap*>(Source)) {
      Clear();
      AppendImage(tb);
    } else if (auto* mb = dynamic_cast<TIECustomMultiBitmap*>(Source)) {
      // Clear would empty the very collection about to be copied, so assigning a collection to
      // itself does nothing.
      if (mb != this) {
        Clear();
        AppendImage(mb);
      }
    } else if (auto* owner = dynamic_cast<TIEMultiBitmapOwner*>(Source)) {
      // A thumbnail view: the images of its collection.
      TIECustomMultiBitmap* held = owner->MViewIEMBitmap();
      if (held && held != this) {
        Clear();
        AppendImage(held);
      }
    } else if (auto* list = dynamic_cast<TImageList*>(Source)) {
      // Each glyph with its alpha (the list keeps it in the fourth bytes).
      Clear();
      for (int32_t i = 0; i < list->Count(); ++i) {
        TBitmap glyph;
        glyph.Assign(list->GetBitmap(i));
        TIEBitmap image;
        image.CopyFromTBitmap(&glyph);
        image.SynchronizeRGBA(true, true);
        AppendImage(&image);
      }
    } else {
      // Reached without a Clear, so an unsupported source leaves the present content alone.
      IERaise(IEERR_INVALID_SOURCE, 0);
    }
  } catch (...) {
    fParamsEnabled = keep;
    throw;
  }
  fParamsEnabled = keep;
}

// The dominant colour's share of the page in percent; -1 for a page that cannot be measured.
namespace {
// GetTIEBitmap is paired with ReleaseBitmap on both exits, so a measurement that throws does not
// leave the page held.
double PageDominantShare(TIEMultiBitmap& Pages, int32_t idx) {
  TIEBitmap* page = Pages.GetTIEBitmap(idx);
  double share = -1;
  try {
    TColor color = 0;
    // What the processing component's GetDominantColor measures on an attached bitmap.
    if (page) share = _IEGetDominantColor(page, color);
  } catch (...) {
    Pages.ReleaseBitmap(idx, false);
    throw;
  }
  Pages.ReleaseBitmap(idx, false);
  return share;
}
} // namespace

// Walks inwards from the chosen end. Without Complete it stops at the first page that is not
// blank, so only the run of blank pages at that end goes; with Complete the walk covers the whole
// collection. Returns the number of pages removed.
int32_t TIEMultiBitmap::RemoveBlankPages(double Tolerance, bool Complete, bool LeftToRight) {
  CheckNotVirtual();
  int32_t removed = 0;
  int32_t i = LeftToRight ? 0 : Count() - 1;
  while (i >= 0 && i < Count()) {
    // Tolerance is a fraction, the share a percentage. A share of 99 gives 0.01 on the right, so a
    // Tolerance of 0.02 makes the page blank and 0.005 does not. An unmeasured page (-1) gives
    // 1.01 and stays for any Tolerance up to 1.
    const bool blank = Tolerance >= 1 - PageDominantShare(*this, i) / 100;
    if (blank) {
      DeleteImage(i);
      ++removed;
      // Left to right, the next page has moved into i, so the index stays. Backwards, the pages
      // before i have not moved, so it must step down.
      if (!LeftToRight) --i;
      continue;
    }
    if (!Complete) break;
    i += LeftToRight ? 1 : -1;
  }
  return removed;
}

// Keeps the first page with a given hash and deletes the later ones, so the remaining pages hold
// their relative order.
int32_t TIEMultiBitmap::RemoveDuplicates() {
  CheckNotVirtual();
  std::set<std::string> seen;
  int32_t removed = 0;
  int32_t i = 0;
  while (i < Count()) {
    std::string hash;
    try {
      hash = LowerCase(GetImageHash(i));
    } catch (const EIEException&) {
      // An image that cannot be hashed is not known to be a duplicate: it stays.
      ++i;
      continue;
    }
    // The second member of insert's result is false when the hash was already in the set. A page
    // with an empty hash is kept and not recorded.
    if (!hash.empty() && !seen.insert(hash).second) {
      // The index stays after a delete: with pages A, B, A, C the second A goes at 2, and C, now
      // at 2, is tested next.
      DeleteImage(i);
      ++removed;
    } else {
      ++i;
    }
  }
  return removed;
}

// Cuts the grid row by row, left to right, and appends one page per cell. A 100x50 grid in 40x40
// cells gives 3 columns and 2 rows, so 6 pages; cells that cross the edge keep their full size. A
// maxCount of 0 or less sets no limit.
int32_t TIEMultiBitmap::AppendSplit(TIEBitmap* SourceGrid, int32_t cellWidth, int32_t cellHeight, int32_t maxCount) {
  if (!SourceGrid || cellWidth < 1 || cellHeight < 1 || fIsVirtual) return 0;
  int32_t added = 0;
  // The 64-bit counters let the last step run past the edge of the grid without overflowing.
  for (int64_t y = 0; y < SourceGrid->Height(); y += cellHeight) {
    for (int64_t x = 0; x < SourceGrid->Width(); x += cellWidth) {
      const int32_t idx = AppendImage();
      SetImageRect(idx, SourceGrid, static_cast<int32_t>(x), static_cast<int32_t>(y),
                   static_cast<int32_t>(x + cellWidth - 1), static_cast<int32_t>(y + cellHeight - 1));
      ++added;
      if (maxCount > 0 && added >= maxCount) return added;
    }
  }
  return added;
}

// Destination is the index the entry has after the move: moving 0 to 2 in A, B, C, D gives B, C,
// A, D.
void TIEMultiBitmap::MoveImage(int32_t idx, int32_t destination) {
  if (fIsVirtual) throw EIEException("Not available for virtual multi-bitmaps");
  if (!ValidIndex(idx) || destination < 0 || idx == destination) return;
  auto entry = std::move(fImageInfo[static_cast<size_t>(idx)]);
  fImageInfo.erase(fImageInfo.begin() + idx);
  // The count is compared after the erase, so a destination at or past the shortened end appends
  // the entry.
  if (destination >= Count())
    fImageInfo.push_back(std::move(entry));
  else
    fImageInfo.insert(fImageInfo.begin() + destination, std::move(entry));
  UpdateParams(iepuMove, idx, destination);
  DoChanged(-1);
}

void TIEMultiBitmap::SwapImages(int32_t idx1, int32_t idx2) {
  if (!ValidIndex(idx1) || !ValidIndex(idx2)) return;
  std::swap(fImageInfo[static_cast<size_t>(idx1)], fImageInfo[static_cast<size_t>(idx2)]);
  // The parameters must change places together with the entries, or each image would carry the
  // other's.
  UpdateParams(iepuSwap, idx1, idx2);
  DoChanged(-1);
}

void TIEMultiBitmap::SetImageRect(int32_t idx, TBitmap* srcImage, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (fIsVirtual || !srcImage || !ValidIndex(idx)) return;
  x1 = std::min(x1, srcImage->Width() - 1);
  x2 = std::min(x2, srcImage->Width() - 1);
  y1 = std::min(y1, srcImage->Height() - 1);
  y2 = std::min(y2, srcImage->Height() - 1);
  // The corners are inclusive, hence the + 1. For x1 = 0 and x2 = 9 on a source 8 wide, x2 has
  // become 7 and w is 8.
  const int64_t w = int64_t(x2) - x1 + 1, h = int64_t(y2) - y1 + 1;
  if (w < 1 || h < 1) return;
  void* added = fImageList->AddBitmapRect(srcImage, x1, y1, static_cast<int32_t>(w), static_cast<int32_t>(h));
  // The old image is deleted only once the new one is stored, so a failed add leaves the entry as
  // it was.
  if (!added) return;
  TIEImageInfo* info = GetImageInfo(idx);
  if (info->image) fImageList->Delete(info->image);
  info->image = added;
  // These record the size of the whole source, not of the part cut from it.
  info->ImageOriginalWidth = srcImage->Width();
  info->ImageOriginalHeight = srcImage->Height();
  DoChanged(idx);
}

// Unlike the TBitmap form, this one does not clip the rectangle: the page gets the full requested
// size and the part outside the source keeps the zero fill. On a source 100 wide, x from 90 to 119
// gives 10 columns of image and 20 of fill.
void TIEMultiBitmap::SetImageRect(int32_t idx, TIEBitmap* srcImage, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (fIsVirtual || !srcImage || !ValidIndex(idx)) return;
  const int64_t w = int64_t(x2) - x1 + 1, h = int64_t(y2) - y1 + 1;
  if (w < 1 || h < 1 || w > INT32_MAX || h > INT32_MAX) return;
  TIEBitmap cell(static_cast<int32_t>(w), static_cast<int32_t>(h), srcImage->PixelFormat());
  cell.Fill(0.0);
  // Pixels of an ie8p image are palette indexes, so the cell needs the same palette to show the
  // same colours.
  if (srcImage->PixelFormat() == ie8p)
    for (int32_t i = 0; i < std::min(srcImage->GetPaletteLen(), cell.GetPaletteLen()); ++i)
      cell.SetPalette(i, srcImage->GetPalette(i));
  // Zeroed before the copy, so the area outside the source stays transparent.
  if (srcImage->HasAlphaChannel()) cell.AlphaChannel()->Fill(0.0);
  srcImage->CopyRectTo(&cell, x1, y1, 0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h), true);
  SetImage(idx, static_cast<TIEBaseBitmap*>(&cell));
}

namespace {
// The percentage of frame k (1-based) of Count: evenly spaced, with or without the two ends. Pan
// and zoom between two images shows both ends, so a single frame takes the middle.
double TransitionPercent(int32_t k, int32_t Count, bool FirstIsStart, bool LastIsEnd) {
  // The number of steps between 0 and 100. Four frames without ends give 5 parts: 20, 40, 60, 80.
  // Five frames with both ends give 4 parts: 0, 25, 50, 75, 100.
  const int32_t parts = Count + 1 - int32_t(FirstIsStart) - int32_t(LastIsEnd);
  if (parts < 1) return 50;
  return double(FirstIsStart ? k - 1 : k) * 100.0 / parts;
}
}  // namespace

// Inserts the frames before position Idx, leading from image Idx - 1 to image Idx. At the start or
// end of the collection the missing neighbour is replaced by a plain background, and pan and zoom
// is refused at 0.
void TIEMultiBitmap::InsertTransitionFrames(int32_t Idx, int32_t FrameCount, TIETransitionType Effect,
                                            const TRect& StartRect, const TRect& EndRect,
                                            bool RectMaintainAspectRatio, int32_t iWidth, int32_t iHeight,
                                            bool bStretchSmall, TColor BackgroundColor,
                                            TResampleFilter ResamplingFilter, TIETransitionParams* Params) {
  if (fIsVirtual || FrameCount < 1) return;
  if (Idx < 0 || Idx > Count()) IERaise(IEERR_INDEX_OUT_OF_BOUNDS, Idx);
  if (Idx == 0 && Effect == iettPanZoom) throw EIEException("Invalid index for iettPanZoom");
  // A default background is that of a processing component without view: black.
  const TColor background = BackgroundColor == TColor(-1) ? clBlack : BackgroundColor;
  TIEBitmap a, b;
  // The background end takes the given size, or that of the image it meets.
  auto fillBackground = [&](TIEBitmap& end, const TIEBitmap& other) {
    const bool ownSize = iWidth >= 0 && iHeight >= 0;
    end.Allocate(ownSize ? iWidth : other.Width(), ownSize ? iHeight : other.Height(), ie24RGB);
    end.Fill(double(background));
  };
  // An ordinary effect between two images leaves out 0 and 100 percent, since those frames would
  // repeat its neighbours. A background end is not a page in the collection, so its frame is
  // included.
  const bool firstIsStart = Idx == 0 || (Idx < Count() && Effect == iettPanZoom);
  const bool lastIsEnd = Idx == Count() || (Idx > 0 && Effect == iettPanZoom);
  if (Idx > 0) CopyToIEBitmap(Idx - 1, &a);
  if (Idx < Count()) CopyToIEBitmap(Idx, &b);
  // Runs after the copies because the background may take its size from the image at the other
  // end.
  if (Idx == 0) fillBackground(a, b);
  if (Idx == Count()) fillBackground(b, a);
  TIETransitionEffects engine(nullptr);
  TIEBitmap full;
  IEPrepareTransitionBitmaps(engine, full, &a, &b, Effect, StartRect, EndRect, RectMaintainAspectRatio, iWidth,
                             iHeight, bStretchSmall, background, ResamplingFilter, Params);
  TIEBitmap frame;
  for (int32_t k = 1; k <= FrameCount; ++k) {
    IECreateTransitionBitmap(engine, float(TransitionPercent(k, FrameCount, firstIsStart, lastIsEnd)), &frame);
    // Idx advances with each insert, which keeps the frames in order. The two end images were
    // copied beforehand, so the shifting indexes do not matter to them.
    InsertImage(Idx++, &frame);
  }
}

void TIEMultiBitmap::InsertTransitionFrames(int32_t Idx, int32_t FrameCount, TIETransitionType Effect,
                                            const TRect& StartRect, const TRect& EndRect,
                                            bool RectMaintainAspectRatio, int32_t iWidth, int32_t iHeight,
                                            bool bStretchSmall, TColor BackgroundColor,
                                            TResampleFilter ResamplingFilter, int32_t Smoothing,
                                            TIETransitionTiming Timing) {
  // Gathers the loose settings into a local parameter object, which has to live only until the
  // forwarded call returns.
  TIETransitionParams params;
  params.Timing = Timing;
  params.PanZoomSmoothing = Smoothing;
  params.PanZoomFilter = ResamplingFilter;
  InsertTransitionFrames(Idx, FrameCount, Effect, StartRect, EndRect, RectMaintainAspectRatio, iWidth, iHeight,
                         bStretchSmall, BackgroundColor, ResamplingFilter, &params);
}

void TIEMultiBitmap::InsertTransitionFrames(int32_t Idx, int32_t FrameCount, TIETransitionType Effect,
                                            int32_t iWidth, int32_t iHeight, TColor BackgroundColor,
                                            TResampleFilter ResamplingFilter, TIETransitionParams* Params) {
  // Forwards with empty start and end rectangles, the aspect ratio kept and no stretching of small
  // images.
  InsertTransitionFrames(Idx, FrameCount, Effect, TRect{0, 0, 0, 0}, TRect{0, 0, 0, 0}, true, iWidth, iHeight, false,
                         BackgroundColor, ResamplingFilter, Params);
}

void TIEMultiBitmap::FillFromList(TStrings* ssFiles, const std::string& Directory) {
  if (!ssFiles) return;
  LockUpdate();
  try {
    const int32_t n = ssFiles->Count();
    for (int32_t i = 0; i < n; ++i) {
      // The product is taken in 64 bits so a long list cannot overflow it. Four files report 0,
      // 25, 50 and 75; an empty list never reaches the division.
      if (OnProgress) OnProgress(this, static_cast<int32_t>(int64_t(i) * 100 / n));
      AppendImage(IEAddBackSlash(Directory) + ssFiles->Strings(i));
    }
  } catch (...) {
    UnlockUpdate();
    throw;
  }
  UnlockUpdate();
}

namespace {
// Lower-case extensions without "*." or "." from a comma or blank separated text.
std::vector<std::string> ExtensionList(const std::string& Text) {
  std::vector<std::string> out;
  std::string item;
  auto flush = [&] {
    size_t p = 0;
    while (p < item.size() && (item[p] == '*' || item[p] == '.')) ++p;
    // An item of only stars and dots is dropped, so "*.JPG, .png;*.*" gives jpg and png, and "*.*"
    // alone gives an empty list.
    if (p < item.size()) out.push_back(LowerCase(item.substr(p)));
    item.clear();
  };
  for (char c : Text) {
    if (c == ',' || c == ' ' || c == '\t' || c == ';')
      flush();
    else
      item += c;
  }
  flush();
  return out;
}
bool Listed(const std::vector<std::string>& L, const std::string& Ext) {
  return std::find(L.begin(), L.end(), Ext) != L.end();
}
}  // namespace

void TIEMultiBitmap::FillFromDirectory(const std::string& Directory, int32_t Limit, bool AllowUnknownFormats,
                                       const std::string& ExcludeExtensions, bool DetectFileFormat,
                                       const std::string& FilterMask, bool bGetHiddenFiles) {
  LockUpdate();
  try {
    const std::vector<std::string> exclude = ExtensionList(ExcludeExtensions);
    const std::vector<std::string> filter = ExtensionList(FilterMask);
    const std::string dir = IEAddBackSlash(Directory);
    TIEDirContent listing(dir + "*.*", true);
    std::string name;
    int32_t taken = 0;
    // Limit counts the entries taken, not those looked at: a negative value sets no limit and 0
    // takes nothing.
    while ((Limit < 0 || taken < Limit) && listing.GetItem(name, true, false, bGetHiddenFiles)) {
      const std::string path = dir + name;
      // Folders are taken without any test of extension or format.
      bool take = listing.IsFolder();
      if (!take) {
        const std::string ext = LowerCase(IEExtractFileExtW(path, false));
        // The tests run from left to right and stop at the first success, so FindFileFormat is
        // called only when detection is asked for and unknown formats are not already allowed.
        const bool readable = AllowUnknownFormats || (DetectFileFormat && FindFileFormat(path, 0) != iofUnknown) ||
                              IEIsReadableFileName(path, false);
        // Exclusion wins over the filter, and an empty filter lets every extension through.
        take = readable && !Listed(exclude, ext) && (filter.empty() || Listed(filter, ext));
      }
      if (!take) continue;
      const int32_t idx = AppendImage(path);
      TIEImageInfo* info = GetImageInfo(idx);
      info->FileSize = listing.FileSizeBytes();
      info->CreateDate = listing.CreateDate();
      info->EditDate = listing.EditDate();
      ++taken;
    }
  } catch (...) {
    UnlockUpdate();
    throw;
  }
  UnlockUpdate();
}
