#include "io/native/load/doc_restore_carried.h"

#include <algorithm>

namespace quoril {

namespace {

// One list of the carried fields; `per_layer` gives the layer id of an entry of the fields
// keyed by layer, and is absent for document-wide fields.
template <class Visit>
void for_each_carried_field(Visit&& visit) {
  auto by_layer_id = [](const auto& e) { return e.layer_id; };
  auto by_id = [](const auto& e) { return e.id; };
  visit(&DocFile::vector_strokes, by_layer_id);
  visit(&DocFile::vector_trees, by_layer_id);
  visit(&DocFile::vector_masks, by_id);
  visit(&DocFile::vector_mask_params, by_id);
  visit(&DocFile::text_spans, by_id);
  visit(&DocFile::brushes, nullptr);
  visit(&DocFile::auto_spacing, nullptr);
  visit(&DocFile::corners, nullptr);
  visit(&DocFile::clips, nullptr);
  visit(&DocFile::gradient_spreads, nullptr);
  visit(&DocFile::anchor_kinds, nullptr);
  visit(&DocFile::group_composites, nullptr);
  visit(&DocFile::live_arcs, nullptr);
  visit(&DocFile::clone_links, nullptr);
  visit(&DocFile::shared_gradients, nullptr);
  visit(&DocFile::gradient_links, nullptr);
  visit(&DocFile::clip_modes, nullptr);
  visit(&DocFile::symbols, nullptr);
  visit(&DocFile::symbol_pairs, nullptr);
  visit(&DocFile::pattern_paints, nullptr);
  visit(&DocFile::live_offsets, nullptr);
  visit(&DocFile::vector_texts, nullptr);
  visit(&DocFile::live_spirals, nullptr);
  visit(&DocFile::text_layouts, nullptr);
  visit(&DocFile::advanced, nullptr);
  visit(&DocFile::corner_styles, nullptr);
  visit(&DocFile::path_object_ids, nullptr);
  visit(&DocFile::page_color, nullptr);
  visit(&DocFile::text_kerning_off, nullptr);
  visit(&DocFile::gradient_focal_radii, nullptr);
}

}  // namespace

CarriedRecords take_carried_records(DocFile& from) {
  CarriedRecords carried;
  for_each_carried_field([&](auto field, auto) { carried.record.*field = std::move(from.*field); });
  return carried;
}

void put_carried_records(const CarriedRecords& carried,
                         const std::unordered_set<std::uint64_t>& layer_ids, DocFile& to) {
  for_each_carried_field([&](auto field, auto key) {
    to.*field = carried.record.*field;
    if constexpr (!std::is_same_v<decltype(key), std::nullptr_t>) {
      std::erase_if(to.*field, [&](const auto& e) { return !layer_ids.contains(key(e)); });
    }
  });
}

}  // namespace quoril
