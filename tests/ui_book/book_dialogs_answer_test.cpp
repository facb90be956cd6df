// The Book's two dialogs answer through the Book's actions: an Escape (or a click outside)
// posts the same close as their Cancel button and leaves the form for that action to take,
// so the dialog and the action cannot end it in two different ways.
#include <gtest/gtest.h>

#include "ui/book/book_export_dialog.h"
#include "ui/book/new_book_dialog.h"
#include "ui/book/new_book_form.h"
#include "ui/dialogs/modal_host.h"
#include "ui/gui/ui_context.h"

namespace quoril {
namespace {

// A presenter that shows nothing and reports a dismissal.
struct BookDialogDismisser final : ModalPresenter {
  ModalResult present(const ModalSpec&, const ModalBody&) override { return {BodyAnswer::None, true}; }
  float screen_width() const override { return 1280; }
};

TEST(BookDialogAnswers, DismissalPostsTheBooksOwnClose) {
  BookDialogDismisser presenter;
  UiContext context;
  std::vector<AppAction> actions;
  std::optional<NewBookForm> form = NewBookForm{};
  host_new_book_dialog(presenter, context, form, actions);
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(actions[0].tag, ActionTag::CancelBookDialog);
  EXPECT_TRUE(form.has_value()) << "the action takes the form away";

  actions.clear();
  std::optional<BookExportChoice> choice = BookExportChoice{};
  host_book_export_dialog(presenter, context, choice, actions);
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(actions[0].tag, ActionTag::CloseBookExportDialog);
  EXPECT_TRUE(choice.has_value());

  actions.clear();
  std::optional<NewBookForm> none;
  host_new_book_dialog(presenter, context, none, actions);
  EXPECT_TRUE(actions.empty()) << "no dialog, no answer";
}

}  // namespace
}  // namespace quoril
