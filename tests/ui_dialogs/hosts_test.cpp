/*
 * Tests the dialogs and notices frame by frame, without a window, real time or started processes.
 * Fake presenters stand in for the screen and return what a frame would have yielded, and the host
 * functions turn that into cleared state and queued actions. An optional or a flag owned by the
 * test says whether a dialog is open, and the host empties it when the dialog ends. Times are
 * passed in as arguments, and launchers merely record their command lines. Button answers are
 * mostly tested apart from the hosts, because the scripted presenter never runs a dialog's body.
 */
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include <unistd.h>

#include "platform/system_open.h"
#include "ui/commands/localisation.h"
#include "ui/dialogs/export_choosers.h"
#include "ui/dialogs/export_toast.h"
#include "ui/dialogs/modal_host.h"
#include "ui/dialogs/notices.h"
#include "ui/dialogs/page_setup_dialog.h"
#include "ui/dialogs/prompts.h"
#include "ui/gui/icons.h"
#include "ui/gui/ui_context.h"

namespace quoril {
namespace {

using namespace std::chrono_literals;

// Answers the scripted results in order (then nothing happens), and remembers what it showed.
struct ScriptedPresenter final : ModalPresenter {
  // Used up from the front, one result for each modal shown. A host call that shows nothing takes
  // none, so the results line up with the modals shown, not with the host calls.
  std::deque<ModalResult> script;
  std::vector<std::uint64_t> shown;
  // The body is ignored, so button answers have to come from the script. The id is stored before
  // the script is looked at, so modals shown after its end are still counted.
  ModalResult present(const ModalSpec& spec, const ModalBody&) override {
    shown.push_back(spec.id);
    if (script.empty()) return {};
    ModalResult r = script.front();
    script.pop_front();
    return r;
  }
  float screen_width() const override { return 1000; }
};

TEST(ModalHost, OutcomesAndDismissalRules) {
  EXPECT_EQ(host_outcome({BodyAnswer::None, false}), HostOutcome::Keep);
  EXPECT_EQ(host_outcome({BodyAnswer::None, true}), HostOutcome::Cancelled);
  // An answer outranks a dismissal in the same frame: a button press isn't lost when Escape
  // arrives with it.
  EXPECT_EQ(host_outcome({BodyAnswer::Answered, true}), HostOutcome::Done);
  EXPECT_EQ(host_outcome({BodyAnswer::Cancelled, false}), HostOutcome::Cancelled);
  // Only the topmost modal takes Escape; Escape over its popup menu closes the popup instead.
  EXPECT_TRUE(modal_dismissed({true, true, false}));
  EXPECT_FALSE(modal_dismissed({false, true, false}));
  EXPECT_FALSE(modal_dismissed({true, true, true}));
  EXPECT_FALSE(modal_dismissed({true, false, false}));
  // A backdrop click: only where the backdrop closes the dialog, and only the topmost.
  EXPECT_TRUE(modal_dismissed({true, false, false, true, true}));
  EXPECT_FALSE(modal_dismissed({true, false, false, true, false}));
  EXPECT_FALSE(modal_dismissed({false, false, false, true, true}));
  // The wanted width is held to the screen's width less 32, and never goes below zero: 1000 leaves
  // 968, so 320 fits; 300 leaves 268; 20 would leave -12 and gives 0.
  EXPECT_FLOAT_EQ(modal_min_width(1000, 320), 320);
  EXPECT_FLOAT_EQ(modal_min_width(300, 320), 268);
  EXPECT_FLOAT_EQ(modal_min_width(20, 320), 0);
}

// Every frame's click lands on the backdrop: the modals whose backdrop closes them are
// dismissed by it, the others see nothing.
struct BackdropClickPresenter final : ModalPresenter {
  // Reports a dismissal exactly when the dialog's own spec allows the backdrop to close it, so the
  // tests see which setting each host passes.
  ModalResult present(const ModalSpec& spec, const ModalBody&) override { return {BodyAnswer::None, spec.backdrop_closes}; }
  float screen_width() const override { return 1000; }
};

TEST(ModalHost, ABackdropClickCancelsACloseFlagDialogAndLeavesTheOthersAsTyped) {
  BackdropClickPresenter p;
  std::optional<int> typed = 640;  // what was typed into a size dialog
  bool applied = false;
  // The body would set the flag if it ran. This presenter doesn't run it, so the host has to drop
  // the typed value on the dismissal alone, without applying it.
  host_simple_modal<int>(p, 0x99, 300, typed, [&](int&) {
    applied = true;
    return false;
  });
  EXPECT_FALSE(typed);
  EXPECT_FALSE(applied);
  // The flags stand in the order pen help, About, Updates.
  NoticeModalFlags about{false, true, false};
  host_notice_modals(p, about, {});
  EXPECT_FALSE(about.about_open);
  // The Updates dialog (its download may be under way) stays up.
  NoticeModalFlags updates{false, false, true};
  const NoticeModalEvents events = host_notice_modals(p, updates, {});
  EXPECT_TRUE(updates.updates_open);
  EXPECT_FALSE(events.updates_closed);
}

// Modals sharing an id would share one window and its dismissal.
TEST(ModalHost, EveryModalHasItsOwnId) {
  const std::uint64_t ids[] = {
      kPenHelpModalId,         kAboutModalId,          kUpdatesModalId,       kNoticeModalId,
      kClosePromptModalId,     kSaveAsModalId,         kNewDocumentModalId,   kModePromptModalId,
      kDeletePageModalId,      kWelcomeBackModalId,    kDiscardTimelapseModalId, kFinishingWorkModalId,
      kRasterizeTextModalId,   kPenHintModalId,        kVectorLayerModalId,   kTimelapseStartModalId,
      kShapeSizeModalId,       kBookPromptModalId,     kPageSetupModalId,     kExportChooserModalId,
      kImportChooserModalId,   kRecoveryPromptModalId};
  // A set drops duplicates, so two equal ids make it smaller than the array. The list is kept by
  // hand: a new modal's id is checked once it is added above.
  EXPECT_EQ(std::set<std::uint64_t>(std::begin(ids), std::end(ids)).size(), std::size(ids));
}

TEST(ModalHost, AboutShowsBeforeUpdatesAndUpdatesFollowsWithoutACommand) {
  ScriptedPresenter p;
  NoticeModalFlags flags{false, true, true};
  NoticeModalBodies bodies;
  // One result per call: About stays, About is dismissed, Updates stays. Both flags are set from
  // the start, yet one call shows one dialog, so Updates has to wait for the third call.
  p.script = {{BodyAnswer::None, false}, {BodyAnswer::None, true}, {BodyAnswer::None, false}};
  host_notice_modals(p, flags, bodies);
  host_notice_modals(p, flags, bodies);  // About dismissed by Escape
  EXPECT_FALSE(flags.about_open);
  EXPECT_TRUE(flags.updates_open);
  host_notice_modals(p, flags, bodies);
  EXPECT_EQ(p.shown, (std::vector<std::uint64_t>{kAboutModalId, kAboutModalId, kUpdatesModalId}));
  // The Updates body asks to close.
  bodies.updates = [](bool& close) { close = true; };
  // Runs the body and returns its answer, which the scripted presenter can't do. Without this the
  // close request would never reach the host.
  struct RunsBody final : ModalPresenter {
    ModalResult present(const ModalSpec&, const ModalBody& body) override { return {body(), false}; }
    float screen_width() const override { return 800; }
  } runs;
  const NoticeModalEvents e = host_notice_modals(runs, flags, bodies);
  // The event tells the caller that the dialog ended in this very call, while the flag holds the
  // lasting state.
  EXPECT_TRUE(e.updates_closed);
  EXPECT_FALSE(flags.updates_open);
}

TEST(ModalHost, PenHelpDismissalStillMarksItSeen) {
  ScriptedPresenter p;
  NoticeModalFlags flags{true, true, false};
  p.script = {{BodyAnswer::None, true}};
  const NoticeModalEvents e = host_notice_modals(p, flags, {});
  // Pen help comes before About when both are flagged. Escape counts as having seen it, so the
  // caller learns of it however the dialog ends, and About keeps its flag for a later frame.
  EXPECT_TRUE(e.pen_help_seen);
  EXPECT_FALSE(flags.pen_help_open);
  EXPECT_TRUE(flags.about_open);
}

TEST(ModalHost, SimpleModalKeepsItsStateUntilFinishedOrDismissed) {
  ScriptedPresenter p;
  // The optional is both the dialog's data and its open state: the host resets it to close the
  // dialog.
  std::optional<int> state = 3;
  p.script = {{BodyAnswer::None, false}, {BodyAnswer::None, true}};
  const std::function<bool(int&)> body = [](int&) { return false; };
  host_simple_modal(p, 1, 0, state, body);
  EXPECT_TRUE(state);
  host_simple_modal(p, 1, 0, state, body);
  EXPECT_FALSE(state);
  host_simple_modal(p, 1, 0, state, body);
  // The third call finds no state and shows nothing, so the count stays at two although the host
  // was called three times.
  EXPECT_EQ(p.shown.size(), 2u);
}

TEST(Notices, StatusStaysItsLevelsTimeFromItsFirstFrame) {
  // Hand-made times go into the calls, so seconds of display are covered without waiting.
  const auto t0 = std::chrono::steady_clock::time_point{} + 100s;
  struct Case {
    StatusLevel level;
    std::chrono::milliseconds visible_at, gone_at;
  };
  // The pairs sit on both sides of the limit: a success lasts 4 seconds and a warning 9, and at
  // exactly that time the message is already gone.
  for (const Case c : {Case{StatusLevel::Success, 3900ms, 4000ms}, Case{StatusLevel::Warning, 8900ms, 9000ms}}) {
    Notices n;
    show_status(n, "Original exported", std::nullopt, c.level);
    // Showing a status takes no time argument. Its clock starts with the first frame that draws
    // it, so a message set long before a repaint still gets its full time.
    const StatusFrame first = status_frame(n, t0);
    ASSERT_TRUE(first.view);
    EXPECT_EQ(first.repaint_after, std::chrono::steady_clock::duration(status_display_time(c.level)));
    EXPECT_FALSE(first.view->detail);
    const StatusFrame late = status_frame(n, t0 + c.visible_at);
    EXPECT_TRUE(late.view);
    // The frame asks to be repainted when the rest has run out, for a success 4000 - 3900 = 100
    // ms. Without that request an idle window would leave the old message standing.
    EXPECT_EQ(late.repaint_after, std::chrono::steady_clock::duration(status_display_time(c.level) - c.visible_at));
    EXPECT_FALSE(status_frame(n, t0 + c.gone_at).view);
    // The frame that finds the time over also empties the stored status, so drawing is what cleans
    // up.
    EXPECT_FALSE(n.status);
  }
  // A replacement after 8 seconds gets its own full time; a clock that steps back counts as
  // no time passed.
  Notices n;
  show_status(n, "Save failed", std::string("disk full"), StatusLevel::Warning);
  status_frame(n, t0);
  show_status_owned(n, "Objects pasted", std::nullopt);
  // The replacement's time starts here, at 8 s, and lasts 9 s. It is still up at 16.9 s, where the
  // first message would have ended at 9 s, and gone at 17 s.
  status_frame(n, t0 + 8s);
  EXPECT_TRUE(status_frame(n, t0 + 8s + 8900ms).view);
  // This time lies before the message's start at 8 s. The step back doesn't move that start, as
  // the end at 17 s in the next check shows.
  EXPECT_TRUE(status_frame(n, t0).view);
  EXPECT_FALSE(status_frame(n, t0 + 17s).view);
  // The owner takes back only its own message.
  show_status(n, "Editing the retained transform", std::nullopt, StatusLevel::Warning);
  // The owner is recognised by the message text, so a different text leaves the status alone.
  take_back_status(n, "Something else");
  EXPECT_TRUE(n.status);
  take_back_status(n, "Editing the retained transform");
  EXPECT_FALSE(n.status);
}

TEST(Notices, LastNoticeWinsAndOkOrDismissalEmptiesIt) {
  Notices n;
  show_notice(n, "First", "one");
  // There is no queue: the first notice is replaced before it was ever shown.
  refuse_with_notice(n, "Cannot edit path", "The layer is locked.");
  EXPECT_EQ(n.notice, (Notice{"Cannot edit path", "The layer is locked."}));
  // An empty title still gives the icon and its two spaces, so the heading is never blank.
  EXPECT_EQ(notice_heading(Notice{"", "x"}), icon_utf8(icon::kWarning) + "  ");
  EXPECT_EQ(status_line_text(StatusView{"Saved", std::nullopt, StatusLevel::Success}),
            icon_utf8(icon::kCheck) + "  Saved");
  ScriptedPresenter p;
  p.script = {{BodyAnswer::None, false}, {BodyAnswer::None, true}};
  host_notice_window(p, nullptr, n);
  EXPECT_TRUE(n.notice);
  host_notice_window(p, nullptr, n);
  EXPECT_FALSE(n.notice);
}

TEST(ExportToast, GoneAtTwelveSecondsAndOnItsButtons) {
  const auto t0 = std::chrono::steady_clock::time_point{} + 1000s;
  std::vector<std::vector<std::string>> launched;
  // Records the command line and reports success, so nothing is really started.
  const ProcessLauncher launch = [&](const std::vector<std::string>& argv) {
    launched.push_back(argv);
    return true;
  };
  std::optional<ExportToastSlot> slot = ExportToastSlot{"/tmp/out/a.png", t0};
  EXPECT_EQ(export_toast_label(*slot), "Saved /tmp/out/a.png");
  const ToastStep kept = export_toast_step(slot, ToastAnswer::None, t0 + 11900ms, launch);
  EXPECT_FALSE(kept.closed);
  // Asks for a whole second although 100 ms are left, where the status line asks for the exact
  // rest. The toast is taken down by the first step at or after 12 s.
  EXPECT_EQ(kept.repaint_after, std::optional<std::chrono::milliseconds>(1000ms));
  // A clock that stepped back keeps the toast up.
  EXPECT_FALSE(export_toast_step(slot, ToastAnswer::None, t0 - 60s, launch).closed);
  EXPECT_TRUE(export_toast_step(slot, ToastAnswer::None, t0 + 12s, launch).closed);
  // Closing empties the slot as well, which is why the cases below fill it again before their next
  // step.
  EXPECT_FALSE(slot);

  slot = ExportToastSlot{"/tmp/out/a.png", t0};
  EXPECT_TRUE(export_toast_step(slot, ToastAnswer::ShowOutput, t0 + 1s, launch).closed);
  // The file's folder is opened, not the file itself.
  EXPECT_EQ(launched, (std::vector<std::vector<std::string>>{{"xdg-open", "/tmp/out"}}));
  slot = ExportToastSlot{"a.png", t0};  // no folder to show: nothing is started
  EXPECT_TRUE(export_toast_step(slot, ToastAnswer::ShowOutput, t0, launch).closed);
  // The count still includes the launch from the case before, so 1 means that nothing was added.
  EXPECT_EQ(launched.size(), 1u);
  slot = ExportToastSlot{"/x/a.png", t0};
  EXPECT_TRUE(export_toast_step(slot, ToastAnswer::Dismiss, t0, launch).closed);
}

TEST(SystemOpen, OnlyWebLinksAndFoldersAsOneArgument) {
  // The space stays inside a single argument: the command is a list of strings, not a line that
  // gets split into words.
  EXPECT_EQ(open_url_argv("https://example.org/a b"),
            (std::optional<std::vector<std::string>>{{"xdg-open", "https://example.org/a b"}}));
  EXPECT_FALSE(open_url_argv("file:///etc/passwd"));
  // Text that starts with a dash could be taken as an option by the started program. It has no web
  // scheme, so no command is built for it.
  EXPECT_FALSE(open_url_argv("--help"));
  const auto argv = open_folder_argv("-rf");
  ASSERT_EQ(argv.size(), 2u);
  // The relative folder name is turned into an absolute path. It then starts with a slash, so the
  // leading dash can't be read as an option.
  EXPECT_EQ(argv[1].front(), '/');
}

// The manual's pages open as file:// links, but only pages inside the folder they ship in:
// no other file of the machine can be handed to the browser this way.
TEST(SystemOpen, ShippedPagesOpenOnlyFromTheirOwnFolder) {
  // The process id keeps test runs going on at the same time out of each other's folders.
  const std::filesystem::path root = std::filesystem::temp_directory_path() / ("quoril-pages-" + std::to_string(::getpid()));
  // The space and the # are there on purpose: both have to be escaped in a link, and a bare #
  // would start the fragment and cut the path short.
  const std::filesystem::path pages = root / "share" / "man ual#1";
  std::filesystem::create_directories(pages);
  std::ofstream(pages / "index.html") << "<html></html>";
  // A real file outside the pages folder, so that its refusal below can't be put down to a missing
  // file.
  std::ofstream(root / "secret.html") << "<html></html>";
  const std::string page = local_page_url(pages / "index.html", "layers");
  EXPECT_TRUE(page.starts_with("file:///")) << page;
  // The path's own # becomes %23, while the one before the section name stays bare, as it
  // separates the fragment.
  EXPECT_NE(page.find("man%20ual%231/index.html#layers"), std::string::npos) << page;
  // In the climbing case the first .. leads from the pages folder to share and the second to the
  // root, where the secret file really exists. The path starts with the right folder, so comparing
  // its beginning alone would let it through.
  const struct {
    std::string url;
    bool opens;
  } cases[] = {
      {page, true},
      {local_page_url(pages / "index.html"), true},
      {local_page_url(root / "secret.html"), false},                     // beside the folder
      {local_page_url(pages) + "/../../secret.html", false},             // climbs out of it
      {local_page_url(pages), false},                                    // the folder itself
      {local_page_url(pages / "missing.html"), false},
      {"file:///etc/passwd", false},
      {"file://" + (pages / "index.html").string() + "%2", false},       // a cut escape
      {"https://example.org/manual", false},                             // not a shipped page
  };
  for (const auto& c : cases) {
    const auto argv = open_shipped_page_argv(c.url, pages);
    EXPECT_EQ(argv.has_value(), c.opens) << c.url;
    // The link is handed on unchanged, with its escapes and its fragment, so the browser can jump
    // to the section.
    if (argv) EXPECT_EQ(*argv, (std::vector<std::string>{"xdg-open", c.url}));
  }
  std::vector<std::vector<std::string>> launched;
  const ProcessLauncher launch = [&](const std::vector<std::string>& argv) {
    launched.push_back(argv);
    return true;
  };
  // The folder is optional: without one, web links still open and file links are refused.
  EXPECT_TRUE(open_url_or_shipped_page("https://example.org/a", std::nullopt, launch));
  EXPECT_FALSE(open_url_or_shipped_page(page, std::nullopt, launch)) << "without a manual, no file link opens";
  EXPECT_TRUE(open_url_or_shipped_page(page, pages, launch));
  // Two of the three calls succeeded, and the refused one must not have started anything.
  EXPECT_EQ(launched.size(), 2u);
  std::error_code ec;
  // The error code overload keeps a failed clean-up from throwing and failing the test.
  std::filesystem::remove_all(root, ec);
}

TEST(ClosePrompt, ButtonsEscapeAndBackdrop) {
  const PromptText t = close_prompt_text({7, "Sketch"});
  EXPECT_EQ(t.title, "Close \"Sketch\"?");
  std::vector<AppAction> actions;
  using K = DialogButtonResult::Kind;
  EXPECT_EQ(close_prompt_answer({K::Primary, 0}, 7, actions), BodyAnswer::Answered);
  EXPECT_EQ(close_prompt_answer({K::Extra, 0}, 7, actions), BodyAnswer::Answered);
  // Cancel reports its answer but queues nothing here; the two actions counted below come from the
  // other buttons. CancelQuit is added later, when the prompt is finished, so that Cancel and
  // Escape share one path.
  EXPECT_EQ(close_prompt_answer({K::Secondary, 0}, 7, actions), BodyAnswer::Cancelled);
  EXPECT_EQ(close_prompt_answer({K::None, 0}, 7, actions), BodyAnswer::None);
  ASSERT_EQ(actions.size(), 2u);
  EXPECT_EQ(actions[0].tag, ActionTag::SaveAndCloseDocumentTab);
  EXPECT_EQ(actions[1].tag, ActionTag::DiscardDocumentTab);
  // The tab's id travels with the action, so the discard hits the tab that was asked about even if
  // another one is active by then.
  EXPECT_EQ(*actions[1].get<std::uint64_t>(), 7u);

  // Escape (a dismissal) behaves like Cancel: CancelQuit once, the prompt gone.
  ScriptedPresenter p;
  p.script = {{BodyAnswer::None, false}, {BodyAnswer::None, true}};
  std::optional<ClosePrompt> prompt = ClosePrompt{7, "Sketch"};
  actions.clear();
  for (ModalResult r : {ModalResult{BodyAnswer::None, false}, ModalResult{BodyAnswer::None, true}})
    finish_close_prompt(prompt, r, actions);
  EXPECT_FALSE(prompt);
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(actions[0].tag, ActionTag::CancelQuit);
  prompt = ClosePrompt{7, "Sketch"};
  finish_close_prompt(prompt, {BodyAnswer::Answered, false}, actions);
  EXPECT_FALSE(prompt);
  // An answered prompt closes without a further action, because the button has queued its own
  // already. The one counted here is the CancelQuit from before.
  EXPECT_EQ(actions.size(), 1u);
}

TEST(SaveAsDialog, TrimmedNamesAndBlankNamesRefused) {
  using K = DialogButtonResult::Kind;
  SaveAsNameDialog blank{"   ", false};
  // Save and the extra button are both switched off for a name made of blanks.
  EXPECT_FALSE(save_as_buttons(blank).primary_enabled);
  EXPECT_FALSE(save_as_buttons(blank).extras_enabled[0]);
  // The Enter key doesn't pass through the buttons, so their disabled state can't stop it. The
  // step has to check for a blank name itself.
  EXPECT_EQ(save_as_dialog_step(blank, {{K::None, 0}, true, false}, false).outcome, NameDialogOutcome::Keep);
  SaveAsNameDialog padded{"  Sunset\xE3\x80\x80 ", true};  // ideographic space trimmed too
  const NameDialogStep enter = save_as_dialog_step(padded, {{K::None, 0}, true, false}, false);
  // The second field is taken over from the dialog and the third tells the two ways of saving
  // apart: false for Enter, true for the extra button below.
  EXPECT_EQ(enter.request, (std::optional<SaveAsRequest>{{"Sunset", true, false}}));
  EXPECT_EQ(save_as_dialog_step(padded, {{K::Extra, 0}, false, false}, false).request,
            (std::optional<SaveAsRequest>{{"Sunset", true, true}}));
  // The Cancel button and the Escape key, in that order. Neither may return a request, even though
  // the name is valid.
  for (NameDialogInput in : {NameDialogInput{{K::Secondary, 0}, false, false}, NameDialogInput{{K::None, 0}, false, true}}) {
    const NameDialogStep s = save_as_dialog_step(padded, in, false);
    EXPECT_EQ(s.outcome, NameDialogOutcome::Cancelled);
    EXPECT_FALSE(s.request);
  }
  // The last argument cancels on its own, with no button or key in the input.
  EXPECT_EQ(save_as_dialog_step(padded, {}, true).outcome, NameDialogOutcome::Cancelled);
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

TEST(DeletePagePrompt, UndoChordInTheTextAndEscapeKeepsThePage) {
  // Without a key bound to undo, the text can't name one and falls back to a general sentence.
  BindingList none;
  EXPECT_EQ(delete_page_prompt_text({3, "Cover"}, none).explanation,
            "This page has artwork that will be removed from the book. This can be undone.");
  BindingList bound{{CommandId::named(CommandTag::undo), KeyChord::of(key_code::letter('Z'), true)}};
  const PromptText t = delete_page_prompt_text({3, "Cover"}, bound);
  EXPECT_EQ(t.title, "Delete \"Cover\"?");
  // The chord's text is built with the same formatter, so the check doesn't depend on how a chord
  // is spelt.
  EXPECT_EQ(t.explanation, "This page has artwork that will be removed from the book. You can undo this with " +
                               format_key_chord(bound[0].chord) + ".");
  // The roles are turned round here: the primary button is Cancel and the removal is an extra, so
  // the main button keeps the page. This is why a primary press below answers Cancelled.
  EXPECT_EQ(t.buttons.primary, "Cancel");
  EXPECT_FALSE(t.buttons.secondary);
  // A name with quotes stands inside the quotes unchanged.
  EXPECT_EQ(delete_page_prompt_text({3, "The \"End\""}, none).title, "Delete \"The \"End\"\"?");
  using K = DialogButtonResult::Kind;
  std::vector<AppAction> actions;
  EXPECT_EQ(delete_page_prompt_answer({K::Primary, 0}, 3, actions), BodyAnswer::Cancelled);
  EXPECT_EQ(delete_page_prompt_answer({K::None, 0}, 3, actions), BodyAnswer::None);
  EXPECT_TRUE(actions.empty());
  EXPECT_EQ(delete_page_prompt_answer({K::Extra, 0}, 3, actions), BodyAnswer::Answered);
  // Cancel and no press left the list empty, so the one action here belongs to the extra button.
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(actions[0].tag, ActionTag::DeletePage);
  EXPECT_EQ(*actions[0].get<std::uint64_t>(), 3u);
  // Escape behaves like Cancel: the prompt goes and the page stays.
  actions.clear();
  ScriptedPresenter p;
  p.script = {{BodyAnswer::None, false}, {BodyAnswer::None, true}};
  std::optional<DeletePagePrompt> prompt = DeletePagePrompt{3, "Cover"};
  const UiContext context;
  host_delete_page_prompt(p, context, prompt, none, actions);
  EXPECT_TRUE(prompt);
  host_delete_page_prompt(p, context, prompt, none, actions);
  EXPECT_FALSE(prompt);
  EXPECT_TRUE(actions.empty());
}

TEST(BookPrompt, TitlesFollowTheFollowUpAndAnswersCarryIt) {
  // Pairs each thing that may follow the prompt with its title. The follow-up changes the title,
  // while the explanation and the buttons stay the same.
  struct Case {
    BookFollowUp follow_up;
    const char* title;
  };
  const Case cases[] = {
      {{BookFollowUp::Close{}}, "Close \"Atlas\"?"},
      {{BookFollowUp::ReplaceWithNewBook{2, {1, 2, 3}}}, "Replace \"Atlas\" with a new Book?"},
      {{BookFollowUp::OpenOtherBook{"/books/b.quorilbook"}}, "Open another Book instead of \"Atlas\"?"},
      {{BookFollowUp::Quit{}}, "Quit with \"Atlas\" open?"},
  };
  using K = DialogButtonResult::Kind;
  for (const Case& c : cases) {
    const PromptText t = book_prompt_text({"Atlas", c.follow_up});
    EXPECT_EQ(t.title, c.title);
    EXPECT_EQ(t.explanation, "This Book has unsaved page or project changes.");
    EXPECT_EQ(t.buttons.primary, "Save Book");
    EXPECT_EQ(t.buttons.extras, std::vector<std::string>{"Discard Changes"});
    EXPECT_EQ(t.buttons.secondary, "Cancel");
    std::vector<AppAction> actions;
    EXPECT_EQ(book_prompt_answer({K::Primary, 0}, c.follow_up, actions), BodyAnswer::Answered);
    EXPECT_EQ(book_prompt_answer({K::Extra, 0}, c.follow_up, actions), BodyAnswer::Answered);
    EXPECT_EQ(book_prompt_answer({K::Secondary, 0}, c.follow_up, actions), BodyAnswer::Cancelled);
    ASSERT_EQ(actions.size(), 2u);
    EXPECT_EQ(actions[0].tag, ActionTag::SaveBookAndContinue);
    EXPECT_EQ(actions[1].tag, ActionTag::DiscardBookAndContinue);
    // Both actions carry the whole follow-up, data included, such as the path of the other Book.
    // Whoever handles them can go on with it after the prompt is gone.
    for (const AppAction& a : actions) EXPECT_EQ(*a.get<RecordPayload>()->get<BookFollowUp>(), c.follow_up);
  }
}

TEST(BookPrompt, CancelEscapeAndBackdropCancelTheBookOperationOnce) {
  struct Case {
    ModalResult result;
    bool cancels;
  };
  for (const Case c : {Case{{BodyAnswer::Cancelled, false}, true}, Case{{BodyAnswer::None, true}, true},
                       Case{{BodyAnswer::Answered, false}, false}}) {
    std::optional<BookPrompt> prompt = BookPrompt{"Atlas", {BookFollowUp::Quit{}}};
    std::vector<AppAction> actions;
    // A frame without an answer or a dismissal has to leave the prompt up and queue nothing.
    finish_book_prompt(prompt, {BodyAnswer::None, false}, actions);
    EXPECT_TRUE(prompt);
    finish_book_prompt(prompt, c.result, actions);
    EXPECT_FALSE(prompt);
    // Cancel and Escape each queue one action. An answer queues none here, since the button's own
    // function has done so before.
    ASSERT_EQ(actions.size(), c.cancels ? 1u : 0u);
    if (c.cancels) {
      EXPECT_EQ(actions[0].tag, ActionTag::CancelBookOperation);
    }
  }
  // The host shows it under its own id until Escape dismisses it.
  ScriptedPresenter p;
  p.script = {{BodyAnswer::None, false}, {BodyAnswer::None, true}};
  std::optional<BookPrompt> prompt = BookPrompt{"Atlas", {}};
  std::vector<AppAction> actions;
  const UiContext context;
  // Three frames for two results: the second dismisses the prompt, and the third must neither show
  // it again nor cancel a second time.
  for (int frame = 0; frame < 3; ++frame) host_book_prompt(p, context, prompt, actions);
  EXPECT_EQ(p.shown, (std::vector<std::uint64_t>{kBookPromptModalId, kBookPromptModalId}));
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(actions[0].tag, ActionTag::CancelBookOperation);
}

TEST(ModeSwitchPrompt, TextsAndAnswers) {
  // The values are the mode to enter, the document's name and the ticked box for not asking again.
  // As the titles show, 2 is animation and 1 is Vector.
  ModeSwitchPrompt prompt{2, "Sketch", true};
  const PromptText anim = mode_switch_prompt_text(prompt);
  EXPECT_EQ(anim.title, "Start a new animation?");
  EXPECT_EQ(anim.buttons.extras.at(0), "Convert this document");
  const PromptText vec = mode_switch_prompt_text({1, "Sketch", false});
  EXPECT_EQ(vec.title, "Start a new Vector document?");
  EXPECT_EQ(vec.buttons.primary, "New Vector Document");
  EXPECT_NE(vec.explanation.find("switch \"Sketch\" into Vector mode"), std::string::npos);

  using K = DialogButtonResult::Kind;
  std::vector<AppAction> actions;
  EXPECT_EQ(mode_switch_prompt_answer({K::Primary, 0}, prompt, actions).answer, BodyAnswer::Answered);
  EXPECT_EQ(*actions.back().get<payload::U8x2>(), (payload::U8x2{2, 1}));
  const ModeSwitchAnswer sw = mode_switch_prompt_answer({K::Extra, 0}, prompt, actions);
  // The ticked box is handed back to the caller with the answer instead of being queued as an
  // action.
  EXPECT_TRUE(sw.store_dont_ask);
  EXPECT_EQ(actions.back().tag, ActionTag::SwitchMode);
  // Cancel with the box ticked stores nothing.
  const ModeSwitchAnswer cancel = mode_switch_prompt_answer({K::Secondary, 0}, prompt, actions);
  EXPECT_EQ(cancel.answer, BodyAnswer::Cancelled);
  EXPECT_FALSE(cancel.store_dont_ask);
  // Two actions from three presses: Cancel added none.
  EXPECT_EQ(actions.size(), 2u);
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

TEST(WelcomeBack, EscapeOpensNothingAndDoesNotAskAgain) {
  ScriptedPresenter p;
  p.script = {{BodyAnswer::None, false}, {BodyAnswer::None, true}};
  const UiContext context;
  std::optional<WelcomeBackPrompt> prompt = WelcomeBackPrompt{"Sketch", "/w/Sketch.quoril"};
  std::vector<AppAction> actions;
  host_welcome_back_prompt(p, context, prompt, actions);
  EXPECT_TRUE(prompt);
  host_welcome_back_prompt(p, context, prompt, actions);
  // Emptying the prompt is what stops it from coming back on the next frame.
  EXPECT_FALSE(prompt);
  EXPECT_TRUE(actions.empty());
}

TEST(OverwritePrompt, SingularAndPluralFiles) {
  // The optional count chooses the wording: a number means a numbered sequence, no number a single
  // file.
  const OverwriteTexts one = overwrite_prompt_texts({"/out", "frame_0001.png", 1u});
  EXPECT_EQ(one.title, "Replace PNG sequence?");
  EXPECT_EQ(one.first_line, "1 numbered PNG file in this sequence already exist.");
  EXPECT_EQ(one.confirm, "Replace Sequence");
  // The note about the first existing file is present for a sequence only; the single file below
  // has none.
  EXPECT_NE(one.sequence_note->find("First existing file: frame_0001.png"), std::string::npos);
  EXPECT_EQ(overwrite_prompt_texts({"/out", "f.png", 12u}).first_line,
            "12 numbered PNG files in this sequence already exist.");
  const OverwriteTexts single = overwrite_prompt_texts({"/out", "a.png", std::nullopt});
  EXPECT_EQ(single, (OverwriteTexts{"Replace file?", "a.png already exists in this folder.", "Replace it?", "Replace",
                                    std::nullopt}));
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

TEST(SmallPrompts, DismissalsFollowEachPromptsRule) {
  const UiContext context;
  std::vector<AppAction> actions;
  // Throw away a timelapse: only "Throw away" deletes; Escape keeps it.
  EXPECT_NE(discard_timelapse_prompt_text(true).explanation.find("Recording stops"), std::string::npos);
  // The primary button keeps the recording, so it queues nothing.
  discard_timelapse_prompt_actions({DialogButtonResult::Kind::Primary, 0}, actions);
  EXPECT_TRUE(actions.empty());
  discard_timelapse_prompt_actions({DialogButtonResult::Kind::Extra, 0}, actions);
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(actions[0].tag, ActionTag::DeleteTimelapse);
  actions.clear();
  ScriptedPresenter p;
  // One dismissal for each of the four hosts called below. They share the script, so adding or
  // moving a host call shifts the results of the later ones.
  p.script = {{BodyAnswer::None, true}, {BodyAnswer::None, true}, {BodyAnswer::None, true}, {BodyAnswer::None, true}};
  // Holds false and still counts as open: having a value is what shows the prompt, not the value
  // itself. The check after the host call tests for that as well.
  std::optional<bool> timelapse = false;
  host_discard_timelapse_prompt(p, context, timelapse, actions);
  EXPECT_FALSE(timelapse);
  EXPECT_TRUE(actions.empty());
  // Escape while the quit waits cancels the quit.
  host_finishing_work_prompt(p, context, std::string("the export"), actions);
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(actions[0].tag, ActionTag::CancelQuit);
  actions.clear();
  // The rasterize prompt closes without rasterizing; the pen hint is marked seen.
  bool rasterize = true, pen = true;
  host_rasterize_text_prompt(p, context, rasterize, actions);
  EXPECT_FALSE(rasterize);
  EXPECT_TRUE(actions.empty());
  host_pen_hint_prompt(p, context, pen, actions);
  EXPECT_FALSE(pen);
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(actions[0].tag, ActionTag::DismissInkNotice);
  // Nothing is shown without state.
  const std::size_t shown = p.shown.size();
  host_finishing_work_prompt(p, context, std::nullopt, actions);
  host_rasterize_text_prompt(p, context, rasterize, actions);
  // An empty optional and a false flag both mean closed, so the presenter isn't called and the
  // count doesn't move.
  EXPECT_EQ(p.shown.size(), shown);
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

TEST(SmallPrompts, VectorLayerTimelapseAndExportLossTexts) {
  const PromptText vector = vector_layer_prompt_text("Cannot paint here");
  EXPECT_EQ(vector.explanation, "Cannot paint here");
  EXPECT_EQ(vector.title, icon_label(0xEB00, "Vector layer"));
  EXPECT_EQ(vector.buttons.primary, "Rasterize Layer");
  EXPECT_EQ(vector.buttons.primary_hover, "Bake the layer to plain pixels (its lines stop being editable objects)");
  EXPECT_EQ(vector.buttons.secondary, "OK");
  std::vector<AppAction> rasterize;
  vector_layer_prompt_actions({DialogButtonResult::Kind::Secondary, 0}, rasterize);
  // OK simply closes the message; rasterizing needs the primary button.
  EXPECT_TRUE(rasterize.empty());
  vector_layer_prompt_actions({DialogButtonResult::Kind::Primary, 0}, rasterize);
  ASSERT_EQ(rasterize.size(), 1u);
  EXPECT_EQ(rasterize[0].tag, ActionTag::RasterizeVectorLayer);
  EXPECT_EQ(rasterize_text_prompt_text().title, icon_label(0xE4E0, "Rasterize this text layer?"));
  TimelapseStartPrompt continuing;
  // Zero frames is not the same as no value. A recording with 0 frames exists and is continued,
  // while the default prompt further down offers to record.
  continuing.existing_frames = 0u;
  const PromptText zero = timelapse_start_prompt_text(continuing);
  EXPECT_NE(zero.explanation.find("(0 frames)"), std::string::npos);
  EXPECT_EQ(zero.buttons.primary, "Continue");
  EXPECT_EQ(timelapse_start_prompt_text({}).buttons.primary, "Record");
  EXPECT_EQ(export_loss_title({"CMYK TIFF", {"Layers"}}), "Export as CMYK TIFF with changes?");
  // A dismissal is the safe answer: nothing is rasterized or recorded.
  UiContext context;
  ScriptedPresenter p;
  p.script = {{BodyAnswer::None, true}, {BodyAnswer::None, true}};
  std::vector<AppAction> actions;
  std::optional<std::string> message = "m";
  std::optional<TimelapseStartPrompt> timelapse = TimelapseStartPrompt{};
  host_vector_layer_prompt(p, context, message, actions);
  // Each host takes one of the two scripted dismissals and clears its own state.
  host_timelapse_start_prompt(p, context, timelapse, actions);
  EXPECT_FALSE(message);
  EXPECT_FALSE(timelapse);
  EXPECT_TRUE(actions.empty());
}

}  // namespace
}  // namespace quoril

#include "ui/dialogs/about_window.h"

namespace quoril {
namespace {

TEST(AboutWindow, UpdatesCloseLinksStayOpen) {
  std::vector<std::vector<std::string>> opened;
  const ProcessLauncher launch = [&](const std::vector<std::string>& argv) {
    opened.push_back(argv);
    return true;
  };
  AboutInfo info;
  std::vector<AppAction> actions;
  // The result says whether the window closes. Updates closes it because another part of the
  // program carries on from the queued action.
  EXPECT_TRUE(apply_about_button(AboutButton::Updates, info, actions, launch));
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(actions[0].tag, ActionTag::CheckForUpdates);
  EXPECT_FALSE(apply_about_button(AboutButton::Docs, info, actions, launch));
  EXPECT_FALSE(apply_about_button(AboutButton::Community, info, actions, launch));
  info.checks_for_updates = false;
  // With update checks off, the same button opens the download page instead. No action is queued
  // and the window stays open like for the other links.
  EXPECT_FALSE(apply_about_button(AboutButton::Updates, info, actions, launch));
  EXPECT_EQ(actions.size(), 1u);
  // Docs, Community and the download page make three. The count is asserted first, as the next
  // line reads the third entry.
  ASSERT_EQ(opened.size(), 3u);
  EXPECT_EQ(opened[2][1], info.download_page);
  EXPECT_TRUE(apply_about_button(AboutButton::Ok, info, actions, launch));
  EXPECT_FALSE(apply_about_button(AboutButton::None, info, actions, launch));
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

TEST(Choosers, ShownWhileOpenAndGoneOnDismissalWithoutAnAction) {
  ScriptedPresenter p;
  p.script = {{BodyAnswer::None, false}, {BodyAnswer::None, true}};
  std::optional<ExportChooser> exporter = ExportChooser{1};
  std::optional<ImportChooser> importer;
  std::vector<AppAction> actions;
  const UiContext context;  // the scripted presenter never runs the body
  host_export_chooser(p, context, exporter, {}, actions);
  // Nothing is open here, so no modal is shown and no result is taken. The dismissal is left for
  // the next export call.
  host_import_chooser(p, context, importer, {}, actions);
  EXPECT_TRUE(exporter.has_value());
  host_export_chooser(p, context, exporter, {}, actions);
  EXPECT_FALSE(exporter.has_value());
  EXPECT_TRUE(actions.empty());
  EXPECT_EQ(p.shown, (std::vector<std::uint64_t>{kExportChooserModalId, kExportChooserModalId}));
  EXPECT_EQ(export_format_choices()[0].action, ActionTag::ExportPng);
  EXPECT_EQ(export_format_choices()[1].action, ActionTag::ExportJpeg);
}

TEST(Choosers, TheSummaryFollowsTheFormatAndTheLayeredOnesIgnoreCropAndWidth) {
  ExportOptionsFacts facts;
  facts.canvas_width = 3000;
  facts.canvas_height = 2000;
  // Writes out what it was given, so the expected lines show whether the PDF flag and the crop
  // were passed on: an aspect of 2 gives "image 2" or "pdf 2".
  facts.flattened_summary = [](const ExportOptionsFields& f, bool pdf) {
    return std::string(pdf ? "pdf " : "image ") + std::to_string(f.aspect);
  };
  const ExportOptionsFields square_1080{2, 1, 1080};
  EXPECT_EQ(export_summary_line(0, square_1080, facts), "image 2");
  EXPECT_EQ(export_summary_line(2, square_1080, facts), "pdf 2");
  EXPECT_EQ(export_summary_line(5, square_1080, facts), "image 2") << "CMYK TIFF is flattened";
  // The width of 1080 was chosen in the options, yet the line names the canvas, 3000 by 2000.
  EXPECT_EQ(export_summary_line(3, square_1080, facts), "Writes every layer at 3000 \u00d7 2000 px.");
  EXPECT_EQ(export_summary_line(4, square_1080, facts), "Writes every layer at 3000 \u00d7 2000 px.");
  EXPECT_EQ(export_summary_line(6, square_1080, facts), "Writes the graphic objects as vectors on a 3000 \u00d7 2000 px page.");
  // The same format gets a different description depending on the flag.
  EXPECT_TRUE(export_format_description(2, true).starts_with("Vector layers stay vectors"));
  EXPECT_TRUE(export_format_description(2, false).starts_with("A single-page PDF"));
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

// The recovery prompt names each backup by its file (a Book as such, a never-saved one as
// unsaved), says All for several, and stays up until Restore or Discard is chosen.
TEST(RecoveryPrompt, ListsEachBackupAndOnlyAnAnswerEndsIt) {
  // The texts are compared in English, so the language has to be set before the first one is
  // built.
  set_ui_language("en-US");
  const PromptText one = recovery_prompt_text({{false, std::filesystem::path("/art/cat.quoril")}});
  EXPECT_EQ(one.title, "Recover unsaved work?");
  // The file name comes first, then its full path, indented on a line of its own, so that backups
  // with equal names can be told apart.
  EXPECT_NE(one.explanation.find("cat.quoril\n    /art/cat.quoril"), std::string::npos) << one.explanation;
  EXPECT_EQ(one.buttons.primary, "Restore");
  EXPECT_EQ(one.buttons.extras, (std::vector<std::string>{"Discard Backup"}));
  EXPECT_FALSE(one.buttons.secondary) << "no Cancel: the choice must be made";

  // An entry says whether it is a Book and where it was saved. The second has no path, so it can't
  // be named by a file.
  const PromptText many =
      recovery_prompt_text({{true, std::filesystem::path("/art/comic.quorilbook")}, {false, std::nullopt}});
  EXPECT_NE(many.explanation.find("your 2 open projects"), std::string::npos) << many.explanation;
  EXPECT_NE(many.explanation.find("Book: comic.quorilbook"), std::string::npos);
  EXPECT_NE(many.explanation.find("An unsaved document"), std::string::npos);
  EXPECT_EQ(many.buttons.primary, "Restore All");

  ScriptedPresenter p;
  // The first frame reports a dismissal, which ends the other prompts here, and the second reports
  // nothing. Both must leave this one standing.
  p.script = {{BodyAnswer::None, true}, {BodyAnswer::None, false}};
  std::optional<RecoveryPromptEntries> prompt = RecoveryPromptEntries{{false, std::nullopt}};
  std::vector<AppAction> actions;
  const UiContext context;  // the scripted presenter never runs the body
  for (int frame = 0; frame < 2; ++frame) host_recovery_prompt(p, context, prompt, actions);
  EXPECT_TRUE(prompt) << "Escape or a click beside it leaves the prompt up";
  EXPECT_TRUE(actions.empty());
  // Shown in both frames: the dismissal in the first didn't keep it from being presented again.
  EXPECT_EQ(p.shown, (std::vector<std::uint64_t>{kRecoveryPromptModalId, kRecoveryPromptModalId}));
}

}  // namespace
}  // namespace quoril
