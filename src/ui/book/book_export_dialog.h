// The Export Book Pages dialog: PNG files (a tall page optionally cut into screens of a set
// height) or one PDF. Export… posts StartBookExport with the choice; Cancel or a dismissal
// closes it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ui/commands/app_action.h"
#include "ui/dialogs/modal_host.h"

namespace quoril {

class UiContext;

struct BookExportChoice {
  bool pdf = false;
  bool split = false;
  std::uint32_t slice_height = 1280;
  std::uint64_t page_count = 0;
  std::uint32_t page_height = 0;
  // This opening of the options: an Export from options closed or opened again since is
  // refused.
  std::uint64_t ticket = 0;
  bool operator==(const BookExportChoice&) const = default;
};

inline constexpr std::uint64_t kBookExportModalId = 0x51'6d'6f'64'00'00'00'36ull;

// The line that counts the files the export writes, and the note under it when cutting into
// screens is on but no page is taller than one screen.
std::string book_export_summary(const BookExportChoice& choice);
std::optional<std::string> book_export_note(const BookExportChoice& choice);

void host_book_export_dialog(ModalPresenter& presenter, UiContext& context, std::optional<BookExportChoice>& choice,
                             std::vector<AppAction>& actions);

}  // namespace quoril
