// The frames of an animation kept as GPU copies of the composited canvas: those the canvas
// has shown and those worker threads composited ahead on the CPU (while playing, the frames
// that follow; while a key held down steps, those it reaches next; at rest, those a step
// reaches and the first second Play shows), so that a step or a pass of playback copies
// each picture into the canvas instead of loading and compositing its drawings again. "Real time" playback never composites on the main thread
// while the workers make its frames: a frame not made in time is dropped and the canvas
// keeps the last one shown. Nor does a step by hand to a frame not kept: the canvas keeps
// the frame it shows until every worker, each on a strip of it, has made the step's frame. Frames leave in the order they were stored once the copies would
// pass the budget, which follows the machine's memory (a quarter of what is free when the
// cache starts, from 512 MiB up to 4 GiB, looked at again while playback runs over more frames
// than it holds); a canvas of another size, any change of the
// document or another document empties the cache. Changing the playback policy, the loop
// mode or the onion skin keeps it: none changes a whole frame. With the onion skin shown the
// frames are kept with their ghosts too, apart: those go with any change of the ghosts' look.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/app_parts.h"
#include "animation/timeline.h"

namespace quoril {

struct App;
namespace gpu {
class Texture;
}

inline constexpr std::uint64_t kFrameCacheMostPixels = 134'217'728;  // a frame larger is not kept
inline constexpr std::uint64_t kFrameCacheBudget = 536'870'912;      // the least budget, bytes
inline constexpr std::uint64_t kFrameCacheMostBudget = 4'294'967'296;
// The most bytes of finished pictures uploaded in one redraw: a 1080p frame's (some 7 ms on
// a software renderer).
inline constexpr std::uint64_t kFrameUploadBytes = 8'388'608;

// The budget for a machine with `available` bytes of memory free.
std::uint64_t frame_cache_budget_for(std::uint64_t available);

// The threads compositing frames ahead, one frame each on a core of its own: all the cores
// the process may use but one for the window and one for the renderer's own, at most 8 (each
// holds a frame's working floats, some 50 MB at 1080p).
std::size_t ahead_workers();

// A kept picture's key: the frame, with this bit for its picture with the onion ghosts.
inline constexpr std::uint32_t kOnionPicture = 0x8000'0000u;

// What the onion ghosts' pictures show besides the document: the settings (shown or not
// aside), the markers, where each side's ghosts are placed and the layer they go under.
struct OnionLook {
  OnionSettings onion;
  std::vector<OnionMarker> markers;
  std::array<std::array<float, 4>, 2> placements{};
  std::uint64_t active_layer = 0;
  bool operator==(const OnionLook&) const = default;
};

struct FrameCache {
  struct Frame {
    std::shared_ptr<gpu::Texture> texture;
    std::uint32_t width = 0, height = 0;
    // The canvas's first smaller level as the frame made it, kept once the frame was shown:
    // showing it again copies that level back instead of making it again from the full-size
    // picture, the most of a played frame's cost on a software renderer. A quarter of the
    // picture's bytes, beside the budget, which counts the full-size pictures.
    std::shared_ptr<gpu::Texture> first_level;
    // The canvas area's pixels as the window last drew this frame while it played (the quad
    // over the backdrop, the interface not yet over it), and what they were drawn under (the
    // quad's place, the level and filter read, the page): showing the frame again under the
    // same look copies them into the window instead of drawing the quad, which samples and
    // filters the canvas for every pixel it covers. Counted in the budget with the picture.
    std::shared_ptr<gpu::Texture> shown;
    std::uint64_t shown_look = 0;
  };
  std::unordered_map<std::uint32_t, Frame> textures;
  std::deque<std::pair<std::uint32_t, std::uint64_t>> order;  // (frame, bytes), oldest first
  std::uint64_t total_bytes = 0;
  // The kept picture the canvas holds as restore_cached_frame put it there, and the canvas's
  // generation and close texture then: nothing has been drawn into the canvas while both stay.
  std::optional<std::uint32_t> on_canvas;
  std::uint64_t on_canvas_generation = 0;
  std::weak_ptr<gpu::Texture> on_canvas_close;
  // The canvas's generation just after a played step marked the tiles its frame changed, to be
  // composited on the main thread (its picture was not kept): while it stands, nothing else has
  // marked a tile since, so the tiles still waiting are only those of frames playback has left.
  std::optional<std::uint64_t> steps_marked;
  std::uint64_t budget = 0;  // bytes, 4 a pixel; 0 until the first frame sets it from memory
  // While playing a range the budget cannot hold, when the free memory was last looked at
  // again (the budget then follows it up, never down).
  std::optional<std::chrono::steady_clock::time_point> memory_looked;
  // Frames the workers were started on; one made again after it left the cache counts again.
  std::uint64_t made_ahead = 0;
  // Pictures put back on the canvas from the cache.
  std::uint64_t restored = 0;
  std::uint32_t width = 0, height = 0;  // the composite size the frames were kept for
  // What the frames show: the document's tab and its history's change count.
  std::uint64_t tab = 0, changes = 0;
  std::optional<OnionLook> onion_look;  // what the pictures with ghosts show
  // Frames composited ahead of playback on worker threads (the canvas texture's form and
  // size), oldest first; a worker let go is asked to stop and joined.
  struct Ahead {
    std::uint32_t frame = 0;  // the picture's key
    std::chrono::steady_clock::time_point started;
    std::future<std::expected<std::vector<std::uint8_t>, std::string>> pixels;
    std::uint32_t threads = 1;  // a frame a step waits for is made in strips, side by side
    std::jthread worker;  // declared last: it stops and joins before the future goes
  };
  std::deque<Ahead> ahead;
  std::vector<Ahead> leaving;  // asked to stop, let go once they have
  // Pictures the workers finished, going up to the GPU a band of rows at a time: each redraw
  // uploads at most `upload_bytes` of them (the frame a step waits for first; while playing,
  // a whole frame at least), so that frames finishing together, or one of a large canvas,
  // never hold the window. Kept once whole.
  struct Landing {
    std::uint32_t frame = 0;  // the picture's key
    std::vector<std::uint8_t> pixels;
    std::shared_ptr<gpu::Texture> texture;
    std::uint32_t rows = 0;  // uploaded so far
  };
  std::deque<Landing> landing;
  std::uint64_t upload_bytes = kFrameUploadBytes;
  std::optional<std::uint64_t> synced;  // the change count the tiles were read back for
  // How long a worker takes for a frame, a running mean (ms); 0 before the first.
  double ahead_ms = 0;
  // While "Real time" playback runs on frames made ahead, the frame it has made current
  // whose picture is not made yet: the canvas still holds the last frame shown (a dropped
  // frame) and is not composited on the main thread, which would hold up the window and
  // the workers both. Cleared once that picture is on the canvas, or the canvas composited.
  std::optional<std::uint32_t> awaited;
  std::chrono::steady_clock::time_point awaited_since;  // the last frame shown before it
  // The frame awaited is a step's at rest (once playback stops, the frame it awaited is
  // composited at once).
  bool awaited_step = false;
  std::chrono::steady_clock::time_point last_step;      // the last frame made current, or edit
  // Steps by hand of one frame each that follow each other closely (a key held down): the
  // way they travel (+1 or -1; 0 when the last step went further), the frame the last one
  // reached and the time between them (ms, a running mean; until the second step, the
  // slowest a run's steps come). While they come the workers make the frames they reach next.
  int travel = 0;
  std::uint32_t run = 0;  // the steps of it so far
  std::uint32_t stepped_to = 0;
  double step_ms = 0;
  // False: held steps are composited on the main thread as they come (the benches' baseline).
  bool ahead_while_held = true;
  // False: a step by hand to a frame not kept is composited on the main thread at once (the
  // benches' baseline); else the canvas keeps the frame it shows until the workers' picture
  // of the step's frame comes.
  bool steps_wait_for_workers = true;
  // False: with the onion skin shown, frames are composited on the main thread as they come
  // (the benches' baseline); else the workers make them with their ghosts.
  bool onion_ahead = true;
};

void clear_frame_cache(FrameCache& cache);
// After a change that alters only the sound (an audio track imported, replaced or removed,
// moved, trimmed, turned down or muted), made when the document's change count was
// `changes_before`: the kept pictures, and those under way, still show every frame as it is,
// so they stay instead of going with the change.
void keep_frames_through_sound_change(AnimationPart& app, std::uint64_t changes_before);
// The bookkeeping of keeping `frame` at width x height: none when it is kept already or is
// too large to keep; else the frames let go to make room (their textures released here). A
// new size lets every kept picture go first.
std::optional<std::vector<std::uint32_t>> admit_cached_frame(FrameCache& cache, std::uint32_t frame,
                                                             std::uint32_t width, std::uint32_t height);

// After a successful composite in Animation mode (playing, or at rest with or without the
// onion ghosts), with nothing left to composite and no stroke drawn: the current frame's
// picture is copied into the cache (on the GPU).
void cache_composited_frame(App& app);
// The cache keeps and restores whole full-size frames: while it may, the window holds the
// canvas's close level whole.
bool frame_cache_wants_whole_canvas(DocumentsPart& app);
// The copy itself, whatever the playback: kept only when the canvas is the current frame as
// the document holds it.
void keep_composited_frame(App& app);
// The frame's kept picture copied back into the canvas, which then needs no composite; false
// (nothing done) when there is none for this document and canvas size. Playback under either
// policy takes it, and so does a step (the picture with the ghosts as they look now while
// the onion skin is shown).
bool restore_cached_frame(App& app, std::uint32_t frame);
// The kept frame the canvas shows as restore_cached_frame put it back, untouched since; null
// when the canvas holds anything else (a composite, an edit, another document).
FrameCache::Frame* kept_frame_on_canvas(App& app);
// Keeps `shown` (width x height pixels, 4 bytes each) as the window's picture of the kept
// frame the canvas shows under `look`, in place of one it had; false, nothing kept, when the
// budget has no room for it beside the kept pictures.
bool keep_shown_picture(App& app, std::shared_ptr<gpu::Texture> shown, std::uint64_t look);
// After `frame` was made current: its kept picture put on the canvas, or, under "Real time"
// playback on frames made ahead, the canvas left as it is until the workers' picture of it
// comes (true: nothing to composite). False: the caller composites the tiles the step
// changed (the whole canvas is asked for when it held an earlier frame than the step's).
// At rest, a step to a frame not kept leaves the canvas as it is too, while every worker
// makes that frame (in strips side by side): the window keeps drawing and taking input.
bool show_frame_from_cache(App& app, std::uint32_t frame);
// After a step made its frame current and marked the tiles its drawings changed, to be
// composited: while playing, those tiles (and any left before) wait only for frames
// playback moves past, and a kept picture put on the canvas covers them.
void note_played_step_marked(App& app);
// Just before a canvas composite: while the canvas holds an earlier frame than the current
// one, tiles waiting to be composited (a stroke begun, an edit) are the current frame's, and
// only a whole composite shows it.
void settle_frame_before_composite(AnimationPart& app);
// While playback runs, the frames that follow the current one in the playback range; while
// a key held down steps, the frames it reaches next that a worker can make in time; and at
// rest, the frames a step reaches and (without the onion skin) the first second that playing
// from here shows. With the onion skin shown the frames a step reaches are made with their
// ghosts, where the workers can draw those as the canvas does (else they are composited as
// they come). These are composited ahead on worker threads (on the CPU, from the
// document as it stands) and kept within the budget; finished ones go into the cache here. Any change of the document drops the frames made of it and
// the ones under way. True while frames are still being made (the caller looks again soon).
bool fill_frames_ahead(App& app);

}  // namespace quoril
