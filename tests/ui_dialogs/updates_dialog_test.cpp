/*
 * Checks the updates dialog as two plain functions, with no window, network or real process. One
 * turns a view of the update state into headings, texts and buttons. The other turns the user's
 * choice in that state into a queued action, a launched command or neither, and returns whether
 * the dialog closes. Both tests build their views with the same helper, so the expected texts
 * depend on its fixed values.
 */
#include "ui/dialogs/updates_dialog.h"

#include <gtest/gtest.h>

namespace quoril {
namespace {

using S = UpdatesView::Summary;

// Every state gets the same versions, notes and message, so differences between the results come
// from the summary alone.
UpdatesView view_of(S summary) {
  UpdatesView v;
  v.summary = summary;
  v.version = "1.2.0";
  v.installed_version = "0.9.0";
  v.notes = "Faster brushes.";
  v.message = "the update info was not signed by Quoril";
  v.download_page = "https://quoril.example/download";
  return v;
}

TEST(UpdatesDialog, ContentPerState) {
  struct Case {
    S summary;
    std::string heading, body, primary, secondary, extra;
    bool spinner;
  };
  const Case cases[] = {
      {S::Idle, "Updates", "Quoril 0.9.0 is installed.", "Check for Updates", "Close", "", false},
      {S::Checking, "Checking for updates…", "Contacting the update server.", "", "", "", true},
      {S::UpToDate, "You are up to date", "Quoril 0.9.0 is the latest version.", "OK", "", "", false},
      {S::Available, "\xEE\x80\xB6  Update available", "Quoril 1.2.0 is available. You have 0.9.0.",
       "\xEE\x80\xB6  Download and Verify", "Later", "Skip this version", false},
      {S::Downloading, "Downloading update…", "Fetching the signed installer.", "", "", "", true},
      {S::Verifying, "Verifying download…", "Checking the checksum and signature.", "", "", "", true},
      {S::Ready, "\xEE\x80\xB6  Update ready", "", "Install and Relaunch", "Later", "Show Update Archive", false},
      {S::Failed, "\xEE\x93\xA0  Update problem", "Could not complete the update: the update info was not signed by Quoril.",
       "OK", "", "", false},
  };
  for (const Case& c : cases) {
    const UpdatesDialogContent got = updates_dialog_content(view_of(c.summary));
    EXPECT_EQ(got.heading, c.heading);
    // An empty expected body means it is not compared, as in the Ready row; the other expected
    // fields are checked even when empty.
    if (!c.body.empty()) {
      EXPECT_EQ(got.body, c.body);
    }
    EXPECT_EQ(got.primary, c.primary) << c.heading;
    EXPECT_EQ(got.secondary, c.secondary) << c.heading;
    EXPECT_EQ(got.extra, c.extra) << c.heading;
    EXPECT_EQ(got.spinner, c.spinner) << c.heading;
  }
  // Blank notes show no "What's new"; a running worker disables Download and Verify.
  UpdatesView blank = view_of(S::Available);
  blank.notes = " \n\t ";
  EXPECT_FALSE(updates_dialog_content(blank).notes);
  EXPECT_TRUE(updates_dialog_content(view_of(S::Available)).notes);
  // The notes are still blank here, but this check concerns only the button.
  blank.busy = true;
  EXPECT_FALSE(updates_dialog_content(blank).primary_enabled);
}

TEST(UpdatesDialog, ChoicesQueueActions) {
  std::vector<std::vector<std::string>> launched;
  // Records the argument list instead of starting a process, and reports success.
  const ProcessLauncher launch = [&](const std::vector<std::string>& argv) {
    launched.push_back(argv);
    return true;
  };
  struct Case {
    S summary;
    UpdatesChoice choice;
    std::optional<ActionTag> action;
    bool closes;
  };
  const Case cases[] = {
      {S::Idle, UpdatesChoice::Primary, ActionTag::CheckForUpdates, false},
      {S::Idle, UpdatesChoice::Secondary, std::nullopt, true},
      {S::Available, UpdatesChoice::Primary, ActionTag::DownloadUpdate, false},
      {S::Available, UpdatesChoice::Extra, ActionTag::SkipUpdateVersion, true},
      {S::Available, UpdatesChoice::Secondary, std::nullopt, true},
      {S::Ready, UpdatesChoice::Primary, ActionTag::InstallUpdate, false},
      {S::Ready, UpdatesChoice::Extra, ActionTag::ShowUpdateArchive, false},
      {S::Failed, UpdatesChoice::Primary, std::nullopt, true},
      {S::UpToDate, UpdatesChoice::Primary, std::nullopt, true},
  };
  for (const Case& c : cases) {
    std::vector<AppAction> actions;
    EXPECT_EQ(apply_updates_choice(c.choice, view_of(c.summary), actions, launch), c.closes);
    // Ends the test on a wrong count, so the tag check below cannot index an empty list.
    ASSERT_EQ(actions.size(), c.action ? 1u : 0u);
    if (c.action) {
      EXPECT_EQ(actions[0].tag, *c.action);
    }
  }
  std::vector<AppAction> actions;
  (void)apply_updates_choice(UpdatesChoice::Extra, view_of(S::Available), actions, launch);
  // The skip action carries the offered version 1.2.0, not the installed 0.9.0.
  ASSERT_NE(actions[0].get<payload::TextList>(), nullptr);
  EXPECT_EQ(*actions[0].get<payload::TextList>(), payload::TextList{"1.2.0"});
  UpdatesView busy = view_of(S::Available);
  busy.busy = true;
  // The skip action is still queued from above and would make the empty check fail.
  actions.clear();
  (void)apply_updates_choice(UpdatesChoice::Primary, busy, actions, launch);
  EXPECT_TRUE(actions.empty());
  EXPECT_TRUE(apply_updates_choice(UpdatesChoice::Link, view_of(S::Idle), actions, launch));
  // The recorder is shared by the whole test, so a count of 1 also shows that no earlier choice
  // launched anything.
  ASSERT_EQ(launched.size(), 1u);
  // Only the last argument is compared, which leaves the program and its options open.
  EXPECT_EQ(launched[0].back(), "https://quoril.example/download");
}

}  // namespace
}  // namespace quoril
