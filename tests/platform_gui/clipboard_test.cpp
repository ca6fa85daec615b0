// The clipboard stand-in over QClipboard (offscreen platform) and the TImage picture control.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/clipboard.h"
#include "platform/gui/tbitmap.h"
#include "platform/gui/timage.h"
#include "support/gui_app.h"
#include "support/le_bytes.h"

namespace {

// Checks the clipboard functions against Qt's own clipboard in both directions: content written
// through them is read back as MIME data, and MIME data set through Qt is read back as formats.
// The clipboard and its open state outlive a single test, so one application serves the suite and
// each test ends with a close. Writing needs a fixed order of open, empty, set and close, and Qt
// sees the new content after the close. The picture control test stands apart and uses no fixture.
class Clipboard : public ::testing::Test {
protected:
  static void SetUpTestSuite() { sGui.Start("clipboard_test"); }
  static void TearDownTestSuite() { sGui.Stop(); }
  // Two tests return with the clipboard still open, and a failed ASSERT can leave it open too.
  // Without this close the next test's open would be refused.
  void TearDown() override { IEClipboardClose(); }
  static QByteArray Qt(const char* Type) {
    const QMimeData* m = QGuiApplication::clipboard()->mimeData();
    // Missing content and a missing type both come back as an empty array.
    return m ? m->data(Type) : QByteArray();
  }
  static inline pixtest::TSuiteGuiApp sGui;
};

// A 2 x 1 packed DIB, 8 bits with a 2-entry table; Gap bytes between table and pixels when
// wrapped in a file.
std::vector<uint8_t> SmallDib() {
  // 40 header bytes, two table entries of 4 bytes, and one row of two 1-byte pixels padded to 4
  // bytes: 52 in all.
  std::vector<uint8_t> d(40 + 8 + 4, 0);
  pixtest::Put32(d, 0, 40);
  pixtest::Put32(d, 4, 2);
  pixtest::Put32(d, 8, 1);
  pixtest::Put16(d, 12, 1);
  pixtest::Put16(d, 14, 8);
  // The count of colours used. With 0 here, an 8-bit DIB would imply 256 entries and the pixels
  // would no longer start at byte 48.
  pixtest::Put32(d, 32, 2);
  // Entries are stored blue, green, red, reserved, so entry 1 starts at byte 44 with its blue
  // value.
  d[40 + 4] = 0xFF; // entry 1: blue
  d[48] = 1;
  d[49] = 0;
  return d;
}

TEST_F(Clipboard, FormatsKeepTheirNamesAsMimeTypes) {
  const uint32_t raw = IERegisterClipboardFormat("VEVOZAD RAW FORMAT");
  EXPECT_GE(raw, 0xC000u);
  EXPECT_EQ(IERegisterClipboardFormat("VEVOZAD RAW FORMAT"), raw);
  EXPECT_EQ(IERegisterClipboardFormat(""), 0u);
  EXPECT_EQ(IEGetClipboardFormatName(raw), "VEVOZAD RAW FORMAT");
  // A predefined format has no registered name, yet it does have a MIME type, as checked below.
  EXPECT_EQ(IEGetClipboardFormatName(CF_DIB), "");
  EXPECT_EQ(IEClipboardFormatMimeType(raw), "VEVOZAD RAW FORMAT");
  // Most names registered here serve as the MIME type unchanged; this one is mapped to the
  // standard type.
  EXPECT_EQ(IEClipboardFormatMimeType(IERegisterClipboardFormat("PNG")), "image/png");
  EXPECT_EQ(IEClipboardFormatMimeType(CF_DIB), "image/bmp");
  EXPECT_EQ(IEClipboardFormatMimeType(CF_ENHMETAFILE), "image/emf");
}

// What is written between open and close is placed at once, on close.
TEST_F(Clipboard, WritesBecomeOneContentOnClose) {
  const uint32_t raw = IERegisterClipboardFormat("VEVOZAD RAW FORMAT");
  const std::vector<uint8_t> dib = SmallDib();
  QGuiApplication::clipboard()->setText("before");
  EXPECT_FALSE(IEClipboardSetData(raw, "x", 1)) << "not open";
  ASSERT_TRUE(IEClipboardOpen());
  EXPECT_FALSE(IEClipboardOpen()) << "open already";
  // Being open is not enough: a write is refused until the clipboard has been emptied in the same
  // session.
  EXPECT_FALSE(IEClipboardSetData(raw, "x", 1)) << "not emptied";
  ASSERT_TRUE(IEClipboardEmpty());
  ASSERT_TRUE(IEClipboardSetData(CF_DIB, dib.data(), int64_t(dib.size())));
  ASSERT_TRUE(IEClipboardSetData(raw, "abc", 3));
  EXPECT_FALSE(IEClipboardSetData(CF_ENHMETAFILE, "e", 1)) << "read only";
  // Emptying has not touched Qt's clipboard either; the old text stays until the close replaces
  // it.
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
  EXPECT_EQ(IEClipboardFormats(), (std::vector<uint32_t>{CF_DIB, raw})) << "reads see the new content";
  IEClipboardClose();

  EXPECT_EQ(Qt("VEVOZAD RAW FORMAT"), QByteArray("abc"));
  const QByteArray bmp = Qt("image/bmp");
  // A 14-byte file header is put before the DIB, giving 14 + 52 = 66 bytes, with the pixels at 14
  // + 48 = 62.
  ASSERT_EQ(bmp.size(), qsizetype(14 + dib.size()));
  const std::vector<uint8_t> file(bmp.begin(), bmp.end());
  EXPECT_EQ(file[0], 'B');
  EXPECT_EQ(file[1], 'M');
  EXPECT_EQ(pixtest::Get32(file, 2), 14 + dib.size());
  EXPECT_EQ(pixtest::Get32(file, 10), 14u + 48u) << "pixels after header and table";
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + 14, file.end()), dib);

  std::vector<uint8_t> back;
  ASSERT_TRUE(IEClipboardOpen());
  EXPECT_TRUE(IEClipboardGetData(CF_DIB, back));
  EXPECT_EQ(back, dib);
  EXPECT_FALSE(IEClipboardGetData(IERegisterClipboardFormat("PNG"), back));
  // The buffer still held the DIB from the read before, so this shows that a failed read clears
  // it.
  EXPECT_TRUE(back.empty());
}

// Bitmaps other programs place: a gap before the pixels is cut out, a file that is not a BMP is
// refused; metafiles come under either MIME type.
TEST_F(Clipboard, ForeignBitmapsAndMetafilesAreRead) {
  const std::vector<uint8_t> dib = SmallDib();
  QByteArray file(14, '\0');
  file[0] = 'B';
  file[1] = 'M';
  file.append(reinterpret_cast<const char*>(dib.data()), 48);
  file.append(QByteArray(6, '\x77')); // gap
  file.append(reinterpret_cast<const char*>(dib.data()) + 48, qsizetype(dib.size() - 48));
  std::vector<uint8_t> f(file.begin(), file.end());
  // The pixel offset in the file header is 68 rather than 62. The reader has to follow this field,
  // since taking the bytes straight after the table would return the gap as pixels.
  pixtest::Put32(f, 10, 14 + 48 + 6);
  auto m = std::make_unique<QMimeData>();
  m->setData("image/bmp", QByteArray(reinterpret_cast<const char*>(f.data()), qsizetype(f.size())));
  m->setData("image/x-emf", QByteArray("EMFDATA"));
  m->setData("text/uri-list", QByteArray("file:///x"));
  QGuiApplication::clipboard()->setMimeData(m.release()); // the clipboard takes it

  const std::vector<uint32_t> formats = IEClipboardFormats();
  ASSERT_GE(formats.size(), 3u);
  EXPECT_EQ(formats[0], CF_DIB);
  EXPECT_EQ(formats[1], CF_ENHMETAFILE);
  // A type without a predefined format is found by registering its MIME name as a format.
  EXPECT_TRUE(IEClipboardHasFormat(IERegisterClipboardFormat("text/uri-list")));
  std::vector<uint8_t> data;
  ASSERT_TRUE(IEClipboardOpen());
  ASSERT_TRUE(IEClipboardGetData(CF_DIB, data));
  // The 6 gap bytes are gone, so the result is the packed 52 bytes again.
  EXPECT_EQ(data, dib);
  ASSERT_TRUE(IEClipboardGetData(CF_ENHMETAFILE, data));
  EXPECT_EQ(std::string(data.begin(), data.end()), "EMFDATA");
  IEClipboardClose();

  auto bad = std::make_unique<QMimeData>();
  bad->setData("image/bmp", QByteArray("XX not a bitmap file at all"));
  QGuiApplication::clipboard()->setMimeData(bad.release());
  ASSERT_TRUE(IEClipboardOpen());
  EXPECT_FALSE(IEClipboardGetData(CF_DIB, data));
  EXPECT_TRUE(data.empty());
}

TEST(TImage, RepaintsWhenItsBitmapChanges) {
  TImage image;
  int32_t painted = 0;
  image.OnPaint = [&](TObject* s) {
    EXPECT_EQ(s, &image);
    ++painted;
  };
  TBitmap* b = image.Picture()->Bitmap();
  // Resizing alone does not repaint here; setting the modified flag does, and clearing it does
  // not.
  b->SetSize(2, 2);
  EXPECT_EQ(painted, 0);
  b->SetModified(true);
  EXPECT_TRUE(b->Modified());
  EXPECT_EQ(painted, 1);
  b->SetModified(false);
  EXPECT_EQ(image.PaintCount(), 1);
}

} // namespace
