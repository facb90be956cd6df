// Written by scripts/system_library_calls.py from the installed headers: each function
// looks its real one up in the library on its first call (system_library.h).

#include "common/system_libraries/system_library.h"

#include <lzma.h>

extern "C" {

lzma_ret lzma_code(lzma_stream * a0, lzma_action a1) {
  static const auto real = reinterpret_cast<decltype(&lzma_code)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Lzma, "lzma_code"));
  return real(a0, a1);
}

uint32_t lzma_crc32(const uint8_t * a0, size_t a1, uint32_t a2) {
  static const auto real = reinterpret_cast<decltype(&lzma_crc32)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Lzma, "lzma_crc32"));
  return real(a0, a1, a2);
}

lzma_ret lzma_easy_buffer_encode(uint32_t a0, lzma_check a1, const lzma_allocator * a2, const uint8_t * a3, size_t a4, uint8_t * a5, size_t * a6, size_t a7) {
  static const auto real = reinterpret_cast<decltype(&lzma_easy_buffer_encode)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Lzma, "lzma_easy_buffer_encode"));
  return real(a0, a1, a2, a3, a4, a5, a6, a7);
}

void lzma_end(lzma_stream * a0) {
  static const auto real = reinterpret_cast<decltype(&lzma_end)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Lzma, "lzma_end"));
  return real(a0);
}

size_t lzma_stream_buffer_bound(size_t a0) {
  static const auto real = reinterpret_cast<decltype(&lzma_stream_buffer_bound)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Lzma, "lzma_stream_buffer_bound"));
  return real(a0);
}

lzma_ret lzma_stream_decoder(lzma_stream * a0, uint64_t a1, uint32_t a2) {
  static const auto real = reinterpret_cast<decltype(&lzma_stream_decoder)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Lzma, "lzma_stream_decoder"));
  return real(a0, a1, a2);
}

}  // extern "C"
