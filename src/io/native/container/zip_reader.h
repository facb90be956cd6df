// Reading ZIP archives from memory or from an open file, one entry at a time. One walker
// locates the end record, walks the central directory and extracts every entry within two
// budgets: a deflate entry may declare at most its stored size plus 64 MiB, and the whole
// archive may extract at most its own length plus 64 MiB (each entry is charged its declared
// size before extraction, and the charge stays when the entry fails later). Entries are
// checked against their CRC-32. Only the end-record window, one directory record and one
// entry are read at a time: a file is never held whole.
//
// A caller may take chosen entries as they are read (`ZipStreamedEntries`), parsing a stored
// entry straight from the file into its own buffers; the walker reads whatever the parser
// left for the checksum, and the parse stands only when the entry proves sound.
//
// The native container reader turns entry faults into damage warnings and goes on; the
// general reader (`read_zip_archive`, for OpenRaster and the like) stops at the first one.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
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
  OutOfMemory,            // values: the bytes the entry needs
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

// Where an archive's bytes come from: a span in memory, or a file read at offsets. A read
// outside the source fails; a failed file read also keeps the system's text of the first
// failure, which then stands for the whole read (the walker's own verdict means nothing).
class ZipSource {
 public:
  static ZipSource over_bytes(std::span<const std::uint8_t> bytes);
  // `base` is the archive's first byte in the file, `size` its length from there.
  static ZipSource over_file(int fd, std::uint64_t base, std::uint64_t size);

  std::uint64_t size() const { return size_; }
  bool read_at(std::uint64_t offset, std::span<std::uint8_t> out);
  const std::optional<std::string>& failure() const { return failure_; }

  // Reads of whole pieces that may run on several threads at once: nothing is changed, a
  // read that fails gives the system's text, for the caller to keep with keep_failure
  // afterwards (on one thread). The range must lie inside the source.
  std::optional<std::string> read_piece_at(std::uint64_t offset, std::span<std::uint8_t> out) const;
  void keep_failure(std::string text);

 private:
  std::span<const std::uint8_t> bytes_;
  int fd_ = -1;
  std::uint64_t base_ = 0;
  std::uint64_t size_ = 0;
  std::optional<std::string> failure_;
};

// One entry's data read front to back, its CRC-32 taken over everything delivered. Small
// reads come from a buffer; large ones go straight into the caller's memory.
class ZipEntryReader {
 public:
  ZipEntryReader(ZipSource& source, std::uint64_t offset, std::uint64_t size);
  explicit ZipEntryReader(std::span<const std::uint8_t> bytes);

  std::uint64_t remaining() const { return size_ - done_; }
  // Fills `out` whole, or fails (past the entry's end, or the source failed).
  bool read(std::span<std::uint8_t> out);
  // Steps over the next `size` bytes (at most remaining()) now and reads them later with
  // the others deferred so far, all at once on the task pool (read_deferred).
  void defer(std::uint64_t size);
  // Reads every piece deferred since the last call, the k-th into destination(k), which
  // is called on a pool thread and must give exactly that piece's size; the checksum then
  // covers them in their place. False when a read failed (the source keeps why).
  bool read_deferred(const std::function<std::span<std::uint8_t>(std::size_t)>& destination);
  // Reads the rest of the entry, and any piece deferred but not read, for its checksum;
  // false when the source failed.
  bool skip_rest();
  // The CRC-32 of everything delivered, deferred pieces included once read.
  std::uint32_t crc() const;

 private:
  void add_to_crc(std::span<const std::uint8_t> bytes);

  struct CrcPiece {
    std::uint32_t crc = 0;
    std::uint64_t length = 0;
    bool deferred = false;
  };
  struct DeferredPiece {
    std::size_t crc_piece = 0;
    std::uint64_t at = 0;  // from the entry's start
    std::uint64_t length = 0;
  };

  ZipSource* source_ = nullptr;
  std::span<const std::uint8_t> bytes_;
  std::uint64_t offset_ = 0;
  std::uint64_t size_ = 0;
  std::uint64_t done_ = 0;
  std::vector<CrcPiece> crc_pieces_;
  std::vector<DeferredPiece> deferred_;
  std::vector<std::uint8_t> buffer_;
  std::size_t buffer_at_ = 0;
  std::size_t buffer_end_ = 0;
};

// Entries that a caller parses as they are read instead of receiving their bytes whole.
class ZipStreamedEntries {
 public:
  virtual ~ZipStreamedEntries() = default;
  virtual bool wants(std::string_view name) const = 0;
  // Reads what it needs of the walk's item `index`. A stored entry is read from the source;
  // a deflated one from its inflated (and already checked) bytes.
  virtual void consume(std::size_t index, ZipEntryReader& reader) = 0;
};

// One central-directory entry as the walker saw it: its bytes, or why they were dropped. A
// streamed entry that proved sound has no bytes here: its consumer holds what it parsed.
struct ZipWalkItem {
  std::string name;
  std::expected<std::vector<std::uint8_t>, ZipEntryFault> data;
  bool streamed = false;
};

enum class ZipFaultPolicy { StopAtFirstFault, ContinuePastFaults };

// Walks the archive. Directory entries (a non-empty name ending in "/") are left out.
// Fails only on structural damage: "not a ZIP archive (too short)", "not a ZIP archive (no
// end record)", "corrupt ZIP central directory". With StopAtFirstFault the list ends with
// the first faulty entry. A failed file read ends the walk: the source's failure says why.
std::expected<std::vector<ZipWalkItem>, std::string> walk_zip_archive(
    ZipSource& source, ZipFaultPolicy policy, ZipStreamedEntries* streamed = nullptr);
std::expected<std::vector<ZipWalkItem>, std::string> walk_zip_archive(
    std::span<const std::uint8_t> archive, ZipFaultPolicy policy);

// Inflates raw deflate data (no zlib header) into at most `cap` bytes; output that would
// pass the cap, corrupt data and data that ends early are errors.
std::expected<std::vector<std::uint8_t>, std::string> inflate_raw_capped(
    std::span<const std::uint8_t> compressed, std::uint64_t cap);
// The same for a gzip member (header, deflate data, checksum and length), as .svgz files hold.
std::expected<std::vector<std::uint8_t>, std::string> inflate_gzip_capped(
    std::span<const std::uint8_t> compressed, std::uint64_t cap);

// Every entry of the archive in central-directory order; the first faulty entry ends the
// read with an error naming it.
std::expected<std::vector<ContainerEntry>, std::string> read_zip_archive(
    std::span<const std::uint8_t> archive);
// The same from a source (a file read piece by piece), only the entries `keep` names: the
// others are stepped over, never held, though their faults still end the read. A failed
// file read leaves the list short: the source's failure says why.
std::expected<std::vector<ContainerEntry>, std::string> read_zip_archive(
    ZipSource& source, const std::function<bool(std::string_view)>& keep);

// The bytes of the first entry named exactly `name`.
std::optional<std::span<const std::uint8_t>> find_zip_entry(
    const std::vector<ContainerEntry>& entries, std::string_view name);

}  // namespace quoril
