// The reference board: up to 24 images kept beside the work (photographs, sketches, colour
// studies), saved inside the document but never touching the artwork. This is the board's
// model: adding, selecting, removing and rotating images, the view transform and its hit
// test (the stored record's side is in reference_board_store.h). Textures are the view's business;
// an image's pixels are shared and never changed in place.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/gui/ui_rect.h"

namespace quoril {

inline constexpr std::size_t kReferenceBoardMax = 24;
inline constexpr std::uint32_t kReferenceSideMax = 2048;

struct ReferenceImage {
  std::shared_ptr<const std::vector<std::uint8_t>> pixels;  // straight RGBA8, width × height × 4
  std::uint64_t id = 0;
  UiPoint position;  // top-left corner, board units
  std::uint32_t width = 0, height = 0;
  float scale = 1;  // board units per pixel
  bool flip_horizontal = false, flip_vertical = false;
};

struct ReferenceBoard {
  std::optional<std::uint64_t> selected;
  std::vector<ReferenceImage> images;  // drawing order: the last is on top
  UiPoint pan;                          // the board point at the area's top-left corner
  std::uint64_t next_id = 0;
  UiPoint view_size;                    // the board area at its last frame; zero until shown
  std::optional<UiRect> panel_rect;
  float zoom = 1;                       // screen points per board unit, 0.05..8
  bool changed = false;                 // the images or the view changed
  bool modified = false;                // the user changed something: the document is unsaved
  bool paste_target = false;
  bool drop_hover = false;
  bool fit_request = false;             // fit the view to the images on the next frame
};

// An image's rectangle on screen for a board area whose top-left corner is `origin`.
UiRect reference_image_screen_rect(const ReferenceBoard& board, const ReferenceImage& image, UiPoint origin);

// What lies under the pointer: the selected image's resize handles first (8 points around
// its top-right and bottom-right corners), then the images from the top down.
enum class ReferenceHit : std::uint8_t { None = 0, Image = 1, BottomRightHandle = 2, TopRightHandle = 3 };
struct ReferenceHitResult {
  ReferenceHit kind = ReferenceHit::None;
  std::uint64_t id = 0;
  bool operator==(const ReferenceHitResult&) const = default;
};
ReferenceHitResult reference_board_hit_test(UiPoint origin, const ReferenceBoard& board, UiPoint pointer);

// Shrinks an image whose longer side exceeds 2048 to 2048 (bilinear); smaller ones unchanged.
struct ReferencePixels {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0, height = 0;
};
ReferencePixels limit_reference_image(ReferencePixels image);

// Adds an image on top, selected, in the middle of the view at no more than 60% of its
// smaller side (320 × 320 before the board was shown), each further image 24 points down and
// right. False (nothing added) when the board holds 24 images or the pixels do not match.
bool add_reference_image(ReferenceBoard& board, ReferencePixels image);
// Selects an image and brings it to the top; an unknown id only changes the selection.
void select_reference_image(ReferenceBoard& board, std::uint64_t id);
void remove_reference_image(ReferenceBoard& board, std::uint64_t id);
// Turns an image's pixels 90° (0 left, 1 right) as shown (flips applied, then cleared),
// keeping its centre.
void rotate_reference_image(ReferenceImage& image, std::uint8_t direction);

// The notice after loading files: "Could not load: …" for failures, replaced by the
// board-full text when images were left out. Nothing when all went in.
struct ReferenceNotice {
  std::string title, body;
  bool operator==(const ReferenceNotice&) const = default;
};
std::optional<ReferenceNotice> reference_import_notice(const std::vector<std::string>& failures,
                                                       std::size_t not_added);
ReferenceNotice reference_paste_full_notice();

}  // namespace quoril
