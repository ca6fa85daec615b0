// The modifier keys as a shift state, and two fonts exchanging what they look like.
#include <gtest/gtest.h>

#include "platform/gui/control.h"
#include "platform/gui/graphics.h"
#include "platform/gui/input_state.h"

namespace shift_state_fonts_test {

TEST(ShiftState, FollowsTheShiftCtrlAndAltKeys) {
  struct TCase {
    int32_t Key;
    TShiftStateItem Item;
  };
  for (const TCase& c : {TCase{VK_SHIFT, ssShift}, TCase{VK_CONTROL, ssCtrl}, TCase{VK_MENU, ssAlt}}) {
    IEResetInputState();
    EXPECT_TRUE(IEGetShiftState().Empty());
    IESetKeyPressed(c.Key, true);
    EXPECT_EQ(IEGetShiftState(), TShiftState{c.Item}) << c.Key;
  }
  IESetKeyPressed(VK_SHIFT, true);
  IESetKeyPressed(VK_CONTROL, true);
  IESetKeyPressed('A', true);  // other keys are no part of it
  EXPECT_EQ(IEGetShiftState(), (TShiftState{ssShift, ssCtrl, ssAlt}));
  IEResetInputState();
}

TEST(ExchangeFonts, SwapsCharsetColourHeightNameAndStyleOnly) {
  TFont a, b;
  a.SetName("Serif");
  a.SetHeight(-20);
  a.SetColor(clRed);
  a.SetStyle(TFontStyles{fsBold});
  a.SetCharset(TFontCharset(1));
  a.SetOrientation(900);
  b.SetName("Sans");
  b.SetHeight(-11);
  b.SetColor(clBlue);
  b.SetStyle(TFontStyles{fsItalic, fsUnderline});
  b.SetCharset(TFontCharset(0));
  b.SetPitch(fpFixed);
  int changes = 0;
  a.OnChange = [&](TObject*) { ++changes; };
  IEExchangeFonts(&a, &b);
  EXPECT_EQ(a.Name(), "Sans");
  EXPECT_EQ(a.Height(), -11);
  EXPECT_EQ(a.Color(), clBlue);
  EXPECT_EQ(a.Style(), (TFontStyles{fsItalic, fsUnderline}));
  EXPECT_EQ(a.Charset(), TFontCharset(0));
  EXPECT_EQ(b.Name(), "Serif");
  EXPECT_EQ(b.Height(), -20);
  EXPECT_EQ(b.Color(), clRed);
  EXPECT_EQ(b.Style(), TFontStyles{fsBold});
  EXPECT_EQ(b.Charset(), TFontCharset(1));
  // What is not exchanged stays with its font.
  EXPECT_EQ(a.Orientation(), 900);
  EXPECT_EQ(b.Pitch(), fpFixed);
  EXPECT_EQ(a.Pitch(), fpDefault);
  EXPECT_GT(changes, 0);
  // Null and the same font twice change nothing.
  IEExchangeFonts(&a, nullptr);
  IEExchangeFonts(&a, &a);
  EXPECT_EQ(a.Name(), "Sans");
}

}  // namespace shift_state_fonts_test
