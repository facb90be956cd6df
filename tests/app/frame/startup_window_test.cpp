// The window as it starts, on a private virtual display: its fonts are baked behind its first
// frame in two steps (the glyphs of the interface's own texts, then all of them), and a
// window left alone still comes to draw every letter it shows. Set QUORIL_TEST_SHOTS to a
// folder to keep screenshots.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/app_fixture.h"
#include "app/program_window.h"
#include "records/doc_file.h"
#include "ui/real_display.h"

// Xlib's macros clash with GoogleTest's names: included last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

namespace quoril {
namespace {

using namespace std::chrono_literals;
using test::Program;
using test::run;

// The window's pixels as the display holds them (empty when it cannot be read).
std::vector<unsigned long> window_pixels(const std::string& display_name, const std::string& window) {
  std::vector<unsigned long> pixels;
  Display* d = XOpenDisplay(display_name.c_str());
  if (!d) return pixels;
  XWindowAttributes a;
  if (XGetWindowAttributes(d, std::stoul(window), &a)) {
    if (XImage* image = XGetImage(d, std::stoul(window), 0, 0, a.width, a.height, AllPlanes, ZPixmap)) {
      for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) pixels.push_back(XGetPixel(image, x, y) & 0xFFFFFF);
      XDestroyImage(image);
    }
  }
  XCloseDisplay(d);
  return pixels;
}

// GTK's connection to the display makes a client leader: a window whose WM_CLIENT_LEADER names
// itself (the program's own windows come from SDL and name none).
bool gtk_client_leader(Display* d, Window w) {
  const Atom leader = XInternAtom(d, "WM_CLIENT_LEADER", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  bool found = false;
  if (XGetWindowProperty(d, w, leader, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
      data) {
    found = type == XA_WINDOW && count == 1 && *reinterpret_cast<const unsigned long*>(data) == w;
    XFree(data);
  }
  return found;
}

// Some of the window's pixels are not black: the program has drawn a frame into it.
bool holds_a_picture(Display* d, Window w) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a) || a.width < 64 || a.height < 64) return false;
  XImage* image = XGetImage(d, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
  if (!image) return false;
  bool drawn = false;
  for (int y = 0; y < a.height && !drawn; y += 4)
    for (int x = 0; x < a.width && !drawn; x += 4) drawn = (XGetPixel(image, x, y) & 0xFFFFFF) != 0;
  XDestroyImage(image);
  return drawn;
}

// What the display saw of a starting program, in the order it came: the windows made before
// its main window first held a picture, and whether one of them was GTK's.
struct StartSeen {
  bool pictured = false;
  bool gtk_before_picture = false;
};

struct StartupWindow : test::ProgramWindow {
  StartupWindow() : ProgramWindow("quoril-startup-window") {}
  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
  }
};

// Home lists a work whose name has letters no interface text has ("Ł", "ź"). Left without
// input from its start, the window shows them as it does once the pointer has passed over it:
// before, the letters stayed the missing-glyph mark until the next input, when the whole
// atlas came after the window had gone idle.
TEST_F(StartupWindow, AWindowLeftAloneDrawsEveryLetterOfTheNamesItShows) {
  const auto work = folder.path / "Łódź.quoril";
  test::write_solid_document(work, 64, 64, 255, 0, 0);
  run(display.name, "xdotool mousemove 1590 990");  // off the window: no input reaches it
  program = std::make_unique<Program>(display.name, std::vector<std::string>{},
                                      std::vector<std::pair<std::string, std::string>>{},
                                      [&work](const std::filesystem::path& dir) {
                                        std::filesystem::create_directories(dir);
                                        std::ofstream(dir / "settings.toml", std::ios::binary)
                                            << "recent_files = [\"" << work.string() << "\"]\n";
                                      });
  window = program->window();
  ASSERT_FALSE(window.empty()) << "the main window never appeared";
  settle();
  std::this_thread::sleep_for(1500ms);
  settle();
  const std::vector<unsigned long> alone = window_pixels(display.name, window);
  shot("startup_left_alone");
  hover(640, 700);
  run(display.name, "xdotool mousemove 1590 990");
  settle();
  std::this_thread::sleep_for(300ms);
  settle();
  const std::vector<unsigned long> touched = window_pixels(display.name, window);
  shot("startup_after_the_pointer");
  ASSERT_FALSE(alone.empty());
  ASSERT_EQ(alone.size(), touched.size());
  std::size_t differing = 0;
  for (std::size_t i = 0; i < alone.size(); ++i) differing += alone[i] != touched[i];
  EXPECT_EQ(differing, 0u) << "pixels the window drew only after input";
  EXPECT_EQ(program->terminate(), 0);
}

// A document given on the command line opens the system clipboard with its first frame (Paste
// asks what it offers), and GTK starting in that frame held the window 70 to 100 ms just as the
// document arrived. GTK is up before the window first draws: the display sees GTK's window
// made before the main window's first picture.
TEST_F(StartupWindow, GtkIsUpBeforeTheFirstFrameWhenADocumentIsGivenToOpen) {
  const auto painting = folder.path / "painting.quoril";
  {
    DocFile doc = test::blank_doc_file(4096, 4096);
    for (std::uint8_t i = 0; i < 4; ++i) {
      LayerData layer;
      layer.id = i;
      layer.name = "Layer " + std::to_string(i + 1);
      layer.tiles.assign(16 * 16, test::solid_tile_blob(200, 40 * i, 30));
      doc.layers.push_back(std::move(layer));
    }
    test::write_doc_file(painting, std::move(doc));
  }
  Display* d = XOpenDisplay(display.name.c_str());
  ASSERT_NE(d, nullptr);
  int damage_event = 0, damage_error = 0;
  ASSERT_TRUE(XDamageQueryExtension(d, &damage_event, &damage_error));
  XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
  XSync(d, False);
  // A window made and gone again (the start's own) is no failure here.
  const auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  program = std::make_unique<Program>(display.name, std::vector<std::string>{painting.string()});
  StartSeen seen;
  std::vector<Window> made;
  Window main_window = 0;
  const auto give_up = std::chrono::steady_clock::now() + 40s;
  while (!seen.pictured && std::chrono::steady_clock::now() < give_up) {
    if (!XPending(d)) {
      std::this_thread::sleep_for(2ms);
      continue;
    }
    XEvent e;
    XNextEvent(d, &e);
    if (e.type == CreateNotify) {
      made.push_back(e.xcreatewindow.window);
    } else if (e.type == MapNotify && !main_window && !e.xmap.override_redirect) {
      XWindowAttributes a;
      if (XGetWindowAttributes(d, e.xmap.window, &a) && a.width >= 400) {
        main_window = e.xmap.window;
        XDamageCreate(d, main_window, XDamageReportNonEmpty);
      }
    } else if (e.type == damage_event + XDamageNotify) {
      XDamageSubtract(d, reinterpret_cast<XDamageNotifyEvent*>(&e)->damage, None, None);
      if (holds_a_picture(d, main_window)) {
        seen.pictured = true;
        for (Window w : made) seen.gtk_before_picture = seen.gtk_before_picture || gtk_client_leader(d, w);
      }
    }
  }
  XCloseDisplay(d);
  XSetErrorHandler(previous);
  ASSERT_TRUE(seen.pictured) << "the window never drew";
  EXPECT_TRUE(seen.gtk_before_picture) << "GTK started after the first frame";
  window = program->window();
  settle();
  shot("startup_with_a_document");
  EXPECT_EQ(program->terminate(), 0);
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

// Under an address-space limit of about a gigabyte (`ulimit -v 1000000`) the program starts and
// ends as it does without one: the allocator's per-thread arenas reserved address space the GL
// driver then lacked, and the start crashed making its context.
TEST_F(StartupWindow, TheProgramStartsUnderAGigabyteOfAddressSpace) {
  program = std::make_unique<Program>(
      display.name, std::vector<std::string>{},
      std::vector<std::pair<std::string, std::string>>{{test::kAddressSpaceLimit, std::to_string(1000000ull * 1024)}});
  window = program->window();
  ASSERT_FALSE(window.empty()) << "the main window never appeared under the limit";
  settle();
  shot("address_space_limit");
  EXPECT_EQ(program->terminate(), 0);
}

}  // namespace
}  // namespace quoril
