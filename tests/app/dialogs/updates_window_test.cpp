// The Updates dialog as a user meets it: Help > Check for Updates in the real window asks the
// build's update address (a name that never resolves), and the dialog says why the check
// failed, as a sentence in the interface's language. Set QUORIL_TEST_SHOTS to a folder to
// keep screenshots.
#include <gtest/gtest.h>

#include <array>
#include <thread>

#include "app/program_window.h"
#include "ui/commands/error_text.h"
#include "ui/commands/localisation.h"
#include "update/update_transfer.h"

// Xlib's macros clash with GoogleTest's names: included last.
#include "app/screen_sampler.h"

namespace quoril {
namespace {

using namespace std::chrono_literals;
using test::eventually;
using test::Screen;

// Window points of the menu bar's Help menu and its Check for Updates entry (Home screen),
// below Show Crash Log.
constexpr std::array<int, 2> kHelpMenu{333, 14};
constexpr std::array<int, 2> kCheckForUpdatesItem{381, 131};

struct UpdatesWindow : test::ProgramWindow {
  UpdatesWindow() : ProgramWindow("quoril-updates-window") {}
  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
    start_with(std::nullopt);
  }
};

TEST_F(UpdatesWindow, CheckForUpdatesShowsWhyTheCheckFailed) {
  Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  // The accent colour: the Home screen's New Canvas button, then only the dialog's OK under
  // the dimmed window.
  auto accent = [&] { return screen.count(45, 226, 255); };
  ASSERT_TRUE(eventually([&] { return accent() > 100; })) << "the Home screen shows";
  const int home = accent();
  // The check fails at the name lookup; the failure shows with its OK button. On a loaded
  // machine the menu can still be opening after the click on Help: the entry is clicked once
  // its label shows where it is.
  const std::array<int, 4> entry{kCheckForUpdatesItem[0] - 40, kCheckForUpdatesItem[1] - 7, 100, 14};
  const auto label = [&] {
    return test::count_window_points(screen.display, window, entry, [](int r, int g, int b) { return r > 110 && g > 110 && b > 110; });
  };
  const int no_menu = label();
  click(kHelpMenu[0], kHelpMenu[1]);
  ASSERT_TRUE(eventually([&] { return label() > no_menu + 4; })) << "the Help menu never showed its entries";
  shot("updates_menu");
  click(kCheckForUpdatesItem[0], kCheckForUpdatesItem[1]);
  const auto dialog_shows = [&] {
    const int now = accent();
    return now > 0 && now < home / 2;
  };
  ASSERT_TRUE(eventually(dialog_shows)) << "the Updates dialog with its OK button never showed";
  std::this_thread::sleep_for(300ms);
  shot("updates_refusal");
  // Escape closes it; the Home screen comes back undimmed.
  key("Escape");
  EXPECT_TRUE(eventually([&] { return accent() > home / 2; })) << "Escape closes the dialog";
}

struct UpdateErrorText : ::testing::Test {
  void SetUp() override { set_ui_language("de"); }
  void TearDown() override { set_ui_language("en-US"); }
};

TEST_F(UpdateErrorText, ExchangeFailuresReadAsGermanSentences) {
  // Every result code libcurl has today, and some it may add.
  for (int code = 1; code < 120; ++code) {
    const std::string english(update_failure_sentence(code));
    EXPECT_TRUE(has_error_text_form(english)) << code << ": " << english;
    EXPECT_NE(tr_error_text(english), english) << code;
  }
  EXPECT_EQ(tr_error_text("the update server could not be reached"), "der Update-Server war nicht erreichbar");
  EXPECT_EQ(tr_error_text("the download was interrupted (the connection closed before everything arrived)"),
            "der Download wurde unterbrochen (die Verbindung wurde geschlossen, bevor alles angekommen war)");
  EXPECT_EQ(tr_error_text("the update archive could not be read (its compressed data is damaged)"),
            "das Update-Archiv konnte nicht gelesen werden (seine komprimierten Daten sind beschädigt)");
  EXPECT_NE(tr("notice.update_packaged.text"), std::string_view("notice.update_packaged.text"));
}

}  // namespace
}  // namespace quoril
