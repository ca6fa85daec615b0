// The main window's display: view modes, full screen, slideshow, zoom, keys, the status line and
// command states, and the view dialogs.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDockWidget>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app_dialogs.h"
#include "app/main_form.h"
#include "app/message_dlg.h"
#include "app/paint_tools_panel.h"
#include "app/translation.h"
#include "app/qt_text.h"
#include "bitmap/bitmap.h"
#include "io/io_params.h"
#include "layers/layer.h"
#include "components/vevozad_io.h"
#include "platform/gui/control_host.h"
#include "platform/gui/media_player.h"
#include "platform/gui/queued_call.h"
#include "platform/gui/timer.h"
#include "platform/rtl/errors.h"
#include "components/vevozad_proc.h"
#include "view/transition_effects.h"
#include "view/vevozad_view.h"
#include "platform/rtl/sysutils.h"

namespace {

// The picture of a view: its background layer's.
const TIEBitmap* Background(TVevozAdView* V) {
  return V->LayersCount() > 0 ? V->GetLayer(0)->GetBitmap() : V->IEBitmap();
}
// Fills the "%s" fields of t in order. An empty value takes the ", " before its field with it (a
// video's status has no colour depth: "Size: 320 x 240; File Size: ...").
std::string Fill(std::string t, const std::vector<std::string>& args) {
  size_t from = 0;
  for (const std::string& a : args) {
    size_t p = t.find("%s", from);
    if (p == std::string::npos) break;
    size_t len = 2;
    if (a.empty() && p >= from + 2 && t.compare(p - 2, 2, ", ") == 0) {
      p -= 2;
      len += 2;
    }
    t.replace(p, len, a);
    from = p + a.size();
  }
  return t;
}

// The status template and its values without the first field, the size with its colours
// ("Size: %s x %s, %s; "): a size that is not known is not shown at all. A template without such
// a field stays as it is.
void DropSizeField(std::string& t, std::vector<std::string>& args) {
  const size_t end = t.find("; ");
  if (end == std::string::npos) return;
  size_t fields = 0;
  for (size_t p = t.find("%s"); p < end; p = t.find("%s", p + 2)) ++fields;
  if (fields == 0 || fields > args.size()) return;
  t.erase(0, end + 2);
  args.erase(args.begin(), args.begin() + std::ptrdiff_t(fields));
}

} // namespace

// ---- View modes ----

void TMainForm::SetViewType(TGeneralViewType T) {
  fS.ViewType = T;
  static const char* const items[] = {"SimpleView1", "TabsView1", "TreeView1"};
  static const char* const buttons[] = {"btnViewSimple", "btnViewTabs", "btnViewTree"};
  for (int i = 0; i < 3; ++i) {
    Action(items[i])->setChecked(i == T);
    Action(buttons[i])->setChecked(i == T);
  }
  const int active = pgcEditor ? pgcEditor->currentIndex() : -1;
  if (T == gvtTreeView) {
    if (!PanelTree->isVisible()) {
      ShowFolderPanel();
      if (TCloseTabSheet* p = ActivePage()) SyncThumbnailStrip(p->TheFileName);
    }
  } else {
    PanelTree->hide();
  }
  if (!pgcEditor) return;
  pgcEditor->tabBar()->setVisible(T == gvtTabsView && PageCount() > 0);
  if (active >= 0) pgcEditor->setCurrentIndex(active);
  if (fZoomToFit) FitActive();
}

void TMainForm::ToggleFoldersTree(bool Show) {
  QList<int> sizes = Splitter2->sizes();
  if (Show) {
    IEFolderTree1->show();
    edDirectory->show();
    SpeedButton1->setText(QStringLiteral("<"));
    if (sizes.size() == 2) Splitter2->setSizes({fPanelTreeWidth, std::max(100, sizes[1])});
  } else {
    if (sizes.size() == 2 && sizes[0] > SpeedButton1->width()) fPanelTreeWidth = sizes[0];
    IEFolderTree1->hide();
    edDirectory->hide();
    SpeedButton1->setText(QStringLiteral(">"));
  }
  fS.ShowFoldersTree = Show;
}

// ---- Full screen ----

void TMainForm::SetFullScreen(bool Enter) {
  if (Enter == fFullScreen) return;
  TVevozAdView* V = ActivePage() ? ActivePage()->View() : nullptr;
  if (Enter) {
    const int active = pgcEditor->currentIndex();
    pgcEditor->tabBar()->hide();
    if (active >= 0) pgcEditor->setCurrentIndex(active);
    PanelTree->hide();
    HidePaintTools();
    fPrevRect = NormalClientGeometry();
    fPrevMaximized = isMaximized();
    fFullScreen = true;
    menuBar()->hide();
    pnlToolbar->hide();
    pnlStatus->hide();
    showFullScreen();
    // The cursor hides until the mouse moves.
    if (!fCursorHidden) {
      QApplication::setOverrideCursor(Qt::BlankCursor);
      fCursorHidden = true;
    }
    fCursorStart = CursorPosSource();
    fTimerCursor->SetEnabled(true);
    if (V) V->SetBackgroundOuter(TColor(fS.BackgroundFullScreen));
    btnSelectZoomClick(Action("btnDefault"));
  } else {
    fTimerCursor->SetEnabled(false);
    RestoreCursor();
    if (V) V->SetTransitionEffect(iettNone);
    fFullScreen = false;
    const int active = pgcEditor->currentIndex();
    if (fS.ViewType == gvtTabsView) pgcEditor->tabBar()->setVisible(PageCount() > 0);
    if (fS.ViewType == gvtTreeView) ShowFolderPanel();
    if (active >= 0) pgcEditor->setCurrentIndex(active);
    if (fPrevMaximized) {
      showMaximized();
    } else {
      showNormal();
      setGeometry(fPrevRect);
    }
    menuBar()->show();
    pnlToolbar->setVisible(fS.ShowToolbar);
    pnlStatus->setVisible(fS.ShowStatusBar);
    if (V) V->SetBackgroundOuter(TColor(fS.BackgroundNormal));
  }
  fZoomToFit = true;
  // The bars shown or hidden take their room now; the window's new size comes with its resize
  // (resizeEvent fits again), and a fit after the events queued meanwhile covers the rest.
  if (layout()) layout()->activate();
  FitActive();
  UpdateStatusText(true);
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (fZoomToFit) FitActive();
      },
      Qt::QueuedConnection);
}

void TMainForm::RestoreCursor() {
  if (fCursorHidden) {
    QApplication::restoreOverrideCursor();
    fCursorHidden = false;
  }
}

void TMainForm::TimerCursorPosCheckerTimer() {
  const QPoint p = CursorPosSource();
  if (std::abs(p.x() - fCursorStart.x()) < 6 && std::abs(p.y() - fCursorStart.y()) < 6) return;
  fTimerCursor->SetEnabled(false);
  RestoreCursor();
}

void TMainForm::FullScreen1Click() {
  StopSlideshow();
  SetFullScreen(!fFullScreen);
}

// ---- Slideshow ----

bool TMainForm::SlideshowRunning() const { return fTimerSlideshow->Enabled(); }

void TMainForm::StopSlideshow() { fTimerSlideshow->SetEnabled(false); }

void TMainForm::btnSlideshowClick() {
  TVevozAdView* V = ActiveVevozAdView();
  if (fS.SlideshowDelay > 2) V->SetTransitionEffect(iettCrossDissolve);
  SetFullScreen(true);
  fTimerSlideshow->SetInterval(uint32_t(fS.SlideshowDelay) * 1000u);
  fTimerSlideshow->SetEnabled(true);
}

void TMainForm::TimerSlideshowTimer() {
  TCloseTabSheet* p = ActivePage();
  if (!p) {
    StopSlideshow();
    return;
  }
  // A video still playing is not cut off: the next tick looks again.
  if (IsVideoFile(p->TheFileName)) {
    const TIEDirectShow* d = p->View()->IO()->DShowParamsIfMade();
    if (d && d->Connected() && d->State() != gsStopped) return;
  }
  // A file that could not be shown is passed, as Next passes it.
  const std::string next = GetNextFile(StepOrigin(p), fExt, fS.FileListSorting);
  if (next.empty()) {
    StopSlideshow();
    SetFullScreen(false);
    return;
  }
  // A modified image is not replaced unasked; Cancel ends the show.
  StopSlideshow();
  QuerySaveActive(
      [this, next] {
        fTimerSlideshow->SetEnabled(true);
        if (TCloseTabSheet* page = ActivePage()) NoteStep(page, next);
        OpenFileInCurrentTab(next, false, 0, 0, 0, 0);
      },
      [this] { SetFullScreen(false); });
}

void TMainForm::SlideshowProperties1Click() {
  std::string value = std::to_string(fS.SlideshowDelay);
  if (!InputQuery(Translate("Slideshow Properties"), Translate("Specify delay between images (in seconds):"), value))
    return;
  bool ok = false;
  const int v = QString::fromStdString(value).trimmed().toInt(&ok);
  if (ok && v > 0) fS.SlideshowDelay = v;
}

// ---- Zoom ----

void TMainForm::btnZoom100Click() {
  TVevozAdView* V = ActiveVevozAdView();
  if (fZoomToFit) {
    V->SetZoom(100);
    fZoomToFit = false;
  } else {
    V->Fit();
    fZoomToFit = true;
  }
  UpdateStatusText(true);
}

void TMainForm::btnZoomInClick() {
  ActiveVevozAdView()->ZoomIn(false, -1, -1);
  fZoomToFit = false;
  UpdateStatusText(true);
}

void TMainForm::btnZoomOutClick() {
  ActiveVevozAdView()->ZoomOut(false, -1, -1);
  fZoomToFit = false;
  UpdateStatusText(true);
}

void TMainForm::ViewZoomChanged() {
  fZoomToFit = false;
  UpdateStatusText(true);
}

void TMainForm::ZoomClick(int Tag) {
  TVevozAdView* V = ActiveVevozAdView();
  if (Tag < 2) {
    V->Fit();
    fZoomToFit = true;
  } else {
    V->SetZoom(Tag);
    fZoomToFit = false;
  }
  UpdateStatusText(true);
}

void TMainForm::ViewMenuShow() {
  int z = 0;
  if (TCloseTabSheet* p = ActivePage()) {
    TVevozAdView* V = p->View();
    z = int(std::lround(V->Zoom()));
    if (z == int(std::lround(V->GetIdealZoom()))) z = -99;
  }
  for (QAction* a : Menu("View1")->actions())
    if (a->data().isValid() && a->data().toInt() != 0) a->setChecked(a->data().toInt() == z);
  Action("ZoomtoFit1")->setChecked(fZoomToFit);
  UpdateButtonStatus(false);
}

// ---- Window options ----

void TMainForm::AlwaysonTop1Click() {
  fS.StayOnTop = !fS.StayOnTop;
  Action("AlwaysonTop1")->setChecked(fS.StayOnTop);
  const bool visible = isVisible();
  setWindowFlag(Qt::WindowStaysOnTopHint, fS.StayOnTop);
  if (visible) show();
  SaveSettingsNow();
}

void TMainForm::ShowToolbar1Click() {
  fS.ShowToolbar = !fS.ShowToolbar;
  Action("ShowToolbar1")->setChecked(fS.ShowToolbar);
  pnlToolbar->setVisible(fS.ShowToolbar);
}

void TMainForm::ShowStatusbar1Click() {
  fS.ShowStatusBar = !fS.ShowStatusBar;
  Action("ShowStatusbar1")->setChecked(fS.ShowStatusBar);
  pnlStatus->setVisible(fS.ShowStatusBar);
}

// ---- Keys ----

bool TMainForm::eventFilter(QObject* Watched, QEvent* Event) {
  if (Event->type() == QEvent::Resize && fZoomToFit) {
    // The active view is refitted once its new size has reached it.
    TCloseTabSheet* p = ActivePage();
    if (p && Watched == p->Host()->Viewport())
      QMetaObject::invokeMethod(this, [this] { if (fZoomToFit) FitActive(); }, Qt::QueuedConnection);
  }
  if (Event->type() == QEvent::Drop && IsTabViewport(Watched)) {
    // Files dropped on the picture open as those dropped on the rest of the window do; the view
    // itself would take nothing.
    dropEvent(static_cast<QDropEvent*>(Event));
    return true;
  }
  if (Event->type() != QEvent::KeyPress) return QMainWindow::eventFilter(Watched, Event);
  auto* w = qobject_cast<QWidget*>(Watched);
  // Keys of this window only, and not of its text fields (the views' in-place text editors among
  // them) or open menus.
  if (!w || w->window() != this || qobject_cast<QLineEdit*>(w) || qobject_cast<QPlainTextEdit*>(w) ||
      qobject_cast<QTextEdit*>(w) || qobject_cast<QMenu*>(w))
    return QMainWindow::eventFilter(Watched, Event);
  auto* k = static_cast<QKeyEvent*>(Event);
  if (k->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return QMainWindow::eventFilter(Watched, Event);
  bool handled = false;
  // What is typed on the picture while a text layer is selected is written in that layer.
  const TCloseTabSheet* active = ActivePage();
  if (Watched == this || (active && Watched == active->Host()->Viewport())) {
    Run([&] { handled = TypeIntoTextLayer(k->key(), k->modifiers(), k->text()); }, false);
    if (handled) return true;
  }
  // The keys that step (or scroll) need not wait for the whole of a reduced picture.
  const bool step = k->key() == Qt::Key_Left || k->key() == Qt::Key_Right || k->key() == Qt::Key_Space;
  if (!step && FullImagePending()) {
    // Handled once the whole image is there (or refused, as another command would be).
    const int key = k->key();
    Run([this, key] { FormKeyDown(key); });
    return true;
  }
  Run([&] { handled = FormKeyDown(k->key()); }, !step);
  return handled || QMainWindow::eventFilter(Watched, Event);
}

int32_t TMainForm::SelectedTextLayer(TVevozAdView* V) {
  const int32_t i = V->LayersCurrent();
  if (i <= 0 || i >= V->LayersCount()) return -1;
  const TIELayer* l = V->GetLayer(i);
  return l->Kind() == ielkText && l->Selected() ? i : -1;
}

bool TMainForm::TypeIntoTextLayer(int QtKey, Qt::KeyboardModifiers Modifiers, const QString& Text) {
  TCloseTabSheet* p = ActivePage();
  if (!p || Text.isEmpty() || !Text.at(0).isPrint()) return false;
  TVevozAdView* V = p->View();
  const int32_t layer = SelectedTextLayer(V);
  if (layer < 0 || V->LayersEditingLayer() >= 0) return false;
  V->LayersActivateTextEditor(layer);
  // The editor opens once the view's queued messages have run: the key follows it there, after
  // the text, or in place of a new layer's default text (which the editor selects).
  QPointer<TMainForm> self(this);
  QPointer<TCloseTabSheet> page(p);
  IEQueueCall(this, [self, page, layer, QtKey, Modifiers, Text] {
    if (!self || !page || page->View()->LayersEditingLayer() != layer) return;
    QWidget* editor = self->focusWidget();
    if (auto* plain = qobject_cast<QPlainTextEdit*>(editor)) {
      if (!plain->textCursor().hasSelection()) plain->moveCursor(QTextCursor::End);
    } else if (auto* rich = qobject_cast<QTextEdit*>(editor)) {
      if (!rich->textCursor().hasSelection()) rich->moveCursor(QTextCursor::End);
    } else {
      return;
    }
    QKeyEvent press(QEvent::KeyPress, QtKey, Modifiers, Text);
    QApplication::sendEvent(editor, &press);
    QKeyEvent release(QEvent::KeyRelease, QtKey, Modifiers, Text);
    QApplication::sendEvent(editor, &release);
  });
  return true;
}

bool TMainForm::IsTabViewport(const QObject* Object) const {
  for (int i = 0; i < PageCount(); ++i)
    if (Object == Page(i)->Host()->Viewport()) return true;
  return false;
}

bool TMainForm::FormKeyDown(int Key) {
  TCloseTabSheet* p = ActivePage();
  if (Key == Qt::Key_Escape) {
    if (SlideshowRunning()) {
      StopSlideshow();
      return true;
    }
    if (fFullScreen) {
      SetFullScreen(false);
      return true;
    }
    if (p) {
      TVevozAdView* V = p->View();
      if (V->Selected()) {
        V->Deselect();
        return true;
      }
      V->LayersDeselectAll(false);
      if (V->LayersCount() > 0) V->LayersSelectEx(0, false);
      const TIEMouseInteract general = V->MouseInteractGeneral();
      if (!V->MouseInteractLayers().Empty() || general.Contains(miCropTool) || general.Contains(miRotateTool) ||
          !fPaintDock->isHidden())
        return true;
      SetViewHint(V, false);
    }
    close();
    return true;
  }
  if (!p) return false;
  TVevozAdView* V = p->View();
  // Arrows and Space belong to the paint tools while their panel is open; the keys of the window
  // that write text are left to the text tool and to a selected text layer (the arrows move it).
  const bool creatingText = V->MouseInteractLayers().Contains(mlCreateTextLayers) || SelectedTextLayer(V) >= 0;
  const bool painting = !fPaintDock->isHidden();
  const TScrollStyle bars = V->CurrentScrollBars();
  const bool hBar = bars == ssHorizontal || bars == ssBoth;
  const bool vBar = bars == ssVertical || bars == ssBoth;
  switch (Key) {
  case Qt::Key_Up:
  case Qt::Key_Down:
    if (!vBar || creatingText || painting) return false;
    V->VScrollBarParams().LineStep = int32_t(std::lround(V->IEBitmap()->Height() / 50.0));
    V->DoVertScroll(Key == Qt::Key_Up ? iescLineUp : iescLineDown, 0);
    return true;
  case Qt::Key_Left:
    if (creatingText || painting) return false;
    if (hBar) {
      V->HScrollBarParams().LineStep = int32_t(std::lround(V->IEBitmap()->Width() / 50.0));
      V->DoHorizScroll(iescLineUp, 0);
    } else {
      btnPreviousClick();
    }
    return true;
  case Qt::Key_Right:
  case Qt::Key_Space:
    if (creatingText || painting) return false;
    if (Key == Qt::Key_Space && IsVideoFile(p->TheFileName)) {
      btPlayPauseClick();
    } else if (hBar) {
      V->HScrollBarParams().LineStep = int32_t(std::lround(V->IEBitmap()->Width() / 50.0));
      V->DoHorizScroll(iescLineDown, 0);
    } else {
      btnNextClick();
    }
    return true;
  case Qt::Key_Return:
  case Qt::Key_Enter:
    if (V->MouseInteractGeneral().Contains(miCropTool) || V->MouseInteractGeneral().Contains(miRotateTool) ||
        V->MouseInteractLayers().Contains(mlClickCreatePolylineLayers) ||
        V->MouseInteractLayers().Contains(mlDrawCreatePolylineLayers))
      return false;
    StopSlideshow();
    SetFullScreen(!fFullScreen);
    return true;
  case Qt::Key_F11:
    StopSlideshow();
    SetFullScreen(!fFullScreen);
    return true;
  case Qt::Key_L:
  case Qt::Key_R:
    if (creatingText || IsVideoFile(p->TheFileName)) return false;
    QuarterTurn(Key == Qt::Key_L ? 90.0 : -90.0);
    return true;
  case Qt::Key_Plus:
  case Qt::Key_Equal:
    if (creatingText) return false;
    btnZoomInClick();
    return true;
  case Qt::Key_Minus:
  case Qt::Key_Underscore:
    if (creatingText) return false;
    btnZoomOutClick();
    return true;
  default:
    // The remaining editing keys belong to commands that come later.
    return false;
  }
}

// ---- Status and command states ----

void TMainForm::SetEnabled(const std::string& Name, bool Enabled) {
  if (QAction* a = Action(Name)) a->setEnabled(Enabled);
}

void TMainForm::SetMenuEnabled(QMenu* M, bool Enabled) {
  static const char* const keep[] = {"SimpleView1", "TabsView1", "TreeView1", "ShowToolbar1", "ShowStatusbar1",
                                     "AlwaysonTop1"};
  for (QAction* a : M->actions()) {
    const std::string n = a->objectName().toStdString();
    if (std::find(std::begin(keep), std::end(keep), n) != std::end(keep)) continue;
    a->setEnabled(Enabled);
  }
}

void TMainForm::UpdateButtonStatus(bool UpdateMI) {
  TCloseTabSheet* p = ActivePage();
  const bool view = p != nullptr;
  const bool image = view && !IsVideoFile(p->TheFileName);
  for (const char* n : {"btnFullScreen", "btnZoom100", "btnZoomIn", "btnZoomOut", "btnDefault", "btnSelectZoom",
                        "btnPrevious", "btnNext", "btnSlideshow", "miFileClose", "Reopen1", "btnRemove", "RemoveFile1",
                        "RenameFile1", "MoveFile1"})
    SetEnabled(n, view);
  Menu("OpenwithExternalEditor1")->setEnabled(view);
  for (const char* n : {"btnFileSaveToRecentFolder", "miFileSaveToRecentFolder", "miFileSaveToOriginalFolder",
                        "OpenPlace1", "btnRotateLeftTool", "btnRotateRightTool", "btnSelect", "btnSelectDropDown",
                        "btnPaintTools", "btnCropTool", "SetAsWallpaper1"})
    SetEnabled(n, image);
  edtMagic->setEnabled(image);
  for (QToolButton* b : PanelPaintingTools->Tools())
    if (b != PanelPaintingTools->btnCursorTool) b->setEnabled(image);
  PanelPaintingTools->btnLayerProperties->setEnabled(image);
  PanelPaintingTools->btnLayerAdd->setEnabled(image);
  const bool upper = image && p->View()->LayersCurrent() > 0;
  PanelPaintingTools->btnLayerRemove->setEnabled(upper);
  PanelPaintingTools->btnLayerDuplicate->setEnabled(upper);
  // The layers list follows the active tab while the paint tools show; a video shows no layers.
  PanelPaintingTools->PanelLayers->setVisible(image);
  if (!fPaintDock->isHidden()) AttachLayersList();
  UpdateEditStates(view ? p->View() : nullptr, image);
  SetMenuEnabled(Menu("Image1"), image);
  SetMenuEnabled(Menu("Effects1"), image);
  SetMenuEnabled(Menu("miPaintMenu"), image);
  SetMenuEnabled(Menu("View1"), view);
  Menu("Options1")->setEnabled(view);
  // The whole Options submenu follows the View menu.
  for (const char* m : {"SortFileList1", "Background1", "Language1"}) Menu(m)->setEnabled(view);
  SetEnabled("miZoomproperties", view);
  SetEnabled("Slideshow1", view);
  SetEnabled("AddLanguage1", view);
  for (QAction* a : Menu("SortFileList1")->actions()) a->setEnabled(view);
  for (QAction* a : Menu("Language1")->actions())
    if (a->objectName() != QStringLiteral("AddLanguage1")) a->setEnabled(view);
  if (UpdateMI && view) MouseButtonClick(nullptr);
}

void TMainForm::UpdateStatusText(bool ZoomOnly) {
  TCloseTabSheet* p = ActivePage();
  if (!p) {
    fStatusSheet = nullptr;
    fStrCurrStatus.clear();
    fStatusText = "  ";
    lblStatus->setText(QStringLiteral("  "));
    panVideoTrackBar->hide();
    UpdateWindowCaption();
    return;
  }
  TVevozAdView* V = p->View();
  panVideoTrackBar->setVisible(IsVideoFile(p->TheFileName) || V->IO()->Params()->ImageCount() > 1);
  ShowPlayState();
  // The cached part belongs to one tab: another one's is built anew.
  if (!ZoomOnly || fStrCurrStatus.empty() || fStatusSheet != p) {
    fStatusSheet = p;
    std::string w, h, colors;
    if (!IsVideoFile(p->TheFileName)) {
      TIOParams* par = V->IO()->Params();
      const TIEBitmap* picture = Background(V);
      int32_t pw = picture->Width(), ph = picture->Height();
      // While the picture is the one read, the file tells its size: also when its pixels are shown
      // stretched to square ones or reduced until the whole image is decoded. A turn, crop or
      // resize since then leaves the picture's own size.
      if (pw == p->ReadWidth && ph == p->ReadHeight) {
        if (p->FileWidth > 0 && p->FileHeight > 0) {
          pw = p->FileWidth;
          ph = p->FileHeight;
        } else if (par->JPEG_Scale_Used() > 1 && par->JPEG_OriginalWidth() > 0 && par->JPEG_OriginalHeight() > 0) {
          pw = par->JPEG_OriginalWidth();
          ph = par->JPEG_OriginalHeight();
        } else if (par->Width() > 0 && par->Height() > 0) {
          pw = par->Width();
          ph = par->Height();
        }
      }
      w = std::to_string(pw);
      h = std::to_string(ph);
      colors = IEColorDepthToStr(par->BitsPerSample() * par->SamplesPerPixel());
    } else if (const TIEDirectShow* d = V->IO()->DShowParamsIfMade()) {
      // A video: the size of its frames; no colour depth.
      int32_t vw = 0, vh = 0;
      if (d->Connected() && d->GetCurrentVideoFormat(vw, vh)) {
        w = std::to_string(vw);
        h = std::to_string(vh);
      }
    }
    const QFileInfo fi(Q(p->TheFileName));
    std::string text;
    std::vector<std::string> args{w, h, colors};
    if (!fi.suffix().isEmpty() && fi.exists()) {
      const QLocale loc;
      const QDateTime created = fi.birthTime(), modified = fi.lastModified();
      text = Translate("Size: %s x %s, %s; File Size: %s; Created: %s; Modified: %s; Zoom:");
      args.insert(args.end(),
                  {FileSizeToStr(fi.size()),
                   created.isValid() ? loc.toString(created, QLocale::ShortFormat).toStdString() : "",
                   modified.isValid() ? loc.toString(modified, QLocale::ShortFormat).toStdString() : ""});
    } else {
      text = Translate("Size: %s x %s, %s; Zoom:");
    }
    // A video that does not play has no size to tell.
    if (w.empty() || h.empty()) DropSizeField(text, args);
    fStrCurrStatus = Fill(text, args) + " ";
    // A file read in part says so first.
    if (!p->Incomplete.empty()) fStrCurrStatus = Translate("incomplete:") + " " + p->Incomplete + "; " + fStrCurrStatus;
  }
  fStatusText = fStrCurrStatus + std::to_string(std::lround(V->Zoom())) + "%";
  lblStatus->setText(Q("  " + fStatusText));
  UpdateWindowCaption();
}

void TMainForm::NoteReadSize(TCloseTabSheet* Sheet) {
  const TIEBitmap* picture = Background(Sheet->View());
  Sheet->ReadWidth = picture->Width();
  Sheet->ReadHeight = picture->Height();
}

void TMainForm::UpdateWindowCaption() {
  TCloseTabSheet* p = ActivePage();
  if (!p) {
    setWindowTitle(QStringLiteral("Pixmora"));
    return;
  }
  // Unsaved changes show here as on the tab: without tab headers the caption is all that tells.
  const bool modified = p->Modified();
  setWindowTitle(Q(ExtractFileName(p->TheFileName) + (modified ? " *" : "") + " - Pixmora"));
}

std::string TMainForm::StatusText() const { return lblStatus->text().toStdString(); }

// ---- View dialogs ----

void TMainForm::miZoompropertiesClick() {
  // The paint tools show the picture unfiltered (every pixel as it is painted): no filter to set.
  if (!fPaintDock->isHidden()) {
    ShowMessage(Translate("Cannot use resample filter in painting mode."));
    return;
  }
  TVevozAdView* V = ActiveVevozAdView();
  TfrmZoomProperties d(this);
  d.cmbFilter->setCurrentIndex(int(V->ZoomFilter()));
  d.chkDelayed->setChecked(V->DelayZoomFilter());
  if (IEExecDialog(&d) != QDialog::Accepted) return;
  fS.ZoomFilter = d.cmbFilter->currentIndex();
  fS.DelayZoomFilter = d.chkDelayed->isChecked();
  for (int i = 0; i < PageCount(); ++i)
    if (TVevozAdView* v = GetVevozAdView(i)) {
      v->SetZoomFilter(TResampleFilter(fS.ZoomFilter));
      v->SetDelayZoomFilter(fS.DelayZoomFilter);
    }
}

void TMainForm::SetEditorsClick() {
  TFormExternalEditors d(this);
  d.Prepare(fS.ExternalEditor1, fS.ExternalEditor2, fS.ExternalEditor3);
  if (IEExecDialog(&d) != QDialog::Accepted) return;
  std::string* ed[3] = {&fS.ExternalEditor1, &fS.ExternalEditor2, &fS.ExternalEditor3};
  for (int i = 0; i < 3; ++i) {
    *ed[i] = d.Edit[i]->text().toStdString();
    Action("ExternalEditor" + std::to_string(i + 1))
        ->setText(Q(std::to_string(i + 1) + ". " + std::filesystem::u8path(*ed[i]).filename().string()));
  }
}

void TMainForm::ExternalEditorClick(int n) {
  TCloseTabSheet* p = ActivePage();
  if (!p) return;
  const std::string* ed[3] = {&fS.ExternalEditor1, &fS.ExternalEditor2, &fS.ExternalEditor3};
  if (n < 0 || n > 2 || ed[n]->empty()) return;
  // The path is one argument, whatever characters it holds.
  if (!StartProgram(*ed[n], {p->TheFileName}))
    ShowMessageDlg(Translate("Unable to start the editor:") + "\n" + *ed[n], mtError, mbOK);
}
