/*
 * Lists printers from a fixed list when one is installed, else from Qt's print system, with one
 * lock guarding the fixed list.
 */
#include "platform/gui/printers.h"

#include <QPageSize>
#include <QPrinterInfo>

#include <mutex>

namespace {
std::mutex& PrinterListLock() {
  static std::mutex m;
  return m;
}
std::optional<std::vector<TIEPrinterInfo>>& FixedPrinterList() {
  static std::optional<std::vector<TIEPrinterInfo>> f;
  return f;
}
} // namespace

std::vector<TIEPrinterInfo> IEPrinterList() {
  {
    std::lock_guard<std::mutex> guard(PrinterListLock());
    // Copied under the lock; an installed empty list counts too and keeps the system from being
    // asked.
    if (FixedPrinterList()) return *FixedPrinterList();
  }
  std::vector<TIEPrinterInfo> out;
  const QString fallback = QPrinterInfo::defaultPrinterName();
  for (const QPrinterInfo& p : QPrinterInfo::availablePrinters()) {
    TIEPrinterInfo i;
    i.Name = p.printerName().toStdString();
    const QPageSize page = p.defaultPageSize();
    if (page.isValid()) {
      const QSizeF inches = page.size(QPageSize::Inch);
      if (inches.width() > 0 && inches.height() > 0) {
        // The shorter side becomes the width: an 11 x 8.5 sheet is stored as 8.5 x 11.
        i.PaperWidth = std::min(inches.width(), inches.height());
        i.PaperHeight = std::max(inches.width(), inches.height());
      }
    }
    i.Default = p.isDefault() || p.printerName() == fallback;
    out.push_back(i);
  }
  return out;
}

// Passing nullopt brings back the system's list.
void IESetPrinterList(std::optional<std::vector<TIEPrinterInfo>> Printers) {
  std::lock_guard<std::mutex> guard(PrinterListLock());
  FixedPrinterList() = std::move(Printers);
}
