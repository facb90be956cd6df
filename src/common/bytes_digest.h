// A 64-bit digest that tells changed data from the same data (a frame's draw lists, a font
// file baked before), not a checksum against anyone who means harm. Bytes are mixed a 64-bit
// word at a time in four independent lanes: one chain of multiplies was a tenth of a busy
// window's frame, on the draw lists it digests every frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace quoril {

class BytesDigest {
 public:
  void word(std::uint64_t w) { h_ = mix(h_, w); }

  void bytes(const void* data, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    std::uint64_t a = h_, b = h_ + kLaneSeed, c = h_ + 2 * kLaneSeed, d = h_ + 3 * kLaneSeed;
    std::size_t i = 0;
    for (; i + 32 <= size; i += 32) {
      a = mix(a, load(p + i));
      b = mix(b, load(p + i + 8));
      c = mix(c, load(p + i + 16));
      d = mix(d, load(p + i + 24));
    }
    for (; i + 8 <= size; i += 8) a = mix(a, load(p + i));
    std::uint64_t tail = 0;
    if (size > i) std::memcpy(&tail, p + i, size - i);  // an empty list may have no buffer at all
    h_ = mix(mix(mix(mix(mix(mix(h_, a), b), c), d), tail), size);
  }

  template <class T>
  void value(const T& v) {
    bytes(&v, sizeof(v));
  }

  std::uint64_t digest() const { return h_; }

 private:
  static constexpr std::uint64_t kLaneSeed = 0x13198A2E03707344ull;
  static std::uint64_t mix(std::uint64_t h, std::uint64_t w) {
    h = (h ^ w) * 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 29);
  }
  static std::uint64_t load(const unsigned char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
  }
  std::uint64_t h_ = 0x243F6A8885A308D3ull;
};

}  // namespace quoril
