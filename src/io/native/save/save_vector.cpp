/*
 * Gathers the vector artwork of a document into a DocFile, walking the layer trees and the symbol
 * trees several times, with each walk feeding its own kind of record. For text layouts and
 * advanced objects the DocFile is an input as well: records it already holds are merged with those
 * from the trees, so it must arrive with the carried records still in it.
 */
#include "io/native/save/save_vector.h"

#include <algorithm>

#include "document/layers.h"
#include "records/doc_file.h"
#include "text/text_block_record.h"
#include "vector/advanced_restore.h"
#include "vector/style_file.h"
#include "vector/text_layouts.h"
#include "vector/tree_walk.h"
#include "vector/vector_wire.h"

namespace quoril {

// The depth checks fail before out is touched, but a failure from validate_text_layouts or the
// advanced object limit comes after many of its lists have been replaced. After such an error out
// is a mix of old and new data.
std::expected<void, std::string> add_vector_artwork(const DocumentLayers& doc, const std::vector<const Layer*>& layers,
                                                    const std::unordered_set<std::uint64_t>& saved_ids, DocFile& out) {
  // A layer counts only when it has a graphic and its id is in saved_ids. Symbols, by contrast,
  // are all taken, whichever layers are saved.
  std::vector<const Layer*> graphic;
  for (const Layer* l : layers)
    if (l->graphic && saved_ids.contains(l->id)) graphic.push_back(l);
  std::vector<SymbolDefinition> symbols;
  for (const auto& s : doc.symbols) symbols.push_back(*s);
  for (const Layer* l : graphic)
    if (auto ok = check_vector_nesting_depth(l->graphic->nodes); !ok) return ok;
  for (const SymbolDefinition& s : symbols)
    if (auto ok = check_vector_nesting_depth(s.roots); !ok) return ok;

  VectorSideTables tables;
  out.vector_trees.clear();
  for (const Layer* l : graphic) {
    const VectorNodeList& nodes = l->graphic->nodes;
    // The stored next id is the larger of the layer's own value and the one worked out from the
    // nodes, so a value of 5 beside a computed 9 is stored as 9.
    out.vector_trees.push_back({l->id, std::max(l->graphic->value_a, artwork_next_id(nodes)), nodes_to_shadows(nodes)});
    collect_side_tables(nodes, tables);
  }
  // Corner styles, text flags and focal circles of symbol trees travel in the document's tables.
  for (const SymbolDefinition& s : symbols) {
    // Just three of a symbol's tables join the document's; the rest of own is dropped at the end
    // of the pass. Collecting into a separate table keeps those others from mixing with the
    // layers' entries.
    VectorSideTables own;
    collect_side_tables(s.roots, own);
    tables.corner_styles.insert(tables.corner_styles.end(), own.corner_styles.begin(), own.corner_styles.end());
    tables.text_flags.insert(tables.text_flags.end(), own.text_flags.begin(), own.text_flags.end());
    tables.focal_radii.insert(tables.focal_radii.end(), own.focal_radii.begin(), own.focal_radii.end());
  }
  out.corners = std::move(tables.corners);
  out.clips = std::move(tables.clips);
  out.gradient_spreads = std::move(tables.gradient_spreads);
  out.anchor_kinds = std::move(tables.anchor_kinds);
  out.group_composites = std::move(tables.group_composites);
  out.live_arcs = std::move(tables.live_arcs);
  out.clone_links = std::move(tables.clone_links);
  out.gradient_links = std::move(tables.gradient_links);
  out.clip_modes = std::move(tables.clip_modes);
  out.pattern_paints = std::move(tables.pattern_paints);
  out.live_offsets = std::move(tables.live_offsets);
  out.vector_texts = std::move(tables.vector_texts);
  out.live_spirals = std::move(tables.live_spirals);
  out.corner_styles = std::move(tables.corner_styles);
  out.path_object_ids = std::move(tables.text_flags);
  out.gradient_focal_radii = std::move(tables.focal_radii);
  out.symbol_pairs = std::move(tables.symbol_links);
  out.symbols = symbols_to_records(symbols);
  // The style runs of the layers' text objects, each naming its layer and object.
  for (const Layer* l : graphic)
    for (const VectorObject* o : collect_leaf_objects(l->graphic->nodes))
      if (const LiveText* text = o->live ? std::get_if<LiveText>(&*o->live) : nullptr)
        for (const TextSpan& span : text->spans)
          if (const TextSpanData d = text_span_record(span, l->id, o->id); text_span_record_usable(d))
            out.text_spans.push_back(d);
  // Layouts of live text objects come from the trees; carried records of objects that are
  // not in them are kept as they were read.
  std::vector<GraphicTextLayoutData> layouts;
  // Ids of the objects found in the saved layer trees and symbol trees. The set has to be complete
  // before carried records are tested against it, since a missing id would let an old record stand
  // beside the new one.
  std::unordered_set<std::uint64_t> live_objects;
  auto collect = [&](const VectorNodeList& nodes) {
    collect_tree_text_layouts(nodes, layouts);
    for (const VectorObject* o : collect_leaf_objects(nodes)) live_objects.insert(o->id);
  };
  for (const Layer* l : graphic) collect(l->graphic->nodes);
  for (const SymbolDefinition& s : symbols) collect(s.roots);
  // Kerning off is the exception; text objects not listed keep Metrics.
  out.text_kerning_off.clear();
  auto kerning_off = [&](const VectorNodeList& nodes) {
    for (const VectorObject* o : collect_leaf_objects(nodes))
      if (const LiveText* text = o->live ? std::get_if<LiveText>(&*o->live) : nullptr; text && !text->kerning)
        out.text_kerning_off.push_back(o->id);
  };
  for (const Layer* l : graphic) kerning_off(l->graphic->nodes);
  for (const SymbolDefinition& s : symbols) kerning_off(s.roots);
  // A carried record for object 7 is dropped when 7 is in a tree, because the trees alone speak
  // for the objects they contain. The others are moved across before out.text_layouts is
  // overwritten.
  for (GraphicTextLayoutData& r : out.text_layouts)
    if (!live_objects.contains(r.obj_id)) layouts.push_back(std::move(r));
  if (auto ok = validate_text_layouts(layouts); !ok) return ok;
  out.text_layouts = std::move(layouts);
  // Advanced objects store their parameters beside the trees (their output is generated again
  // on reading); carried records of objects that are not in them are kept as they were read.
  std::vector<AdvancedObject> advanced;
  for (const Layer* l : graphic) collect_advanced_parameters(l->graphic->nodes, advanced);
  for (const SymbolDefinition& s : symbols) collect_advanced_parameters(s.roots, advanced);
  for (AdvancedObject& r : out.advanced.objects)
    if (!live_objects.contains(r.id)) advanced.push_back(std::move(r));
  // The limit applies to the merged list, so carried records use up room as well as live ones.
  if (advanced.size() > kMaxDocumentAdvancedObjects) return std::unexpected(std::string(kAdvancedTooMany));
  out.advanced.objects = std::move(advanced);
  std::vector<SharedGradient> gradients;
  for (const auto& g : doc.shared_gradients) gradients.push_back(*g);
  out.shared_gradients = shared_gradients_to_records(gradients);
  return {};
}

}  // namespace quoril
