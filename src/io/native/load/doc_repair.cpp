/*
 * Validates a decoded DocFile and mends its layer ids in place before it is restored.
 * check_and_repair_document drives the sequence: repair_layer_ids produces the set of ambiguous
 * ids, and drop_ambiguous_entries uses that set to prune the side tables. Damage that can be
 * mended becomes a warning, other damage ends the load with an error text. The record may already
 * have been changed when a later check fails.
 */
#include "io/native/load/doc_repair.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "animation/timeline.h"
#include "color/adjustments/color_lookup.h"
#include "records/doc_file.h"
#include "io/native/save/save_record_version.h"

namespace quoril {

namespace {

constexpr const char* kKeysOutside =
    "The saved animation contains keyframes outside its timeline. Keep the original file for "
    "recovery.";

template <class List, class Key>
std::size_t remove_if_ambiguous(List& list, const LayerIdSet& ids, Key key) {
  return std::erase_if(list, [&](const auto& e) { return ids.contains(key(e)); });
}

// Adds the layers held by removal edits to the counts of the live ones; other kinds of edit are
// passed over. A live layer 5 and an undo edit that removed a layer 5 give a count of 2, which
// makes the id ambiguous.
void count_removed_layers(const std::vector<SavedEdit>& side,
                          std::unordered_map<std::uint64_t, std::uint64_t>& counts,
                          bool& reserved_seen) {
  for (const auto& edit : side) {
    if (auto r = std::get_if<SavedLayerRemoved>(&edit)) {
      ++counts[r->layer.id];
      if (r->layer.id == kReservedLayerId) reserved_seen = true;
    }
  }
}

}  // namespace

std::expected<void, std::string> check_animation_frames(std::uint32_t frame_count,
                                                        std::uint32_t active_frame) {
  if (frame_count < 1 || frame_count > kMaxTimelineFrames) {
    return std::unexpected(fmt::format(
        "This animation has {} frames. Quoril currently supports 1 to {} frames per document. "
        "The original file has not been changed. Keep it for recovery; this version cannot "
        "safely open or split an oversized timeline.",
        frame_count, kMaxTimelineFrames));
  }
  // Frames count from zero: with 12 frames the active frame may be 0 to 11.
  if (active_frame >= frame_count) {
    return std::unexpected(
        "The saved animation's active frame is outside its timeline. The original file has "
        "not been changed; keep it for recovery.");
  }
  return {};
}

std::expected<void, std::string> check_animation_header(const DocFile& doc) {
  // Without timeline metadata there is no frame count to measure against, so cels or cel tracks
  // are an error and the key lists are not looked at.
  if (!doc.anim_meta) {
    if (!doc.cels.empty() || !doc.cel_tracks.empty()) {
      return std::unexpected(
          "The file contains animation cels without timeline metadata. Keep the original file "
          "for recovery.");
    }
    return {};
  }
  const std::uint32_t frames = doc.anim_meta->frame_count;
  // The frame count must pass before it serves as the bound for the keys.
  if (auto ok = check_animation_frames(frames, doc.anim_meta->active_frame); !ok) return ok;
  // With 24 frames a key on frame 23 is inside and one on frame 24 is outside.
  bool camera_outside = std::any_of(doc.camera_keys.begin(), doc.camera_keys.end(),
                                    [&](const CameraKeyData& k) { return k.frame >= frames; });
  if (camera_outside || any_layer_key_at_or_after(doc.layer_key_tracks, frames) ||
      any_channel_key_at_or_after(doc.channel_key_tracks, frames)) {
    return std::unexpected(kKeysOutside);
  }
  return {};
}

std::expected<LayerIdSet, std::string> repair_layer_ids(DocFile& doc) {
  // The reserved id is the largest 64-bit value, so no higher id could follow a live layer that
  // holds it.
  for (const auto& layer : doc.layers) {
    if (layer.id == kReservedLayerId) {
      return std::unexpected("file has no monotonic layer id available after a live layer");
    }
  }
  std::unordered_map<std::uint64_t, std::uint64_t> counts;
  for (const auto& layer : doc.layers) ++counts[layer.id];
  bool reserved_in_history = false;
  count_removed_layers(doc.history.undo, counts, reserved_in_history);
  count_removed_layers(doc.history.redo, counts, reserved_in_history);

  LayerIdSet ambiguous;
  for (const auto& [id, n] : counts) {
    if (n >= 2) ambiguous.insert(id);
  }
  // A single mention of the reserved id in the history is enough to make it ambiguous, even
  // without a repeat.
  if (reserved_in_history) ambiguous.insert(kReservedLayerId);
  // The usual way out: with no ambiguous id, the layers and the saved history stay untouched.
  if (ambiguous.empty()) return ambiguous;

  doc.history.undo.clear();
  doc.history.redo.clear();
  LayerIdSet used;
  // Includes ids known only from the history just cleared, so a renumbered layer does not take
  // over the id of a removed one.
  for (const auto& [id, n] : counts) used.insert(id);
  LayerIdSet seen;
  // Carried from one layer to the next without going back, since lower values are already known to
  // be used.
  std::uint64_t candidate = 0;
  for (auto& layer : doc.layers) {
    // Ids 3, 3, 0, 3 become 3, 1, 0, 2: the first 3 stays, 0 is in use so the second gets 1, and
    // the last gets 2. The ambiguous set is then 3, 1 and 2.
    if (seen.insert(layer.id).second) continue;
    while (used.contains(candidate)) {
      if (candidate == kReservedLayerId) {
        return std::unexpected("file exhausts the layer id space");
      }
      ++candidate;
    }
    // The loop also stops on a reserved id that nobody uses, and that one must not be handed out
    // either.
    if (candidate == kReservedLayerId) {
      return std::unexpected("file has no monotonic layer id available after remapping");
    }
    layer.id = candidate;
    used.insert(candidate);
    // A side entry may already carry this number without having belonged to the layer that has
    // just received it.
    ambiguous.insert(candidate);
  }
  return ambiguous;
}

std::size_t drop_ambiguous_entries(DocFile& doc, const LayerIdSet& ids) {
  if (ids.empty()) return 0;
  std::size_t n = 0;
  auto id_of = [](std::uint64_t id) { return id; };
  n += remove_if_ambiguous(doc.locked_layer_ids, ids, id_of);
  n += remove_if_ambiguous(doc.alpha_locked_layer_ids, ids, id_of);
  n += remove_if_ambiguous(doc.clipped_layer_ids, ids, id_of);
  n += remove_if_ambiguous(doc.reference_layer_ids, ids, id_of);
  n += remove_if_ambiguous(doc.layer_color_labels, ids, [](const auto& e) { return e.first; });
  n += remove_if_ambiguous(doc.text_layers, ids, [](const auto& e) { return e.layer_id; });
  n += remove_if_ambiguous(doc.text_layout_epochs, ids, [](const auto& e) { return e.first; });
  n += remove_if_ambiguous(doc.masks, ids, [](const auto& e) { return e.layer_id; });
  n += remove_if_ambiguous(doc.vector_strokes, ids, [](const auto& e) { return e.layer_id; });
  n += remove_if_ambiguous(doc.vector_trees, ids, [](const auto& e) { return e.layer_id; });
  n += remove_if_ambiguous(doc.fill_layers, ids, [](const auto& e) { return e.first; });
  n += remove_if_ambiguous(doc.adjustment_layers, ids, [](const auto& e) { return e.first; });
  n += remove_if_ambiguous(doc.vector_masks, ids, [](const auto& e) { return e.id; });
  n += remove_if_ambiguous(doc.cel_tracks, ids, [](const auto& e) { return e.layer_id; });
  n += remove_if_ambiguous(doc.layer_key_tracks, ids, [](const auto& e) { return e.layer_id; });
  n += remove_if_ambiguous(doc.rulers, ids, [](const auto& e) { return e.layer_id; });
  // An effect entry goes if its own id or one of its listed ids is ambiguous, and counts once
  // however many of them match.
  n += std::erase_if(doc.layer_effects, [&](const LayerEffectEntry& e) {
    return ids.contains(e.id) ||
           std::any_of(e.ids.begin(), e.ids.end(), [&](std::uint64_t o) { return ids.contains(o); });
  });
  // Each folder's loss is counted, so an ambiguous id listed in two folders adds 2 to the total.
  for (auto& group : doc.groups) n += remove_if_ambiguous(group.members, ids, id_of);
  return n;
}

std::expected<void, std::string> check_adjustment_versions(const DocFile& doc) {
  std::vector<std::uint16_t> kinds;
  kinds.reserve(doc.adjustment_layers.size());
  for (const auto& [id, kind] : doc.adjustment_layers) {
    // The kind is the index of the variant's active alternative, so reordering the alternatives
    // changes what max_adjustment_version is asked about.
    kinds.push_back(static_cast<std::uint16_t>(kind.index()));
  }
  auto needed = max_adjustment_version(kinds);
  // No result means no requirement. Otherwise a version 12 document with an adjustment that needs
  // version 20 is refused.
  if (needed && *needed > doc.version) {
    return std::unexpected(fmt::format(
        "document version {} contains an adjustment that requires version {}", doc.version,
        *needed));
  }
  return {};
}

std::expected<void, std::string> check_and_repair_document(DocFile& doc,
                                                           std::vector<std::string>& warnings) {
  if (auto ok = check_animation_header(doc); !ok) return ok;
  if (auto ok = check_color_lookups(doc.adjustment_layers); !ok) return ok;
  // Must be noted before the repair, which may empty both lists; afterwards a discarded history
  // would look like one that never existed.
  const bool had_history = !doc.history.undo.empty() || !doc.history.redo.empty();
  auto ambiguous = repair_layer_ids(doc);
  if (!ambiguous) return std::unexpected(std::move(ambiguous.error()));
  if (had_history && doc.history.undo.empty() && doc.history.redo.empty()) {
    warnings.push_back(
        "the saved undo history names one layer id twice and was discarded; the document opens "
        "without undo");
  }
  if (std::size_t dropped = drop_ambiguous_entries(doc, *ambiguous); dropped > 0) {
    warnings.push_back(fmt::format(
        "{} saved layer attachment(s) named a repeated layer id and were left out; the layers "
        "keep their pixels",
        dropped));
  }
  // Runs after the pruning, so an adjustment dropped for an ambiguous id no longer counts towards
  // the version needed.
  if (auto ok = check_adjustment_versions(doc); !ok) return ok;
  if (doc.layers.empty()) return std::unexpected("file has no layers");
  return {};
}

}  // namespace quoril
