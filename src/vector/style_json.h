// The JSON forms of the appearance-style file: a compact writer and a one-pass pull reader.
//
// The reader keeps no document tree: records pull their keys and values in turn, skipped
// values are scanned without being stored (and without recursion), and every error carries
// the reader's position as "{} at line {} column {}". Arrays and objects being decoded count
// toward a limit of 127 open at once; values that are only skipped do not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <initializer_list>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quoril {

// ---- writer --------------------------------------------------------------------------------

class JsonOut {
 public:
  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  // The key of the next value inside an object.
  void key(std::string_view name);
  void u64(std::uint64_t v);
  void f32(float v);
  void boolean(bool v);
  void string(std::string_view v);
  void null();
  std::string take() { return std::move(out_); }

 private:
  void before_value();
  void open(char bracket);
  void close(char bracket);
  void write_string(std::string_view raw);
  std::string out_;
  std::vector<bool> first_;  // per open container: nothing written in it yet
  bool after_key_ = false;
};

// The shortest text that reads back as the same float, laid out in plain notation for
// decimal exponents -6 to 12 and in scientific notation otherwise ("1.0", "1.5e-7",
// "1e+13"); non-finite values are the caller's to write as null.
std::string format_style_f32(float v);

// ---- reader --------------------------------------------------------------------------------

// A reading error, its text already positioned.
struct JsonReadError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class JsonIn {
 public:
  static constexpr int kMaxDepth = 127;

  explicit JsonIn(std::string_view text) : text_(text) {}

  [[noreturn]] void fail(std::string_view message) const;

  // What the next value is: '{', '[', '"', 'n' (null), 't'/'f' (bool), '0' (number).
  char peek_kind();
  void begin_object();
  // The next key of the current object, or false once its closing brace is read.
  bool next_key(std::string& key);
  void begin_array();
  // True when another element follows; false once the closing bracket is read.
  bool next_element();
  std::string string();
  bool boolean();
  float f32();
  std::uint64_t unsigned_int(std::uint64_t max, std::string_view type_name);
  bool null_if_present();
  void skip_value();
  // After the root value: only white space may follow.
  void finish();
  // Describes the next value for an "invalid type" text ("null", "map", "sequence", ...).
  std::string describe_next();

 private:
  void skip_ws();
  void expect_literal(std::string_view word);
  std::string_view number_text();
  void string_into(std::string* out);
  void key_and_colon(std::string* key);
  void enter();

  std::string_view text_;
  std::size_t pos_ = 0;
  int depth_ = 0;
  // Per open container: whether an element or key has been read (for the comma rule).
  std::vector<bool> started_;
};

// ---- records -------------------------------------------------------------------------------

// One field of a record read in object or array form.
struct JsonField {
  std::string_view name;
  std::function<void(JsonIn&)> read;
  bool required = true;
};

// Reads a record as an object (unknown keys skipped, known keys once, required ones
// present) or as an array of its values in field order, which may stop after
// `min_array` values. `struct_name` names it in length errors ("struct AnchorWire").
void read_json_record(JsonIn& in, std::string_view struct_name, std::span<const JsonField> fields,
                      std::size_t min_array);
inline void read_json_record(JsonIn& in, std::string_view struct_name, std::initializer_list<JsonField> fields) {
  read_json_record(in, struct_name, std::span<const JsonField>(fields.begin(), fields.size()), fields.size());
}

// One variant of an externally tagged enum: `read` is null for a unit variant.
struct JsonVariant {
  // A unit variant is written by its name alone: {"None"}.
  JsonVariant(std::string_view name, std::function<void(JsonIn&)> read = {}, bool newtype = false)
      : name(name), read(std::move(read)), newtype(newtype) {}
  std::string_view name;
  std::function<void(JsonIn&)> read;
  bool newtype = false;  // carries a single value rather than a record
};
// Returns the index of the variant read.
std::size_t read_json_enum(JsonIn& in, std::span<const JsonVariant> variants);
inline std::size_t read_json_enum(JsonIn& in, std::initializer_list<JsonVariant> variants) {
  return read_json_enum(in, std::span<const JsonVariant>(variants.begin(), variants.size()));
}

// A list: `element` runs once per element.
void read_json_list(JsonIn& in, const std::function<void(JsonIn&)>& element);
// Exactly `count` numbers.
void read_json_floats(JsonIn& in, float* out, std::size_t count);

}  // namespace quoril
