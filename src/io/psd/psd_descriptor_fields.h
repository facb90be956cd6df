// Typed lookups in the action descriptors that Photoshop blocks keep their settings in: the
// one item with a key (a repeated or missing key is an error), read as the type it must have.
#pragma once

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "descriptor/action_descriptor.h"

namespace quoril {

using DescriptorItems = std::span<const std::uint32_t>;

// What may follow a block's descriptor that ends at `end` of the block `p`: Photoshop pads the
// block to 4 bytes within its length, other writers pad to 2 or leave the padding after the
// length, so zeros that stop at the next 4-byte boundary. An error names the most it allows.
inline std::optional<std::string> descriptor_padding_error(std::span<const std::uint8_t> p, std::size_t end) {
  const std::size_t padding = (4 - end % 4) % 4;
  const auto tail = p.subspan(end);
  bool zero = true;
  for (const std::uint8_t b : tail) zero = zero && b == 0;
  if (tail.size() <= padding && zero) return std::nullopt;
  return fmt::format("Action Descriptor has invalid trailing bytes; expected at most {} zero padding bytes", padding);
}

// A block's descriptor from `offset` (its version word first): only the zero bytes that pad
// the block may follow it, and its root class is "null".
inline std::expected<ActionDescriptor, std::string> read_block_descriptor(std::span<const std::uint8_t> p, std::size_t offset) {
  if (offset > p.size()) return std::unexpected(std::string("adjustment block ends before its Action Descriptor"));
  auto d = read_versioned_descriptor(p.subspan(offset));
  if (!d) return d;
  if (auto bad = descriptor_padding_error(p, offset + 4 + d->consumed)) return std::unexpected(std::move(*bad));
  if (d->class_id != "null") return std::unexpected(std::string("Action Descriptor has an unexpected root class"));
  return d;
}

// The item with `key` among `items`, or none; a key stored twice is an error.
inline std::expected<const DescriptorValue*, std::string> descriptor_optional_field(const ActionDescriptor& d,
                                                                                   DescriptorItems items,
                                                                                   std::string_view key) {
  const DescriptorValue* found = nullptr;
  for (std::uint32_t i : items) {
    if (d.nodes[i].key != key) continue;
    if (found) return std::unexpected(fmt::format("Action Descriptor repeats the {} field", key));
    found = &d.nodes[i];
  }
  return found;
}

// The one item with `key` among `items`.
inline std::expected<const DescriptorValue*, std::string> descriptor_field(const ActionDescriptor& d,
                                                                          DescriptorItems items, std::string_view key) {
  auto found = descriptor_optional_field(d, items, key);
  if (found && !*found) return std::unexpected(fmt::format("Action Descriptor is missing the {} field", key));
  return found;
}

inline std::expected<std::int32_t, std::string> descriptor_integer_field(const ActionDescriptor& d, DescriptorItems items, std::string_view key) {
  auto v = descriptor_field(d, items, key);
  if (!v) return std::unexpected(v.error());
  if ((*v)->type != DescriptorType::Long) return std::unexpected(fmt::format("Action Descriptor field {} is not an integer", key));
  return static_cast<std::int32_t>((*v)->number);
}

inline std::expected<bool, std::string> descriptor_bool_field(const ActionDescriptor& d, DescriptorItems items, std::string_view key) {
  auto v = descriptor_field(d, items, key);
  if (!v) return std::unexpected(v.error());
  if ((*v)->type != DescriptorType::Bool) return std::unexpected(fmt::format("Action Descriptor field {} is not a Boolean", key));
  return (*v)->flag;
}

inline std::expected<double, std::string> descriptor_double_field(const ActionDescriptor& d, DescriptorItems items, std::string_view key) {
  auto v = descriptor_field(d, items, key);
  if (!v) return std::unexpected(v.error());
  if ((*v)->type != DescriptorType::Double) return std::unexpected(fmt::format("Action Descriptor field {} is not a double", key));
  if (!std::isfinite((*v)->number)) return std::unexpected(fmt::format("Action Descriptor field {} is not finite", key));
  return (*v)->number;
}

inline std::expected<const DescriptorValue*, std::string> descriptor_object_field(const ActionDescriptor& d, DescriptorItems items,
                                                                     std::string_view key) {
  auto v = descriptor_field(d, items, key);
  if (!v) return std::unexpected(v.error());
  if ((*v)->type != DescriptorType::Object || (*v)->flag)
    return std::unexpected(fmt::format("Action Descriptor field {} is not an object", key));
  return *v;
}

// An enumeration's value, a text, raw data: each as the text it holds.
inline std::expected<std::string, std::string> descriptor_typed_text(const ActionDescriptor& d, DescriptorItems items,
                                                                     std::string_view key, DescriptorType type,
                                                                     const char* what) {
  auto v = descriptor_field(d, items, key);
  if (!v) return std::unexpected(v.error());
  if ((*v)->type != type) return std::unexpected(fmt::format("Action Descriptor field {} is not {}", key, what));
  return (*v)->text;
}
inline std::expected<std::string, std::string> descriptor_enum_field(const ActionDescriptor& d, DescriptorItems items,
                                                                     std::string_view key) {
  return descriptor_typed_text(d, items, key, DescriptorType::Enum, "an enumeration");
}
inline std::expected<std::string, std::string> descriptor_text_field(const ActionDescriptor& d, DescriptorItems items,
                                                                     std::string_view key) {
  return descriptor_typed_text(d, items, key, DescriptorType::Text, "text");
}
inline std::expected<std::string, std::string> descriptor_raw_field(const ActionDescriptor& d, DescriptorItems items,
                                                                    std::string_view key) {
  return descriptor_typed_text(d, items, key, DescriptorType::Raw, "raw data");
}

}  // namespace quoril
