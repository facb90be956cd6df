/*
 * Creates a blank document from a spec and opens it in a new tab, and tells beforehand whether a
 * size is large enough for its texture allocation to hold up the window.
 */
#include "app/documents/document_new.h"

#include <memory>

#include "app/app.h"
#include "app/documents/canvas_preparation.h"
#include "app/documents/document_tabs.h"
#include "app/live_document.h"
#include "common/process_values.h"
#include "document/layer_tree.h"
#include "io/native/load/doc_restore_census.h"
#include "ui/commands/localisation.h"

namespace quoril {

bool new_canvas_pauses_to_allocate(const AppCore& app, std::uint32_t width, std::uint32_t height) {
  if (!app.main_window || !app.gpu) return false;
  // Sizes the command refuses count as no pause, since no canvas gets made for them.
  if (width == 0 || height == 0 || width > kNewDocumentMaxSide || height > kNewDocumentMaxSide) return false;
  return composite_pauses_to_allocate(width, height);
}

void new_document_command(App& app, const NewDocumentSpec& spec) {
  if (spec.width == 0 || spec.height == 0 || spec.width > kNewDocumentMaxSide || spec.height > kNewDocumentMaxSide) {
    show_notice(app, std::string(tr("notice.new_document.failed_title")),
                tr_args("notice.new_document.failed_text", {{"width", std::to_string(spec.width)},
                                                            {"height", std::to_string(spec.height)},
                                                            {"max", std::to_string(kNewDocumentMaxSide)}}));
    return;
  }
  std::optional<PaperColor> paper;
  if (spec.paper) {
    const auto& linear = srgb_to_linear_table();
    // Each paper channel is an index into the table, which gives its linear value; the paper is
    // fully opaque.
    paper = PaperColor{{linear[(*spec.paper)[0]], linear[(*spec.paper)[1]], linear[(*spec.paper)[2]], 1.0}};
  }
  auto doc = std::make_unique<OpenDocument>();
  doc->content.layers_state = build_new_document(app.store, spec.width, spec.height, paper);
  doc->content.undo_history = make_empty_undo_history();
  doc->content.width = spec.width;
  doc->content.height = spec.height;
  // Zero, negative or NaN resolutions become 72, while 300 stays 300.
  doc->content.dpi = spec.resolution > 0.0f ? spec.resolution : 72.0f;
  // Preparation marks the live tab as the one Cancel may close, so it must follow a successful
  // install; otherwise it would mark the tab that was live before.
  if (install_document_in_new_tab(app, std::move(doc))) begin_canvas_preparation(app);
}

}  // namespace quoril
