// The App's side of the animation timeline: the frame commands (each one undo step, run as
// one transaction: the current frame's drawings go back into their cels, the whole timeline
// is copied into the undo history, the change is made, the current frame's cels come out into
// the layers again), frame navigation, playback over the frame pacer, the onion-skin inputs
// of the canvas composite, the undo steps that swap the timeline, and the timeline panel in
// Animation mode. Its pieces in this folder: timeline_host.cpp (the state and the transaction),
// timeline_navigation.cpp, timeline_held_frames.cpp, timeline_panel_view.cpp and the routes
// (timeline_routes.cpp, timeline_frame_routes.cpp, timeline_key_routes.cpp).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/app_parts.h"
#include "animation/channel_eval.h"
#include "ui/commands/app_action.h"
#include "ui/commands/key_chord.h"
#include "ui/gui/ui_rect.h"

namespace quoril {

struct App;
struct LoadedDocument;
class ActionRoutes;
struct AnimationInputs;
struct Timeline;
struct LiveLayerEdit;
struct UndoEntry;
struct AudioTrack;
struct TimelineThumbnails;
struct FrameCache;

// What the timeline keeps between frames besides the document: the frame range selection,
// the composite's animation inputs and the playback rate meter.
struct TimelineHostState;

// The live document is in Animation mode.
bool timeline_active(DocumentsPart& app);

// Makes the frame current (clamped to the timeline): the leaving frame's drawings go into
// their cels, the arriving frame's into the layers. Nothing happens for the current frame.
void go_to_frame(App& app, std::uint32_t frame);
void toggle_playback(App& app);
void stop_playback(AnimationPart& app);
// Before the live document leaves the window (its tab suspended or closed): its playback
// stops, its sound with it, and the clock and the rate meter forget it, so the next
// document starts from rest and this one comes back stopped.
void reset_playback_state(AnimationPart& app);
// Comma, Period, Home, End and Enter without modifiers, in Animation mode.
bool handle_timeline_key(App& app, std::string_view key_code);
// Comma and Period with Shift or Alt held (the caller checks that neither Control nor
// Command is): the playhead steps and the frame selection grows or shrinks with it, from
// the selection's far end (or the frame stepped from). Animation mode with two frames or more.
bool extend_frame_selection(App& app, std::string_view key_code);

// Before a stroke starts on the active layer: on a held frame the layer first gets a drawing
// of its own from this frame on (a copy of the held one or blank, by preference), one undo
// step. False when that failed (the notice is shown): the stroke does not start.
bool begin_frame_drawing(AnimationPart& app);
// Before an undo: when the last step is a stroke that started a new drawing on a held frame
// (and nothing was recorded after it), the stroke's step goes, so that the one undo of the
// new drawing takes back the drawing and the stroke on it.
void fold_held_frame_stroke(AnimationPart& app);

FrameEditPrep prepare_frame_edit(AnimationPart& app, std::span<const std::uint64_t> layer_ids);
// The same before a live session's result is recorded (Transform, Mesh Warp, Liquefy,
// Colorize): the layer's tiles already hold the result, so the held drawing is given the
// session's original cells while the frame is split, and the result stays on this frame.
FrameEditPrep prepare_live_frame_edit(AnimationPart& app, const LiveLayerEdit& edit);
// The same for several sessions' layers at once: all of them are split, or (refused) none.
FrameEditPrep prepare_live_frame_edits(AnimationPart& app, std::span<const LiveLayerEdit* const> edits);

// The animation state the canvas composite and the animation export read (onion skin,
// keyed opacity, keyed layer placements), or null when the live document does not animate.
const AnimationInputs* timeline_composite_inputs(AnimationPart& app);
// The same inputs for a timeline on a canvas of the size; the placements read `t` while
// they are used, so it must outlive them.
void fill_animation_inputs(AnimationInputs& in, const Timeline& t, std::uint32_t width, std::uint32_t height);
// The camera the canvas is seen through: while the camera view is switched on or the
// animation plays, the camera holds a key and no stroke is being drawn.
std::optional<CameraSample> canvas_camera_view(AnimationPart& app);
// Over the canvas in the camera view: what lies outside the camera's frame, dimmed.
void draw_camera_view_overlay(AnimationPart& app, const UiRect& canvas);
// While playing: the delay until the next frame is due.
std::optional<std::chrono::nanoseconds> timeline_repaint_delay(App& app);
// At the start of a window frame: the playback's steps due at `now`, which that frame draws.
void step_playback_for_frame(App& app, Instant now);
// The window was sent a frame (drawn: when its drawing was done): QUORIL_PLAYBACK_TRACE's line
// of a played redraw (see playback_trace.h).
void note_playback_presented(App& app, Instant drawn, Instant presented);

// Around one undo or redo step of the live document: `before` goes to the frame the entry
// was recorded on and, for a timeline snapshot, stores the current frame's drawings into
// their cels (true: the step swaps the timeline); `after` loads the frame again.
bool timeline_before_undo_step(App& app, const UndoEntry& entry);
void timeline_after_undo_step(AnimationPart& app, bool swapped);

// The cel and filmstrip pictures the timeline panel shows (made while the panel draws).
TimelineThumbnails& timeline_thumbnails(AnimationPart& app);
// The composited frames "Every frame" playback keeps (app/animation/frame_cache.h).
FrameCache& timeline_frame_cache(AnimationPart& app);

// The timeline panel, in its region at the bottom of the window in Animation mode.
void timeline_panel_body(App& app, const UiRect& area, std::vector<AppAction>& actions);

// Gives the timeline its audio track (none removes it), one undo step. False when the undo
// snapshot could not be taken: nothing changed, and the notice was shown (the given one in
// place of the transaction's own when both texts are given).
bool set_timeline_audio(AnimationPart& app, std::optional<AudioTrack> track, const std::string* failure_title = nullptr,
                        const std::string* failure_body = nullptr);

// The animation actions: navigation, playback and the frame commands.
void register_timeline_routes(App& app, ActionRoutes& routes);

}  // namespace quoril
