// A part of the window whose pixels were lost (as where another window covered it on an X
// server that keeps no copy), in the real window on a private virtual display: the program,
// which sends the window only what changed between frames, sends it the whole frame again
// when the server asks for the area to be drawn (where frames go whole, there is nothing to
// see, and the test says so). The screen is read back. Set QUORIL_TEST_SHOTS to a folder to keep screenshots.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "app/app_fixture.h"
#include "app/program_window.h"

// Xlib's macros clash with GoogleTest's names: included last.
#include "app/screen_sampler.h"
#include <X11/extensions/Xdamage.h>

namespace quoril {
namespace {

// Over the canvas and the panel left of it, in window pixels.
constexpr std::array<int, 4> kCovered{150, 150, 500, 300};

struct UncoveredWindow : test::ProgramWindow {
  UncoveredWindow() : ProgramWindow("quoril-uncovered-window") {}
  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
  }
};

// The largest part of the window one present wrote, from the Damage extension's raw
// rectangles since the last call: a frame sent whole writes the whole window, one sent in boxes
// only its boxes. -1 without the extension.
struct PresentedAreas {
  Display* display;
  int event_base = 0;
  Damage damage = 0;
  PresentedAreas(Display* d, ::Window w) : display(d) {
    int error_base = 0;
    if (XDamageQueryExtension(d, &event_base, &error_base)) damage = XDamageCreate(d, w, XDamageReportRawRectangles);
    XSync(d, False);
  }
  ~PresentedAreas() {
    if (damage) XDamageDestroy(display, damage);
  }
  PresentedAreas(const PresentedAreas&) = delete;
  PresentedAreas& operator=(const PresentedAreas&) = delete;
  long largest() {
    if (!damage) return -1;
    XSync(display, False);
    long most = 0;
    while (XPending(display)) {
      XEvent e;
      XNextEvent(display, &e);
      if (e.type != event_base + XDamageNotify) continue;
      const auto& notify = reinterpret_cast<const XDamageNotifyEvent&>(e);
      most = std::max(most, long{notify.area.width} * notify.area.height);
    }
    return most;
  }
};

TEST_F(UncoveredWindow, AnAreaToDrawAgainGetsTheWholeFrame) {
  const auto path = folder.path / "page.quoril";
  test::write_solid_document(path, 256, 256, 200, 120, 60);
  test::Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  start_with(path);
  const auto drawn = [](int r, int g, int b) { return r + g + b > 0; };
  const int points = (kCovered[2] / 2) * (kCovered[3] / 2);
  ASSERT_TRUE(test::shows([&] { return test::count_window_points(screen.display, window, kCovered, drawn) > points / 2; },
                          "the interface over the area"));
  const int before = test::count_window_points(screen.display, window, kCovered, drawn);

  // Only where frames go in boxes can the covered area be left as the server had it: a change
  // as small as a menu title's highlight must write less than the window.
  Display* d = screen.display;
  const ::Window target = std::stoul(window);
  XWindowAttributes attributes{};
  ASSERT_TRUE(XGetWindowAttributes(d, target, &attributes));
  const long whole = long{attributes.width} * attributes.height;
  long hovered = 0;
  {
    PresentedAreas presented(d, target);  // let go of while the window is there
    presented.largest();
    for (const auto& at : {test::kLayerMenu, std::array<int, 2>{kCovered[0] + 40, kCovered[1] + 40}}) {
      hover(at[0], at[1]);
      hovered = std::max(hovered, presented.largest());
    }
  }
  if (hovered < 0) GTEST_SKIP() << "needs the Damage extension";
  if (hovered == 0 || hovered >= whole)
    GTEST_SKIP() << "frames go to this window whole (largest write " << hovered << " of " << whole
                 << " pixels), so no part of it is left undrawn";

  // The area's pixels lost, as the X server loses what another window covered where it keeps
  // no copy of it: painted black by another client, and the program told to draw it again.
  GC gc = XCreateGC(d, target, 0, nullptr);
  XSetForeground(d, gc, BlackPixel(d, DefaultScreen(d)));
  XFillRectangle(d, target, gc, kCovered[0], kCovered[1], unsigned(kCovered[2]), unsigned(kCovered[3]));
  XFreeGC(d, gc);
  XSync(d, False);
  XClearArea(d, target, kCovered[0], kCovered[1], unsigned(kCovered[2]), unsigned(kCovered[3]), True);
  XSync(d, False);

  EXPECT_TRUE(test::shows(
      [&] { return test::count_window_points(d, window, kCovered, drawn) >= before; }, "the area drawn again"))
      << "points drawn: " << test::count_window_points(d, window, kCovered, drawn) << " of " << before << " before";
  shot("uncovered");
  EXPECT_EQ(program->terminate(), 0);
}

}  // namespace
}  // namespace quoril
