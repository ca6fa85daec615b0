/*
 * Translates between the run and paragraph model and Qt's text documents, one paragraph per text
 * block and one run per stretch of equal format. Filling resolves what a run leaves open (font
 * name, colour, size) before Qt sees it, so reading back gives the resolved values, not the gaps.
 * Line breaks inside a paragraph travel as Qt line separators, and the same Scale must be used
 * both ways for sizes to come back.
 */
#include "platform/gui/rich_text_qt.h"

#include <QColor>
#include <QTextBlock>
#include <QTextCursor>

#include <algorithm>
#include <cmath>

#include "platform/gui/graphics.h"

namespace {
QColor toQColor(TColor c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }
TColor fromQColor(const QColor& c) { return RGBToTColor(uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue())); }

QString linesToQt(const std::string& s) {
  QString q = QString::fromStdString(s);
  // insertText would start a new block at '\n'; a line separator breaks the line and stays in the
  // paragraph.
  q.replace(QChar('\n'), QChar(QChar::LineSeparator));
  return q;
}

TIERtfAlignment alignmentOf(Qt::Alignment a) {
  if (a & Qt::AlignHCenter) return ieraCenter;
  if (a & Qt::AlignJustify) return ieraJustify;
  if (a & Qt::AlignRight) return ieraRight;
  return ieraLeft;
}

TIERtfCharFormat formatOf(const QTextCharFormat& c, double Scale) {
  TIERtfCharFormat f;
  const QStringList families = c.fontFamilies().toStringList();
  if (!families.isEmpty()) f.FontName = families.front().toStdString();
  const double pt = c.fontPointSize() > 0 ? c.fontPointSize() : 12;
  // Undoes Scale and rounds to half points: 15.1 at a scale of 1.5 is 10.07, which becomes 10.
  f.Size = std::round(pt / (Scale > 0 ? Scale : 1) * 2) / 2;
  f.Bold = c.fontWeight() >= QFont::Bold;
  f.Italic = c.fontItalic();
  f.Underline = c.fontUnderline();
  f.StrikeOut = c.fontStrikeOut();
  if (c.hasProperty(QTextFormat::ForegroundBrush)) f.Color = fromQColor(c.foreground().color());
  if (c.hasProperty(QTextFormat::BackgroundBrush)) f.Highlight = fromQColor(c.background().color());
  return f;
}
} // namespace

TIERtfCharFormat IERtfFormatOfFont(const TFont& Font) {
  TIERtfCharFormat d;
  d.FontName = Font.Name();
  d.Size = Font.Size() > 0 ? Font.Size() : 8;
  d.Bold = Font.Style().Contains(fsBold);
  d.Italic = Font.Style().Contains(fsItalic);
  d.Underline = Font.Style().Contains(fsUnderline);
  d.StrikeOut = Font.Style().Contains(fsStrikeOut);
  d.Color = Font.Color() < 0 ? clBlack : Font.Color();
  return d;
}

QTextCharFormat IERtfQtCharFormat(const TIERtfCharFormat& Format, const TIERtfCharFormat& Default, double Scale) {
  QTextCharFormat c;
  const std::string name = Format.FontName.empty() ? Default.FontName : Format.FontName;
  // The default font follows as second family, so Qt has a substitute when the first is not
  // installed.
  c.setFontFamilies(QStringList{QString::fromStdString(name.empty() ? std::string(IEDefaultFontName) : name),
                                QString::fromLatin1(IEDefaultFontName)});
  c.setFontPointSize((Format.Size > 0 ? Format.Size : 12) * (Scale > 0 ? Scale : 1));
  c.setFontWeight(Format.Bold ? QFont::Bold : QFont::Normal);
  c.setFontItalic(Format.Italic);
  c.setFontUnderline(Format.Underline);
  c.setFontStrikeOut(Format.StrikeOut);
  // The colour falls back from the run to Default and then to black; a highlight has no fallback
  // and is left unset.
  const TColor color = Format.Color != clNone ? Format.Color : (Default.Color != clNone ? Default.Color : clBlack);
  c.setForeground(toQColor(color));
  if (Format.Highlight != clNone) c.setBackground(toQColor(Format.Highlight));
  return c;
}

void IEFillQtDocument(QTextDocument& Q, const TIERtfDocument& Doc, const TIERtfCharFormat& Default, double Scale) {
  Q.clear();
  QTextCursor cur(&Q);
  bool first = true;
  for (const TIERtfParagraph& p : Doc.Paragraphs) {
    QTextBlockFormat bf;
    static const Qt::Alignment align[] = {Qt::AlignLeft | Qt::AlignAbsolute, Qt::AlignHCenter,
                                          Qt::AlignRight | Qt::AlignAbsolute, Qt::AlignJustify};
    // The table follows the numeric order of TIERtfAlignment; AlignAbsolute keeps left and right
    // from swapping in right-to-left text.
    bf.setAlignment(align[std::clamp(int(p.Alignment), 0, 3)]);
    // An empty paragraph has no text to carry its format, so the block's own character format
    // does; IEReadQtDocument takes it from there.
    const QTextCharFormat endFormat =
        IERtfQtCharFormat(p.Runs.empty() ? Default : p.Runs.front().Format, Default, Scale);
    // A cleared document still holds one block, so the first paragraph formats that one; inserting
    // there would leave an empty paragraph at the top.
    if (first)
      cur.setBlockFormat(bf), cur.setBlockCharFormat(endFormat);
    else
      cur.insertBlock(bf, endFormat);
    first = false;
    for (const TIERtfRun& r : p.Runs)
      if (!r.Text.empty()) cur.insertText(linesToQt(r.Text), IERtfQtCharFormat(r.Format, Default, Scale));
  }
}

TIERtfDocument IEReadQtDocument(const QTextDocument& Q, double Scale) {
  TIERtfDocument doc;
  for (QTextBlock b = Q.begin(); b.isValid(); b = b.next()) {
    TIERtfParagraph p;
    p.Alignment = alignmentOf(b.blockFormat().alignment());
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QTextFragment frag = it.fragment();
      if (!frag.isValid()) continue;
      QString t = frag.text();
      t.replace(QChar(QChar::LineSeparator), QChar('\n'));
      TIERtfRun run{t.toStdString(), formatOf(frag.charFormat(), Scale)};
      // Fragments that Qt keeps apart may be equal in the model's terms, so such neighbours are
      // joined.
      if (!p.Runs.empty() && p.Runs.back().Format == run.Format) p.Runs.back().Text += run.Text;
      else p.Runs.push_back(std::move(run));
    }
    // An empty paragraph keeps its format in one empty run.
    if (p.Runs.empty()) p.Runs.push_back(TIERtfRun{"", formatOf(b.charFormat(), Scale)});
    doc.Paragraphs.push_back(std::move(p));
  }
  return doc;
}
