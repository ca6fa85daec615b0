/*
 * Copies pixels off the screen through Qt and asks the X server about windows over the
 * application's own xcb connection. The pixel functions hand back packed blue, green, red rows,
 * black where no image data came in. The window functions start from XConnection and give up when
 * it is null. An id from IEForegroundWindow can go to IEWindowPlace for its areas and to
 * IEGrabWindowRect for its pixels. No state is kept between calls, and a window can vanish between
 * two requests, so replies are tested for null before they are used.
 */
#include "platform/gui/screen_capture.h"

#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// The cast fails for a plain QCoreApplication as well as for no application; QScreen and QCursor
// need the GUI one.
bool HaveDisplay() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }

// QImage rows to blue, green, red rows of W x H (what the image lacks stays black).
void ToBGR(const QImage& Image, int32_t W, int32_t H, std::vector<uint8_t>& BGR) {
  BGR.assign(size_t(W) * size_t(H) * 3, 0);
  // RGB888 fixes the byte order to red, green, blue whatever the source format, so the loop below
  // only has to swap the outer two.
  const QImage img = Image.convertToFormat(QImage::Format_RGB888);
  const int32_t cw = std::min(img.width(), W), ch = std::min(img.height(), H);
  for (int32_t y = 0; y < ch; ++y) {
    const uchar* src = img.constScanLine(y);
    // QImage pads its rows to a multiple of four bytes while BGR is packed: at W = 5 a row takes
    // 16 bytes there and 15 here, so both row starts are worked out anew for each y.
    uint8_t* dst = &BGR[size_t(y) * size_t(W) * 3];
    for (int32_t x = 0; x < cw; ++x) {
      dst[x * 3] = src[x * 3 + 2];
      dst[x * 3 + 1] = src[x * 3 + 1];
      dst[x * 3 + 2] = src[x * 3];
    }
  }
}

// The X connection of the application; null on other windowing systems.
xcb_connection_t* XConnection() {
  // Must come first: qGuiApp is an unchecked cast of the application object.
  if (!HaveDisplay()) return nullptr;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 ? x11->connection() : nullptr;
}

// xcb allocates replies with malloc and leaves freeing them to the caller; this owner does it on
// every return path.
template <class T>
using TReply = std::unique_ptr<T, decltype(&std::free)>;
template <class T>
TReply<T> Reply(T* R) {
  return TReply<T>(R, &std::free);
}

xcb_atom_t Atom(xcb_connection_t* C, const char* Name) {
  // The 1 means "only if it exists": a name nobody has registered with the server gives
  // XCB_ATOM_NONE instead of a new atom.
  auto r = Reply(xcb_intern_atom_reply(C, xcb_intern_atom(C, 1, uint16_t(std::strlen(Name)), Name), nullptr));
  return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// Up to Max 32-bit values of property Name of W.
std::vector<uint32_t> Property32(xcb_connection_t* C, xcb_window_t W, const char* Name, uint32_t Max) {
  const xcb_atom_t atom = Atom(C, Name);
  if (atom == XCB_ATOM_NONE) return {};
  auto r = Reply(xcb_get_property_reply(C, xcb_get_property(C, 0, W, atom, XCB_GET_PROPERTY_TYPE_ANY, 0, Max),
                                        nullptr));
  // A property that is not set answers with format 0, so it ends here as an empty list too.
  if (!r || r->format != 32) return {};
  const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(r.get()));
  return std::vector<uint32_t>(v, v + std::min<uint32_t>(r->value_len, Max));
}

// W's parent and the root; false when W is no window.
bool ParentOf(xcb_connection_t* C, xcb_window_t W, xcb_window_t& Parent, xcb_window_t& Root) {
  auto r = Reply(xcb_query_tree_reply(C, xcb_query_tree(C, W), nullptr));
  if (!r) return false;
  Parent = r->parent;
  Root = r->root;
  return true;
}

// The ancestor of W just below the root (W itself when it is a top-level window).
xcb_window_t TopLevel(xcb_connection_t* C, xcb_window_t W) {
  // Climbs one parent per round. For a client C in a frame F, the first round moves to F, the
  // second finds F's parent is the root and returns F. The limit keeps the walk finite; running
  // into it gives 0, like a lost window.
  for (int depth = 0; depth < 64; ++depth) {
    xcb_window_t parent = 0, root = 0;
    if (!ParentOf(C, W, parent, root)) return 0;
    if (parent == root || parent == XCB_WINDOW_NONE) return W;
    W = parent;
  }
  return 0;
}

// W's area on the desktop; false when W is no window.
bool AreaOf(xcb_connection_t* C, xcb_window_t W, TRect& R) {
  auto g = Reply(xcb_get_geometry_reply(C, xcb_get_geometry(C, W), nullptr));
  if (!g) return false;
  // The geometry reply places a window relative to its parent, so the desktop position comes from
  // translating its own (0, 0) to the root. An origin at (100, 50) with 640 x 480 gives right 740
  // and bottom 530.
  auto t = Reply(xcb_translate_coordinates_reply(C, xcb_translate_coordinates(C, W, g->root, 0, 0), nullptr));
  if (!t) return false;
  R = TRect{t->dst_x, t->dst_y, t->dst_x + g->width, t->dst_y + g->height};
  return true;
}

// The arrow: '#' outline (black), '.' fill (white), rows from the tip down.
const char* const kArrow[] = {
    "#",           "##",          "#.#",         "#..#",        "#...#",       "#....#",      "#.....#",
    "#......#",    "#.......#",   "#........#",  "#.........#", "#......#####", "#...#..#",    "#..##..#",
    "#.#  #..#",   "##   #..#",   "#     #..#",  "      #..#",  "       ##",
};

} // namespace

bool IEGrabScreenRect(const TRect& R, std::vector<uint8_t>& BGR) {
  const int32_t w = R.Right - R.Left, h = R.Bottom - R.Top;
  if (!HaveDisplay() || w <= 0 || h <= 0) return false;
  BGR.assign(size_t(w) * size_t(h) * 3, 0);
  const QRect want(R.Left, R.Top, w, h);
  bool any = false;
  for (QScreen* s : QGuiApplication::screens()) {
    const QRect part = want.intersected(s->geometry());
    if (part.isEmpty()) continue;
    // grabWindow counts from the screen's own corner, BGR from R's. With R.Left 1900 and a screen
    // starting at 1920, at.x() is 0 and the part lands 20 columns into each row.
    const QPoint at = part.topLeft() - s->geometry().topLeft();
    QImage img = s->grabWindow(0, at.x(), at.y(), part.width(), part.height()).toImage();
    if (img.isNull()) continue;
    img = img.convertToFormat(QImage::Format_RGB888);
    const int32_t cw = std::min(img.width(), part.width()), ch = std::min(img.height(), part.height());
    for (int32_t y = 0; y < ch; ++y) {
      const uchar* src = img.constScanLine(y);
      uint8_t* dst = &BGR[(size_t(part.top() - R.Top + y) * size_t(w) + size_t(part.left() - R.Left)) * 3];
      for (int32_t x = 0; x < cw; ++x) {
        dst[x * 3] = src[x * 3 + 2];
        dst[x * 3 + 1] = src[x * 3 + 1];
        dst[x * 3 + 2] = src[x * 3];
      }
    }
    any = true;
  }
  // False when no screen yielded an image; BGR has its full size and is black by then.
  return any;
}

bool IEPointerPos(TPoint& P) {
  if (!HaveDisplay()) return false;
  const QPoint p = QCursor::pos();
  P = TPoint{p.x(), p.y()};
  return true;
}

void IEDrawArrowPointer(std::vector<uint8_t>& BGR, int32_t Width, int32_t Height, int32_t X, int32_t Y) {
  int32_t row = 0;
  for (const char* line : kArrow) {
    // The row counter advances before the clipping test, so lines cut off above still count: with
    // Y = -2 the third line of the arrow lands on row 0.
    const int32_t y = Y + row++;
    if (y < 0 || y >= Height) continue;
    for (int32_t i = 0; line[i]; ++i) {
      const int32_t x = X + i;
      if (x < 0 || x >= Width || line[i] == ' ') continue;
      const uint8_t v = line[i] == '#' ? 0 : 255;
      std::memset(&BGR[(size_t(y) * size_t(Width) + size_t(x)) * 3], v, 3);
    }
  }
}

bool IEDesktopWindowsAvailable(std::string& Why) {
  if (XConnection()) return true;
  Why = HaveDisplay() ? "Windows of other programs are not available on this desktop" : "No display";
  return false;
}

uintptr_t IEForegroundWindow() {
  xcb_connection_t* c = XConnection();
  if (!c) return 0;
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  const std::vector<uint32_t> active = Property32(c, root, "_NET_ACTIVE_WINDOW", 1);
  // A None entry means that no window is active; the input focus is then asked instead.
  if (!active.empty() && active[0] != XCB_WINDOW_NONE) return active[0];
  // No window manager says which: the top-level window of the input focus.
  auto focus = Reply(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  // PointerRoot is a focus mode, not a window id, and the root is no program's window.
  if (!focus || focus->focus == XCB_WINDOW_NONE || focus->focus == XCB_INPUT_FOCUS_POINTER_ROOT ||
      focus->focus == root)
    return 0;
  // The focus may sit on a child window deep inside a program, hence the climb.
  return TopLevel(c, focus->focus);
}

bool IEWindowPlace(uintptr_t Window, TIEWindowPlace& Place) {
  xcb_connection_t* c = XConnection();
  // X window ids have 32 bits; a larger value would be cut down to the id of some other window.
  if (!c || Window == 0 || Window > UINT32_MAX) return false;
  const auto w = xcb_window_t(Window);
  auto attributes = Reply(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr));
  // Viewable means that the window and all its ancestors are mapped. Place is still untouched if
  // this fails; a later failure leaves it partly filled.
  if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) return false;
  Place = TIEWindowPlace();
  if (!AreaOf(c, w, Place.Client)) return false;
  Place.FrameId = TopLevel(c, w);
  if (Place.FrameId == 0 || !AreaOf(c, xcb_window_t(Place.FrameId), Place.Window)) return false;
  // The program's own top-level window: the one the window manager marks (WM_STATE) on the way
  // up, else the top-level window itself (no window manager).
  const xcb_atom_t wmState = Atom(c, "WM_STATE");
  xcb_window_t managed = xcb_window_t(Place.FrameId);
  for (xcb_window_t at = w; wmState != XCB_ATOM_NONE;) {
    // Asks for zero bytes of the value: the reply's type alone tells whether the property is set.
    auto r = Reply(xcb_get_property_reply(c, xcb_get_property(c, 0, at, wmState, XCB_GET_PROPERTY_TYPE_ANY, 0, 0),
                                          nullptr));
    if (r && r->type != XCB_ATOM_NONE) {
      managed = at;
      break;
    }
    xcb_window_t parent = 0, root = 0;
    // The frame is the last window tested; above it there is only the root.
    if (at == Place.FrameId || !ParentOf(c, at, parent, root)) break;
    at = parent;
  }
  TRect inner = Place.Window;
  if (managed != Place.FrameId) {
    // On failure AreaOf leaves inner as it was, equal to the frame, and both borders come out 0.
    AreaOf(c, managed, inner);
  } else {
    // A frame the window manager draws without reparenting: the extents it tells.
    const std::vector<uint32_t> e = Property32(c, managed, "_NET_FRAME_EXTENTS", 4); // left, right, top, bottom
    if (e.size() == 4) {
      // With the inner window at (100, 100) and extents 4, 4, 30, 4, Window starts at (96, 70),
      // FrameAt is (-4, -30), and both borders below become 4.
      Place.Window = TRect{inner.Left - int32_t(e[0]), inner.Top - int32_t(e[2]), inner.Right + int32_t(e[1]),
                           inner.Bottom + int32_t(e[3])};
      Place.FrameAt = TPoint{-int32_t(e[0]), -int32_t(e[2])};
    }
  }
  Place.BorderX = inner.Left - Place.Window.Left;
  Place.BorderY = Place.Window.Bottom - inner.Bottom;
  const xcb_atom_t vert = Atom(c, "_NET_WM_STATE_MAXIMIZED_VERT"), horz = Atom(c, "_NET_WM_STATE_MAXIMIZED_HORZ");
  // Being maximized in one direction is enough. The None test matters because vert and horz are
  // None themselves when the atoms do not exist.
  for (uint32_t state : Property32(c, managed, "_NET_WM_STATE", 32))
    if (state != XCB_ATOM_NONE && (state == vert || state == horz)) Place.Maximized = true;
  return true;
}

bool IEGrabWindowRect(uintptr_t Window, int32_t X, int32_t Y, int32_t W, int32_t H, std::vector<uint8_t>& BGR) {
  if (!XConnection() || W <= 0 || H <= 0) return false;
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return false;
  const QImage img = screen->grabWindow(WId(Window), X, Y, W, H).toImage();
  if (img.isNull()) return false;
  // BGR is written only once the grab has succeeded, so a false return leaves the caller's buffer
  // alone.
  ToBGR(img, W, H, BGR);
  return true;
}
