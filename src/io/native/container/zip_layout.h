// The byte layout shared by the ZIP writer, the ZIP readers and the read-back check: record
// signatures and sizes, the fixed field values this program writes, little-endian field
// access, and the ZIP CRC-32. Every multi-byte field of a ZIP record is little-endian.
#pragma once

#include <cstdint>
#include <span>

namespace quoril {

inline constexpr std::uint32_t kZipLocalSignature = 0x04034b50;
inline constexpr std::uint32_t kZipCentralSignature = 0x02014b50;
inline constexpr std::uint32_t kZipEndSignature = 0x06054b50;

inline constexpr std::uint64_t kZipLocalHeaderSize = 30;
inline constexpr std::uint64_t kZipCentralHeaderSize = 46;
inline constexpr std::uint64_t kZipEndRecordSize = 22;
// The end record may be followed by a comment of up to 65,535 bytes.
inline constexpr std::uint64_t kZipEndSearchWindow = kZipEndRecordSize + 65535;

inline constexpr std::uint16_t kZipVersion = 20;
inline constexpr std::uint16_t kZipMethodStored = 0;
inline constexpr std::uint16_t kZipMethodDeflate = 8;
// A regular file with mode 0644 in the upper 16 bits (Unix "version made by" semantics).
inline constexpr std::uint32_t kZipExternalAttributes = 0x81A40000;

// The ZIP (and PNG) CRC-32: reflected polynomial 0xEDB88320, initial value all ones, final
// complement. Empty input gives 0. `previous` continues the CRC of the bytes before these.
std::uint32_t zip_crc32(std::span<const std::uint8_t> bytes, std::uint32_t previous = 0);
// The CRC-32 of A followed by B, from the CRC of A, the CRC of B and B's length: pieces
// checked apart (on several threads) join into the CRC of the whole.
std::uint32_t zip_crc32_combine(std::uint32_t first, std::uint32_t second,
                                std::uint64_t second_length);

inline std::uint16_t load_le16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

inline std::uint32_t load_le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

inline void store_le16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

inline void store_le32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}

}  // namespace quoril
