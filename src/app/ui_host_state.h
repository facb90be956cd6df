// The window's interface host: the main interface, its renderer and what the last frame left
// for the next (the draw data, the status shown, the Navigator's picture, the pointer seen).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <imgui.h>

#include "app/app.h"
#include "ui/gui/draw_damage.h"
#include "ui/gui/gui_renderer.h"
#include "ui/main_ui.h"

namespace quoril {

// Where the pointer was and what the interface asked for in the last frame.
struct PointerCursorSeen {
  int toolkit_cursor = 0;   // the interface's request this frame (its cursor number)
  bool over_canvas = false; // the pointer is over the bare canvas, no panel or popup above it
  double x = 0, y = 0;      // the pointer in window pixels
};

struct UiHost {
  MainUi ui;
  GuiRenderer renderer;
  ImDrawData* draw_data = nullptr;  // the last interface frame's, until the next one
  DrawSnapshot painted;             // what the last painting drew, to tell what the next changes
  std::uint64_t painted_texture_writes = 0;  // the interface textures' upload count then
  bool cjk_glyphs = false;          // the fonts hold the Japanese glyphs
  std::optional<std::string> export_status;  // the status line a running export shows
  std::optional<StatusLine> app_status_shown;  // the App's last status line taken into the bar
  // The Navigator's picture of the canvas and the composite it was made from.
  UiTexture navigator_picture;
  std::shared_ptr<const std::vector<std::uint8_t>> navigator_source;
  std::uint64_t navigator_page = 0;  // the page it was laid over (live_page_key)
  std::optional<std::chrono::steady_clock::time_point> navigator_checked;
  // Where the pointer was and what the interface asked for in the last frame.
  std::optional<PointerCursorSeen> pointer_seen;
  // The reduced rows of a picture still being decoded, and which picture and revision they are.
  UiTexture opening_picture;
  const void* opening_picture_of = nullptr;
  std::uint64_t opening_picture_revision = 0;
  // Whether its last frame showed it whole, at what canvas size, over which parked tab: a whole
  // picture stays over the document it became until that canvas first shows.
  bool opening_picture_whole = false;
  std::uint32_t opening_picture_width = 0, opening_picture_height = 0;
  std::optional<std::uint64_t> opening_picture_parked;
  // Since when it is, over the document at which layer revision.
  std::optional<std::pair<std::chrono::steady_clock::time_point, std::uint64_t>> opening_picture_bridged;
};

}  // namespace quoril
