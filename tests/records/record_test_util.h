// Helpers for record codec tests: encode a value, decode it back through each reader kind.
#pragma once

#include "records/record_io.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace quoril::testing {

template <class T>
std::vector<uint8_t> encode_to_vector(const T& value) {
  std::vector<uint8_t> out;
  ByteVectorSink sink(out);
  auto r = encode_record(sink, value);
  EXPECT_TRUE(r.has_value());
  return out;
}

// A temporary file holding `bytes`, removed on destruction.
class TempFile {
 public:
  explicit TempFile(const std::vector<uint8_t>& bytes = {}) {
    char name[] = "/tmp/quoril-record-XXXXXX";
    fd_ = mkstemp(name);
    path_ = name;
    if (!bytes.empty()) {
      EXPECT_EQ(::write(fd_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    ::lseek(fd_, 0, SEEK_SET);
  }
  ~TempFile() {
    ::close(fd_);
    ::unlink(path_.c_str());
  }
  int fd() const { return fd_; }
  std::vector<uint8_t> contents() const {
    std::vector<uint8_t> out;
    ::lseek(fd_, 0, SEEK_SET);
    uint8_t buf[4096];
    ssize_t n;
    while ((n = ::read(fd_, buf, sizeof buf)) > 0) out.insert(out.end(), buf, buf + n);
    return out;
  }

 private:
  int fd_ = -1;
  std::string path_;
};

enum class ReaderKind { Stream, File, Manifest };
inline const char* reader_name(ReaderKind k) {
  return k == ReaderKind::Stream ? "stream" : k == ReaderKind::File ? "file" : "manifest";
}
inline constexpr ReaderKind kAllReaders[] = {ReaderKind::Stream, ReaderKind::File,
                                             ReaderKind::Manifest};

// Decodes `bytes` through one reader kind. The stream kinds get the first
// min(4, size) bytes as their re-served prefix and a budget of the size plus the 8 stamp
// bytes (or `budget` when given), like the loaders.
template <class T>
std::expected<T, RecordDecodeError> decode_with(ReaderKind kind, const std::vector<uint8_t>& bytes,
                                               std::optional<uint64_t> budget = std::nullopt) {
  const std::size_t split = std::min<std::size_t>(4, bytes.size());
  const std::span<const uint8_t> all(bytes);
  const uint64_t stream_budget = budget.value_or(bytes.size() + 8);
  switch (kind) {
    case ReaderKind::Stream: {
      auto r = RecordReader::over_stream(all.first(split), all.subspan(split), stream_budget);
      return decode_record<T>(r);
    }
    case ReaderKind::File: {
      TempFile f(bytes);
      ::lseek(f.fd(), static_cast<off_t>(split), SEEK_SET);
      auto r = RecordReader::over_file(all.first(split), f.fd(), stream_budget);
      return decode_record<T>(r);
    }
    case ReaderKind::Manifest: {
      auto r = RecordReader::over_manifest(all);
      auto v = decode_record<T>(r);
      if (!v) return v;
      if (auto end = r.finish_manifest(); !end) return std::unexpected(end.error());
      return v;
    }
  }
  return std::unexpected(RecordDecodeError::custom("unreachable"));
}

// Sets one byte of an encoding and expects every reader to refuse it with `message`.
template <class T>
void expect_byte_refused(const T& value, std::size_t offset, uint8_t byte, const char* message) {
  auto bytes = encode_to_vector(value);
  ASSERT_LT(offset, bytes.size());
  bytes[offset] = byte;
  for (ReaderKind kind : kAllReaders) {
    auto decoded = decode_with<T>(kind, bytes);
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error().message(), message);
  }
}

// Encodes, decodes through every reader, and checks the value re-encodes to the same bytes
// (byte comparison keeps NaN payloads honest).
template <class T>
void expect_round_trip(const T& value) {
  const auto bytes = encode_to_vector(value);
  for (ReaderKind kind : kAllReaders) {
    SCOPED_TRACE(reader_name(kind));
    auto decoded = decode_with<T>(kind, bytes);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().message();
    EXPECT_EQ(encode_to_vector(*decoded), bytes);
  }
}

// Every proper prefix fails: streams and files with the same error, manifests with the size
// limit; and a stream budget one short of the record fails with the size limit.
template <class T>
void expect_truncation_fails(const std::vector<uint8_t>& bytes) {
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    SCOPED_TRACE(n);
    const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    auto stream = decode_with<T>(ReaderKind::Stream, cut);
    auto file = decode_with<T>(ReaderKind::File, cut);
    auto manifest = decode_with<T>(ReaderKind::Manifest, cut);
    ASSERT_FALSE(stream.has_value());
    ASSERT_FALSE(file.has_value());
    ASSERT_FALSE(manifest.has_value());
    EXPECT_EQ(stream.error(), file.error());
    EXPECT_EQ(manifest.error().message(), "the size limit has been reached");
  }
  if (!bytes.empty()) {
    auto short_budget = decode_with<T>(ReaderKind::Stream, bytes, bytes.size() - 1);
    ASSERT_FALSE(short_budget.has_value());
    EXPECT_EQ(short_budget.error().message(), "the size limit has been reached");
  }
}

inline std::vector<uint8_t> hex(const std::string& text) {
  std::vector<uint8_t> out;
  int nibble = -1;
  for (char c : text) {
    int v;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    else continue;
    if (nibble < 0) {
      nibble = v;
    } else {
      out.push_back(static_cast<uint8_t>(nibble * 16 + v));
      nibble = -1;
    }
  }
  return out;
}

}  // namespace quoril::testing
