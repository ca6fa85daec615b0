// The input box on real widgets: a password is masked while typed and still comes back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <functional>
#include <string>

#include "core/file_types.h"
#include "core/settings.h"
#include "platform/gui/dialogs.h"

namespace {

// Types Text into the next input box shown and confirms it; Echo receives how its edit echoes
// (left unchanged when no box or no named edit was found).
void AnswerNextBox(const char* Text, QLineEdit::EchoMode& Echo, bool& Found) {
  QTimer::singleShot(0, [Text, &Echo, &Found] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QInputDialog*>(w);
      if (!box || !box->isVisible()) continue;
      if (auto* edit = box->findChild<QLineEdit*>("InputQueryEdit")) {
        Found = true;
        Echo = edit->echoMode();
        edit->clear();
        QTest::keyClicks(edit, Text);
      }
      box->accept();
      return;
    }
  });
}

TEST(InputBox, PasswordPromptMasksTheTypedText) {
  IESetDialogScript({});
  TIEGlobalSettings* s = GetGlobalSettings();
  const bool prompted = s->AutoPromptForPassword();
  s->SetAutoPromptForPassword(true);

  QLineEdit::EchoMode echo = QLineEdit::Normal;
  bool found = false;
  AnswerNextBox("s3cret pw", echo, found);
  std::string password;
  EXPECT_TRUE(s->IERequestPassword(nullptr, "locked.pdf", iofPDF, password));
  ASSERT_TRUE(found);
  EXPECT_EQ(echo, QLineEdit::Password);
  EXPECT_EQ(password, "s3cret pw");
  s->SetAutoPromptForPassword(prompted);

  // An ordinary box still shows what is typed.
  TInputQueryDialog plain;
  plain.Caption = "Value";
  plain.Prompt = "Number:";
  echo = QLineEdit::Password;
  found = false;
  AnswerNextBox("42", echo, found);
  EXPECT_TRUE(plain.Execute());
  ASSERT_TRUE(found);
  EXPECT_EQ(echo, QLineEdit::Normal);
  EXPECT_EQ(plain.Value, "42");
}

} // namespace
