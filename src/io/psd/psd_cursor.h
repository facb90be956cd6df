// A read position over the bytes of a Photoshop file (all integers big-endian). Reads
// advance only on success; a read that cannot be satisfied gives "PSD read overflow" when
// the position would pass 64 bits, "unexpected end of PSD data" when too few bytes remain.
// Slices point into the same bytes: nothing is copied.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace quoril {

inline constexpr const char* kPsdReadOverflow = "PSD read overflow";
inline constexpr const char* kPsdUnexpectedEnd = "unexpected end of PSD data";

class PsdCursor {
 public:
  using Bytes = std::span<const std::uint8_t>;
  explicit PsdCursor(Bytes bytes, std::uint64_t pos = 0) : bytes_(bytes), pos_(pos) {}

  std::uint64_t position() const { return pos_; }
  std::uint64_t size() const { return bytes_.size(); }
  std::uint64_t remaining() const { return pos_ >= bytes_.size() ? 0 : bytes_.size() - pos_; }
  Bytes bytes() const { return bytes_; }
  Bytes rest() const { return pos_ >= bytes_.size() ? Bytes{} : bytes_.subspan(pos_); }

  std::expected<Bytes, std::string> take(std::uint64_t n) {
    if (pos_ + n < pos_) return std::unexpected(std::string(kPsdReadOverflow));
    if (n > remaining()) return std::unexpected(std::string(kPsdUnexpectedEnd));
    Bytes out = bytes_.subspan(pos_, n);
    pos_ += n;
    return out;
  }
  std::expected<void, std::string> skip(std::uint64_t n) {
    auto taken = take(n);
    if (!taken) return std::unexpected(taken.error());
    return {};
  }
  std::expected<std::uint64_t, std::string> uint(unsigned width) {
    auto taken = take(width);
    if (!taken) return std::unexpected(taken.error());
    std::uint64_t v = 0;
    for (std::uint8_t b : *taken) v = (v << 8) | b;
    return v;
  }
  std::expected<std::uint8_t, std::string> u8() { return narrow<std::uint8_t>(uint(1)); }
  std::expected<std::uint16_t, std::string> u16() { return narrow<std::uint16_t>(uint(2)); }
  std::expected<std::uint32_t, std::string> u32() { return narrow<std::uint32_t>(uint(4)); }
  std::expected<std::uint64_t, std::string> u64() { return uint(8); }
  std::expected<std::int32_t, std::string> i32() {
    auto v = u32();
    if (!v) return std::unexpected(v.error());
    return static_cast<std::int32_t>(*v);
  }
  // A section length: 8 bytes in the large-document form, 4 otherwise.
  std::expected<std::uint64_t, std::string> section_length(bool psb) { return uint(psb ? 8 : 4); }

 private:
  template <typename T>
  static std::expected<T, std::string> narrow(std::expected<std::uint64_t, std::string> v) {
    if (!v) return std::unexpected(v.error());
    return static_cast<T>(*v);
  }
  Bytes bytes_;
  std::uint64_t pos_ = 0;
};

// Big-endian reads of a slice already known to hold the bytes.
inline std::uint16_t psd_be16(const std::uint8_t* p) { return std::uint16_t((p[0] << 8) | p[1]); }
inline std::uint32_t psd_be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

}  // namespace quoril
