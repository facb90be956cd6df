/*
 * Manages the document's channel list and moves selections into and out of it. Additions and
 * reinsertions check count, ids and sizes, then the mask length, then memory, and only afterwards
 * change the list and `next_channel_id`, so a failure leaves the document as it was. Saving,
 * loading and deleting go through the undo history, while a rename just marks the document as
 * changed.
 */
#include "edit/selection_channels.h"

#include <algorithm>
#include <charconv>
#include <new>
#include <set>

#include <fmt/format.h>

#include "common/memory_guard.h"
#include "document/layer_tree.h"
#include "edit/channel_restore.h"
#include "document/layers.h"
#include "edit/selection_commands.h"
#include "edit/selection_shapes.h"
#include "edit/undo_history.h"

namespace quoril {
namespace {

constexpr const char* kDimensionsMessage =
    "A selection channel has unsupported dimensions (maximum 256 MiB per channel).";
constexpr const char* kMaskMismatch = "Selection channel mask dimensions do not match.";
constexpr const char* kListMemory = "Not enough memory for selection channels.";

// Puts the candidate after the existing channels, so the count, duplicate and total limits are
// tested as if it had already been added.
std::expected<void, std::string> check_shapes(std::span<const SelectionChannel> list,
                                              std::optional<ChannelShape> extra) {
  std::vector<ChannelShape> shapes;
  shapes.reserve(list.size() + 1);
  for (const auto& c : list) shapes.push_back({c.id, c.width, c.height});
  if (extra) shapes.push_back(*extra);
  return check_channel_shapes(shapes);
}

std::expected<void, std::string> check_mask(std::uint64_t width, std::uint64_t height, std::uint64_t length) {
  const std::uint64_t pixels = width * height;
  if (pixels == 0 || pixels > kMaxSelectionChannelPixels) return std::unexpected(std::string(kDimensionsMessage));
  if (length != pixels) return std::unexpected(std::string(kMaskMismatch));
  return {};
}

// Makes room ahead of the insertion, so a lack of memory shows up as `false` here and not as an
// exception halfway through a change. Both the guard's refusal and `bad_alloc` end that way.
bool reserve_one_more(std::vector<SelectionChannel>& list) {
  if (list.size() < list.capacity()) return true;
  if (!allocation_may_succeed((list.size() + 1) * sizeof(SelectionChannel) * 2)) return false;
  try {
    list.reserve(list.size() + 1);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// Wraps to 1 and skips 0, which `allocate_selection_channel_id` reads as "not set".
std::uint64_t successor_id(std::uint64_t id) { return id == UINT64_MAX ? 1 : id + 1; }

// Blank means a space or the codes from tab to carriage return; an empty string counts as blank
// too.
bool trimmed_empty(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

}  // namespace

std::expected<void, std::string> check_channel_shapes(std::span<const ChannelShape> shapes) {
  std::set<std::uint64_t> seen;
  std::uint64_t total = 0;
  for (const auto& c : shapes) {
    // Tested before the insert, so 1024 channels pass and the 1025th fails.
    if (seen.size() >= kMaxSelectionChannels)
      return std::unexpected(fmt::format("Selection channels exceed the {} channel limit.", kMaxSelectionChannels));
    if (!seen.insert(c.id).second) return std::unexpected(std::string("Selection channels contain a duplicate ID."));
    const std::uint64_t pixels = c.width * c.height;
    if (pixels == 0 || pixels > kMaxSelectionChannelPixels) return std::unexpected(std::string(kDimensionsMessage));
    // The sum cannot wrap, since it is checked after each addition of at most 268435456. Eight
    // channels of that size reach 2147483648 exactly and pass; a ninth fails.
    total += pixels;
    if (total > kMaxSelectionChannelsBytes)
      return std::unexpected(fmt::format(
          "Selection channels exceed the {} MiB combined memory limit. Delete unused channels or reduce the "
          "canvas size first.",
          kMaxSelectionChannelsBytes >> 20));
  }
  return {};
}

// Besides the shapes, this compares each plane's real length with its stated size, which
// `check_channel_shapes` cannot see.
std::expected<void, std::string> validate_selection_channels(std::span<const SelectionChannel> channels) {
  if (auto r = check_shapes(channels, std::nullopt); !r) return r;
  for (const auto& c : channels) {
    // The product is widened first; in 32 bits, 65536 x 65536 would come out as 0.
    const std::uint64_t pixels = std::uint64_t(c.width) * c.height;
    if (pixels == 0 || pixels > kMaxSelectionChannelPixels || c.plane.size() != pixels)
      return std::unexpected(std::string("A selection channel's mask does not match its dimensions."));
  }
  return {};
}

std::expected<std::uint64_t, std::string> allocate_selection_channel_id(const DocumentLayers& doc,
                                                                        std::uint32_t width, std::uint32_t height) {
  const auto& list = doc.selection_channels;
  std::uint64_t c = doc.next_channel_id == 0 ? 1 : doc.next_channel_id;
  bool found = false;
  // A list of n channels can block at most n candidates, so n + 1 tries are enough. With ids 5 and
  // 6 taken and the next id at 5, the tries are 5, 6 and 7, and 7 is returned.
  for (std::uint64_t tries = 0; tries <= list.size(); ++tries) {
    if (std::none_of(list.begin(), list.end(), [&](const SelectionChannel& ch) { return ch.id == c; })) {
      found = true;
      break;
    }
    c = successor_id(c);
  }
  if (!found) return std::unexpected(std::string("No unused selection channel ID is available."));
  // The document is not changed here: the id is not reserved, and a second call before an add
  // returns the same one.
  if (auto r = check_shapes(list, ChannelShape{c, width, height}); !r) return std::unexpected(r.error());
  return c;
}

std::expected<std::uint64_t, std::string> add_selection_channel(DocumentLayers& doc, std::uint32_t width,
                                                                std::uint32_t height, std::string name,
                                                                std::vector<std::uint8_t> mask) {
  auto id = allocate_selection_channel_id(doc, width, height);
  if (!id) return id;
  if (auto r = check_mask(width, height, mask.size()); !r) return std::unexpected(r.error());
  if (!reserve_one_more(doc.selection_channels)) return std::unexpected(std::string(kListMemory));
  doc.selection_channels.push_back(SelectionChannel{std::move(name), std::move(mask), *id, width, height});
  // Moves on from the id just used, so deleting this channel does not make the next one take its
  // id at once.
  doc.next_channel_id = successor_id(*id);
  return *id;
}

std::expected<void, std::string> insert_selection_channel_at(DocumentLayers& doc, std::uint64_t position,
                                                             SelectionChannel channel) {
  if (auto r = check_shapes(doc.selection_channels, ChannelShape{channel.id, channel.width, channel.height}); !r)
    return r;
  if (auto r = check_mask(channel.width, channel.height, channel.plane.size()); !r) return r;
  if (!reserve_one_more(doc.selection_channels)) return std::unexpected(std::string(kListMemory));
  // Raised but never lowered: with the next id at 4, putting back channel 9 makes it 10. The
  // largest id stays put, because adding 1 would wrap to 0.
  doc.next_channel_id = std::max(doc.next_channel_id, channel.id == UINT64_MAX ? UINT64_MAX : channel.id + 1);
  // A position past the end appends, which covers a list that has become shorter.
  const auto at = std::min<std::uint64_t>(position, doc.selection_channels.size());
  doc.selection_channels.insert(doc.selection_channels.begin() + std::ptrdiff_t(at), std::move(channel));
  return {};
}

// Reads the number leniently: "Channel  +07 " counts as 7 and leads to "Channel 8", while "Channel
// 2b" and "Channel -3" are ignored. Without any numbered name the result is "Channel 1".
std::string next_selection_channel_name(std::span<const SelectionChannel> channels) {
  std::optional<std::uint64_t> largest;
  for (const auto& c : channels) {
    if (!c.name.starts_with("Channel ")) continue;
    std::string_view rest = std::string_view(c.name).substr(8);
    const auto blank = [](char ch) { return ch == ' ' || (ch >= '\t' && ch <= '\r'); };
    while (!rest.empty() && blank(rest.front())) rest.remove_prefix(1);
    while (!rest.empty() && blank(rest.back())) rest.remove_suffix(1);
    // `from_chars` does not accept a plus sign, so one is removed first.
    if (rest.starts_with('+')) rest.remove_prefix(1);
    if (rest.empty() || !std::all_of(rest.begin(), rest.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
      continue;
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    // Digits too large for 64 bits report an error and the name is passed over.
    if (ec != std::errc() || end != rest.data() + rest.size()) continue;
    largest = std::max(largest.value_or(0), value);
  }
  const std::uint64_t n = largest ? (*largest == UINT64_MAX ? UINT64_MAX : *largest + 1) : 1;
  return fmt::format("Channel {}", n);
}

std::expected<std::optional<std::uint64_t>, std::string> save_selection_as_channel(DocumentLayers& doc,
                                                                                 SelectionSession& s,
                                                                                 UndoHistory& h) {
  const SelectionMask& m = s.mask;
  // Nothing selected is a success without an id, which callers must tell apart from an error.
  if (!m.non_empty) return std::optional<std::uint64_t>{};
  std::string name = next_selection_channel_name(doc.selection_channels);
  const auto width = std::uint32_t(m.width), height = std::uint32_t(m.height);
  // Tests the limits before the plane is copied, so a full list costs no large allocation. The id
  // is dropped because `add_selection_channel` works it out again from the unchanged document.
  if (auto id = allocate_selection_channel_id(doc, width, height); !id) return std::unexpected(id.error());
  std::vector<std::uint8_t> copy;
  if (!allocation_may_succeed(m.selection_plane.size()))
    return std::unexpected(std::string("Not enough memory for the selection channel."));
  try {
    copy.assign(m.selection_plane.begin(), m.selection_plane.end());
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string("Not enough memory for the selection channel."));
  }
  auto id = add_selection_channel(doc, width, height, std::move(name), std::move(copy));
  if (!id) return std::unexpected(id.error());
  SelectionChannelsEntry entry;
  // The add appends, so the new channel is the last one.
  entry.list_index = doc.selection_channels.size() - 1;
  entry.channel_id = *id;
  push_undo_entry(h, std::move(entry));
  return std::optional<std::uint64_t>{*id};
}

void load_selection_channel(const DocumentLayers& doc, SelectionSession& s, UndoHistory& h,
                            std::uint64_t channel_id, SelectionCombine mode) {
  const auto& list = doc.selection_channels;
  const auto it = std::find_if(list.begin(), list.end(), [&](const SelectionChannel& c) { return c.id == channel_id; });
  // An unknown id leaves the selection and the history untouched.
  if (it == list.end()) return;
  SelectionMask& m = s.mask;
  std::vector<std::uint8_t> coverage;
  if (it->width == m.width && it->height == m.height && it->plane.size() == m.selection_plane.size()) {
    coverage = it->plane;
  } else {
    // A channel of another size lends its overlapping top-left part.
    coverage.assign(m.selection_plane.size(), 0);
    const std::uint64_t w = std::min<std::uint64_t>(it->width, m.width);
    const std::uint64_t rows = std::min<std::uint64_t>(it->height, m.height);
    // Source and target rows have their own strides: a channel 100 wide on a canvas 80 wide copies
    // 80 bytes per row, reading from 0, 100, 200 and writing to 0, 80, 160. The second condition
    // stops before a row that the plane does not fully hold.
    for (std::uint64_t y = 0; y < rows && (y + 1) * it->width <= it->plane.size(); ++y)
      std::copy_n(it->plane.data() + y * it->width, w, coverage.data() + y * m.width);
  }
  // One copy serves twice, as the base the channel is combined with and as the earlier state for
  // undo, so it must be taken before the mask changes.
  const auto snapshot = m.selection_plane;
  const float feather = m.feather;
  // Feather is set to 0 just for the combine and then put back, so the stored coverage is not
  // softened and the user's setting survives.
  m.feather = 0.0f;
  set_selection_shape(m, coverage, mode, snapshot);
  m.feather = clamp_selection_feather(feather);
  push_selection_delta_undo(h, m, snapshot);
  update_selection_anchor(s);
}

void rename_selection_channel(DocumentLayers& doc, UndoHistory& h, std::uint64_t channel_id, const std::string& text) {
  // Blank text keeps the old name; other text is stored as typed, with its outer spaces.
  if (trimmed_empty(text)) return;
  for (auto& c : doc.selection_channels) {
    if (c.id != channel_id) continue;
    c.name = text;
    record_change_without_undo(h);
    return;
  }
}

void delete_selection_channel(DocumentLayers& doc, UndoHistory& h, std::uint64_t channel_id) {
  auto removed = take_selection_channel(doc, channel_id);
  if (!removed) return;
  // The removed channel moves into the undo entry with its old list index, which is what undo
  // needs to put it back.
  push_undo_entry(h, channel_removal_entry(removed->first, std::move(removed->second)));
}

}  // namespace quoril
