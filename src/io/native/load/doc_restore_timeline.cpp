// The load tail's closing steps: animation lists pruned to known layers, selection channels,
// the next layer id floors and the timeline with its cels, keys, markers and audio.
#include <algorithm>
#include <limits>
#include <set>
#include <unordered_map>

#include <fmt/format.h>

#include "animation/timeline_load.h"
#include "animation/timeline_ops.h"
#include "animation/timeline_rules.h"
#include "common/memory_guard.h"
#include "io/native/load/doc_repair.h"
#include "io/native/load/doc_restore_steps.h"

namespace quoril {

namespace {

// Limits on the pixels of one channel, the pixels of all kept channels together and the number of
// kept channels. Eight channels of the largest size fill the total exactly. A channel beyond a
// limit is left out with a warning and does not fail the load.
constexpr std::uint64_t kMaxChannelPixels = 268435456;
constexpr std::uint64_t kMaxChannelPixelTotal = 2147483648;
constexpr std::size_t kMaxChannels = 1024;
// Raises the next layer id above the given one and never lowers it: id 41 gives at least 42, and a
// higher value already there stays. No id means nothing to do. The reserved id is refused, since
// no usable id can follow it.
std::expected<void, std::string> floor_next_id(RestoreState& s, std::optional<std::uint64_t> id,
                                               const char* text) {
  if (!id) return {};
  if (*id == kReservedLayerId) return std::unexpected(text);
  s.layers.next_layer_id = std::max(s.layers.next_layer_id, *id + 1);
  return {};
}

void restore_keys(RestoreState& s) {
  auto& t = s.timeline;
  std::vector<StoredCameraKey> camera;
  camera.reserve(s.record.camera_keys.size());
  for (const auto& k : s.record.camera_keys)
    camera.push_back({k.frame, {k.center[0], k.center[1]}, k.zoom, k.rotation, k.interpolation});
  load_camera_keys(t, camera);
  std::vector<StoredLayerTrack> layers;
  layers.reserve(s.record.layer_key_tracks.size());
  for (const auto& track : s.record.layer_key_tracks) {
    // The earlier form holds (scale X, scale Y, rotation) where the current one holds
    // (scale, rotation, opacity), and no opacity at all.
    const bool earlier = layer_keys_in_earlier_form(track);
    StoredLayerTrack& out = layers.emplace_back(StoredLayerTrack{track.layer_id, {track.pivot[0], track.pivot[1]}, {}});
    out.keys.reserve(track.keys.size());
    for (const auto& k : track.keys) {
      // A key whose three fields hold 2, 3 and 0.5 means scale 2 by 3 and rotation 0.5 in the
      // earlier form. In the current form it means scale 2 on both axes, rotation 3 and opacity
      // 0.5.
      if (earlier) {
        out.keys.push_back({k.frame, {k.offset[0], k.offset[1]}, k.scale, k.rotation, k.opacity, std::nullopt, k.interpolation});
      } else {
        out.keys.push_back({k.frame, {k.offset[0], k.offset[1]}, k.scale, k.scale, k.rotation, k.opacity, k.interpolation});
      }
    }
  }
  load_layer_key_tracks(t, layers);
  std::vector<StoredChannelTrack> channels;
  channels.reserve(s.record.channel_key_tracks.size());
  for (const auto& track : s.record.channel_key_tracks) {
    StoredChannelTrack& out = channels.emplace_back(StoredChannelTrack{track.layer_id, track.channel, {}});
    out.keys.reserve(track.keys.size());
    for (const auto& k : track.keys) out.keys.push_back({k.frame, k.value, k.interpolation});
  }
  load_channel_keys(t, channels);
}

// The flag and the value together choose the kind of marker. With the flag, the largest 64-bit
// value means the previous key and a value that fits 32 bits is a pinned frame. Without it, the
// value is a signed offset. Anything else is skipped without a warning.
void restore_onion_markers(RestoreState& s) {
  for (const auto& m : s.record.onion_markers) {
    OnionMarker marker;
    marker.opacity = m.amount;
    if (m.flag && m.value == std::numeric_limits<std::uint64_t>::max()) {
      marker.kind = OnionMarkerKind::PreviousKey;
    } else if (m.flag && m.value <= 0xFFFFFFFFu) {
      marker.kind = OnionMarkerKind::Pinned;
      marker.value = static_cast<std::int64_t>(m.value);
    } else if (!m.flag) {
      // The unsigned field holds a signed number, so all bits set reads as an offset of -1.
      // Offsets outside the signed 32-bit range are skipped.
      auto v = static_cast<std::int64_t>(m.value);
      if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) continue;
      marker.kind = OnionMarkerKind::Offset;
      marker.value = v;
    } else {
      continue;
    }
    s.timeline.onion_markers.push_back(marker);
  }
}

void restore_audio(RestoreState& s) {
  if (s.record.audio_tracks.empty()) return;
  // Only the first audio record is used. If it has sound data, that data is embedded and the file
  // name is ignored; otherwise the track links to the file name.
  auto& a = s.record.audio_tracks.front();
  AudioTrack track;
  if (!a.data.empty()) {
    track.source = EmbeddedAudio{a.name.empty() ? "audio" : a.name,
                                 std::make_shared<const std::vector<std::uint8_t>>(std::move(a.data))};
  } else {
    track.source = LinkedAudio{std::move(a.file_name)};
  }
  // The record keeps the start frame's two's-complement bits in its unsigned field: a sound
  // that starts before the first frame reads back negative.
  track.start_frame = static_cast<std::int64_t>(a.value);
  track.trim_start = a.value_1;
  track.trim_end = a.value_2;
  track.gain = a.value_3;
  track.muted = a.flag;
  set_audio_track(s.timeline, std::move(track));
}

// Fills the timeline's cels and checks the lists that refer to them. The caller must have made
// sure that anim_meta is present. The set `have` holds the ids that already own an entry, so each
// later pass adds only what is still missing.
std::expected<void, std::string> build_cels(RestoreState& s) {
  const auto& meta = *s.record.anim_meta;
  auto& t = s.timeline;
  std::unordered_set<std::uint64_t> have;
  for (auto& cel : s.record.cels) {
    auto grid = tile_grid_from_stored(s.store, std::move(cel.tiles), s.tile_count,
                                  "file has a corrupt animation cel (wrong tile count)",
                                  "file has a corrupt animation cel tile");
    if (!grid) return std::unexpected(std::move(grid.error()));
    if (!have.insert(cel.id).second) {
      return std::unexpected(
          "The saved animation contains duplicate cel IDs. Keep the original file for recovery.");
    }
    t.cels.emplace(cel.id, std::move(*grid));
  }
  std::unordered_map<std::uint64_t, std::uint64_t> active_cel;
  std::unordered_map<std::uint64_t, std::uint32_t> active_frame;
  for (const auto& e : s.record.cel_tracks) {
    // A layer that is not among the live ones gets an empty grid for a missing cel, with no
    // warning.
    if (!is_live_layer_id(s.layers, e.layer_id)) {
      if (have.insert(e.cel_id).second) t.cels.emplace(e.cel_id, TileGrid{});
      continue;
    }
    if (e.frame > meta.active_frame) continue;
    auto it = active_frame.find(e.layer_id);
    // The latest entry at or before the active frame wins, whatever the list order: with entries
    // at frames 0, 5 and 9 and active frame 7, the cel at frame 5 is chosen.
    if (it == active_frame.end() || e.frame > it->second) {
      active_frame[e.layer_id] = e.frame;
      active_cel[e.layer_id] = e.cel_id;
    }
  }
  // A layer's drawing at the active frame is the layer's own tiles: its cel gets an empty
  // entry, which the first frame step fills from the layer.
  for (const auto& [layer, cel] : active_cel)
    if (have.insert(cel).second) t.cels.emplace(cel, TileGrid{});
  for (const auto& e : s.record.cel_tracks) {
    if (!is_live_layer_id(s.layers, e.layer_id)) continue;
    auto ac = active_cel.find(e.layer_id);
    if ((ac != active_cel.end() && ac->second == e.cel_id) || have.contains(e.cel_id)) continue;
    // Adding the id here means that a cel shown on several frames is warned about once, for the
    // first entry that names it.
    have.insert(e.cel_id);
    t.cels.emplace(e.cel_id, TileGrid(s.tile_count));
    std::string name;
    for (const auto& l : s.layers.layers) {
      if (l.id == e.layer_id) name = l.name;
    }
    // Frames are numbered from 1 in the message. The sum is made in 64 bits and capped, so the
    // highest 32-bit frame does not show as 0.
    s.warnings.push_back(fmt::format("layer \"{}\": its drawing on frame {} was missing and opened blank",
                                     name, std::min<std::uint64_t>(std::uint64_t{e.frame} + 1, 0xFFFFFFFFu)));
  }
  for (const auto& [frame, kind] : s.record.frame_tags) {
    if (frame >= meta.frame_count) {
      return std::unexpected(
          "The saved animation contains tags outside its timeline. Keep the original file for "
          "recovery.");
    }
  }
  std::unordered_map<std::uint64_t, std::uint64_t> cel_layer;
  std::set<std::pair<std::uint64_t, std::uint32_t>> keys;
  for (const auto& e : s.record.cel_tracks) {
    if (e.frame >= meta.frame_count) {
      return std::unexpected(
          "The saved animation contains a cel outside its timeline. Keep the original file for "
          "recovery.");
    }
    // One layer may have one entry per frame. restore_timeline stores exposures by layer and
    // frame, where a second entry would silently replace the first.
    if (!keys.emplace(e.layer_id, e.frame).second) {
      return std::unexpected(
          "The saved animation contains duplicate cel keys. Keep the original file for recovery.");
    }
    // A cel may appear on several frames of one layer: cel 7 at frames 0 and 4 passes. The same
    // cel under a second layer fails the load.
    auto [it, fresh] = cel_layer.emplace(e.cel_id, e.layer_id);
    if (!fresh && it->second != e.layer_id) {
      return std::unexpected(
          "The saved animation shares a cel between different layers. Keep the original file for "
          "recovery.");
    }
  }
  return {};
}

}  // namespace

std::optional<std::vector<std::uint8_t>> decode_selection_runs(std::span<const std::uint8_t> runs,
                                                               std::uint64_t pixels) {
  // Every run is checked against the data and the pixel count (in 64 bits) before it is
  // written, so a hostile header can neither read past the runs nor write past the plane.
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < runs.size();) {
    const std::uint8_t h = runs[i];
    // Header 3 means 4 literal bytes, so the run takes 5 bytes of data. Header 128 means 3 copies
    // of the next byte and header 255 means 130 copies, each taking 2 bytes.
    const std::uint64_t n = h < 128 ? std::uint64_t{h} + 1 : std::uint64_t{h} - 125;
    const std::size_t body = h < 128 ? n : 1;
    // Neither subtraction can wrap: i is below the size inside the loop, and total never passes
    // pixels because this test comes before the addition.
    if (runs.size() - i - 1 < body || pixels - total < n) return std::nullopt;
    total += n;
    i += 1 + body;
  }
  // Runs that end early are refused too. The plane is reserved only after this, so bad data costs
  // no large allocation.
  if (total != pixels) return std::nullopt;
  std::vector<std::uint8_t> plane;
  plane.reserve(pixels);
  for (std::size_t i = 0; i < runs.size();) {
    const std::uint8_t h = runs[i];
    if (h < 128) {
      plane.insert(plane.end(), runs.begin() + i + 1, runs.begin() + i + 2 + h);
      i += 2 + h;
    } else {
      plane.insert(plane.end(), std::size_t{h} - 125, runs[i + 1]);
      i += 2;
    }
  }
  return plane;
}

// A duplicate id or a lack of memory fails the load. A channel with a bad size, over a limit or
// with broken runs is only left out and named in one warning. The state's channel list is replaced
// at the end, so an error leaves it as it was.
std::expected<void, std::string> restore_selection_channels(RestoreState& s) {
  auto& rows = s.record.selections;
  std::unordered_set<std::uint64_t> ids;
  for (const auto& r : rows) {
    if (!ids.insert(r.id).second) return std::unexpected("Selection channels contain a duplicate ID.");
  }
  std::vector<SelectionChannel> kept;
  std::vector<std::string> left_out;
  std::uint64_t total = 0;
  for (auto& r : rows) {
    std::string label = r.name.empty() ? fmt::format("channel {}", r.id) : r.name;
    const std::uint64_t pixels = std::uint64_t{r.width} * r.height;
    // The single-channel limit is tested before the sum, so total + pixels stays small and cannot
    // overflow. Only kept channels count towards the total.
    if (pixels < 1 || pixels > kMaxChannelPixels || kept.size() >= kMaxChannels ||
        total + pixels > kMaxChannelPixelTotal) {
      left_out.push_back(std::move(label));
      continue;
    }
    if (!allocation_may_succeed(pixels)) {
      return std::unexpected("Not enough memory to decode selection channels.");
    }
    auto plane = decode_selection_runs(r.mask, pixels);
    if (!plane) {
      left_out.push_back(std::move(label));
      continue;
    }
    total += pixels;
    kept.push_back(SelectionChannel{std::move(r.name), std::move(*plane), r.id, r.width, r.height});
  }
  if (!left_out.empty()) {
    std::string names;
    for (const auto& n : left_out) names += (names.empty() ? "" : ", ") + n;
    s.warnings.push_back(fmt::format(
        "{} saved selection channel(s) could not be restored and were left out: {}. The artwork "
        "is intact and the file is unchanged until you save.",
        left_out.size(), names));
  }
  std::uint64_t next = 1;
  // Kept ids 3 and 7 give 8, and an empty list gives 1. The reserved id is taken as it is, without
  // adding one.
  for (const auto& c : kept) next = std::max(next, c.id == kReservedLayerId ? c.id : c.id + 1);
  s.layers.selection_channels = std::move(kept);
  s.layers.next_channel_id = next;
  return {};
}

// Needs an up-to-date census. That also counts removed layers held by undo and redo steps, so
// their tracks stay for when such a removal is undone.
void filter_animation_lists(RestoreState& s) {
  auto known = [&](std::uint64_t id) { return s.census.contains(id); };
  auto& tracks = s.record.cel_tracks;
  std::erase_if(tracks, [&](const CelTrackEntry& e) {
    return !known(e.layer_id) || s.adjustment_layer_ids.contains(e.layer_id);
  });
  // The cel tracks have to be pruned first, because a cel stays only if a remaining track entry
  // names it.
  std::unordered_set<std::uint64_t> named;
  for (const auto& e : tracks) named.insert(e.cel_id);
  std::erase_if(s.record.cels, [&](const CelData& c) { return !named.contains(c.id); });
  std::erase_if(s.record.layer_key_tracks, [&](const auto& t) { return !known(t.layer_id); });
  std::erase_if(s.record.rulers, [&](const auto& r) { return !known(r.layer_id); });
}

// Applies two floors, one from the layer ids in the history and one from the keyframe tracks. With
// highest ids 20 and 25, the next id ends up at 26 or more. The history pointer must be set.
std::expected<void, std::string> raise_next_layer_id(RestoreState& s) {
  if (auto ok = floor_next_id(s, highest_history_layer_id(*s.history),
                              "file has no monotonic layer id available after saved history");
      !ok) {
    return ok;
  }
  std::optional<std::uint64_t> highest_key;
  for (const auto& t : s.record.layer_key_tracks) {
    highest_key = std::max(highest_key.value_or(0), t.layer_id);
  }
  return floor_next_id(s, highest_key,
                       "file has no monotonic layer id available after saved keyframes");
}

// Without animation data the frame settings, cels and exposures are skipped, but markers, keys,
// audio and parent links are still restored.
std::expected<void, std::string> restore_timeline(RestoreState& s) {
  auto& t = s.timeline;
  if (s.record.anim_meta) {
    const auto& meta = *s.record.anim_meta;
    if (auto ok = build_cels(s); !ok) return ok;
    t.frame_count = meta.frame_count;
    t.current_frame = meta.active_frame;
    // The rate is held between 1 and 60: a stored 0 becomes 1 and 120 becomes 60.
    t.frame_rate = meta.frame_rate == 0 ? 1 : std::min<std::uint32_t>(meta.frame_rate, 60);
    t.playback_mode = meta.loop_mode == 1   ? PlaybackMode::PingPong
                      : meta.loop_mode == 2 ? PlaybackMode::Once
                                            : PlaybackMode::Loop;
    t.onion = OnionSettings{meta.onion.enabled, meta.onion.frames_before, meta.onion.frames_after,
                            meta.onion.opacity, meta.onion.tint_before, meta.onion.tint_after};
    sanitize_onion_settings(t.onion);
    t.loop_range = ordered_loop_range(s.record.frame_pair);
    for (const auto& tag : s.record.frame_tags) {
      // Tag values outside 1 to 6 are dropped without a warning, while a tag beyond the last frame
      // has already failed the load in build_cels.
      if (tag.second >= 1 && tag.second <= 6) t.tags[tag.first] = tag.second;
    }
    for (const auto& e : s.record.cel_tracks) t.exposures[e.layer_id][e.frame] = e.cel_id;
    // The next cel id is worked out from the timeline, so the cels and exposures must already be
    // in place. If no id is left, the load fails.
    const auto next = next_cel_id_after(t);
    if (!next) return std::unexpected(kCelIdsExhausted);
    t.next_cel_id = *next;
  }
  restore_onion_markers(s);
  sanitize_onion_markers(t.onion_markers);
  restore_keys(s);
  restore_audio(s);
  replace_parent_links(t, s.record.layer_attachments);
  return {};
}

}  // namespace quoril
