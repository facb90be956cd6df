// OpenRaster files opened in the App: a new untitled tab with the file's layers and folders,
// the notes in one notice, and failures as one notice with the open documents untouched.
#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "app/app.h"
#include "app/documents/document_new.h"
#include "app/documents/document_open.h"
#include "app/documents/opening_wait.h"
#include "app/documents/export_job.h"
#include "app/documents/layered_open.h"
#include "app/app_fixture.h"
#include "app/commands/app_commands.h"
#include "app/tools/text_tool_host.h"
#include "app/live_document.h"
#include "common/exit_waited_threads.h"
#include "platform/window_internal.h"
#include "records/doc_restore_records.h"
#include "io/psd/psd_text_export.h"
#include "io/psd/psd_writer.h"
#include "io/native/container/zip_writer.h"
#include "io/raster/export_encoders.h"
#include "io/raster/psd_import.h"
#include "io_psd/hand_psd.h"
#include "ui/commands/localisation.h"
#include "support/wait_for.h"

namespace quoril {
namespace {

namespace fs = std::filesystem;

void write_layered_bytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

bool write_grey_png(const fs::path& path, std::uint32_t width, std::uint32_t height) {
  auto png = encode_png_rgba(std::vector<std::uint8_t>(std::size_t(width) * height * 4, 200), width, height);
  if (png) write_layered_bytes(path, *png);
  return png.has_value();
}

std::vector<std::uint8_t> ora(std::string_view stack, const std::vector<std::uint8_t>& png) {
  StoredZipBuilder zip;
  append_stored_zip_entry(zip, "mimetype", {reinterpret_cast<const std::uint8_t*>("image/openraster"), 16});
  append_stored_zip_entry(zip, "stack.xml", {reinterpret_cast<const std::uint8_t*>(stack.data()), stack.size()});
  append_stored_zip_entry(zip, "a.png", png);
  return finish_zip_archive(std::move(zip));
}

TEST(OpenRasterOpen, BecomesANewUnsavedTabNamedAfterTheFileWithItsNotes) {
  test::TempFolder folder{"quoril-ora-open"};
  test::FakeApp f;
  App& app = f.app;
  const std::size_t tabs_before = app.tabs.size();
  auto png = encode_png_rgba(std::vector<std::uint8_t>(4 * 3 * 4, 255), 4, 3);
  ASSERT_TRUE(png);
  const auto path = folder.path / "art.ora";
  write_layered_bytes(path, ora("<image w='40' h='30'><stack><stack name='Inks' isolation='auto'><layer name='Ink' src='a.png' "
                        "x='5' composite-op='svg:multiply'/></stack><layer name='  ' src='a.png' "
                        "composite-op='svg:exclusion'/></stack></image>",
                        *png));
  open_path(app, path, OpenedBy::Command);
  ASSERT_TRUE(app.live);
  ASSERT_EQ(app.tabs.size(), tabs_before + 1);
  EXPECT_FALSE(app.live->path) << "an imported file has no document path until saved";
  EXPECT_EQ(app.tabs.back().title, "art.ora") << "the tab is named after the file it came from";
  const LoadedDocument& doc = app.live->content;
  EXPECT_EQ(doc.width, 40u);
  ASSERT_EQ(doc.layers_state.layers.size(), 2u);
  EXPECT_EQ(doc.layers_state.layers[0].name, "Layer 1");
  EXPECT_EQ(doc.layers_state.layers[1].name, "Ink");
  EXPECT_EQ(doc.layers_state.layers[1].blend_mode, BlendMode::Multiply);
  ASSERT_EQ(doc.layers_state.folders.size(), 1u);
  EXPECT_EQ(doc.layers_state.folders[0].blend_mode, BlendMode::PassThrough);
  ASSERT_TRUE(app.notice);
  EXPECT_EQ(app.notice->title, "Imported with changes");
  EXPECT_EQ(app.notice->body,
            "art.ora opened, but it did not arrive exactly as its source program had it.\n\nBlend modes this "
            "program does not have came across as Normal: svg:exclusion.");

  // A damaged file changes nothing and says why.
  app.notice.reset();
  const auto broken = folder.path / "broken.ora";
  write_layered_bytes(broken, ora("<image w='40' h='30'><stack>", *png));
  open_path(app, broken, OpenedBy::Drop);
  EXPECT_EQ(app.tabs.size(), tabs_before + 1);
  ASSERT_TRUE(app.notice);
  EXPECT_EQ(app.notice->title, "Could not import OpenRaster");
  EXPECT_TRUE(app.notice->body.starts_with("broken.ora could not be imported.\n\n")) << app.notice->body;
  app.notice.reset();
  write_layered_bytes(broken, ora("<image w='40' h='30'><stack></stack></image>", *png));
  open_path(app, broken, OpenedBy::Drop);
  EXPECT_EQ(app.tabs.size(), tabs_before + 1);
  ASSERT_TRUE(app.notice);
  EXPECT_EQ(app.notice->title, "Could not import OpenRaster");
  EXPECT_EQ(app.notice->body, "broken.ora does not contain any importable layers.");
}

// A Photoshop file (made by GIMP) opens the same way: its layers, modes, group and mask.
TEST(PsdOpen, BecomesANewTabNamedAfterTheFileWithItsLayersFolderAndMask) {
  test::TempFolder folder{"quoril-psd-open"};
  test::FakeApp f;
  App& app = f.app;
  const std::size_t tabs_before = app.tabs.size();
  const char* root = std::getenv("QUORIL_SOURCE_DIR");
  const fs::path fixture = fs::path(root ? root : ".") / "tests" / "io_psd" / "fixtures" / "layers.psd";
  const fs::path path = folder.path / "art.PSD";
  fs::copy_file(fixture, path);
  open_path(app, path, OpenedBy::Drop);
  EXPECT_FALSE(app.notice) << app.notice->body;
  ASSERT_TRUE(app.live);
  ASSERT_EQ(app.tabs.size(), tabs_before + 1);
  EXPECT_FALSE(app.live->path);
  EXPECT_EQ(app.tabs.back().title, "art.PSD");
  const DocumentLayers& doc = app.live->content.layers_state;
  EXPECT_EQ(app.live->content.width, 37u);
  ASSERT_EQ(doc.layers.size(), 5u);
  EXPECT_EQ(doc.layers[1].name, "Shade");
  EXPECT_EQ(doc.layers[1].blend_mode, BlendMode::Multiply);
  EXPECT_FALSE(doc.layers[2].visible);
  EXPECT_TRUE(doc.layers[4].mask) << "the layer mask arrives as a mask, not in the pixels";
  ASSERT_EQ(doc.folders.size(), 1u);
  EXPECT_EQ(doc.folders[0].name, "Group");
  EXPECT_EQ(doc.layers[3].folder, doc.folders[0].id);
  EXPECT_FALSE(doc.layers[0].folder);

  const fs::path broken = folder.path / "broken.psd";
  write_layered_bytes(broken, {'8', 'B', 'P', 'S', 0, 1});
  open_path(app, broken, OpenedBy::Command);
  EXPECT_EQ(app.tabs.size(), tabs_before + 1);
  ASSERT_TRUE(app.notice);
  EXPECT_EQ(app.notice->title, "Could not import PSD");
  EXPECT_EQ(app.notice->body, "broken.psd could not be imported.\n\nunexpected end of PSD data");
  app.notice.reset();

  // A layer whose blue rows do not decode (a literal stretch longer than the row) fails the
  // open in the same words, though its pixels are decoded only as the layer is built.
  hand_psd::HandLayer layer{0, 0, 1, 2};
  layer.name = "Ink";
  for (std::int16_t id : {0, 1, 2, -1})
    layer.channels.push_back({id, {0, 1, 0, 3, std::uint8_t(id == 2 ? 2 : 1), 9, 9}});
  const auto bad_row = hand_psd::file_of(hand_psd::header(2, 1, 4, 8, 3),
                                         hand_psd::section_of(hand_psd::layer_info({layer})), {0, 0});
  auto read = read_psd_bytes(bad_row);
  ASSERT_FALSE(read);
  write_layered_bytes(folder.path / "row.psd", bad_row);
  open_path(app, folder.path / "row.psd", OpenedBy::Command);
  EXPECT_EQ(app.tabs.size(), tabs_before + 1);
  ASSERT_TRUE(app.notice);
  EXPECT_EQ(app.notice->title, "Could not import PSD");
  EXPECT_EQ(app.notice->body, "row.psd could not be imported.\n\n" + read.error());
}

// The readers write their notes in English; the notice shows them, and its own sentence, in
// the interface language, while names from the file (the layer's) stay as they came, and a
// note no stored form knows shows as it came.
TEST(PsdOpen, ItsImportNotesReadInTheInterfaceLanguage) {
  test::TempFolder folder{"quoril-psd-notes"};
  test::FakeApp f;
  App& app = f.app;
  PsdWriterLayer invert;
  invert.name = "Umkehren";
  invert.adjustment = true;
  invert.adjustment_blocks = {'8', 'B', 'I', 'M', 'c', 'u', 'r', 'v', 0, 0, 0, 2, 0, 0};
  const std::vector<PsdSectionRecord> records{invert};
  auto file = write_psd_document(8, 8, 72.0f, {}, records, std::vector<std::uint8_t>(8 * 8 * 4, 255));
  ASSERT_TRUE(file);
  const fs::path path = folder.path / "notes.psd";
  write_layered_bytes(path, *file);
  set_ui_language("de");
  open_path(app, path, OpenedBy::Command);
  set_ui_language("en-US");
  ASSERT_TRUE(app.notice);
  EXPECT_EQ(app.notice->title, "Mit Änderungen importiert");
  EXPECT_EQ(app.notice->body,
            "notes.psd wurde geöffnet, kam aber nicht genau so an, wie Photoshop es hatte.\n\n„Umkehren“ ist eine "
            "Einstellungsebene vom Typ Gradationskurven mit Daten, die Quoril nicht lesen konnte: die Daten sind fehlerhaft oder "
            "abgeschnitten. Sie kam leer an, ihre Farbänderung fehlt also in diesem Dokument.");

  app.notice.reset();
  open_path(app, path, OpenedBy::Command);
  ASSERT_TRUE(app.notice);
  EXPECT_EQ(app.notice->body,
            "notes.psd opened, but it did not arrive exactly as Photoshop had it.\n\n\"Umkehren\" is a Curves "
            "adjustment layer with data Quoril could not read: the payload is malformed or truncated. It came in empty, "
            "so its color change is not in this document.");
}

// A Photoshop text layer opens as a text layer: Photoshop's pixels, and a text record whose
// font is the installed family its PostScript name names, or the named family with a note.
TEST(PsdOpen, TextLayersBecomeEditableTextWithTheirFontsMatched) {
  test::TempFolder folder{"quoril-psd-text"};
  test::FakeApp f;
  App& app = f.app;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (installed_font_families(app).empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const auto& installed = installed_font_families(app);
  if (std::ranges::find(installed, "DejaVu Sans") == installed.end()) GTEST_SKIP() << "needs fonts-dejavu-core";

  std::vector<PsdSectionRecord> records;
  for (const char* font : {"DejaVuSans", "QuorilMissingSans-Bold"}) {
    PsdTextExportModel m;
    m.text = "Hi";
    m.font_name = font;
    m.font_size = 20;
    m.x = m.y = 30;
    m.width = 20;
    m.height = 10;
    PsdWriterLayer layer;
    layer.name = font;
    layer.bottom = layer.right = 4;
    layer.rgba.assign(4 * 4 * 4, 255);
    layer.text_block = write_psd_text_block(m, *psd_text_placement(m), *write_engine_data_document(m, 1 << 20));
    records.push_back(std::move(layer));
  }
  auto file = write_psd_document(60, 60, 72.0f, {}, records, std::vector<std::uint8_t>(60 * 60 * 4, 255));
  ASSERT_TRUE(file);
  const fs::path path = folder.path / "words.psd";
  write_layered_bytes(path, *file);
  open_path(app, path, OpenedBy::Command);
  ASSERT_TRUE(app.live);
  const auto& layers = app.live->content.layers_state.layers;
  ASSERT_EQ(layers.size(), 2u);
  ASSERT_TRUE(layers[0].text && layers[1].text) << "each text arrives on its own layer";
  const TextLayerData& first = layers[0].text->data;
  const TextLayerData& second = layers[1].text->data;
  EXPECT_EQ(first.font_family, "DejaVu Sans");
  EXPECT_GT(first.size, 20.0f) << "the em size becomes the descender-to-ascender size";
  EXPECT_EQ(second.font_family, "Quoril Missing Sans");
  EXPECT_TRUE(second.bold);
  EXPECT_FLOAT_EQ(second.size, 20.0f);
  ASSERT_TRUE(app.notice);
  EXPECT_EQ(app.notice->title, "Imported with changes");
  EXPECT_EQ(app.notice->body,
            "words.psd opened, but it did not arrive exactly as Photoshop had it.\n\nIts text uses a font this "
            "computer does not have (Quoril Missing Sans), so those words are set in a substitute here. The pixels "
            "are Photoshop's until the text is edited.");

  // Exported again, the installed font's layer is Photoshop text once more; the other keeps
  // its pixels only, as its font cannot be described.
  app.notice.reset();
  export_layered_to(app, LayeredExportKind::Psd, folder.path / "again");
  ASSERT_TRUE(app.running_export);
  bool ended = false;
  for (int polls = 0; polls < 2000 && !ended; ++polls) {
    ended = poll_image_export(app);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(ended);
  EXPECT_FALSE(app.notice) << app.notice->body;
  auto again = read_psd_file(folder.path / "again.psd");
  ASSERT_TRUE(again) << again.error();
  ASSERT_EQ(again->layers.size(), 2u);
  ASSERT_TRUE(again->layers[0].text);
  EXPECT_EQ(again->layers[0].text->record.font_family, "DejaVuSans");
  EXPECT_NEAR(again->layers[0].text->record.size, 20.0f, 0.01f) << "the em size it came with";
  EXPECT_EQ(again->layers[0].text->record.text, "Hi");
  EXPECT_FALSE(again->layers[1].text);
}

// An image chosen in the Open panel opens as a new untitled document of its size, whether or
// not a document is open.
TEST(ImageOpen, AnImageChosenInTheOpenPanelBecomesANewDocument) {
  test::TempFolder folder{"quoril-image-open"};
  test::FakeApp f;
  App& app = f.app;
  const auto path = folder.path / "photo.PNG";
  ASSERT_TRUE(write_grey_png(path, 6, 5));
  for (std::size_t round = 0; round < 2; ++round) {
    const std::size_t tabs_before = app.tabs.size();
    open_chosen_document(app, path);
    EXPECT_FALSE(app.notice) << app.notice->body;
    ASSERT_TRUE(app.live);
    ASSERT_EQ(app.tabs.size(), tabs_before + 1);
    EXPECT_FALSE(app.live->path);
    EXPECT_EQ(app.live->content.width, 6u);
    EXPECT_EQ(app.live->content.layers_state.layers.back().name, "photo");
  }
}

TEST(SvgLayersImport, JoinTheOpenDocumentAndOneUndoTakesThemAway) {
  test::TempFolder folder{"quoril-svg-layers"};
  test::FakeApp f;
  App& app = f.app;
  ASSERT_TRUE(write_grey_png(folder.path / "base.png", 20, 10));
  open_chosen_document(app, folder.path / "base.png");
  ASSERT_TRUE(app.live);
  const std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='30' height='10'>"
                          "<rect width='5' height='5' fill='red'/></svg>";
  write_layered_bytes(folder.path / "art.svg", {svg.begin(), svg.end()});
  const std::size_t before = app.live->content.layers_state.layers.size();
  import_svg_layers_from(app, folder.path / "art.svg");
  ASSERT_EQ(app.live->content.layers_state.layers.size(), before + 1);
  EXPECT_TRUE(app.live->content.layers_state.layers[app.live->content.layers_state.active_layer].graphic);
  ASSERT_TRUE(app.notice);  // wider than the canvas
  EXPECT_EQ(app.notice->title, "Imported with changes");
  EXPECT_NE(app.notice->body.find("art.svg opened, but not everything an SVG can hold came across.\n\nThe SVG is 30"),
            std::string::npos)
      << app.notice->body;
  app.notice.reset();
  run_app_action(app, AppAction{ActionTag::Undo, {}});
  EXPECT_EQ(app.live->content.layers_state.layers.size(), before);
  // A file that does not parse changes nothing and says why.
  write_layered_bytes(folder.path / "bad.svg", {'<', 's', 'v', 'g'});
  import_svg_layers_from(app, folder.path / "bad.svg");
  ASSERT_TRUE(app.notice);
  EXPECT_EQ(app.notice->title, "Could not import SVG");
  EXPECT_EQ(app.live->content.layers_state.layers.size(), before);
}

// With a window to keep drawing, a PSD, OpenRaster, SVG or image file is read and built into
// tiles on a worker: the command returns with the live document as it was and "Opening …" in
// the status line, the new tab lands on a later tick, and Cancel drops it with nothing opened.
TEST(LayeredOpen, FilesOfEveryKindAreReadOnAWorkerAndCancelDropsThem) {
  test::TempFolder folder{"quoril-open-worker"};
  test::FakeApp f;
  App& app = f.app;
  const fs::path png = folder.path / "scan.png";
  ASSERT_TRUE(write_grey_png(png, 64, 32));
  open_path(app, png, OpenedBy::Command);  // no window yet: at once
  ASSERT_TRUE(app.live);
  for (const auto& [kind, name] : {std::pair{LayeredExportKind::Psd, "art.psd"}, {LayeredExportKind::OpenRaster, "art.ora"}}) {
    start_layered_export(app, kind, folder.path / name);
    for (const test::HangDeadline deadline; !poll_image_export(app) && deadline.left();) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(fs::exists(folder.path / name)) << name;
  }
  test::write_text(folder.path / "art.svg",
                   "<svg xmlns='http://www.w3.org/2000/svg' width='64' height='32'><rect width='20' height='10' fill='red'/></svg>");
  app.main_window = std::make_shared<WindowHandle>();
  for (const char* name : {"art.psd", "art.ora", "art.svg", "scan.png"}) {
    const OpenDocument* before = app.live.get();
    const std::size_t tabs = app.tabs.size();
    open_path(app, folder.path / name, OpenedBy::Command);
    EXPECT_EQ(app.live.get(), before) << name << ": nothing changes until the worker is done";
    const auto progress = document_opening_progress(app);
    ASSERT_TRUE(progress) << name;
    EXPECT_EQ(progress->name, name);
    ASSERT_TRUE(test::opening_landed(app)) << name;
    EXPECT_FALSE(app.notice.has_value()) << name << ": " << (app.notice ? app.notice->body : "");
    EXPECT_EQ(app.tabs.size(), tabs + 1) << name;
    ASSERT_TRUE(app.live && app.live.get() != before) << name;
    EXPECT_EQ(app.live->content.width, 64u) << name;
    EXPECT_FALSE(document_opening_progress(app)) << name;

    open_path(app, folder.path / name, OpenedBy::Command);
    cancel_document_openings(app);
    EXPECT_FALSE(document_opening_progress(app));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(finish_document_openings(app)) << name << ": a cancelled open lands nowhere";
    EXPECT_EQ(app.tabs.size(), tabs + 1) << name;
  }
  app.main_window.reset();
}

// A compressed SVG (.svgz, as Inkscape saves it) opens as the plain one does.
TEST(LayeredOpen, ACompressedSvgOpensAsThePlainOne) {
  test::TempFolder folder{"quoril-open-svgz"};
  test::FakeApp f;
  App& app = f.app;
  const fs::path path = folder.path / "art.svgz";
  gzFile out = gzopen(path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  const std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='48' height='24'><rect width='20' height='10' fill='red'/></svg>";
  gzwrite(out, svg.data(), unsigned(svg.size()));
  gzclose(out);
  open_path(app, path, OpenedBy::Command);
  EXPECT_FALSE(app.notice.has_value()) << (app.notice ? app.notice->body : "");
  ASSERT_TRUE(app.live);
  EXPECT_EQ(app.live->content.width, 48u);
  EXPECT_EQ(app.live->content.height, 24u);
}

// A reading that runs out of memory, with a window or without one, ends with its notice and the
// documents already open as they were, not with the program.
TEST(LayeredOpen, AReadingThatRunsOutOfMemoryEndsWithItsNotice) {
  test::FakeApp f;
  App& app = f.app;
  new_document_command(app, {64, 32});
  const OpenDocument* before = app.live.get();
  for (const bool window : {false, true}) {
    if (window) app.main_window = std::make_shared<WindowHandle>();
    app.notice.reset();
    open_file_on_worker(app, "huge.psd", [](const std::shared_ptr<TileStore>&) -> FileLanding { throw std::bad_alloc(); });
    if (window) ASSERT_TRUE(test::opening_landed(app));
    ASSERT_TRUE(app.notice.has_value()) << (window ? "window" : "no window");
    EXPECT_EQ(app.notice->title, "Could not import PSD");
    EXPECT_NE(app.notice->body.find("huge.psd could not be imported"), std::string::npos) << app.notice->body;
    EXPECT_NE(app.notice->body.find("not enough memory"), std::string::npos) << app.notice->body;
    EXPECT_EQ(app.live.get(), before);
    EXPECT_EQ(app.tabs.size(), 1u);
  }
  app.main_window.reset();
}

// An open whose worker cannot be started (the system has no thread to give) ends with its
// notice, the open asked for after it still lands, and no worker is left for the exit to wait for.
TEST(LayeredOpen, AnOpenWhoseWorkerCannotStartEndsWithItsNoticeAndTheNextStillLands) {
  test::FakeApp f;
  App& app = f.app;
  new_document_command(app, {64, 32});
  app.main_window = std::make_shared<WindowHandle>();
  bool second_landed = false;
  fail_opening_thread_starts_for_tests(1);
  ASSERT_NO_THROW(open_file_on_worker(app, "first.psd", [](const std::shared_ptr<TileStore>&) -> FileLanding {
    return [](App&) { ADD_FAILURE() << "a read without a worker never ran"; };
  }));
  open_file_on_worker(app, "second.psd", [&](const std::shared_ptr<TileStore>&) -> FileLanding {
    return [&](App&) { second_landed = true; };
  });
  ASSERT_TRUE(test::poll_until([&] {
    finish_document_openings(app);
    return second_landed;
  }));
  ASSERT_TRUE(app.notice.has_value());
  EXPECT_NE(app.notice->body.find("first.psd could not be imported"), std::string::npos) << app.notice->body;
  EXPECT_NE(app.notice->body.find("not enough memory"), std::string::npos) << app.notice->body;
  EXPECT_FALSE(document_opening_progress(app));
  ExitWaitedThreads& workers = exit_waited_threads();
  std::unique_lock hold(workers.lock);
  EXPECT_TRUE(workers.ended.wait_for(hold, test::kHangBound, [&] { return workers.running == 0; }))
      << workers.running << " workers still counted for the exit";
  hold.unlock();
  app.main_window.reset();
}

}  // namespace
}  // namespace quoril
