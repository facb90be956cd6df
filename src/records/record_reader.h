// Reading positional records: the reader that every record decoder uses.
//
// One RecordReader serves the three document sources and the brush file:
// - an in-memory stream and a buffered file: the loader has consumed the 4 version bytes and
//   hands them back as a prefix, so the record reads its version like any field; the budget
//   is the caller's byte limit; running out of data is "failed to fill whole buffer";
// - a manifest slice: the budget equals the unread bytes, so a short record always reports
//   the size limit, and finish_manifest refuses trailing bytes;
// - a brush file body: no budget; running out of data is "unexpected end of file".
//
// Every read charges the budget first and fails with the size limit without consuming
// anything when the budget is short. The first error is kept and every later read is a no-op
// returning zero, so decoders read straight through and check failed() where they loop.
#pragma once

#include "records/record_error.h"

#include <cstdint>
#include <cstring>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quoril {

// Reservation cap for lists on the word of a count alone.
inline constexpr uint64_t kRecordReserveBytes = 1048576;

class RecordReader {
 public:
  static constexpr std::size_t kFileBufferSize = 262144;

  static RecordReader over_stream(std::span<const uint8_t> prefix, std::span<const uint8_t> body,
                                  uint64_t budget);
  // `fd` stays the caller's; reading starts at its current offset, after `prefix`.
  static RecordReader over_file(std::span<const uint8_t> prefix, int fd, uint64_t budget);
  static RecordReader over_manifest(std::span<const uint8_t> slice);
  static RecordReader over_brush_file(std::span<const uint8_t> body);

  RecordReader(RecordReader&&) noexcept;
  RecordReader& operator=(RecordReader&&) noexcept;
  RecordReader(const RecordReader&) = delete;
  RecordReader& operator=(const RecordReader&) = delete;
  ~RecordReader();

  bool ok() const { return !error_; }
  bool failed() const { return error_.has_value(); }
  const RecordDecodeError& error() const { return *error_; }
  // Ends the decode with `e` unless an earlier error already did.
  void fail(RecordDecodeError e) {
    if (!error_) error_ = std::move(e);
  }
  uint64_t budget() const { return budget_; }

  // Fixed-width little-endian value; zero after a failure.
  template <class T>
  T value() {
    T v{};
    if (error_ || !charge(sizeof(T))) return v;
    if (static_cast<std::size_t>(end_ - cur_) >= sizeof(T)) {
      std::memcpy(&v, cur_, sizeof(T));
      cur_ += sizeof(T);
    } else {
      read_slow(reinterpret_cast<uint8_t*>(&v), sizeof(T));
    }
    return v;
  }
  bool boolean();
  // An option tag: true when a value follows.
  bool option_tag();
  // A u32 variant index below `count`; on failure returns `count`.
  uint32_t variant_index(uint32_t count);
  std::string string();
  // `count` raw bytes appended to `out`, charged one per byte (read in bulk), after at most
  // 1 MiB reserved up front.
  void bytes(std::vector<uint8_t>& out, uint64_t count);

  // Decoded memory: a stored value can take more memory decoded than encoded (an absent tile
  // is one byte stored and a few dozen decoded), so the budget alone does not bound it. Every
  // `step` bytes of decoded memory the reader asks whether that much more can still be had
  // (MemAvailable on Linux, which overcommits) and otherwise fails with "not enough memory to
  // read the document" before the system runs out.
  static constexpr uint64_t kMemoryCheckStep = 67108864;
  void note_decoded(uint64_t bytes) {
    decoded_bytes_ += bytes;
    if (decoded_bytes_ >= next_memory_check_) check_memory();
  }
  // Test seam: another step and availability probe.
  void set_memory_check(uint64_t step, std::function<bool(uint64_t)> probe);

  // Manifest end check: "Slice had bytes remaining after deserialization".
  std::expected<void, RecordDecodeError> finish_manifest();
  // Bytes not yet read from an in-memory source (the brush file's string rule).
  uint64_t remaining_in_memory() const;

 private:
  enum class Mode : uint8_t { Stream, File, Manifest, BrushFile };
  RecordReader() = default;
  bool charge(uint64_t width);
  void read_slow(uint8_t* dst, std::size_t size);
  bool refill();
  RecordDecodeError out_of_data() const;
  void check_memory();

  Mode mode_ = Mode::Stream;
  const uint8_t* cur_ = nullptr;
  const uint8_t* end_ = nullptr;
  std::span<const uint8_t> next_;
  int fd_ = -1;
  std::vector<uint8_t> file_buffer_;
  uint64_t budget_ = 0;
  std::optional<RecordDecodeError> error_;
  uint64_t decoded_bytes_ = 0;
  uint64_t memory_step_ = kMemoryCheckStep;
  uint64_t next_memory_check_ = kMemoryCheckStep;
  std::function<bool(uint64_t)> memory_probe_;
};

}  // namespace quoril
