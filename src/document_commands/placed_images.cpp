/*
 * Derives names and type codes for the image file embedded in a placed layer, hands that file out,
 * and swaps it for another. The name helpers work on text alone, and the export queries read the
 * document without changing it. The replacement is rendered into a buffer of its own and its undo
 * entry is recorded before the layer is written, so a refusal at any check leaves the old pixels
 * and the old file in place.
 */
#include "document_commands/placed_images.h"

#include <algorithm>
#include <numeric>

#include "common/image_quad.h"
#include "common/memory_guard.h"
#include "common/pixel_resize.h"
#include "common/unicode_text.h"
#include "common/utf8_lossy.h"
#include "document/canvas_raster.h"
#include "document_commands/command_support.h"
#include "document/tile_grid.h"
#include "edit/undo_history.h"
#include "edit/undo_snapshots.h"
#include "records/doc_restore_records.h"

namespace quoril {

using namespace command_support;

namespace {

std::string lossy(std::string_view text) {
  return utf8_lossy({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

// The last path component (after the last '/').
std::string_view last_component(std::string_view name) {
  // A backslash is not a separator here, and a name that ends in '/' gives an empty component.
  const auto slash = name.find_last_of('/');
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The extension of a file name: after the last '.', none for a leading dot only or "..".
std::optional<std::string_view> extension_of(std::string_view name) {
  const std::string_view base = last_component(name);
  if (base == "..") return std::nullopt;
  const auto dot = base.find_last_of('.');
  // A trailing dot counts as no extension: "photo." gives none, while ".png" gives "png" and
  // "a.tar.gz" gives "gz".
  if (dot == std::string_view::npos || dot + 1 == base.size()) return std::nullopt;
  return base.substr(dot + 1);
}

ImageQuad quad_of(const PlacedImageData& data) {
  ImageQuad q;
  for (std::size_t i = 0; i < 4; ++i) q[i] = {data.quad[2 * i], data.quad[2 * i + 1]};
  return q;
}

}  // namespace

std::string smart_object_source_name(std::string_view file_name) {
  const std::string decoded = lossy(file_name);
  // The trimmed view points into decoded, so that string has to stay alive until the result is
  // built.
  const std::string_view trimmed = trim_white_space(decoded);
  return trimmed.empty() ? std::string("smart-object-original") : std::string(trimmed);
}

std::string placed_original_extension(std::string_view display_name) {
  const auto ext = extension_of(display_name);
  return ext ? ascii_lower(*ext) : std::string("dat");
}

std::string replacement_file_name(std::string_view file_name) {
  const std::string_view base = last_component(file_name);
  // Decoding replaces invalid sequences, so any difference from the input means the name was not
  // valid UTF-8. A name such as "dir/" has an empty last component and takes the same fallback.
  if (base.empty() || lossy(base) != base) return "replacement";
  return std::string(base);
}

std::array<std::uint8_t, 4> placed_type_code(std::string_view file_name) {
  std::array<std::uint8_t, 4> code{' ', ' ', ' ', ' '};
  if (const auto ext = extension_of(file_name)) {
    const std::string lower = ascii_lower(*ext);
    // "jpeg" fills all four bytes, "png" keeps one trailing space, and a longer extension is cut:
    // "targa" gives "targ".
    for (std::size_t i = 0; i < std::min<std::size_t>(4, lower.size()); ++i) code[i] = static_cast<std::uint8_t>(lower[i]);
  }
  return code;
}

std::optional<PlacedOriginal> active_placed_original(const DocumentLayers& doc) {
  if (doc.layers.empty()) return std::nullopt;
  const Layer& layer = active_layer(doc);
  if (!layer.placed_image) return std::nullopt;
  PlacedOriginal out;
  out.layer_id = layer.id;
  out.display_name = smart_object_source_name(layer.placed_image->data.text_2);
  out.extension = placed_original_extension(out.display_name);
  return out;
}

std::optional<std::vector<std::uint8_t>> placed_original_bytes(const DocumentLayers& doc, std::uint64_t layer_id) {
  const auto at = layer_index_of(doc, layer_id);
  if (!at || !doc.layers[*at].placed_image) return std::nullopt;
  return doc.layers[*at].placed_image->data.embedded;
}

bool can_replace_placed_contents(const LayerCommandContext& ctx) {
  if (editor_slot_open(ctx) || !command_guard_passes(ctx)) return false;
  if (ctx.hooks.animation_mode && ctx.hooks.animation_mode()) return false;
  if (ctx.doc.layers.empty()) return false;
  const Layer& layer = active_layer(ctx.doc);
  return !layer.locked && layer.placed_image;
}

bool replace_placed_contents(LayerCommandContext& ctx, std::uint64_t layer_id, PlacedReplacement replacement) {
  constexpr std::string_view kFailed = "Contents could not be replaced";
  const auto at = layer_index_of(ctx.doc, layer_id);
  if (!at || !ctx.doc.layers[*at].placed_image || ctx.doc.layers[*at].locked) return false;
  // The buffer must hold exactly four bytes per pixel. Widening the width first keeps the product
  // from wrapping at 32 bits.
  if (replacement.rgba.size() != std::size_t{replacement.width} * replacement.height * 4) return false;
  const std::uint64_t canvas_bytes = std::uint64_t{ctx.width} * ctx.height * 4;
  // Room for two canvas-sized planes is asked for, because the render buffer is still held while
  // the tile grid is built from it. A 4000 x 3000 canvas takes 48,000,000 bytes, so the check asks
  // for 96,000,000.
  if (!allocation_may_succeed(canvas_bytes * 2)) {
    notice(ctx, kFailed, "There is not enough memory to render the new contents over the canvas.");
    return false;
  }
  PlacedImageData data = ctx.doc.layers[*at].placed_image->data;
  std::vector<std::uint8_t> canvas(canvas_bytes, 0);
  resample_image_into_quad(replacement.rgba, replacement.width, replacement.height, quad_of(data), canvas, ctx.width,
                           ctx.height);
  premultiply_linear_pixels(canvas);
  if (tile_store_fault(*ctx.tiles)) return false;
  TileGrid grid = grid_from_rgba(ctx.tiles, canvas, ctx.width, ctx.height);

  // Every cell is recorded, since the whole grid is swapped below, including cells the new image
  // leaves empty.
  std::vector<std::uint64_t> cells(ctx.doc.tile_count);
  std::iota(cells.begin(), cells.end(), std::uint64_t{0});
  const std::optional<std::uint32_t> frame =
      frame_count(ctx) >= 2 ? ctx.history.current_edit_frame : std::optional<std::uint32_t>{};
  // This has to run while the layer still holds the old tiles and the old record.
  auto recorded = push_placed_image_undo(ctx.history, *ctx.tiles, ctx.doc.layers[*at], cells, frame);
  if (!recorded) {
    notice(ctx, kFailed, recorded.error().message());
    return false;
  }
  if (!*recorded) return false;

  Layer& layer = ctx.doc.layers[*at];
  data.embedded = std::move(replacement.file);
  data.text_2 = replacement.file_name;
  data.flags = placed_type_code(replacement.file_name);
  // A new record is installed instead of editing the old one, so whoever still shares the old
  // pointer keeps seeing the old file.
  layer.placed_image = std::make_shared<const PlacedImage>(PlacedImage{std::move(data)});
  layer.tiles = std::move(grid);
  layer.occupancy = tile_occupancy(layer.tiles, ctx.doc.tiles_across);
  ++ctx.doc.revision;
  call(ctx.hooks.mark_layer_changed, layer_id);
  invalidate(ctx);
  status(ctx, "Contents replaced", replacement.file_name, 0);
  return true;
}

}  // namespace quoril
