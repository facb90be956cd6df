// The export jobs on a fake App: every export runs on its worker from a snapshot taken when it
// starts, with Cancel until it writes; a flattened export takes the chooser's crop and width.
#include <gtest/gtest.h>
#include <fmt/format.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <thread>
#include <tuple>

#include "app/app.h"
#include "app/documents/document_open.h"
#include "app/documents/document_save.h"
#include "app/documents/document_tabs.h"
#include "app/documents/export_job.h"
#include "app/documents/pending_replace.h"
#include "app/app_fixture.h"
#include "app/commands/app_commands.h"
#include "app/frame/background_tick.h"
#include "app/live_document.h"
#include "io/raster/document_export.h"
#include "io/raster/export_notes.h"
#include "tiles/tile.h"
#include "document/layer_tree.h"
#include "document/tile_grid.h"
#include "canvas/cpu/reference_composite.h"
#include "color/adjustments/compositor_adjustment.h"
#include "color/adjustment_layer.h"
#include "color/icc/srgb_profile.h"
#include "common/pixel_resize.h"
#include "io/raster/codecs.h"
#include "io/raster/export_encoders.h"
#include "io/raster/image_document.h"
#include "io/raster/layered_export.h"
#include "io/raster/layered_import.h"
#include "io/raster/psd_import.h"
#include "io/raster/read_back.h"
#include "files/file_syscalls.h"
#include "io_psd/hand_psd.h"
#include "ui/commands/localisation.h"

namespace quoril {
namespace {

// Polls until the export ends; the number of polls it took, -1 when it never ended (an export
// of a large canvas on a machine loaded by other work takes many times what it takes alone,
// so the bound is the hang limit, not a time the export should keep to).
int run_export(App& app) {
  const auto limit = std::chrono::steady_clock::now() + test::kHangLimit;
  for (int polls = 1; std::chrono::steady_clock::now() < limit; ++polls) {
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

TEST_F(ExportJob, LayeredExportsWriteOnTheirWorkerAFileThatReadsBack) {
  const std::tuple<LayeredExportKind, const char*, ReadBackKind> kinds[] = {
      {LayeredExportKind::Psd, "art.psd", ReadBackKind::Psd},
      {LayeredExportKind::OpenRaster, "art.ora", ReadBackKind::OpenRaster},
      {LayeredExportKind::Svg, "art.svg", ReadBackKind::Svg}};
  for (const auto& [kind, name, read_back] : kinds) {
    export_layered_to(app, kind, folder.path / "art");
    ASSERT_TRUE(app.running_export);
    EXPECT_GT(run_export(app), 0);
    EXPECT_FALSE(app.notice.has_value()) << (app.notice ? app.notice->body : "");
    EXPECT_TRUE(verify_export_read_back(folder.path / name, {read_back, 64, 32})) << name;
  }
  // The scan is one grey: the SVG holds it as a rectangle, not an image.
  std::ifstream svg(folder.path / "art.svg");
  const std::string text{std::istreambuf_iterator<char>(svg), {}};
  EXPECT_NE(text.find("<rect x=\"0\" y=\"0\" width=\"64\" height=\"32\" fill=\"#c8c8c8\""), std::string::npos)
      << text;

  // Nothing painted anywhere: the SVG would be empty, so it is refused.
  for (Layer& layer : app.live->content.layers_state.layers) layer.tiles.assign(layer.tiles.size(), {});
  export_layered_command(app, LayeredExportKind::Svg);
  ASSERT_TRUE(app.notice.has_value());
  EXPECT_EQ(app.notice->title, "Nothing to export");
  EXPECT_FALSE(app.file_dialog);
}

// A document mixing on its stored values (as an opened PSD does) still offers Flatten for an
// SVG where viewers would draw it otherwise: a mode SVG has no name for, an adjustment layer.
TEST_F(ExportJob, AStoredValuesDocumentOffersToFlattenWhatViewersCannotDraw) {
  DocumentLayers& layers = app.live->content.layers_state;
  layers.color_mixing = ColorMixing::StoredValues;
  Layer top = layers.layers.back();
  top.id = 4242;
  layers.layers.push_back(top);
  const auto offered = [&] { return svg_flatten_offer(app, collect_export_features(app.live->content, false)); };
  const std::pair<BlendMode, bool> modes[] = {{BlendMode::Normal, false}, {BlendMode::Multiply, false},
                                               {BlendMode::LinearDodge, true}, {BlendMode::HardMix, true}};
  for (const auto& [mode, offer] : modes) {
    layers.layers.back().blend_mode = mode;
    EXPECT_EQ(offered(), offer) << blend_mode_name(mode);
  }
  layers.layers.back().blend_mode = BlendMode::Normal;
  layers.layers.back().opacity = 0.5f;
  EXPECT_FALSE(offered()) << "translucent paint mixes on the stored values as viewers mix it";
  Layer& invert = layers.layers[add_raster_layer(layers, layers.layers.size() - 1)];
  invert.adjustment = std::make_shared<const AdjustmentLayerRecord>(AdjustmentKind{InvertData{}});
  EXPECT_TRUE(offered()) << "an adjustment layer over paint";
}

// The first pixel of the document as it composites now.
std::array<std::uint8_t, 4> first_pixel(const App& app) {
  const LoadedDocument& doc = app.live->content;
  auto rgba = composite_document_rgba(doc.layers_state, doc.width, doc.height, 0);
  std::array<std::uint8_t, 4> out{};
  if (rgba) std::copy_n(rgba->data(), 4, out.begin());
  return out;
}

// Pixels newer than the file's land in the very tile the export may be reading, as the GPU's
// read-back of a stroke does: its packed form is replaced, the tile object stays.
void repaint_in_place(const TileRef& tile, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  std::vector<std::uint8_t> pixels(kTileBytes);
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    pixels[i] = r, pixels[i + 1] = g, pixels[i + 2] = b;
    pixels[i + 3] = 255;
  }
  std::lock_guard hold(tile->mutex);
  tile->state.packed = pack_tile(pixels);
}

// What the file holds is the document at the moment of the command: red painted into the
// layer's tile while the export runs stays in the document and out of the file, whether the
// export renders layer by layer or flattens.
TEST_F(ExportJob, AnEditMadeWhileTheExportRunsStaysInTheDocumentAndOutOfTheFile) {
  const std::tuple<const char*, bool, LayeredExportKind> kinds[] = {{"flat.png", false, LayeredExportKind::Psd},
                                                                   {"layers.psd", true, LayeredExportKind::Psd},
                                                                   {"layers.ora", true, LayeredExportKind::OpenRaster}};
  Layer& scan = app.live->content.layers_state.layers.back();
  ASSERT_FALSE(scan.tiles.empty());
  const TileRef tile = scan.tiles[0];
  ASSERT_TRUE(tile);
  const OpenDocument* original = app.live.get();
  for (const auto& [name, layered, kind] : kinds) {
    repaint_in_place(tile, 200, 200, 200);
    const auto before = first_pixel(app);
    if (layered)
      start_layered_export(app, kind, folder.path / name);
    else
      start_image_export(app, ImageExportKind::Png, folder.path / name);
    ASSERT_TRUE(app.running_export) << name;
    repaint_in_place(tile, 255, 0, 0);
    ASSERT_GT(run_export(app), 0) << name;
    EXPECT_FALSE(app.notice.has_value()) << name << ": " << (app.notice ? app.notice->body : "");
    ASSERT_EQ(app.live.get(), original);
    EXPECT_EQ(first_pixel(app), (std::array<std::uint8_t, 4>{255, 0, 0, 255})) << name << ": the edit is kept";
    open_path(app, folder.path / name, OpenedBy::Command);
    ASSERT_TRUE(app.live && app.live.get() != original) << name;
    EXPECT_EQ(first_pixel(app), before) << name << " holds the document as it was when the export began";
    activate_document_tab(app, 0);
    ASSERT_EQ(app.live.get(), original);
  }
}

// A document large enough that its composite takes many ticks of the window: `layers` layers
// of noise over a side x side canvas (a few distinct tiles repeated), installed as the live one.
void install_noise_document(App& app, std::uint32_t side, std::size_t layers) {
  auto doc = test::make_document(app, side, side, std::nullopt, false);
  std::uint32_t seed = 7;
  std::vector<TileRef> distinct;
  for (int k = 0; k < 4; ++k) {
    std::vector<std::uint8_t> pixels(kTileBytes);
    for (std::uint8_t& p : pixels) p = static_cast<std::uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
    for (std::size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
    distinct.push_back(tile_from_pixels(app.store, pixels));
  }
  const std::uint64_t cells = std::uint64_t{(side + 255) / 256} * ((side + 255) / 256);
  for (std::size_t l = 0; l < layers; ++l) {
    Layer layer;
    layer.id = 100 + l;
    layer.name = "noise";
    layer.opacity = 0.5f;
    for (std::uint64_t c = 0; c < cells; ++c) layer.tiles.push_back(distinct[(c + l) % distinct.size()]);
    layer.occupancy = tile_occupancy(layer.tiles, doc->content.layers_state.tiles_across);
    doc->content.layers_state.layers.push_back(std::move(layer));
  }
  app.live = std::move(doc);
}

// The export composites on its worker: the window's ticks go on meanwhile and an edit lands in
// the document at once; Cancel then ends it with nothing written and the old file kept.
TEST_F(ExportJob, TheWindowTicksThroughAnExportAndCancelLeavesNothingBehind) {
  namespace fs = std::filesystem;
  install_noise_document(app, 2048, 24);
  const std::tuple<const char*, bool> kinds[] = {{"art.png", false}, {"art.psd", true}};
  for (const auto& [name, layered] : kinds) {
    const fs::path kept = folder.path / name;
    std::ofstream(kept) << "keep me";
    const auto start = [&, name = name, layered = layered](const fs::path& path) {
      if (layered)
        start_layered_export(app, LayeredExportKind::Psd, path);
      else
        start_image_export(app, ImageExportKind::Png, path);
      ASSERT_TRUE(app.running_export) << name;
    };
    start(kept);
    const std::size_t layers = app.live->content.layers_state.layers.size();
    run_app_action(app, make_action<ActionTag::NewLayer>());
    EXPECT_EQ(app.live->content.layers_state.layers.size(), layers + 1) << "the edit lands while the export runs";
    // The window's ticks meanwhile: the status line follows the worker.
    for (int tick = 0; tick < 400 && app.running_export && (!app.status || app.status->detail.empty()); ++tick) {
      (void)background_tick(app, true);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(app.running_export) << name << " still runs";
    ASSERT_TRUE(app.status.has_value());
    EXPECT_TRUE(app.status->title.starts_with("Exporting")) << app.status->title;
    EXPECT_FALSE(app.status->detail.empty()) << "how far it is";
    const auto line = image_export_line(app);
    ASSERT_TRUE(line && line->cancellable) << name;
    ASSERT_TRUE(cancel_image_export(app)) << name << ": still compositing";
    EXPECT_FALSE(cancel_image_export(app)) << "one Cancel is enough";
    ASSERT_GT(run_export(app), 0) << name;
    EXPECT_FALSE(app.notice.has_value()) << (app.notice ? app.notice->body : "");
    ASSERT_TRUE(app.status.has_value());
    EXPECT_EQ(app.status->title, "Export cancelled");
    EXPECT_EQ(fs::file_size(kept), 7u) << name << ": the old file stays";
    // A cancelled export to a new name leaves no file and no staging beside it.
    start(folder.path / ("new-" + std::string(name)));
    ASSERT_TRUE(cancel_image_export(app));
    ASSERT_GT(run_export(app), 0);
    run_app_action(app, make_action<ActionTag::Undo>());
    EXPECT_EQ(app.live->content.layers_state.layers.size(), layers) << "the edit undoes as any other";
  }
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(folder.path)) left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"art.png", "art.psd", "scan.png"}));
}

// Layers and a merged image too large to hold beside the document are composited again as
// the file is written (OpenRaster, SVG, PDF) or kept aside in a file no name reaches (PSD): the
// file reads back, and a Cancel while it is being made, or a disk that fills up as it is
// written, leaves nothing in the folder (the disk's error said in the notice).
TEST_F(ExportJob, ALargeLayeredExportReadsBackAndItsCancelOrAFullDiskLeavesNothing) {
  namespace fs = std::filesystem;
  const std::uint32_t side = 4096;
  ASSERT_GE(std::uint64_t{side} * side * 4, kDeferredLayerBytes);
  const auto start = [&](const char* extension, const fs::path& path) {
    const std::string e = extension;
    if (e == "pdf") return start_image_export(app, ImageExportKind::Pdf, path);
    start_layered_export(app,
                         e == "psd"   ? LayeredExportKind::Psd
                         : e == "svg" ? LayeredExportKind::Svg
                                      : LayeredExportKind::OpenRaster,
                         path);
  };
  // The OpenRaster archive is written through calls of its own, which the full disk below
  // does not reach. A PDF of four such layers is past its page's image budget: a flat page,
  // composited into the file as it is written.
  const std::tuple<const char*, const char*, ReadBackKind, bool, std::size_t> kinds[] = {
      {"large", "psd", ReadBackKind::Psd, true, 2},       {"large", "ora", ReadBackKind::OpenRaster, false, 2},
      {"large", "svg", ReadBackKind::Svg, true, 2},       {"large", "pdf", ReadBackKind::Pdf, true, 2},
      {"flat", "pdf", ReadBackKind::Pdf, true, 4}};
  const std::thread::id main_thread = std::this_thread::get_id();
  for (const auto& [stem, extension, read_back, fills_up, layers] : kinds) {
    if (app.live->content.layers_state.layers.size() != layers + 1) install_noise_document(app, side, layers);
    const fs::path done = folder.path / fmt::format("{}.{}", stem, extension);
    start(extension, done);
    ASSERT_TRUE(app.running_export) << extension;
    ASSERT_GT(run_export(app), 0) << extension;
    // A PDF says which layers its page holds as pictures.
    EXPECT_EQ(app.notice ? app.notice->title : "Exported with changes", "Exported with changes")
        << extension << ": " << app.notice->body;
    app.notice.reset();
    EXPECT_TRUE(verify_export_read_back(done, {read_back, side, side})) << extension;

    start(extension, folder.path / fmt::format("cancelled.{}", extension));
    for (int tick = 0; tick < 400 && app.running_export && (!app.status || app.status->detail.empty()); ++tick) {
      (void)background_tick(app, true);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(cancel_image_export(app)) << extension;
    ASSERT_GT(run_export(app), 0) << extension;
    EXPECT_EQ(app.status ? app.status->title : "", "Export cancelled") << extension;

    if (!fills_up) continue;
    // The disk fills up a few writes into the file.
    struct FullDisk : FileSyscalls {
      std::thread::id main_thread;
      std::atomic<int> writes{0};
      ssize_t write(int fd, const void* buffer, std::size_t size) override {
        if (std::this_thread::get_id() != main_thread && writes++ >= 3) {
          errno = ENOSPC;
          return -1;
        }
        return FileSyscalls::write(fd, buffer, size);
      }
    } full;
    full.main_thread = main_thread;
    {
      ScopedFileSyscalls hooked(full);
      start(extension, folder.path / fmt::format("full.{}", extension));
      ASSERT_GT(run_export(app), 0) << extension;
    }
    ASSERT_TRUE(app.notice.has_value()) << extension;
    EXPECT_EQ(app.notice->title, "Export failed") << extension;
    EXPECT_NE(app.notice->body.find("No space left on device"), std::string::npos) << extension << ": " << app.notice->body;
    app.notice.reset();
  }
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(folder.path)) left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"flat.pdf", "large.ora", "large.pdf", "large.psd", "large.svg", "scan.png"}));
}

// The largest difference between two pictures of the same size, one channel value at a time.
int worst_difference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  if (a.size() != b.size()) return 999;
  int worst = 0;
  for (std::size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
  return worst;
}

// The document's only layer, its Background, made of `bottom`'s pixels, under a deep knockout
// at Fill 0 over the whole canvas, which shows what it cuts down to.
Layer& bottom_under_a_deep_punch(App& app, const std::vector<std::uint8_t>& bottom) {
  DocumentLayers& layers = app.live->content.layers_state;
  EXPECT_TRUE(layers.bottom_layer_is_background);
  layers.layers.resize(1);
  Layer& back = layers.layers.front();
  back.tiles = {tile_from_pixels(app.store, bottom)};
  back.occupancy = tile_occupancy(back.tiles, layers.tiles_across);
  std::vector<std::uint8_t> px(kTileBytes, 255);
  for (std::size_t i = 0; i < kTilePixels; ++i) px[i * 4] = 150, px[i * 4 + 1] = 100, px[i * 4 + 2] = 240;
  Layer punch;
  punch.id = layers.next_layer_id++;
  punch.name = "Punch";
  punch.tiles = {tile_from_pixels(app.store, px)};
  punch.occupancy = tile_occupancy(punch.tiles, layers.tiles_across);
  punch.knockout = Knockout::Deep;
  punch.fill_opacity = 0.0f;
  layers.layers.push_back(std::move(punch));
  ++layers.revision;
  return layers.layers.front();
}

// A PSD export's stored picture and its layers opened again.
struct PsdReopened {
  std::vector<std::uint8_t> look, landed;
  bool background = false;  // the reopened document's bottom layer is its Background
};
PsdReopened export_and_reopen_psd(App& app, const std::filesystem::path& path) {
  PsdReopened out;
  start_layered_export(app, LayeredExportKind::Psd, path);
  EXPECT_TRUE(app.running_export);
  EXPECT_GT(run_export(app), 0);
  const auto look = read_psd_merged_look(path);
  EXPECT_TRUE(look);
  auto opened = read_psd_file(path);
  EXPECT_TRUE(opened) << opened.error();
  if (!look || !opened) return out;
  auto rebuilt = build_layered_document(make_tile_store(nullptr, kMinCachePages), std::move(*opened), "again.psd");
  EXPECT_TRUE(rebuilt) << rebuilt.error();
  if (!rebuilt) return out;
  auto landed = composite_document_rgba(rebuilt->layers_state, 64, 32, 0);
  EXPECT_TRUE(landed) << landed.error();
  out.look = look->rgba;
  if (landed) out.landed = std::move(*landed);
  out.background = rebuilt->layers_state.bottom_layer_is_background;
  return out;
}

// A PSD whose bottom layer stays the Background for a knockout that cuts down to it stores the
// picture its layers give when it opens again: the Background goes out without its mask, so
// the stored picture shows it whole where the document showed the mask's hole, and the file's
// first look does not change as its layers land.
TEST_F(ExportJob, APsdStoresThePictureItsLayersShowWhenOpenedAgain) {
  std::vector<std::uint8_t> px(kTileBytes, 255);
  for (std::size_t i = 0; i < kTilePixels; ++i) px[i * 4] = 200, px[i * 4 + 1] = 60, px[i * 4 + 2] = 120;
  Layer& back = bottom_under_a_deep_punch(app, px);
  px.assign(kTileBytes, 255);
  for (std::size_t i = 0; i < 16 * 256; ++i) px[i * 4] = px[i * 4 + 1] = px[i * 4 + 2] = 0;  // hides the top rows
  back.blend_mode = BlendMode::Multiply;
  back.mask = LayerMask{{tile_from_pixels(app.store, px)}, true};
  auto shown = composite_document_rgba(app.live->content.layers_state, 64, 32, 0);
  ASSERT_TRUE(shown) << shown.error();
  ASSERT_EQ((*shown)[3], 0) << "the document shows the mask's hole";

  const PsdReopened file = export_and_reopen_psd(app, folder.path / "punched.psd");
  ASSERT_TRUE(file.background);
  ASSERT_FALSE(file.landed.empty());
  EXPECT_LE(worst_difference(file.look, file.landed), 1) << "the stored picture is the layers' own";
  EXPECT_EQ(file.look[3], 255) << "the Background shows whole where the document's mask hid it";
}

// A bottom layer that lets the paper show, under a deep knockout that cuts down to it, stays
// the file's Background, laid where it is clear over the paper's colour, or over white without
// one (a Background has no transparency, and a reader's knockout cuts down to it alone, so no
// layer of the paper's own may lie under it): opened again the knockout still finds it, and
// the stored picture is what the reopened layers give. Its erased rows at the top edge, which
// crop the layer, come back the paper's over the whole canvas; everywhere the file shows the
// document as it looks over that paper.
TEST_F(ExportJob, APsdKeepsABottomLayerWithClearPixelsAsTheBackgroundKnockoutsFind) {
  std::vector<std::uint8_t> px(kTileBytes, 255);
  for (std::size_t i = 0; i < kTilePixels; ++i) {
    px[i * 4] = 200, px[i * 4 + 1] = 60, px[i * 4 + 2] = 120;
    const std::size_t x = i % kTileSize, y = i / kTileSize;
    if (y < 4 || (x >= 20 && x < 28 && y >= 10 && y < 18)) std::fill_n(&px[i * 4], 4, 0);  // erased
    else if (x >= 40 && x < 48) px[i * 4 + 3] = 128;                             // half erased
  }
  straight_to_tile_rgba8(px);
  const auto at = [](const std::vector<std::uint8_t>& rgba, std::size_t x, std::size_t y) {
    const std::uint8_t* p = rgba.data() + (y * 64 + x) * 4;
    return std::array<int, 4>{p[0], p[1], p[2], p[3]};
  };
  struct Case {
    const char* what;
    std::uint32_t page;  // the document's paper colour (0: none)
    std::array<int, 4> clear;  // what the file shows where the layer is erased
  };
  const Case cases[] = {{"no paper colour", 0, {255, 255, 255, 255}},
                        {"a paper colour", psd_background_word(240, 230, 200), {240, 230, 200, 255}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bottom_under_a_deep_punch(app, px);
    DocumentLayers& layers = app.live->content.layers_state;
    layers.page_color = c.page;
    auto shown = composite_document_rgba(layers, 64, 32, c.page);
    ASSERT_TRUE(shown) << shown.error();
    ASSERT_EQ(at(*shown, 5, 20), (std::array<int, 4>{200, 60, 120, 255})) << "the knockout shows the bottom layer";

    const PsdReopened file = export_and_reopen_psd(app, folder.path / "erased.psd");
    EXPECT_TRUE(file.background) << "the knockout finds a Background again";
    ASSERT_FALSE(file.landed.empty());
    EXPECT_LE(worst_difference(file.look, file.landed), 1) << "the stored picture is the layers' own";
    EXPECT_EQ(at(file.landed, 5, 20), at(*shown, 5, 20)) << "painted: as the document shows it";
    EXPECT_EQ(at(file.landed, 24, 12), c.clear) << "erased";
    EXPECT_EQ(at(file.landed, 5, 1), c.clear) << "erased at the edge";
    // Everywhere, half-erased pixels among them: the document as it shows over that paper.
    auto on_paper = composite_document_rgba(layers, 64, 32, c.page ? c.page : psd_background_word(255, 255, 255));
    ASSERT_TRUE(on_paper) << on_paper.error();
    EXPECT_LE(worst_difference(*on_paper, file.landed), 1) << "the document over its paper";
  }
}

// A 32-bit Photoshop file blends its modes on linear values. Exported to PSD (8-bit), the file
// must say so: opened again it draws the same picture, where in plain linear light a
// Difference over a mid colour came back 90 levels off. PSD -> PSD -> PNG.
TEST_F(ExportJob, APsdOfADocumentWithModesOnLinearValuesReopensDrawingTheSamePicture) {
  using namespace hand_psd;
  const std::uint32_t w = 64, h = 32;
  const auto layer = [&](std::string name, std::array<std::uint8_t, 3> rgb, std::string key) {
    HandLayer l;
    l.bottom = std::int32_t(h), l.right = std::int32_t(w);
    for (std::int16_t id : {-1, 0, 1, 2}) {
      const double c = id < 0 ? 1.0 : rgb[std::size_t(id)] / 255.0;
      const double linear = id < 0 ? c : c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
      Bytes samples;
      for (std::uint32_t i = 0; i < w * h; ++i) put32(samples, std::bit_cast<std::uint32_t>(float(linear)));
      l.channels.push_back({id, raw_channel(samples)});
    }
    l.name = std::move(name);
    l.key = std::move(key);
    return l;
  };
  const auto deep = folder.path / "deep.psd";
  const Bytes file = file_of(header(w, h, 3, 32, 3),
                             section_of(layer_info({layer("Base", {140, 60, 200}, "norm"),
                                                    layer("Diff", {128, 128, 128}, "diff")})),
                             {});
  std::ofstream(deep, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
  const auto png_of = [&](const std::string& name) {
    export_image_to(app, ImageExportKind::Png, folder.path / name);
    EXPECT_GT(run_export(app), 0) << name;
    std::ifstream in(folder.path / (name + ".png"), std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    auto image = png_decode(bytes, CodecLimits{0, 64u << 20}, false);
    EXPECT_TRUE(image.has_value()) << name;
    return image ? image->pixels : std::vector<std::uint8_t>{};
  };

  open_path(app, deep, OpenedBy::Command);
  ASSERT_TRUE(app.live);
  ASSERT_EQ(app.live->content.layers_state.color_mixing, ColorMixing::LinearModes);
  const std::vector<std::uint8_t> first = png_of("first");
  ASSERT_EQ(first.size(), std::size_t{w} * h * 4);

  const auto again = folder.path / "again.psd";
  start_layered_export(app, LayeredExportKind::Psd, again);
  ASSERT_TRUE(app.running_export);
  ASSERT_GT(run_export(app), 0);
  ASSERT_FALSE(app.notice.has_value() && app.notice->title == "Export failed") << app.notice->body;
  const auto look = read_psd_merged_look(again);
  ASSERT_TRUE(look);
  EXPECT_LE(worst_difference(look->rgba, first), 1) << "the merged picture other programs show";

  app.notice.reset();
  open_path(app, again, OpenedBy::Command);
  ASSERT_TRUE(app.live);
  EXPECT_EQ(app.live->content.layers_state.color_mixing, ColorMixing::LinearModes);
  EXPECT_LE(worst_difference(png_of("second"), first), 1) << "the reopened layers draw the first picture";
}

// A bottom layer the canvas fades, blends or masks cannot be laid over a colour into a
// Background, which is drawn Normal at full opacity and without a mask: it stays a layer over
// the paper's own Background (or over nothing), so away from the knockout the file shows the
// document as it looks, the paper or the clear canvas where the mask hides the layer.
TEST_F(ExportJob, APsdKeepsAFadedOrMaskedBottomAsALayer) {
  struct Case {
    const char* what;
    std::uint32_t page;  // the document's paper colour (0: none)
    float opacity;
    bool masked;  // a mask hides the top rows
  };
  const Case cases[] = {{"faded, over a paper colour", psd_background_word(240, 230, 200), 0.5f, false},
                        {"masked, over a paper colour", psd_background_word(240, 230, 200), 1.0f, true},
                        {"masked, with clear pixels and no paper colour", 0, 1.0f, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> px(kTileBytes, 255);
    for (std::size_t i = 0; i < kTilePixels; ++i) px[i * 4] = 200, px[i * 4 + 1] = 60, px[i * 4 + 2] = 120;
    if (!c.page) std::fill_n(&px[(30 * kTileSize + 50) * 4], 4, 0);  // erased: it lets the canvas show
    Layer& back = bottom_under_a_deep_punch(app, px);
    back.opacity = c.opacity;
    if (c.masked) {
      px.assign(kTileBytes, 255);
      for (std::size_t i = 0; i < 16 * kTileSize; ++i) px[i * 4] = px[i * 4 + 1] = px[i * 4 + 2] = 0;
      back.mask = LayerMask{{tile_from_pixels(app.store, px)}, true};
    } else {
      back.mask.reset();
    }
    DocumentLayers& layers = app.live->content.layers_state;
    layers.page_color = c.page;
    // The knockout covers the left half only.
    px.assign(kTileBytes, 255);
    for (std::size_t i = 0; i < kTilePixels; ++i) px[i * 4] = 150, px[i * 4 + 1] = 100, px[i * 4 + 2] = 240;
    for (std::size_t i = 0; i < kTilePixels; ++i)
      if (i % kTileSize >= 32) std::fill_n(&px[i * 4], 4, 0);
    layers.layers[1].tiles = {tile_from_pixels(app.store, px)};
    ++layers.revision;
    auto shown = composite_document_rgba(layers, 64, 32, layers.page_color);
    ASSERT_TRUE(shown) << shown.error();
    const PsdReopened file = export_and_reopen_psd(app, folder.path / "kept.psd");
    ASSERT_FALSE(file.landed.empty());
    int worst = 0;
    for (std::size_t y = 0; y < 32; ++y)
      for (std::size_t x = 32; x < 64; ++x)
        for (std::size_t ch = 0; ch < 4; ++ch) {
          const std::size_t i = (y * 64 + x) * 4 + ch;
          worst = std::max(worst, std::abs(int(file.landed[i]) - int((*shown)[i])));
        }
    EXPECT_LE(worst, 1) << "away from the knockout, as the document looks";
  }
}

// A whole-canvas PNG is encoded band by band as the composite comes: the file holds the very
// bytes of the whole picture encoded at once, its resolution chunk included.
TEST_F(ExportJob, AWholeCanvasPngOrJpegWrittenByBandsIsThePictureEncodedWhole) {
  install_noise_document(app, 600, 3);
  const LoadedDocument& doc = app.live->content;
  auto whole = composite_document_rgba(doc.layers_state, doc.width, doc.height, 0);
  ASSERT_TRUE(whole);
  auto png = encode_png_rgba(*whole, doc.width, doc.height);
  ASSERT_TRUE(png);
  insert_png_phys(*png, float(doc.dpi));
  auto jpeg = encode_jpeg_rgba_on_white(*whole, doc.width, doc.height, builtin_srgb_profile());
  ASSERT_TRUE(jpeg);
  const std::tuple<ImageExportKind, const char*, const std::vector<std::uint8_t>&> kinds[] = {
      {ImageExportKind::Png, "bands.png", *png}, {ImageExportKind::Jpeg, "bands.jpg", *jpeg}};
  for (const auto& [kind, name, expected] : kinds) {
    export_image_to(app, kind, folder.path / "bands");
    ASSERT_GT(run_export(app), 0) << name;
    ASSERT_FALSE(app.notice.has_value()) << app.notice->body;
    std::ifstream in(folder.path / name, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(bytes.size(), expected.size()) << name;
    EXPECT_TRUE(bytes == expected) << name << ": the banded file differs from the whole picture's encoding";
  }
}

// A comic panel in the middle of the grey scan: the export shows the page as it looks (paper
// outside the panel) unless the preference asks for the unclipped artwork.
TEST_F(ExportJob, ComicPanelsAreBurnedIntoFlatExportsUnlessTurnedOff) {
  Panel p;
  p.x0 = 16, p.y0 = 8, p.x1 = 48, p.y1 = 24;
  app.live->content.layers_state.panels.push_back(p);
  const auto pixel = [&](const std::filesystem::path& file, std::uint32_t x, std::uint32_t y) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    const auto image = png_decode(bytes, CodecLimits{0, 64u << 20}, false);
    EXPECT_TRUE(image.has_value());
    std::array<std::uint8_t, 4> out{};
    if (image) std::copy_n(image->pixels.data() + (std::size_t{y} * image->width + x) * 4, 4, out.begin());
    return out;
  };
  export_image_to(app, ImageExportKind::Png, folder.path / "page");
  ASSERT_GT(run_export(app), 0);
  app.settings.burn_panels_into_export = false;
  export_image_to(app, ImageExportKind::Png, folder.path / "art");
  ASSERT_GT(run_export(app), 0);
  const auto grey = pixel(folder.path / "art.png", 2, 2);
  EXPECT_LT(grey[0], 250) << "turned off: the artwork outside the panel as it is";
  EXPECT_EQ(pixel(folder.path / "art.png", 32, 16), grey);
  EXPECT_EQ(pixel(folder.path / "page.png", 2, 2), (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
  EXPECT_EQ(pixel(folder.path / "page.png", 32, 16), grey) << "inside the panel the artwork stays";
}

// What lands in a flat file is what the screen shows: the adjustment layers applied.
TEST_F(ExportJob, FlatExportsApplyTheDocumentsAdjustmentLayers) {
  run_app_action(app, AppAction{ActionTag::AddAdjustmentLayer, RecordPayload::of(AdjustmentKind{InvertData{}})});
  const DocumentLayers& doc = app.live->content.layers_state;
  ASSERT_TRUE(doc.layers.back().adjustment);
  // The screen's composite: the document with its adjustment layers, as the screen pass gives
  // them to the compositor; and what a file without them would hold.
  const auto screen_pixel = [&](const AdjustmentMap* adjustments) {
    auto pixels = reference_composite({&doc, app.live->content.width, app.live->content.height, adjustments, nullptr, 0});
    EXPECT_TRUE(pixels.has_value());
    if (!pixels) return std::array<int, 3>{};
    tile_to_straight_rgba8(*pixels);
    return std::array<int, 3>{(*pixels)[0], (*pixels)[1], (*pixels)[2]};
  };
  const AdjustmentMap adjustments = adjustment_map_of(doc);
  const auto seen = screen_pixel(&adjustments);
  ASSERT_GT(std::abs(seen[0] - screen_pixel(nullptr)[0]), 20) << "the adjustment shows";
  const std::tuple<ImageExportKind, const char*> kinds[] = {{ImageExportKind::Png, "inverted.png"},
                                                            {ImageExportKind::Jpeg, "inverted.jpg"}};
  for (const auto& [kind, name] : kinds) {
    export_image_to(app, kind, folder.path / "inverted");
    ASSERT_GT(run_export(app), 0);
    std::ifstream in(folder.path / name, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    const auto image = kind == ImageExportKind::Png ? png_decode(bytes, CodecLimits{0, 64u << 20}, false)
                                                    : jpeg_decode(bytes, CodecLimits{0, 64u << 20});
    ASSERT_TRUE(image.has_value()) << name;
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(image->pixels[c], seen[c], 2) << name << " channel " << c;
  }
}

TEST_F(ExportJob, AFlattenedExportTakesTheChoosersCropAndWidth) {
  app.export_options = {2, 1, 16};  // 1:1, then 16 px wide
  export_image_to(app, ImageExportKind::Png, folder.path / "square");
  ASSERT_GT(run_export(app), 0);
  EXPECT_FALSE(app.notice.has_value());
  EXPECT_TRUE(verify_export_read_back(folder.path / "square.png", {ReadBackKind::RasterImage, 16, 16}));

  // A flat image is followed by what it could not carry: here the other frames.
  app.live->content.timeline.frame_count = 3;
  export_image_to(app, ImageExportKind::Jpeg, folder.path / "frames");
  ASSERT_GT(run_export(app), 0);
  ASSERT_TRUE(app.notice.has_value());
  EXPECT_EQ(app.notice->title, "Exported with changes");
  EXPECT_EQ(app.notice->body,
            "frames.jpg was written, but JPEG cannot carry everything this document holds.\n\nAnimation frames: only "
            "the frame you are on is exported. The other frames are not in the file.");
  app.notice.reset();
  app.live->content.timeline.frame_count = 1;

  // A watermark switched on without an image stops the export before anything is written.
  app.settings.watermark_enabled = true;
  export_image_to(app, ImageExportKind::Pdf, folder.path / "marked");
  ASSERT_GT(run_export(app), 0);
  ASSERT_TRUE(app.notice.has_value());
  EXPECT_EQ(app.notice->title, "Export cancelled");
  EXPECT_TRUE(app.notice->body.starts_with("The watermark could not be applied: no watermark image chosen"));
  EXPECT_FALSE(std::filesystem::exists(folder.path / "marked.pdf"));
}

// A width past the canvas grows the export: the chooser's line says so, and the file holds the
// composite grown as Image Size grows a layer, its hard edge blended over the same pixels.
TEST_F(ExportJob, AWidthPastTheCanvasWritesThePictureScaledUp) {
  std::vector<std::uint8_t> painting(64 * 48 * 4);
  for (std::uint32_t y = 0; y < 48; ++y)
    for (std::uint32_t x = 0; x < 64; ++x) {
      std::uint8_t* p = &painting[(std::size_t{y} * 64 + x) * 4];
      const bool ink = x < 21 || (y > 30 && x > 40);
      p[0] = ink ? 20 : 250, p[1] = ink ? 40 : 240, p[2] = ink ? 160 : 230, p[3] = 255;
    }
  const auto source = folder.path / "edge.png";
  ASSERT_TRUE(export_png_file({painting, 64, 48}, std::nullopt, {}, 0.0f, std::nullopt, source));
  open_path(app, source, OpenedBy::Command);
  ASSERT_TRUE(app.live);
  ASSERT_EQ(app.live->content.width, 64u);
  ASSERT_EQ(app.live->content.height, 48u);

  const ExportOptionsFields doubled{0, 1, 128};
  EXPECT_EQ(export_chooser_facts(app).flattened_summary(doubled, false),
            "Writes a 128 × 96 px image, scaled from 64 × 48 px.");

  app.export_options = doubled;
  export_image_to(app, ImageExportKind::Png, folder.path / "grown");
  ASSERT_GT(run_export(app), 0);
  ASSERT_FALSE(app.notice.has_value()) << app.notice->body;
  std::ifstream in(folder.path / "grown.png", std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  const auto image = png_decode(bytes, CodecLimits{0, 64u << 20}, false);
  ASSERT_TRUE(image.has_value());
  ASSERT_EQ(image->width, 128u);
  ASSERT_EQ(image->height, 96u);

  const LoadedDocument& doc = app.live->content;
  auto composite = composite_document_rgba(doc.layers_state, doc.width, doc.height, 0);
  ASSERT_TRUE(composite);
  const Rgba8Buffer want = resample_rgba(*composite, 64, 48, 128, 96);
  ASSERT_EQ(image->pixels.size(), want.size());
  int worst = 0, blended = 0;
  for (std::size_t i = 0; i < want.size(); ++i) {
    worst = std::max(worst, std::abs(int(image->pixels[i]) - int(want[i])));
    if (i % 4 == 0 && want[i] > 30 && want[i] < 240) ++blended;
  }
  EXPECT_LE(worst, 1);
  EXPECT_GT(blended, 0) << "the edge is resampled, not copied pixel for pixel";
}

// The panel confirms the name it was given; a file named by the suffix the command adds is
// replaced only on the user's answer.
TEST_F(ExportJob, AFileNamedByTheAddedSuffixIsReplacedOnlyWhenTheUserSaysSo) {
  namespace fs = std::filesystem;
  const auto kept = folder.path / "art.png";
  const auto write_marker = [&] { std::ofstream(kept) << "keep me"; };
  const auto marker_kept = [&] { return fs::file_size(kept) == 7; };
  write_marker();

  export_image_to(app, ImageExportKind::Png, folder.path / "art");
  ASSERT_TRUE(pending_replace(app));
  EXPECT_EQ(pending_replace(app)->path, kept);
  EXPECT_FALSE(app.running_export);
  cancel_pending_replace(app);
  EXPECT_FALSE(pending_replace(app));
  EXPECT_TRUE(marker_kept());

  export_image_to(app, ImageExportKind::Png, folder.path / "art");
  confirm_pending_replace(app);
  EXPECT_FALSE(pending_replace(app));
  ASSERT_GT(run_export(app), 0);
  EXPECT_TRUE(verify_export_read_back(kept, {ReadBackKind::RasterImage, 64, 32}));

  // The name the panel itself asked about goes ahead; so does a new file.
  write_marker();
  export_image_to(app, ImageExportKind::Png, kept);
  EXPECT_FALSE(pending_replace(app));
  ASSERT_GT(run_export(app), 0);
  EXPECT_FALSE(marker_kept());
  export_layered_to(app, LayeredExportKind::OpenRaster, folder.path / "fresh");
  EXPECT_FALSE(pending_replace(app));
  ASSERT_GT(run_export(app), 0);
  export_layered_to(app, LayeredExportKind::OpenRaster, folder.path / "fresh");
  ASSERT_TRUE(pending_replace(app));
  EXPECT_EQ(pending_replace(app)->kind, PendingReplace::Kind::OpenRaster);
  cancel_pending_replace(app);

  // Save As the same way: the answer queues the save for the tab current then; Cancel ends a
  // close that waited for the save.
  std::ofstream(folder.path / "doc.quoril") << "older";
  const std::uint64_t tab = current_tab_id(app);
  app.close_after_save = tab;
  save_document_to_chosen_path(app, folder.path / "doc", tab);
  ASSERT_TRUE(pending_replace(app));
  EXPECT_FALSE(app.job);
  cancel_pending_replace(app);
  EXPECT_FALSE(app.close_after_save);
  save_document_to_chosen_path(app, folder.path / "doc", tab);
  confirm_pending_replace(app);
  ASSERT_TRUE(app.job);
  EXPECT_EQ(app.job->destination, folder.path / "doc.quoril");
  EXPECT_EQ(app.job->tab_id, tab);
}

TEST_F(ExportJob, TheSizeLineUnderTheOptionsSpeaksTheInterfaceLanguage) {
  const ExportOptionsFacts facts = export_chooser_facts(app);
  ASSERT_TRUE(facts.flattened_summary);
  // In English the line is the writer's own sentence, for each way the size comes about.
  const ExportOptionsFields cases[] = {{0, 0, 0}, {0, 1, 32}, {2, 0, 0}, {2, 1, 16}, {3, 1, 4000}};
  for (const ExportOptionsFields& c : cases) {
    for (bool pdf : {false, true}) {
      EXPECT_EQ(facts.flattened_summary(c, pdf),
                flattened_export_summary(pdf, 64, 32, static_cast<ExportFraming>(c.aspect), export_resize_of(c)))
          << int(c.aspect) << " " << c.width;
    }
  }
  set_ui_language("de");
  EXPECT_EQ(facts.flattened_summary({2, 1, 16}, false),
            "Schreibt ein Bild mit 16 \u00d7 16 px, aus der Arbeitsfläche zugeschnitten und skaliert.");
  EXPECT_EQ(facts.flattened_summary({0, 0, 0}, true), "Schreibt ein einseitiges PDF mit 64 \u00d7 32 px.");
  set_ui_language("en-US");
}

// A PDF export says afterwards which layers its page holds as pictures, and why a page went
// out as one picture, in the interface language.
TEST(PdfExportNote, NamesThePicturedLayersAndWhyThePageIsOnePicture) {
  struct Case {
    std::vector<std::string> layers;
    std::optional<std::string> reason;
    std::optional<std::string> note;
  };
  const Case cases[] = {
      {{}, std::nullopt, std::nullopt},
      {{"Sketch"}, std::nullopt, "1 layer was exported as an image:\nSketch"},
      {{"Sketch", "Inks"}, std::nullopt, "2 layers were exported as images:\nSketch\nInks"},
      {{"Sketch"}, "the layered export exceeds its image memory budget",
       "The page was exported as an image because the layered export exceeds its image memory budget.\n\n1 layer was "
       "exported as an image:\nSketch"},
      {{}, "comic panel clipping needs the complete canvas",
       "The page was exported as an image because comic panel clipping needs the complete canvas."},
  };
  for (const Case& c : cases) EXPECT_EQ(pdf_export_note(c.layers, c.reason), c.note);
  set_ui_language("de");
  EXPECT_EQ(pdf_export_note({"Skizze"}, "comic panel clipping needs the complete canvas"),
            "Die Seite wurde als Bild exportiert, weil die Comic-Panels die ganze Leinwand zum Beschneiden brauchen."
            "\n\n1 Ebene wurde als Bild exportiert:\nSkizze");
  set_ui_language("en-US");
}

TEST_F(ExportJob, APdfExportNamesTheLayersItsPageHoldsAsPictures) {
  app.notice.reset();
  export_image_to(app, ImageExportKind::Pdf, folder.path / "scan");
  ASSERT_GT(run_export(app), 0);
  ASSERT_TRUE(std::filesystem::exists(folder.path / "scan.pdf"));
  ASSERT_TRUE(app.notice.has_value());
  EXPECT_EQ(app.notice->title, "Exported with changes");
  EXPECT_EQ(app.notice->body, "scan.pdf was written.\n\n2 layers were exported as images:\nPaper\nscan");
}

// What the export and the native reader word in English reaches a German user in German.
TEST_F(ExportJob, ExportNotesAndOpenFailuresReadInTheInterfaceLanguage) {
  set_ui_language("de");
  app.live->content.timeline.frame_count = 3;
  export_image_to(app, ImageExportKind::Jpeg, folder.path / "frames");
  ASSERT_GT(run_export(app), 0);
  ASSERT_TRUE(app.notice.has_value());
  EXPECT_EQ(app.notice->body,
            "frames.jpg wurde geschrieben, aber JPEG kann nicht alles aufnehmen, was dieses Dokument enthält.\n\n"
            "Animationsbilder: nur das aktuelle Bild wird exportiert. Die anderen Bilder sind nicht in der Datei.");
  app.notice.reset();

  const auto foreign = folder.path / "notes.quoril";
  std::ofstream(foreign) << "plain words, not a document";
  open_path(app, foreign, OpenedBy::Command);
  ASSERT_TRUE(app.notice.has_value());
  EXPECT_TRUE(app.notice->body.contains("\n\nkein Quoril-Dokument\n\n")) << app.notice->body;
  set_ui_language("en-US");
}

}  // namespace
}  // namespace quoril
