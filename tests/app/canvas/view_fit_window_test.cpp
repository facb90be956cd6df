// The fitted view as the window first shows a document: the first frame that shows the canvas
// already has the settled fit, its zoom read-out and the canvas's place, whether the document
// came from the command line or from File > Open beside another one (whose tab row takes room),
// when closing a tab leaves one document (the tab row goes and gives its room back), and from
// New's Create beside it (the tab row comes back).
// A sampler watches the window on a connection of its own from before the document arrives,
// looking each time it is drawn into and keeping every look that differs from the one before.
// Set QUORIL_TEST_SHOTS to keep screenshots.
#include <gtest/gtest.h>
#include <poll.h>

#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/app_fixture.h"
#include "app/program_window.h"
#include "ui/real_display.h"

// Xlib's macros clash with GoogleTest's names: included last.
#include "app/screen_sampler.h"

namespace quoril {
namespace {

using namespace std::chrono_literals;

// Window points: the status bar's band with the zoom slider, its read-out and the rotation,
// and the canvas area the interface lays out at the window's default size.
constexpr std::array<int, 4> kZoomBand{340, 774, 640, 14};
constexpr std::array<int, 4> kCanvasRoom{356, 68, 608, 702};

// One look at the window: the status bar band's pixels and the extent of the document's
// colour across the canvas area (-1 where it does not show).
struct FitLook {
  std::vector<unsigned long> band;
  int left = -1, right = -1, top = -1, bottom = -1;
  bool shows_document() const { return left >= 0 && top >= 0; }
  bool operator==(const FitLook&) const = default;
};

bool is_colour(unsigned long p, const std::array<int, 3>& c) {
  return std::abs(int((p >> 16) & 0xFF) - c[0]) < 6 && std::abs(int((p >> 8) & 0xFF) - c[1]) < 6 &&
         std::abs(int(p & 0xFF) - c[2]) < 6;
}

std::optional<FitLook> look_at(Display* d, unsigned long window, const std::array<int, 3>& colour) {
  FitLook look;
  const auto band_now = [&]() -> std::optional<std::vector<unsigned long>> {
    XImage* band = XGetImage(d, window, kZoomBand[0], kZoomBand[1], kZoomBand[2], kZoomBand[3], AllPlanes, ZPixmap);
    if (!band) return std::nullopt;
    std::vector<unsigned long> pixels;
    for (int y = 0; y < kZoomBand[3]; ++y)
      for (int x = 0; x < kZoomBand[2]; ++x) pixels.push_back(XGetPixel(band, x, y));
    XDestroyImage(band);
    return pixels;
  };
  const auto band = band_now();
  if (!band) return std::nullopt;
  look.band = *band;
  XImage* room = XGetImage(d, window, kCanvasRoom[0], kCanvasRoom[1], kCanvasRoom[2], kCanvasRoom[3], AllPlanes, ZPixmap);
  if (!room) return std::nullopt;
  // The row and the column through the room's middle: the fitted canvas is centred in it.
  for (int x = 0; x < kCanvasRoom[2]; ++x)
    if (is_colour(XGetPixel(room, x, kCanvasRoom[3] / 2), colour)) {
      if (look.left < 0) look.left = x;
      look.right = x;
    }
  for (int y = 0; y < kCanvasRoom[3]; ++y)
    if (is_colour(XGetPixel(room, kCanvasRoom[2] / 2, y), colour)) {
      if (look.top < 0) look.top = y;
      look.bottom = y;
    }
  XDestroyImage(room);
  // A frame that arrived between the two reads would pair one frame's band with the next
  // one's canvas: the look holds only when the band read again after the canvas agrees.
  if (band_now() != band) return std::nullopt;
  return look;
}

// Looks at the window each time the server reports that something was drawn into it (the
// Damage extension), keeping each change, until stopped: a look after every present sees each
// frame the window showed, where looking again and again as fast as the server answers kept
// the test, the server and the cores busy for the whole wait. Without the extension it looks
// again and again.
class FitSampler {
 public:
  FitSampler(const std::string& display, const std::string& window, std::array<int, 3> colour)
      : thread_([this, display, id = std::stoul(window), colour] {
          Display* d = XOpenDisplay(display.c_str());
          if (!d) return;
          int event_base = 0, error_base = 0;
          const Damage damage =
              XDamageQueryExtension(d, &event_base, &error_base) ? XDamageCreate(d, id, XDamageReportRawRectangles) : 0;
          XSync(d, False);
          while (!stop_) {
            const auto look = look_at(d, id, colour);
            {
              std::lock_guard hold(lock_);
              if (look && (looks_.empty() || !(looks_.back() == *look)) && looks_.size() < 400) looks_.push_back(*look);
            }
            // A look cut by a frame arriving between its reads is taken again at once.
            if (look && damage) wait_for_drawing(d, event_base);
          }
          if (damage) XDamageDestroy(d, damage);
          XCloseDisplay(d);
        }) {}
  ~FitSampler() { stop(); }
  bool saw_document() {
    std::lock_guard hold(lock_);
    for (const FitLook& look : looks_)
      if (look.shows_document()) return true;
    return false;
  }
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  // The first look that showed the document.
  std::optional<FitLook> first_with_document() {
    stop();
    for (const FitLook& look : looks_)
      if (look.shows_document()) return look;
    return std::nullopt;
  }

 private:
  // Until the window is drawn into again, or the sampler is stopped.
  void wait_for_drawing(Display* d, int event_base) {
    while (!stop_) {
      bool drawn = false;
      while (XPending(d)) {
        XEvent e;
        XNextEvent(d, &e);
        drawn = drawn || e.type == event_base + XDamageNotify;
      }
      if (drawn) return;
      pollfd p{ConnectionNumber(d), POLLIN, 0};
      ::poll(&p, 1, 10);
    }
  }

  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::vector<FitLook> looks_;
  std::thread thread_;
};

struct ViewFitWindow : test::ProgramWindow {
  ViewFitWindow() : ProgramWindow("quoril-view-fit-window") {}

  // Starts the program opening `path` and takes its window as soon as it maps, so that a
  // sampler looks before the document arrives.
  bool start_opening(const std::filesystem::path& path) {
    program = std::make_unique<test::Program>(display.name, std::vector<std::string>{path.string()});
    const bool mapped = test::wait_until(
        [&] {
          window = test::run(display.name, "xdotool search --onlyvisible --pid " + std::to_string(program->pid) +
                                               " --name '^Quoril( - |$)'");
          return !window.empty();
        },
        40s, 1ms);
    window = window.substr(0, window.find('\n'));
    return mapped;
  }

  // A click without waiting for the program: the sampler is to see the click's first frames.
  void press_at(int x, int y) {
    test::run(display.name, "xdotool mousemove --window " + window + " " + std::to_string(x) + " " +
                                std::to_string(y) + " click 1");
  }

  // The first look at the document against the look once the program is idle.
  void expect_first_look_settled(FitSampler& sampler, const std::array<int, 3>& colour, const std::string& what) {
    // The program is waited for once the sampler has seen the document and stopped.
    test::wait_until([&] { return sampler.saw_document(); }, 40s, 10ms);
    sampler.stop();
    settle();
    Display* d = XOpenDisplay(display.name.c_str());
    ASSERT_NE(d, nullptr);
    const std::optional<FitLook> settled = look_at(d, std::stoul(window), colour);
    XCloseDisplay(d);
    const std::optional<FitLook> first = sampler.first_with_document();
    ASSERT_TRUE(settled && settled->shows_document()) << what << ": the document never showed";
    ASSERT_TRUE(first) << what;
    EXPECT_EQ(first->left, settled->left) << what << ": the canvas moved after it first showed";
    EXPECT_EQ(first->right, settled->right) << what;
    EXPECT_EQ(first->top, settled->top) << what;
    EXPECT_EQ(first->bottom, settled->bottom) << what;
    EXPECT_TRUE(first->band == settled->band) << what << ": the zoom read-out changed after the canvas first showed";
  }
};

TEST_F(ViewFitWindow, TheFirstFrameOfADocumentShowsTheSettledFit) {
  if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
  // Wide from the command line (its width sets the fit, and the scrollbars take room); tall
  // from File > Open beside it (its height sets the fit, and the tab row takes room).
  constexpr std::array<int, 3> kWideColour{40, 160, 90}, kTallColour{200, 60, 40};
  const auto wide = folder.path / "wide.quoril", tall = folder.path / "tall.quoril";
  test::write_solid_document(wide, 600, 400, kWideColour[0], kWideColour[1], kWideColour[2]);
  test::write_solid_document(tall, 400, 600, kTallColour[0], kTallColour[1], kTallColour[2]);

  ASSERT_TRUE(start_opening(wide)) << "the main window never appeared";
  {
    FitSampler sampler(display.name, window, kWideColour);
    expect_first_look_settled(sampler, kWideColour, "from the command line");
  }
  shot("view-fit-wide");

  FitSampler sampler(display.name, window, kTallColour);
  key("ctrl+o");
  ASSERT_TRUE(answer_file_panel("Open", tall)) << "the Open panel never appeared";
  expect_first_look_settled(sampler, kTallColour, "from File > Open");
  shot("view-fit-tall");
  {
    FitSampler closing(display.name, window, kWideColour);
    press_at(93, 80);  // the close button of tall's tab
    expect_first_look_settled(closing, kWideColour, "closing down to one tab");
  }
  shot("view-fit-closed");
  {
    // New beside it: the tab row comes back. The white paper shows through the timelapse
    // offer's backdrop, which holds still until it is answered.
    constexpr std::array<int, 3> kPaperUnderBackdrop{215, 215, 215};
    test::run(display.name, "xdotool windowfocus --sync " + window);
    key("ctrl+n");
    FitSampler creating(display.name, window, kPaperUnderBackdrop);
    press_at(787, 571);  // Create, at the New dialog's bottom right
    expect_first_look_settled(creating, kPaperUnderBackdrop, "from New");
  }
  shot("view-fit-new");
  key("Escape");  // "Not now" on the offer to record the new drawing
  EXPECT_EQ(program->terminate(), 0);
}

// A painting of `layers` opaque layers of one colour: each tile costs its layers, so a slow
// renderer composites the whole canvas over several frames.
void write_layered_document(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height,
                            int layers, const std::array<int, 3>& colour) {
  DocFile doc = test::blank_doc_file(width, height);
  const std::vector<std::uint8_t> blob =
      test::solid_tile_blob(std::uint8_t(colour[0]), std::uint8_t(colour[1]), std::uint8_t(colour[2]));
  for (int i = 0; i < layers; ++i) {
    LayerData layer;
    layer.id = std::uint64_t(i);
    layer.name = "Layer " + std::to_string(i + 1);
    layer.tiles.assign(std::uint64_t{(width + 255) / 256} * ((height + 255) / 256), blob);
    doc.layers.push_back(std::move(layer));
  }
  doc.active_layer = std::uint64_t(layers - 1);
  test::write_doc_file(path, std::move(doc));
}

// Paintings whose composite takes a slow renderer several frames (64 tiles of ten layers, past
// a frame's slice of time): the first look at each is still the whole canvas, opened from the
// command line, from File > Open beside it, and switched back to.
TEST_F(ViewFitWindow, APaintingDrawnOverSeveralFramesFirstShowsWhole) {
  if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
  constexpr std::array<int, 3> kFirst{40, 160, 90}, kSecond{200, 60, 40};
  const auto first = folder.path / "first.quoril", second = folder.path / "second.quoril";
  write_layered_document(first, 2048, 1800, 10, kFirst);
  write_layered_document(second, 1800, 2048, 10, kSecond);

  ASSERT_TRUE(start_opening(first)) << "the main window never appeared";
  {
    FitSampler sampler(display.name, window, kFirst);
    expect_first_look_settled(sampler, kFirst, "from the command line");
  }
  {
    FitSampler sampler(display.name, window, kSecond);
    key("ctrl+o");
    ASSERT_TRUE(answer_file_panel("Open", second)) << "the Open panel never appeared";
    expect_first_look_settled(sampler, kSecond, "from File > Open");
  }
  shot("view-fit-layered-second");
  {
    test::run(display.name, "xdotool windowfocus --sync " + window);
    FitSampler sampler(display.name, window, kFirst);
    key("ctrl+Tab");
    expect_first_look_settled(sampler, kFirst, "switched back to");
  }
  shot("view-fit-layered-first");
  EXPECT_EQ(program->terminate(), 0);
}

}  // namespace
}  // namespace quoril
