// The updater's two HTTPS exchanges over libcurl: the signed record (small, into memory, one
// overall time limit) and the release archive (large, onto disk, with a deadline from the
// first byte of the body, a limit on time without data, a size cap and a running SHA-256).
//
// The server certificate and host name are always checked (the system's authorities unless
// a test names its own file). The record never follows a redirect. A download follows at
// most a few, and only to addresses in the download domain; a redirect anywhere else ends
// it. Every failure is one lower-case sentence without a final full stop, the message the
// Updates dialog shows.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quoril {

struct TransferLimits {
  std::chrono::milliseconds connect_timeout{10'000};
  std::chrono::milliseconds record_timeout{20'000};     // the whole record exchange
  std::chrono::milliseconds stall_timeout{60'000};      // longest wait for data during a download
  std::chrono::milliseconds download_deadline{7'200'000};  // from the first read of the body
  std::uint64_t max_download_bytes = 1ull << 30;
  int max_download_redirects = 3;
  // The trusted authorities in place of the system's (tests with their own certificate).
  std::optional<std::filesystem::path> ca_file;
};

// The body of the record at `address`, at most kMaxUpdateRecordBytes.
std::expected<std::string, std::string> fetch_update_record(std::string_view address, const TransferLimits& limits);

struct DownloadedFile {
  std::uint64_t bytes = 0;
  std::string sha256_hex;  // lower case
};

// Writes the body at `address` into `destination`, which must not exist yet (exclusive
// creation). A partly written file stays; the next download removes it.
std::expected<DownloadedFile, std::string> download_update_file(std::string_view address,
                                                                const std::filesystem::path& destination,
                                                                std::string_view download_domain,
                                                                const TransferLimits& limits);

// What the user reads when an exchange failed before any answer, from libcurl's result code:
// a sentence (lower case, no full stop, like every message here), never the library's name
// for the fault.
std::string_view update_failure_sentence(int curl_code);

// Each byte as two lower-case hexadecimal digits.
std::string digest_to_hex(const std::uint8_t* digest, std::size_t size);

}  // namespace quoril
