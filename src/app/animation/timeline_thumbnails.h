// The timeline's pictures in Animation mode: a thumbnail of every cel (one drawing of one
// layer) for the layer rows, and of every whole frame for the filmstrip. Both are made in the
// background of ordinary frames, a few at a time: at most 4 cels every 300 ms and 3 frames
// every 200 ms, so a long timeline never stalls the window. A cel's pixels come from its
// layer while the layer shows it at the current frame, else from the cel's stored tiles.
//
// A cel is made again when the tiles it is drawn from are other tiles than last time, when
// it was the active layer's current drawing before the frame or the active layer changed
// (painting changes tiles in place), and, for the active layer's current drawing, on every
// refresh. Every frame thumbnail is dropped when the document's history moves, the frame
// count or the visible layers change, or a cel's picture changed; they then come back 3 at a
// time, lowest frames first.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>

#include "app/app_parts.h"
#include "ui/gui/gui_renderer.h"

namespace quoril {

struct App;

struct TimelineThumb {
  UiTexture texture;  // none without a window (tests)
  std::uint32_t width = 0, height = 0;
  std::uint64_t tiles = 0;   // the key of the tiles it was made from
  std::uint64_t pixels = 0;  // a hash of its pixels
  std::uint64_t made = 0;    // how many times it was made
};

struct TimelineThumbnails {
  std::map<std::uint64_t, TimelineThumb> cels;  // by cel id
  std::set<std::uint64_t> stale_cels;
  bool cels_pending = false;
  std::map<std::uint32_t, TimelineThumb> frames;  // by frame
  bool frames_reset = false;
  bool filmstrip_shown = false;
  std::optional<std::chrono::steady_clock::time_point> last_cel_refresh, last_frame_refresh;
  // What the textures were made for: the document's tab, the thumbnail edge, the active
  // layer's current drawing, and what resets the frame thumbnails.
  std::uint64_t tab = 0;
  std::uint32_t edge = 0;
  std::optional<std::uint64_t> active_cel;
  std::uint64_t frames_key = 0;
};

inline constexpr auto kCelThumbnailInterval = std::chrono::milliseconds(300);
inline constexpr auto kFrameThumbnailInterval = std::chrono::milliseconds(200);
inline constexpr std::size_t kCelThumbnailsPerRefresh = 4;
inline constexpr std::size_t kFrameThumbnailsPerRefresh = 3;

// Each makes what is due for a timeline of 2 frames or more (the timeline panel calls them
// while it shows, in Animation mode); the frame thumbnails only while the filmstrip shows. A tile-store fault ends the cel refresh (the
// cels left stay due) and leaves the layer out of a frame thumbnail.
void refresh_cel_thumbnails(AnimationPart& app, TimelineThumbnails& s, std::chrono::steady_clock::time_point now);
void refresh_frame_thumbnails(AnimationPart& app, TimelineThumbnails& s, std::chrono::steady_clock::time_point now);
// Drops every texture and the stale set (the filmstrip's alone with `frames_only`).
void clear_timeline_thumbnails(TimelineThumbnails& s, bool frames_only);
// While some thumbnail is still to be made: how long until the next refresh may make it.
std::optional<std::chrono::nanoseconds> timeline_thumbnails_due(const TimelineThumbnails& s, std::uint32_t frame_count,
                                                                std::chrono::steady_clock::time_point now);

}  // namespace quoril
