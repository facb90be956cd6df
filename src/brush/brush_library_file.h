// The brush library file brushes.dat (and .qbrush packs in the same encoding): framing,
// limits, the writer's choice of version, the reader of versions 1 to 21 with the legacy
// upgrades, and the load and save operations with the protected state that keeps a file the
// program could not read (or one from a newer program) from ever being overwritten.
#pragma once

#include "brush/brush_preset.h"
#include "files/staged_write.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <variant>
#include <vector>

namespace quoril {

inline constexpr uint32_t kBrushFileNewestVersion = 21;
inline constexpr uint64_t kBrushFileRecordLimit = 65535;
inline constexpr uint64_t kBrushFileItemLimit = 1000000;
// brushes.dat is read whole; a larger file is treated as unreadable (and so protected).
inline constexpr uint64_t kBrushFileReadLimit = 256ull << 20;

struct LibraryLoaded {
  std::vector<BrushPreset> user_presets;
  std::vector<BrushPreset> edited_builtins;
};
struct LibraryNewer {
  uint32_t version;
};
struct LibraryUnreadable {
  std::string reason;  // for diagnostics only; the user is told the file could not be loaded
};
using LibraryLoad = std::variant<LibraryLoaded, LibraryNewer, LibraryUnreadable>;

LibraryLoad read_brush_file(std::span<const uint8_t> bytes);

// The version the writer picks for these presets (17..21).
uint32_t choose_brush_file_version(const std::vector<BrushPreset>& user,
                                   const std::vector<BrushPreset>& edited);

std::expected<std::vector<uint8_t>, std::string> write_brush_file(
    const std::vector<BrushPreset>& user, const std::vector<BrushPreset>& edited);

// The settings folder joined with "brushes.dat" (the folder is created); none without one.
std::optional<std::filesystem::path> brush_library_path();

// None when there is no settings folder or no file.
std::optional<LibraryLoad> load_brush_library();

// Encodes and puts the file in place durably (synced before the rename). A save that
// succeeded may still carry a notice: durability unconfirmed, or the previous version left
// behind.
std::expected<std::optional<WriteWarningNotice>, std::string> save_brush_library(
    const std::vector<BrushPreset>& user, const std::vector<BrushPreset>& edited);

// --- The library in the application ----------------------------------------------------

struct BrushNotice {
  std::string title;
  std::string body;
};

struct BrushLibrary {
  std::vector<BrushPreset> presets;  // built-ins first, then the user's
  std::size_t builtin_count = 0;
  std::unordered_set<std::string> edited_builtins;
  bool protected_file = false;  // the last read gave Newer or Unreadable
  bool unsaved = false;
};

// Lays a loaded library over the built-ins already in `library`: user presets appended,
// edited built-ins replacing the first built-in of the same name (unknown names dropped).
void apply_loaded_library(BrushLibrary& library, LibraryLoaded loaded);

// Start-up: the built-ins, then the file. Returns the notice to show when the file is
// protected.
std::optional<BrushNotice> open_brush_library(BrushLibrary& library);

// Saves unless protected; a protected library is left unsaved and gets its notice, and a
// save that left a warning gets that one. A failed save leaves the library unsaved and
// returns the error text.
std::expected<std::optional<BrushNotice>, std::string> save_brush_library_of(BrushLibrary& library);

// How a brush pack import names a pack written by a newer program.
std::string newer_brush_pack_text(uint32_t version);

}  // namespace quoril
