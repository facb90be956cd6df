// Frame navigation, the transport keys and playback over the frame pacer: the playhead's
// steps, the playback clock and its rate meter, and the repaint the next frame is due at.
#include "app/animation/timeline_host.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <utility>

#include "animation/frame_cels.h"
#include "animation/timeline_ops.h"
#include "app/animation/animation_host.h"
#include "app/animation/animation_export_host.h"
#include "app/animation/audio_player.h"
#include "app/animation/frame_cache.h"
#include "app/animation/timeline_thumbnails.h"
#include "app/app.h"
#include "app/canvas/canvas_view_input.h"
#include "app/effects/adjustment_keys.h"
#include "app/animation/playback.h"
#include "app/live_document.h"
#include "app/animation/timeline_host_parts.h"
#include "tiles/tile_store.h"

namespace quoril {

namespace {

// ============================================================================ playback host

class AppPlayback final : public PlaybackHost {
 public:
  explicit AppPlayback(App& app) : app_(app) {}
  bool playback_allowed() override { return timeline_active(app_) && !app_.home_visible; }
  bool playing() override { return app_.live && app_.live->content.timeline.playing; }
  std::uint32_t frame_rate() override { return app_.live ? app_.live->content.timeline.frame_rate : 12; }
  std::int64_t current_frame() override { return passed_ ? *passed_ : quoril::current_frame(app_); }
  std::optional<PlaybackPolicy> policy() override { return app_.settings.playback_policy; }
  std::optional<std::int64_t> next_playback_frame() override {
    if (!app_.live) return std::nullopt;
    Timeline& t = app_.live->content.timeline;
    // From the frame passed: the timeline's own current frame stays the one its layers hold
    // until a frame is shown.
    const std::uint32_t shown = t.current_frame;
    if (passed_) t.current_frame = *passed_;
    const auto next = quoril::next_playback_frame(t);
    t.current_frame = shown;
    if (!next) return std::nullopt;
    return *next;
  }
  bool ping_pong() override {
    return app_.live && app_.live->content.timeline.playback_mode == PlaybackMode::PingPong;
  }
  void go_to_frame(std::int64_t frame) override {
    ++timeline_state(app_).steps;
    passed_.reset();
    quoril::go_to_frame(app_, clamped(frame));
  }
  void pass_frame(std::int64_t frame) override {
    ++timeline_state(app_).steps;
    passed_ = clamped(frame);
  }
  void show_passed_frame() override {
    if (const auto frame = std::exchange(passed_, std::nullopt)) quoril::go_to_frame(app_, *frame);
  }
  void stop_playback() override { quoril::stop_playback(app_); }
  void resync_playback_audio(std::int64_t) override { start_playback_audio(app_); }
  std::optional<AudioClock> audio_clock() override { return playback_audio_clock(app_); }
  void seek_audio(double position) override { seek_playback_audio(app_, position); }
  void stop_audio() override { stop_playback_audio(app_); }

 private:
  static std::uint32_t clamped(std::int64_t frame) {
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(frame, 0, kMaxTimelineFrames));
  }
  App& app_;
  std::optional<std::uint32_t> passed_;  // the frame the playhead passed, not yet shown
};

// Counts the frames shown while playing: steps the clock took between two shown frames
// beyond the first were never on screen.
void meter_shown_frame(AnimationPart& app) {
  TimelineHostState& s = timeline_state(app);
  // A frame whose picture playback still waits for is not on the screen yet.
  if (s.steps == s.steps_seen || s.frame_cache.awaited) return;
  const auto now = std::chrono::steady_clock::now();
  s.dropped += static_cast<std::uint32_t>(std::min<std::uint64_t>(s.steps - s.steps_seen - 1, 1000));
  s.steps_seen = s.steps;
  s.shown_at.push_back(now);
  while (!s.shown_at.empty() && now - s.shown_at.front() > std::chrono::seconds(1)) s.shown_at.pop_front();
}

// The canvas tiles where some layer shows another tile than before; none when the whole
// canvas must be composited again (the layer list changed, or ghosts and keyed layers move
// with the frame).
std::optional<std::vector<std::uint64_t>> changed_canvas_tiles(const LayerTileIds& before, const DocumentLayers& doc,
                                                               const Timeline& t) {
  const bool ghosts = t.onion.enabled && !t.playing;
  const bool keyed = std::any_of(t.transform_tracks.begin(), t.transform_tracks.end(),
                                 [&](const auto& track) { return keyed_track_for_layer(t, track.first) != nullptr; });
  if (ghosts || keyed || before.size() != doc.layers.size()) return std::nullopt;
  return changed_cells(before, doc);
}

constexpr std::chrono::nanoseconds kFramesAheadPoll = std::chrono::milliseconds(50);
constexpr std::chrono::nanoseconds kAwaitedFramePoll = std::chrono::milliseconds(4);

}  // namespace

std::unique_ptr<PlaybackHost> make_app_playback(App& app) { return std::make_unique<AppPlayback>(app); }

// ============================================================================ navigation

void go_to_frame(App& app, std::uint32_t frame) {
  if (!app.live) return;
  LoadedDocument& doc = app.live->content;
  Timeline& t = doc.timeline;
  const std::uint32_t target = std::min(frame, t.frame_count > 0 ? t.frame_count - 1 : 0);
  if (target == t.current_frame) return;
  settle_canvas_paint(app);
  if (app.store && tile_store_fault(*app.store)) return;  // the frame stays
  const auto before = layer_tile_ids(doc.layers_state);
  store_frame(doc);
  t.current_frame = target;
  load_frame_into_layers(t, doc.layers_state);
  // A frame kept before comes back as it was composited (or, playing in real time, comes
  // from the workers making it).
  if (show_frame_from_cache(app, target)) {
    refresh_after_frame_change(app, std::vector<std::uint64_t>{});
    return;
  }
  // Only the canvas tiles whose drawings differ between the two frames are composited again.
  const auto changed = changed_canvas_tiles(before, doc.layers_state, t);
  refresh_after_frame_change(app, changed);
  if (changed) note_played_step_marked(app);
}

namespace {

// The window's threads raised while the document shown plays, put back once it does not
// (stopped, its end reached, another tab or document shown).
void follow_playback_priority(AnimationPart& app) {
  std::unique_ptr<RaisedWindowThreads>& held = timeline_state(app).raised_priority;
  const bool playing = app.live && app.live->content.timeline.playing;
  // Tried once a playback: a refusal stands until the next.
  if (playing && !held) held = std::make_unique<RaisedWindowThreads>(raise_window_threads());
  else if (!playing) held.reset();
}

}  // namespace

void toggle_playback(App& app) {
  if (!app.live) return;
  Timeline& t = app.live->content.timeline;
  if (t.playing) return stop_playback(app);
  if (!timeline_active(app) || t.frame_count < 2) return;
  settle_canvas_paint(app);
  const auto [first, last] = playback_range(t);
  if (t.current_frame < first || t.current_frame > last) go_to_frame(app, first);
  t.playing = true;
  t.pingpong_direction = 1;
  app.last_step_at.reset();
  TimelineHostState& s = timeline_state(app);
  s.shown_at.clear();
  s.dropped = 0;
  s.steps_seen = s.steps;
  // The onion ghosts leave while playing; without them the canvas stays as it is (composited
  // again whole, the first played frame would come late and the next one be dropped).
  if (t.onion.enabled) app.canvas_needs_composite = true;
  // Before the sound starts: an audio thread opened now takes the raised value.
  follow_playback_priority(app);
  start_playback_audio(app);
  request_app_redraw(app);
}

void stop_playback(AnimationPart& app) {
  if (!app.live) return;
  Timeline& t = app.live->content.timeline;
  if (!t.playing) return;
  t.playing = false;
  stop_playback_audio(app);
  follow_playback_priority(app);
  app.last_step_at.reset();
  if (t.onion.enabled) app.canvas_needs_composite = true;  // the onion ghosts come back
  request_app_redraw(app);
}

void reset_playback_state(AnimationPart& app) {
  if (app.live && app.live->content.timeline.playing) {
    app.live->content.timeline.playing = false;
    stop_playback_audio(app);
  }
  follow_playback_priority(app);
  app.last_step_at.reset();
  TimelineHostState& s = timeline_state(app);
  std::deque<Instant>().swap(s.shown_at);  // its storage goes too
  s.steps = s.steps_seen = 0;
  s.dropped = 0;
  clear_frame_cache(s.frame_cache);  // its pictures are of the document leaving
  // So is the last export's outcome line ("Export canceled"): the next document's timeline
  // bar does not show it.
  if (!animation_export_running(app)) animation_host(app).export_status.clear();
}

bool handle_timeline_key(App& app, std::string_view code) {
  if (!timeline_active(app)) return false;
  // Through the dispatcher, like every action: queued paint input lands on the frame it was
  // drawn on before the frame changes, and nothing steps mid-stroke.
  const Timeline& t = app.live->content.timeline;
  if (code == "Comma") run_timeline_action(app, make_action<ActionTag::PreviousFrame>());
  else if (code == "Period") run_timeline_action(app, make_action<ActionTag::NextFrame>());
  else if (code == "Home") run_timeline_action(app, AppAction{ActionTag::GoToFrame, std::uint32_t{0}});
  else if (code == "End") run_timeline_action(app, AppAction{ActionTag::GoToFrame, t.frame_count > 0 ? t.frame_count - 1 : 0});
  else if (code == "Enter" || code == "NumpadEnter") run_timeline_action(app, make_action<ActionTag::TogglePlayback>());
  else return false;
  return true;
}

bool extend_frame_selection(App& app, std::string_view code) {
  if (code != "Comma" && code != "Period") return false;
  if (!timeline_active(app) || app.live->content.timeline.frame_count < 2) return false;
  const std::uint32_t current = current_frame(app);
  std::optional<std::pair<std::uint32_t, std::uint32_t>>& selection = timeline_state(app).selection;
  // The end the playhead is not on stays put; a playhead inside or outside the selection
  // starts a new one from where it stands.
  std::uint32_t anchor = current;
  if (selection && selection->first < selection->second) {
    if (current == selection->second) anchor = selection->first;
    else if (current == selection->first) anchor = selection->second;
  }
  const std::uint32_t last = app.live->content.timeline.frame_count - 1;
  const std::uint32_t target = code == "Period" ? std::min(last, current + 1) : current > 0 ? current - 1 : 0;
  if (target != current) run_timeline_action(app, AppAction{ActionTag::GoToFrame, target});
  // The step goes through the dispatcher, which may hold it (an export running): the
  // selection follows the frame the playhead is on.
  const std::uint32_t reached = current_frame(app);
  timeline_state(app).selection = std::pair{std::min(reached, anchor), std::max(reached, anchor)};
  request_app_redraw(app);
  return true;
}

// ============================================================================ playback timing

namespace {

// While it lives, the App's redraw requests are dropped; they are taken again as it goes,
// however the scope ends.
class RedrawsHeld {
 public:
  explicit RedrawsHeld(App& app) : app_(app), ask_(std::exchange(app.request_redraw, {})) {}
  RedrawsHeld(const RedrawsHeld&) = delete;
  RedrawsHeld& operator=(const RedrawsHeld&) = delete;
  ~RedrawsHeld() { app_.request_redraw = std::move(ask_); }

 private:
  App& app_;
  std::function<void()> ask_;
};

}  // namespace

namespace {

// The trace while playback runs; none without QUORIL_PLAYBACK_TRACE.
PlaybackTrace* playing_trace(AnimationPart& app) {
  if (!app.live || !app.live->content.timeline.playing) return nullptr;
  TimelineHostState& s = timeline_state(app);
  if (!s.trace_looked) {
    s.trace_looked = true;
    s.trace = open_playback_trace();
  }
  return s.trace.get();
}

// When the playback's clock reached the frame it now shows.
std::optional<Instant> step_due(App& app, Instant now) {
  const auto audio = playback_audio_clock(app);
  if (!audio) return app.last_step_at;
  const double at = audio_position_of_frame(app.live->content.timeline.frame_rate, audio->sample_rate,
                                            audio->start_offset, current_frame(app), audio->start_frame);
  const double behind = (audio->played_samples - at) / std::max<std::uint32_t>(audio->sample_rate, 1);
  return now - std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(behind));
}

}  // namespace

void note_playback_presented(App& app, Instant drawn, Instant presented) {
  PlaybackTrace* trace = playing_trace(app);
  if (!trace || !trace->woke) return;
  const FrameCache& cache = timeline_state(app).frame_cache;
  const bool restored = cache.restored != trace->restored_before;
  if (cache.awaited) trace->source = 'w';
  else if (trace->steps > 0) trace->source = restored ? 'k' : 'c';
  else if (trace->awaiting_before && restored) trace->source = 'a';
  trace->drawn = drawn;
  write_trace_line(*trace, presented);
}

void step_playback_for_frame(App& app, Instant now) {
  follow_playback_priority(app);
  if (!app.playback) return;
  const std::int64_t shown = app.playback->current_frame();
  PlaybackTrace* trace = playing_trace(app);
  const std::uint64_t steps_before = timeline_state(app).steps;
  if (trace) {
    write_trace_line(*trace, std::nullopt);  // the redraw before sent the window nothing
    trace->woke = now;
    trace->asked = std::exchange(trace->next_asked, std::nullopt);
    trace->asking = std::exchange(trace->next_asking, std::nullopt);
    trace->awaiting_before = timeline_state(app).frame_cache.awaited.has_value();
    trace->restored_before = timeline_state(app).frame_cache.restored;
  }
  bool moved = false;
  {
    // The frame being built draws the step: the redraw each of its changes asks for is that
    // frame, not one more after it. Asked for, it came at once and drew the whole window
    // again for nothing, doubling what each played frame costs the main thread and the
    // renderer.
    const RedrawsHeld held(app);
    advance_playback(*app.playback, app.last_step_at, now);
    moved = app.playback->current_frame() != shown;
    // Keyed adjustment layers follow the frame the playback moved to.
    if (moved) apply_adjustment_keys_at_frame(app);
  }
  if (trace && moved) {
    trace->frame = current_frame(app);
    trace->steps = std::uint32_t(std::min<std::uint64_t>(timeline_state(app).steps - steps_before, 1000));
    trace->due = step_due(app, now);
  }
  // A frame whose picture the workers are still making is looked for again right after.
  if (moved && timeline_state(app).frame_cache.awaited) request_app_redraw(app);
}

std::optional<std::chrono::nanoseconds> timeline_repaint_delay(App& app) {
  if (!timeline_active(app)) return std::nullopt;
  if (!app.live->content.timeline.playing) {
    // Pictures still to make come in the background, a few at each refresh; the frames a
    // step reaches are looked for again soon while they are being made.
    std::optional<std::chrono::nanoseconds> due =
        app.timeline ? timeline_thumbnails_due(app.timeline->thumbs, app.live->content.timeline.frame_count,
                                               std::chrono::steady_clock::now())
                     : std::nullopt;
    // The frame a step waits for is looked for sooner: it is on the canvas as soon as it comes.
    const auto poll = timeline_state(app).frame_cache.awaited ? kAwaitedFramePoll : kFramesAheadPoll;
    if (fill_frames_ahead(app)) due = std::min(due.value_or(poll), poll);
    return due;
  }
  meter_shown_frame(app);
  fill_frames_ahead(app);
  // The next redraw comes when the next frame is due, not a whole interval after this one.
  const std::uint32_t rate = app.live->content.timeline.frame_rate;
  const auto now = std::chrono::steady_clock::now();
  const auto audio = playback_audio_clock(app);
  const std::chrono::nanoseconds delay =
      audio ? audio_clock_repaint_delay(rate, audio->played_samples, audio->sample_rate, audio->start_offset,
                                        audio->start_frame, current_frame(app))
            : time_clock_repaint_delay(app.last_step_at, now, rate);
  if (PlaybackTrace* trace = playing_trace(app)) {
    trace->next_asked = now + delay;
    trace->next_asking = now;
  }
  return delay;
}

}  // namespace quoril
