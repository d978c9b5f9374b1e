/*
 * Lists and captures top-level X11 windows over its own xcb connection, opened for each call on
 * the display the environment names and closed on return. windows takes the window manager's
 * client list, or the root's children when there is none, and fills one TopWindow per window from
 * its attributes, geometry, root position, _NET_WM_PID, /proc and title. capture prefers
 * Composite, which redirects the window off screen so covered parts repaint into a pixmap, and
 * otherwise reads what the screen shows. Both answer empty unless Qt runs on the xcb platform.
 */
#include "platform/windows/X11TopLevelWindows.h"

#include "core/Log.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <unistd.h>
#include <chrono>
#include <thread>
#include <xcb/composite.h>
#include <xcb/xcb.h>

namespace {
// How long capture blocks the calling thread after redirecting, before reading the pixmap.
constexpr std::chrono::milliseconds repaintWait{300};

// Owns one xcb reply, which is malloc'd, and frees it with free; a null reply is allowed.
template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;
template <typename T>
Reply<T> reply(T* r) {
  return Reply<T>(r, &std::free);
}

struct Connection {
  xcb_connection_t* c = nullptr;
  xcb_window_t root = XCB_WINDOW_NONE;
  Connection() {
    // xcb_connect returns a connection object even on failure, which the destructor still
    // disconnects; root then stays NONE, so ok() is false.
    c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) return;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (screen) root = screen->root;
  }
  ~Connection() {
    if (c) xcb_disconnect(c);
  }
  bool ok() const { return c && !xcb_connection_has_error(c) && root != XCB_WINDOW_NONE; }

  xcb_atom_t atom(const char* name) const {
    // only_if_exists: an unknown name gives XCB_ATOM_NONE.
    auto r = reply(xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, static_cast<uint16_t>(std::strlen(name)), name),
                                         nullptr));
    return r ? r->atom : XCB_ATOM_NONE;
  }
  // A property's raw value, or nothing when it is missing.
  std::optional<QByteArray> property(xcb_window_t w, xcb_atom_t name, xcb_atom_t type, int format) const {
    if (name == XCB_ATOM_NONE) return std::nullopt;
    // Asks for up to 1 << 16 32-bit units (256 KiB) from offset 0.
    auto r = reply(xcb_get_property_reply(c, xcb_get_property(c, 0, w, name, type, 0, 1 << 16), nullptr));
    // A missing property comes back with type NONE; a value of another format is treated as
    // missing.
    if (!r || r->type == XCB_ATOM_NONE || r->format != format) return std::nullopt;
    return QByteArray(static_cast<const char*>(xcb_get_property_value(r.get())), xcb_get_property_value_length(r.get()));
  }
  std::vector<uint32_t> ids(xcb_window_t w, xcb_atom_t name, xcb_atom_t type) const {
    std::vector<uint32_t> out;
    if (auto bytes = property(w, name, type, 32)) {
      // Whole 32-bit values only: e.g. 10 bytes give 2 ids and the last 2 bytes are dropped.
      out.resize(static_cast<size_t>(bytes->size()) / 4);
      std::memcpy(out.data(), bytes->constData(), out.size() * 4);
    }
    return out;
  }
};

QString binaryOf(pid_t pid) {
  if (pid <= 0) return {};
  // The executable's file name from /proc; when the link cannot be read, as for another user's
  // process, the process's comm name, trimmed of its newline.
  const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
  if (!exe.isEmpty()) return QFileInfo(exe).fileName();
  QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
  if (comm.open(QIODevice::ReadOnly)) return QString::fromUtf8(comm.readAll()).trimmed();
  return {};
}

std::vector<xcb_window_t> topLevels(const Connection& x) {
  // A window manager lists the client windows it manages; a bare X server
  // has none, and its top-level windows are the root's children.
  std::vector<xcb_window_t> list = x.ids(x.root, x.atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW);
  if (!list.empty()) return list;
  auto tree = reply(xcb_query_tree_reply(x.c, xcb_query_tree(x.c, x.root), nullptr));
  if (!tree) return list;
  const xcb_window_t* kids = xcb_query_tree_children(tree.get());
  list.assign(kids, kids + xcb_query_tree_children_length(tree.get()));
  return list;
}

QString titleOf(const Connection& x, xcb_window_t w) {
  // UTF-8 _NET_WM_NAME first, then Latin-1 WM_NAME, else empty.
  if (auto utf8 = x.property(w, x.atom("_NET_WM_NAME"), x.atom("UTF8_STRING"), 8)) return QString::fromUtf8(*utf8);
  if (auto latin = x.property(w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8)) return QString::fromLatin1(*latin);
  return {};
}

bool isNormalType(const Connection& x, xcb_window_t w, bool overrideRedirect) {
  // Override-redirect windows, such as menus and tooltips, are never normal.
  if (overrideRedirect) return false;
  const std::vector<uint32_t> types = x.ids(w, x.atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM);
  // A window with no type property counts as normal.
  if (types.empty()) return true;
  const xcb_atom_t normal = x.atom("_NET_WM_WINDOW_TYPE_NORMAL");
  // Normal when any listed type is NORMAL, e.g. a list holding DIALOG and NORMAL.
  return std::find(types.begin(), types.end(), normal) != types.end();
}
}  // namespace

bool X11TopLevelWindows::available() const {
  // Decided by Qt's platform name, not by trying a display; the notice is logged once.
  if (QGuiApplication::platformName() == QLatin1String("xcb")) return true;
  if (!notAvailableLogged_.exchange(true))
    NSLog("Quillon: the window list is not available here (no X11 display); the call window is not read");
  return false;
}

std::vector<TopWindow> X11TopLevelWindows::windows() const {
  std::vector<TopWindow> out;
  if (!available()) return out;
  Connection x;
  if (!x.ok()) return out;
  // Looked up once for every window.
  const xcb_atom_t pidAtom = x.atom("_NET_WM_PID");
  for (xcb_window_t w : topLevels(x)) {
    auto attrs = reply(xcb_get_window_attributes_reply(x.c, xcb_get_window_attributes(x.c, w), nullptr));
    auto geo = reply(xcb_get_geometry_reply(x.c, xcb_get_geometry(x.c, w), nullptr));
    // The root position of the window's top-left corner.
    auto at = reply(xcb_translate_coordinates_reply(x.c, xcb_translate_coordinates(x.c, w, x.root, 0, 0), nullptr));
    if (!attrs || !geo || !at) continue;  // gone meanwhile
    TopWindow t;
    t.id = w;
    const std::vector<uint32_t> pid = x.ids(w, pidAtom, XCB_ATOM_CARDINAL);
    t.pid = pid.empty() ? 0 : static_cast<pid_t>(pid.front());
    // Windows of this process are left out.
    if (t.pid == ::getpid()) continue;
    t.binary = binaryOf(t.pid);
    t.title = titleOf(x, w);
    t.frame = QRect(at->dst_x, at->dst_y, geo->width, geo->height);
    // Viewable: the window and all its ancestors are mapped.
    t.viewable = attrs->map_state == XCB_MAP_STATE_VIEWABLE;
    // Input-only windows are never normal.
    t.normal = attrs->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT && isNormalType(x, w, attrs->override_redirect);
    out.push_back(t);
  }
  return out;
}

namespace {
// The pixels of a drawable as a picture; null for depths other than 24 and 32.
QImage pixelsOf(const Connection& x, xcb_drawable_t drawable, uint16_t width, uint16_t height) {
  auto img = reply(xcb_get_image_reply(
      x.c, xcb_get_image(x.c, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, 0, 0, width, height, ~0u), nullptr));
  // 24- and 32-bit visuals hold one pixel in 32 bits; other depths are not read.
  if (!img || (img->depth != 24 && img->depth != 32)) return {};
  const int bytes = xcb_get_image_data_length(img.get());
  // E.g. 800 × 600 needs at least 1,920,000 bytes.
  if (bytes < width * height * 4) return {};
  // The stride comes from the reply; copy() is needed because the pixels belong to the reply,
  // freed on return. Format_RGB32 ignores the top byte, so a 32-bit window's alpha is dropped.
  return QImage(xcb_get_image_data(img.get()), width, height, bytes / height, QImage::Format_RGB32).copy();
}

bool hasComposite(const Connection& x) {
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(x.c, &xcb_composite_id);
  if (!ext || !ext->present) return false;
  // Asks for version 0.2, which naming a window's pixmap needs; any 1.x or later also passes.
  auto version = reply(xcb_composite_query_version_reply(x.c, xcb_composite_query_version(x.c, 0, 2), nullptr));
  return version && (version->major_version > 0 || version->minor_version >= 2);
}

// The window's own contents, also where other windows cover it: redirected
// off screen (which needs no compositing manager), the window repaints what
// was covered into its own pixmap. Null when the window cannot be redirected.
QImage ownContents(const Connection& x, xcb_window_t id, uint16_t width, uint16_t height) {
  // Checked: any error, for example a window that is gone, gives a null picture.
  if (xcb_request_check(x.c, xcb_composite_redirect_window_checked(x.c, id, XCB_COMPOSITE_REDIRECT_AUTOMATIC)))
    return {};
  // The parts that were covered reach the pixmap once the window has answered
  // their exposure; an application does that within a few frames.
  std::this_thread::sleep_for(repaintWait);
  const xcb_pixmap_t pixmap = xcb_generate_id(x.c);
  QImage picture;
  if (!xcb_request_check(x.c, xcb_composite_name_window_pixmap_checked(x.c, id, pixmap))) {
    picture = pixelsOf(x, pixmap, width, height);
    // The pixmap is freed only when naming it succeeded.
    xcb_free_pixmap(x.c, pixmap);
  }
  // Unredirected even when reading failed, and flushed because no reply is awaited.
  xcb_composite_unredirect_window(x.c, id, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
  xcb_flush(x.c);
  return picture;
}
}  // namespace

QImage X11TopLevelWindows::capture(uint32_t id, const QSize& size) const {
  // An empty target size gives a null picture.
  if (!available() || size.isEmpty()) return {};
  Connection x;
  if (!x.ok()) return {};
  auto geo = reply(xcb_get_geometry_reply(x.c, xcb_get_geometry(x.c, id), nullptr));
  // A gone or zero-sized window gives a null picture.
  if (!geo || geo->width == 0 || geo->height == 0) return {};
  QImage raw;
  if (hasComposite(x)) raw = ownContents(x, id, geo->width, geo->height);
  else if (!noCompositeLogged_.exchange(true))
    NSLog("Quillon: the X server has no Composite extension; a covered call window is read as the screen shows it");
  // Without Composite, what the screen shows of the window.
  if (raw.isNull()) raw = pixelsOf(x, id, geo->width, geo->height);
  if (raw.isNull()) return {};
  // Stretched to exactly `size`: e.g. 1600 × 900 into 320 × 240 does not keep its shape.
  return raw.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}
