// The layers panel's state kept between frames (its thumbnails, the document they were made
// from, whether painting goes to the active layer's mask, the touch pointer), read by the
// rooms that paint and filter as well as by the panel.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "app/layers_panel_state.h"
#include "app/app_parts.h"
#include "canvas/layer_pixels.h"
#include "ui/gui/gui_renderer.h"

namespace quoril {

// A layer's panel thumbnail: outside the anonymous namespace, since the panel state (declared
// in a header) holds it.
struct PanelThumb {
  UiTexture texture;
  std::uint64_t key = 0;
  std::uint64_t checked = 0;  // the generation at which the key was last compared
  // A picture still being sampled, for the tiles of `build_key`; the old one shows meanwhile.
  std::unique_ptr<LayerThumbnailBuild> build;
  std::uint64_t build_key = 0;
};

struct LayersPanelState {
  std::map<std::uint64_t, PanelThumb> layers, masks;
  // The document's change counters when last looked at; a move starts a new generation.
  const void* document = nullptr;
  std::uint64_t changes = 0, revision = 0, stamp = 0, list = 0;
  std::uint64_t generation = 1;
  int made_this_frame = 0;
  std::chrono::steady_clock::time_point frame_began;  // when this frame's thumbnails began
  bool more_wanted = false;
  std::uint64_t thumbnails_made = 0;  // pictures finished since the panel began, for its tests
  bool mask_editing = false;
  bool touch_pointer = false;  // the latest pointer event came from a finger
  std::uint32_t touch_fingers = 0;
  bool touch_cancelled = false;  // until the panel's next frame has seen it
  // The selection at the time the active-layer highlight was hidden; any other selection
  // shows it again.
  struct HiddenHighlight {
    const void* document = nullptr;
    std::uint64_t active = 0;
    std::vector<std::uint64_t> selected;
  };
  std::optional<HiddenHighlight> hidden_highlight;
};

// The App's layers panel state, made on first use.
LayersPanelState& panel_state(AppCore& app);

// Mask editing: while it is on, strokes on the active layer go to its raster mask. It counts
// only while the active layer has a mask that is enabled; the switch itself stays as the user
// left it when the active layer changes.
bool painting_on_layer_mask(const DocumentsPart& app);

// The switch itself, as the user left it.
bool layer_mask_paint_switch(const AppCore& app);

}  // namespace quoril
