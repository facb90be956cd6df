// libtiff over memory, for reading an encoded TIFF and for writing one: the client
// procedures, per-handle error capture (no global handlers) and a single-allocation cap.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quoril {

struct TiffMemory {
  std::span<const std::uint8_t> input;  // reading
  std::vector<std::uint8_t> output;     // writing
  toff_t pos = 0;
  std::string message;  // the first error libtiff reported
  // Set: the file behind this descriptor is read or written in place of `input` and `output`
  // (at its own offsets, the descriptor's position untouched), so a large TIFF is never held
  // in memory; `file_size` is how far it reaches.
  int fd = -1;
  std::uint64_t file_size = 0;
};

// Opens `memory` in the given mode ("r" reads `input`, "wl" writes little-endian into
// `output`); null with `memory.message` set on failure. `max_alloc` caps each allocation.
TIFF* open_tiff_memory(TiffMemory& memory, const char* mode, std::uint64_t max_alloc);
// The same over the file behind `fd` (kept open by the caller): reading takes only the parts
// libtiff asks for, writing starts an empty file.
TIFF* open_tiff_file(TiffMemory& memory, int fd, const char* mode, std::uint64_t max_alloc);

}  // namespace quoril
