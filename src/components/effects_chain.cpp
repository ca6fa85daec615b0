// The effect chain: its list, its updates against the base copy, its stream "IECHAIN", and the
// bitmap members that create and switch it (the chain applies effects through the processing
// component, a floor above the bitmap, so those members are defined here).
#include "components/effects_chain.h"

#include <exception>
#include <utility>

#include "bitmap/bitmap.h"
#include "components/component_services.h"
#include "components/vevozad_proc.h"
#include "core/message_words.h"
#include "core/message_words_ids.h"
#include "core/service_record.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/safe_save.h"
#include "platform/rtl/streams.h"
#include "processing/image_effect.h"

namespace {

constexpr int32_t kChainVersion = 11300;
constexpr int32_t kChainTrailer = 42;
constexpr int32_t kMaxChainCount = 100000;
const std::string kChainMagic = "IECHAIN";

// Low byte first whatever the host's byte order: 11300 (0x2C24) is written as 24 2C 00 00. The
// cast to uint32_t keeps the shifts well defined for negative values.
void writeI32(TStream* Stream, int32_t v) {
  uint8_t b[4];
  for (int i = 0; i < 4; ++i) b[i] = uint8_t(uint32_t(v) >> (8 * i));
  Stream->WriteBuffer(b, 4);
}

// A stream that ends inside the four bytes raises the corrupt-stream error, so callers need no
// test for a short read.
int32_t readI32(TStream* Stream) {
  uint8_t b[4];
  if (Stream->Read(b, 4) != 4) IERaise(IEERR_STREAM_CORRUPT, 0);
  return int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
}

// The 8-bit string form of the magic: its length, then its bytes.
std::string readMagic(TStream* Stream) {
  const int32_t n = readI32(Stream);
  // The length must be exactly 7 before the buffer is made, so a damaged length cannot ask for a
  // huge string. The caller compares the bytes themselves.
  if (n != int32_t(kChainMagic.size())) throw EIEException("Invalid TIEImageEffectsList stream");
  std::string s(size_t(n), '\0');
  if (Stream->Read(s.data(), n) != n) throw EIEException("Invalid TIEImageEffectsList stream");
  return s;
}

}  // namespace

TIEImageEffectsList::TIEImageEffectsList(TObject* Owner) {
  if (Owner) {
    fOwner = dynamic_cast<TIEBitmap*>(Owner);
    if (!fOwner) throw EIEException("Owner must be a TIEBitmap");
  }
  fEnabled = fOwner == nullptr;
}

TIEImageEffectsList::~TIEImageEffectsList() {
  fOwner = nullptr;
}

void TIEImageEffectsList::CheckIndex(int32_t Index) const {
  if (Index < 0 || Index >= Count()) IERaise(IEERR_INDEX_OUT_OF_BOUNDS, Index);
}

TIEImageEffect* TIEImageEffectsList::GetItem(int32_t Index) {
  CheckIndex(Index);
  fCurrentItemIndex = Index;
  return fItems[size_t(Index)].get();
}

// The copy is finished before the old item is released, so v may be the very item being replaced.
// fChanged is left alone: ChangeState notices the replacement by its hash.
void TIEImageEffectsList::SetItem(int32_t Index, const TIEImageEffect* v) {
  CheckIndex(Index);
  auto item = std::make_unique<TIEImageEffect>();
  item->Assign(v);
  fItems[size_t(Index)] = std::move(item);
  fCurrentItemIndex = Index;
}

TIEImageEffect* TIEImageEffectsList::CurrentItem() {
  // Delete does not adjust the index, so it is lowered here: index 4 with three items left becomes
  // 2, and an empty list gives -1, which throws.
  if (fCurrentItemIndex > Count() - 1) fCurrentItemIndex = Count() - 1;
  if (fCurrentItemIndex < 0) throw EIEException("Current Item is invalid");
  return GetItem(fCurrentItemIndex);
}

void TIEImageEffectsList::SetCurrentItem(const TIEImageEffect* v) {
  if (fCurrentItemIndex > Count() - 1) fCurrentItemIndex = Count() - 1;
  if (fCurrentItemIndex < 0) throw EIEException("Current Item is invalid");
  SetItem(fCurrentItemIndex, v);
}

void TIEImageEffectsList::SetEnabled(bool Value) {
  if (Value == fEnabled) return;
  if (!Value) {
    // Runs while the chain still counts as enabled, because the view refresh it asks for comes
    // back to Update, which does nothing on a disabled chain.
    Clear();
    fEnabled = false;
    return;
  }
  fEnabled = true;
  // The base copy has to be taken before the update, which applies any items added while the chain
  // was disabled on top of it.
  if (fOwner) OriginalBitmap()->Assign(fOwner);
  UpdateOwner();
}

TIEBitmap* TIEImageEffectsList::OriginalBitmap() {
  if (!fOriginalBitmap) fOriginalBitmap = std::make_unique<TIEBitmap>();
  return fOriginalBitmap.get();
}

// Compares the items' hashes with those StoreState kept after the last update. With [a, b] stored,
// [a, b, c] gives eccAddedNew, while [a, b, c, d] gives eccChanged, because the first unknown item
// is not the last one.
TIEChangeState TIEImageEffectsList::ChangeState() const {
  if (fChanged) return eccChanged;
  const size_t n = fItems.size(), stored = fCurrentState.size();
  // Going from empty to filled, or back, is a full change, so a first item is applied from the
  // base copy and not reported as eccAddedNew.
  if ((n == 0) != (stored == 0)) return eccChanged;
  if (stored > n) return eccChanged;
  for (size_t i = 0; i < n; ++i) {
    // One item beyond the stored state, and it is the last: only that one was added.
    if (i >= stored) return i == n - 1 ? eccAddedNew : eccChanged;
    if (fItems[i]->AsHash() != fCurrentState[i]) return eccChanged;
  }
  return eccNoChange;
}

int32_t TIEImageEffectsList::Add(const TIEImageEffect* v) {
  Insert(-1, v);
  return Count() - 1;
}

int32_t TIEImageEffectsList::Add(TPreviewEffect Operation) {
  Insert(-1, Operation);
  return Count() - 1;
}

int32_t TIEImageEffectsList::Add(TPreviewEffects pe) {
  return Insert(-1, pe);
}

void TIEImageEffectsList::Insert(int32_t Index, const TIEImageEffect* v) {
  auto item = std::make_unique<TIEImageEffect>();
  item->Assign(v);
  // An index past the end appends, just as a negative one does. An append leaves fChanged as it
  // is, so that ChangeState can still report eccAddedNew and spare the full rebuild.
  if (Index < 0 || Index >= Count()) {
    Index = Count();
  } else {
    fChanged = true;
  }
  fItems.insert(fItems.begin() + Index, std::move(item));
  fCurrentItemIndex = Index;
}

void TIEImageEffectsList::Insert(int32_t Index, TPreviewEffect Operation) {
  TIEImageEffect item;
  item.Operation = Operation;
  Insert(Index, &item);
}

int32_t TIEImageEffectsList::Insert(int32_t Index, TPreviewEffects pe) {
  if (Index < 0) Index = Count();
  TVevozAdProc* proc = GetOwnerViewProc();
  std::unique_ptr<TVevozAdProc> temp;
  // With a view, its own processor runs the dialog. Otherwise a temporary one is made on the
  // owner, or on the base copy of a list without owner.
  if (!proc) {
    TIEBitmap* bmp = fOwner ? fOwner : fOriginalBitmap.get();
    if (!bmp) throw EIEException("Bitmap not assigned");
    temp = CreateProc(bmp);
    proc = temp.get();
  }
  auto chosen = std::make_unique<TIEImageEffect>();
  int32_t result = -1;
  if (proc->DoPreviews(pe, *chosen)) {
    Insert(Index, chosen.get());
    // Insert left the real position in fCurrentItemIndex, which differs from Index when that lay
    // past the end.
    result = fCurrentItemIndex;
  }
  // The temporary processor is gone before the owner is updated, since that update may create
  // another one on the same bitmap.
  temp.reset();
  if (result >= 0) UpdateOwner();
  return result;
}

bool TIEImageEffectsList::Edit(int32_t Index) {
  CheckIndex(Index);
  TIEBitmap* bmp = fOriginalBitmap ? fOriginalBitmap.get() : fOwner;
  if (!bmp) throw EIEException("Bitmap not assigned");
  TIEImageEffect* item = fItems[size_t(Index)].get();
  bool result;
  {
    auto proc = CreateProc(bmp);
    proc->IPDialogParams()->Assign(item);
    // The dialog starts from the parameters copied above and its choice goes straight into the
    // list's item. No flag is set for it: the item's new hash tells ChangeState that the list must
    // be applied again.
    result = proc->DoPreviews(TPreviewEffects{item->Operation}, *item);
  }
  if (result) UpdateOwner();
  return result;
}

void TIEImageEffectsList::Delete(int32_t Index) {
  CheckIndex(Index);
  fItems.erase(fItems.begin() + Index);
  // Must be set before the owner is updated, so that the update restores the base copy and applies
  // the remaining items.
  fChanged = true;
  UpdateOwner();
}

void TIEImageEffectsList::Clear() {
  // Restored here and not left to Update, which runs only when something calls it. The test needs
  // the items, so it comes before they are freed.
  if (!fItems.empty() && fOwner && fOriginalBitmap) fOwner->Assign(fOriginalBitmap.get());
  fItems.clear();
  fChanged = true;
  fCurrentState.clear();
  UpdateOwner();
}

// Unlike Clear, this leaves fChanged false and no stored hashes, so ChangeState reports
// eccNoChange and the next plain update leaves the owner's pixels alone.
void TIEImageEffectsList::FreeItems() {
  fItems.clear();
  fChanged = false;
  fCurrentState.clear();
}

// Call it only when the owner's pixels match the list: the hashes record which items those pixels
// already contain.
void TIEImageEffectsList::StoreState() {
  fCurrentState.clear();
  for (const auto& item : fItems) fCurrentState.push_back(item->AsHash());
}

void TIEImageEffectsList::IE_Reset(bool Disable) {
  if (!fEnabled) return;
  FreeItems();
  if (!Disable || !fOriginalBitmap) {
    if (fOwner) OriginalBitmap()->Assign(fOwner);
  } else {
    fOriginalBitmap.reset();
  }
  fEnabled = !Disable;
}

void TIEImageEffectsList::Update(bool FullUpdate) {
  if (fIgnoreChange) return;
  if (FullUpdate) fChanged = true;
  const TIEChangeState state = ChangeState();
  if (!fOwner || !fOriginalBitmap || !fEnabled || state == eccNoChange) return;
  // While the owner is rewritten, this flag makes a nested call return at once, so a refresh set
  // off by the work cannot start it again.
  fIgnoreChange = true;
  try {
    if (fItems.empty()) {
      fOwner->Assign(fOriginalBitmap.get());
    } else if (fItems.size() >= 2 && state == eccAddedNew) {
      // The owner already shows the earlier items: with a and b applied and c appended, only c
      // runs, on the current pixels.
      auto proc = CreateProc(fOwner);
      proc->ApplyPreviews(nullptr, fItems.back().get());
    } else {
      // Starting again from the base copy keeps effects already in the owner from being applied
      // twice.
      fOwner->Assign(fOriginalBitmap.get());
      auto proc = CreateProc(fOwner);
      proc->ApplyPreviews(nullptr, this);
    }
  } catch (...) {
    // The list stays marked as it was, so the next update applies it again.
    fIgnoreChange = false;
    throw;
  }
  fChanged = false;
  StoreState();
  fIgnoreChange = false;
  // The hashes are stored and the flag is released by now, so the update the view asks for finds
  // eccNoChange and ends there.
  if (FullUpdate) UpdateOwner();
}

void TIEImageEffectsList::Apply() {
  if (!fOwner) throw EIEException("Cannot apply unless attached to a TIEBitmap");
  if (!fEnabled) throw EIEException("Effects Chain is not active");
  if (fOriginalBitmap) {
    TVevozAdProc* viewProc = GetOwnerViewProc();
    // The undo entry is given the base copy, because the owner's pixels may already contain
    // effects.
    if (viewProc && viewProc->AutoUndo())
      viewProc->SaveUndo(LookupMessageWord(IEMsg_ApplyEffects), ieuImage, true, 136, fOriginalBitmap.get());
  }
  // Pending items must reach the owner before its pixels become the new base copy.
  Update(false);
  OriginalBitmap()->Assign(fOwner);
  // The effects are now part of the base copy, so items left in the list would be applied a second
  // time.
  FreeItems();
  UpdateOwner();
}

int32_t TIEImageEffectsList::EffectToIndex(TPreviewEffect Operation, const std::string& CheckProperty,
                                           const std::string& PropValue) {
  for (int32_t i = 0; i < Count(); ++i) {
    // GetItem moves the current index along with the search, so a match is also the current item
    // afterwards.
    TIEImageEffect* item = GetItem(i);
    if (item->Operation != Operation) continue;
    if (CheckProperty.empty() || item->MatchesProperty(CheckProperty, PropValue)) return i;
  }
  return -1;
}

int32_t TIEImageEffectsList::EffectToIndex(TPreviewEffect Operation, const std::string& CheckProperty,
                                           int32_t PropValue) {
  return EffectToIndex(Operation, CheckProperty, std::to_string(PropValue));
}

int32_t TIEImageEffectsList::EffectToIndex(TPreviewEffect Operation, const std::string& CheckProperty,
                                           bool PropValue) {
  // The explicit std::string selects the text overload. A bare character pointer would convert to
  // bool first and call this same method without end.
  return EffectToIndex(Operation, CheckProperty, std::string(PropValue ? "1" : "0"));
}

void TIEImageEffectsList::SaveToStream(TStream* Stream) const {
  writeI32(Stream, int32_t(kChainMagic.size()));
  Stream->WriteBuffer(kChainMagic.data(), int64_t(kChainMagic.size()));
  writeI32(Stream, kChainVersion);
  writeI32(Stream, Count());
  for (const auto& item : fItems) item->SaveToStream(Stream);
  writeI32(Stream, kChainTrailer);
}

void TIEImageEffectsList::LoadFromStream(TStream* Stream, bool Append) {
  // Set first, so that appending even a single record to a list already applied leads to a full
  // rebuild, also when a later record fails.
  fChanged = true;
  if (readMagic(Stream) != kChainMagic) throw EIEException("Invalid TIEImageEffectsList stream");
  if (readI32(Stream) < 11000) IERaise(IEERR_STREAM_CORRUPT, 0);
  const int32_t count = readI32(Stream);
  if (count < 0 || count > kMaxChainCount) IERaise(IEERR_STREAM_CORRUPT, 0);
  // The list is cleared only once the header has been accepted, so a stream of another kind leaves
  // the items in place.
  if (!Append) Clear();
  // A record that cannot be read leaves the stream at an unknown place: nothing after it can be
  // trusted, so reading stops there with the items read before it kept.
  for (int32_t i = 0; i < count; ++i) {
    auto item = std::make_unique<TIEImageEffect>();
    try {
      item->LoadFromStream(Stream);
    } catch (const std::exception&) {
      IERaise(IEERR_STREAM_CORRUPT, 0);
    }
    fItems.push_back(std::move(item));
  }
  if (readI32(Stream) != kChainTrailer) IERaise(IEERR_STREAM_CORRUPT, 0);
  UpdateOwner();
}

void TIEImageEffectsList::SaveToFile(const std::string& FileName) const {
  TIESafeSaveFile file(FileName);
  // The whole chain is built in memory before the file gets a byte, and Commit comes last, so an
  // error on the way leaves the save uncommitted.
  TMemoryStream data;
  SaveToStream(&data);
  file.WriteAll(data.Memory(), data.Size());
  file.Commit();
}

void TIEImageEffectsList::LoadFromFile(const std::string& FileName, bool Append) {
  TFileStream file(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&file, Append);
}

// Source is written out completely before this list is cleared, so it may be this list itself:
// replacing gives equal items, appending doubles them.
void TIEImageEffectsList::Assign(const TIEImageEffectsList* Source, bool Append) {
  TMemoryStream data;
  Source->SaveToStream(&data);
  data.SetPosition(0);
  LoadFromStream(&data, Append);
}

void TIEImageEffectsList::UpdateOwner() {
  if (fOwner) fOwner->UpdateOwner();
}

TVevozAdProc* TIEImageEffectsList::GetOwnerViewProc() const {
  // Null is a normal result for a list without owner or a bitmap without a view, and callers must
  // test for it.
  if (!fOwner || !fOwner->IE_Owner()) return nullptr;
  return IERequireService(IEComponentServices().OwnerViewProc, "OwnerViewProc")(fOwner->IE_Owner());
}

std::unique_ptr<TVevozAdProc> TIEImageEffectsList::CreateProc(TIEBitmap* Bitmap) const {
  auto proc = TVevozAdProc::CreateFromBitmap(Bitmap);
  if (TVevozAdProc* viewProc = GetOwnerViewProc()) {
    // Dialogs and effects run on a separate processor then behave and report progress as the
    // view's own does. Without a view the new processor keeps its defaults.
    proc->SetPreviewsParams(viewProc->PreviewsParams());
    proc->OnProgress = viewProc->OnProgress;
    proc->OnFinishWork = viewProc->OnFinishWork;
  }
  return proc;
}

// ---- The bitmap's chain ----

void TIEEffectsChainDeleter::operator()(TIEImageEffectsList* p) const noexcept {
  delete p;
}

TIEImageEffectsList* TIEBitmap::EffectsChain() {
  // Created on first use and disabled at first, so asking for the chain does not copy the image.
  if (!fEffectsChain) fEffectsChain.reset(new TIEImageEffectsList(this));
  return fEffectsChain.get();
}

bool TIEBitmap::EffectsChain_Enabled() const {
  return fEffectsChain && fEffectsChain->Enabled();
}

void TIEBitmap::SetEffectsChain_Enabled(bool Value) {
  // Switching off a bitmap that has no chain compares equal and creates none.
  if (Value != EffectsChain_Enabled()) EffectsChain()->SetEnabled(Value);
}
