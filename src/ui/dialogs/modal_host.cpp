#include "ui/dialogs/modal_host.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "ui/gui/painter.h"
#include "ui/gui/theme.h"
#include "ui/gui/ui_context.h"

namespace quoril {

HostOutcome host_outcome(ModalResult r) {
  if (r.answer == BodyAnswer::Answered) return HostOutcome::Done;
  if (r.answer == BodyAnswer::Cancelled || r.dismissed) return HostOutcome::Cancelled;
  return HostOutcome::Keep;
}

bool modal_dismissed(const DismissInput& in) {
  // A stray click beside a dialog without a plain close must not throw away what was typed
  // into it: its backdrop only swallows the click.
  if (!in.topmost) return false;
  if (in.escape_pressed && !in.popup_open) return true;
  return in.backdrop_clicked && in.backdrop_closes;
}

float modal_min_width(float screen_width, float cap) {
  if (!(screen_width > 32.0f)) return 0.0f;
  return std::min(screen_width - 32.0f, cap);
}

float ImGuiModalPresenter::screen_width() const { return ImGui::GetMainViewport()->Size.x; }

ModalResult ImGuiModalPresenter::present(const ModalSpec& spec, const ModalBody& body) {
  ModalResult result;
  // The topmost modal is known from the last finished frame, so a modal opened above
  // another never takes the Escape of the frame it appears in.
  const std::optional<std::uint64_t> last_topmost = context_.modals().topmost();
  const bool topmost = last_topmost == spec.id;
  context_.modals().push(spec.id);
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  const std::string name = fmt::format("##modal{:016x}", spec.id);

  // The backdrop: a window over the whole screen, drawn just under the dialog, that takes
  // every pointer event not meant for the dialog. The dialog's shadow lies on it.
  ImGui::SetNextWindowPos(viewport->Pos);
  ImGui::SetNextWindowSize(viewport->Size);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 40.0f / 255.0f));
  ImGui::Begin((name + "_backdrop").c_str(), nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav |
                   ImGuiWindowFlags_NoBringToFrontOnFocus);
  ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
  // Whether a press on the backdrop may close the dialog is taken as the button goes down. Not
  // while a popup of the dialog is open: that press closes the popup (the toolkit closes it at
  // the end of the frame), and its release must not also close the dialog. Nor before the
  // button has been seen up in a frame after the dialog's first: the click that opened the
  // dialog reaches the toolkit a frame or two late (its input is trickled one event a frame,
  // so the toolkit may still read the button up in the frame the dialog first shows), and must
  // not close it.
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID seen_up = ImGui::GetID("##backdrop_seen_up");
  const bool shown_before = context_.modals().was_shown(spec.id);
  if (!shown_before) storage->SetBool(seen_up, false);
  const bool armed = storage->GetBool(seen_up, false);
  const bool popup_open_now = ImGui::GetCurrentContext()->OpenPopupStack.Size > 0;
  const bool backdrop_released = ImGui::InvisibleButton("##backdrop", viewport->Size);
  const ImGuiID press_counts = ImGui::GetID("##backdrop_press_counts");
  if (ImGui::IsItemActivated()) storage->SetBool(press_counts, armed && !popup_open_now);
  if (shown_before && !ImGui::IsMouseDown(ImGuiMouseButton_Left)) storage->SetBool(seen_up, true);
  // Only a click dismisses: a press that travels (a stroke begun on the dimmed canvas) is
  // swallowed whole, and the dialog stays up for the button the user meant to reach next.
  const ImGuiIO& io = ImGui::GetIO();
  const bool travelled = io.MouseDragMaxDistanceSqr[ImGuiMouseButton_Left] >= io.MouseDragThreshold * io.MouseDragThreshold;
  const bool backdrop_clicked = backdrop_released && !travelled && storage->GetBool(press_counts, false);
  // The dialog's rectangle is last frame's: a dialog sizing itself is hidden on its first
  // frame, where its rectangle is not yet where it shows.
  if (ImGuiWindow* dialog = ImGui::FindWindowByName(name.c_str()); dialog && dialog->WasActive && !dialog->Hidden) {
    DrawListPainter painter(ImGui::GetWindowDrawList(), context_);
    painter.shadow(UiRect::from_min_size(dialog->Pos.x, dialog->Pos.y, dialog->Size.x, dialog->Size.y),
                   ImGui::GetStyle().PopupRounding, window_shadow_style(ui_palette(context_).light));
  }
  ImGui::End();
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(3);

  // The dialog in the popup style, centred; it takes the keyboard focus when it appears.
  ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  if (!context_.modals().was_shown(spec.id)) ImGui::SetNextWindowFocus();
  const ImGuiStyle& style = ImGui::GetStyle();
  ImGui::PushStyleColor(ImGuiCol_WindowBg, style.Colors[ImGuiCol_PopupBg]);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, style.PopupRounding);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, style.PopupBorderSize);
  ImGui::Begin(name.c_str(), nullptr,
               ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize |
                   ImGuiWindowFlags_NoCollapse);
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor();
  ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
  // A few frames more while it sizes itself and its shadow follows.
  if (ImGui::IsWindowAppearing()) context_.repaint().request_settle_frames(3);
  ImGui::Dummy(ImVec2(spec.min_width, 0));
  result.answer = body ? body() : BodyAnswer::None;
  DismissInput in;
  in.topmost = topmost;
  in.escape_pressed = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
  in.popup_open = ImGui::GetCurrentContext()->OpenPopupStack.Size > 0;
  in.backdrop_clicked = backdrop_clicked;
  in.backdrop_closes = spec.backdrop_closes;
  ImGui::End();
  result.dismissed = modal_dismissed(in);
  return result;
}

std::optional<NoticeModal> notice_modal_to_show(const NoticeModalFlags& f) {
  if (f.pen_help_open) return NoticeModal::PenHelp;
  if (f.about_open) return NoticeModal::About;
  if (f.updates_open) return NoticeModal::Updates;
  return std::nullopt;
}

NoticeModalEvents host_notice_modals(ModalPresenter& presenter, NoticeModalFlags& flags,
                                     const NoticeModalBodies& bodies) {
  NoticeModalEvents events;
  const std::optional<NoticeModal> which = notice_modal_to_show(flags);
  if (!which) return events;
  const float width = modal_min_width(presenter.screen_width(), 360.0f);
  auto finished = [](const std::function<bool()>& body) {
    return [b = &body] { return *b && (*b)() ? BodyAnswer::Answered : BodyAnswer::None; };
  };
  switch (*which) {
    case NoticeModal::PenHelp:
      if (host_outcome(presenter.present({kPenHelpModalId, width, true}, finished(bodies.pen_help))) != HostOutcome::Keep) {
        flags.pen_help_open = false;
        events.pen_help_seen = true;
      }
      break;
    case NoticeModal::About:
      if (host_outcome(presenter.present({kAboutModalId, width, true}, finished(bodies.about))) != HostOutcome::Keep)
        flags.about_open = false;
      break;
    case NoticeModal::Updates: {
      bool close_requested = false;
      const ModalResult r = presenter.present({kUpdatesModalId, width}, [&] {
        if (bodies.updates) bodies.updates(close_requested);
        return BodyAnswer::None;
      });
      if (close_requested || r.dismissed) {
        flags.updates_open = false;
        events.updates_closed = true;
      }
      break;
    }
  }
  return events;
}

}  // namespace quoril
