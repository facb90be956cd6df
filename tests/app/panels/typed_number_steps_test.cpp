// A number typed into a panel or tool field applies with each character. However long the pauses
// between the characters, the typing is one undo step while the field holds it; the same
// field typed into again later is a step of its own.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "app/app_fixture.h"
#include "app/commands/app_commands.h"
#include "app/documents/document_open.h"
#include "app/live_document.h"
#include "app/tools/colorize_host.h"
#include "app/tools/object_commands_host.h"
#include "canvas/cpu/vector_layer_tiles.h"
#include "edit/undo_history.h"
#include "records/doc_restore_records.h"
#include "support/headless_imgui.h"
#include "tools/vector/new_objects.h"
#include "ui/color_panels/paint_defaults.h"
#include "ui/color_panels/paint_row_menu.h"
#include "vector/selection_edits.h"
#include "vector/vector_fixtures.h"

namespace quoril {
namespace {

// Two rectangles on a graphic layer.
struct TypedNumberDocument {
  // Members are built in the order they are declared, so `fake` has to stay above `app`, which is
  // bound to the App inside it.
  test::FakeApp fake;
  App& app = fake.app;
  test::TempFolder folder{"quoril-typed-number-steps"};

  // The white layer lands at index 0 and the graphic layer at index 1. `first_object` and
  // `colour_layer` address the layers by these positions, so the order matters.
  void open() {
    const auto path = folder.path / "typed.quoril";
    test::write_solid_document(path, 128, 128, 255, 255, 255);
    open_path(app, path, OpenedBy::Command);
    ASSERT_TRUE(app.live);
    run_app_action(app, make_action<ActionTag::VectorGraphicLayer>());
    ASSERT_EQ(layers().layers.size(), 2u);
    LoadedDocument& doc = app.live->content;
    ASSERT_TRUE(commit_vector_artwork(layers(), history(), 1,
                                      {make_vector_node(test::filled_rectangle(1, 10, 10, 40, 40, {255, 0, 0, 255})),
                                       make_vector_node(test::filled_rectangle(2, 80, 60, 110, 90, {0, 0, 255, 255}))},
                                      app.store, doc.width, doc.height));
  }
  DocumentLayers& layers() { return app.live->content.layers_state; }
  UndoHistory& history() { return *app.live->content.undo_history; }
  // Needs an open document whose layer 1 holds an object, not a group, as its first node. The
  // reference points into the live tree, so the edits below copy the rows before they run an
  // action.
  const VectorObject& first_object() { return *layers().layers[1].graphic->nodes.at(0)->object(); }
  void select(std::vector<std::uint64_t> ids) {
    ObjectSelection s;
    s.ids = std::move(ids);
    set_object_selection(app, std::move(s));
  }

  // The Appearance panel's stroke width of a stroke row added to the first rectangle.
  void add_stroke() {
    // The rectangle starts with its fill as the single row, and the stroke is pushed behind it.
    // That makes the stroke row 1, the index that `set_stroke_width` and `stroke_width` use.
    select({1});
    std::vector<AppearanceItem> rows = first_object().appearance.rows;
    std::vector<AppearanceItem> added = rows;
    added.push_back(default_stroke_row(SolidPaint{{0, 0, 0, 255}, std::nullopt, 1.0f}));
    run_app_action(app, appearance_rows_action({true, 0, std::move(rows), std::move(added)}));
    ASSERT_EQ(first_object().appearance.rows.size(), 2u);
  }
  // Starts from the rows as they are now, so the second character edits the result of the first,
  // just as a field redrawn each frame would.
  void set_stroke_width(float width) {
    const std::vector<AppearanceItem> rows = first_object().appearance.rows;
    std::vector<AppearanceItem> edited = rows;
    edited.at(1).width = width;
    run_app_action(app, appearance_rows_action({false, 1, rows, std::move(edited)}));
  }
  float stroke_width() {
    const std::vector<AppearanceItem>& rows = first_object().appearance.rows;
    return rows.size() > 1 ? rows[1].width : NAN;  // an undo too many took the stroke away
  }

  // The Advanced panel's spacing row of a blend of the two rectangles.
  AdvBlend blend() { return std::get<AdvBlend>((*std::get<AdvancedBox>(*first_object().live)).parameters); }
  // The blend takes the place of the first node, which is why `blend` reads its parameters through
  // `first_object`.
  void make_blend() {
    select({1, 2});
    run_app_action(app, AppAction{ActionTag::MakeAdvancedObject, std::uint8_t(0)});
    ASSERT_FALSE(app.notice) << app.notice->body;
    ASSERT_TRUE(first_object().live);
  }
  // Sends the full parameter set back with the spacing alone changed, so the blend's other
  // settings stay as they were.
  void set_blend_spacing(float spacing) {
    AdvBlend parameters = blend();
    parameters.spacing = spacing;
    run_app_action(app, make_action<ActionTag::UpdateAdvancedObject>(RecordPayload::of(AdvParameters(parameters))));
    ASSERT_FALSE(app.notice) << app.notice->body;
  }

  // The Colorize tool's Drop leaks amount on a colour layer whose amount was set before.
  void colour_layer() {
    DocumentLayers& l = layers();
    l.active_layer = 0;
    // The link is written straight into the layer, without an action. The option applied next sets
    // the amount to 0.5, so this case starts from a reading of 50 percent.
    l.layers[0].colorize = std::make_shared<const ColorizeLink>(ColorizeLink{ColorizeLayerData{l.layers[0].id, l.layers[1].id}});
    apply_colorize_option(app, make_action<ActionTag::ColorizeDropLeaks>(payload::I32F32{1, 0.5f}));
    ASSERT_TRUE(layers().layers[0].colorize->data.amount == 0.5f);
  }
  // The field shows percent and the layer stores a fraction: a typed 2.5 is stored as 0.025 and
  // read back as 2.5, give or take float rounding.
  void set_drop_leaks(float percent) { apply_colorize_option(app, make_action<ActionTag::ColorizeRecompute>(percent / 100.0f)); }
  float drop_leaks() { return layers().layers[0].colorize->data.amount.value_or(NAN) * 100.0f; }
};

TEST(TypedNumberSteps, ATypedNumberIsOneStepAndTheFieldTypedAgainAnother) {
  struct Case {
    const char* field;
    std::function<void(TypedNumberDocument&)> setup;
    std::function<void(TypedNumberDocument&, float)> type;
    std::function<float(TypedNumberDocument&)> read;
  };
  const Case cases[] = {
      {"the Appearance panel's stroke width", &TypedNumberDocument::add_stroke, &TypedNumberDocument::set_stroke_width,
       &TypedNumberDocument::stroke_width},
      {"the Advanced panel's blend spacing", &TypedNumberDocument::make_blend, &TypedNumberDocument::set_blend_spacing,
       [](TypedNumberDocument& t) { return t.blend().spacing; }},
      {"the Colorize tool's Drop leaks amount", &TypedNumberDocument::colour_layer, &TypedNumberDocument::set_drop_leaks,
       &TypedNumberDocument::drop_leaks},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    TypedNumberDocument doc;
    doc.open();
    c.setup(doc);
    // An ASSERT inside `open` or the setup returns from that helper alone, so the test has to look
    // for the failure itself before it goes on.
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const float old_value = c.read(doc);
    // Counted after the setup, so the steps that built the document don't enter the comparisons
    // below.
    const std::size_t steps = doc.history().undo.size();
    test::HeadlessImGui imgui(ImVec2(400, 300));
    // One frame of the panel; `hold` takes the field up, keeps it or lets it go.
    enum class Field { TakeUp, Keep, LetGo };
    // No widget is drawn. ImGui's active id alone stands for the field that holds the typing, so
    // any id other than 0 would do.
    const ImGuiID field = 0x5eed;
    // `SetActiveID` needs a current window, hence after `Begin`. ImGui drops an active id that is
    // not kept alive in a frame, so `Keep` renews it. The edit runs while the field is still held,
    // and letting go comes last.
    const auto frame = [&](Field hold, std::function<void()> edit) {
      ImGui::NewFrame();
      ImGui::Begin("panel");
      if (hold == Field::TakeUp) ImGui::SetActiveID(field, ImGui::GetCurrentWindow());
      if (hold != Field::LetGo) ImGui::KeepAliveID(field);
      if (edit) edit();
      if (hold == Field::LetGo) ImGui::ClearActiveID();
      ImGui::End();
      ImGui::EndFrame();
    };
    // A real wait, so that merging by elapsed time would split "2" from "2.5" and fail the test.
    // Two waits per case add about two seconds each.
    const auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(1000)); };
    frame(Field::TakeUp, [&] { c.type(doc, 2.0f); });  // "2"
    pause();
    frame(Field::Keep, [&] { c.type(doc, 2.5f); });  // "2.5"
    frame(Field::LetGo, nullptr);                          // Enter
    EXPECT_EQ(doc.history().undo.size(), steps + 1) << "the typed number is not one step of its own";
    EXPECT_NEAR(c.read(doc), 2.5f, 1e-4f);
    pause();
    // The same id is taken up again, so a rule that joined edits by the field's id alone would
    // fail here.
    frame(Field::TakeUp, [&] { c.type(doc, 3.0f); });
    frame(Field::LetGo, nullptr);
    EXPECT_EQ(doc.history().undo.size(), steps + 2) << "a second typing into the field joined the first";
    // The history now reads old value, 2.5, 3.0. The first undo gives 2.5 and the second the old
    // value; had each character been a step, the second would give 2.0.
    run_app_action(doc.app, make_action<ActionTag::Undo>());
    EXPECT_NEAR(c.read(doc), 2.5f, 1e-4f);
    run_app_action(doc.app, make_action<ActionTag::Undo>());
    EXPECT_NEAR(c.read(doc), old_value, 1e-4f) << "one undo did not take back the whole typed number";
  }
}

}  // namespace
}  // namespace quoril
