/*
 * Runs the program's modal dialogs by copying each dialog object's fields into a Qt dialog and, on
 * acceptance, copying the answer back. An installed script takes the place of the Qt dialog, and
 * without a widget application an unscripted dialog returns false. File dialogs can carry a
 * preview pane that makes pictures on a worker and receives them on the GUI thread, where a
 * generation number sorts out results for files no longer selected. File and folder dialogs open
 * centred over the active modal window, or else over the registered owner.
 */
#include "platform/gui/dialogs.h"

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QFontDialog>
#include <QInputDialog>
#include <QCursor>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QRect>
#include <QScreen>
#include <QSpinBox>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

#include "platform/gui/canvas_device.h"
#include "platform/gui/dialog_owner.h"
#include "platform/gui/queued_call.h"
#include "platform/rtl/executor.h"

namespace {

std::mutex& ScriptLock() {
  static std::mutex m;
  return m;
}
TIEDialogScript& Script() {
  static TIEDialogScript s;
  return s;
}

// The low byte is red and the third is blue: 0x0000FF is pure red and 0xFF0000 pure blue. Bits
// above the lowest 24 are ignored.
QColor TColorToQColor(TColor c) {
  return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}
TColor FromQColor(const QColor& c) {
  return TColor(uint32_t(c.red()) | (uint32_t(c.green()) << 8) | (uint32_t(c.blue()) << 16));
}

// "ColorA=..." lines to the sixteen custom colours and back.
void ReadCustomColors(const std::string& Text, QColor Out[16]) {
  // Colours the text does not mention, or gives in a form that cannot be read, stay white.
  for (int i = 0; i < 16; ++i)
    Out[i] = Qt::white;
  std::istringstream in(Text);
  std::string line;
  while (std::getline(in, line)) {
    // The shortest line accepted is eight characters, such as "ColorA=0", which also keeps the
    // reads at positions 5 and 6 in bounds.
    if (line.size() < 8 || line.compare(0, 5, "Color") != 0 || line[6] != '=') continue;
    const int index = line[5] - 'A';
    if (index < 0 || index >= 16) continue;
    unsigned long v = 0;
    try {
      // The digits are hexadecimal with red in the low byte: "ColorB=0000FF" makes entry 1 red.
      // Text that is no number throws, and the line is skipped.
      v = std::stoul(line.substr(7), nullptr, 16);
    } catch (...) {
      continue;
    }
    Out[index] = TColorToQColor(TColor(v & 0xFFFFFF));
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

// Hands out a copy so that a script runs without the lock held; it may open further dialogs or
// install another script.
TIEDialogScript CurrentScript() {
  std::lock_guard<std::mutex> lock(ScriptLock());
  return Script();
}
bool DialogsHaveWidgets() {
  return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

QFont ToQFont(const TFont& f) {
  QFont q(QString::fromStdString(f.Name().empty() ? std::string(IEDefaultFontName) : f.Name()));
  const int32_t h = f.Height();
  // A negative height is the pixel size itself, so -12 gives 12. A positive one is a cell height,
  // so 16 also gives 12. Zero leaves Qt's default size.
  if (h < 0)
    q.setPixelSize(-h);
  else if (h > 0)
    q.setPixelSize(std::max(1, h * 3 / 4)); // a cell height holds about 3/4 of it
  q.setBold(f.Style().Contains(fsBold));
  q.setItalic(f.Style().Contains(fsItalic));
  q.setUnderline(f.Style().Contains(fsUnderline));
  q.setStrikeOut(f.Style().Contains(fsStrikeOut));
  return q;
}
// "Images|*.png;*.jpg|All|*.*" to the Qt form "Images (*.png *.jpg);;All (*.*)".
QStringList QtFilters(const std::string& Filter) {
  QStringList out;
  const QStringList parts = QString::fromStdString(Filter).split(QLatin1Char('|'));
  // The parts are taken in pairs of name and patterns. A last name without patterns is dropped,
  // and an empty filter gives an empty list.
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString pattern = parts[i + 1];
    pattern.replace(QLatin1Char(';'), QLatin1Char(' '));
    out << parts[i] + QStringLiteral(" (") + pattern + QLatin1Char(')');
  }
  return out;
}

class TFilePreviewPane;

// What a pane shares with the pictures it has made on the executor: the maker, and the pane while
// it lives (set and read on the GUI thread only, where the made pictures are handed over).
struct TPreviewShared {
  // Work on the executor shares ownership of this struct, so the maker stays alive for a picture
  // still in progress after the pane is gone.
  TIEFilePreviewMaker Maker;
  TFilePreviewPane* Pane = nullptr;
};

// The preview pane of a file dialog: the picture and text of the file under the cursor, the frame
// to open of a file of several, the frames played with AlwaysAnimate, and the options button. The
// pictures are made on a background worker, one at a time, each frame of the file once; a
// selection that moves on meanwhile drops what was asked before.
class TFilePreviewPane {
public:
  // The pane keeps references to both dialogs, so they must outlive it. The widgets belong to the
  // Qt dialog, which deletes them.
  TFilePreviewPane(QFileDialog& Dialog, TOpenDialog& D, const QStringList& Filters)
      : fDialog(Dialog), fD(D), fFilters(Filters), fShared(std::make_shared<TPreviewShared>()) {
    fShared->Maker = D.Preview;
    fShared->Pane = this;
    // The pane is inserted into the layout of Qt's own dialog, which a native one would not offer,
    // so this comes before the layout is used.
    Dialog.setOption(QFileDialog::DontUseNativeDialog);
    auto* pane = new QWidget(&Dialog);
    pane->setObjectName("FilePreviewPane");
    auto* column = new QVBoxLayout(pane);
    fPicture = new QLabel(pane);
    fPicture->setObjectName("FilePreviewPicture");
    fPicture->setFixedSize(kIEFilePreviewSide, kIEFilePreviewSide);
    fPicture->setAlignment(Qt::AlignCenter);
    fPicture->setFrameShape(QFrame::StyledPanel);
    fText = new QLabel(pane);
    fText->setObjectName("FilePreviewText");
    fText->setWordWrap(true);
    fText->setFixedWidth(kIEFilePreviewSide);
    fFrameRow = new QWidget(pane);
    auto* row = new QHBoxLayout(fFrameRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new QLabel(QStringLiteral("Frame:"), fFrameRow));
    fFrame = new QSpinBox(fFrameRow);
    fFrame->setObjectName("FilePreviewFrame");
    row->addWidget(fFrame);
    fFrameRow->hide();
    column->addWidget(fPicture);
    column->addWidget(fText);
    column->addWidget(fFrameRow);
    if (fD.OnOptions) {
      auto* options = new QPushButton(QStringLiteral("Options..."), pane);
      options->setObjectName("FileOptionsButton");
      QObject::connect(options, &QPushButton::clicked, pane, [this] {
        const QStringList chosen = fDialog.selectedFiles();
        // The filter number passed on counts from 1; indexOf gives -1 for an unknown filter, which
        // becomes 0.
        fD.OnOptions(chosen.isEmpty() ? std::string() : chosen.front().toStdString(),
                     int32_t(fFilters.indexOf(fDialog.selectedNameFilter()) + 1));
      });
      column->addWidget(options);
    }
    column->addStretch();
    // The pane takes a new column to the right of the existing ones and spans all the rows.
    if (auto* grid = qobject_cast<QGridLayout*>(Dialog.layout()))
      grid->addWidget(pane, 0, grid->columnCount(), grid->rowCount(), 1);
    else if (Dialog.layout())
      Dialog.layout()->addWidget(pane);
    QObject::connect(&Dialog, &QFileDialog::currentChanged, pane, [this](const QString& Path) { Show(Path); });
    QObject::connect(fFrame, &QSpinBox::valueChanged, pane, [this](int Value) {
      // The box counts from 1 and frames from 0. fShowing marks changes made by the pane itself,
      // which must not ask for a picture.
      if (!fShowing) Want(Value - 1);
    });
    // The next frame when the one shown has had its time; a frame still being made is shown when
    // it is there, and the timer goes on from it.
    QObject::connect(&fTimer, &QTimer::timeout, pane, [this] {
      // The modulo starts the animation over: with three frames, frame 2 is followed by (2 + 1) %
      // 3 = 0. While a picture is being made the tick is skipped.
      if (fCount > 1 && !fBusy) Want((fShown + 1) % fCount);
    });
  }
  ~TFilePreviewPane() {
    // A picture still being made is dropped when it is done.
    fShared->Pane = nullptr;
    // Results already queued are cancelled here; one queued afterwards finds Pane null and does
    // nothing.
    IECancelQueuedCalls(fShared.get());
  }
  // Frame to open, from 0.
  int32_t SelectedFrame() const { return fFrameRow->isHidden() ? 0 : fFrame->value() - 1; }
  // Resets the pane for another file. fBusy is left alone, because a picture of the previous file
  // may still be in the making; Made clears it and then starts what is wanted now. A folder or
  // missing path leaves the pane blank.
  void Show(const QString& Path) {
    fTimer.stop();
    fFile = QFileInfo(Path).isFile() ? Path.toStdString() : std::string();
    // Results carrying an older number are recognised in Made and neither shown nor stored.
    ++fGeneration;
    fFrames.clear();
    fCachedBytes = 0;
    fCount = 1;
    fShown = 0;
    fWanted = -1;
    fFailed = false;
    fShowing = true;
    fFrame->setRange(1, 1);
    fFrame->setValue(1);
    fShowing = false;
    fPicture->clear();
    fText->clear();
    fFrameRow->hide();
    if (!fFile.empty() && fShared->Maker) Want(0);
  }
  // A picture made on the executor, handed over on the GUI thread.
  void Made(uint64_t Generation, int32_t Frame, bool Ok, TIEFilePreview&& P) {
    // Cleared for an outdated result too, since it also occupied the single place for work in
    // progress.
    fBusy = false;
    const bool current = Generation == fGeneration;
    if (current) {
      // Display reads Width * 3 bytes for each of Height rows, so a shorter buffer counts as a
      // failure. A 100 x 50 picture needs 15000 bytes.
      if (!Ok || P.Width < 1 || P.Height < 1 || P.BGR.size() < size_t(P.Width) * size_t(P.Height) * 3) {
        fFailed = true;
        fPicture->clear();
        fText->setText(QString::fromStdString(P.Text));
        fFrameRow->hide();
        fTimer.stop();
        return;
      }
      // Display comes before the picture is moved into the cache, as P is empty afterwards. A
      // frame no longer wanted is still cached if it fits.
      if (Frame == fWanted) Display(Frame, P);
      // Kept for the next time the frame comes round, while the frames kept stay small.
      const size_t bytes = P.BGR.size();
      // Once a picture would push the total past 64 MiB it is not stored, and that frame is made
      // anew when it comes round again.
      if (fCachedBytes + bytes <= kCacheBytes) {
        fCachedBytes += bytes;
        fFrames.emplace(Frame, std::move(P));
      }
    }
    // What was asked for while this one was made: another frame, or a frame of another file.
    if (!fFile.empty() && !fFailed && fWanted >= 0 && !(current && Frame == fWanted)) Want(fWanted);
  }

private:
  static constexpr size_t kCacheBytes = size_t(64) << 20;

  // Frame is to be shown: at once when it was made before, else once it is made.
  void Want(int32_t Frame) {
    // Recorded even while a picture is being made: Made looks at it on completion, so of several
    // requests in between only the last is carried out.
    fWanted = Frame;
    const auto made = fFrames.find(Frame);
    if (made != fFrames.end()) {
      Display(Frame, made->second);
      return;
    }
    if (!fBusy) Start(Frame);
  }
  void Start(int32_t Frame) {
    fBusy = true;
    // File, frame and generation are captured by value, because the pane's members can change on
    // the GUI thread while the maker runs.
    std::function<void()> make = [shared = fShared, file = fFile, Frame, generation = fGeneration] {
      auto p = std::make_shared<TIEFilePreview>();
      bool ok = false;
      // An exception must not leave the task: without the queued result fBusy would stay set and
      // no further picture would be started. Its text is shown in place of the picture.
      try {
        ok = shared->Maker(file, Frame, *p);
      } catch (const std::exception& e) {
        p->Text = e.what();
      } catch (...) {
        p->Text = "The file cannot be shown";
      }
      IEQueueCall(shared.get(), [shared, generation, Frame, ok, p] {
        if (shared->Pane) shared->Pane->Made(generation, Frame, ok, std::move(*p));
      });
    };
    // Without a worker (the executor stopping) the picture is made here; it still arrives queued.
    if (!IERunOnWorker(iewcBackground, std::move(make))) make();
  }
  void Display(int32_t Frame, const TIEFilePreview& P) {
    fShown = Frame;
    fCount = std::max(1, P.FrameCount);
    // This QImage only borrows the bytes of P, with rows packed at Width * 3. The pixmap made from
    // it has its own copy and can outlast P.
    const QImage image(P.BGR.data(), P.Width, P.Height, P.Width * 3, QImage::Format_BGR888);
    QPixmap pixmap = QPixmap::fromImage(image);
    // Larger pictures are shrunk to fit the square; smaller ones keep their size.
    if (P.Width > kIEFilePreviewSide || P.Height > kIEFilePreviewSide)
      pixmap = pixmap.scaled(kIEFilePreviewSide, kIEFilePreviewSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    fPicture->setPixmap(pixmap);
    fText->setText(QString::fromStdString(P.Text));
    // Changing the range may change the value and emit valueChanged. The value is not moved to the
    // frame displayed, so an animation does not alter which frame will be opened.
    fShowing = true;
    fFrame->setRange(1, fCount);
    fShowing = false;
    fFrameRow->setVisible(fCount > 1);
    // Every displayed frame restarts the timer with its own delay, or 100 ms when it names none.
    if (fD.AlwaysAnimate && fCount > 1) fTimer.start(P.DelayMs > 0 ? P.DelayMs : 100);
  }

  QFileDialog& fDialog;
  TOpenDialog& fD;
  QStringList fFilters;
  std::shared_ptr<TPreviewShared> fShared;
  QLabel* fPicture = nullptr;
  QLabel* fText = nullptr;
  QWidget* fFrameRow = nullptr;
  QSpinBox* fFrame = nullptr;
  QTimer fTimer;
  std::string fFile;
  uint64_t fGeneration = 0;            // the file shown: bumped by each Show
  std::map<int32_t, TIEFilePreview> fFrames; // the frames of the file made so far
  size_t fCachedBytes = 0;
  int32_t fCount = 1, fShown = 0;
  int32_t fWanted = -1;  // the frame to show next (-1: none)
  bool fBusy = false;    // a picture is being made
  bool fFailed = false;  // the file cannot be shown
  bool fShowing = false;
};

// Each column of the detailed file list at least as wide as its title needs (Qt sizes them for
// sample values, which cuts "Size" beside its sort mark).
void WidenListColumns(QFileDialog& Dialog) {
  for (QTreeView* list : Dialog.findChildren<QTreeView*>()) {
    QHeaderView* h = list->header();
    for (int i = 0; i < h->count(); ++i) h->resizeSection(i, std::max(h->sectionSize(i), h->sectionSizeHint(i)));
  }
}

// D supplies the settings and receives the answer. When the user cancels, its file names, filter
// and frame stay as they were.
bool RunFileDialog(TOpenDialog& D, bool Save) {
  // Over the program's window where it is now.
  QWidget* owner = IEOpenDialogOwner();
  QFileDialog dialog(owner, QString::fromStdString(D.Title), QString::fromStdString(D.InitialDir));
  dialog.setAcceptMode(Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  if (!Save)
    dialog.setFileMode(D.Options.Contains(ofAllowMultiSelect) ? QFileDialog::ExistingFiles
                                                              : QFileDialog::ExistingFile);
  if (Save && !D.Options.Contains(ofOverwritePrompt)) dialog.setOption(QFileDialog::DontConfirmOverwrite);
  const QStringList filters = QtFilters(D.Filter);
  if (!filters.isEmpty()) {
    dialog.setNameFilters(filters);
    // FilterIndex counts from 1; a value outside the list leaves Qt's own choice of filter.
    if (D.FilterIndex >= 1 && D.FilterIndex <= filters.size())
      dialog.selectNameFilter(filters[D.FilterIndex - 1]);
  }
  std::unique_ptr<TFilePreviewPane> pane;
  // Declared after the dialog, the pane is destroyed first, while the widgets it refers to still
  // exist. With only OnOptions set it has a button but makes no pictures.
  if (D.Preview || D.OnOptions) pane = std::make_unique<TFilePreviewPane>(dialog, D, filters);
  if (!D.FileName.empty()) dialog.selectFile(QString::fromStdString(D.FileName));
  if (pane && !D.FileName.empty()) pane->Show(QString::fromStdString(D.FileName));
  WidenListColumns(dialog);
  if (owner) {
    // The size has to be settled first, because centring works from the window's current size.
    dialog.adjustSize();
    IECentreOnWindow(&dialog, owner);
  }
  if (dialog.exec() != QDialog::Accepted) return false;
  // The frame row tells whether there is a choice by isHidden, which is true only for an explicit
  // hide. The closed dialog makes the row invisible but not hidden, so the chosen frame can still
  // be read.
  D.SelectedFrame = pane ? pane->SelectedFrame() : 0;
  D.Files.clear();
  for (const QString& f : dialog.selectedFiles())
    D.Files.push_back(f.toStdString());
  D.FileName = D.Files.empty() ? std::string() : D.Files.front();
  const qsizetype chosen = filters.indexOf(dialog.selectedNameFilter());
  if (chosen >= 0) D.FilterIndex = int32_t(chosen + 1);
  return !D.FileName.empty();
}

} // namespace

bool TFontDialog::Execute() {
  // The script is fetched before OnShow runs, so a handler that installs another one affects the
  // next dialog, not this one.
  const TIEDialogScript script = CurrentScript();
  if (OnShow) OnShow(this);
  if (script) return script(this);
  if (!DialogsHaveWidgets()) return false;
  bool ok = false;
  const QFont chosen = QFontDialog::getFont(&ok, ToQFont(Font));
  if (!ok) return false;
  IEFontFromQFont(chosen, Font);
  return true;
}

bool TOpenDialog::Execute() {
  const TIEDialogScript script = CurrentScript();
  if (OnShow) OnShow(this);
  if (script) return script(this);
  return DialogsHaveWidgets() && RunFileDialog(*this, false);
}

bool TSaveDialog::Execute() {
  const TIEDialogScript script = CurrentScript();
  if (OnShow) OnShow(this);
  if (script) return script(this);
  return DialogsHaveWidgets() && RunFileDialog(*this, true);
}

// An empty function brings the real dialogs back.
void IESetDialogScript(TIEDialogScript S) {
  std::lock_guard<std::mutex> lock(ScriptLock());
  Script() = std::move(S);
}

bool TColorDialog::Execute() {
  const TIEDialogScript script = CurrentScript();
  if (OnShow) OnShow(this);
  if (script) return script(this);
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return false;
  QColor custom[16];
  ReadCustomColors(CustomColors, custom);
  // Qt keeps the custom colours for the whole application, so this dialog's own set is loaded
  // before opening and read back after closing.
  for (int i = 0; i < 16; ++i)
    QColorDialog::setCustomColor(i, custom[i]);
  const QColor chosen = QColorDialog::getColor(TColorToQColor(Color));
  // Custom colours edited in the dialog are kept whether or not it was confirmed.
  for (int i = 0; i < 16; ++i)
    custom[i] = QColorDialog::customColor(i);
  CustomColors = WriteCustomColors(custom);
  // getColor returns an invalid colour on cancel; Color then keeps its value although CustomColors
  // has been updated.
  if (!chosen.isValid()) return false;
  Color = FromQColor(chosen);
  return true;
}

bool TInputQueryDialog::Execute() {
  const TIEDialogScript script = CurrentScript();
  if (script) return script(this);
  if (!DialogsHaveWidgets()) return false;
  QInputDialog d;
  d.setWindowTitle(QString::fromStdString(Caption));
  d.setLabelText(QString::fromStdString(Prompt));
  d.setTextEchoMode(PasswordMode ? QLineEdit::Password : QLineEdit::Normal);
  if (auto* edit = d.findChild<QLineEdit*>()) edit->setObjectName("InputQueryEdit");
  d.setTextValue(QString::fromStdString(Value));
  if (!OkCaption.empty()) d.setOkButtonText(QString::fromStdString(OkCaption));
  if (!CancelCaption.empty()) d.setCancelButtonText(QString::fromStdString(CancelCaption));
  if (d.exec() != QDialog::Accepted) return false;
  // Value is written on acceptance only, so a cancelled query keeps the text it started with.
  Value = d.textValue().toStdString();
  return true;
}

bool TListChoiceDialog::Execute() {
  if (Items.empty()) return false;
  const TIEDialogScript script = CurrentScript();
  // The index a script picks is checked against the list, so a true result means ItemIndex can be
  // used with Items.
  if (script) return script(this) && ItemIndex >= 0 && ItemIndex < int32_t(Items.size());
  if (!DialogsHaveWidgets()) return false;
  QStringList items;
  for (const std::string& i : Items) items << QString::fromStdString(i);
  QInputDialog d;
  d.setWindowTitle(QString::fromStdString(Caption));
  d.setLabelText(QString::fromStdString(Prompt));
  d.setComboBoxItems(items);
  d.setComboBoxEditable(false);
  if (ItemIndex >= 0 && ItemIndex < items.size()) d.setTextValue(items[ItemIndex]);
  if (d.exec() != QDialog::Accepted) return false;
  // The box is not editable, so its text is one of the items. Among items with equal text the
  // first index is returned.
  ItemIndex = int32_t(items.indexOf(d.textValue()));
  return ItemIndex >= 0;
}

bool TBrowseForFolderDialog::Execute() {
  const TIEDialogScript script = CurrentScript();
  if (script) return script(this);
  if (!DialogsHaveWidgets()) return false;
  QWidget* owner = IEOpenDialogOwner();
  // RootFolder is only the starting place when Folder is empty; it does not confine the user to
  // that folder.
  QFileDialog d(owner, QString::fromStdString(Caption),
                QString::fromStdString(Folder.empty() ? RootFolder : Folder));
  d.setFileMode(QFileDialog::Directory);
  QFileDialog::Options options;
  if (!ShowFiles) options |= QFileDialog::ShowDirsOnly;
  d.setOptions(options);
  if (owner) {
    d.adjustSize();
    IECentreOnWindow(&d, owner);
  }
  if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) return false;
  Folder = d.selectedFiles().first().toStdString();
  return true;
}

bool TMessageBoxDialog::Execute() {
  const TIEDialogScript script = CurrentScript();
  if (script) {
    const bool ok = script(this);
    // When the script returns false, Result keeps what the script put there, so it can tell No (0)
    // from Cancel (-1).
    if (ok) Result = 1;
    return ok;
  }
  // Set before the widget check, so a message that cannot be shown reads as cancelled.
  Result = -1;
  if (!DialogsHaveWidgets()) return false;
  QMessageBox box;
  box.setWindowTitle(QString::fromStdString(Caption));
  box.setText(QString::fromStdString(Text));
  if (Kind == iemkConfirmation) {
    box.setIcon(QMessageBox::Question);
    QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No;
    if (AllowCancel) buttons |= QMessageBox::Cancel;
    box.setStandardButtons(buttons);
  } else {
    box.setIcon(Kind == iemkError ? QMessageBox::Critical : QMessageBox::Information);
    box.setStandardButtons(QMessageBox::Ok);
  }
  const int answer = box.exec();
  // Yes and OK give 1, No gives 0 and anything else -1. The return value is false for both No and
  // Cancel; a caller that must tell them apart reads Result.
  Result = answer == QMessageBox::Yes || answer == QMessageBox::Ok ? 1 : answer == QMessageBox::No ? 0 : -1;
  return Result == 1;
}

bool IEShowMessageBox(TIEMessageKind Kind, const std::string& Text) {
  TMessageBoxDialog box;
  box.Caption = "Pixmora";
  box.Kind = Kind;
  box.Text = Text;
  return box.Execute();
}

bool TPopupMenuDialog::Execute() {
  if (Items.empty()) return false;
  const TIEDialogScript script = CurrentScript();
  if (script) return script(this) && ItemIndex >= 0 && ItemIndex < int32_t(Items.size());
  if (!DialogsHaveWidgets()) return false;
  QMenu menu;
  std::vector<QAction*> actions;
  for (size_t i = 0; i < Items.size(); ++i) {
    QAction* a = menu.addAction(QString::fromStdString(Items[i]));
    // Enabled may be shorter than Items, and entries beyond its end are enabled. With three items
    // and Enabled holding a single false, only the first is greyed out.
    a->setEnabled(i >= Enabled.size() || Enabled[i]);
    actions.push_back(a);
  }
  // X and Y are screen coordinates, as QMenu::exec expects.
  QAction* chosen = menu.exec(AtPoint ? QPoint(X, Y) : QCursor::pos());
  // The index is found by action rather than by text, so items with equal captions stay distinct.
  // Dismissing the menu gives a null action and false.
  const auto at = std::find(actions.begin(), actions.end(), chosen);
  if (!chosen || at == actions.end()) return false;
  ItemIndex = int32_t(at - actions.begin());
  return true;
}

// ---- The window dialogs belong to ----

namespace {

// The QPointer becomes null when the owner window is destroyed, so no dangling pointer is handed
// out.
QPointer<QWidget>& DialogOwnerRef() {
  static QPointer<QWidget> owner;
  return owner;
}

} // namespace

void IESetDialogOwner(QWidget* Owner) { DialogOwnerRef() = Owner; }
QWidget* IEDialogOwner() { return DialogOwnerRef().data(); }

QWidget* IEOpenDialogOwner() {
  // An open modal dialog comes first, so that a dialog started from it lies over it and not over
  // the main window.
  QWidget* owner = QApplication::activeModalWidget();
  if (!owner) owner = IEDialogOwner();
  return owner && owner->isVisible() ? owner->window() : nullptr;
}

QPoint IECentredOn(const QRect& Owner, const QSize& Size, const QRect& Avail) {
  QRect r(QPoint(0, 0), Size);
  r.moveCenter(Owner.center());
  if (Avail.isValid()) {
    // QRect::right() is left + width - 1, hence the + 1. On an area from 0 to 999, a window 400
    // wide at 700 moves to 600. One 1200 wide gets min(..., -200), which the outer max raises to
    // 0, the left edge.
    r.moveLeft(std::max(Avail.left(), std::min(r.left(), Avail.right() + 1 - r.width())));
    r.moveTop(std::max(Avail.top(), std::min(r.top(), Avail.bottom() + 1 - r.height())));
  }
  return r.topLeft();
}

void IECentreOnWindow(QWidget* Window, const QWidget* Owner) {
  const QWidget* w = Owner->window();
  const QScreen* screen = w->screen();
  // Without a screen the empty QRect is invalid, and IECentredOn then centres without limiting the
  // position.
  Window->move(IECentredOn(w->frameGeometry(), Window->size(), screen ? screen->availableGeometry() : QRect()));
}
