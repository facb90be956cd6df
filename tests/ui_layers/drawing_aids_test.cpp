// The "Guides & Rulers" rows, the ruler badge and its menu, and the vector mask button's
// rules: labels, what each control queues, and when the section shows.
#include <gtest/gtest.h>

#include "document/layer_tree.h"
#include "ui/layers/drawing_aids.h"

namespace quoril {
namespace {

using T = ActionTag;

// Keeps the order and drops the payloads, so a whole queue can be compared with one literal list
// of tags. The payloads need their own checks.
std::vector<ActionTag> tags_of(const std::vector<AppAction>& actions) {
  std::vector<ActionTag> tags;
  for (const AppAction& a : actions) tags.push_back(a.tag);
  return tags;
}

// A default view has no aids, so the section is hidden and there are no rows. The two calls have
// to agree on this, because one decides whether the section shows and the other fills it.
TEST(DrawingAidRows, RulersFirstThenGuidesNumberedBySlot) {
  DrawingAidsView aids;
  EXPECT_FALSE(drawing_aids_shown(aids));
  EXPECT_TRUE(drawing_aid_rows(aids).empty());

  aids.perspective_mode = 2;
  // Visibility is separate from the mode: a hidden ruler still gets its row, with `visible` false,
  // so the user can turn it back on.
  aids.perspective_visible = false;
  aids.symmetry_mode = 4;
  // A slot is in use as soon as it holds a value, and the value is the visibility: 1 shown, 0
  // hidden. Slot 1 stays empty so that numbering by slot and numbering by position give different
  // labels.
  aids.guides[0] = 1;
  aids.guides[2] = 0;  // a hidden guide
  ASSERT_TRUE(drawing_aids_shown(aids));
  const std::vector<DrawingAidRow> rows = drawing_aid_rows(aids);
  // Two rulers and two used slots. The assert stops the test here because the checks below index
  // up to row 3.
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].label, "Perspective (2-point)");
  EXPECT_FALSE(rows[0].visible);
  EXPECT_EQ(rows[0].toggle.tag, T::TogglePerspectiveVisible);
  EXPECT_EQ(rows[0].remove.tag, T::SetPerspectiveKind);
  // Removing a ruler sets its mode to 0, the value that gives no row.
  EXPECT_EQ(*rows[0].remove.get<std::uint8_t>(), 0);
  EXPECT_EQ(rows[1].label, "Symmetry (Radial (N-fold))");
  EXPECT_EQ(rows[1].toggle.tag, T::ToggleSymmetryVisible);
  EXPECT_EQ(rows[1].remove.tag, T::SetSymmetryMode);
  EXPECT_EQ(*rows[1].remove.get<std::uint8_t>(), 0);
  // Slots 0 and 2: numbered 1 and 3, each acting on its own slot.
  EXPECT_EQ(rows[2].label, "Guide 1");
  EXPECT_TRUE(rows[2].visible);
  EXPECT_EQ(rows[3].label, "Guide 3");
  EXPECT_FALSE(rows[3].visible);
  EXPECT_EQ(rows[3].toggle.tag, T::ToggleGuideVisible);
  // The label counts from 1 but the payload is the slot from 0, so "Guide 3" sends 2. Its row
  // index, 3, would name a different slot.
  EXPECT_EQ(*rows[3].toggle.get<std::uint64_t>(), 2u);
  EXPECT_EQ(rows[3].remove.tag, T::RemoveGuide);
  EXPECT_EQ(*rows[3].remove.get<std::uint64_t>(), 2u);
}

TEST(DrawingAidRows, WhatAloneShowsTheSectionAndTheClearButton) {
  struct Case {
    std::uint8_t perspective, symmetry;
    int guide_slot;  // -1: none
    // `shown` is about the whole section and `guides` about guides alone: a ruler shows the
    // section without counting as a guide.
    bool shown, guides;
  };
  for (const Case c : {Case{0, 0, -1, false, false}, Case{1, 0, -1, true, false}, Case{0, 3, -1, true, false},
                       Case{0, 0, 15, true, true}, Case{0, 0, 7, true, true}}) {
    DrawingAidsView aids;
    aids.perspective_mode = c.perspective;
    aids.symmetry_mode = c.symmetry;
    // Stores 0, a hidden guide, so the two slot cases also check that a hidden guide keeps the
    // section open and counts as a guide.
    if (c.guide_slot >= 0) aids.guides[static_cast<std::size_t>(c.guide_slot)] = 0;
    EXPECT_EQ(drawing_aids_shown(aids), c.shown);
    EXPECT_EQ(has_guides(aids), c.guides);
  }
  // Modes past the known ones give no row.
  DrawingAidsView odd;
  odd.perspective_mode = 4;
  odd.symmetry_mode = 9;
  EXPECT_TRUE(drawing_aid_rows(odd).empty());
}

TEST(DrawingAidRows, TheLabelGivesWayToTheDeleteButton) {
  // The row gives up 30 points in all: 200 leaves 170 for the label, while 20 would leave -10 and
  // is held at 0.
  EXPECT_FLOAT_EQ(drawing_aid_label_width(200, 14, 4, 8), 200 - (14 + 8 + 8));
  EXPECT_FLOAT_EQ(drawing_aid_label_width(20, 14, 4, 8), 0);
}

TEST(RulerBadge, HoverAndClickFollowTheFlags) {
  struct Case {
    LayerRulerFlags flags;
    std::string_view hover;
    float strength;
    // The value sent along with the layer id: 1 shows the ruler and 0 hides it, so it is the
    // opposite of the first flag.
    std::uint8_t click_sets;
  };
  // The first flag says whether the ruler shows, the second whether it does so in all layers.
  // While the first is off the second changes nothing, so both hidden cases expect the same text,
  // strength and click.
  for (const Case& c : {Case{{false, false}, "layers.ruler_hidden_click_to_show_right_c6e8", 0.4f, 1},
                        Case{{false, true}, "layers.ruler_hidden_click_to_show_right_c6e8", 0.4f, 1},
                        Case{{true, true}, "layers.ruler_all_layers_click_to_hide_aece", 1.0f, 0},
                        Case{{true, false}, "layers.ruler_on_this_layer_click_to_d7ca", 1.0f, 0}}) {
    EXPECT_EQ(ruler_badge_hover_key(c.flags), c.hover);
    EXPECT_FLOAT_EQ(ruler_badge_strength(c.flags), c.strength);
    const AppAction a = ruler_badge_click(42, c.flags);
    EXPECT_EQ(a.tag, T::SetRulerVisibility);
    EXPECT_EQ(*a.get<payload::U64U8>(), (payload::U64U8{42, c.click_sets}));
  }
  // The lookup goes by layer id, not by position. Id 8 has no ruler and gives an empty result
  // instead of default flags.
  const LayerRulerList rulers = {{7, {true, false}}, {9, {false, true}}};
  EXPECT_EQ(ruler_of(rulers, 9), (LayerRulerFlags{false, true}));
  EXPECT_FALSE(ruler_of(rulers, 8));
}

TEST(RulerMenu, MoveToActiveLayerOnlyForAnotherLayerWhenTheActiveHasNone) {
  struct Case {
    bool all_layers;
    std::uint64_t active;
    bool active_has_ruler;
    std::vector<ActionTag> tags;  // of the entries that act, in order
  };
  for (const Case& c : {
           Case{false, 5, false, {T::ShowRulerInAllLayers, T::DeleteRuler}},
           Case{true, 6, false, {T::ShowRulerInAllLayers, T::MoveRulerToActiveLayer, T::DeleteRuler}},
           Case{true, 6, true, {T::ShowRulerInAllLayers, T::DeleteRuler}},
       }) {
    // Layer 5 owns the ruler in each case, so active 5 is the owner itself and active 6 is another
    // layer.
    const std::vector<LayerMenuEntry> entries = ruler_menu_entries(c.all_layers, 5, c.active, c.active_has_ruler);
    std::vector<ActionTag> tags;
    for (const LayerMenuEntry& e : entries) {
      // Separators carry no action to compare, so they are passed over here and checked by
      // position below.
      if (e.kind != LayerMenuEntry::Kind::Item) continue;
      ASSERT_EQ(e.actions.size(), 1u);
      tags.push_back(e.actions[0].tag);
    }
    EXPECT_EQ(tags, c.tags);
    // The scope entry sets the other scope for the owner; Delete Ruler follows a separator.
    EXPECT_EQ(entries.front().label, c.all_layers ? "Show in Editing Layer Only" : "Show in All Layers");
    EXPECT_EQ(*entries.front().actions[0].get<payload::U64U8>(), (payload::U64U8{5, std::uint8_t(c.all_layers ? 0 : 1)}));
    // Counted from the back because the entry for moving the ruler comes and goes, which shifts
    // the positions counted from the front.
    EXPECT_EQ(entries[entries.size() - 2].kind, LayerMenuEntry::Kind::Separator);
    EXPECT_EQ(*entries.back().actions[0].get<std::uint64_t>(), 5u);
  }
}

TEST(VectorMaskButton, ClicksAndHoverTexts) {
  // The flag says whether layer 3 is already the active one. If it is not, the layer is made
  // active first and the toggle follows.
  EXPECT_EQ(tags_of(vector_mask_click(3, true)), (std::vector<ActionTag>{T::ToggleVectorMaskEditing}));
  const std::vector<AppAction> other = vector_mask_click(3, false);
  EXPECT_EQ(tags_of(other), (std::vector<ActionTag>{T::SetActiveLayer, T::ToggleVectorMaskEditing}));
  EXPECT_EQ(*other[0].get<std::uint64_t>(), 3u);
  Layer layer = make_layer(1, "Shape", 1);
  EXPECT_EQ(vector_mask_hover_key(layer, false), "layers.vector_mask_edit_its_anchors_and_2e4c");
  EXPECT_EQ(vector_mask_hover_key(layer, true), "layers.editing_vector_mask_points");
  // The lock replaces the invitation to edit with a hint to unlock.
  layer.locked = true;
  EXPECT_EQ(vector_mask_hover_key(layer, false), "layers.unlock_the_layer_to_edit_its_b640");
}

}  // namespace
}  // namespace quoril
