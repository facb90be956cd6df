// The errors of the positional record codec.
//
// RecordDecodeError is the one error of every record decoder: the first failure of a decode,
// with the exact display text callers show (the version decoders wrap it in
// "decode failed: {}"). EncodeError is the first failure of an encode: a sink's I/O error or a
// field writer's own check.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quoril {

struct RecordDecodeError {
  enum class Kind : uint8_t { Io, InvalidUtf8, InvalidBool, InvalidTag, SizeLimit, Custom };

  Kind kind = Kind::Custom;
  // Io: the read error's own text; Custom: the whole message.
  std::string text;
  // InvalidBool, InvalidTag: the byte found.
  uint8_t found = 0;
  // InvalidUtf8: bytes valid before the fault, and the bad sequence's length (none when the
  // string ends inside a sequence).
  uint64_t utf8_valid_up_to = 0;
  std::optional<uint8_t> utf8_error_len;

  static RecordDecodeError io(std::string text);
  static RecordDecodeError end_of_data();  // "failed to fill whole buffer"
  static RecordDecodeError invalid_utf8(uint64_t valid_up_to, std::optional<uint8_t> error_len);
  static RecordDecodeError invalid_bool(uint8_t found);
  static RecordDecodeError invalid_tag(uint8_t found);
  static RecordDecodeError size_limit();
  static RecordDecodeError custom(std::string text);
  // "invalid value: integer `{index}`, expected variant index 0 <= i < {count}"
  static RecordDecodeError invalid_variant(uint64_t index, uint64_t count);

  std::string message() const;
  bool operator==(const RecordDecodeError&) const = default;
};

struct EncodeError {
  enum class Kind : uint8_t { Io, Field };
  Kind kind = Kind::Io;
  std::string text;

  static EncodeError io(std::string text) { return {Kind::Io, std::move(text)}; }
  static EncodeError field(std::string text) { return {Kind::Field, std::move(text)}; }
  // Io errors read "io error: {}"; field errors are their own text.
  std::string message() const;
  bool operator==(const EncodeError&) const = default;
};

// Where the bytes of `data` stop being UTF-8, in the form the string decode error reports;
// none when all of it is valid.
struct Utf8Fault {
  uint64_t valid_up_to = 0;
  std::optional<uint8_t> error_len;
};
std::optional<Utf8Fault> find_utf8_fault(const uint8_t* data, std::size_t size);

}  // namespace quoril
