// The colour layer solver: a colour layer's pixels are solved from its Colorize hints over a
// line-art layer. Each hint's colour floods outward from its stroke through the least inked
// pixels first (a seeded watershed over an 8-bit ink map with 256 level queues), so the
// border between two colours settles on the line between them. The result is flat, opaque
// colour; a solve makes no undo step (the pixels are derived from the hints and the lines).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "document/layers.h"
#include "records/doc_extension_records.h"

namespace quoril {

struct UndoHistory;

// The solver's reading of a stored link: `walls` is the stored mode, the wall threshold the
// stored option byte (64 when absent), and the line threshold the one every colour layer is
// made with (the stored form keeps no second byte).
struct ColorizeSettings {
  std::optional<float> drop_leaks;
  bool walls = true;
  std::uint8_t wall_threshold = 64;
  std::uint8_t line_threshold = 16;
};
ColorizeSettings colorize_settings_of(const ColorizeLayerData& link);

// Larger canvases are refused (8 bytes a pixel of temporary memory).
inline constexpr std::uint64_t kColorizeMaxPixels = 536870912;
inline constexpr std::size_t kColorizeSolvedHints = 65534;

// How strongly a straight-colour pixel is inked: 0 open paper, 255 opaque black.
std::uint8_t ink_of(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a);

// What a solve on a worker shares with the window: `reached` hears how far it got, in
// thousandths, and `stop`, set by the window, gives it up. A stopped solve answers nothing, so
// no part of it is ever installed.
struct ColorizeSolveWatch {
  const std::atomic<bool>* stop = nullptr;
  std::function<void(std::uint32_t thousandths)> reached;
  bool stopped() const { return stop && stop->load(std::memory_order_relaxed); }
  void reach(std::uint32_t thousandths) const {
    if (reached) reached(thousandths);
  }
};

// The solved colours (straight RGBA8, alpha 0 or 255) of a width x height canvas from the
// line art as straight RGBA8. Empty when the line image does not match the canvas or the
// watch stopped the solve.
std::vector<std::uint8_t> solve_colorize_pixels(std::span<const std::uint8_t> line_straight, std::uint32_t width,
                                                std::uint32_t height, std::span<const ColorizeHintData> hints,
                                                const ColorizeSettings& settings, const ColorizeSolveWatch& watch = {});

struct ColorizeSolveContext {
  DocumentLayers& doc;
  UndoHistory* history = nullptr;  // marked changed when a link is removed
  std::shared_ptr<TileStore> store;
  std::uint32_t width = 0, height = 0;
  std::function<void(std::string_view title, std::string_view detail, std::uint8_t level)> show_status;
};

enum class ColorizeSolve : std::uint8_t {
  Unchanged,  // no such colour layer, or refused for memory
  Replaced,   // the layer's tiles hold the new solve
  Unlinked,   // the line layer is gone: the link was removed
  ReadFault,  // the line layer could not be read: solve again later
};
ColorizeSolve solve_colorize_layer(ColorizeSolveContext& ctx, std::uint64_t layer_id);

// The same solve in three steps, so the middle one can run on a worker while the layer shows
// its last colours: what the solve reads, taken on the main thread (the line layer's tiles and
// their packed form, the link); the solve itself, on any thread; and the install, which takes
// the colours only while the link and the line layer's tiles are still the ones read (a
// changed one queues a new solve anyway).
struct ColorizeSolveInput {
  std::uint64_t layer_id = 0;
  SharedRecord<ColorizeLink> link;
  TileGrid line_tiles;
  std::vector<SharedBytes> line_blobs;
  std::shared_ptr<TileStore> store;
  std::uint32_t width = 0, height = 0;
};
// Replaced: `out` holds the input; any other answer is the solve's outcome as above.
ColorizeSolve prepare_colorize_solve(ColorizeSolveContext& ctx, std::uint64_t layer_id, ColorizeSolveInput& out);
// The solved colour layer's tiles; none when the line image does not match the canvas or the
// watch stopped the solve.
std::optional<TileGrid> run_colorize_solve(const ColorizeSolveInput& in, const ColorizeSolveWatch& watch = {});
// True when the colours were taken.
bool install_colorize_solve(DocumentLayers& doc, const ColorizeSolveInput& in, TileGrid solved);

// The document changed without an undo step (a derived link was dropped): the change
// counter rises, merge windows close and the saved state counts as lost; redo stays.
void mark_history_changed_without_step(UndoHistory& history);

}  // namespace quoril
