#include "animation/timeline_ops.h"

#include <algorithm>
#include <limits>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "animation/timeline_rules.h"
#include "common/assert.h"

namespace quoril {

namespace {

// Every keyed channel of the timeline: the camera's four, each layer track's six, each
// adjustment channel.
template <class F>
void for_each_key_channel(Timeline& t, F&& f) {
  for (std::size_t c = 0; c < kCameraChannels; ++c) f(t.camera.channels[c]);
  for (auto& [layer, track] : t.layer_tracks)
    for (KeyChannel& channel : track.channels) f(channel);
  for (auto& [layer, list] : t.property_channels)
    for (PropertyChannel& channel : list) f(channel.keys);
}

// Rebuilds a channel with each key's frame mapped (keys mapped onto one frame: the later wins).
template <class Map>
void remap_channel(KeyChannel& keys, Map&& map) {
  KeyChannel moved;
  for (const auto& [frame, key] : keys)
    if (const std::optional<std::uint32_t> to = map(frame)) moved[*to] = key;
  keys = std::move(moved);
}

template <class Map>
void remap_tags_and_pins(Timeline& t, Map&& map) {
  std::vector<std::pair<std::uint32_t, std::uint8_t>> tags;
  for (const auto& [frame, colour] : t.tags)
    if (const auto to = map(frame)) tags.emplace_back(*to, colour);
  std::sort(tags.begin(), tags.end());
  t.tags = std::move(tags);
  std::vector<OnionMarker> markers;
  for (OnionMarker m : t.onion_markers) {
    if (m.kind == OnionMarkerKind::PinnedFrame && m.value >= 0 &&
        m.value <= std::int64_t{std::numeric_limits<std::uint32_t>::max()}) {
      const auto to = map(static_cast<std::uint32_t>(m.value));
      if (!to) continue;
      m.value = *to;
    }
    markers.push_back(m);
  }
  t.onion_markers = std::move(markers);
}

std::uint64_t fresh_cel_id(Timeline& t) {
  std::uint64_t candidate = t.next_cel_id;
  for (;;) {
    if (candidate == std::numeric_limits<std::uint64_t>::max() || candidate == 0) candidate = 1;
    t.next_cel_id = candidate + 1;
    if (!find_cel(t, candidate)) return candidate;
    candidate = t.next_cel_id;
  }
}

bool cel_exposed_by_layer(const Timeline& t, std::uint64_t layer_id, std::uint64_t cel_id) {
  return std::any_of(t.exposures.begin(), t.exposures.end(), [&](const CelExposure& e) {
    return e.layer_id == layer_id && e.cel_id == cel_id;
  });
}

// Puts the key frame -> cel, releasing a cel it replaced.
void put_exposure_key(Timeline& t, std::uint64_t layer_id, std::uint32_t frame, std::uint64_t cel_id) {
  for (CelExposure& e : t.exposures) {
    if (e.layer_id != layer_id || e.frame != frame) continue;
    const std::uint64_t replaced = e.cel_id;
    e.cel_id = cel_id;
    if (replaced != cel_id) release_cel_if_unexposed(t, layer_id, replaced);
    return;
  }
  t.exposures.push_back({layer_id, frame, cel_id});
}

std::vector<std::uint64_t> exposed_layers(const Timeline& t) {
  std::set<std::uint64_t> ids;
  for (const CelExposure& e : t.exposures) ids.insert(e.layer_id);
  return {ids.begin(), ids.end()};
}

bool track_has_keys(const KeyTrack& track) {
  return std::any_of(track.channels.begin(), track.channels.end(),
                     [](const KeyChannel& c) { return !c.empty(); });
}

std::optional<std::uint64_t> parent_of(const Timeline& t, std::uint64_t layer_id) {
  for (const auto& [layer, parent] : t.layer_links)
    if (layer == layer_id) return parent;
  return std::nullopt;
}

}  // namespace

// ---- lookups

std::optional<std::uint64_t> cel_shown_at_frame(const Timeline& t, std::uint64_t layer_id,
                                                std::uint32_t frame) {
  const CelExposure* best = nullptr;
  for (const CelExposure& e : t.exposures)
    if (e.layer_id == layer_id && e.frame <= frame && (!best || e.frame > best->frame)) best = &e;
  if (!best) return std::nullopt;
  return best->cel_id;
}

std::vector<std::pair<std::uint32_t, std::uint64_t>> exposures_of_layer(const Timeline& t,
                                                                        std::uint64_t layer_id) {
  std::vector<std::pair<std::uint32_t, std::uint64_t>> out;
  for (const CelExposure& e : t.exposures)
    if (e.layer_id == layer_id) out.emplace_back(e.frame, e.cel_id);
  std::sort(out.begin(), out.end());
  return out;
}

bool layer_has_exposures(const Timeline& t, std::uint64_t layer_id) {
  return std::any_of(t.exposures.begin(), t.exposures.end(),
                     [&](const CelExposure& e) { return e.layer_id == layer_id; });
}

AnimationCel* find_cel(Timeline& t, std::uint64_t cel_id) {
  for (AnimationCel& c : t.cels)
    if (c.id == cel_id) return &c;
  return nullptr;
}

const AnimationCel* find_cel(const Timeline& t, std::uint64_t cel_id) {
  for (const AnimationCel& c : t.cels)
    if (c.id == cel_id) return &c;
  return nullptr;
}

const KeyTrack* keyed_track_for_layer(const Timeline& t, std::uint64_t layer_id) {
  const auto it = t.layer_tracks.find(layer_id);
  return it != t.layer_tracks.end() && track_has_keys(it->second) ? &it->second : nullptr;
}

std::vector<std::uint32_t> collect_key_frames(const KeyTrack& track, std::size_t channel_count) {
  const std::size_t n = channel_count == 4 ? 4 : channel_count == 5 ? 5 : 6;
  std::vector<std::uint32_t> frames;
  for (std::size_t c = 0; c < n; ++c)
    for (const auto& [frame, key] : track.channels[c]) frames.push_back(frame);
  std::sort(frames.begin(), frames.end());
  frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
  return frames;
}

std::vector<std::uint32_t> transform_key_frames(const Timeline& t, std::uint64_t layer_id) {
  const auto it = t.layer_tracks.find(layer_id);
  // Opacity (channel 5) changes no placement, so its keys are not placement keys.
  return it == t.layer_tracks.end() ? std::vector<std::uint32_t>{} : collect_key_frames(it->second, 5);
}

const TileGrid* cel_pixels(const Timeline& t, std::uint64_t cel_id) {
  const AnimationCel* cel = find_cel(t, cel_id);
  return cel ? &cel->tiles : nullptr;
}

// ---- key tracks

KeyTrack& track_for_layer_mut(Timeline& t, std::uint64_t layer_id) { return t.layer_tracks[layer_id]; }

void remove_layer_track(Timeline& t, std::uint64_t layer_id) {
  t.layer_tracks.erase(layer_id);
  t.layer_pivots.erase(layer_id);
}

KeyChannel& channel_track_mut(Timeline& t, std::uint64_t layer_id, std::uint8_t type) {
  auto& list = t.property_channels[layer_id];
  for (PropertyChannel& channel : list)
    if (channel.type == type) return channel.keys;
  return list.emplace_back(PropertyChannel{type, {}}).keys;
}

void prune_channel_tracks(Timeline& t) {
  for (auto it = t.property_channels.begin(); it != t.property_channels.end();) {
    std::erase_if(it->second, [](const PropertyChannel& c) { return c.keys.empty(); });
    it = it->second.empty() ? t.property_channels.erase(it) : std::next(it);
  }
}

// ---- exposure edits

std::uint64_t insert_new_cel(Timeline& t, std::uint64_t layer_id, std::uint32_t frame, TileGrid pixels) {
  const std::uint64_t id = fresh_cel_id(t);
  t.cels.push_back({id, std::move(pixels)});
  put_exposure_key(t, layer_id, frame, id);
  return id;
}

void expose_cel_at_frame(Timeline& t, std::uint64_t layer_id, std::uint32_t from, std::uint32_t to) {
  if (const auto cel = cel_shown_at_frame(t, layer_id, from)) put_exposure_key(t, layer_id, to, *cel);
}

void move_exposure_key(Timeline& t, std::uint64_t layer_id, std::uint32_t from, std::uint32_t to) {
  if (from == to) return;
  const auto it = std::find_if(t.exposures.begin(), t.exposures.end(), [&](const CelExposure& e) {
    return e.layer_id == layer_id && e.frame == from;
  });
  if (it == t.exposures.end()) return;
  const std::uint64_t cel = it->cel_id;
  t.exposures.erase(it);
  put_exposure_key(t, layer_id, to, cel);
}

void remove_exposure_key(Timeline& t, std::uint64_t layer_id, std::uint32_t frame) {
  const auto it = std::find_if(t.exposures.begin(), t.exposures.end(), [&](const CelExposure& e) {
    return e.layer_id == layer_id && e.frame == frame;
  });
  if (it == t.exposures.end()) return;
  const std::uint64_t cel = it->cel_id;
  t.exposures.erase(it);
  release_cel_if_unexposed(t, layer_id, cel);
}

void release_cel_if_unexposed(Timeline& t, std::uint64_t layer_id, std::uint64_t cel_id) {
  if (cel_exposed_by_layer(t, layer_id, cel_id)) return;
  std::erase_if(t.cels, [&](const AnimationCel& c) { return c.id == cel_id; });
}

void remove_layer_exposures(Timeline& t, std::uint64_t layer_id) {
  std::set<std::uint64_t> cels;
  for (const CelExposure& e : t.exposures)
    if (e.layer_id == layer_id) cels.insert(e.cel_id);
  std::erase_if(t.exposures, [&](const CelExposure& e) { return e.layer_id == layer_id; });
  std::erase_if(t.cels, [&](const AnimationCel& c) { return cels.contains(c.id); });
}

// ---- frame structure

void shift_channel_keys_from(KeyChannel& keys, std::uint32_t frame) {
  remap_channel(keys, [&](std::uint32_t f) -> std::optional<std::uint32_t> { return f >= frame ? f + 1 : f; });
}

std::optional<std::uint32_t> insert_frame_at(Timeline& t, std::uint32_t frame) {
  if (t.frame_count >= kMaxTimelineFrames) return std::nullopt;
  const std::uint32_t p = std::min(frame, t.frame_count);
  auto later = [&](std::uint32_t f) -> std::optional<std::uint32_t> { return f >= p ? f + 1 : f; };
  for (CelExposure& e : t.exposures) e.frame = *later(e.frame);
  remap_tags_and_pins(t, later);
  for_each_key_channel(t, [&](KeyChannel& c) { shift_channel_keys_from(c, p); });
  ++t.frame_count;
  return p;
}

void delete_frames_at(Timeline& t, std::uint32_t first, std::uint32_t count) {
  // One pass over every table with the result of deleting the frames one at a time, so a
  // long range costs one walk rather than one walk per frame.
  if (t.frame_count < 2 || count == 0) return;
  const std::uint32_t n = std::min(count, t.frame_count - 1);
  const std::uint32_t lo = std::min(first, t.frame_count - n);
  const std::uint32_t hi = lo + n;
  // From frame 0, a layer whose every key lies in the range keeps its last drawing at frame
  // 0: one at a time, that key is the layer's only one when its frame comes up.
  std::unordered_map<std::uint64_t, std::uint32_t> kept_last;
  if (lo == 0) {
    for (const CelExposure& e : t.exposures) {
      auto [it, fresh] = kept_last.emplace(e.layer_id, e.frame);
      if (!fresh) it->second = std::max(it->second, e.frame);
    }
    std::erase_if(kept_last, [&](const auto& last) { return last.second >= hi; });
  }
  std::vector<std::pair<std::uint64_t, std::uint64_t>> removed;
  std::vector<CelExposure> exposures;
  exposures.reserve(t.exposures.size());
  for (CelExposure e : t.exposures) {
    const auto last = kept_last.find(e.layer_id);
    if (last != kept_last.end()) {
      if (e.frame != last->second) {
        removed.emplace_back(e.layer_id, e.cel_id);
        continue;
      }
      e.frame = 0;
    } else if (e.frame >= lo && e.frame < hi) {
      removed.emplace_back(e.layer_id, e.cel_id);
      continue;
    } else if (e.frame >= hi) {
      e.frame -= n;
    }
    exposures.push_back(e);
  }
  t.exposures = std::move(exposures);
  if (!removed.empty()) {
    std::set<std::pair<std::uint64_t, std::uint64_t>> shown;
    for (const CelExposure& e : t.exposures) shown.emplace(e.layer_id, e.cel_id);
    std::unordered_set<std::uint64_t> released;
    for (const auto& pair : removed)
      if (!shown.contains(pair)) released.insert(pair.second);
    std::erase_if(t.cels, [&](const AnimationCel& c) { return released.contains(c.id); });
  }
  auto earlier = [&](std::uint32_t f) -> std::optional<std::uint32_t> {
    if (f < lo) return f;
    if (f < hi) return std::nullopt;
    return f - n;
  };
  remap_tags_and_pins(t, earlier);
  for_each_key_channel(t, [&](KeyChannel& c) { remap_channel(c, earlier); });
  t.frame_count -= n;
  if (t.active_frame >= hi) t.active_frame -= n;
  else if (t.active_frame > lo) t.active_frame = lo;
  t.active_frame = std::min(t.active_frame, t.frame_count - 1);
}

void move_frame(Timeline& t, std::uint32_t from, std::uint32_t to) {
  if (from == to || from >= t.frame_count || to >= t.frame_count) return;
  auto moved = [&](std::uint32_t k) -> std::uint32_t {
    if (k == from) return to;
    if (from < k && k <= to) return k - 1;
    if (to <= k && k < from) return k + 1;
    return k;
  };
  const std::uint32_t count = t.frame_count;
  for (const std::uint64_t layer : exposed_layers(t)) {
    const auto layer_keys = exposures_of_layer(t, layer);
    std::vector<std::optional<std::uint64_t>> shown(count);
    std::optional<std::uint64_t> showing_at;
    for (std::uint32_t k = 0, next = 0; k < count; ++k) {
      while (next < layer_keys.size() && layer_keys[next].first <= k) showing_at = layer_keys[next++].second;
      shown[moved(k)] = showing_at;
    }
    std::map<std::uint32_t, std::uint64_t> keys;
    for (const auto& [frame, cel] : layer_keys) keys[frame < count ? moved(frame) : frame] = cel;
    std::vector<std::uint32_t> blanks;
    std::optional<std::optional<std::uint64_t>> showing;  // none: nothing yet; inner none: a blank
    for (std::uint32_t l = 0; l < count; ++l) {
      const auto key = keys.find(l);
      if (key != keys.end()) {
        if (shown[l]) {
          key->second = *shown[l];
          showing = shown[l];
        } else {
          keys.erase(key);
          blanks.push_back(l);
          showing = std::optional<std::uint64_t>{};
        }
      } else if (shown[l] && showing != shown[l]) {
        keys[l] = *shown[l];
        showing = shown[l];
      } else if (!shown[l] && showing && *showing) {
        blanks.push_back(l);
        showing = std::optional<std::uint64_t>{};
      }
    }
    std::erase_if(t.exposures, [&](const CelExposure& e) { return e.layer_id == layer; });
    for (const auto& [frame, cel] : keys) t.exposures.push_back({layer, frame, cel});
    for (const std::uint32_t l : blanks) {
      const std::uint64_t id = fresh_cel_id(t);
      t.cels.push_back({id, TileGrid(t.tiles_per_cel)});
      t.exposures.push_back({layer, l, id});
    }
  }
  const std::uint32_t lo = std::min(from, to), hi = std::max(from, to);
  auto map = [&](std::uint32_t f) -> std::optional<std::uint32_t> { return f < count ? moved(f) : f; };
  remap_tags_and_pins(t, map);
  for_each_key_channel(t, [&](KeyChannel& c) {
    if (c.lower_bound(lo) == c.upper_bound(hi)) return;  // no key inside the moved range
    remap_channel(c, map);
  });
  t.active_frame = map(t.active_frame).value_or(t.active_frame);
}

void set_frame_tag(Timeline& t, std::uint32_t frame, std::uint8_t colour) {
  std::erase_if(t.tags, [&](const auto& tag) { return tag.first == frame; });
  if (colour >= 1 && colour <= 6) {
    t.tags.emplace_back(frame, colour);
    std::sort(t.tags.begin(), t.tags.end());
  }
}

std::optional<std::uint8_t> frame_tag(const Timeline& t, std::uint32_t frame) {
  for (const auto& [f, colour] : t.tags)
    if (f == frame) return colour;
  return std::nullopt;
}

// ---- transform parents

std::optional<std::uint64_t> transform_parent_of(const Timeline& t, std::uint64_t layer_id) { return parent_of(t, layer_id); }

std::vector<std::uint64_t> transform_parent_chain(const Timeline& t, std::uint64_t layer_id) {
  std::vector<std::uint64_t> chain;
  std::uint64_t at = layer_id;
  while (chain.size() < kMaxParentChain) {
    const auto parent = parent_of(t, at);
    if (!parent || *parent == layer_id ||
        std::find(chain.begin(), chain.end(), *parent) != chain.end())
      break;
    chain.push_back(*parent);
    at = *parent;
  }
  return chain;
}

bool set_transform_parent(Timeline& t, std::uint64_t layer_id, std::optional<std::uint64_t> parent) {
  auto& links = t.layer_links;
  const auto existing = std::find_if(links.begin(), links.end(), [&](const auto& l) { return l.first == layer_id; });
  if (!parent) {
    if (existing == links.end()) return false;
    links.erase(existing);
    return true;
  }
  if (*parent == layer_id) return false;
  const std::vector<std::uint64_t> ancestors = transform_parent_chain(t, *parent);
  if (std::find(ancestors.begin(), ancestors.end(), layer_id) != ancestors.end()) return false;
  // Depth of the layers that follow this one, level by level, up to 8 levels.
  std::set<std::uint64_t> seen{layer_id}, level{layer_id};
  std::size_t depth = 0;
  while (depth < kMaxParentChain) {
    std::set<std::uint64_t> next;
    for (const auto& [child, p] : links)
      if (level.contains(p) && !seen.contains(child)) next.insert(child);
    if (next.empty()) break;
    seen.insert(next.begin(), next.end());
    level = std::move(next);
    ++depth;
  }
  if (ancestors.size() + depth + 1 > kMaxParentChain - 1) return false;
  if (existing != links.end()) {
    if (existing->second == *parent) return false;
    existing->second = *parent;
  } else {
    links.emplace_back(layer_id, *parent);
  }
  return true;
}

void replace_parent_links(Timeline& t, const std::vector<std::pair<std::uint64_t, std::uint64_t>>& links) {
  t.layer_links.clear();
  for (const auto& [layer, parent] : links) set_transform_parent(t, layer, parent);
}

bool transform_parent_settable(const Timeline& t, std::uint64_t layer_id, std::optional<std::uint64_t> parent) {
  if (parent_of(t, layer_id) == parent) return false;
  if (!parent) return true;
  Timeline scratch;
  auto links = sorted_parent_links(t);
  std::erase_if(links, [&](const auto& link) { return link.first == layer_id; });
  replace_parent_links(scratch, links);
  return set_transform_parent(scratch, layer_id, parent);
}

std::vector<std::pair<std::uint64_t, std::uint64_t>> sorted_parent_links(const Timeline& t) {
  auto links = t.layer_links;
  std::sort(links.begin(), links.end());
  return links;
}

// ---- audio

void set_audio_track(Timeline& t, std::optional<AudioTrack> track) {
  if (track) sanitize_audio_track(*track);
  t.audio = std::move(track);
}

std::int64_t audio_start_frame(const AudioTrack& track) { return track.start_frame; }

namespace {

template <class Edit>
bool edit_audio(Timeline& t, Edit&& edit) {
  if (!t.audio) return false;
  edit(*t.audio);
  sanitize_audio_track(*t.audio);
  return true;
}

}  // namespace

bool set_audio_start_frame(Timeline& t, std::int64_t frame) {
  return edit_audio(t, [&](AudioTrack& a) { a.start_frame = frame; });
}

bool shift_audio_start(Timeline& t, std::int64_t delta) {
  return edit_audio(t, [&](AudioTrack& a) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(audio_start_frame(a), delta, &sum))
      sum = delta > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    a.start_frame = sum;
  });
}

bool set_audio_trims(Timeline& t, float trim_start, float trim_end) {
  return edit_audio(t, [&](AudioTrack& a) {
    a.trim_start = trim_start;
    a.trim_end = trim_end;
  });
}

bool set_audio_gain(Timeline& t, float gain) {
  return edit_audio(t, [&](AudioTrack& a) { a.gain = gain; });
}

bool set_audio_muted(Timeline& t, bool muted) {
  if (!t.audio || t.audio->muted == muted) return false;
  t.audio->muted = muted;
  return true;
}

// ---- playback

std::pair<std::uint32_t, std::uint32_t> playback_range(const Timeline& t) {
  const std::uint32_t last = t.frame_count > 0 ? t.frame_count - 1 : 0;
  if (!t.play_range) return {0, last};
  const std::uint32_t lo = std::min(t.play_range->first, last);
  const std::uint32_t hi = t.play_range->second <= last ? t.play_range->second : last;
  return {lo, std::max(lo, hi)};
}

std::optional<std::uint32_t> next_playback_frame(Timeline& t) {
  if (t.frame_count <= 1) {
    t.playing = false;
    return std::nullopt;
  }
  const auto [lo, hi] = playback_range(t);
  const std::uint32_t c = std::clamp(t.active_frame, lo, hi);
  switch (static_cast<PlaybackMode>(t.loop_mode)) {
    case PlaybackMode::PingPong:
      if (t.pingpong_direction < 0) {
        if (lo < c) return c - 1;
        t.pingpong_direction = 1;
        return std::min(hi, lo + 1);
      }
      if (c < hi) return c + 1;
      t.pingpong_direction = -1;
      return std::max(lo, hi > 0 ? hi - 1 : 0);
    case PlaybackMode::Once:
      if (c < hi) return c + 1;
      t.playing = false;
      return std::nullopt;
    default: return c < hi ? c + 1 : lo;
  }
}

}  // namespace quoril
