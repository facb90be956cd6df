/*
 * Appends a span in a fixed order: check the limit, secure the capacity, then resize and copy, so
 * each refusal returns before any byte is added.
 */
#include "records/capped_buffer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include <fmt/format.h>

namespace quoril {

std::expected<void, CappedWriteError> capped_write(CappedDocumentBuffer& buffer,
                                                   std::span<const std::uint8_t> data) {
  if (data.empty()) return {};
  std::uint64_t length = buffer.bytes.size();
  // Subtracting from limit avoids a sum that could wrap, and the first test keeps the subtraction
  // from going below zero. With limit 10 and 7 bytes held, 3 more pass and 4 fail.
  if (data.size() > buffer.limit || length > buffer.limit - data.size())
    return std::unexpected(CappedWriteError{
        fmt::format("document exceeds the {} MiB safety limit", buffer.limit / 1048576)});
  std::uint64_t new_length = length + data.size();
  if (buffer.bytes.capacity() < new_length) {
    std::uint64_t grown = std::max<std::uint64_t>(new_length, buffer.bytes.capacity() * 2);
    // With limit 100, capacity 60 and new_length 61, doubling asks for 120 and this brings it down
    // to 100.
    grown = std::max<std::uint64_t>(std::min(grown, buffer.limit), new_length);
    try {
      buffer.bytes.reserve(grown);
    } catch (const std::bad_alloc&) {
      // Doubling may be what did not fit, so the exact size gets a try.
      try {
        buffer.bytes.reserve(new_length);
      } catch (const std::bad_alloc&) {
        return std::unexpected(CappedWriteError{"not enough memory to encode document"});
      }
    } catch (const std::length_error&) {
      return std::unexpected(CappedWriteError{"not enough memory to encode document"});
    }
  }
  buffer.bytes.resize(new_length);
  std::memcpy(buffer.bytes.data() + length, data.data(), data.size());
  return {};
}

}  // namespace quoril
