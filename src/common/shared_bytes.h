// An immutable byte buffer that copies share instead of duplicating.
//
// A tile's packed bytes are read by the save model, the undo history and the compositor's
// uploads while the tile lives on; copying a 1 GiB document's tiles for every save doubled
// the memory a save needs. Copies of a `SharedBytes` share one buffer, which is never changed
// while shared: only a sole owner may write into it (`reuse_storage`), so a copy taken under
// a tile's lock stays valid after the lock is released.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace quoril {

class SharedBytes {
 public:
  SharedBytes() = default;
  SharedBytes(std::vector<std::uint8_t>&& bytes)  // takes the bytes over, no copy
      : bytes_(std::make_shared<std::vector<std::uint8_t>>(std::move(bytes))) {}
  SharedBytes(const std::vector<std::uint8_t>& bytes)  // one copy, then shared
      : bytes_(std::make_shared<std::vector<std::uint8_t>>(bytes)) {}

  const std::vector<std::uint8_t>& bytes() const { return bytes_ ? *bytes_ : empty_bytes(); }
  operator const std::vector<std::uint8_t>&() const { return bytes(); }
  operator std::span<const std::uint8_t>() const { return bytes(); }  

  const std::uint8_t* data() const { return bytes().data(); }
  std::size_t size() const { return bytes().size(); }
  bool empty() const { return bytes().empty(); }
  auto begin() const { return bytes().begin(); }
  auto end() const { return bytes().end(); }
  std::uint8_t operator[](std::size_t i) const { return bytes()[i]; }

  // Storage to write new bytes into: the buffer itself when nobody else holds it (its old
  // contents are left for the writer to overwrite), otherwise a fresh empty one.
  std::vector<std::uint8_t>& reuse_storage() {
    if (bytes_ && bytes_.use_count() == 1) {
      // Pairs with the release in the last other owner's drop, so its reads are done.
      std::atomic_thread_fence(std::memory_order_acquire);
      return *bytes_;
    }
    bytes_ = std::make_shared<std::vector<std::uint8_t>>();
    return *bytes_;
  }

  // The bytes as a vector of their own: moved out when nobody else holds them.
  std::vector<std::uint8_t> take() && {
    if (!bytes_) return {};
    if (bytes_.use_count() == 1) {
      std::atomic_thread_fence(std::memory_order_acquire);
      auto out = std::move(*bytes_);
      bytes_.reset();
      return out;
    }
    auto out = *bytes_;
    bytes_.reset();
    return out;
  }

  friend bool operator==(const SharedBytes& a, const SharedBytes& b) {
    return a.bytes_ == b.bytes_ || a.bytes() == b.bytes();
  }
  friend bool operator==(const SharedBytes& a, const std::vector<std::uint8_t>& b) { return a.bytes() == b; }

 private:
  static const std::vector<std::uint8_t>& empty_bytes() {
    static const std::vector<std::uint8_t> none;
    return none;
  }
  std::shared_ptr<std::vector<std::uint8_t>> bytes_;
};

}  // namespace quoril
