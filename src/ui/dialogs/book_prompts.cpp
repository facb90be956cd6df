// The Book prompt: an open Book with unsaved changes stands between the user and closing
// it, replacing it by a new Book, opening another Book, or quitting.
#include <string>

#include "ui/commands/localisation.h"
#include "ui/dialogs/prompts.h"

namespace quoril {

std::string book_prompt_title(const BookPrompt& prompt) {
  // The variant's order is the tag's: Close, ReplaceWithNewBook, OpenOtherBook, Quit.
  static constexpr std::string_view kTitles[] = {"prompt.close.title", "prompt.book.replace", "prompt.book.open_other",
                                                 "prompt.book.quit"};
  return tr_args(kTitles[prompt.follow_up.tag()], {{"name", prompt.book_name}});
}

PromptText book_prompt_text(const BookPrompt& prompt) {
  PromptText t;
  t.title = book_prompt_title(prompt);
  t.explanation = tr_text("prompt.book.text");
  t.buttons.primary = tr_text("prompt.book.save");
  t.buttons.extras = {tr_text("prompt.book.discard")};
  t.buttons.secondary = tr_text("prompt.cancel");
  return t;
}

BodyAnswer book_prompt_answer(DialogButtonResult clicked, const BookFollowUp& follow_up,
                              std::vector<AppAction>& actions) {
  switch (clicked.kind) {
    case DialogButtonResult::Kind::Primary:
      actions.push_back(make_action<ActionTag::SaveBookAndContinue>(RecordPayload::of(follow_up)));
      return BodyAnswer::Answered;
    case DialogButtonResult::Kind::Extra:
      actions.push_back(make_action<ActionTag::DiscardBookAndContinue>(RecordPayload::of(follow_up)));
      return BodyAnswer::Answered;
    case DialogButtonResult::Kind::Secondary: return BodyAnswer::Cancelled;
    case DialogButtonResult::Kind::None: break;
  }
  return BodyAnswer::None;
}

void finish_book_prompt(std::optional<BookPrompt>& prompt, ModalResult result, std::vector<AppAction>& actions) {
  if (prompt_ended(result, ActionTag::CancelBookOperation, actions)) prompt.reset();
}

void host_book_prompt(ModalPresenter& presenter, const UiContext& context, std::optional<BookPrompt>& prompt,
                      std::vector<AppAction>& actions) {
  if (!prompt) return;
  const BookPrompt shown = *prompt;
  const float width = modal_min_width(presenter.screen_width(), 360.0f);
  const ModalResult r = presenter.present({kBookPromptModalId, width}, [&] {
    return book_prompt_answer(draw_prompt_body(context, book_prompt_text(shown), width), shown.follow_up, actions);
  });
  finish_book_prompt(prompt, r, actions);
}

}  // namespace quoril
