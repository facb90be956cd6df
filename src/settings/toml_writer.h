// A small TOML document model and writer for the settings file, which must come out in the
// record's own key order and layout: in each table the plain values first, then its tables
// and arrays of tables, each followed by its own sub-tables; arrays of two or more values one
// element per line; floats in their shortest form that reads back exactly, a whole number
// keeping ".0" (72 is "72.0"), NaN as "nan".
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace quoril::settings_detail {

struct TomlValue;
using TomlArray = std::vector<TomlValue>;

struct TomlTable {
  std::vector<std::pair<std::string, TomlValue>> entries;  // in writing order
  void add(std::string key, TomlValue value);
};

struct TomlValue {
  std::variant<bool, std::int64_t, double, std::string, TomlArray, TomlTable> value;
};

// The text of a document whose root is `root`. Strings must be valid UTF-8 (the codecs
// check before building values).
std::string write_toml_document(const TomlTable& root);

// The shortest decimal that reads back as `value`, with ".0" kept on whole numbers.
std::string format_toml_float(double value);

bool is_valid_utf8(std::string_view text);

}  // namespace quoril::settings_detail
