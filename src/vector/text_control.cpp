// The memo editor: the format records, the content, editing, keys, the mouse and the clipboard.
// Layout and painting are in text_control_layout.cpp.
#include "vector/text_control.h"

#include <algorithm>
#include <cstring>

#include "bitmap/dialog_helpers.h"
#include "core/settings.h"
#include "bitmap/canvas_helpers.h"
#include "platform/rtl/unicode.h"
#include "platform/gui/clipboard.h"
#include "platform/gui/control_alerts.h"
#include "platform/gui/input_state.h"
#include "platform/gui/shortcut_word.h"
#include "platform/gui/tbitmap.h"
#include "platform/rtl/endian.h"

namespace {

constexpr int32_t kInfoSize = 280;
// The standard text cursor's id.
constexpr TCursor kIBeam = -4;
// Selections from this many characters on travel as plain text only.
constexpr int32_t kBlockLimit = 120;

} // namespace

// ---- TIECharInfo ----

TIECharInfoBytes TIECharInfo::ToBytes() const {
  // Starting from zeros matters: the padding and the bytes behind a short name are not written
  // again below.
  TIECharInfoBytes b{};
  IEPutLE32(&b[0], uint32_t(refcount));
  const size_t n = std::min<size_t>(name.size(), 255);
  b[4] = uint8_t(n);
  std::memcpy(&b[5], name.data(), n);
  IEPutLE32(&b[260], uint32_t(height));
  b[264] = uint8_t(style.Bits64());
  IEPutLE32(&b[268], uint32_t(color));
  IEPutLE32(&b[272], uint32_t(brushColor));
  b[276] = uint8_t(brushStyle);
  b[277] = uint8_t(align);
  return b;
}

TIECharInfo TIECharInfo::FromBytes(const uint8_t* B) {
  TIECharInfo c;
  c.refcount = int32_t(IEGetLE32(B));
  // The length byte is at most 255, so the name ends by byte 259 and cannot run into the height at
  // 260. The caller must supply all 280 bytes.
  c.name.assign(reinterpret_cast<const char*>(B + 5), B[4]);
  // A font is at most this tall either way: larger heights from outside name no font.
  c.height = std::clamp(int32_t(IEGetLE32(B + 260)), -IEMaxCharHeight, IEMaxCharHeight);
  c.style = TFontStyles::FromBits64(B[264] & 0x0F);
  c.color = int32_t(IEGetLE32(B + 268));
  c.brushColor = int32_t(IEGetLE32(B + 272));
  // A brush style or alignment beyond the last known value becomes 0, so a stored byte cannot
  // produce a value outside its enum.
  c.brushStyle = TBrushStyle(B[276] <= bsDiagCross ? B[276] : 0);
  c.align = TIEAlignment(B[277] <= iejJustify ? B[277] : 0);
  return c;
}

// The count is left out so that formatIndex can find a record to share however many characters
// already use it.
bool TIECharInfo::SameFormat(const TIECharInfo& o) const {
  return name == o.name && height == o.height && style == o.style && color == o.color &&
         brushColor == o.brushColor && brushStyle == o.brushStyle && align == o.align;
}

uint32_t IETextMemoClipboardFormat() {
  static const uint32_t id = IERegisterClipboardFormat("VEVOZAD TEXTMEMO");
  return id;
}

// ---- Construction and content ----

TIETextControl::TIETextControl() : fBackbuf(std::make_unique<TBitmap>()), fDevice(IECreateCanvasTextDevice()) {
  fBackbuf->SetPixelFormat(pf24bit);
  fDefaultFont.Name = IEDefaultFontName;
  fDefaultFont.Height = -13;
  fDefaultFont.Color = 0;
  // Must follow the font settings above, because defaultFormat reads fDefaultFont.
  fInserting = defaultFormat();
  SetCursor(kIBeam);
}

TIETextControl::~TIETextControl() = default;

TIECharInfo TIETextControl::defaultFormat() const {
  TIECharInfo c;
  c.name = fDefaultFont.Name;
  c.height = fDefaultFont.Height;
  c.style = fDefaultFont.Style;
  c.color = fDefaultFont.Color;
  c.brushColor = DefaultFontBrushColor;
  c.brushStyle = DefaultFontBrushStyle;
  c.align = DefaultAlign;
  return c;
}

void TIETextControl::SetContent(std::u16string Text, std::vector<int32_t> CharRef, std::vector<TIECharInfo> CharInfo) {
  Text.erase(std::remove(Text.begin(), Text.end(), u'\r'), Text.end());
  fText = std::move(Text);
  fCharRef = std::move(CharRef);
  fCharInfo = std::move(CharInfo);
  Init();
}

void TIETextControl::TakeContent(std::u16string& Text, std::vector<int32_t>& CharRef, std::vector<TIECharInfo>& CharInfo) {
  Text = std::move(fText);
  CharRef = std::move(fCharRef);
  CharInfo = std::move(fCharInfo);
  // A moved-from container has no guaranteed content, so all three are emptied explicitly before
  // Init sizes the caches for an empty text.
  fText.clear(), fCharRef.clear(), fCharInfo.clear();
  Init();
}

// Resets caret and selection and brings the per-character arrays to the length of the text. Three
// characters without formats get one default record with count 3 and the references 0, 0, 0. An
// empty text gets no record here; the first AddChar creates it through formatIndex.
void TIETextControl::Init() {
  fSelStart = fSelStop = fInsertPos = 0;
  const size_t n = fText.size();
  if (fCharInfo.empty() && n > 0) {
    fCharInfo.push_back(defaultFormat());
    fCharInfo[0].refcount = int32_t(n);
    fCharRef.assign(n, 0);
  }
  fCharRef.resize(n, 0);
  // A reference to a format that is not there takes the first.
  for (int32_t& r : fCharRef)
    if (r < 0 || r >= int32_t(fCharInfo.size())) r = 0;
  // One entry more than there are characters, so the position behind the last character has a slot
  // too.
  fCache.assign(n + 1, TCache{});
  fPos.assign(n + 1, TPoint{-1, -1});
  fInserting = defaultFormat();
  Invalidate();
}

std::string TIETextControl::Text() const {
  return IEUtf16ToUtf8(fText);
}

void TIETextControl::SetText(const std::string& Utf8) {
  std::u16string t = IEUtf8ToUtf16(Utf8);
  t.erase(std::remove(t.begin(), t.end(), u'\r'), t.end());
  fText = std::move(t);
  // With both lists empty, Init gives the whole new text the default format.
  fCharRef.clear();
  fCharInfo.clear();
  Init();
}

// The reference points into fCharInfo, so it must not be kept across formatIndex, which may grow
// that vector. An index outside the text yields a shared blank record.
const TIECharInfo& TIETextControl::CharFormat(int32_t Index) const {
  static const TIECharInfo none;
  if (Index < 0 || Index >= int32_t(fCharRef.size()) || fCharInfo.empty()) return none;
  return fCharInfo[size_t(fCharRef[size_t(Index)])];
}

void TIETextControl::SetIsFontLocked(bool v) {
  if (fFontLocked == v) return;
  fFontLocked = v;
  Update();
}

// ---- Editing ----

int32_t TIETextControl::formatIndex(const TIECharInfo& f) {
  // Equal formats share one record, found by linear search. A new one is appended, so existing
  // indexes stay valid, and starts at count 0: the caller adds its own reference.
  for (size_t i = 0; i < fCharInfo.size(); ++i)
    if (fCharInfo[i].SameFormat(f)) return int32_t(i);
  TIECharInfo c = f;
  c.refcount = 0;
  fCharInfo.push_back(c);
  return int32_t(fCharInfo.size()) - 1;
}

// A change moves the characters after it as well, so everything from i on is forgotten. The
// position (-1, -1) marks a character as not laid out, which charAt, lineStart and lineDown test
// for.
void TIETextControl::clearCacheFrom(int32_t i) {
  for (size_t k = size_t(std::max(0, i)); k < fCache.size(); ++k) fCache[k].Known = false;
  for (size_t k = size_t(std::max(0, i)); k < fPos.size(); ++k) fPos[k] = TPoint{-1, -1};
}

// Inserts at the caret in the fInserting format and leaves the selection alone, so callers that
// replace a selection delete it first. A maximum length of 0 means no limit.
void TIETextControl::AddChar(char16_t Key) {
  if (fMaxLength > 0 && int32_t(fText.size()) >= fMaxLength) {
    IEControlBeep(0x40);
    return;
  }
  const int32_t at = std::clamp(fInsertPos, 0, int32_t(fText.size()));
  const int32_t f = formatIndex(fInserting);
  ++fCharInfo[size_t(f)].refcount;
  // Text, references, cache and positions are parallel arrays: each must gain its entry at the
  // same index, or later characters would take their neighbour's format.
  fText.insert(fText.begin() + at, Key);
  fCharRef.insert(fCharRef.begin() + at, f);
  fCache.insert(fCache.begin() + at, TCache{});
  fPos.insert(fPos.begin() + at, TPoint{-1, -1});
  clearCacheFrom(at);
  fInsertPos = at + 1;
}

// An index outside the text is ignored, which makes Delete at the end of the text harmless. A
// format whose count drops to 0 stays in fCharInfo, so the other references remain valid until
// RemoveUnreferenced.
void TIETextControl::DeleteChar(int32_t Index) {
  if (Index < 0 || Index >= int32_t(fText.size())) return;
  TIECharInfo& f = fCharInfo[size_t(fCharRef[size_t(Index)])];
  f.refcount = std::max(0, f.refcount - 1);
  fText.erase(fText.begin() + Index);
  fCharRef.erase(fCharRef.begin() + Index);
  fCache.erase(fCache.begin() + Index);
  fPos.erase(fPos.begin() + Index);
  clearCacheFrom(Index);
  if (fInsertPos > Index) --fInsertPos;
}

void TIETextControl::DeleteSelection() {
  if (fSelStop <= fSelStart) return;
  // Runs backwards so that the indexes still to be deleted do not shift.
  for (int32_t i = fSelStop - 1; i >= fSelStart; --i) DeleteChar(i);
  fInsertPos = fSelStart;
  fSelStart = fSelStop = 0;
}

void TIETextControl::SetInsertPos(int32_t v) {
  fInsertPos = std::clamp(v, 0, int32_t(fText.size()));
}

void TIETextControl::SetSelection(int32_t Start, int32_t Stop) {
  const int32_t n = int32_t(fText.size());
  // Keeps 0 <= fSelStart <= fSelStop <= length whichever way round the ends are given; equal ends
  // mean no selection.
  Start = std::clamp(Start, 0, n), Stop = std::clamp(Stop, 0, n);
  fSelStart = std::min(Start, Stop), fSelStop = std::max(Start, Stop);
}

void TIETextControl::InsertAlign(TIEAlignment Align) {
  // Works on the paragraph around the caret, not on the selection. In "ab\ncd" with the caret at
  // 4, s becomes 3 and e 5, so only "cd" changes; the line feed keeps its format.
  int32_t s = std::clamp(fInsertPos, 0, int32_t(fText.size()));
  while (s > 0 && fText[size_t(s - 1)] != u'\n') --s;
  int32_t e = s;
  while (e < int32_t(fText.size()) && fText[size_t(e)] != u'\n') ++e;
  for (int32_t i = s; i < e; ++i) {
    // A copy, because formatIndex may append to fCharInfo and move its records.
    TIECharInfo f = fCharInfo[size_t(fCharRef[size_t(i)])];
    f.align = Align;
    --fCharInfo[size_t(fCharRef[size_t(i)])].refcount;
    const int32_t k = formatIndex(f);
    ++fCharInfo[size_t(k)].refcount;
    fCharRef[size_t(i)] = k;
  }
  // Characters typed next follow the paragraph, even when it is empty and the loop changed
  // nothing.
  fInserting.align = Align;
  clearCacheFrom(s);
}

namespace {

// Gives characters [From, To) the format Change makes of their own.
template <typename F>
void reformat(std::vector<int32_t>& Ref, std::vector<TIECharInfo>& Info, int32_t From, int32_t To, F Change,
              const std::function<int32_t(const TIECharInfo&)>& IndexOf) {
  // Each character releases its old record, then takes the index of the changed format. IndexOf
  // may grow Info, so records are reached by index each time and no reference is held across the
  // call. An empty range does nothing.
  for (int32_t i = From; i < To; ++i) {
    TIECharInfo f = Info[size_t(Ref[size_t(i)])];
    Change(f);
    Info[size_t(Ref[size_t(i)])].refcount = std::max(0, Info[size_t(Ref[size_t(i)])].refcount - 1);
    const int32_t k = IndexOf(f);
    ++Info[size_t(k)].refcount;
    Ref[size_t(i)] = k;
  }
}

} // namespace

void TIETextControl::SetXFont(const TIEFontDesc& Font) {
  auto change = [&](TIECharInfo& f) {
    f.name = Font.Name, f.height = Font.Height, f.style = Font.Style, f.color = Font.Color;
  };
  // Without a selection this loop is empty and only the inserting format changes, for the text
  // typed next. Background and alignment are kept in both cases.
  reformat(fCharRef, fCharInfo, fSelStart, fSelStop, change, [this](const TIECharInfo& f) { return formatIndex(f); });
  change(fInserting);
  clearCacheFrom(fSelStart);
}

void TIETextControl::SetXBackColor(TColor Color) {
  auto change = [&](TIECharInfo& f) { f.brushColor = Color; };
  reformat(fCharRef, fCharInfo, fSelStart, fSelStop, change, [this](const TIECharInfo& f) { return formatIndex(f); });
  change(fInserting);
  clearCacheFrom(fSelStart);
}

void TIETextControl::RemoveUnreferenced() {
  // Goes from the last record down, so an erase does not disturb those still to be looked at. With
  // references 0, 2, 2 and record 1 unused, erasing it turns them into 0, 1, 1. This relies on the
  // counts matching the references.
  for (int32_t i = int32_t(fCharInfo.size()) - 1; i >= 0; --i) {
    if (fCharInfo[size_t(i)].refcount != 0) continue;
    fCharInfo.erase(fCharInfo.begin() + i);
    for (int32_t& r : fCharRef)
      if (r > i) --r;
  }
}

void TIETextControl::toggleStyle(TFontStyle Bit) {
  auto flip = [Bit](TFontStyles s) {
    if (s.Contains(Bit))
      s.Exclude(Bit);
    else
      s.Include(Bit);
    return s;
  };
  // With nothing selected, the toggle applies only to what is typed next.
  if (fSelStop <= fSelStart) {
    fInserting.style = flip(fInserting.style);
    return;
  }
  // The first selected character's styles, with the bit turned, for the whole selection.
  const TFontStyles to = flip(CharFormat(fSelStart).style);
  reformat(fCharRef, fCharInfo, fSelStart, fSelStop, [&](TIECharInfo& f) { f.style = to; },
           [this](const TIECharInfo& f) { return formatIndex(f); });
  clearCacheFrom(fSelStart);
}

void TIETextControl::changeHeight(int32_t Step) {
  auto change = [Step](TIECharInfo& f) {
    // Clamping before the step keeps the arithmetic from overflowing. The sign is kept and the
    // size moves away from or towards zero: step 1 turns -13 into -14 and 13 into 14.
    int32_t h = std::clamp(f.height, -IEMaxCharHeight, IEMaxCharHeight);
    if (h < 0)
      h = std::max(h - Step, -IEMaxCharHeight);
    else
      h = std::min(h + Step, IEMaxCharHeight);
    // Height 0 is skipped: shrinking -1 or 1 gives 0, which becomes 1, so shrinking stops there.
    f.height = h == 0 ? 1 : h;
  };
  reformat(fCharRef, fCharInfo, fSelStart, fSelStop, change, [this](const TIECharInfo& f) { return formatIndex(f); });
  change(fInserting);
  clearCacheFrom(fSelStart);
}

// ---- Clipboard ----

std::vector<uint8_t> TIETextControl::SelectionBlock() const {
  const int32_t n = fSelStop - fSelStart;
  if (n <= 0 || n >= kBlockLimit) return {};
  // For 3 characters this is 6 + 2 + 840 = 848 bytes: characters from 0, the null at 6 and formats
  // from 8. The zero fill supplies the null.
  std::vector<uint8_t> b(size_t(2 * n + 2 + kInfoSize * n), 0);
  for (int32_t i = 0; i < n; ++i) {
    const char16_t c = fText[size_t(fSelStart + i)];
    b[size_t(2 * i)] = uint8_t(c), b[size_t(2 * i + 1)] = uint8_t(c >> 8);
    const TIECharInfoBytes f = CharFormat(fSelStart + i).ToBytes();
    std::memcpy(&b[size_t(2 * n + 2 + kInfoSize * i)], f.data(), kInfoSize);
  }
  return b;
}

bool TIETextControl::PasteBlock(const std::vector<uint8_t>& Block) {
  // The text ends at its null, which must lie inside the block, and a format must follow for
  // every character.
  int64_t n = -1;
  for (size_t i = 0; i + 1 < Block.size(); i += 2)
    if (Block[i] == 0 && Block[i + 1] == 0) {
      n = int64_t(i / 2);
      break;
    }
  // Checked before the first AddChar, so a rejected block leaves the text untouched. Three
  // characters need at least 848 bytes; extra bytes at the end are ignored.
  if (n < 0 || int64_t(Block.size()) < 2 * n + 2 + int64_t(kInfoSize) * n) return false;
  for (int64_t i = 0; i < n; ++i) {
    // AddChar reads its format from fInserting, so that is set for each character; the last one's
    // format stays in force for typing.
    fInserting = TIECharInfo::FromBytes(&Block[size_t(2 * n + 2 + kInfoSize * i)]);
    AddChar(char16_t(Block[size_t(2 * i)] | Block[size_t(2 * i + 1)] << 8));
  }
  return true;
}

void TIETextControl::CopyToClipboard() {
  // The selection is tested first, so the clipboard is not opened when there is nothing to copy.
  if (fSelStop <= fSelStart || !IEClipboardOpen()) return;
  IEClipboardEmpty();
  std::u16string t;
  for (int32_t i = fSelStart; i < fSelStop; ++i) {
    if (fText[size_t(i)] == u'\n') t += u'\r';
    t += fText[size_t(i)];
  }
  const std::string utf8 = IEUtf16ToUtf8(t);
  // The text as the desktop takes it, with the terminating null the format carries.
  IEClipboardSetData(IERegisterClipboardFormat("text/plain"), utf8.c_str(), int64_t(utf8.size()) + 1);
  const std::vector<uint8_t> block = SelectionBlock();
  if (!block.empty()) IEClipboardSetData(IETextMemoClipboardFormat(), block.data(), int64_t(block.size()));
  IEClipboardClose();
}

void TIETextControl::PasteFromClipboard() {
  if (!IEClipboardOpen()) return;
  std::vector<uint8_t> block, text;
  const bool hasBlock = IEClipboardGetData(IETextMemoClipboardFormat(), block);
  const bool hasText = IEClipboardGetData(IERegisterClipboardFormat("text/plain"), text);
  // Both forms are already in local vectors, so the clipboard can be closed before the text is
  // edited.
  IEClipboardClose();
  // The block comes first because it carries formats. If it is rejected, the plain text is
  // inserted in the current inserting format.
  if (hasBlock && PasteBlock(block)) return;
  if (!hasText) return;
  std::string utf8(text.begin(), text.end());
  // Cuts at the terminating null that CopyToClipboard also writes, so it does not become a
  // character.
  if (const size_t z = utf8.find('\0'); z != std::string::npos) utf8.resize(z);
  for (char16_t c : IEUtf8ToUtf16(utf8))
    if (c != u'\r') AddChar(c);
}

// ---- Keys ----

bool TIETextControl::WantSpecialKey(uint16_t Key, TShiftState) {
  // VK_PRIOR to VK_DOWN is an unbroken run of codes: Page Up, Page Down, End, Home and the four
  // arrows.
  return Key == VK_TAB || (Key >= VK_PRIOR && Key <= VK_DOWN);
}

void TIETextControl::moveCaret(int32_t NewPos, bool Extend) {
  const int32_t old = fInsertPos;
  NewPos = std::clamp(NewPos, 0, int32_t(fText.size()));
  fInsertPos = NewPos;
  // Typing continues in the format of the character before the caret. In an empty text fInserting
  // is kept, since CharFormat would return its blank record.
  if (!fText.empty()) fInserting = CharFormat(NewPos > 0 ? NewPos - 1 : 0);
  if (!Extend) {
    fSelStart = fSelStop = 0;
  } else if (fSelStop <= fSelStart) {
    SetSelection(old, NewPos);
  } else if (NewPos > old) {
    if (NewPos > fSelStop) fSelStop = NewPos; else fSelStart = NewPos;
  } else {
    if (NewPos < fSelStart) fSelStart = NewPos; else fSelStop = NewPos;
  }
  SetSelection(fSelStart, fSelStop);
}

int32_t TIETextControl::wordLeft(int32_t p) const {
  // Codes below 33, so spaces and line feeds, separate words. In "ab cd", position 5 leads to 3,
  // and 3 leads to 0.
  const int32_t last = int32_t(fText.size()) - 1;
  p = std::min(p - 1, last);
  while (p > 0 && fText[size_t(p)] < 33) --p;
  while (p > 0 && fText[size_t(p - 1)] >= 33) --p;
  return std::clamp(p, 0, std::max(0, last));
}

int32_t TIETextControl::wordRight(int32_t p) const {
  const int32_t n = int32_t(fText.size());
  // Skips separators, then runs to the end of the word: in "ab cd", position 0 leads to 2.
  p = p + 1;
  while (p < n && fText[size_t(p)] < 33) ++p;
  while (p < n && fText[size_t(p)] >= 33) ++p;
  return std::clamp(p, 0, std::max(0, n - 1));
}

int32_t TIETextControl::lineStart(int32_t p) const {
  // Lines exist only as the positions of the last layout, so the walk goes back while the previous
  // character is level with the caret. A character that was not laid out stops it.
  const int32_t y = fCaretY;
  while (p > 0 && fPos[size_t(p - 1)].Y >= y && fPos[size_t(p - 1)].Y != -1) --p;
  return p;
}

int32_t TIETextControl::lineEnd(int32_t p) const {
  const int32_t n = int32_t(fText.size());
  while (p < n && fPos[size_t(p)].Y == fCaretY && fText[size_t(p)] != u'\n') ++p;
  // On a wrapped line p is now the first character of the next line. Stepping back before the
  // space keeps the caret on this line: "ab cd" wrapped before "cd" gives 2, not 3.
  if (p < n && p > 0 && fText[size_t(p)] != u'\n' && fText[size_t(p - 1)] == u' ') --p;
  return p;
}

int32_t TIETextControl::lineUp(int32_t p) const {
  // Finds the last character above the caret's line, or leaves the caret alone on the first line.
  // It then goes left to the caret's X and takes the nearer neighbour: with characters at 0, 10
  // and 20, caret X 14 picks 10 and 16 picks 20.
  int32_t k = p - 1;
  while (k >= 0 && fPos[size_t(k)].Y >= fCaretY) --k;
  if (k < 0) return p;
  const int32_t y = fPos[size_t(k)].Y;
  while (k > 0 && fPos[size_t(k - 1)].Y == y && fPos[size_t(k)].X > fCaretX) --k;
  if (k + 1 < int32_t(fText.size()) && fPos[size_t(k + 1)].Y == y &&
      std::abs(fPos[size_t(k + 1)].X - fCaretX) < std::abs(fPos[size_t(k)].X - fCaretX))
    ++k;
  return k;
}

int32_t TIETextControl::lineDown(int32_t p) const {
  const int32_t n = int32_t(fText.size());
  // The mirror of lineUp: on to the first character of the next line, right to the caret's X, then
  // the nearer neighbour. At the end of the text, or where nothing was laid out, the caret stays.
  int32_t k = p;
  while (k < n && fPos[size_t(k)].Y == fCaretY) ++k;
  if (k >= n || fPos[size_t(k)].Y < 0) return p;
  const int32_t y = fPos[size_t(k)].Y;
  while (k + 1 < n && fPos[size_t(k + 1)].Y == y && fPos[size_t(k)].X < fCaretX) ++k;
  if (k > 0 && fPos[size_t(k - 1)].Y == y &&
      std::abs(fPos[size_t(k - 1)].X - fCaretX) < std::abs(fPos[size_t(k)].X - fCaretX))
    --k;
  return k;
}

bool TIETextControl::runShortcut(uint16_t Key, TShiftState Shift) {
  // Returns true when the key was used, so KeyDown repaints. Cutting copies before it deletes,
  // since the copy reads the selection; pasting deletes first, so the new text replaces the
  // selection.
  const TShortCut sc = IEShortCutOf(Key, Shift);
  TIEGlobalSettings* s = GetGlobalSettings();
  auto is = [&](TIEKeyboardShortcut k) { return s->KeyboardShortcuts(k) == sc; };
  if (is(iesLeftAlign)) InsertAlign(iejLeft);
  else if (is(iesCenterAlign)) InsertAlign(iejCenter);
  else if (is(iesRightAlign)) InsertAlign(iejRight);
  else if (is(iesJustified)) InsertAlign(iejJustify);
  else if (is(iesCopy)) CopyToClipboard();
  else if (is(iesCut)) CopyToClipboard(), DeleteSelection();
  else if (is(iesPaste)) DeleteSelection(), PasteFromClipboard();
  else if (is(iesBold)) toggleStyle(fsBold);
  else if (is(iesItalic)) toggleStyle(fsItalic);
  else if (is(iesUnderline)) toggleStyle(fsUnderline);
  else if (is(iesFontSelect) && !fFontLocked) {
    TFont f;
    f.SetName(fInserting.name), f.SetHeight(fInserting.height), f.SetStyle(fInserting.style);
    f.SetColor(fInserting.color);
    // Cancelling changes no format but still counts as handled.
    if (!IEPromptForFont(&f, 0, 0)) return true;
    TIEFontDesc d;
    d.Name = f.Name(), d.Height = f.Height(), d.Style = f.Style(), d.Color = f.Color();
    SetXFont(d);
  } else if (is(iesBackColorSelect) && !fFontLocked) {
    TColor c = fInserting.brushColor;
    if (IEPromptForColor(c, 0, 0)) SetXBackColor(c);
  } else {
    return false;
  }
  return true;
}

void TIETextControl::KeyDown(uint16_t& Key, TShiftState Shift) {
  // The handler gets Key by reference and may replace it; 0 ends the handling before anything is
  // edited.
  if (OnKeyDown) {
    OnKeyDown(this, Key, Shift);
    if (Key == 0) return;
  }
  const bool extend = Shift.Contains(ssShift), ctrl = Shift.Contains(ssCtrl);
  switch (Key) {
  case VK_LEFT: moveCaret(ctrl ? wordLeft(fInsertPos) : fInsertPos - 1, extend); break;
  case VK_RIGHT: moveCaret(ctrl ? wordRight(fInsertPos) : fInsertPos + 1, extend); break;
  case VK_UP: moveCaret(lineUp(fInsertPos), extend); break;
  case VK_DOWN: moveCaret(lineDown(fInsertPos), extend); break;
  case VK_HOME: moveCaret(ctrl ? 0 : lineStart(fInsertPos), extend); break;
  case VK_END: moveCaret(ctrl ? int32_t(fText.size()) : lineEnd(fInsertPos), extend); break;
  case VK_DELETE:
    if (fSelStop > fSelStart) DeleteSelection(); else DeleteChar(fInsertPos);
    break;
  case VK_BACK:
    if (fSelStop > fSelStart) DeleteSelection();
    else if (fInsertPos > 0) DeleteChar(fInsertPos - 1);
    break;
  case VK_RETURN: DeleteSelection(), AddChar(u'\n'); break;
  case VK_INSERT: fInsMode = !fInsMode; break;
  // VK_F1 + 1 is F2: Shift+F2 enlarges the characters and Shift+F1 shrinks them.
  case VK_F1 + 1:
    if (extend) changeHeight(1);
    break;
  case VK_F1:
    if (extend) changeHeight(-1);
    break;
  default:
    // A key that is no shortcut leaves without Update, so cached measurements survive it.
    if (!runShortcut(Key, Shift)) return;
    break;
  }
  Update();
}

void TIETextControl::KeyPress(char32_t& Key) {
  // Control codes are left to KeyDown, which handles Return and Backspace itself. Codes above
  // 0xFFFF do not fit the single char16_t stored per character.
  if (Key < 32 || Key == 127 || Key > 0xFFFF) return;
  DeleteSelection();
  // Overwrite mode removes the character at the caret first; at the end of the text DeleteChar
  // does nothing, so typing appends.
  if (!fInsMode) DeleteChar(fInsertPos);
  AddChar(char16_t(Key));
  Update();
}

// ---- Mouse ----

int32_t TIETextControl::charAt(int32_t X, int32_t Y) const {
  const int32_t n = int32_t(fText.size());
  // Passes the characters whose line starts at or above Y, then walks left until X is reached,
  // with one pixel of tolerance. For characters at 0, 10 and 20 on one line, X 14 gives index 1.
  int32_t i = 0;
  while (i < n && fPos[size_t(i)].Y >= 0 && fPos[size_t(i)].Y <= Y) ++i;
  i = std::max(0, i - 1);
  while (i > 0 && X < fPos[size_t(i)].X - 1) --i;
  return std::clamp(i, 0, n);
}

void TIETextControl::MouseDown(TMouseButton, TShiftState Shift, int32_t X, int32_t Y) {
  SetFocus();
  if (Shift.Contains(ssShift)) {
    SetSelection(charAt(fMouseDownX, fMouseDownY), charAt(X, Y));
  } else {
    fSelStart = fSelStop = 0;
    fInsertPos = charAt(X, Y);
  }
  // Stored only now, because the Shift branch above still needs the previous point as its anchor.
  // MouseMove then measures a drag from here.
  fMouseDownX = X, fMouseDownY = Y;
  if (!fText.empty()) fInserting = CharFormat(fInsertPos > 0 ? fInsertPos - 1 : 0);
  Update();
  if (OnCursorMoved) OnCursorMoved(this);
}

void TIETextControl::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  if (!Shift.Contains(ssLeft)) return;
  // Both ends are worked out anew on each move, and SetSelection sorts them, so dragging left of
  // the anchor works too.
  SetSelection(charAt(fMouseDownX, fMouseDownY), charAt(X, Y));
  Update();
  if (OnCursorMoved) OnCursorMoved(this);
}

void TIETextControl::DblClick() {
  const int32_t n = int32_t(fText.size());
  // Grows both ways from the caret up to the nearest separators: in "ab cd" with the caret at 4,
  // it selects 3 to 5. Between two separators the selection stays empty.
  int32_t s = std::min(fInsertPos, n), e = s;
  while (s > 0 && fText[size_t(s - 1)] >= 33) --s;
  while (e < n && fText[size_t(e)] >= 33) ++e;
  SetSelection(s, e);
  fInsertPos = e;
  Update();
}
