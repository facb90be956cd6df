/*
 * Checks a history entry against the current selection channels before anything changes, then
 * applies single channel changes. Planning replays the entry on a list of channel shapes, verifies
 * sizes and packed data, and unpacks the masks into a queue in the order visited. The apply step
 * takes masks from the front of that queue, so the plan has to come first and the same entry has
 * to be walked in the same order. An entry without a name removes a channel, one with a name puts
 * it back, and applying either yields its inverse.
 */
#include "edit/channel_restore.h"

#include <algorithm>
#include <new>

#include <fmt/format.h>

#include "common/memory_guard.h"
#include "document/layer_tree.h"
#include "document/layers.h"
#include "edit/selection_channels.h"
#include "edit/undo_payloads.h"

namespace quoril {
namespace {

// Dry-run state: the channel shapes as they stand after the entries visited so far, and the
// entries whose masks will be needed, in visit order. The pointers refer into the entry being
// planned, which must outlive the simulation.
struct Simulation {
  std::vector<ChannelShape> list;
  std::vector<const SelectionChannelsEntry*> restored;
  std::uint64_t peak = 0;
};

// A resize counts too, so one buried in a group reaches simulate and is refused there instead of
// passing with an empty plan.
bool touches_channels(const UndoEntry& entry) {
  if (std::holds_alternative<SelectionChannelsEntry>(entry.kind) || std::holds_alternative<CanvasResizeEntry>(entry.kind))
    return true;
  if (const auto* g = std::get_if<GroupEntry>(&entry.kind))
    for (const auto& child : g->entries)
      if (touches_channels(child)) return true;
  return false;
}

std::expected<void, std::string> simulate(const UndoEntry& entry, Simulation& sim) {
  if (const auto* g = std::get_if<GroupEntry>(&entry.kind)) {
    // Children run last to first, as undoing a sequence requires: when a channel was added and
    // then removed, it has to come back before its addition can be undone.
    for (auto it = g->entries.rbegin(); it != g->entries.rend(); ++it)
      if (auto r = simulate(*it, sim); !r) return r;
    return {};
  }
  if (std::holds_alternative<CanvasResizeEntry>(entry.kind))
    return std::unexpected(std::string("Cannot restore a canvas resize nested inside another history operation."));
  const auto* e = std::get_if<SelectionChannelsEntry>(&entry.kind);
  if (!e) return {};
  if (!e->name) {
    auto it = std::find_if(sim.list.begin(), sim.list.end(), [&](const ChannelShape& c) { return c.id == e->channel_id; });
    if (it == sim.list.end())
      return std::unexpected(std::string("The selection channel needed by this history entry is missing."));
    sim.list.erase(it);
    return {};
  }
  sim.list.push_back({e->channel_id, e->width, e->height});
  // The check runs after each addition, so an intermediate list it refuses fails the plan even if
  // a later removal would shorten the list again.
  if (auto r = check_channel_shapes(sim.list); !r) return r;
  sim.peak = std::max<std::uint64_t>(sim.peak, sim.list.size());
  sim.restored.push_back(e);
  return {};
}

// True when the packets describe exactly `length` bytes without running past the data.
bool packed_length_is(std::span<const std::uint8_t> packed, std::uint64_t length) {
  std::uint64_t total = 0;
  std::size_t i = 0;
  while (i < packed.size()) {
    const std::uint8_t c = packed[i++];
    std::uint64_t run;
    if (c < 128) {
      run = std::uint64_t(c) + 1;
      if (packed.size() - i < run) return false;
      i += run;
    } else {
      // Control bytes 128 to 255 stand for 3 to 130 output bytes but carry a single data byte. The
      // packets 1, a, b, 130, c therefore describe 2 + 5 = 7 bytes.
      run = std::uint64_t(c) - 125;
      if (i >= packed.size()) return false;
      ++i;
    }
    total += run;
    if (total > length) return false;
  }
  return total == length;
}

}  // namespace

std::expected<ChannelRestorePlan, std::string> plan_channel_restore(const UndoEntry& entry,
                                                                    std::span<const SelectionChannel> channels) {
  // A top-level resize holds its own channel list, so that list is checked and no mask is queued.
  // This comes before the simulation because simulate refuses every resize it meets.
  if (const auto* resize = std::get_if<CanvasResizeEntry>(&entry.kind)) {
    if (resize->state)
      if (auto r = validate_selection_channels(resize->state->channels); !r) return std::unexpected(r.error());
    return ChannelRestorePlan{};
  }
  if (!touches_channels(entry)) return ChannelRestorePlan{};
  if (auto r = validate_selection_channels(channels); !r) return std::unexpected(r.error());
  Simulation sim;
  for (const auto& c : channels) sim.list.push_back({c.id, c.width, c.height});
  if (auto r = simulate(entry, sim); !r) return std::unexpected(r.error());

  std::uint64_t total = 0;
  // Every size, the running total and every packed length are checked before the first mask is
  // unpacked, so a bad entry is refused without allocating its planes.
  for (const auto* e : sim.restored) {
    const std::uint64_t pixels = std::uint64_t(e->width) * e->height;
    if (pixels == 0 || pixels > kMaxSelectionChannelPixels)
      return std::unexpected(std::string("A selection channel has unsupported dimensions (maximum 256 MiB per channel)."));
    total += pixels;
    if (total > kMaxSelectionChannelsBytes)
      return std::unexpected(std::string("Selection channel history exceeds the temporary memory limit."));
    if (!packed_length_is(e->packed_mask, pixels))
      return std::unexpected(std::string("The selection channel needed by this history entry is corrupt."));
  }
  const std::string memory = "Not enough memory to restore selection channels.";
  if (!allocation_may_succeed(total)) return std::unexpected(memory);
  ChannelRestorePlan plan;
  plan.peak_channels = sim.peak;
  try {
    for (const auto* e : sim.restored) {
      auto mask = unpack_mask_rle(e->packed_mask, std::uint64_t(e->width) * e->height);
      if (!mask) return std::unexpected(std::string("The selection channel needed by this history entry is corrupt."));
      plan.masks.push_back(std::move(*mask));
    }
  } catch (const std::bad_alloc&) {
    return std::unexpected(memory);
  }
  return plan;
}

SelectionChannelsEntry channel_removal_entry(std::uint64_t position, SelectionChannel channel) {
  SelectionChannelsEntry entry;
  entry.packed_mask = pack_mask_rle(channel.plane);
  entry.name = std::move(channel.name);
  entry.width = channel.width;
  entry.height = channel.height;
  entry.list_index = position;
  entry.channel_id = channel.id;
  return entry;
}

std::optional<SelectionChannelsEntry> apply_selection_channels_change(DocumentLayers& doc, SelectionChannelsEntry entry,
                                                                      std::deque<std::vector<std::uint8_t>>* masks) {
  if (!entry.name) {
    auto removed = take_selection_channel(doc, entry.channel_id);
    if (!removed) return std::nullopt;
    return channel_removal_entry(removed->first, std::move(removed->second));
  }
  if (!masks || masks->empty()) return std::nullopt;
  SelectionChannel channel{std::move(*entry.name), std::move(masks->front()), entry.channel_id, entry.width,
                           entry.height};
  // The front mask has been moved from; dropping it lines up the next one with the next channel
  // put back.
  masks->pop_front();
  if (!insert_selection_channel_at(doc, entry.list_index, std::move(channel))) return std::nullopt;
  // The inverse stays nameless, which marks it as a removal, and needs no mask because the removal
  // packs the plane again.
  SelectionChannelsEntry inverse;
  inverse.list_index = entry.list_index;
  inverse.channel_id = entry.channel_id;
  return inverse;
}

}  // namespace quoril
