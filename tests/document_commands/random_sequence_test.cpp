// Long random mixes of the layer, mask and canvas commands with undo and redo on small
// documents: after every step the model's rules hold, and undoing everything gives back the
// starting document byte for byte through its saved form.
#include <random>

#include "document_commands/canvas_resize.h"
#include "document_commands/clone_commands.h"
#include "document_commands/fill_layers.h"
#include "document_commands/linked_layers.h"
#include "document_commands/mask_commands.h"
#include "document_commands/rasterize_layer.h"
#include "document_commands/structure_commands.h"
#include "document_commands/command_fixture.h"

namespace quoril {
namespace {

using testing::CommandFixture;

// Drives the commands at random: run_command draws one, step_history undoes or redoes, resolve
// refreshes linked layers and stale_clone compares them pixel by pixel. The draws go through rng,
// so a seed repeats its run in the same build; the standard leaves the distribution's results and
// the order of call arguments to the implementation.
struct RandomDoc : CommandFixture {
  DocumentCanvas canvas;
  SharedRecord<Timeline> timeline;
  CanvasResizeHooks resize_hooks;
  CanvasResizeContext rctx{ctx, canvas, timeline, resize_hooks};
  LinkedLayers linked;
  std::mt19937 rng;

  explicit RandomDoc(unsigned seed) : CommandFixture(40, 30), rng(seed) {
    canvas = {40, 30, 72};
    paint(0, 0, 0, 40, 30, {230, 220, 200, 255});
    // Layer k gets a 20 by 15 rectangle shifted by (4k, 3k): layer 1 covers (4, 3) to (24, 18),
    // layer 3 covers (12, 9) to (32, 24). They overlap at alpha 200, so merging them has real
    // blending to do.
    for (std::uint8_t k = 1; k <= 3; ++k) {
      add_raster_layer(doc, doc.layers.size());
      paint(k, 4 * k, 3 * k, 20 + 4 * k, 15 + 3 * k, {static_cast<std::uint8_t>(60 * k), 40, 90, 200});
    }
    select_single_layer(doc, 0);
    std::vector<std::uint8_t> sel(40 * 30, 0);
    for (std::size_t i = 0; i < sel.size(); i += 3) sel[i] = 255;
    // The lambda owns the plane, since the local vector ends with the constructor. It answers with
    // no selection once the canvas has another pixel count. Only the count is compared, so a 30 by
    // 40 canvas, also 1200 pixels, still gets one.
    hooks.selection_plane = [sel = std::move(sel), this]() -> std::optional<std::vector<std::uint8_t>> {
      if (sel.size() != std::size_t{width()} * height()) return std::nullopt;
      return sel;
    };
    hooks.resolve_colorize_layers = [this] { resolve(); };
    hooks.drop_pending_layer_work = [this](std::uint64_t id) { drop_linked_work(linked, id); };
  }

  // The linked state lives in the fixture and carries over from call to call, because the refresh
  // finds changes against what it saw before.
  void resolve() {
    LinkedRefreshContext c{doc, &history, store, width(), height(), false, {}, {}};
    resolve_linked_layers(linked, c);
  }

  // Every clone shows its source moved by its offset; empty when they all do.
  std::string stale_clone() {
    for (std::uint64_t k = 0; k < doc.layers.size(); ++k) {
      const Layer& l = doc.layers[k];
      if (!l.clone_source) continue;
      // The index is dereferenced unchecked, so a clone whose source is gone must already be
      // unlinked; the test calls resolve first.
      auto src = pixels(*layer_index_of(doc, l.clone_source->source_id));
      auto got = pixels(k);
      const std::int64_t w = width(), h = height();
      for (std::int64_t y = 0; y < h; ++y)
        for (std::int64_t x = 0; x < w; ++x) {
          // With offset (5, 3), target (5, 3) reads source (0, 0), while target (4, 3) gives sx =
          // -1 and must be clear. Signed values keep that -1 from wrapping.
          const std::int64_t sx = x - l.clone_source->offset_x, sy = y - l.clone_source->offset_y;
          for (int c = 0; c < 4; ++c) {
            const std::uint8_t want = sx >= 0 && sy >= 0 && sx < w && sy < h ? src[(sy * w + sx) * 4 + c] : 0;
            if (got[(y * w + x) * 4 + c] != want) return l.name + " differs from its source";
          }
        }
    }
    return {};
  }

  // Draws from 0 to n - 1. Zero is handled apart because n - 1 would wrap to the largest 64-bit
  // value.
  std::uint64_t pick(std::uint64_t n) { return n == 0 ? 0 : std::uniform_int_distribution<std::uint64_t>(0, n - 1)(rng); }
  std::uint64_t any_layer_id() { return doc.layers[pick(doc.layers.size())].id; }
  std::optional<std::uint64_t> any_folder() {
    if (doc.folders.empty()) return std::nullopt;
    return doc.folders[pick(doc.folders.size())].id;
  }

  // Selects a random layer, then draws one of 27 slots: 0 to 25, and the default for 26. Delete
  // holds two of them. The returned name is the one drawn, for the failure message, even when
  // there was no folder to act on or a further draw skipped the command.
  std::string run_command() {
    select_single_layer(doc, pick(doc.layers.size()));
    switch (pick(27)) {
      case 0: new_layer_command(ctx); return "new";
      case 1: duplicate_layer(ctx); return "duplicate";
      case 2: case 3: delete_active_layer(ctx); return "delete";
      case 4: merge_down(ctx); return "merge down";
      case 5:
        if (pick(3) == 0) merge_visible(ctx);
        return "merge visible";
      case 6: {
        std::uint64_t extra = pick(doc.layers.size());
        if (extra != doc.active_layer) toggle_layer_selection(doc, extra);
        group_selected_layers(ctx);
        return "group";
      }
      case 7:
        if (auto f = any_folder()) move_layer_to_folder(ctx, any_layer_id(), pick(2) == 0, *f);
        return "move to folder";
      case 8: reorder_layer(ctx, any_layer_id(), any_layer_id(), static_cast<std::uint8_t>(pick(2))); return "reorder";
      case 9:
        if (auto f = any_folder()) move_folder(ctx, *f, false, 0, any_layer_id(), static_cast<std::uint8_t>(pick(2)));
        return "move folder";
      case 10: dissolve_active_folder(ctx); return "dissolve";
      case 11:
        if (auto f = any_folder()) delete_folder(ctx, *f);
        return "delete folder";
      case 12: add_blank_layer_mask(ctx); return "add mask";
      case 13: add_mask_from_selection(ctx, pick(2) == 0); return "mask selection";
      case 14: toggle_layer_mask(ctx); return "toggle mask";
      case 15: delete_active_layer_mask(ctx); return "delete mask";
      case 16: bake_layer_mask(ctx); return "apply mask";
      case 17:
        if (auto f = any_folder()) {
          if (pick(2) == 0) add_folder_mask(ctx, *f); else toggle_folder_mask(ctx, *f);
        }
        return "folder mask";
      case 18:
        if (auto f = any_folder()) delete_folder_mask(ctx, *f);
        return "delete folder mask";
      case 19: {
        // Sides run from 20 to 69, so one axis can grow while the other shrinks; the anchor is 0,
        // 0.5 or 1 on each.
        auto w = static_cast<std::uint32_t>(20 + pick(50)), h = static_cast<std::uint32_t>(20 + pick(50));
        resize_canvas_anchored(rctx, {w, h, canvas.dpi}, 0.5f * static_cast<float>(pick(3)), 0.5f * static_cast<float>(pick(3)));
        return "canvas size";
      }
      case 20: reorient_canvas(rctx, static_cast<std::uint8_t>(pick(5))); return "reorient";
      case 21: create_clone_layer(ctx); return "clone";
      case 22:
        if (pick(2) == 0) {
          set_clone_offset(ctx, pack_clone_offset(static_cast<std::int32_t>(pick(41)) - 20, 3));
        } else {
          break_clone_link(ctx, active_layer(doc).id);
        }
        return "clone link";
      case 23: rasterize_layer(ctx, {}); return "rasterize";
      case 24:
        if (pick(2) == 0)
          create_fill_layer(ctx, Rgba8Bytes{static_cast<std::uint8_t>(pick(256)), 90, 30, 255});
        else
          create_fill_layer(ctx, default_gradient_fill({200, 10, 10}, width(), height()));
        return "fill layer";
      case 25:
        // Each fill edit is an undo step of its own.
        close_merge_windows(history);
        if (pick(2) == 0)
          set_fill_color(ctx, Rgba8Bytes{10, static_cast<std::uint8_t>(pick(256)), 10, 255});
        else
          set_gradient_fill_direction(ctx, static_cast<std::uint8_t>(pick(3)));
        return "fill edit";
      default: {
        auto w = static_cast<std::uint32_t>(10 + pick(60)), h = static_cast<std::uint32_t>(10 + pick(60));
        resample_canvas(rctx, {w, h, canvas.dpi});
        return "image size";
      }
    }
  }

  // Undoing or redoing a canvas command changes the document's size, but canvas belongs to this
  // struct and the fixture's step cannot update it, so it is set again here before the next resize
  // uses it. The result turns false when nothing is left to step, which ends the closing undo
  // loop.
  bool step_history(bool undo_step) {
    bool r = step(undo_step);
    canvas = {width(), height(), dpi};
    return r;
  }
};

TEST(RandomSequence, InvariantsHoldAndWholeUndoRestoresTheSavedForm) {
  for (unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
    RandomDoc d(seed);
    const auto start = d.saved_bytes();
    const std::uint64_t start_active = d.doc.active_layer;
    for (int i = 0; i < 200; ++i) {
      std::string what;
      switch (d.pick(7)) {
        case 0: d.step_history(true); what = "undo"; break;
        case 1: d.step_history(false); what = "redo"; break;
        default: what = d.run_command(); break;
      }
      // The rules are checked before resolve runs, so a refresh cannot cover up what the command
      // itself left behind. Clones are compared only after it, as they may lag until then.
      ASSERT_EQ(d.broken_invariant(), "") << "seed " << seed << " step " << i << " after " << what;
      d.resolve();
      ASSERT_EQ(d.stale_clone(), "") << "seed " << seed << " step " << i << " after " << what;
      ASSERT_EQ(d.history.open_group, std::nullopt) << what;
    }
    while (d.step_history(true)) {
      ASSERT_EQ(d.broken_invariant(), "") << "seed " << seed << " while undoing";
    }
    EXPECT_TRUE(d.history.undo.empty());
    // run_command selects layers straight on the document, outside the commands, so the starting
    // selection is put back by hand before the saved bytes are compared.
    select_single_layer(d.doc, start_active);
    EXPECT_EQ(d.saved_bytes(), start) << "seed " << seed;
  }
}

}  // namespace
}  // namespace quoril
