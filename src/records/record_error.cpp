/*
 * Builds the errors of the record codec with their display text, and finds the first invalid UTF-8
 * sequence in a byte range. Each factory sets the kind and the fields that message() reads for
 * that kind, leaving the rest at their defaults, so equality between errors is not disturbed by
 * stale values. The offset and length from find_utf8_fault have the form invalid_utf8 takes.
 */
#include "records/record_error.h"

#include <fmt/format.h>

namespace quoril {

RecordDecodeError RecordDecodeError::io(std::string text) {
  RecordDecodeError e;
  e.kind = Kind::Io;
  e.text = std::move(text);
  return e;
}

// Being an Io error, it gains the "io error: " prefix in message().
RecordDecodeError RecordDecodeError::end_of_data() { return io("failed to fill whole buffer"); }

RecordDecodeError RecordDecodeError::invalid_utf8(uint64_t valid_up_to,
                                                  std::optional<uint8_t> error_len) {
  RecordDecodeError e;
  e.kind = Kind::InvalidUtf8;
  e.utf8_valid_up_to = valid_up_to;
  e.utf8_error_len = error_len;
  return e;
}

RecordDecodeError RecordDecodeError::invalid_bool(uint8_t found) {
  RecordDecodeError e;
  e.kind = Kind::InvalidBool;
  e.found = found;
  return e;
}

RecordDecodeError RecordDecodeError::invalid_tag(uint8_t found) {
  RecordDecodeError e;
  e.kind = Kind::InvalidTag;
  e.found = found;
  return e;
}

RecordDecodeError RecordDecodeError::size_limit() {
  RecordDecodeError e;
  e.kind = Kind::SizeLimit;
  return e;
}

RecordDecodeError RecordDecodeError::custom(std::string text) {
  RecordDecodeError e;
  e.kind = Kind::Custom;
  e.text = std::move(text);
  return e;
}

// Kept as Custom, so the index and count survive only inside the text.
RecordDecodeError RecordDecodeError::invalid_variant(uint64_t index, uint64_t count) {
  return custom(fmt::format("invalid value: integer `{}`, expected variant index 0 <= i < {}",
                            index, count));
}

std::string RecordDecodeError::message() const {
  switch (kind) {
    case Kind::Io:
      return fmt::format("io error: {}", text);
    case Kind::InvalidUtf8:
      if (utf8_error_len) {
        return fmt::format(
            "string is not valid utf8: invalid utf-8 sequence of {} bytes from index {}",
            *utf8_error_len, utf8_valid_up_to);
      }
      return fmt::format("string is not valid utf8: incomplete utf-8 byte sequence from index {}",
                         utf8_valid_up_to);
    case Kind::InvalidBool:
      // fmt prints a uint8_t as a number, so a byte of 2 reads "found 2".
      return fmt::format("invalid u8 while decoding bool, expected 0 or 1, found {}", found);
    case Kind::InvalidTag:
      return fmt::format("tag for enum is not valid, found {}", found);
    case Kind::SizeLimit:
      return "the size limit has been reached";
    case Kind::Custom:
      break;
  }
  return text;
}

std::string EncodeError::message() const {
  if (kind == Kind::Io) return fmt::format("io error: {}", text);
  return text;
}

// Maximal-subpart rule: a bad sequence's length is the number of bytes that could still have
// begun a valid sequence, so a bad lead byte or a bad second byte counts 1.
std::optional<Utf8Fault> find_utf8_fault(const uint8_t* data, std::size_t size) {
  std::size_t i = 0;
  while (i < size) {
    const uint8_t lead = data[i];
    if (lead < 0x80) {
      ++i;
      continue;
    }
    std::size_t width = 0;
    uint8_t lo = 0x80, hi = 0xBF;
    // C0 and C1 could only begin overlong forms, so they drop to the last branch with length 1.
    if (lead >= 0xC2 && lead <= 0xDF) {
      width = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      width = 3;
      // After E0 a second byte below A0 would be overlong; after ED one above 9F would encode a
      // surrogate.
      if (lead == 0xE0) lo = 0xA0;
      if (lead == 0xED) hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      width = 4;
      // After F0 a second byte below 90 would be overlong; after F4 one above 8F would pass
      // U+10FFFF.
      if (lead == 0xF0) lo = 0x90;
      if (lead == 0xF4) hi = 0x8F;
    } else {
      return Utf8Fault{i, uint8_t{1}};
    }
    for (std::size_t k = 1; k < width; ++k) {
      // The input ends while the sequence is still acceptable, so there is no bad length to
      // report.
      if (i + k >= size) return Utf8Fault{i, std::nullopt};
      const uint8_t b = data[i + k];
      const bool ok = k == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
      // k bytes fitted before this one: E2 82 41 fails at k = 2, giving length 2 at the offset of
      // E2.
      if (!ok) return Utf8Fault{i, static_cast<uint8_t>(k)};
    }
    i += width;
  }
  return std::nullopt;
}

}  // namespace quoril
