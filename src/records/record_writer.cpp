/*
 * Collects small writes in a buffer in front of a file descriptor and sends them on when the next
 * piece does not fit or the caller flushes.
 */
#include "records/record_writer.h"

#include "common/system_error.h"

#include <unistd.h>

#include <cerrno>

namespace quoril {

BufferedFileSink::BufferedFileSink(int fd, std::size_t buffer_size)
    : fd_(fd), buffer_(buffer_size) {}

// Pending bytes go out first, which keeps file order equal to write order. With a 10-byte buffer
// holding 6, a piece of 4 fills it without a flush; a piece of 10 goes straight to the file.
std::expected<void, EncodeError> BufferedFileSink::write_slow(std::span<const uint8_t> bytes) {
  if (bytes.size() > buffer_.size() - used_) {
    if (auto r = flush(); !r) return r;
  }
  if (bytes.size() < buffer_.size()) {
    std::memcpy(buffer_.data() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
    return {};
  }
  return write_to_file(bytes.data(), bytes.size());
}

std::expected<void, EncodeError> BufferedFileSink::flush() {
  const std::size_t n = used_;
  // Cleared before the write, so a failed flush drops these bytes.
  used_ = 0;
  return write_to_file(buffer_.data(), n);
}

std::expected<void, EncodeError> BufferedFileSink::write_to_file(const uint8_t* data,
                                                                 std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd_, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(EncodeError::io(system_error_text(errno)));
    }
    if (n == 0) return std::unexpected(EncodeError::io("failed to write whole buffer"));
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace quoril
