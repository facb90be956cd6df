#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/commands/localisation.h"
#include "ui/commands/key_chord.h"
#include "ui/layers/layer_actions.h"
#include "ui/selection/modify_selection_dialog.h"
#include "ui/selection/rename_channel_dialog.h"
#include "ui/selection/selection_toolbar.h"

namespace quoril {
namespace {

using T = ActionTag;

// The word after the glyph and its two spaces.
std::string word(const SelectionBarItem& item) { return item.label.substr(item.label.find("  ") + 2); }

std::vector<std::string> words(const std::vector<SelectionBarItem>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(word(i));
  return out;
}

const SelectionBarItem& named(const std::vector<SelectionBarItem>& items, std::string_view w) {
  for (const auto& i : items)
    if (word(i) == w) return i;
  throw std::runtime_error("no item " + std::string(w));
}

TEST(SelectionBar, VariantsWinInOrder) {
  SelectionBarInputs in;
  in.selection_exists = true;
  in.text_editing = true;
  in.transform_pending = true;
  in.mesh_pending = true;
  EXPECT_EQ(words(selection_bar_items(in)), (std::vector<std::string>{"Confirm", "Cancel"}));
  in.text_editing = false;
  EXPECT_EQ(words(selection_bar_items(in)), (std::vector<std::string>{"Confirm", "Cancel", "Flip H", "Flip V"}));
  EXPECT_EQ(selection_bar_items(in)[0].action.tag, T::CommitTransform);
  in.transform_pending = false;
  EXPECT_EQ(words(selection_bar_items(in)), (std::vector<std::string>{"Confirm", "Cancel", "Reset"}));
  EXPECT_EQ(selection_bar_items(in)[0].action.tag, T::CommitMeshWarp);
  in.mesh_pending = false;
  const auto items = selection_bar_items(in);
  EXPECT_EQ(words(items), (std::vector<std::string>{"Transform", "Copy", "Cut", "Paste", "Paste New", "Expand",
                                                    "Contract", "Delete In", "Delete Out", "Invert", "Deselect"}));
  const auto rows = selection_bar_rows(items);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].size(), 6u);
  EXPECT_EQ(rows[1].size(), 5u);
  const AppAction& contract = named(items, "Contract").action;
  EXPECT_EQ(contract.tag, T::ModifySelection);
  ASSERT_NE(contract.get<std::uint8_t>(), nullptr);
  EXPECT_EQ(*contract.get<std::uint8_t>(), 1);
}

TEST(SelectionBar, SelectionButtonsFollowLayerAndClipboard) {
  SelectionBarInputs in;
  in.selection_exists = true;
  const BindingList bindings = default_shortcuts();
  in.bindings = &bindings;
  // The bottom layer active, nothing to paste.
  auto items = selection_bar_items(in);
  for (std::string_view w : {"Cut", "Delete In", "Delete Out", "Paste", "Paste New"})
    EXPECT_FALSE(named(items, w).enabled) << w;
  for (std::string_view w : {"Transform", "Copy", "Expand", "Contract", "Invert", "Deselect"})
    EXPECT_TRUE(named(items, w).enabled) << w;
  EXPECT_FALSE(named(items, "Paste").hover) << "disabled buttons show no hover text";
  const std::string copy_hover = *named(items, "Copy").hover;
  EXPECT_EQ(copy_hover.rfind("Copy the selection to the clipboard (", 0), 0u);
  EXPECT_EQ(copy_hover.find("{}"), std::string::npos);

  in.layer_above_bottom = true;
  in.paste_available = true;
  items = selection_bar_items(in);
  for (const auto& i : items) EXPECT_TRUE(i.enabled) << word(i);

  // Without bindings the shortcut reads "no shortcut".
  in.bindings = nullptr;
  EXPECT_NE(named(selection_bar_items(in), "Copy").hover->find("(no shortcut)"), std::string::npos);

  // A command without a handler yet is greyed.
  in.routed = [](ActionTag tag) { return tag != T::FreeTransform; };
  items = selection_bar_items(in);
  EXPECT_FALSE(named(items, "Transform").enabled);
  EXPECT_TRUE(named(items, "Copy").enabled);
}

TEST(SelectionBar, ShownAndPlaced) {
  const UiRect screen = UiRect::from_min_max(0, 20, 800, 600);
  struct Case {
    const char* what;
    SelectionBarInputs in;
    bool shown;
    UiPoint at;
  };
  auto with = [](auto&& set) {
    SelectionBarInputs in;
    set(in);
    return in;
  };
  const Case cases[] = {
      {"nothing", {}, false, {400, 32}},
      {"selection without anchor", with([](auto& i) { i.selection_exists = true; }), false, {400, 32}},
      {"selection with anchor",
       with([](auto& i) {
         i.selection_exists = true;
         i.anchor_px = UiPoint{200, 900};
         i.pixels_per_point = 2.0f;
       }),
       true,
       {100, 462}},
      {"transform without anchor", with([](auto& i) { i.transform_pending = true; }), true, {400, 32}},
      {"mesh warp", with([](auto& i) { i.mesh_pending = true; }), true, {400, 32}},
      {"vector mode",
       with([](auto& i) {
         i.vector_mode = true;
         i.selection_exists = true;
         i.transform_pending = true;
         i.anchor_px = UiPoint{1, 1};
       }),
       false,
       {1, 13}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(selection_bar_shown(c.in), c.shown) << c.what;
    EXPECT_EQ(selection_bar_position(c.in, screen), c.at) << c.what;
  }
}

TEST(SelectionBar, KeptInsideTheCanvas) {
  const UiRect canvas = UiRect::from_min_max(52, 64, 976, 772);
  const UiPoint bar{300, 60};
  const struct {
    const char* what;
    UiPoint at, kept;
  } cases[] = {
      {"inside stays", {500, 300}, {500, 300}},
      {"below the canvas (over the status bar) moves up", {500, 760}, {500, 712}},
      {"past the right edge moves left", {950, 300}, {826, 300}},
      {"past the left edge moves right", {10, 300}, {202, 300}},
      {"above the top moves down", {500, 0}, {500, 64}},
  };
  for (const auto& c : cases) EXPECT_EQ(keep_selection_bar_inside(c.at, bar, canvas), c.kept) << c.what;
  EXPECT_EQ(keep_selection_bar_inside({500, 760}, {2000, 900}, canvas), (UiPoint{500, 760}))
      << "a bar larger than the canvas keeps its place";
}

TEST(ModifySelectionDialog, TextsAndAmounts) {
  EXPECT_EQ(modify_selection_texts(0).heading, "Expand Selection");
  EXPECT_EQ(modify_selection_texts(1).label, "Contract by");
  EXPECT_EQ(modify_selection_texts(2).heading, "Border Selection");
  EXPECT_EQ(modify_selection_texts(2).label, "Width");
  EXPECT_EQ(modify_selection_texts(3).label, "Radius");
  set_ui_language("de");
  EXPECT_EQ(modify_selection_texts(1).heading, "Auswahl verkleinern");
  EXPECT_EQ(modify_selection_texts(1).label, "Verkleinern um");
  set_ui_language("en-US");
  const std::pair<float, float> amounts[] = {{0.0f, 1.0f}, {300.0f, 250.0f}, {4.5f, 4.5f}, {-3.0f, 1.0f}};
  for (auto [typed, sent] : amounts) {
    const AppAction a = modify_selection_apply_action(ModifySelectionDialog{3, typed});
    EXPECT_EQ(a.tag, T::ApplyModifySelection);
    ASSERT_NE(a.get<payload::U8F32>(), nullptr);
    EXPECT_EQ(*a.get<payload::U8F32>(), (payload::U8F32{3, sent})) << typed;
  }
  EXPECT_EQ(clamp_modify_selection_amount(std::numeric_limits<float>::quiet_NaN()), 1.0f);
}

TEST(RenameChannelDialog, RenameOrEnterSendTheTrimmedNameAndBlankNamesAreRefused) {
  using K = DialogButtonResult::Kind;
  struct Case {
    const char* what;
    std::string typed;
    NameDialogInput in;
    bool finished;
    std::optional<std::string> sent;
  } cases[] = {
      {"Rename", "Sky", {{K::Primary}}, true, "Sky"},
      {"Enter", "  Sky  ", {{K::None}, true}, true, "Sky"},
      {"Enter on a blank name", "   ", {{K::None}, true}, false, std::nullopt},
      {"Rename on an empty name", "", {{K::Primary}}, false, std::nullopt},
      {"Cancel", "Sky", {{K::Secondary}}, true, std::nullopt},
      {"Escape in the field", "Sky", {{K::None}, false, true}, true, std::nullopt},
      {"typing", "Sk", {}, false, std::nullopt},
  };
  for (const Case& c : cases) {
    std::vector<AppAction> actions;
    const RenameChannelDialogState dialog{42, c.typed};
    EXPECT_EQ(rename_channel_dialog_step(dialog, c.in, actions), c.finished) << c.what;
    ASSERT_EQ(actions.size(), c.sent ? 1u : 0u) << c.what;
    if (!c.sent) continue;
    EXPECT_EQ(actions[0].tag, T::RenameSelectionChannel);
    const auto* record = actions[0].get<RecordPayload>();
    ASSERT_NE(record, nullptr);
    ASSERT_NE(record->get<RenameRequest>(), nullptr);
    EXPECT_EQ(record->get<RenameRequest>()->target, 42u) << c.what;
    EXPECT_EQ(record->get<RenameRequest>()->name, *c.sent) << c.what;
  }
}

}  // namespace
}  // namespace quoril
