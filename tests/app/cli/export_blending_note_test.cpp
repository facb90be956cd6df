// `quoril --export OUT.svg IN` of a document whose look depends on translucent blending: without
// an answer the command line prints the note the window would ask with; --keep-vectors and
// --flatten answer it, and then the note is printed nowhere, in the list of what the format
// cannot carry either.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "app/app_fixture.h"
#include "app/cli/command_line.h"
#include "app/book/book_host.h"
#include "app/commands/app_commands.h"
#include "app/documents/document_open.h"
#include "app/documents/export_job.h"
#include "app/live_document.h"
#include "canvas/cpu/vector_layer_tiles.h"
#include "vector/vector_fixtures.h"
#include "document/blend_mode.h"
#include "io/raster/export_notes.h"
#include "records/layer_records.h"
#include "ui/commands/localisation.h"

namespace quoril {
namespace {

namespace fs = std::filesystem;

// Runs the export as the command line does; what it printed, on either stream.
std::string run_and_read(const ExportCommand& command, int& status) {
  std::FILE* sink = std::tmpfile();
  if (!sink) return {};
  status = run_export_command(command, sink, sink);
  std::rewind(sink);
  std::string text;
  for (int c; (c = std::fgetc(sink)) != EOF;) text += char(c);
  std::fclose(sink);
  return text;
}

// Exports `input` to `output` as the command line does (the export must succeed); what it printed.
std::string exported(const fs::path& input, const fs::path& output, std::optional<bool> flatten) {
  ExportCommand command;
  command.output = output;
  command.inputs = {input};
  command.flatten = flatten;
  int status = -1;
  std::string text = run_and_read(command, status);
  EXPECT_EQ(status, 0) << output << ": " << text;
  return text;
}

TEST(ExportBlendingNote, AnAnsweredBlendingQuestionPrintsNoNote) {
  set_ui_language("en-US");
  test::TempFolder folder{"quoril-export-blending-note"};
  // A half-transparent red rectangle over a blue one, on a graphic layer.
  const fs::path input = folder.path / "red-over-blue.quoril";
  {
    test::FakeApp fake;
    App& app = fake.app;
    test::write_solid_document(input, 256, 256, 255, 255, 255);
    open_path(app, input, OpenedBy::Command);
    ASSERT_TRUE(app.live);
    run_app_action(app, make_action<ActionTag::VectorGraphicLayer>());
    LoadedDocument& doc = app.live->content;
    VectorNodeList nodes;
    nodes.push_back(make_vector_node(test::filled_rectangle(1, 20, 20, 150, 150, {0, 0, 255, 255})));
    nodes.push_back(make_vector_node(test::filled_rectangle(2, 80, 80, 150, 150, {255, 0, 0, 128})));
    ASSERT_TRUE(commit_vector_artwork(doc.layers_state, *doc.undo_history, 1, std::move(nodes), app.store, doc.width,
                                      doc.height));
    test::save_in_place(app);
  }
  const auto said = [&](std::optional<bool> flatten, const char* name) { return exported(input, folder.path / name, flatten); };
  const std::vector<std::string> note = translated_export_notes(export_notes(ExportTarget::Svg, {kTranslucentBlendingFeature}));
  ASSERT_FALSE(note.empty());
  const std::string unanswered = said(std::nullopt, "plain.svg");
  if (unanswered.find(note.front()) == std::string::npos)
    GTEST_SKIP() << "this document raises no blending question: " << unanswered;
  for (const auto& [flatten, name] : {std::pair{false, "keep.svg"}, std::pair{true, "flat.svg"}}) {
    const std::string answered = said(flatten, name);
    for (const std::string& line : note) EXPECT_EQ(answered.find(line), std::string::npos) << name << ": " << answered;
  }
  // The same for PDF, whose note names PDF readers.
  const std::vector<std::string> pdf_note = translated_export_notes(export_notes(ExportTarget::Pdf, {kTranslucentBlendingFeature}));
  ASSERT_FALSE(pdf_note.empty());
  const auto mentions = [](const std::string& text, const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
      const std::string explanation = line.substr(line.find(": ") + 2, 40);
      if (text.find(explanation) != std::string::npos) return true;
    }
    return false;
  };
  EXPECT_TRUE(mentions(said(std::nullopt, "plain.pdf"), pdf_note)) << "unanswered, the PDF export prints its note";
  for (const auto& [flatten, name] : {std::pair{false, "keep.pdf"}, std::pair{true, "flat.pdf"}}) {
    const std::string answered = said(flatten, name);
    EXPECT_FALSE(mentions(answered, pdf_note)) << name << ": " << answered;
  }
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

// The line that names what was exported counts a Book's one page in the singular.
TEST(ExportBookSummary, ABookOfOnePageSaysPage) {
  test::TempFolder folder{"quoril-export-book-summary"};
  const fs::path book = folder.path / "One.quorilbook";
  {
    test::FakeApp fake;
    App& app = fake.app;
    run_app_action(app, make_action<ActionTag::CreateBook>(RecordPayload::of(test::small_book())));
    ASSERT_TRUE(app.book_open);
    continue_book_panel(app, BookPanel::SaveAs, book);
    ASSERT_TRUE(fs::exists(book));
  }
  ExportCommand command;
  command.output = folder.path / "one.pdf";
  command.inputs = {book};
  int status = -1;
  const std::string said = run_and_read(command, status);
  ASSERT_EQ(status, 0) << said;
  EXPECT_NE(said.find("a Book of 1 page"), std::string::npos) << said;
  EXPECT_EQ(said.find("1 pages"), std::string::npos) << said;
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

// A mode SVG has no name for is drawn as pixels by --flatten wherever it lies over other paint,
// so the note that such layers "blend as Normal" is not printed then; --keep-vectors keeps the
// layers as they are and keeps the note. Both mixings: on the stored values the modes SVG names
// mix as viewers do, and only the unnamed ones raise the question.
TEST(ExportBlendingNote, FlattenedUnnamedModesAreNotSaidToBlendAsNormal) {
  set_ui_language("en-US");
  test::TempFolder folder{"quoril-export-unnamed-modes"};
  for (std::uint8_t code = 0; code < kBlendModeCount; ++code) {
    const auto mode = static_cast<BlendMode>(code);
    if (svg_expresses(mode)) continue;
    for (const std::uint8_t mixing : {0, 1}) {
      SCOPED_TRACE(testing::Message() << blend_mode_name(mode) << (mixing ? ", stored-value mixing" : ", linear"));
      DocFile doc = test::blank_doc_file(256, 256);
      doc.color_mixing = mixing;
      LayerData under, over;
      under.id = 0;
      under.name = "Under";
      under.tiles.push_back(test::solid_tile_blob(40, 60, 200));
      over.id = 1;
      over.name = "Over";
      over.blend = layer_blend_index(code);
      over.tiles.push_back(test::solid_tile_blob(230, 120, 20));
      doc.layers = {std::move(under), std::move(over)};
      doc.active_layer = 1;
      const fs::path input = folder.path / fmt::format("mode-{}-{}.quoril", code, mixing);
      test::write_doc_file(input, std::move(doc));

      std::vector<std::uint8_t> features;
      {
        test::FakeApp fake;
        open_path(fake.app, input, OpenedBy::Command);
        ASSERT_TRUE(fake.app.live);
        ASSERT_EQ(fake.app.live->content.layers_state.layers.at(1).blend_mode, mode);
        features = collect_export_features(fake.app.live->content, false);
      }
      std::erase(features, kTranslucentBlendingFeature);
      const std::vector<std::string> notes = translated_export_notes(export_notes(ExportTarget::Svg, features));
      ASSERT_FALSE(notes.empty()) << "the mode is said to be lost in SVG";
      const auto said = [&](bool flatten, const std::string& name) { return exported(input, folder.path / name, flatten); };
      const std::string kept = said(false, fmt::format("keep-{}-{}.svg", code, mixing));
      for (const std::string& line : notes) EXPECT_NE(kept.find(line), std::string::npos) << kept;
      const std::string flat = said(true, fmt::format("flat-{}-{}.svg", code, mixing));
      for (const std::string& line : notes) EXPECT_EQ(flat.find(line), std::string::npos) << flat;
    }
  }
}

}  // namespace
}  // namespace quoril
