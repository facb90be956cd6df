/*
 * Edits a Timeline in place and answers lookups over it; the functions keep no state of their own.
 * Exposure edits go through put_exposure_key and take_exposure_key, and a cel is erased after the
 * key that held it has gone, because the release check scans the keys still stored. Frame edits
 * express their change as a mapping from old to new frame number, then apply it to exposures,
 * tags, pinned markers and key channels, so a table keyed by frame must be added to insert, delete
 * and move alike. Parent links pass through set_transform_parent, and audio range edits pass
 * through the track's sanitizer.
 */
#include "animation/timeline_ops.h"

#include <algorithm>
#include <limits>
#include <set>

#include "animation/timeline_rules.h"
#include "common/assert.h"

namespace quoril {

namespace {

// Every keyed channel of the timeline: the camera's four, each layer track's six, each
// adjustment channel.
template <class F>
void for_each_key_channel(Timeline& t, F&& f) {
  for (std::size_t c = 0; c < kCameraChannels; ++c) f(t.camera.channels[c]);
  for (auto& [layer, track] : t.transform_tracks)
    for (KeyChannel& channel : track.channels) f(channel);
  for (auto& [layer, list] : t.channel_tracks)
    for (ChannelTrack& channel : list) f(channel.keys);
}

// Rebuilds a channel with each key's frame mapped (keys mapped onto one frame: the later wins).
template <class Map>
void remap_channel(KeyChannel& keys, Map&& map) {
  // Built aside because writing moved keys back into the map being walked could overwrite keys not
  // yet read. A frame the map answers with none loses its key, which is how deletion uses this.
  KeyChannel moved;
  for (const auto& [frame, key] : keys)
    if (const std::optional<std::uint32_t> to = map(frame)) moved[*to] = key;
  keys = std::move(moved);
}

// Applies a frame mapping to the two tables that are neither exposures nor key channels. A tag or
// pinned marker whose frame maps to none is dropped.
template <class Map>
void remap_tags_and_pins(Timeline& t, Map&& map) {
  std::map<std::uint32_t, std::uint8_t> tags;
  for (const auto& [frame, colour] : t.tags)
    if (const auto to = map(frame)) tags[*to] = colour;
  t.tags = std::move(tags);
  std::vector<OnionMarker> markers;
  for (OnionMarker m : t.onion_markers) {
    // A pinned marker's value is an absolute frame, so it follows the mapping. Markers of another
    // kind, and pinned values outside the 32-bit frame range, pass through unchanged; the range
    // test must come before the narrowing cast below.
    if (m.kind == OnionMarkerKind::Pinned && m.value >= 0 &&
        m.value <= std::int64_t{std::numeric_limits<std::uint32_t>::max()}) {
      const auto to = map(static_cast<std::uint32_t>(m.value));
      if (!to) continue;
      m.value = *to;
    }
    markers.push_back(m);
  }
  t.onion_markers = std::move(markers);
}

// Returns an id no stored cel uses and moves next_cel_id past it. The id is not reserved in the
// cel table, so the caller has to store the cel under it.
std::uint64_t fresh_cel_id(Timeline& t) {
  std::uint64_t candidate = t.next_cel_id;
  for (;;) {
    // Keeps 0 and the largest 64-bit value from being handed out and restarts at 1 instead. After
    // such a restart low ids may still be in use, which is why the loop tests each candidate
    // against the stored cels.
    if (candidate == std::numeric_limits<std::uint64_t>::max() || candidate == 0) candidate = 1;
    t.next_cel_id = candidate + 1;
    if (!t.cels.contains(candidate)) return candidate;
    candidate = t.next_cel_id;
  }
}

// Scans the keys of this one layer, so the cost grows with its key count. That is enough to decide
// a cel's life because a cel belongs to one layer.
bool cel_exposed_by_layer(const Timeline& t, std::uint64_t layer_id, std::uint64_t cel_id) {
  const auto keys = t.exposures.find(layer_id);
  return keys != t.exposures.end() &&
         std::any_of(keys->second.begin(), keys->second.end(), [&](const auto& key) { return key.second == cel_id; });
}

// Puts the key frame -> cel, releasing a cel it replaced.
void put_exposure_key(Timeline& t, std::uint64_t layer_id, std::uint32_t frame, std::uint64_t cel_id) {
  ExposureMap& keys = t.exposures[layer_id];
  // try_emplace leaves an existing key as it was, so the old cel id can still be read before it is
  // overwritten.
  const auto [at, fresh] = keys.try_emplace(frame, cel_id);
  if (fresh) return;
  const std::uint64_t replaced = at->second;
  at->second = cel_id;
  // Must follow the overwrite: with the old id still in the map, the release check would find it
  // and keep the cel. Writing the same id again releases nothing.
  if (replaced != cel_id) release_cel_if_unexposed(t, layer_id, replaced);
}

// Removes the layer's key exactly at the frame (and the layer's map when it empties); its cel.
std::optional<std::uint64_t> take_exposure_key(Timeline& t, std::uint64_t layer_id, std::uint32_t frame) {
  const auto keys = t.exposures.find(layer_id);
  if (keys == t.exposures.end()) return std::nullopt;
  const auto it = keys->second.find(frame);
  if (it == keys->second.end()) return std::nullopt;
  const std::uint64_t cel = it->second;
  keys->second.erase(it);
  if (keys->second.empty()) t.exposures.erase(keys);
  // The cel itself is not released here. The caller either keys it again, as a move does, or
  // releases it, as a removal does.
  return cel;
}

// A copy of the ids, so that move_frame can erase entries from the exposure map while it goes
// through the layers.
std::vector<std::uint64_t> exposed_layers(const Timeline& t) {
  std::vector<std::uint64_t> ids;
  ids.reserve(t.exposures.size());
  for (const auto& [layer, keys] : t.exposures) ids.push_back(layer);
  return ids;
}

// A track can exist without keys, since track_for_layer_mut creates one on request, so its
// presence in the table does not show that the layer is animated.
bool track_has_keys(const LayerKeyTrack& track) {
  return std::any_of(track.channels.begin(), track.channels.end(),
                     [](const KeyChannel& c) { return !c.empty(); });
}

std::optional<std::uint64_t> parent_of(const Timeline& t, std::uint64_t layer_id) {
  const auto link = t.transform_parents.find(layer_id);
  if (link == t.transform_parents.end()) return std::nullopt;
  return link->second;
}

}  // namespace

// ---- lookups

std::optional<std::uint64_t> cel_shown_at_frame(const Timeline& t, std::uint64_t layer_id,
                                                std::uint32_t frame) {
  const ExposureMap* keys = exposures_of_layer(t, layer_id);
  return keys ? cel_keyed_at_or_before(*keys, frame) : std::nullopt;
}

const ExposureMap* exposures_of_layer(const Timeline& t, std::uint64_t layer_id) {
  const auto keys = t.exposures.find(layer_id);
  return keys == t.exposures.end() ? nullptr : &keys->second;
}

bool layer_has_exposures(const Timeline& t, std::uint64_t layer_id) { return t.exposures.contains(layer_id); }

std::size_t exposure_key_count(const Timeline& t) {
  std::size_t n = 0;
  for (const auto& [layer, keys] : t.exposures) n += keys.size();
  return n;
}

CelPixels* find_cel(Timeline& t, std::uint64_t cel_id) {
  const auto cel = t.cels.find(cel_id);
  return cel == t.cels.end() ? nullptr : &cel->second;
}

const CelPixels* find_cel(const Timeline& t, std::uint64_t cel_id) {
  const auto cel = t.cels.find(cel_id);
  return cel == t.cels.end() ? nullptr : &cel->second;
}

const LayerKeyTrack* keyed_track_for_layer(const Timeline& t, std::uint64_t layer_id) {
  const auto it = t.transform_tracks.find(layer_id);
  return it != t.transform_tracks.end() && track_has_keys(it->second) ? &it->second : nullptr;
}

std::vector<std::uint32_t> collect_key_frames(const LayerKeyTrack& track, std::size_t channel_count) {
  // Counts other than 4 and 5 read all six channels, so 0 or 9 gives the same result as 6 and the
  // index stays within the track.
  const std::size_t n = channel_count == 4 ? 4 : channel_count == 5 ? 5 : 6;
  std::vector<std::uint32_t> frames;
  for (std::size_t c = 0; c < n; ++c)
    for (const auto& [frame, key] : track.channels[c]) frames.push_back(frame);
  std::sort(frames.begin(), frames.end());
  frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
  return frames;
}

std::vector<std::uint32_t> collect_key_frames(const CameraTrack& track) {
  std::vector<std::uint32_t> frames;
  for (const KeyChannel& channel : track.channels)
    for (const auto& [frame, key] : channel) frames.push_back(frame);
  std::sort(frames.begin(), frames.end());
  frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
  return frames;
}

std::vector<std::uint32_t> transform_key_frames(const Timeline& t, std::uint64_t layer_id) {
  const auto it = t.transform_tracks.find(layer_id);
  // Opacity (channel 5) changes no placement, so its keys are not placement keys.
  return it == t.transform_tracks.end() ? std::vector<std::uint32_t>{} : collect_key_frames(it->second, 5);
}

const TileGrid* cel_pixels(const Timeline& t, std::uint64_t cel_id) { return find_cel(t, cel_id); }

// ---- key tracks

LayerKeyTrack& track_for_layer_mut(Timeline& t, std::uint64_t layer_id) { return t.transform_tracks[layer_id]; }

void remove_layer_track(Timeline& t, std::uint64_t layer_id) { t.transform_tracks.erase(layer_id); }

// Asking for a channel creates it, and the layer's list too, even if no key is then added.
// prune_channel_tracks clears away what stayed empty.
KeyChannel& channel_track_mut(Timeline& t, std::uint64_t layer_id, std::uint8_t type) {
  auto& list = t.channel_tracks[layer_id];
  for (ChannelTrack& channel : list)
    if (byte_of(channel.channel_type) == type) return channel.keys;
  return list.emplace_back(ChannelTrack{static_cast<ChannelType>(type), {}}).keys;
}

void prune_channel_tracks(Timeline& t) {
  for (auto it = t.channel_tracks.begin(); it != t.channel_tracks.end();) {
    // Channels go first, so that a layer whose last channel was just dropped is seen as empty on
    // the next line and goes in the same pass.
    std::erase_if(it->second, [](const ChannelTrack& c) { return c.keys.empty(); });
    it = it->second.empty() ? t.channel_tracks.erase(it) : std::next(it);
  }
}

// ---- exposure edits

std::uint64_t insert_new_cel(Timeline& t, std::uint64_t layer_id, std::uint32_t frame, TileGrid pixels) {
  const std::uint64_t id = fresh_cel_id(t);
  // The pixels are stored before the key is written, so the key refers to a cel that exists.
  t.cels.emplace(id, std::move(pixels));
  put_exposure_key(t, layer_id, frame, id);
  return id;
}

// Both frames end up sharing one cel id; no pixels are copied, so a later edit of the cel shows at
// both. `from` may lie inside a hold: with a key at 2 and none after it, exposing 5 at 9 keys 9 to
// the cel of frame 2.
void expose_cel_at_frame(Timeline& t, std::uint64_t layer_id, std::uint32_t from, std::uint32_t to) {
  if (const auto cel = cel_shown_at_frame(t, layer_id, from)) put_exposure_key(t, layer_id, to, *cel);
}

// The key is taken without releasing its cel, since the cel is keyed again at once. A different
// cel replaced at `to` is released unless another key of the layer shows it. Nothing happens when
// `from` is merely held and has no key of its own.
void move_exposure_key(Timeline& t, std::uint64_t layer_id, std::uint32_t from, std::uint32_t to) {
  if (from == to) return;
  if (const auto cel = take_exposure_key(t, layer_id, from)) put_exposure_key(t, layer_id, to, *cel);
}

void remove_exposure_key(Timeline& t, std::uint64_t layer_id, std::uint32_t frame) {
  if (const auto cel = take_exposure_key(t, layer_id, frame)) release_cel_if_unexposed(t, layer_id, *cel);
}

// Call this after the key has been removed or changed. It looks at the given layer's keys alone,
// so the layer id must be the cel's owner.
void release_cel_if_unexposed(Timeline& t, std::uint64_t layer_id, std::uint64_t cel_id) {
  if (cel_exposed_by_layer(t, layer_id, cel_id)) return;
  t.cels.erase(cel_id);
}

void remove_layer_exposures(Timeline& t, std::uint64_t layer_id) {
  const auto keys = t.exposures.find(layer_id);
  if (keys == t.exposures.end()) return;
  // No release check is needed as the whole layer goes. A cel keyed at several frames is erased at
  // the first, and the later erases find nothing.
  for (const auto& [frame, cel] : keys->second) t.cels.erase(cel);
  t.exposures.erase(keys);
}

// ---- frame structure

void shift_channel_keys_from(KeyChannel& keys, std::uint32_t frame) {
  remap_channel(keys, [&](std::uint32_t f) -> std::optional<std::uint32_t> { return f >= frame ? f + 1 : f; });
}

std::optional<std::uint32_t> insert_frame_at(Timeline& t, std::uint32_t frame) {
  if (t.frame_count >= kMaxTimelineFrames) return std::nullopt;
  // A position past the end becomes an append. With keys at 0, 3 and 5, inserting at 3 gives keys
  // at 0, 4 and 6, and the new frame 3 holds the cel keyed at 0.
  const std::uint32_t p = std::min(frame, t.frame_count);
  auto later = [&](std::uint32_t f) -> std::optional<std::uint32_t> { return f >= p ? f + 1 : f; };
  for (auto& [layer, keys] : t.exposures) {
    ExposureMap moved;
    for (const auto& [f, cel] : keys) moved.emplace_hint(moved.end(), *later(f), cel);
    keys = std::move(moved);
  }
  remap_tags_and_pins(t, later);
  for_each_key_channel(t, [&](KeyChannel& c) { shift_channel_keys_from(c, p); });
  ++t.frame_count;
  return p;
}

void delete_frames_at(Timeline& t, std::uint32_t first, std::uint32_t count) {
  // One pass over every table with the result of deleting the frames one at a time, so a
  // long range costs one walk rather than one walk per frame.
  if (t.frame_count < 2 || count == 0) return;
  // One frame has to remain, so the count is capped first and the start then slides back to fit
  // it. With 10 frames, first 8 and count 5, n is 5, lo is 5 and hi is 10: frames 5 to 9 go, as
  // they would one at a time with the position held to the last frame.
  const std::uint32_t n = std::min(count, t.frame_count - 1);
  const std::uint32_t lo = std::min(first, t.frame_count - n);
  const std::uint32_t hi = lo + n;
  // From frame 0, a layer whose every key lies in the range keeps its last drawing at frame
  // 0: one at a time, that key is the layer's only one when its frame comes up.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> removed;
  for (auto& [layer, keys] : t.exposures) {
    // The layer's last key, when every key lies in the range.
    const bool keeps_last = lo == 0 && !keys.empty() && keys.rbegin()->first < hi;
    const std::uint32_t last = keeps_last ? keys.rbegin()->first : 0;
    ExposureMap kept;
    for (const auto& [frame, cel] : keys) {
      if (keeps_last) {
        if (frame != last) {
          removed.emplace_back(layer, cel);
          continue;
        }
        // With keys 0 for A and 2 for B, deleting frames 0 to 2 drops A and leaves B keyed at 0. A
        // key at or past hi turns this case off, and the layer's keys in the range then go.
        kept[0] = cel;
      } else if (frame >= lo && frame < hi) {
        removed.emplace_back(layer, cel);
      } else {
        kept[frame >= hi ? frame - n : frame] = cel;
      }
    }
    keys = std::move(kept);
  }
  // A range that starts after frame 0 can take a layer's whole key list, and a layer without keys
  // must not stay in the table.
  std::erase_if(t.exposures, [](const auto& layer) { return layer.second.empty(); });
  // Cels are erased after every layer has been rebuilt, since a cel that lost one key may have
  // another outside the range. A cel keyed at 2 and 8 survives the deletion of frame 2.
  if (!removed.empty()) {
    std::set<std::pair<std::uint64_t, std::uint64_t>> shown;
    for (const auto& [layer, keys] : t.exposures)
      for (const auto& [frame, cel] : keys) shown.emplace(layer, cel);
    for (const auto& pair : removed)
      if (!shown.contains(pair)) t.cels.erase(pair.second);
  }
  // Tags, pinned markers and channel keys inside the range are dropped outright; the kept last key
  // is a rule for exposures alone.
  auto earlier = [&](std::uint32_t f) -> std::optional<std::uint32_t> {
    if (f < lo) return f;
    if (f < hi) return std::nullopt;
    return f - n;
  };
  remap_tags_and_pins(t, earlier);
  for_each_key_channel(t, [&](KeyChannel& c) { remap_channel(c, earlier); });
  t.frame_count -= n;
  // A playhead behind the range moves with its frame, and one inside it lands on lo, the first
  // frame after the gap. If the range reached the end, lo is one too far, so the clamp below must
  // use the reduced frame count: deleting 5 to 9 of 10 with the playhead at 7 gives 5, then 4.
  if (t.current_frame >= hi) t.current_frame -= n;
  else if (t.current_frame > lo) t.current_frame = lo;
  t.current_frame = std::min(t.current_frame, t.frame_count - 1);
}

void move_frame(Timeline& t, std::uint32_t from, std::uint32_t to) {
  if (from == to || from >= t.frame_count || to >= t.frame_count) return;
  // Old position to new, a one-to-one shuffle, so no two frames collide. Moving 1 to 3 sends 1 to
  // 3, 2 to 1 and 3 to 2, and leaves the rest in place.
  auto moved = [&](std::uint32_t k) -> std::uint32_t {
    if (k == from) return to;
    if (from < k && k <= to) return k - 1;
    if (to <= k && k < from) return k + 1;
    return k;
  };
  const std::uint32_t count = t.frame_count;
  // Moving the keys alone would change what held frames show, because a hold depends on the key
  // before it. So each layer is first spread out to the cel shown on each frame, that list is
  // shuffled, and keys are then added wherever a hold no longer gives the right cel.
  for (const std::uint64_t layer : exposed_layers(t)) {
    const ExposureMap& layer_keys = *exposures_of_layer(t, layer);
    std::vector<std::optional<std::uint64_t>> shown(count);
    std::optional<std::uint64_t> showing_at;
    auto next = layer_keys.begin();
    for (std::uint32_t k = 0; k < count; ++k) {
      while (next != layer_keys.end() && next->first <= k) showing_at = (next++)->second;
      shown[moved(k)] = showing_at;
    }
    // Existing keys travel with their frames, even ones that repeat the cel before them. The cels
    // they name therefore stay keyed, and this function has none to release.
    ExposureMap keys;
    for (const auto& [frame, cel] : layer_keys) keys[frame < count ? moved(frame) : frame] = cel;
    std::vector<std::uint32_t> blanks;
    std::optional<std::optional<std::uint64_t>> showing;  // none: nothing yet; inner none: a blank
    // Walks the new order while tracking what a hold would show. With 4 frames and one key, 2 for
    // A, moving 2 to 0 makes the frames A, none, none, A: the key lands on 0, frame 1 needs a
    // blank and frame 3 a new key for A.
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
    ExposureMap& stored = t.exposures[layer];
    stored = std::move(keys);
    // A frame that showed nothing but now follows a drawing needs an empty cel of its own to end
    // the hold, as a key cannot name "no cel". One blank covers the run of empty frames after it.
    for (const std::uint32_t l : blanks) {
      const std::uint64_t id = fresh_cel_id(t);
      t.cels.emplace(id, TileGrid(t.tiles_per_cel));
      stored[l] = id;
    }
    if (stored.empty()) t.exposures.erase(layer);
  }
  const std::uint32_t lo = std::min(from, to), hi = std::max(from, to);
  auto map = [&](std::uint32_t f) -> std::optional<std::uint32_t> { return f < count ? moved(f) : f; };
  remap_tags_and_pins(t, map);
  // Frames outside lo..hi map to themselves, so a channel without keys between them would be
  // rebuilt unchanged.
  for_each_key_channel(t, [&](KeyChannel& c) {
    if (c.lower_bound(lo) == c.upper_bound(hi)) return;  // no key inside the moved range
    remap_channel(c, map);
  });
  t.current_frame = map(t.current_frame).value_or(t.current_frame);
}

void set_frame_tag(Timeline& t, std::uint32_t frame, std::uint8_t colour) {
  if (colour >= 1 && colour <= 6) t.tags[frame] = colour;
  else t.tags.erase(frame);
}

std::optional<std::uint8_t> frame_tag(const Timeline& t, std::uint32_t frame) {
  const auto tag = t.tags.find(frame);
  if (tag == t.tags.end()) return std::nullopt;
  return tag->second;
}

// ---- transform parents

std::optional<std::uint64_t> transform_parent_of(const Timeline& t, std::uint64_t layer_id) { return parent_of(t, layer_id); }

// The repeat and length checks make the walk end even if the stored links form a loop. The layer
// itself is not in the result.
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
  auto& links = t.transform_parents;
  const auto existing = links.find(layer_id);
  if (!parent) {
    if (existing == links.end()) return false;
    links.erase(existing);
    return true;
  }
  if (*parent == layer_id) return false;
  // If the layer is already an ancestor of the new parent, linking them would close a loop.
  const std::vector<std::uint64_t> ancestors = transform_parent_chain(t, *parent);
  if (std::find(ancestors.begin(), ancestors.end(), layer_id) != ancestors.end()) return false;
  // Depth of the layers that follow this one, level by level, up to 8 levels.
  std::set<std::uint64_t> seen{layer_id}, level{layer_id};
  // Moving a layer takes its followers along, so the levels below it count towards the chain limit
  // too. The seen set keeps a loop among the links from being walked again.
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
  // Counts the parent's ancestors, the parent and the levels below; the layer itself makes the
  // eighth. A parent with 3 ancestors and a layer with 3 levels below give 7 and pass, while a
  // fourth level is refused.
  if (ancestors.size() + depth + 1 > kMaxParentChain - 1) return false;
  if (existing != links.end()) {
    if (existing->second == *parent) return false;
    existing->second = *parent;
  } else {
    links.emplace(layer_id, *parent);
  }
  return true;
}

// The order of the pairs matters, as each is checked against those already set. With (1, 2) then
// (2, 1) the second would close a loop and is left out; a later accepted pair for the same layer
// replaces the earlier.
void replace_parent_links(Timeline& t, const std::vector<std::pair<std::uint64_t, std::uint64_t>>& links) {
  t.transform_parents.clear();
  for (const auto& [layer, parent] : links) set_transform_parent(t, layer, parent);
}

bool transform_parent_settable(const Timeline& t, std::uint64_t layer_id, std::optional<std::uint64_t> parent) {
  if (parent_of(t, layer_id) == parent) return false;
  if (!parent) return true;
  // The trial runs on a separate timeline that receives the links alone, so t stays untouched. The
  // layer's own link is left out because the new one would take its place.
  Timeline scratch;
  auto links = sorted_parent_links(t);
  std::erase_if(links, [&](const auto& link) { return link.first == layer_id; });
  replace_parent_links(scratch, links);
  return set_transform_parent(scratch, layer_id, parent);
}

std::vector<std::pair<std::uint64_t, std::uint64_t>> sorted_parent_links(const Timeline& t) {
  return {t.transform_parents.begin(), t.transform_parents.end()};
}

// ---- audio

void set_audio_track(Timeline& t, std::optional<AudioTrack> track) {
  if (track) sanitize_audio_track(*track);
  t.audio = std::move(track);
}

std::int64_t audio_start_frame(const AudioTrack& track) { return track.start_frame; }

namespace {

// Runs the edit, then the sanitizer, so the setters below can write raw values. True means that a
// track was there, not that a value changed.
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
    // Overflow needs both operands to have the same sign, so the sign of delta tells which limit
    // was passed. Without this the sum would wrap and an extreme shift would jump to the opposite
    // end.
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
  // The stored loop range is not rewritten when frames are deleted, so it is held to the timeline
  // on each read. With 10 frames, a loop of 12 to 20 gives 9 to 9, and a reversed one of 8 to 3
  // gives 8 to 8.
  const std::uint32_t last = t.frame_count > 0 ? t.frame_count - 1 : 0;
  if (!t.loop_range) return {0, last};
  const std::uint32_t lo = std::min(t.loop_range->first, last);
  const std::uint32_t hi = t.loop_range->second <= last ? t.loop_range->second : last;
  return {lo, std::max(lo, hi)};
}

// Returns the frame without storing it: current_frame is left to the caller, who must set it
// before the next call or playback stays in place. The playing flag and the ping-pong direction
// are updated here.
std::optional<std::uint32_t> next_playback_frame(Timeline& t) {
  if (t.frame_count <= 1) {
    t.playing = false;
    return std::nullopt;
  }
  const auto [lo, hi] = playback_range(t);
  const std::uint32_t c = std::clamp(t.current_frame, lo, hi);
  switch (t.playback_mode) {
    case PlaybackMode::PingPong:
      // The end frames are shown once per turn: a range of 2 to 4 plays 2, 3, 4, 3, 2, 3. The min
      // and max keep a one-frame range on its frame, and the test of hi against 0 avoids unsigned
      // wraparound.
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
