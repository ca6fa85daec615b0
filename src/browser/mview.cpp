// The thumbnail view's model: creation, per-image information, file details and property setters.
#include "browser/mview.h"

#include <algorithm>

#include "bitmap/bitmap.h"
#include "bitmap/virtual_image_list.h"
#include "browser/mview_caption_editor.h"
#include "browser/mview_disk_cache.h"
#include "browser/mview_icon_cache.h"
#include "browser/mview_loader.h"
#include "components/vevozad_io.h"
#include "components/vevozad_mio.h"
#include "components/vevozad_proc.h"
#include "core/file_helpers.h"
#include "core/shell_links.h"
#include "core/utility.h"
#include "io/file_formats.h"
#include "io/multi_bitmap.h"
#include "platform/gui/forms.h"
#include "platform/gui/line_editor.h"
#include "platform/gui/locale_compare.h"
#include "platform/gui/shell_file_info.h"
#include "platform/gui/timer.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/rounding.h"
#include "processing/transition_effects.h"

namespace {

// A copy of the desktop's icon font whose height is its point size at 96 pixels per inch.
std::unique_ptr<TFont> IconFontCopy() {
  // The height comes from the icon font's point size, so 9 points give -9 * 96 / 72 = -12.
  const TIEFontDesc desc = Screen()->IconFont();
  auto font = std::make_unique<TFont>(desc);
  font->SetHeight(static_cast<int32_t>(IERound(-desc.Size(96) * 96.0 / 72.0)));
  return font;
}

}  // namespace

TIECustomMView::TIECustomMView()
    : fSoftShadow(std::make_unique<TIEVSoftShadow>()),
      fCaption(std::make_unique<TIEMCaptionEditor>()),
      fDiskCache(std::make_unique<TIEMDiskCache>()),
      fLoader(std::make_unique<TIEMLoader>(*this)) {
  // fOwnedMBitmap holds the list's lifetime, while fIEMBitmap is the pointer the rest of the class
  // works through. It starts out on the owned list and can also point at an outside one, which is
  // why the destructor checks fIEMBitmapIsExternal.
  fOwnedMBitmap = std::make_unique<TIEMultiBitmap>(true);
  fIEMBitmap = fOwnedMBitmap.get();
  fIEMBitmap->SetIE_Owner(this);
  fTopTextFont = IconFontCopy();
  fInfoTextFont = IconFontCopy();
  fBottomTextFont = IconFontCopy();
  // The change handlers are attached only after the fonts have been copied and sized, so building
  // them does not call BandFontChanged. From here on, a change to one of these fonts reaches the
  // height and default text of its own band.
  fTopTextFont->OnChange = [this](TObject*) { BandFontChanged(fTopTextHeight, fTopTextFont.get(), fDefaultTopText); };
  fInfoTextFont->OnChange = [this](TObject*) {
    BandFontChanged(fInfoTextHeight, fInfoTextFont.get(), fDefaultInfoText);
  };
  fBottomTextFont->OnChange = [this](TObject*) {
    BandFontChanged(fBottomTextHeight, fBottomTextFont.get(), fDefaultBottomText);
  };
  fBackground = clWindow;
  SetBounds(0, 0, 180, 90);
}

TIECustomMView::~TIECustomMView() {
  // The loader and its jobs end first: they use everything below.
  fLoader->Shutdown();
  // Set before the detach, so that DoViewChange stays silent from here on and no handler is called
  // on a half-destroyed view.
  fDestroying = true;
  DetachImageView();
  // An outside list outlives the view: it no longer names it as its owner.
  if (fIEMBitmapIsExternal) fIEMBitmap->SetIE_Owner(nullptr);
}

// ---- The images ----

TIEImageInfo* TIECustomMView::Info(int32_t idx) const {
  // The range check behind most per-image accessors here: an index outside the list gives null,
  // and the callers turn that into a neutral result or do nothing. The pointer refers to the
  // list's own record, so writing through it changes the image's entry directly.
  if (idx < 0 || idx >= ImageCount()) return nullptr;
  return fIEMBitmap->GetImageInfo(idx);
}

int32_t TIECustomMView::ImageCount() const { return fIEMBitmap->Count(); }

int32_t TIECustomMView::FilteredCount() const {
  // An empty filter, the filter "*" and the field iesbNone each mean that no text filter is
  // active. With a text filter or an OnFilter handler the answer is the count stored in fLay, so
  // it is only as fresh as the pass that last wrote it; otherwise every image counts.
  const bool textFilter = !fFilter.empty() && fFilter != "*" && fFilterField != iesbNone;
  if (textFilter || OnFilter) return fLay.FilteredCount;
  return ImageCount();
}

// These two pass the index straight to the list without going through Info, as do the tag, user
// pointer, delay and file name accessors below, so an index outside the list is left to the list
// to handle.
int32_t TIECustomMView::GetImageWidth(int32_t idx) const { return fIEMBitmap->GetImageWidth(idx); }
int32_t TIECustomMView::GetImageHeight(int32_t idx) const { return fIEMBitmap->GetImageHeight(idx); }

int32_t TIECustomMView::GetImageOriginalWidth(int32_t idx) const {
  const TIEImageInfo* info = Info(idx);
  if (!info) return 0;
  // A stored original size of 0 means it is not known yet, and only then is the size of the stored
  // image used instead.
  if (info->ImageOriginalWidth != 0) return info->ImageOriginalWidth;
  // The display thumbnails come with painting; until then only a stored image tells a size.
  return info->image ? fIEMBitmap->GetImageWidth(idx) : 0;
}

int32_t TIECustomMView::GetImageOriginalHeight(int32_t idx) const {
  const TIEImageInfo* info = Info(idx);
  if (!info) return 0;
  if (info->ImageOriginalHeight != 0) return info->ImageOriginalHeight;
  return info->image ? fIEMBitmap->GetImageHeight(idx) : 0;
}

void TIECustomMView::SetImageOriginalWidth(int32_t idx, int32_t Value) { fIEMBitmap->SetImageOriginalWidth(idx, Value); }
void TIECustomMView::SetImageOriginalHeight(int32_t idx, int32_t Value) {
  fIEMBitmap->SetImageOriginalHeight(idx, Value);
}

void TIECustomMView::FillFileDetails(TIEImageInfo* info) {
  // A FileSize of -1 is the mark of that failure. It keeps an entry with a missing file from going
  // back to the disk each time one of its dates is asked for.
  if (info->FileSize == -1) return;  // an earlier look-up failed
  std::string path;
  int32_t frame = 0;
  // The name may carry a frame index as well as a path. Only the path is needed for the look-up,
  // and the frame is dropped.
  IEParseFilenameAndIndex(info->Filename, path, frame);
  // Entries inside an archive are left untouched, without the failure mark, so their dates stay as
  // they were and this test runs again on the next request.
  if (IEIsZipPath(path, true)) return;
  int64_t size = 0;
  TDateTime created = 0, modified = 0;
  // One successful look-up writes the size and both dates together, replacing whatever the entry
  // held. An empty path skips the look-up and is marked as failed.
  if (!path.empty() && IEGetFileDetails(path, size, created, modified)) {
    info->FileSize = size;
    info->CreateDate = created;
    info->EditDate = modified;
  } else {
    info->FileSize = -1;
    info->CreateDate = 0;
    info->EditDate = 0;
  }
}

TDateTime TIECustomMView::GetImageCreateDate(int32_t idx) {
  TIEImageInfo* info = Info(idx);
  if (!info) return 0;
  // A date of 0 stands for "not looked up yet". Since the look-up fills both dates, asking for the
  // edit date afterwards normally needs no second visit to the disk.
  if (info->CreateDate == 0) FillFileDetails(info);
  return info->CreateDate;
}

TDateTime TIECustomMView::GetImageEditDate(int32_t idx) {
  TIEImageInfo* info = Info(idx);
  if (!info) return 0;
  if (info->EditDate == 0) FillFileDetails(info);
  return info->EditDate;
}

void TIECustomMView::SetImageCreateDate(int32_t idx, TDateTime Value) {
  if (TIEImageInfo* info = Info(idx)) info->CreateDate = Value;
}
void TIECustomMView::SetImageEditDate(int32_t idx, TDateTime Value) {
  if (TIEImageInfo* info = Info(idx)) info->EditDate = Value;
}
void TIECustomMView::SetImageFileSize(int32_t idx, int64_t Value) {
  // Storing -1 here also stops later date look-ups for the entry, because FillFileDetails reads it
  // as a failure; storing another value allows them again.
  if (TIEImageInfo* info = Info(idx)) info->FileSize = Value;
}

int64_t TIECustomMView::GetImageFileSize(int32_t idx) const {
  const TIEImageInfo* info = Info(idx);
  // Unlike the dates, the size is never fetched on request: this is just the stored value. A
  // result of -1 can mean a bad index or a failed look-up.
  return info ? info->FileSize : -1;
}

std::string TIECustomMView::GetImageFileType(int32_t idx) const {
  const TIEImageInfo* info = Info(idx);
  if (!info || info->Filename.empty()) return "";
  return IEGetFileTypeName(info->Filename, true);
}

TIEFolderImageType TIECustomMView::GetImageType(int32_t idx) const {
  const TIEImageInfo* info = Info(idx);
  if (!info) return ieftSupportedImage;
  // Folders and devices are recognised by their source before the file name is tested, so what the
  // name looks like cannot turn them into images or plain files.
  if (info->SourceType == iestFolderIcon || info->SourceType == iestDeviceIcon) return ieftFolder;
  return IEIsReadableFileName(info->Filename, false) ? ieftSupportedImage : ieftFile;
}

int32_t TIECustomMView::GetImageBitCount(int32_t idx) const {
  const TIEImageInfo* info = Info(idx);
  // The bit depth is read only when the entry holds a stored image; without one the answer is 0.
  return info && info->image ? fIEMBitmap->GetImageBitCount(idx) : 0;
}

// For these five an index outside the list gives 0 or false, which a real entry can also have, so
// the result alone does not reveal a bad index.
int32_t TIECustomMView::GetImageX(int32_t idx) const { return Info(idx) ? Info(idx)->X : 0; }
int32_t TIECustomMView::GetImageY(int32_t idx) const { return Info(idx) ? Info(idx)->Y : 0; }
int32_t TIECustomMView::GetImageRow(int32_t idx) const { return Info(idx) ? Info(idx)->row : 0; }
int32_t TIECustomMView::GetImageCol(int32_t idx) const { return Info(idx) ? Info(idx)->col : 0; }
bool TIECustomMView::GetImageFiltered(int32_t idx) const { return Info(idx) ? Info(idx)->Filtered : false; }

std::string TIECustomMView::GetImageFileName(int32_t idx) const { return fIEMBitmap->GetImageFileName(idx); }

std::string TIECustomMView::GetImageFileNameEx(int32_t idx, bool ResolveLinks) const {
  const std::string name = GetImageFileName(idx);
  // Only a shortcut file has a target to follow.
  return ResolveLinks ? IEResolveShellLink(name) : name;
}

void TIECustomMView::SetImageFileName(int32_t idx, const std::string& Value) { fIEMBitmap->SetImageFileName(idx, Value); }

std::string TIECustomMView::GetImageTopText(int32_t idx) const { return Info(idx) ? Info(idx)->TopText : ""; }
std::string TIECustomMView::GetImageBottomText(int32_t idx) const { return Info(idx) ? Info(idx)->BottomText : ""; }
std::string TIECustomMView::GetImageInfoText(int32_t idx) const { return Info(idx) ? Info(idx)->InfoText : ""; }

// Shared by the three text setters: Text selects the field of the entry, while Height and Font
// belong to the band that shows it. Setting the same text again returns early and costs no update.
// Text that is not empty switches the band on for the whole view, but clearing a text does not
// switch it off, since other images may still use the band.
void TIECustomMView::SetImageText(int32_t idx, std::string TIEImageInfo::*Text, int32_t& Height, TFont* Font,
                                  const std::string& Value) {
  TIEImageInfo* info = Info(idx);
  if (!info || info->*Text == Value) return;
  info->*Text = Value;
  if (!Value.empty()) SetBandOn(Height, Font, true);
  UpdateEx(true, false);
}

void TIECustomMView::SetImageTopText(int32_t idx, const std::string& Value) {
  SetImageText(idx, &TIEImageInfo::TopText, fTopTextHeight, fTopTextFont.get(), Value);
}
void TIECustomMView::SetImageBottomText(int32_t idx, const std::string& Value) {
  SetImageText(idx, &TIEImageInfo::BottomText, fBottomTextHeight, fBottomTextFont.get(), Value);
}
void TIECustomMView::SetImageInfoText(int32_t idx, const std::string& Value) {
  SetImageText(idx, &TIEImageInfo::InfoText, fInfoTextHeight, fInfoTextFont.get(), Value);
}

int32_t TIECustomMView::GetImageTag(int32_t idx) const { return fIEMBitmap->GetImageTag(idx); }
void TIECustomMView::SetImageTag(int32_t idx, int32_t Value) { fIEMBitmap->SetImageTag(idx, Value); }
void* TIECustomMView::GetImageUserPointer(int32_t idx) const { return fIEMBitmap->GetImageUserPointer(idx); }
void TIECustomMView::SetImageUserPointer(int32_t idx, void* Value) { fIEMBitmap->SetImageUserPointer(idx, Value); }
TColor TIECustomMView::GetImageBackground(int32_t idx) const { return fIEMBitmap->GetImageBackground(idx); }
double TIECustomMView::GetImageDelayTime(int32_t idx) const { return fIEMBitmap->GetImageDelayTime(idx); }
void TIECustomMView::SetImageDelayTime(int32_t idx, double Value) { fIEMBitmap->SetImageDelayTime(idx, Value); }

void TIECustomMView::SetImageBackground(int32_t idx, TColor Value) {
  if (!Info(idx)) return;
  fIEMBitmap->SetImageBackground(idx, Value);
  // Cached thumbnails may have been made with the old background, so they are dropped before the
  // update.
  ClearThumbnailCaches();
  UpdateEx(false, false);
}

int32_t TIECustomMView::GetImageID(int32_t idx) const { return Info(idx) ? Info(idx)->ID : -1; }

void TIECustomMView::SetImageID(int32_t idx, int32_t Value) {
  TIEImageInfo* info = Info(idx);
  if (!info) return;
  info->ID = Value;
  // Giving an entry an ID turns it into one whose picture is requested on demand, so its file name
  // is cleared. A device path is kept, and OnDemand is then left as it was.
  if (!IEIsDevicePath(info->Filename)) {
    info->Filename.clear();
    info->OnDemand = true;
  }
}

// ---- Property setters ----

void TIECustomMView::SetStoreType(TIEStoreType Value) {
  fStoreType = Value;
  // Fast thumbnails bring image caching with them. Changing to another store type later leaves
  // caching on.
  if (Value == ietFastThumb) fEnableImageCaching = true;
}

void TIECustomMView::SetThumbWidth(int32_t Value) {
  fLay.ThumbWidth = Value;
  // Thumbnails cached at the old size no longer fit, so they go before the update. This happens
  // even when the value is unchanged.
  ClearThumbnailCaches();
  UpdateEx(true, false);
}

void TIECustomMView::SetThumbHeight(int32_t Value) {
  fLay.ThumbHeight = Value;
  ClearThumbnailCaches();
  UpdateEx(true, false);
}

void TIECustomMView::SetThumbnailSize(int32_t Width, int32_t Height, bool SetImageSize) {
  // With SetImageSize the given size is meant for the picture area rather than the whole
  // thumbnail. A width or height below 1 takes the other branch, where both values are stored as
  // they are.
  if (SetImageSize && Width >= 1 && Height >= 1) {
    // Zoom is a percentage, so a zoom of 100 with a scale factor of 1 gives f = 1.
    const double f = fLay.Zoom * ScaleFactor() / 100.0;
    // Measured once, before either field is written, so both lines below subtract the picture area
    // of the old layout.
    const TPoint image = ThumbSizeInfo(itsImage, true);
    // The space around the picture is the scaled thumbnail less its picture area, and it is added
    // to the requested size. If the thumbnail is 120 wide at f = 1 with a picture area of 104, the
    // surround is 16 and a request for 200 stores 216.
    fLay.ThumbWidth = Width + (static_cast<int32_t>(IETrunc(EffectiveThumbW0() * f)) - image.X);
    fLay.ThumbHeight = Height + (static_cast<int32_t>(IETrunc(EffectiveThumbH0() * f)) - image.Y);
  } else {
    fLay.ThumbWidth = Width;
    fLay.ThumbHeight = Height;
  }
  ClearThumbnailCaches();
  UpdateEx(true, false);
}

void TIECustomMView::SetHorizBorder(int32_t Value) { SetAndUpdate(fLay.HorzBorder, Value, true); }

void TIECustomMView::SetVertBorder(int32_t Value) { SetAndUpdate(fLay.VertBorder, Value, true); }

void TIECustomMView::SetBackground(TColor Value) {
  TIEView::SetBackground(Value);
  fIEMBitmap->SetBackground(Value);
  UpdateEx(true, false);
}

void TIECustomMView::SetFilter(const std::string& Value) { SetAndUpdate(fFilter, Value, true); }

void TIECustomMView::SetFilterField(TIEVevozAdMViewSortBy Value) { SetAndUpdate(fFilterField, Value, true); }

// The display thumbnails and the icon cache come with painting; until they exist nothing is
// cached, so there is nothing to drop.

// ---- Locks ----

int32_t TIECustomMView::UnlockPaint() {
  // Locks nest, and the count stops at 0. After two locks the first unlock only lowers the count
  // to 1, and the second reaches 0 and runs the update. An unlock without a lock also finds 0 and
  // updates.
  if (fLockPaint > 0) --fLockPaint;
  if (fLockPaint == 0) UpdateEx(true, SelectedImageAlwaysVisible());
  return fLockPaint;
}

int32_t TIECustomMView::NPUnlockPaint() {
  // Releases a paint lock without the update that UnlockPaint runs at 0, so the caller has to
  // bring the view up to date itself.
  if (fLockPaint > 0) --fLockPaint;
  return fLockPaint;
}

int32_t TIECustomMView::UnlockUpdateEx() {
  // The same nesting as UnlockPaint, but on the separate update counter; each kind of lock must be
  // released by its own method.
  if (fLockUpdate > 0) --fLockUpdate;
  if (fLockUpdate == 0) UpdateEx(true, SelectedImageAlwaysVisible());
  return fLockUpdate;
}

int32_t TIECustomMView::UnlockUpdate() { return UnlockUpdateEx(); }

// ---- Notifications and input seams ----

void TIECustomMView::DoViewChange(int32_t Change) {
  // Changes made by the program are not reported: the handler runs only while fUserAction is set
  // and the view is not being destroyed.
  if (OnViewChange && fUserAction && !fDestroying) OnViewChange(this, Change);
}

void TIECustomMView::DoAfterEvent(TIEAfterEvent Event) {
  if (OnAfterEvent) OnAfterEvent(this, Event);
}

// ---- Presets ----

void TIECustomMView::SetFolderViewDefaults() {
  // The presets write the fields directly instead of using the setters, so neither the caches nor
  // the layout are refreshed here. For the same reason this store type does not switch on
  // fEnableImageCaching as SetStoreType would.
  fStyle = iemsFlat;
  fLay.Zoom = 100.0;
  fStoreType = ietFastThumb;
  fLookAhead = 20;
  fSel.Options = {iemoRegion, iemoOptimizeForDragging, iemoSelectOnRightClick};
  fAutoAdjustStyle = false;
  fLay.ThumbWidth = fLay.ThumbHeight = 130;
  fDefaultTopText = fDefaultInfoText = iedtNone;
  fDefaultBottomText = iedtFilename;
  fBottomTextHeight = -13;
  fLay.HorzBorder = fLay.VertBorder = 8;
  fLay.TextMargin = 4;
  fLay.BottomGap = fLay.UpperGap = fLay.LeftGap = 6;
  fPopupMenus = {};
}

void TIECustomMView::SetLayerViewDefaults() {
  fStyle = iemsFlatAndWide;
  fLay.Zoom = 33.33;
  fStoreType = ietThumb;
  fLookAhead = 0;
  fSel.Options = {iemoRegion, iemoOptimizeForDragging, iemoSelectOnRightClick, iemoHideSelectionRect,
                            iemoPreventRectSelection};
  // This option is added to those already set, whereas the selection options above are replaced as
  // a whole.
  fThumbnailOptionsEx.Include(ietxCenterThumbnailColumn);
  fAutoAdjustStyle = true;
  // The list is a single column. The current width is set along with the configured one so that
  // the two agree before the next layout.
  fLay.GridWidth = fLay.CurrentGridWidth = 1;
  fLay.ThumbWidth = fLay.ThumbHeight = 120;
  fDefaultTopText = iedtLayerNameInfo;
  fDefaultInfoText = iedtLayerSizeAndPos;
  fDefaultBottomText = iedtNone;
  fTopTextHeight = fInfoTextHeight = -13;
  fLay.HorzBorder = fLay.VertBorder = 8;
  fLay.TextMargin = 4;
  fLay.BottomGap = fLay.UpperGap = fLay.LeftGap = 4;
  fPopupMenus = {impDefault, impSelection};
}

// ---- Path tests ----

std::string StripLnkExtension(const std::string& s) {
  std::string upper = s;
  // The cast to unsigned char is needed because toupper is undefined for negative values, which
  // bytes above 127 can be where char is signed.
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return char(std::toupper(c)); });
  const size_t at = upper.find(".LNK");
  // The upper-case copy is used only for the search, and the result is cut from the original, so
  // "Photo.lnk" gives "Photo" with its case kept.
  return at != std::string::npos && at + 4 == s.size() ? s.substr(0, at) : s;
}

bool IEIsZipPath(const std::string& Path, bool RequireInner) {
  std::string upper = Path;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return char(std::toupper(c)); });
  // Each ".ZIP" in the path is tried, because an earlier one may be just part of a name: in
  // "a.zip.d/b.zip/c.jpg" the first is followed by a dot and only the second by a separator.
  for (size_t at = upper.find(".ZIP"); at != std::string::npos; at = upper.find(".ZIP", at + 1)) {
    if (!RequireInner) return true;
    const size_t after = at + 4;
    // An inner path needs a separator and at least one character after it. "C:\a.zip\b.jpg"
    // passes, while "C:\a.zip" and "C:\a.zip\" do not.
    if (after + 1 < upper.size() && (upper[after] == '/' || upper[after] == '\\')) return true;
  }
  return false;
}

bool IEIsDevicePath(const std::string& Path) {
  if (Path.starts_with("WPD:")) return true;
  // The prefix takes four characters, so a colon at position 5 means a drive letter, as in
  // "\\?\C:\x", which is an ordinary long path and not a device. The length test comes first so
  // that position 5 is read only when it exists.
  return Path.starts_with("\\\\?\\") && (Path.size() < 6 || Path[5] != ':');
}
