// Photoshop files into a layered import: the file read whole (at most 6 GiB), the PSD reader
// run over it, the pixels of an embedded RGB or grey profile converted to sRGB, and the
// reader's layers, folders, masks and notes handed over as the layered import takes them.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "io/psd/psd_reader.h"
#include "io/raster/layered_import.h"

namespace quoril {

inline constexpr std::uint64_t kPsdFileMax = 6'442'450'944;

// `file_bytes`, `layout`, `source` and `when` as read_psd_document takes them; the file's open
// keeps its layers within their bounds and spends the bytes it read for itself. With
// PsdPixels::Later a plain layer comes with `later_pixels` instead of its pixels, reading
// `file`, which `file_owner` keeps (it must outlive the import when given none).
std::expected<LayeredImport, std::string> read_psd_bytes(std::span<const std::uint8_t> file, std::uint64_t file_bytes = 0,
                                                         PsdLayout layout = PsdLayout::Canvas,
                                                         PsdSource source = PsdSource::Kept,
                                                         PsdPixels when = PsdPixels::Now,
                                                         std::shared_ptr<const void> file_owner = nullptr);
// An open that builds the layers as it goes (build_layered_document) reads with Later: each
// plain layer's channels are decoded only as its tiles are made, into one plane used again.
std::expected<LayeredImport, std::string> read_psd_file(const std::filesystem::path& path,
                                                        PsdPixels when = PsdPixels::Now);

// The picture a PSD's writer composited and stored after its layers (the merged image), as
// straight RGBA8 of the canvas in sRGB (through the file's embedded profile, as its layers
// are), to show while the layers are read. Read from the file's end
// alone, so it comes in a small part of the layers' time. None when the file has none to show:
// its writer says the merged data is not real or left it blank, its mode is not RGB or grey, the canvas passes
// kPsdLookPixelsMax, or anything in it does not add up (the open that follows says what). None
// too where the layers would open as another picture: the file keeps layer comps, or a layer
// or folder record is hidden or has effects (which the canvas draws its own way).
struct PsdMergedLook {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
};
inline constexpr std::uint64_t kPsdLookPixelsMax = std::uint64_t{8192} * 8192;
std::optional<PsdMergedLook> read_psd_merged_look(const std::filesystem::path& path);

}  // namespace quoril
