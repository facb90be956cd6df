/*
 * Turns EngineData bytes into one tree of values, then lets callers look up dictionary members by
 * key. A single cursor moves forward over the input while a loop switches between reading a value
 * and reading what follows inside the innermost open container. Scalars go straight to that
 * container; a container is handed to its parent when its closing mark is read, and the value that
 * finds no container open becomes the document. The first error ends the parse, and no partial
 * tree is returned. The lookups work on the finished tree and report absence, not an error, when a
 * key is missing or has another kind.
 */
#include "io/psd/engine_data.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <unordered_set>

#include "common/utf8_encode.h"
#include "common/utf8_lossy.h"

namespace quoril {

namespace {

bool white(std::uint8_t b) { return b == 0x09 || b == 0x0A || b == 0x0C || b == 0x0D || b == 0x20; }

bool ends_name(std::uint8_t b) {
  return white(b) || b == '%' || b == '(' || b == '/' || b == '<' || b == '>' || b == '[' || b == ']';
}

// Reads big-endian pairs whether or not a byte order mark is present; a leading FE FF is dropped,
// and so is an odd last byte. Malformed surrogates do not fail the parse: each one becomes U+FFFD,
// so the result is still valid UTF-8.
std::string decode_utf16be(const std::string& bytes) {
  std::vector<char16_t> units;
  units.reserve(bytes.size() / 2);
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
    units.push_back(static_cast<char16_t>((static_cast<std::uint8_t>(bytes[i]) << 8) | static_cast<std::uint8_t>(bytes[i + 1])));
  std::size_t i = !units.empty() && units[0] == 0xFEFF ? 1 : 0;
  std::string out;
  out.reserve(units.size());
  for (; i < units.size(); ++i) {
    const char16_t u = units[i];
    // A high surrogate counts as half of a pair when a low one follows directly. D83D DE00 gives
    // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and the extra increment steps over the second
    // half.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      append_utf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(units[i + 1]) - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      append_utf8(out, 0xFFFD);
    } else {
      append_utf8(out, u);
    }
  }
  return out;
}

// Holds a view of the caller's bytes, so these must outlive the parse; the tree it returns owns
// its text. The cursor pos_ stays at or below the input size, which the subtraction in starts_with
// relies on, so test at_end before reading a byte or moving on.
class Parser {
 public:
  explicit Parser(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  // Runs on an explicit stack instead of recursion, so hostile nesting uses heap memory up to the
  // depth limit and not the call stack. With want_value set the loop reads one value; otherwise it
  // looks for the end of the innermost container or its next member. A top-level scalar sets the
  // result at once, so the container branch is not reached with an empty stack.
  std::expected<EngineDataValue, std::string> document() {
    // One open container: what has been collected so far, the key waiting for its value, and the
    // keys already seen. The separate set keeps the duplicate check quick while the entries stay
    // in document order.
    struct Frame {
      EngineDataValue value;
      std::string key;
      std::unordered_set<std::string> keys;
    };
    std::vector<Frame> stack;
    const auto open = [&](EngineDataValue::Kind kind) {
      Frame frame;
      frame.value.kind = kind;
      stack.push_back(std::move(frame));
    };
    std::optional<EngineDataValue> result;
    // Appends a finished value to the open container, or makes it the document's.
    const auto deliver = [&](EngineDataValue&& v) {
      if (stack.empty()) {
        result = std::move(v);
      } else if (stack.back().value.kind == EngineDataValue::Kind::Dictionary) {
        stack.back().value.entries.push_back({std::move(stack.back().key), std::move(v)});
      } else {
        stack.back().value.items.push_back(std::move(v));
      }
    };
    bool want_value = true;
    while (!result) {
      if (want_value) {
        // Containers count as values as well as scalars, but dictionary keys do not: [1 2] uses
        // three of the allowance.
        if (++values_ > kEngineDataValuesMax)
          return std::unexpected(fmt::format("EngineData holds more than {} values", kEngineDataValuesMax));
        // The stack holds the containers already open around this value. With 64 open a value is
        // still accepted; with 65 it is refused.
        if (stack.size() > kEngineDataDepthMax)
          return std::unexpected(fmt::format("EngineData nests deeper than {}", kEngineDataDepthMax));
        skip();
        if (at_end()) return std::unexpected(std::string("EngineData ended where a value was expected"));
        const std::uint8_t b = bytes_[pos_];
        // A single "<" is no opening mark; it falls through to scalar, which reports it as an
        // unknown start.
        if (b == '<' && starts_with("<<")) {
          pos_ += 2;
          open(EngineDataValue::Kind::Dictionary);
          want_value = false;
          continue;
        }
        if (b == '[') {
          ++pos_;
          open(EngineDataValue::Kind::Array);
          want_value = false;
          continue;
        }
        auto scalar = this->scalar();
        if (!scalar) return std::unexpected(scalar.error());
        deliver(std::move(*scalar));
        want_value = false;
        continue;
      }
      // Inside a container: its end, or the next member.
      Frame& top = stack.back();
      skip();
      if (top.value.kind == EngineDataValue::Kind::Dictionary) {
        if (starts_with(">>")) {
          pos_ += 2;
          // The value is moved out before the pop because the pop destroys the frame that top
          // refers to. Delivery comes last, when the parent is at the back of the stack again;
          // with no parent left, this value ends the loop.
          EngineDataValue done = std::move(top.value);
          stack.pop_back();
          deliver(std::move(done));
          continue;
        }
        if (at_end()) return std::unexpected(std::string("EngineData dictionary is not closed"));
        if (bytes_[pos_] != '/') return std::unexpected(fmt::format("EngineData dictionary wants a /Key at byte {}", pos_));
        const std::size_t slash = pos_++;
        auto key = name();
        if (!key) return std::unexpected(key.error());
        // Keys are compared after their conversion to UTF-8, in the form that lookups will use.
        // Refusing repeats means a key in a parsed dictionary matches one entry at most.
        if (!top.keys.insert(*key).second)
          return std::unexpected(fmt::format("EngineData dictionary has duplicate key /{} at byte {}", *key, slash));
        top.key = std::move(*key);
        want_value = true;
        continue;
      }
      if (!at_end() && bytes_[pos_] == ']') {
        ++pos_;
        EngineDataValue done = std::move(top.value);
        stack.pop_back();
        deliver(std::move(done));
        continue;
      }
      if (at_end()) return std::unexpected(std::string("EngineData array is not closed"));
      want_value = true;
    }
    // White space and comments may follow the document's value; anything else is an error, even a
    // second well-formed value.
    skip();
    if (!at_end()) return std::unexpected(fmt::format("EngineData has trailing data starting at byte {}", pos_));
    return std::move(*result);
  }

 private:
  bool at_end() const { return pos_ >= bytes_.size(); }
  bool starts_with(std::string_view text) const {
    return bytes_.size() - pos_ >= text.size() &&
           std::equal(text.begin(), text.end(), bytes_.begin() + std::ptrdiff_t(pos_),
                      [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
  }

  // A comment runs from "%" to a carriage return or line feed, or to the end of the input. Of a CR
  // LF pair it takes the CR, and the LF then goes as ordinary white space.
  void skip() {
    while (!at_end()) {
      if (white(bytes_[pos_])) {
        ++pos_;
      } else if (bytes_[pos_] == '%') {
        while (!at_end() && bytes_[pos_] != 0x0A && bytes_[pos_] != 0x0D) ++pos_;
        if (!at_end()) ++pos_;
      } else {
        return;
      }
    }
  }

  // Expects the cursor just past the slash and stops at the first white space or delimiter without
  // consuming it, so /Font[ gives "Font" and leaves the bracket for the next step. Bytes that are
  // not valid UTF-8 do not fail here.
  std::expected<std::string, std::string> name() {
    const std::size_t start = pos_;
    while (!at_end() && !ends_name(bytes_[pos_])) ++pos_;
    if (pos_ == start) return std::unexpected(fmt::format("EngineData has an empty name at byte {}", start));
    return utf8_lossy(bytes_.subspan(start, pos_ - start));
  }

  // Picks the kind from one byte, so the caller must have checked that a byte is left. The words
  // true and false need no delimiter after them: true/Next reads as a boolean followed by a name.
  std::expected<EngineDataValue, std::string> scalar() {
    const std::uint8_t b = bytes_[pos_];
    EngineDataValue v;
    if (b == '(') {
      ++pos_;
      auto text = string();
      if (!text) return std::unexpected(text.error());
      v.kind = EngineDataValue::Kind::String;
      v.text = std::move(*text);
      return v;
    }
    if (b == '+' || b == '-' || b == '.' || (b >= '0' && b <= '9')) return number();
    if (b == '/') {
      ++pos_;
      auto text = name();
      if (!text) return std::unexpected(text.error());
      v.kind = EngineDataValue::Kind::Name;
      v.text = std::move(*text);
      return v;
    }
    v.kind = EngineDataValue::Kind::Boolean;
    if (b == 'f' && starts_with("false")) {
      pos_ += 5;
      return v;
    }
    if (b == 't' && starts_with("true")) {
      pos_ += 4;
      v.boolean = true;
      return v;
    }
    std::string shown;
    // The byte is encoded as a code point, so the message stays valid UTF-8 even for a byte above
    // 0x7F.
    append_utf8(shown, b);
    return std::unexpected(fmt::format("EngineData has no value starting with {} at byte {}", shown, pos_));
  }

  // Gathers an optional sign and then digits and points, and requires the whole token to convert.
  // So .5 and 5. are numbers, 1.2.3 and a lone sign are errors, and an exponent is not part of the
  // token.
  std::expected<EngineDataValue, std::string> number() {
    const std::size_t start = pos_;
    if (bytes_[pos_] == '+' || bytes_[pos_] == '-') ++pos_;
    while (!at_end() && ((bytes_[pos_] >= '0' && bytes_[pos_] <= '9') || bytes_[pos_] == '.')) ++pos_;
    const std::string token(bytes_.begin() + std::ptrdiff_t(start), bytes_.begin() + std::ptrdiff_t(pos_));
    // The conversion takes no "+"; a second sign after it is not a number.
    const std::string_view digits = token.starts_with('+') ? std::string_view(token).substr(1) : std::string_view(token);
    const bool has_digit = digits.find_first_of("0123456789") != std::string_view::npos;
    double value = 0.0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, std::chars_format::fixed);
    const bool whole = end == digits.data() + digits.size();
    if (!has_digit || digits.starts_with('+') || (ec != std::errc() && ec != std::errc::result_out_of_range) || !whole)
      return std::unexpected(fmt::format("EngineData number {} at byte {} does not parse", token, start));
    // from_chars leaves the value untouched when it is out of range, so strtod supplies it: an
    // infinity for a huge number, zero or a tiny value for a very small one. The copy gives strtod
    // its terminating null.
    if (ec == std::errc::result_out_of_range) value = std::strtod(std::string(digits).c_str(), nullptr);
    EngineDataValue v;
    v.kind = EngineDataValue::Kind::Number;
    v.number = value;
    return v;
  }

  // Starts after the opening parenthesis, hence a depth of 1. Balanced inner parentheses belong to
  // the content and need no escape. A backslash makes the next byte literal, with no special
  // meaning for letters or octal digits; this lets a UTF-16 half that equals a parenthesis or
  // backslash stand in the text.
  std::expected<std::string, std::string> string() {
    std::string content;
    std::size_t depth = 1;
    for (;;) {
      if (at_end()) return std::unexpected(std::string("EngineData string is not closed"));
      std::uint8_t b = bytes_[pos_++];
      if (b == ')' && depth == 1) break;
      if (b == '(') ++depth;
      else if (b == ')') --depth;
      else if (b == '\\') {
        if (at_end()) return std::unexpected(std::string("EngineData string ends on an escape"));
        // Replacing b here, after the parenthesis tests, keeps an escaped parenthesis from
        // changing the depth.
        b = bytes_[pos_++];
      }
      content.push_back(static_cast<char>(b));
      // The limit applies to bytes with escapes removed but before decoding. Exactly the maximum
      // passes, and the UTF-8 result can be longer, since two bytes of UTF-16 may become three.
      if (content.size() > kEngineDataStringMax)
        return std::unexpected(fmt::format("EngineData string exceeds the {} byte limit", kEngineDataStringMax));
    }
    return decode_utf16be(content);
  }

  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
  std::size_t values_ = 0;
};

}  // namespace

std::expected<EngineDataValue, std::string> parse_engine_data(std::span<const std::uint8_t> bytes) {
  return Parser(bytes).document();
}

// The pointer leads into the given tree and is good while that tree lives unchanged. Null stands
// both for a missing key and for a value that is not a dictionary.
const EngineDataValue* engine_dict_get(const EngineDataValue& value, std::string_view key) {
  if (value.kind != EngineDataValue::Kind::Dictionary) return nullptr;
  for (const EngineDataEntry& e : value.entries)
    if (e.key == key) return &e.value;
  return nullptr;
}

std::optional<bool> engine_dict_get_bool(const EngineDataValue& value, std::string_view key) {
  const EngineDataValue* v = engine_dict_get(value, key);
  if (!v || v->kind != EngineDataValue::Kind::Boolean) return std::nullopt;
  return v->boolean;
}

std::optional<double> engine_dict_get_number(const EngineDataValue& value, std::string_view key) {
  const EngineDataValue* v = engine_dict_get(value, key);
  // A number too large for a double was parsed as an infinity; it is dropped here so that callers
  // do not calculate with it.
  if (!v || v->kind != EngineDataValue::Kind::Number || !std::isfinite(v->number)) return std::nullopt;
  return v->number;
}

}  // namespace quoril
