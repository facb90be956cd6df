// Index: writer, float text, reader (tokens, containers, scalars, skipping), records.
#include "vector/style_json.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <fmt/format.h>
#include <limits>

#include "common/utf8_encode.h"
#include "common/utf8_lossy.h"

namespace quoril {

// ---- writer --------------------------------------------------------------------------------

void JsonOut::before_value() {
  // A value right after its key takes no comma: key() has already placed the one that separates
  // this pair from the last, and sets the flag for exactly one value.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  // At the root no container is open, so nothing is written. Inside one, the first entry clears
  // its flag and each later entry puts a comma before itself, so [1,2] gets its comma when the 2
  // arrives.
  if (!first_.empty()) {
    if (!first_.back()) out_ += ',';
    first_.back() = false;
  }
}

void JsonOut::open(char bracket) {
  // Must come before the push: the comma belongs to the enclosing container, and after the push
  // first_.back() would describe the new, still empty one.
  before_value();
  out_ += bracket;
  first_.push_back(true);
}
void JsonOut::close(char bracket) {
  // No comma state needs updating here, because open() already counted this container as an entry
  // of its parent. Each close needs an earlier open, since pop_back on an empty vector is
  // undefined.
  out_ += bracket;
  first_.pop_back();
}
void JsonOut::begin_object() { open('{'); }
void JsonOut::end_object() { close('}'); }
void JsonOut::begin_array() { open('['); }
void JsonOut::end_array() { close(']'); }
void JsonOut::key(std::string_view name) {
  // Keys take part in the comma rule like array elements; the flag set below then exempts the
  // value that follows.
  before_value();
  write_string(name);
  out_ += ':';
  after_key_ = true;
}
void JsonOut::u64(std::uint64_t v) {
  before_value();
  out_ += fmt::format("{}", v);
}
void JsonOut::f32(float v) {
  before_value();
  // JSON has no spelling for infinity or NaN, and format_style_f32 takes its digits from the text
  // of a finite number, so the test has to come first.
  out_ += std::isfinite(v) ? format_style_f32(v) : "null";
}
void JsonOut::boolean(bool v) {
  before_value();
  out_ += v ? "true" : "false";
}
void JsonOut::null() {
  before_value();
  out_ += "null";
}

void JsonOut::string(std::string_view raw) {
  before_value();
  write_string(raw);
}

void JsonOut::write_string(std::string_view raw) {
  // Text from older documents or imports may not be valid UTF-8; it is written with
  // replacement characters so the file always reads back.
  std::string text = utf8_lossy({reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size()});
  out_ += '"';
  // The bytes are taken as unsigned so that those of multi-byte UTF-8 characters, 0x80 and up, do
  // not fall below 0x20 and get escaped; they pass through unchanged.
  for (unsigned char c : text) {
    switch (c) {
      case '"': out_ += "\\\""; break;
      case '\\': out_ += "\\\\"; break;
      case 8: out_ += "\\b"; break;
      case 9: out_ += "\\t"; break;
      case 10: out_ += "\\n"; break;
      case 12: out_ += "\\f"; break;
      case 13: out_ += "\\r"; break;
      default:
        if (c < 0x20)
          out_ += fmt::format("\\u{:04x}", c);
        else
          out_ += static_cast<char>(c);
    }
  }
  out_ += '"';
}

std::string format_style_f32(float v) {
  // Zero is settled here, sign included, so the digits collected below always start with a nonzero
  // one.
  if (v == 0) return std::signbit(v) ? "-0.0" : "0.0";
  std::array<char, 64> buf{};
  // Without a precision, to_chars gives the shortest digits that read back as the same float. The
  // sign is left off here and added again from signbit below.
  auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), std::fabs(v), std::chars_format::scientific);
  std::string_view sci(buf.data(), std::size_t(end - buf.data()));
  // "d.ddde±XX": collect the digits and the exponent.
  std::size_t e_at = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_at))
    if (c != '.') digits += c;
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  int exponent = 0;
  // from_chars accepts a leading minus but not a plus, so a plus is stepped over: "e+03" is read
  // from "03", "e-04" from "-04".
  std::from_chars(sci.data() + e_at + (sci[e_at + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exponent);
  int n = static_cast<int>(digits.size());
  std::string out = std::signbit(v) ? "-" : "";
  // The three plain layouts depend on where the point falls among the n digits. 0.00015 has digits
  // "15" and exponent -4, giving "0." + "000" + "15". 1234.5 has five digits and exponent 3, so
  // the point goes after the fourth. 100 has the digit "1" and exponent 2, so two zeros and ".0"
  // are added; the ".0" keeps whole numbers recognisable as floats.
  if (exponent >= -6 && exponent <= 12) {
    if (exponent < 0)
      out += "0." + std::string(std::size_t(-exponent - 1), '0') + digits;
    else if (exponent <= n - 2)
      out += digits.substr(0, std::size_t(exponent + 1)) + "." + digits.substr(std::size_t(exponent + 1));
    else
      out += digits + std::string(std::size_t(exponent - n + 1), '0') + ".0";
    return out;
  }
  out += digits[0];
  if (n > 1) out += "." + digits.substr(1);
  // The exponent cannot be 0 here, as that lies in the plain range, so the sign choice needs no
  // third case. It is written without padding: "1.5e-7", not "1.5e-07".
  out += fmt::format("e{}{}", exponent > 0 ? "+" : "-", std::abs(exponent));
  return out;
}

// ---- reader: position and tokens -----------------------------------------------------------

void JsonIn::fail(std::string_view message) const {
  std::size_t at = std::min(pos_, text_.size());
  std::size_t line = 1 + static_cast<std::size_t>(std::count(text_.begin(), text_.begin() + std::ptrdiff_t(at), '\n'));
  std::size_t line_start = text_.rfind('\n', at == 0 ? 0 : at - 1);
  line_start = (line_start == std::string_view::npos || at == 0) ? 0 : line_start + 1;
  if (at > 0 && text_[at - 1] == '\n') line_start = at;
  throw JsonReadError(fmt::format("{} at line {} column {}", message, line, at - line_start + 1));
}

void JsonIn::skip_ws() {
  while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r'))
    ++pos_;
}

char JsonIn::peek_kind() {
  // Leaves pos_ on the first byte of the value, which string_into, number_text and expect_literal
  // rely on, since none of them skips white space itself.
  skip_ws();
  if (pos_ >= text_.size()) fail("EOF while parsing a value");
  char c = text_[pos_];
  // All number starts share one kind. A byte that starts no JSON value is returned as it is, and
  // the callers refuse it as an unexpected kind.
  if (c == '-' || (c >= '0' && c <= '9')) return '0';
  return c;
}

void JsonIn::expect_literal(std::string_view word) {
  // What follows the word is not looked at: in "truex" the word is accepted and the x is met by
  // whatever is read next, such as the comma test in next_element().
  if (text_.substr(pos_, word.size()) != word) {
    // Walk to the first differing byte so the position points at it.
    while (pos_ < text_.size() && !word.empty() && text_[pos_] == word.front()) {
      ++pos_;
      word.remove_prefix(1);
    }
    fail(pos_ >= text_.size() ? "EOF while parsing a value" : "expected ident");
  }
  pos_ += word.size();
}

void JsonIn::enter() {
  // Matched by the decrements in next_key() and next_element() when they read the closing bracket.
  // A container left before that still counts as open.
  if (++depth_ > kMaxDepth) fail("recursion limit exceeded");
}

std::string JsonIn::describe_next() {
  switch (peek_kind()) {
    case 'n': return "null";
    case 't': return "boolean `true`";
    case 'f': return "boolean `false`";
    case '{': return "map";
    case '[': return "sequence";
    case '"': {
      // The value is really read to quote it, then pos_ is put back so the error points at its
      // start. If the string itself is malformed, its own error is thrown instead.
      std::size_t keep = pos_;
      std::string s = string();
      pos_ = keep;
      return fmt::format("string \"{}\"", s);
    }
    case '0': {
      std::size_t keep = pos_;
      std::string_view t = number_text();
      pos_ = keep;
      bool integer = t.find_first_of(".eE") == std::string_view::npos;
      return fmt::format("{} `{}`", integer ? "integer" : "floating point", t);
    }
    default: return "value";
  }
}

// ---- reader: containers --------------------------------------------------------------------

void JsonIn::key_and_colon(std::string* key) {
  // The caller has to skip white space first. A null key still checks the string's syntax but
  // stores nothing, which is how skip_value() uses it.
  if (pos_ >= text_.size()) fail("EOF while parsing an object");
  if (text_[pos_] != '"') fail("key must be a string");
  string_into(key);
  skip_ws();
  if (pos_ >= text_.size()) fail("EOF while parsing an object");
  if (text_[pos_] != ':') fail("expected `:`");
  ++pos_;
}

void JsonIn::begin_object() {
  if (peek_kind() != '{') fail(fmt::format("invalid type: {}, expected struct", describe_next()));
  ++pos_;
  enter();
  // Pushed as false so that next_key() accepts a closing brace or a first key without a comma
  // before it.
  started_.push_back(false);
}

bool JsonIn::next_key(std::string& key) {
  skip_ws();
  if (pos_ >= text_.size()) fail("EOF while parsing an object");
  char c = text_[pos_];
  // An empty object ends here. Once a key has been read, the branch below also requires a comma
  // before the next one and refuses a brace right after that comma.
  if (c == '}' && !started_.back()) {
    ++pos_;
    --depth_;
    started_.pop_back();
    return false;
  }
  if (started_.back()) {
    if (c == '}') {
      ++pos_;
      --depth_;
      started_.pop_back();
      return false;
    }
    if (c != ',') fail("expected `,` or `}`");
    ++pos_;
    skip_ws();
    if (pos_ >= text_.size()) fail("EOF while parsing a value");
    if (text_[pos_] == '}') fail("trailing comma");
  }
  // The key is cleared because string_into() appends, and callers reuse one string for the whole
  // object. The caller must then consume exactly one value before asking again, or the comma test
  // fails.
  key.clear();
  key_and_colon(&key);
  started_.back() = true;
  return true;
}

void JsonIn::begin_array() {
  if (peek_kind() != '[') fail(fmt::format("invalid type: {}, expected a sequence", describe_next()));
  ++pos_;
  enter();
  started_.push_back(false);
}

bool JsonIn::next_element() {
  skip_ws();
  if (pos_ >= text_.size()) fail("EOF while parsing a list");
  char c = text_[pos_];
  // Reading the bracket also closes the container, so after a false result the caller must not ask
  // this array again.
  if (c == ']') {
    ++pos_;
    --depth_;
    started_.pop_back();
    return false;
  }
  if (started_.back()) {
    if (c != ',') fail("expected `,` or `]`");
    ++pos_;
    skip_ws();
    // Only a closing bracket is refused here. If the text ends after the comma, the read of the
    // element reports it through peek_kind().
    if (pos_ < text_.size() && text_[pos_] == ']') fail("trailing comma");
  }
  started_.back() = true;
  return true;
}

void JsonIn::finish() {
  // Needed because the value readers stop right after their value; without this, extra text after
  // the root would go unnoticed.
  skip_ws();
  if (pos_ != text_.size()) fail("trailing characters");
}

// ---- reader: scalars -----------------------------------------------------------------------

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // Negative for a byte that is no hex digit, which hex4 turns into an "invalid escape" error.
  return -1;
}

}  // namespace

void JsonIn::string_into(std::string* out) {
  // Expects pos_ on the opening quote and leaves it just past the closing one. With a null out,
  // every check still runs but nothing is stored.
  ++pos_;  // the opening quote
  auto hex4 = [&]() -> std::uint32_t {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      if (pos_ >= text_.size()) fail("unexpected end of hex escape");
      int h = hex_value(text_[pos_]);
      if (h < 0) fail("invalid escape");
      v = v * 16 + std::uint32_t(h);
      ++pos_;
    }
    return v;
  };
  while (true) {
    if (pos_ >= text_.size()) fail("EOF while parsing a string");
    char c = text_[pos_];
    if (c == '"') {
      ++pos_;
      return;
    }
    // Compared as unsigned, because where char is signed the bytes of non-ASCII text are negative
    // and would look like control characters.
    if (static_cast<unsigned char>(c) < 0x20) fail("control character (\\u0000-\\u001F) found while parsing a string");
    if (c != '\\') {
      // Copy the run of plain bytes at once.
      std::size_t run = pos_;
      while (run < text_.size() && text_[run] != '"' && text_[run] != '\\' && static_cast<unsigned char>(text_[run]) >= 0x20)
        ++run;
      if (out) out->append(text_.substr(pos_, run - pos_));
      pos_ = run;
      continue;
    }
    ++pos_;
    if (pos_ >= text_.size()) fail("EOF while parsing a string");
    char e = text_[pos_++];
    char plain = 0;
    switch (e) {
      case '"': plain = '"'; break;
      case '\\': plain = '\\'; break;
      case '/': plain = '/'; break;
      case 'b': plain = '\b'; break;
      case 'f': plain = '\f'; break;
      case 'n': plain = '\n'; break;
      case 'r': plain = '\r'; break;
      case 't': plain = '\t'; break;
      case 'u': {
        std::uint32_t cp = hex4();
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (text_.substr(pos_, 2) != "\\u") fail("lone leading surrogate in hex escape");
          pos_ += 2;
          std::uint32_t low = hex4();
          if (low < 0xDC00 || low > 0xDFFF) fail("lone leading surrogate in hex escape");
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
          fail("invalid unicode code point");
        }
        if (out) append_utf8(*out, static_cast<char32_t>(cp));
        // Goes on with the outer loop, skipping the append of plain, which is still 0 here.
        continue;
      }
      default: fail("invalid escape");
    }
    if (out) *out += plain;
  }
}

std::string JsonIn::string() {
  if (peek_kind() != '"') fail(fmt::format("invalid type: {}, expected a string", describe_next()));
  std::string s;
  string_into(&s);
  return s;
}

bool JsonIn::boolean() {
  char k = peek_kind();
  if (k == 't') {
    expect_literal("true");
    return true;
  }
  if (k == 'f') {
    expect_literal("false");
    return false;
  }
  fail(fmt::format("invalid type: {}, expected a boolean", describe_next()));
}

bool JsonIn::null_if_present() {
  if (peek_kind() != 'n') return false;
  expect_literal("null");
  return true;
}

std::string_view JsonIn::number_text() {
  std::size_t start = pos_;
  auto digit = [&] { return pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9'; };
  if (pos_ < text_.size() && text_[pos_] == '-') ++pos_;
  if (!digit()) fail("invalid number");
  // A leading zero stands alone: for "01" this returns "0" and the 1 is left for the next token
  // check to refuse.
  if (text_[pos_] == '0') {
    ++pos_;
  } else {
    while (digit()) ++pos_;
  }
  if (pos_ < text_.size() && text_[pos_] == '.') {
    ++pos_;
    if (!digit()) fail("invalid number");
    while (digit()) ++pos_;
  }
  if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    ++pos_;
    if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
    if (!digit()) fail("invalid number");
    while (digit()) ++pos_;
  }
  return text_.substr(start, pos_ - start);
}

float JsonIn::f32() {
  if (peek_kind() != '0') fail(fmt::format("invalid type: {}, expected f32", describe_next()));
  std::string_view t = number_text();
  double d = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), d);
  // from_chars reports too large and too small with the same code and leaves d unset, so the sign
  // of the written exponent decides: 1e-400 becomes 0.0 and 1e400 is refused.
  if (ec == std::errc::result_out_of_range) {
    // Underflow reads as zero; only a magnitude past the double range is refused.
    std::size_t e = t.find_first_of("eE");
    long long exponent = 0;
    if (e != std::string_view::npos) {
      std::string_view ex = t.substr(e + 1);
      if (!ex.empty() && ex[0] == '+') ex.remove_prefix(1);
      // An exponent too long for a long long still has a usable sign; the replacement value only
      // has to keep it.
      if (std::from_chars(ex.data(), ex.data() + ex.size(), exponent).ec != std::errc{})
        exponent = ex.starts_with('-') ? -1'000'000 : 1'000'000;
    }
    if (exponent > 0) fail("number out of range");
    d = t.starts_with('-') ? -0.0 : 0.0;
  }
  // Past the float range (beyond half a unit above the largest float) the value is
  // infinite; a plain cast would be undefined there.
  constexpr double kRoundsToInf = 3.4028235677973366e38;
  if (std::fabs(d) >= kRoundsToInf) return std::copysign(std::numeric_limits<float>::infinity(), static_cast<float>(d > 0 ? 1 : -1));
  // Between the largest float and the rounding limit above, the nearest float is still the largest
  // one. So 1e39 reads as infinity, while a value just over the maximum reads as the maximum.
  if (std::fabs(d) > double(std::numeric_limits<float>::max()))
    return std::copysign(std::numeric_limits<float>::max(), static_cast<float>(d > 0 ? 1 : -1));
  return static_cast<float>(d);
}

std::uint64_t JsonIn::unsigned_int(std::uint64_t max, std::string_view type_name) {
  if (peek_kind() != '0') fail(fmt::format("invalid type: {}, expected {}", describe_next(), type_name));
  std::size_t start = pos_;
  std::string_view t = number_text();
  if (t.find_first_of(".eE") != std::string_view::npos) {
    // describe_next() reads from pos_, so it is moved back to the number and then forward again,
    // which places the error after the number. Even 1.0 is refused, since any fraction or exponent
    // makes it a float.
    pos_ = start;
    std::string found = describe_next();
    pos_ = start + t.size();
    fail(fmt::format("invalid type: {}, expected {}", found, type_name));
  }
  // Tested on the text, so "-0" is refused too.
  if (t.starts_with('-')) fail(fmt::format("invalid value: integer `{}`, expected {}", t, type_name));
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  // Covers both a number beyond 64 bits and one above the caller's own limit.
  if (ec != std::errc{} || v > max) fail(fmt::format("invalid value: integer `{}`, expected {}", t, type_name));
  return v;
}

// ---- reader: skipping ----------------------------------------------------------------------

void JsonIn::skip_value() {
  // Iterative: an unknown key may hold any nesting, which must not reach the C++ stack.
  std::vector<char> open;
  while (true) {
    char k = peek_kind();
    if (k == '{' || k == '[') {
      ++pos_;
      skip_ws();
      if (pos_ >= text_.size()) fail(k == '{' ? "EOF while parsing an object" : "EOF while parsing a list");
      // An empty container is already a complete value, so it is not pushed and goes straight to
      // the closing loop. Otherwise the next round reads its first value, after the key in the
      // case of an object.
      if (text_[pos_] == (k == '{' ? '}' : ']')) {
        ++pos_;
      } else {
        open.push_back(k);
        if (k == '{') key_and_colon(nullptr);
        continue;
      }
    } else if (k == '"') {
      string_into(nullptr);
    } else if (k == 't') {
      expect_literal("true");
    } else if (k == 'f') {
      expect_literal("false");
    } else if (k == 'n') {
      expect_literal("null");
    } else if (k == '0') {
      number_text();
    } else {
      fail("expected value");
    }
    // After a value: close containers or move to the next element.
    while (true) {
      // Returns right behind the skipped value, leaving the comma or bracket that follows to the
      // reader of the enclosing container.
      if (open.empty()) return;
      skip_ws();
      char in = open.back();
      if (pos_ >= text_.size()) fail(in == '{' ? "EOF while parsing an object" : "EOF while parsing a list");
      char c = text_[pos_++];
      if (c == (in == '{' ? '}' : ']')) {
        open.pop_back();
        continue;
      }
      if (c != ',') fail(in == '{' ? "expected `,` or `}`" : "expected `,` or `]`");
      // White space is skipped before key_and_colon(), which expects the quote at pos_. In [1,[]]
      // the comma leads back to the outer loop, the inner pair completes at once, and the last
      // bracket empties the stack.
      skip_ws();
      if (pos_ < text_.size() && text_[pos_] == (in == '{' ? '}' : ']')) fail("trailing comma");
      if (in == '{') key_and_colon(nullptr);
      break;
    }
  }
}

// ---- records -------------------------------------------------------------------------------

void read_json_record(JsonIn& in, std::string_view struct_name, std::span<const JsonField> fields,
                      std::size_t min_array) {
  auto length_error = [&](std::size_t got) {
    in.fail(fmt::format("invalid length {}, expected {} with {} elements", got, struct_name, fields.size()));
  };
  if (in.peek_kind() == '[') {
    in.begin_array();
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (!in.next_element()) {
        // Stopping early is allowed from min_array values on; the targets of the remaining fields
        // keep what they held. The required flags play no part in the array form.
        if (i < min_array) length_error(i);
        return;
      }
      fields[i].read(in);
    }
    // This call also consumes the closing bracket. One extra value is enough to fail, so the
    // reported length is the field count plus one, however many follow.
    if (in.next_element()) length_error(fields.size() + 1);
    return;
  }
  if (in.peek_kind() != '{')
    in.fail(fmt::format("invalid type: {}, expected {}", in.describe_next(), struct_name));
  in.begin_object();
  std::vector<bool> seen(fields.size(), false);
  std::string key;
  while (in.next_key(key)) {
    auto it = std::find_if(fields.begin(), fields.end(), [&](const JsonField& f) { return f.name == key; });
    if (it == fields.end()) {
      // The value of an unknown key must still be consumed, or next_key() would meet it where it
      // expects a comma. Repeated unknown keys are not noticed.
      in.skip_value();
      continue;
    }
    std::size_t i = std::size_t(it - fields.begin());
    if (seen[i]) in.fail(fmt::format("duplicate field `{}`", key));
    seen[i] = true;
    // The callback has to read exactly one value, as the loop continues from wherever it stops.
    it->read(in);
  }
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (!seen[i] && fields[i].required) in.fail(fmt::format("missing field `{}`", fields[i].name));
}

namespace {

std::string expected_variants(std::span<const JsonVariant> variants) {
  std::string out;
  for (std::size_t i = 0; i < variants.size(); ++i) {
    // One name stands alone, two give "`A` or `B`", and three or more give "one of `A`, `B`, `C`".
    if (i > 0) out += i + 1 == variants.size() ? (variants.size() == 2 ? " or " : ", ") : ", ";
    out += fmt::format("`{}`", variants[i].name);
  }
  return variants.size() > 2 ? "one of " + out : out;
}

}  // namespace

std::size_t read_json_enum(JsonIn& in, std::span<const JsonVariant> variants) {
  auto find = [&](const std::string& name) -> std::size_t {
    for (std::size_t i = 0; i < variants.size(); ++i)
      if (variants[i].name == name) return i;
    in.fail(fmt::format("unknown variant `{}`, expected {}", name, expected_variants(variants)));
  };
  char k = in.peek_kind();
  // The bare string form suits only variants without content; one that has a read callback must
  // come as an object with its name as the single key.
  if (k == '"') {
    std::size_t i = find(in.string());
    if (variants[i].read)
      in.fail(fmt::format("invalid type: unit variant, expected {}", variants[i].newtype ? "newtype variant" : "struct variant"));
    return i;
  }
  if (k != '{') in.fail("expected value");
  in.begin_object();
  std::string name;
  if (!in.next_key(name)) in.fail("invalid type: map, expected enum");
  std::size_t i = find(name);
  if (variants[i].read)
    variants[i].read(in);
  else if (!in.null_if_present())
    in.fail(fmt::format("invalid type: {}, expected unit variant", in.describe_next()));
  // Besides refusing a second key, this call reads the closing brace, so it is needed in the
  // normal case too. It may overwrite name, which is why the index is found first.
  if (in.next_key(name)) in.fail("invalid type: map, expected enum");
  return i;
}

void read_json_list(JsonIn& in, const std::function<void(JsonIn&)>& element) {
  // The callback must consume exactly one value per call, because next_element() looks for a comma
  // or bracket right after it.
  in.begin_array();
  while (in.next_element()) element(in);
}

void read_json_floats(JsonIn& in, float* out, std::size_t count) {
  in.begin_array();
  for (std::size_t i = 0; i < count; ++i) {
    // Values are stored as they are read, so on an error out may already be partly filled.
    if (!in.next_element()) in.fail(fmt::format("invalid length {}, expected an array of length {}", i, count));
    out[i] = in.f32();
  }
  if (in.next_element()) in.fail(fmt::format("invalid length {}, expected an array of length {}", count + 1, count));
}

}  // namespace quoril
