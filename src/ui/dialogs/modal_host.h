// The modal dialog host: how every modal of the main window is presented and dismissed.
//
// A modal shows over a dimmed backdrop, centred in the window; only the topmost modal takes
// Escape. The backdrop swallows every pointer event outside the dialog (nothing reaches the
// canvas or the panels); a click on it (not a drag) dismisses only the dialogs that finish
// with a plain close (a prompt, a size dialog), never one whose typed work has no cancel of
// its own to fall back on. A host asks a presenter to show the modal with its body and
// gets back an abstract result: what the body answered this frame and whether the modal was
// dismissed. The rules of every host are written against that result, so they are tested
// with a scripted presenter; ImGuiModalPresenter is the real one.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace quoril {

class UiContext;

// What a body answered in this frame.
enum class BodyAnswer : std::uint8_t {
  None = 0,       // no button was used
  Answered = 1,   // a button that does the dialog's work (its action is appended)
  Cancelled = 2,  // the dialog's Cancel
};

struct ModalResult {
  BodyAnswer answer = BodyAnswer::None;
  bool dismissed = false;  // Escape on the topmost modal, or a click on its backdrop where that closes it
  bool operator==(const ModalResult&) const = default;
};

// What the host does with a result.
enum class HostOutcome : std::uint8_t { Keep, Done, Cancelled };
// A body's answer wins; a dismissal without one counts as Cancel.
HostOutcome host_outcome(ModalResult result);

struct ModalSpec {
  std::uint64_t id = 0;  // fixed per dialog
  float min_width = 0;   // the body's minimum width in points
  bool backdrop_closes = false;  // a click on the backdrop dismisses it like Escape
};

using ModalBody = std::function<BodyAnswer()>;

class ModalPresenter {
 public:
  virtual ~ModalPresenter() = default;
  // Shows the modal for one frame with its body and answers what happened.
  virtual ModalResult present(const ModalSpec& spec, const ModalBody& body) = 0;
  // The width of the window's content area in points (for the bodies' minimum widths).
  virtual float screen_width() const = 0;
};

// The dismissal rule: Escape counts only for the topmost modal, and not while one of its
// popup menus is open (that Escape closes the popup). A backdrop click counts likewise, for
// the modals whose backdrop closes them, when no popup was open as the button went down
// (that click only closes the popup).
struct DismissInput {
  bool topmost = false;
  bool escape_pressed = false;
  bool popup_open = false;
  bool backdrop_clicked = false;
  bool backdrop_closes = false;
};
bool modal_dismissed(const DismissInput& in);

// The minimum body width: screen width − 32, not below 0, at most `cap`.
float modal_min_width(float screen_width, float cap);

// The real presenter: a toolkit popup modal centred on the main window, registered with the
// context's modal stack in every frame it is shown.
class ImGuiModalPresenter final : public ModalPresenter {
 public:
  explicit ImGuiModalPresenter(UiContext& context) : context_(context) {}
  ModalResult present(const ModalSpec& spec, const ModalBody& body) override;
  float screen_width() const override;

 private:
  UiContext& context_;
};

// The notices of the program that never show together: pen pressure help, then About, then
// Updates. A flag set while a higher one is up waits its turn.
struct NoticeModalFlags {
  bool pen_help_open = false;
  bool about_open = false;
  bool updates_open = false;
};
enum class NoticeModal : std::uint8_t { PenHelp, About, Updates };
std::optional<NoticeModal> notice_modal_to_show(const NoticeModalFlags& flags);

// What the App must do after the notice modals' host ran.
struct NoticeModalEvents {
  bool pen_help_seen = false;   // store the "seen" setting and save the settings
  bool updates_closed = false;  // the updates check's dialog was closed
};

struct NoticeModalBodies {
  std::function<bool()> pen_help;  // true when finished
  std::function<bool()> about;     // true when finished
  // Sets its flag argument to ask for the dialog to close.
  std::function<void(bool& close_requested)> updates;
};

// Runs the one notice modal that may show this frame (at most one).
NoticeModalEvents host_notice_modals(ModalPresenter& presenter, NoticeModalFlags& flags,
                                     const NoticeModalBodies& bodies);

// A simple modal whose state is an optional value (New Book, Canvas Size, Image Size, Modify
// Selection, Rename Channel): shown while present, removed when the body finished or the
// modal was dismissed (Escape or its backdrop), which applies nothing.
template <class State>
void host_simple_modal(ModalPresenter& presenter, std::uint64_t id, float min_width, std::optional<State>& state,
                       const std::function<bool(State&)>& body) {
  if (!state) return;
  const ModalResult r = presenter.present({id, min_width, true}, [&] {
    return body(*state) ? BodyAnswer::Answered : BodyAnswer::None;
  });
  if (host_outcome(r) != HostOutcome::Keep) state.reset();
}

// The fixed ids of the modals hosted here.
inline constexpr std::uint64_t kPenHelpModalId = 0x51'6d'6f'64'00'00'00'01ull;
inline constexpr std::uint64_t kAboutModalId = 0x51'6d'6f'64'00'00'00'02ull;
inline constexpr std::uint64_t kUpdatesModalId = 0x51'6d'6f'64'00'00'00'03ull;
inline constexpr std::uint64_t kNoticeModalId = 0x51'6d'6f'64'00'00'00'04ull;
inline constexpr std::uint64_t kClosePromptModalId = 0x51'6d'6f'64'00'00'00'05ull;
inline constexpr std::uint64_t kSaveAsModalId = 0x51'6d'6f'64'00'00'00'06ull;
inline constexpr std::uint64_t kNewDocumentModalId = 0x51'6d'6f'64'00'00'00'07ull;
inline constexpr std::uint64_t kModePromptModalId = 0x51'6d'6f'64'00'00'00'08ull;
inline constexpr std::uint64_t kDeletePageModalId = 0x51'6d'6f'64'00'00'00'09ull;
inline constexpr std::uint64_t kWelcomeBackModalId = 0x51'6d'6f'64'00'00'00'0aull;
inline constexpr std::uint64_t kDiscardTimelapseModalId = 0x51'6d'6f'64'00'00'00'0bull;
inline constexpr std::uint64_t kFinishingWorkModalId = 0x51'6d'6f'64'00'00'00'0cull;
inline constexpr std::uint64_t kRasterizeTextModalId = 0x51'6d'6f'64'00'00'00'0dull;
inline constexpr std::uint64_t kPenHintModalId = 0x51'6d'6f'64'00'00'00'0eull;
inline constexpr std::uint64_t kVectorLayerModalId = 0x51'6d'6f'64'00'00'00'0full;
inline constexpr std::uint64_t kTimelapseStartModalId = 0x51'6d'6f'64'00'00'00'10ull;
inline constexpr std::uint64_t kShapeSizeModalId = 0x51'6d'6f'64'00'00'00'11ull;
inline constexpr std::uint64_t kBookPromptModalId = 0x51'6d'6f'64'00'00'00'15ull;
inline constexpr std::uint64_t kRecoveryPromptModalId = 0x51'6d'6f'64'00'00'00'16ull;
inline constexpr std::uint64_t kChangedFilePromptModalId = 0x51'6d'6f'64'00'00'00'21ull;

}  // namespace quoril
