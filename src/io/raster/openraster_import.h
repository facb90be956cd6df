// OpenRaster files into a layered import: the file read an entry at a time (at most 4 GiB),
// the ZIP archive and its stack.xml read with their own budgets, the whole stack checked against the
// canvas, layer-count and pixel-memory limits before any layer pixel is allocated, and each
// layer image decoded and placed on a canvas-size layer. A layer whose image is missing or
// does not decode arrives empty, with a note; everything else that goes wrong ends the
// import with a text naming the limit or the fault.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "io/ora/openraster.h"
#include "io/raster/import_limits.h"
#include "io/raster/layered_import.h"

namespace quoril {

struct ContainerEntry;

// The file is read an entry at a time, never whole: the cap is what a plain ZIP archive can
// address (4 GiB), so a 1 GiB painting's own export opens again.
inline constexpr std::uint64_t kOpenRasterFileMax = 4'294'967'296;  // inclusive
inline constexpr std::size_t kOpenRasterLayersMax = 4'096;
inline constexpr std::uint64_t kOpenRasterPixelMemoryMax = 8'589'934'592;  // 8 GiB
// One layer's picture is at most the largest canvas, as our own export writes it, and its
// decode may take what any picture's decode takes: the picture and the decoder's working memory.
inline constexpr std::uint64_t kOpenRasterImageRgbaMax = kMaxImportRgbaBytes;
inline constexpr std::uint64_t kOpenRasterDecodeBudget = kCodecMemoryBudget;

// The pixel-memory budget is a parameter so that the fuzz target can keep its runs small.
struct OpenRasterBudget {
  std::uint64_t pixel_memory = kOpenRasterPixelMemoryMax;
};

struct OpenRasterLimits {
  std::uint64_t layer_bytes = 0;  // one canvas-size RGBA8 layer
  std::size_t layer_count = 0;
};

std::expected<OpenRasterLimits, std::string> check_openraster_limits(const OraStack& stack,
                                                                     const OpenRasterBudget& budget = {});

// The layers (bottom first) and folders of the stack, added to `out`, with the per-layer
// notes; `unknown_ops` collects composite-op names that name no blend mode, each once, in
// the order met. A picture only one layer names is spent as it decodes: its entry's bytes
// read as zero afterwards, so `entries` is not read again once this returns.
std::expected<void, std::string> import_openraster_tree(const std::vector<ContainerEntry>& entries,
                                                        const OraStack& stack, LayeredImport& out,
                                                        std::vector<std::string>& unknown_ops);

// The archive in memory to a layered import (notes: the mimetype note, the layers' notes,
// then the blend-mode note).
std::expected<LayeredImport, std::string> read_openraster_archive(std::span<const std::uint8_t> archive,
                                                                  const OpenRasterBudget& budget = {});
// The same read from the file an entry at a time: the stack, then only the pictures it names.
std::expected<LayeredImport, std::string> read_openraster_file(const std::filesystem::path& path);

}  // namespace quoril
