#pragma once
// TIEImageEffectsList: an ordered list of effect descriptions. Attached to a bitmap (its owner,
// TIEBitmap::EffectsChain) and enabled, it keeps a copy of the unprocessed image (the base copy)
// and keeps the owner equal to that copy with every enabled item applied in order: an update
// after one item was appended applies only that item to the current image, any other change
// restores the base copy and applies the whole list. Without an owner it is a plain list with
// the stream form "IECHAIN". GUI thread only.
//
// "The owner is updated" below means TIEBitmap::UpdateOwner, which refreshes a view showing the
// bitmap; the view then asks the chain to update.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/defs.h"
#include "platform/rtl/object.h"

class TIEBitmap;
class TIEImageEffect;
class TStream;
class TVevozAdProc;

enum TIEChangeState : int { eccChanged = 0, eccAddedNew = 1, eccNoChange = 2 };

class TIEImageEffectsList : public TObject {
public:
  // Owner must be null or a TIEBitmap, else EIEException "Owner must be a TIEBitmap". A chain
  // without owner starts enabled, an attached one disabled.
  explicit TIEImageEffectsList(TObject* Owner = nullptr);
  ~TIEImageEffectsList() override;
  TIEImageEffectsList(const TIEImageEffectsList&) = delete;
  TIEImageEffectsList& operator=(const TIEImageEffectsList&) = delete;

  int32_t Count() const { return int32_t(fItems.size()); }
  // Index outside the list: EIEException "Index out of bounds (i)". Both set the current index.
  TIEImageEffect* GetItem(int32_t Index);
  // A copy of v replaces the item (which is freed).
  void SetItem(int32_t Index, const TIEImageEffect* v);
  // The item at the current index, lowered to the last item first; "Current Item is invalid" on
  // an empty list.
  TIEImageEffect* CurrentItem();
  void SetCurrentItem(const TIEImageEffect* v);
  int32_t CurrentItemIndex() const { return fCurrentItemIndex; }

  bool Enabled() const { return fEnabled; }
  // True captures the owner's image as the base copy and updates the owner; False is Clear.
  void SetEnabled(bool Value);
  // The base copy, made empty on first read.
  TIEBitmap* OriginalBitmap();
  TIEChangeState ChangeState() const;

  // Appends a copy of v (or a default description of the kind); the new index.
  int32_t Add(const TIEImageEffect* v);
  int32_t Add(TPreviewEffect Operation);
  // Chooses a new description in the effects dialog and appends it: its index, or -1.
  int32_t Add(TPreviewEffects pe);
  // Index < 0 inserts at the end; before the end the next update re-applies everything. The
  // owner is not updated.
  void Insert(int32_t Index, const TIEImageEffect* v);
  void Insert(int32_t Index, TPreviewEffect Operation);
  // The effects dialog (second form of TVevozAdProc::DoPreviews) on the kinds in pe; inserts the
  // chosen description at Index and updates the owner. Index or -1 when cancelled. Without owner
  // and base copy: "Bitmap not assigned".
  int32_t Insert(int32_t Index, TPreviewEffects pe);
  // Edits item Index in the effects dialog on the unprocessed image; the dialog's result.
  bool Edit(int32_t Index);
  // Frees the item and updates the owner.
  void Delete(int32_t Index);
  // Restores the base image (when there were items), frees the items, updates the owner.
  void Clear();
  // Frees the items without restoring; the current image becomes the base copy (Disable False or
  // no copy yet) or the copy is dropped; Enabled becomes !Disable. Nothing on a disabled chain.
  void IE_Reset(bool Disable);
  // Makes the owner equal to the base copy with the enabled items applied (see the top).
  void Update(bool FullUpdate);
  // Bakes the effects into the image: one undo entry "Apply Effects" on the owner view's
  // processor (AutoUndo), then the result becomes the base copy and the list empties.
  void Apply();

  // The first item of Operation (whose CheckProperty matches PropValue when given); -1 if none.
  int32_t EffectToIndex(TPreviewEffect Operation, const std::string& CheckProperty = std::string(),
                        const std::string& PropValue = std::string());
  int32_t EffectToIndex(TPreviewEffect Operation, const std::string& CheckProperty, int32_t PropValue);
  int32_t EffectToIndex(TPreviewEffect Operation, const std::string& CheckProperty, bool PropValue);

  // "IECHAIN": int32 7, the magic, int32 version 11300, int32 count, count "IEPREVS" records,
  // int32 42. Loading: "Invalid TIEImageEffectsList stream" for another magic; "File stream is
  // corrupt" for a version below 11000, a count outside 0..100000, a record that cannot be read
  // or a wrong trailer (the items read before stay). Unless Append, the list is cleared first.
  void SaveToStream(TStream* Stream) const;
  void LoadFromStream(TStream* Stream, bool Append = false);
  void SaveToFile(const std::string& FileName) const;
  void LoadFromFile(const std::string& FileName, bool Append = false);
  // Through a memory stream: Source's items replace (or follow) these.
  void Assign(const TIEImageEffectsList* Source, bool Append = false);

private:
  TIEBitmap* Owner() const { return fOwner; }
  void UpdateOwner();
  void FreeItems();
  void StoreState();
  TVevozAdProc* GetOwnerViewProc() const;
  std::unique_ptr<TVevozAdProc> CreateProc(TIEBitmap* Bitmap) const;
  void CheckIndex(int32_t Index) const;

  bool fEnabled = false;
  int32_t fCurrentItemIndex = -1;
  TIEBitmap* fOwner = nullptr;
  std::unique_ptr<TIEBitmap> fOriginalBitmap;
  bool fChanged = false;
  std::vector<uint32_t> fCurrentState;
  bool fIgnoreChange = false;
  std::vector<std::unique_ptr<TIEImageEffect>> fItems;
};

