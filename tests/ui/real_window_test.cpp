// The program as a user sees it, on a private virtual display: a panel tab dragged with the
// pointer (synthetic X input from xdotool) lands where it was dropped and the layout record
// in the preferences says so after the program ends; and an idle window costs no CPU.
// Without Xvfb or xdotool on the machine the tests skip.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "settings/settings.h"
#include "ui/real_display.h"
#include "ui/dock/dock_record.h"
#include "ui/frame_reports.h"
#include "ui/dock/tab_titles.h"
#include "ui/gui/text_measure.h"
#include "ui/gui/ui_context.h"
#include "ui/window_layout.h"

namespace quoril {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::PrivateDisplay;
using test::Program;
using test::run;

// Where the view puts the tabs of a leaf: the same fitting and measuring as the window.
struct TabGeometry {
  UiContext context;
  TabGeometry() { context.install_fonts(setup_ui_fonts(), false); }
  UiPoint tab_center(const DockState& dock, std::uint32_t node, std::size_t tab) {
    const auto measure = [&](std::string_view t) { return measure_text_width(context, t, {FontFamily::Proportional, kTextBody}); };
    const std::vector<DockTabTitle> titles = fit_dock_tab_titles(dock, {4, 4, 0}, measure);
    const DockLeaf& leaf = dock.surfaces[0].tree.nodes[node].leaf;
    float x = leaf.rect.min.x + 4;
    for (std::size_t i = 0; i < tab; ++i) x += measure(title_for(titles, leaf.tabs[i])) + 16;
    return {x + (measure(title_for(titles, leaf.tabs[tab])) + 16) * 0.5f, leaf.rect.min.y + 16};
  }
};

// Each step waits until the program has handled the one before: the interface reads the
// pointer once a frame, so a press and the moves after it must not reach it in one frame.
// A tab held still rests the window; while it moves the frames drawn since the step say so.
void drag(const PrivateDisplay& display, const Program& program, const std::string& window, UiPoint from, UiPoint to) {
  test::FrameReports frames(display.name, window);
  auto step = [&](const std::string& command) {
    run(display.name, command);
    test::settle_or_drawn(frames, {display.pid, program.pid}, std::chrono::seconds(3));
  };
  auto move = [&](float x, float y) {
    step("xdotool mousemove --window " + window + " " + std::to_string(static_cast<int>(x)) + " " +
         std::to_string(static_cast<int>(y)));
  };
  move(from.x, from.y);
  step("xdotool mousedown 1");
  for (int i = 1; i <= 8; ++i) move(from.x + (to.x - from.x) * i / 8.0f, from.y + (to.y - from.y) * i / 8.0f);
  EXPECT_TRUE(program.settle(display.pid, std::chrono::seconds(10))) << "the window kept drawing while a tab was held still";
  step("xdotool mouseup 1");
}

// The right dock's default layout laid out the way a 1280 × 800 window shows it.
DockState laid_out_default(const WindowLayout& layout) {
  DockState dock = default_dock_layout(DockMode::Illustration);
  DockTree& t = dock.surfaces[0].tree;
  const UiRect r = *layout.right_dock;
  const float split = std::round(r.min.y + r.height() * t.nodes[0].split.fraction);
  t.nodes[1].leaf.rect = UiRect::from_min_max(r.min.x, r.min.y, r.max.x, split);
  t.nodes[2].leaf.rect = UiRect::from_min_max(r.min.x, split, r.max.x, r.max.y);
  return dock;
}

TEST(RealWindow, DraggedTabsLandWhereDroppedAndTheRecordKeepsThem) {
  PrivateDisplay display;
  if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
  Program program(display.name);
  const std::string window = program.window();
  ASSERT_FALSE(window.empty()) << "the main window never appeared";
  ASSERT_TRUE(program.settle(display.pid)) << "start-up never ended";
  // The Home screen shows at start-up; File > Home goes to the workspace with its docks.
  for (const UiPoint at : {UiPoint{28, 15}, UiPoint{50, 43}}) {
    run(display.name, "xdotool mousemove --window " + window + " " + std::to_string(static_cast<int>(at.x)) + " " +
                          std::to_string(static_cast<int>(at.y)) + " click 1");
    ASSERT_TRUE(program.settle(display.pid));
  }

  LayoutInput in;
  in.screen = {1280, 800};
  const WindowLayout layout = compute_window_layout(in);
  ASSERT_TRUE(layout.right_dock);
  TabGeometry geometry;
  DockState dock = laid_out_default(layout);

  // Reference (third tab of the lower leaf) dropped over the canvas floats in a window.
  const UiPoint reference = geometry.tab_center(dock, 2, 2);
  drag(display, program, window, reference, layout.canvas_viewport.center());
  // Navigator (second tab of the upper leaf) dropped into the lower leaf's body.
  remove_tab_everywhere(dock, PanelTab::Reference);
  const UiPoint navigator = geometry.tab_center(dock, 1, 1);
  const UiRect lower = dock.surfaces[0].tree.nodes[2].leaf.rect;
  drag(display, program, window, navigator, lower.center());

  if (const char* shots = std::getenv("QUORIL_TEST_SHOTS"))
    run(display.name, std::string("import -window root ") + shots + "/after_drags.png");
  ASSERT_EQ(program.terminate(), 0);
  std::ifstream file(program.settings_file());
  std::stringstream text;
  text << file.rdbuf();
  auto settings = parse_settings_text(text.str());
  ASSERT_TRUE(settings) << settings.error().message;
  ASSERT_TRUE(settings->dock_layout);
  EXPECT_EQ(settings->dock_layout_version, 17u);
  auto saved = read_dock_layout(*settings->dock_layout);
  ASSERT_TRUE(saved) << saved.error();
  const DockTree& tree = saved->surfaces[0].tree;
  std::vector<std::vector<PanelTab>> leaves;
  for (const DockNode& n : tree.nodes)
    if (n.kind == DockNode::Kind::Leaf) leaves.push_back(n.leaf.tabs);
  EXPECT_EQ(leaves, (std::vector<std::vector<PanelTab>>{{PanelTab::Layers},
                                                        {PanelTab::Color, PanelTab::Timelapse, PanelTab::Navigator}}));
  ASSERT_EQ(saved->surfaces.size(), 2u);
  EXPECT_EQ(saved->surfaces[1].kind, DockSurface::Kind::Window);
  EXPECT_EQ(tree_tabs(saved->surfaces[1].tree), std::vector<PanelTab>{PanelTab::Reference});
  EXPECT_TRUE(dock_state_is_valid(*saved));
}

// CPU time of the running program over 10 seconds with nothing happening: under 2 % of one
// core (the window waits for events instead of drawing).
TEST(RealWindow, IdleWindowCostsNoCpu) {
  PrivateDisplay display;
  if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
  Program program(display.name);
  ASSERT_FALSE(program.window().empty());
  auto cpu_ticks = [&] {
    std::ifstream stat("/proc/" + std::to_string(program.pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(stat)), {});
    std::istringstream fields(all.substr(all.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
      if (i == 14) utime = std::stol(field);
      if (i == 15) stime = std::stol(field);
    }
    return utime + stime;
  };
  // Start-up (fonts, first frames) is over once a whole second passes without CPU time; on
  // a busy machine that can take a while.
  long settled = cpu_ticks();
  for (int i = 0; i < 30; ++i) {
    std::this_thread::sleep_for(1s);
    const long now = cpu_ticks();
    if (now == settled) break;
    settled = now;
  }
  const long before = cpu_ticks();
  std::this_thread::sleep_for(10s);
  const long used = cpu_ticks() - before;
  const long limit = static_cast<long>(0.02 * 10 * ::sysconf(_SC_CLK_TCK));
  EXPECT_LE(used, limit) << "ticks over 10 s: " << used;
  EXPECT_EQ(program.terminate(), 0);
}

// A test that starts the program again assigns the new Program over the old one, which is
// destroyed only once the new one runs: the new program keeps its own home, settings and
// temporary folder (where the program's own temporary files go), and the old one's are gone.
TEST(RealWindow, ARestartedProgramKeepsItsOwnHomeAndTemporaryFolder) {
  PrivateDisplay display;
  if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
  auto program = std::make_unique<Program>(display.name);
  ASSERT_FALSE(program->window().empty()) << "the first program's window never appeared";
  const fs::path first_home = program->home;
  program = std::make_unique<Program>(display.name);
  EXPECT_NE(program->home, first_home);
  EXPECT_FALSE(fs::exists(first_home)) << "the first program's home was left behind";
  ASSERT_TRUE(fs::is_directory(program->home / "config")) << "the restarted program's settings folder went";
  ASSERT_TRUE(fs::is_directory(program->home / "tmp")) << "the restarted program's temporary folder went";
  ASSERT_FALSE(program->window().empty()) << "the restarted program's window never appeared";
  std::ifstream environ("/proc/" + std::to_string(program->pid) + "/environ");
  const std::string variables((std::istreambuf_iterator<char>(environ)), {});
  EXPECT_NE(variables.find(std::string("TMPDIR=") + (program->home / "tmp").string() + '\0'), std::string::npos)
      << "the program's temporary files go elsewhere than its home";
  ASSERT_EQ(program->terminate(), 0);
  EXPECT_TRUE(fs::exists(program->settings_file())) << "the restarted program could not keep its settings";
}

}  // namespace
}  // namespace quoril
