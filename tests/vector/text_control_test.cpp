// The memo editor with a fixed-metric font (every character 10 wide, cells 20 high): line
// breaking, alignment, justification, margins, zoom, the style toggle, the clipboard block and
// its bounds, and the length limit.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/gui/canvas.h"
#include "platform/gui/clipboard.h"
#include "platform/gui/control_alerts.h"
#include "platform/gui/input_state.h"
#include "platform/gui/tbitmap.h"
#include "platform/rtl/unicode.h"
#include "support/gui_app.h"
#include "vector/text_control.h"
#include "vector/vect_view.h"

namespace {

// Checks the memo editor's layout, editing and clipboard code against numbers worked out by hand.
// TFixedDevice replaces the font metrics with constants and records what is drawn as TDrawn
// entries, and the TextControl fixture joins one editor, that device and the record. Positions
// come from PaintTo, so a test must paint after changing text, width or zoom and before it reads
// CharPos or the caret. Tests of keys, formats and the clipboard mostly call the editor directly,
// and the last one measures with the platform's own device instead.
struct TDrawn {
  int32_t X, Y;
  char16_t Ch;
  int32_t FontHeight;
};

class TFixedDevice : public TIETextDevice {
public:
  // Not owned, and null by default: the editors that tests create beside the fixture's own use a
  // device without a log, so they add nothing to the fixture's record.
  std::vector<TDrawn>* Log = nullptr;
  TMetrics Measure(const TIECharInfo&, char16_t) override { return TMetrics{10, 20, 2, 4}; }
  void Draw(TCanvas*, int32_t X, int32_t Y, char16_t Ch, const TIECharInfo&, int32_t FontHeight, TColor, TColor,
            TBrushStyle, const TRect&) override {
    if (Log) Log->push_back({X, Y, Ch, FontHeight});
  }
};

class TextControl : public pixtest::TGuiSuite<"text_control_test"> {
protected:
  void SetUp() override {
    auto d = std::make_unique<TFixedDevice>();
    // The log pointer is set before the device moves into the editor, which owns it from then on;
    // the record itself stays in the fixture.
    d->Log = &fDrawn;
    fEdit.SetTextDevice(std::move(d));
    fEdit.DefaultFont().Height = -20;
  }
  // Lays out in a box of W x H (no drawing unless Draw).
  void Layout(const std::u16string& Text, int32_t W, int32_t H = 200, bool Draw = false) {
    fEdit.SetText(IEUtf16ToUtf8(Text));
    // Cleared ahead of the painting, so the record holds this layout's characters alone and not
    // those of an earlier call.
    fDrawn.clear();
    fEdit.PaintTo(nullptr, 0, 0, W, H, false);
    if (Draw) fEdit.PaintTo(Canvas(), 0, 0, W, H, false);
  }
  TCanvas* Canvas() {
    fBitmap.SetSize(300, 300);
    return fBitmap.Canvas();
  }
  TIETextControl fEdit;
  TBitmap fBitmap;
  std::vector<TDrawn> fDrawn;
};

TEST_F(TextControl, EmptyTextLaysOutNothing) {
  fEdit.PaintTo(Canvas(), 0, 0, 100, 100, false);
  EXPECT_TRUE(fDrawn.empty());
  EXPECT_EQ(fEdit.CaretX(), 1);
  EXPECT_EQ(fEdit.CaretY(), 1);
}

TEST_F(TextControl, LinesBreakAtSpacesOrBeforeWhatDoesNotFit) {
  // W' = 60: "abc " and one more letter fit (x + 10 + 2 < 60 up to x = 40).
  const struct {
    const char* Name;
    std::u16string Text;
    // The box width given to PaintTo. The text area W' is 2 less: 62 gives 60 and 10 gives 8.
    int32_t W;
    TIEAlignment Align;
    std::vector<TPoint> Pos;  // of each character
  } cases[] = {
      {"words", u"abc def", 62, iejLeft,
       {{1, 1}, {11, 1}, {21, 1}, {31, 1}, {1, 21}, {11, 21}, {21, 21}}},
      // The first word ends at the right edge (left + W' - 1 = 60): the space is not counted.
      {"words right", u"abc def", 62, iejRight,
       {{30, 1}, {40, 1}, {50, 1}, {60, 1}, {30, 21}, {40, 21}, {50, 21}}},
      {"long word", u"abcdefgh", 62, iejLeft,
       {{1, 1}, {11, 1}, {21, 1}, {31, 1}, {41, 1}, {1, 21}, {11, 21}, {21, 21}}},
      {"centred", u"ab", 62, iejCenter, {{21, 1}, {31, 1}}},
      {"line feed", u"a\nb", 62, iejLeft, {{1, 1}, {11, 1}, {1, 21}}},
      // W' = 8: not even one character fits, and nothing is laid out (the caret's place is kept
      // for the character at the caret).
      {"too narrow", u"ab", 10, iejLeft, {{1, 1}, {-1, -1}}},
  };
  // In "words", "d" still fits at x = 40 (52 < 60) but "e" at 50 does not (62), so the line breaks
  // back at the space and "d" moves down too. In "centred", two characters take 20 of 60, and half
  // of the remaining 40 shifts the first from 1 to 21.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    fEdit.DefaultAlign = c.Align;
    Layout(c.Text, c.W);
    for (size_t i = 0; i < c.Pos.size(); ++i) {
      EXPECT_EQ(fEdit.CharPos(int32_t(i)).X, c.Pos[i].X) << i;
      EXPECT_EQ(fEdit.CharPos(int32_t(i)).Y, c.Pos[i].Y) << i;
    }
  }
}

TEST_F(TextControl, JustifiedParagraphStretchesAllButItsLastLine) {
  fEdit.DefaultAlign = iejJustify;
  // W' = 60: lines "ab cd " / "ef gh " / "ij".
  Layout(u"ab cd ef gh ij", 62);
  // Natural x of "d" is 40 with the line ending at 50 (the trailing space skipped): 40 * 60 / 51.
  EXPECT_EQ(fEdit.CharPos(4).X, 1 + 40 * 60 / 51);
  // "h" is the fifth character of the second line, as "d" is of the first, so both stretch alike:
  // 2400 / 51 is 47 in integers, which gives x = 48.
  EXPECT_EQ(fEdit.CharPos(10).X, 1 + 40 * 60 / 51);
  EXPECT_EQ(fEdit.CharPos(10).Y, 21);
  EXPECT_EQ(fEdit.CharPos(13).X, 11);  // the last line keeps its natural place
  EXPECT_EQ(fEdit.CharPos(13).Y, 41);
}

TEST_F(TextControl, MarginsNarrowTheTextArea) {
  // The margin of 10 moves the first character by 20, from 1 to 21, and the width loses the same
  // 20: 200 - 2 - 20 = 178. Character 16 starts at 160 and fits (172 < 178); character 17 at 170
  // does not (182).
  fEdit.MarginLeft = 10;
  Layout(std::u16string(40, u'x'), 200);
  EXPECT_EQ(fEdit.CharPos(0).X, 21);
  // W' = 178: characters fit while x + 12 < 178, so 17 a line.
  EXPECT_EQ(fEdit.CharPos(16).Y, 1);
  EXPECT_EQ(fEdit.CharPos(17).X, 21);
  EXPECT_EQ(fEdit.CharPos(17).Y, 21);
}

TEST_F(TextControl, ZoomDoublesOffsetsCaretAndFontHeight) {
  fEdit.SetText("ab");
  fEdit.SetInsertPos(2);
  fEdit.PaintTo(Canvas(), 5, 7, 100, 100, false);
  // A copy, because the record is cleared before the second painting.
  const std::vector<TDrawn> one = fDrawn;
  const TPoint pos1 = fEdit.CharPos(1);
  const int32_t cx = fEdit.CaretX(), cy = fEdit.CaretY(), ch = fEdit.CaretH();
  fDrawn.clear();
  fEdit.SetZoom(2);
  fEdit.PaintTo(Canvas(), 5, 7, 100, 100, false);
  ASSERT_EQ(fDrawn.size(), one.size());
  for (size_t i = 0; i < one.size(); ++i) {
    // The origin (5, 7) of the box is not zoomed, so it is taken off before comparing. CharPos and
    // the caret count from the box itself and double directly.
    EXPECT_EQ(fDrawn[i].X - 5, 2 * (one[i].X - 5));
    EXPECT_EQ(fDrawn[i].Y - 7, 2 * (one[i].Y - 7));
    EXPECT_EQ(fDrawn[i].FontHeight, 2 * one[i].FontHeight);
  }
  EXPECT_EQ(fEdit.CharPos(1).X, 2 * pos1.X);
  EXPECT_EQ(fEdit.CaretX(), 2 * cx);
  EXPECT_EQ(fEdit.CaretY(), 2 * cy);
  EXPECT_EQ(fEdit.CaretH(), 2 * ch);
}

TEST_F(TextControl, BoldToggleFollowsTheFirstSelectedCharacter) {
  TIECharInfo first;
  first.height = -20;
  first.style = TFontStyles{fsBold, fsItalic, fsUnderline};
  TIECharInfo plain;
  plain.height = -20;
  // The middle list gives each character the index of its format: "a" uses the first, "b" and "c"
  // the plain one.
  fEdit.SetContent(u"abc", {0, 1, 1}, {first, plain});
  fEdit.SetSelection(0, 3);
  uint16_t key = 'B';
  fEdit.DoKeyDown(key, TShiftState{ssCtrl});
  for (int32_t i = 0; i < 3; ++i) {
    // Bold goes off because the first character has it. Italic and underline also reach the plain
    // characters: the whole resulting style is applied to the selection, not just the bold bit.
    const TFontStyles s = fEdit.CharFormat(i).style;
    EXPECT_FALSE(s.Contains(fsBold)) << i;
    EXPECT_TRUE(s.Contains(fsItalic)) << i;
    EXPECT_TRUE(s.Contains(fsUnderline)) << i;
  }
}

TEST_F(TextControl, ClipboardCarriesTextAndTheFormatBlock) {
  TIECharInfo red;
  red.height = -20, red.color = 0x0000FF;
  TIECharInfo blue = red;
  blue.color = 0xFF0000, blue.align = iejRight;
  fEdit.SetContent(u"a\nb", {0, 0, 1}, {red, blue});
  fEdit.SetSelection(0, 3);
  fEdit.CopyToClipboard();
  std::vector<uint8_t> text, block;
  ASSERT_TRUE(IEClipboardOpen());
  EXPECT_TRUE(IEClipboardGetData(IERegisterClipboardFormat("text/plain"), text));
  EXPECT_TRUE(IEClipboardGetData(IETextMemoClipboardFormat(), block));
  IEClipboardClose();
  // The plain text form turns the line feed into CR LF and ends with a null, hence five bytes for
  // three characters.
  EXPECT_EQ(std::string(text.begin(), text.end()), std::string("a\r\nb\0", 5));
  // Three UTF-16 units, a null unit, then 280 bytes of format for each character, even where two
  // share a format: 6 + 2 + 840 = 848. Unlike the plain text, the block keeps the lone line feed.
  ASSERT_EQ(block.size(), size_t(2 * 3 + 2 + 280 * 3));
  EXPECT_EQ(block[2], '\n');
  EXPECT_EQ(block[6], 0);

  TIETextControl other;
  other.SetTextDevice(std::make_unique<TFixedDevice>());
  other.PasteFromClipboard();
  EXPECT_EQ(other.TextWide(), u"a\nb");
  EXPECT_EQ(other.CharFormat(0).color, 0x0000FF);
  EXPECT_EQ(other.CharFormat(2).color, 0xFF0000);
  EXPECT_EQ(other.CharFormat(2).align, iejRight);

  // From 120 characters on only the text goes.
  fEdit.SetText(std::string(120, 'x'));
  fEdit.SetSelection(0, 120);
  fEdit.CopyToClipboard();
  ASSERT_TRUE(IEClipboardOpen());
  // The block of the first copy must be gone as well, or a paste would bring back the old text.
  EXPECT_FALSE(IEClipboardHasFormat(IETextMemoClipboardFormat()));
  EXPECT_TRUE(IEClipboardHasFormat(IERegisterClipboardFormat("text/plain")));
  IEClipboardClose();
}

TEST_F(TextControl, BlocksThatDoNotHoldTogetherAreNotRead) {
  TIECharInfo f;
  f.color = 0x123456;
  const TIECharInfoBytes b = f.ToBytes();
  // Two characters in little-endian UTF-16 and the null unit; the two formats follow. Cutting 280
  // bytes leaves two characters with one format.
  std::vector<uint8_t> good = {'x', 0, 'y', 0, 0, 0};
  good.insert(good.end(), b.begin(), b.end());
  good.insert(good.end(), b.begin(), b.end());
  const struct {
    const char* Name;
    std::vector<uint8_t> Block;
    bool Read;
  } cases[] = {
      {"whole", good, true},
      {"one format missing", std::vector<uint8_t>(good.begin(), good.end() - 280), false},
      {"no null", {'x', 0, 'y', 0}, false},
      {"empty", {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TIETextControl e;
    e.SetTextDevice(std::make_unique<TFixedDevice>());
    EXPECT_EQ(e.PasteBlock(c.Block), c.Read);
    EXPECT_EQ(e.TextLength(), c.Read ? 2 : 0);
  }
}

TEST_F(TextControl, TypingAtMaxLengthBeeps) {
  int beeps = 0;
  // The hook refers to the local counter, so the old one has to be put back before the test
  // returns.
  const TIEControlAlertHook old = IESetControlAlertHook([&](TIEControlAlert a, const std::string&) {
    if (a == iecaBeep) ++beeps;
  });
  fEdit.SetText("ab");
  fEdit.SetMaxLength(3);
  fEdit.SetInsertPos(2);
  // "c" fills the third and last place; "d" is refused with the one expected beep.
  for (char32_t c : {U'c', U'd'}) fEdit.DoKeyPress(c);
  IESetControlAlertHook(old);
  EXPECT_EQ(fEdit.TextWide(), u"abc");
  EXPECT_EQ(beeps, 1);
}

TEST_F(TextControl, KeysMoveDeleteAndSelect) {
  Layout(u"one two", 200);
  fEdit.SetInsertPos(7);
  const struct {
    uint16_t Key;
    TShiftState Shift;
    int32_t Caret, SelStart, SelStop;
    std::u16string Text;
  } steps[] = {
      {VK_LEFT, TShiftState{ssCtrl}, 4, 0, 0, u"one two"},
      {VK_RIGHT, TShiftState{ssShift}, 5, 4, 5, u"one two"},
      {VK_DELETE, TShiftState{}, 4, 0, 0, u"one wo"},
      {VK_BACK, TShiftState{}, 3, 0, 0, u"onewo"},
      {VK_HOME, TShiftState{ssCtrl}, 0, 0, 0, u"onewo"},
      {VK_RETURN, TShiftState{}, 1, 0, 0, u"\nonewo"},
  };
  for (const auto& s : steps) {
    uint16_t k = s.Key;
    fEdit.DoKeyDown(k, s.Shift);
    // Painting without a canvas renews the layout, so the next key works on the changed text.
    fEdit.PaintTo(nullptr, 0, 0, 200, 200, false);
    EXPECT_EQ(fEdit.InsertPos(), s.Caret) << s.Key;
    EXPECT_EQ(fEdit.SelStart(), s.SelStart) << s.Key;
    EXPECT_EQ(fEdit.SelStop(), s.SelStop) << s.Key;
    EXPECT_EQ(fEdit.TextWide(), s.Text) << s.Key;
  }
}

TEST_F(TextControl, TheViewsFormatOutsideInPlaceEditingIsTheDefault) {
  TVevozAdVect v;
  // A marker colour that differs from the default: it must neither show up in the format read from
  // the view nor be overwritten by the one set below.
  v.MemoEdit()->InsertingCharInfo().color = 0x123456;
  const TIEMemoEditCharInfo info = v.MemoEditingGetCharInfo();
  EXPECT_EQ(info.Font.Name, IEDefaultFontName);
  EXPECT_EQ(info.Align, iejLeft);
  TIEMemoEditCharInfo set;
  set.Font.Color = 0xFF;
  set.Align = iejCenter;
  v.MemoEditingSetCharInfo(set);
  EXPECT_EQ(v.MemoEdit()->InsertingCharInfo().color, 0x123456);
  EXPECT_EQ(v.MemoEdit()->InsertingCharInfo().align, iejLeft);
  EXPECT_FALSE(v.MemoEdit()->Visible());
}

TEST_F(TextControl, ThePlatformDeviceMeasuresWithTheFontsMetrics) {
  std::unique_ptr<TIETextDevice> d = IECreateCanvasTextDevice();
  TIECharInfo small, big;
  small.name = big.name = IEDefaultFontName;
  // The heights differ by a factor of three, but the checks ask only for more than two, which
  // leaves room for rounding in real fonts.
  small.height = -12, big.height = -36;
  const TIETextDevice::TMetrics s = d->Measure(small, u'W'), b = d->Measure(big, u'W');
  EXPECT_GT(s.Width, 0);
  EXPECT_GE(s.Height, 12);
  EXPECT_GT(s.Descent, 0);
  EXPECT_LT(s.Descent, s.Height);
  EXPECT_GE(s.InternalLeading, 0);
  EXPECT_GT(b.Width, 2 * s.Width);
  EXPECT_GT(b.Height, 2 * s.Height);
  // Control characters measure as a space.
  EXPECT_EQ(d->Measure(small, u'\n').Width, d->Measure(small, u' ').Width);
}

} // namespace
