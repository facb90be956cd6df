/*
 * Appends the pieces of an action descriptor to a byte buffer, in the layout that the descriptor
 * reader accepts. A block starts with begin_descriptor_block, and its items follow in order, each
 * as key, four-character type code and value. Heads of blocks, objects and lists carry a count
 * that is written before the content and not checked afterwards, so the caller must append exactly
 * that many values. Nothing already written is changed later.
 */
#include "descriptor/descriptor_writer.h"

#include <bit>

#include "descriptor/big_endian_out.h"

namespace quoril {

namespace {

using Bytes = std::vector<std::uint8_t>;

void put_code(Bytes& out, std::string_view code) { out.insert(out.end(), code.begin(), code.end()); }

}  // namespace

void write_descriptor_key(Bytes& out, std::string_view key) {
  // A length of 0 marks a four-character code: "null" becomes 00 00 00 00 and its four letters,
  // while a five-letter name gets 00 00 00 05 first.
  put32(out, key.size() == 4 ? 0 : static_cast<std::uint32_t>(key.size()));
  put_code(out, key);
}

std::vector<std::uint16_t> utf16_code_units(std::string_view utf8) {
  std::vector<std::uint16_t> units;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    std::uint32_t cp = c;
    std::size_t n = 1;
    // Each branch asks for the whole sequence to be present, so a lead byte near the end of the
    // text cannot cause a read past it; the loop then goes on by a single byte.
    if (c >= 0xF0 && i + 3 < utf8.size()) cp = (c & 7u) << 18 | (utf8[i + 1] & 63u) << 12 | (utf8[i + 2] & 63u) << 6 | (utf8[i + 3] & 63u), n = 4;
    else if (c >= 0xE0 && i + 2 < utf8.size()) cp = (c & 15u) << 12 | (utf8[i + 1] & 63u) << 6 | (utf8[i + 2] & 63u), n = 3;
    else if (c >= 0xC0 && i + 1 < utf8.size()) cp = (c & 31u) << 6 | (utf8[i + 1] & 63u), n = 2;
    i += n;
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600: the upper ten bits, 0x3D, give D83D and the lower ten, 0x200, give
      // DE00.
      cp -= 0x10000;
      units.push_back(static_cast<std::uint16_t>(0xD800 + (cp >> 10)));
      units.push_back(static_cast<std::uint16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      units.push_back(static_cast<std::uint16_t>(cp));
    }
  }
  return units;
}

std::string utf8_from_utf16(std::u16string_view units) {
  std::string out;
  const auto put = [&](char32_t c) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 63)));
    } else if (c < 0x10000) {
      // Three bytes carry 4, 6 and 6 bits: U+20AC becomes E2 82 AC.
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 63)));
      out.push_back(static_cast<char>(0x80 | (c & 63)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 63)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 63)));
      out.push_back(static_cast<char>(0x80 | (c & 63)));
    }
  };
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char32_t c = units[i];
    // The length test comes before the look at the next unit, so a high surrogate in last place
    // falls to the replacement branch.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      put(0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00));
    } else {
      put(c >= 0xD800 && c <= 0xDFFF ? char32_t{0xFFFD} : c);
    }
  }
  return out;
}

void write_descriptor_unicode(Bytes& out, std::string_view utf8) {
  const std::vector<std::uint16_t> units = utf16_code_units(utf8);
  // The count includes the closing zero unit: "AB" is written as 00 00 00 03, 00 41, 00 42, 00 00.
  // The reader drops that unit again.
  put32(out, static_cast<std::uint32_t>(units.size() + 1));
  for (const std::uint16_t u : units) put16(out, u);
  put16(out, 0);
}

void write_descriptor_class(Bytes& out, std::string_view class_id, std::uint32_t items) {
  // An empty name still takes six bytes: a count of 1 and the zero unit.
  write_descriptor_unicode(out, "");
  write_descriptor_key(out, class_id);
  put32(out, items);
}

Bytes begin_descriptor_block(std::uint32_t items) {
  Bytes out;
  put32(out, 16);
  write_descriptor_class(out, "null", items);
  return out;
}

void write_descriptor_f64(Bytes& out, double value) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  // High word first, which together with put32 gives the eight bytes in big-endian order.
  put32(out, static_cast<std::uint32_t>(bits >> 32));
  put32(out, static_cast<std::uint32_t>(bits));
}

void write_descriptor_long(Bytes& out, std::string_view key, std::int64_t value) {
  write_descriptor_key(out, key);
  put_code(out, "long");
  // The field has 32 bits, so the value must fit a signed 32-bit integer.
  put32(out, static_cast<std::uint32_t>(static_cast<std::int32_t>(value)));
}

void write_descriptor_bool(Bytes& out, std::string_view key, bool value) {
  write_descriptor_key(out, key);
  put_code(out, "bool");
  out.push_back(value ? 1 : 0);
}

void write_descriptor_double(Bytes& out, std::string_view key, double value) {
  write_descriptor_key(out, key);
  put_code(out, "doub");
  write_descriptor_f64(out, value);
}

void write_descriptor_unit_float(Bytes& out, std::string_view key, std::string_view unit, double value) {
  write_descriptor_key(out, key);
  put_code(out, "UntF");
  // Written without a length, so the unit must be exactly four characters; any other size would
  // shift the value behind it.
  put_code(out, unit);
  write_descriptor_f64(out, value);
}

void write_descriptor_text(Bytes& out, std::string_view key, std::string_view text) {
  write_descriptor_key(out, key);
  put_code(out, "TEXT");
  write_descriptor_unicode(out, text);
}

void write_descriptor_enum(Bytes& out, std::string_view key, std::string_view type, std::string_view value) {
  write_descriptor_key(out, key);
  put_code(out, "enum");
  // Type and value are both identifiers and take the same short or long form as a key.
  write_descriptor_key(out, type);
  write_descriptor_key(out, value);
}

void write_descriptor_raw(Bytes& out, std::string_view key, const Bytes& bytes) {
  write_descriptor_key(out, key);
  put_code(out, "tdta");
  put32(out, static_cast<std::uint32_t>(bytes.size()));
  out.insert(out.end(), bytes.begin(), bytes.end());
}

void write_descriptor_object(Bytes& out, std::string_view key, std::string_view class_id, std::uint32_t items) {
  write_descriptor_key(out, key);
  put_code(out, "Objc");
  write_descriptor_class(out, class_id, items);
}

void write_descriptor_list(Bytes& out, std::string_view key, std::uint32_t count) {
  write_descriptor_key(out, key);
  put_code(out, "VlLs");
  put32(out, count);
}

void write_descriptor_rgb(Bytes& out, std::string_view key, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  // The colour counts as one item of its holder; the 3 covers the channels below.
  write_descriptor_object(out, key, "RGBC", 3);
  // The channel codes are padded with spaces to four characters, so they are written in the short
  // key form.
  write_descriptor_double(out, "Rd  ", red);
  write_descriptor_double(out, "Grn ", green);
  write_descriptor_double(out, "Bl  ", blue);
}

}  // namespace quoril
