#include "platform/xdnd_hover.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fmt/format.h>

#include <unistd.h>

#include <optional>

namespace quoril {

namespace {

std::optional<int> hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::nullopt;
}

bool starts_with_no_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
    if (c != prefix[i]) return false;
  }
  return true;
}

std::string this_host_name() {
  char name[256] = {};
  if (gethostname(name, sizeof(name) - 1) != 0) return {};
  return name;
}

// The path part of a "file:" URI on this machine; none for another host.
std::optional<std::string_view> local_path_part(std::string_view uri) {
  std::string_view rest = uri.substr(5);  // after "file:"
  if (!rest.starts_with("//")) return rest.starts_with('/') ? std::optional(rest) : std::nullopt;
  rest.remove_prefix(2);
  const auto slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view host = rest.substr(0, slash);
  if (!host.empty() && !(host.size() == 9 && starts_with_no_case(host, "localhost")) && host != this_host_name())
    return std::nullopt;
  return rest.substr(slash);
}

}  // namespace

std::expected<std::vector<std::string>, std::string> local_paths_of_uri_list(std::string_view list,
                                                                             const UriListLimits& limits) {
  if (list.size() > limits.max_bytes)
    return std::unexpected(fmt::format("the dragged file list is larger than {} bytes", limits.max_bytes));
  std::vector<std::string> paths;
  while (!list.empty()) {
    const auto end = list.find('\n');
    std::string_view line = list.substr(0, end);
    list = end == std::string_view::npos ? std::string_view{} : list.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty() || line.starts_with('#') || !starts_with_no_case(line, "file:")) continue;
    const auto part = local_path_part(line);
    if (!part) continue;
    if (paths.size() == limits.max_paths)
      return std::unexpected(fmt::format("more than {} files are dragged", limits.max_paths));
    std::string path;
    for (std::size_t i = 0; i < part->size(); ++i) {
      char c = (*part)[i];
      if (c == '%') {
        const auto hi = i + 2 < part->size() ? hex_digit((*part)[i + 1]) : std::nullopt;
        const auto lo = i + 2 < part->size() ? hex_digit((*part)[i + 2]) : std::nullopt;
        if (!hi || !lo) return std::unexpected(std::string("a dragged file name has a broken % escape"));
        c = static_cast<char>(*hi * 16 + *lo);
        i += 2;
      }
      if (c == '\0') return std::unexpected(std::string("a dragged file name holds a NUL byte"));
      if (path.size() == limits.max_path_bytes)
        return std::unexpected(fmt::format("a dragged file name is longer than {} bytes", limits.max_path_bytes));
      path.push_back(c);
    }
    paths.push_back(std::move(path));
  }
  return paths;
}

struct XdndHover::Atoms {
  Atom enter, position, leave, drop, selection, uri_list, property;
};

XdndHover::~XdndHover() { delete atoms_; }

void XdndHover::release() {
  if (display_ && helper_) XDestroyWindow(display_, helper_);
  helper_ = 0;
  display_ = nullptr;
  reset();
}

void XdndHover::reset() {
  target_ = 0;
  requested_ = arrived_ = false;
  paths_.clear();
}

bool XdndHover::prepare(Display* display) {
  if (display_ == display && atoms_) return true;
  if (display_ || display == nullptr) return false;  // one display for the program's life
  display_ = display;
  atoms_ = new Atoms{XInternAtom(display, "XdndEnter", False),     XInternAtom(display, "XdndPosition", False),
                     XInternAtom(display, "XdndLeave", False),     XInternAtom(display, "XdndDrop", False),
                     XInternAtom(display, "XdndSelection", False), XInternAtom(display, "text/uri-list", False),
                     XInternAtom(display, "QUORIL_DRAGGED_FILES", False)};
  helper_ = XCreateSimpleWindow(display, DefaultRootWindow(display), -10, -10, 1, 1, 0, 0, 0);
  return true;
}

std::vector<DragHover> XdndHover::on_x_event(const XEvent& event) {
  std::vector<DragHover> out;
  if (event.type == ClientMessage) {
    const XClientMessageEvent& m = event.xclient;
    if (!prepare(m.display) || m.format != 32) return out;
    const Atom kind = m.message_type;
    if (kind == atoms_->enter) {
      reset();
      target_ = m.window;
    } else if (kind == atoms_->position && m.window == target_) {
      root_x_ = static_cast<int>((static_cast<unsigned long>(m.data.l[2]) >> 16) & 0xFFFF);
      root_y_ = static_cast<int>(static_cast<unsigned long>(m.data.l[2]) & 0xFFFF);
      if (!requested_) {
        // Asked at the position's time stamp, as the protocol wants; the answer comes as a
        // SelectionNotify on the helper window.
        XConvertSelection(display_, atoms_->selection, atoms_->uri_list, atoms_->property, helper_,
                          static_cast<Time>(m.data.l[3]));
        XFlush(display_);
        requested_ = true;
      }
      if (arrived_ && !paths_.empty()) out.push_back(DragHover{DragHover::Kind::Hovered, target_, paths_, root_x_, root_y_});
    } else if (kind == atoms_->leave && m.window == target_) {
      if (arrived_ && !paths_.empty()) out.push_back(DragHover{DragHover::Kind::Cancelled, target_, {}, 0, 0});
      reset();
    } else if (kind == atoms_->drop && m.window == target_) {
      reset();
    }
    return out;
  }
  if (event.type != SelectionNotify || !atoms_ || event.xselection.display != display_ ||
      event.xselection.requestor != helper_ || !requested_ || arrived_)
    return out;
  arrived_ = true;
  if (event.xselection.property == None) return out;  // the source has no file list
  const UriListLimits limits;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const int read = XGetWindowProperty(display_, helper_, atoms_->property, 0, static_cast<long>(limits.max_bytes / 4),
                                      True, AnyPropertyType, &type, &format, &count, &after, &data);
  if (read == Success && data && format == 8 && after == 0) {
    auto paths = local_paths_of_uri_list(std::string_view(reinterpret_cast<const char*>(data), count), limits);
    if (paths) paths_ = std::move(*paths);
  }
  if (data) XFree(data);
  if (after != 0) XDeleteProperty(display_, helper_, atoms_->property);
  if (target_ && !paths_.empty()) out.push_back(DragHover{DragHover::Kind::Hovered, target_, paths_, root_x_, root_y_});
  return out;
}

}  // namespace quoril
