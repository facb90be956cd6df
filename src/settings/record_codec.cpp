/*
 * Holds the error builders and the codecs that are not templates. A reader that fails builds an
 * error at the offending node, with its position but no key; each caller on the way out then adds
 * its own key or index through inside and inside_index, so the path grows from the innermost value
 * outward. Enumerations and the pressure curve share one shape, a table whose single key names the
 * variant, and check it through sole_entry and variant_index. The readers assign their output only
 * on success.
 */
#include "settings/record_codec.h"

#include <fmt/format.h>

namespace quoril::settings_detail {

// ---- errors --------------------------------------------------------------------------------

std::string describe_value(const toml::node& node) {
  // The date, time and date-time nodes all end in the default case. Arrays and tables are named
  // without their contents, which keeps the message short.
  switch (node.type()) {
    case toml::node_type::integer: return fmt::format("integer `{}`", node.as_integer()->get());
    case toml::node_type::floating_point:
      return fmt::format("floating point `{}`", format_toml_float(node.as_floating_point()->get()));
    case toml::node_type::boolean: return fmt::format("boolean `{}`", node.as_boolean()->get());
    case toml::node_type::string: return fmt::format("string \"{}\"", node.as_string()->get());
    case toml::node_type::array: return "sequence";
    case toml::node_type::table: return "map";
    default: return "date-time";
  }
}

// The key path starts out empty and is filled in by inside as the error travels up. Line and
// column are those where the node begins in the text.
SettingsReadError error_at(const toml::node& node, std::string message) {
  const auto& begin = node.source().begin;
  return SettingsReadError{std::move(message), {}, begin.line, begin.column};
}

SettingsReadError invalid_type(const toml::node& node, std::string_view expected) {
  return error_at(node, fmt::format("invalid type: {}, expected {}", describe_value(node), expected));
}

SettingsReadError invalid_value(const toml::node& node, std::string_view expected) {
  return error_at(node, fmt::format("invalid value: {}, expected {}", describe_value(node), expected));
}

SettingsReadError invalid_length(const toml::node& node, std::size_t length, std::string_view expected) {
  return error_at(node, fmt::format("invalid length {}, expected {}", length, expected));
}

// The wording follows the number of names: one gives `A`, two give `A` or `B`, and any other count
// gives one of `A`, `B`, `C`. The two-name case is the one the pressure curve uses.
SettingsReadError unknown_variant(const toml::node& node, std::string_view found,
                                  std::span<const std::string_view> variants) {
  std::string expected;
  if (variants.size() == 1) {
    expected = fmt::format("`{}`", variants[0]);
  } else if (variants.size() == 2) {
    expected = fmt::format("`{}` or `{}`", variants[0], variants[1]);
  } else {
    expected = "one of ";
    for (std::size_t i = 0; i < variants.size(); ++i)
      expected += fmt::format("{}`{}`", i ? ", " : "", variants[i]);
  }
  return error_at(node, fmt::format("unknown variant `{}`, expected {}", found, expected));
}

// Puts key in front of the path collected so far, with a dot unless the path begins with an index.
// For a bad second number in the third curve point, the path goes from "[1]" to "[2][1]" to
// "Points[2][1]", and a further key `curve` would make it "curve.Points[2][1]".
SettingsReadError inside(SettingsReadError error, std::string_view key) {
  if (error.key.empty()) error.key = std::string(key);
  else if (error.key.front() == '[') error.key = std::string(key) + error.key;
  else error.key = std::string(key) + "." + error.key;
  return error;
}

SettingsReadError inside_index(SettingsReadError error, std::size_t index) {
  return inside(std::move(error), fmt::format("[{}]", index));
}

// The keys and node pointers refer into table, so it must outlive the result and stay unchanged
// meanwhile.
std::vector<std::pair<std::string_view, const toml::node*>> entries_in_document_order(
    const toml::table& table) {
  std::vector<std::pair<std::string_view, const toml::node*>> entries;
  entries.reserve(table.size());
  for (const auto& [key, value] : table) entries.emplace_back(key.str(), &value);
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    const auto& pa = a.second->source().begin;
    const auto& pb = b.second->source().begin;
    return pa.line != pb.line ? pa.line < pb.line : pa.column < pb.column;
  });
  return entries;
}

// ---- colours -------------------------------------------------------------------------------

ReadResult Codec<Rgb8>::read(const toml::node& node, Rgb8& out) {
  constexpr std::string_view kExpected = "an array of length 3";
  const auto* array = node.as_array();
  if (!array) return std::unexpected(invalid_type(node, kExpected));
  // Only a shorter array is refused; elements after the third are not looked at.
  if (array->size() < 3) return std::unexpected(invalid_length(node, array->size(), kExpected));
  // Filled apart from out, so a bad third component does not leave out half changed.
  Rgb8 colour{};
  for (std::size_t i = 0; i < 3; ++i)
    if (auto r = Codec<std::uint8_t>::read((*array)[i], colour[i]); !r)
      return std::unexpected(inside_index(std::move(r.error()), i));
  out = colour;
  return {};
}

WriteResult Codec<Rgb8>::write(const Rgb8& v) {
  return TomlValue{TomlArray{TomlValue{std::int64_t{v[0]}}, TomlValue{std::int64_t{v[1]}},
                             TomlValue{std::int64_t{v[2]}}}};
}

// ---- one-entry tables: enumerations and the pressure curve ----------------------------------

namespace {

// The single entry of a table that stands for an enumeration variant.
std::expected<std::pair<std::string_view, const toml::node*>, SettingsReadError> sole_entry(
    const toml::table& table) {
  // An empty table and one with several entries are both refused, since neither names exactly one
  // variant. The returned view and pointer refer into the table.
  if (table.empty()) return std::unexpected(error_at(table, "wanted exactly 1 element, found 0 elements"));
  if (table.size() > 1)
    return std::unexpected(error_at(table, "wanted exactly 1 element, more than 1 element"));
  auto it = table.cbegin();
  return std::pair{it->first.str(), &it->second};
}

// The match is exact and case-sensitive. The position found is what the enum codec later casts to
// the enumerator.
std::optional<std::size_t> variant_index(std::span<const std::string_view> names, std::string_view text) {
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == text) return i;
  return std::nullopt;
}

constexpr std::array<std::string_view, 2> kCurveVariants = {"Gamma", "Points"};

}  // namespace

// Accepts two spellings of a variant: the plain text "Name", or a table with the single key Name
// whose value is an empty table. Anything else is an error, and index is then left as it was.
ReadResult read_enum_index(const toml::node& node, std::span<const std::string_view> names,
                           std::size_t& index) {
  if (const auto* text = node.as_string()) {
    auto found = variant_index(names, text->get());
    if (!found) return std::unexpected(unknown_variant(node, text->get(), names));
    index = *found;
    return {};
  }
  const auto* table = node.as_table();
  if (!table) return std::unexpected(error_at(node, "wanted string or table"));
  auto entry = sole_entry(*table);
  if (!entry) return std::unexpected(std::move(entry.error()));
  auto [key, value] = *entry;
  auto found = variant_index(names, key);
  // The error carries the position of the entry's value, not of the surrounding table, and no key
  // is added to its path.
  if (!found) return std::unexpected(unknown_variant(*value, key, names));
  const auto* unit = value->as_table();
  // The variants read here carry no data, so the value under the key must be a table with nothing
  // in it.
  if (!unit || !unit->empty()) return std::unexpected(inside(invalid_type(*value, "unit variant"), key));
  index = *found;
  return {};
}

// Reads { Gamma = number } or { Points = [[x, y], ...] }.
ReadResult Codec<PressureCurve>::read(const toml::node& node, PressureCurve& out) {
  if (const auto* text = node.as_string()) {
    // Both variants carry data, so plain text fails even when it is a known name; the two errors
    // only tell a missing value from an unknown name.
    if (variant_index(kCurveVariants, text->get()))
      return std::unexpected(error_at(node, "invalid type: unit variant, expected newtype variant"));
    return std::unexpected(unknown_variant(node, text->get(), kCurveVariants));
  }
  const auto* table = node.as_table();
  if (!table) return std::unexpected(error_at(node, "wanted string or table"));
  auto entry = sole_entry(*table);
  if (!entry) return std::unexpected(std::move(entry.error()));
  auto [key, value] = *entry;
  if (key == "Gamma") {
    float exponent = 0.0f;
    // The number is taken as it is, integer or float; its range is not checked here.
    if (auto r = Codec<float>::read(*value, exponent); !r) return std::unexpected(inside(r.error(), key));
    out = PressureGamma{exponent};
    return {};
  }
  if (key != "Points") return std::unexpected(unknown_variant(*value, key, kCurveVariants));
  const auto* array = value->as_array();
  if (!array) return std::unexpected(inside(invalid_type(*value, "a sequence"), key));
  PressurePoints points;
  // An empty array is accepted and gives a curve without points. Order and spacing of the points
  // are not checked here either.
  for (std::size_t i = 0; i < array->size(); ++i) {
    const toml::node& element = (*array)[i];
    constexpr std::string_view kExpected = "an array of length 2";
    const auto* pair = element.as_array();
    // The branches below either set error or store the point and continue, so the return after
    // them is reached only with an error filled in.
    SettingsReadError error;
    CurvePoint point;
    if (!pair) error = invalid_type(element, kExpected);
    else if (pair->size() < 2) error = invalid_length(element, pair->size(), kExpected);
    else if (auto r = Codec<float>::read((*pair)[0], point.x); !r) error = inside_index(r.error(), 0);
    else if (auto r2 = Codec<float>::read((*pair)[1], point.y); !r2) error = inside_index(r2.error(), 1);
    else {
      points.points.push_back(point);
      continue;
    }
    return std::unexpected(inside(inside_index(std::move(error), i), key));
  }
  out = std::move(points);
  return {};
}

WriteResult Codec<PressureCurve>::write(const PressureCurve& v) {
  TomlTable table;
  if (const auto* gamma = std::get_if<PressureGamma>(&v)) {
    table.add("Gamma", TomlValue{static_cast<double>(gamma->exponent)});
  } else {
    TomlArray points;
    // std::get throws when v holds something other than PressurePoints, so a further alternative
    // in PressureCurve needs its own branch before this one.
    for (const CurvePoint& p : std::get<PressurePoints>(v).points)
      points.push_back(TomlValue{TomlArray{TomlValue{static_cast<double>(p.x)},
                                           TomlValue{static_cast<double>(p.y)}}});
    table.add("Points", TomlValue{std::move(points)});
  }
  return TomlValue{std::move(table)};
}

}  // namespace quoril::settings_detail
