// The App's side of the reference board: the one live board, bound to the live document
// (rebuilt from its stored record when another document comes to the front, written back to
// it on every change so that a save carries it), the Reference panel of the dock, images
// added from the open panel, from files dropped on the board and from the clipboard, and the
// requests for the separate Reference window (reference_window.h applies them).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "app/app_handles.h"
#include "app/app_parts.h"
#include "ui/commands/app_action.h"

namespace quoril {

struct App;
class ActionRoutes;

struct ReferenceHost;
// The Reference window's pending request: open, open at a point (points over the main
// window's content), bring to the front, close.
enum class ReferenceWindowRequest : std::uint8_t { Open, OpenAtPoint, BringToFront, Close };

// The Reference panel's body inside its dock tab.
void reference_panel_body(ToolsPart& app, std::vector<AppAction>& actions);
// The board's actions: open and dock the window, fit, paste, the picked colour.
void register_reference_routes(ToolsPart& app, ActionRoutes& routes);

// Decodes the files in order and adds them to the board (a document must be open); failures
// and a full board end in one notice. The board is brought forward when an image went in.
void load_reference_images(DocumentsPart& app, const std::vector<std::filesystem::path>& paths);
// An image from the clipboard (straight RGBA8) onto the board, shrunk to 2048 a side; a
// document must be open. Pixels that do not fit the size are ignored; a full board is a notice.
void paste_into_reference_board(DocumentsPart& app, const std::vector<std::uint8_t>& rgba, std::uint64_t width,
                                std::uint64_t height);
// The pointer was over the Reference panel's board in the last frame, with a document open:
// the paste commands paste onto the board.
bool reference_paste_target(const DocumentsPart& app);
// At the start of a frame: the panel sets the paste target again when it is drawn, so a
// hidden panel takes no paste.
void reference_frame_started(AppCore& app);
// A file dropped on the main window: an image dropped over the Reference panel goes to the
// board. True when the drop was taken.
bool drop_on_reference_panel(DocumentsPart& app, const std::filesystem::path& path);
// The same with the pointer's position given (pixels over the main window's content).
bool drop_on_reference_panel_at(DocumentsPart& app, const std::filesystem::path& path,
                                std::optional<std::pair<double, double>> pointer);
// A file dragged over the main window before it is dropped (none: the drag ended or left):
// the board shows its drop overlay while an image hovers over the Reference panel. True when
// the overlay came or went (the window is drawn again).
// `pointer`: where the drag says it is (pixels over the content); asked of the display
// without it. The drop that follows uses the last position the drag told.
bool hover_over_reference_panel(DocumentsPart& app, const std::optional<std::filesystem::path>& path,
                                std::optional<std::pair<double, double>> pointer = std::nullopt);
bool hover_over_reference_panel_at(DocumentsPart& app, const std::optional<std::filesystem::path>& path,
                                   std::optional<std::pair<double, double>> pointer);
// A file dropped on the Reference window: images go to the board, anything else is refused
// with a notice.
void drop_on_reference_window(DocumentsPart& app, const std::filesystem::path& path);
// A file dragged over the popped-out window (none: the drag left): the drop highlight shows
// while it is an image the board takes and a document is open. True when the highlight
// changed.
bool hover_over_reference_window(DocumentsPart& app, const std::optional<std::filesystem::path>& path);

// The pending window request, taken (the slot empties).
struct ReferenceWindowAsk {
  ReferenceWindowRequest kind = ReferenceWindowRequest::Open;
  float x = 0, y = 0;  // OpenAtPoint
};
std::optional<ReferenceWindowAsk> take_reference_window_request(AppCore& app);
void request_reference_window(AppCore& app, ReferenceWindowAsk ask);
// The board shows in the Reference window (set while it is open).
bool reference_popped_out(const AppCore& app);
void set_reference_popped_out(AppCore& app, bool popped_out);
// Set by anything that wants the Reference window drawn again; taken once.
bool take_reference_redraw(AppCore& app);
void request_reference_redraw(AppCore& app);

}  // namespace quoril
