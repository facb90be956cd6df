// Photoshop action descriptors: the typed key/value trees that brush packs (and PSD layer
// records) use for settings. The tree is kept flat: every value is a node of one arena and
// objects and lists hold the indices of their children in stored order, so walking it
// needs no recursion and copying it copies plain vectors.
//
// Limits per read, each checked before the memory it guards is taken, each failure naming
// what was being read and the byte (counted from the version word): nesting 32 deep; 100,000
// items per object or list and 100,000 values in all; identifiers of up to a million bytes;
// raw data of up to 64 MiB; a million UTF-16 units per string and four million per read; and
// nothing past 256 MiB. Reference, path and unit-float-list values are refused.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace quoril {

inline constexpr std::size_t kDescriptorNodeLimit = 100'000;
inline constexpr std::size_t kDescriptorDepthLimit = 32;

enum class DescriptorType : std::uint8_t {
  Long,     // signed 32-bit, kept in `number`
  Double,   // doub
  Unit,     // UntF: a double with its unit ("#Prc", "#Ang"...) in `text`
  Bool,
  Text,     // TEXT, as UTF-8
  Enum,     // the enumeration's value in `text`
  Object,   // Objc and GlbO: items in `children`, the class id in `text`, `flag` set for GlbO
  List,     // VlLs: elements in `children`
  Other,    // comp (its value in `number`), classes (the class id in `text`), aliases
  Raw,      // tdta: the bytes in `text`
};

struct DescriptorValue {
  DescriptorType type = DescriptorType::Other;
  std::string key;  // an item's key; empty for list elements
  double number = 0.0;
  bool flag = false;
  std::string text;
  std::string type_id;  // an enumeration's type
  std::vector<std::uint32_t> children;
};

struct ActionDescriptor {
  std::vector<DescriptorValue> nodes;
  std::vector<std::uint32_t> items;  // the top level, in stored order
  std::string class_id;              // the root's class
  std::size_t consumed = 0;          // bytes the descriptor took, its version word not counted
};

// A 32-bit big-endian version, which must be 16, then a descriptor (name, class, items).
std::expected<ActionDescriptor, std::string> read_versioned_descriptor(std::span<const std::uint8_t> bytes);

}  // namespace quoril
