#include "io/native/load/doc_restore_vector.h"

#include <algorithm>
#include <map>
#include <memory>
#include <unordered_set>

#include "canvas/cpu/vector_layer_tiles.h"
#include "document/layers.h"
#include "text/text_block_record.h"
#include "vector/advanced_restore.h"
#include "vector/geometry/advanced_eval.h"
#include "vector/text_layouts.h"
#include "vector/tree_copies.h"
#include "vector/vector_wire.h"

namespace quoril {

namespace {

std::uint64_t above(std::uint64_t id) { return id == ~std::uint64_t{0} ? id : id + 1; }

VectorSideTables take_side_tables(DocFile& r) {
  VectorSideTables t;
  t.corners = std::move(r.corners);
  t.clips = std::move(r.clips);
  t.gradient_spreads = std::move(r.gradient_spreads);
  t.anchor_kinds = std::move(r.anchor_kinds);
  t.group_composites = std::move(r.group_composites);
  t.live_arcs = std::move(r.live_arcs);
  t.clone_links = std::move(r.clone_links);
  t.gradient_links = std::move(r.gradient_links);
  t.clip_modes = std::move(r.clip_modes);
  t.pattern_paints = std::move(r.pattern_paints);
  t.live_offsets = std::move(r.live_offsets);
  t.vector_texts = std::move(r.vector_texts);
  t.live_spirals = std::move(r.live_spirals);
  t.corner_styles = std::move(r.corner_styles);
  t.text_flags = std::move(r.path_object_ids);
  t.focal_radii = std::move(r.gradient_focal_radii);
  t.symbol_links = std::move(r.symbol_pairs);
  return t;
}

// The style runs of vector text objects go back onto their objects: each run checked, then
// grouped by its layer and object in list order, and each group normalised against the
// length of its object's text. Runs of a missing layer or object, or of an object that is
// not text, are dropped.
void restore_object_text_spans(RestoreState& s, DocFile& carried) {
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::vector<TextSpan>> groups;
  std::erase_if(carried.text_spans, [&](const TextSpanData& d) {
    const std::uint64_t* object = std::get_if<std::uint64_t>(&d.target);
    if (!object) return false;
    if (text_span_record_usable(d)) groups[{d.id, *object}].push_back(text_span_of(d));
    return true;
  });
  for (auto& [key, spans] : groups) {
    Layer* layer = s.find(key.first);
    if (!layer || !layer->graphic) continue;
    auto content = std::make_shared<GraphicContent>(*layer->graphic);
    const std::size_t found = for_each_matching_leaf(
        content->nodes,
        [&](const VectorObject& o) { return o.id == key.second && o.live && std::holds_alternative<LiveText>(*o.live); },
        [&](VectorObject& o) {
          LiveText& text = std::get<LiveText>(*o.live);
          (void)attach_text_spans(text.spans, spans, text.text);
        });
    if (found) layer->graphic = std::move(content);
  }
}

// Text objects listed with kerning off get it back; ids that name no text object are ignored.
void restore_text_kerning(VectorNodeList& nodes, const std::unordered_set<std::uint64_t>& off) {
  if (off.empty()) return;
  (void)for_each_matching_leaf(
      nodes,
      [&](const VectorObject& o) { return off.contains(o.id) && o.live && std::holds_alternative<LiveText>(*o.live); },
      [](VectorObject& o) { std::get<LiveText>(*o.live).kerning = false; });
}

}  // namespace

std::uint64_t restore_vector_artwork(RestoreState& s, DocFile& carried) {
  VectorSideTables tables = take_side_tables(carried);
  SideTableRefs refs;

  auto gradients = restore_shared_gradients(std::move(carried.shared_gradients));
  carried.shared_gradients.clear();
  std::vector<SharedRecord<SharedGradient>> gradient_records;
  for (SharedGradient& g : gradients) {
    refs.gradient_ids.push_back(g.id);
    s.layers.next_shared_gradient_id = std::max(s.layers.next_shared_gradient_id, above(g.id));
    gradient_records.push_back(std::make_shared<const SharedGradient>(std::move(g)));
  }
  if (!gradient_records.empty()) s.layers.shared_gradients = std::move(gradient_records);

  std::uint64_t next_id = 1;
  auto symbols = restore_symbols(std::move(carried.symbols), refs.gradient_ids);
  carried.symbols.clear();
  // Corner styles, text flags and focal circles of symbol trees travel in the document's own tables.
  VectorSideTables symbol_tables;
  symbol_tables.corner_styles = tables.corner_styles;
  symbol_tables.text_flags = tables.text_flags;
  symbol_tables.focal_radii = tables.focal_radii;
  // Area and path layouts go back onto their text objects; the records stay carried for
  // objects that are not live.
  const TextLayoutIndex layouts = index_text_layouts(carried.text_layouts);
  const std::unordered_set<std::uint64_t> kerning_off(carried.text_kerning_off.begin(),
                                                      carried.text_kerning_off.end());
  carried.text_kerning_off.clear();  // the objects hold it now; a save lists them afresh
  // Advanced objects are generated again from their source paths and parameters, under one
  // budget for the whole load; one that cannot be shows its source path, with a warning.
  const AdvancedIndex advanced = index_advanced_parameters(carried.advanced.objects);
  std::uint64_t advanced_budget = kAdvancedRestoreBudget;
  const AdvancedBuilder build = [](const VectorObject& o, const AdvParameters& p) {
    return build_advanced_geometry(o.subpaths, o.appearance, p);
  };
  std::vector<std::string> advanced_warnings;
  std::vector<SharedRecord<SymbolDefinition>> symbol_records;
  for (SymbolDefinition& def : symbols) {
    apply_side_tables(def.roots, symbol_tables, {});
    apply_text_layouts(def.roots, layouts);
    restore_text_kerning(def.roots, kerning_off);
    (void)restore_procedural_appearances(def.roots, advanced, advanced_budget, &advanced_warnings, build);
    refs.symbol_ids.push_back(def.id);
    next_id = std::max(next_id, artwork_next_id(def.roots));
    s.layers.next_symbol_id = std::max(s.layers.next_symbol_id, above(def.id));
    symbol_records.push_back(std::make_shared<const SymbolDefinition>(std::move(def)));
  }
  if (!symbol_records.empty()) s.layers.symbols = std::move(symbol_records);

  for (VectorTreeEntry& tree : carried.vector_trees) {
    Layer* layer = s.find(tree.layer_id);
    if (!layer) continue;
    auto content = std::make_shared<GraphicContent>();
    content->nodes = restore_artwork_roots(tree.nodes);
    apply_side_tables(content->nodes, tables, refs);
    apply_text_layouts(content->nodes, layouts);
    restore_text_kerning(content->nodes, kerning_off);
    (void)restore_procedural_appearances(content->nodes, advanced, advanced_budget, &advanced_warnings, build);
    content->value_a = tree.tree_value;
    next_id = std::max({next_id, tree.tree_value, artwork_next_id(content->nodes)});
    const bool draw = !content->nodes.empty() && layer->occupancy.present == 0;
    layer->graphic = std::move(content);
    // A document that stored the artwork without its pixels shows the objects all the same.
    if (draw)
      render_vector_layer_tiles(*layer, s.store, s.record.width, s.record.height, std::nullopt, s.layers.symbols,
                                s.layers.color_mixing);
  }
  carried.vector_trees.clear();
  s.warnings.insert(s.warnings.begin(), advanced_warnings.begin(), advanced_warnings.end());
  restore_object_text_spans(s, carried);
  return next_id;
}

}  // namespace quoril
