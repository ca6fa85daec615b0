// The thumbnail view's texts: path display names, text macros, display texts by kind, position
// and sort field, the default hint, and the heights of the three text bands.
#include <algorithm>
#include <cctype>

#include "browser/mview.h"
#include "core/dictionary.h"
#include "core/file_helpers.h"
#include "core/message_words.h"
#include "core/string_helpers.h"
#include "io/multi_bitmap.h"
#include "platform/gui/forms.h"
#include "platform/gui/shell_file_info.h"
#include "platform/gui/shell_images.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/rounding.h"

namespace {

// Taking each byte as unsigned char matters: toupper is undefined for negative values, which bytes
// above 127 would be where char is signed.
std::string Upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::toupper(c)); });
  return s;
}

// DefaultTextToMacro and MacroToDefaultText both walk one table of these pairs, so a kind added
// there works in both directions.
struct TMacro {
  TIEVevozAdMViewDefaultText Kind;
  const char* Text;
};
// Spellings must stay in upper case, because MacroToDefaultText upper-cases its input before
// comparing. Kinds without a row here, such as iedtCustom and the layer kinds, have no macro.
constexpr TMacro Macros[] = {
    {iedtFilename, "$IEM_FILENAME$"},
    {iedtFilenameNoExt, "$IEM_FILENAMENOEXT$"},
    {iedtFilePath, "$IEM_FILEPATH$"},
    {iedtImageDimensions, "$IEM_IMAGE_DIMENSIONS$"},
    {iedtImageDimAndSize, "$IEM_IMAGE_DIM_AND_SIZE$"},
    {iedtFileSize, "$IEM_FILESIZE$"},
    {iedtFileCreateDate, "$IEM_FILECREATEDATE$"},
    {iedtFileCreateDateTime, "$IEM_FILECREATEDATETIME$"},
    {iedtFileCreateDateAndSize, "$IEM_FILECREATEDATE_AND_SIZE$"},
    {iedtFileEditDate, "$IEM_FILEEDITDATE$"},
    {iedtFileEditDateTime, "$IEM_FILEEDITDATETIME$"},
    {iedtFileEditDateAndSize, "$IEM_FILEEDITDATE_AND_SIZE$"},
    {iedtFileType, "$IEM_FILETYPE$"},
    {iedtFileExt, "$IEM_FILEEXT$"},
};

// A prefix, not a whole macro: a dictionary key follows it, so it cannot be matched through the
// table above.
constexpr const char* ImageDictMacro = "$IEM_IMAGEDICT$";

// The position's code as the error tables number it.
constexpr int32_t NoSuchDefaultTextPosition = 11001;
constexpr int32_t NoSuchTextPosition = 11002;

// Everything after the last '/': the name part of a path.
std::string NamePart(const std::string& Path) {
  // A path without a slash is returned whole; one that ends in a slash gives an empty name.
  const size_t slash = Path.find_last_of('/');
  return slash == std::string::npos ? Path : Path.substr(slash + 1);
}

// A date below 1.0 counts as unset and gives empty text, which lets the hint drop its line.
std::string DateText(TDateTime Date, bool WithTime) { return Date < 1.0 ? "" : IELocaleDateToStr(Date, WithTime); }

}  // namespace

// ---- Names and macros ----

std::string TIECustomMView::GetPathDisplayName(const std::string& Path, bool AsFolder) const {
  std::string name;
  // This token stands in for a path, so it must be caught before any splitting at slashes.
  if (SameText(Path, "IEF_DRIVES_FOLDER")) {
    IEGetThisPCName(name);
    return name;
  }
  // Portable devices come with loading; until then a device path is named like any file.
  if (!AsFolder) name = StripLnkExtension(NamePart(Path));
  else name = IEGetShellDisplayName(Path);
  // Falling back to the path keeps an entry from having a blank label when no name could be found.
  return name.empty() ? Path : name;
}

std::string TIECustomMView::DefaultTextToMacro(TIEVevozAdMViewDefaultText Kind) {
  for (const TMacro& m : Macros)
    if (m.Kind == Kind) return m.Text;
  return "";
}

TIEVevozAdMViewDefaultText TIECustomMView::MacroToDefaultText(const std::string& s) {
  // Text that does not start with '$' cannot be a macro, so ordinary captions leave before the
  // upper-case copy is made.
  if (s.empty() || s[0] != '$') return iedtNone;
  const std::string upper = Upper(s);
  // The whole string has to match: "$iem_filesize$" is found, while "$IEM_FILESIZE$ total" is not
  // and stays literal text.
  for (const TMacro& m : Macros)
    if (upper == m.Text) return m.Kind;
  return iedtNone;
}

// ---- Display texts ----

std::string TIECustomMView::ImageGetDisplayText(int32_t Index, TIEVevozAdMViewDefaultText Field) {
  const std::string f = GetImageFileName(Index);
  const bool folder = GetImageType(Index) == ieftFolder;
  // Folders and sizes of zero or less give an empty string, which callers treat as having nothing
  // to show.
  const auto size = [&] {
    const int64_t bytes = GetImageFileSize(Index);
    return folder || bytes <= 0 ? std::string() : IEBytesToStr(bytes);
  };
  const auto dimensions = [&] {
    // Icons only: the file's size comes from its parameters, read when first asked for.
    if (fThumbnailOptionsEx.Contains(ietxOnlyShowIcons) && Info(Index) && Info(Index)->ImageOriginalWidth == 0)
      EnsureImageLoaded(Index, true);
    // Only the width decides whether the dimensions are known: 640 and 480 give "640 x 480", a
    // width of 0 gives empty text.
    const int32_t w = GetImageOriginalWidth(Index);
    return w > 0 ? std::to_string(w) + " x " + std::to_string(GetImageOriginalHeight(Index)) : std::string();
  };
  switch (Field) {
    case iedtFilename: return GetPathDisplayName(f, folder);
    // Passing false even for a folder takes the name from the path itself rather than from the
    // shell.
    case iedtFilenameNoExt: return IEExtractFileNameNoExt(GetPathDisplayName(f, false));
    // Keeps the trailing slash: "a/b/c.jpg" gives "a/b/". Without a slash, npos + 1 wraps to 0 and
    // the result is empty.
    case iedtFilePath: return f.substr(0, f.find_last_of('/') + 1);
    case iedtImageDimensions: return dimensions();
    // Testing for a folder first means dimensions() is not called for one, so no load is started
    // on its account.
    case iedtImageDimAndSize: return folder ? "" : IEConcatWithSep(dimensions(), size(), ", ");
    case iedtFileSize: return size();
    case iedtFileCreateDate: return DateText(GetImageCreateDate(Index), false);
    case iedtFileCreateDateTime: return DateText(GetImageCreateDate(Index), true);
    case iedtFileCreateDateAndSize: return IEConcatWithSep(DateText(GetImageCreateDate(Index), false), size(), ", ");
    case iedtFileEditDate: return DateText(GetImageEditDate(Index), false);
    case iedtFileEditDateTime: return DateText(GetImageEditDate(Index), true);
    case iedtFileEditDateAndSize: return IEConcatWithSep(DateText(GetImageEditDate(Index), false), size(), ", ");
    case iedtFileType: return GetImageFileType(Index);
    case iedtFileExt: return Upper(IEExtractFileExt(GetPathDisplayName(f, folder), false));
    // iedtNone, iedtCustom and the layer kinds end here with empty text.
    default: return "";
  }
}

std::string TIECustomMView::ImageGetDisplayText(int32_t Index, const std::string& s) {
  if (s.empty()) return s;
  // The order is whole macro, dictionary prefix, literal text. The overload by kind does not come
  // back here, so an expanded value is not expanded a second time.
  const TIEVevozAdMViewDefaultText kind = MacroToDefaultText(s);
  if (kind != iedtNone) return ImageGetDisplayText(Index, kind);
  if (!Upper(s).starts_with(ImageDictMacro)) return s;
  // The prefix is matched on an upper-case copy but the key is cut from the original, keeping its
  // case: $iem_imagedict$"Artist" asks for Artist.
  std::string key = s.substr(std::char_traits<char>::length(ImageDictMacro));
  // Either quote may be missing. The second emptiness test is needed because a key of a single
  // quote is already empty by then.
  if (!key.empty() && key.front() == '"') key.erase(0, 1);
  if (!key.empty() && key.back() == '"') key.pop_back();
  const TIEDictionary* dict = Info(Index) ? fIEMBitmap->GetImageDictionary(Index) : nullptr;
  return dict ? dict->GetString(key, "", true) : "";
}

std::string TIECustomMView::ImageGetDisplayText(int32_t Index, TIEVevozAdMViewSortBy Field) {
  switch (Field) {
    case iesbFilename: return GetImageFileName(Index);
    // The position texts are fetched with CallOnGetText false, so the OnGetText handler does not
    // run for them here.
    case iesbTopText: return IE_GetDisplayText(Index, iemtpTop, false, false);
    case iesbBottomText: return IE_GetDisplayText(Index, iemtpBottom, false, false);
    case iesbInfoText: return IE_GetDisplayText(Index, iemtpInfo, false, false);
    case iesbImageSize: return ImageGetDisplayText(Index, iedtImageDimensions);
    case iesbFilenameWithoutPath: return ImageGetDisplayText(Index, iedtFilename);
    case iesbFileExtension: return ImageGetDisplayText(Index, iedtFileExt);
    case iesbFileSize: return ImageGetDisplayText(Index, iedtFileSize);
    case iesbCreateDate: return ImageGetDisplayText(Index, iedtFileCreateDate);
    case iesbEditDate: return ImageGetDisplayText(Index, iedtFileEditDate);
    case iesbFileType: return ImageGetDisplayText(Index, iedtFileType);
    default: return "";
  }
}

TIEVevozAdMViewDefaultText TIECustomMView::GetDefaultText(TIEMTextPos Position) const {
  switch (Position) {
    case iemtpTop: return fDefaultTopText;
    case iemtpBottom: return fDefaultBottomText;
    case iemtpInfo: return fDefaultInfoText;
  }
  // Each of the three positions returns above, so only a value outside the enumeration gets here.
  IERaise(IEERR_UNEXPECTED, NoSuchDefaultTextPosition);
}

std::string TIECustomMView::IE_GetDisplayText(int32_t Idx, TIEMTextPos Position, bool CallOnGetText, bool) {
  const TIEVevozAdMViewDefaultText kind = GetDefaultText(Position);
  std::string own;
  switch (Position) {
    case iemtpTop: own = GetImageTopText(Idx); break;
    case iemtpBottom: own = GetImageBottomText(Idx); break;
    case iemtpInfo: own = GetImageInfoText(Idx); break;
    default: IERaise(IEERR_UNEXPECTED, NoSuchTextPosition);
  }
  // The image's own text comes first. If it expands to nothing, as "$IEM_FILESIZE$" does for a
  // folder, the position's default kind is used instead.
  std::string result = ImageGetDisplayText(Idx, own);
  if (result.empty()) result = ImageGetDisplayText(Idx, kind);
  // The handler receives the resolved text and edits it in place. No default is applied
  // afterwards, so a handler that clears the text leaves the position blank.
  if (CallOnGetText && OnGetText) {
    DoGetText(Idx, result, Position);
    result = ImageGetDisplayText(Idx, result);  // the handler may answer with a macro
  }
  return result;
}

bool TIECustomMView::IE_SetDisplayText(int32_t Idx, TIEMTextPos Position, const std::string& NewText) {
  // Only a position whose default kind is iedtCustom takes new text; for other kinds nothing is
  // stored and the caller gets false.
  if (GetDefaultText(Position) != iedtCustom) return false;
  TIEImageInfo* info = Info(Idx);
  if (!info) return false;
  switch (Position) {
    case iemtpTop: info->TopText = NewText; break;
    case iemtpBottom: info->BottomText = NewText; break;
    case iemtpInfo: info->InfoText = NewText; break;
  }
  return true;
}

void TIECustomMView::DoGetText(int32_t Index, std::string& Text, TIEMTextPos Position) {
  // Calling an empty std::function throws, hence the test.
  if (OnGetText) OnGetText(this, Index, Position, Text);
}

// ---- Hint ----

void TIECustomMView::GetImageHintText(int32_t Index, std::string& Hint) {
  Hint.clear();
  const auto add = [&](const std::string& Caption, const std::string& Value) {
    // Only macros from the table are expanded, so a file name that contains other '$' text is
    // shown as it is.
    const std::string v = MacroToDefaultText(Value) != iedtNone ? ImageGetDisplayText(Index, Value) : Value;
    // An empty value drops its caption too, so unknown sizes or dates leave no half-filled line.
    if (v.empty()) return;
    if (!Hint.empty()) Hint += "\r\n";
    Hint += Caption.empty() ? v : Caption + ": " + v;
  };
  const std::string name = GetImageFileName(Index);
  if (name.empty()) {
    // An image without a file name is described by its three texts, and here the OnGetText handler
    // does take part.
    for (TIEMTextPos p : {iemtpTop, iemtpInfo, iemtpBottom}) add("", IE_GetDisplayText(Index, p, true, false));
    return;
  }
  if (GetImageType(Index) == ieftFolder) {
    add(LookupMessageWord(IEMsg_Folder), name);
  } else {
    add(LookupMessageWord(IEMsg_File), GetPathDisplayName(name, false));
    add(LookupMessageWord(IEMsg_Folder), "$IEM_FILEPATH$");
    add(LookupMessageWord(IEMsg_Dimensions), "$IEM_IMAGE_DIMENSIONS$");
    add(LookupMessageWord(IEMsg_Type), "$IEM_FILETYPE$");
    add(LookupMessageWord(IEMsg_Size), "$IEM_FILESIZE$");
  }
  add(LookupMessageWord(IEMsg_DateCreated), "$IEM_FILECREATEDATE$");
  add(LookupMessageWord(IEMsg_DateModified), "$IEM_FILEEDITDATE$");
}

// ---- Text bands ----

int32_t TIECustomMView::ComputeBandHeight(TFont* Font) const {
  const double s = fParentFont ? 1.0 : ScaleFactor();
  const int32_t points = Font->Size();
  // The scale applies to the rounded font height only, not to the 2 or the margin. With 9 points
  // and a margin of 4, the height is 16 + 2 + 4 = 22 at scale 1, and 24 + 2 + 4 = 30 at scale 1.5.
  return static_cast<int32_t>(IERound(s * IERound(points / 72.0 * 96.0 * 1.333) + 2 + fLay.TextMargin));
}

int32_t TIECustomMView::BandHeight(int32_t& Stored, TFont* Font) {
  if (Stored == -13) Stored = ComputeBandHeight(Font);  // first use
  return std::max(Stored, 0);
}

// Stored has three states: 0 is off, -13 is on with the height still to be computed by BandHeight,
// and other values are the height itself.
void TIECustomMView::SetBandOn(int32_t& Stored, TFont* Font, bool On) {
  if (!On) Stored = 0;
  else Stored = HandleAllocated() ? ComputeBandHeight(Font) : -13;
}

void TIECustomMView::BandFontChanged(int32_t& Stored, TFont* Font, TIEVevozAdMViewDefaultText Kind) {
  // Must come before SetBandOn, because ComputeBandHeight reads this flag to decide whether to
  // scale.
  fParentFont = false;
  SetBandOn(Stored, Font, Kind != iedtNone || Stored != 0);  // -13: on, height pending
}

void TIECustomMView::ParentFontChanged(const TFont* Font) {
  if (!fParentFont) return;
  // The system's icon font steps in when the caller has no parent font to pass.
  TFont icon(Screen()->IconFont());
  for (TFont* band : {fTopTextFont.get(), fInfoTextFont.get(), fBottomTextFont.get()}) band->Assign(Font ? Font : &icon);
  fParentFont = true;  // the fonts' change handlers switched it off
  if (fInitialized) UpdateEx(true, false);
}

void TIECustomMView::SetDefaultText(TIEVevozAdMViewDefaultText& Field, int32_t& Height, TFont* Font,
                                    TIEVevozAdMViewDefaultText Value) {
  // Leaving early on an unchanged value saves the recomputed height and the update.
  if (Field == Value) return;
  Field = Value;
  // A value other than iedtNone turns the band on, iedtCustom included, even while the images hold
  // no text yet.
  SetBandOn(Height, Font, Value != iedtNone);
  UpdateEx(true, false);
}

void TIECustomMView::SetDefaultTopText(TIEVevozAdMViewDefaultText Value) {
  SetDefaultText(fDefaultTopText, fTopTextHeight, fTopTextFont.get(), Value);
}
void TIECustomMView::SetDefaultInfoText(TIEVevozAdMViewDefaultText Value) {
  SetDefaultText(fDefaultInfoText, fInfoTextHeight, fInfoTextFont.get(), Value);
}
void TIECustomMView::SetDefaultBottomText(TIEVevozAdMViewDefaultText Value) {
  SetDefaultText(fDefaultBottomText, fBottomTextHeight, fBottomTextFont.get(), Value);
}
