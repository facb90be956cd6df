#include "app/effects/adjustment_keys.h"

#include <algorithm>
#include <memory>

#include "animation/channel_eval.h"
#include "app/app.h"
#include "app/live_document.h"
#include "color/adjustment_layer.h"
#include "color/adjustment_sanitize.h"
#include "document/document.h"

namespace quoril {

bool apply_adjustment_keys(DocumentLayers& layers, const Timeline& timeline) {
  const auto keyed = [](const std::vector<ChannelTrack>& list) {
    return std::ranges::any_of(list, [](const ChannelTrack& c) { return !c.keys.empty(); });
  };
  if (std::ranges::none_of(timeline.channel_tracks, [&](const auto& entry) { return keyed(entry.second); }))
    return false;
  bool changed = false;
  for (Layer& layer : layers.layers) {
    if (!layer.adjustment) continue;
    const auto channels = timeline.channel_tracks.find(layer.id);
    if (channels == timeline.channel_tracks.end() || !keyed(channels->second)) continue;
    AdjustmentKind kind = layer.adjustment->kind;
    bool set = false;
    for (const ChannelTrack& channel : channels->second) {
      const auto value = evaluate_channel(channel.keys, timeline.current_frame);
      if (value) set |= apply_adjustment_channel(kind, byte_of(channel.channel_type), clamp_channel_value(byte_of(channel.channel_type), *value));
    }
    if (!set || kind == layer.adjustment->kind) continue;
    layer.adjustment = std::make_shared<const AdjustmentLayerRecord>(std::move(kind));
    changed = true;
  }
  return changed;
}

namespace {

// The layer's keyed channels whose parameter the edit changed, with the parameter's new value.
template <class Channels, class Visit>
void for_each_moved_key(Channels& channels, const AdjustmentKind& before, const AdjustmentKind& after, Visit visit) {
  for (auto& channel : channels) {
    if (channel.keys.empty()) continue;
    const auto was = adjustment_channel_value(before, byte_of(channel.channel_type));
    const auto now = adjustment_channel_value(after, byte_of(channel.channel_type));
    if (now && was != now) visit(channel, *now);
  }
}

}  // namespace

void record_adjustment_keys(Timeline& timeline, std::uint64_t layer_id, const AdjustmentKind& before,
                            const AdjustmentKind& after) {
  const auto channels = timeline.channel_tracks.find(layer_id);
  if (channels == timeline.channel_tracks.end()) return;
  for_each_moved_key(channels->second, before, after, [&](ChannelTrack& channel, float now) {
    const auto at = channel.keys.find(timeline.current_frame);
    const KeyInterpolation interpolation = at == channel.keys.end() ? KeyInterpolation::Linear : at->second.interpolation;
    channel.keys[timeline.current_frame] = ChannelKey{now, interpolation};
  });
}

bool adjustment_edit_moves_keys(const Timeline& timeline, std::uint64_t layer_id, const AdjustmentKind& before,
                                const AdjustmentKind& after) {
  const auto channels = timeline.channel_tracks.find(layer_id);
  if (channels == timeline.channel_tracks.end()) return false;
  bool moved = false;
  for_each_moved_key(channels->second, before, after, [&](const ChannelTrack&, float) { moved = true; });
  return moved;
}

void apply_adjustment_keys_at_frame(DocumentsPart& app) {
  if (!app.live) return;
  LoadedDocument& doc = app.live->content;
  if (!apply_adjustment_keys(doc.layers_state, doc.timeline)) return;
  ++doc.layers_state.revision;
  app.canvas_needs_composite = true;
  request_app_redraw(app);
}

}  // namespace quoril
