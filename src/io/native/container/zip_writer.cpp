/*
 * Lays out stored ZIP entries in two ways: a builder that holds the archive in memory, and a
 * stream that passes bytes to a sink as they come. Both use the same functions for local headers,
 * central records and the end record, and both gather the central records beside the entries to
 * write them last. Builder entries are opened, filled and sealed, the seal taking name and size
 * back from the header bytes. In the stream, offset_ counts the bytes handed to the sink and must
 * meet entry_end_ before another entry or the finish. An entry of unknown size goes out with zeros
 * in its header, which a patch function later rewrites.
 */
#include "io/native/container/zip_writer.h"

#include "io/native/container/zip_layout.h"

#include "common/assert.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace quoril {

namespace {

// Adds `n` zero bytes and returns where they start. The pointer holds only until the buffer grows
// again, so callers fill the space at once.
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

// The local header of a stored entry (the name follows it).
void put_local_header(std::uint8_t* h, std::string_view name, std::size_t size,
                      std::uint32_t crc) {
  store_le32(h + 0, kZipLocalSignature);
  store_le16(h + 4, kZipVersion);
  // Zero flags mean no data descriptor follows the data, so the header itself must end up with the
  // real CRC and sizes.
  store_le16(h + 6, 0);
  store_le16(h + 8, kZipMethodStored);
  store_le16(h + 10, 0);
  store_le16(h + 12, 0);
  // The CRC at 14 and the two sizes at 18 and 22 are adjacent, which lets end_open_entry replace
  // all three with one 12-byte patch; sealing also relies on these offsets and on the name length
  // at 26.
  store_le32(h + 14, crc);
  store_le32(h + 18, static_cast<std::uint32_t>(size));
  store_le32(h + 22, static_cast<std::uint32_t>(size));
  store_le16(h + 26, static_cast<std::uint16_t>(name.size()));
  store_le16(h + 28, 0);
}

void append_central_record(std::vector<std::uint8_t>& central, std::string_view name,
                           std::uint32_t size, std::uint32_t crc, std::uint64_t local_offset) {
  // Every store through `c` comes before the name is appended, since that append may move the
  // buffer.
  std::uint8_t* c = grow(central, kZipCentralHeaderSize);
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
  store_le16(c + 28, static_cast<std::uint16_t>(name.size()));
  store_le16(c + 30, 0);
  store_le16(c + 32, 0);
  store_le16(c + 34, 0);
  store_le16(c + 36, 0);
  store_le32(c + 38, kZipExternalAttributes);
  store_le32(c + 42, static_cast<std::uint32_t>(local_offset));
  append_bytes(central, name.data(), name.size());
}

void put_end_record(std::uint8_t* e, std::uint16_t count, std::uint32_t central_size,
                    std::uint32_t central_offset) {
  store_le32(e + 0, kZipEndSignature);
  store_le16(e + 4, 0);
  store_le16(e + 6, 0);
  // The count appears twice, for this disk and for the whole archive, which are the same in a
  // single-part archive.
  store_le16(e + 8, count);
  store_le16(e + 10, count);
  store_le32(e + 12, central_size);
  store_le32(e + 16, central_offset);
  store_le16(e + 20, 0);
}

}  // namespace

// The span points into builder.local and is lost if that vector grows, which is why only one entry
// may be open. `name` must not view builder.local either, as growing for the header may move it.
// With a 5-byte name and 100 bytes of data at offset 0, the data starts at 30 + 5 = 35 and the
// next header at 135.
std::span<std::uint8_t> open_stored_zip_entry(StoredZipBuilder& builder, std::string_view name,
                                              std::size_t size) {
  QUORIL_ASSERT(!builder.open_entry, "a ZIP entry is sealed before the next one opens");
  builder.open_entry = builder.local.size();
  // The CRC goes in once the data is in.
  put_local_header(grow(builder.local, kZipLocalHeaderSize), name, size, 0);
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
  // The view stays valid through the next call because the record goes into builder.central, not
  // into the vector it points at.
  const std::string_view name(
      reinterpret_cast<const char*>(builder.local.data() + at + kZipLocalHeaderSize), name_len);
  append_central_record(builder.central, name, size, crc, at);
  builder.entry_count = static_cast<std::uint16_t>(builder.entry_count + 1);
}

void append_stored_zip_entry(StoredZipBuilder& builder, std::string_view name,
                             std::span<const std::uint8_t> data) {
  const auto out = open_stored_zip_entry(builder, name, data.size());
  // An empty span may have a null pointer, which memcpy must not be given even for zero bytes.
  if (!data.empty()) std::memcpy(out.data(), data.data(), data.size());
  seal_stored_zip_entry(builder);
}

std::vector<std::uint8_t> finish_zip_archive(StoredZipBuilder&& builder) {
  QUORIL_ASSERT(!builder.open_entry, "every ZIP entry is sealed before the archive ends");
  std::vector<std::uint8_t> archive = std::move(builder.local);
  // Taken before the central records are appended: the length of the local section is where the
  // directory starts.
  const auto central_offset = static_cast<std::uint32_t>(archive.size());
  const auto central_size = static_cast<std::uint32_t>(builder.central.size());
  append_bytes(archive, builder.central.data(), builder.central.size());
  builder.central = {};
  put_end_record(grow(archive, kZipEndRecordSize), builder.entry_count, central_size,
                 central_offset);
  return archive;
}

std::expected<void, EncodeError> StoredZipStream::begin_entry(std::string_view name,
                                                              std::uint32_t size,
                                                              std::uint32_t crc) {
  QUORIL_ASSERT(offset_ == entry_end_ && !open_, "a streamed ZIP entry is complete before the next one");
  std::uint8_t h[kZipLocalHeaderSize];
  put_local_header(h, name, size, crc);
  // offset_ is still the header's position here; the writes below move it on.
  append_central_record(central_, name, size, crc, offset_);
  entry_count_ = static_cast<std::uint16_t>(entry_count_ + 1);
  // Where the data has to end: at offset 0, a 5-byte name and 100 bytes of data give 135. Too
  // little or too much data trips the assertion at the next entry or at the finish.
  entry_end_ = offset_ + kZipLocalHeaderSize + name.size() + size;
  if (auto w = write_data({h, kZipLocalHeaderSize}); !w) return w;
  return write_data({reinterpret_cast<const std::uint8_t*>(name.data()), name.size()});
}

std::expected<void, EncodeError> StoredZipStream::write_data(std::span<const std::uint8_t> data) {
  offset_ += data.size();
  // For an open entry the CRC is carried from piece to piece and entry_end_ follows the data, so
  // any length is complete. For other entries entry_end_ stays as begin_entry set it.
  if (open_) {
    open_->crc = zip_crc32(data, open_->crc);
    entry_end_ = offset_;
  }
  return sink_.write(data);
}

std::expected<void, EncodeError> StoredZipStream::begin_open_entry(std::string_view name) {
  QUORIL_ASSERT(offset_ == entry_end_ && !open_, "a streamed ZIP entry is complete before the next one");
  QUORIL_ASSERT(static_cast<bool>(patch_), "an entry of unknown size needs a stream that can patch its header");
  std::uint8_t h[kZipLocalHeaderSize];
  put_local_header(h, name, 0, 0);
  const std::uint64_t header_at = offset_;
  if (auto w = write_data({h, kZipLocalHeaderSize}); !w) return w;
  if (auto w = write_data({reinterpret_cast<const std::uint8_t*>(name.data()), name.size()}); !w) return w;
  entry_end_ = offset_;
  // Set only after the header and name are out, so that write_data leaves them out of the entry's
  // CRC.
  open_ = OpenEntry{std::string(name), header_at, offset_, 0};
  return {};
}

std::expected<void, EncodeError> StoredZipStream::end_open_entry() {
  QUORIL_ASSERT(open_.has_value(), "only an open ZIP entry can be ended");
  const OpenEntry entry = std::move(*open_);
  open_.reset();
  // With the header at 200 and a 5-byte name, data starts at 235; if offset_ is now 1235 the size
  // is 1000 and the patch goes to 214.
  const std::uint64_t size = offset_ - entry.data_at;
  if (size > 0xFFFFFFFFull) return std::unexpected(EncodeError::field("a ZIP entry is past the 4 GiB a plain ZIP describes"));
  std::uint8_t values[12];
  store_le32(values + 0, entry.crc);
  store_le32(values + 4, static_cast<std::uint32_t>(size));
  store_le32(values + 8, static_cast<std::uint32_t>(size));
  if (auto w = patch_(entry.header_at + 14, values); !w) return w;
  // Recorded only once the patch has succeeded, with the position of the header rather than the
  // current offset.
  append_central_record(central_, entry.name, static_cast<std::uint32_t>(size), entry.crc, entry.header_at);
  entry_count_ = static_cast<std::uint16_t>(entry_count_ + 1);
  return {};
}

std::expected<void, EncodeError> StoredZipStream::add_entry(std::string_view name,
                                                            std::span<const std::uint8_t> data) {
  // The data is summed in full first because the header carrying its CRC goes out ahead of it.
  if (auto w = begin_entry(name, static_cast<std::uint32_t>(data.size()), zip_crc32(data)); !w)
    return w;
  return write_data(data);
}

std::expected<void, EncodeError> StoredZipStream::finish() {
  QUORIL_ASSERT(offset_ == entry_end_ && !open_, "every streamed ZIP entry is complete before the end");
  // Read before the directory is written, as write_data advances offset_. Afterwards offset_ lies
  // past entry_end_, so the assertions reject a further entry or a second finish.
  const auto central_offset = static_cast<std::uint32_t>(offset_);
  const auto central_size = static_cast<std::uint32_t>(central_.size());
  if (auto w = write_data(central_); !w) return w;
  central_ = {};
  std::uint8_t e[kZipEndRecordSize];
  put_end_record(e, entry_count_, central_size, central_offset);
  return write_data({e, kZipEndRecordSize});
}

// `out` is held by reference and must outlive the patch. Offsets index it directly, so the archive
// must begin at its first byte.
ZipPatch vector_zip_patch(std::vector<std::uint8_t>& out) {
  return [&out](std::uint64_t offset, std::span<const std::uint8_t> bytes) -> std::expected<void, EncodeError> {
    QUORIL_ASSERT(offset + bytes.size() <= out.size(), "a ZIP patch rewrites bytes already written");
    std::copy(bytes.begin(), bytes.end(), out.begin() + static_cast<std::ptrdiff_t>(offset));
    return {};
  };
}

// Holds `sink` by reference and `fd` by value; both must stay usable as long as the patch is. On
// Linux `fd` must not be in append mode, where pwrite ignores the offset.
ZipPatch file_zip_patch(BufferedFileSink& sink, int fd, std::uint64_t base) {
  return [&sink, fd, base](std::uint64_t offset, std::span<const std::uint8_t> bytes) -> std::expected<void, EncodeError> {
    // The header may still sit in the sink's buffer; flushed after the rewrite, its zeros would
    // overwrite the new values.
    if (auto flushed = sink.flush(); !flushed) return flushed;
    std::size_t done = 0;
    while (done < bytes.size()) {
      // A short write continues where it stopped: if 8 of 12 bytes go out, the next call writes
      // the last 4. An interrupted call is repeated, while a result of 0 is an error, so the loop
      // cannot spin.
      const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(base + offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return std::unexpected(EncodeError::io(std::string("could not rewrite a ZIP entry's header: ") +
                                                         (n < 0 ? std::strerror(errno) : "nothing written")));
      done += static_cast<std::size_t>(n);
    }
    return {};
  };
}

// Goes once over the input, so the ampersands it inserts are not escaped again, but text that is
// already escaped gets escaped a second time. Bytes of multi-byte UTF-8 characters match no case
// and pass through whole.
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
