// Assembly of ZIP archives of stored (uncompressed) entries, for the native document and the
// OpenRaster export. The local section collects each entry's local header, name and data; the
// central section collects one central record per entry; finishing joins them and appends
// the end record. The builder does not test sizes: callers keep every size and offset within
// 32 bits and the entry count within 16 bits (the native writer plans its sizes first).
#pragma once

#include <cstdint>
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

// Escapes text for an XML attribute value (", &, ', <, >); other characters are unchanged.
std::string escape_xml_attribute(std::string_view text);

}  // namespace quoril
