// Finding a program's windows on an X display: the process a window belongs to, and a walk of
// the window tree in the order xdotool searches it. Includes Xlib, whose macros clash with
// GoogleTest's names: include it after other headers. Callers set an error handler, since a
// window can go between listing the tree and reading it.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#if __has_include("xlib_macros_on.h")
#include "xlib_macros_on.h"  // in a batch, a file before this one had the X macros undefined
#endif

namespace quoril::test {

// The process a window belongs to, as its toolkit tells (_NET_WM_PID); -1 when it does not.
inline long window_pid(Display* d, Window w) {
  Atom type;
  int format;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  long pid = -1;
  const Atom net_wm_pid = XInternAtom(d, "_NET_WM_PID", False);
  if (XGetWindowProperty(d, w, net_wm_pid, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
          Success &&
      data && count == 1 && format == 32)
    pid = *reinterpret_cast<long*>(data);
  if (data) XFree(data);
  return pid;
}

// The first viewable window at or under `w` that belongs to `pid` and whose title `titled`
// accepts, depth first with children bottom to top; 0 when there is none.
template <class Titled>
Window find_window(Display* d, Window w, pid_t pid, const Titled& titled) {
  // The program's titles are UTF-8 text, which XFetchName does not return.
  XTextProperty name{};
  if (XGetWMName(d, w, &name) && name.value) {
    const std::string text(reinterpret_cast<const char*>(name.value), name.nitems);
    XFree(name.value);
    const bool match = titled(std::string_view(text)) && window_pid(d, w) == pid;
    XWindowAttributes a;
    if (match && XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable) return w;
  }
  Window root, parent, *children = nullptr;
  unsigned n = 0;
  Window found = 0;
  if (XQueryTree(d, w, &root, &parent, &children, &n)) {
    for (unsigned i = 0; i < n && !found; ++i) found = find_window(d, children[i], pid, titled);
    if (children) XFree(children);
  }
  return found;
}

// The mapped window whose title starts with `title` that belongs to this process (tests run
// side by side on one display).
inline Window find_window(Display* d, Window w, const char* title, pid_t pid) {
  return find_window(d, w, pid, [title](std::string_view text) { return text.starts_with(title); });
}

}  // namespace quoril::test
