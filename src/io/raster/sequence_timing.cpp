/*
 * Turns the JSON timing file of a PNG sequence into hold lengths and the matching file names.
 * Parsing fills a plain Wire record and checks types and ranges; only then are the values checked
 * against each other, so the later code works on plain integers. Shape errors travel as exceptions
 * inside the reader and leave it as error texts. The frames must form an unbroken run, in files
 * and in source frames, and nothing is returned unless the whole file passes.
 */
#include "io/raster/sequence_timing.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <array>
#include <optional>
#include <set>
#include <string_view>

namespace quoril {

namespace {

using Json = nlohmann::json;

constexpr std::size_t kMaxDepth = 128;
constexpr const char* kUnsupported =
    "Unsupported sequence timing format or unsafe PNG file name. Use an unchanged Quoril PNG sequence timing "
    "file.";
// The order is part of the format: the reader picks fields by position, and a record written as an
// array is matched to this table by index.
constexpr std::array<std::string_view, 9> kFields = {"schema",       "version",           "frames_per_second",
                                                     "total_ticks",  "file_prefix",       "file_suffix",
                                                     "file_index_digits", "frame_numbering", "frames"};
constexpr std::array<std::string_view, 3> kFrameFields = {"file_index", "source_frame", "hold_ticks"};

// Thrown by the helpers below and caught in read_sequence_timing, so it does not leave this code.
struct Invalid {
  std::string text;
};

std::string json_type(const Json& v) {
  if (v.is_number_float()) return fmt::format("floating point `{}`", v.dump());
  // is_number_integer is also true for unsigned values, so the second test leaves the negative
  // ones here.
  if (v.is_number_integer() && !v.is_number_unsigned()) return fmt::format("integer `{}`", v.dump());
  if (v.is_number_unsigned()) return fmt::format("integer `{}`", v.dump());
  if (v.is_string()) return fmt::format("string {}", v.dump());
  if (v.is_boolean()) return fmt::format("boolean `{}`", v.dump());
  if (v.is_null()) return "null";
  if (v.is_array()) return "sequence";
  return "map";
}

// The parser stores non-negative whole numbers as unsigned, so -1 and 1.0 are both refused by
// type, before the range is looked at.
std::uint64_t unsigned_value(const Json& v, std::uint64_t max, const char* type) {
  if (!v.is_number_unsigned() || v.get<std::uint64_t>() > max)
    throw Invalid{fmt::format("invalid value: {}, expected {}", json_type(v), type)};
  return v.get<std::uint64_t>();
}

std::string string_value(const Json& v) {
  if (!v.is_string()) throw Invalid{fmt::format("invalid type: {}, expected a string", json_type(v))};
  return v.get<std::string>();
}

// The record's fields in table order, from an object (missing fields named) or an array.
template <std::size_t N>
std::array<const Json*, N> fields_of(const Json& v, const std::array<std::string_view, N>& names, const char* record) {
  // The pointers lead into v, so the parsed document must outlive them. Unknown keys in an object
  // are ignored, while an array must have exactly N elements.
  std::array<const Json*, N> out{};
  if (v.is_object()) {
    for (std::size_t i = 0; i < N; ++i) {
      const auto it = v.find(std::string(names[i]));
      if (it == v.end()) throw Invalid{fmt::format("missing field `{}`", names[i])};
      out[i] = &*it;
    }
    return out;
  }
  if (v.is_array()) {
    if (v.size() < N) throw Invalid{fmt::format("invalid length {}, expected {} with {} elements", v.size(), record, N)};
    if (v.size() > N) throw Invalid{fmt::format("invalid length {}, expected fewer elements in array", v.size())};
    for (std::size_t i = 0; i < N; ++i) out[i] = &v[i];
    return out;
  }
  throw Invalid{fmt::format("invalid type: {}, expected {}", json_type(v), record)};
}

// The prefix becomes the start of every file name, so path separators, colons and control
// characters are refused. The 1024 limit counts bytes, not characters.
bool prefix_is_safe(const std::string& prefix) {
  if (prefix.empty() || prefix.size() > 1024) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const auto c = static_cast<unsigned char>(prefix[i]);
    if (c < 0x20 || c == 0x7F || c == '/' || c == ':' || c == '\\') return false;
    // U+0080..U+009F are C2 80..C2 9F in UTF-8.
    if (c == 0xC2 && i + 1 < prefix.size() && static_cast<unsigned char>(prefix[i + 1]) <= 0x9F) return false;
  }
  return true;
}

}  // namespace

std::expected<SequenceTiming, std::string> read_sequence_timing(std::span<const std::uint8_t> bytes) {
  // Tested before parsing, so an oversized file costs no parsing work.
  if (bytes.size() > kMaxSequenceTimingBytes)
    return std::unexpected(std::string("The sequence timing file exceeds the 2 MiB limit."));
  Json root;
  struct Wire {
    std::string schema, prefix, suffix, numbering;
    std::uint64_t version = 0, fps = 0, total = 0, digits = 0;
    std::vector<std::array<std::uint64_t, 3>> frames;
  } w;
  try {
    // Duplicate keys and nesting depth are checked while parsing: the document model would
    // keep only the last copy of a key.
    std::vector<std::set<std::string>> keys;
    std::optional<std::string> duplicate;
    bool too_deep = false;
    // Keeps one set of keys per open object, so a name may recur in different frames but not
    // within one. In {"a":1,"a":2} the second insert fails and "a" is recorded; only the first
    // duplicate is kept. Returning true keeps every value in the document.
    auto callback = [&](int depth, Json::parse_event_t event, Json& parsed) {
      if (std::size_t(depth) > kMaxDepth) too_deep = true;
      if (event == Json::parse_event_t::object_start) keys.emplace_back();
      if (event == Json::parse_event_t::object_end && !keys.empty()) keys.pop_back();
      if (event == Json::parse_event_t::key && !keys.empty() && !duplicate &&
          !keys.back().insert(parsed.get<std::string>()).second)
        duplicate = parsed.get<std::string>();
      return true;
    };
    // The last two arguments make syntax errors throw and comments count as errors. The callback's
    // findings are looked at afterwards, so a syntax error is reported ahead of depth, and depth
    // ahead of a duplicate.
    root = Json::parse(bytes.begin(), bytes.end(), callback, true, false);
    if (too_deep) throw Invalid{"recursion limit exceeded"};
    if (duplicate) throw Invalid{fmt::format("duplicate field `{}`", *duplicate)};
    const auto f = fields_of(root, kFields, "struct SequenceTimingWire");
    w.schema = string_value(*f[0]);
    w.version = unsigned_value(*f[1], 0xFFFFFFFF, "u32");
    w.fps = unsigned_value(*f[2], 0xFFFFFFFF, "u32");
    w.total = unsigned_value(*f[3], 0xFFFFFFFF, "u32");
    w.prefix = string_value(*f[4]);
    w.suffix = string_value(*f[5]);
    // Read at full width so that an unsupported count such as 6 or a huge one gets the format
    // message below rather than a range error.
    w.digits = unsigned_value(*f[6], ~std::uint64_t{0}, "u64");
    w.numbering = string_value(*f[7]);
    if (!f[8]->is_array()) throw Invalid{fmt::format("invalid type: {}, expected a sequence", json_type(*f[8]))};
    for (const Json& entry : *f[8]) {
      const auto e = fields_of(entry, kFrameFields, "struct SequenceTimingFrameWire");
      w.frames.push_back({unsigned_value(*e[0], ~std::uint64_t{0}, "u64"), unsigned_value(*e[1], 0xFFFFFFFF, "u32"),
                          unsigned_value(*e[2], 0xFFFFFFFF, "u32")});
    }
  } catch (const Invalid& invalid) {
    return std::unexpected(fmt::format("The sequence timing file is invalid: {}", invalid.text));
  } catch (const Json::exception& e) {
    return std::unexpected(fmt::format("The sequence timing file is invalid: {}", e.what()));
  }

  if (w.schema != "quoril.animation-timing" || w.version != 1 || w.numbering != "one-based" || w.suffix != ".png" ||
      (w.digits != 4 && w.digits != 5) || !prefix_is_safe(w.prefix))
    return std::unexpected(std::string(kUnsupported));
  if (w.fps < 1 || w.fps > 60 || w.frames.empty() || w.frames.size() > kMaxSequenceTicks)
    return std::unexpected(std::string("Animation timing has an unsupported frame rate or drawing count."));
  SequenceTiming out;
  std::uint64_t sum = 0;
  for (const auto& frame : w.frames) {
    // The sum is tested after each addition and each hold fits 32 bits, so it cannot wrap before
    // the limit stops it.
    if (frame[2] == 0 || (sum += frame[2]) > kMaxSequenceTicks)
      return std::unexpected(std::string(
          "Animation timing needs more than 10,000 timeline frames or contains an empty hold. Split the source into "
          "shorter clips before importing."));
    out.holds.push_back(static_cast<std::uint32_t>(frame[2]));
  }
  if (sum != w.total) return std::unexpected(std::string("The sequence timing total does not match its drawing holds."));
  if (w.frames.front()[1] < 1)
    return std::unexpected(std::string("Sequence source frame numbers must start at one or later."));
  // Each drawing starts where the previous hold ended. Holds of 2, 3 and 1 from source frame 1
  // need source frames 1, 3 and 6 with file indexes 1, 2 and 3. The first source frame may be
  // later than one, which shifts the whole run.
  std::uint64_t expected = w.frames.front()[1];
  for (std::size_t k = 1; k <= w.frames.size(); ++k) {
    const auto& frame = w.frames[k - 1];
    if (frame[0] != k || frame[1] != expected)
      return std::unexpected(std::string("Sequence timing has missing, repeated, or inconsistent frame numbers."));
    expected += frame[2];
    // By now expected is the frame after this hold, one past the last frame used, hence the extra
    // one in the limit.
    if (expected > kMaxSequenceTicks + 1)
      return std::unexpected(std::string("Sequence timing extends beyond Quoril's supported source range."));
    // The digit count is a minimum width: prefix "walk_", index 7 and four digits give
    // "walk_0007.png". Names are added in the same order as holds, so equal positions belong
    // together.
    out.file_names.push_back(fmt::format("{}{:0{}}{}", w.prefix, k, w.digits, w.suffix));
  }
  // Both casts are lossless: the rate is at most 60 and the total equals the bounded sum.
  out.frames_per_second = static_cast<std::uint32_t>(w.fps);
  out.total_ticks = static_cast<std::uint32_t>(w.total);
  return out;
}

}  // namespace quoril
