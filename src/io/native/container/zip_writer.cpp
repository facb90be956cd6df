#include "io/native/container/zip_writer.h"

#include "io/native/container/zip_layout.h"

#include "common/assert.h"

#include <cstring>

namespace quoril {

namespace {

std::uint8_t* grow(std::vector<std::uint8_t>& buffer, std::size_t n) {
  const std::size_t at = buffer.size();
  buffer.resize(at + n);
  return buffer.data() + at;
}

void append_bytes(std::vector<std::uint8_t>& buffer, const void* data, std::size_t n) {
  if (n == 0) return;
  const auto* p = static_cast<const std::uint8_t*>(data);
  buffer.insert(buffer.end(), p, p + n);
}

}  // namespace

std::span<std::uint8_t> open_stored_zip_entry(StoredZipBuilder& builder, std::string_view name,
                                              std::size_t size) {
  QUORIL_ASSERT(!builder.open_entry, "a ZIP entry is sealed before the next one opens");
  builder.open_entry = builder.local.size();
  std::uint8_t* h = grow(builder.local, kZipLocalHeaderSize);
  store_le32(h + 0, kZipLocalSignature);
  store_le16(h + 4, kZipVersion);
  store_le16(h + 6, 0);
  store_le16(h + 8, kZipMethodStored);
  store_le16(h + 10, 0);
  store_le16(h + 12, 0);
  store_le32(h + 14, 0);  // the CRC, once the data is in
  store_le32(h + 18, static_cast<std::uint32_t>(size));
  store_le32(h + 22, static_cast<std::uint32_t>(size));
  store_le16(h + 26, static_cast<std::uint16_t>(name.size()));
  store_le16(h + 28, 0);
  append_bytes(builder.local, name.data(), name.size());
  return {grow(builder.local, size), size};
}

void seal_stored_zip_entry(StoredZipBuilder& builder) {
  QUORIL_ASSERT(builder.open_entry.has_value(), "only an open ZIP entry can be sealed");
  const std::size_t at = *builder.open_entry;
  builder.open_entry.reset();
  const std::uint16_t name_len = load_le16(builder.local.data() + at + 26);
  const std::uint32_t size = load_le32(builder.local.data() + at + 18);
  const std::size_t data_at = at + kZipLocalHeaderSize + name_len;
  const std::uint32_t crc = zip_crc32({builder.local.data() + data_at, size});
  store_le32(builder.local.data() + at + 14, crc);

  std::uint8_t* c = grow(builder.central, kZipCentralHeaderSize);
  store_le32(c + 0, kZipCentralSignature);
  store_le16(c + 4, kZipVersion);
  store_le16(c + 6, kZipVersion);
  store_le16(c + 8, 0);
  store_le16(c + 10, kZipMethodStored);
  store_le16(c + 12, 0);
  store_le16(c + 14, 0);
  store_le32(c + 16, crc);
  store_le32(c + 20, size);
  store_le32(c + 24, size);
  store_le16(c + 28, name_len);
  store_le16(c + 30, 0);
  store_le16(c + 32, 0);
  store_le16(c + 34, 0);
  store_le16(c + 36, 0);
  store_le32(c + 38, kZipExternalAttributes);
  store_le32(c + 42, static_cast<std::uint32_t>(at));
  append_bytes(builder.central, builder.local.data() + at + kZipLocalHeaderSize, name_len);
  builder.entry_count = static_cast<std::uint16_t>(builder.entry_count + 1);
}

void append_stored_zip_entry(StoredZipBuilder& builder, std::string_view name,
                             std::span<const std::uint8_t> data) {
  const auto out = open_stored_zip_entry(builder, name, data.size());
  if (!data.empty()) std::memcpy(out.data(), data.data(), data.size());
  seal_stored_zip_entry(builder);
}

std::vector<std::uint8_t> finish_zip_archive(StoredZipBuilder&& builder) {
  QUORIL_ASSERT(!builder.open_entry, "every ZIP entry is sealed before the archive ends");
  std::vector<std::uint8_t> archive = std::move(builder.local);
  const auto central_offset = static_cast<std::uint32_t>(archive.size());
  const auto central_size = static_cast<std::uint32_t>(builder.central.size());
  append_bytes(archive, builder.central.data(), builder.central.size());
  builder.central = {};

  std::uint8_t* e = grow(archive, kZipEndRecordSize);
  store_le32(e + 0, kZipEndSignature);
  store_le16(e + 4, 0);
  store_le16(e + 6, 0);
  store_le16(e + 8, builder.entry_count);
  store_le16(e + 10, builder.entry_count);
  store_le32(e + 12, central_size);
  store_le32(e + 16, central_offset);
  store_le16(e + 20, 0);
  return archive;
}

std::string escape_xml_attribute(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    switch (ch) {
      case '"': out += "&quot;"; break;
      case '&': out += "&amp;"; break;
      case '\'': out += "&apos;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += ch; break;
    }
  }
  return out;
}

}  // namespace quoril
