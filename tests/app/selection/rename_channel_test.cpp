// The Select menu's Rename Saved Selection entry opens the Rename Channel dialog with the
// channel's name; its confirm renames that channel, and a cancel or a tab switch leaves the
// name as it was.
#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "app/commands/app_commands.h"
#include "app/documents/document_tabs.h"
#include "app/selection/selection_host.h"
#include "app/selection/selection_host_state.h"
#include "document/layers.h"
#include "document/selection_channel.h"
#include "edit/undo_history.h"
#include "ui/menus/menu_inputs.h"

namespace quoril {
namespace {

struct ChannelApp {
  test::FakeApp f;
  App& app = f.app;
  ChannelApp() {
    app.live = test::make_document(app, 64, 64, std::nullopt, false);
    channels().push_back(SelectionChannel{"Alpha 1", {}, 7, 0, 0});
  }
  std::vector<SelectionChannel>& channels() { return app.live->content.layers_state.selection_channels; }
  void choose(std::uint64_t id, std::string name) {
    MenuOutputs out;
    out.channel_rename = ChannelRenamePrompt{std::move(name), id, true};
    handle_menu_requests(app, out);
  }
  std::optional<RenameChannelDialogState>& dialog() { return app.selection->rename_channel_dialog; }
};

TEST(RenameChannel, TheMenuEntryOpensTheDialogAndItsConfirmRenamesTheChannel) {
  ChannelApp c;
  c.choose(99, "Gone");  // a channel the document no longer has
  EXPECT_FALSE(rename_channel_dialog_open(c.app));
  c.choose(7, "Alpha 1");
  ASSERT_TRUE(rename_channel_dialog_open(c.app));
  EXPECT_EQ(c.dialog()->channel, 7u);
  EXPECT_EQ(c.dialog()->name, "Alpha 1");
  EXPECT_TRUE(c.dialog()->select_all_pending);

  c.dialog()->name = "  Sky  ";
  std::vector<AppAction> actions;
  NameDialogInput rename;
  rename.clicked.kind = DialogButtonResult::Kind::Primary;
  ASSERT_TRUE(rename_channel_dialog_step(*c.dialog(), rename, actions));
  c.dialog().reset();  // the host removes the state before the action runs
  for (AppAction& a : actions) run_app_action(c.app, std::move(a));
  EXPECT_EQ(c.channels()[0].name, "Sky");
  // Channel names are not undo steps; the document only counts as changed.
  EXPECT_TRUE(c.app.live->content.undo_history->undo.empty());
  EXPECT_TRUE(c.app.live->content.undo_history->saved_state_lost);
}

TEST(RenameChannel, CancelOrSettlingTheDocumentClosesItWithTheNameKept) {
  ChannelApp c;
  c.choose(7, "Alpha 1");
  c.dialog()->name = "Typed";
  std::vector<AppAction> actions;
  NameDialogInput cancel;
  cancel.clicked.kind = DialogButtonResult::Kind::Secondary;
  EXPECT_TRUE(rename_channel_dialog_step(*c.dialog(), cancel, actions));
  EXPECT_TRUE(actions.empty());

  // A tab switch or close settles the document first: the dialog and its text go.
  ASSERT_TRUE(rename_channel_dialog_open(c.app));
  ASSERT_TRUE(finish_pending_edits(c.app));
  EXPECT_FALSE(rename_channel_dialog_open(c.app));
  c.choose(7, "Alpha 1");
  EXPECT_EQ(c.dialog()->name, "Alpha 1");
  EXPECT_EQ(c.channels()[0].name, "Alpha 1");
}

// Save Selection… keeps the selection under the next free name and asks for a name at once;
// the name confirmed there is the channel's, and undoing takes the saved selection away.
TEST(RenameChannel, SaveSelectionAsksForTheNewChannelsName) {
  ChannelApp c;
  c.channels().clear();
  auto doc = std::move(c.app.live);
  ASSERT_TRUE(install_document_in_new_tab(c.app, std::move(doc)));
  run_app_action(c.app, make_action<ActionTag::SelectAll>());
  run_app_action(c.app, make_action<ActionTag::SaveSelectionChannel>());
  ASSERT_EQ(c.channels().size(), 1u) << (c.app.notice ? c.app.notice->body : std::string("no notice"));
  ASSERT_TRUE(rename_channel_dialog_open(c.app)) << "the new channel is offered for naming";
  EXPECT_EQ(c.dialog()->channel, c.channels()[0].id);
  EXPECT_EQ(c.dialog()->name, "Channel 1") << "the name it was saved under, to type over";
  c.dialog()->name = "Sky";
  std::vector<AppAction> actions;
  NameDialogInput rename;
  rename.clicked.kind = DialogButtonResult::Kind::Primary;
  ASSERT_TRUE(rename_channel_dialog_step(*c.dialog(), rename, actions));
  c.dialog().reset();
  for (AppAction& a : actions) run_app_action(c.app, std::move(a));
  EXPECT_EQ(c.channels()[0].name, "Sky");
  run_app_action(c.app, make_action<ActionTag::Undo>());
  EXPECT_TRUE(c.channels().empty()) << "one undo takes the saved selection back";
}

}  // namespace
}  // namespace quoril
