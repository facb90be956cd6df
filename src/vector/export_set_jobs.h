// The planning of an export-set run before anything is written: each set's region on the
// canvas, its output size at its scale within the pixel limits, the file name it gets and
// the run's payload budget. Planning is all or nothing: the first set that cannot be planned
// ends the run with the text the user is shown.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "io/records/doc_extension_records.h"

namespace quoril {

inline constexpr std::uint32_t kExportSideMax = 16384;
inline constexpr std::uint64_t kExportAreaMax = 16777216;
inline constexpr std::uint64_t kExportRunBytesMax = 268435456;
inline constexpr std::size_t kExportNameChars = 80;

// Whole canvas pixels a snapshot copies (left, top, width, height) and the size it is
// written at.
struct SnapshotPlan {
  std::array<std::uint32_t, 4> source{};
  std::uint32_t out_width = 0, out_height = 0;
};

struct ExportSetPlan {
  std::string file_name;
  std::array<float, 4> region{};  // x0, y0, x1, y1 in canvas pixels
  bool svg_route = false;         // SVG files and object sets are drawn from the vector tree
  SnapshotPlan snapshot;          // the snapshot route's crop and size
  std::uint32_t out_width = 0, out_height = 0;
};

// "{name}-{id}.{png|svg}": the first 80 characters of the name, each one that is not '-', an
// ASCII digit or letter written as '_'; "asset" for an empty name.
std::string export_file_name(const ExportSet& set);

// Plans the sets in order against a canvas of `width` x `height`. Object sets are planned for
// the SVG route with their region left to the caller (it needs the object bounds); their
// budget share is charged when the caller knows the text size.
std::expected<std::vector<ExportSetPlan>, std::string> plan_export_sets(std::span<const ExportSet> sets,
                                                                        std::span<const Artboard> artboards,
                                                                        std::uint32_t width, std::uint32_t height);

// The SVG text of the whole canvas (`width` x `height`) made to show `region` at the output
// size: the root's first canvas size attributes get the output size and the region as its
// view box. "The SVG viewport could not be set. No output was published." when the text has
// no such attributes.
std::expected<std::string, std::string> set_svg_viewport(std::string svg, std::uint32_t width, std::uint32_t height,
                                                         const std::array<float, 4>& region, std::uint32_t out_width,
                                                         std::uint32_t out_height);

// The output size of a region at a scale, within the limits.
std::expected<std::array<std::uint32_t, 2>, std::string> export_output_size(float w, float h, float scale);

}  // namespace quoril
