// The export jobs on a fake App: a layered export renders one layer a poll and then writes
// on its worker; a flattened export takes the chooser's crop and width.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/app.h"
#include "app/document_open.h"
#include "app/export_job.h"
#include "app_fixture.h"
#include "io/raster/export_encoders.h"
#include "io/raster/read_back.h"

namespace quoril {
namespace {

// Polls until the export ends; the number of polls it took.
int run_export(App& app) {
  for (int polls = 1; polls < 2000; ++polls) {
    if (poll_image_export(app)) return polls;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return -1;
}

struct ExportJob : ::testing::Test {
  test::TempFolder folder{"quoril-export-job"};
  test::FakeApp f;
  App& app = f.app;
  void SetUp() override {
    const auto png = folder.path / "scan.png";
    ASSERT_TRUE(export_png_file({std::vector<std::uint8_t>(64 * 32 * 4, 200), 64, 32}, std::nullopt, {}, 0.0f,
                                std::nullopt, png));
    open_path(app, png, OpenedBy::Command);
    ASSERT_TRUE(app.live);
  }
};

TEST_F(ExportJob, LayeredExportsRenderALayerAPollThenWriteAFileThatReadsBack) {
  for (const auto kind : {LayeredExportKind::Psd, LayeredExportKind::OpenRaster}) {
    const bool psd = kind == LayeredExportKind::Psd;
    export_layered_to(app, kind, folder.path / "art");
    ASSERT_TRUE(app.running_export);
    const int polls = run_export(app);
    EXPECT_GE(polls, 3) << "two layers, one a poll, then the worker";
    EXPECT_FALSE(app.notice.has_value()) << (app.notice ? app.notice->body : "");
    const auto written = folder.path / (psd ? "art.psd" : "art.ora");
    EXPECT_TRUE(verify_export_read_back(
        written, {psd ? ReadBackKind::Psd : ReadBackKind::OpenRaster, 64, 32}));
  }
}

TEST_F(ExportJob, AFlattenedExportTakesTheChoosersCropAndWidth) {
  app.export_options = {2, 1, 16};  // 1:1, then 16 px wide
  export_image_to(app, ImageExportKind::Png, folder.path / "square");
  ASSERT_GT(run_export(app), 0);
  EXPECT_FALSE(app.notice.has_value());
  EXPECT_TRUE(verify_export_read_back(folder.path / "square.png", {ReadBackKind::RasterImage, 16, 16}));

  // A watermark switched on without an image stops the export before anything is written.
  app.settings.watermark_enabled = true;
  export_image_to(app, ImageExportKind::Pdf, folder.path / "marked");
  ASSERT_GT(run_export(app), 0);
  ASSERT_TRUE(app.notice.has_value());
  EXPECT_EQ(app.notice->title, "Export cancelled");
  EXPECT_TRUE(app.notice->body.starts_with("The watermark could not be applied: no watermark image chosen"));
  EXPECT_FALSE(std::filesystem::exists(folder.path / "marked.pdf"));
}

}  // namespace
}  // namespace quoril
