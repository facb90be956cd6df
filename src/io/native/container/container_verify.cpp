/*
 * Reads a staging file back through its own descriptor and decides whether its framing is that of
 * a document. verify_staged_document takes the current position as the written length, rewinds,
 * compares that length with the size on disk, and lets the first 8 bytes choose between check_zip
 * and check_stream. check_zip reads forward through the two leading entries, jumps to the end
 * record and hands what it learned to check_central_directory. All of them share one file position
 * through StagedReader, so the order of reads and seeks matters. The checks return bare reasons,
 * which verify_staged_document wraps with read_back_failure.
 */
#include "io/native/container/container_verify.h"

#include "common/system_error.h"
#include "io/native/container/container_layout.h"
#include "files/file_syscalls.h"
#include "io/native/container/zip_layout.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace quoril {

namespace {

// The upper limit for a single record stream, which may have any version from 1 up. It is separate
// from kManifestVersion, which a container's manifest must equal exactly, so raising one does not
// raise the other.
constexpr std::uint32_t kVerifiedNewestStreamVersion = 70;

using Reason = std::string;

// Exact reads and seeks on the staging file, failing with the system's wording (a file that
// ends early counts as a failed read).
class StagedReader {
 public:
  // Borrows the descriptor: it is never closed here, and its position is shared with whoever else
  // uses it.
  explicit StagedReader(int fd) : fd_(fd) {}

  // Returns exactly n bytes or an error, never a shorter buffer, so callers can index the result
  // without checking its size.
  std::expected<std::vector<std::uint8_t>, std::string> read(std::size_t n) {
    std::vector<std::uint8_t> out(n);
    std::size_t got = 0;
    // A read may deliver less than asked: if 30 of 46 bytes arrive, the next round asks for 16 and
    // stores them from offset 30.
    while (got < n) {
      const ssize_t r = file_syscalls().read(fd_, out.data() + got, n - got);
      // An interrupted call has transferred nothing and is simply repeated; this has to stand
      // before the general error test.
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return std::unexpected(system_error_text(errno));
      // Without this test a file that ends early would keep the loop running forever, since `got`
      // would no longer grow.
      if (r == 0) return std::unexpected("unexpected end of file");
      got += static_cast<std::size_t>(r);
    }
    return out;
  }

  // Seeking by zero from the current position reports it without moving it.
  std::expected<std::uint64_t, std::string> position() {
    const off_t at = ::lseek(fd_, 0, SEEK_CUR);
    if (at < 0) return std::unexpected(system_error_text(errno));
    return static_cast<std::uint64_t>(at);
  }

  std::expected<void, std::string> seek(std::uint64_t at) {
    // The range is tested before the cast, which would turn a larger value into a negative offset.
    // In that case lseek is not called and errno says nothing about this request, so EINVAL
    // supplies the wording.
    if (at > static_cast<std::uint64_t>(INT64_MAX) ||
        ::lseek(fd_, static_cast<off_t>(at), SEEK_SET) < 0)
      return std::unexpected(system_error_text(at > INT64_MAX ? EINVAL : errno));
    return {};
  }

 private:
  int fd_;
};

Reason unreadable(std::string_view label, std::string_view cause) {
  return fmt::format("its native ZIP {} could not be read ({})", label, cause);
}

// The sizes are compared first so that memcmp never reads past the shorter of the two.
bool text_equals(const std::vector<std::uint8_t>& bytes, std::string_view text) {
  return bytes.size() == text.size() && std::memcmp(bytes.data(), text.data(), text.size()) == 0;
}

// Expects the file to stand right after the 8-byte stamp, so the next four bytes are the version.
std::expected<void, Reason> check_stream(StagedReader& file) {
  const auto version = file.read(4);
  if (!version) return std::unexpected("its version could not be read");
  const std::uint32_t v = load_le32(version->data());
  if (v < 1 || v > kVerifiedNewestStreamVersion)
    return std::unexpected(fmt::format(
        "its version is not one this build reads (unsupported file version {})", v));
  return {};
}

// What a local header said, for comparison with its central record.
struct LocalEntry {
  // A view, not a copy; check_zip fills it from the entry name constants, which outlive the check.
  std::string_view name;
  std::uint32_t crc = 0;
  std::uint32_t size = 0;
  std::uint64_t offset = 0;
};

// A local header of a stored entry with no extra field; `h` points at its signature.
bool stored_local_header(const std::uint8_t* h, std::uint16_t name_length) {
  // Zero flags rule out a trailing data descriptor, so the checksum and sizes in this header are
  // the real ones. Equal sizes go with the stored method, and the absence of an extra field means
  // the data begins right after the name, which the sequential reads in check_zip rely on.
  return load_le32(h) == kZipLocalSignature && load_le16(h + 6) == 0 &&
         load_le16(h + 8) == kZipMethodStored && load_le32(h + 18) == load_le32(h + 22) &&
         load_le16(h + 26) == name_length && load_le16(h + 28) == 0;
}

// Walks the central directory from `offset` up to the end record at `end_at`; the first two
// records must describe the two local entries.
std::expected<void, Reason> check_central_directory(StagedReader& file, std::uint64_t offset,
                                                    std::uint64_t end_at, std::uint32_t count,
                                                    const std::array<LocalEntry, 2>& first) {
  std::uint64_t p = offset;
  for (std::uint32_t i = 0; i < count; ++i) {
    // Testing end_at against the header size first keeps the unsigned subtraction from wrapping.
    // With end_at = 1000 and 46-byte headers, a record may start no later than 954.
    if (end_at < kZipCentralHeaderSize || p > end_at - kZipCentralHeaderSize)
      return std::unexpected(fmt::format(
          "its native ZIP central-directory record {} has a truncated header", i));
    // Seeks for every record because the variable part of the previous one was read only partly or
    // not at all.
    if (auto sought = file.seek(p); !sought)
      return std::unexpected(unreadable("central-directory position", sought.error()));
    const auto c = file.read(kZipCentralHeaderSize);
    if (!c) return std::unexpected(unreadable("central-directory header", c.error()));
    const std::uint8_t* r = c->data();
    if (load_le32(r) != kZipCentralSignature)
      return std::unexpected(
          fmt::format("its native ZIP central-directory record {} is malformed", i));
    // Name, extra field and comment follow the fixed header, and their three lengths give the
    // start of the next record. A "mimetype" record with neither extra field nor comment takes 46
    // + 8 = 54 bytes, so one at 1000 is followed by one at 1054.
    const std::uint16_t name_length = load_le16(r + 28);
    const std::uint64_t end =
        p + kZipCentralHeaderSize + name_length + load_le16(r + 30) + load_le16(r + 32);
    if (end > end_at)
      return std::unexpected(
          fmt::format("its native ZIP central-directory record {} runs past the directory", i));
    // The archive must list its first two entries in the order they are stored. The checksum is
    // compared with the local header's copy, not with the data.
    if (i < 2) {
      const LocalEntry& e = first[i];
      if (name_length != e.name.size() || load_le16(r + 8) != 0 ||
          load_le16(r + 10) != kZipMethodStored || load_le32(r + 16) != e.crc ||
          load_le32(r + 20) != e.size || load_le32(r + 24) != e.size ||
          load_le32(r + 42) != e.offset)
        return std::unexpected(
            fmt::format("its native ZIP central entry for {} is malformed", e.name));
      // The position is still just behind the fixed header, which is where the name begins, so no
      // seek is needed.
      const auto name = file.read(name_length);
      if (!name) return std::unexpected(unreadable("central-directory entry name", name.error()));
      if (!text_equals(*name, e.name))
        return std::unexpected(
            fmt::format("its native ZIP central directory does not name {} correctly", e.name));
    }
    p = end;
  }
  // No record can pass end_at after the test in the loop, so a difference here means bytes are
  // left over after the last counted record.
  if (p != end_at)
    return std::unexpected(
        "its native ZIP central-directory records do not fill the declared directory");
  return {};
}

// `start` holds the file's first 8 bytes and the position is 8. From there the reads run on
// without a gap to the end of the manifest prefix, so none of them can be moved or dropped alone.
std::expected<void, Reason> check_zip(StagedReader& file, const std::vector<std::uint8_t>& start,
                                      std::uint64_t written) {
  // The first local header: 8 bytes were read with the identity check.
  const auto rest = file.read(22);
  if (!rest) return std::unexpected(unreadable("mimetype header", rest.error()));
  std::array<std::uint8_t, kZipLocalHeaderSize> h{};
  std::memcpy(h.data(), start.data(), 8);
  std::memcpy(h.data() + 8, rest->data(), 22);
  // Only the compressed size is compared with 20 here; stored_local_header has already required
  // the other size to match it.
  if (!stored_local_header(h.data(), kMimetypeEntryName.size()) ||
      load_le32(h.data() + 18) != kContainerMimetype.size())
    return std::unexpected("its native ZIP mimetype entry header is malformed");
  std::array<LocalEntry, 2> first{};
  first[0] = {kMimetypeEntryName, load_le32(h.data() + 14),
              static_cast<std::uint32_t>(kContainerMimetype.size()), 0};

  const auto mime_name = file.read(kMimetypeEntryName.size());
  if (!mime_name) return std::unexpected(unreadable("mimetype name", mime_name.error()));
  if (!text_equals(*mime_name, kMimetypeEntryName))
    return std::unexpected("its native ZIP does not name the required mimetype entry first");
  const auto mime = file.read(kContainerMimetype.size());
  if (!mime) return std::unexpected(unreadable("mimetype payload", mime.error()));
  if (!text_equals(*mime, kContainerMimetype))
    return std::unexpected("its native ZIP carries the wrong mimetype");

  // With the header, name and payload checked above, this is 30 + 8 + 20 = 58. The central record
  // of the manifest must state the same offset.
  const auto manifest_offset = file.position();
  if (!manifest_offset)
    return std::unexpected(unreadable("manifest position", manifest_offset.error()));
  const auto mh = file.read(kZipLocalHeaderSize);
  if (!mh) return std::unexpected(unreadable("manifest header", mh.error()));
  const std::uint32_t manifest_size = load_le32(mh->data() + 22);
  // The smallest manifest accepted is 12 bytes, the stamp plus the version, which guarantees that
  // the prefix read below stays inside the entry.
  if (!stored_local_header(mh->data(), kManifestEntryName.size()) ||
      manifest_size < kDocumentStamp.size() + 4)
    return std::unexpected("its native ZIP manifest entry header is malformed");
  first[1] = {kManifestEntryName, load_le32(mh->data() + 14), manifest_size, *manifest_offset};
  const auto manifest_name = file.read(kManifestEntryName.size());
  if (!manifest_name) return std::unexpected(unreadable("manifest name", manifest_name.error()));
  if (!text_equals(*manifest_name, kManifestEntryName))
    return std::unexpected("its native ZIP does not carry the manifest second");

  // The manifest's data begins at 58 + 30 + 12 = 100, so a manifest of 500 bytes ends at 600.
  const auto data_start = file.position();
  if (!data_start) return std::unexpected(unreadable("manifest position", data_start.error()));
  // Both terms are far below 2^64, so the sum cannot wrap.
  const std::uint64_t manifest_end = *data_start + manifest_size;
  // The manifest's extent is checked by arithmetic, and only its first 12 bytes are read. Passing
  // this test also means that at least 112 bytes were written, so taking the 22-byte end record
  // off the length below cannot wrap.
  if (manifest_end > written) return std::unexpected("its native ZIP manifest runs past the file");
  const auto prefix = file.read(kDocumentStamp.size() + 4);
  if (!prefix) return std::unexpected(unreadable("manifest prefix", prefix.error()));
  if (std::memcmp(prefix->data(), kDocumentStamp.data(), kDocumentStamp.size()) != 0)
    return std::unexpected("its native ZIP manifest does not start with a Quoril header");
  const std::uint32_t version = load_le32(prefix->data() + kDocumentStamp.size());
  if (version != kManifestVersion)
    return std::unexpected(fmt::format("its native ZIP manifest has version {}, expected {}",
                                       version, kManifestVersion));

  // The end record occupies the last 22 bytes: no archive comment.
  const std::uint64_t end_at = written - kZipEndRecordSize;  // written > manifest_end here
  if (auto sought = file.seek(end_at); !sought)
    return std::unexpected(unreadable("end-record position", sought.error()));
  const auto e = file.read(kZipEndRecordSize);
  if (!e) return std::unexpected(unreadable("end record", e.error()));
  const std::uint8_t* r = e->data();
  const std::uint16_t count = load_le16(r + 10);
  // Held in 64 bits so that offset plus size cannot wrap as a 32-bit sum could.
  const std::uint64_t directory_size = load_le32(r + 12);
  const std::uint64_t directory_offset = load_le32(r + 16);
  // The directory has to end exactly where the end record begins and start no earlier than the
  // manifest's end. The count must fit as well: 3 entries need at least 3 * 46 = 138 bytes of
  // directory. Both disk numbers are zero and both entry counts agree, as in an archive of a
  // single part.
  if (load_le32(r) != kZipEndSignature || load_le16(r + 4) != 0 || load_le16(r + 6) != 0 ||
      count < 2 || load_le16(r + 8) != count || load_le16(r + 20) != 0 ||
      directory_offset + directory_size != end_at ||
      std::uint64_t{count} * kZipCentralHeaderSize > directory_size ||
      manifest_end > directory_offset)
    return std::unexpected("its native ZIP central directory is malformed");
  return check_central_directory(file, directory_offset, end_at, count, first);
}

}  // namespace

std::string read_back_failure(std::string_view reason) {
  return fmt::format(
      "the file did not read back correctly ({}). Nothing was saved, so the previous version "
      "is intact. Please save again, ideally somewhere else.",
      reason);
}

std::expected<void, std::string> verify_staged_document(int fd) {
  StagedReader file(fd);
  // Must come before the rewind: the position is the only record of how much was written.
  const auto written = file.position();
  if (!written)
    return std::unexpected(
        fmt::format("the staged file's length could not be read ({})", written.error()));
  if (auto rewound = file.seek(0); !rewound)
    return std::unexpected(
        fmt::format("the staged file could not be rewound ({})", rewound.error()));

  // Gathers every outcome in one place so that a single line below adds the wording for the user.
  // The two failures above are returned without it.
  const auto checked = [&]() -> std::expected<void, Reason> {
    struct stat st {};
    if (file_syscalls().fstat(fd, &st) != 0)
      return std::unexpected(
          fmt::format("its size could not be read ({})", system_error_text(errno)));
    if (static_cast<std::uint64_t>(st.st_size) != *written)
      return std::unexpected(
          fmt::format("it is {} bytes on disk but {} were written", st.st_size, *written));
    const auto start = file.read(8);
    // Four bytes decide for a ZIP and all eight for a record stream. A file with fewer than 8
    // bytes leaves `start` without a value and falls through to the last message.
    if (start && load_le32(start->data()) == kZipLocalSignature)
      return check_zip(file, *start, *written);
    if (start && text_equals(*start, kDocumentStamp)) return check_stream(file);
    return std::unexpected("it does not start with a Quoril header");
  }();
  if (!checked) return std::unexpected(read_back_failure(checked.error()));
  return {};
}

}  // namespace quoril
