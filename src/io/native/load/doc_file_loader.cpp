/*
 * Turns a native document, given as bytes or as an open descriptor, into a DecodedDocument. Both
 * forms look at the head first, then follow either the container path, which ends in
 * load_container_record, or the stream path, where decode_stream_record decodes and upgrades the
 * record and take_stream_extras adds the block found at the stream's end. Failures travel as
 * LoadError inside std::expected, and a failing step ends the load. The descriptor path depends on
 * the file offset: head, version and record are consumed in that order, while the trailing block
 * is read by position.
 */
#include "io/native/load/doc_file_loader.h"

#include "common/memory_guard.h"
#include "common/system_error.h"
#include "io/native/container/container_layout.h"
#include "io/native/container/container_document.h"
#include "io/native/container/stream_extras.h"
#include "records/doc_file.h"
#include "files/file_syscalls.h"
#include "records/record_reader.h"
#include "io/native/container/zip_layout.h"
#include "io/native/container/zip_reader.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace quoril {

std::string LoadError::display() const {
  return kind == Kind::Io ? fmt::format("read failed: {}", text) : text;
}

namespace {

constexpr std::size_t kHeadSize = 8;
constexpr std::size_t kVersionSize = 4;
constexpr char kNotOurs[] = "not a Quoril document";

LoadError message(std::string text) { return LoadError::message(std::move(text)); }

// Looks at four of the eight head bytes: 50 4B 03 04 read as little-endian is 0x04034B50.
bool is_zip(const uint8_t* head) { return load_le32(head) == kZipLocalSignature; }
// Compares the full head, so the caller must have kHeadSize readable bytes at `head`.
bool is_stamp(const uint8_t* head) {
  return std::memcmp(head, kDocumentStamp.data(), kHeadSize) == 0;
}

// The container's record is upgraded as a version 70 record stream's would be (the record
// is not encoded again to be decoded again); its damage warnings stand before anything the
// load adds.
DecodeResult load_container_record(OpenedContainer&& opened) {
  auto read = read_container_record(std::move(opened));
  if (!read) return std::unexpected(message(std::move(read.error())));
  auto loaded = upgrade_doc_file(std::move(read->record), kManifestVersion);
  if (!loaded) return std::unexpected(message(std::move(loaded.error())));
  // Inserting at the front keeps the reading order: damage met in the container comes before what
  // the upgrade reported.
  loaded->warnings.insert(loaded->warnings.begin(),
                          std::make_move_iterator(read->warnings.begin()),
                          std::make_move_iterator(read->warnings.end()));
  // The upgrade is handed the record alone, so the drawing aids have to be carried across
  // separately.
  loaded->drawing_aids = read->drawing_aids;
  return std::move(*loaded);
}

DecodeResult read_container_document(std::span<const uint8_t> bytes) {
  auto opened = open_native_container(bytes);
  if (!opened) return std::unexpected(message(std::move(opened.error())));
  return load_container_record(std::move(*opened));
}

// Reads up to `size` bytes, retrying interruptions; the count read, or -errno.
int64_t read_up_to(int fd, uint8_t* dst, std::size_t size) {
  std::size_t done = 0;
  // A read may return fewer bytes than asked for, so the loop goes on until the buffer is full or
  // the file ends. A result below `size` therefore means end of file.
  while (done < size) {
    const ssize_t n = file_syscalls().read(fd, dst + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    // An error gives up the count read so far; the caller sees the negative errno alone.
    if (n < 0) return -errno;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<int64_t>(done);
}

// A short file and a failed read both give false, since neither a smaller count nor a negative
// errno can equal `size`.
bool read_exactly(int fd, uint8_t* dst, std::size_t size) {
  return read_up_to(fd, dst, size) == static_cast<int64_t>(size);
}

// Reads a ZIP container from the file, entry by entry (the file is never held whole). The
// memory the document will take, about the file's size, is checked against what is
// available now before anything is read; a file longer than the limit it was opened with
// has grown since and is refused.
DecodeResult read_container_file(int fd, uint64_t limit) {
  // Refusing the largest value keeps the arithmetic below in range: once size <= limit holds,
  // adding 1 to it cannot wrap to zero.
  if (limit == std::numeric_limits<uint64_t>::max())
    return std::unexpected(message("document byte limit exceeds addressable memory"));
  struct stat st {};
  if (file_syscalls().fstat(fd, &st) != 0)
    return std::unexpected(LoadError::io(system_error_text(errno)));
  // The caller has already consumed the head, so the document begins kHeadSize bytes before the
  // current offset, which need not be the start of the file. At offset 108 in a file of 1100
  // bytes, base is 100 and size is 1000.
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
  // An offset below the head size would make the subtraction for base wrap. A failed lseek reports
  // its own errno, a too small offset reports ESPIPE.
  if (at < static_cast<off_t>(kHeadSize))
    return std::unexpected(LoadError::io(system_error_text(at < 0 ? errno : ESPIPE)));
  const uint64_t base = static_cast<uint64_t>(at) - kHeadSize;
  // A file that now ends at or before base counts as empty instead of wrapping to a huge size.
  const uint64_t size =
      static_cast<uint64_t>(st.st_size) > base ? static_cast<uint64_t>(st.st_size) - base : 0;
  if (size > limit)
    return std::unexpected(message("native document exceeds its source byte limit"));
  if (!allocation_may_succeed(std::max<uint64_t>(size, kHeadSize) + 1))
    return std::unexpected(message("not enough memory to read the document"));
  ZipSource source = ZipSource::over_file(fd, base, size);
  try {
    auto opened = open_native_container(source);
    // Asked before `opened`, because a failed read can also make the container look malformed; in
    // this order the user gets the system's error.
    if (source.failure()) return std::unexpected(LoadError::io(*source.failure()));
    if (!opened) return std::unexpected(message(std::move(opened.error())));
    return load_container_record(std::move(*opened));
  } catch (const std::bad_alloc&) {
    // The memory check above is an estimate made in advance, so an allocation can still fail while
    // the container is opened or its record upgraded. That becomes an ordinary load error here.
    return std::unexpected(message("not enough memory to read the document"));
  }
}

// The block after a record stream: what the record cannot hold joins the decoded document.
void take_stream_extras(DecodedDocument& doc, StreamExtras&& extras) {
  // These first three fields replace the document's value only when the block supplies one. The
  // plain assignments after them run regardless, so an empty StreamExtras sets those fields to its
  // own defaults.
  if (extras.drawing_aids) doc.drawing_aids = extras.drawing_aids;
  if (extras.kerning_off) doc.record.text_kerning_off = std::move(*extras.kerning_off);
  if (!extras.focal_radii.empty()) doc.record.gradient_focal_radii = std::move(extras.focal_radii);
  doc.record.color_mixing = extras.color_mixing;
  doc.record.folder_fills = std::move(extras.folder_fills);
  attach_export_set_layers(doc.record.advanced.deliverables, extras.export_set_layers);
  doc.record.layer_knockouts = std::move(extras.knockouts);
  doc.record.bottom_is_background = extras.bottom_is_background;
  doc.record.effect_shapes = std::move(extras.effect_shapes);
  doc.record.effect_strength_in_colour = extras.effect_strength_in_colour;
  doc.warnings.insert(doc.warnings.end(), std::make_move_iterator(extras.warnings.begin()),
                      std::make_move_iterator(extras.warnings.end()));
}

// The block a record stream starting at `record_at` in the file ends with; none when there is
// no footer or it cannot be read.
StreamExtras stream_extras_of_file(int fd, uint64_t record_at) {
  struct stat st {};
  // Both the failed fstat and a file that has shrunk below record_at stop here, which keeps the
  // subtraction below from wrapping.
  if (file_syscalls().fstat(fd, &st) != 0 || static_cast<uint64_t>(st.st_size) < record_at) return {};
  const uint64_t end = static_cast<uint64_t>(st.st_size);
  const uint64_t stream_size = end - record_at;
  std::vector<uint8_t> footer(kStreamExtrasFooterSize);
  const auto read_at = [&](std::vector<uint8_t>& into, uint64_t at) {
    // A partial read counts as failure, so a half-filled buffer never reaches the decoder.
    return pread_fully(fd, into, at) == static_cast<ssize_t>(into.size());
  };
  // The size test must come first: it keeps the footer's position from falling before the start of
  // the record.
  if (stream_size < kStreamExtrasFooterSize || !read_at(footer, end - kStreamExtrasFooterSize)) return {};
  const auto length = stream_extras_length(footer, stream_size);
  if (!length) return {};
  std::vector<uint8_t> entries(*length);
  // The layout from the end backwards is footer, then entries, so the entries start at the file's
  // end less the footer size and less their own length.
  if (!read_at(entries, end - kStreamExtrasFooterSize - *length)) return {};
  return decode_stream_extras(entries, footer);
}

// Mirrors stream_extras_of_file for a stream in memory, with views into the source in place of
// reads. `stream` starts after the version, the same point record_at marks in a file, so both
// measure the length against the same stream size.
StreamExtras stream_extras_of_bytes(std::span<const uint8_t> stream) {
  if (stream.size() < kStreamExtrasFooterSize) return {};
  const auto footer = stream.last(kStreamExtrasFooterSize);
  const auto length = stream_extras_length(footer, stream.size());
  if (!length) return {};
  return decode_stream_extras(stream.subspan(stream.size() - kStreamExtrasFooterSize - *length, *length), footer);
}

}  // namespace

DecodeResult decode_stream_record(RecordReader& r, uint32_t version) {
  // Older versions decode into a different record type and have their own upgrade. On both
  // branches decoding errors get the "decode failed" prefix, while upgrade errors are passed on as
  // worded.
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
  // A stream needs twelve bytes before its record, so eleven bytes with a correct stamp are still
  // refused, and the subspans below stay in range.
  if (!is_stamp(head) || source.size() < kHeadSize + kVersionSize)
    return std::unexpected(message(kNotOurs));
  const auto version_bytes = source.subspan(kHeadSize, kVersionSize);
  const uint32_t version = load_le32(version_bytes.data());
  // Tested before a reader exists, so an unsupported version gets its own message and not a
  // decoding error from a layout that does not fit.
  if (auto supported = unsupported_version_error(version); !supported)
    return std::unexpected(message(std::move(supported.error())));
  RecordReader r = RecordReader::over_stream(
      version_bytes, source.subspan(kHeadSize + kVersionSize), limit);
  auto decoded = decode_stream_record(r, version);
  if (decoded) take_stream_extras(*decoded, stream_extras_of_bytes(source.subspan(kHeadSize + kVersionSize)));
  return decoded;
}

DecodeResult decode_document_from_file(int fd, uint64_t limit) {
  if (limit < kHeadSize) return std::unexpected(message(kNotOurs));
  uint8_t head[kHeadSize];
  if (!read_exactly(fd, head, kHeadSize)) return std::unexpected(message(kNotOurs));
  // The offset is now just past the head, which read_container_file relies on to work out where
  // the document starts.
  if (is_zip(head)) return read_container_file(fd, limit);
  if (!is_stamp(head)) return std::unexpected(message(kNotOurs));
  uint8_t version_bytes[kVersionSize];
  if (!read_exactly(fd, version_bytes, kVersionSize)) return std::unexpected(message(kNotOurs));
  const uint32_t version = load_le32(version_bytes);
  if (auto supported = unsupported_version_error(version); !supported)
    return std::unexpected(message(std::move(supported.error())));
  // Where the record starts: the block after it is found from the file's end.
  const off_t record_at = ::lseek(fd, 0, SEEK_CUR);
  RecordReader r = RecordReader::over_file(version_bytes, fd, limit);
  auto decoded = decode_stream_record(r, version);
  // On a descriptor that cannot seek, record_at is -1: the record is still decoded, but the
  // trailing block is skipped and the document stays as the record gave it.
  if (decoded && record_at >= 0) take_stream_extras(*decoded, stream_extras_of_file(fd, static_cast<uint64_t>(record_at)));
  return decoded;
}

DecodeResult decode_document_at_path(const std::filesystem::path& path) {
  UniqueFd fd(file_syscalls().openat(AT_FDCWD, path.c_str(), O_RDONLY | O_CLOEXEC, 0));
  if (!fd) return std::unexpected(LoadError::io(system_error_text(errno)));
  struct stat st {};
  if (file_syscalls().fstat(fd.get(), &st) != 0)
    return std::unexpected(LoadError::io(system_error_text(errno)));
  // Directories, pipes and devices are refused here; st_size, used below as the limit, measures
  // the content of a regular file.
  if (!S_ISREG(st.st_mode))
    return std::unexpected(message(kNotOurs));
  // The size comes from the open descriptor and not from the path, so it belongs to the file being
  // read even if the path is replaced meanwhile.
  return decode_document_from_file(fd.get(), static_cast<uint64_t>(st.st_size));
}

}  // namespace quoril
