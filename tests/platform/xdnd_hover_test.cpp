// Files dragged over a window: the uri-list decoding with its limits, and the drag messages
// on a real display (./test.sh starts Xvfb) with this test as the drag's source.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/xdnd_hover.h"

// Last: Xlib's macros (None, Bool, Status) would clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace quoril {
namespace {

TEST(UriList, LocalFilePathsAndLimits) {
  const auto paths = local_paths_of_uri_list(
      "# a comment\r\nfile:///home/ann/My%20Pictures/cat.png\r\nhttp://example.com/x.png\r\n"
      "file://localhost/tmp/a.jpg\r\nfile://elsewhere.example/tmp/b.jpg\r\nfile:/tmp/c%C3%A9.webp\n\n");
  ASSERT_TRUE(paths);
  EXPECT_EQ(*paths, (std::vector<std::string>{"/home/ann/My Pictures/cat.png", "/tmp/a.jpg", "/tmp/c\xC3\xA9.webp"}));

  struct Case {
    std::string list;
    UriListLimits limits;
    std::string error;
  };
  const Case cases[] = {
      {"file:///a%2", {}, "broken % escape"},
      {"file:///a%zz", {}, "broken % escape"},
      {"file:///a%00b", {}, "NUL"},
      {"file:///a\nfile:///b\nfile:///c", {.max_paths = 2}, "more than 2 files"},
      {"file:///abcdef", {.max_path_bytes = 4}, "longer than 4 bytes"},
      {std::string(70, 'x'), {.max_bytes = 64}, "larger than 64 bytes"},
  };
  for (const Case& c : cases) {
    const auto result = local_paths_of_uri_list(c.list, c.limits);
    ASSERT_FALSE(result) << c.list;
    EXPECT_NE(result.error().find(c.error), std::string::npos) << result.error();
  }
}

// The drag's source: owns the drag selection and answers requests for the file list.
struct DragSource {
  Display* display = XOpenDisplay(nullptr);
  Window source = 0, target = 0;
  std::string uri_list;
  Atom atom(const char* name) const { return XInternAtom(display, name, False); }
  DragSource() {
    if (!display) return;
    source = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
    target = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
    XSetSelectionOwner(display, atom("XdndSelection"), source, CurrentTime);
  }
  ~DragSource() {
    if (display) XCloseDisplay(display);
  }
  XEvent message(const char* kind) const {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.display = display;
    e.xclient.window = target;
    e.xclient.message_type = atom(kind);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(source);
    e.xclient.data.l[1] = 5L << 24;
    return e;
  }
  // Runs the display's events through the hover (answering the source's requests) until
  // the answer to its request has been seen (generous deadline: a loaded machine is slow).
  std::vector<DragHover> pump(XdndHover& hover) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
      while (XPending(display) > 0) {
        XEvent e;
        XNextEvent(display, &e);
        if (e.type == SelectionRequest) answer(e.xselectionrequest);
        auto out = hover.on_x_event(e);
        if (!out.empty() || e.type == SelectionNotify) return out;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return {};
  }
  void answer(const XSelectionRequestEvent& r) {
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = r.requestor;
    reply.xselection.selection = r.selection;
    reply.xselection.target = r.target;
    reply.xselection.time = r.time;
    reply.xselection.property = None;
    if (r.target == atom("text/uri-list") && !uri_list.empty()) {
      XChangeProperty(display, r.requestor, r.property, r.target, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(uri_list.data()), static_cast<int>(uri_list.size()));
      reply.xselection.property = r.property;
    }
    XSendEvent(display, r.requestor, False, 0, &reply);
    XFlush(display);
  }
};

void files_hover_until_the_leave(DragSource& drag) {
  drag.uri_list = "file:///tmp/one.png\r\nfile:///tmp/two%20b.jpg\r\n";
  XdndHover hover;
  EXPECT_TRUE(hover.on_x_event(drag.message("XdndEnter")).empty());
  // The first position asks for the list; its answer reports the files.
  EXPECT_TRUE(hover.on_x_event(drag.message("XdndPosition")).empty());
  auto got = drag.pump(hover);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].kind, DragHover::Kind::Hovered);
  EXPECT_EQ(got[0].x_window, drag.target);
  EXPECT_EQ(got[0].paths, (std::vector<std::string>{"/tmp/one.png", "/tmp/two b.jpg"}));
  // Later positions repeat them without asking again.
  got = hover.on_x_event(drag.message("XdndPosition"));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].paths.size(), 2u);
  got = hover.on_x_event(drag.message("XdndLeave"));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].kind, DragHover::Kind::Cancelled);
  // A message for another window than the drag's is not ours.
  XEvent other = drag.message("XdndPosition");
  other.xclient.window = drag.source;
  EXPECT_TRUE(hover.on_x_event(other).empty());
  hover.release();
}

void text_or_a_drop_reports_nothing(DragSource& drag) {
  drag.uri_list.clear();
  XdndHover hover;
  // Text, not files: the source refuses the list; nothing hovers and the leave is quiet.
  (void)hover.on_x_event(drag.message("XdndEnter"));
  (void)hover.on_x_event(drag.message("XdndPosition"));
  EXPECT_TRUE(drag.pump(hover).empty());
  EXPECT_TRUE(hover.on_x_event(drag.message("XdndPosition")).empty());
  EXPECT_TRUE(hover.on_x_event(drag.message("XdndLeave")).empty());
  // Files dropped: the drop ends the drag without a cancel (the drop comes through SDL).
  drag.uri_list = "file:///tmp/one.png\r\n";
  (void)hover.on_x_event(drag.message("XdndEnter"));
  (void)hover.on_x_event(drag.message("XdndPosition"));
  ASSERT_EQ(drag.pump(hover).size(), 1u);
  EXPECT_TRUE(hover.on_x_event(drag.message("XdndDrop")).empty());
  EXPECT_TRUE(hover.on_x_event(drag.message("XdndLeave")).empty());
  hover.release();
}

// The drag selection is one per display and the tests run side by side on one display, so
// both drags are made by one test, one after the other: a second test's source would answer
// this one's requests.
TEST(XdndHover, FilesHoverUntilTheLeaveWhileTextOrADropReportsNothing) {
  DragSource drag;
  if (!drag.display) GTEST_SKIP() << "no display";
  files_hover_until_the_leave(drag);
  if (::testing::Test::HasFatalFailure()) return;
  text_or_a_drop_reports_nothing(drag);
}

}  // namespace
}  // namespace quoril
