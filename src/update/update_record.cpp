#include "update/update_record.h"

#include <fmt/format.h>

#include <charconv>
#include <nlohmann/json.hpp>
#include <set>
#include <vector>

#include "common/unicode_text.h"
#include "files/bounded_read.h"
#include "files/staged_write.h"
#include "update/address_rules.h"

namespace quoril {
namespace {

using Json = nlohmann::json;

// Builds the document like the library's own reader, but refuses a member named twice in
// one object (the library keeps the last one silently).
class StrictJsonReader final : public nlohmann::json_sax<Json> {
 public:
  Json root;
  std::string error;

  bool null() override { return put(Json(nullptr)); }
  bool boolean(bool v) override { return put(Json(v)); }
  bool number_integer(number_integer_t v) override { return put(Json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return put(Json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return put(Json(v)); }
  bool string(string_t& v) override { return put(Json(std::move(v))); }
  bool binary(binary_t& v) override { return put(Json::binary(std::move(v))); }
  bool start_object(std::size_t) override {
    if (!put(Json::object())) return false;
    keys_.emplace_back();
    return true;
  }
  bool key(string_t& name) override {
    if (!keys_.back().insert(name).second) {
      error = fmt::format("duplicate field `{}`", name);
      return false;
    }
    pending_key_ = name;
    return true;
  }
  bool end_object() override {
    keys_.pop_back();
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override { return put(Json::array()); }
  bool end_array() override {
    stack_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    // The library's text without its "[json.exception.…] " tag.
    std::string_view what = e.what();
    if (const std::size_t close = what.find("] "); what.starts_with("[") && close != std::string_view::npos)
      what.remove_prefix(close + 2);
    error = std::string(what);
    return false;
  }

 private:
  // Places a value in the open container (or as the root); containers stay open on the stack.
  bool put(Json value) {
    const bool container = value.is_object() || value.is_array();
    Json* placed = nullptr;
    if (stack_.empty()) {
      root = std::move(value);
      placed = &root;
    } else if (stack_.back()->is_array()) {
      stack_.back()->push_back(std::move(value));
      placed = &stack_.back()->back();
    } else {
      placed = &(*stack_.back())[pending_key_];
      *placed = std::move(value);
    }
    if (container) stack_.push_back(placed);
    return true;
  }

  std::vector<Json*> stack_;
  std::vector<std::set<std::string>> keys_;
  std::string pending_key_;
};

std::string_view json_type_name(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "a boolean";
    case Json::value_t::number_integer: return "a negative integer";
    case Json::value_t::number_unsigned: return "an unsigned integer";
    case Json::value_t::number_float: return "a floating-point number";
    case Json::value_t::string: return "a string";
    case Json::value_t::array: return "an array";
    case Json::value_t::object: return "an object";
    default: return "a value of another kind";
  }
}

std::string type_error(const Json& v, std::string_view expected, std::string_view field) {
  return fmt::format("invalid type: {}, expected {} for `{}`", json_type_name(v), expected, field);
}

std::expected<std::string, std::string> string_field(const Json& v, std::string_view field) {
  if (!v.is_string()) return std::unexpected(type_error(v, "a string", field));
  return v.get<std::string>();
}

// A member list in table order, from an object (by name) or an array (by position).
// `required` members come first; the rest may be left off.
std::expected<std::vector<const Json*>, std::string> members_of(const Json& v, std::span<const std::string_view> names,
                                                                std::size_t required, std::string_view record) {
  std::vector<const Json*> out(names.size(), nullptr);
  if (v.is_object()) {
    for (std::size_t i = 0; i < names.size(); ++i)
      if (const auto it = v.find(std::string(names[i])); it != v.end()) out[i] = &*it;
  } else if (v.is_array()) {
    if (v.size() > names.size())
      return std::unexpected(fmt::format("invalid length {}, expected at most {} elements in {}", v.size(),
                                         names.size(), record));
    for (std::size_t i = 0; i < v.size(); ++i) out[i] = &v[i];
  } else {
    return std::unexpected(fmt::format("invalid type: {}, expected {}", json_type_name(v), record));
  }
  for (std::size_t i = 0; i < required; ++i)
    if (!out[i]) return std::unexpected(fmt::format("missing field `{}`", names[i]));
  return out;
}

constexpr std::string_view kReleaseMembers[] = {"version", "url", "sha256"};
constexpr std::string_view kManifestMembers[] = {"version", "url", "sha256", "issued_at", "notes", "linux"};

std::expected<PlatformRelease, std::string> read_release(const Json& v) {
  auto members = members_of(v, kReleaseMembers, 3, "struct PlatformRelease");
  if (!members) return std::unexpected(members.error());
  PlatformRelease r;
  std::string* targets[] = {&r.version, &r.url, &r.sha256};
  for (std::size_t i = 0; i < 3; ++i) {
    auto text = string_field(*(*members)[i], kReleaseMembers[i]);
    if (!text) return std::unexpected(text.error());
    *targets[i] = std::move(*text);
  }
  return r;
}

// No control character but tab, line feed and carriage return (C0, DEL and C1).
bool valid_notes(std::string_view notes) {
  if (notes.size() > kMaxUpdateNotesBytes) return false;
  for (std::size_t i = 0; i < notes.size(); ++i) {
    const auto c = static_cast<unsigned char>(notes[i]);
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
    if (c == 0x7F) return false;
    if (c == 0xC2 && i + 1 < notes.size()) {
      const auto next = static_cast<unsigned char>(notes[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return false;
    }
  }
  return true;
}

constexpr std::string_view kFloorFile = "manifest.floor";

}  // namespace

bool is_sha256_hex(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

bool nested_too_deeply(std::span<const std::uint8_t> payload) {
  int depth = 0;
  bool in_string = false, escaped = false;
  for (std::uint8_t c : payload) {
    if (in_string) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxUpdateRecordDepth) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

std::expected<Manifest, std::string> read_manifest_json(std::span<const std::uint8_t> payload) {
  StrictJsonReader reader;
  const std::string_view text(reinterpret_cast<const char*>(payload.data()), payload.size());
  if (!Json::sax_parse(text, &reader, nlohmann::detail::input_format_t::json, true))
    return std::unexpected(reader.error.empty() ? std::string("unreadable JSON") : reader.error);
  auto members = members_of(reader.root, kManifestMembers, 3, "struct Manifest");
  if (!members) return std::unexpected(members.error());
  const auto& m = *members;
  Manifest out;
  std::string* strings[] = {&out.version, &out.url, &out.sha256};
  for (std::size_t i = 0; i < 3; ++i) {
    auto value = string_field(*m[i], kManifestMembers[i]);
    if (!value) return std::unexpected(value.error());
    *strings[i] = std::move(*value);
  }
  if (m[3]) {
    if (!m[3]->is_number_unsigned()) return std::unexpected(type_error(*m[3], "an unsigned 64-bit integer", "issued_at"));
    out.issued_at = m[3]->get<std::uint64_t>();
  }
  if (m[4]) {
    auto notes = string_field(*m[4], "notes");
    if (!notes) return std::unexpected(notes.error());
    out.notes = std::move(*notes);
  }
  if (m[5] && !m[5]->is_null()) {
    auto release = read_release(*m[5]);
    if (!release) return std::unexpected(release.error());
    out.linux_release = std::move(*release);
  }
  return out;
}

std::expected<Manifest, std::string> decode_update_payload(std::span<const std::uint8_t> payload,
                                                           std::string_view download_domain) {
  if (nested_too_deeply(payload)) return std::unexpected(std::string("the update info was nested too deeply"));
  auto record = read_manifest_json(payload);
  if (!record) return std::unexpected(fmt::format("the update info was malformed ({})", record.error()));
  const Manifest& r = *record;
  auto refuse = [](std::string_view what) {
    return std::unexpected(fmt::format("the update info contained {}", what));
  };
  if (r.issued_at == 0) return std::unexpected(std::string("the update info is missing its issue time"));
  if (!is_valid_release_version(r.version)) return refuse("an invalid version");
  if (!is_allowed_download_address(r.url, download_domain)) return refuse("an invalid download address");
  if (!is_sha256_hex(r.sha256)) return refuse("an invalid checksum");
  if (!valid_notes(r.notes)) return refuse("invalid release notes");
  if (r.linux_release) {
    if (!is_valid_release_version(r.linux_release->version)) return refuse("an invalid Linux version");
    if (!is_allowed_download_address(r.linux_release->url, download_domain))
      return refuse("an invalid Linux download address");
    if (!is_sha256_hex(r.linux_release->sha256)) return refuse("an invalid Linux checksum");
  }
  return record;
}

std::optional<Manifest> release_for_this_platform(const Manifest& record) {
  if (!record.linux_release) return std::nullopt;
  Manifest release;
  release.version = record.linux_release->version;
  release.url = record.linux_release->url;
  release.sha256 = record.linux_release->sha256;
  release.issued_at = record.issued_at;
  release.notes = record.notes;
  return release;
}

std::uint64_t read_issue_floor(const std::filesystem::path& updates_folder) {
  const auto bytes = read_bounded_file(updates_folder / kFloorFile, 32);
  if (!bytes) return 0;
  std::string_view text = trim_white_space(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return 0;
  std::uint64_t value = 0;
  for (char c : text)
    if (c < '0' || c > '9') return 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return 0;
  return value;
}

void write_issue_floor(const std::filesystem::path& updates_folder, std::uint64_t issued_at) {
  std::error_code error;
  std::filesystem::create_directories(updates_folder, error);
  if (error) return;
  const std::string text = std::to_string(issued_at);
  (void)write_file_durably(updates_folder / kFloorFile,
                           std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace quoril
