// Undo of selection-channel changes. Putting a channel back needs memory (its mask is kept
// packed) and must respect the channel limits, so the undo and redo steps first compute a
// plan that runs every check and unpacks every mask; applying the entry afterwards only
// moves buffers and cannot fail half-way through a compound entry.
#pragma once

#include <cstdint>
#include <deque>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "document/selection_channel.h"
#include "edit/undo_entry.h"

namespace quoril {

struct DocumentLayers;

struct ChannelRestorePlan {
  std::deque<std::vector<std::uint8_t>> masks;  // in the order the apply will reach them
  std::uint64_t peak_channels = 0;
};

std::expected<ChannelRestorePlan, std::string> plan_channel_restore(const UndoEntry& entry,
                                                                    std::span<const SelectionChannel> channels);

// The entry that puts a removed channel back: its name, packed mask, size, position and id.
SelectionChannelsEntry channel_removal_entry(std::uint64_t position, SelectionChannel channel);

// Removes the channel (entry without a name) or puts it back with the next planned mask.
// None when the target is missing, the queue is empty or the limits refuse it.
std::optional<SelectionChannelsEntry> apply_selection_channels_change(DocumentLayers& doc, SelectionChannelsEntry entry,
                                                                      std::deque<std::vector<std::uint8_t>>* masks);

}  // namespace quoril
