// New documents: a blank canvas of a given size in a new tab, for Ctrl+N and the New
// Document dialog. The document has no file yet ("Untitled N") and nothing to save until it
// is changed.
#pragma once

#include "app/app_parts.h"

#include <array>
#include <cstdint>
#include <optional>

namespace quoril {

struct App;

struct NewDocumentSpec {
  std::uint32_t width = 2048;
  std::uint32_t height = 2048;
  float resolution = 72.0f;
  // The paper's colour (sRGB bytes); none: a transparent canvas.
  std::optional<std::array<std::uint8_t, 3>> paper = std::array<std::uint8_t, 3>{255, 255, 255};
};

inline constexpr std::uint32_t kNewDocumentMaxSide = 16384;

// Opens the blank document in a new tab; a notice says why when it cannot.
void new_document_command(App& app, const NewDocumentSpec& spec);
// True when making a canvas of this size in the window holds the main thread long enough to
// be seen (its composite's texture is allocated and cleared there): such a Create shows its
// progress in a frame first.
bool new_canvas_pauses_to_allocate(const AppCore& app, std::uint32_t width, std::uint32_t height);

}  // namespace quoril
