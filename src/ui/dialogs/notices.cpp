/*
 * Keeps at most one modal notice and one status line in a shared Notices record; a newer one
 * replaces the older of its kind. A status begins its time at the first status_frame call that
 * sees it, and later calls hand out a view until the time is up and then clear it. A notice has no
 * clock and stays until its window's outcome is no longer Keep.
 */
#include "ui/dialogs/notices.h"

#include <imgui.h>

#include "ui/commands/localisation.h"
#include "ui/gui/fonts.h"
#include "ui/gui/icons.h"
#include "ui/gui/ui_context.h"
#include "ui/gui/widgets.h"

namespace quoril {

void show_notice(Notices& n, std::string_view title, std::string_view body) {
  n.notice = Notice{std::string(title), std::string(body)};
}

void refuse_with_notice(Notices& n, std::string_view title, std::string_view reason) { show_notice(n, title, reason); }

void show_status(Notices& n, std::string_view title, std::optional<std::string> detail, StatusLevel level) {
  // The empty third field is shown_at, so replacing a message also restarts its time.
  n.status = StatusMessage{std::string(title), std::move(detail), std::nullopt, level};
}

void show_status_owned(Notices& n, std::string title, std::optional<std::string> detail) {
  n.status = StatusMessage{std::move(title), std::move(detail), std::nullopt, StatusLevel::Warning};
}

void take_back_status(Notices& n, std::string_view title) {
  // Matching the title leaves a newer message with another title in place.
  if (n.status && n.status->title == title) n.status.reset();
}

std::chrono::seconds status_display_time(StatusLevel level) {
  // Each step of the level's numeric value adds five seconds: 0 stays for 4, 1 for 9.
  return std::chrono::seconds(4 + 5 * static_cast<int>(level));
}

char32_t status_icon(StatusLevel level) { return level == StatusLevel::Success ? icon::kCheck : icon::kWarning; }

StatusFrame status_frame(Notices& n, std::chrono::steady_clock::time_point now) {
  StatusFrame out;
  if (!n.status) return out;
  StatusMessage& s = *n.status;
  if (!s.shown_at) s.shown_at = now;
  // A time before shown_at counts as zero, so the remaining time cannot exceed the full stay.
  const auto elapsed = now < *s.shown_at ? std::chrono::steady_clock::duration::zero() : now - *s.shown_at;
  const auto stay = std::chrono::duration_cast<std::chrono::steady_clock::duration>(status_display_time(s.level));
  if (elapsed >= stay) {
    n.status.reset();
    return out;
  }
  out.repaint_after = stay - elapsed;
  // The detail is a view into n.status, so it must be used before the status is replaced or
  // cleared.
  out.view = StatusView{s.title, s.detail ? std::optional<std::string_view>(*s.detail) : std::nullopt, s.level};
  return out;
}

std::string status_line_text(const StatusView& view) { return icon_label(status_icon(view.level), view.title); }

std::string notice_heading(const Notice& notice) { return icon_label(icon::kWarning, notice.title); }

void host_notice_window(ModalPresenter& presenter, const UiContext* context, Notices& notices) {
  if (!notices.notice) return;
  // A copy, so the body's text does not depend on the record staying unchanged while the window is
  // drawn.
  const Notice shown = *notices.notice;
  const float width = modal_min_width(presenter.screen_width(), 380.0f);
  const ModalResult r = presenter.present({kNoticeModalId, width, true}, [&] {
    // Without a context or a heading font the title uses the current font; push and pop share one
    // test so they stay paired.
    ImFont* heading = context ? context->font(FontFamily::Proportional, kTextHeading) : nullptr;
    if (heading) ImGui::PushFont(heading);
    const std::string h = notice_heading(shown);
    ImGui::TextUnformatted(h.c_str());
    if (heading) ImGui::PopFont();
    ImGui::Dummy(ImVec2(0, 8));
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + std::max(width, 1.0f));
    ImGui::TextUnformatted(shown.body.c_str());
    ImGui::PopTextWrapPos();
    ImGui::Dummy(ImVec2(0, 14));
    DialogButtons buttons;
    buttons.primary = std::string(tr("prompt.ok"));
    // The button row needs a context, so without one the body reports no answer.
    if (!context) return BodyAnswer::None;
    return dialog_button_row(*context, buttons).kind == DialogButtonResult::Kind::Primary ? BodyAnswer::Answered
                                                                                          : BodyAnswer::None;
  });
  if (host_outcome(r) != HostOutcome::Keep) notices.notice.reset();
}

}  // namespace quoril
