// The encoding rules of every record, written once for both directions.
//
// `record_io(io, value)` writes `value` when `io` is a RecordWriter and reads it when `io` is
// a RecordReader. Each record defines its field list once with QUORIL_RECORD_FIELDS, so the
// writer and every reader follow the same order by construction.
//
// | value                         | bytes                                              |
// |-------------------------------|----------------------------------------------------|
// | u8/i8, u16, u32/i32, u64/i64  | fixed width, little-endian                         |
// | f32, f64                      | IEEE bits, little-endian; NaN payloads kept        |
// | bool                          | one byte 0 or 1 (any other byte fails on read)     |
// | std::optional<T>              | tag byte 0, or 1 then T                            |
// | std::vector<T>, std::string   | u64 count, then the elements / UTF-8 bytes         |
// | std::array, std::pair, record | the elements in order, no count                    |
// | std::variant<...>, Unit<E, N> | u32 variant index, then the variant's fields       |
//
// Include this only in .cpp files: record headers declare their record_io overloads.
#pragma once

#include "records/record_reader.h"
#include "records/record_writer.h"
#include "common/shared_bytes.h"

#include <algorithm>
#include <array>
#include <concepts>
#include <expected>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace quoril {

// ---- fixed-width values ----------------------------------------------------------------

template <class T>
concept RecordScalar = std::same_as<T, uint8_t> || std::same_as<T, int8_t> ||
                       std::same_as<T, uint16_t> || std::same_as<T, int16_t> ||
                       std::same_as<T, uint32_t> || std::same_as<T, int32_t> ||
                       std::same_as<T, uint64_t> || std::same_as<T, int64_t> ||
                       std::same_as<T, float> || std::same_as<T, double>;

template <RecordScalar T>
inline void record_io(RecordWriter& w, const T& v) {
  w.put_value(v);
}
template <RecordScalar T>
inline void record_io(RecordReader& r, T& v) {
  v = r.value<T>();
}

inline void record_io(RecordWriter& w, const bool& v) { w.put_value<uint8_t>(v ? 1 : 0); }
inline void record_io(RecordReader& r, bool& v) { v = r.boolean(); }

inline void record_io(RecordWriter& w, const std::string& v) {
  w.put_value<uint64_t>(v.size());
  w.put(v.data(), v.size());
}
inline void record_io(RecordReader& r, std::string& v) { v = r.string(); }

// ---- containers ------------------------------------------------------------------------

template <class T>
void record_io(RecordWriter& w, const std::vector<T>& v);
template <class T>
void record_io(RecordReader& r, std::vector<T>& v);
// Shared byte buffers are stored exactly as a byte vector.
void record_io(RecordWriter& w, const SharedBytes& v);
void record_io(RecordReader& r, SharedBytes& v);
template <class T>
void record_io(RecordWriter& w, const std::optional<T>& v);
template <class T>
void record_io(RecordReader& r, std::optional<T>& v);
template <class T, std::size_t N>
void record_io(RecordWriter& w, const std::array<T, N>& v);
template <class T, std::size_t N>
void record_io(RecordReader& r, std::array<T, N>& v);
template <class A, class B>
void record_io(RecordWriter& w, const std::pair<A, B>& v);
template <class A, class B>
void record_io(RecordReader& r, std::pair<A, B>& v);
template <class... Ts>
void record_io(RecordWriter& w, const std::variant<Ts...>& v);
template <class... Ts>
void record_io(RecordReader& r, std::variant<Ts...>& v);

// First reservation of a list: at most 1 MiB worth of decoded elements.
template <class T>
constexpr uint64_t first_reservation(uint64_t count) {
  return std::min<uint64_t>(count, kRecordReserveBytes / sizeof(T));
}

template <class T>
void record_io(RecordWriter& w, const std::vector<T>& v) {
  w.put_value<uint64_t>(v.size());
  if constexpr (std::same_as<T, uint8_t>) {
    w.put(v.data(), v.size());
  } else {
    for (const T& e : v) {
      if (w.failed()) return;
      record_io(w, e);
    }
  }
}

template <class T>
void record_io(RecordReader& r, std::vector<T>& v) {
  v.clear();
  const uint64_t count = r.value<uint64_t>();
  if (r.failed() || count == 0) return;
  if constexpr (std::same_as<T, uint8_t>) {
    r.bytes(v, count);
  } else {
    v.reserve(static_cast<std::size_t>(first_reservation<T>(count)));
    r.note_decoded(v.capacity() * sizeof(T));
    for (uint64_t i = 0; i < count && r.ok(); ++i) {
      const std::size_t capacity = v.capacity();
      v.emplace_back();
      if (v.capacity() != capacity) r.note_decoded((v.capacity() - capacity) * sizeof(T));
      record_io(r, v.back());
    }
  }
  if (r.failed()) v = {};
}

inline void record_io(RecordWriter& w, const SharedBytes& v) { record_io(w, v.bytes()); }
inline void record_io(RecordReader& r, SharedBytes& v) {
  std::vector<uint8_t> bytes;
  record_io(r, bytes);
  v = std::move(bytes);
}

template <class T>
void record_io(RecordWriter& w, const std::optional<T>& v) {
  w.put_value<uint8_t>(v ? 1 : 0);
  if (v) record_io(w, *v);
}

template <class T>
void record_io(RecordReader& r, std::optional<T>& v) {
  v.reset();
  if (!r.option_tag()) return;
  v.emplace();
  record_io(r, *v);
}

template <class T, std::size_t N>
void record_io(RecordWriter& w, const std::array<T, N>& v) {
  for (const T& e : v) record_io(w, e);
}
template <class T, std::size_t N>
void record_io(RecordReader& r, std::array<T, N>& v) {
  for (T& e : v) record_io(r, e);
}

template <class A, class B>
void record_io(RecordWriter& w, const std::pair<A, B>& v) {
  record_io(w, v.first);
  record_io(w, v.second);
}
template <class A, class B>
void record_io(RecordReader& r, std::pair<A, B>& v) {
  record_io(r, v.first);
  record_io(r, v.second);
}

template <class... Ts>
void record_io(RecordWriter& w, const std::variant<Ts...>& v) {
  w.put_value<uint32_t>(static_cast<uint32_t>(v.index()));
  std::visit([&w](const auto& alt) { record_io(w, alt); }, v);
}

template <class... Ts>
void record_io(RecordReader& r, std::variant<Ts...>& v) {
  constexpr uint32_t kCount = sizeof...(Ts);
  const uint32_t index = r.variant_index(kCount);
  if (index >= kCount) return;
  using Emplace = void (*)(RecordReader&, std::variant<Ts...>&);
  static constexpr auto table = []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<Emplace, kCount>{+[](RecordReader& rr, std::variant<Ts...>& vv) {
      record_io(rr, vv.template emplace<I>());
    }...};
  }(std::index_sequence_for<Ts...>{});
  table[index](r, v);
}

// ---- unit tagged unions ------------------------------------------------------------------

// A choice without fields stored as its u32 variant index; `N` variants. An in-memory value
// outside the range is written as `Fallback`.
template <class E, uint32_t N, uint32_t Fallback = 0>
struct Unit {
  E& value;
};

template <uint32_t N, uint32_t Fallback = 0, class E>
Unit<E, N, Fallback> unit(E& e) {
  return {e};
}

template <class E, uint32_t N, uint32_t Fallback>
void record_io(RecordWriter& w, Unit<E, N, Fallback> u) {
  const auto raw = static_cast<uint32_t>(u.value);
  w.put_value<uint32_t>(raw < N ? raw : Fallback);
}
template <class E, uint32_t N, uint32_t Fallback>
void record_io(RecordReader& r, Unit<E, N, Fallback> u) {
  const uint32_t index = r.variant_index(N);
  if (index < N) u.value = static_cast<E>(index);
}

// A record without fields (a variant alternative that carries nothing).
template <class Io, class T>
  requires std::is_empty_v<std::remove_const_t<T>>
void record_io(Io&, T&) {}

// ---- records -----------------------------------------------------------------------------

template <class Io, class... F>
void record_fields(Io& io, F&&... fields) {
  (record_io(io, fields), ...);
}

// Defines the record_io pair of `Type` from one field list. The body sees `io` (writer or
// reader) and `v` (the record, const when writing); the writer never modifies it.
#define QUORIL_RECORD_FIELDS(Type)                                        \
  template <class Io, class V>                                            \
  static void Type##_record_fields(Io& io, V& v);                         \
  void record_io(RecordWriter& io, const Type& v) {                       \
    Type##_record_fields(io, const_cast<Type&>(v));                       \
  }                                                                       \
  void record_io(RecordReader& io, Type& v) { Type##_record_fields(io, v); } \
  template <class Io, class V>                                            \
  static void Type##_record_fields(Io& io, V& v)

// ---- entry points ------------------------------------------------------------------------

template <class T>
std::expected<void, EncodeError> encode_record(RecordSink& sink, const T& value) {
  RecordWriter w(sink);
  record_io(w, value);
  return w.status();
}

template <class T>
std::expected<T, RecordDecodeError> decode_record(RecordReader& r) {
  T value{};
  record_io(r, value);
  if (r.failed()) return std::unexpected(r.error());
  return value;
}

}  // namespace quoril
