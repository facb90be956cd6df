// Placed images: raster layers made from an embedded image file (a Smart Object), which keep
// that file byte for byte and the four canvas corners it was placed on. Export Original
// writes the file back out; Replace Contents renders a new image through the same corners
// and embeds it instead, as one undo step that gives back both the pixels and the old file.
//
// Reading and decoding the replacement belong to the caller (the file panels and the image
// decoders); this unit names files, checks the layer and installs the result.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "document_commands/layer_commands.h"

namespace quoril {

// The embedded file's name as UTF-8 (invalid sequences replaced), white space trimmed, or
// "smart-object-original" when that leaves nothing.
std::string smart_object_source_name(std::string_view file_name);
// The text after the last "." of the name's last path component, ASCII lower-cased; "dat"
// when there is none or the component is "..".
std::string placed_original_extension(std::string_view display_name);
// A replacement file's record values: its name ("replacement" when it has none or it is not
// valid UTF-8) and its type code (the lower-cased extension's first four bytes, padded with
// spaces).
std::string replacement_file_name(std::string_view file_name);
std::array<std::uint8_t, 4> placed_type_code(std::string_view file_name);

// The active layer's embedded file and its display name, when it has a placed image.
struct PlacedOriginal {
  std::uint64_t layer_id = 0;
  std::string display_name;
  std::string extension;
};
std::optional<PlacedOriginal> active_placed_original(const DocumentLayers& doc);
// The embedded bytes of the layer with the id; none when it is gone or has no placed image.
std::optional<std::vector<std::uint8_t>> placed_original_bytes(const DocumentLayers& doc, std::uint64_t layer_id);

// Whether Replace Contents may run now: an idle document outside Animation mode whose active
// layer is an unlocked placed image.
bool can_replace_placed_contents(const LayerCommandContext& ctx);

struct PlacedReplacement {
  std::vector<std::uint8_t> file;  // the new embedded file, byte for byte
  std::string file_name;
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;  // the decoded image: straight sRGB RGBA8
};
inline constexpr std::uint64_t kPlacedOriginalLimit = 268435456;  // 256 MiB
inline constexpr std::string_view kPlacedTooLarge = "the image is larger than Quoril's embedded-original limit";

// Replace Contents for the layer with the id: renders the image through its corners, records
// one undo step and installs the new file and pixels. True when it did.
bool replace_placed_contents(LayerCommandContext& ctx, std::uint64_t layer_id, PlacedReplacement replacement);

}  // namespace quoril
