/*
 * Keeps small pictures of cels and of whole frames in step with the live document, a few per call,
 * so that a long timeline never holds up the screen for long. Both refreshes work on one
 * TimelineThumbnails state, which is emptied when the tab or the picture size changes. The cel
 * refresh redraws what has changed and raises frames_reset when a picture comes out different; the
 * frame refresh uses that flag to drop its own pictures, so run after the cel refresh it reacts in
 * the same pass. The due function reads what both left unfinished and says how long to wait before
 * calling again.
 */
#include "app/animation/timeline_thumbnails.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "animation/frame_cels.h"
#include "animation/timeline_ops.h"
#include "animation/timeline_thumbnails.h"
#include "app/app.h"
#include "app/ui_access.h"
#include "app/live_document.h"
#include "canvas/layer_pixels.h"
#include "tiles/tile_store.h"
#include "edit/undo_history.h"

namespace quoril {

namespace {

using Clock = std::chrono::steady_clock;

// One FNV-1a step taken over a whole 64-bit value instead of a byte. The result depends on the
// order of the values, so callers must mix them in the same order each time.
std::uint64_t fnv_mix(std::uint64_t h, std::uint64_t v) {
  h ^= v;
  return h * 0x100000001b3ull;
}

// Which tiles a picture is drawn from: the same tiles give the same key.
std::uint64_t grid_key(const TileGrid& tiles) {
  // The key is made of tile addresses, not of pixels: cheap to compute, but painting inside a tile
  // leaves it unchanged. The stale_cels set and the active cel test in refresh_cel_thumbnails
  // cover that case.
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (const TileRef& t : tiles) h = fnv_mix(h, reinterpret_cast<std::uintptr_t>(t.get()));
  return fnv_mix(h, tiles.size());
}

// Width and height go in first, so equal bytes laid out as 20 by 10 and as 10 by 20 get different
// keys.
std::uint64_t pixels_key(const Thumbnail& t) {
  std::uint64_t h = fnv_mix(0xcbf29ce484222325ull, (std::uint64_t{t.width} << 32) | t.height);
  for (const std::uint8_t b : t.pixels) h = fnv_mix(h, b);
  return h;
}

// A time never set counts as passed, which is how resetting it makes the next refresh run at once.
bool interval_passed(const std::optional<Clock::time_point>& last, Clock::time_point now, Clock::duration interval) {
  // A clock that went back counts as not passed.
  return !last || (now >= *last && now - *last >= interval);
}

std::uint64_t tab_of(const DocumentsPart& app) { return app.active_tab < app.tabs.size() ? app.tabs[app.active_tab].id : 0; }

// Puts the pixels into the thumbnail's texture (made on first use); a picture equal to the
// one shown writes nothing, so the screen need not be drawn again.
bool store_picture(AppCore& app, TimelineThumb& thumb, const Thumbnail& picture, std::uint64_t tiles) {
  const std::uint64_t key = pixels_key(picture);
  // The made count tells a new entry from one whose key happens to equal the initial value of
  // pixels.
  const bool changed = thumb.made == 0 || key != thumb.pixels;
  if (changed) {
    if (GuiRenderer* renderer = ui_host_renderer(app)) {
      if (thumb.texture) thumb.texture.update(picture.width, picture.height, picture.pixels);
      else thumb.texture = renderer->create_texture(picture.width, picture.height, picture.pixels);
    }
  }
  thumb.width = picture.width;
  thumb.height = picture.height;
  thumb.pixels = key;
  thumb.tiles = tiles;
  ++thumb.made;
  return changed;
}

// The thumbnails belong to one document at one size: another tab or size starts afresh.
void follow_document(AnimationPart& app, TimelineThumbnails& s) {
  const std::uint32_t edge = timeline_thumbnail_edge(
      static_cast<std::uint8_t>(app.settings.anim_thumb_size.value_or(AnimThumbSize::Medium)));
  const std::uint64_t tab = tab_of(app);
  if (tab == s.tab && edge == s.edge) return;
  clear_timeline_thumbnails(s, false);
  s.tab = tab;
  s.edge = edge;
}

// Animation mode is the caller's to check: the timeline panel refreshes only while it shows.
bool ready(DocumentsPart& app) { return app.live && app.store && app.live->content.timeline.frame_count >= 2; }

// Keeps the order of layers.layers, so a position in this list is also an index into the layers;
// shown_by is used as such an index.
std::vector<std::uint64_t> layer_ids_bottom_first(const DocumentLayers& layers) {
  std::vector<std::uint64_t> ids;
  ids.reserve(layers.layers.size());
  for (const Layer& l : layers.layers) ids.push_back(l.id);
  return ids;
}

}  // namespace

// With frames_only the cel pictures and their bookkeeping stay, as when the filmstrip is switched
// on or off.
void clear_timeline_thumbnails(TimelineThumbnails& s, bool frames_only) {
  s.frames.clear();
  s.last_frame_refresh.reset();
  if (frames_only) return;
  s.cels.clear();
  s.stale_cels.clear();
  s.cels_pending = false;
  s.active_cel.reset();
  s.last_cel_refresh.reset();
}

void refresh_cel_thumbnails(AnimationPart& app, TimelineThumbnails& s, Clock::time_point now) {
  if (!ready(app)) return;
  follow_document(app, s);
  if (!interval_passed(s.last_cel_refresh, now, kCelThumbnailInterval)) return;
  const LoadedDocument& doc = app.live->content;
  const Timeline& t = doc.timeline;
  const DocumentLayers& layers = doc.layers_state;
  const std::vector<std::uint64_t> ids = layer_ids_bottom_first(layers);
  const std::vector<TimelineCelEntry> list = timeline_cel_list(t, ids, t.current_frame);
  // Cels gone from every layer lose their pictures.
  {
    std::vector<std::uint64_t> listed;
    listed.reserve(list.size());
    for (const TimelineCelEntry& e : list) listed.push_back(e.cel_id);
    // Sorted for the binary search in gone, which serves both the pictures and the stale marks.
    std::sort(listed.begin(), listed.end());
    const auto gone = [&](std::uint64_t id) { return !std::binary_search(listed.begin(), listed.end(), id); };
    std::erase_if(s.cels, [&](const auto& e) { return gone(e.first); });
    std::erase_if(s.stale_cels, gone);
  }
  std::optional<std::uint64_t> active_cel;
  if (layers.active_layer < layers.layers.size())
    active_cel = cel_shown_at_frame(t, layers.layers[layers.active_layer].id, t.current_frame);
  // The drawing painted on until now was changed in its tiles, which stay the same tiles.
  if (s.active_cel && s.active_cel != active_cel) s.stale_cels.insert(*s.active_cel);
  s.active_cel = active_cel;

  const CanvasSize size{doc.width, doc.height};
  const auto [tw, th] = fit_timeline_thumbnail(s.edge, doc.width, doc.height);
  std::size_t rendered = 0;
  // A cel on show is read from its layer's live tiles, any other from the pixels stored in the
  // timeline. Null means there is nothing to draw, and such a cel is neither rendered nor counted
  // as pending.
  const auto source_of = [&](const TimelineCelEntry& e) -> const TileGrid* {
    if (e.shown_by) return &layers.layers[*e.shown_by].tiles;
    const TileGrid* stored = cel_pixels(t, e.cel_id);
    return stored && !stored->empty() ? stored : nullptr;
  };
  for (const TimelineCelEntry& e : list) {
    // The limit counts pictures rendered, not cels looked at, so cels already up to date use up
    // none of it.
    if (rendered >= kCelThumbnailsPerRefresh) break;
    const TileGrid* tiles = source_of(e);
    if (!tiles) continue;  // nothing to draw it from
    const std::uint64_t key = grid_key(*tiles);
    const auto found = s.cels.find(e.cel_id);
    // The active cel is redrawn at every refresh because its tiles may be painted on without the
    // key changing.
    const bool due = e.cel_id == active_cel || found == s.cels.end() || s.stale_cels.contains(e.cel_id) ||
                     found->second.tiles != key;
    if (!due) continue;
    auto picture = e.shown_by ? read_layer_thumbnail(*app.store, size, *tiles, tw, th)
                              : read_tile_grid_thumbnail(*app.store, size, *tiles, tw, th);
    if (!picture) return;  // a store fault: the rest stay due, the time is not taken
    // Any frame may show this cel, so a changed picture makes all frame pictures out of date.
    if (store_picture(app, s.cels[e.cel_id], *picture, key)) s.frames_reset = true;
    s.stale_cels.erase(e.cel_id);
    ++rendered;
  }
  if (rendered > 0) s.last_cel_refresh = now;
  // The active cel is left out: it is due every time, and counting it would keep the refresh
  // pending forever.
  s.cels_pending = std::any_of(list.begin(), list.end(), [&](const TimelineCelEntry& e) {
    if (e.cel_id == active_cel || !source_of(e)) return false;
    const auto found = s.cels.find(e.cel_id);
    return found == s.cels.end() || s.stale_cels.contains(e.cel_id) || found->second.tiles != grid_key(*source_of(e));
  });
}

void refresh_frame_thumbnails(AnimationPart& app, TimelineThumbnails& s, Clock::time_point now) {
  if (!ready(app) || !s.filmstrip_shown) return;
  follow_document(app, s);
  const LoadedDocument& doc = app.live->content;
  const Timeline& t = doc.timeline;
  const DocumentLayers& layers = doc.layers_state;
  // What every frame's picture depends on besides its cels: the history, the frame count and
  // which layers show.
  std::uint64_t key = fnv_mix(0xcbf29ce484222325ull, doc.undo_history ? doc.undo_history->change_counter : 0);
  key = fnv_mix(key, t.frame_count);
  for (const Layer& l : layers.layers) key = fnv_mix(fnv_mix(key, l.id), l.visible ? 1 : 0);
  // Checked before the interval, so outdated pictures go at once even when it is too early to make
  // new ones.
  if (s.frames_reset || key != s.frames_key) {
    s.frames.clear();
    s.frames_reset = false;
    s.frames_key = key;
  }
  if (!interval_passed(s.last_frame_refresh, now, kFrameThumbnailInterval)) return;
  const auto wanted = frames_to_thumbnail(t.frame_count, kFrameThumbnailsPerRefresh,
                                          [&](std::uint32_t f) { return s.frames.contains(f); });
  if (wanted.empty()) return;
  const CanvasSize size{doc.width, doc.height};
  const auto [tw, th] = fit_timeline_thumbnail(s.edge, doc.width, doc.height);
  // Four bytes a pixel: 64 by 36 gives 9216.
  const std::size_t bytes = std::size_t{tw} * th * 4;
  // Each cel's picture is read once however many of these frames show it.
  std::unordered_map<std::uint64_t, std::vector<std::uint8_t>> made;
  for (const std::uint32_t f : wanted) {
    // Starts fully transparent; the visible layers are then laid over it in list order.
    Thumbnail frame{std::vector<std::uint8_t>(bytes, 0), tw, th};
    for (const Layer& layer : layers.layers) {
      if (!layer.visible) continue;
      const auto cel = cel_shown_at_frame(t, layer.id, f);
      if (!cel) continue;
      auto found = made.find(*cel);
      if (found == made.end()) {
        std::vector<std::uint8_t> pixels;
        std::expected<Thumbnail, GpuTileError> picture = Thumbnail{};
        // The cel shown at the current frame has its newest pixels in the layer itself, so those
        // are read even when the frame being drawn is another one.
        if (cel_shown_at_frame(t, layer.id, t.current_frame) == cel) {
          picture = read_layer_thumbnail(*app.store, size, layer.tiles, tw, th);
        } else if (const TileGrid* stored = cel_pixels(t, *cel); stored && !stored->empty()) {
          picture = read_tile_grid_thumbnail(*app.store, size, *stored, tw, th);
        }
        // Nothing is kept in made here, so the next frame showing this cel tries the read again. A
        // cel without a drawing does get an empty entry, which the size test below passes over.
        if (!picture || recorded_tile_fault(*app.store)) continue;  // this layer stays out of the frame
        if (picture->width == tw && picture->height == th) pixels = std::move(picture->pixels);
        found = made.emplace(*cel, std::move(pixels)).first;
      }
      if (found->second.size() == bytes) lay_thumbnail_over(frame.pixels, found->second);
    }
    store_picture(app, s.frames[f], frame, 0);
  }
  s.last_frame_refresh = now;
}

// Gives the shorter of the two waits, or nothing when no work is left. With an interval of 200 ms
// and a last refresh 150 ms ago the wait is 50 ms; an overdue refresh gives zero, and one never
// run waits the whole interval.
std::optional<std::chrono::nanoseconds> timeline_thumbnails_due(const TimelineThumbnails& s, std::uint32_t frame_count,
                                                                Clock::time_point now) {
  std::optional<std::chrono::nanoseconds> due;
  const auto after = [&](const std::optional<Clock::time_point>& last, Clock::duration interval) {
    const Clock::duration wait = last && now >= *last ? std::max<Clock::duration>(interval - (now - *last), {}) : interval;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait);
    due = due ? std::min(*due, ns) : ns;
  };
  // The same minimum of two frames that ready asks for, so no wake-up is requested for a refresh
  // that would return at once.
  if (frame_count < 2) return std::nullopt;
  if (s.cels_pending) after(s.last_cel_refresh, kCelThumbnailInterval);
  if (s.filmstrip_shown && s.frames.size() < frame_count) after(s.last_frame_refresh, kFrameThumbnailInterval);
  return due;
}

}  // namespace quoril
