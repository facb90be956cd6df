// The frame commands (new, inserted, duplicated, linked, deleted, copied, pasted and moved
// frames) and the drawings' timing (retiming, hold lengths, a drawing moved to another frame):
// each one undo step through the frame-command transaction.
#include "app/animation/timeline_host.h"

#include <algorithm>
#include <optional>
#include <string>

#include "animation/frame_cels.h"
#include "animation/retiming.h"
#include "animation/timeline_ops.h"
#include "animation/timeline_rules.h"
#include "app/app.h"
#include "app/canvas/canvas_view_input.h"
#include "app/live_document.h"
#include "app/animation/timeline_host_parts.h"
#include "canvas/tile_readback.h"
#include "tiles/tile_store.h"
#include "ui/commands/error_text.h"
#include "ui/commands/localisation.h"
#include "ui/timeline/timeline_popups.h"

namespace quoril {

namespace {

// Frames copied at another canvas size cover other tiles: they are not pasted, and the user is
// told why.
void show_paste_size_refused(DocumentsPart& app) {
  // The size put in the notice is the open document's, not the size of the canvas the frames were
  // copied from.
  const LoadedDocument& doc = app.live->content;
  show_notice(app, std::string(tr("tl_notice.paste_size_title")),
              tr_args("tl_notice.paste_size", {{"width", std::to_string(doc.width)}, {"height", std::to_string(doc.height)}}));
}

void show_frame_limit(AppCore& app) {
  show_notice(app, std::string(tr("tl_keys.frame_limit_title")),
              tr_args("tl_notice.frame_limit", {{"limit", std::to_string(kMaxTimelineFrames)}}));
}

// The frame range a menu command opened on `frame` acts on: the selection when it holds
// the frame, else the frame alone.
std::pair<std::uint32_t, std::uint32_t> range_at(AnimationPart& app, std::uint32_t frame) {
  // Both ends are inclusive. With frames 3 to 7 selected, a command on frame 5 acts on 3 to 7,
  // while one on frame 9 acts on 9 alone and leaves the selection as it is.
  const auto& s = timeline_state(app).selection;
  if (s && s->first <= frame && frame <= s->second) return *s;
  return {frame, frame};
}

}  // namespace

// The routes run after this function has returned, so they hold the App by pointer and keep their
// own copies of the small helpers. The App must outlive the routes registered here. Only `add`
// captures by reference, as it is used during registration alone.
void register_timeline_frame_routes(App& app, ActionRoutes& routes) {
  App* a = &app;
  auto add = [&](ActionTag tag, ActionRoute route) { add_timeline_route(app, routes, tag, std::move(route)); };
  auto frame_of = [a](const AppAction& action) { return timeline_action_frame(*a, action); };
  auto layer_at = [a](std::uint64_t index) { return timeline_layer_at(*a, index); };

  // A blank frame after the current one; an inserted one after the frame it names (the
  // current one without a payload), the playhead going there first.
  auto new_frame = [a](std::optional<std::uint32_t> after) {
    if (!timeline_active(*a)) return;
    // Checked before the playhead moves or a layer is made, so a refused command changes neither.
    if (a->live->content.timeline.frame_count >= kMaxTimelineFrames) return show_frame_limit(*a);
    // add_blank_frame is given no frame number, so the place is chosen by moving the playhead
    // first.
    if (after && *after != current_frame(*a)) go_to_frame(*a, *after);
    // A new frame is drawn on a layer, never on the paper: with the paper active, a new
    // layer comes first (its own undo step).
    const DocumentLayers& before = a->live->content.layers_state;
    // Index 0 counts as the paper only when the bottom layer really is paper. In a document
    // without paper, the bottom layer is drawn on like the others and no layer is added.
    if (before.active_layer == 0 && bottom_layer_is_paper(before)) run_timeline_action(*a, make_action<ActionTag::NewLayer>());
    run_frame_command(*a, [&](Timeline& t, DocumentLayers& layers, bool paper) { add_blank_frame(t, layers, paper); });
  };
  add(ActionTag::NewFrame, [new_frame](AppAction&&) { new_frame(std::nullopt); });
  add(ActionTag::InsertBlankFrame, [new_frame, frame_of](AppAction&& action) { new_frame(frame_of(action)); });
  add(ActionTag::InsertHeldFrame, [a, frame_of](AppAction&& action) {
    if (!timeline_active(*a)) return;
    if (a->live->content.timeline.frame_count >= kMaxTimelineFrames) return show_frame_limit(*a);
    const std::uint32_t frame = frame_of(action);
    // The frame is passed along here, so the playhead need not go there first as it does for a
    // blank frame.
    run_frame_command(*a, [&](Timeline& t, DocumentLayers&, bool) { add_held_frame(t, frame); });
  });
  add(ActionTag::DuplicateFrame, [a, frame_of](AppAction&& action) {
    if (!timeline_active(*a)) return;
    if (a->live->content.timeline.frame_count >= kMaxTimelineFrames) return show_frame_limit(*a);
    const std::uint32_t frame = frame_of(action);
    // The transaction's callback hands back no result, so the error is carried out in this
    // variable and shown once the transaction has ended.
    std::optional<GpuTileError> failed;
    run_frame_command(*a, [&](Timeline& t, DocumentLayers& layers, bool paper) {
      auto done = duplicate_frame(t, layers, paper, frame, a->store);
      if (!done) failed = done.error();
    });
    if (failed) show_notice(*a, std::string(tr(kChangeFailedKey)), tr_error_text(failed->message()));
  });
  // A linked copy: the layer's very cel shown again on a new frame after it.
  const auto clone_frame = [a](AppAction&& action) {
    if (!timeline_active(*a)) return;
    // (frame, layer id); without a payload the current frame of the active layer.
    std::uint32_t frame = current_frame(*a);
    // This is a layer id, not an index. It stays 0 when the active index lies outside the layer
    // list and no payload names a layer.
    std::uint64_t layer = 0;
    const DocumentLayers& layers = a->live->content.layers_state;
    if (layers.active_layer < layers.layers.size()) layer = layers.layers[layers.active_layer].id;
    if (const auto* p = action.get<payload::U64x2>()) {
      // Clamped while still 64 bits wide: a plain cast would wrap 4294967301 round to frame 5 and
      // link the wrong frame.
      frame = static_cast<std::uint32_t>(std::min<std::uint64_t>(p->a, kMaxTimelineFrames));
      layer = p->b;
    }
    if (a->live->content.timeline.frame_count >= kMaxTimelineFrames) return show_frame_limit(*a);
    run_frame_command(*a, [&](Timeline& t, DocumentLayers&, bool) { clone_frame_linked(t, layer, frame); });
  };
  add(ActionTag::CloneFrame, clone_frame);
  add(ActionTag::InsertLinkedFrameCopy, clone_frame);
  add(ActionTag::DeleteFrame, [a, frame_of](AppAction&& action) {
    if (!timeline_active(*a) || a->live->content.timeline.frame_count < 2) return;
    const auto [first, last] = range_at(*a, frame_of(action));
    run_frame_command(*a, [&](Timeline& t, DocumentLayers&, bool) { delete_frame_range(t, first, last); });
    // The selection's numbers counted the frames before the deletion, so they would now point at
    // other frames. The range was copied out above, so the reset comes after its use.
    timeline_state(*a).selection.reset();
  });
  add(ActionTag::CopyFrame, [a, frame_of](AppAction&& action) {
    if (!timeline_active(*a) || !a->store) return;
    const auto [first, last] = range_at(*a, frame_of(action));
    LoadedDocument& doc = a->live->content;
    const bool paper = bottom_layer_is_paper(doc.layers_state);
    // The order matters from here: pending paint is settled, the tiles are read back to the CPU,
    // and the layers are then stored in the timeline, which is what copy_frames reads. A failed
    // readback returns before the store, so nothing has to be loaded back.
    settle_canvas_paint(*a);
    if (auto synced = sync_all_tiles_to_cpu(*a->store); !synced) return show_notice(*a, std::string(tr(kChangeFailedKey)), tr_error_text(synced.error().message()));
    store_frame(doc);
    auto copied = copy_frames(doc.timeline, frame_layers(doc.layers_state, paper), first, last, a->store);
    // Loaded back whether or not the copy worked. The result is tested only afterwards, so that an
    // early return cannot skip this step.
    load_frame_into_layers(doc.timeline, doc.layers_state);
    refresh_after_frame_change(*a);
    if (!copied) return show_notice(*a, std::string(tr(kChangeFailedKey)), tr_error_text(copied.error().message()));
    timeline_state(*a).copied = std::move(*copied);  // a failed copy keeps the clipboard as it was
  });
  add(ActionTag::PasteFrame, [a, frame_of](AppAction&& action) {
    const auto& copied = timeline_state(*a).copied;
    if (!timeline_active(*a) || !copied || copied->frames.empty() || !a->store) return;
    LoadedDocument& doc = a->live->content;
    if (copied->tile_count != doc.layers_state.tile_count) return show_paste_size_refused(*a);
    // Tests the whole clipboard, not one more frame: a paste goes in complete or not at all.
    if (!frames_fit(doc.timeline, copied->frames.size())) return show_frame_limit(*a);
    const std::uint32_t after = frame_of(action);
    // The part that can fail runs before the transaction, so a failure here leaves the timeline
    // and the undo history alone. The callback then moves the prepared frames out, so it can use
    // them only once.
    auto paste = prepare_paste(*copied, frame_layers(doc.layers_state, bottom_layer_is_paper(doc.layers_state)), a->store);
    if (!paste) return show_notice(*a, std::string(tr(kChangeFailedKey)), tr_error_text(paste.error().message()));
    run_frame_command(*a, [&](Timeline& t, DocumentLayers&, bool) { paste_frames(t, std::move(*paste), after); });
    timeline_state(*a).selection.reset();
  });
  add(ActionTag::MoveFrame, [a](AppAction&& action) {
    const auto* p = action.get<payload::U64x2>();
    // Without a payload nothing moves; there is no fallback to the current frame here.
    if (!p || p->a == p->b || !timeline_active(*a) || a->live->content.timeline.frame_count < 2) return;
    const auto from = static_cast<std::uint32_t>(std::min<std::uint64_t>(p->a, kMaxTimelineFrames));
    const auto to = static_cast<std::uint32_t>(std::min<std::uint64_t>(p->b, kMaxTimelineFrames));
    run_frame_command(*a, [&](Timeline& t, DocumentLayers&, bool) { move_frame(t, from, to); });
  });

  // ---- the drawings' timing
  add(ActionTag::RetimeDrawings, [a, layer_at](AppAction&& action) {
    const auto* record = action.get<RecordPayload>();
    const auto* p = record ? record->get<RetimeRequest>() : nullptr;
    const auto id = p ? layer_at(p->layer_index) : std::nullopt;
    if (!id || p->kind == TimingKind::Separator) return;
    auto& selection = timeline_state(*a).selection;
    // Noted before the retiming. Only a retime that acted on the selection resizes it afterwards;
    // one on a frame outside leaves it alone.
    const bool from_selection = selection && selection->first <= p->frame && p->frame <= selection->second;
    const auto [first, last] = range_at(*a, p->frame);
    const Timeline& now = a->live->content.timeline;
    // This check and the next only read the timeline, so a retime that is refused or would change
    // nothing ends before the transaction opens.
    if (!predict_retimed_frame_count(now, *id, first, last, p->kind, p->amount)) {
      show_notice(*a, std::string(tr("tl_keys.frame_limit_title")),
                  tr_args("tl_keys.retime_limit", {{"limit", std::to_string(kMaxTimelineFrames)}}));
      return;
    }
    if (!plan_retime(now, *id, first, last, p->kind, p->amount)) {
      show_status(*a, std::string(tr("tl_keys.nothing_to_retime_title")), std::string(tr("tl_keys.nothing_to_retime")), false);
      return;
    }
    run_frame_command(*a, [&](Timeline& t, DocumentLayers&, bool) {
      const auto change = apply_retime(t, *id, first, last, p->kind, p->amount);
      if (!change) return;
      // Read after the retiming, so it is the last frame of the new timeline.
      const std::uint32_t end = t.frame_count - 1;
      if (from_selection) {
        // The change may be negative, hence the signed 64-bit sum and the minimum of one frame.
        // Frames 4 to 9 with a change of -2 give a length of 4 and select 4 to 7; a change of -8
        // would give -2, raised to 1, and select frame 4 alone.
        const std::int64_t length = std::max<std::int64_t>(std::int64_t{last} - first + 1 + *change, 1);
        selection = std::pair{std::min(first, end),
                              static_cast<std::uint32_t>(std::min<std::int64_t>(first + length - 1, end))};
      }
    });
  });

  add(ActionTag::SetHoldLength, [a, layer_at](AppAction&& action) {
    const auto* p = timeline_request<HoldLengthRequest>(action);
    const auto id = p ? layer_at(p->layer_index) : std::nullopt;
    if (!id || a->live->content.timeline.frame_count < 2) return;
    run_frame_command(*a, [&](Timeline& t, DocumentLayers&, bool) { set_hold_length(t, *id, p->frame, p->length); });
  });

  // A drawing dragged to another frame takes its cel along; a drawing there gives way.
  add(ActionTag::MoveExposureKey, [a, layer_at](AppAction&& action) {
    const auto* p = timeline_request<ExposureMoveRequest>(action);
    const auto id = p ? layer_at(p->layer_index) : std::nullopt;
    if (!id || p->from == p->to) return;
    const std::uint32_t frames = a->live->content.timeline.frame_count;
    // A target past the end is refused, not clamped as in MoveFrame: with 12 frames, 11 is the
    // last one accepted.
    if (frames < 2 || p->to >= frames) return;
    run_frame_command(*a, [&](Timeline& t, DocumentLayers&, bool) { move_exposure_key(t, *id, p->from, p->to); });
  });
}

}  // namespace quoril
