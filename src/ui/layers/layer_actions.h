// The records the layers panel's actions carry (as `RecordPayload`), shared by the panel
// that queues them and the App routes that carry them out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quoril {

// RenameLayer (a layer index) and RenameFolder (a folder id).
struct RenameRequest {
  std::uint64_t target = 0;
  std::string name;
};

// ReorderLayer: the dragged layer goes right above or below the target layer.
struct LayerRelativeMove {
  std::uint64_t dragged_id = 0;
  std::uint64_t target_id = 0;
  bool above = false;
};

// MoveFolder: the folder nests into `parent` (none: the top level), placed next to the
// anchor layer when one is given.
struct FolderMoveRequest {
  std::uint64_t folder_id = 0;
  std::optional<std::uint64_t> parent;
  std::optional<std::uint64_t> anchor_layer;
  bool above = false;
};

// SetFolderOpacity: the folder's new opacity, 0 to 1.
struct FolderOpacity {
  std::uint64_t folder_id = 0;
  float opacity = 1.0f;
};

// SetLayerColorLabel / SetFolderColor: this label byte clears the label.
inline constexpr std::uint8_t kClearColorLabel = 0xFF;

}  // namespace quoril
