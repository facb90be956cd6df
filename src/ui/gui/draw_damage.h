// What changed between two frames of the interface's drawing: the boxes of the frame (pixels,
// row 0 at the top) whose pixels may differ, so a frame whose target still holds the last
// one's pixels redraws only those. The last frame drawn is kept as a copy of its draw lists;
// the lists are matched by their window and order, and within a draw command the triangles
// that differ (after the run both frames share at its start and at its end) damage where they
// lie in either frame, held to the command's clip rectangle. Whatever cannot be told apart
// that way (another set or order of windows, a draw callback) damages the whole frame. An
// image whose texture may have changed damages where it is drawn.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <imgui.h>

namespace quoril {

// x, y, width, height in frame pixels.
using ScreenBox = std::array<std::uint32_t, 4>;

class DrawSnapshot {
 public:
  // Keeps a copy of what `data` draws.
  void take(const ImDrawData& data);
  void clear() { taken_ = false; }
  bool taken() const { return taken_; }

  // The boxes of the frame `now` would draw differently from the kept one; none: the whole
  // frame. What is drawn from a texture `may_have_changed` names (its pixels may differ from
  // when the kept frame was drawn) damages its place.
  std::optional<std::vector<ScreenBox>> damage(const ImDrawData& now,
                                               const std::function<bool(ImTextureID)>& may_have_changed = {}) const;

 private:
  struct Command {
    ImVec4 clip;
    ImTextureID texture = nullptr;
    unsigned vtx_offset = 0, idx_offset = 0, count = 0;
    bool callback = false;
  };
  struct List {
    std::string owner;
    std::vector<ImDrawVert> vertices;
    std::vector<ImDrawIdx> indices;
    std::vector<Command> commands;
  };
  bool taken_ = false;
  ImVec2 pos{}, size{}, scale{};
  std::vector<List> lists_;
};

// Boxes joined where they overlap or lie close, at most `most` left (the nearest joined
// first), each held to width x height; empty ones dropped.
std::vector<ScreenBox> merge_screen_boxes(std::vector<ScreenBox> boxes, std::uint32_t width, std::uint32_t height,
                                          std::size_t most = 6);

}  // namespace quoril
