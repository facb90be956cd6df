#include "io/native/load/doc_file_loader.h"

#include "common/memory_guard.h"
#include "common/system_error.h"
#include "io/native/container/container_layout.h"
#include "io/native/container/container_document.h"
#include "io/records/doc_file.h"
#include "io/files/file_syscalls.h"
#include "io/records/record_reader.h"
#include "io/native/container/zip_layout.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <new>
#include <sys/stat.h>

namespace quoril {

std::string LoadError::display() const {
  return kind == Kind::Io ? fmt::format("read failed: {}", text) : text;
}

namespace {

constexpr std::size_t kHeadSize = 8;
constexpr std::size_t kVersionSize = 4;
constexpr char kNotOurs[] = "not a Quoril document";

LoadError message(std::string text) { return LoadError::message(std::move(text)); }

bool is_zip(const uint8_t* head) { return load_le32(head) == kZipLocalSignature; }
bool is_stamp(const uint8_t* head) {
  return std::memcmp(head, kDocumentStamp.data(), kHeadSize) == 0;
}

// The container reader rebuilds the container as a version 70 stream, which loads like any
// other; its damage warnings stand before anything the load adds.
DecodeResult read_container_document(std::span<const uint8_t> bytes) {
  auto rebuilt = rebuild_container_stream(bytes);
  if (!rebuilt) return std::unexpected(message(std::move(rebuilt.error())));
  auto loaded = decode_document_from_bytes(rebuilt->stream, rebuilt->stream.size());
  if (!loaded) return loaded;
  loaded->warnings.insert(loaded->warnings.begin(),
                          std::make_move_iterator(rebuilt->warnings.begin()),
                          std::make_move_iterator(rebuilt->warnings.end()));
  return loaded;
}

// Reads up to `size` bytes, retrying interruptions; the count read, or -errno.
int64_t read_up_to(int fd, uint8_t* dst, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = file_syscalls().read(fd, dst + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -errno;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<int64_t>(done);
}

bool read_exactly(int fd, uint8_t* dst, std::size_t size) {
  return read_up_to(fd, dst, size) == static_cast<int64_t>(size);
}

// Reads the rest of a ZIP file after its first 8 bytes into one buffer of at most limit + 1
// bytes. The reservation is the smaller of the limit and the file's measured size, plus the
// one byte that shows growth past the limit, and is refused up front when it exceeds the
// memory available now.
DecodeResult read_container_file(int fd, uint64_t limit, const uint8_t* head) {
  if (limit == std::numeric_limits<uint64_t>::max())
    return std::unexpected(message("document byte limit exceeds addressable memory"));
  uint64_t expected = limit;
  struct stat st {};
  if (file_syscalls().fstat(fd, &st) == 0 && st.st_size >= 0)
    expected = std::min<uint64_t>(limit, static_cast<uint64_t>(st.st_size));
  const uint64_t reserve = std::max<uint64_t>(expected, kHeadSize) + 1;
  if (reserve > std::numeric_limits<std::size_t>::max() || !allocation_may_succeed(reserve))
    return std::unexpected(message("not enough memory to read the document"));

  std::vector<uint8_t> buffer;
  try {
    buffer.resize(static_cast<std::size_t>(reserve));
  } catch (const std::bad_alloc&) {
    return std::unexpected(message("not enough memory to read the document"));
  }
  std::memcpy(buffer.data(), head, kHeadSize);
  uint64_t filled = kHeadSize;
  const uint64_t cap = limit + 1;  // never more than this many bytes in all
  while (filled < cap) {
    if (filled == buffer.size()) {
      // The file grew after it was measured: keep reading up to the cap to see it.
      try {
        buffer.resize(static_cast<std::size_t>(std::min<uint64_t>(cap, filled * 2)));
      } catch (const std::bad_alloc&) {
        return std::unexpected(message("not enough memory to read the document"));
      }
    }
    const int64_t n = read_up_to(fd, buffer.data() + filled, buffer.size() - filled);
    if (n < 0) return std::unexpected(LoadError::io(system_error_text(static_cast<int>(-n))));
    if (n == 0) break;
    filled += static_cast<uint64_t>(n);
    if (filled < buffer.size()) break;  // end of file inside the buffer
  }
  if (filled > limit)
    return std::unexpected(message("native document exceeds its source byte limit"));
  return read_container_document(std::span(buffer.data(), static_cast<std::size_t>(filled)));
}

}  // namespace

DecodeResult decode_stream_record(RecordReader& r, uint32_t version) {
  if (version <= kLastLegacyStreamVersion) {
    auto record = decode_legacy_doc_file(r, version);
    if (!record)
      return std::unexpected(message(fmt::format("decode failed: {}", record.error().message())));
    auto upgraded = upgrade_legacy_doc_file(std::move(*record), version);
    if (!upgraded) return std::unexpected(message(std::move(upgraded.error())));
    return std::move(*upgraded);
  }
  auto record = decode_doc_file(r);
  if (!record)
    return std::unexpected(message(fmt::format("decode failed: {}", record.error().message())));
  auto upgraded = upgrade_doc_file(std::move(*record), version);
  if (!upgraded) return std::unexpected(message(std::move(upgraded.error())));
  return std::move(*upgraded);
}

DecodeResult decode_document_from_bytes(std::span<const uint8_t> source, uint64_t limit) {
  if (limit < kHeadSize || source.size() < kHeadSize) return std::unexpected(message(kNotOurs));
  const uint8_t* head = source.data();
  if (is_zip(head)) {
    // The bytes are already in memory: nothing is copied, only the limit is held.
    if (source.size() > limit)
      return std::unexpected(message("native document exceeds its source byte limit"));
    return read_container_document(source);
  }
  if (!is_stamp(head) || source.size() < kHeadSize + kVersionSize)
    return std::unexpected(message(kNotOurs));
  const auto version_bytes = source.subspan(kHeadSize, kVersionSize);
  const uint32_t version = load_le32(version_bytes.data());
  if (auto supported = unsupported_version_error(version); !supported)
    return std::unexpected(message(std::move(supported.error())));
  RecordReader r = RecordReader::over_stream(
      version_bytes, source.subspan(kHeadSize + kVersionSize), limit);
  return decode_stream_record(r, version);
}

DecodeResult decode_document_from_file(int fd, uint64_t limit) {
  if (limit < kHeadSize) return std::unexpected(message(kNotOurs));
  uint8_t head[kHeadSize];
  if (!read_exactly(fd, head, kHeadSize)) return std::unexpected(message(kNotOurs));
  if (is_zip(head)) return read_container_file(fd, limit, head);
  if (!is_stamp(head)) return std::unexpected(message(kNotOurs));
  uint8_t version_bytes[kVersionSize];
  if (!read_exactly(fd, version_bytes, kVersionSize)) return std::unexpected(message(kNotOurs));
  const uint32_t version = load_le32(version_bytes);
  if (auto supported = unsupported_version_error(version); !supported)
    return std::unexpected(message(std::move(supported.error())));
  RecordReader r = RecordReader::over_file(version_bytes, fd, limit);
  return decode_stream_record(r, version);
}

DecodeResult decode_document_at_path(const std::filesystem::path& path) {
  UniqueFd fd(file_syscalls().openat(AT_FDCWD, path.c_str(), O_RDONLY | O_CLOEXEC, 0));
  if (!fd) return std::unexpected(LoadError::io(system_error_text(errno)));
  struct stat st {};
  if (file_syscalls().fstat(fd.get(), &st) != 0)
    return std::unexpected(LoadError::io(system_error_text(errno)));
  if (!S_ISREG(st.st_mode))
    return std::unexpected(message(kNotOurs));
  return decode_document_from_file(fd.get(), static_cast<uint64_t>(st.st_size));
}

}  // namespace quoril
