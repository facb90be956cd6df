// Notices and status messages: the two ways the program tells the user something.
//
// A notice is a modal message (title and body) that stays until dismissed; at most one is
// pending and a newer one replaces it. A status message is a line in the status bar that
// leaves by itself: 4 seconds for Success, 9 for Warning, counted from the first frame that
// shows it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ui/dialogs/modal_host.h"
#include "ui/dialogs/notice.h"

namespace quoril {

class UiContext;

enum class StatusLevel : std::uint8_t { Success = 0, Warning = 1 };

struct StatusMessage {
  std::string title;
  std::optional<std::string> detail;
  std::optional<std::chrono::steady_clock::time_point> shown_at;
  StatusLevel level = StatusLevel::Warning;
};

// The App's two channels.
struct Notices {
  std::optional<Notice> notice;
  std::optional<StatusMessage> status;
};

void show_notice(Notices& notices, std::string_view title, std::string_view body);
// For commands that refuse an edit: a title such as "Cannot edit path" and the reason.
void refuse_with_notice(Notices& notices, std::string_view title, std::string_view reason);
void show_status(Notices& notices, std::string_view title, std::optional<std::string> detail, StatusLevel level);
void show_status_owned(Notices& notices, std::string title, std::optional<std::string> detail);
// Takes back the caller's own status message: only when the current title is `title`.
void take_back_status(Notices& notices, std::string_view title);

// How long a level stays: 4 + 5 × level seconds.
std::chrono::seconds status_display_time(StatusLevel level);
// The level's icon glyph (check mark, warning triangle).
char32_t status_icon(StatusLevel level);

// What the status bar shows this frame.
struct StatusView {
  std::string_view title;
  std::optional<std::string_view> detail;
  StatusLevel level = StatusLevel::Warning;
};
struct StatusFrame {
  std::optional<StatusView> view;
  // Draw a frame after this delay so the message leaves on time in an idle window.
  std::optional<std::chrono::steady_clock::duration> repaint_after;
};
// The expiry step, once per frame before the interface is built: stamps a new message,
// drops an expired one. A clock that reads earlier than the stamp counts as no time passed.
StatusFrame status_frame(Notices& notices, std::chrono::steady_clock::time_point now);

// The status bar's line: "{icon}  {title}" and the detail as hover text.
std::string status_line_text(const StatusView& view);

// The notice window's heading: the warning glyph, two spaces and the title.
std::string notice_heading(const Notice& notice);

// The notice window, every frame while a notice is pending: heading, the body wrapped,
// and "OK". OK or a dismissal empties the notice.
void host_notice_window(ModalPresenter& presenter, const UiContext* context, Notices& notices);

}  // namespace quoril
