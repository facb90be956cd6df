// Files dragged over a window from another program, before they are dropped. SDL2 reports
// only the drop itself; the X drag-and-drop messages (enter, position, leave) reach the
// program as raw X events, and the dragged file list is asked of the drag's source while the
// drag is on, so a window can tell what hovers over it (an image over the Reference panel).
//
// The file list is asked for on a small window of our own: SDL reads every answer that
// arrives on its windows as the drop itself.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

union _XEvent;
struct _XDisplay;

namespace quoril {

struct UriListLimits {
  std::size_t max_bytes = std::size_t{1} << 20;
  std::size_t max_paths = 1024;
  std::size_t max_path_bytes = 4096;
};

// The local file paths of a text/uri-list: "file:" URIs on this machine (no host or
// "localhost"), percent-decoded; comment lines and other schemes are skipped. A list, an
// entry or a path beyond the limits, a bad escape or a NUL in a path fails with the reason.
std::expected<std::vector<std::string>, std::string> local_paths_of_uri_list(std::string_view list,
                                                                             const UriListLimits& limits = {});

// What a drag changes for the window under it.
struct DragHover {
  enum class Kind { Hovered, Cancelled };
  Kind kind = Kind::Hovered;
  unsigned long x_window = 0;      // the X window the drag is over
  std::vector<std::string> paths;  // Hovered: the dragged files
  int root_x = 0, root_y = 0;      // Hovered: the pointer on the screen, as the drag last told it
};

class XdndHover {
 public:
  XdndHover() = default;
  XdndHover(const XdndHover&) = delete;
  XdndHover& operator=(const XdndHover&) = delete;
  ~XdndHover();

  // One raw X event of the display. A drag over a window yields Hovered (the file list) on
  // every position update once the list has arrived, and Cancelled when it leaves without a
  // drop; a drop ends it quietly (the drop itself comes through SDL).
  std::vector<DragHover> on_x_event(const _XEvent& event);

  // Destroys the helper window; call while the display is still open.
  void release();

 private:
  struct Atoms;
  bool prepare(_XDisplay* display);
  void reset();

  _XDisplay* display_ = nullptr;
  Atoms* atoms_ = nullptr;
  unsigned long helper_ = 0;  // where the file list is delivered
  unsigned long target_ = 0;  // the window under the drag; 0 while none
  int root_x_ = 0, root_y_ = 0;
  bool requested_ = false;
  bool arrived_ = false;
  std::vector<std::string> paths_;
};

}  // namespace quoril
