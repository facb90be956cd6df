// The update record: what a signed record says (the newest release, its download and digest,
// its issue time and notes, and the slice for this platform), its decoding with every limit,
// and the anti-rollback floor of issue times kept in the updates folder.
//
// The payload is JSON, an object with members in any order (unknown members skipped, a
// member given twice refused) or an array of the values in table order. The "linux" member
// is this platform's release; a record without it offers nothing here.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quoril {

inline constexpr std::size_t kMaxUpdateRecordBytes = 65536;
inline constexpr std::size_t kMaxUpdateNotesBytes = 32768;
inline constexpr int kMaxUpdateRecordDepth = 64;
// The running version: the one an installed release declares in its "share/quoril/version"
// (the release script writes it beside the program it packs), else the build's own
// (QUORIL_VERSION, a build setting).
std::string_view running_version();
std::string_view build_version();

struct PlatformRelease {
  std::string version;
  std::string url;
  std::string sha256;
  bool operator==(const PlatformRelease&) const = default;
};

struct Manifest {
  std::string version;
  std::string url;
  std::string sha256;
  std::uint64_t issued_at = 0;
  std::string notes;
  std::optional<PlatformRelease> linux_release;
  bool operator==(const Manifest&) const = default;
};

// True when brackets outside strings nest deeper than 64.
bool nested_too_deeply(std::span<const std::uint8_t> payload);

// The JSON reading of a payload: the reader's first error as text ("missing field `url`",
// "duplicate field `notes`", a type or syntax error).
std::expected<Manifest, std::string> read_manifest_json(std::span<const std::uint8_t> payload);

// The whole decoding after the signature: nesting guard, JSON, then the field checks in
// order. The error is the message the update check shows.
std::expected<Manifest, std::string> decode_update_payload(std::span<const std::uint8_t> payload,
                                                           std::string_view download_domain);

// The release record handed on: this platform's version, url and digest with the record's
// notes and issue time; none without a "linux" member.
std::optional<Manifest> release_for_this_platform(const Manifest& record);

// Exactly 64 hexadecimal digits, either case.
bool is_sha256_hex(std::string_view text);

// The floor file "manifest.floor" in `updates_folder`: 0 when missing or unreadable, over
// 32 bytes, or not a decimal (one "+" allowed) that fits 64 bits.
std::uint64_t read_issue_floor(const std::filesystem::path& updates_folder);
// Writes `issued_at` durably, creating the folder; failures are ignored by the caller.
void write_issue_floor(const std::filesystem::path& updates_folder, std::uint64_t issued_at);

}  // namespace quoril
