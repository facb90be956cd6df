// The load tail: order of the steps, layers and tiles, flags, folders and masks.
#include "io/native/load/doc_restore.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "tiles/tile.h"
#include "document/layer_tree.h"
#include "document/tile_grid.h"
#include "edit/saved/stored_layer.h"
#include "effects/generated_layers.h"
#include "io/native/load/doc_repair.h"
#include "io/native/load/doc_restore_carried.h"
#include "records/doc_restore_records.h"
#include "io/native/load/doc_restore_vector.h"
#include "io/native/load/doc_restore_steps.h"
#include "io/native/load/upgrade_document.h"
#include "vector/artboards.h"
#include "vector/vector_mask.h"

namespace quoril {

namespace {

constexpr std::uint8_t kColorLabels = 8;
constexpr std::uint32_t kFirstPackedVersion = 7;
constexpr std::uint32_t kFirstLinearMaskVersion = 30;

std::string blank_layer_warning(const DocFile& doc, const std::string& name) {
  if (doc.anim_meta) {
    std::uint64_t frame = std::uint64_t{doc.anim_meta->active_frame} + 1;
    return fmt::format("layer \"{}\": its drawing on frame {} was missing and opened blank", name,
                       std::min<std::uint64_t>(frame, 0xFFFFFFFFu));
  }
  return fmt::format("layer \"{}\": its pixels were missing and it opened blank", name);
}

std::expected<std::vector<Layer>, std::string> restore_layers(RestoreState& s) {
  const bool packed = s.record.version >= kFirstPackedVersion;
  std::vector<Layer> layers;
  layers.reserve(s.record.layers.size());
  for (auto& data : s.record.layers) {
    if (data.tiles.empty() && s.tile_count != 0) {
      s.warnings.push_back(blank_layer_warning(s.record, data.name));
      data.tiles.assign(s.tile_count, std::nullopt);
    }
    auto layer = layer_from_stored(std::move(data), s.store, s.tile_count,
                                   packed ? StoredTileForm::Packed : StoredTileForm::Pixels);
    if (!layer) return std::unexpected(std::move(layer.error()));
    layers.push_back(std::move(*layer));
  }
  s.record.layers.clear();
  return layers;
}

void attach_flags(RestoreState& s) {
  auto set_flag = [&](const std::vector<std::uint64_t>& ids, bool Layer::*flag) {
    for (std::uint64_t id : ids) {
      if (Layer* layer = s.find(id)) layer->*flag = true;
    }
  };
  set_flag(s.record.locked_layer_ids, &Layer::locked);
  set_flag(s.record.alpha_locked_layer_ids, &Layer::transparency_locked);
  set_flag(s.record.clipped_layer_ids, &Layer::clipped);
  set_flag(s.record.reference_layer_ids, &Layer::reference);
  for (const auto& [id, label] : s.record.layer_color_labels) {
    if (label >= kColorLabels) continue;
    if (Layer* layer = s.find(id)) layer->color_label = label;
  }
  for (const LayerKnockoutEntry& k : s.record.layer_knockouts) {
    Layer* layer = s.find(k.layer_id);
    if (!layer || k.knockout < 1 || k.knockout > 2) continue;
    layer->knockout = static_cast<Knockout>(k.knockout);
    layer->fill_opacity = std::clamp(k.fill, 0.0f, 1.0f);
  }
}

std::expected<void, std::string> restore_folders(RestoreState& s) {
  auto& groups = s.record.groups;
  if (groups.empty()) return {};
  // How many folder records list each id: a folder that repeats an id lists it once, and
  // keeps only its first mention.
  std::unordered_map<std::uint64_t, std::uint64_t> listed;
  for (auto& g : groups) {
    std::unordered_set<std::uint64_t> seen;
    std::erase_if(g.members, [&](std::uint64_t id) { return !seen.insert(id).second; });
    for (std::uint64_t id : g.members) ++listed[id];
  }
  std::vector<std::pair<std::uint64_t, std::uint64_t>> history_children;
  std::vector<LoadedFolder> folders;
  folders.reserve(groups.size());
  // A folder's Fill, where it is below 1 (the first listing of an id holds).
  const std::unordered_map<std::uint64_t, float> fills(s.record.folder_fills.begin(), s.record.folder_fills.end());
  for (auto& g : groups) {
    std::erase_if(g.members, [&](std::uint64_t id) {
      return listed[id] != 1 || !census_names_one(s.census, id);
    });
    for (std::uint64_t id : g.members) {
      if (!is_live_layer_id(s.layers, id)) history_children.emplace_back(id, g.id);
    }
    LoadedFolder f;
    f.id = g.id;
    f.name = std::move(g.name);
    f.opacity = g.opacity;
    f.visible = g.visible;
    f.blend_mode = g.blend < kBlendModeCount ? static_cast<BlendMode>(g.blend) : BlendMode::Normal;
    for (const auto& [folder, parent] : s.record.folder_parents) {
      if (folder == g.id) {
        f.parent = parent;
        break;
      }
    }
    if (auto it = fills.find(g.id); it != fills.end()) f.fill = std::clamp(it->second, 0.0f, 1.0f);
    for (const auto& [folder, label] : s.record.folder_color_labels) {
      if (folder == g.id) {
        if (label < kColorLabels) f.color_label = label;
        break;
      }
    }
    f.member_layers = std::move(g.members);
    folders.push_back(std::move(f));
  }
  if (auto ok = install_loaded_folder_tree(s.layers, std::move(folders)); !ok) return ok;
  for (const auto& [child, folder] : history_children) {
    if (!find_folder(s.layers, folder)) continue;
    if (Layer* layer = s.find(child)) layer->folder = folder;
  }
  return {};
}

// The sRGB decoding curve as a byte table: masks saved before version 30 held encoded grey.
const std::array<std::uint8_t, 256>& mask_linear_table() {
  static const std::array<std::uint8_t, 256> table = [] {
    std::array<std::uint8_t, 256> t{};
    for (int v = 0; v < 256; ++v) {
      float c = static_cast<float>(v) / 255.0f;
      float lin = c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
      float out = std::clamp(lin * 255.0f + 0.5f, 0.0f, 255.0f);
      t[v] = static_cast<std::uint8_t>(out);
    }
    return t;
  }();
  return table;
}

// The mask's tiles come from strict blobs, so their pixels are exactly one tile long.
void linearize_mask_tiles(const std::shared_ptr<TileStore>& store, TileGrid& grid) {
  const auto& table = mask_linear_table();
  for (auto& cell : grid) {
    if (!cell) continue;
    SharedBytes blob;
    {
      std::lock_guard lock(cell->mutex);
      blob = cell->state.packed;
    }
    TilePixels px = unpack_tile_blob(blob);
    for (std::size_t i = 0; i < px.size(); i += 4) {
      px[i] = table[px[i]];
      px[i + 1] = table[px[i + 1]];
      px[i + 2] = table[px[i + 2]];
    }
    cell = tile_from_pixels(store, px);
  }
}

void restore_masks(RestoreState& s) {
  int dropped = 0;
  for (auto& m : s.record.folder_masks) {
    auto grid = tile_grid_from_stored(s.store, std::move(m.tiles), s.tile_count, "", "");
    if (!grid) {
      ++dropped;
      continue;
    }
    if (!find_folder(s.layers, m.layer_id)) continue;
    replace_folder_mask(s.layers, m.layer_id, LayerMask{std::move(*grid), m.enabled});
  }
  for (auto& m : s.record.masks) {
    if (!census_names_one(s.census, m.layer_id)) continue;
    auto grid = tile_grid_from_stored(s.store, std::move(m.tiles), s.tile_count, "", "");
    if (!grid) {
      ++dropped;
      continue;
    }
    if (s.record.version < kFirstLinearMaskVersion) linearize_mask_tiles(s.store, *grid);
    if (Layer* layer = s.find(m.layer_id)) layer->mask = LayerMask{std::move(*grid), m.enabled};
  }
  if (dropped > 0) {
    s.warnings.push_back(fmt::format(
        "{} layer or folder mask(s) could not be read and were left out; their layers keep their pixels",
        dropped));
  }
}

bool vector_mask_shape_ok(const VectorMaskData& m) {
  const auto& paths = m.object.subpaths;
  if (paths.empty() || paths.size() > 4096) return false;
  std::uint64_t anchors = 0;
  for (const auto& p : paths) {
    if (p.anchors.empty() || p.anchors.size() > 8192) return false;
    anchors += p.anchors.size();
  }
  if (anchors > 32768) return false;
  if (m.list_a.size() != paths.size() || m.list_b.size() != paths.size() ||
      m.list_c.size() != paths.size()) {
    return false;
  }
  if (std::any_of(m.list_a.begin(), m.list_a.end(), [](std::uint16_t v) { return v > 3; }) ||
      std::any_of(m.list_b.begin(), m.list_b.end(), [](std::uint16_t v) { return v != 1; })) {
    return false;
  }
  if (m.value > 7) return false;
  const auto& t = m.object.transform;
  if (!std::all_of(t.begin(), t.end(), [](float v) { return std::isfinite(v); })) return false;
  const double det = double{t[0]} * t[3] - double{t[2]} * t[1];
  if (!std::isfinite(det) || std::fabs(det) < 1e-12) return false;
  for (const auto& p : paths) {
    for (const auto& a : p.anchors) {
      if (a.kind > 1) return false;
      for (float v : {a.pos[0], a.pos[1], a.in_handle[0], a.in_handle[1], a.out_handle[0],
                      a.out_handle[1]}) {
        if (!std::isfinite(v)) return false;
      }
    }
  }
  return true;
}

// The version 31 lists are checked whole: one bad entry ends the load, naming it.
std::expected<void, std::string> check_v31_lists(const DocFile& doc) {
  std::unordered_set<std::uint64_t> epoch_layers;
  for (const auto& [layer, epoch] : doc.text_layout_epochs) {
    if (epoch > 2) {
      return std::unexpected(
          fmt::format("unsupported text layout epoch {} for layer {}", epoch, layer));
    }
    if (!epoch_layers.insert(layer).second) {
      return std::unexpected(fmt::format("duplicate v31 text layout epoch for layer {}", layer));
    }
  }
  std::unordered_set<std::uint32_t> brushes;
  for (const auto& e : doc.auto_spacing) {
    if (e.brush_index >= doc.brushes.size()) {
      return std::unexpected(
          fmt::format("invalid v31 vector auto-spacing brush index {}", e.brush_index));
    }
    if (!brushes.insert(e.brush_index).second) {
      return std::unexpected(
          fmt::format("duplicate v31 vector auto-spacing brush index {}", e.brush_index));
    }
    if (!std::isfinite(e.coefficient) || e.coefficient < 0.25f || e.coefficient > 2.0f) {
      return std::unexpected(
          fmt::format("invalid v31 vector auto-spacing coefficient for brush {}", e.brush_index));
    }
  }
  return {};
}

// A stroke line's samples that cannot be drawn go (any of the seven sample values not
// finite), and a line left without samples with them; a size that is not finite reads as 1,
// others are held to 0.05..32, so a damaged file replays what it can. A line's id is its
// place in the saved list, gaps included, so the next id stays above the last kept line's
// place (and is never 0).
void repair_stroke_lines(VStrokeSet& set) {
  const auto drawable = [](const VPoint& p) {
    const float values[] = {p.x, p.y, p.pressure, p.size_factor, p.sample_5, p.tilt[0], p.tilt[1]};
    return std::all_of(std::begin(values), std::end(values), [](float v) { return std::isfinite(v); });
  };
  std::uint64_t next_id = 1;
  for (std::size_t i = 0; i < set.strokes.size(); ++i) {
    VStrokeData& line = set.strokes[i];
    std::erase_if(line.points, [&](const VPoint& p) { return !drawable(p); });
    line.size_scale = std::isfinite(line.size_scale) ? std::clamp(line.size_scale, 0.05f, 32.0f) : 1.0f;
    if (!line.points.empty()) next_id = i + 1;
  }
  std::erase_if(set.strokes, [](const VStrokeData& line) { return line.points.empty(); });
  set.next_stroke_id = std::max(set.next_stroke_id, next_id);
}

// Vector masks, strokes and artwork keep their records; only the attribution runs.
void filter_carried_layer_records(RestoreState& s, DocFile& carried) {
  auto unattached = [&](std::uint64_t id) { return s.find(id) == nullptr; };
  std::erase_if(carried.vector_strokes, [&](const auto& e) { return unattached(e.layer_id); });
  // A later list for the same layer replaces an earlier one.
  std::unordered_map<std::uint64_t, const VStrokeSet*> last_list;
  for (const VStrokeSet& set : carried.vector_strokes) last_list[set.layer_id] = &set;
  std::erase_if(carried.vector_strokes, [&](const VStrokeSet& set) { return last_list[set.layer_id] != &set; });
  for (VStrokeSet& set : carried.vector_strokes) repair_stroke_lines(set);
  std::erase_if(carried.vector_trees, [&](const auto& e) { return unattached(e.layer_id); });
  std::unordered_set<std::uint64_t> seen;
  std::erase_if(carried.vector_masks, [&](VectorMaskData& m) {
    if (!seen.insert(m.id).second) return true;
    Layer* layer = s.find(m.id);
    if (!layer || !layer->mask || !vector_mask_shape_ok(m)) return true;
    if (m.painted &&
        !tile_grid_from_stored(s.store, m.painted->tiles, s.tile_count, "", "").has_value()) {
      return true;
    }
    return false;
  });
  std::erase_if(carried.vector_mask_params, [](const VectorMaskParamsData& p) {
    return !std::isfinite(p.value) || p.value < 0.0 || p.value > 10000.0;
  });
}

// Each text record goes onto its layer with the layer's own style runs and its layout epoch;
// the spans of vector text objects stay with the artwork's records. The spans are kept as
// stored: the text's own repair normalises them when the block is opened.
void restore_text_layers(RestoreState& s, DocFile& doc, DocFile& carried) {
  std::unordered_map<std::uint64_t, std::vector<TextSpanData>> spans;
  std::erase_if(carried.text_spans, [&](TextSpanData& span) {
    if (!std::holds_alternative<SpanTargetLayer>(span.target)) return false;
    spans[span.id].push_back(std::move(span));
    return true;
  });
  std::unordered_map<std::uint64_t, std::uint8_t> epochs;
  for (const auto& [layer, epoch] : doc.text_layout_epochs) epochs.emplace(layer, epoch);
  for (TextLayerEntry& entry : doc.text_layers) {
    Layer* layer = s.find(entry.layer_id);
    if (!layer) continue;
    TextLayerRecord record{std::move(entry.data), {}, std::nullopt};
    if (auto it = spans.find(entry.layer_id); it != spans.end()) record.spans = std::move(it->second);
    if (auto it = epochs.find(entry.layer_id); it != epochs.end()) record.epoch = it->second;
    layer->text = std::make_shared<const TextLayerRecord>(std::move(record));
  }
  doc.text_layers.clear();
  doc.text_layout_epochs.clear();
}

// The vector masks that passed the checks become live on their layers, with their painted
// components; the next save writes them from there.
void restore_vector_masks(RestoreState& s, DocFile& carried) {
  for (VectorMaskData& m : carried.vector_masks) {
    Layer* layer = s.find(m.id);
    if (!layer) continue;
    if (m.painted) {
      auto grid = tile_grid_from_stored(s.store, std::move(m.painted->tiles), s.tile_count, "", "");
      if (!grid) continue;
      layer->painted_mask = LayerMask{std::move(*grid), m.painted->enabled};
    }
    layer->vector_mask = std::make_shared<const VectorMask>(restore_vector_mask(m));
  }
  carried.vector_masks.clear();
}

}  // namespace

bool loaded_layer_is_plain(const Layer& layer, const DocFile& carried) {
  if (!layer_is_plain(layer)) return false;
  auto named = [&](const auto& list, auto key) {
    return std::any_of(list.begin(), list.end(), [&](const auto& e) { return key(e) == layer.id; });
  };
  auto by_layer = [](const auto& e) { return e.layer_id; };
  return !named(carried.vector_strokes, by_layer) && !named(carried.vector_trees, by_layer);
}

std::expected<LoadedDocument, std::string> restore_document(DecodedDocument&& decoded,
                                                            const std::shared_ptr<TileStore>& store) {
  DocFile& doc = decoded.record;
  RestoreState s{doc, store};
  // Damage found while reading the file stands before the load's own repairs.
  s.warnings = std::move(decoded.warnings);
  if (auto ok = check_and_repair_document(doc, s.warnings); !ok) {
    return std::unexpected(std::move(ok.error()));
  }

  s.tile_count = grid_size_for_canvas(doc.width, doc.height).tile_count;
  auto layers = restore_layers(s);
  if (!layers) return std::unexpected(std::move(layers.error()));
  auto loaded = build_loaded_layers(std::move(*layers), doc.active_layer, doc.width, doc.height);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  s.layers = std::move(*loaded);
  s.history = convert_saved_history(std::move(doc.history), store, s.tile_count,
                                    doc.version >= kFirstPackedVersion, s.warnings);
  s.rebuild_census();

  attach_flags(s);
  if (auto ok = restore_folders(s); !ok) return std::unexpected(std::move(ok.error()));
  if (auto ok = check_v31_lists(doc); !ok) return std::unexpected(std::move(ok.error()));
  restore_masks(s);
  // Artboards travel unchanged to the next save, but one that leaves the canvas is refused
  // now that the canvas is known.
  if (auto ok = validate_artboards(doc.advanced.deliverables, CanvasBounds{doc.width, doc.height}); !ok)
    return std::unexpected(std::move(ok.error()));

  s.layers.color_mixing = doc.color_mixing == 1   ? ColorMixing::StoredValues
                          : doc.color_mixing == 2 ? ColorMixing::LinearModes
                                                  : ColorMixing::LinearLight;
  s.layers.bottom_layer_is_background = doc.bottom_is_background;
  auto carried = std::make_shared<CarriedRecords>(take_carried_records(doc));
  // The page colour is edited on the layers: flag in the low byte, then red, green, blue.
  if (const auto& page = carried->record.page_color)
    s.layers.page_color = 1u | std::uint32_t((*page)[0]) << 8 | std::uint32_t((*page)[1]) << 16 | std::uint32_t((*page)[2]) << 24;
  filter_carried_layer_records(s, carried->record);
  restore_text_layers(s, doc, carried->record);
  restore_vector_masks(s, carried->record);
  const std::uint64_t next_object_id = restore_vector_artwork(s, carried->record);

  restore_layer_extras(s, carried->record);
  restore_colorize_links(s, carried->record);
  settle_loaded_history(*s.history);
  s.rebuild_census();
  if (recheck_effect_outputs(s, carried->record)) {
    settle_loaded_history(*s.history);
    s.rebuild_census();
  }
  // A document saved before effects carried their strength in their colour opens with those
  // effects laid as they are drawn now, so a region drawn again meets the same look around it.
  if (!doc.effect_strength_in_colour) lay_saved_effect_strength(s.layers, store);
  filter_animation_lists(s);
  if (auto ok = restore_selection_channels(s); !ok) return std::unexpected(std::move(ok.error()));
  if (auto ok = raise_next_layer_id(s); !ok) return std::unexpected(std::move(ok.error()));
  if (auto ok = restore_timeline(s); !ok) return std::unexpected(std::move(ok.error()));

  LoadedDocument out;
  out.layers_state = std::move(s.layers);
  out.undo_history = std::move(s.history);
  out.timelapse_segments = std::move(doc.timelapse_segments);
  out.timeline = std::move(s.timeline);
  out.layers_state.panels = panels_from_records(doc.panels);
  out.panels = std::move(doc.panels);
  for (auto& r : doc.rulers) {
    if (r.kind >= 1 && r.kind <= 4) out.rulers.push_back(std::move(r));
  }
  for (auto& g : doc.guides) out.guides.push_back(g);
  out.reference_board = std::move(decoded.reference_board);
  out.drawing_aids = decoded.drawing_aids;
  out.warnings = std::move(s.warnings);
  out.stats = doc.stats;
  out.width = doc.width;
  out.height = doc.height;
  out.dpi = doc.dpi;
  out.next_object_id = next_object_id;
  out.carried = std::move(carried);
  return out;
}

}  // namespace quoril
