// The Image menu's hidden text and password scrambling as a user drives them in the main window:
// text written and read back through the dialog (UTF-8 with a mark, or an 8-bit text stored
// before), an image without hidden text, and the password prompt of Encrypt and Decrypt.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/hidden_text_dialog.h"
#include "app/main_form.h"
#include "app_test_support.h"
#include "bitmap/bitmap.h"
#include "components/vevozad_proc.h"
#include "view/vevozad_view.h"

namespace {

class HiddenText : public apptest::TFormFixture<TMainForm> {
protected:
  void SetUp() override {
    apptest::TAppFixture::SetUp();
    apptest::WritePng(Dir("img.png"), 64, 48, 1);
    fForm = apptest::ShowForm<TMainForm>({Dir("img.png")});
    ASSERT_EQ(fForm->PageCount(), 1);
  }
  TIEBitmap* Image() { return View()->IEBitmap(); }
  // Opens the hidden text dialog and lets Fn work it; the dialog is then closed.
  void WithHiddenText(std::function<void(TfrmHiddenText*)> Fn) {
    apptest::WithDialog<TfrmHiddenText>(fScript, fForm.get(), "miHiddentext", Fn);
  }
  // Reads the hidden text through the dialog.
  QString ReadBack() {
    QString text;
    WithHiddenText([&](TfrmHiddenText* h) {
      EXPECT_TRUE(h->Memo1->toPlainText().isEmpty()) << "the memo starts empty";
      h->Button1->click();
      text = h->Memo1->toPlainText();
    });
    return text;
  }
  // Answers the next password prompt with Password and OK.
  void Password(const char* Password) {
    fScript.Then([Password](QDialog* d) {
      auto* e = dynamic_cast<TFormEncrypt*>(d);
      ASSERT_NE(e, nullptr);
      EXPECT_TRUE(e->Edit1->text().isEmpty()) << "the field starts empty";
      e->Edit1->setText(QString::fromUtf8(Password));
      e->Button1->click();
    });
  }
  std::vector<uint8_t> Pixels() {
    std::vector<uint8_t> out;
    for (int32_t y = 0; y < Image()->Height(); ++y)
      for (int32_t x = 0; x < Image()->Width(); ++x) {
        const TRGB c = Image()->Pixels(x, y);
        out.insert(out.end(), {c.r, c.g, c.b});
      }
    return out;
  }
};

TEST_F(HiddenText, TwoLinesWrittenAreReadBackAsUtf8WithAMark) {
  const QString text = QString::fromUtf8("first line \u00e9\u20ac\nзвёзды \u4e2d\u6587");
  WithHiddenText([&](TfrmHiddenText* h) {
    // 64 x 48 pixels, three bytes each, one bit per byte, less the header.
    EXPECT_EQ(h->Label3->text(), QStringLiteral("1144"));
    h->Memo1->setPlainText(text);
    h->Button2->click();
  });
  EXPECT_TRUE(View()->Modified());
  EXPECT_EQ(ReadBack(), text);
  std::string stored(200, '\0');
  stored.resize(size_t(View()->Proc()->ReadHiddenData(stored.data(), int32_t(stored.size()))));
  QString lines = text;
  lines.replace(QChar('\n'), QStringLiteral("\r\n"));
  EXPECT_EQ(stored, "\xEF\xBB\xBF" + (lines + QStringLiteral("\r\n")).toUtf8().toStdString());
}

TEST_F(HiddenText, StoredBytesReadInEitherForm) {
  struct TCase {
    std::string Stored;
    QString Text;
  };
  const TCase cases[] = {
      {"caf\xE9\r\nna\xEFve\r\n", QString::fromUtf8("caf\u00e9\nna\u00efve")}, // an 8-bit code page
      {"plain\nutf-8 \xC3\xA9", QString::fromUtf8("plain\nutf-8 \u00e9")},
      {"\xEF\xBB\xBF" "a\rb\r\n\r\n", QStringLiteral("a\nb\n")},
      {std::string("\xFF\xFEh\0i\0", 6), QStringLiteral("hi")}, // UTF-16 with its mark
      {"", QString()},
  };
  for (const TCase& c : cases) {
    ASSERT_EQ(View()->Proc()->WriteHiddenData(c.Stored.data(), int32_t(c.Stored.size())), int32_t(c.Stored.size()));
    EXPECT_EQ(ReadBack(), c.Text) << c.Stored;
  }
}

TEST_F(HiddenText, AnImageWithoutHiddenTextReadsEmpty) {
  for (int32_t count : {-2, -1}) {
    // -2 stores nothing: the pixels as loaded; -1 writes the "no data" mark.
    View()->Proc()->WriteHiddenData(nullptr, count);
    WithHiddenText([](TfrmHiddenText* h) {
      h->Memo1->setPlainText(QStringLiteral("left over"));
      h->Button1->click();
      EXPECT_TRUE(h->Memo1->toPlainText().isEmpty());
    });
  }
  // A count beyond what the image holds is not believed.
  TIEBitmap* bmp = Image();
  for (int32_t i = 0; i < 64; ++i) {
    uint8_t* p = static_cast<uint8_t*>(bmp->GetScanLine(0)) + i;
    const bool one = i >= 32 + 24 && i < 32 + 31; // count 0x7F000000
    *p = uint8_t((*p & 0xFE) | (one ? 1 : 0));
  }
  EXPECT_TRUE(ReadBack().isEmpty());
}

TEST_F(HiddenText, APasswordOfOnlySpacesIsRefusedAndCancelChangesNothing) {
  const std::vector<uint8_t> before = Pixels();
  fScript.Then([this](QDialog* d) {
    auto* e = dynamic_cast<TFormEncrypt*>(d);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->windowTitle(), QStringLiteral("Encrypt Image"));
    EXPECT_FALSE(e->Label2->isHidden());
    const int encryptHeight = e->sizeHint().height();
    for (const char* blank : {"", "   ", "\t "}) {
      fScript.Press("OK");
      e->Edit1->setText(QString::fromUtf8(blank));
      e->Button1->click();
      EXPECT_EQ(e->Tag, 0) << '"' << blank << '"';
      EXPECT_EQ(e->result(), QDialog::Rejected);
    }
    ASSERT_EQ(fScript.Messages.size(), 3u);
    EXPECT_EQ(fScript.Messages[0], "Please specify a password!");
    e->Edit1->setText(QStringLiteral("secret"));
    e->Button2->click();
    // The decrypt prompt hides its warning and is shorter.
    e->PrepareDecrypt();
    EXPECT_TRUE(e->Label2->isHidden());
    EXPECT_LT(e->sizeHint().height(), encryptHeight);
  });
  Trigger("Encrypt1");
  EXPECT_EQ(Pixels(), before);
  EXPECT_FALSE(View()->Modified());
}

TEST_F(HiddenText, EncryptThenDecryptRestoresThePixelsWithTheSpacesKept) {
  const std::vector<uint8_t> original = Pixels();
  Password(" \u043a\u043b\u044e\u0447 ");
  Trigger("Encrypt1");
  const std::vector<uint8_t> encrypted = Pixels();
  EXPECT_NE(encrypted, original);
  // Another non-Latin password gives another picture.
  Password(" \u043f\u0430\u0440\u043e ");
  Trigger("Decrypt1");
  EXPECT_NE(Pixels(), original);
  Password(" \u043f\u0430\u0440\u043e ");
  Trigger("Encrypt1");
  EXPECT_EQ(Pixels(), encrypted);
  // The trimmed password is another password.
  Password("\u043a\u043b\u044e\u0447");
  Trigger("Decrypt1");
  EXPECT_NE(Pixels(), original);
  Password("\u043a\u043b\u044e\u0447");
  Trigger("Encrypt1");
  Password(" \u043a\u043b\u044e\u0447 ");
  Trigger("Decrypt1");
  EXPECT_EQ(Pixels(), original);
}

} // namespace
