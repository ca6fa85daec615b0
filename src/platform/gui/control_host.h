#pragma once
// TIEControlHost: the one Qt widget that shows any TCustomControl. It paints the control's window
// surface, forwards mouse, wheel (one notch per 120), keys (as virtual-key codes with the shift
// state), focus, size, context menus and file drops, mirrors the control's two scroll bars both
// ways, shows its cursor and its hover toolbar. It polls nothing: the control tells it of every
// change (TCustomControl::SetHostListener) and it syncs once from the event loop for all the
// changes made meanwhile. Exceptions the control raises never unwind through Qt: they are
// reported through OnError (or the log), and so are those of the control's queued messages.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QWidget;
class TCustomControl;

class TIEControlHost {
public:
  // Control is not owned and must outlive the host.
  explicit TIEControlHost(TCustomControl* Control, QWidget* Parent = nullptr);
  ~TIEControlHost();
  TIEControlHost(const TIEControlHost&) = delete;
  TIEControlHost& operator=(const TIEControlHost&) = delete;

  // The whole widget (the control's area and its scroll bars).
  QWidget* Widget() const;
  // The control's area: its surface shows here and its input arrives here.
  QWidget* Viewport() const;
  // The scroll bars (0 horizontal, 1 vertical), for tests and styling.
  QWidget* ScrollBarWidget(int Bar) const;
  // The control's hover toolbar (a QToolBar over the viewport), null while it has none.
  QWidget* HoverToolbarWidget() const;
  // Mirrors the scroll bars and cursor and repaints what the control invalidated or painted (the
  // host does this after every event and when the control tells it of a change).
  void Sync();
  TCustomControl* Control() const;

  std::function<void(const std::string& Message)> OnError;
  const std::string& LastError() const;

  struct TImpl;

private:
  std::unique_ptr<TImpl> fImpl;
};

// The virtual-key code of a Qt key (Qt::Key value), 0 when there is none.
uint16_t IEQtKeyToVirtualKey(int QtKey);
