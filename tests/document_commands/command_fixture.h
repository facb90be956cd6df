// A small open document for the command tests: a tile store without a device, the undo
// history, hooks that composite with the CPU reference compositor and collect notices, undo
// and redo that keep the canvas size in step, the model's invariants, and the document's
// saved form for byte comparisons.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "canvas/cpu/reference_composite.h"
#include "document/canvas_raster.h"
#include "document_commands/layer_commands.h"
#include "document/document.h"
#include "edit/undo_history.h"
#include "edit/undo_steps.h"
#include "io/native/save/save_document.h"
#include "io/native/save/save_model.h"
#include "io/native/save/save_native.h"

namespace quoril::testing {

// The callbacks set up in the constructor capture this, so a copy of the fixture would still write
// its notices into the original. Tests keep it as a local object and pass its ctx to the commands.
struct CommandFixture {
  std::shared_ptr<TileStore> store = make_tile_store(nullptr, 8);
  DocumentLayers doc;
  UndoHistory history;
  LayerCommandHooks hooks;
  std::vector<std::string> notices;
  std::vector<std::string> statuses;
  float dpi = 72.0f;
  // Declared after doc, history, store and hooks because it is built from them. Commands see later
  // changes to doc and hooks through it, which lets a test swap a hook halfway.
  LayerCommandContext ctx{doc, history, store, hooks};

  explicit CommandFixture(std::uint32_t w = 300, std::uint32_t h = 200) {
    // Assigning into doc keeps the object that ctx was bound to. The canvas size lives in ctx, so
    // it has to be set to the same width and height the document was built with.
    doc = build_new_document(store, w, h, std::nullopt);
    ctx.width = w;
    ctx.height = h;
    hooks.show_notice = [this](std::string_view t, std::string_view b) {
      notices.push_back(std::string(t) + ": " + std::string(b));
    };
    // An empty detail leaves the title alone, without the colon. Notices keep the separator
    // whatever their body is.
    hooks.show_status = [this](std::string_view t, std::string_view d, std::uint8_t) {
      statuses.push_back(std::string(t) + (d.empty() ? "" : ": " + std::string(d)));
    };
    // The size is read from ctx at the time of the call, not from the constructor arguments, so
    // compositing follows a canvas whose size has changed.
    hooks.composite_layers = [this](const DocumentLayers& d) -> std::expected<std::vector<std::uint8_t>, std::string> {
      auto px = reference_composite({&d, ctx.width, ctx.height, nullptr, nullptr, 0});
      if (!px) return std::unexpected(px.error().message());
      return std::move(*px);
    };
  }

  std::uint32_t width() const { return ctx.width; }
  std::uint32_t height() const { return ctx.height; }

  // Fills a rectangle of the layer with one premultiplied pixel value.
  void paint(std::uint64_t index, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1,
             std::array<std::uint8_t, 4> px) {
    // The whole layer is read into a flat row-major buffer, changed there and cut into tiles
    // again. The right and bottom edges are exclusive and clipped to the canvas: 10 to 40 covers
    // 30 pixels. No undo entry is made, and index must name an existing layer.
    auto buf = read_grid_pixels(store, doc.layers[index].tiles, width(), height()).value();
    for (std::uint32_t y = y0; y < std::min(y1, height()); ++y)
      for (std::uint32_t x = x0; x < std::min(x1, width()); ++x)
        std::copy(px.begin(), px.end(), buf.begin() + (std::size_t{y} * width() + x) * 4);
    Layer& l = doc.layers[index];
    l.tiles = grid_from_rgba(store, buf, width(), height());
    // Occupancy is derived from the tiles, so it is recomputed whenever they are replaced;
    // otherwise broken_invariant reports drift.
    l.occupancy = tile_occupancy(l.tiles, doc.tiles_across);
  }

  std::vector<std::uint8_t> pixels(std::uint64_t index) {
    return read_grid_pixels(store, doc.layers[index].tiles, width(), height()).value();
  }
  std::vector<std::uint8_t> composite() {
    return reference_composite({&doc, width(), height(), nullptr, nullptr, 0}).value();
  }

  ViewAids* aids = nullptr;  // the drawing aids the undo steps move, when a test has them
  std::vector<VStrokeSet>* recorded_strokes = nullptr;  // and the recorded brush strokes

  // Runs one undo or redo with the current canvas size as input. The timeline is a fresh local
  // record, so nothing a step does to it survives the call.
  bool step(bool undo) {
    SharedRecord<Timeline> timeline;
    UndoStepInputs in{doc, timeline, store, width(), height(), dpi, nullptr, nullptr, aids, recorded_strokes};
    auto out = undo ? undo_last_entry(history, in) : redo_last_entry(history, in);
    // An entry that changes the view reports the new size and resolution instead of writing them
    // to ctx. Without this copy, width() and height() would no longer fit the tile grid.
    if (auto* v = std::get_if<UndoViewOutcome>(&out)) {
      ctx.width = v->width;
      ctx.height = v->height;
      dpi = v->resolution;
    }
    // False means that the history had nothing to step through; every other outcome counts as a
    // step.
    return !std::holds_alternative<UndoNothing>(out);
  }
  bool undo() { return step(true); }
  bool redo() { return step(false); }

  // The document's saved form (single record stream), history left out.
  std::vector<std::uint8_t> saved_bytes() {
    // An empty history stands in for the real one, so the bytes before an edit and after its undo
    // can match although the redo stack differs. A failed save marks the test as failed and
    // returns no bytes.
    UndoHistory no_history;
    SaveModelInputs in;
    in.history = &no_history;
    in.store = store;
    in.document = &doc;
    in.width = width();
    in.height = height();
    in.resolution = dpi;
    auto model = build_container_model(std::move(in));
    EXPECT_TRUE(model) << (model ? "" : save_model_error_text(model.error()));
    if (!model) return {};
    auto bytes = save_body_bytes(record_stream_body(convert_to_versioned_record(std::move(*model))));
    EXPECT_TRUE(bytes) << (bytes ? "" : bytes.error());
    return bytes ? std::move(*bytes) : std::vector<std::uint8_t>{};
  }

  // The model's rules; an empty string when they all hold.
  std::string broken_invariant() const {
    // Returns the first rule that fails. The emptiness checks come first because later ones call
    // back() on the selection.
    const auto& d = doc;
    if (d.layers.empty()) return "no layers";
    if (d.active_layer >= d.layers.size()) return "active index out of range";
    if (d.selected_layers.empty()) return "empty selection";
    // is_sorted accepts equal neighbours such as {1, 1}, so adjacent_find looks for those. Once
    // the order holds, the last index is the largest and one bound check covers the selection.
    if (!std::is_sorted(d.selected_layers.begin(), d.selected_layers.end()) ||
        std::adjacent_find(d.selected_layers.begin(), d.selected_layers.end()) != d.selected_layers.end())
      return "selection not ascending and unique";
    if (d.selected_layers.back() >= d.layers.size()) return "selection out of range";
    // Both id sets are completed before any link is checked, since a clone or a folder may refer
    // to an item that comes later in its list.
    std::set<std::uint64_t> ids, folder_ids;
    for (const auto& l : d.layers)
      if (!ids.insert(l.id).second) return "duplicate layer id";
    for (const auto& f : d.folders)
      if (!folder_ids.insert(f.id).second) return "duplicate folder id";
    for (const auto& l : d.layers) {
      if (l.id >= d.next_layer_id) return "layer id not below the next id";
      if (l.folder && !folder_ids.contains(*l.folder)) return "dangling layer folder link";
      if (l.tiles.size() != d.tile_count) return "layer grid not sized to the canvas";
      if (l.mask && l.mask->tiles.size() != d.tile_count) return "mask not sized to the canvas";
      if (l.occupancy != tile_occupancy(l.tiles, d.tiles_across)) return "occupancy drift";
      if (l.clone_source && !ids.contains(l.clone_source->source_id)) return "clone link to a missing layer";
    }
    for (const auto& f : d.folders)
      if (f.parent && !folder_ids.contains(*f.parent)) return "dangling folder parent";
    for (const auto& [id, m] : d.folder_masks) {
      if (!folder_ids.contains(id)) return "folder mask of a missing folder";
      if (m.tiles.size() != d.tile_count) return "folder mask not sized to the canvas";
    }
    for (const auto& f : d.folders)
      if (!folder_run(d, f.id).contiguous()) return "folder run split";
    // The column count is compared as well as the total, because grids of 2 by 3 and 3 by 2 both
    // have 6 tiles.
    GridSize g = grid_size_for_canvas(width(), height());
    if (g.tile_count != d.tile_count || g.tiles_across != d.tiles_across) return "grid differs from the canvas";
    return {};
  }
};

}  // namespace quoril::testing
