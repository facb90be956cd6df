// Document tabs: one live document in App, every other open document parked whole in its
// tab. Switching suspends the live document into its tab and restores the chosen one;
// closing an unsaved tab asks first (the close prompt), and a quit walks the unsaved tabs
// the same way. Tab ids come from a counter that only grows, so they are never reused.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "app/documents/document_tabs.h"
#include "app/app_parts.h"
#include "app/open_document.h"
#include "app/live_document.h"

namespace quoril {

struct App;

std::optional<std::size_t> tab_index_of(const DocumentsPart& app, std::uint64_t tab_id);
// The live document's tab, when a document is live.
DocumentTab* live_tab(DocumentsPart& app);

// Makes the document live in a new tab after the live one (which is suspended first);
// false when the live document could not be suspended.
// The composite level a view at `zoom` of a width x height canvas reads, fitted into the window
// as laid out (its surface's size and canvas area); 0 for a canvas too small to get a first look
// made ahead (kCoarseAfterTiles tiles or fewer) or one shown at full size.
std::uint32_t first_look_level_for(std::uint32_t surface_width, std::uint32_t surface_height,
                                   const std::optional<std::array<float, 4>>& area, std::uint32_t width,
                                   std::uint32_t height, float zoom);
bool install_document_in_new_tab(App& app, std::unique_ptr<OpenDocument> doc,
                                 const std::filesystem::path* imported_from = nullptr);
void activate_document_tab(App& app, std::size_t index);
bool suspend_live_document(App& app);
void restore_suspended_document(App& app, std::unique_ptr<OpenDocument> doc,
                                std::optional<std::filesystem::path> path);
// Settles every edit in progress; false when the tile store reports a fault.
bool finish_pending_edits(DocumentsPart& app);
void remove_document_tab(App& app, std::size_t index);
void close_document_tab(App& app, std::size_t index);
void save_and_close_tab(App& app, std::uint64_t tab_id);
void discard_document_tab(App& app, std::uint64_t tab_id);
// True when the program may quit now; otherwise the walk over unsaved tabs starts.
bool request_quit(App& app);
void advance_quit_prompt(App& app);
void cancel_quit(DocumentsPart& app);
bool any_tab_unsaved(const DocumentsPart& app);
// The tab at this index has unsaved changes (live or parked).
bool document_tab_unsaved(const DocumentsPart& app, std::size_t index);
// Moves a tab to another place in the strip; the same document stays active.
void move_document_tab(DocumentsPart& app, std::uint64_t tab_id, std::size_t to);
// The active tab's title and path from the live document's path.
void update_tab_title_from_path(DocumentsPart& app);

// The last tab closed: the Home screen shows again unless it is switched off.
void home_after_last_tab(DocumentsPart& app);

// The document's undo history records tile edits on the timeline's current frame: called
// wherever the document arrives or its playhead or frame count may have changed.
void follow_timeline_frame(LoadedDocument& doc);

}  // namespace quoril
