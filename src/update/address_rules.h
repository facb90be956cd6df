// The updater's text rules: which addresses it may use at all, which download addresses a
// record may name, which version texts a record may carry, and the order of releases.
//
// All are pure functions. An address is "safe" only as a plain HTTPS address with a host
// name or dotted address: no user information, no fragment, no bracketed literal and no
// character that would need quoting.
#pragma once

#include <compare>
#include <cstdint>
#include <string_view>

namespace quoril {

inline constexpr std::size_t kMaxUpdateAddressBytes = 2048;

bool is_safe_update_address(std::string_view address);

// Safe, and its host is `download_domain` or ends with "." and that domain (ASCII case
// ignored, any port removed).
bool is_allowed_download_address(std::string_view address, std::string_view download_domain);

// 1 to 64 ASCII bytes: an optional "v", one to three dot-separated numbers, and an optional
// suffix after "-" or "+" of letters, digits, ".", "+" and "-".
bool is_valid_release_version(std::string_view text);

struct ReleaseVersion {
  std::uint64_t major = 0, minor = 0, patch = 0;
  auto operator<=>(const ReleaseVersion&) const = default;
};

// The release order's reading: surrounding white space and leading "v"s skipped, everything
// from the first "-" or "+" ignored, unreadable or missing parts 0.
ReleaseVersion parse_release_version(std::string_view text);

}  // namespace quoril
