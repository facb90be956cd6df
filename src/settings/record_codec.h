// Reading and writing settings records, driven by per-record field tables.
//
// Internal to the settings area (it pulls in toml++). A record is read from a table key by
// key (exact, case-sensitive; unknown keys skipped unseen) or from an array field by field in
// declaration order; missing fields keep the record's defaults unless the field is required.
// Each value is read strictly by type: integers in range, floats from floats or integers,
// enumerations by exact variant text. The first failure fails the whole read, with a message
// in the fixed wording, the key path to the value and its position in the text.
#pragma once

#include "settings/settings.h"
#include "settings/toml_writer.h"

#include <toml++/toml.h>

#include <algorithm>
#include <array>
#include <concepts>
#include <expected>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace quoril::settings_detail {

using ReadResult = std::expected<void, SettingsReadError>;
using WriteResult = std::expected<TomlValue, std::string>;

// ---- errors --------------------------------------------------------------------------------

std::string describe_value(const toml::node& node);
SettingsReadError error_at(const toml::node& node, std::string message);
SettingsReadError invalid_type(const toml::node& node, std::string_view expected);
SettingsReadError invalid_value(const toml::node& node, std::string_view expected);
SettingsReadError invalid_length(const toml::node& node, std::size_t length, std::string_view expected);
SettingsReadError unknown_variant(const toml::node& node, std::string_view found,
                                  std::span<const std::string_view> variants);
// Prefixes the key path of an error raised inside `key` (a key, or "[i]" for an element).
SettingsReadError inside(SettingsReadError error, std::string_view key);
// Adds "[i]" in front of the path, with i counted from 0.
SettingsReadError inside_index(SettingsReadError error, std::size_t index);

// A table's entries in the order they stand in the text (toml++ keeps tables sorted).
std::vector<std::pair<std::string_view, const toml::node*>> entries_in_document_order(
    const toml::table& table);

// ---- codecs: read(node, out) and write(value) per type -------------------------------------

template <class T>
struct Codec;

// The order of names is binding: the enum codec uses an enumerator's number as the index into the
// array, and the other way round.
template <class E>
struct EnumNames;  // static constexpr std::array<std::string_view, N> names, in declaration order

// A type that has fields here is picked up by the record codec at the end. The order of fields is
// part of the format too, because a record given as an array is read by position.
template <class R>
struct RecordTraits;  // static constexpr std::string_view name; static constexpr auto fields

template <>
struct Codec<bool> {
  static ReadResult read(const toml::node& node, bool& out) {
    const auto* v = node.as_boolean();
    if (!v) return std::unexpected(invalid_type(node, "a boolean"));
    out = v->get();
    return {};
  }
  static WriteResult write(bool v) { return TomlValue{v}; }
};

// The type name shown in error messages. An integer type not listed gets "i64".
template <class I>
constexpr std::string_view integer_name() {
  if constexpr (std::is_same_v<I, std::uint8_t>) return "u8";
  else if constexpr (std::is_same_v<I, std::uint16_t>) return "u16";
  else if constexpr (std::is_same_v<I, std::uint32_t>) return "u32";
  else if constexpr (std::is_same_v<I, std::uint64_t>) return "u64";
  else if constexpr (std::is_same_v<I, std::int32_t>) return "i32";
  else return "i64";
}

// bool is an integral type in C++ and has its own codec, so it is shut out here; otherwise a flag
// could be read from a number.
template <class I>
  requires(std::integral<I> && !std::same_as<I, bool>)
struct Codec<I> {
  static ReadResult read(const toml::node& node, I& out) {
    const auto* v = node.as_integer();
    if (!v) return std::unexpected(invalid_type(node, integer_name<I>()));
    // TOML integers are signed 64-bit, so the range is checked before the cast. For a
    // std::uint8_t, 255 passes, while 256 and -1 are reported as invalid values instead of
    // wrapping to 0 and 255.
    if (!std::in_range<I>(v->get())) return std::unexpected(invalid_value(node, integer_name<I>()));
    out = static_cast<I>(v->get());
    return {};
  }
  static WriteResult write(I v) {
    // Fails only for unsigned 64-bit values above 9223372036854775807, the largest TOML integer.
    // Narrower types always fit.
    if (!std::in_range<std::int64_t>(v))
      return std::unexpected("integer " + std::to_string(v) +
                             " is larger than the largest integer a settings file can hold");
    return TomlValue{static_cast<std::int64_t>(v)};
  }
};

// Integers are accepted as well, so a hand-written 2 works where 2.0 is meant. Narrowing to float
// may round the number, while widening it in write is exact.
template <>
struct Codec<float> {
  static ReadResult read(const toml::node& node, float& out) {
    if (const auto* f = node.as_floating_point()) out = static_cast<float>(f->get());
    else if (const auto* i = node.as_integer()) out = static_cast<float>(i->get());
    else return std::unexpected(invalid_type(node, "f32"));
    return {};
  }
  static WriteResult write(float v) { return TomlValue{static_cast<double>(v)}; }
};

template <>
struct Codec<std::string> {
  static ReadResult read(const toml::node& node, std::string& out) {
    const auto* v = node.as_string();
    if (!v) return std::unexpected(invalid_type(node, "a string"));
    out = v->get();
    return {};
  }
  static WriteResult write(const std::string& v) {
    // TOML text must be UTF-8. Refusing the value here makes the write fail with a message instead
    // of producing a file that a parser rejects.
    if (!is_valid_utf8(v)) return std::unexpected("text contains invalid UTF-8 characters");
    return TomlValue{v};
  }
};

// Stored as the path's native text. A POSIX path may hold arbitrary bytes, so write checks for
// UTF-8 and fails rather than altering a name.
template <>
struct Codec<std::filesystem::path> {
  static ReadResult read(const toml::node& node, std::filesystem::path& out) {
    const auto* v = node.as_string();
    if (!v) return std::unexpected(invalid_type(node, "path string"));
    out = std::filesystem::path(v->get());
    return {};
  }
  static WriteResult write(const std::filesystem::path& v) {
    if (!is_valid_utf8(v.native())) return std::unexpected("path contains invalid UTF-8 characters");
    return TomlValue{v.native()};
  }
};

template <>
struct Codec<Rgb8> {
  static ReadResult read(const toml::node& node, Rgb8& out);
  static WriteResult write(const Rgb8& v);
};

template <>
struct Codec<PressureCurve> {
  static ReadResult read(const toml::node& node, PressureCurve& out);
  static WriteResult write(const PressureCurve& v);
};

// Presence is expressed by the key itself: a value that is there is read as a plain T, and a wrong
// type is an error, not an empty optional.
template <class T>
struct Codec<std::optional<T>> {
  static ReadResult read(const toml::node& node, std::optional<T>& out) {
    T value{};
    if (auto r = Codec<T>::read(node, value); !r) return r;
    out = std::move(value);
    return {};
  }
  // Absent values are left out by the field writer and never reach here.
  static WriteResult write(const std::optional<T>& v) { return Codec<T>::write(*v); }
};

// All or nothing in both directions: the first bad element ends the read with its index in the
// path, and out keeps its old contents.
template <class T>
struct Codec<std::vector<T>> {
  static ReadResult read(const toml::node& node, std::vector<T>& out) {
    const auto* array = node.as_array();
    if (!array) return std::unexpected(invalid_type(node, "a sequence"));
    std::vector<T> values;
    values.reserve(array->size());
    for (std::size_t i = 0; i < array->size(); ++i) {
      T value{};
      if (auto r = Codec<T>::read((*array)[i], value); !r)
        return std::unexpected(inside_index(std::move(r.error()), i));
      values.push_back(std::move(value));
    }
    out = std::move(values);
    return {};
  }
  static WriteResult write(const std::vector<T>& v) {
    TomlArray array;
    array.reserve(v.size());
    for (const T& e : v) {
      auto w = Codec<T>::write(e);
      if (!w) return w;
      array.push_back(std::move(*w));
    }
    return TomlValue{std::move(array)};
  }
};

// For tables whose keys are data, not field names, so every key is accepted.
template <class T>
struct Codec<std::map<std::string, T>> {
  static ReadResult read(const toml::node& node, std::map<std::string, T>& out) {
    const auto* table = node.as_table();
    if (!table) return std::unexpected(invalid_type(node, "a map"));
    std::map<std::string, T> values;
    // Text order decides only which error is met first. The finished std::map is sorted by key,
    // and write puts the entries out in that sorted order.
    for (auto [key, value_node] : entries_in_document_order(*table)) {
      T value{};
      if (auto r = Codec<T>::read(*value_node, value); !r)
        return std::unexpected(inside(std::move(r.error()), key));
      values.insert_or_assign(std::string(key), std::move(value));
    }
    out = std::move(values);
    return {};
  }
  static WriteResult write(const std::map<std::string, T>& v) {
    TomlTable table;
    for (const auto& [key, value] : v) {
      // Keys are text from the caller just like string values, so they get the same check.
      if (!is_valid_utf8(key)) return std::unexpected("text contains invalid UTF-8 characters");
      auto w = Codec<T>::write(value);
      if (!w) return w;
      table.add(key, std::move(*w));
    }
    return TomlValue{std::move(table)};
  }
};

ReadResult read_enum_index(const toml::node& node, std::span<const std::string_view> names,
                           std::size_t& index);

// Relies on enumerators numbered 0 to N-1 without gaps, in the order of EnumNames. With names
// {"A", "B"}, the text "B" is index 1 and becomes static_cast<E>(1).
template <class E>
  requires std::is_enum_v<E>
struct Codec<E> {
  static ReadResult read(const toml::node& node, E& out) {
    std::size_t index = 0;
    if (auto r = read_enum_index(node, EnumNames<E>::names, index); !r) return r;
    out = static_cast<E>(index);
    return {};
  }
  // The enumerator indexes names directly without a bounds check, so a new enumerator needs its
  // name added at the same position.
  static WriteResult write(E v) {
    return TomlValue{std::string(EnumNames<E>::names[static_cast<std::size_t>(v)])};
  }
};

// ---- records -------------------------------------------------------------------------------

enum class Need : std::uint8_t { Defaulted, Required };

// One row of a record's field table. The two function pointers hide the member's type, so fields
// of different types fit in one array and the record codec can loop over them.
template <class R>
struct FieldDesc {
  std::string_view key;
  Need need;
  ReadResult (*read)(const toml::node&, R&);
  std::expected<void, std::string> (*write)(const R&, std::string_view key, TomlTable&);
};

// Splits a pointer-to-member type into its record and member types. The primary template has no
// definition, so field<> with anything but a data member does not compile.
template <class>
struct MemberOf;
template <class R, class T>
struct MemberOf<T R::*> {
  using record = R;
  using type = T;
};

template <class T>
inline constexpr bool is_optional_v = false;
template <class T>
inline constexpr bool is_optional_v<std::optional<T>> = true;

// Builds the row for one member, as in field<&R::member>("key"). Only the pointer is given; record
// and value type, and through them the codec, follow from it.
template <auto Member>
constexpr FieldDesc<typename MemberOf<decltype(Member)>::record> field(std::string_view key,
                                                                      Need need = Need::Defaulted) {
  using R = typename MemberOf<decltype(Member)>::record;
  using T = typename MemberOf<decltype(Member)>::type;
  // Member is a template argument, so the lambdas need no capture. That lets them convert to the
  // plain function pointers of FieldDesc and the row be a compile-time constant.
  return {key, need,
          [](const toml::node& node, R& record) { return Codec<T>::read(node, record.*Member); },
          [](const R& record, std::string_view k, TomlTable& table) -> std::expected<void, std::string> {
            const T& value = record.*Member;
            // An empty optional writes no key and counts as success, since TOML has no null.
            // Reading the result back gives the record's default for that field.
            if constexpr (is_optional_v<T>)
              if (!value) return {};
            auto w = Codec<T>::write(value);
            if (!w) return std::unexpected(std::move(w.error()));
            table.add(std::string(k), std::move(*w));
            return {};
          }};
}

// True for types whose RecordTraits has a fields member; this is what sends a type to the codec
// below.
template <class R>
concept Record = requires { RecordTraits<R>::fields; };

// Reads and writes a record by looping over its field rows. A member that is itself a record comes
// back here through its own Codec, so nested records need no extra code.
template <Record R>
struct Codec<R> {
  static ReadResult read(const toml::node& node, R& out) {
    constexpr auto& fields = RecordTraits<R>::fields;
    constexpr std::string_view name = RecordTraits<R>::name;
    // Starts from the record's defaults, which is how missing fields keep them. It is filled apart
    // from out, so a failed read leaves the caller's record untouched.
    R record{};
    // Runs parallel to fields: seen[i] belongs to fields[i] and is set only after that field was
    // read without error.
    std::array<bool, fields.size()> seen{};
    if (const auto* table = node.as_table()) {
      for (auto [key, value] : entries_in_document_order(*table)) {
        auto it = std::find_if(fields.begin(), fields.end(), [&](const auto& f) { return f.key == key; });
        if (it == fields.end()) continue;
        const auto i = static_cast<std::size_t>(it - fields.begin());
        if (seen[i]) return std::unexpected(error_at(*value, "duplicate field `" + std::string(key) + "`"));
        if (auto r = it->read(*value, record); !r) return std::unexpected(inside(std::move(r.error()), key));
        seen[i] = true;
      }
      // Checked after all the entries, so a wrong value that is present is reported before a
      // missing field. The error points at the whole table, as an absent key has no position.
      for (std::size_t i = 0; i < fields.size(); ++i)
        if (fields[i].need == Need::Required && !seen[i])
          return std::unexpected(error_at(node, "missing field `" + std::string(fields[i].key) + "`"));
    } else if (const auto* array = node.as_array()) {
      // Elements pair up with fields by position. With 5 fields and 3 elements, fields 0 to 2 are
      // read and fields 3 and 4 keep their defaults if they may; with 7 elements, the last two are
      // not looked at.
      const std::size_t given = std::min(array->size(), fields.size());
      for (std::size_t i = 0; i < given; ++i)
        if (auto r = fields[i].read((*array)[i], record); !r)
          return std::unexpected(inside_index(std::move(r.error()), i));
      // A short array fails only if a required field lies beyond its end. The message then gives
      // the array's real length and the full number of fields.
      for (std::size_t i = given; i < fields.size(); ++i)
        if (fields[i].need == Need::Required)
          return std::unexpected(invalid_length(node, array->size(),
                                                "struct " + std::string(name) + " with " +
                                                    std::to_string(fields.size()) + " elements"));
    } else {
      return std::unexpected(invalid_type(node, "struct " + std::string(name)));
    }
    out = std::move(record);
    return {};
  }

  // Writes the fields in table order and always as a table, even if the record was read from an
  // array. The first field that cannot be written fails the whole record, and the partly filled
  // table is dropped.
  static WriteResult write(const R& record) {
    TomlTable table;
    for (const auto& f : RecordTraits<R>::fields)
      if (auto w = f.write(record, f.key, table); !w) return std::unexpected(std::move(w.error()));
    return TomlValue{std::move(table)};
  }
};

}  // namespace quoril::settings_detail
