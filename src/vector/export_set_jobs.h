// The jobs of an export-set run, made on the main thread before anything is written: each
// set's region on the canvas, its output size at its scale within the pixel limits, the
// payload the worker writes (a crop of the composite, SVG text, or SVG text drawn as a PNG),
// the file name it gets and the run's payload budget. Preparation is all or nothing: the
// first set that cannot be prepared ends the run with the text the user is shown.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "records/doc_extension_records.h"

namespace quoril {

inline constexpr std::uint32_t kExportSideMax = 16384;
inline constexpr std::uint64_t kExportAreaMax = 16777216;
inline constexpr std::uint64_t kExportRunBytesMax = 268435456;
inline constexpr std::size_t kExportNameChars = 80;

// A crop of the composite: straight RGBA8 rows of the source size, written as a PNG of the
// output size. With `crop`, the rows are made on the worker (the composite drawn there from
// copies of the layers) and `rgba` starts empty.
struct ExportPixelsPayload {
  std::vector<std::uint8_t> rgba;
  std::uint32_t out_width = 0, out_height = 0;
  std::uint32_t source_width = 0, source_height = 0;
  std::function<std::expected<std::vector<std::uint8_t>, std::string>()> crop;
};
// A complete SVG document written as the file.
struct ExportSvgPayload {
  std::string text;
  std::uint32_t out_width = 0, out_height = 0;
};
// The same document drawn as a PNG of the output size. `draw` gives the straight RGBA8 pixels
// of the output size from the objects the text was written from; it owns copies of them and
// never touches the document.
struct ExportSvgToPngPayload {
  std::string text;
  std::uint32_t out_width = 0, out_height = 0;
  std::function<std::expected<std::vector<std::uint8_t>, std::string>()> draw;
};

// A file made whole by `write` (a PDF's pages): it owns copies of what it draws and never
// touches the document; `held` is the bytes those copies take while the worker runs.
struct ExportWrittenPayload {
  std::uint64_t held = 0;
  std::function<std::expected<std::vector<std::uint8_t>, std::string>()> write;
};

// What the worker turns into one file's bytes.
struct ExportSetPayload {
  using Pixels = ExportPixelsPayload;
  using Svg = ExportSvgPayload;
  using SvgToPng = ExportSvgToPngPayload;
  using Written = ExportWrittenPayload;
  std::variant<Pixels, Svg, SvgToPng, Written> value;
};

// A set's file name extension: "png", "svg" or "pdf".
std::string_view export_set_extension(std::uint32_t format);

struct ExportSetJob {
  std::string file_name;
  ExportSetPayload payload;
};

// One set's place on the canvas before its payload is made.
struct ExportSetPlan {
  std::array<float, 4> region{};  // x0, y0, x1, y1 in canvas pixels
  bool svg_route = false;         // SVG files and object sets are written from the vector tree
  // The snapshot route's (and a PDF page's) whole pixels (left, top, width, height) and
  // output size.
  std::array<std::uint32_t, 4> source{};
  std::uint32_t out_width = 0, out_height = 0;
};

// "{name}-{id}.{png|svg|pdf}": the first 80 characters of the name, each one that is not '-', an
// ASCII digit or letter written as '_'; "asset" for an empty name.
std::string export_file_name(const ExportSet& set);

// The region, scale and route checks of one set against a canvas of `width` x `height`, and
// for the snapshot route its crop and output size.
std::expected<ExportSetPlan, std::string> plan_export_set(const ExportSet& set, std::span<const Artboard> artboards,
                                                          std::uint32_t width, std::uint32_t height);

// The snapshot's rows out of the composite (`canvas_width` pixels a row); "Canvas pixels
// changed during export." when a row would end past the composite's bytes.
std::expected<std::vector<std::uint8_t>, std::string> crop_export_snapshot(std::span<const std::uint8_t> composite,
                                                                           std::uint32_t canvas_width,
                                                                           const std::array<std::uint32_t, 4>& source);

// Takes a payload's bytes from the run's remaining budget, or refuses the run.
std::expected<void, std::string> charge_export_budget(std::uint64_t& remaining, std::uint64_t bytes);
// The bytes a payload holds while the worker runs: the pixels or the text.
std::uint64_t export_payload_bytes(const ExportSetPayload& payload);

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
