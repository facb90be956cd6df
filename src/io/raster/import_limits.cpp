/*
 * Refuses raster pictures and files beyond fixed limits, and reads an encoded file only while it
 * stays as it was at the open. The open records size and modification time from the descriptor,
 * and each later read compares the descriptor's present state with that record, so the descriptor
 * and its snapshot must travel together. The dimension checks touch no file: one bounds each edge,
 * the other the RGBA bytes. Failures come back as text, apart from the reread, which answers only
 * true or false.
 */
#include "io/raster/import_limits.h"

#include "common/memory_guard.h"
#include "common/system_error.h"
#include "common/zero_pages.h"
#include "files/file_syscalls.h"
#include "io/native/load/upgrade_document.h"
#include "io/raster/export_pixels.h"
#include "io/raster/layered_import.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fmt/format.h>
#include <new>

namespace quoril {

static_assert(kMaxImportEdge == kMaxCanvasEdge && kLayeredImportEdgeMax == kMaxCanvasEdge,
              "an import takes the largest canvas Quoril makes");
static_assert(kExportWidthMax <= kMaxImportEdge, "an import takes the largest picture an export writes, scaled up or not");

namespace {

constexpr const char* kChangedText =
    "the image file changed while Quoril was importing it; try again when the file is no longer "
    "being edited";

std::expected<ImportFileSnapshot, std::string> snapshot_of(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return std::unexpected(system_error_text(errno));
  ImportFileSnapshot s;
  s.size = static_cast<std::uint64_t>(st.st_size);
  std::int64_t sec = st.st_mtim.tv_sec;
  std::int64_t nsec = st.st_mtim.tv_nsec;
  // A negative nanosecond part borrows one second, which keeps the instant the same: 10 s and -1
  // ns becomes 9 s and 999,999,999 ns.
  if (nsec < 0) {
    nsec += 1'000'000'000;
    --sec;
  }
  s.mtime_seconds = sec;
  // A value still outside one second leaves the field absent, and ensure_import_file_unchanged
  // then goes by size alone.
  if (nsec >= 0 && nsec <= 999'999'999) s.mtime_nanoseconds = static_cast<std::uint32_t>(nsec);
  return s;
}

}  // namespace

std::expected<void, std::string> check_import_edge_limit(std::uint32_t width,
                                                         std::uint32_t height) {
  if (width == 0 || height == 0) return std::unexpected(std::string("the image has no pixels"));
  if (width > kMaxImportEdge || height > kMaxImportEdge)
    return std::unexpected(
        fmt::format("{}x{} is larger than the {} px import limit", width, height, kMaxImportEdge));
  return {};
}

std::expected<void, std::string> check_import_rgba_budget(std::uint64_t width,
                                                          std::uint64_t height) {
  if (width == 0 || height == 0) return std::unexpected(std::string("the image has no pixels"));
  // Two 64-bit factors cannot wrap in 128 bits. The bound of 2^62 pixels then keeps four times the
  // product within 64 bits, so the cast and the multiplication below lose nothing.
  const unsigned __int128 pixels = static_cast<unsigned __int128>(width) * height;
  if (pixels >= (static_cast<unsigned __int128>(1) << 62))
    return std::unexpected(fmt::format("{}x{} overflows the import size calculation", width, height));
  const std::uint64_t bytes = static_cast<std::uint64_t>(pixels) * 4;
  // The limit is inclusive: 16384 x 16384 pixels take 1,073,741,824 bytes, exactly the limit, and
  // pass. The shape does not matter here, so 32768 x 8192 passes too; single edges are the
  // business of check_import_edge_limit.
  if (bytes > kMaxImportRgbaBytes)
    return std::unexpected(fmt::format("{}x{} needs {} MiB as RGBA, over Quoril's {} MiB import limit",
                                       width, height, bytes >> 20, kMaxImportRgbaBytes >> 20));
  return {};
}

std::expected<OpenedImportFile, std::string> open_import_file(const std::filesystem::path& path) {
  OpenedImportFile opened;
  // Non-blocking, so a FIFO or device swapped in for the file cannot make the open wait; only
  // regular files go on.
  opened.file = UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!opened.file) return std::unexpected(system_error_text(errno));
  auto snap = snapshot_of(opened.file.get());
  if (!snap) return std::unexpected(snap.error());
  struct stat st {};
  if (fstat(opened.file.get(), &st) == 0 && !S_ISREG(st.st_mode))
    return std::unexpected(system_error_text(S_ISDIR(st.st_mode) ? EISDIR : EINVAL));
  if (const int flags = ::fcntl(opened.file.get(), F_GETFL); flags >= 0)
    ::fcntl(opened.file.get(), F_SETFL, flags & ~O_NONBLOCK);
  if (snap->size > kMaxImportFileBytes)
    return std::unexpected(fmt::format("the encoded image is larger than Quoril's {} MiB import limit",
                                       kMaxImportFileBytes >> 20));
  opened.snapshot = *snap;
  return opened;
}

std::expected<void, std::string> ensure_import_file_unchanged(const OpenedImportFile& file) {
  auto now = snapshot_of(file.file.get());
  if (!now) return std::unexpected(now.error());
  const ImportFileSnapshot& then = file.snapshot;
  bool same = now->size == then.size && now->size <= kMaxImportFileBytes;
  // Without a recorded nanosecond part the seconds are not compared either.
  if (then.mtime_nanoseconds)
    same = same && now->mtime_seconds == then.mtime_seconds &&
           now->mtime_nanoseconds == then.mtime_nanoseconds;
  if (!same) return std::unexpected(std::string(kChangedText));
  return {};
}

std::expected<std::vector<std::uint8_t>, std::string> read_import_file(OpenedImportFile& file) {
  if (auto same = ensure_import_file_unchanged(file); !same) return std::unexpected(same.error());
  const std::uint64_t length = file.snapshot.size;
  std::vector<std::uint8_t> bytes;
  if (!allocation_may_succeed(length)) return std::unexpected(std::string(kReadMemoryErrorText));
  try {
    // A file of hundreds of MiB is faulted in a large page at a time, not 4 KiB at a time: the
    // read then costs a third of the time.
    zeroed_on_large_pages(bytes, length);
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string(kReadMemoryErrorText));
  }
  const ssize_t n = pread_fully(file.file.get(), bytes, 0);
  if (n < 0) return std::unexpected(system_error_text(errno));
  // A short read means that the file lost bytes after the first check, and a partial picture must
  // not reach a decoder.
  if (static_cast<std::uint64_t>(n) < length) return std::unexpected(std::string(kChangedText));
  // One byte is asked for just past the recorded length: for a file of 1000 bytes, at offset 1000.
  // Getting it shows that the file has grown since the open.
  std::uint8_t extra = 0;
  const ssize_t more = pread_fully(file.file.get(), std::span(&extra, 1), length);
  if (more < 0) return std::unexpected(system_error_text(errno));
  if (more > 0)
    return std::unexpected(std::string("The encoded image changed while it was being read."));
  // The second comparison covers the time of the read itself: bytes overwritten in place pass both
  // length tests above, but move the modification time.
  if (auto same = ensure_import_file_unchanged(file); !same) return std::unexpected(same.error());
  return bytes;
}

bool reread_import_file(const OpenedImportFile& file, std::uint64_t offset, std::span<std::uint8_t> out) {
  // Only the bytes first read will do: from a file written since, the decoder would make one
  // picture of two files.
  return ensure_import_file_unchanged(file) &&
         pread_fully(file.file.get(), out, offset) == static_cast<ssize_t>(out.size()) &&
         ensure_import_file_unchanged(file);
}

std::string open_out_of_memory_text() {
  // RLIM_INFINITY stands for no limit found so far, and the smallest finite soft limit replaces
  // it: an address-space limit of 2048 MiB with a data limit of 512 MiB names 512. A limit that
  // cannot be read is passed over.
  rlim_t least = RLIM_INFINITY;
  for (const int kind : {RLIMIT_AS, RLIMIT_DATA}) {
    rlimit limit{};
    if (::getrlimit(kind, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) least = std::min(least, limit.rlim_cur);
  }
  if (least == RLIM_INFINITY) return "not enough memory to open the picture";
  return fmt::format("not enough memory to open the picture within this process's {} MiB memory limit", least >> 20);
}

}  // namespace quoril
