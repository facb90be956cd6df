// The key edits: a layer's transform keys and the layer it follows, whole keys moved, the
// pivot, the camera's keys and single channel keys, each one undo step, and the live edits (a
// drag of a key's values, a run of typed ones) one step for the run.
#include "app/animation/timeline_host.h"

#include <algorithm>
#include <string>

#include "animation/channel_eval.h"
#include "animation/key_edits.h"
#include "animation/timeline_ops.h"
#include "animation/timeline_rules.h"
#include "app/app.h"
#include "app/effects/adjustment_keys.h"
#include "app/live_document.h"
#include "app/animation/timeline_host_parts.h"
#include "color/adjustment_layer.h"
#include "edit/undo_history.h"
#include "ui/commands/localisation.h"
#include "ui/timeline/timeline_popups.h"

namespace quoril {

namespace {

// A live key edit: the first action of a run takes the undo snapshot (`seed` keys the frame
// first where it must), and every action of the run writes its values with `update`, which
// counts as a change of the document without another undo step. A failed snapshot leaves the
// run unbegun, so the next action tries again.
template <class Seed, class Update>
void run_live_key_edit(AnimationPart& app, TimelineHostState::KeyEdit edit, Seed&& seed, Update&& update) {
  LoadedDocument& doc = app.live->content;
  if (!doc.undo_history) return;
  TimelineHostState& s = timeline_state(app);
  edit.tab = active_tab_id(app);
  edit.changes = doc.undo_history->change_counter;
  if (!s.key_edit || *s.key_edit != edit) {
    bool began = false;
    run_frame_command(app, [&](Timeline& t, DocumentLayers&, bool) {
      began = true;
      seed(t);
    });
    if (!began) return;
  }
  if (update(doc.timeline)) mark_document_changed_outside_undo(*doc.undo_history);
  edit.changes = doc.undo_history->change_counter;
  s.key_edit = edit;
  request_app_redraw(app);
}

bool camera_has_any_key(const Timeline& t) {
  return std::any_of(t.camera.channels.begin(), t.camera.channels.begin() + kCameraChannels,
                     [](const KeyChannel& c) { return !c.empty(); });
}

}  // namespace

void register_timeline_key_routes(AnimationPart& app, ActionRoutes& routes) {
  AnimationPart* a = &app;
  auto add = [&](ActionTag tag, ActionRoute route) { add_timeline_route(app, routes, tag, std::move(route)); };
  auto layer_at = [a](std::uint64_t index) { return timeline_layer_at(*a, index); };

  // ---- transform keys and the layer followed: the model's edits, each one undo step and only
  // when the model says it changes something
  add(ActionTag::AddTransformKey, [a, layer_at](AppAction&& action) {
    const auto* index = action.get<std::uint64_t>();
    const auto id = index ? layer_at(*index) : std::nullopt;
    if (!id || a->live->content.timeline.frame_count < 2) return;
    const std::uint32_t frame = current_frame(*a);
    run_frame_command(*a, [&](Timeline& t, DocumentLayers&, bool) { add_layer_key(t, *id, frame); });
  });
  add(ActionTag::DeleteLayerKey, [a, layer_at](AppAction&& action) {
    const auto* p = action.get<payload::U64U32>();
    const auto id = p ? layer_at(p->a) : std::nullopt;
    if (!id || !layer_key_deletable(a->live->content.timeline, *id, p->b)) return;
    run_frame_command(*a, [&](Timeline& t, DocumentLayers&, bool) { delete_layer_key(t, *id, p->b); });
  });
  add(ActionTag::SetLayerKeyInterpolation, [a, layer_at](AppAction&& action) {
    const auto* record = action.get<RecordPayload>();
    const auto* p = record ? record->get<LayerKeyInterpolationRequest>() : nullptr;
    const auto id = p ? layer_at(p->layer_index) : std::nullopt;
    if (!id || !layer_key_interpolation_settable(a->live->content.timeline, *id, p->frame, p->interpolation)) return;
    run_frame_command(*a, [&](Timeline& t, DocumentLayers&, bool) {
      set_layer_key_interpolation(t, *id, p->frame, p->interpolation);
    });
  });
  add(ActionTag::ClearTransformKeys, [a, layer_at](AppAction&& action) {
    const auto* index = action.get<std::uint64_t>();
    const auto id = index ? layer_at(*index) : std::nullopt;
    if (!id || !a->live->content.timeline.transform_tracks.contains(*id)) return;
    run_frame_command(*a, [&](Timeline& t, DocumentLayers&, bool) { t.transform_tracks.erase(*id); });
  });
  add(ActionTag::SetLayerParent, [a, layer_at](AppAction&& action) {
    const auto* record = action.get<RecordPayload>();
    const auto* p = record ? record->get<LayerParentRequest>() : nullptr;
    const auto id = p ? layer_at(p->layer_index) : std::nullopt;
    if (!id) return;
    std::optional<std::uint64_t> parent;
    if (p->parent_index && !(parent = layer_at(*p->parent_index))) return;
    const Timeline& now = a->live->content.timeline;
    if (!transform_parent_settable(now, *id, parent)) {
      // Choosing the layer already followed changes nothing; anything else was refused.
      if (transform_parent_of(now, *id) != parent)
        show_status(*a, std::string(tr("tl_keys.parent_refused_title")), std::string(tr("tl_keys.parent_refused")), true);
      return;
    }
    run_frame_command(*a, [&](Timeline& t, DocumentLayers&, bool) { set_transform_parent(t, *id, parent); });
  });

  // ---- moving whole keys, the pivot, and the camera's keys
  add(ActionTag::MoveLayerKey, [a, layer_at](AppAction&& action) {
    const auto* p = timeline_request<LayerKeyMoveRequest>(action);
    const auto id = p ? layer_at(p->layer_index) : std::nullopt;
    // A key past the last frame could never be seen or reached again.
    if (!id || p->to >= a->live->content.timeline.frame_count) return;
    if (!layer_key_movable(a->live->content.timeline, *id, p->from, p->to)) return;
    run_frame_command(*a, [&](Timeline& t, DocumentLayers&, bool) { move_layer_key(t, *id, p->from, p->to); });
  });
  add(ActionTag::SetLayerPivot, [a, layer_at](AppAction&& action) {
    const auto* p = timeline_request<LayerPivotRequest>(action);
    const auto id = p ? layer_at(p->layer_index) : std::nullopt;
    if (!id || !layer_pivot_settable(a->live->content.timeline, *id)) return;
    run_live_key_edit(
        *a, {.tag = ActionTag::SetLayerPivot, .layer_id = *id}, [](Timeline&) {},
        [&](Timeline& t) {
          set_layer_pivot(t, *id, p->x, p->y);
          a->canvas_needs_composite = true;
          return true;
        });
  });
  add(ActionTag::SetLayerKeyValues, [a, layer_at](AppAction&& action) {
    const auto* p = timeline_request<LayerKeyValuesRequest>(action);
    const auto id = p ? layer_at(p->layer_index) : std::nullopt;
    if (!id || a->live->content.timeline.frame_count < 2) return;
    run_live_key_edit(
        *a, {.tag = ActionTag::SetLayerKeyValues, .layer_id = *id, .frame = p->frame},
        [&](Timeline& t) {
          // A frame without a key is first keyed with the pose it shows, so Undo takes the
          // whole drag back to the picture before it.
          const LayerKeyTrack* track = keyed_track_for_layer(t, *id);
          if (!track || !track_has_key_at(*track, p->frame)) add_layer_key(t, *id, p->frame);
        },
        [&](Timeline& t) {
          if (!write_layer_key_values(t, *id, p->frame, p->values)) return false;
          a->canvas_needs_composite = true;
          return true;
        });
  });
  auto camera_guard = [a]() { return timeline_active(*a) && a->live->content.timeline.frame_count >= 2; };
  add(ActionTag::AddCameraKey, [a, camera_guard](AppAction&&) {
    if (!camera_guard()) return;
    const std::uint32_t frame = current_frame(*a);
    // The camera's first key shows the canvas through it; later keys leave the switch as the
    // user set it.
    const bool first = !camera_has_any_key(a->live->content.timeline);
    bool done = false;
    run_frame_command(*a, [&](Timeline& t, DocumentLayers&, bool) {
      add_camera_key(t, frame);
      done = true;
    });
    if (first && done && camera_has_any_key(a->live->content.timeline)) timeline_state(*a).camera_view = true;
  });
  add(ActionTag::DeleteCameraKey, [a, camera_guard](AppAction&& action) {
    const std::uint32_t frame = timeline_action_frame(*a, action);
    if (!camera_guard() || !camera_key_deletable(a->live->content.timeline, frame)) return;
    run_frame_command(*a, [&](Timeline& t, DocumentLayers&, bool) { delete_camera_key(t, frame); });
  });
  add(ActionTag::MoveCameraKey, [a, camera_guard](AppAction&& action) {
    const auto* p = action.get<payload::U64x2>();
    if (!p || !camera_guard()) return;
    const Timeline& now = a->live->content.timeline;
    if (p->b >= now.frame_count || p->a >= now.frame_count) return;
    const auto from = static_cast<std::uint32_t>(p->a), to = static_cast<std::uint32_t>(p->b);
    if (!camera_key_movable(now, from, to)) return;
    run_frame_command(*a, [&](Timeline& t, DocumentLayers&, bool) { move_camera_key(t, from, to); });
  });
  add(ActionTag::SetCameraKeyInterpolation, [a, camera_guard](AppAction&& action) {
    const auto* p = action.get<payload::U64U8>();
    if (!p || !camera_guard() || p->a >= a->live->content.timeline.frame_count) return;
    const auto frame = static_cast<std::uint32_t>(p->a);
    if (!camera_key_interpolation_settable(a->live->content.timeline, frame, p->b)) return;
    run_frame_command(*a, [&](Timeline& t, DocumentLayers&, bool) { set_camera_key_interpolation(t, frame, p->b); });
  });
  add(ActionTag::SetCameraKeyValues, [a, camera_guard](AppAction&& action) {
    const auto* p = timeline_request<CameraKeyValuesRequest>(action);
    if (!p || !camera_guard()) return;
    run_live_key_edit(
        *a, {.tag = ActionTag::SetCameraKeyValues, .frame = p->frame},
        [&](Timeline& t) {
          if (camera_has_key_at(t, p->frame)) return;
          const bool first = !camera_has_any_key(t);
          add_camera_key(t, p->frame);
          if (first) timeline_state(*a).camera_view = true;
        },
        [&](Timeline& t) { return write_camera_key_values(t, p->frame, p->values); });
  });

  // ---- single channel keys: a layer's transform or adjustment channel, or the camera's
  // The owner a key reference names: a layer by its index (owner kind 1) or the camera.
  auto owner_of = [layer_at](const ChannelKeyRef& key) -> std::optional<std::pair<KeyOwner, std::uint64_t>> {
    if (key.owner_kind != 1) return std::pair{KeyOwner::Camera, std::uint64_t{0}};
    const auto id = layer_at(key.layer_index);
    if (!id) return std::nullopt;
    return std::pair{KeyOwner::Layer, *id};
  };
  // A key's value at a frame: a drag of the graph (one step for the run) or a typed value.
  const auto set_channel_key_value = [a, owner_of](AppAction&& action) {
    const auto* p = timeline_request<ChannelKeyValueRequest>(action);
    const auto owner = p ? owner_of(p->key) : std::nullopt;
    if (!owner || a->live->content.timeline.frame_count < 2) return;
    const std::uint8_t channel = p->key.channel;
    std::optional<std::uint16_t> adjustment;
    if (owner->first == KeyOwner::Layer) {
      const Layer& layer = a->live->content.layers_state.layers[p->key.layer_index];
      if (layer.adjustment) adjustment = static_cast<std::uint16_t>(layer.adjustment->kind.index());
    }
    if (!owner_offers_channel(owner->first, channel, adjustment)) return;
    const Timeline& now = a->live->content.timeline;
    const std::uint32_t frame = std::min(p->key.frame, now.frame_count - 1);
    run_live_key_edit(
        *a, {.tag = ActionTag::SetChannelKey, .layer_id = owner->second, .channel = channel, .frame = frame},
        [](Timeline&) {},
        [&](Timeline& t) {
          if (!set_channel_key(t, owner->first, owner->second, channel, frame, p->value)) return false;
          if (channel >= 10) apply_adjustment_keys_at_frame(*a);
          if (owner->first == KeyOwner::Layer) a->canvas_needs_composite = true;
          return true;
        });
  };
  add(ActionTag::SetChannelKey, set_channel_key_value);
  add(ActionTag::SetChannelValue, set_channel_key_value);
  add(ActionTag::SetChannelKeyInterpolation, [a, owner_of](AppAction&& action) {
    const auto* p = timeline_request<ChannelKeyInterpolationRequest>(action);
    const auto owner = p ? owner_of(p->key) : std::nullopt;
    if (!owner || !timeline_active(*a)) return;
    const ChannelKeyRef& k = p->key;
    if (!channel_key_interpolation_settable(a->live->content.timeline, owner->first, owner->second, k.channel, k.frame,
                                            p->interpolation))
      return;
    run_frame_command(*a, [&](Timeline& t, DocumentLayers&, bool) {
      set_channel_key_interpolation(t, owner->first, owner->second, k.channel, k.frame, p->interpolation);
    });
  });
  add(ActionTag::MoveChannelKey, [a, owner_of](AppAction&& action) {
    const auto* p = timeline_request<ChannelKeyMoveRequest>(action);
    const auto owner = p ? owner_of(p->key) : std::nullopt;
    if (!owner || !timeline_active(*a)) return;
    const ChannelKeyRef& k = p->key;
    if (!channel_key_movable(a->live->content.timeline, owner->first, owner->second, k.channel, k.frame, p->to)) return;
    // The end of a drag that set this key's value: the move joins that drag's undo step.
    TimelineHostState& s = timeline_state(*a);
    UndoHistory* history = a->live->content.undo_history.get();
    const TimelineHostState::KeyEdit dragged{ActionTag::SetChannelKey, owner->second, k.channel, k.frame,
                                            active_tab_id(*a), history ? history->change_counter : 0};
    if (history && s.key_edit && *s.key_edit == dragged) {
      move_channel_key(a->live->content.timeline, owner->first, owner->second, k.channel, k.frame, p->to);
      mark_document_changed_outside_undo(*history);
      s.key_edit.reset();
      if (k.channel >= 10) apply_adjustment_keys_at_frame(*a);
      a->canvas_needs_composite = true;
      request_app_redraw(*a);
      return;
    }
    run_frame_command(*a, [&](Timeline& t, DocumentLayers&, bool) {
      move_channel_key(t, owner->first, owner->second, k.channel, k.frame, p->to);
    });
  });
  add(ActionTag::DeleteChannelKey, [a, owner_of](AppAction&& action) {
    const auto* p = timeline_request<ChannelKeyRef>(action);
    const auto owner = p ? owner_of(*p) : std::nullopt;
    if (!owner || !timeline_active(*a)) return;
    if (!channel_key_deletable(a->live->content.timeline, owner->first, owner->second, p->channel, p->frame)) return;
    run_frame_command(*a, [&](Timeline& t, DocumentLayers&, bool) {
      delete_channel_key(t, owner->first, owner->second, p->channel, p->frame);
    });
  });
}

}  // namespace quoril
