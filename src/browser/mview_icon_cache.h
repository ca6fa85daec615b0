#pragma once
// The most recently used file-type icons of a thumbnail view, one per extension and drawing kind,
// so that entries showing an icon do not draw it again for every cell. Most recently used first.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TIEBitmap;
class TIECustomMView;

enum TCachedIconType : int { citFullDraw = 0, citIconOnly = 1 };

class TIECachedIcon {
public:
  // Keeps a copy of Image under Ext (upper-cased).
  TIECachedIcon(TIEBitmap* Image, const std::string& Ext);
  ~TIECachedIcon();
  // True when sExt, upper-cased, equals Ext.
  bool MatchesExt(const std::string& sExt) const;
  std::unique_ptr<TIEBitmap> Bmp;
  std::string Ext;
};

class TIECachedIconList {
public:
  // Owner's soft shadow decides when the cached pictures are stale (null: no owner, no shadow).
  // iMaxIconCount 0 or less: no limit.
  TIECachedIconList(TIECustomMView* Owner, int32_t iMaxIconCount);
  ~TIECachedIconList();
  TIECachedIconList(const TIECachedIconList&) = delete;
  TIECachedIconList& operator=(const TIECachedIconList&) = delete;

  bool Enabled() const { return fEnabled; }
  void SetEnabled(bool Value) { fEnabled = Value; }
  int32_t Count() const { return static_cast<int32_t>(fDataList.size()); }
  void Clear();
  // "~FOLDER" for a folder, else the extension with its dot ("" without one); a non-empty key
  // gets "~I" (citIconOnly) or "~F" (citFullDraw).
  static std::string MakeKey(TCachedIconType aType, const std::string& sFilename, bool bIsFolder);
  // The cached icon: with bWantCopy copied into Dest (which must be a bitmap), otherwise Dest set
  // to the cached bitmap itself, valid until the next change of the list. Folders and files with
  // icons of their own (.exe, .lnk, .ico) are never served.
  bool RetrieveFromCache(TCachedIconType aType, const std::string& sFilename, bool bIsFolder, TIEBitmap*& Dest,
                         bool bWantCopy);
  // Stores a copy of Image (at least 2 pixels wide) when enabled; a key already present only
  // moves to the front.
  void SaveToCache(TIEBitmap* Image, TCachedIconType aType, const std::string& sFilename, bool bIsFolder);

private:
  int32_t IndexOfKey(const std::string& Key);
  void MoveToFront(int32_t Index);
  void RemoveLast();

  TIECustomMView* fOwner;
  int32_t fMaxIconCount;
  std::vector<std::unique_ptr<TIECachedIcon>> fDataList;
  bool fOwnerSoftShadowEnabled = false;
  double fOwnerSoftShadowRadius = 0;
  bool fEnabled = false;
};
