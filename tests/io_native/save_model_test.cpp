/*
 * Builds documents in memory, saves them by way of the save model, opens the bytes again and
 * compares what comes back. rich_document feeds most of the round trips, save_bytes is the whole
 * path from an open document to file bytes, and describe and describe_timeline turn a document
 * into text so that one comparison covers many fields. Other tests stop at the built model to
 * check what it leaves out or refuses, or alter a decoded record or an encoded entry by hand to
 * check how opening reacts.
 */
#include "io/native/save/save_model.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <variant>

#include <fmt/format.h>

#include "tiles/tile.h"
#include "canvas/cpu/vector_layer_tiles.h"
#include "color/adjustment_layer.h"
#include "animation/frame_cels.h"
#include "doc_restore_test_support.h"
#include "io/native/load/doc_file_loader.h"
#include "io/native/load/doc_restore_carried.h"
#include "io/native/load/doc_restore_load.h"
#include "records/doc_restore_records.h"
#include "io/native/load/key_tracks.h"
#include "effects/layer_effect_entries.h"
#include "records/record_writer.h"
#include "io/native/save/save_document.h"
#include "io/native/container/text_kerning_entry.h"
#include "document/tile_copy.h"
#include "edit/undo_history.h"
#include "vector/geometry/advanced_eval.h"
#include "vector/tree_walk.h"
#include "vector/vector_fixtures.h"
#include "vector/vector_mask.h"

namespace quoril {
namespace {

using test::solid_blob;
using test::stored_layer;

// The store is made on the first call and kept until the process ends, so documents opened by
// different tests through it share one store.
std::shared_ptr<TileStore> model_store() {
  static auto s = make_tile_store(nullptr, 8);
  return s;
}

// A 300 x 200 document (two cells) with each kind of content the model holds.
DecodedDocument rich_document() {
  // The tables below refer to each other by id, so a changed id must be changed everywhere: layers
  // 1 to 7, folders 40 and 41, cels 70 and 71, vector nodes 20 to 22, symbol 3 and shared gradient
  // 4.
  DecodedDocument d;
  DocFile& r = d.record;
  r.version = 70;
  r.width = 300;
  r.height = 200;
  r.dpi = 144.0f;
  for (std::uint64_t id : {1, 2, 3, 4, 5, 6}) {
    LayerData l = stored_layer(id, fmt::format("Layer {}", id), 2);
    // Odd ids fill the second cell and even ids the first, and the red value differs per layer (30
    // for layer 1, 180 for layer 6). A tile that lands in the wrong cell or on the wrong layer
    // therefore changes that layer's grid hash.
    l.tiles[id % 2] = solid_blob(static_cast<std::uint8_t>(id * 30), 10, 20, 255);
    // Gives each of the six layers its own mode, from 21 for layer 1 to 26 for layer 6, so that
    // modes swapped between layers are noticed.
    l.blend = static_cast<std::uint32_t>(id) + 20;
    l.opacity = 0.5f;
    r.layers.push_back(std::move(l));
  }
  r.active_layer = 2;
  // Layer 9 is in no layer list and exists only inside the undo entry below. The later tables that
  // name id 9 (alpha lock, colorize, retained transform) have no other layer to refer to, which
  // tests that layers held by the history keep such data too.
  LayerData removed = stored_layer(9, "Gone", 2);
  removed.tiles[0] = solid_blob(1, 2, 3, 4);
  r.history.undo.emplace_back(std::in_place_type<SavedLayerAdded>, 3u);
  r.history.undo.emplace_back(std::in_place_type<SavedLayerRemoved>, 1u, std::move(removed));
  r.history.redo.emplace_back(std::in_place_type<SavedTilesChanged>, 2u,
                              std::vector<std::pair<std::uint64_t, StoredTile>>{{1, solid_blob(5, 5, 5, 5)}});
  r.groups = {GroupData{40, "Outer", 26, 0.75f, true, {1, 2}}, GroupData{41, "Inner", 3, 1.0f, false, {2}}};
  // Narrows the outer folder to layer 1, so that layer 2 is a member of the inner folder alone.
  // The inner folder is placed inside the outer one by folder_parents.
  r.groups[0].members = {1};
  r.folder_parents = {{41, 40}};
  r.folder_color_labels = {{40, 3}};
  r.locked_layer_ids = {1};
  r.alpha_locked_layer_ids = {2, 9};
  r.clipped_layer_ids = {3};
  r.reference_layer_ids = {4};
  r.layer_color_labels = {{5, 6}};
  r.masks = {MaskData{3, false, {std::nullopt, solid_blob(128, 128, 128, 255)}}};
  r.folder_masks = {MaskData{40, true, {solid_blob(7, 7, 7, 255), std::nullopt}}};
  r.fill_layers = {{4, FillKind{Rgba8Bytes{1, 2, 3, 4}}},
                   {5, FillKind{PatternFillData{"p", "x", 1, 1, {9, 8, 7, 6}, 100.0, {1.0, 2.0}}}}};
  r.adjustment_layers = {{6, AdjustmentKind{std::in_place_index<2>, BrightnessContrastData{0.5f, 0.25f}}}};
  LayerEffectEntry fx{1, {3}, {}};
  fx.effects.drop_shadows.push_back({{10, 20, 30}, 27, {0.5f, 45.0f, 10.0f, 0.1f, 4.0f}});
  r.layer_effects = {fx};
  r.clone_layer_links = {CloneLayerLink{2, 1, -5, 7}};
  r.colorize_layers = {ColorizeLayerData{9, 1, {ColorizeHintData{{1, 2, 3, 255}, 3.0f, {{1, 1}, {2, 2}}}}, 1, 0.5f, std::uint8_t{2}}};
  r.placed_images = {PlacedImageData{1, "a.png", "id", {1, 2, 3, 4}, {1, 2, 3}, {0, 0, 10, 0, 10, 10, 0, 10}}};
  r.retained_transforms = {RetainedTransformData{9, {0, 0, 1, 1}, {}, {{0, solid_blob(1, 1, 1, 1)}}, 0, RetainedAffine{}}};
  r.selections = {NamedSelectionData{3, "Sel", 2, 2, encode_selection_runs({0, 255, 255, 0})}};
  // Cels are saved only for a timeline of more than one frame, so this entry has to be here for
  // the cels and tracks below to reach the file.
  r.anim_meta = AnimMeta{12, 24, 1, 3, OnionData{true, 2, 1, 0.5f, {1, 0, 0}, {0, 1, 0}}};
  r.cels = {CelData{70, {solid_blob(4, 4, 4, 255), std::nullopt}}, CelData{71, {std::nullopt, std::nullopt}}};
  r.cel_tracks = {CelTrackEntry{2, 0, 70}, CelTrackEntry{2, 5, 71}};
  r.frame_pair = FramePair{2, 8};
  r.frame_tags = {{4, 2}};
  r.camera_keys = {CameraKeyData{0, {0.5f, 0.4f}, 2.0f, 0.1f, 1}, CameraKeyData{6, {0.2f, 0.4f}, 1.0f, 0.0f, 2}};
  r.layer_key_tracks = {LayerKeyTrackData{2, {0.25f, 0.5f}, {LayerKeyData{1, {3, 4}, 2, 2, 0.5f, 1}}}};
  r.channel_key_tracks = {ChannelKeyTrack{3, 2, {{1, 1.5f, 1}, {4, 2.0f, 3}}},
                          ChannelKeyTrack{5, 12, {{2, 0.25f, 0}}}};
  // The marker values cover both ends of an unsigned 64-bit field: -2 converts to 2^64 - 2, and ~0
  // is the largest value it can hold. A narrower type anywhere on the way would change them.
  r.onion_markers = {OnionMarkerData{false, static_cast<std::uint64_t>(-2), 0.5f},
                     OnionMarkerData{true, 7, 0.3f}, OnionMarkerData{true, ~std::uint64_t{0}, 0.2f}};
  r.audio_tracks = {AudioTrackData{"song", "", {1, 2, 3}, 5, 0.5f, 1.0f, 0.8f, true}};
  r.layer_attachments = {{3, 4}};
  r.rulers = {RulerData{2, 3, {1, 2}, {3, 4}, true, false}};
  r.guides = {GuideData{true, 12.5f, true}};
  r.panels = {PanelData{{0, 0, 10, 10}, 0.1f, 2.0f, {1, 2, 3, 4}, Rgba8Bytes{5, 6, 7, 8}}};
  r.timelapse_segments = {SavedTlSegment{3, 16, 16, {1, 2, 3}}};
  r.stats = {1234, 56};
  TextLayerEntry text;
  text.layer_id = 5;
  text.data.text = "Hello";
  r.text_layers = {text};
  r.brushes = {BrushData{}};
  r.vector_strokes = {VStrokeSet{6, 3, {VStrokeData{{VPoint{1, 2, 0.5f}}, false, {1, 2, 3}, 1.0f, 0}}}};
  d.reference_board = ReferenceBoardData{{}, {0.25f, 0.75f}, 2.0f};
  // A graphic layer: a group with its compositing and clip in side tables, an object with
  // a linked gradient, a symbol and a shared gradient.
  r.layers.push_back(stored_layer(7, "Graphic 1", 2));
  // This one object is used three times: twice as a child of the group and once in the symbol's
  // scene. Each use is a copy, so later changes to one of them leave the others alone.
  ObjectWire object;
  object.id = 21;
  object.subpaths = {SubPathWire{{AnchorWire{{0, 0}, {0, 0}, {0, 0}, 0}, AnchorWire{{50, 0}, {50, 0}, {60, 10}, 1}}, true}};
  PaintGradient radial;
  radial.kind = 1;
  object.appearance.rows = {FillWire{radial, 0, true}};
  ShadowGroup group;
  group.id = 20;
  group.children = {Shadow{object}, Shadow{object}};
  // Both children start out as object 21. The second gets an id of its own, because the side
  // tables below address objects by id: the gradient link must reach 22 alone, and the anchor kind
  // and the focal circle 21 alone.
  std::get<ObjectWire>(group.children[1].node).id = 22;
  r.vector_trees = {VectorTreeEntry{7, 30, {Shadow{group}}}};
  // The tree entry above carries only the group's id and children. Opacity, blend mode, clip,
  // symbol and anchor kind come from side tables keyed by id, and opening has to bring them
  // together on the group and its objects.
  r.group_composites = {GroupCompositeData{20, 0.5f, 27, true}};
  r.clips = {20};
  r.anchor_kinds = {AnchorKindData{21, 0, 1, 3}};
  r.shared_gradients = {SharedGradientData{4, "Sky", {}, 1, 2}};
  r.gradient_links = {GradientLinkData{22, 0, 4}};
  // Row 0 of object 21 is the radial gradient built above, so the radius of 0.25 and the cone flag
  // have a paint to land on. describe prints both for that object.
  d.record.gradient_focal_radii = {GradientFocalRadiusData{21, 0, 0.25f, true}};
  SymbolData symbol;
  symbol.id = 3;
  symbol.name = "Leaf";
  symbol.scene = {Shadow{object}};
  r.symbols = {symbol};
  r.symbol_pairs = {{20, 3}};
  return d;
}

// Runs the whole save in memory: open document to model, model to a body of the wanted form, body
// to bytes. No thumbnail is passed, so the bytes depend on the document and the form alone and two
// saves can be compared.
std::vector<std::uint8_t> save_bytes(const LoadedDocument& doc, SaveForm form) {
  auto model = build_container_model(save_model_inputs(doc, model_store()));
  // The error is read only when there is no value, because std::expected leaves error() undefined
  // on a result that holds one.
  EXPECT_TRUE(model) << (model ? "" : save_model_error_text(model.error()));
  auto body = write_native_container(std::move(*model), std::nullopt, form);
  EXPECT_TRUE(body) << (body ? "" : body.error());
  auto bytes = save_body_bytes(std::move(*body));
  EXPECT_TRUE(bytes) << (bytes ? "" : bytes.error());
  return std::move(*bytes);
}

// Mixes the cells in order, starting from the cell count, so grids differ when a tile moves, goes
// missing or when the grid has another length. std::hash promises equal results only within one
// run of the program, so these numbers may be compared with each other but never written down as
// expected values.
std::uint64_t grid_hash(const TileGrid& grid) {
  std::uint64_t h = grid.size();
  for (const auto& t : grid) {
    std::string bytes;
    if (t) {
      // The packed bytes belong to the tile's shared state and are copied under its lock. An empty
      // cell skips this and is hashed as an empty string, so it still takes up its position in the
      // result.
      std::lock_guard lock(t->mutex);
      bytes.assign(t->state.packed.begin(), t->state.packed.end());
    }
    // The multiplication is done before the xor and wraps modulo 2^64. Multiplying the earlier
    // cells each time is what makes the order count: swapping two different tiles gives another
    // hash.
    h = h * 1099511628211u ^ std::hash<std::string>{}(bytes);
  }
  return h;
}

// Everything of the opened document that a save reads, as text.
std::string describe(const LoadedDocument& doc) {
  // An absent optional prints as a number such as 99 or 9, so present and absent values differ in
  // the text as long as no sample uses that number as a real value. Keep that in mind when adding
  // content to rich_document.
  std::string out = fmt::format("{}x{} {} {} {}\n", doc.width, doc.height, doc.dpi,
                                doc.layers_state.active_layer, doc.layers_state.next_layer_id);
  for (const auto& l : doc.layers_state.layers) {
    out += fmt::format(
        "layer {} {} {} {} {} {} {} {} {} {} {} {} mask {} {}\n", l.id, l.name, l.opacity,
        static_cast<int>(l.blend_mode), l.visible, l.locked, l.transparency_locked, l.clipped,
        l.reference, l.color_label.value_or(99), l.folder.value_or(99), grid_hash(l.tiles),
        l.mask ? grid_hash(l.mask->tiles) : 0, l.mask ? l.mask->enabled : false);
    // Variant contents appear here by their index and many other extras only as present or absent.
    // Damage inside them does not change this text; in the first round trip test the comparison of
    // two saves' bytes goes further.
    out += fmt::format("extras {} {} {} {} {} {} {}\n", l.fill ? l.fill->fill.index() : 9,
                       l.adjustment ? l.adjustment->kind.index() : 99, bool(l.placed_image),
                       bool(l.retained_transform), bool(l.colorize),
                       l.live_effects ? layer_effect_output_count(*l.live_effects) : 99,
                       l.clone_source ? l.clone_source->source_id : 99);
    if (l.live_effects) out += fmt::format("fx {}\n", l.live_effects->drop_shadows.size());
    if (l.text) out += fmt::format("text {} {} {}\n", l.text->data.text, l.text->spans.size(), l.text->epoch.value_or(9));
    if (l.graphic) {
      const VectorNodeList& nodes = l.graphic->nodes;
      const VectorGroup* g = nodes.empty() ? nullptr : nodes[0]->group();
      // A described graphic layer must hold object 21 with an appearance row and two anchors in
      // its first subpath, as the layer from rich_document does, because the lines below read
      // those directly. Object 22 may be missing, and then its gradient link prints as 99.
      const VectorObject* o = find_object_by_id(nodes, 22);
      const auto* paint = o ? std::get_if<GradientPaint>(&o->appearance.rows[0].paint) : nullptr;
      out += fmt::format("graphic {} {} {} {} {} {} {}\n", count_vector_nodes(nodes), g ? g->opacity : -1,
                         g ? static_cast<int>(g->blend) : -1, g && g->clip, g ? g->symbol.value_or(99) : 99,
                         paint ? paint->link.value_or(99) : 99,
                         static_cast<int>(find_object_by_id(nodes, 21)->subpaths[0].anchors[1].kind));
      const auto* focal = std::get_if<GradientPaint>(&find_object_by_id(nodes, 21)->appearance.rows[0].paint);
      out += fmt::format("focal circle {}{}\n", focal ? focal->focal_radius : -1, focal && focal->cone ? " cone" : "");
    }
  }
  for (const auto& sym : doc.layers_state.symbols) out += fmt::format("symbol {} {} {}\n", sym->id, sym->name, sym->roots.size());
  for (const auto& g : doc.layers_state.shared_gradients) out += fmt::format("gradient {} {}\n", g->id, g->name);
  // Layers held by undo and redo entries are not in the layer list, so they are walked separately.
  // In rich_document this is where the removed layer 9 shows up with its alpha lock, colorize data
  // and retained transform.
  for_each_history_layer(*doc.undo_history, [&](const Layer& l) {
    out += fmt::format("held {} {} {} {} {}\n", l.id, grid_hash(l.tiles), l.transparency_locked,
                       bool(l.colorize), bool(l.retained_transform));
  });
  out += fmt::format("history empty {}\n", undo_history_is_empty(*doc.undo_history));
  for (const auto& f : doc.layers_state.folders) {
    out += fmt::format("folder {} {} {} {} {}\n", f.id, f.name, f.parent.value_or(99),
                       static_cast<int>(f.blend_mode), f.color_label.value_or(99));
  }
  for (const auto& [id, m] : doc.layers_state.folder_masks) out += fmt::format("fmask {} {}\n", id, grid_hash(m.tiles));
  for (const auto& c : doc.layers_state.selection_channels) {
    out += fmt::format("channel {} {} {}x{} {}\n", c.id, c.name, c.width, c.height, c.plane.size());
  }
  const Timeline& t = doc.timeline;
  // Most of the timeline appears here as counts, with cels by hash and layer keys one by one.
  // describe_timeline prints the exposures, tags, camera keys and audio in full for the tests that
  // are about the timeline.
  out += fmt::format("timeline {} {} {} {} {} {} {}\n", t.frame_count, t.current_frame, t.frame_rate,
                     exposure_key_count(t), t.cels.size(), t.onion_markers.size(), t.transform_parents.size());
  for (const auto& [id, pixels] : t.cels) out += fmt::format("cel {} {}\n", id, grid_hash(pixels));
  for (std::size_t c = 0; c < kCameraChannels; ++c) out += fmt::format("cam {} {}\n", c, t.camera.channels[c].size());
  for (const auto& [id, track] : t.transform_tracks) {
    for (const auto& ch : track.channels) {
      for (const auto& [f, k] : ch) out += fmt::format("key {} {} {} {}\n", id, f, k.value, byte_of(k.interpolation));
    }
  }
  out += fmt::format("rest {} {} {} {} {} {}\n", doc.rulers.size(), doc.guides.size(), doc.panels.size(),
                     doc.timelapse_segments.size(), doc.stats.first, bool(doc.reference_board));
  return out;
}

TEST(SaveModelRoundTrip, EveryKindOfContentSurvivesBothFormsAndSavesAgainIdentically) {
  auto original = restore_document(rich_document(), model_store());
  ASSERT_TRUE(original) << original.error();
  // The sample has to open without a warning first. Otherwise the comparisons below could agree on
  // a document that had already lost part of its content while opening.
  ASSERT_TRUE(original->warnings.empty()) << original->warnings.front();
  for (SaveForm form : {SaveForm::Container, SaveForm::RecordStream}) {
    // Each form starts from the same opened document, so neither pass depends on what the other
    // one wrote.
    auto first = save_bytes(*original, form);
    auto reopened = load_document_from_bytes(first, first.size(), model_store());
    ASSERT_TRUE(reopened) << reopened.error().display();
    EXPECT_EQ(describe(*reopened), describe(*original));
    // Equal descriptions could still both lack the same thing, so the graphic layer is also
    // checked against fixed text: three nodes (group 20 with objects 21 and 22), opacity 0.5, clip
    // on, symbol 3, shared gradient 4 on object 22 and anchor kind 3 on object 21. The stored
    // blend number 27 shows as 28 in the open document.
    EXPECT_NE(describe(*reopened).find("graphic 3 0.5 28 true 3 4 3\n"), std::string::npos) << describe(*reopened);
    EXPECT_NE(describe(*reopened).find("focal circle 0.25 cone\n"), std::string::npos) << describe(*reopened);
    EXPECT_TRUE(reopened->warnings.empty());
    // Saving the reopened document must repeat the first file byte for byte. This catches what
    // describe does not print: anything the first file held that opening dropped, changed or put
    // into another order.
    EXPECT_EQ(save_bytes(*reopened, form), first);
  }
}

TEST(SaveModelBuild, BuildingLeavesTheDocumentUnchanged) {
  auto doc = restore_document(rich_document(), model_store());
  ASSERT_TRUE(doc) << doc.error();
  const std::string before = describe(*doc);
  // Only building the model is tested here, not writing it. The document stays open after a save,
  // so building must not take tiles or names out of it; the check reaches as far as describe's
  // text does.
  ASSERT_TRUE(build_container_model(save_model_inputs(*doc, model_store())));
  EXPECT_EQ(describe(*doc), before);
}

TEST(SaveModelBuild, RepeatedIdsSaveTheirPixelsButNoExtras) {
  auto d = test::decoded_with_layers({1, 2});
  auto doc = restore_document(std::move(d), model_store());
  ASSERT_TRUE(doc) << doc.error();
  auto& layers = doc->layers_state.layers;
  layers[1].id = 1;  // a state a file cannot bring, but a bug could
  layers[0].locked = layers[1].locked = true;
  layers[1].blend_mode = BlendMode::PassThrough;
  auto model = build_container_model(save_model_inputs(*doc, model_store()));
  ASSERT_TRUE(model);
  EXPECT_EQ(model->layers.size(), 2u);
  // Both layers are locked, yet the list stays empty. The list names layers by id, and id 1 now
  // stands for two of them, so an entry could not tell which one it means. The pixels need no such
  // lookup, and both layers are still in the model.
  EXPECT_TRUE(model->locked_layer_ids.empty());
  EXPECT_EQ(model->layers[1].blend, 0u);
}

// A graphic layer's tiles are a picture of its objects: the file leaves them out where the
// open draws the same pixels again, and keeps them where it might not.
TEST(SaveModelBuild, GraphicLayerTilesAreKeptOnlyWhereTheOpenMightNotDrawThemAlike) {
  // Makes a node for object 90, a small rectangle with the given live data attached. The cases use
  // it wherever they need something whose drawing might differ at the next open.
  const auto with_live = [](LiveData live) {
    VectorObject o = test::filled_rectangle(90, 0, 0, 40, 40, {0, 0, 0, 255});
    o.live = std::move(live);
    return make_vector_node(std::move(o));
  };
  // change edits the document before the layer is drawn, and tiles_kept says whether the model
  // should then hold the graphic layer's tiles.
  struct Case {
    const char* name;
    std::function<void(LoadedDocument&, Layer&)> change;
    bool tiles_kept;
  };
  const Case cases[] = {
      {"plain objects", [](LoadedDocument&, Layer&) {}, false},
      {"a text object in a group",
       [&](LoadedDocument&, Layer& l) {
         // The text sits one level down, inside a new group beside the plain rectangle. A check
         // that looked only at the layer's top nodes would miss it and drop the tiles.
         VectorGroup g;
         g.id = 91;
         g.children = {with_live(LiveText{.text = "Hi"})};
         l.graphic = std::make_shared<GraphicContent>(GraphicContent{{l.graphic->nodes[0], make_vector_node(std::move(g))}});
       },
       true},
      {"an advanced object",
       [&](LoadedDocument&, Layer& l) {
         l.graphic = std::make_shared<GraphicContent>(GraphicContent{{l.graphic->nodes[0], with_live(AdvancedBox(AdvancedLive{}))}});
       },
       true},
      {"a text object in a symbol",
       [&](LoadedDocument& d, Layer&) {
         // Symbol definitions are shared and const, so the case copies one, adds a text root and
         // puts the copy in its place. The layer itself holds a single rectangle that refers to no
         // symbol, and still its tiles are kept: text in one of the document's symbols is enough.
         SymbolDefinition def = *d.layers_state.symbols.at(0);
         def.roots.push_back(with_live(LiveText{.text = "Hi"}));
         d.layers_state.symbols[0] = std::make_shared<const SymbolDefinition>(std::move(def));
       },
       true},
      {"frames of its own", [](LoadedDocument& d, Layer& l) { d.timeline.exposures[l.id] = {{0, 1}}; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = restore_document(rich_document(), model_store());
    ASSERT_TRUE(doc) << doc.error();
    // rich_document adds its graphic layer last, so back() finds it. The reference stays valid
    // through the case because no case adds or removes layers.
    Layer& graphic = doc->layers_state.layers.back();
    ASSERT_TRUE(graphic.graphic);
    // Replaces the sample's artwork with one rectangle, so that what a case adds is the only
    // possible reason to keep the tiles. It reaches from 10 to 290 across, past the tile edge at
    // 256, and so marks both cells of the 300 x 200 canvas.
    graphic.graphic = std::make_shared<GraphicContent>(
        GraphicContent{{make_vector_node(test::filled_rectangle(89, 10, 10, 290, 190, {200, 0, 0, 255}))}});
    // The change comes before the drawing, so the tiles show what the case added. Both cells must
    // really be filled before the model is built, or an empty result would prove nothing.
    c.change(*doc, graphic);
    render_vector_layer_tiles(graphic, model_store(), doc->width, doc->height, std::nullopt, doc->layers_state.symbols);
    ASSERT_EQ(std::count_if(graphic.tiles.begin(), graphic.tiles.end(), [](const auto& t) { return t != nullptr; }), 2);
    auto model = build_container_model(save_model_inputs(*doc, model_store()));
    ASSERT_TRUE(model);
    // Leaving tiles out empties the cells but keeps the list at two entries, one per cell of the
    // canvas. The other layers each hold a tile and must keep it in every case; only the graphic
    // layer's result depends on tiles_kept.
    for (const LayerData& l : model->layers) {
      const bool any = std::any_of(l.tiles.begin(), l.tiles.end(), [](const auto& t) { return t.has_value(); });
      EXPECT_EQ(l.tiles.size(), 2u);
      EXPECT_EQ(any, l.id != graphic.id || c.tiles_kept) << l.name;
    }
  }
}

TEST(SaveModelBuild, AGridThatDoesNotFitTheCanvasIsRefusedNotSavedBlank) {
  auto doc = restore_document(test::decoded_with_layers({1}), model_store());
  ASSERT_TRUE(doc);
  doc->layers_state.layers[0].name = "Sky";
  // A 256 x 256 canvas has one cell, so this empty second one makes the grid too long. No pixels
  // are at stake, but the model has to refuse the layer by name rather than write a list that does
  // not match the canvas.
  doc->layers_state.layers[0].tiles.emplace_back();
  auto model = build_container_model(save_model_inputs(*doc, model_store()));
  ASSERT_FALSE(model);
  EXPECT_EQ(save_model_error_text(model.error()),
            "layer \"Sky\" does not fit the canvas and cannot be saved");
}

// The sizes of the batches seen by counting_readback, in call order. The list outlives a test, so
// a test that uses it has to clear it first.
std::vector<std::size_t> g_batches;

// Takes the place of a read-back that succeeds: it notes how many tiles it was handed and clears
// gpu_dirty under each tile's lock, so that the tile then counts as read.
std::expected<void, GpuTileError> counting_readback(TileStore&, std::span<const TileRef> tiles) {
  g_batches.push_back(tiles.size());
  for (const auto& t : tiles) {
    std::lock_guard lock(t->mutex);
    t->state.gpu_dirty = false;
  }
  return {};
}

TEST(SaveModelBuild, TilesAreReadBackInBatchesOfAtMost64) {
  // With 140 cells and every tenth one empty, 126 tiles are left to read: one full batch of 64 and
  // one of 62. Batches counted by cells instead of tiles would give other numbers.
  TileGrid grid(140);
  for (std::size_t i = 0; i < grid.size(); ++i) {
    if (i % 10 == 9) continue;  // empty cells are never read
    grid[i] = blank_tile(model_store());
    grid[i]->state.gpu_dirty = true;
  }
  g_batches.clear();
  set_tile_readback(counting_readback);
  auto cells = pack_grid_cells(*model_store(), grid);
  // The read-back is a setting for the whole program. It is taken out again before the checks, so
  // that it does not stay behind when one of them fails; FrameCelsPackLayerByLayer relies on there
  // being none.
  set_tile_readback(nullptr);
  ASSERT_TRUE(cells);
  EXPECT_EQ(g_batches, (std::vector<std::size_t>{64, 62}));
  // Only an empty cell becomes an absent one. A blank tile is still a tile and is packed like any
  // other.
  EXPECT_FALSE((*cells)[9].has_value());
  EXPECT_TRUE((*cells)[10].has_value());
}

TEST(SaveModelBuild, FrameCelsPackLayerByLayer) {
  // drawn has four cells with a tile in the third, while history_only has no cells at all. That
  // difference decides between a layer that is written with empty cells and one that gets no
  // record.
  TileGrid drawn(4), history_only;
  drawn[2] = blank_tile(model_store());
  TileGrid unreadable(4);
  unreadable[0] = blank_tile(model_store());
  unreadable[0]->state.gpu_dirty = true;  // no read-back installed: the device counts as gone
  // The list points at the grids above instead of copying them, so they have to stay alive and in
  // place while the cases run. Layer 20 is left out on purpose: it is the one without any cel.
  const std::vector<FrameCelTiles> cels{{10, &drawn}, {30, &history_only}, {40, &unreadable}};
  struct Case {
    const char* name;
    std::vector<std::uint64_t> layers;
    bool skip_missing;
    std::vector<std::pair<std::uint64_t, std::size_t>> expected;  // layer id, tile count
    bool fails;
  };
  // Layer 20 has no cel and comes out as four empty cells, or not at all when missing layers are
  // skipped. Layer 30 has a grid without cells and gets no record in the first case. In the last
  // case layer 40 cannot be read, so the call returns an error even though layer 10 before it was
  // fine.
  const Case cases[] = {
      {"drawn, missing, history-only", {10, 20, 30}, false, {{10, 4}, {20, 4}}, false},
      {"missing layers skipped", {20, 10}, true, {{10, 4}}, false},
      {"a failed read-back ends the walk", {10, 40, 20}, false, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The 4 is the number of cells a layer has here; it gives the missing layer 20 its length, as
    // there is no grid to take it from.
    auto packed = pack_frame_cels(*model_store(), c.layers, cels, 4, c.skip_missing);
    ASSERT_EQ(packed.has_value(), !c.fails);
    if (c.fails) continue;
    ASSERT_EQ(packed->size(), c.expected.size());
    for (std::size_t i = 0; i < packed->size(); ++i) {
      EXPECT_EQ((*packed)[i].layer_id, c.expected[i].first);
      EXPECT_EQ((*packed)[i].tiles.size(), c.expected[i].second);
    }
    if (c.layers[0] == 10) {
      EXPECT_TRUE((*packed)[0].tiles[2].has_value());
      EXPECT_FALSE((*packed)[0].tiles[0].has_value());
    }
  }
}

TEST(SaveModelBuild, OneFrameSavesNoAnimationAndAWholeRangeNoPlayRange) {
  auto doc = restore_document(test::decoded_with_layers({1}), model_store());
  ASSERT_TRUE(doc);
  // The document has a cel and a play range but still only one frame. Neither may turn a still
  // picture into an animation in the file.
  doc->timeline.cels[3] = TileGrid(1);
  doc->timeline.loop_range = std::pair<std::uint32_t, std::uint32_t>{0, 40};
  auto model = build_container_model(save_model_inputs(*doc, model_store()));
  ASSERT_TRUE(model);
  EXPECT_FALSE(model->anim_meta);
  EXPECT_TRUE(model->cels.empty());

  // With five frames the same timeline counts as an animation. Its range of 0 to 40 ends at the
  // last frame, 4, once clamped; that is all of the timeline, so no range needs saving.
  doc->timeline.frame_count = 5;
  model = build_container_model(save_model_inputs(*doc, model_store()));
  ASSERT_TRUE(model);
  EXPECT_TRUE(model->anim_meta);
  EXPECT_FALSE(model->frame_pair);  // 0..40 clamps to the whole timeline
  // The end is clamped to 4 again, but the start at 1 leaves out frame 0. The range is now only a
  // part of the timeline and is saved as 1 to 4.
  doc->timeline.loop_range = std::pair<std::uint32_t, std::uint32_t>{1, 40};
  model = build_container_model(save_model_inputs(*doc, model_store()));
  EXPECT_EQ(model->frame_pair, (FramePair{1, 4}));
}

TEST(KeyTracks, KeyFramesAndUniformity) {
  // The second argument is the number of channels looked at, counted from the first. With 4, the
  // key at 99 on channel 5 is not seen; with 6 it is. Frame 4 is keyed on two channels but appears
  // once, and the result is in ascending order.
  LayerKeyTrack camera;
  camera.channels[0] = {{10, {}}, {4, {}}};
  camera.channels[2] = {{4, {}}, {7, {}}};
  camera.channels[5] = {{99, {}}};
  EXPECT_EQ(collect_key_frames(camera, 4), (std::vector<std::uint32_t>{4, 7, 10}));
  EXPECT_EQ(collect_key_frames(camera, 6), (std::vector<std::uint32_t>{4, 7, 10, 99}));

  LayerKeyTrack many;
  std::vector<std::uint32_t> expected;
  // Spreads 21 keys over three channels, seven on each. 7919 leaves 41 when divided by the prime
  // 101, so the frames are all different and not in order from one key to the next, and collecting
  // them has to merge the channels properly.
  for (std::uint32_t f = 0; f < 21; ++f) {
    many.channels[f % 3][(f * 7919) % 101] = {};
  }
  for (const auto& c : many.channels) {
    for (const auto& [f, k] : c) expected.push_back(f);
  }
  std::sort(expected.begin(), expected.end());
  expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
  EXPECT_EQ(collect_key_frames(many, 6), expected);

  Timeline t;
  // Every camera channel has keys on frames 1 and 5, with the same interpolation per frame. Such a
  // track is uniform, and no separate channel tracks are needed for it.
  for (std::size_t c = 0; c < kCameraChannels; ++c) t.camera.channels[c] = {{1, {1.0f, KeyInterpolation::Smooth}}, {5, {2.0f, KeyInterpolation::Linear}}};
  EXPECT_TRUE(collect_channel_key_tracks(t, {}).empty());
  // One differing interpolation on one channel is enough to end that. All four camera channels
  // then go out separately, not just the one that differs.
  t.camera.channels[3][5].interpolation = KeyInterpolation::EaseIn;
  EXPECT_EQ(collect_channel_key_tracks(t, {}).size(), 4u);

  Timeline layers;
  layers.transform_tracks[7].channels[4] = {{2, {}}};  // channel 0 empty: not uniform
  // All six channels are keyed on the same frame in the same way, so only the scales stand in the
  // way of the per-key form. That form has room for one scale per key, and here the axes hold 1
  // and 2.
  LayerKeyTrack scaled;
  for (auto& c : scaled.channels) c = {{1, {1.0f, KeyInterpolation::Linear}}};
  scaled.channels[3][1].value = 2.0f;  // scale x differs from scale y
  layers.transform_tracks[8] = scaled;
  layers.channel_tracks[9] = {ChannelTrack{ChannelType::Exposure, {}}, ChannelTrack{ChannelType::ExposureOffset, {{0, {}}}}, ChannelTrack{ChannelType::ExposureGamma, {}}};
  // Layer 8 gives six of the 13 tracks, as the last check shows, and layers 7 and 9 give the other
  // seven. On layer 9 only the exposure offset has a key; it comes last, as channel 13, and the
  // empty exposure and gamma tracks are not written.
  auto tracks = collect_channel_key_tracks(layers, {7, 8, 9});
  EXPECT_EQ(tracks.size(), 13u);
  EXPECT_EQ(tracks.back().channel, 13);
  EXPECT_EQ(collect_channel_key_tracks(layers, {8}).size(), 6u);
}

// Keys of a layer the document no longer holds, and tracks without keys, are not saved.
TEST(LayerKeyRecords, OnlySavedLayersKeyedTracksAreWritten) {
  DecodedDocument d = test::decoded_with_layers({1, 2});
  d.record.anim_meta = AnimMeta{12, 12, 0, 0, OnionData{}};
  auto doc = restore_document(std::move(d), model_store());
  ASSERT_TRUE(doc) << doc.error();
  // Layers 2 and 99 get the same key, but the document has only layers 1 and 2. The track of 99 is
  // like one left behind by a deleted layer and must not be written.
  doc->timeline.transform_tracks[2].channels[0][3] = ChannelKey{0.5f, KeyInterpolation::Linear};
  doc->timeline.transform_tracks[99].channels[0][3] = ChannelKey{0.5f, KeyInterpolation::Linear};
  // operator[] creates the track if there is none. It then gets a pivot but no key, and a pivot
  // alone is not a reason to write a record.
  doc->timeline.transform_tracks[1];
  doc->timeline.transform_tracks[1].pivot = {0.2f, 0.2f};
  auto model = build_container_model(save_model_inputs(*doc, model_store()));
  ASSERT_TRUE(model);
  ASSERT_EQ(model->layer_key_tracks.size(), 1u);
  EXPECT_EQ(model->layer_key_tracks[0].layer_id, 2u);
}

// A layer key record holds (scale, rotation, opacity). Keys written by earlier builds as
// (scale X, scale Y, rotation) still open as they were saved.
TEST(LayerKeyRecords, RotationAndOpacitySurviveASaveAndEarlierFilesOpenAsSaved) {
  auto with_tracks = [](std::vector<LayerKeyTrackData> tracks) {
    DecodedDocument d = test::decoded_with_layers({1, 2});
    d.record.anim_meta = AnimMeta{12, 12, 0, 0, OnionData{}};
    d.record.layer_key_tracks = std::move(tracks);
    return d;
  };
  // Reads one value per channel at the given frame, with -99 for a channel that has no key there.
  // No test key uses -99, so a missing key cannot be taken for a real one.
  auto channel_values = [](const LayerKeyTrack& track, std::uint32_t frame) {
    std::vector<float> out;
    for (const auto& c : track.channels) out.push_back(c.contains(frame) ? c.at(frame).value : -99.0f);
    return out;
  };
  // Keys in all six channels at the same frames, both scales equal: the per-key form alone.
  LayerKeyTrack turned;
  // At frame 6 the channels hold x 0.7, y -0.2, both scales 1.5, rotation 6.3 and opacity 0.85.
  // Rotation differs from the scale at both frames; if it were equal everywhere, the record would
  // read as the earlier form.
  for (std::uint32_t frame : {0u, 6u}) {
    const float f = float(frame);
    const std::array<float, kKeyTrackChannels> v{0.1f + f / 10, -0.2f, 1.5f, 1.5f, 0.3f + f, 0.25f + f / 10};
    for (std::size_t c = 0; c < kKeyTrackChannels; ++c) turned.channels[c][frame] = ChannelKey{v[c], KeyInterpolation::Smooth};
  }
  auto doc = restore_document(with_tracks({}), model_store());
  ASSERT_TRUE(doc) << doc.error();
  doc->timeline.transform_tracks[2] = turned;
  auto model = build_container_model(save_model_inputs(*doc, model_store()));
  ASSERT_TRUE(model);
  ASSERT_EQ(model->layer_key_tracks.size(), 1u);
  EXPECT_TRUE(model->channel_key_tracks.empty()) << "the per-key form holds the whole track";
  // Takes the numbers back out of the track instead of repeating them, because 0.1f + 6 / 10 in
  // float need not equal 0.7f exactly.
  auto at6 = [&](std::size_t c) { return turned.channels[c].at(6).value; };
  // The record has one scale, so channel 3 does not appear: it equals channel 2. The closing 2 is
  // how Smooth interpolation is stored.
  EXPECT_EQ(model->layer_key_tracks[0].keys[1], (LayerKeyData{6, {at6(0), at6(1)}, at6(2), at6(4), at6(5), 2}));
  for (SaveForm form : {SaveForm::Container, SaveForm::RecordStream}) {
    auto bytes = save_bytes(*doc, form);
    auto reopened = load_document_from_bytes(bytes, bytes.size(), model_store());
    ASSERT_TRUE(reopened) << reopened.error().display();
    EXPECT_EQ(reopened->timeline.transform_tracks.at(2), turned);
  }

  // A track whose scale equals its rotation at every key would read as the earlier form, so
  // it goes out per channel as well, and opens unchanged.
  LayerKeyTrack ambiguous = turned;
  for (auto& [frame, key] : ambiguous.channels[4]) key.value = ambiguous.channels[2].at(frame).value;
  doc->timeline.transform_tracks[2] = ambiguous;
  model = build_container_model(save_model_inputs(*doc, model_store()));
  ASSERT_TRUE(model);
  // All six channels are listed although only two of them, scale and rotation, cause the doubt.
  // Compare this with the empty list for turned above, where the per-key record could be read in
  // one way only.
  EXPECT_EQ(model->channel_key_tracks.size(), kKeyTrackChannels);
  auto bytes = save_bytes(*doc, SaveForm::Container);
  auto reopened = load_document_from_bytes(bytes, bytes.size(), model_store());
  ASSERT_TRUE(reopened) << reopened.error().display();
  EXPECT_EQ(reopened->timeline.transform_tracks.at(2), ambiguous);

  // Earlier files: equal scales at every key mark the (scale X, scale Y, rotation) form, and
  // such a track has no opacity keys. Records in the current form open as the current form.
  auto earlier = restore_document(
      with_tracks({LayerKeyTrackData{1, {0.5f, 0.5f}, {LayerKeyData{3, {0.1f, 0.2f}, 2.0f, 2.0f, 0.7f, 1}}},
                   LayerKeyTrackData{2, {0.5f, 0.5f}, {LayerKeyData{3, {0.1f, 0.2f}, 2.0f, 0.7f, 0.4f, 1}}}}),
      model_store());
  ASSERT_TRUE(earlier) << earlier.error();
  // Layer 1's key holds 2, 2 and 0.7. The first two are equal, so they are read as the scales and
  // 0.7 as the rotation, and no opacity key is made, which shows as -99.
  EXPECT_EQ(channel_values(earlier->timeline.transform_tracks.at(1), 3),
            (std::vector<float>{0.1f, 0.2f, 2.0f, 2.0f, 0.7f, -99.0f}));
  // Layer 2's key holds 2, 0.7 and 0.4. The first two differ, so 2 becomes the scale of both axes,
  // 0.7 the rotation and 0.4 the opacity.
  EXPECT_EQ(channel_values(earlier->timeline.transform_tracks.at(2), 3),
            (std::vector<float>{0.1f, 0.2f, 2.0f, 2.0f, 0.7f, 0.4f}));
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

TEST(SaveModelBuild, VectorArtworkPastTheNestingLimitIsRefusedWithItsText) {
  auto doc = restore_document(rich_document(), model_store());
  ASSERT_TRUE(doc) << doc.error();
  // Searches by content, so the test does not depend on where rich_document puts its graphic
  // layer. The iterator stays usable because only the layer's pointer is replaced below, never the
  // list.
  auto graphic = std::find_if(doc->layers_state.layers.begin(), doc->layers_state.layers.end(),
                              [](const Layer& l) { return l.graphic != nullptr; });
  ASSERT_NE(graphic, doc->layers_state.layers.end());
  auto content = std::make_shared<GraphicContent>(*graphic->graphic);
  content->nodes = test::nested_groups(127, true);
  graphic->graphic = content;
  // The two depths next to each other pin the limit from both sides: 127 nested groups still make
  // a model, and one more is refused. The refusal must name the limit and tell the user what to
  // do.
  EXPECT_TRUE(build_container_model(save_model_inputs(*doc, model_store())).has_value());
  content = std::make_shared<GraphicContent>(*graphic->graphic);
  content->nodes = test::nested_groups(128, true);
  graphic->graphic = content;
  auto refused = build_container_model(save_model_inputs(*doc, model_store()));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(save_model_error_text(refused.error()),
            "Vector artwork exceeds the 128-level nesting limit. Ungroup the deepest groups before saving.");
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

// A text object's area layout is read onto the live object, and what the live object holds
// is what the next save writes; a record naming no live object is kept as it was read.
TEST(SaveModelRoundTrip, TextLayoutsFollowTheLiveTextObjects) {
  DecodedDocument decoded = rich_document();
  decoded.record.vector_texts = {VectorTextData{22, "Hi", "Sans"}};
  // Object 22 is a live text through the record above, so its layout is read onto it: kind 1
  // becomes Area, with width 40 and the overflow flag set. No object 900 exists, so the second
  // record has nothing to attach to.
  decoded.record.text_layouts = {GraphicTextLayoutData{22, 1, 40, 20, {}, 0, 0, false, true},
                                 GraphicTextLayoutData{900, 2, 0, 0, {{0, 0}, {5, 5}}, 1, 0, false, false}};
  auto doc = restore_document(std::move(decoded), model_store());
  ASSERT_TRUE(doc) << doc.error();
  auto graphic = std::find_if(doc->layers_state.layers.begin(), doc->layers_state.layers.end(),
                              [](const Layer& l) { return l.graphic != nullptr; });
  ASSERT_NE(graphic, doc->layers_state.layers.end());
  const VectorObject* text = find_object_by_id(graphic->graphic->nodes, 22);
  ASSERT_TRUE(text && text->live);
  const auto& live = std::get<LiveText>(*text->live);
  EXPECT_EQ(live.layout, TextLayoutKind::Area);
  EXPECT_EQ(live.width, 40.0f);
  EXPECT_TRUE(live.overflow);

  auto content = std::make_shared<GraphicContent>(*graphic->graphic);
  // Changes the width on a copy of the content, which then replaces the layer's own. The record
  // that was read still said 40, so finding 55 after the reopen proves that the save took the live
  // value.
  edit_node_by_id(content->nodes, 22, [](VectorNode& n) { std::get<LiveText>(*n.object()->live).width = 55; });
  graphic->graphic = content;
  auto bytes = save_bytes(*doc, SaveForm::Container);
  auto reopened = load_document_from_bytes(bytes, bytes.size(), model_store());
  ASSERT_TRUE(reopened) << reopened.error().display();
  auto again = std::find_if(reopened->layers_state.layers.begin(), reopened->layers_state.layers.end(),
                            [](const Layer& l) { return l.graphic != nullptr; });
  const VectorObject* reread = find_object_by_id(again->graphic->nodes, 22);
  ASSERT_TRUE(reread && reread->live);
  EXPECT_EQ(std::get<LiveText>(*reread->live).width, 55.0f);
}

// The text of object 22 on whichever layer holds it, or null.
const LiveText* text_object_22(const LoadedDocument& doc) {
  // Stops at the first layer where object 22 carries live data and returns null if that data is
  // not text. The pointer leads into the document's content, so ask again after an edit that
  // replaces the content.
  for (const Layer& l : doc.layers_state.layers)
    if (l.graphic)
      if (const VectorObject* o = find_object_by_id(l.graphic->nodes, 22); o && o->live)
        return std::get_if<LiveText>(&*o->live);
  return nullptr;
}

// An advanced object on the first graphic layer: object 900, a square deformed in perspective.
void add_perspective_square(LoadedDocument& doc, const AdvPerspective& perspective) {
  // Builds the deformed geometry from the square's path and attaches it as live data. The path
  // itself stays as it was, since it is the source from which the output is generated again on
  // opening.
  for (Layer& l : doc.layers_state.layers) {
    if (!l.graphic) continue;
    VectorObject square = test::filled_rectangle(900, 10, 10, 50, 50, {200, 40, 40, 255});
    square.name = "Skewed";
    auto built = build_advanced_geometry(square.subpaths, square.appearance, perspective);
    // A failing ASSERT leaves only this function, not the test that called it. The caller
    // therefore has to check HasFatalFailure() before it uses the document.
    ASSERT_TRUE(built) << built.error();
    square.live = AdvancedBox(std::move(*built));
    auto content = std::make_shared<GraphicContent>(*l.graphic);
    content->nodes.push_back(make_vector_node(std::move(square)));
    l.graphic = content;
    return;
  }
  FAIL() << "no graphic layer";
}

const VectorObject* object_900(const LoadedDocument& doc) {
  for (const Layer& l : doc.layers_state.layers)
    if (l.graphic)
      if (const VectorObject* o = find_object_by_id(l.graphic->nodes, 900)) return o;
  return nullptr;
}

// An advanced object reopens as itself, its output generated again from the source path and
// the stored parameters; a record that cannot be rebuilt leaves the source path and a warning.
TEST(SaveModelRoundTrip, AnAdvancedObjectReopensWithItsParametersAndOutput) {
  auto doc = restore_document(rich_document(), model_store());
  ASSERT_TRUE(doc) << doc.error();
  // Three of the four corners stay on the square from 10 to 50; the second moves from (50, 10) to
  // (60, 0). That skews the shape clearly, but it can still be built.
  const AdvPerspective skew{{10, 10, 60, 0, 50, 50, 10, 50}, {10, 10, 50, 50}};
  add_perspective_square(*doc, skew);
  ASSERT_FALSE(HasFatalFailure());
  for (SaveForm form : {SaveForm::Container, SaveForm::RecordStream}) {
    auto bytes = save_bytes(*doc, form);
    auto reopened = load_document_from_bytes(bytes, bytes.size(), model_store());
    ASSERT_TRUE(reopened) << reopened.error().display();
    const VectorObject* o = object_900(*reopened);
    ASSERT_TRUE(o && o->live);
    const auto* advanced = std::get_if<AdvancedBox>(&*o->live);
    ASSERT_TRUE(advanced) << "the perspective came back as a plain path";
    EXPECT_EQ((*advanced)->parameters, AdvParameters(skew));
    // The output is compared with the one in the document that was saved, so generating it again
    // from the path and the parameters has to arrive at the same geometry.
    EXPECT_EQ((*advanced)->output, std::get<AdvancedBox>(*object_900(*doc)->live)->output);
    EXPECT_EQ(o->subpaths, object_900(*doc)->subpaths) << "the source path is kept";
    EXPECT_TRUE(reopened->warnings.empty());
  }

  // Corners that fold the square onto a line cannot be rebuilt: the source path shows instead.
  auto bytes = save_bytes(*doc, SaveForm::Container);
  // Opens the file in its two steps, decoding and restoring, so that the decoded record can be
  // changed between them. The bytes themselves are in order; only the parameters will be
  // impossible to build.
  auto decoded = decode_document_from_bytes(bytes, bytes.size());
  ASSERT_TRUE(decoded);
  ASSERT_EQ(decoded->record.advanced.objects.size(), 1u);
  // All four corners now have y 10, going from x 10 to 50 and back, so the shape has no area left.
  decoded->record.advanced.objects[0].parameters = AdvPerspective{{10, 10, 50, 10, 50, 10, 10, 10}, {10, 10, 50, 50}};
  auto folded = restore_document(std::move(*decoded), model_store());
  ASSERT_TRUE(folded) << folded.error();
  const VectorObject* plain = object_900(*folded);
  ASSERT_TRUE(plain);
  // The object is still there, but as a plain path without live data. The warning has to name it
  // by id and name and say which settings were lost, so that the user can find it.
  EXPECT_FALSE(plain->live);
  ASSERT_FALSE(folded->warnings.empty());
  EXPECT_TRUE(folded->warnings[0].starts_with("object 900 (Skewed): its Perspective settings could not be rebuilt"))
      << folded->warnings[0];
}

// Kerning set to None survives a save and reopen; text saved without the choice (every
// earlier file, and text left on Metrics) opens with Metrics.
TEST(SaveModelRoundTrip, KerningNoneOnATextObjectSurvivesSaveAndReopen) {
  // Sets the choice on object 22 wherever a layer holds it. It works on a copy of the layer's
  // content and swaps that in, so pointers got from text_object_22 earlier must not be used
  // afterwards.
  auto set_kerning = [](LoadedDocument& doc, bool on) {
    for (Layer& l : doc.layers_state.layers)
      if (l.graphic && find_object_by_id(l.graphic->nodes, 22)) {
        auto content = std::make_shared<GraphicContent>(*l.graphic);
        edit_node_by_id(content->nodes, 22, [on](VectorNode& n) { std::get<LiveText>(*n.object()->live).kerning = on; });
        l.graphic = content;
      }
  };
  DecodedDocument decoded = rich_document();
  // Makes object 22 a text. Without this record it would be a plain path, and set_kerning would
  // have no live text to change.
  decoded.record.vector_texts = {VectorTextData{22, "AVATAR", "Sans"}};
  decoded.record.gradient_focal_radii.clear();  // the entry would carry them too
  auto doc = restore_document(std::move(decoded), store());
  ASSERT_TRUE(doc) << doc.error();
  ASSERT_TRUE(text_object_22(*doc));
  EXPECT_TRUE(text_object_22(*doc)->kerning) << "a file without the entry opens with Metrics";

  set_kerning(*doc, false);
  ASSERT_FALSE(text_object_22(*doc)->kerning);
  auto bytes = save_bytes(*doc, SaveForm::Container);
  // Looks for the entry's mark in the raw file. Without this check the test could not tell a
  // choice that was stored from one that never left the default.
  ASSERT_NE(std::search(bytes.begin(), bytes.end(), std::begin("KERN"), std::end("KERN") - 1), bytes.end());
  auto reopened = load_document_from_bytes(bytes, bytes.size(), store());
  ASSERT_TRUE(reopened) << reopened.error().display();
  ASSERT_TRUE(text_object_22(*reopened));
  EXPECT_FALSE(text_object_22(*reopened)->kerning);
  EXPECT_TRUE(reopened->warnings.empty());

  // Back to Metrics: the next save lists nothing and the object opens with Metrics again.
  set_kerning(*reopened, true);
  auto metrics = save_bytes(*reopened, SaveForm::Container);
  auto again = load_document_from_bytes(metrics, metrics.size(), store());
  ASSERT_TRUE(again) << again.error().display();
  EXPECT_TRUE(text_object_22(*again)->kerning);
  // A zip file holds its entry names as plain bytes, so a file without the name kerning.bin has no
  // such entry. Going back to Metrics thus removes the entry instead of writing one with an empty
  // list.
  EXPECT_EQ(std::search(metrics.begin(), metrics.end(), std::begin("kerning.bin"), std::end("kerning.bin") - 1),
            metrics.end());
}

// A document that mixes on its stored values reopens so from either form; one in linear light
// (every earlier file) writes no entry for it.
TEST(SaveModelRoundTrip, ColorMixingOnTheStoredValuesSurvivesBothForms) {
  DecodedDocument decoded = rich_document();
  decoded.record.gradient_focal_radii.clear();  // the entry would carry them too
  auto doc = restore_document(std::move(decoded), store());
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_EQ(doc->layers_state.color_mixing, ColorMixing::LinearLight);
  // The entry is shared by several settings and is written as soon as one of them needs it. This
  // save shows that the document needs it for nothing else, so that what is found later comes from
  // the mixing alone.
  const auto linear = save_bytes(*doc, SaveForm::Container);
  EXPECT_EQ(std::search(linear.begin(), linear.end(), std::begin("KERN"), std::end("KERN") - 1), linear.end());
  doc->layers_state.color_mixing = ColorMixing::StoredValues;
  for (SaveForm form : {SaveForm::Container, SaveForm::RecordStream}) {
    auto bytes = save_bytes(*doc, form);
    auto reopened = load_document_from_bytes(bytes, bytes.size(), store());
    ASSERT_TRUE(reopened) << reopened.error().display();
    EXPECT_EQ(reopened->layers_state.color_mixing, ColorMixing::StoredValues) << int(form);
    EXPECT_TRUE(reopened->warnings.empty());
  }
}

// A document whose modes work on linear values reopens so from either form. Builds before it
// read the mixing byte alone, which holds linear light (they refuse any value past 1 and would
// lose the whole entry), and the mark after the last field is checked: past 1, or beside
// stored values, the entry is damaged.
TEST(SaveModelRoundTrip, ModesOnLinearValuesSurviveBothFormsAndOpenAsLinearLightBefore) {
  DecodedDocument decoded = rich_document();
  decoded.record.gradient_focal_radii.clear();
  auto doc = restore_document(std::move(decoded), store());
  ASSERT_TRUE(doc) << doc.error();
  doc->layers_state.color_mixing = ColorMixing::LinearModes;
  for (SaveForm form : {SaveForm::Container, SaveForm::RecordStream}) {
    auto bytes = save_bytes(*doc, form);
    auto reopened = load_document_from_bytes(bytes, bytes.size(), store());
    ASSERT_TRUE(reopened) << reopened.error().display();
    EXPECT_EQ(reopened->layers_state.color_mixing, ColorMixing::LinearModes) << int(form);
    EXPECT_TRUE(reopened->warnings.empty());
  }
  // Encodes the entry alone, with no kerning ids and no focal circles, so the offsets below are
  // fixed. The 2 stands for linear modes, and the version in the entry becomes 9 for it.
  const std::vector<std::uint8_t> entry = encode_text_kerning({}, {}, 2);
  ASSERT_EQ(entry[4], 9);
  // version, ids, circles: the mixing byte, then fills, sets, knockouts, Background and the mark
  const std::size_t mixing_at = 4 + 2 + 4 + 4;
  // The value 2 is split over two places: the mixing byte says 0, linear light, and the last byte
  // says 1. Decoding puts them together as 2 again.
  EXPECT_EQ(entry[mixing_at], 0);
  EXPECT_EQ(entry.back(), 1);
  EXPECT_EQ(decode_text_kerning(entry)->color_mixing, 2);
  // Each copy is damaged in one place. The first has a mark of 2, where 1 is the highest; the
  // second keeps the mark at 1 but sets the mixing byte to stored values, and the two contradict
  // each other.
  std::vector<std::uint8_t> unknown = entry, beside_stored = entry;
  unknown.back() = 2;
  beside_stored[mixing_at] = 1;
  EXPECT_EQ(decode_text_kerning(unknown).error(), "the linear modes mark 2 is not known");
  EXPECT_EQ(decode_text_kerning(beside_stored).error(), "the linear modes mark is set on colour mixing 1");
  // Without its last byte a version 9 entry has lost the mark. It is refused as too short rather
  // than read as if the mark were 0.
  EXPECT_EQ(decode_text_kerning(std::vector<std::uint8_t>(entry.begin(), entry.end() - 1)).error(), "too short");
}

// Photoshop's Soft Light on a layer and on a folder reopens from either form.
TEST(SaveModelRoundTrip, PhotoshopsSoftLightSurvivesBothForms) {
  auto doc = restore_document(rich_document(), store());
  ASSERT_TRUE(doc) << doc.error();
  ASSERT_FALSE(doc->layers_state.folders.empty());
  ASSERT_FALSE(doc->layers_state.layers.empty());
  Layer& layer = doc->layers_state.layers.back();
  FolderNode& folder = doc->layers_state.folders.front();
  // Both references lead into the document's own lists, so this one line changes what is saved
  // below. The layer is found again as the last one, the folder by its id.
  layer.blend_mode = folder.blend_mode = BlendMode::SoftLightPhotoshop;
  for (SaveForm form : {SaveForm::Container, SaveForm::RecordStream}) {
    auto bytes = save_bytes(*doc, form);
    auto reopened = load_document_from_bytes(bytes, bytes.size(), store());
    ASSERT_TRUE(reopened) << reopened.error().display();
    EXPECT_EQ(reopened->layers_state.layers.back().blend_mode, BlendMode::SoftLightPhotoshop) << int(form);
    const FolderNode* back = find_folder(reopened->layers_state, folder.id);
    ASSERT_TRUE(back) << int(form);
    EXPECT_EQ(back->blend_mode, BlendMode::SoftLightPhotoshop) << int(form);
  }
}

// A folder's Fill below 1, and a bottom layer that is no Background (knockouts cut to the paper
// alone), reopen from either form; a document whose folders all stand at full Fill over a
// Background (every earlier file) writes no entry for them and opens so.
TEST(SaveModelRoundTrip, AFoldersFillSurvivesBothForms) {
  DecodedDocument decoded = rich_document();
  decoded.record.gradient_focal_radii.clear();  // the entry would carry them too
  auto doc = restore_document(std::move(decoded), store());
  ASSERT_TRUE(doc) << doc.error();
  ASSERT_FALSE(doc->layers_state.folders.empty());
  for (const FolderNode& f : doc->layers_state.folders) EXPECT_EQ(f.fill, 1.0f);
  EXPECT_TRUE(doc->layers_state.bottom_layer_is_background);
  // Taken before anything is changed, this save proves that full Fill and a Background alone
  // produce no entry.
  const auto full = save_bytes(*doc, SaveForm::Container);
  EXPECT_EQ(std::search(full.begin(), full.end(), std::begin("KERN"), std::end("KERN") - 1), full.end());
  FolderNode& folder = doc->layers_state.folders.front();
  folder.blend_mode = BlendMode::PassThrough;
  // 0.375 is three eighths, which a float holds exactly, so the reopened value can be compared for
  // equality.
  folder.fill = 0.375f;
  doc->layers_state.bottom_layer_is_background = false;
  for (SaveForm form : {SaveForm::Container, SaveForm::RecordStream}) {
    auto bytes = save_bytes(*doc, form);
    auto reopened = load_document_from_bytes(bytes, bytes.size(), store());
    ASSERT_TRUE(reopened) << reopened.error().display();
    const FolderNode* back = find_folder(reopened->layers_state, folder.id);
    ASSERT_TRUE(back) << int(form);
    EXPECT_EQ(back->fill, 0.375f) << int(form);
    EXPECT_EQ(back->blend_mode, BlendMode::PassThrough) << int(form);
    // Only one folder was changed. The others must still stand at 1, so a Fill stored for one
    // folder must not spread to the rest.
    for (const FolderNode& f : reopened->layers_state.folders)
      if (f.id != folder.id) EXPECT_EQ(f.fill, 1.0f) << int(form);
    EXPECT_FALSE(reopened->layers_state.bottom_layer_is_background) << int(form);
    EXPECT_TRUE(reopened->warnings.empty());
  }
}

// A glow's contour, range and gradient reopen from either form; a document whose glows are
// straight at a half in one colour (every earlier file) writes no entry for them, and one
// without gradients writes the entry as builds before them read it. The entry's glow list is
// checked: an unknown kind, a range outside 0.01 to 1, a gradient of one stop or a stop outside
// 0 to 1, or a list cut short is damage.
TEST(SaveModelRoundTrip, AGlowsContourRangeAndGradientSurviveBothForms) {
  DecodedDocument decoded = rich_document();
  decoded.record.gradient_focal_radii.clear();  // the entry would carry them too
  // The first effects entry belongs to layer 1. Its drop shadow gives way to an outer glow, so
  // that the glow is what the rest of the test is about.
  auto& fx = decoded.record.layer_effects.at(0);
  fx.effects.drop_shadows.clear();
  fx.effects.outer_glow = EffectGlowWire{{250, 240, 10}, 2, {0.75f, 0.1f, 6.0f}};
  EffectContourWire ring;
  // The table climbs by 2 from 0 to 254 at index 127, stays at 254 for index 128 and falls back to
  // 0 at 255. Every value fits a byte, and none of it looks like a straight line, so a default
  // table cannot pass for it.
  for (std::size_t k = 0; k < 256; ++k) ring.table[k] = std::uint8_t(k < 128 ? 2 * k : 2 * (255 - k));
  ring.anti_aliased = true;
  auto doc = restore_document(std::move(decoded), store());
  ASSERT_TRUE(doc) << doc.error();
  // Finds layer 1 by id and returns an iterator. It takes the list as auto&, so it serves the
  // document under test as well as the const view of a reopened one.
  const auto first = [](auto& layers) { return std::ranges::find_if(layers, [](const Layer& l) { return l.id == 1; }); };
  Layer& layer = *first(doc->layers_state.layers);
  ASSERT_TRUE(layer.live_effects && layer.live_effects->outer_glow);
  const auto straight = save_bytes(*doc, SaveForm::Container);
  EXPECT_EQ(std::search(straight.begin(), straight.end(), std::begin("KERN"), std::end("KERN") - 1), straight.end());
  // The layer shares its effects as const, so they are copied, changed and put back as a new
  // object. The copy is kept, because the checks below compare against it, even after the layer
  // has been removed.
  LayerEffects shaped = *layer.live_effects;
  shaped.outer_glow->contour = ring;
  shaped.outer_glow->range = 0.25f;
  // Three stops with opacity falling from 1 over 0.5 to 0. The middle one is off centre, at 0.4,
  // so stops stored in the wrong order or with the wrong position would show.
  shaped.outer_glow->gradient = {{0, {250, 240, 10}, 1}, {0.4f, {10, 20, 240}, 0.5f}, {1, {0, 0, 0}, 0}};
  layer.live_effects = std::make_shared<const LayerEffects>(shaped);
  for (SaveForm form : {SaveForm::Container, SaveForm::RecordStream}) {
    auto bytes = save_bytes(*doc, form);
    auto reopened = load_document_from_bytes(bytes, bytes.size(), store());
    ASSERT_TRUE(reopened) << reopened.error().display();
    const Layer& back = *first(reopened->layers_state.layers);
    ASSERT_TRUE(back.live_effects) << int(form);
    EXPECT_EQ(*back.live_effects, shaped) << int(form);
    EXPECT_TRUE(reopened->warnings.empty());
    EXPECT_EQ(save_bytes(*reopened, form), bytes) << int(form);
  }
  // Removed, the layer keeps its shaped glow in the saved history, so undoing the removal after
  // a reopen brings the glow back as it was.
  auto& layers = doc->layers_state.layers;
  // The position and the layer both have to be taken before the erase, which ends the life of gone
  // and of the layer reference above. The entry owns the moved layer together with the index it
  // came from.
  const auto gone = first(layers);
  doc->undo_history->undo.emplace_back(
      LayerRemovedEntry{std::make_unique<Layer>(std::move(*gone)), std::uint64_t(gone - layers.begin())});
  layers.erase(gone);
  for (SaveForm form : {SaveForm::Container, SaveForm::RecordStream}) {
    auto bytes = save_bytes(*doc, form);
    auto reopened = load_document_from_bytes(bytes, bytes.size(), store());
    ASSERT_TRUE(reopened) << reopened.error().display();
    const Layer* held = nullptr;
    // The history also holds layer 9 from rich_document, so the walk picks out the layer by its
    // id. The pointer leads into the reopened document and is used only while that lives.
    for_each_history_layer(*reopened->undo_history, [&](const Layer& l) { held = l.id == 1 ? &l : held; });
    ASSERT_TRUE(held && held->live_effects) << int(form);
    EXPECT_EQ(*held->live_effects, shaped) << int(form);
  }
  // A single glow shape without a gradient, for the checks of the entry itself. It is the last
  // thing in the entry, so its fields can be found by counting back from the end.
  const EffectShapeEntry inner{7, kShapedInnerGlow, 3, 1.0f, std::nullopt};
  const std::vector<std::uint8_t> entry = encode_text_kerning({}, {}, 0, {}, {}, {}, true, std::span(&inner, 1));
  // A glow without a gradient is written as version 10; the one with a gradient further down needs
  // 11.
  ASSERT_EQ(entry[4], 10);
  ASSERT_EQ(decode_text_kerning(entry)->effect_shapes, std::vector{inner});
  // Seen from the end, the kind is ten bytes back and the range, a float of four bytes, starts
  // five bytes back, which leaves one byte after it. Another field in this record would shift
  // both.
  const std::size_t kind_at = entry.size() - 10, range_at = entry.size() - 5;
  std::vector<std::uint8_t> unknown = entry, outside = entry;
  unknown[kind_at] = 2;
  const float zero = 0.0f;
  // Overwrites the four bytes of the range with 0, just outside the smallest range allowed, 0.01.
  // memcpy is used because the float need not be aligned within the bytes.
  std::memcpy(outside.data() + range_at, &zero, 4);
  EXPECT_EQ(decode_text_kerning(unknown).error(), "glow kind 2 is not known");
  EXPECT_EQ(decode_text_kerning(outside).error(), "a glow has a range of 0, outside 0.01 to 1");
  EXPECT_EQ(decode_text_kerning(std::vector<std::uint8_t>(entry.begin(), entry.end() - 1)).error(),
            fmt::format("{} bytes hold fewer glow shapes than the count 1", entry.size() - 1));

  EffectShapeEntry graded = inner;
  graded.gradient = {{0, {255, 0, 0}, 1}, {1, {0, 0, 255}, 0.25f}};
  const std::vector<std::uint8_t> with = encode_text_kerning({}, {}, 0, {}, {}, {}, true, std::span(&graded, 1));
  ASSERT_EQ(with[4], 11);
  ASSERT_EQ(decode_text_kerning(with)->effect_shapes, std::vector{graded});
  // Each stop takes 11 bytes: four for the position, three for the colour and four for the
  // opacity. Cutting 11 bytes removes the second stop completely and leaves the first in good
  // order.
  std::vector<std::uint8_t> one_stop(with.begin(), with.end() - 11), opaque_past = with;
  // The count stands right before the stops, 12 bytes from the new end. It is set to 1 to match
  // what is left, so the refusal is for having one stop and not for missing bytes.
  one_stop[one_stop.size() - 12] = 1;
  const float two = 2.0f;
  // The last four bytes are the opacity of the last stop, which is raised to 2. Its position is
  // still 1, and the message names both numbers.
  std::memcpy(opaque_past.data() + opaque_past.size() - 4, &two, 4);
  EXPECT_EQ(decode_text_kerning(one_stop).error(), "a glow's gradient has 1 stops, not 0 or 2 to 16");
  EXPECT_EQ(decode_text_kerning(opaque_past).error(), "a glow's gradient stop at 1 with opacity 2 is outside 0 to 1");
  // The last stop starts 11 bytes from the end and the first one 22. They are moved to 0.5 and
  // 0.75: each is allowed by itself, but together they run backwards.
  std::vector<std::uint8_t> backwards = with;
  const float half = 0.5f;
  std::memcpy(backwards.data() + backwards.size() - 11, &half, 4);  // the last stop's position
  const float most = 0.75f;
  std::memcpy(backwards.data() + backwards.size() - 22, &most, 4);  // the first stop's
  EXPECT_EQ(decode_text_kerning(backwards).error(), "a glow's gradient stop at 0.5 comes after one at 0.75");
  // One byte less leaves the second stop incomplete while the count still says 2, so the message
  // speaks of too few stops.
  EXPECT_EQ(decode_text_kerning(std::vector<std::uint8_t>(with.begin(), with.end() - 1)).error(),
            fmt::format("{} bytes hold fewer gradient stops than a glow's count 2", with.size() - 1));
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

// A vector mask opens live on its layer with its painted component, saves from there, and a
// duplicate of the layer saves its own copy.
TEST(SaveModelRoundTrip, VectorMasksOpenLiveAndSaveFromTheLayer) {
  DecodedDocument decoded = rich_document();
  ObjectWire path;
  path.id = 0;
  path.subpaths = {SubPathWire{{AnchorWire{{0, 0}, {0, 0}, {0, 0}, 0}, AnchorWire{{50, 0}, {50, 0}, {60, 10}, 1},
                                AnchorWire{{0, 40}, {0, 40}, {0, 40}, 0}},
                               true}};
  // The mask goes onto layer 3, which already has a raster mask in rich_document. Its painted
  // component is switched off and has a tile in the first of its two cells.
  VectorMaskData record{3, path, {1}, {1}, {5}, 2, true, VectorMaskPaintedData{false, {solid_blob(9, 9, 9, 255), std::nullopt}}};
  decoded.record.vector_masks = {record};
  auto doc = restore_document(std::move(decoded), model_store());
  ASSERT_TRUE(doc) << doc.error();
  const Layer* masked = nullptr;
  for (const Layer& l : doc->layers_state.layers)
    if (l.id == 3) masked = &l;
  ASSERT_TRUE(masked && masked->vector_mask);
  EXPECT_EQ(masked->vector_mask->roles, (std::vector<std::uint16_t>{1}));
  // The third pair of an anchor record is its outgoing handle, so the (60, 10) written above has
  // to appear here.
  EXPECT_EQ(masked->vector_mask->path.subpaths[0].anchors[1].out_handle, (VectorPoint{60, 10}));
  ASSERT_TRUE(masked->painted_mask.has_value());
  EXPECT_FALSE(masked->painted_mask->enabled);

  auto bytes = save_bytes(*doc, SaveForm::Container);
  auto reopened = load_document_from_bytes(bytes, bytes.size(), model_store());
  ASSERT_TRUE(reopened) << reopened.error().display();
  EXPECT_EQ(describe(*reopened), describe(*doc));
  const Layer* again = nullptr;
  for (const Layer& l : reopened->layers_state.layers)
    if (l.id == 3) again = &l;
  ASSERT_TRUE(again && again->vector_mask && again->painted_mask);
  // Both masks are turned back into records under the same id, which compares all that a save
  // would write for them. The painted tiles are compared by hash in the next line.
  EXPECT_EQ(vector_mask_to_record(3, *again->vector_mask), vector_mask_to_record(3, *masked->vector_mask));
  EXPECT_EQ(grid_hash(again->painted_mask->tiles), grid_hash(masked->painted_mask->tiles));

  // The first call replaces the vector mask and returns true. The second finds nothing to convert
  // and returns false, so the result tells whether anything changed.
  EXPECT_TRUE(convert_vector_mask_to_raster(reopened->layers_state, 3));
  EXPECT_FALSE(convert_vector_mask_to_raster(reopened->layers_state, 3)) << "nothing left to convert";
  bytes = save_bytes(*reopened, SaveForm::Container);
  auto converted = load_document_from_bytes(bytes, bytes.size(), model_store());
  ASSERT_TRUE(converted) << converted.error().display();
  // The file written after the conversion must not bring the vector mask back. The layer keeps its
  // raster mask, so it is still masked.
  for (const Layer& l : converted->layers_state.layers)
    if (l.id == 3) {
      EXPECT_FALSE(l.vector_mask);
      EXPECT_TRUE(l.mask.has_value()) << "the raster mask keeps its pixels";
    }
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

// Returns null when no layer has the id. The pointer leads into the document's layer list and
// lasts only as long as that list stays as it is.
const Layer* layer_with_id(const LoadedDocument& doc, std::uint64_t id) {
  for (const Layer& l : doc.layers_state.layers)
    if (l.id == id) return &l;
  return nullptr;
}

// A text layer opens with its own style runs and layout epoch and saves them from the
// layer; runs naming an object that is not a live text are dropped. A layer that lost its
// text (rasterized) saves neither its text nor its runs.
TEST(SaveModelRoundTrip, TextLayersKeepTheirStyleRunsOnTheLayer) {
  DecodedDocument decoded = rich_document();
  // The first two runs belong to layer 5 and meet at character 3 of "Hello" without overlapping.
  // The third names object 22 on layer 7, which is a plain path here, since this test adds no text
  // record for it.
  TextSpanData bold{5, SpanTargetLayer{}, 1, 3, std::nullopt, true, std::nullopt, std::nullopt, std::nullopt, 0};
  TextSpanData shifted{5, SpanTargetLayer{}, 3, 5, "Serif", std::nullopt, std::nullopt, 20.0f, Rgb8{1, 2, 3}, 4.0f};
  TextSpanData object{7, std::uint64_t{22}, 0, 1, std::nullopt, std::nullopt, true, std::nullopt, std::nullopt, 0};
  decoded.record.text_spans = {object, bold, shifted};
  decoded.record.text_layout_epochs = {{5, 2}};
  auto doc = restore_document(std::move(decoded), model_store());
  ASSERT_TRUE(doc) << doc.error();
  const Layer* text = layer_with_id(*doc, 5);
  ASSERT_TRUE(text && text->text);
  EXPECT_EQ(text->text->data.text, "Hello");
  // Only the layer's own two runs arrive, in their order, although the run for object 22 stood
  // before them in the list.
  EXPECT_EQ(text->text->spans, (std::vector<TextSpanData>{bold, shifted}));
  EXPECT_EQ(text->text->epoch, std::uint8_t{2});

  for (SaveForm form : {SaveForm::Container, SaveForm::RecordStream}) {
    auto bytes = save_bytes(*doc, form);
    auto reopened = load_document_from_bytes(bytes, bytes.size(), model_store());
    ASSERT_TRUE(reopened) << reopened.error().display();
    const Layer* again = layer_with_id(*reopened, 5);
    ASSERT_TRUE(again && again->text);
    EXPECT_EQ(*again->text, *text->text);
    ASSERT_TRUE(reopened->carried);
    EXPECT_TRUE(reopened->carried->record.text_spans.empty()) << "object 22 is a path, not a text";
  }

  // Dropping the text from the open layer is the only change. The save reads text and runs from
  // the layer, so both must be gone from the file; a save that still used the records it had read
  // would bring them back.
  for (Layer& l : doc->layers_state.layers)
    if (l.id == 5) l.text.reset();
  auto bytes = save_bytes(*doc, SaveForm::Container);
  auto plain = load_document_from_bytes(bytes, bytes.size(), model_store());
  ASSERT_TRUE(plain) << plain.error().display();
  ASSERT_TRUE(layer_with_id(*plain, 5));
  EXPECT_FALSE(layer_with_id(*plain, 5)->text);
  EXPECT_TRUE(plain->carried->record.text_spans.empty());
}

// A vector text object opens with its style runs checked and normalised against its text,
// edits keep them, and the next save writes what the object holds. A document from before
// the runs (no run records) opens with none.
TEST(SaveModelRoundTrip, VectorTextObjectsOpenAndSaveTheirStyleRuns) {
  // Makes a run for object 22 on layer 7 that sets only size, weight or both. Everything else
  // stays absent, so a run changes nothing it does not name.
  auto run = [](std::uint32_t start, std::uint32_t end, std::optional<float> size, std::optional<bool> bold) {
    return TextSpanData{7, std::uint64_t{22}, start, end, std::nullopt, bold, std::nullopt, size, std::nullopt, 0};
  };
  DecodedDocument decoded = rich_document();
  // The é takes two bytes in UTF-8, so the text has 11 characters but 12 bytes. The last run being
  // cut at 11 shows that positions count characters.
  decoded.record.vector_texts = {VectorTextData{22, "Héllo world", "Sans"}};
  decoded.record.text_spans = {run(0, 5, std::nullopt, true),      // "Héllo" bold
                               run(3, 8, 30.0f, std::nullopt),      // overlaps the bold run: wins its part
                               run(6, 9, 2000.0f, std::nullopt),    // no such size: dropped
                               run(12, 20, std::nullopt, true),     // past the 11 characters: dropped
                               run(9, 30, std::nullopt, true)};     // cut at the text's end
  auto doc = restore_document(std::move(decoded), model_store());
  ASSERT_TRUE(doc) << doc.error();
  const LiveText* text = text_object_22(*doc);
  ASSERT_TRUE(text);
  std::vector<std::tuple<std::uint32_t, std::uint32_t, std::optional<float>, std::optional<bool>>> got;
  for (const TextSpan& s : text->spans) got.emplace_back(s.start, s.end, s.size, s.bold);
  // The bold run 0 to 5 loses 3 to 5 to the later size run, which stays whole from 3 to 8 and does
  // not take over the bold. The run from 9 to 30 ends at 11, and the two others are gone.
  EXPECT_EQ(got, (decltype(got){{0, 3, std::nullopt, true}, {3, 8, 30.0f, std::nullopt}, {9, 11, std::nullopt, true}}));
  EXPECT_TRUE(doc->carried->record.text_spans.empty()) << "the runs live on the object now";

  for (SaveForm form : {SaveForm::Container, SaveForm::RecordStream}) {
    auto bytes = save_bytes(*doc, form);
    auto reopened = load_document_from_bytes(bytes, bytes.size(), model_store());
    ASSERT_TRUE(reopened) << reopened.error().display();
    const LiveText* again = text_object_22(*reopened);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->spans, text->spans);
  }

  // The same sample without any run records, as an older file would have it. The text has to open
  // with an empty list.
  DecodedDocument older = rich_document();
  older.record.vector_texts = {VectorTextData{22, "Hi", "Sans"}};
  auto plain = restore_document(std::move(older), model_store());
  ASSERT_TRUE(plain) << plain.error();
  ASSERT_TRUE(text_object_22(*plain));
  EXPECT_TRUE(text_object_22(*plain)->spans.empty());
}

// The timeline as a document stores it: a file an earlier build wrote (keys kept in the
// order they were made, a linked sound that kept a name, per-key layer tracks with a pivot)
// opens into the same timeline, and saving that and opening it again changes nothing; a
// timeline holding embedded audio comes back whole.
std::vector<std::uint8_t> older_timeline_file() {
  // The fixture is looked for below the directory in QUORIL_SOURCE_DIR or, if that is not set,
  // below the current one, so without the variable the test has to run from the top of the source
  // tree.
  const char* root = std::getenv("QUORIL_SOURCE_DIR");
  const std::filesystem::path path =
      std::filesystem::path(root ? root : ".") / "tests" / "io_native" / "fixtures" / "older_timeline.quoril";
  // A file that cannot be opened gives an empty result and no error, which is why the test checks
  // for that before it loads anything.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string describe_timeline(const Timeline& t) {
  // Prints the timeline entry by entry, not as counts, so a moved key, a changed interpolation or
  // a lost tag shows up in the text and a failing comparison points to the line that differs.
  std::string out = fmt::format("frames {} at {} rate {} mode {} next {}\n", t.frame_count, t.current_frame,
                                t.frame_rate, static_cast<int>(t.playback_mode), t.next_cel_id);
  for (const auto& [layer, keys] : t.exposures)
    for (const auto& [frame, cel] : keys) out += fmt::format("expose {} {} {}\n", layer, frame, cel);
  for (const auto& [id, pixels] : t.cels) out += fmt::format("cel {} {}\n", id, grid_hash(pixels));
  for (const auto& [frame, colour] : t.tags) out += fmt::format("tag {} {}\n", frame, colour);
  if (t.loop_range) out += fmt::format("loop {} {}\n", t.loop_range->first, t.loop_range->second);
  for (const auto& [id, track] : t.transform_tracks) {
    out += fmt::format("track {} pivot {} {}\n", id, track.pivot[0], track.pivot[1]);
    for (std::size_t c = 0; c < kKeyTrackChannels; ++c)
      for (const auto& [f, k] : track.channels[c]) out += fmt::format(" {} {} {} {}\n", c, f, k.value, byte_of(k.interpolation));
  }
  for (std::size_t c = 0; c < kCameraChannels; ++c)
    for (const auto& [f, k] : t.camera.channels[c]) out += fmt::format("camera {} {} {} {}\n", c, f, k.value, byte_of(k.interpolation));
  for (const auto& [layer, parent] : t.transform_parents) out += fmt::format("parent {} {}\n", layer, parent);
  out += fmt::format("onion {} {} {} {}\n", t.onion.enabled, t.onion.frames_before, t.onion.frames_after, t.onion.opacity);
  for (const OnionMarker& m : t.onion_markers) out += fmt::format("marker {} {} {}\n", static_cast<int>(m.kind), m.value, m.opacity);
  if (t.audio) {
    const AudioTrack& a = *t.audio;
    if (const auto* linked = std::get_if<LinkedAudio>(&a.source)) out += "linked " + linked->path + "\n";
    // Embedded sound is described by name and length only. Its bytes have to be compared
    // separately, as EmbeddedAudioAndEveryTableComeBack does.
    if (const auto* embedded = std::get_if<EmbeddedAudio>(&a.source))
      out += fmt::format("embedded {} {}\n", embedded->name, embedded->bytes ? embedded->bytes->size() : 0);
    out += fmt::format("audio {} {} {} {} {}\n", a.start_frame, a.trim_start, a.trim_end, a.gain, a.muted);
  }
  return out;
}

TEST(TimelineStoredForm, AnOlderFileOpensTheSameAndSavesBackUnchanged) {
  const std::vector<std::uint8_t> file = older_timeline_file();
  ASSERT_FALSE(file.empty()) << "the fixture is missing";
  auto older = load_document_from_bytes(file, file.size(), model_store());
  ASSERT_TRUE(older) << older.error().display();
  const Timeline& t = older->timeline;
  // These values are the contents of the fixture file, so they may change only together with it.
  // They are spelled out because comparing two opened copies would not notice an error made the
  // same way both times.
  EXPECT_EQ(t.exposures, (std::map<std::uint64_t, ExposureMap>{{1, {{0, 11}, {4, 12}}}, {2, {{0, 20}, {3, 21}}}}));
  // Frame 3 is the current one and layer 2 has a key there for cel 21, so that cel is among those
  // shown now. It must be in the list like the cels that are not shown.
  std::vector<std::uint64_t> cel_ids;
  for (const auto& [id, pixels] : t.cels) cel_ids.push_back(id);
  EXPECT_EQ(cel_ids, (std::vector<std::uint64_t>{11, 12, 20, 21})) << "the cels shown now are listed too";
  EXPECT_EQ(t.tags, (std::map<std::uint32_t, std::uint8_t>{{1, 5}, {4, 2}}));
  EXPECT_EQ(t.loop_range, (std::pair<std::uint32_t, std::uint32_t>{1, 4}));
  EXPECT_EQ(t.playback_mode, PlaybackMode::PingPong);
  EXPECT_EQ(t.current_frame, 3u);
  EXPECT_EQ(t.frame_rate, 8u);
  ASSERT_TRUE(t.transform_tracks.contains(2));
  EXPECT_EQ(t.transform_tracks.at(2).pivot, (std::array<float, 2>{0.25f, 0.75f}));
  EXPECT_EQ(t.transform_tracks.at(2).channels[3].at(4), (ChannelKey{2, KeyInterpolation::Smooth})) << "the one scale keys both axes";
  EXPECT_EQ(t.camera.channels[2].at(1), (ChannelKey{2, KeyInterpolation::Exponential}));
  EXPECT_EQ(t.transform_parents, (std::map<std::uint64_t, std::uint64_t>{{2, 1}}));
  ASSERT_TRUE(t.audio);
  ASSERT_TRUE(std::holds_alternative<LinkedAudio>(t.audio->source));
  EXPECT_EQ(std::get<LinkedAudio>(t.audio->source).path, "/music/take.wav");
  EXPECT_EQ(t.audio->start_frame, -3);
  EXPECT_EQ(t.audio->gain, 1.5f);
  EXPECT_TRUE(t.audio->muted);
  // The saved bytes are not compared with the old file, which was laid out differently. What has
  // to hold is that the first save opens into the same timeline and that a second save repeats it
  // byte for byte.
  for (SaveForm form : {SaveForm::Container, SaveForm::RecordStream}) {
    const auto saved = save_bytes(*older, form);
    auto reopened = load_document_from_bytes(saved, saved.size(), model_store());
    ASSERT_TRUE(reopened) << reopened.error().display();
    EXPECT_EQ(describe_timeline(reopened->timeline), describe_timeline(t));
    EXPECT_EQ(save_bytes(*reopened, form), saved);
  }
}

TEST(TimelineStoredForm, EmbeddedAudioAndEveryTableComeBack) {
  DecodedDocument d = test::decoded_with_layers({1, 2});
  d.record.anim_meta = AnimMeta{10, 24, 2, 0, OnionData{}};
  auto doc = restore_document(std::move(d), model_store());
  ASSERT_TRUE(doc) << doc.error();
  Timeline& t = doc->timeline;
  // Gives layer 1 drawings on frames 0 and 6 and layer 2 one on frame 0, so the exposures have
  // several keys on one layer and keys on more than one layer.
  insert_new_cel(t, 1, 0, TileGrid(1));
  insert_new_cel(t, 1, 6, TileGrid(1));
  insert_new_cel(t, 2, 0, TileGrid(1));
  set_frame_tag(t, 7, 3);
  t.loop_range = std::pair<std::uint32_t, std::uint32_t>{2, 9};
  LayerKeyTrack& track = track_for_layer_mut(t, 1);
  track.pivot = {0.1f, 0.9f};
  track.channels[2][5] = ChannelKey{1.5f, KeyInterpolation::Linear};
  track.channels[3][5] = ChannelKey{3, KeyInterpolation::Linear};  // scales that differ: kept per channel
  ASSERT_TRUE(set_transform_parent(t, 1, 2));
  AudioTrack audio;
  audio.source = EmbeddedAudio{"beat.wav", std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 2, 3})};
  // A negative start puts the sound before the first frame, so this also checks that the sign
  // survives the save.
  audio.start_frame = -12;
  audio.trim_end = 0.25f;
  set_audio_track(t, audio);
  for (SaveForm form : {SaveForm::Container, SaveForm::RecordStream}) {
    const auto saved = save_bytes(*doc, form);
    auto reopened = load_document_from_bytes(saved, saved.size(), model_store());
    ASSERT_TRUE(reopened) << reopened.error().display();
    EXPECT_EQ(describe_timeline(reopened->timeline), describe_timeline(t));
    // The reopened sound has a buffer of its own, so the bytes are compared and not the pointers.
    const auto& back = std::get<EmbeddedAudio>(reopened->timeline.audio->source);
    EXPECT_EQ(*back.bytes, (std::vector<std::uint8_t>{1, 2, 3}));
  }
}

// An opened animation stepped to another frame keeps the drawing it opened on, and saves a
// file that opens again with both drawings.
TEST(TimelineStoredForm, SteppingOffTheOpenedFrameKeepsItsDrawingAndTheFileReopens) {
  DecodedDocument d = test::decoded_with_layers({1});
  d.record.anim_meta = AnimMeta{3, 12, 0, 0, OnionData{}};
  d.record.layers[0].tiles = {test::solid_blob(200, 0, 0, 255)};
  // Frame 0 shows cel 5 and frame 1 cel 6, but only cel 6 gets a record of its pixels. The drawing
  // of cel 5 exists solely as the tiles of the layer, as it is the one shown on opening.
  d.record.cel_tracks = {{1, 0, 5}, {1, 1, 6}};
  d.record.cels = {CelData{6, {test::solid_blob(0, 200, 0, 255)}}};
  auto doc = restore_document(std::move(d), model_store());
  ASSERT_TRUE(doc) << doc.error();
  Timeline& t = doc->timeline;
  // Taken before the step, because loading the next frame replaces the layer's tiles and red could
  // not be read from there any more.
  const std::uint64_t red = grid_hash(doc->layers_state.layers[0].tiles);
  // The order of these three steps matters. The layer's tiles must be stored while the current
  // frame is still 0; after the frame number has moved they would be filed under the wrong
  // drawing, and loading first would overwrite them.
  store_frame_tiles(t, doc->layers_state);
  t.current_frame = 1;
  load_frame_into_layers(t, doc->layers_state);
  ASSERT_TRUE(t.cels.contains(5)) << "the opened frame's drawing went with the step";
  EXPECT_EQ(grid_hash(t.cels.at(5)), red);
  for (SaveForm form : {SaveForm::Container, SaveForm::RecordStream}) {
    const auto saved = save_bytes(*doc, form);
    auto reopened = load_document_from_bytes(saved, saved.size(), model_store());
    ASSERT_TRUE(reopened) << reopened.error().display();
    EXPECT_EQ(reopened->timeline.current_frame, 1u);
    EXPECT_EQ(grid_hash(reopened->timeline.cels.at(5)), red);
    // After the reopen the layer has to show the drawing of frame 1, as it did when saved, while
    // the red one waits among the cels.
    EXPECT_EQ(grid_hash(reopened->layers_state.layers[0].tiles), grid_hash(doc->layers_state.layers[0].tiles));
  }
}

}  // namespace
}  // namespace quoril
