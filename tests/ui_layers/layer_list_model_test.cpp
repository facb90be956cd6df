// The layers panel's rules: which rows show, the drop targets and nesting rules, the row
// width budget, clicks, the action bar's states and the context menu's entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "document/layer_tree.h"
#include "ui/commands/localisation.h"
#include "ui/gui/choice_lists.h"
#include "ui/layers/layer_actions.h"
#include "effects/layer_effect_entries.h"
#include "ui/layers/layer_list_model.h"

namespace quoril {
namespace {

using T = ActionTag;

// Layers bottom first, named by their id; folders given as (id, parent) pairs; `member[i]`
// is the folder of layer i (0 = none).
DocumentLayers make_doc(std::size_t layer_count, std::vector<std::pair<std::uint64_t, std::uint64_t>> folders = {},
                        std::vector<std::uint64_t> member = {}) {
  // Ids start at 100 and indices at 0, so a test notices when one is given where the other is
  // expected.
  std::vector<Layer> layers;
  for (std::size_t i = 0; i < layer_count; ++i) {
    Layer l = make_layer(100 + i, "L" + std::to_string(i), 1);
    // `member` may be shorter than the number of layers; those past its end stay at the top level.
    if (i < member.size() && member[i] != 0) l.folder = member[i];
    layers.push_back(std::move(l));
  }
  DocumentLayers doc = document_layers_from_layers(std::move(layers), 0, 1, 1);
  for (auto [id, parent] : folders) {
    FolderNode f;
    f.id = id;
    f.name = "F" + std::to_string(id);
    // A parent of 0 leaves the field unset, which makes it a top-level folder.
    if (parent != 0) f.parent = parent;
    doc.folders.push_back(f);
  }
  // The folders were pushed straight into the vector, which does not move the stamp. A fresh one
  // marks the finished document as a new state for whatever compares stamps.
  doc.change_stamp = draw_layer_change_stamp();
  return doc;
}

// Dereferences the lookup directly, so `id` has to belong to a folder in `doc`.
FolderNode& folder(DocumentLayers& doc, std::uint64_t id) { return *find_folder(doc, id); }

// Builds a new cache on each call, so a test can change `doc` in place and see the new rows
// without drawing a new stamp.
std::vector<PanelRow> rows_of(const DocumentLayers& doc) { return panel_rows(doc, build_layer_list_cache(doc)); }

// The number is an index into `doc.layers` here, but a folder id in the three helpers below. A
// layer row does not carry the active flag, even when it is the active layer.
PanelRow layer_row(std::uint8_t depth, std::uint64_t index) { return {PanelRowKind::Layer, depth, index, false}; }
PanelRow folder_row(std::uint8_t depth, std::uint64_t id, bool active = false) {
  return {PanelRowKind::Folder, depth, id, active};
}
// The blend and properties rows appear just for folders around the active layer, so their flag is
// fixed at true.
PanelRow blend_row(std::uint8_t depth, std::uint64_t id) { return {PanelRowKind::FolderBlend, depth, id, true}; }
PanelRow props_row(std::uint8_t depth, std::uint64_t id) { return {PanelRowKind::FolderProps, depth, id, true}; }

TEST(LayerListRows, TreeTopFirstWithCollapsedFoldersSkippedToTheirEnd) {
  // Layers 0..4; layers 1-3 in folder 1, and 2-3 further in folder 2 inside it.
  DocumentLayers doc = make_doc(5, {{1, 0}, {2, 1}}, {0, 1, 2, 2, 0});
  // Layer 2 is in folder 2, which is in folder 1, so both folders are on its path and each gets
  // the flag and the two extra rows.
  doc.active_layer = 2;
  // A folder's row stands where its topmost member would. Layer 4 comes first, then folder 1, then
  // folder 2 with layers 3 and 2 at depth 2, then layer 1 back at depth 1, and layer 0 last.
  EXPECT_EQ(rows_of(doc), (std::vector<PanelRow>{layer_row(0, 4), folder_row(0, 1, true), blend_row(0, 1), props_row(0, 1),
                                                 folder_row(1, 2, true), blend_row(1, 2), props_row(1, 2), layer_row(2, 3),
                                                 layer_row(2, 2), layer_row(1, 1), layer_row(0, 0)}));
  // Collapsing the outer folder hides everything down to its end, nested folder included.
  folder(doc, 1).collapsed = true;
  // The active layer is hidden inside the collapsed folder, yet the folder stays marked and keeps
  // its blend and properties rows.
  EXPECT_EQ(rows_of(doc), (std::vector<PanelRow>{layer_row(0, 4), folder_row(0, 1, true), blend_row(0, 1), props_row(0, 1),
                                                 layer_row(0, 0)}));
  folder(doc, 1).collapsed = false;
  folder(doc, 2).collapsed = true;
  EXPECT_EQ(rows_of(doc), (std::vector<PanelRow>{layer_row(0, 4), folder_row(0, 1, true), blend_row(0, 1), props_row(0, 1),
                                                 folder_row(1, 2, true), blend_row(1, 2), props_row(1, 2), layer_row(1, 1),
                                                 layer_row(0, 0)}));
  // Only the folders around the active layer get the properties line.
  doc.active_layer = 4;
  // Folder 2 is still collapsed from the step before, so layers 3 and 2 stay out of the list.
  EXPECT_EQ(rows_of(doc), (std::vector<PanelRow>{layer_row(0, 4), folder_row(0, 1), folder_row(1, 2), layer_row(1, 1),
                                                 layer_row(0, 0)}));
}

TEST(LayerListRows, EmptyFoldersShowAtTheTopAndUnderTheirExpandedParents) {
  // Folder 1 holds layer 1; folder 3 (empty) sits in folder 1; folders 4 > 5 are empty at the top.
  DocumentLayers doc = make_doc(2, {{1, 0}, {3, 1}, {4, 0}, {5, 4}}, {0, 1});
  // A folder counts as empty when no layer lies anywhere below it. Folder 4 is listed although it
  // holds folder 5, while folder 1 is not, because it holds layer 1.
  EXPECT_EQ(empty_folder_ids(doc), (std::vector<std::uint64_t>{3, 4, 5}));
  // Empty top-level folders go above the layers, each followed by its own subfolders. The empty
  // folder 3 comes right under its parent, ahead of layer 1.
  EXPECT_EQ(rows_of(doc), (std::vector<PanelRow>{folder_row(0, 4), folder_row(1, 5), folder_row(0, 1),
                                                 folder_row(1, 3), layer_row(1, 1), layer_row(0, 0)}));
  folder(doc, 4).collapsed = true;
  folder(doc, 1).collapsed = true;
  // Collapsing folder 4 takes folder 5 away, and collapsing folder 1 takes both folder 3 and layer
  // 1.
  EXPECT_EQ(rows_of(doc), (std::vector<PanelRow>{folder_row(0, 4), folder_row(0, 1), layer_row(0, 0)}));
}

TEST(LayerListRows, OnlyFoldersStillListEveryTopLevelFolder) {
  DocumentLayers doc = make_doc(1, {{1, 0}, {2, 0}, {3, 2}});
  // The one layer is in no folder, so all three folders are empty: 1 and 2 keep their order, and 3
  // is nested under 2.
  EXPECT_EQ(rows_of(doc), (std::vector<PanelRow>{folder_row(0, 1), folder_row(0, 2), folder_row(1, 3), layer_row(0, 0)}));
}

TEST(LayerListRows, TheCacheIsKeptUntilTheChangeStampMoves) {
  DocumentLayers doc = make_doc(3);
  LayerListCache cache;
  // Comparing the address of the records shows whether they were rebuilt: the same address after a
  // second refresh means the cache was reused.
  const auto* first = refresh_layer_list_cache(cache, doc).records.get();
  EXPECT_EQ(refresh_layer_list_cache(cache, doc).records.get(), first);
  doc.layers.push_back(make_layer(200, "new", 1));
  // Pushing a layer does not move the stamp by itself. Without this line the refresh would keep
  // the old three records.
  doc.change_stamp = draw_layer_change_stamp();
  EXPECT_NE(refresh_layer_list_cache(cache, doc).records.get(), first);
  EXPECT_EQ(cache.records->size(), 4u);
}

TEST(LayerListRows, AGraphicLayerListsItsObjectRowsWhileOpen) {
  set_ui_language("en-US");
  // Layers 0..2 bottom first; 0 and 2 are graphic layers holding 2 and 0 shown rows.
  DocumentLayers doc = make_doc(3);
  // Default content is enough, because the number of object rows comes from the `shown` callback
  // and not from the content.
  doc.layers[0].graphic = std::make_shared<const GraphicContent>();
  doc.layers[2].graphic = std::make_shared<const GraphicContent>();
  // The callback is given a layer id, so layer 0 is asked for as 100, while the rows name the same
  // layer by its index.
  const auto shown = [](std::uint64_t layer_id) -> std::size_t { return layer_id == 100 ? 2 : 0; };
  bool open = true;
  const auto rows = [&] {
    return with_object_rows(rows_of(doc), doc, [&](std::uint64_t) { return open; }, shown);
  };
  const auto toggle = [](std::uint64_t index) { return PanelRow{PanelRowKind::LayerObjects, 0, index, false}; };
  const auto object = [](std::uint64_t index, std::uint64_t item) {
    return PanelRow{PanelRowKind::ObjectRow, 0, index, false, item};
  };
  // Layer 2 has no objects to show and still gets its toggle; layer 1 is no graphic layer and gets
  // none. Object rows follow their toggle and are numbered from 0 within the layer.
  EXPECT_EQ(rows(), (std::vector<PanelRow>{layer_row(0, 2), toggle(2), layer_row(0, 1), layer_row(0, 0), toggle(0),
                                           object(0, 0), object(0, 1)}));
  open = false;
  EXPECT_EQ(rows(), (std::vector<PanelRow>{layer_row(0, 2), toggle(2), layer_row(0, 1), layer_row(0, 0), toggle(0)}))
      << "a folded list keeps only its toggle";
  for (const auto& [count, text] : {std::pair<std::size_t, const char*>{0, "0 objects"}, {1, "1 object"}, {2, "2 objects"}})
    EXPECT_EQ(layer_object_count_text(count), text);
}

// A layer of a million objects is one run of rows: the panel reads the rows it draws from it
// rather than a row made for each object on every frame.
TEST(LayerListRows, AMillionObjectRowsAreOneRun) {
  DocumentLayers doc = make_doc(2);
  doc.layers[0].graphic = std::make_shared<const GraphicContent>();
  const PanelRowRuns runs = object_row_runs(
      rows_of(doc), doc, [](std::uint64_t) { return true; }, [](std::uint64_t) -> std::size_t { return 1'000'000; });
  // The top layer, the graphic layer, its toggle and its objects.
  EXPECT_EQ(runs.runs.size(), 4u);
  ASSERT_EQ(runs.size(), 3u + 1'000'000u);
  // Indexing works out a row from its run. The objects start at row 3, after two layers and the
  // toggle, which is why the loop below adds 3.
  EXPECT_EQ(runs[0], layer_row(0, 1));
  EXPECT_EQ(runs[2], (PanelRow{PanelRowKind::LayerObjects, 0, 0, false}));
  for (const std::size_t item : {std::size_t{0}, std::size_t{1}, std::size_t{999'999}})
    EXPECT_EQ(runs[3 + item], (PanelRow{PanelRowKind::ObjectRow, 0, 0, false, item}));
}

TEST(FolderNesting, RefusesItselfItsDescendantsAndTooDeep) {
  // A(1) > B(2) > C(3); a chain D(10) > ... at depths 0..5: 10,11,12,13,14,15.
  DocumentLayers doc = make_doc(1, {{1, 0}, {2, 1}, {3, 2}, {10, 0}, {11, 10}, {12, 11}, {13, 12}, {14, 13}, {15, 14}});
  // A refusal comes back as the key of the text to show, and an empty result means the move is
  // allowed.
  const std::string_view inside = "layers.you_cannot_nest_a_folder_inside_8425";
  const std::string_view deep = "layers.that_would_nest_the_folder_too_60cb";
  EXPECT_EQ(folder_move_check(doc, 1, 1), inside);
  EXPECT_EQ(folder_move_check(doc, 1, 3), inside);
  EXPECT_EQ(folder_move_check(doc, 1, 2), inside);
  // The limit applies to the bottom of the moved folder's own tree, not to the folder itself:
  // folder 1 would land at depth 6, but folder 3 beneath it at 8. The deepest level allowed is 7,
  // which the next check reaches exactly.
  EXPECT_EQ(folder_move_check(doc, 1, 15), deep);  // depth 5: 6 + height 2 = 8
  EXPECT_EQ(folder_move_check(doc, 1, 14), std::nullopt);  // depth 4: 7
  // An empty target stands for the top level.
  EXPECT_EQ(folder_move_check(doc, 3, std::nullopt), std::nullopt);
  EXPECT_EQ(folder_move_check(doc, 2, 10), std::nullopt);
}

TEST(LayerRowDrop, UpperAndLowerPartsInsertTheMiddleDropsInto) {
  DocumentLayers doc = make_doc(4);
  // The dragged layer is the one at index 3, so target 3 in the cases is its own row.
  const LayerDragPayload drag{kDragLayer, 103};
  struct Case {
    std::uint64_t target;
    // How far down the row the pointer is, from 0 at the top to 1 at the bottom. With no position
    // known the drop counts as above.
    std::optional<float> fraction;
    DropFeedback feedback;
    std::optional<T> tag;
  };
  // Under 0.3 inserts above, 0.3 to 0.7 drops into the layer, and over 0.7 inserts below. The
  // bottom layer still takes an insert at its upper edge, but it has nothing below it and refuses
  // a drop on its middle.
  const Case cases[] = {
      {2, 0.1f, DropFeedback::LineAbove, T::ReorderLayer},   {2, 0.29f, DropFeedback::LineAbove, T::ReorderLayer},
      {2, 0.3f, DropFeedback::Into, T::DropLayerOnLayer},    {2, 0.7f, DropFeedback::Into, T::DropLayerOnLayer},
      {2, 0.71f, DropFeedback::LineBelow, T::ReorderLayer},  {2, std::nullopt, DropFeedback::LineAbove, T::ReorderLayer},
      {0, 0.5f, DropFeedback::None, std::nullopt},            {0, 0.1f, DropFeedback::LineAbove, T::ReorderLayer},
      {3, 0.5f, DropFeedback::None, std::nullopt},  // its own row
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "target " << c.target << " at " << c.fraction.value_or(-1));
    const DropOutcome out = layer_row_drop(doc, drag, c.target, c.fraction);
    EXPECT_EQ(out.feedback, c.feedback);
    // Has to be an assert: the tag is read through the optional right after, and an empty one must
    // not be dereferenced.
    ASSERT_EQ(out.action.has_value(), c.tag.has_value());
    if (c.tag) {
      EXPECT_EQ(out.action->tag, *c.tag);
    }
  }
  // The target goes in as index 1, but the queued move names both layers by id, 103 and 101, so it
  // does not depend on positions.
  const DropOutcome above = layer_row_drop(doc, drag, 1, 0.2f);
  const auto* move = above.action->get<RecordPayload>()->get<LayerRelativeMove>();
  ASSERT_NE(move, nullptr);
  EXPECT_EQ(move->dragged_id, 103u);
  EXPECT_EQ(move->target_id, 101u);
  EXPECT_TRUE(move->above);
}

TEST(LayerRowDrop, AFolderGoesNextToTheLayerUnlessTheNestingRulesRefuse) {
  // Layer 1 is in folder 2, which is in folder 1.
  DocumentLayers doc = make_doc(3, {{1, 0}, {2, 1}}, {0, 2, 0});
  // Landing next to layer 1 means landing in folder 2, which is inside the dragged folder 1. The
  // refusal still names the edge that was pointed at: 0.8 is the lower part, hence `RefusedBelow`.
  const DropOutcome refused = layer_row_drop(doc, {kDragFolder, 1}, 1, 0.8f);
  EXPECT_EQ(refused.feedback, DropFeedback::RefusedBelow);
  EXPECT_FALSE(refused.action);
  EXPECT_EQ(refused.refusal, "layers.you_cannot_nest_a_folder_inside_8425");
  // Here folder 5 lies outside folder 1, so nothing stands in the way of the same kind of drop.
  DocumentLayers flat = make_doc(3, {{1, 0}, {5, 0}}, {0, 1, 0});
  const DropOutcome ok = layer_row_drop(flat, {kDragFolder, 5}, 1, 0.2f);
  EXPECT_EQ(ok.feedback, DropFeedback::LineAbove);
  const auto* move = ok.action->get<RecordPayload>()->get<FolderMoveRequest>();
  ASSERT_NE(move, nullptr);
  // The folder joins the layer's own folder, and the layer serves as the anchor that fixes its
  // place there.
  EXPECT_EQ(move->parent, std::optional<std::uint64_t>(1));
  EXPECT_EQ(move->anchor_layer, std::optional<std::uint64_t>(101));
  EXPECT_TRUE(move->above);
}

TEST(FolderRowDrop, LayersNestAndFoldersAreChecked) {
  DocumentLayers doc = make_doc(2, {{1, 0}, {2, 1}});
  const DropOutcome layer = folder_row_drop(doc, {kDragLayer, 101}, 2);
  EXPECT_EQ(layer.feedback, DropFeedback::Into);
  EXPECT_EQ(layer.action->tag, T::MoveLayer);
  // The payload holds the layer id first and the folder id second.
  EXPECT_EQ(*layer.action->get<payload::U64x2>(), (payload::U64x2{101, 2}));
  const DropOutcome self = folder_row_drop(doc, {kDragFolder, 1}, 1);
  EXPECT_EQ(self.feedback, DropFeedback::Refused);
  EXPECT_FALSE(self.action);
  EXPECT_EQ(folder_row_drop(doc, {kDragFolder, 1}, 2).refusal, "layers.you_cannot_nest_a_folder_inside_8425");
  // Folder 2 is in folder 1 already, and the drop still queues a move instead of being refused.
  EXPECT_EQ(folder_row_drop(doc, {kDragFolder, 2}, 1).action->tag, T::MoveFolder);
}

TEST(ZoneDrop, MovesToTheTopLevelAndLeavesTopLevelFoldersAlone) {
  DocumentLayers doc = make_doc(2, {{1, 0}, {2, 1}}, {0, 1});
  // Folder 1 is at the top level already, so there is nothing to move and no action is queued.
  EXPECT_FALSE(zone_drop(doc, {kDragFolder, 1}));
  const auto nested = zone_drop(doc, {kDragFolder, 2});
  ASSERT_TRUE(nested);
  EXPECT_EQ(nested->get<RecordPayload>()->get<FolderMoveRequest>()->parent, std::nullopt);
  const auto layer = zone_drop(doc, {kDragLayer, 101});
  ASSERT_TRUE(layer);
  // The layer payload is two plain numbers with no room for an empty value, so `kNoFolderId` marks
  // the top level. The folder request above uses an empty `parent` for the same thing.
  EXPECT_EQ(*layer->get<payload::U64x2>(), (payload::U64x2{101, kNoFolderId}));
  // No layer has the id 999, so the drop is ignored.
  EXPECT_FALSE(zone_drop(doc, {kDragLayer, 999}));
}

TEST(LayerRowLayout, MetricsPerRowSize) {
  EXPECT_EQ(row_metrics_for(2), (RowMetrics{1, 30, 40, 30}));
  // Sizes count up from the most compact row: the thumbnail is 18 at size 0 and 26 at size 1, and
  // the indent goes from 20 to 24.
  EXPECT_EQ(row_metrics_for(1).thumb_size, 26);
  EXPECT_EQ(row_metrics_for(1).indent, 24);
  EXPECT_EQ(row_metrics_for(0).thumb_size, 18);
  EXPECT_EQ(row_metrics_for(0).indent, 20);
  EXPECT_EQ(row_metrics_for(0).button_style, 0u);
}

TEST(LayerRowLayout, WidthBudgetCountsGapsAndBadges) {
  RowBudgetInput in;
  in.available = 300;
  in.item_spacing = 8;
  in.button_padding = 4;
  in.checkbox_width = 20;
  // The eye button is its glyph with padding on both sides: 12 + 2 × 4 = 20.
  in.eye_glyph_width = 12;
  in.metrics = row_metrics_for(1);
  // eye 20, checkbox 20, thumb 26, 3 gaps 24, 24 spare: 300 - 114 = 186.
  EXPECT_FLOAT_EQ(layer_name_room(in), 186);
  in.ruler_glyph_width = 10;  // + ruler 18 and a gap
  in.mask_glyph_width = 14;   // + max(26, 22) and a gap
  // The mask button is as wide as the thumbnail, 26, unless its glyph with padding is wider; here
  // that is 14 + 2 × 4 = 22. The name is left with 126 points.
  EXPECT_FLOAT_EQ(layer_name_room(in), 186 - 18 - 8 - 26 - 8);
  // A glyph width of 0 means the button is absent, so neither its width nor its gap is taken off.
  in.ruler_glyph_width = in.mask_glyph_width = 0;
  // Only `locked`: the lock glyph, one spacing and 4 points of padding.
  in.badge_reserve = badge_reserve_width({10}, 0, false, 8, 4);
  EXPECT_FLOAT_EQ(in.badge_reserve, 18);
  // The 4 points of padding are not part of the reserve of 18. They are taken off here in
  // addition, which leaves 164.
  EXPECT_FLOAT_EQ(layer_name_room(in), 186 - 18 - 4);
  // With no status glyphs the reserve is 10 with padding on both sides and one spacing: 10 + 8 + 8
  // = 26.
  EXPECT_FLOAT_EQ(badge_reserve_width({}, 10, true, 8, 4), 26);
  in.available = 10;
  // The fixed parts alone need more than 10 points, so the result is held at 0 and does not go
  // negative.
  EXPECT_FLOAT_EQ(layer_name_room(in), 0);
  // The indent: depth × step, held to the name room but never under 4 points.
  EXPECT_FLOAT_EQ(layer_row_indent(3, 12, 100), 36);
  EXPECT_FLOAT_EQ(layer_row_indent(3, 12, 10), 10);
  EXPECT_FLOAT_EQ(layer_row_indent(3, 12, 0), 4);
  // The least of 4 points is for nested rows; a row at depth 0 gets no indent at all.
  EXPECT_FLOAT_EQ(layer_row_indent(0, 12, 0), 0);
}

TEST(LayerRowLayout, BadgesInTheirOrder) {
  Layer l = make_layer(1, "x", 1);
  EXPECT_TRUE(layer_badge_glyphs(l).empty());
  l.reference = true;
  l.locked = true;
  l.clipped = true;
  // One glyph for each flag that is set, in a fixed order. The vectors are compared whole, so a
  // changed order fails as well.
  EXPECT_EQ(layer_badge_glyphs(l), (std::vector<char32_t>{0xE2FA, 0xE018, 0xE9F6}));
}

TEST(LayerRowLayout, TreeConnectorOfADepthOneRow) {
  const TreeConnector c = tree_connector(20, 20);
  EXPECT_FLOAT_EQ(c.x, 9.2f);
  EXPECT_FLOAT_EQ(c.stub, 7.5f);
}

TEST(LayerRowClicks, CtrlTogglesShiftExtendsElseSelects) {
  EXPECT_EQ(layer_click_action(3, true, false).tag, T::AddLayerToSelection);
  // With both keys held Ctrl wins, so the click toggles the one layer and does not extend a range.
  EXPECT_EQ(layer_click_action(3, true, true).tag, T::AddLayerToSelection);
  EXPECT_EQ(layer_click_action(3, false, true).tag, T::SelectLayerRange);
  const AppAction plain = layer_click_action(3, false, false);
  EXPECT_EQ(plain.tag, T::SetActiveLayer);
  EXPECT_EQ(*plain.get<std::uint64_t>(), 3u);
}

// The tags and payloads of a list of actions, for comparing lists.
std::vector<std::pair<ActionTag, ActionPayload>> parts(const std::vector<AppAction>& actions) {
  std::vector<std::pair<ActionTag, ActionPayload>> out;
  for (const AppAction& a : actions) out.emplace_back(a.tag, a.payload);
  return out;
}

TEST(MaskBadge, ClicksFlipOrMoveMaskEditing) {
  // The active row flips the switch; another row becomes active and starts editing its mask,
  // even while editing is already on for the layer that was active.
  const auto on = [](std::uint8_t v) { return make_action<T::SetMaskEditing>(v); };
  // The arguments are the layer, whether its row is active, and whether mask editing is on. On the
  // active row the new value is the opposite of the last one.
  EXPECT_EQ(parts(mask_badge_click(2, true, false)), parts({on(1)}));
  EXPECT_EQ(parts(mask_badge_click(2, true, true)), parts({on(0)}));
  // The order counts: the layer becomes active first, then editing is set to 1. The value is set
  // and not flipped, because a flip would turn editing off if it was already on for the previous
  // layer.
  const std::vector<AppAction> other{make_action<T::SetActiveLayer>(std::uint64_t{3}), on(1)};
  EXPECT_EQ(parts(mask_badge_click(3, false, true)), parts(other));
  EXPECT_EQ(parts(mask_badge_click(3, false, false)), parts(other));
}

TEST(MaskBadge, ADisabledMaskIsNeverEdited) {
  Layer l = make_layer(1, "L", 1);
  l.mask = LayerMask{TileGrid(1), true};
  struct Case {
    // Painting goes to the mask just when the mask is enabled, the layer is active and the switch
    // is on. The cases turn off one of the three at a time.
    bool enabled, active, editing;
    bool edited;
    std::string_view hover;
  };
  const Case cases[] = {
      {true, true, true, true, "layers.editing_the_mask_paint_black_to_80c2"},
      {true, false, true, false, "layers.layer_mask_click_to_paint_on_ea0b"},
      {true, true, false, false, "layers.layer_mask_click_to_paint_on_ea0b"},
      {false, true, true, false, "layers.layer_mask_disabled_layer_enable_disable_1630"},
  };
  for (const Case& c : cases) {
    l.mask->enabled = c.enabled;
    EXPECT_EQ(editing_layer_mask(l, c.active, c.editing), c.edited) << c.hover;
    // A disabled mask has a hover text of its own, even on the active row with the switch on.
    EXPECT_EQ(mask_badge_hover_key(l, c.active, c.editing), c.hover);
  }
}

TEST(ActionBar, MergeDownAndDeleteStates) {
  DocumentLayers doc = make_doc(3);
  doc.active_layer = 0;
  EXPECT_EQ(merge_down_block_reason(doc), "layers.the_bottom_layer_has_nothing_below_2ba2");
  doc.active_layer = 2;
  EXPECT_EQ(merge_down_block_reason(doc), std::nullopt);
  // The lock is on the layer underneath, not on the active one: a merge would change it, so it
  // blocks the merge too.
  doc.layers[1].locked = true;
  EXPECT_EQ(merge_down_block_reason(doc), "cmd.reason.merge_locked");
  // An empty document has no layer to merge and gives the same reason as the bottom layer.
  DocumentLayers empty;
  EXPECT_EQ(merge_down_block_reason(empty), "layers.the_bottom_layer_has_nothing_below_2ba2");

  DocumentLayers f = make_doc(2, {{7, 0}}, {0, 7});
  EXPECT_EQ(delete_target_folder(f), std::nullopt);
  // A selected folder counts just for the change stamp it was selected at. Once the stamp moves,
  // the selection no longer applies and Delete does not target that folder.
  f.selected_folder = SelectedFolder{7, f.change_stamp};
  EXPECT_EQ(delete_target_folder(f), std::optional<std::uint64_t>(7));
  f.change_stamp = draw_layer_change_stamp();
  EXPECT_EQ(delete_target_folder(f), std::nullopt);
  // The stamp is current this time, but the document has no folder 8, so the selection is ignored.
  f.selected_folder = SelectedFolder{8, f.change_stamp};
  EXPECT_EQ(delete_target_folder(f), std::nullopt);
}

TEST(ActionBar, PanelOptionsCountOnlyLayersThatShowAndFolderMembers) {
  // Layer 1 sits in folder 7; layers 0 and 2 at the top level.
  DocumentLayers doc = make_doc(3, {{7, 0}}, {0, 7, 0});
  doc.active_layer = 0;
  EXPECT_EQ(dissolve_folder_block_reason(doc), "layers.the_active_layer_is_not_in_a_folder");
  doc.active_layer = 1;
  EXPECT_EQ(dissolve_folder_block_reason(doc), std::nullopt);
  // Index 3 is one past the last layer. It is handled as a layer in no folder instead of being
  // read.
  doc.active_layer = 3;
  EXPECT_EQ(dissolve_folder_block_reason(doc), "layers.the_active_layer_is_not_in_a_folder");

  EXPECT_EQ(merge_visible_block_reason(doc), std::nullopt);
  // Layers 0 and 1 still show, which is just enough for a merge.
  doc.layers[2].visible = false;
  EXPECT_EQ(merge_visible_block_reason(doc), std::nullopt);
  // A layer that is visible itself but sits in a hidden folder does not count.
  folder(doc, 7).visible = false;
  // Layer 1 is hidden through folder 7 and layer 2 by itself, so layer 0 is the one left and a
  // merge needs two.
  EXPECT_EQ(merge_visible_block_reason(doc), "layers.at_least_two_visible_layers_are_e72b");
}

TEST(LayerRowLayout, EveryStatusBadgeHasItsHoverText) {
  Layer l = make_layer(1, "All", 1);
  l.locked = l.transparency_locked = l.clipped = l.reference = true;
  const std::vector<char32_t> badges = layer_badge_glyphs(l);
  // A set drops duplicates, so two badges sharing a hover text would leave fewer than the four
  // keys expected.
  std::set<std::string_view> keys;
  for (char32_t g : badges) keys.insert(layer_badge_hover_key(g));
  EXPECT_EQ(keys, (std::set<std::string_view>{"layers.layer_locked_toggle_in_the_active_9c6b",
                                              "layers.transparency_locked_toggle_in_the_active_3bc0",
                                              "layers.clipped_to_the_layer_below_toggle_ebda",
                                              "layers.reference_layer_toggle_in_the_active_e0c8"}));
}

TEST(ChoiceLists, BlendModesNeverOfferPassThrough) {
  const std::vector<BlendMode> modes = blend_mode_choice_list();
  // One fewer than the 32 rows of a folder's blend list, because Pass Through is for folders.
  EXPECT_EQ(modes.size(), 31u);
  EXPECT_EQ(std::count(modes.begin(), modes.end(), BlendMode::PassThrough), 0);
  EXPECT_TRUE(std::is_sorted(modes.begin(), modes.end()));
  EXPECT_STREQ(gradient_shape_name(4), "Diamond");
  // An index past the known shapes falls back to the name "Linear".
  EXPECT_STREQ(gradient_shape_name(9), "Linear");
}

// Finds an item by its translated label, so it works in whichever language is set. It returns null
// when the item is absent, which lets a test tell a missing entry from a disabled one.
const LayerMenuEntry* entry(const std::vector<LayerMenuEntry>& entries, std::string_view key) {
  for (const LayerMenuEntry& e : entries)
    if (e.kind == LayerMenuEntry::Kind::Item && e.label == tr(key)) return &e;
  return nullptr;
}

TEST(LayerContextMenu, EntriesFollowTheLayer) {
  DocumentLayers doc = make_doc(2, {{1, 0}, {2, 1}}, {0, 2});
  auto bottom = layer_context_entries(doc, 0, 1);
  // The menu opens with the layer's name as its first entry.
  EXPECT_EQ(bottom.front().label, "L0");
  EXPECT_EQ(entry(bottom, "layers.clip_to_layer_below")->disabled_reason, std::string(tr("layers.the_bottom_layer_has_nothing_below_2ba2")));
  EXPECT_EQ(entry(bottom, "layers.merge_down")->disabled_reason, std::string(tr("layers.the_bottom_layer_has_nothing_below_2ba2")));
  EXPECT_EQ(entry(bottom, "menu.layer_effects")->disabled_reason, std::string(tr("cmd.reason.layer_effects_bottom")));
  // Layer 0 is in no folder, so this entry is left out, not shown disabled.
  EXPECT_FALSE(entry(bottom, "layers.remove_from_folder"));
  EXPECT_FALSE(entry(bottom, "layers.delete_layer")->disabled_reason);

  auto top = layer_context_entries(doc, 1, 1);
  // Layer 1 is in folder 2, and folder 2 is in folder 1. Removing it goes up one level, to folder
  // 1, and not straight to the top.
  const LayerMenuEntry* out = entry(top, "layers.remove_from_folder");
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(*out->actions.at(0).get<payload::U64x2>(), (payload::U64x2{101, 1}));  // to the parent folder
  const LayerMenuEntry* dup = entry(top, "layers.duplicate_layer");
  // Two actions in order: the layer whose menu is open becomes active, then the duplicate is made.
  ASSERT_EQ(dup->actions.size(), 2u);
  EXPECT_EQ(dup->actions[0].tag, T::SetActiveLayer);
  EXPECT_EQ(dup->actions[1].tag, T::DuplicateLayer);
  // Locked below: no merge. Animation mode: no effects. Vector mode: no effects entry at all.
  doc.layers[0].locked = true;
  EXPECT_EQ(entry(layer_context_entries(doc, 1, 1), "layers.merge_down")->disabled_reason,
            std::string(tr("cmd.reason.merge_locked")));
  // The mode sits above bit 16 of the last argument: 2 is animation mode and 1 is vector mode.
  EXPECT_EQ(entry(layer_context_entries(doc, 1, 1 | (2u << 16)), "menu.layer_effects")->disabled_reason,
            std::string(tr("cmd.reason.layer_effects_animation")));
  EXPECT_FALSE(entry(layer_context_entries(doc, 1, 1 | (1u << 16)), "menu.layer_effects"));
  // The bottom layer's own reason wins over the frames one; a layer that another layer's
  // effects draw names that.
  doc.layers[0].locked = false;
  EXPECT_EQ(entry(layer_context_entries(doc, 0, 1 | 0x100u), "menu.layer_effects")->disabled_reason,
            std::string(tr("cmd.reason.layer_effects_bottom")));
  auto fx = std::make_shared<LayerEffects>();
  fx->drop_shadows.resize(1);
  // The link is stored with the layer that owns the effects: layer 1 lists layer 0 as an output,
  // while nothing on layer 0 itself changes. The reason has to be found by looking through the
  // other layers.
  fx->outputs = {doc.layers[0].id};
  doc.layers[1].live_effects = fx;
  EXPECT_EQ(entry(layer_context_entries(doc, 0, 1), "menu.layer_effects")->disabled_reason,
            std::string(tr("cmd.reason.layer_effects_output")));
  doc.layers[1].live_effects.reset();
  doc.layers[0].locked = true;

  DocumentLayers one = make_doc(1);
  EXPECT_EQ(entry(layer_context_entries(one, 0, 1), "layers.delete_layer")->disabled_reason,
            std::string(tr("cmd.the_last_layer_cannot_be_deleted")));
  // The document has no layer 5. The link alone makes this a clone, which can be unlinked but not
  // rasterized or cloned again.
  one.layers[0].clone_source = CloneLink{5, 0, 0};
  auto clone = layer_context_entries(one, 0, 1);
  EXPECT_TRUE(entry(clone, "layers.break_link"));
  EXPECT_FALSE(entry(clone, "layers.rasterize_layer"));
  EXPECT_FALSE(entry(clone, "layers.new_clone_layer"));
  // Having a mask, even a default one, is enough for the entry that adds one to disappear.
  one.layers[0].mask = LayerMask{};
  EXPECT_FALSE(entry(layer_context_entries(one, 0, 1), "layers.add_layer_mask"));
}

TEST(LayerContextMenu, ColorLabelClickSetsOrClears) {
  // The arguments are the layer, its present label and the clicked one. A different label replaces
  // the old one, and clicking the present label sends `kClearColorLabel`.
  EXPECT_EQ(*color_label_action(2, std::nullopt, 3).get<payload::U64U8>(), (payload::U64U8{2, 3}));
  EXPECT_EQ(*color_label_action(2, 3, 4).get<payload::U64U8>(), (payload::U64U8{2, 4}));
  EXPECT_EQ(*color_label_action(2, 3, 3).get<payload::U64U8>(), (payload::U64U8{2, kClearColorLabel}));
}

TEST(RefusalMessage, FullThenFadingThenGone) {
  EXPECT_FLOAT_EQ(refusal_strength(0), 1);
  // The message lasts 2.4 s and keeps its full strength for the first 0.66 of that. 0.83 is
  // halfway between 0.66 and 1, so the strength is 0.5 there. An age below zero shows nothing.
  EXPECT_FLOAT_EQ(refusal_strength(0.66 * 2.4), 1);
  EXPECT_NEAR(refusal_strength(0.83 * 2.4), 0.5, 1e-4);
  EXPECT_FLOAT_EQ(refusal_strength(2.4), 0);
  EXPECT_FLOAT_EQ(refusal_strength(-1), 0);
}

}  // namespace
}  // namespace quoril
