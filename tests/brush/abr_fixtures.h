// Hand-built ABR bytes for the reader tests and the fuzz seeds: a big-endian builder, the
// record and section layouts, and a small action-descriptor writer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quoril::abr_fixture {

// Appends to b and returns itself, so a chain of calls reads in the order of the bytes. Lengths
// are not filled in later: a part that needs its length in front is built in a Be of its own
// first.
struct Be {
  std::vector<std::uint8_t> b;
  Be& u8(std::uint32_t v) { b.push_back(static_cast<std::uint8_t>(v)); return *this; }
  // Bits above the low 16 are lost in the casts of u8, so 0x1234 gives 12 34 and 0x51234 gives the
  // same.
  Be& u16(std::uint32_t v) { return u8(v >> 8).u8(v); }
  Be& u32(std::uint32_t v) { return u16(v >> 16).u16(v & 0xFFFF); }
  // Takes exactly four characters and writes neither length nor terminator, so t must hold at
  // least four.
  Be& tag(const char* t) { for (int i = 0; i < 4; ++i) u8(static_cast<std::uint8_t>(t[i])); return *this; }
  Be& bytes(const std::vector<std::uint8_t>& v) { b.insert(b.end(), v.begin(), v.end()); return *this; }
  Be& ascii(const std::string& s) { b.insert(b.end(), s.begin(), s.end()); return *this; }
  // Length-prefixed UTF-16 of valid UTF-8 text (characters past U+FFFF as surrogate pairs).
  Be& utf16(const std::string& text) {
    std::vector<std::uint16_t> units;
    for (std::size_t i = 0; i < text.size();) {
      const auto lead = static_cast<unsigned char>(text[i]);
      // The lead byte gives the sequence length, and 0x7F >> len masks off its marker bits. C3 A9
      // has length 2: 0x03 shifted by 6, joined with 0x29, gives U+00E9.
      const std::size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
      std::uint32_t c = len == 1 ? lead : lead & (0x7F >> len);
      for (std::size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
      i += len;
      if (c > 0xFFFF) {
        // U+1F600 less 0x10000 is 0xF600; its upper ten bits give D83D and its lower ten DE00.
        units.push_back(static_cast<std::uint16_t>(0xD800 + ((c - 0x10000) >> 10)));
        units.push_back(static_cast<std::uint16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
      } else {
        units.push_back(static_cast<std::uint16_t>(c));
      }
    }
    // The count is of 16-bit units, so a surrogate pair counts as two; it is known only once the
    // text is converted. No terminator is added.
    u32(static_cast<std::uint32_t>(units.size()));
    for (const std::uint16_t unit : units) u16(unit);
    return *this;
  }
  Be& f64(double v) {
    std::uint64_t bits;
    static_assert(sizeof bits == sizeof v);
    // Copying the bytes reads the bit pattern without breaking the aliasing rules; the high half
    // is then written first.
    __builtin_memcpy(&bits, &v, sizeof v);
    return u32(static_cast<std::uint32_t>(bits >> 32)).u32(static_cast<std::uint32_t>(bits));
  }
};

// A sampled record of versions 1 and 2 (type 2) with a raw or PackBits bitmap.
inline std::vector<std::uint8_t> sampled_record(bool version2, std::uint32_t spacing_percent, const std::string& name,
                                                std::int32_t top, std::int32_t left, std::int32_t bottom,
                                                std::int32_t right, std::uint16_t depth, std::uint8_t compression,
                                                const std::vector<std::uint8_t>& data) {
  Be body;
  body.u32(0).u16(spacing_percent);
  if (version2) body.utf16(name);
  body.u8(0).u16(0).u16(0).u16(0).u16(0);
  // The order is top, left, bottom, right, not width and height. Negative coordinates keep their
  // two's complement bits.
  body.u32(static_cast<std::uint32_t>(top)).u32(static_cast<std::uint32_t>(left));
  body.u32(static_cast<std::uint32_t>(bottom)).u32(static_cast<std::uint32_t>(right));
  body.u16(depth).u8(compression).bytes(data);
  Be rec;
  rec.u16(2).u32(static_cast<std::uint32_t>(body.b.size())).bytes(body.b);
  return rec.b;
}

// A computed record (type 1) of a few bytes.
inline std::vector<std::uint8_t> computed_record() {
  Be rec;
  // The length 6 covers the four zero bytes and the 25, which stands where a sampled record keeps
  // its spacing.
  rec.u16(1).u32(6).u32(0).u16(25);
  return rec.b;
}

inline std::vector<std::uint8_t> records_file(std::uint16_t version, std::uint16_t count,
                                              const std::vector<std::vector<std::uint8_t>>& records) {
  Be f;
  // The count is written as given and not checked against the records, so a test can declare more
  // than it supplies.
  f.u16(version).u16(count);
  for (const auto& r : records) f.bytes(r);
  return f.b;
}

// A "samp" record: a Pascal-string identifier, some padding, then the bitmap header.
inline std::vector<std::uint8_t> samp_record(const std::string& id, std::uint32_t w, std::uint32_t h,
                                             const std::vector<std::uint8_t>& raw) {
  Be body;
  body.u8(static_cast<std::uint32_t>(id.size())).ascii(id);
  body.u16(1).u32(0);  // unexamined bytes
  body.u32(0).u32(0).u32(h).u32(w).u16(8).u8(0).bytes(raw);
  Be rec;
  // The stored length leaves out the padding. A 37-character identifier with a 6 x 6 tip gives 99
  // bytes, 103 with the length field, and one zero byte makes 104.
  rec.u32(static_cast<std::uint32_t>(body.b.size())).bytes(body.b);
  while (rec.b.size() % 4 != 0) rec.u8(0);
  return rec.b;
}

inline std::vector<std::uint8_t> section(const char* key, const std::vector<std::uint8_t>& body) {
  Be s;
  // The key must have four characters. The length covers the body alone, not the 12 bytes before
  // it, and no padding is added.
  s.tag("8BIM").tag(key).u32(static_cast<std::uint32_t>(body.size())).bytes(body);
  return s.b;
}

// A "patt" record: one written raw channel.
inline std::vector<std::uint8_t> patt_record(const std::string& id, std::uint32_t w, std::uint32_t h,
                                             const std::vector<std::uint8_t>& raw) {
  Be body;
  // Height comes before width here and in both rectangles below.
  body.u32(1).u32(1).u16(h).u16(w).utf16("P");
  body.u8(static_cast<std::uint32_t>(id.size())).ascii(id);
  body.u32(3).u32(0).u32(0).u32(0).u32(h).u32(w).u32(24);
  Be channel;
  channel.u32(8).u32(0).u32(0).u32(h).u32(w).u16(8).u8(0).bytes(raw);
  body.u32(1).u32(static_cast<std::uint32_t>(channel.b.size())).bytes(channel.b);
  Be rec;
  rec.u32(static_cast<std::uint32_t>(body.b.size())).bytes(body.b);
  while (rec.b.size() % 4 != 0) rec.u8(0);
  return rec.b;
}

// --- Action descriptors -------------------------------------------------------------------

inline void key(Be& o, const std::string& k) {
  // A four-character key is marked by a length of zero, and other keys carry their real length.
  // Short keys such as "Nm  " therefore need their trailing spaces.
  if (k.size() == 4) {
    o.u32(0).ascii(k);
  } else {
    o.u32(static_cast<std::uint32_t>(k.size())).ascii(k);
  }
}

// An item is already fully encoded, so a container only writes a count and joins the bytes.
struct Item {
  std::vector<std::uint8_t> bytes;  // key, type and value
};
inline Item text_item(const std::string& k, const std::string& v) { Be o; key(o, k); o.tag("TEXT").utf16(v); return {o.b}; }
inline Item bool_item(const std::string& k, bool v) { Be o; key(o, k); o.tag("bool").u8(v ? 1 : 0); return {o.b}; }
// The unit tag stands between type and value; doub_item writes the same number without one.
inline Item unit_item(const std::string& k, double v) { Be o; key(o, k); o.tag("UntF").tag("#Pxl").f64(v); return {o.b}; }
inline Item doub_item(const std::string& k, double v) { Be o; key(o, k); o.tag("doub").f64(v); return {o.b}; }
inline Item object_item(const std::string& k, const std::vector<Item>& items) {
  Be o;
  key(o, k);
  o.tag("Objc").utf16("").u32(0).ascii("null").u32(static_cast<std::uint32_t>(items.size()));
  for (const auto& i : items) o.bytes(i.bytes);
  return {o.b};
}
// A list of objects.
inline Item object_list_item(const std::string& k, const std::vector<std::vector<Item>>& objects) {
  Be o;
  key(o, k);
  o.tag("VlLs").u32(static_cast<std::uint32_t>(objects.size()));
  for (const auto& items : objects) {
    // List elements have a type but no key, unlike the members of an object.
    o.tag("Objc").utf16("").u32(0).ascii("brsh").u32(static_cast<std::uint32_t>(items.size()));
    for (const auto& i : items) o.bytes(i.bytes);
  }
  return {o.b};
}
inline std::vector<std::uint8_t> versioned_descriptor(const std::vector<Item>& items) {
  Be o;
  // The body matches that of object_item, but a version number takes the place of the key and the
  // "Objc" tag.
  o.u32(16).utf16("").u32(0).ascii("null").u32(static_cast<std::uint32_t>(items.size()));
  for (const auto& i : items) o.bytes(i.bytes);
  return o.b;
}

inline std::vector<std::uint8_t> sections_file(const std::vector<std::vector<std::uint8_t>>& sections) {
  Be f;
  // The sections follow the two header numbers directly, with no count of them.
  f.u16(6).u16(2);
  for (const auto& s : sections) f.bytes(s);
  return f.b;
}

}  // namespace quoril::abr_fixture
