// The Save's worker makes the document's composite, the container's thumbnail and the Home
// picture: the file and the picture must be those the main thread made from the same
// document before the work moved.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <thread>

#include "app/app_fixture.h"
#include "app/canvas/view_aids_host.h"
#include "app/dialogs/dialogs_host.h"
#include "app/documents/document_open.h"
#include "app/documents/document_save.h"
#include "app/documents/home_thumbnails.h"
#include "app/effects/linked_layers_host.h"
#include "app/tools/object_commands_host.h"
#include "canvas/cpu/vector_layer_tiles.h"
#include "io/native/load/doc_file_loader.h"
#include "io/native/load/doc_restore_carried.h"
#include "ui/appearance/artboards_panel.h"
#include "vector/vector_fixtures.h"
#include "tiles/tile_blob.h"
#include "io/native/load/doc_restore_load.h"
#include "io/native/save/save_document.h"
#include "io/native/save/save_model.h"
#include "io/raster/document_export.h"
#include "io/raster/layered_export.h"

namespace quoril {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> file_bytes_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// 600 x 300 (a thumbnail that is a real reduction) of grain under a half-transparent layer, so
// the composite blends and every reduced pixel differs from its neighbours.
void write_grain_document(const fs::path& path) {
  DocFile doc = test::blank_doc_file(600, 300);
  std::uint32_t noise = 0x2545F491u;
  for (std::uint64_t id = 0; id < 2; ++id) {
    LayerData layer;
    layer.id = id;
    layer.name = id == 0 ? "Grain" : "Veil";
    layer.opacity = id == 0 ? 1.0f : 0.6f;
    for (int cell = 0; cell < 3 * 2; ++cell) {
      std::vector<std::uint8_t> pixels(kTileBytes);
      for (std::size_t i = 0; i < pixels.size(); ++i) {
        noise ^= noise << 13, noise ^= noise >> 17, noise ^= noise << 5;
        pixels[i] = (i % 4 == 3 && id == 0) ? 255 : std::uint8_t(noise);
      }
      const TileBlob blob = pack_tile(pixels);
      layer.tiles.push_back(std::vector<std::uint8_t>(blob.begin(), blob.end()));
    }
    doc.layers.push_back(std::move(layer));
  }
  doc.active_layer = 1;
  test::write_doc_file(path, std::move(doc));
}

TEST(SaveWorker, WritesTheFileAndHomePictureTheMainThreadMadeBefore) {
  test::TempFolder folder("quoril-save-worker");
  const fs::path path = folder.path / "grain.quoril";
  const fs::path reference = folder.path / "reference.quoril";
  write_grain_document(path);
  test::FakeApp f;
  App& app = f.app;
  open_path(app, path, OpenedBy::Command);
  ASSERT_TRUE(app.live);
  app.live->failed_save = true;  // something to save
  app.home.arrived.clear();

  // The same save made all on this thread, as the main thread made it: its stored form, the
  // whole-canvas composite, the container's thumbnail of it.
  const LoadedDocument& content = app.live->content;
  auto model = build_container_model(save_model_inputs(content, app.store));
  ASSERT_TRUE(model);
  auto composite = composite_document_rgba(content.layers_state, content.width, content.height, 0);
  ASSERT_TRUE(composite) << composite.error();
  const HomeThumbnailPixels home = home_thumbnail_pixels(*composite, content.width, content.height);
  auto small = thumbnail_from_shared_pixels(content.width, content.height,
                                            std::make_shared<const std::vector<std::uint8_t>>(*composite));
  ASSERT_TRUE(small);
  auto body = write_native_container(std::move(*model), encode_thumbnail_png(std::move(*small)), process_save_form(),
                                     stored_drawing_aids(*app.live));
  ASSERT_TRUE(body) << body.error();
  ASSERT_TRUE(save_native_document_staged(std::move(*body), reference).has_value());

  test::save_in_place(app);
  EXPECT_FALSE(document_unsaved(*app.live));
  const auto written = file_bytes_of(path);
  ASSERT_FALSE(written.empty());
  EXPECT_TRUE(written == file_bytes_of(reference)) << "the saved file differs from the one made on the main thread";

  if (home_thumbnail_folder()) {
    const auto it = std::find_if(app.home.arrived.begin(), app.home.arrived.end(),
                                 [&](const HomeThumbnail& t) { return t.path == path; });
    ASSERT_NE(it, app.home.arrived.end()) << "no Home picture for the saved file";
    EXPECT_EQ(it->width, home.width);
    EXPECT_EQ(it->height, home.height);
    EXPECT_TRUE(it->rgba == home.rgba) << "the Home picture differs from the composite's reduction";
  }
}

// A Book's save or install and an open outside the window take the live page's Home picture
// on a worker: nothing arrives until a frame collects it, it is the composite's reduction, and
// of two asked for the same file the newer wins whichever finishes first.
TEST(SaveWorker, ALiveDocumentsHomePictureIsCompositedOnAWorkerAndTheNewerWins) {
  if (!home_thumbnail_folder()) GTEST_SKIP() << "no settings folder for Home pictures";
  test::TempFolder folder("quoril-live-picture");
  const fs::path path = folder.path / "grain.quoril";
  write_grain_document(path);
  test::FakeApp f;
  App& app = f.app;
  const auto collect_pictures = [&] {
    for (int i = 0; i < 5000; ++i) {
      const bool done = std::all_of(app.home.live_pictures.begin(), app.home.live_pictures.end(), [](const auto& job) {
        std::lock_guard hold(job->lock);
        return job->done;
      });
      if (done) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    quiet_open_for_thumbnail(app, Instant{});  // a frame's upkeep collects them
    EXPECT_TRUE(app.home.live_pictures.empty());
  };
  open_path(app, path, OpenedBy::Command);  // outside the window: the open's picture too
  ASSERT_TRUE(app.live);
  collect_pictures();
  EXPECT_EQ(app.home.arrived.size(), 1u);
  app.home.arrived.clear();
  LoadedDocument& content = app.live->content;
  const auto picture_now = [&] {
    auto composite = composite_document_rgba(content.layers_state, content.width, content.height, 0);
    EXPECT_TRUE(composite) << composite.error();
    return home_thumbnail_pixels(composite ? *composite : std::vector<std::uint8_t>{}, content.width, content.height);
  };
  const HomeThumbnailPixels before = picture_now();

  composite_home_picture_on_worker(app, path);
  content.layers_state.layers[1].visible = false;  // reaches the second picture only
  const HomeThumbnailPixels after = picture_now();
  ASSERT_FALSE(before.rgba == after.rgba);
  composite_home_picture_on_worker(app, path);
  EXPECT_TRUE(app.home.arrived.empty()) << "the picture is made off the main thread";
  ASSERT_EQ(app.home.live_pictures.size(), 2u);
  collect_pictures();
  ASSERT_EQ(app.home.arrived.size(), 1u);
  EXPECT_EQ(app.home.arrived[0].path, path);
  EXPECT_EQ(app.home.arrived[0].width, after.width);
  EXPECT_TRUE(app.home.arrived[0].rgba == after.rgba) << "the newer picture, of the document as it is";
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

// Saving onto the file another tab holds (however the path is spelled) is refused before
// anything is written: the two tabs would overwrite each other. A tab's own file is no such
// clash.
TEST(SaveDestination, TheFileAnotherTabHoldsIsRefusedAndLeftAsItWas) {
  test::TempFolder folder("quoril-save-held-file");
  const fs::path held = folder.path / "held.quoril", other = folder.path / "other.quoril";
  test::write_solid_document(held, 64, 64, 200, 0, 0);
  test::write_solid_document(other, 64, 64, 0, 0, 200);
  fs::create_directories(folder.path / "sub");
  test::FakeApp f;
  App& app = f.app;
  open_path(app, held, OpenedBy::Command);
  open_path(app, other, OpenedBy::Command);
  ASSERT_EQ(app.tabs.size(), 2u);
  const std::uint64_t tab = current_tab_id(app);
  ASSERT_TRUE(app.live->path && *app.live->path == other);
  const std::vector<std::uint8_t> before = file_bytes_of(held);

  for (const fs::path& spelled : {folder.path / "held", folder.path / "sub" / ".." / "held.quoril"}) {
    SCOPED_TRACE(spelled.string());
    app.notice.reset();
    save_document_to_chosen_path(app, spelled, tab);
    EXPECT_FALSE(app.job) << "no save is queued";
    ASSERT_TRUE(app.notice);
    EXPECT_EQ(app.notice->title, "File is open in another tab");
  }
  EXPECT_EQ(file_bytes_of(held), before);

  app.notice.reset();
  save_document_to_chosen_path(app, other, tab);
  ASSERT_TRUE(app.job) << "the tab's own file saves";
  EXPECT_EQ(app.job->destination, other);
  EXPECT_FALSE(app.notice);
}

// Save As with a name another format's file would have ("x.psd") saves the document as
// "x.psd.quoril" and says so, naming where Export writes the other format; a plain name or a
// document's own name goes without a word.
TEST(SaveDestination, ANameOfAnotherFormatSavesADocumentAndSaysSo) {
  test::TempFolder folder("quoril-save-other-format");
  const fs::path doc = folder.path / "poster.quoril";
  test::write_solid_document(doc, 64, 64, 200, 0, 0);
  test::FakeApp f;
  App& app = f.app;
  open_path(app, doc, OpenedBy::Command);
  const std::uint64_t tab = current_tab_id(app);
  struct Case {
    const char* name;
    const char* written;
    const char* format;  // none: no notice
  };
  const Case cases[] = {{"x.psd", "x.psd.quoril", "PSD"}, {"Cover.JPG", "Cover.JPG.quoril", "JPEG"},
                        {"plain", "plain.quoril", nullptr}, {"again.quoril", "again.quoril", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app.notice.reset();
    app.job.reset();
    save_document_to_chosen_path(app, folder.path / c.name, tab);
    ASSERT_TRUE(app.job);
    EXPECT_EQ(app.job->destination, folder.path / c.written);
    if (!c.format) {
      EXPECT_FALSE(app.notice);
      continue;
    }
    ASSERT_TRUE(app.notice);
    EXPECT_EQ(app.notice->title, "Saved as a Quoril document");
    EXPECT_EQ(app.notice->body, std::string("Save As writes Quoril documents, so ") + c.name + " is saved as " +
                                    c.written + ". To write a " + c.format + " file, use File > Export.");
  }
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

// Each part of a document that an edit adds without painting a pixel (an artboard and an
// export set, a guide, a saved selection, a symbol) is in the file after a Save that had to
// wait for a colour solve, and reopens; the colours the save waited for are in it too. So for
// a Save run through the frames and one started at once, with no frame before it.
TEST(SaveInPlace, WhatEditsAddBesidePixelsIsKeptThroughASaveThatWaitedForColours) {
  struct Part {
    const char* name;
    std::function<void(App&)> add;
    std::function<std::size_t(const LoadedDocument&)> count;
  };
  const auto deliverables = [](const LoadedDocument& d) {
    return d.carried ? d.carried->record.advanced.deliverables : Deliverables{};
  };
  const std::vector<Part> parts{
      {"artboards",
       [](App& app) {
         run_app_action(app, artboard_edit_action(AddArtboard{}));
         run_app_action(app, artboard_edit_action(AddArtboard{}));
       },
       [&](const LoadedDocument& d) { return deliverables(d).artboards.size(); }},
      {"export set", [](App& app) { run_app_action(app, artboard_edit_action(AddExportSet{ExportScopeDocument{}})); },
       [&](const LoadedDocument& d) { return deliverables(d).sets.size(); }},
      {"guide", [](App& app) { run_app_action(app, make_action<ActionTag::AddGuide>(std::uint8_t{1})); },
       [](const LoadedDocument& d) { return d.guides.size(); }},
      {"saved selection",
       [](App& app) {
         run_app_action(app, make_action<ActionTag::SelectAll>());
         run_app_action(app, make_action<ActionTag::SaveSelectionChannel>());
       },
       [](const LoadedDocument& d) { return d.layers_state.selection_channels.size(); }},
      {"symbol",
       [](App& app) {
         run_app_action(app, make_action<ActionTag::VectorGraphicLayer>());
         LoadedDocument& doc = app.live->content;
         const std::uint64_t layer = doc.layers_state.active_layer;
         ASSERT_TRUE(commit_vector_artwork(doc.layers_state, *doc.undo_history, layer,
                                           {make_vector_node(test::filled_rectangle(1, 20, 20, 80, 80, {200, 30, 30, 255}))},
                                           app.store, doc.width, doc.height));
         doc.next_object_id = 2;
         select_objects_on_layer(app, doc.layers_state.layers[layer].id, {1});
         run_app_action(app, AppAction{ActionTag::VectorSymbol, std::monostate{}});
       },
       [](const LoadedDocument& d) { return d.layers_state.symbols.size(); }},
  };
  const std::pair<const char*, void (*)(App&)> saves[] = {{"through the frames", test::save_in_place},
                                                          {"started at once", test::save_current_and_wait}};
  for (const auto& [how, save] : saves) {
    for (const Part& part : parts) {
      SCOPED_TRACE(std::string(part.name) + ", saved " + how);
      test::TempFolder folder("quoril-save-waits-for-colours");
      const fs::path path = folder.path / "colours.quoril";
      test::write_colour_layer_document(path, 512);
      std::size_t added = 0;
      {
        test::FakeApp fake;
        open_path(fake.app, path, OpenedBy::Command);
        ASSERT_TRUE(fake.app.live);
        resolve_app_linked_layers(fake.app, true);  // the first frame's refresh starts the solve
        ASSERT_TRUE(colour_solves_running(fake.app)) << "no solve for the save to wait for";
        part.add(fake.app);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        added = part.count(fake.app.live->content);
        ASSERT_GT(added, 0u) << "the edit added nothing";
        save(fake.app);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        EXPECT_FALSE(document_unsaved(*fake.app.live));
      }
      test::FakeApp reopened;
      open_path(reopened.app, path, OpenedBy::Command);
      ASSERT_TRUE(reopened.app.live);
      EXPECT_EQ(part.count(reopened.app.live->content), added);
      EXPECT_EQ(test::first_stored_pixel(path, "Colours"), (std::array<std::uint8_t, 4>{40, 160, 90, 255}))
          << "the save did not wait for the colours";
    }
  }
}

}  // namespace
}  // namespace quoril
