// The Artboards and Export Sets panel: the artboard navigator (previous, a drop-down naming
// the active artboard, next), one row per artboard (name, make active, move up or down,
// duplicate, delete), the add buttons and outline switch, then one row per export set (name,
// scale, format, delete). Every control queues an EditArtboards edit (or ActivateArtboard);
// the panel keeps nothing between frames but the toolkit's field drafts.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ui/commands/app_action.h"
#include "vector/deliverable_edits.h"

namespace quoril {

class UiContext;

struct ArtboardNavigation {
  std::optional<std::uint64_t> previous;
  std::optional<std::uint64_t> next;
  std::string label;  // the active artboard's name, or "{} artboards"
};
// A name field that gives the new name when Enter is pressed or the field loses focus after
// an edit; none otherwise.
std::optional<std::string> edited_name_field(const char* id, const std::string& name);

ArtboardNavigation artboard_navigation(std::span<const Artboard> artboards, std::optional<std::uint64_t> active);

// Previous button, drop-down and next button; at most one ActivateArtboard a frame.
void artboards_navigator(std::span<const Artboard> artboards, std::optional<std::uint64_t> active,
                         std::vector<AppAction>& actions);

AppAction artboard_edit_action(DeliverableEdit edit);
// The panel's Export All Sets, sent as an EditArtboards record of its own.
struct ExportAllSetsRequest {};
// A quick export of one scope, run as the export of a one-off set (named "Artwork", id 1)
// that the document never stores.
struct ExportNowRequest {
  ExportSet set;
};
AppAction export_all_sets_action();

// The bodies of the quick export menus (in an open popup): "png" and "svg" export the scope
// at once at scale 1 as a one-off set, "Add Export Set" adds a set for it; each closes the
// menu. The selection menu exports the scope it is given (an empty object list: the objects
// selected when the choice runs); the artboard menu the artboard of that id.
void selection_export_menu(std::vector<AppAction>& actions, const ExportScope& scope);
void artboard_export_menu(std::vector<AppAction>& actions, std::uint64_t artboard);

// Asks the running export of the sets to stop, sent as an EditArtboards record of its own.
struct CancelExportSetsRequest {};

// A running export of the sets: files written of all, and whether a cancel was asked for.
struct ExportSetsProgress {
  std::uint32_t written = 0, total = 0;
  bool cancelling = false;
};

// While an export runs, its progress and a Cancel button stand in for Export All Sets.
// New from Selection waits for `has_selection`.
void artboards_panel(UiContext& context, const Deliverables* deliverables, const std::optional<ExportSetsProgress>& progress,
                     bool has_selection, std::vector<AppAction>& actions);

}  // namespace quoril
