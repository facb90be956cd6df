// Saved selections (channels) kept with the document: their limits, the list operations
// that check them before anything changes, and the save, load, rename and delete commands.
// The caller guards the commands (an open document, no interaction or modal state) and shows
// the errors they return.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "document/selection_channel.h"
#include "edit/selection_mask.h"

namespace quoril {

struct DocumentLayers;
struct SelectionSession;
struct UndoHistory;

inline constexpr std::uint64_t kMaxSelectionChannels = 1024;
inline constexpr std::uint64_t kMaxSelectionChannelPixels = 268'435'456;       // 256 MiB
inline constexpr std::uint64_t kMaxSelectionChannelsBytes = 2'147'483'648;     // 2048 MiB

// The id and size of a channel, for the checks that hold whatever the masks hold.
struct ChannelShape {
  std::uint64_t id = 0, width = 0, height = 0;
};
// Count, distinct ids, size per channel and in total, in list order; the first failure wins.
std::expected<void, std::string> check_channel_shapes(std::span<const ChannelShape> shapes);

std::expected<void, std::string> validate_selection_channels(std::span<const SelectionChannel> channels);
std::expected<std::uint64_t, std::string> allocate_selection_channel_id(const DocumentLayers& doc,
                                                                        std::uint32_t width, std::uint32_t height);
std::expected<std::uint64_t, std::string> add_selection_channel(DocumentLayers& doc, std::uint32_t width,
                                                                std::uint32_t height, std::string name,
                                                                std::vector<std::uint8_t> mask);
// Puts a channel back at min(position, count) (undo and redo); the channel is dropped on error.
std::expected<void, std::string> insert_selection_channel_at(DocumentLayers& doc, std::uint64_t position,
                                                             SelectionChannel channel);

// The name a new channel gets: one past the largest "Channel N" in the list.
std::string next_selection_channel_name(std::span<const SelectionChannel> channels);

// Saves the live selection (when non-empty) as a new channel with one undo entry.
std::expected<std::optional<std::uint64_t>, std::string> save_selection_as_channel(DocumentLayers& doc,
                                                                                 SelectionSession& s,
                                                                                 UndoHistory& h);
// Combines the channel into the selection, never feathered; one undo entry when it changed.
void load_selection_channel(const DocumentLayers& doc, SelectionSession& s, UndoHistory& h,
                            std::uint64_t channel_id, SelectionCombine mode);
void rename_selection_channel(DocumentLayers& doc, UndoHistory& h, std::uint64_t channel_id, const std::string& text);
void delete_selection_channel(DocumentLayers& doc, UndoHistory& h, std::uint64_t channel_id);

}  // namespace quoril
