// The Linux release archive and its checks before install.
//
// A release is one tar archive (xz-compressed as the release script packs it, or gzip or
// plain; the form is read from the first bytes; ustar headers) of the installed
// program: every entry lies under the top folder "quoril/", which holds "bin/quoril" and
// "share/quoril/version" (the version text). Its integrity comes from the SHA-256 digest in
// the signed update record; the reader still treats it as hostile: regular files and folders
// only, no link, device, absolute path, "." or ".." component, bounded entry count, path
// length and unpacked size.
//
// After unpacking, the staged copy must declare the offered version, newer than the running
// one, and its executable must be built for this computer (the ELF class, byte order and
// machine of the running program).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace quoril {

struct ArchiveLimits {
  std::uint64_t max_entries = 20'000;
  std::uint64_t max_unpacked_bytes = 4ull << 30;
  std::size_t max_path_bytes = 1024;
};

// Why staging failed: the archive itself is unusable (discard it), or it could not be
// written where it belongs (the archive is fine; the install can be finished by hand).
struct StageError {
  enum class Kind : std::uint8_t { BadUpdate, CannotWrite };
  Kind kind = Kind::BadUpdate;
  std::string message;
};

// The SHA-256 of a file, as 64 lower-case digits.
std::expected<std::string, std::string> sha256_of_file(const std::filesystem::path& path);

// True when the record's digest (white space trimmed, any case) names the file's digest.
bool digest_matches(std::string_view record_sha256, std::string_view file_sha256_hex);

// Unpacks the archive's "quoril/" folder as `destination` (which must not exist), syncing
// every file and folder.
std::expected<void, StageError> unpack_update_archive(const std::filesystem::path& archive,
                                                      const std::filesystem::path& destination,
                                                      const ArchiveLimits& limits = {});

// Reads an archive into nothing: every check of the unpacking, no file written. For the
// fuzz target and for a quick look before the install.
std::expected<std::uint64_t, StageError> scan_update_archive(std::string_view bytes, const ArchiveLimits& limits = {});

// The staged copy's version (equal to `offered`, newer than the running version) and its
// executable's architecture.
std::expected<void, std::string> check_staged_release(const std::filesystem::path& staged_root,
                                                      std::string_view offered_version);

// Accepts a version newer than the running one; else the refusal text.
std::expected<void, std::string> check_version_is_newer(std::string_view version);

}  // namespace quoril
