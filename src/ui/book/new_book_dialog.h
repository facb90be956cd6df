// The New Book dialog: a modal over the form. Create posts CreateBook with the checked
// settings (enabled only while they pass); Cancel or a dismissal closes the form.
#pragma once

#include <optional>
#include <vector>

#include "ui/book/new_book_form.h"
#include "ui/commands/app_action.h"
#include "ui/dialogs/modal_host.h"

namespace quoril {

class UiContext;

inline constexpr std::uint64_t kNewBookModalId = 0x51'6d'6f'64'00'00'00'35ull;

// Shows the dialog while the form exists; its answer (Create, Cancel or a dismissal) is posted as
// the Book's ConfirmBookDialog or CancelBookDialog, whose routes take the form away.
void host_new_book_dialog(ModalPresenter& presenter, UiContext& context, std::optional<NewBookForm>& form,
                          std::vector<AppAction>& actions);

}  // namespace quoril
