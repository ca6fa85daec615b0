/*
 * Shows a copy of a bitmap in a vector view that fills a modal form, and returns once the form is
 * closed. Global settings supply the view's background and zoom filter, the border and the key
 * handler. Width and height are then settled one after the other, and only after that is the form
 * centred, so centring works on the final size. View and form belong to the one call.
 */
#include "vector/image_window.h"

#include <cmath>

#include "bitmap/bitmap.h"
#include "core/message_words_ids.h"
#include "core/settings.h"
#include "platform/gui/control_form.h"
#include "platform/rtl/rounding.h"
#include "vector/vect_view.h"

namespace {

std::string windowCaption(TIEBitmap* Bitmap, const std::string& Caption) {
  if (!Caption.empty()) return Caption;
  if (Bitmap && !Bitmap->Filename().empty()) {
    const std::string& f = Bitmap->Filename();
    // Without a slash, find_last_of gives npos and npos + 1 wraps to 0, so the whole name is kept.
    // A name ending in a slash leaves nothing and falls through to the word below.
    const std::string name = f.substr(f.find_last_of('/') + 1);
    if (!name.empty()) return name;
  }
  return IEGlobalSettings()->GetLanguageWord(IEMsg_Preview);
}

// One side of the window: the asked size (or the picture's with the border), at least 200 client
// pixels, at most 0.8 of the work area for the whole window.
void sizeSide(TIEControlForm& Form, bool Horizontal, int32_t Asked, int32_t Picture, int32_t Border, int32_t Work) {
  // Asked 0 with a 50 pixel picture and a border of 10 gives 70, raised to 200 client pixels. With
  // Work 1000 the limit is 800, so an asked 900 sets the whole form to 800.
  const int32_t w = Asked < 100 ? Picture + 2 * Border : Asked;
  const int32_t limit = int32_t(IERound(0.8 * Work));
  int32_t client = w;
  if (w < 200) client = 200;
  if (w >= 200 && Work > 0 && w >= limit) {
    if (Horizontal)
      Form.SetFormWidth(limit);
    else
      Form.SetFormHeight(limit);
    return;
  }
  if (Horizontal)
    Form.SetClientSize(client, Form.ClientHeight());
  else
    Form.SetClientSize(Form.ClientWidth(), client);
}

} // namespace

void IEShowImageWindow(TIEBitmap* Bitmap, const std::string& Caption, bool AutoShrink, bool AutoStretch,
                       int32_t Height, int32_t Width, bool Maximized) {
  TIEGlobalSettings* settings = IEGlobalSettings();
  std::unique_ptr<TVevozAdVect> view = TVevozAdVect::CreateInternal();
  view->SetBackground(settings->PreviewImageBackgroundColor());
  view->SetBackgroundStyle(settings->PreviewImageBackgroundStyle());
  view->SetEnableAlphaChannel(true);
  view->SetCenter(true);
  view->SetAutoShrink(AutoShrink);
  view->SetAutoStretch(AutoStretch);
  view->SetPopupMenus(TIEViewModes{ievViewing, ievEditing, ievLayerEditing, ievSelection, ievLayerSelection});
  view->SetZoomFilter(settings->DefaultPreviewsZoomFilter());
  if (Bitmap) view->IEBitmap()->Assign(Bitmap);
  view->Update();

  TIEControlForm form;
  form.SetName("FM1");
  form.SetCaption(windowCaption(Bitmap, Caption));
  form.SetToolWindow(true);
  form.SetKeyPreview(true);
  form.OnKeyPress = [settings](TObject* Sender, char& Key) { settings->GenericFormKeyPressEvent(Sender, Key); };
  form.SetControl(view.get(), "IEV");
  const TRect work = TIEControlForm::ScreenWorkArea();
  const int32_t bw = Bitmap ? Bitmap->Width() : 0, bh = Bitmap ? Bitmap->Height() : 0;
  sizeSide(form, true, Width, bw, settings->BorderX(), work.Right - work.Left);
  sizeSide(form, false, Height, bh, settings->BorderY(), work.Bottom - work.Top);
  form.CenterOnScreen();
  if (Maximized) form.SetMaximized(true);
  form.ShowModal();
  // The unique_ptr still owns the view, so the form must let go of its bare pointer before both go
  // out of scope.
  form.SetControl(nullptr, "");
}
