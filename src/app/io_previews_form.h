#pragma once
// TfIOPreviews: the save-options dialog of the I/O components. One page per writable format's
// parameters; the controls start from the parameters handed over and are written back only when
// the dialog closes with OK. The picture is shown as it is before compression.
#include <QDialog>

#include <map>
#include <string>

#include "components/io_previews_dialog.h"
#include "core/defs.h"
#include "platform/rtl/object.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QSpinBox;
class QTabWidget;
class TIEBitmap;
class TIOParams;

class TfIOPreviews : public QDialog, public TObject {
public:
  explicit TfIOPreviews(QWidget* Parent = nullptr);
  // Shows the pages of pp (ppALL: all, ppAUTO: the page of Params' file type); false when there
  // is no page to show, and then the dialog is not to be shown.
  bool SetPreviewParams(TPreviewParams pp);
  // The parameters the controls start from and OK writes to (not owned).
  void SetParams(TIOParams* Params);
  void SetSource(const TIEBitmap* Source);
  // Writes the controls into the parameters (what OK does).
  void ApplyToParams();
  QTabWidget* Pages() const { return fPages; }

private:
  QWidget* AddPage(TPreviewParamsItem Item, const char* Name);
  TIOParams* fParams = nullptr;
  QTabWidget* fPages = nullptr;
  QLabel* fSource = nullptr;
  std::map<TPreviewParamsItem, QWidget*> fPageOf;
  QSpinBox* edJPEGQuality = nullptr;
  QCheckBox* chJPEGProgressive = nullptr;
  QComboBox* cbTIFFCompression = nullptr;
  QCheckBox* chGIFInterlaced = nullptr;
  QComboBox* cbBMPCompression = nullptr;
  QComboBox* cbPCXCompression = nullptr;
  QSpinBox* edPNGCompression = nullptr;
  QCheckBox* chPNGInterlaced = nullptr;
  QCheckBox* chTGACompressed = nullptr;
  QDoubleSpinBox* edJ2000Rate = nullptr;
};

// Shows the dialog for the components (the program's save-options service).
TIEIOPreviewsResult IEShowIOPreviewsDialog(TIEIOPreviewsCall& Call);
