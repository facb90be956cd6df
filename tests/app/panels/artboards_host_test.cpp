// Artboard edits on a fake App: each edit is one undo step that undo and redo replay, the
// saved document keeps the artboards and export sets, a refused edit tells why, and a drag
// of one export set's scale is one step.
#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "app/commands/app_commands.h"
#include "app/documents/document_open.h"
#include "app/live_document.h"
#include "edit/undo_history.h"
#include "io/native/load/doc_restore_carried.h"
#include "ui/appearance/artboards_panel.h"

namespace quoril {
namespace {

struct ArtboardEdits : ::testing::Test {
  test::FakeApp fake;
  App& app = fake.app;
  test::TempFolder folder{"quoril-artboard-edits"};
  std::filesystem::path path = folder.path / "boards.quoril";

  void SetUp() override {
    test::write_solid_document(path, 200, 100, 255, 255, 255);
    open_path(app, path, OpenedBy::Command);
    ASSERT_TRUE(app.live);
  }
  const Deliverables& lists() {
    static const Deliverables kEmpty;
    return app.live->content.carried ? app.live->content.carried->record.advanced.deliverables : kEmpty;
  }
  void edit(DeliverableEdit e) { run_app_action(app, artboard_edit_action(std::move(e))); }
};

TEST_F(ArtboardEdits, EachEditIsOneStepAndTheSaveKeepsTheLists) {
  const std::size_t steps = app.live->content.undo_history->undo.size();
  edit(AddArtboard{});
  ASSERT_EQ(lists().artboards.size(), 1u);
  EXPECT_EQ(lists().artboards[0].name, "Artboard 1");
  EXPECT_EQ(lists().artboards[0].rect, (ArtboardRect{0, 0, 200, 100}));
  Artboard renamed = lists().artboards[0];
  renamed.name = "Cover";
  edit(UpdateArtboard{false, 0, renamed});
  edit(AddExportSet{ExportScopeDocument{}});
  ASSERT_EQ(lists().sets.size(), 1u);
  EXPECT_EQ(app.live->content.undo_history->undo.size(), steps + 3);

  // A drag of the scale: many continuous updates, one step.
  for (float scale : {1.5f, 2.0f, 3.0f}) {
    ExportSet set = lists().sets[0];
    set.scale = scale;
    edit(UpdateExportSet{true, set.id, set});
  }
  EXPECT_EQ(lists().sets[0].scale, 3.0f);
  EXPECT_EQ(app.live->content.undo_history->undo.size(), steps + 4);

  run_app_action(app, make_action<ActionTag::Undo>());
  EXPECT_EQ(lists().sets[0].scale, 1.0f) << "the whole drag undone";
  run_app_action(app, make_action<ActionTag::Undo>());
  run_app_action(app, make_action<ActionTag::Undo>());
  EXPECT_EQ(lists().artboards[0].name, "Artboard 1");
  EXPECT_TRUE(lists().sets.empty());
  run_app_action(app, make_action<ActionTag::Redo>());
  EXPECT_EQ(lists().artboards[0].name, "Cover");

  test::save_in_place(app);
  test::FakeApp reopened;
  open_path(reopened.app, path, OpenedBy::Command);
  ASSERT_TRUE(reopened.app.live && reopened.app.live->content.carried);
  const Deliverables& saved = reopened.app.live->content.carried->record.advanced.deliverables;
  ASSERT_EQ(saved.artboards.size(), 1u);
  EXPECT_EQ(saved.artboards[0].name, "Cover");
  EXPECT_EQ(saved.active, saved.artboards[0].id);
}

TEST_F(ArtboardEdits, ARefusedEditTellsWhyAndChangesNothing) {
  edit(AddArtboard{true});
  ASSERT_TRUE(app.notice);
  EXPECT_EQ(app.notice->title, "Cannot change artboards or export sets");
  EXPECT_EQ(app.notice->body, "Select visible graphic objects with non-empty bounds.");
  EXPECT_TRUE(lists().artboards.empty());
}

TEST(ArtboardNavigation, PreviousNextAndLabelFollowTheActiveArtboard) {
  const std::vector<Artboard> boards = {Artboard{1, "A", {}}, Artboard{2, "B", {}}, Artboard{3, "C", {}}};
  struct Case {
    std::optional<std::uint64_t> active;
    std::optional<std::uint64_t> previous, next;
    std::string label;
  };
  for (const Case& c : {Case{std::nullopt, std::nullopt, 1, "3 artboards"}, Case{3, 2, std::nullopt, "C"},
                        Case{2, 1, 3, "B"}, Case{9, std::nullopt, 1, "3 artboards"}}) {
    const ArtboardNavigation n = artboard_navigation(boards, c.active);
    EXPECT_EQ(n.previous, c.previous);
    EXPECT_EQ(n.next, c.next);
    EXPECT_EQ(n.label, c.label);
  }
  const ArtboardNavigation empty = artboard_navigation({}, std::nullopt);
  EXPECT_FALSE(empty.previous || empty.next);
  EXPECT_EQ(empty.label, "0 artboards");
}

}  // namespace
}  // namespace quoril
