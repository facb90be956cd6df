// Assembly of ZIP archives of stored (uncompressed) entries, for the native document and the
// OpenRaster export. The local section collects each entry's local header, name and data; the
// central section collects one central record per entry; finishing joins them and appends
// the end record. The builder does not test sizes: callers keep every size and offset within
// 32 bits and the entry count within 16 bits (the native writer plans its sizes first).
#pragma once

#include "records/record_writer.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quoril {

struct StoredZipBuilder {
  std::vector<std::uint8_t> local;
  std::vector<std::uint8_t> central;
  std::uint16_t entry_count = 0;
  std::optional<std::size_t> open_entry;  // local header offset of an unsealed entry
};

void append_stored_zip_entry(StoredZipBuilder& builder, std::string_view name,
                             std::span<const std::uint8_t> data);

// Appends an entry of `size` bytes and returns where its data goes, so a large entry is
// written straight into the archive without a buffer of its own. The entry is complete (CRC
// and central record) once the caller has filled the data and sealed it.
std::span<std::uint8_t> open_stored_zip_entry(StoredZipBuilder& builder, std::string_view name,
                                              std::size_t size);
void seal_stored_zip_entry(StoredZipBuilder& builder);

// Appends the central section and the end record to the local section and returns it.
std::vector<std::uint8_t> finish_zip_archive(StoredZipBuilder&& builder);

// Rewrites `bytes` at `offset` of what a sink has taken so far (the sink's own buffering
// seen to): how a streamed entry's header gets its size and CRC once its data is out.
using ZipPatch = std::function<std::expected<void, EncodeError>(std::uint64_t offset, std::span<const std::uint8_t> bytes)>;

// The patch of a ByteVectorSink over `out`, and of a BufferedFileSink over `fd` (written from
// `base`, its place in the file when the archive began): the buffer goes out first, then the
// bytes are rewritten in place without moving where the next write goes.
ZipPatch vector_zip_patch(std::vector<std::uint8_t>& out);
ZipPatch file_zip_patch(BufferedFileSink& sink, int fd, std::uint64_t base = 0);

// A ZIP of stored entries written straight to a sink, entry by entry, for archives too large
// to assemble in memory: each entry's size and CRC-32 are given before its data, so the local
// header goes out first and only the central records are kept until the end. The bytes are
// exactly those the builder above makes of the same entries.
class StoredZipStream {
 public:
  explicit StoredZipStream(RecordSink& sink, ZipPatch patch = {}) : sink_(sink), patch_(std::move(patch)) {}

  // Starts an entry of `size` bytes whose data has CRC-32 `crc`; its data follows through
  // write_data, `size` bytes in all.
  std::expected<void, EncodeError> begin_entry(std::string_view name, std::uint32_t size,
                                               std::uint32_t crc);
  std::expected<void, EncodeError> write_data(std::span<const std::uint8_t> data);
  // An entry whose size and CRC are not known ahead (a picture encoded as it goes out): the
  // local header goes out with both zero, the data follows through write_data, and
  // end_open_entry puts them into the header through the patch (which the stream needs
  // then) and keeps the central record. The bytes are those of begin_entry with the values.
  std::expected<void, EncodeError> begin_open_entry(std::string_view name);
  std::expected<void, EncodeError> end_open_entry();
  // A whole entry at once.
  std::expected<void, EncodeError> add_entry(std::string_view name,
                                             std::span<const std::uint8_t> data);
  // The central directory and the end record.
  std::expected<void, EncodeError> finish();

  std::uint64_t written() const { return offset_; }

 private:
  struct OpenEntry {
    std::string name;
    std::uint64_t header_at = 0;
    std::uint64_t data_at = 0;
    std::uint32_t crc = 0;
  };
  RecordSink& sink_;
  ZipPatch patch_;
  std::optional<OpenEntry> open_;
  std::uint64_t offset_ = 0;
  std::uint64_t entry_end_ = 0;
  std::vector<std::uint8_t> central_;
  std::uint16_t entry_count_ = 0;
};

// Escapes text for an XML attribute value (", &, ', <, >); other characters are unchanged.
std::string escape_xml_attribute(std::string_view text);

}  // namespace quoril
