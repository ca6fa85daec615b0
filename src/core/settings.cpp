// TIEGlobalSettings: the master, the instance list, forwarding, and the property accessors.
#include "core/settings.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "core/file_types.h"
#include "core/message_words.h"
#include "core/settings_data.h"
#include "core/thread_pool.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/forms.h"
#include "platform/gui/image_list.h"
#include "platform/gui/input_state.h"
#include "platform/gui/queued_call.h"
#include "platform/gui/tbitmap.h"
#include "platform/rtl/errors.h"

namespace {

// The instance list and the master pointer. The list exists from the first constructor until
// IEFreeGlobalSettings; the master is the instance that took the defaults.
std::mutex gListLock;
// Null, not merely empty, is the state that makes the next constructor claim the master role.
// Guarded by gListLock.
std::vector<TIEGlobalSettings*>* gInstances = nullptr;
// Atomic because GetGlobalSettings reads it without a lock.
std::atomic<TIEGlobalSettings*> gMaster{nullptr};
// Stays null while the application owns the master, so IEFreeGlobalSettings then has nothing to
// delete.
TIEGlobalSettings* gCreatedMaster = nullptr; // the one IECreateGlobalSettings made and frees
// Where both locks are held, this one is taken first and gListLock second; keep that order.
std::recursive_mutex gCreateLock;

std::mutex gLogLock; // the DLL-loading-log lock

std::mutex gUpdatableLock;
// Plain pointers, not owned: a component has to unregister before it is destroyed, or
// UpdateLanguage would call into freed memory.
std::vector<IIELanguageUpdatable*> gUpdatables;

// Characters of a UTF-8 text (code points), as the log limit counts them.
size_t CharCount(const std::string& s) {
  size_t n = 0;
  // Continuation bytes have the form 10xxxxxx and are skipped, so each code point counts once at
  // its lead byte. The two bytes C3 A9 count as 1.
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

} // namespace

// ---- Construction, the master and forwarding ----

TIEGlobalSettings::TIEGlobalSettings(TObject* Owner) : fOwner(Owner) {
  std::lock_guard<std::mutex> lock(gListLock);
  if (!gInstances) {
    // The first instance ever (or the first after IEFreeGlobalSettings) is the master.
    gInstances = new std::vector<TIEGlobalSettings*>();
    fAuthoritative = true;
  }
  // A later instance finds the list already there, gets no data of its own and acts as a proxy
  // whose accessors reach the master through D().
  if (fAuthoritative) {
    fData = std::make_unique<TIEGlobalSettingsData>();
    if (!gMaster.load()) gMaster.store(this);
  }
  gInstances->push_back(this);
}

// The list outlives its last entry. Destroying every instance leaves it empty but allocated, so
// the next constructor makes a proxy, which IECreateGlobalSettings may then promote.
TIEGlobalSettings::~TIEGlobalSettings() {
  std::lock_guard<std::mutex> lock(gListLock);
  // The list may be gone already, since an instance can outlive IEFreeGlobalSettings.
  if (gInstances) std::erase(*gInstances, this);
  if (gMaster.load() == this) gMaster.store(nullptr);
  if (gCreatedMaster == this) gCreatedMaster = nullptr;
}

// The route from the accessors to the stored values. An authoritative instance keeps using its own
// data even after IEFreeGlobalSettings has forgotten it as master; a proxy looks the master up on
// each call, which creates one if none exists.
TIEGlobalSettingsData& TIEGlobalSettings::D() const {
  if (fAuthoritative) return *fData;
  return *GetGlobalSettings()->fData;
}

TIEGlobalSettings* IECreateGlobalSettings() {
  std::lock_guard<std::recursive_mutex> create(gCreateLock);
  // Tested again under the lock: of two threads that both saw no master, the second finds the one
  // the first has made.
  if (TIEGlobalSettings* m = gMaster.load()) return m;
  // The constructor takes gListLock itself, and that mutex is not recursive, so the lock for the
  // take-over below is acquired only after it returns.
  auto* s = new TIEGlobalSettings(nullptr);
  if (!s->fAuthoritative) {
    // Only proxies were left from before: this one takes over as the master.
    std::lock_guard<std::mutex> lock(gListLock);
    s->fAuthoritative = true;
    s->fData = std::make_unique<TIEGlobalSettingsData>();
    gMaster.store(s);
  }
  gCreatedMaster = s;
  return s;
}

TIEGlobalSettings* GetGlobalSettings() {
  if (TIEGlobalSettings* m = gMaster.load()) return m;
  return IECreateGlobalSettings();
}

void IEFreeGlobalSettings() {
  std::lock_guard<std::recursive_mutex> create(gCreateLock);
  // Has to come before gListLock is taken, because the destructor locks the same non-recursive
  // mutex and would otherwise deadlock. Deleting null does nothing.
  delete gCreatedMaster; // clears gCreatedMaster and gMaster
  std::lock_guard<std::mutex> lock(gListLock);
  gMaster.store(nullptr); // a master owned by the application is forgotten, not freed
  // Frees only the list, not the instances in it. With the pointer back at null, the next instance
  // constructed becomes the master.
  delete gInstances;
  gInstances = nullptr;
}

std::vector<TIEGlobalSettings*> IEGlobalSettingsInstances() {
  std::lock_guard<std::mutex> lock(gListLock);
  // Handing out a copy lets callers loop without holding gListLock, so code they call may create
  // or destroy instances. The copy does not keep those instances alive.
  return gInstances ? *gInstances : std::vector<TIEGlobalSettings*>();
}

// ---- Generated accessors ----

#define IE_DEFINE_VALUE(T, Name, Def)                                                                        \
  T TIEGlobalSettings::Name() const {                                                                        \
    return D().f##Name;                                                                                      \
  }                                                                                                          \
  void TIEGlobalSettings::Set##Name(const T& v) {                                                            \
    D().f##Name = v;                                                                                         \
  }
// The non-const getter returns a reference into the master's data, so changing a field through it
// takes effect at once, for proxies too, without the setter.
#define IE_DEFINE_RECORD(T, Name, Def)                                                                       \
  T& TIEGlobalSettings::Name() {                                                                             \
    return D().f##Name;                                                                                      \
  }                                                                                                          \
  const T& TIEGlobalSettings::Name() const {                                                                 \
    return D().f##Name;                                                                                      \
  }                                                                                                          \
  void TIEGlobalSettings::Set##Name(const T& v) {                                                            \
    D().f##Name = v;                                                                                         \
  }
#define IE_DEFINE_FACT(T, Name, Def)                                                                         \
  T TIEGlobalSettings::Name() const {                                                                        \
    return D().f##Name;                                                                                      \
  }
// Each list applies the macro to every setting it holds, so a setting added there gets its
// accessors here. Def is not used in these expansions.
IE_SETTINGS_VALUES(IE_DEFINE_VALUE)
IE_SETTINGS_RECORDS(IE_DEFINE_RECORD)
IE_SETTINGS_FACTS(IE_DEFINE_FACT)
#undef IE_DEFINE_VALUE
#undef IE_DEFINE_RECORD
#undef IE_DEFINE_FACT

// ---- Dialogs ----

TIEDialogBackgroundStyle TIEGlobalSettings::DialogBackgroundStyle() const {
  const TIEGlobalSettingsData& d = D();
  // Only the custom style depends on the image: without one, or with one of zero width or height,
  // the getter reports iedbDefault while the stored style stays iedbCustom.
  if (d.fDialogBackgroundStyle != iedbCustom) return d.fDialogBackgroundStyle;
  const TBitmap* image = d.fDialogBackgroundImage.get();
  return image && image->Width() > 0 && image->Height() > 0 ? iedbCustom : iedbDefault;
}
void TIEGlobalSettings::SetDialogBackgroundStyle(TIEDialogBackgroundStyle v) {
  D().fDialogBackgroundStyle = v;
}
std::shared_ptr<TBitmap> TIEGlobalSettings::DialogBackgroundImage() const {
  return D().fDialogBackgroundImage;
}
void TIEGlobalSettings::SetDialogBackgroundImage(std::shared_ptr<TBitmap> v) {
  D().fDialogBackgroundImage = std::move(v);
}
std::optional<TIEFontDesc> TIEGlobalSettings::DefaultDialogFont() const {
  return D().fDefaultDialogFont;
}
void TIEGlobalSettings::SetDefaultDialogFont(const std::optional<TIEFontDesc>& v) {
  D().fDefaultDialogFont = v;
}

std::string TIEGlobalSettings::ColorDialogCustomColors() const {
  const std::string& s = D().fColorDialogCustomColors;
  // Storing an empty text therefore brings back the sixteen built-in colours, ColorA to ColorP.
  if (!s.empty()) return s;
  return "ColorA=D670DA\r\nColorB=8B3D48\r\nColorC=FF901E\r\nColorD=ED9564\r\n"
         "ColorE=EBCE87\r\nColorF=908070\r\nColorG=4F4F2F\r\nColorH=2F6B55\r\n"
         "ColorI=008080\r\nColorJ=7FFF00\r\nColorK=00FC7C\r\nColorL=32CD9A\r\n"
         "ColorM=B9DAFF\r\nColorN=00D7FF\r\nColorO=20A5DA\r\nColorP=1E69D2";
}
void TIEGlobalSettings::SetColorDialogCustomColors(const std::string& v) {
  D().fColorDialogCustomColors = v;
}

// ---- Storage ----

std::string TIEGlobalSettings::DefTempPath() const {
  return D().fTempPath;
}
void TIEGlobalSettings::SetDefTempPath(const std::string& v) {
  D().fTempPath = v;
}
int32_t TIEGlobalSettings::CoreCount() const { return IEGetProcessorCoreCount(); }

// ---- Formats ----

const std::vector<TIEFileFormatInfo*>& TIEGlobalSettings::FileFormats() const {
  return D().fFileFormats;
}
void TIEGlobalSettings::SetFileFormats(const std::vector<TIEFileFormatInfo*>& v) {
  D().fFileFormats = v;
}
int32_t TIEGlobalSettings::FileFormatCount() const {
  return static_cast<int32_t>(D().fFileFormats.size());
}
TIEFileFormatInfo* TIEGlobalSettings::GetFileFormat(int32_t Index) const {
  const auto& list = D().fFileFormats;
  // An index equal to the count is already out of range: with 3 formats, 0 to 2 are accepted.
  if (Index < 0 || static_cast<size_t>(Index) >= list.size()) IERaise(IEERR_INDEX_OUT_OF_BOUNDS, Index);
  return list[static_cast<size_t>(Index)];
}

// ---- Colour ----

int32_t TIEGlobalSettings::RGBToGray(const TRGB& rgb) const {
  const TIEGlobalSettingsData& d = D();
  // 64-bit so that any coefficient the application stores cannot overflow.
  const int64_t sum = int64_t(d.fRedToGrayCoef) * rgb.r + int64_t(d.fGreenToGrayCoef) * rgb.g +
                      int64_t(d.fBlueToGrayCoef) * rgb.b;
  // The coefficients are hundredths and the division drops the fraction. With coefficients 30, 59
  // and 11, the colour (100, 50, 200) sums to 8150 and gives 81. Nothing is clamped, so
  // coefficients adding up to more than 100 can give a result above 255.
  return static_cast<int32_t>(sum / 100);
}

// ---- Indexed properties ----

TShortCut TIEGlobalSettings::KeyboardShortcuts(TIEKeyboardShortcut Shortcut) const {
  // The bound is a count and so exclusive, unlike the one for measure units, where the last unit
  // is itself valid.
  if (Shortcut < 0 || Shortcut >= IEKeyboardShortcutCount) IERaise(IEERR_INDEX_OUT_OF_BOUNDS, Shortcut);
  return D().fKeyboardShortcuts[Shortcut];
}
void TIEGlobalSettings::SetKeyboardShortcuts(TIEKeyboardShortcut Shortcut, TShortCut v) {
  if (Shortcut < 0 || Shortcut >= IEKeyboardShortcutCount) IERaise(IEERR_INDEX_OUT_OF_BOUNDS, Shortcut);
  D().fKeyboardShortcuts[Shortcut] = v;
}
std::string TIEGlobalSettings::MeasureUnits(TIEUnits Unit) const {
  // Relies on ieuMiles being the last unit. One added after it would be refused here and in the
  // setter until both bounds are moved.
  if (Unit < 0 || Unit > ieuMiles) IERaise(IEERR_INDEX_OUT_OF_BOUNDS, Unit);
  return D().fMeasureUnits[Unit];
}
void TIEGlobalSettings::SetMeasureUnits(TIEUnits Unit, const std::string& v) {
  if (Unit < 0 || Unit > ieuMiles) IERaise(IEERR_INDEX_OUT_OF_BOUNDS, Unit);
  D().fMeasureUnits[Unit] = v;
}

// ---- System facts ----

bool TIEGlobalSettings::UnicodeOS() const {
  // Depends on the order of the enumeration: every value placed after ieosWinME counts as Unicode.
  return D().fOpSys > ieosWinME;
}
// The pens, touch screens and touch pads the windowing system reports, asked on every read.
int32_t TIEGlobalSettings::PointerDeviceCount() const {
  return IEPointerDeviceCount();
}

// ---- Toolbars ----

TImageList* TIEGlobalSettings::PopupMenuImageList() {
  TIEGlobalSettingsData& d = D();
  // A hue of -900 switches the list off: the cached one is released and callers get null.
  if (d.fPopupMenuImageHue == -900) {
    d.fPopupMenuImageList.reset();
    return nullptr;
  }
  // The list is kept together with the hue it was built for; a different hue discards it so that
  // it is rebuilt below.
  if (d.fPopupMenuImageList && d.fPopupMenuImageListHue != d.fPopupMenuImageHue)
    d.fPopupMenuImageList.reset();
  if (!d.fPopupMenuImageList) {
    auto list = std::make_shared<TImageList>();
    IERequireService(IECoreServices().FillPopupMenuImages, "FillPopupMenuImages")(list.get(), d.fPopupMenuImageHue);
    list->Tag = d.fPopupMenuImageHue;
    // Stored only once filled. If the service is missing or filling raises, the cache stays empty
    // and the next call tries again.
    d.fPopupMenuImageList = list;
    d.fPopupMenuImageListHue = d.fPopupMenuImageHue;
  }
  // The cache keeps ownership. A call made after the hue has changed may release this list, so
  // fetch the pointer anew rather than holding on to it.
  return d.fPopupMenuImageList.get();
}

void TIEGlobalSettings::AddToolbar(TIEToolbarBase* aToolbar) {
  // Duplicates are not filtered, and RemoveToolbar erases one entry per call, so a bar added twice
  // has to be removed twice.
  D().fToolbarList.push_back(aToolbar);
}
void TIEGlobalSettings::RemoveToolbar(TIEToolbarBase* aToolbar) {
  auto& list = D().fToolbarList;
  auto it = std::find(list.begin(), list.end(), aToolbar);
  if (it != list.end()) list.erase(it);
}
void TIEGlobalSettings::UpdateToolbars(bool FullUpdate) {
  const std::vector<TIEToolbarBase*> list = D().fToolbarList; // a bar may unregister itself
  for (TIEToolbarBase* t : list)
    if (t && t->AutoUpdate()) t->UpdateButtons(FullUpdate);
}

void TIEGlobalSettings::GenericFormKeyPressEvent(TObject* Sender, char& Key) {
  // 27 is the Escape character. A sender that is not a TForm, or is null, is ignored by the cast
  // below.
  if (Key != 27) return;
  if (auto* form = dynamic_cast<TForm*>(Sender)) form->Close();
}

// ---- Passwords ----

bool TIEGlobalSettings::IERequestPassword(TObject* Sender, const std::string& Filename, int32_t FileType,
                                          std::string& Password) {
  Password.clear();
  if (FileType != iofPDF && FileType != iofZIP) return false;
  // Handlers are read from each instance itself, not through D(), so proxies are asked as well, in
  // order of construction. The loop runs over a copy, so no list lock is held while a handler
  // runs.
  for (TIEGlobalSettings* s : IEGlobalSettingsInstances()) {
    if (!s->OnPassword) continue;
    bool handled = false;
    s->OnPassword(Sender, Filename, FileType, Password, handled);
    // The first handler to report the request as handled ends the search. If it left the password
    // empty the answer is false, and no box is shown.
    if (handled) return !Password.empty();
  }
  // The box belongs to the desktop's thread: a load on a worker gets no password.
  if (!D().fAutoPromptForPassword || !IEIsGUIThread()) return false;
  TInputQueryDialog box;
  box.Caption = LookupMessageWord(IEMsg_SpecifyPasswordFor_File);
  const size_t at = box.Caption.find("%s");
  // The 2 is the length of "%s". A translation without the placeholder is shown unchanged.
  if (at != std::string::npos) box.Caption.replace(at, 2, FileType == iofPDF ? "PDF" : "ZIP");
  box.Prompt = LookupMessageWord(IEMsg_SpecifyPassword) + ": ";
  box.PasswordMode = true;
  if (box.Execute()) Password = box.Value;
  return !Password.empty();
}

// ---- The DLL-loading log ----

void IEAddToDLLLoadingLog(const std::string& Msg) {
  // Fetched before gLogLock is taken, so that a master created on demand is not built under that
  // lock.
  TIEGlobalSettings* master = GetGlobalSettings();
  std::lock_guard<std::mutex> lock(gLogLock);
  std::string log = master->DLLLoadingLog();
  // Tested before appending, so the log can pass the limit once: at 1990 characters a message of
  // 100 is still added in full, giving 2092 with its line break, and later messages are dropped.
  if (CharCount(log) > 2000) return;
  master->SetDLLLoadingLog(log + Msg + "\r\n");
}

// ---- Language-updatable components ----

void IERegisterLanguageUpdatable(IIELanguageUpdatable* Component) {
  std::lock_guard<std::mutex> lock(gUpdatableLock);
  // Null and components already registered are ignored, so one call to
  // IEUnregisterLanguageUpdatable is enough however often a component registered.
  if (Component && std::find(gUpdatables.begin(), gUpdatables.end(), Component) == gUpdatables.end())
    gUpdatables.push_back(Component);
}
void IEUnregisterLanguageUpdatable(IIELanguageUpdatable* Component) {
  std::lock_guard<std::mutex> lock(gUpdatableLock);
  std::erase(gUpdatables, Component);
}

void TIEGlobalSettings::UpdateLanguage() {
  std::vector<IIELanguageUpdatable*> list;
  {
    std::lock_guard<std::mutex> lock(gUpdatableLock);
    // The loop works on this copy, so a component registered during the pass waits for the next
    // one.
    list = gUpdatables;
  }
  for (IIELanguageUpdatable* c : list) {
    {
      // A component may unregister another while refreshing; skip the ones that left.
      std::lock_guard<std::mutex> lock(gUpdatableLock);
      if (std::find(gUpdatables.begin(), gUpdatables.end(), c) == gUpdatables.end()) continue;
    }
    // Called with gUpdatableLock released, since a component that registers or unregisters from
    // here takes the same non-recursive mutex.
    c->UpdateLanguage();
  }
}

// ---- What higher floors provide ----

namespace {
TIEServiceSlot<TIECoreServices> gServices;
} // namespace

const TIECoreServices& IECoreServices() { return gServices.Get(); }
// Only the pointer is kept, so the record has to stay alive and in place for as long as services
// are read. Handing over null returns the slot to its empty state.
void IEHandOverCoreServices(const TIECoreServices* Services) { gServices.HandOver(Services); }
