// Reading ZIP archives held whole in memory. One walker locates the end record, walks the
// central directory and extracts every entry within two budgets: a deflate entry may declare
// at most its stored size plus 64 MiB, and the whole archive may extract at most its own
// length plus 64 MiB (each entry is charged its declared size before extraction, and the
// charge stays when the entry fails later). Entries are checked against their CRC-32.
//
// The native container reader turns entry faults into damage warnings and goes on; the
// general reader (`read_zip_archive`, for OpenRaster and the like) stops at the first one.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quoril {

inline constexpr std::uint64_t kZipExtractionAllowance = 67'108'864;  // 64 MiB

// One extracted entry. The stored name bytes are decoded as UTF-8, invalid sequences
// becoming U+FFFD.
struct ContainerEntry {
  std::string name;
  std::vector<std::uint8_t> data;
};

enum class ZipEntryFaultKind {
  CorruptLocalHeader,
  RunsPastFile,
  StoredSizeMismatch,     // values: compressed size, uncompressed size
  EntryBudgetExceeded,    // values: declared size, per-entry limit
  ArchiveBudgetExceeded,  // values: declared size, remaining archive budget
  UnsupportedMethod,      // values: method
  InflateFailed,          // text: the decompressor's message
  WrongLength,            // values: extracted length, declared size
  BadChecksum,
};

struct ZipEntryFault {
  ZipEntryFaultKind kind{};
  std::uint64_t first = 0;
  std::uint64_t second = 0;
  std::string text;
};

// The wording that follows "{entry name}: " in a native container damage warning.
std::string describe_zip_entry_fault(const ZipEntryFault& fault);

// One central-directory entry as the walker saw it: its bytes, or why they were dropped.
struct ZipWalkItem {
  std::string name;
  std::expected<std::vector<std::uint8_t>, ZipEntryFault> data;
};

enum class ZipFaultPolicy { StopAtFirstFault, ContinuePastFaults };

// Walks the archive. Directory entries (a non-empty name ending in "/") are left out.
// Fails only on structural damage: "not a ZIP archive (too short)", "not a ZIP archive (no
// end record)", "corrupt ZIP central directory". With StopAtFirstFault the list ends with
// the first faulty entry.
std::expected<std::vector<ZipWalkItem>, std::string> walk_zip_archive(
    std::span<const std::uint8_t> archive, ZipFaultPolicy policy);

// Inflates raw deflate data (no zlib header) into at most `cap` bytes; output that would
// pass the cap, corrupt data and data that ends early are errors.
std::expected<std::vector<std::uint8_t>, std::string> inflate_raw_capped(
    std::span<const std::uint8_t> compressed, std::uint64_t cap);

// Every entry of the archive in central-directory order; the first faulty entry ends the
// read with an error naming it.
std::expected<std::vector<ContainerEntry>, std::string> read_zip_archive(
    std::span<const std::uint8_t> archive);

// The bytes of the first entry named exactly `name`.
std::optional<std::span<const std::uint8_t>> find_zip_entry(
    const std::vector<ContainerEntry>& entries, std::string_view name);

}  // namespace quoril
