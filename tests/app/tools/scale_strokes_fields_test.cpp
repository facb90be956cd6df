// Scale strokes reaches the Transform fields too: a width typed twice as large doubles the
// stroke (the geometric mean of 2 and 1 is sqrt 2 without proportions, 2 with them), and
// with the option off the stroke keeps its width.
#include <gtest/gtest.h>

#include <cmath>

#include "app/app_fixture.h"
#include "app/commands/app_commands.h"
#include "app/documents/document_open.h"
#include "app/live_document.h"
#include "app/tools/object_commands_host.h"
#include "canvas/cpu/vector_layer_tiles.h"
#include "edit/undo_history.h"
#include "vector/object_selection.h"
#include "vector/tree_walk.h"
#include "vector/vector_fixtures.h"

namespace quoril {
namespace {

using T = ActionTag;

TEST(ScaleStrokesFields, TypedSizesScaleTheStrokeOnlyWithTheOption) {
  test::FakeApp fake;
  App& app = fake.app;
  test::TempFolder folder{"quoril-scale-strokes-fields"};
  const auto path = folder.path / "strokes.quoril";
  test::write_solid_document(path, 128, 128, 255, 255, 255);
  open_path(app, path, OpenedBy::Command);
  ASSERT_TRUE(app.live);
  run_app_action(app, make_action<T::VectorGraphicLayer>());
  VectorObject box = test::filled_rectangle(1, 10, 10, 30, 30, {0, 0, 0, 255});
  AppearanceItem stroke;
  stroke.kind = AppearanceRowKind::Stroke;
  stroke.width = 3.0f;
  stroke.dash = {6, 2};
  box.appearance.rows.push_back(stroke);
  LoadedDocument& doc = app.live->content;
  ASSERT_TRUE(commit_vector_artwork(doc.layers_state, *doc.undo_history, 1, {make_vector_node(box)}, app.store,
                                    doc.width, doc.height));
  ObjectSelection s;
  s.ids = {1};
  set_object_selection(app, std::move(s));
  const auto row = [&]() -> const AppearanceItem& {
    return find_object_by_id(doc.layers_state.layers[1].graphic->nodes, 1)->appearance.rows.back();
  };
  // Off: W from 20 to 40 leaves the stroke alone.
  run_app_action(app, make_action<T::SetObjectTransformField>(payload::U32F32{2, 40}));
  EXPECT_FLOAT_EQ(row().width, 3.0f);
  run_app_action(app, make_action<T::Undo>());
  // On: the same typed width scales x by 2 and y by 1: sqrt 2.
  run_app_action(app, make_action<T::SetScaleStrokes>(std::uint8_t{1}));
  run_app_action(app, make_action<T::SetObjectTransformField>(payload::U32F32{2, 40}));
  EXPECT_NEAR(row().width, 3.0f * std::sqrt(2.0f), 1e-4);
  EXPECT_NEAR(row().dash[0], 6.0f * std::sqrt(2.0f), 1e-4);
  run_app_action(app, make_action<T::Undo>());
  EXPECT_FLOAT_EQ(row().width, 3.0f) << "one undo takes the width back with the size";
  run_app_action(app, make_action<T::SetConstrainProportions>(std::uint8_t(1)));
  run_app_action(app, make_action<T::SetObjectTransformField>(payload::U32F32{2, 40}));
  EXPECT_NEAR(row().width, 6.0f, 1e-4) << "both axes doubled";
}

}  // namespace
}  // namespace quoril
