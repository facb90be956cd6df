// Layers of the interface: every area, window, popup and paint layer of a frame registers
// its rectangle with a fixed id and an order class, so that "the topmost layer at a point"
// can be answered at any time, also between frames (from the last finished frame).
//
// Orders from bottom to top: the background (docked panels and the canvas), the canvas
// overlay, floating windows, popups and menus, tooltips, and debug windows. Within one order
// a layer registered later lies above an earlier one.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "ui/gui/ui_rect.h"

namespace quoril {

enum class LayerOrder : std::uint8_t { Background, CanvasOverlay, Windows, Popups, Tooltips, Debug };

enum class LayerInput : std::uint8_t { Interactive, PassThrough };

struct UiLayer {
  std::uint64_t id = 0;
  LayerOrder order = LayerOrder::Background;
  UiRect rect;
  LayerInput input = LayerInput::Interactive;
};

class LayerRegistry {
 public:
  void begin_frame() { building_.clear(); }
  void add(const UiLayer& layer) { building_.push_back(layer); }
  void end_frame() { finished_.swap(building_); }

  // The topmost interactive layer whose rectangle holds the point (edges included), in the
  // last finished frame.
  std::optional<UiLayer> topmost_at(UiPoint p) const;
  const std::vector<UiLayer>& layers() const { return finished_; }

 private:
  std::vector<UiLayer> building_;
  std::vector<UiLayer> finished_;
};

// The floating orders: windows, popups and menus, tooltips.
constexpr bool is_floating_order(LayerOrder order) {
  return order == LayerOrder::Windows || order == LayerOrder::Popups || order == LayerOrder::Tooltips;
}

}  // namespace quoril
