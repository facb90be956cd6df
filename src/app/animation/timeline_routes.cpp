// The timeline's routes: the rules every one of them follows, and the actions of navigation,
// the frame range, playback, the onion skin, the panel's view switches and the audio track. The
// frame commands and the key edits register beside them (timeline_frame_routes.cpp,
// timeline_key_routes.cpp).
#include "app/animation/timeline_host.h"

#include <algorithm>
#include <array>
#include <string>

#include "animation/frame_cels.h"
#include "animation/timeline_ops.h"
#include "animation/timeline_rules.h"
#include "app/animation/animation_export_host.h"
#include "app/animation/audio_player.h"
#include "app/animation/timeline_thumbnails.h"
#include "app/app.h"
#include "app/animation/playback.h"
#include "app/ui_access.h"
#include "app/live_document.h"
#include "app/animation/timeline_host_parts.h"
#include "edit/undo_history.h"
#include "ui/commands/dispatcher.h"
#include "ui/commands/localisation.h"
#include "ui/main_ui.h"
#include "ui/timeline/timeline_panel.h"
#include "ui/timeline/timeline_popups.h"

namespace quoril {

namespace {

// A row the panel shows or hides makes the panel as much taller or shorter, never below 120
// points; the height the user dragged the panel to is where it starts.
void change_timeline_height(AppCore& app, float row_height, bool turned_on) {
  if (MainUi* ui = ui_host_main_ui(app)) {
    const float base = ui->timeline_request.value_or(std::max(120.0f, ui->sizes.timeline));
    ui->timeline_request = std::max(base + (turned_on ? row_height : -row_height), 120.0f);
  }
  request_app_redraw(app);
}

float camera_track_row_height(const AppCore& app) {
  switch (app.settings.anim_thumb_size.value_or(AnimThumbSize::Medium)) {
    case AnimThumbSize::Small: return 30.0f;
    case AnimThumbSize::Large: return 66.0f;
    case AnimThumbSize::Medium: break;
  }
  return 42.0f;
}

constexpr float kGraphEditorHeight = 158.0f;
constexpr float kAudioRowHeight = 42.0f;  // the row's 40 points and the 2 between rows

}  // namespace

// While an animation export runs it steps the live timeline frame by frame: what would
// move the playhead or change the frames, their onion ghosts or the sound is ignored.
void add_timeline_route(AnimationPart& app, ActionRoutes& routes, ActionTag tag, ActionRoute route) {
  AnimationPart* a = &app;
  static constexpr std::array kHeldByExport{
      ActionTag::NewFrame,      ActionTag::InsertHeldFrame, ActionTag::GoToFrame,       ActionTag::ScrubToFrame,
      ActionTag::NextFrame,     ActionTag::PreviousFrame,   ActionTag::SelectFrameCel,  ActionTag::DeleteFrame,
      ActionTag::DuplicateFrame, ActionTag::CloneFrame,     ActionTag::MoveFrame,       ActionTag::CopyFrame,
      ActionTag::PasteFrame,    ActionTag::TogglePlayback,  ActionTag::ToggleOnionSkin, ActionTag::SetAudioStartFrame,
      ActionTag::SetAudioTrim,  ActionTag::SetAudioGain,    ActionTag::ToggleAudioMute, ActionTag::AddTransformKey,
      ActionTag::DeleteLayerKey, ActionTag::SetLayerKeyInterpolation, ActionTag::ClearTransformKeys,
      ActionTag::RetimeDrawings, ActionTag::SetLayerParent, ActionTag::MoveLayerKey, ActionTag::SetLayerPivot,
      ActionTag::SetLayerKeyValues, ActionTag::AddCameraKey, ActionTag::DeleteCameraKey, ActionTag::MoveCameraKey,
      ActionTag::SetCameraKeyInterpolation, ActionTag::SetCameraKeyValues, ActionTag::SetChannelKey,
      ActionTag::SetChannelKeyInterpolation, ActionTag::MoveChannelKey, ActionTag::DeleteChannelKey,
      ActionTag::SetHoldLength, ActionTag::MoveExposureKey, ActionTag::InsertBlankFrame,
      ActionTag::InsertLinkedFrameCopy, ActionTag::SetChannelValue, ActionTag::ExtendFrameRange,
      ActionTag::ResetOnionOffset, ActionTag::ReplaceAudio,
  };
  // The live key edits continue only into themselves (a graph key's drag also into its
  // move): every other action ends a run.
  static constexpr std::array kLiveKeyEdits{ActionTag::SetLayerKeyValues, ActionTag::SetLayerPivot,
                                            ActionTag::SetCameraKeyValues, ActionTag::SetChannelKey,
                                            ActionTag::MoveChannelKey};
  if (routes.has(tag)) return;
  if (std::find(kHeldByExport.begin(), kHeldByExport.end(), tag) != kHeldByExport.end()) {
    route = [a, inner = std::move(route)](AppAction&& action) {
      if (!animation_export_running(*a)) inner(std::move(action));
    };
  }
  if (std::find(kLiveKeyEdits.begin(), kLiveKeyEdits.end(), tag) == kLiveKeyEdits.end()) {
    route = [a, inner = std::move(route)](AppAction&& action) {
      timeline_state(*a).key_edit.reset();
      inner(std::move(action));
    };
  }
  routes.add(ActionOwner::Animation, tag, std::move(route));
}

std::uint32_t timeline_action_frame(DocumentsPart& app, const AppAction& action) {
  if (const auto* f = action.get<std::uint32_t>()) return *f;
  if (const auto* f = action.get<std::uint64_t>()) return static_cast<std::uint32_t>(std::min<std::uint64_t>(*f, kMaxTimelineFrames));
  return current_frame(app);
}

std::optional<std::uint64_t> timeline_layer_at(DocumentsPart& app, std::uint64_t index) {
  if (!timeline_active(app)) return std::nullopt;
  const auto& layers = app.live->content.layers_state.layers;
  if (index >= layers.size()) return std::nullopt;
  return layers[index].id;
}

void register_timeline_routes(App& app, ActionRoutes& routes) {
  App* a = &app;
  if (!app.playback) app.playback = make_app_playback(app);
  auto add = [&](ActionTag tag, ActionRoute route) { add_timeline_route(app, routes, tag, std::move(route)); };
  auto frame_of = [a](const AppAction& action) { return timeline_action_frame(*a, action); };
  // Stepping by hand plays the frame's sound (the scrub preference).
  auto step_to = [a](std::uint32_t frame) {
    if (!timeline_active(*a)) return;
    go_to_frame(*a, frame);
    scrub_playback_audio(*a, current_frame(*a));
  };
  add(ActionTag::GoToFrame, [step_to, frame_of](AppAction&& action) { step_to(frame_of(action)); });
  add(ActionTag::ScrubToFrame, [step_to, frame_of](AppAction&& action) { step_to(frame_of(action)); });
  add(ActionTag::NextFrame, [a, step_to](AppAction&&) { step_to(current_frame(*a) + 1); });
  add(ActionTag::PreviousFrame, [a, step_to](AppAction&&) {
    step_to(current_frame(*a) > 0 ? current_frame(*a) - 1 : 0);
  });
  add(ActionTag::TogglePlayback, [a](AppAction&&) { toggle_playback(*a); });
  add(ActionTag::StopPlayback, [a](AppAction&&) { stop_playback(*a); });
  add(ActionTag::SelectFrameCel, [a](AppAction&& action) {
    const auto* cell = action.get<payload::U64U32>();
    if (!cell || !timeline_active(*a)) return;
    DocumentLayers& layers = a->live->content.layers_state;
    if (cell->a < layers.layers.size() && cell->a != layers.active_layer) {
      select_single_layer(layers, cell->a);
      request_app_redraw(*a);
    }
    go_to_frame(*a, cell->b);
  });
  add(ActionTag::SelectFrameRange, [a](AppAction&& action) {
    auto& selection = timeline_state(*a).selection;
    if (const auto* r = action.get<payload::U64x2>()) {
      const auto lo = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::min(r->a, r->b), kMaxTimelineFrames));
      const auto hi = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::max(r->a, r->b), kMaxTimelineFrames));
      selection = std::pair{lo, hi};
    } else {
      selection.reset();
    }
    request_app_redraw(*a);
  });
  // A Shift-click's reach: the selection (or the current frame alone) grows to take in `frame`.
  add(ActionTag::ExtendFrameRange, [a, frame_of](AppAction&& action) {
    if (!timeline_active(*a) || a->live->content.timeline.frame_count == 0) return;
    const std::uint32_t last = a->live->content.timeline.frame_count - 1;
    const std::uint32_t frame = std::min(frame_of(action), last);
    auto& selection = timeline_state(*a).selection;
    const auto [lo, hi] = selection.value_or(std::pair{current_frame(*a), current_frame(*a)});
    selection = std::pair{std::min(lo, frame), std::max(hi, frame)};
    request_app_redraw(*a);
  });
  add(ActionTag::SetFrameTag, [a](AppAction&& action) {
    const auto* tag = action.get<payload::U64U8>();
    if (!tag || !timeline_active(*a) || tag->a >= a->live->content.timeline.frame_count) return;
    set_frame_tag(a->live->content.timeline, static_cast<std::uint32_t>(tag->a), tag->b);
    a->live->side_changes = true;
    request_app_redraw(*a);
  });
  // The playback / export range: a start past the end stays at the end, an end stays
  // between the start and the last frame.
  add(ActionTag::SetPlaybackStart, [a, frame_of](AppAction&& action) {
    if (!timeline_active(*a)) return;
    Timeline& t = a->live->content.timeline;
    const std::uint32_t last = t.frame_count - 1;
    const std::uint32_t end = t.loop_range && t.loop_range->second <= last ? t.loop_range->second : last;
    t.loop_range = std::pair{std::min(frame_of(action), end), end};
    a->live->side_changes = true;
    request_app_redraw(*a);
  });
  add(ActionTag::SetPlaybackEnd, [a, frame_of](AppAction&& action) {
    if (!timeline_active(*a)) return;
    Timeline& t = a->live->content.timeline;
    const std::uint32_t start = std::min(t.loop_range ? t.loop_range->first : 0, t.frame_count - 1);
    t.loop_range = std::pair{start, std::clamp(frame_of(action), start, t.frame_count - 1)};
    a->live->side_changes = true;
    request_app_redraw(*a);
  });
  add(ActionTag::SetFrameRate, [a](AppAction&& action) {
    const auto* rate = action.get<std::uint32_t>();
    if (!rate || !a->live) return;
    a->live->content.timeline.frame_rate = std::clamp(*rate, kMinFrameRate, kMaxFrameRate);
    a->live->side_changes = true;
  });
  add(ActionTag::SetLoopMode, [a](AppAction&& action) {
    const auto* mode = action.get<std::uint8_t>();
    if (!mode || !a->live || *mode > 2) return;
    a->live->content.timeline.playback_mode = static_cast<PlaybackMode>(*mode);
    a->live->side_changes = true;
    // Ping Pong cannot play the sound backwards: the audio follows the new mode.
    if (a->live->content.timeline.playing) start_playback_audio(*a);
  });
  add(ActionTag::ToggleOnionSkin, [a](AppAction&& action) {
    if (!a->live) return;
    OnionSettings& onion = a->live->content.timeline.onion;
    const auto* on = action.get<std::uint8_t>();
    onion.enabled = on ? *on != 0 : !onion.enabled;
    a->live->side_changes = true;
    a->canvas_needs_composite = true;
    request_app_redraw(*a);
  });
  // The onion settings and markers: changed through the model's rules, then held as the
  // loader would keep them, the canvas composited again.
  auto onion_edit = [a](auto&& change) {
    if (!a->live) return;
    Timeline& t = a->live->content.timeline;
    change(t);
    sanitize_onion_settings(t.onion);
    sanitize_onion_markers(t.onion_markers);
    a->live->side_changes = true;
    a->canvas_needs_composite = true;
    request_app_redraw(*a);
  };
  auto onion_count = [onion_edit](bool before) {
    return [onion_edit, before](AppAction&& action) {
      const auto* n = action.get<std::uint32_t>();
      if (!n) return;
      onion_edit([&](Timeline& t) {
        set_onion_frames(t.onion, before ? *n : t.onion.frames_before, before ? t.onion.frames_after : *n);
      });
    };
  };
  add(ActionTag::SetOnionBefore, onion_count(true));
  add(ActionTag::SetOnionAfter, onion_count(false));
  add(ActionTag::SetOnionOpacity, [onion_edit](AppAction&& action) {
    if (const auto* v = action.get<float>()) onion_edit([&](Timeline& t) { set_onion_opacity(t.onion, *v); });
  });
  auto onion_tint = [onion_edit](std::array<float, 3> OnionSettings::*field) {
    return [onion_edit, field](AppAction&& action) {
      const auto* record = action.get<RecordPayload>();
      const auto* tint = record ? record->get<std::array<float, 3>>() : nullptr;
      if (tint) onion_edit([&](Timeline& t) { t.onion.*field = *tint; });
    };
  };
  add(ActionTag::SetOnionTintBefore, onion_tint(&OnionSettings::tint_before));
  add(ActionTag::SetOnionTintAfter, onion_tint(&OnionSettings::tint_after));
  // A marker the full list refused says so; removing one says nothing.
  auto marker_list_full = [a]() {
    show_status(*a, std::string(tr("tl_onion.markers_full_title")),
                tr_args("tl_onion.markers_full", {{"count", std::to_string(kMaxOnionMarkers)}}), true);
  };
  add(ActionTag::PinOnionFrame, [a, onion_edit, marker_list_full](AppAction&& action) {
    const auto* frame = action.get<std::uint32_t>();
    if (!frame || !a->live || *frame >= a->live->content.timeline.frame_count) return;
    bool refused = false;
    onion_edit([&](Timeline& t) {
      const bool pinned = toggle_pinned_marker(t, *frame);
      const bool listed = std::any_of(t.onion_markers.begin(), t.onion_markers.end(), [&](const OnionMarker& m) {
        return m.kind == OnionMarkerKind::Pinned && m.value == static_cast<std::int64_t>(*frame);
      });
      refused = !pinned && !listed && t.onion_markers.size() >= kMaxOnionMarkers;
    });
    if (refused) marker_list_full();
  });
  add(ActionTag::GhostPreviousKey, [a, onion_edit, marker_list_full](AppAction&&) {
    if (!a->live) return;
    bool refused = false;
    onion_edit([&](Timeline& t) {
      // Only a ghost the full list could not take is refused; taking it off says nothing.
      const auto is_ghost = [](const OnionMarker& m) { return m.kind == OnionMarkerKind::PreviousKey; };
      const bool had = std::any_of(t.onion_markers.begin(), t.onion_markers.end(), is_ghost);
      refused = !toggle_previous_key_marker(t) && !had;
    });
    if (refused) marker_list_full();
  });
  add(ActionTag::AddOnionMarker, [a, onion_edit](AppAction&& action) {
    const auto* offset = action.get<std::int32_t>();
    if (!offset || !a->live) return;
    if (!add_offset_marker(a->live->content.timeline, *offset)) {
      show_status(*a, std::string(tr("tl_onion.offset_refused_title")), std::string(tr("tl_onion.offset_refused")), true);
      return;
    }
    onion_edit([](Timeline&) {});
  });
  add(ActionTag::SetOnionMarkerOpacity, [onion_edit](AppAction&& action) {
    const auto* p = action.get<payload::U32F32>();
    if (!p) return;
    onion_edit([&](Timeline& t) { set_onion_marker_opacity(t, p->a, p->b); });
  });
  add(ActionTag::RemoveOnionMarker, [onion_edit](AppAction&& action) {
    const auto* slot = action.get<std::uint32_t>();
    if (!slot) return;
    onion_edit([&](Timeline& t) { remove_onion_marker(t, *slot); });
  });

  add(ActionTag::SetPlaybackPolicy, [a](AppAction&& action) {
    const auto* p = action.get<std::uint8_t>();
    if (!p || *p > 1) return;
    const PlaybackPolicy policy = *p == 1 ? PlaybackPolicy::EveryFrame : PlaybackPolicy::RealTime;
    if (a->settings.playback_policy.value_or(PlaybackPolicy::RealTime) == policy) return;
    stop_playback_audio(*a);
    a->settings.playback_policy = policy;
    // The clock starts again under the new policy. The kept pictures stay: both policies show
    // the same whole frames, and making them again is the wait the cache is there to spare.
    a->last_step_at.reset();
    if (a->live && a->live->content.timeline.playing) start_playback_audio(*a);
    (void)a->asks.capture_settings_from_app(*a);  // quietly: a failed save keeps the policy for this session
    request_app_redraw(*a);
  });
  add(ActionTag::ToggleFramePaper, [a](AppAction&&) {
    if (!timeline_active(*a) || !bottom_layer_is_paper(a->live->content.layers_state)) return;
    run_timeline_action(*a, make_action<ActionTag::ToggleLayerVisibility>(std::uint64_t{0}));
  });

  // ---- the panel's view switches: no undo step, the document stays as saved
  add(ActionTag::ToggleCameraView, [a](AppAction&&) {
    if (!a->live) return;
    TimelineHostState& s = timeline_state(*a);
    s.camera_view = !s.camera_view;
    request_app_redraw(*a);
  });
  add(ActionTag::ToggleCameraTrack, [a](AppAction&&) {
    if (!a->live) return;
    TimelineHostState& s = timeline_state(*a);
    s.camera_track = !s.camera_track;
    change_timeline_height(*a, camera_track_row_height(*a), s.camera_track);
  });
  add(ActionTag::ToggleGraphEditor, [a](AppAction&&) {
    if (!a->live) return;
    TimelineHostState& s = timeline_state(*a);
    s.graph_shown = !s.graph_shown;
    change_timeline_height(*a, kGraphEditorHeight, s.graph_shown);
  });
  // Shift and Trace: each side's ghosts placed anew; the drawings and the file stay as they are.
  auto set_ghost_shift = [a](std::size_t index, GhostShift shift) {
    TimelineHostState& s = timeline_state(*a);
    if (s.ghost_shift[index] == shift) return;
    s.ghost_shift[index] = shift;
    a->canvas_needs_composite = true;
    request_app_redraw(*a);
  };
  add(ActionTag::SetGhostShift, [set_ghost_shift](AppAction&& action) {
    const auto* request = timeline_request<GhostShiftRequest>(action);
    if (!request) return;
    const auto [x, y, rotation, scale] = request->shift;
    const GhostTransform held = clamp_ghost_transform(x, y, rotation, scale);
    set_ghost_shift(request->side == 1 ? 0 : 1, GhostShift{held.x, held.y, held.rotation, held.scale});
  });
  add(ActionTag::ResetAllOnionOffsets, [set_ghost_shift](AppAction&&) {
    set_ghost_shift(0, kNoGhostShift);
    set_ghost_shift(1, kNoGhostShift);
  });
  // One side's ghosts back in place: 1 those before the current frame, 0 those after.
  add(ActionTag::ResetOnionOffset, [set_ghost_shift](AppAction&& action) {
    if (const auto* side = action.get<std::uint8_t>(); side && *side <= 1) set_ghost_shift(*side == 1 ? 0 : 1, kNoGhostShift);
  });
  // The grid's zoom, 1 for columns of the base width, held to what the zoom buttons reach.
  add(ActionTag::SetTimelineZoom, [a](AppAction&& action) {
    const auto* zoom = action.get<float>();
    if (!zoom) return;
    timeline_state(*a).panel.column_width = clamp_timeline_zoom(*zoom) * kBaseColumnWidth;
    request_app_redraw(*a);
  });
  add(ActionTag::ToggleFilmstrip, [a](AppAction&&) {
    if (!timeline_active(*a)) return;
    TimelineThumbnails& thumbs = timeline_state(*a).thumbs;
    thumbs.filmstrip_shown = !thumbs.filmstrip_shown;
    // Off, its pictures go; on, they are made again from the first frame.
    clear_timeline_thumbnails(thumbs, true);
    thumbs.frames_reset = thumbs.filmstrip_shown;
    const auto size = static_cast<std::uint8_t>(a->settings.anim_thumb_size.value_or(AnimThumbSize::Medium));
    change_timeline_height(*a, timeline_filmstrip_height(size) + 2, thumbs.filmstrip_shown);
  });
  add(ActionTag::ToggleAudioRow, [a](AppAction&&) {
    if (!a->live || !a->live->content.timeline.audio) return;
    TimelineHostState& s = timeline_state(*a);
    s.audio_row_shown = !s.audio_row_shown;
    change_timeline_height(*a, kAudioRowHeight, s.audio_row_shown);
  });
  add(ActionTag::SelectGraphChannel, [a](AppAction&& action) {
    const auto* channel = action.get<std::uint8_t>();
    if (!channel) return;
    TimelineHostState& s = timeline_state(*a);
    s.graph_channel = *channel;
    s.camera_lanes = *channel >= 6 && *channel <= 9;  // the camera's four channels
    request_app_redraw(*a);
  });

  // ---- the audio track: a drag or a run of typed values is one undo step
  auto audio_edit = [a](auto&& change) {
    if (!timeline_active(*a) || !a->live->content.timeline.audio) return;
    LoadedDocument& doc = a->live->content;
    TimelineHostState& s = timeline_state(*a);
    const std::uint64_t tab = a->active_tab < a->tabs.size() ? a->tabs[a->active_tab].id : 0;
    const bool running = s.audio_edit && doc.undo_history && s.audio_edit->first == tab &&
                         s.audio_edit->second == doc.undo_history->change_counter;
    if (running) {
      change(doc.timeline);
      a->live->side_changes = true;
      request_app_redraw(*a);
      return;
    }
    const std::uint64_t before = doc.undo_history ? doc.undo_history->change_counter : 0;
    if (run_frame_command(*a, [&](Timeline& t, DocumentLayers&, bool) { change(t); }, WhilePlaying::KeepPlaying))
      mark_sound_step(*a, before);
    if (doc.undo_history) s.audio_edit = std::pair{tab, doc.undo_history->change_counter};
  };
  add(ActionTag::SetAudioStartFrame, [audio_edit](AppAction&& action) {
    if (const auto* f = action.get<std::int32_t>())
      audio_edit([&](Timeline& t) { set_audio_start_frame(t, *f); });
  });
  add(ActionTag::SetAudioTrim, [audio_edit](AppAction&& action) {
    const auto* record = action.get<RecordPayload>();
    const auto* trims = record ? record->get<std::array<float, 2>>() : nullptr;
    if (trims) audio_edit([&](Timeline& t) { set_audio_trims(t, (*trims)[0], (*trims)[1]); });
  });
  add(ActionTag::SetAudioGain, [audio_edit](AppAction&& action) {
    if (const auto* g = action.get<float>()) audio_edit([&](Timeline& t) { set_audio_gain(t, *g); });
  });
  add(ActionTag::ToggleAudioMute, [a, audio_edit](AppAction&& action) {
    const auto* muted = action.get<std::uint8_t>();
    if (!muted) return;
    timeline_state(*a).audio_edit.reset();  // a click of its own
    audio_edit([&](Timeline& t) { set_audio_muted(t, *muted != 0); });
    timeline_state(*a).audio_edit.reset();
  });
  add(ActionTag::SetAudioScrub, [a](AppAction&& action) {
    const auto* on = action.get<std::uint8_t>();
    if (!on || a->settings.audio_scrub.value_or(true) == (*on != 0)) return;
    a->settings.audio_scrub = *on != 0;
    (void)a->asks.capture_settings_from_app(*a);
    request_app_redraw(*a);
  });
  add(ActionTag::EndAnimationEdit, [a](AppAction&&) { timeline_state(*a).audio_edit.reset(); });

  register_timeline_frame_routes(app, routes);
  register_timeline_key_routes(app, routes);
}

}  // namespace quoril
