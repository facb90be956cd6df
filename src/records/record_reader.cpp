/*
 * Feeds record decoding from memory or a file descriptor through a window, cur_ to end_, which
 * refill() replaces when it runs out. Lengths are charged against budget_, and decoded sizes are
 * noted so that memory can be checked as a document grows. Failures are recorded with fail()
 * instead of thrown, so code must test failed() before relying on a result.
 */
#include "records/record_reader.h"

#include "common/memory_guard.h"
#include "common/system_error.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

namespace quoril {

// Neither span is copied, so both must outlive the reader. The body waits in next_ until the
// prefix is used up.
RecordReader RecordReader::over_stream(std::span<const uint8_t> prefix,
                                       std::span<const uint8_t> body, uint64_t budget) {
  RecordReader r;
  r.mode_ = Mode::Stream;
  r.cur_ = prefix.data();
  r.end_ = prefix.data() + prefix.size();
  r.next_ = body;
  r.budget_ = budget;
  return r;
}

// Nothing here closes fd; it must stay open while the reader is in use.
RecordReader RecordReader::over_file(std::span<const uint8_t> prefix, int fd, uint64_t budget) {
  RecordReader r;
  r.mode_ = Mode::File;
  // The prefix is copied so the reader owns everything it reads from.
  r.file_buffer_.assign(prefix.begin(), prefix.end());
  // Reserving comes before cur_ is taken, because a reallocation afterwards would leave the window
  // pointing at freed memory.
  r.file_buffer_.reserve(kFileBufferSize);
  r.cur_ = r.file_buffer_.data();
  r.end_ = r.cur_ + r.file_buffer_.size();
  r.fd_ = fd;
  r.budget_ = budget;
  return r;
}

RecordReader RecordReader::over_manifest(std::span<const uint8_t> slice) {
  RecordReader r;
  r.mode_ = Mode::Manifest;
  r.cur_ = slice.data();
  r.end_ = slice.data() + slice.size();
  // With the budget equal to the slice size, a string length larger than the slice is refused by
  // charge() before allocation.
  r.budget_ = slice.size();
  return r;
}

RecordReader RecordReader::over_brush_file(std::span<const uint8_t> body) {
  RecordReader r;
  r.mode_ = Mode::BrushFile;
  r.cur_ = body.data();
  r.end_ = body.data() + body.size();
  // The budget is effectively unlimited here; string() compares its length with the bytes
  // remaining instead.
  r.budget_ = std::numeric_limits<uint64_t>::max();
  return r;
}

RecordReader::RecordReader(RecordReader&& o) noexcept { *this = std::move(o); }

RecordReader& RecordReader::operator=(RecordReader&& o) noexcept {
  if (this == &o) return *this;
  mode_ = o.mode_;
  next_ = o.next_;
  fd_ = o.fd_;
  budget_ = o.budget_;
  error_ = std::move(o.error_);
  decoded_bytes_ = o.decoded_bytes_;
  memory_step_ = o.memory_step_;
  next_memory_check_ = o.next_memory_check_;
  memory_probe_ = std::move(o.memory_probe_);
  // In this mode the window points into file_buffer_, so it is saved as offsets before the buffer
  // moves and rebuilt on the new owner's storage.
  if (mode_ == Mode::File) {
    const auto offset = o.cur_ - o.file_buffer_.data();
    const auto size = o.end_ - o.file_buffer_.data();
    file_buffer_ = std::move(o.file_buffer_);
    cur_ = file_buffer_.data() + offset;
    end_ = file_buffer_.data() + size;
  } else {
    cur_ = o.cur_;
    end_ = o.end_;
  }
  o.cur_ = o.end_ = nullptr;
  return *this;
}

RecordReader::~RecordReader() = default;

void RecordReader::set_memory_check(uint64_t step, std::function<bool(uint64_t)> probe) {
  memory_step_ = step;
  next_memory_check_ = decoded_bytes_ + step;
  memory_probe_ = std::move(probe);
}

// The threshold advances first, so the next check is a full step away whatever this one finds.
// Without a probe, allocation_may_succeed() decides.
void RecordReader::check_memory() {
  next_memory_check_ = decoded_bytes_ + memory_step_;
  if (failed()) return;
  const bool available =
      memory_probe_ ? memory_probe_(memory_step_) : allocation_may_succeed(memory_step_);
  if (!available) fail(RecordDecodeError::custom("not enough memory to read the document"));
}

// A shortfall leaves the budget untouched: from 10, a width of 8 leaves 2, then a width of 4 fails
// and 2 remain.
bool RecordReader::charge(uint64_t width) {
  if (budget_ < width) {
    fail(RecordDecodeError::size_limit());
    return false;
  }
  budget_ -= width;
  return true;
}

RecordDecodeError RecordReader::out_of_data() const {
  if (mode_ == Mode::BrushFile) return RecordDecodeError::io("unexpected end of file");
  return RecordDecodeError::end_of_data();
}

// Call only when the window is used up, since a file read overwrites the buffer it points into.
// False means end of data or a failed read. After a failed read the callers also report
// out_of_data(), which relies on fail() keeping the first error.
bool RecordReader::refill() {
  if (!next_.empty()) {
    cur_ = next_.data();
    end_ = next_.data() + next_.size();
    next_ = {};
    return true;
  }
  if (mode_ != Mode::File || fd_ < 0) return false;
  file_buffer_.resize(kFileBufferSize);
  for (;;) {
    const ssize_t n = ::read(fd_, file_buffer_.data(), file_buffer_.size());
    if (n < 0) {
      // A signal interrupted the read before any data arrived, so it is simply repeated.
      if (errno == EINTR) continue;
      fail(RecordDecodeError::io(system_error_text(errno)));
      return false;
    }
    if (n == 0) return false;
    cur_ = file_buffer_.data();
    end_ = cur_ + n;
    return true;
  }
}

// Copies `size` bytes across window boundaries (a value straddling the version prefix and
// the body, or two file buffers).
void RecordReader::read_slow(uint8_t* dst, std::size_t size) {
  // With 3 bytes left in the prefix, an 8-byte value takes those 3, refills, then takes 5 from the
  // body. The budget is not touched here; string() charges before calling.
  while (size > 0) {
    if (cur_ == end_ && !refill()) {
      fail(out_of_data());
      return;
    }
    const std::size_t n = std::min<std::size_t>(size, static_cast<std::size_t>(end_ - cur_));
    std::memcpy(dst, cur_, n);
    cur_ += n;
    dst += n;
    size -= n;
  }
}

bool RecordReader::boolean() {
  const uint8_t b = value<uint8_t>();
  if (b > 1) {
    fail(RecordDecodeError::invalid_bool(b));
    return false;
  }
  return b == 1;
}

bool RecordReader::option_tag() {
  const uint8_t b = value<uint8_t>();
  if (b > 1) {
    fail(RecordDecodeError::invalid_tag(b));
    return false;
  }
  return b == 1;
}

// Failure returns count itself, which is never a valid index, so callers can detect it with index
// >= count.
uint32_t RecordReader::variant_index(uint32_t count) {
  const uint32_t index = value<uint32_t>();
  if (failed()) return count;
  if (index >= count) {
    fail(RecordDecodeError::invalid_variant(index, count));
    return count;
  }
  return index;
}

// Covers the current window and the waiting span, but not bytes still unread in a file.
uint64_t RecordReader::remaining_in_memory() const {
  return static_cast<uint64_t>(end_ - cur_) + next_.size();
}

std::string RecordReader::string() {
  std::string s;
  const uint64_t length = value<uint64_t>();
  if (failed()) return s;
  // The length is tested before any memory is taken for the string.
  if (mode_ == Mode::BrushFile && length > remaining_in_memory()) {
    fail(RecordDecodeError::io(""));
    return s;
  }
  if (!charge(length)) return s;
  note_decoded(length);
  // Tested again before the resize, so a failure raised while noting the length stops the
  // allocation.
  if (failed()) return s;
  s.resize(static_cast<std::size_t>(length));
  read_slow(reinterpret_cast<uint8_t*>(s.data()), s.size());
  if (failed()) return {};
  if (auto fault = find_utf8_fault(reinterpret_cast<const uint8_t*>(s.data()), s.size())) {
    fail(RecordDecodeError::invalid_utf8(fault->valid_up_to, fault->error_len));
    return {};
  }
  return s;
}

// Same outcome as charging and reading one byte at a time: the bytes the budget covers are
// read (end of data wins when they run out first), then a shortfall is the size limit.
void RecordReader::bytes(std::vector<uint8_t>& out, uint64_t count) {
  if (failed() || count == 0) return;
  // The up-front reservation is capped, so a huge stored count cannot claim its full size before
  // the bytes arrive.
  out.reserve(out.size() + static_cast<std::size_t>(std::min(count, kRecordReserveBytes)));
  // With a budget of 10 and a count of 16, 10 bytes are read and then the size limit is reported;
  // if only 6 bytes exist, end of data is reported instead.
  const uint64_t covered = std::min(count, budget_);
  budget_ -= covered;
  uint64_t left = covered;
  while (left > 0) {
    if (cur_ == end_ && !refill()) {
      fail(out_of_data());
      return;
    }
    const std::size_t n =
        static_cast<std::size_t>(std::min<uint64_t>(left, static_cast<uint64_t>(end_ - cur_)));
    out.insert(out.end(), cur_, cur_ + n);
    cur_ += n;
    left -= n;
    // Noting each chunk as it arrives lets a failure stop a long list partway. Bytes already
    // appended stay in out, and the vector overload of record_io clears them.
    note_decoded(n);
    if (failed()) return;
  }
  if (covered < count) fail(RecordDecodeError::size_limit());
}

// An earlier decode error takes precedence over leftover bytes. Checking the window alone is
// enough because over_manifest() sets no second span.
std::expected<void, RecordDecodeError> RecordReader::finish_manifest() {
  if (error_) return std::unexpected(*error_);
  if (cur_ != end_) {
    return std::unexpected(
        RecordDecodeError::custom("Slice had bytes remaining after deserialization"));
  }
  return {};
}

}  // namespace quoril
