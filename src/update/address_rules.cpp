#include "update/address_rules.h"

#include "common/unicode_text.h"

#include <array>
#include <charconv>
#include <string>

namespace quoril {
namespace {

bool ascii_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Digits only, and the value fits 64 bits.
bool read_u64(std::string_view s, std::uint64_t& value) {
  if (!ascii_digits(s)) return false;
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
  return error == std::errc() && end == s.data() + s.size();
}

bool valid_host_labels(std::string_view host) {
  while (true) {
    const std::size_t dot = host.find('.');
    const std::string_view label = host.substr(0, dot);
    if (label.empty() || !ascii_alnum(label.front()) || !ascii_alnum(label.back())) return false;
    for (char c : label)
      if (!ascii_alnum(c) && c != '-') return false;
    if (dot == std::string_view::npos) return true;
    host.remove_prefix(dot + 1);
  }
}

constexpr std::string_view kHttps = "https://";

// The authority: after the scheme up to the first "/" or "?".
std::string_view authority_of(std::string_view address) {
  const std::string_view rest = address.substr(kHttps.size());
  return rest.substr(0, rest.find_first_of("/?"));
}

}  // namespace

bool is_safe_update_address(std::string_view address) {
  if (address.empty() || address.size() > kMaxUpdateAddressBytes) return false;
  for (char c : address)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  if (!address.starts_with(kHttps)) return false;
  if (address.find('#') != std::string_view::npos) return false;
  const std::string_view authority = authority_of(address);
  if (authority.empty()) return false;
  if (authority.find_first_of("@[]") != std::string_view::npos) return false;
  std::string_view host = authority;
  std::string_view port;
  bool has_port = false;
  if (const std::size_t colon = authority.find(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
    has_port = true;
    if (host.empty() || port.find(':') != std::string_view::npos) return false;
  }
  if (!valid_host_labels(host)) return false;
  if (has_port) {
    std::uint64_t value = 0;
    if (!read_u64(port, value) || value < 1 || value > 65535) return false;
  }
  for (char c : address.substr(kHttps.size() + authority.size())) {
    if (c < '!' || c > '~') return false;
    if (c == '"' || c == '<' || c == '>' || c == '\\' || c == '`') return false;
  }
  return true;
}

bool is_allowed_download_address(std::string_view address, std::string_view download_domain) {
  if (!is_safe_update_address(address)) return false;
  std::string_view authority = authority_of(address);
  if (const std::size_t colon = authority.rfind(':'); colon != std::string_view::npos)
    authority = authority.substr(0, colon);
  std::string host(authority);
  for (char& c : host)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  std::string domain(download_domain);
  for (char& c : domain)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (domain.empty() || host.size() < domain.size()) return false;
  if (host == domain) return true;
  return host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.';
}

bool is_valid_release_version(std::string_view text) {
  if (text.empty() || text.size() > 64) return false;
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  if (text.front() == 'v') text.remove_prefix(1);
  if (text.empty()) return false;
  const std::size_t cut = text.find_first_of("-+");
  const std::string_view core = text.substr(0, cut);
  int parts = 0;
  for (std::string_view rest = core;;) {
    const std::size_t dot = rest.find('.');
    std::uint64_t value = 0;
    if (!read_u64(rest.substr(0, dot), value) || ++parts > 3) return false;
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  if (cut != std::string_view::npos) {
    const std::string_view suffix = text.substr(cut + 1);
    if (suffix.empty()) return false;
    for (char c : suffix)
      if (!ascii_alnum(c) && c != '.' && c != '+' && c != '-') return false;
  }
  return true;
}

ReleaseVersion parse_release_version(std::string_view text) {
  text = trim_white_space(text);
  while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  text = text.substr(0, text.find_first_of("-+"));
  std::array<std::uint64_t, 3> parts{};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::size_t dot = text.find('.');
    std::uint64_t value = 0;
    if (read_u64(text.substr(0, dot), value)) parts[i] = value;
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return {parts[0], parts[1], parts[2]};
}

}  // namespace quoril
