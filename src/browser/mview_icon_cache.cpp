/*
 * Keeps recently drawn file-type icons in a list ordered by last use, so the entry to drop is the
 * one at the back. Saving and retrieving build the same kind of text key, look it up one entry
 * after another and move a hit to the front. The lookup also empties the list when the owner's
 * shadow differs from the recorded one, so both paths run it before they read or change an entry.
 */
#include "browser/mview_icon_cache.h"

#include <utility>

#include "bitmap/bitmap.h"
#include "browser/mview.h"
#include "core/file_helpers.h"
#include "core/utility.h"
#include "platform/rtl/sysutils.h"

TIECachedIcon::TIECachedIcon(TIEBitmap* Image, const std::string& Ext)
    : Bmp(std::make_unique<TIEBitmap>()), Ext(UpperCase(Ext)) {
  Bmp->AssignEx(Image, true);
}

TIECachedIcon::~TIECachedIcon() = default;

bool TIECachedIcon::MatchesExt(const std::string& sExt) const {
  return UpperCase(sExt) == Ext;
}

TIECachedIconList::TIECachedIconList(TIECustomMView* Owner, int32_t iMaxIconCount)
    : fOwner(Owner), fMaxIconCount(iMaxIconCount) {
  if (const TIEVSoftShadow* shadow = fOwner ? fOwner->SoftShadow() : nullptr) {
    fOwnerSoftShadowEnabled = shadow->Enabled;
    fOwnerSoftShadowRadius = shadow->Radius;
  }
}

TIECachedIconList::~TIECachedIconList() = default;

void TIECachedIconList::Clear() {
  fDataList.clear();
}

std::string TIECachedIconList::MakeKey(TCachedIconType aType, const std::string& sFilename, bool bIsFolder) {
  std::string key = bIsFolder ? std::string("~FOLDER") : IEExtractFileExt(sFilename, true);
  // The suffix keeps the two drawings of one extension apart: ".jpg~I" and ".jpg~F" are separate
  // entries.
  if (!key.empty()) key += aType == citIconOnly ? "~I" : "~F";
  return key;
}

int32_t TIECachedIconList::IndexOfKey(const std::string& Key) {
  // Every cached picture was drawn with the owner's shadow: a changed shadow makes them all stale.
  const TIEVSoftShadow* shadow = fOwner ? fOwner->SoftShadow() : nullptr;
  const bool enabled = shadow && shadow->Enabled;
  const double radius = shadow ? shadow->Radius : 0;
  if (enabled != fOwnerSoftShadowEnabled || radius != fOwnerSoftShadowRadius) {
    fOwnerSoftShadowEnabled = enabled;
    fOwnerSoftShadowRadius = radius;
    Clear();
    return -1;
  }
  for (size_t i = 0; i < fDataList.size(); ++i)
    if (fDataList[i]->MatchesExt(Key)) return static_cast<int32_t>(i);
  return -1;
}

void TIECachedIconList::MoveToFront(int32_t Index) {
  if (Index <= 0) return;
  // Just the owning pointer moves. The bitmap stays at its address, so the pointer
  // RetrieveFromCache hands out survives the reordering.
  std::unique_ptr<TIECachedIcon> e = std::move(fDataList[size_t(Index)]);
  fDataList.erase(fDataList.begin() + Index);
  fDataList.insert(fDataList.begin(), std::move(e));
}

void TIECachedIconList::RemoveLast() {
  if (!fDataList.empty()) fDataList.pop_back();
}

bool TIECachedIconList::RetrieveFromCache(TCachedIconType aType, const std::string& sFilename, bool bIsFolder,
                                          TIEBitmap*& Dest, bool bWantCopy) {
  if (IEFileExtInList(sFilename, "*.exe;*.lnk;*.ico;")) return false; // such files have icons of their own
  if (bIsFolder) return false;
  if (bWantCopy && !Dest) return false;
  // A name without an extension gives an empty key. SaveToCache refuses such keys, so the lookup
  // misses.
  const int32_t idx = IndexOfKey(MakeKey(aType, sFilename, false));
  if (idx < 0) return false;
  TIEBitmap* cached = fDataList[size_t(idx)]->Bmp.get();
  if (bWantCopy)
    Dest->AssignEx(cached, true);
  else
    Dest = cached;
  MoveToFront(idx);
  return true;
}

void TIECachedIconList::SaveToCache(TIEBitmap* Image, TCachedIconType aType, const std::string& sFilename,
                                    bool bIsFolder) {
  if (!fEnabled || !Image || Image->Width() < 2) return;
  const std::string key = MakeKey(aType, sFilename, bIsFolder);
  if (key.empty()) return;
  const int32_t idx = IndexOfKey(key);
  if (idx < 0)
    fDataList.insert(fDataList.begin(), std::make_unique<TIECachedIcon>(Image, key));
  else
    MoveToFront(idx);
  // A call adds at most one entry, so dropping one is enough to keep the limit, and the entry just
  // used is at the front, away from the cut.
  if (fMaxIconCount > 0 && Count() > fMaxIconCount) RemoveLast();
}
