// Writing action descriptors in Photoshop's byte form: keys (a four-character code, or a
// length and a longer name), UTF-16 strings, and typed items appended to a byte buffer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quoril {

// The UTF-16 code units of UTF-8 text (characters above U+FFFF as surrogate pairs).
std::vector<std::uint16_t> utf16_code_units(std::string_view utf8);

// UTF-8 of UTF-16 code units, an unpaired surrogate as U+FFFD.
std::string utf8_from_utf16(std::u16string_view units);

void write_descriptor_key(std::vector<std::uint8_t>& out, std::string_view key);
// u32 length (units plus one), the UTF-16BE units of the UTF-8 text, a zero unit.
void write_descriptor_unicode(std::vector<std::uint8_t>& out, std::string_view utf8);
// An empty name, the class and the item count: the head of a descriptor or an "Objc" value.
void write_descriptor_class(std::vector<std::uint8_t>& out, std::string_view class_id, std::uint32_t items);
// The version word 16 and a root descriptor of class "null".
std::vector<std::uint8_t> begin_descriptor_block(std::uint32_t items);

void write_descriptor_long(std::vector<std::uint8_t>& out, std::string_view key, std::int64_t value);
void write_descriptor_bool(std::vector<std::uint8_t>& out, std::string_view key, bool value);
void write_descriptor_double(std::vector<std::uint8_t>& out, std::string_view key, double value);
// "UntF": a unit such as "#Prc", "#Pxl" or "#Ang", and the value.
void write_descriptor_unit_float(std::vector<std::uint8_t>& out, std::string_view key, std::string_view unit,
                                 double value);
void write_descriptor_text(std::vector<std::uint8_t>& out, std::string_view key, std::string_view text);
void write_descriptor_enum(std::vector<std::uint8_t>& out, std::string_view key, std::string_view type,
                           std::string_view value);
void write_descriptor_raw(std::vector<std::uint8_t>& out, std::string_view key, const std::vector<std::uint8_t>& bytes);
// An "Objc" item's head; its `items` follow.
void write_descriptor_object(std::vector<std::uint8_t>& out, std::string_view key, std::string_view class_id,
                            std::uint32_t items);
// A "VlLs" item's head; its `count` values (type code and value, no key) follow.
void write_descriptor_list(std::vector<std::uint8_t>& out, std::string_view key, std::uint32_t count);
// An "RGBC" object of three "doub" channels 0..255.
void write_descriptor_rgb(std::vector<std::uint8_t>& out, std::string_view key, std::uint8_t red, std::uint8_t green,
                          std::uint8_t blue);
void write_descriptor_f64(std::vector<std::uint8_t>& out, double value);

}  // namespace quoril
