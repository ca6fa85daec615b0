#pragma once
// Thumbnail views filled with entries that are listed by name only (nothing is loaded), and
// picture files for views that load them.
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bitmap/bitmap.h"
#include "browser/mview.h"
#include "components/vevozad_io.h"
#include "io/multi_bitmap.h"
#include "platform/gui/queued_call.h"
#include "support/temp_files.h"

namespace pixtest {

// Appends an empty entry named Name and returns its index.
inline int32_t AddEntry(TIECustomMView& View, const std::string& Name) {
  const int32_t idx = View.IEMBitmap()->AppendImage();
  View.SetImageFileName(idx, Name);
  return idx;
}

inline void AddEntries(TIECustomMView& View, const std::vector<std::string>& Names) {
  for (const std::string& n : Names) AddEntry(View, n);
  View.Update();
}

// Which entries the last layout pass kept.
inline std::vector<bool> Kept(const TIECustomMView& View) {
  std::vector<bool> kept;
  for (int32_t i = 0; i < View.ImageCount(); ++i) kept.push_back(!View.GetImageFiltered(i));
  return kept;
}

// A W x H picture of one colour saved as Name in Dir, in the format its extension names.
inline std::string SaveSolidPicture(const TTempDir& Dir, const std::string& Name, TColor Colour, int32_t W = 64,
                                    int32_t H = 48) {
  TIEBitmap b(W, H, Colour, 255);
  auto io = TVevozAdIO::CreateFromBitmap(&b);
  const std::string path = Dir.File(Name);
  io->SaveToFile(path);
  return path;
}

// A colour of its own for picture i (steps large enough to tell JPEG copies apart).
inline TColor PictureColour(int32_t i) {
  return TColor((40 + (i * 37) % 180) | ((40 + (i * 73) % 180) << 8) | ((40 + (i * 19) % 180) << 16));
}

// True when the two colours differ by at most Tolerance in each channel.
inline bool NearColour(TColor A, TColor B, int32_t Tolerance) {
  for (int32_t shift : {0, 8, 16})
    if (std::abs(int32_t((A >> shift) & 0xFF) - int32_t((B >> shift) & 0xFF)) > Tolerance) return false;
  return true;
}

// A shown view whose cells are exactly the picture area: no texts, no gaps.
inline void PrepareShown(TIECustomMView& v, int32_t W, int32_t H, int32_t ThumbW, int32_t ThumbH) {
  v.SetHasParent(true);
  v.SetBounds(0, 0, W, H);
  v.SetShowText(false);
  v.SetUpperGap(0);
  v.SetBottomGap(0);
  v.SetLeftGap(0);
  v.SetRightGap(0);
  v.SetThumbWidth(ThumbW);
  v.SetThumbHeight(ThumbH);
  v.HandleNeeded();
}

// True when both bitmaps have the same size and the same colours.
inline bool SameColours(TIEBitmap* a, TIEBitmap* b) {
  if (a->Width() != b->Width() || a->Height() != b->Height()) return false;
  for (int32_t y = 0; y < a->Height(); ++y)
    for (int32_t x = 0; x < a->Width(); ++x) {
      const TRGB p = a->GetPixels_ie24RGB(x, y), q = b->GetPixels_ie24RGB(x, y);
      if (p.r != q.r || p.g != q.g || p.b != q.b) return false;
    }
  return true;
}

// Waits until the view's loader has neither requests nor jobs left.
// Waits for the background loads and stores what they loaded: the jobs hand their pictures to the
// GUI thread (this one), whose queued calls store them.
inline void WaitForLoads(TIECustomMView& View) {
  for (int i = 0; i < 6000; ++i) {
    IEProcessQueuedCalls();
    if (View.ThreadRequests().empty() && View.LoaderJobCount() == 0 && View.LoadResultCount() == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  IEProcessQueuedCalls();
}

// Appends the file as an entry whose picture is loaded when it is first painted.
inline int32_t AddFileEntry(TIECustomMView& View, const std::string& FileName) {
  return View.AppendImage(FileName, true, iedtNone, iedtNone, iedtNone, false);
}

}  // namespace pixtest
