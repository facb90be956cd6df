// A failed internal check ends the program, but not the work: before it ends, every unsaved
// document and the open Book are written to their recovery snapshots as the periodic backup
// writes them, and the next start offers them and restores them. The check is forced to fail
// in a child process of its own (a death test that runs this test again from the start), so
// its session is a dead one when this process starts "again" and scans.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/app_fixture.h"
#include "app/book/book_host.h"
#include "app/commands/app_commands.h"
#include "app/documents/document_tabs.h"
#include "app/documents/recovery.h"
#include "app/live_document.h"
#include "book/book_state.h"
#include "common/assert.h"
#include "diagnostics/recovery_files.h"
#include "settings/settings_folder.h"

namespace quoril {
namespace {

namespace fs = std::filesystem;

const Panel kPanel{4, 6, 40, 50, 0, 2, {0, 0, 0, 255}, std::nullopt};

// The work of a session that then fails a check: an unsaved document in a tab, and an unsaved
// Book of two pages whose live page holds a comic panel.
[[noreturn]] void work_then_fail_a_check() {
  test::FakeApp f;
  App& app = f.app;
  scan_sessions_at_start(app);
  install_document_in_new_tab(app, test::make_document(app, 48, 40, std::nullopt, true));
  run_app_action(app, make_action<ActionTag::CreateBook>(RecordPayload::of(test::small_book())));
  run_app_action(app, make_action<ActionTag::AddBookPage>());
  if (!app.book_open || !app.live) std::abort();
  app.live->content.layers_state.panels.push_back(kPanel);
  QUORIL_ASSERT(app.tabs.empty(), "a check forced to fail");
  std::abort();  // the check above holds a tab: it never gets here
}

TEST(FailedCheck, LeavesRecoveryCopiesThatTheNextStartRestores) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child decides its settings folder afresh: it is given this process's own.
  const auto settings = settings_folder();
  ASSERT_TRUE(settings.has_value());
  ::setenv("XDG_CONFIG_HOME", settings->parent_path().c_str(), 1);
  const auto folder = recovery_folder_path();
  ASSERT_TRUE(folder.has_value());
  std::error_code ignored;
  fs::remove_all(*folder, ignored);

  EXPECT_DEATH(work_then_fail_a_check(), "a check forced to fail");

  // The next start: the dead session's copies are offered, and Restore brings back both.
  test::FakeApp next;
  App& app = next.app;
  scan_sessions_at_start(app);
  std::string listed;
  for (const auto& e : fs::directory_iterator(*folder, ignored)) listed += e.path().filename().string() + " ";
  ASSERT_TRUE(app.recovery && app.recovery->prompt) << "the next start offers nothing: " << listed;
  EXPECT_EQ(app.recovery->prompt->size(), 2u) << "one document and one Book";
  run_app_action(app, AppAction{ActionTag::RestoreRecoverySnapshots, std::monostate{}});
  ASSERT_EQ(app.tabs.size(), 1u) << (app.notice ? app.notice->body : std::string());
  const OpenDocument* doc = app.tabs[0].suspended ? app.tabs[0].suspended.get() : app.live.get();
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(doc->content.width, 48u);
  EXPECT_EQ(doc->content.height, 40u);
  ASSERT_TRUE(app.book_open) << (app.notice ? app.notice->body : std::string());
  const BookState* book = open_book(app);
  ASSERT_NE(book, nullptr);
  ASSERT_EQ(book->pages.size(), 2u);
  EXPECT_TRUE(book->modified) << "restored work is unsaved";
  std::vector<Panel> panels;
  for (std::size_t i = 0; i < book->pages.size(); ++i)
    if (const LoadedDocument* page = page_document(*book, i, app.live ? &app.live->content : nullptr))
      panels.insert(panels.end(), page->layers_state.panels.begin(), page->layers_state.panels.end());
  EXPECT_EQ(panels, std::vector<Panel>{kPanel}) << "the live page's panel is in the copy";
}

}  // namespace
}  // namespace quoril
