#include "platform/gui/dialogs.h"

#include <QApplication>
#include <QColorDialog>

#include <cstdio>
#include <mutex>
#include <sstream>

namespace {

std::mutex& ScriptLock() {
  static std::mutex m;
  return m;
}
TIEDialogScript& Script() {
  static TIEDialogScript s;
  return s;
}

QColor ToQColor(TColor c) {
  return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}
TColor FromQColor(const QColor& c) {
  return TColor(uint32_t(c.red()) | (uint32_t(c.green()) << 8) | (uint32_t(c.blue()) << 16));
}

// "ColorA=..." lines to the sixteen custom colours and back.
void ReadCustomColors(const std::string& Text, QColor Out[16]) {
  for (int i = 0; i < 16; ++i)
    Out[i] = Qt::white;
  std::istringstream in(Text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() < 8 || line.compare(0, 5, "Color") != 0 || line[6] != '=') continue;
    const int index = line[5] - 'A';
    if (index < 0 || index >= 16) continue;
    unsigned long v = 0;
    try {
      v = std::stoul(line.substr(7), nullptr, 16);
    } catch (...) {
      continue;
    }
    Out[index] = ToQColor(TColor(v & 0xFFFFFF));
  }
}
std::string WriteCustomColors(const QColor In[16]) {
  std::string s;
  char buf[32];
  for (int i = 0; i < 16; ++i) {
    std::snprintf(buf, sizeof buf, "Color%c=%06X\n", char('A' + i), unsigned(FromQColor(In[i])));
    s += buf;
  }
  return s;
}

} // namespace

void IESetDialogScript(TIEDialogScript S) {
  std::lock_guard<std::mutex> lock(ScriptLock());
  Script() = std::move(S);
}

bool TColorDialog::Execute() {
  TIEDialogScript script;
  {
    std::lock_guard<std::mutex> lock(ScriptLock());
    script = Script();
  }
  if (OnShow) OnShow(this);
  if (script) return script(this);
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return false;
  QColor custom[16];
  ReadCustomColors(CustomColors, custom);
  for (int i = 0; i < 16; ++i)
    QColorDialog::setCustomColor(i, custom[i]);
  const QColor chosen = QColorDialog::getColor(ToQColor(Color));
  // Custom colours edited in the dialog are kept whether or not it was confirmed.
  for (int i = 0; i < 16; ++i)
    custom[i] = QColorDialog::customColor(i);
  CustomColors = WriteCustomColors(custom);
  if (!chosen.isValid()) return false;
  Color = FromQColor(chosen);
  return true;
}
