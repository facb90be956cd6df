// Writing positional records: the byte sinks and the writer that every record encoder uses.
//
// A record is its fields in declaration order, little-endian, with no names, counts or padding
// (record_io.h holds the rules per kind of value). Three sinks take the bytes and give the
// same output for the same record: ByteVectorSink (a growable vector, never fails),
// BufferedFileSink (an open file behind a 262,144-byte buffer) and the capped document buffer
// sink (a byte limit). The writer keeps the first sink error and writes nothing after it.
#pragma once

#include "records/record_error.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <expected>
#include <optional>
#include <span>
#include <vector>

namespace quoril {

static_assert(std::endian::native == std::endian::little,
              "the record codec stores native little-endian values directly");

class RecordSink {
 public:
  // Appends all of `bytes` or fails; after a failure the encode stops.
  virtual std::expected<void, EncodeError> write(std::span<const uint8_t> bytes) = 0;

 protected:
  ~RecordSink() = default;
};

// Appends to a caller-owned vector (amortised growth).
class ByteVectorSink final : public RecordSink {
 public:
  explicit ByteVectorSink(std::vector<uint8_t>& out) : out_(out) {}
  std::expected<void, EncodeError> write(std::span<const uint8_t> bytes) override {
    out_.insert(out_.end(), bytes.begin(), bytes.end());
    return {};
  }

 private:
  std::vector<uint8_t>& out_;
};

// Buffered writer over an open file descriptor the caller owns. The caller places the 8-byte
// stamp first (through write) and calls flush after a successful encode.
class BufferedFileSink final : public RecordSink {
 public:
  static constexpr std::size_t kBufferSize = 262144;

  explicit BufferedFileSink(int fd, std::size_t buffer_size = kBufferSize);
  std::expected<void, EncodeError> write(std::span<const uint8_t> bytes) override {
    if (bytes.empty()) return {};
    if (buffer_.size() - used_ > bytes.size()) {
      std::memcpy(buffer_.data() + used_, bytes.data(), bytes.size());
      used_ += bytes.size();
      return {};
    }
    return write_slow(bytes);
  }
  std::expected<void, EncodeError> flush();

 private:
  std::expected<void, EncodeError> write_slow(std::span<const uint8_t> bytes);
  std::expected<void, EncodeError> write_to_file(const uint8_t* data, std::size_t size);

  int fd_;
  std::vector<uint8_t> buffer_;
  std::size_t used_ = 0;
};

// The writer of one encode: primitives in little-endian, the first error kept.
class RecordWriter {
 public:
  explicit RecordWriter(RecordSink& sink) : sink_(&sink) {}

  bool ok() const { return !error_; }
  bool failed() const { return error_.has_value(); }
  const EncodeError& error() const { return *error_; }
  // Ends the write with `e` unless an earlier error already did.
  void fail(EncodeError e) {
    if (!error_) error_ = std::move(e);
  }
  std::expected<void, EncodeError> status() const {
    if (error_) return std::unexpected(*error_);
    return {};
  }

  void put(const void* data, std::size_t size) {
    if (error_ || size == 0) return;
    auto r = sink_->write({static_cast<const uint8_t*>(data), size});
    if (!r) error_ = std::move(r.error());
  }
  template <class T>
  void put_value(T value) {
    put(&value, sizeof(T));
  }

 private:
  RecordSink* sink_;
  std::optional<EncodeError> error_;
};

}  // namespace quoril
