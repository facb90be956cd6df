/*
 * Parses a big-endian binary descriptor into a flat array of nodes that refer to their children by
 * index. Cursor does the bounds-checked reading, and read_action_descriptor walks nested objects
 * and lists with its own stack instead of recursion, so deep input cannot exhaust the call stack.
 * read_versioned_descriptor checks a leading version number and passes on the rest. Input that
 * fails a check gives an error and no partial result.
 */
#include "io/descriptor/action_descriptor.h"

#include "common/utf8_encode.h"

#include <fmt/format.h>

#include <cstring>
#include <optional>

namespace quoril {

namespace {

// Also returned when a count cannot fit in the remaining bytes and when a reference holds a part
// of unknown type.
constexpr const char* kEnd = "unexpected end of descriptor";

// A forward reader whose position never passes the end, which keeps left() from wrapping. A false
// result can come after a length prefix has already been consumed, so the caller has to stop
// instead of trying another read.
class Cursor {
 public:
  explicit Cursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::size_t left() const { return bytes_.size() - pos_; }
  std::size_t position() const { return pos_; }

  bool u8(std::uint8_t& out) {
    if (left() < 1) return false;
    out = bytes_[pos_++];
    return true;
  }
  // Most significant byte first: 00 00 01 02 reads as 258.
  bool u32(std::uint32_t& out) {
    if (left() < 4) return false;
    out = (std::uint32_t{bytes_[pos_]} << 24) | (std::uint32_t{bytes_[pos_ + 1]} << 16) |
          (std::uint32_t{bytes_[pos_ + 2]} << 8) | bytes_[pos_ + 3];
    pos_ += 4;
    return true;
  }
  // The bits are gathered in an integer and copied over, because a cast would convert the number
  // instead of keeping its bit pattern.
  bool f64(double& out) {
    if (left() < 8) return false;
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | bytes_[pos_ + i];
    pos_ += 8;
    std::memcpy(&out, &v, sizeof out);
    return true;
  }
  bool tag(std::string& out) {
    if (left() < 4) return false;
    out.assign(reinterpret_cast<const char*>(bytes_.data() + pos_), 4);
    pos_ += 4;
    return true;
  }
  // Compared at 64 bits before narrowing, so an oversized length is refused and not truncated.
  bool skip(std::uint64_t n) {
    if (n > left()) return false;
    pos_ += static_cast<std::size_t>(n);
    return true;
  }
  // A length-prefixed UTF-16 text; units of 0 and unpaired surrogates are dropped.
  bool unicode(std::string& out) {
    std::uint32_t units = 0;
    // Widened before doubling: 0x80000000 units would wrap to 0 in 32 bits and pass the check.
    if (!u32(units) || std::uint64_t{units} * 2 > left()) return false;
    out.clear();
    for (std::uint32_t i = 0; i < units; ++i) {
      char32_t c = (char32_t{bytes_[pos_]} << 8) | bytes_[pos_ + 1];
      pos_ += 2;
      // The second unit is only peeked at, and only if the text has one left. D83D followed by
      // DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. If it is no low surrogate, the position
      // stays put and the next round reads it as a character of its own.
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units) {
        const char32_t lo = (char32_t{bytes_[pos_]} << 8) | bytes_[pos_ + 1];
        if (lo >= 0xDC00 && lo <= 0xDFFF) {
          pos_ += 2;
          ++i;
          append_utf8(out, 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00));
          continue;
        }
      }
      if (c == 0 || (c >= 0xD800 && c <= 0xDFFF)) continue;
      append_utf8(out, c);
    }
    return true;
  }
  // A key or class id: a length, and 4 bytes when the length is 0.
  bool id(std::string& out) {
    std::uint32_t n = 0;
    if (!u32(n)) return false;
    // A length of 5 takes five bytes, while a length of 0 takes the four that follow it.
    const std::uint64_t take = n == 0 ? 4 : n;
    if (take > left()) return false;
    out.assign(reinterpret_cast<const char*>(bytes_.data() + pos_), static_cast<std::size_t>(take));
    pos_ += static_cast<std::size_t>(take);
    return true;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

// An object or list still being read, with the number of its values yet to come.
struct Frame {
  std::optional<std::uint32_t> node;  // none: the top level
  std::uint32_t remaining = 0;
  // List elements carry no key, so none is read for them.
  bool list = false;
};

// A reference ('obj '): a count of typed parts, each read and passed over.
bool skip_reference(Cursor& c) {
  std::uint32_t count = 0;
  // Each part starts with a four-byte tag, so a larger count cannot be genuine and is refused
  // before looping.
  if (!c.u32(count) || count > c.left() / 4) return false;
  std::string s;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::string type;
    if (!c.tag(type)) return false;
    if (type == "prop") {
      if (!c.unicode(s) || !c.id(s) || !c.id(s)) return false;
    } else if (type == "Clss") {
      if (!c.unicode(s) || !c.id(s)) return false;
    } else if (type == "Enmr") {
      if (!c.unicode(s) || !c.id(s) || !c.id(s) || !c.id(s)) return false;
    } else if (type == "rele") {
      if (!c.unicode(s) || !c.id(s) || !c.skip(4)) return false;
    } else if (type == "Idnt" || type == "indx") {
      if (!c.skip(4)) return false;
    } else if (type == "name") {
      if (!c.unicode(s) || !c.id(s) || !c.unicode(s)) return false;
    } else {
      // The length of an unknown part cannot be told, so there is no way to step over it.
      return false;
    }
  }
  return true;
}

}  // namespace

// Reads the heading, then one value per round. A node is stored before its children, so a parent's
// index is lower than theirs. Bytes after the descriptor are allowed; consumed tells the caller
// where it ended.
std::expected<ActionDescriptor, std::string> read_action_descriptor(std::span<const std::uint8_t> bytes) {
  Cursor c(bytes);
  ActionDescriptor out;
  std::string scratch;
  std::uint32_t count = 0;
  if (!c.unicode(scratch) || !c.id(out.class_id) || !c.u32(count)) return std::unexpected(kEnd);
  // Every item needs at least its key length and its type: eight bytes.
  if (count > c.left() / 8) return std::unexpected(kEnd);
  std::vector<Frame> stack{{std::nullopt, count, false}};
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.remaining == 0) {
      stack.pop_back();
      continue;
    }
    --top.remaining;
    // Copied out because pushing a child frame may reallocate the stack and leave top dangling.
    const std::optional<std::uint32_t> parent = top.node;
    const bool in_list = top.list;
    if (out.nodes.size() >= kDescriptorNodeLimit)
      return std::unexpected(fmt::format("descriptor holds more than {} values", kDescriptorNodeLimit));
    DescriptorValue v;
    if (!in_list && !c.id(v.key)) return std::unexpected(kEnd);
    std::string type;
    if (!c.tag(type)) return std::unexpected(kEnd);
    std::optional<Frame> child;
    bool ok = true;
    if (type == "long") {
      std::uint32_t n = 0;
      ok = c.u32(n);
      v.type = DescriptorType::Long;
      // Goes through the signed type first, so FFFFFFFF becomes -1 and not 4294967295.
      v.number = static_cast<double>(static_cast<std::int32_t>(n));
    } else if (type == "doub") {
      ok = c.f64(v.number);
      v.type = DescriptorType::Double;
    } else if (type == "UntF") {
      // The unit's tag goes into text, beside the number.
      ok = c.tag(v.text) && c.f64(v.number);
      v.type = DescriptorType::Unit;
    } else if (type == "bool") {
      std::uint8_t b = 0;
      ok = c.u8(b);
      v.type = DescriptorType::Bool;
      v.flag = b != 0;
    } else if (type == "TEXT") {
      ok = c.unicode(v.text);
      v.type = DescriptorType::Text;
    } else if (type == "enum") {
      ok = c.id(v.type_id) && c.id(v.text);
      v.type = DescriptorType::Enum;
    } else if (type == "Objc" || type == "GlbO") {
      std::uint32_t n = 0;
      // The object's name is read and dropped, and its class id is kept in text. The count has the
      // same eight-byte bound as the top level.
      ok = c.unicode(scratch) && c.id(v.text) && c.u32(n) && n <= c.left() / 8;
      v.type = DescriptorType::Object;
      v.flag = type == "GlbO";
      child = Frame{std::nullopt, n, false};
    } else if (type == "VlLs") {
      std::uint32_t n = 0;
      // Without keys an element needs just its four-byte type, hence 4 here and not 8.
      ok = c.u32(n) && n <= c.left() / 4;
      v.type = DescriptorType::List;
      child = Frame{std::nullopt, n, true};
    } else if (type == "comp") {
      // Values that are passed over, here and in the branches below, still get a node, so their
      // key and their place among their siblings survive.
      ok = c.skip(8);
    } else if (type == "type" || type == "GlbC") {
      ok = c.unicode(scratch) && c.id(scratch);
    } else if (type == "tdta") {
      std::uint32_t n = 0;
      // Checked before the string is allocated, so a false length cannot demand a huge buffer.
      ok = c.u32(n) && n <= c.left();
      if (ok) {
        std::string bytes(n, '\0');
        for (std::uint32_t i = 0; i < n && ok; ++i) {
          std::uint8_t b = 0;
          ok = c.u8(b);
          bytes[i] = static_cast<char>(b);
        }
        v.text = std::move(bytes);
      }
      v.type = DescriptorType::Raw;
    } else if (type == "alis" || type == "Pth ") {
      std::uint32_t n = 0;
      ok = c.u32(n) && c.skip(n);
    } else if (type == "UnFl") {
      std::uint32_t n = 0;
      // Widened so that the byte count cannot wrap.
      ok = c.skip(4) && c.u32(n) && c.skip(std::uint64_t{n} * 8);
    } else if (type == "obj ") {
      ok = skip_reference(c);
    } else {
      return std::unexpected(fmt::format("unsupported descriptor value type \"{}\"", type));
    }
    if (!ok) return std::unexpected(kEnd);
    const auto index = static_cast<std::uint32_t>(out.nodes.size());
    out.nodes.push_back(std::move(v));
    if (parent) {
      // Linked by index, since growing the node array would invalidate pointers.
      out.nodes[*parent].children.push_back(index);
    } else {
      out.items.push_back(index);
    }
    if (child) {
      // The stack includes the top level, which therefore counts towards the limit.
      if (stack.size() >= kDescriptorDepthLimit)
        return std::unexpected(fmt::format("descriptor nests deeper than {} levels", kDescriptorDepthLimit));
      child->node = index;
      stack.push_back(*child);  // `top` is not used past this point
    }
  }
  out.consumed = c.position();
  return out;
}

// The consumed count in the result starts after the four version bytes, so a caller stepping past
// the whole block must add 4.
std::expected<ActionDescriptor, std::string> read_versioned_descriptor(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 4) return std::unexpected(kEnd);
  const std::uint32_t version = (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
                                (std::uint32_t{bytes[2]} << 8) | bytes[3];
  if (version != 16) return std::unexpected(fmt::format("descriptor version {} is not 16", version));
  return read_action_descriptor(bytes.subspan(4));
}

}  // namespace quoril
