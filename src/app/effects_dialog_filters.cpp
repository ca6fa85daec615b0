// The effects dialog's User filter page: a 3 x 3 kernel and its divisor in ten edits, the presets
// and the ".flt" files.
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <array>
#include <fstream>
#include <vector>

#include "app/effects_dialog.h"
#include "app/effects_page_controls.h"
#include "app/message_dlg.h"
#include "core/message_words.h"
#include "platform/gui/dialogs.h"
#include "processing/filter_presets.h"
#include "processing/image_effect.h"

namespace {


// The edits by tag: tag t is row t div 3, column t mod 3; tag 9 the divisor. Each has its up-down.
constexpr const char* kFilterEdits[10] = {"edtFilter1", "edtFilter4", "edtFilter7", "edtFilter2", "edtFilter5",
                                          "edtFilter8", "edtFilter3", "edtFilter6", "edtFilter9", "edtFilterD"};
// Runs in the same order as kFilterEdits, so one index picks an edit and its up-down. The numbers
// in the names run down the columns while the tags run along the rows: tag 5 is row 1, column 2,
// and its names end in 8.
constexpr const char* kFilterUpDowns[10] = {"updFilter1", "updFilter4", "updFilter7", "updFilter2", "updFilter5",
                                            "updFilter8", "updFilter3", "updFilter6", "updFilter9", "updFilterD"};

using effects_page::IntOf;

// Whether the file starts as a filter file does (1, 3, 3) and holds the whole kernel: the reader
// leaves its target alone otherwise, which must not pass for a loaded filter.
bool IsFilterFile(const std::string& FileName) {
  std::ifstream in(FileName, std::ios::binary);
  std::vector<char> head(43);
  // A file that cannot be opened or is shorter than 43 bytes leaves gcount() below 43, so both
  // cases fail the test below without a check of their own.
  in.read(head.data(), 43);
  return in.gcount() == 43 && head[0] == 1 && head[1] == 3 && head[2] == 3;
}

const char* const kFilterFiles = "Filter (*.flt)|*.flt";

}  // namespace

// The kernel lives in fCurrParams->UserFilter_Values and the edits only mirror it. Typing writes
// to it directly; a preset or a loaded file replaces it and then calls toControls to show the
// result. Filling, translating and listing the presets are left behind as callbacks to run later.
void TfPreviews::BuildUserFilterPage() {
  TPage* p = Page(peUserFilt);
  QWidget* w = p->Widget;
  auto* heading = new QLabel(w);
  heading->setObjectName("lblFilter");
  auto* presetsLabel = new QLabel(w);
  presetsLabel->setObjectName("lblPresets");
  auto* divisorLabel = new QLabel(w);
  divisorLabel->setObjectName("lblDivisor");
  std::array<QLineEdit*, 10> edits{};
  for (int t = 0; t < 10; ++t) {
    auto* e = new QLineEdit(w);
    e->setObjectName(kFilterEdits[t]);
    e->setProperty("Tag", t);
    // Tags 0 to 8 form the grid, so tag 5 lands at x = 8 + 66 * 2 = 140 and y = 26 + 28 = 54. The
    // divisor sits alone below it.
    e->setGeometry(t < 9 ? 8 + 66 * (t % 3) : 8, t < 9 ? 26 + 28 * (t / 3) : 134, 42, 22);
    effects_page::UpDownFor(e, kFilterUpDowns[t], -100, 100);
    edits[size_t(t)] = e;
  }
  heading->setGeometry(8, 4, 190, 18);
  divisorLabel->setGeometry(8, 114, 190, 18);
  presetsLabel->setGeometry(212, 4, 150, 18);
  auto* list = new QListWidget(w);
  list->setObjectName("lbxFilter");
  list->setGeometry(212, 26, 150, 130);
  auto* load = new QPushButton(w);
  load->setObjectName("btnFilterLoad");
  load->setGeometry(372, 26, 80, 25);
  auto* save = new QPushButton(w);
  save->setObjectName("btnFilterSave");
  save->setGeometry(372, 56, 80, 25);

  auto toControls = [this, edits] {
    // setText fires textChanged, and that handler stores the divisor from edits[9]. Without the
    // flag, the first kernel value shown would overwrite the new divisor with the old text still
    // in that edit.
    fDoFilters = false;
    const TGraphFilter& f = fCurrParams->UserFilter_Values;
    for (int t = 0; t < 9; ++t) edits[size_t(t)]->setText(QString::number(f.Values[t / 3][t % 3]));
    edits[9]->setText(QString::number(f.Divisor));
    fDoFilters = true;
  };
  for (QLineEdit* e : edits)
    connect(e, &QLineEdit::textChanged, this, [this, e, edits] {
      if (!fDoFilters) return;
      TGraphFilter& f = fCurrParams->UserFilter_Values;
      f.Divisor = IntOf(edits[9], 1);
      const int t = e->property("Tag").toInt();
      // Tag 9 is the divisor, stored above; as a kernel index it would give row 3, outside the
      // array.
      if (t < 9) f.Values[t / 3][t % 3] = IntOf(e, 0);
      ParamsChanged(false);
    });
  // A click applies a preset, a mere change of row does not, so Fill can highlight the first row
  // without replacing the user's kernel.
  connect(list, &QListWidget::itemClicked, this, [this, list, toControls] {
    // No preset chosen: nothing to take.
    if (!fDoChange || list->currentRow() < 0) return;
    // The row serves as the preset's index, which holds because fFillPresets adds the names in
    // index order and the list is not sorted.
    fCurrParams->UserFilter_Values = IEGetFilterPreset(list->currentRow());
    toControls();
    ParamsChanged(false);
  });
  connect(load, &QPushButton::clicked, this, [this, toControls] {
    TOpenDialog d;
    d.Title = LookupMessageWord(IEMsg_LoadFilter);
    d.Filter = kFilterFiles;
    d.Filter += "|All Files|*.*";
    d.InitialDir = fFiltersInitialDir;
    d.Options = TOpenOptions{ofHideReadOnly, ofEnableSizing};
    if (!d.Execute()) return;
    if (!IsFilterFile(d.FileName)) {
      ShowMessageDlg("The file is not a filter file:\n" + d.FileName, mtError, mbOK);
      return;
    }
    IELoadGraphFilter(d.FileName, fCurrParams->UserFilter_Values);
    toControls();
    // toControls keeps the edits' handlers from reporting anything, so the change has to be
    // announced here.
    ParamsChanged(false);
  });
  connect(save, &QPushButton::clicked, this, [this] {
    TSaveDialog d;
    d.Title = LookupMessageWord(IEMsg_SaveFilter);
    d.Filter = kFilterFiles;
    d.InitialDir = fFiltersInitialDir;
    d.Options = TOpenOptions{ofHideReadOnly, ofEnableSizing};
    if (d.Execute()) IESaveGraphFilter(d.FileName, fCurrParams->UserFilter_Values);
  });
  fFillPresets = [list] {
    // Clearing first lets this run again without doubling the names.
    list->clear();
    for (int32_t i = 0; i < IEFilterPresetCount(); ++i) {
      std::string name;
      IEGetFilterPresetName(i, name);
      list->addItem(Q(name));
    }
  };
  p->Fill = [list, toControls] {
    // An empty list gets row -1, which the click handler treats as no preset.
    list->setCurrentRow(list->count() > 0 ? 0 : -1);
    toControls();
  };
  p->Translate = [p, heading, presetsLabel, divisorLabel, load, save] {
    p->Caption = LookupMessageWord(IEMsg_UserFilter);
    heading->setText(Q(LookupMessageWord(IEMsg_FilterValues) + ":"));
    presetsLabel->setText(Q(LookupMessageWord(IEMsg_Presets) + ":"));
    divisorLabel->setText(Q(LookupMessageWord(IEMsg_Divisor) + ":"));
    load->setText(Q(LookupMessageWord(IEMsg_Load) + "..."));
    save->setText(Q(LookupMessageWord(IEMsg_Save) + "..."));
  };
}
