// EngineData: the PostScript-like text in which a Photoshop text layer keeps its characters,
// paragraphs and styles. The reader is strict and bounded: at most 400,000 values, nesting at
// most 64 deep, strings of at most 16 MiB; every failure is one message naming the problem
// and, where it has one, the byte offset. Containers are read with an explicit stack.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quoril {

inline constexpr std::size_t kEngineDataValuesMax = 400'000;
inline constexpr std::size_t kEngineDataDepthMax = 64;
inline constexpr std::size_t kEngineDataStringMax = 16'777'216;

struct EngineDataEntry;

struct EngineDataValue {
  enum class Kind : std::uint8_t { Dictionary, Array, Number, Boolean, String, Name };
  Kind kind = Kind::Dictionary;
  double number = 0.0;
  bool boolean = false;
  std::string text;                      // a String or a Name, as UTF-8
  std::vector<EngineDataEntry> entries;  // a Dictionary's, in document order
  std::vector<EngineDataValue> items;    // an Array's
};

struct EngineDataEntry {
  std::string key;
  EngineDataValue value;
};

std::expected<EngineDataValue, std::string> parse_engine_data(std::span<const std::uint8_t> bytes);

// The first entry with exactly this key of a Dictionary, or nothing.
const EngineDataValue* engine_dict_get(const EngineDataValue& value, std::string_view key);
std::optional<bool> engine_dict_get_bool(const EngineDataValue& value, std::string_view key);
// Only a finite Number counts.
std::optional<double> engine_dict_get_number(const EngineDataValue& value, std::string_view key);

}  // namespace quoril
