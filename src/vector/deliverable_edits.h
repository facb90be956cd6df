// One edit of a document's artboards and export sets, applied to a copy: the edits the
// Artboards panel and the Artboard tool send, each failing with the text the user is shown
// (the copy is then dropped and the document keeps its lists). The edited copy is checked
// against the canvas with validate_artboards before it may be installed.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "records/doc_extension_records.h"
#include "vector/artboards.h"

namespace quoril {

using ArtboardRect = std::array<float, 4>;  // left, top, right, bottom in document pixels

struct AddArtboard {
  bool from_selection = false;
};
struct UpdateArtboard {
  bool continuous = false;
  std::uint64_t edit_key = 0;
  Artboard artboard;
};
struct DeleteArtboard {
  std::uint64_t id = 0;
};
struct DuplicateArtboard {
  std::uint64_t id = 0;
};
struct MoveArtboard {
  std::uint64_t id = 0;
  std::int64_t step = 0;  // only its sign counts
};
struct SetActiveArtboard {
  std::optional<std::uint64_t> id;
};
struct ShowArtboardOutlines {
  bool shown = false;
};
struct FitArtboardToSelection {
  std::uint64_t id = 0;
};
struct AddExportSet {
  ExportScope scope;
};
struct UpdateExportSet {
  bool continuous = false;
  std::uint64_t edit_key = 0;
  ExportSet set;
};
struct DeleteExportSet {
  std::uint64_t id = 0;
};
// What an Artboard tool drag ends in: without an id a new artboard "Artboard {n}" with the
// rectangle, else that artboard's new rectangle; either becomes the active one.
struct PlaceArtboard {
  std::optional<std::uint64_t> id;
  ArtboardRect rect{};
};
using DeliverableEdit =
    std::variant<AddArtboard, UpdateArtboard, DeleteArtboard, DuplicateArtboard, MoveArtboard, SetActiveArtboard,
                 ShowArtboardOutlines, FitArtboardToSelection, AddExportSet, UpdateExportSet, DeleteExportSet,
                 PlaceArtboard>;

// What an edit needs of the document around the lists: the canvas, the selection's
// rectangle (or why there is none), the selected ids an empty Objects scope takes and the
// raster layers chosen with them, which a set made from the selection takes too.
struct DeliverableContext {
  CanvasBounds canvas;
  std::expected<ArtboardRect, std::string> selection_rect = std::unexpected(std::string());
  std::vector<std::uint64_t> selected_ids;
  std::vector<std::uint64_t> chosen_layers;
};

inline constexpr std::string_view kArtboardGone = "Artboard no longer exists.";
inline constexpr std::string_view kExportSetGone = "Export set no longer exists.";
inline constexpr std::string_view kDeliverableIdsExhausted = "Artboard/export IDs are exhausted.";
inline constexpr std::string_view kNoSelectedBounds = "Select visible graphic objects with non-empty bounds.";
inline constexpr std::string_view kNoSelectedObjects = "Select graphic objects first.";

// The edited, validated copy; or the message of the failing step or rule.
std::expected<Deliverables, std::string> edit_deliverables(const Deliverables& deliverables, const DeliverableEdit& edit,
                                                           const DeliverableContext& context);

// The union of object bounds a new or fitted artboard takes: left and top floored and at
// least 0, right and bottom ceiled and at most the canvas; none without bounds.
std::expected<ArtboardRect, std::string> artboard_rect_from_bounds(std::span<const ArtboardRect> bounds,
                                                                    CanvasBounds canvas);

// An empty Objects scope takes the selected ids; any other scope is kept.
std::expected<ExportScope, std::string> resolve_export_scope(const ExportScope& scope,
                                                             std::span<const std::uint64_t> selected_ids);

}  // namespace quoril
