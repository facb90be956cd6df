/*
 * Parses the bytes of a version 16 action descriptor into a flat arena of nodes.
 * read_versioned_descriptor checks the version word, then read_body and read_value call each other
 * for nested objects, while a list calls read_value for its elements. They share one Reader, whose
 * cursor moves forward in take() and whose totals bound the whole tree. A value's node enters the
 * arena, and its index enters its holder, before its content is read, so holders come before their
 * children. The first failure is passed up as a message, so a caller gets a complete tree or an
 * error.
 */
#include "descriptor/action_descriptor.h"

#include "common/utf8_encode.h"

#include <fmt/format.h>

#include <bit>
#include <limits>
#include <optional>

namespace quoril {

namespace {

// Compared with a position counted from `base`, so the version word uses up four bytes of it.
constexpr std::uint64_t kParseLimit = 268'435'456;
constexpr std::uint64_t kItemLimit = 100'000;
constexpr std::uint64_t kIdentifierLimit = 1'000'000;
constexpr std::uint64_t kRawDataLimit = 67'108'864;
constexpr std::uint64_t kUnicodeStringLimit = 1'000'000;
// Counts the units of the whole read, descriptor and class names included, before any final zero
// unit is dropped.
constexpr std::uint64_t kUnicodeReadLimit = 4'000'000;

using Fail = std::unexpected<std::string>;

// The bytes of one read, with every "at byte" counted from `base` (the version word of a
// versioned descriptor), and the two running totals that bound the whole read.
class Reader {
 public:
  // The span is kept, not copied: the bytes must outlive the reader and the spans that take()
  // hands out.
  Reader(std::span<const std::uint8_t> bytes, std::uint64_t base) : bytes_(bytes), base_(base) {}

  std::uint64_t at() const { return base_ + pos_; }
  // Counted without `base`: ten bytes into a descriptor read with base 4, this is 10 and at() is
  // 14.
  std::size_t position() const { return pos_; }

  // The one way forward: n bytes, named for the message when they are not there.
  std::expected<std::span<const std::uint8_t>, std::string> take(std::uint64_t n, std::string_view what) {
    const std::uint64_t from = at();
    // Tested by subtraction, since from + n could itself wrap; the sum in the next check relies on
    // this one.
    if (n > std::numeric_limits<std::uint64_t>::max() - from)
      return Fail(fmt::format("Action Descriptor byte range overflow at byte {} while reading {}", from, what));
    if (from + n > kParseLimit)
      return Fail(fmt::format("Action Descriptor exceeds the {}-byte parse limit while reading {}", kParseLimit, what));
    // The cursor never passes the end, so the subtraction cannot wrap. A failed take leaves the
    // cursor where it was, and n = 0 succeeds with an empty span.
    if (n > bytes_.size() - pos_)
      return Fail(fmt::format("unexpected end of Action Descriptor at byte {} while reading {}", from, what));
    const auto out = bytes_.subspan(pos_, static_cast<std::size_t>(n));
    pos_ += static_cast<std::size_t>(n);
    return out;
  }
  std::expected<std::uint32_t, std::string> u32(std::string_view what) {
    auto b = take(4, what);
    if (!b) return Fail(b.error());
    // Each byte is widened before its shift, because a plain byte would become a signed int and a
    // shift by 24 could reach its sign bit. The bytes 00 00 00 10 give 16.
    return std::uint32_t{(*b)[0]} << 24 | std::uint32_t{(*b)[1]} << 16 | std::uint32_t{(*b)[2]} << 8 | (*b)[3];
  }
  std::expected<std::uint64_t, std::string> u64(std::string_view what) {
    auto b = take(8, what);
    if (!b) return Fail(b.error());
    std::uint64_t v = 0;
    for (const std::uint8_t x : *b) v = v << 8 | x;
    return v;
  }
  std::expected<double, std::string> f64(std::string_view what) {
    auto v = u64(what);
    if (!v) return Fail(v.error());
    // The bits are taken as they are, so infinities and NaN come through unchanged.
    return std::bit_cast<double>(*v);
  }
  std::expected<std::string, std::string> code(std::string_view what) {
    auto b = take(4, what);
    if (!b) return Fail(b.error());
    return std::string(reinterpret_cast<const char*>(b->data()), 4);
  }

  // A four-character code (length 0) or a byte string of up to a million bytes.
  std::expected<std::string, std::string> id(std::string_view what) {
    const std::uint64_t p = at();
    auto n = u32(what);
    if (!n) return Fail(n.error());
    if (*n > kIdentifierLimit)
      return Fail(fmt::format("Action Descriptor identifier is {} bytes at byte {}, limit is {}", *n, p, kIdentifierLimit));
    // The bytes 00 00 00 00 then "null" give "null", and so would an explicit length of 4: the two
    // forms cannot be told apart afterwards.
    auto b = *n == 0 ? take(4, "four-byte OSType") : take(*n, "identifier bytes");
    if (!b) return Fail(b.error());
    return std::string(reinterpret_cast<const char*>(b->data()), b->size());
  }

  // A counted UTF-16BE string; one final zero unit is dropped, other zero units stay, and a
  // surrogate out of its pair refuses the read.
  std::expected<std::string, std::string> unicode(std::string_view what) {
    const std::uint64_t p = at();
    auto n = u32(what);
    if (!n) return Fail(n.error());
    if (*n > kUnicodeStringLimit)
      return Fail(fmt::format("Action Descriptor Unicode string has {} code units at byte {}, limit is {}", *n, p,
                              kUnicodeStringLimit));
    // Charged before the data is taken. The total is 64-bit and each addend is at most a million,
    // so it cannot wrap before the check.
    units_ += *n;
    if (units_ > kUnicodeReadLimit)
      return Fail(fmt::format("Action Descriptor has more than {} Unicode code units at byte {}", kUnicodeReadLimit, p));
    auto b = take(std::uint64_t{*n} * 2, "UTF-16BE string data");
    if (!b) return Fail(b.error());
    std::size_t count = *n;
    const auto unit = [&](std::size_t i) { return static_cast<char32_t>((*b)[2 * i] << 8 | (*b)[2 * i + 1]); };
    // Units A, B, 0 give "AB"; a count of 1 holding just the zero gives an empty string.
    if (count > 0 && unit(count - 1) == 0) --count;
    std::string out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      const char32_t c = unit(i);
      if (c >= 0xDC00 && c <= 0xDFFF) return unpaired(p, c);
      if (c >= 0xD800 && c <= 0xDBFF) {
        // A high surrogate in last place gets 0 as its partner, which fails the range test below
        // like any other wrong unit.
        const char32_t lo = i + 1 < count ? unit(i + 1) : 0;
        if (lo < 0xDC00 || lo > 0xDFFF) return unpaired(p, c);
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        append_utf8(out, 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00));
        // Steps over the low half; left in place, it would be refused as unpaired on the next
        // turn.
        ++i;
        continue;
      }
      append_utf8(out, c);
    }
    return out;
  }

  // Charges `count` values (a body's items or a list's elements) whose count lies at `p`.
  std::expected<void, std::string> charge(std::uint64_t count, std::uint64_t p, std::string_view holder) {
    if (count > kItemLimit)
      return Fail(fmt::format("Action Descriptor {} has {} items at byte {}, limit is {}", holder, count, p, kItemLimit));
    // Runs over all bodies and lists of the read. Each node is charged here before it is created,
    // so the arena stays within the limit and its indices fit 32 bits.
    values_ += count;
    if (values_ > kDescriptorNodeLimit)
      return Fail(fmt::format("Action Descriptor has more than {} values at byte {}", kDescriptorNodeLimit, p));
    return {};
  }

  // A declared count reserves no more than the bytes left could hold.
  std::size_t plausible(std::uint64_t count) const {
    // An item or element takes at least the four bytes of its type code. A count of 100,000 with
    // 40 bytes left reserves 10 places; the loop then fails in take() when the bytes run out.
    return static_cast<std::size_t>(std::min<std::uint64_t>(count, (bytes_.size() - pos_) / 4));
  }

 private:
  // `p` is the position of the string's count word, not of the bad unit.
  static Fail unpaired(std::uint64_t p, char32_t unit) {
    return Fail(fmt::format("invalid UTF-16 in Action Descriptor string at byte {}: unpaired surrogate found: {:x}", p,
                            static_cast<std::uint32_t>(unit)));
  }

  std::span<const std::uint8_t> bytes_;
  std::uint64_t base_ = 0;
  // Never more than bytes_.size(); take() and plausible() subtract on that basis.
  std::size_t pos_ = 0;
  std::uint64_t values_ = 0, units_ = 0;
};

Fail nesting(std::uint64_t at) {
  return Fail(fmt::format("Action Descriptor nesting exceeds {} levels at byte {}", kDescriptorDepthLimit, at));
}

// Declared ahead because read_body and read_value call each other.
std::expected<void, std::string> read_value(Reader& r, ActionDescriptor& d, std::uint32_t node, const std::string& type,
                                            std::uint64_t type_at, std::size_t depth);

// A body's items under `node` (none: the top level), the body at `depth`.
std::expected<void, std::string> read_body(Reader& r, ActionDescriptor& d, std::optional<std::uint32_t> node,
                                           std::size_t depth, std::string* class_id) {
  // The root is at depth 0, so depth 32 is still read and 33 is refused. This also bounds the
  // recursion, and with it the call stack.
  if (depth > kDescriptorDepthLimit) return nesting(r.at());
  // The name is not stored, but it must be read to reach the class identifier, and a malformed one
  // still fails the read.
  auto name = r.unicode("descriptor name");
  if (!name) return Fail(name.error());
  auto cls = r.id("descriptor class identifier");
  if (!cls) return Fail(cls.error());
  // `class_id` is passed for the root, which has no node; without it `node` must be set, as it is
  // dereferenced here.
  if (class_id) *class_id = std::move(*cls);
  else d.nodes[*node].text = std::move(*cls);
  const std::uint64_t p = r.at();
  auto count = r.u32("descriptor item count");
  if (!count) return Fail(count.error());
  if (auto charged = r.charge(*count, p, "descriptor"); !charged) return charged;
  // Good for this reserve only: adding to d.nodes in the loop may move the nodes, and this
  // reference with them, so the loop looks the vector up again.
  auto& into = node ? d.nodes[*node].children : d.items;
  into.reserve(r.plausible(*count));
  for (std::uint32_t i = 0; i < *count; ++i) {
    DescriptorValue v;
    auto key = r.id("descriptor item key");
    if (!key) return Fail(key.error());
    v.key = std::move(*key);
    const std::uint64_t type_at = r.at();
    auto type = r.code("descriptor value type");
    if (!type) return Fail(type.error());
    const auto index = static_cast<std::uint32_t>(d.nodes.size());
    // The node goes in with just its key and is filled in place by index. Nested values are added
    // behind it, so its index stays valid when the arena grows.
    d.nodes.push_back(std::move(v));
    (node ? d.nodes[*node].children : d.items).push_back(index);
    if (auto read = read_value(r, d, index, *type, type_at, depth); !read) return read;
  }
  return {};
}

std::expected<void, std::string> read_raw(Reader& r, DescriptorValue& v, const char* what) {
  const std::uint64_t p = r.at();
  auto n = r.u32(what);
  if (!n) return Fail(n.error());
  // Refused before any bytes are taken or copied, with the position of the length word.
  if (*n > kRawDataLimit)
    return Fail(fmt::format("Action Descriptor {} is {} bytes at byte {}, limit is {}", what, *n, p, kRawDataLimit));
  auto b = r.take(*n, what);
  if (!b) return Fail(b.error());
  // The string is used as a byte container: zero bytes are kept and the length comes from the
  // span.
  v.text.assign(reinterpret_cast<const char*>(b->data()), b->size());
  return {};
}

// The value of `node`, whose type code was read at `type_at`; `depth` is its holder's.
std::expected<void, std::string> read_value(Reader& r, ActionDescriptor& d, std::uint32_t node, const std::string& type,
                                            std::uint64_t type_at, std::size_t depth) {
  // Valid until d.nodes grows. The object and list branches set their fields through it first and
  // then go by index; the other branches add no nodes.
  DescriptorValue& v = d.nodes[node];
  // Passes an error on or hands the value to `into`, so a failed final read leaves the node's
  // fields unset.
  const auto set = [](auto&& value, auto&& into) -> std::expected<void, std::string> {
    if (!value) return Fail(value.error());
    into(*value);
    return {};
  };
  if (type == "long")
    return set(r.u32("integer value"), [&](std::uint32_t n) {
      v.type = DescriptorType::Long;
      // The step through a signed 32-bit integer restores the sign: FF FF FF FF becomes -1, not
      // 4294967295. A double holds each such value exactly.
      v.number = static_cast<double>(static_cast<std::int32_t>(n));
    });
  if (type == "doub")
    return set(r.f64("double value"), [&](double x) {
      v.type = DescriptorType::Double;
      v.number = x;
    });
  if (type == "UntF") {
    auto unit = r.code("unit-float unit");
    if (!unit) return Fail(unit.error());
    return set(r.f64("unit-float value"), [&](double x) {
      v.type = DescriptorType::Unit;
      v.text = std::move(*unit);
      v.number = x;
    });
  }
  if (type == "bool")
    return set(r.take(1, "Boolean value"), [&](std::span<const std::uint8_t> b) {
      v.type = DescriptorType::Bool;
      v.flag = b[0] != 0;
    });
  if (type == "TEXT")
    return set(r.unicode("text value"), [&](std::string& t) {
      v.type = DescriptorType::Text;
      v.text = std::move(t);
    });
  if (type == "enum") {
    auto enum_type = r.id("enumeration type identifier");
    if (!enum_type) return Fail(enum_type.error());
    return set(r.id("enumeration value identifier"), [&](std::string& value) {
      v.type = DescriptorType::Enum;
      v.type_id = std::move(*enum_type);
      v.text = std::move(value);
    });
  }
  if (type == "Objc" || type == "GlbO") {
    v.type = DescriptorType::Object;
    v.flag = type == "GlbO";
    // With no class_id pointer, read_body puts the class identifier into this node's text.
    return read_body(r, d, node, depth + 1, nullptr);
  }
  if (type == "VlLs") {
    v.type = DescriptorType::List;
    // Lists do not pass through read_body, so they make the same depth check themselves; lists
    // within lists would otherwise recurse without bound.
    if (depth + 1 > kDescriptorDepthLimit) return nesting(r.at());
    const std::uint64_t p = r.at();
    auto count = r.u32("descriptor list count");
    if (!count) return Fail(count.error());
    if (auto charged = r.charge(*count, p, "list"); !charged) return charged;
    // By index, not through `v`, as the loop below adds nodes and may move them.
    d.nodes[node].children.reserve(r.plausible(*count));
    for (std::uint32_t i = 0; i < *count; ++i) {
      // An element is a type code and a value with no key. Its position is kept so that an
      // unsupported type can be reported where it stands.
      const std::uint64_t element_at = r.at();
      auto element_type = r.code("list value type");
      if (!element_type) return Fail(element_type.error());
      const auto index = static_cast<std::uint32_t>(d.nodes.size());
      d.nodes.emplace_back();
      d.nodes[node].children.push_back(index);
      if (auto read = read_value(r, d, index, *element_type, element_at, depth + 1); !read) return read;
    }
    return {};
  }
  if (type == "comp")
    return set(r.u64("large integer value"), [&](std::uint64_t n) {
      // The type stays Other, the default. Beyond 2^53 in magnitude the double may round the
      // integer.
      v.number = static_cast<double>(static_cast<std::int64_t>(n));
    });
  if (type == "type" || type == "GlbC") {
    const bool global = type == "GlbC";
    // As with a descriptor's name, the class name is read past and dropped; the identifier after
    // it is what the node keeps.
    auto name = r.unicode(global ? "global class name" : "class name");
    if (!name) return Fail(name.error());
    return set(r.id(global ? "global class identifier" : "class identifier"),
               [&](std::string& cls) { v.text = std::move(cls); });
  }
  if (type == "tdta") {
    v.type = DescriptorType::Raw;
    return read_raw(r, v, "raw data");
  }
  // Same layout as raw data, but the type stays Other, so the two can be told apart.
  if (type == "alis") return read_raw(r, v, "alias data");
  // The code may hold unprintable bytes, so it is reported as four numbers; without the unsigned
  // char step, a byte above 127 could come out as a huge value.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(type[i])); };
  return Fail(fmt::format("unsupported Action Descriptor value type [{}, {}, {}, {}] at byte {}", byte(0), byte(1),
                          byte(2), byte(3), type_at));
}

std::expected<ActionDescriptor, std::string> read_descriptor(std::span<const std::uint8_t> bytes, std::uint64_t base) {
  Reader r(bytes, base);
  ActionDescriptor out;
  if (auto read = read_body(r, out, std::nullopt, 0, &out.class_id); !read) return std::unexpected(read.error());
  // Bytes after the last item are no error; this count tells the caller where they begin.
  out.consumed = r.position();
  return out;
}

}  // namespace

std::expected<ActionDescriptor, std::string> read_versioned_descriptor(std::span<const std::uint8_t> bytes) {
  Reader r(bytes, 0);
  auto version = r.u32("descriptor version");
  if (!version) return std::unexpected(version.error());
  if (*version != 16)
    return std::unexpected(fmt::format("unsupported Action Descriptor version {}; expected {}", *version, 16));
  // The version read succeeded, so four bytes are there to skip. The new reader starts at 0 again,
  // and base 4 keeps its reported positions counted from the version word.
  return read_descriptor(bytes.subspan(4), 4);
}

}  // namespace quoril
