// The Export Animation dialog's rules: the summary line, the output size readout, when the
// Audio row shows and what it shows, and what a dismissal posts.
#include <gtest/gtest.h>

#include "ui/commands/localisation.h"
#include "ui/gui/ui_context.h"
#include "ui/timeline/export_animation_dialog.h"

namespace quoril {
namespace {

TEST(ExportAnimationDialog, SummaryLine) {
  struct Case {
    std::uint32_t in, out, fps, step;
    const char* text;
  };
  const Case cases[] = {
      {0, 23, 12, 1, "24 frames at 12 fps, 2.000 seconds."},
      {0, 23, 12, 5, "5 frames at 2.4 fps, 2.000 seconds."},
      {7, 7, 12, 1, "1 frame at 12 fps, 0.083 seconds."},
      {0, 9, 0, 1, "10 frames at 0 fps, 10.000 seconds."},  // fps 0 counts as 1 for the time
      {9, 3, 24, 1, "1 frame at 24 fps, 0.042 seconds."},   // out before in: one frame
      {0, 9, 24, 0, "10 frames at 24 fps, 0.417 seconds."},  // step 0 reads as 1
      {0, 99, 25, 3, "34 frames at 8.3 fps, 4.000 seconds."},
  };
  for (const Case& c : cases)
    EXPECT_EQ(export_animation_summary(c.in, c.out, c.fps, c.step), c.text) << c.in << ".." << c.out;
}

TEST(ExportAnimationDialog, SizeAndAudioRows) {
  EXPECT_EQ(export_output_size(100, 1920, 1080), std::pair(1920u, 1080u));
  EXPECT_EQ(export_output_size(10, 5, 5), std::pair(1u, 1u)) << "never 0";
  EXPECT_EQ(export_output_size(50, 1001, 3), std::pair(501u, 2u)) << "halves away from zero";

  // The Size row says what is written: a format's cap (GIF's long side of 1280) shows there,
  // with the size asked for beside it.
  ExportAnimationDialogView view;
  view.canvas_width = 1920;
  view.canvas_height = 1080;
  EXPECT_EQ(export_size_text(kExportFormatGif, view, 100), "1920 × 1080 px") << "no rule given: as asked";
  view.written_size = [](std::uint8_t format, std::uint32_t w, std::uint32_t h) {
    return format == kExportFormatGif && w > 1280 ? std::pair(1280u, h * 1280 / w) : std::pair(w, h);
  };
  EXPECT_EQ(export_size_text(kExportFormatGif, view, 100), "1280 × 720 px (scaled down from 1920 × 1080 px to the format's limit)");
  EXPECT_EQ(export_size_text(kExportFormatGif, view, 50), "960 × 540 px");
  EXPECT_EQ(export_size_text(kExportFormatApng, view, 100), "1920 × 1080 px");

  for (const std::uint8_t format : {kExportFormatGif, kExportFormatApng}) {
    EXPECT_FALSE(export_audio_row_shown(format, true));
  }
  EXPECT_TRUE(export_audio_row_shown(kExportFormatMp4, true));
  EXPECT_TRUE(export_audio_row_shown(kExportFormatPngSequence, true));
  EXPECT_FALSE(export_audio_row_shown(kExportFormatMp4, false)) << "no audio, no row";

  EXPECT_EQ(shown_export_audio(kExportFormatPngSequence, AnimationExportAudio::Embedded), AnimationExportAudio::Sidecar);
  EXPECT_EQ(shown_export_audio(kExportFormatMp4, AnimationExportAudio::Embedded), AnimationExportAudio::Embedded);
  EXPECT_EQ(shown_export_audio(kExportFormatPngSequence, AnimationExportAudio::Off), AnimationExportAudio::Off);
}

// The dialog's words come from the language tables: the format descriptions and the summary
// line read in German (one frame and several), and back in English after.
TEST(ExportAnimationDialog, FormatTextsAndSummaryInGerman) {
  set_ui_language("de");
  EXPECT_EQ(export_format_description(kExportFormatMp4),
            "H.264-Video: die kleinste Datei und die meisten Player, ohne Transparenz. Was größer als 4K ist, wird für "
            "den Encoder verkleinert.");
  EXPECT_TRUE(export_format_description(kExportFormatPngSequence).starts_with("Ein nummeriertes PNG pro Frame"));
  EXPECT_EQ(export_animation_summary(0, 23, 12, 5), "5 Frames mit 2.4 fps, 2.000 Sekunden.");
  EXPECT_EQ(export_animation_summary(7, 7, 12, 1), "1 Frame mit 12 fps, 0.083 Sekunden.");
  set_ui_language("en-US");
  EXPECT_TRUE(export_format_description(kExportFormatGif).starts_with("One animated file. Plays anywhere"));
}

// A presenter that shows nothing and reports Escape.
struct DismissingPresenter final : ModalPresenter {
  ModalResult present(const ModalSpec&, const ModalBody&) override { return {BodyAnswer::None, true}; }
  float screen_width() const override { return 1280; }
};

TEST(ExportAnimationDialog, DismissalPostsTheClose) {
  DismissingPresenter presenter;
  UiContext context;
  std::vector<AppAction> actions;
  host_export_animation_dialog(presenter, context, kExportFormatMp4, {}, actions);
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(actions[0].tag, ActionTag::CloseAnimationExport);
}

}  // namespace
}  // namespace quoril
