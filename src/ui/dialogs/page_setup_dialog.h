// Page Setup: gives one Book page its own bleed and safe area, entered in millimetres and
// sent in pixels at the page's resolution; turned off, the page follows the Book again.
// The dialog edits its draft in place and starts work through actions: Apply sends the
// change (the Book's handler records it and drops the draft), Cancel or a dismissal sends
// ClosePageSetup. The host never removes the draft itself, so a dismissed dialog still
// shows in the frame of the dismissal.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/commands/app_action.h"
#include "ui/dialogs/modal_host.h"

namespace quoril {

class UiContext;

struct PageSetupDraft {
  std::string page_name;
  std::uint64_t page_id = 0;
  float bleed = 0;  // millimetres
  float safe = 0;   // millimetres
  float dpi = 300;  // the page's resolution
  bool own_setup = false;
};

// ApplyBookPageSetup's record: the page and its own (bleed, safe) in pixels, or none to
// follow the Book's setup.
struct PageSetupChange {
  std::uint64_t page_id = 0;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> own;
  bool operator==(const PageSetupChange&) const = default;
};

// Pixels per millimetre at a resolution: dpi ÷ 25.4, at least 0.01 (also for 0 or NaN).
float page_pixels_per_mm(float dpi);
// Millimetres to pixels: negative lengths count as 0, rounded half away from zero.
std::uint32_t page_mm_to_pixels(float mm, float pixels_per_mm);
PageSetupChange page_setup_change(const PageSetupDraft& draft, float pixels_per_mm);
// "Millimeters at this page's {dpi} DPI. …" under the two rows.
std::string page_setup_note(float dpi);

inline constexpr std::uint64_t kPageSetupModalId = 0x51'6d'6f'64'00'00'00'14ull;

// The dialog's contents; Apply and Cancel append their action and answer.
BodyAnswer page_setup_body(UiContext& context, PageSetupDraft& draft, float pixels_per_mm,
                           std::vector<AppAction>& actions);
// Shows the dialog while the draft exists; a dismissal drops whatever the body appended in
// that frame and appends ClosePageSetup instead.
void host_page_setup_dialog(ModalPresenter& presenter, UiContext& context, std::optional<PageSetupDraft>& draft,
                            std::vector<AppAction>& actions);

}  // namespace quoril
